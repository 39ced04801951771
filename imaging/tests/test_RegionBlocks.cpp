// The stages of the region methods: levels, block statistics (rows against blocks),
// the smoothing filter against a 3 x 3 reference, classification, the run-length
// correction, isolated-code removal, completion and threshold interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "VumIp/BlockRows.h"
#include "VumIp/ComplementEdge.h"
#include "VumIp/EdgeCorrection.h"
#include "VumIp/Smooth121_avx2.h"
#include "VumIp/cbfunc_adaptregion.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using ztq::test::ForcePlainPaths;
using ztq::test::PixelImage;
using Codes = std::vector<std::vector<int>>;

namespace {

// A holder wrapping a test image (the record lives as long as the holder).
struct Held {
    // The holder wraps this record, which in turn describes the pixels of img. Both the Held and
    // the image passed to it have to outlive any use of p.
    tagVUMIMAGEINFO rec;
    CImageInfoPtr p;
    explicit Held(PixelImage& img) : rec(img.record()) { p.SetExternalImage(rec); }
};

// A 4-bit block map from rows of codes.
void makeCodes(CImageInfoPtr& map, const Codes& rows) {
    // The first row sets the width, so the other rows must be at least as long, and an empty list
    // throws from at().
    const auto w = int32_t(rows.at(0).size());
    const auto h = int32_t(rows.size());
    // A failed ASSERT returns from this helper alone. The calling test carries on, though it is
    // already marked as failed.
    ASSERT_TRUE(map.CreateImage(w, AlignedSync(w, 4), h, 4, 1, 300, 300));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Two codes share a byte, the even column in the high nibble, so a block is addressed
            // by its line start and column and not by a byte of its own.
            SetCode(map.GetPtr() + y * map.Sync(), x, uint8_t(rows[size_t(y)][size_t(x)]));
        }
    }
}

Codes readCodes(CImageInfoPtr& map) {
    Codes rows(size_t(map.Height()), std::vector<int>(size_t(map.Width())));
    for (int32_t y = 0; y < map.Height(); ++y) {
        for (int32_t x = 0; x < map.Width(); ++x) {
            rows[size_t(y)][size_t(x)] = GetCode(map.GetPtr() + y * map.Sync(), x);
        }
    }
    return rows;
}

// A 1-bit map from rows of '1' and '0'.
void makeBits(CImageInfoPtr& map, const std::vector<std::string>& rows) {
    const auto w = int32_t(rows.at(0).size());
    const auto h = int32_t(rows.size());
    ASSERT_TRUE(map.CreateImage(w, AlignedSync(w, 1), h, 1, 1, 300, 300));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Only the 1 bits are written, so this counts on a newly created image starting out
            // cleared.
            if (rows[size_t(y)][size_t(x)] == '1') {
                map.GetPtr()[y * map.Sync() + x / 8] |= bBitMask[x % 8];
            }
        }
    }
}

std::vector<std::string> readBits(CImageInfoPtr& map) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < map.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < map.Width(); ++x) {
            row += (map.GetPtr()[y * map.Sync() + x / 8] & bBitMask[x % 8]) != 0 ? '1' : '0';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(RegionLevels, Checkpoints) {
    struct Case {
        int32_t slice;
        tagREGIONLEVELS want;
    };
    // From slice 0 to 255 the levels fall, apart from ulBusyLevel, which is 100 in all five rows.
    // The strong edge level, for example, goes 350, 234, 120, 60, 1.
    const Case cases[] = {
        {128, {120, 55, 60, 100, 80, 60}},    {0, {350, 300, 300, 100, 255, 255}},
        {64, {234, 177, 179, 100, 167, 157}}, {192, {60, 27, 30, 100, 40, 30}},
        {255, {1, 1, 1, 100, 1, 1}},
    };
    for (const Case& c : cases) {
        const tagREGIONLEVELS l = RegionLevels(c.slice, c.slice);
        EXPECT_EQ(l.ulStrongEdgeLevel, c.want.ulStrongEdgeLevel) << c.slice;
        EXPECT_EQ(l.ulWeakEdgeLevel, c.want.ulWeakEdgeLevel) << c.slice;
        EXPECT_EQ(l.ulBusyContrastLevel, c.want.ulBusyContrastLevel) << c.slice;
        EXPECT_EQ(l.ulBusyLevel, c.want.ulBusyLevel) << c.slice;
        EXPECT_EQ(l.ulFlatSlice, c.want.ulFlatSlice) << c.slice;
        EXPECT_EQ(l.ulBusySlice, c.want.ulBusySlice) << c.slice;
    }
    // The slices are independent: lSlice1 moves only the two fixed thresholds.
    const tagREGIONLEVELS mixed = RegionLevels(0, 255);
    EXPECT_EQ(mixed.ulStrongEdgeLevel, 1u);
    EXPECT_EQ(mixed.ulFlatSlice, 255u);
    // With both ends at x = 3 there is no slope to divide by, and the first end's value, 7, is
    // returned rather than 9.
    EXPECT_EQ(GetLinearY(5, 3, 7, 3, 9), 7);  // x1 == x2
    // Slices past either end count as that end.
    EXPECT_EQ(RegionLevels(INT32_MIN, INT32_MIN).ulStrongEdgeLevel, 350u);
    EXPECT_EQ(RegionLevels(INT32_MAX, INT32_MAX).ulFlatSlice, 1u);
}

TEST(BlockInfo, CheckpointsAndBlockRowsEqualThePlainBlocks) {
    PixelImage img = PixelImage::gray(8, 8, 77);
    // Contrast and gradient start at 1 so that the zeros expected for a flat block have to be
    // written by the call.
    uint32_t c = 1, g = 1, m = 0;
    IntegralGetBlockInfo(img.px.data(), 8, c, g, m);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(g, 0u);
    EXPECT_EQ(m, 77u);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // A block with a black left half and a white right half. Each of its 8 lines has one
            // step of 255, which makes the gradient 8 * 255 = 2040. The contrast of 8160 is 32 *
            // 255, and the mean of 127.5 is cut to 127.
            img.at(x, y) = x < 4 ? 0 : 255;
        }
    }
    IntegralGetBlockInfo(img.px.data(), 8, c, g, m);
    EXPECT_EQ(c, 8160u);
    EXPECT_EQ(g, 2040u);
    EXPECT_EQ(m, 127u);
    // Whole rows of blocks, in order and out of order, on both paths; widths around
    // the eight-cell vector steps, lines exactly as long as the pixels they hold.
    for (const int32_t width : {8, 11, 36, 39, 40, 41, 68, 75, 107}) {
        for (uint32_t seed = 1; seed < 6; ++seed) {
            PixelImage noise = PixelImage::gray(width, 27);
            noise.randomize(seed * 977 + uint32_t(width));
            // Even seeds squeeze the noise into 100 to 108, so small sums are compared as well as
            // large ones.
            if (seed % 2 == 0) {  // low-contrast blocks too
                for (uint8_t& b : noise.px) {
                    b = uint8_t(100 + b % 9);
                }
            }
            const int32_t bw = BlockCount(width);
            const int32_t bh = BlockCount(27);
            for (const bool plain : {false, true}) {
                std::optional<ForcePlainPaths> force;
                if (plain) {
                    force.emplace();
                }
                CBlockRows rows(bw);
                // One CBlockRows serves neighbouring rows, a jump, a step back and a return to the
                // top. Whatever it keeps from the row before must not leak into a row that does
                // not follow it.
                for (const int32_t r : {0, 1, 2, 4, 3, 0, bh - 1}) {
                    std::vector<uint32_t> contrast(static_cast<size_t>(bw)),
                        gradient(static_cast<size_t>(bw));
                    rows.Row(noise.px.data(), width, r, contrast.data(), gradient.data());
                    for (int32_t i = 0; i < bw; ++i) {
                        IntegralGetBlockInfo(noise.px.data() + 4 * (r * width + i), width, c, g, m);
                        ASSERT_EQ(contrast[size_t(i)], c) << width << " row " << r << " block " << i;
                        ASSERT_EQ(gradient[size_t(i)], g) << width << " row " << r << " block " << i;
                    }
                }
            }
        }
    }
}

