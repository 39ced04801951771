// The scanning screen's page strip and preview picture on the real window: pictures built
// from raw page files and edited copies made here, the page counter and controls, the
// output pager, pages arriving from a collector thread, and the scan start and end.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "ImageIBView.h"
#include "RecordingOutput.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuFlatWindow.h"
#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using ztq::SizeU;
using ztq::ViewFrames;
using ztq::plist::Dictionary;

class MainPreviewTest : public ::testing::Test {
protected:
    // The UI is made current before awakeFromNib(), and the page list is set up last, ready for
    // the pages the tests add.
    void SetUp() override {
        app.setStrings(Dictionary{{"ScanState_Scning", "Scanning %d"}, {"OutputType_ToFile", "To a file"}});
        app.install();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        cntlr.initImgInfoArray();
    }
    // Releases the UI while the controller it was built on still exists.
    void TearDown() override { ui.reset(); }

    PreviewBaseView& view() { return *ui->outlets().Scan_PreviewBaseView; }
    ImageIBView& strip() { return *ui->outlets().Scan_PreImage_IBView; }
    // Goes through the Qt property, so labels and buttons can be read alike without knowing the
    // class behind a tag.
    QString text(int tag) { return ui->scanScreenControl(tag)->property("text").toString(); }
    bool enabled(int tag) { return ui->scanScreenControl(tag)->property("enabled").toBool(); }

