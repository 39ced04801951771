// What the application core needs of the main window. The window's classes implement it
// and install themselves as the current one; the core's tests use a recording stub.
//
//   MainWindowServices::current / setCurrent   the running window, null while none
//
//   state display    the window's update for a new state, the scanning screen's
//                    animation view and controls, the content view's redisplay
//   start screen     layouts, context menus, the first-run guide, the setting window
//   scan screen      page strip, preview, edit area, page and output lines
//   windows          progress window and its state lines, completion window, modal
//                    children with their shields, the windows a driver window is
//                    hosted over
//   panel pictures   cell sizes and images of the panel grids, the kit's images
//   plug-in menus    the pop-ups and start-screen menus that the plug-in host fills
//
// Every member is called on the main thread. A sender or control is the window's own
// object (its int property "tag" names it), never owned by the core. The core reads and
// sets a control through its Qt properties: "visible", "enabled", "text" (a button's
// title, a field's text), "toolTip", "down" (the pressed look); the zoom slider's
// "value", "minValue", "maxValue" and "altIncrementValue" are reals. The page navigation
// (4003 to 4006) sits in a group of its own, 4003's parent object, shown and hidden as one.
//
// Page-strip geometry is in the strip's document coordinates, y up (ImageBrowserView's).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/RectU.h"

class QImage;
class QMenu;
class QObject;
class QWidget;

namespace qmk {

class FileFormatPopUpButton;
class ImageInfoModel;
class OutputTypePopUpButton;
class PanelModel;

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // --- state display
    // Refreshes the window for the state just stored (appState of the controller). On 204
    // and 205 it shows the output-setting button and closes the progress window; the
    // controller then records the error and falls back to 104 itself.
    virtual void updateUIByAppState() = 0;
    // Redraws the scanning screen's animation view at once.
    virtual void redrawScanAnimationView() = 0;
    // Marks the main window's content view as needing display.
    virtual void setMainContentNeedsDisplay() = 0;
    // The scanning screen's control with `tag` (4042: the output button), null when none.
    virtual QObject* scanScreenControl(int tag) = 0;
    // The start screen's control with `tag` (1032: the scan button), null when none.
    virtual QObject* startScreenControl(int /*tag*/) { return nullptr; }
    // Shows the main window again after a start by the scanner button kept it hidden.
    virtual void revealMainWindow() = 0;
    // Brings the main window to the front.
    virtual void orderFrontMainWindow() = 0;
    // Activates the application ignoring other applications and makes the main window
    // key and front (as far as the window manager lets it).
    virtual void activateMainWindow() { orderFrontMainWindow(); }
    // An application-modal window or a sheet of the main window is open.
    virtual bool isModalWindowShown() const { return false; }

    // --- start-up and quit layout
    // Sizes the main window between 800 x 600 and its screen and places it: at the stored
    // frame kept on the screen, or (nullopt) at 982 x 720 centred. It stays hidden.
    virtual void placeMainWindow(const std::optional<ztq::RectU>& /*storedFrame*/) {}
    // The main window's frame (y-up, screen coordinates), nullopt without a window.
    virtual std::optional<ztq::RectU> mainWindowFrame() const { return std::nullopt; }
    // The height of the start screen's first split pane.
    virtual float step1PaneHeight() const { return 0; }
    virtual void setStep1PaneHeight(float /*height*/) {}

    // The two screens, and the preview's scroll view inside the scanning screen.
    enum class ScreenView { Top, Scan, PreviewScroll };
    // Puts the start screen (Top) or the scanning screen (Scan) into the main window's
    // content, sized to it, and recomputes the key-view loop.
    virtual void setMainContentView(ScreenView which) = 0;
    // The object that "ViewFrameDidChangeNotification" names as sender for that view
    // (the widget's own pointer); null while it does not exist.
    virtual const void* screenView(ScreenView which) = 0;

