/*
 * Measures how much of a page is neither ink nor paper and turns that into a verdict with a count.
 * IsGrayImage checks the record, loads a CDetectGray through its setters and runs MainProcess,
 * which fits band and margins to the page, builds one histogram and leaves early when IsWhiteImage
 * accepts it. Otherwise DetectHistgram runs once per level on that same histogram, with
 * SetBlockThreshold choosing the level before each run, and the last usable range goes to
 * GetGrayFlagImage and GetGrayFieldCount. The steps hand settings on through the object's members,
 * so their order matters.
 */
#include "VumIp/DetectGray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

namespace {

using Vum::Rastro::detail::allocZeroed;

// blockThreshold is compared with the number of flagged pixels. The pixel total divided by
// noiseDivisor is the count a histogram bin must exceed, so a larger divisor lets weaker bins
// through: 8,000,000 pixels give 122 with 65536 but 1953 with 4096.
struct LevelEntry {
    uint32_t blockThreshold;
    uint32_t noiseDivisor;
};

// Index 0 is unused; levels 1-7.
constexpr LevelEntry kLevels[8] = {{2304, 65536}, {1152, 65536},  {2304, 42000}, {4608, 32768},
                                   {9216, 24576}, {18432, 16384}, {36864, 8192}, {73728, 4096}};
// Indexed by level, in units of h64 bins, each four luminances wide.
constexpr double kSmoothingVariance[8] = {1.0, 1.0, 0.6, 0.7, 0.9, 1.0, 1.15, 1.3};

// One pass of erosion (And) or dilation (Or) across, then down, through a work buffer.
template <bool And>
uint32_t morphology(uint8_t* buf, int32_t lineBytes, int32_t lines, int32_t reachX, int32_t reachY) {
    // Bits are fetched from the directly neighbouring bytes only, so the shifts below work for 1
    // to 7.
    if (reachX >= 8) {
        return kStatusBadParameter;
    }
    if (buf == nullptr || lineBytes <= 0 || lines <= 0) {
        return 0;
    }
    const size_t B = size_t(lineBytes);
    const size_t total = B * size_t(lines);
    std::unique_ptr<uint8_t[]> work(allocZeroed(total));
    if (!work) {
        return kStatusNoMemory;
    }
    const auto op = [](uint32_t a, uint32_t b) { return And ? (a & b) : (a | b); };

    if (reachX > 0) {
        for (int32_t y = 0; y < lines; ++y) {
            const uint8_t* line = buf + size_t(y) * B;
            uint8_t* out = work.get() + size_t(y) * B;
            for (size_t j = 0; j < B; ++j) {
                const uint32_t byte = line[j];
                // Left of the first byte counts as 0, so erosion clears the first reachX bits of a
                // line and dilation takes nothing from there.
                const uint32_t prev = j > 0 ? line[j - 1] : 0u;
                const uint32_t next = j + 1 < B ? line[j + 1] : line[0];
                uint32_t acc = byte;
                // With r = 2, fromLeft is the last two bits of prev followed by the top six bits
                // of byte. Combining all shifts up to reachX covers 2 * reachX + 1 bits around
                // each pixel.
                for (int32_t r = 1; r <= reachX; ++r) {
                    const uint32_t fromLeft = ((prev << (8 - r)) & 0xFFu) | (byte >> r);
                    const uint32_t fromRight = (next >> (8 - r)) | ((byte << r) & 0xFFu);
                    acc = op(op(acc, fromLeft), fromRight);
                }
                out[j] = static_cast<uint8_t>(acc);
            }
        }
        // The vertical pass reads buf, so buf must hold the horizontal result first; only then do
        // the two passes add up to a rectangle.
        std::memcpy(buf, work.get(), total);
    }
    if (reachY > 0) {
        for (int32_t y = 0; y < lines; ++y) {
            uint8_t* out = work.get() + size_t(y) * B;
            std::memcpy(out, buf + size_t(y) * B, B);
            for (int32_t d = 1; d <= reachY; ++d) {
                // The second modulo brings a negative line back into range: y = 0, d = 2 and 10
                // lines give -2, then 8. Reading buf while writing work keeps finished lines from
                // feeding later ones.
                const uint8_t* above = buf + size_t(((y - d) % lines + lines) % lines) * B;
                const uint8_t* below = buf + size_t((y + d) % lines) * B;
                for (size_t j = 0; j < B; ++j) {
                    out[j] = static_cast<uint8_t>(op(op(out[j], above[j]), below[j]));
                }
            }
        }
        std::memcpy(buf, work.get(), total);
    }
    return 0;
}

}  // namespace

