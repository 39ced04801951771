// The page editor on the real window and output side: the edit panels' controls, the
// preview and the page strip, with the real image operations and a virtual clock for the
// animation throttle and the fields' delayed actions.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "AppMainCntlrUI.h"
#include "EditImageValueRules.h"
#include "ImageIBView.h"
#include "JobModel.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "VuFlatWindow.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using ztq::RectU;
using ztq::plist::Dictionary;

// The colour of the raw colour pages, and its gray level.
constexpr uint8_t kRed = 200, kGreen = 60, kBlue = 40;

// Joins the real window to the real output side through one controller. Pages are made as raw
// files and go to the strip, and the tests then work the controls by tag and look at the edit
// state, the preview and the thumbnail together. Time moves only on the virtual clock, so the
// throttle and delayed actions give the same result on every run.
class PageEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, because a new fixture object is made for each test while the throttle's time
        // lives on. Run 1 starts an hour ahead of the real clock, run 2 two hours, so a new test
        // never falls within the throttle of the one before.
        static int runs = 0;
        clock = std::make_shared<ztq::VirtualClock>();
        // Past any throttle time an earlier test took.
        clock->advance(std::chrono::steady_clock::now().time_since_epoch() + 1h * ++runs);
        ztq::MainThread::setClock(clock);
        app.setInfoValue("VUDeviceName", ztq::plist::Value("PageEditorTest"));
        app.setStrings(Dictionary{{"EditingState_Editing", "Editing %d of %d"}});
        app.install();
        // The output side exists before the window is prepared, so the window's actions find their
        // receiver from the start.
        output = std::make_unique<AppMainCntlrOutput>(cntlr, dir / "PlugIns");
        output->editImage().setSleeper({});
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        // As the launch does: the window's minimum size, the edit panels collapsed.
        ui->placeMainWindow(std::nullopt);
        ui->initEditImageView();
        // Where the edited copies go; the window's preparation removed an earlier one.
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder());
        cntlr.initImgInfoArray();
        // A job that reviews its pages: they go to the strip, not to a writer.
        auto job = std::make_shared<JobModel>();
        job->setIsImageProcess(true);
        cntlr.setTmpCopyJobModel_Scan(job);
    }
    // The worker is joined first, since it may still use the window, the controller and the
    // temporary files. Only then do the window and the output side go, in reverse order of
    // creation, and the folder after them.
    void TearDown() override {
        output->editImage().joinWorker();
        ui.reset();
        output.reset();
        QmkUtilsMethod::removeTmpFolder();
        test::RecordingAlert::resetAlerts();
        ztq::MainThread::setClock(nullptr);
    }

    // A page of `w` x `h` at `bpp` (colour pages in kRed, kGreen, kBlue; others mid-gray)
    // arriving with a thumbnail a quarter of its size.
    int addPage(int w, int h, int bpp) {
        const int n = cntlr.countOfImgInfoDict();
        // Rows are packed without padding, except that a 1-bit row is filled up to a whole byte:
        // 120 pixels take (120 + 7) / 8 = 15 bytes, and 360 bytes in 24-bit colour.
        const std::size_t row = bpp == 1 ? (std::size_t(w) + 7) / 8 : std::size_t(w) * std::size_t(bpp / 8);
        // In a 1-bit page the same byte sets one pixel in eight.
        std::string bytes(row * std::size_t(h), char(0x80));
        if (bpp == 24) {
            for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
                bytes[i] = char(kRed);
                bytes[i + 1] = char(kGreen);
                bytes[i + 2] = char(kBlue);
            }
        }
        const std::string path = (dir / ("tmpImg_" + std::to_string(n))).string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the page that names it is added.
        std::ofstream(path, std::ios::binary) << bytes;
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_TmpImagePath(path);
        page->setImgInfo_Width(w);
        page->setImgInfo_Height(h);
        page->setImgInfo_bpp(bpp);
        QImage thumb(w / 4, h / 4, bpp == 1 ? QImage::Format_Mono : QImage::Format_RGB888);
        if (bpp == 1) {
            // A mono image holds indexes, not colours. Index 1 is made white here, and the fill
            // below gives a white thumbnail.
            thumb.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            thumb.fill(1);
        } else {
            thumb.fill(bpp == 24 ? QColor(kRed, kGreen, kBlue) : QColor(0x80, 0x80, 0x80));
        }
        page->setImgInfo_PreThumbImage(thumb);
        cntlr.addImgInfo(page);  // the strip takes a copy of the thumbnail
        ui->reloadPageStrip();
        ui->updateControls();
        // The number of pages before this one was added is also its index, which is what show()
        // and thumbnail() expect.
        return n;
    }
    // Sets the index, the selection and the preview directly. changePage() goes through the strip
    // instead, so that the handling of a page change runs with it.
    void show(int index) {
        cntlr.setPreDisplayIndex(index);
        ui->setPageStripSelectionIndexes({index});
        ui->createPreviewImage(index, true);
    }
    // Another page chosen in the strip, as a click does.
    void changePage(int index) {
        ui->outlets().Scan_PreImage_IBView->setSelectionIndexes({std::size_t(index)}, true);
    }
    void click(int tag) {
        // Moves past the throttle first: a click after 700 ms counts, while one after 300 ms is
        // taken back. Tests that want a click at a chosen moment call the button itself.
        clock->advance(700ms);
        button(tag)->click();
    }
    QObject* control(int tag) { return ui->scanScreenControl(tag); }
    QAbstractButton* button(int tag) { return qobject_cast<QAbstractButton*>(control(tag)); }
    QAbstractSlider* slider(int tag) { return qobject_cast<QAbstractSlider*>(control(tag)); }
    QString text(int tag) { return control(tag)->property("text").toString(); }
    // Typing into a field and leaving it.
    void type(int tag, const QString& value) {
        auto* field = qobject_cast<QLineEdit*>(control(tag));
        field->setText(value);
        ui->controlTextDidEndEditing(field);
    }
    PreviewBaseView& view() { return *ui->outlets().Scan_PreviewBaseView; }
    QRgb previewPixel() { return view().previewImage().pixel(5, 5); }
    QImage thumbnail(int index) { return (*cntlr.preImageModel_List())[std::size_t(index)]->dispImage(); }
    const std::shared_ptr<EditImageInfoModel>& edit() { return cntlr.editImageInfoModel(); }
    // The sample buttons have consecutive tags, so sample 0 is 4110 and sample 8 is 4118.
    std::vector<int> shownSamples() {
        std::vector<int> shown;
        for (int s = 0; s < 9; ++s) {
            if (!qobject_cast<QWidget*>(control(4110 + s))->isHidden()) {
                shown.push_back(s);
            }
        }
        return shown;
    }
    QImage sampleImage(int sample) {
        auto* b = dynamic_cast<ztq::VuButton*>(control(4110 + sample));
        return b->cellAs<ztq::VuPreviewButtonCell>()->image();
    }

    // Declared first and so destroyed last: the page files and plug-in folder outlive everything
    // that uses them.
    ztq::test::TempDir dir;
    std::shared_ptr<ztq::VirtualClock> clock;
    test::TestAppBundle app;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrOutput> output;
    std::unique_ptr<AppMainCntlrUI> ui;
    // Installed while the fixture is constructed, before SetUp, so an alert raised during the
    // preparation is recorded too.
    std::shared_ptr<test::RecordingAlert> alert = test::RecordingAlert::installPlain();
};

