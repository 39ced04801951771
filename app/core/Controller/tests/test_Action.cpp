/*
 * Runs the real controller against recording neighbours and checks a scan from its start request
 * to the return to the start screen. A request either opens the device or is dropped; the source's
 * report moves the run to 100, the tests set 103 by hand, and finishing leads on to 201 or 202.
 * Steps queued by a state change run only while the main run loop is turned, so a test that
 * doesn't turn it sees just the direct effects.
 */
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ScanRunFixture.h"

using qmk::AppMainCntlr;
using qmk::JobModel;
using ztq::test::spinUntil;

namespace {

using ActionTest = qmk::test::ScanRunTest;

// The window counts one attempt per hideQmkNavigation call: the first request plus five retries
// makes 6. The retry counter is static, so it must be back at 0 before another test starts.
TEST_F(ActionTest, BusyDriverRetriesFiveTimesThenDropsTheRequest) {
    device.runningMemXfer = true;
    cntlr.executeScan(nullptr);
    EXPECT_EQ(AppMainCntlr::retryExecuteScanCnt(), 1);
    ASSERT_TRUE(spinUntil([&] { return AppMainCntlr::retryExecuteScanCnt() == 0; }));
    EXPECT_EQ(window.attempts, 6);
    EXPECT_EQ(device.count("openDS"), 0);
    EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan());
}

TEST_F(ActionTest, JobStartsOnceTheDriverIsFreeWithinTheRetries) {
    device.runningMemXfer = true;
    // The third attempt clears the busy flag, well inside the six that are allowed.
    window.freeAfter = 3;
    cntlr.executeScan(nullptr, 0);
    ASSERT_TRUE(spinUntil([&] { return device.count("openDS") == 1; }));
    EXPECT_EQ(AppMainCntlr::retryExecuteScanCnt(), 0);
    ASSERT_TRUE(cntlr.tmpCopyJobModel_Scan());
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan()->outputIndex(), 0);
}

TEST_F(ActionTest, FailedOpenOrMissingJobDropsTheScanJob) {
    device.openResult = false;
    cntlr.executeScan(nullptr, 0);
    EXPECT_EQ(device.count("openDS"), 1);
    EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan());
    // The fixture has two job panels, so index 7 finds none; the openDS count staying at 1 shows
    // that the device was not asked again.
    cntlr.executeScan(nullptr, 7);
    EXPECT_EQ(device.count("openDS"), 1);
    EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan());
}

TEST_F(ActionTest, UseCountRaisedOnceAfterTheSourceReports) {
    qmk::WholeModel* whole = cntlr.appModel()->jobModel_List()[0]->wholeModel();
    cntlr.executeScan(nullptr, 0);
    // Still 0 after a successful open: the count goes up with the source's first report, not with
    // the request.
    EXPECT_EQ(whole->panelUseCount(), 0);
    cntlr.scanReadyByTwainCB();
    cntlr.scanReadyByTwainCB();  // a further batch of the same run
    EXPECT_EQ(cntlr.appState(), 100);
    EXPECT_EQ(whole->panelUseCount(), 1);
}

TEST_F(ActionTest, HiddenStartForcesReviewAndContinueScanOff) {
    auto job = std::make_shared<JobModel>();
    job->setIsImageProcess(true);
    job->setIsContinueScan(true);
    cntlr.setTmpCopyJobModel_Scan(job);
    // Both job flags were set to true beforehand, so the two false results below can come only
    // from the hidden start.
    cntlr.setIsStartedHidden(true);
    cntlr.scanReadyByTwainCB();
    EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan()->isImageProcess());
    EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan()->isContinueScan());
}

TEST_F(ActionTest, FinishScanDoesNothingWithoutPages) {
    startRun(false, 0);
    cntlr.setAppState(103);
    cntlr.finishScan(nullptr);
    // Gives any queued finish step time to run; with no page held, it must leave 103 alone too.
    ztq::mainRunLoop().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(cntlr.appState(), 103);
}

