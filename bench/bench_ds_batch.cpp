// The data source end to end: a 300 dpi A4 duplex colour batch of three sample sheets
// (text, turned a little) from the in-process virtual scanner, through the TWAIN triplets
// of the ZTQ417 source (deskew and crop on) into memory transfers read by the headless
// client, as the scanning application reads them. Reported: sides a minute (the target is
// five times a scanner of this class, about 400), and where each batch's time goes:
//   device_s    the virtual scanner's bulk transfers (its page rendering included), on
//               the source's reader thread
//   library_s   the image library's chain calls, on the source's processing thread
//   twain_s     the client's time inside the transfer triplets (image information, the
//               strips, the end of each transfer): waiting for the two above and copying
// The three overlap (the threads run side by side); twain_s is the batch's wall time
// seen by the client. Beside it a memcpy of the transferred bytes, the floor. A second
// benchmark scans one side of the paper's area a batch (simplex, no detection).
//
// The source is linked into this program (not loaded through our manager) so that its
// scanner object can be reached; a minimal manager routes the client's calls to DS_Entry.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessClient.h"
#include "SamplePages.h"
#include "device/HalvZT.h"
#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"
#include "model/HalvZTDS.h"
#include "support/Ratio.h"
#include "twain/DataSourceManager.h"
#include "usb/UsbConfig.h"
#include "usb/VirtualUsb.h"
#include "vscanner/Feeder.h"
#include "vscanner/VirtualScanner.h"

extern "C" TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                              TW_MEMREF data);

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using halvzt::CImg;
using halvzt::tagFILTERDUPLEXINFO;
using halvzt::tagFILTERSIMPLEXINFO;
using ztq::headless::HeadlessClient;

constexpr int kSheets = 3;

std::atomic<std::int64_t> gDeviceNs{0};
std::atomic<std::int64_t> gLibraryNs{0};

struct Timed {
    explicit Timed(std::atomic<std::int64_t>& sum) : mSum(sum), mStart(Clock::now()) {}
    ~Timed() { mSum += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - mStart).count(); }
    std::atomic<std::int64_t>& mSum;
    Clock::time_point mStart;
};

// The virtual scanner behind a stopwatch.
class TimedDevice : public ztq::usb::VirtualUsbFunction {
public:
    explicit TimedDevice(std::shared_ptr<ztq::vscanner::VirtualScanner> device)
        : mDevice(std::move(device)) {}
    std::uint16_t vendorId() const override { return mDevice->vendorId(); }
    std::uint16_t productId() const override { return mDevice->productId(); }
    ztq::usb::IoResult hostOpen() override { return mDevice->hostOpen(); }
    void hostClose() override { mDevice->hostClose(); }
    ztq::usb::IoResult hostWrite(std::uint8_t pipe, std::span<const std::uint8_t> data) override {
        Timed t(gDeviceNs);
        return mDevice->hostWrite(pipe, data);
    }
    ztq::usb::IoResult hostRead(std::uint8_t pipe, std::uint8_t* buffer, std::size_t& length) override {
        Timed t(gDeviceNs);
        return mDevice->hostRead(pipe, buffer, length);
    }
    ztq::usb::IoResult hostClearStall(std::uint8_t pipe) override { return mDevice->hostClearStall(pipe); }

private:
    std::shared_ptr<ztq::vscanner::VirtualScanner> mDevice;
};

