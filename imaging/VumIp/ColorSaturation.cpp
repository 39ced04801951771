/*
 * Finds the background colour of a page or of a four-cornered area in it, and paints the
 * background over with one flat colour. Detection takes a histogram per channel inside the area
 * and keeps a peak and a low-high window for each; painting needs those results, so it is refused
 * until a detection has succeeded. The painter builds a bit mask of pixels to keep, made of
 * colours outside the window plus edges, and overwrites the rest of the area. ColorSaturation
 * drives this by phase, with the work object held in the caller's record between calls, or does it
 * all in one call.
 */
#include "VumIp/ColorSaturation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "VumIp/Luminance.h"

namespace {

constexpr int32_t kDefaultLevel = 40;
// Counted per channel: on a colour image the painter multiplies it by 3, so the default becomes a
// summed difference of 36.
constexpr int32_t kDefaultEdgeLevel = 12;

int32_t Channels(const tagVUMIMAGEINFO& img) {
    return img.lSpp == 3 ? 3 : 1;
}

// Refusing a stride shorter than the pixel row also refuses negative strides, so the row
// arithmetic elsewhere can use size_t.
bool Usable(const tagVUMIMAGEINFO* img) {
    return img != nullptr && img->lpImage != nullptr && img->lBps == 8 && img->lWidth > 0 &&
           img->lHeight > 0 && img->lSync >= img->lWidth * Channels(*img);
}

// Channel 0 sits in the lowest byte, the same order in which DetectBackGround packs its results.
uint8_t Sample(uint32_t packed, int32_t k) {
    return uint8_t(packed >> (8 * k));
}

uint32_t MaskRowBytes(const tagVUMIMAGEINFO& img) {
    return uint32_t(img.lWidth + 7) / 8;
}

}  // namespace

