/*
 * Looks up the user's standard folders and runs blocks at once or after a delay. The folder
 * functions mostly pass on what DesktopServices reports, adding fallbacks for folders that do not
 * exist.
 */
#include "VU_Func.h"

#include <QDir>
#include <QFileInfo>

#include "DesktopServices.h"
#include "PathChecks.h"

using ztq::desktop::DesktopServices;
using ztq::desktop::UserFolder;

namespace VU_Func {

QString defaultEvernotePath() {
    const auto app = DesktopServices::findApplicationByName(QStringLiteral("Evernote"));
    return app ? app->path : QString();
}

QString defaultDesktopPath() {
    return DesktopServices::userFolder(UserFolder::Desktop);
}

QString defaultDocumentFolder() {
    return DesktopServices::userFolder(UserFolder::Documents);
}

QString defaultAppFolder() {
    const QStringList folders = DesktopServices::applicationFolders();
    if (folders.isEmpty())
        return {};
    const QFileInfo info(folders.last());
    // canonicalFilePath is empty for a missing folder, so the absolute path stands in for it.
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

QString defaultPictureFolder() {
    const QString home = DesktopServices::userFolder(UserFolder::Home);
    const QString inHome = QDir(home).filePath(QStringLiteral("Pictures"));
    // A "Pictures" folder in the home folder wins over the desktop's configured one, which is
    // created if needed. If that fails too, the home path is returned although no such folder
    // exists.
    if (QFileInfo(inHome).isDir())
        return inHome;
    const QString pictures = DesktopServices::userFolder(UserFolder::Pictures);
    if (!pictures.isEmpty() && QDir().mkpath(pictures))
        return pictures;
    return inHome;
}

bool isLibraryDirectory(const QString& path) {
    return DesktopServices::isLibraryDirectory(path);
}

bool isDisplaysDirectory(const QString& path) {
    return DesktopServices::isDisplaysDirectory(path);
}

std::optional<QStringList> directoryFilesAtPath(const QString& path) {
    return ztq::desktop::directoryFiles(path);
}

// Runs the block on the calling thread before returning; an empty function is skipped, since
// calling it would throw.
void dispatchBlock(const std::function<void()>& block) {
    if (block) {
        block();
    }
}

void performBlock(std::function<void()> block, std::chrono::milliseconds delay, ztq::RunModes modes) {
    if (!block) {
        return;
    }
    // The block is moved into the scheduled closure, so it outlives this call and whatever it
    // captured by value stays alive until it runs. References it captured must last as long.
    ztq::MainThread::performAfterDelay(
        nullptr, {}, delay, [block = std::move(block)] { dispatchBlock(block); }, modes);
}

}  // namespace VU_Func
