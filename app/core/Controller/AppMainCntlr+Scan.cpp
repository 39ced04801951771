// The scan start, the device controller's answers, the cancel relay, the setting checks
// and the reload after a restore.
#include <atomic>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "VU_Message.h"

namespace qmk {

namespace {

// Set once a cancel was relayed to the main thread; cleared when the data source opens.
std::atomic<bool> gIsInvalidScanCancelOnMain{false};

// The state the device controller's answers stand for when there is none.
constexpr int kNoDeviceCntlrState = 10;

}  // namespace

// Without a device controller this gives 10, which isReadyScan doesn't accept, so checks built on
// the state need no null test. The other relays below give false in that case.
int AppMainCntlr::curDSStateOnCntlr() const {
    return mDeviceCntlr != nullptr ? static_cast<int>(mDeviceCntlr->curDSState()) : kNoDeviceCntlrState;
}

bool AppMainCntlr::isReadyScan() const {
    // Read once, so both comparisons look at the same value even if the state changes in between.
    const int state = curDSStateOnCntlr();
    return state == 30 || state == 80;
}

bool AppMainCntlr::wasSentCancelToDSOnCntlr() const {
    return mDeviceCntlr != nullptr && mDeviceCntlr->wasSentCancelToDS();
}

// An empty optional leaves the driver's cancel flag as it is; true and false both overwrite it.
void AppMainCntlr::cancelDriver(std::optional<bool> cancel) {
    if (cancel && mDeviceCntlr != nullptr) {
        mDeviceCntlr->setIsScanCancel(*cancel);
    }
}

bool AppMainCntlr::isCancelDriver() const {
    return mDeviceCntlr != nullptr && mDeviceCntlr->isScanCancel();
}

bool AppMainCntlr::isRunningScanThread() const {
    return mDeviceCntlr != nullptr && mDeviceCntlr->isRunningMemXfer();
}

bool AppMainCntlr::isFinishScan() const {
    return mDeviceCntlr != nullptr && mDeviceCntlr->isFinishMSGReset();
}

void AppMainCntlr::setIsInvalidScanCancelOnMain(bool on) {
    gIsInvalidScanCancelOnMain.store(on);
}

bool AppMainCntlr::isInvalidScanCancelOnMain() {
    return gIsInvalidScanCancelOnMain.load();
}

// Passes a cancel to the main thread in two cases: while scanning, if the cancel was sent to the
// data source, and while pages are written, from kAppStateWritingPages up to 199. In other states
// the report is dropped without setting the relay mark, so a later one can still get through.
void AppMainCntlr::scanCancelOnMainFromDeviveCntlr() {
    const int s = appState();
    const bool cancellable =
        (isExeScningState(s) && wasSentCancelToDSOnCntlr()) || (s >= kAppStateWritingPages && s <= 199);
    if (!cancellable) {
        return;
    }
    // exchange: two threads reporting at once relay one cancel.
    if (gIsInvalidScanCancelOnMain.exchange(true)) {
        return;
    }
    ztq::MainThread::perform([this] { scanCancelOnMain(); }, true, ztq::kDefaultRunMode);
}

// Starts the data source for the held job copy and returns false if it can't. The last-page mark
// is cleared before the checks, so it is gone even when the start is refused.
bool AppMainCntlr::executeScanOnCntlr() {
    clearIsFinScan();
    // A running transfer or pages still waiting for the writer block a new scan; the count reaches
    // 0 once the writer has dealt with each queued page or stopPageWriter has discounted it.
    if (isRunningScanThread() || readImgFileForJobScnCount() != 0) {
        return false;
    }
    // Cancel marks of the previous scan are cleared after the check above, not before, or a
    // refused start would wipe the cancel of a scan still running.
    mIsScnCancelOnMain.store(false);
    cancelDriver(false);
    mIsWriteFileCancel.store(false);
    if (mDeviceCntlr == nullptr) {
        return false;
    }
    // The scanning screen shows before the data source takes over.
    if (MainWindowServices* window = mainWindow()) {
        window->setMainContentNeedsDisplay();
    }
    // A missing job copy and a job without inputs both give null here, and the data source stays
    // closed.
    const std::shared_ptr<InputModel> input = curInputModelOfJobModel(mTmpCopyJobModel_Scan.get());
    if (!input) {
        return false;
    }
    return mDeviceCntlr->openDS(input, false, true);
}

// Needs three things at once: no transfer running, a ready data source, and the main or the
// finished-scan screen. The state is read once for both screen tests.
bool AppMainCntlr::isValidSyncDriver() const {
    const int s = appState();
    return !isRunningScanThread() && isReadyScan() && (isMainTopState(s) || isFinishScnState(s));
}

// Reports one problem at a time: with neither an input nor an output selected, the message names
// the input.
bool AppMainCntlr::isCheckValidSelectedSetting() {
    const char* missing = nullptr;
    if (!selectedModelList(0)) {
        missing = "Err_NotSelectedInput";
    } else if (!selectedModelList(1)) {
        missing = "Err_NotSelectedOutput";
    }
    if (missing == nullptr) {
        return true;
    }
    VU_Message::showPanel("Error", missing, "", "OK", "", "", kCriticalAlertStyle, 0, true);
    return false;
}

// Answers whether one more setting fits in the list of that panel type. An unknown type is refused
// without a message.
bool AppMainCntlr::isCheckValidAddNewSetting(int panelType) {
    std::size_t count = 0;
    switch (panelType) {
        case 0:
            count = mAppModel->inputModel_List().size();
            break;
        case 1:
            count = mAppModel->outputModel_List().size();
            break;
        case 2:
            count = mAppModel->jobModel_List().size();
            break;
        default:
            return false;
    }
    // One below kMaxSettingCount still passes, since the new setting fills the last place; at the
    // limit the error panel appears.
    if (count < kMaxSettingCount) {
        return true;
    }
    VU_Message::showPanel("Error", "Err_NotAddNewSetting", "", "OK", "", "", kCriticalAlertStyle, 0, true);
    return false;
}

bool AppMainCntlr::isCheckValidDeleteSetting(bool isUseVuAlert) {
    // "Not shown" (another panel is up) is no consent to delete.
    return VU_Message::showPanel("Confirm", "Cnfm_SettingDeleteYesOrNo", "", "OK", "Cancel", "",
                                 kInformationalAlertStyle, 0, isUseVuAlert) == kPanelFirstButton;
}

std::optional<std::vector<std::shared_ptr<PanelModel>>> AppMainCntlr::selectedModelList(int type) const {
    std::vector<std::shared_ptr<PanelModel>> selected;
    // A generic lambda, because input and output lists hold different types; the result shares the
    // models, so changes through it reach the stored settings.
    const auto take = [&selected](const auto& list) {
        for (const auto& model : list) {
            if (model && model->isSelected()) {
                selected.push_back(model);
            }
        }
    };
    if (type == 0) {
        take(mAppModel->inputModel_List());
    } else if (type == 1) {
        take(mAppModel->outputModel_List());
    }
    // Nothing selected and any type other than 0 or 1 both give an empty optional, never an empty
    // list, so callers can test the result directly.
    if (selected.empty()) {
        return std::nullopt;
    }
    return selected;
}

// The first input stands for the job; a null job is allowed, so executeScanOnCntlr can pass its
// copy unchecked.
std::shared_ptr<InputModel> AppMainCntlr::curInputModelOfJobModel(const JobModel* job) {
    if (job == nullptr || job->jobInputModel_List().empty()) {
        return nullptr;
    }
    return job->jobInputModel_List().front();
}

std::shared_ptr<OutputModel> AppMainCntlr::curOutputModelOfJobModel(const JobModel* job) {
    if (job == nullptr) {
        return nullptr;
    }
    const int index = job->outputIndex();
    const OutputModelList& outputs = job->jobOutputModel_List();
    // The negative test comes before the cast, which would turn -1 into a huge index. With three
    // outputs, 0 to 2 are valid and 3 gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= outputs.size()) {
        return nullptr;
    }
    return outputs[static_cast<std::size_t>(index)];
}

