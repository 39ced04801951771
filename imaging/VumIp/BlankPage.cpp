/*
 * Judges whether a page image is blank and, separately, counts the edges it holds. IsBlankPageEx2
 * works on a zero-padded copy of the caller's record: it may first swap in a detected area, then
 * tallies ink or edges, and blankResult compares their share of the area with the threshold. Gray
 * and colour pages become 1-bit images when edge counting or border exclusion is asked for, and go
 * through a histogram otherwise. CountEdge binarises what is not yet 1-bit and compares
 * neighbouring pixels 64 at a time. Both entry points clear the last error first, since helpers
 * report failure through it or a thrown CExcp pointer.
 */
#include "VumIp/BlankPage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "VumIp/Binalize.h"
#include "VumIp/Hist.h"
#include "VumIp/ImageInfoPtr.h"
#include "VumIp/waku.h"

// ---- ratios ----

tagSHORTRAT ToSHORTRAT(tagLONGRAT r) {
    int32_t n = r.lNumerator;
    int32_t d = r.lDenominator;
    const auto fits = [](int32_t v) { return v >= std::numeric_limits<int16_t>::min() && v <= 32767; };
    // Halving both terms together roughly keeps the quotient: 70000/40000 becomes 35000/20000,
    // then 17500/10000. A much smaller term can reach 0 on the way, as 100000/1 ends as 25000/0.
    while (!fits(n) || !fits(d)) {
        n >>= 1;
        d >>= 1;
    }
    return {int16_t(n), int16_t(d)};
}

// Takes 64-bit tallies without narrowing them first. Low bits are dropped: 3/8000000 ends as
// 0/31250 after eight halvings.
tagSHORTRAT ToSHORTRAT(uint64_t numerator, uint64_t denominator) {
    while (numerator > 32767 || denominator > 32767) {
        numerator >>= 1;
        denominator >>= 1;
    }
    return {int16_t(numerator), int16_t(denominator)};
}

tagLONGRAT ToLONGRAT(tagSHORTRAT r) {
    return {r.sNumerator, r.sDenominator};
}

uint32_t PackSHORTRAT(tagSHORTRAT r) {
    // The casts through uint16_t stop a negative numerator from sign-extending into the
    // denominator's half. 1/100 packs to 100 * 65536 + 1 = 6553601.
    return uint32_t(uint16_t(r.sNumerator)) | (uint32_t(uint16_t(r.sDenominator)) << 16);
}

tagSHORTRAT UnpackSHORTRAT(uint32_t packed) {
    return {int16_t(uint16_t(packed & 0xFFFF)), int16_t(uint16_t(packed >> 16))};
}

