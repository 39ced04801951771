// One job panel: the inputs to scan with (the first is used), the outputs to produce, the
// review and continue-scan flags and the scanner button. Stored as the WholeModel's keys,
// "Job_JobInputModel_DictListKey", "Job_JobOutputModel_DictListKey",
// "Job_IsImageProcessKey", "Job_IsContinueScanKey", "Job_ScanBtnStatusKey"; job panels
// store no selection, and the setting window's tab, the output being produced and the
// panels a job was made from are never stored.
//
//   createJobModel   a job made on the spot from the document's selected inputs and
//                    outputs (copies), or null when either selection is empty
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "InputModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "StoredForm.h"
#include "WholeModel.h"

namespace qmk {

// The panel lists of the settings document, as a job's origin names them.
enum class PanelListType : int { Input = 0, Output = 1, Job = 2 };

// One origin of a job: positions in one of the document's panel lists.
struct JobUserInfo {
    PanelListType panelType;
    std::vector<std::size_t> indexes;
    bool operator==(const JobUserInfo&) const = default;
};
using JobUserInfoList = std::vector<JobUserInfo>;

class AppModel;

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

    // The setting window's tab: 0 the input, 1..3 that output, higher the other tabs.
    int jobTabType() const { return mJobTabType; }
    void setJobTabType(int type) { mJobTabType = type; }
    // The output being produced in the current run, an index into jobOutputModel_List.
    int outputIndex() const { return mOutputIndex; }
    void setOutputIndex(int index) { mOutputIndex = index; }
    // The panels the job was made from; nullopt for none.
    std::optional<JobUserInfoList>& userInfoList() { return mUserInfoList; }
    const std::optional<JobUserInfoList>& userInfoList() const { return mUserInfoList; }
    void setUserInfoList(std::optional<JobUserInfoList> list) { mUserInfoList = std::move(list); }

private:
    std::shared_ptr<WholeModel> mWholeModel = std::make_shared<WholeModel>();
    int mJobTabType = 0;
    int mOutputIndex = 0;
    std::optional<JobUserInfoList> mUserInfoList;
    InputModelList mInputs;
    OutputModelList mOutputs;
    bool mIsImageProcess = true;
    bool mIsContinueScan = true;
    int mScanBtnStatus = -1;
};

using JobModelList = std::vector<std::shared_ptr<JobModel>>;

// A new job (review and continue-scan on, no button) holding copies of the document's
// selected inputs and outputs in list order; they keep their plug-in settings ids. With
// `withUserInfo` it names where they came from, {Input, the positions holding the selected
// inputs} and {Output, likewise}, each position once. Null unless an input and an output
// are selected.
std::shared_ptr<JobModel> createJobModel(const AppModel& document, bool withUserInfo);

}  // namespace qmk
