// The main window's display: start-screen modes by click, the state table through the
// core's setAppState, the dark shield and the alert glue.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "RecordingAlert.h"
#include "RecordingOutput.h"
#include "StoredForm.h"
#include "TestAppBundle.h"
#include "VU_Message.h"
#include "VuAlert.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuViews.h"
#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using ztq::RectU;
using ztq::ViewFrames;
using ztq::plist::Dictionary;

// Counts the window updates the core asks for.
class CountingUI : public AppMainCntlrUI {
public:
    using AppMainCntlrUI::AppMainCntlrUI;
    // Counts and then forwards, so the display still changes as usual. The failed-output test
    // compares the count before and after one state change.
    void updateUIByAppState() override {
        ++updates;
        AppMainCntlrUI::updateUIByAppState();
    }
    int updates = 0;
};

class MainDisplayTest : public ::testing::Test {
protected:
    // The strings and the plug-in are added before the bundle is installed, and the UI is built
    // after that. "Cancel" maps to "Stop", so a test can tell a text looked up in the bundle from
    // the bare key.
    void SetUp() override {
        app.setStrings(Dictionary{{"ScanState_Ready", "Ready"},
                                  {"ScanState_Scning", "Scanning %d"},
                                  {"FixState_Exe_SaveFile", "Saving %d of %d"},
                                  {"FixState_Exe_Plugin", "Sending to %@"},
                                  {"ScanInfo_DiplayScanPanel", "Use the scan panel"},
                                  {"Cancel", "Stop"}});
        app.addPlugin("Mail.plugin");
        app.install();
        ui = std::make_unique<CountingUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        // What the launch does before the window shows.
        ui->updateMainTopDisplay(nullptr, false);
    }
    // The UI goes first, while the controller it was built on is still alive. The clock is reset
    // because some tests install a virtual one, which would otherwise stay in force for the next
    // test.
    void TearDown() override {
        ui.reset();
        test::RecordingAlert::resetAlerts();
        ztq::MainThread::setClock(nullptr);
    }

    MainOutlets& o() { return ui->outlets(); }
    QWidget* header(int tag) { return ztq::viewWithTag(o().Top_HeaderView, tag); }
    QString proc(int tag) { return qobject_cast<QLabel*>(ztq::viewWithTag(o().ProcessWindow, tag))->text(); }
    QAbstractButton* procCancel() {
        return qobject_cast<QAbstractButton*>(ztq::viewWithTag(o().ProcessWindow, 6002));
    }
    // Reads the mode from a newly made model instead of the controller's, so a match shows that
    // the mode was saved and not just changed in memory.
    int storedMode() { return AppModel::initWithAppModelDict(nullptr)->mainTopDispType(); }

    // A held scan job of one input and one output.
    void holdJob(bool manualFeed, const std::string& pluginID, bool review) {
        auto input = std::make_shared<InputModel>();
        input->setCcap_VUM_MANUALFEED(manualFeed ? 1 : 0);
        auto out = std::make_shared<OutputModel>();
        // An empty ID leaves the output's plug-in unset instead of storing an empty string.
        if (!pluginID.empty()) {
            out->setPluginID(pluginID);
        }
        auto job = std::make_shared<JobModel>();
        job->setJobInputModel_List({input});
        job->setJobOutputModel_List({out});
        // Decides what happens at the end of a scan: with review the progress window closes on
        // kAppStateScanFinished, without it the window stays open until kAppStateScanEnded.
        job->setIsImageProcess(review);
        job->setIsContinueScan(false);
        cntlr.setTmpCopyJobModel_Scan(job);
    }

    test::TestAppBundle app;
    test::RecordingOutput output;
    AppMainCntlr cntlr;
    std::unique_ptr<CountingUI> ui;
};

