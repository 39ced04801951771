// The page transfer: one worker thread per page receives it by memory transfer, strip by
// strip, into its raw page file and a thumbnail, hands the page record to the
// application and asks for the next page or ends the batch. Every TWAIN call runs on the
// main thread while the worker waits, because the data source lives there.
//
// Raw page file "tmpImg_<n>": no header, the page's rows from the top, (width + 7) / 8
// bytes at 1 bit, width bytes at 8 bits, 3 x width bytes at 24 bits, no padding.
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "AlertBackend.h"
#include "FG_Zoom.h"
#include "MainWindowServices.h"
#include "QmkDeviceCntlr.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "foundation/qt/MainThread.h"

namespace qmk {

namespace {

// TWAIN return codes are not negative, so this value in mScnErr tells a failure on our side
// (memory, disk, unusable sizes) from one the source reported.
constexpr int kLocalFailure = -1;
constexpr char kMemFullError[] = "Err_MemFullError";
// The stream buffer of a page file.
constexpr std::size_t kPageFileBuffer = 1u << 20;

// The bytes of one row of `width` pixels at `bits` per pixel.
std::uint64_t rowBytes(std::uint64_t width, int bits) {
    // Rounds up to whole bytes: 2550 pixels at 1 bit give 2557 / 8 = 319, and 100 pixels at 24
    // bits give 2407 / 8 = 300. The 64-bit product cannot overflow for a 32-bit width at these
    // depths.
    return (width * static_cast<std::uint64_t>(bits) + 7) / 8;
}

// A new file, never through a link, readable by us only; -1 when it cannot be made.
int createNewFile(const std::string& path) {
    // O_EXCL makes an existing file of that name an error, so a leftover page is not overwritten.
    // O_CLOEXEC keeps the descriptor out of programs we start.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The thumbnail's bitmap for the page's pixel layout; null for one we cannot show.
QImage makeThumbnailBitmap(int width, int height, const TW_IMAGEINFO& info) {
    // Depth and sample count must both match. A null result makes transfer() give up the page as a
    // local failure before any strip is asked for.
    if (info.BitsPerPixel == 1 && info.SamplesPerPixel == 1) {
        QImage image(width, height, QImage::Format_Mono);
        // A monochrome QImage stores indexes, so the table decides the look: bit 0 is shown black
        // and bit 1 white.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return image;
    }
    if (info.BitsPerPixel == 8 && info.SamplesPerPixel == 1) {
        return QImage(width, height, QImage::Format_Grayscale8);
    }
    // The pixel type is checked too, because other three-sample colour spaces have the same 24
    // bits but would show wrong colours.
    if (info.BitsPerPixel == 24 && info.SamplesPerPixel == 3 && info.PixelType == TWPT_RGB) {
        return QImage(width, height, QImage::Format_RGB888);
    }
    return {};
}

}  // namespace

// ------------------------------------------------------------------ main-thread calls

void QmkDeviceCntlr::messageDSAndRelay(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
    // The result goes to mScnErr, where the waiting worker picks it up. The cancel check after the
    // call lets a user's cancel get through between strips, not just between pages.
    mScnErr = mTWAINHandler->messageDS(group, type, message, data);
    if (mAppDelegate != nullptr && mAppDelegate->isScnCancelOnMain()) {
        mAppDelegate->scanCancelOnMainFromDeviveCntlr();
    }
}

// This and the calls below take no arguments, so the worker can pass them to its onMain helper as
// member pointers. Their data goes through member records, which the worker leaves alone while it
// waits.
void QmkDeviceCntlr::getImageInfoOnMain() {
    messageDSAndRelay(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &mImageInfo);
}

void QmkDeviceCntlr::getPendingXfersOnMain() {
    messageDSAndRelay(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &mPendingXfers);
}

void QmkDeviceCntlr::getSetupMemXferOnMain() {
    messageDSAndRelay(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mSetupMemXfer);
}

void QmkDeviceCntlr::getImageMemXferOnMain() {
    messageDSAndRelay(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mImageMemXfer);
}

// The reply also updates mPendingXfers.Count, which the worker reads to choose between the next
// page and the end of the batch.
void QmkDeviceCntlr::endxferPendingXfersOnMain() {
    messageDSAndRelay(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &mPendingXfers);
}

void QmkDeviceCntlr::resetPendingXfersOnMain() {
    // Goes to the handler directly and clears mScnErr, so a failed reset is not reported and does
    // not stop the clean-up that follows.
    mTWAINHandler->messageDS(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &mPendingXfers);
    mScnErr = 0;
}

void QmkDeviceCntlr::disableDSOnMain() {
    // The zero record: the source refuses a disable without one.
    mTWAINHandler->disableDS(&mUserInterface);
    // The shading data is asked for between disabling and closing: afterwards the source is no
    // longer open to answer.
    if (!mIsOpenScnPanel) {
        getShadingDataOnPassThru();
    }
    mScnErr = 0;
}

void QmkDeviceCntlr::closeDSOnMain() {
    mTWAINHandler->closeDS();
    mScnErr = 0;
}

// ------------------------------------------------------------------ the batch

void QmkDeviceCntlr::xferReady() {
    // Set again on each retry too, since the method starts over from here when it was put off.
    mTWAINHandler->setDSState(VU_TWAINHandler::kStateTransferReady);
    if (isRunningMemXfer()) {
        // The previous page's worker still makes main-thread calls: come back after them.
        ztq::MainThread::performAfterDelay(this, &QmkDeviceCntlr::xferReady, std::chrono::milliseconds(0),
                                           ztq::kDefaultRunMode);
        return;
    }
    if (mXferThread.joinable()) {
        // Joining is required before mXferThread is assigned again: assigning to a thread object
        // that is still joinable ends the program.
        mXferThread.join();  // it has cleared its flag: only its return is left
    }
    // Set here and not in the worker, so that a second xferReady arriving before the thread gets
    // going already sees it and waits.
    setIsRunningMemXfer(true);
    // Taken on the main thread and passed by value, so the worker does not touch the counter. A
    // page that fails has still used up its number.
    const int pageNumber = mTmpFileIndex++;
    mXferThread = std::thread([this, pageNumber] { completeMemoryXfer(pageNumber); });
}

void QmkDeviceCntlr::joinXferThread() {
    if (!mXferThread.joinable()) {
        return;
    }
    // The worker's calls need the main thread, so a plain join here would leave both waiting for
    // each other. Events are served until the flag clears; called from another thread, it joins at
    // once.
    while (isRunningMemXfer() && ztq::MainThread::isMainThread()) {
        ztq::MainThread::dispatchOneEvent(std::chrono::milliseconds(10));
    }
    mXferThread.join();
}

void QmkDeviceCntlr::sendMSGReset(bool success) {
    if (mAppDelegate != nullptr) {
        // The failure value, kept unless the batch succeeded.
        int state = 104;
        if (success) {
            const std::shared_ptr<JobModel>& job = mAppDelegate->tmpCopyJobModel_Scan();
            // With image processing due or an error in the final output, the answer is 103 without
            // asking whether all files are written. Only otherwise does that question decide
            // between 103 and 102.
            if ((job && job->isImageProcess()) || mAppDelegate->isErrInFinalOutput()) {
                state = 103;
            } else {
                state = mAppDelegate->isFinScanAndWritedFile(true, -1) ? 103 : 102;
            }
        }
        mAppDelegate->performSetAppStateNum(state);
    }
    mTWAINHandler->setDSState(VU_TWAINHandler::kStateSourceEnabled);
    // Last, so that whoever sees the flag finds the state number and the handler's state already
    // set.
    setIsFinishMSGReset(true);
}

void QmkDeviceCntlr::terminateScan(bool success) {
    // One waiting task keeps the order: the handler is put back to the enabled state, then the
    // source is disabled, then closed. The worker goes on only after all three.
    ztq::MainThread::perform(
        [this, success] {
            sendMSGReset(success);
            disableDSOnMain();
            closeDSOnMain();
        },
        true, ztq::kDefaultRunMode);
    // The calls above go to the handler without the cancel relay, so it is made up for here.
    if (mAppDelegate != nullptr && mAppDelegate->isScnCancelOnMain()) {
        mAppDelegate->scanCancelOnMainFromDeviveCntlr();
    }
}

void QmkDeviceCntlr::sizeForPreImg(int& width, int& height, int limitWidth, int limitHeight) {
    // Unusable sizes leave width and height as they are; a zero limit therefore means no
    // reduction.
    if (width <= 0 || height <= 0 || limitWidth <= 0 || limitHeight <= 0) {
        return;
    }
    // The tighter side decides, so the page fits both limits and keeps its shape: 2400 x 3200
    // within 400 x 400 gives min(0.167, 0.125) = 0.125 and so 300 x 400.
    const double scale =
        std::min(static_cast<double>(limitWidth) / width, static_cast<double>(limitHeight) / height);
    // A page that already fits is not enlarged. The lower bound of 1 keeps a very thin page from
    // shrinking to nothing.
    if (scale < 1.0) {
        width = std::max(1, static_cast<int>(width * scale));
        height = std::max(1, static_cast<int>(height * scale));
    }
}

// Makes an empty file under a fresh name and removes it again. It shows that the folder still
// accepts new files, not how many bytes are free.
bool QmkDeviceCntlr::probeTemporarySpace() {
    const std::optional<std::filesystem::path> base = QmkUtilsMethod::privateTempBase();
    if (!base) {
        return false;
    }
    const std::string probe = (*base / QmkUtilsMethod::uuidString()).string();
    const int fd = createNewFile(probe);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Takes over the descriptor in either case: it is closed here on failure and by fclose otherwise,
// so the caller must not close it afterwards.
std::FILE* QmkDeviceCntlr::openPageFileForWriting(int fd) {
    std::FILE* file = ::fdopen(fd, "wb+");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// ------------------------------------------------------------------ the worker

void QmkDeviceCntlr::completeMemoryXfer(int pageNumber) {
    using ztq::MainThread;
    // A main-thread call the host dropped (it is quitting) counts as a failed call.
    const auto onMain = [this](void (QmkDeviceCntlr::*call)()) {
        if (!MainThread::perform([this, call] { (this->*call)(); }, true, ztq::kDefaultRunMode)) {
            mScnErr = TWRC_FAILURE;
        }
        return mScnErr.load();
    };

    // Stays empty when there is no path format; transfer() then treats the page file as one that
    // could not be made.
    std::string path;
    if (const std::optional<std::string> format = QmkUtilsMethod::tmpBaseImageFilePathFormat()) {
        path =
            VU_Message::formatWithArgument(*format, ztq::plist::Value(static_cast<std::int64_t>(pageNumber)));
    }
    // The records are members and still hold the previous page's values. The worker may clear them
    // because no main-thread call of its own is under way yet.
    mImageInfo = TW_IMAGEINFO{};
    mSetupMemXfer = TW_SETUPMEMXFER{};
    mImageMemXfer = TW_IMAGEMEMXFER{};
    mPendingXfers = TW_PENDINGXFERS{};
    mScnErr = 0;

    bool localFailure = false;
    // The worker's own note of the cancel flag, so that the state number is sent once and not for
    // each strip.
    bool cancelFound = false;
    bool fileMade = false;
    bool endXferSent = false;
    // Starts as a failure, so any return before the first strip counts as an incomplete page.
    TW_INT16 lastXfer = TWRC_FAILURE;
    QImage bitmap;
    int thumbRows = 0;
    float xRes = 0;
    float yRes = 0;

    // Every early return leads to the common clean-up below. A source error leaves localFailure
    // unset, which ends the batch without the error panel; our own failures set it.
    const auto transfer = [&] {
        if (onMain(&QmkDeviceCntlr::getImageInfoOnMain) != TWRC_SUCCESS) {
            return;
        }
        const TW_IMAGEINFO info = mImageInfo;
        // The fixed-point parts are joined by hand: Whole 300 and Frac 32768 give 300.5.
        xRes =
            static_cast<float>(info.XResolution.Whole) + static_cast<float>(info.XResolution.Frac) / 65536.0f;
        yRes =
            static_cast<float>(info.YResolution.Whole) + static_cast<float>(info.YResolution.Frac) / 65536.0f;
        if (onMain(&QmkDeviceCntlr::getPendingXfersOnMain) != TWRC_SUCCESS ||
            onMain(&QmkDeviceCntlr::getSetupMemXferOnMain) != TWRC_SUCCESS) {
            return;
        }

        const int fd = path.empty() ? -1 : createNewFile(path);
        // Until the descriptor is handed to the stream further down, each failure path has to
        // close it itself.
        if (fd < 0) {
            localFailure = true;
            return;
        }
        fileMade = true;
        const TW_UINT32 preferred = mSetupMemXfer.Preferred;
        // The source's preferred size is used for all strips. A size of 0 or a lack of memory
        // gives null and so a local failure, where a throwing allocation would end the worker
        // thread with an exception.
        std::unique_ptr<std::uint8_t[]> buffer(preferred != 0 ? new (std::nothrow) std::uint8_t[preferred]
                                                              : nullptr);
        if (!buffer) {
            ::close(fd);
            localFailure = true;
            return;
        }

        // The window's sizes are read on the main thread.
        const bool oneBit = info.BitsPerPixel == 1;
        ztq::SizeU limit;
        if (mAppDelegate != nullptr) {
            MainThread::perform(
                [this, oneBit, &limit] {
                    limit = mAppDelegate->previewSizeWithLimitationForIKImageBrowserMemLeak(oneBit);
                },
                true, ztq::kDefaultRunMode);
        }
        int thumbWidth = info.ImageWidth;
        int thumbHeight = info.ImageLength;
        sizeForPreImg(thumbWidth, thumbHeight, static_cast<int>(limit.width), static_cast<int>(limit.height));
        // A source that does not know the page's length reports -1. No bitmap is made then and the
        // page is given up here.
        if (thumbWidth > 0 && thumbHeight > 0) {
            bitmap = makeThumbnailBitmap(thumbWidth, thumbHeight, info);
        }
        if (bitmap.isNull()) {
            ::close(fd);
            localFailure = true;
            return;
        }
        auto zoom = std::unique_ptr<FG_Zoom>(new (std::nothrow) FG_Zoom);
        if (!zoom) {
            ::close(fd);
            localFailure = true;
            return;
        }

        std::FILE* file = openPageFileForWriting(fd);
        // Rows go out one by one: without a buffer of ours the C library keeps its own
        // few kilobytes (it ignores a size given without a buffer) and writes each row in
        // several calls. Without memory for it only speed is lost.
        std::unique_ptr<char[]> streamBuffer;
        if (file != nullptr) {
            // Declared outside the block because the stream uses it until fclose, and set before
            // the first write, as setvbuf requires.
            streamBuffer.reset(new (std::nothrow) char[kPageFileBuffer]);
            if (streamBuffer) {
                std::setvbuf(file, streamBuffer.get(), _IOFBF, kPageFileBuffer);
            }
        }
        if (file == nullptr) {
            setIsScanCancel(true);  // the page still comes so that the source finishes it
        }
        const std::uint64_t pageRowBytes =
            rowBytes(static_cast<std::uint64_t>(std::max(0, info.ImageWidth)), info.BitsPerPixel);
        std::uint64_t rowsReceived = 0;
        if (zoom->Open(thumbWidth, thumbHeight, info.ImageWidth, info.ImageLength, info.BitsPerPixel,
                       kFGZoomTypeBilinear) != kFGZoomOK) {
            localFailure = true;
        } else {
            // The handler must know that a transfer is running before the first strip is
            // requested.
            MainThread::perform([this] { mTWAINHandler->setDSState(VU_TWAINHandler::kStateTransferring); },
                                true, ztq::kDefaultRunMode);
            // TWRC_SUCCESS means more strips follow. TWRC_XFERDONE comes with the last strip,
            // which still carries rows, so the test stands at the end, after they are used.
            do {
                // A cancel does not leave the loop: the remaining strips are still taken, and the
                // page is held back afterwards.
                if (!cancelFound && isScanCancel()) {
                    cancelFound = true;
                    if (mAppDelegate != nullptr) {
                        mAppDelegate->performSetAppStateNum(104);
                    }
                }
                // Filled in anew for each strip, because the source overwrites the record with
                // what it delivered.
                TW_IMAGEMEMXFER& x = mImageMemXfer;
                x.Compression = TWON_DONTCARE16;
                x.BytesPerRow = TWON_DONTCARE32;
                x.Columns = TWON_DONTCARE32;
                x.Rows = TWON_DONTCARE32;
                x.XOffset = TWON_DONTCARE32;
                x.YOffset = TWON_DONTCARE32;
                x.BytesWritten = TWON_DONTCARE32;
                x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                x.Memory.Length = preferred;
                x.Memory.TheMem = buffer.get();
                lastXfer = static_cast<TW_INT16>(onMain(&QmkDeviceCntlr::getImageMemXferOnMain));
                if (lastXfer == TWRC_FAILURE || lastXfer == TWRC_CANCEL) {
                    break;
                }
                if (lastXfer != TWRC_SUCCESS && lastXfer != TWRC_XFERDONE) {
                    break;
                }
                // The source's sizes are checked before a byte of the buffer is used.
                const TW_IMAGEMEMXFER strip = mImageMemXfer;
                const std::uint64_t stripRows = strip.Rows;
                // The rows must fit in the bytes written, and those in the buffer; a row must hold
                // at least the page's own bytes, and the strip must lie within the page. With
                // 320-byte rows, 64 of them need 20480 bytes. The 64-bit sums keep huge values
                // from wrapping round to small ones.
                if (strip.BytesWritten > preferred || stripRows * strip.BytesPerRow > strip.BytesWritten ||
                    strip.BytesPerRow < pageRowBytes || info.ImageLength < 0 ||
                    static_cast<std::uint64_t>(strip.YOffset) + stripRows >
                        static_cast<std::uint64_t>(info.ImageLength) ||
                    rowsReceived + stripRows > static_cast<std::uint64_t>(info.ImageLength)) {
                    localFailure = true;
                    break;
                }
                rowsReceived += stripRows;
                for (std::uint64_t r = 0; r < stripRows; ++r) {
                    // Steps by the source's row length but writes only the page's: 2550 pixels at
                    // 1 bit in 320-byte rows put 319 bytes in the file and leave out one.
                    const std::uint8_t* row = buffer.get() + r * strip.BytesPerRow;
                    // Rows go to the file without the source's padding.
                    if (file != nullptr && std::fwrite(row, 1, pageRowBytes, file) != pageRowBytes) {
                        localFailure = true;  // the disk is full
                        break;
                    }
                    // One page row may complete no thumbnail row, or several. The bound on
                    // thumbRows keeps scanLine inside the bitmap whatever the scaler offers.
                    if (zoom->Send(row) == kFGZoomOK) {
                        while (zoom->ReadyRows() != 0 && thumbRows < thumbHeight) {
                            zoom->Read(bitmap.scanLine(thumbRows++));
                        }
                    }
                }
                // The break on a failed write leaves only the row loop; this one ends the strip
                // loop.
                if (localFailure) {
                    break;
                }
            } while (lastXfer == TWRC_SUCCESS);
        }
        buffer.reset();
        zoom->Close();
        // The last buffered part reaches the disk here, so a full disk may show up only now.
        if (file != nullptr && std::fclose(file) != 0) {
            localFailure = true;
        }
        if (localFailure) {
            return;
        }

        // Catches a cancel that came in during the last strip.
        if (!cancelFound && isScanCancel()) {
            cancelFound = true;
        }
        if (!probeTemporarySpace()) {
            localFailure = true;
        }
    };
    transfer();

    const bool pageComplete = lastXfer == TWRC_XFERDONE;
    if (mAppDelegate != nullptr && pageComplete && !cancelFound && !localFailure) {
        auto page = std::make_shared<ImageInfoModel>();
        page->setImgInfo_TmpImagePath(path);
        // A thumbnail the scaler did not fill is left out; the page's data is complete.
        if (thumbRows == bitmap.height()) {
            page->setImgInfo_PreThumbImage(bitmap);
        }
        page->setImgInfo_bpp(mImageInfo.BitsPerPixel);
        page->setImgInfo_Width(mImageInfo.ImageWidth);
        page->setImgInfo_Height(mImageInfo.ImageLength);
        page->setImgInfo_XRes(xRes);
        page->setImgInfo_YRes(yRes);
        QmkDeviceAppDelegate* delegate = mAppDelegate;
        // Does not wait. The task holds its own reference to the page, and it is queued before the
        // transfer is ended, so ahead of any request for the next page.
        MainThread::perform([delegate, page] { delegate->addImgInfo(page); }, false, ztq::kDefaultRunMode);
        // Set before the call, so that the clean-up below does not end the same transfer twice if
        // this one fails.
        endXferSent = true;
        if (onMain(&QmkDeviceCntlr::endxferPendingXfersOnMain) == TWRC_SUCCESS) {
            // Count is what remains after this page. A source that cannot tell reports 65535,
            // which also leads to the next page.
            if (mPendingXfers.Count != 0) {
                // The next page, on a new thread.
                MainThread::performAfterDelay(this, &QmkDeviceCntlr::xferReady, std::chrono::milliseconds(0),
                                              ztq::kDefaultRunMode);
            } else {
                terminateScan(true);
            }
            bitmap = QImage();
            if (mAppDelegate->isScnCancelOnMain()) {
                mAppDelegate->scanCancelOnMainFromDeviveCntlr();
            }
            // The last step, since the waiting xferReady joins this thread and starts the next
            // page once it sees the flag cleared.
            setIsRunningMemXfer(false);
            return;
        }
    }

    // The page is not passed on.
    if (fileMade && (localFailure || !pageComplete)) {
        ::unlink(path.c_str());
    }
    if (localFailure) {
        // The calls below overwrite this value, so it is set a second time after terminateScan.
        mScnErr = kLocalFailure;
        setIsScanCancel(true);
        if (mAppDelegate != nullptr) {
            mAppDelegate->setIsWriteFileCancel(true);
        }
        VU_Message::showPanel("Error", kMemFullError, "", "OK", "", "", kCriticalAlertStyle, 0, true);
        const std::string text = QmkUtilsMethod::localizedString(kMemFullError);
        // Waiting is what allows the text to be captured by reference.
        MainThread::perform(
            [&text] {
                if (MainWindowServices* window = MainWindowServices::current()) {
                    window->setStateInfoStrForProcWinForPfm("", text);
                }
            },
            true, ztq::kDefaultRunMode);
    }
    // Ending comes before the reset: the first closes this page's transfer, the second drops the
    // pages still pending. Without a page file no strip was requested, so only the reset is sent.
    if (fileMade && !endXferSent) {
        onMain(&QmkDeviceCntlr::endxferPendingXfersOnMain);
    }
    onMain(&QmkDeviceCntlr::resetPendingXfersOnMain);
    terminateScan(false);
    if (localFailure) {
        mScnErr = kLocalFailure;
    }

    bitmap = QImage();
    if (mAppDelegate != nullptr && mAppDelegate->isScnCancelOnMain()) {
        mAppDelegate->scanCancelOnMainFromDeviveCntlr();
    }
    setIsRunningMemXfer(false);
}

}  // namespace qmk
