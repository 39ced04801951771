// The controller's start-up and quit: the order of its construction steps, the stale
// settings wipe, the window's rules, the quit rules by state with the discard question,
// the close and auto-close paths, and the quit sequence with and without a reset.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AppMainCntlr.h"
#include "MainWindowRules.h"
#include "PrefsCntlr.h"
#include "PresetDicts.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "ScanRunFixture.h"
#include "StoredForm.h"
#include "TestAppBundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"

using namespace qmk;
using qmk::test::RecordingAlert;
using qmk::test::RecordingDevice;
using qmk::test::RecordingMainWindow;
using qmk::test::RecordingOutput;
using qmk::test::TestAppBundle;
using ztq::plist::Array;
using ztq::plist::Dictionary;
using ztq::plist::Value;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The plug-in name ties three places together: the bundle the fixture installs, the stored outputs
// that name it, and the recording output's loaded list. Change the text and the createID lines
// expected below change with it.
constexpr char kMail[] = "SendriftMail.plugin";

// The window and output calls and the hooks in one order.
struct Order {
    // One list for several recorders: the window, the output and the shared-instance hook append
    // here, so a test can compare how their calls interleave. Separate lists would show the order
    // within each object but not between them.
    Calls calls;
};

// Each override logs first and then runs the recording base, so the base's own bookkeeping still
// happens. The Order is held by reference and has to outlive this object.
class OrderOutput : public RecordingOutput {
public:
    explicit OrderOutput(Order& order) : mOrder(order) {}
    void setupPluginInfoList() override {
        mOrder.calls.push_back("setupPluginInfoList");
        RecordingOutput::setupPluginInfoList();
    }
    // The plug-in name goes into the log text, so repeated requests for the same plug-in remain
    // visible as repeated entries. The result and the new record ID come from the base.
    std::int32_t createID(const std::string& pluginID, std::string& newRecordID) override {
        mOrder.calls.push_back("createID " + pluginID);
        return RecordingOutput::createID(pluginID, newRecordID);
    }

private:
    Order& mOrder;
};

// Overrides the layout calls so that tests can read their arguments and supply the frame and pane
// height stored at quit. Without an Order the calls go to the window's own list alone, which is
// enough when no other object takes part.
class LaunchWindow : public RecordingMainWindow {
public:
    explicit LaunchWindow(Order* order = nullptr) : mOrder(order) {}
    void createIBViewMenu() override { note("createIBViewMenu"); }
    void createPreviewIBViewMenu() override { note("createPreviewIBViewMenu"); }
    // A missing stored frame is logged as "none"; a present one is turned back into text, so the
    // log shows the rectangle the controller parsed and not the raw stored string.
    void placeMainWindow(const std::optional<ztq::RectU>& stored) override {
        note(stored ? "placeMainWindow " + stringFromRect(*stored) : "placeMainWindow none");
    }
    std::optional<ztq::RectU> mainWindowFrame() const override { return frame; }
    float step1PaneHeight() const override { return step1; }
    // Keeps the value so that step1PaneHeight() returns what was last set. The log drops the
    // fraction: 250.0 becomes "setStep1PaneHeight 250".
    void setStep1PaneHeight(float height) override {
        step1 = height;
        note("setStep1PaneHeight " + std::to_string(int(height)));
    }

    ztq::RectU frame{10, 20, 900, 700};
    float step1 = 214;

private:
    void note(const std::string& call) {
        record(call);
        if (mOrder != nullptr) {
            mOrder->calls.push_back(call);
        }
    }
    Order* mOrder;
};

// Adds the given keys to the defaults and saves them, leaving other keys alone. It returns void
// because gtest's fatal assertions require that; a failed save marks the test as failed but leaves
// just this helper, so the calling test runs on.
void storeDefaults(const Dictionary& values) {
    auto defaults = standardUserDefaults();
    for (const auto& [key, value] : values) {
        defaults->set(key, value);
    }
    ASSERT_TRUE(defaults->save());
}

std::vector<std::string> titles(const std::vector<std::shared_ptr<InputModel>>& list) {
    std::vector<std::string> out;
    for (const auto& model : list) {
        out.push_back(model->dispTitle());
    }
    return out;
}

