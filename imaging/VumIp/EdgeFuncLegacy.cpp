// The legacy edge-emphasis form (12-byte record): one page at a time in the whole
// process, with the tables IntToByte and ExIntToByte.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "VumIp/EdgeFunc.h"
#include "core/Alloc.h"

using namespace Vum;
using namespace Vum::Rastro;

namespace {

constexpr int32_t kTableHalf = 1024;

// IntToByte: index -1024..1023 clamped to 0..255.
constexpr std::array<uint8_t, 2 * kTableHalf> makeIntToByte() {
    std::array<uint8_t, 2 * kTableHalf> t{};
    for (int32_t i = -kTableHalf; i < kTableHalf; ++i) {
        t[size_t(i + kTableHalf)] = uint8_t(std::clamp(i, 0, 255));
    }
    return t;
}
constexpr std::array<uint8_t, 2 * kTableHalf> IntToByteTable = makeIntToByte();

int32_t exIntToByte(int32_t code, int32_t i) {
    const int32_t m = i < 0 ? -i : i;
    switch (code) {
        case 1:
            return i / 16;
        case 3:
            return m <= 128 ? 0 : m <= 255 ? i / 16 : i / 8;
        case 4:
            return m <= 128 ? 0 : m <= 255 ? i / 4 : i / 2;
        case 5:
            return m <= 64 ? 0 : m <= 192 ? i / 2 : i;
        default:
            return 0;
    }
}

// The page in progress.
struct LegacyPage {
    bool active = false;
    int32_t code = 1;
    int32_t width = 0;                // edf_width
    int32_t planes = 1;               // planes processed: 1, or 3 for colour in line order
    bool grayPlanes = false;          // three planes treated as gray: plane 0 copied to 1 and 2
    int32_t line = 0;                 // edf_line: source lines read
    std::unique_ptr<uint8_t[]> heap;  // edf_heap: per plane the line above, the held line, the next
    std::array<int32_t, 2 * kTableHalf> ExIntToByteTable{};

    uint8_t* above(int32_t p) { return heap.get() + size_t(3 * p) * size_t(width); }
    uint8_t* held(int32_t p) { return above(p) + width; }
    uint8_t* next(int32_t p) { return above(p) + 2 * size_t(width); }
};

LegacyPage& page() {
    static LegacyPage edf_info;
    return edf_info;
}

struct Layout {
    int32_t planes;
    int64_t stride;
    bool gray;
};

// Gray, or three planes per line (ulRGBOrder bit value 1; bit value 2: gray planes).
bool layoutOf(const tagVUMIMAGEINFO* img, int32_t width, int32_t lines, Layout& out) {
    if (img == nullptr || img->lBps != 8 || img->lWidth < 0 || img->lHeight < 0 || img->lSync < width) {
        return false;
    }
    if (img->lSpp == 1) {
        out = {1, img->lSync, false};
    } else if (img->lSpp == 3 && (img->ulRGBOrder & 1) != 0) {
        out = {3, int64_t(img->lSync) * 3, (img->ulRGBOrder & 2) != 0};
    } else {
        return false;
    }
    return lines == 0 || (img->lpImage != nullptr && lines * out.stride <= int64_t(img->tImageSize));
}

void makeIntToByteTables(LegacyPage& p, int32_t code) {
    for (int32_t i = -kTableHalf; i < kTableHalf; ++i) {
        p.ExIntToByteTable[size_t(i + kTableHalf)] = exIntToByte(code, i);
    }
}

// One output line; a missing line above or below (the page's first and last line),
// the first and last pixel, and code 2 are copied.
void edf_oneline(const LegacyPage& p, uint8_t* d, const uint8_t* a, const uint8_t* c, const uint8_t* b) {
    const int32_t w = p.width;
    if (a == nullptr || b == nullptr || w < 3 || !(p.code == 1 || (p.code >= 3 && p.code <= 5))) {
        std::memmove(d, c, size_t(w));
        return;
    }
    const int32_t* ex = p.ExIntToByteTable.data() + kTableHalf;
    d[0] = c[0];
    for (int32_t x = 1; x < w - 1; ++x) {
        const int32_t v = c[x];
        const int32_t diff = p.code == 1 ? a[x - 1] + a[x + 1] + b[x - 1] + b[x + 1] - 4 * v
                                         : 4 * v - (a[x] + b[x] + c[x - 1] + c[x + 1]);
        // The sum can pass the table's end for code 5; the result is the same clamp.
        d[x] = IntToByteTable[size_t(std::clamp(v + ex[diff], -kTableHalf, kTableHalf - 1) + kTableHalf)];
    }
    d[w - 1] = c[w - 1];
}

uint8_t* planeLine(const tagVUMIMAGEINFO* img, const Layout& l, int32_t y, int32_t plane) {
    return img->lpImage + y * l.stride + int64_t(plane) * img->lSync;
}

// Reads source line y as the next line: writes the held line into dst line `out`
// when there is one, then moves the window down.
void feedLine(LegacyPage& p, const tagVUMIMAGEINFO* dst, const Layout& dl, const tagVUMIMAGEINFO* src,
              const Layout& sl, int32_t y, int32_t out) {
    for (int32_t plane = 0; plane < p.planes; ++plane) {
        std::memcpy(p.next(plane), planeLine(src, sl, y, plane), size_t(p.width));
        if (out >= 0) {
            uint8_t* d = planeLine(dst, dl, out, plane);
            edf_oneline(p, d, p.line >= 2 ? p.above(plane) : nullptr, p.held(plane), p.next(plane));
        }
        // above <- held <- next (the old above becomes the next free line)
        std::rotate(p.above(plane), p.held(plane), p.above(plane) + 3 * size_t(p.width));
    }
    if (p.grayPlanes && out >= 0) {
        for (int32_t plane = 1; plane < 3; ++plane) {
            std::memcpy(planeLine(dst, dl, out, plane), planeLine(dst, dl, out, 0), size_t(p.width));
        }
    }
    ++p.line;
}

}  // namespace

