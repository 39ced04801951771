// The page strip, the preview picture and what the page editor reads of it, the page
// counters.
#pragma once

#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "uikit/RectU.h"

class QImage;
class QObject;
class QWidget;

namespace qmk {

class ImageInfoModel;
class PanelModel;

class AppMainCntlrPreview : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    // A page that arrived while a reviewed job scans: savePreviewImage. The page collector
    // waits on the main thread meanwhile, holding no page-list lock.
    void displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page);
    // Shows the page's thumbnail in the preview and appends a copy of it to the strip,
    // selected and shown; the page drops its own thumbnail. Nothing without one.
    void savePreviewImage(int index, const std::shared_ptr<ImageInfoModel>& page);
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
    // The preview picture of page `index`: from its edited copy when that loads, else from
    // its raw file, fitted to the screen's area; 4 times that for 1-bit pages and with
    // isFitSize false (for zooming, once until a fitted picture follows). A page, file or
    // picture that cannot be had leaves the preview as it is.
    void createPreviewImage(int index, bool isFitSize);
    // The page number field 4004 and count 4005; only the shown page is marked selected.
    void updatePageDisplay();
    // 4100, 4200, 4300, 4042 and 4020 are enabled exactly when the strip has pages; with
    // none a running page edit is cancelled.
    void updateControls();
    // The output pager: 4036 one back, 4038 one on, wrapping within the outputs not yet
    // finished; any other sender shows the job's current output.
    void setCurrentOutput(QObject* sender);
    // The scan job's input and output lines, and the pager (hidden below two outputs).
    void showScanInfo();
    // The preview made ready for a scan, and put back when it ends.
    void setupPreviewByStartScan();
    void restorePreviewByEndScan();

    // The preview view's picture, turn, crop and smallest crop, edit modes and redraw.
    QImage previewImage() const;
    float degreeForRotate() const;
    ztq::RectU ratioOfCrop() const;
    ztq::SizeU ratioOfCropMinSize() const;
    void setPreviewEditModes(bool processing, bool transform, bool rotate);
    void redrawPreview();

private:
    QWidget* scanControl(int tag) const;
};

}  // namespace qmk
