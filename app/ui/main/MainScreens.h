// The main window and its screens, built in code: one factory per screen and one for the
// setting window's groups, each placing its views and tagged controls at the frames of
// MainFrames and filling the outlets. Texts, menus and limits come later, from the
// controller's preparation; the page strip and preview are stand-in views.
#pragma once

#include "MainOutlets.h"

class QMenuBar;

namespace ztq {
class VuSlider;
}

namespace qmk {

// The main window: its menu bar (MainMenus.h) above the content view.
ztq::VuWindow* makeMainWindow(MainOutlets& outlets);
// The screens, parentless and hidden until the window shows one.
QWidget* makeTopScreen(MainOutlets& outlets);
QWidget* makeScanScreen(MainOutlets& outlets);
// The setting window and its view groups, each group parentless until stacked.
void makeSettingWindow(MainOutlets& outlets);
// The about, process and completion windows with the process window's spinner.
void makeOtherWindows(MainOutlets& outlets);

// Keeps the content view's children as wide and high as the window below its menu bar.
void layoutMainWindow(MainOutlets& outlets);

}  // namespace qmk