namespace DetectGray_FunctionSpace {

uint32_t CompressWnd(uint8_t* buf, int32_t lineBytes, int32_t lines, int32_t reachX, int32_t reachY) {
    return morphology<true>(buf, lineBytes, lines, reachX, reachY);
}

uint32_t ExtendWnd(uint8_t* buf, int32_t lineBytes, int32_t lines, int32_t reachX, int32_t reachY) {
    if (reachX == 0 && reachY == 0) {
        return 0;
    }
    return morphology<false>(buf, lineBytes, lines, reachX, reachY);
}

// Weights are rounded down. Variance 1.0 gives 817, 495, 110, 9 and then zeros, which with both
// sides sums to 2045 rather than 2048, so smoothing loses a little of the total.
void GaussianKernel(double variance, uint64_t kernel[8]) {
    for (int i = 0; i < 8; ++i) {
        const double v = 2048.0 * std::exp(-double(i * i) / (2.0 * variance)) /
                         std::sqrt(2.0 * std::numbers::pi * variance);
        kernel[i] = static_cast<uint64_t>(std::floor(v));
    }
}

// Neighbours outside the array are left out without rescaling, so bins near the ends lose weight.
// The input is copied because each output needs up to seven original counts on either side; that
// copy can throw std::bad_alloc, which IsGrayImage catches.
void GaussianFilter(uint32_t* counts, int32_t n, double variance) {
    if (!(variance > 0) || counts == nullptr || n <= 0) {
        return;
    }
    uint64_t k[8];
    GaussianKernel(variance, k);
    const std::vector<uint32_t> in(counts, counts + n);
    for (int32_t j = 0; j < n; ++j) {
        uint64_t sum = k[0] * in[size_t(j)];
        for (int32_t i = 1; i < 8; ++i) {
            if (j >= i) {
                sum += k[i] * in[size_t(j - i)];
            }
            if (j + i < n) {
                sum += k[i] * in[size_t(j + i)];
            }
        }
        counts[j] = static_cast<uint32_t>(sum / 2048);
    }
}

// Folding again at the same level changes nothing, since the bins above are already 0.
// DetectHistgram depends on this when it runs repeatedly on one histogram.
int HistgramToWhite(uint32_t* counts, int32_t n, int32_t level) {
    if (counts == nullptr || level < 0 || level >= n) {
        return 0;
    }
    for (int32_t i = level + 1; i < n; ++i) {
        counts[level] += counts[i];
        counts[i] = 0;
    }
    return 1;
}

}  // namespace DetectGray_FunctionSpace

// Two values on the same side of Tb land in the same limit: with Tb = 160, 100 and then 120 leave
// the lower limit at 120 and the upper one at 160.
void CDetectGray::SetGrayThreshold(uint8_t v) {
    if (m_bBinarize >= v) {
        m_bGrayLow = v;
    } else {
        m_bGrayHigh = v;
    }
}

void CDetectGray::SetBlockThreshold(int32_t level) {
    if (level >= 1 && level <= 7) {
        m_ulBlockThreshold = kLevels[level].blockThreshold;
        m_ulNoiseDivisor = kLevels[level].noiseDivisor;
        m_nIntensity = level;
    } else {
        // Row 0 of kLevels is read here, so editing that row changes the fallback.
        m_ulBlockThreshold = kLevels[0].blockThreshold;
        m_ulNoiseDivisor = kLevels[0].noiseDivisor;
        m_nIntensity = 2;
    }
}

void CDetectGray::SetImageBorder(int32_t top, int32_t bottom) {
    m_lTop = top < 1 ? 0 : top;
    m_lBottom = bottom < 1 ? 0 : bottom;
}

void CDetectGray::SetSideMargin(int32_t left, int32_t right) {
    m_lLeft = left < 1 ? 0 : left;
    m_lRight = right < 1 ? 0 : right;
}