TEST_F(PageEditorTest, ASecondClickWithinTheThrottleIsUndone) {
    show(addPage(120, 160, 24));
    click(4100);
    EXPECT_TRUE(ui->isEditPanelShown(0));
    EXPECT_TRUE(button(4100)->isChecked());
    ASSERT_TRUE(edit());
    EXPECT_EQ(cntlr.preImagePanelModel(), (*cntlr.preImageModel_List())[0]);
    EXPECT_FALSE(cntlr.revertPreviewImage().isNull());
    EXPECT_TRUE(view().isProcessingMode());

    // 0.3 s later, on its own button and on another: both clicks are taken back.
    clock->advance(300ms);
    // A checkable button has already switched itself when its handler runs, so a refused click
    // must also put the check mark back: on again for the open panel's button, off again for the
    // other one.
    button(4100)->click();
    EXPECT_TRUE(button(4100)->isChecked());
    EXPECT_TRUE(ui->isEditPanelShown(0));
    button(4200)->click();
    EXPECT_FALSE(button(4200)->isChecked());
    EXPECT_FALSE(ui->isEditPanelShown(1));
    EXPECT_TRUE(output->isEditingImage());

    // Transform replaces processing in one pass.
    click(4200);
    EXPECT_TRUE(ui->isEditPanelShown(1));
    EXPECT_FALSE(ui->isEditPanelShown(0));
    EXPECT_FALSE(button(4100)->isChecked());
    EXPECT_TRUE(view().isTransformMode());
    EXPECT_FALSE(view().isProcessingMode());

    // A click on the open mode's own button closes it and drops the edit state and the image kept
    // for reverting.
    click(4200);
    EXPECT_FALSE(output->isEditingImage());
    EXPECT_FALSE(edit());
    EXPECT_TRUE(cntlr.revertPreviewImage().isNull());
    EXPECT_FALSE(view().isTransformMode());
}