namespace Vum::Rastro::detail {

int edgeLegacyStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, int32_t code) {
    LegacyPage& p = page();
    Layout sl{};
    Layout dl{};
    if (src == nullptr || src->lHeight < 2 || !layoutOf(src, src->lWidth, src->lHeight, sl) ||
        !layoutOf(dst, src->lWidth, src->lHeight - 1, dl) || dl.planes != sl.planes) {
        return -1;
    }
    p.heap.reset(allocZeroed(size_t(9) * size_t(std::max(src->lWidth, 1))));
    p.active = p.heap != nullptr;
    if (!p.active) {
        return -1;
    }
    p.code = code;
    p.width = src->lWidth;
    p.grayPlanes = sl.planes == 3 && sl.gray;
    p.planes = p.grayPlanes ? 1 : sl.planes;
    p.line = 0;
    makeIntToByteTables(p, code);
    for (int32_t y = 0; y < src->lHeight; ++y) {
        feedLine(p, dst, dl, src, sl, y, y - 1);
    }
    return 0;
}

int edgeLegacyCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    LegacyPage& p = page();
    Layout sl{};
    Layout dl{};
    if (!p.active || src == nullptr || src->lWidth != p.width || !layoutOf(src, p.width, src->lHeight, sl) ||
        !layoutOf(dst, p.width, src->lHeight, dl) || (p.grayPlanes ? 3 : p.planes) != sl.planes ||
        dl.planes != sl.planes) {
        return -1;
    }
    for (int32_t y = 0; y < src->lHeight; ++y) {
        feedLine(p, dst, dl, src, sl, y, y);
    }
    return 0;
}

int edgeLegacyFinish(tagVUMIMAGEINFO* dst) {
    LegacyPage& p = page();
    Layout dl{};
    if (!p.active || !layoutOf(dst, p.width, 1, dl) || dl.planes != (p.grayPlanes ? 3 : p.planes)) {
        return -1;
    }
    for (int32_t plane = 0; plane < dl.planes; ++plane) {
        // The page's last line has no line below: copied.
        std::memcpy(planeLine(dst, dl, 0, plane), p.held(p.grayPlanes ? 0 : plane), size_t(p.width));
    }
    p.heap.reset();
    p.active = false;
    return 0;
}

}  // namespace Vum::Rastro::detail
