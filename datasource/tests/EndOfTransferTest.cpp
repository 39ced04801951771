// The end of a transfer against the virtual scanner: a batch whose feeder runs empty,
// blank pages skipped, sheets fed by hand with and without the auto start, the transfer
// ready notice per image and its reset, and the continue-mode dialog after a double
// feed. The source is opened in this process and takes the device lock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/FakeUIController.h"
#include "support/PageLoopFixture.h"

namespace {

using namespace ztq::ds::test;
using namespace std::chrono_literals;

// The window controller with a scan panel: its status and idle hook are scripted.
struct PanelScript {
    // Status words pushed by updateScanPanel, in the order they arrived. sawPanelWord searches
    // them without regard to position.
    std::vector<uint32_t> panelWords;
    int status = 0;  // what scanPanelStatus answers while the panel waits for a sheet
    // True only between beginScanPanelModalSession and endScanPanelModalSession. Outside that span
    // scanPanelStatus answers 0, so a scripted status cannot act before the source really waits.
    bool waiting = false;
    // Runs on each idleScanPanel call, which lets a test do something while the source is blocked
    // in its wait for a sheet.
    std::function<void()> onIdle;
    // One shared script, because the controller is built by a factory without arguments and the
    // test never gets a pointer to the object.
    static PanelScript& current() {
        static PanelScript script;
        return script;
    }
};

class PanelController : public FakeUIController {
public:
    bool isScanPanelVisible() const override { return true; }
    void updateScanPanel(uint32_t status) override { PanelScript::current().panelWords.push_back(status); }
    void idleScanPanel() override {
        if (PanelScript::current().onIdle) {
            PanelScript::current().onIdle();
        }
    }
    int scanPanelStatus() override {
        return PanelScript::current().waiting ? PanelScript::current().status : 0;
    }
    void beginScanPanelModalSession() override { PanelScript::current().waiting = true; }
    void endScanPanelModalSession() override { PanelScript::current().waiting = false; }
    static std::unique_ptr<CUIController> make() { return std::make_unique<PanelController>(); }
};

class EndOfTransferTest : public PageLoopFixture {
protected:
    // The scripts are reset and the factory registered after the base is set up and before a test
    // opens the source.
    void SetUp() override {
        PageLoopFixture::SetUp();
        ControllerScript::reset();
        // The script outlives a test, and the manual feeding test stores a hook that refers to its
        // own locals. A fresh script drops that hook before anything could call it again.
        PanelScript::current() = PanelScript{};
        RegisterUIControllerClass(kUIControllerClassName, &PanelController::make);
    }
    void TearDown() override {
        PageLoopFixture::TearDown();
        // The registration is keyed by name and not tied to the fixture object, so it has to be
        // withdrawn here.
        RegisterUIControllerClass(kUIControllerClassName, nullptr);
    }
    // Counts over the whole log. A test interested in one step takes the number before it and
    // compares the difference.
    int callbacks(TW_UINT16 message) const {
        return static_cast<int>(std::count(gLog.messages.begin(), gLog.messages.end(), message));
    }
    bool sawPanelWord(uint32_t word) const {
        const auto& words = PanelScript::current().panelWords;
        return std::find(words.begin(), words.end(), word) != words.end();
    }
};

ztq::vscanner::Sheet blankSheet() {
    ztq::vscanner::Sheet s;
    s.length = 2400;
    return s;  // no content: blank paper on both sides
}

// Loads three sheets with no image limit and pulls images until the count drops to 0. The three
// cases differ in how the end is found: at once when the feeder is empty, or after a wait for a
// sheet by hand that the scripted panel status breaks off.
TEST_F(EndOfTransferTest, AFeederRunningEmptyEndsTheBatch) {
    struct Case {
        TW_INT32 manualFeed;
        bool duplex;
    };
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualFeed << " duplex " << c.duplex);
        // The source is opened and closed again within one fixture, so the alerts and panel words
        // of the pass before must go, or the checks below would count them.
        presenter->requests.clear();
        PanelScript::current() = PanelScript{};
        PanelScript::current().status = 2;  // the user stops the wait for a sheet
        open();
        // In TWAIN -1 sets no limit on the number of images, so only the empty feeder can end this
        // batch.
        put(*source, CAP_XFERCOUNT, -1);
        put(*source, CAP_AUTOFEED, 1);
        put(*source, CAP_DUPLEXENABLED, c.duplex ? 1 : 0);
        put(*source, CCAP_VUM_MANUALFEED, c.manualFeed);
        scanner->loadSheets({sheet(1), sheet(2), sheet(3)});
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        // Duplex gives two images a sheet: 3 sheets make 6 images, otherwise 3.
        const int images = c.duplex ? 6 : 3;
        for (int n = 0; n < images; ++n) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> image;
            ASSERT_EQ(transfer(&image), TWRC_XFERDONE);
            EXPECT_EQ(image.size(), 1275u * 300u);
            TW_PENDINGXFERS pending{};
            ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
            // Count is an unsigned 16-bit field, where 0xFFFF is -1: more may come, number
            // unknown. With 6 images, n = 0 to 4 expect 0xFFFF and n = 5 expects 0.
            EXPECT_EQ(pending.Count, n + 1 < images ? 0xFFFF : 0);
        }
        // The last endTransfer alone brings the source back to enabled; the client has not sent
        // MSG_DISABLEDS yet.
        EXPECT_EQ(source->GetState(), kDSEnabled);
        EXPECT_EQ(source->GetCurrentDeviceEvent(), kDeviceEventIdle);
        EXPECT_TRUE(presenter->requests.empty()) << "an empty feeder is the batch's end";
        EXPECT_EQ(sawPanelWord(3), c.manualFeed != 0) << "waited for a sheet by hand";
        EXPECT_EQ(count(kDeviceEventScanStarting), 1) << "one batch";
        ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
        // The events are cleared per pass, as the check for one scan start counts everything
        // logged since the last clear.
        gLog.events.clear();
    }
}

