// The blank-page test (see IsBlankPage.h).
#include "pipeline/IsBlankPage.h"

#include <cmath>
#include <limits>

#include "VumIp/BlankPage.h"
#include "VumIp/ImageInfo.h"
#include "core/ResultCodes.h"
#include "core/StatusCodes.h"

namespace Vum::Rastro {

namespace {

// Thresholds at slices 0, 10, 20, 50 and 100, for 150, 200, 300 and 400 dpi, and
// last the row for 600 dpi that other resolutions scale.
using ThreshRow = int32_t[5];
using ThreshTable = ThreshRow[5];

constexpr ThreshTable kBinThresh = {
    {0, 676, 1356, 3686, 100000},   {0, 915, 1862, 5025, 150000},   {0, 1484, 2922, 7823, 220000},
    {0, 2026, 3951, 10541, 300000}, {0, 3270, 6187, 16108, 470000},
};
constexpr ThreshTable kGrayThresh = {
    {0, 367, 647, 1834, 38000},    {0, 571, 1011, 2880, 75000},    {0, 1127, 2083, 5597, 100000},
    {0, 1879, 3150, 8566, 160000}, {0, 3491, 6281, 15525, 400000},
};
constexpr ThreshTable kColorThresh = {
    {0, 357, 659, 1768, 37000},    {0, 557, 1034, 2869, 75000},    {0, 1118, 2069, 5599, 100000},
    {0, 1737, 3231, 8484, 160000}, {0, 3623, 6438, 15650, 400000},
};
// Entry i is the slice of column i in every threshold row, so the order and the count must match
// ThreshRow.
constexpr int32_t kSlices[5] = {0, 10, 20, 50, 100};

int32_t threshOf(const ThreshTable& table, int32_t slice, int32_t resolution) {
    // Row 4 serves 600 dpi and every resolution without a row of its own.
    int row = 4;
    switch (resolution) {
        case 150:
            row = 0;
            break;
        case 200:
            row = 1;
            break;
        case 300:
            row = 2;
            break;
        case 400:
            row = 3;
            break;
        default:
            break;
    }
    // The segment of the slice; slices outside 0..100 extend the end segments.
    int seg = 2;  // [20, 50]
    // A slice on a joint belongs to the lower segment: 10 to the first, 20 to the second, 50 to
    // the third.
    if (slice < 11) {
        seg = 0;
    } else if (slice <= 20) {
        seg = 1;
    } else if (slice > 50) {
        seg = 3;
    }
    // A gray page at 300 dpi with slice 30 lies between 2083 at 20 and 5597 at 50, which gives
    // 3254.
    const int32_t t = BlankSkipThresh::GetThreshFrom2Point(kSlices[seg], table[row][seg], kSlices[seg + 1],
                                                           table[row][seg + 1], slice);
    if (row != 4) {
        return t;
    }
    // Multiplying in 64 bits before dividing avoids overflow and keeps precision. Gray at 240 dpi
    // with slice 20 gives 6281 x 240 / 600 = 2512; at 600 dpi the value is unchanged.
    const int64_t scaled = int64_t{t} * resolution / 600;
    if (scaled > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (scaled < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(scaled);
}

}  // namespace

// The line through both points is evaluated as intercept b plus slope m times x, then cut towards
// zero. x0 and x1 must differ, since both divisions use their distance. From (0, 0) to (10, 1127),
// x = 5 gives 563.5 and so 563.
int32_t BlankSkipThresh::GetThreshFrom2Point(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x) {
    const double b = (double(y0) * x1 - double(y1) * x0) / (double(x1) - x0);
    const double m = (double(y0) - y1) / (double(x0) - x1);
    const double t = std::trunc(b + m * x);
    // A slice far outside 0..100 extrapolates beyond 32 bits.
    if (t >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (t <= double(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(t);
}

int32_t BlankSkipThresh::GetThreshBin(int32_t slice, int32_t resolution) {
    return threshOf(kBinThresh, slice, resolution);
}

int32_t BlankSkipThresh::GetThreshGray(int32_t slice, int32_t resolution) {
    return threshOf(kGrayThresh, slice, resolution);
}

int32_t BlankSkipThresh::GetThreshColor(int32_t slice, int32_t resolution) {
    return threshOf(kColorThresh, slice, resolution);
}

// bitsPerPixel is bits per sample times samples. Any other depth gets threshold 0, with which IP
// calls a page blank only when no edge was counted.
int32_t BlankSkipThresh::GetThresh(int32_t slice, int32_t bitsPerPixel, int32_t resolution) {
    switch (bitsPerPixel) {
        case 8:
            return GetThreshGray(slice, resolution);
        case 24:
            return GetThreshColor(slice, resolution);
        case 1:
            return GetThreshBin(slice, resolution);
        default:
            return 0;
    }
}

// The result pointer starts null, so writeResult does nothing until setInfo supplies one.
CIsBlankPage::CIsBlankPage() : m_info{kInfoSize, 0, 0, 0, nullptr, 128, 128, {0, 0}} {}

int32_t CIsBlankPage::setInfo(CImg&, void* info) {
    const auto* settings = static_cast<const tagISBLANKPAGEINFO*>(info);
    if (settings == nullptr || settings->ulSize != kInfoSize) {
        return RTN_PAR;
    }
    // The record is copied but pbBlankPage still points at the caller's byte, which must stay
    // valid until IP has run. Setting it to 0 here means that an IP that then fails leaves the
    // page marked as not blank.
    m_info = *settings;
    writeResult(0);
    return RTN_OK;
}

void CIsBlankPage::writeResult(uint8_t blank) const {
    if (m_info.pbBlankPage != nullptr) {
        *m_info.pbBlankPage = blank;
    }
}

Vum::tagRECT CIsBlankPage::countingArea(const Vum::tagIMAGEINFO& page) {
    // The margin is 5 mm turned into pixels, 25.4 mm to the inch: 300 dpi gives 59.05, cut to 59.
    // A 2480 x 3508 page is then counted from (59, 59) to (2421, 3449).
    const auto mx = static_cast<int32_t>(page.lXResolution * 5.0 / 25.4);
    const auto my = static_cast<int32_t>(page.lYResolution * 5.0 / 25.4);
    const Vum::tagRECT inset{mx, my, page.lWidth - mx, page.lHeight - my};
    // The whole page is used when the margins leave no area, as for a width of 100 at 300 dpi (59
    // to 41), or when a margin comes out as 0 because the resolution is very low or missing.
    if (inset.left <= 0 || inset.top <= 0 || inset.right <= 0 || inset.bottom <= 0 || mx >= inset.right ||
        inset.bottom <= my) {
        return Vum::tagRECT{0, 0, page.lWidth, page.lHeight};
    }
    return inset;
}

int32_t CIsBlankPage::IP(CImg& img) {
    if (img.isNull()) {
        return RTN_PAR;
    }
    // Slice 0 turns the test off: the page is reported as not blank and no edges are counted.
    if (m_info.lBlankSkipSlice == 0) {
        writeResult(0);
        return RTN_OK;
    }
    try {
        Vum::tagIMAGEINFO* page = img;
        const Vum::tagRECT area = countingArea(*page);
        tagCOUNT_EDGE_INFO count{kCountEdgeInfoSize,
                                 kCountEdgeMethod,
                                 m_info.bLevel1,
                                 m_info.bLevel2,
                                 area.left,
                                 area.top,
                                 area.right,
                                 area.bottom,
                                 0,
                                 0};
        if (CountEdge(page, &count) != 0) {
            // The library answers -1 for every failure and leaves the reason in its
            // last error.
            return IpGetLastError() == uint32_t(kErrNotEnoughMemory) ? RTN_RES : RTN_PAR;
        }
        // The horizontal resolution alone selects the threshold; the vertical one matters only for
        // the margin.
        const int64_t threshold =
            BlankSkipThresh::GetThresh(m_info.lBlankSkipSlice, page->lBps * page->lSpp, page->lXResolution);
        // Equality counts as blank: against a threshold of 563, edge counts of 300 and 263 are
        // blank, 300 and 264 are not. The sum is taken in 64 bits so that two large counts cannot
        // wrap round to a small one.
        writeResult(threshold >= int64_t{count.ulEdgeX} + count.ulEdgeY ? 1 : 0);
        return RTN_OK;
    } catch (...) {
        return RTN_RES;
    }
}

}  // namespace Vum::Rastro
