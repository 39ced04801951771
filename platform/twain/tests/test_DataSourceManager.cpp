// The data source manager against the test sources (TestSource.cpp): finding sources,
// opening and forwarding, callbacks and their re-entrant calls, bad input, memory.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "foundation/Preferences.h"
#include "twain/DataSourceManager.h"
#include "twain/HandleRegistry.h"
#include "twain/TWAIN.h"

namespace fs = std::filesystem;

namespace {

// Drives a freshly loaded copy of the manager library through its C entry points and compares
// return codes, condition codes and the test sources' logs with what is expected. A fixture gives
// each test its own folder tree, in which sources and settings must be in place before the manager
// lists them. Callbacks arrive at a free function, which gets back to the running fixture through
// a numeric handle carried as RefCon and records there what it saw. Most tests run in the order
// load, open, list, open a source, call, and read the condition right after a refused call.
constexpr TW_UINT32 kAbortCommand = 0x41625271;  // 'AbRq'
constexpr TW_UINT32 kCallCommand = 0x43616C6C;   // 'Call': the test source calls back

// One record per delivered callback. The two results start at 0xFFFF rather than 0 because 0 is
// TWRC_SUCCESS: a record whose nested calls were never made cannot pass for one where they
// succeeded.
struct CallbackCall {
    TW_UINT32 from = 0;
    TW_UINT32 to = 0;
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_UINTPTR data = 0;
    TW_UINT16 eventResult = 0xFFFF;  // the re-entrant DAT_DEVICEEVENT
    TW_UINT32 event = 0;
    TW_UINT16 passThruResult = 0xFFFF;  // the re-entrant 'AbRq'
};

class ManagerTest;
// Maps the 32-bit number passed as RefCon to the live fixture. A callback that comes after
// TearDown finds no entry and fails, where a raw pointer would lead to a destroyed object.
ztq::twain::HandleRegistry<ManagerTest> gFixtures;

// Declared ahead of the fixture because registerCallback takes its address, while its body needs
// the complete fixture class.
TW_UINT16 appCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF data);

class ManagerTest : public ::testing::Test {
public:
    // The folder setting is saved in the preferences and outlives a test, so it is emptied first;
    // otherwise the extra folder of an earlier test would still be searched. `app.Id` stays 0 here
    // and is filled in by MSG_OPENDSM.
    void SetUp() override {
        setExtraFolders({});
        fs::create_directories(twainFolder());
        std::strcpy(app.ProductName, "Manager Test");
        std::strcpy(app.Manufacturer, "Test Maker");
        app.ProtocolMajor = 1;
        app.ProtocolMinor = 9;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        handle = gFixtures.add(this);
    }
    void TearDown() override { gFixtures.remove(handle); }

    fs::path twainFolder() const { return prefix.path() / "lib" / "twain"; }

    // Replaces the whole list of extra source folders and saves it. Call it before the manager is
    // loaded, as the tests here do, so that the manager finds the new list. It returns void
    // because the ASSERT macros leave the function with a plain return.
    static void setExtraFolders(const std::vector<std::string>& folders) {
        auto prefs = ztq::Preferences::shared(ztq::twain::kManagerDomain);
        ztq::plist::Array list;
        for (const auto& f : folders) {
            list.emplace_back(f);
        }
        prefs->set(ztq::twain::kDataSourceFoldersKey, std::move(list));
        ASSERT_TRUE(prefs->save());
    }

    // Copies `built` to `at` (below the prefix unless absolute).
    fs::path install(const char* built, const fs::path& at) {
        // An absolute `at` is used as it is, which lets a test place a source in a folder outside
        // the prefix. Every installed copy is a file of its own, so the loader gives each one
        // separate globals: its own log, identity and open flag.
        fs::path to = at.is_absolute() ? at : twainFolder() / at;
        fs::create_directories(to.parent_path());
        fs::copy_file(built, to, fs::copy_options::overwrite_existing);
        return to;
    }

