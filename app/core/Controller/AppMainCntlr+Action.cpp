// The scan road's actions: starting a job, finishing and cancelling a scan, the output
// stage, the completion window and the return to the start screen; then the scanning
// screen's page selection and zoom.
#include <QObject>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "QmkUtilsDesktop.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "foundation/NotificationCenter.h"

using namespace std::chrono_literals;

namespace qmk {

namespace {

// Counts how often executeScan has put itself back in the queue in a row. It returns to 0 as soon
// as the driver check passes or the limit is reached, so each new attempt gets the full number of
// tries.
int gRetryExecuteScanCnt = 0;
// Zoom of the page strip, saved when switchPreviewDisplay brings the preview back and reapplied
// when it is hidden again. 0 or less means that nothing usable is saved, and a zoom is then worked
// out from the cell size.
float gPreImage_IBView_Zoom = 0;

constexpr char kViewFrameDidChangeNotification[] = "ViewFrameDidChangeNotification";

// Tags of the scanning screen, the process window and the completion window.
enum : int {
    // The numbers must equal the "tag" property set on the controls, because tagOf is how the
    // actions below tell their senders apart.
    kSelectAllPagesTag = 4000,
    kSelectOddPagesTag = 4001,
    kSelectEvenPagesTag = 4002,
    kPreviousPageTag = 4003,
    kPageNumberFieldTag = 4004,
    kNextPageTag = 4006,
    kFitPreviewTag = 4007,
    kZoomSliderTag = 4009,
    kShowHidePreviewTag = 4011,
    kOutputNumberFieldTag = 4037,
    kOutputSettingButtonTag = 4039,
    kContinueScanButtonTag = 4040,
    kProcCancelButtonTag = 6002,
    kCompleteCloseTag = 7000,
    kCompleteLink1Tag = 7003,
    kCompleteLink2Tag = 7005,
    kCompleteLink3Tag = 7007,
};

// The zoom slider's ranges: the strip's cell side while only thumbnails show, the
// preview's scale beside it.
constexpr float kThumbnailSliderMin = 39;
// changeScale uses the slider's number directly as cell width and height, so these limits are also
// the smallest and largest cell.
constexpr float kThumbnailSliderMax = 386;
constexpr float kThumbnailSliderStep = 5;
// 1.0 is the fitted size, the value changeScale returns to on a reset; above it the picture is
// built at full size.
constexpr float kPreviewSliderMin = 1.0f;
constexpr float kPreviewSliderMax = 4.0f;
constexpr float kPreviewSliderStep = 0.05f;
// The scrolled-to cell keeps this much room above it.
constexpr double kScrollMargin = 10;

// A null sender or one without a tag gives 0, which matches none of the tags listed above.
int tagOf(const QObject* sender) {
    return sender != nullptr ? sender->property("tag").toInt() : 0;
}

// A null sender, or one that has no "enabled" property, counts as enabled, so calls made from code
// are not blocked.
bool isEnabled(const QObject* sender) {
    const QVariant enabled = sender != nullptr ? sender->property("enabled") : QVariant();
    return !enabled.isValid() || enabled.toBool();
}

// A control's number: its "value", else its text read as a number (0 when none).
double numberOf(const QObject* control) {
    if (control == nullptr) {
        return 0;
    }
    const QVariant value = control->property("value");
    if (value.isValid()) {
        return value.toDouble();
    }
    return control->property("text").toString().trimmed().toDouble();
}

// A control that the screen does not have is skipped, so callers can pass the result of
// scanScreenControl unchecked.
void setControl(QObject* control, const char* property, const QVariant& value) {
    if (control != nullptr) {
        control->setProperty(property, value);
    }
}

// A button that ran its action no longer looks pressed.
void clearPressedLook(QObject* sender) {
    if (sender != nullptr && sender->property("down").isValid()) {
        sender->setProperty("down", false);
    }
}

// The view itself goes along as the notification's object. Without a window or view nothing is
// posted.
void postFrameDidChange(MainWindowServices* window, MainWindowServices::ScreenView which) {
    const void* view = window != nullptr ? window->screenView(which) : nullptr;
    if (view != nullptr) {
        ztq::NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, view);
    }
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

float AppMainCntlr::preImage_IBView_Zoom() {
    return gPreImage_IBView_Zoom;
}

// Starts a scan with the job at jobIndex or, without an index, with a job built from the selected
// settings. A job still held from the current scan takes precedence over both, which is how
// againExeScan goes on with the same one.
void AppMainCntlr::executeScan(QObject* sender, std::optional<int> jobIndex) {
    MainWindowServices* window = mainWindow();
    clearPressedLook(sender);
    if (window != nullptr) {
        window->endProcWindow();
        window->endCompleteWindow();
        window->hideQmkNavigation();
    }

    if (!isValidSyncDriver()) {
        // Waiting is re-queueing, so the transfer thread's main-thread requests keep running.
        ztq::MainThread::cancelPreviousPerformRequests(this, "executeScan");
        // Each failed driver check queues one more call with the same sender and index. The cancel
        // above keeps at most one such call waiting. At the limit the request is dropped and the
        // count cleared, so that a later press starts counting from 0.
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
            // An index outside the list leaves the job null; the scan is then not started and no
            // job is kept.
            if (*jobIndex >= 0 && static_cast<std::size_t>(*jobIndex) < jobs.size()) {
                job = jobs[static_cast<std::size_t>(*jobIndex)];
            }
            if (job) {
                // Notes each row of the job list that holds this same job, for scanReadyByTwainCB
                // to raise the use counts. With the list A, B, A and index 2 the noted rows are 0
                // and 2.
                JobUserInfo info{PanelListType::Job, {}};
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    if (jobs[i] == job) {
                        info.indexes.push_back(i);
                    }
                }
                job->setUserInfoList(JobUserInfoList{info});
            }
        } else {
            // Without a valid selection the method ends before a job is set, so nothing has to be
            // undone.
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
        // Without a window there is nothing to check the settings against, and the check counts as
        // passed.
        const bool checked =
            window == nullptr || window->checkSettingValue(sender, mTmpCopyJobModel_Scan.get());
        started = checked && executeScanOnCntlr();
    }
    // A failed start on the start screen drops the job, or the next executeScan would reuse it
    // instead of reading the settings afresh. On the scanning screen the job stays, because the
    // pages already scanned still need it for output.
    if (!started && isMainTopState()) {
        setTmpCopyJobModel_Scan(nullptr);
    }
}

// Takes the application into the ready state. From the start screen it sets up a whole new scan:
// use counts, screen, temporary folder and page list. From another scan state it only changes the
// state, so pages already scanned are kept; during transfer or page writing it does nothing.
void AppMainCntlr::scanReadyByTwainCB() {
    const int s = appState();
    if (isMainTopState(s)) {
        // A failure left from an earlier job would otherwise make finishScan wait for the user and
        // executeFunction write the pages again.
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
                    // The rows were noted when the job was made, so each index is checked against
                    // the list as it is now; one that no longer fits is skipped.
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
                        // Each noted row adds one use, provided that its panel has a whole model.
                        whole->setPanelUseCount(whole->panelUseCount() + 1);
                    }
                }
            }
        }
        transitionViewToScanning();
        // Only a job with image processing stops for review, so the output settings button and
        // mouse dragging are offered for that kind alone.
        const bool review = job != nullptr && job->isImageProcess();
        MainWindowServices* window = mainWindow();
        if (window != nullptr) {
            window->showHideEditImageDisplay(false, false);
            setControl(window->scanScreenControl(kOutputSettingButtonTag), "visible", review);
            window->setIsValidMouseDragged(review);
            setControl(window->scanScreenControl(kContinueScanButtonTag), "enabled",
                       job != nullptr && job->isContinueScan());
            setControl(window->scanScreenControl(kOutputNumberFieldTag), "text", QStringLiteral("1"));
        }
        mIsOpenPDF.store(false);
        // A missing folder shows later, when the first raw page cannot be written.
        QmkUtilsMethod::createTmpFolder();
        // The page list is reset before the state changes, because setAppState updates the window
        // and runs the follow-up step before it returns.
        initImgInfoArray();
        setAppState(kAppStateScanReady);
        window = mainWindow();
        if (window != nullptr) {
            postFrameDidChange(window, MainWindowServices::ScreenView::Scan);
            postFrameDidChange(window, MainWindowServices::ScreenView::PreviewScroll);
            window->setMainContentNeedsDisplay();
            // An application started hidden stays in the background; its window is not brought
            // forward.
            if (!mIsStartedHidden) {
                window->orderFrontMainWindow();
            }
        }
    } else if (isExecuteScnState(s) && s != kAppStateTransferring && s != kAppStateWritingPages) {
        setAppState(kAppStateScanReady);
    }
}

