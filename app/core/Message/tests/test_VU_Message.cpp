// Message panels over the recording back-end: answers, the one-panel rule, texts, key
// equivalents, the run-modal notifications, the array form and the hand-off from other
// threads.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingAlert.h"
#include "TestAppBundle.h"
#include "VU_Message.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace plist = ztq::plist;
using qmk::AlertPanel;
using qmk::VU_Message;
using qmk::test::RecordingAlert;

namespace {

// Only the plain alert is installed here. Tests that need the application's alert class add it
// themselves.
class MessagePanels : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        bundle.setStrings({{"Title_T", "The title"},
                           {"Msg_M", "The message"},
                           {"Btn_Yes", "Yes"},
                           {"Btn_No", "No"},
                           {"Btn_Later", "Later"},
                           {"OK", "Okay"}});
        bundle.install();
        plain = RecordingAlert::installPlain();
    }
    void TearDown() override {
        RecordingAlert::resetAlerts();
        MainLoopTest::TearDown();
    }

    // A panel with the given button keys, answered by the plain alert.
    int ask(std::string_view b1, std::string_view b2, std::string_view b3, int def = 0) {
        // The ready text is empty, so the message key's text is used. The final false asks for the
        // plain alert even in tests that have registered the other one.
        return VU_Message::showPanel("Title_T", "Msg_M", {}, b1, b2, b3, qmk::kWarningAlertStyle, def, false);
    }

    // Needs at least one recorded run, since it reads the last one. The keys come in button order,
    // with an empty string for a button that has none.
    std::vector<std::string> keysOfLastRun() const {
        std::vector<std::string> keys;
        const auto runs = plain->runs();
        for (const auto& b : runs.back().panel.buttons) {
            keys.push_back(b.keyEquivalent);
        }
        return keys;
    }

    qmk::test::TestAppBundle bundle;
    std::shared_ptr<RecordingAlert> plain;
};

TEST_F(MessagePanels, AnswersFollowTheButtonPressed) {
    struct Case {
        const char* btn2;
        const char* btn3;
        // Index among the buttons actually shown, not among the three parameters. With an empty
        // btn2, "Btn_Later" is shown second, so index 1 has to be mapped back to the third
        // button's answer, -1. No value stands for a back-end that could not make the panel.
        std::optional<std::size_t> pressed;
        int answer;
    };
    const Case cases[] = {
        {"Btn_No", "Btn_Later", 0, 1},
        {"Btn_No", "Btn_Later", 1, 0},
        {"Btn_No", "Btn_Later", 2, -1},
        // Without a second button the third one still answers as the third.
        {"", "Btn_Later", 1, -1},
        {"Btn_No", "", 1, 0},
        // The back-end could not make the panel, or answered a button that is not there.
        {"Btn_No", "", std::nullopt, -2},
        {"Btn_No", "", 5, -2},
    };
    for (const Case& c : cases) {
        // Queued beforehand, because ask returns only once the panel has been answered.
        plain->answerNext(c.pressed);
        EXPECT_EQ(ask("Btn_Yes", c.btn2, c.btn3), c.answer)
            << c.btn2 << "/" << c.btn3 << " pressed " << c.pressed.value_or(99);
        // Checked after the failing cases too: a flag left up would make every later panel return
        // -2.
        EXPECT_FALSE(VU_Message::isDisplayedMessageNow());
    }
    // The two cases that answer -2 reached the back-end as well, unlike a panel refused because
    // another one is up.
    EXPECT_EQ(plain->runs().size(), std::size(cases));
}

