/*
 * Finds the light content of a scanned page against its dark surround and writes position and size
 * into the caller's record. One route turns bit lines into alternating set and clear run lengths,
 * wipes out the short runs and takes what lies between the set margins; the full-page search
 * applies it to lines first and then to columns built from the line results. The other route
 * averages the page into coarse cells, thresholds and filters them, and narrows a rectangle by
 * lines and columns in turn. A set bit is background in the first route but content in the second.
 * Errors inside the page searches travel as exceptions and come out as a null return.
 */
#include "VumIp/waku.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "VumIp/Binalize.h"
#include "VumIp/Hist.h"
#include "VumIp/ImageInfoPtr.h"

namespace {

// Splits a byte, high bit first, into (set, clear) length pairs. A byte that starts clear gets a
// leading 0, and an odd count is padded with 0, so ulCount is even: 0x3C gives 0, 2, 4, 2. The
// longest case, 0x55, needs nine lengths and is padded to ten; entries past ulCount stay 0.
constexpr tagBWLENENTRY makeEntry(unsigned v) {
    tagBWLENENTRY e{};
    uint32_t n = 0;
    bool set = true;  // runs alternate set, clear, starting with set
    uint16_t run = 0;
    for (int b = 7; b >= 0; --b) {
        const bool bit = ((v >> b) & 1) != 0;
        if (bit != set) {
            e.wLen[n++] = run;
            run = 0;
            set = !set;
        }
        ++run;
    }
    e.wLen[n++] = run;
    if ((n & 1) != 0) {
        e.wLen[n++] = 0;
    }
    e.ulCount = n;
    return e;
}

constexpr std::array<tagBWLENENTRY, 256> makeTable() {
    std::array<tagBWLENENTRY, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        t[v] = makeEntry(v);
    }
    return t;
}

constexpr std::array<tagBWLENENTRY, 256> kTable = makeTable();

// Carries a last-error code from deep inside a page search to its catch block, which passes it to
// IpSetLastError.
struct Bad {
    uint32_t code;
};

// Code 8 is the one the searches also report for a failed allocation.
void need(bool ok) {
    if (!ok) {
        throw Bad{8};
    }
}

// Counts the set pixels before the first clear one, which is the index where content starts. An
// entirely set line gives `bits`, and a line that begins clear gives 0.
int32_t lineStart(const tagBWT* runs, int32_t n, int32_t bits) {
    int64_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
        s += runs[i].wBlack;
        if (runs[i].wWhite != 0 || s >= bits) {
            break;
        }
    }
    return int32_t(std::min<int64_t>(s, bits));
}

// Index of the last pixel before the trailing set run. With 100 pixels in pairs {5, 90}, {5, 0}
// the trailing run is 5, so the end is 94 while lineStart gives 5.
int32_t lineEnd(const tagBWT* runs, int32_t n, int32_t bits) {
    int64_t t = 0;
    for (int32_t i = n - 1; i >= 0 && runs[i].wWhite == 0; --i) {
        t += runs[i].wBlack;
    }
    return int32_t(int64_t{bits} - 1 - t);
}

struct Thresholds {
    int32_t x;
    int32_t y;
};

// Shortest run, in pixels, that survives dot erasing. At resolution 300 the default 2000 gives
// 600000 / 25400 = 23. The floor ux / 254 is 7 for 2000, the value resolution 100 would give, so a
// low or zero resolution cannot switch the erasing off.
Thresholds thresholds(const tagVUMIMAGEINFO& page, const tagDETWAKUINFO& info) {
    int64_t ux = 2000;
    int64_t uy = 2000;
    int64_t px = int64_t{page.lXResolution} * 20 / 254;
    int64_t py = int64_t{page.lYResolution} * 20 / 254;
    // ulSize tells how much of the record the caller filled in; lRunX and lRunY may be read only
    // from 36 bytes on, and lLevel, in the searches below, only from 40.
    if (info.ulSize >= 36) {
        ux = info.lRunX != 0 ? info.lRunX : 2000;
        uy = info.lRunY != 0 ? info.lRunY : 2000;
        px = ux * page.lXResolution / 25400;
        py = uy * page.lYResolution / 25400;
    }
    return {int32_t(std::max(px, ux / 254)), int32_t(std::max(py, uy / 254))};
}

