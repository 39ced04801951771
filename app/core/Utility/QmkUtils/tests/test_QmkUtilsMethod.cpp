/*
 * Covers the helpers that need no desktop: names, folders, moves, the private temporary area,
 * bundle lookups, archives, one-bit image rotation, size fitting and versions. Tests that touch
 * files do so in their own temporary folder. Two things are shared by the whole program, the
 * current bundle and the environment, so the bundle tests reset the bundle at their end, and the
 * language test puts its variables back.
 */
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"

namespace fs = std::filesystem;
using namespace QmkUtilsMethod;
using namespace ztq::test;

TEST(QmkUtilsNames, RefusesTheNineCharacters) {
    // The first name holds a yen sign as two UTF-8 bytes. Its literal is split because the letter
    // b would otherwise be read as a further hex digit of the escape.
    for (const char* bad : {"a\xC2\xA5"
                            "b",
                            "a/b", "a:b", "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b"})
        EXPECT_FALSE(isValidNameInString(bad)) << bad;
    EXPECT_TRUE(isValidNameInString("Scan-Page-one"));
    EXPECT_TRUE(isValidNameInString(""));
    EXPECT_TRUE(isHeadCharDotInString(".hidden"));
    EXPECT_FALSE(isHeadCharDotInString("ends."));
    // The text to delete comes first. When it does not occur the answer is none, not the unchanged
    // text.
    EXPECT_EQ(deleteString("lo", "hello"), "hel");
    EXPECT_FALSE(deleteString("x", "hello"));
    // The largest number that fits the digits: four give 9999, and zero digits give 0.
    EXPECT_EQ(maxDigNumForFileWrite(4), 9999u);
    EXPECT_EQ(maxDigNumForFileWrite(0), 0u);
}

