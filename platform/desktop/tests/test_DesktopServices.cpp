/*
 * Checks DesktopServices against real files, real processes and the installed xdg tools, inside
 * the private desktop that DesktopFixture sets up. Tests write desktop entries, mimeapps.list or
 * user-dirs.dirs first and then ask for folders, handlers or launches. Launches are judged by the
 * recorder's log, where one line stands for one process and each <> pair for one argument. Because
 * launched programs run on their own, tests wait for the log instead of reading it at once.
 */
#include <QDir>
#include <QFile>

#include <fstream>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DesktopFixture.h"
#include "DesktopServices.h"

namespace ztq::desktop::test {
namespace {

using Desktop = DesktopServices;

class DesktopServicesTest : public DesktopFixture {
protected:
    // Replaces the whole file, so one call has to carry every default the test needs.
    void writeMimeApps(const std::string& defaults) {
        std::ofstream(m_config / "mimeapps.list") << "[Default Applications]\n" << defaults;
    }
    // File names that a shell or a comma-splitting mailer would take apart.
    QStringList awkwardFiles() {
        QStringList files;
        for (const char* name : {"scan one.png", "it's \"quoted\".png", "a,b.png", "-leading.png"}) {
            std::ofstream(m_tmp / name) << "x";
            files << q(m_tmp / name);
        }
        return files;
    }
    // Builds the line the recorder script would log for one run with these arguments, so expected
    // and logged lines compare directly.
    static QString wrapped(const QStringList& args) {
        QString line;
        for (const QString& a : args)
            line += u'<' + a + u'>';
        return line;
    }
};

TEST_F(DesktopServicesTest, UserFoldersFollowUserDirsWithLinksResolved) {
    fs::create_directories(m_home / "real-pictures");
    // The pictures folder is reached through a link, so the expected answer is the link's target,
    // real-pictures, and not Bilder.
    fs::create_directory_symlink(m_home / "real-pictures", m_home / "Bilder");
    std::ofstream(m_config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                               << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                               << "XDG_DESKTOP_DIR=\"" << (m_tmp / "desk").string() << "\"\n";
    EXPECT_EQ(Desktop::userFolder(UserFolder::Home), q(fs::canonical(m_home)));
    EXPECT_EQ(Desktop::userFolder(UserFolder::Pictures), q(fs::canonical(m_home / "real-pictures")));
    // The desk folder is never created, so this also covers a configured folder that does not
    // exist: its path comes back as configured.
    EXPECT_EQ(Desktop::userFolder(UserFolder::Desktop), q(m_tmp / "desk"));
    // Not named in user-dirs.dirs: the usual place under home.
    EXPECT_EQ(Desktop::userFolder(UserFolder::Documents), q(fs::canonical(m_home) / "Documents"));
}

TEST_F(DesktopServicesTest, ApplicationFoldersInSearchOrder) {
    EXPECT_EQ(Desktop::applicationFolders(),
              QStringList(
                  {q(m_dataHome / "applications"), q(m_sys1 / "applications"), q(m_sys2 / "applications")}));
    // Of the four parts between the colons, the relative one and the empty one must be dropped,
    // which leaves /opt/x and /usr/share.
    setEnv("XDG_DATA_DIRS", "/opt/x/:relative/dir::/usr/share");
    setEnv("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(Desktop::applicationFolders(), QStringList({q(m_home / ".local/share/applications"),
                                                          "/opt/x/applications", "/usr/share/applications"}));
    // With the variable unset the two standard system folders apply. mid(1) skips the user's own
    // folder, already checked above.
    setEnv("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(Desktop::applicationFolders().mid(1),
              QStringList({"/usr/local/share/applications", "/usr/share/applications"}));
}

TEST_F(DesktopServicesTest, LibraryFolders) {
    // Lets a path that looks like part of the home folder lead into /etc, so the check has to
    // resolve links and not just compare text.
    fs::create_directory_symlink("/etc", m_home / "etc-link");
    const struct {
        std::string path;
        bool library;
    } cases[] = {
        {"/usr", true},
        {"/usr/share/fonts", true},
        {"/var/lib/dpkg", true},
        {"/etc/xdg/../ssh", true},
        {(m_config / "quillmark").string(), true},
        {(m_dataHome / "applications").string(), true},
        {(m_home / "etc-link/ssh").string(), true},
        {"/", false},
        {"", false},
        {"/usrx", false},
        {"/var/tmp", false},
        {(m_home / "Pictures").string(), false},
    };
    // The cases cover whole path components (/usr matches, /usrx does not), ".." steps
    // (/etc/xdg/../ssh is /etc/ssh), and the configured config and data homes, which count
    // although they lie outside the system folders.
    for (const auto& c : cases) {
        EXPECT_EQ(Desktop::isLibraryDirectory(QString::fromStdString(c.path)), c.library) << c.path;
    }
}

TEST_F(DesktopServicesTest, FindApplicationByNameIsExactAndFirstInSearchOrder) {
    const fs::path first = writeEntry(m_sys1 / "applications", "mailer.desktop", "Mailer", "/bin/true");
    // Same name under another id in a later folder: the entry in m_sys1 has to win because that
    // folder is searched first.
    writeEntry(m_sys2 / "applications", "other-mailer.desktop", "Mailer", "/bin/true");
    writeEntry(m_sys1 / "applications", "post.desktop", "Post Office", "/bin/true", "Name[de]=Postamt\n");
    // An entry in a subfolder is expected not to be found by its name; "Deep" is among the missing
    // names below.
    writeEntry(m_sys1 / "applications/vendor", "deep.desktop", "Deep", "/bin/true");
    writeEntry(m_sys1 / "applications", "link.desktop", "Web Link", "/bin/true", "Type=Link\n");
    // A user entry that is hidden takes its id out of the later folders too.
    writeEntry(m_dataHome / "applications", "gone.desktop", "Gone", "/bin/true", "Hidden=true\n");
    writeEntry(m_sys2 / "applications", "gone.desktop", "Gone", "/bin/true");

    const auto found = Desktop::findApplicationByName("Mailer");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, q(first));
    EXPECT_EQ(found->name, "Mailer");
    // Each name misses for its own reason: wrong case, only a prefix, a trailing space, a
    // translated name, an entry in a subfolder, a hidden entry, and an empty name.
    for (const char* missing : {"mailer", "Mail", "Mailer ", "Postamt", "Deep", "Gone", ""}) {
        EXPECT_FALSE(Desktop::findApplicationByName(missing)) << missing;
    }
    EXPECT_TRUE(Desktop::findApplicationByName("Post Office"));
}

