// The setting window's members; those not brought yet do nothing.
#include "AppMainCntlrAction.h"

#include "AppMainCntlr.h"
#include "PanelIBView.h"
#include "VuPopoverWindow.h"

namespace qmk {

AppMainCntlrAction::AppMainCntlrAction(AppMainCntlr& cntlr, MainOutlets& outlets)
    : AppMainCntlrPart(cntlr, outlets), mSettingWindow(cntlr, outlets) {}

void AppMainCntlrAction::prepareSettingWindow() {
    mSettingWindow.prepare(
        {[this](QObject* sender) { actionFromSettingWindow(sender); }, [this] { closeSettingWindow(); }});
    for (QWidget* grid :
         {outlets().InputPanel_IBView, outlets().OutputPanel_IBView, outlets().JobPanel_IBView}) {
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->setOpenSettingWindow(
                [this](int panelType, std::size_t index) { openSettingWindow(panelType, index); });
        }
    }
}

bool AppMainCntlrAction::isSettingWindowVisible() const {
    return outlets().SettingWindow != nullptr && outlets().SettingWindow->isVisible();
}
void AppMainCntlrAction::openSettingWindow(QObject*) {
    mSettingWindow.openSettingWindow(std::nullopt);
}
void AppMainCntlrAction::openSettingWindow(int panelType, std::size_t index) {
    mSettingWindow.openSettingWindow(SettingWindow::PanelRef{panelType, index});
}
void AppMainCntlrAction::actionFromSettingWindow(QObject*) {}
void AppMainCntlrAction::closeSettingWindow() {
    // The working panel ends with the balloon: later checks see no window.
    cntlr().setTmpPanelModel_Setting(nullptr);
}
bool AppMainCntlrAction::checkSettingValue(QObject* sender, const PanelModel* panelModel) {
    return mSettingWindow.checkSettingValue(sender, panelModel);
}
bool AppMainCntlrAction::checkFileFormat(QObject* sender, const PanelModel* panelModel) {
    return mSettingWindow.checkFileFormat(sender, panelModel);
}
void AppMainCntlrAction::createPanel(QObject*) {}

}  // namespace qmk
