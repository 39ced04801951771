/*
 * Sets up data sources for tests by writing the folder list into the manager's preferences and
 * copying a prebuilt bundle under a new name. Each copy has its own script file, which can be
 * rewritten later. Once the manager has loaded the library, the source is steered and read through
 * its exported C functions, looked up by name at each call. Before that the lookups find nothing,
 * so logs come back empty and a fired callback reports failure.
 */
#include "ScriptedSource.h"

#include <dlfcn.h>

#include <sstream>

#include <gtest/gtest.h>

#include "foundation/Preferences.h"
#include "twain/DataSourceManager.h"

namespace fs = std::filesystem;

namespace qmk::test {

namespace {

// A void helper because gtest's ASSERT macros return from the function they stand in and can't be
// used in a constructor or destructor. A failure ends only this helper; the object is still built.
void setManagerFolders(const std::vector<std::string>& folders) {
    auto prefs = ztq::Preferences::shared(ztq::twain::kManagerDomain);
    ASSERT_NE(prefs, nullptr);
    ztq::plist::Array list;
    for (const auto& f : folders) {
        list.emplace_back(f);
    }
    prefs->set(ztq::twain::kDataSourceFoldersKey, std::move(list));
    ASSERT_TRUE(prefs->save());
}

}  // namespace

DataSourcesFolder::DataSourcesFolder() {
    setManagerFolders({mDir.path().string()});
}

DataSourcesFolder::~DataSourcesFolder() {
    // Leaves an empty list and doesn't bring back an earlier one, so of two objects alive together
    // the first destroyed also clears the other's folder.
    setManagerFolders({});
}

std::string ScriptedCall::field(const std::string& key) const {
    auto it = fields.find(key);
    return it != fields.end() ? it->second : std::string();
}

ScriptedSource::ScriptedSource(const DataSourcesFolder& folder, const std::string& name,
                               const std::string& script)
    : mBundle(folder.path() / (name + ".ds")) {
    const fs::path built = QMK_SCRIPTED_DS_BUNDLE;
    fs::create_directories(mBundle / "Contents/bin");
    fs::create_directories(mBundle / "Contents/Resources");
    // copy_file throws when the target exists, so a name can be installed once per folder.
    fs::copy_file(built / "Contents/Info.plist", mBundle / "Contents/Info.plist");
    fs::copy_file(built / "Contents/bin/ScriptedDS.ds", mBundle / "Contents/bin" / (name + ".ds"));
    // Comes after the copying because canonical() throws for a path that doesn't exist.
    mBundle = fs::canonical(mBundle);
    setScript(script);
}

void ScriptedSource::setScript(const std::string& script) {
    ztq::test::writeFile(mBundle / "Contents/Resources/Script.txt", script);
}

void* ScriptedSource::symbol(const char* name) const {
    const std::string stem = mBundle.stem().string();
    const fs::path library = mBundle / "Contents/bin" / (stem + ".ds");
    // RTLD_NOLOAD yields a handle only for a library already in the process, so asking for a
    // symbol never loads the source.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* sym = ::dlsym(handle, name);
    ::dlclose(handle);  // the manager's reference keeps it loaded
    return sym;
}

void ScriptedSource::reload() {
    if (auto fn = reinterpret_cast<void (*)()>(symbol("ScriptedDS_Reload"))) {
        fn();
    }
}

std::vector<std::string> ScriptedSource::log() const {
    std::vector<std::string> lines;
    auto fn = reinterpret_cast<const char* (*)()>(symbol("ScriptedDS_Log"));
    if (fn == nullptr) {
        return lines;
    }
    std::istringstream in(fn());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<ScriptedCall> ScriptedSource::calls() const {
    std::vector<ScriptedCall> result;
    for (const std::string& line : log()) {
        ScriptedCall call;
        call.line = line;
        std::istringstream in(line);
        in >> call.dat >> call.msg;
        // "CAPABILITY SET cap=0x1101 rc=0" gives dat, msg, one field and rc 0; a token without '='
        // is passed over.
        for (std::string token; in >> token;) {
            const std::size_t eq = token.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            if (token.compare(0, eq, "rc") == 0) {
                call.rc = std::stoi(token.substr(eq + 1));
            } else {
                call.fields[token.substr(0, eq)] = token.substr(eq + 1);
            }
        }
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<ScriptedCall> ScriptedSource::calls(const std::string& dat) const {
    std::vector<ScriptedCall> result;
    for (auto& c : calls()) {
        if (c.dat == dat) {
            result.push_back(std::move(c));
        }
    }
    return result;
}

void ScriptedSource::clearLog() {
    if (auto fn = reinterpret_cast<void (*)()>(symbol("ScriptedDS_ClearLog"))) {
        fn();
    }
}

TW_UINT16 ScriptedSource::fire(TW_UINT16 message, TW_UINT32 event) {
    auto fn = reinterpret_cast<TW_UINT16 (*)(TW_UINT16, TW_UINT32)>(symbol("ScriptedDS_Fire"));
    return fn != nullptr ? fn(message, event) : static_cast<TW_UINT16>(TWRC_FAILURE);
}

}  // namespace qmk::test
