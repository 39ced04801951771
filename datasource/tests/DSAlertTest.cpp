// The model data source's alerts: the table of result codes with the bundle's English
// texts, the answers and who shows them (the application's class, the plain alert, a
// notification for a background-only host, nobody), the continue-mode dialog, and the
// roller and pad reminders with "CheckErrorMessage". No scanner and no device lock:
// the scanner object's status answers are scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "caps/CapRecord.h"
#include "entry/ClientApp.h"
#include "foundation/Alert.h"
#include "foundation/Bundle.h"
#include "model/AlertTable.h"
#include "support/ClientIdentity.h"
#include "support/FakeUIController.h"
#include "support/TestModelSource.h"
#include "vscanner/ScannerProtocol.h"

namespace {

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using ztq::ds::test::ControllerScript;
using ztq::ds::test::FakeScanner;
using ztq::ds::test::FakeUIController;
using ztq::ds::test::RecordingPresenter;
using ztq::ds::test::TestModelSource;

// A bundle holding the data source's strings table as installed.
std::shared_ptr<const ztq::Bundle> stringsBundle(const ztq::test::TempDir& dir) {
    const fs::path bundle = dir.path() / "ZTQ417.ds";
    // This also creates Contents, and it has to come first: copy_file does not make missing parent
    // directories.
    fs::create_directories(bundle / "Contents/Resources/en.lproj");
    ztq::test::writeFile(bundle / "Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                         "<string>com.halvorSystems.ztQ417</string></dict></plist>");
    // The texts are the real English table, so changing a wording there breaks the tests that
    // compare titles. Without options copy_file throws if the target exists, so call this helper
    // once per TempDir.
    fs::copy_file(ZTQ_DS_RESOURCES_DIR "/en.lproj/Localizable.strings",
                  bundle / "Contents/Resources/en.lproj/Localizable.strings");
    return ztq::Bundle::atPath(bundle);
}

// Gives each test a model source with real strings, a scripted scanner and a presenter that
// records requests instead of showing them. Presenters, the controller class, the current client
// and the preferences live outside the fixture, so TearDown has to undo every one that a test may
// have changed.
class DSAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown does not reset the script, so calls recorded by an earlier test would otherwise
        // still be counted here.
        ControllerScript::reset();
        source.strings = stringsBundle(dir);
        // A fatal failure in SetUp makes the framework skip the test body, while TearDown still
        // runs.
        ASSERT_NE(source.strings, nullptr);
        auto scanner = std::make_unique<FakeScanner>();
        // The raw pointer is taken before the move, because source owns the scanner afterwards. It
        // is valid only as long as source.mScanner keeps this object.
        fakeScanner = scanner.get();
        source.mScanner = std::move(scanner);
        // The starting client is neither the host application nor background-only, so alerts go to
        // the standard presenter unless a test identifies another client.
        identify("Test Maker", "Alert Test", false);
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, standard);
    }
    void TearDown() override {
        // Every name is unregistered whether or not the test used it, so no test has to tidy up
        // after itself, even when an assertion ends it early.
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, nullptr);
        ztq::registerAlertPresenter("VuAlert", nullptr);
        ztq::registerAlertPresenter(ztq::kUserNotificationPresenter, nullptr);
        RegisterUIControllerClass(kUIControllerClassName, nullptr);
        CClientApp::Forget();
        auto prefs = ztq::ds::DataSourcePreferences();
        // These values are saved by setPreference and would reach later tests: low limits would
        // bring up reminders, and "CheckErrorMessage" would show every alert. The removal must be
        // saved too.
        for (const char* key : {"ExchangeRollerCount", "ExchangePadCount", "CheckErrorMessage"}) {
            prefs->remove(key);
        }
        prefs->save();
    }
    // Tests call this again midway to switch client; the next ShowAlert then follows the new
    // identity without a new source being made.
    static void identify(const char* manufacturer, const char* product, bool backgroundOnly) {
        CClientApp::Identify(ztq::ds::test::ClientIdentity(manufacturer, product), backgroundOnly);
    }
    static void setPreference(const char* key, plist::Value value) {
        auto prefs = ztq::ds::DataSourcePreferences();
        prefs->set(key, std::move(value));
        // ASSERT_TRUE leaves only this helper, so after a failed save the calling test still runs
        // on with the old stored value.
        ASSERT_TRUE(prefs->save());
    }

    // Members are destroyed in reverse order, so the directory with the bundle outlives source,
    // which holds that bundle. Keep dir declared before source.
    ztq::test::TempDir dir;
    TestModelSource source;
    FakeScanner* fakeScanner = nullptr;
    std::shared_ptr<RecordingPresenter> standard = std::make_shared<RecordingPresenter>();
};

