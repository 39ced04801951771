// The data source as a TWAIN client meets it: the staged bundle found and loaded by our
// manager, a virtual scanner on the in-process bus, and an application callback that
// calls the source again from inside. Also the library loaded and unloaded by hand, as
// the standard Linux manager does between listing and opening.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"
#include "support/PluggedScanner.h"
#include "twain/DataSourceManager.h"
#include "twain/HandleRegistry.h"
#include "twain/TWAIN.h"
#include "usb/SocketBackend.h"
#include "usb/UsbConfig.h"
#include "vscanner/VirtualScanner.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProductName[] = "Halvor ZT-Q417 TWAIN";
constexpr TW_UINT32 kAbortCommand = 0x41625271;  // 'AbRq'

struct Message {
    TW_UINT32 from = 0;
    TW_UINT32 to = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
};

class DSClientTest;
ztq::twain::HandleRegistry<DSClientTest> gClients;

TW_UINT16 appCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF data);

// The number of threads of this process.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Another process holding the device lock until it is stopped.
class LockHolder {
public:
    LockHolder() {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            return;
        }
        mPid = ::fork();
        if (mPid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(ZTQ_DS_LOCK_HOLDER, ZTQ_DS_LOCK_HOLDER, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        mInput = toChild[1];
        char answer[8] = {};
        mHolding = ::read(fromChild[0], answer, 6) == 6 && std::memcmp(answer, "locked", 6) == 0;
        ::close(fromChild[0]);
    }
    ~LockHolder() { stop(); }
    bool holding() const { return mHolding; }
    void stop() {
        if (mInput >= 0) {
            ::close(mInput);
            mInput = -1;
        }
        if (mPid > 0) {
            int status = 0;
            ::waitpid(mPid, &status, 0);
            mPid = -1;
        }
    }

private:
    pid_t mPid = -1;
    int mInput = -1;
    bool mHolding = false;
};

// `ztq-vscanner SOCKET` started as its own process, stopped (SIGTERM) when the object goes.
class ServedScanner {
public:
    explicit ServedScanner(const fs::path& socket) {
        mPid = ::fork();
        if (mPid == 0) {
            ::execl(ZTQ_VSCANNER, ZTQ_VSCANNER, socket.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once it answers on the socket.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mPid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (!ztq::usb::createSocketBackend(socket)
                     ->findDevices(ztq::ids::kUsbVendorId, ztq::ids::kUsbProductId)
                     .empty()) {
                mReady = true;
                break;
            }
            ::usleep(20000);
        }
    }
    ~ServedScanner() { stop(); }
    bool ready() const { return mReady; }
    // The exit status (-1 when it did not end by itself after the signal).
    int stop() {
        if (mPid <= 0) {
            return mStatus;
        }
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mPid = -1;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return mStatus;
    }

private:
    pid_t mPid = -1;
    bool mReady = false;
    int mStatus = -1;
};

class DSClientTest : public ::testing::Test {
public:
    void SetUp() override {
        scanner = ztq::vscanner::test::plugInVirtualScanner();
        ASSERT_NE(scanner, nullptr);

        std::strcpy(app.Manufacturer, "Test Maker");
        std::strcpy(app.ProductFamily, "Tests");
        std::strcpy(app.ProductName, "Source Client Test");
        app.ProtocolMajor = 1;
        app.ProtocolMinor = 9;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        handle = gClients.add(this);
        ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
        TW_CALLBACK callback{};
        callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&appCallback);
        callback.RefCon = handle;
        ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback),
                  TWRC_SUCCESS);
        ASSERT_TRUE(findSource()) << kProductName << " is not listed";
    }

    void TearDown() override {
        if (open) {
            EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
        }
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
        gClients.remove(handle);
        if (scanner) {
            scanner->unplug();
        }
    }

    bool findSource() {
        TW_IDENTITY id{};
        TW_UINT16 rc = DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
        for (; rc == TWRC_SUCCESS;
             rc = DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
            if (std::strcmp(id.ProductName, kProductName) == 0) {
                source = id;
                return true;
            }
            id = {};
        }
        return false;
    }

    TW_UINT16 openSource() {
        const TW_UINT16 rc = DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
        open = rc == TWRC_SUCCESS;
        return rc;
    }

    TW_UINT16 closeSource() {
        open = false;
        return call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    }

    // A triplet sent to the open source.
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        if (dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
            open = false;
            return DSM_Entry(&app, nullptr, dg, dat, msg, data);
        }
        return DSM_Entry(&app, &source, dg, dat, msg, data);
    }

    // The source's condition code (read and cleared).
    TW_UINT16 status() {
        TW_STATUS s{};
        EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }

    TW_UINT16 managerStatus() {
        TW_STATUS s{};
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }

    TW_UINT16 enable(bool showUI) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = showUI ? TRUE_TW : FALSE_TW;
        return call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_UINT32 handle = 0;
    bool open = false;
    std::vector<Message> messages;
    // Runs inside the callback, before it answers `callbackResult`.
    std::function<void(TW_UINT16 msg)> onMessage;
    TW_UINT16 callbackResult = TWRC_SUCCESS;
};