    // A raw page file of `w` x `h` at `bpp`, every byte `fill`.
    std::string raw(const std::string& name, int w, int h, int bpp, uint8_t fill = 0x80) {
        // One-bit rows are padded to whole bytes: 201 pixels take (201 + 7) / 8 = 26 bytes.
        // Otherwise a row is the width times the bytes per pixel, so 3000 pixels at 24 bits take
        // 9000.
        const std::size_t row = bpp == 1 ? (std::size_t(w) + 7) / 8 : std::size_t(w) * std::size_t(bpp / 8);
        const std::string bytes(row * std::size_t(h), char(fill));
        const std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A raw file has no header, so width, height and depth are known only from this record and
    // have to match the file. Without a path the record stands for a page that has no file.
    std::shared_ptr<ImageInfoModel> pageRecord(std::optional<std::string> path, int w, int h, int bpp) {
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_TmpImagePath(std::move(path));
        page->setImgInfo_Width(w);
        page->setImgInfo_Height(h);
        page->setImgInfo_bpp(bpp);
        return page;
    }
    // Lists a page without a thumbnail: only the page list changes.
    void list(std::shared_ptr<ImageInfoModel> page) { cntlr.addImgInfo(std::move(page)); }
    void holdJob(int outputs, int outputIndex, bool review = true) {
        auto job = std::make_shared<JobModel>();
        job->setJobInputModel_List({std::make_shared<InputModel>()});
        OutputModelList outs;
        for (int i = 0; i < outputs; ++i) {
            outs.push_back(std::make_shared<OutputModel>());
        }
        job->setJobOutputModel_List(outs);
        // The index of the output the pager starts from; the ones before it count as finished.
        job->setOutputIndex(outputIndex);
        job->setIsImageProcess(review);
        cntlr.setTmpCopyJobModel_Scan(job);
    }

    ztq::test::TempDir dir;
    test::TestAppBundle app;
    test::RecordingOutput output;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrUI> ui;
};

TEST_F(MainPreviewTest, PicturesFromRawFilesFitTheScreenAndZoomOnce) {
    holdJob(1, 0);
    list(pageRecord(raw("gray", 300, 400, 8), 300, 400, 8));
    list(pageRecord(raw("bw", 201, 100, 1, 0xFF), 201, 100, 1));
    list(pageRecord(raw("wide", 3000, 600, 24), 3000, 600, 24));

    // The offscreen screen is 1920 x 1080: the area is 1777 x 924 (header 50, bar 60).
    struct Case {
        int index;
        bool fit;
        QSize size;
        QImage::Format format;
        bool expanded;
    };
    // Sizes by hand: the one-bit page grows to 201 x 4 = 804 by 400. The wide page is limited by
    // the area's width, and 1777 x 600 / 3000 = 355.4 becomes 356. The unfitted picture of page 0
    // is four times its fitted one, 1200 x 1600. That case comes last because it leaves the view
    // expanded.
    for (const Case& c : {Case{0, true, {300, 400}, QImage::Format_Grayscale8, false},
                          Case{1, true, {804, 400}, QImage::Format_Grayscale8, false},  // 1 bit: 4x
                          Case{2, true, {1777, 356}, QImage::Format_RGB32, false},      // fitted
                          Case{0, false, {1200, 1600}, QImage::Format_Grayscale8, true}}) {
        SCOPED_TRACE(c.index);
        ui->createPreviewImage(c.index, c.fit);
        EXPECT_EQ(view().previewImage().size(), c.size);
        EXPECT_EQ(view().previewImage().format(), c.format) << "display-ready";
        EXPECT_EQ(view().isExpanded(), c.expanded);
        const SizeU page{double(cntlr.imgInfoAtIndex(c.index)->imgInfo_Width()),
                         double(cntlr.imgInfoAtIndex(c.index)->imgInfo_Height())};
        // Both sizes stay those of the page, however much the picture was enlarged or reduced.
        EXPECT_EQ(view().srcFitImageSize(), page);
        EXPECT_EQ(view().realImageSize(), page);
    }
    EXPECT_EQ(view().previewImage().pixel(7, 7), qRgb(0x80, 0x80, 0x80));

    // Expanded: a further zoom picture is not built, of any page, until a fitted one.
    const qint64 expanded = view().previewImage().cacheKey();
    ui->createPreviewImage(2, false);
    EXPECT_EQ(view().previewImage().cacheKey(), expanded);
    // A fitted picture of any page ends the expanded state, so the next zoom picture is built
    // again.
    ui->createPreviewImage(1, true);
    EXPECT_FALSE(view().isExpanded());
    ui->createPreviewImage(2, false);
    // Four times the fitted width is 4 x 1777 = 7108, and 7108 x 600 / 3000 = 1421.6 becomes 1422.
    EXPECT_EQ(view().previewImage().size(), QSize(7108, 1422));
    EXPECT_TRUE(view().isExpanded());
}

TEST_F(MainPreviewTest, EditedCopyWinsAndUnusableFilesLeaveThePreview) {
    holdJob(1, 0);
    auto edited = pageRecord(raw("page", 300, 400, 8), 300, 400, 8);
    // The edited copy differs from the raw page in both size and grey value, so the checks below
    // can tell which file was used.
    auto bitmap = ztq::imageio::PageBitmap::create(120, 90, 8, 3);
    ASSERT_TRUE(bitmap);
    std::fill(bitmap->data(), bitmap->data() + bitmap->byteCount(), uint8_t(200));
    auto png = ztq::imageio::pngRepresentation(bitmap.value());
    ASSERT_TRUE(png);
    const std::string pngPath = (dir / "dstImg_0").string();
    ASSERT_TRUE(ztq::imageio::writeAtomically(png.value(), pngPath));
    edited->setImgInfo_DstImagePath(pngPath);
    list(edited);
    ui->createPreviewImage(0, true);
    EXPECT_EQ(view().previewImage().size(), QSize(120, 90));
    // The source size follows the edited copy, not the 300 x 400 in the page record.
    EXPECT_EQ(view().srcFitImageSize(), (SizeU{120, 90}));
    EXPECT_EQ(view().previewImage().pixel(60, 45), qRgb(200, 200, 200));

    // An edited copy that does not decode: the raw file is the source.
    ztq::test::writeFile(dir / "dstImg_0", "not an image");
    // The record still names the edited copy; only the content of that file has changed.
    ui->createPreviewImage(0, true);
    EXPECT_EQ(view().previewImage().size(), QSize(300, 400));

    // No raw file, no path, no page: the picture stays.
    const qint64 shown = view().previewImage().cacheKey();
    list(pageRecord((dir / "gone").string(), 300, 400, 8));
    list(pageRecord(std::nullopt, 300, 400, 8));
    // Page 1 has a path without a file, page 2 has no path, 3 is one past the end of the list and
    // -1 lies before it.
    for (int index : {1, 2, 3, -1}) {
        ui->createPreviewImage(index, true);
        EXPECT_EQ(view().previewImage().cacheKey(), shown) << index;
    }
}

TEST_F(MainPreviewTest, PageCounterMarksAndControls) {
    const int controls[] = {4100, 4200, 4300, 4042, 4020};
    // An index of -1 means that no page is shown: the counter is empty and the controls are off.
    cntlr.setPreDisplayIndex(-1);
    ui->updatePageDisplay();
    ui->updateControls();
    EXPECT_EQ(text(4004), QString());
    EXPECT_EQ(text(4005), QString());
    for (int tag : controls) {
        EXPECT_FALSE(enabled(tag)) << tag;
    }
    // One request to cancel editing comes from the two calls made without a page. The count is
    // still 1 further down, so showing a page doesn't send another.
    EXPECT_EQ(output.count("cancelEditingImage"), 1);

    cntlr.preImageModel_List() = std::vector<std::shared_ptr<PanelModel>>{
        std::make_shared<PanelModel>(), std::make_shared<PanelModel>(), std::make_shared<PanelModel>()};
    (*cntlr.preImageModel_List())[0]->setIsSelected(true);
    // Item 0 was marked beforehand, so the check below also proves that the old mark is removed.
    // The index starts at 0 and the counter at 1, so index 1 reads "2" of "/3".
    cntlr.setPreDisplayIndex(1);
    ui->updatePageDisplay();
    ui->updateControls();
    EXPECT_EQ(text(4004), QStringLiteral("2"));
    EXPECT_EQ(text(4005), QStringLiteral("/3"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*cntlr.preImageModel_List())[std::size_t(i)]->isSelected(), i == 1) << i;
    }
    for (int tag : controls) {
        EXPECT_TRUE(enabled(tag)) << tag;
    }
    EXPECT_EQ(output.count("cancelEditingImage"), 1);