// Changes the members in place, so it may run only once per object: a second call would scale the
// threshold and shrink the band again.
int CDetectGray::InitFromImage(const tagVUMIMAGEINFO* img) {
    const int64_t r = std::min(img->lXResolution, img->lYResolution);
    if (r <= 0) {
        return 0;
    }
    // The factor is the square of the resolution relative to 150: 300 gives 90000 / 22500 = 4, 200
    // gives 1, and anything lower is held at 1. IsWhiteImage reads the scaled threshold.
    int64_t s = r * r / 22500;
    if (s < 2) {
        s = 1;
    }
    m_ulBlockThreshold = static_cast<uint32_t>(m_ulBlockThreshold * uint64_t(s));

    // An empty or reversed band, including the 0, 0 left when the record has no band fields, means
    // the whole page. Otherwise both ends move in by 5 mm (59 lines at 300 dpi), but only if lines
    // remain between them. A band wholly below the page is clamped to an empty one.
    if (m_lBottom > m_lTop) {
        const int64_t m = int64_t{img->lYResolution} * 5000 / 25400;
        int64_t top = m_lTop, bottom = m_lBottom;
        if (bottom - top > 2 * m) {
            top += m;
            bottom -= m;
        }
        m_lTop = int32_t(std::clamp<int64_t>(top, 0, img->lHeight));
        m_lBottom = int32_t(std::clamp<int64_t>(bottom, 0, img->lHeight));
    } else {
        m_lTop = 0;
        m_lBottom = img->lHeight;
    }
    // Margins that would leave no column are both dropped, so the examined width is at least 1
    // from here on.
    if (int64_t{m_lLeft} + m_lRight >= img->lWidth) {
        m_lLeft = m_lRight = 0;
    }
    return 1;
}

// Adds to hist, so the caller must zero it. InitFromImage must have run first, because the band is
// not checked against the page again here.
int CDetectGray::GetHistgram(const tagVUMIMAGEINFO* img, uint32_t* hist) const {
    const int32_t spp = img->lSpp;
    for (int32_t y = m_lTop; y < m_lBottom; ++y) {
        const uint8_t* p = img->lpImage + size_t(y) * size_t(img->lSync) + size_t(m_lLeft) * size_t(spp);
        for (int32_t x = m_lLeft; x < img->lWidth - m_lRight; ++x, p += spp) {
            ++hist[Luminance(p, spp)];
        }
    }
    return 1;
}

int CDetectGray::IsWhiteImage(const uint32_t* hist) const {
    int32_t first = -1, last = -1;
    uint64_t below = 0;
    for (int32_t i = 0; i < m_bWhite; ++i) {
        if (hist[i] != 0) {
            if (first < 0) {
                first = i;
            }
            last = i;
            below += hist[i];
        }
    }
    // An empty band also ends here, as its histogram holds no counts.
    if (below == 0) {
        return 1;
    }
    for (int32_t i = m_bWhite; i < 256; ++i) {
        if (hist[i] != 0) {
            // For the span test, everything from Tw upwards counts as the one bin Tw.
            last = m_bWhite;
            break;
        }
    }
    // A page of a single tone passes on either side of the limits. With Tw = 240, counts only at
    // 232 to 250 give first 232, last 240 and a span of 8, above an upper limit of 160; a
    // uniformly dark page below the lower limit passes too.
    if (last - first <= 9 &&
        ((m_bGrayLow > first && m_bGrayLow > last) || (first > m_bGrayHigh && last > m_bGrayHigh))) {
        return 1;
    }
    // Only the low eight bits of the scaled threshold take part: 0 at 300 and 600 dpi,
    // so there this rule never fires. Kept as it is: widening it would turn pages with
    // a small photo into two-level pages.
    return below < (m_ulBlockThreshold & 0xFFu) ? 1 : 0;
}