// Blank sheets lie first, between and last, so each position is covered: five sheets must yield
// exactly two images.
TEST_F(EndOfTransferTest, BlankPagesAreSkipped) {
    open();
    put(*source, CCAP_VUM_BLANKSKIP, 1);
    put(*source, CAP_XFERCOUNT, -1);
    put(*source, CAP_AUTOFEED, 1);
    scanner->loadSheets({blankSheet(), sheet(1), blankSheet(), sheet(2), blankSheet()});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> image;
        ASSERT_EQ(transfer(&image), TWRC_XFERDONE);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        // The sheet after the second image is blank, so the source must have looked past it before
        // it can answer 0 here.
        EXPECT_EQ(pending.Count, n == 0 ? 0xFFFF : 0);
    }
    EXPECT_EQ(source->GetState(), kDSEnabled);
    EXPECT_TRUE(presenter->requests.empty());
}

// With no image to deliver, the outcome shows in enable() itself: it returns TWRC_CANCEL after the
// alert, and no transfer ready message may reach the client.
TEST_F(EndOfTransferTest, AnAllBlankBatchShowsTheNoPageAlert) {
    open();
    put(*source, CCAP_VUM_BLANKSKIP, 1);
    put(*source, CAP_XFERCOUNT, -1);
    put(*source, CAP_AUTOFEED, 1);
    scanner->loadSheets({blankSheet(), blankSheet()});
    presenter->answers = {1};  // Cancel
    EXPECT_EQ(enable(), TWRC_CANCEL);
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].buttons.size(), 2u) << "the no-page alert";
    EXPECT_EQ(callbacks(MSG_XFERREADY), 0) << "no empty transfer";
    // Although enable() answered cancel, the source is left in the enabled state and not back in
    // the open one.
    EXPECT_EQ(source->GetState(), kDSEnabled);
}

