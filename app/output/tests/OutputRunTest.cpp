// The output run on the real controller (its state steps, page list and page writer), the
// real page writers and the fake plug-in bundles, with raw pages made here.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "FakePlugins.h"
#include "PdfTools.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VU_Func.h"
#include "VU_Message.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace fs = std::filesystem;
namespace imageio = ztq::imageio;
namespace plist = ztq::plist;
using qmk::AppMainCntlrWriteFiles;
using qmk::ImageInfoModel;
using qmk::JobModel;
using qmk::OutputModel;
using qmk::test::fakePluginCalls;
using ztq::test::spinUntil;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

namespace {

constexpr char kRecord[] = "FakeRecord.plugin";
constexpr int kDpi = 100;
// The values are passed to setFileFormatType and also index kNames in formatCaseName, so the order
// of that table and these numbers must change together.
constexpr int kPdf = 0, kTiff = 1, kJpeg = 2, kPng = 3;

// Reports the scan as finished once the driver is told to cancel (unless turned off).
class FinishingDevice : public qmk::test::RecordingDevice {
public:
    // The scan-failure test turns this off because it sets finishMSGReset itself after a few
    // pauses, which shows that the writer really waits for the scan to end.
    bool finishOnCancel = true;
    void setIsScanCancel(bool cancel) override {
        // The base must still get the call, since the scan-failure test counts it and reads
        // scanCancel from the recorder.
        RecordingDevice::setIsScanCancel(cancel);
        if (cancel && finishOnCancel)
            finishMSGReset = true;
    }
};

// A copy of what the error panel was given, kept so that tests can check it after the run. An
// exception that is not a QmkException is stored under the name "?" with empty info.
struct Raised {
    std::string name;
    plist::Dictionary info;
    // Gives nullopt both when the key is absent and when its value is not an integer, so a test
    // can tell "no count was reported" from a count of 0.
    std::optional<std::int64_t> number(const char* key) const {
        const plist::Value* v = info.find(key);
        return v && v->asInteger() ? std::optional<std::int64_t>(v->asInteger()->value) : std::nullopt;
    }
};

// Raw rows: the left half in `left`, the right half in `right` (one byte a sample, or
// whole bytes of a 1-bit row).
Bytes twoBlocks(int bpp, int w, int h, const Bytes& left, const Bytes& right) {
    // A 1-bit row is rounded up to whole bytes: 13 pixels give (13 + 7) / 8 = 2. Deeper rows are
    // pixels times bytes a pixel with no padding, so 32 pixels at 24 bits give 96.
    const std::size_t row = bpp < 8 ? std::size_t((w + 7) / 8) : std::size_t(w) * std::size_t(bpp / 8);
    // The unit is what gets repeated along a row: one byte for 1-bit rows, one pixel otherwise. At
    // width 32 a 24-bit row has 96 / 3 = 32 units and changes colour at unit 16; a 1-bit row has 4
    // units and changes at byte 2, which is also pixel 16. Both colours must hold at least `unit`
    // bytes, because they are indexed without a check.
    const std::size_t unit = bpp < 8 ? 1 : std::size_t(bpp / 8);
    Bytes data;
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < row / unit; ++i)
            for (std::size_t c = 0; c < unit; ++c)
                data.push_back(i < row / unit / 2 ? left[c] : right[c]);
    return data;
}

// Since 7 is odd, the bytes run through all 256 values before repeating, so a shifted or swapped
// row shows up in a comparison. The seed moves the start by 31, so pages with seeds 0 to 4 begin
// with 0, 31, 62, 93 and 124.
Bytes patternBytes(std::size_t n, int seed) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + std::size_t(seed) * 31) & 0xFF);
    return data;
}

// Joins a real controller and output stage to a recording window, device and alert. A test builds
// outputs and raw pages, puts them into a job with startScan or reviewScan, drives the stage with
// runOutput, and then reads the outcome from states(), completed() and errors(). The recorders add
// up over the whole test, so a test with several runs clears them or compares counts before and
// after.
class OutputRun : public ztq::test::MainLoopTest {
protected:
    OutputRun() {
        // The defaults, the plug-in call log and the fake send result and hook live outside the
        // fixture, so they are reset before anything here reads them.
        qmk::test::clearUserDefaults();
        qmk::test::clearFakePluginCalls();
        qmk::test::setFakeSendResult(std::nullopt);
        qmk::test::setFakeSendHook({});
        app.setInfoValue("VUDeviceName", plist::Value("RunDev"));
        // The last test looks for this text with its numbers filled in, as "Saving page 5 of 5".
        app.setStrings({{"FixState_Exe_SaveFile", "Saving page %d of %d"},
                        {"Err_FileDecodeFailed", "The page could not be read."},
                        {"Err_FileWriteFailed", "The file could not be written."},
                        {"Err_NotFoundFile", "No file."},
                        {"Err_UnknownError", "Unknown error."},
                        {"Err_NotPossibleContinue", "Processing cannot continue. (0x%08X)"}});
        app.install();
        EXPECT_TRUE(QmkUtilsMethod::createTmpFolder());
        // The window asks the controller for its state at the moment of use, so there is no second
        // copy to keep in step.
        window.appState = [this] { return cntlr.appState(); };
        cntlr.setDeviceCntlr(&device);
        qmk::AppMainCntlr::setIsInvalidScanCancelOnMain(false);
        cntlr.appModel()->setPluginInfoList(plist::Array{});
        output.setupPluginInfoList();
        alert = qmk::test::RecordingAlert::installPlain();
        // Stands in front of the normal panel: it notes the exception for errors() and then passes
        // it on. Tests can therefore check separately that an error was raised and that an alert
        // was shown, which differ for NoErr_OnlyThrow.
        output.writeFiles().setErrorPanel([this](std::exception_ptr error) {
            try {
                // Rethrowing is the way to get at the type and contents of an exception_ptr. The
                // mutex is the one errors() takes, so the handler may run on another thread than
                // the test.
                std::rethrow_exception(error);
            } catch (const qmk::QmkException& e) {
                std::lock_guard lock(mutex);
                raised.push_back({e.name(), e.userInfo()});
            } catch (...) {
                std::lock_guard lock(mutex);
                raised.push_back({"?", {}});
            }
            // The lock ended with its catch block, so the mutex is not held while the panel is up
            // and errors() cannot block on it.
            qmk::VU_Message::showErrorPanel(error);
        });
    }
    ~OutputRun() override {
        // A hook set by a test can capture that test's locals by reference, so it must not outlive
        // the test.
        qmk::test::setFakeSendHook({});
        qmk::test::setFakeSendResult(std::nullopt);
        qmk::test::RecordingAlert::resetAlerts();
        QmkUtilsMethod::removeTmpFolder();
    }

