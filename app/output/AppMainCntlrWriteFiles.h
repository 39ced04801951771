// Each output's temporary folder for the current scan and the list of the files written
// for it, on the scanned job of the controller (its current output: the one at the job's
// outputIndex). Every member takes the controller's writeFilePathArrayLock for its own
// work only, so it never spans a page write; removeWriteFilesOfArray expects it held.
//
// Folders are "<private base>/<UUID>", made 0700 inside the per-user base. Only folders
// made here are ever deleted: the Pictures folder that stands in when one cannot be made
// is never removed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qmk {

class AppMainCntlr;
class OutputModel;

class AppMainCntlrWriteFiles {
public:
    explicit AppMainCntlrWriteFiles(AppMainCntlr& cntlr) : mCntlr(cntlr) {}

    // The last number the collision numbering of the current output gave; -1: none yet.
    static inline std::atomic<int> sAddNumIndex{-1};

    // A new UUID name with the extension of the file format: 0 "pdf", 1 "tiff", 2 "jpg",
    // 3 "png"; nullopt for another format.
    static std::optional<std::string> tmpFileName(int fileFormatType);

    // Deletes the current output's folder (when made here) and its written files, makes a
    // new one and stores it; the Pictures folder when none can be made. nullopt when the
    // output index is out of range. The written list itself is left.
    std::optional<std::string> remakeTmpDirForSendPlugin();
    // An empty list for every output (or the current one) that has none; numbering anew.
    void initWriteFilePathArray(bool allOutputs);
    // Drops every output's (or the current one's) list; with both flags first deletes the
    // files of the outputs not yet handed off.
    void releaseWriteFilePathArray(bool removeFiles, bool allOutputs);
    // Deletes the listed files of every output not yet handed off: outputs before the
    // job's outputIndex delivered theirs to a destination or a plug-in, and keep them.
    // The caller holds writeFilePathArrayLock.
    void removeWriteFilesOfArray();
    // Appends to the current output's list; ignored without a list or for "".
    void addWriteFilePath(const std::string& path);
    void setWriteFilePathArray(std::optional<std::vector<std::string>> paths);
    std::optional<std::string> writeFilePathAtIndex(int index);
    std::optional<std::vector<std::string>> cpyWriteFilePathArray();

private:
    std::shared_ptr<OutputModel> currentOutput() const;

    AppMainCntlr& mCntlr;
    std::set<std::string> mOwnFolders;  // folders made here, guarded by the controller's lock
};

}  // namespace qmk