// Button 1002 moves one mode up and 1001 one mode down; each is disabled at its end of the range.
// Time moves only where the test advances the clock, so the throttle can be checked without
// waiting.
TEST_F(MainDisplayTest, HeaderClicksMoveOneStepPerThrottle) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    // Past any throttle time already taken on the steady clock.
    clock->advance(std::chrono::steady_clock::now().time_since_epoch() + 1h);
    ztq::MainThread::setClock(clock);
    ui->mainWindow()->show();
    EXPECT_TRUE(o().Top_FavoritScan_SubView->isHidden());
    EXPECT_FALSE(header(1001)->isEnabled());

    QTest::mouseClick(header(1002), Qt::LeftButton);
    // The window is 982 wide: 646 for the step pane and 336 for the favourites.
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritScan_BaseView), (RectU{646, 0, 336, 646}));
    EXPECT_FALSE(o().Top_FavoritScan_SubView->isHidden());
    EXPECT_TRUE(header(1001)->isEnabled() && header(1002)->isEnabled());
    EXPECT_EQ(storedMode(), 1);
    // A second click inside 0.7 s does nothing.
    QTest::mouseClick(header(1002), Qt::LeftButton);
    EXPECT_EQ(cntlr.appModel()->mainTopDispType(), 1);
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritScan_BaseView).x, 646);

    // A larger job grid re-applies mode 1 at once, throttle or not.
    cntlr.appModel()->setJob_PanelSizeType(2);
    // The clock hasn't moved since the first click, so this call would be ignored if it were
    // throttled like the clicks. The grid of size 2 needs 410, which leaves 982 - 410 = 572 for
    // the steps.
    ui->updateMainTopDisplay(nullptr, false);
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritScan_BaseView), (RectU{572, 0, 410, 646}));
    EXPECT_EQ(ViewFrames::frame(o().Top_StepHeaderView).width, 572);

    // Exactly 0.7 s is already enough for the next click to count.
    clock->advance(700ms);
    QTest::mouseClick(header(1002), Qt::LeftButton);
    // In mode 2 a strip of 44 points is left of the step header, and the favourites header takes
    // the other 982 - 44 = 938.
    EXPECT_EQ(ViewFrames::frame(o().Top_StepHeaderView).maxX(), 44);
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritHeaderView), (RectU{44, 0, 938, 50}));
    EXPECT_TRUE(o().Top_StepScan_SubView->isHidden());
    EXPECT_TRUE(header(1001)->isEnabled());
    EXPECT_FALSE(header(1002)->isEnabled());
    EXPECT_EQ(storedMode(), 2);
    // The favourites follow the window's width in mode 2.
    ViewFrames::setFrame(ui->mainWindow(), {0, 0, 1200, 720});
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritScan_BaseView).width, 1200);

    clock->advance(700ms);
    QTest::mouseClick(header(1001), Qt::LeftButton);
    EXPECT_EQ(cntlr.appModel()->mainTopDispType(), 1);
    EXPECT_FALSE(o().Top_StepScan_SubView->isHidden());
    // Going back to mode 1 uses the new window width: 1200 - 410 = 790.
    EXPECT_EQ(ViewFrames::frame(o().Top_FavoritScan_BaseView), (RectU{790, 0, 410, 646}));
    EXPECT_EQ(ViewFrames::frame(o().Top_StepScan_BaseView), (RectU{0, 0, 790, 646}));
}

