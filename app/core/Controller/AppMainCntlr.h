// The application controller: the one object that holds a scan job's road from the start
// screen to the written files. Its members are split by concern over several sources:
//
//   AppMainCntlr.cpp            construction, the fields' accessors, the device delegate
//   AppMainCntlr+AppState.cpp   the application state: codes, change rule, predicates and
//                               the follow-up step of each state
//   AppMainCntlr+PageList.cpp   the page list, its counters, the page writer and the job
//                               copies with their plug-in records
//   AppMainCntlr+Scan.cpp       the scan start, the device controller's answers, the
//                               cancel relay, the setting checks, the reload after a restore
//   AppMainCntlr+Action.cpp     the scan road's actions (start, finish, cancel, output)
//   AppMainCntlr+DriverWin.cpp  the data source's windows hosted as modal children
//   AppMainCntlr+Launch.cpp     the start-up: settings check, construction steps, the
//                               launch, the window's restore, the legacy import offer
//   AppMainCntlr+Terminate.cpp  the quit rules, close and auto-close, the quit sequence
//   ../DBus/AppMainCntlr+AE.cpp the link with the resident helper (its events, the
//                               scanner-button start, the app-data record)
//
// Members declared without a body here are the ones the later parts of the road bring.
//
// The window and the output side are reached through MainWindowServices and
// OutputServices (their current ones), the device controller through DeviceCntlrServices.
// Main thread only, but for the fields that worker threads read (atomics) and the members
// marked "any thread".
#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppModel.h"
#include "DeviceType.h"
#include "ImageInfoModel.h"
#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "QmkDeviceCntlr.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"

class QObject;
class QWidget;

namespace qmk {

class DeviceCntlrServices;
class FileNameSettingCntlr;
class FileOptionSettingCntlr;
class MainWindowServices;
class OutputServices;
class PrefsCntlr;
class VantrelLink;
struct HelperMessage;

// The application state: where the user is on the road of a job.
enum AppState : int {
    kAppStateMainTop = 0,         // start screen, no job in progress
    kAppStateScanReady = 100,     // scanning screen up, page folder and list fresh
    kAppStateTransferring = 101,  // the scanner accepted the scan
    kAppStateWritingPages = 102,  // transfer ended, page writes still pending
    kAppStateScanFinished = 103,  // every page transferred (and written, without review)
    kAppStateScanEnded = 104,     // ended by cancel, close request, enable failure or error
    kAppStateOutputStarted = 200,
    kAppStateOutputWriting = 201,  // the output thread writes the current output
    kAppStateOutputHandOff = 202,  // files named and moved or handed to the plug-in
    kAppStateOutputDone = 203,     // all outputs done
    kAppStateOutputWriteFailed = 204,
    kAppStateOutputHandOffFailed = 205,
};

// The scanning screen's output button, the sender of the end-of-scan step.
inline constexpr int kScanScreenOutputButtonTag = 4042;
// Its return-to-start button.
inline constexpr int kScanScreenCancelButtonTag = 4041;

class AppMainCntlr : public QmkDeviceAppDelegate {
public:
    // --- class methods
    // 0 to 4, or 5 while the build's device code is none of the known ones.
    static int deviceType() { return curDeviceType(); }
    static bool isSupportedCAPOnDevice(std::uint16_t capability) { return isSupportedCAP(capability); }
    // Device types 3 and 4: several start buttons, and no scan panel shown.
    static bool isSupportedMultiDeviceBtns() { return deviceType() == 3 || deviceType() == 4; }
    static bool isInvisibleScanPanel() { return deviceType() == 3 || deviceType() == 4; }

    // True, recording the time, when at least 0.7 s have passed since the last true
    // answer on the application's clock; so quick repeated clicks start one animation.
    static bool isValidAnimation() {
        static std::mutex mutex;
        static std::optional<ztq::Clock::TimePoint> last;
        std::lock_guard lock(mutex);
        const ztq::Clock::TimePoint now = ztq::MainThread::clock().now();
        if (last && now - *last < std::chrono::milliseconds(700)) {
            return false;
        }
        last = now;
        return true;
    }

