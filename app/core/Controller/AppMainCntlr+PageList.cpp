// The page list, its counters, the page writer and the job copies of a scan run.
#include <QtGlobal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

// Keeps the scanned pages of a run, hands them to a background writer, tells when the last one is
// written, and manages the job copies and plugin records the run uses. Pages enter through
// addImgInfo, which either queues them for the writer thread or shows them for review;
// releaseImgInfoArray ends the run and clears what hangs on it. Several threads share this state,
// so nested locks follow one order: the counter lock, then the page-list lock, then the writer
// queue's lock. Taking them the other way round could deadlock.
constexpr char kRawPageNamePart[] = "tmpImg_";

}  // namespace

// Gives 0 both without a list and with an empty one, so it can't tell whether a run is open.
int AppMainCntlr::countOfImgInfoDict() const {
    std::lock_guard lock(mImageInfoLock);
    return mImageInfoModel_List ? static_cast<int>(mImageInfoModel_List->size()) : 0;
}

void AppMainCntlr::clearIsFinScanAndWritedFile() {
    std::lock_guard lock(mFinScanAndWritedFileLock);
    mIsFinScanLastIndex = false;
    mCountWritedFile = 0;
}

// Keeps the written count, unlike clearIsFinScanAndWritedFile; the scan start uses this one and so
// leaves the count of earlier pages standing.
void AppMainCntlr::clearIsFinScan() {
    std::lock_guard lock(mFinScanAndWritedFileLock);
    mIsFinScanLastIndex = false;
}

// Takes two kinds of report: a negative index sets the last-page mark from last, any other sets
// the written count and ignores last. With three pages, reports for index 0 and 1 give a count of
// 2, the mark alone still gives false (3 against 2), and index 2 makes it true. Either kind may
// come last. The count is the latest index plus one, not a tally, so it relies on pages being
// written in list order.
bool AppMainCntlr::isFinScanAndWritedFile(bool last, int index) {
    // Counter lock first, then (inside countOfImgInfoDict) the page-list lock.
    std::lock_guard lock(mFinScanAndWritedFileLock);
    if (index < 0) {
        mIsFinScanLastIndex = last;
    } else {
        mCountWritedFile = index + 1;
    }
    return mIsFinScanLastIndex && countOfImgInfoDict() == mCountWritedFile;
}

// Opens a run with an empty list, without which addImgInfo drops its pages. With a list already
// there it does nothing, so a follow-up scan adds to the same pages and write paths.
void AppMainCntlr::initImgInfoArray() {
    {
        std::lock_guard lock(mImageInfoLock);
        if (mImageInfoModel_List) {
            return;
        }
        mImageInfoModel_List.emplace();
    }
    if (OutputServices* out = output()) {
        out->initWriteFilePathArray(true);
    }
}

// A second call finds no list and returns, so the clean-up below runs once per opened list. The
// list lock is dropped first, because the counter lock taken in clearIsFinScanAndWritedFile must
// not be requested while holding it.
void AppMainCntlr::releaseImgInfoArray(bool deleteFiles) {
    {
        std::lock_guard lock(mImageInfoLock);
        if (!mImageInfoModel_List) {
            return;
        }
        mImageInfoModel_List.reset();
    }
    if (mDeviceCntlr != nullptr) {
        mDeviceCntlr->resetTmpFileIndex();
    }
    clearIsFinScanAndWritedFile();
    OutputServices* out = output();
    if (out != nullptr) {
        out->releaseWriteFilePathArray(deleteFiles, true);
        out->clearIsOpenPDF();
    }
    mIsOpenPDF.store(false);
    mTmpPanelModel_Setting.reset();
    mTmpCopyInputModel_Setting.reset();
    // Goes through the setter rather than a plain reset, because the setter also deletes the
    // plugin records made for this run.
    setTmpCopyJobModel_Scan(nullptr);

    if (mPreImageModel_List) {
        mPreImageModel_List->clear();
    }
    mPreDisplayIndex = -1;
    if (out != nullptr) {
        out->revertEditingImage();
    }
    if (MainWindowServices* window = mainWindow()) {
        window->setPreviewImage(QImage());
        window->reloadPageStrip();
    }
}

// Returns a shared pointer, so the page stays alive for the caller even if the list is released
// right after. A bad index or no list gives null.
std::shared_ptr<ImageInfoModel> AppMainCntlr::imgInfoAtIndex(int index) const {
    std::lock_guard lock(mImageInfoLock);
    if (!mImageInfoModel_List || index < 0 ||
        static_cast<std::size_t>(index) >= mImageInfoModel_List->size()) {
        return nullptr;
    }
    return (*mImageInfoModel_List)[static_cast<std::size_t>(index)];
}

