// The page strip, the preview picture, the page counters and the page editor's fields.
#pragma once

#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "uikit/RectU.h"

class QImage;
class QObject;

namespace qmk {

class ImageInfoModel;
class PanelModel;

class AppMainCntlrPreview : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    void displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page);
    void renewTempArrayOfPre();
    void reloadPageStrip();
    void setIsValidMouseDragged(bool isValid);
    ztq::RectU pageStripItemFrame(int index) const;
    ztq::RectU pageStripVisibleRect() const;
    void scrollPageStripToPoint(ztq::PointU origin);
    ztq::SizeU pageStripCellSize() const;
    void setPageStripCellSize(ztq::SizeU size);
    ztq::SizeU pageStripIntercellSpacing() const;
    float pageStripZoomValue() const;
    void setPageStripZoomValue(float zoom);
    void setCellSizeOfPreImageIBView();
    void setScaleValue(float scale);
    float scaleValue() const;
    void setDegreeForRotate(float degree);
    void setRatioOfCrop(const ztq::RectU& ratio);
    void setPreviewImage(const QImage& image);
    void createPreviewImage(int index, bool isFitSize);
    void updatePageDisplay();
    void updateControls();
    void setCurrentOutput(QObject* sender);
    void showScanInfo();
    // The preview made ready for a scan, and put back when it ends.
    void setupPreviewByStartScan();
    void restorePreviewByEndScan();

    // The page editor's delayed field actions (the output side's page editor).
    void changeBriCont(QObject* sender);
    void changeStraighten(QObject* sender);
    void changeTrimming(QObject* sender);
    void changeImageProcMode(QObject* sender);
};

}  // namespace qmk
