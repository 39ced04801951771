// The model data source's session through DS_Entry: host termination in every state,
// the enables' rules (a repeated window request, blank skip and duplex, detection off),
// the transfer-ready callback with prescan and scan ahead, and the window controller
// made on demand. The source is opened in this process on a virtual scanner and takes
// the device lock (the tests share its resource); callbacks reach a recording manager
// entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "caps/CapHelperExports.h"
#include "caps/CapRecord.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/ManagerLink.h"
#include "foundation/Alert.h"
#include "foundation/NotificationCenter.h"
#include "lock/ExclusiveLock.h"
#include "support/FakeUIController.h"
#include "support/TestModelSource.h"
#include "usb/UsbConfig.h"
#include "vscanner/ScannerProtocol.h"
#include "vscanner/VirtualScanner.h"

namespace {

namespace plist = ztq::plist;
using ztq::ds::test::ControllerScript;
using ztq::ds::test::FakeUIController;
using ztq::ds::test::RecordingPresenter;
using ztq::ds::test::TestModelSource;

std::vector<TW_UINT16> gCallbacks;

TW_UINT16 recordingEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF) {
    if (DAT == DAT_NULL) {
        gCallbacks.push_back(MSG);
    }
    return TWRC_SUCCESS;
}

bool deviceLockIsFree() {
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    const bool free = lock != nullptr && LockObject(lock, false, 0);
    if (free) {
        UnlockObject(lock);
    }
    DestroyExclusiveLockObject(lock);
    return free;
}

class DSSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ControllerScript::reset();
        gCallbacks.clear();
        plist::Dictionary config;
        config.set("USBBackend", "virtual");
        ASSERT_TRUE(plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), plist::Value(config)));
        scanner->plugIn();
        ztq::ds::SetManagerEntry(&recordingEntry);
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, presenter);
        prefs->remove("CapData");
        prefs->save();
    }
    void TearDown() override {
        if (CDataSource::sDataSource != nullptr) {
            EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
        }
        ztq::registerAlertPresenter(ztq::kStandardAlertPresenter, nullptr);
        RegisterUIControllerClass(kUIControllerClassName, nullptr);
        ztq::ds::SetManagerEntry(nullptr);
        scanner->unplug();
    }
    // Opens a TestModelSource for a client named `manufacturer` / `product`.
    void open(const char* manufacturer = "Test Maker", const char* product = "Session Test") {
        source = new TestModelSource;
        CDataSource::sDataSource = source;
        std::strcpy(app.Manufacturer, manufacturer);
        std::strcpy(app.ProductName, product);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
    }
    TW_UINT16 entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return DS_Entry(&app, dg, dat, msg, data);
    }
    TW_UINT16 enable(bool showUI) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = showUI ? TRUE_TW : FALSE_TW;
        return entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    TW_UINT16 status() {
        TW_STATUS s{};
        EXPECT_EQ(entry(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }
    void setCap(TW_UINT16 id, TW_INT32 value) {
        ASSERT_TRUE(source->GetCapPool()->GetCapability(id) != nullptr);
        source->GetCapPool()->GetCapability(id)->WriteValue(value, kCapCurrent);
    }
    TW_INT32 cap(TW_UINT16 id) const { return GetCapSIntValue(source->GetCapPool(), id); }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner =
        std::make_shared<ztq::vscanner::VirtualScanner>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<ztq::Preferences> prefs = ztq::ds::DataSourcePreferences();
    TestModelSource* source = nullptr;
    TW_IDENTITY app{};
    TW_IDENTITY identity{};
};

TEST_F(DSSessionTest, HostQuitInAnyStateEndsTheSessionAndFreesTheLock) {
    enum class Reach { Open, XferReady, Transferring, WindowShown };
    struct Case {
        Reach reach;
        TW_INT32 state;
        bool saved;  // as a regular close would save
    };
    const Case cases[] = {
        {Reach::Open, kDSOpen, false},
        {Reach::XferReady, kDSXferReady, true},
        {Reach::Transferring, kDSTransferring, true},
        {Reach::WindowShown, kDSEnabled, true},
    };
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reach));
        prefs->remove("CapData");
        ASSERT_TRUE(prefs->save());
        open();
        if (c.reach == Reach::WindowShown) {
            ASSERT_EQ(enable(true), TWRC_SUCCESS);
        } else if (c.reach != Reach::Open) {
            ASSERT_EQ(enable(false), TWRC_SUCCESS);
        }
        if (c.reach == Reach::Transferring) {
            TW_IMAGEINFO info{};
            ASSERT_EQ(entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
            std::vector<uint8_t> buffer(static_cast<size_t>(info.ImageWidth) * 3 + 64);
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            ASSERT_EQ(entry(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), TWRC_SUCCESS);
        }
        ASSERT_EQ(source->GetState(), c.state);
        EXPECT_FALSE(deviceLockIsFree());

        ztq::NotificationCenter::defaultCenter().post(ztq::kApplicationWillTerminateNotification);
        EXPECT_EQ(CDataSource::sDataSource, nullptr);
        EXPECT_TRUE(deviceLockIsFree());
        prefs->reload();
        EXPECT_EQ(prefs->get("CapData").has_value(), c.saved);
    }
    // A closed source no longer listens.
    ztq::NotificationCenter::defaultCenter().post(ztq::kApplicationWillTerminateNotification);
}

