#include "pdf/Downscale.h"

#include <algorithm>
#include <vector>

namespace qlmc {
namespace {

// The source pixels an output pixel covers along one axis, with fixed-point weights
// that add up to exactly `one`.
struct Span {
    int32_t first = 0;
    std::vector<uint32_t> weights;
};

// Output j covers [j * n, (j + 1) * n) and source i covers [i * m, (i + 1) * m) in units
// of 1 / m source pixels, so every overlap is a whole number.
std::vector<Span> spans(int32_t n, int32_t m, uint32_t one) {
    std::vector<Span> out(static_cast<size_t>(m));
    for (int32_t j = 0; j < m; ++j) {
        const int64_t begin = int64_t(j) * n;
        const int64_t end = begin + n;
        Span& s = out[static_cast<size_t>(j)];
        s.first = static_cast<int32_t>(begin / m);
        int64_t covered = 0;
        uint32_t given = 0;
        for (int64_t i = s.first; i * m < end; ++i) {
            const int64_t lo = std::max(begin, i * m);
            const int64_t hi = std::min(end, (i + 1) * m);
            covered += hi - lo;
            const auto upTo = static_cast<uint32_t>(covered * one / n);
            s.weights.push_back(upTo - given);
            given = upTo;
        }
    }
    return out;
}

}  // namespace

void downscaleArea(const uint8_t* src, int64_t srcPitch, int32_t srcWidth, int32_t srcHeight, int channels,
                   uint8_t* dst, int64_t dstPitch, int32_t dstWidth, int32_t dstHeight) {
    // Across: weights of 1/65536 give 8.8 fixed-point samples; down: weights of 1/4096.
    constexpr uint32_t kOneAcross = 1u << 16;
    constexpr uint32_t kOneDown = 1u << 12;
    const std::vector<Span> across = spans(srcWidth, dstWidth, kOneAcross);
    const std::vector<Span> down = spans(srcHeight, dstHeight, kOneDown);
    const size_t samples = size_t(dstWidth) * size_t(channels);
    std::vector<uint16_t> reduced(samples);
    std::vector<uint32_t> sum(samples);

    for (int32_t y = 0; y < dstHeight; ++y) {
        const Span& rows = down[static_cast<size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0u);
        for (size_t k = 0; k < rows.weights.size(); ++k) {
            const uint32_t wy = rows.weights[k];
            if (wy == 0) {
                continue;
            }
            const uint8_t* row = src + (rows.first + int64_t(k)) * srcPitch;
            for (int32_t x = 0; x < dstWidth; ++x) {
                const Span& cols = across[static_cast<size_t>(x)];
                const uint8_t* px = row + int64_t(cols.first) * channels;
                for (int c = 0; c < channels; ++c) {
                    uint32_t v = 0;
                    for (size_t i = 0; i < cols.weights.size(); ++i) {
                        v += uint32_t(px[i * size_t(channels) + size_t(c)]) * cols.weights[i];
                    }
                    reduced[size_t(x) * size_t(channels) + size_t(c)] = static_cast<uint16_t>((v + 128) >> 8);
                }
            }
            for (size_t i = 0; i < samples; ++i) {
                sum[i] += uint32_t(reduced[i]) * wy;
            }
        }
        uint8_t* out = dst + int64_t(y) * dstPitch;
        for (size_t i = 0; i < samples; ++i) {
            out[i] = static_cast<uint8_t>((sum[i] + (1u << 19)) >> 20);
        }
    }
}

}  // namespace qlmc