    // A fresh copy of the manager in `<prefix>/lib/`, loaded apart from any other.
    void loadManager() {
        // The loader recognises a library it already holds by its file, so a copy in this test's
        // own folder starts with fresh globals and no applications or sources left from another
        // test. The place matters too: the copy sits next to `lib/twain`, the folder whose sources
        // it is expected to list.
        fs::path copy = prefix.path() / "lib" / "libztq_twaindsm.so";
        fs::copy_file(TWAIN_MANAGER_LIBRARY, copy, fs::copy_options::overwrite_existing);
        void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(lib, "DSM_Entry"));
        memAllocate = reinterpret_cast<DSM_MEMALLOCATE>(dlsym(lib, "DSM_MemAllocate"));
        memFree = reinterpret_cast<DSM_MEMFREE>(dlsym(lib, "DSM_MemFree"));
        memLock = reinterpret_cast<DSM_MEMLOCK>(dlsym(lib, "DSM_MemLock"));
        memSize = reinterpret_cast<TW_UINT32 (*)(TW_HANDLE)>(dlsym(lib, "DSM_MemSize"));
        ASSERT_TRUE(dsm && memAllocate && memFree && memLock && memSize);
    }

    void openManager() {
        loadManager();
        ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    }

    TW_UINT16 call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return dsm(&app, dest, dg, dat, msg, data);
    }

    // Reads the condition code left by the last failure. Reading also resets it, so call this once
    // per failure and before any other call that may set a new one.
    TW_UINT16 managerStatus() {
        TW_STATUS s{};
        EXPECT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }

    // Walks the list with MSG_GETFIRST and then MSG_GETNEXT until a call does not succeed. The
    // record is blanked before each step so that no field of the previous source can show up in
    // the next. An empty list is a valid result; any end other than TWRC_ENDOFLIST is reported as
    // a failure.
    std::vector<TW_IDENTITY> listSources() {
        std::vector<TW_IDENTITY> found;
        TW_IDENTITY id{};
        TW_UINT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
        while (rc == TWRC_SUCCESS) {
            found.push_back(id);
            id = {};
            rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
        }
        EXPECT_EQ(rc, TWRC_ENDOFLIST);
        return found;
    }

    // Lists, then opens the source named `name`.
    void openSource(const char* name) {
        for (const auto& id : listSources()) {
            if (std::strcmp(id.ProductName, name) == 0) {
                // With several sources of the same name the last one listed wins. Without a match
                // the Id stays 0, which the assertion below turns into a readable message. The
                // member `source` is also the destination that passThru and the callback use, so
                // tests with nested calls have to open their source here.
                source = id;
            }
        }
        ASSERT_NE(source.Id, 0u) << name << " not listed";
        ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    }

    // A null `dest` registers for the whole application, a source identity for that source alone.
    // RefCon comes back as the `data` argument of appCallback.
    void registerCallback(pTW_IDENTITY dest) {
        TW_CALLBACK cb{};
        cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&appCallback);
        cb.RefCon = handle;
        ASSERT_EQ(call(dest, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
    }

    // Sends one 32-bit command word to the open source. The command lives on this stack frame,
    // which is enough because the source reads it before the call returns.
    TW_UINT16 passThru(TW_UINT32 command) {
        TW_PASSTHRU p{};
        p.pCommand = &command;
        p.CommandBytes = sizeof command;
        return call(&source, DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &p);
    }

    // The call log of the test source loaded from `path`.
    static std::string sourceLog(const fs::path& path) {
        // RTLD_NOLOAD yields a handle only if the library is already in the process. Asking for a
        // log therefore never loads a source by itself, and a source the manager did not load
        // shows as "<not loaded>".
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (lib == nullptr) {
            return "<not loaded>";
        }
        auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "TestSource_Log"));
        std::string text = log != nullptr ? log() : "<no log>";
        dlclose(lib);  // drops only the reference taken here
        return text;
    }

    ztq::test::TempDir prefix;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_UINT32 handle = 0;
    DSMENTRYPROC dsm = nullptr;
    DSM_MEMALLOCATE memAllocate = nullptr;
    DSM_MEMFREE memFree = nullptr;
    DSM_MEMLOCK memLock = nullptr;
    TW_UINT32 (*memSize)(TW_HANDLE) = nullptr;
    std::vector<CallbackCall> callbacks;
    TW_UINT16 callbackResult = TWRC_SUCCESS;
};