TW_UINT16 appCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF data) {
    DSClientTest* t = gClients.find(static_cast<TW_UINT32>(reinterpret_cast<TW_UINTPTR>(data)));
    if (t == nullptr) {
        return TWRC_FAILURE;
    }
    t->messages.push_back({origin != nullptr ? origin->Id : 0, dest != nullptr ? dest->Id : 0, DAT, MSG});
    if (t->onMessage) {
        t->onMessage(MSG);
    }
    return t->callbackResult;
}

TEST_F(DSClientTest, ListedIdentityIsTheSourcesOwn) {
    EXPECT_NE(source.Id, 0u);
    EXPECT_STREQ(source.ProductFamily, "Halvor ZT-Q417 Driver");
    EXPECT_STREQ(source.Manufacturer, "Copyright (C) HALVOR SYSTEMS Co.");
    EXPECT_EQ(std::strlen(source.Manufacturer), 32u);
    EXPECT_STREQ(source.Version.Info, "1.0");
    EXPECT_EQ(source.Version.MajorNum, 1);
    EXPECT_EQ(source.Version.Language, TWLG_USA);
    EXPECT_EQ(source.ProtocolMajor, 1);
    EXPECT_EQ(source.ProtocolMinor, 9);
    EXPECT_EQ(source.SupportedGroups, DG_CONTROL | DG_IMAGE | DF_DS2);
}

TEST_F(DSClientTest, OpensAndClosesAgainAndAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(openSource(), TWRC_SUCCESS) << managerStatus();
        TW_UINT32 group = 0;
        EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
        EXPECT_EQ(group, static_cast<TW_UINT32>(DG_IMAGE));
        TW_CAPABILITY cap{ICAP_XRESOLUTION, 0, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
        DSM_MemFree(cap.hContainer);
        // An open source cannot be opened twice.
        TW_IDENTITY again = source;
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
        EXPECT_EQ(closeSource(), TWRC_SUCCESS);
    }
}

TEST_F(DSClientTest, ConditionCodeSurvivesOnlyTheFailingCall) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    // An unknown triplet: reported once, then cleared by reading it.
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(status(), TWCC_SUCCESS);
    // A wrong state, then a call that works: nothing is left to report.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_FAILURE);
    TW_UINT32 group = 0;
    EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    EXPECT_EQ(status(), TWCC_SUCCESS);
}

TEST_F(DSClientTest, MissingDataIsABadValueNeverACrash) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    struct Case {
        TW_UINT32 dg;
        TW_UINT16 dat;
        TW_UINT16 msg;
    };
    const Case cases[] = {
        {DG_CONTROL, DAT_IDENTITY, MSG_GET},           {DG_CONTROL, DAT_CAPABILITY, MSG_GET},
        {DG_CONTROL, DAT_CAPABILITY, MSG_SET},         {DG_CONTROL, DAT_XFERGROUP, MSG_GET},
        {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS}, {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET},
        {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},       {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dat << "/" << c.msg);
        EXPECT_EQ(call(c.dg, c.dat, c.msg, nullptr), TWRC_FAILURE);
        EXPECT_EQ(status(), TWCC_BADVALUE);
    }
    // Reading the status into nothing fails too, without a crash.
    EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
}

// The manager's blocks come through the entry point it hands over, and their sizes are
// known: a container shorter than its item is refused, never read past its end.
TEST_F(DSClientTest, ShortContainerFromTheManagerIsRefused) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    TW_HANDLE block = DSM_MemAllocate(4);
    ASSERT_NE(block, nullptr);
    const TW_UINT16 itemType = TWTY_FIX32;
    std::memcpy(DSM_MemLock(block), &itemType, sizeof itemType);
    TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_ONEVALUE, block};
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    DSM_MemFree(block);
}

