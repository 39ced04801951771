/*
 * Exercises the desktop helpers against real folders, links and small made-up bundles in temporary
 * places. The process tests build a directory shaped like Linux's /proc and pass its path in, so
 * the outcome does not depend on what runs on the machine. The folder tests work in the home,
 * configuration and temporary folders named by the environment, so they need an environment set up
 * for testing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "QmkUtilsDesktop.h"
#include "QmkUtilsMethod.h"
#include "TempDir.h"
#include "VU_Func.h"

namespace fs = std::filesystem;
using namespace ztq::test;

namespace {

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// A bundle <dir>/Contents/{Info.plist, bin/<exe>}.
fs::path makeBundle(const fs::path& dir, const std::string& id, const std::string& exe,
                    const ztq::plist::Dictionary& extra = {}) {
    // The script is never run; it gives the process table an executable to point at inside a
    // bundle.
    fs::create_directories(dir / "Contents/bin");
    writeFile(dir / "Contents/bin" / exe, "#!/bin/sh\n");
    ztq::plist::Dictionary info{{"CFBundleIdentifier", id}, {"CFBundleExecutable", exe}};
    // Extra values are set after the two standard ones, so a caller could also override those.
    for (const auto& [k, v] : extra)
        info.set(k, v);
    EXPECT_TRUE(ztq::plist::writeFileAtomic(dir / "Contents/Info.plist", ztq::plist::Value(info)));
    // The executable's path rather than the bundle's, because that is what a process entry links
    // to.
    return dir / "Contents/bin" / exe;
}

// Our own copy with its helper, another copy of each, and a process table whose entries
// point at whichever executables a case runs.
class ProcessTable : public ::testing::Test {
protected:
    // The two copies share their identifiers and differ in place, so a test can tell matching by
    // identifier from matching by path. Our own helper lies inside our bundle, where the
    // application looks for it, and just our own copy names that helper in its information values.
    void SetUp() override {
        ownExe = makeBundle(dir / "mine/Quillmark.app", "com.halvorSystems.Quillmark", "Quillmark",
                            {{"VUTaskAppName", "VantrelApp.app"}});
        ownHelperExe = makeBundle(dir / "mine/Quillmark.app/Contents/SharedSupport/VantrelApp.app",
                                  "com.halvorSystems.VantrelApp", "VantrelApp");
        otherExe = makeBundle(dir / "other/Quillmark.app", "com.halvorSystems.Quillmark", "Quillmark");
        otherHelperExe =
            makeBundle(dir / "other/VantrelApp.app", "com.halvorSystems.VantrelApp", "VantrelApp");
        strangerExe = makeBundle(dir / "Viewer.app", "org.example.Viewer", "Viewer");
        writeFile(dir / "plain-tool", "x");
        QmkUtilsMethod::setAppBundle(ztq::Bundle::atPath(dir / "mine/Quillmark.app"));
    }
    void TearDown() override { QmkUtilsMethod::setAppBundle(nullptr); }

    // Makes a process table in which each given executable gets its own process id, counted from
    // 100, and returns its path. The same executable may appear twice, as two processes.
    QString run(const std::vector<fs::path>& exes) {
        // A new folder per call keeps the entries of one case out of the next.
        const fs::path proc = dir / ("proc" + std::to_string(++tables));
        fs::create_directories(proc / "self");  // not a process id: skipped
        int pid = 100;
        for (const fs::path& exe : exes) {
            fs::create_directories(proc / std::to_string(pid));
            // On Linux the "exe" entry of a process is a link to its executable, which is how a
            // running bundle can be found from it.
            fs::create_symlink(exe, proc / std::to_string(pid++) / "exe");
        }
        return q(proc);
    }

    TempDir dir;
    fs::path ownExe, ownHelperExe, otherExe, otherHelperExe, strangerExe;
    int tables = 0;
};

}  // namespace

// A process counts when it belongs to another copy of the application or of its helper. Our own
// bundle and the helper inside it do not count, even with a second process of the same executable,
// and neither does a program outside a bundle or with a foreign identifier.
TEST_F(ProcessTable, AnotherCopyOfTheAppOrItsHelperCounts) {
    EXPECT_EQ(QmkUtilsMethod::targetAppPath(),
              q(dir / "mine/Quillmark.app/Contents/SharedSupport/VantrelApp.app"));
    const struct {
        const char* what;
        std::vector<fs::path> running;
        bool launched;
    } cases[] = {
        {"only ourselves and our helper", {ownExe, ownHelperExe, dir / "plain-tool"}, false},
        {"a second process of our own executable", {ownExe, ownExe}, false},
        {"a copy of the application elsewhere", {ownExe, otherExe}, true},
        {"a copy of the helper elsewhere", {ownExe, otherHelperExe}, true},
        {"an unrelated bundle", {strangerExe}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QmkUtilsMethod::isAppLaunched(run(c.running)), c.launched) << c.what;
    }
}

// The question names a bundle while the table holds executables, so the match is between the
// bundle's place and the place of what runs.
TEST_F(ProcessTable, LaunchedAppMatchesARunningBundlePath) {
    const QString table = run({otherHelperExe, dir / "plain-tool"});
    EXPECT_TRUE(QmkUtilsMethod::isLaunchedApp(q(dir / "other/VantrelApp.app"), table));
    // The detour through ".." and the closing slash must not defeat the match.
    EXPECT_TRUE(QmkUtilsMethod::isLaunchedApp(q(dir / "other/../other/VantrelApp.app/"), table));
    // This bundle exists on disk, but no process in the table runs from it.
    EXPECT_FALSE(QmkUtilsMethod::isLaunchedApp(q(dir / "other/Quillmark.app"), table));
    EXPECT_FALSE(QmkUtilsMethod::isLaunchedApp(q(dir / "gone.app"), table));
    EXPECT_FALSE(QmkUtilsMethod::isLaunchedApp(QString(), table));
}

TEST(VuFuncFolders, DisplaysDirectoryRefusesSystemPlacesAndExactlyTheTempFolder) {
    TempDir dir;
    const QString home = QDir::homePath();
    const QString documents = home + "/Documents";
    // Has to be set, and to lie directly in the home folder, because a case below expects its
    // parent to be home.
    const QString preferences = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The process id keeps parallel test runs from sharing the folder.
    const QString insideTemp = QDir::tempPath() + "/qmk-pick-" + QString::number(::getpid());
    // A folder must exist to be accepted, so those with an expected true are made first.
    for (const QString& folder : {documents, preferences, insideTemp})
        QDir().mkpath(folder);
    fs::create_directories(dir / "Library");
    fs::create_directories(dir / "System");
    // The hidden part is the parent, so the case shows that the whole path counts and not just its
    // last name.
    fs::create_directories(dir / ".hidden/Scans");
    writeFile(dir / "page.pdf", "x");

    const std::pair<QString, bool> cases[] = {
        {documents, true},
        {insideTemp, true},  // only the temporary folder itself is refused
        {QDir::tempPath(), false},
        {QDir::tempPath() + "/", false},
        {preferences, false},
        {preferences + "/..", true},  // the home folder again
        {"/usr/lib", false},
        {q(dir / "Library"), false},
        {q(dir / "System"), false},
        {q(dir / ".hidden/Scans"), false},
        {q(dir / "page.pdf"), false},
        {q(dir / "missing"), false},
        {QString(), false},
    };
    for (const auto& [path, ok] : cases) {
        EXPECT_EQ(VU_Func::isDisplaysDirectory(path), ok) << path.toStdString();
    }
    // The file is not made here; lying below the preferences folder is enough.
    EXPECT_TRUE(VU_Func::isLibraryDirectory(preferences + "/com.halvorSystems.Quillmark.plist"));
    // The root holds system folders without being one itself.
    EXPECT_FALSE(VU_Func::isLibraryDirectory("/"));
    // It lies outside the test's own folder, so it is removed by hand.
    QDir(insideTemp).removeRecursively();
}

// Walks the choice in order: first with both candidates gone, then with the home folder's
// "Pictures" back in place.
TEST(VuFuncFolders, PictureFolderPrefersTheHomeFoldersPictures) {
    const QString home = QDir::homePath();
    const fs::path userDirs = fs::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "user-dirs.dirs";
    writeFile(userDirs, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // Both folders are deleted with their content, so the home folder of the test environment must
    // be one that can lose them.
    QDir(home + "/Pictures").removeRecursively();
    QDir(home + "/Bilder").removeRecursively();

    EXPECT_EQ(VU_Func::defaultPictureFolder(), home + "/Bilder");  // the user's, made
    EXPECT_TRUE(QFileInfo(home + "/Bilder").isDir());
    QDir().mkpath(home + "/Pictures");
    // The user's setting still names "Bilder" and that folder now exists, yet "Pictures" wins.
    EXPECT_EQ(VU_Func::defaultPictureFolder(), home + "/Pictures");
    // Removed so that later tests do not pick up this setting.
    fs::remove(userDirs);

    EXPECT_TRUE(VU_Func::defaultEvernotePath().isEmpty());  // no such desktop entry here
    EXPECT_FALSE(QmkUtilsMethod::openLinkPath(home + "/no such folder"));
    EXPECT_FALSE(QmkUtilsMethod::openLinkPath(QString()));
}

TEST(VuFuncPaths, FilesOfAFolderAndThePathTests) {
    TempDir dir;
    fs::create_directories(dir / "folder/sub");
    writeFile(dir / "folder/b.txt", "b");
    writeFile(dir / "folder/.hidden", "h");
    fs::create_directory_symlink(dir / "folder/sub", dir / "folder/link-to-sub");
    fs::create_symlink(dir / "gone", dir / "folder/dangling");
    const QString folder = q(dir / "folder");
    // A link to a folder counts as a folder and is left out, while a link to nothing is listed.
    // Hidden names are kept, and the result is in sorted order.
    EXPECT_EQ(VU_Func::directoryFilesAtPath(folder), (QStringList{".hidden", "b.txt", "dangling"}));
    EXPECT_FALSE(VU_Func::directoryFilesAtPath(q(dir / "folder/b.txt")));
    EXPECT_FALSE(VU_Func::directoryFilesAtPath(q(dir / "missing")));

    EXPECT_TRUE(VU_Func::isDirectory(folder));
    EXPECT_FALSE(VU_Func::isDirectory(QString()));
    // The link itself is what exists here, although its target does not.
    EXPECT_TRUE(VU_Func::isExistsFile(q(dir / "folder/dangling")));
    EXPECT_TRUE(VU_Func::isReadableWritableDirectory(folder));
    ::chmod((dir / "folder/sub").c_str(), 0500);
    // Mode 0500 lacks the write bit. Testing the bits as well as the access refuses it even for
    // root, whom the access check alone would let through.
    EXPECT_FALSE(VU_Func::isReadableWritableDirectory(q(dir / "folder/sub")));
    ::chmod((dir / "folder/sub").c_str(), 0700);

    // Removing a link leaves what it points to.
    EXPECT_TRUE(VU_Func::isRemoveFile(q(dir / "folder/link-to-sub")));
    EXPECT_TRUE(fs::is_directory(dir / "folder/sub"));
    EXPECT_TRUE(VU_Func::isRemoveFile(folder));
    EXPECT_FALSE(VU_Func::isExistsFile(folder));
    // A second removal finds nothing and so reports false.
    EXPECT_FALSE(VU_Func::isRemoveFile(folder));
}