TEST_F(DesktopServicesTest, DefaultHandlerThroughRealXdgMime) {
    const fs::path mail =
        writeEntry(m_dataHome / "applications", "fakemail.desktop", "Fake Mail", "/bin/true");
    // The id of an entry in a subfolder joins the folder and file names with a dash, so
    // vendor/web.desktop is named vendor-web.desktop in mimeapps.list.
    const fs::path web = writeEntry(m_sys2 / "applications/vendor", "web.desktop", "Fake Web", "/bin/true");
    // The http line names two handlers and the first that exists is expected. The news line gives
    // an absolute path instead of an id, which is accepted, while the gopher line's relative path
    // is not.
    writeMimeApps(
        "x-scheme-handler/mailto=fakemail.desktop\n"
        "x-scheme-handler/http=vendor-web.desktop;fakemail.desktop;\n"
        "x-scheme-handler/ftp=vanished.desktop\n"
        "x-scheme-handler/news=" +
        mail.string() +
        "\n"
        "x-scheme-handler/gopher=../data/applications/fakemail.desktop\n");
    QString error;
    EXPECT_EQ(Desktop::defaultHandlerForScheme("mailto", &error), q(mail));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(Desktop::defaultHandlerForScheme("http"), q(web));
    EXPECT_EQ(Desktop::defaultHandlerForScheme("news"), q(mail));
    EXPECT_FALSE(Desktop::defaultHandlerForScheme("gopher"));       // an id, not a path
    // Having no usable handler is an ordinary answer: the result is empty and the error stays
    // empty as well. Only a failed query, such as the malformed scheme "-x" below, fills in the
    // error.
    EXPECT_FALSE(Desktop::defaultHandlerForScheme("ftp", &error));  // the named file is missing
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(Desktop::defaultHandlerForScheme("irc", &error));  // nothing named
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(Desktop::defaultHandlerForScheme("-x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DesktopServicesTest, MissingXdgToolsAreNotFound) {
    fs::create_directories(m_tmp / "empty-bin");
    // PATH now names a folder without programs, so no xdg tool can be found. The fixture restores
    // PATH after the test.
    setEnv("PATH", (m_tmp / "empty-bin").string());
    QString error;
    EXPECT_FALSE(Desktop::defaultHandlerForScheme("mailto", &error));
    EXPECT_TRUE(error.contains("xdg-mime: not found")) << error.toStdString();
    // The home folder exists, so the failure can only come from the missing tool and not from the
    // path.
    const Result opened = Desktop::openWithDefault(q(m_home));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(opened.error.contains("xdg-open: not found")) << opened.error.toStdString();
}

TEST_F(DesktopServicesTest, RunAndWaitReportsTheExitStatus) {
    const struct {
        QString program;
        QStringList arguments;
        bool ok;
        int exitCode;
    } cases[] = {
        {"true", {}, true, 0},
        {"sh", {"-c", "exit 3"}, false, 3},
        {"sh", {"-c", "kill -KILL $$"}, false, -1},
        {"ztq-no-such-tool", {}, false, -1},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that left the exit code untouched would fail the
        // comparison, even when the program cannot be started.
        int exitCode = 99;
        const Result r = Desktop::runAndWait(c.program, c.arguments, &exitCode);
        EXPECT_EQ(bool(r), c.ok) << c.program.toStdString();
        EXPECT_EQ(exitCode, c.exitCode) << c.program.toStdString();
        EXPECT_EQ(r.error.isEmpty(), c.ok) << r.error.toStdString();
    }
}

TEST_F(DesktopServicesTest, OpenWithDefaultHandsTheWholeUrlToTheHandler) {
    writeEntry(m_dataHome / "applications", "rec.desktop", "Recorder", recorder().string() + " %u");
    writeMimeApps("x-scheme-handler/ztqtest=rec.desktop\n");
    setEnv("WAYLAND_DISPLAY", "ztq-test-display");  // xdg-open asks for handlers only with a display
    // The space, comma, quotes, semicolon and $(id) would split or change the URL if a shell or a
    // list parser handled it on the way. One <> pair holding the exact text proves that it arrived
    // as one argument.
    const QString url = "ztqtest:scan one,\"two\";x=$(id)";
    const Result opened = Desktop::openWithDefault(url);
    EXPECT_TRUE(opened) << opened.error.toStdString();
    EXPECT_EQ(waitForLog(1), QStringList({wrapped({url})}));

    // A path that does not exist has to be reported by name of the problem, and an empty target
    // has to fail too.
    const Result missing = Desktop::openWithDefault(q(m_tmp / "no such file"));
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.error.contains("does not exist")) << missing.error.toStdString();
    EXPECT_FALSE(Desktop::openWithDefault(""));
}

TEST_F(DesktopServicesTest, DesktopEntryFieldCodesDecideTheProcesses) {
    const QStringList files = awkwardFiles();
    const fs::path script = recorder();
    const fs::path many =
        writeEntry(m_dataHome / "applications", "many.desktop", "Many", script.string() + " %F");
    // %F takes all files at once, so three files give one process and one log line with three <>
    // pairs.
    ASSERT_TRUE(Desktop::launchWithFiles(q(many), files.mid(0, 3)));
    EXPECT_EQ(waitForLog(1), QStringList({wrapped(files.mid(0, 3))}));

    // Clears the line of the first launch; otherwise waitForLog(3) would count it and return too
    // early.
    fs::remove(log());
    const fs::path each =
        writeEntry(m_dataHome / "applications", "each.desktop", "Each", script.string() + " %f");
    // %f takes a single file, so three files give three processes with one argument each.
    ASSERT_TRUE(Desktop::launchWithFiles(q(each), files.mid(1, 3)));
    QStringList lines = waitForLog(3);
    // The three processes run side by side and may log in any order, so both lists are sorted
    // before comparing.
    lines.sort();
    QStringList expected{wrapped({files[1]}), wrapped({files[2]}), wrapped({files[3]})};
    expected.sort();
    EXPECT_EQ(lines, expected);
}

TEST_F(DesktopServicesTest, PlainExecutableStartsOncePerFileWithAbsolutePaths) {
    const QStringList files = awkwardFiles();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(m_tmp.path())));
    // A relative name arrives absolute, so "-leading.png" cannot pass for an option.
    QStringList given = files;
    // Only this name is relative; the others are already absolute. It resolves against the current
    // folder set above, so the expected lines can use the absolute paths in files.
    given[3] = "-leading.png";
    const Result launched = Desktop::launchWithFiles(q(recorder()), given);
    // The current folder belongs to the whole process. It is put back before the assertion,
    // because a failing ASSERT returns from the test at once.
    QDir::setCurrent(before);
    ASSERT_TRUE(launched) << launched.error.toStdString();
    QStringList lines = waitForLog(4);
    lines.sort();
    QStringList expected;
    for (const QString& f : files)
        expected << wrapped({f});
    expected.sort();
    EXPECT_EQ(lines, expected);
}

