// The plug-in host: loading (dlopen of each bundle's shared object and its factory), the
// plug-in list, values, menus and flags, the output test, file types, editing slots and
// the "Plugins" backup.
#include "AppMainCntlrPlugin.h"

#include <dlfcn.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "AppMainCntlr.h"
#include "MainWindowServices.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "SettingPopUpButtons.h"
#include "StoredForm.h"
#include "VU_Message.h"
#include "VuWidgetFunc.h"
#include "foundation/Bundle.h"
#include "foundation/qt/MainThread.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;

namespace qmk {

namespace {

// pluginsData reads the preferences under this key and loadPluginsData writes them back under it,
// so a backup returns to the place it was taken from.
constexpr std::string_view kPluginsKey = "Plugins";
// The position of a name is the output's fileFormatType: pdf 0, tiff 1, jpg 2, png 3.
// supportedFileTypeValueList derives the numbers from this order and
// clearExceptTargetFileFormatType tests for 0, 1 and 2, so reordering the names would change what
// stored formats mean.
constexpr std::array<std::string_view, 4> kFileTypeNames = {"pdf", "tiff", "jpg", "png"};
constexpr int kOutputTypePopUpTag = 2202;
// Selects the start-screen menu whose items are matched against a plug-in's title; the menu of the
// next tag is matched against preset job titles.
constexpr int kNewOutputButtonTag = 1022;
constexpr int kNewJobButtonTag = 1040;

// Runs a plug-in operation on the main thread; a throwing one, or one that could not be
// handed over, answers `failure`.
template <class F>
auto guarded(F&& op, std::invoke_result_t<F&> failure) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    // The catch sits inside the body, so a plug-in's exception is already a plain value before the
    // result is handed back across threads.
    auto body = [&]() -> R {
        try {
            return op();
        } catch (...) {
            return failure;
        }
    };
    // A caller already on the main thread runs the body directly, with no hand-over to wait for.
    if (ztq::MainThread::isMainThread()) {
        return body();
    }
    std::optional<R> result = ztq::MainThread::call(body, ztq::kCommonRunModes);
    // An empty result means the body could not be handed over, so the caller gets the same value
    // as for a throwing plug-in.
    return result ? std::move(*result) : std::move(failure);
}

// An operation with an out-argument: the plug-in writes into a private copy, handed
// back only when the call returned, so a throwing plug-in leaves the caller's as it was.
template <class T, class F>
std::int32_t guardedOut(T& out, F&& op, std::int32_t failure) {
    std::optional<T> written;
    const std::int32_t status = guarded(
        [&] {
            // The copy starts with the caller's value, so an operation that returns without
            // writing to it hands the same value back.
            T local = out;
            const std::int32_t s = op(local);
            written = std::move(local);
            return s;
        },
        failure);
    // The copy goes back whenever the call returned, even with an error status; only an exception
    // or a failed hand-over leaves `written` empty.
    if (written) {
        out = std::move(*written);
    }
    return status;
}

// The entry {id: info} of a one-key list element; null otherwise.
std::pair<const std::string*, plist::Value*> oneKeyEntry(plist::Value& element) {
    plist::Dictionary* dict = element.asDictionary();
    // An element with no key or several has no definite ID, so it is treated as no entry at all.
    if (dict == nullptr || dict->size() != 1) {
        return {nullptr, nullptr};
    }
    // Both pointers lead into the element itself, which lets callers edit the info in place; they
    // hold only as long as the element is not replaced.
    auto& [id, info] = *dict->begin();
    return {&id, &info};
}

// A missing info or a missing flag counts as switched on, whereas a flag that is present but not a
// boolean counts as off.
bool entryFlag(const plist::Dictionary* info) {
    const plist::Value* flag = info ? info->find(kPluginIsValidKey) : nullptr;
    return flag == nullptr || flag->asBool().value_or(false);
}

// Builds a new vector because a list of shared pointers to a derived model does not convert to a
// list of PanelModel pointers; the models themselves are shared, not copied.
std::vector<std::shared_ptr<PanelModel>> panels(const auto& list) {
    return {list.begin(), list.end()};
}

// Enables the pop-up's item with the tag; items without a model of items stay.
void setPopUpItemEnabled(QComboBox* popup, int tag, bool enabled) {
    // A missing pop-up, a different kind of model and an unknown tag all end with nothing changed.
    // The item is found by the tag stored under kItemTagRole, not by its row.
    auto* model = popup ? qobject_cast<QStandardItemModel*>(popup->model()) : nullptr;
    const int index = popup ? popup->findData(tag, VU_Func::kItemTagRole) : -1;
    if (model != nullptr && index >= 0) {
        if (QStandardItem* item = model->item(index)) {
            item->setEnabled(enabled);
        }
    }
}

void setMenuItemsEnabled(QMenu* menu, const std::vector<QString>& titles, bool enabled) {
    if (menu == nullptr) {
        return;
    }
    for (QAction* action : menu->actions()) {
        // Matching is by the displayed text, so the titles passed in must be in the form the menu
        // shows; items with equal text all change together.
        if (std::find(titles.begin(), titles.end(), action->text()) != titles.end()) {
            action->setEnabled(enabled);
        }
    }
}

// The localized titles of the preset jobs with an output sending through the plug-in.
std::vector<QString> presetJobTitlesUsing(const std::string& pluginID) {
    // Reads the bundled preset list afresh on each call. A missing or unreadable list gives no
    // titles.
    std::vector<QString> titles;
    auto bundle = QmkUtilsMethod::appBundle();
    std::optional<fs::path> path = bundle ? bundle->pathForResource("Preset_JobList", "plist") : std::nullopt;
    std::optional<plist::Value> list = path ? plist::readFile(*path) : std::nullopt;
    const plist::Array* jobs = list ? list->asArray() : nullptr;
    if (jobs == nullptr) {
        return titles;
    }
    for (const plist::Value& job : *jobs) {
        const plist::Dictionary* dict = job.asDictionary();
        const plist::Value* title = dict ? dict->find("Whole_TitleKey") : nullptr;
        const plist::Value* outputs = dict ? dict->find("Job_JobOutputModel_DictListKey") : nullptr;
        // A job without a text title or an array of outputs is passed over and the rest are still
        // examined.
        if (title == nullptr || title->asString() == nullptr || outputs == nullptr || !outputs->asArray()) {
            continue;
        }
        // One matching output is enough, so a job with three outputs of which one uses the plug-in
        // is listed once.
        const bool uses =
            std::any_of(outputs->asArray()->begin(), outputs->asArray()->end(), [&](const auto& o) {
                const plist::Dictionary* out = o.asDictionary();
                const plist::Value* id = out ? out->find("Output_PluginIDKey") : nullptr;
                return id != nullptr && id->asString() != nullptr && *id->asString() == pluginID;
            });
        if (uses) {
            titles.push_back(QString::fromStdString(QmkUtilsMethod::localizedString(*title->asString())));
        }
    }
    return titles;
}

// A stored output names the plug-in's record.
bool usesRecord(const OutputModelList& outputs, const std::string& pluginID, const std::string& recordID) {
    // Both the plug-in and the record must match, since a record ID is only looked up together
    // with the plug-in that made it.
    return std::any_of(outputs.begin(), outputs.end(), [&](const std::shared_ptr<OutputModel>& o) {
        return o && o->pluginID() == pluginID && o->pluginGUID() == recordID;
    });
}

// Finds the slot by exact ID; kFileOutputEditingID names the slot for plain file output. Null when
// the output is not being edited or has no such slot.
const EditingPluginInfo* editingSlot(const OutputModel& output, const std::string& key) {
    const auto& editingSlots = output.tmpEditingPluginInfoList();
    if (!editingSlots) {
        return nullptr;
    }
    auto it = std::find_if(editingSlots->begin(), editingSlots->end(),
                           [&](const EditingPluginInfo& s) { return s.id == key; });
    return it == editingSlots->end() ? nullptr : &*it;
}

}  // namespace

