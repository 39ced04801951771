// The settings version: the check that empties stale defaults (after keeping the old
// file), and "FileVerKey" in dictionaries.
#include <gtest/gtest.h>

#include <filesystem>

#include "SettingsVersion.h"
#include "TestAppBundle.h"

using namespace qmk;
using qmk::test::TestAppBundle;
using ztq::plist::Dictionary;
using ztq::plist::Value;
namespace fs = std::filesystem;

namespace {

// A store of its own holding `values`, saved.
std::unique_ptr<ztq::Preferences> storeWith(const fs::path& file, const Dictionary& values) {
    // The values are also saved to disk, because the version check keeps a copy of the file and
    // the tests read that file themselves.
    auto store = std::make_unique<ztq::Preferences>(file);
    for (const auto& [key, value] : values) {
        store->set(key, value);
    }
    EXPECT_TRUE(store->save());
    return store;
}

}  // namespace

TEST(SettingsVersion, CheckEmptiesMissingOrOtherVersionsAfterKeepingTheFile) {
    struct Case {
        const char* name;
        std::optional<Value> stored;  // "FileVerKey"; nullopt: none
        bool emptied;
        const char* backup;  // kept file, "" none
    };
    // The wanted version is 2. A newer version is emptied too, not just an older one. The kept
    // file is named after the stored version, and a missing or non-numeric one counts as 0: the
    // text "2" is not accepted as the number 2.
    const Case cases[] = {
        {"other version", Value(3), true, "d.plist.v3.bak"},
        {"no version", std::nullopt, true, "d.plist.v0.bak"},
        {"not a number", Value("2"), true, "d.plist.v0.bak"},
        {"equal", Value(2), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the file count at the end sees only what this case made.
        ztq::test::TempDir dir;
        Dictionary values{{"App_MainTopDispTypeKey", 1}, {"Plugins", ztq::plist::Data{1, 2}}};
        if (c.stored) {
            values.set("FileVerKey", *c.stored);
        }
        auto store = storeWith(dir / "d.plist", values);
        // Read before the check runs, so the kept file can be compared with the old contents byte
        // for byte.
        const std::string before = ztq::test::readFile(dir / "d.plist");

        EXPECT_EQ(AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(*store, 2), c.emptied);
        EXPECT_EQ(store->dictionary().empty(), c.emptied);
        // A second store opened from the file shows that the emptying reached the disk, not just
        // the memory of the first one.
        ztq::Preferences reread(dir / "d.plist");
        EXPECT_EQ(reread.dictionary().empty(), c.emptied);
        if (*c.backup) {
            EXPECT_EQ(ztq::test::readFile(dir / c.backup), before);
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) {
            ++files;
        }
        // An emptied store leaves two files, the settings file and the kept copy; otherwise there
        // is one. Anything left over from the copying would raise the count.
        EXPECT_EQ(files, *c.backup ? 2u : 1u);
    }
}

TEST(SettingsVersion, FirstStartWithoutFileKeepsNothing) {
    ztq::test::TempDir dir;
    ztq::Preferences store(dir / "d.plist");
    // With no stored version the store counts as outdated, so the result is true, but there is no
    // file to keep.
    EXPECT_TRUE(AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(store, 1));
    EXPECT_FALSE(fs::exists(dir / "d.plist.v0.bak"));
}

TEST(SettingsVersion, OnlyOneOldCopyIsKept) {
    ztq::test::TempDir dir;
    auto store = storeWith(dir / "d.plist", Dictionary{{"FileVerKey", 1}, {"Whole_TitleKey", "first"}});
    EXPECT_TRUE(AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(*store, 3));
    // The second round starts from version 2, so its copy gets a new name, and the v1 copy from
    // the first round has to be removed.
    store->set("FileVerKey", 2);
    store->set("Whole_TitleKey", "second");
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(*store, 3));
    EXPECT_FALSE(fs::exists(dir / "d.plist.v1.bak"));
    auto kept = ztq::plist::readFile(dir / "d.plist.v2.bak");
    ASSERT_TRUE(kept && kept->asDictionary());
    EXPECT_EQ(*kept->asDictionary()->find("Whole_TitleKey"), Value("second"));
}

