// Bundle lookup by folder and by code address, Info.plist keys, resources and strings.
#include "foundation/Bundle.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

namespace ztq {

// Kept behind a pointer so that the const lookup functions can fill the cache. The mutex covers
// this bundle's tables only.
struct Bundle::Tables {
    std::mutex mutex;
    // Table name -> its dictionaries, most preferred localization first.
    std::map<std::string, std::vector<plist::Dictionary>, std::less<>> loaded;
};

namespace {

std::mutex gRegistryMutex;
// Keyed by canonical path, so a link and its target share one Bundle. Entries are never removed.
std::map<std::filesystem::path, std::shared_ptr<const Bundle>> gRegistry;

// The nearest bundle above `file`: a folder whose Contents/ holds Info.plist.
std::shared_ptr<const Bundle> enclosingBundle(const std::filesystem::path& file) {
    std::error_code ec;
    // Links are resolved first, so an object reached through a link is placed by where it really
    // lies.
    std::filesystem::path p = std::filesystem::weakly_canonical(file, ec);
    if (ec) {
        return nullptr;
    }
    // For /a/X.app/Contents/bin/x the walk tries bin, then Contents, finds Info.plist there and
    // asks for /a/X.app. The first match decides: if its Info.plist cannot be read the answer is
    // null, and no outer bundle is tried.
    for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (p.filename() == "Contents" && std::filesystem::is_regular_file(p / "Info.plist", ec)) {
            return Bundle::atPath(p.parent_path());
        }
    }
    return nullptr;
}

void addLanguage(std::vector<std::string>& out, std::string tag) {
    if (auto cut = tag.find_first_of(".@"); cut != std::string::npos) {
        tag.resize(cut);
    }
    if (tag.empty() || tag == "C" || tag == "POSIX") {
        return;
    }
    // "sr_RS@latin" adds "sr_RS" and then "sr". A tag without an underscore comes up twice here,
    // and the duplicate check keeps one; it also keeps the earlier, more preferred position.
    for (const std::string& t : {tag, tag.substr(0, tag.find('_'))}) {
        if (std::find(out.begin(), out.end(), t) == out.end()) {
            out.push_back(t);
        }
    }
}

}  // namespace

Bundle::Bundle(std::filesystem::path dir, plist::Dictionary info)
    : mPath(std::move(dir)), mInfo(std::move(info)), mTables(std::make_unique<Tables>()) {}

Bundle::~Bundle() = default;

std::shared_ptr<const Bundle> Bundle::atPath(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
    if (ec) {
        if (error != nullptr) {
            *error = dir.string() + ": " + ec.message();
        }
        return nullptr;
    }
    // Held while Info.plist is read, so two threads asking for the same folder get one object.
    // Failures are not stored, so a later call reads the file again.
    std::lock_guard lock(gRegistryMutex);
    if (auto it = gRegistry.find(canonical); it != gRegistry.end()) {
        return it->second;
    }
    std::optional<plist::Value> info = plist::readFile(canonical / "Contents" / "Info.plist", error);
    if (!info || info->asDictionary() == nullptr) {
        if (info && error != nullptr) {
            *error = canonical.string() + ": Info.plist is not a dictionary";
        }
        return nullptr;
    }
    auto bundle = std::make_shared<const Bundle>(canonical, std::move(*info->asDictionary()));
    gRegistry.emplace(canonical, bundle);
    return bundle;
}

std::shared_ptr<const Bundle> Bundle::containingAddress(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when no loaded object holds the address.
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    std::filesystem::path file = info.dli_fname;
    if (file.is_relative() || !file.has_parent_path()) {
        // The executable itself may be reported by its bare name.
        std::error_code ec;
        // A bare name has no folder to search upwards from, so the running executable's real path
        // from /proc replaces it.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec && (file.filename() == exe.filename() || !file.has_parent_path())) {
            file = exe;
        }
    }
    return enclosingBundle(file);
}

std::shared_ptr<const Bundle> Bundle::main() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? nullptr : enclosingBundle(exe);
}

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> out;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string s = list;
        // The <= lets the loop see an empty last part, which addLanguage drops. For "de:en" it
        // starts at 0 and 3, then stops at 6, past the size of 5.
        for (std::size_t start = 0; start <= s.size();) {
            std::size_t end = s.find(':', start);
            if (end == std::string::npos) {
                end = s.size();
            }
            addLanguage(out, s.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && v[0] != '\0') {
            addLanguage(out, v);
            // The first variable that is set and not empty decides alone: LC_ALL=C adds no
            // language, and LANG is not asked.
            break;
        }
    }
    return out;
}

