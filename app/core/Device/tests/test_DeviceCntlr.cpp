// The device controller against the scripted data source through our manager: the search
// with the helper's polling paused around it, the open failures and their panels, the
// scan and driver-settings sessions, the callback (deferred messages, device events, the
// one abort from inside event 0x8004), close request and close OK, and the calibration
// data handed from one session to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CallLog.h"
#include "QmkDeviceCntlr.h"
#include "RecordingAlert.h"
#include "RecordingManager.h"
#include "ScriptedSource.h"
#include "TestAppBundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "twain/DataSourceManager.h"

using namespace qmk;
using qmk::test::RecordingAlert;
using qmk::test::ScriptedCall;
using qmk::test::ScriptedSource;
namespace plist = ztq::plist;

namespace {

// The model's identity, as the application's Info.plist names it. Not the build's own
// source, which the manager lists too.
constexpr char kModelIdentity[] =
    "manufacturer Test Maker\n"
    "family Test Family\n"
    "product Test Model\n";

// Stands in for the application. Only the notifying calls are recorded. The three const queries
// answer from the public fields and leave no line, so exact comparisons with calls() do not depend
// on how often the controller asks.
class Delegate : public QmkDeviceAppDelegate, public qmk::test::CallLog {
public:
    int pages = 0;
    // Tests set this after openDS() to decide whether a later close request finds the application
    // in its scanning state.
    bool scanning = false;
    // A cancel still waiting on the main thread. Set before openDS() it is relayed by the enable;
    // set afterwards it makes event 0x8004 send the abort.
    bool cancelOnMain = false;

    int countOfImgInfoDict() const override { return pages; }
    void scanReadyByTwainCB() override { record("scanReadyByTwainCB"); }
    void performSetAppStateNum(int state) override { record("state " + std::to_string(state)); }
    bool isExeScningState() const override { return scanning; }
    bool isScnCancelOnMain() const override { return cancelOnMain; }
    void scanCancelOnMainFromDeviveCntlr() override { record("relayCancel"); }
    void resetScanCancelRelay() override { record("resetScanCancelRelay"); }
};

// Records where the transfer side would take the page.
class Controller : public QmkDeviceCntlr {
public:
    using QmkDeviceCntlr::QmkDeviceCntlr;
    // Not owned, and dereferenced without a check: it must be set before a transfer is signalled,
    // which make() does.
    qmk::test::CallLog* log = nullptr;
    // Replaces the real transfer, so a test sees when it would start without any page being read.
    void xferReady() override { log->record("xferReady"); }
};

// "PASSTHRU GtSd", "USERINTERFACE ENABLEDS", "CALLBACK DEVICEEVENT": one line a call.
std::vector<std::string> names(const std::vector<ScriptedCall>& calls) {
    // The source's order is kept, and the pass-through command is added after the message. A test
    // that needs the capability traffic must read calls() directly, as the close OK test does.
    std::vector<std::string> out;
    for (const ScriptedCall& c : calls) {
        if (c.dat == "CAPABILITY") {
            continue;  // the push and pull have their own tests
        }
        std::string line = c.dat + " " + c.msg;
        if (!c.field("cmd").empty()) {
            line += " " + c.field("cmd");
        }
        out.push_back(line);
    }
    return out;
}

// Gives each test a bundle naming the model, a folder for scripted sources and recorders for both
// kinds of panel. No controller exists until the test calls make(), so sources can be put in the
// folder first.
class DeviceCntlrTest : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        // These three values must equal the manufacturer, family and product in kModelIdentity; if
        // they differ, the search finds no source and nearly every test here fails at its open.
        app.setInfoValue("VUDSManufacturer", plist::Value("Test Maker"));
        app.setInfoValue("VUDSProductFamily", plist::Value("Test Family"));
        app.setInfoValue("VUDSProductName", plist::Value("Test Model"));
        app.install();
        alert = RecordingAlert::installVuAlert();
        plain = RecordingAlert::installPlain();
    }
    void TearDown() override {
        // The controller goes first, while the delegate it points to, the alert recorders and the
        // main loop are all still there.
        cntlr.reset();
        RecordingAlert::resetAlerts();
        MainLoopTest::TearDown();
    }

    // The controller, its delegate and the helper hook.
    Controller& make() {
        // A second call would destroy the earlier controller, so a reference returned before it
        // must not be used again.
        cntlr = std::make_unique<Controller>();
        // The log is the delegate itself, as is the target of the polling hook below. Transfers,
        // polling changes and application calls therefore land in one list, and their order
        // relative to each other can be checked.
        cntlr->log = &delegate;
        cntlr->setAppDelegate(&delegate);
        cntlr->setWatchingDeviceBtnHook([this](bool on) { delegate.record(on ? "Timr 1" : "Timr 0"); });
        return *cntlr;
    }

    // The message keys of every panel shown, in order.
    std::vector<std::string> panels() const {
        // Panels of the first recorder come before all plain ones, whatever the time between them;
        // the order is that of showing only within one recorder. Comparing the whole list also
        // proves that no plain panel appeared unexpectedly.
        std::vector<std::string> keys;
        for (const auto& r : alert->runs()) {
            keys.push_back(r.panel.informativeText);
        }
        for (const auto& r : plain->runs()) {
            keys.push_back("plain " + r.panel.informativeText);
        }
        return keys;
    }

    // Gives the main run loop a turn of zero length: work already queued runs, and nothing is
    // waited for. Needed after fire() wherever the callback defers its work.
    void drain() { ztq::mainRunLoop().runFor(std::chrono::milliseconds(0)); }

    qmk::test::TestAppBundle app;
    qmk::test::DataSourcesFolder folder;
    std::shared_ptr<RecordingAlert> alert;
    std::shared_ptr<RecordingAlert> plain;
    Delegate delegate;
    std::unique_ptr<Controller> cntlr;
    std::shared_ptr<InputModel> input = std::make_shared<InputModel>();
};

