// The output side of the application: the one object that implements OutputServices for
// the controller, owning the output classes (the written-file lists, folders and the output
// run, AppMainCntlrWriteFiles; the page read-back and its thread bodies,
// AppMainCntlrReadFiles; the page writers; the plug-in host, AppMainCntlrPlugin; and the
// page editor, AppMainCntlrActionEditImage). It installs itself as the current
// OutputServices while it lives.
//
// A record call names a plug-in that is not loaded: kNoPluginStatus.
#pragma once

#include <filesystem>

#include "AppMainCntlrActionEditImage.h"
#include "AppMainCntlrCreateJPEG.h"
#include "AppMainCntlrCreatePDF.h"
#include "AppMainCntlrCreatePNG.h"
#include "AppMainCntlrCreateTIFF.h"
#include "AppMainCntlrPlugin.h"
#include "AppMainCntlrReadFiles.h"
#include "AppMainCntlrWriteFiles.h"
#include "OutputServices.h"

namespace qmk {

// The overrides here are one-line hand-offs to the part that owns the work, so a change in
// behaviour belongs in that part. The record calls defined in the .cpp add just the lookup of a
// loaded plug-in. References returned by the accessors are valid only while this object lives.
class AppMainCntlrOutput : public OutputServices {
public:
    explicit AppMainCntlrOutput(AppMainCntlr& cntlr);
    // The plug-ins come from `pluginsFolder` instead of the application bundle (tests).
    AppMainCntlrOutput(AppMainCntlr& cntlr, std::filesystem::path pluginsFolder);
    ~AppMainCntlrOutput() override;
    // A copy's page reader and TIFF writer would still refer to the first object's mWriteFiles,
    // and the copy would not be the installed service.
    AppMainCntlrOutput(const AppMainCntlrOutput&) = delete;
    AppMainCntlrOutput& operator=(const AppMainCntlrOutput&) = delete;

    AppMainCntlrWriteFiles& writeFiles() { return mWriteFiles; }
    AppMainCntlrReadFiles& readFiles() { return mReadFiles; }
    AppMainCntlrCreatePDF& createPDF() { return mCreatePDF; }
    AppMainCntlrCreateTIFF& createTIFF() { return mCreateTIFF; }
    AppMainCntlrCreateJPEG& createJPEG() { return mCreateJPEG; }
    AppMainCntlrCreatePNG& createPNG() { return mCreatePNG; }
    AppMainCntlrPlugin& plugin() { return mPlugin; }
    AppMainCntlrActionEditImage& editImage() { return mEditImage; }

    // --- plug-in list
    void setupPluginInfoList() override { mPlugin.setupPluginInfoList(); }
    // Takes the plug-in ID away from outputs whose plug-in is not loaded or is switched off, then
    // has the panels drawn again.
    void checkAllOutputModelByPlugin() override { mPlugin.checkAllOutputModelByPlugin(); }
    // Fills the menus from the plug-in list, so setupPluginInfoList has to run first.
    void checkPluginAndSetup() override { mPlugin.checkPluginAndSetup(); }
    void connectOrDisconnectForAllPlugin(bool connect) override {
        mPlugin.connectOrDisconnectForAllPlugin(connect);
    }
    // Valid positions run from 0 to this count less one. They can shift when setupPluginInfoList
    // rebuilds the list, so the ID is the key to keep.
    int countOfPluginInfoList() const override { return mPlugin.countOfPluginInfoList(); }
    // Empty for a position outside the list or an entry that is not a single ID with its info.
    std::optional<std::string> pluginIDAtIndex(int index) const override {
        return mPlugin.pluginIDAtIndex(index);
    }
    // Answers -1 for an ID that is not in the list.
    int indexOfPluginInfoListByPluginID(const std::string& pluginID) const override {
        return mPlugin.indexOfPluginInfoListByPluginID(pluginID);
    }
    // An entry in the list is not enough: the entry must also point at an object the host has
    // loaded.
    bool hasPluginObject(const std::string& pluginID) const override {
        return mPlugin.pluginObjectByID(pluginID) != nullptr;
    }
    // Points into the application model's list, so changes take effect there. Do not hold it
    // across setupPluginInfoList, which replaces the list. Null when the ID is not listed.
    ztq::plist::Dictionary* pluginSubInfoWithPluginID(const std::string& pluginID) override {
        return mPlugin.pluginSubInfoWithPluginID(pluginID);
    }
    // Updates the stored flag and the menu items, but not the outputs that use the plug-in; those
    // change on the next checkAllOutputModelByPlugin.
    void switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid) override {
        mPlugin.switchIsValidInPluginInfoList(pluginID, isValid);
    }
    // Empty for a plug-in that is not loaded, an unknown type or a text the plug-in does not
    // supply. The flag types give a value for every loaded plug-in, false when the plug-in throws.
    std::optional<PluginValue> valueForPluginIDWithType(const std::string& pluginID,
                                                        int type) const override {
        return mPlugin.valueForPluginIDWithType(pluginID, type);
    }