// Brings plugins, outputs and panels in line with the loaded settings. Valid flags are applied
// first, as the check of the outputs against their plugins follows from them, and the grids are
// reloaded last.
void AppMainCntlr::reloadSettingByPref() {
    OutputServices* out = output();
    if (out != nullptr && mAppModel->pluginInfoList()) {
        for (const ztq::plist::Value& entry : *mAppModel->pluginInfoList()) {
            const ztq::plist::Dictionary* one = entry.asDictionary();
            // An entry is a dictionary with a single pair, plugin ID to its fields; anything else
            // is skipped, which also keeps begin() from being read on an empty one.
            if (one == nullptr || one->size() != 1) {
                continue;
            }
            const auto& [pluginID, info] = *one->begin();
            const ztq::plist::Dictionary* fields = info.asDictionary();
            const ztq::plist::Value* valid = fields != nullptr ? fields->find(kPluginIsValidKey) : nullptr;
            const std::optional<bool> flag = valid != nullptr ? valid->asBool() : std::nullopt;
            // A plugin without a readable flag counts as valid, so it is switched off only by an
            // explicit false.
            out->switchIsValidInPluginInfoList(pluginID, flag.value_or(true));
        }
    }
    if (out != nullptr) {
        out->checkAllOutputModelByPlugin();
    }
    updatePanelCellSizes();
    if (MainWindowServices* window = mainWindow()) {
        window->updateMainTopDisplay(nullptr, false);
        window->reloadPanelGrids();
    }
}

// Called before the grids are drawn or reloaded, at launch and after a restore, since the sizes
// depend on each panel's size type.
void AppMainCntlr::updatePanelCellSizes() {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    // Measured on fresh panels, the job holding three outputs as the largest one shows.
    const InputModel input;
    const OutputModel output;
    JobModel job;
    job.setJobOutputModel_List(
        {std::make_shared<OutputModel>(), std::make_shared<OutputModel>(), std::make_shared<OutputModel>()});
    const MainWindowServices::CellSize inputSize =
        window->makePanelSize(input, mAppModel->input_PanelSizeType());
    const MainWindowServices::CellSize outputSize =
        window->makePanelSize(output, mAppModel->output_PanelSizeType());
    const MainWindowServices::CellSize jobSize = window->makePanelSize(job, mAppModel->job_PanelSizeType());
    // The three sizes are handed over together, after all are measured.
    window->setPanelCellSizes(inputSize, outputSize, jobSize);
}

}  // namespace qmk