namespace {

using Vum::tagRECT;

// Record sizes at which fields begin to exist.
constexpr uint32_t kAreaEnd = 44;
constexpr uint32_t kDetectEnd = 48;
constexpr uint32_t kEdgeOutEnd = 72;

int32_t alignedSync(int32_t width, int32_t bps) {
    // Lines are padded to whole 32-bit words: 33 one-bit pixels give (33 + 31) / 32 * 4 = 8 bytes.
    // The product is taken in 64 bits so that a wide page does not overflow it.
    return int32_t((int64_t{width} * bps + 31) / 32 * 4);
}

uint32_t addSaturated(uint32_t a, uint64_t b) {
    const uint64_t s = uint64_t{a} + b;
    return s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
}

bool bitAt(const uint8_t* row, int64_t bit) {
    return (row[bit >> 3] & bBitMask[bit & 7]) != 0;
}

// The record as the test reads it: fields past ulSize read as 0.
tagISBLANKINFO readRecord(const tagISBLANKINFO* info) {
    tagISBLANKINFO rec{};
    // ulSize is copied unchanged, so later size tests still see the caller's value although the
    // copy itself is capped.
    std::memcpy(&rec, info, std::min<uint32_t>(info->ulSize, kIsBlankInfoMaxSize));
    return rec;
}

// The low byte picks the counting method, the second byte the border handling; records shorter
// than 64 bytes get mode 0.
uint32_t modeOf(const tagISBLANKINFO& rec) {
    return rec.ulSize >= 64 ? rec.ulMode : 0;
}

bool excludesBorder(const tagISBLANKINFO& rec) {
    return ((modeOf(rec) >> 8) & 0xFF) == kBlankExcludeBorder;
}

bool edgeMethod(const tagISBLANKINFO& rec) {
    return (modeOf(rec) & 0xFF) == kBlankEdgeMethod;
}

// The test area, read as left, top, right, bottom and clipped to the image; the
// whole image unless the record supplies a usable one.
tagRECT testArea(const tagISBLANKINFO& rec, int32_t width, int32_t height) {
    tagRECT a{0, 0, width, height};
    if (rec.ulSize >= kAreaEnd) {
        const tagRECT& r = rec.rcArea;
        // The differences are taken in 64 bits because right - left can overflow for extreme
        // values. An area wholly left of the page passes this test and ends empty: -10..-5 clamps
        // to 0..0.
        if (int64_t{r.right} - r.left > 0 && int64_t{r.bottom} - r.top > 0 && r.left <= width &&
            r.top <= height) {
            a = r;
        }
    }
    // Left and top must be clamped first, as they are the lower bounds for right and bottom; the
    // area can become empty but not inverted.
    a.left = std::clamp(a.left, 0, width);
    a.top = std::clamp(a.top, 0, height);
    a.right = std::clamp(a.right, a.left, width);
    a.bottom = std::clamp(a.bottom, a.top, height);
    return a;
}

// State of one column while lines are read top down, so vertical edges need no second pass.
// ulTopRun holds ink touching the area's top, ulRun the ink run now open. Under border exclusion
// bInTopRun falls to 0 at the column's first clear bit and stays there.
struct ColumnState {
    uint8_t bReserved = 0;
    uint8_t bInTopRun = 1;
    uint32_t ulTopRun = 0;
    uint32_t ulRun = 0;
};

// Ink edges over the area (GetEdgeNum); adds to the record and returns h + v.
uint64_t countInkEdges(const tagVUMIMAGEINFO& img, tagISBLANKINFO& rec, const tagRECT& area, bool border) {
    const int32_t cols = area.right - area.left;
    const int32_t lines = area.bottom - area.top;
    std::vector<ColumnState> column(size_t(std::max(cols, 0)));
    uint64_t h = 0;
    uint64_t v = 0;
    uint64_t lineFrame = 0;
    uint64_t columnFrame = 0;
    for (int32_t y = 0; y < lines; ++y) {
        const uint8_t* row = img.lpImage + int64_t{area.top + y} * img.lSync;
        const int64_t first = int64_t{img.lXpos} + area.left;
        // With border exclusion, ink from the left end up to the first clear bit is frame, not
        // content. Bits 11011001 give lead 2, one edge after the middle run and an open run of 1;
        // without exclusion the same line gives 2 edges.
        bool leading = border;
        uint64_t run = 0;
        uint64_t lead = 0;
        for (int32_t x = 0; x < cols; ++x) {
            ColumnState& col = column[size_t(x)];
            if (bitAt(row, first + x)) {
                if (leading) {
                    ++lead;
                } else {
                    ++run;
                }
                if (border && col.bInTopRun != 0) {
                    ++col.ulTopRun;
                } else {
                    ++col.ulRun;
                }
            } else {
                // An edge is counted where a run of ink ends, so a run still open at the end of
                // the line or column adds none.
                if (run != 0) {
                    ++h;
                    run = 0;
                }
                leading = false;
                if (border && col.bInTopRun != 0) {
                    col.bInTopRun = 0;
                } else if (col.ulRun != 0) {
                    ++v;
                    col.ulRun = 0;
                }
            }
        }
        if (border) {
            // run now holds the ink that reaches the right end, so lead + run is the part of the
            // line touching the frame.
            lineFrame += lead + run;
        }
    }
    if (border) {
        for (const ColumnState& col : column) {
            columnFrame += uint64_t{col.ulTopRun} + col.ulRun;
        }
    }
    rec.ulEdgeH = uint32_t(std::min<uint64_t>(h, UINT32_MAX));
    rec.ulEdgeV = uint32_t(std::min<uint64_t>(v, UINT32_MAX));
    // The tally adds to what the caller's record already holds, so several calls can build one
    // ratio; ulEdgeH and ulEdgeV are replaced instead.
    rec.ulCount = addSaturated(rec.ulCount, h + v);
    // Pixels count twice, once for the line scan and once for the column scan, and the frame
    // pixels of both scans are taken off.
    const uint64_t doubled = 2 * uint64_t(cols) * uint64_t(lines);
    rec.ulArea = addSaturated(rec.ulArea, doubled - std::min(doubled, lineFrame + columnFrame));
    return h + v;
}

// Ink (or paper) bits over the area (GetBitNum); adds to the record.
void countInkBits(const tagVUMIMAGEINFO& img, tagISBLANKINFO& rec, const tagRECT& area, bool border) {
    const int64_t cols = area.right - area.left;
    const int64_t lines = area.bottom - area.top;
    const bool inkIsOne = rec.bInkIsOne != 0;
    // Holds set bits, which are paper when bInkIsOne is 0; blankResult allows for that when it
    // compares.
    uint64_t counted = 0;
    uint64_t frame = 0;
    for (int64_t y = 0; y < lines; ++y) {
        const uint8_t* row = img.lpImage + (area.top + y) * img.lSync;
        const int64_t first = int64_t{img.lXpos} + area.left;
        if (!border) {
            counted += GetBitNumBit(row, first, cols);
            continue;
        }
        // Frame runs: set bits at either end when ink is one, clear bits otherwise.
        int64_t lead = 0;
        while (lead < cols && bitAt(row, first + lead) == inkIsOne) {
            ++lead;
        }
        // A line of ink from end to end is all frame. Leaving here also covers an area without
        // columns, and it guarantees the trailing scan below a bit to stop at.
        if (lead == cols) {
            frame += uint64_t(cols);
            continue;
        }
        int64_t trail = 0;
        while (bitAt(row, first + cols - 1 - trail) == inkIsOne) {
            ++trail;
        }
        frame += uint64_t(lead + trail);
        counted += GetBitNumBit(row, first + lead, cols - lead - trail);
    }
    rec.ulCount = addSaturated(rec.ulCount, counted);
    const uint64_t all = uint64_t(cols) * uint64_t(lines);
    rec.ulArea = addSaturated(rec.ulArea, all - std::min(all, frame));
}

// Thresholds up to 100 are whole percentages; larger ones are a packed ratio, which a nonzero
// denominator lifts to at least 65536. A tie is not blank.
uint32_t blankResult(tagISBLANKINFO& rec) {
    const uint64_t count = rec.ulCount;
    const uint64_t area = rec.ulArea;
    if (rec.ulThreshold <= 100) {
        // Rounded to the nearest percent: 5 of 1000 gives (500 + 500) / 1000 = 1. With bInkIsOne
        // set the compared value is 100 - 1 = 99, so a threshold of 98 yields blank and 99 does
        // not.
        const uint64_t ratio = area == 0 ? 0 : (count * 100 + area / 2) / area;
        rec.ulRatio = uint32_t(std::min<uint64_t>(ratio, UINT32_MAX));
        const int64_t value = rec.bInkIsOne != 0 ? 100 - int64_t(ratio) : int64_t(ratio);
        return value > int64_t(int32_t(rec.ulThreshold)) ? 1 : 0;
    }
    const tagSHORTRAT ratio = ToSHORTRAT(count, area);
    rec.ulRatio = PackSHORTRAT(ratio);
    const tagSHORTRAT threshold = UnpackSHORTRAT(rec.ulThreshold);
    return (rec.bInkIsOne != 0 ? ratio < threshold : ratio > threshold) ? 1 : 0;
}

// IsBlankPageEx2Binary: the area test on a 1-bit image.
uint32_t blankBinary(const tagVUMIMAGEINFO& img, tagISBLANKINFO& rec) {
    // The margins below shrink this local area, not rec.rcArea, which goes back to the caller.
    tagRECT area = testArea(rec, img.lWidth, img.lHeight);
    const bool border = excludesBorder(rec);
    if (edgeMethod(rec)) {
        // Keep 5 mm off every side where the area is large enough.
        const int32_t my = img.lYResolution * 50 / 254;
        const int32_t mx = img.lXResolution * 50 / 254;
        // At 300 dpi the margin is 300 * 50 / 254 = 59 pixels. If either margin is 0, neither is
        // applied; an axis too short for its margins keeps its full length.
        if (mx > 0 && my > 0) {
            if (area.bottom - area.top > 2 * my) {
                area.top += my;
                area.bottom -= my;
            }
            if (area.right - area.left > 2 * mx) {
                area.left += mx;
                area.right -= mx;
            }
        }
        countInkEdges(img, rec, area, border);
    } else {
        countInkBits(img, rec, area, border);
    }
    return blankResult(rec);
}

// Binarize: the whole page to 1 bit, set where darker than the level.
bool binarizeForBlankTest(tagVUMIMAGEINFO* bin, const tagVUMIMAGEINFO& page, uint32_t level) {
    const bool colour = page.lSpp == 3;
    const int32_t slice = level >= 1 && level <= 255 ? int32_t(level) : (colour ? 75 : 90);
    // lLine 0 marks a page start, where lSlice1 is the level that applies.
    tagBINFUNCINFO b{kBinFuncInfoSize, colour ? 4 : 0, slice, colour ? slice : 0, 0, nullptr};
    tagVUMIMAGEINFO src = page;
    src.lXpos = 0;
    src.lYpos = 0;
    const int r = BinalizeRectEx(bin, &src, &b);
    // Needed after a failure too, since the functor may have been created before the call failed.
    ReleaseBinalizeHandle(&b);
    return r == 0;
}

// IsBlankPageEx2GrayScale on an 8-bit or 24-bit page.
uint32_t blankGray(const tagVUMIMAGEINFO& page, tagISBLANKINFO& rec) {
    // Both options work on single bits, so the page is binarised first. On this path ulLevel 0
    // selects the default slice, while in the histogram below it means that no bin is ink.
    if (edgeMethod(rec) || excludesBorder(rec)) {
        CImageInfoPtr bin;
        if (!bin.CreateImage(page.lWidth, alignedSync(page.lWidth, 1), page.lHeight, 1, 1, page.lXResolution,
                             page.lYResolution)) {
            IpSetLastError(8);
            return 0;
        }
        if (!binarizeForBlankTest(bin->Info(), page, rec.ulLevel)) {
            // An error set during binarisation is kept and 13 is the fallback. Some error must be
            // set, because a plain 0 would read as "not blank".
            if (IpGetLastError() == 0) {
                IpSetLastError(13);
            }
            return 0;
        }
        return blankBinary(*bin->Info(), rec);
    }
    // Histogram method: the darkest ulLevel bins are ink; the area plays no part.
    if (rec.ulLevel > 256) {
        IpSetLastError(87);
        return 0;
    }
    tagHISTOGRAM_INFO hist{};
    hist.ulSize = kHistogramInfoSize;
    tagVUMIMAGEINFO src = page;
    const uint32_t samples = GetHistogram(&src, &hist);
    uint64_t ink = 0;
    // The check above keeps the index within 256 bins; a level of 256 makes the whole histogram
    // ink.
    for (uint32_t i = 0; i < rec.ulLevel; ++i) {
        ink += hist.ulCount[i];
    }
    rec.ulCount = addSaturated(rec.ulCount, ink);
    rec.ulArea = addSaturated(rec.ulArea, samples);
    return blankResult(rec);
}

// The area of bDetectArea as left, top, right, bottom: the content inside the dark
// frame, or the whole image when none is found; a mode whose second byte is 0 shrinks
// it by 10 % on each side.
tagRECT detectedArea(const tagVUMIMAGEINFO& page, const tagISBLANKINFO& rec) {
    const int32_t w = page.lWidth;
    const int32_t h = page.lHeight;
    tagDETWAKUINFO det{};
    det.ulSize = kDetWakuInfoSize;
    det.lRunX = rec.lFrameRunX;
    det.lRunY = rec.lFrameRunY;
    det.lLevel = rec.ulSize >= 60 ? rec.lFrameLevel : 0;
    tagVUMIMAGEINFO src = page;
    // Finding no frame is not a failure here, so the last error is put back after DetectWidth;
    // otherwise IsBlankPageEx2 would drop the result.
    const uint32_t saved = IpGetLastError();
    int32_t x = 0;
    int32_t y = 0;
    int32_t dw = w;
    int32_t dh = h;
    if (DetectWidth(&src, &det) != nullptr && det.lWidth > 0 && det.lHeight > 0) {
        x = det.lX;
        y = det.lY;
        dw = det.lWidth;
        dh = det.lHeight;
    }
    IpSetLastError(saved);
    if (((modeOf(rec) >> 8) & 0xFF) == 0) {
        // The margins are tenths of the page, not of the detected box: on a page 1000 wide, a box
        // of 900 shrinks to 700. If either side would go negative, the whole page is used.
        const int32_t mx = w * 10 / 100;
        const int32_t my = h * 10 / 100;
        if (dw - 2 * mx >= 0 && dh - 2 * my >= 0) {
            x += mx;
            y += my;
            dw -= 2 * mx;
            dh -= 2 * my;
        } else {
            x = 0;
            y = 0;
            dw = w;
            dh = h;
        }
    }
    return {x, y, x + dw, y + dh};
}

bool pageGeometryOk(const tagVUMIMAGEINFO& page) {
    // The bit offset lXpos counts on 1-bit pages only; the others are binarised whole.
    const int32_t xpos = page.lBps * page.lSpp == 1 ? page.lXpos : 0;
    if (page.lWidth < 0 || page.lHeight < 0 || page.lSync < 0 || xpos < 0) {
        return false;
    }
    // In line order the samples lie in separate plane lines, so 100 pixels of 24 bits need 100
    // bytes per plane line instead of 300.
    const int32_t samples = page.dwRGBOrder == Vum::LINE_ORDER ? 1 : page.lSpp;  // in one plane line
    const int64_t bits = int64_t{xpos} + int64_t{page.lWidth} * page.lBps * samples;
    return bits <= int64_t{page.lSync} * 8;
}

}  // namespace

