/*
 * Runs the preferences window on behalf of its panel: the panel reports clicks and selections, and
 * the controller changes the model, calls the services and sets the panel's controls. Switch
 * changes stay in the model in memory until terminatePrefsCntlr writes them, so that call has to
 * come before the program ends. Backup and restore each go from a dialog to a DidEnd method, which
 * does the work and can be called without the dialog. The panel factory, the shared instance and
 * the terminate handler are process-wide, while the application controller is set from outside and
 * may be null.
 */
#include "PrefsCntlr.h"

#include <QCoreApplication>

#include <iostream>

#include "AppMainCntlr.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "PrefsBackup.h"
#include "PrefsLayout.h"
#include "QmkUtilsMethod.h"
#include "SettingsVersion.h"
#include "VU_Func.h"
#include "VU_Message.h"

namespace qmk {

namespace {

// A static inside a function is built on first use, so a factory can be registered at any time,
// even during start-up of other statics. While it is empty, new controllers have neither panel nor
// model.
PrefsCntlr::PanelFactory& panelFactory() {
    static PrefsCntlr::PanelFactory factory;
    return factory;
}

// Emptied by terminatePrefsCntlr. A later call of sharedPrefsCntlr then builds a new controller,
// so pointers from before must not be kept.
std::unique_ptr<PrefsCntlr>& sharedSlot() {
    static std::unique_ptr<PrefsCntlr> shared;
    return shared;
}

std::function<void()>& terminateHandler() {
    static std::function<void()> handler;
    return handler;
}

// A confirmation with "OK" and "Cancel"; a panel that could not be shown is no consent.
bool confirm(std::string_view msgKey, const std::string& localizedMsg = {}) {
    return VU_Message::showPanel("Confirm", msgKey, localizedMsg, "OK", "Cancel", "",
                                 kInformationalAlertStyle, 0, false) == kPanelFirstButton;
}

// Shown from the run loop, once the dialog now running has closed.
void showAfterDialog(std::string_view titleKey, std::string_view msgKey, int style) {
    VU_Message::schedulePerformShowPanel(
        VU_Message::paramShowPanel(titleKey, msgKey, "", "OK", "", "", style, 0, false));
}

std::string formatted(std::string_view key, const plist::Value& arg) {
    return VU_Message::formatWithArgument(QmkUtilsMethod::localizedString(key), arg);
}

// "/srv/b/x.plist" gives "/srv/b". A bare "x.plist" has no parent path and gives nullopt, which
// callers treat like a cancelled dialog.
std::optional<std::string> folderOf(const std::optional<std::filesystem::path>& file) {
    if (!file || file->empty() || !file->has_parent_path()) {
        return std::nullopt;
    }
    return file->parent_path().string();
}

}  // namespace

void PrefsCntlr::setPanelFactory(PanelFactory factory) {
    panelFactory() = std::move(factory);
}

PrefsCntlr* PrefsCntlr::sharedPrefsCntlr() {
    if (!sharedSlot()) {
        sharedSlot() = std::make_unique<PrefsCntlr>(panelFactory());
    }
    return sharedSlot().get();
}

void PrefsCntlr::terminatePrefsCntlr() {
    if (!sharedSlot()) {
        return;
    }
    // A controller made without a panel has no model, and then the user defaults are left as they
    // are.
    if (const auto& model = sharedSlot()->mPrefsModel) {
        model->savePrefsModel(nullptr);
    }
    sharedSlot().reset();
}

PrefsCntlr::PrefsCntlr(const PanelFactory& factory) {
    if (factory) {
        // The factory runs inside this constructor, before the model is read, so a panel must not
        // ask for prefsModel while it is being made.
        mPanel = factory(*this);
    }
    if (mPanel) {
        mPrefsModel = PrefsModel::initWithPrefsModelDict(nullptr);
    }
}

PrefsCntlr::~PrefsCntlr() = default;

void PrefsCntlr::setTerminateHandler(std::function<void()> handler) {
    terminateHandler() = std::move(handler);
}

void PrefsCntlr::terminateWasRefused() {
    if (mApp != nullptr) {
        mApp->setIsTerminateByInitInPrefs(false);
    }
}

void PrefsCntlr::initPrefsPanel() {
    if (!mPanel || !mPrefsModel) {
        return;
    }
    mPanel->setSwitchStates(mPrefsModel->isQMKResiding(), mPrefsModel->isShowPlugInScan(),
                            mPrefsModel->isHideAppStartFromButton());
    tableViewSelectionDidChange();
}

void PrefsCntlr::runModalPrefs() {
    initPrefsPanel();
    if (mApp == nullptr || !mPanel) {
        return;
    }
    // Only a panel about to open starts with a fresh table. One that is already showing keeps its
    // selection and is just brought forward.
    if (!mPanel->isPanelVisible()) {
        mPanel->resetPluginTable();
    }
    mPanel->present();
}

void PrefsCntlr::closePrefsPanel() {
    if (mPanel && mPanel->isPanelVisible()) {
        mPanel->closePanel();
    }
}

void PrefsCntlr::changePrefsSettings(int senderTag, bool isOn) {
    switch (senderTag) {
        case kPrefsResidingCheckBox:
            if (mPrefsModel) {
                mPrefsModel->setIsQMKResiding(isOn);
            }
            break;
        case kPrefsShowPlugInScanCheckBox:
            if (mPrefsModel) {
                mPrefsModel->setIsShowPlugInScan(isOn);
            }
            break;
        case kPrefsHideAppStartCheckBox:
            if (mPrefsModel) {
                mPrefsModel->setIsHideAppStartFromButton(isOn);
            }
            break;
        case kPrefsSaveBackupButton:
            runModalSavePanel();
            break;
        case kPrefsLoadBackupButton:
            runModalLoadPanel();
            break;
        case kPrefsInitializeButton:
            resetAllSettings();
            break;
        default:
            break;
    }
}

void PrefsCntlr::resetAllSettings() {
    if (!confirm("Cnfm_InitAppYesOrNo")) {
        return;
    }
    // This panel has only "OK" and its answer is not used: after the first confirmation there is
    // no way back here.
    VU_Message::showPanel("Confirm", "", formatted("Cnfm_RelaunchApp", QmkUtilsMethod::appName()), "OK", "",
                          "", kInformationalAlertStyle, 0, false);
    if (mApp != nullptr) {
        // The flag has to be set before the quit is asked for, since a handler may act on it at
        // once. Nothing is reset in this method itself; terminateWasRefused takes the flag back.
        mApp->setIsTerminateByInitInPrefs(true);
    }
    if (terminateHandler()) {
        terminateHandler()();
    } else if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::quit();
    }
}