TEST_F(DSClientTest, WrongStatesAreSequenceErrors) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    TW_PENDINGXFERS pending{};
    TW_IMAGEINFO info{};
    TW_ENTRYPOINT entry{};
    entry.Size = sizeof entry;
    struct Case {
        TW_UINT32 dg;
        TW_UINT16 dat;
        TW_UINT16 msg;
        TW_MEMREF data;
    };
    const Case cases[] = {
        {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr},
        {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending},
        {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending},
        {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info},
        {DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry},  // only before the open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dat << "/" << c.msg);
        EXPECT_EQ(call(c.dg, c.dat, c.msg, c.data), TWRC_FAILURE);
        EXPECT_EQ(status(), TWCC_SEQERROR);
    }
}

// Before a page exists the transfer triplets answer from the capabilities alone.
TEST_F(DSClientTest, TransferSizesAndLayoutBeforeAPage) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    EXPECT_EQ(sizes.MinBufSize, 32768u);
    EXPECT_EQ(sizes.MaxBufSize, 0xFFFFFFFFu);
    EXPECT_EQ(sizes.Preferred, 0x200000u);
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_GT(layout.Frame.Right.Whole, 0);
    EXPECT_GT(layout.Frame.Bottom.Whole, 0);
    EXPECT_EQ(layout.FrameNumber, 1u);
    TW_PENDINGXFERS pending{};
    pending.Count = 5;
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // No page is ready for a file.
    TW_SETUPFILEXFER file{};
    std::strcpy(file.FileName, "/tmp/never-written.tif");
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &file), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
}

TEST_F(DSClientTest, OpenWaitsForTheLockThenGivesUp) {
    LockHolder holder;
    ASSERT_TRUE(holder.holding());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openSource(), TWRC_FAILURE);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Three refusals with 1.5 s after each.
    EXPECT_GE(waited, std::chrono::milliseconds(4400));
    EXPECT_EQ(managerStatus(), TWCC_MAXCONNECTIONS);
    holder.stop();
    // The failed open kept nothing: once the holder is gone the source opens.
    ASSERT_TRUE(findSource());
    EXPECT_EQ(openSource(), TWRC_SUCCESS) << managerStatus();
}

TEST_F(DSClientTest, EnableWithoutWindowCallsBackBeforeItReturns) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    TW_UINT16 groupInside = 0;
    TW_UINT32 group = 0;
    onMessage = [&](TW_UINT16) { groupInside = call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group); };
    // The enable answers what the transfer-ready handling answered: the callback's result.
    callbackResult = TWRC_CHECKSTATUS;
    EXPECT_EQ(enable(false), TWRC_CHECKSTATUS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, MSG_XFERREADY);
    EXPECT_EQ(messages[0].dat, DAT_NULL);
    EXPECT_EQ(messages[0].from, source.Id);
    EXPECT_EQ(messages[0].to, app.Id);
    // Inside the callback the source was ready to transfer.
    EXPECT_EQ(groupInside, TWRC_SUCCESS);
    EXPECT_EQ(group, static_cast<TW_UINT32>(DG_IMAGE));
    // Closing without ending the transfer still lets go of the lock: it opens again.
    EXPECT_EQ(closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(openSource(), TWRC_SUCCESS) << managerStatus();
}

TEST_F(DSClientTest, WindowRequestsWithoutAWindowAreOperationErrors) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    // Still open and not enabled: nothing calls back, and the source can be enabled.
    ztq::NotificationCenter::defaultCenter().post("XferReadyNotification");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(enable(false), TWRC_SUCCESS);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(DSClientTest, HostQuitWhileEnabledClosesTheSource) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    ASSERT_EQ(enable(false), TWRC_SUCCESS);  // ready to transfer
    ztq::NotificationCenter::defaultCenter().post(ztq::kApplicationWillTerminateNotification);
    // The source let go of the scanner: another process takes the lock at once.
    LockHolder holder;
    EXPECT_TRUE(holder.holding());
    holder.stop();
    // The settings of the enable were kept.
    const std::optional<ztq::plist::Value> prefs =
        ztq::plist::readFile(ztq::Preferences::pathForDomain("com.halvorSystems.ztQ417"));
    ASSERT_TRUE(prefs.has_value());
    ASSERT_NE(prefs->asDictionary(), nullptr);
    EXPECT_TRUE(prefs->asDictionary()->contains("CapData"));
}

