// The Google Drive plug-in's setting checker. Its earlier edition stored an array of
// records {"GoogleDocUser.ID", "GoogleDocUser.TargetCollectionName"} that sent to a
// collection of the online service; they become records {"GoogleDocsUser.ID": the same
// id, "GoogleDocsUser.SyncPath": the one folder of that name below the Google Drive
// folder}, or the marker "VersionUpError:CloudNotSpecify:<name>" when there is no such
// folder or more than one. A marker is an invalid destination that asks for a reset.
#pragma once

#include "VuSendriftSettingChecker.h"

inline constexpr char kVersionUpErrorMarker[] = "VersionUpError";
inline constexpr char kCloudNotSpecifyMarker[] = "CloudNotSpecify";

class VuSendriftGoogleDocsSettingChecker final : public VuSendriftSettingChecker {
public:
    // YES for an array entry.
    bool isOldSettings(const ztq::plist::Value* entry) const override;
    // {"UserList": converted records}; none for none. A record without a collection name
    // gets the marker with an empty name; one without an id cannot be referred to and is
    // dropped (logged).
    std::optional<ztq::plist::Value> convertToNewSettings(const ztq::plist::Value* entry) const override;
    bool isValidDestination(const std::optional<QString>& path, VuPluginError* error) const override;
    std::optional<QString> getSummaryMessageWithError(const VuPluginError& error) const override;
    std::optional<QString> getFullMessageWithError(const VuPluginError& error) const override;

    static QString marker(const QString& collectionName);
};