// ------------------------------------------------------------------ PluginObject

PluginObject::PluginObject(std::string pluginID, std::unique_ptr<VuQMKPlugin> instance)
    : mID(std::move(pluginID)), mInstance(std::move(instance)) {
    // Stays null for a plug-in that implements only the first interface. The methods that need the
    // second one test this pointer and answer false or their failure status. It points into the
    // object mInstance owns and is never deleted by itself.
    mInstance2 = dynamic_cast<VuQMKPlugin2*>(mInstance.get());
}

PluginObject::~PluginObject() = default;

// The spelled-out return type makes the lambda's result the same type as the empty optional passed
// as failure, which guarded requires.
#define QMK_TEXT(op) \
    guarded([&]() -> std::optional<std::string> { return mInstance->op(); }, std::optional<std::string>())
// Takes the object as a parameter so that one macro serves both interfaces; a null mInstance2
// gives false without calling the plug-in.
#define QMK_FLAG(object, op) guarded([&] { return (object) != nullptr && (object)->op(); }, false)

// This and the other text getters answer an empty optional when the plug-in throws, the same as
// when it has no text to give.
std::optional<std::string> PluginObject::getName() {
    return QMK_TEXT(getName);
}
std::optional<std::string> PluginObject::getTitle() {
    return QMK_TEXT(getTitle);
}
std::optional<std::string> PluginObject::getDescription() {
    return QMK_TEXT(getDescription);
}
std::optional<std::string> PluginObject::getVersion() {
    return QMK_TEXT(getVersion);
}
std::optional<std::string> PluginObject::getIcon() {
    return QMK_TEXT(getIcon);
}
bool PluginObject::getShowSettingButton() {
    return QMK_FLAG(mInstance, getShowSettingButton);
}
bool PluginObject::getShowCommonSettingButton() {
    return QMK_FLAG(mInstance, getShowCommonSettingButton);
}
bool PluginObject::getIsExecutable() {
    return QMK_FLAG(mInstance, getIsExecutable);
}
// False for a plug-in without the second interface, so callers need no separate test before asking
// for a summary.
bool PluginObject::getShowSettingSummary() {
    return QMK_FLAG(mInstance2, getShowSettingSummary);
}
bool PluginObject::getShowFileNameSetting() {
    return QMK_FLAG(mInstance2, getShowFileNameSetting);
}
bool PluginObject::getShowFileTypeSetting() {
    return QMK_FLAG(mInstance2, getShowFileTypeSetting);
}

