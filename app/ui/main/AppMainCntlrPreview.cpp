// The page strip and preview; the members not brought yet do nothing. The zoom, turn, crop
// and picture go to the preview view.
#include <QImage>

#include "AppMainCntlrPreview.h"
#include "PreviewBaseView.h"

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
void AppMainCntlrPreview::setScaleValue(float scale) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setScaleValue(scale);
    }
}
float AppMainCntlrPreview::scaleValue() const {
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->scaleValue() : 1.0f;
}
void AppMainCntlrPreview::setDegreeForRotate(float degree) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setDegreeForRotate(degree);
    }
}
void AppMainCntlrPreview::setRatioOfCrop(const ztq::RectU& ratio) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setRatioOfCrop(ratio);
    }
}
void AppMainCntlrPreview::setPreviewImage(const QImage& image) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setPreviewImage(image);
    }
}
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
void AppMainCntlrPreview::changeImageProcMode(QObject*) {}

}  // namespace qmk
