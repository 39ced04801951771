// The application controller's link with the resident helper: starting it and asking
// how the application was started, its pause and resume of the button polling, the
// handlers of its calls, the scanner-button start and the app-data record.
#include <QLoggingCategory>
#include <QObject>
#include <QProcess>

#include <filesystem>
#include <system_error>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "HelperMessage.h"
#include "MainWindowServices.h"
#include "PrefsCntlr.h"
#include "QmkException.h"
#include "QmkUtilsDesktop.h"
#include "QmkUtilsMethod.h"
#include "StoredForm.h"
#include "VantrelLink.h"
#include "dbus/AppSettingRecord.h"
#include "dbus/DBusLink.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"
#include "foundation/qt/MainThread.h"

namespace qmk {

namespace {

// Connects the application controller with a resident helper program over D-Bus. setAppleEvent
// starts the link: it launches the helper, waits for its bus name, installs the handlers and then
// asks for the status that fills the launch, connection and button fields. Button reports arrive
// at handleConnectInfo and end in scanFromVantrelDeviceBtn, which continues a finished scan or
// starts the job bound to the button. isModalWindow and appState decide whether a press counts,
// and both also go into the record that handleAppDataCheck saves.
Q_LOGGING_CATEGORY(lcAE, "qmk.ae")

namespace fs = std::filesystem;
using namespace ztq::dbus;

constexpr int kContinueScanButtonTag = 4040;
constexpr int kMaxJobIndexByButton = 99;
// Bits 0-11 name the pressed button; a value above 0xFFFF says a document is in the feeder.
constexpr std::uint32_t kButtonBitsMask = 0xFFF;
constexpr std::uint32_t kDocumentReadyAbove = 0xFFFF;

constexpr char kPanelIBViewClickCellNotification[] = "kPanelIBViewClickCellNotification";
constexpr char kClickCellIndexKey[] = "ClickCellIndexKey";

// The helper's bundle and program, or null when the folder is no bundle with a plain
// program name (a name with a folder in it could point out of the bundle).
std::shared_ptr<const ztq::Bundle> helperBundle(const QString& path) {
    auto bundle = ztq::Bundle::atPath(path.toStdString());
    if (!bundle) {
        return nullptr;
    }
    const fs::path name(bundle->infoString("CFBundleExecutable"));
    // "bin/tool" differs from its own filename and is refused. "." and ".." are their own
    // filenames, so they need the separate comparisons.
    if (name.empty() || name != name.filename() || name == "." || name == "..") {
        return nullptr;
    }
    return bundle;
}

}  // namespace

// --- sent by the application

void AppMainCntlr::setAppleEvent() {
    const QString path = QmkUtilsMethod::targetAppPath();
    if (path.isEmpty()) {
        qCInfo(lcAE) << "no resident helper in the bundle; scanner buttons do not start jobs";
        return;
    }
    if (!launchTaskApp(path)) {
        qCWarning(lcAE) << "cannot start the resident helper" << path;
        return;
    }
    const auto bundle = helperBundle(path);
    const QString helperName = bundle ? QString::fromStdString(bundle->identifier()) : QString();
    // A bundle that cannot be read leaves the name empty and ends the start here, without waiting.
    if (helperName.isEmpty() || !ztq::dbus::DBusLink::waitForName(helperName, mHelperNameWait)) {
        qCWarning(lcAE) << "the resident helper did not appear on the bus:" << path;
        return;
    }
    // The helper answers only the owner of the application's name, and may call back as
    // soon as it has answered, so both come first.
    auto link = std::make_unique<VantrelLink>(*this, helperName);
    if (!link->installHandlers()) {
        return;
    }
    // Stored only once the handlers are in place. If that fails, the new link is destroyed on
    // return and no status is asked for.
    mVantrelLink = std::move(link);
    sendAEToVantrelApp(path);
}

bool AppMainCntlr::launchTaskApp(const QString& path) {
    // With an error code exists() does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (path.isEmpty() || !fs::exists(path.toStdString(), ec)) {
        return false;
    }
    // A helper that is already running is used as it is, and its bundle is not examined here.
    if (QmkUtilsMethod::isLaunchedApp(path)) {
        return true;
    }
    const auto bundle = helperBundle(path);
    if (!bundle) {
        return false;
    }
    // The bundle's own program with no arguments, detached: the helper outlives us.
    const QString program = QString::fromStdString(bundle->executablePath().string());
    qint64 pid = 0;
    // The bundle folder becomes the working directory. True means only that the process was
    // started, not that it can answer yet, which is why setAppleEvent goes on to wait for the bus
    // name.
    const bool started =
        QProcess::startDetached(program, {}, QString::fromStdString(bundle->path().string()), &pid);
    if (!started) {
        qCWarning(lcAE) << "cannot run" << program;
    }
    return started;
}

