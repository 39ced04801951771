// Slant log, debug line store and the drawing helpers of the page detectors.
#include "VumIp/DetectDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Alloc.h"
#include "core/SafeLogFile.h"

// Writes slants to an optional log, stores scanned lines and paints on 8-bit images. Every slant
// goes through IsOutputSlantLog, which tries to open the file once and keeps the outcome in the
// globals until the test hook resets them. CDebugImage gathers lines with push_back, and
// GetDebugImage joins them using the current line size. ToColorCopy gives a three-sample copy on
// which DrawLine can then draw in colour.
std::FILE* g_dsoutput = nullptr;
bool g_IsInitialized = false;
bool g_IsFront = true;

namespace {

// The path looked for; only tests change it.
std::string& slantLogPath() {
    // A function-local static is built on first use, so the path is ready even if a slant is
    // logged during static initialisation.
    static std::string path = kSlantLogPath;
    return path;
}

void writeLine(const char* text) {
    std::fputs(text, g_dsoutput);
    std::fputc('\n', g_dsoutput);
    // Flushing after each line keeps the log complete up to the last slant if the process ends
    // abruptly.
    std::fflush(g_dsoutput);
}

}  // namespace

bool IsOutputSlantLog() {
    if (!g_IsInitialized) {
        g_dsoutput =
            Vum::detail::openExistingLogFile(slantLogPath().c_str(), Vum::detail::LogFileMode::Append);
        // Set even when opening failed, so a missing file costs one attempt and not one per slant.
        g_IsInitialized = true;
    }
    return g_dsoutput != nullptr;
}

void OutputSlantData_ForDebug(const Vum::tagPOINT& slant) {
    if (!IsOutputSlantLog()) {
        return;
    }
    // (1, 0) stands for a failed detection and must be caught here; further down it would print as
    // an ordinary slant of 0 degrees.
    if (slant.x == 1 && slant.y == 0) {
        writeLine("\r\nCannot detect!");
        return;
    }
    int32_t x = slant.x;
    int32_t y = slant.y;
    // A quarter turn brings a mostly vertical vector near the x axis, so the angle reads as a
    // small deviation: (-3, 100) becomes (100, 3), about 1.72 degrees.
    if (x <= y) {
        const int32_t oldX = x;
        x = y;
        y = -oldX;
    }
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%d,%d,%f", x, y, std::atan2(y, x) * 180 / 3.141592653589793);
    writeLine(buffer);
}

void OutputSlantData_ForDebugDuplex(const Vum::tagPOINT& slant) {
    if (g_IsFront) {
        OutputSlantData_ForDebug(slant);
    }
    // Inverted even when no log is open, so the alternation depends only on the number of calls.
    // Skipping a call for one side would swap which side is logged.
    g_IsFront = !g_IsFront;
}

namespace detail {

void setSlantLogPathForTest(const char* path) {
    if (g_dsoutput != nullptr) {
        std::fclose(g_dsoutput);
        g_dsoutput = nullptr;
    }
    g_IsInitialized = false;
    g_IsFront = true;
    slantLogPath() = path != nullptr ? path : kSlantLogPath;
}

}  // namespace detail

// --- CDebugImage ------------------------------------------------------------------

CDebugImage::~CDebugImage() {
    Release();
}