// The library's chain entries behind a stopwatch.
const halvzt::SFilterEntries& real() {
    return halvzt::LibraryFilterEntries();
}
template <int I>
int32_t timedSimplex(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info) {
    Timed t(gLibraryNs);
    return real().simplex[I](out, in, info);
}
template <int I>
int32_t timedDuplex(CImg& front, CImg& back, CImg& in, tagFILTERDUPLEXINFO* info) {
    Timed t(gLibraryNs);
    return real().duplex[I](front, back, in, info);
}
template <int I>
int32_t timedDuplexSides(CImg& front, CImg& back, CImg& inFront, CImg& inBack, tagFILTERDUPLEXINFO* info) {
    Timed t(gLibraryNs);
    return real().duplexSides[I](front, back, inFront, inBack, info);
}
const halvzt::SFilterEntries kTimedEntries = {
    {timedSimplex<0>, timedSimplex<1>, timedSimplex<2>, timedSimplex<3>},
    {timedDuplex<0>, timedDuplex<1>, timedDuplex<2>, timedDuplex<3>},
    {timedDuplexSides<0>, timedDuplexSides<1>, timedDuplexSides<2>, timedDuplexSides<3>},
};
// The scanner object's entries, reached as a subclass may reach them.
struct EntriesAccess : CHalvZT {
    static void install(CHalvZT& scanner) { scanner.*(&EntriesAccess::mFilterEntries) = &kTimedEntries; }
};

// A manager of one source: the client's calls go to DS_Entry, the source's messages to
// the client's callback.
struct DirectManager {
    TW_CALLBACKPROC callback = nullptr;
    TW_UINT32 refCon = 0;
} gManager;

TW_UINT16 directEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                      TW_MEMREF data) {
    if (dat == DAT_NULL) {
        return gManager.callback != nullptr
                   ? gManager.callback(origin, dest, dg, dat, msg,
                                       reinterpret_cast<TW_MEMREF>(static_cast<TW_UINTPTR>(gManager.refCon)))
                   : TWRC_FAILURE;
    }
    if (dest != nullptr) {
        return DS_Entry(origin, dg, dat, msg, data);
    }
    switch (dat) {
        case DAT_PARENT:
            return TWRC_SUCCESS;
        case DAT_CALLBACK: {
            const auto* cb = static_cast<pTW_CALLBACK>(data);
            gManager.callback = reinterpret_cast<TW_CALLBACKPROC>(cb->CallBackProc);
            gManager.refCon = cb->RefCon;
            return TWRC_SUCCESS;
        }
        case DAT_STATUS:  // the source's, as our manager keeps a refused open's code
            return DS_Entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, data);
        case DAT_IDENTITY:
            if (msg == MSG_GETFIRST) {
                static_cast<pTW_IDENTITY>(data)->Id = 2;
                return DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, data);
            }
            if (msg == MSG_OPENDS) {
                TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT), &directEntry, &DSM_MemAllocate,
                                    &DSM_MemFree,          &DSM_MemLock, &DSM_MemUnlock};
                DS_Entry(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
                return DS_Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, data);
            }
            if (msg == MSG_CLOSEDS) {
                return DS_Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
            }
            return msg == MSG_GETNEXT ? TWRC_ENDOFLIST : TWRC_FAILURE;
        default:
            return TWRC_FAILURE;
    }
}

std::vector<ztq::vscanner::Sheet> gSheets;

struct Batch {
    int sides = 0;
    std::uint64_t bytes = 0;
    bool ok = false;
};

// What a benchmark scans: `sheets` of the sample sheets, with the user's settings or one
// side of the paper's area (no detection).
struct Kind {
    int sheets;
    bool duplex;
    bool detect;
};

Batch scanBatch(HeadlessClient& client, ztq::vscanner::VirtualScanner& scanner, const Kind& kind,
                std::int64_t& twainNs) {
    scanner.loadSheets(std::vector<ztq::vscanner::Sheet>(gSheets.begin(), gSheets.begin() + kind.sheets));
    Batch batch;
    const auto start = Clock::now();
    const auto result = client.scan([&](ztq::headless::Page&& page) {
        ++batch.sides;
        batch.bytes += page.pixels.size();
        return true;
    });
    twainNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    batch.ok = result.rc == TWRC_SUCCESS && batch.sides == kind.sheets * (kind.duplex ? 2 : 1);
    return batch;
}