TEST(BlockInfo, MidRangeBandAtEveryAlignment) {
    // Counts past 256 cross the fast path's chunk of blocks.
    PixelImage img = PixelImage::gray(1232, 8);
    img.randomize(9);
    for (int32_t offset = 0; offset < 16; ++offset) {
        for (int32_t count : {1, 3, 7, 8, 11, 30, 36, 255, 256, 257, 300}) {
            std::vector<uint8_t> plain(static_cast<size_t>(count)), fast(static_cast<size_t>(count));
            IntegralGetMaxMinBand(plain.data(), img.px.data() + offset, count, 1232);
            GetMaxMinBand(fast.data(), img.px.data() + offset, count, 1232);
            ASSERT_EQ(plain, fast) << offset << " " << count;
            // The AVX2 form is called by name, past the choice GetMaxMinBand makes, so the
            // processor has to be asked first. Its instructions would fault where they are not
            // supported.
            if (IsAVX2FeatureAvailable()) {
                GetMaxMinBand_avx2(fast.data(), img.px.data() + offset, count, 1232);
                ASSERT_EQ(plain, fast) << "avx2 " << offset << " " << count;
            }
        }
    }
}

TEST(SmoothingFilter, EqualsTheThreeByThreeKernelOnBothPaths) {
    // Widths around the 8-, 16- and 32-column steps; the filter in place and into
    // another image.
    for (int32_t w : {1, 2, 31, 32, 33, 47, 64, 65, 97}) {
        for (int32_t h : {1, 2, 5}) {
            // Lines are 3 bytes longer than the width, so a filter that took the width for the
            // line length would read the wrong rows.
            PixelImage src = PixelImage::gray(w, h, 0, w + 3);
            src.randomize(uint32_t(w * 10 + h));
            PixelImage want = src;
            // Repeats the border pixels outwards. It reads src, which stays unfiltered, so the
            // expected values do not depend on pixels already replaced.
            auto at = [&](int32_t x, int32_t y) {
                return int32_t(src.at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)));
            };
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    int32_t s = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            // The weights are 4 in the centre, 2 at the sides and 1 in the
                            // corners, 16 in all. The division below cuts the fraction, so a sum
                            // of 959 gives 59.
                            s += at(x + dx, y + dy) * (2 - std::abs(dx)) * (2 - std::abs(dy));
                        }
                    }
                    want.at(x, y) = uint8_t(s / 16);
                }
            }
            // Runs 0 and 1 filter in place, runs 2 and 3 from a separate source. The odd ones use
            // the plain paths.
            for (int run = 0; run < 4; ++run) {
                const bool plain = run % 2 != 0;
                ForcePlainPaths* force = plain ? new ForcePlainPaths : nullptr;
                PixelImage img = src;
                Held held(img);
                if (run < 2) {
                    Filter::FilterFunc(held.p);
                } else {
                    PixelImage in = src;
                    Held from(in);
                    Filter::FilterFunc(held.p, from.p);
                }
                // Released before the comparison, because a failing ASSERT there leaves the test
                // at once and would otherwise keep the plain paths forced for later tests.
                delete force;
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        ASSERT_EQ(img.at(x, y), want.at(x, y)) << w << "x" << h << " plain " << plain;
                    }
                }
            }
        }
    }
    // A one-pixel line is its own neighbour on both sides: 60 * (1 + 2 + 1) = 240. The line filter
    // keeps the sum undivided, hence the 16-bit output.
    std::vector<uint16_t> one(1);
    const uint8_t p = 60;
    Filter::IntegrityLine121Filter(one.data(), &p, 1);
    EXPECT_EQ(one[0], 240);
}