TEST_F(DSSessionTest, WindowRequestWithoutAWindowFactoryIsAnOperationError) {
    open();
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(source->CreateUserInterface(), TWRC_FAILURE);
    EXPECT_EQ(source->GetConditionCode(), TWCC_OPERATIONERROR);
    EXPECT_EQ(source->GetState(), kDSOpen);
}

TEST_F(DSSessionTest, ARepeatedWindowRequestOfImageCaptureTwainDoesNothing) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    open("Apple", "Image Capture TWAIN");
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    ASSERT_EQ(ControllerScript::current().made, 1);
    EXPECT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(ControllerScript::current().made, 1);
    EXPECT_EQ(source->GetState(), kDSEnabled);
    // Any other client is out of sequence.
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
}

TEST_F(DSSessionTest, EnableRulesForBlankSkipAndPageTypeDetection) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    open();
    setCap(CCAP_VUM_BLANKSKIP, 1);
    setCap(CAP_DUPLEXENABLED, 0);
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(cap(CAP_DUPLEXENABLED), 1);  // blank pages are judged on both sides
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);

    // Without the window a client that cannot take mixed pages gets detection off; the
    // application keeps it.
    struct Case {
        const char* manufacturer;
        const char* product;
        TW_INT32 detection;
    };
    const Case cases[] = {{"Microsoft", "Microsoft Office", 0},
                          {kHostApplicationManufacturer, "Quillmark", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        open(c.manufacturer, c.product);
        setCap(CCAP_VUM_DETECTPAGETYPE, 1);
        ASSERT_EQ(enable(false), TWRC_SUCCESS);
        EXPECT_EQ(cap(CCAP_VUM_DETECTPAGETYPE), c.detection);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
        EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

TEST_F(DSSessionTest, PlainTransferReadyCallsTheClientInScanMode0) {
    open();
    ASSERT_EQ(enable(false), TWRC_SUCCESS);
    EXPECT_EQ(gCallbacks, std::vector<TW_UINT16>{MSG_XFERREADY});
    EXPECT_EQ(source->GetState(), kDSXferReady);
    EXPECT_EQ(source->GetScanMode(), kScanModeScan);
    EXPECT_EQ(source->scanAheads, 0);  // no blank skip, no jam-less feeding
}

TEST_F(DSSessionTest, PrescanWithoutAWindowScansForThePreviewFirst) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    open();
    setCap(CCAP_VUM_PRESCAN, 1);
    setCap(ICAP_PIXELTYPE, TWPT_BW);
    setCap(CCAP_VUM_TEXTENHANCE, 1);
    setCap(CCAP_VUM_EDGEEMPHASIS, 0);
    auto* fakeScanner = new ztq::ds::test::FakeScanner;
    std::unique_ptr<CHalvZT> real = std::move(source->mScanner);
    real->CloseSession();
    source->mScanner.reset(fakeScanner);

    EXPECT_EQ(enable(false), TWRC_SUCCESS);
    EXPECT_EQ(source->GetScanMode(), kScanModeAfterPrescan);
    EXPECT_TRUE(gCallbacks.empty());  // the page went to the window
    EXPECT_EQ(source->GetState(), kDSEnabled);
    const ControllerScript& script = ControllerScript::current();
    EXPECT_EQ(script.count("setScanImage"), 1);
    EXPECT_GT(script.scanImageRows, 0);
    EXPECT_FALSE(script.scanImagePrescan);
    EXPECT_EQ(script.count("showMainWindow"), 1);
    EXPECT_EQ(script.count("setShield:0"), 1);
    // The scanned page stays for the final transfer while it is read for the preview;
    // the black-and-white settings are back afterwards.
    EXPECT_EQ(fakeScanner->protections, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(cap(ICAP_PIXELTYPE), TWPT_BW);
    EXPECT_EQ(cap(CCAP_VUM_EDGEEMPHASIS), 0);

    // Outside scan modes 1 and 2 a prescan is out of sequence.
    source->mScanMode = kScanModeScan;
    EXPECT_EQ(source->Prescan(), TWRC_FAILURE);
    EXPECT_EQ(source->GetConditionCode(), TWCC_SEQERROR);
}

TEST_F(DSSessionTest, ScanAheadThatFindsNoPageEndsWithoutACallback) {
    struct Case {
        const char* product;
        size_t noPageAnswer;  // the no-page alert's button
        std::vector<uint32_t> results;
        TW_UINT16 expected;
        std::vector<TW_UINT16> callbacks;
        int alerts;
        TW_INT32 state;
    };
    const Case cases[] = {
        // Cancel at the no-page alert ends the batch quietly.
        {"Session Test", 1, {0x800000}, TWRC_CANCEL, {}, 1, kDSEnabled},
        // OK scans again, and the page that then comes is announced.
        {"Session Test", 0, {0x800000, 0}, TWRC_SUCCESS, {MSG_XFERREADY}, 1, kDSXferReady},
        // A jam: its alert, then the end.
        {"Session Test", 0, {0x30000}, TWRC_CANCEL, {}, 1, kDSEnabled},
        // The bridge client hears of the end through the callback, the batch over.
        {"TWAINBridge", 1, {0x800000}, TWRC_SUCCESS, {MSG_XFERREADY}, 1, kDSEnabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.results.front()));
        gCallbacks.clear();
        presenter->requests.clear();
        open(std::string(c.product) == "TWAINBridge" ? "Apple Computer" : "Test Maker", c.product);
        setCap(CCAP_VUM_BLANKSKIP, 1);
        source->scanAhead.assign(c.results.begin(), c.results.end());
        presenter->answer = c.noPageAnswer;
        EXPECT_EQ(enable(false), c.expected);
        EXPECT_EQ(gCallbacks, c.callbacks);
        EXPECT_EQ(static_cast<int>(presenter->requests.size()), c.alerts);
        EXPECT_EQ(source->GetState(), c.state);
        if (source->GetState() != kDSEnabled) {
            TW_PENDINGXFERS pending{};
            ASSERT_EQ(entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
        }
        if (source->GetState() == kDSEnabled) {
            EXPECT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
        }
        EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    }
}

TEST_F(DSSessionTest, JamlessFeedingAsksTheWindowBetweenPages) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    open();
    setCap(CCAP_VUM_FEEDER_JAMLESS, 1);
    // A double feed with the page kept: scan again, then the page comes.
    source->scanAhead = {0x90000000, 0};
    ControllerScript::current().continueAnswer = 1;
    EXPECT_EQ(enable(false), TWRC_SUCCESS);
    EXPECT_EQ(ControllerScript::current().count("runModalContinueModeAlert"), 1);
    EXPECT_TRUE(ControllerScript::current().continueShowedImage);
    EXPECT_EQ(gCallbacks, std::vector<TW_UINT16>{MSG_XFERREADY});
    EXPECT_EQ(ControllerScript::current().count("suspendProgressWindow"), 1);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);

    // Stop: the double feed's alert, the window told to close, no callback.
    gCallbacks.clear();
    source->scanAhead = {0x90000000};
    ControllerScript::current().continueAnswer = 0;
    EXPECT_EQ(enable(false), TWRC_CANCEL);
    EXPECT_TRUE(gCallbacks.empty());
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(ControllerScript::current().count("closeRequest:0"), 1);
    EXPECT_EQ(source->GetState(), kDSEnabled);
}

