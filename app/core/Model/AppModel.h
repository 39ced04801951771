// The settings document: the three panel lists, the start screen's layout, the panel
// sizes and the plug-in validity list.
//
//   initWithAppModelDict   reader; a missing list falls back to its preset list among the
//                          application's resources ("Preset_InputList.plist",
//                          "Preset_OutputList.plist", "Preset_JobList.plist")
//   saveAppModel           writer, keys in a fixed order
//   loadDataByRestore      copies a restored document into the live one
//
// Plug-in list entries are one-key dictionaries {plug-in id: info}; the info holds
// "Plugin_IsValid_Key" (BOOL, YES when absent) and, at run time only, "Plugin_Object_Key"
// (the loaded plug-in, a pointer value). Only the flags are ever stored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "StoredForm.h"

namespace qmk {

inline constexpr std::string_view kPluginIsValidKey = "Plugin_IsValid_Key";
inline constexpr std::string_view kPluginObjectKey = "Plugin_Object_Key";

class AppModel {
public:
    AppModel() = default;

    // Reads the document (null: the user defaults). The plug-ins installed in the
    // application's plug-ins folder decide which preset outputs and jobs are offered.
    static std::shared_ptr<AppModel> initWithAppModelDict(const plist::Value* dict);
    // "App_MainTopDispTypeKey", the input, output and job lists, the three panel sizes,
    // and "App_pluginInfoListKey" when the plug-in list exists.
    void saveAppModel(plist::Dictionary* dict) const;

    // The live document takes the restored layout, lists (the same panel objects) and
    // sizes; its plug-in list stays, with only the flags of plug-ins found in the
    // restored list changed. Nothing happens when either is null.
    static void loadDataByRestore(const AppModel* restored, AppModel* live);

    // The preset lists among the application's resources (empty when missing or
    // unreadable) as the plug-ins in `installed` allow them: outputs that name a missing
    // plug-in are dropped, and jobs none of whose outputs is left (each kept job keeps
    // every output).
    static plist::Array presetInputs();
    static plist::Array presetOutputs(const std::vector<std::string>& installed);
    static plist::Array presetJobs(const std::vector<std::string>& installed);

    // 0 input and output grids, 1 those and the job grid, 2 the job grid only.
    int mainTopDispType() const { return mMainTopDispType; }
    void setMainTopDispType(int type) { mMainTopDispType = type; }
    InputModelList& inputModel_List() { return mInputs; }
    const InputModelList& inputModel_List() const { return mInputs; }
    void setInputModel_List(InputModelList list) { mInputs = std::move(list); }
    OutputModelList& outputModel_List() { return mOutputs; }
    const OutputModelList& outputModel_List() const { return mOutputs; }
    void setOutputModel_List(OutputModelList list) { mOutputs = std::move(list); }
    JobModelList& jobModel_List() { return mJobs; }
    const JobModelList& jobModel_List() const { return mJobs; }
    void setJobModel_List(JobModelList list) { mJobs = std::move(list); }
    int input_PanelSizeType() const { return mInputPanelSizeType; }
    void setInput_PanelSizeType(int type) { mInputPanelSizeType = type; }
    int output_PanelSizeType() const { return mOutputPanelSizeType; }
    void setOutput_PanelSizeType(int type) { mOutputPanelSizeType = type; }
    int job_PanelSizeType() const { return mJobPanelSizeType; }
    void setJob_PanelSizeType(int type) { mJobPanelSizeType = type; }
    // Empty at first; nullopt when the document has none.
    std::optional<plist::Array>& pluginInfoList() { return mPluginInfoList; }
    const std::optional<plist::Array>& pluginInfoList() const { return mPluginInfoList; }
    void setPluginInfoList(std::optional<plist::Array> list) { mPluginInfoList = std::move(list); }

private:
    int mMainTopDispType = 0;
    InputModelList mInputs;
    OutputModelList mOutputs;
    JobModelList mJobs;
    int mInputPanelSizeType = 1;
    int mOutputPanelSizeType = 1;
    int mJobPanelSizeType = 1;
    std::optional<plist::Array> mPluginInfoList = plist::Array{};
};

// The stored form of a plug-in list: {id: {"Plugin_IsValid_Key": flag}} for each one-key
// entry whose info holds the flag.
plist::Array storedPluginInfoList(const plist::Array& list);

}  // namespace qmk