TEST(Classification, StrictComparisons) {
    // Thresholds of slice 128: T1 960, T2 440, T3 480, T4 800.
    struct Case {
        uint32_t contrast, gradient;
        int code;
    };
    // Contrast above T1 gives 15 whatever the gradient, as 8160 with 2040 shows. Otherwise a
    // gradient above T4 gives 12 if the contrast is above T3 and 14 if not. What is left is 7
    // above T2 and 0 at or below it. A value equal to its threshold does not pass: 960 is not yet
    // 15, and 480 with 801 is 14.
    const Case cases[] = {
        {961, 0, 15},  {960, 0, 7}, {960, 801, 12}, {480, 801, 14},   {481, 801, 12},
        {441, 800, 7}, {440, 0, 0}, {0, 0, 0},      {8160, 2040, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdaptRegionBin::ClassifyBlock(c.contrast, c.gradient, 960, 440, 480, 800), c.code)
            << c.contrast << " " << c.gradient;
    }
    // Sixteen blocks at once: the same codes, the thresholds compared unsigned (one of
    // them past 2^31) and the values on either side of each.
    std::vector<uint32_t> contrast, gradient;
    // The eight contrasts and four gradients make 32 pairs, which is two full groups of sixteen.
    for (uint32_t c : {0u, 440u, 441u, 480u, 481u, 960u, 961u, 8160u}) {
        for (uint32_t g : {0u, 800u, 801u, 28560u}) {
            contrast.push_back(c);
            gradient.push_back(g);
        }
    }
    // In the second set T1 and T4 have their top bit set. Compared as signed numbers they would be
    // negative and every block would count as a strong edge.
    for (auto t : {std::array<uint32_t, 4>{960, 440, 480, 800}, {0x80000010u, 440, 0, 0x90000000u}}) {
        // Two codes to a byte, so half as many bytes as blocks. Both outputs start from the same
        // 0x11, and a nibble one side failed to write would show.
        std::vector<uint8_t> fast(contrast.size() / 2, 0x11);
        std::vector<uint8_t> plain = fast;
        const int32_t n = int32_t(contrast.size());
        ASSERT_EQ(AdaptRegionBin::ClassifyBlocks(fast.data(), contrast.data(), gradient.data(), n, t[0], t[1],
                                                 t[2], t[3]),
                  n);
        for (int32_t i = 0; i < n; ++i) {
            SetCode(plain.data(), i,
                    AdaptRegionBin::ClassifyBlock(contrast[size_t(i)], gradient[size_t(i)], t[0], t[1], t[2],
                                                  t[3]));
        }
        EXPECT_EQ(fast, plain) << t[0];
    }
}

TEST(Classification, GridAndNibbles) {
    // A block needs 8 pixels and the next one starts 4 further on: 11 pixels still hold one block,
    // 12 hold two and 16 hold three.
    for (auto [w, bw] : {std::pair{8, 1}, {11, 1}, {12, 2}, {16, 3}}) {
        PixelImage img = PixelImage::gray(w, 8, 200);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Any 8-pixel window starting at a multiple of 4 is half black and half white, so
                // the overlapping blocks reach the strong contrast of 8160 too.
                img.at(x, y) = x % 8 < 4 ? 0 : 255;  // every block a strong edge
            }
        }
        Held src(img);
        CImageInfoPtr edge, slice;
        ASSERT_EQ(AdaptRegionBin::IpDetectEdgeInfoAndSlice(edge, slice, src.p, 120, 55, 60, 100), 1);
        EXPECT_EQ(edge.Width(), bw);
        EXPECT_EQ(edge.Height(), 1);
        EXPECT_EQ(edge.Bps(), 4);
        if (w == 16) {
            EXPECT_EQ(edge.GetPtr()[1], 0xF0);  // the third block alone in the high nibble
        }
    }
    // Seven pixels are less than one block, so the call reports 0 however many lines there are.
    PixelImage tiny = PixelImage::gray(7, 20);
    Held src(tiny);
    CImageInfoPtr edge, slice;
    EXPECT_EQ(AdaptRegionBin::IpDetectEdgeInfoAndSlice(edge, slice, src.p, 120, 55, 60, 100), 0);
}

