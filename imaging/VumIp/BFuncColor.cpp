// Colour binarisation: weighted luminance (method 4) and all channels below the
// slice (method 6), over interleaved or one-plane-per-line sources.

#include "VumIp/BFuncColor_avx2.h"
#include "VumIp/BFuncLine.h"
#include "VumIp/ImageInfo.h"

using namespace Vum;

namespace {

static_assert(RedToGray[50] == 14 && RedToGray[150] == 44 && RedToGray[250] == 73 && BlueToGray[250] == 29);
static_assert(RedToGray[255] + GreenToGray[255] + BlueToGray[255] == 253);

constexpr bool sameTable(const std::array<uint8_t, 256>& table, bfunccolor::WeightForm f) {
    for (int32_t v = 0; v < 256; ++v) {
        if (table[size_t(v)] != (v * f.mul + f.add) >> f.shift) {
            return false;
        }
    }
    return true;
}
static_assert(sameTable(RedToGray, bfunccolor::kRedForm) && sameTable(GreenToGray, bfunccolor::kGreenForm) &&
              sameTable(BlueToGray, bfunccolor::kBlueForm));

// Packs the judgements of one line, eight pixels a byte; the byte of the last
// width mod 8 pixels is cleared past them. Step: bytes from one pixel to the next.
template <int Step, class Black>
void packLine(uint8_t* d, const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t width, Black black) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, r += 8 * Step, g += 8 * Step, b += 8 * Step) {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) {
            bits = bits << 1 | uint32_t(black(r[k * Step], g[k * Step], b[k * Step]));
        }
        *d++ = uint8_t(bits);
    }
    if (x < width) {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) {
            bits = bits << 1 | uint32_t((x + k < width) && black(r[k * Step], g[k * Step], b[k * Step]));
        }
        *d = uint8_t(bits);
    }
}

// One line of a colour method; black(r, g, b) decides a pixel. head, where given,
// packs the first pixels of a pixel-order line and answers how many.
template <class Black>
void colourLine(CBFunc& f, Black black,
                int32_t (*head)(const uint8_t*, uint8_t*, int32_t, int32_t) = nullptr) {
    const uint8_t* r = f.m_pSrc;
    const int64_t sync = f.m_lSrcSync;
    if (f.m_ulRGBOrder == LINE_ORDER) {
        packLine<1>(f.m_pDst, r, r + sync, r + 2 * sync, f.m_lWidth, black);
        f.m_pSrc += 3 * sync;
    } else if (f.m_ulRGBOrder == PIXEL_ORDER) {
        const int32_t n = head != nullptr ? head(r, f.m_pDst, f.m_lWidth, f.m_lSlice) : 0;
        packLine<3>(f.m_pDst + n / 8, r + 3 * n, r + 3 * n + 1, r + 3 * n + 2, f.m_lWidth - n, black);
        f.m_pSrc += sync;
    } else {
        ++f.m_lLine;
        return;
    }
    f.m_pDst += f.m_lDstSync;
    ++f.m_lLine;
}

}  // namespace

int CBFuncColour::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    const bool colour = src->lBps == 8 && src->lSpp == 3 && dst->lBps == 1 && dst->lSpp == 1;
    return colour ? CBFunc::Start(dst, src, info) : 0;
}

bool CBFuncColour::Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const {
    const int64_t width = src.lWidth;
    const int64_t samples = src.ulRGBOrder == LINE_ORDER ? 1 : src.lSpp;
    return Vum::Rastro::detail::imageFits(src, (width * src.lBps * samples + 7) / 8, lines) &&
           Vum::Rastro::detail::imageFits(dst, (width + 7) / 8, lines);
}

void CBFuncToMonoChrome::Line() {
    const int32_t s = m_lSlice;
    colourLine(
        *this,
        [s](uint8_t r, uint8_t g, uint8_t b) { return RedToGray[r] + GreenToGray[g] + BlueToGray[b] < s; },
        IsAVX2FeatureAvailable() ? bfunccolor::luminanceLine_avx2 : nullptr);
}

void CBFuncVeltra::Line() {
    const int32_t s = m_lSlice;
    colourLine(
        *this, [s](uint8_t r, uint8_t g, uint8_t b) { return (r < s) & (g < s) & (b < s); },
        IsAVX2FeatureAvailable() ? bfunccolor::channelsLine_avx2 : nullptr);
}
