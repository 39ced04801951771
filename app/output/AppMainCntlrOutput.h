// The output side of the application: the one object that implements OutputServices for
// the controller, owning the output classes (so far the written-file lists and folders,
// AppMainCntlrWriteFiles, and the page writers). It installs itself as the current OutputServices while it
// lives.
//
// Members marked "not yet" answer as if no plug-in were loaded and nothing were to write;
// the plug-in host, the page writers and the hand-off fill them.
#pragma once

#include "AppMainCntlrCreateJPEG.h"
#include "AppMainCntlrCreatePDF.h"
#include "AppMainCntlrCreatePNG.h"
#include "AppMainCntlrCreateTIFF.h"
#include "AppMainCntlrWriteFiles.h"
#include "OutputServices.h"

namespace qmk {

class AppMainCntlrOutput : public OutputServices {
public:
    explicit AppMainCntlrOutput(AppMainCntlr& cntlr);
    ~AppMainCntlrOutput() override;
    AppMainCntlrOutput(const AppMainCntlrOutput&) = delete;
    AppMainCntlrOutput& operator=(const AppMainCntlrOutput&) = delete;

    AppMainCntlrWriteFiles& writeFiles() { return mWriteFiles; }
    AppMainCntlrCreatePDF& createPDF() { return mCreatePDF; }
    AppMainCntlrCreateTIFF& createTIFF() { return mCreateTIFF; }
    AppMainCntlrCreateJPEG& createJPEG() { return mCreateJPEG; }
    AppMainCntlrCreatePNG& createPNG() { return mCreatePNG; }

    // --- plug-in list (not yet)
    void setupPluginInfoList() override {}
    void checkAllOutputModelByPlugin() override {}
    void checkPluginAndSetup() override {}
    void connectOrDisconnectForAllPlugin(bool /*connect*/) override {}
    int countOfPluginInfoList() const override { return 0; }
    std::optional<std::string> pluginIDAtIndex(int /*index*/) const override { return std::nullopt; }
    int indexOfPluginInfoListByPluginID(const std::string& /*pluginID*/) const override { return -1; }
    bool hasPluginObject(const std::string& /*pluginID*/) const override { return false; }
    ztq::plist::Dictionary* pluginSubInfoWithPluginID(const std::string& /*pluginID*/) override {
        return nullptr;
    }
    void switchIsValidInPluginInfoList(const std::string& /*pluginID*/, bool /*isValid*/) override {}
    std::optional<PluginValue> valueForPluginIDWithType(const std::string& /*pluginID*/,
                                                        int /*type*/) const override {
        return std::nullopt;
    }

    // --- settings records (not yet: no plug-in is loaded)
    std::int32_t createID(const std::string&, std::string&) override { return kNoPluginStatus; }
    std::int32_t copyID(const std::string&, const std::string&, std::string&) override {
        return kNoPluginStatus;
    }
    std::int32_t deleteID(const std::string&, const std::string&) override { return kNoPluginStatus; }
    std::int32_t showSettingWithID(const std::string&, const std::string&, QWidget*) override {
        return kNoPluginStatus;
    }
    std::int32_t showSettingSummaryWithID(const std::string&, const std::string&, std::string&) override {
        return kNoPluginStatus;
    }
    std::int32_t isSupportLinkButton(const std::string&, const std::string&, bool&) override {
        return kNoPluginStatus;
    }
    std::int32_t copyLinkLable(const std::string&, const std::string&, std::string&) override {
        return kNoPluginStatus;
    }
    std::int32_t clickedLinkLabel(const std::string&, const std::string&) override { return kNoPluginStatus; }

    // --- editing slots (not yet)
    void setupEditingPluginInfoList(OutputModelList& /*outputs*/) override {}
    std::shared_ptr<OutputModel> pluginModData(const OutputModel& /*output*/,
                                               const std::string& /*key*/) override {
        return nullptr;
    }
    void clearExceptTargetFileFormatType(OutputModelList& /*outputs*/) override {}
    void deleteDisusedPluginID(OutputModelList& /*outputs*/) override {}

    // --- written files
    void initWriteFilePathArray(bool allOutputs) override { mWriteFiles.initWriteFilePathArray(allOutputs); }
    void releaseWriteFilePathArray(bool deleteFiles, bool allOutputs) override {
        mWriteFiles.releaseWriteFilePathArray(deleteFiles, allOutputs);
    }
    void remakeTmpDirForSendPlugin() override { mWriteFiles.remakeTmpDirForSendPlugin(); }

    // --- writing and hand-off (the run and hand-off not yet; the PDF document closes here)
    void readImgFiles() override {}
    void readImgFileForJobScn(int /*index*/, std::shared_ptr<ImageInfoModel> /*page*/) override {}
    void maybeSendFileToPlugin() override {}
    void checkClosePDF() override { mCreatePDF.checkClosePDF(); }
    void clearIsOpenPDF() override { mCreatePDF.clearIsOpenPDF(); }

    // --- page editor (not yet)
    bool isEditingImage() const override { return false; }
    void revertEditingImage() override {}
    void cancelEditingImage() override {}

    // --- backup (not yet)
    std::optional<ztq::plist::Data> pluginsData() override { return std::nullopt; }
    void loadPluginsData(const ztq::plist::Data& /*data*/) override {}

private:
    AppMainCntlrWriteFiles mWriteFiles;
    AppMainCntlrCreatePDF mCreatePDF;
    AppMainCntlrCreateTIFF mCreateTIFF;
    AppMainCntlrCreateJPEG mCreateJPEG;
    AppMainCntlrCreatePNG mCreatePNG;
};

}  // namespace qmk