TEST_F(ActionTest, FinishScanWaitsForTheTransferThenOutputs) {
    startRun(false, 1);
    device.runningMemXfer = true;
    cntlr.setAppState(103);
    ztq::mainRunLoop().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(cntlr.appState(), 103);
    device.runningMemXfer = false;
    // Nothing calls finishScan again here, so the waiting step has to come back by itself from the
    // run loop once the transfer flag is clear.
    ztq::mainRunLoop().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(cntlr.appState(), 202);
}

TEST_F(ActionTest, FinishButtonWritesNowOnlyWithReviewOrAfterAnOutputError) {
    struct Case {
        bool review;
        bool outputError;
        int state;
    };
    for (const Case c : {Case{false, false, 202}, Case{true, false, 201}, Case{false, true, 201}}) {
        SCOPED_TRACE(std::to_string(c.review) + std::to_string(c.outputError));
        startRun(c.review, 1);
        cntlr.setAppState(103);
        cntlr.setIsErrInFinalOutput(c.outputError);
        window.clearCalls();
        // The loop isn't turned after 103 is set, so the state reached below is the button's work
        // and not that of the queued finish step.
        cntlr.executeFunction(nullptr);
        EXPECT_EQ(cntlr.appState(), c.state);
        EXPECT_EQ(window.count("updateUIByAppState 200"), 1);
        EXPECT_EQ(window.count("checkSettingValue"), 0);
        cntlr.setIsErrInFinalOutput(false);
        // State 203 ends the run and leads back to 0, where the next case can start.
        cntlr.setAppState(203);
        ASSERT_EQ(cntlr.appState(), 0);
    }
}

TEST_F(ActionTest, ReturnToStartAsksInScanFinishedState) {
    struct Case {
        std::optional<std::size_t> answer;  // nullopt: no panel could be shown
        bool cleared;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{std::nullopt, false}}) {
        auto alert = qmk::test::RecordingAlert::installVuAlert();
        // Answer 0 confirms the return. Answer 1 and a panel that could not be shown both count as
        // a refusal, so the pages stay.
        alert->answerNext(c.answer);
        startRun(true, 2);
        cntlr.setAppState(103);
        output.clearCalls();
        EXPECT_EQ(cntlr.clearProcessAndShiftToMain(nullptr), c.cleared);
        ASSERT_EQ(alert->runs().size(), 1u);
        EXPECT_EQ(alert->runs()[0].panel.buttons.size(), 2u);
        if (c.cleared) {
            EXPECT_EQ(cntlr.appState(), 0);
            EXPECT_EQ(output.count("releaseWriteFilePathArray YES YES"), 1);
            EXPECT_FALSE(cntlr.tmpCopyJobModel_Scan());
        } else {
            EXPECT_EQ(cntlr.appState(), 103);
            EXPECT_EQ(cntlr.countOfImgInfoDict(), 2);
            EXPECT_EQ(output.count("releaseWriteFilePathArray"), 0);
            // A refused case still holds its run and two pages; this call clears them away before
            // the next startRun.
            cntlr.clearProcessAndShiftToMain(nullptr, true);
        }
        qmk::test::RecordingAlert::resetAlerts();
    }
}

TEST_F(ActionTest, ReturnToStartAfterOutputKeepsFilesWithoutQuestion) {
    auto alert = qmk::test::RecordingAlert::installVuAlert();
    startRun(false, 1);
    cntlr.setAppState(103);
    output.clearCalls();
    device.clearCalls();
    cntlr.setAppState(202);
    // Set directly after 202, without turning the loop, so the hand-off queued by 202 has not run
    // yet.
    cntlr.setAppState(203);
    EXPECT_EQ(cntlr.appState(), 0);
    EXPECT_TRUE(alert->runs().empty());
    EXPECT_EQ(output.count("releaseWriteFilePathArray YES YES"), 0);
    EXPECT_EQ(device.count("setShadingData nil"), 1);
}

TEST_F(ActionTest, ReturnButtonGoesThroughCancelToMain) {
    auto alert = qmk::test::RecordingAlert::installVuAlert();
    alert->answerNext(0);
    startRun(true, 1);
    QObject button;
    // executeFunction tells the buttons apart by this property, so a bare QObject can stand in for
    // the real button.
    button.setProperty("tag", qmk::kScanScreenCancelButtonTag);
    cntlr.executeFunction(&button);
    EXPECT_EQ(cntlr.appState(), 0);
}

}  // namespace