    std::shared_ptr<OutputModel> fileOutput(int type, const fs::path& folder) {
        auto o = std::make_shared<OutputModel>();
        o->setFileFormatType(type);
        // Save type 3 is the one that uses the path set below; 0, 1 and 2 go to the pictures,
        // documents and desktop folders, as the save-type test shows. With the name rule off,
        // files are called "Doc" and get a number only when that name is taken.
        o->setSaveType(3);
        o->setFileSavePath(folder.string());
        o->setIsUseFNSetting(false);
        o->setFreeFileName("Doc");
        return o;
    }
    // Builds on fileOutput, so the model still carries the dest folder. The two-output test relies
    // on files meant for the plug-in not turning up there.
    std::shared_ptr<OutputModel> pluginOutput(int type) {
        auto o = fileOutput(type, dest.path());
        std::string id;
        EXPECT_EQ(output.createID(kRecord, id), 0);
        o->setPluginID(kRecord);
        o->setPluginGUID(id);
        return o;
    }
    // The bytes are written as given and are not checked against the size and depth, which lets
    // tests make empty, short or unsupported pages. The counter gives each page its own file, so
    // removing one never touches another.
    std::shared_ptr<ImageInfoModel> rawPage(int bpp, int w, int h, const Bytes& bytes) {
        const fs::path path = pages / ("tmpImg_" + std::to_string(pageFiles++));
        ztq::test::writeFile(path, std::string(bytes.begin(), bytes.end()));
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_TmpImagePath(path.string());
        page->setImgInfo_bpp(bpp);
        page->setImgInfo_Width(w);
        page->setImgInfo_Height(h);
        page->setImgInfo_XRes(kDpi);
        page->setImgInfo_YRes(kDpi);
        return page;
    }
    std::shared_ptr<ImageInfoModel> patternPage(int bpp, int w, int h, int seed = 0) {
        // Same row size as in twoBlocks. A width of 0 gives an empty file as well as a record
        // without a width.
        const std::size_t row = bpp < 8 ? std::size_t((w + 7) / 8) : std::size_t(w) * std::size_t(bpp / 8);
        return rawPage(bpp, w, h, patternBytes(row * std::size_t(h), seed));
    }

    // A scan job at state 100 with its page list.
    void startScan(bool review, const qmk::OutputModelList& outputs) {
        // As at the transfer-ready call: the start screen removed the page folder.
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder());
        auto job = std::make_shared<JobModel>();
        job->setIsImageProcess(review);
        job->setIsContinueScan(false);
        job->setJobOutputModel_List(outputs);
        cntlr.setTmpCopyJobModel_Scan(job);
        // Set through the controller's accessor, so the index lands on the job the controller
        // holds even if that is not the object passed in above.
        cntlr.tmpCopyJobModel_Scan()->setOutputIndex(0);
        // The list has to start afresh because several tests call this in a loop and count on the
        // first page added having index 0.
        cntlr.initImgInfoArray();
        cntlr.setAppState(100);
    }
    // A reviewed scan of these pages, finished (104).
    void reviewScan(const qmk::OutputModelList& outputs,
                    const std::vector<std::shared_ptr<ImageInfoModel>>& list) {
        startScan(true, outputs);
        for (const auto& page : list)
            cntlr.addImgInfo(page);
        cntlr.setAppState(104);
    }
    // Counts the reports that close a run: 203 after success, 204 when writing failed and 205 when
    // the hand-off failed.
    int ends() const {
        return window.count("updateUIByAppState 203") + window.count("updateUIByAppState 204") +
               window.count("updateUIByAppState 205");
    }
    // The output stage from the output button, until the start screen or 104 after a failure.
    void runOutput() {
        const int before = ends();
        cntlr.executeFunction(nullptr);
        // Both conditions are needed. A reviewed job already stands at 104 before the button is
        // pressed, so the state alone would be true at once, and the closing report alone comes
        // before the state has settled at 0 or 104. A failed ASSERT leaves only this helper, so
        // callers still check their own results.
        ASSERT_TRUE(
            spinUntil([&] { return ends() > before && (cntlr.appState() == 0 || cntlr.appState() == 104); }));
    }
    std::vector<int> states() const {
        std::vector<int> s;
        for (const std::string& call : window.calls())
            if (call.rfind("updateUIByAppState ", 0) == 0)
                s.push_back(std::atoi(call.c_str() + 19));
        return s;
    }
    // The final written lists of the completed job.
    Strings completed(int index) const {
        const auto& job = cntlr.tmpJobModel_Complete();
        if (!job)
            return {};
        return job->jobOutputModel_List()[std::size_t(index)]->writeFilePathArray().value_or(Strings{});
    }
    static Strings names(const Strings& paths) {
        Strings n;
        for (const auto& p : paths)
            n.push_back(fs::path(p).filename().string());
        return n;
    }
    std::vector<Raised> errors() {
        // Returns a copy made under the lock, so the caller can go through it while the handler
        // adds more.
        std::lock_guard lock(mutex);
        return raised;
    }

    ztq::test::TempDir pages;
    ztq::test::TempDir dest;
    int pageFiles = 0;
    qmk::test::TestAppBundle app;
    qmk::test::RecordingMainWindow window;
    FinishingDevice device;
    qmk::AppMainCntlr cntlr{std::make_shared<qmk::AppModel>()};
    // Built from cntlr, so it has to be declared after it; members are destroyed in reverse order,
    // which also makes it go first.
    qmk::AppMainCntlrOutput output{cntlr, qmk::test::fakePluginsFolder()};
    std::shared_ptr<qmk::test::RecordingAlert> alert;
    std::mutex mutex;
    std::vector<Raised> raised;
};

