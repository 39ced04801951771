// One fake send-to plug-in (see FakePlugins.h), built once per fake with:
//   FAKE_PLUGIN_NAME      its name ("FakePng")
//   FAKE_PLUGIN_TYPES     the file types it accepts, comma-separated
//   FAKE_PLUGIN_FAIL      copyID and getDescription throw
//   FAKE_PLUGIN_FAIL_CREATE  createID answers kCreateIDFailed
//   FAKE_PLUGIN_ABI       the ABI version it is built for (kQmkPluginABIVersion if unset)
//   FAKE_PLUGIN_NO_FACTORY  exports no factory
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlugins.h"
#include "VuQMKPlugin.h"
#include "foundation/Preferences.h"

namespace {

namespace plist = ztq::plist;
using qmk::test::recordFakePluginCall;

constexpr char kName[] = FAKE_PLUGIN_NAME;
// Connecting and disconnecting both open this domain, so the ids written by one are found by the
// other.
constexpr char kDomain[] = "com.halvorSystems.Quillmark";

// Operations that take arguments are passed with a trailing space, so the caller can append the
// argument directly, as in "FakePng deleteID FakePng-1".
std::string prefix(std::string_view op) {
    return std::string(kName) + " " + std::string(op);
}

// The record ids live in mRecords: connecting loads them, creating, copying and deleting change
// them, and disconnecting stores them. Changes made without a later disconnect are lost with the
// object.
class FakePlugin final : public VuQMKPlugin2 {
public:
    std::string getName() override { return text("getName", "name"); }
    std::string getTitle() override { return text("getTitle", "title"); }
    std::string getDescription() override {
#ifdef FAKE_PLUGIN_FAIL
        // Recorded before the throw, so the failed call still shows in the log.
        recordFakePluginCall(prefix("getDescription"));
        throw std::runtime_error("description");
#else
        return text("getDescription", "description");
#endif
    }
    std::string getVersion() override {
        return text("getVersion", "version");
    }
    std::string getIcon() override {
        recordFakePluginCall(prefix("getIcon"));
        return "/icons/" + std::string(kName) + ".png";
    }
    bool getShowSettingButton() override {
        return flag("getShowSettingButton", true);
    }
    bool getShowCommonSettingButton() override {
        return flag("getShowCommonSettingButton", false);
    }
    bool getIsExecutable() override {
        return flag("getIsExecutable", true);
    }

    std::int32_t connect() override {
        recordFakePluginCall(prefix("connect"));
        // Starting empty makes a second connect mirror the stored list instead of adding to the
        // ids already held.
        mRecords.clear();
        auto defaults = ztq::Preferences::shared(kDomain);
        std::optional<plist::Value> all = defaults->get("Plugins");
        // The pointers taken from here on point into all, which must therefore outlive them. A
        // missing key or a value of another type turns the next pointer null, and the plug-in then
        // starts without records.
        const plist::Dictionary* entries = all ? all->asDictionary() : nullptr;
        const plist::Value* entry = entries ? entries->find(kName) : nullptr;
        const plist::Value* list =
            entry && entry->asDictionary() ? entry->asDictionary()->find("UserList") : nullptr;
        // The conditional yields a temporary array, a copy or an empty one, which the range-for
        // keeps alive for the whole loop.
        for (const plist::Value& id : list && list->asArray() ? *list->asArray() : plist::Array{}) {
            // Entries that are not strings are skipped, so they are also gone from the store after
            // the next disconnect.
            if (id.asString()) {
                mRecords.push_back(*id.asString());
            }
        }
        return 0;
    }

    std::int32_t disconnect() override {
        recordFakePluginCall(prefix("disconnect"));
        auto defaults = ztq::Preferences::shared(kDomain);
        std::optional<plist::Value> all = defaults->get("Plugins");
        // Starts from the whole stored dictionary so that the entries of other plug-ins survive;
        // only the one under this plug-in's name is replaced.
        plist::Dictionary entries = all && all->asDictionary() ? *all->asDictionary() : plist::Dictionary{};
        plist::Array list(mRecords.begin(), mRecords.end());
        entries.set(kName, plist::Dictionary{{"UserList", std::move(list)}});
        defaults->set("Plugins", std::move(entries));
        defaults->save();
        return 0;
    }

    std::int32_t createID(std::string& newID) override {
#ifdef FAKE_PLUGIN_FAIL_CREATE
        newID.clear();
        recordFakePluginCall(prefix("createID"));
        return VuQMKPluginStatus::kCreateIDFailed;
#else
        // Deleting does not give a number back: create, delete and create again yields "-1" and
        // then "-2" within one instance.
        newID = std::string(kName) + "-" + std::to_string(++mCreated);
        // The id is set first because it is part of the recorded text. A call hook runs inside
        // this call, before the new id is in mRecords.
        recordFakePluginCall(prefix("createID ") + newID);
        mRecords.push_back(newID);
        return 0;
#endif
    }

    std::int32_t deleteID(const std::string& recordID) override {
        recordFakePluginCall(prefix("deleteID ") + recordID);
        auto it = std::find(mRecords.begin(), mRecords.end(), recordID);
        if (it == mRecords.end()) {
            // An unknown id changes nothing, though the attempt has been recorded.
            return VuQMKPluginStatus::kNotFoundID;
        }
        mRecords.erase(it);
        return 0;
    }