// Runs each code through the whole chain: its keys, whether it shows an alert, and the finished
// request. The last two rows, 0x123 and 0x90000000, are codes without an entry of their own and
// must fall back to the unknown-error keys.
TEST(AlertTableTest, EveryCodeHasItsKeysAndEnglishTexts) {
    ztq::test::TempDir dir;
    const auto strings = stringsBundle(dir);
    ASSERT_NE(strings, nullptr);
    struct Row {
        uint32_t code;
        const char* title;
        const char* info;
    };
    const Row rows[] = {
        {2, "Memory Error Message", "Memory Error Info"},
        {0x100, "Can Not Talk Message", "Can Not Talk Info"},
        {0x10000, "Not Ready Message", "Not Ready Info"},
        {0x20000, "Medium Not Present Message", "Medium Not Present Info"},
        {0x30000, "Paper Jam Message", "Paper Jam Info"},
        {0x40000, "Cover Open Message", "Cover Open Info"},
        {0x50000, "Double Feed Detect Message", "Double Feed Detect Info"},
        {0x60000, "Lamp Error Message", "Lamp Error Info"},
        {0x70000, "Hardware Error Message", "Hardware Error Info"},
        {0x80000, "Illegal Request Message", "Illegal Request Info"},
        {0xA0000, "Time out Error Message", "Time out Error Info"},
        {0xB0000, "Command Sequence Error Message", "Command Sequence Error Info"},
        {0xC0000, "System Resource Failure Message", "System Resource Failure Info"},
        {0xF0000, "Unknown DeviceError Message", "Unknown DeviceError Info"},
        {0x800000, "No Page Message", "No Page Info"},
        {0x123, "Unknown Error Message", "Unknown Error Info"},
        {0x90000000, "Unknown Error Message", "Unknown Error Info"},
    };
    for (const Row& row : rows) {
        // The trace prints the code in decimal, so a failure for 0x30000 is reported as 196608.
        SCOPED_TRACE(row.code);
        const ztq::ds::SAlertKeys keys = ztq::ds::AlertKeysForCode(row.code);
        EXPECT_STREQ(keys.title, row.title);
        EXPECT_STREQ(keys.info, row.info);
        EXPECT_TRUE(ztq::ds::CodeShowsAlert(row.code));
        const ztq::AlertRequest request = ztq::ds::MakeAlertRequest(row.code, strings.get());
        EXPECT_FALSE(request.messageText.empty());
        EXPECT_FALSE(request.informativeText.empty());
        // Only the empty feeder offers a choice. The order matters, because presenters answer with
        // a button index: 0 is "OK" and 1 is "Cancel".
        const std::vector<std::string> buttons =
            row.code == 0x800000 ? std::vector<std::string>{"OK", "Cancel"} : std::vector<std::string>{"OK"};
        EXPECT_EQ(request.buttons, buttons);
    }
    // These are the codes that ShowAlert answers without asking a presenter: success, end of the
    // batch and a stop.
    for (const uint32_t silent : {0u, 0x400000u, 0x40000000u}) {
        EXPECT_FALSE(ztq::ds::CodeShowsAlert(silent));
    }
    // The unknown-error title carries the code without bit 0x08000000, else 0.
    EXPECT_EQ(ztq::ds::MakeAlertRequest(0x8000001, strings.get()).messageText,
              "An unknown error occurred (1).");
    EXPECT_EQ(ztq::ds::MakeAlertRequest(0x123, strings.get()).messageText, "An unknown error occurred (0).");
    // Without a strings table every text is empty.
    const ztq::AlertRequest bare = ztq::ds::MakeAlertRequest(0x30000, nullptr);
    EXPECT_EQ(bare.messageText, "");
    // The one button is still there with an empty label, so the number of buttons does not depend
    // on the strings table.
    EXPECT_EQ(bare.buttons, std::vector<std::string>{""});
}

