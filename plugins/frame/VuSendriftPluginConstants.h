// The constants that set the seven frame plug-ins apart; everything else they share.
// The bundle name is also the plug-in's key in "Plugins"; the bundle folder is
// "<bundleName>.plugin".
#pragma once

#include <span>
#include <string_view>

struct VuSendriftPluginConstants {
    std::string_view bundleName;        // "SendriftGoogleDocs"
    std::string_view principalClass;    // "VuSendriftGoogleDocs"
    std::string_view pluginsKey;        // its entry in "Plugins"
    std::string_view recordIDKey;       // "GoogleDocsUser.ID"
    std::string_view cloudServiceName;  // "Google Drive"; empty for the other senders
    bool isRenameWindow = false;
    std::span<const std::string_view> supportedFileTypeList;  // lower case
    bool isShowSettingSummary = false;
    bool isShowFileNameSetting = false;
    bool isShowFileTypeSetting = false;
    bool isShowCommonSettingButton = false;
};

// All seven, in the order SendriftGoogleDocs, SendriftDropbox, SendriftSugarSync,
// SendriftOneDrive, SendriftApp, SendriftMail, SendriftPrinter.
std::span<const VuSendriftPluginConstants> allSendriftPluginConstants();
// The bundle's constants; null for a name that is none of the seven.
const VuSendriftPluginConstants* sendriftPluginConstants(std::string_view bundleName);
