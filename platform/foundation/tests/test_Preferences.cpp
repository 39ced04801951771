/*
 * Checks a preferences store that keeps one property-list file per domain. The tests open a store
 * on a file, change keys, save, and then read the file back from disk instead of relying on the
 * store's own view. Changes stay pending in the store until save(), which merges them with what
 * the file holds at that moment, so writeDict() is also used midway to play a second writer.
 * Failed saves, damaged files, reloads and wiping a domain are covered as well.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <cstdlib>

#include "TempDir.h"
#include "foundation/Preferences.h"

using ztq::Preferences;
using namespace ztq::plist;

namespace {

void writeDict(const std::filesystem::path& p, const Dictionary& d) {
    // A failed ASSERT here ends this helper and marks the test failed, but the calling test runs
    // on.
    ASSERT_TRUE(writeFileAtomic(p, Value(d)));
}

Dictionary readDict(const std::filesystem::path& p) {
    auto v = readFile(p);
    // A missing file, an unreadable one and a root that is not a dictionary all give an empty
    // dictionary, so an emptiness check alone does not prove that the file exists.
    return v && v->asDictionary() ? *v->asDictionary() : Dictionary{};
}

}  // namespace

TEST(Preferences, DomainFileLiesInTheConfigHome) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The environment must set this variable; without it the test stops before building a path
    // from a null pointer.
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(Preferences::pathForDomain("com.example.app"),
              std::filesystem::path(xdg) / "com.example.app.plist");
    // These names are empty, stand for a directory or contain a separator, so none can be one file
    // name inside the config directory.
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_TRUE(Preferences::pathForDomain(bad).empty()) << bad;
        EXPECT_EQ(Preferences::shared(bad), nullptr) << bad;
    }
    // Copied because setenv() may invalidate the pointer getenv() returned; the copy restores the
    // variable for the rest of the run.
    std::string saved = xdg;
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    EXPECT_EQ(Preferences::pathForDomain("d"),
              std::filesystem::path(std::getenv("HOME")) / ".config/d.plist");
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    auto a = Preferences::shared("com.example.shared");
    EXPECT_EQ(a, Preferences::shared("com.example.shared"));
}

TEST(Preferences, SaveKeepsKeysItDoesNotOwn) {
    ztq::test::TempDir dir;
    auto path = dir / "sub" / "d.plist";
    std::filesystem::create_directories(path.parent_path());
    writeDict(path, {{"theirs", "kept"}, {"shared", 1}, {"gone", true}});
    Preferences prefs(path);
    EXPECT_EQ(prefs.loadState(), Preferences::LoadState::Loaded);
    EXPECT_EQ(prefs.get("shared"), Value(1));

    // Another writer adds a key after we loaded.
    Dictionary later = readDict(path);
    later.set("added", -1);
    writeDict(path, later);

    prefs.set("shared", 2);
    prefs.set("mine", Array{1, 2});
    prefs.remove("gone");
    ASSERT_TRUE(prefs.save()) << prefs.lastError();
    Dictionary d = readDict(path);
    // "added" came from disk at save time, "theirs" was never touched, the store's 2 wins over the
    // 1 on disk, and the removal of "gone" was applied to the file too.
    EXPECT_EQ(d, (Dictionary{{"theirs", "kept"}, {"shared", 2}, {"added", -1}, {"mine", Array{1, 2}}}));
    // After saving, the store's own view takes in the merge, including "added", which it never
    // set.
    EXPECT_EQ(prefs.dictionary(), d);
}

TEST(Preferences, EverySaveSeesWhatOtherWritersChangedSinceTheLastOne) {
    ztq::test::TempDir dir;
    auto path = dir / "d.plist";
    writeDict(path, {{"a", 1}});
    Preferences prefs(path);
    prefs.set("mine", 1);
    ASSERT_TRUE(prefs.save());

    // Another writer replaces the file after our save.
    writeDict(path, {{"a", 1}, {"mine", 1}, {"theirs", 2}});
    prefs.set("mine", 2);
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readDict(path), (Dictionary{{"a", 1}, {"mine", 2}, {"theirs", 2}}));

    // One that rewrites it in place, to the same size.
    {
        // Only a changes, from 1 to 7, so the byte count stays equal and the size cannot give the
        // change away.
        std::string bytes = *toXml(Value(Dictionary{{"a", 7}, {"mine", 2}, {"theirs", 2}}));
        // Mode r+b neither truncates nor replaces the file, unlike the atomic write used above.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        // The first entry leaves the access time alone; the second puts the modification time five
        // seconds ahead, so the change shows even where timestamps are coarse.
        struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    }
    prefs.set("mine", 3);
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readDict(path), (Dictionary{{"a", 7}, {"mine", 3}, {"theirs", 2}}));

    // Nobody else wrote: the store's own view is written.
    prefs.set("mine", 4);
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readDict(path), (Dictionary{{"a", 7}, {"mine", 4}, {"theirs", 2}}));
}

TEST(Preferences, SaveReplacesTheFileInsteadOfRewritingIt) {
    ztq::test::TempDir dir;
    auto path = dir / "d.plist";
    writeDict(path, {{"old", 1}});
    // A reader that holds the old file keeps seeing it whole while the new one lands.
    std::FILE* held = std::fopen(path.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    Preferences prefs(path);
    // Far longer than the old content, so a rewrite in place would show up in the bytes read
    // through the held handle, from which nothing has been read yet.
    prefs.set("new", std::string(100000, 'x'));
    ASSERT_TRUE(prefs.save());
    std::string oldBytes;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, held)) > 0;) {
        oldBytes.append(buf, n);
    }
    std::fclose(held);
    EXPECT_EQ(*parse(oldBytes), Value(Dictionary{{"old", 1}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The saved file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A failed save leaves the file as it was and keeps the change pending.
    int x = 0;
    // A pointer has no property-list form, which makes the save fail without touching the disk's
    // permissions or space.
    prefs.set("bad", Pointer{&x});
    EXPECT_FALSE(prefs.save());
    EXPECT_FALSE(readDict(path).contains("bad"));
    // Dropping the pending value is enough to make the store savable again.
    prefs.remove("bad");
    EXPECT_TRUE(prefs.save());
    // One directory entry means that neither the good saves nor the failed one left a temporary
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Preferences, DamagedFileIsReportedAndKept) {
    ztq::test::TempDir dir;
    auto path = dir / "d.plist";
    ztq::test::writeFile(path, "<plist><dict><key>half");
    Preferences prefs(path);
    EXPECT_EQ(prefs.loadState(), Preferences::LoadState::Damaged);
    EXPECT_FALSE(prefs.lastError().empty());
    EXPECT_FALSE(prefs.get("half"));
    prefs.set("fresh", 1);
    ASSERT_TRUE(prefs.save()) << prefs.lastError();
    // The unreadable bytes are kept beside the file under its name plus ".damaged", and the new
    // file starts from the store's own changes.
    EXPECT_EQ(ztq::test::readFile(dir / "d.plist.damaged"), "<plist><dict><key>half");
    EXPECT_EQ(readDict(path), (Dictionary{{"fresh", 1}}));

    // A dictionary is required at the top.
    writeDict(dir / "arr.plist", {});
    ASSERT_TRUE(writeFileAtomic(dir / "arr.plist", Value(Array{1})));
    // A well-formed file with an array at the root counts as damaged, while an absent file has a
    // state of its own.
    EXPECT_EQ(Preferences(dir / "arr.plist").loadState(), Preferences::LoadState::Damaged);
    EXPECT_EQ(Preferences(dir / "none.plist").loadState(), Preferences::LoadState::Missing);
}

TEST(Preferences, ReplaceAllWipesTheDomainAndReloadKeepsPendingChanges) {
    ztq::test::TempDir dir;
    auto path = dir / "d.plist";
    writeDict(path, {{"a", 1}, {"b", 2}});
    Preferences prefs(path);
    prefs.set("mine", "x");
    // "mine" is still unsaved here; the reload must take a = 10 and c, lose b, and then lay "mine"
    // over the result.
    writeDict(path, {{"a", 10}, {"c", 3}});
    prefs.reload();
    EXPECT_EQ(prefs.dictionary(), (Dictionary{{"a", 10}, {"c", 3}, {"mine", "x"}}));

    prefs.replaceAll({});
    EXPECT_TRUE(prefs.dictionary().empty());
    ASSERT_TRUE(prefs.save());
    // The save must not merge a and c back from disk. As readDict() also gives an empty result for
    // a missing file, existence is checked separately.
    EXPECT_TRUE(readDict(path).empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}