#undef QMK_TEXT
#undef QMK_FLAG

// A throwing plug-in answers kConnectFailed, so a loop over several plug-ins goes on to the next
// one.
std::int32_t PluginObject::connect() {
    return guarded([&] { return mInstance->connect(); }, VuQMKPluginStatus::kConnectFailed);
}

std::int32_t PluginObject::disconnect() {
    return guarded([&] { return mInstance->disconnect(); }, VuQMKPluginStatus::kDisconnectFailed);
}

// When the plug-in throws, `newID` keeps its former value and kCreateIDFailed is returned.
std::int32_t PluginObject::createID(std::string& newID) {
    return guardedOut(
        newID, [&](std::string& out) { return mInstance->createID(out); },
        VuQMKPluginStatus::kCreateIDFailed);
}

std::int32_t PluginObject::deleteID(const std::string& recordID) {
    return guarded([&] { return mInstance->deleteID(recordID); }, VuQMKPluginStatus::kDeleteIDFailed);
}

std::int32_t PluginObject::copyID(const std::string& recordID, std::string& newID) {
    return guardedOut(
        newID, [&](std::string& out) { return mInstance->copyID(recordID, out); },
        VuQMKPluginStatus::kCopyIDFailed);
}

std::int32_t PluginObject::showSettingWithID(const std::string& recordID, QWidget* parentWindow) {
    return guarded([&] { return mInstance->showSettingWithID(recordID, parentWindow); },
                   VuQMKPluginStatus::kShowSettingFailed);
}

std::int32_t PluginObject::showCommonSettingWithParentWindow(QWidget* parentWindow) {
    return guarded([&] { return mInstance->showCommonSettingWithParentWindow(parentWindow); },
                   VuQMKPluginStatus::kShowSettingFailed);
}

std::int32_t PluginObject::isSupportedFileType(const std::string& type, bool& enabled) {
    // The host reads only the flag; the status of a throwing plug-in is a failure all the same.
    return guardedOut(
        enabled, [&](bool& out) { return mInstance->isSupportedFileType(type, out); },
        VuQMKPluginStatus::kNotFoundID);
}

// The file list is passed by reference and the call waits for the plug-in to return, also when it
// has to be moved to the main thread.
std::int32_t PluginObject::executeOperationWithID(const std::string& recordID,
                                                  const std::vector<std::string>& fileList, bool fileDelete,
                                                  QWidget* parentWindow) {
    return guarded(
        [&] { return mInstance->executeOperationWithID(recordID, fileList, fileDelete, parentWindow); },
        VuQMKPluginStatus::kExecuteFailed);
}

std::int32_t PluginObject::showSettingSummaryWithID(const std::string& recordID, std::string& summary) {
    // Tested before the hand-over: the lambda below uses mInstance2 without checking it.
    if (mInstance2 == nullptr) {
        return VuQMKPluginStatus::kSummaryFailed;
    }
    return guardedOut(
        summary, [&](std::string& out) { return mInstance2->showSettingSummaryWithID(recordID, out); },
        VuQMKPluginStatus::kSummaryFailed);
}

std::int32_t PluginObject::isSupportLinkButton(const std::string& recordID, bool& enabled) {
    if (mInstance2 == nullptr) {
        return VuQMKPluginStatus::kLinkButtonFailed;
    }
    return guardedOut(
        enabled, [&](bool& out) { return mInstance2->isSupportLinkButton(recordID, out); },
        VuQMKPluginStatus::kLinkButtonFailed);
}

std::int32_t PluginObject::copyLinkLable(const std::string& recordID, std::string& label) {
    if (mInstance2 == nullptr) {
        return VuQMKPluginStatus::kLinkLabelFailed;
    }
    return guardedOut(
        label, [&](std::string& out) { return mInstance2->copyLinkLable(recordID, out); },
        VuQMKPluginStatus::kLinkLabelFailed);
}

std::int32_t PluginObject::clickedLinkLabel(const std::string& recordID) {
    if (mInstance2 == nullptr) {
        return VuQMKPluginStatus::kClickedLinkFailed;
    }
    return guarded([&] { return mInstance2->clickedLinkLabel(recordID); },
                   VuQMKPluginStatus::kClickedLinkFailed);
}

// ------------------------------------------------------------------ loading