    std::int32_t copyID(const std::string& recordID, std::string& newID) override {
        recordFakePluginCall(prefix("copyID ") + recordID);
#ifdef FAKE_PLUGIN_FAIL
        // The output parameter is filled before the throw while no record is added, so a caller
        // that ignores the failure would hold an id that does not exist.
        newID = "half-made";
        throw std::runtime_error("copy");
#else
        if (std::find(mRecords.begin(), mRecords.end(), recordID) == mRecords.end()) {
            newID.clear();
            return VuQMKPluginStatus::kNotFoundID;
        }
        // Copying "FakeRecord-1" gives "FakeRecord-1-copy", and copying that gives
        // "FakeRecord-1-copy-copy".
        newID = recordID + "-copy";
        mRecords.push_back(newID);
        return 0;
#endif
    }

    std::int32_t showSettingWithID(const std::string& recordID, QWidget*) override {
        recordFakePluginCall(prefix("showSettingWithID ") + recordID);
        // The hook runs before the record is looked up, so the lookup sees any change the hook
        // made. A status from the hook wins even for an unknown id.
        return qmk::test::runFakeSettingHook(recordID).value_or(known(recordID));
    }
    std::int32_t showCommonSettingWithParentWindow(QWidget*) override {
        recordFakePluginCall(prefix("showCommonSettingWithParentWindow"));
        return 0;
    }

    std::int32_t isSupportedFileType(const std::string& type, bool& enabled) override {
        recordFakePluginCall(prefix("isSupportedFileType ") + type);
        // Commas on both sides make the search match whole types: in ",pdf,png," the type "png" is
        // found but "pn" is not.
        const std::string types = std::string(",") + FAKE_PLUGIN_TYPES + ",";
        if (types.find("," + type + ",") != std::string::npos) {
            enabled = true;  // a refused type leaves the flag as given
        }
        // The status is 0 for refused types too, so the caller must set the flag to false
        // beforehand to tell them apart.
        return 0;
    }

    std::int32_t executeOperationWithID(const std::string& recordID, const std::vector<std::string>& fileList,
                                        bool fileDelete, QWidget*) override {
        // The text holds the number of files, not their names, for example "FakePng
        // executeOperationWithID FakePng-1 2 keep". The delete request is only noted here; this
        // method removes no files itself.
        recordFakePluginCall(prefix("executeOperationWithID ") + recordID + " " +
                             std::to_string(fileList.size()) + (fileDelete ? " delete" : " keep"));
        // The hook runs before the scripted result is read, so it can still set the result for
        // this very send.
        qmk::test::runFakeSendHook(fileList);
        return qmk::test::fakeSendResult().value_or(known(recordID));
    }

    bool getShowSettingSummary() override {
        return flag("getShowSettingSummary", false);
    }
    bool getShowFileNameSetting() override {
        return flag("getShowFileNameSetting", true);
    }
    bool getShowFileTypeSetting() override {
        return flag("getShowFileTypeSetting", false);
    }

    std::int32_t showSettingSummaryWithID(const std::string& recordID, std::string& summary) override {
        recordFakePluginCall(prefix("showSettingSummaryWithID ") + recordID);
        // The summary is filled even for an unknown id; only the returned status tells the
        // difference.
        summary = "Summary of " + recordID;
        return known(recordID);
    }
    // Import and export both answer a non-zero status and leave no trace in the call log.
    std::int32_t importSettingFromFolder(const std::string&) override {
        return 1;
    }
    std::int32_t exportSettingToFolder(const std::string&) override {
        return 1;
    }
    std::int32_t isSupportLinkButton(const std::string& recordID, bool& enabled) override {
        recordFakePluginCall(prefix("isSupportLinkButton ") + recordID);
        enabled = true;
        return known(recordID);
    }
    std::int32_t copyLinkLable(const std::string& recordID, std::string& label) override {
        recordFakePluginCall(prefix("copyLinkLable ") + recordID);
        label = "Open " + recordID;
        return known(recordID);
    }
    std::int32_t clickedLinkLabel(const std::string& recordID) override {
        recordFakePluginCall(prefix("clickedLinkLabel ") + recordID);
        return known(recordID);
    }

private:
    std::string text(std::string_view op, std::string_view what) {
        recordFakePluginCall(prefix(op));
        return std::string(kName) + " " + std::string(what);
    }
    bool flag(std::string_view op, bool value) {
        recordFakePluginCall(prefix(op));
        return value;
    }
    // Answers 0 for a record that is held, the same value the other operations return on success.
    std::int32_t known(const std::string& recordID) const {
        return std::find(mRecords.begin(), mRecords.end(), recordID) == mRecords.end()
                   ? VuQMKPluginStatus::kNotFoundID
                   : 0;
    }

    std::vector<std::string> mRecords;
    int mCreated = 0;
};

#ifndef FAKE_PLUGIN_ABI
#define FAKE_PLUGIN_ABI kQmkPluginABIVersion
#endif

}  // namespace

#ifdef FAKE_PLUGIN_NO_FACTORY
// Exported under a different name, so the library loads but a lookup of QmkPluginCreate finds
// nothing.
extern "C" __attribute__((visibility("default"))) VuQMKPlugin* QmkPluginMake(int) {
    return new FakePlugin;
}
#else
VuQMKPlugin* QmkPluginCreate(int abiVersion) {
    // Recorded before the version check, so a refused creation is in the log as well. The new
    // object is not kept here and belongs to the caller.
    recordFakePluginCall(prefix("create"));
    return abiVersion == FAKE_PLUGIN_ABI ? new FakePlugin : nullptr;
}
#endif