// The first conversion that fits an integer takes the number, and a later one stays as written:
// "Error %ld (%i)" with 7 becomes "Error 7 (%i)". "%%" shrinks to one percent sign, and a lone one
// at the end is kept.
TEST(AlertTableTest, FormatTakesOneIntegerAndNothingElse) {
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"Error %d.", "Error 7."},    {"Error %ld (%i)", "Error 7 (%i)"},  // one number only
        {"%@ failed", "7 failed"},    {"%x", "7"},
        {"100%% %d", "100% 7"},       {"%s and %n", "%s and %n"},  // other conversions never read an argument
        {"trailing %", "trailing %"}, {"no number", "no number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ztq::ds::FormatWithInteger(c.format, 7), c.expected) << c.format;
    }
}

TEST_F(DSAlertTest, AnswersFollowTheButtonAndClearTheCondition) {
    // A failure is set beforehand so that the later check for TWCC_SUCCESS proves ShowAlert
    // cleared it, and does not just see the initial state.
    source.SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    standard->answer = 0;
    EXPECT_EQ(source.ShowAlert(0x800000), TWRC_CHECKSTATUS);  // OK: scan again
    EXPECT_EQ(source.GetConditionCode(), TWCC_SUCCESS);
    standard->answer = 1;
    EXPECT_EQ(source.ShowAlert(0x800000), TWRC_CANCEL);
    standard->answer = 0;
    // Button 0 means "scan again" only for the empty feeder. For a paper jam the same index yields
    // TWRC_CANCEL.
    EXPECT_EQ(source.ShowAlert(0x30000), TWRC_CANCEL);
    // This must be fatal, as the lines below index into the requests. Index 2 is the paper jam,
    // after two empty-feeder alerts.
    ASSERT_EQ(standard->requests.size(), 3u);
    EXPECT_EQ(standard->requests[0].messageText, "There is no document in the feeder.");
    EXPECT_EQ(standard->requests[2].messageText, "A paper jam occurred.");
    EXPECT_EQ(standard->requests[2].style, ztq::AlertStyle::Critical);

    // Success, a stop and the end of the batch show nothing.
    EXPECT_EQ(source.ShowAlert(0), TWRC_SUCCESS);
    EXPECT_EQ(source.ShowAlert(0x400000), TWRC_CANCEL);
    EXPECT_EQ(source.ShowAlert(0x40000000), TWRC_SUCCESS);
    // The count is unchanged, so the three codes above reached no presenter although their answers
    // differ.
    EXPECT_EQ(standard->requests.size(), 3u);
}

// "VuAlert" is registered before both alerts, so registration alone does not select it; the client
// must also be the host application. The choice is made at each alert, since the same source
// changes presenter after the second identify.
TEST_F(DSAlertTest, TheApplicationAsHostGetsItsOwnAlertClass) {
    auto vuAlert = std::make_shared<RecordingPresenter>();
    ztq::registerAlertPresenter("VuAlert", vuAlert);
    source.ShowAlert(0x40000);
    EXPECT_EQ(vuAlert->requests.size(), 0u);  // another client: the plain alert
    EXPECT_EQ(standard->requests.size(), 1u);

    identify(kHostApplicationManufacturer, "Quillmark", false);
    source.ShowAlert(0x40000);
    EXPECT_EQ(vuAlert->requests.size(), 1u);
    // The standard count stays at 1 from the first alert, so an alert goes to one presenter and
    // not to both.
    EXPECT_EQ(standard->requests.size(), 1u);
}

// The two calls must come as a pair, in this order. Without the second one the panel would stay
// unable to work in later modal sessions.
TEST_F(DSAlertTest, TheScanPanelRestsWhileAnAlertIsModal) {
    // The controller is put in place directly, so no controller class has to be registered.
    source.mWindowController = FakeUIController::make();
    source.ShowAlert(0x70000);
    EXPECT_EQ(ControllerScript::current().calls,
              (std::vector<std::string>{"setScanPanelWorksWhenModal:0", "setScanPanelWorksWhenModal:1"}));
}