// --- read-back

TEST_F(OutputRun, RawPagesAreReadWholeOrFilledWithWhite) {
    startScan(true, {fileOutput(kTiff, dest.path())});
    // 13 pixels at 1 bit take 2 bytes a row, so 5 rows need 10 bytes and the file is exactly full.
    const Bytes full = patternBytes(2 * 5, 1);
    cntlr.addImgInfo(rawPage(1, 13, 5, full));  // 0: rows of 2 bytes
    cntlr.addImgInfo(rawPage(24, 13, 2, patternBytes(39 * 2, 2)));
    cntlr.addImgInfo(rawPage(8, 4, 4, Bytes{1, 2, 3, 4, 5, 6}));  // 2: short
    qmk::AppMainCntlrReadFiles& read = output.readFiles();
    int bpp = 0, w = 0, h = 0;
    float x = 0, y = 0;

    imageio::PageBitmap one = read.imageRepByIndex(0, bpp, w, h, x, y);
    EXPECT_EQ(std::tuple(bpp, w, h, x, y), std::tuple(1, 13, 5, 100.f, 100.f));
    EXPECT_EQ(one.bytesPerRow(), 2);
    EXPECT_EQ(Bytes(one.data(), one.data() + one.byteCount()), full);
    // 13 pixels of 3 bytes make 39, so rows are not padded to a multiple of four. The depth
    // checked on the next line was set by this call through its reference argument.
    EXPECT_EQ(read.imageRepByIndex(1, bpp, w, h, x, y).bytesPerRow(), 39);
    EXPECT_EQ(bpp, 24);

    imageio::PageBitmap shortPage = read.imageRepByIndex(2, bpp, w, h, x, y);
    Bytes expected{1, 2, 3, 4, 5, 6};
    // A 4 by 4 page at 8 bits needs 16 bytes and the file has 6. The other 10 must read as 0xFF,
    // which is white, and a short file raises no error.
    expected.resize(16, 0xFF);
    EXPECT_EQ(Bytes(shortPage.data(), shortPage.data() + shortPage.byteCount()), expected);
}

TEST_F(OutputRun, PagesThatCannotBeReadRaiseTheirKeys) {
    startScan(true, {fileOutput(kTiff, dest.path())});
    cntlr.addImgInfo(rawPage(8, 4, 4, {}));  // 0: empty file
    auto gone = patternPage(8, 4, 4);
    fs::remove(*gone->imgInfo_TmpImagePath());
    cntlr.addImgInfo(gone);                             // 1: no raw file
    cntlr.addImgInfo(patternPage(8, 0, 4));             // 2: no width
    cntlr.addImgInfo(rawPage(16, 4, 4, Bytes(32, 0)));  // 3: no such depth
    // The list holds indexes 0 to 3. Index 4 lies just past its end and gives the same quiet key
    // as a missing file, while a negative index counts as an unknown error.
    const struct {
        int index;
        const char* key;
    } cases[] = {{0, "Err_FileDecodeFailed"}, {1, "NoErr_OnlyThrow"}, {2, "Err_UnknownError"},
                 {3, "Err_UnknownError"},     {4, "NoErr_OnlyThrow"}, {-1, "Err_UnknownError"}};
    for (const auto& c : cases) {
        int bpp = 0, w = 0, h = 0;
        float x = 0, y = 0;
        // Stays empty when nothing is thrown, so a page that is read without an error fails the
        // comparison too.
        std::string key;
        try {
            output.readFiles().imageRepByIndex(c.index, bpp, w, h, x, y);
        } catch (const qmk::QmkException& e) {
            key = e.name();
        }
        EXPECT_EQ(key, c.key) << c.index;
    }
}