TEST(RunLength, ByteTable) {
    struct Row {
        int byte;
        std::vector<int> lengths;
    };
    // Lengths come in pairs, the run of 1 bits first and then the run of 0 bits, and add up to 8.
    // A byte that starts with a 0 bit therefore opens with a length of 0: 0x18 is no ones, 3
    // zeros, 2 ones, 3 zeros. 0x55 needs five pairs, the most a byte can take, which is where the
    // buffer size of five pairs per byte in later tests comes from.
    const Row rows[] = {
        {0x00, {0, 8}},       {0xFF, {8, 0}},       {0x80, {1, 7}},
        {0x01, {0, 7, 1, 0}}, {0x18, {0, 3, 2, 3}}, {0x55, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const Row& r : rows) {
        const auto& e = RunLenFilter::BWLenTable[size_t(r.byte)];
        EXPECT_EQ(std::vector<int>(e.len, e.len + e.count), r.lengths) << r.byte;
    }
}

TEST(RunLength, BitRunsSetOnlyTheirBits) {
    for (int32_t first = 0; first < 17; ++first) {
        for (int32_t count = 0; count < 26; ++count) {
            // Six bytes hold the longest case: starting at bit 16 with 25 bits, the last one is
            // bit 40, in the sixth byte.
            std::vector<uint8_t> line(6, 0x00);
            std::vector<uint8_t> want(6, 0x00);
            line[0] = want[0] = 0x01;  // bits already set stay
            for (int32_t b = first; b < first + count; ++b) {
                want[size_t(b / 8)] |= uint8_t(0x80 >> (b % 8));
            }
            RunLenFilter::MemBitOn(line.data(), first, count);
            ASSERT_EQ(line, want) << first << " " << count;
        }
    }
}

TEST(RunLength, WordFilterEqualsThePairs) {
    // Lines of short and long runs, at widths on and off the byte and word edges.
    uint32_t seed = 21;
    // A fixed generator, so a failure repeats exactly. The upper bits are used because the low
    // bits of such a sequence have short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t w : {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 130, 619, 877}) {
        for (int32_t len = 1; len <= 4; ++len) {
            for (int trial = 0; trial < 20; ++trial) {
                const size_t bytes = size_t((w + 7) / 8);
                // One byte beyond the line is kept and compared as well, so a write past the end
                // is noticed.
                std::vector<uint8_t> line(bytes + 1, 0);
                for (int32_t x = 0; x < w;) {
                    const int32_t run = 1 + int32_t(next() % (trial % 2 == 0 ? 6 : 12));
                    const bool set = next() % 2 != 0;
                    for (int32_t k = 0; k < run && x < w; ++k, ++x) {
                        if (set) {
                            line[size_t(x / 8)] |= bBitMask[x % 8];
                        }
                    }
                }
                // Puts random bits behind the last pixel of the final byte, and none when the
                // width fills it. Both forms have to leave the same bytes there too.
                line[bytes - 1] |= uint8_t(next() % 256) & uint8_t(~bBitMaskF[w % 8 == 0 ? 8 : w % 8]);
                std::vector<uint8_t> want = line;
                std::vector<RunLenFilter::tagBWT> pairs(bytes * 5 + 1);
                // The slow form of the filter: split the line into pairs, drop short runs of one
                // colour, then of the other, and write the line back. FilterRunLine has to give
                // the same bytes working on the packed line itself.
                int32_t n = RunLenFilter::GetRunLen(pairs.data(), want.data(), w);
                n = RunLenFilter::EraseRunLenNoise(pairs.data(), n, len, 0);
                n = RunLenFilter::EraseRunLenNoise(pairs.data(), n, len, 1);
                RunLenFilter::SetRunLen(want.data(), w, pairs.data(), n);
                RunLenFilter::FilterRunLine(line.data(), w, len);
                ASSERT_EQ(line, want) << w << " len " << len << " trial " << trial;
            }
        }
    }
}

TEST(RunLength, LinesWithTheLimit) {
    // One pass of both modes on one line of '1' and '0'.
    auto pass = [](const std::string& in, int32_t len) {
        const auto w = int32_t(in.size());
        std::vector<uint8_t> line(size_t((w + 7) / 8) + 1, 0);
        for (int32_t x = 0; x < w; ++x) {
            if (in[size_t(x)] == '1') {
                line[size_t(x / 8)] |= bBitMask[x % 8];
            }
        }
        std::vector<RunLenFilter::tagBWT> pairs(size_t((w + 7) / 8) * 5 + 1);
        int32_t n = RunLenFilter::GetRunLen(pairs.data(), line.data(), w);
        n = RunLenFilter::EraseRunLenNoise(pairs.data(), n, len, 0);
        n = RunLenFilter::EraseRunLenNoise(pairs.data(), n, len, 1);
        RunLenFilter::SetRunLen(line.data(), w, pairs.data(), n);
        std::string out;
        for (int32_t x = 0; x < w; ++x) {
            out += (line[size_t(x / 8)] & bBitMask[x % 8]) != 0 ? '1' : '0';
        }
        return out;
    };
    struct Case {
        std::string in;
        int32_t len;
        std::string out;
    };
    // Short inner runs of 1 go first, then short inner runs of 0 are filled. In 010111000 with
    // limit 1 the lone 1 is cleared, giving 000111000. Filling the 0 beside it first would have
    // given 011111000. A run is short when it is no longer than the limit, and runs that touch
    // either end of the line stay, as in 100000.
    const Case cases[] = {
        {"11011", 1, "11111"},
        {"010", 1, "000"},
        {"100000", 1, "100000"},
        {"111000", 4, "111000"},  // one pair: both runs reach an end
        {"010111000", 1, "000111000"},
        {"0000110000", 1, "0000110000"},
        {"0000110000", 2, "0000000000"},
        {"1111001111000", 2, "1111111111000"},
        {"10101010101010101", 1, "10000000000000001"},
        {"0000000011111111000000001", 3, "0000000011111111000000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pass(c.in, c.len), c.out) << c.in << " limit " << c.len;
    }
}

TEST(RunLength, IslandsUpToFourBlocksAreRemoved) {
    // Ones are calm blocks and zeros busy ones. Neither island touches the border, since a run
    // that reaches the end of a line would be kept whatever its length.
    std::vector<std::string> rows(12, std::string(14, '1'));
    for (int y = 2; y < 6; ++y) {
        rows[size_t(y)].replace(2, 4, "0000");  // 4 x 4 busy island
    }
    for (int y = 6; y < 11; ++y) {
        rows[size_t(y)].replace(8, 5, "00000");  // 5 x 5 island stays
    }
    CImageInfoPtr map;
    makeBits(map, rows);
    ASSERT_EQ(RunLenFilter::RunLenFilter(map), 1);
    std::vector<std::string> want(12, std::string(14, '1'));
    for (int y = 6; y < 11; ++y) {
        want[size_t(y)].replace(8, 5, "00000");
    }
    EXPECT_EQ(readBits(map), want);

    // A map one block wide: only the column passes reach it.
    CImageInfoPtr column;
    // Along a row the single block touches both ends and cannot change. Down the column the 0 is
    // an inner run of one and is filled.
    makeBits(column, {"1", "0", "1", "1", "1"});
    ASSERT_EQ(RunLenFilter::RunLenFilter(column), 1);
    EXPECT_EQ(readBits(column), (std::vector<std::string>{"1", "1", "1", "1", "1"}));
}

TEST(RunLength, ColumnPassesMatchTurnedLines) {
    // The columns as lines of the map turned a quarter, filtered line by line.
    auto reference = [](CImageInfoPtr& img) {
        // For each limit from 1 to 4 the four turns give columns, rows, columns, rows, and the map
        // ends upright again. The limit grows from the outside, so short runs are gone before
        // longer ones are judged.
        for (int32_t len = 1; len <= 4; ++len) {
            for (int pass = 0; pass < 4; ++pass) {
                ASSERT_TRUE(pass % 2 == 0 ? img.Rotate90R() : img.Rotate90L());
                for (int32_t y = 0; y < img.Height(); ++y) {
                    RunLenFilter::FilterRunLine(img.GetPtr() + y * img.Sync(), img.Width(), len);
                }
            }
        }
    };
    uint32_t seed = 11;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (auto [w, h] : {std::pair{1, 9}, {9, 1}, {13, 7}, {64, 20}, {71, 33}, {130, 45}}) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<std::string> rows(size_t(h), std::string(size_t(w), '1'));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    // Runs of a few blocks along rows and columns, denser in odd trials.
                    const bool clear = trial % 2 == 0 ? ((x / 3) * 7 + (y / 2) * 5 + int(next() % 3)) % 4 == 0
                                                      : next() % 3 == 0;
                    rows[size_t(y)][size_t(x)] = clear ? '0' : '1';
                }
            }
            // Two separate maps, because each filter rewrites its map in place.
            CImageInfoPtr ours, want;
            makeBits(ours, rows);
            makeBits(want, rows);
            ASSERT_EQ(RunLenFilter::RunLenFilter(ours), 1);
            reference(want);
            EXPECT_EQ(readBits(ours), readBits(want)) << w << " x " << h << " trial " << trial;
        }
    }
}