// Returns 1 for blank and 0 for both "not blank" and failure; the last error tells them apart,
// except that an unsupported depth returns 0 with the error still 0.
uint32_t IsBlankPageEx2(tagVUMIMAGEINFO* page, tagISBLANKINFO* info) {
    IpSetLastError(0);
    if (page == nullptr || page->lpImage == nullptr || info == nullptr) {
        IpSetLastError(8);
        return 0;
    }
    const int32_t depth = page->lBps * page->lSpp;
    if (depth != 1 && depth != 8 && depth != 24) {
        return 0;
    }
    if (!pageGeometryOk(*page)) {
        IpSetLastError(13);
        return 0;
    }
    tagISBLANKINFO rec = readRecord(info);
    if (rec.ulSize >= kDetectEnd && rec.bDetectArea != 0) {
        // Must come before the test, which reads its area from this copy.
        rec.rcArea = detectedArea(*page, rec);
    }
    const uint32_t result = depth == 1 ? blankBinary(*page, rec) : blankGray(*page, rec);
    if (IpGetLastError() != 0) {
        return 0;
    }
    // The caller's record is untouched up to here, so a failed call leaves its running totals as
    // they were.
    info->ulCount = rec.ulCount;
    info->ulArea = rec.ulArea;
    info->ulRatio = rec.ulRatio;
    if (info->ulSize >= kAreaEnd) {
        info->rcArea = rec.rcArea;
    }
    if (info->ulSize >= kEdgeOutEnd) {
        info->ulEdgeH = rec.ulEdgeH;
        info->ulEdgeV = rec.ulEdgeV;
    }
    return result;
}