// Refused paths give false; an accepted one has its missing parents made too.
TEST(QmkUtilsFolders, MakeTargetRefusesRelativeAndEmpty) {
    TempDir dir;
    EXPECT_FALSE(checkAndMakeTargetDirectory(""));
    EXPECT_FALSE(checkAndMakeTargetDirectory("rel/dir"));
    EXPECT_TRUE(checkAndMakeTargetDirectory((dir / "a/b/c").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
}

TEST(QmkUtilsMove, NeverReplacesAnExistingFile) {
    TempDir dir;
    writeFile(dir / "src", "new");
    writeFile(dir / "dst", "old");
    // A refused move must leave both files as they were, so the two contents are checked as well
    // as the result.
    EXPECT_FALSE(enhancedMovePath(dir / "src", dir / "dst"));
    EXPECT_EQ(readFile(dir / "dst"), "old");
    EXPECT_EQ(readFile(dir / "src"), "new");
    EXPECT_TRUE(enhancedMovePath(dir / "src", dir / "moved"));
    EXPECT_EQ(readFile(dir / "moved"), "new");
    EXPECT_FALSE(fs::exists(dir / "src"));
}

TEST(QmkUtilsTemp, PrivateBaseIsOwnerOnlyAndRefusesALink) {
    TempDir dir;
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // The runtime directory was just pointed at the test's folder, and the base is made by this
    // call.
    const auto base = privateTempBase();
    ASSERT_TRUE(base);
    struct stat st {};
    // Uses lstat so that a link would be examined itself rather than its target.
    ASSERT_EQ(::lstat(base->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A planted link in place of the base is refused, and removal leaves its target alone.
    fs::remove(*base);
    fs::create_directories(dir / "victim");
    writeFile(dir / "victim/keep", "x");
    fs::create_directory_symlink(dir / "victim", *base);
    EXPECT_FALSE(privateTempBase());
    // The removal takes away the link and still reports success.
    EXPECT_TRUE(removeTreeNoFollow(*base));
    EXPECT_TRUE(fs::exists(dir / "victim/keep"));
}

TEST(QmkUtilsTemp, LayoutLivesInThePrivateBase) {
    TempDir dir;
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // Sub-folders are made on demand, but not the temporary folder that holds them.
    EXPECT_FALSE(createAndSubFolderPath("ZT-Q417", "Multi"));  // no temporary folder yet
    ASSERT_TRUE(createTmpFolder("ZT-Q417"));
    const auto folder = tmpImageFolderPath("ZT-Q417");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), "Qmk_ZT-Q417_Tmp");
    EXPECT_TRUE(fs::is_directory(*folder / "tmpImg"));
    EXPECT_TRUE(fs::is_directory(*folder / "dstImg"));
    EXPECT_EQ(createAndSubFolderPath("ZT-Q417", "Multi"), *folder / "Multi");

    // A link planted as a sub-folder is refused; the tree removal leaves its target.
    fs::create_directories(dir / "victim");
    writeFile(dir / "victim/keep", "x");
    fs::create_directory_symlink(dir / "victim", *folder / "out");
    // A link to a real folder would pass a plain folder test, so this shows that the link itself
    // is noticed.
    EXPECT_FALSE(createAndSubFolderPath("ZT-Q417", "out"));
    EXPECT_TRUE(removeTmpFolder("ZT-Q417"));
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_TRUE(fs::exists(dir / "victim/keep"));
}

TEST(QmkUtilsBundle, PluginNamesAreTheDotPluginEntries) {
    TempDir dir;
    const fs::path app = dir / "Quillmark.app";
    // Two real plug-ins, made in reverse order so that the sorted list is visible, and two names
    // that must not appear: one without the ending and one with nothing before it.
    for (const char* sub : {"PlugIns/SendriftMail.plugin", "PlugIns/SendriftApp.plugin",
                            "PlugIns/notes.txt.d", "PlugIns/.plugin"})
        fs::create_directories(app / "Contents" / sub);
    // The ending has to close the name, so this one is left out too.
    writeFile(app / "Contents/PlugIns/stray.plugin.txt", "x");
    ASSERT_TRUE(ztq::plist::writeFileAtomic(
        app / "Contents/Info.plist",
        ztq::plist::Value(ztq::plist::Dictionary{{"CFBundleIdentifier", "com.halvorSystems.Quillmark"},
                                                 {"VUCurrentFileVersion", 1}})));
    setAppBundle(ztq::Bundle::atPath(app));
    EXPECT_EQ(installedPluginPath(), app / "Contents/PlugIns");
    EXPECT_EQ(pluginNameList(), (std::vector<std::string>{"SendriftApp.plugin", "SendriftMail.plugin"}));
    EXPECT_EQ(objectFromInfoDict("VUCurrentFileVersion"), ztq::plist::Value(1));
    EXPECT_FALSE(objectFromInfoDict("NoSuchKey"));
    EXPECT_EQ(localizedString("Untranslated_Key"), "Untranslated_Key");
    setAppBundle(nullptr);
    EXPECT_TRUE(pluginNameList().empty());  // the test program lies in no bundle
}

// Each case sets the user's languages and expects the first that has a strings table in the
// bundle, with English when none has. The override is tested after that, on top of the environment
// the last case left.
TEST(QmkUtilsBundle, LanguageIsTheFirstUserLanguageWithATable) {
    TempDir dir;
    const fs::path app = dir / "Quillmark.app";
    for (const char* lang : {"en", "ja", "zh-Hant", "fr"}) {
        fs::create_directories(app / "Contents/Resources" / (std::string(lang) + ".lproj"));
        if (std::string(lang) != "fr") {  // a folder without a strings table does not count
            writeFile(app / "Contents/Resources" / (std::string(lang) + ".lproj") / "Localizable.strings",
                      "<plist><dict/></plist>");
        }
    }
    ASSERT_TRUE(ztq::plist::writeFileAtomic(
        app / "Contents/Info.plist",
        ztq::plist::Value(ztq::plist::Dictionary{{"CFBundleIdentifier", "com.halvorSystems.Quillmark"}})));
    setAppBundle(ztq::Bundle::atPath(app));

    const char* saved[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // An optional keeps an unset variable apart from one set to an empty text, so each can be put
    // back as it was.
    std::vector<std::optional<std::string>> before;
    for (const char* var : saved) {
        const char* v = std::getenv(var);
        before.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        // Cleared because LC_ALL and LC_MESSAGES, which the cases do not set, would outrank LANG.
        unsetenv(var);
    }
    struct Case {
        const char* language;
        const char* lang;
        const char* expected;
    };
    // Taiwan and Hong Kong select the zh-Hant table, while zh_CN does not and passes on to ja.
    // French has a folder but no table and German has neither, so that case ends at English.
    for (const Case& c : {Case{"", "ja_JP.UTF-8", "ja"}, Case{"zh_TW:en", "C", "zh-Hant"},
                          Case{"zh_HK", "", "zh-Hant"}, Case{"zh_CN:ja", "", "ja"},
                          Case{"fr_FR:de", "", "en"}, Case{"", "", "en"}, Case{"en_GB:ja", "", "en"}}) {
        setenv("LANGUAGE", c.language, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(currentLocaleStr(), c.expected) << c.language << " / " << c.lang;
    }
    // The override is taken as given, although the bundle has no such language.
    setCurrentLocaleStr("ko");
    EXPECT_EQ(currentLocaleStr(), "ko");
    EXPECT_TRUE(isEqualToLocaleStr("ko"));
    EXPECT_FALSE(isEqualToLocaleStr("en"));
    EXPECT_FALSE(isEqualToLocaleStr(""));
    // Dropping the override goes back to the environment, still en_GB first from the last case.
    setCurrentLocaleStr(std::nullopt);
    EXPECT_EQ(currentLocaleStr(), "en");

    for (std::size_t i = 0; i < std::size(saved); ++i) {
        if (before[i]) {
            setenv(saved[i], before[i]->c_str(), 1);
        } else {
            unsetenv(saved[i]);
        }
    }
    setAppBundle(nullptr);
}

TEST(QmkUtilsArchive, RoundTripsPlistValuesAndPassesNil) {
    namespace plist = ztq::plist;
    // Nests an array, a text, raw bytes with a zero among them and an integer, so that the types
    // have to survive as well as the values.
    const plist::Value value(plist::Dictionary{
        {"Plugins", plist::Array{"SendriftMail.plugin", plist::Data{0, 1, 2}}}, {"FileVerKey", 1}});
    const std::optional<plist::Data> data = encodeDictToData(value);
    ASSERT_TRUE(data);
    EXPECT_EQ(decodeDataToDict(data), value);
    EXPECT_FALSE(encodeDictToData(std::nullopt));
    // An empty value is treated like none: it gives no data and raises nothing.
    EXPECT_FALSE(encodeDictToData(plist::Value()));
    EXPECT_FALSE(decodeDataToDict(std::nullopt));
}

TEST(QmkUtilsArchive, RefusalsRaiseTheApplicationsException) {
    namespace plist = ztq::plist;
    int local = 0;
    const std::string xml = *plist::toXml(plist::Value(plist::Dictionary{{"a", 1}}));
    // One byte over the limit but with the right opening bytes, so that the size is a reason for
    // refusal and not the header.
    plist::Data bigBinary(plist::kMaxArchiveBytes + 1, 0);
    std::copy_n("bplist00", 8, bigBinary.begin());
    const plist::Data whole = *encodeDictToData(plist::Value(plist::Dictionary{{"k", "v"}}));

    // Each entry is a call that must raise. In the second one the data alone fills the limit, so
    // the archive around it goes over. The XML is a well-formed property list, refused for its
    // form.
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"a pointer", [&] { encodeDictToData(plist::Value(plist::Pointer{&local})); }},
        {"above 16 MiB", [] { encodeDictToData(plist::Value(plist::Data(plist::kMaxArchiveBytes, 7))); }},
        {"XML text", [&] { decodeDataToDict(plist::Data(xml.begin(), xml.end())); }},
        {"foreign bytes",
         [] {
             decodeDataToDict(plist::Data{0x04, 0x0b, 's', 't'});
         }},
        {"cut short", [&] { decodeDataToDict(plist::Data(whole.begin(), whole.end() - 4)); }},
        {"oversized input", [&] { decodeDataToDict(bigBinary); }},
        {"empty", [] { decodeDataToDict(plist::Data{}); }},
    };
    for (const auto& [what, call] : refused) {
        try {
            call();
            // Records the failure without leaving the loop, so the remaining refusals are still
            // tried.
            ADD_FAILURE() << what << " was accepted";
        } catch (const qmk::QmkException& e) {
            EXPECT_EQ(e.name(), "Err_UnknownError") << what;
            // The reason has to travel with the exception, since its name is the same for each of
            // these refusals.
            EXPECT_TRUE(e.userInfo().find(kArchiveErrorReasonKey)) << what;
        }
    }
}

TEST(QmkUtilsRotate, HalfTurnAndQuarterTurnsOfOneBitLines) {
    // Filled with ones so that both a cleared bit and a byte left alone can be seen.
    std::uint8_t out[2] = {0xFF, 0xFF};
    const std::uint8_t row[] = {0b10000000};
    rotate_Image1Bpp(out, 0, row, 8, 1, 2);
    EXPECT_EQ(out[0], 0b00000001);
    EXPECT_EQ(out[1], 0xFF) << "only ceil(srcW / 8) bytes are written";

    // Pixels fill a byte from the top bit. Reversed, 10110 becomes 01101, which is again packed
    // from the top bit with zeros after it.
    const std::uint8_t odd[] = {0b10110000};  // 5 pixels: 10110
    rotate_Image1Bpp(out, 0, odd, 5, 1, 2);
    EXPECT_EQ(out[0], 0b01101000);

    // 3 x 3 image:  100 / 010 / 011
    const std::uint8_t image[] = {0b10000000, 0b01000000, 0b01100000};
    const struct {
        int direct, line;
        std::uint8_t expected;
    } cases[] = {
        {0, 0, 0b00100000},  // column 0 read bottom-up: 0,0,1
        {0, 1, 0b11000000},  // column 1 bottom-up: 1,1,0
        {1, 0, 0b00100000},  // column 2 top-down: 0,0,1
        {1, 2, 0b10000000},  // column 0 top-down: 1,0,0
        {0, 3, 0},           // no such column: cleared only
        {1, -1, 0},
    };
    for (const auto& c : cases) {
        // Old ones in the byte must vanish, in the unused low bits and for a line outside the
        // image as well.
        out[0] = 0xFF;
        rotate_Image1Bpp(out, c.line, image, 3, 3, c.direct);
        EXPECT_EQ(out[0], c.expected) << "direct " << c.direct << " line " << c.line;
    }
    // A mixed pattern shows that the byte is neither cleared nor filled.
    out[0] = 0x5A;
    rotate_Image1Bpp(out, 0, image, 3, 3, 3);
    EXPECT_EQ(out[0], 0x5A) << "other directions do nothing";
}

// Both functions scale by the smaller of the two side ratios, and the preview caps it at 1. For
// 100 x 50 in 400 x 400 the ratios are 4 and 8, so keeping the ratio gives 400 x 200 while the
// preview stays as it is. In 20 x 20 the ratio is 0.2 and both give 20 x 10.
TEST(QmkUtilsSizes, PreviewFitNeverEnlargesKeepRatioDoes) {
    using ztq::SizeU;
    const struct {
        SizeU size, base, preview, keepRatio;
    } cases[] = {
        {{100, 50}, {400, 400}, {100, 50}, {400, 200}}, {{100, 50}, {20, 20}, {20, 10}, {20, 10}},
        {{1000, 1}, {10, 10}, {10, 1}, {10, 1}},  // the short side stays at least 1
        {{0, 50}, {20, 20}, {0, 50}, {0, 50}},    // a value not positive: unchanged
        {{100, 50}, {20, -1}, {100, 50}, {100, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sizeForPreviewFitImage(c.size, c.base), c.preview) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(resizeKeepRatio(c.size, c.base), c.keepRatio) << c.size.width << "x" << c.size.height;
    }
}

TEST(QmkUtilsMisc, NamesUuidsDataAndVersions) {
    EXPECT_EQ(appName(), "Quillmark");
    const std::string a = uuidString();
    // 32 hex digits and four hyphens; the check for small letters below requires the digits in
    // upper case.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[8], '-');
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a, uuidString());

    TempDir dir;
    // The length is given because the text would otherwise end at the zero byte.
    writeFile(dir / "f", std::string("a\0b", 3));
    EXPECT_EQ(dataFromPath(dir / "f"), (ztq::plist::Data{'a', 0, 'b'}));
    writeFile(dir / "empty", "");
    // An empty file gives empty data, which is a different answer from the none of a missing file
    // or a folder.
    EXPECT_EQ(dataFromPath(dir / "empty"), ztq::plist::Data{});
    EXPECT_FALSE(dataFromPath(dir / "missing"));
    EXPECT_FALSE(dataFromPath(dir.path()));

    // The number is major * 10000 + minor * 100 + patch: 10.13.6 gives 100000 + 1300 + 6. Missing
    // parts count as 0, and a part that is no number adds nothing, so "7.x" gives 70000.
    for (const auto& [text, number] : std::vector<std::pair<const char*, int>>{
             {"12", 120000}, {"10.13.6", 101306}, {"22.04", 220400}, {"unknown", 0}, {"", 0}, {"7.x", 70000}})
        EXPECT_EQ(osVersionNumber(text), number) << text;
    // The value depends on the machine, so the test can just ask that two calls agree.
    EXPECT_EQ(currentOSVersion(), currentOSVersion());
}
