// The grids' data source; the members not brought yet do nothing.
#include "AppMainCntlrIBView.h"

#include <string>

#include "AppMainCntlr.h"
#include "ImageIBView.h"
#include "PanelIBCell.h"

namespace qmk {

void AppMainCntlrIBView::createIBViewMenu() {}
void AppMainCntlrIBView::createPreviewIBViewMenu() {}
void AppMainCntlrIBView::imageBrowserSelectionDidChange() {}

std::vector<int> AppMainCntlrIBView::pageStripSelectionIndexes() const {
    std::vector<int> indexes;
    if (const ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        for (std::size_t i : strip->selectionIndexes()) {
            indexes.push_back(static_cast<int>(i));
        }
    }
    return indexes;
}

void AppMainCntlrIBView::setPageStripSelectionIndexes(const std::vector<int>& indexes) {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (strip == nullptr) {
        return;
    }
    ztq::IndexSet set;
    for (int i : indexes) {
        if (i >= 0) {
            set.insert(static_cast<std::size_t>(i));
        }
    }
    strip->setSelectionIndexes(set, false);
}

std::size_t AppMainCntlrIBView::numberOfItemsInImageBrowser(ztq::ImageBrowserView* view) {
    const auto& list = cntlr().preImageModel_List();
    return view == outlets().Scan_PreImage_IBView && list ? list->size() : 0;
}

std::shared_ptr<ztq::ImageBrowserItem> AppMainCntlrIBView::itemAtIndex(ztq::ImageBrowserView* view,
                                                                       std::size_t index) {
    const auto& list = cntlr().preImageModel_List();
    if (view != outlets().Scan_PreImage_IBView || !list || index >= list->size() || !(*list)[index]) {
        return nullptr;
    }
    const std::shared_ptr<PanelModel>& page = (*list)[index];
    page->setDispImageTitle(std::to_string(index + 1));
    return std::make_shared<ztq::PanelItem>(page);
}

void AppMainCntlrIBView::imageBrowserSelectionDidChange(ztq::ImageBrowserView* view) {
    if (view == outlets().Scan_PreImage_IBView) {
        imageBrowserSelectionDidChange();
    }
}

}  // namespace qmk
