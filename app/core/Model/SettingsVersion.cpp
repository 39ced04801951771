/*
 * Decides whether the stored settings belong to this build and, if they do not, sets them aside
 * and empties them. The build's number comes from the application's information dictionary and is
 * cached for the process, while the stored number is read from the preferences domain. When the
 * two differ, a copy of the domain's file is written first, and only then is the store emptied and
 * saved. The number itself is put back by a separate writer, which serves backup dictionaries as
 * well as the user defaults.
 */
#include "SettingsVersion.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "QmkUtilsMethod.h"

namespace fs = std::filesystem;

namespace qmk {

namespace {

// Zero means "not read yet", so a failed lookup is never cached and the next call tries again.
std::atomic<unsigned> sFileVersion{0};
std::once_flag sIsCheckDiff;

// An Info.plist number, or a string of decimal digits.
unsigned unsignedValue(const plist::Value& v) {
    if (const std::string* s = v.asString()) {
        unsigned n = 0;
        // The whole string must be consumed: "12" gives 12, while "12a", "-1" and "4294967296" all
        // give 0.
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
        return ec == std::errc() && end == s->data() + s->size() ? n : 0;
    }
    auto n = v.asUInt();
    return n && *n <= 0xFFFFFFFFu ? static_cast<unsigned>(*n) : 0;
}

// The stored version; nullopt when the key is missing or holds no number.
std::optional<std::uint64_t> storedVersion(const ztq::Preferences& defaults) {
    std::optional<plist::Value> v = defaults.get(kFileVerKey);
    return v && v->isNumber() ? v->asUInt() : std::nullopt;
}

// Keeps a copy of the domain's file: one copy, the previous one replaced.
bool keepOldFile(const fs::path& file, std::uint64_t version) {
    std::error_code ec;
    // The link itself is tested, not its target, so a dangling link counts as a file; reading it
    // then fails and the domain is left alone.
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return true;  // nothing stored yet
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "Quillmark: cannot read %s to keep it\n", file.c_str());
        return false;
    }
    const fs::path backup = AppMainCntlrSaveLoad::backupPathFor(file, version);
    std::string error;
    if (!plist::writeBytesAtomic(backup, bytes.str(), &error)) {
        std::fprintf(stderr, "Quillmark: cannot keep the old settings: %s\n", error.c_str());
        return false;
    }
    // Older copies go only after the new one is written, so a failed write leaves the previous
    // copy in place.
    const std::string prefix = file.filename().string() + ".v";
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->path() != backup && name.starts_with(prefix) && name.ends_with(".bak")) {
            // A separate error code keeps a failed removal from ending the loop, whose condition
            // tests ec.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
    return true;
}

}  // namespace

unsigned AppMainCntlrSaveLoad::currentFileVersion() {
    if (unsigned kept = sFileVersion.load()) {
        return kept;
    }
    const std::optional<plist::Value> v = QmkUtilsMethod::objectFromInfoDict("VUCurrentFileVersion");
    const unsigned version = v ? unsignedValue(*v) : 0;
    if (version != 0) {
        sFileVersion.store(version);
    }
    return version;
}

void AppMainCntlrSaveLoad::checkAppPlistIfDiffRemove() {
    // Threads arriving during the first run wait here until it has finished. The guard is used up
    // even when no store was available.
    std::call_once(sIsCheckDiff, [] {
        if (auto defaults = standardUserDefaults()) {
            removeDomainIfVersionDiffers(*defaults, currentFileVersion());
        }
    });
}

bool AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(ztq::Preferences& defaults, unsigned currentVersion) {
    const std::optional<std::uint64_t> stored = storedVersion(defaults);
    // The comparison is made in 64 bits, so a stored 4294967299 does not pass for version 3.
    if (stored && *stored == currentVersion) {
        return false;
    }
    if (!keepOldFile(defaults.path(), stored.value_or(0))) {
        return false;
    }
    defaults.replaceAll({});
    if (!defaults.save()) {
        std::fprintf(stderr, "Quillmark: cannot empty the old settings: %s\n", defaults.lastError().c_str());
    }
    return true;
}

fs::path AppMainCntlrSaveLoad::backupPathFor(const fs::path& domainFile, std::uint64_t version) {
    fs::path backup = domainFile;
    // Appends to the file name without a separator: "a.plist" with version 3 becomes
    // "a.plist.v3.bak". A domain without a stored version gets ".v0.bak".
    backup += ".v" + std::to_string(version) + ".bak";
    return backup;
}

void AppMainCntlrSaveLoad::saveFileVersionToFile(plist::Dictionary* dict) {
    StoredTarget dst(dict);
    dst.setObject(kFileVerKey, currentFileVersion());
    dst.commit();
}

unsigned AppMainCntlrSaveLoad::loadFileVersionFromFile(const plist::Value* dict) {
    // Null gives 0 here; it does not stand for the user defaults as it does in the writer above.
    const plist::Dictionary* d = dict ? dict->asDictionary() : nullptr;
    const plist::Value* v = d ? d->find(kFileVerKey) : nullptr;
    if (v == nullptr || !v->isNumber()) {
        return 0;
    }
    auto n = v->asUInt();
    return n && *n <= 0xFFFFFFFFu ? static_cast<unsigned>(*n) : 0;
}

}  // namespace qmk