using Calls = std::vector<std::string>;

// Two sources are present, and the one that does not match sorts first by name, so simply taking
// the first in name order would open the wrong one.
TEST_F(DeviceCntlrTest, ScanSessionSearchesWithPollingPausedAndEnablesWithoutWindow) {
    ScriptedSource other(folder, "A_Other");
    ScriptedSource model(folder, "B_Model", kModelIdentity);
    Controller& c = make();
    // The polling pause brackets the search: nothing reached the model before it, the
    // open is the last call before its end.
    c.setWatchingDeviceBtnHook([&](bool on) {
        // Replaces the hook from make() and reads the model's log at the very moment polling
        // changes. The empty check is needed because back() on an empty vector is undefined.
        const std::vector<ScriptedCall> calls = model.calls();
        delegate.record((on ? "Timr 1 after " : "Timr 0 after ") +
                        (calls.empty() ? std::string("nothing") : calls.back().dat + " " + calls.back().msg));
    });
    // These three flags play leftovers of an earlier session. The open has to lower them,
    // otherwise the new scan would start out cancelled, already ended or still transferring.
    c.setIsScanCancel(true);
    c.setIsFinishMSGReset(true);
    c.setIsRunningMemXfer(true);

    ASSERT_TRUE(c.openDS(input, false, true));

    EXPECT_EQ(delegate.calls(),
              (Calls{"Timr 0 after nothing", "Timr 1 after IDENTITY OPENDS", "resetScanCancelRelay"}));
    // The other source may be asked for its identity during the search, so its log need not be
    // empty; it just must not be opened.
    const Calls otherCalls = names(other.calls());
    EXPECT_EQ(std::count(otherCalls.begin(), otherCalls.end(), "IDENTITY OPENDS"), 0);
    EXPECT_EQ(c.curInputModel(), input);
    EXPECT_FALSE(c.isScanCancel());
    EXPECT_FALSE(c.isFinishMSGReset());
    EXPECT_FALSE(c.isRunningMemXfer());
    EXPECT_FALSE(c.wasSentCancelToDS());
    EXPECT_EQ(c.curDSState(), VU_TWAINHandler::kStateSourceEnabled);

    // What comes before the open belongs to the search. The exact comparison starts at IDENTITY
    // OPENDS and shows that the calibration data goes down between the open and the enable.
    const Calls session = names(model.calls());
    const auto open = std::find(session.begin(), session.end(), "IDENTITY OPENDS");
    ASSERT_NE(open, session.end());
    EXPECT_EQ(Calls(open, session.end()),
              (Calls{"IDENTITY OPENDS", "PASSTHRU PASSTHRU StSd", "USERINTERFACE ENABLEDS"}));
    // Nothing kept yet: a null data object; no window.
    const ScriptedCall stsd = model.calls("PASSTHRU").back();
    EXPECT_EQ(stsd.field("bytes"), "0");
    EXPECT_EQ(stsd.field("data"), "");
    const ScriptedCall enable = model.calls("USERINTERFACE").back();
    EXPECT_EQ(enable.field("showui"), "0");
    EXPECT_TRUE(panels().empty());
}

