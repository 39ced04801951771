/*
 * Writes scanned pages into files of the current output's format in a temporary folder, then names
 * those files and moves them to their destination or hands them to a plug-in. A page passes
 * through exeWriteImgFiles, which lists the file it starts; after the last page sendAppState moves
 * the state on, and maybeSendFileToPlugin works through the list, replaces it with the new paths
 * and steps to the next output. List and folder live in the shared job model and are reached under
 * the controller's writeFilePathArrayLock. initWriteFilePathArray has to come before the first
 * page, because addWriteFilePath drops paths while there is no list.
 */
#include "AppMainCntlrWriteFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <thread>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "FileNameSettingCntlr.h"
#include "MainWindowServices.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "VU_Func.h"
#include "VU_Message.h"
#include "foundation/qt/MainThread.h"
#include "imageio/PageBitmap.h"

namespace fs = std::filesystem;

namespace qmk {

namespace {

using namespace std::chrono_literals;

// How often waitToFinishScan looks at the device side's flag.
constexpr auto kFinishScanPoll = 20ms;
// A destination name taken between the free-name test and the move is numbered again, so
// often at most.
constexpr int kMaxMoveAttempts = 100;
// The free-name search gives up after this many names, so a folder that answers every
// name as taken cannot keep it turning.
constexpr int kMaxNameAttempts = 100000;

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as a taken
// name. A path that lstat cannot reach for another reason counts as absent.
bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::optional<std::string>& path) {
    return path && VU_Func::isDirectory(QString::fromStdString(*path));
}

std::string pictureFolder() {
    return VU_Func::defaultPictureFolder().toStdString();
}

// A path's folder, its name without extension and its extension (without the dot).
struct NameParts {
    std::string folder;  // with its trailing "/", "" for a bare name
    std::string stem;
    std::string ext;

    // The dot belongs to neither part, so it is put back here, and a name without an extension
    // does not gain one.
    std::string join() const { return folder + stem + (ext.empty() ? "" : "." + ext); }
};

// The folder is cut off first so that a dot in a folder name is not taken for an extension:
// "/a.b/scan_001.pdf" gives "/a.b/", "scan_001" and "pdf", and "/a.b/scan" has no extension.
NameParts splitName(const std::string& path) {
    NameParts parts;
    const std::size_t slash = path.rfind('/');
    std::string name = path;
    if (slash != std::string::npos) {
        parts.folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    const std::size_t dot = name.rfind('.');
    // A dot in first place is part of the stem: ".scan" is a name without an extension, not an
    // empty stem.
    if (dot != std::string::npos && dot > 0) {
        parts.ext = name.substr(dot + 1);
        name.resize(dot);
    }
    parts.stem = name;
    return parts;
}

bool parentIsFolder(const std::string& path) {
    if (path.empty())
        return false;
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent path, which stands for the working directory, so "." is
    // tested in its place.
    return VU_Func::isDirectory(QString::fromStdString(parent.empty() ? "." : parent.string()));
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text after the last "_", or nullopt when there is no "_" or nothing after it.
std::optional<std::string> numberSuffix(const std::string& stem) {
    // "scan_1_02" gives "02"; "scan" and "scan_" give nullopt.
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore + 1 >= stem.size())
        return std::nullopt;
    return stem.substr(underscore + 1);
}

std::string withoutSuffix(const std::string& stem) {
    // Without an underscore rfind gives npos and the whole stem comes back. The callers here ask
    // numberSuffix first, so there is one to cut at.
    return stem.substr(0, stem.rfind('_'));
}

// The stem with the first occurrence of the free name taken out (when it has one);
// nullopt when the free name does not occur.
std::optional<std::string> withoutFreeName(std::string stem, const std::string& freeName) {
    if (freeName.empty())
        return stem;
    // Taking the free name out keeps its own digits from being read as a file number: the stem
    // "Trip_7" with the free name "Trip_7" leaves "", which has no suffix, while "Trip_7_012"
    // leaves "_012".
    const std::size_t at = stem.find(freeName);
    if (at == std::string::npos)
        return std::nullopt;
    stem.erase(at, freeName.size());
    return stem;
}

// The value of the leading digits (0 without any), held below INT_MAX so that one more
// still fits.
int leadingNumber(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // The clamp runs at every digit, so value stays below INT_MAX and the multiplication by
        // ten fits in long long however long the text is. "12a3" gives 12.
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX - 1);
    }
    return static_cast<int>(value);
}

