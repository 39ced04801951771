// The driver window's controller as the data source sees it, and the class lookup by
// name that stands in for the platform's class registry.
//
//   CUIController                 the messages the data source sends the controller
//   UIControllerClass             makes one controller ("alloc" + "init"); null: failed
//   RegisterUIControllerClass     the window library (or a test) makes its class known
//   LookUpUIControllerClass       the class of a name, or null
//
// Main thread only. No window types cross this interface.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/PropertyList.h"

class CUIController {
public:
    virtual ~CUIController() = default;
    // Prepares the main window with the data source's parameters; `scan` true for a scan
    // session, false for the settings only. Throws when the window cannot be set up.
    virtual void setupMainUIWithParam(const ztq::plist::Dictionary& parameters, bool scan) = 0;
    virtual void showMainWindow() = 0;
    virtual bool isMainWindowVisible() const = 0;
};

using UIControllerClass = std::unique_ptr<CUIController> (*)();

// Registers `controllerClass` under `name`; null removes the name.
void RegisterUIControllerClass(std::string_view name, UIControllerClass controllerClass);
UIControllerClass LookUpUIControllerClass(std::string_view name);
