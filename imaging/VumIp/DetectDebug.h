// Debug outputs of the page detectors:
//
//   slant log        IsOutputSlantLog, OutputSlantData_ForDebug,
//                    OutputSlantData_ForDebugDuplex and the globals g_dsoutput,
//                    g_IsInitialized, g_IsFront: one text line per slant, appended
//                    to "/tmp/detectslant.log" when that file already exists
//   line store       CDebugImage: copies of scanned lines, joined into one image
//   drawing          ToColorCopy, DrawLine
//
// The slant log is looked for once per process, at the first slant written: a
// file created later is not used. It is opened without following links and only
// when it is a regular file of this user (core/SafeLogFile.h). Process-wide state,
// one caller at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>

#include "VumIp/ImageInfo.h"

// --- Slant log ------------------------------------------------------------------

inline constexpr const char* kSlantLogPath = "/tmp/detectslant.log";

extern std::FILE* g_dsoutput;  // the open log, null until found
extern bool g_IsInitialized;   // the log file has been looked for
extern bool g_IsFront;         // the next duplex slant is logged; true at load

// Whether the log is open; the first call of the process looks for the file.
bool IsOutputSlantLog();

// Writes one line for `slant`: "\r\nCannot detect!" for (1, 0), else
// "x,y,degrees" after turning a slant with x <= y into (y, -x). Nothing when
// the log is off; write errors are not reported.
void OutputSlantData_ForDebug(const Vum::tagPOINT& slant);

// Logs `slant` when g_IsFront is true, then inverts g_IsFront, so that every
// other duplex slant computation of the process is written.
void OutputSlantData_ForDebugDuplex(const Vum::tagPOINT& slant);

namespace detail {

// Test hook: closes the log and forgets that it was looked for; the next slant
// looks for `path` instead (null: the fixed path again). g_IsFront becomes true.
void setSlantLogPathForTest(const char* path);

}  // namespace detail

// --- Debug line store -----------------------------------------------------------

// Keeps a copy of every line handed to it while enabled; created disabled.
class CDebugImage {
public:
    CDebugImage() = default;
    ~CDebugImage();
    CDebugImage(const CDebugImage&) = delete;
    CDebugImage& operator=(const CDebugImage&) = delete;

    void SetEnable(bool enable) { m_bEnable = enable; }
    bool IsEnabled() const { return m_bEnable; }
    // Bytes copied from every line given to push_back.
    void SetLineSize(int32_t bytes) { m_lineSize = bytes; }
    int32_t GetLineSize() const { return m_lineSize; }
    size_t GetLineCount() const { return m_lineList.size(); }

    // Stores a copy of m_lineSize bytes from `line`. True without storing when the
    // store is disabled or has no line size; false for a null line or when memory
    // runs out.
    bool push_back(const unsigned char* line);
    // The stored lines joined in order into a new buffer: out.lpImage (the caller
    // frees it with delete[]), lHeight = lines, lSync = m_lineSize, tImageSize and
    // ulSize 52; other fields stay as the caller set them. False, with `out`
    // unchanged, when disabled, empty, without a line size or out of memory.
    bool GetDebugImage(tagVUMIMAGEINFO& out) const;
    // Frees every stored line.
    void Release();

private:
    bool m_bEnable = false;
    int32_t m_lineSize = 0;
    std::list<std::unique_ptr<unsigned char[]>> m_lineList;
};

// --- Drawing --------------------------------------------------------------------

// dst = src's record with three samples per pixel (lSync 3 x lWidth) over a new
// buffer (freed by the caller with delete[]); a one-sample source is repeated
// into all three. False, with dst unchanged, for a null argument, a source that
// is not 8 bits per sample or not of 1 or 3 samples, or when memory runs out.
bool ToColorCopy(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst);

// Draws the segment p1-p2 into an 8-bit image of up to 4 samples, each pixel
// taking the low lSpp bytes of `colour` (least significant first). A vertical
// segment is clamped into the image and always drawn; otherwise pixels outside
// the image are skipped, and false is returned when the segment's range along
// its longer axis misses the image (or the image cannot be drawn on).
bool DrawLine(tagVUMIMAGEINFO* img, Vum::tagPOINT p1, Vum::tagPOINT p2, uint32_t colour);

namespace detail {

// Whether DrawLine can draw on `img`: pixels, 8 bits, 1 to 4 samples, rows long enough.
bool canDrawOn(const tagVUMIMAGEINFO* img);
// Pixel (x, y) of a drawable image, inside it, takes the low lSpp bytes of `colour`.
void putColour(tagVUMIMAGEINFO* img, int32_t x, int32_t y, uint32_t colour);

}  // namespace detail