TEST_F(MainDisplayTest, ScanRowsWithManualFeedAndReview) {
    holdJob(true, "", true);
    cntlr.setAppState(kAppStateScanReady);
    // The start screen's mode changes only on the start screen.
    cntlr.appModel()->setMainTopDispType(2);
    ui->updateMainTopDisplay(nullptr, false);
    // Mode 2 would hide this pane on the start screen, as the click test shows. Here the state is
    // kAppStateScanReady, so the new mode isn't applied.
    EXPECT_FALSE(o().Top_StepScan_SubView->isHidden());
    EXPECT_EQ(proc(6000), QStringLiteral("Ready"));
    EXPECT_EQ(proc(6001), QStringLiteral("Use the scan panel"));
    EXPECT_EQ(procCancel()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(procCancel()->isEnabled());
    EXPECT_TRUE(ui->isShowProcWindow());

    // Null entries will do, because the scanning text only needs the length of the list.
    cntlr.preImageModel_List() = std::vector<std::shared_ptr<PanelModel>>(3, nullptr);
    cntlr.setAppState(kAppStateTransferring);
    EXPECT_EQ(proc(6000), QStringLiteral("Scanning 3"));
    EXPECT_EQ(proc(6001), QStringLiteral("Use the scan panel")) << "kept with manual feed";

    // A reviewed job closes the window when the scan finishes; the panel text goes.
    cntlr.setAppState(kAppStateScanFinished);
    EXPECT_EQ(proc(6000), QString());
    EXPECT_EQ(proc(6001), QString());
    EXPECT_FALSE(ui->isShowProcWindow());
    EXPECT_FALSE(ui->scanScreenControl(4040)->property("enabled").toBool());
}

TEST_F(MainDisplayTest, OutputRowsAndTheFailedOutput) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    ztq::MainThread::setClock(clock);
    output.loadedPlugins = {"Mail.plugin"};
    // The name differs from the plug-in's ID, so the text checked below can only come from asking
    // the plug-in.
    output.values[{"Mail.plugin", OutputServices::kName}] = std::string("Sendrift Mail");
    holdJob(false, "Mail.plugin", false);
    cntlr.setAppState(kAppStateScanReady);
    EXPECT_EQ(proc(6001), QString());
    // Without review the window stays open for the output.
    cntlr.setAppState(kAppStateScanFinished);
    // Finishing a scan leaves a delayed request on the controller. It is dropped so that the state
    // changes only where this test sets it.
    ztq::MainThread::cancelPreviousPerformRequests(&cntlr);  // the end-of-scan step
    EXPECT_TRUE(ui->isShowProcWindow());
    cntlr.setAppState(kAppStateScanEnded);
    EXPECT_FALSE(ui->isShowProcWindow());
    EXPECT_TRUE(ui->scanScreenControl(4040)->property("enabled").toBool());

    cntlr.setAppState(kAppStateOutputStarted);
    // Nothing has set the output counts yet, so both numbers are 0.
    EXPECT_EQ(proc(6000), QStringLiteral("Saving 0 of 0"));
    EXPECT_FALSE(procCancel()->isEnabled()) << "no cancel during output";
    EXPECT_TRUE(ui->isShowProcWindow());

    // Time is taken from the virtual clock, which this test never advances itself; the 500 ms can
    // only come from the wait inside setAppState.
    const auto before = clock->now();
    cntlr.setAppState(kAppStateOutputHandOff);
    EXPECT_GE(clock->now() - before, 500ms) << "the hand-off row waits in a local loop";
    EXPECT_EQ(proc(6000), QStringLiteral("Sending to Sendrift Mail"));

    // Hidden by hand first, so that finding it visible afterwards proves the failed state brought
    // it back.
    qobject_cast<QWidget*>(ui->scanScreenControl(4039))->hide();
    const int updates = ui->updates;
    cntlr.setAppState(kAppStateOutputWriteFailed);
    // The failure is handled as a row that ends in kAppStateScanEnded. The update count rises by
    // one, not two, so the controller gets there without a second setAppState pass.
    EXPECT_EQ(cntlr.appState(), kAppStateScanEnded);
    EXPECT_EQ(ui->updates, updates + 1) << "no second state change";
    EXPECT_TRUE(cntlr.isErrInFinalOutput());
    EXPECT_FALSE(qobject_cast<QWidget*>(ui->scanScreenControl(4039))->isHidden());
    EXPECT_FALSE(ui->isShowProcWindow());
}

