// The process window's cancel button. Built once for a family with the driver's scan
// panel and once for one without (types 3 and 4), where a manual feed can only be
// stopped from here.
#include <QObject>
#include <QVariant>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ScanRunFixture.h"

using qmk::AppMainCntlr;

namespace {

// Presses the process window's cancel button in a table of run situations and checks the cancel
// flag, whether a question was asked, and whether the window and the button show the cancel. Each
// row is a full cycle: queue the answer, start a run, set the input model, device and state,
// press, compare, then go back to state 0 for the next row. The expectations come in two pairs,
// and isInvisibleScanPanel() picks the pair that counts. A second test covers presses that must
// have no effect.
class ProcWindowTest : public qmk::test::ScanRunTest {
protected:
    ProcWindowTest() { cancelButton.setProperty("tag", 6002); }
    QObject cancelButton;
};

// Rows name only what differs from the defaults, in the order of the fields, as designated
// initializers require. The four expectations have no default here, and one left out would
// silently become false, so every row spells out all four.
struct CancelCase {
    const char* name;
    int state;
    int pages;
    bool manualFeed = false;
    bool prescan = false;
    int colorType = 0;
    bool useDriverSetting = false;
    bool driverWindow = false;
    bool openScnPanel = false;
    // 0 confirms the cancel and 1 goes on scanning, as the rows "pages OK" and "pages Cancel"
    // show. A question that could not be shown ends like a refusal: asked, but not cancelled.
    std::optional<std::size_t> answer = 0;  // nullopt: the question could not be shown
    // Expected where the family has the scan panel, and where it has none.
    bool cancelled;
    bool asked;
    bool cancelledWithoutPanel;
    bool askedWithoutPanel;
};

// In state 102 a press is ignored even with two pages. In 101 a plain run is cancelled at once
// without pages and after a question with them; 100 reacts only to a manual feed without the
// panel. A driver window blocks the cancel unless openScnPanel is set. A prescan blocks it while
// there are no pages and a colour type or the driver settings are in use.
TEST_F(ProcWindowTest, CancelRulesByStateFeedAndPrescan) {
    const CancelCase cases[] = {
        {.name = "ready",
         .state = 100,
         .pages = 0,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = false},
        {.name = "ready manual feed",
         .state = 100,
         .pages = 2,
         .manualFeed = true,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = false},
        {.name = "transferring",
         .state = 101,
         .pages = 0,
         .cancelled = true,
         .asked = false,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = false},
        {.name = "pages OK",
         .state = 101,
         .pages = 2,
         .cancelled = true,
         .asked = true,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = true},
        {.name = "pages Cancel",
         .state = 101,
         .pages = 2,
         .answer = 1,
         .cancelled = false,
         .asked = true,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = true},
        {.name = "pages busy",
         .state = 101,
         .pages = 2,
         .answer = std::nullopt,
         .cancelled = false,
         .asked = true,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = true},
        {.name = "manual feed pages",
         .state = 101,
         .pages = 2,
         .manualFeed = true,
         .cancelled = true,
         .asked = true,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = false},
        {.name = "driver window",
         .state = 101,
         .pages = 0,
         .driverWindow = true,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = false},
        {.name = "driver window scan panel",
         .state = 101,
         .pages = 0,
         .driverWindow = true,
         .openScnPanel = true,
         .cancelled = true,
         .asked = false,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = false},
        {.name = "prescan colour",
         .state = 101,
         .pages = 0,
         .prescan = true,
         .colorType = 1,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = false},
        {.name = "prescan driver settings",
         .state = 101,
         .pages = 0,
         .prescan = true,
         .useDriverSetting = true,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = false},
        {.name = "prescan auto colour",
         .state = 101,
         .pages = 0,
         .prescan = true,
         .cancelled = true,
         .asked = false,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = false},
        {.name = "prescan with pages",
         .state = 101,
         .pages = 1,
         .prescan = true,
         .colorType = 1,
         .cancelled = true,
         .asked = true,
         .cancelledWithoutPanel = true,
         .askedWithoutPanel = true},
        {.name = "pages still written",
         .state = 102,
         .pages = 2,
         .cancelled = false,
         .asked = false,
         .cancelledWithoutPanel = false,
         .askedWithoutPanel = false},
    };
    const bool withoutPanel = AppMainCntlr::isInvisibleScanPanel();
    int driverWindow = 0;  // stands in for the hosted window; only its presence counts
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = qmk::test::RecordingAlert::installVuAlert();
        alert->answerNext(c.answer);
        startRun(true, c.pages);
        qmk::InputModel& input = *AppMainCntlr::curInputModelOfJobModel(cntlr.tmpCopyJobModel_Scan().get());
        input.setCcap_VUM_MANUALFEED(c.manualFeed ? 1 : 0);
        input.setCcap_VUM_PRESCAN(c.prescan ? 1 : 0);
        input.setScnStColorType(c.colorType);
        input.setIsUseDriverSetting(c.useDriverSetting);
        // The pointer leads to an int, so nothing may call through it; it is set back to null
        // before the row's clean-up runs.
        cntlr.setZTMainWin(c.driverWindow ? reinterpret_cast<QWidget*>(&driverWindow) : nullptr);
        device.openScnPanel = c.openScnPanel;
        cntlr.setAppState(c.state);
        // An announced cancel locks the button. Without this line "pages Cancel" could find it
        // still locked by "pages OK".
        cancelButton.setProperty("enabled", true);
        // Drops what the set-up logged, so the count below belongs to the press alone.
        window.clearCalls();

        cntlr.actionFromProcWindow(&cancelButton);

        const bool cancelled = withoutPanel ? c.cancelledWithoutPanel : c.cancelled;
        const bool asked = withoutPanel ? c.askedWithoutPanel : c.asked;
        EXPECT_EQ(cntlr.isScnCancelOnMain(), cancelled);
        // Must stop the test on a mismatch, because runs()[0] is read next.
        ASSERT_EQ(alert->runs().size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(alert->runs()[0].panel.buttons.size(), 2u);
        }
        // Only the asked-for cancel says so in the window and locks the button; the
        // manual-feed stop is silent.
        const bool announced = cancelled && !(c.manualFeed && withoutPanel);
        // "manual feed pages" shows both sides: with the panel it expects one message and a locked
        // button, without it a cancel with no message and the button still enabled.
        EXPECT_EQ(window.count("setStateInfoStrForProcWin ScanState_ScningCancel"), announced ? 1 : 0);
        EXPECT_EQ(cancelButton.property("enabled").toBool(), !announced);

        cntlr.setZTMainWin(nullptr);
        cntlr.setIsScnCancelOnMain(false);
        cntlr.clearProcessAndShiftToMain(nullptr, true);
        // A run that is not fully cleared would distort the rows after it, so the test ends here.
        ASSERT_EQ(cntlr.appState(), 0);
        qmk::test::RecordingAlert::resetAlerts();
    }
}

// State 101 without pages is where the right button cancels at once, so the first check can only
// hold through the sender. The last press turns this round: right button, but no run.
TEST_F(ProcWindowTest, OtherSendersAndTheStartScreenDoNothing) {
    QObject other;
    other.setProperty("tag", 6001);
    startRun(false, 0);
    cntlr.setAppState(101);
    cntlr.actionFromProcWindow(&other);
    cntlr.actionFromProcWindow(nullptr);
    EXPECT_FALSE(cntlr.isScnCancelOnMain());
    cntlr.clearProcessAndShiftToMain(nullptr, true);
    cntlr.actionFromProcWindow(&cancelButton);
    EXPECT_FALSE(cntlr.isScnCancelOnMain());
}

}  // namespace
