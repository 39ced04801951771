// The members of AppMainCntlrAction, AppMainCntlrIBView and AppMainCntlrPreview that the
// setting window, the grids' data source and the page strip have not brought yet.
#include <QImage>

#include "AppMainCntlrParts.h"
#include "VuPopoverWindow.h"

namespace qmk {

// Gives the window's concerns their neutral behaviour: requests return without touching the
// outlets or the controller, checks pass, and queries answer with empty or default values. Only
// the setting window's visibility is read from live state, and its pointer is tested first, so a
// null outlet counts as not visible. Nothing is stored here, so the calls may come in any order.
bool AppMainCntlrAction::isSettingWindowVisible() const {
    return outlets().SettingWindow != nullptr && outlets().SettingWindow->isVisible();
}
void AppMainCntlrAction::openSettingWindow(QObject*) {}
void AppMainCntlrAction::actionFromSettingWindow(QObject*) {}
// Passes whatever it is given; neither argument is read, so both may be null.
bool AppMainCntlrAction::checkSettingValue(QObject*, const PanelModel*) {
    return true;
}
bool AppMainCntlrAction::checkFileFormat(QObject*, const PanelModel*) {
    return true;
}
void AppMainCntlrAction::createPanel(QObject*) {}

void AppMainCntlrIBView::createIBViewMenu() {}
void AppMainCntlrIBView::createPreviewIBViewMenu() {}
void AppMainCntlrIBView::imageBrowserSelectionDidChange() {}
// An empty list means nothing is selected. The setter below drops its argument, so a set followed
// by a get still gives an empty list.
std::vector<int> AppMainCntlrIBView::pageStripSelectionIndexes() const {
    return {};
}
void AppMainCntlrIBView::setPageStripSelectionIndexes(const std::vector<int>&) {}

void AppMainCntlrPreview::displayOfPreview(int, std::shared_ptr<ImageInfoModel>) {}
void AppMainCntlrPreview::renewTempArrayOfPre() {}
void AppMainCntlrPreview::reloadPageStrip() {}
void AppMainCntlrPreview::setIsValidMouseDragged(bool) {}
ztq::RectU AppMainCntlrPreview::pageStripItemFrame(int) const {
    return {};
}
ztq::RectU AppMainCntlrPreview::pageStripVisibleRect() const {
    return {};
}
void AppMainCntlrPreview::scrollPageStripToPoint(ztq::PointU) {}
ztq::SizeU AppMainCntlrPreview::pageStripCellSize() const {
    return {};
}
void AppMainCntlrPreview::setPageStripCellSize(ztq::SizeU) {}
ztq::SizeU AppMainCntlrPreview::pageStripIntercellSpacing() const {
    return {};
}
float AppMainCntlrPreview::pageStripZoomValue() const {
    return 0;
}
void AppMainCntlrPreview::setPageStripZoomValue(float) {}
void AppMainCntlrPreview::setCellSizeOfPreImageIBView() {}
void AppMainCntlrPreview::setScaleValue(float) {}
// 1 is the neutral factor: a caller that multiplies or divides by it keeps its size, where 0 would
// collapse the size or divide by zero.
float AppMainCntlrPreview::scaleValue() const {
    return 1.0f;
}
void AppMainCntlrPreview::setDegreeForRotate(float) {}
void AppMainCntlrPreview::setRatioOfCrop(const ztq::RectU&) {}
void AppMainCntlrPreview::setPreviewImage(const QImage&) {}
void AppMainCntlrPreview::createPreviewImage(int, bool) {}
void AppMainCntlrPreview::updatePageDisplay() {}
void AppMainCntlrPreview::updateControls() {}
void AppMainCntlrPreview::setCurrentOutput(QObject*) {}
void AppMainCntlrPreview::showScanInfo() {}
void AppMainCntlrPreview::changeBriCont(QObject*) {}
void AppMainCntlrPreview::changeStraighten(QObject*) {}
void AppMainCntlrPreview::changeTrimming(QObject*) {}

}  // namespace qmk
