// The settings version: "FileVerKey" in the user defaults and in backup files, against
// the application's "VUCurrentFileVersion".
//
//   currentFileVersion          the Info.plist value (0 when missing), kept once non-zero
//   checkAppPlistIfDiffRemove   once per process, before anything reads the defaults: a
//                               missing or other stored version empties the whole domain,
//                               after keeping the old file as "<domain>.plist.v<old>.bak"
//   saveFileVersionToFile       sets "FileVerKey" in a dictionary or (null) the defaults
//   loadFileVersionFromFile     "FileVerKey" of a dictionary, 0 when missing
#pragma once

#include <cstdint>
#include <filesystem>

#include "StoredForm.h"

namespace qmk {

inline constexpr std::string_view kFileVerKey = "FileVerKey";

class AppMainCntlrSaveLoad {
public:
    static unsigned currentFileVersion();
    static void checkAppPlistIfDiffRemove();
    static void saveFileVersionToFile(plist::Dictionary* dict);
    static unsigned loadFileVersionFromFile(const plist::Value* dict);

    // The check itself on one store, without the once-per-process guard. True when the
    // domain was emptied. When the old file cannot be kept, the domain is left alone
    // (reported on stderr) and the check comes again at the next start.
    static bool removeDomainIfVersionDiffers(ztq::Preferences& defaults, unsigned currentVersion);
    // "<file>.v<version>.bak" beside the domain's file.
    static std::filesystem::path backupPathFor(const std::filesystem::path& domainFile,
                                               std::uint64_t version);
};

}  // namespace qmk
