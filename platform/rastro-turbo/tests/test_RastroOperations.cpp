// What each operation does to the pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RastroImage.h"
#include "RastroTestSupport.h"

using namespace rastro_test;

namespace {

// Builds a one-operation request: brightnessOp(50, 0) gives
// {"Brightness":{"brightness":50,"contrast":0}}.
std::string brightnessOp(int b, int c) {
    return "{\"Brightness\":{\"brightness\":" + std::to_string(b) + ",\"contrast\":" + std::to_string(c) +
           "}}";
}

// The fixed text takes 80 characters and four ints at most 44 more, so the small angles used here
// fit the buffer; snprintf would cut a longer text short instead of overrunning it.
std::string straightenOp(double degree, int t, int b, int l, int r) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"Straighten\":{\"degree\":%f,\"trim_top\":%d,\"trim_bottom\":%d,\"trim_left\":%d,"
                  "\"trim_right\":%d}}",
                  degree, t, b, l, r);
    return text;
}

// The resolution stays at 72 in both directions, so only the pixel size varies between calls.
std::string resizeOp(int w, int h) {
    return "{\"ResCon\":{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
           ",\"xdpi\":72,\"ydpi\":72}}";
}

// Every value of every sample somewhere, on padded rows.
Bitmap pattern(int32_t w, int32_t h, int bpp) {
    Bitmap b(w, h, bpp, 3);
    for (size_t i = 0; i < b.bytes.size(); ++i) {
        // The odd factor steps through all 256 byte values, and i / 7 shifts the sequence every
        // seven bytes: i = 7 gives 259 + 1 = 260, stored as 4. The loop covers the raw buffer, so
        // any row padding is filled as well.
        b.bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
    }
    return b;
}

// Compares through get, so differing padding bytes do not matter. A failed ASSERT leaves only this
// helper; the calling test goes on after it.
void expectSamePixels(const Bitmap& a, const Bitmap& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.bpp, b.bpp);
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            // A 24-bit pixel has three samples to compare, the other depths have one.
            for (int s = 0; s < (a.bpp == 24 ? 3 : 1); ++s) {
                ASSERT_EQ(a.get(x, y, s), b.get(x, y, s)) << x << "," << y;
            }
        }
    }
}

// The parameter is the bits per pixel, so each TEST_P below runs three times: at 1, 8 and 24 bits.
class EachDepth : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, EachDepth, ::testing::Values(1, 8, 24));

TEST_P(EachDepth, BrightnessAndContrastZeroIsTheIdentity) {
    // 37 is not a multiple of 8, so at 1 bit the last used byte of a row carries only five pixels.
    Bitmap src = pattern(37, 9, GetParam());
    const ImagePtr out = process(src, brightnessOp(0, 0));
    ASSERT_NE(out, nullptr);
    expectSamePixels(copyOut(*out), src);
}

TEST_P(EachDepth, QuarterTurnsMoveTheTopLeftMarker) {
    Bitmap src(13, 5, GetParam());
    src.set(0, 0, 0);
    src.set(1, 0, 0);  // a second mark tells the turns apart from mirrors
    const ImagePtr right = process(src, "{\"Rotate\":{\"rotate\":90}}");
    const ImagePtr left = process(src, "{\"Rotate\":{\"rotate\":270}}");
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    const Bitmap r = copyOut(*right);
    const Bitmap l = copyOut(*left);
    EXPECT_EQ(r.bpp, GetParam());
    EXPECT_EQ(l.bpp, GetParam());
    ASSERT_EQ(r.width, 5);
    ASSERT_EQ(r.height, 13);
    ASSERT_EQ(l.width, 5);
    ASSERT_EQ(l.height, 13);
    // Clockwise: the top row becomes the right column, read downwards.
    EXPECT_EQ(r.get(4, 0), 0);
    // A right turn sends source (x, y) to (height - 1 - y, x), so the second mark at (1, 0)
    // arrives at (4, 1).
    EXPECT_EQ(r.get(4, 1), 0);
    EXPECT_EQ(r.get(4, 2), 255);
    EXPECT_EQ(r.get(0, 0), 255);
    // Counter-clockwise: it becomes the left column, read upwards.
    EXPECT_EQ(l.get(0, 12), 0);
    // A left turn sends source (x, y) to (y, width - 1 - x), so the second mark arrives at (0,
    // 11).
    EXPECT_EQ(l.get(0, 11), 0);
    EXPECT_EQ(l.get(0, 10), 255);
    EXPECT_EQ(l.get(0, 0), 255);
}