TEST_F(MainDisplayTest, DarkShieldCoversTheContentAndReplacesTheOld) {
    ui->mainWindow()->show();
    ui->showDarkShield();
    QWidget* first = ui->darkShieldView();
    ASSERT_NE(first, nullptr);
    // The guard turns null once the widget is destroyed. It shows that the second call deletes the
    // old shield at once, not in a later pass of the event loop; `first` itself must not be used
    // after that.
    QPointer<QWidget> firstGuard(first);
    ui->showDarkShield();
    auto* shield = dynamic_cast<ztq::VuColoedView*>(ui->darkShieldView());
    ASSERT_NE(shield, nullptr);
    EXPECT_TRUE(firstGuard.isNull());
    EXPECT_EQ(shield->parentWidget(), o().MainContentView);
    EXPECT_EQ(shield->geometry(), o().MainContentView->rect());
    // An exact comparison works because QColor keeps alpha in 16 bits and 0.2 x 65535 is exactly
    // 13107.
    EXPECT_EQ(shield->color()->alphaF(), 0.2f);
    // rgb() always carries 255 in its alpha byte, so the mask leaves just the colour, which is
    // black.
    EXPECT_EQ(shield->color()->rgb() & 0xFFFFFF, 0u);
    EXPECT_TRUE(shield->wrapMode());
    // Qt paints later children over earlier ones, so the last child is the topmost.
    EXPECT_EQ(o().MainContentView->children().back(), shield) << "on top";
    ui->hideDarkShield();
    EXPECT_EQ(ui->darkShieldView(), nullptr);
    ui->hideDarkShield();  // without a shield: nothing
}

TEST_F(MainDisplayTest, AlertShowsTheShieldOnlyInsideItsLoop) {
    ui->mainWindow()->show();
    ui->startProcWindow();
    o().SettingWindow->setIsValidClose(true);
    // Each flag starts as the opposite of what is expected, so a callback that never runs fails
    // the test.
    bool shieldInside = false, procInside = true, mayCloseInside = true;
    auto alert = ztq::VuAlert::alertWithMessageText("Careful", "OK", {}, {}, "Something");
    // runModal() blocks, so the checks have to run from a timer inside its loop. The click at the
    // end is what lets runModal() return.
    QTimer::singleShot(100, [&] {
        shieldInside = ui->darkShieldView() != nullptr;
        procInside = ui->isShowProcWindow();
        mayCloseInside = o().SettingWindow->isValidClose();
        alert->buttons().front()->click();
    });
    alert->runModal();
    EXPECT_TRUE(shieldInside);
    EXPECT_FALSE(procInside);
    EXPECT_FALSE(mayCloseInside);
    EXPECT_EQ(ui->darkShieldView(), nullptr);
    EXPECT_TRUE(ui->isShowProcWindow()) << "reopened";
    EXPECT_TRUE(o().SettingWindow->isValidClose());
}

TEST_F(MainDisplayTest, PlainMessagePanelProtectsWithoutAShield) {
    auto plain = test::RecordingAlert::installPlain();
    ui->startProcWindow();
    o().SettingWindow->setIsValidClose(true);
    cntlr.setIsAutoCloseApp(true);
    // The shield flag starts true here, unlike in the alert test, because this time no shield is
    // expected.
    bool shieldInside = true, procInside = true, mayCloseInside = true;
    plain->setDuringRun([&](const AlertPanel&) {
        ztq::mainRunLoop().runFor(50ms);  // a zero-delay shield would run here
        shieldInside = ui->darkShieldView() != nullptr;
        procInside = ui->isShowProcWindow();
        mayCloseInside = o().SettingWindow->isValidClose();
    });
    VU_Message::showPanel("T", "M", {}, {}, {}, {}, 0, 0, false);
    EXPECT_FALSE(shieldInside);
    EXPECT_FALSE(procInside);
    EXPECT_FALSE(mayCloseInside);
    // Auto-close stays off after the panel, while the progress window and the settings window's
    // permission to close are put back.
    EXPECT_FALSE(cntlr.isAutoCloseApp());
    EXPECT_TRUE(ui->isShowProcWindow());
    EXPECT_TRUE(o().SettingWindow->isValidClose());
}

}  // namespace
}  // namespace qmk