// One way for openDS() to answer no: the model's script, the arguments, the message key of the one
// panel expected and the calls the model should have seen.
struct OpenFailure {
    const char* name;
    const char* script;  // after the model's identity; null: no model at all
    bool hasInput;
    bool driverMode;
    const char* key;
    Calls tail;  // the model's calls from its open on
};

class OpenFailureTest : public DeviceCntlrTest, public ::testing::WithParamInterface<OpenFailure> {};

// Whatever the cause, polling is paused and resumed exactly once, no application state is set and
// the source ends up closed. A failure path that skipped the resume would leave the polling off.
TEST_P(OpenFailureTest, ClosesTheSourceAndShowsTheKey) {
    const OpenFailure& f = GetParam();
    // Present in every case, so the search without a model still has a source to look at and turn
    // down.
    ScriptedSource other(folder, "A_Other");
    std::unique_ptr<ScriptedSource> model;
    if (f.script != nullptr) {
        model = std::make_unique<ScriptedSource>(folder, "B_Model", std::string(kModelIdentity) + f.script);
    }
    Controller& c = make();

    EXPECT_FALSE(c.openDS(f.hasInput ? input : nullptr, f.driverMode, true));

    // The comparison covers both recorders, so a second panel of either kind fails the test.
    EXPECT_EQ(panels(), (Calls{f.key}));
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.messageText, "Error");
    EXPECT_EQ(alert->runs()[0].panel.style, kCriticalAlertStyle);
    EXPECT_EQ(delegate.count("Timr 0"), 1);
    EXPECT_EQ(delegate.count("Timr 1"), 1);
    EXPECT_EQ(delegate.count("state"), 0);
    EXPECT_FALSE(c.twHandler().isSourceOpen());
    if (model) {
        const Calls session = names(model->calls());
        const auto open = std::find(session.begin(), session.end(), "IDENTITY OPENDS");
        EXPECT_EQ(open == session.end() ? Calls{} : Calls(open, session.end()), f.tail);
    }
}

// With return code 1 from the open, STATUS GET supplies the condition: 3 selects
// Err_NotLoadScannerDriver, 23 selects Err_NotUseScannerDriver. Neither sends CLOSEDS, since
// nothing was opened. A missing input and a failed push come after the open, so the source is
// closed, but no StSd or enable has gone out yet. A refused driver window is still followed by
// DISABLEDS before the close.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"NoMatchingSource", nullptr, true, false, "Err_NotUseScannerDriver", {}},
        OpenFailure{"NoDataSourceCondition",
                    "result IDENTITY OPENDS 1 3\n",
                    true,
                    false,
                    "Err_NotLoadScannerDriver",
                    {"IDENTITY OPENDS", "STATUS GET"}},
        OpenFailure{"OtherCondition",
                    "result IDENTITY OPENDS 1 23\n",
                    true,
                    false,
                    "Err_NotUseScannerDriver",
                    {"IDENTITY OPENDS", "STATUS GET"}},
        OpenFailure{
            "NoInput", "", false, false, "Err_DriverSetFault", {"IDENTITY OPENDS", "IDENTITY CLOSEDS"}},
        OpenFailure{"PushFails",
                    "result CAPABILITY SET 1\n",
                    true,
                    false,
                    "Err_DriverSetFault",
                    {"IDENTITY OPENDS", "IDENTITY CLOSEDS"}},
        OpenFailure{"DriverWindowRefused",
                    "result USERINTERFACE ENABLEDSUIONLY 1\n",
                    true,
                    true,
                    "Err_NotLoadScannerDriver",
                    {"IDENTITY OPENDS", "USERINTERFACE ENABLEDSUIONLY", "USERINTERFACE DISABLEDS",
                     "IDENTITY CLOSEDS"}}),
    [](const auto& param) { return std::string(param.param.name); });

