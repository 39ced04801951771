// A settings backup file chosen by the user, read for a restore. What the reader accepts
// must write back out as a backup that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzFile.h"
#include "PrefsBackup.h"
#include "SettingsVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = ztq::fuzz::writeInput("backup.plist", data, size);
    const unsigned version = qmk::AppMainCntlrSaveLoad::currentFileVersion();
    const auto restored = qmk::readBackupFile(file, version);
    if (!restored)
        return 0;
    if (!restored->appModel || !restored->prefsModel)
        std::abort();
    const auto again = ztq::fuzz::privateDir() / "again.plist";
    const auto backup =
        qmk::makeBackupDictionary(*restored->appModel, *restored->prefsModel, restored->pluginsData);
    if (!qmk::writeBackupFile(again, backup) || !qmk::readBackupFile(again, version))
        std::abort();
    return 0;
}