// The feeder is empty after the first sheet, so endTransfer blocks in the panel's wait. The
// scripted status stays 0, which leaves the lying sheet and the delay of 2 as the only things that
// can continue the batch.
TEST_F(EndOfTransferTest, ManualFeedingStartsOnASheetLyingLongerThanTheDelay) {
    open();
    put(*source, CAP_XFERCOUNT, -1);
    put(*source, CCAP_VUM_MANUALFEED, 3);
    put(*source, CCAP_VUM_AUTOSTARTDELAY, 2);
    scanner->loadSheets({sheet(1)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    ASSERT_EQ(transfer(), TWRC_XFERDONE);
    // The next sheet comes while the panel waits; no button is pressed.
    bool fed = false;
    // endTransfer does not return until the wait is over, so the second sheet can only be loaded
    // from inside it. The hook may run many times; the flag keeps it to one sheet.
    PanelScript::current().onIdle = [&] {
        if (!fed) {
            fed = true;
            scanner->loadSheets({sheet(2)});
        }
    };
    // The clock starts before the sheet is loaded, so the 2 s lower bound holds however late the
    // first idle call comes.
    const auto start = std::chrono::steady_clock::now();
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(pending.Count, 0xFFFF);
    EXPECT_TRUE(sawPanelWord(3));
    EXPECT_TRUE(sawPanelWord(0x10002)) << "continued";
    EXPECT_EQ(transfer(), TWRC_XFERDONE) << "the sheet fed by hand";
}

// The client's identity decides how the source moves on to the next image: for one client through
// a delayed MSG_XFERREADY, for the other directly to the ready state.
TEST_F(EndOfTransferTest, SomeClientsGetATransferReadyNoticePerImage) {
    struct Case {
        const char* maker;
        const char* product;
        bool notice;
    };
    const Case cases[] = {
        {"Apple Computer, Inc.", "Image Capture", true},
        {"Test Maker", "Page Loop Test", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker);
        source = new PageLoopSource;
        CDataSource::sDataSource = source;
        // The identity is put in place before MSG_OPENDS, so that the source is opened under this
        // case's maker and product.
        gLog.app = ClientIdentity(c.maker, c.product);
        TW_IDENTITY identity{};
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
        configure();
        // With a fixed count of 2 the pending number is exact, 1 and then 0, instead of 0xFFFF.
        put(*source, CAP_XFERCOUNT, 2);
        scanner->loadSheets({sheet(1), sheet(2)});
        ASSERT_EQ(enable(), TWRC_SUCCESS);
        ASSERT_EQ(transfer(), TWRC_XFERDONE);
        // The first image may already have brought a message, so only those added after this point
        // are judged.
        const int before = callbacks(MSG_XFERREADY);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 1);
        // With the notice the state stays at transferring until the message goes out; without it
        // the source is ready as soon as endTransfer returns.
        EXPECT_EQ(source->GetState(), c.notice ? kDSTransferring : kDSXferReady);
        // The notice comes from a timer, which fires only while the run loop runs. Afterwards both
        // cases must be in the same state.
        ztq::mainRunLoop().runFor(400ms);
        EXPECT_EQ(callbacks(MSG_XFERREADY) - before, c.notice ? 1 : 0);
        EXPECT_EQ(source->GetState(), kDSXferReady);
        ASSERT_EQ(transfer(), TWRC_XFERDONE);
        ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

// Resets while the notice is still pending: one of three images is taken, the timer is set but has
// not fired, and the run loop has not run since.
TEST_F(EndOfTransferTest, AResetDropsTheNoticeAndTheBatch) {
    source = new PageLoopSource;
    CDataSource::sDataSource = source;
    gLog.app = ClientIdentity("Apple Computer, Inc.", "Image Capture");
    TW_IDENTITY identity{};
    ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
    configure();
    put(*source, CAP_XFERCOUNT, 3);
    scanner->loadSheets({sheet(1), sheet(2), sheet(3)});
    ASSERT_EQ(enable(), TWRC_SUCCESS);
    ASSERT_EQ(transfer(), TWRC_XFERDONE);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endTransfer(&pending), TWRC_SUCCESS);
    ASSERT_EQ(source->GetState(), kDSTransferring) << "the notice is scheduled";
    const int before = callbacks(MSG_XFERREADY);
    // A value other than 0 goes in, so the 0 checked below must have been written by the reset.
    pending.Count = 5;
    ASSERT_EQ(entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(source->GetState(), kDSEnabled);
    EXPECT_EQ(source->GetCurrentDeviceEvent(), kDeviceEventIdle);
    // The same span is enough for the notice to arrive in the test above, so silence here means it
    // was cancelled.
    ztq::mainRunLoop().runFor(400ms);
    EXPECT_EQ(callbacks(MSG_XFERREADY), before) << "the timer is gone";
    EXPECT_EQ(source->GetScanner()->GetState(), uint32_t(kSessionOpen));
}

// Each button leads to its own end: taking the page and scanning again both deliver an image,
// stopping cancels and brings one more alert through the presenter.
TEST_F(EndOfTransferTest, ADoubleFeedInContinueModeOpensTheDialog) {
    struct Case {
        int window;  // the dialog's button: 3 take the page, 1 scan again, 0 stop
        TW_UINT16 transferResult;
        size_t alerts;
    };
    for (const Case& c : {Case{3, TWRC_XFERDONE, 0}, Case{1, TWRC_XFERDONE, 0}, Case{0, TWRC_CANCEL, 1}}) {
        SCOPED_TRACE(c.window);
        ControllerScript::reset();
        ControllerScript::current().continueAnswer = c.window;
        presenter->requests.clear();
        // Answers the alert that follows a stop. In the other two cases no alert may ask for it.
        presenter->answers = {0};
        open();
        put(*source, CAP_XFERCOUNT, 1);
        put(*source, CCAP_VUM_FEEDER_JAMLESS, 1);
        // With the page's size detected the scan waits for the whole page, so the double
        // feed at its end is known when the page starts.
        put(*source, CCAP_VUM_DETECTPAGESIZE, 1);
        ztq::vscanner::Sheet doubled = sheet(1);
        doubled.fault = ztq::vscanner::SheetFault::DoubleFeed;
        scanner->loadSheets({doubled});
        if (c.window == 1) {
            scanner->loadSheets({sheet(2)});  // fed again for the second try
        }
        const TW_UINT16 enabled = enable();
        // A stop may show up in enable() or in the first transfer; whichever call fails first
        // supplies the result.
        TW_UINT16 result = enabled;
        if (enabled == TWRC_SUCCESS) {
            result = transfer();
        }
        EXPECT_EQ(result, c.transferResult);
        EXPECT_GE(ControllerScript::current().count("runModalContinueModeAlert"), 1);
        EXPECT_EQ(presenter->requests.size(), c.alerts) << "the double feed alert after stop";
        // The cases end in different states, so the way down goes step by step: end the transfer
        // if one is ready, disable if enabled, then close.
        if (CDataSource::sDataSource != nullptr && source->GetState() >= kDSXferReady) {
            TW_PENDINGXFERS pending{};
            endTransfer(&pending);
        }
        if (CDataSource::sDataSource != nullptr && source->GetState() == kDSEnabled) {
            ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        }
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

}  // namespace
