// The preferences: "Prefs_IsQMKResidingKey", "Prefs_IsShowPlugInScanKey",
// "Prefs_IsHideAppStartFromButtonKey" and "Prefs_BackupFilePathKey".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "StoredForm.h"

namespace qmk {

class PrefsModel {
public:
    // The helper stays resident, no start on plug-in, no hidden start; the backup folder
    // is the user's Documents folder.
    PrefsModel();

    static std::shared_ptr<PrefsModel> initWithPrefsModelDict(const plist::Value* dict);
    // Writes the three flags, and the backup folder only when one is set.
    void savePrefsModel(plist::Dictionary* dict) const;

    bool isQMKResiding() const { return mIsQMKResiding; }
    void setIsQMKResiding(bool on) { mIsQMKResiding = on; }
    // Start the application when the scanner is plugged in (not about send-to plug-ins).
    bool isShowPlugInScan() const { return mIsShowPlugInScan; }
    void setIsShowPlugInScan(bool on) { mIsShowPlugInScan = on; }
    bool isHideAppStartFromButton() const { return mIsHideAppStartFromButton; }
    void setIsHideAppStartFromButton(bool on) { mIsHideAppStartFromButton = on; }
    // The folder last used for a settings backup or restore; nullopt when none is set.
    const std::optional<std::string>& backupFilePath() const { return mBackupFilePath; }
    void setBackupFilePath(std::optional<std::string> path) { mBackupFilePath = std::move(path); }

private:
    bool mIsQMKResiding = true;
    bool mIsShowPlugInScan = false;
    bool mIsHideAppStartFromButton = false;
    std::optional<std::string> mBackupFilePath;
};

}  // namespace qmk
