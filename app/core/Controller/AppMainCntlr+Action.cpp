// The scan road's actions: starting a job, finishing and cancelling a scan, the output
// stage and the return to the start screen.
#include <QObject>
#include <QVariant>

#include <chrono>
#include <exception>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "VU_Message.h"

using namespace std::chrono_literals;

namespace qmk {

namespace {

int gRetryExecuteScanCnt = 0;

int tagOf(const QObject* sender) {
    return sender != nullptr ? sender->property("tag").toInt() : 0;
}

bool isEnabled(const QObject* sender) {
    const QVariant enabled = sender != nullptr ? sender->property("enabled") : QVariant();
    return !enabled.isValid() || enabled.toBool();
}

void cancelEditingImage() {
    if (OutputServices* out = OutputServices::current()) {
        out->cancelEditingImage();
    }
}

void checkClosePDF() {
    if (OutputServices* out = OutputServices::current()) {
        out->checkClosePDF();
    }
}

}  // namespace

int AppMainCntlr::retryExecuteScanCnt() {
    return gRetryExecuteScanCnt;
}

void AppMainCntlr::executeScan(QObject* sender, std::optional<int> jobIndex) {
    MainWindowServices* window = mainWindow();
    if (window != nullptr) {
        window->endProcWindow();
        window->endCompleteWindow();
        window->hideQmkNavigation();
    }

    if (!isValidSyncDriver()) {
        // Waiting is re-queueing, so the transfer thread's main-thread requests keep running.
        ztq::MainThread::cancelPreviousPerformRequests(this, "executeScan");
        if (gRetryExecuteScanCnt < kMaxExecuteScanRetry) {
            ++gRetryExecuteScanCnt;
            ztq::MainThread::performAfterDelay(this, "executeScan", 0ms,
                                               [this, sender, jobIndex] { executeScan(sender, jobIndex); });
        } else {
            gRetryExecuteScanCnt = 0;
        }
        return;
    }
    gRetryExecuteScanCnt = 0;

    if (!mTmpCopyJobModel_Scan) {
        std::shared_ptr<JobModel> job;
        if (jobIndex) {
            const JobModelList& jobs = mAppModel->jobModel_List();
            if (*jobIndex >= 0 && static_cast<std::size_t>(*jobIndex) < jobs.size()) {
                job = jobs[static_cast<std::size_t>(*jobIndex)];
            }
            if (job) {
                JobUserInfo info{PanelListType::Job, {}};
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    if (jobs[i] == job) {
                        info.indexes.push_back(i);
                    }
                }
                job->setUserInfoList(JobUserInfoList{info});
            }
        } else {
            if (!isCheckValidSelectedSetting()) {
                return;
            }
            job = createJobModel(*mAppModel, true);
        }
        setTmpCopyJobModel_Scan(job);
        if (mTmpCopyJobModel_Scan) {
            mTmpCopyJobModel_Scan->setOutputIndex(0);
        }
    }

    bool started = false;
    if (mTmpCopyJobModel_Scan) {
        const bool checked =
            window == nullptr || window->checkSettingValue(sender, mTmpCopyJobModel_Scan.get());
        started = checked && executeScanOnCntlr();
    }
    if (!started && isMainTopState()) {
        setTmpCopyJobModel_Scan(nullptr);
    }
}

void AppMainCntlr::scanReadyByTwainCB() {
    const int s = appState();
    if (isMainTopState(s)) {
        mIsErrInFinalOutput.store(false);
        JobModel* job = mTmpCopyJobModel_Scan.get();
        if (job != nullptr && mIsStartedHidden) {
            // Nobody is there to review: write while scanning and output at once.
            job->setIsImageProcess(false);
            job->setIsContinueScan(false);
        }
        if (job != nullptr && job->userInfoList()) {
            for (const JobUserInfo& info : *job->userInfoList()) {
                for (std::size_t index : info.indexes) {
                    PanelModel* panel = nullptr;
                    switch (info.panelType) {
                        case PanelListType::Input:
                            if (index < mAppModel->inputModel_List().size()) {
                                panel = mAppModel->inputModel_List()[index].get();
                            }
                            break;
                        case PanelListType::Output:
                            if (index < mAppModel->outputModel_List().size()) {
                                panel = mAppModel->outputModel_List()[index].get();
                            }
                            break;
                        case PanelListType::Job:
                            if (index < mAppModel->jobModel_List().size()) {
                                panel = mAppModel->jobModel_List()[index].get();
                            }
                            break;
                    }
                    if (panel != nullptr && panel->wholeModel() != nullptr) {
                        WholeModel* whole = panel->wholeModel();
                        whole->setPanelUseCount(whole->panelUseCount() + 1);
                    }
                }
            }
        }
        transitionViewToScanning();
        if (MainWindowServices* window = mainWindow()) {
            window->showHideEditImageDisplay(false, false);
            window->setIsValidMouseDragged(job != nullptr && job->isImageProcess());
        }
        mIsOpenPDF.store(false);
        initImgInfoArray();
        setAppState(kAppStateScanReady);
        if (MainWindowServices* window = mainWindow()) {
            window->setMainContentNeedsDisplay();
        }
    } else if (isExecuteScnState(s) && s != kAppStateTransferring && s != kAppStateWritingPages) {
        setAppState(kAppStateScanReady);
    }
}

