/*
 * Answers the host's calls over a list of record dictionaries held in memory. connect fills the
 * list from the host's defaults, the record operations look records up in it or change it, and
 * disconnect writes it back. Operations that need a dialog or a transfer go through
 * withController, which makes a short-lived controller over the record and turns exceptions into
 * status codes. The rename-window flag is one value for the whole plug-in, lent to a controller
 * before a run and taken back afterwards.
 */
#include "VuSendriftPlugin.h"

#include <QUuid>

#include <algorithm>
#include <filesystem>

#include "FrameRules.h"
#include "VuSendriftPluginFunc.h"
#include "foundation/Bundle.h"
#include "foundation/Preferences.h"

namespace plist = ztq::plist;
namespace status = VuQMKPluginStatus;

namespace {

constexpr char kPluginsKey[] = "Plugins";
constexpr char kUserListKey[] = "UserList";
constexpr char kShowRenameWindowKey[] = "ShowRenameWindow";

[[noreturn]] void fail(const char* name) {
    throw VuPluginException(name);
}

std::string newRecordID() {
    // QUuid writes its hex digits in lower case, so they are raised here; findUser compares ids
    // exactly, and new ids have to come out in one form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::shared_ptr<ztq::Preferences> hostDefaults() {
    std::shared_ptr<ztq::Preferences> defaults = ztq::Preferences::shared(kHostDefaultsDomain);
    if (!defaults) {
        fail("NoUserDefaultsException");
    }
    return defaults;
}

// NotFoundIDException keeps its own status; every other failure gives the operation's.
std::int32_t statusOf(const VuPluginException& e, std::int32_t ownCode) {
    return e.name() == kNotFoundIDException ? status::kNotFoundID : ownCode;
}

}  // namespace

VuSendriftPlugin::VuSendriftPlugin(const VuSendriftPluginConstants& constants,
                                   VuPluginWindowControllerClass sender,
                                   std::shared_ptr<const VuSendriftSettingChecker> checker)
    : mConstants(constants), mSender(std::move(sender)), mChecker(std::move(checker)) {
    if (!mChecker) {
        mChecker = std::make_shared<VuSendriftStubSettingChecker>();
    }
    // The service name goes into a slot shared through VuSendriftPluginFunc, not into this object,
    // so the plug-in constructed last sets it.
    VuSendriftPluginFunc::setCloudServiceName(QString::fromUtf8(
        constants.cloudServiceName.data(), static_cast<qsizetype>(constants.cloudServiceName.size())));
}