class LaunchTest : public ztq::test::MainLoopTest {
protected:
    // The plug-in is added before the bundle is installed, and the defaults are cleared so that
    // each test begins without stored settings. The exit hook counts quits in place of ending the
    // test process.
    LaunchTest() {
        app.addPlugin(kMail);
        app.install();
        qmk::test::clearUserDefaults();
        AppMainCntlr::setApplicationExit([this] { ++exits; });
    }
    // The hooks and the quit confirmation are static and outlive the fixture. The exit hook
    // captures this object, so it has to be replaced before the object goes; a confirmation left
    // set could let a later test quit unasked.
    ~LaunchTest() override {
        AppMainCntlr::setApplicationExit({});
        AppMainCntlr::setRelaunchStarter({});
        AppMainCntlr::setIsQuitConfirmed(false);
        RecordingAlert::resetAlerts();
        qmk::test::clearUserDefaults();
    }

    TestAppBundle app;
    int exits = 0;
};

// Outputs A and C name the plug-in and B does not, which gives the two createID calls expected
// below: one for the output list and one for the output inside job J.
TEST_F(LaunchTest, InitRunsItsStepsInOrderAndObservesOnlyAtTheEnd) {
    storeDefaults({{"App_OutputModel_DictListKey", Array{test::output("A", kMail), test::output("B")}},
                   {"App_JobModel_DictListKey", Array{test::job("J", Array{test::output("C", kMail)})}}});
    Order order;
    OrderOutput output(order);
    output.loadedPlugins = {kMail};
    LaunchWindow window(&order);
    RecordingDevice device;
    AppMainCntlr cntlr;
    // Starts as true so that the check below also fails if the hook did not run at all; the hook
    // sets it to false when the early click had no effect.
    bool clickSeenEarly = true;
    cntlr.setSharedInstanceHooks({[&](AppMainCntlr& c) {
                                      order.calls.push_back("sharedInstances");
                                      c.setDeviceCntlr(&device);
                                      // The observers come last: a job click now goes unseen.
                                      ztq::NotificationCenter::defaultCenter().post(
                                          "kPanelIBViewClickCellNotification", window.jobGridView(),
                                          Dictionary{{"ClickCellIndexKey", Value(0)}});
                                      clickSeenEarly = window.count("hideQmkNavigation") > 0;
                                  },
                                  {}});

    ASSERT_TRUE(cntlr.init());
    // The plug-in list comes before the IDs that are requested from it, and both menus are built
    // after the shared instances exist.
    EXPECT_EQ(order.calls,
              (Calls{"setupPluginInfoList", "createID SendriftMail.plugin", "createID SendriftMail.plugin",
                     "sharedInstances", "createIBViewMenu", "createPreviewIBViewMenu"}));
    EXPECT_FALSE(clickSeenEarly);
    // A successful init() does not by itself make the controller count as initialised.
    EXPECT_FALSE(cntlr.isInitialized());
    // C belongs to job J and is not part of this list, so the size is 2. The first entry, A, has
    // received a plug-in ID by now.
    EXPECT_EQ(cntlr.appModel()->outputModel_List().size(), 2u);
    EXPECT_FALSE(cntlr.appModel()->outputModel_List()[0]->pluginGUID().empty());

    // A click on the job grid starts that job; one from elsewhere does not.
    ztq::NotificationCenter::defaultCenter().post("kPanelIBViewClickCellNotification", &order,
                                                  Dictionary{{"ClickCellIndexKey", Value(0)}});
    // The address of order serves merely as a sender that is not the job grid; the click is told
    // apart by its sender, since name and index are the same in both posts.
    EXPECT_EQ(window.count("hideQmkNavigation"), 0);
    ztq::NotificationCenter::defaultCenter().post("kPanelIBViewClickCellNotification", window.jobGridView(),
                                                  Dictionary{{"ClickCellIndexKey", Value(0)}});
    EXPECT_EQ(window.count("hideQmkNavigation"), 1);
}

// The exception thrown inside the hook does not leave init(): it becomes one panel with the
// exception's text, a return value of false and one exit.
TEST_F(LaunchTest, AFailingStepShowsItsPanelAndTerminates) {
    auto alert = RecordingAlert::installPlain();
    RecordingMainWindow window;
    AppMainCntlr cntlr;
    cntlr.setSharedInstanceHooks({[](AppMainCntlr&) { throw QmkException("Err_MemFullError"); }, {}});
    EXPECT_FALSE(cntlr.init());
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Err_MemFullError");
    EXPECT_EQ(exits, 1);
}