namespace COLOR_SATURATION_FUNC {

// The x of the line a-b at row y, truncated by integer division; the product is taken in 64 bits
// so that it cannot overflow. From (10, -4) to (30, 6), row 0 gives 10 + 20 * 4 / 10 = 18. A
// horizontal line has no single x and answers its smaller one.
int32_t GetOnPoint(int32_t y, const Vum::tagPOINT* a, const Vum::tagPOINT* b) {
    if (a->y == b->y) {
        return std::min(a->x, b->x);
    }
    return int32_t(a->x + int64_t(b->x - a->x) * (y - a->y) / (b->y - a->y));
}

// Appends one x per row from a down to the row before b, so that a following edge starting at b
// adds its first row without a duplicate. Horizontal edges, upward edges and edges wholly above
// the image add nothing and still succeed; false means only that memory ran out.
bool GetShapeFrom2Poiunt(const Vum::tagPOINT* a, const Vum::tagPOINT* b, std::vector<int32_t>& out) {
    if (a->y == b->y || b->y < 0) {
        return true;
    }
    Vum::tagPOINT start = *a;
    // Rows above the image get no entry: the edge is cut at row 0, which keeps the first entry on
    // the first row walked.
    if (start.y < 0) {
        start.x = GetOnPoint(0, a, b);
        start.y = 0;
        if (b->y == 0) {
            return true;
        }
    }
    const int32_t dy = b->y - start.y;
    if (dy <= 0) {
        return true;
    }
    const int32_t dx = std::abs(b->x - start.x);
    const int32_t dir = b->x >= start.x ? 1 : -1;
    // Whole steps are added on each row and the remainder is saved in carry until it makes up one
    // more pixel. With dx = 7 and dy = 3 from x = 0, the rows get 0, 2 and 4, and x ends exactly
    // on 7.
    const int32_t step = dx / dy;
    const int32_t rem = dx % dy;
    int32_t x = start.x;
    int32_t carry = 0;
    try {
        for (int32_t y = start.y; y < b->y; ++y) {
            out.push_back(x);
            x += dir * step;
            carry += rem;
            if (carry >= dy) {
                carry -= dy;
                x += dir;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Compares each pixel with the one below and the one to the right, and marks both pixels of a pair
// whose channel differences sum to more than threshold. Bits are only added, so marks already in
// the mask stay. The last row and column are marked only as the second pixel of a pair, which
// keeps the reads inside the image.
uint32_t GetEdgeImage(uint8_t* mask, tagVUMIMAGEINFO* img, uint32_t threshold) {
    if (mask == nullptr || img == nullptr || img->lpImage == nullptr) {
        return kColorSaturationInvalid;
    }
    const int32_t ch = Channels(*img);
    const uint32_t rowBytes = MaskRowBytes(*img);
    for (int32_t y = 0; y + 1 < img->lHeight; ++y) {
        const uint8_t* p = img->lpImage + size_t(y) * size_t(img->lSync);
        const uint8_t* below = p + img->lSync;
        uint8_t* m = mask + size_t(y) * rowBytes;
        uint8_t* mb = m + rowBytes;
        for (int32_t x = 0; x + 1 < img->lWidth; ++x) {
            uint32_t down = 0;
            uint32_t right = 0;
            for (int32_t c = 0; c < ch; ++c) {
                const int32_t v = p[x * ch + c];
                down += uint32_t(std::abs(v - below[x * ch + c]));
                right += uint32_t(std::abs(v - p[(x + 1) * ch + c]));
            }
            if (down > threshold) {
                m[x / 8] |= bBitMask[x % 8];
                mb[x / 8] |= bBitMask[x % 8];
            }
            if (right > threshold) {
                m[x / 8] |= bBitMask[x % 8];
                m[(x + 1) / 8] |= bBitMask[(x + 1) % 8];
            }
        }
    }
    return 0;
}

// Allocates a cleared mask and fills it; the caller owns it and frees it with delete[]. Null means
// unusable input or no memory.
uint8_t* GetEdgeImage(tagVUMIMAGEINFO* img, uint32_t threshold) {
    if (img == nullptr || img->lpImage == nullptr || img->lWidth <= 0 || img->lHeight <= 0) {
        return nullptr;
    }
    const size_t bytes = size_t(MaskRowBytes(*img)) * size_t(img->lHeight);
    uint8_t* mask = new (std::nothrow) uint8_t[bytes]();
    if (mask != nullptr && GetEdgeImage(mask, img, threshold) != 0) {
        delete[] mask;
        return nullptr;
    }
    return mask;
}

// A bit survives in the interior only with a neighbour beside it and another above or below it,
// since the second pass works on the result of the first. Each pass reads one buffer and writes
// the other, so a bit already erased cannot affect its neighbours within the same pass.
bool EraseIsolatedPoint(uint8_t* mask, uint32_t rowBytes, uint32_t rows) {
    if (mask == nullptr) {
        return false;
    }
    const size_t bytes = size_t(rowBytes) * rows;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[bytes]);
    if (!work) {
        return false;
    }
    std::memcpy(work.get(), mask, bytes);
    // Horizontal: a set bit needs a set left or right neighbour.
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* src = mask + size_t(y) * rowBytes;
        uint8_t* dst = work.get() + size_t(y) * rowBytes;
        // The first and last byte of a row are left as they are, as they lack a neighbouring byte
        // on one side.
        for (uint32_t i = 1; i + 1 < rowBytes; ++i) {
            const uint8_t b = src[i];
            // The leftmost pixel is the top bit, so the neighbour across a byte border comes from
            // bit 0 of the byte before. With 0x01 before 0x80, left is 0xC0 and the bit is kept.
            const uint8_t left = uint8_t((b >> 1) | (src[i - 1] << 7));
            const uint8_t right = uint8_t((b << 1) | (src[i + 1] >> 7));
            dst[i] = uint8_t(b & (left | right));
        }
    }
    // Vertical: a set bit needs a set bit above or below.
    std::memcpy(mask, work.get(), bytes);
    // The first and last rows get only the horizontal test.
    for (uint32_t y = 1; y + 1 < rows; ++y) {
        const uint8_t* above = work.get() + size_t(y - 1) * rowBytes;
        const uint8_t* cur = above + rowBytes;
        const uint8_t* below = cur + rowBytes;
        uint8_t* dst = mask + size_t(y) * rowBytes;
        for (uint32_t i = 0; i < rowBytes; ++i) {
            dst[i] = uint8_t(cur[i] & (above[i] | below[i]));
        }
    }
    return true;
}

}  // namespace COLOR_SATURATION_FUNC

using namespace COLOR_SATURATION_FUNC;

void CColorSaturation::UnInit() {
    m_dwBackColor = 0;
    m_dwLow = 0;
    m_dwHigh = 0;
    std::fill(std::begin(m_ptCorner), std::end(m_ptCorner), Vum::tagPOINT{});
    m_bShape = false;
    m_lLevel = 0;
    m_lEdgeLevel = 0;
    m_bDetected = false;
    m_Shape_Left.clear();
    m_Shape_Right.clear();
}

// Starts from a clean state, so a second call drops earlier detection results. A level of -1
// selects the default.
uint32_t CColorSaturation::Init(tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr) {
        return kColorSaturationInvalid;
    }
    UnInit();
    m_ptCorner[0] = info->ptTopLeft;
    m_ptCorner[1] = info->ptTopRight;
    m_ptCorner[2] = info->ptBottomLeft;
    m_ptCorner[3] = info->ptBottomRight;
    // A bottom-right corner at 0, 0 means that no area was given, and the whole image is used.
    m_bShape = info->ptBottomRight.x != 0 || info->ptBottomRight.y != 0;
    m_lLevel = info->lLevel == -1 ? kDefaultLevel : info->lLevel;
    m_lEdgeLevel = info->lEdgeLevel == -1 ? kDefaultEdgeLevel : info->lEdgeLevel;
    return 0;
}

// Fills both side lists with one entry per row, entry 0 belonging to row first; a row covers left
// up to but not including right, and end is exclusive too. Detection and painting each call it, as
// the lists depend on the size of the image passed in.
bool CColorSaturation::BuildShape(const tagVUMIMAGEINFO& img, int32_t& first, int32_t& end) {
    m_Shape_Left.clear();
    m_Shape_Right.clear();
    const int32_t width = img.lWidth;
    const int32_t height = img.lHeight;
    if (!m_bShape) {
        first = 0;
        end = height;
        try {
            m_Shape_Left.assign(size_t(height), 0);
            m_Shape_Right.assign(size_t(height), width);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    const Vum::tagPOINT& tl = m_ptCorner[0];
    const Vum::tagPOINT& tr = m_ptCorner[1];
    const Vum::tagPOINT& bl = m_ptCorner[2];
    const Vum::tagPOINT& br = m_ptCorner[3];
    bool ok = true;
    const Vum::tagPOINT* top = nullptr;
    const Vum::tagPOINT* bottom = nullptr;
    // The higher of the two top corners starts both sides, and the corner diagonally opposite ends
    // them. For an upright rectangle the second branch runs: its horizontal edges add nothing,
    // leaving just the two vertical sides.
    if (tl.y < tr.y) {
        top = &tl;
        bottom = &br;
        ok = GetShapeFrom2Poiunt(&tl, &bl, m_Shape_Left) && GetShapeFrom2Poiunt(&bl, &br, m_Shape_Left) &&
             GetShapeFrom2Poiunt(&tl, &tr, m_Shape_Right) && GetShapeFrom2Poiunt(&tr, &br, m_Shape_Right);
    } else {
        top = &tr;
        bottom = &bl;
        ok = GetShapeFrom2Poiunt(&tr, &tl, m_Shape_Left) && GetShapeFrom2Poiunt(&tl, &bl, m_Shape_Left) &&
             GetShapeFrom2Poiunt(&tr, &br, m_Shape_Right) && GetShapeFrom2Poiunt(&br, &bl, m_Shape_Right);
    }
    if (!ok) {
        return false;
    }
    // Each edge leaves out its end row, so the lowest corner is added once here to both lists as
    // an empty span. An upright area from row 20 to row 60 has 40 + 1 = 41 entries; the walk stops
    // before the last.
    const int32_t bx = std::clamp(bottom->x, 0, width);
    m_Shape_Left.push_back(bx);
    m_Shape_Right.push_back(bx);
    // Corners that are not a (rotated) rectangle give sides of different lengths:
    // refused here rather than walked with mismatched lists.
    const int64_t expected = int64_t(bottom->y) - std::max(0, top->y) + 1;
    if (int64_t(m_Shape_Left.size()) != expected || int64_t(m_Shape_Right.size()) != expected) {
        return false;
    }
    first = std::max(std::min(tl.y, tr.y), 0);
    end = std::min(std::max(bl.y, br.y), height);
    return true;
}

// Limits the sides to the image. Equal sides make an empty row and are accepted; false means that
// the left side lies beyond the right one, and both callers then give up.
bool CColorSaturation::RowSpan(size_t n, int32_t width, int32_t& left, int32_t& right) const {
    left = n < m_Shape_Left.size() ? std::clamp(m_Shape_Left[n], 0, width) : 0;
    right = n < m_Shape_Right.size() ? std::clamp(m_Shape_Right[n], 0, width) : width;
    return left <= right;
}

// Finds the strongest broad peak of one channel's 256 counts and a window of levels around it. A
// coarse histogram picks the region first, so that a single tall spike does not outweigh a wide
// hill; the exact peak is then sought in the full counts. The outputs are written only on success.
uint32_t CColorSaturation::DetectBrightnessHistgram(const uint32_t* hist, int32_t* peak, int32_t* low,
                                                    int32_t* high) {
    if (hist == nullptr || peak == nullptr || low == nullptr || high == nullptr) {
        return kColorSaturationInvalid;
    }
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[i];
    }
    // Counts up to 1/65536 of the total are treated as noise: 8,699,840 samples give 132, and
    // fewer than 65,536 give 0.
    const uint64_t noise = total >> 16;

    uint64_t coarse[64] = {};
    for (int i = 0; i < 256; ++i) {
        if (hist[i] > noise) {
            coarse[i / 4] += hist[i];
        }
    }
    uint64_t smooth[32];
    for (int k = 0; k < 32; ++k) {
        smooth[k] = coarse[2 * k];
    }
    // Each odd group of four levels is shared between its even neighbours in proportion to their
    // counts: 8 between 30 and 10 is split into 6 and 2. Two empty neighbours get half each, which
    // also avoids a division by zero.
    for (int k = 0; k < 31; ++k) {
        const uint64_t odd = coarse[2 * k + 1];
        const uint64_t n1 = coarse[2 * k];
        const uint64_t n2 = coarse[2 * k + 2];
        if (n1 + n2 == 0) {
            smooth[k] += odd / 2;
            smooth[k + 1] += odd / 2;
        } else {
            smooth[k] += odd * n1 / (n1 + n2);
            smooth[k + 1] += odd * n2 / (n1 + n2);
        }
    }
    // The last odd group has no right neighbour, so its whole count goes to the left.
    smooth[31] += coarse[63];

    int p = 0;
    for (int k = 1; k < 32; ++k) {
        if (smooth[k] > smooth[p]) {
            p = k;
        }
    }

    // The range covers the levels that fed the winning group and a few above: p = 30 searches 236
    // to 251, and the ends are cut to 0 and 255. A level must beat the current best by more than
    // noise, so ripples do not move the peak.
    int cur = std::max(8 * p - 4, 0);
    const int stop = std::min(8 * p + 12, 256);
    for (int l = cur + 1; l < stop; ++l) {
        if (hist[l] > hist[cur] + noise) {
            cur = l;
        }
    }
    const int pk = cur;

    // Both walks start 8 levels from the peak, past its own jagged top, and go outward while the
    // counts fall or rise by no more than noise. They stop where the next hill begins or at the
    // end of the scale.
    int lo = std::max(pk - 8, 0);
    while (lo > 0 && hist[lo] <= hist[lo + 1] + noise) {
        --lo;
    }
    lo = std::clamp(lo, 0, 255);
    int hi = std::min(pk + 8, 256);
    while (hi <= 255 && hist[hi] <= hist[hi - 1] + noise) {
        ++hi;
    }
    hi = std::clamp(hi, 0, 255);

    int i = lo;
    int j = hi;
    // Narrows the window to a span of 32 by dropping the end with the smaller count; a tie drops
    // the upper end.
    while (j - i > 32) {
        if (hist[i] < hist[j]) {
            ++i;
        } else {
            --j;
        }
    }
    // A side that had died away into noise gets its full reach back, so the final window can span
    // more than 32 levels.
    if (hist[lo] <= noise) {
        i = lo;
    }
    if (hist[hi] <= noise) {
        j = hi;
    }
    // Narrowing can move an end past the peak; such a window is of no use as a background range.
    if (i <= pk && pk <= j) {
        *peak = pk;
        *low = i;
        *high = j;
        return 0;
    }
    return kColorSaturationNoLevel;
}

// Only pixels inside the area are counted, each channel in its own block of 256 counters. Results
// are stored after all channels have succeeded.
uint32_t CColorSaturation::DetectBackGround(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || !Usable(img)) {
        return kColorSaturationInvalid;
    }
    // Cleared first, so that a failed attempt also blocks painting with older results.
    m_bDetected = false;
    const int32_t ch = Channels(*img);
    int32_t first = 0;
    int32_t end = 0;
    if (!BuildShape(*img, first, end)) {
        return kColorSaturationInvalid;
    }
    std::vector<uint32_t> hist(size_t(256) * 3, 0);
    size_t n = 0;
    for (int32_t y = first; y < end; ++y, ++n) {
        int32_t left = 0;
        int32_t right = 0;
        if (!RowSpan(n, img->lWidth, left, right)) {
            return kColorSaturationInvalid;
        }
        const uint8_t* row = img->lpImage + size_t(y) * size_t(img->lSync);
        for (int32_t x = left; x < right; ++x) {
            for (int32_t c = 0; c < ch; ++c) {
                ++hist[size_t(c) * 256 + row[x * ch + c]];
            }
        }
    }
    int32_t peak[3] = {};
    int32_t low[3] = {};
    int32_t high[3] = {};
    for (int32_t c = 0; c < ch; ++c) {
        const uint32_t rc =
            DetectBrightnessHistgram(hist.data() + size_t(c) * 256, &peak[c], &low[c], &high[c]);
        // No clear background is an answer, not an error: the call returns 0 with a colour that no
        // packed 24-bit result can equal, and painting stays refused.
        if (rc == kColorSaturationNoLevel) {
            info->ulBackColor = 0xFFFFFFFFu;
            return 0;
        }
        if (rc != 0) {
            return rc;
        }
    }
    // Gray results are repeated in the other two channels, so the packed colour is a neutral one.
    for (int32_t c = ch; c < 3; ++c) {
        peak[c] = peak[0];
        low[c] = low[0];
        high[c] = high[0];
    }
    // Each value is within 0 to 255, so the bytes do not overlap: 240, 238, 230 becomes 0xE6EEF0.
    auto pack = [](const int32_t* v) { return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16; };
    m_dwBackColor = pack(peak);
    m_dwLow = pack(low);
    m_dwHigh = pack(high);
    m_bDetected = true;
    info->ulBackColor = m_dwBackColor;
    return 0;
}

// A set bit means not background: one channel outside its window is enough. The caller owns the
// mask and frees it with delete[].
uint8_t* CColorSaturation::GetBackGround(tagVUMIMAGEINFO* img) {
    if (!Usable(img)) {
        return nullptr;
    }
    const int32_t ch = Channels(*img);
    const uint32_t rowBytes = MaskRowBytes(*img);
    uint8_t* mask = new (std::nothrow) uint8_t[size_t(rowBytes) * size_t(img->lHeight)]();
    if (mask == nullptr) {
        return nullptr;
    }
    int32_t lo[3];
    int32_t hi[3];
    for (int32_t c = 0; c < 3; ++c) {
        // The detected window is widened by 8 at both ends and kept within a byte: 228 to 250
        // becomes 220 to 255.
        lo[c] = std::max(int32_t(Sample(m_dwLow, c)) - 8, 0);
        hi[c] = std::min(int32_t(Sample(m_dwHigh, c)) + 8, 255);
    }
    for (int32_t y = 0; y < img->lHeight; ++y) {
        const uint8_t* row = img->lpImage + size_t(y) * size_t(img->lSync);
        uint8_t* m = mask + size_t(y) * rowBytes;
        for (int32_t x = 0; x < img->lWidth; ++x) {
            for (int32_t c = 0; c < ch; ++c) {
                const int32_t v = row[x * ch + c];
                if (v < lo[c] || v > hi[c]) {
                    m[x / 8] |= bBitMask[x % 8];
                    break;
                }
            }
        }
    }
    return mask;
}

// The mask is finished from the untouched image before the first pixel is written; painting
// earlier would create edges of its own.
uint32_t CColorSaturation::PaintBackGround(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || !Usable(img) || !m_bDetected) {
        return kColorSaturationInvalid;
    }
    const int32_t ch = Channels(*img);
    std::unique_ptr<uint8_t[]> mask(GetBackGround(img));
    if (!mask) {
        return kColorSaturationPaintMemory;
    }
    const uint32_t rowBytes = MaskRowBytes(*img);
    if (!EraseIsolatedPoint(mask.get(), rowBytes, uint32_t(img->lHeight))) {
        return kColorSaturationInvalid;
    }
    // Edges are added after the isolated points are erased, or thin edge marks would be erased
    // with them.
    if (GetEdgeImage(mask.get(), img, uint32_t(m_lEdgeLevel * (ch == 3 ? 3 : 1))) != 0) {
        return kColorSaturationPaintMemory;
    }
    uint32_t colour = 0;
    switch (info->ulPaintMode) {
        case 0:
            colour = m_dwBackColor;
            break;
        case 1: {
            const uint32_t bright =
                GrayLuminance(Sample(m_dwBackColor, 0), Sample(m_dwBackColor, 1), Sample(m_dwBackColor, 2));
            // Black below 161 and white from there on, so the paint stays on the side of the
            // detected brightness.
            colour = bright < 161 ? 0u : 0xFFFFFFu;
            break;
        }
        case 2:
            colour = info->ulPaintColor;
            break;
        default:
            colour = 0;
            break;
    }
    int32_t first = 0;
    int32_t end = 0;
    if (!BuildShape(*img, first, end)) {
        return kColorSaturationInvalid;
    }
    size_t n = 0;
    for (int32_t y = first; y < end; ++y, ++n) {
        int32_t left = 0;
        int32_t right = 0;
        if (!RowSpan(n, img->lWidth, left, right)) {
            return kColorSaturationInvalid;
        }
        uint8_t* row = img->lpImage + size_t(y) * size_t(img->lSync);
        const uint8_t* m = mask.get() + size_t(y) * rowBytes;
        for (int32_t x = left; x < right; ++x) {
            if ((m[x / 8] & bBitMask[x % 8]) == 0) {
                for (int32_t c = 0; c < ch; ++c) {
                    // A gray image takes only the lowest byte of the colour, also when the caller
                    // supplied it.
                    row[x * ch + c] = Sample(colour, c);
                }
            }
        }
    }
    return 0;
}

