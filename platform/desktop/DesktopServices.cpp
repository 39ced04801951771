// DesktopServices: folders (userFolder, applicationFolders, libraryFolders), desktop
// entries (findApplicationByName, defaultHandlerForScheme), launching (openWithDefault,
// launchWithFiles) and the process check (isRunning).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "DesktopServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace ztq::desktop {

namespace {

// Turns a C release function into a deleter type for unique_ptr. The function is a template
// argument, so the pointer carries no extra state and each library type is tied to its own release
// call.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
// g_object_unref takes an untyped pointer and so does not fit the void (*)(T*) parameter of
// Deleter; this wrapper supplies the matching signature.
void unrefObject(GDesktopAppInfo* p) {
    g_object_unref(p);
}
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, Deleter<GDesktopAppInfo, unrefObject>>;
using KeyFilePtr = std::unique_ptr<GKeyFile, Deleter<GKeyFile, g_key_file_unref>>;
using ErrorPtr = std::unique_ptr<GError, Deleter<GError, g_error_free>>;

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
QString xdgHome(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset. cleanPath also drops a trailing slash, which the plain
    // string comparisons in isLibraryDirectory() and applicationFolders() depend on.
    if (value.startsWith(u'/'))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + QLatin1String(fallback));
}

// Absolute, with links resolved when the item exists.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a missing item or a dangling link; the absolute path then
    // stands in, so the result still names a place.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// An empty error means the tool ran and ended normally, perhaps with a non-zero code. Whenever
// error is set, exitCode keeps its -1.
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QString error;
};

// Runs a program with an argument vector and waits for it. The output
// is read only when asked for; otherwise it goes where ours goes, so that a program the
// tool leaves running holds no pipe of ours.
ToolRun runTool(const QString& tool, const QStringList& arguments, bool captureOutput) {
    ToolRun run;
    const QString path = DesktopServices::findProgram(tool);
    if (path.isEmpty()) {
        run.error = QStringLiteral("%1: not found").arg(tool);
        return run;
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    // A tool that tries to read input gets end of file at once instead of holding up the endless
    // wait below.
    process.setStandardInputFile(QProcess::nullDevice());
    if (captureOutput) {
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        run.error = QStringLiteral("%1: %2").arg(path, process.errorString());
        return run;
    }
    // While waiting, QProcess also drains the output pipe into its own buffer, so a long answer
    // cannot block the tool. The return value is not needed, because the exit status is examined
    // next.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        run.error = QStringLiteral("%1: ended abnormally").arg(tool);
        return run;
    }
    run.exitCode = process.exitCode();
    if (captureOutput)
        run.output = process.readAllStandardOutput();
    return run;
}

// A desktop id names "vendor-app.desktop" for applications/vendor/app.desktop as well:
// each "-" may stand for a folder boundary.
QString findDesktopId(const QString& folder, const QString& id) {
    const QFileInfo direct(folder + u'/' + id);
    if (direct.isFile())
        return direct.absoluteFilePath();
    // For "a-b-c.desktop" this tries a/b-c.desktop, then a/b/c.desktop through the recursion, then
    // a-b/c.desktop. Only folders that exist are entered, and the rest of the id gets shorter at
    // each level, so the recursion ends. A dash in first place would leave an empty folder name
    // and stops the search.
    for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
        const QString sub = folder + u'/' + id.left(dash);
        if (QFileInfo(sub).isDir()) {
            const QString found = findDesktopId(sub, id.mid(dash + 1));
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

struct EntryInfo {
    bool application = false;  // a readable application entry, not hidden
    QString name;
};

// Reads the two facts findApplicationByName() needs. A file that cannot be loaded gives the
// default EntryInfo, so the caller passes over it like an entry of another type.
EntryInfo readEntry(const QString& path) {
    EntryInfo info;
    KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), encoded(path).constData(), G_KEY_FILE_NONE, nullptr)) {
        return info;
    }
    constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
    auto text = [&](const char* key) {
        // The string is ours to free, and null when the key is missing. The plain getter is used
        // rather than the locale one, so Name comes back untranslated whatever the user's
        // language.
        gchar* value = g_key_file_get_string(file.get(), kGroup, key, nullptr);
        QString result = value ? QString::fromUtf8(value) : QString();
        g_free(value);
        return result;
    };
    // Hidden=true means the entry was deleted (it also hides same-named ones further on).
    const bool hidden = g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
    info.application = !hidden && text(G_KEY_FILE_DESKTOP_KEY_TYPE) == QLatin1String("Application");
    info.name = text(G_KEY_FILE_DESKTOP_KEY_NAME);
    return info;
}