TEST_F(LaunchTest, AStaleFileVersionEmptiesTheSettingsBeforeTheyAreRead) {
    app.setResource("Preset_InputList.plist", Value(Array{test::input("Preset")}));
    // The version 7 differs from the 1 that the quit sequence writes. initialize() has to run
    // before init() reads the lists: it drops "Mine", and the input list then falls back to the
    // preset in the bundle.
    storeDefaults({{"FileVerKey", 7}, {"App_InputModel_DictListKey", Array{test::input("Mine")}}});
    AppMainCntlr::initialize();
    AppMainCntlr cntlr;
    ASSERT_TRUE(cntlr.init());
    EXPECT_EQ(titles(cntlr.appModel()->inputModel_List()), (std::vector<std::string>{"Preset"}));
}

TEST(MainWindowRules, SizesFramesAndPanes) {
    // The screen size is the limit, but it does not go below 800 by 600: a 640 by 480 screen gives
    // 800 by 600.
    EXPECT_EQ(mainWindowMaxSize({1920, 1080}), (ztq::SizeU{1920, 1080}));
    EXPECT_EQ(mainWindowMaxSize({640, 480}), (ztq::SizeU{800, 600}));

    const ztq::RectU visible{0, 40, 1920, 1000};
    // Without a stored frame the window starts at the visible area's origin, here (0, 40), with a
    // size of 982 by 720 and a non-zero alignment. A stored frame is taken unchanged with
    // alignment 0.
    const MainWindowStartPlacement fresh = mainWindowStartPlacement(std::nullopt, visible);
    EXPECT_EQ(fresh.frame, (ztq::RectU{0, 40, 982, 720}));
    EXPECT_EQ(fresh.alignment, 0xFF00u);
    const MainWindowStartPlacement stored = mainWindowStartPlacement(ztq::RectU{5, 6, 1000, 800}, visible);
    EXPECT_EQ(stored.frame, (ztq::RectU{5, 6, 1000, 800}));
    EXPECT_EQ(stored.alignment, 0u);

    struct WidthCase {
        std::optional<double> stored;
        double width;
    };
    // A stored width is held between 97 and 414, so 50 becomes 97 and 500 becomes 414, while 250
    // stays. With nothing stored the width is 186, not the lower limit.
    for (const WidthCase& c : {WidthCase{std::nullopt, 186}, WidthCase{50, 97}, WidthCase{500, 414},
                               WidthCase{97, 97}, WidthCase{250, 250}}) {
        EXPECT_EQ(thumbnailPaneStartWidth(c.stored), c.width) << c.stored.value_or(-1);
    }
    EXPECT_EQ(step1PaneStartHeight(std::nullopt), 214);
    EXPECT_EQ(step1PaneStartHeight(300.0), 300);
    // The divider keeps the same distance from both ends: 180 from the start and 600 - 420 = 180
    // from the end.
    EXPECT_EQ(stepSplitDividerLimits(600).min, 180);
    EXPECT_EQ(stepSplitDividerLimits(600).max, 420);
    EXPECT_EQ(thumbnailSplitDividerLimits().min, 97);
    EXPECT_EQ(thumbnailSplitDividerLimits().max, 414);
}

TEST(MainWindowRules, StoredFrameText) {
    const ztq::RectU r{12, 34.5, 982, 720};
    // Whole numbers are written without decimals and fractions are kept, so the text reads back to
    // the same rectangle. Reading also accepts text without spaces and a negative origin.
    EXPECT_EQ(stringFromRect(r), "{{12, 34.5}, {982, 720}}");
    EXPECT_EQ(rectFromString(stringFromRect(r)), r);
    EXPECT_EQ(rectFromString("{{-3,4},{800,600}}"), (ztq::RectU{-3, 4, 800, 600}));
    // Unreadable text gives no value rather than a partial rectangle. That covers a zero or
    // negative size, a missing height and anything after the closing brace.
    for (const char* bad : {"", "garbage", "{{1, 2}, {0, 600}}", "{{1, 2}, {800, -1}}", "{{1, 2}, {800}}",
                            "{{1, 2}, {800, 600}} tail"}) {
        EXPECT_EQ(rectFromString(bad), std::nullopt) << bad;
    }
}

