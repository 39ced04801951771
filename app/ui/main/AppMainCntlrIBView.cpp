// The grids' data source; the members not brought yet do nothing.
#include "AppMainCntlrIBView.h"

namespace qmk {

void AppMainCntlrIBView::createIBViewMenu() {}
void AppMainCntlrIBView::createPreviewIBViewMenu() {}
void AppMainCntlrIBView::imageBrowserSelectionDidChange() {}
std::vector<int> AppMainCntlrIBView::pageStripSelectionIndexes() const {
    return {};
}
void AppMainCntlrIBView::setPageStripSelectionIndexes(const std::vector<int>&) {}

}  // namespace qmk
