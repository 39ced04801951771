/*
 * Checks the controller's state machine: which changes are accepted, what each one sets off and in
 * which order. An accepted change first updates the window, then runs the follow-up for the new
 * state, then asks for a redisplay; some follow-ups are queued on the main run loop or started on
 * a thread of their own. The neighbours record their calls as strings, and a controller subclass
 * records the later steps in place of running them, so a test brings the state to a starting point
 * with clean records, makes one change and compares the lists. Turning the run loop separates
 * direct effects from queued ones.
 */
#include <QObject>
#include <QVariant>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

using namespace std::chrono_literals;
using qmk::AppMainCntlr;
using qmk::JobModel;
using qmk::OutputModel;
using ztq::test::spinUntil;

namespace {

// The controller with the later-built steps of the scan road recorded.
class Cntlr : public AppMainCntlr {
public:
    std::vector<std::string> steps;

    // The sender's tag is recorded too, so a test can tell which control the step claims to come
    // from.
    void finishScan(QObject* sender) override {
        steps.push_back("finishScan " + (sender ? std::to_string(sender->property("tag").toInt()) : "nil"));
    }
    // Because this is recorded and not carried out, state 203 can be held here; the real step
    // would take the controller on to 0.
    void cancelToMain(QObject* /*sender*/) override { steps.push_back("cancelToMain"); }
    void removeDisusedTmpFile() override { steps.push_back("removeDisusedTmpFile"); }
};

class AppStateTest : public ztq::test::MainLoopTest {
protected:
    AppStateTest() {
        // The window asks for the state through this lambda when it needs it, so capturing the
        // controller before its own constructor has finished with the fixture is no concern: the
        // members already exist in the constructor's body.
        window.appState = [this] { return cntlr.appState(); };
        cntlr.setDeviceCntlr(&device);
    }

    // Drives the state along the change rule to `state` (204 and 205 cannot be held).
    void reach(int state) {
        // 103 and 104 are accepted only from within a scan, so these codes are approached through
        // 100.
        if (state >= 101 && state <= 104) {
            cntlr.setAppState(100);
        }
        cntlr.setAppState(state);
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(cntlr.appState(), state);
        // Drops what the approach itself recorded, so later counts start at zero. The device's
        // calls are not cleared here; a test that counts them does so itself.
        window.clearCalls();
        output.clearCalls();
        cntlr.steps.clear();
    }

    static std::shared_ptr<JobModel> job(bool continueScan) {
        auto j = std::make_shared<JobModel>();
        j->setIsContinueScan(continueScan);
        return j;
    }