void AppMainCntlr::sendAEToVantrelApp(const QString& path) {
    const auto bundle = helperBundle(path);
    const std::string identifier = bundle ? bundle->identifier() : std::string();
    if (identifier.empty()) {
        return;
    }
    // Set before the question, so the polling switch has its target even when no answer comes. In
    // that case the three status fields below keep their former values.
    mTargetDescForAE = QString::fromStdString(identifier);
    const std::optional<QVariantList> reply = VantrelLink::checkStatus(*mTargetDescForAE, mCheckStatusWait);
    const std::optional<HelperMessage> status =
        reply ? readHelperMessage(QStringLiteral("CkSt"), *reply) : std::nullopt;
    if (!status) {
        return;
    }
    mLaunchType = status->launchType;
    mConnectStatus = status->connectStatus;
    mBtnStatus = status->btnStatus;
}

void AppMainCntlr::sendChangeValidWatchingDeviceBtn(bool valid) {
    // Until sendAEToVantrelApp has found an identifier there is nobody to tell, and the request is
    // dropped.
    if (mTargetDescForAE) {
        VantrelLink::changeValidWatchingDeviceBtn(*mTargetDescForAE, valid ? 1 : 0);
    }
}

void AppMainCntlr::setHelperWaitLimits(std::chrono::milliseconds nameWait,
                                       std::chrono::milliseconds replyWait) {
    // Both limits are read during setAppleEvent, so they have to be set before it to have an
    // effect.
    mHelperNameWait = nameWait;
    mCheckStatusWait = replyWait;
}

// --- handlers

void AppMainCntlr::handleConnectInfo(const HelperMessage& event) {
    scanFromVantrelDeviceBtn(event.parm, event.buttonStatus, event.launchedByButton > 0);
}

std::int32_t AppMainCntlr::handleAppDataCheck(const HelperMessage& /*event*/) {
    // Done before the answer goes back. The 1 confirms the call and not the write, since failures
    // in there do not reach the caller.
    saveAppSettingForLogin();
    return 1;
}

void AppMainCntlr::handleAppActiveWindow(const HelperMessage& event) {
    if (event.parm > 0) {
        if (MainWindowServices* window = mainWindow()) {
            window->activateMainWindow();
        }
    }
}

void AppMainCntlr::handleVersionPanel(const HelperMessage& event) {
    if (event.parm > 0) {
        if (MainWindowServices* window = mainWindow()) {
            window->showQmkAbout(nullptr);
        }
    }
}

// --- scanner-button starts

AppMainCntlr::DeviceButtonPress AppMainCntlr::deviceButtonPress(std::uint32_t word, int deviceType) {
    // For device type 1, 0x10003 gives bits 3 with a document ready, and 0x10000 gives bits 0 with
    // a document ready. For another type the same words never report a document.
    return {word & kButtonBitsMask, deviceType == 1 && word > kDocumentReadyAbove};
}

void AppMainCntlr::scanFromVantrelDeviceBtn(int connectStatus, std::uint32_t btnStatus,
                                            bool /*isLaunchApp*/) {
    // Taken over before any check, so the status stays current even when the press itself is
    // ignored.
    mConnectStatus = connectStatus;
    if (connectStatus != 0 && isFinishScnState() && mDeviceCntlr != nullptr) {
        mDeviceCntlr->setShadingData(std::nullopt);
    }
    // Only status 0 leads on to a start; any other value ends here, after the shading data of a
    // finished scan has been dropped.
    if (connectStatus != 0 || btnStatus == 0 || !isValidScanByDviceBtn()) {
        return;
    }
    const DeviceButtonPress press = deviceButtonPress(btnStatus, deviceType());
    // 0x1000, for example, has none of the low twelve bits set and is not above 0xFFFF, so it
    // starts nothing.
    if (press.buttonBits == 0 && !press.isDocumentReady) {
        return;
    }
    // After a finished scan a press stands for the continue button, whichever button it was. No
    // job is looked up, even if the control cannot be found.
    if (isFinishScnState()) {
        MainWindowServices* window = mainWindow();
        if (QObject* button =
                window != nullptr ? window->scanScreenControl(kContinueScanButtonTag) : nullptr) {
            againExeScan(button);
        }
        return;
    }
    const JobModelList& jobs = mAppModel->jobModel_List();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // An empty entry gets -1, the value for no button. It can match neither test, as the
        // button bits are never negative.
        const int bound = jobs[i] ? jobs[i]->scanBtnStatus() : -1;
        // The first match in list order wins. With a document ready any bound job matches: for
        // 0x10003 and jobs bound to -1, 2 and 3, the job at index 1 starts.
        const bool matches = (press.buttonBits != 0 && bound == static_cast<int>(press.buttonBits)) ||
                             (press.isDocumentReady && bound != -1);
        if (matches) {
            exeJobScanByLogin(static_cast<int>(i));
            return;
        }
    }
}

