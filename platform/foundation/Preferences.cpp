// Per-user preferences files: read-modify-write with an atomic rename.
#include "foundation/Preferences.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>

namespace ztq {

namespace {

// Loads a dictionary file into memory, notes which keys are changed, and on saving merges those
// changes over what the file then holds. Setting and removing touch memory alone and mark the key
// as pending; saving rereads the file unless its stamp shows the same file as last time, applies
// the pending keys, writes the result and keeps it as the new in-memory state. A failed save
// leaves the pending changes in place. Members whose names end in Locked expect the caller to hold
// the mutex. Domains become file names, so separators and dot names are refused here.
bool validDomain(std::string_view d) {
    return !d.empty() && d != "." && d != ".." && d.find('/') == std::string_view::npos &&
           d.find('\0') == std::string_view::npos;
}

std::filesystem::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/") / ".config";
}

// Creates the folders above `file` that are missing, private to the user.
bool makeParents(const std::filesystem::path& file, std::string& error) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) {
        return true;
    }
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // Each prefix is created in turn from the root down: for /home/u/.config these are /,
        // /home, /home/u and /home/u/.config. Folders that exist already answer EEXIST, which is
        // the normal case and no failure.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::filesystem::path Preferences::pathForDomain(std::string_view domain) {
    if (!validDomain(domain)) {
        return {};
    }
    return configHome() / (std::string(domain) + ".plist");
}

std::shared_ptr<Preferences> Preferences::shared(std::string_view domain) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::shared_ptr<Preferences>> registry;
    if (!validDomain(domain)) {
        return nullptr;
    }
    // Held across construction, file load included, so two threads asking first for the same
    // domain get one store. Two stores over one file would each miss the other's unsaved changes.
    std::lock_guard lock(registryMutex);
    auto& slot = registry[std::string(domain)];
    if (!slot) {
        slot = std::make_shared<Preferences>(pathForDomain(domain));
    }
    return slot;
}

Preferences::Preferences(std::filesystem::path file) : mPath(std::move(file)) {
    std::lock_guard lock(mMutex);
    mState = readFileLocked(mValues);
}

