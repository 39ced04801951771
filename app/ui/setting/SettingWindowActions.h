// What the panel setting window's controls do, and what happens when it has closed:
//
//   actionFromSettingWindow   every control's action, told apart by tag; each edit lands in
//                             the working panel (the stored panel itself) at once
//   performSetSavaType        after the folder chooser: save type 3 with its folder shown
//   runClosingProcedure       the balloon's completion: the panel back into its grid (or
//                             deleted), the scanner button taken from other jobs, the
//                             plug-in records no output uses released
//
// Destinations switch through the outputs' editing slots: the first visit of a plug-in
// while the balloon is open establishes its settings record (the output's record when the
// plug-in knows it, else a new one), later visits take the slot's values back, record
// included. Nested modal steps (plug-in dialog, choosers, the data source's window) run
// while the balloon may not close by itself. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "MainOutlets.h"

class QObject;
class QWidget;

namespace qmk {

class AppMainCntlr;
class InputModel;
class JobModel;
class OutputModel;
class PanelModel;
class SettingWindow;
class WholeModel;

// The folder and icon file choosers; nullopt when the user cancels. Replaceable for tests.
struct SettingChoosers {
    // A folder, starting in `startFolder`; `enable` tells which entries may be chosen.
    std::function<std::optional<QString>(QWidget* parent, const QString& startFolder,
                                         const std::function<bool(const QString&)>& enable)>
        chooseFolder;
    // A file of one of `types` (extensions), starting in `startFolder`.
    std::function<std::optional<QString>(QWidget* parent, const QString& startFolder,
                                         const QStringList& types)>
        chooseFile;

    // Non-native file dialogs that leave links unresolved.
    static SettingChoosers system();
};

class SettingWindowActions {
public:
    SettingWindowActions(AppMainCntlr& cntlr, MainOutlets& outlets, SettingWindow& window);
    ~SettingWindowActions();
    SettingWindowActions(const SettingWindowActions&) = delete;
    SettingWindowActions& operator=(const SettingWindowActions&) = delete;

    // The scanning screen's scan information, shown again after a scanning-screen close.
    void setShowScanInfo(std::function<void()> showScanInfo) { mShowScanInfo = std::move(showScanInfo); }
    SettingChoosers& choosers() { return mChoosers; }

    void actionFromSettingWindow(QObject* sender);
    void performSetSavaType();
    void runClosingProcedure();

    // The longest folder path the save folder takes.
    static constexpr int kMaxSavePathLength = 260;
    // How often the data source's window is tried again while the driver is busy.
    static constexpr int kMaxRetryOpenDriver = 5;
    // Process-wide: the closing procedure runs; the data source window's retries so far.
    static bool isClosingSettingWindow();
    static int retryOpenDriverCount();
    static void resetForTesting();

private:
    // What an action works on: the working panel and the parts the current tab shows.
    struct Target {
        std::shared_ptr<PanelModel> panel;
        JobModel* job = nullptr;
        InputModel* input = nullptr;
        std::shared_ptr<OutputModel> output;
        PanelModel* subPanel = nullptr;
        WholeModel* titleHolder = nullptr;
    };
    Target target() const;
    QWidget* control(int tag) const;
    void refresh(const Target& t);
    void setMayClose(bool mayClose);

    void switchDestination(const Target& t, QObject* sender);
    void showPluginSetting(const Target& t);
    // false: a window of the data source already shows.
    bool openDriverWindow(const Target& t, QObject* sender);
    void chooseSaveFolder(const Target& t, QObject* sender);
    void chooseIconFile(const Target& t);
    void changeOutputOrder(const Target& t, int tag);
    void changeJobTab(const Target& t, QObject* sender);
    // Deletes the output's own record unless another stored output names it.
    void deleteOutputRecord(const OutputModel& output) const;

    AppMainCntlr& mCntlr;
    MainOutlets& mOutlets;
    SettingWindow& mWindow;
    SettingChoosers mChoosers = SettingChoosers::system();
    std::function<void()> mShowScanInfo;
};

}  // namespace qmk