    // Strip items beyond the page list go.
    list(pageRecord(std::nullopt, 1, 1, 8));
    // One page is listed against three strip items, so two items are dropped.
    ui->renewTempArrayOfPre();
    EXPECT_EQ(cntlr.preImageModel_List()->size(), 1u);
}

TEST_F(MainPreviewTest, OutputPagerWrapsWithinTheUnfinishedOutputs) {
    // The buttons are handed to setCurrentOutput() as the pressed control and not clicked; real
    // clicks are tested separately below.
    auto* next = qobject_cast<QAbstractButton*>(ui->scanScreenControl(4038));
    auto* previous = qobject_cast<QAbstractButton*>(ui->scanScreenControl(4036));
    QWidget* pager = ui->outlets().Scan_OutputSetting_Pagenation;
    QWidget* title = qobject_cast<QWidget*>(ui->scanScreenControl(4033));
    ASSERT_TRUE(next && previous && pager && title);
    struct Case {
        int outputs, index;
        QAbstractButton* press;
        const char* shown;
    };
    // Three outputs at 0: 1 -> 2 -> 3 -> 1, and back from 1 to 3. Two at 1: only 2.
    for (const Case& c : {Case{3, 0, nullptr, "1"}, Case{3, 0, next, "2"}, Case{3, 0, next, "3"},
                          Case{3, 0, next, "1"}, Case{3, 0, previous, "3"}, Case{3, 0, nullptr, "1"},
                          Case{2, 1, nullptr, "2"}, Case{2, 1, next, "2"}, Case{2, 1, previous, "2"}}) {
        // The job is rebuilt only when the number of outputs changes, so each row continues from
        // the one before. A null press returns to the job's own index, which is why the row after
        // "3" shows "1" again.
        if (!cntlr.tmpCopyJobModel_Scan() ||
            int(cntlr.tmpCopyJobModel_Scan()->jobOutputModel_List().size()) != c.outputs) {
            cntlr.setTmpCopyJobModel_Scan(nullptr);
            holdJob(c.outputs, c.index);
        }
        ui->setCurrentOutput(c.press);
        EXPECT_EQ(text(4037), QString::fromLatin1(c.shown)) << c.outputs << " outputs";
        EXPECT_FALSE(pager->isHidden());
        // The title ends 7 points before the pager. When the pager is hidden, it runs on to the
        // pager's right edge instead.
        EXPECT_EQ(ViewFrames::frame(title).maxX(), ViewFrames::frame(pager).minX() - 7);
    }
    EXPECT_EQ(text(4034), QStringLiteral("To a file"));

    // One output: no pager, the title reaches over its place; a plug-in output is named
    // by its plug-in.
    cntlr.setTmpCopyJobModel_Scan(nullptr);
    holdJob(1, 0);
    // The ID is set on the output in the controller's held job, the one the display reads.
    cntlr.tmpCopyJobModel_Scan()->jobOutputModel_List()[0]->setPluginID("Mail.plugin");
    output.loadedPlugins = {"Mail.plugin"};
    output.values[{"Mail.plugin", OutputServices::kTitle}] = std::string("Sendrift Mail");
    ui->setCurrentOutput(nullptr);
    EXPECT_TRUE(pager->isHidden());
    EXPECT_EQ(ViewFrames::frame(title).maxX(), ViewFrames::frame(pager).maxX());
    EXPECT_EQ(text(4034), QStringLiteral("Sendrift Mail"));
}