// In scan mode a refused enable is no failed open: openDS() answers true and state 104 carries the
// bad news. The refused driver window above differs, answering false with a panel.
TEST_F(DeviceCntlrTest, FailedScanEnableAnswersYesWithState104AndNoPanel) {
    ScriptedSource model(folder, "Model", std::string(kModelIdentity) + "result USERINTERFACE ENABLEDS 1\n");
    Controller& c = make();
    // Two bytes kept from before, so that their loss during the close can be seen at the end of
    // the test.
    c.setShadingData(std::vector<std::uint8_t>{1, 2});

    EXPECT_TRUE(c.openDS(input, false, false));

    EXPECT_TRUE(panels().empty());
    EXPECT_EQ(delegate.count("state 104"), 1);
    const Calls session = names(model.calls());
    const auto open = std::find(session.begin(), session.end(), "IDENTITY OPENDS");
    ASSERT_NE(open, session.end());
    // The source's calibration data is fetched back before it closes; it has none, so
    // the kept data goes.
    EXPECT_EQ(Calls(open, session.end()),
              (Calls{"IDENTITY OPENDS", "PASSTHRU PASSTHRU StSd", "USERINTERFACE ENABLEDS",
                     "USERINTERFACE DISABLEDS", "PASSTHRU PASSTHRU GtBS", "PASSTHRU PASSTHRU GtSd",
                     "IDENTITY CLOSEDS"}));
    EXPECT_FALSE(c.shadingData());
}

// The open succeeds although the cancel is already pending. The relay must come before state 104.
TEST_F(DeviceCntlrTest, CancelPendingOnMainAtEnableIsRelayed) {
    ScriptedSource model(folder, "Model", kModelIdentity);
    Controller& c = make();
    delegate.cancelOnMain = true;
    EXPECT_TRUE(c.openDS(input, false, true));
    const Calls calls = delegate.calls();
    // Only the last two entries matter. The hook has already recorded the pause and the resume, so
    // stepping back two from the end stays inside the list.
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"relayCancel", "state 104"}));
}

// Follows the cancel through two sessions: event 0x8004 without one, then two events after it,
// then a fresh session whose cancel comes from the delegate.
TEST_F(DeviceCntlrTest, OneAbortPerSessionSentInsideEvent8004AfterOneDispatch) {
    ScriptedSource model(folder, "Model", kModelIdentity);
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, false, true));
    model.clearLog();

    // Without a cancel the reading event sends nothing.
    EXPECT_EQ(model.fire(MSG_DEVICEEVENT, kDeviceEventReading), TWRC_SUCCESS);
    // The CALLBACK line comes after DEVICEEVENT GET, so the log notes it once the callback has
    // returned. Anything listed before it was therefore sent from inside the event.
    EXPECT_EQ(names(model.calls()), (Calls{"DEVICEEVENT GET", "CALLBACK DEVICEEVENT"}));

    // Queued main-thread work runs in the event's one dispatch, before the abort.
    std::string seenInDispatch;
    // This only queues the block. Run on the spot, it would have found the CALLBACK line of the
    // first event as the last call; finding DEVICEEVENT GET instead puts it after the event was
    // fetched and before the abort.
    ztq::MainThread::perform(
        [&] { seenInDispatch = names(model.calls()).empty() ? "" : names(model.calls()).back(); }, false,
        ztq::kCommonRunModes);
    model.clearLog();
    // Must follow openDS(), which lowers the flag.
    c.setIsScanCancel(true);
    // Two events with the cancel still standing: the first sends AbRq, the second finds it already
    // sent and only fetches the event.
    EXPECT_EQ(model.fire(MSG_DEVICEEVENT, kDeviceEventReading), TWRC_SUCCESS);
    EXPECT_EQ(model.fire(MSG_DEVICEEVENT, kDeviceEventReading), TWRC_SUCCESS);
    EXPECT_EQ(seenInDispatch, "DEVICEEVENT GET");
    EXPECT_EQ(names(model.calls()),
              (Calls{"DEVICEEVENT GET", "PASSTHRU PASSTHRU AbRq", "CALLBACK DEVICEEVENT", "DEVICEEVENT GET",
                     "CALLBACK DEVICEEVENT"}));
    // The abort command carries no data, hence a byte count of 0.
    const ScriptedCall abort = model.calls("PASSTHRU").front();
    EXPECT_EQ(abort.field("bytes"), "0");
    EXPECT_TRUE(c.wasSentCancelToDS());

    // The next session may abort again; a cancel waiting on the main thread counts too.
    c.closeRequest();
    ASSERT_TRUE(c.openDS(input, false, true));
    EXPECT_FALSE(c.wasSentCancelToDS());
    // Drops the StSd of the reopening from the log, so the single pass-through call counted below
    // can only be the abort.
    model.clearLog();
    // Set after the open, because a cancel pending at the enable would be relayed there. The open
    // has also lowered the controller's own flag, which leaves the delegate's answer as the sole
    // reason for this abort.
    delegate.cancelOnMain = true;
    model.fire(MSG_DEVICEEVENT, kDeviceEventReading);
    EXPECT_EQ(model.calls("PASSTHRU").size(), 1u);
}