// Pixel 0 is the high bit of byte 0, the same order makeEntry reads.
void setBit(uint8_t* line, int64_t i) {
    line[i >> 3] |= uint8_t(0x80 >> (i & 7));
}
void clearBit(uint8_t* line, int64_t i) {
    line[i >> 3] &= uint8_t(~(0x80 >> (i & 7)));
}

// A 1-bit copy of an 8-bit or 24-bit page, set where darker than the level.
bool binarise(CImageInfoPtr& bin, const tagVUMIMAGEINFO& page, int32_t level) {
    // Rows are padded to whole 4-byte units: a width of 33 gives 64 / 32 * 4 = 8 bytes.
    need(bin.CreateImage(page.lWidth, int32_t((int64_t{page.lWidth} + 31) / 32 * 4), page.lHeight, 1, 1,
                         page.lXResolution, page.lYResolution));
    if (Binalise(bin->Info(), &page, 0, level) != 0) {
        return false;
    }
    // Binalise leaves the light pixels set, so the image must be turned over here: the run-length
    // code takes set pixels as background.
    bin->Reverse();
    return true;
}

}  // namespace

const tagBWLENENTRY BWLenTable[256] = {
#define E(i) kTable[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

// Pairs are emitted byte by byte and not joined across byte borders, so CheckBWLenData has to
// follow before lengths mean anything. `runs` needs room for five pairs per started byte.
int32_t MakeBWLenData(tagBWT* runs, const uint8_t* line, int32_t bits) {
    if (bits <= 0) {
        return 0;
    }
    int32_t n = 0;
    const int32_t whole = bits / 8;
    for (int32_t i = 0; i < whole; ++i) {
        const tagBWLENENTRY& e = BWLenTable[line[i]];
        for (uint32_t k = 0; k < e.ulCount; k += 2) {
            runs[n++] = {e.wLen[k], e.wLen[k + 1]};
        }
    }
    const int32_t r = bits % 8;
    if (r != 0) {
        // Masks off the bits past the line's end, then clips the lengths to the r real pixels.
        // With r = 3 and bits 101, the masked byte 0xA0 reads 1, 1, 1, 5 and is clipped to 1, 1,
        // 1, 0. Five pairs are written whatever the byte; the empty ones drop out in
        // CheckBWLenData.
        const tagBWLENENTRY& e = BWLenTable[line[whole] & uint8_t(0xFF << (8 - r))];
        uint32_t left = uint32_t(r);
        uint32_t len[10] = {};
        for (int k = 0; k < 10; ++k) {
            len[k] = std::min<uint32_t>(e.wLen[k], left);
            left -= len[k];
        }
        for (int k = 0; k < 10; k += 2) {
            runs[n++] = {len[k], len[k + 1]};
        }
    }
    return n;
}

// Joins pairs in place and returns the new count; `out` never passes `i`, so nothing unread is
// overwritten. Afterwards only the first pair can have no set run and only the last no clear run.
int32_t CheckBWLenData(tagBWT* runs, int32_t count) {
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        const tagBWT cur = runs[i];
        if (cur.wBlack == 0 && cur.wWhite == 0) {
            continue;
        }
        // The pair continues its predecessor when no clear run ended that one or no set run opens
        // this one: {3, 0}, {5, 2}, {0, 8} becomes {8, 2} and then {8, 10}.
        if (out > 0 && (runs[out - 1].wWhite == 0 || cur.wBlack == 0)) {
            runs[out - 1].wBlack += cur.wBlack;
            runs[out - 1].wWhite += cur.wWhite;
        } else {
            runs[out++] = cur;
        }
    }
    return out;
}

// Turns set runs (`which` non-zero) or clear runs shorter than the threshold into the other kind.
// Each pair keeps its total length, but zero lengths remain, so CheckBWLenData must run before the
// neighbours count as one run.
void BWTDotEraseCore(tagBWT* runs, int32_t count, int32_t threshold, int32_t which) {
    // A negative threshold would become a huge unsigned value and erase everything; as 0 it erases
    // nothing.
    const uint32_t t = uint32_t(std::max(threshold, 0));
    for (int32_t i = 0; i < count; ++i) {
        if (which != 0) {
            if (runs[i].wBlack < t) {
                runs[i].wWhite += runs[i].wBlack;
                runs[i].wBlack = 0;
            }
        } else if (runs[i].wWhite < t) {
            runs[i].wBlack += runs[i].wWhite;
            runs[i].wWhite = 0;
        }
    }
}

