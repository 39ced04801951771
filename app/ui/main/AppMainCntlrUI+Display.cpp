// The display by application state, the page edit area, the progress, completion and
// about windows and the first-run guide. The members that those parts of the window
// have not brought yet do nothing.
#include "AppMainCntlrUI.h"

namespace qmk {

// --- display by state and start-screen modes
void AppMainCntlrUI::updateUIByAppState() {}
void AppMainCntlrUI::redrawScanAnimationView() {}
void AppMainCntlrUI::updateMainTopDisplay(QObject*, bool) {}
void AppMainCntlrUI::showDarkShield() {}
void AppMainCntlrUI::hideDarkShield() {}

// --- progress, completion and about windows, first-run guide
void AppMainCntlrUI::initAboutWindow() {}
void AppMainCntlrUI::showQmkAbout(QObject*) {}
void AppMainCntlrUI::showQmkNavigation() {}
void AppMainCntlrUI::hideQmkNavigation() {}
void AppMainCntlrUI::startProcWindow() {}
void AppMainCntlrUI::endProcWindow() {}
void AppMainCntlrUI::setStateInfoStrForProcWin(const std::string&, const std::string&) {}
void AppMainCntlrUI::setStateInfoStrForProcWinForPfm(const std::string&, const std::string&) {}
void AppMainCntlrUI::startCompleteWindowByPerform() {}
void AppMainCntlrUI::endCompleteWindow() {}

}  // namespace qmk
