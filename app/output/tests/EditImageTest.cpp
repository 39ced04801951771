/*
 * Exercises the page editor from its pure helpers up to whole edit runs. The plain tests check the
 * parameter strings, the image operations, the crop arithmetic and the reading of raw pages
 * without a controller. The fixture-based tests write raw page files to a temporary folder, select
 * some in a recording window, run an edit or a revert, and then inspect the resulting TIFF copies,
 * page flags, thumbnails, alerts and window calls. In those tests a page's position in the
 * controller's list, its raw file number and its copy's number must agree, because the checks
 * address all three by one index.
 */
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrActionEditImage.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "TestAppBundle.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace fs = std::filesystem;
namespace io = ztq::imageio;
using Edit = qmk::AppMainCntlrActionEditImage;
using io::PageBitmap;
using qmk::EditImageInfoModel;
using qmk::ImageInfoModel;

namespace {

// The message key of the QmkException `run` throws, "" when it throws none.
template <class F>
std::string thrownKey(F&& run) {
    try {
        // Only QmkException is turned into a key. An exception of another type passes through to
        // the test framework and fails the test there.
        run();
    } catch (const qmk::QmkException& e) {
        return e.name();
    }
    return "";
}

// Gives rows of the fixture's default length, which is whole bytes: 10 pixels at 1 bit take 2
// bytes. Tests that need padding call patternBitmap themselves with a row length.
PageBitmap bitmap(int64_t w, int64_t h, int bpp) {
    return io::test::patternBitmap(w, h, bpp);
}

// Each case fills a fresh model through `set`, passes it to `build` and compares the whole text,
// so key order, spacing and the six decimals of the angle all count.
TEST(EditStrings, AreBuiltByteForByte) {
    struct Case {
        const char* what;
        std::function<void(EditImageInfoModel&)> set;
        std::string (*build)(const EditImageInfoModel&);
        std::string expected;
    };
    const auto proc = [](const EditImageInfoModel& e) { return Edit::imageProcString(e); };
    const auto sample = [](int n) { return [n](EditImageInfoModel& e) { e.setSampleType(n); }; };
    // Typical mode has to be off for the brightness, contrast, gray and black-and-white values set
    // here to reach the string. With it on, the sample type decides, as in the sample cases.
    const auto manual = [](int b, int c, bool gray, bool bw) {
        return [=](EditImageInfoModel& e) {
            e.setIsTypicalMode(false);
            e.setBrightnessValue(b);
            e.setContrastValue(c);
            e.setIsGray(gray);
            e.setIsBW(bw);
        };
    };
    // The string carries the negated angle and whole-pixel trims with the fraction cut off, not
    // rounded: angle 2.5 becomes -2.500000, trim 10.9 becomes 10 and 4.99 becomes 4. Negating a
    // zero angle gives the negative float zero, hence the expected "-0.000000".
    const auto straighten = [](float angle, float t, float b, float l, float r) {
        return [=](EditImageInfoModel& e) {
            e.setSlantValue(angle);
            e.setTrim_T(t);
            e.setTrim_B(b);
            e.setTrim_L(l);
            e.setTrim_R(r);
        };
    };
    const std::vector<Case> cases = {
        {"sample 7", sample(7), proc,
         R"({"Brightness":{"brightness":0,"contrast":0},"Binarize":{"whitezero":false}})"},
        {"sample 4", sample(4), proc,
         R"({"Brightness":{"brightness":0,"contrast":0},"CvtColor":{"type":1}})"},
        {"sample 1", sample(1), proc, R"({"Brightness":{"brightness":0,"contrast":0}})"},
        {"sample 6", sample(6), proc,
         R"({"Brightness":{"brightness":-50,"contrast":0},"Binarize":{"whitezero":false}})"},
        {"sample 2", sample(2), proc, R"({"Brightness":{"brightness":50,"contrast":0}})"},
        {"sample 9", sample(9), proc, R"({"Brightness":{"brightness":0,"contrast":0}})"},
        {"manual 100/-100", manual(100, -100, false, false), proc,
         R"({"Brightness":{"brightness":100,"contrast":-100}})"},
        {"manual both", manual(-3, 7, true, true), proc,
         R"({"Brightness":{"brightness":-3,"contrast":7},"CvtColor":{"type":1},"Binarize":{"whitezero":false}})"},
        {"straighten", straighten(2.5f, 10.9f, 0, 3.2f, 0), &Edit::imageTransformString,
         R"({"Straighten":{"degree":-2.500000,"trim_top":10,"trim_bottom":0,"trim_left":3,"trim_right":0}})"},
        {"angle 0", straighten(0, 0, 0, 0, 0), &Edit::imageTransformString,
         R"({"Straighten":{"degree":-0.000000,"trim_top":0,"trim_bottom":0,"trim_left":0,"trim_right":0}})"},
        {"negative angle", straighten(-1.25f, 0, 4.99f, 0, 1), &Edit::imageTransformString,
         R"({"Straighten":{"degree":1.250000,"trim_top":0,"trim_bottom":4,"trim_left":0,"trim_right":1}})"},
        {"rotate", [](EditImageInfoModel& e) { e.setRotateValue(90); }, &Edit::imageRotateString,
         R"({"Rotate":{"rotate":90}})"},
    };
    for (const Case& c : cases) {
        EditImageInfoModel edit;
        c.set(edit);
        EXPECT_EQ(c.build(edit), c.expected) << c.what;
    }
    EXPECT_EQ(Edit::resizeString(400, 200), R"({"ResCon":{"width":400,"height":200,"xdpi":72,"ydpi":72}})");
    // "sync" is the row length in bytes: 10 pixels at 1 bit need 10 / 8 rounded up, which is 2.
    EXPECT_EQ(Edit::imageDescriptor(bitmap(10, 2, 1)),
              R"({"width":10,"height":2,"sync":2,"bpp":1,"xdpi":72,"ydpi":72,"metric":"minblack"})");
    // A padded bitmap is described with its own row length.
    EXPECT_EQ(Edit::imageDescriptor(io::test::patternBitmap(5, 3, 24, 20)),
              R"({"width":5,"height":3,"sync":20,"bpp":24,"xdpi":72,"ydpi":72,"metric":"minblack"})");
}

// Passing a page makes the string builder also record the conversion on it. Both flags are
// rewritten on each call, so a later edit clears what an earlier one set: type 4 sets gray, type 8
// swaps it for black and white, and type 0 clears both.
TEST(EditStrings, AProcessingStringWithAPageWritesBothFlags) {
    ImageInfoModel page;
    EditImageInfoModel edit;
    edit.setSampleType(4);
    Edit::imageProcString(edit, &page);
    EXPECT_TRUE(page.isConvertedGray());
    EXPECT_FALSE(page.isConvertedBW());
    edit.setSampleType(8);
    Edit::imageProcString(edit, &page);
    EXPECT_FALSE(page.isConvertedGray());
    EXPECT_TRUE(page.isConvertedBW());
    edit.setSampleType(0);
    Edit::imageProcString(edit, &page);
    EXPECT_FALSE(page.isConvertedGray());
    EXPECT_FALSE(page.isConvertedBW());
}

TEST(EditBridge, ResizeFitsKeepingTheRatioAndEnlarges) {
    struct Case {
        int64_t w, h;
        ztq::SizeU target;
        int64_t ew, eh;
    };
    // The smaller of the two ratios wins: 100 x 50 into 400 x 400 allows 4 and 8, so the result is
    // 400 x 200. For 1 x 1000 into 10 x 10 the factor 0.01 would leave no width, so a side is held
    // at 1 pixel at least. A target with a zero side leaves the size as it is.
    for (const Case& c : {Case{100, 50, {400, 400}, 400, 200}, Case{100, 50, {10, 10}, 10, 5},
                          Case{1, 1000, {10, 10}, 1, 10}, Case{30, 20, {0, 10}, 30, 20}}) {
        const PageBitmap source = bitmap(c.w, c.h, 24);
        const std::optional<PageBitmap> out = Edit::resizeImage(&source, c.target);
        ASSERT_TRUE(out) << c.w << "x" << c.h;
        EXPECT_EQ(out->width(), c.ew);
        EXPECT_EQ(out->height(), c.eh);
        EXPECT_EQ(out->bitsPerPixel(), 24);
    }
    EXPECT_FALSE(Edit::resizeImage(nullptr, {10, 10}));
}

// Two kinds of failure are kept apart. An unknown operation, malformed JSON, a null image or a
// null parameter gives an empty optional, while a bitmap without pixels throws.
TEST(EditBridge, RunsTheOperationOnACopyAndGivesNothingForARefusal) {
    const PageBitmap source = bitmap(33, 7, 8);
    const std::optional<PageBitmap> same =
        Edit::createImageWithImageAndParam(&source, R"({"Brightness":{"brightness":0,"contrast":0}})");
    ASSERT_TRUE(same);
    // Equal pixels at a different address show that even an operation that changes nothing returns
    // its own buffer, not a view of the source.
    EXPECT_NE(same->data(), source.data());
    EXPECT_TRUE(io::test::samePixels(source, *same));

    const PageBitmap colour = bitmap(12, 5, 24);
    const auto bw = Edit::createImageWithImageAndParam(&colour, R"({"Binarize":{"whitezero":false}})");
    ASSERT_TRUE(bw);
    EXPECT_EQ(bw->bitsPerPixel(), 1);
    // 12 pixels at 1 bit fill one byte and half of another, so the row takes 2 bytes.
    EXPECT_EQ(bw->bytesPerRow(), 2);

    EXPECT_FALSE(Edit::createImageWithImageAndParam(&colour, R"({"Sharpen":{}})"));
    EXPECT_FALSE(Edit::createImageWithImageAndParam(&colour, "{"));
    EXPECT_FALSE(Edit::createImageWithImageAndParam(nullptr, "{}"));
    EXPECT_FALSE(Edit::createImageWithImageAndParam(&colour, nullptr));
    const PageBitmap empty;
    EXPECT_EQ(thrownKey([&] { (void)Edit::createImageWithImageAndParam(&empty, "{}"); }), "Err_MemFullError");
}

TEST(EditPages, TheFileNumberComesOnlyFromTmpImgAndDigits) {
    EXPECT_EQ(Edit::fileNumberOfRawPath("/t/tmpImg/tmpImg_12"), 12);
    EXPECT_EQ(Edit::fileNumberOfRawPath("tmpImg_0"), 0);
    // These cover a wrong prefix, no digits, a sign, trailing text, a number too large for a
    // 32-bit int, and an empty path. Each must throw rather than yield a number that could pick
    // another page's copy.
    for (const char* bad :
         {"/t/x_12", "/t/tmpImg_", "/t/tmpImg_-3", "/t/tmpImg_1a", "/t/tmpImg_99999999999", ""}) {
        EXPECT_EQ(thrownKey([&] { Edit::fileNumberOfRawPath(bad); }), "Err_UnknownError") << bad;
    }
}

TEST(EditPages, TrimsKeepAtLeastSixtyPixelsInsideThePage) {
    struct Case {
        qmk::CropRatio crop;
        double w, h;
        float t, b, l, r;
    };
    // Worked through for the first row: 0.1 and 0.5 of 200 put the crop at x 20 with width 100,
    // leaving 80 on the right. 0.2 and 0.5 of 100 give y 20 and height 50, raised to 60, leaving
    // 20 below. In the last row the negative origin moves to 0 and the width of 100 is kept, so
    // the right trim is 100, not 140.
    const std::vector<Case> cases = {
        {{0.1f, 0.2f, 0.5f, 0.5f}, 200, 100, 20, 20, 20, 80},  // 50 px high becomes 60
        {{0.5f, 0, 0.1f, 1}, 200, 100, 0, 0, 100, 40},         // 20 px wide becomes 60
        {{0.9f, 0, 0.05f, 1}, 200, 100, 0, 0, 140, 0},         // widened past the right edge: moved left
        {{0, 0.95f, 1, 0.01f}, 200, 100, 40, 0, 0, 0},         // likewise at the bottom
        {{0.5f, 0.5f, 0.1f, 0.1f}, 40, 30, 0, 0, 0, 0},        // smaller than 60 px: the whole page
        {{-0.2f, -0.1f, 0.5f, 0.5f}, 200, 100, 0, 40, 0, 100},
    };
    for (const Case& c : cases) {
        EditImageInfoModel edit;
        edit.setRatioOfCropInfo(c.crop);
        Edit::setTrimsFromCrop(edit, c.w, c.h);
        const std::string what = std::to_string(c.crop.x) + "," + std::to_string(c.crop.width);
        EXPECT_NEAR(edit.trim_T(), c.t, 1e-3) << what;
        EXPECT_NEAR(edit.trim_B(), c.b, 1e-3) << what;
        EXPECT_NEAR(edit.trim_L(), c.l, 1e-3) << what;
        EXPECT_NEAR(edit.trim_R(), c.r, 1e-3) << what;
    }
}

// --- the workers on a temporary page folder

constexpr char kDevice[] = "EditImageDev";

// Records the page editor's restart.
class RecordingEditor : public Edit {
public:
    using Edit::Edit;
    // Replaces the real restart with a note of its sender, so a worker's end can be checked
    // without opening the editor again. The lock covers calls arriving from a worker thread.
    void startOrEndEditImage(QObject* sender) override {
        std::lock_guard lock(mutex);
        restarts.push_back(sender);
    }
    std::mutex mutex;
    std::vector<QObject*> restarts;
};

class EditWorkers : public ztq::test::MainLoopTest {
protected:
    EditWorkers() {
        app.setInfoValue("VUDeviceName", ztq::plist::Value(kDevice));
        app.setStrings({{"EditingState_Editing", ztq::plist::Value("Editing page %d of %d")}});
        app.install();
        alert = qmk::test::RecordingAlert::installPlain();
        EXPECT_TRUE(QmkUtilsMethod::createTmpFolder());
        rawFolder = *QmkUtilsMethod::createAndTmpImgFolderPath();
        auto job = std::make_shared<qmk::JobModel>();
        job->setIsImageProcess(true);  // reviewed pages: no page writer
        cntlr.setTmpCopyJobModel_Scan(job);
        cntlr.initImgInfoArray();
        // Creates the empty strip list, which addPage dereferences and appends to.
        cntlr.preImageModel_List().emplace();
        // Pauses are recorded instead of waited for, which keeps the tests fast and lets them
        // check the requested lengths.
        editor.setSleeper([this](std::chrono::milliseconds d) {
            std::lock_guard lock(sleepMutex);
            sleeps.push_back(d);
        });
    }
    ~EditWorkers() override {
        // The worker must have ended before anything else is torn down. It uses the controller and
        // the page files, and the sleeper writes to `sleeps` and `sleepMutex`, which are declared
        // after the editor and so are destroyed before it.
        editor.joinWorker();
        cntlr.releaseImgInfoArray(false);
        QmkUtilsMethod::removeTmpFolder();
        qmk::test::RecordingAlert::resetAlerts();
    }

