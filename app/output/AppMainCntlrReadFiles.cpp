/*
 * Loads scanned pages as bitmaps, adapts their bytes to the output's file format type and passes
 * them to the page writer. One entry point walks the whole page list, the other takes a single
 * page of a job scan, and both go through the same load, adapt and write step. Helpers report
 * failure by throwing, and only the entry points catch: they show the error panel and send the
 * error state, adding the number of pages already written where there are some. In a job scan, a
 * failure also sets the shared cancel flag, which later pages test under the same lock.
 */
#include "AppMainCntlrReadFiles.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "AppMainCntlr.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "QmkException.h"
#include "foundation/qt/MainThread.h"
#include "imageio/ImageIO.h"
#include "imageio/PageBitmap.h"

namespace qmk {

namespace {

using ztq::imageio::PageBitmap;

// Lets unique_ptr own the stream, so it is closed on the throwing paths too. unique_ptr skips its
// deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The failure again, carrying the number of pages written before it.
std::exception_ptr withSavedFileCount(std::exception_ptr error, int saved) {
    // Rethrowing is the only way to see the type behind an exception_ptr. A QmkException is
    // rebuilt with its name and a copy of its info plus the count; any other exception comes back
    // unchanged, without a count.
    try {
        std::rethrow_exception(error);
    } catch (const QmkException& e) {
        ztq::plist::Dictionary info = e.userInfo();
        info.set(kErrInfoSavedFileCount, ztq::plist::Value(saved));
        return std::make_exception_ptr(QmkException(e.name(), std::move(info)));
    } catch (...) {
        return error;
    }
}

}  // namespace

// Rows are packed to whole bytes with no further alignment: 2481 pixels take 311 bytes at 1 bit
// and 7443 at 24 bits. The 64-bit width keeps the product from overflowing int.
std::int64_t AppMainCntlrReadFiles::bytesPerRowByImgSetting(int imgBpp, std::int64_t imgW) {
    return imgBpp < 8 ? (imgW + 7) / 8 : imgW * (imgBpp / 8);
}

// Inverts bilevel pages in place for types 0 (pdf) and 1 (tiff); other types and depths pass
// untouched. A second call would undo the first.
void AppMainCntlrReadFiles::reversalImageBW(PageBitmap& imgRep, int imgBpp, int imgW, int imgH,
                                            int fileFormatType) {
    if ((fileFormatType != 0 && fileFormatType != 1) || imgBpp > 7 || imgRep.empty() || imgW <= 0 ||
        imgH <= 0)
        return;
    const std::uint64_t wanted =
        static_cast<std::uint64_t>(imgH) * static_cast<std::uint64_t>(bytesPerRowByImgSetting(imgBpp, imgW));
    // The cap keeps the loop inside the buffer when the given size asks for more bytes than the
    // bitmap holds.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, imgRep.byteCount()));
    std::uint8_t* data = imgRep.data();
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(~data[i]);
}

// Swaps the first and third byte of each pixel in place, for 24-bit pdf pages only: 10, 20, 30
// becomes 30, 20, 10. Rows are fetched through row(), so padding between them does no harm.
void AppMainCntlrReadFiles::conversionRGBToBGRImage(PageBitmap& imgRep, int imgBpp, int imgW, int imgH,
                                                    int fileFormatType) {
    if (fileFormatType != 0 || imgBpp != 24 || imgRep.empty() || imgRep.samplesPerPixel() != 3)
        return;
    const std::int64_t width = std::min<std::int64_t>(imgW, imgRep.width());
    const std::int64_t height = std::min<std::int64_t>(imgH, imgRep.height());
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = imgRep.row(y);
        for (std::int64_t x = 0; x < width; ++x)
            std::swap(row[3 * x], row[3 * x + 2]);
    }
}

