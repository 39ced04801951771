#include "PathChecks.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace ztq::desktop {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

}  // namespace

bool isDirectory(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    std::error_code ec;
    return fs::is_directory(toPath(path), ec);
}

bool isExistsFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    std::error_code ec;
    // A dangling link is something that exists at the path.
    return fs::exists(fs::symlink_status(toPath(path), ec));
}

bool isRemoveFile(const QString& path) {
    if (!isExistsFile(path)) {
        return false;
    }
    std::error_code ec;
    // remove_all takes a link itself away and never descends through it.
    fs::remove_all(toPath(path), ec);
    return !ec && !isExistsFile(path);
}

bool isReadableWritableDirectory(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        return false;
    }
    return (st.st_mode & 0600) == 0600 && ::access(native.constData(), R_OK | W_OK) == 0;
}

std::optional<QStringList> directoryFiles(const QString& path) {
    if (!isDirectory(path)) {
        return std::nullopt;
    }
    // A link to a folder counts as a folder, as it does for isDirectory.
    return QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace ztq::desktop
