#include "PanelModel.h"

#include "QmkUtilsMethod.h"
#include "WholeModel.h"

namespace qmk {

std::shared_ptr<PanelModel> PanelModel::copyWithZone() const {
    return std::make_shared<PanelModel>();
}

std::string PanelModel::dispTitle() const {
    if (const WholeModel* whole = wholeModel()) {
        return whole->title();
    }
    return mDispImageTitle;
}

void PanelModel::localizeTitle(const PanelModel& panel) {
    if (WholeModel* whole = panel.wholeModel()) {
        whole->setTitle(QmkUtilsMethod::localizedString(whole->title()));
    }
}

}  // namespace qmk