TEST_F(DSClientTest, CallbacksTakeCallsFromInside) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    ASSERT_EQ(enable(false), TWRC_SUCCESS);
    TW_UINT16 eventResult = 0;
    TW_UINT32 eventRead = 0;
    TW_UINT16 passThruResult = 0;
    TW_UINT16 statusInside = 0;
    onMessage = [&](TW_UINT16 msg) {
        if (msg != MSG_DEVICEEVENT) {
            return;
        }
        // As the scanning application does inside a device event: read it, then abort.
        TW_DEVICEEVENT event{};
        eventResult = call(DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event);
        eventRead = event.Event;
        TW_UINT32 command = kAbortCommand;
        TW_PASSTHRU passThru{};
        passThru.pCommand = &command;
        passThru.CommandBytes = sizeof command;
        passThruResult = call(DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &passThru);
        statusInside = status();
    };
    ztq::plist::Dictionary userInfo;
    userInfo.set("Result", ztq::plist::Dictionary{});
    callbackResult = TWRC_CHECKSTATUS;
    ztq::Notification posted =
        ztq::NotificationCenter::defaultCenter().post("DeviceEventNotification", nullptr, userInfo);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].msg, MSG_DEVICEEVENT);
    // The event reads as the idle one (no scan runs); the abort is refused outside
    // event 0x8004.
    EXPECT_EQ(eventResult, TWRC_SUCCESS);
    EXPECT_EQ(eventRead, 0x8001u);
    EXPECT_EQ(passThruResult, TWRC_CHECKSTATUS);
    EXPECT_EQ(statusInside, TWCC_SEQERROR);
    // The notification's poster reads the callback's answer.
    const ztq::plist::Value* result = posted.userInfo.find("Result");
    ASSERT_TRUE(result != nullptr && result->asDictionary() != nullptr);
    const ztq::plist::Value* code = result->asDictionary()->find("Code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->asInt(), TWRC_CHECKSTATUS);
}

TEST_F(DSClientTest, ClosingFromInsideTheCallbackIsSafe) {
    ASSERT_EQ(openSource(), TWRC_SUCCESS);
    ASSERT_EQ(enable(false), TWRC_SUCCESS);
    TW_UINT16 closeResult = 0xFFFF;
    onMessage = [&](TW_UINT16 msg) {
        if (msg == MSG_CLOSEDSREQ) {
            closeResult = closeSource();
        }
    };
    ztq::plist::Dictionary userInfo;
    userInfo.set("Result", ztq::plist::Dictionary{});
    ztq::Notification posted =
        ztq::NotificationCenter::defaultCenter().post("CloseRequestNotification", nullptr, userInfo);
    EXPECT_EQ(closeResult, TWRC_SUCCESS);
    EXPECT_NE(posted.userInfo.find("Result")->asDictionary()->find("Code"), nullptr);
    // The closed source observes nothing any more.
    messages.clear();
    ztq::NotificationCenter::defaultCenter().post("CloseRequestNotification");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(openSource(), TWRC_SUCCESS);
}

