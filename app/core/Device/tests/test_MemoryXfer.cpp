// The page transfer against the scripted data source: raw page files and page records,
// the thumbnail, one worker thread per page, the end of the batch, the failure paths (the
// source's refusals and cancels, local failures, sizes the buffer cannot hold) and the
// application state after the batch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CallLog.h"
#include "QmkDeviceCntlr.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "ScriptedModel.h"
#include "ScriptedSource.h"
#include "TestAppBundle.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

using namespace qmk;
using qmk::test::RecordingAlert;
using qmk::test::ScriptedCall;
using qmk::test::ScriptedSource;
namespace fs = std::filesystem;
namespace plist = ztq::plist;

namespace {

using qmk::test::kModelIdentity;

// Plays the application for whole batches. Besides recording calls it keeps the page records,
// answers the size queries and supplies the answers that sendMSGReset() turns into the final
// state.
class Delegate : public QmkDeviceAppDelegate, public qmk::test::CallLog {
public:
    // Stays null except in the test of the state after a batch.
    std::shared_ptr<JobModel> job;
    bool errInFinalOutput = false;
    bool allWritten = true;
    // What the window answers for thumbnails (flag true) and the preview area.
    ztq::SizeU thumbnail{200, 150};
    ztq::SizeU previewArea{800, 600};
    // Runs inside the controller's size query, after a page has begun. A test uses it to let
    // something happen in the middle of a transfer.
    std::function<void()> onPreviewSize;

    // Guards the page list. It is mutable because the const count query has to lock it too.
    mutable std::mutex pagesMutex;
    std::vector<std::shared_ptr<ImageInfoModel>> pages;

