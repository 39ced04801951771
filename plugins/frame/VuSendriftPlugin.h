// The principal class of the seven frame plug-ins: the plug-in protocol over the
// bundle's constants, its sender and its setting checker.
//
// Records are dictionaries keyed by the sender; the constants' record-id key holds an
// upper-case UUID, compared case-sensitively. They live in memory between connect and
// disconnect, under "Plugins" in the application's user defaults:
// {"<pluginsKey>": {"UserList": [records], "ShowRenameWindow": flag (rename-window
// plug-ins only)}}, every other entry carried over as it stands.
//
// No exception leaves an operation: a named failure or any other becomes the
// operation's status. After a connect that failed, disconnect writes back the entry as
// connect found it, so records that could not be read are never replaced by the part
// that could. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VuPluginWindowController.h"
#include "VuQMKPlugin.h"
#include "VuSendriftPluginConstants.h"
#include "VuSendriftSettingChecker.h"
#include "foundation/PropertyList.h"

namespace ztq {
class Preferences;
}

// The user-defaults domain of the application the plug-ins run in.
inline constexpr char kHostDefaultsDomain[] = "com.halvorSystems.Quillmark";

class VuSendriftPlugin final : public VuQMKPlugin2 {
public:
    VuSendriftPlugin(const VuSendriftPluginConstants& constants, VuPluginWindowControllerClass sender,
                     std::shared_ptr<const VuSendriftSettingChecker> checker);

    // The factory's work: null for another ABI version, a name that is none of the
    // seven bundles or a failure. A null checker is the stub.
    static VuQMKPlugin* create(int abiVersion, std::string_view bundleName,
                               VuPluginWindowControllerClass sender,
                               std::shared_ptr<const VuSendriftSettingChecker> checker = nullptr) noexcept;

    std::string getName() override;
    std::string getTitle() override;
    std::string getDescription() override;
    std::string getVersion() override;
    std::string getIcon() override;
    bool getShowSettingButton() override { return true; }
    bool getShowCommonSettingButton() override { return mConstants.isShowCommonSettingButton; }
    bool getIsExecutable() override { return true; }

    std::int32_t connect() override;
    std::int32_t disconnect() override;
    std::int32_t createID(std::string& newID) override;
    std::int32_t deleteID(const std::string& recordID) override;
    std::int32_t copyID(const std::string& recordID, std::string& newID) override;
    std::int32_t showSettingWithID(const std::string& recordID, QWidget* parentWindow) override;
    std::int32_t showCommonSettingWithParentWindow(QWidget* parentWindow) override;
    std::int32_t isSupportedFileType(const std::string& type, bool& enabled) override;
    std::int32_t executeOperationWithID(const std::string& recordID, const std::vector<std::string>& fileList,
                                        bool fileDelete, QWidget* parentWindow) override;

    bool getShowSettingSummary() override { return mConstants.isShowSettingSummary; }
    bool getShowFileNameSetting() override { return mConstants.isShowFileNameSetting; }
    bool getShowFileTypeSetting() override { return mConstants.isShowFileTypeSetting; }
    std::int32_t showSettingSummaryWithID(const std::string& recordID, std::string& summary) override;
    std::int32_t importSettingFromFolder(const std::string&) override { return 1; }
    std::int32_t exportSettingToFolder(const std::string&) override { return 1; }
    std::int32_t isSupportLinkButton(const std::string& recordID, bool& enabled) override;
    std::int32_t copyLinkLable(const std::string& recordID, std::string& label) override;
    std::int32_t clickedLinkLabel(const std::string& recordID) override;

    const VuSendriftPluginConstants& constants() const { return mConstants; }
    const std::vector<ztq::plist::Dictionary>& userList() const { return mUserList; }
    bool showRenameWindow() const { return mShowRenameWindow; }

private:
    ztq::plist::Dictionary& findUser(const std::string& recordID);
    std::unique_ptr<VuPluginWindowController> makeController(ztq::plist::Dictionary* record) const;
    // Runs `ask` on a fresh controller over the record; the operation's status.
    template <typename Ask>
    std::int32_t withController(const std::string& recordID, std::int32_t ownCode, Ask&& ask);
    std::string localized(const char* key) const;

    const VuSendriftPluginConstants& mConstants;
    VuPluginWindowControllerClass mSender;
    std::shared_ptr<const VuSendriftSettingChecker> mChecker;

    std::vector<ztq::plist::Dictionary> mUserList;
    bool mShowRenameWindow = true;
    // What the last connect found under the plug-in's key, and whether it failed.
    std::optional<ztq::plist::Value> mStoredEntry;
    bool mConnectFailed = false;
};
