// One job panel: the inputs to scan with (the first is used), the outputs to produce, the
// review and continue-scan flags and the scanner button. Stored as the WholeModel's keys,
// "Job_JobInputModel_DictListKey", "Job_JobOutputModel_DictListKey",
// "Job_IsImageProcessKey", "Job_IsContinueScanKey", "Job_ScanBtnStatusKey"; job panels
// store no selection.
#pragma once

#include <memory>
#include <vector>

#include "InputModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

class JobModel : public PanelModel {
public:
    JobModel() = default;

    static std::shared_ptr<JobModel> initWithJobModelDict(const plist::Value* dict);
    void saveJobModel(plist::Dictionary* dict) const;
    static std::vector<std::shared_ptr<JobModel>> modelListFromDictList(const plist::Value* list);
    static plist::Array dictListFromModelList(const std::vector<std::shared_ptr<JobModel>>& models);

    // A copy holds copies of every input and output and is bound to no button.
    std::shared_ptr<PanelModel> copyWithZone() const override;
    std::shared_ptr<JobModel> copy() const;

    WholeModel* wholeModel() const override { return mWholeModel.get(); }
    const std::shared_ptr<WholeModel>& job_WholeModel() const { return mWholeModel; }
    void setJob_WholeModel(std::shared_ptr<WholeModel> model) { mWholeModel = std::move(model); }

    InputModelList& jobInputModel_List() { return mInputs; }
    const InputModelList& jobInputModel_List() const { return mInputs; }
    void setJobInputModel_List(InputModelList list) { mInputs = std::move(list); }
    OutputModelList& jobOutputModel_List() { return mOutputs; }
    const OutputModelList& jobOutputModel_List() const { return mOutputs; }
    void setJobOutputModel_List(OutputModelList list) { mOutputs = std::move(list); }
    bool isImageProcess() const { return mIsImageProcess; }
    void setIsImageProcess(bool on) { mIsImageProcess = on; }
    bool isContinueScan() const { return mIsContinueScan; }
    void setIsContinueScan(bool on) { mIsContinueScan = on; }
    // -1 none, else one button bit (1, 2, 4 ... 256).
    int scanBtnStatus() const { return mScanBtnStatus; }
    void setScanBtnStatus(int status) { mScanBtnStatus = status; }

private:
    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
    InputModelList mInputs;
    OutputModelList mOutputs;
    bool mIsImageProcess = true;
    bool mIsContinueScan = true;
    int mScanBtnStatus = -1;
};

using JobModelList = std::vector<std::shared_ptr<JobModel>>;

}  // namespace qmk
