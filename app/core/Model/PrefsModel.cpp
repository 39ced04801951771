/*
 * Loads and saves three application switches and a backup folder as a plist dictionary. Loading
 * starts from a default model and puts stored values over it, and saving writes the same four
 * keys.
 */
#include "PrefsModel.h"

#include "DesktopServices.h"

namespace qmk {

namespace {

constexpr std::string_view kIsQMKResidingKey = "Prefs_IsQMKResidingKey";
constexpr std::string_view kIsShowPlugInScanKey = "Prefs_IsShowPlugInScanKey";
constexpr std::string_view kIsHideAppStartFromButtonKey = "Prefs_IsHideAppStartFromButtonKey";
constexpr std::string_view kBackupFilePathKey = "Prefs_BackupFilePathKey";

}  // namespace

// Without a Documents folder the backup path keeps its initial value.
PrefsModel::PrefsModel() {
    const QString documents = ztq::desktop::DesktopServices::userFolder(ztq::desktop::UserFolder::Documents);
    if (!documents.isEmpty()) {
        mBackupFilePath = documents.toStdString();
    }
}

std::shared_ptr<PrefsModel> PrefsModel::initWithPrefsModelDict(const plist::Value* dict) {
    auto model = std::make_shared<PrefsModel>();
    StoredSource src(dict);
    readBool(src, kIsQMKResidingKey, model->mIsQMKResiding);
    readBool(src, kIsShowPlugInScanKey, model->mIsShowPlugInScan);
    readBool(src, kIsHideAppStartFromButtonKey, model->mIsHideAppStartFromButton);
    // A missing or non-string entry keeps the constructor's folder, while a stored empty string
    // replaces it.
    if (const plist::Value* v = src.objectForKey(kBackupFilePathKey)) {
        if (const std::string* path = v->asString()) {
            model->mBackupFilePath = *path;
        }
    }
    return model;
}

void PrefsModel::savePrefsModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    dst.setObject(kIsQMKResidingKey, mIsQMKResiding);
    dst.setObject(kIsShowPlugInScanKey, mIsShowPlugInScan);
    dst.setObject(kIsHideAppStartFromButtonKey, mIsHideAppStartFromButton);
    // An unset path writes no key, so the next load falls back to the Documents folder.
    if (mBackupFilePath) {
        dst.setObject(kBackupFilePathKey, *mBackupFilePath);
    }
    dst.commit();
}

}  // namespace qmk
