// The controller's quit: when quitting is refused and with which message, the question
// before discarding a finished scan's pages, the close and auto-close paths, and the quit
// sequence with the wipe and relaunch after a settings reset.
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>

#include <chrono>
#include <system_error>

#include "AppMainCntlr.h"
#include "MainWindowRules.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "QmkUtilsMethod.h"
#include "SettingsVersion.h"
#include "VU_Message.h"
#include "VantrelLink.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"

namespace qmk {

namespace {

Q_LOGGING_CATEGORY(lcQuit, "qmk.quit")

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kRelaunchToolName[] = "RelaunchQMK";

// One quit that starts at windowShouldClose runs isValidAppTerminate twice: the first pass asks,
// and this flag lets the queued second pass through without asking again.
bool gIsQuitConfirmed = false;

std::function<void()>& applicationExit() {
    static std::function<void()> exit;
    return exit;
}

std::function<bool(const QString&, const QString&)>& relaunchStarter() {
    static std::function<bool(const QString&, const QString&)> starter;
    return starter;
}

}  // namespace

void AppMainCntlr::setApplicationExit(std::function<void()> exit) {
    applicationExit() = std::move(exit);
}

void AppMainCntlr::setRelaunchStarter(std::function<bool(const QString&, const QString&)> starter) {
    relaunchStarter() = std::move(starter);
}

bool AppMainCntlr::isQuitConfirmed() {
    return gIsQuitConfirmed;
}

void AppMainCntlr::setIsQuitConfirmed(bool on) {
    gIsQuitConfirmed = on;
}

// Picks the message by state alone: 100 to 102 scanning, 200 to 202 processing. In 103 with the
// scan thread still running neither matches, so the quit is refused without a message.
void AppMainCntlr::checkAndShowScanningOrProcessingMsg() {
    const int s = appState();
    const char* key = isScanningOrWritingState(s)  ? "Err_NotQuitAppInScanning"
                      : isOutputProcessingState(s) ? "Err_NotQuitAppInProcessing"
                                                   : nullptr;
    if (key != nullptr) {
        VU_Message::showPanel("Error", key, "", "OK", "", "", kCriticalAlertStyle, 0, true);
    }
}

// More than a query: on agreement it discards the pages before any quit has happened.
bool AppMainCntlr::isValidAppTerminate() {
    if (isModalWindow()) {
        return false;
    }
    // Comes before the state test, since a running scan thread forbids the quit even in a state
    // that alone would allow it, such as 0.
    if (isRunningScanThread()) {
        checkAndShowScanningOrProcessingMsg();
        return false;
    }
    const int s = appState();
    if (!isExecuteScnFuncState(s)) {
        return true;
    }
    if (isScanningOrWritingState(s) || isOutputProcessingState(s)) {
        checkAndShowScanningOrProcessingMsg();
        return false;
    }
    // 103 and 104: the finished scan's pages go with the quit, once agreed.
    if (gIsQuitConfirmed) {
        return true;
    }
    const char* question = countOfImgInfoDict() > 0 ? "Cnfm_ScanCancelToMainYesOrNo" : "Cnfm_QuitAppYesOrNo";
    const int answer =
        VU_Message::showPanel("Confirm", question, "", "OK", "Cancel", "", kInformationalAlertStyle, 0, true);
    // A question that could not be shown is no consent to discard the pages.
    if (answer == kPanelSecondButton || answer == kPanelNotShown) {
        return false;
    }
    if (answer == kPanelFirstButton) {
        // Once the pages are gone countOfImgInfoDict gives 0 while the state is still 103 or 104,
        // so without the flag set below the next pass would ask again, this time with
        // Cnfm_QuitAppYesOrNo.
        releaseImgInfoArray(true);
        QmkUtilsMethod::removeTmpFolder();
    }
    gIsQuitConfirmed = true;
    return true;
}

bool AppMainCntlr::applicationShouldTerminate() {
    if (isValidAppTerminate()) {
        return true;
    }
    // A reset left pending would make a later ordinary quit wipe the settings, and a confirmation
    // left set would let the next scan's pages go unasked.
    mIsTerminateByInitInPrefs = false;
    gIsQuitConfirmed = false;
    return false;
}

// The check runs again when the queued terminateQmk arrives, so a scan started in between can
// still stop a quit that was answered true here.
bool AppMainCntlr::windowShouldClose() {
    if (!isValidAppTerminate()) {
        return false;
    }
    performTerminate();
    return true;
}

void AppMainCntlr::performTerminate() {
    // Queued rather than called, so the close handler returns before the event loop is told to
    // end. The destructor cancels calls queued for this object, so the captured pointer is not
    // used after it.
    ztq::MainThread::performAfterDelay(
        this, "terminateQmk", 0ms, [this] { terminateQmk(nullptr); }, ztq::kCommonRunModes);
}

void AppMainCntlr::terminateQmk(QObject* /*sender*/) {
    if (!applicationShouldTerminate()) {
        qCInfo(lcQuit) << "quit refused in state" << appState();
        return;
    }
    if (applicationExit()) {
        applicationExit()();
    } else {
        QCoreApplication::exit(0);
    }
}

void AppMainCntlr::terminateByAutoClose() {
    if (isMainTopState() && mIsAutoCloseApp) {
        // Read before auto-close is cleared, because clearing can bring up the hidden main window.
        // Clearing in turn precedes terminateQmk, so a refused quit leaves the window visible and
        // no auto-close pending.
        const bool modal = isModalWindow();
        setIsAutoCloseApp(false);
        if (!modal) {
            terminateQmk(nullptr);
        }
        return;
    }
    setIsAutoCloseApp(false);
}

void AppMainCntlr::applicationWillTerminate() {
    MainWindowServices* window = mainWindow();
    const auto defaults = standardUserDefaults();
    if (window != nullptr && defaults) {
        if (const std::optional<ztq::RectU> frame = window->mainWindowFrame()) {
            defaults->set(kMainWindowFrameKey, plist::Value(stringFromRect(*frame)));
        }
        defaults->set(kStep1SplitSubViewHKey, plist::Value(static_cast<double>(window->step1PaneHeight())));
        // Zero is the field's initial value and stands for no width noted yet; a noted width, say
        // 180, is stored as it is without measuring the pane.
        if (mScanThumbnailView_W == 0) {
            mScanThumbnailView_W = window->thumbnailPaneWidth();
        }
        defaults->set(kThumbnailSplitSubViewWKey, plist::Value(static_cast<double>(mScanThumbnailView_W)));
        defaults->save();
    }
    saveAppSettingForLogin();
    // False keeps the written output files, unlike the consent path in isValidAppTerminate, which
    // passes true.
    releaseImgInfoArray(false);
    QmkUtilsMethod::removeTmpFolder();

    mTargetDescForAE.reset();
    mVantrelLink.reset();
    mPreImageModel_List.reset();
    mEditImageInfoModel.reset();
    mPreImagePanelModel.reset();
    mRevertPreviewImage = QImage();
    mRevertPreThumbImage = QImage();
    mTmpPanelModel_Setting.reset();
    mTmpCopyInputModel_Setting.reset();
    setTmpJobModel_Complete(nullptr);

    if (OutputServices* out = output()) {
        out->connectOrDisconnectForAllPlugin(false);
    }
    if (mAppModel) {
        mAppModel->saveAppModel(nullptr);
    }
    if (mSharedInstanceHooks.terminate) {
        mSharedInstanceHooks.terminate(*this);
    }
    if (window != nullptr) {
        window->clearIconCache();
    }
    ztq::NotificationCenter::defaultCenter().removeObservers(this);
    AppMainCntlrSaveLoad::saveFileVersionToFile(nullptr);

    // The wipe has to stay behind the saves above: run earlier, the window frame and pane sizes
    // would be written back into the emptied settings.
    if (!mIsTerminateByInitInPrefs) {
        return;
    }
    // The reset: every setting of ours goes, the data source's own preferences stay.
    if (defaults) {
        defaults->replaceAll({});
        if (!defaults->save()) {
            qCWarning(lcQuit) << "cannot empty the settings:"
                              << QString::fromStdString(defaults->lastError());
        }
    }
    std::error_code ec;
    // The record is a file outside the user defaults, written by saveAppSettingForLogin above, so
    // emptying the defaults leaves it in place. A missing file is no error for remove.
    if (const fs::path record = appSettingFilePath(); !record.empty()) {
        fs::remove(record, ec);
    }
    const auto bundle = QmkUtilsMethod::appBundle();
    if (!bundle) {
        return;
    }
    const fs::path tool = bundle->resourcesPath() / kRelaunchToolName;
    if (!fs::is_regular_file(tool, ec)) {
        qCInfo(lcQuit) << "no relaunch tool; the application ends";
        return;
    }
    const QString program = QString::fromStdString(tool.string());
    const QString bundlePath = QString::fromStdString(bundle->path().string());
    // Detached, so the tool outlives this process. The wipe is already done by now, so a failed
    // start costs only the relaunch.
    const bool started = relaunchStarter() ? relaunchStarter()(program, bundlePath)
                                           : QProcess::startDetached(program, {bundlePath});
    if (!started) {
        qCWarning(lcQuit) << "cannot start" << program;
    }
}

}  // namespace qmk
