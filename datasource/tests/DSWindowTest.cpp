// The enables with the driver window, against a controller class registered by the test:
// the parameters it is set up with, the states, a set-up that throws, and the settings
// saved when the shown window is disabled. The source is opened in this process on a
// virtual scanner and takes the device lock (the tests share its resource).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "caps/CapRecord.h"
#include "entry/DataSource.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Preferences.h"
#include "support/FakeUIController.h"
#include "usb/UsbConfig.h"
#include "vscanner/VirtualScanner.h"

namespace {

namespace plist = ztq::plist;

// What the registered class's controllers saw; reset by each test.
struct ControllerLog {
    int made = 0;
    int released = 0;
    int setups = 0;
    bool scan = false;
    void* pool = nullptr;
    bool shown = false;
    bool throwInSetup = false;
} gLog;

class FakeController : public ztq::ds::test::FakeUIController {
public:
    FakeController() { ++gLog.made; }
    ~FakeController() override { ++gLog.released; }
    void setupMainUIWithParam(const plist::Dictionary& parameters, bool scan) override {
        ++gLog.setups;
        gLog.scan = scan;
        const plist::Value* pool = parameters.find(kCapabilityObjectKey);
        gLog.pool = pool != nullptr ? pool->asPointer() : nullptr;
        if (gLog.throwInSetup) {
            throw std::runtime_error("no window");
        }
    }
    void showMainWindow() override { gLog.shown = true; }
    bool isMainWindowVisible() const override { return gLog.shown; }
};

std::unique_ptr<CUIController> makeFakeController() {
    return std::make_unique<FakeController>();
}

class DSWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = {};
        plist::Dictionary config;
        config.set("USBBackend", "virtual");
        ASSERT_TRUE(plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), plist::Value(config)));
        scanner->plugIn();
        RegisterUIControllerClass(kUIControllerClassName, &makeFakeController);
        std::strcpy(app.ProductName, "Window Test");
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
        RegisterUIControllerClass(kUIControllerClassName, nullptr);
        scanner->unplug();
    }

    TW_UINT16 entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return DS_Entry(&app, dg, dat, msg, data);
    }
    TW_UINT16 status() {
        TW_STATUS s{};
        EXPECT_EQ(entry(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }
    TW_INT32 state() const { return CDataSource::sDataSource->GetState(); }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner =
        std::make_shared<ztq::vscanner::VirtualScanner>();
    TW_IDENTITY app{};
    TW_IDENTITY identity{};
};

TEST_F(DSWindowTest, EnableWithTheWindowShowsItForAScan) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = TRUE_TW;
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(state(), kDSEnabled);
    EXPECT_EQ(gLog.setups, 1);
    EXPECT_TRUE(gLog.scan);
    EXPECT_TRUE(gLog.shown);
    EXPECT_EQ(gLog.pool, CDataSource::sDataSource->GetCapPool());

    // Disabling a shown window keeps the settings.
    auto prefs = ztq::ds::DataSourcePreferences();
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(state(), kDSOpen);
    EXPECT_EQ(gLog.released, 1);
    prefs->reload();
    EXPECT_TRUE(prefs->get("CapData").has_value());
    EXPECT_TRUE(prefs->get("CapDataVersion").has_value());
}

TEST_F(DSWindowTest, SettingsOnlyWindowIsSetUpForSettings) {
    TW_USERINTERFACE ui{};
    ASSERT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
    EXPECT_EQ(state(), kDSEnabled);
    EXPECT_FALSE(gLog.scan);
    EXPECT_TRUE(gLog.shown);
    // A second enable is out of sequence.
    EXPECT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
}

TEST_F(DSWindowTest, SetUpThatThrowsLeavesTheSourceOpenAndDeaf) {
    gLog.throwInSetup = true;
    TW_USERINTERFACE ui{};
    ui.ShowUI = TRUE_TW;
    EXPECT_EQ(entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_LOWMEMORY);
    EXPECT_EQ(state(), kDSOpen);
    EXPECT_EQ(gLog.made, gLog.released);
    EXPECT_FALSE(gLog.shown);
    // Nobody observes the session's notifications any more.
    ztq::NotificationCenter::defaultCenter().post(kXferReadyNotification);
    EXPECT_EQ(state(), kDSOpen);
}

}  // namespace
