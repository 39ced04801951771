// Smoke test under a real X server and window manager (Xvfb with openbox): a data source
// window hosted by the controller is iconified and restored by the window manager, and
// the window-state filter brings both to the controller's handlers. Skipped when Xvfb or
// openbox is not installed. Its own main: the X server must run before the application.
#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "DriverWindowNotifications.h"
#include "PrivateHome.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "WindowStateFilter.h"
#include "foundation/qt/QtRunLoop.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

// Children are started with this process's environment, which is how openbox learns the DISPLAY
// set just before it is spawned.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// posix_spawn takes a path and does not search PATH, so the search is done here. The result is
// empty when no directory holds an executable of that name.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // A missing colon gives npos, which min turns into the end of the string. For "/usr/bin:/bin"
    // the parts are 0 to 8 and 9 to 13; start then becomes 14, past the size of 13, and the loop
    // ends.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

// The argument pointers refer to the strings in args, so nothing is copied, and args must hold at
// least the program's full path. The result is -1 when the process could not be started.
pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// The wait reaps the child so that no zombie is left. The guard matters because kill with -1 would
// signal every process the user may signal; setting pid back to -1 makes a second call do nothing.
void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Xvfb on a free display, openbox on it, then the application object on the xcb platform.
class XServer : public ::testing::Environment {
public:
    // Each step needs the one before it. A step that fails stores a reason and returns with mApp
    // still null, which makes the test skip instead of fail; TearDown still stops whatever was
    // started.
    void SetUp() override {
        const std::string xvfb = findProgram("Xvfb");
        const std::string openbox = findProgram("openbox");
        if (xvfb.empty() || openbox.empty()) {
            mReason = "Xvfb or openbox is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            mReason = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child only writes to the pipe, so its copy of the read end is closed.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // With -displayfd Xvfb picks a free display itself and writes the number to the pipe once
        // it is ready, so there is no fixed number to clash with another server.
        mXvfb = spawn(
            {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string display;
        pollfd p{fds[0], POLLIN, 0};
        // The number arrives as text ending in a newline: "99\n" becomes the display ":99". The
        // parent has closed its write end, so if Xvfb exits early the read returns 0 and the loop
        // ends. Otherwise each byte may take up to 10 seconds.
        while (::poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            display += c;
        }
        ::close(fds[0]);
        if (mXvfb < 0 || display.empty()) {
            mReason = "Xvfb did not start";
            return;
        }
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The xcb platform's session-bus helpers are not wanted here (nor their buffers).
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        // openbox runs its start-up command once it manages the screen.
        const fs::path ready = ztq::test::PrivateHome::root() / "wm-ready";
        mOpenbox = spawn({openbox, "--sm-disable", "--startup", "touch " + ready.string()});
        // A steady clock keeps the 10-second limit unaffected by changes to the system time.
        const auto until = std::chrono::steady_clock::now() + seconds(10);
        while (!fs::exists(ready) && std::chrono::steady_clock::now() < until) {
            ::usleep(20000);
        }
        if (mOpenbox < 0 || !fs::exists(ready)) {
            mReason = "openbox did not start";
            return;
        }
        // QApplication chooses its platform and connects to the display while it is constructed,
        // so both variables must be set and both servers running by now.
        mApp = std::make_unique<QApplication>(mArgc, mArgv);
        mLoop = std::make_unique<ztq::QtRunLoop>();
    }

    void TearDown() override {
        // Taken down in reverse: the run loop goes before the application, and the application
        // closes its display connection before the window manager and the X server are stopped.
        mLoop.reset();
        mApp.reset();
        stop(mOpenbox);
        stop(mXvfb);
    }

    bool available() const { return mApp != nullptr; }
    const std::string& reason() const { return mReason; }

private:
    // QApplication keeps references to argc and argv, so they are members, declared before mApp,
    // and outlive it.
    int mArgc = 1;
    char mName[16] = "wm-smoke";
    char* mArgv[2] = {mName, nullptr};
    pid_t mXvfb = -1;
    pid_t mOpenbox = -1;
    std::string mReason;
    std::unique_ptr<QApplication> mApp;
    std::unique_ptr<ztq::QtRunLoop> mLoop;
};

// GoogleTest owns and deletes the environment; this pointer only lets the test ask whether the
// server came up.
XServer* gServer = nullptr;

// A client message to the window manager about `window`, as a pager sends it.
void askWindowManager(QWidget& window, const char* type, std::uint32_t first) {
    // This is null on any platform but xcb. A failed ASSERT leaves only this helper, so the
    // calling test carries on and then fails on its own waits.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    // The request and its reply are a round trip to the server. xcb allocates the reply with
    // malloc, hence the free below once the atom has been copied into the event.
    const xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(type)), type), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window.winId());
    event.type = atom->atom;
    event.data.data32[0] = first;
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(const_cast<xcb_intern_atom_reply_t*>(atom));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The event names the window but is sent to the root, with the two substructure masks, because
    // that is where a window manager listens for such requests.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers its requests; without the flush the message could stay in this process while the
    // test waits.
    xcb_flush(c);
}