AppMainCntlrPlugin::AppMainCntlrPlugin(AppMainCntlr& cntlr) : mCntlr(cntlr) {}

// A folder given here is used even when it is empty; the installed plug-in path is consulted only
// when none was given.
AppMainCntlrPlugin::AppMainCntlrPlugin(AppMainCntlr& cntlr, fs::path pluginsFolder)
    : mCntlr(cntlr), mFolder(std::move(pluginsFolder)) {}

AppMainCntlrPlugin::~AppMainCntlrPlugin() {
    // The document's entries point at the objects: they go with them.
    if (plist::Array* list = infoList()) {
        // Only the pointer entry is removed. The ID, the on or off flag and other info stay in the
        // model for the next host to take over.
        for (plist::Value& element : *list) {
            if (auto [id, info] = oneKeyEntry(element); info && info->asDictionary()) {
                info->asDictionary()->erase(kPluginObjectKey);
            }
        }
    }
}

fs::path AppMainCntlrPlugin::pluginsFolder() const {
    return mFolder ? *mFolder : QmkUtilsMethod::installedPluginPath();
}

// Gives a pointer to the list inside the application model, not a copy, so edits reach the model.
// Null when there is no model or it holds no list, and the callers treat both as an empty list.
plist::Array* AppMainCntlrPlugin::infoList() const {
    const std::shared_ptr<AppModel>& model = mCntlr.appModel();
    return model && model->pluginInfoList() ? &*model->pluginInfoList() : nullptr;
}

// Opens the bundle, loads its shared object, finds the factory and asks it for an instance built
// for this host's ABI version. Any step that fails gives null, and setupPluginInfoList then leaves
// the bundle out of the list.
std::unique_ptr<PluginObject> AppMainCntlrPlugin::loadBundle(const fs::path& bundleDir) const {
    std::shared_ptr<const ztq::Bundle> bundle = ztq::Bundle::atPath(bundleDir);
    if (!bundle) {
        return nullptr;
    }
    // The shared object must lie in Contents/bin itself.
    const std::string executable = bundle->infoString("CFBundleExecutable");
    if (executable.empty() || executable == "." || executable == ".." ||
        executable.find('/') != std::string::npos) {
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call into the
    // plug-in, and RTLD_LOCAL keeps its symbols from resolving those of libraries loaded
    // afterwards.
    void* handle = ::dlopen(bundle->executablePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    auto create = reinterpret_cast<QmkPluginCreateFunction>(::dlsym(handle, kQmkPluginCreateSymbol));
    if (create == nullptr) {
        ::dlclose(handle);  // none of its code has run but its initialisers
        return nullptr;
    }
    // From here the object stays loaded: its code may be referenced even without an instance.
    VuQMKPlugin* instance = nullptr;
    // An exception from the factory is treated like a refusal, so one broken plug-in does not stop
    // the others from loading.
    try {
        instance = create(kQmkPluginABIVersion);
    } catch (...) {
        instance = nullptr;
    }
    if (instance == nullptr) {
        return nullptr;
    }
    // The bundle's folder name, extension included, becomes the plug-in ID: a bundle folder
    // Sample.plugin has the ID "Sample.plugin". Stored outputs refer to it, so renaming the folder
    // cuts that link.
    return std::make_unique<PluginObject>(bundleDir.filename().string(),
                                          std::unique_ptr<VuQMKPlugin>(instance));
}

// Rebuilds the model's list from the bundles in the plug-in folder, keeping stored info for those
// still present. Entries without a loadable bundle drop out. It can run again: objects already
// loaded are reused.
void AppMainCntlrPlugin::setupPluginInfoList() {
    plist::Array* stored = infoList();
    if (stored == nullptr) {
        return;
    }
    std::vector<std::string> names;
    const fs::path folder = pluginsFolder();
    std::error_code ec;
    if (!folder.empty()) {
        // The error_code forms are used so that a missing or unreadable folder ends the loop
        // instead of throwing; names gathered up to then are kept.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".plugin") {
                names.push_back(it->path().filename().string());
            }
        }
    }
    // Directory order is unspecified; sorting gives each plug-in a repeatable position, which
    // matters because positions serve as pop-up tags.
    std::sort(names.begin(), names.end());

    plist::Array list;
    for (const std::string& id : names) {
        // Looks for an object loaded earlier, so a second run neither loads a bundle twice nor
        // connects its plug-in again.
        auto known =
            std::find_if(mLoaded.begin(), mLoaded.end(), [&](const auto& p) { return p->pluginID() == id; });
        PluginObject* object = known == mLoaded.end() ? nullptr : known->get();
        if (object == nullptr) {
            std::unique_ptr<PluginObject> loaded = loadBundle(folder / id);
            if (!loaded) {
                continue;
            }
            // The raw pointer is taken before ownership moves into mLoaded and stays good when
            // that vector grows, because the vector holds unique_ptrs and not the objects.
            object = loaded.get();
            mLoaded.push_back(std::move(loaded));
            // The status is not examined: a plug-in that fails to connect is listed all the same.
            object->connect();
        }
        // The starting info for a plug-in seen for the first time is switched on.
        plist::Dictionary info{{std::string(kPluginIsValidKey), true}};
        // Stored info is taken over only if it carries the flag, so a plug-in the user switched
        // off stays off. The first matching entry wins.
        for (plist::Value& element : *stored) {
            auto [storedID, storedInfo] = oneKeyEntry(element);
            if (storedID && *storedID == id && storedInfo->asDictionary() &&
                storedInfo->asDictionary()->contains(kPluginIsValidKey)) {
                info = *storedInfo->asDictionary();
                break;
            }
        }
        // Set after the stored info is copied, so that an address kept there from before is
        // replaced by that of the current object.
        info.set(kPluginObjectKey, plist::Pointer{object});
        list.emplace_back(plist::Dictionary{{id, std::move(info)}});
    }
    *stored = std::move(list);
}