// A decimal text counted up by one, keeping its width unless every digit was 9.
std::string incrementDigits(std::string digits) {
    // Carries from the right as on paper: in "099" both nines turn to 0 and the leading 0 becomes
    // 1, giving "100". Working on the text means that a long number cannot overflow.
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    // Reached when each digit was 9, and for an empty text: "999" has become "000" by now and
    // grows to "1000".
    return "1" + digits;
}

std::string zeroPadded(const std::string& digits, std::size_t width) {
    // Pads but never shortens: "7" at width 3 gives "007", and "1234" at width 3 stays as it is.
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// The caller holds writeFilePathArrayLock, since the list is walked in place. Errors go into ec
// and are dropped, so a file that is already gone does not stop the rest. The list keeps its
// entries.
void removeListedFiles(const OutputModel& output) {
    if (!output.writeFilePathArray())
        return;
    for (const std::string& path : *output.writeFilePathArray()) {
        std::error_code ec;
        // Files only: a listed path that became a folder is not ours to empty.
        if (!fs::is_directory(fs::symlink_status(path, ec)))
            fs::remove(path, ec);
    }
}

}  // namespace

std::optional<std::string> AppMainCntlrWriteFiles::tmpFileName(int fileFormatType) {
    // Indexed by the format number, so the order must match the cases of the switch in
    // exeWriteImgFiles, and the range test below must match the length.
    static const char* const kExtensions[] = {"pdf", "tiff", "jpg", "png"};
    if (fileFormatType < 0 || fileFormatType > 3)
        return std::nullopt;
    return QmkUtilsMethod::uuidString() + "." + kExtensions[fileFormatType];
}

void AppMainCntlrWriteFiles::removeWriteFilePath(const std::string& path) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (output && output->writeFilePathArray()) {
        auto& list = *output->writeFilePathArray();
        list.erase(std::remove(list.begin(), list.end(), path), list.end());
    }
}

std::shared_ptr<OutputModel> AppMainCntlrWriteFiles::currentOutput() const {
    // Looked up anew at each call, so once maybeSendFileToPlugin raises outputIndex the members
    // that ask here work on the next output. The result can be null, which the callers test for.
    return AppMainCntlr::curOutputModelOfJobModel(mCntlr.tmpCopyJobModel_Scan().get());
}

std::optional<std::string> AppMainCntlrWriteFiles::remakeTmpDirForSendPlugin() {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const std::shared_ptr<OutputModel> output = currentOutput();
    if (!output)
        return std::nullopt;
    // The erase tests and gives up ownership in one step. A stored path that is not in
    // mOwnFolders, such as the Pictures folder from an earlier fallback, erases nothing and so is
    // not deleted.
    if (const auto& old = output->tmpDirForSendPlugin(); old && mOwnFolders.erase(*old) > 0)
        QmkUtilsMethod::removeTreeNoFollow(*old);
    // Covers files that were not inside a deleted folder, for instance those written to the
    // Pictures folder. Files that went with the tree are passed over.
    removeListedFiles(*output);

    std::optional<std::string> folder;
    if (const auto base = QmkUtilsMethod::privateTempBase()) {
        const fs::path path = *base / QmkUtilsMethod::uuidString();
        // mkdir fails when the name exists in any form, a link included, so success means that the
        // folder is new. That is why it is entered in mOwnFolders after this test and not before.
        if (::mkdir(path.c_str(), 0700) == 0) {
            folder = path.string();
            mOwnFolders.insert(*folder);
        }
    }
    if (!folder) {
        folder = VU_Func::defaultPictureFolder().toStdString();
        QmkUtilsMethod::checkAndMakeTargetDirectory(*folder);
    }
    output->setTmpDirForSendPlugin(folder);
    return folder;
}

void AppMainCntlrWriteFiles::initWriteFilePathArray(bool allOutputs) {
    {
        std::lock_guard lock(mCntlr.writeFilePathArrayLock());
        // An existing list is kept with its paths; an output without one gets an empty list, which
        // addWriteFilePath needs before it stores anything.
        auto give = [](OutputModel& output) {
            if (!output.writeFilePathArray())
                output.setWriteFilePathArray(std::vector<std::string>{});
        };
        if (allOutputs) {
            if (const auto& job = mCntlr.tmpCopyJobModel_Scan())
                for (const auto& output : job->jobOutputModel_List())
                    if (output)
                        give(*output);
        } else if (const auto output = currentOutput()) {
            give(*output);
        }
    }
    // With -1 the next checkFilePath that renumbers takes its starting number from the file name
    // instead of counting on from the previous run.
    sAddNumIndex.store(-1);
}