TEST_F(MessagePanels, OnePanelAtATime) {
    int nested = 0;
    // Runs while the outer panel is up. nested starts at 0, so the -2 expected below also proves
    // that this call was made.
    plain->setDuringRun([&](const AlertPanel&) { nested = ask("Btn_Yes", "Btn_No", {}); });
    // Index 1 is the second button, so the outer call answers 0. The refused inner call does not
    // use up this answer.
    plain->answerNext(1);
    EXPECT_EQ(ask("Btn_Yes", "Btn_No", {}), 0);
    EXPECT_EQ(nested, -2);
    // The inner request was turned down before it reached the back-end.
    ASSERT_EQ(plain->runs().size(), 1u);
    EXPECT_TRUE(plain->runs()[0].flagUp);
    // Shown modally on the main thread: only modal-panel work runs meanwhile.
    EXPECT_TRUE(plain->runs()[0].onMainThread);
    EXPECT_EQ(plain->runs()[0].mode, ztq::kModalPanelRunMode);
    EXPECT_FALSE(VU_Message::isDisplayedMessageNow());
    // The modal scope has ended with the panel, so default-mode work can run again.
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kDefaultRunMode);
}

TEST_F(MessagePanels, WithoutAnyAlertNothingIsShown) {
    // Removes the plain alert from SetUp, which leaves nothing to stand in for the application's
    // alert class either.
    RecordingAlert::resetAlerts();
    EXPECT_EQ(ask("Btn_Yes", {}, {}), -2);
    EXPECT_EQ(VU_Message::showPanel("Title_T", {}, {}, "Btn_Yes", {}, {}, 0, 0, true), -2);
    EXPECT_FALSE(VU_Message::isDisplayedMessageNow());
}

TEST_F(MessagePanels, TextsComeFromTheStringsTable) {
    ask("Btn_Yes", "Btn_No", "Btn_Later");
    // Each of the three calls passes a different style, so a fixed or remembered style would show
    // up below.
    VU_Message::showPanel({}, {}, {}, {}, {}, {}, qmk::kInformationalAlertStyle, 0, false);
    VU_Message::showPanel("Title_T", "Msg_M", "Ready text", "Unknown_Key", {}, {}, qmk::kCriticalAlertStyle,
                          0, false);
    const auto runs = plain->runs();
    ASSERT_EQ(runs.size(), 3u);

    EXPECT_EQ(runs[0].panel.messageText, "The title");
    EXPECT_EQ(runs[0].panel.informativeText, "The message");
    ASSERT_EQ(runs[0].panel.buttons.size(), 3u);
    EXPECT_EQ(runs[0].panel.buttons[0].title, "Yes");
    EXPECT_EQ(runs[0].panel.buttons[1].title, "No");
    EXPECT_EQ(runs[0].panel.buttons[2].title, "Later");
    EXPECT_EQ(runs[0].panel.style, qmk::kWarningAlertStyle);

    // No keys at all: single spaces, and the first button is "OK".
    EXPECT_EQ(runs[1].panel.messageText, " ");
    EXPECT_EQ(runs[1].panel.informativeText, " ");
    ASSERT_EQ(runs[1].panel.buttons.size(), 1u);
    EXPECT_EQ(runs[1].panel.buttons[0].title, "Okay");
    EXPECT_EQ(runs[1].panel.style, qmk::kInformationalAlertStyle);

    // A ready text wins over the message key; a key the table lacks shows as itself.
    EXPECT_EQ(runs[2].panel.informativeText, "Ready text");
    EXPECT_EQ(runs[2].panel.buttons[0].title, "Unknown_Key");
    EXPECT_EQ(runs[2].panel.style, qmk::kCriticalAlertStyle);
}

TEST_F(MessagePanels, KeyEquivalentsOfTheDefaultButton) {
    const std::string R = "\r";
    const std::string E = "\x1b";
    struct Case {
        int buttons;
        int def;
        std::vector<std::string> keys;
    };
    // Return goes to the default button. Escape is given only when there are exactly two buttons
    // and the second is not the default: {2, 0} gives Return and Escape, {2, 1} leaves the first
    // without a key, and three buttons get no Escape at all.
    const Case cases[] =
        {
            {1, 0, {R}},          {1, 1, {R}},         {1, 2, {R}},
            {2, 0, {R, E}},       {2, 1, {"", R}},     {2, 2, {R, E}},  // a default of 2 becomes the first
            {3, 0, {R, "", ""}},  {3, 1, {"", R, ""}}, {3, 2, {"", "", R}},
            {3, 7, {R, "", ""}},  // out of range: the first
            {3, -1, {R, "", ""}},
        };
    for (const Case& c : cases) {
        // The button count is set by leaving the later keys empty, because an empty key adds no
        // button.
        ask("Btn_Yes", c.buttons > 1 ? "Btn_No" : "", c.buttons > 2 ? "Btn_Later" : "", c.def);
        EXPECT_EQ(keysOfLastRun(), c.keys) << c.buttons << " buttons, default " << c.def;
    }
}