TEST_F(OutputRun, AnEditedCopyIsReadAtItsPixelSizeWithTheRecordsResolution) {
    startScan(true, {fileOutput(kTiff, dest.path())});
    imageio::PageBitmap copy = imageio::PageBitmap::create(20, 10, 1, 1).value();
    for (std::size_t i = 0; i < copy.byteCount(); ++i)
        copy.data()[i] = static_cast<std::uint8_t>(i * 37);
    copy.setResolution(300, 300);  // the file's own resolution differs from the page's
    const fs::path edited = pages / "dstImg_0";
    ASSERT_TRUE(imageio::writeAtomically(
        imageio::tiffRepresentation(copy, imageio::TiffCompression::None).value(), edited));
    // The record says 24 bits and 7 by 7 while the edited file is 1 bit and 20 by 10. The expected
    // values show that the edited file wins over the raw one and supplies depth and size, and that
    // only the resolution, 100 and not the file's 300, comes from the record.
    auto page = patternPage(24, 7, 7);
    page->setImgInfo_DstImagePath(edited.string());
    cntlr.addImgInfo(page);

    int bpp = 0, w = 0, h = 0;
    float x = 0, y = 0;
    imageio::PageBitmap read = output.readFiles().imageRepByIndex(0, bpp, w, h, x, y);
    EXPECT_EQ(std::tuple(bpp, w, h, x, y), std::tuple(1, 20, 10, 100.f, 100.f));
    EXPECT_EQ(Bytes(read.data(), read.data() + read.byteCount()),
              Bytes(copy.data(), copy.data() + copy.byteCount()));
}

// One page through the whole run into each format, read back from the output file: 1-bit
// pages are inverted for PDF and TIFF only, colour reordered for PDF only, so every file
// shows the scanned page.
struct FormatCase {
    int type;
    int bpp;
    bool exact;  // lossless: the decoded file equals the raw page
};

class OutputRunFormats : public OutputRun, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OutputRunFormats, TheFileShowsTheScannedPage) {
    const FormatCase c = GetParam();
    constexpr int w = 32, h = 16;
    // The three samples are far apart, so a swapped order is caught: exchanging the first and
    // third would be off by 140 on the left and 200 on the right, against a tolerance of 24.
    const Bytes left = c.bpp == 24 ? Bytes{200, 30, 60} : Bytes{0x00};  // black or red
    const Bytes right = c.bpp == 24 ? Bytes{20, 90, 220} : Bytes{0xFF};
    const Bytes raw = twoBlocks(c.bpp, w, h, left, right);
    reviewScan({fileOutput(c.type, dest.path())}, {rawPage(c.bpp, w, h, raw)});
    runOutput();
    const Strings files = completed(0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).parent_path(), dest.path());

    // A one-byte colour is compared with all three samples, because grey and 1-bit pages are
    // checked as RGB. The tolerance leaves room for JPEG loss and rendering.
    auto expectNear = [&](const std::uint8_t* px, const Bytes& want, int x) {
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(px[i], want[want.size() == 3 ? i : 0], 24) << "x " << x << " sample " << i;
    };
    if (c.type == kPdf) {
        // Rendering at the page's own resolution gives one pixel for each scanned pixel, so the
        // size must come back as 32 by 16.
        const qlmc::test::Raster page = qlmc::test::render(files[0], 1, kDpi);
        ASSERT_EQ(std::pair(page.width, page.height), std::pair(w, h));
        // The samples are taken at x 4 and 28 in the middle row, well away from the colour change
        // at 16 and from the page edges, where blending could alter them.
        expectNear(page.at(4, h / 2), left, 4);
        expectNear(page.at(w - 4, h / 2), right, w - 4);
        return;
    }
    imageio::Result<imageio::PageBitmap> decoded = imageio::readImage(files[0]);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), w);
    ASSERT_EQ(decoded->height(), h);
    if (c.exact) {
        EXPECT_EQ(Bytes(decoded->data(), decoded->data() + decoded->byteCount()), raw);
    } else {
        const std::vector<std::uint8_t> rgb = imageio::test::toRgb8(decoded.value());
        // The RGB data is addressed as packed rows of 32 pixels: row 8, x 4 starts at (8 * 32 + 4)
        // * 3 = 780, and x 28 at 852.
        expectNear(&rgb[std::size_t((h / 2) * w + 4) * 3], left, 4);
        expectNear(&rgb[std::size_t((h / 2) * w + w - 4) * 3], right, w - 4);
    }
}

// Gives names such as "Jpeg24bit". GoogleTest needs them to be unique and free of spaces and
// punctuation.
std::string formatCaseName(const ::testing::TestParamInfo<FormatCase>& param) {
    static const char* const kNames[] = {"Pdf", "Tiff", "Jpeg", "Png"};
    return kNames[param.param.type] + std::to_string(param.param.bpp) + "bit";
}

// The last field has no effect for PDF, whose branch returns before it is read. TIFF and PNG must
// give back the raw bytes exactly, including the 1-bit ones, so an inversion left in the file
// would fail.
INSTANTIATE_TEST_SUITE_P(Formats, OutputRunFormats,
                         ::testing::Values(FormatCase{kPdf, 1, false}, FormatCase{kPdf, 8, false},
                                           FormatCase{kPdf, 24, false}, FormatCase{kTiff, 1, true},
                                           FormatCase{kTiff, 24, true}, FormatCase{kPng, 1, true},
                                           FormatCase{kPng, 24, true}, FormatCase{kJpeg, 24, false}),
                         formatCaseName);

