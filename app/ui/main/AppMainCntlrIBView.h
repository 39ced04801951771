// The panel grids' and page strip's data source, context menus and drag and drop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "imagebrowser/ImageBrowserView.h"
#include "uikit/RectU.h"

class QAction;
class QImage;
class QMenu;
class QMimeData;
class QString;
class QMouseEvent;

namespace ztq {
class PanelIBView;
}
class QObject;

namespace qmk {

class ImageIBView;
class ImageInfoModel;
class PanelModel;

// Scrolls the grid to the item (10 points above it) when its scroller shows and the item is not
// wholly visible.
void scrollItemIntoView(ztq::PanelIBView* view, std::size_t index);

// The drag marker's MIME type; its text is "PanelType_0" to "PanelType_2" or
// "PanelType_PreImage".
inline constexpr const char* kPanelTypeMimeType = "application/x-quillmark-paneltype";

class AppMainCntlrIBView : public AppMainCntlrPart,
                           public ztq::ImageBrowserDataSource,
                           public ztq::ImageBrowserDelegate,
                           public ztq::ImageBrowserDraggingDestination {
public:
    AppMainCntlrIBView(AppMainCntlr& cntlr, MainOutlets& outlets);
    ~AppMainCntlrIBView() override;

    // The grids' panel and background menus, filled once; item tags are panel type *
    // 65536 + number.
    void createIBViewMenu();
    // The page menu, filled once; item tags are the numbers.
    void createPreviewIBViewMenu();
    // A change of the page strip's selection (also when called by the controller): the
    // last newly selected page is shown.
    void imageBrowserSelectionDidChange();
    std::vector<int> pageStripSelectionIndexes() const;
    void setPageStripSelectionIndexes(const std::vector<int>& indexes);

    // --- data source: the page strip serves the controller's page-strip items, each
    // titled with its page number
    std::size_t numberOfItemsInImageBrowser(ztq::ImageBrowserView* view) override;
    std::shared_ptr<ztq::ImageBrowserItem> itemAtIndex(ztq::ImageBrowserView* view,
                                                       std::size_t index) override;

    // --- delegate
    void imageBrowserSelectionDidChange(ztq::ImageBrowserView* view) override;

    void cellWasDoubleClickedAtIndex(ztq::ImageBrowserView* view, std::size_t index) override;
    void cellWasRightClickedAtIndex(ztq::ImageBrowserView* view, std::size_t index,
                                    QMouseEvent* event) override;
    void backgroundWasRightClickedWithEvent(ztq::ImageBrowserView* view, QMouseEvent* event) override;
    void removeItemsAtIndexes(ztq::ImageBrowserView* view, const ztq::IndexSet& indexes) override;
    bool moveItemsAtIndexes(ztq::ImageBrowserView* view, const ztq::IndexSet& indexes,
                            std::size_t destination) override;
    // Writes the browser's drag marker.
    std::size_t writeItemsAtIndexes(ztq::ImageBrowserView* view, const ztq::IndexSet& indexes,
                                    QMimeData* data) override;

    // --- dragging destination: a marked drag moves only over the browser that wrote it
    Qt::DropAction draggingEntered(const ztq::DraggingInfo& info) override;
    Qt::DropAction draggingUpdated(const ztq::DraggingInfo& info) override;
    void draggingEnded(const ztq::DraggingInfo& info) override;

    // A panel's tool tip; empty for null or a page.
    QString stringForToolTip(const PanelModel* panel) const;

    // What the menus run in the setting window's part.
    struct Actions {
        std::function<void(int panelType, std::size_t index)> openSettingWindow;
        std::function<void(QObject* sender)> createPanel;
        // Opens the edit mode that is open afresh for the page now shown.
        std::function<void()> restartEditImage;
    };
    void setActions(Actions actions) { mActions = std::move(actions); }

    // Panel type 0-2: the panel menu; 3-5: that grid's background menu.
    QMenu* panelMenu(int panelType) const;
    QMenu* backMenu(int panelType) const;
    QMenu* scanPanelMenu() const { return mScanPanelMenu.get(); }
    // The page menu's enabling for a right click on page `index`.
    void preparePageMenu(std::size_t index);
    // A page menu's item; reads the clicked index.
    void actionFromScanIBViewMenu(QAction* item);
    // The index whose menu runs; -1 at all other times.
    int clickedIndex() const { return mClickedIndex; }
    void setClickedIndex(int index) { mClickedIndex = index; }
    // A grid menu's item; reads the clicked index.
    void actionFromIBViewMenu(QAction* item);
    // The background menu with the size check marks of the grid's size type.
    void prepareBackMenu(int panelType);

    // 0 input, 1 output, 2 job grid; -1 for the page strip or another view.
    int panelTypeOf(const ztq::ImageBrowserView* view) const;
    std::shared_ptr<PanelModel> panelAt(int panelType, std::size_t index) const;

private:
    ztq::PanelIBView* grid(int panelType) const;
    void runMenu(QMenu* menu, QMouseEvent* event);
    void openSettingWindowLater(int type, std::size_t index);
    void copyPanel(int panelType, std::size_t index);
    void assignButton(std::size_t index, int value);
    void sortPanels(int panelType, int number);
    void resizePanels(int panelType, int sizeType);
    void removePages(const ztq::IndexSet& indexes);
    void pageSelectionDidChange(ImageIBView& strip, bool byBrowser);
    bool movePages(const ztq::IndexSet& indexes, std::size_t destination);
    ztq::ImageBrowserView* browserOfMarker(const ztq::DraggingInfo& info) const;
    Qt::DropAction answerDrag(const ztq::DraggingInfo& info) const;

    std::unique_ptr<QMenu> mPanelMenus[3];
    std::unique_ptr<QMenu> mBackMenus[3];
    std::unique_ptr<QMenu> mScanPanelMenu;
    int mClickedIndex = -1;
    Actions mActions;
    // The page strip's selection at the previous change.
    ztq::IndexSet mBeforeIndexSet;
    // Set while this part changes the strip's selection itself.
    bool mIsSettingSelection = false;
};

}  // namespace qmk