namespace {

template <class Stamp>
Stamp stampOf(const struct ::stat& st) {
    return Stamp{static_cast<std::uint64_t>(st.st_dev),
                 static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::uint64_t>(st.st_size),
                 st.st_mtim.tv_sec,
                 st.st_mtim.tv_nsec,
                 st.st_ctim.tv_sec,
                 st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<Preferences::FileStamp> Preferences::currentStampLocked() const {
    struct ::stat st {};
    // lstat does not follow links, so a path that is a symbolic link gets no stamp and save reads
    // the file again each time.
    if (::lstat(mPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return stampOf<FileStamp>(st);
}

Preferences::LoadState Preferences::readFileLocked(plist::Dictionary& out) {
    out.clear();
    // Taken before the read: a change while reading makes the next save read again.
    mStamp = currentStampLocked();
    std::error_code ec;
    // Looks at the link itself, so a symbolic link whose target is gone does not count as missing;
    // it fails the regular-file test below and is reported as unreadable.
    auto status = std::filesystem::symlink_status(mPath, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            mError = mPath.string() + ": " + ec.message();
            return LoadState::Unreadable;
        }
        mError.clear();
        return LoadState::Missing;
    }
    std::string error;
    // A file that opens but does not parse is damaged; one that does not open, or is
    // no regular file, is unreadable.
    if (std::filesystem::status(mPath, ec).type() != std::filesystem::file_type::regular) {
        mError = mPath.string() + ": not a regular file";
        return LoadState::Unreadable;
    }
    if (std::FILE* f = std::fopen(mPath.c_str(), "rb")) {
        std::fclose(f);
    } else {
        mError = mPath.string() + ": " + std::strerror(errno);
        return LoadState::Unreadable;
    }
    std::optional<plist::Value> v = plist::readFile(mPath, &error);
    if (!v || v->asDictionary() == nullptr) {
        mError = v ? mPath.string() + ": not a dictionary" : error;
        return LoadState::Damaged;
    }
    out = std::move(*v->asDictionary());
    mError.clear();
    return LoadState::Loaded;
}

void Preferences::applyPendingLocked(plist::Dictionary& d) const {
    // mPending tells which keys changed and mValues holds their values. A key marked as removed,
    // or with no value to be found, is erased from d; keys that are not pending keep what d
    // brought.
    for (const auto& [key, isSet] : mPending) {
        const plist::Value* value = isSet ? mValues.find(key) : nullptr;
        if (value != nullptr) {
            d.set(key, *value);
        } else {
            d.erase(key);
        }
    }
}

Preferences::LoadState Preferences::loadState() const {
    std::lock_guard lock(mMutex);
    return mState;
}

std::string Preferences::lastError() const {
    std::lock_guard lock(mMutex);
    return mError;
}

std::optional<plist::Value> Preferences::get(std::string_view key) const {
    std::lock_guard lock(mMutex);
    const plist::Value* v = mValues.find(key);
    return v ? std::optional<plist::Value>(*v) : std::nullopt;
}

void Preferences::set(std::string_view key, plist::Value value) {
    std::lock_guard lock(mMutex);
    mValues.set(key, std::move(value));
    mPending.insert_or_assign(std::string(key), true);
}

void Preferences::remove(std::string_view key) {
    std::lock_guard lock(mMutex);
    mValues.erase(key);
    mPending.insert_or_assign(std::string(key), false);
}

plist::Dictionary Preferences::dictionary() const {
    std::lock_guard lock(mMutex);
    return mValues;
}

void Preferences::replaceAll(plist::Dictionary values) {
    std::lock_guard lock(mMutex);
    mValues = std::move(values);
    // The new dictionary already settles every key. Keys set or removed later are changed in
    // mValues too, and save then writes mValues whole.
    mPending.clear();
    mReplaceAll = true;
}

bool Preferences::save() {
    std::lock_guard lock(mMutex);
    if (mPending.empty() && !mReplaceAll) {
        return true;
    }
    // While the path still names the file last read or written, unchanged, its keys with
    // the changes since are what the store holds: no need to read it again.
    const bool unchanged =
        !mReplaceAll && mState == LoadState::Loaded && mStamp && currentStampLocked() == mStamp;
    plist::Dictionary merged;
    if (!unchanged) {
        const LoadState state = readFileLocked(merged);
        if (state == LoadState::Unreadable) {
            return false;
        }
        if (state == LoadState::Damaged) {
            std::filesystem::path kept = mPath;
            kept += ".damaged";
            if (::rename(mPath.c_str(), kept.c_str()) != 0) {
                mError = mPath.string() + ": cannot keep the damaged file: " + std::strerror(errno);
                return false;
            }
        }
        if (mReplaceAll) {
            merged = mValues;
        } else {
            applyPendingLocked(merged);
        }
    }
    plist::Dictionary& result = unchanged ? mValues : merged;
    std::string error;
    std::optional<std::string> bytes;
    {
        // The dictionary is moved in for serializing and moved back whether or not that worked. In
        // the unchanged case result is mValues itself, so without the move back the store would
        // end up empty.
        plist::Value whole(std::move(result));
        bytes = plist::serialize(whole, plist::Format::Xml, &error);
        result = std::move(*whole.asDictionary());
    }
    struct ::stat written {};
    if (!bytes || !makeParents(mPath, error) || !plist::writeBytesAtomic(mPath, *bytes, &error, &written)) {
        mError = error;
        // With no stamp the next save cannot take the shortcut and reads the file again.
        mStamp.reset();
        return false;
    }
    // Kept only while the path names the file just written (another writer may have
    // renamed its own over it since).
    mStamp = currentStampLocked();
    if (mStamp && (mStamp->device != static_cast<std::uint64_t>(written.st_dev) ||
                   mStamp->inode != static_cast<std::uint64_t>(written.st_ino))) {
        mStamp.reset();
    }
    // In the unchanged case merged was never filled, and moving it in would wipe the store.
    if (!unchanged) {
        mValues = std::move(merged);
    }
    mPending.clear();
    mReplaceAll = false;
    mState = LoadState::Loaded;
    mError.clear();
    return true;
}

void Preferences::reload() {
    std::lock_guard lock(mMutex);
    if (mReplaceAll) {
        return;  // the pending whole-domain replacement decides every key
    }
    plist::Dictionary fresh;
    mState = readFileLocked(fresh);
    // Has to run before mValues is replaced, since applyPendingLocked takes the unsaved values
    // from the old mValues.
    applyPendingLocked(fresh);
    mValues = std::move(fresh);
}

}  // namespace ztq