TEST(MainWindowRules, MenuValidation) {
    struct Case {
        MenuAction action;
        MenuFacts facts;
        bool enabled;
    };
    const MenuFacts none{};
    const MenuFacts modal{.isModalWindow = true};
    const MenuFacts top{.isMainTopState = true};
    // A modal window disables quit, about and preferences. Closing is the exception: it stays
    // enabled under a modal window when about or preferences is in front. Preferences also need
    // the top state, and actions outside the rules stay enabled.
    const Case cases[] = {
        {MenuAction::TerminateQmk, none, true},
        {MenuAction::TerminateQmk, modal, false},
        {MenuAction::ShowQmkAbout, none, true},
        {MenuAction::ShowQmkAbout, {.isShowedPluginWin = true}, false},
        {MenuAction::ShowQmkAbout, modal, false},
        {MenuAction::ShowQmkPrefs, top, true},
        {MenuAction::ShowQmkPrefs, none, false},
        {MenuAction::ShowQmkPrefs, {.isModalWindow = true, .isMainTopState = true}, false},
        {MenuAction::PerformCloseQmk, {.isMainWindowFront = true}, true},
        {MenuAction::PerformCloseQmk, {.isModalWindow = true, .isMainWindowFront = true}, false},
        {MenuAction::PerformCloseQmk, {.isModalWindow = true, .isAboutOrPrefsFront = true}, true},
        {MenuAction::PerformCloseQmk, none, false},
        {MenuAction::Other, modal, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateMenuItem(c.action, c.facts), c.enabled) << int(c.action);
    }

    // No value means that the rules have nothing to say about the edit items, which differs from a
    // map that disables them. The grid disables tags 201 to 207; the page strip leaves 207
    // enabled.
    EXPECT_EQ(editMenuItemStates(FirstResponderKind::Other), std::nullopt);
    const auto grid = editMenuItemStates(FirstResponderKind::PanelGrid);
    const auto strip = editMenuItemStates(FirstResponderKind::PageStrip);
    ASSERT_TRUE(grid && strip);
    for (int tag = 201; tag <= 207; ++tag) {
        EXPECT_FALSE(grid->at(tag)) << tag;
        EXPECT_EQ(strip->at(tag), tag == 207) << tag;
    }
}

TEST_F(LaunchTest, ShowMainWindowRestoresTheLayout) {
    LaunchWindow window;
    AppMainCntlr cntlr;
    cntlr.showMainWindow();
    // The reveal comes last, so the window is already laid out when it appears. With empty
    // defaults the heights and widths are the start values 214 and 186.
    EXPECT_EQ(window.calls(), (Calls{"placeMainWindow none", "setStep1PaneHeight 214",
                                     "setThumbnailPaneWidth 186", "revealMainWindow"}));

    // The second show reads the defaults again. The stored 250 is used as it is, while the stored
    // width 50 is raised to the lower limit of 97.
    storeDefaults({{kMainWindowFrameKey, "{{1, 2}, {900, 700}}"},
                   {kStep1SplitSubViewHKey, 250.0},
                   {kThumbnailSplitSubViewWKey, 50.0}});
    window.clearCalls();
    cntlr.showMainWindow();
    EXPECT_EQ(window.calls(), (Calls{"placeMainWindow {{1, 2}, {900, 700}}", "setStep1PaneHeight 250",
                                     "setThumbnailPaneWidth 97", "revealMainWindow"}));
}

