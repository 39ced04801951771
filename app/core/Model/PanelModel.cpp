/*
 * Keeps a panel's title in its WholeModel if it has one, else in the panel itself; both accessors
 * ask the virtual wholeModel(), so overriding that moves the title.
 */
#include "PanelModel.h"

#include <QUuid>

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

void PanelModel::setDispTitle(std::string title) {
    if (WholeModel* whole = wholeModel()) {
        whole->setTitle(std::move(title));
    } else {
        mDispImageTitle = std::move(title);
    }
}

std::string PanelModel::imageUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// The text overwrites its key, so a second call would look up the text itself.
void PanelModel::localizeTitle(PanelModel& panel) {
    panel.setDispTitle(QmkUtilsMethod::localizedString(panel.dispTitle()));
}

}  // namespace qmk
