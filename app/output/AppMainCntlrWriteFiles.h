// Each output's temporary folder for the current scan and the list of the files written
// for it, on the scanned job of the controller (its current output: the one at the job's
// outputIndex). Every member takes the controller's writeFilePathArrayLock for its own
// work only, so it never spans a page write; removeWriteFilesOfArray expects it held.
//
// Folders are "<private base>/<UUID>", made 0700 inside the per-user base. Only folders
// made here are ever deleted: the Pictures folder that stands in when one cannot be made
// is never removed.
//
// It also runs the output: one page's write into the current output's format
// (exeWriteImgFiles), the state steps after the last page or a failure (sendAppState,
// sendAppStateByErr), and the hand-off (maybeSendFileToPlugin: names, collision numbering,
// the move to the destination or the plug-in's operation). Those need the owning
// AppMainCntlrOutput for the writers and the plug-in host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlr;
class AppMainCntlrOutput;
class ImageInfoModel;
class OutputModel;

// The page argument of a write during a scan without review: the page's index and record.
struct JobScanPage {
    int index = -1;
    std::shared_ptr<ImageInfoModel> page;
};

class AppMainCntlrWriteFiles {
public:
    // `output` gives the writers and the plug-in host; without it only the folder and list
    // members work.
    explicit AppMainCntlrWriteFiles(AppMainCntlr& cntlr, AppMainCntlrOutput* output = nullptr)
        : mCntlr(cntlr), mOutput(output) {}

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

    // --- the output run

    // Writes one page of the current output on the calling thread: a new UUID file in the
    // output's temporary folder for a page that starts one, else the page goes into the
    // file its group began. Throws QmkException by key; the bitmap's point size is set
    // from the resolutions. `param` is set only during a scan without review.
    void exeWriteImgFiles(int index, ztq::imageio::PageBitmap& imgRep, int imgBpp, int imgW, int imgH,
                          float imgXRes, float imgYRes, bool isLastIndex,
                          const std::optional<std::string>& remakePath,
                          const std::optional<JobScanPage>& param);
    // Returns once the device side has reset the data source after the last transfer, or
    // when there is no device controller. Polls through the sleeper.
    void waitToFinishScan();
    // During a scan without review: the page's strip thumbnail on the main thread, waited for.
    void displayPreviewByJobScan(const std::optional<JobScanPage>& param);
    // The state after the last page (202, or 103 at the end of a scan without review) and
    // after a failure (204, or 104 during a scan); set on the main thread, waited for.
    void sendAppState();
    void sendAppStateByErr();
    // Main thread: names and moves the current output's files, or hands them to its
    // plug-in, then moves to the next output (201), to 203 after the last, 205 on failure.
    void maybeSendFileToPlugin();

    // --- collision numbering (main thread; uses sAddNumIndex)

    // A free path for `path`, renumbered as the current output's rule asks unless
    // `isRenameMove`; nullopt for an empty path or a missing parent folder.
    std::optional<std::string> checkFilePath(const std::string& path, bool isRenameMove);
    // The number after the last "_" of the name (without extension), the output's free
    // name taken out first; -1 without one. Clamped so that adding 1 cannot overflow.
    int numberInPath(const std::string& path) const;
    // The number suffix replaced by `num`, zero-padded to the old suffix's width.
    std::optional<std::string> changeNumInPath(const std::string& path, int num) const;
    // The name (without the free name and extension) ends in "_" and decimal digits.
    bool isAddedNumInString(const std::string& name) const;
    // With `isAddedNum` the suffix counted up by one (one digit wider after all nines),
    // else "_001" appended.
    static std::optional<std::string> checkPathAndAddNumStrForPath(const std::string& path, bool isAddedNum);

    // --- seams (tests)

    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // How waitToFinishScan pauses between looks (the thread's own sleep unless set).
    void setSleeper(Sleeper sleeper) { mSleeper = std::move(sleeper); }
    using ErrorPanel = std::function<void(std::exception_ptr)>;
    // What shows an error on the main thread (VU_Message::showErrorPanel unless set).
    void setErrorPanel(ErrorPanel panel) { mErrorPanel = std::move(panel); }
    // Shows the error on the main thread and waits.
    void showErrorPanel(std::exception_ptr error);

private:
    std::shared_ptr<OutputModel> currentOutput() const;
    // The destination of a folder output by its saveType; Pictures when that is no folder.
    static std::string saveFolderOf(const OutputModel& output);
    // Renames and moves every written file; the new paths in order.
    std::vector<std::string> moveWrittenFiles(const OutputModel& output,
                                              const std::vector<std::string>& files);
    void handOffToPlugin(const OutputModel& output, const std::vector<std::string>& files);
    // A scan without review, writing each page as it arrives.
    bool isJobScanWriting() const;
    void removeWriteFilePath(const std::string& path);

    AppMainCntlr& mCntlr;
    AppMainCntlrOutput* mOutput = nullptr;
    std::set<std::string> mOwnFolders;  // folders made here, guarded by the controller's lock
    Sleeper mSleeper;
    ErrorPanel mErrorPanel;
};

}  // namespace qmk
