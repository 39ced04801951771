// Colour binarisation: weighted luminance (method 4) and all channels below the
// slice (method 6), over interleaved or one-plane-per-line sources.
#include <cstring>

#include "VumIp/BFuncLine.h"

using namespace Vum;

namespace {

static_assert(RedToGray[50] == 14 && RedToGray[150] == 44 && RedToGray[250] == 73 && BlueToGray[250] == 29);
static_assert(RedToGray[255] + GreenToGray[255] + BlueToGray[255] == 253);

bool colourFormat(const tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) {
    return src->lBps == 8 && src->lSpp == 3 && dst->lBps == 1 && dst->lSpp == 1;
}

// One line of a colour method; black(r, g, b) decides a pixel.
template <class Black>
void colourLine(CBFunc& f, Black black) {
    const uint8_t* r = f.m_pSrc;
    const int32_t sync = f.m_lSrcSync;
    const uint8_t* g = nullptr;
    const uint8_t* b = nullptr;
    int32_t step = 0;
    int64_t advance = 0;
    if (f.m_ulRGBOrder == LINE_ORDER) {
        g = r + sync;
        b = r + 2 * int64_t(sync);
        step = 1;
        advance = 3 * int64_t(sync);
    } else if (f.m_ulRGBOrder == PIXEL_ORDER) {
        g = r + 1;
        b = r + 2;
        step = 3;
        advance = sync;
    } else {
        ++f.m_lLine;
        return;
    }
    uint8_t* d = f.m_pDst;
    std::memset(d, 0, (size_t(f.m_lWidth) + 7) / 8);
    for (int32_t x = 0, i = 0; x < f.m_lWidth; ++x, i += step) {
        if (black(r[i], g[i], b[i])) {
            d[x >> 3] |= bBitMask[x & 7];
        }
    }
    f.m_pDst += f.m_lDstSync;
    f.m_pSrc += advance;
    ++f.m_lLine;
}

}  // namespace

bool Vum::Rastro::detail::colourFits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) {
    const int64_t width = src.lWidth;
    const int64_t samples = src.ulRGBOrder == LINE_ORDER ? 1 : src.lSpp;
    return imageFits(src, (width * src.lBps * samples + 7) / 8, lines) &&
           imageFits(dst, (width + 7) / 8, lines);
}

bool CBFuncToMonoChrome::Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const {
    return Vum::Rastro::detail::colourFits(dst, src, lines);
}

bool CBFuncVeltra::Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const {
    return Vum::Rastro::detail::colourFits(dst, src, lines);
}

int CBFuncToMonoChrome::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    return colourFormat(dst, src) ? CBFunc::Start(dst, src, info) : 0;
}

void CBFuncToMonoChrome::Line() {
    const int32_t s = m_lSlice;
    colourLine(*this, [s](uint8_t r, uint8_t g, uint8_t b) {
        return RedToGray[r] + GreenToGray[g] + BlueToGray[b] < s;
    });
}

int CBFuncVeltra::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    return colourFormat(dst, src) ? CBFunc::Start(dst, src, info) : 0;
}

void CBFuncVeltra::Line() {
    const int32_t s = m_lSlice;
    colourLine(*this, [s](uint8_t r, uint8_t g, uint8_t b) { return r < s && g < s && b < s; });
}