// Fills short clear runs first so that broken background joins up before short set runs are
// erased. With threshold 23, inner set runs of 15, split by a gap of 3, become one run of 33 and
// stay; in the other order both would vanish.
int32_t BWTDotErase(tagBWT* runs, int32_t count, int32_t t1, int32_t t2) {
    const int32_t t = std::max(t1, t2);
    BWTDotEraseCore(runs, count, t, 0);
    count = CheckBWLenData(runs, count);
    // The first and last pairs are left out, so a narrow background margin at either end of the
    // line still counts as margin.
    if (count > 2) {
        BWTDotEraseCore(runs + 1, count - 2, t, 1);
    }
    return CheckBWLenData(runs, count);
}

// Writes only lX and lWidth of `info` and returns a pointer to lX, never null. `runs` is scratch
// space that the caller can reuse from line to line.
int32_t* DetectWidthBin(tagBWT* runs, const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1,
                        int32_t t2) {
    int32_t n = MakeBWLenData(runs, line, bits);
    n = CheckBWLenData(runs, n);
    n = BWTDotErase(runs, n, t1, t2);
    const int32_t start = lineStart(runs, n, bits);
    const int32_t end = lineEnd(runs, n, bits);
    // A line without content, and also a span of a single pixel, is reported as width 0.
    if (end <= start) {
        info->lX = 0;
        info->lWidth = 0;
    } else {
        info->lX = start;
        info->lWidth = end - start + 1;
    }
    return &info->lX;
}

// Allocates its own scratch runs. A failed allocation leaves as a thrown int, not as
// std::bad_alloc, so callers need a handler for int.
int32_t* DetectWidthBin(const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1, int32_t t2) {
    std::unique_ptr<tagBWT[]> runs(new (std::nothrow) tagBWT[BWLenCapacity(bits)]);
    if (!runs) {
        throw int(8);
    }
    return DetectWidthBin(runs.get(), line, bits, info, t1, t2);
}

