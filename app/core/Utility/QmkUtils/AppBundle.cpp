// The application's bundle and what the core reads from it: Info.plist values, texts and
// the built-in plug-ins folder.
#include <algorithm>
#include <mutex>
#include <system_error>

#include "QmkUtilsMethod.h"

namespace fs = std::filesystem;

namespace QmkUtilsMethod {

namespace {

// Guards both chosenBundle() and fixedLocale(). It is not recursive, so a function holding it must
// let go before calling appBundle(), which locks it again.
std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const ztq::Bundle>& chosenBundle() {
    static std::shared_ptr<const ztq::Bundle> b;
    return b;
}

std::optional<std::string>& fixedLocale() {
    static std::optional<std::string> tag;
    return tag;
}

// The tag of a user language ("zh_TW" -> "zh-Hant", "pt_BR" -> "pt-BR"); Chinese is
// told by script, with Simplified for a bare "zh" and the mainland and Singapore.
std::string languageTag(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    if (name == "zh" || name.starts_with("zh-")) {
        // The min keeps substr in range for a bare "zh": its size is 2, and starting at 3 would
        // throw. "zh_Hant_HK" leaves "Hant-HK" and gives "zh-Hant"; "zh" leaves nothing and gives
        // "zh-Hans".
        const std::string rest = name.substr(std::min<std::size_t>(name.size(), 3));
        const bool traditional = rest.starts_with("Hant") || rest == "TW" || rest == "HK" || rest == "MO";
        return traditional ? "zh-Hant" : "zh-Hans";
    }
    return name;
}

bool hasStringsTable(const ztq::Bundle& bundle, const std::string& folder) {
    std::error_code ec;
    return fs::is_regular_file(bundle.resourcesPath() / (folder + ".lproj") / "Localizable.strings", ec);
}

}  // namespace

// A bundle set through setAppBundle() wins over the program's own. The shared pointer is returned
// by value, so a caller's bundle stays alive even if another thread replaces it meanwhile.
std::shared_ptr<const ztq::Bundle> appBundle() {
    {
        std::lock_guard lock(bundleMutex());
        if (chosenBundle()) {
            return chosenBundle();
        }
    }
    // The program does not move while it runs: look its bundle up once.
    static const std::shared_ptr<const ztq::Bundle> programs = ztq::Bundle::main();
    return programs;
}

// A null bundle undoes the choice: appBundle() then falls back to the program's own.
void setAppBundle(std::shared_ptr<const ztq::Bundle> bundle) {
    std::lock_guard lock(bundleMutex());
    chosenBundle() = std::move(bundle);
}

std::optional<ztq::plist::Value> objectFromInfoDict(std::string_view key) {
    if (auto bundle = appBundle()) {
        if (const ztq::plist::Value* v = bundle->infoValue(key)) {
            return *v;
        }
    }
    return std::nullopt;
}

std::string localizedString(std::string_view key) {
    if (auto bundle = appBundle()) {
        return bundle->localizedString(key, key);
    }
    return std::string(key);
}

// A fixed tag wins; otherwise the first preferred language with a strings table decides, and "en"
// is the last resort.
std::string currentLocaleStr() {
    {
        std::lock_guard lock(bundleMutex());
        if (fixedLocale()) {
            return *fixedLocale();
        }
    }
    if (auto bundle = appBundle()) {
        for (const std::string& language : ztq::Bundle::preferredLanguages()) {
            const std::string tag = languageTag(language);
            // The folder may carry the normalized tag or the language as the system spells it,
            // such as "zh-Hant" or "zh_TW"; the normalized tag is the answer either way.
            if (hasStringsTable(*bundle, tag) || hasStringsTable(*bundle, language)) {
                return tag;
            }
        }
    }
    return "en";
}

// An empty optional returns currentLocaleStr() to its lookup by preferred languages.
void setCurrentLocaleStr(std::optional<std::string> tag) {
    std::lock_guard lock(bundleMutex());
    fixedLocale() = std::move(tag);
}

fs::path installedPluginPath() {
    auto bundle = appBundle();
    return bundle ? bundle->plugInsPath() : fs::path();
}

std::vector<std::string> pluginNameList() {
    std::vector<std::string> names;
    const fs::path folder = installedPluginPath();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return names;
    }
    // An error while reading the folder ends the loop without throwing and keeps the names found
    // so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // ".plugin" alone is 7 characters, so a name needs something before the extension.
        if (name.size() > 7 && name.ends_with(".plugin")) {
            names.push_back(std::move(name));
        }
    }
    // Directory iteration has no specified order; sorting makes the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace QmkUtilsMethod
