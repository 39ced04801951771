// The line binarisation methods: plain threshold, error diffusion, the refusing
// methods, the two colour methods and the local median.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VumIp/BFuncLine.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::FailAllocationsAfter;
using ztq::test::PixelImage;
using Art = std::vector<std::string>;

namespace {

// Binarises the whole source with a fresh handle; returns BinalizeRectEx's answer.
int run(int32_t mode, PixelImage& src, PixelImage& dst, int32_t slice = 128) {
    // The null handle makes BinalizeRectEx create one, so no error or line history carries over
    // from an earlier run. It is released on success and on refusal alike. Equal slices make the
    // level independent of the line count.
    tagBINFUNCINFO info{kBinFuncInfoSize, mode, slice, slice, 0, nullptr};
    auto s = src.record();
    auto d = dst.record();
    const int rc = BinalizeRectEx(&d, &s, &info);
    ReleaseBinalizeHandle(&info);
    return rc;
}

Art binarised(int32_t mode, PixelImage src, int32_t slice = 128) {
    PixelImage dst = PixelImage::bits(src.width, src.height);
    EXPECT_EQ(run(mode, src, dst, slice), 0);
    return dst.art();
}

}  // namespace

TEST(BinalizePlain, StrictlyBelowTheSliceIsBlack) {
    const PixelImage src =
        PixelImage::grayArt({"abcdabcdab"}, {{'a', 127}, {'b', 128}, {'c', 0}, {'d', 255}});
    EXPECT_EQ(binarised(0, src), Art{"#.#.#.#.#."});
    // Methods 2 and 3 reach the plain threshold only through the line form.
    for (int32_t mode : {2, 3}) {
        PixelImage s = src;
        PixelImage dst = PixelImage::bits(10, 1);
        auto sr = s.record();
        auto dr = dst.record();
        tagBINFUNCINFO info{kBinFuncInfoSize, mode, 128, 128, 0, nullptr};
        tagBINFUNCINFO legacy{kBinFuncInfoLegacySize, mode, 128, 128, 0, nullptr};
        // This call has to come first: the line form takes its slice from the built-in functor and
        // not from info, so it would otherwise use whatever level an earlier caller left there.
        ASSERT_EQ(BinalizeRectEx(&dr, &sr, &legacy), 0);  // sets the built-in's slice; writes nothing
        ASSERT_EQ(BinalizeLineEx(&dr, &sr, &info), 0);
        EXPECT_EQ(dst.art(), Art{"#.#.#.#.#."}) << mode;
    }
}

TEST(BinalizePlain, PartialByteKeepsItsOtherBits) {
    for (int32_t width = 1; width <= 7; ++width) {
        for (uint8_t before : {uint8_t(0x00), uint8_t(0xff)}) {
            PixelImage src = PixelImage::gray(width, 1);
            for (int32_t x = 0; x < width; x += 2) {
                src.at(x, 0) = 0;
            }
            PixelImage dst = PixelImage::bits(width, 1, before);
            ASSERT_EQ(run(0, src, dst), 0);
            // Even pixels are black, so the pattern is 10101010 cut to the width. For width 3 a
            // byte of 0xff becomes 10111111 and a byte of 0x00 becomes 10100000: the five bits
            // beyond the line stay as they were.
            const uint8_t written = uint8_t(0xaa & bBitMaskF[width]);
            EXPECT_EQ(dst.px[0], uint8_t((before & ~bBitMaskF[width]) | written)) << width;
        }
    }
}

TEST(BinalizePlain, VectorLinesEqualThePlainLines) {
    // The widths lie at and around 32 and 64, so lines with and without a remainder occur. Slices
    // outside the byte range count too: at 0 and below no pixel is black, from 256 up every pixel
    // is, and a slice cut to 8 bits would turn 256 into 0.
    for (const int32_t width : {31, 32, 33, 63, 64, 70, 101, 1001}) {
        PixelImage src = PixelImage::gray(width, 3);
        src.randomize(uint32_t(width));
        for (const int32_t slice : {-3, 0, 1, 2, 127, 128, 254, 255, 256, 999}) {
            PixelImage fast = PixelImage::bits(width, 3, 0x5A);
            PixelImage plain = fast;
            ASSERT_EQ(run(0, src, fast, slice), 0);
            {
                ztq::test::ForcePlainPaths force;
                ASSERT_EQ(run(0, src, plain, slice), 0);
            }
            ASSERT_EQ(fast.px, plain.px) << "width " << width << " slice " << slice;
        }
    }
}