// ---- CountEdge ----

namespace CountEdgeFunc {
namespace {

// 64 bits of row from byte `byte` on, most significant bit first; bits at or past
// `width` read as 0.
inline uint64_t load64(const uint8_t* row, int64_t byte, int32_t width) {
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    uint64_t w = 0;
    // The fast path needs all 8 bytes inside the row; nearer the end, bytes are gathered singly so
    // that nothing past the row is read. The swap puts the leftmost pixel in the top bit.
    if (byte + 8 <= rowBytes) {
        std::memcpy(&w, row + byte, 8);
        w = __builtin_bswap64(w);
    } else {
        for (int64_t i = 0; i < 8 && byte + i < rowBytes; ++i) {
            w |= uint64_t{row[byte + i]} << (56 - 8 * i);
        }
    }
    // Padding after the last pixel may hold anything and is cleared: with width 70 and byte 8,
    // keep is 6 and the top 6 bits survive. Values of 0 or less are split off because a negative
    // shift is undefined.
    const int64_t keep = int64_t{width} - byte * 8;
    if (keep < 64) {
        w = keep <= 0 ? 0 : w & ~(~uint64_t{0} >> keep);
    }
    return w;
}

// The bits of [lo, hi) in the 64-bit chunk that starts at bit base.
inline uint64_t rangeMask(int64_t base, int64_t lo, int64_t hi) {
    // Positions count from the most significant bit: base 64, lo 70, hi 80 gives a = 6 and b = 16,
    // so bits 6 to 15 are set.
    const int64_t a = std::max<int64_t>(lo - base, 0);
    const int64_t b = std::min<int64_t>(hi - base, 64);
    if (b <= a) {
        return 0;
    }
    uint64_t m = ~uint64_t{0} >> a;
    // A shift by 64 is undefined, so a range reaching the chunk's end skips this cut.
    if (b < 64) {
        m &= ~(~uint64_t{0} >> b);
    }
    return m;
}

// The count, inlined twice: once as it is and once where the bit count is one
// instruction.
[[gnu::always_inline]] inline void countEdges(const uint8_t* px, int32_t width, int32_t height, int32_t sync,
                                              const Vum::tagRECT& area, uint64_t* x, uint64_t* y) {
    // Changes count in both directions, ink to paper and back, unlike in countInkEdges. The area's
    // last column and line are compared with the page pixels just beyond them, where the page has
    // any.
    uint64_t ex = 0;
    uint64_t ey = 0;
    // Rounding down to a multiple of 64 makes start / 8 a whole byte; rangeMask removes the pixels
    // left of the area.
    const int64_t start = int64_t{area.left} / 64 * 64;
    for (int32_t line = area.top; line < area.bottom; ++line) {
        const uint8_t* row = px + int64_t{line} * sync;
        const uint8_t* below = line + 1 < height ? row + sync : nullptr;
        uint64_t cur = load64(row, start / 8, width);
        for (int64_t base = start; base < area.right; base += 64) {
            const uint64_t next = load64(row, base / 8 + 8, width);
            // Compares pixels with their right neighbours, the chunk's last one with the top bit
            // of next. A chunk starting 0110 shifts to 1100, and the XOR 1010 marks two changes.
            uint64_t dx = cur ^ ((cur << 1) | (next >> 63));
            // The last column has no right neighbour.
            if (width - 1 >= base && width - 1 < base + 64) {
                // Bits past the width read as 0, so ink in the last column would otherwise count
                // as a change.
                dx &= ~(uint64_t{1} << (63 - (width - 1 - base)));
            }
            const uint64_t m = rangeMask(base, area.left, area.right);
            ex += uint64_t(__builtin_popcountll(dx & m));
            if (below != nullptr) {
                ey += uint64_t(__builtin_popcountll((cur ^ load64(below, base / 8, width)) & m));
            }
            cur = next;
        }
    }
    *x = ex;
    *y = ey;
}

// Uses the popcnt instruction, so it may run only after the processor check in CountBinaryEdges.
[[gnu::target("popcnt")]] void countEdgesPopcnt(const uint8_t* px, int32_t width, int32_t height,
                                                int32_t sync, const Vum::tagRECT& area, uint64_t* x,
                                                uint64_t* y) {
    countEdges(px, width, height, sync, area, x, y);
}

}  // namespace

void CountBinaryEdges(const uint8_t* px, int32_t width, int32_t height, int32_t sync,
                      const Vum::tagRECT& area, uint64_t* x, uint64_t* y) {
    // The processor is probed once, on the first call, and both paths give the same counts. The
    // area must already lie within the page, as clippedArea ensures, because the counting loops do
    // not check it.
    static const bool popcnt = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    if (popcnt) {
        countEdgesPopcnt(px, width, height, sync, area, x, y);
    } else {
        countEdges(px, width, height, sync, area, x, y);
    }
}

namespace {

// Changes between horizontal neighbours in x and vertical ones in y, in 64 bits so that three
// planes can be added before CountEdge caps them.
struct Counts {
    uint64_t x = 0;
    uint64_t y = 0;
};

// The area clipped to the page: 0 <= left <= right <= width, 0 <= top <= bottom <= height.
Vum::tagRECT clippedArea(const tagCOUNT_EDGE_INFO& rec, int32_t width, int32_t height) {
    // Unlike testArea, this has no fallback to the whole page: an empty or reversed area gives
    // zero counts.
    Vum::tagRECT a{};
    a.left = std::clamp(rec.lLeft, 0, width);
    a.right = std::clamp(rec.lRight, a.left, width);
    a.top = std::clamp(rec.lTop, 0, height);
    a.bottom = std::clamp(rec.lBottom, a.top, height);
    return a;
}

Counts binaryEdgeCount(const tagVUMIMAGEINFO& img, const tagCOUNT_EDGE_INFO& rec) {
    // load64 goes by the width, so a line shorter than its pixels would be read past its end.
    if (img.lSync < (int64_t{img.lWidth} + 7) / 8) {
        throw new CExcp(-1);
    }
    Counts c;
    CountBinaryEdges(img.lpImage, img.lWidth, img.lHeight, img.lSync,
                     clippedArea(rec, img.lWidth, img.lHeight), &c.x, &c.y);
    return c;
}

Counts grayEdgeCount(const tagVUMIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec) {
    CImageInfoPtr bin;
    if (!bin.CreateImage(page.lWidth, alignedSync(page.lWidth, 1), page.lHeight, 1, 1, page.lXResolution,
                         page.lYResolution)) {
        throw new CExcp(8);
    }
    // A fresh record per call keeps one colour plane's functor and line count out of the next.
    tagBINFUNCINFO b{kBinFuncInfoSize, int32_t(rec.ulMethod), int32_t(rec.ulParam1), int32_t(rec.ulParam2), 0,
                     nullptr};
    tagVUMIMAGEINFO src = page;
    src.lXpos = 0;
    src.lYpos = 0;
    const int r = BinalizeRectEx(bin->Info(), &src, &b);
    ReleaseBinalizeHandle(&b);
    if (r != 0) {
        // An unbinarised page would count as blank: report it.
        const uint32_t code = IpGetLastError();
        throw new CExcp(code != 0 ? int32_t(code) : 87);
    }
    return binaryEdgeCount(*bin->Info(), rec);
}

Counts colorEdgeCount(const tagVUMIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec) {
    CImageInfoPtr gray;
    if (!gray.CreateImage(page.lWidth, alignedSync(page.lWidth, 8), page.lHeight, 8, 1, page.lXResolution,
                          page.lYResolution)) {
        throw new CExcp(8);
    }
    CExtractRGBElementFromColor extract;
    Counts sum;
    // The gray image is reused, so a plane must be counted before the next one overwrites it.
    for (int element : {0, 2, 1}) {
        extract.Rect(gray->Info(), &page, element);
        const Counts c = grayEdgeCount(*gray->Info(), rec);
        sum.x += c.x;
        sum.y += c.y;
    }
    // The result is the mean per plane, rounded down: 10, 10 and 12 give 32 / 3 = 10. lSpp cannot
    // be 0, as CountEdge comes here for a depth of 24.
    sum.x /= uint64_t(page.lSpp);
    sum.y /= uint64_t(page.lSpp);
    return sum;
}

}  // namespace
}  // namespace CountEdgeFunc

