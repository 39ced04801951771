/*
 * Builds a plug-in folder in a temporary directory, loads its binary and questions Bundle about it
 * from two sides: from code inside the loaded module and by path from the host. Other tests cover
 * folders that yield no bundle and the order of preferred languages. Language choice depends on
 * environment variables shared by the whole process, so the tests that set them unset them at
 * their end. The expected values follow from which files and keys makeBundle puts in which
 * language folder.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"

using ztq::Bundle;
using namespace ztq::plist;

namespace {

// Lays out <dir>/Sample.plugin with the test module as its binary.
std::filesystem::path makeBundle(const std::filesystem::path& dir) {
    auto root = dir / "Sample.plugin";
    auto contents = root / "Contents";
    // Creates the parents along the way. This must come first, because copying the binary needs
    // contents/bin to exist.
    for (const char* sub : {"bin", "Resources/en.lproj", "Resources/de.lproj", "PlugIns"}) {
        std::filesystem::create_directories(contents / sub);
    }
    EXPECT_TRUE(writeFileAtomic(contents / "Info.plist",
                                Value(Dictionary{{"CFBundleIdentifier", "com.example.sample"},
                                                 {"CFBundleExecutable", "Sample"},
                                                 {"VUDeviceName", "ZT-Q417"},
                                                 {"VUCurrentFileVersion", 3}})));
    std::filesystem::copy_file(FOUNDATION_TEST_MODULE, contents / "bin" / "Sample");
    // "OnlyEnglish" is left out of the German table below, so finding it proves that the lookup
    // falls back to another language.
    EXPECT_TRUE(writeFileAtomic(contents / "Resources/en.lproj/Localizable.strings",
                                Value(Dictionary{{"Hello", "Hello"}, {"OnlyEnglish", "English only"}})));
    // Written as a binary property list, unlike the English tables, so the string lookups read
    // this format too.
    EXPECT_TRUE(writeFileAtomic(contents / "Resources/de.lproj/Localizable.strings",
                                Value(Dictionary{{"Hello", "Hallo"}}), Format::Binary));
    EXPECT_TRUE(writeFileAtomic(contents / "Resources/en.lproj/Alerts.strings",
                                Value(Dictionary{{"Err_Jam", "Paper jam."}})));
    // The content is no property list; this file is only looked up by path and never parsed.
    ztq::test::writeFile(contents / "Resources/Preset_JobList.plist", "x");
    ztq::test::writeFile(contents / "Resources/de.lproj/Help.html", "de");
    ztq::test::writeFile(contents / "Resources/en.lproj/Help.html", "en");
    return root;
}

}  // namespace

TEST(Bundle, LoadedObjectFindsItsBundleAndItsKeysResourcesAndStrings) {
    ::setenv("LANGUAGE", "de_AT:fr", 1);
    ztq::test::TempDir dir;
    auto root = makeBundle(dir.path());

    void* handle = ::dlopen((root / "Contents/bin/Sample").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto fn = reinterpret_cast<const char* (*)()>(::dlsym(handle, "foundationTestBundlePath"));
    ASSERT_NE(fn, nullptr);
    // The bundle reports its path with symbolic links resolved, so the expected side has to be
    // made canonical as well.
    EXPECT_EQ(std::filesystem::path(fn()), std::filesystem::canonical(root));

    // The loaded object and the host share the library's singletons.
    int seen = 0;
    auto& center = ztq::NotificationCenter::defaultCenter();
    // The centre outlives this test and the observer refers to a local, so it is removed again
    // right after the post.
    auto id = center.addObserver("ModuleNotification", nullptr, [&](ztq::Notification&) { ++seen; });
    auto post = reinterpret_cast<void (*)()>(::dlsym(handle, "foundationTestPost"));
    ASSERT_NE(post, nullptr);
    post();
    center.removeObserver(id);
    // The module posted through its own call to defaultCenter(). A second copy of the singleton
    // inside the module would have left the count at 0.
    EXPECT_EQ(seen, 1);

    auto b = Bundle::atPath(root);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, Bundle::atPath(root));  // one object per folder
    EXPECT_EQ(b->identifier(), "com.example.sample");
    EXPECT_EQ(b->infoString("VUDeviceName"), "ZT-Q417");
    EXPECT_EQ(b->infoValue("VUCurrentFileVersion")->asUInt(), 3u);
    EXPECT_EQ(b->infoString("VUCurrentFileVersion"), "");
    EXPECT_EQ(b->executablePath(), std::filesystem::canonical(root) / "Contents/bin/Sample");
    EXPECT_EQ(b->plugInsPath(), std::filesystem::canonical(root) / "Contents/PlugIns");
    EXPECT_EQ(b->localizations(), (std::vector<std::string>{"de", "en"}));

    EXPECT_EQ(b->pathForResource("Preset_JobList", "plist"), b->resourcesPath() / "Preset_JobList.plist");
    // Both languages have a Help.html. LANGUAGE asks for de_AT, which has no folder, and the bare
    // language de then wins over en.
    EXPECT_EQ(b->pathForResource("Help.html"), b->resourcesPath() / "de.lproj/Help.html");
    EXPECT_FALSE(b->pathForResource("Missing", "plist"));
    // Resources/../Info.plist does exist, so no result here means that names leading out of the
    // resources folder are refused.
    EXPECT_FALSE(b->pathForResource("../Info", "plist"));

    EXPECT_EQ(b->localizedString("Hello", ""), "Hallo");
    EXPECT_EQ(b->localizedString("OnlyEnglish", ""), "English only");
    // The Alerts table exists only in English, so the fallback also works when the German folder
    // lacks the whole table.
    EXPECT_EQ(b->localizedString("Err_Jam", "", "Alerts"), "Paper jam.");
    EXPECT_EQ(b->localizedString("Err_None", "", "Alerts"), "");
    // A key found in no table gives back the caller's default.
    EXPECT_EQ(b->localizedString("Err_None", "Err_None"), "Err_None");
    // A missing table is reported as no result, which lets a caller tell it from a string that was
    // found.
    EXPECT_FALSE(b->findLocalizedString("Hello", "NoSuchTable"));
    ::dlclose(handle);
    ::unsetenv("LANGUAGE");
}

TEST(Bundle, FoldersThatAreNoBundle) {
    ztq::test::TempDir dir;
    std::string error;
    EXPECT_EQ(Bundle::atPath(dir / "none.plugin", &error), nullptr);
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directories(dir / "Bad.app/Contents");
    // The file exists but breaks off inside the dictionary, so this covers a parse failure, where
    // the case above covers a missing folder.
    ztq::test::writeFile(dir / "Bad.app/Contents/Info.plist", "<plist><dict>");
    EXPECT_EQ(Bundle::atPath(dir / "Bad.app", &error), nullptr);
    // The test program lies in no bundle.
    EXPECT_EQ(Bundle::main(), nullptr);
    // makeBundle is compiled into the test program, so its address belongs to an object outside
    // any bundle.
    EXPECT_EQ(Bundle::containingAddress(reinterpret_cast<const void*>(&makeBundle)), nullptr);
    EXPECT_EQ(Bundle::containingAddress(nullptr), nullptr);
}

TEST(Bundle, PreferredLanguagesFollowTheLocaleVariables) {
    ::setenv("LANGUAGE", "pt_BR:en", 1);
    ::setenv("LC_ALL", "", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // LANGUAGE is read before LANG, and a name with a region is followed by its bare language:
    // pt_BR gives pt_BR and pt. The encoding is cut off, so de_DE.UTF-8 gives de_DE and de.
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"pt_BR", "pt", "en", "de_DE", "de"}));
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C.UTF-8", 1);
    // The C locale names no language, so it adds nothing to the list.
    EXPECT_TRUE(Bundle::preferredLanguages().empty());
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
}
