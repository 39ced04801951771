// The preferences window's controller: owns the preferences model while the application
// runs, edits its three switches, backs all settings up to a file and restores them,
// lists the send-to plug-ins with their state, and resets all settings.
//
//   sharedPrefsCntlr / terminatePrefsCntlr      the one instance, made with the panel of
//                                               the registered factory; the model reaches
//                                               the user defaults only at terminate
//   runModalPrefs, closePrefsPanel              showing the panel
//   changePrefsSettings                         the switches, backup, restore, reset
//   runModalSavePanel / savePanelDidEnd         backup
//   runModalLoadPanel / loadPanelDidEnd         restore
//   tableViewSelectionDidChange,
//   showCommonSettingOfPlugin, changeValidPlugin   the plug-in table
//
// The reset asks the application to quit through the terminate handler; the quit code
// installs it (setTerminateHandler) and calls terminateWasRefused when the quit does not
// happen, which drops the reset. Messages after a dialog are shown once it has closed.
// Main thread only.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "PrefsModel.h"
#include "PrefsPanel.h"

namespace qmk {

class AppMainCntlr;

class PrefsCntlr {
public:
    using PanelFactory = std::function<std::unique_ptr<PrefsPanel>(PrefsCntlr&)>;

    // The factory that makes the panel of every controller made from now on.
    static void setPanelFactory(PanelFactory factory);
    // Made on first use.
    static PrefsCntlr* sharedPrefsCntlr();
    // Writes the shared controller's model to the user defaults and releases it.
    static void terminatePrefsCntlr();

    // With a panel from `factory`, the model is read from the user defaults; without one
    // the controller has neither panel nor model.
    explicit PrefsCntlr(const PanelFactory& factory);
    ~PrefsCntlr();
    PrefsCntlr(const PrefsCntlr&) = delete;
    PrefsCntlr& operator=(const PrefsCntlr&) = delete;

    // The application controller (not owned); nothing that needs it runs without it.
    AppMainCntlr* appMainCntlr() const { return mApp; }
    void setAppMainCntlr(AppMainCntlr* app) { mApp = app; }

    PrefsPanel* prefsPanel() const { return mPanel.get(); }
    const std::shared_ptr<PrefsModel>& prefsModel() const { return mPrefsModel; }
    void setPrefsModel(std::shared_ptr<PrefsModel> model) { mPrefsModel = std::move(model); }

    // What asks the application to quit after a reset; the default asks the Qt
    // application to quit. Empty puts the default back.
    static void setTerminateHandler(std::function<void()> handler);
    // The quit asked for by the reset did not happen: the reset is dropped.
    void terminateWasRefused();

    void runModalPrefs();
    void closePrefsPanel();
    // The check boxes from the model, then the plug-in buttons for the table's selection.
    void initPrefsPanel();

    // By the sender's tag: 101, 104, 105 set the switch to `isOn`; 107 backup; 108
    // restore; 301 reset all settings; other tags nothing.
    void changePrefsSettings(int senderTag, bool isOn = false);

    // A folder the dialogs may open and enable.
    static bool checkIsValidAtPath(const QString& path);
    // The stored backup folder when checkIsValidAtPath accepts it, else Documents.
    QString backupStartFolder() const;

    void runModalSavePanel();
    // returnCode 1: OK with `file` chosen.
    void savePanelDidEnd(int returnCode, const std::optional<std::filesystem::path>& file);
    void runModalLoadPanel();
    void loadPanelDidEnd(int returnCode, const std::optional<std::filesystem::path>& file);

    void tableViewSelectionDidChange();
    void showCommonSettingOfPlugin();
    void changeValidPlugin();

private:
    void resetAllSettings();
    // On OK with a file: its folder becomes the backup folder, and is answered when the
    // application controller is there to go on.
    std::optional<std::string> takeChosenFolder(int returnCode,
                                                const std::optional<std::filesystem::path>& file);

    AppMainCntlr* mApp = nullptr;
    std::unique_ptr<PrefsPanel> mPanel;
    std::shared_ptr<PrefsModel> mPrefsModel;
};

}  // namespace qmk