void AppMainCntlr::addImgInfo(std::shared_ptr<ImageInfoModel> page) {
    if (!page) {
        return;
    }
    // Pages of a job with image processing, or after an error in the final output, go to the
    // preview instead of the writer.
    const bool review =
        (mTmpCopyJobModel_Scan && mTmpCopyJobModel_Scan->isImageProcess()) || mIsErrInFinalOutput.load();
    int index = 0;
    {
        std::lock_guard lock(mImageInfoLock);
        if (!mImageInfoModel_List) {
            return;
        }
        // The size before the push is the new page's index, taken under the same lock, so two
        // threads adding pages can't get the same number.
        index = static_cast<int>(mImageInfoModel_List->size());
        mImageInfoModel_List->push_back(page);
        if (!review) {
            // Queued under the page-list lock, so the writer sees pages in list order; the
            // count rises first, so nobody sees 0 while this page waits.
            upReadImgFileForJobScnCount();
            // Takes and releases the queue lock itself, so it has to be called before the block
            // below locks it.
            startPageWriter();
            {
                std::lock_guard queueLock(mPageWriterLock);
                mPageWriterQueue.push_back({index, page});
            }
            mPageWriterCond.notify_one();
        }
    }
    // Outside the page-list lock, so window code on the main thread that reads the list isn't
    // blocked by this call.
    if (review) {
        ztq::MainThread::perform(
            [index, page] {
                if (MainWindowServices* window = MainWindowServices::current()) {
                    window->displayOfPreview(index, page);
                }
            },
            true, ztq::kDefaultRunMode);
    }
}

// A joinable thread means the writer already exists, so calling this for each page starts one
// thread and keeps the pages in a single line.
void AppMainCntlr::startPageWriter() {
    std::lock_guard lock(mPageWriterLock);
    if (mPageWriter.joinable()) {
        return;
    }
    // Clears the mark left by an earlier stopPageWriter; otherwise the new thread would end at
    // once.
    mPageWriterStop = false;
    mPageWriter = std::thread([this] {
        for (;;) {
            PageWrite next;
            {
                std::unique_lock queueLock(mPageWriterLock);
                // The condition is tested before waiting and after each wake-up, so a page queued
                // before the thread got here isn't missed and a spurious wake-up does no harm.
                mPageWriterCond.wait(queueLock,
                                     [this] { return mPageWriterStop || !mPageWriterQueue.empty(); });
                // Stopping wins over waiting pages: they stay in the queue, and stopPageWriter
                // takes them off the count.
                if (mPageWriterStop) {
                    return;
                }
                next = std::move(mPageWriterQueue.front());
                mPageWriterQueue.pop_front();
            }
            // The write runs without the queue lock, so new pages can be queued meanwhile.
            if (OutputServices* out = output()) {
                try {
                    out->readImgFileForJobScn(next.index, std::move(next.page));
                } catch (const std::exception& e) {
                    // The writer reports its own failures; a throw must not stop the pages after it.
                    qWarning("page %d: write failed: %s", next.index, e.what());
                } catch (...) {
                    qWarning("page %d: write failed", next.index);
                }
            }
            // Reached after a failed write too, and without output services. A count left above 0
            // would make executeScanOnCntlr refuse further scans.
            downReadImgFileForJobScnCount();
        }
    });
}

void AppMainCntlr::stopPageWriter() {
    std::thread writer;
    {
        std::lock_guard lock(mPageWriterLock);
        mPageWriterStop = true;
        // The thread object is moved out so the join can happen without the lock; the writer needs
        // that lock to see the stop mark, and joining while holding it would hang. A page being
        // written is finished first.
        writer = std::move(mPageWriter);
    }
    mPageWriterCond.notify_all();
    if (writer.joinable()) {
        writer.join();
    }
    std::lock_guard lock(mPageWriterLock);
    // Pages still queued won't reach the count-down in the thread. With five queued, two written
    // and a third under way, the join brings the count to 2 and the two left over bring it to 0.
    mReadImgFileForJobScnCount -= static_cast<int>(mPageWriterQueue.size());
    mPageWriterQueue.clear();
}

// n is the last index to keep, not a count: with n = 2 and six pages, indexes 0 to 2 remain. The
// list is cut only if writing was cancelled, but the file clean-up runs for any valid n.
void AppMainCntlr::removeImgInfoByIndexOver(std::optional<int> n) {
    if (!n || *n < 0) {
        return;
    }
    {
        std::lock_guard lock(mImageInfoLock);
        const auto keep = static_cast<std::size_t>(*n) + 1;
        if (mIsWriteFileCancel.load() && mImageInfoModel_List && mImageInfoModel_List->size() > keep) {
            mImageInfoModel_List->resize(keep);
        }
    }
    // Outside the page-list lock: the clean-up takes it again.
    removeDisusedTmpFile();
    if (MainWindowServices* window = mainWindow()) {
        window->renewTempArrayOfPre();
    }
}