TEST_P(EachDepth, StraightenAtZeroCutsTheTrimsExactly) {
    Bitmap src = pattern(41, 23, GetParam());
    // The negative zero is written as "-0.000000" and must still count as no turn at all.
    const ImagePtr out = process(src, straightenOp(-0.0, 10, 2, 3, 5));
    ASSERT_NE(out, nullptr);
    const Bitmap got = copyOut(*out);
    ASSERT_EQ(got.width, 41 - 3 - 5);
    ASSERT_EQ(got.height, 23 - 10 - 2);
    for (int32_t y = 0; y < got.height; ++y) {
        for (int32_t x = 0; x < got.width; ++x) {
            for (int s = 0; s < (src.bpp == 24 ? 3 : 1); ++s) {
                // The left and top trims shift the origin, so output (0, 0) is source (3, 10); the
                // right and bottom trims only shorten the result.
                ASSERT_EQ(got.get(x, y, s), src.get(x + 3, y + 10, s)) << x << "," << y;
            }
        }
    }
}

TEST_P(EachDepth, StraightenTurnsAboutTheCentreClockwiseForNegativeDegrees) {
    // Odd sides put the centre on a whole pixel: (201 - 1) / 2 = 100 and (151 - 1) / 2 = 75.
    Bitmap src(201, 151, GetParam());
    // A 7 by 7 dark square whose centroid is exactly (160, 75).
    for (int32_t y = 72; y <= 78; ++y) {
        for (int32_t x = 157; x <= 163; ++x) {
            src.set(x, y, 0);  // 60 pixels right of the centre (100, 75)
        }
    }
    const ImagePtr cw = process(src, straightenOp(-5, 0, 0, 0, 0));
    const ImagePtr ccw = process(src, straightenOp(5, 0, 0, 0, 0));
    ASSERT_NE(cw, nullptr);
    ASSERT_NE(ccw, nullptr);
    const Bitmap a = copyOut(*cw);
    const Bitmap b = copyOut(*ccw);
    EXPECT_EQ(a.bpp, GetParam());
    EXPECT_EQ(a.width, 201);
    EXPECT_EQ(a.height, 151);
    // 60 px at 5 degrees: 5.2 px down (clockwise on screen) or up.
    const Point pa = darkCentroid(a);
    const Point pb = darkCentroid(b);
    // The turn's corners are whole pixels, so the centre holds to about a pixel.
    EXPECT_NEAR(pa.y, 75 + 5.23, 1.2);
    // The mark moves along a circle of radius 60, so it also comes inwards by 60 x (1 - cos 5°) =
    // 0.23, whichever way it turns.
    EXPECT_NEAR(pa.x, 160 - 0.23, 1.2);
    EXPECT_NEAR(pb.y, 75 - 5.23, 1.2);
    EXPECT_NEAR(pb.x, 160 - 0.23, 1.2);
    // The corners uncovered by the turn are white.
    EXPECT_EQ(a.get(0, 0), 255);
    EXPECT_EQ(a.get(200, 150), 255);
}

TEST_P(EachDepth, StraightenCutsTheTurnedImage) {
    Bitmap src(60, 40, GetParam());
    // The turn itself does not grow the canvas: the trims come off the original 60 by 40, leaving
    // 44 by 30.
    const ImagePtr out = process(src, straightenOp(2.5, 4, 6, 7, 9));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 60 - 7 - 9);
    EXPECT_EQ(out->height(), 40 - 4 - 6);
    EXPECT_EQ(out->bitsPerPixel(), GetParam());
}

TEST_P(EachDepth, ResConGivesExactlyTheAskedSize) {
    Bitmap src = pattern(123, 77, GetParam());
    // Shrinking, a single pixel, stretching one side while shrinking the other, and the size the
    // image already has.
    for (const auto& [w, h] : {std::pair{40, 25}, std::pair{1, 1}, std::pair{300, 10}, std::pair{123, 77}}) {
        const ImagePtr out = process(src, resizeOp(w, h));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width(), w);
        EXPECT_EQ(out->height(), h);
        // Averaging needs grays, so a 1-bit image comes out with 8 bits, even when its size does
        // not change.
        EXPECT_EQ(out->bitsPerPixel(), GetParam() == 1 ? 8 : GetParam());
    }
}

TEST(RastroOperations, ResConAveragesOneBitIntoGray) {
    Bitmap src(64, 64, 1);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // A checkerboard of single pixels: each 8 by 8 block that becomes one output pixel
            // holds 32 black and 32 white, a mean of 127.5. Picking one source pixel per block
            // would give 0 or 255 instead.
            src.set(x, y, (x + y) % 2 == 0 ? 0 : 255);
        }
    }
    const ImagePtr out = process(src, resizeOp(8, 8));
    ASSERT_NE(out, nullptr);
    const Bitmap got = copyOut(*out);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_NEAR(got.get(x, y), 128, 2);
        }
    }
}