// Both input lines are 100 throughout, so the second line can differ from the first only through
// the error handed down to it.
TEST(BinalizeErrorDiffusion, DiffusesIntoTheLineAndTheNextLine) {
    // Worked by hand: the first line gives 1101, its error makes the second 1011.
    EXPECT_EQ(binarised(1, PixelImage::gray(4, 2, 100)), (Art{"##.#", "#.##"}));
    // Equal to the slice is black here.
    EXPECT_EQ(binarised(1, PixelImage::gray(1, 1, 128)), Art{"#"});
    EXPECT_EQ(binarised(1, PixelImage::gray(1, 1, 129)), Art{"."});
}

// The line needs one byte, yet the padding byte is cleared as well. Method 0 keeps the bits past
// the line's end, so a destination whose padding holds other data loses it with method 1 but not
// with method 0.
TEST(BinalizeErrorDiffusion, ClearsTheWholeDestinationStride) {
    PixelImage src = PixelImage::gray(3, 1, 255);
    PixelImage dst = PixelImage::bits(3, 1, 0xff, 2);
    ASSERT_EQ(run(1, src, dst), 0);
    EXPECT_EQ(dst.px, (std::vector<uint8_t>{0, 0}));
}

TEST(BinalizeErrorDiffusion, OneDimensionalFormOnlySetsBits) {
    PixelImage src = PixelImage::gray(4, 1, 100);
    PixelImage dst = PixelImage::bits(4, 1, 0x01);
    auto s = src.record();
    auto d = dst.record();
    tagBINFUNCINFO info{kBinFuncInfoSize, 0, 128, 128, 0, nullptr};
    // This functor is called directly, without a handle. The whole error goes to the next pixel:
    // 100 is black and carries 100, 200 is white and carries 200 - 255 = -55, which makes the
    // third pixel 45. The result is 0xa0, and the old 0x01 survives, so a caller has to clear the
    // destination first.
    CBFuncEDOld old;
    ASSERT_EQ(old.Rect(&d, &s, &info), 1);
    EXPECT_EQ(dst.px[0], 0xa1);  // 100 black, 200 white, 45 black, 145 white
}

TEST(BinalizeErrorDiffusion, ErrorCarriesWithinAPageOnly) {
    PixelImage page = PixelImage::gray(32, 16);
    page.randomize(7);
    PixelImage whole = PixelImage::bits(32, 16);
    ASSERT_EQ(run(1, page, whole), 0);
    PixelImage half = PixelImage::gray(32, 8);
    std::copy(page.px.begin() + 8 * 32, page.px.end(), half.px.begin());
    PixelImage alone = PixelImage::bits(32, 8);
    ASSERT_EQ(run(1, half, alone), 0);
    // The page's second half has the first half's error in it.
    EXPECT_NE(std::vector<uint8_t>(whole.px.begin() + 32, whole.px.end()), alone.px);

    // A new page (line count 0) on a used handle starts without the old error.
    PixelImage other = PixelImage::gray(32, 8);
    other.randomize(1);
    tagBINFUNCINFO info{kBinFuncInfoSize, 1, 128, 128, 0, nullptr};
    PixelImage out = PixelImage::bits(32, 8);
    auto s = other.record();
    auto d = out.record();
    ASSERT_EQ(BinalizeRectEx(&d, &s, &info), 0);
    // Line count 0 marks the start of a page. Left at 8, it would make the next call continue the
    // first image and mix that image's error into this one.
    info.lLine = 0;
    s = half.record();
    ASSERT_EQ(BinalizeRectEx(&d, &s, &info), 0);
    EXPECT_EQ(out.px, alone.px);
    ReleaseBinalizeHandle(&info);
}