// --- the new-file rule

TEST_F(OutputRun, PagesStartFilesByFormatAndSplit) {
    // JPEG and PNG start a file for each page whatever the split says: PNG with split 3 and 2
    // pages still gives two files. For PDF and TIFF, 7 pages split by 3 give files of 3, 3 and 1.
    const struct {
        int type;
        int split;  // pages per file, 0 for one file
        int pages;
        std::vector<int> pagesPerFile;
    } cases[] = {{kJpeg, 0, 3, {1, 1, 1}}, {kPng, 3, 2, {1, 1}}, {kPdf, 0, 3, {3}},
                 {kPdf, 3, 7, {3, 3, 1}},  {kTiff, 0, 3, {3}},   {kTiff, 3, 7, {3, 3, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " split " + std::to_string(c.split));
        ztq::test::TempDir folder;
        auto out = fileOutput(c.type, folder.path());
        // The PDF and TIFF options are both set in each case, so one split column serves the whole
        // table.
        out->setFileOp_MultiType_PDF(c.split > 0);
        out->setMultiPageNum_PDF(c.split);
        out->setFileOp_MultiType_TIFF(c.split > 0);
        out->setMultiPageNum_TIFF(c.split);
        std::vector<std::shared_ptr<ImageInfoModel>> list;
        for (int i = 0; i < c.pages; ++i)
            list.push_back(patternPage(8, 16 + i, 8, i));
        reviewScan({out}, list);
        runOutput();
        const Strings files = completed(0);
        ASSERT_EQ(files.size(), c.pagesPerFile.size());
        for (std::size_t f = 0; f < files.size(); ++f) {
            const int count = c.type == kPdf    ? qlmc::test::pageCount(files[f])
                              : c.type == kTiff ? imageio::tiffPageCount(files[f]).value()
                                                : 1;
            EXPECT_EQ(count, c.pagesPerFile[f]) << files[f];
        }
        // Each file holds its pages in order: its first page is the group's first.
        if (c.type == kTiff) {
            // Runs along as the index of the file's first page. With groups of 3, 3 and 1 it takes
            // the values 0, 3 and 6, so the first widths must be 16, 19 and 22.
            int first = 0;
            for (std::size_t f = 0; f < files.size(); ++f) {
                EXPECT_EQ(imageio::readImage(files[f], 0)->width(), 16 + first);
                first += c.pagesPerFile[f];
            }
        }
    }
}

// --- collision numbering

TEST_F(OutputRun, HandedOffFilesAreNumberedAroundExistingOnes) {
    // With the rule on, each file is numbered from the start number, and a taken number is
    // skipped: beside Scan_002.jpg the three pages become 001, 003 and 004. With it off, the plain
    // name is tried first and numbers are added only on a collision, so beside Scan.jpg they start
    // at 001.
    const struct {
        bool rule;
        const char* present;
        Strings want;
    } cases[] = {{true, "", {"Scan_001.jpg", "Scan_002.jpg", "Scan_003.jpg"}},
                 {true, "Scan_002.jpg", {"Scan_001.jpg", "Scan_003.jpg", "Scan_004.jpg"}},
                 {false, "Scan.jpg", {"Scan_001.jpg", "Scan_002.jpg", "Scan_003.jpg"}},
                 {false, "", {"Scan.jpg", "Scan_001.jpg", "Scan_002.jpg"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.present) + (c.rule ? " rule" : ""));
        ztq::test::TempDir folder;
        if (*c.present)
            ztq::test::writeFile(folder / c.present, "theirs");
        auto out = fileOutput(kJpeg, folder.path());
        out->setFreeFileName("Scan");
        out->setIsUseFNSetting(c.rule);
        out->setIsAddDateTime(false);
        out->setIsAddNumber(true);
        out->setDigitType(2);
        out->setStartNum(1);
        reviewScan({out}, {patternPage(8, 8, 8), patternPage(8, 8, 8), patternPage(8, 8, 8)});
        runOutput();
        EXPECT_EQ(names(completed(0)), c.want);
        if (*c.present) {
            // The old content must still be there, which shows that the file was stepped around
            // and not replaced.
            EXPECT_EQ(qlmc::test::fileBytes(folder / c.present), "theirs");
        }
    }
}

TEST_F(OutputRun, NumberSuffixesCountUpWithoutOverflow) {
    startScan(true, {fileOutput(kPdf, dest.path())});
    AppMainCntlrWriteFiles& files = output.writeFiles();
    const std::string d = dest.path().string() + "/";
    // The flag says whether the name already ends in an added number. If so, that number is raised
    // and keeps its width until it needs another digit: 009 becomes 010 and 999 becomes 1000. If
    // not, _001 is appended even after digits, so a_7 becomes a_7_001. The last row has twenty
    // nines, more than 64 bits can hold, so the digits cannot be counted up through a machine
    // integer.
    const struct {
        const char* path;
        bool added;
        const char* want;
    } counted[] = {{"a_999.pdf", true, "a_1000.pdf"},
                   {"a_009.pdf", true, "a_010.pdf"},
                   {"a_99.pdf", true, "a_100.pdf"},
                   {"a.pdf", false, "a_001.pdf"},
                   {"a_7.pdf", false, "a_7_001.pdf"},
                   {"a_99999999999999999999.pdf", true, "a_100000000000000000000.pdf"}};
    for (const auto& c : counted)
        EXPECT_EQ(AppMainCntlrWriteFiles::checkPathAndAddNumStrForPath(d + c.path, c.added), d + c.want)
            << c.path;
    // A folder that does not exist gives no path at all, not a path that would fail later.
    EXPECT_EQ(AppMainCntlrWriteFiles::checkPathAndAddNumStrForPath(d + "gone/a.pdf", false), std::nullopt);

    // The new number is padded to the old width, 005 to 007, and grows when it must. A path
    // without a number comes back unchanged.
    EXPECT_EQ(files.changeNumInPath(d + "a_99.pdf", 100), d + "a_100.pdf");
    EXPECT_EQ(files.changeNumInPath(d + "a_005.pdf", 7), d + "a_007.pdf");
    EXPECT_EQ(files.changeNumInPath(d + "a.pdf", 7), d + "a.pdf");

    // A free name that itself ends in digits is the hard case: the 12 belongs to the name, and
    // only what follows it may count as the added number.
    cntlr.tmpCopyJobModel_Scan()->jobOutputModel_List()[0]->setFreeFileName("Scan_12");
    EXPECT_EQ(files.numberInPath(d + "Scan_12_034.pdf"), 34);
    // Too large a number is held at INT_MAX - 1, so adding one to it still fits an int. The value
    // -1 stands for "no number".
    EXPECT_EQ(files.numberInPath(d + "Scan_12_99999999999.pdf"), INT_MAX - 1);
    EXPECT_EQ(files.numberInPath(d + "Other_5.pdf"), -1);  // without the free name
    EXPECT_EQ(files.numberInPath(d + "Scan_12.pdf"), -1);
    EXPECT_EQ(files.numberInPath(d + "gone/Scan_12_1.pdf"), -1);
    EXPECT_FALSE(files.isAddedNumInString("Scan_12.pdf"));  // the free name's digits are no number
    EXPECT_TRUE(files.isAddedNumInString("Scan_12_001.pdf"));
    EXPECT_FALSE(files.isAddedNumInString("Scan_12_0a1.pdf"));
    EXPECT_FALSE(files.isAddedNumInString(""));
}

// --- destinations and the hand-off

TEST_F(OutputRun, FolderOutputsGoWhereTheirSaveTypeSays) {
    const std::string pictures = VU_Func::defaultPictureFolder().toStdString();
    const std::string documents = VU_Func::defaultDocumentFolder().toStdString();
    const std::string desktop = VU_Func::defaultDesktopPath().toStdString();
    // The standard folders may not exist where the test runs, and a missing folder would change
    // where the files go.
    for (const std::string& folder : {pictures, documents, desktop})
        fs::create_directories(folder);
    // Types 0 to 2 ignore the path given to them. Type 3 uses it, but falls back to the pictures
    // folder when it does not exist, as in the last row.
    const struct {
        int saveType;
        std::string path;
        std::string want;
    } cases[] = {{0, dest.path().string(), pictures},
                 {1, dest.path().string(), documents},
                 {2, dest.path().string(), desktop},
                 {3, dest.path().string(), dest.path().string()},
                 {3, (dest / "gone").string(), pictures}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveType);
        auto out = fileOutput(kPng, c.path);
        out->setSaveType(c.saveType);
        reviewScan({out}, {patternPage(8, 8, 8)});
        runOutput();
        const Strings files = completed(0);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(c.want));
        // Three of the targets are standard folders and not temporary ones, so the test takes its
        // file away again.
        fs::remove(files[0]);
    }
}

