// The panel grids' and page strip's data source, context menus and drag and drop.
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

class AppMainCntlrIBView : public AppMainCntlrPart {
public:
    using AppMainCntlrPart::AppMainCntlrPart;

    void createIBViewMenu();
    void createPreviewIBViewMenu();
    void imageBrowserSelectionDidChange();
    std::vector<int> pageStripSelectionIndexes() const;
    void setPageStripSelectionIndexes(const std::vector<int>& indexes);
};

}  // namespace qmk