    // A raw page file "tmpImg_<n>" with the pattern, listed with its strip item.
    std::shared_ptr<ImageInfoModel> addPage(int w, int h, int bpp) {
        // Taken before the page is added, so the file number equals the index the page is about to
        // get. copyPath and thumb rely on that match.
        const int n = cntlr.countOfImgInfoDict();
        const PageBitmap pixels = bitmap(w, h, bpp);
        const fs::path path = rawFolder / ("tmpImg_" + std::to_string(n));
        // The file holds bare pixel rows with no header, so the size and depth set on the page
        // below are the only description of it. The temporary stream closes at the end of this
        // statement, so the bytes are on file before an edit reads them.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()),
                   static_cast<std::streamsize>(pixels.byteCount()));
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_TmpImagePath(path.string());
        page->setImgInfo_Width(w);
        page->setImgInfo_Height(h);
        page->setImgInfo_bpp(bpp);
        cntlr.addImgInfo(page);
        // One strip item per page keeps this list parallel to the page list, so that thumb(i)
        // belongs to page i.
        cntlr.preImageModel_List()->push_back(std::make_shared<qmk::PanelModel>());
        return page;
    }
    static fs::path copyPath(int n) {
        return fs::path(*QmkUtilsMethod::tmpImageFolderPath()) / "dstImg" / ("dstImg_" + std::to_string(n));
    }
    // The index is not checked: `i` must be below the number of pages added. The image is null
    // until an edit or a revert has set a thumbnail.
    QImage thumb(int i) { return (*cntlr.preImageModel_List())[static_cast<std::size_t>(i)]->dispImage(); }
    // The tests use type 0 for brightness and colour processing, 1 for straightening with a crop,
    // and 2 for rotation.
    std::shared_ptr<EditImageInfoModel> edit(int type) {
        auto e = std::make_shared<EditImageInfoModel>();
        e->setImageProcessType(type);
        return e;
    }
    // Collects the informative text of each alert shown, in order, which the tests compare with
    // message keys. An empty list means the run raised no alert.
    std::vector<std::string> errors() const {
        std::vector<std::string> keys;
        for (const auto& run : alert->runs()) {
            keys.push_back(run.panel.informativeText);
        }
        return keys;
    }