void AppMainCntlrWriteFiles::releaseWriteFilePathArray(bool removeFiles, bool allOutputs) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    // Has to run before the lists are dropped below, because they hold the paths to delete. It
    // runs under the lock taken above, as the helper takes none. removeFiles without allOutputs
    // deletes nothing.
    if (removeFiles && allOutputs)
        removeWriteFilesOfArray();
    if (allOutputs) {
        if (const auto& job = mCntlr.tmpCopyJobModel_Scan())
            for (const auto& output : job->jobOutputModel_List())
                if (output)
                    output->setWriteFilePathArray(std::nullopt);
    } else if (const auto output = currentOutput()) {
        output->setWriteFilePathArray(std::nullopt);
    }
}

void AppMainCntlrWriteFiles::removeWriteFilesOfArray() {
    const auto& job = mCntlr.tmpCopyJobModel_Scan();
    if (!job)
        return;
    const OutputModelList& outputs = job->jobOutputModel_List();
    // With three outputs and outputIndex 1, the files of outputs 1 and 2 are deleted and those of
    // output 0 stay.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] && static_cast<int>(i) >= job->outputIndex())
            removeListedFiles(*outputs[i]);
}

void AppMainCntlrWriteFiles::addWriteFilePath(const std::string& path) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (output && output->writeFilePathArray() && !path.empty())
        output->writeFilePathArray()->push_back(path);
}

void AppMainCntlrWriteFiles::setWriteFilePathArray(std::optional<std::vector<std::string>> paths) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    if (const auto output = currentOutput())
        output->setWriteFilePathArray(std::move(paths));
}

std::optional<std::string> AppMainCntlrWriteFiles::writeFilePathAtIndex(int index) {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    // The negative test comes before the cast, which would otherwise turn -1 into a huge index.
    if (!output || !output->writeFilePathArray() || index < 0 ||
        static_cast<std::size_t>(index) >= output->writeFilePathArray()->size())
        return std::nullopt;
    return (*output->writeFilePathArray())[static_cast<std::size_t>(index)];
}

// Returned by value, so maybeSendFileToPlugin can go through the files without holding the lock
// during the moves. nullopt means no output or no list, which differs from an empty list.
std::optional<std::vector<std::string>> AppMainCntlrWriteFiles::cpyWriteFilePathArray() {
    std::lock_guard lock(mCntlr.writeFilePathArrayLock());
    const auto output = currentOutput();
    if (!output)
        return std::nullopt;
    return output->writeFilePathArray();
}

// --- the output run

bool AppMainCntlrWriteFiles::isJobScanWriting() const {
    const auto& job = mCntlr.tmpCopyJobModel_Scan();
    // Without a job the first term is true, so the error flag and the scan state decide alone.
    return !(job && job->isImageProcess()) && !mCntlr.isErrInFinalOutput() && mCntlr.isExecuteScnState();
}