    // --- life cycle
    // Every field at its initial value; `appModel` is the settings document (a new empty
    // one when null). Reading the stored settings, the plug-ins and the helper link are
    // the start-up's steps, not the constructor's.
    explicit AppMainCntlr(std::shared_ptr<AppModel> appModel = nullptr);
    // Cancels the controller's pending delayed calls and joins its page writer and output
    // threads (pages still queued are dropped).
    ~AppMainCntlr() override;
    AppMainCntlr(const AppMainCntlr&) = delete;
    AppMainCntlr& operator=(const AppMainCntlr&) = delete;

    // --- neighbours
    static MainWindowServices* mainWindow();
    static OutputServices* output();
    // The device controller; not owned, null: none.
    DeviceCntlrServices* deviceCntlr() const { return mDeviceCntlr; }
    void setDeviceCntlr(DeviceCntlrServices* cntlr) { mDeviceCntlr = cntlr; }

    // --- application state (AppMainCntlr+AppState.cpp)
    int appState() const { return mAppState.load(); }
    // The only way to change the state: ignores the current value, and 103 or 104 unless
    // the old state is in 100..104; otherwise stores it, runs the window update (204 and
    // 205 fall back to 104 there), the follow-up step, and a redisplay. Main thread; from
    // another thread it is handed to the main thread, waiting.
    void setAppState(int state);
    // setAppState with the number; nullopt is ignored.
    void setAppStateNum(std::optional<int> number);
    // Any thread: setAppStateNum performed on the main thread in the default run mode,
    // returning after the change ran (inline on the main thread).
    void performSetAppStateNum(int state) override;

    // The predicates, of the current state or of a given one.
    static bool isMainTopState(int s) { return s == 0; }
    static bool isExecuteScnState(int s) { return s >= 100 && s <= 104; }
    static bool isExeScningState(int s) { return s >= 100 && s <= 101; }
    static bool isScanningOrWritingState(int s) { return s >= 100 && s <= 102; }
    static bool isFinishScnState(int s) { return s >= 103 && s <= 104; }
    static bool isStandbyScnState(int s) { return s == 0 || isFinishScnState(s); }
    static bool isValidCancelState(int s) { return s >= 100 && s <= 199; }
    static bool isExecuteScnFuncState(int s) { return s >= 100 && s <= 202; }
    static bool isFinishState(int s) { return s >= 200 && s <= 205; }
    static bool isOutputProcessingState(int s) { return s >= 200 && s <= 202; }
    static bool isFinishFixState(int s) { return s >= 203; }
    bool isMainTopState() const { return isMainTopState(appState()); }
    bool isExecuteScnState() const { return isExecuteScnState(appState()); }
    bool isExeScningState() const override { return isExeScningState(appState()); }
    bool isScanningOrWritingState() const { return isScanningOrWritingState(appState()); }
    bool isFinishScnState() const { return isFinishScnState(appState()); }
    bool isStandbyScnState() const { return isStandbyScnState(appState()); }
    bool isValidCancelState() const { return isValidCancelState(appState()); }
    bool isExecuteScnFuncState() const { return isExecuteScnFuncState(appState()); }
    bool isFinishState() const { return isFinishState(appState()); }
    bool isOutputProcessingState() const { return isOutputProcessingState(appState()); }
    bool isFinishFixState() const { return isFinishFixState(appState()); }

    // --- page list and counters (AppMainCntlr+PageList.cpp)
    // Any thread: the number of pages held, 0 without a list.
    int countOfImgInfoDict() const override;
    // Under the counter lock: last-page mark NO, written count 0.
    void clearIsFinScanAndWritedFile();
    // Deletes the plain files of the raw page folder whose names hold "tmpImg_" and that
    // no page names; links and everything else stay.
    virtual void removeDisusedTmpFile();
    const std::shared_ptr<JobModel>& tmpCopyJobModel_Scan() const override { return mTmpCopyJobModel_Scan; }
    void setTmpCopyJobModel_Scan(std::shared_ptr<JobModel> job);
    const std::shared_ptr<JobModel>& tmpJobModel_Complete() const { return mTmpJobModel_Complete; }
    void setTmpJobModel_Complete(std::shared_ptr<JobModel> job);

    // Any thread: the page-writer count +1, -1, back to 0.
    void upReadImgFileForJobScnCount() { ++mReadImgFileForJobScnCount; }
    void downReadImgFileForJobScnCount() { --mReadImgFileForJobScnCount; }
    void resetReadImgFileForJobScnCount() { mReadImgFileForJobScnCount.store(0); }

