// The output side's services for tests: a set of loaded plug-ins with scripted record
// answers, and a record of every call.
//
//   RecordingOutput output;                       // the current one while it lives
//   output.loadedPlugins = {"SendriftMail.plugin"};
//   output.copyResults["rec-2"] = {5, ""};        // copyID of record "rec-2" fails with 5
//   output.onReadImgFiles = [&] { ... };          // runs on the output thread
//   output.calls()                                // "copyID SendriftMail.plugin rec-1" ...
//   output.editingImage = true;                   // what isEditingImage answers
//
// A record call to a plug-in that is not loaded answers kNoPluginStatus; a copy without a
// scripted answer succeeds as "<record>-copy", a created record is "new-<n>" (unless
// createStatus is set). Switching a plug-in's validity stores the flag in its info.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "OutputServices.h"

namespace qmk::test {

class RecordingOutput : public OutputServices, public CallLog {
public:
    RecordingOutput();
    ~RecordingOutput() override;

    struct RecordAnswer {
        std::int32_t status = 0;
        std::string newID;
    };

    std::set<std::string> loadedPlugins;
    std::map<std::string, RecordAnswer> copyResults;            // by record id
    std::map<std::pair<std::string, int>, PluginValue> values;  // by plug-in id and type
    bool editingImage = false;
    // What createID answers for a loaded plug-in (0: a new record).
    std::int32_t createStatus = 0;
    // The "Plugins" archive pluginsData answers and loadPluginsData replaces.
    std::optional<ztq::plist::Data> pluginsArchive;
    // What showCommonSettingWithParentWindow answers for a loaded plug-in.
    std::int32_t commonSettingStatus = 0;
    std::function<void()> onReadImgFiles;
    std::function<void(int)> onReadImgFileForJobScn;

    void setupPluginInfoList() override { record("setupPluginInfoList"); }
    void checkAllOutputModelByPlugin() override { record("checkAllOutputModelByPlugin"); }
    void checkPluginAndSetup() override { record("checkPluginAndSetup"); }
    void connectOrDisconnectForAllPlugin(bool connect) override;
    int countOfPluginInfoList() const override { return static_cast<int>(loadedPlugins.size()); }
    std::optional<std::string> pluginIDAtIndex(int index) const override;
    int indexOfPluginInfoListByPluginID(const std::string& pluginID) const override;
    bool hasPluginObject(const std::string& pluginID) const override {
        return loadedPlugins.count(pluginID) > 0;
    }
    ztq::plist::Dictionary* pluginSubInfoWithPluginID(const std::string& pluginID) override;
    void switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid) override;
    std::optional<PluginValue> valueForPluginIDWithType(const std::string& pluginID, int type) const override;

    std::int32_t createID(const std::string& pluginID, std::string& newRecordID) override;
    std::int32_t copyID(const std::string& pluginID, const std::string& recordID,
                        std::string& newRecordID) override;
    std::int32_t deleteID(const std::string& pluginID, const std::string& recordID) override;
    std::int32_t showSettingWithID(const std::string& pluginID, const std::string& recordID,
                                   QWidget* parent) override;
    std::int32_t showSettingSummaryWithID(const std::string& pluginID, const std::string& recordID,
                                          std::string& summary) override;
    std::int32_t isSupportLinkButton(const std::string& pluginID, const std::string& recordID,
                                     bool& enabled) override;
    std::int32_t copyLinkLable(const std::string& pluginID, const std::string& recordID,
                               std::string& label) override;
    std::int32_t clickedLinkLabel(const std::string& pluginID, const std::string& recordID) override;
    std::int32_t showCommonSettingWithParentWindow(const std::string& pluginID, QWidget* parent) override;

    void setupEditingPluginInfoList(OutputModelList& outputs) override;
    std::shared_ptr<OutputModel> pluginModData(const OutputModel& output, const std::string& key) override;
    void clearExceptTargetFileFormatType(OutputModelList& outputs) override;
    void deleteDisusedPluginID(OutputModelList& outputs) override;

    void initWriteFilePathArray(bool allOutputs) override;
    void releaseWriteFilePathArray(bool deleteFiles, bool allOutputs) override;
    void remakeTmpDirForSendPlugin() override { record("remakeTmpDirForSendPlugin"); }

    void readImgFiles() override;
    void readImgFileForJobScn(int index, std::shared_ptr<ImageInfoModel> page) override;
    void maybeSendFileToPlugin() override { record("maybeSendFileToPlugin"); }
    void checkClosePDF() override { record("checkClosePDF"); }
    void clearIsOpenPDF() override { record("clearIsOpenPDF"); }

    bool isEditingImage() const override { return editingImage; }
    void revertEditingImage() override { record("revertEditingImage"); }
    void cancelEditingImage() override { record("cancelEditingImage"); }
    // Recorded with the sender's tag: "startOrEndEditImage nil", "editImageAction 4123".
    void startOrEndEditImage(QObject* sender) override;
    void editImageAction(QObject* sender) override;

    std::optional<ztq::plist::Data> pluginsData() override;
    void loadPluginsData(const ztq::plist::Data& data) override;

    // The threads readImgFiles ran on, in call order.
    std::vector<std::thread::id> readImgFilesThreads() const;

private:
    std::int32_t recordCall(const std::string& name, const std::string& pluginID,
                            const std::string& recordID);

    mutable std::mutex mMutex;
    std::vector<std::thread::id> mReadThreads;
    std::map<std::string, ztq::plist::Dictionary> mSubInfo;
    int mNextID = 1;
};

}  // namespace qmk::test