// Closes a finished scan and, if nobody has to act, starts the output. The follow-up step of
// kAppStateScanFinished queues it.
void AppMainCntlr::finishScan(QObject* sender) {
    // While the scan thread runs or raw pages still wait to be read, the page count is not final.
    // The method then queues itself again, and the cancel before it leaves a single call pending.
    if (isRunningScanThread() || readImgFileForJobScnCount() != 0) {
        ztq::MainThread::cancelPreviousPerformRequests(this, &AppMainCntlr::finishScan, sender);
        ztq::MainThread::performAfterDelay(this, &AppMainCntlr::finishScan, sender, 0ms);
        return;
    }
    // With no page there is nothing to output, and the driver and both cancel flags are left as
    // they are.
    if (countOfImgInfoDict() == 0) {
        return;
    }
    // Both cancel flags are lowered here, around the call to the driver, so that a cancel asked
    // for in this scan does not carry over into the next one.
    mIsScnCancelOnMain.store(false);
    cancelDriver(false);
    mIsWriteFileCancel.store(false);
    const JobModel* job = mTmpCopyJobModel_Scan.get();
    // The scan waits for the user after an output failure, for a review, or when more pages may be
    // added. With all three false, the output starts at once, just as if the output button had
    // been pressed.
    const bool staysForUser =
        mIsErrInFinalOutput.load() || (job != nullptr && (job->isImageProcess() || job->isContinueScan()));
    if (!staysForUser) {
        executeFunction(nullptr);
    }
}