// Takes each line's content span, then moves inwards from both sides to the first column that
// enough lines reach, and last finds the vertical span from the lines that had content. Formats
// other than 1-bit, 8-bit gray and 24-bit return null without setting an error code.
int32_t* DetectWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (page == nullptr || info == nullptr || page->lpImage == nullptr || page->lWidth < 0 ||
        page->lHeight < 0) {
        IpSetLastError(87);
        return nullptr;
    }
    try {
        const int32_t level = info->ulSize >= 40 ? info->lLevel : 0;
        const int32_t depth = page->lBps * page->lSpp;
        CImageInfoPtr bin;
        const tagVUMIMAGEINFO* img = page;
        if ((page->lBps == 8 && page->lSpp == 1) || (page->lBps == 8 && page->lSpp == 3)) {
            if (!binarise(bin, *page, level)) {
                const uint32_t code = IpGetLastError();
                // The binarisation may fail without leaving a code; 8 then stands in, so the
                // failure does not read as success.
                throw Bad{code != 0 ? code : 8};
            }
            img = bin->Info();
        } else if (depth != 1) {
            return nullptr;
        }
        const int32_t w = img->lWidth;
        const int32_t h = img->lHeight;
        const Thresholds t = thresholds(*page, *info);
        std::vector<tagBWT> runs;
        std::vector<uint8_t> noContent;
        std::vector<int32_t> starts;
        std::vector<int32_t> ends;
        std::vector<uint8_t> column;
        try {
            runs.resize(BWLenCapacity(std::max(w, h)));
            // Every line starts out marked as empty; the loop below clears the bit of each line in
            // which content is found.
            noContent.assign(size_t(h + 7) / 8, 0xFF);
            // An empty line keeps a start far to the right of real columns, so the sweep from the
            // left does not count it.
            starts.assign(size_t(h), 0x7FFFFFF);
            ends.assign(size_t(h), 0);
            column.assign(size_t(h + 7) / 8, 0);
        } catch (const std::bad_alloc&) {
            throw Bad{8};
        }
        tagDETWAKUINFO ext{};
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* line = img->lpImage + int64_t{y} * img->lSync;
            DetectWidthBin(runs.data(), line, w, &ext, t.x, t.y);
            if (ext.lWidth != 0) {
                starts[size_t(y)] = ext.lX;
                ends[size_t(y)] = ext.lX + ext.lWidth - 1;
                clearBit(noContent.data(), y);
            }
        }
        // A column belongs to the content once enough consecutive lines reach it.
        const auto sweep = [&](int32_t x, bool fromLeft) {
            for (int32_t y = 0; y < h; ++y) {
                // Moving inwards, more and more lines satisfy this test, so the first column that
                // passes the sweep is the outermost one with enough support.
                const bool in = fromLeft ? starts[size_t(y)] <= x : ends[size_t(y)] >= x;
                if (in) {
                    clearBit(column.data(), y);
                } else {
                    setBit(column.data(), y);
                }
            }
            // The erasing in DetectWidthBin makes this robust: with a threshold of 23, a piece
            // jutting out over 10 lines is filled in as background, while one over 40 lines moves
            // the edge.
            DetectWidthBin(runs.data(), column.data(), h, &ext, t.x, t.y);
            return ext.lWidth != 0;
        };
        int32_t left = 0;
        for (int32_t x = 0; x < w; ++x) {
            if (sweep(x, true)) {
                left = x;
                break;
            }
        }
        int32_t right = 0;
        for (int32_t x = w - 1; x >= 0; --x) {
            if (sweep(x, false)) {
                right = x;
                break;
            }
        }
        // Also covers the case where no column passed, as both values are then still 0, and a page
        // of width 0.
        if (left >= w || left >= right) {
            info->lX = 0;
            info->lWidth = 0;
        } else {
            info->lX = left;
            info->lWidth = right - left + 1;
        }
        // The per-line marks are read as one line of h pixels, so the horizontal result fields
        // hold the vertical position and height.
        DetectWidthBin(runs.data(), noContent.data(), h, &ext, t.x, t.y);
        info->lY = ext.lX;
        info->lHeight = ext.lWidth;
        return &info->lX;
    } catch (const Bad& b) {
        IpSetLastError(b.code);
    } catch (int code) {
        IpSetLastError(uint32_t(code));
    }
    return nullptr;
}

namespace {

// Line y of a one-sample page as a bit line (set = dark); null for 8-bit lines that
// cannot be converted.
const uint8_t* bitLine(const tagVUMIMAGEINFO& page, int32_t y, int32_t level, std::vector<uint8_t>& buf) {
    const uint8_t* src = page.lpImage + int64_t{y} * page.lSync;
    if (page.lBps == 1) {
        return src;
    }
    buf.assign(size_t(page.lWidth + 7) / 8, 0);
    Gray2Bin(buf.data(), src, page.lWidth, level >= 1 && level <= 255 ? level : 80);
    return buf.data();
}

bool sampleable(const tagVUMIMAGEINFO* page, const tagDETWAKUINFO* info) {
    return page != nullptr && info != nullptr && page->lpImage != nullptr && page->lSpp == 1 &&
           page->lHeight >= 1 && page->lWidth >= 0;
}

}  // namespace