void AppMainCntlr::finishScan(QObject* sender) {
    if (isRunningScanThread() || readImgFileForJobScnCount() != 0) {
        ztq::MainThread::cancelPreviousPerformRequests(this, &AppMainCntlr::finishScan, sender);
        ztq::MainThread::performAfterDelay(this, &AppMainCntlr::finishScan, sender, 0ms);
        return;
    }
    if (countOfImgInfoDict() == 0) {
        return;
    }
    mIsScnCancelOnMain.store(false);
    cancelDriver(false);
    mIsWriteFileCancel.store(false);
    const JobModel* job = mTmpCopyJobModel_Scan.get();
    const bool staysForUser =
        mIsErrInFinalOutput.load() || (job != nullptr && (job->isImageProcess() || job->isContinueScan()));
    if (!staysForUser) {
        executeFunction(nullptr);
    }
}

void AppMainCntlr::againExeScan(QObject* sender) {
    if (!isEnabled(sender)) {
        return;
    }
    cancelEditingImage();
    executeScan(nullptr);
}

void AppMainCntlr::executeFunction(QObject* sender) {
    const int tag = sender != nullptr ? tagOf(sender) : kScanScreenOutputButtonTag;
    try {
        if (tag == kScanScreenOutputButtonTag) {
            MainWindowServices* window = mainWindow();
            if (sender != nullptr && window != nullptr &&
                !window->checkSettingValue(sender, mTmpCopyJobModel_Scan.get())) {
                return;
            }
            cancelEditingImage();
            checkClosePDF();
            if (window != nullptr) {
                window->setCurrentOutput(nullptr);
            }
            setAppState(kAppStateOutputStarted);
            const JobModel* job = mTmpCopyJobModel_Scan.get();
            const bool writeNow = mIsErrInFinalOutput.load() || (job != nullptr && job->isImageProcess());
            setAppState(writeNow ? kAppStateOutputWriting : kAppStateOutputHandOff);
        } else if (tag == kScanScreenCancelButtonTag) {
            cancelToMain(nullptr);
        }
    } catch (...) {
        VU_Message::showErrorPanel(std::current_exception());
    }
}

void AppMainCntlr::cancelToMain(QObject* /*sender*/) {
    clearProcessAndShiftToMain(nullptr);
}

bool AppMainCntlr::clearProcessAndShiftToMain(QObject* sender, bool isForced) {
    bool cancelled = false;
    bool deleteFiles = false;
    if (isValidCancelState()) {
        if (isForced) {
            deleteFiles = true;
        } else if (countOfImgInfoDict() > 0 || sender != nullptr) {
            const int answer = VU_Message::showPanel("Confirm", "Cnfm_ScanCancelToMainYesOrNo", "", "OK",
                                                     "Cancel", "", kInformationalAlertStyle, 0, true);
            // A question that could not be shown is no consent to drop the scanned pages.
            if (answer != kPanelFirstButton) {
                return false;
            }
            deleteFiles = true;
        }
        ztq::MainThread::perform([this] { scanCancelOnMain(); }, true, ztq::kDefaultRunMode);
        cancelled = true;
    } else if (isForced) {
        return false;
    }
    // The way back to the start screen drops the scan's files: a document that cannot be
    // closed is reported, and the return goes on.
    try {
        checkClosePDF();
    } catch (...) {
        VU_Message::showErrorPanel(std::current_exception());
    }
    transitionViewToMain();
    releaseImgInfoArray(deleteFiles);
    setTmpCopyJobModel_Scan(nullptr);
    return cancelled;
}

void AppMainCntlr::transitionViewToMain() {
    if (MainWindowServices* window = mainWindow()) {
        window->updateEditImageViews(nullptr, false);
    }
    setAppState(kAppStateMainTop);
    if (MainWindowServices* window = mainWindow()) {
        window->setMainContentNeedsDisplay();
    }
    if (mDeviceCntlr != nullptr) {
        mDeviceCntlr->setShadingData(std::nullopt);
    }
}

void AppMainCntlr::transitionViewToScanning() {
    if (MainWindowServices* window = mainWindow()) {
        window->setMainContentNeedsDisplay();
    }
}

void AppMainCntlr::scanCancelOnMain() {
    mIsWriteFileCancel.store(true);
    ztq::MainThread::perform([this] { cancelDriver(true); }, true, ztq::kDefaultRunMode);
}

}  // namespace qmk