// ------------------------------------------------------------------ the list

std::vector<std::string> AppMainCntlrPlugin::pluginIDList() const {
    // Malformed entries are skipped, so the result can be shorter than countOfPluginInfoList.
    std::vector<std::string> ids;
    for (int i = 0; i < countOfPluginInfoList(); ++i) {
        if (std::optional<std::string> id = pluginIDAtIndex(i)) {
            ids.push_back(std::move(*id));
        }
    }
    return ids;
}

int AppMainCntlrPlugin::countOfPluginInfoList() const {
    const plist::Array* list = infoList();
    return list ? static_cast<int>(list->size()) : 0;
}

// Range and form are both checked, which lets callers pass a position from a menu tag without
// testing it first.
std::optional<std::string> AppMainCntlrPlugin::pluginIDAtIndex(int index) const {
    plist::Array* list = infoList();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) {
        return std::nullopt;
    }
    auto [id, info] = oneKeyEntry((*list)[static_cast<std::size_t>(index)]);
    return id ? std::optional<std::string>(*id) : std::nullopt;
}

PluginObject* AppMainCntlrPlugin::pluginObjectAtIndex(int index) const {
    std::optional<std::string> id = pluginIDAtIndex(index);
    return id ? pluginObjectByID(*id) : nullptr;
}

// Returns the first position with the ID, or -1; this number is also the tag
// switchIsValidInPluginInfoList looks for in the output type pop-up.
int AppMainCntlrPlugin::indexOfPluginInfoListByPluginID(const std::string& pluginID) const {
    plist::Array* list = infoList();
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        if (auto [id, info] = oneKeyEntry((*list)[i]); id && *id == pluginID) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

plist::Dictionary* AppMainCntlrPlugin::pluginSubInfoWithPluginID(const std::string& pluginID) const {
    plist::Array* list = infoList();
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        if (auto [id, info] = oneKeyEntry((*list)[i]); id && *id == pluginID) {
            // Null as well when the entry exists but its info is not a dictionary.
            return info->asDictionary();
        }
    }
    return nullptr;
}

// The address in the list is only compared with the objects in mLoaded and never dereferenced, so
// a stale or foreign pointer in the model gives null. A loaded plug-in whose entry has left the
// list is not found either.
PluginObject* AppMainCntlrPlugin::pluginObjectByID(const std::string& pluginID) const {
    const plist::Dictionary* info = pluginSubInfoWithPluginID(pluginID);
    const plist::Value* pointer = info ? info->find(kPluginObjectKey) : nullptr;
    void* address = pointer ? pointer->asPointer() : nullptr;
    // Only objects this host owns are handed out.
    auto it = std::find_if(mLoaded.begin(), mLoaded.end(), [&](const auto& p) { return p.get() == address; });
    return it == mLoaded.end() ? nullptr : it->get();
}

std::optional<PluginValue> AppMainCntlrPlugin::valueForPluginIDWithType(const std::string& pluginID,
                                                                        int type) const {
    PluginObject* plugin = pluginObjectByID(pluginID);
    if (plugin == nullptr) {
        return std::nullopt;
    }
    // Rewraps an optional string as an optional PluginValue, so that a missing text stays missing
    // instead of becoming an empty string.
    auto text = [](std::optional<std::string> s) -> std::optional<PluginValue> {
        return s ? std::optional<PluginValue>(std::move(*s)) : std::nullopt;
    };
    switch (type) {
        case OutputServices::kName:
            return text(plugin->getName());
        case OutputServices::kTitle:
            return text(plugin->getTitle());
        case OutputServices::kDescription:
            return text(plugin->getDescription());
        case OutputServices::kVersion:
            return text(plugin->getVersion());
        case OutputServices::kIcon:
            return text(plugin->getIcon());
        case OutputServices::kShowSettingButton:
            return plugin->getShowSettingButton();
        case OutputServices::kShowCommonSettingButton:
            return plugin->getShowCommonSettingButton();
        case OutputServices::kIsExecutable:
            return plugin->getIsExecutable();
        case OutputServices::kShowSettingSummary:
            return plugin->getShowSettingSummary();
        case OutputServices::kShowFileNameSetting:
            return plugin->getShowFileNameSetting();
        case OutputServices::kShowFileTypeSetting:
            return plugin->getShowFileTypeSetting();
        default:
            return std::nullopt;
    }
}