// Runs inside a call that the manager is still handling. For MSG_DEVICEEVENT it calls the manager
// twice more before it returns; the abort command is merely noted by the test source, so the
// nesting ends there, whereas kCallCommand at this point would recurse without end. The record is
// stored after the nested calls, so a callback they caused would come before it in `callbacks`.
TW_UINT16 appCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                      TW_MEMREF data) {
    ManagerTest* t = gFixtures.find(static_cast<TW_UINT32>(reinterpret_cast<TW_UINTPTR>(data)));
    if (t == nullptr) {
        return TWRC_FAILURE;
    }
    CallbackCall c;
    c.from = origin != nullptr ? origin->Id : 0;
    c.to = dest != nullptr ? dest->Id : 0;
    c.dg = DG;
    c.dat = DAT;
    c.msg = MSG;
    c.data = reinterpret_cast<TW_UINTPTR>(data);
    if (MSG == MSG_DEVICEEVENT) {
        // As the application does inside event 0x8004: read the event, then abort.
        TW_DEVICEEVENT event{};
        c.eventResult = t->call(&t->source, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event);
        c.event = event.Event;
        c.passThruResult = t->passThru(kAbortCommand);
    }
    t->callbacks.push_back(c);
    return t->callbackResult;
}

TEST_F(ManagerTest, ListsTheSourcesOfItsFolderAndTheSettingsFolders) {
    install(TWAIN_TEST_SOURCE_A, "A.ds/Contents/bin/TestSourceA.ds");  // found in a sub-folder
    fs::path b = install(TWAIN_TEST_SOURCE_B, "TestSourceB.ds");
    install(TWAIN_TEST_SOURCE_B, "TestSourceB.so");    // no ".ds" in the name
    fs::create_symlink(b, twainFolder() / "Link.ds");  // links are never loaded
    ztq::test::writeFile(twainFolder() / "Broken.ds", "not a shared object");
    install(TWAIN_TEST_NOT_A_SOURCE, "NoEntry.ds");
    ztq::test::TempDir extra;
    install(TWAIN_TEST_SOURCE_B, extra / "more/Other.ds");
    // Saved before openManager. The relative entry has to be skipped without adding a source or
    // stopping the search of the absolute one.
    setExtraFolders({extra.path().string(), "relative/ignored"});
    openManager();
    EXPECT_NE(app.Id, 0u);
    EXPECT_NE(app.SupportedGroups & DF_DSM2, 0u);

    testing::internal::CaptureStderr();
    std::vector<TW_IDENTITY> found = listSources();
    const std::string log = testing::internal::GetCapturedStderr();

    ASSERT_EQ(found.size(), 3u);
    EXPECT_STREQ(found[0].ProductName, "Test Source A");
    EXPECT_STREQ(found[1].ProductName, "Test Source B");
    EXPECT_STREQ(found[2].ProductName, "Test Source B");  // the copy in the extra folder
    EXPECT_NE(found[0].SupportedGroups & DF_DS2, 0u);
    // Both test sources start with Id 1, so distinct numbers can come only from the manager, which
    // draws application and source Ids from one range. Sorting puts equal Ids side by side for
    // adjacent_find and the smallest in front, so a single check of `front()` proves that none is
    // 0.
    std::vector<TW_UINT32> ids{app.Id, found[0].Id, found[1].Id, found[2].Id};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "Ids are unique";
    EXPECT_NE(ids.front(), 0u);

    // The broken files are named in one line each; the rest is still listed.
    EXPECT_NE(log.find("Broken.ds"), std::string::npos) << log;
    EXPECT_NE(log.find("NoEntry.ds\" left out: no DS_Entry"), std::string::npos) << log;
    EXPECT_EQ(log.find("Link.ds"), std::string::npos) << log;
    // The files that could not be used leave a condition behind even though the listing itself
    // ended normally with TWRC_ENDOFLIST.
    EXPECT_EQ(managerStatus(), TWCC_OPERATIONERROR);
    EXPECT_EQ(managerStatus(), TWCC_SUCCESS);  // reading clears it

    // A second listing loads nothing again and logs nothing again.
    testing::internal::CaptureStderr();
    std::vector<TW_IDENTITY> again = listSources();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].Id, found[0].Id);
    TW_IDENTITY def{};
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    // With no source chosen before, the default is the first one listed.
    EXPECT_EQ(def.Id, found[0].Id);
}

