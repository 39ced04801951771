// A small data source for the manager's tests, built twice: TestSourceA announces DF_DS2
// (so it gets the manager's entry point and can call back), TestSourceB does not.
//
// It answers its identity, OPENDS and CLOSEDS; ENABLEDS calls back MSG_XFERREADY;
// DAT_DEVICEEVENT answers event 0x8004; DAT_PASSTHRU runs the command word: 'Call' calls
// back MSG_DEVICEEVENT, anything else is only noted; DAT_CAPABILITY MSG_GETCURRENT
// answers a one-value INT32 container holding the caller's Id. Every call is noted in a
// log that the tests read through TestSource_Log.
#include <cstdio>
#include <string>

#include "twain/TWAIN.h"

#define TEST_SOURCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TW_IDENTITY gIdentity = [] {
    TW_IDENTITY id{};
    id.Id = 1;
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    std::snprintf(id.Version.Info, sizeof id.Version.Info, "1.0");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE | (TEST_SOURCE_DS2 ? DF_DS2 : 0);
    std::snprintf(id.Manufacturer, sizeof id.Manufacturer, "Test Maker");
    std::snprintf(id.ProductFamily, sizeof id.ProductFamily, "Test Family");
    std::snprintf(id.ProductName, sizeof id.ProductName, "%s", TEST_SOURCE_NAME);
    return id;
}();
TW_ENTRYPOINT gEntry{};
bool gOpen = false;
std::string gLog;

void note(const std::string& line) {
    gLog += line;
    gLog += '\n';
}

TW_UINT16 callBack(TW_UINT16 message) {
    if (gEntry.DSM_Entry == nullptr) {
        note("no entry point");
        return TWRC_FAILURE;
    }
    TW_CALLBACK callback{};
    callback.Message = static_cast<TW_INT16>(message);
    return gEntry.DSM_Entry(&gIdentity, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback);
}

}  // namespace

TEST_SOURCE_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                      TW_MEMREF data) {
    char line[96];
    std::snprintf(line, sizeof line, "%u/%04x/%04x from %u", DG, DAT, MSG,
                  origin != nullptr ? origin->Id : 0);
    note(line);
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_GET) {
        auto* identity = static_cast<TW_IDENTITY*>(data);
        gIdentity.Id = identity->Id;
        *identity = gIdentity;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_SET) {
        gEntry = *static_cast<TW_ENTRYPOINT*>(data);
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_OPENDS) {
        if (gOpen) {
            return TWRC_FAILURE;
        }
        gOpen = true;
        *static_cast<TW_IDENTITY*>(data) = gIdentity;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS) {
        gOpen = false;
        gIdentity.Id = 1;  // as a new session object would start
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_ENABLEDS) {
        return callBack(MSG_XFERREADY);
    }
    if (DG == DG_CONTROL && DAT == DAT_DEVICEEVENT && MSG == MSG_GET) {
        static_cast<TW_DEVICEEVENT*>(data)->Event = 0x8004;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_PASSTHRU && MSG == MSG_PASSTHRU) {
        auto* pass = static_cast<TW_PASSTHRU*>(data);
        const TW_UINT32 command = *static_cast<const TW_UINT32*>(pass->pCommand);
        if (command == 0x43616C6C) {  // 'Call'
            return callBack(MSG_DEVICEEVENT);
        }
        std::snprintf(line, sizeof line, "command %08x", command);
        note(line);
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_CAPABILITY && MSG == MSG_GETCURRENT &&
        gEntry.DSM_MemAllocate != nullptr) {
        auto* cap = static_cast<TW_CAPABILITY*>(data);
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = gEntry.DSM_MemAllocate(sizeof(TW_ONEVALUE));
        auto* one = static_cast<TW_ONEVALUE*>(gEntry.DSM_MemLock(cap->hContainer));
        one->ItemType = TWTY_INT32;
        one->Item = origin->Id;
        gEntry.DSM_MemUnlock(cap->hContainer);
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

TEST_SOURCE_EXPORT const char* TestSource_Log() {
    return gLog.c_str();
}
