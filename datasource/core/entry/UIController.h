// The driver window's controller as the data source sees it, and the class lookup by
// name that stands in for the platform's class registry.
//
//   CUIController                 the messages the data source sends the controller
//   UIControllerClass             makes one controller ("alloc" + "init"); null: failed
//   RegisterUIControllerClass     a test (or a host) makes a class known by name
//   LookUpUIControllerClass       the class of a name: a registered one, else the window
//                                 library's factory; null when there is none
//
// The window library is "libZTQ417UI.so" in the bundle's Contents/Frameworks/, loaded at
// the first lookup of kUIControllerClassName (and kept loaded). It exports the C
// function kUIControllerFactorySymbol (UIControllerFactory), which answers the class, or
// null when this process cannot show windows (no application object of the window
// toolkit runs the calling thread): the data source then treats the class as missing.
//
// Main thread only. No window types cross this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/PropertyList.h"

namespace ztq::imageio {
class PageBitmap;
}

class CUIController {
public:
    virtual ~CUIController() = default;
    // Prepares the main window with the data source's parameters; `scan` true for a scan
    // session, false for the settings only. Throws when the window cannot be set up.
    virtual void setupMainUIWithParam(const ztq::plist::Dictionary& parameters, bool scan) = 0;
    virtual void showMainWindow() = 0;
    virtual bool isMainWindowVisible() const = 0;

    // Shield windows over the visible driver windows.
    virtual void setShield(bool shield) = 0;
    virtual void suspendProgressWindow() = 0;
    virtual void hideProgressWindow() = 0;
    virtual void hideScanPanel() = 0;
    // Whether the scan panel works while another window is modal.
    virtual void setScanPanelWorksWhenModal(bool works) = 0;
    // Posts "CloseRequestNotification" a moment later; YES: the user confirmed.
    virtual void closeRequest(bool confirmed) = 0;
    virtual void updateColorModeControls() = 0;
    // A prescanned page for the preview, at `resolution` dots per inch.
    virtual void setScanImage(const ztq::imageio::PageBitmap& image, int32_t resolution, bool prescan) = 0;
    // The continue-mode dialog: the tag of the button that closed it (3 take the page,
    // 1 scan again, anything else stop).
    virtual int runModalContinueModeAlert(bool showHeldImage, const std::string& message) = 0;
    // The roller (or pad) replacement alert.
    virtual int runModalRollerExchangeAlert(uint32_t count, bool isPad, bool isBackgroundOnly) = 0;

    // The scan loop's panels. A window set without them takes these defaults: nothing
    // shown, nothing pressed.
    virtual void hideMainWindow() {}
    // The progress panel; idleProgress dispatches one event (at most 0.1 s) and answers
    // true once its stop button was used.
    virtual void showProgressWindow() {}
    virtual void resumeProgressWindow() {}
    virtual bool idleProgress() { return false; }
    // The floating scan panel (continue and stop buttons). updateScanPanel's word: bit 0
    // enables continue, bit 1 stop, bit 0x10000 shows "Scanning" instead of "Waiting".
    virtual void showScanPanel() {}
    virtual bool isScanPanelVisible() const { return false; }
    virtual void updateScanPanel(uint32_t status) { (void)status; }
    // Dispatches one event for the panel (at most 0.1 s).
    virtual void idleScanPanel() {}
    // 0 nothing pressed, 1 continue, 2 stop.
    virtual int scanPanelStatus() { return 0; }
    // The panel's own modal session while the user feeds a sheet by hand.
    virtual void beginScanPanelModalSession() {}
    virtual void setScanPanelOrigin() {}
    virtual void endScanPanelModalSession() {}
};

using UIControllerClass = std::unique_ptr<CUIController> (*)();
using UIControllerFactory = UIControllerClass (*)();

inline constexpr char kUIControllerLibraryName[] = "libZTQ417UI.so";
inline constexpr char kUIControllerFactorySymbol[] = "ComHalvorSystemsZtQ417ZTUIController";

// Registers `controllerClass` under `name`; null removes the name.
void RegisterUIControllerClass(std::string_view name, UIControllerClass controllerClass);
UIControllerClass LookUpUIControllerClass(std::string_view name);