// One device event in a given mode, with the exact list of delegate calls it should cause; an
// empty list means the application hears nothing.
struct EventCase {
    const char* name;
    bool driverMode;
    bool cancel;
    TW_UINT32 event;
    Calls expected;
};

class DeviceEventTest : public DeviceCntlrTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeviceEventTest, ReachesTheApplicationOnlyInScanModeWithoutCancel) {
    const EventCase& e = GetParam();
    ScriptedSource model(folder, "Model", kModelIdentity);
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, e.driverMode, true));
    // The cancel has to be set after the open, which resets it. Clearing the delegate's calls next
    // removes the lines written by the open.
    c.setIsScanCancel(e.cancel);
    delegate.clearCalls();
    model.fire(MSG_DEVICEEVENT, e.event);
    EXPECT_EQ(delegate.calls(), e.expected);
    // A driver-mode open sends no StSd and gives 0, a scan-mode open gives 1. An abort on top
    // would make it 2 in scan mode, so this shows that a cancel alone does not abort on events
    // other than 0x8004.
    EXPECT_TRUE(model.calls("PASSTHRU").size() <= 1u);  // the StSd of the open at most
}

// Accepted proves that 0x8003 gives state 101 in a plain scan session. The last two cases repeat
// that event and change one condition each, so the mode or the cancel alone accounts for the
// silence.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceEventTest,
                         ::testing::Values(EventCase{"Accepted", false, false, 0x8003, {"state 101"}},
                                           EventCase{
                                               "ScanStarting", false, false, 0x8002, {"scanReadyByTwainCB"}},
                                           EventCase{"Other", false, false, 0x8001, {}},
                                           EventCase{"DriverMode", true, false, 0x8003, {}},
                                           EventCase{"CancelAsked", false, true, 0x8003, {}}),
                         [](const auto& param) { return std::string(param.param.name); });

// The application is told inside the callback, while the transfer waits for the main loop:
// xferReady appears only after drain().
TEST_F(DeviceCntlrTest, TransferReadyTellsTheApplicationAtOnceAndQueuesTheTransfer) {
    ScriptedSource model(folder, "Model", kModelIdentity);
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, false, true));
    delegate.clearCalls();
    model.fire(MSG_XFERREADY);
    EXPECT_EQ(delegate.calls(), (Calls{"scanReadyByTwainCB"}));
    drain();
    EXPECT_EQ(delegate.calls(), (Calls{"scanReadyByTwainCB", "xferReady"}));
}

// The three conditions that decide how a close request ends, and whether state 104 is expected.
struct CloseRequestCase {
    const char* name;
    bool scanning;
    bool transferring;
    bool driverMode;
    bool to104;
};

class CloseRequestTest : public DeviceCntlrTest, public ::testing::WithParamInterface<CloseRequestCase> {};

