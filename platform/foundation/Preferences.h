// Per-user preferences, one property-list file per domain.
//
//   Preferences::shared(domain)   the process's one store of a domain
//   get / set / remove            the in-memory values
//   replaceAll                    the whole domain at once (a wipe when empty)
//   save                          writes the changes back
//
// The file is `$XDG_CONFIG_HOME/<domain>.plist` (`~/.config` when the variable is unset
// or not absolute), an XML property list holding a dictionary. Saving is a
// read-modify-write: the file is read again, only the keys this store set or removed
// since the last save change, every other key stays as another writer left it, and the
// result goes to a temporary file renamed over the old one (a crash leaves the old
// file). replaceAll makes the next save write exactly the given dictionary.
//
// A file that cannot be parsed is reported (loadError) and never overwritten in place:
// the next save first keeps it as `<domain>.plist.damaged` (one copy, replaced each
// time), then writes the store's own keys. A file that exists but cannot be read
// (permissions, I/O) is not written at all; save fails instead.
//
// All members are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/PropertyList.h"

namespace ztq {

class Preferences {
public:
    enum class LoadState {
        Missing,  // no file yet: the store starts empty
        Loaded,
        Damaged,     // the file is not a property-list dictionary
        Unreadable,  // the file exists but could not be read
    };

    // The store of `domain` shared by everything loaded into this process (the
    // application, its plug-ins, a data source). Loads the file on first use. An
    // invalid domain (empty, ".", "..", or holding '/') gives null.
    static std::shared_ptr<Preferences> shared(std::string_view domain);

    // A store of its own over `file` (tests, import of other files); loads it.
    explicit Preferences(std::filesystem::path file);

    // `$XDG_CONFIG_HOME/<domain>.plist`, or empty for an invalid domain.
    static std::filesystem::path pathForDomain(std::string_view domain);

    const std::filesystem::path& path() const { return mPath; }
    LoadState loadState() const;
    // Why the last load or save failed, "" when it did not.
    std::string lastError() const;

    std::optional<plist::Value> get(std::string_view key) const;
    void set(std::string_view key, plist::Value value);
    void remove(std::string_view key);
    // Every value, as the store sees it now.
    plist::Dictionary dictionary() const;
    void replaceAll(plist::Dictionary values);

    // Writes the pending changes (read-modify-write, atomic). True when the file holds
    // them afterwards, or when nothing was pending. On failure the changes stay pending.
    bool save();
    // Reads the file again; changes not yet saved stay on top of what it holds.
    void reload();

private:
    // Which file the store last read or wrote: a save skips reading it again while the
    // path still names that very file, unchanged.
    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> currentStampLocked() const;

    LoadState readFileLocked(plist::Dictionary& out);
    void applyPendingLocked(plist::Dictionary& d) const;

    std::filesystem::path mPath;
    mutable std::mutex mMutex;
    plist::Dictionary mValues;
    // Keys changed since the last save: true when set (the value is in mValues), false
    // when removed.
    std::map<std::string, bool, std::less<>> mPending;
    bool mReplaceAll = false;
    std::optional<FileStamp> mStamp;
    LoadState mState = LoadState::Missing;
    std::string mError;
};

}  // namespace ztq