bool AppMainCntlr::isValidScanByDviceBtn() const {
    if (isModalWindow()) {
        return false;
    }
    const int s = appState();
    return s == kAppStateMainTop || isFinishScnState(s) || isFinishFixState(s);
}

void AppMainCntlr::exeJobScanByLogin(int index) {
    const int s = appState();
    // Narrower than isValidScanByDviceBtn: the finished scan state is left out, because the caller
    // has already dealt with it. Indexes above 99 are ignored.
    if (index < 0 || index > kMaxJobIndexByButton || !(s == kAppStateMainTop || isFinishFixState(s))) {
        return;
    }
    MainWindowServices* window = mainWindow();
    // The job is not started directly. The post takes the form of a cell click in the job grid,
    // with the grid as sender and the index under ClickCellIndexKey.
    ztq::NotificationCenter::defaultCenter().post(
        kPanelIBViewClickCellNotification, window != nullptr ? window->jobGridView() : nullptr,
        plist::Dictionary{{kClickCellIndexKey, plist::Value(static_cast<unsigned long long>(index))}});
}

bool AppMainCntlr::isModalWindow() const {
    // One of these conditions is enough. Without a main window only this first group counts.
    if (ztq::MainThread::currentMode() != ztq::kDefaultRunMode || mIsShowedPluginWin ||
        mZTMainWin != nullptr || mZTSubWin != nullptr) {
        return true;
    }
    const MainWindowServices* window = mainWindow();
    return window != nullptr && (window->isModalWindowShown() || window->isSettingWindowVisible());
}

// --- the app-data record

std::optional<plist::Dictionary> AppMainCntlr::pipeAppSettingForLogin() const {
    const std::shared_ptr<PrefsModel> prefs = mPrefsCntlr != nullptr ? mPrefsCntlr->prefsModel() : nullptr;
    // Without preferences there is no record, and saveAppSettingForLogin then leaves the stored
    // one untouched.
    if (!prefs) {
        return std::nullopt;
    }
    return plist::Dictionary{
        {kAppSettingIsInitializedKey, plist::Value(mIsInitialized)},
        {kAppSettingIsModalKey, plist::Value(isModalWindow())},
        {kAppSettingAppStateKey, plist::Value(appState())},
        {kAppSettingIsResidingKey, plist::Value(prefs->isQMKResiding())},
        {kAppSettingStartAppPlugInScnKey, plist::Value(prefs->isShowPlugInScan())},
    };
}

std::filesystem::path AppMainCntlr::appSettingFilePath() {
    const fs::path defaults = ztq::Preferences::pathForDomain(kQuillmarkDomain);
    // A file beside the user defaults, named by the bare domain. An empty path tells the caller to
    // skip the file.
    return defaults.empty() ? fs::path() : defaults.parent_path() / std::string(kQuillmarkDomain);
}

void AppMainCntlr::saveAppSettingForLogin() {
    const std::optional<plist::Dictionary> record = pipeAppSettingForLogin();
    if (!record) {
        return;
    }
    // Declared outside the try block so that it stays empty after an exception; the function then
    // returns before anything stored is overwritten.
    std::optional<plist::Data> archive;
    try {
        archive = QmkUtilsMethod::encodeDictToData(plist::Value(*record));
    } catch (const QmkException& e) {
        qCWarning(lcAE) << "cannot archive the app-data record:" << e.what();
    }
    if (!archive) {
        return;
    }
    // The same archive goes to two places, the user defaults and a file of its own. A failure in
    // the first is logged and does not stop the second.
    if (auto defaults = standardUserDefaults()) {
        defaults->set(kAppSettingKey, plist::Value(*archive));
        if (!defaults->save()) {
            qCWarning(lcAE) << "cannot save the user defaults:"
                            << QString::fromStdString(defaults->lastError());
        }
    }
    const fs::path file = appSettingFilePath();
    if (file.empty()) {
        return;
    }
    std::error_code ec;
    // The error code is not looked at, because a missing folder makes the write below fail, and
    // that is logged.
    fs::create_directories(file.parent_path(), ec);
    std::string error;
    const plist::Value content(plist::Dictionary{{kAppSettingKey, plist::Value(*archive)}});
    if (!plist::writeFileAtomic(file, content, plist::Format::Xml, &error)) {
        qCWarning(lcAE) << "cannot write" << QString::fromStdString(file.string()) << ":"
                        << QString::fromStdString(error);
    }
}

}  // namespace qmk