bool CDebugImage::push_back(const unsigned char* line) {
    if (!m_bEnable || m_lineSize <= 0) {
        return true;
    }
    if (line == nullptr) {
        return false;
    }
    // The copy is owned before the list grows, so it is freed if push_back throws.
    std::unique_ptr<unsigned char[]> copy(Vum::Rastro::detail::allocZeroed(static_cast<size_t>(m_lineSize)));
    if (!copy) {
        return false;
    }
    std::memcpy(copy.get(), line, static_cast<size_t>(m_lineSize));
    try {
        m_lineList.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CDebugImage::GetDebugImage(tagVUMIMAGEINFO& out) const {
    if (!m_bEnable || m_lineSize < 1 || m_lineList.empty()) {
        return false;
    }
    const size_t size = m_lineList.size() * static_cast<size_t>(m_lineSize);
    // tImageSize has 32 bits; a larger total could not be recorded in it.
    if (size > UINT32_MAX) {
        return false;
    }
    uint8_t* buffer = Vum::Rastro::detail::allocZeroed(size);
    if (buffer == nullptr) {
        return false;
    }
    uint8_t* row = buffer;
    for (const auto& line : m_lineList) {
        // Reads the current m_lineSize bytes from every stored line, so the line size must stay
        // the same from the first push_back until the lines are joined or released.
        std::memcpy(row, line.get(), static_cast<size_t>(m_lineSize));
        row += m_lineSize;
    }
    out.ulSize = Vum::kImageInfoSize;
    out.lpImage = buffer;
    out.lHeight = static_cast<int32_t>(m_lineList.size());
    out.lSync = m_lineSize;
    out.tImageSize = static_cast<uint32_t>(size);
    return true;
}

void CDebugImage::Release() {
    m_lineList.clear();
}

// --- Drawing ------------------------------------------------------------------------

bool ToColorCopy(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst) {
    if (src == nullptr || dst == nullptr || src->lpImage == nullptr || src->lBps != 8 ||
        (src->lSpp != 1 && src->lSpp != 3) || src->lWidth < 0 || src->lHeight < 0 ||
        src->lSync < src->lWidth * src->lSpp) {
        return false;
    }
    const size_t rowBytes = size_t{3} * static_cast<size_t>(src->lWidth);
    const size_t size = rowBytes * static_cast<size_t>(src->lHeight);
    // The row length must also fit the signed lSync. A source 100 wide and 50 high gives rows of
    // 300 bytes and a size of 15000.
    if (size > UINT32_MAX || rowBytes > INT32_MAX) {
        return false;
    }
    uint8_t* buffer = Vum::Rastro::detail::allocZeroed(size);
    if (buffer == nullptr) {
        return false;
    }
    for (int32_t y = 0; y < src->lHeight; ++y) {
        const uint8_t* s = src->lpImage + static_cast<ptrdiff_t>(y) * src->lSync;
        uint8_t* d = buffer + static_cast<size_t>(y) * rowBytes;
        if (src->lSpp == 3) {
            std::memcpy(d, s, rowBytes);
        } else {
            for (int32_t x = 0; x < src->lWidth; ++x) {
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            }
        }
    }
    *dst = *src;
    // The record copy has just brought in the source's pointer and layout, so the fields
    // describing the pixels are replaced; the rest carries over.
    dst->lpImage = buffer;
    dst->lSpp = 3;
    dst->lSync = static_cast<int32_t>(rowBytes);
    dst->tImageSize = static_cast<uint32_t>(size);
    return true;
}

namespace detail {

bool canDrawOn(const tagVUMIMAGEINFO* img) {
    // The row length is multiplied in 64 bits, since a large width times four samples can exceed
    // 32.
    return img != nullptr && img->lpImage != nullptr && img->lBps == 8 && img->lSpp >= 1 && img->lSpp <= 4 &&
           img->lWidth >= 1 && img->lHeight >= 1 && int64_t{img->lSync} >= int64_t{img->lWidth} * img->lSpp;
}

void putColour(tagVUMIMAGEINFO* img, int32_t x, int32_t y, uint32_t colour) {
    uint8_t* p =
        img->lpImage + static_cast<ptrdiff_t>(y) * img->lSync + static_cast<ptrdiff_t>(x) * img->lSpp;
    for (int32_t i = 0; i < img->lSpp; ++i) {
        // 0x112233 on three samples stores 0x33, 0x22, 0x11. At most four samples keeps the shift
        // below 32 bits.
        p[i] = static_cast<uint8_t>(colour >> (8 * i));
    }
}

}  // namespace detail

bool DrawLine(tagVUMIMAGEINFO* img, Vum::tagPOINT p1, Vum::tagPOINT p2, uint32_t colour) {
    if (!detail::canDrawOn(img)) {
        return false;
    }
    const int32_t w = img->lWidth;
    const int32_t h = img->lHeight;
    // Equal end points also land here, so the division by majorSpan further down never meets zero.
    if (p1.x == p2.x) {
        const int32_t x = std::clamp(p1.x, 0, w - 1);
        const int32_t from = std::clamp(std::min(p1.y, p2.y), 0, h - 1);
        const int32_t to = std::clamp(std::max(p1.y, p2.y), 0, h - 1);
        for (int32_t y = from; y <= to; ++y) {
            detail::putColour(img, x, y, colour);
        }
        return true;
    }
    // Widened first, because the difference of two distant 32-bit coordinates can overflow.
    const int64_t dx = std::abs(int64_t{p1.x} - p2.x);
    const int64_t dy = std::abs(int64_t{p1.y} - p2.y);
    // Step along the longer axis (rows on a tie), from the end nearer the origin.
    const bool byRows = dx <= dy;
    const bool fromP1 = byRows ? p1.y <= p2.y : p1.x <= p2.x;
    const Vum::tagPOINT s = fromP1 ? p1 : p2;
    const Vum::tagPOINT e = fromP1 ? p2 : p1;
    const int32_t major0 = byRows ? s.y : s.x;
    const int32_t major1 = byRows ? e.y : e.x;
    const int32_t limit = byRows ? h : w;
    // Only the longer axis is clipped beforehand, which bounds the loop by the image size however
    // long the segment is.
    const int32_t from = std::max(major0, 0);
    const int32_t to = std::min(major1, limit - 1);
    if (from > to) {
        return false;
    }
    const int64_t minor0 = byRows ? s.x : s.y;
    const int64_t minorSpan = byRows ? int64_t{e.x} - s.x : int64_t{e.y} - s.y;
    const int64_t majorSpan = int64_t{major1} - major0;
    const int32_t minorLimit = byRows ? w : h;
    for (int32_t m = from; m <= to; ++m) {
        // Measured from the segment's true start and not from the clipped one, so clipping does
        // not shift the line. From (0, 0) to (10, 4), column 9 gives 9 * 4 / 10 = 3, the fraction
        // being dropped.
        const int64_t minor = minor0 + (int64_t{m} - major0) * minorSpan / majorSpan;
        if (minor < 0 || minor >= minorLimit) {
            continue;
        }
        if (byRows) {
            detail::putColour(img, static_cast<int32_t>(minor), m, colour);
        } else {
            detail::putColour(img, m, static_cast<int32_t>(minor), colour);
        }
    }
    // Also reached when every pixel was skipped along the shorter axis, so true does not prove
    // that something was painted.
    return true;
}
