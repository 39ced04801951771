// Desktop services for the application and the send-to plug-ins: the user's standard
// folders, the applications folders and the applications in them (desktop entries),
// the default handler of a URL scheme, opening with the default handler, launching an
// application with files, and whether a program is running.
//
// Every outside name (file, URL, application) goes to a program as one whole entry of
// its argument vector, never through a shell; file names are made absolute first so
// that none can be taken for an option.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ztq::desktop {

enum class UserFolder { Home, Pictures, Documents, Desktop };

// Outcome of a request that starts a program. `error` says what went wrong.
struct Result {
    bool ok = false;
    QString error;

    explicit operator bool() const { return ok; }
    static Result success() { return {true, {}}; }
    static Result failure(QString why) { return {false, std::move(why)}; }
};

// An application found in the applications folders: its desktop entry.
struct Application {
    QString name;  // unlocalized Name of the entry
    QString path;  // absolute path of the .desktop file
};

class DesktopServices {
public:
    // The user's home folder or one of the XDG user dirs (user-dirs.dirs), absolute,
    // links resolved when the folder exists; "" when none is named.
    static QString userFolder(UserFolder which);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications
    // folder in order; the last one is the machine-wide folder.
    static QStringList applicationFolders();

    // Folders that hold the system's and the user's own program data (the "library"
    // folders): /usr, /etc, /proc, /sys, /dev, /boot, /run, /var/lib and the user's
    // XDG config, data and cache homes.
    static QStringList libraryFolders();
    // True when the path, or a folder above it short of "/", is a library folder.
    static bool isLibraryDirectory(const QString& path);
    // A folder the user may pick for files: an existing folder that is no library folder
    // nor inside one, does not end in "/Library" or "/System", is not the temporary
    // folder itself (folders inside it are fine) and has no component beginning with ".".
    static bool isDisplaysDirectory(const QString& path);

    // The first desktop entry, in the search order of applicationFolders(), lying
    // directly in its folder, whose unlocalized Name equals `name` exactly. An entry
    // shadows entries with the same file name in later folders.
    static std::optional<Application> findApplicationByName(const QString& name);

    // The desktop entry that `xdg-mime query default x-scheme-handler/<scheme>` names,
    // resolved to its file; none when nothing is named or the file is missing.
    // `error` is set when the query itself could not run.
    static std::optional<QString> defaultHandlerForScheme(const QString& scheme, QString* error = nullptr);

    // Opens a file or folder path, or a URL with a scheme, with its default handler
    // through xdg-open, and waits for xdg-open to end. Fails on a non-zero exit.
    static Result openWithDefault(const QString& pathOrUrl);

    // Opens the files with an application: a desktop entry is launched through GIO with
    // all files in one call (its Exec field codes decide one or several processes); a
    // plain executable is started once per file with the absolute path as its only
    // argument. Stops at the first failure.
    static Result launchWithFiles(const QString& app, const QStringList& files);

    // True when a running process's executable (<procRoot>/<pid>/exe) is this program.
    // A desktop entry stands for the program its Exec line starts. `procRoot` lets tests
    // hand in a process table of their own.
    static bool isRunning(const QString& executable, const QString& procRoot = QStringLiteral("/proc"));
    // The executables (<procRoot>/<pid>/exe link targets, as the kernel spells them) of
    // the running processes this user may inspect.
    static QList<QByteArray> runningExecutablePaths(const QString& procRoot = QStringLiteral("/proc"));

    // Runs a program (by path, or by name on PATH) with an argument vector, without a
    // shell, and waits for it to end. Fails when it is missing ("<name>: not found"),
    // cannot start, is ended by a signal or exits non-zero; `exitCode` gets the exit
    // status, -1 when there is none.
    static Result runAndWait(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

    // Absolute path of an xdg-utils tool (or any program) on PATH; "" when missing.
    static QString findProgram(const QString& name);

    // Absolute form of a file name, for passing it to a program.
    static QString absolutePath(const QString& path);
};

}  // namespace ztq::desktop
