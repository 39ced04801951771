/*
 * Reads the settings document key by key, writes it back under the same keys, and merges a
 * restored document into the live one. A panel list whose key is absent is built from a preset
 * property list instead, with outputs and jobs filtered by one shared plug-in test. Plug-in
 * entries go through two small helpers, one checking the one-key shape and one reading the flag,
 * so saving and restoring agree on which entries count. The installed plug-in names are fetched
 * only when a preset list needs them.
 */
#include "AppModel.h"

#include <algorithm>
#include <cstdio>

#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

constexpr std::string_view kMainTopDispTypeKey = "App_MainTopDispTypeKey";
constexpr std::string_view kInputModelDictListKey = "App_InputModel_DictListKey";
constexpr std::string_view kOutputModelDictListKey = "App_OutputModel_DictListKey";
constexpr std::string_view kJobModelDictListKey = "App_JobModel_DictListKey";
constexpr std::string_view kInputPanelSizeTypeKey = "App_Input_PanelSizeTypeKey";
constexpr std::string_view kOutputPanelSizeTypeKey = "App_Output_PanelSizeTypeKey";
constexpr std::string_view kJobPanelSizeTypeKey = "App_Job_PanelSizeTypeKey";
constexpr std::string_view kPluginInfoListKey = "App_pluginInfoListKey";

constexpr std::string_view kOutputPluginIDKey = "Output_PluginIDKey";
constexpr std::string_view kJobOutputModelDictListKey = "Job_JobOutputModel_DictListKey";

// A preset list among the application's resources; empty when missing or unreadable.
plist::Array readPresetList(std::string_view name) {
    // No bundle and no such resource both end up as an empty path, so they share the "missing"
    // message.
    auto bundle = QmkUtilsMethod::appBundle();
    std::optional<std::filesystem::path> path = bundle ? bundle->pathForResource(name) : std::nullopt;
    if (!path) {
        // A string_view need not end in a null character, so the name is printed with an explicit
        // length, which the format requires as an int.
        std::fprintf(stderr, "Quillmark: the preset list %.*s is missing\n", int(name.size()), name.data());
        return {};
    }
    std::string error;
    std::optional<plist::Value> value = plist::readFile(*path, &error);
    // Two failures meet here: the file gave no value, and then the reader's error text is logged,
    // or it parsed but its root is not an array.
    if (!value || value->asArray() == nullptr) {
        std::fprintf(stderr, "Quillmark: the preset list %s is unreadable: %s\n", path->c_str(),
                     value ? "not a list" : error.c_str());
        return {};
    }
    return std::move(*value->asArray());
}

// True for an output that names a plug-in that is not installed.
bool namesMissingPlugin(const plist::Value& output, const std::vector<std::string>& installed) {
    // Only a non-empty string id can count as missing. An output that is not a dictionary, or has
    // no id, a non-string id or an empty one, gives false and so stays in the preset list. With
    // "A" installed, id "B" gives true and id "A" gives false.
    const plist::Dictionary* dict = output.asDictionary();
    const plist::Value* id = dict ? dict->find(kOutputPluginIDKey) : nullptr;
    const std::string* name = id ? id->asString() : nullptr;
    return name != nullptr && !name->empty() &&
           std::find(installed.begin(), installed.end(), *name) == installed.end();
}

}  // namespace

plist::Array AppModel::presetInputs() {
    return readPresetList("Preset_InputList.plist");
}

plist::Array AppModel::presetOutputs(const std::vector<std::string>& installed) {
    plist::Array outputs = readPresetList("Preset_OutputList.plist");
    std::erase_if(outputs, [&](const plist::Value& o) { return namesMissingPlugin(o, installed); });
    return outputs;
}