TEST(RunLength, FeedbackTableAndTheStage) {
    // The code a block takes when the correction turns it over: 12 and 7 change places, as do 14
    // and 0, while 15 goes to 12 and both 9 and 11 go to 0. Since 15 and 7 share a target, turning
    // a block over twice need not restore it.
    const std::pair<int, int> table[] = {{12, 7}, {14, 0}, {0, 14}, {7, 12}, {15, 12}, {9, 0}, {11, 0}};
    for (auto [before, after] : table) {
        EXPECT_EQ(EdgeCorrection::FeedbackCode(uint8_t(before)), after) << before;
    }
    // A calm map with a 2 x 2 busy island and a lone calm block in a busy corner.
    Codes rows(10, std::vector<int>(11, 0));
    rows[3][3] = rows[3][4] = rows[4][3] = 14;
    rows[4][4] = 12;
    // This busy corner is 4 rows by 5 columns, within the limit of 4 downwards. It stays because
    // its runs reach the right and bottom borders of the map.
    for (int y = 6; y < 10; ++y) {
        for (int x = 6; x < 11; ++x) {
            rows[size_t(y)][size_t(x)] = 14;
        }
    }
    rows[8][9] = 7;
    CImageInfoPtr edge;
    makeCodes(edge, rows);
    ASSERT_EQ(AdaptRegionBin::IpEdgeCorrection(edge), 1);
    Codes want = rows;
    // The three busy plain blocks become flat and the busy edge becomes a weak edge. The calm 7
    // inside the corner turns the other way, to 12.
    want[3][3] = want[3][4] = want[4][3] = 0;
    want[4][4] = 7;
    want[8][9] = 12;
    EXPECT_EQ(readCodes(edge), want);
}

// The five k counts cover the eight direct neighbours, so they add up to 8 in each row, and the
// ring counts come from the 16 blocks around those. For a 12 with five busy neighbours, 16 busy on
// the ring make 21 and change it to 14, while 15 make 20 and leave it. For a 7, seven flat
// neighbours and 16 flat on the ring make the 23 that turn it flat.
TEST(IsolatedCodes, RulesByNeighbourCounts) {
    using N = ComplementEdge::tagNEIGHBOURS;
    struct Case {
        int p;
        N n;
        int want;
    };
    // Counts: k0, k7, k12, k14, k15, ring0, ring14.
    const Case cases[] = {
        {14, {8, 0, 0, 0, 0, 0, 0}, 0},    // 1
        {0, {0, 0, 0, 8, 0, 0, 0}, 14},    // 2
        {0, {4, 0, 0, 4, 0, 0, 0}, 14},    // 3
        {0, {5, 0, 0, 3, 0, 0, 0}, 0},     //
        {15, {0, 0, 4, 4, 0, 0, 0}, 12},   // 4
        {15, {1, 0, 4, 3, 0, 0, 0}, 15},   //
        {12, {0, 0, 3, 5, 0, 0, 16}, 14},  // 5: ring and neighbours above 20
        {12, {0, 0, 3, 5, 0, 0, 15}, 12},  //    exactly 20: stays
        {12, {1, 0, 0, 7, 0, 0, 0}, 14},   //    seven busy plain
        {12, {4, 0, 4, 0, 0, 0, 0}, 12},   //    at most 6 calm or edge
        {12, {7, 0, 1, 0, 0, 0, 0}, 0},    //
        {12, {4, 2, 0, 0, 2, 0, 0}, 7},    //
        {14, {7, 0, 1, 0, 0, 0, 0}, 0},    // 6
        {14, {6, 0, 0, 2, 0, 0, 0}, 14},   //
        {7, {7, 0, 1, 0, 0, 16, 0}, 0},    // 7: 23 flat in the 5 x 5
        {7, {4, 0, 0, 4, 0, 0, 0}, 0},     //
        {7, {4, 4, 0, 0, 0, 0, 0}, 15},    //
        {7, {4, 3, 0, 0, 1, 0, 0}, 7},     //
        {7, {1, 0, 7, 0, 0, 0, 0}, 12},    //
        {7, {2, 0, 6, 0, 0, 0, 0}, 7},     //
        {9, {0, 0, 8, 0, 0, 0, 0}, 9},     // 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComplementEdge::IsolatedCode(uint8_t(c.p), c.n), c.want) << "P " << c.p << " k0 " << c.n.k0;
    }
}

