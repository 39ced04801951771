// The resolution conversion step and its vertical bicubic interpolator (see
// ResolutionConvertNormal.h).
#include "pipeline/ResolutionConvertNormal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VumIp/ImageInfo.h"
#include "core/Alloc.h"
#include "core/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

namespace detail {
// Output columns [0, returned) of two rows halved in both directions.
int32_t halveTwoRowsGray_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t columns);
// The return value is the count of columns done, which may be less than asked: outputTwoRows
// finishes the rest one by one. rowBytes is the length of an input row.
int32_t halveTwoRowsColour_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t columns,
                                int32_t rowBytes);
}  // namespace detail

namespace {

// A y enlargement of this factor or more goes to the bicubic method.
constexpr double kBicubicFactor = 1.4;

// The tables and sums are rasters sized in bytes by sizeWords; this view gives them as 32-bit
// entries, so an index may run to the byte size divided by 4.
uint32_t* words(CVumRaster& raster) {
    return reinterpret_cast<uint32_t*>(raster.GetPtr());
}

const uint32_t* words(const CVumRaster& raster) {
    return reinterpret_cast<const uint32_t*>(raster.GetPtr());
}

// Makes room for count zeroed words. The count is 64-bit so that products such as width times
// samples arrive unwrapped; a count below 1, or one whose byte size passes INT32_MAX, fails before
// SetSize sees it.
bool sizeWords(CVumRaster& raster, int64_t count) {
    if (count < 1 || count * 4 > INT32_MAX) {
        return false;
    }
    if (!raster.SetSize(static_cast<uint32_t>(count * 4))) {
        return false;
    }
    // The plain summing code adds to its entries without setting them first, and the count table
    // relies on a 0 after its last column, so the words must start at zero.
    std::memset(raster.GetPtr(), 0, raster.GetSize());
    return true;
}

// makeStepImage without clearing: every row the area method keeps is written whole
// (8-bit rows have no padding), and an image that makes no row is dropped.
int32_t makeImageToFill(CImg& dst, const Vum::tagIMAGEINFO& like, int32_t width, int64_t height, int32_t xres,
                        int32_t yres) {
    // The height comes in as 64 bits and is checked before the narrowing cast below.
    if (height < 1 || height > INT32_MAX) {
        return RTN_PAR;
    }
    const Vum::tagIMAGEINFO header = stepImageHeader(like, width, static_cast<int32_t>(height), xres, yres);
    // Nothing clears this buffer, so a row stride with padding is refused: its spare bytes would
    // keep undefined values.
    if (!CImg::checkInfo(header) || header.lSync != width * like.lSpp) {
        return RTN_PAR;
    }
    return detail::createToFill(dst, header) ? RTN_OK : RTN_RES;
}

// out becomes `rows` rows high (its byte size following) and replaces img.
void takeRows(CImg& img, CImg& out, int32_t rows) {
    // Only the header changes here; height and byte size must be set together and before the
    // hand-over, since img takes the header as it stands.
    Vum::tagIMAGEINFO& o = *static_cast<Vum::tagIMAGEINFO*>(out);
    o.lHeight = rows;
    o.tImageSize = CImg::calcSize(o.lSync, rows, o.lSpp, o.ulRGBOrder);
    img.attachImg(out);
}

// The gather walk of the spread table, shared by the plain stretchers and the sums:
// inputs with entry 0 join the run, a marked input closes the run into one output
// (or, with no run, is repeated as often as its entry says). emit(k, first, count)
// for every output column k < outCount, with the inputs [first, first + count).
template <class Emit>
void forEachGroup(const uint32_t* spread, int32_t inCount, int32_t outCount, Emit emit) {
    // r counts the inputs waiting for a marked one. The table {0, 1, 0, 1} gives emit(0, 0, 2) and
    // emit(1, 2, 2); the table {1, 2, 2} gives inputs 0, 1, 1, 2, 2 as groups of one.
    int32_t r = 0;
    int32_t k = 0;
    for (int32_t i = 0; i < inCount && k < outCount; ++i) {
        const uint32_t t = spread[i];
        if (t == 0) {
            ++r;
        } else if (r > 0) {
            // The closing input belongs to its group, hence r + 1 inputs starting r before it. The
            // size of its entry plays no part here.
            emit(k++, i - r, r + 1);
            r = 0;
        } else {
            // The second bound keeps a repeated input from running past the output row.
            for (uint32_t n = 0; n < t && k < outCount; ++n) {
                emit(k++, i, 1);
            }
        }
    }
}

// Adds to s without clearing it, so the caller hands in zeroed sums.
template <int32_t Spp>
void sumGroup(const uint8_t* src, int32_t first, int32_t count, uint32_t* s) {
    const uint8_t* p = src + first * Spp;
    for (int32_t n = 0; n < count; ++n, p += Spp) {
        for (int32_t c = 0; c < Spp; ++c) {
            s[c] += p[c];
        }
    }
}

// Averages within one row, truncating: inputs 10 and 13 give 23 / 2 = 11. For a reduction the
// groups hold several inputs, for an enlargement one each.
template <int32_t Spp>
void stretchPlain(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth,
                  const uint32_t* spread) {
    forEachGroup(spread, srcWidth, dstWidth, [&](int32_t k, int32_t first, int32_t count) {
        // Enlarging, every group is one input: a copy, without the division.
        if (count == 1) {
            for (int32_t c = 0; c < Spp; ++c) {
                dst[k * Spp + c] = src[first * Spp + c];
            }
            return;
        }
        uint32_t s[Spp] = {};
        sumGroup<Spp>(src, first, count, s);
        for (int32_t c = 0; c < Spp; ++c) {
            dst[k * Spp + c] = static_cast<uint8_t>(s[c] / uint32_t(count));
        }
    });
}

// Truncating division by the counts of the sum table, which repeat along a row: small
// divisors go through a cached reciprocal, exact while sum <= 255 x divisor.
class CountDivider {
public:
    // With divisor 3 the reciprocal is 1431655766, and a sum of 765 gives exactly 255 after the
    // shift, a sum of 764 gives 254, as the truncating division would.
    uint32_t operator()(uint32_t sum, uint32_t divisor) {
        if (divisor >= kExactBelow) {
            return sum / divisor;
        }
        // Divisors that share their low three bits share a slot: counts 2 and 3 over 8 rows give
        // 16 and 24, both in slot 0. The stored divisor is compared, so a clash costs a new
        // division but not a wrong result.
        Slot& slot = m_slots[divisor & 7];
        if (slot.divisor != divisor) {
            slot.divisor = divisor;
            // Divisor 1 makes this 2^32 + 1, which needs the 64-bit field.
            slot.reciprocal = (uint64_t{1} << 32) / divisor + 1;
        }
        return static_cast<uint32_t>((uint64_t{sum} * slot.reciprocal) >> 32);
    }

private:
    // The reciprocal's error stays below 1 / divisor while divisor^2 x 255 < 2^32.
    static constexpr uint32_t kExactBelow = 4096;
    // A divisor of 0 marks an empty slot. outputGroups stops at a zero count, so no real divisor
    // matches it.
    struct Slot {
        uint32_t divisor = 0;
        uint64_t reciprocal = 0;
    };
    Slot m_slots[8];
};

// Maps the first output pixel to the first input pixel and the last to the last, and blends the
// two neighbours in between. With 3 inputs and 5 outputs, column 1 lies half way between inputs 0
// and 1, and column 2 on input 1.
void stretchLinear(uint8_t* dst, int32_t dstWidth, const uint8_t* src, int32_t srcWidth, int32_t spp) {
    if (dstWidth < 1 || srcWidth < 1) {
        return;
    }
    // The general formula divides by dstWidth - 1, so a single output pixel is handled apart; it
    // takes the last input pixel.
    if (dstWidth == 1) {
        std::memcpy(dst, src + (srcWidth - 1) * spp, static_cast<size_t>(spp));
        return;
    }
    for (int32_t k = 0; k < dstWidth - 1; ++k) {
        // The position is held in units of LINER_UNIT per input pixel; the 64-bit product keeps
        // wide rows from overflowing.
        const int64_t l = int64_t{k} * LINER_UNIT * (srcWidth - 1) / (dstWidth - 1);
        const int32_t i = static_cast<int32_t>(l / LINER_UNIT);
        const int32_t f = static_cast<int32_t>(l % LINER_UNIT);
        // For two or more inputs i stops at srcWidth - 2, because the last column is not in this
        // loop. The clamp matters for a one-pixel row, where i + 1 would read past it.
        const int32_t next = std::min(i + 1, srcWidth - 1);
        for (int32_t c = 0; c < spp; ++c) {
            dst[k * spp + c] = static_cast<uint8_t>(
                ((LINER_UNIT - f) * src[i * spp + c] + f * src[next * spp + c] + 128) / LINER_UNIT);
        }
    }
    // Copied rather than blended, so the row ends on the exact last input pixel.
    std::memcpy(dst + (dstWidth - 1) * spp, src + (srcWidth - 1) * spp, static_cast<size_t>(spp));
}

}  // namespace

