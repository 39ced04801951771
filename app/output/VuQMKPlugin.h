// The send-to plug-in protocol: what the application calls on a plug-in's principal
// object, and how a plug-in bundle hands that object over.
//
//   VuQMKPlugin        17 operations: names, flags, connection, settings records, file
//                      types and the send
//   VuQMKPlugin2       9 more: the setting window's summary and controls, the completion
//                      window's link
//   VuQMKPluginStatus  the status codes
//   QmkPluginCreate    the factory every plug-in's shared object exports
//
// A plug-in is the folder "<Name>.plugin/" holding Contents/Info.plist, whose
// "CFBundleExecutable" names the shared object in Contents/bin/. The application loads it
// with dlopen from its bundle's Contents/PlugIns/ and calls QmkPluginCreate with
// kQmkPluginABIVersion; a plug-in built for another version answers null. The object it
// returns belongs to the application, which deletes it through the virtual destructor
// and never unloads the shared object. The plug-in id is the folder name ("SendriftMail.plugin").
//
// Every call comes on the application's main thread and returns when the operation has
// ended. Statuses are 32-bit bit patterns: 0 is success, failures are the codes below
// (0x8ffc0207 and so on, negative as int32_t). Out-arguments are written by the plug-in;
// after a failure the application does not read them. No exception may leave an
// operation; the application counts one that does as the operation's failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// Plug-ins and the application must agree on it; a change of any declaration below
// raises it.
inline constexpr int kQmkPluginABIVersion = 1;

namespace VuQMKPluginStatus {

constexpr std::int32_t fromBits(std::uint32_t bits) {
    return static_cast<std::int32_t>(bits);
}

inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kNotFoundID = fromBits(0x8ffc0200u);  // no record with that id
inline constexpr std::int32_t kConnectFailed = fromBits(0x8ffc0201u);
inline constexpr std::int32_t kDisconnectFailed = fromBits(0x8ffc0202u);
inline constexpr std::int32_t kCreateIDFailed = fromBits(0x8ffc0204u);
inline constexpr std::int32_t kDeleteIDFailed = fromBits(0x8ffc0205u);
inline constexpr std::int32_t kCopyIDFailed = fromBits(0x8ffc0206u);
inline constexpr std::int32_t kShowSettingFailed = fromBits(0x8ffc0207u);  // also the send's own failure
inline constexpr std::int32_t kExecuteFailed = fromBits(0x8ffc0207u);
inline constexpr std::int32_t kNoCommonSetting = fromBits(0x8ffc0208u);
inline constexpr std::int32_t kSendFailed = fromBits(0x8ffc020au);  // the sender's send failed
inline constexpr std::int32_t kSummaryFailed = fromBits(0x8ffc020bu);
inline constexpr std::int32_t kLinkButtonFailed = fromBits(0x8ffc020cu);
inline constexpr std::int32_t kLinkLabelFailed = fromBits(0x8ffc020du);
inline constexpr std::int32_t kClickedLinkFailed = fromBits(0x8ffc020eu);  // or no folder to open

}  // namespace VuQMKPluginStatus

class VuQMKPlugin {
public:
    // Texts: the plug-in's localized name, title and description, its version, the full
    // path of its icon file ("" for none).
    virtual std::string getName() = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getDescription() = 0;
    virtual std::string getVersion() = 0;
    virtual std::string getIcon() = 0;
    // The setting window's settings button, the preferences' common-settings button,
    // and whether the plug-in can send at all.
    virtual bool getShowSettingButton() = 0;
    virtual bool getShowCommonSettingButton() = 0;
    virtual bool getIsExecutable() = 0;

    // connect reads the plug-in's records from "Plugins" in the process's standard user
    // defaults; disconnect writes them back.
    virtual std::int32_t connect() = 0;
    virtual std::int32_t disconnect() = 0;
    virtual std::int32_t createID(std::string& newID) = 0;
    virtual std::int32_t deleteID(const std::string& recordID) = 0;
    virtual std::int32_t copyID(const std::string& recordID, std::string& newID) = 0;
    // Modal over `parentWindow`.
    virtual std::int32_t showSettingWithID(const std::string& recordID, QWidget* parentWindow) = 0;
    virtual std::int32_t showCommonSettingWithParentWindow(QWidget* parentWindow) = 0;
    // `type` is "pdf", "tiff", "jpg" or "png".
    virtual std::int32_t isSupportedFileType(const std::string& type, bool& enabled) = 0;
    // The files belong to the plug-in from here on; `fileDelete` asks it to delete them
    // when it has sent them.
    virtual std::int32_t executeOperationWithID(const std::string& recordID,
                                                const std::vector<std::string>& fileList, bool fileDelete,
                                                QWidget* parentWindow) = 0;

    virtual ~VuQMKPlugin() = default;
};

class VuQMKPlugin2 : public VuQMKPlugin {
public:
    virtual bool getShowSettingSummary() = 0;
    virtual bool getShowFileNameSetting() = 0;
    virtual bool getShowFileTypeSetting() = 0;
    virtual std::int32_t showSettingSummaryWithID(const std::string& recordID, std::string& summary) = 0;
    // Never called by the application.
    virtual std::int32_t importSettingFromFolder(const std::string& folder) = 0;
    virtual std::int32_t exportSettingToFolder(const std::string& folder) = 0;
    virtual std::int32_t isSupportLinkButton(const std::string& recordID, bool& enabled) = 0;
    virtual std::int32_t copyLinkLable(const std::string& recordID, std::string& label) = 0;
    virtual std::int32_t clickedLinkLabel(const std::string& recordID) = 0;
};

// Exported by every plug-in's shared object (visible even when the plug-in hides the rest
// of its symbols): a new principal object, or null when the plug-in is not built for
// `abiVersion`.
extern "C" __attribute__((visibility("default"))) VuQMKPlugin* QmkPluginCreate(int abiVersion);
using QmkPluginCreateFunction = VuQMKPlugin* (*)(int abiVersion);
inline constexpr char kQmkPluginCreateSymbol[] = "QmkPluginCreate";