TEST_F(LaunchTest, AButtonStartRunsTheBoundJobAndStaysHiddenWithTheHidePreference) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        LaunchWindow window;
        RecordingDevice device;
        PrefsCntlr prefs(nullptr);
        prefs.setPrefsModel(std::make_shared<PrefsModel>());
        prefs.prefsModel()->setIsHideAppStartFromButton(hide);
        AppMainCntlr cntlr;
        cntlr.setDeviceCntlr(&device);
        cntlr.setPrefsCntlr(&prefs);
        auto bound = std::make_shared<JobModel>();
        bound->setScanBtnStatus(4);
        // The bound job is second on purpose: its status 4 matches the button's 4, so the expected
        // index is 1. A start that simply took the first job would report 0.
        cntlr.appModel()->jobModel_List() = {std::make_shared<JobModel>(), bound};
        cntlr.setLaunchType(2);
        cntlr.setBtnStatus(4);
        int started = -1;
        const auto id = ztq::NotificationCenter::defaultCenter().addObserver(
            "kPanelIBViewClickCellNotification", nullptr,
            [&](ztq::Notification& n) { started = int(*n.userInfo.find("ClickCellIndexKey")->asInt()); });

        cntlr.showMainWindow();
        // The observer captures started, a local of this loop pass, so it has to be removed before
        // the pass ends.
        ztq::NotificationCenter::defaultCenter().removeObserver(id);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(cntlr.isAutoCloseApp(), hide);
        EXPECT_EQ(cntlr.isStartedHidden(), hide);
        EXPECT_EQ(window.count("revealMainWindow"), hide ? 0 : 1);

        // Leaving auto-close shows the window the start kept hidden.
        cntlr.setIsAutoCloseApp(false);
        // With hiding the count goes from 0 to 1; without it the window is already shown and must
        // not be revealed a second time.
        EXPECT_EQ(window.count("revealMainWindow"), 1);
    }
}

TEST_F(LaunchTest, TheFirstRunGuideShowsOnce) {
    LaunchWindow window;
    AppMainCntlr cntlr;
    cntlr.applicationDidFinishLaunching();
    cntlr.applicationDidFinishLaunching();
    EXPECT_EQ(window.count("showQmkNavigation"), 1);
}

// --- quit rules

class QuitTest : public qmk::test::ScanRunTest {
protected:
    QuitTest() {
        AppMainCntlr::setApplicationExit([this] { ++exits; });
        alert = RecordingAlert::installVuAlert();
    }
    ~QuitTest() override {
        AppMainCntlr::setApplicationExit({});
        AppMainCntlr::setIsQuitConfirmed(false);
    }
    // Collects the texts of the current alert's panels in the order shown. An empty result means
    // the user was asked or told nothing.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& run : alert->runs()) {
            out.push_back(run.panel.informativeText);
        }
        return out;
    }

    std::shared_ptr<RecordingAlert> alert;
    int exits = 0;
};

TEST_F(QuitTest, RefusedWhileScanningOrWritingAndAllowedWhenDone) {
    struct Case {
        const char* name;
        std::vector<int> states;
        bool transferRunning;
        bool quits;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"start screen", {}, false, true, {}},
        {"transfer 101", {101}, true, false, {"Err_NotQuitAppInScanning"}},
        {"writing 102", {102}, false, false, {"Err_NotQuitAppInScanning"}},
        {"output 201", {103, 201}, false, false, {"Err_NotQuitAppInProcessing"}},
        {"done 203", {103, 203}, false, true, {}},
    };
    // The rows share one controller, so each begins with a new alert, state 0 and a zero exit
    // count. The start-screen row begins no run, and the others step through their states in
    // order, such as 103 and then 201.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alert = RecordingAlert::installVuAlert();
        cntlr.setAppState(0);
        if (!c.states.empty()) {
            startRun(false, 0);
            cntlr.tmpCopyJobModel_Scan()->setIsContinueScan(true);
        }
        for (int s : c.states) {
            cntlr.setAppState(s);
        }
        device.runningMemXfer = c.transferRunning;
        cntlr.setIsTerminateByInitInPrefs(true);
        exits = 0;
        cntlr.terminateQmk(nullptr);
        EXPECT_EQ(exits, c.quits ? 1 : 0);
        EXPECT_EQ(messages(), c.messages);
        // A refused quit drops the settings reset that asked for it.
        EXPECT_EQ(cntlr.isTerminateByInitInPrefs(), c.quits);
        // Clears the transfer flag, the pages and the job copy, so that the next row's run does
        // not inherit them.
        device.runningMemXfer = false;
        cntlr.releaseImgInfoArray(false);
        cntlr.setTmpCopyJobModel_Scan(nullptr);
    }
}