void AppMainCntlrWriteFiles::exeWriteImgFiles(int index, ztq::imageio::PageBitmap& imgRep, int imgBpp,
                                              int imgW, int imgH, float imgXRes, float imgYRes,
                                              bool isLastIndex,
                                              const std::optional<std::string>& /*remakePath*/,
                                              const std::optional<JobScanPage>& param) {
    // Read once for the whole call, so that the end-of-page step and the clean-up in the catch act
    // on the same mode even if the state moves while the page is written.
    const bool jobScan = isJobScanWriting();
    std::string newPath;
    bool listed = false;
    // All steps that can fail sit inside, so any exception sets the cancel flag before it reaches
    // the caller. The resolutions are tested as !(x > 0), which also turns away NaN.
    try {
        // A page that cannot be written fails the write: skipped, a last page would leave
        // the run waiting in 201 behind the progress window.
        if (imgRep.empty() || imgBpp <= 0 || imgW <= 0 || imgH <= 0 || !(imgXRes > 0) || !(imgYRes > 0))
            raiseWriterError("Err_UnknownError");
        if (mOutput == nullptr)
            raiseWriterError("Err_UnknownError");
        imgRep.setResolution(imgXRes, imgYRes);

        const std::shared_ptr<OutputModel> output = writerOutput(mCntlr);
        const int type = output->fileFormatType();
        // JPEG (2) and PNG (3) keep true: one file a page. For PDF and TIFF pageSplit decides from
        // the pages per file. An unknown format ends in an error either way: page 0 gets no name,
        // and a later page reaches the switch's default.
        bool startsFile = true;
        if (type == 0)
            startsFile =
                pageSplit(output->fileOp_MultiType_PDF() != 0, multiPageNum_PDF(*output), index).startsFile;
        else if (type == 1)
            startsFile =
                pageSplit(output->fileOp_MultiType_TIFF() != 0, multiPageNum_TIFF(*output), index).startsFile;
        else if (type != 2 && type != 3)
            startsFile = index == 0;

        std::optional<std::string> folder;
        {
            // Held for this read alone, because remakeTmpDirForSendPlugin below takes the same
            // lock itself.
            std::lock_guard lock(mCntlr.writeFilePathArrayLock());
            folder = output->tmpDirForSendPlugin();
        }
        if (!isFolder(folder))
            folder = remakeTmpDirForSendPlugin();
        // The call above can return nullopt or a folder that is still not there, so Pictures is
        // tried once more before the page fails.
        if (!isFolder(folder))
            folder = pictureFolder();
        const std::optional<std::string> name = tmpFileName(type);
        if (!isFolder(folder))
            raiseWriterError("Err_NotFoundFile");
        if (startsFile) {
            // Tested here and not where the name is made, because a page that continues a file
            // needs no name.
            if (!name)
                raiseWriterError("Err_MakeFileNameFailed");
            // For a continuing page newPath stays empty. Below, that emptiness means that there is
            // no new file to list, and none to delete after a failure.
            newPath = (fs::path(*folder) / *name).string();
        }

        bool written = false;
        switch (type) {
            case 0:
                written = mOutput->createPDF().writeToPDF(imgRep, imgBpp, imgW, imgH, imgXRes, imgYRes,
                                                          newPath, index, isLastIndex);
                break;
            case 1:
                written = mOutput->createTIFF().writeToTIFF(imgRep, imgBpp, newPath, index, isLastIndex);
                break;
            case 2:
                written = mOutput->createJPEG().writeToJPEG(imgRep, newPath, index);
                break;
            case 3:
                written = mOutput->createPNG().writeToPNG(imgRep, newPath, index);
                break;
            default:
                break;
        }
        // A writer that returns false is turned into an exception, so that both kinds of failure
        // take the same way through the catch.
        if (!written)
            raiseWriterError("Err_UnknownError");
        // Listed after the write succeeded, so a failed first page leaves no entry. listed tells
        // the catch whether there is one to take back when a later step fails.
        if (!newPath.empty()) {
            addWriteFilePath(newPath);
            listed = true;
        }
        displayPreviewByJobScan(param);

        // The progress text belongs to the output stage; during a scan the thumbnail above shows
        // the progress. Page index 0 is shown as 1.
        if (mCntlr.appState() >= kAppStateOutputStarted) {
            const ztq::plist::Value args[] = {ztq::plist::Value(index + 1),
                                              ztq::plist::Value(mCntlr.countOfImgInfoDict())};
            const std::string state = VU_Message::formatWithArguments(
                QmkUtilsMethod::localizedString("FixState_Exe_SaveFile"), args);
            ztq::MainThread::perform(
                [state] {
                    if (MainWindowServices* window = MainWindowServices::current())
                        window->setStateInfoStrForProcWinForPfm(state, "");
                },
                true, ztq::kCommonRunModes);
        }

        // During a scan without review a page need not be flagged as the last when it is written,
        // so the controller is asked as well whether this index completes the run.
        if (isLastIndex || (jobScan && mCntlr.isFinScanAndWritedFile(false, index)))
            sendAppState();
    } catch (...) {
        // Set before the clean-up and the rethrow, so that pages still to come find the write
        // cancelled.
        mCntlr.setIsWriteFileCancel(true);
        // The driver is stopped and the scan awaited by the page's thread; the file this
        // page began goes now. A page continuing a file began none.
        if (jobScan && !newPath.empty()) {
            // The error_code form keeps a failed delete from throwing, which would replace the
            // error that is being passed on.
            std::error_code ec;
            fs::remove(newPath, ec);
            if (listed)
                removeWriteFilePath(newPath);
        }
        throw;
    }
}