// Adds another scan to the current job. An edit in progress is given up first, and executeScan
// then finds the held job and reuses it.
void AppMainCntlr::againExeScan(QObject* sender) {
    if (!isEnabled(sender)) {
        return;
    }
    cancelEditingImage();
    executeScan(nullptr);
}

// Runs the output or cancel button of the scanning screen. A null sender stands for the output
// button, which is how finishScan starts the output by itself.
void AppMainCntlr::executeFunction(QObject* sender) {
    const int tag = sender != nullptr ? tagOf(sender) : kScanScreenOutputButtonTag;
    try {
        if (tag == kScanScreenOutputButtonTag) {
            MainWindowServices* window = mainWindow();
            // The settings are checked only when a button was really pressed; an automatic start
            // skips this step.
            if (sender != nullptr && window != nullptr &&
                !window->checkSettingValue(sender, mTmpCopyJobModel_Scan.get())) {
                return;
            }
            cancelEditingImage();
            // Editing and the open PDF are closed before the state changes. If closing throws, the
            // handler below shows the error and the application stays in its present state, so the
            // user can try again.
            checkClosePDF();
            if (window != nullptr) {
                window->setCurrentOutput(nullptr);
            }
            setAppState(kAppStateOutputStarted);
            const JobModel* job = mTmpCopyJobModel_Scan.get();
            // After a review or a failed output the pages still have to be written, which the
            // output thread does. Otherwise they were written during the scan and only the
            // hand-off is left.
            const bool writeNow = mIsErrInFinalOutput.load() || (job != nullptr && job->isImageProcess());
            setAppState(writeNow ? kAppStateOutputWriting : kAppStateOutputHandOff);
        } else if (tag == kScanScreenCancelButtonTag) {
            cancelToMain(nullptr);
        }
    } catch (...) {
        VU_Message::showErrorPanel(std::current_exception());
    }
}