TEST_F(OutputRun, TwoOutputsTheSecondFailingAtHandOffAndItsRetry) {
    // The cast makes this value negative, since it is above the int32 maximum. The check further
    // down uses the same cast, because number() returns the signed value widened to 64 bits.
    qmk::test::setFakeSendResult(static_cast<std::int32_t>(0x8ffc0207u));
    auto plugin = pluginOutput(kPdf);
    plugin->setFreeFileName("Sent");
    reviewScan({fileOutput(kPng, dest.path()), plugin}, {patternPage(8, 8, 8), patternPage(1, 16, 8)});
    window.clearCalls();
    runOutput();
    // Each output goes through 201, writing, and 202, handing over. The first passes both, and the
    // second is written but fails in its hand-off, which is reported as 205.
    EXPECT_EQ(states(), (std::vector<int>{200, 201, 202, 201, 202, 205}));
    EXPECT_EQ(cntlr.appState(), 104);
    EXPECT_TRUE(cntlr.isErrInFinalOutput());
    // The index stays on the failed output, and the retry below continues from there.
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan()->outputIndex(), 1);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].name, "Err_NotPossibleContinue");
    EXPECT_EQ(errors()[0].number(qmk::kErrInfoPluginErrCodeKey), static_cast<std::int32_t>(0x8ffc0207u));
    EXPECT_EQ(alert->runs().size(), 1u);
    const auto firstFiles = [&] {
        Strings found;
        for (const auto& e : fs::directory_iterator(dest.path()))
            found.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(firstFiles(), (Strings{"Doc.png", "Doc_001.png"}));

    // The retry writes the failed output only and hands it over while the plug-in window
    // counts as open.
    qmk::test::setFakeSendResult(std::nullopt);
    std::vector<bool> showing;
    Strings sent;
    // The hook runs during the hand-off, the only time when the window flag can be seen as set; it
    // must be clear again once the run is over.
    qmk::test::setFakeSendHook([&](const Strings& list) {
        showing.push_back(cntlr.isShowedPluginWin());
        sent = list;
    });
    window.clearCalls();
    qmk::test::clearFakePluginCalls();
    runOutput();
    // One pair of 201 and 202 this time, for the second output alone.
    EXPECT_EQ(states(), (std::vector<int>{200, 201, 202, 203, 0}));
    EXPECT_EQ(cntlr.appState(), 0);
    EXPECT_EQ(showing, std::vector<bool>{true});
    EXPECT_FALSE(cntlr.isShowedPluginWin());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fs::path(sent[0]).filename(), "Sent.pdf");
    EXPECT_EQ(qlmc::test::pageCount(sent[0]), 2);
    EXPECT_EQ(fakePluginCalls("FakeRecord executeOperationWithID"),
              Strings{"FakeRecord executeOperationWithID FakeRecord-1-copy 1 delete"});
    // Writing the first output again would have found its names taken and added further numbered
    // files.
    EXPECT_EQ(firstFiles(), (Strings{"Doc.png", "Doc_001.png"}));
    EXPECT_EQ(completed(1), sent);
}