void AppMainCntlrWriteFiles::waitToFinishScan() {
    // Both conditions are looked at again in each round, so a device controller that goes away
    // ends the wait too.
    while (mCntlr.deviceCntlr() != nullptr && !mCntlr.isFinishScan()) {
        if (mSleeper)
            mSleeper(kFinishScanPoll);
        else
            std::this_thread::sleep_for(kFinishScanPoll);
    }
}

void AppMainCntlrWriteFiles::displayPreviewByJobScan(const std::optional<JobScanPage>& param) {
    if (!param || !isJobScanWriting())
        return;
    // The lambda takes its own copy, whose shared pointer keeps the page record alive until the
    // main thread has used it.
    const JobScanPage page = *param;
    ztq::MainThread::perform(
        [page] {
            if (MainWindowServices* window = MainWindowServices::current())
                window->displayOfPreview(page.index, page.page);
        },
        true, ztq::kCommonRunModes);
}

void AppMainCntlrWriteFiles::sendAppState() {
    const auto& job = mCntlr.tmpCopyJobModel_Scan();
    int next = kAppStateOutputHandOff;
    // The scan is still running in this mode, and moving the state before the device side is done
    // would end it early, hence the wait. Otherwise the hand-off state is sent at once.
    if (!(job && job->isImageProcess()) && !mCntlr.isErrInFinalOutput() &&
        mCntlr.appState() < kAppStateOutputStarted) {
        waitToFinishScan();
        // The state is read after the wait because it may have moved meanwhile. Taking the larger
        // value keeps it from going back: if a failure has already brought 104, 104 stays and 103
        // is not set.
        next = std::max(mCntlr.appState(), static_cast<int>(kAppStateScanFinished));
    }
    mCntlr.performSetAppStateNum(next);
}

void AppMainCntlrWriteFiles::sendAppStateByErr() {
    const auto& job = mCntlr.tmpCopyJobModel_Scan();
    // An output error flag or a state beyond 104 counts as the output stage and gives 204; a scan
    // without review at 104 or below gives 104.
    const bool outputStage = (job && job->isImageProcess()) || mCntlr.isErrInFinalOutput() ||
                             mCntlr.appState() > kAppStateScanEnded;
    mCntlr.performSetAppStateNum(outputStage ? kAppStateOutputWriteFailed : kAppStateScanEnded);
}

void AppMainCntlrWriteFiles::showErrorPanel(std::exception_ptr error) {
    if (!error)
        return;
    if (mErrorPanel) {
        // The exception_ptr carries the original exception, type included, to the main thread.
        // Capturing this is sound because the call waits for the panel to finish.
        ztq::MainThread::perform([this, error] { mErrorPanel(error); }, true, ztq::kCommonRunModes);
        return;
    }
    VU_Message::showErrorPanel(error);
}

std::string AppMainCntlrWriteFiles::saveFolderOf(const OutputModel& output) {
    std::optional<std::string> folder;
    switch (output.saveType()) {
        case 0:
            folder = pictureFolder();
            break;
        case 1:
            folder = VU_Func::defaultDocumentFolder().toStdString();
            break;
        case 2:
            folder = VU_Func::defaultDesktopPath().toStdString();
            break;
        default:
            folder = output.fileSavePath();
            break;
    }
    // A stored path can be unset or its folder can have vanished since it was chosen; both end in
    // Pictures.
    return isFolder(folder) ? *folder : pictureFolder();
}