    qmk::test::RecordingMainWindow window;
    qmk::test::RecordingOutput output;
    qmk::test::RecordingDevice device;
    // Declared last and so destroyed first, while the device it points to still exists.
    Cntlr cntlr;
};

TEST(AppStatePredicates, TrueExactlyForTheirCodes) {
    using P = bool (*)(int);
    // Some predicates also have a form without arguments that reads the current state; this
    // pointer type selects the static one that takes a code.
    struct Row {
        const char* name;
        P predicate;
        std::vector<int> trueFor;
    };
    const std::vector<Row> rows = {
        {"isMainTopState", &AppMainCntlr::isMainTopState, {0}},
        {"isExecuteScnState", &AppMainCntlr::isExecuteScnState, {100, 101, 102, 103, 104}},
        {"isExeScningState", &AppMainCntlr::isExeScningState, {100, 101}},
        {"isScanningOrWritingState", &AppMainCntlr::isScanningOrWritingState, {100, 101, 102}},
        {"isFinishScnState", &AppMainCntlr::isFinishScnState, {103, 104}},
        {"isStandbyScnState", &AppMainCntlr::isStandbyScnState, {0, 103, 104}},
        {"isValidCancelState", &AppMainCntlr::isValidCancelState, {100, 101, 102, 103, 104}},
        {"isExecuteScnFuncState",
         &AppMainCntlr::isExecuteScnFuncState,
         {100, 101, 102, 103, 104, 200, 201, 202}},
        {"isFinishState", &AppMainCntlr::isFinishState, {200, 201, 202, 203, 204, 205}},
        {"isOutputProcessingState", &AppMainCntlr::isOutputProcessingState, {200, 201, 202}},
        {"isFinishFixState", &AppMainCntlr::isFinishFixState, {203, 204, 205}},
    };
    const std::array codes = {0, 100, 101, 102, 103, 104, 200, 201, 202, 203, 204, 205};
    for (const Row& row : rows) {
        for (int code : codes) {
            // Codes missing from a row must give false, so the 11 rows and 12 codes make 132
            // checks, not just the positive ones.
            const bool expected =
                std::find(row.trueFor.begin(), row.trueFor.end(), code) != row.trueFor.end();
            EXPECT_EQ(row.predicate(code), expected) << row.name << " at " << code;
        }
    }
}

TEST_F(AppStateTest, AChangeUpdatesTheWindowThenFollowsUpThenRedisplays) {
    EXPECT_FALSE(cntlr.isExecuteScnState());
    cntlr.setAppState(100);
    EXPECT_EQ(cntlr.appState(), 100);
    EXPECT_TRUE(cntlr.isExeScningState());
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"updateUIByAppState 100", "redrawScanAnimationView",
                                                        "setMainContentNeedsDisplay"}));
    window.clearCalls();
    cntlr.setAppState(100);  // the same value: nothing at all
    // An empty number is no request at all, and the state stays at 100.
    cntlr.setAppStateNum(std::nullopt);
    EXPECT_TRUE(window.calls().empty());

    cntlr.setAppStateNum(101);
    EXPECT_EQ(cntlr.appState(), 101);
    cntlr.setAppState(0);  // state 0 has no follow-up
    EXPECT_EQ(window.calls().back(), "setMainContentNeedsDisplay");
    // The one redraw belongs to 101: the call for 100 was cleared above, and 0 adds none.
    EXPECT_EQ(window.count("redrawScanAnimationView"), 1);
}

TEST_F(AppStateTest, LateScanReportsAreIgnoredOutsideAScan) {
    // These are the states outside a scan that can be held. A report arriving late, such as 103
    // during 201, must change neither the state nor the window, and no clean-up may run.
    for (int from : {0, 200, 201, 202, 203}) {
        for (int late : {103, 104}) {
            reach(from);
            cntlr.setAppState(late);
            EXPECT_EQ(cntlr.appState(), from) << late << " from " << from;
            EXPECT_EQ(window.count("updateUIByAppState"), 0) << late << " from " << from;
            EXPECT_TRUE(cntlr.steps.empty()) << late << " from " << from;
        }
    }
    // The counterpart: from inside a scan 104 is accepted, even after 103 has already been
    // reported.
    for (int from : {100, 101, 102, 103}) {
        reach(from);
        cntlr.setAppState(104);
        EXPECT_EQ(cntlr.appState(), 104) << "from " << from;
    }
}

TEST_F(AppStateTest, AFailedOutputFallsBackTo104WithTheErrorRecorded) {
    for (int failed : {204, 205}) {
        reach(201);
        // Both flags start out opposite to the expected result, so the checks below prove that the
        // failure changed them.
        cntlr.setIsErrInFinalOutput(false);
        cntlr.setIsOpenPDF(true);
        device.clearCalls();

        cntlr.setAppState(failed);
        // The fallback happens within the same call, with no turn of the run loop.
        EXPECT_EQ(cntlr.appState(), 104);
        EXPECT_TRUE(cntlr.isErrInFinalOutput());
        EXPECT_FALSE(cntlr.isOpenPDF());
        EXPECT_EQ(device.count("setShadingData nil"), 1);
        // The window saw the failed state once; the follow-up read 104.
        EXPECT_EQ(window.calls().front(), "updateUIByAppState " + std::to_string(failed));
        EXPECT_EQ(window.count("updateUIByAppState"), 1);
        EXPECT_EQ(output.calls(),
                  (std::vector<std::string>{"remakeTmpDirForSendPlugin", "releaseWriteFilePathArray NO NO",
                                            "initWriteFilePathArray NO", "clearIsOpenPDF"}));
        // The clean-up belongs to 104 and runs once, which shows that the fallback state's
        // follow-up was carried out.
        EXPECT_EQ(cntlr.steps, std::vector<std::string>{"removeDisusedTmpFile"});

        window.clearCalls();
        cntlr.setAppState(104);  // now unchanged
        EXPECT_EQ(window.count("updateUIByAppState"), 0);
    }
}