    // --- start screen
    // Switches the start screen's layouts; a null sender switches by what is showing.
    virtual void updateMainTopDisplay(QObject* sender, bool isAnime) = 0;
    virtual void initEditImageView() = 0;
    // Fill the seven context menus of the grids and the page strip.
    virtual void createIBViewMenu() = 0;
    virtual void createPreviewIBViewMenu() = 0;
    virtual void showQmkNavigation() = 0;
    virtual void hideQmkNavigation() = 0;
    // The job grid, the object its "kPanelIBViewClickCellNotification" names as sender;
    // null while it does not exist.
    virtual const void* jobGridView() const { return nullptr; }
    // The panel setting window is on screen.
    virtual bool isSettingWindowVisible() const = 0;
    // Opens the setting window of the clicked panel (null: none).
    virtual void openSettingWindow(QObject* sender) = 0;
    virtual void showQmkAbout(QObject* sender) = 0;
    // The settings check before a scan and before the output stage: shows the error panel
    // and answers false when the panel's plug-in, file name, format or folder fails.
    virtual bool checkSettingValue(QObject* sender, const PanelModel* panelModel) = 0;

    // --- scan screen
    // Shows page `index`, newly transferred, in the page strip and preview.
    virtual void displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page) = 0;
    // Rebuilds the page strip from the page list.
    virtual void renewTempArrayOfPre() = 0;
    // Redraws the page strip from its items; the selected pages in strip order.
    virtual void reloadPageStrip() = 0;
    virtual std::vector<int> pageStripSelectionIndexes() const = 0;
    virtual void setIsValidMouseDragged(bool isValid) = 0;
    // Replaces the strip's selection (indexes past the items are dropped).
    virtual void setPageStripSelectionIndexes(const std::vector<int>& indexes) = 0;
    // The strip's selection-changed handler.
    virtual void imageBrowserSelectionDidChange() = 0;
    virtual ztq::RectU pageStripItemFrame(int index) const = 0;
    virtual ztq::RectU pageStripVisibleRect() const = 0;
    // Scrolls so that the visible rectangle's origin is the point, as far as it goes.
    virtual void scrollPageStripToPoint(ztq::PointU origin) = 0;
    virtual ztq::SizeU pageStripCellSize() const = 0;
    virtual void setPageStripCellSize(ztq::SizeU size) = 0;
    virtual ztq::SizeU pageStripIntercellSpacing() const = 0;
    // The strip's zoom, the fraction of the pane width one cell with its spacing takes.
    virtual float pageStripZoomValue() const = 0;
    virtual void setPageStripZoomValue(float zoom) = 0;
    // While the preview pane shows, the strip's cells are fitted to the pane width.
    virtual void setCellSizeOfPreImageIBView() = 0;
    // The preview pane beside the strip (hidden: thumbnails only).
    virtual bool isPreviewPaneShown() const = 0;
    virtual void setPreviewPaneShown(bool isShown) = 0;
    virtual float thumbnailPaneWidth() const = 0;
    virtual void setThumbnailPaneWidth(float width) = 0;
    // The preview view's zoom (1.0 fitted), turn in degrees and crop in fractions.
    virtual void setScaleValue(float scale) = 0;
    virtual void setDegreeForRotate(float degree) = 0;
    virtual void setRatioOfCrop(const ztq::RectU& ratio) = 0;
    // The main window's minimum size and the preview area's frame size (zero when absent).
    virtual ztq::SizeU mainWindowMinSize() const { return {}; }
    virtual ztq::SizeU previewAreaSize() const { return {}; }
    // The preview's picture; a null image clears it.
    virtual void setPreviewImage(const QImage& image) = 0;
    // Rebuilds page `index`'s preview, fitted to the screen or at the zoom size.
    virtual void createPreviewImage(int index, bool isFitSize) = 0;
    virtual void updatePageDisplay() = 0;
    // Enables the editor's toggle buttons exactly when there are pages.
    virtual void updateControls() = 0;
    // With null shows the scan job's current output in the output pager and line.
    virtual void setCurrentOutput(QObject* sender) = 0;
    virtual void showHideEditImageDisplay(bool isShow, bool isAnime) = 0;
    virtual bool isEditImageDisplayShown() const = 0;
    // Shows the panel of an edit toggle button that is on and hides the others; null
    // switches the open panel's button off and hides it.
    virtual void updateEditImageViews(QObject* button, bool isAnime) = 0;

    // --- page editor: the edit panels' parts that are no plain control, and the preview
    // Whether edit panel 0 (processing), 1 (transform) or 2 (rotate) shows its content.
    virtual bool isEditPanelShown(int /*panel*/) const { return false; }
    // Puts the sample grid (true) or the manual controls into the processing panel;
    // false when that one is there already.
    virtual bool showImageProcSubView(bool /*typical*/) { return false; }
    // The picture of sample button `tag` (4110-4118).
    virtual void setEditSampleImage(int /*tag*/, const QImage& /*image*/) {}
    // The preview's picture as it shows it, its edit modes, turn, crop and smallest crop
    // (fractions of the picture), and its redraw.
    virtual QImage previewImage() const = 0;
    virtual void setPreviewEditModes(bool /*processing*/, bool /*transform*/, bool /*rotate*/) {}
    virtual float degreeForRotate() const { return 0; }
    virtual ztq::RectU ratioOfCrop() const { return {}; }
    virtual ztq::SizeU ratioOfCropMinSize() const { return {}; }
    virtual void redrawPreview() {}
    // The window recomputes its keyboard loop.
    virtual void recalculateKeyViewLoop() {}

    // --- progress and completion windows
    // A second start while the progress window is open does nothing.
    virtual void startProcWindow() = 0;
    virtual void endProcWindow() = 0;
    // Sets the progress window's status and info texts.
    virtual void setStateInfoStrForProcWin(const std::string& state, const std::string& info) = 0;
    // Shows `label` and `text` as the state information of the progress window.
    virtual void setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) = 0;
    // The progress window, the parent of a plug-in's hand-off; null while there is none.
    virtual QWidget* procWindow() { return nullptr; }
    // Enables or disables the progress window's control with `tag` (6002: its cancel button).
    virtual void setProcWindowControlEnabled(int /*tag*/, bool /*enabled*/) {}
    // Opens the completion window for the controller's completion copy.
    virtual void startCompleteWindowByPerform() = 0;
    virtual void endCompleteWindow() = 0;

    // The windows a data source window is hosted over, null while absent, and whether the
    // progress window is on screen (the setting window's is isSettingWindowVisible).
    virtual QWidget* processWindow() { return nullptr; }
    virtual bool isProcessWindowVisible() const { return false; }
    virtual QWidget* settingWindow() { return nullptr; }
    virtual QWidget* mainWindowWidget() { return nullptr; }
    // Facts of any top-level window, and bringing one to the front.
    virtual bool isWindowVisible(const QWidget* /*window*/) const { return false; }
    virtual bool isKeyWindow(const QWidget* /*window*/) const { return false; }
    virtual void orderFrontWindow(QWidget* /*window*/) {}

    // Runs `window` as a modal child of `parent`, shielding the parent; `completeBlock`
    // (may be empty) runs when the modal run ends.
    virtual void beginModalWindow(QWidget* window, QWidget* parent, bool isAnimate,
                                  std::function<void()> completeBlock) = 0;
    virtual void endModalWindow(QWidget* window, bool orderOut) = 0;
    // Covers `window` with its shield, or takes the shield away.
    virtual void setShieldWindow(QWidget* window, bool on) = 0;

    // --- panel pictures
    struct CellSize {
        double width = 0;
        double height = 0;
    };
    // The grid cell of `model` at panel size type `panelSizeType`.
    virtual CellSize makePanelSize(const PanelModel& model, int panelSizeType) = 0;
    // The cell sizes of the input, output and job grids.
    virtual void setPanelCellSizes(const CellSize& input, const CellSize& output, const CellSize& job) = 0;
    // The three panel grids reload their panels.
    virtual void reloadPanelGrids() = 0;
    // Makes the panel images of every panel of the list.
    virtual void createPanelImageWithList(const std::vector<std::shared_ptr<PanelModel>>& list,
                                          int panelSizeType) = 0;
    virtual void clearIconCache() = 0;
    // One of the kit's fourteen interface images (tag 0-13), a null image for other tags.
    virtual QImage imagePartsAtTag(int tag) = 0;

    // --- plug-in menus (null when the window has none)
    // The setting window's output-type pop-up (tag 2202) and file-format pop-up (2210).
    virtual OutputTypePopUpButton* outputTypePopUpButton() { return nullptr; }
    virtual FileFormatPopUpButton* fileFormatPopUpButton() { return nullptr; }
    // The menu of the start screen's button `tag`: 1022 makes an output, 1040 a job.
    virtual QMenu* startScreenButtonMenu(int /*tag*/) { return nullptr; }

    // The window the core talks to; null before the window exists and after it is gone.
    static MainWindowServices* current();
    static void setCurrent(MainWindowServices* services);
};

}  // namespace qmk