VuQMKPlugin* VuSendriftPlugin::create(int abiVersion, std::string_view bundleName,
                                      VuPluginWindowControllerClass sender,
                                      std::shared_ptr<const VuSendriftSettingChecker> checker) noexcept {
    const VuSendriftPluginConstants* constants = sendriftPluginConstants(bundleName);
    // An unknown bundle gives null, which has to be caught before the constants are dereferenced.
    // The plug-in keeps a reference into a static table, so it stays valid.
    if (abiVersion != kQmkPluginABIVersion || constants == nullptr) {
        return nullptr;
    }
    try {
        return new VuSendriftPlugin(*constants, std::move(sender), std::move(checker));
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------- texts

std::string VuSendriftPlugin::localized(const char* key) const {
    try {
        // A key without a translation comes back as the key itself, so getName may answer
        // "Plugin_Name"; an exception gives the empty string instead.
        return VuSendriftPluginFunc::localizedString(QString::fromLatin1(key)).toStdString();
    } catch (...) {
        return {};
    }
}

std::string VuSendriftPlugin::getName() {
    return localized("Plugin_Name");
}

std::string VuSendriftPlugin::getTitle() {
    return localized("Plugin_Title");
}

std::string VuSendriftPlugin::getDescription() {
    return localized("Plugin_Description");
}

std::string VuSendriftPlugin::getVersion() {
    try {
        auto bundle = VuSendriftPluginFunc::pluginBundle();
        return bundle ? bundle->infoString("CFBundleShortVersionString") : std::string();
    } catch (...) {
        return {};
    }
}

std::string VuSendriftPlugin::getIcon() {
    try {
        auto bundle = VuSendriftPluginFunc::pluginBundle();
        const std::string name = bundle ? bundle->infoString("CFBundleIconFile") : std::string();
        if (name.empty()) {
            return {};
        }
        std::optional<std::filesystem::path> path = bundle->pathForImageResource(name);
        return path ? path->string() : std::string();
    } catch (...) {
        return {};
    }
}

// ---------------------------------------------------------------- stored settings

std::int32_t VuSendriftPlugin::connect() {
    // Cleared first because records are appended below: a second connect would otherwise add them
    // to the old ones. mShowRenameWindow is not reset, so it keeps its value when the stored
    // settings hold no flag.
    mUserList.clear();
    mStoredEntry.reset();
    mConnectFailed = false;
    try {
        std::optional<plist::Value> plugins = hostDefaults()->get(kPluginsKey);
        if (plugins) {
            const plist::Dictionary* entries = plugins->asDictionary();
            if (entries == nullptr) {
                fail("InvalidSettingsException");
            }
            if (const plist::Value* entry = entries->find(mConstants.pluginsKey)) {
                // Copied before any conversion or check, so that after a later failure disconnect
                // still has the entry in its stored form, old format included.
                mStoredEntry = *entry;
            }
        }
        const plist::Value* entry = mStoredEntry ? &*mStoredEntry : nullptr;
        // Declared outside the branch because entry, and the pointers taken from it below, may
        // point into it until the records are copied.
        std::optional<plist::Value> converted;
        if (mChecker->isOldSettings(entry)) {
            converted = mChecker->convertToNewSettings(entry);
            entry = converted ? &*converted : nullptr;
        }
        // Nothing stored, or a conversion that yields nothing, is a success with an empty list.
        if (entry == nullptr) {
            return status::kSuccess;
        }
        const plist::Dictionary* settings = entry->asDictionary();
        if (settings == nullptr) {
            fail("InvalidSettingsException");
        }
        if (const plist::Value* list = settings->find(kUserListKey)) {
            if (list->asArray() == nullptr) {
                fail("InvalidSettingsException");
            }
            for (const plist::Value& record : *list->asArray()) {
                // One record of the wrong type fails the whole connect. The records already
                // appended stay in mUserList, but mConnectFailed keeps disconnect from saving
                // them.
                if (record.asDictionary() == nullptr) {
                    fail("InvalidSettingsException");
                }
                mUserList.push_back(*record.asDictionary());
            }
        }
        if (mConstants.isRenameWindow) {
            if (const plist::Value* flag = settings->find(kShowRenameWindowKey)) {
                std::optional<bool> value = flag->asBool();
                if (!value) {
                    fail("InvalidSettingsException");
                }
                mShowRenameWindow = *value;
            }
        }
        return status::kSuccess;
    } catch (...) {
        mConnectFailed = true;
        return status::kConnectFailed;
    }
}

std::int32_t VuSendriftPlugin::disconnect() {
    try {
        std::shared_ptr<ztq::Preferences> defaults = hostDefaults();
        plist::Dictionary entries;
        // Read again rather than remembered from connect, so that entries changed by others in the
        // meantime are carried over.
        if (std::optional<plist::Value> plugins = defaults->get(kPluginsKey)) {
            if (plugins->asDictionary() == nullptr) {
                fail("InvalidSettingsException");  // never replaced by a value of our own
            }
            entries = std::move(*plugins->asDictionary());
        }
        // When connect failed before reaching the entry, mStoredEntry is empty and the key is left
        // as the defaults now have it.
        if (mConnectFailed) {
            // Keep what could not be read whole rather than write the part that could.
            if (mStoredEntry) {
                entries.set(mConstants.pluginsKey, *mStoredEntry);
            }
        } else {
            plist::Dictionary entry{{kUserListKey, plist::Array(mUserList.begin(), mUserList.end())}};
            if (mConstants.isRenameWindow) {
                entry.set(kShowRenameWindowKey, mShowRenameWindow);
            }
            entries.set(mConstants.pluginsKey, std::move(entry));
        }
        defaults->set(kPluginsKey, std::move(entries));
        return defaults->save() ? status::kSuccess : status::kDisconnectFailed;
    } catch (...) {
        return status::kDisconnectFailed;
    }
}

// ---------------------------------------------------------------- records

plist::Dictionary& VuSendriftPlugin::findUser(const std::string& recordID) {
    // An empty id never matches. Otherwise the first record whose id is an equal string wins, and
    // records without a string id are passed over. The reference points into mUserList and is good
    // only until a record is added or removed.
    if (!recordID.empty()) {
        for (plist::Dictionary& record : mUserList) {
            const plist::Value* id = record.find(mConstants.recordIDKey);
            if (id != nullptr && id->asString() != nullptr && *id->asString() == recordID) {
                return record;
            }
        }
    }
    fail(kNotFoundIDException);
}

std::int32_t VuSendriftPlugin::createID(std::string& newID) {
    newID.clear();
    try {
        std::string id = newRecordID();
        if (id.empty()) {
            fail(kFailCreateException);
        }
        plist::Dictionary record{{std::string(mConstants.recordIDKey), id}};
        // The id is already in the record when setupData gets it. The record joins the list only
        // afterwards, so an exception from setupData leaves the list as it was.
        if (mSender.setupData) {
            mSender.setupData(record);
        }
        mUserList.push_back(std::move(record));
        newID = std::move(id);
        return status::kSuccess;
    } catch (...) {
        newID.clear();
        return status::kCreateIDFailed;
    }
}

std::int32_t VuSendriftPlugin::deleteID(const std::string& recordID) {
    try {
        plist::Dictionary& record = findUser(recordID);
        // findUser returns a reference into the vector, so the distance from its first element is
        // the index: for the third record it is 2, and begin() + 2 is erased. A copy of the record
        // would break this arithmetic.
        mUserList.erase(mUserList.begin() + (&record - mUserList.data()));
        return status::kSuccess;
    } catch (const VuPluginException& e) {
        return statusOf(e, status::kDeleteIDFailed);
    } catch (...) {
        return status::kDeleteIDFailed;
    }
}

std::int32_t VuSendriftPlugin::copyID(const std::string& recordID, std::string& newID) {
    newID.clear();
    try {
        std::string id = newRecordID();
        // Must be a copy: through a reference the new id would overwrite the source's, and
        // push_back may move the vector's storage. The copy goes to the end of the list.
        plist::Dictionary copy = findUser(recordID);
        copy.set(mConstants.recordIDKey, id);
        mUserList.push_back(std::move(copy));
        newID = std::move(id);
        return status::kSuccess;
    } catch (const VuPluginException& e) {
        newID.clear();
        return statusOf(e, status::kCopyIDFailed);
    } catch (...) {
        newID.clear();
        return status::kCopyIDFailed;
    }
}

// ---------------------------------------------------------------- controllers

std::unique_ptr<VuPluginWindowController> VuSendriftPlugin::makeController(plist::Dictionary* record) const {
    std::unique_ptr<VuPluginWindowController> controller = mSender.make ? mSender.make(record) : nullptr;
    if (!controller) {
        fail(kFailCreateException);
    }
    return controller;
}

// Shared frame of the record operations that need a controller. The controller gets a pointer to
// the stored record, so what it writes through it lands in mUserList. While ask runs, no record
// may be added or removed, since that could leave the pointer dangling. An unknown id gives
// kNotFoundID, any other exception ownCode; a code returned by ask passes through unchanged.
template <typename Ask>
std::int32_t VuSendriftPlugin::withController(const std::string& recordID, std::int32_t ownCode, Ask&& ask) {
    try {
        plist::Dictionary& record = findUser(recordID);
        std::unique_ptr<VuPluginWindowController> controller = makeController(&record);
        return ask(*controller);
    } catch (const VuPluginException& e) {
        return statusOf(e, ownCode);
    } catch (...) {
        return ownCode;
    }
}

std::int32_t VuSendriftPlugin::showSettingWithID(const std::string& recordID, QWidget* parentWindow) {
    return withController(recordID, status::kShowSettingFailed, [&](VuPluginWindowController& c) {
        c.runModal(parentWindow, true);
        return status::kSuccess;
    });
}

std::int32_t VuSendriftPlugin::showSettingSummaryWithID(const std::string& recordID, std::string& summary) {
    summary.clear();
    std::int32_t result = withController(recordID, status::kSummaryFailed, [&](VuPluginWindowController& c) {
        // Three outcomes, all successes: no destination gives an empty summary, a valid one is put
        // into the localized format, and an invalid one gives the checker's message for the error,
        // or nothing if it has none.
        std::optional<QString> destination = c.summaryString();
        QString text;
        if (destination) {
            VuPluginError error;
            if (mChecker->isValidDestination(destination, &error)) {
                text = ztq::frame::formatWithString(
                    VuSendriftPluginFunc::localizedString(QStringLiteral("Plugin_SummaryFormat")),
                    *destination);
            } else {
                text = mChecker->getSummaryMessageWithError(error).value_or(QString());
            }
        }
        summary = text.toStdString();
        return status::kSuccess;
    });
    if (result != status::kSuccess) {
        summary.clear();
    }
    return result;
}

std::int32_t VuSendriftPlugin::isSupportLinkButton(const std::string& recordID, bool& enabled) {
    enabled = false;
    std::int32_t result =
        withController(recordID, status::kLinkButtonFailed, [&](VuPluginWindowController& c) {
            enabled = c.isSupportLinkButton();
            return status::kSuccess;
        });
    if (result != status::kSuccess) {
        enabled = false;
    }
    return result;
}

std::int32_t VuSendriftPlugin::copyLinkLable(const std::string& recordID, std::string& label) {
    label.clear();
    std::int32_t result =
        withController(recordID, status::kLinkLabelFailed, [&](VuPluginWindowController& c) {
            label = c.linkLable().toStdString();
            return status::kSuccess;
        });
    if (result != status::kSuccess) {
        label.clear();
    }
    return result;
}

std::int32_t VuSendriftPlugin::clickedLinkLabel(const std::string& recordID) {
    return withController(recordID, status::kClickedLinkFailed,
                          [](VuPluginWindowController& c) { return c.clickedLink(); });
}

std::int32_t VuSendriftPlugin::executeOperationWithID(const std::string& recordID,
                                                      const std::vector<std::string>& fileList,
                                                      bool fileDelete, QWidget* parentWindow) {
    if (recordID.empty() || fileList.empty() || parentWindow == nullptr) {
        return status::kExecuteFailed;  // FailExecuteOperationException, before any record is looked up
    }
    return withController(recordID, status::kExecuteFailed, [&](VuPluginWindowController& c) {
        QStringList files;
        for (const std::string& file : fileList) {
            files.append(QString::fromStdString(file));
        }
        // The flag is read back whatever code executeOperation returns, so a choice made during a
        // failed transfer is kept too. An exception skips the read and the old value stays.
        c.setRenameWindowState(mShowRenameWindow);
        std::int32_t sent = c.executeOperation(files, fileDelete, parentWindow);
        mShowRenameWindow = c.getRenameWindowState();
        return sent;
    });
}

std::int32_t VuSendriftPlugin::showCommonSettingWithParentWindow(QWidget* parentWindow) {
    // Answers success even when the dialog fails: the host shows no panel for it.
    try {
        // Made directly rather than through makeController, because a missing controller is no
        // error here; null stands for no record.
        std::unique_ptr<VuPluginWindowController> controller = mSender.make ? mSender.make(nullptr) : nullptr;
        if (controller) {
            controller->setRenameWindowState(mShowRenameWindow);
            // Only a non-zero result takes the flag over; zero leaves the old one.
            if (controller->runModalPrefs(parentWindow) != 0) {
                mShowRenameWindow = controller->getRenameWindowState();
            }
        }
    } catch (...) {
    }
    return status::kSuccess;
}

std::int32_t VuSendriftPlugin::isSupportedFileType(const std::string& type, bool& enabled) {
    // Exact, case-sensitive match: with the list pdf, tiff, jpg, png the type "PDF" or "jpeg"
    // gives false. The status is success either way.
    enabled = std::find(mConstants.supportedFileTypeList.begin(), mConstants.supportedFileTypeList.end(),
                        type) != mConstants.supportedFileTypeList.end();
    return status::kSuccess;
}