// Goes from coarse to fine: peaks are found in 32 smoothed bins, their walls in the full
// histogram. h64 is filled before h is folded, so the first call sees the bins above Tw separately
// and later calls see them gathered in bin Tw.
int CDetectGray::DetectHistgram(uint32_t* h, tagGRAY_RANGE* range) const {
    const uint64_t D = m_ulNoiseDivisor == 0 ? 65536 : m_ulNoiseDivisor;
    const int32_t level = m_nIntensity == 0 ? 2 : m_nIntensity;
    uint64_t total = 0;
    for (int32_t i = 0; i < 256; ++i) {
        total += h[i];
    }
    const uint64_t noise = total / D;

    uint32_t h64[64] = {};
    for (int32_t i = 0; i < 256; ++i) {
        if (h[i] > noise) {
            h64[i / 4] += h[i];
        }
    }
    DetectGray_FunctionSpace::GaussianFilter(h64, 64, kSmoothingVariance[std::clamp(level, 0, 7)]);

    uint32_t h32[32] = {};
    // Coarse bin k takes h64[2k] whole and half of each odd neighbour, so away from the ends it
    // draws on luminances 8k - 4 to 8k + 7. The last odd bin has no right neighbour and goes whole
    // into bin 31.
    for (int32_t k = 0; k < 32; ++k) {
        h32[k] = h64[2 * k];
    }
    for (int32_t j = 0; j <= 30; ++j) {
        h32[j] += h64[2 * j + 1] >> 1;
        h32[j + 1] += h64[2 * j + 1] >> 1;
    }
    h32[31] += h64[63];

    DetectGray_FunctionSpace::HistgramToWhite(h, 256, m_bWhite);
    DetectGray_FunctionSpace::HistgramToWhite(h32, 32, m_bWhite >> 3);

    // Coarse peaks: falls of at least thr after a rise, below Tb then above it.
    const int32_t tb = m_bBinarize >> 3;
    // Eight times the noise count: 8,000,000 pixels at 65536 give 976, and t8 further down is 122.
    const int64_t thr = int64_t(total * 8 / D);
    int32_t count = 0;
    bool rising = true;
    // P[2] starts at the last bin because a peak there has no fall after it, so scan cannot record
    // it.
    int32_t P[3] = {0, tb, 31};
    const auto scan = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            const int64_t d = int64_t{h32[i]} - int64_t{h32[i + 1]};
            // Steps smaller than thr leave rising as it was, so ripple on a slope makes no extra
            // peak. rising also carries over from the first scan to the second, so a slope
            // crossing tb is not counted twice.
            if (std::abs(d) < thr) {
                continue;
            }
            if (d > 0 && rising) {
                ++count;
                if (count <= 2) {
                    P[count] = i;
                }
            }
            rising = d <= 0;
        }
    };
    scan(0, tb);
    // At most one peak may lie below tb; if there is none, the bin just under tb must be empty.
    if (count > 1 || (count == 0 && tb >= 1 && h32[tb - 1] != 0)) {
        *range = NoStructure();
        return 1;
    }
    scan(tb, 31);
    if (count > 2 || (count == 2 && (P[1] > tb || rising))) {
        *range = NoStructure();
        return 1;
    }
    // Without a peak, or with just the paper peak in Tw's bin, only luminances strictly between
    // the two gray limits stay gray.
    if (count == 0 || (count == 1 && P[1] == (m_bWhite >> 3))) {
        *range = {0, m_bGrayLow, m_bGrayHigh, 255};
        return 1;
    }

    // Refined on the full histogram: the peak, then its walls.
    const int64_t t8 = thr >> 3;
    const auto bin = [&](int32_t i) { return int64_t{h[i]}; };
    int32_t best[3] = {}, low[3] = {}, high[3] = {};
    const int32_t lowerLimit[3] = {0, 0, m_bGrayHigh};
    const int32_t upperLimit[3] = {0, m_bGrayLow, 255};
    for (int32_t k = 1; k <= 2; ++k) {
        // Starts at the lowest luminance that feeds the coarse bin: P = 20 searches 156 to 171. A
        // later bin wins only if it is higher by more than t8.
        int32_t b = std::max(8 * P[k] - 4, 0);
        const int32_t end = std::min(8 * P[k] + 12, 255);
        for (int32_t j = b + 1; j < end; ++j) {
            if (bin(j) - bin(b) > t8) {
                b = j;
            }
        }
        // Each wall starts 8 away from the peak and moves outwards until the count rises by more
        // than t8 in one step, which marks the next hump, or the limit is reached.
        int32_t L = std::max(b - 8, 0);
        while (L > lowerLimit[k] && bin(L) <= bin(L + 1) + t8) {
            --L;
        }
        int32_t R = std::min(b + 8, 255);
        while (R < upperLimit[k] && bin(R) <= bin(R - 1) + t8) {
            ++R;
        }
        int32_t a = L, c = R;
        // Narrows the walls to at most 32 apart, giving up the lower side first. A wall whose
        // count is still above t8 is replaced by this nearer bound.
        while (c - a > 32) {
            if (bin(a) < bin(c)) {
                ++a;
            } else {
                --c;
            }
        }
        best[k] = b;
        low[k] = bin(L) <= t8 ? L : a;
        high[k] = bin(R) <= t8 ? R : c;
    }
    // The paper window must start at or above the upper limit: with 160, coarse bin 20 starts at
    // 156 and fails, while 21 starts at 164 and passes.
    if (best[1] > m_bGrayLow || m_bGrayHigh > std::max(8 * P[2] - 4, 0)) {
        *range = NoStructure();
        return 1;
    }
    *range = {uint8_t(low[1]), uint8_t(std::min<int32_t>(high[1], m_bGrayLow)),
              uint8_t(std::max<int32_t>(low[2], m_bGrayHigh)), uint8_t(high[2])};
    return 1;
}