TEST(BinalizeColour, FormatRefusalsWriteNothing) {
    struct Case {
        const char* name;
        int32_t mode;
        PixelImage src;
        PixelImage dst;
    };
    Case cases[] = {
        {"asc", 2, PixelImage::gray(8, 2, 0), PixelImage::bits(8, 2, 0x33)},
        {"line ae", 3, PixelImage::gray(8, 2, 0), PixelImage::bits(8, 2, 0x33)},
        {"luminance of gray", 4, PixelImage::gray(8, 2, 0), PixelImage::bits(8, 2, 0x33)},
        {"channels of gray", 6, PixelImage::gray(8, 2, 0), PixelImage::bits(8, 2, 0x33)},
        {"luminance into gray", 4, PixelImage::colour(8, 2, PIXEL_ORDER, 0), PixelImage::gray(8, 2, 0x33)},
        {"channels into gray", 6, PixelImage::colour(8, 2, LINE_ORDER, 0), PixelImage::gray(8, 2, 0x33)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two slices differ to show whether the call ran: a run at line count 0 would store
        // 128 over the 99. The return value cannot tell, since a format mismatch answers 0 just
        // like success.
        tagBINFUNCINFO info{kBinFuncInfoSize, c.mode, 128, 99, 0, nullptr};
        auto s = c.src.record();
        auto d = c.dst.record();
        EXPECT_EQ(BinalizeRectEx(&d, &s, &info), 0);
        EXPECT_EQ(info.lSlice2, 99);
        EXPECT_EQ(info.lLine, 0);
        EXPECT_TRUE(std::all_of(c.dst.px.begin(), c.dst.px.end(), [](uint8_t b) { return b == 0x33; }));
        ReleaseBinalizeHandle(&info);
    }
}

TEST(BinalizeColour, VectorLinesEqualThePlainLines) {
    for (const int32_t width : {7, 8, 9, 10, 17, 33, 101}) {
        PixelImage src = PixelImage::colour(width, 3, PIXEL_ORDER);
        src.randomize(uint32_t(width) * 31);
        for (const int32_t mode : {4, 6}) {
            // White has luminance 253, so in method 4 it stays white at slice 253 and turns black
            // at 254. Slices -1 and 256 lie outside the byte range and must give an all white and
            // an all black line.
            for (const int32_t slice : {-1, 0, 1, 100, 128, 253, 254, 256}) {
                PixelImage fast = PixelImage::bits(width, 3, 0x5A);
                PixelImage plain = fast;
                ASSERT_EQ(run(mode, src, fast, slice), 0);
                {
                    ztq::test::ForcePlainPaths force;
                    ASSERT_EQ(run(mode, src, plain, slice), 0);
                }
                ASSERT_EQ(fast.px, plain.px) << "width " << width << " mode " << mode << " slice " << slice;
            }
        }
    }
}

TEST(BinalizeColour, WeightedLuminanceAndAllChannels) {
    struct Pixel {
        uint8_t r, g, b;
    };
    // Luminance (method 4) of white is 253; method 6 needs every channel below the slice.
    const Pixel pixels[] = {{255, 255, 255}, {100, 100, 200}, {100, 100, 100}, {127, 127, 127},
                            {128, 0, 0},     {0, 0, 0},       {250, 150, 50},  {0, 255, 0}};
    struct Case {
        int32_t mode;
        int32_t slice;
        const char* expected;
    };
    // At slice 128 the methods differ on two pixels. (100, 100, 200) has too much blue for method
    // 6, and in (128, 0, 0) the red equals the slice, which is not below it; both are dark enough
    // in luminance for method 4.
    const Case cases[] = {
        {4, 253, ".#######"}, {4, 254, "########"}, {4, 128, ".#####.."},
        {6, 128, "..##.#.."}, {6, 256, "########"},
    };
    for (uint32_t order : {PIXEL_ORDER, LINE_ORDER}) {
        PixelImage src = PixelImage::colour(8, 1, order);
        for (int32_t x = 0; x < 8; ++x) {
            src.at(x, 0, 0) = pixels[x].r;
            src.at(x, 0, 1) = pixels[x].g;
            src.at(x, 0, 2) = pixels[x].b;
        }
        for (const Case& c : cases) {
            EXPECT_EQ(binarised(c.mode, src, c.slice), Art{c.expected})
                << c.mode << "/" << c.slice << "/" << order;
        }
    }
}

TEST(BinalizeColour, PlaneAndInterleavedOrderAgree) {
    PixelImage planes = PixelImage::colour(13, 5, LINE_ORDER);
    planes.randomize(3);
    PixelImage pixels = PixelImage::colour(13, 5, PIXEL_ORDER);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 13; ++x) {
            for (int32_t p = 0; p < 3; ++p) {
                pixels.at(x, y, p) = planes.at(x, y, p);
            }
        }
    }
    for (int32_t mode : {4, 6}) {
        // The last 13 mod 8 pixels are judged like the others and the byte is cleared.
        PixelImage a = PixelImage::bits(13, 5, 0xff);
        PixelImage b = PixelImage::bits(13, 5, 0x00);
        ASSERT_EQ(run(mode, planes, a, 150), 0);
        ASSERT_EQ(run(mode, pixels, b, 150), 0);
        EXPECT_EQ(a.px, b.px) << mode;
        // Each line takes two bytes, so the odd indices are the last bytes of the lines. They hold
        // 16 - 13 = 3 unused bits, hence the mask 0x07.
        for (size_t i = 1; i < a.px.size(); i += 2) {
            EXPECT_EQ(a.px[i] & 0x07, 0) << mode;
        }
    }
}