    // A new lock-guarded empty list and empty written-file lists, unless a list exists.
    void initImgInfoArray();
    // Drops the page list, its counters, the written-file lists (their files too with
    // `deleteFiles`), the scan job copy and the page strip's items. Nothing without a list.
    void releaseImgInfoArray(bool deleteFiles);
    // Any thread: the page at `index`; null out of range or without a list.
    std::shared_ptr<ImageInfoModel> imgInfoAtIndex(int index) const;
    // The page list and its lock, for the page strip's moves and removals; the list is
    // read and changed only while holding the lock.
    std::mutex& imageInfoLock() const { return mImageInfoLock; }
    std::optional<std::vector<std::shared_ptr<ImageInfoModel>>>& imageInfoModel_List() {
        return mImageInfoModel_List;
    }
    // Any thread: appends the page, then, when the job reviews pages or an output failed,
    // shows it on the main thread (waiting); otherwise queues it for the page writer.
    void addImgInfo(std::shared_ptr<ImageInfoModel> page) override;
    // After a write cancel, keeps pages 0..n; then cleans the raw page folder and rebuilds
    // the page strip. nullopt or n < 0: nothing.
    void removeImgInfoByIndexOver(std::optional<int> n);
    // Any thread. index < 0 sets the last-page mark to `last`; index >= 0 records pages
    // 0..index as written. True when the mark is set and every listed page is written.
    bool isFinScanAndWritedFile(bool last, int index) override;
    // Under the counter lock: last-page mark NO.
    void clearIsFinScan();

    // Main thread: with true half the main window's minimum size (the strip's thumbnails),
    // with false the preview area's size; zero without a window.
    ztq::SizeU previewSizeByMainWindow(bool thumbnail) const override;
    // previewSizeByMainWindow with the flag inverted, each side at most 1000.
    ztq::SizeU previewSizeWithLimitationForIKImageBrowserMemLeak(bool flag) const override;

    // --- the device controller's answers (NO, or state 10, without one)
    int curDSStateOnCntlr() const;
    bool isReadyScan() const;
    bool wasSentCancelToDSOnCntlr() const;
    // The driver's cancel flag; nullopt does nothing.
    void cancelDriver(std::optional<bool> cancel);
    bool isCancelDriver() const;
    bool isRunningScanThread() const;
    bool isFinishScan() const;
    // Any thread: relays a cancel or failure of the driver to the main thread once, until
    // the guard is cleared again when the data source is next opened.
    void scanCancelOnMainFromDeviveCntlr() override;
    // The process-wide cancel-relay guard.
    static void setIsInvalidScanCancelOnMain(bool on);
    static bool isInvalidScanCancelOnMain();
    void resetScanCancelRelay() override { setIsInvalidScanCancelOnMain(false); }

    // --- scan start and setting checks
    // Opens the data source for the scan job's first input; NO when a transfer or a page
    // write still runs, or without device controller, job or input.
    bool executeScanOnCntlr();
    // The driver is idle and ready, and the application is at the start screen or after a scan.
    bool isValidSyncDriver() const;
    // An input and an output are selected; else the error panel and NO.
    bool isCheckValidSelectedSetting();
    // Panel type 0 input, 1 output, 2 job: the list holds fewer than kMaxSettingCount.
    bool isCheckValidAddNewSetting(int panelType);
    // The delete question; YES only for "OK".
    bool isCheckValidDeleteSetting(bool isUseVuAlert);
    static constexpr std::size_t kMaxSettingCount = 99;
    // The selected settings of the inputs (0) or outputs (1) in list order; nullopt when
    // none is selected or for another type.
    std::optional<std::vector<std::shared_ptr<PanelModel>>> selectedModelList(int type) const;
    static std::shared_ptr<InputModel> curInputModelOfJobModel(const JobModel* job);
    static std::shared_ptr<OutputModel> curOutputModelOfJobModel(const JobModel* job);
    // Gives each plug-in output without a record a new one; an output whose plug-in is
    // missing becomes a plain file output.
    void createIDInPluginWithOutputModelList(OutputModelList& outputs);
    // Everything that depends on the settings document again, after a restore replaced it.
    void reloadSettingByPref();