std::vector<std::string> AppMainCntlrWriteFiles::moveWrittenFiles(const OutputModel& output,
                                                                  const std::vector<std::string>& files) {
    std::string destination;
    if (output.isValidPlugin()) {
        // A plug-in reads the files from where they were written, so they are renamed inside that
        // folder and not moved elsewhere.
        if (!files.empty())
            destination = fs::path(files.front()).parent_path().string();
    } else {
        destination = saveFolderOf(output);
    }
    if (!isFolder(destination))
        destination = pictureFolder();

    std::vector<std::string> moved;
    for (const std::string& file : files) {
        // When the same name comes back for several files, checkFilePath keeps them apart:
        // "scan.pdf" for three files without renumbering gives "scan.pdf", "scan_001.pdf" and
        // "scan_002.pdf".
        const std::string name = FileNameSettingCntlr::currentFileName(&output);
        if (name.empty())
            raiseWriterError("Err_MakeFileNameFailed");
        const std::string wanted = (fs::path(destination) / name).string();
        for (int attempt = 0;; ++attempt) {
            const std::optional<std::string> target = checkFilePath(wanted, false);
            if (!target)
                raiseWriterError("Err_MakeFileNameFailed");
            if (QmkUtilsMethod::enhancedMovePath(file, *target)) {
                moved.push_back(*target);
                break;
            }
            // Another file took the name after it was found free: the move never replaces
            // it, and the numbering looks again.
            if (attempt + 1 < kMaxMoveAttempts && existsNoFollow(*target) && existsNoFollow(file))
                continue;
            // Reached when the written file is gone, when the move failed although the target name
            // is still free, or when the last attempt lost the name again.
            raiseWriterError("Err_FileWriteFailed");
        }
    }
    return moved;
}

void AppMainCntlrWriteFiles::handOffToPlugin(const OutputModel& output,
                                             const std::vector<std::string>& files) {
    if (files.empty())
        raiseWriterError("Err_NotFoundFile");
    PluginObject* plugin =
        mOutput != nullptr ? mOutput->plugin().pluginObjectByID(output.pluginID()) : nullptr;
    if (plugin == nullptr)
        raiseWriterError("Err_UnknownError");
    MainWindowServices* window = MainWindowServices::current();
    QWidget* parent = window != nullptr ? window->procWindow() : nullptr;
    // The flag is up exactly while the plug-in's operation runs and comes down before the status
    // is judged, so a refusal by the plug-in does not leave it set.
    mCntlr.setIsShowedPluginWin(true);
    const std::int32_t status = plugin->executeOperationWithID(output.pluginGUID(), files, true, parent);
    mCntlr.setIsShowedPluginWin(false);
    // The plug-in's own code travels in the error's user info, since the message key is the same
    // for each non-zero status.
    if (status != 0)
        throw QmkException("Err_NotPossibleContinue",
                           ztq::plist::Dictionary{{kErrInfoPluginErrCodeKey, ztq::plist::Value(status)}});
}

void AppMainCntlrWriteFiles::maybeSendFileToPlugin() {
    int next = kAppStateOutputHandOffFailed;
    try {
        const std::shared_ptr<OutputModel> output = currentOutput();
        if (!output)
            raiseWriterError("Err_UnknownError");
        const std::vector<std::string> moved =
            moveWrittenFiles(*output, cpyWriteFilePathArray().value_or(std::vector<std::string>{}));
        // The old paths no longer exist after the move, so the list takes the new ones before the
        // plug-in is called. An empty result leaves the list as it was.
        if (!moved.empty())
            setWriteFilePathArray(moved);
        if (output->isValidPlugin())
            handOffToPlugin(*output, moved);

        const std::shared_ptr<JobModel> job = mCntlr.tmpCopyJobModel_Scan();
        const int count = job ? static_cast<int>(job->jobOutputModel_List().size()) : 0;
        // With three outputs, indexes 0 and 1 step on and return to writing; index 2 fails the
        // test and the run is done.
        if (job && job->outputIndex() + 1 < count) {
            job->setOutputIndex(job->outputIndex() + 1);
            next = kAppStateOutputWriting;
            if (MainWindowServices* window = MainWindowServices::current())
                window->setCurrentOutput(nullptr);
        } else {
            next = kAppStateOutputDone;
        }
    } catch (...) {
        // The panel comes before the state change, so the failure has been shown by the time 205
        // takes effect.
        showErrorPanel(std::current_exception());
        next = kAppStateOutputHandOffFailed;
    }
    mCntlr.setAppStateNum(next);
}

// --- collision numbering