int32_t* DetectLineWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (!sampleable(page, info)) {
        return nullptr;
    }
    try {
        const int32_t level = info->ulSize >= 40 ? info->lLevel : 0;
        std::vector<uint8_t> buf;
        std::vector<tagBWT> runs(BWLenCapacity(page->lWidth));
        const uint8_t* line = bitLine(*page, 0, level, buf);
        const Thresholds t = thresholds(*page, *info);
        tagDETWAKUINFO ext{};
        DetectWidthBin(runs.data(), line, page->lWidth, &ext, t.x, t.y);
        if (ext.lWidth != 0) {
            info->lX = ext.lX;
            info->lWidth = ext.lX + ext.lWidth - 1;
        }
        return &info->lX;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Samples three lines instead of the whole page and takes the outermost start and end among them,
// so content wider at one height is still covered. Lines without content are ignored.
int32_t* DetectLinesWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (!sampleable(page, info)) {
        return nullptr;
    }
    try {
        const int32_t level = info->ulSize >= 40 ? info->lLevel : 0;
        const Thresholds t = thresholds(*page, *info);
        std::vector<uint8_t> buf;
        std::vector<tagBWT> runs(BWLenCapacity(page->lWidth));
        int32_t lo = 0x7FFFFFFF;
        int32_t hi = -1;
        for (int k = 1; k <= 5; k += 2) {
            const int32_t y = page->lHeight * k / 6;
            tagDETWAKUINFO ext{};
            DetectWidthBin(runs.data(), bitLine(*page, y, level, buf), page->lWidth, &ext, t.x, t.y);
            if (ext.lWidth != 0) {
                lo = std::min(lo, ext.lX);
                hi = std::max(hi, ext.lX + ext.lWidth - 1);
            }
        }
        // With no content in any sample, lo is still the largest int and hi is -1, so this one
        // test catches that too.
        if (lo >= hi) {
            return nullptr;
        }
        // The whole width counts: a content reaching both sides is page width wide.
        info->lX = std::max(0, lo);
        info->lWidth = std::min(hi - lo + 1, page->lWidth);
        return &info->lX;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Counts single bits up to a byte border, then whole bytes, then the rest. For first 5 and 14 bits
// that is 3 + 8 + 3, so no byte beyond the last bit is read.
uint64_t GetBitNumBit(const uint8_t* line, int64_t first, int64_t bits) {
    uint64_t c = 0;
    int64_t b = first;
    const int64_t end = first + bits;
    for (; b < end && (b & 7) != 0; ++b) {
        c += (line[b >> 3] >> (7 - (b & 7))) & 1;
    }
    for (; b + 8 <= end; b += 8) {
        c += uint64_t(__builtin_popcount(line[b >> 3]));
    }
    for (; b < end; ++b) {
        c += (line[b >> 3] >> (7 - (b & 7))) & 1;
    }
    return c;
}

// Counts down one column: the byte offset and bit shift stay fixed while the row advances by
// `sync` bytes.
uint64_t GetBitNumBit(const uint8_t* first, int64_t column, int64_t lines, int64_t sync) {
    uint64_t c = 0;
    for (int64_t y = 0; y < lines; ++y) {
        c += (first[y * sync + (column >> 3)] >> (7 - (column & 7))) & 1;
    }
    return c;
}

uint64_t GetBitNumByte(const uint8_t* bytes, int64_t count) {
    return GetBitNumBit(bytes, 0, count * 8);
}

// Strictly darker than the level is set; a value equal to it is cleared. Each of the `width` bits
// is written either way, but later bits of the last byte keep their content.
void Gray2Bin(uint8_t* bits, const uint8_t* gray, int32_t width, int32_t level) {
    for (int32_t x = 0; x < width; ++x) {
        if (gray[x] < level) {
            setBit(bits, x);
        } else {
            clearBit(bits, x);
        }
    }
}

// The limit is inclusive here and in MemLLarge2Bin, so a value equal to it is marked by both.
// Unused bits of the last byte come out as 0, and a negative count writes nothing.
void MemLSmall2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit) {
    std::memset(bits, 0, size_t(std::max(count, 0) + 7) / 8);
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] <= limit) {
            setBit(bits, i);
        }
    }
}

void MemLLarge2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit) {
    std::memset(bits, 0, size_t(std::max(count, 0) + 7) / 8);
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] >= limit) {
            setBit(bits, i);
        }
    }
}

// Side of the square averaged into one cell, about 0.16 of the resolution (200 gives 32, 600 gives
// 96), so a cell covers much the same area of paper at each. Resolution 0 is treated like 300; an
// unlisted one gives -1, which DetectWaku rejects.
int32_t ReductionSize(int32_t resolution) {
    switch (resolution) {
        case 0:
            return 48;
        case 75:
            return 12;
        case 100:
            return 16;
        case 150:
            return 24;
        case 200:
            return 32;
        case 240:
            return 40;
        case 300:
            return 48;
        case 400:
            return 64;
        case 600:
            return 96;
        case 1200:
            return 192;
        default:
            return -1;
    }
}