TEST_P(CloseRequestTest, EndsTheSessionQueued) {
    const CloseRequestCase& r = GetParam();
    // The source hands over three calibration bytes through a memory handle, so a scan-mode close
    // has something to bring back.
    ScriptedSource model(folder, "Model", std::string(kModelIdentity) + "passthru GtSd hex:0a0b0c handle\n");
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, r.driverMode, true));
    delegate.scanning = r.scanning;
    // Set after the open, which lowers this flag.
    c.setIsRunningMemXfer(r.transferring);
    std::vector<std::string> posted;
    // The block refers to a local vector, so the observer, registered under this fixture as its
    // owner, must be removed before the test returns.
    ztq::NotificationCenter::defaultCenter().addObserver(
        kDriverTerminateUINotification, nullptr, [&](ztq::Notification& n) { posted.push_back(n.name); },
        this);
    model.clearLog();
    delegate.clearCalls();

    model.fire(MSG_CLOSEDSREQ);
    EXPECT_EQ(names(model.calls()), (Calls{"CALLBACK CLOSEDSREQ"}));  // deferred
    drain();
    ztq::NotificationCenter::defaultCenter().removeObservers(this);

    EXPECT_EQ(delegate.count("state 104"), r.to104 ? 1 : 0);
    const Calls fetch = {"PASSTHRU PASSTHRU GtBS", "PASSTHRU PASSTHRU GtSd"};
    Calls expected = {"CALLBACK CLOSEDSREQ", "USERINTERFACE DISABLEDS"};
    // Driver mode skips the calibration fetch and posts the terminate notification; scan mode does
    // the reverse. The fetch lies between disable and close, while the source is still open to
    // answer it.
    if (!r.driverMode) {
        expected.insert(expected.end(), fetch.begin(), fetch.end());
    }
    expected.push_back("IDENTITY CLOSEDS");
    EXPECT_EQ(names(model.calls()), expected);
    EXPECT_EQ(posted.size(), r.driverMode ? 1u : 0u);
    if (!r.driverMode) {
        EXPECT_EQ(c.shadingData(), (std::vector<std::uint8_t>{0x0a, 0x0b, 0x0c}));
    }
}

// State 104 needs a running scan with no page transfer, outside driver mode. WhileTransferring and
// DriverWindow each change one condition of WhileScanning, and AfterTheScan drops the scanning
// itself.
INSTANTIATE_TEST_SUITE_P(Cases, CloseRequestTest,
                         ::testing::Values(CloseRequestCase{"WhileScanning", true, false, false, true},
                                           CloseRequestCase{"WhileTransferring", true, true, false, false},
                                           CloseRequestCase{"AfterTheScan", false, false, false, false},
                                           CloseRequestCase{"DriverWindow", true, false, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeviceCntlrTest, CloseOkInDriverModePullsThenPostsBothNotifications) {
    ScriptedSource model(folder, "Model", kModelIdentity);
    Controller& c = make();
    input->setCap_XFERCOUNT(3);
    ASSERT_TRUE(c.openDS(input, true, true));
    // Makes the input differ from the source, so reading 3 at the end proves a real pull: without
    // one the value would still be 5.
    input->setCap_XFERCOUNT(5);  // the source still holds the 3 pushed
    std::vector<std::string> order;
    auto& center = ztq::NotificationCenter::defaultCenter();
    for (const char* name : {kDriverMSGCloseDSOKNotification, kDriverTerminateUINotification}) {
        center.addObserver(
            name, nullptr,
            [&](ztq::Notification& n) {
                // Reads the unfiltered log, where capability calls show. Both notifications find
                // GETCURRENT as the last call, so they go out after the pull and before the window
                // is disabled.
                order.push_back(n.name + " after " + model.calls().back().dat + " " +
                                model.calls().back().msg);
            },
            this);
    }
    model.clearLog();

    model.fire(MSG_CLOSEDSOK);
    drain();
    center.removeObservers(this);

    EXPECT_EQ(order, (Calls{"Driver_MSG_CLOSEDSOK_Notification after CAPABILITY GETCURRENT",
                            "Driver_TerminateUI_Notification after CAPABILITY GETCURRENT"}));
    EXPECT_EQ(input->cap_XFERCOUNT(), 3);  // read back into the input setting
    // The pull is missing from this list because names() leaves capability calls out; it took
    // place between the callback and the disable.
    const Calls session = names(model.calls());
    EXPECT_EQ(session, (Calls{"CALLBACK CLOSEDSOK", "USERINTERFACE DISABLEDS", "IDENTITY CLOSEDS"}));
    EXPECT_TRUE(panels().empty());
}

// A failed pull withholds the close OK notification, but the terminate notification still goes out
// and the source is still closed.
TEST_F(DeviceCntlrTest, CloseOkWhosePullFailsQueuesThePanelAndStillEndsTheWindow) {
    ScriptedSource model(folder, "Model", std::string(kModelIdentity) + "result CAPABILITY GETCURRENT 1\n");
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, true, true));
    std::vector<std::string> posted;
    auto& center = ztq::NotificationCenter::defaultCenter();
    // An empty name observes every notification. The prefix test inside keeps those of the driver
    // window, so an unexpected close OK notification would be caught too.
    center.addObserver(
        {}, nullptr,
        [&](ztq::Notification& n) {
            if (n.name.rfind("Driver_", 0) == 0) {
                posted.push_back(n.name);
            }
        },
        this);
    // Called directly instead of through fire(), so the close runs at once and the panel is the
    // only part left for the main loop.
    c.closeOK();
    EXPECT_TRUE(panels().empty());  // queued, not shown inside the close
    drain();
    center.removeObservers(this);
    EXPECT_EQ(posted, (Calls{"Driver_TerminateUI_Notification"}));
    EXPECT_EQ(panels(), (Calls{"Err_NotGetSetting"}));
    EXPECT_FALSE(c.twHandler().isSourceOpen());
}

