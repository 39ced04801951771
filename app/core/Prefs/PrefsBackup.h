// The settings backup file: an XML property list holding "FileVerKey", the settings
// document's App_ keys, the preferences' Prefs_ keys and, when there is one, the
// plug-ins' "Plugins" archive.
//
//   makeBackupDictionary   the file's dictionary from the live models
//   writeBackupFile        written atomically (a crash leaves the old file)
//   readBackupFile         everything read and checked before any of it is used
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "AppModel.h"
#include "PrefsModel.h"

namespace qmk {

inline constexpr std::string_view kPluginsBackupKey = "Plugins";
// Larger files are no backup of ours.
inline constexpr std::size_t kMaxBackupFileBytes = std::size_t{64} << 20;

plist::Dictionary makeBackupDictionary(const AppModel& appModel, const PrefsModel& prefsModel,
                                       const std::optional<plist::Data>& pluginsData);

// False with `error` when the file could not be written; an old file stays as it was.
bool writeBackupFile(const std::filesystem::path& path, const plist::Dictionary& backup,
                     std::string* error = nullptr);

// What a restore applies, all of it read and checked.
struct RestoredSettings {
    std::shared_ptr<AppModel> appModel;
    std::shared_ptr<PrefsModel> prefsModel;
    // The "Plugins" archive, nullopt when the file has none.
    std::optional<plist::Data> pluginsData;
};

// nullopt, with `error`, for a file that cannot be read, is no dictionary, holds another
// (or no) "FileVerKey" than `currentVersion`, or whose "Plugins" is no archive of a
// dictionary.
std::optional<RestoredSettings> readBackupFile(const std::filesystem::path& path, unsigned currentVersion,
                                               std::string* error = nullptr);

}  // namespace qmk
