// The controller's start-up: the stale-settings wipe, its construction steps, the work
// when launching finishes, the main window's restore and the legacy import offer.
#include <QLoggingCategory>

#include <algorithm>
#include <exception>
#include <system_error>

#include "AppMainCntlr.h"
#include "ImportLegacyDataCntlr.h"
#include "MainWindowRules.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "PrefsCntlr.h"
#include "QmkUtilsMethod.h"
#include "SettingsVersion.h"
#include "VU_Message.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"

namespace qmk {

namespace {

// Brings the controller from construction to a visible window. init builds the model, gives
// outputs their plugin records and wires up the device controller and observers.
// applicationWillFinishLaunching then offers the legacy import, draws the panels and ends in
// showMainWindow, which may start a scan at once. applicationDidFinishLaunching does the rest
// unless such a scan is under way. Later steps read what earlier ones leave in mAppModel,
// mLaunchType, mIsAutoCloseApp and mIsStartedHidden, so the order matters. Flags in the user
// defaults keep the import offer and the navigation window from coming back once settled.
Q_LOGGING_CATEGORY(lcLaunch, "qmk.launch")

namespace fs = std::filesystem;

constexpr char kPanelIBViewClickCellNotification[] = "kPanelIBViewClickCellNotification";
// The start screen's scan button, the sender of a job started from its panel.
constexpr int kScanButtonTag = 1032;
constexpr char kClickCellIndexKey[] = "ClickCellIndexKey";

// Empty when there are no defaults, no such key or no number behind it, so the pane helpers can
// tell "nothing stored" from a stored 0.
std::optional<double> storedReal(std::string_view key) {
    const auto defaults = standardUserDefaults();
    const std::optional<plist::Value> value = defaults ? defaults->get(key) : std::nullopt;
    if (!value) {
        return std::nullopt;
    }
    return value->asReal();
}

// The kind test comes first, so a value of another type, such as the number 1, counts as off; so
// does a missing key.
bool storedFlag(std::string_view key) {
    const auto defaults = standardUserDefaults();
    const std::optional<plist::Value> value = defaults ? defaults->get(key) : std::nullopt;
    return value && value->kind() == plist::Value::Kind::boolean && value->asBool().value_or(false);
}

// Saves at once, so the answer is kept even if the app ends early in the launch. Without defaults
// nothing is stored, and storedFlag goes on returning false.
void storeFlag(std::string_view key, bool on) {
    if (const auto defaults = standardUserDefaults()) {
        defaults->set(key, plist::Value(on));
        defaults->save();
    }
}

}  // namespace

void AppMainCntlr::initialize() {
    // A function-local static is initialized once, even with several threads calling, so repeated
    // calls can't run the settings check again.
    static const bool once = [] {
        AppMainCntlrSaveLoad::checkAppPlistIfDiffRemove();
        return true;
    }();
    (void)once;
}

// Returns false after showing the error and asking for termination; any exception from the steps
// below ends up there, so callers need no handler of their own.
bool AppMainCntlr::init() {
    try {
        mIsInitialized = false;
        mIsTerminateByInitInPrefs = false;
        // Without a model from the stored settings an empty one takes its place; the later steps
        // use mAppModel without a null test.
        mAppModel = AppModel::initWithAppModelDict(nullptr);
        if (!mAppModel) {
            mAppModel = std::make_shared<AppModel>();
        }
        // Comes ahead of the record creation below, which asks the output services whether each
        // output's plugin exists.
        if (OutputServices* out = output()) {
            out->setupPluginInfoList();
        }
        createIDInPluginWithOutputModelList(mAppModel->outputModel_List());
        // Jobs hold their own output lists, apart from the model's list handled above, so each
        // needs its own pass.
        for (const std::shared_ptr<JobModel>& job : mAppModel->jobModel_List()) {
            if (job) {
                createIDInPluginWithOutputModelList(job->jobOutputModel_List());
            }
        }
        setAppleEvent();
        setAppState(kAppStateMainTop);
        {
            std::lock_guard lock(mImageInfoLock);
            mImageInfoModel_List.reset();
        }
        // A set make hook takes over the device controller's wiring completely. Otherwise the
        // shared controller is fetched, unless one is already set, and gets its delegate before it
        // is stored here.
        if (mSharedInstanceHooks.make) {
            mSharedInstanceHooks.make(*this);
        } else if (mDeviceCntlr == nullptr) {
            QmkDeviceCntlr* device = QmkDeviceCntlr::sharedDeviceCntlr();
            device->setAppDelegate(this);
            mDeviceCntlr = device;
        }
        mZTMainWin = nullptr;
        mZTSubWin = nullptr;
        if (MainWindowServices* window = mainWindow()) {
            window->createIBViewMenu();
            window->createPreviewIBViewMenu();
        }
        setUpNotification();
        return true;
    } catch (...) {
        // std::current_exception yields the exception only while it is being handled, so the panel
        // has to be shown inside this block.
        VU_Message::showErrorPanel(std::current_exception());
        terminateQmk(nullptr);
        return false;
    }
}

void AppMainCntlr::setUpNotification() {
    addDriverWindowObservers();
    // A job panel activated (by the user or by a scanner button) starts that job.
    ztq::NotificationCenter::defaultCenter().addObserver(
        kPanelIBViewClickCellNotification, nullptr,
        [this](ztq::Notification& n) {
            // The window is looked up at each notification, not captured. The sender must be its
            // job grid, as other grids could post the same name and their cell numbers would then
            // pick a wrong job.
            MainWindowServices* window = mainWindow();
            if (window == nullptr || n.sender == nullptr || n.sender != window->jobGridView()) {
                return;
            }
            // A missing index, a non-integer or a negative number starts nothing; 0 is a valid
            // cell, the first job.
            const plist::Value* index = n.userInfo.find(kClickCellIndexKey);
            const std::optional<std::int64_t> number = index != nullptr ? index->asInt() : std::nullopt;
            if (number && *number >= 0) {
                executeScan(window->startScreenControl(kScanButtonTag), static_cast<int>(*number));
            }
        },
        this);
}

// The order carries the result: plugins are checked before the import, which creates records in
// them, and the import runs before the panel images are made, so imported jobs are drawn with the
// rest.
void AppMainCntlr::applicationWillFinishLaunching() {
    if (OutputServices* out = output()) {
        out->checkPluginAndSetup();
    }
    checkImportLegacyData();
    mIsInitialized = true;
    if (MainWindowServices* window = mainWindow()) {
        // The cell sizes go to the window before the images and the grid reload that follow.
        updatePanelCellSizes();
        window->createPanelImageWithList(
            {mAppModel->inputModel_List().begin(), mAppModel->inputModel_List().end()},
            mAppModel->input_PanelSizeType());
        window->createPanelImageWithList(
            {mAppModel->outputModel_List().begin(), mAppModel->outputModel_List().end()},
            mAppModel->output_PanelSizeType());
        window->createPanelImageWithList(
            {mAppModel->jobModel_List().begin(), mAppModel->jobModel_List().end()},
            mAppModel->job_PanelSizeType());
        window->reloadPanelGrids();
        window->updateMainTopDisplay(nullptr, false);
        window->initEditImageView();
    }
    showMainWindow();
}

// Places the window and its panes first, then lets a button start run, and reveals the window
// last, so that start can still keep it hidden.
void AppMainCntlr::showMainWindow() {
    MainWindowServices* window = mainWindow();
    if (window != nullptr) {
        const auto defaults = standardUserDefaults();
        const std::optional<plist::Value> frame =
            defaults ? defaults->get(kMainWindowFrameKey) : std::nullopt;
        // A missing frame or one that isn't a string reaches placeMainWindow as an empty optional,
        // leaving the choice of place to the window.
        const std::string* text = frame ? frame->asString() : nullptr;
        window->placeMainWindow(text != nullptr ? rectFromString(*text) : std::nullopt);
        window->setStep1PaneHeight(
            static_cast<float>(step1PaneStartHeight(storedReal(kStep1SplitSubViewHKey))));
        window->setThumbnailPaneWidth(
            static_cast<float>(thumbnailPaneStartWidth(storedReal(kThumbnailSplitSubViewWKey))));
    }
    // checkImportLegacyData sets the launch type to 0 when it puts up its question, so this branch
    // is skipped after an import offer, whatever the answer was.
    if (mLaunchType == 2) {
        const std::shared_ptr<PrefsModel> prefs =
            mPrefsCntlr != nullptr ? mPrefsCntlr->prefsModel() : nullptr;
        // Both flags are set before the scan starts, because it may go on past this method;
        // applicationDidFinishLaunching then leaves them alone.
        if (prefs && prefs->isHideAppStartFromButton()) {
            mIsAutoCloseApp = true;
            mIsStartedHidden = true;
        }
        scanFromVantrelDeviceBtn(0, mBtnStatus, false);
    }
    if (window != nullptr && !mIsStartedHidden) {
        window->revealMainWindow();
    }
}

void AppMainCntlr::applicationDidFinishLaunching() {
    // A job the scanner button started may still be opening the source: its auto-close
    // and hidden window stay.
    if (!isMainTopState() || mTmpCopyJobModel_Scan) {
        return;
    }
    // Reached with the main screen up and no scan job held, so an auto-close set for a button
    // start that led to no scan is dropped here and the app stays open.
    setIsAutoCloseApp(false);
    if (!storedFlag(kIsShowedNavigationKey)) {
        if (MainWindowServices* window = mainWindow()) {
            window->showQmkNavigation();
        }
        storeFlag(kIsShowedNavigationKey, true);
    }
}

// --- legacy import

std::optional<fs::path> AppMainCntlr::filePathOfLegacyData() {
    const char* name = nullptr;
    // Two device types have an older settings file to look for; the others yield no path, which
    // ends the import check before any question.
    switch (deviceType()) {
        case 3:
            name = "com.halvorSystems.Quillmark ZT-K301.plist";
            break;
        case 4:
            name = "com.halvorSystems.Quillmark ZT-K305.plist";
            break;
        default:
            return std::nullopt;
    }
    // The old settings file is looked for next to the current preferences file, so the folder is
    // taken from that file's path.
    const fs::path defaults = ztq::Preferences::pathForDomain(kQuillmarkDomain);
    if (defaults.empty()) {
        return std::nullopt;
    }
    const fs::path file = defaults.parent_path() / name;
    std::error_code ec;
    // The error_code overload reports an unreadable path as false instead of throwing, so a file
    // that can't be examined counts as absent.
    return fs::is_regular_file(file, ec) ? std::optional<fs::path>(file) : std::nullopt;
}

// Asks once per start until the matter is settled: "NO" and a complete import store the flag,
// while "Cancel" and a failed import leave it unset.
void AppMainCntlr::checkImportLegacyData() {
    if (storedFlag(kIsShowedImportWinKey) || mAppModel->jobModel_List().size() > kMaxJobCountForImport) {
        return;
    }
    const std::optional<fs::path> legacy = filePathOfLegacyData();
    if (!legacy) {
        return;
    }
    // Set before the question, so a launch by the scanner button no longer starts its scan once
    // the user has been asked.
    mLaunchType = 0;
    const int answer = VU_Message::showPanel(QmkUtilsMethod::appName(), "Cnfm_ImportData_Yes_No_Cancel", "",
                                             "YES", "Cancel", "NO", kInformationalAlertStyle, 0, false);
    if (answer == kPanelThirdButton) {
        storeFlag(kIsShowedImportWinKey, true);
        return;
    }
    if (answer != kPanelFirstButton) {
        return;  // "Cancel", or not shown: asked again at the next start
    }

    // Starts as failed, so a missing importer ends in the error panel; the importer gets a pointer
    // to it and reports its outcome there.
    bool isInErr = true;
    ImportLegacyDataCntlr* importer = ImportLegacyDataCntlr::sharedImportLegacyDataCntlr();
    if (importer != nullptr) {
        try {
            const std::optional<plist::Value> read = plist::readFile(*legacy);
            const plist::Dictionary* dict = read ? read->asDictionary() : nullptr;
            const plist::Dictionary result = importer->importLegacyJobModel(
                dict, [] { return std::optional<plist::Dictionary>(qmk::newBlankJobDict()); }, &isInErr);
            const std::shared_ptr<PrefsModel> prefs =
                mPrefsCntlr != nullptr ? mPrefsCntlr->prefsModel() : nullptr;
            // Both preferences change only if the imported value is present and a boolean;
            // otherwise the current setting stays.
            if (const plist::Value* v = result.find(kImportedIsQMKResidingKey); v && v->asBool() && prefs) {
                prefs->setIsQMKResiding(*v->asBool());
            }
            if (const plist::Value* v = result.find(kImportedIsShowPlugInScanKey);
                v && v->asBool() && prefs) {
                prefs->setIsShowPlugInScan(*v->asBool());
            }
            const plist::Value* list = result.find(kImportedJobModelDictListKey);
            std::vector<std::shared_ptr<JobModel>> imported = JobModel::modelListFromDictList(list);
            JobModelList& jobs = mAppModel->jobModel_List();
            // The panel limit holds for the imported jobs too; the rest is a failed import.
            const std::size_t room = jobs.size() < kMaxSettingCount ? kMaxSettingCount - jobs.size() : 0;
            if (imported.size() > room) {
                imported.resize(room);
                isInErr = true;
            }
            // One job per button: the first imported job keeps it, existing jobs give it up.
            std::vector<int> taken;
            // With imported buttons 1, 2, 1 and -1, the third job is set to -1 and taken becomes
            // {1, 2}; an existing job on button 2 then loses it in the loop further down.
            for (const std::shared_ptr<JobModel>& job : imported) {
                const int button = job->scanBtnStatus();
                if (button == -1) {
                    continue;
                }
                if (std::find(taken.begin(), taken.end(), button) != taken.end()) {
                    job->setScanBtnStatus(-1);
                } else {
                    taken.push_back(button);
                }
            }
            for (const std::shared_ptr<JobModel>& job : imported) {
                createIDInPluginWithOutputModelList(job->jobOutputModel_List());
            }
            // Runs before the insertion, while jobs holds just the existing ones; afterwards it
            // would strip the imported jobs too. taken holds no -1, so jobs without a button stay
            // as they are.
            for (const std::shared_ptr<JobModel>& job : jobs) {
                if (job && std::find(taken.begin(), taken.end(), job->scanBtnStatus()) != taken.end()) {
                    job->setScanBtnStatus(-1);
                }
            }
            jobs.insert(jobs.end(), imported.begin(), imported.end());
            // Done after the insertion, so the imported jobs' outputs are checked as well.
            if (OutputServices* out = output()) {
                out->checkAllOutputModelByPlugin();
            }
        } catch (const std::exception& e) {
            qCWarning(lcLaunch) << "legacy import failed:" << e.what();
            isInErr = true;
        }
        // Placed behind the catch block, so the importer is released after a caught failure too.
        ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
    }
    if (isInErr) {
        VU_Message::showPanel("Error", "Err_ImportedFailed", "", "OK", "", "", kCriticalAlertStyle, 0, false);
    } else {
        storeFlag(kIsShowedImportWinKey, true);
    }
}

}  // namespace qmk