TEST_F(DeviceCntlrTest, CalibrationDataGoesBackToTheNextSessionAndAFailedProbeDropsIt) {
    ScriptedSource model(folder, "Model", std::string(kModelIdentity) + "passthru GtSd hex:0a0b0c handle\n");
    Controller& c = make();
    ASSERT_TRUE(c.openDS(input, false, true));
    c.closeOK();  // a scan-mode close fetches it
    ASSERT_EQ(c.shadingData(), (std::vector<std::uint8_t>{0x0a, 0x0b, 0x0c}));

    model.clearLog();
    // The second open sends down the three bytes fetched by the first session's close, where a
    // controller with nothing kept sends a length of 0.
    ASSERT_TRUE(c.openDS(input, false, true));
    const ScriptedCall stsd = model.calls("PASSTHRU").back();
    EXPECT_EQ(stsd.field("cmd"), "StSd");
    EXPECT_EQ(stsd.field("bytes"), "3");
    EXPECT_EQ(stsd.field("data"), "0a0b0c");

    // The probe fails: the kept data goes and 'GtSd' is not sent.
    model.setScript(std::string(kModelIdentity) + "result PASSTHRU PASSTHRU 1 cmd=GtBS\n");
    // The new script replaces the old one entirely, which is why it repeats the identity, and it
    // takes effect in the session already open. From here the GtBS probe answers 1.
    model.reload();
    model.clearLog();
    c.closeOK();
    EXPECT_FALSE(c.shadingData());
    EXPECT_EQ(names(model.calls()),
              (Calls{"USERINTERFACE DISABLEDS", "PASSTHRU PASSTHRU GtBS", "IDENTITY CLOSEDS"}));
}

// The members without callers, and the callback's reference value.
TEST_F(DeviceCntlrTest, PassThroughMembersAndStatus) {
    // The status bytes 00 00 01 00 are read with the low byte first: 1 shifted left by 16 bits
    // gives 0x10000. The device information is 16 bytes long, so its last one, at index 15, is
    // 0x10.
    ScriptedSource model(folder, "Model",
                         std::string(kModelIdentity) + "passthru GtBS hex:00000100\n" +
                             "passthru GtDI hex:0102030405060708090a0b0c0d0e0f10\n");
    Controller& c = make();
    ASSERT_EQ(c.findDSAndOpenDS(), TWRC_SUCCESS);
    EXPECT_EQ(c.getDeviceBtnStatus(), 0x10000u);
    EXPECT_EQ(c.getDeviceInfo().bytes[15], 0x10);
    EXPECT_EQ(c.resetRollerCount(kPassThruResetRoller), TWRC_SUCCESS);
    EXPECT_EQ(model.calls("PASSTHRU").back().field("cmd"), "RtRC");
    EXPECT_EQ(c.getStatusCC(), TWCC_SUCCESS);
    EXPECT_EQ(c.closeDSForAppQuit(), TWRC_SUCCESS);
    // Closed: the commands fail and answer zero.
    EXPECT_EQ(c.getDeviceBtnStatus(), 0u);
    EXPECT_EQ(c.getDeviceInfo().bytes[15], 0);
}