    // --- scan road actions (AppMainCntlr+Action.cpp); the virtual ones are what the
    // state machine's follow-up steps call
    // The end-of-scan step scheduled on entering 103, with the output button as sender.
    virtual void finishScan(QObject* sender);
    // Clears the finished scan and its outputs and returns to the start screen.
    virtual void cancelToMain(QObject* sender);
    // The job start: a job panel's index with its sender, a sender alone, or neither
    // (the held scan job again).
    void executeScan(QObject* sender, std::optional<int> jobIndex = std::nullopt);
    // The data source signalled transfer-ready (main thread, waiting): scanning screen,
    // fresh temporary folder and page list, state 100.
    void scanReadyByTwainCB() override;
    // Any thread: sets the write-cancel flag, then cancels the driver on the main thread.
    void scanCancelOnMain();
    // Starts the output stage: 200, then 201 or 202.
    void executeFunction(QObject* sender);
    // The start screen in place of the scanning screen, state 0; the kept shading data
    // is dropped so the next run calibrates anew.
    void transitionViewToMain();
    void transitionViewToScanning();
    // The continue-scan button: the held scan job again (disabled senders are ignored).
    void againExeScan(QObject* sender);
    // Drops the run and shows the start screen; true when a run in progress was cancelled.
    // `isForced` cancels without a question and deletes the files written in this run.
    bool clearProcessAndShiftToMain(QObject* sender, bool isForced = false);
    // Process-wide: how often executeScan re-queued itself while the driver was busy.
    static int retryExecuteScanCnt();
    static constexpr int kMaxExecuteScanRetry = 5;
    // The process window's cancel button (6002): flags the cancel that the next page
    // event sends to the data source.
    void actionFromProcWindow(QObject* sender);
    // The completion window: 7000 closes it; 7003, 7005 and 7007 follow their output's
    // link (property "outputModel", a std::shared_ptr<OutputModel>): the plug-in's own
    // link, or the folder of the first written file.
    void actionFromCompleteWindow(QObject* sender);

    // --- scan and start screen actions (AppMainCntlr+Action.cpp)
    void changeMainTopDisplay(QObject* sender);
    // 4000 every page, 4001 the odd pages, 4002 the even pages (numbered from 1).
    void changeMultiSelectScanImage(QObject* sender);
    // 4006 next, 4003 previous, 4004 the typed number; clamped to the pages.
    void changeSelectScanImage(QObject* sender);
    // The zoom slider (4009): the preview's scale, or the strip's cell size while only
    // thumbnails show. Null resets the preview to fitted, unturned and uncropped.
    void changeScale(QObject* sender);
    // Toggles the preview pane; each mode's strip zoom and pane width are kept across.
    void switchPreviewDisplay(QObject* sender);
    void showHideEditImage(QObject* sender);
    void showOutputWindow(QObject* sender);
    // Process-wide: the thumbnail-only strip zoom kept while the preview pane shows.
    static float preImage_IBView_Zoom();

    // --- the resident helper (../DBus/AppMainCntlr+AE.cpp)
    // Start-up step: starts the helper of the bundle when it does not run, waits for its
    // bus name (5 s), serves its calls and asks it how the application was started. No
    // helper, or none on the bus in time: nothing is sent and no call is served.
    void setAppleEvent();
    // false when nothing is at `path`; true when a process runs from that bundle, else
    // whether its program could be started.
    bool launchTaskApp(const QString& path);
    // Keeps the helper of the bundle at `path` as the target, asks it 'CkSt' and takes
    // launch type, connection status and button status word from a usable answer.
    void sendAEToVantrelApp(const QString& path);
    // false pauses the helper's button polling, true resumes it ('Timr' 0 or 1, sent
    // without waiting); nothing without a target. The device controller sends false
    // before its data-source search and open, true afterwards.
    void sendChangeValidWatchingDeviceBtn(bool valid);
    // The helper's bus name once it is the target; nullopt while it is none.
    const std::optional<QString>& targetDescForAE() const { return mTargetDescForAE; }
    void setTargetDescForAE(std::optional<QString> target) { mTargetDescForAE = std::move(target); }
    // How long setAppleEvent waits for the helper's name, and for the 'CkSt' answer
    // (negative: the bus's default).
    void setHelperWaitLimits(std::chrono::milliseconds nameWait, std::chrono::milliseconds replyWait);