// Returns 0 on success, and also for other formats, with the target untouched, so callers must
// check the format beforehand.
int Binalise(tagVUMIMAGEINFO* target, const tagVUMIMAGEINFO* source, int autoLevel, int32_t level) {
    const bool gray = source->lBps == 8 && source->lSpp == 1;
    const bool colour = source->lBps == 8 && source->lSpp == 3;
    if (!gray && !colour) {
        return 0;
    }
    int32_t slice = level >= 1 && level <= 255 ? level : (colour ? 75 : 90);
    // For gray pages the automatic level replaces even a valid `level` with the midpoint of the
    // two histogram values: 40 and 200 give 120. Colour pages ignore the request.
    if (gray && autoLevel != 0) {
        CHist hist;
        hist.Add(source);
        slice = (hist.Peek1() + hist.Peek2()) / 2;
    }
    tagBINFUNCINFO b{kBinFuncInfoSize, colour ? 6 : 0, slice, slice, 0, nullptr};
    // The positions are zeroed in a copy, so the caller's record stays as it was.
    tagVUMIMAGEINFO src = *source;
    src.lXpos = 0;
    src.lYpos = 0;
    const int r = BinalizeRectEx(target, &src, &b);
    // Released before the result is tested, so a failed binarisation gives up its handle too.
    ReleaseBinalizeHandle(&b);
    if (r != 0) {
        return r;
    }
    // The binarisation marks what is darker than the level; the callers here want
    // the rest.
    for (uint32_t i = 0; i < target->tImageSize; ++i) {
        target->lpImage[i] = uint8_t(~target->lpImage[i]);
    }
    return 0;
}

// Each target pixel becomes the mean of an f by f block: with f = 48, pixel (2, 1) averages the
// block whose corner is (96, 48).
void Reduct(tagVUMIMAGEINFO* target, const tagVUMIMAGEINFO* source, int32_t f) {
    tagVUMIMAGEINFO copy = *source;  // the wrapper rewrites its record's size
    const CImageInfo src(&copy);
    for (int32_t y = 0; y < target->lHeight; ++y) {
        uint8_t* out = target->lpImage + int64_t{y} * target->lSync;
        for (int32_t x = 0; x < target->lWidth; ++x) {
            const Vum::tagRECT block{x * f, y * f, f, f};
            out[x] = src.RectAve(&block);
        }
    }
}

const uint8_t DetFilterMask[8] = {0x01, 0x03, 0x05, 0x09, 0x11, 0x21, 0x41, 0x81};
const uint8_t DetFilterFullMask[8] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// The result spans both blocks and the gap between them: start 10, length 20 joined with start 35,
// length 5 gives start 10, length 30. The other block is emptied so it cannot be counted twice.
void CBlockLen::Marge(CBlockLen& other) {
    const int32_t start = std::min(lStart, other.lStart);
    const int32_t end = std::max(End(), other.End());
    Set(start, end - start);
    other.Init();
}

CImageInfoDetect::CImageInfoDetect(int32_t width, int32_t height, int32_t bps, int32_t spp)
    : CImageInfo(width, height, bps, spp, Vum::LINE_ORDER) {}

// Pixels outside the image read as clear, which lets pass() place its windows over the borders.
bool CImageInfoDetect::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_pInfo->lWidth || y >= m_pInfo->lHeight) {
        return false;
    }
    return (m_pInfo->lpImage[int64_t{y} * m_pInfo->lSync + (x >> 3)] & bBitMask[x & 7]) != 0;
}

// Has no range check, unlike pixel(); callers must clip the coordinates first.
void CImageInfoDetect::put(int32_t x, int32_t y, bool on) {
    uint8_t& b = m_pInfo->lpImage[int64_t{y} * m_pInfo->lSync + (x >> 3)];
    b = uint8_t(on ? (b | bBitMask[x & 7]) : (b & ~bBitMask[x & 7]));
}