TEST(IsolatedCodes, PassCountsRingAndOddColumnsAlike) {
    // A weak edge with seven flat neighbours and one busy on its right, and 15 flat
    // blocks on its ring of 16 (the 16th busy in the ring's right column): 22 flat in
    // all, so it stays 7. Misreading the right-hand neighbour or ring column of an
    // odd block would count 8 or 23 flat and make it 0.
    for (int px : {2, 3}) {
        // Five rows leave just row 2 with two blocks above and below. Seven columns make room for
        // a centre at an even and at an odd column, which sit in different halves of their byte.
        Codes rows(5, std::vector<int>(7, 0));
        rows[2][size_t(px)] = 7;
        rows[1][size_t(px + 1)] = 12;  // a neighbour on the right
        rows[0][size_t(px + 2)] = 14;  // the ring's right column
        CImageInfoPtr edge;
        makeCodes(edge, rows);
        ComplementEdge::RemoveIsolateInfo(edge);
        EXPECT_EQ(readCodes(edge)[2][size_t(px)], 7) << px;
    }
    // Blocks among eight of their own code: only a weak edge changes (to 15).
    for (auto [code, want] : {std::pair{0, 0}, {7, 15}, {12, 12}, {14, 14}, {15, 15}}) {
        CImageInfoPtr edge;
        makeCodes(edge, Codes(5, std::vector<int>(5, code)));
        ComplementEdge::RemoveIsolateInfo(edge);
        Codes want5(5, std::vector<int>(5, code));
        // In a 5 x 5 map the centre alone has a full ring, so the other 24 blocks have to come
        // back unchanged.
        want5[2][2] = want;
        EXPECT_EQ(readCodes(edge), want5) << code;
    }
}

// The rule block by block in row order, counting each neighbourhood afresh from the
// codes as they stand (the blocks above and to the left already rewritten).
Codes isolatedReference(Codes c) {
    const auto h = int32_t(c.size());
    const auto w = int32_t(c[0].size());
    // The ring reaches two blocks out, so two blocks along each border are left as they are. A map
    // under 5 in either direction passes through untouched.
    for (int32_t y = 2; y < h - 2; ++y) {
        for (int32_t x = 2; x < w - 2; ++x) {
            const int p = c[size_t(y)][size_t(x)];
            int inner[16] = {};
            int ring[16] = {};
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int v = c[size_t(y + dy)][size_t(x + dx)];
                    if (dx == 0 && dy == 0) {
                        continue;
                    }
                    // Counts into inner for the eight direct neighbours and into ring for the
                    // other 16. Codes have 4 bits, so 16 counters cover them.
                    ++(std::abs(dx) <= 1 && std::abs(dy) <= 1 ? inner : ring)[v];
                }
            }
            int out = 0;
            // Eight neighbours of the block's own code bypass the rules. This also settles codes
            // such as 9 and 11, whose counts are not passed to IsolatedCode.
            if (inner[p] == 8) {
                out = p == 7 ? 15 : p;
            } else {
                const ComplementEdge::tagNEIGHBOURS n{inner[0],  inner[7], inner[12], inner[14],
                                                      inner[15], ring[0],  ring[14]};
                out = ComplementEdge::IsolatedCode(uint8_t(p), n);
            }
            // Written into the same array that is being counted, so the blocks to the right and
            // below see the new code. Collecting the results in a second map would give different
            // answers.
            c[size_t(y)][size_t(x)] = out;
        }
    }
    return c;
}

TEST(IsolatedCodes, RandomMapsMatchTheDirectCount) {
    // Maps drawn mostly from the pass's own codes, with uniform patches so that the
    // eight-alike shortcut and the untracked codes 9 and 11 are met too.
    const int pool[] = {0, 7, 12, 14, 15, 0, 0, 14, 9, 11, 3};
    uint32_t seed = 5;
    for (auto [w, h] : {std::pair{5, 5}, {7, 6}, {33, 17}, {64, 40}, {90, 60}}) {
        Codes rows(size_t(h), std::vector<int>(size_t(w), 0));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // The generator moves on for every block, patch or not, so the noise outside the
                // patches does not depend on where they lie. Patches are 4 x 4 and use the first
                // five codes, big enough for a block with eight alike around it.
                seed = seed * 1103515245u + 12345u;
                const bool patch = ((x / 4) + (y / 4)) % 3 == 0;
                rows[size_t(y)][size_t(x)] =
                    patch ? pool[(x / 4 + 2 * (y / 4)) % 5] : pool[(seed >> 16) % 11];
            }
        }
        for (const bool plain : {false, true}) {
            std::optional<ForcePlainPaths> force;
            if (plain) {
                force.emplace();
            }
            CImageInfoPtr edge;
            makeCodes(edge, rows);
            ComplementEdge::RemoveIsolateInfo(edge);
            EXPECT_EQ(readCodes(edge), isolatedReference(rows)) << w << " x " << h << " plain " << plain;
        }
    }
}

// The completion walk block by block, neighbours in their order, on plain arrays.
void strainReference(Codes& c, Codes& slice, Codes& rough) {
    // Offsets as x then y, row by row from the upper left. The order matters, because the walk
    // stops at the first rule that fires and copies the threshold of the neighbour that fired it.
    const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (size_t y = 1; y + 1 < c.size(); ++y) {
        for (size_t x = 1; x + 1 < c[0].size(); ++x) {
            const int p = c[y][x];
            int busy = 0;
            int weak = 0;
            int edges = 0;
            for (const auto& d : nb) {
                // The offset -1 wraps to the largest size_t, and the unsigned sum wraps back to x
                // - 1. The loops start at 1 and stop one short of the end, so the result stays
                // inside the map.
                const size_t nx = x + size_t(d[0]);
                const size_t ny = y + size_t(d[1]);
                const int v = c[ny][nx];
                busy += v == 12 || v == 14;
                // Counts build up along the walk, so the outcome depends on what comes first. The
                // fifth busy neighbour makes a flat block 14 if no 15 and no second 7 was met
                // before it.
                if (p == 0 && busy == 5) {
                    c[y][x] = 14;
                    break;
                }
                // One strong edge is enough, or else the second weak one. The threshold comes from
                // the neighbour just met, and if that one lies above or to the left it may itself
                // have been replaced earlier in the walk.
                if (p == 0 && (v == 15 || (weak += v == 7) == 2)) {
                    c[y][x] = 9;
                    slice[y][x] = slice[ny][nx];
                    break;
                }
                // A busy plain block needs three neighbours out of 7, 12 and 15, and the third one
                // supplies the rough threshold. Neighbours of code 14 do not count.
                if (p == 14 && (edges += v == 7 || v == 12 || v == 15) == 3) {
                    c[y][x] = 11;
                    rough[y][x] = rough[ny][nx];
                    break;
                }
                if (p == 15 && busy == 5) {
                    c[y][x] = 12;
                    break;
                }
                if (p != 0 && p != 14 && p != 15) {
                    break;
                }
            }
        }
    }
}