TEST_F(MainPreviewTest, HeaderAndPagerControlsActWhenClicked) {
    holdJob(3, 0);
    ui->setCurrentOutput(nullptr);
    auto* slider = qobject_cast<QAbstractSlider*>(ui->scanScreenControl(4009));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(ui->isPreviewPaneShown());
    // Set by the program, the slider only shows the value.
    slider->setProperty("value", 2.0);
    // The handle was moved to 2 by code, and the preview keeps its scale of 1.
    EXPECT_EQ(ui->preview().scaleValue(), 1.0f);

    // Kept as found, so the edit area case only has to check that the click switched it.
    const bool editShown = ui->isEditImageDisplayShown();
    const auto click = [this](int tag) {
        QTest::mouseClick(qobject_cast<QWidget*>(ui->scanScreenControl(tag)), Qt::LeftButton);
    };
    struct Case {
        const char* control;
        std::function<void()> act;
        std::function<bool()> ran;
    };
    // The order matters, because each case starts from what the last one left: output 1 to 2 and
    // back to 1, then zoom to 4 and fit back to 1. Without the zoom before it, the fit case would
    // pass even if the button did nothing.
    const Case cases[] = {
        {"4038 next output", [&] { click(4038); }, [&] { return text(4037) == "2"; }},
        {"4036 previous output", [&] { click(4036); }, [&] { return text(4037) == "1"; }},
        {"4009 zoom", [&] { slider->triggerAction(QAbstractSlider::SliderToMaximum); },
         [&] { return ui->preview().scaleValue() == 4.0f; }},
        {"4007 fit", [&] { click(4007); },
         [&] { return ui->preview().scaleValue() == 1.0f && slider->property("value").toDouble() == 1.0; }},
        {"4012 edit area", [&] { click(4012); }, [&] { return ui->isEditImageDisplayShown() != editShown; }},
    };
    // With animations at zero length, the result of a click can be checked straight after it.
    ztq::ViewAnimation::setDurationScale(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        c.act();
        EXPECT_TRUE(c.ran());
    }
    // The scale is a global setting, so it is put back for the tests that follow.
    ztq::ViewAnimation::setDurationScale(1);
}

