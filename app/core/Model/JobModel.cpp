#include "JobModel.h"

namespace qmk {

namespace {
constexpr std::string_view kJobInputModelDictListKey = "Job_JobInputModel_DictListKey";
constexpr std::string_view kJobOutputModelDictListKey = "Job_JobOutputModel_DictListKey";
constexpr std::string_view kIsImageProcessKey = "Job_IsImageProcessKey";
constexpr std::string_view kIsContinueScanKey = "Job_IsContinueScanKey";
constexpr std::string_view kScanBtnStatusKey = "Job_ScanBtnStatusKey";
}  // namespace

std::shared_ptr<JobModel> JobModel::initWithJobModelDict(const plist::Value* dict) {
    auto model = std::make_shared<JobModel>();
    StoredSource src(dict);
    model->mWholeModel->readFrom(src);
    if (const plist::Value* list = src.objectForKey(kJobInputModelDictListKey)) {
        model->mInputs = InputModel::modelListFromDictList(list);
    }
    if (const plist::Value* list = src.objectForKey(kJobOutputModelDictListKey)) {
        model->mOutputs = OutputModel::modelListFromDictList(list);
    }
    readBool(src, kIsImageProcessKey, model->mIsImageProcess);
    readBool(src, kIsContinueScanKey, model->mIsContinueScan);
    readInt(src, kScanBtnStatusKey, model->mScanBtnStatus);
    return model;
}

void JobModel::saveJobModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    if (mWholeModel) {
        mWholeModel->writeTo(dst);
    }
    dst.setObject(kJobInputModelDictListKey, InputModel::dictListFromModelList(mInputs));
    dst.setObject(kJobOutputModelDictListKey, OutputModel::dictListFromModelList(mOutputs));
    dst.setObject(kIsImageProcessKey, mIsImageProcess);
    dst.setObject(kIsContinueScanKey, mIsContinueScan);
    dst.setObject(kScanBtnStatusKey, mScanBtnStatus);
    dst.commit();
}

std::vector<std::shared_ptr<JobModel>> JobModel::modelListFromDictList(const plist::Value* list) {
    return qmk::modelListFromDictList<JobModel>(list, &JobModel::initWithJobModelDict);
}

plist::Array JobModel::dictListFromModelList(const std::vector<std::shared_ptr<JobModel>>& models) {
    return qmk::dictListFromModelList(models, &JobModel::saveJobModel);
}

std::shared_ptr<PanelModel> JobModel::copyWithZone() const {
    return copy();
}

std::shared_ptr<JobModel> JobModel::copy() const {
    auto model = std::make_shared<JobModel>();
    if (mWholeModel) {
        model->mWholeModel = mWholeModel->copyWithZone();
    }
    for (const auto& input : mInputs) {
        model->mInputs.push_back(input ? input->copy() : nullptr);
    }
    for (const auto& output : mOutputs) {
        model->mOutputs.push_back(output ? output->copy() : nullptr);
    }
    model->mIsImageProcess = mIsImageProcess;
    model->mIsContinueScan = mIsContinueScan;
    return model;
}

}  // namespace qmk