    qmk::test::TestAppBundle app;
    qmk::test::RecordingMainWindow window;
    std::shared_ptr<qmk::test::RecordingAlert> alert;
    // Must stay declared before `editor`, which is constructed from it. Members are destroyed in
    // reverse order, so the editor also goes first.
    qmk::AppMainCntlr cntlr;
    RecordingEditor editor{cntlr};
    fs::path rawFolder;
    std::mutex sleepMutex;
    std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(EditWorkers, ProcessingChangesOnlyPagesOfEightBitsOrMoreAndCountsEveryPage) {
    auto bw = addPage(40, 20, 1);
    auto colour = addPage(90, 70, 24);
    // The reversed selection shows that a copy is named after its page and not after its place in
    // the selection: page 1 still goes to dstImg_1.
    window.pageStripSelection = {1, 0};
    auto e = edit(0);
    e->setSampleType(4);  // gray
    editor.executeAllImageProcess(e);

    // The 1-bit page is passed over without a copy, yet it counts in the progress text and in the
    // strip reloads below.
    EXPECT_FALSE(bw->imgInfo_DstImagePath());
    EXPECT_FALSE(fs::exists(copyPath(0)));
    ASSERT_EQ(colour->imgInfo_DstImagePath(), copyPath(1).string());
    EXPECT_TRUE(colour->isConvertedGray());
    EXPECT_FALSE(colour->isConvertedBW());
    const io::test::TiffFields tiff = io::test::inspectTiff(copyPath(1));
    ASSERT_TRUE(tiff.opened);
    EXPECT_EQ(tiff.width, 90u);
    EXPECT_EQ(tiff.height, 70u);
    EXPECT_EQ(tiff.bitsPerSample, 8);
    EXPECT_EQ(tiff.samplesPerPixel, 1);
    EXPECT_EQ(tiff.compression, 1);  // none
    // The thumbnail fits half the window's minimum size (400 x 300), enlarged.
    EXPECT_EQ(thumb(1).size(), QSize(192, 150));
    EXPECT_TRUE(thumb(0).isNull());

    const auto info = window.stateInfo();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].first, "Editing page 1 of 2");
    EXPECT_EQ(info[1].first, "Editing page 2 of 2");
    EXPECT_EQ(info[1].second, "");
    EXPECT_EQ(window.count("reloadPageStrip"), 2);
    EXPECT_TRUE(errors().empty());
}