// An empty folder is not an error while listing, so both list calls report the end. Asking for a
// default or opening a blank record needs a source, so those fail with TWCC_NODS.
TEST_F(ManagerTest, NoSourcesEndsTheListAtOnce) {
    openManager();
    TW_IDENTITY id{};
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_ENDOFLIST);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_NODS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_NODS);
}

TEST_F(ManagerTest, OpensForwardsAndCloses) {
    fs::path a = install(TWAIN_TEST_SOURCE_A, "TestSourceA.ds");
    fs::path b = install(TWAIN_TEST_SOURCE_B, "TestSourceB.ds");
    openManager();
    openSource("Test Source A");
    EXPECT_STREQ(source.ProductName, "Test Source A");

    // The source was asked its identity again and given the entry point before opening.
    const std::string id = std::to_string(app.Id);
    // Each log line is group/DAT/MSG as the source prints them: 1/0003/0001 reads the identity,
    // 1/0403/0006 sets the entry point, 1/0003/0401 opens. The three must follow one another
    // directly. The test searches for them instead of comparing the whole log, because the listing
    // before has already logged an identity request.
    const std::string expectedOpen =
        "1/0003/0001 from " + id + "\n1/0403/0006 from " + id + "\n1/0003/0401 from " + id + "\n";
    EXPECT_NE(sourceLog(a).find(expectedOpen), std::string::npos) << sourceLog(a);

    // Any triplet with a destination reaches DS_Entry unchanged, with the caller as origin.
    TW_DEVICEEVENT event{};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_SUCCESS);
    EXPECT_EQ(event.Event, 0x8004u);
    EXPECT_EQ(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, nullptr), TWRC_FAILURE);  // the source's answer
    // A failure alone could also have come from the manager. The line in the source's log proves
    // that the image triplet was passed on.
    EXPECT_NE(sourceLog(a).find("2/0101/0001 from " + id), std::string::npos);

    // A container the source allocated through the entry point is the application's to free.
    TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
    ASSERT_NE(cap.hContainer, nullptr);
    // The size is known to the manager's exported function although the source allocated the block
    // through its entry point, so both work on the same memory. The item holds the Id of the
    // origin the source was given, which shows that the application's identity arrived.
    EXPECT_EQ(memSize(cap.hContainer), sizeof(TW_ONEVALUE));
    EXPECT_EQ(static_cast<TW_ONEVALUE*>(memLock(cap.hContainer))->Item, app.Id);
    memFree(cap.hContainer);

    // Opening twice, and closing the manager with a source open, are refused.
    TW_IDENTITY again = source;
    // A copy is passed so that `source` keeps the values needed for closing.
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);

    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    // Once closed, the source is no longer a valid destination, even though the application still
    // holds its identity record.
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_BADDEST);

    // Reopened, the source has its Id again although its session forgot it; a source
    // without DF_DS2 never gets the entry point.
    TW_IDENTITY byName{};
    // Only the name is filled in and the Id is 0, so the manager has to find the source by
    // ProductName. The test source went back to Id 1 when it was closed, hence an equal Id shows
    // that the manager remembers the number and hands it over again.
    std::strcpy(byName.ProductName, "Test Source A");
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &byName), TWRC_SUCCESS);
    EXPECT_EQ(byName.Id, source.Id);
    TW_IDENTITY other{};
    std::strcpy(other.ProductName, "Test Source B");
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &other), TWRC_SUCCESS);
    EXPECT_EQ(sourceLog(b).find("/0403/"), std::string::npos) << sourceLog(b);
    // Both sources must be closed first, since the manager refuses to close while this application
    // has one open.
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &byName), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &other), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

