// Page throughput of the memory transfer: an A4 300 dpi colour page (2480 x 3508, 26 MB)
// from the scripted data source, which fills each strip in memory, through the device
// controller's worker into its raw page file and thumbnail, at Preferred 64 KiB, 256 KiB
// and 1 MiB. Beside it, in the same run:
//   fwrite   a plain fwrite of the same bytes in strips of the same size into a new file
//            of the same folder (1 MiB stream buffer), the floor the transfer aims at (0.9);
//   noprobe  the transfer without the per-page probe file, so ours over noprobe is the
//            probe's share.
// Counter MB_per_s. The main thread runs the Qt loop (every TWAIN call is made there); the
// benchmarks run on a thread of their own. Everything lives in a private home.
#include <QCoreApplication>
#include <QMetaObject>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrivateHome.h"
#include "QmkDeviceCntlr.h"
#include "QmkUtilsMethod.h"
#include "ScriptedSource.h"
#include "TestAppBundle.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/QtRunLoop.h"
#include "support/Ratio.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;

namespace {

constexpr int kWidth = 2480;
constexpr int kLength = 3508;
constexpr std::size_t kRowBytes = kWidth * 3;
constexpr std::size_t kPageBytes = kRowBytes * kLength;

class Delegate : public qmk::QmkDeviceAppDelegate {
public:
    int countOfImgInfoDict() const override { return 0; }
    ztq::SizeU previewSizeWithLimitationForIKImageBrowserMemLeak(bool) const override { return {200, 150}; }
};

class Controller : public qmk::QmkDeviceCntlr {
public:
    bool probe = true;

protected:
    bool probeTemporarySpace() override { return !probe || QmkDeviceCntlr::probeTemporarySpace(); }
};

struct Session {
    qmk::test::DataSourcesFolder folder;
    std::unique_ptr<qmk::test::ScriptedSource> source;
    Delegate delegate;
    std::unique_ptr<Controller> cntlr;
    std::shared_ptr<qmk::InputModel> input = std::make_shared<qmk::InputModel>();
};
Session* gSession = nullptr;

void onMain(std::function<void()> work) {
    ztq::MainThread::perform(std::move(work), true);
}

void transfer(benchmark::State& state, bool probe) {
    Session& s = *gSession;
    const auto preferred = static_cast<std::size_t>(state.range(0));
    onMain([&] {
        s.source->setScript(
            "manufacturer Bench Maker\nfamily Bench Family\nproduct Bench Model\n"
            "image 2480 3508 24 2 300\nmemxfer 4096 1048576 " +
            std::to_string(preferred) + "\n");
        s.cntlr->probe = probe;
    });
    for (auto _ : state) {
        state.PauseTiming();
        onMain([&] {
            QmkUtilsMethod::createTmpFolder();
            s.cntlr->resetTmpFileIndex();
            s.source->clearLog();
            if (!s.cntlr->openDS(s.input, false, true)) {
                state.SkipWithError("the source did not open");
            }
        });
        state.ResumeTiming();
        onMain([&] { s.source->fire(MSG_XFERREADY); });
        while (!s.cntlr->isFinishMSGReset() || s.cntlr->isRunningMemXfer()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    const std::optional<fs::path> folder = QmkUtilsMethod::tmpImageFolderPath();
    std::error_code ec;
    if (!folder || fs::file_size(*folder / "tmpImg" / "tmpImg_0", ec) != kPageBytes) {
        state.SkipWithError("the page file is not the page");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageBytes));
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(kPageBytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void page_ours(benchmark::State& state) {
    transfer(state, true);
}

void page_noprobe(benchmark::State& state) {
    transfer(state, false);
}

// The same bytes, strip by strip: filled (as the source fills its strips) and written.
void page_fwrite(benchmark::State& state) {
    const auto preferred = static_cast<std::size_t>(state.range(0));
    const std::size_t stripRows = preferred / kRowBytes;
    std::vector<unsigned char> strip(preferred);
    const fs::path folder = *QmkUtilsMethod::privateTempBase() / "fwrite";
    fs::create_directories(folder);
    const std::string path = (folder / "page").string();
    std::vector<char> streamBuffer(1u << 20);
    for (auto _ : state) {
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb+") : nullptr;
        if (file == nullptr) {
            state.SkipWithError("no file");
            break;
        }
        std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
        for (std::size_t row = 0; row < kLength; row += stripRows) {
            const std::size_t rows = std::min(stripRows, kLength - row);
            for (std::size_t r = 0; r < rows; ++r) {
                std::memset(strip.data() + r * kRowBytes, static_cast<int>((row + r) & 0xFF), kRowBytes);
            }
            std::fwrite(strip.data(), 1, rows * kRowBytes, file);
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageBytes));
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(kPageBytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void preferredSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("preferred")
        ->Arg(64 << 10)
        ->Arg(256 << 10)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(page_ours)->Name("memxfer_page@ours")->Apply(preferredSizes);
BENCHMARK(page_fwrite)->Name("memxfer_page@fwrite")->Apply(preferredSizes);
BENCHMARK(page_noprobe)->Name("memxfer_page@noprobe")->Apply(preferredSizes);

}  // namespace

int main(int argc, char** argv) {
    ztq::test::PrivateHome home;
    home.SetUp();
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        ztq::QtRunLoop loop;
        qmk::test::TestAppBundle bundle;
        bundle.setInfoValue("VUDSManufacturer", plist::Value("Bench Maker"));
        bundle.setInfoValue("VUDSProductFamily", plist::Value("Bench Family"));
        bundle.setInfoValue("VUDSProductName", plist::Value("Bench Model"));
        bundle.setInfoValue("VUDeviceName", plist::Value("ZT-Q417"));
        bundle.install();
        Session session;
        session.source = std::make_unique<qmk::test::ScriptedSource>(session.folder, "Model");
        session.cntlr = std::make_unique<Controller>();
        session.cntlr->setAppDelegate(&session.delegate);
        gSession = &session;
        std::thread bench([&] {
            rc = ztq::bench::runWithRatios(argc, argv);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        QCoreApplication::exec();
        bench.join();
        gSession = nullptr;
        session.cntlr.reset();
    }
    home.TearDown();
    return rc;
}
