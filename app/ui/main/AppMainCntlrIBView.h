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
class QMouseEvent;

namespace ztq {
class PanelIBView;
}
class QObject;

namespace qmk {

class ImageInfoModel;
class PanelModel;

// Scrolls the grid to the item (10 points above it) when its scroller shows and the item is not
// wholly visible.
void scrollItemIntoView(ztq::PanelIBView* view, std::size_t index);

class AppMainCntlrIBView : public AppMainCntlrPart,
                           public ztq::ImageBrowserDataSource,
                           public ztq::ImageBrowserDelegate {
public:
    AppMainCntlrIBView(AppMainCntlr& cntlr, MainOutlets& outlets);
    ~AppMainCntlrIBView() override;

    // The grids' panel and background menus, filled once; item tags are panel type *
    // 65536 + number.
    void createIBViewMenu();
    void createPreviewIBViewMenu();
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

    // What the menus run in the setting window's part.
    struct Actions {
        std::function<void(int panelType, std::size_t index)> openSettingWindow;
        std::function<void(QObject* sender)> createPanel;
    };
    void setActions(Actions actions) { mActions = std::move(actions); }

    // Panel type 0-2: the panel menu; 3-5: that grid's background menu.
    QMenu* panelMenu(int panelType) const;
    QMenu* backMenu(int panelType) const;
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

    std::unique_ptr<QMenu> mPanelMenus[3];
    std::unique_ptr<QMenu> mBackMenus[3];
    int mClickedIndex = -1;
    Actions mActions;
};

}  // namespace qmk