// A preset job stays when one of its outputs is left after the plug-in rule; it then keeps
// every output (the plug-in host clears those whose plug-in is missing).
plist::Array AppModel::presetJobs(const std::vector<std::string>& installed) {
    plist::Array jobs = readPresetList("Preset_JobList.plist");
    std::erase_if(jobs, [&](const plist::Value& job) {
        const plist::Dictionary* dict = job.asDictionary();
        const plist::Value* list = dict ? dict->find(kJobOutputModelDictListKey) : nullptr;
        const plist::Array* outputs = list ? list->asArray() : nullptr;
        // A job without a list of outputs is dropped, and so is one whose list is empty, because
        // all_of is true for an empty range. Outputs [missing, installed] keep the job; [missing]
        // alone drops it.
        return outputs == nullptr ||
               std::all_of(outputs->begin(), outputs->end(),
                           [&](const plist::Value& o) { return namesMissingPlugin(o, installed); });
    });
    return jobs;
}

namespace {

// Reads the list under `key`; only a missing key falls back to the preset (a stored
// non-list gives an empty list), whose titles are localized. True when the preset was used.
template <class Model, class Preset>
bool readListOrPreset(const StoredSource& src, std::string_view key,
                      std::vector<std::shared_ptr<Model>>& list, bool selectLast, Preset preset) {
    // A stored list wins even when it is empty, so a user who removed every panel does not get the
    // presets back at the next start.
    if (const plist::Value* stored = src.objectForKey(key)) {
        list = Model::modelListFromDictList(stored);
        return false;
    }
    // The preset is produced only on this path, so its file is not read when a list is stored. The
    // named value keeps the array alive while the models are built from its address.
    const plist::Value presetList(preset());
    list = Model::modelListFromDictList(&presetList);
    PanelModel::loadLocalizedTitle(list);
    // The check for an empty list matters because back() on an empty vector is undefined; a
    // missing preset file leads here with no models.
    if (selectLast && !list.empty()) {
        list.back()->setIsSelected(true);
    }
    return true;
}

// Callers take begin() as the id and info pair, which is only valid and unambiguous when there is
// exactly one key.
bool isOneKeyEntry(const plist::Value& entry) {
    const plist::Dictionary* dict = entry.asDictionary();
    return dict != nullptr && dict->size() == 1;
}

// The flag of an info value, or nullopt when it holds none.
std::optional<bool> validFlag(const plist::Value& info) {
    // Three outcomes are kept apart: nullopt when the info is no dictionary or lacks the key, the
    // stored value when it is a boolean, and false when the key holds something else.
    const plist::Dictionary* dict = info.asDictionary();
    const plist::Value* flag = dict ? dict->find(kPluginIsValidKey) : nullptr;
    if (flag == nullptr) {
        return std::nullopt;
    }
    return flag->asBool().value_or(false);
}

}  // namespace

std::shared_ptr<AppModel> AppModel::initWithAppModelDict(const plist::Value* dict) {
    auto model = std::make_shared<AppModel>();
    StoredSource src(dict);
    readInt(src, kMainTopDispTypeKey, model->mMainTopDispType);

    // Filled at the first request and then reused, so the outputs and the jobs share one lookup of
    // the plug-in names, and none happens when both lists are stored.
    std::optional<std::vector<std::string>> installed;
    // The explicit return type keeps this a reference to the cached vector; a deduced type would
    // copy it at each call.
    auto installedPlugins = [&]() -> const std::vector<std::string>& {
        if (!installed) {
            installed = QmkUtilsMethod::pluginNameList();
        }
        return *installed;
    };
    // Read from the user defaults, the last preset input and output start selected.
    const bool selectLast = src.readsUserDefaults();
    readListOrPreset(src, kInputModelDictListKey, model->mInputs, selectLast, [] { return presetInputs(); });
    readListOrPreset(src, kOutputModelDictListKey, model->mOutputs, selectLast,
                     [&] { return presetOutputs(installedPlugins()); });
    // The result tells whether the preset was used; titles of stored jobs are left as they were
    // saved.
    if (readListOrPreset(src, kJobModelDictListKey, model->mJobs, false,
                         [&] { return presetJobs(installedPlugins()); })) {
        // The panels inside a preset job carry text keys as titles too.
        for (const auto& job : model->mJobs) {
            PanelModel::loadLocalizedTitle(job->jobInputModel_List());
            PanelModel::loadLocalizedTitle(job->jobOutputModel_List());
        }
    }

    readInt(src, kInputPanelSizeTypeKey, model->mInputPanelSizeType);
    readInt(src, kOutputPanelSizeTypeKey, model->mOutputPanelSizeType);
    readInt(src, kJobPanelSizeTypeKey, model->mJobPanelSizeType);
    // When the key is absent or holds no array, the list keeps its initial empty array rather than
    // becoming nullopt.
    if (const plist::Value* list = src.objectForKey(kPluginInfoListKey); list && list->asArray()) {
        model->mPluginInfoList = *list->asArray();
    }
    return model;
}