std::filesystem::path Bundle::executablePath() const {
    std::string name = infoString("CFBundleExecutable");
    return name.empty() ? std::filesystem::path() : contentsPath() / "bin" / name;
}

std::string Bundle::infoString(std::string_view key) const {
    const plist::Value* v = mInfo.find(key);
    const std::string* s = v ? v->asString() : nullptr;
    return s ? *s : std::string();
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code given, a missing Resources folder yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(resourcesPath(), ec)) {
        const std::filesystem::path& p = entry.path();
        if (p.extension() == ".lproj" && entry.is_directory(ec)) {
            out.push_back(p.stem().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::filesystem::path> Bundle::searchFolders() const {
    std::vector<std::string> langs = preferredLanguages();
    // Fallbacks already among the user's languages keep their place there. With only
    // LANG=de_DE.UTF-8 set the order is de_DE, de, en, English, Base.
    for (const char* fallback : {"en", "English", "Base"}) {
        if (std::find(langs.begin(), langs.end(), fallback) == langs.end()) {
            langs.push_back(fallback);
        }
    }
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    for (const std::string& lang : langs) {
        std::filesystem::path p = resourcesPath() / (lang + ".lproj");
        if (std::filesystem::is_directory(p, ec)) {
            folders.push_back(p);
        }
    }
    // Last, so a localized file wins over an unlocalized one of the same name.
    folders.push_back(resourcesPath());
    return folders;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                             std::string_view subdir) const {
    std::string file(name);
    if (!ext.empty()) {
        // The extension works with or without its dot: "png" and ".png" give the same file.
        file += ext.front() == '.' ? std::string(ext) : "." + std::string(ext);
    }
    // Appending an absolute path would replace the folder, so a leading slash is refused. So is
    // ".." anywhere in the name, even in "a..b".
    if (file.empty() || file.find("..") != std::string::npos || std::string_view(file).front() == '/') {
        return std::nullopt;
    }
    std::error_code ec;
    for (const auto& folder : searchFolders()) {
        std::filesystem::path p = folder / std::string(subdir) / file;
        if (std::filesystem::exists(p, ec)) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::pathForImageResource(std::string_view name) const {
    const std::filesystem::path p(name);
    // "App.icns" is looked up as "App.png" straight away; the .icns file itself is not searched
    // for.
    if (p.extension() == ".icns") {
        return pathForResource(p.stem().string(), "png");
    }
    if (auto found = pathForResource(name)) {
        return found;
    }
    if (!p.has_extension()) {
        return pathForResource(name, "png");
    }
    return std::nullopt;
}

std::optional<std::string> Bundle::findLocalizedString(std::string_view key, std::string_view table) const {
    std::string tableName = table.empty() ? std::string("Localizable") : std::string(table);
    if (tableName.find('/') != std::string::npos || tableName.find("..") != std::string::npos) {
        return std::nullopt;
    }
    // Held while the files are read too, so a table is loaded once even when several threads ask
    // for it together.
    std::lock_guard lock(mTables->mutex);
    auto it = mTables->loaded.find(tableName);
    if (it == mTables->loaded.end()) {
        std::vector<plist::Dictionary> dicts;
        std::error_code ec;
        for (const auto& folder : searchFolders()) {
            std::filesystem::path p = folder / (tableName + ".strings");
            if (!std::filesystem::exists(p, ec)) {
                continue;
            }
            std::string error;
            std::optional<plist::Value> v = plist::readFile(p, &error);
            if (v && v->asDictionary() != nullptr) {
                dicts.push_back(std::move(*v->asDictionary()));
            } else {
                // A broken file is reported and skipped, so the other localizations of the table
                // still serve.
                std::fprintf(stderr, "strings table skipped: %s\n",
                             v ? (p.string() + ": not a dictionary").c_str() : error.c_str());
            }
        }
        // Stored even when no file was found, so a missing table costs one search and later
        // lookups stay off the disk.
        it = mTables->loaded.emplace(tableName, std::move(dicts)).first;
    }
    // The dictionaries are in search order, so a key missing from the "de" table, or not a string
    // there, is taken from the next one that has it.
    for (const auto& d : it->second) {
        if (const plist::Value* v = d.find(key)) {
            if (const std::string* s = v->asString()) {
                return *s;
            }
        }
    }
    return std::nullopt;
}

std::string Bundle::localizedString(std::string_view key, std::string_view fallback,
                                    std::string_view table) const {
    std::optional<std::string> s = findLocalizedString(key, table);
    return s ? *s : std::string(fallback);
}

}  // namespace ztq