TEST_F(DesktopServicesTest, FailedLaunchesAreReported) {
    const QStringList files = awkwardFiles();
    const fs::path noProgram = writeEntry(m_dataHome / "applications", "broken.desktop", "Broken",
                                          (m_tmp / "missing-prog").string() + " %F");
    // The stream creates the script without execute permission, so it exists but cannot be
    // started.
    std::ofstream(m_tmp / "not-exec.sh") << "#!/bin/sh\n";
    const fs::path notExecEntry = writeEntry(m_dataHome / "applications", "noexec.desktop", "NoExec",
                                             (m_tmp / "not-exec.sh").string() + " %F");
    const struct {
        QString app;
        QStringList files;
    } cases[] = {
        {q(noProgram), files},
        {q(notExecEntry), files},
        {q(m_tmp / "missing.desktop"), files},
        {q(m_tmp / "missing-prog"), files},
        {q(m_tmp / "not-exec.sh"), files},
        {q(m_tmp.path()), files},
        {"", files},
        {q(recorder()), {}},
    };
    // The first two cases fail inside a valid entry, at its program. The next five fail at the
    // application itself: missing, not executable, a folder or empty. The last has a working
    // program but no files.
    for (const auto& c : cases) {
        const Result r = Desktop::launchWithFiles(c.app, c.files);
        EXPECT_FALSE(r) << c.app.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }
    // The recorder would have created the log, so its absence shows that the launch without files
    // started nothing.
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(DesktopServicesTest, IsRunningLooksAtTheExecutable) {
    const fs::path sleeper = m_tmp / "ztq-sleeper";
    // A private copy of sleep has a path of its own, so sleep processes already running on the
    // machine cannot match it.
    fs::copy_file(DesktopServices::findProgram("sleep").toStdString(), sleeper);
    const fs::path entry =
        writeEntry(m_dataHome / "applications", "sleeper.desktop", "Sleeper", sleeper.string() + " %F");
    EXPECT_FALSE(Desktop::isRunning(q(sleeper)));
    EXPECT_FALSE(Desktop::isRunning(q(entry)));
    ChildProcess child;
    ASSERT_TRUE(child.start(q(sleeper), {"30"}));
    EXPECT_TRUE(Desktop::isRunning(q(sleeper)));
    // For a desktop entry the question is about the program in its Exec line, so the entry and the
    // executable give the same answer.
    EXPECT_TRUE(Desktop::isRunning(q(entry)));
    EXPECT_FALSE(Desktop::isRunning(q(m_tmp / "missing")));
    EXPECT_FALSE(Desktop::isRunning(""));
    child.stop();
    EXPECT_FALSE(Desktop::isRunning(q(sleeper)));

    // A process table of our own: only numeric entries count.
    const fs::path proc = m_tmp / "proc";
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "4242");
    fs::create_symlink(sleeper, proc / "self/exe");
    // The only link to the sleeper is under "self", which is not a process id, so nothing is
    // running yet. The link under 4242 then changes the answer.
    EXPECT_FALSE(Desktop::isRunning(q(sleeper), q(proc)));
    fs::create_symlink(sleeper, proc / "4242/exe");
    EXPECT_TRUE(Desktop::isRunning(q(sleeper), q(proc)));
    EXPECT_FALSE(Desktop::isRunning(q(sleeper), q(m_tmp / "no-proc")));
}

}  // namespace
}  // namespace ztq::desktop::test