TEST(SettingsVersion, WhenTheOldFileCannotBeKeptNothingIsLost) {
    ztq::test::TempDir dir;
    auto store = storeWith(dir / "d.plist", Dictionary{{"FileVerKey", 1}, {"Whole_TitleKey", "mine"}});
    fs::create_directory(dir / "d.plist.v1.bak");  // the copy cannot take its name
    // An entry inside makes the folder non-empty, so a plain remove or rename cannot clear it out
    // of the way.
    fs::create_directory(dir / "d.plist.v1.bak" / "x");
    // False here does not mean that the versions match, since 1 and 2 differ: it means that
    // nothing was emptied. The old values have to stay both in memory and on disk.
    EXPECT_FALSE(AppMainCntlrSaveLoad::removeDomainIfVersionDiffers(*store, 2));
    EXPECT_EQ(*store->get("Whole_TitleKey"), Value("mine"));
    EXPECT_EQ(*ztq::Preferences(dir / "d.plist").get("Whole_TitleKey"), Value("mine"));
}

TEST(SettingsVersion, TheApplicationDomainIsCheckedOncePerProcess) {
    // The bundle gives its version as text, which is still read as the number 4, unlike a text
    // "FileVerKey" in the settings.
    TestAppBundle app(Value("4"));
    app.install();
    EXPECT_EQ(AppMainCntlrSaveLoad::currentFileVersion(), 4u);

    auto defaults = standardUserDefaults();
    defaults->set("FileVerKey", 3);
    defaults->set("ZT_AppSetting", ztq::plist::Data{9});
    ASSERT_TRUE(defaults->save());
    AppMainCntlrSaveLoad::checkAppPlistIfDiffRemove();
    EXPECT_TRUE(defaults->dictionary().empty());
    EXPECT_TRUE(fs::exists(AppMainCntlrSaveLoad::backupPathFor(defaults->path(), 3)));

    // Version 1 differs from 4 as well, yet the second call leaves it alone. The first half of the
    // test therefore needs a process in which the check has not run before.
    defaults->set("FileVerKey", 1);
    ASSERT_TRUE(defaults->save());
    AppMainCntlrSaveLoad::checkAppPlistIfDiffRemove();
    EXPECT_EQ(*defaults->get("FileVerKey"), Value(1));
    qmk::test::clearUserDefaults();
}

TEST(SettingsVersion, FileVersionInDictionaries) {
    // The number matches the 4 of the test above, so a version already kept in this process fits
    // whichever of the two runs first.
    TestAppBundle app(Value(4));  // the version is kept for the process once read
    app.install();
    Dictionary backup;
    AppMainCntlrSaveLoad::saveFileVersionToFile(&backup);
    EXPECT_EQ(backup, (Dictionary{{"FileVerKey", 4}}));
    const Value stored(backup);
    EXPECT_EQ(AppMainCntlrSaveLoad::loadFileVersionFromFile(&stored), 4u);
    // A missing key, a version held as text and a value that is no dictionary all read as 0
    // instead of failing.
    for (const Value& other : {Value(Dictionary{}), Value(Dictionary{{"FileVerKey", "7"}}), Value("7")}) {
        EXPECT_EQ(AppMainCntlrSaveLoad::loadFileVersionFromFile(&other), 0u);
    }
    EXPECT_EQ(AppMainCntlrSaveLoad::loadFileVersionFromFile(nullptr), 0u);

    qmk::test::clearUserDefaults();
    // Null stands for the user defaults here. Opening their file anew on the next line shows that
    // the version was saved, not just set in memory.
    AppMainCntlrSaveLoad::saveFileVersionToFile(nullptr);
    EXPECT_EQ(*ztq::Preferences(standardUserDefaults()->path()).get("FileVerKey"), Value(4));
    qmk::test::clearUserDefaults();
}