TEST_F(AppStateTest, ScanFinishedSchedulesTheFinishStepUnlessTheJobContinues) {
    for (bool continueScan : {false, true}) {
        cntlr.setTmpCopyJobModel_Scan(job(continueScan));
        reach(101);
        cntlr.setAppState(103);
        // The clean-up runs at once; the finish step only from the run loop.
        EXPECT_EQ(cntlr.steps, std::vector<std::string>{"removeDisusedTmpFile"});
        ztq::mainRunLoop().runFor(10ms);
        if (continueScan) {
            EXPECT_EQ(cntlr.steps, std::vector<std::string>{"removeDisusedTmpFile"});
        } else {
            // Without continue scan, the queued step arrives with a sender whose tag is 4042, as
            // if a button had been pressed.
            EXPECT_EQ(cntlr.steps, (std::vector<std::string>{"removeDisusedTmpFile", "finishScan 4042"}));
        }
        // Back to 0 with no job held, so the second case does not inherit the first one's state.
        cntlr.setAppState(0);
        cntlr.setTmpCopyJobModel_Scan(nullptr);
    }
}

TEST_F(AppStateTest, ScanEndedClearsAutoCloseAndShowsAHiddenWindow) {
    reach(101);
    cntlr.setIsAutoCloseApp(true);
    cntlr.setIsStartedHidden(true);
    cntlr.setAppState(104);
    EXPECT_FALSE(cntlr.isAutoCloseApp());
    EXPECT_FALSE(cntlr.isStartedHidden());
    // The window is revealed because the start was hidden; the hidden flag is cleared in the same
    // change.
    EXPECT_EQ(window.count("revealMainWindow"), 1);
    EXPECT_EQ(cntlr.steps, std::vector<std::string>{"removeDisusedTmpFile"});
}

TEST_F(AppStateTest, WritingPagesStartsOneOutputThread) {
    // Atomic because the callback writes it on the output thread while this thread polls it; -1 is
    // no state code, so it marks that nothing was seen yet.
    std::atomic<int> seenState{-1};
    output.onReadImgFiles = [&] { seenState = cntlr.appState(); };
    reach(200);
    cntlr.setIsOpenPDF(true);
    cntlr.setAppState(201);
    EXPECT_FALSE(cntlr.isOpenPDF());
    ASSERT_TRUE(spinUntil([&] { return seenState.load() != -1; }));
    // The new state is already in place when the output thread begins to read.
    EXPECT_EQ(seenState.load(), 201);
    const auto threads = output.readImgFilesThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    // The path lists are released and set up again before the pages are read, so the thread does
    // not work with entries from an earlier output.
    EXPECT_EQ(output.calls(),
              (std::vector<std::string>{"releaseWriteFilePathArray NO NO", "initWriteFilePathArray NO",
                                        "clearIsOpenPDF", "readImgFiles"}));
}

TEST_F(AppStateTest, HandOffIsQueuedNotRunInline) {
    reach(200);
    cntlr.setAppState(202);
    // Still 0 right after the change; the call comes with the next turns of the loop, once
    // setAppState has returned.
    EXPECT_EQ(output.count("maybeSendFileToPlugin"), 0);
    ztq::mainRunLoop().runFor(10ms);
    EXPECT_EQ(output.count("maybeSendFileToPlugin"), 1);
}