// ------------------------------------------------------------------ menus and flags

void AppMainCntlrPlugin::checkPluginAndSetup() {
    MainWindowServices* window = MainWindowServices::current();
    // The IDs are copied up front, so the loop below does not depend on the list keeping its shape
    // while menus and plug-ins are called.
    const std::vector<std::string> ids = pluginIDList();
    // The output type menu has to be remade before the loop, because the loop enables or disables
    // items that must already be in it.
    if (OutputTypePopUpButton* popup = window ? window->outputTypePopUpButton() : nullptr) {
        popup->remakeMenuList(ids);
    }
    for (const std::string& id : ids) {
        const plist::Dictionary* info = pluginSubInfoWithPluginID(id);
        // Writes the flag back with the value it already has. The aim is the side effect on the
        // menus, and an entry without a flag gains one set to true.
        switchIsValidInPluginInfoList(id, entryFlag(info));
        if (FileFormatPopUpButton* popup = window ? window->fileFormatPopUpButton() : nullptr) {
            // A plug-in that supports no file type passes an empty list, not a missing one.
            popup->addOtherMenu(supportedFileTypeValueList(id).value_or(std::vector<int>{}), id);
        }
    }
    // Runs last, once each entry has its flag, since that flag decides which outputs keep their
    // plug-in.
    checkAllOutputModelByPlugin();
}

// Brings the window into line with the flag and then stores it. Without a main window only the
// flag is stored, and an ID that is not listed stores nothing.
void AppMainCntlrPlugin::switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid) {
    if (MainWindowServices* window = MainWindowServices::current()) {
        if (OutputTypePopUpButton* popup = window->outputTypePopUpButton()) {
            setPopUpItemEnabled(popup, indexOfPluginInfoListByPluginID(pluginID), isValid);
        }
        const std::optional<PluginValue> title = valueForPluginIDWithType(pluginID, OutputServices::kTitle);
        // The title comes from the plug-in itself, so it is missing when the plug-in is not loaded
        // or throws; the new output menu is then left as it is.
        const std::string* text = title ? std::get_if<std::string>(&*title) : nullptr;
        if (text != nullptr) {
            setMenuItemsEnabled(window->startScreenButtonMenu(kNewOutputButtonTag),
                                {QString::fromStdString(*text)}, isValid);
        }
        setMenuItemsEnabled(window->startScreenButtonMenu(kNewJobButtonTag), presetJobTitlesUsing(pluginID),
                            isValid);
    }
    if (plist::Dictionary* info = pluginSubInfoWithPluginID(pluginID)) {
        info->set(kPluginIsValidKey, isValid);
    }
}

// Clears the plug-in ID on stored outputs whose plug-in is not loaded or is switched off, so
// switching it on again later does not bring the link back. Then it has the panel pictures made
// again from the changed models.
void AppMainCntlrPlugin::checkAllOutputModelByPlugin() {
    const std::shared_ptr<AppModel>& model = mCntlr.appModel();
    if (!model) {
        return;
    }
    auto check = [&](OutputModelList& outputs) {
        for (const std::shared_ptr<OutputModel>& output : outputs) {
            if (!output || output->pluginID().empty()) {
                continue;
            }
            const plist::Dictionary* info = pluginSubInfoWithPluginID(output->pluginID());
            // The object, the entry and the flag are tested separately: a listed plug-in may have
            // no loaded object, and a loaded one may be switched off.
            if (pluginObjectByID(output->pluginID()) == nullptr || info == nullptr || !entryFlag(info)) {
                output->setPluginID(std::string());
            }
        }
    };
    // Outputs live in two places, the output list itself and each job's own list, and both have to
    // be checked.
    check(model->outputModel_List());
    for (const std::shared_ptr<JobModel>& job : model->jobModel_List()) {
        if (job) {
            check(job->jobOutputModel_List());
        }
    }
    if (MainWindowServices* window = MainWindowServices::current()) {
        // The pictures are made before the grids are reloaded, so the grids show the changed
        // outputs.
        window->createPanelImageWithList(panels(model->inputModel_List()), model->input_PanelSizeType());
        window->createPanelImageWithList(panels(model->outputModel_List()), model->output_PanelSizeType());
        window->createPanelImageWithList(panels(model->jobModel_List()), model->job_PanelSizeType());
        window->reloadPanelGrids();
    }
}

// ------------------------------------------------------------------ file types

