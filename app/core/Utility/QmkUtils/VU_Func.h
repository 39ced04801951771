// The application's folder and file tests over the desktop layer: the user's standard
// folders, the applications, and which folders the user may pick for files.
#pragma once

#include <QString>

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

}  // namespace VU_Func
