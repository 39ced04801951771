#include "InputModel.h"

namespace qmk {

namespace {
constexpr std::string_view kIsSelectedKey = "Input_IsSelectedKey";
}

std::shared_ptr<InputModel> InputModel::initWithInputModelDict(const plist::Value* dict) {
    auto model = std::make_shared<InputModel>();
    StoredSource src(dict);
    bool selected = false;
    readBool(src, kIsSelectedKey, selected);
    model->setIsSelected(selected);
    model->mWholeModel->readFrom(src);
    return model;
}

void InputModel::saveInputModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kIsSelectedKey, isSelected());
    if (mWholeModel) {
        mWholeModel->writeTo(dst);
    }
    dst.commit();
}

std::vector<std::shared_ptr<InputModel>> InputModel::modelListFromDictList(const plist::Value* list) {
    return qmk::modelListFromDictList<InputModel>(list, &InputModel::initWithInputModelDict);
}

plist::Array InputModel::dictListFromModelList(const std::vector<std::shared_ptr<InputModel>>& models) {
    return qmk::dictListFromModelList(models, &InputModel::saveInputModel);
}

std::shared_ptr<PanelModel> InputModel::copyWithZone() const {
    return copy();
}

std::shared_ptr<InputModel> InputModel::copy() const {
    auto model = std::make_shared<InputModel>();
    if (mWholeModel) {
        model->mWholeModel = mWholeModel->copyWithZone();
    }
    return model;
}

}  // namespace qmk