    // The helper's calls, read by readHelperMessage. 'Cnct' runs the button rule; 'Data'
    // writes the app-data record and answers 1; 'actW' activates the main window and
    // 'verI' shows the about window, each only for a 'Parm' above 0.
    void handleConnectInfo(const HelperMessage& event);
    std::int32_t handleAppDataCheck(const HelperMessage& event);
    void handleAppActiveWindow(const HelperMessage& event);
    void handleVersionPanel(const HelperMessage& event);

    // A button status word read for a device type: the pressed button (bits 0-11) and
    // whether a document in the feeder counts as a start (type 1 only, bit 16 and up).
    struct DeviceButtonPress {
        std::uint32_t buttonBits = 0;
        bool isDocumentReady = false;
    };
    static DeviceButtonPress deviceButtonPress(std::uint32_t word, int deviceType);
    // Stores the status; a non-zero one after a scan drops the kept shading data. With
    // status 0 and a button: after a scan continues the run (the enabled continue-scan
    // button 4040), else starts the first job bound to the button (document ready: to
    // any button). `isLaunchApp` is not used.
    void scanFromVantrelDeviceBtn(int connectStatus, std::uint32_t btnStatus, bool isLaunchApp);
    // No modal window, and the start screen, a finished scan (103, 104) or a finished or
    // failed output (203-205).
    bool isValidScanByDviceBtn() const;
    // Starts job `index` (0..99) as if its panel were activated, at the start screen or
    // after an output (203-205); otherwise nothing.
    void exeJobScanByLogin(int index);
    // An application-modal window or sheet, the setting window, a plug-in window or the
    // driver's windows are open.
    bool isModalWindow() const;

    // The app-data record (dbus/AppSettingRecord.h); nullopt without preferences.
    std::optional<plist::Dictionary> pipeAppSettingForLogin() const;
    // Writes the archived record to the user default and, atomically, to the
    // extension-less file appSettingFilePath(); nothing without a record.
    void saveAppSettingForLogin();
    // $XDG_CONFIG_HOME/com.halvorSystems.Quillmark.
    static std::filesystem::path appSettingFilePath();

    // --- start-up (AppMainCntlr+Launch.cpp)
    // The stale-settings wipe, before anything reads the user defaults; once per process.
    static void initialize();
    // What the program makes and ends around the controller: step 3.7's shared instances
    // (file-name, file-option, preferences and device controllers, in this order) and
    // their ends in the quit sequence. Without hooks only the device controller is made.
    struct SharedInstanceHooks {
        std::function<void(AppMainCntlr&)> make;
        std::function<void(AppMainCntlr&)> terminate;
    };
    void setSharedInstanceHooks(SharedInstanceHooks hooks) { mSharedInstanceHooks = std::move(hooks); }
    // The controller's start-up steps inside one guard: settings document, plug-ins and
    // their records, the helper link, the shared instances, context menus, observers. A
    // step that throws shows its panel and asks to terminate; false then.
    bool init();
    // Plug-in set-up, the legacy offer, the panel grids, then showMainWindow.
    void applicationWillFinishLaunching();
    // At the start screen: the first-run guide once; auto-close dropped.
    void applicationDidFinishLaunching();
    // Restores the window's layout; a scanner-button start runs the button's job (kept
    // hidden and armed to quit with the hide preference), else the window comes up.
    void showMainWindow();
    // The controller's observers: the data source's windows and the job panels' activation.
    void setUpNotification();
    // The offer to import an older edition's jobs (device types 3 and 4).
    void checkImportLegacyData();
    // That edition's preferences file when it exists; nullopt otherwise.
    static std::optional<std::filesystem::path> filePathOfLegacyData();
    // The offer's panel answers; the import always yields at most this many jobs in all.
    static constexpr std::size_t kMaxJobCountForImport = 84;