TEST_F(MessagePanels, PlainAlertIsBracketedByTheRunModalNotifications) {
    struct Seen {
        bool start;
        const void* sender;
        // Fixes the order of events: 0 runs at the start notification and 1 at the end one means
        // the pair encloses the panel.
        std::size_t runsSoFar;
        bool flag;
    };
    std::vector<Seen> seen;
    auto& center = ztq::NotificationCenter::defaultCenter();
    const auto id = center.addObserver(qmk::kVuAlertRunModalNotification, nullptr, [&](ztq::Notification& n) {
        const plist::Value* v = n.userInfo.find(qmk::kIsStartRunmodalKey);
        ASSERT_NE(v, nullptr);
        // Ends only this callback on failure, before the dereference below; the missing entry in
        // seen then fails the size check.
        ASSERT_NE(v->asBool(), std::nullopt);
        seen.push_back({*v->asBool(), n.sender, plain->runs().size(), VU_Message::isDisplayedMessageNow()});
    });
    // Registered before the first panel to show that the notifications depend on the alert
    // actually used, not on which ones are installed.
    auto vuAlert = RecordingAlert::installVuAlert();

    ask("Btn_Yes", {}, {});  // the plain alert asked for
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].start);
    EXPECT_EQ(seen[0].runsSoFar, 0u);
    EXPECT_FALSE(seen[1].start);
    EXPECT_EQ(seen[1].runsSoFar, 1u);
    EXPECT_TRUE(seen[1].flag);  // posted before the panel counts as gone
    EXPECT_EQ(seen[0].sender, VU_Message::classObject());
    EXPECT_EQ(seen[1].sender, VU_Message::classObject());

    // The application's alert class posts the pair itself.
    seen.clear();
    EXPECT_EQ(VU_Message::showPanel("Title_T", {}, {}, "Btn_Yes", {}, {}, 0, 0, true), 1);
    // The recording back-end posts nothing, so an empty list shows that VU_Message leaves the pair
    // to this alert.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(vuAlert->runs().size(), 1u);
    EXPECT_EQ(vuAlert->runs()[0].mode, ztq::kModalPanelRunMode);

    // Until it is registered, the plain alert stands in, with the pair.
    VU_Message::setVuAlert(nullptr);
    EXPECT_EQ(VU_Message::showPanel("Title_T", {}, {}, "Btn_Yes", {}, {}, 0, 0, true), 1);
    EXPECT_EQ(seen.size(), 2u);
    // One run from the first panel of this test and one from standing in.
    EXPECT_EQ(plain->runs().size(), 2u);
    // The callback holds references to locals of this test and must be gone before they are.
    center.removeObserver(id);
}