TEST_F(PageEditorTest, ProcessingPanelOffersTheSamplesOfThePageDepth) {
    struct Case {
        int bpp;
        std::vector<int> shown;
        int sample;
        bool manual, gray;
    };
    // Fewer colours leave fewer choices. A colour page offers all nine samples and starts at 1; a
    // gray page starts at 4, without the first three and without the gray switch, as it is gray
    // already; a 1-bit page offers none and stands at 7.
    for (const Case& c : {Case{24, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1, true, true},
                          Case{8, {3, 4, 5, 6, 7, 8}, 4, true, false}, Case{1, {}, 7, false, false}}) {
        SCOPED_TRACE(c.bpp);
        // Each case adds a page and leaves the earlier ones, so the 1-bit page ends up at index 2,
        // where the checks after the loop look for it.
        show(addPage(120, 160, c.bpp));
        click(4100);
        ASSERT_TRUE(edit());
        EXPECT_EQ(shownSamples(), c.shown);
        EXPECT_EQ(edit()->sampleType(), c.sample);
        for (int s = 0; s < 9; ++s) {
            EXPECT_EQ(button(4110 + s)->isChecked(), s == c.sample) << s;
            // Samples get their picture even when the page's depth hides them; only the 1-bit page
            // is left out.
            if (c.bpp > 1) {
                EXPECT_FALSE(sampleImage(s).isNull()) << s;
            }
        }
        for (int tag : {4122, 4123, 4132, 4133, 4141, 4102, 4103}) {
            EXPECT_EQ(qobject_cast<QWidget*>(control(tag))->isEnabled(), c.manual) << tag;
        }
        EXPECT_EQ(button(4140)->isEnabled(), c.gray);
        click(4100);
    }

    // On the 1-bit page every processing action does nothing.
    click(4100);
    // The key changes whenever the image is replaced or written to, so an equal key proves that
    // the preview was not even redrawn with the same result.
    const qint64 picture = view().previewImage().cacheKey();
    const QImage thumb = thumbnail(2);
    for (int tag : {4112, 4140, 4141, 4103, 4102}) {
        // The actions are called directly because click() does nothing on a disabled button. This
        // checks that the handlers refuse the page themselves and do not rely on the controls
        // being off.
        output->editImageAction(control(tag));
    }
    type(4122, QStringLiteral("50"));
    slider(4133)->setValue(40);
    EXPECT_EQ(edit()->sampleType(), 7);
    EXPECT_EQ(edit()->brightnessValue(), 0);
    EXPECT_EQ(edit()->contrastValue(), 0);
    EXPECT_FALSE(edit()->isGray() || edit()->isBW());
    EXPECT_EQ(view().previewImage().cacheKey(), picture);
    EXPECT_EQ(thumbnail(2), thumb);
    EXPECT_FALSE(output->editImage().isWorkerRunning());
}