bool isDesktopEntryPath(const QString& path) {
    return path.endsWith(QLatin1String(".desktop"));
}

Result launchDesktopEntry(const QString& entry, const QStringList& files) {
    // GIO returns null for a file it cannot parse and also when the program named in the entry is
    // not installed, so both cases share one message.
    AppInfoPtr app(g_desktop_app_info_new_from_filename(encoded(entry).constData()));
    if (!app) {
        return Result::failure(
            QStringLiteral("%1: not a usable application entry (invalid, or its program is missing)")
                .arg(entry));
    }
    // The list owns its URI strings. Each way out from here on has to free both with
    // g_list_free_full(), the early return inside the loop included.
    GList* uris = nullptr;
    for (const QString& file : files) {
        GError* raw = nullptr;
        // g_filename_to_uri() accepts absolute paths only, which launchWithFiles() has already
        // made. On failure it returns null and fills the error, so error->message can be read
        // without a further test.
        gchar* uri = g_filename_to_uri(encoded(file).constData(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!uri) {
            g_list_free_full(uris, g_free);
            return Result::failure(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(error->message)));
        }
        uris = g_list_append(uris, uri);
    }
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_uris(G_APP_INFO(app.get()), uris, nullptr, &raw);
    // GIO needs a plain GError* to write to, so the error is handed to its owner right after the
    // call and is freed on both outcomes.
    ErrorPtr error(raw);
    g_list_free_full(uris, g_free);
    if (!launched) {
        return Result::failure(QStringLiteral("%1: %2").arg(
            entry, error ? QString::fromUtf8(error->message) : QStringLiteral("launch failed")));
    }
    return Result::success();
}

// The program a desktop entry's Exec line starts, absolute; "" when there is none.
QString entryProgram(const QString& entry) {
    AppInfoPtr app(g_desktop_app_info_new_from_filename(encoded(entry).constData()));
    if (!app)
        return {};
    const char* executable = g_app_info_get_executable(G_APP_INFO(app.get()));
    if (!executable || !*executable)
        return {};
    // The executable string belongs to app, so it is copied into a QString before app is released
    // on return.
    const QString program = QFile::decodeName(executable);
    return program.startsWith(u'/') ? program : DesktopServices::findProgram(program);
}

}  // namespace

QString DesktopServices::userFolder(UserFolder which) {
    QString path;
    switch (which) {
        case UserFolder::Home:
            path = QDir::homePath();
            break;
        case UserFolder::Pictures:
            path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            break;
        case UserFolder::Documents:
            path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            break;
        case UserFolder::Desktop:
            path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
            break;
    }
    // A configured folder need not exist; resolved() then gives its absolute path without
    // following links. An empty location stays empty and is not turned into the current folder.
    return path.isEmpty() ? QString() : resolved(path);
}

