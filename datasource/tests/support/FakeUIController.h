// A driver-window controller for tests: every message is recorded by name in the
// shared ControllerScript, dialogs answer what the script says. Register
// FakeUIController::make under kUIControllerClassName; reset the script in each test.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry/UIController.h"
#include "imageio/PageBitmap.h"

namespace ztq::ds::test {

// The script lives outside the controller, so a test can set answers before a fake exists and read
// the record after it has been destroyed. `made` minus `released` is the number of fakes alive
// since the last reset.
struct ControllerScript {
    std::vector<std::string> calls;  // message names, in order
    int made = 0;
    int released = 0;
    bool throwInSetup = false;
    // showMainWindow sets this and no method of the fake clears it, so a test sets it back itself
    // or through reset().
    bool visible = false;
    int continueAnswer = 0;
    bool continueShowedImage = false;
    std::string continueMessage;
    std::vector<bool> rollerAlerts;  // isPad of each roller alert
    // -1 means that no image has arrived, which keeps it apart from an image of zero rows.
    int64_t scanImageRows = -1;
    bool scanImagePrescan = false;

    static ControllerScript& current() {
        static ControllerScript script;
        return script;
    }
    // Assigns over the one static object, so references taken from current() stay valid. The
    // counters start again too: a fake still alive at this point later raises `released` without a
    // matching `made`.
    static void reset() { current() = ControllerScript{}; }
    // Compares whole names, including the suffix that carries a bool argument: after
    // setShield(true), count("setShield:1") is 1 and count("setShield") is 0.
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& call : calls) {
            n += call == name ? 1 : 0;
        }
        return n;
    }
};

class FakeUIController : public CUIController {
public:
    FakeUIController() { ++script().made; }
    ~FakeUIController() override { ++script().released; }

    void setupMainUIWithParam(const plist::Dictionary& parameters, bool scan) override {
        record(scan ? "setupMainUIWithParam:1" : "setupMainUIWithParam:0");
        lastParameters = parameters;
        // Thrown after the call and its parameters are stored, so a test of the failure path can
        // still see what was asked for.
        if (script().throwInSetup) {
            throw std::runtime_error("no window");
        }
    }
    void showMainWindow() override {
        record("showMainWindow");
        script().visible = true;
    }
    bool isMainWindowVisible() const override { return script().visible; }
    void setShield(bool shield) override { record(shield ? "setShield:1" : "setShield:0"); }
    void suspendProgressWindow() override { record("suspendProgressWindow"); }
    void hideProgressWindow() override { record("hideProgressWindow"); }
    void hideScanPanel() override { record("hideScanPanel"); }
    void setScanPanelWorksWhenModal(bool works) override {
        record(works ? "setScanPanelWorksWhenModal:1" : "setScanPanelWorksWhenModal:0");
    }
    void closeRequest(bool confirmed) override { record(confirmed ? "closeRequest:1" : "closeRequest:0"); }
    void updateColorModeControls() override { record("updateColorModeControls"); }
    void setScanImage(const imageio::PageBitmap& image, int32_t, bool prescan) override {
        record("setScanImage");
        // Keeps the height and not the pixels, so the image need not outlive the call.
        script().scanImageRows = image.height();
        script().scanImagePrescan = prescan;
    }
    int runModalContinueModeAlert(bool showHeldImage, const std::string& message) override {
        record("runModalContinueModeAlert");
        script().continueShowedImage = showHeldImage;
        script().continueMessage = message;
        return script().continueAnswer;
    }
    int runModalRollerExchangeAlert(uint32_t, bool isPad, bool) override {
        record("runModalRollerExchangeAlert");
        script().rollerAlerts.push_back(isPad);
        // A fixed answer, unlike the continue alert's, which comes from the script.
        return 0;
    }

    static std::unique_ptr<CUIController> make() { return std::make_unique<FakeUIController>(); }

    // Belongs to this instance and goes with it, unlike the script.
    plist::Dictionary lastParameters;

protected:
    static ControllerScript& script() { return ControllerScript::current(); }
    static void record(std::string name) { script().calls.push_back(std::move(name)); }
};

}  // namespace ztq::ds::test