TEST_F(PageEditorTest, LiveRenderingStartsFromTheCopiesEveryTime) {
    show(addPage(120, 160, 24));
    click(4100);
    const QRgb original = previewPixel();
    const QImage thumb = thumbnail(0);
    EXPECT_EQ(qRed(original), kRed);

    button(4112)->click();  // brightness +50
    EXPECT_EQ(edit()->sampleType(), 2);
    EXPECT_GT(qGray(previewPixel()), qGray(original));
    EXPECT_NE(thumbnail(0), thumb);
    // The redrawn thumbnail must still fit the strip: no wider than half of the window's minimum
    // width.
    EXPECT_LE(thumbnail(0).width(), ui->mainWindowMinSize().width / 2);
    button(4111)->click();  // brightness 0: the page as it was, not the last result
    // Exact equality is the point here. Had the second sample started from the brightened picture,
    // the 50 would still be in it.
    EXPECT_EQ(previewPixel(), original);
    button(4114)->click();  // gray
    EXPECT_EQ(qRed(previewPixel()), qBlue(previewPixel()));

    // Manual controls: the field acts a second after the last keystroke, clamped.
    ui->editImage().views().procMode->setSelectedSegment(1);
    // Sets the segment and sends its signal, as a user's choice would do both.
    emit ui->editImage().views().procMode->segmentSelected(1);
    ASSERT_FALSE(edit()->isTypicalMode());
    EXPECT_FALSE(ui->editImage().views().procCustomView->isHidden());
    // The gray sample chosen before must not carry over: with both manual values at 0 the page is
    // in colour again.
    EXPECT_EQ(previewPixel(), original) << "manual values 0 and 0";
    qobject_cast<QLineEdit*>(control(4122))->setText(QStringLiteral("150"));
    // Still 0 straight after typing, because the field waits; the 1500 ms below take the clock
    // past that second. The value 150 is then limited to 100, and the limit is written back to the
    // field and the slider.
    EXPECT_EQ(edit()->brightnessValue(), 0);
    ztq::mainRunLoop().runFor(1500ms);
    EXPECT_EQ(edit()->brightnessValue(), 100);
    EXPECT_EQ(text(4122), QStringLiteral("100"));
    EXPECT_EQ(slider(4123)->value(), 100);
    // A slider needs no wait: its value reaches the edit state and the field within this call.
    slider(4133)->setValue(-7);
    EXPECT_EQ(edit()->contrastValue(), -7);
    EXPECT_EQ(text(4132), QStringLiteral("-7"));
    button(4141)->click();
    EXPECT_TRUE(edit()->isBW());
    EXPECT_FALSE(button(4140)->isChecked());
    EXPECT_TRUE(qRed(previewPixel()) == 0 || qRed(previewPixel()) == 255) << "black and white";

    // Revert in manual mode: controls, state, preview and thumbnail as they were.
    button(4102)->click();
    EXPECT_EQ(slider(4123)->value(), 0);
    EXPECT_EQ(text(4132), QStringLiteral("0"));
    EXPECT_FALSE(button(4141)->isChecked());
    EXPECT_EQ(edit()->brightnessValue(), 0);
    EXPECT_FALSE(edit()->isBW());
    EXPECT_EQ(previewPixel(), original);
    EXPECT_EQ(thumbnail(0), thumb);

    // No image back: the preview stays as it is.
    cntlr.setRevertPreviewImage({});
    const qint64 shown = view().previewImage().cacheKey();
    slider(4123)->setValue(30);
    EXPECT_EQ(edit()->brightnessValue(), 30);
    EXPECT_EQ(view().previewImage().cacheKey(), shown);
}