TEST_F(AppStateTest, AllOutputsDoneMakesTheCompletionCopyWithFreshRecords) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    // The waits further down advance this clock, so the delay of the completion window is measured
    // in virtual time.
    ztq::MainThread::setClock(clock);
    output.loadedPlugins = {"Mail.plugin"};
    // A non-zero status counts as a failure even though an id comes with it, and rec-3 is the
    // reverse: status zero, but an empty id. Neither may end up in the completion copy.
    output.copyResults["rec-2"] = {5, "ignored"};
    output.copyResults["rec-3"] = {0, ""};

    auto stored = job(false);
    const std::vector<std::pair<std::string, std::string>> records = {
        {"Mail.plugin", "rec-1"},  // copied
        {"Mail.plugin", "rec-2"},  // the copy fails
        {"Mail.plugin", "rec-3"},  // succeeds without an id
        {"Gone.plugin", "rec-4"},  // not loaded
        {"", ""},                  // a file output
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto out = std::make_shared<OutputModel>();
        out->setPluginID(records[i].first);
        out->setPluginGUID(records[i].second);
        stored->jobOutputModel_List().push_back(out);
    }
    cntlr.setTmpCopyJobModel_Scan(stored);
    // Records are read back from the job the controller holds, not from the one passed in, so the
    // checks hold whether or not the setter copies.
    const auto scanned = cntlr.tmpCopyJobModel_Scan();
    std::vector<std::string> scannedRecords;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Each output gets a path of its own, so a mix-up between outputs would show.
        scanned->jobOutputModel_List()[i]->setWriteFilePathArray(
            std::vector<std::string>{"/out/file" + std::to_string(i)});
        scannedRecords.push_back(scanned->jobOutputModel_List()[i]->pluginGUID());
    }
    reach(202);

    cntlr.setAppState(203);
    const auto complete = cntlr.tmpJobModel_Complete();
    ASSERT_TRUE(complete);
    // Compares the pointers: the completion job must be a separate object, or changing its records
    // would change the scanned job's.
    ASSERT_NE(complete, scanned);
    const auto& outs = complete->jobOutputModel_List();
    ASSERT_EQ(outs.size(), records.size());
    EXPECT_EQ(outs[0]->pluginID(), "Mail.plugin");
    EXPECT_EQ(outs[0]->pluginGUID(), scannedRecords[0] + "-copy");
    // The four outputs without a usable copy lose both plugin fields, but their written file paths
    // are kept, as the next loop checks.
    for (std::size_t i = 1; i < outs.size(); ++i) {
        EXPECT_EQ(outs[i]->pluginID(), "") << i;
        EXPECT_EQ(outs[i]->pluginGUID(), "") << i;
    }
    for (std::size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(outs[i]->writeFilePathArray(), std::vector<std::string>{"/out/file" + std::to_string(i)})
            << i;
        // The scanned job keeps its own records.
        EXPECT_EQ(scanned->jobOutputModel_List()[i]->pluginGUID(), scannedRecords[i]) << i;
    }
    // Counted from the clearing in reach(202). Four matches the entries that name a plugin, the
    // one that isn't loaded included; the file output has no record to copy.
    EXPECT_EQ(output.count("copyID"), 4);
    EXPECT_EQ(cntlr.steps, std::vector<std::string>{"cancelToMain"});
    EXPECT_EQ(window.count("endProcWindow"), 1);

    ztq::mainRunLoop().runFor(400ms);
    EXPECT_EQ(window.count("startCompleteWindowByPerform"), 0);
    {
        ztq::ModalRunScope modal;  // the completion window opens inside a modal panel too
        ztq::mainRunLoop().runFor(200ms);
    }
    // Not open after 400 ms but open after 600, so the delay lies between the two, and the modal
    // run does not hold it back.
    EXPECT_EQ(window.count("startCompleteWindowByPerform"), 1);
}

TEST_F(AppStateTest, AWorkersChangeReturnsAfterItRanOnTheMainThread) {
    std::atomic<bool> done{false};
    // Plain ints are enough: the worker writes them before it finishes, and they are read after
    // the join.
    int seenState = -1;
    int seenUpdates = -1;
    std::thread worker([&] {
        // Must not return before the main thread has made the change; the two values read next
        // would otherwise still show the old state.
        cntlr.performSetAppStateNum(100);
        seenState = cntlr.appState();
        seenUpdates = window.count("updateUIByAppState");
        cntlr.setAppState(101);  // handed to the main thread as well
        done = true;
    });
    // The main loop has to turn while the worker waits for it. Joining first would block this
    // thread, and the worker's change could never run.
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seenState, 100);
    EXPECT_EQ(seenUpdates, 1);
    EXPECT_EQ(cntlr.appState(), 101);
}

}  // namespace
