// A throw-away application bundle for the core's tests: Info.plist, Resources (strings,
// preset lists, any file) and PlugIns, installed as the application's bundle.
//
//   TestAppBundle app;                   // under a fresh temporary folder
//   app.setInfoValue("VUDSProductName", plist::Value("..."));
//   app.setStrings({{"Key", "Text"}});
//   app.setResource("Preset_JobList.plist", plist::Value(...));
//   app.addPlugin("SendriftMail.plugin");
//   app.install();                       // QmkUtilsMethod::setAppBundle(...)
//
// Bundles are cached by folder for the life of the process, so everything is laid out
// before install(). The destructor puts the program's own bundle back.
#pragma once

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "foundation/PropertyList.h"

namespace qmk::test {

class TestAppBundle {
public:
    // Info.plist with the application's identifier and "VUCurrentFileVersion".
    explicit TestAppBundle(ztq::plist::Value fileVersion = 1);
    ~TestAppBundle();

    const std::filesystem::path& path() const { return mRoot; }
    std::filesystem::path resourcesPath() const { return mRoot / "Contents/Resources"; }

    // Adds or replaces one value of Info.plist.
    void setInfoValue(const std::string& key, const ztq::plist::Value& value);
    void setStrings(const ztq::plist::Dictionary& strings);
    void setResource(const std::string& name, const ztq::plist::Value& value);
    // Copies every file of `folder` (with its sub-folders) into Resources.
    void copyResources(const std::filesystem::path& folder);
    void addPlugin(const std::string& id);
    void install();

private:
    ztq::test::TempDir mDir;
    std::filesystem::path mRoot;
};

// Empties the application's user defaults (memory and file).
void clearUserDefaults();

}  // namespace qmk::test