TEST_F(PageEditorTest, StraightenAndCropFromFieldsSliderAndPreviewDrags) {
    // The page width matters for the crop below: the smallest crop is 60 pixels, which is 60 / 300
    // = 20 % here.
    show(addPage(300, 400, 24));
    click(4200);
    const QImage thumb = thumbnail(0);
    EXPECT_EQ(text(4212), QStringLiteral("0"));
    EXPECT_EQ(text(4223), QStringLiteral("100"));
    EXPECT_EQ(slider(4229)->value(), 100);

    // Tenths first: a lone "-0" with tenths 0 goes back to 0.
    type(4214, QStringLiteral("5"));
    // The sign has to come from the text, since the number -0 is just 0 and would lose it. With
    // tenths 5 the angle is -0.5, and the field keeps its "-0".
    type(4212, QStringLiteral("-0"));
    EXPECT_FLOAT_EQ(edit()->slantValue(), -0.5f);
    EXPECT_FLOAT_EQ(view().degreeForRotate(), -0.5f);
    EXPECT_EQ(text(4212), QStringLiteral("-0"));
    EXPECT_EQ(text(4214), QStringLiteral("5"));
    EXPECT_EQ(slider(4215)->value(), -50) << "hundredths of a degree";
    // The turn is drawn inside the same outline, so the strip's layout does not move while the
    // angle changes.
    EXPECT_EQ(thumbnail(0).size(), thumb.size());
    EXPECT_NE(thumbnail(0), thumb) << "turned";

    // 347 hundredths are 3.47 degrees. The fields have room for one decimal and show 3 and 5, but
    // the edit state keeps the exact angle and must not be read back from the rounded fields.
    slider(4215)->setValue(347);
    EXPECT_FLOAT_EQ(edit()->slantValue(), 3.47f);
    EXPECT_EQ(text(4212), QStringLiteral("3"));
    EXPECT_EQ(text(4214), QStringLiteral("5"));

    // The angle grip dragged to 8 degrees.
    view().setDegreeForRotate(8.0f);
    // The new value and the notification together stand for the drag; the controls and the edit
    // state follow from the notification.
    ztq::NotificationCenter::defaultCenter().post(kDegreeForRotateDidChange, &view());
    EXPECT_EQ(slider(4215)->value(), 800);
    EXPECT_EQ(text(4212), QStringLiteral("8"));
    EXPECT_FLOAT_EQ(edit()->slantValue(), 8.0f);

    // 10 % is narrower than 60 of the page's 300 pixels: 20 %, about the centre.
    type(4223, QStringLiteral("10"));
    EXPECT_EQ(text(4223), QStringLiteral("20"));
    EXPECT_EQ(slider(4225)->value(), 20);
    // Centred: (1 - 0.2) / 2 = 0.4 is left free on each side.
    EXPECT_NEAR(edit()->ratioOfCropInfo().x, 0.4, 1e-6);
    EXPECT_NEAR(view().ratioOfCrop().width, 0.2, 1e-6);

    // The crop dragged on the preview.
    view().setRatioOfCrop({0.1, 0.2, 0.5, 0.6});
    ztq::NotificationCenter::defaultCenter().post(kRatioOfCropDidChange, &view());
    EXPECT_EQ(slider(4225)->value(), 50);
    EXPECT_EQ(slider(4229)->value(), 60);
    EXPECT_EQ(text(4227), QStringLiteral("60"));
    // A dragged crop keeps its own corner at 0.1 and 0.2. Only a size typed into a field is
    // centred.
    EXPECT_EQ(edit()->ratioOfCropInfo(), (CropRatio{0.1f, 0.2f, 0.5f, 0.6f}));

    button(4230)->click();
    EXPECT_EQ(slider(4215)->value(), 0);
    EXPECT_EQ(text(4227), QStringLiteral("100"));
    EXPECT_EQ(edit()->slantValue(), 0.0f);
    EXPECT_EQ(edit()->ratioOfCropInfo(), CropRatio{});
    EXPECT_EQ(view().degreeForRotate(), 0.0f);
    EXPECT_EQ(view().ratioOfCrop(), (RectU{0, 0, 1, 1}));
    // Equal to the first thumbnail pixel for pixel, which a picture turned back from the turned
    // one would not be.
    EXPECT_EQ(thumbnail(0), thumb);
}

