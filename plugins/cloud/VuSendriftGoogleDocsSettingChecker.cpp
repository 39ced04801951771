/*
 * Turns the older array of records into a dictionary with a UserList, and later tells a usable
 * destination from the marker a failed conversion leaves. convertToNewSettings looks up the
 * collection's folder and stores either its path or the text from marker(). isValidDestination
 * recognizes that text by its first two parts and fills in the reset error, whose texts the two
 * message getters read back. The marker's layout is thus shared by marker() and isValidDestination
 * and must change in both.
 */
#include "VuSendriftGoogleDocsSettingChecker.h"

#include <QtGlobal>

#include "VuPathUtil.h"
#include "VuRiftPluginError.h"
#include "VuSendriftPluginFunc.h"

namespace plist = ztq::plist;

namespace {

constexpr char kOldIDKey[] = "GoogleDocUser.ID";
constexpr char kOldCollectionKey[] = "GoogleDocUser.TargetCollectionName";
constexpr char kIDKey[] = "GoogleDocsUser.ID";
constexpr char kSyncPathKey[] = "GoogleDocsUser.SyncPath";

// A missing key gives null, which the conversion handles like an empty text for both the id and
// the collection.
const std::string* stringFor(const plist::Dictionary& record, const char* key) {
    const plist::Value* value = record.find(key);
    return value ? value->asString() : nullptr;
}

std::optional<QString> userInfoText(const VuPluginError& error, const char* key) {
    // The domain is checked before the key, so an error from elsewhere yields no text even if it
    // carries the same key.
    if (error.domain != QLatin1String(kVuRiftPluginsErrorDomain)) {
        return std::nullopt;
    }
    auto it = error.userInfo.constFind(QString::fromLatin1(key));
    return it == error.userInfo.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

}  // namespace

QString VuSendriftGoogleDocsSettingChecker::marker(const QString& collectionName) {
    // The name is added after the placeholders are filled, so a percent sign in it stays as it is.
    // An empty name leaves the text ending in a colon.
    return QStringLiteral("%1:%2:").arg(QLatin1String(kVersionUpErrorMarker),
                                        QLatin1String(kCloudNotSpecifyMarker)) +
           collectionName;
}

bool VuSendriftGoogleDocsSettingChecker::isOldSettings(const plist::Value* entry) const {
    return entry != nullptr && entry->asArray() != nullptr;
}

std::optional<plist::Value> VuSendriftGoogleDocsSettingChecker::convertToNewSettings(
    const plist::Value* entry) const {
    // Guards the dereference below. An empty array passes and becomes an empty UserList.
    if (entry == nullptr || entry->asArray() == nullptr) {
        return std::nullopt;
    }
    const QString base = VuSendriftPluginFunc::googleDriveFolder();
    plist::Array records;
    const plist::Array& oldRecords = *entry->asArray();
    for (std::size_t index = 0; index < oldRecords.size(); ++index) {
        // An entry that is no dictionary has no id either, so it takes the same way out as a
        // record without one.
        const plist::Dictionary* oldRecord = oldRecords[index].asDictionary();
        const std::string* id = oldRecord ? stringFor(*oldRecord, kOldIDKey) : nullptr;
        if (id == nullptr || id->empty()) {
            // Nothing refers to a record without an id; the others are kept.
            qWarning("SendriftGoogleDocs: stored record %zu has no id and is dropped", index);
            continue;
        }
        const std::string* collection = stringFor(*oldRecord, kOldCollectionKey);
        const QString name = collection ? QString::fromStdString(*collection) : QString();
        QStringList found;
        // Two matches are enough to know that the name is ambiguous, so the search need not go on
        // for more. An empty name is not searched for and counts as no match.
        const int count = name.isEmpty() ? 0 : VuPathUtil::getSubFolderPath(name, base, 2, found);
        const QString syncPath = count == 1 ? found.first() : marker(name);
        records.emplace_back(plist::Dictionary{{kIDKey, *id}, {kSyncPathKey, syncPath.toStdString()}});
    }
    return plist::Value(plist::Dictionary{{"UserList", std::move(records)}});
}

bool VuSendriftGoogleDocsSettingChecker::isValidDestination(const std::optional<QString>& path,
                                                            VuPluginError* error) const {
    if (!path) {
        return false;
    }
    const QStringList parts = path->split(u':');
    // An ordinary path without a colon is a single part and is accepted. The comparison is exact,
    // including case.
    if (parts.size() < 2 || parts[0] != QLatin1String(kVersionUpErrorMarker) ||
        parts[1] != QLatin1String(kCloudNotSpecifyMarker)) {
        return true;
    }
    // The caller may pass null to get the verdict alone. The error is written for a marker, not
    // for a missing path.
    if (error != nullptr) {
        *error = VuRiftPluginError::needToResetDestination(parts.size() > 2 ? parts[2] : QString());
    }
    return false;
}

std::optional<QString> VuSendriftGoogleDocsSettingChecker::getSummaryMessageWithError(
    const VuPluginError& error) const {
    return userInfoText(error, kVuRiftPluginErrorMessageSummary);
}

std::optional<QString> VuSendriftGoogleDocsSettingChecker::getFullMessageWithError(
    const VuPluginError& error) const {
    return userInfoText(error, kVuRiftPluginErrorMessageFull);
}