TEST(Completion, RandomMapsMatchTheWalk) {
    // Codes 9 and 11 (written earlier in a pass) and unused 3 count as none of the
    // walk's classes.
    const int pool[] = {0, 0, 0, 7, 12, 14, 14, 15, 0, 9, 11, 3};
    uint32_t seed = 3;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (auto [w, h] : {std::pair{3, 3}, {9, 5}, {40, 31}, {70, 41}, {71, 41}, {100, 30}, {101, 30}}) {
        Codes codes(size_t(h), std::vector<int>(size_t(w), 0));
        Codes slice = codes;
        Codes rough = codes;
        CImageInfoPtr edge, sliceImg, roughImg;
        ASSERT_TRUE(sliceImg.CreateImage(w, AlignedSync(w, 8), h, 8, 1, 300, 300));
        ASSERT_TRUE(roughImg.CreateImage(w, AlignedSync(w, 8), h, 8, 1, 300, 300));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Patches of one code on the larger maps, where most blocks are alike.
                const bool patch = w > 40 && ((x / 5) + (y / 5)) % 2 == 0;
                codes[size_t(y)][size_t(x)] =
                    patch ? pool[size_t(x / 5 + 3 * (y / 5)) % 8] : pool[next() % (w > 60 ? 12 : 8)];
                slice[size_t(y)][size_t(x)] = int(next() % 256);
                rough[size_t(y)][size_t(x)] = int(next() % 256);
                sliceImg.GetPtr()[y * sliceImg.Sync() + x] = uint8_t(slice[size_t(y)][size_t(x)]);
                roughImg.GetPtr()[y * roughImg.Sync() + x] = uint8_t(rough[size_t(y)][size_t(x)]);
            }
        }
        makeCodes(edge, codes);
        // The plain paths on every other map.
        std::optional<ForcePlainPaths> force;
        // Odd widths take the plain paths. 70 with 71 and 100 with 101 give both paths maps of
        // nearly the same size.
        if (w % 2 != 0) {
            force.emplace();
        }
        ComplementEdge::StrainEdge(edge, sliceImg, roughImg);
        force.reset();
        // Rewrites codes and both threshold arrays in place, so it has to come after the images
        // were filled from them.
        strainReference(codes, slice, rough);
        EXPECT_EQ(readCodes(edge), codes) << w << " x " << h;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(sliceImg.GetPtr()[y * sliceImg.Sync() + x], slice[size_t(y)][size_t(x)])
                    << x << "," << y;
                ASSERT_EQ(roughImg.GetPtr()[y * roughImg.Sync() + x], rough[size_t(y)][size_t(x)])
                    << x << "," << y;
            }
        }
    }
}

TEST(Completion, NeighbourOrderAndCopiedThresholds) {
    struct Case {
        Codes codes;
        int want;
        int slice;  // expected Slice (9) or RoughSlice (11) of the centre, -1 unchanged
    };
    // Neighbours are numbered from 0 in reading order without the centre. In the fourth case the
    // centre 14 meets 7, 0, 12 and 15, so its third edge neighbour is number 3.
    const Case cases[] = {
        // First neighbour 15: 9 with its threshold, though five busy follow.
        {{{15, 12, 12}, {12, 0, 12}, {12, 0, 0}}, 9, 0},
        // 7, 12, 7: 9 with the second 7's threshold (neighbour 2).
        {{{7, 12, 7}, {0, 0, 0}, {0, 0, 0}}, 9, 2},
        // Five busy first: 14.
        {{{12, 14, 12}, {14, 0, 12}, {15, 0, 0}}, 14, -1},
        // Busy plain with a third edge neighbour at (x - 1, y): 11 with its rough threshold.
        {{{7, 0, 12}, {15, 14, 0}, {0, 0, 0}}, 11, 3},
        // A strong edge with five busy neighbours: 12.
        {{{12, 12, 12}, {14, 15, 14}, {0, 0, 0}}, 12, -1},
        // Codes 7 and 12 stay.
        {{{15, 15, 15}, {15, 7, 15}, {15, 15, 15}}, 7, -1},
    };
    for (const Case& c : cases) {
        CImageInfoPtr edge, slice, rough;
        makeCodes(edge, c.codes);
        ASSERT_TRUE(slice.CreateImage(3, 4, 3, 8, 1, 300, 300));
        ASSERT_TRUE(rough.CreateImage(3, 4, 3, 8, 1, 300, 300));
        // Thresholds numbered by neighbour order, 100 + n (slice) and 120 + n (rough).
        const int order[3][3] = {{0, 1, 2}, {3, 99, 4}, {5, 6, 7}};
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                slice.GetPtr()[y * 4 + x] = uint8_t(100 + order[y][x]);
                rough.GetPtr()[y * 4 + x] = uint8_t(120 + order[y][x]);
            }
        }
        ComplementEdge::StrainEdge(edge, slice, rough);
        EXPECT_EQ(readCodes(edge)[1][1], c.want);
        const int s = slice.GetPtr()[4 + 1];
        const int r = rough.GetPtr()[4 + 1];
        // Code 9 takes over a neighbour's slice and 11 a neighbour's rough threshold. The other
        // map has to keep its centre in both cases.
        if (c.want == 9) {
            EXPECT_EQ(s, 100 + c.slice);
        } else {
            EXPECT_EQ(s, 199);
        }
        if (c.want == 11) {
            EXPECT_EQ(r, 120 + c.slice);
        } else {
            EXPECT_EQ(r, 219);
        }
    }
}

