// The data source's windows hosted by the application controller, with fake windows: the
// two slots filled by the show and cleared by the hide notification, the modal runs over
// the window in front only in driver-settings mode, the run mode they hold, ordering to
// the front, and the miniaturise pair.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppMainCntlr.h"
#include "DriverWindowNotifications.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

using namespace qmk;
using Calls = std::vector<std::string>;

namespace {

class DriverWindowTest : public ztq::test::MainLoopTest {
protected:
    DriverWindowTest() {
        cntlr.setDeviceCntlr(&device);
        device.openScnPanel = true;
        cntlr.addDriverWindowObservers();
        window.mainWin = fake(0, "main");
        window.settingWin = fake(1, "setting");
        window.processWin = fake(2, "progress");
        fake(3, "first");
        fake(4, "second");
        fake(5, "third");
    }

    // Never dereferenced: the core only compares and passes windows on.
    QWidget* fake(int i, const char* name) {
        auto* w = reinterpret_cast<QWidget*>(&mFakes[i]);
        window.windowNames[w] = name;
        return w;
    }
    QWidget* win(int i) { return reinterpret_cast<QWidget*>(&mFakes[i]); }

    void post(const char* name, QWidget* w) {
        ztq::Notification n;
        n.name = name;
        n.sender = w;
        n.object = ztq::plist::Value(ztq::plist::Pointer{w});
        ztq::NotificationCenter::defaultCenter().post(n);
    }
    void drain() { ztq::mainRunLoop().runFor(std::chrono::milliseconds(0)); }

    test::RecordingMainWindow window;
    test::RecordingDevice device;
    AppMainCntlr cntlr;

private:
    char mFakes[6] = {};
};

TEST_F(DriverWindowTest, TwoSlotsFilledByShowAndClearedByHide) {
    post(kShowZTWindowNotification, win(3));
    post(kShowZTWindowNotification, win(3));  // the first slot's window again: ignored
    EXPECT_EQ(cntlr.ztMainWin(), win(3));
    EXPECT_EQ(cntlr.ztSubWin(), nullptr);
    post(kShowZTWindowNotification, win(4));
    post(kShowZTWindowNotification, win(5));  // a third is not tracked
    EXPECT_EQ(cntlr.ztSubWin(), win(4));
    EXPECT_EQ(window.calls(), (Calls{"beginModalWindow first main NO", "beginModalWindow second main NO"}));
    EXPECT_TRUE(cntlr.isOpenZTWin());
    // Default-mode work waits while a hosted window runs modally.
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kModalPanelRunMode);

    window.clearCalls();
    post(kHideZTWindowNotification, win(5));
    post(kHideZTWindowNotification, win(3));
    EXPECT_EQ(cntlr.ztMainWin(), nullptr);
    EXPECT_TRUE(cntlr.isOpenZTWin());
    // The second slot's window is not taken as a new first one.
    post(kShowZTWindowNotification, win(4));
    EXPECT_EQ(cntlr.ztMainWin(), nullptr);
    post(kHideZTWindowNotification, win(4));
    EXPECT_FALSE(cntlr.isOpenZTWin());
    EXPECT_EQ(window.calls(), (Calls{"endModalWindow first NO", "endModalWindow second NO"}));
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kDefaultRunMode);

    cntlr.showZTWindow(nullptr);
    cntlr.hideZTWindow(nullptr);
    EXPECT_FALSE(cntlr.isOpenZTWin());
}

TEST_F(DriverWindowTest, OrderFrontTakesTheVisibleKeyWindowsAfterTheShow) {
    window.visibleWindows = {win(3), win(4)};
    window.keyWindows = {win(4)};
    post(kShowZTWindowNotification, win(3));
    post(kShowZTWindowNotification, win(4));
    window.clearCalls();
    drain();  // runs inside the modal run too
    EXPECT_EQ(window.calls(), (Calls{"orderFrontWindow second", "orderFrontWindow second"}));
}

struct ParentCase {
    const char* name;
    bool processVisible;
    bool settingVisible;
    const char* parent;
};

class DriverWindowParentTest : public DriverWindowTest, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(DriverWindowParentTest, ModalChildOfTheWindowInFront) {
    const ParentCase& c = GetParam();
    window.processWindowVisible = c.processVisible;
    window.settingWindowVisible = c.settingVisible;
    post(kShowZTWindowNotification, win(3));
    EXPECT_EQ(window.calls(), (Calls{std::string("beginModalWindow first ") + c.parent + " NO"}));
    post(kHideZTWindowNotification, win(3));
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverWindowParentTest,
                         ::testing::Values(ParentCase{"Progress", true, true, "progress"},
                                           ParentCase{"Setting", false, true, "setting"},
                                           ParentCase{"Main", false, false, "main"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DriverWindowTest, OutsideDriverModeOnlyTheSlotsChange) {
    device.openScnPanel = false;
    post(kShowZTWindowNotification, win(3));
    EXPECT_TRUE(cntlr.isOpenZTWin());
    post(kWindowWillMiniaturizeNotification, win(3));
    post(kWindowDidDeminiaturizeNotification, win(3));
    post(kHideZTWindowNotification, win(3));
    EXPECT_FALSE(cntlr.isOpenZTWin());
    EXPECT_TRUE(window.calls().empty());
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kDefaultRunMode);
}

TEST_F(DriverWindowTest, MiniaturisingEndsTheRunAndRestoringRunsItOverTheWindowThenInFront) {
    post(kShowZTWindowNotification, win(3));
    window.clearCalls();

    post(kWindowWillMiniaturizeNotification, win(3));
    EXPECT_EQ(window.calls(), (Calls{"endModalWindow first NO", "setShieldWindow main YES"}));
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kDefaultRunMode);

    window.clearCalls();
    window.processWindowVisible = true;
    post(kWindowDidDeminiaturizeNotification, win(3));
    EXPECT_EQ(window.calls(), (Calls{"beginModalWindow first progress NO"}));
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kModalPanelRunMode);

    // Another window's trip to the Dock shields the parent and does not begin the
    // running window a second time.
    window.clearCalls();
    post(kWindowWillMiniaturizeNotification, win(0));
    post(kWindowDidDeminiaturizeNotification, win(0));
    EXPECT_EQ(window.calls(), (Calls{"setShieldWindow progress YES"}));
    post(kHideZTWindowNotification, win(3));
    EXPECT_EQ(ztq::MainThread::currentMode(), ztq::kDefaultRunMode);
}

}  // namespace