TEST_F(QuitTest, AFinishedScanAsksOnceBeforeItsPagesGo) {
    startRun(true, 2);
    cntlr.tmpCopyJobModel_Scan()->setIsContinueScan(true);  // no output stage follows
    cntlr.setAppState(103);
    // Answer 0 confirms. The two pages are dropped while windowShouldClose() runs, before the
    // application exits, which happens later from the main loop.
    alert->answerNext(0);
    EXPECT_TRUE(cntlr.windowShouldClose());
    ASSERT_EQ(messages(), (std::vector<std::string>{"Cnfm_ScanCancelToMainYesOrNo"}));
    EXPECT_EQ(alert->runs()[0].panel.messageText, "Confirm");
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 0);
    // The terminate the close scheduled does not ask again.
    EXPECT_TRUE(ztq::test::spinUntil([&] { return exits > 0; }));
    EXPECT_EQ(alert->runs().size(), 1u);
}

TEST_F(QuitTest, CancelOrAQuestionNotShownKeepsThePages) {
    // Answer 1 cancels, and an empty answer stands for a question that could not be shown. Both
    // have to count as a refusal, because a quit here would lose two scanned pages.
    for (std::optional<std::size_t> answer : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
        alert = RecordingAlert::installVuAlert();
        startRun(true, 2);
        cntlr.setAppState(104);
        alert->answerNext(answer);
        cntlr.terminateQmk(nullptr);
        EXPECT_EQ(exits, 0);
        EXPECT_EQ(cntlr.countOfImgInfoDict(), 2);
        EXPECT_FALSE(AppMainCntlr::isQuitConfirmed());
        cntlr.releaseImgInfoArray(false);
        cntlr.setTmpCopyJobModel_Scan(nullptr);
        cntlr.setAppState(0);
    }
}

TEST_F(QuitTest, WithoutPagesTheQuitItselfIsAskedAndAConfirmationLastsOnlyForThatQuit) {
    startRun(true, 0);
    cntlr.setAppState(104);
    EXPECT_TRUE(cntlr.windowShouldClose());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Cnfm_QuitAppYesOrNo"}));
    EXPECT_TRUE(AppMainCntlr::isQuitConfirmed());
    // A modal window came up before the scheduled quit ran: the quit does not happen and
    // the next one asks again.
    window.modalWindowShown = true;
    // The condition is always false, so this runs the main loop for the full 50 ms and gives the
    // scheduled quit time to run and be turned down.
    ztq::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(AppMainCntlr::isQuitConfirmed());
    window.modalWindowShown = false;
    cntlr.terminateQmk(nullptr);
    // The first question came from windowShouldClose() and the second from this terminate, since
    // the earlier confirmation was used up. The single exit belongs to the second.
    EXPECT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(exits, 1);
}

TEST_F(QuitTest, AModalWindowRefusesSilently) {
    // A visible settings window blocks the quit just as the general modal flag does in the other
    // tests, and no panel explains the refusal.
    window.settingWindowVisible = true;
    EXPECT_FALSE(cntlr.windowShouldClose());
    cntlr.terminateQmk(nullptr);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(alert->runs().empty());
}

TEST_F(QuitTest, AutoCloseQuitsAtTheStartScreenUnlessAModalWindowIsUp) {
    cntlr.setIsAutoCloseApp(true);
    window.modalWindowShown = true;
    cntlr.terminateByAutoClose();
    EXPECT_EQ(exits, 0);
    // The refused attempt also switches auto-close off. The next call therefore does nothing even
    // with the modal window gone, until the flag is set again.
    EXPECT_FALSE(cntlr.isAutoCloseApp());

    window.modalWindowShown = false;
    cntlr.terminateByAutoClose();
    EXPECT_EQ(exits, 0);  // auto-close was dropped
    cntlr.setIsAutoCloseApp(true);
    cntlr.terminateByAutoClose();
    EXPECT_EQ(exits, 1);
}

// --- quit sequence