// ---------------------------------------------------------------------------
// Stretchers
// ---------------------------------------------------------------------------

void CResolutionConvertNormal::CStretchDataCore::makeLinearCountTable(uint32_t* table, int32_t outCount,
                                                                      int32_t inCount) {
    // Entry k is the input position of output k in units of LINER_UNIT, by the same formula as
    // stretchLinear. Fewer than two outputs get position 0, which avoids a division by zero.
    for (int32_t k = 0; k < outCount; ++k) {
        table[k] = outCount < 2
                       ? 0u
                       : static_cast<uint32_t>(int64_t{k} * LINER_UNIT * (inCount - 1) / (outCount - 1));
    }
}

int32_t CResolutionConvertNormal::CStretchData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                const uint8_t* src, int32_t srcWidth,
                                                                const uint32_t* spread) {
    stretchPlain<1>(dst, dstWidth, src, srcWidth, spread);
    return 0;
}

int32_t CResolutionConvertNormal::CStretchRGBData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                   const uint8_t* src, int32_t srcWidth,
                                                                   const uint32_t* spread) {
    stretchPlain<3>(dst, dstWidth, src, srcWidth, spread);
    return 0;
}

int32_t CResolutionConvertNormal::CStretchBinData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                   const uint8_t* src, int32_t srcWidth,
                                                                   const uint32_t* spread) {
    // The loop below sets black bits and does not write white ones, so the row must start clear.
    // The size rounds up to whole bytes: 10 pixels take 2.
    std::memset(dst, 0, static_cast<size_t>((dstWidth + 7) / 8));
    int32_t k = 0;
    for (int32_t i = 0; i < srcWidth && k < dstWidth; ++i) {
        const bool black = (src[i >> 3] & bBitMask[i & 7]) != 0;
        // Bits are picked, not averaged: an input with entry 0 writes nothing, and one with entry
        // n sets the next n output pixels to its own colour.
        for (uint32_t n = 0; n < spread[i] && k < dstWidth; ++n, ++k) {
            if (black) {
                dst[k >> 3] |= bBitMask[k & 7];
            }
        }
    }
    return 0;
}

// Works from the two widths alone, so the spread table is left unused.
int32_t CResolutionConvertNormal::CStretchLinearData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                      const uint8_t* src, int32_t srcWidth,
                                                                      const uint32_t*) {
    stretchLinear(dst, dstWidth, src, srcWidth, 1);
    return 0;
}

int32_t CResolutionConvertNormal::CStretchLinearRGBData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                         const uint8_t* src, int32_t srcWidth,
                                                                         const uint32_t*) {
    stretchLinear(dst, dstWidth, src, srcWidth, 3);
    return 0;
}

// Holds (2a + b) / 3 for each pair of bytes, so that stretch needs two lookups per three input
// samples instead of divisions. For a = 90 and b = 30 the entry is 210 / 3 = 70.
CResolutionConvertNormal::CStretchFix2_3Data::CStretchFix2_3Data() {
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            m_table[a][b] = static_cast<uint8_t>(std::min((2 * a + b) / 3, 255));
        }
    }
}

// One whole group is held back for the linear tail, which must keep at least 2 output and 3 input
// pixels. 9 to 6 pixels gives 2 groups and a tail of 3 to 2; 5 to 3 gives no group and does not
// fit.
bool CResolutionConvertNormal::CStretchFix2_3Data::fits(int32_t dstWidth, int32_t srcWidth) {
    const int32_t groups = std::min(srcWidth / 3, dstWidth / 2) - 1;
    return groups >= 1 && dstWidth - 2 * groups > 1 && srcWidth - 3 * groups > 2;
}

int32_t CResolutionConvertNormal::CStretchFix2_3Data::stretch(uint8_t* dst, int32_t dstWidth,
                                                              const uint8_t* src, int32_t srcWidth,
                                                              int32_t spp) {
    // Returns before writing anything, so the output row keeps what it held. setXRatio asks fits()
    // first and picks this stretcher for widths that pass.
    if (!fits(dstWidth, srcWidth)) {
        return -1;
    }
    const int32_t groups = std::min(srcWidth / 3, dstWidth / 2) - 1;
    const int32_t n = groups * spp;
    // g counts samples, not groups, so the limit is groups times spp; src and dst move on by three
    // and two pixels for each group.
    for (int32_t g = 0; g < n; g += spp, src += 3 * spp, dst += 2 * spp) {
        for (int32_t c = 0; c < spp; ++c) {
            // The middle pixel is shared by both outputs and counts one third in each. Inputs 30,
            // 60, 90 give (60 + 60) / 3 = 40 and (180 + 60) / 3 = 80.
            const uint8_t p1 = src[spp + c];
            dst[c] = m_table[src[c]][p1];
            dst[spp + c] = m_table[src[2 * spp + c]][p1];
        }
    }
    // src and dst now stand behind the last group, so the widths passed are what remains of each
    // row.
    stretchLinear(dst, dstWidth - 2 * groups, src, srcWidth - 3 * groups, spp);
    return 0;
}