TEST_F(OutputRun, APluginOutputWithoutFilesFailsTheHandOff) {
    startScan(true, {pluginOutput(kPdf)});
    cntlr.setAppState(104);
    // Enters the hand-off directly, so no writing step has given the output any paths. The run
    // must end in 205 with an error, and the plug-in must not be called with an empty list.
    cntlr.setAppState(202);
    ASSERT_TRUE(spinUntil([&] { return window.count("updateUIByAppState 205") == 1; }));
    EXPECT_EQ(cntlr.appState(), 104);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].name, "Err_NotFoundFile");
    EXPECT_EQ(fakePluginCalls("FakeRecord executeOperationWithID"), Strings{});
}

// --- failures while writing

TEST_F(OutputRun, AnOutputThreadFailureShowsOnePanelAndFallsBackTo104) {
    // The count reported is the number of pages finished before the failure: 2 when page index 2
    // fails, 1 when index 1 fails. When the very first page fails the count is left out of the
    // error, not given as 0.
    const struct {
        int failing;
        bool missing;  // the raw file is gone: nothing is shown
        const char* key;
        std::optional<std::int64_t> saved;
    } cases[] = {{0, false, "Err_FileDecodeFailed", std::nullopt},
                 {2, false, "Err_FileDecodeFailed", 2},
                 {1, true, "NoErr_OnlyThrow", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        std::vector<std::shared_ptr<ImageInfoModel>> list;
        for (int i = 0; i < 3; ++i)
            list.push_back(i == c.failing ? rawPage(8, 8, 8, {}) : patternPage(8, 8, 8));
        if (c.missing)
            fs::remove(*list[std::size_t(c.failing)]->imgInfo_TmpImagePath());
        reviewScan({fileOutput(kTiff, dest.path())}, list);
        window.clearCalls();
        {
            std::lock_guard lock(mutex);
            raised.clear();
        }
        // The alert recorder keeps its runs over all three cases, so only the difference belongs
        // to this one.
        const std::size_t panels = alert->runs().size();
        runOutput();
        // The failure happens while writing, so the run closes with 204 and never reaches the
        // hand-off step 202.
        EXPECT_EQ(states(), (std::vector<int>{200, 201, 204}));
        EXPECT_EQ(cntlr.appState(), 104);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].name, c.key);
        EXPECT_EQ(errors()[0].number(qmk::kErrInfoSavedFileCount), c.saved);
        EXPECT_EQ(alert->runs().size() - panels, c.missing ? 0u : 1u);
        // Nothing may be left in the folder, even when two pages had already gone into the TIFF
        // before the third failed.
        EXPECT_TRUE(fs::is_empty(dest.path()));
        // All rows share one controller, so it is brought back to the start and its error flag
        // cleared before the next job.
        cntlr.clearProcessAndShiftToMain(nullptr, true);
        cntlr.setIsErrInFinalOutput(false);
    }
}

