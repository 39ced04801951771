// The controller's window members that later parts of the window bring, one class per
// concern. Each holds the core's controller and the window's outlets; the main window
// class (AppMainCntlrUI) owns one of each and hands them the core's calls.
//
//   AppMainCntlrAction    the panel setting window: opening, actions, checks, creation
//   AppMainCntlrIBView    the grids' data source, context menus and drag and drop
//   AppMainCntlrPreview   the page strip, the preview picture and the page counters
//
// Bodies that are still empty do nothing; they are the places those parts fill.
#pragma once

#include <memory>
#include <vector>

#include "MainOutlets.h"
#include "uikit/RectU.h"

class QImage;
class QObject;

namespace qmk {

class AppMainCntlr;
class ImageInfoModel;
class PanelModel;

class AppMainCntlrPart {
public:
    AppMainCntlrPart(AppMainCntlr& cntlr, MainOutlets& outlets) : mCntlr(cntlr), mOutlets(outlets) {}
    virtual ~AppMainCntlrPart() = default;
    AppMainCntlrPart(const AppMainCntlrPart&) = delete;
    AppMainCntlrPart& operator=(const AppMainCntlrPart&) = delete;

    AppMainCntlr& cntlr() const { return mCntlr; }
    MainOutlets& outlets() const { return mOutlets; }

private:
    AppMainCntlr& mCntlr;
    MainOutlets& mOutlets;
};

class AppMainCntlrAction : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    bool isSettingWindowVisible() const;
    // [panel type, index] of the clicked panel, or none: the scan job's outputs.
    void openSettingWindow(QObject* sender);
    // The setting window's control actions, text fields 2206 and 2302 included.
    void actionFromSettingWindow(QObject* sender);
    bool checkSettingValue(QObject* sender, const PanelModel* panelModel);
    // NO when the JPEG output does not fit a black-and-white input (sender may be null).
    bool checkFileFormat(QObject* sender, const PanelModel* panelModel);
    // A create-panel menu's item (tag type * 65536 + preset position).
    void createPanel(QObject* sender);
};

class AppMainCntlrIBView : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    void createIBViewMenu();
    void createPreviewIBViewMenu();
    void imageBrowserSelectionDidChange();
    std::vector<int> pageStripSelectionIndexes() const;
    void setPageStripSelectionIndexes(const std::vector<int>& indexes);
};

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

    // The page editor's delayed field actions (the output side's page editor).
    void changeBriCont(QObject* sender);
    void changeStraighten(QObject* sender);
    void changeTrimming(QObject* sender);
};

}  // namespace qmk
