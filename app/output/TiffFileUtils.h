// In-place work on classic TIFF files through stdio streams, for the multi-page TIFF
// writer: ConvertII turns a one-directory big-endian page file little-endian, ConcatTiff
// appends every page of one little-endian file to another (its bytes copied to the end,
// its directories chained on and their file offsets moved by the destination's old size).
//
// The functions handle what the page encoder writes: strip images, LONG offsets, one
// directory per converted page. Every walk of a directory chain is bounded: at most
// kMaxTiffDirectories directories, every directory inside the file, no directory twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace qmk {

// Result codes of SearchLinkPos, ConcatTiff and ConvertII.
enum TiffResult : int {
    kTiffOK = 0,
    kTiffNotExpected = 1,  // not a TIFF of the expected byte order, or a broken chain
    kTiffOpenFirstFailed = 2,
    kTiffOpenSecondFailed = 3,
    kTiffSeekFailed = 4,
    kTiffReadFailed = 6,
    kTiffWriteFailed = 8,
    kTiffCloseFirstFailed = 10,
    kTiffCloseSecondFailed = 11,
    kTiffTooLarge = 12,  // the joined file would pass the 32-bit offsets' reach
};

inline constexpr int kMaxTiffDirectories = 65535;

// The host's byte order, 0x4949 little-endian or 0x4D4D big-endian; set by ConcatTiff and
// ConvertII on entry.
extern std::atomic<int> MyEndian;

// The stream's size in bytes; the position is left at the end. -1 when it cannot be told.
std::int64_t GetFileSize(std::FILE* file);

// Walks the directory links of a little-endian TIFF from its header.
// count -1: every link; count becomes the number of directories, link 0 and linkPos the
// position of the last directory's link field. count n >= 0: n links (count unchanged),
// link and linkPos those of the last link read; 1 when a 0 link came before the n-th.
// n = 0 reads no link and leaves linkPos. endPos is always set to the file size.
int SearchLinkPos(std::FILE* file, int& count, std::uint32_t& link, std::int64_t& linkPos,
                  std::int64_t& endPos);

// Appends every page of the little-endian TIFF at `srcPath` to the one at `dstPath`. A
// source that is not such a TIFF, or a join past 4 GiB, leaves the destination untouched;
// a failure once the copy began cuts the destination back to its old pages.
int ConcatTiff(const char* dstPath, const char* srcPath);

// Rewrites a one-directory big-endian TIFF as little-endian in place; a little-endian
// file is left unwritten.
int ConvertII(const char* path);

// Marks every directory of a bilevel page file white-is-zero: the last
// PhotometricInterpretation entry of each directory whose value is not 0 gets 0. "II"
// files are read little-endian, any other big-endian. The walk is bounded as above.
int FixBilevelTiffPhotometricInterpretation(const char* path);

}  // namespace qmk
