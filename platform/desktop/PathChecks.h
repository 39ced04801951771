// Plain tests and removal of paths, shared by the application's and the plug-ins'
// toolboxes. Empty paths answer false (none) throughout.
//
//   isDirectory                 an existing folder, links followed
//   isExistsFile                anything at the path, a dangling link included
//   isRemoveFile                removes the item (a folder with its content, a link itself,
//                               never what it points to); true only when it was there and is gone
//   isReadableWritableDirectory the owner's read and write bits (0600) are set and this
//                               process may read and write it (not checked to be a folder)
//   directoryFiles              the names of a folder's entries that are not folders
//                               (hidden ones too), sorted; none when the path is no folder
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ztq::desktop {

bool isDirectory(const QString& path);
bool isExistsFile(const QString& path);
bool isRemoveFile(const QString& path);
bool isReadableWritableDirectory(const QString& path);
std::optional<QStringList> directoryFiles(const QString& path);

}  // namespace ztq::desktop