TEST_F(PageEditorTest, AnotherPageReopensTheModeAndCancelAppliesNothing) {
    const int first = addPage(120, 160, 24);
    const int second = addPage(160, 120, 8);
    show(first);
    click(4200);
    const QImage thumb = thumbnail(first);
    slider(4215)->setValue(500);
    // Makes sure the turn of 5 degrees did reach the thumbnail; otherwise the comparison after the
    // page change would prove nothing.
    ASSERT_NE(thumbnail(first), thumb);

    // One selection does three things in order: it reverts the first page, moves the edit to the
    // second, and opens the same panel there with a new edit state.
    changePage(second);
    EXPECT_EQ(thumbnail(first), thumb) << "the unapplied turn is reverted";
    EXPECT_TRUE(ui->isEditPanelShown(1));
    EXPECT_TRUE(button(4200)->isChecked());
    EXPECT_EQ(cntlr.preImagePanelModel(), (*cntlr.preImageModel_List())[std::size_t(second)]);
    ASSERT_TRUE(edit());
    EXPECT_EQ(edit()->slantValue(), 0.0f);
    EXPECT_EQ(slider(4215)->value(), 0);
    EXPECT_TRUE(view().isTransformMode());
    EXPECT_EQ(view().degreeForRotate(), 0.0f);
    // Four times the page's 160 x 120 in both directions, so this is not the small thumbnail,
    // which is 40 x 30.
    EXPECT_EQ(view().previewImage().size(), QSize(640, 480)) << "the zoom picture of the new page";

    // Cancel closes the open panel without applying.
    slider(4215)->setValue(-300);
    output->cancelEditingImage();
    EXPECT_FALSE(output->isEditingImage());
    EXPECT_FALSE(button(4200)->isChecked());
    EXPECT_FALSE(edit());
    EXPECT_FALSE(view().isTransformMode());
    for (int i : {first, second}) {
        // An applied edit leaves the path of the edited copy in the page, so an empty path on both
        // pages shows that neither turn was carried out.
        EXPECT_FALSE(cntlr.imgInfoAtIndex(i)->imgInfo_DstImagePath()) << i;
    }
    output->cancelEditingImage();  // nothing open: nothing happens
    EXPECT_FALSE(output->isEditingImage());

    click(4300);
    output->cancelEditingImage();
    EXPECT_FALSE(ui->isEditPanelShown(2));
    EXPECT_FALSE(button(4300)->isChecked());
}

TEST_F(PageEditorTest, AQuarterTurnRunsTheWorkerWhichReopensTheMode) {
    // Unequal sides make a quarter turn visible in the size alone: 40 x 24 has to become 24 x 40.
    show(addPage(40, 24, 24));
    click(4300);
    const QImage thumb = thumbnail(0);
    button(4311)->click();
    // The worker may already be done when this line runs, so either a running worker or a finished
    // copy is accepted.
    EXPECT_TRUE(output->editImage().isWorkerRunning() || cntlr.imgInfoAtIndex(0)->imgInfo_DstImagePath());
    // From here on the test reads what the worker writes, the copy on disk and the page's data, so
    // it must have ended.
    output->editImage().joinWorker();

    const std::optional<std::string> copy = cntlr.imgInfoAtIndex(0)->imgInfo_DstImagePath();
    EXPECT_TRUE(alert->runs().empty());
    ASSERT_TRUE(copy);
    auto turned = ztq::imageio::readImage(*copy);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 24);
    EXPECT_EQ(turned->height(), 40);
    QWidget* cancel = ztq::viewWithTag(ui->outlets().ProcessWindow, 6002);
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(cancel->isEnabled()) << "an edit run cannot be cancelled";
    // The rotate panel is open again on the turned page, with a fresh edit state.
    EXPECT_TRUE(ui->isEditPanelShown(2));
    ASSERT_TRUE(edit());
    // The turn is now part of the page itself. A value carried over would turn it a second time
    // with the next edit.
    EXPECT_EQ(edit()->rotateValue(), 0);
    EXPECT_EQ(cntlr.preImagePanelModel(), (*cntlr.preImageModel_List())[0]);
    EXPECT_FALSE(cntlr.revertPreviewImage().isNull());
    EXPECT_EQ(thumbnail(0).height() > thumbnail(0).width(), true) << "the strip shows the turn";
    EXPECT_NE(thumbnail(0), thumb);
}

}  // namespace
}  // namespace qmk