bool PrefsCntlr::checkIsValidAtPath(const QString& path) {
    return VU_Func::isDisplaysDirectory(path);
}

QString PrefsCntlr::backupStartFolder() const {
    if (mPrefsModel && mPrefsModel->backupFilePath()) {
        const QString stored = QString::fromStdString(*mPrefsModel->backupFilePath());
        // The stored folder may have been removed or be on a volume that is not mounted, so it is
        // checked each time a dialog opens.
        if (checkIsValidAtPath(stored)) {
            return stored;
        }
    }
    return VU_Func::defaultDocumentFolder();
}

void PrefsCntlr::runModalSavePanel() {
    if (!mPanel) {
        return;
    }
    const std::optional<std::filesystem::path> file = mPanel->runSaveDialog(backupStartFolder());
    savePanelDidEnd(file ? 1 : 0, file);
}

std::optional<std::string> PrefsCntlr::takeChosenFolder(int returnCode,
                                                        const std::optional<std::filesystem::path>& file) {
    const std::optional<std::string> folder = folderOf(file);
    if (returnCode != 1 || !folder || !mPrefsModel) {
        return std::nullopt;
    }
    // The folder is remembered before the application controller is checked. Without that
    // controller the answer is nullopt and the work stops, yet the next dialog still starts in
    // this folder.
    mPrefsModel->setBackupFilePath(*folder);
    if (mApp == nullptr || !mApp->appModel()) {
        return std::nullopt;
    }
    return folder;
}

void PrefsCntlr::savePanelDidEnd(int returnCode, const std::optional<std::filesystem::path>& file) {
    // An answered folder means that the file, the preferences model, the application controller
    // and its model are all there, which the dereferences below rely on. It also means the backup
    // already holds the new folder.
    if (!takeChosenFolder(returnCode, file)) {
        return;
    }
    OutputServices* out = AppMainCntlr::output();
    // Without output services the backup is still written, just with no plug-in archive in it.
    const std::optional<plist::Data> plugins = out ? out->pluginsData() : std::nullopt;
    const plist::Dictionary backup = makeBackupDictionary(*mApp->appModel(), *mPrefsModel, plugins);
    std::string error;
    if (writeBackupFile(*file, backup, &error)) {
        showAfterDialog("Confirm", "Cnfm_BackUpSuccess", kInformationalAlertStyle);
    } else {
        std::cerr << "settings backup to " << file->string() << " failed: " << error << '\n';
        showAfterDialog("Error", "Err_RightOfAccessFile", kCriticalAlertStyle);
    }
}

void PrefsCntlr::runModalLoadPanel() {
    if (!mPanel || !confirm("Cnfm_RestoreYesOrNo")) {
        return;
    }
    const std::optional<std::filesystem::path> file = mPanel->runOpenDialog(backupStartFolder());
    loadPanelDidEnd(file ? 1 : 0, file);
}