    int countOfImgInfoDict() const override {
        std::lock_guard lock(pagesMutex);
        return static_cast<int>(pages.size());
    }
    void performSetAppStateNum(int state) override { record("state " + std::to_string(state)); }
    void scanCancelOnMainFromDeviveCntlr() override { record("relayCancel"); }
    ztq::SizeU previewSizeByMainWindow(bool thumb) const override { return thumb ? thumbnail : previewArea; }
    // The flag is inverted on its way down: true asks for the preview area, false for the
    // thumbnail size. Each side is then capped at 1000.
    ztq::SizeU previewSizeWithLimitationForIKImageBrowserMemLeak(bool flag) const override {
        // The page runs on a worker thread, but its size query and its record must reach the
        // application on the main thread.
        EXPECT_TRUE(ztq::MainThread::isMainThread());
        if (onPreviewSize) {
            onPreviewSize();
        }
        const ztq::SizeU size = previewSizeByMainWindow(!flag);
        return {std::min(size.width, 1000.0), std::min(size.height, 1000.0)};
    }
    void addImgInfo(std::shared_ptr<ImageInfoModel> page) override {
        EXPECT_TRUE(ztq::MainThread::isMainThread());
        record("addImgInfo");
        std::lock_guard lock(pagesMutex);
        pages.push_back(std::move(page));
    }
    void setIsWriteFileCancel(bool on) override { record(std::string("writeCancel ") + yesNo(on)); }
    const std::shared_ptr<JobModel>& tmpCopyJobModel_Scan() const override { return job; }
    bool isErrInFinalOutput() const override { return errInFinalOutput; }
    // Records both arguments and returns what the test chose; with no review and no output error,
    // this answer picks between states 103 and 102.
    bool isFinScanAndWritedFile(bool last, int index) override {
        record("isFinScanAndWritedFile " + std::string(yesNo(last)) + " " + std::to_string(index));
        return allWritten;
    }
};

// Records the worker threads and stands in for the file system's failures.
class Controller : public QmkDeviceCntlr {
public:
    using QmkDeviceCntlr::QmkDeviceCntlr;
    // Both switches must be set before the page starts, because the overrides read them while it
    // runs.
    bool probeFails = false;
    bool openFails = false;
    std::mutex mutex;
    // Kernel thread ids, which a new thread does not reuse at once (std::thread ids are).
    std::vector<pid_t> workers;

protected:
    // Called once for each page on its worker, which makes it a convenient place to note the
    // thread. The lock covers only the list, so the real probe runs outside it, and a forced
    // failure skips that probe altogether.
    bool probeTemporarySpace() override {
        {
            std::lock_guard lock(mutex);
            workers.push_back(::gettid());
        }
        return !probeFails && QmkDeviceCntlr::probeTemporarySpace();
    }
    std::FILE* openPageFileForWriting(int fd) override {
        // Receiving the descriptor means owning it: with no stream to hand back, it has to be
        // closed here or it would leak.
        if (openFails) {
            ::close(fd);
            return nullptr;
        }
        return QmkDeviceCntlr::openPageFileForWriting(fd);
    }
};

// "PENDINGXFERS ENDXFER", "PASSTHRU GtSd": the transfer's calls, one a line.
std::vector<std::string> names(const std::vector<ScriptedCall>& calls) {
    // Strips are skipped because their number depends on the buffer size; tests that care count
    // IMAGEMEMXFER themselves. For pass-through calls the command takes the place of the message
    // name.
    std::vector<std::string> out;
    for (const ScriptedCall& c : calls) {
        if (c.dat == "CAPABILITY" || c.dat == "IMAGEMEMXFER") {
            continue;
        }
        std::string line = c.dat + " " + c.msg;
        if (!c.field("cmd").empty()) {
            line = c.dat + " " + c.field("cmd");
        }
        out.push_back(line);
    }
    return out;
}

// Opened in binary mode so that no byte is altered. A file that cannot be opened gives an empty
// string, so callers compare the size or the contents.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Calls = std::vector<std::string>;

class MemoryXferTest : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        qmk::test::setModelIdentity(app);
        app.setInfoValue("VUDeviceName", plist::Value("ZT-Q417"));
        app.install();
        // Page files are written below this folder. A failed assertion in SetUp() keeps the test
        // body from running.
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder());
        alert = RecordingAlert::installVuAlert();
    }
    void TearDown() override {
        // The controller is destroyed before the folder it writes into is removed.
        cntlr.reset();
        RecordingAlert::resetAlerts();
        QmkUtilsMethod::removeTmpFolder();
        MainLoopTest::TearDown();
    }

    // A test that needs one of the failure switches calls this before scan(), which then keeps
    // that controller and does not make its own.
    Controller& make() {
        cntlr = std::make_unique<Controller>();
        cntlr->setAppDelegate(&delegate);
        return *cntlr;
    }

    // Opens a scan session on `script`, signals the first page and runs the main thread
    // until the batch has ended.
    void scan(const std::string& script) {
        model = std::make_unique<ScriptedSource>(folder, "Model", std::string(kModelIdentity) + script);
        Controller& c = cntlr ? *cntlr : make();
        // A failed assertion returns from this helper only. The test goes on and reports its own
        // failures after it.
        ASSERT_TRUE(c.openDS(input, false, true));
        // The log then holds nothing of the search and the open, and begins with the transfer.
        model->clearLog();
        model->fire(MSG_XFERREADY);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Workers hand work back to the main thread, so the loop has to keep turning while the
        // batch runs. Both conditions are needed: the end flag is up and no page transfer is still
        // marked as running.
        do {
            ztq::mainRunLoop().runFor(std::chrono::milliseconds(2));
        } while (!(c.isFinishMSGReset() && !c.isRunningMemXfer()) &&
                 std::chrono::steady_clock::now() < deadline);
        // Reached with the flag down only after the 60 seconds have run out.
        ASSERT_TRUE(c.isFinishMSGReset());
        // One more turn for whatever the end of the batch has queued.
        ztq::mainRunLoop().runFor(std::chrono::milliseconds(0));
    }

    // Page files are numbered from 0, so the first page of a batch is tmpImg_0.
    fs::path pagePath(int n) const {
        return *QmkUtilsMethod::tmpImageFolderPath() / "tmpImg" / ("tmpImg_" + std::to_string(n));
    }
    std::vector<std::string> panels() const {
        std::vector<std::string> keys;
        for (const auto& r : alert->runs()) {
            keys.push_back(r.panel.informativeText);
        }
        return keys;
    }
    // Keeps just the state changes, in order, so tests can compare them without listing the other
    // delegate calls.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const std::string& call : delegate.calls()) {
            if (call.rfind("state ", 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    qmk::test::TestAppBundle app;
    qmk::test::DataSourcesFolder folder;
    qmk::test::RecordingMainWindow window;
    std::shared_ptr<RecordingAlert> alert;
    Delegate delegate;
    std::unique_ptr<Controller> cntlr;
    std::unique_ptr<ScriptedSource> model;
    std::shared_ptr<InputModel> input = std::make_shared<InputModel>();
};

// ------------------------------------------------------------------ raw page files

struct PageCase {
    const char* name;
    int width, length, bits, pixelType;
    const char* res;  // "<x> <y>"
    // The buffer size the source prefers, given as the last number of the memxfer line. It decides
    // how many rows fit in a strip.
    int preferred;
    // The row size follows from this as fileBytes divided by length, so it must include the
    // rounding of one-bit rows up to whole bytes.
    std::uint64_t fileBytes;
    float xRes, yRes;
    int thumbWidth, thumbHeight;
    QImage::Format format;
};

class RawPageTest : public MemoryXferTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(RawPageTest, FileHoldsTheRowsAsDeliveredAndTheRecordTheRest) {
    const PageCase& p = GetParam();
    scan("image " + std::to_string(p.width) + " " + std::to_string(p.length) + " " + std::to_string(p.bits) +
         " " + std::to_string(p.pixelType) + " " + p.res + "\nmemxfer 4096 1048576 " +
         std::to_string(p.preferred) + "\n");

    const fs::path file = pagePath(0);
    ASSERT_EQ(fs::file_size(file), p.fileBytes);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // Only the owner may read or write a page file. lstat() looks at the entry itself and would
    // not follow a symbolic link.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Row r holds rowByte(0, r) in every byte, rows back to back from the top.
    const std::string bytes = readFile(file);
    const std::uint64_t rowBytes = p.fileBytes / static_cast<std::uint64_t>(p.length);
    // Samples about a hundred rows of a long page: 3508 / 97 gives a step of 36. For 5 rows the
    // division gives 0, and max() raises it to 1 so that the loop advances.
    for (int r = 0; r < p.length; r += std::max(1, p.length / 97)) {
        const std::string row = bytes.substr(static_cast<std::size_t>(r * rowBytes), rowBytes);
        EXPECT_EQ(row, std::string(rowBytes, static_cast<char>(ScriptedSource::rowByte(0, r))))
            << "row " << r;
    }

    ASSERT_EQ(delegate.pages.size(), 1u);
    const ImageInfoModel& page = *delegate.pages[0];
    EXPECT_EQ(page.imgInfo_TmpImagePath(), file.string());
    EXPECT_EQ(page.imgInfo_bpp(), p.bits);
    EXPECT_EQ(page.imgInfo_Width(), p.width);
    EXPECT_EQ(page.imgInfo_Height(), p.length);
    EXPECT_FLOAT_EQ(page.imgInfo_XRes(), p.xRes);
    EXPECT_FLOAT_EQ(page.imgInfo_YRes(), p.yRes);
    const QImage thumb = page.imgInfo_PreThumbImage();
    EXPECT_EQ(thumb.width(), p.thumbWidth);
    EXPECT_EQ(thumb.height(), p.thumbHeight);
    EXPECT_EQ(thumb.format(), p.format);
    if (p.format == QImage::Format_Mono) {
        // In the one-bit thumbnail a 0 bit is black and a 1 bit is white.
        EXPECT_EQ(thumb.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    }
    EXPECT_EQ(cntlr->scnErr(), 0);
}

// Thumbnail sides are cut off, not rounded. A4Colour is limited by height: 2480 x 150 / 3508 is
// 106.04, giving 106. GrayHalfDot is limited by width: 40 x 200 / 300 is 26.67, giving 26.
// OneBitPacked: 1700 x 600 / 2200 is 463.6, giving 463. Its rows take 213 bytes, since 1700 bits
// are 212.5 bytes.
INSTANTIATE_TEST_SUITE_P(Pages, RawPageTest,
                         ::testing::Values(
                             // 2480 x 3 x 3508; the thumbnail fits 200 x 150.
                             PageCase{"A4Colour", 2480, 3508, 24, 2, "300 300", 1 << 20, 26099520, 300.0f,
                                      300.0f, 106, 150, QImage::Format_RGB888},
                             // One-bit pages fit the preview area: a page 1 pixel wide keeps its size.
                             PageCase{"OneBitWidthOne", 1, 5, 1, 0, "300 300", 4096, 5, 300.0f, 300.0f, 1, 5,
                                      QImage::Format_Mono},
                             PageCase{"OneBitPacked", 1700, 2200, 1, 0, "200 200", 65536, 213 * 2200, 200.0f,
                                      200.0f, 463, 600, QImage::Format_Mono},
                             // Frac 32768 is half a dot; strips of one row each.
                             PageCase{"GrayHalfDot", 300, 40, 8, 1, "200.5 300", 300, 300 * 40, 200.5f,
                                      300.0f, 200, 26, QImage::Format_Grayscale8}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MemoryXferTest, SizeForPreImgOnlyShrinksAndKeepsOnePixel) {
    struct Case {
        int w, h, lw, lh, ew, eh;
    };
    // In order: a page limited by height, one that already fits and is not enlarged, two very thin
    // ones whose short side would fall to 0 and stays 1, then a zero limit and a negative width,
    // both of which leave the size alone.
    for (const Case& c : {Case{2480, 3508, 200, 150, 106, 150}, Case{100, 50, 800, 600, 100, 50},
                          Case{10000, 1, 100, 100, 100, 1}, Case{1, 10000, 100, 100, 1, 100},
                          Case{640, 480, 0, 600, 640, 480}, Case{-5, 480, 100, 100, -5, 480}}) {
        // The size is passed by reference and changed in place, so copies are used and the case
        // keeps its values for the messages.
        int w = c.w;
        int h = c.h;
        QmkDeviceCntlr::sizeForPreImg(w, h, c.lw, c.lh);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

// ------------------------------------------------------------------ batches

TEST_F(MemoryXferTest, EachPageRunsOnItsOwnThreadAndTheBatchEndsWithDisableAndClose) {
    // A row is 64 x 3 = 192 bytes, so a 4096-byte buffer holds at most 21 whole rows and a page of
    // 30 needs more than one strip.
    scan("image 64 30 24 2 300\npages 3\nmemxfer 4096 1048576 4096\n");

    ASSERT_EQ(delegate.pages.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        const std::string bytes = readFile(pagePath(p));
        ASSERT_EQ(bytes.size(), 64u * 3 * 30);
        // The expected byte depends on page and row, so the first and last bytes together catch
        // swapped pages and a lost end.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), ScriptedSource::rowByte(p, 0));
        EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), ScriptedSource::rowByte(p, 29));
        EXPECT_EQ(delegate.pages[static_cast<std::size_t>(p)]->imgInfo_TmpImagePath(), pagePath(p).string());
    }
    // The set removes repeats: three entries left from three pages mean that no thread was used
    // twice, and the main thread's id must not be among them.
    const std::set<pid_t> threads(cntlr->workers.begin(), cntlr->workers.end());
    EXPECT_EQ(cntlr->workers.size(), 3u);
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(::gettid()), 0u);

    // Each page is closed with its own ENDXFER before the next begins. The disable, the
    // calibration fetch and the close follow once, after the last page, with no RESET in a batch
    // that went well.
    const Calls page{"IMAGEINFO GET", "PENDINGXFERS GET", "SETUPMEMXFER GET", "PENDINGXFERS ENDXFER"};
    Calls expected;
    for (int p = 0; p < 3; ++p) {
        expected.insert(expected.end(), page.begin(), page.end());
    }
    for (const char* end :
         {"USERINTERFACE DISABLEDS", "PASSTHRU GtBS", "PASSTHRU GtSd", "IDENTITY CLOSEDS"}) {
        expected.push_back(end);
    }
    const Calls got = names(model->calls());
    const auto firstInfo = std::find(got.begin(), got.end(), "IMAGEINFO GET");
    EXPECT_EQ(Calls(firstInfo, got.end()), expected);
    // The delegate reports all files written by default, which makes a successful batch end in
    // 103.
    EXPECT_EQ(states(), (Calls{"state 103"}));
    EXPECT_EQ(cntlr->curDSState(), VU_TWAINHandler::kStateSourceClosed);
    EXPECT_TRUE(panels().empty());
    EXPECT_FALSE(cntlr->isScanCancel());
}

TEST_F(MemoryXferTest, NextPageWaitsForThePreviousWorkerWithoutBlocking) {
    // Set up by hand because scan() would wait for the end of the batch, which this test holds
    // back.
    model = std::make_unique<ScriptedSource>(folder, "Model",
                                             std::string(kModelIdentity) + "image 8 4 8 1 300\n");
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, false, true));
    // Pretends that an earlier worker is still busy. The call to xferReady() must return all the
    // same; if it blocked, the test would hang here, since the flag is lowered further down on
    // this same thread.
    c.setIsRunningMemXfer(true);
    c.xferReady();
    ztq::mainRunLoop().runFor(std::chrono::milliseconds(30));
    // After 30 ms of main loop no page has begun: the file index has not moved and the source
    // still waits with its transfer ready.
    EXPECT_EQ(c.tmpFileIndex(), 0);
    EXPECT_EQ(c.curDSState(), VU_TWAINHandler::kStateTransferReady);
    // Lowering the flag is all it takes. The waiting page starts from the main loop without a
    // second signal from the source.
    c.setIsRunningMemXfer(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.isFinishMSGReset() && std::chrono::steady_clock::now() < deadline) {
        ztq::mainRunLoop().runFor(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(c.tmpFileIndex(), 1);
    EXPECT_EQ(delegate.pages.size(), 1u);
}

// ------------------------------------------------------------------ failures

struct FailureCase {
    const char* name;
    const char* script;
    // True once the page got as far as its file. ENDXFER is then expected ahead of the RESET; a
    // refusal before that point goes straight to the RESET.
    bool fileMade;      // ENDXFER follows
    // Separates trouble on our side from a refusal or cancel by the source, which ends the batch
    // without a panel and without cancelling the file writing.
    bool localFailure;  // the memory-full panel, the flags
    bool probeFails = false;
};

class XferFailureTest : public MemoryXferTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(XferFailureTest, DropsThePageResetsAndEndsTheBatchIn104) {
    const FailureCase& f = GetParam();
    make().probeFails = f.probeFails;
    // The case's lines come last, so that the memxfer line of NoBuffer takes over from the one
    // given here.
    scan(std::string("image 100 50 8 1 300\nmemxfer 4096 1048576 1000\n") + f.script);

    EXPECT_TRUE(delegate.pages.empty());
    EXPECT_FALSE(fs::exists(pagePath(0)));
    Calls expected{"IMAGEINFO GET"};
    const Calls got = names(model->calls());
    const auto first = std::find(got.begin(), got.end(), "IMAGEINFO GET");
    Calls tail(first, got.end());
    // How many of these two queries are made depends on where the page failed, so they are removed
    // before the exact comparison.
    tail.erase(std::remove_if(
                   tail.begin(), tail.end(),
                   [](const std::string& c) { return c == "PENDINGXFERS GET" || c == "SETUPMEMXFER GET"; }),
               tail.end());
    if (f.fileMade) {
        expected.push_back("PENDINGXFERS ENDXFER");
    }
    for (const char* end : {"PENDINGXFERS RESET", "USERINTERFACE DISABLEDS", "PASSTHRU GtBS", "PASSTHRU GtSd",
                            "IDENTITY CLOSEDS"}) {
        expected.push_back(end);
    }
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(states(), (Calls{"state 104"}));
    if (f.localFailure) {
        EXPECT_EQ(panels(), (Calls{"Err_MemFullError"}));
        EXPECT_EQ(delegate.count("writeCancel YES"), 1);
        EXPECT_TRUE(cntlr->isScanCancel());
        EXPECT_EQ(cntlr->scnErr(), -1);
        const auto info = window.stateInfo();
        ASSERT_FALSE(info.empty());
        // The window's last state entry has an empty first part and the localized text of the
        // panel's key as its second.
        EXPECT_EQ(info.back(),
                  std::make_pair(std::string(), QmkUtilsMethod::localizedString("Err_MemFullError")));
    } else {
        EXPECT_TRUE(panels().empty());
        EXPECT_EQ(delegate.count("writeCancel"), 0);
    }
}

// The page has 50 rows of 100 bytes and the buffer takes 1000, or 10 rows. The local cases each
// step just over a limit: 1001 bytes written, 11 rows needing 1100 bytes where 1000 were written,
// rows of 99 bytes, and 10 rows from offset 45 ending at 55. In the source's own cases strip code
// 1 is a failure and 3 a cancel.
INSTANTIATE_TEST_SUITE_P(
    Failures, XferFailureTest,
    ::testing::Values(FailureCase{"ImageInfoRefused", "result IMAGEINFO GET 1\n", false, false},
                      FailureCase{"SetupRefused", "result SETUPMEMXFER GET 1\n", false, false},
                      FailureCase{"StripFails", "strip 0\nstrip 1\n", true, false},
                      FailureCase{"StripCancelled", "strip 0\nstrip 3\n", true, false},
                      FailureCase{"NoBuffer", "memxfer 4096 1048576 0\n", true, true},
                      FailureCase{"WrittenPastTheBuffer", "strip 0 written=1001\n", true, true},
                      FailureCase{"RowsPastWritten", "strip 0 rows=11\n", true, true},
                      FailureCase{"RowShorterThanWidth", "strip 0 bpr=99\n", true, true},
                      FailureCase{"RowsPastTheLength", "strip 6 yoff=45\n", true, true},
                      // Each strip claims the top rows again: the sixth is one too many.
                      FailureCase{
                          "MoreRowsThanTheLength",
                          "strip 0 yoff=0 rows=10 written=1000\nstrip 0 yoff=0 rows=10 written=1000\n"
                          "strip 0 yoff=0 rows=10 written=1000\nstrip 0 yoff=0 rows=10 written=1000\n"
                          "strip 0 yoff=0 rows=10 written=1000\nstrip 0 yoff=0 rows=10 written=1000\n",
                          true, true},
                      FailureCase{"NoTemporarySpace", "", true, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MemoryXferTest, CancelMidPageRemovesTheFileAndEndsIn104) {
    Controller& c = make();
    // The cancel arrives once the page has started; the source answers it with 3.
    delegate.onPreviewSize = [&c] { c.setIsScanCancel(true); };
    // The open inside scan() lowers the cancel flag, so the cancel has to come from within the
    // page. The source takes two more strips and ends the third with the cancel code.
    scan("image 100 50 8 1 300\nmemxfer 4096 1048576 1000\nstrip 0\nstrip 0\nstrip 3\n");

    EXPECT_FALSE(fs::exists(pagePath(0)));
    EXPECT_TRUE(delegate.pages.empty());
    const Calls got = names(model->calls());
    const auto endXfer = std::find(got.begin(), got.end(), "PENDINGXFERS ENDXFER");
    ASSERT_NE(endXfer, got.end());
    EXPECT_EQ(*(endXfer + 1), "PENDINGXFERS RESET");
    EXPECT_EQ(model->calls("IMAGEMEMXFER").size(), 3u);
    // State 104 is set twice here, unlike in the failure cases, where the controller was not
    // cancelled before the source stopped.
    EXPECT_EQ(states(), (Calls{"state 104", "state 104"}));
    EXPECT_TRUE(panels().empty());
}

TEST_F(MemoryXferTest, UnwritableFileCancelsButTakesTheWholePage) {
    make().openFails = true;
    scan("image 100 50 8 1 300\nmemxfer 4096 1048576 1000\n");

    // The 50 rows arrive 10 to a strip, so five strips mean the source was read to the end
    // although nothing could be stored.
    EXPECT_EQ(model->calls("IMAGEMEMXFER").size(), 5u);
    EXPECT_TRUE(delegate.pages.empty());
    EXPECT_TRUE(cntlr->isScanCancel());
    EXPECT_EQ(states(), (Calls{"state 104", "state 104"}));
    const Calls got = names(model->calls());
    EXPECT_EQ(std::count(got.begin(), got.end(), "PENDINGXFERS ENDXFER"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "PENDINGXFERS RESET"), 1);
    // The cancel flag is up as after other local failures, but this path shows no memory-full
    // panel.
    EXPECT_TRUE(panels().empty());
}

// ------------------------------------------------------------------ state after the batch

TEST_F(MemoryXferTest, SendMSGResetPicksTheStateAndSetsTheEndFlag) {
    // The rules apply in this order: a failed batch gives 104 whatever else is set; then a review,
    // an error in the final output or all files written gives 103; only a success with none of
    // these gives 102.
    struct Case {
        bool success, review, errInFinal, allWritten;
        const char* state;
    };
    Controller& c = make();
    for (const Case& k :
         {Case{false, true, true, true, "state 104"}, Case{true, true, false, false, "state 103"},
          Case{true, false, true, false, "state 103"}, Case{true, false, false, true, "state 103"},
          Case{true, false, false, false, "state 102"}}) {
        delegate.clearCalls();
        delegate.job = std::make_shared<JobModel>();
        delegate.job->setIsImageProcess(k.review);
        delegate.errInFinalOutput = k.errInFinal;
        delegate.allWritten = k.allWritten;
        // Also lowers the end flag that the previous round raised, as the assertion on the next
        // line confirms. Without it, the check after sendMSGReset() would prove nothing from the
        // second case on.
        c.setIsScanCancel(false);
        ASSERT_FALSE(c.isFinishMSGReset());
        c.sendMSGReset(k.success);
        EXPECT_EQ(states(), (Calls{k.state})) << k.success << k.review << k.errInFinal << k.allWritten;
        EXPECT_TRUE(c.isFinishMSGReset());
        // No source was opened in this test, so the value comes from sendMSGReset() setting the
        // wrapper's state, not from a session.
        EXPECT_EQ(c.curDSState(), VU_TWAINHandler::kStateSourceEnabled);
    }
    // Without an application only the flags and the wrapper's state move.
    c.setAppDelegate(nullptr);
    c.setIsScanCancel(false);
    // Asks for the success path, which would otherwise consult the delegate about the job and the
    // files; with none set it must still raise the end flag.
    c.sendMSGReset(true);
    EXPECT_TRUE(c.isFinishMSGReset());
}

}  // namespace
