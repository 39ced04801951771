/*
 * Checks the area downscaler against a slow floating-point model of the same mean. Each case fills
 * a padded image and an unpadded copy with the same pseudo-random bytes, scales the padded one
 * with the code under test, gives the copy to the model, and compares the results byte by byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pdf/Downscale.h"

namespace {

// The mean of the source area each output pixel covers, in floating point.
std::vector<double> reference(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, int channels,
                              int32_t dw, int32_t dh) {
    // An output pixel covers sx by sy source pixels, and those at its border count by the part
    // covered. From 7 columns to 3, sx is 2.333: output column 1 spans 2.333 to 4.667, so source
    // columns 2, 3 and 4 weigh 0.667, 1 and 0.667.
    std::vector<double> out(size_t(dw) * size_t(dh) * size_t(channels));
    const double sx = double(sw) / dw;
    const double sy = double(sh) / dh;
    for (int32_t y = 0; y < dh; ++y) {
        for (int32_t x = 0; x < dw; ++x) {
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                // The test against sh stops a rounded-up end of the last row from reading past the
                // image.
                for (int32_t j = int32_t(y * sy); j < sh && j < (y + 1) * sy; ++j) {
                    const double wy = std::min<double>(j + 1, (y + 1) * sy) - std::max<double>(j, y * sy);
                    for (int32_t i = int32_t(x * sx); i < sw && i < (x + 1) * sx; ++i) {
                        const double wx = std::min<double>(i + 1, (x + 1) * sx) - std::max<double>(i, x * sx);
                        sum += wx * wy *
                               src[(size_t(j) * size_t(sw) + size_t(i)) * size_t(channels) + size_t(c)];
                    }
                }
                out[(size_t(y) * size_t(dw) + size_t(x)) * size_t(channels) + size_t(c)] = sum / (sx * sy);
            }
        }
    }
    return out;
}

TEST(Downscale, AreaMeansWithinOneLevelOfTheExactMean) {
    struct Case {
        int32_t sw, sh, dw, dh;
        int channels;
    };
    const Case cases[] = {
        {64, 48, 32, 24, 1}, {120, 90, 90, 68, 3}, {7, 11, 3, 5, 3}, {5, 4, 5, 4, 1}, {33, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        // The three extra bytes hold 0xee, so a scaler that takes the pitch for the row width
        // mixes them in and misses the expected mean.
        const int32_t pitch = c.sw * c.channels + 3;  // padded rows
        std::vector<uint8_t> padded(size_t(pitch) * size_t(c.sh), 0xee);
        std::vector<uint8_t> plain;
        uint32_t seed = 11;
        for (int32_t y = 0; y < c.sh; ++y) {
            for (int32_t i = 0; i < c.sw * c.channels; ++i) {
                // Unsigned arithmetic wraps, and the seed restarts with each case, so a failure
                // repeats with the same pixels.
                seed = seed * 1103515245u + 12345u;
                const auto v = uint8_t(seed >> 24);
                padded[size_t(y) * size_t(pitch) + size_t(i)] = v;
                plain.push_back(v);
            }
        }
        std::vector<uint8_t> out(size_t(c.dw) * size_t(c.dh) * size_t(c.channels));
        qlmc::downscaleArea(padded.data(), pitch, c.sw, c.sh, c.channels, out.data(), c.dw * c.channels, c.dw,
                            c.dh);
        const std::vector<double> want = reference(plain, c.sw, c.sh, c.channels, c.dw, c.dh);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], want[i], 1.0) << i;
        }
        if (c.sw == c.dw && c.sh == c.dh) {
            EXPECT_EQ(out, plain);  // same size: unchanged
        }
    }
}

}  // namespace
