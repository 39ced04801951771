// Page read-back: a scanned page back into a bitmap in the form its output's writer takes,
// and the two thread bodies that drive the writing.
//
//   readImgFiles            the output thread: every page of the current output in order
//   readImgFileForJobScn    one arriving page while a job without review scans; the page
//                           writer runs it for one page at a time, under readWriteFileLock
//   writeImageFileByIndex   read, prepare and write one page
//   imageRepByIndex         the page's edited copy when its file exists, else its raw file
//   reversalImageBW / conversionRGBToBGRImage   in-place preparation for PDF and TIFF
//
// Raw page files have no header: rows top to bottom, unpadded, (width + 7) / 8 bytes below
// 8 bits a pixel, width x bpp / 8 otherwise; 0 is black. Failures are QmkExceptions by
// message key; the thread bodies show one panel and move the state themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AppMainCntlrWriteFiles.h"

namespace ztq::imageio {
class PageBitmap;
}

namespace qmk {

class AppMainCntlr;

// The user-info key of a failed write: the number of pages written before it.
inline constexpr char kErrInfoSavedFileCount[] = "ErrInfo_SavedFileCount";

class AppMainCntlrReadFiles {
public:
    AppMainCntlrReadFiles(AppMainCntlr& cntlr, AppMainCntlrWriteFiles& writeFiles)
        : mCntlr(cntlr), mWriteFiles(writeFiles) {}

    // Output thread: pages 0 to count - 1, the last flagged. The first failure shows its
    // panel (with the pages written before it, when any) and brings 204.
    void readImgFiles();
    // Page thread: holds readWriteFileLock throughout; writes nothing once a write was
    // cancelled. On failure it stops the driver, waits for the scan to end, drops this page
    // and the later ones, shows one panel and ends the scan in 104 (204 in the output stage).
    void readImgFileForJobScn(const JobScanPage& param);
    // Throws what the read-back or the page write raises.
    void writeImageFileByIndex(int index, bool isLastIndex, const std::optional<std::string>& remakePath,
                               const std::optional<JobScanPage>& param);
    // The page bitmap with its bits per pixel, pixel size and the record's resolutions.
    // Throws "Err_UnknownError" (bad index or geometry), "NoErr_OnlyThrow" (no record or
    // raw file), "Err_FileDecodeFailed" (raw file unreadable or empty), "Err_MemFullError"
    // (edited copy unreadable, no buffer). A short raw file is read as far as it goes and
    // the rest of the page is white.
    ztq::imageio::PageBitmap imageRepByIndex(int index, int& imgBpp, int& imgW, int& imgH, float& imgXRes,
                                             float& imgYRes);

    // (width + 7) / 8 below 8 bits a pixel, else width x (bpp / 8).
    static std::int64_t bytesPerRowByImgSetting(int imgBpp, std::int64_t imgW);
    // PDF (0) and TIFF (1) take bilevel pages with 1 = black: every byte inverted, for
    // 7 bits a pixel and fewer.
    static void reversalImageBW(ztq::imageio::PageBitmap& imgRep, int imgBpp, int imgW, int imgH,
                                int fileFormatType);
    // PDF (0) takes colour as B, G, R: the first and third byte of every 24-bit pixel swapped.
    static void conversionRGBToBGRImage(ztq::imageio::PageBitmap& imgRep, int imgBpp, int imgW, int imgH,
                                        int fileFormatType);

private:
    AppMainCntlr& mCntlr;
    AppMainCntlrWriteFiles& mWriteFiles;
};

}  // namespace qmk
