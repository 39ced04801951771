// One input panel: a scan setting. Stored as one flat dictionary: "Input_IsSelectedKey",
// the WholeModel's keys, then the setting's own keys.
#pragma once

#include <memory>
#include <vector>

#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

class InputModel : public PanelModel {
public:
    InputModel() = default;

    static std::shared_ptr<InputModel> initWithInputModelDict(const plist::Value* dict);
    void saveInputModel(plist::Dictionary* dict) const;
    static std::vector<std::shared_ptr<InputModel>> modelListFromDictList(const plist::Value* list);
    static plist::Array dictListFromModelList(const std::vector<std::shared_ptr<InputModel>>& models);

    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<InputModel> copy() const;

    WholeModel* wholeModel() const override { return mWholeModel.get(); }
    const std::shared_ptr<WholeModel>& input_WholeModel() const { return mWholeModel; }
    void setInput_WholeModel(std::shared_ptr<WholeModel> model) { mWholeModel = std::move(model); }

private:
    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
};

using InputModelList = std::vector<std::shared_ptr<InputModel>>;

}  // namespace qmk