TEST_F(DSAlertTest, HostsThatCannotAskGetTheDefaultAndNoPageStops) {
    // A background-only host never sees a window alert: a notification tells, and even
    // its "OK" does not make an empty feeder scan again.
    auto notifier = std::make_shared<RecordingPresenter>();
    ztq::registerAlertPresenter(ztq::kUserNotificationPresenter, notifier);
    identify(kHostApplicationManufacturer, "Quillmark", true);
    // The same recorder now stands behind both window routes, "VuAlert" and the standard alert, so
    // its zero requests below prove that neither was used for the background-only host.
    ztq::registerAlertPresenter("VuAlert", standard);
    notifier->answer = 0;
    EXPECT_EQ(source.ShowAlert(0x800000), TWRC_CANCEL);
    EXPECT_EQ(source.ShowAlert(0x20000), TWRC_CANCEL);
    EXPECT_EQ(standard->requests.size(), 0u);
    ASSERT_EQ(notifier->requests.size(), 2u);
    EXPECT_EQ(notifier->requests[0].messageText, "There is no document in the feeder.");
    // The notification receives the same two buttons as a window alert would; only the meaning of
    // the answer differs.
    EXPECT_EQ(notifier->requests[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));

    // No presenter at all (a console host), or one that could not show the panel.
    identify("Test Maker", "Console", false);
    ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, nullptr);
    // The fallback for an empty feeder is to stop. Treating the missing answer as "OK" would
    // return TWRC_CHECKSTATUS and ask for another scan with nobody there to load paper.
    EXPECT_EQ(source.ShowAlert(0x800000), TWRC_CANCEL);
    ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, standard);
    // An empty optional means the presenter got no answer, which must stay distinct from button 0,
    // "OK".
    standard->answer = std::nullopt;
    EXPECT_EQ(source.ShowAlert(0x800000), TWRC_CANCEL);
}

// Maps the dialog's response to the TWAIN answer and the state left behind. Only 3 continues, with
// one pending page and the continue-dialog scan mode; 1 asks for a new scan, and 0 or an unlisted
// number such as 7 cancels.
TEST_F(DSAlertTest, ContinueModeDialogAnswers) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    // Here response is what the scripted dialog returns, answer is what ShowContinueModeAlert
    // returns, and pending is mPendingPages afterwards.
    struct Case {
        int response;
        TW_UINT16 answer;
        TW_INT32 pending;
    };
    // Without a pool duplex reads off: one image per sheet.
    const Case cases[] = {
        {3, TWRC_SUCCESS, 1}, {1, TWRC_CHECKSTATUS, 0}, {0, TWRC_CANCEL, 0}, {7, TWRC_CANCEL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ControllerScript::current().continueAnswer = c.response;
        // The state is set anew for each row because response 3 changes the scan mode, which would
        // spoil the next row's check. Five pending pages match no expected value, so a 0 or 1
        // afterwards must have been written by the call.
        source.mScanMode = kScanModeScan;
        source.mPendingPages = 5;
        // An error is put in place so that the zero checked below shows it was cleared, whatever
        // the user answered.
        fakeScanner->SetScannerError(0x30000);
        const TW_UINT16 answer = source.ShowContinueModeAlert(0x90000000);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(source.mPendingPages, c.pending);
        EXPECT_EQ(source.mScanMode, c.response == 3 ? kScanModeContinueDialog : kScanModeScan);
        EXPECT_EQ(fakeScanner->GetScannerError(), 0u);
    }
    // One refresh for each of the four rows, so cancelling refreshes as well.
    EXPECT_EQ(fakeScanner->refreshes, 4);
    // A double feed with the page kept shows the page and the double-feed text.
    EXPECT_TRUE(ControllerScript::current().continueShowedImage);
    // AlertKeysForCode maps 0x90000000 to the unknown-error keys, yet the dialog shows the
    // double-feed text, so ShowContinueModeAlert does not take this code's message from that
    // mapping.
    EXPECT_EQ(ControllerScript::current().continueMessage, "A double feed was detected.");
    // This code has no kept page to show. Taking bit 0x08000000 off 0x8000005 leaves the 5 seen in
    // the text.
    source.ShowContinueModeAlert(0x8000005);
    EXPECT_FALSE(ControllerScript::current().continueShowedImage);
    EXPECT_EQ(ControllerScript::current().continueMessage, "An unknown error occurred (5).");

    // Without a window there is nobody to ask: stop.
    source.mWindowController.reset();
    RegisterUIControllerClass(kUIControllerClassName, nullptr);
    EXPECT_EQ(source.ShowContinueModeAlert(0x30000), TWRC_CANCEL);
    EXPECT_EQ(source.GetConditionCode(), TWCC_SUCCESS);
}

