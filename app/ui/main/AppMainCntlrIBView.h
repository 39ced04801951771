// The panel grids' and page strip's data source, context menus and drag and drop.
#pragma once

#include <memory>
#include <vector>

#include "AppMainCntlrPart.h"
#include "imagebrowser/ImageBrowserView.h"
#include "uikit/RectU.h"

class QImage;
class QObject;

namespace qmk {

class ImageInfoModel;
class PanelModel;

class AppMainCntlrIBView : public AppMainCntlrPart,
                           public ztq::ImageBrowserDataSource,
                           public ztq::ImageBrowserDelegate {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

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
};

}  // namespace qmk