TEST(WindowStateUnderWindowManager, IconifyAndRestoreReachTheHandlers) {
    if (!gServer->available()) {
        GTEST_SKIP() << gServer->reason();
    }
    qmk::test::RecordingMainWindow services;
    qmk::test::RecordingDevice device;
    device.openScnPanel = true;
    qmk::AppMainCntlr cntlr;
    cntlr.setDeviceCntlr(&device);
    cntlr.addDriverWindowObservers();
    qmk::WindowStateFilter filter;
    qApp->installEventFilter(&filter);

    QWidget main;
    main.setWindowTitle("main");
    main.resize(400, 300);
    main.show();
    QWidget driver;
    driver.setWindowTitle("driver");
    driver.resize(300, 200);
    driver.show();
    services.mainWin = &main;
    services.windowNames = {{&main, "main"}, {&driver, "driver"}};
    // The window must be mapped and managed before it can be iconified, so the test waits for it
    // to be exposed.
    ASSERT_TRUE(ztq::test::spinUntil([&] { return driver.windowHandle()->isExposed(); }, seconds(10)));

    ztq::Notification show;
    // This notification makes the driver window the controller's ztMainWin. The calls it causes
    // are cleared afterwards, so the lists below hold only what the window manager set off.
    show.name = qmk::kShowZTWindowNotification;
    show.sender = &driver;
    ztq::NotificationCenter::defaultCenter().post(show);
    ASSERT_EQ(cntlr.ztMainWin(), &driver);
    services.clearCalls();

    // WM_CHANGE_STATE IconicState: the manager iconifies (unmaps) the window.
    askWindowManager(driver, "WM_CHANGE_STATE", 3);
    // The handler's call and the loss of exposure arrive as separate events in no fixed order, so
    // the test waits for both.
    EXPECT_TRUE(ztq::test::spinUntil(
        [&] { return services.count("setShieldWindow") == 1 && !driver.windowHandle()->isExposed(); },
        seconds(10)));
    EXPECT_TRUE(driver.isMinimized());
    // The order counts: the driver's modal session ends first, and then the shield goes over the
    // main window.
    EXPECT_EQ(services.calls(),
              (std::vector<std::string>{"endModalWindow driver NO", "setShieldWindow main YES"}));

    // _NET_ACTIVE_WINDOW: the manager maps it again.
    services.clearCalls();
    // The 2 is the source indication for a pager, meaning a direct user action, which window
    // managers honour more readily than an application's own request.
    askWindowManager(driver, "_NET_ACTIVE_WINDOW", 2);
    EXPECT_TRUE(ztq::test::spinUntil([&] { return services.count("beginModalWindow") == 1; }, seconds(10)));
    EXPECT_EQ(services.calls(), (std::vector<std::string>{"beginModalWindow driver main NO"}));
    EXPECT_FALSE(driver.isMinimized());

    qApp->removeEventFilter(&filter);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ztq::test::PrivateHome);
    // Environments are set up in the order they are added and torn down in reverse. PrivateHome
    // comes first because XServer puts its ready file there.
    gServer = new XServer;
    ::testing::AddGlobalTestEnvironment(gServer);
    return RUN_ALL_TESTS();
}