TEST_F(ManagerTest, DeliversCallbacksThatCallBackIn) {
    fs::path a = install(TWAIN_TEST_SOURCE_A, "TestSourceA.ds");
    openManager();
    registerCallback(nullptr);  // before any source is open, as the application does
    openSource("Test Source A");

    // ENABLEDS: the source calls back MSG_XFERREADY inside the call; its result is the callback's.
    TW_USERINTERFACE ui{};
    // A result other than TWRC_SUCCESS makes the return path visible: it goes from appCallback
    // through the manager to the source, and from there as the answer to MSG_ENABLEDS back to this
    // call.
    callbackResult = TWRC_CHECKSTATUS;
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_CHECKSTATUS);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].from, source.Id);
    EXPECT_EQ(callbacks[0].to, app.Id);
    EXPECT_EQ(callbacks[0].dg, DG_CONTROL);
    EXPECT_EQ(callbacks[0].dat, DAT_NULL);
    EXPECT_EQ(callbacks[0].msg, MSG_XFERREADY);
    EXPECT_EQ(callbacks[0].data, handle);  // RefCon

    // A device event: the callback reads the event and sends the abort command, both
    // through the manager while the source's own call is still running.
    callbackResult = TWRC_SUCCESS;
    // The calls nest as application, manager, source, manager, appCallback, and then manager and
    // source again. A manager that held a plain lock while forwarding would hang here.
    EXPECT_EQ(passThru(kCallCommand), TWRC_SUCCESS);
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[1].msg, MSG_DEVICEEVENT);
    EXPECT_EQ(callbacks[1].eventResult, TWRC_SUCCESS);
    EXPECT_EQ(callbacks[1].event, 0x8004u);
    EXPECT_EQ(callbacks[1].passThruResult, TWRC_SUCCESS);
    EXPECT_NE(sourceLog(a).find("command 41625271"), std::string::npos);

    // The TWAIN 2 form of the same message: DAT_NULL from the source to its application.
    EXPECT_EQ(dsm(&source, &app, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(callbacks.size(), 3u);
    EXPECT_EQ(callbacks[2].msg, MSG_CLOSEDSREQ);
    TW_IDENTITY stranger{};
    stranger.Id = 9999;
    EXPECT_EQ(dsm(&source, &stranger, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_BADDEST);
    TW_CALLBACK invoke{};
    invoke.Message = MSG_CLOSEDSOK;
    EXPECT_EQ(dsm(&source, &app, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &invoke), TWRC_SUCCESS);
    EXPECT_EQ(dsm(&source, &stranger, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &invoke), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_BADDEST);
    // The accepted MSG_INVOKE_CALLBACK added a fourth record and the refused one added none.
    // Dropping it brings the count back to 3, so the next two records land at indexes 3 and 4.
    callbacks.erase(callbacks.begin() + 3);

    // A callback registered for this source (the TWAIN 2 way) takes precedence over the
    // application's; one without a procedure leaves the application's in charge.
    const TW_UINT32 second = gFixtures.add(this);
    TW_CALLBACK own{reinterpret_cast<TW_MEMREF>(&appCallback), second, 0};
    ASSERT_EQ(call(&source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &own), TWRC_SUCCESS);
    EXPECT_EQ(dsm(&source, nullptr, DG_CONTROL, DAT_NULL, MSG_CLOSEDSOK, nullptr), TWRC_SUCCESS);
    TW_CALLBACK none{};
    ASSERT_EQ(call(&source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &none), TWRC_SUCCESS);
    EXPECT_EQ(dsm(&source, nullptr, DG_CONTROL, DAT_NULL, MSG_CLOSEDSOK, nullptr), TWRC_SUCCESS);
    gFixtures.remove(second);
    ASSERT_EQ(callbacks.size(), 5u);
    EXPECT_EQ(callbacks[3].data, second);
    EXPECT_EQ(callbacks[4].data, handle);
}

// Covers the two conditions one at a time: first an open source with no callback, then a callback
// with the source closed. Registering before the close makes sure that the second refusal is due
// to the closed source.
TEST_F(ManagerTest, MessagesNeedAnOpenSourceAndACallback) {
    install(TWAIN_TEST_SOURCE_A, "TestSourceA.ds");
    openManager();
    openSource("Test Source A");
    TW_CALLBACK cb{};
    cb.Message = MSG_XFERREADY;
    EXPECT_EQ(dsm(&source, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &cb), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_OPERATIONERROR);  // nobody registered
    registerCallback(nullptr);
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(dsm(&source, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &cb), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);  // closed sources cannot signal
    EXPECT_TRUE(callbacks.empty());
}

TEST_F(ManagerTest, RefusesBadInput) {
    install(TWAIN_TEST_SOURCE_A, "TestSourceA.ds");
    // Loaded but not opened, so `app.Id` is still 0. Reading the status has to work in this state
    // as well, or the reason for a refusal could not be learned.
    loadManager();
    TW_IDENTITY id{};
    // Before MSG_OPENDSM nothing but opening works.
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);

    TW_CALLBACK cb{};
    TW_IDENTITY unknown{};
    unknown.Id = 4242;
    std::strcpy(unknown.ProductName, "No Such Source");
    // One refused call with the condition it must leave; the return code is TWRC_FAILURE for every
    // row. `what` names the row in a failure message.
    struct Case {
        const char* what;
        pTW_IDENTITY origin;
        pTW_IDENTITY dest;
        TW_UINT32 dg;
        TW_UINT16 dat, msg;
        TW_MEMREF data;
        TW_UINT16 condition;
    };
    // The rows rely on the manager having been opened by `app` just above, "opened twice" most
    // directly. Where the record is not the point of the row, `&cb` serves as a non-null pointer
    // so that a missing record cannot be the cause. `cb` is all zeros, which makes its message 0
    // in "invoke of no message".
    const Case cases[] = {
        {"null origin", nullptr, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr, TWCC_BADVALUE},
        {"opened twice", &app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr, TWCC_SEQERROR},
        {"unknown triplet", &app, nullptr, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &cb, TWCC_BADPROTOCOL},
        {"image group", &app, nullptr, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &cb, TWCC_BADPROTOCOL},
        {"no identity record", &app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, nullptr, TWCC_BADVALUE},
        {"open without record", &app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, nullptr, TWCC_BADVALUE},
        {"open unknown", &app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &unknown, TWCC_NODS},
        {"close unknown", &app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &unknown, TWCC_NODS},
        {"unknown destination", &app, &unknown, DG_CONTROL, DAT_STATUS, MSG_GET, &cb, TWCC_BADDEST},
        {"callback without record", &app, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, nullptr,
         TWCC_BADVALUE},
        {"callback for a closed source", &app, &unknown, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb,
         TWCC_BADDEST},
        {"invoke without record", &unknown, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, nullptr,
         TWCC_BADVALUE},
        {"invoke of no message", &unknown, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &cb,
         TWCC_BADVALUE},
        {"message from no source", &unknown, &app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr,
         TWCC_SEQERROR},
        {"unknown message", &unknown, &app, DG_CONTROL, DAT_NULL, MSG_GET, nullptr, TWCC_BADPROTOCOL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsm(c.origin, c.dest, c.dg, c.dat, c.msg, c.data), TWRC_FAILURE) << c.what;
        // The status is read as `app` even after calls with a null or unknown origin, so the
        // condition belongs to the manager as a whole and not to the caller that failed. Reading
        // it each time also keeps one row's condition out of the next.
        EXPECT_EQ(managerStatus(), c.condition) << c.what;
    }
    TW_IDENTITY stranger{};
    stranger.Id = 777;
    EXPECT_EQ(dsm(&stranger, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR) << "an application that never opened the manager";
    EXPECT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
}

TEST_F(ManagerTest, ASourceOpenedByOneApplicationIsNotAnothers) {
    install(TWAIN_TEST_SOURCE_A, "TestSourceA.ds");
    openManager();
    openSource("Test Source A");
    TW_IDENTITY second{};
    std::strcpy(second.ProductName, "Second");
    ASSERT_EQ(dsm(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    EXPECT_NE(second.Id, app.Id);
    // The second application names the right source with its correct Id, so each refusal comes
    // from ownership and not from an unknown identity. The owner opening twice gets TWCC_SEQERROR;
    // another application gets TWCC_MAXCONNECTIONS.
    TW_IDENTITY target = source;
    EXPECT_EQ(dsm(&second, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &target), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_MAXCONNECTIONS);
    TW_DEVICEEVENT event{};
    EXPECT_EQ(dsm(&second, &source, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_BADDEST);
    EXPECT_EQ(dsm(&second, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &target), TWRC_FAILURE);
    // Succeeds although the first application still has its source open: open sources hold back
    // only the application that opened them.
    EXPECT_EQ(dsm(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// The entry point is handed out only after MSG_OPENDSM. The pointers in it must serve as the
// exported functions do, so a block allocated through the record is measured and freed through the
// exports.
TEST_F(ManagerTest, HandsItsEntryPointToApplications) {
    loadManager();
    TW_ENTRYPOINT entry{};
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_FAILURE);
    EXPECT_EQ(managerStatus(), TWCC_SEQERROR);
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
    EXPECT_EQ(entry.Size, sizeof(TW_ENTRYPOINT));
    ASSERT_NE(entry.DSM_Entry, nullptr);
    TW_STATUS s{};
    EXPECT_EQ(entry.DSM_Entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
    TW_HANDLE h = entry.DSM_MemAllocate(8);
    EXPECT_EQ(memSize(h), 8u);  // the same blocks as the exported functions
    memFree(h);
}

TEST_F(ManagerTest, MemoryBlocksAreZeroedAndKnowTheirSize) {
    loadManager();
    TW_HANDLE h = memAllocate(260);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(memLock(h), h);  // the handle is the memory
    EXPECT_EQ(memSize(h), 260u);
    // Blocks are aligned to 16 bytes, so any container type can be placed at the start of one
    // without a misaligned access.
    EXPECT_EQ(reinterpret_cast<TW_UINTPTR>(h) % 16, 0u);
    const auto* bytes = static_cast<const unsigned char*>(h);
    EXPECT_TRUE(std::all_of(bytes, bytes + 260, [](unsigned char b) { return b == 0; }));
    memFree(h);
    // No empty blocks: a size of 0 stands for a block that is not ours.
    EXPECT_EQ(memAllocate(0), nullptr);
    memFree(nullptr);
    EXPECT_EQ(memSize(nullptr), 0u);
}

// Checks the registry on its own. An unknown, removed or zero handle gives null, which is what
// appCallback relies on to turn a late message away.
TEST(HandleRegistry, GivesDistinctNonZeroHandlesUntilRemoved) {
    ztq::twain::HandleRegistry<int> registry;
    int a = 1;
    int b = 2;
    const std::uint32_t ha = registry.add(&a);
    const std::uint32_t hb = registry.add(&b);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(registry.find(ha), &a);
    EXPECT_EQ(registry.find(hb), &b);
    registry.remove(ha);
    EXPECT_EQ(registry.find(ha), nullptr);
    EXPECT_EQ(registry.find(0), nullptr);
    // Reusing the number at once would let a late callback with the old RefCon reach whatever was
    // registered next.
    EXPECT_NE(registry.add(&a), ha) << "a removed handle is not handed out again at once";
}

}  // namespace