TEST(RastroOperations, BrightnessIsMonotonicAndClamped) {
    // Pixel x holds the value x, so an output row reads as the operation's whole transfer curve.
    Bitmap ramp(256, 1, 8);
    for (int x = 0; x < 256; ++x) {
        ramp.set(x, 0, x);
    }
    Bitmap prev(1, 1, 8);
    for (const int b : {-100, -50, 0, 50, 100}) {
        for (const int c : {-50, 0, 50, 100}) {
            const ImagePtr out = process(ramp, brightnessOp(b, c));
            ASSERT_NE(out, nullptr);
            const Bitmap got = copyOut(*out);
            for (int x = 1; x < 256; ++x) {
                // Equal neighbours are allowed, because the curve is flat where it is clamped to 0
                // or 255.
                EXPECT_LE(got.get(x - 1, 0), got.get(x, 0)) << b << "/" << c << " at " << x;
            }
        }
    }
    const Bitmap up = copyOut(*process(ramp, brightnessOp(50, 0)));
    const Bitmap down = copyOut(*process(ramp, brightnessOp(-50, 0)));
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(up.get(x, 0), std::min(255, x + 64)) << x;  // 1.275 x 50 rounds to 64
        // Everything up to 64 ends at 0, and 255 comes down to 191.
        EXPECT_EQ(down.get(x, 0), std::max(0, x - 64)) << x;
    }
    // The lowest contrast pulls both black and white onto the same middle gray.
    const Bitmap flat = copyOut(*process(ramp, brightnessOp(0, -100)));
    EXPECT_EQ(flat.get(0, 0), 128);
    EXPECT_EQ(flat.get(255, 0), 128);
    // The highest contrast drives values on either side of the middle out to the ends.
    const Bitmap steep = copyOut(*process(ramp, brightnessOp(0, 100)));
    EXPECT_EQ(steep.get(10, 0), 0);
    EXPECT_EQ(steep.get(200, 0), 255);
}

TEST(RastroOperations, BrightnessKeepsOneBitImagesTwoValued) {
    Bitmap src(20, 2, 1);
    src.set(3, 1, 0);
    const Bitmap bright = copyOut(*process(src, brightnessOp(100, 0)));  // black goes white
    EXPECT_EQ(bright.bpp, 1);
    // Real pixels cannot have a negative centroid, so -1 stands for no dark pixel left.
    EXPECT_EQ(darkCentroid(bright).x, -1);
    // A 1-bit pixel can only stay or flip, and a change this small must flip none.
    const Bitmap mild = copyOut(*process(src, brightnessOp(20, 20)));
    expectSamePixels(mild, src);
}

TEST(RastroOperations, CvtColorGivesTheLibraryGray) {
    Bitmap src(4, 1, 24);
    src.setRgb(0, 0, 255, 0, 0);
    src.setRgb(1, 0, 0, 255, 0);
    src.setRgb(2, 0, 0, 0, 255);
    src.setRgb(3, 0, 255, 255, 255);
    const ImagePtr out = process(src, "{\"CvtColor\":{\"type\":1}}");
    ASSERT_NE(out, nullptr);
    const Bitmap got = copyOut(*out);
    EXPECT_EQ(got.bpp, 8);
    // The usual weights 0.299, 0.587 and 0.114 give 76.2, 149.7 and 29.1 for pure red, green and
    // blue. The expected values are these cut down, not rounded, so green is 149. Red and blue
    // differ enough to show a swapped channel order.
    EXPECT_EQ(got.get(0, 0), 76);
    EXPECT_EQ(got.get(1, 0), 149);
    EXPECT_EQ(got.get(2, 0), 29);
    EXPECT_EQ(got.get(3, 0), 255);
}

TEST(RastroOperations, BinarizeKeepsABarPattern) {
    for (const int bpp : {8, 24}) {
        Bitmap src(90, 30, bpp);
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 90; ++x) {
                // Dark bars 6 px wide every 15 px on a light, slightly uneven ground.
                src.set(x, y, x % 15 < 6 ? 40 + (x + y) % 20 : 200 + (x * y) % 30);
            }
        }
        // Two operations in one request; Brightness at zero changes nothing, so the result shows
        // what Binarize does.
        const ImagePtr out = process(src,
                                     "{\"Brightness\":{\"brightness\":0,\"contrast\":0},"
                                     "\"Binarize\":{\"whitezero\":false}}");
        ASSERT_NE(out, nullptr);
        const Bitmap got = copyOut(*out);
        EXPECT_EQ(got.bpp, 1);
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 90; ++x) {
                // The bars range from 40 to 59 and the ground from 200 to 229, so the unevenness
                // must not flip a single pixel, edges included.
                ASSERT_EQ(got.get(x, y), x % 15 < 6 ? 0 : 255) << bpp << ": " << x << "," << y;
            }
        }
    }
    // One value alone is cut at 128: white stays white.
    Bitmap white(16, 4, 8);
    EXPECT_EQ(darkCentroid(copyOut(*process(white, "{\"Binarize\":{\"whitezero\":false}}"))).x, -1);
}

}  // namespace
