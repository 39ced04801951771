// The plug-in host: the send-to plug-ins loaded from the application bundle's plug-ins
// folder, the document's plug-in list with their enabled flags, the menus they fill, the
// outputs tested against them, their file types, the setting window's editing slots and
// the "Plugins" backup.
//
//   PluginObject         one loaded plug-in's principal object behind guarded calls
//   AppMainCntlrPlugin   the host over the controller's settings document
//
// Plug-in list entries are {id: {"Plugin_IsValid_Key": flag, "Plugin_Object_Key":
// PluginObject*}} (AppModel.h); the host owns the objects, loaded once and never unloaded.
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OutputServices.h"
#include "VuQMKPlugin.h"
#include "foundation/PropertyList.h"

namespace qmk {

class AppMainCntlr;

// A loaded plug-in. Every operation runs on the main thread (a call from another thread
// is handed over and waited for) and no exception of the plug-in leaves it: a throwing
// operation answers its own failure status, an empty text or NO. The VuQMKPlugin2
// operations of a plug-in that offers only VuQMKPlugin answer the same.
class PluginObject {
public:
    PluginObject(std::string pluginID, std::unique_ptr<VuQMKPlugin> instance);
    ~PluginObject();
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    const std::string& pluginID() const { return mID; }
    bool hasProtocol2() const { return mInstance2 != nullptr; }

    std::optional<std::string> getName();
    std::optional<std::string> getTitle();
    std::optional<std::string> getDescription();
    std::optional<std::string> getVersion();
    std::optional<std::string> getIcon();
    bool getShowSettingButton();
    bool getShowCommonSettingButton();
    bool getIsExecutable();
    std::int32_t connect();
    std::int32_t disconnect();
    std::int32_t createID(std::string& newID);
    std::int32_t deleteID(const std::string& recordID);
    std::int32_t copyID(const std::string& recordID, std::string& newID);
    std::int32_t showSettingWithID(const std::string& recordID, QWidget* parentWindow);
    std::int32_t showCommonSettingWithParentWindow(QWidget* parentWindow);
    std::int32_t isSupportedFileType(const std::string& type, bool& enabled);
    std::int32_t executeOperationWithID(const std::string& recordID, const std::vector<std::string>& fileList,
                                        bool fileDelete, QWidget* parentWindow);

    bool getShowSettingSummary();
    bool getShowFileNameSetting();
    bool getShowFileTypeSetting();
    std::int32_t showSettingSummaryWithID(const std::string& recordID, std::string& summary);
    std::int32_t isSupportLinkButton(const std::string& recordID, bool& enabled);
    std::int32_t copyLinkLable(const std::string& recordID, std::string& label);
    std::int32_t clickedLinkLabel(const std::string& recordID);

private:
    std::string mID;
    std::unique_ptr<VuQMKPlugin> mInstance;
    VuQMKPlugin2* mInstance2 = nullptr;
};

class AppMainCntlrPlugin {
public:
    // Plug-ins from the application bundle's built-in plug-ins folder.
    explicit AppMainCntlrPlugin(AppMainCntlr& cntlr);
    // Plug-ins from `pluginsFolder` instead (tests).
    AppMainCntlrPlugin(AppMainCntlr& cntlr, std::filesystem::path pluginsFolder);
    ~AppMainCntlrPlugin();
    AppMainCntlrPlugin(const AppMainCntlrPlugin&) = delete;
    AppMainCntlrPlugin& operator=(const AppMainCntlrPlugin&) = delete;

    // The folder the plug-ins are loaded from.
    std::filesystem::path pluginsFolder() const;

    // Loads and connects every "*.plugin" bundle of the folder in name order (a bundle
    // loaded before is taken as it is) and replaces the document's list with theirs,
    // keeping the stored flags. Nothing when the document has no list.
    void setupPluginInfoList();
    // Rebuilds the output-type pop-up, applies each plug-in's flag, gives the file-format
    // pop-up each plug-in's formats, then checkAllOutputModelByPlugin.
    void checkPluginAndSetup();

    std::vector<std::string> pluginIDList() const;
    int countOfPluginInfoList() const;
    // nullopt out of range or for an entry without exactly one key.
    std::optional<std::string> pluginIDAtIndex(int index) const;
    PluginObject* pluginObjectAtIndex(int index) const;
    int indexOfPluginInfoListByPluginID(const std::string& pluginID) const;
    ztq::plist::Dictionary* pluginSubInfoWithPluginID(const std::string& pluginID) const;
    PluginObject* pluginObjectByID(const std::string& pluginID) const;
    // Types 0-4 a text, 5-10 a flag; nullopt for a plug-in that is not loaded, another
    // type, or a plug-in that failed to answer.
    std::optional<PluginValue> valueForPluginIDWithType(const std::string& pluginID, int type) const;

    // The output-type item tagged with the plug-in's index, the output create menu's
    // items titled with its title and the job create menu's preset jobs sending through
    // it follow the flag, which the plug-in's entry then keeps.
    void switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid);
    // Outputs of the document and its jobs whose plug-in is disabled or not loaded become
    // plain file outputs (their record id stays); the panel grids are redrawn.
    void checkAllOutputModelByPlugin();

    // "pdf", "tiff", "jpg", "png" less those the loaded plug-in refuses (all four for a
    // plug-in that is not loaded); nullopt when none is left.
    std::optional<std::vector<std::string>> supportedFileTypeList(const std::string& pluginID) const;
    // The same as file format types 0-3.
    std::optional<std::vector<int>> supportedFileTypeValueList(const std::string& pluginID) const;

    // Editing slots: "-1" then one per plug-in, each a default output and a copy of it.
    void setupEditingPluginInfoList(OutputModelList& outputs) const;
    std::shared_ptr<OutputModel> pluginDefData(const OutputModel& output, const std::string& key) const;
    std::shared_ptr<OutputModel> pluginModData(const OutputModel& output, const std::string& key) const;
    // The options of the formats an output does not write go back to its slot's defaults.
    void clearExceptTargetFileFormatType(OutputModelList& outputs) const;
    // Deletes every record a slot names that no output of the document, of a job or of
    // the scanned job uses, then drops the slots.
    void deleteDisusedPluginID(OutputModelList& outputs) const;

    void connectOrDisconnectForAllPlugin(bool connect) const;

    // "Plugins" archived after every plug-in wrote and read back its records; nullopt
    // without a plug-in list or without "Plugins".
    std::optional<ztq::plist::Data> pluginsData();
    // Decodes first: data that is no archived dictionary throws QmkException
    // "Err_NotGetSetting" and changes nothing. Otherwise the plug-ins are disconnected,
    // "Plugins" is replaced and saved, the plug-ins are connected again (also when the
    // store fails) and the outputs are tested again.
    void loadPluginsData(const ztq::plist::Data& data);

    // The "Error" panel for a plug-in's failure status: "Err_NotPossibleContinue" with
    // the code (shown as 0x%08X).
    static void showPluginErrorPanel(std::int32_t status);

private:
    ztq::plist::Array* infoList() const;
    std::unique_ptr<PluginObject> loadBundle(const std::filesystem::path& bundleDir) const;

    AppMainCntlr& mCntlr;
    std::optional<std::filesystem::path> mFolder;  // set only for tests
    std::vector<std::unique_ptr<PluginObject>> mLoaded;
};

}  // namespace qmk