    // --- quit (AppMainCntlr+Terminate.cpp)
    // Quitting is allowed now; may ask to discard the pages of a finished scan.
    bool isValidAppTerminate();
    void checkAndShowScanningOrProcessingMsg();
    // true: terminate now. A refusal drops a pending settings reset and the confirmation.
    bool applicationShouldTerminate();
    // The main window asks to close: quitting follows when allowed.
    bool windowShouldClose();
    // terminateQmk scheduled at once in the common run modes.
    void performTerminate();
    // The application's terminate: on consent the process's event loop ends (the program
    // then runs applicationWillTerminate).
    void terminateQmk(QObject* sender);
    // A button-started job has finished: quits at the start screen unless a modal window
    // is up; auto-close is dropped either way.
    void terminateByAutoClose();
    // The quit sequence: layout, app-data record, temporary folder, plug-ins, settings,
    // preferences, file version; after a reset the wipe and the relaunch tool.
    void applicationWillTerminate();
    // What ends the event loop once a quit is agreed; empty: QCoreApplication::exit(0).
    static void setApplicationExit(std::function<void()> exit);
    // The relaunch tool's start (program, its one argument); empty: a detached process.
    static void setRelaunchStarter(std::function<bool(const QString&, const QString&)> starter);
    // The quit-confirmed flag of a finished scan (process-wide).
    static bool isQuitConfirmed();
    static void setIsQuitConfirmed(bool on);

    // --- fields of the start-up and quit
    bool isInitialized() const { return mIsInitialized; }
    void setIsInitialized(bool on) { mIsInitialized = on; }
    bool isTerminateByInitInPrefs() const { return mIsTerminateByInitInPrefs; }
    void setIsTerminateByInitInPrefs(bool on) { mIsTerminateByInitInPrefs = on; }
    const std::shared_ptr<AppModel>& appModel() const { return mAppModel; }
    void setAppModel(std::shared_ptr<AppModel> model) { mAppModel = std::move(model); }
    // Quit when the job the scanner button started is done. Clearing it also shows a main
    // window that the button start kept hidden.
    bool isAutoCloseApp() const { return mIsAutoCloseApp; }
    void setIsAutoCloseApp(bool on);
    // The main window was kept hidden by a start from the scanner button.
    bool isStartedHidden() const { return mIsStartedHidden; }
    void setIsStartedHidden(bool on) { mIsStartedHidden = on; }
    int launchType() const { return mLaunchType; }
    void setLaunchType(int type) { mLaunchType = type; }
    std::uint32_t btnStatus() const { return mBtnStatus; }
    void setBtnStatus(std::uint32_t status) { mBtnStatus = status; }
    int connectStatus() const { return mConnectStatus; }
    void setConnectStatus(int status) { mConnectStatus = status; }

    // --- the driver's hosted windows (AppMainCntlr+DriverWin.cpp)
    // The first data source window shown, and one further window shown while it is up;
    // the notifications' windows, never owned.
    QWidget* ztMainWin() const { return mZTMainWin; }
    void setZTMainWin(QWidget* window) { mZTMainWin = window; }
    QWidget* ztSubWin() const { return mZTSubWin; }
    void setZTSubWin(QWidget* window) { mZTSubWin = window; }
    // Observes the show and hide notifications of the data source's windows and the
    // miniaturise pair of every window until the controller goes.
    void addDriverWindowObservers();
    // The observers; a null notification does nothing. In driver-settings mode a hosted
    // window runs as a modal child of driverWindowParent inside a ModalRunScope;
    // outside it only the slots change.
    void showZTWindow(const ztq::Notification* notification);
    void hideZTWindow(const ztq::Notification* notification);
    // A hosted window going to the Dock ends its modal run and shields the parent; one
    // coming back runs modally again over the window then in front.
    void willMiniZTWindow(const ztq::Notification* notification);
    void didDeminiZTWindow(const ztq::Notification* notification);
    // Brings each hosted window that is visible and key to the front.
    void orderFrontDriverWinByPerform();
    bool isOpenZTWin() const { return mZTMainWin != nullptr || mZTSubWin != nullptr; }
    // The progress window when visible, else the setting window when visible, else the
    // main window.
    QWidget* driverWindowParent() const;