TEST_F(OutputRun, AScanFailureOnPage3Of5StopsTheScanAndDropsTheLaterPages) {
    // A framework whose fourth page fails after its document was begun on disk.
    int made = 0;
    // Replaces the PDF library's functions with stubs that report success. Beginning a document
    // puts a real file on disk, so its removal can be checked, and the fourth page call returns
    // -1. With three pages to a file, that page is the first of the second document.
    output.createPDF().setQlmcTable(
        {[](int, std::uint32_t, std::uint32_t) { return 0; },
         [](const char* path, int, int) {
             ztq::test::writeFile(path, "%PDF");
             return 0;
         },
         [](int, const void*) { return 0; },
         [&made](const QLMCPAGE*, const QLMCAREA*) { return ++made == 4 ? -1 : 0; }, [](int) { return 0; }});
    // The scan ends a few pauses after the cancel; the wait pauses between its looks.
    device.finishOnCancel = false;
    std::vector<std::chrono::milliseconds> naps;
    // Takes the place of real sleeping, so the test does not wait. The first two pauses change
    // nothing and the third reports the scan as finished, but only if the cancel has already been
    // sent. Exactly three pauses then prove that the writer looks again after each one and stops
    // as soon as the scan is done.
    output.writeFiles().setSleeper([&](std::chrono::milliseconds nap) {
        naps.push_back(nap);
        if (naps.size() == 3 && device.scanCancel)
            device.finishMSGReset = true;
    });
    auto out = fileOutput(kPdf, dest.path());
    out->setFileOp_MultiType_PDF(1);
    out->setMultiPageNum_PDF(3);
    startScan(false, {out});
    cntlr.setAppState(101);
    for (int i = 0; i < 5; ++i)
        cntlr.addImgInfo(patternPage(8, 8, 8, i));
    // The state alone is not enough: the pages still queued must also have been worked off, or the
    // counts below could be read too early.
    ASSERT_TRUE(spinUntil([&] { return cntlr.readImgFileForJobScnCount() == 0 && cntlr.appState() == 104; }));

    EXPECT_EQ(device.count("setIsScanCancel YES"), 1);
    ASSERT_EQ(naps.size(), 3u);
    EXPECT_GE(naps[0], std::chrono::milliseconds(10));
    // Indexes 0 to 2 were written and stay in the list; the failed page 3 and the page 4 behind it
    // are dropped. The saved count in the error must agree with this.
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 3);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].name, "Err_FileWriteFailed");
    EXPECT_EQ(errors()[0].number(qmk::kErrInfoSavedFileCount), 3);
    EXPECT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(made, 4);  // page 4 was not written
    const Strings written =
        cntlr.tmpCopyJobModel_Scan()->jobOutputModel_List()[0]->writeFilePathArray().value_or(Strings{});
    ASSERT_EQ(written.size(), 1u);
    const fs::path folder = fs::path(written[0]).parent_path();
    Strings left;
    for (const auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().string());
    EXPECT_EQ(left, written);  // the file page 3 began is gone
    // The preview is shown once for each page that was written, and not for the failed or dropped
    // ones.
    EXPECT_EQ(window.count("displayOfPreview"), 3);
}

// Pages of different sizes and depths, written as they arrive into a PDF and then by the
// output thread into a TIFF: both hold them in page order.
TEST_F(OutputRun, AScanWithoutReviewWritesPagesInIndexOrder) {
    ztq::test::TempDir tiffs;
    startScan(false, {fileOutput(kPdf, dest.path()), fileOutput(kTiff, tiffs.path())});
    cntlr.setAppState(101);
    // Page 0 is by far the largest at 120 * 400 = 48000 bytes, and page 1 has only 6 * 16 = 96. If
    // pages were written out of turn, the small one could easily overtake the large one.
    const int bpps[] = {24, 1, 8, 24, 1};
    const int heights[] = {400, 16, 200, 24, 120};
    window.clearCalls();
    const int before = ends();
    {
        // Every page is listed and the scan's end reported before the writer may go on, so
        // the last page's write is the one that finds the scan done and moves the state.
        std::lock_guard hold(cntlr.readWriteFileLock());
        for (int i = 0; i < 5; ++i)
            cntlr.addImgInfo(patternPage(bpps[i], 40 + 8 * i, heights[i], i));
        cntlr.isFinScanAndWritedFile(true, -1);
        device.finishMSGReset = true;
    }
    ASSERT_TRUE(spinUntil([&] { return ends() > before && cntlr.appState() == 0; }));
    EXPECT_TRUE(errors().empty());
    // The PDF was already written during the scan, so its output goes from 200 straight to 202.
    // Only the TIFF has a writing step 201.
    EXPECT_EQ(states(), (std::vector<int>{103, 200, 202, 201, 202, 203, 0}));

    const Strings pdf = completed(0);
    ASSERT_EQ(pdf.size(), 1u);
    const std::vector<qlmc::test::ListedImage> images = qlmc::test::listImages(pdf[0]);
    ASSERT_EQ(images.size(), 5u);
    const Strings tiff = completed(1);
    ASSERT_EQ(tiff.size(), 1u);
    // Needs the tiffinfo command on the machine. The quotes keep the path as one shell argument.
    const qlmc::test::CommandResult info = qlmc::test::run("tiffinfo '" + tiff[0] + "'");
    EXPECT_EQ(info.status, 0) << info.output;
    for (int i = 0; i < 5; ++i) {
        // Pages are numbered from 1 in the listing and from 0 in the job. The widths 40, 48, 56,
        // 64 and 72 differ for each page, so a matching size also identifies the page.
        EXPECT_EQ(images[std::size_t(i)].page, i + 1);
        EXPECT_EQ(std::pair(images[std::size_t(i)].width, images[std::size_t(i)].height),
                  std::pair(40 + 8 * i, heights[i]));
        EXPECT_NE(info.output.find("Image Width: " + std::to_string(40 + 8 * i) +
                                   " Image Length: " + std::to_string(heights[i])),
                  std::string::npos)
            << i;
        imageio::Result<imageio::PageBitmap> page = imageio::readImage(tiff[0], i);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->bitsPerPixel(), bpps[i]);
    }
    // Progress lines of the output thread's pages.
    const auto lines = window.stateInfo();
    // The text counts pages from 1, so the page with index 4 is shown as "page 5 of 5".
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), std::pair<std::string, std::string>("Saving page 5 of 5", "")),
        lines.end());
}

}  // namespace