TEST_F(DeviceCntlrTest, SharedInstanceLivesUntilTerminated) {
    QmkDeviceCntlr* shared = QmkDeviceCntlr::sharedDeviceCntlr();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(QmkDeviceCntlr::sharedDeviceCntlr(), shared);
    EXPECT_EQ(shared->curDSState(), VU_TWAINHandler::kStateManagerOpen);  // the callback opened it
    // Destroys the shared controller, after which the pointer taken above must not be used.
    QmkDeviceCntlr::terminateDeviceCntlr();
    QmkDeviceCntlr* next = QmkDeviceCntlr::sharedDeviceCntlr();
    // Checks the handle instead of comparing addresses, because the new object may be placed where
    // the old one was.
    EXPECT_NE(next->callbackRefCon(), 0u);
    QmkDeviceCntlr::terminateDeviceCntlr();
}

// The callback's reference is a 32-bit value, too small for a 64-bit pointer, so each controller
// registers a handle that the static callback uses to find it.
TEST(DeviceCntlrCallback, RegisteredWithAHandleAndUnknownHandlesIgnored) {
    qmk::test::RecordingManager rec;
    {
        QmkDeviceCntlr first(rec.manager());
        QmkDeviceCntlr second(rec.manager());
        std::vector<TW_UINT32> refCons;
        for (const auto& call : rec.calls) {
            if (call.dat == DAT_CALLBACK && call.msg == MSG_REGISTER_CALLBACK) {
                refCons.push_back(call.callback.RefCon);
                EXPECT_EQ(call.callback.CallBackProc,
                          reinterpret_cast<TW_MEMREF>(&QmkDeviceCntlr::TWAIN_ScanCallback));
            }
        }
        // Registration happens in the constructor, so the handles come in the order of
        // construction.
        EXPECT_EQ(refCons, (std::vector<TW_UINT32>{first.callbackRefCon(), second.callbackRefCon()}));
        EXPECT_NE(first.callbackRefCon(), second.callbackRefCon());
    }
    // A message for a controller that went is dropped.
    rec.calls.clear();
    // Both controllers ended with the scope above, so no living one answers to this handle. The
    // callback still reports success and makes no call to the manager.
    EXPECT_EQ(QmkDeviceCntlr::TWAIN_ScanCallback(nullptr, nullptr, DG_CONTROL, DAT_NULL, MSG_DEVICEEVENT,
                                                 reinterpret_cast<TW_MEMREF>(TW_UINTPTR{1})),
              TWRC_SUCCESS);
    EXPECT_TRUE(rec.calls.empty());
}

// A block shorter than its length field claims is no calibration data; it is still freed.
TEST(DeviceCntlrShading, DamagedBlockDropsTheKeptDataAndIsFreed) {
    qmk::test::RecordingManager rec;
    QmkDeviceCntlr cntlr(rec.manager());
    cntlr.setShadingData(std::vector<std::uint8_t>{9});
    // Stands in for the source: only the shading command gets a block. The other commands, the
    // probe among them, return without touching the data.
    rec.reply = [&](TW_UINT16 dat, TW_UINT16, TW_MEMREF data) {
        if (dat != DAT_PASSTHRU) {
            return;
        }
        auto* p = static_cast<TW_PASSTHRU*>(data);
        TW_UINT32 command = 0;
        std::memcpy(&command, p->pCommand, sizeof command);
        if (command != kPassThruGetShading) {
            return;
        }
        ASSERT_GE(p->DataBytes, sizeof(TW_HANDLE));
        // Six bytes are a four-byte length field and two bytes of data, yet the field claims 100.
        // Trusting it would read far past the end of the block.
        TW_HANDLE block = rec.manager().memAllocate(6);
        const TW_UINT32 claimed = 100;
        std::memcpy(DSM_MemLock(block), &claimed, sizeof claimed);
        // The buffer receives the handle, not the data itself, so the controller has to free the
        // block even when it rejects the contents; the count of frees checks that.
        std::memcpy(p->pData, &block, sizeof block);
    };
    cntlr.getShadingDataOnPassThru();
    EXPECT_FALSE(cntlr.shadingData());
    EXPECT_EQ(rec.frees, 1);
}

}  // namespace