// Flags every line although only the band is counted later, so the opening at the band's edges
// works on the page's real neighbouring lines.
uint32_t CDetectGray::GetGrayFlagImage(const tagVUMIMAGEINFO* img, tagVUMIMAGEINFO* flags,
                                       const tagGRAY_RANGE& range) const {
    const int32_t w = img->lWidth - m_lLeft - m_lRight;
    const int32_t B = (w + 7) / 8;
    const int32_t H = img->lHeight;
    uint8_t* buf = allocZeroed(size_t(B) * size_t(H));
    if (buf == nullptr) {
        return kStatusNoMemory;
    }
    uint8_t gray[256];
    std::fill(std::begin(gray), std::end(gray), uint8_t{1});
    // The counter is wider than the limits because a uint8_t would wrap at 255 and never end the
    // loop.
    for (int32_t i = range.inkLow; i <= range.inkHigh; ++i) {
        gray[i] = 0;
    }
    for (int32_t i = range.paperLow; i <= range.paperHigh; ++i) {
        gray[i] = 0;
    }
    const int32_t spp = img->lSpp;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* p = img->lpImage + size_t(y) * size_t(img->lSync) + size_t(m_lLeft) * size_t(spp);
        uint8_t* out = buf + size_t(y) * size_t(B);
        // The last w mod 8 pixels are never flagged.
        for (int32_t g = 0; g < w / 8; ++g) {
            uint32_t byte = 0;
            for (int32_t bit = 0; bit < 8; ++bit, p += spp) {
                byte |= uint32_t{gray[Luminance(p, spp)]} << (7 - bit);
            }
            out[g] = static_cast<uint8_t>(byte);
        }
    }
    // A 5 x 5 block erodes to one pixel and grows back to 25, while a stroke 4 pixels wide
    // disappears. In the opposite order the two calls would close gaps instead.
    uint32_t code = DetectGray_FunctionSpace::CompressWnd(buf, B, H, 2, 2);
    if (code == 0) {
        code = DetectGray_FunctionSpace::ExtendWnd(buf, B, H, 2, 2);
    }
    if (code != 0) {
        delete[] buf;
        return code;
    }
    *flags = tagVUMIMAGEINFO{};
    flags->ulSize = Vum::kImageInfoSize;
    flags->lpImage = buf;
    flags->lWidth = w;
    flags->lHeight = H;
    flags->lSync = B;
    flags->tImageSize = uint32_t(B) * uint32_t(H);
    flags->lBps = 1;
    flags->lSpp = 1;
    flags->lXResolution = img->lXResolution;
    flags->lYResolution = img->lYResolution;
    return 0;
}

uint32_t CDetectGray::GetGrayFieldCount(const tagVUMIMAGEINFO* flags) const {
    const size_t B = size_t(flags->lSync);
    const size_t full = size_t(flags->lWidth) / 8;  // bytes wholly inside the width
    const uint8_t tailMask = bBitMaskF[flags->lWidth % 8];
    const int32_t bottom = std::min(m_lBottom, flags->lHeight);
    uint64_t count = 0;
    for (int32_t y = std::max(m_lTop, 0); y < bottom; ++y) {
        const uint8_t* line = flags->lpImage + size_t(y) * B;
        size_t j = 0;
        // memcpy allows the 8-byte read at any alignment, and a bit count does not depend on byte
        // order. A width of 100 gives full = 12: one word, four single bytes, then the masked
        // byte.
        for (; j + 8 <= full; j += 8) {
            uint64_t word;
            std::memcpy(&word, line + j, 8);
            count += uint64_t(std::popcount(word));
        }
        for (; j < full; ++j) {
            count += uint64_t(std::popcount(line[j]));
        }
        // Every line's last byte counts, its padding bits masked off.
        if (tailMask != 0) {
            count += uint64_t(std::popcount(uint8_t(line[full] & tailMask)));
        }
    }
    return static_cast<uint32_t>(count);
}

