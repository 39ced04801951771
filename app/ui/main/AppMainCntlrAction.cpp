// The setting window's members; those not brought yet do nothing.
#include "AppMainCntlrAction.h"
#include "VuPopoverWindow.h"

namespace qmk {

bool AppMainCntlrAction::isSettingWindowVisible() const {
    return outlets().SettingWindow != nullptr && outlets().SettingWindow->isVisible();
}
void AppMainCntlrAction::openSettingWindow(QObject*) {}
void AppMainCntlrAction::actionFromSettingWindow(QObject*) {}
bool AppMainCntlrAction::checkSettingValue(QObject*, const PanelModel*) {
    return true;
}
bool AppMainCntlrAction::checkFileFormat(QObject*, const PanelModel*) {
    return true;
}
void AppMainCntlrAction::createPanel(QObject*) {}

}  // namespace qmk