// A reminder needs a just-opened source, a successful status query, a window class and a count
// that has reached its limit. The test takes these away in turn while leaving the others in place.
TEST_F(DSAlertTest, RollerAndPadRemindersAtTheFirstEnableOnly) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    // The limits equal the counts scripted below, which shows that reaching a limit is enough: 50
    // of 50 is already due.
    setPreference("ExchangeRollerCount", 50u);
    setPreference("ExchangePadCount", 20u);
    fakeScanner->serviceData[1] = 50;  // roller due
    fakeScanner->serviceData[2] = 20;  // pad due
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    EXPECT_EQ(ControllerScript::current().rollerAlerts, (std::vector<bool>{false, true}));  // roller first
    // Equal counts show that each controller made for the reminders was released again.
    EXPECT_EQ(ControllerScript::current().made, ControllerScript::current().released);
    EXPECT_EQ(source.mJustOpened, 0);
    source.ShowRollerExchangeAlert();  // not just opened any more
    EXPECT_EQ(ControllerScript::current().rollerAlerts.size(), 2u);

    // Below the limits (the defaults), or a failing status query: nothing.
    ControllerScript::reset();
    auto prefs = ztq::ds::DataSourcePreferences();
    // Removing the keys brings back the default limits. The roller stays quiet at 99999 and is due
    // at 100000, so its default is 100000.
    prefs->remove("ExchangeRollerCount");
    prefs->remove("ExchangePadCount");
    ASSERT_TRUE(prefs->save());
    fakeScanner->serviceData[1] = 99999;
    fakeScanner->serviceData[2] = 9999;
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    fakeScanner->serviceData[1] = 100000;
    // The roller is due now, but the failing query must hold the reminder back. The flag is set
    // again before each call because a completed call clears it.
    fakeScanner->statusCode = 0x100;
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    EXPECT_TRUE(ControllerScript::current().rollerAlerts.empty());
    fakeScanner->statusCode = 0;
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    // With the query working, the same counts bring up the roller alone; the pad count of 9999 is
    // still below its default limit.
    EXPECT_EQ(ControllerScript::current().rollerAlerts, std::vector<bool>{false});

    // No window class: no reminder, and the flag stays for a later enable.
    RegisterUIControllerClass(kUIControllerClassName, nullptr);
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    EXPECT_EQ(source.mJustOpened, 1);
}

// With the preference on, the call that otherwise shows reminders sends the alerts to the standard
// presenter one after another. It still needs mJustOpened to be set.
TEST_F(DSAlertTest, CheckErrorMessageShowsEveryAlertInOrder) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    setPreference("CheckErrorMessage", true);
    source.mJustOpened = 1;
    source.ShowRollerExchangeAlert();
    std::vector<std::string> titles;
    for (const ztq::AlertRequest& request : standard->requests) {
        titles.push_back(request.messageText);
    }
    // The order is part of the check and does not follow the codes: the open cover (0x40000) comes
    // before the paper jam (0x30000).
    const std::vector<std::string> expected = {
        "Cannot communicate with the scanner.",
        "The scanner's cover is open.",
        "A double feed was detected.",
        "A paper jam occurred.",
        "There is no paper in the feeder.",
        "A lamp error occurred.",
        "The scanner is not ready.",
        "A hardware error occurred.",
        "A command sequence error occurred.",
        "A system resource is not available.",
        "The scanner did not respond in time.",
        "The scanner refused a request.",
        "There is no document in the feeder.",
        "An unknown scanner error occurred.",
        "Not enough memory.",
        "An unknown error occurred (1).",
    };
    // Comparing the whole list catches a missing, extra or moved alert. A new code in the sequence
    // needs its title added at the matching place.
    EXPECT_EQ(titles, expected);
}

}  // namespace