void AppModel::saveAppModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kMainTopDispTypeKey, mMainTopDispType);
    dst.setObject(kInputModelDictListKey, InputModel::dictListFromModelList(mInputs));
    dst.setObject(kOutputModelDictListKey, OutputModel::dictListFromModelList(mOutputs));
    dst.setObject(kJobModelDictListKey, JobModel::dictListFromModelList(mJobs));
    dst.setObject(kInputPanelSizeTypeKey, mInputPanelSizeType);
    dst.setObject(kOutputPanelSizeTypeKey, mOutputPanelSizeType);
    dst.setObject(kJobPanelSizeTypeKey, mJobPanelSizeType);
    // An empty list is still written as an empty array; only nullopt leaves the key out.
    if (mPluginInfoList) {
        dst.setObject(kPluginInfoListKey, storedPluginInfoList(*mPluginInfoList));
    }
    // Comes last, once every key has been set on the target.
    dst.commit();
}

// Builds new dictionaries holding nothing but the flag, so run-time values such as the plug-in
// pointer never reach the stored form. {"A": {flag: false, object: p}} becomes {"A": {flag:
// false}}, while {"A": {object: p}} is left out because it has no flag.
plist::Array storedPluginInfoList(const plist::Array& list) {
    plist::Array stored;
    for (const plist::Value& entry : list) {
        if (!isOneKeyEntry(entry)) {
            continue;
        }
        const auto& [id, info] = *entry.asDictionary()->begin();
        if (std::optional<bool> flag = validFlag(info)) {
            stored.emplace_back(
                plist::Dictionary{{id, plist::Dictionary{{std::string(kPluginIsValidKey), *flag}}}});
        }
    }
    return stored;
}

// Assigning the lists copies shared pointers, so afterwards a change to a panel shows in both
// documents. Passing the same document twice is a no-op.
void AppModel::loadDataByRestore(const AppModel* restored, AppModel* live) {
    if (restored == nullptr || live == nullptr || restored == live) {
        return;
    }
    live->mMainTopDispType = restored->mMainTopDispType;
    live->mInputs = restored->mInputs;
    live->mOutputs = restored->mOutputs;
    live->mJobs = restored->mJobs;
    live->mInputPanelSizeType = restored->mInputPanelSizeType;
    live->mOutputPanelSizeType = restored->mOutputPanelSizeType;
    live->mJobPanelSizeType = restored->mJobPanelSizeType;

    // By now the layout, lists and sizes are already taken over; without a plug-in list on either
    // side only the flags are left alone.
    if (!live->mPluginInfoList || !restored->mPluginInfoList) {
        return;
    }
    for (plist::Value& entry : *live->mPluginInfoList) {
        if (!isOneKeyEntry(entry)) {
            continue;
        }
        // Binds by reference into the live entry, so setting the flag below changes the live list
        // in place and keeps the other info keys.
        auto& [id, info] = *entry.asDictionary()->begin();
        // A live entry without a flag does not gain one. Passing this check also proves that info
        // is a dictionary, which the unchecked dereference below relies on.
        if (!validFlag(info)) {
            continue;
        }
        // The first restored entry containing the id decides, and later duplicates are ignored.
        // Ids found in no restored entry keep their live flag.
        for (const plist::Value& candidate : *restored->mPluginInfoList) {
            const plist::Dictionary* dict = candidate.asDictionary();
            if (const plist::Value* restoredInfo = dict ? dict->find(id) : nullptr) {
                // A restored entry without a flag counts as valid: live false with restored {id:
                // {}} becomes true, whereas a restored non-boolean flag gives false.
                info.asDictionary()->set(kPluginIsValidKey, validFlag(*restoredInfo).value_or(true));
                break;
            }
        }
    }
}

}  // namespace qmk