uint32_t CDetectGray::MainProcess(const tagVUMIMAGEINFO* img) {
    // Without a resolution neither the band nor the margins can be fitted to the page.
    if (InitFromImage(img) == 0) {
        return kStatusBadParameter;
    }
    uint32_t hist[256] = {};
    GetHistgram(img, hist);
    if (IsWhiteImage(hist)) {
        m_ulGray = 0;
        m_ulCount = kGrayCountWhite;
        return 0;
    }

    const int32_t defaultIntensity = m_nIntensity >= 8 ? 7 : m_nIntensity;
    bool kept = false;
    tagGRAY_RANGE range{};
    for (int32_t level = 1; level <= defaultIntensity; ++level) {
        SetBlockThreshold(level);
        tagGRAY_RANGE r{};
        DetectHistgram(hist, &r);
        // When the limits differ, only NoStructure puts both inner ends at Tb, so the level is
        // passed over. When both limits equal Tb, a range that was found can look the same, so the
        // level is kept.
        if (r.inkHigh == m_bBinarize && r.paperLow == m_bBinarize && m_bGrayLow != m_bGrayHigh) {
            continue;
        }
        range = r;
        // The histogram was folded at Tw, so a paper wall cannot show anything brighter; without
        // this, pixels above Tw would be flagged as gray.
        if (range.paperHigh >= m_bWhite) {
            range.paperHigh = 255;
        }
        kept = true;
    }
    VUM_ASSERT(defaultIntensity == m_nIntensity);

    if (!kept) {
        m_ulGray = 1;
        m_ulCount = static_cast<uint32_t>(int64_t{img->lWidth} * img->lHeight);
        return 0;
    }
    tagVUMIMAGEINFO flags{};
    const uint32_t code = GetGrayFlagImage(img, &flags, range);
    if (code != 0) {
        return code;
    }
    m_ulCount = GetGrayFieldCount(&flags);
    m_ulGray = m_ulCount >= m_ulBlockThreshold ? 1 : 0;
    delete[] flags.lpImage;
    return 0;
}

uint32_t IsGrayImage(tagVUMIMAGEINFO* img, tagDETECT_GRAY_INFO* info) {
    if (img == nullptr || info == nullptr || img->lpImage == nullptr || img->lWidth <= 0 ||
        img->lHeight <= 0 || info->ulSize < kDetectGrayInfoMinSize) {
        return kStatusBadParameter;
    }
    if (img->lBps * img->lSpp < 8) {
        info->ulGray = 0;
        return 0;
    }
    if (!IsByteImage(img) || !WithinMaxResolution(*img)) {
        return kStatusBadParameter;
    }
    std::unique_ptr<CDetectGray> gray(Vum::Rastro::detail::newNothrow<CDetectGray>());
    if (!gray) {
        return kStatusNoMemory;
    }
    // Must come before the SetGrayThreshold calls, because it overwrites both gray limits and they
    // compare against Tb.
    gray->SetBinarizeThreshold(info->bBinarizeThreshold);
    gray->SetBlockThreshold(info->lIntensity);
    gray->SetGrayThreshold(info->bGrayThresholdA);
    gray->SetGrayThreshold(info->bGrayThresholdB);
    gray->SetWhiteThreshold(info->bWhiteThreshold);
    // Fields past the size given by the caller are not read. The sum is 64-bit because start plus
    // length may exceed int32_t before it is clamped.
    if (info->ulSize >= kDetectGrayInfoBandSize) {
        const int64_t end = int64_t{info->lBandStart} + info->lBandLength;
        gray->SetImageBorder(info->lBandStart, int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX)));
    }
    if (info->ulSize >= kDetectGrayInfoMarginSize) {
        gray->SetSideMargin(info->lLeftMargin, info->lRightMargin);
    }
    uint32_t code = 0;
    try {
        code = gray->Process(img);
    } catch (const std::bad_alloc&) {
        code = kStatusNoMemory;
    }
    if (code == 0) {
        info->ulGray = gray->IsGrayImage();
        info->ulGrayCount = gray->GetGrayBlockCount();
    }
    return code;
}