TEST_F(MainPreviewTest, ArrivingPageGoesToTheStripAsACopyAndShows) {
    holdJob(1, 0);
    auto page = pageRecord(raw("tmpImg_0", 100, 140, 1), 100, 140, 1);
    // The thumbnail is half the page's size, so the checks can tell the two sizes apart.
    QImage thumb(50, 70, QImage::Format_Mono);
    thumb.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    thumb.fill(1);
    page->setImgInfo_PreThumbImage(thumb);
    // The scan state is set before the page is added, so that its arrival updates the progress
    // text.
    cntlr.setAppState(kAppStateScanReady);
    list(page);
    EXPECT_EQ(ztq::viewWithTag<QLabel>(ui->outlets().ProcessWindow, 6000)->text(),
              QStringLiteral("Scanning 1"));

    ASSERT_EQ(cntlr.preImageModel_List()->size(), 1u);
    const QImage& item = (*cntlr.preImageModel_List())[0]->dispImage();
    EXPECT_EQ(item, thumb);
    // QImage copies normally share their pixels, so equal content isn't enough. constBits() is
    // used because bits() would itself make a separate copy and hide the sharing.
    EXPECT_NE(item.constBits(), thumb.constBits()) << "an independent copy";
    EXPECT_TRUE(page->imgInfo_PreThumbImage().isNull()) << "the page drops its own";
    EXPECT_EQ(strip().numberOfItems(), 1u);
    EXPECT_EQ(strip().selectionIndexes(), (ztq::IndexSet{0}));
    EXPECT_EQ(cntlr.preDisplayIndex(), 0);
    EXPECT_TRUE((*cntlr.preImageModel_List())[0]->isSelected());
    EXPECT_EQ(text(4004), QStringLiteral("1"));
    EXPECT_EQ(text(4005), QStringLiteral("/1"));
    EXPECT_EQ(view().previewImage().size(), QSize(50, 70));
    // The picture and its source size come from the thumbnail, the real size from the page record.
    EXPECT_EQ(view().srcFitImageSize(), (SizeU{50, 70}));
    EXPECT_EQ(view().realImageSize(), (SizeU{100, 140}));

    // Without a thumbnail nothing changes.
    ui->displayOfPreview(1, pageRecord(std::nullopt, 1, 1, 8));
    ui->displayOfPreview(1, nullptr);
    EXPECT_EQ(cntlr.preImageModel_List()->size(), 1u);
}

TEST_F(MainPreviewTest, CollectorThreadWaitsForEachPageWhileTheMainThreadReadsTheList) {
    holdJob(1, 0);
    constexpr int kPages = 6;
    std::atomic<bool> done{false};
    // addImgInfo() is called off the main thread here and waits until the main thread has shown
    // the page. By then the thumbnail has been taken over, so the page's own is already null.
    std::thread collector([&] {
        for (int i = 0; i < kPages; ++i) {
            auto page = pageRecord(std::nullopt, 10, 10, 8);
            page->setImgInfo_PreThumbImage(QImage(10, 10, QImage::Format_Grayscale8));
            cntlr.addImgInfo(page);  // returns once the main thread showed it
            EXPECT_EQ(page->imgInfo_PreThumbImage().isNull(), true);
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // The main loop has to keep running, or the collector would wait for its first page for
        // good. The short slices leave room to read the list between arrivals.
        ztq::mainRunLoop().runFor(2ms);
        // The count is read again on each pass, since pages may be added during the loop. An index
        // below it must already give a page.
        for (int i = 0; i < cntlr.countOfImgInfoDict(); ++i) {
            EXPECT_TRUE(cntlr.imgInfoAtIndex(i));
        }
    }
    collector.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(strip().numberOfItems(), std::size_t(kPages));
    EXPECT_EQ(cntlr.preDisplayIndex(), kPages - 1);
    EXPECT_EQ(text(4005), QStringLiteral("/6"));
}

TEST_F(MainPreviewTest, ScanStartAndEndPrepareAndRestoreThePreview) {
    holdJob(2, 0);
    list(pageRecord(raw("gray", 30, 40, 8), 30, 40, 8));
    cntlr.setPreDisplayIndex(0);
    // A scale other than 1, so that the reset at the start of the scan can be seen.
    view().setScaleValue(2.0f);
    cntlr.setAppState(kAppStateScanReady);
    // Smooth drawing is off while pages arrive and comes back when the scan finishes.
    EXPECT_FALSE(view().isUseHighQualityInDraw());
    EXPECT_EQ(view().scaleValue(), 1.0f);
    EXPECT_EQ(text(4037), QStringLiteral("1"));
    EXPECT_FALSE(ui->outlets().Scan_OutputSetting_Pagenation->isHidden());

    cntlr.setAppState(kAppStateScanFinished);
    // Dropped so that no delayed state change can run before the checks.
    ztq::MainThread::cancelPreviousPerformRequests(&cntlr);  // the end-of-scan step
    EXPECT_TRUE(view().isUseHighQualityInDraw());
    // The page was listed without a thumbnail, so this picture must have been built from the raw
    // file when the scan finished. At 8 bits it keeps its own size.
    EXPECT_EQ(view().previewImage().size(), QSize(30, 40));
    EXPECT_EQ(text(4004), QStringLiteral("1"));
}

}  // namespace
}  // namespace qmk
