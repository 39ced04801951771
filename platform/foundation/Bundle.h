// Bundles: folders `<Name>.<ext>/Contents/` that hold a program or a loadable object
// with its Info.plist and resources.
//
//   Contents/Info.plist     keys such as "CFBundleIdentifier", "CFBundleExecutable"
//   Contents/bin/           the executable or shared object
//   Contents/Resources/     resources; `<lang>.lproj/` folders hold localized ones
//   Contents/PlugIns/, Contents/SharedSupport/, Contents/Frameworks/
//
//   Bundle::atPath(dir)              the bundle at `<Name>.<ext>`
//   Bundle::containingAddress(addr)  the bundle whose code holds `addr` (dladdr), e.g.
//                                    of a function of the calling shared object
//   Bundle::main()                   the bundle of the running executable
//   infoValue, pathForResource, localizedString
//
// Bundles are cached per folder for the life of the process, so an object and its
// strings tables are read once. Strings tables are property-list dictionaries of text
// (`<Table>.strings`, XML or binary), looked up in `Resources/<lang>.lproj/` for each
// preferred language, then in "en.lproj", "Base.lproj" and `Resources/` itself; each
// table is read once, for the languages preferred when it is first asked for.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PropertyList.h"

namespace ztq {

class Bundle {
public:
    // The bundle folder `dir` (holding Contents/Info.plist), or null when it is none or
    // its Info.plist is not a readable dictionary (`error` says why).
    static std::shared_ptr<const Bundle> atPath(const std::filesystem::path& dir,
                                                std::string* error = nullptr);
    // The bundle enclosing the loaded file that holds `address`: the nearest folder
    // above that file which is a bundle. Null when the file lies in no bundle.
    static std::shared_ptr<const Bundle> containingAddress(const void* address);
    // The bundle of the running executable, or null when it lies in none.
    static std::shared_ptr<const Bundle> main();

    // The user's languages, most preferred first, from LANGUAGE, LC_ALL, LC_MESSAGES
    // and LANG ("de_DE.UTF-8" gives "de_DE", then "de"); never includes "C"/"POSIX".
    static std::vector<std::string> preferredLanguages();

    const std::filesystem::path& path() const { return mPath; }
    std::filesystem::path contentsPath() const { return mPath / "Contents"; }
    std::filesystem::path executablePath() const;  // bin/<CFBundleExecutable>, "" when unnamed
    std::filesystem::path resourcesPath() const { return contentsPath() / "Resources"; }
    std::filesystem::path plugInsPath() const { return contentsPath() / "PlugIns"; }
    std::filesystem::path sharedSupportPath() const { return contentsPath() / "SharedSupport"; }
    std::filesystem::path frameworksPath() const { return contentsPath() / "Frameworks"; }

    const plist::Dictionary& infoDictionary() const { return mInfo; }
    const plist::Value* infoValue(std::string_view key) const { return mInfo.find(key); }
    // The key's string value, "" when missing or not a string.
    std::string infoString(std::string_view key) const;
    std::string identifier() const { return infoString("CFBundleIdentifier"); }

    // The localizations the bundle has (`<lang>.lproj` folders in Resources).
    std::vector<std::string> localizations() const;
    // `name` (with `ext` when not empty) in Resources/`subdir`, localized folders first;
    // nullopt when no such file exists.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view ext = {},
                                                         std::string_view subdir = {}) const;
    // A picture named `name`: as named, an ".icns" name served by the PNG of its base
    // name, a name without extension found as "name.png"; nullopt when none exists.
    std::optional<std::filesystem::path> pathForImageResource(std::string_view name) const;
    // The text of `key` in the strings table `table`, or nullopt when no table has it.
    std::optional<std::string> findLocalizedString(std::string_view key,
                                                   std::string_view table = "Localizable") const;
    // As findLocalizedString, with `fallback` when missing.
    std::string localizedString(std::string_view key, std::string_view fallback,
                                std::string_view table = "Localizable") const;

    // Use atPath; public only for the cache's make_shared.
    explicit Bundle(std::filesystem::path dir, plist::Dictionary info);
    ~Bundle();

private:
    struct Tables;
    std::vector<std::filesystem::path> searchFolders() const;

    std::filesystem::path mPath;
    plist::Dictionary mInfo;
    std::unique_ptr<Tables> mTables;
};

}  // namespace ztq