void PrefsCntlr::loadPanelDidEnd(int returnCode, const std::optional<std::filesystem::path>& file) {
    // The folder enters the current model even if the file is then refused. It is kept here
    // because that model is replaced further down.
    const std::optional<std::string> folder = takeChosenFolder(returnCode, file);
    if (!folder) {
        return;
    }
    // Everything is read and checked first, so a bad file changes nothing.
    std::string error;
    std::optional<RestoredSettings> restored =
        readBackupFile(*file, AppMainCntlrSaveLoad::currentFileVersion(), &error);
    if (!restored) {
        std::cerr << "settings restore from " << file->string() << " refused: " << error << '\n';
        showAfterDialog("Error", "Err_NotGetSetting", kCriticalAlertStyle);
        return;
    }

    if (MainWindowServices* window = AppMainCntlr::mainWindow()) {
        window->hideQmkNavigation();
    }
    // The live model is passed in as the target and is not swapped for the restored one here. The
    // reload has to follow, once the new values are in place.
    AppModel::loadDataByRestore(restored->appModel.get(), mApp->appModel().get());
    mApp->reloadSettingByPref();
    // The restored preferences bring the folder stored in the backup, perhaps from another
    // machine. The folder just chosen replaces it before the model goes into use.
    restored->prefsModel->setBackupFilePath(*folder);
    mPrefsModel = restored->prefsModel;
    // The check boxes still show the old model, so they are set again from the new one.
    initPrefsPanel();
    // A backup without an archive leaves the plug-ins' present data alone.
    if (restored->pluginsData) {
        if (OutputServices* out = AppMainCntlr::output()) {
            out->loadPluginsData(*restored->pluginsData);
        }
    }
    showAfterDialog("Confirm", "Cnfm_RestoreSuccess", kInformationalAlertStyle);
}

void PrefsCntlr::tableViewSelectionDidChange() {
    if (mPanel) {
        mPanel->setPluginButtons(PrefsPluginTable::buttonsForSelection(mPanel->selectedPluginRow()));
    }
}

void PrefsCntlr::showCommonSettingOfPlugin() {
    OutputServices* out = AppMainCntlr::output();
    if (!mPanel || !mPanel->isPanelVisible() || out == nullptr) {
        return;
    }
    const std::optional<int> row = mPanel->selectedPluginRow();
    const std::optional<std::string> id = row ? PrefsPluginTable::pluginIDAtRow(*row) : std::nullopt;
    // The button rule is asked again here, so a call that does not come from the button cannot
    // open settings for a row whose button is hidden.
    if (!id || !out->hasPluginObject(*id) || !PrefsPluginTable::buttonsForSelection(row).settingShown) {
        return;
    }
    if (mApp != nullptr) {
        // The flag spans just the plug-in's own window and is dropped before any error panel is
        // shown.
        mApp->setIsShowedPluginWin(true);
    }
    const std::int32_t result = out->showCommonSettingWithParentWindow(*id, mPanel->panelWindow());
    if (mApp != nullptr) {
        mApp->setIsShowedPluginWin(false);
    }
    if (result != 0) {
        VU_Message::showPanel("Error", "",
                              formatted("Err_NotPossibleContinue", static_cast<long long>(result)), "OK", "",
                              "", kCriticalAlertStyle, 0, false);
    }
}

void PrefsCntlr::changeValidPlugin() {
    OutputServices* out = AppMainCntlr::output();
    if (!mPanel || !mPanel->isPanelVisible() || out == nullptr) {
        return;
    }
    const std::optional<int> row = mPanel->selectedPluginRow();
    const std::optional<std::string> id = row ? PrefsPluginTable::pluginIDAtRow(*row) : std::nullopt;
    if (!id) {
        return;
    }
    // Read once, before the question, so the switch below is the one the user agreed to: a valid
    // plug-in becomes invalid, an invalid one valid. Enabling asks nothing.
    const bool wasValid = PrefsPluginTable::isValidAtRow(*row);
    // Outputs that use the plug-in become plain file outputs, so disabling asks first.
    if (wasValid && !confirm("", formatted("Cnfm_InvalidPluginYesOrNo",
                                           QmkUtilsMethod::localizedString("OutputType_ToFile")))) {
        return;
    }
    out->switchIsValidInPluginInfoList(*id, !wasValid);
    // The outputs are checked after the switch, so that they are judged by the plug-in's new
    // state. The buttons and the table follow for the same reason, and the reload keeps the row
    // selected.
    out->checkAllOutputModelByPlugin();
    tableViewSelectionDidChange();
    mPanel->reloadPluginTable();
}

}  // namespace qmk