TEST_F(LaunchTest, TheQuitSequenceStoresTheLayoutRecordAndSettings) {
    LaunchWindow window;
    RecordingOutput output;
    PrefsCntlr prefs(nullptr);
    prefs.setPrefsModel(std::make_shared<PrefsModel>());
    AppMainCntlr cntlr;
    cntlr.setPrefsCntlr(&prefs);
    int terminated = 0;
    // The first hook, for creating the shared instances, stays empty because init() is not called
    // here; the second must run once during the quit.
    cntlr.setSharedInstanceHooks({{}, [&](AppMainCntlr&) { ++terminated; }});
    window.paneWidth = 230;
    cntlr.applicationWillTerminate();

    // The frame is stored as text and the pane sizes as real numbers, the forms that
    // showMainWindow() reads back. The file version is written too, so that the next start can
    // compare it.
    auto defaults = standardUserDefaults();
    EXPECT_EQ(*defaults->get(kMainWindowFrameKey), Value("{{10, 20}, {900, 700}}"));
    EXPECT_EQ(*defaults->get(kStep1SplitSubViewHKey), Value(214.0));
    EXPECT_EQ(*defaults->get(kThumbnailSplitSubViewWKey), Value(230.0));
    EXPECT_EQ(*defaults->get("FileVerKey"), Value(1));
    EXPECT_TRUE(defaults->get("ZT_AppSetting").has_value());
    EXPECT_TRUE(defaults->get("App_JobModel_DictListKey").has_value());
    EXPECT_TRUE(fs::exists(AppMainCntlr::appSettingFilePath()));
    EXPECT_EQ(output.count("connectOrDisconnectForAllPlugin NO"), 1);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(window.count("clearIconCache"), 1);
}

TEST_F(LaunchTest, AfterAResetTheSettingsGoAndTheRelaunchToolGetsTheBundlePath) {
    // The relaunch tool records how it was started.
    const fs::path argvFile = app.path().parent_path() / "relaunch-argv";
    const fs::path tool = app.resourcesPath() / "RelaunchQMK";
    {
        // The inner scope closes the script before it is started; many Unix systems refuse to
        // execute a file that is still open for writing.
        std::ofstream script(tool);
        // The script writes the argument count and then each argument on its own line to a
        // temporary file and renames it. The waiting loop below therefore cannot see a
        // half-written file.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << argvFile.string() << ".tmp'\nmv '"
               << argvFile.string() << ".tmp' '" << argvFile.string() << "'\n";
    }
    fs::permissions(tool, fs::perms::owner_all);
    const fs::path dataSourcePrefs = ztq::Preferences::pathForDomain("com.halvorSystems.ztQ417");
    {
        // A value in the data source's own settings domain, stored beforehand to show that the
        // reset leaves that domain alone.
        ztq::Preferences ds(dataSourcePrefs);
        ds.set("CapData", Value(1));
        ASSERT_TRUE(ds.save());
    }

    RecordingMainWindow window;
    PrefsCntlr prefs(nullptr);
    prefs.setPrefsModel(std::make_shared<PrefsModel>());
    AppMainCntlr cntlr;
    cntlr.setPrefsCntlr(&prefs);
    cntlr.setIsTerminateByInitInPrefs(true);
    cntlr.applicationWillTerminate();

    // Checks the shared settings object first and then a new one read from the same path, so that
    // values left on disk would show up as well.
    EXPECT_TRUE(standardUserDefaults()->dictionary().empty());
    EXPECT_TRUE(ztq::Preferences(standardUserDefaults()->path()).dictionary().empty());
    EXPECT_FALSE(fs::exists(AppMainCntlr::appSettingFilePath()));
    EXPECT_TRUE(ztq::Preferences(dataSourcePrefs).get("CapData").has_value());

    // The tool runs as a separate process, so its file appears at some later moment. After ten
    // seconds the loop gives up, and the missing lines then fail the comparison.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(argvFile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(argvFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The first line is the argument count and the second the argument itself: the tool receives
    // the bundle path and nothing else.
    EXPECT_EQ(lines, (std::vector<std::string>{"1", app.path().string()}));
}

TEST_F(LaunchTest, AResetWithoutTheRelaunchToolStillEmptiesTheSettings) {
    RecordingMainWindow window;
    AppMainCntlr cntlr;
    int started = 0;
    // Counts the starts and reports success through the comma operator. The bundle holds no
    // relaunch tool in this test, so the starter must not be called, while the settings are
    // emptied all the same.
    AppMainCntlr::setRelaunchStarter([&](const QString&, const QString&) { return ++started, true; });
    cntlr.setIsTerminateByInitInPrefs(true);
    cntlr.applicationWillTerminate();
    EXPECT_TRUE(standardUserDefaults()->dictionary().empty());
    EXPECT_EQ(started, 0);
}

}  // namespace