// Takes the unforced way back with no sender, so the question appears only if a scan can be
// cancelled and has pages.
void AppMainCntlr::cancelToMain(QObject* /*sender*/) {
    clearProcessAndShiftToMain(nullptr);
}

// Leaves the scan for the start screen and returns true only if a running scan was cancelled. A
// forced call asks nothing, but returns false and changes nothing when the state cannot be
// cancelled. An unforced call in such a state still goes back, and leaves deleteFiles false.
bool AppMainCntlr::clearProcessAndShiftToMain(QObject* sender, bool isForced) {
    bool cancelled = false;
    bool deleteFiles = false;
    if (isValidCancelState()) {
        if (isForced) {
            // With 3 pages an unforced call asks first, and the files go only after OK. With no
            // pages and no sender it cancels without asking, and deleteFiles stays false.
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
    // The scanning screen is put away before the page list is released, so the pages are off the
    // screen when their records go. The job and the temporary folder follow last.
    transitionViewToMain();
    releaseImgInfoArray(deleteFiles);
    setTmpCopyJobModel_Scan(nullptr);
    QmkUtilsMethod::removeTmpFolder();
    return cancelled;
}

// Shows the start screen and sets its state, which has no follow-up step. It also clears the
// shading data, so none is carried from this scan into the next.
void AppMainCntlr::transitionViewToMain() {
    if (MainWindowServices* window = mainWindow()) {
        window->updateEditImageViews(nullptr, false);
        window->setMainContentView(MainWindowServices::ScreenView::Top);
    }
    setAppState(kAppStateMainTop);
    if (MainWindowServices* window = mainWindow()) {
        postFrameDidChange(window, MainWindowServices::ScreenView::Top);
        window->setMainContentNeedsDisplay();
    }
    if (mDeviceCntlr != nullptr) {
        mDeviceCntlr->setShadingData(std::nullopt);
    }
}

void AppMainCntlr::transitionViewToScanning() {
    if (MainWindowServices* window = mainWindow()) {
        window->setMainContentView(MainWindowServices::ScreenView::Scan);
        postFrameDidChange(window, MainWindowServices::ScreenView::Scan);
        window->setMainContentNeedsDisplay();
    }
}

// The write flag goes up before the driver is told to cancel, so page writing can already see the
// cancel while the driver is stopping. finishScan lowers the flag again.
void AppMainCntlr::scanCancelOnMain() {
    mIsWriteFileCancel.store(true);
    ztq::MainThread::perform([this] { cancelDriver(true); }, true, ztq::kDefaultRunMode);
}

// Handles the cancel button of the process window. It does not stop the scan itself: an accepted
// press only raises mIsScnCancelOnMain, and each early return leaves the scan running.
void AppMainCntlr::actionFromProcWindow(QObject* sender) {
    if (sender == nullptr || tagOf(sender) != kProcCancelButtonTag) {
        return;
    }
    const std::shared_ptr<InputModel> input = curInputModelOfJobModel(mTmpCopyJobModel_Scan.get());
    // Types 3 and 4 show no scan panel, so a manual feed has no other way to stop.
    const bool manualFeedWithoutPanel = isInvisibleScanPanel() && input && input->ccap_VUM_MANUALFEED() > 0;
    const int s = appState();
    // A press counts during transfer. In the ready state it counts only for a manual feed without
    // a panel, where the scan may be waiting for a sheet.
    if (!(s == kAppStateTransferring || (s == kAppStateScanReady && manualFeedWithoutPanel))) {
        return;
    }
    // This way asks no question and leaves the button enabled, however many pages there are.
    if (manualFeedWithoutPanel) {
        clearPressedLook(sender);
        mIsScnCancelOnMain.store(true);
        return;
    }
    const int pages = countOfImgInfoDict();
    if (mDeviceCntlr == nullptr || !mDeviceCntlr->isOpenScnPanel()) {
        // The driver's own window handles its cancel, and a prescan waiting for the
        // user's go has nothing to abort yet.
        if (mZTMainWin != nullptr || mZTSubWin != nullptr) {
            return;
        }
        // With prescan on and no page yet, the press is still accepted if scnStColorType is 0 and
        // the driver's own settings are not in use.
        if (pages == 0 && input && input->ccap_VUM_PRESCAN() != 0 &&
            (input->scnStColorType() != 0 || input->isUseDriverSetting())) {
            return;
        }
    }
    clearPressedLook(sender);
    if (pages > 0) {
        const int answer = VU_Message::showPanel("Confirm", "Cnfm_ScanCancelYesOrNo", "", "OK", "Cancel", "",
                                                 kInformationalAlertStyle, 0, true);
        // Anything but OK lets the scan go on, with the button still enabled for a later press.
        if (answer != kPanelFirstButton) {
            return;
        }
    }
    if (MainWindowServices* window = mainWindow()) {
        window->setStateInfoStrForProcWin(QmkUtilsMethod::localizedString("ScanState_ScningCancel"), "");
    }
    // The button is disabled once the cancel is accepted, so that the same cancel cannot be asked
    // for twice.
    sender->setProperty("enabled", false);
    mIsScnCancelOnMain.store(true);
}

// Closes the completion window or follows one of its three links. A link leads to the plugin's
// page for a plugin output, otherwise to the folder of the written files.
void AppMainCntlr::actionFromCompleteWindow(QObject* sender) {
    const int tag = tagOf(sender);
    if (tag == kCompleteCloseTag) {
        if (MainWindowServices* window = mainWindow()) {
            window->endCompleteWindow();
        }
        return;
    }
    if (tag != kCompleteLink1Tag && tag != kCompleteLink2Tag && tag != kCompleteLink3Tag) {
        return;
    }
    // The sender cannot be null here, since a null one has tag 0 and has already been turned away.
    const auto output = sender->property("outputModel").value<std::shared_ptr<OutputModel>>();
    if (!output) {
        return;
    }
    const std::string& pluginID = output->pluginID();
    const std::string& recordID = output->pluginGUID();
    // Once both IDs are present the plugin decides alone; if its link is unavailable, the folder
    // is not opened instead. The IDs are those set by makeCompletionCopy, and where it left them
    // empty the folder is used.
    if (output->isValidPlugin() && !pluginID.empty() && !recordID.empty()) {
        OutputServices* out = OutputServices::current();
        if (out == nullptr || !out->hasPluginObject(pluginID)) {
            return;
        }
        bool enabled = false;
        if (out->isSupportLinkButton(pluginID, recordID, enabled) != 0 || !enabled) {
            return;
        }
        std::string label;
        // The label's text is not used here; an empty one simply means that there is no link to
        // follow.
        if (out->copyLinkLable(pluginID, recordID, label) != 0 || label.empty()) {
            return;
        }
        out->clickedLinkLabel(pluginID, recordID);
        return;
    }
    const auto& files = output->writeFilePathArray();
    if (!files || files->empty()) {
        return;
    }
    // Only the first file counts: for /out/a/scan1.pdf the folder /out/a is opened, even if later
    // files lie elsewhere.
    const std::filesystem::path folder = std::filesystem::path(files->front()).parent_path();
    QmkUtilsMethod::openLinkPath(QString::fromStdString(folder.string()));
}

void AppMainCntlr::changeMainTopDisplay(QObject* sender) {
    if (MainWindowServices* window = mainWindow()) {
        window->updateMainTopDisplay(sender, true);
    }
}

// Selects all, odd or even pages in the strip. Page numbers start at 1 but indexes at 0, so odd
// pages begin at index 0. With 5 pages, odd gives 0, 2, 4 and even gives 1, 3; with 1 page, even
// gives an empty selection.
void AppMainCntlr::changeMultiSelectScanImage(QObject* sender) {
    MainWindowServices* window = mainWindow();
    const int count = mPreImageModel_List ? static_cast<int>(mPreImageModel_List->size()) : 0;
    const int tag = tagOf(sender);
    if (window == nullptr || count == 0) {
        return;
    }
    int first = 0;
    int step = 1;
    switch (tag) {
        case kSelectAllPagesTag:
            break;
        case kSelectOddPagesTag:
            step = 2;
            break;
        case kSelectEvenPagesTag:
            first = 1;
            step = 2;
            break;
        default:
            return;
    }
    std::vector<int> selection;
    for (int i = first; i < count; i += step) {
        selection.push_back(i);
    }
    window->setPageStripSelectionIndexes(selection);
    window->imageBrowserSelectionDidChange();
}

// Moves to the next, the previous or a typed page, selects it in the strip, scrolls it into view
// and renews the preview if the page changed.
void AppMainCntlr::changeSelectScanImage(QObject* sender) {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    const int pages = countOfImgInfoDict();
    // With no pages the number field is emptied, and the clamp below, which needs at least one
    // page, is never reached.
    if (pages == 0) {
        setControl(window->scanScreenControl(kPageNumberFieldTag), "text", QString());
        return;
    }
    int index = mPreDisplayIndex;
    switch (tagOf(sender)) {
        case kNextPageTag:
            ++index;
            break;
        case kPreviousPageTag:
            --index;
            break;
        case kPageNumberFieldTag: {
            // Typed numbers start at 1; anything far out of range lands on an end page.
            const double typed = numberOf(sender);
            // The limits are applied before the conversion, since turning a double too large for
            // int into one is undefined. With 3 pages, 2 gives index 1, 99 becomes 3 and gives
            // index 2, and 0 or plain text gives -1, which the next clamp raises to 0.
            index = static_cast<int>(std::clamp(typed, -1.0, static_cast<double>(pages))) - 1;
            break;
        }
        default:
            return;
    }
    // Next on the last page and previous on the first one stay where they are.
    index = std::clamp(index, 0, pages - 1);
    window->setPageStripSelectionIndexes({index});
    const ztq::RectU cell = window->pageStripItemFrame(index);
    const ztq::RectU visible = window->pageStripVisibleRect();
    // A cell that is only partly visible counts as outside and is scrolled to.
    const bool inside = cell.minX() >= visible.minX() && cell.maxX() <= visible.maxX() &&
                        cell.minY() >= visible.minY() && cell.maxY() <= visible.maxY();
    if (!inside) {
        // y up: the visible top comes to rest just above the cell's top.
        window->scrollPageStripToPoint({cell.minX(), cell.maxY() + kScrollMargin - visible.height});
    }
    // Choosing the page already displayed renews its selection and position, but does not build
    // the picture again.
    if (index != mPreDisplayIndex) {
        mPreDisplayIndex = index;
        window->createPreviewImage(index, true);
        window->updatePageDisplay();
    }
}

// Without a sender it resets scale, rotation and crop; from the slider it sets the preview's scale
// or, with the preview hidden, the size of the strip's cells.
void AppMainCntlr::changeScale(QObject* sender) {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    const bool previewShown = window->isPreviewPaneShown();
    if (sender == nullptr) {
        mPreviewScale = 1.0f;
        window->setScaleValue(1.0f);
        window->setDegreeForRotate(0);
        window->setRatioOfCrop({0, 0, 1, 1});
        // The slider means two things, so it gets the value of whichever is showing. The cell size
        // is not reset: with the preview hidden the slider keeps showing it.
        setControl(window->scanScreenControl(kZoomSliderTag), "value",
                   static_cast<double>(previewShown ? mPreviewScale : mPreviewCellSize));
        return;
    }
    if (tagOf(sender) != kZoomSliderTag) {
        return;
    }
    const auto value = static_cast<float>(numberOf(sender));
    if (previewShown) {
        // Beyond the fitted size the picture is built at full size; the window builds it
        // once until the next fitted picture.
        if (value > 1.0f && mPreDisplayIndex >= 0) {
            window->createPreviewImage(mPreDisplayIndex, false);
        }
        window->setScaleValue(value);
        mPreviewScale = value;
    } else {
        window->setPageStripCellSize({value, value});
        mPreviewCellSize = value;
    }
}

// Switches between thumbnails alone and thumbnails beside the preview. The one zoom slider serves
// both views, so its range, step and value are changed along with them.
void AppMainCntlr::switchPreviewDisplay(QObject* /*sender*/) {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    QObject* slider = window->scanScreenControl(kZoomSliderTag);
    QObject* previous = window->scanScreenControl(kPreviousPageTag);
    // The page buttons are hidden as a group through the parent of the previous button, or just
    // that button if it has no parent.
    QObject* navigation =
        previous != nullptr && previous->parent() != nullptr ? previous->parent() : previous;
    const bool toThumbnails = window->isPreviewPaneShown();
    if (toThumbnails) {
        // The width is read while the preview is still showing, because it is the width to give
        // back to the strip when the preview returns.
        mScanThumbnailView_W = window->thumbnailPaneWidth();
        window->setPreviewPaneShown(false);
        float zoom = gPreImage_IBView_Zoom;
        if (zoom <= 0) {
            const float pane = window->thumbnailPaneWidth();
            const ztq::SizeU cell = window->pageStripCellSize();
            const ztq::SizeU spacing = window->pageStripIntercellSpacing();
            // Without a saved zoom, one cell with spacing on both sides is set against the pane's
            // width, measured after the preview is hidden. A cell of 180, spacing of 10 and a pane
            // of 400 give 200 / 400 = 0.5; a pane of no width gives 0.
            zoom = pane > 0 ? static_cast<float>((cell.width + 2 * spacing.width) / pane) : 0;
        }
        window->setPageStripZoomValue(zoom);
    } else {
        // The strip's zoom is saved before the preview returns and the cell size is set anew for
        // the narrower pane.
        gPreImage_IBView_Zoom = window->pageStripZoomValue();
        window->setPreviewPaneShown(true);
        window->setThumbnailPaneWidth(mScanThumbnailView_W);
        window->setCellSizeOfPreImageIBView();
    }
    setControl(navigation, "visible", !toThumbnails);
    setControl(window->scanScreenControl(kFitPreviewTag), "visible", !toThumbnails);
    // The limits are set before the value, so a control that keeps its value within its limits can
    // accept the new one.
    const auto range = [&](float min, float max, float step, float value) {
        setControl(slider, "minValue", static_cast<double>(min));
        setControl(slider, "maxValue", static_cast<double>(max));
        setControl(slider, "altIncrementValue", static_cast<double>(step));
        setControl(slider, "value", static_cast<double>(value));
    };
    if (toThumbnails) {
        range(kThumbnailSliderMin, kThumbnailSliderMax, kThumbnailSliderStep, mPreviewCellSize);
    } else {
        range(kPreviewSliderMin, kPreviewSliderMax, kPreviewSliderStep, mPreviewScale);
    }
    const QString text = QString::fromStdString(
        QmkUtilsMethod::localizedString(toThumbnails ? "Tooltip_ShowPreview" : "Tooltip_HidePreview"));
    QObject* button = window->scanScreenControl(kShowHidePreviewTag);
    setControl(button, "text", text);
    setControl(button, "toolTip", text);
    postFrameDidChange(window, MainWindowServices::ScreenView::Scan);
}

// Shows or hides the editing area. The window is asked again after the switch, and an edit in
// progress is given up only if the area is now hidden.
void AppMainCntlr::showHideEditImage(QObject* /*sender*/) {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    window->showHideEditImageDisplay(!window->isEditImageDisplayShown(), true);
    if (!window->isEditImageDisplayShown()) {
        cancelEditingImage();
    }
    postFrameDidChange(window, MainWindowServices::ScreenView::Scan);
}

void AppMainCntlr::showOutputWindow(QObject* /*sender*/) {
    if (MainWindowServices* window = mainWindow()) {
        window->openSettingWindow(nullptr);
    }
}

}  // namespace qmk
