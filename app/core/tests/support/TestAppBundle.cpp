/*
 * Builds a small application bundle on disk, fills it with property lists and plug-in folders, and
 * makes it the application's bundle for a test. The constructor lays out the folders and a first
 * Info.plist; the setters then write straight to disk, and install opens the finished folder.
 * Failed writes are reported through GoogleTest.
 */
#include "TestAppBundle.h"

#include <gtest/gtest.h>

#include "QmkUtilsMethod.h"
#include "StoredForm.h"
#include "foundation/Bundle.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;

namespace qmk::test {

TestAppBundle::TestAppBundle(plist::Value fileVersion) : mRoot(mDir / "Quillmark.app") {
    fs::create_directories(mRoot / "Contents/Resources/en.lproj");
    fs::create_directories(mRoot / "Contents/PlugIns");
    EXPECT_TRUE(
        plist::writeFileAtomic(mRoot / "Contents/Info.plist",
                               plist::Value(plist::Dictionary{{"CFBundleIdentifier", kQuillmarkDomain},
                                                              {"VUCurrentFileVersion", fileVersion}})));
}

TestAppBundle::~TestAppBundle() {
    // Runs before the members are destroyed, so the bundle is dropped while mDir still exists.
    QmkUtilsMethod::setAppBundle(nullptr);
}

void TestAppBundle::setInfoValue(const std::string& key, const plist::Value& value) {
    const fs::path info = mRoot / "Contents/Info.plist";
    auto dict = plist::readFile(info);
    // If Info.plist is missing or not a dictionary, the method ends here and nothing is written.
    ASSERT_TRUE(dict && dict->asDictionary() != nullptr);
    plist::Dictionary values = *dict->asDictionary();
    values[key] = value;
    EXPECT_TRUE(plist::writeFileAtomic(info, plist::Value(std::move(values))));
}

void TestAppBundle::setStrings(const plist::Dictionary& strings) {
    setResource("en.lproj/Localizable.strings", plist::Value(strings));
}

void TestAppBundle::setResource(const std::string& name, const plist::Value& value) {
    EXPECT_TRUE(plist::writeFileAtomic(resourcesPath() / name, value)) << name;
}

void TestAppBundle::copyResources(const fs::path& folder) {
    fs::copy(folder, resourcesPath(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void TestAppBundle::addPlugin(const std::string& id) {
    fs::create_directories(mRoot / "Contents/PlugIns" / id / "Contents");
}

void TestAppBundle::install() {
    auto bundle = ztq::Bundle::atPath(mRoot);
    ASSERT_NE(bundle, nullptr);
    QmkUtilsMethod::setAppBundle(bundle);
}

void clearUserDefaults() {
    auto defaults = standardUserDefaults();
    ASSERT_NE(defaults, nullptr);
    // This changes the values in memory; save then brings the file in line.
    defaults->replaceAll({});
    ASSERT_TRUE(defaults->save()) << defaults->lastError();
}

}  // namespace qmk::test