    // --- shared dialog controllers (not owned)
    FileNameSettingCntlr* fileNameSettingCntlr() const { return mFileNameSettingCntlr; }
    void setFileNameSettingCntlr(FileNameSettingCntlr* cntlr) { mFileNameSettingCntlr = cntlr; }
    FileOptionSettingCntlr* fileOptionSettingCntlr() const { return mFileOptionSettingCntlr; }
    void setFileOptionSettingCntlr(FileOptionSettingCntlr* cntlr) { mFileOptionSettingCntlr = cntlr; }
    PrefsCntlr* prefsCntlr() const { return mPrefsCntlr; }
    void setPrefsCntlr(PrefsCntlr* cntlr) { mPrefsCntlr = cntlr; }

    // --- output flags read by the workers (any thread)
    bool isErrInFinalOutput() const override { return mIsErrInFinalOutput.load(); }
    void setIsErrInFinalOutput(bool on) { mIsErrInFinalOutput.store(on); }
    bool isWriteFileCancel() const { return mIsWriteFileCancel.load(); }
    void setIsWriteFileCancel(bool on) override { mIsWriteFileCancel.store(on); }
    bool isScnCancelOnMain() const override { return mIsScnCancelOnMain.load(); }
    void setIsScnCancelOnMain(bool on) { mIsScnCancelOnMain.store(on); }
    bool isOpenPDF() const { return mIsOpenPDF.load(); }
    void setIsOpenPDF(bool on) { mIsOpenPDF.store(on); }
    int readImgFileForJobScnCount() const { return mReadImgFileForJobScnCount.load(); }
    std::mutex& writeFilePathArrayLock() { return mWriteFilePathArrayLock; }
    std::mutex& readWriteFileLock() { return mReadWriteFileLock; }

    // --- setting window and page editor state
    const std::shared_ptr<PanelModel>& tmpPanelModel_Setting() const { return mTmpPanelModel_Setting; }
    void setTmpPanelModel_Setting(std::shared_ptr<PanelModel> model) {
        mTmpPanelModel_Setting = std::move(model);
    }
    const std::shared_ptr<InputModel>& tmpCopyInputModel_Setting() const {
        return mTmpCopyInputModel_Setting;
    }
    void setTmpCopyInputModel_Setting(std::shared_ptr<InputModel> model) {
        mTmpCopyInputModel_Setting = std::move(model);
    }
    std::optional<std::vector<std::shared_ptr<PanelModel>>>& preImageModel_List() {
        return mPreImageModel_List;
    }
    int preDisplayIndex() const { return mPreDisplayIndex; }
    void setPreDisplayIndex(int index) { mPreDisplayIndex = index; }
    float previewScale() const { return mPreviewScale; }
    void setPreviewScale(float scale) { mPreviewScale = scale; }
    float previewCellSize() const { return mPreviewCellSize; }
    void setPreviewCellSize(float size) { mPreviewCellSize = size; }
    const std::shared_ptr<EditImageInfoModel>& editImageInfoModel() const { return mEditImageInfoModel; }
    void setEditImageInfoModel(std::shared_ptr<EditImageInfoModel> model) {
        mEditImageInfoModel = std::move(model);
    }
    const std::shared_ptr<PanelModel>& preImagePanelModel() const { return mPreImagePanelModel; }
    void setPreImagePanelModel(std::shared_ptr<PanelModel> model) { mPreImagePanelModel = std::move(model); }
    const QImage& revertPreviewImage() const { return mRevertPreviewImage; }
    void setRevertPreviewImage(QImage image) { mRevertPreviewImage = std::move(image); }
    const QImage& revertPreThumbImage() const { return mRevertPreThumbImage; }
    void setRevertPreThumbImage(QImage image) { mRevertPreThumbImage = std::move(image); }
    bool isShowedPluginWin() const { return mIsShowedPluginWin; }
    void setIsShowedPluginWin(bool on) { mIsShowedPluginWin = on; }
    float scanThumbnailView_W() const { return mScanThumbnailView_W; }
    void setScanThumbnailView_W(float width) { mScanThumbnailView_W = width; }

protected:
    // The follow-up step of the state just stored; called only by setAppState.
    void shiftNextDisposeByAppState();

private:
    bool isDriverWindowMode() const;
    // The modal run of a hosted window, begun once; ended only when it runs.
    void beginZTModalRun(QWidget* window, std::unique_ptr<ztq::ModalRunScope>& run);
    void endZTModalRun(QWidget* window, std::unique_ptr<ztq::ModalRunScope>& run);