std::optional<std::string> AppMainCntlrWriteFiles::checkFilePath(const std::string& path, bool isRenameMove) {
    if (!parentIsFolder(path))
        return std::nullopt;
    const std::shared_ptr<OutputModel> output = currentOutput();
    // A rename asks for a given name, so it is not counted on from earlier files; it still moves
    // to another name when that one is taken.
    const bool renumber = !isRenameMove && output && output->isUseFNSetting() && output->isAddNumber();
    std::string candidate = path;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (renumber) {
            // Three files all named "scan_005.pdf", with no such names on disk: the first stores 5
            // and keeps its name, the second finds 5 >= 5 and becomes "scan_006.pdf", the third
            // finds 6 >= 5 and becomes "scan_007.pdf".
            const int n = numberInPath(candidate);
            const int last = sAddNumIndex.load();
            if (last < 0) {
                sAddNumIndex.store(n);
            } else if (last >= n) {
                const std::optional<std::string> renamed = changeNumInPath(candidate, last + 1);
                if (!renamed)
                    return std::nullopt;
                candidate = *renamed;
                sAddNumIndex.store(numberInPath(candidate));
            }
        }
        // Free at this moment only; nothing reserves the name, which is why moveWrittenFiles is
        // ready to ask again after a failed move.
        if (!existsNoFollow(candidate))
            return candidate;
        const std::optional<std::string> next = checkPathAndAddNumStrForPath(
            candidate, isAddedNumInString(fs::path(candidate).filename().string()));
        // An unchanged name would be found taken again in every round, so the search ends here.
        if (!next || *next == candidate)
            return std::nullopt;
        candidate = *next;
    }
    return std::nullopt;
}

int AppMainCntlrWriteFiles::numberInPath(const std::string& path) const {
    if (!parentIsFolder(path))
        return -1;
    const std::shared_ptr<OutputModel> output = currentOutput();
    const std::optional<std::string> stem =
        withoutFreeName(splitName(path).stem, output ? output->freeFileName() : std::string());
    const std::optional<std::string> suffix = stem ? numberSuffix(*stem) : std::nullopt;
    // Leading digits are enough here: "scan_12a" gives 12 and "scan_abc" gives 0.
    // isAddedNumInString is stricter and wants digits throughout.
    return suffix ? leadingNumber(*suffix) : -1;
}

std::optional<std::string> AppMainCntlrWriteFiles::changeNumInPath(const std::string& path, int num) const {
    if (!parentIsFolder(path))
        return std::nullopt;
    NameParts parts = splitName(path);
    // A stem without a suffix is left alone, so the path comes back unchanged and not as nullopt.
    if (const std::optional<std::string> suffix = numberSuffix(parts.stem)) {
        const std::string digits = std::to_string(num);
        std::size_t width = suffix->size();
        // The old width holds while the number fits: suffix "005" with 12 gives "012". Beyond the
        // limit for that width the number takes its own length. The max keeps a negative num from
        // turning into a huge unsigned value.
        if (static_cast<std::uint64_t>(std::max(num, 0)) >
            QmkUtilsMethod::maxDigNumForFileWrite(static_cast<int>(width)))
            width = digits.size();
        parts.stem = withoutSuffix(parts.stem) + "_" + zeroPadded(digits, width);
    }
    return parts.join();
}

bool AppMainCntlrWriteFiles::isAddedNumInString(const std::string& name) const {
    if (name.empty())
        return false;
    const std::shared_ptr<OutputModel> output = currentOutput();
    const std::string stem = splitName(name).stem;
    // When the free name does not occur, the full stem is examined; numberInPath answers -1 in
    // that case.
    const std::string rest =
        withoutFreeName(stem, output ? output->freeFileName() : std::string()).value_or(stem);
    const std::optional<std::string> suffix = numberSuffix(rest);
    return suffix && allDigits(*suffix);
}

std::optional<std::string> AppMainCntlrWriteFiles::checkPathAndAddNumStrForPath(const std::string& path,
                                                                                bool isAddedNum) {
    if (!parentIsFolder(path))
        return std::nullopt;
    NameParts parts = splitName(path);
    const std::optional<std::string> suffix = numberSuffix(parts.stem);
    // The suffix is tested again because isAddedNum was judged with the free name taken out, while
    // the change is made on the full stem. For "Trip_7" with the free name "Trip_7" the flag is
    // false, so the result is "Trip_7_001" and not "Trip_8".
    if (isAddedNum && suffix && allDigits(*suffix))
        parts.stem = withoutSuffix(parts.stem) + "_" + incrementDigits(*suffix);
    else
        parts.stem += "_001";
    return parts.join();
}

}  // namespace qmk