QStringList DesktopServices::applicationFolders() {
    // The user's own folder goes first and the machine-wide ones follow in their given order. Both
    // findApplicationByName() and defaultHandlerForScheme() take the first match, so this order
    // decides which entry wins.
    QStringList bases{xdgHome("XDG_DATA_HOME", ".local/share")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (dir.startsWith(u'/'))
            bases << QDir::cleanPath(dir);  // relative entries are ignored
    }
    QStringList folders;
    for (const QString& base : bases) {
        // The root folder already ends in a slash; appending to it would give "//applications",
        // which the duplicate test would not recognise as the same folder.
        const QString folder = base == QLatin1String("/") ? QStringLiteral("/applications")
                                                          : base + QStringLiteral("/applications");
        // Paths were cleaned above, so "/usr/share/" and "/usr/share" give one folder, kept at its
        // earliest position.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QStringList DesktopServices::libraryFolders() {
    return {QStringLiteral("/usr"),
            QStringLiteral("/etc"),
            QStringLiteral("/proc"),
            QStringLiteral("/sys"),
            QStringLiteral("/dev"),
            QStringLiteral("/boot"),
            QStringLiteral("/run"),
            QStringLiteral("/var/lib"),
            xdgHome("XDG_CONFIG_HOME", ".config"),
            xdgHome("XDG_DATA_HOME", ".local/share"),
            xdgHome("XDG_CACHE_HOME", ".cache")};
}

bool DesktopServices::isLibraryDirectory(const QString& path) {
    if (path.isEmpty())
        return false;
    const QStringList libraries = libraryFolders();
    auto inside = [&](QString p) {
        // Climbs one folder at a time and compares whole paths: /usr/share/x goes to /usr/share
        // and then matches /usr, while /usrdata does not. The climb ends at "/", which itself
        // never counts as a library folder.
        while (p.size() > 1) {
            if (libraries.contains(p))
                return true;
            p = QFileInfo(p).path();
        }
        return false;
    };
    // Both spellings: the one given, and the one its links lead to.
    const QString given = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return inside(given) || inside(resolved(path));
}

bool DesktopServices::isDisplaysDirectory(const QString& path) {
    // Existence is settled first, so the canonical path of p used further down is not empty and
    // cannot equal that of a missing temporary folder.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (p.endsWith(QStringLiteral("/Library")) || p.endsWith(QStringLiteral("/System")))
        return false;
    if (isLibraryDirectory(p))
        return false;
    // The temporary folder itself holds everyone's scratch files; folders made inside it
    // are the user's own choice.
    const QString temp = QDir::cleanPath(QDir::tempPath());
    // The second comparison catches a temporary folder reached under another spelling, for example
    // through a link.
    if (p == temp || QFileInfo(p).canonicalFilePath() == QFileInfo(temp).canonicalFilePath())
        return false;
    // cleanPath has already removed "." and ".." parts, so a leading dot here means a hidden
    // folder. /home/u/.work/pics is refused because of ".work", although "pics" itself is not
    // hidden.
    for (const QString& part : p.split(u'/', Qt::SkipEmptyParts)) {
        if (part.startsWith(u'.'))
            return false;
    }
    return true;
}

std::optional<Application> DesktopServices::findApplicationByName(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : entries) {
            // The first entry of an id hides the same id in later folders.
            if (seen.contains(file.fileName()))
                continue;
            // Recorded before the entry is read, so a hidden, broken or differently named entry
            // still shadows the same file name in later folders.
            seen.insert(file.fileName());
            const EntryInfo entry = readEntry(file.absoluteFilePath());
            if (entry.application && entry.name == name) {
                return Application{entry.name, file.absoluteFilePath()};
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopServices::defaultHandlerForScheme(const QString& scheme, QString* error) {
    static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    if (!kScheme.match(scheme).hasMatch()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a URL scheme").arg(scheme);
        return std::nullopt;
    }
    const ToolRun run = runTool(QStringLiteral("xdg-mime"),
                                {QStringLiteral("query"), QStringLiteral("default"),
                                 QStringLiteral("x-scheme-handler/") + scheme.toLower()},
                                true);
    // Only a query that could not be completed sets the error. Further down it is cleared, so an
    // empty result with an empty error means that no usable handler is registered.
    if (!run.error.isEmpty() || run.exitCode != 0) {
        if (error) {
            *error = run.error.isEmpty() ? QStringLiteral("xdg-mime failed (exit %1)").arg(run.exitCode)
                                         : run.error;
        }
        return std::nullopt;
    }
    if (error)
        error->clear();
    // The answer is a desktop id; some setups give a list, of which the first counts.
    const QString first = QString::fromUtf8(run.output).trimmed().section(u'\n', 0, 0);
    // An answer of "a.desktop;b.desktop" gives "a.desktop". An empty answer stays empty and fails
    // the suffix test that follows.
    const QString id = first.section(u';', 0, 0).trimmed();
    if (!isDesktopEntryPath(id))
        return std::nullopt;
    if (id.startsWith(u'/')) {  // some desktops answer with the entry's path
        return QFileInfo(id).isFile() ? std::optional<QString>(QDir::cleanPath(id)) : std::nullopt;
    }
    // An id is joined to each applications folder, so one with a slash, such as "../x.desktop",
    // could lead out of it.
    if (id.contains(u'/'))
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString found = findDesktopId(folder, id);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

Result DesktopServices::openWithDefault(const QString& pathOrUrl) {
    if (pathOrUrl.isEmpty())
        return Result::failure(QStringLiteral("nothing to open"));
    static const QRegularExpression kUrl(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // A slash cannot come before the colon, so "dir/a:b" is a path. A bare "a:b" counts as a URL;
    // written "./a:b" it is taken as a file.
    const bool url = !pathOrUrl.startsWith(u'/') && kUrl.match(pathOrUrl).hasMatch();
    const QString target = url ? pathOrUrl : absolutePath(pathOrUrl);
    int exitCode = -1;
    Result result = runAndWait(QStringLiteral("xdg-open"), {target}, &exitCode);
    // xdg-open's documented exit codes.
    switch (exitCode) {
        case 2:
            result.error = QStringLiteral("%1: does not exist").arg(target);
            break;
        case 3:
            result.error = QStringLiteral("xdg-open: a program it needs is missing");
            break;
        case 4:
            result.error = QStringLiteral("%1: no program could open it").arg(target);
            break;
        default:
            break;
    }
    return result;
}

Result DesktopServices::runAndWait(const QString& program, const QStringList& arguments, int* exitCode) {
    const ToolRun run = runTool(program, arguments, false);
    // Stored before the failure checks, because openWithDefault() needs the code precisely when
    // the run failed.
    if (exitCode)
        *exitCode = run.exitCode;
    if (!run.error.isEmpty())
        return Result::failure(run.error);
    if (run.exitCode != 0)
        return Result::failure(QStringLiteral("%1 failed (exit %2)").arg(program).arg(run.exitCode));
    return Result::success();
}

Result DesktopServices::launchWithFiles(const QString& app, const QStringList& files) {
    if (app.isEmpty())
        return Result::failure(QStringLiteral("no application given"));
    if (files.isEmpty())
        return Result::failure(QStringLiteral("no files to open"));
    const QString appPath = absolutePath(app);
    const QFileInfo appInfo(appPath);
    if (!appInfo.exists())
        return Result::failure(QStringLiteral("%1: not found").arg(appPath));
    // Made absolute before either launch path is chosen: GIO's URI conversion requires it, and a
    // plain program then never receives a name that starts with a dash.
    QStringList paths;
    for (const QString& file : files)
        paths << absolutePath(file);

    if (isDesktopEntryPath(appPath))
        return launchDesktopEntry(appPath, paths);
    // Folders usually carry the execute permission too, so isExecutable() alone would let one
    // through.
    if (!appInfo.isFile() || !appInfo.isExecutable()) {
        return Result::failure(QStringLiteral("%1: not an application").arg(appPath));
    }
    for (const QString& path : paths) {
        // startDetached() does not wait for the program to end. If the second of three files
        // fails, the program started for the first keeps running and the third is not tried.
        if (!QProcess::startDetached(appPath, {path})) {
            return Result::failure(QStringLiteral("%1: could not be started for %2").arg(appPath, path));
        }
    }
    return Result::success();
}

bool DesktopServices::isRunning(const QString& executable, const QString& procRoot) {
    if (executable.isEmpty())
        return false;
    // A bare name is taken relative to the current folder here, not searched for on PATH. Only the
    // program named inside a desktop entry gets that search.
    const QString program =
        isDesktopEntryPath(executable) ? entryProgram(absolutePath(executable)) : absolutePath(executable);
    if (program.isEmpty())
        return false;
    // The kernel's exe links name the real file, so links in our path must be resolved before
    // comparing. The comparison is done on encoded bytes, which avoids decoding file names that
    // are not valid text. A program that does not exist gives an empty path and cannot match.
    const QByteArray wanted = encoded(QFileInfo(program).canonicalFilePath());
    if (wanted.isEmpty())
        return false;

    for (const QByteArray& exe : runningExecutablePaths(procRoot)) {
        if (exe == wanted)
            return true;
    }
    return false;
}

QList<QByteArray> DesktopServices::runningExecutablePaths(const QString& procRoot) {
    QList<QByteArray> paths;
    const QByteArray root = encoded(procRoot);
    DIR* proc = ::opendir(root.constData());
    if (!proc)
        return paths;
    char link[PATH_MAX];
    while (const dirent* entry = ::readdir(proc)) {
        const char* id = entry->d_name;
        // Process folders are named by number, without a leading zero; this passes over entries
        // such as "self", "." and "..".
        if (*id < '1' || *id > '9')
            continue;
        const std::string exe = root.toStdString() + '/' + id + "/exe";
        // Other users' processes cannot be read; they do not count.
        const ssize_t length = ::readlink(exe.c_str(), link, sizeof link);
        // readlink() adds no terminating zero, so the length must be passed on. A result that
        // fills the buffer may have been cut off and is dropped. A process that ended since the
        // folder was read gives -1 and is skipped as well.
        if (length > 0 && size_t(length) < sizeof link)
            paths.append(QByteArray(link, length));
    }
    ::closedir(proc);
    return paths;
}

QString DesktopServices::findProgram(const QString& name) {
    if (name.isEmpty())
        return {};
    // A name with a slash is checked where it points and PATH is not searched. Links are kept as
    // given, since some programs act according to the name they are started under.
    if (name.contains(u'/')) {
        const QFileInfo info(absolutePath(name));
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

QString DesktopServices::absolutePath(const QString& path) {
    // An empty name stays empty, so callers can still test for it. Links are not resolved: "-n" in
    // /tmp becomes "/tmp/-n" whether or not it exists.
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

}  // namespace ztq::desktop