    // The window update and the core's part of it: 204 and 205 record the output error,
    // drop what the failed output left and fall back to 104 directly.
    void updateUIByAppState();
    // State 203: the completion copy of the scanned job with fresh plug-in records.
    void makeCompletionCopy();
    // State 201: a new output thread runs readImgFiles; finished ones are joined.
    void startOutputThread();
    void joinFinishedOutputThreads(bool all);

    struct OutputThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool mIsInitialized = false;
    bool mIsTerminateByInitInPrefs = false;
    std::atomic<int> mAppState{0};

    // The page list ("nil" outside a scan) and its lock.
    std::optional<std::vector<std::shared_ptr<ImageInfoModel>>> mImageInfoModel_List;
    mutable std::mutex mImageInfoLock;

    std::shared_ptr<AppModel> mAppModel;
    FileNameSettingCntlr* mFileNameSettingCntlr = nullptr;
    FileOptionSettingCntlr* mFileOptionSettingCntlr = nullptr;
    PrefsCntlr* mPrefsCntlr = nullptr;
    DeviceCntlrServices* mDeviceCntlr = nullptr;
    QWidget* mZTMainWin = nullptr;
    QWidget* mZTSubWin = nullptr;
    // Open while the slot's window runs as a modal child.
    std::unique_ptr<ztq::ModalRunScope> mZTMainWinModal;
    std::unique_ptr<ztq::ModalRunScope> mZTSubWinModal;

    std::shared_ptr<PanelModel> mTmpPanelModel_Setting;
    std::shared_ptr<InputModel> mTmpCopyInputModel_Setting;
    std::shared_ptr<JobModel> mTmpCopyJobModel_Scan;
    std::shared_ptr<JobModel> mTmpJobModel_Complete;
    std::optional<std::vector<std::shared_ptr<PanelModel>>> mPreImageModel_List;
    int mPreDisplayIndex = -1;
    float mPreviewScale = 1.0f;
    float mPreviewCellSize = 126.0f;
    std::shared_ptr<EditImageInfoModel> mEditImageInfoModel;
    std::shared_ptr<PanelModel> mPreImagePanelModel;
    QImage mRevertPreviewImage;
    QImage mRevertPreThumbImage;

    bool mIsAutoCloseApp = false;
    bool mIsStartedHidden = false;

    // Page writers and the finished-and-written counters.
    std::atomic<int> mReadImgFileForJobScnCount{0};
    bool mIsFinScanLastIndex = false;
    int mCountWritedFile = 0;
    std::mutex mFinScanAndWritedFileLock;

    std::atomic<bool> mIsScnCancelOnMain{false};
    int mLaunchType = 0;
    std::uint32_t mBtnStatus = 0;
    int mConnectStatus = 0;
    std::optional<QString> mTargetDescForAE;
    std::unique_ptr<VantrelLink> mVantrelLink;
    std::chrono::milliseconds mHelperNameWait{5000};
    std::chrono::milliseconds mCheckStatusWait{-1};
    std::atomic<bool> mIsErrInFinalOutput{false};
    std::mutex mWriteFilePathArrayLock;
    std::mutex mReadWriteFileLock;
    std::atomic<bool> mIsWriteFileCancel{false};
    std::atomic<bool> mIsOpenPDF{false};
    bool mIsShowedPluginWin = false;
    float mScanThumbnailView_W = 0;

    std::vector<OutputThread> mOutputThreads;
    SharedInstanceHooks mSharedInstanceHooks;

    // The cell sizes of the three panel grids from the document's panel size types.
    void updatePanelCellSizes();
    // Starts the page writer on first use; stops and joins it.
    void startPageWriter();
    void stopPageWriter();

    // The records the scan job copy made for itself ({plug-in id, record id}); only
    // these are deleted with the copy.
    std::vector<std::pair<std::string, std::string>> mOwnedRecords_Scan;

    // The one page writer: pages in page order, written one at a time.
    struct PageWrite {
        int index;
        std::shared_ptr<ImageInfoModel> page;
    };
    std::mutex mPageWriterLock;
    std::condition_variable mPageWriterCond;
    std::deque<PageWrite> mPageWriterQueue;
    bool mPageWriterStop = false;
    std::thread mPageWriter;
};

}  // namespace qmk
