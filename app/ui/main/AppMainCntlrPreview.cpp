// The page strip and preview; the members not brought yet do nothing.
#include <QImage>

#include "AppMainCntlrPreview.h"

namespace qmk {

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
void AppMainCntlrPreview::setupPreviewByStartScan() {}
void AppMainCntlrPreview::restorePreviewByEndScan() {}
void AppMainCntlrPreview::changeBriCont(QObject*) {}
void AppMainCntlrPreview::changeStraighten(QObject*) {}
void AppMainCntlrPreview::changeTrimming(QObject*) {}

}  // namespace qmk
