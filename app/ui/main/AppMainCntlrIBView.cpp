// The grids' data source; the members not brought yet do nothing.
#include "AppMainCntlrIBView.h"

#include <string>

#include "AppMainCntlr.h"
#include "AppModel.h"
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

int AppMainCntlrIBView::panelTypeOf(const ztq::ImageBrowserView* view) const {
    if (view == nullptr) {
        return -1;
    }
    if (view == outlets().InputPanel_IBView) {
        return 0;
    }
    if (view == outlets().OutputPanel_IBView) {
        return 1;
    }
    if (view == outlets().JobPanel_IBView) {
        return 2;
    }
    return -1;
}

std::shared_ptr<PanelModel> AppMainCntlrIBView::panelAt(int panelType, std::size_t index) const {
    const AppModel& doc = *cntlr().appModel();
    const auto pick = [index](const auto& list) -> std::shared_ptr<PanelModel> {
        return index < list.size() ? list[index] : nullptr;
    };
    switch (panelType) {
        case 0:
            return pick(doc.inputModel_List());
        case 1:
            return pick(doc.outputModel_List());
        case 2:
            return pick(doc.jobModel_List());
        default:
            return nullptr;
    }
}

std::size_t AppMainCntlrIBView::numberOfItemsInImageBrowser(ztq::ImageBrowserView* view) {
    const AppModel& doc = *cntlr().appModel();
    switch (panelTypeOf(view)) {
        case 0:
            return doc.inputModel_List().size();
        case 1:
            return doc.outputModel_List().size();
        case 2:
            return doc.jobModel_List().size();
        default:
            break;
    }
    const auto& list = cntlr().preImageModel_List();
    return view == outlets().Scan_PreImage_IBView && list ? list->size() : 0;
}

std::shared_ptr<ztq::ImageBrowserItem> AppMainCntlrIBView::itemAtIndex(ztq::ImageBrowserView* view,
                                                                       std::size_t index) {
    if (const int type = panelTypeOf(view); type >= 0) {
        std::shared_ptr<PanelModel> panel = panelAt(type, index);
        return panel ? std::make_shared<ztq::PanelItem>(std::move(panel)) : nullptr;
    }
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