// The standard Linux manager asks the identity with no origin, unloads the library and
// loads it again to open it: nothing may stay behind.
TEST(DSLibraryTest, LoadsAndUnloadsWithoutLeavingAnything) {
    // In a run of every test in one process the manager may hold the library already.
    void* probe = dlopen(ZTQ_DS_BINARY, RTLD_NOW | RTLD_NOLOAD);
    const bool loadedBefore = probe != nullptr;
    if (probe != nullptr) {
        dlclose(probe);
    }
    const size_t threads = threadCount();
    for (TW_UINT32 id : {7u, 8u, 9u}) {
        SCOPED_TRACE(id);
        void* library = dlopen(ZTQ_DS_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
        ASSERT_NE(entry, nullptr);
        TW_IDENTITY identity{};
        identity.Id = id;
        ASSERT_EQ(entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
        EXPECT_EQ(identity.Id, id);
        EXPECT_STREQ(identity.ProductName, kProductName);
        TW_STATUS status{};
        EXPECT_EQ(entry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        EXPECT_EQ(status.ConditionCode, TWCC_SUCCESS);
        EXPECT_EQ(dlclose(library), 0);
        EXPECT_EQ(threadCount(), threads);
        if (!loadedBefore) {
            EXPECT_EQ(dlopen(ZTQ_DS_BINARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
        }
    }
}

// The configuration file chooses the socket backend: the source's session runs on the
// scanner another process serves, and there is none once that process has gone.
TEST_F(DSClientTest, SessionOnAScannerServedByAnotherProcess) {
    scanner->unplug();  // nothing left on this process's virtual bus
    scanner.reset();
    ztq::test::TempDir dir;
    const fs::path socket = dir / "scanner.sock";
    ServedScanner served(socket);
    ASSERT_TRUE(served.ready());
    ztq::plist::Dictionary config;
    config.set("USBBackend", "socket");
    config.set("VirtualScannerSocket", socket.string());
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config)));

    // While the session is open it holds the served device: another host finds it taken.
    const auto otherHost = [&] {
        auto devices = ztq::usb::createSocketBackend(socket)->findDevices(ztq::ids::kUsbVendorId,
                                                                          ztq::ids::kUsbProductId);
        if (devices.size() != 1) {
            return ztq::usb::IoResult::NoDevice;
        }
        const auto result = devices[0]->open();
        devices[0]->close();
        return result;
    };
    ASSERT_EQ(openSource(), TWRC_SUCCESS) << managerStatus();
    EXPECT_EQ(otherHost(), ztq::usb::IoResult::Busy);
    EXPECT_EQ(closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(otherHost(), ztq::usb::IoResult::Success);

    EXPECT_EQ(served.stop(), 0);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_EQ(openSource(), TWRC_FAILURE);
}

// A copy of the bundle with a window library in its Frameworks folder: window requests
// go to the library's factory, and a factory that refuses (no window toolkit in the
// process) makes them operation errors.
TEST(DSWindowLibraryTest, WindowRequestsGoToTheBundlesWindowLibrary) {
    ztq::test::TempDir dir;
    const fs::path staged = fs::path(ZTQ_DS_BINARY).parent_path().parent_path();  // Contents
    const fs::path lib = dir.path() / "lib";
    const fs::path contents = lib / "twain/ZTQ417.ds/Contents";
    fs::create_directories(contents / "bin");
    fs::create_directories(contents / "Frameworks");
    for (const auto& entry : fs::directory_iterator(ZTQ_STAGE_LIB_DIR)) {
        if (entry.is_regular_file()) {
            fs::create_symlink(entry.path(), lib / entry.path().filename());
        }
    }
    fs::copy_file(staged / "Info.plist", contents / "Info.plist");
    fs::copy(staged / "Resources", contents / "Resources", fs::copy_options::recursive);
    fs::copy_file(ZTQ_DS_BINARY, contents / "bin/ZTQ417.ds");
    fs::copy_file(staged / "Frameworks/libRastroZTQ417.so", contents / "Frameworks/libRastroZTQ417.so");
    fs::copy_file(ZTQ_DS_TEST_WINDOW, contents / "Frameworks/libZTQ417UI.so");

    ztq::plist::Dictionary config;
    config.set("USBBackend", "virtual");
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config)));
    auto scanner = std::make_shared<ztq::vscanner::VirtualScanner>();
    scanner->plugIn();

    void* library = dlopen((contents / "bin/ZTQ417.ds").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
    ASSERT_NE(entry, nullptr);
    // The source never brings a window toolkit (let alone an application object) in.
    EXPECT_EQ(dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD), nullptr);
    TW_IDENTITY app{};
    std::strcpy(app.Manufacturer, "Test Maker");
    std::strcpy(app.ProductName, "Window Library Test");
    TW_IDENTITY identity{};
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
    auto conditionCode = [&] {
        TW_STATUS status{};
        EXPECT_EQ(entry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    };

    TW_USERINTERFACE ui{};
    ::setenv("ZTQ_TEST_WINDOW_ACCEPT", "0", 1);
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_FAILURE);
    EXPECT_EQ(conditionCode(), TWCC_OPERATIONERROR);

    ::setenv("ZTQ_TEST_WINDOW_ACCEPT", "1", 1);
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
    void* window = dlopen((contents / "Frameworks/libZTQ417UI.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(window, nullptr) << "the window library was not loaded";
    auto shown = reinterpret_cast<int (*)()>(dlsym(window, "ZtqTestWindowsShown"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown(), 1);
    dlclose(window);
    ::unsetenv("ZTQ_TEST_WINDOW_ACCEPT");

    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    dlclose(library);
    scanner->unplug();
}

}  // namespace
