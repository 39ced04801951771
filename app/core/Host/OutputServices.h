// What the application core needs of the output side: the plug-in host, the written-file
// lists, the page writers and the hand-off. The output side's classes implement it through
// one owning object and install it as the current one; the core's tests use a recording
// stub. The core reaches the send plug-ins only through here, naming them by plug-in id.
//
//   plug-in list     setup, validity, values by type, the document's outputs re-tested
//   records          a plug-in's settings records by id: create, copy, delete, link label
//   editing slots    the setting window's per-output slots of each output type
//   written files    the current output's (or every output's) written-file list and folder
//   writing          the output thread body, one page's write, the hand-off, the open PDF
//   page editor      opening, reverting and cancelling an edit, the edit controls' actions
//   backup           the "Plugins" archive out and in
//
// Members run on the main thread unless their comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/PropertyList.h"

class QObject;
class QWidget;

namespace qmk {

class ImageInfoModel;
class OutputModel;
using OutputModelList = std::vector<std::shared_ptr<OutputModel>>;

// A plug-in's answer by value type: a string for 0-4, a flag for 5-10.
using PluginValue = std::variant<std::string, bool>;

class OutputServices {
public:
    virtual ~OutputServices() = default;

    // The status a record call answers when no plug-in of that id is loaded.
    static constexpr std::int32_t kNoPluginStatus = -1;

    // Value types of valueForPluginIDWithType.
    enum PluginValueType : int {
        kName = 0,
        kTitle = 1,
        kDescription = 2,
        kVersion = 3,
        kIcon = 4,
        kShowSettingButton = 5,
        kShowCommonSettingButton = 6,
        kIsExecutable = 7,
        kShowSettingSummary = 8,
        kShowFileNameSetting = 9,
        kShowFileTypeSetting = 10,
    };

    // --- plug-in list
    // Loads and connects every plug-in bundle and replaces the document's plug-in list.
    virtual void setupPluginInfoList() = 0;
    // Every output of the document and of its jobs whose plug-in is disabled or missing
    // becomes a plain file output.
    virtual void checkAllOutputModelByPlugin() = 0;
    // The setting window's plug-in menus, each plug-in's validity, then the output test.
    virtual void checkPluginAndSetup() = 0;
    virtual void connectOrDisconnectForAllPlugin(bool connect) = 0;
    virtual int countOfPluginInfoList() const = 0;
    // nullopt for an index out of range.
    virtual std::optional<std::string> pluginIDAtIndex(int index) const = 0;
    // -1 when the id is not in the list.
    virtual int indexOfPluginInfoListByPluginID(const std::string& pluginID) const = 0;
    // A plug-in of that id is loaded.
    virtual bool hasPluginObject(const std::string& pluginID) const = 0;
    // That plug-in's entry of the document's plug-in list, null when absent.
    virtual ztq::plist::Dictionary* pluginSubInfoWithPluginID(const std::string& pluginID) = 0;
    virtual void switchIsValidInPluginInfoList(const std::string& pluginID, bool isValid) = 0;
    // nullopt for a plug-in that is not loaded or a type outside 0-10.
    virtual std::optional<PluginValue> valueForPluginIDWithType(const std::string& pluginID,
                                                                int type) const = 0;

    // --- settings records of a plug-in (status 0 is success; kNoPluginStatus without
    // a loaded plug-in of that id)
    virtual std::int32_t createID(const std::string& pluginID, std::string& newRecordID) = 0;
    virtual std::int32_t copyID(const std::string& pluginID, const std::string& recordID,
                                std::string& newRecordID) = 0;
    virtual std::int32_t deleteID(const std::string& pluginID, const std::string& recordID) = 0;
    // Runs the plug-in's settings dialog for the record modally over `parent`.
    virtual std::int32_t showSettingWithID(const std::string& pluginID, const std::string& recordID,
                                           QWidget* parent) = 0;
    virtual std::int32_t showSettingSummaryWithID(const std::string& pluginID, const std::string& recordID,
                                                  std::string& summary) = 0;
    virtual std::int32_t isSupportLinkButton(const std::string& pluginID, const std::string& recordID,
                                             bool& enabled) = 0;
    virtual std::int32_t copyLinkLable(const std::string& pluginID, const std::string& recordID,
                                       std::string& label) = 0;
    virtual std::int32_t clickedLinkLabel(const std::string& pluginID, const std::string& recordID) = 0;
    // Runs the plug-in's own settings, shared by all its records, modally over `parent`.
    virtual std::int32_t showCommonSettingWithParentWindow(const std::string& /*pluginID*/,
                                                           QWidget* /*parent*/) {
        return kNoPluginStatus;
    }

    // --- the setting window's editing slots
    // Every output gets new slots: the plain file output ("-1") first, then one per
    // plug-in of the list, each a default output and a working copy of it.
    virtual void setupEditingPluginInfoList(OutputModelList& outputs) = 0;
    // The working copy of slot `key` of the output, null when absent.
    virtual std::shared_ptr<OutputModel> pluginModData(const OutputModel& output, const std::string& key) = 0;
    // Puts the options of the formats an output does not use back to its slot's defaults.
    virtual void clearExceptTargetFileFormatType(OutputModelList& outputs) = 0;
    // Deletes the slots' records that no stored output uses, then clears the slots.
    virtual void deleteDisusedPluginID(OutputModelList& outputs) = 0;

    // --- written files of the scanned job's outputs
    // An empty list for the current output (or every output) where it has none.
    virtual void initWriteFilePathArray(bool allOutputs) = 0;
    // Drops the current output's (or every output's) list, deleting the files first with
    // `deleteFiles`.
    virtual void releaseWriteFilePathArray(bool deleteFiles, bool allOutputs) = 0;
    // A fresh temporary folder for the current output, the old one and its files deleted.
    virtual void remakeTmpDirForSendPlugin() = 0;

    // --- writing and hand-off
    // The output thread's body (runs on that thread): writes every page of the current
    // output, then moves the state on.
    virtual void readImgFiles() = 0;
    // Writes page `index` into the first output's format (runs on a page-writer thread).
    virtual void readImgFileForJobScn(int index, std::shared_ptr<ImageInfoModel> page) = 0;
    // Names and moves the current output's files or hands them to its plug-in.
    virtual void maybeSendFileToPlugin() = 0;
    // Closes the current output's open PDF document when its format is PDF.
    virtual void checkClosePDF() = 0;
    // Closes a document still open and clears the open-PDF flag.
    virtual void clearIsOpenPDF() = 0;

    // --- page editor
    // One of the three edit panels shows.
    virtual bool isEditingImage() const = 0;
    virtual void revertEditingImage() = 0;
    virtual void cancelEditingImage() = 0;
    // Closes the open edit mode and opens that of `sender`, an edit open button when on;
    // null opens the mode that shows again, on the page shown now.
    virtual void startOrEndEditImage(QObject* sender) = 0;
    // The action of one of the edit panels' controls (4100-4311) or of the button that
    // reverts the pages to their scans (4020), told apart by the sender's tag.
    virtual void editImageAction(QObject* sender) = 0;

    // --- backup of the plug-ins' records
    // nullopt when there is no plug-in list or no stored "Plugins".
    virtual std::optional<ztq::plist::Data> pluginsData() = 0;
    // Data that is no archived dictionary throws QmkException "Err_NotGetSetting" and
    // changes nothing.
    virtual void loadPluginsData(const ztq::plist::Data& data) = 0;

    // The output side the core talks to; null while none is installed.
    static OutputServices* current();
    static void setCurrent(OutputServices* services);
};

}  // namespace qmk
