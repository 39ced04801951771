/*
 * Stores, loads and copies a job, which is a WholeModel with lists of input and output panels and
 * a few settings, and builds a new job from the panels selected in a document. The stored form
 * nests each list as an array of panel dictionaries, written and read by the panel classes
 * themselves. A job made by createJobModel owns copies of the panels, so later edits in the
 * document do not reach it; the optional user info remembers which document positions they came
 * from.
 */
#include "JobModel.h"

#include <algorithm>

#include "AppModel.h"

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
    // Without its key a list stays as the constructor left it.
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

// The job tab type, the output index and the user info are not written; they pass from job to job
// only through copy().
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
    // A null WholeModel leaves the new job with the one its constructor made.
    if (mWholeModel) {
        model->mWholeModel = mWholeModel->copyWithZone();
    }
    for (const auto& input : mInputs) {
        // A null entry is copied as null and not skipped, so each panel keeps its position in the
        // list.
        model->mInputs.push_back(input ? input->copy() : nullptr);
    }
    for (const auto& output : mOutputs) {
        model->mOutputs.push_back(output ? output->copy() : nullptr);
    }
    model->mJobTabType = mJobTabType;
    model->mOutputIndex = mOutputIndex;
    model->mIsImageProcess = mIsImageProcess;
    model->mIsContinueScan = mIsContinueScan;
    model->mUserInfoList = mUserInfoList;
    return model;
}

namespace {

// The selected panels of a list, in list order.
template <class Panel>
std::vector<std::shared_ptr<Panel>> selectedPanels(const std::vector<std::shared_ptr<Panel>>& list) {
    // Returns the document's own panels, not copies, because positionsOf compares pointers. Null
    // entries are left out, which lets copies() call through each pointer without a test.
    std::vector<std::shared_ptr<Panel>> selected;
    std::copy_if(list.begin(), list.end(), std::back_inserter(selected),
                 [](const auto& panel) { return panel && panel->isSelected(); });
    return selected;
}

// For each selected panel in turn, every position of the list that holds it; a position
// named already is not named again.
template <class Panel>
std::vector<std::size_t> positionsOf(const std::vector<std::shared_ptr<Panel>>& selected,
                                     const std::vector<std::shared_ptr<Panel>>& list) {
    // Compares by identity, so it must be given the original panels; a copy would match nothing.
    // For the list A, B, A with both panels selected, the selection is A, B, A too: the first A
    // yields 0 and 2, B yields 1, and the second A adds nothing, giving 0, 2, 1.
    std::vector<std::size_t> indexes;
    for (const auto& panel : selected) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == panel && std::find(indexes.begin(), indexes.end(), i) == indexes.end()) {
                indexes.push_back(i);
            }
        }
    }
    return indexes;
}

template <class Panel>
std::vector<std::shared_ptr<Panel>> copies(const std::vector<std::shared_ptr<Panel>>& panels) {
    std::vector<std::shared_ptr<Panel>> out;
    out.reserve(panels.size());
    for (const auto& panel : panels) {
        out.push_back(panel->copy());
    }
    return out;
}

}  // namespace

// Returns null unless at least one input and one output are selected, so callers must test the
// result. The document is only read.
std::shared_ptr<JobModel> createJobModel(const AppModel& document, bool withUserInfo) {
    const InputModelList inputs = selectedPanels(document.inputModel_List());
    const OutputModelList outputs = selectedPanels(document.outputModel_List());
    if (inputs.empty() || outputs.empty()) {
        return nullptr;
    }
    auto job = std::make_shared<JobModel>();
    job->setJobInputModel_List(copies(inputs));
    job->setJobOutputModel_List(copies(outputs));
    if (withUserInfo) {
        // The positions are taken from the selected originals, not from the copies now in the job,
        // and refer to the document's lists as they are at this moment.
        job->setUserInfoList(
            JobUserInfoList{{PanelListType::Input, positionsOf(inputs, document.inputModel_List())},
                            {PanelListType::Output, positionsOf(outputs, document.outputModel_List())}});
    }
    return job;
}

}  // namespace qmk
