// A stand-in for the bundle's window library: exports the controller factory, which
// refuses (as in a process without a window toolkit) unless ZTQ_TEST_WINDOW_ACCEPT is
// "1", and a count of shown windows for the test to read.
#include <cstdlib>
#include <memory>

#include "entry/UIController.h"

namespace {

int gShown = 0;

class TestWindowController : public CUIController {
public:
    void setupMainUIWithParam(const ztq::plist::Dictionary&, bool) override {}
    void showMainWindow() override { ++gShown; }
    bool isMainWindowVisible() const override { return gShown > 0; }
    void setShield(bool) override {}
    void suspendProgressWindow() override {}
    void hideProgressWindow() override {}
    void hideScanPanel() override {}
    void setScanPanelWorksWhenModal(bool) override {}
    void closeRequest(bool) override {}
    void updateColorModeControls() override {}
    void setScanImage(const ztq::imageio::PageBitmap&, int32_t, bool) override {}
    int runModalContinueModeAlert(bool, const std::string&) override { return 0; }
    int runModalRollerExchangeAlert(uint32_t, bool, bool) override { return 0; }
};

std::unique_ptr<CUIController> makeController() {
    return std::make_unique<TestWindowController>();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) UIControllerClass ComHalvorSystemsZtQ417ZTUIController() {
    const char* accept = std::getenv("ZTQ_TEST_WINDOW_ACCEPT");
    return accept != nullptr && accept[0] == '1' ? &makeController : nullptr;
}

extern "C" __attribute__((visibility("default"))) int ZtqTestWindowsShown() {
    return gShown;
}