void runBatches(benchmark::State& state, const Kind& kind) {
    auto scanner = std::make_shared<ztq::vscanner::VirtualScanner>();
    scanner->plugIn();
    ztq::usb::VirtualBus::shared()->detach(scanner);
    auto device = std::make_shared<TimedDevice>(scanner);
    ztq::usb::VirtualBus::shared()->attach(device);

    HeadlessClient client(&directEntry);
    ztq::headless::ScanSettings settings;  // 300 dpi colour
    settings.blankSkip = false;
    settings.duplex = kind.duplex;
    settings.crop = kind.detect;
    settings.deskew = kind.detect;
    if (client.findSource() != TWRC_SUCCESS || client.open() != TWRC_SUCCESS ||
        client.pushSettings(settings) != TWRC_SUCCESS) {
        state.SkipWithError(client.lastError().c_str());
        return;
    }
    auto* source = dynamic_cast<CHalvZTDS*>(CDataSource::CurrentDataSource());
    if (source == nullptr || source->GetScanner() == nullptr) {
        state.SkipWithError("no scanner object");
        return;
    }
    EntriesAccess::install(*source->GetScanner());
    std::int64_t twainNs = 0;
    if (!scanBatch(client, *scanner, kind, twainNs).ok) {  // calibrates; later batches reuse it
        state.SkipWithError(("the batch failed: " + client.lastError()).c_str());
        client.close();
        return;
    }
    gDeviceNs = 0;
    gLibraryNs = 0;
    twainNs = 0;
    std::int64_t sides = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const Batch batch = scanBatch(client, *scanner, kind, twainNs);
        if (!batch.ok) {
            state.SkipWithError(("the batch failed: " + client.lastError()).c_str());
            client.close();
            return;
        }
        sides += batch.sides;
        bytes = batch.bytes;
    }
    client.close();
    ztq::usb::VirtualBus::shared()->detach(device);
    const double batches = double(state.iterations());
    state.counters["sides_per_min"] = benchmark::Counter(double(sides) * 60.0, benchmark::Counter::kIsRate);
    state.counters["device_s"] = double(gDeviceNs.load()) * 1e-9 / batches;
    state.counters["library_s"] = double(gLibraryNs.load()) * 1e-9 / batches;
    state.counters["twain_s"] = double(twainNs) * 1e-9 / batches;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void batchOurs(benchmark::State& state) {
    runBatches(state, {kSheets, true, true});
}
// One side of the paper's area a batch: the path that has no page detection and no
// second image to carry the batch on to.
void sideOurs(benchmark::State& state) {
    runBatches(state, {1, false, false});
}

// The transferred bytes: six A4 sides at 300 dpi in colour, and one.
void batchMemcpy(benchmark::State& state) {
    ztq::bench::copyFloor(state, std::size_t(2 * kSheets) * 2480 * 3508 * 3);
}
void sideMemcpy(benchmark::State& state) {
    ztq::bench::copyFloor(state, std::size_t(2480) * 3508 * 3);
}

}  // namespace

// A fixed count of batches a repetition: repetitions of differing counts cannot be summed up.
BENCHMARK(batchOurs)
    ->Name("DSBatchA4DuplexColour300@ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(batchMemcpy)->Name("DSBatchA4DuplexColour300@memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sideOurs)
    ->Name("DSSideA4Colour300@ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(sideMemcpy)->Name("DSSideA4Colour300@memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // A private home: the source's settings and the USB choice never touch the user's.
    char home[] = "/tmp/ztq-bench-ds.XXXXXX";
    if (::mkdtemp(home) == nullptr) {
        return 1;
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        ::setenv(name, home, 1);
    }
    ztq::plist::Dictionary config;
    config.set("USBBackend", "virtual");
    if (!ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config))) {
        return 1;
    }
    const auto written =
        ztq::headless::writeSampleSheets(fs::path(home) / "sheets", {.textSheets = kSheets, .blankAt = {}});
    if (!written.error.empty()) {
        std::fprintf(stderr, "%s\n", written.error.c_str());
        return 1;
    }
    gSheets = ztq::vscanner::sheetsFromFolder(fs::path(home) / "sheets").sheets;
    const int rc = ztq::bench::runWithRatios(argc, argv);
    std::error_code ec;
    fs::remove_all(home, ec);
    return rc;
}