    // --- settings records
    std::int32_t createID(const std::string& pluginID, std::string& newRecordID) override;
    // `newRecordID` is written only if the plug-in's call returns, so the status has to be checked
    // before it is used.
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

    // --- editing slots
    void setupEditingPluginInfoList(OutputModelList& outputs) override {
        mPlugin.setupEditingPluginInfoList(outputs);
    }
    // The working copy in the slot named `key`, or null when the output has no slots or none with
    // that ID.
    std::shared_ptr<OutputModel> pluginModData(const OutputModel& output, const std::string& key) override {
        return mPlugin.pluginModData(output, key);
    }
    void clearExceptTargetFileFormatType(OutputModelList& outputs) override {
        mPlugin.clearExceptTargetFileFormatType(outputs);
    }
    // Also ends the editing session for these outputs, because it drops their slots after the
    // unused records are deleted.
    void deleteDisusedPluginID(OutputModelList& outputs) override { mPlugin.deleteDisusedPluginID(outputs); }

    // --- written files
    void initWriteFilePathArray(bool allOutputs) override { mWriteFiles.initWriteFilePathArray(allOutputs); }
    void releaseWriteFilePathArray(bool deleteFiles, bool allOutputs) override {
        mWriteFiles.releaseWriteFilePathArray(deleteFiles, allOutputs);
    }
    void remakeTmpDirForSendPlugin() override { mWriteFiles.remakeTmpDirForSendPlugin(); }

    // --- writing and hand-off
    void readImgFiles() override { mReadFiles.readImgFiles(); }
    void readImgFileForJobScn(int index, std::shared_ptr<ImageInfoModel> page) override {
        mReadFiles.readImgFileForJobScn({index, std::move(page)});
    }
    void maybeSendFileToPlugin() override { mWriteFiles.maybeSendFileToPlugin(); }
    // This call can raise when the document will not close; clearIsOpenPDF ignores the close
    // result, so it suits a document that is being given up.
    void checkClosePDF() override { mCreatePDF.checkClosePDF(); }
    void clearIsOpenPDF() override { mCreatePDF.clearIsOpenPDF(); }

    // --- page editor
    bool isEditingImage() const override { return mEditImage.isEditingImage(); }
    void revertEditingImage() override { mEditImage.revertEditingImage(); }
    void cancelEditingImage() override { mEditImage.cancelEditingImage(); }
    void startOrEndEditImage(QObject* sender) override { mEditImage.startOrEndEditImage(sender); }
    void editImageAction(QObject* sender) override { mEditImage.editImageAction(sender); }

    // --- backup
    std::optional<ztq::plist::Data> pluginsData() override { return mPlugin.pluginsData(); }
    // Throws QmkException "Err_NotGetSetting" for data that is no archived dictionary.
    void loadPluginsData(const ztq::plist::Data& data) override { mPlugin.loadPluginsData(data); }

private:
    // Must stay declared before mReadFiles and mCreateTIFF: both are built with a reference to it,
    // and since members are destroyed in reverse order it also outlives them.
    AppMainCntlrWriteFiles mWriteFiles;
    AppMainCntlrReadFiles mReadFiles;
    AppMainCntlrCreatePDF mCreatePDF;
    AppMainCntlrCreateTIFF mCreateTIFF;
    AppMainCntlrCreateJPEG mCreateJPEG;
    AppMainCntlrCreatePNG mCreatePNG;
    // Its destructor removes the object pointers from the controller's model, so the controller
    // has to outlive this object.
    AppMainCntlrPlugin mPlugin;
    AppMainCntlrActionEditImage mEditImage;
};

}  // namespace qmk
