// One output panel: what becomes of the scanned pages. Stored as one flat dictionary:
// "Output_IsSelectedKey", the WholeModel's keys, then the setting's own keys
// ("Output_PluginIDKey": the send plug-in's id, empty for a plain file output).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

class OutputModel : public PanelModel {
public:
    OutputModel() = default;

    static std::shared_ptr<OutputModel> initWithOutputModelDict(const plist::Value* dict);
    void saveOutputModel(plist::Dictionary* dict) const;
    static std::vector<std::shared_ptr<OutputModel>> modelListFromDictList(const plist::Value* list);
    static plist::Array dictListFromModelList(const std::vector<std::shared_ptr<OutputModel>>& models);

    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<OutputModel> copy() const;

    WholeModel* wholeModel() const override { return mWholeModel.get(); }
    const std::shared_ptr<WholeModel>& output_WholeModel() const { return mWholeModel; }
    void setOutput_WholeModel(std::shared_ptr<WholeModel> model) { mWholeModel = std::move(model); }

    const std::string& pluginID() const { return mPluginID; }
    void setPluginID(std::string id) { mPluginID = std::move(id); }

private:
    std::string mPluginID;
    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
};

using OutputModelList = std::vector<std::shared_ptr<OutputModel>>;

}  // namespace qmk
