/*
 * Answers the application's output calls in place of the real services and turns them into text
 * lines that a test can compare. Constructing an object makes it the current service, and its
 * answers come from public fields that the test fills in. The plug-in record calls share one
 * helper that logs the call and checks whether the plug-in is loaded; the callers then add their
 * scripted result. mMutex guards the reading threads, the plug-in info and the id counter, while
 * the public fields are read without it, so set them before other threads make calls.
 */
#include "RecordingOutput.h"

#include <iterator>

namespace qmk::test {

RecordingOutput::RecordingOutput() {
    OutputServices::setCurrent(this);
}

RecordingOutput::~RecordingOutput() {
    // Clears the current service only if it is still this one, so a newer object that has taken
    // over stays installed.
    if (OutputServices::current() == this) {
        OutputServices::setCurrent(nullptr);
    }
}

std::int32_t RecordingOutput::recordCall(const std::string& name, const std::string& pluginID,
                                         const std::string& recordID) {
    // The line is logged before the plug-in check, so a call to a missing plug-in is recorded too.
    // With an empty record id the line ends in a space.
    record(name + " " + pluginID + " " + recordID);
    return hasPluginObject(pluginID) ? 0 : kNoPluginStatus;
}

void RecordingOutput::startOrEndEditImage(QObject* sender) {
    record("startOrEndEditImage " + tagOf(sender));
}

void RecordingOutput::editImageAction(QObject* sender) {
    record("editImageAction " + tagOf(sender));
}

void RecordingOutput::connectOrDisconnectForAllPlugin(bool connect) {
    record("connectOrDisconnectForAllPlugin " + yesNo(connect));
}

std::optional<std::string> RecordingOutput::pluginIDAtIndex(int index) const {
    // Positions follow the set's sorted order, not the order of insertion: with B and A loaded,
    // index 0 is A. The range check also keeps std::next inside the set.
    if (index < 0 || index >= countOfPluginInfoList()) {
        return std::nullopt;
    }
    return *std::next(loadedPlugins.begin(), index);
}

int RecordingOutput::indexOfPluginInfoListByPluginID(const std::string& pluginID) const {
    const auto it = loadedPlugins.find(pluginID);
    return it == loadedPlugins.end() ? -1 : static_cast<int>(std::distance(loadedPlugins.begin(), it));
}

ztq::plist::Dictionary* RecordingOutput::pluginSubInfoWithPluginID(const std::string& pluginID) {
    if (!hasPluginObject(pluginID)) {
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    // The first use creates an empty dictionary. The pointer outlives the lock because std::map
    // does not move its elements when others are inserted; the lock covers the lookup, not later
    // use of the pointer.
    return &mSubInfo[pluginID];
}

void RecordingOutput::switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid) {
    record("switchIsValidInPluginInfoList " + pluginID + " " + yesNo(isValid));
    // The lookup takes mMutex and gives it back before it returns. std::mutex is not recursive, so
    // the lock below must come after this call.
    if (ztq::plist::Dictionary* info = pluginSubInfoWithPluginID(pluginID)) {
        std::lock_guard lock(mMutex);
        info->set("Plugin_IsValid_Key", isValid);
    }
}

std::optional<PluginValue> RecordingOutput::valueForPluginIDWithType(const std::string& pluginID,
                                                                     int type) const {
    const auto it = values.find({pluginID, type});
    // Values are handed out for a loaded plug-in and a type from 0 to 10; an entry stored under
    // type 11 is not returned. The call leaves no log line.
    if (!hasPluginObject(pluginID) || type < 0 || type > 10 || it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::int32_t RecordingOutput::createID(const std::string& pluginID, std::string& newRecordID) {
    std::int32_t status = recordCall("createID", pluginID, "");
    // createStatus replaces a success only, so an unloaded plug-in still answers kNoPluginStatus.
    // On either failure newRecordID keeps its old value and the counter stands still, so the next
    // success after "new-1" is "new-2".
    if (status == 0 && createStatus != 0) {
        status = createStatus;
    } else if (status == 0) {
        std::lock_guard lock(mMutex);
        newRecordID = "new-" + std::to_string(mNextID++);
    }
    return status;
}

std::int32_t RecordingOutput::copyID(const std::string& pluginID, const std::string& recordID,
                                     std::string& newRecordID) {
    std::int32_t status = recordCall("copyID", pluginID, recordID);
    if (status != 0) {
        return status;
    }
    const auto it = copyResults.find(recordID);
    if (it != copyResults.end()) {
        // The scripted id is written even when the scripted status is an error: {5, ""} returns 5
        // and empties newRecordID.
        newRecordID = it->second.newID;
        return it->second.status;
    }
    newRecordID = recordID + "-copy";
    return 0;
}

std::int32_t RecordingOutput::deleteID(const std::string& pluginID, const std::string& recordID) {
    return recordCall("deleteID", pluginID, recordID);
}

std::int32_t RecordingOutput::showSettingWithID(const std::string& pluginID, const std::string& recordID,
                                                QWidget* /*parent*/) {
    return recordCall("showSettingWithID", pluginID, recordID);
}

std::int32_t RecordingOutput::showSettingSummaryWithID(const std::string& pluginID,
                                                       const std::string& recordID, std::string& summary) {
    const std::int32_t status = recordCall("showSettingSummaryWithID", pluginID, recordID);
    if (status == 0) {
        summary = "summary of " + recordID;
    }
    return status;
}

std::int32_t RecordingOutput::isSupportLinkButton(const std::string& pluginID, const std::string& recordID,
                                                  bool& enabled) {
    const std::int32_t status = recordCall("isSupportLinkButton", pluginID, recordID);
    // A failure sets enabled to false, whereas the summary and label calls leave their output
    // untouched.
    enabled = status == 0;
    return status;
}

std::int32_t RecordingOutput::copyLinkLable(const std::string& pluginID, const std::string& recordID,
                                            std::string& label) {
    const std::int32_t status = recordCall("copyLinkLable", pluginID, recordID);
    if (status == 0) {
        label = "link of " + recordID;
    }
    return status;
}

std::int32_t RecordingOutput::clickedLinkLabel(const std::string& pluginID, const std::string& recordID) {
    return recordCall("clickedLinkLabel", pluginID, recordID);
}

void RecordingOutput::setupEditingPluginInfoList(OutputModelList& outputs) {
    record("setupEditingPluginInfoList " + std::to_string(outputs.size()));
}

std::shared_ptr<OutputModel> RecordingOutput::pluginModData(const OutputModel& /*output*/,
                                                            const std::string& key) {
    record("pluginModData " + key);
    return nullptr;
}

void RecordingOutput::clearExceptTargetFileFormatType(OutputModelList& outputs) {
    record("clearExceptTargetFileFormatType " + std::to_string(outputs.size()));
}

void RecordingOutput::deleteDisusedPluginID(OutputModelList& outputs) {
    record("deleteDisusedPluginID " + std::to_string(outputs.size()));
}

void RecordingOutput::initWriteFilePathArray(bool allOutputs) {
    record("initWriteFilePathArray " + yesNo(allOutputs));
}

void RecordingOutput::releaseWriteFilePathArray(bool deleteFiles, bool allOutputs) {
    record("releaseWriteFilePathArray " + yesNo(deleteFiles) + " " + yesNo(allOutputs));
}

void RecordingOutput::readImgFiles() {
    record("readImgFiles");
    {
        // The lock covers just the append. The hook below runs without it, so it may call
        // readImgFilesThreads, which takes the same mutex.
        std::lock_guard lock(mMutex);
        mReadThreads.push_back(std::this_thread::get_id());
    }
    if (onReadImgFiles) {
        onReadImgFiles();
    }
}

void RecordingOutput::readImgFileForJobScn(int index, std::shared_ptr<ImageInfoModel> /*page*/) {
    record("readImgFileForJobScn " + std::to_string(index));
    if (onReadImgFileForJobScn) {
        onReadImgFileForJobScn(index);
    }
}

std::optional<ztq::plist::Data> RecordingOutput::pluginsData() {
    record("pluginsData");
    return pluginsArchive;
}

void RecordingOutput::loadPluginsData(const ztq::plist::Data& data) {
    record("loadPluginsData " + std::to_string(data.size()));
    pluginsArchive = data;
}

std::int32_t RecordingOutput::showCommonSettingWithParentWindow(const std::string& pluginID,
                                                                QWidget* /*parent*/) {
    record("showCommonSettingWithParentWindow " + pluginID);
    // Logged without recordCall, so the line carries no record id and no trailing space.
    return hasPluginObject(pluginID) ? commonSettingStatus : kNoPluginStatus;
}

std::vector<std::thread::id> RecordingOutput::readImgFilesThreads() const {
    std::lock_guard lock(mMutex);
    return mReadThreads;
}

}  // namespace qmk::test