int32_t CResolutionConvertNormal::CStretchFix2_3Data::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                      const uint8_t* src, int32_t srcWidth,
                                                                      const uint32_t*) {
    return stretch(dst, dstWidth, src, srcWidth, 1);
}

int32_t CResolutionConvertNormal::CStretchFix2_3RGBData::StretchDataProc(uint8_t* dst, int32_t dstWidth,
                                                                         const uint8_t* src, int32_t srcWidth,
                                                                         const uint32_t*) {
    return stretch(dst, dstWidth, src, srcWidth, 3);
}

// ---------------------------------------------------------------------------
// The step
// ---------------------------------------------------------------------------

CResolutionConvertNormal::CResolutionConvertNormal()
    : m_info{},
      m_xOut(0),
      m_xIn(0),
      m_yOut(0),
      m_yIn(0),
      m_kind(kDataGray),
      m_pWrite(nullptr),
      m_pWriteEnd(nullptr),
      m_writeSync(0),
      m_lineIndex(0),
      m_linesAdded(0) {}

CResolutionConvertNormal::~CResolutionConvertNormal() = default;

// Checks the record, takes the pixel kind from the page and builds the tables for both directions.
// It must run before the conversion calls: the ratios stay 0 if a table cannot be made, and the
// conversions then refuse the page.
int32_t CResolutionConvertNormal::setInfo(CImg& img, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    const auto* record = static_cast<const tagRESOLUTIONCONVERTINFO*>(info);
    if (record->ulSize != kResolutionConvertInfoSize) {
        return RTN_PAR;
    }
    m_info = *record;
    const Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    // The kind must be known before setXRatio, which chooses the stretcher and the copy table by
    // it.
    if (page.lBps == 8 && page.lSpp == 3) {
        m_kind = kDataColour;
    } else if (page.lBps == 8 && page.lSpp == 1) {
        m_kind = kDataGray;
    } else if (page.lBps == 1 && page.lSpp == 1) {
        m_kind = kDataBinary;
    } else {
        return RTN_PAR;
    }
    if (!setXRatio(m_info.lDstWidth, m_info.lSrcWidth) || !setYRatio(m_info.lDstHeight, m_info.lSrcHeight)) {
        return RTN_PAR;
    }
    // A new page starts at input row 0 with an empty y group. The held row points into an earlier
    // image, so it is dropped and not added.
    m_lineIndex = 0;
    m_linesAdded = 0;
    m_pendingRow = nullptr;
    return RTN_OK;
}

// The first band does the whole setup. The middle and last bands leave it alone, because the row
// index and the unfinished sums must run on from band to band.
int32_t CResolutionConvertNormal::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CResolutionConvertNormal::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CResolutionConvertNormal::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