// An edited copy of the page wins over the raw file. The depth and size returned describe the
// bitmap actually loaded, while the resolution comes from the page record in both cases.
PageBitmap AppMainCntlrReadFiles::imageRepByIndex(int index, int& imgBpp, int& imgW, int& imgH,
                                                  float& imgXRes, float& imgYRes) {
    if (index < 0)
        raiseWriterError("Err_UnknownError");
    const std::shared_ptr<ImageInfoModel> page = mCntlr.imgInfoAtIndex(index);
    if (!page)
        raiseWriterError(kNoErrOnlyThrow);

    // A recorded path whose file is gone is no error; the raw page is used instead.
    if (const std::optional<std::string> edited = page->imgInfo_DstImagePath();
        edited && isRegularFile(*edited)) {
        ztq::imageio::Result<PageBitmap> image = ztq::imageio::readImage(*edited);
        if (!image || image->width() > INT_MAX || image->height() > INT_MAX)
            raiseWriterError("Err_MemFullError");
        // The pixel size, whatever resolution the copy's file gives.
        imgBpp = image->bitsPerPixel();
        imgW = static_cast<int>(image->width());
        imgH = static_cast<int>(image->height());
        imgXRes = page->imgInfo_XRes();
        imgYRes = page->imgInfo_YRes();
        return std::move(image).value();
    }

    const std::optional<std::string> raw = page->imgInfo_TmpImagePath();
    if (!raw || !isRegularFile(*raw))
        raiseWriterError(kNoErrOnlyThrow);
    imgBpp = page->imgInfo_bpp();
    imgW = page->imgInfo_Width();
    imgH = page->imgInfo_Height();
    imgXRes = page->imgInfo_XRes();
    imgYRes = page->imgInfo_YRes();
    // The layout below is worked out for these three depths only, and the positive size keeps the
    // later casts to size_t valid.
    if ((imgBpp != 1 && imgBpp != 8 && imgBpp != 24) || imgW <= 0 || imgH <= 0)
        raiseWriterError("Err_UnknownError");

    // The bitmap is created with the raw file's own row length, so one fread can fill it: 100 by
    // 50 pixels at 24 bits gives 300 bytes a row and 15000 in total.
    const std::int64_t rowBytes = bytesPerRowByImgSetting(imgBpp, imgW);
    const int bitsPerSample = imgBpp < 8 ? 1 : 8;
    const int samples = imgBpp < 8 ? 1 : imgBpp / 8;
    ztq::imageio::Result<PageBitmap> created =
        PageBitmap::create(imgW, imgH, bitsPerSample, samples, rowBytes);
    if (!created || created->empty())
        raiseWriterError("Err_MemFullError");
    PageBitmap bitmap = std::move(created).value();
    const std::size_t total = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(imgH);

    // Read only: the page file is never changed here.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(raw->c_str(), "rbe"));
    if (!file)
        raiseWriterError("Err_FileDecodeFailed");
    const std::size_t got = std::fread(bitmap.data(), 1, total, file.get());
    // Only a file that yields nothing is refused; a partly filled page is still kept.
    if (got == 0)
        raiseWriterError("Err_FileDecodeFailed");
    if (got < total) {
        // White for every layout (1-bit and 8-bit device white, RGB), never stale memory.
        std::memset(bitmap.data() + got, 0xFF, total - got);
        qWarning("page %d: raw file holds %zu of %zu bytes; the rest is white", index, got, total);
    }
    return bitmap;
}

void AppMainCntlrReadFiles::writeImageFileByIndex(int index, bool isLastIndex,
                                                  const std::optional<std::string>& remakePath,
                                                  const std::optional<JobScanPage>& param) {
    int bpp = 0, width = 0, height = 0;
    float xRes = 0, yRes = 0;
    PageBitmap bitmap = imageRepByIndex(index, bpp, width, height, xRes, yRes);
    const int type = writerOutput(mCntlr)->fileFormatType();
    // At most one of these two steps changes a page, since the first needs a depth below 8 and the
    // second exactly 24.
    reversalImageBW(bitmap, bpp, width, height, type);
    conversionRGBToBGRImage(bitmap, bpp, width, height, type);
    mWriteFiles.exeWriteImgFiles(index, bitmap, bpp, width, height, xRes, yRes, isLastIndex, remakePath,
                                 param);
}

void AppMainCntlrReadFiles::readImgFiles() {
    int written = 0;
    try {
        const int count = mCntlr.countOfImgInfoDict();
        // Nothing to write would leave the run waiting for a last page.
        if (count <= 0)
            raiseWriterError("Err_NotFoundFile");
        for (int i = 0; i < count; ++i) {
            writeImageFileByIndex(i, i == count - 1, std::nullopt, std::nullopt);
            // Counted only after the write returns, so a failure at index 3 reports 3 saved pages
            // and one at index 0 adds no count.
            written = i + 1;
        }
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (written > 0)
            error = withSavedFileCount(error, written);
        mWriteFiles.showErrorPanel(error);
        mWriteFiles.sendAppStateByErr();
    }
}

void AppMainCntlrReadFiles::readImgFileForJobScn(const JobScanPage& param) {
    // Held until the page is written or its failure handled. The cancel flag is tested after
    // taking it, so a page that waited behind a failed one returns without writing.
    std::lock_guard lock(mCntlr.readWriteFileLock());
    if (mCntlr.isWriteFileCancel())
        return;
    const int index = param.index;
    try {
        if (index < 0 || !param.page)
            raiseWriterError("Err_UnknownError");
        writeImageFileByIndex(index, false, std::nullopt, param);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        // Set before the driver is cancelled and the scan waited for, so that pages arriving
        // meanwhile are already turned away.
        mCntlr.setIsWriteFileCancel(true);
        ztq::MainThread::perform([this] { mCntlr.cancelDriver(true); }, true, ztq::kCommonRunModes);
        // A negative index has no place in the page list, so the wait and the removal are skipped.
        // For a failure at index 3 the removal is given 2, the page before it.
        if (index >= 0) {
            mWriteFiles.waitToFinishScan();
            ztq::MainThread::perform([this, index] { mCntlr.removeImgInfoByIndexOver(index - 1); }, true,
                                     ztq::kCommonRunModes);
        }
        if (!mCntlr.isMainTopState()) {
            // Pages 0 to index - 1 come before this one, so the index itself serves as the saved
            // count.
            if (index > 0)
                error = withSavedFileCount(error, index);
            mWriteFiles.showErrorPanel(error);
            mWriteFiles.sendAppStateByErr();
        }
    }
}

}  // namespace qmk
