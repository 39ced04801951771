/*
 * Matches running programs to application bundles and finds the paths the desktop supplies. The
 * process tests walk the executable paths under `procRoot`, cut each down to a bundle folder with
 * bundleOfExecutable, and compare identifiers or canonical paths. The resident helper takes part
 * through targetAppPath, whose bundle isAppLaunched loads next to the application's own. Nothing
 * is cached, so each call looks at the process table afresh.
 */
#include "QmkUtilsDesktop.h"

#include <QFileInfo>

#include "DesktopServices.h"
#include "QmkUtilsMethod.h"

namespace fs = std::filesystem;
using ztq::desktop::DesktopServices;

namespace QmkUtilsMethod {

namespace {

QString toQ(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Resolves links, so two spellings of one file compare equal. A path that does not exist gives "",
// which callers must not treat as a match.
QString canonical(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// The bundle a program lies in: <bundle>/Contents/bin/<program>.
fs::path bundleOfExecutable(const fs::path& exe) {
    const fs::path bin = exe.parent_path();
    // Both folder names are tested: /opt/Q/Contents/bin/q gives /opt/Q, while /usr/bin/q gives an
    // empty path because "usr" is not "Contents".
    if (bin.filename() != "bin" || bin.parent_path().filename() != "Contents")
        return {};
    return bin.parent_path().parent_path();
}

// Stays empty when there is no bundle; an empty id matches no process, since isAppLaunched skips
// processes without an identifier.
struct Identity {
    std::string id;
    QString exe;  // canonical
};

Identity identityOf(const std::shared_ptr<const ztq::Bundle>& bundle) {
    if (!bundle)
        return {};
    return {bundle->identifier(), canonical(toQ(bundle->executablePath()))};
}

}  // namespace

QString defaultMailAppPath() {
    return DesktopServices::defaultHandlerForScheme(QStringLiteral("mailto")).value_or(QString());
}

bool openLinkPath(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    return bool(DesktopServices::openWithDefault(path));
}

QString targetAppPath() {
    const auto bundle = appBundle();
    const auto name = objectFromInfoDict("VUTaskAppName");
    const std::string* folder = name ? name->asString() : nullptr;
    if (!bundle || !folder || folder->empty())
        return {};
    const fs::path path = bundle->sharedSupportPath() / *folder;
    std::error_code ec;
    return fs::is_directory(path, ec) ? toQ(path) : QString();
}

bool isAppLaunched(const QString& procRoot) {
    const Identity own = identityOf(appBundle());
    const QString helperPath = targetAppPath();
    const Identity helper =
        helperPath.isEmpty() ? Identity{} : identityOf(ztq::Bundle::atPath(helperPath.toStdString()));

    for (const QByteArray& running : DesktopServices::runningExecutablePaths(procRoot)) {
        const fs::path exe(running.toStdString());
        const fs::path dir = bundleOfExecutable(exe);
        if (dir.empty())
            continue;
        const auto bundle = ztq::Bundle::atPath(dir);
        if (!bundle)
            continue;
        const std::string id = bundle->identifier();
        const QString path = canonical(toQ(exe));
        if (!id.empty() && ((id == own.id && path != own.exe) || (id == helper.id && path != helper.exe)))
            return true;
    }
    return false;
}

bool isLaunchedApp(const QString& path, const QString& procRoot) {
    // A missing path must end here: a process folder that has vanished also canonicalizes to "",
    // and the two would compare equal.
    const QString wanted = canonical(path);
    if (wanted.isEmpty())
        return false;
    for (const QByteArray& running : DesktopServices::runningExecutablePaths(procRoot)) {
        const fs::path dir = bundleOfExecutable(fs::path(running.toStdString()));
        if (!dir.empty() && canonical(toQ(dir)) == wanted)
            return true;
    }
    return false;
}

}  // namespace QmkUtilsMethod