// Returns 0 on success and -1 on failure. An unsupported depth also returns 0, leaving the counts
// in the record unchanged.
int32_t CountEdge(tagVUMIMAGEINFO* page, tagCOUNT_EDGE_INFO* info) {
    using namespace CountEdgeFunc;
    IpSetLastError(0);
    try {
        if (info == nullptr || info->ulSize < kCountEdgeInfoSize) {
            throw new CExcp(-1);
        }
        tagCOUNT_EDGE_INFO rec{};
        // The size check above comes first so that this copy stays within the caller's record.
        std::memcpy(&rec, info, kCountEdgeInfoSize);
        if (page == nullptr || page->lpImage == nullptr || page->lWidth < 0 || page->lHeight < 0) {
            throw new CExcp(-1);
        }
        const int32_t depth = page->lBps * page->lSpp;
        Counts c;
        if (depth == 1) {
            c = binaryEdgeCount(*page, rec);
        } else if (depth == 8) {
            c = grayEdgeCount(*page, rec);
        } else if (depth == 24) {
            c = colorEdgeCount(*page, rec);
        } else {
            return 0;
        }
        info->ulEdgeX = uint32_t(std::min<uint64_t>(c.x, UINT32_MAX));
        info->ulEdgeY = uint32_t(std::min<uint64_t>(c.y, UINT32_MAX));
        return 0;
    } catch (CExcp* e) {
        // The exception arrives by pointer, so its code is read before the delete that frees it.
        IpSetLastError(uint32_t(e->lCode));
        delete e;
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
