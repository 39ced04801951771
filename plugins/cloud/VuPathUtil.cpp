/*
 * Walks a folder tree depth first with the POSIX directory calls and gathers the full paths of
 * entries whose names match. getSubFolderPath empties the caller's list and passes on to
 * getChildren, which marks the root as visited and starts the walk. All levels of the recursion
 * share one Search, and with it the visited set and the caller's list.
 */
#include "VuPathUtil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <utility>

namespace {

using FileID = std::pair<dev_t, ino_t>;

struct Search {
    QString name;
    int max = 0;
    int type = 0;
    QStringList* paths = nullptr;
    std::set<FileID> visited;

    // Counts what the caller's list already held, because getChildren appends: with max 2 and two
    // paths from before, the walk stops at its first real entry.
    bool full() const { return max > 0 && paths->size() >= max; }

    void walk(const QByteArray& folder) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), &::closedir);
        if (!dir) {
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const QByteArray entryName(entry->d_name);
            if (entryName == "." || entryName == "..") {
                continue;
            }
            if (full()) {
                return;
            }
            const QByteArray path = folder.endsWith('/') ? folder + entryName : folder + '/' + entryName;
            struct stat st {};
            // stat resolves links, so a linked folder shows the device and inode of its target and
            // passes S_ISDIR below.
            if (::stat(path.constData(), &st) != 0) {
                continue;  // a dangling link or an entry that vanished
            }
            const bool matches = QString::fromLocal8Bit(entryName).compare(name, Qt::CaseInsensitive) == 0;
            if (S_ISDIR(st.st_mode)) {
                // Governs entering alone: a folder seen before is still compared by name under its
                // new path.
                if (visited.insert({st.st_dev, st.st_ino}).second) {
                    walk(path);
                }
                if ((type & VuPathUtil::kFolders) && matches) {
                    paths->append(QString::fromLocal8Bit(path));
                }
            } else if ((type & VuPathUtil::kFiles) && matches) {
                paths->append(QString::fromLocal8Bit(path));
            }
        }
    }
};

}  // namespace

int VuPathUtil::getSubFolderPath(const QString& name, const QString& parent, int max, QStringList& paths) {
    paths.clear();
    return getChildren(name, parent, max, paths, kFolders);
}

int VuPathUtil::getChildren(const QString& name, const QString& folder, int max, QStringList& paths,
                            int type) {
    if (folder.isEmpty()) {
        return static_cast<int>(paths.size());
    }
    Search search{name, max, type, &paths, {}};
    const QByteArray root = folder.toLocal8Bit();
    struct stat st {};
    if (::stat(root.constData(), &st) == 0) {
        // The root goes in first, so a link below it that leads back is not entered.
        search.visited.insert({st.st_dev, st.st_ino});
    }
    search.walk(root);
    return static_cast<int>(paths.size());
}