TEST_F(DSSessionTest, WindowParametersShareTheSourcesObjects) {
    RegisterUIControllerClass(kUIControllerClassName, &FakeUIController::make);
    open();
    ASSERT_EQ(source->CreateUserInterface(), TWRC_SUCCESS);
    const auto* controller = dynamic_cast<FakeUIController*>(source->mWindowController.get());
    ASSERT_NE(controller, nullptr);
    const plist::Dictionary& parameters = controller->lastParameters;
    EXPECT_EQ(ControllerScript::current().calls, std::vector<std::string>{"setupMainUIWithParam:0"});
    EXPECT_EQ(parameters.find(kCapabilityObjectKey)->asPointer(), source->GetCapPool());
    EXPECT_EQ(parameters.find(kScannerObjectKey)->asPointer(), source->GetScanner());
    const auto* papers = static_cast<plist::Dictionary*>(parameters.find(kSupportedPapersKey)->asPointer());
    ASSERT_NE(papers, nullptr);
    EXPECT_TRUE(papers->contains("OriginalPapers"));
    EXPECT_TRUE(papers->contains("CustomPapers"));
    EXPECT_NE(parameters.find(kUserGammaDatasKey)->asPointer(), nullptr);

    // A set-up that fails leaves no controller.
    source->mWindowController.reset();
    ControllerScript::current().throwInSetup = true;
    EXPECT_EQ(source->CreateUserInterface(), TWRC_FAILURE);
    EXPECT_EQ(source->GetConditionCode(), TWCC_LOWMEMORY);
    EXPECT_EQ(source->mWindowController, nullptr);
}

}  // namespace