TEST_F(EditWorkers, ABlackAndWhitePageIsSkippedByProcessingButRotated) {
    auto page = addPage(50, 30, 24);
    window.pageStripSelection = {0};
    auto e = edit(0);
    e->setSampleType(7);
    editor.executeAllImageProcess(e);
    ASSERT_TRUE(page->isConvertedBW());
    EXPECT_EQ(io::test::inspectTiff(copyPath(0)).bitsPerSample, 1);
    // An unchanged write time after the second edit shows that the copy was not written again,
    // which equal pixels alone would not tell.
    const auto firstWrite = fs::last_write_time(copyPath(0));

    e = edit(0);
    e->setSampleType(3);
    editor.executeAllImageProcess(e);
    EXPECT_TRUE(page->isConvertedBW());
    EXPECT_FALSE(page->isConvertedGray());
    EXPECT_EQ(fs::last_write_time(copyPath(0)), firstWrite);

    e = edit(2);
    e->setRotateValue(90);
    editor.executeAllImageProcess(e);
    const io::test::TiffFields tiff = io::test::inspectTiff(copyPath(0));
    EXPECT_EQ(tiff.width, 30u);
    EXPECT_EQ(tiff.height, 50u);
    // One bit per sample shows that the rotation started from the converted copy; starting from
    // the 24-bit raw page would have lost the conversion.
    EXPECT_EQ(tiff.bitsPerSample, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(EditWorkers, ASecondEditWorksOnTheEditedCopyInPlace) {
    auto page = addPage(64, 24, 8);
    window.pageStripSelection = {0};
    auto e = edit(2);
    e->setRotateValue(90);
    editor.executeAllImageProcess(e);
    ASSERT_EQ(io::test::inspectTiff(copyPath(0)).width, 24u);
    // If this edit began from the raw 64 x 24 page again, the width would stay 24. Getting 64
    // proves that edits build on one another.
    editor.executeAllImageProcess(e);  // from the turned copy: back to 64 x 24
    const io::test::TiffFields tiff = io::test::inspectTiff(copyPath(0));
    EXPECT_EQ(tiff.width, 64u);
    EXPECT_EQ(tiff.height, 24u);
    EXPECT_EQ(page->imgInfo_DstImagePath(), copyPath(0).string());
    EXPECT_FALSE(fs::exists(copyPath(0).string() + "+"));
    // The copy is what the page now reads, at its own pixel size.
    EXPECT_EQ(Edit::imageRepByImageInfoModel(page.get()).width(), 64);
}

TEST_F(EditWorkers, StraighteningCutsTheWidenedCropShiftedInsideThePage) {
    addPage(200, 100, 24);
    window.pageStripSelection = {0};
    auto e = edit(1);
    e->setRatioOfCropInfo({0.9f, 0.25f, 0.05f, 0.5f});
    editor.executeAllImageProcess(e);
    // The run writes the computed trims back into the edit model. Left is 0.9 x 200 = 180; the
    // width of 10 grows to 60 and would end at 240, so the crop moves left to 140. Vertically it
    // starts at 25 and grows from 50 to 60 pixels, which still fits, hence a 60 x 60 result.
    EXPECT_FLOAT_EQ(e->trim_L(), 140);
    EXPECT_FLOAT_EQ(e->trim_R(), 0);
    const io::test::TiffFields tiff = io::test::inspectTiff(copyPath(0));
    EXPECT_EQ(tiff.width, 60u);
    EXPECT_EQ(tiff.height, 60u);
    EXPECT_EQ(tiff.samplesPerPixel, 3);
}

TEST_F(EditWorkers, AFailedWriteRestoresThePreviousCopyAndLeavesTheFlags) {
    auto page = addPage(48, 16, 24);
    window.pageStripSelection = {0};
    auto rotate = edit(2);
    rotate->setRotateValue(270);
    // This first edit has to succeed, so that there is an earlier copy and thumbnail for the
    // failing one to preserve.
    editor.executeAllImageProcess(rotate);
    const auto before = io::test::readBytes(copyPath(0));
    const QImage oldThumb = thumb(0);

    auto bwEdit = edit(0);
    bwEdit->setSampleType(7);
    io::testhooks::injectAtomicWriteFault(io::testhooks::AtomicWriteFault::Rename);
    editor.executeAllImageProcess(bwEdit);
    // Switched off right after the run, so the fault cannot reach writes made later.
    io::testhooks::injectAtomicWriteFault(io::testhooks::AtomicWriteFault::None);

    EXPECT_EQ(errors(), std::vector<std::string>{"Err_FileCreateFailed"});
    EXPECT_EQ(io::test::readBytes(copyPath(0)), before);
    EXPECT_FALSE(fs::exists(copyPath(0).string() + "+"));
    EXPECT_EQ(page->imgInfo_DstImagePath(), copyPath(0).string());
    // The flag has to follow the file: the restored copy is not black and white, and a page
    // flagged so would be skipped by later processing.
    EXPECT_FALSE(page->isConvertedBW());
    EXPECT_EQ(thumb(0).size(), oldThumb.size());
}

// With no earlier copy to return to, the page must end as if never edited: no path, no flag and no
// file left behind.
TEST_F(EditWorkers, AFailedFirstWriteLeavesThePageUnedited) {
    auto first = addPage(20, 20, 8);
    auto second = addPage(20, 20, 8);
    window.pageStripSelection = {0, 1};
    auto e = edit(0);
    e->setSampleType(8);
    io::testhooks::injectAtomicWriteFault(io::testhooks::AtomicWriteFault::Write);
    editor.executeAllImageProcess(e);
    io::testhooks::injectAtomicWriteFault(io::testhooks::AtomicWriteFault::None);
    EXPECT_EQ(errors(), std::vector<std::string>{"Err_FileCreateFailed"});
    EXPECT_FALSE(first->imgInfo_DstImagePath());
    EXPECT_FALSE(first->isConvertedBW());
    EXPECT_FALSE(fs::exists(copyPath(0)));
    // The run stopped at the failure.
    EXPECT_FALSE(second->imgInfo_DstImagePath());
    // No page counted: the progress window shows only the error.
    const std::vector<std::pair<std::string, std::string>> info = {{"", "Err_FileCreateFailed"}};
    EXPECT_EQ(window.stateInfo(), info);
    // The progress window is closed on the error path too, exactly once.
    EXPECT_EQ(window.count("endProcWindow"), 1);
}

TEST_F(EditWorkers, AMissingRawPageStopsWithItsMessage) {
    auto page = addPage(20, 20, 24);
    fs::remove(*page->imgInfo_TmpImagePath());
    window.pageStripSelection = {0};
    editor.executeAllImageProcess(edit(2));
    EXPECT_EQ(errors(), std::vector<std::string>{"Err_UnknownError"});
}

TEST(EditPagesRaw, AShortRawFileIsFilledWithWhite) {
    ztq::test::TempDir dir;
    const fs::path raw = dir.path() / "tmpImg_3";
    // The length is given explicitly because the data starts with a zero byte, which would end it
    // as a C string. The 6 bytes are exactly the first row of a 2 x 3 page at 24 bits; the other
    // 12 of its 18 bytes must come back as 255.
    std::ofstream(raw, std::ios::binary).write("\x00\x01\x02\x03\x04\x05", 6);
    ImageInfoModel page;
    page.setImgInfo_TmpImagePath(raw.string());
    page.setImgInfo_Width(2);
    page.setImgInfo_Height(3);
    page.setImgInfo_bpp(24);
    const PageBitmap read = Edit::imageRepByImageInfoModel(&page);
    ASSERT_EQ(read.byteCount(), 18u);
    const std::vector<uint8_t> expected = {0,   1,   2,   3,   4,   5,   255, 255, 255,
                                           255, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(read.data(), read.data() + 18), expected);

    // Truncates the file to nothing. Having no pixel data at all is an error, unlike a short file,
    // and has its own key, separate from a file that is absent.
    std::ofstream(raw, std::ios::trunc);
    EXPECT_EQ(thrownKey([&] { Edit::imageRepByImageInfoModel(&page); }), "Err_FileDecodeFailed");
    fs::remove(raw);
    EXPECT_EQ(thrownKey([&] { Edit::imageRepByImageInfoModel(&page); }), "Err_UnknownError");
    EXPECT_EQ(thrownKey([&] { Edit::imageRepByImageInfoModel(nullptr); }), "Err_UnknownError");
}

TEST_F(EditWorkers, RevertDeletesTheCopiesAndRebuildsThumbnailsFromTheRawPages) {
    auto kept = addPage(300, 100, 24);
    auto gone = addPage(100, 50, 1);
    auto bilevel = addPage(1000, 500, 1);
    window.pageStripSelection = {0, 1, 2};
    auto e = edit(2);
    e->setRotateValue(90);
    editor.executeAllImageProcess(e);
    // Rotation sets no conversion flag, so one is set by hand to make its clearing visible after
    // the revert.
    gone->setIsConvertedBW(true);
    ASSERT_TRUE(fs::exists(copyPath(0)));
    ASSERT_TRUE(fs::exists(copyPath(1)));
    const QImage goneThumb = thumb(1);
    // Without its raw file this page's thumbnail cannot be rebuilt. The revert must still drop the
    // copy and the flags, keep the old thumbnail and go on to the next page.
    fs::remove(*gone->imgInfo_TmpImagePath());

    editor.revertOriginImages();
    for (const auto& page : {kept, gone}) {
        EXPECT_FALSE(page->imgInfo_DstImagePath());
        EXPECT_FALSE(page->isConvertedGray());
        EXPECT_FALSE(page->isConvertedBW());
    }
    EXPECT_FALSE(fs::exists(copyPath(0)));
    EXPECT_FALSE(fs::exists(copyPath(1)));
    // Fitted into the thumbnail box (200 x 150), never enlarged.
    EXPECT_EQ(thumb(0).size(), QSize(200, 66));
    EXPECT_EQ(thumb(0).format(), QImage::Format_RGB888);
    EXPECT_EQ(thumb(1), goneThumb);
    // 1-bit pages fit the preview area (800 x 600) and stay 1-bit.
    EXPECT_EQ(thumb(2).size(), QSize(800, 400));
    EXPECT_EQ(thumb(2).format(), QImage::Format_Mono);
    EXPECT_FALSE(bilevel->imgInfo_DstImagePath());
    // Three progress entries come from the rotation and three from the revert, so index 5 is the
    // revert's last page.
    ASSERT_EQ(window.stateInfo().size(), 6u);
    EXPECT_EQ(window.stateInfo()[5].first, "Editing page 3 of 3");
}

TEST_F(EditWorkers, AWorkerOnAnEmptySelectionOpensAndClosesTheProgressWindow) {
    // The edit model and preview panel are set only so that the checks at the end can see the
    // worker release them. The display index 2 must come back in the createPreviewImage call.
    cntlr.setEditImageInfoModel(edit(0));
    cntlr.setPreImagePanelModel(std::make_shared<qmk::PanelModel>());
    cntlr.setPreDisplayIndex(2);
    window.pageStripSelection = {};
    editor.revertOrigin(nullptr);
    // Waits for the window to close before joining, since window calls are made on the main
    // thread, which is the one running this test.
    EXPECT_TRUE(ztq::test::spinUntil([&] { return window.count("endProcWindow") == 1; }));
    editor.joinWorker();

    std::vector<std::string> calls;
    for (const std::string& call : window.calls()) {
        // Keeps only the calls whose relative order matters here; other recorded calls may come
        // between them. A find result of 0 from `rfind` with position 0 is a prefix test.
        if (call.find("ProcWindow") != std::string::npos || call.rfind("createPreviewImage", 0) == 0 ||
            call.rfind("setScaleValue", 0) == 0) {
            calls.push_back(call);
        }
    }
    const std::vector<std::string> expected = {"setProcWindowControlEnabled 6002 NO", "startProcWindow",
                                               "setScaleValue 1", "createPreviewImage 2 YES",
                                               "endProcWindow"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(window.stateInfoOnMainThread());
    ASSERT_EQ(window.stateInfo().size(), 1u);
    EXPECT_EQ(window.stateInfo()[0].first, "Editing page 0 of 0");
    EXPECT_EQ(sleeps,
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
    // One entry holding a null pointer: the editor was restarted once, with the sender given to
    // revertOrigin.
    EXPECT_EQ(editor.restarts, std::vector<QObject*>{nullptr});
    EXPECT_FALSE(cntlr.editImageInfoModel());
    EXPECT_FALSE(cntlr.preImagePanelModel());
}

TEST_F(EditWorkers, TheApplyWorkerRunsOnItsOwnThreadHandingTheWindowToTheMainThread) {
    auto page = addPage(30, 10, 24);
    window.pageStripSelection = {0};
    auto e = edit(2);
    e->setRotateValue(90);
    editor.startApplyWorker(e);
    // A second run would turn the copy again and bring its width back to 30. The final width of 10
    // and the single window opening show that this call did nothing.
    editor.startApplyWorker(e);  // one at a time: ignored
    EXPECT_TRUE(ztq::test::spinUntil([&] { return !editor.isWorkerRunning(); }));
    editor.joinWorker();
    EXPECT_EQ(window.count("startProcWindow"), 1);
    EXPECT_EQ(window.count("endProcWindow"), 1);
    EXPECT_TRUE(window.stateInfoOnMainThread());
    EXPECT_EQ(page->imgInfo_DstImagePath(), copyPath(0).string());
    EXPECT_EQ(io::test::inspectTiff(copyPath(0)).width, 10u);
}

}  // namespace