TEST(Hokan, InterpolationAndPhases) {
    const uint8_t src[2] = {30, 90};
    std::vector<uint8_t> line(12);
    // The first group of four repeats the first value. The second runs from 30 to 90 in thirds of
    // the difference, 30, 50, 70, 90, and the last holds 90.
    Hokan::Hokan(line.data(), 12, src, 4, 2);
    EXPECT_EQ(line, (std::vector<uint8_t>{30, 30, 30, 30, 30, 50, 70, 90, 90, 90, 90, 90}));
    // With no values to interpolate the line is filled with the middle level, 128.
    Hokan::Hokan(line.data(), 12, src, 4, 0);
    EXPECT_EQ(line, std::vector<uint8_t>(12, 128));
    Hokan::Hokan(line.data(), 5, src, 4, 2);  // one group only: the first value
    EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 5), std::vector<uint8_t>(5, 30));

    // Moves from the upper to the lower value by a quarter per phase. A fraction is rounded up:
    // between 100 and 101, phase 1 is 100.25 and gives 101, the same as phases 2 and 3.
    for (auto [u, l, want] : {std::tuple{100, 200, std::vector<int>{100, 125, 150, 175}},
                              std::tuple{100, 101, std::vector<int>{100, 101, 101, 101}}}) {
        for (int phase = 0; phase < 4; ++phase) {
            EXPECT_EQ(Hokan::PhaseThreshold(uint8_t(u), uint8_t(l), phase), want[size_t(phase)]);
        }
    }
    // Phases run from 0 to 3. One past that gives the middle level, 128, and not an extrapolated
    // value.
    EXPECT_EQ(Hokan::PhaseThreshold(1, 2, 4), 128);
}

TEST(Hokan, Sse2LineEqualsPlain) {
    for (int32_t w : {1, 7, 8, 15, 16, 17, 40, 63}) {
        PixelImage s = PixelImage::gray(w, 3);
        s.randomize(uint32_t(w));
        for (int phase = 0; phase < 4; ++phase) {
            // Both outputs start with the same pattern. When the width is not a multiple of 8 the
            // last byte has bits beyond the line, and the two forms have to leave those equal as
            // well.
            std::vector<uint8_t> a(size_t((w + 7) / 8), 0x5A), b = a;
            Hokan::IntegrityBinalise(a.data(), &s.at(0, 0), &s.at(0, 1), &s.at(0, 2), w, phase);
            Hokan::SSEBinalise(b.data(), &s.at(0, 0), &s.at(0, 1), &s.at(0, 2), w, phase);
            ASSERT_EQ(a, b) << w << " phase " << phase;
        }
    }
}

TEST(Hokan, Sse2InterpolationEqualsPlain) {
    // Block counts around the eight values a vector step takes, extreme values
    // included (the thirds of 765 and 0).
    for (auto [w, count] : {std::pair{36, 8}, {40, 9}, {44, 9}, {75, 17}, {2480, 619}, {100, 40}}) {
        // Most counts are width / 4 - 1, the number of blocks in a line of that width. 44 with 9
        // has one value too few and 100 with 40 has more than the line can use.
        PixelImage v = PixelImage::gray(count, 1);
        v.randomize(uint32_t(w + count));
        // Two values of 255 next to each other reach the largest sum before the division by three,
        // and the drop to 0 after them gives the steepest falling step.
        v.at(0, 0) = 255;
        v.at(1, 0) = 255;
        v.at(2, 0) = 0;
        std::vector<uint8_t> a(size_t(w), 0x5A), b = a;
        Hokan::IntegrityHokan(a.data(), w, &v.at(0, 0), 4, count);
        Hokan::SSE2Hokan(b.data(), w, &v.at(0, 0), 4, count);
        ASSERT_EQ(a, b) << w << " " << count;
    }
}

TEST(Hokan, MixedLineFormsEqualPlain) {
    // Samples from the band where pick is 0xFF, from the smoothed line where it is 0,
    // on every form the processor has, widths around the 16- and 32-pixel steps.
    for (int32_t w : {5, 16, 31, 32, 33, 64, 77, 130}) {
        PixelImage s = PixelImage::gray(w, 5);
        s.randomize(uint32_t(3 * w));
        std::vector<uint8_t> pick(static_cast<size_t>(w));
        for (int32_t x = 0; x < w; ++x) {
            // Switches source every four pixels, the second of every three groups being taken from
            // the smoothed line. The changes therefore fall inside a vector step as well as at its
            // edges.
            pick[size_t(x)] = (x / 4) % 3 == 1 ? 0 : 0xFF;
        }
        for (int phase = 0; phase < 4; ++phase) {
            // Three copies of one pattern: the plain result, the SSE form called by name, and
            // whichever form BinaliseMixed chooses on this processor.
            std::vector<uint8_t> want(size_t((w + 7) / 8), 0x5A), sse = want, best = want;
            const uint8_t* rows[5] = {&s.at(0, 0), &s.at(0, 1), &s.at(0, 2), &s.at(0, 3), &s.at(0, 4)};
            Hokan::IntegrityBinaliseMixed(want.data(), rows[0], rows[1], pick.data(), rows[2], rows[3], w,
                                          phase);
            Hokan::SSEBinaliseMixed(sse.data(), rows[0], rows[1], pick.data(), rows[2], rows[3], w, phase);
            Hokan::BinaliseMixed(best.data(), rows[0], rows[1], pick.data(), rows[2], rows[3], w, phase);
            ASSERT_EQ(sse, want) << w << " phase " << phase;
            ASSERT_EQ(best, want) << w << " phase " << phase;
        }
    }
}
