// The application's bundle and what the core reads from it: Info.plist values, texts and
// the built-in plug-ins folder.
#include <algorithm>
#include <mutex>
#include <system_error>

#include "QmkUtilsMethod.h"

namespace fs = std::filesystem;

namespace QmkUtilsMethod {

namespace {

std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const ztq::Bundle>& chosenBundle() {
    static std::shared_ptr<const ztq::Bundle> b;
    return b;
}

}  // namespace

std::shared_ptr<const ztq::Bundle> appBundle() {
    {
        std::lock_guard lock(bundleMutex());
        if (chosenBundle()) {
            return chosenBundle();
        }
    }
    return ztq::Bundle::main();
}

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
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() > 7 && name.ends_with(".plugin")) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace QmkUtilsMethod
