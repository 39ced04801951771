// The alert by message key, answered by the modal driver.
#include <QApplication>
#include <QWidget>

#include <filesystem>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "ModalDriver.h"
#include "TempDir.h"
#include "VuSendriftErrorAlert.h"
#include "VuSendriftModalPanelManager.h"
#include "VuSendriftPluginFunc.h"
#include "foundation/qt/MainThread.h"

namespace fs = std::filesystem;
using ztq::frame::test::ModalDriver;

namespace {

// A plug-in bundle whose strings table knows some of the keys.
class ErrorAlert : public ::testing::Test {
protected:
    // Keys such as "Caution", "Suspend" and "SetUp" are left out of the table on purpose: the
    // tests below expect a missing key to be shown as its own text.
    void SetUp() override {
        fs::path bundle = dir / "SendriftTest.plugin";
        fs::create_directories(bundle / "Contents" / "Resources" / "en.lproj");
        ztq::test::writeFile(
            bundle / "Contents" / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>test.SendriftTest</string></dict></plist>\n");
        ztq::test::writeFile(bundle / "Contents" / "Resources" / "en.lproj" / "Localizable.strings",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>OK</key><string>Okay</string>"
                             "<key>Error</key><string>Problem</string>"
                             "<key>Confirm</key><string>Question</string>"
                             "<key>ReTry</key><string>Try again</string>"
                             "<key>Err_Test</key><string>It failed %@here.</string>"
                             "</dict></plist>\n");
        VuSendriftPluginFunc::setPluginBundle(ztq::Bundle::atPath(bundle));
    }
    // Runs before the members are destroyed, so the plug-in bundle is unset while its folder still
    // exists.
    void TearDown() override { VuSendriftPluginFunc::setPluginBundle(nullptr); }

    ztq::test::TempDir dir;
    ModalDriver driver;
};

TEST_F(ErrorAlert, ConfirmationWithoutListHasOneOkButton) {
    driver.clickNext("Okay");
    // The answer must be queued before this call, which returns only once the alert has been
    // answered. Kind 2 takes the title key "Confirm", shown as "Question", and the null list gives
    // the single button "OK", shown as "Okay". The first button answers 1.
    EXPECT_EQ(VuSendriftErrorAlert::showAlertWithErrKey("Err_Test", 2, nullptr, nullptr), 1);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Question");
    // The placeholder comes from the translated text, so it is filled after the lookup: "It failed
    // %@here." becomes "It failed here."
    EXPECT_EQ(driver.seen()[0].informativeText, "It failed here.");
    EXPECT_EQ(driver.seen()[0].buttons, QStringList{"Okay"});
}

TEST_F(ErrorAlert, ThreeButtonsAnswerInOrderAndTheLastHasTheFocus) {
    // An alert has three buttons at most, so the fourth name must not show up. The first three
    // answer 1, 0 and -1 in list order.
    const QStringList four{"ReTry", "Suspend", "SetUp", "Ignored"};
    QWidget parent;
    parent.show();
    struct Case {
        const char* click;
        int answer;
    };
    for (const Case& c : {Case{"Try again", 1}, Case{"Suspend", 0}, Case{"SetUp", -1}}) {
        // The button is named by its shown title, so "ReTry" has to be asked for as "Try again",
        // while the untranslated keys are used directly.
        driver.clickNext(c.click);
        EXPECT_EQ(VuSendriftErrorAlert::showAlertWithErrKey("Err_Test", 0, four, &parent), c.answer)
            << c.click;
    }
    ASSERT_EQ(driver.seen().size(), 3u);
    const auto& seen = driver.seen()[0];
    EXPECT_EQ(seen.text, "Problem");
    // Shown right to left from the first; missing keys show as themselves.
    EXPECT_EQ(seen.buttons, (QStringList{"SetUp", "Suspend", "Try again"}));
    EXPECT_EQ(seen.focusedButton, "SetUp");
    EXPECT_EQ(seen.defaultButton, "Try again");
    // The parent must not stay registered with the panel manager after the alerts have ended.
    EXPECT_FALSE(VuSendriftModalPanelManager::sharedModalPanelManager()->isRegisteredWindow(&parent));
}

TEST_F(ErrorAlert, FinishedTextAsKeyIsShownAsItStands) {
    driver.clickNext("Okay");
    // The key has no entry in the table and serves as the message itself. It still goes through
    // the formatting: "%%" becomes "%", "%@" becomes empty, and "%s" and "%n" stay as they are,
    // which leaves the space at the end.
    EXPECT_EQ(VuSendriftErrorAlert::showAlertWithErrKey("Disk at 100%% %s %n %@", 1, nullptr, nullptr), 1);
    ASSERT_EQ(driver.seen().size(), 1u);
    EXPECT_EQ(driver.seen()[0].text, "Caution");
    EXPECT_EQ(driver.seen()[0].informativeText, "Disk at 100% %s %n ");
}

TEST_F(ErrorAlert, EscapeAnswersCancel) {
    const QStringList buttons{"OK", "Cancel"};
    driver.escapeNext();
    // Escape gives 0, the same answer as the second button of the list.
    EXPECT_EQ(VuSendriftErrorAlert::showAlertWithErrKey("Confirm_X", 2, buttons, nullptr), 0);
}

// The re-layering waits 10 ms, also inside a modal panel's own loop; a newer request
// replaces a waiting one.
TEST(ModalPanelManager, RelayeringIsDelayedAndReplaced) {
    VuSendriftModalPanelManager* panels = VuSendriftModalPanelManager::sharedModalPanelManager();
    // Two requests in a row without an event loop between them: neither can run yet, and the
    // second replaces the first, so the waiting level is 0, the normal window level.
    panels->handleWillBecomeActiveNotification();
    panels->handleWillResignActiveNotification();
    EXPECT_EQ(panels->pendingLevel(), 0);
    // Runs the event loop well past the 10 ms delay, after which no request may be waiting.
    QTest::qWait(40);
    EXPECT_FALSE(panels->pendingLevel());
    {
        // As a notification that arrives while a modal dialog runs its own loop.
        ztq::ModalRunScope modal;
        QEventLoop loop;
        // Fires only once loop.exec() runs, so the request is made inside the nested loop. The
        // quit after 60 ms leaves the 10 ms delay time to run out in that same loop.
        QTimer::singleShot(0, &loop, [panels] { panels->handleWillBecomeActiveNotification(); });
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_FALSE(panels->pendingLevel());
    VuSendriftModalPanelManager::terminateModalPanelManager();
}

}  // namespace