// Builds all that depends on the widths: the spread table, the groups with their counts, the pair
// and copy shortcuts and the stretcher.
bool CResolutionConvertNormal::setXRatio(int32_t outWidth, int32_t inWidth) {
    // Zero stands for "not set". Both widths are stored at the very end, so any failure on the way
    // leaves the step refusing pages.
    m_xOut = m_xIn = 0;
    if (outWidth < 1 || inWidth < 1) {
        return false;
    }
    // The sums gather the rows of a y group per input sample, contiguous so that adding
    // a row is one pass over it; the x groups are summed once per output row.
    const int64_t sums = int64_t{inWidth} * samples();
    // The count table has one entry more than there are columns; it stays 0 and ends the walk in
    // outputGroups.
    if (!sizeWords(m_sum, sums) || !sizeWords(m_count, int64_t{outWidth} + 1) ||
        !sizeWords(m_xSpread, inWidth)) {
        return false;
    }
    makeSpreadCountTable(words(m_xSpread), outWidth, inWidth);
    try {
        m_groups.clear();
        m_groups.reserve(static_cast<size_t>(outWidth));
        uint32_t* count = words(m_count);
        // The walk that the stretchers use also fills the groups, so a row written from the sums
        // has the same column bounds as one written by a plain stretcher.
        forEachGroup(words(m_xSpread), inWidth, outWidth, [&](int32_t k, int32_t first, int32_t n) {
            m_groups.push_back({first, n});
            count[k] = static_cast<uint32_t>(n);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Counts the leading columns whose group is exactly inputs 2k and 2k + 1. Halving 6 to 3 gives
    // the groups (0, 2), (2, 2), (4, 2), so all 3 count; 6 to 4 starts with a group of one input
    // and gives 0.
    m_pairColumns = 0;
    while (m_pairColumns < outWidth &&
           m_groups[static_cast<size_t>(m_pairColumns)].first == 2 * m_pairColumns &&
           m_groups[static_cast<size_t>(m_pairColumns)].count == 2) {
        ++m_pairColumns;
    }
    // An empty table tells WriteExpandLine to use the stretcher. It is filled when no column
    // averages, that is, when the width stays or grows.
    m_copyFrom.clear();
    m_copyWide = 0;
    if (outWidth >= inWidth && m_kind != kDataBinary) {
        try {
            m_copyFrom.reserve(static_cast<size_t>(outWidth));
            for (const Group& g : m_groups) {
                m_copyFrom.push_back(static_cast<uint32_t>(g.first));
                // The inputs never go backwards along the row, so the columns that do not use the
                // last input are the leading ones. Widths 3 to 5 give the sources 0, 1, 1, 2, 2
                // and a count of 3.
                if (g.first < inWidth - 1) {
                    ++m_copyWide;
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // sizeWords has just cleared the sums.
    m_sumStale = false;
    m_stretch.reset();
    // Two thirds of 256 is 170.67, so a width near 2 : 3 lands on 170 or 171: 1000 to 667 gives
    // 170 and 1000 to 668 gives 171.
    const int64_t ratio = int64_t{outWidth} * 256 / inWidth;
    // The 3:2 table needs a group and a tail in the row; narrower rows take the plain
    // average, which the table would otherwise leave black.
    if ((ratio == 170 || ratio == 171) && CStretchFix2_3Data::fits(outWidth, inWidth)) {
        // A binary row has no table form and falls through to the switch below, as does a failed
        // allocation.
        if (m_kind == kDataGray) {
            m_stretch.reset(new (std::nothrow) CStretchFix2_3Data());
        } else if (m_kind == kDataColour) {
            m_stretch.reset(new (std::nothrow) CStretchFix2_3RGBData());
        }
    }
    if (m_stretch == nullptr) {
        switch (m_kind) {
            case kDataGray:
                m_stretch.reset(new (std::nothrow) CStretchData());
                break;
            case kDataColour:
                m_stretch.reset(new (std::nothrow) CStretchRGBData());
                break;
            case kDataBinary:
                m_stretch.reset(new (std::nothrow) CStretchBinData());
                break;
        }
    }
    if (m_stretch == nullptr) {
        return false;
    }
    m_xOut = outWidth;
    m_xIn = inWidth;
    return true;
}

// The y direction needs just the spread table, read one entry per input row. As with the widths,
// the heights stay 0 on failure.
bool CResolutionConvertNormal::setYRatio(int32_t outHeight, int32_t inHeight) {
    m_yOut = m_yIn = 0;
    if (outHeight < 1 || inHeight < 1 || !sizeWords(m_ySpread, inHeight)) {
        return false;
    }
    makeSpreadCountTable(words(m_ySpread), outHeight, inHeight);
    m_yOut = outHeight;
    m_yIn = inHeight;
    return true;
}

// Spreads outCount over inCount with an integer error walk, without rounding drift. Reducing marks
// each input that closes an output: 6 to 4 gives {1, 0, 1, 1, 0, 1}. Enlarging holds repeat
// counts: 3 to 5 gives {1, 2, 2}.
void CResolutionConvertNormal::makeSpreadCountTable(uint32_t* table, int32_t outCount, int32_t inCount) {
    std::fill(table, table + inCount, 0u);
    const int64_t o1 = int64_t{outCount} - 1;
    const int64_t i1 = int64_t{inCount} - 1;
    int64_t acc = 0;
    int64_t last = 0;
    if (outCount < inCount) {
        for (int32_t i = 0; i < inCount; ++i) {
            acc += o1;
            // acc grows by outCount - 1 per input and last by inCount - 1 per mark; an input is
            // marked as soon as the gap reaches their difference.
            if (i1 - o1 <= acc - last) {
                last += i1;
                table[i] = 1;
            }
        }
        // From a factor of 2 on, the walk leaves the last output open. For 6 to 3 it marks inputs
        // 1 and 3, and this line marks input 5, so that the final inputs are not lost.
        if (!(inCount < 2 * int64_t{outCount})) {
            table[inCount - 1] += 1;
        }
    } else if (outCount > inCount) {
        int32_t k = 0;
        for (int32_t j = 0; j < outCount && k < inCount; ++j) {
            acc += i1;
            // Each output is counted on the current input, and the error decides when the next
            // input takes over. An input gets its first count before the walk can leave it, so no
            // entry stays 0.
            table[k] += 1;
            if (o1 - i1 <= acc - last) {
                last += o1;
                ++k;
            }
        }
    } else {
        // Equal counts map one to one.
        std::fill(table, table + inCount, 1u);
    }
}

int32_t CResolutionConvertNormal::IP(CImg& img) {
    // The interpolator only enlarges in y; a page that also changes width goes to the
    // area method, which converts both directions, rather than coming back unconverted.
    const bool bicubic =
        static_cast<uint32_t>(m_info.lSrcHeight) * kBicubicFactor <= static_cast<uint32_t>(m_info.lDstHeight);
    // The factor test is inclusive in the product: 100 rows to 150 pass, as 140 <= 150, while 100
    // to 130 go to the area method.
    if (bicubic && m_info.lDstWidth == m_info.lSrcWidth) {
        return ResolutionConvertBicubic(img);
    }
    return ResolutionConvertNormal(img);
}

// The bands take the area method whatever the y factor, since CBicubic::Initialize wants a page as
// high as the set source height. The area method keeps its place between calls in m_lineIndex and
// the sums.
int32_t CResolutionConvertNormal::IPFirst(CImg& img) {
    return convertArea(img, true);
}

int32_t CResolutionConvertNormal::IPMiddle(CImg& img) {
    return convertArea(img, true);
}

int32_t CResolutionConvertNormal::IPLast(CImg& img) {
    return convertArea(img, true);
}

bool CResolutionConvertNormal::checkPage(const Vum::tagIMAGEINFO& page) const {
    if (page.lBps != 8 || (page.lSpp != 1 && page.lSpp != 3)) {
        return false;
    }
    if (page.lSpp == 3 && page.ulRGBOrder != PIXEL_ORDER) {
        return false;
    }
    // The tables were made for the set kind and width: rows of another form would be
    // read past their end or into the wrong samples.
    return page.lSpp == samples() && page.lWidth == m_xIn && m_kind != kDataBinary;
}

// Counts the output rows that the next input rows will complete, without changing any state. With
// the spread {0, 1, 0, 1, 0, 1}, a first band of 3 rows completes 1 and the next one 2.
int64_t CResolutionConvertNormal::rowsAhead(int32_t rows) const {
    const uint32_t* ySpread = words(m_ySpread);
    const bool reduce = m_yOut < m_yIn;
    int64_t total = 0;
    // Input rows past the set height have no table entry and make no output.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{m_lineIndex} + rows, m_yIn));
    for (int32_t i = m_lineIndex; i < end; ++i) {
        // When reducing, a marked row closes one output whatever its entry says; when enlarging,
        // the entry is the number of copies.
        total += reduce ? (ySpread[i] != 0 ? 1 : 0) : ySpread[i];
    }
    return total;
}

int32_t CResolutionConvertNormal::ResolutionConvertNormal(CImg& img) {
    return convertArea(img, false);
}

// Runs each row of the page through the reducing or the enlarging writer and swaps the result into
// img. band says that the page is a part, which may lack an image or complete no row without that
// being an error.
int32_t CResolutionConvertNormal::convertArea(CImg& img, bool band) {
    const Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lBps != 8 || (page.lSpp == 3 && page.ulRGBOrder != PIXEL_ORDER)) {
        return RTN_PAR;
    }
    // A page that already has the target resolution is left as it is.
    if (m_info.lDstXResolution == page.lXResolution && m_info.lDstYResolution == page.lYResolution) {
        return RTN_OK;
    }
    if (m_xIn == 0 || m_yIn == 0 || m_stretch == nullptr) {
        return RTN_PAR;
    }
    if (page.lpImage == nullptr) {
        return band ? RTN_OK : RTN_PAR;
    }
    if (!checkPage(page) || page.lHeight < 0) {
        return RTN_PAR;
    }
    // The buffer holds exactly the rows this page completes, so no write can pass it.
    const int64_t rows = rowsAhead(page.lHeight);
    // A band may complete no row, but an image needs a height of at least 1, hence the max below;
    // such an image is dropped at the end.
    CImg out;
    if (const int32_t status = makeImageToFill(out, page, m_xOut, std::max<int64_t>(rows, 1),
                                               m_info.lDstXResolution, m_info.lDstYResolution);
        status != RTN_OK) {
        return status;
    }
    Vum::tagIMAGEINFO& o = *static_cast<Vum::tagIMAGEINFO*>(out);
    // The row writers share this window. It is valid as long as out owns the buffer, so it is
    // cleared on each way out of the loop.
    m_pWrite = o.lpImage;
    m_pWriteEnd = o.lpImage + o.tImageSize;
    m_writeSync = o.lSync;
    const bool reduce = m_yOut < m_yIn;
    int64_t made = 0;
    for (int32_t y = 0; y < page.lHeight; ++y) {
        const uint8_t* row = page.lpImage + int64_t{y} * page.lSync;
        const int32_t n = reduce ? WriteReductLine(row, page.lWidth) : WriteExpandLine(row, page.lWidth);
        if (n < 0) {
            // The held row points into this page, so its samples go into the sums before the page
            // can go away.
            flushPendingRow();
            m_pWrite = m_pWriteEnd = nullptr;
            return RTN_PAR;
        }
        made += n;
    }
    // The held-back row belongs to this page, which the next band does not keep.
    flushPendingRow();
    m_pWrite = m_pWriteEnd = nullptr;
    // From here on page may no longer describe the input image, because img takes over the buffer
    // of out.
    if (made > 0) {
        takeRows(img, out, static_cast<int32_t>(made));
    } else if (band) {
        // Its rows wait in the sums for the next band; passing it on unconverted
        // would put rows of the input width into the output page.
        img.deleteImg();
    }
    return RTN_OK;
}

// Writes one input row as often as its spread entry says and returns that number, or -1 when the
// rows would not fit the window. Rows past the set height return 0.
int32_t CResolutionConvertNormal::WriteExpandLine(const uint8_t* src, int32_t srcWidth) {
    if (m_pWrite == nullptr || m_stretch == nullptr) {
        return -1;
    }
    int32_t n = 0;
    if (m_lineIndex < m_yIn) {
        n = static_cast<int32_t>(words(m_ySpread)[m_lineIndex]);
        if (n > 0) {
            // The room for all copies is checked before the first is written, so a refused row
            // leaves the buffer untouched.
            if (m_pWrite + int64_t{n} * m_writeSync > m_pWriteEnd) {
                return -1;
            }
            // The copy table reaches up to input m_xIn - 1, so a shorter row must go to the
            // stretcher, which takes the real width.
            if (!m_copyFrom.empty() && srcWidth >= m_xIn) {
                copyRow(m_pWrite, src);
            } else {
                m_stretch->StretchDataProc(m_pWrite, m_xOut, src, std::min(srcWidth, m_xIn),
                                           words(m_xSpread));
            }
            // The copies are taken from the finished first row, so the row is stretched once
            // however often it repeats.
            for (int32_t k = 1; k < n; ++k) {
                std::memcpy(m_pWrite + int64_t{k} * m_writeSync, m_pWrite, static_cast<size_t>(m_writeSync));
            }
            m_pWrite += int64_t{n} * m_writeSync;
        }
    }
    ++m_lineIndex;
    return n;
}

void CResolutionConvertNormal::copyRow(uint8_t* dst, const uint8_t* src) const {
    const uint32_t* from = m_copyFrom.data();
    const int32_t n = static_cast<int32_t>(m_copyFrom.size());
    if (m_kind == kDataGray) {
        for (int32_t k = 0; k < n; ++k) {
            dst[k] = src[from[k]];
        }
        return;
    }
    // Whole words where the input has a byte after the pixel and the output a pixel
    // after it: the fourth byte is overwritten by the next pixel.
    const int32_t wide = std::min(m_copyWide, n - 1);
    int32_t k = 0;
    for (; k < wide; ++k) {
        uint32_t word;
        std::memcpy(&word, src + size_t{from[k]} * 3, 4);
        std::memcpy(dst + size_t(k) * 3, &word, 4);
    }
    for (; k < n; ++k) {
        std::memcpy(dst + size_t(k) * 3, src + size_t{from[k]} * 3, 3);
    }
}

// Collects the rows of a y group and writes one output row when the closing row arrives; returns 1
// then, 0 while the group is open and -1 on failure. Groups with leading pixel pairs take a
// shorter way than the plain sums.
int32_t CResolutionConvertNormal::WriteReductLine(const uint8_t* src, int32_t srcWidth) {
    if (m_pWrite == nullptr) {
        return -1;
    }
    if (m_lineIndex >= m_yIn) {
        return 0;
    }
    const bool closes = words(m_ySpread)[m_lineIndex] != 0;
    if (srcWidth >= m_xIn && pairsFit()) {
        if (!closes) {
            // The first row of an open group is just remembered by its pointer. If the next row
            // closes the group, both can be averaged directly and the sums are not needed for the
            // pair columns.
            if (m_linesAdded == 0 && m_pendingRow == nullptr) {
                m_pendingRow = src;
                ++m_linesAdded;
            } else {
                // A further row shows that the group is longer than two, so the held row enters
                // the sums first and this one is added after it.
                flushPendingRow();
                addPairRow(src);
            }
            ++m_lineIndex;
            return 0;
        }
        if (m_pWrite + m_writeSync > m_pWriteEnd) {
            return -1;
        }
        // Exactly one row is waiting and this one closes the group: the plain two-row case.
        if (m_pendingRow != nullptr && m_linesAdded == 1) {
            if (m_kind == kDataColour) {
                outputTwoRows<3>(m_pendingRow, src);
            } else {
                outputTwoRows<1>(m_pendingRow, src);
            }
            m_pendingRow = nullptr;
        } else {
            // Any other group: a held row, if there is one, must be in the sums before
            // outputPairRow adds the closing row to them.
            flushPendingRow();
            if (m_kind == kDataColour) {
                outputPairRow<3>(src);
            } else {
                outputPairRow<1>(src);
            }
        }
        m_pWrite += m_writeSync;
        m_linesAdded = 0;
        ++m_lineIndex;
        return 1;
    }
    // The plain way reads all earlier rows from the sums, so a row held by the pair way has to be
    // there first.
    flushPendingRow();
    AddReductLineData(src, srcWidth);
    int32_t n = 0;
    if (closes) {
        if (m_pWrite + m_writeSync > m_pWriteEnd || !OutputReductData()) {
            return -1;
        }
        m_pWrite += m_writeSync;
        // The next group adds to the sums from its first row on, so they must be zero again.
        std::memset(m_sum.GetPtr(), 0, m_sum.GetSize());
        m_linesAdded = 0;
        n = 1;
    }
    ++m_lineIndex;
    return n;
}

// Adds one row to the sums of the open group, by pixel kind.
void CResolutionConvertNormal::AddReductLineData(const uint8_t* src, int32_t srcWidth) {
    // The pair way leaves old values in the sums and marks them stale, because its own next row
    // overwrites them. Here rows are added, so the first row of a group has to clear them.
    if (m_linesAdded == 0 && m_sumStale) {
        std::memset(m_sum.GetPtr(), 0, m_sum.GetSize());
        m_sumStale = false;
    }
    ++m_linesAdded;
    srcWidth = std::min(srcWidth, m_xIn);
    switch (m_kind) {
        case kDataGray:
            AddReductStretchData(src, srcWidth);
            break;
        case kDataColour:
            AddReductStretchRGBData(src, srcWidth);
            break;
        case kDataBinary:
            AddReductStretchBinData(src, srcWidth);
            break;
    }
}

// The sums are kept per input sample; the grouping in x waits until outputGroups, once per output
// row.
void CResolutionConvertNormal::AddReductStretchData(const uint8_t* src, int32_t srcWidth) {
    uint32_t* sum = words(m_sum);
    for (int32_t i = 0; i < srcWidth; ++i) {
        sum[i] += src[i];
    }
}

void CResolutionConvertNormal::AddReductStretchRGBData(const uint8_t* src, int32_t srcWidth) {
    // Colour samples lie side by side and are summed separately, so a colour row is a gray row
    // three times as wide.
    AddReductStretchData(src, 3 * srcWidth);
}

void CResolutionConvertNormal::AddReductStretchBinData(const uint8_t* src, int32_t srcWidth) {
    // A black pixel counts 255, so that the output's average reads as a gray level.
    uint32_t* sum = words(m_sum);
    for (int32_t i = 0; i < srcWidth; ++i) {
        sum[i] += (src[i >> 3] & bBitMask[i & 7]) != 0 ? 255u : 0u;
    }
}

// Writes the columns from firstColumn on as averages over the group's inputs and rows. A group of
// 3 inputs over 2 rows with a sum of 100 gives 100 / 6 = 16. m_linesAdded must already count the
// closing row.
template <int32_t Spp>
void CResolutionConvertNormal::outputGroups(int32_t firstColumn) {
    const uint32_t* sum = words(m_sum);
    const uint32_t* count = words(m_count);
    const uint32_t rows = static_cast<uint32_t>(m_linesAdded);
    CountDivider divide;
    for (int32_t k = firstColumn; k < m_xOut && count[k] != 0; ++k) {
        const Group& g = m_groups[static_cast<size_t>(k)];
        uint32_t s[Spp] = {};
        for (int32_t n = 0; n < g.count; ++n) {
            for (int32_t c = 0; c < Spp; ++c) {
                s[c] += sum[(g.first + n) * Spp + c];
            }
        }
        for (int32_t c = 0; c < Spp; ++c) {
            m_pWrite[k * Spp + c] = static_cast<uint8_t>(divide(s[c], count[k] * rows));
        }
    }
}

// The row now arriving is counted after this test, so the divisor reaches at most 2 x 2047 = 4094,
// still below the 4096 of PairDivider. Longer groups go on in the plain way from the same sums.
bool CResolutionConvertNormal::pairsFit() const {
    // Sums of 2 x 2048 samples stay exact through the reciprocal below.
    return m_pairColumns > 0 && m_kind != kDataBinary && m_linesAdded < 2047 && IsSSE2FeatureAvailable();
}

// Adds the whole row, not just the paired columns, since the columns past the pairs and the plain
// way read the same sums.
void CResolutionConvertNormal::addPairRow(const uint8_t* src) {
    uint32_t* sum = words(m_sum);
    const int32_t n = m_xIn * samples();
    // The first row of a group overwrites what the last group left.
    if (m_linesAdded == 0) {
        for (int32_t i = 0; i < n; ++i) {
            sum[i] = src[i];
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            sum[i] += src[i];
        }
    }
    m_sumStale = false;
    ++m_linesAdded;
}

namespace {

// floor(s / d) for s <= 255 x d and d < 4096, as a shift when d is a power of two.
struct PairDivider {
    // For d = 6 the reciprocal is 715827883, and a sum of 1530 gives 255.
    explicit PairDivider(uint32_t d) : reciprocal((uint64_t{1} << 32) / d + 1) {}
    uint32_t operator()(uint32_t s) const { return static_cast<uint32_t>((uint64_t{s} * reciprocal) >> 32); }
    uint64_t reciprocal;
};

// For the divisors 2, 4, 8 and so on: a group of 4 rows has d = 8 and shifts by 3.
struct PairShift {
    uint32_t operator()(uint32_t s) const { return s >> shift; }
    uint32_t shift;
};

// Averages two neighbouring pixels of the closing row together with the sums of the rows before
// it. Without earlier rows the sums hold values of an older group, so Prev = false must not read
// them.
template <int32_t Spp, bool Prev, class Divide>
void pairRow(uint8_t* out, int32_t columns, const uint8_t* src, const uint32_t* sum, Divide divide) {
    for (int32_t k = 0; k < columns; ++k, src += 2 * Spp, sum += 2 * Spp, out += Spp) {
        for (int32_t c = 0; c < Spp; ++c) {
            uint32_t s = uint32_t{src[c]} + src[Spp + c];
            if constexpr (Prev) {
                s += sum[c] + sum[Spp + c];
            }
            out[c] = static_cast<uint8_t>(divide(s));
        }
    }
}

// Turns the run-time flag into the template argument, which keeps the test out of the inner loop.
template <int32_t Spp, class Divide>
void pairRow(uint8_t* out, int32_t columns, const uint8_t* src, const uint32_t* sum, bool prev,
             Divide divide) {
    if (prev) {
        pairRow<Spp, true>(out, columns, src, sum, divide);
    } else {
        pairRow<Spp, false>(out, columns, src, sum, divide);
    }
}

}  // namespace

// Closes a group with the row src. For the pair columns the row is read directly and never enters
// the sums, which saves one pass over them.
template <int32_t Spp>
void CResolutionConvertNormal::outputPairRow(const uint8_t* src) {
    const bool prev = m_linesAdded > 0;
    // Counted before the divisor is made, because this row is part of the average: a third row
    // gives d = 6, a fourth d = 8.
    ++m_linesAdded;
    uint32_t* sum = words(m_sum);
    const uint32_t d = 2 * static_cast<uint32_t>(m_linesAdded);
    if ((d & (d - 1)) == 0) {
        pairRow<Spp>(m_pWrite, m_pairColumns, src, sum, prev,
                     PairShift{static_cast<uint32_t>(__builtin_ctz(d))});
    } else {
        pairRow<Spp>(m_pWrite, m_pairColumns, src, sum, prev, PairDivider(d));
    }
    // Columns past the pairs go the plain way, from sums that include this row.
    if (m_pairColumns < m_xOut) {
        const int32_t end = m_xIn * Spp;
        for (int32_t i = 2 * m_pairColumns * Spp; i < end; ++i) {
            // With no earlier row in the group the old sum is replaced, not added to.
            sum[i] = (prev ? sum[i] : 0u) + src[i];
        }
        outputGroups<Spp>(m_pairColumns);
    }
    // The sums now hold a finished group, partly without its last row. The next group must
    // overwrite or clear them.
    m_sumStale = true;
}

void CResolutionConvertNormal::flushPendingRow() {
    if (m_pendingRow != nullptr) {
        const uint8_t* row = m_pendingRow;
        m_pendingRow = nullptr;
        // The held row was counted when it was put aside. Taking it back brings the count to 0, so
        // that addPairRow overwrites the old sums and counts the row again.
        --m_linesAdded;
        addPairRow(row);
    }
}

// Averages 2 x 2 inputs straight from the two rows: 10, 11, 12 and 14 give 47 >> 2 = 11. The sums
// are used for the columns past the pairs alone.
template <int32_t Spp>
void CResolutionConvertNormal::outputTwoRows(const uint8_t* first, const uint8_t* second) {
    // outputGroups divides by this count; the held row was counted as 1 and the closing one not
    // yet.
    m_linesAdded = 2;
    uint8_t* out = m_pWrite;
    const int32_t n = m_pairColumns;
    int32_t k = 0;
    if (IsAVX2FeatureAvailable()) {
        k = Spp == 3 ? detail::halveTwoRowsColour_avx2(out, first, second, n, m_xIn * 3)
                     : detail::halveTwoRowsGray_avx2(out, first, second, n);
    }
    // Goes on at the column where the AVX2 routine stopped, or at 0 without AVX2.
    for (; k < n; ++k) {
        const uint8_t* a = first + 2 * k * Spp;
        const uint8_t* b = second + 2 * k * Spp;
        for (int32_t c = 0; c < Spp; ++c) {
            out[k * Spp + c] = static_cast<uint8_t>((uint32_t{a[c]} + a[Spp + c] + b[c] + b[Spp + c]) >> 2);
        }
    }
    if (m_pairColumns < m_xOut) {
        uint32_t* sum = words(m_sum);
        const int32_t end = m_xIn * Spp;
        for (int32_t i = 2 * m_pairColumns * Spp; i < end; ++i) {
            // Set, not added: both rows of the group are at hand, and whatever the sums held
            // before is out of date.
            sum[i] = uint32_t{first[i]} + second[i];
        }
        outputGroups<Spp>(m_pairColumns);
    }
    m_sumStale = true;
}

// Writes the open group as one row at m_pWrite without moving the pointer or clearing the sums;
// WriteReductLine does both. Fails if no row was added, which would make the divisor 0.
bool CResolutionConvertNormal::OutputReductData() {
    if (m_pWrite == nullptr || m_linesAdded < 1) {
        return false;
    }
    switch (m_kind) {
        case kDataGray:
            outputGroups<1>();
            break;
        case kDataColour:
            outputGroups<3>();
            break;
        case kDataBinary: {
            // Back to bits: a group at least half black is black.
            std::vector<uint8_t> gray(static_cast<size_t>(m_xOut));
            uint8_t* row = m_pWrite;
            // outputGroups writes one byte per column to m_pWrite, but a binary row has room for
            // one bit per column, so the averages go through a scratch row. The pointer must be
            // put back before the caller moves it on.
            m_pWrite = gray.data();
            outputGroups<1>();
            m_pWrite = row;
            std::memset(row, 0, static_cast<size_t>(m_writeSync));
            for (int32_t k = 0; k < m_xOut; ++k) {
                if (gray[static_cast<size_t>(k)] >= 128) {
                    row[k >> 3] |= bBitMask[k & 7];
                }
            }
            break;
        }
    }
    return true;
}

// Enlarges a whole page in y with CBicubic. The checks match those of the area method, but a
// missing image is an error here.
int32_t CResolutionConvertNormal::ResolutionConvertBicubic(CImg& img) {
    const Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lBps != 8 || (page.lSpp == 3 && page.ulRGBOrder != PIXEL_ORDER)) {
        return RTN_PAR;
    }
    if (m_info.lDstXResolution == page.lXResolution && m_info.lDstYResolution == page.lYResolution) {
        return RTN_OK;
    }
    if (m_xIn == 0 || m_yIn == 0 || page.lpImage == nullptr || !checkPage(page)) {
        return RTN_PAR;
    }
    // The interpolator keeps a pointer to the page and reads its rows in WriteBuffer, so img may
    // not be replaced until that call has returned.
    CBicubic bicubic(m_info.lDstWidth, m_info.lSrcWidth, m_info.lDstHeight, m_info.lSrcHeight, &page);
    if (const int32_t status = bicubic.Initialize(); status != RTN_OK) {
        return status;
    }
    CImg out;
    // One row more than the target height is provided; takeRows then cuts the image to the rows
    // really written.
    if (const int32_t status = makeStepImage(out, page, m_info.lDstWidth, int64_t{m_info.lDstHeight} + 1,
                                             m_info.lDstXResolution, m_info.lDstYResolution);
        status != RTN_OK) {
        return status;
    }
    const int32_t rows = bicubic.WriteBuffer(*static_cast<Vum::tagIMAGEINFO*>(out));
    if (rows > 0) {
        takeRows(img, out, rows);
    }
    return RTN_OK;
}

// ---------------------------------------------------------------------------
// CBicubic
// ---------------------------------------------------------------------------

CBicubic::CBicubic(int32_t dstWidth, int32_t srcWidth, int32_t dstHeight, int32_t srcHeight,
                   const Vum::tagIMAGEINFO* src)
    : m_line{nullptr, nullptr, nullptr, nullptr},
      m_dstWidth(dstWidth),
      m_srcWidth(srcWidth),
      m_dstHeight(dstHeight),
      m_srcHeight(srcHeight),
      m_nextRow(0),
      m_phase(0),
      m_loaded(0),
      m_lineBytes(0),
      m_bFirst(true),
      m_src(src) {}

CBicubic::~CBicubic() {
    Release();
}

// The given source size must be that of the page, since loadLine takes rows from it up to
// m_srcHeight.
int32_t CBicubic::Initialize() {
    if (m_src == nullptr || m_dstWidth <= 0 || m_dstHeight <= 0 || m_srcWidth != m_src->lWidth ||
        m_srcHeight != m_src->lHeight) {
        return RTN_PAR;
    }
    return SetBufLen(m_src->lSpp * m_dstWidth) ? RTN_OK : RTN_RES;
}

// Allocates the four line buffers, all or none: if one fails, those already made are freed. A
// second call replaces the old set.
bool CBicubic::SetBufLen(int32_t bytes) {
    Release();
    if (bytes < 1) {
        return false;
    }
    for (uint8_t*& line : m_line) {
        line = detail::allocZeroed(static_cast<size_t>(bytes));
        if (line == nullptr) {
            Release();
            return false;
        }
    }
    m_lineBytes = bytes;
    return true;
}

void CBicubic::Release() {
    for (uint8_t*& line : m_line) {
        delete[] line;
        // Cleared so that a repeated Release, as from SetBufLen and then the destructor, frees
        // nothing twice.
        line = nullptr;
    }
    m_lineBytes = 0;
}

// Copies the next source row into the first free slot. The caller makes sure that a slot is free
// and that a row is left.
void CBicubic::loadLine() {
    const uint8_t* row = m_src->lpImage + int64_t{m_nextRow} * m_src->lSync;
    std::memcpy(m_line[m_loaded], row, static_cast<size_t>(std::min(m_lineBytes, m_src->lSync)));
    ++m_loaded;
    ++m_nextRow;
}

// Moves pointers, not samples: the oldest line's buffer goes to the last slot, where the next
// loadLine overwrites it.
void CBicubic::turnRing() {
    uint8_t* first = m_line[0];
    m_line[0] = m_line[1];
    m_line[1] = m_line[2];
    m_line[2] = m_line[3];
    m_line[3] = first;
}

// Writes one output row and moves the position on, or returns false when more source lines are
// needed. m_phase is the position between two lines in units of 1 / m_dstHeight, and each output
// adds m_srcHeight: for 100 to 200 rows, f goes 0, 32, 0, 32.
bool CBicubic::OutputOneLine(uint8_t* out) {
    const int32_t f = static_cast<int32_t>(m_phase * 64 / m_dstHeight);
    if (m_bFirst) {
        if (m_loaded < 2) {
            return false;
        }
        ExpandVertical_Bilinear(out, m_line[0], m_line[1], m_lineBytes, f);
        m_phase += m_srcHeight;
        if (m_phase >= m_dstHeight) {
            m_phase -= m_dstHeight;
            m_bFirst = false;
        }
        return true;
    }
    if (m_loaded < 4) {
        return false;
    }
    ExpandVertical_Bicubic(out, m_line[0], m_line[1], m_line[2], m_line[3], m_lineBytes, f);
    m_phase += m_srcHeight;
    if (m_phase >= m_dstHeight) {
        m_phase -= m_dstHeight;
        // The position has passed a source line: the oldest line is given up, which leaves three,
        // and the next output has to wait for a fourth.
        --m_loaded;
        turnRing();
    }
    return true;
}

// Fills dst from the top and returns the number of rows written, 0 if the buffers or sizes do not
// fit. It alternates between loading lines and writing all rows they allow, then finishes the tail
// for which no fourth line exists.
int32_t CBicubic::WriteBuffer(Vum::tagIMAGEINFO& dst) {
    if (m_line[0] == nullptr || m_dstHeight == 0 || m_dstWidth != dst.lWidth || dst.lpImage == nullptr) {
        return 0;
    }
    // Source lines are loaded only at an unchanged width: this method enlarges in y.
    if (m_dstWidth != m_srcWidth) {
        return 0;
    }
    int32_t remaining = dst.lHeight;
    int32_t made = 0;
    // Works out the row address at each call, so it follows made.
    auto nextOut = [&]() { return dst.lpImage + int64_t{made} * dst.lSync; };
    do {
        while (m_nextRow < m_srcHeight && m_loaded < 4) {
            loadLine();
        }
        if (remaining == 0) {
            break;
        }
        while (remaining > 0 && OutputOneLine(nextOut())) {
            ++made;
            --remaining;
        }
    } while (m_nextRow < m_srcHeight);
    if (remaining > 0 && m_nextRow >= m_srcHeight && m_loaded > 0) {
        // A page of one or two lines has no line in the tail's slots: the last line
        // stands in, so that the tail repeats it instead of fading to black.
        for (int32_t slot = m_loaded; slot < 3; ++slot) {
            std::memcpy(m_line[slot], m_line[m_loaded - 1], static_cast<size_t>(m_lineBytes));
        }
        // Slots 1 and 2 now hold the last two source lines. The stretch between them has no line
        // after it for the cubic and is linear, like the first one.
        while (remaining > 0 && m_phase < m_dstHeight) {
            ExpandVertical_Bilinear(nextOut(), m_line[1], m_line[2], m_lineBytes,
                                    static_cast<int32_t>(m_phase * 64 / m_dstHeight));
            m_phase += m_srcHeight;
            ++made;
            --remaining;
        }
        // Positions beyond the last line, up to one more line. The phase is not wrapped here, so f
        // runs from 64 to 127 and the last two lines are extended.
        while (remaining > 0 && m_phase < 2 * int64_t{m_dstHeight}) {
            ExpandVertical_Bilinear_Last(nextOut(), m_line[1], m_line[2], m_lineBytes,
                                         static_cast<int32_t>(m_phase * 64 / m_dstHeight));
            m_phase += m_srcHeight;
            ++made;
            --remaining;
        }
    }
    return made;
}

// Blends two lines with weights 64 - f and f, for f from 0 to 63: 100 and 200 at f = 16 give (4800
// + 3200) / 64 = 125. The weights are not negative and add up to 64, so no clamp is needed.
void CBicubic::ExpandVertical_Bilinear(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes,
                                       int32_t f) {
    if (f == 0) {
        std::memcpy(out, a, static_cast<size_t>(bytes));
        return;
    }
    for (int32_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((a[i] * (64 - f) + b[i] * f) / 64);
    }
}

// For f from 64 on, the weight of a is zero or negative and the line through a and b is carried on
// past b. 100 and 120 at f = 96 give (-3200 + 11520) / 64 = 130. The result can leave the byte
// range, hence the clamp.
void CBicubic::ExpandVertical_Bilinear_Last(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes,
                                            int32_t f) {
    if (f == 64) {
        std::memcpy(out, b, static_cast<size_t>(bytes));
        return;
    }
    for (int32_t i = 0; i < bytes; ++i) {
        const int32_t v = (a[i] * (64 - f) + b[i] * f) / 64;
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

void CBicubic::ExpandVertical_Bicubic(uint8_t* out, const uint8_t* s0, const uint8_t* s1, const uint8_t* s2,
                                      const uint8_t* s3, int32_t bytes, int32_t f) {
    // At f = 0 the row lies on s1 and the weights would be 0, 1, 0, 0, so a copy gives the same
    // result.
    if (f == 0) {
        std::memcpy(out, s1, static_cast<size_t>(bytes));
        return;
    }
    // Cubic convolution weights (a = -1) at t/64 lines, scaled by 2^18.
    auto inner = [](int32_t t) { return t * t * t - 128 * t * t + 262144; };
    auto outer = [](int32_t t) { return -t * t * t + 320 * t * t - 32768 * t + 1048576; };
    // Each argument is the distance of the output row from that line in 64ths. At f = 32 the
    // weights are -32768, 163840, 163840 and -32768, which add up to 262144.
    const int32_t w0 = outer(64 + f);
    const int32_t w1 = inner(f);
    const int32_t w2 = inner(64 - f);
    const int32_t w3 = outer(128 - f);
    for (int32_t i = 0; i < bytes; ++i) {
        const int32_t v = (w0 * s0[i] + w1 * s1[i] + w2 * s2[i] + w3 * s3[i]) / 262144;
        // The far weights are negative, so the sum can overshoot: lines of 0, 255, 255, 0 at f =
        // 32 give 318, which is cut to 255.
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

}  // namespace Vum::Rastro
