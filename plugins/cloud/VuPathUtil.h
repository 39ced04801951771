// Depth-first search of a folder tree for entries of a name, ignoring case.
//
// Folders are entered through links, but never twice (same device and inode), so a
// link back to an ancestor ends the walk instead of looping.
#pragma once

#include <QString>
#include <QStringList>

class VuPathUtil {
public:
    enum Kind : int { kFolders = 1, kFiles = 2, kFoldersAndFiles = 3 };

    // Folders named `name` below `parent`, at most `max` (0: no limit); their full paths
    // go to `paths`. The number found.
    static int getSubFolderPath(const QString& name, const QString& parent, int max, QStringList& paths);
    // Appends the matching paths below `folder` of the kinds in `type` to `paths` and
    // gives its count. Each folder's content is searched before the folder itself is
    // compared; the walk stops once `paths` holds `max` entries (0: no limit).
    static int getChildren(const QString& name, const QString& folder, int max, QStringList& paths, int type);
};