// Windows start n - 1 pixels before the line so that every pixel, the first and
// the last included, lies between the ends of some window.
int32_t CImageInfoDetect::pass(int32_t n, bool rows, bool close) {
    const int32_t lines = rows ? m_pInfo->lHeight : m_pInfo->lWidth;
    const int32_t len = rows ? m_pInfo->lWidth : m_pInfo->lHeight;
    const auto at = [&](int32_t line, int32_t i) { return rows ? pixel(i, line) : pixel(line, i); };
    int32_t changed = 0;
    for (int32_t line = 0; line < lines; ++line) {
        bool any = false;
        for (int32_t i = 1 - n; i + 1 < len; ++i) {
            // Outside pixels are clear, so a window over the border never closes a gap, but
            // opening does remove a short run that touches the edge.
            if (at(line, i) != close || at(line, i + n) != close) {
                continue;
            }
            bool differs = false;
            for (int32_t k = i + 1; k < i + n && !differs; ++k) {
                differs = at(line, k) != close;
            }
            // Windows that are already uniform must not count as a change, or the loops in Filter
            // would never end.
            if (!differs) {
                continue;
            }
            for (int32_t k = std::max(i + 1, 0); k < i + n && k < len; ++k) {
                if (rows) {
                    put(k, line, close);
                } else {
                    put(line, k, close);
                }
            }
            any = true;
        }
        changed += any ? 1 : 0;
    }
    return changed;
}

int32_t CImageInfoDetect::CloseRows(int32_t n) {
    return pass(n, true, true);
}
int32_t CImageInfoDetect::CloseColumns(int32_t n) {
    return pass(n, false, true);
}
int32_t CImageInfoDetect::OpenRows(int32_t n) {
    return pass(n, true, false);
}
int32_t CImageInfoDetect::OpenColumns(int32_t n) {
    return pass(n, false, false);
}

// Small gaps are closed before small specks are removed, first at size 2 and then at 3. Columns
// are tried only when a row pass changes nothing, so each loop ends once both directions are
// stable. It must end, as closing only sets pixels and opening only clears them.
void CImageInfoDetect::Filter() {
    for (int32_t n = 2; n <= 3; ++n) {
        while (CloseRows(n) != 0 || CloseColumns(n) != 0) {
        }
        while (OpenRows(n) != 0 || OpenColumns(n) != 0) {
        }
    }
}

// Leaves the three longest runs of qualifying lines in slots 0 to 2, longest first; slot 3 is work
// space and ends up empty. Runs of 4, 9, 6 and 2 give 9, 6, 4. Of equal runs the earlier stays
// ahead.
template <class Count>
void CImageInfoDetect::collect(CBlockLen* list, int32_t first, int32_t n, Count count) {
    for (int k = 0; k < 4; ++k) {
        list[k].Init();
    }
    // The run being read grows in the last slot; once it ends it moves forward past
    // every shorter one and the slot is cleared for the next.
    const auto settle = [list] {
        for (int k = 3; k > 0 && list[k].lLength > list[k - 1].lLength; --k) {
            std::swap(list[k], list[k - 1]);
        }
        list[3].Init();
    };
    for (int32_t i = first; i < first + n; ++i) {
        // A line or column needs at least six set cells to count, so stray cells do not start or
        // extend a run.
        if (count(i) >= 6) {
            if (list[3].lLength == 0) {
                list[3].Set(i, 1);
            } else {
                ++list[3].lLength;
            }
        } else if (list[3].lLength != 0) {
            settle();
        }
    }
    // A run that reaches the last line has no following line to end it, so it is settled here.
    if (list[3].lLength != 0) {
        settle();
    }
}

void CImageInfoDetect::MargeBlockList(CBlockLen* list) {
    // Fixed before any merging, so the second candidate is not measured against an already
    // enlarged block.
    const int64_t longest = list[0].lLength;
    for (int k = 1; k <= 2; ++k) {
        // Only blocks longer than three quarters of the longest join it: beside 40, a block of 31
        // passes (124 > 120) and one of 30 does not. An empty slot never passes.
        if (int64_t{list[k].lLength} * 4 > longest * 3) {
            list[0].Marge(list[k]);
        }
    }
}

