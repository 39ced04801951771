/*
 * Gathers the live settings into one dictionary, writes it out, and turns such a file back into
 * models. Version, application settings and preferences share one flat dictionary, so their keys
 * must stay distinct; the plug-ins' archive is carried as opaque data. Reading stops at the first
 * failed check through fail, so a caller gets a complete RestoredSettings or nothing.
 */
#include "PrefsBackup.h"

#include "SettingsVersion.h"

namespace qmk {

plist::Dictionary makeBackupDictionary(const AppModel& appModel, const PrefsModel& prefsModel,
                                       const std::optional<plist::Data>& pluginsData) {
    plist::Dictionary backup;
    AppMainCntlrSaveLoad::saveFileVersionToFile(&backup);
    appModel.saveAppModel(&backup);
    prefsModel.savePrefsModel(&backup);
    if (pluginsData) {
        backup.set(kPluginsBackupKey, *pluginsData);
    }
    return backup;
}

bool writeBackupFile(const std::filesystem::path& path, const plist::Dictionary& backup, std::string* error) {
    return plist::writeFileAtomic(path, plist::Value(backup), plist::Format::Xml, error);
}

namespace {

std::optional<RestoredSettings> fail(std::string* error, std::string why) {
    if (error != nullptr) {
        *error = std::move(why);
    }
    return std::nullopt;
}

}  // namespace

std::optional<RestoredSettings> readBackupFile(const std::filesystem::path& path, unsigned currentVersion,
                                               std::string* error) {
    std::string why;
    // The limit is 64 << 20, or 67108864 bytes.
    const std::optional<plist::Value> file = plist::readFile(path, &why, kMaxBackupFileBytes);
    if (!file) {
        return fail(error, "unreadable: " + why);
    }
    if (file->asDictionary() == nullptr) {
        return fail(error, "not a dictionary");
    }
    const unsigned version = AppMainCntlrSaveLoad::loadFileVersionFromFile(&*file);
    // Only an equal version passes, so a file from a newer version is refused just like an older
    // one.
    if (version != currentVersion) {
        return fail(error, "settings version " + std::to_string(version));
    }

    RestoredSettings restored;
    if (const plist::Value* plugins = file->asDictionary()->find(kPluginsBackupKey)) {
        const plist::Data* data = plugins->asData();
        if (data == nullptr) {
            return fail(error, "\"Plugins\" is no data");
        }
        // Decoding serves as a check only. The result is dropped and the original bytes are handed
        // on, so the plug-in side decodes them again.
        const std::optional<plist::Value> decoded = plist::decodeArchive(*data, &why);
        if (!decoded || decoded->asDictionary() == nullptr) {
            return fail(error, "\"Plugins\" is no archive of a dictionary" + (why.empty() ? "" : ": " + why));
        }
        restored.pluginsData = *data;
    }
    restored.appModel = AppModel::initWithAppModelDict(&*file);
    restored.prefsModel = PrefsModel::initWithPrefsModelDict(&*file);
    if (!restored.appModel || !restored.prefsModel) {
        return fail(error, "the settings cannot be read");
    }
    return restored;
}

}  // namespace qmk
