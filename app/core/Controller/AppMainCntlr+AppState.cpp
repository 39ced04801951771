// The application state: the change rule, the window update's fall-back and the
// follow-up step of each state.
#include <chrono>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "MainWindowServices.h"
#include "OutputServices.h"

namespace qmk {

using namespace std::chrono_literals;

// Changes the state and carries out what follows from it: store, window update, follow-up step,
// redraw. The follow-up can change the state again before this call returns; after
// kAppStateOutputDone, for example, the state is already kAppStateMainTop. Callers must not rely
// on the state they passed in.
void AppMainCntlr::setAppState(int state) {
    if (!ztq::MainThread::isMainThread()) {
        performSetAppStateNum(state);
        return;
    }
    const int old = appState();
    const bool wasExecuteScn = isExecuteScnState();
    // Setting the present state again does nothing, so its follow-up, such as starting the output
    // thread, does not run twice.
    if (state == old) {
        return;
    }
    // A late report of a finished or ended scan, after the job moved on or before it
    // began, changes nothing.
    if ((state == kAppStateScanFinished || state == kAppStateScanEnded) && !wasExecuteScn) {
        return;
    }
    mAppState.store(state);
    updateUIByAppState();
    shiftNextDisposeByAppState();
    if (MainWindowServices* window = mainWindow()) {
        window->setMainContentNeedsDisplay();
    }
}

// An empty number leaves the state alone.
void AppMainCntlr::setAppStateNum(std::optional<int> number) {
    if (number) {
        setAppState(*number);
    }
}

// Brings a change asked for on another thread to the main thread, where it enters setAppState
// again through setAppStateNum and this time passes the thread check.
void AppMainCntlr::performSetAppStateNum(int state) {
    ztq::MainThread::perform([this, state] { setAppStateNum(state); }, true, ztq::kDefaultRunMode);
}

// Updates the window and then handles the two output failures, which never last as states: they
// are noted in mIsErrInFinalOutput, the half-done output is cleared away, and the state falls back
// to kAppStateScanEnded.
void AppMainCntlr::updateUIByAppState() {
    if (MainWindowServices* window = mainWindow()) {
        window->updateUIByAppState();
    }
    const int s = appState();
    if (s != kAppStateOutputWriteFailed && s != kAppStateOutputHandOffFailed) {
        return;
    }
    // Later outputs are then written after the scan by the output thread, and the user
    // can output again from 104.
    mIsErrInFinalOutput.store(true);
    if (mDeviceCntlr != nullptr) {
        mDeviceCntlr->setShadingData(std::nullopt);
    }
    OutputServices* out = output();
    if (out != nullptr) {
        out->remakeTmpDirForSendPlugin();
    }
    clearIsFinScanAndWritedFile();
    if (out != nullptr) {
        // The old list of written files is released before a new one is set up, so a repeated
        // output does not carry on with paths from the failed one.
        out->releaseWriteFilePathArray(false, false);
        out->initWriteFilePathArray(false);
        out->clearIsOpenPDF();
    }
    mIsOpenPDF.store(false);
    // Control goes back to setAppState, whose next step reads the state afresh. After a failure it
    // therefore runs the follow-up of kAppStateScanEnded, just once.
    mAppState.store(kAppStateScanEnded);  // directly: no second change
}

// Runs the step that belongs to the state now stored, which after a failed output is not the one
// first passed to setAppState.
void AppMainCntlr::shiftNextDisposeByAppState() {
    const int s = appState();
    if (s == kAppStateMainTop) {
        return;
    }
    MainWindowServices* window = mainWindow();
    if (window != nullptr) {
        window->redrawScanAnimationView();
    }
    switch (s) {
        case kAppStateScanFinished: {
            // A job that may take more pages waits for the user. Otherwise finishScan is queued
            // rather than called, so that this state change is completed first.
            if (!(mTmpCopyJobModel_Scan && mTmpCopyJobModel_Scan->isContinueScan())) {
                QObject* sender =
                    window != nullptr ? window->scanScreenControl(kScanScreenOutputButtonTag) : nullptr;
                ztq::MainThread::performAfterDelay(this, &AppMainCntlr::finishScan, sender, 0ms);
            }
            removeDisusedTmpFile();
            break;
        }
        case kAppStateScanEnded:
            setIsAutoCloseApp(false);
            removeDisusedTmpFile();
            break;
        case kAppStateOutputWriting: {
            // The flags and the file list are reset before the thread starts, since the thread
            // must not find the previous output's values or have them changed beneath it.
            clearIsFinScanAndWritedFile();
            if (OutputServices* out = output()) {
                out->releaseWriteFilePathArray(false, false);
                out->initWriteFilePathArray(false);
                out->clearIsOpenPDF();
            }
            mIsOpenPDF.store(false);
            startOutputThread();
            break;
        }
        case kAppStateOutputHandOff:
            ztq::MainThread::perform(
                [] {
                    // The service is looked up when the work runs, not when it is queued, as it
                    // may have gone by then.
                    if (OutputServices* out = OutputServices::current()) {
                        out->maybeSendFileToPlugin();
                    }
                },
                false, ztq::kDefaultRunMode);
            break;
        case kAppStateOutputDone:
            // The copy must be made before cancelToMain, which drops the scanned job. The
            // completion window appears half a second later and shows the copy.
            makeCompletionCopy();
            if (window != nullptr) {
                window->endProcWindow();
            }
            cancelToMain(nullptr);
            ztq::MainThread::performAfterDelay(
                this, "startCompleteWindowByPerform", 500ms,
                [] {
                    if (MainWindowServices* w = MainWindowServices::current()) {
                        w->startCompleteWindowByPerform();
                    }
                },
                ztq::kCommonRunModes);
            break;
        default:
            // States numbered above kAppStateOutputDone switch automatic closing off; lower ones
            // without a case of their own need no step.
            if (s > kAppStateOutputDone) {
                setIsAutoCloseApp(false);
            }
            break;
    }
}

// Prepares the job for the completion window from the scanned one, output by output. Without a
// scanned job the earlier copy is cleared, so no old result is shown.
void AppMainCntlr::makeCompletionCopy() {
    const std::shared_ptr<JobModel> scanned = mTmpCopyJobModel_Scan;
    if (!scanned) {
        setTmpJobModel_Complete(nullptr);
        return;
    }
    std::shared_ptr<JobModel> copy = scanned->copy();
    OutputServices* out = output();
    const OutputModelList& from = scanned->jobOutputModel_List();
    OutputModelList& to = copy->jobOutputModel_List();
    for (std::size_t i = 0; i < to.size(); ++i) {
        OutputModel& target = *to[i];
        // Both IDs are emptied first and filled only when the record was copied. If that fails
        // they stay empty, and the link in the completion window opens the folder of the files
        // instead.
        target.setPluginID(std::string());
        target.setPluginGUID(std::string());
        if (i >= from.size() || !from[i]) {
            continue;
        }
        const OutputModel& source = *from[i];
        if (out != nullptr && !source.pluginID().empty() && !source.pluginGUID().empty()) {
            // The completion window gets a record of its own, so dropping the copy never
            // touches the scanned job's.
            std::string newID;
            if (out->copyID(source.pluginID(), source.pluginGUID(), newID) == 0 && !newID.empty()) {
                target.setPluginID(source.pluginID());
                target.setPluginGUID(newID);
            }
        }
        target.setWriteFilePathArray(source.writeFilePathArray());
    }
    setTmpJobModel_Complete(std::move(copy));
}

// Reads the pages and writes the output away from the main thread. Threads that have finished are
// cleared away first, so the list does not grow with each output.
void AppMainCntlr::startOutputThread() {
    joinFinishedOutputThreads(false);
    OutputServices* out = output();
    if (out == nullptr) {
        return;
    }
    // The flag is shared by the thread and its list entry, so it lives as long as either needs it.
    // The services object is held by plain pointer and must outlive the thread.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([out, done] {
        out->readImgFiles();
        done->store(true);
    });
    mOutputThreads.push_back({std::move(thread), std::move(done)});
}

// With all set it waits for threads still at work too; otherwise it takes only those whose flag is
// up, where the join hardly waits. Each is joined before it is erased, because destroying a
// joinable std::thread ends the program.
void AppMainCntlr::joinFinishedOutputThreads(bool all) {
    for (auto it = mOutputThreads.begin(); it != mOutputThreads.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = mOutputThreads.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace qmk