// Create, detect, paint and release are separate calls sharing pHandle; the object lives until the
// release phase. An unknown phase does nothing and answers 0.
uint32_t ColorSaturation(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || info->ulSize < kColorSaturationInfoSize) {
        return kColorSaturationInvalid;
    }
    switch (info->ulPhase) {
        case COLOR_SATURATION_CREATE: {
            // A record that already holds an object is refused, as overwriting the handle would
            // lose it.
            if (info->pHandle != nullptr) {
                return kColorSaturationInvalid;
            }
            auto* obj = new (std::nothrow) CColorSaturation;
            if (obj == nullptr) {
                return kColorSaturationNoMemory;
            }
            const uint32_t rc = obj->Init(info);
            if (rc != 0) {
                delete obj;
                return rc;
            }
            info->pHandle = obj;
            return 0;
        }
        case COLOR_SATURATION_DETECT:
            return info->pHandle == nullptr ? kColorSaturationInvalid
                                            : info->pHandle->DetectBackGround(img, info);
        case COLOR_SATURATION_PAINT:
            return info->pHandle == nullptr ? kColorSaturationInvalid
                                            : info->pHandle->PaintBackGround(img, info);
        // Releasing an empty record is harmless, and the cleared handle allows a new create.
        case COLOR_SATURATION_RELEASE:
            delete info->pHandle;
            info->pHandle = nullptr;
            return 0;
        // The object lasts only for this call and never reaches pHandle.
        case COLOR_SATURATION_ONESHOT: {
            if (info->pHandle != nullptr) {
                return kColorSaturationInvalid;
            }
            std::unique_ptr<CColorSaturation> obj(new (std::nothrow) CColorSaturation);
            if (!obj) {
                return kColorSaturationNoMemory;
            }
            uint32_t rc = obj->Init(info);
            if (rc != 0) {
                return rc;
            }
            rc = obj->DetectBackGround(img, info);
            // Without a clear background the answer is 0 and the image is left unchanged.
            if (rc != 0 || !obj->m_bDetected) {
                return rc;
            }
            return obj->PaintBackGround(img, info);
        }
        default:
            return 0;
    }
}