// rect is {x, y, width, height}. Each search narrows the rectangle to its longest
// span of lines (DetectH) or columns (DetectV), and from the second level on stops
// once that span covers the rectangle. The two alternate in a loop: the rectangle
// shrinks at every level, and a loop keeps deep searches off the stack.
int CImageInfoDetect::narrow(Vum::tagRECT& rect, bool lines) {
    // References into `rect`, so assigning them narrows the caller's rectangle; `bottom` and
    // `right` hold lengths here.
    int32_t& start = lines ? rect.top : rect.left;
    int32_t& length = lines ? rect.bottom : rect.right;
    const uint8_t* img = m_pInfo->lpImage;
    const int64_t sync = m_pInfo->lSync;
    CBlockLen list[4];
    collect(list, start, length, [&](int32_t i) {
        return lines ? GetBitNumBit(img + i * sync, rect.left, rect.right)
                     : GetBitNumBit(img + rect.top * sync, i, rect.bottom, sync);
    });
    MargeBlockList(list);
    ++nDepth;
    // The first level always goes on, even if its span covers everything, because the other
    // direction has not been searched yet.
    if (nDepth >= 2 && list[0].lLength >= length) {
        return 0;
    }
    // If nothing qualified, the length becomes 0; the following searches then find nothing either,
    // and the loop ends with an empty rectangle.
    start = list[0].lStart;
    length = list[0].lLength;
    return 1;
}

int CImageInfoDetect::DetectH(Vum::tagRECT& rect) {
    return narrow(rect, true);
}

int CImageInfoDetect::DetectV(Vum::tagRECT& rect) {
    return narrow(rect, false);
}

// Alternates line and column searches until one of them can narrow no further. nDepth must be 0 on
// entry to the loop, since narrow() uses it to recognise the first level.
Vum::tagRECT CImageInfoDetect::GetRect() {
    Vum::tagRECT rect{0, 0, m_pInfo->lWidth, m_pInfo->lHeight};
    nDepth = 0;
    while (DetectH(rect) != 0 && DetectV(rect) != 0) {
    }
    nDepth = 0;
    return rect;
}

// Works on a reduced copy: average into cells, binarise, filter, find the rectangle and scale it
// back to page pixels. Only 8-bit one-sample pages at a listed resolution are accepted.
int32_t* DetectWaku(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (page == nullptr || info == nullptr) {
        IpSetLastError(87);
        return nullptr;
    }
    try {
        if (!IsByteImage(page) || page->lSpp != 1 || page->lHeight <= 0) {
            throw Bad{uint32_t(-1)};
        }
        const int32_t f = ReductionSize(page->lXResolution);
        if (f < 0) {
            throw Bad{2};
        }
        const int32_t level = info->ulSize >= 40 ? info->lLevel : 0;
        // Rounded up so that a partial block at the right or bottom still gets a cell: 2481 pixels
        // at f = 48 give 52 cells.
        const int32_t rw = int32_t((int64_t{page->lWidth} + f - 1) / f);
        const int32_t rh = int32_t((int64_t{page->lHeight} + f - 1) / f);
        CImageInfo reduced(rw, rh, 8, 1, Vum::PIXEL_ORDER);
        need(reduced.Info() != nullptr && reduced.Info()->lpImage != nullptr);
        Reduct(reduced.Info(), page, f);
        CImageInfoDetect det(rw, rh, 1, 1);
        need(det.Info() != nullptr && det.Info()->lpImage != nullptr);
        // The result is used without turning it over, so light cells are set and count as content,
        // the opposite of the sense DetectWidth works with.
        if (Binalise(det.Info(), reduced.Info(), 0, level) != 0) {
            throw Bad{8};
        }
        det.Filter();
        const Vum::tagRECT r = det.GetRect();
        info->lReserved1 = 0;
        info->lReserved2 = 0;
        if (r.right > 0 && r.bottom > 0) {
            // The result runs between the centres of the outer cells. For f = 48, left 2 and 50
            // cells, lX is 96 + 24 = 120 and lWidth is 49 * 48 = 2352, ending at 2472, the centre
            // of cell 51.
            info->lX = int32_t(std::max<int64_t>(0, int64_t{f} * r.left + f / 2));
            info->lY = int32_t(std::max<int64_t>(0, int64_t{f} * r.top + f / 2));
            info->lWidth = int32_t(std::min<int64_t>(int64_t{r.right - 1} * f, page->lWidth));
            info->lHeight = int32_t(std::min<int64_t>(int64_t{r.bottom - 1} * f, page->lHeight));
            return &info->lX;
        }
        // Finding nothing zeroes the rectangle and returns null without setting an error code
        // here, whereas the failures above set one.
        info->lX = info->lY = info->lWidth = info->lHeight = 0;
    } catch (const Bad& b) {
        IpSetLastError(b.code);
    } catch (const std::bad_alloc&) {
        IpSetLastError(8);
    }
    return nullptr;
}
