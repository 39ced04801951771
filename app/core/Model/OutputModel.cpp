#include "OutputModel.h"

namespace qmk {

namespace {
constexpr std::string_view kIsSelectedKey = "Output_IsSelectedKey";
constexpr std::string_view kPluginIDKey = "Output_PluginIDKey";
}  // namespace

std::shared_ptr<OutputModel> OutputModel::initWithOutputModelDict(const plist::Value* dict) {
    auto model = std::make_shared<OutputModel>();
    StoredSource src(dict);
    bool selected = false;
    readBool(src, kIsSelectedKey, selected);
    model->setIsSelected(selected);
    model->mWholeModel->readFrom(src);
    readString(src, kPluginIDKey, model->mPluginID);
    return model;
}

void OutputModel::saveOutputModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kIsSelectedKey, isSelected());
    if (mWholeModel) {
        mWholeModel->writeTo(dst);
    }
    dst.setObject(kPluginIDKey, mPluginID);
    dst.commit();
}

std::vector<std::shared_ptr<OutputModel>> OutputModel::modelListFromDictList(const plist::Value* list) {
    return qmk::modelListFromDictList<OutputModel>(list, &OutputModel::initWithOutputModelDict);
}

plist::Array OutputModel::dictListFromModelList(const std::vector<std::shared_ptr<OutputModel>>& models) {
    return qmk::dictListFromModelList(models, &OutputModel::saveOutputModel);
}

std::shared_ptr<PanelModel> OutputModel::copyWithZone() const {
    return copy();
}

std::shared_ptr<OutputModel> OutputModel::copy() const {
    auto model = std::make_shared<OutputModel>();
    if (mWholeModel) {
        model->mWholeModel = mWholeModel->copyWithZone();
    }
    model->mPluginID = mPluginID;
    return model;
}

}  // namespace qmk