TEST_F(MessagePanels, PerformShowPanelTakesTheNineElementArray) {
    auto vuAlert = RecordingAlert::installVuAlert();
    // Any other length is ignored.
    plist::Array params =
        VU_Message::paramShowPanel("Title_T", "Msg_M", {}, "Btn_Yes", "Btn_No", {}, 1, 1, false);
    ASSERT_EQ(params.size(), 9u);
    // Covers the empty array and both neighbours of 9, so neither a minimum nor a maximum length
    // alone would pass.
    for (std::size_t n : {0u, 8u, 10u}) {
        plist::Array other = params;
        other.resize(n);
        VU_Message::performShowPanel(other);
    }
    EXPECT_TRUE(plain->runs().empty());
    EXPECT_TRUE(vuAlert->runs().empty());

    // The packed arguments arrive as given.
    VU_Message::performShowPanel(params);
    ASSERT_EQ(plain->runs().size(), 1u);
    EXPECT_EQ(plain->runs()[0].panel.messageText, "The title");
    EXPECT_EQ(plain->runs()[0].panel.style, 1);
    // Default button 1 of two puts Return on the second, which shows that the integer survived the
    // packing.
    EXPECT_EQ(keysOfLastRun(), (std::vector<std::string>{"", "\r"}));
    // The empty ready text travels as nil, and the panel then falls back to the message key.
    EXPECT_TRUE(params[2].isNil());

    // Missing values: critical, first button default, the application's alert class.
    for (const plist::Value& missing : {plist::Value(), plist::Value("x")}) {
        // The six strings fill places 0 to 5, so style, default button and class choice are at 6,
        // 7 and 8.
        params[6] = missing;
        params[7] = missing;
        params[8] = missing;
        VU_Message::performShowPanel(params);
    }
    // The class choice counts as YES when missing, so both panels moved from the plain alert to
    // this one.
    ASSERT_EQ(vuAlert->runs().size(), 2u);
    for (const auto& run : vuAlert->runs()) {
        EXPECT_EQ(run.panel.style, qmk::kCriticalAlertStyle);
        ASSERT_EQ(run.panel.buttons.size(), 2u);
        EXPECT_EQ(run.panel.buttons[0].keyEquivalent, "\r");
        EXPECT_EQ(run.panel.buttons[1].keyEquivalent, "\x1b");
    }
}

TEST_F(MessagePanels, AScheduledPanelWaitsForTheRunningDialog) {
    using namespace std::chrono_literals;
    {
        // While this scope lives, the loop runs in the modal mode and holds back work scheduled
        // for the default mode. The inner braces end it before the second wait.
        ztq::ModalRunScope dialog;
        VU_Message::schedulePerformShowPanel(
            VU_Message::paramShowPanel("Title_T", {}, {}, "Btn_Yes", {}, {}, 0, 0, false));
        // Expects the wait to run out, so it takes the full 100 ms on success and is kept short.
        EXPECT_FALSE(ztq::test::spinUntil([&] { return !plain->runs().empty(); }, 100ms));
    }
    EXPECT_TRUE(ztq::test::spinUntil([&] { return !plain->runs().empty(); }));
    EXPECT_EQ(plain->runs().size(), 1u);
    EXPECT_EQ(plain->runs()[0].panel.messageText, "The title");
}

TEST_F(MessagePanels, AWorkerHandsThePanelToTheMainThread) {
    std::atomic<int> answer{99};
    // Index 2 is the third button, which the worker must receive as -1. It is queued before the
    // thread starts, so the panel cannot come up first.
    plain->answerNext(2);
    std::thread worker([&] { answer = ask("Btn_Yes", "Btn_No", "Btn_Later"); });
    // Runs the main loop that serves the worker's hand-off. Joining first would block the very
    // thread the worker is waiting for.
    EXPECT_TRUE(ztq::test::spinUntil([&] { return answer != 99; }));
    worker.join();
    EXPECT_EQ(answer, -1);
    ASSERT_EQ(plain->runs().size(), 1u);
    EXPECT_TRUE(plain->runs()[0].onMainThread);
    EXPECT_EQ(plain->runs()[0].panel.buttons[2].title, "Later");
}

TEST_F(MessagePanels, AWorkerAskingWhileAPanelIsUpGetsMinusTwo) {
    std::atomic<int> workerAnswer{99};
    // Called on the main thread with the panel up, so the worker's request arrives while the flag
    // is set.
    plain->setDuringRun([&](const AlertPanel&) {
        std::thread worker([&] { workerAnswer = ask("Btn_Yes", {}, {}); });
        // The hand-off runs inside the panel's modal loop and is refused there.
        EXPECT_TRUE(ztq::test::spinUntil([&] { return workerAnswer != 99; }));
        worker.join();
    });
    // The outer panel keeps its own answer, the first button, whatever the worker was told.
    EXPECT_EQ(ask("Btn_Yes", {}, {}), 1);
    EXPECT_EQ(workerAnswer, -2);
    // The worker's panel never reached the back-end, so only the outer run is recorded.
    EXPECT_EQ(plain->runs().size(), 1u);
}

}  // namespace