// Deletes raw page files that no listed page refers to. Without a list, each file matching the
// name test counts as disused.
void AppMainCntlr::removeDisusedTmpFile() {
    const std::optional<std::filesystem::path> folder = QmkUtilsMethod::createAndTmpImgFolderPath();
    if (!folder) {
        return;
    }
    // Work relative to the opened folder and never follow a link, so nothing outside it
    // can be reached even when an entry is swapped meanwhile.
    const int dirFd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    std::vector<std::string> names;
    // closedir also closes the descriptor behind the stream, so the stream gets a duplicate; dirFd
    // itself is still needed for the deletions.
    if (DIR* dir = ::fdopendir(::dup(dirFd))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st {};
            // Just regular files with the raw-page name part qualify; a link is examined itself,
            // not its target, and so is passed over.
            if (name.find(kRawPageNamePart) == std::string::npos ||
                ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
            names.push_back(name);
        }
        ::closedir(dir);
    }
    if (!names.empty()) {
        std::lock_guard lock(mImageInfoLock);
        std::unordered_set<std::string> used;
        if (mImageInfoModel_List) {
            for (const auto& page : *mImageInfoModel_List) {
                if (const std::optional<std::string> path =
                        page ? page->imgInfo_TmpImagePath() : std::nullopt) {
                    // Pages store full paths while the folder scan yields bare names, so both are
                    // compared by file name.
                    used.insert(std::filesystem::path(*path).filename().string());
                }
            }
        }
        // Deleted under the lock, so a page listed meanwhile keeps its file.
        for (const std::string& name : names) {
            if (used.count(name) == 0) {
                ::unlinkat(dirFd, name.c_str(), 0);
            }
        }
    }
    ::close(dirFd);
}

// Holds a copy of the job with plugin records of its own. Null releases it and deletes those
// records; a new job is refused while one is held, so callers must pass null first. Passing the
// held pointer changes nothing.
void AppMainCntlr::setTmpCopyJobModel_Scan(std::shared_ptr<JobModel> job) {
    if (job == mTmpCopyJobModel_Scan) {
        return;
    }
    OutputServices* out = output();
    if (!job) {
        if (out != nullptr) {
            for (const auto& [pluginID, recordID] : mOwnedRecords_Scan) {
                // The plugin may have gone since the record was made; then there is nothing to ask
                // for the deletion.
                if (out->hasPluginObject(pluginID)) {
                    out->deleteID(pluginID, recordID);
                }
            }
        }
        mOwnedRecords_Scan.clear();
        mTmpCopyJobModel_Scan.reset();
        return;
    }
    if (mTmpCopyJobModel_Scan) {
        qWarning("a scan job is already held; the new one is ignored");
        return;
    }
    std::shared_ptr<JobModel> copy = job->copy();
    mOwnedRecords_Scan.clear();
    if (out != nullptr) {
        for (const auto& output : copy->jobOutputModel_List()) {
            if (!output || !out->hasPluginObject(output->pluginID()) || output->pluginGUID().empty()) {
                continue;
            }
            std::string newID;
            if (out->copyID(output->pluginID(), output->pluginGUID(), newID) == 0 && !newID.empty()) {
                output->setPluginGUID(newID);
                // Records made here are noted, and release deletes just those, so a record shared
                // with the stored job can't be lost with the copy.
                mOwnedRecords_Scan.emplace_back(output->pluginID(), newID);
            }
            // Otherwise the output shares the stored job's record, which stays.
        }
    }
    mTmpCopyJobModel_Scan = std::move(copy);
}

// Keeps the given job itself, not a copy, and deletes the records of the one it replaces. Unlike
// the scan job it doesn't track which records it made, so a job handed in must not share records
// with a stored one.
void AppMainCntlr::setTmpJobModel_Complete(std::shared_ptr<JobModel> job) {
    // Setting the held copy again keeps it and its records.
    if (job == mTmpJobModel_Complete) {
        return;
    }
    if (mTmpJobModel_Complete) {
        if (OutputServices* out = output()) {
            for (const auto& output : mTmpJobModel_Complete->jobOutputModel_List()) {
                if (output && !output->pluginGUID().empty() && out->hasPluginObject(output->pluginID())) {
                    out->deleteID(output->pluginID(), output->pluginGUID());
                }
            }
        }
    }
    mTmpJobModel_Complete = std::move(job);
}

// Skips outputs that already have a record, so init and the import can call it without creating
// second ones. Works on the given outputs in place.
void AppMainCntlr::createIDInPluginWithOutputModelList(OutputModelList& outputs) {
    OutputServices* out = output();
    if (out == nullptr) {
        return;
    }
    for (const auto& output : outputs) {
        if (!output || output->pluginID().empty() || !output->pluginGUID().empty()) {
            continue;
        }
        const std::string pluginID = output->pluginID();
        if (!out->hasPluginObject(pluginID)) {
            // An unknown plugin's ID is cleared, which makes later calls skip this output at the
            // first test.
            output->setPluginID(std::string());
            continue;
        }
        std::string newID;
        // A failed creation leaves the record ID empty, so a later call tries again.
        if (out->createID(pluginID, newID) != 0) {
            continue;
        }
        output->setPluginGUID(newID);
        const std::optional<PluginValue> title =
            out->valueForPluginIDWithType(pluginID, OutputServices::kTitle);
        // A title that is missing or not text becomes an empty string rather than an error.
        const std::string* text = title ? std::get_if<std::string>(&*title) : nullptr;
        output->setDispImageTitle(text != nullptr ? *text : std::string());
    }
}

}  // namespace qmk