// ---- Local median -----------------------------------------------------------

namespace {

// The median method written out: sort the 81 window values of every pixel.
Art medianReference(PixelImage& src) {
    PixelImage dst = PixelImage::bits(src.width, src.height);
    const int32_t w = src.width;
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            bool black = false;
            if (y < 8) {
                black = src.at(x, y) < 128;
            } else {
                // Near the sides the window stops while the pixel goes on: at x = 0 the centre is
                // 4 and the columns are 0 to 8. The width must be at least 9, or the lower bound
                // would exceed the upper one, which std::clamp does not allow.
                const int32_t centre = std::clamp(x, 4, w - 5);
                std::vector<uint8_t> window;
                for (int32_t yy = y - 8; yy <= y; ++yy) {
                    for (int32_t xx = centre - 4; xx <= centre + 4; ++xx) {
                        window.push_back(src.at(xx, yy));
                    }
                }
                std::sort(window.begin(), window.end());
                // Index 40 is the middle of the 81 sorted values. A pixel equal to the median
                // stays white, so an even ground gives no ink.
                black = window[40] > src.at(x, y);
            }
            if (black) {
                dst.px[size_t(y) * size_t(dst.sync) + size_t(x / 8)] |= bBitMask[x % 8];
            }
        }
    }
    return dst.art();
}

}  // namespace

TEST(BinalizeMedian, MatchesTheSortedWindow) {
    for (int32_t width : {9, 10, 23, 40}) {
        PixelImage src = PixelImage::gray(width, 21);
        src.randomize(uint32_t(width));
        EXPECT_EQ(binarised(5, src), medianReference(src)) << width;
    }
}

TEST(BinalizeMedian, DarkerThanItsNeighbourhood) {
    // A faint mark on a lighter ground is found although it is above the slice.
    const Art page = {
        "LLLLLLLLLLLL", "LLLLLLLLLLLL", "LLLLLLLLLLLL", "LLLLLLLLLLLL", "LLLLLLLLLLLL",
        "LLLLLLLLLLLL", "LLLLLLLLLLLL", "LLLLLLLLLLLL", "LLLLLffLLLLL", "LLLLLLLLLLLL",
    };
    const Art expected = {
        "............", "............", "............", "............", "............",
        "............", "............", "............", ".....##.....", "............",
    };
    EXPECT_EQ(binarised(5, PixelImage::grayArt(page, {{'L', 200}, {'f', 180}})), expected);
}

TEST(BinalizeMedian, NarrowLinesAndMissingHistoryUseThePlainThreshold) {
    PixelImage narrow = PixelImage::gray(8, 12);
    narrow.randomize(11);
    EXPECT_EQ(binarised(5, narrow), binarised(0, narrow));

    PixelImage src = PixelImage::gray(16, 12);
    src.randomize(12);
    tagBINFUNCINFO info{kBinFuncInfoSize, 5, 128, 128, 0, nullptr};
    // The handle is made before allocations start to fail, so the failure hits the line history
    // and not the creation of the handle, which would make the call answer -1.
    ASSERT_NE(CreateBinalizeHandle(&info), nullptr);
    PixelImage dst = PixelImage::bits(16, 12);
    auto s = src.record();
    auto d = dst.record();
    {
        FailAllocationsAfter fail(0);
        ASSERT_EQ(BinalizeRectEx(&d, &s, &info), 0);
    }
    // The call answered 0 although all 12 lines fell back to the threshold, so the error slot is
    // what tells a caller that the median was not used.
    EXPECT_EQ(IpGetLastError(), 8u);
    EXPECT_EQ(dst.art(), binarised(0, src));
    ReleaseBinalizeHandle(&info);
}