std::optional<std::vector<std::string>> AppMainCntlrPlugin::supportedFileTypeList(
    const std::string& pluginID) const {
    // Starts with all four types and removes the refused ones. Without a loaded plug-in nothing is
    // removed, so an unknown ID yields all four.
    std::vector<std::string> types(kFileTypeNames.begin(), kFileTypeNames.end());
    if (PluginObject* plugin = pluginObjectByID(pluginID)) {
        // Goes from the end to the front so that an erase shifts only names already tested: if jpg
        // at 2 is removed, png moves down to 2, but it was tested before and the next index is 1.
        for (std::size_t i = types.size(); i-- > 0;) {
            // A plug-in that answers nothing refuses the type.
            bool enabled = false;
            plugin->isSupportedFileType(types[i], enabled);
            if (!enabled) {
                types.erase(types.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // An empty list is reported as no value, so a caller that has a list can take its first
    // element without testing.
    return types.empty() ? std::nullopt : std::optional(std::move(types));
}

std::optional<std::vector<int>> AppMainCntlrPlugin::supportedFileTypeValueList(
    const std::string& pluginID) const {
    std::optional<std::vector<std::string>> names = supportedFileTypeList(pluginID);
    if (!names) {
        return std::nullopt;
    }
    std::vector<int> values;
    for (const std::string& name : *names) {
        // The distance from the start of the table is the number: a plug-in that accepts tiff and
        // png gives 1 and 3. The find cannot miss, because the names were taken from this same
        // table.
        values.push_back(static_cast<int>(std::find(kFileTypeNames.begin(), kFileTypeNames.end(), name) -
                                          kFileTypeNames.begin()));
    }
    return values;
}

// ------------------------------------------------------------------ editing editingSlots

void AppMainCntlrPlugin::setupEditingPluginInfoList(OutputModelList& outputs) const {
    const std::vector<std::string> ids = pluginIDList();
    for (const std::shared_ptr<OutputModel>& output : outputs) {
        if (!output) {
            continue;
        }
        std::vector<EditingPluginInfo> editingSlots;
        auto fileOutput = std::make_shared<OutputModel>();
        editingSlots.push_back({std::string(kFileOutputEditingID), fileOutput, fileOutput->copy()});
        for (const std::string& id : ids) {
            auto def = std::make_shared<OutputModel>();
            if (std::optional<std::vector<int>> types = supportedFileTypeValueList(id)) {
                // The first supported format becomes the default, so a plug-in accepting 1 and 3
                // starts with 1. One that accepts none keeps the format of a new OutputModel.
                def->setFileFormatType(types->front());
            }
            editingSlots.push_back({id, def, def->copy()});
        }
        output->setTmpEditingPluginInfoList(std::move(editingSlots));
    }
}

std::shared_ptr<OutputModel> AppMainCntlrPlugin::pluginDefData(const OutputModel& output,
                                                               const std::string& key) const {
    const EditingPluginInfo* slot = editingSlot(output, key);
    return slot ? slot->def : nullptr;
}

std::shared_ptr<OutputModel> AppMainCntlrPlugin::pluginModData(const OutputModel& output,
                                                               const std::string& key) const {
    const EditingPluginInfo* slot = editingSlot(output, key);
    return slot ? slot->mod : nullptr;
}

// Puts the settings of the formats the output does not use back to the defaults of its slot. It
// needs the slots from setupEditingPluginInfoList; an output without the matching slot is left
// unchanged.
void AppMainCntlrPlugin::clearExceptTargetFileFormatType(OutputModelList& outputs) const {
    for (const std::shared_ptr<OutputModel>& output : outputs) {
        if (!output) {
            continue;
        }
        // An output without a plug-in is plain file output, whose slot is stored under its own ID
        // and not under an empty one.
        const std::string key =
            output->pluginID().empty() ? std::string(kFileOutputEditingID) : output->pluginID();
        const std::shared_ptr<OutputModel> def = pluginDefData(*output, key);
        if (!def) {
            continue;
        }
        const int format = output->fileFormatType();
        // With format 1 the PDF and JPEG settings are reset and the TIFF ones kept. With format 3,
        // which has no settings of its own here, all three groups are reset.
        if (format != 0) {
            output->setFileOp_MultiType_PDF(def->fileOp_MultiType_PDF());
            output->setMultiPageNum_PDF(def->multiPageNum_PDF());
            output->setIsPDFA(def->isPDFA());
            output->setFileOp_CompType(def->fileOp_CompType());
            output->setCompRate_PDF(def->compRate_PDF());
            output->setIsAddOCR(def->isAddOCR());
            output->setFileOp_OCRLangType(def->fileOp_OCRLangType());
        }
        if (format != 1) {
            output->setFileOp_MultiType_TIFF(def->fileOp_MultiType_TIFF());
            output->setMultiPageNum_TIFF(def->multiPageNum_TIFF());
        }
        if (format != 2) {
            output->setCompRate_JPEG(def->compRate_JPEG());
        }
    }
}

// Deletes the plug-in records that editing left behind and no stored output refers to, then drops
// the slots. It has to run after the edited outputs are stored, or records still wanted would look
// unused.
void AppMainCntlrPlugin::deleteDisusedPluginID(OutputModelList& outputs) const {
    const std::shared_ptr<AppModel>& model = mCntlr.appModel();
    // A record counts as used if an output in the list, an output of a stored job or an output of
    // the job copied for scanning names it; the last may be in none of the stored lists.
    auto inUse = [&](const std::string& pluginID, const std::string& recordID) {
        if (model && usesRecord(model->outputModel_List(), pluginID, recordID)) {
            return true;
        }
        for (const std::shared_ptr<JobModel>& job : model ? model->jobModel_List() : JobModelList{}) {
            if (job && usesRecord(job->jobOutputModel_List(), pluginID, recordID)) {
                return true;
            }
        }
        const std::shared_ptr<JobModel>& scanned = mCntlr.tmpCopyJobModel_Scan();
        return scanned && usesRecord(scanned->jobOutputModel_List(), pluginID, recordID);
    };
    for (const std::shared_ptr<OutputModel>& output : outputs) {
        if (!output) {
            continue;
        }
        // value_or makes a copy, so the loop does not depend on the output's own slot list while
        // the plug-in is being called.
        for (const EditingPluginInfo& slot :
             output->tmpEditingPluginInfoList().value_or(std::vector<EditingPluginInfo>{})) {
            // Slots whose edited copy names no plug-in or no record have nothing to delete.
            if (!slot.mod || slot.mod->pluginID().empty() || slot.mod->pluginGUID().empty() ||
                inUse(slot.mod->pluginID(), slot.mod->pluginGUID())) {
                continue;
            }
            // If the plug-in is not loaded the record stays, since only the plug-in itself can
            // delete it.
            if (PluginObject* plugin = pluginObjectByID(slot.mod->pluginID())) {
                plugin->deleteID(slot.mod->pluginGUID());
            }
        }
        // With the slots gone, pluginDefData and pluginModData return null for this output until
        // they are set up again.
        output->setTmpEditingPluginInfoList(std::nullopt);
    }
}

// ------------------------------------------------------------------ connection and backup

void AppMainCntlrPlugin::connectOrDisconnectForAllPlugin(bool connect) const {
    for (int i = 0; i < countOfPluginInfoList(); ++i) {
        if (PluginObject* plugin = pluginObjectAtIndex(i)) {
            connect ? plugin->connect() : plugin->disconnect();
        }
    }
}

std::optional<plist::Data> AppMainCntlrPlugin::pluginsData() {
    if (infoList() == nullptr) {
        return std::nullopt;
    }
    // Each plug-in writes its records out and reads them back.
    connectOrDisconnectForAllPlugin(false);
    connectOrDisconnectForAllPlugin(true);
    // Read only after the plug-ins have been through the disconnect, so the backup holds the
    // records they have just written.
    std::shared_ptr<ztq::Preferences> defaults = standardUserDefaults();
    return QmkUtilsMethod::encodeDictToData(defaults ? defaults->get(kPluginsKey) : std::nullopt);
}

void AppMainCntlrPlugin::loadPluginsData(const plist::Data& data) {
    std::optional<plist::Value> value;
    // The data is decoded and checked before any plug-in is disconnected, so a bad backup changes
    // neither the preferences nor the connections. Decoding errors are reported under the same key
    // as data of the wrong kind.
    try {
        value = QmkUtilsMethod::decodeDataToDict(data);
    } catch (const QmkException&) {
        value.reset();
    }
    if (!value || value->asDictionary() == nullptr) {
        throw QmkException("Err_NotGetSetting");
    }
    // Disconnecting comes before the new value is stored: the plug-ins write their records out at
    // that point and would otherwise overwrite what is being restored.
    connectOrDisconnectForAllPlugin(false);
    // Reconnects from its destructor, so the plug-ins come back even if storing or saving throws.
    struct Reconnect {
        const AppMainCntlrPlugin& host;
        ~Reconnect() { host.connectOrDisconnectForAllPlugin(true); }
    };
    {
        // The inner block ends the guard's life here, so the plug-ins are connected again, reading
        // the restored records, before the outputs are checked.
        Reconnect reconnect{*this};
        if (std::shared_ptr<ztq::Preferences> defaults = standardUserDefaults()) {
            defaults->set(kPluginsKey, std::move(*value));
            defaults->save();
        }
    }
    checkAllOutputModelByPlugin();
}

// Shows the general "cannot continue" message with the plug-in's status attached as its error
// code. The exception is only built as a carrier for the panel and is not thrown.
void AppMainCntlrPlugin::showPluginErrorPanel(std::int32_t status) {
    VU_Message::showErrorPanel(std::make_exception_ptr(
        QmkException("Err_NotPossibleContinue", plist::Dictionary{{kErrInfoPluginErrCodeKey, status}})));
}

}  // namespace qmk
