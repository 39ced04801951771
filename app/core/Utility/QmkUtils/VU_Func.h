// The application's folder and file tests over the desktop layer: the user's standard
// folders, the applications, which folders the user may pick for files, the plain path
// tests, and blocks run on the main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include "PathChecks.h"
#include "foundation/qt/MainThread.h"

namespace VU_Func {

// "" stands for none throughout.
QString defaultEvernotePath();  // the desktop entry of the application named "Evernote"
QString defaultDesktopPath();
QString defaultDocumentFolder();
QString defaultAppFolder();  // the machine-wide applications folder
// "Pictures" in the home folder when it exists; else the user's pictures folder, made
// when missing; else still the home folder's "Pictures".
QString defaultPictureFolder();

// The one system-folder list shared with the plug-ins (DesktopServices).
bool isLibraryDirectory(const QString& path);
bool isDisplaysDirectory(const QString& path);

// The path tests shared with the plug-ins (PathChecks.h): isDirectory, isExistsFile,
// isRemoveFile (a folder with its content, a link itself; false when nothing was there or
// it is still there) and isReadableWritableDirectory (mode bits 0600 and this process's
// access); false for an empty path.
using ztq::desktop::isDirectory;
using ztq::desktop::isExistsFile;
using ztq::desktop::isReadableWritableDirectory;
using ztq::desktop::isRemoveFile;
// The names of a folder's entries without its sub-folders; none when the path is no folder.
std::optional<QStringList> directoryFilesAtPath(const QString& path);

// Runs the block (nothing for an empty one).
void dispatchBlock(const std::function<void()>& block);
// Runs the block through dispatchBlock on the main thread after `delay`, when the run
// mode is one of `modes` (the default mode unless given).
void performBlock(std::function<void()> block, std::chrono::milliseconds delay,
                  ztq::RunModes modes = ztq::kDefaultRunMode);

}  // namespace VU_Func
