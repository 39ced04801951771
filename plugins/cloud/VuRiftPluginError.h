// The error that tells the user a destination must be set again: the record came from
// the earlier Google Drive plug-in and its collection matched no single folder.
#pragma once

#include <QString>

#include "VuSendriftSettingChecker.h"

inline constexpr char kVuRiftPluginsErrorDomain[] = "com.halvorSystems.RiftPlugins.VuRiftPluginsErrorDomain";
inline constexpr char kVuRiftPluginErrorMessageSummary[] = "VuRiftPluginErrorMessageSummary";
inline constexpr char kVuRiftPluginErrorMessageFull[] = "VuRiftPluginErrorMessageFull";

class VuRiftPluginError {
public:
    // Code 0 in the plug-ins' domain; the summary is "Err_NeedToReset" with "Destination",
    // the full text the summary, two line feeds and "Err_ValueBeforeVersionUp" with the
    // collection name, all from the plug-in's strings.
    static VuPluginError needToResetDestination(const QString& collectionName);
};
