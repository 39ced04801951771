/*
 * Checks the page rotation byte for byte against reference(), an integer formula written out per
 * pixel, and the line drawers against bilinearSample() and the plain forms. Positions are counted
 * in 1/4096 of a source pixel, with one step along a destination line and one from line to line,
 * both derived from the page's top edge. The main test rotates a source in one call and again
 * through rotateInBands(), which creates a handle, feeds bands, moves on by the line counts the
 * record returns and releases the handle; both results must equal the reference. Further tests
 * cover axis-aligned copies, backgrounds, refusals, failed allocations and the text angle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VumIp/RotateDraw.h"
#include "VumIp/RotateImage.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using Vum::tagPOINT;
using ztq::test::FailAllocationsAfter;
using ztq::test::PixelImage;

namespace {

// Rows of exactly width x bpp bytes in a buffer of exactly that many rows, so that
// any read past the source is a heap overflow under ASan; rec may be edited.
struct Image {
    PixelImage pix;
    mutable tagVUMIMAGEINFO rec{};  // the rotation only reads its source

    Image(int32_t w, int32_t h, int bpp, uint8_t value = 0)
        : pix(bpp == 1 ? PixelImage::gray(w, h, value) : PixelImage::colour(w, h, Vum::PIXEL_ORDER, value)),
          rec(pix.record()) {}
    // The copied record still points at the other image's pixels, so its pointer is set to this
    // buffer. Other edits to rec are carried over.
    Image(const Image& other) : pix(other.pix), rec(other.rec) { rec.lpImage = pix.px.data(); }
    Image& operator=(const Image&) = delete;

    // Bytes per pixel, equal to the sample count because samples are 8 bits wide. It is read from
    // pix, so a test that edits rec does not change it.
    int bpp() const { return pix.spp; }
    uint8_t* row(int32_t y) { return pix.px.data() + static_cast<size_t>(y) * static_cast<size_t>(pix.sync); }
    const uint8_t* row(int32_t y) const {
        return pix.px.data() + static_cast<size_t>(y) * static_cast<size_t>(pix.sync);
    }
    tagVUMIMAGEINFO* info() const { return &rec; }
};

Image randomImage(int32_t w, int32_t h, int bpp, uint32_t seed) {
    Image img(w, h, bpp);
    img.pix.randomize(seed);
    return img;
}

struct Corners {
    tagPOINT lt, lb, rt, rb;
};

// Starts from zeros, so there is no handle, no flag and no background fill unless a test sets one.
// bLastBand is 1 because a call without a handle must bring the whole page at once and is refused
// otherwise.
tagROTATEINFO record(const Corners& c, int bpp, int32_t srcW, int32_t dstW, int32_t dstH) {
    tagROTATEINFO r{};
    r.ulSize = kRotateInfoSize;
    r.ptLeftTop = c.lt;
    r.ptLeftBottom = c.lb;
    r.ptRightTop = c.rt;
    r.ptRightBottom = c.rb;
    r.lBitsPerPixel = bpp * 8;
    r.lSrcWidth = srcW;
    r.lDstWidth = dstW;
    r.lDstHeight = dstH;
    r.bInterpolate = 1;
    r.bLastBand = 1;
    return r;
}

// Corners of a w x h page whose top edge runs along (dx, dy) from left top.
Corners page(tagPOINT lt, int32_t dx, int32_t dy, int32_t h) {
    const double len = std::hypot(dx, dy);
    const auto px = static_cast<int32_t>(std::lround(-dy * h / len));
    const auto py = static_cast<int32_t>(std::lround(dx * h / len));
    return {lt, {lt.x + px, lt.y + py}, {lt.x + dx, lt.y + dy}, {lt.x + dx + px, lt.y + dy + py}};
}

// The rotation written straight from its formulas: every destination pixel whose
// source position lies inside the source is the bilinear (or nearest) sample there;
// lines wholly above the source are skipped in groups; once fewer than two source
// lines remain under a line's higher end, drawing stops. Everything else keeps
// its prior value.
void reference(const Image& src, const tagROTATEINFO& r, Image& dst) {
    const int bpp = src.bpp();
    const int64_t dx = r.ptRightTop.x - r.ptLeftTop.x;
    const int64_t dy = r.ptRightTop.y - r.ptLeftTop.y;
    // The length is cut to a whole number before the division, and the steps are cut again. An
    // edge of (1000, 50) has length 1001 and steps 4091 and 204. Rounding in either place would
    // move samples and break the byte comparison.
    const auto len = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const int64_t vx = dx * 4096 / len;
    const int64_t vy = dy * 4096 / len;
    // The far corner is fitted to the destination width, rounding away from zero. For width 1000
    // and steps 4091 and 204 this gives 999 and 50. A negative rise is negated first, since plain
    // integer division would cut it towards zero.
    const int64_t a = (r.lDstWidth * vx + 4095) / 4096;
    const int64_t bn = r.lDstWidth * vy;
    const int64_t b = bn >= 0 ? (bn + 4095) / 4096 : -((-bn + 4095) / 4096);
    tagPOINT lt = r.ptLeftTop;
    tagPOINT rt = r.ptRightTop;
    // One top corner is the anchor and the other is computed from it. Aligning right keeps the
    // right top and moves the left one, so a destination wider than the page gains its extra
    // columns on the left.
    if (r.bAlignRight != 0) {
        lt = {static_cast<int32_t>(rt.x - a), static_cast<int32_t>(rt.y - b)};
    } else {
        rt = {static_cast<int32_t>(lt.x + a), static_cast<int32_t>(lt.y + b)};
    }
    const int64_t w = src.rec.lWidth;
    const int64_t h = src.rec.lHeight;
    for (int64_t j = 0; j < r.lDstHeight;) {
        // The step from line to line is the step along the line turned by a quarter, (-vy, vx).
        // Multiplying by j instead of adding up keeps the value independent of how the lines are
        // split into bands.
        const int64_t sx = lt.x * 4096LL - j * vy;
        const int64_t sy = lt.y * 4096LL + j * vx;
        const int64_t ey = rt.y * 4096LL + j * vx;
        if (sy < 0 && ey < 0) {
            // The distance of the higher end is divided by the line step; 12 rows above with vx
            // 4096 skips 12 lines. The minimum of 1 keeps the loop moving when the end is less
            // than one line away.
            j += std::max<int64_t>(-std::min(sy, ey) / vx, 1);
            continue;
        }
        // For a source of 120 rows, a higher end in row 118 still leaves two and is drawn, while
        // row 119 leaves one and ends the page. Breaking off is right because vx is positive and
        // later lines lie lower.
        if (h - std::max<int64_t>(0, std::min(sy, ey) >> 12) < 2) {
            break;
        }
        for (int64_t i = 0; i < r.lDstWidth; ++i) {
            const int64_t x = sx + i * vx;
            const int64_t y = sy + i * vy;
            // A position exactly on the last column or row counts as inside. Pixels outside are
            // left alone, so the caller has to put the fill into dst beforehand.
            if (x < 0 || y < 0 || x > (w - 1) * 4096 || y > (h - 1) * 4096) {
                continue;
            }
            const int64_t k = x >> 12;
            // On the last column k + 1 would be w, one pixel past the row. Its weight is 0 there,
            // but the read itself must stay inside, hence the limit; the same goes for row1.
            const int64_t k1 = std::min(k + 1, w - 1);
            const int64_t row = y >> 12;
            const int64_t row1 = std::min(row + 1, h - 1);
            const auto fx = static_cast<uint32_t>(x & 4095);
            const auto fy = static_cast<uint32_t>(y & 4095);
            uint8_t* out = dst.row(static_cast<int32_t>(j)) + i * bpp;
            for (int c = 0; c < bpp; ++c) {
                const uint32_t p0 = src.row(static_cast<int32_t>(row))[k * bpp + c];
                const uint32_t p1 = src.row(static_cast<int32_t>(row))[k1 * bpp + c];
                const uint32_t q0 = src.row(static_cast<int32_t>(row1))[k * bpp + c];
                const uint32_t q1 = src.row(static_cast<int32_t>(row1))[k1 * bpp + c];
                // The four weights add up to 4096 * 4096, which is 2 to the 24th, hence the shift.
                // The largest sum, 255 times that, still fits 32 unsigned bits. Without
                // interpolation the upper left pixel is taken, so positions are cut and not
                // rounded.
                out[c] = r.bInterpolate == 0
                             ? static_cast<uint8_t>(p0)
                             : static_cast<uint8_t>(((p1 * fx + p0 * (4096 - fx)) * (4096 - fy) +
                                                     (4096 - fx) * q0 * fy + fy * q1 * fx) >>
                                                    24);
            }
        }
        ++j;
    }
}

void fillWith(Image& img, uint32_t color) {
    for (size_t i = 0; i < img.pix.px.size(); ++i) {
        // The lowest byte of the colour goes to sample 0: 0x30201 becomes 1, 2, 3, and a gray page
        // takes just the 1. Counting i across the whole buffer works because rows carry no
        // padding.
        img.pix.px[i] =
            img.bpp() == 1 ? static_cast<uint8_t>(color) : static_cast<uint8_t>(color >> (8 * (i % 3)));
    }
}

// Feeds the source through a handle in bands of the given heights (the last repeats),
// each band in a buffer of its own that is freed right after its call, into
// destination bands of dstBand lines, moving on by lSrcLines and lDstLines.
uint32_t rotateInBands(const Image& src, tagROTATEINFO r, Image& dst, const std::vector<int32_t>& heights,
                       int32_t dstBand) {
    // r is a copy, so the handle lives in this function alone and the caller can use its record
    // for the next split.
    if (const uint32_t status = CreateRotateImageHandle(&r); status != ROTATE_OK) {
        return status;
    }
    const int bpp = src.bpp();
    const int32_t h = src.rec.lHeight;
    int32_t srcPos = 0;
    int32_t dstPos = 0;
    size_t next = 0;
    uint32_t status = ROTATE_OK;
    for (int guard = 0; guard < 100000; ++guard) {
        const int32_t want = heights[std::min(next, heights.size() - 1)];
        // Once the source is used up n is 0, and the calls go on with empty last bands until the
        // remaining destination lines are drawn from what the handle kept.
        const int32_t n = std::min(want, h - srcPos);
        Image band(src.rec.lWidth, n, bpp);
        std::copy_n(src.row(srcPos), band.pix.px.size(), band.pix.px.begin());
        tagVUMIMAGEINFO out = dst.rec;
        out.lpImage = dst.row(dstPos);
        out.lHeight = std::min(dstBand, dst.rec.lHeight - dstPos);
        // The band that reaches the end of the source is marked as last, as are the empty ones
        // after it.
        r.bLastBand = srcPos + n == h ? 1 : 0;
        status = RotateImage(band.info(), &out, &r);
        if (status != ROTATE_OK) {
            break;
        }
        std::fill(band.pix.px.begin(), band.pix.px.end(), uint8_t{0x5A});  // the caller reuses its band
        // The call may take fewer lines than it was given, for example when the destination band
        // is full. The lines not taken are offered again in the next band.
        srcPos += r.lSrcLines;
        dstPos += r.lDstLines;
        // The next height is used only after a band was taken whole, so {3, 1, 50} really presents
        // each of its heights.
        if (r.lSrcLines == n) {
            ++next;
        }
        // With the source used up, the loop ends when the destination is full or when a call moved
        // nothing, which happens for pages that run off the bottom of the source. guard bounds the
        // number of calls in case neither occurs.
        if (srcPos == h && (dstPos == dst.rec.lHeight || (r.lDstLines == 0 && r.lSrcLines == 0))) {
            break;
        }
    }
    // Errors break out of the loop and arrive here too, so the handle is released in either case.
    ReleaseRotateImageHandle(&r);
    return status;
}

// One page position. The destination size is given apart from the corners, so it may cut the page
// short or reach beyond it.
struct Case {
    const char* name;
    Corners corners;
    int32_t dstW;
    int32_t dstH;
    bool alignRight;
};

// Source 160 x 120. Slants both ways, small ones (stretch drawers) and steep ones
// (per-sample drawers), pages leaving the source on every side.
const Case kCases[] = {
    {"slight_down", page({20, 10}, 100, 3, 90), 100, 90, false},
    {"slight_up", page({15, 20}, 120, -4, 80), 120, 80, false},
    {"steep_down", page({40, 5}, 80, 30, 70), 85, 70, false},
    {"steep_up", page({10, 60}, 90, -40, 50), 90, 60, false},
    {"above_and_left", page({-10, -6}, 120, 5, 100), 118, 110, false},
    {"right_and_below", page({70, 60}, 120, -3, 100), 125, 100, false},
    {"align_right_wider", page({30, 10}, 100, 2, 90), 130, 90, true},
};

// The parameters are the page position, the bytes per pixel and whether to interpolate.
class RotateCase : public ::testing::TestWithParam<std::tuple<Case, int, bool>> {};

TEST_P(RotateCase, EqualsIntegerReferenceAndIsBandInvariant) {
    const auto& [c, bpp, bilinear] = GetParam();
    const Image src = randomImage(160, 120, bpp, 11);
    tagROTATEINFO r = record(c.corners, bpp, 160, c.dstW, c.dstH);
    r.bAlignRight = c.alignRight ? 1 : 0;
    r.bInterpolate = bilinear ? 1 : 0;
    r.dwBackMode = ROTATE_BACK_COLOR;
    // Each byte differs, so a fill that swapped the samples of a colour pixel would show.
    r.dwColor = 0x30201;

    Image expect(c.dstW, c.dstH, bpp);
    // reference() writes only the pixels it can sample, so the fill has to come first.
    fillWith(expect, r.dwColor);
    reference(src, r, expect);

    // The destination starts at 0xEE, a value unlike the fill, so a pixel that was neither filled
    // nor drawn does not pass by chance.
    Image whole(c.dstW, c.dstH, bpp, 0xEE);
    // The call writes results into its record, so it gets a copy and r stays as it was for the
    // splits below.
    tagROTATEINFO wholeRec = r;
    ASSERT_EQ(RotateImage(src.info(), whole.info(), &wholeRec), ROTATE_OK);
    EXPECT_EQ(whole.pix.px, expect.pix.px);

    struct Split {
        std::vector<int32_t> src;
        int32_t dst;
    };
    // Heights of 1000 exceed every source and destination here and stand for no split on that
    // side. The others force single source lines, changing heights and destination bands of one
    // line.
    for (const Split& s : {Split{{1}, 1000}, Split{{7}, 1000}, Split{{64}, 1000}, Split{{3, 1, 50}, 5},
                           Split{{1000}, 9}, Split{{2}, 1}}) {
        Image banded(c.dstW, c.dstH, bpp, 0xEE);
        ASSERT_EQ(rotateInBands(src, r, banded, s.src, s.dst), ROTATE_OK);
        EXPECT_EQ(banded.pix.px, expect.pix.px)
            << "source band " << s.src.back() << ", destination band " << s.dst;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, RotateCase,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1, 3),
                                            ::testing::Bool()),
                         [](const auto& p) {
                             // The name is put together from all three parameters because test
                             // names within a suite must be unique.
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == 3 ? "_color" : "_gray") +
                                    (std::get<2>(p.param) ? "_bilinear" : "_nearest");
                         });

TEST(RotateImage, WorkedExampleFitsTheCornersAndSizesTheWindow) {
    tagROTATEINFO r = record({{0, 0}, {0, 400}, {1000, 50}, {1000, 450}}, 1, 1000, 1000, 400);
    ASSERT_EQ(CreateRotateImageHandle(&r), ROTATE_OK);
    ASSERT_NE(r.hRotate, nullptr);
    // The squared length 1002500 has the root 1001.2, cut to 1001. Then 1000 * 4096 / 1001 gives
    // 4091 and 50 * 4096 / 1001 gives 204.
    EXPECT_EQ(get_vector_length(tagPOINT{1000, 50}), 1001);
    EXPECT_EQ(r.hRotate->Vec().x, 4091);
    EXPECT_EQ(r.hRotate->Vec().y, 204);
    EXPECT_EQ(r.hRotate->VecLine().x, -204);
    EXPECT_EQ(r.hRotate->VecLine().y, 4091);
    EXPECT_EQ(r.hRotate->RightTop().x, 999);
    EXPECT_EQ(r.hRotate->RightTop().y, 50);
    // A line of this page drops by about 50 source rows from its left to its right end, so the
    // window has to hold at least those rows and the neighbour below.
    EXPECT_EQ(r.lKeepLines, 55);

    // The last line ends near source row 448, so 520 rows are enough for all 400 destination lines
    // to be drawn.
    const Image src = randomImage(1000, 520, 1, 3);
    Image expect(1000, 400, 1);
    reference(src, r, expect);
    Image dst(1000, 400, 1);
    // The record already holds a handle, so the call uses it and leaves it in place; the test has
    // to release it.
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    EXPECT_EQ(r.lDstLines, 400);
    EXPECT_EQ(dst.pix.px, expect.pix.px);
    ReleaseRotateImageHandle(&r);
    EXPECT_EQ(r.hRotate, nullptr);
}

// A line wholly above the source skips as many lines as its higher end needs to
// reach the top, so the first lines whose lower end already lies in the source keep
// the fill colour too. This is how pages are placed; it stays.
TEST(RotateImage, LinesAboveTheSourceAreSkippedByTheirHigherEnd) {
    const Image src(100, 60, 1, 200);
    // Left top 12 lines above the source, right top 2 lines above it.
    tagROTATEINFO r = record({{0, -12}, {0, 40}, {100, -2}, {100, 50}}, 1, 100, 100, 50);
    r.dwBackMode = ROTATE_BACK_COLOR;
    r.dwColor = 7;
    Image dst(100, 50, 1);
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    // vec = (4096, 409) (edge length 100), so -min(S.y, E.y) / vecLine.y skips 12
    // lines at once, although from line 2 on the right end lies in the source.
    for (int32_t j = 0; j < 12; ++j) {
        EXPECT_EQ(std::count(dst.row(j), dst.row(j) + 100, 7), 100) << "line " << j;
    }
    EXPECT_EQ(dst.row(12)[99], 200);
    Image expect(100, 50, 1, 7);
    reference(src, r, expect);
    EXPECT_EQ(dst.pix.px, expect.pix.px);
}

TEST(RotateImage, AxisAlignedCornersCopyTheRectangleUnchanged) {
    for (const int bpp : {1, 3}) {
        const Image src = randomImage(90, 70, bpp, 5);
        // The corners span 64 x 52, exactly the destination. The step is then 4096 and 0, every
        // position is a whole pixel, and the copy must be exact even with interpolation on.
        const Corners c{{13, 9}, {13, 61}, {77, 9}, {77, 61}};
        tagROTATEINFO r = record(c, bpp, 90, 64, 52);
        r.bInterpolate = 1;
        Image expect(64, 52, bpp);
        for (int32_t y = 0; y < 52; ++y) {
            std::memcpy(expect.row(y), src.row(9 + y) + 13 * bpp, static_cast<size_t>(64 * bpp));
        }
        Image whole(64, 52, bpp);
        tagROTATEINFO wholeRec = r;
        ASSERT_EQ(RotateImage(src.info(), whole.info(), &wholeRec), ROTATE_OK);
        EXPECT_EQ(whole.pix.px, expect.pix.px);
        // The same number limits the source and the destination band; 64 exceeds the 52
        // destination lines but not the 70 source lines.
        for (const int32_t band : {1, 10, 64}) {
            Image banded(64, 52, bpp);
            ASSERT_EQ(rotateInBands(src, r, banded, {band}, band), ROTATE_OK);
            EXPECT_EQ(banded.pix.px, expect.pix.px) << "band " << band;
        }
    }
}

TEST(RotateImage, CutOutOfAPagePartlyOutsideTheSourceLeavesTheRestFilled) {
    const Image src = randomImage(50, 40, 1, 8);
    tagROTATEINFO r = record({{-5, -3}, {-5, 47}, {55, -3}, {55, 47}}, 1, 50, 60, 50);
    r.dwBackMode = ROTATE_BACK_COLOR;
    r.dwColor = 1;
    Image dst(60, 50, 1);
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 60; ++x) {
            // Destination (5, 3) shows source (0, 0). Row 42 shows source row 39, the last of 40,
            // which reference() would leave out, so the expected values are written out here.
            const bool inside = y >= 3 && y < 43 && x >= 5 && x < 55;
            ASSERT_EQ(dst.row(y)[x], inside ? src.row(y - 3)[x - 5] : 1) << x << "," << y;
        }
    }
}

// A 50 x 30 page at (20, 10) in a source with pixels all around it, into a larger
// destination: only the page's own pixels are copied, at its anchored place; beside
// and below it the destination keeps the fill colour (mode 2) or what it held (mode 0).
TEST(RotateImage, CutOutIntoALargerOutputCopiesOnlyThePage) {
    struct CutCase {
        const char* name;
        int32_t dstW, dstH;
        bool alignRight;
        uint32_t mode;
    };
    const CutCase cases[] = {
        {"wider", 60, 30, false, ROTATE_BACK_NONE},
        {"wider, right", 60, 30, true, ROTATE_BACK_NONE},
        {"taller", 50, 35, false, ROTATE_BACK_COLOR},
        {"wider and taller", 60, 35, false, ROTATE_BACK_COLOR},
        {"wider and taller, right", 60, 35, true, ROTATE_BACK_COLOR},
        {"wider and taller, right, unfilled", 60, 35, true, ROTATE_BACK_NONE},
    };
    const Corners c{{20, 10}, {20, 40}, {70, 10}, {70, 40}};
    for (const int bpp : {1, 3}) {
        // The source goes on beyond the page on all sides, so a copy sized by the destination
        // instead of the corners would bring in foreign pixels and fail.
        const Image src = randomImage(100, 60, bpp, 21);
        for (const CutCase& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (bpp == 3 ? ", colour" : ", gray"));
            tagROTATEINFO r = record(c, bpp, 100, k.dstW, k.dstH);
            r.bAlignRight = k.alignRight ? 1 : 0;
            r.dwBackMode = k.mode;
            r.dwColor = 0x30201;
            // 0xEE is what the destination holds beforehand. It must survive around the page in
            // mode 0 and be replaced by the colour in mode 2.
            Image expect(k.dstW, k.dstH, bpp, 0xEE);
            if (k.mode == ROTATE_BACK_COLOR) {
                fillWith(expect, r.dwColor);
            }
            // Aligned right, a 50-wide page in a 60-wide destination starts at column 10.
            const int32_t left = k.alignRight ? k.dstW - 50 : 0;
            for (int32_t y = 0; y < 30; ++y) {
                std::memcpy(expect.row(y) + left * bpp, src.row(10 + y) + 20 * bpp,
                            static_cast<size_t>(50 * bpp));
            }
            Image whole(k.dstW, k.dstH, bpp, 0xEE);
            tagROTATEINFO wholeRec = r;
            ASSERT_EQ(RotateImage(src.info(), whole.info(), &wholeRec), ROTATE_OK);
            EXPECT_EQ(whole.pix.px, expect.pix.px);
            for (const int32_t band : {1, 7, 64}) {
                Image banded(k.dstW, k.dstH, bpp, 0xEE);
                ASSERT_EQ(rotateInBands(src, r, banded, {band}, band), ROTATE_OK);
                EXPECT_EQ(banded.pix.px, expect.pix.px) << "band " << band;
            }
        }
    }
}

TEST(RotateImage, AlignRightPlacesThePageAtTheRightEdge) {
    const Image src = randomImage(100, 80, 1, 4);
    // A 40-wide axis-aligned page into a 70-wide destination.
    tagROTATEINFO r = record({{50, 10}, {50, 60}, {90, 10}, {90, 60}}, 1, 100, 70, 50);
    r.bAlignRight = 1;
    Image dst(70, 50, 1);
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    for (int32_t y = 0; y < 50; ++y) {
        ASSERT_EQ(0, std::memcmp(dst.row(y) + 30, src.row(10 + y) + 50, 40)) << y;
    }
    // Turned by 0, the page's corners in the destination are simply its place there: columns 70 -
    // 40 = 30 to 70 and rows 0 to 50. Sine and cosine are reported times 1024.
    CalcNewFourPoint(&r, 0.0);
    EXPECT_EQ(r.ptNewLeftTop.x, 30);
    EXPECT_EQ(r.ptNewRightBottom.x, 70);
    EXPECT_EQ(r.ptNewRightBottom.y, 50);
    EXPECT_EQ(r.lNewSin, 0);
    EXPECT_EQ(r.lNewCos, 1024);
}

TEST(RotateImage, BackgroundModes) {
    // A light page (level 200) on a dark border: gray 10 and colour (10, 20, 30).
    const int32_t w = 200;
    const int32_t h = 160;
    const Corners c = page({40, 40}, 120, 3, 80);
    for (const int bpp : {1, 3}) {
        Image src(w, h, bpp);
        fillWith(src, 0x1E140A);
        // The light block covers the columns of the slanted page, whose corners lie between x 38
        // and 160, so the dark pixels are left to the border around it.
        for (int32_t y = 40; y < 123; ++y) {
            std::fill(src.row(y) + 37 * bpp, src.row(y) + 163 * bpp, uint8_t{200});
        }
        // Destination pixel (0, 139) lies below the source.
        const auto corner = [&](uint32_t mode, uint32_t color) {
            tagROTATEINFO r = record(c, bpp, w, 150, 140);
            r.dwBackMode = mode;
            r.dwColor = color;
            Image dst(150, 140, bpp, 9);
            EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
            const uint8_t* px = dst.row(139);
            return std::vector<uint8_t>(px, px + bpp);
        };
        // A gray page has one sample, so only the first of the three expected values applies.
        const auto same = [&](uint8_t a, uint8_t b, uint8_t c2) {
            return bpp == 1 ? std::vector<uint8_t>{a} : std::vector<uint8_t>{a, b, c2};
        };
        EXPECT_EQ(corner(ROTATE_BACK_NONE, 0x445566), same(9, 9, 9));
        EXPECT_EQ(corner(ROTATE_BACK_COLOR, 0x445566), same(0x66, 0x55, 0x44));
        // Detection with a white reference: no border pixel is brighter, no fill.
        EXPECT_EQ(corner(ROTATE_BACK_DETECT, 0xFFFFFF), same(9, 9, 9));
        // With a dark reference the pixels darker in every sample are averaged.
        EXPECT_EQ(corner(ROTATE_BACK_DETECT, 0x7F7F7F), same(10, 20, 30));
    }
}

TEST(RotateImage, BackgroundDetectionNeedsTheLastBandAndResolutions) {
    Image src = randomImage(100, 80, 1, 2);
    tagROTATEINFO r = record(page({10, 10}, 60, 2, 40), 1, 100, 60, 40);
    r.dwBackMode = ROTATE_BACK_DETECT;
    ASSERT_EQ(CreateRotateImageHandle(&r), ROTATE_OK);
    Image dst(60, 40, 1);
    // Detection is refused while more bands are to follow, even though a handle exists that would
    // otherwise accept them.
    r.bLastBand = 0;
    EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_ERR_PARAM);
    r.bLastBand = 1;
    // 0 and 9601 dpi lie just outside the accepted range on either axis, and INT32_MAX would
    // overflow a product taken in 32 bits. 9600 below is the highest value accepted.
    const std::pair<int32_t, int32_t> refused[] = {
        {0, 300}, {300, 0}, {9601, 300}, {300, 9601}, {INT32_MAX, INT32_MAX}};
    for (const auto& [x, y] : refused) {
        src.rec.lXResolution = x;
        src.rec.lYResolution = y;
        EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_ERR_PARAM) << x << " x " << y << " dpi";
    }
    src.rec.lXResolution = src.rec.lYResolution = 9600;
    // The same handle is used after all the refusals, so a refused call must leave it fit for
    // work.
    EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    ReleaseRotateImageHandle(&r);
}

TEST(RotateImage, RefusesBadRecordsAndImages) {
    const Corners ok = page({10, 10}, 60, 2, 40);
    struct Bad {
        const char* name;
        // Changes the record, the source and the destination, in this order, before the call. The
        // lambdas capture nothing and so convert to plain function pointers.
        void (*edit)(tagROTATEINFO&, Image&, Image&);
        uint32_t expect;
    };
    const Bad cases[] = {
        {"size 139", [](tagROTATEINFO& r, Image&, Image&) { r.ulSize = 139; }, ROTATE_ERR_PARAM},
        {"unordered corners", [](tagROTATEINFO& r, Image&, Image&) { std::swap(r.ptLeftTop, r.ptRightTop); },
         ROTATE_ERR_PARAM},
        {"zero destination height", [](tagROTATEINFO& r, Image&, Image&) { r.lDstHeight = 0; },
         ROTATE_ERR_PARAM},
        {"zero source width", [](tagROTATEINFO& r, Image&, Image&) { r.lSrcWidth = 0; }, ROTATE_ERR_PARAM},
        {"vertical top edge",
         [](tagROTATEINFO& r, Image&, Image&) {
             // Both top corners get x 10, so the edge has no horizontal part. The line step down
             // the source would be 0 and no line would get past the first.
             r.ptRightTop = {10, 50};
             r.ptRightBottom = {10, 60};
         },
         ROTATE_ERR_GEOMETRY},
        {"16-bit source",
         [](tagROTATEINFO& r, Image& s, Image&) {
             // The record is set to the same depth, so the refusal comes from the 16 bits and not
             // from a disagreement between record and image.
             s.rec.lBps = 16;
             r.lBitsPerPixel = 16;
         },
         ROTATE_ERR_PARAM},
        {"1-bit source", [](tagROTATEINFO&, Image& s, Image&) { s.rec.lBps = 1; }, ROTATE_ERR_PARAM},
        {"line-order colour",
         [](tagROTATEINFO& r, Image& s, Image&) {
             // Three planes of 100 x 20 bytes need 6000 of the 8000 bytes in the buffer, so the
             // image itself is consistent and only its sample order is at fault.
             s.rec.lSpp = 3;
             s.rec.lSync = 100;
             s.rec.lHeight = 20;
             s.rec.dwRGBOrder = Vum::LINE_ORDER;
             r.lBitsPerPixel = 24;
         },
         ROTATE_ERR_PARAM},
        {"record depth differs", [](tagROTATEINFO& r, Image&, Image&) { r.lBitsPerPixel = 24; },
         ROTATE_ERR_PARAM},
        {"narrow destination", [](tagROTATEINFO&, Image&, Image& d) { d.rec.lWidth = 59; }, ROTATE_ERR_PARAM},
        {"narrow source", [](tagROTATEINFO& r, Image&, Image&) { r.lSrcWidth = 101; }, ROTATE_ERR_PARAM},
        {"page without last band", [](tagROTATEINFO& r, Image&, Image&) { r.bLastBand = 0; },
         ROTATE_ERR_PARAM},
    };
    for (const Bad& b : cases) {
        // The edits change the images' records, so each case gets new ones.
        Image src(100, 80, 1);
        Image dst(60, 40, 1);
        tagROTATEINFO r = record(ok, 1, 100, 60, 40);
        b.edit(r, src, dst);
        EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), b.expect) << b.name;
    }

    Image src(100, 80, 1);
    Image dst(60, 40, 1);
    tagROTATEINFO r = record(ok, 1, 100, 60, 40);
    EXPECT_EQ(RotateImage(src.info(), dst.info(), nullptr), ROTATE_ERR_PARAM);
    EXPECT_EQ(RotateImage(nullptr, dst.info(), &r), ROTATE_ERR_PARAM);
    EXPECT_EQ(RotateImage(src.info(), nullptr, &r), ROTATE_ERR_PARAM);
    EXPECT_EQ(CreateRotateImageHandle(nullptr), ROTATE_ERR_PARAM);
    ASSERT_EQ(CreateRotateImageHandle(&r), ROTATE_OK);
    // Missing images are refused with a handle as well as without one, as checked above.
    EXPECT_EQ(RotateImage(src.info(), nullptr, &r), ROTATE_ERR_PARAM);
    EXPECT_EQ(ReleaseRotateImageHandle(&r), ROTATE_OK);
    // Releasing through a null record counts as success.
    EXPECT_EQ(ReleaseRotateImageHandle(nullptr), ROTATE_OK);
}

TEST(RotateImage, MemoryFailuresLeaveNoHandle) {
    // Creation must cope with a failure at its first, second and third allocation, and each time
    // leave the handle null so that nothing is left to release.
    for (const int ok : {0, 1, 2}) {
        tagROTATEINFO r = record(page({10, 10}, 60, 2, 40), 1, 100, 60, 40);
        FailAllocationsAfter fail(ok);
        EXPECT_EQ(CreateRotateImageHandle(&r), ROTATE_ERR_MEMORY) << ok;
        EXPECT_EQ(r.hRotate, nullptr);
    }
    // Keeping the window between bands needs line copies.
    Image src = randomImage(100, 80, 1, 1);
    Image dst(60, 40, 1);
    tagROTATEINFO r = record(page({10, 10}, 60, 2, 40), 1, 100, 60, 40);
    ASSERT_EQ(CreateRotateImageHandle(&r), ROTATE_OK);
    // Only the first 20 of 80 rows are offered and more are announced, so the handle has to copy
    // the lines it still needs before it returns.
    src.rec.lHeight = 20;
    r.bLastBand = 0;
    {
        // The limit ends with this block. The call after it has memory again, so its error must
        // come from what the handle remembers.
        FailAllocationsAfter fail(0);
        EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_ERR_MEMORY);
    }
    // The window pointed into that band: the object refuses to go on.
    EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_ERR_MEMORY);
    ReleaseRotateImageHandle(&r);
}

TEST(RotateImage, PageMissingTheSourceOnlyCountsLines) {
    Image src = randomImage(50, 40, 1, 6);
    // Left top lies at x 60 and the lines drift left by less than one pixel over 20 lines, while
    // the source ends at column 49. No sample can hit it, which is known as soon as the handle is
    // created.
    tagROTATEINFO r = record(page({60, 5}, 30, 1, 20), 1, 50, 30, 20);
    r.dwBackMode = ROTATE_BACK_COLOR;
    r.dwColor = 3;
    ASSERT_EQ(CreateRotateImageHandle(&r), ROTATE_OK);
    EXPECT_TRUE(r.hRotate->IsDone());
    Image dst(30, 20, 1);
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    EXPECT_EQ(r.lDstLines, 0);
    // All 40 source lines are reported as taken, so a caller feeding bands still reaches the end,
    // while the 30 x 20 = 600 destination pixels hold just the fill.
    EXPECT_EQ(r.lSrcLines, 40);
    EXPECT_EQ(std::count(dst.pix.px.begin(), dst.pix.px.end(), 3), 600);
    ReleaseRotateImageHandle(&r);
}

TEST(RotateImage, UsesTheStoredTextAngle) {
    const Image src = randomImage(120, 100, 1, 9);
    tagROTATEINFO r = record({{20, 20}, {20, 80}, {100, 20}, {100, 80}}, 1, 120, 80, 60);
    tagDETECTTEXTSLANTINFO slant{};
    slant.ulSize = kDetectTextSlantInfoMinSize;
    slant.dAngle = 0.05;
    r.pTextSlant = &slant;
    r.dwFlag = ROTATE_FLAG_USE_TEXT_SLANT;

    // The same as turning the corners first and rotating plainly.
    tagROTATEINFO plain = r;
    // The flag is cleared so that the angle, already worked into these corners, is not applied a
    // second time.
    plain.dwFlag = 0;
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&plain.ptLeftTop, &plain.ptLeftBottom, &plain.ptRightTop,
                                                 &plain.ptRightBottom, 0.05);
    Image expect(80, 60, 1);
    ASSERT_EQ(RotateImage(src.info(), expect.info(), &plain), ROTATE_OK);

    Image dst(80, 60, 1);
    ASSERT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_OK);
    EXPECT_EQ(dst.pix.px, expect.pix.px);
    EXPECT_EQ(r.ptLeftTop.x, 20);  // the caller's corners stay
    // The reported angle is the negative of the stored one. The product is cut towards zero, so
    // the sine is -51 and the cosine 1022.
    EXPECT_EQ(r.lNewSin, static_cast<int32_t>(std::sin(-0.05) * 1024));
    EXPECT_EQ(r.lNewCos, static_cast<int32_t>(std::cos(-0.05) * 1024));
    // The new corners are those of the 80 x 60 destination turned back by the angle about its
    // centre.
    tagPOINT lt{0, 0}, lb{0, 60}, rt{80, 0}, rb{80, 60};
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&lt, &lb, &rt, &rb, -0.05);
    EXPECT_EQ(r.ptNewLeftTop.x, lt.x);
    EXPECT_EQ(r.ptNewRightBottom.y, rb.y);

    r.pTextSlant = nullptr;
    // With the flag set, a missing slant record is an error and not a plain rotation.
    EXPECT_EQ(RotateImage(src.info(), dst.info(), &r), ROTATE_ERR_PARAM);
}

TEST(RotateGeometry, PaperSizeAndVectorLength) {
    tagROTATEINFO r = record({{10, 10}, {10, 70}, {110, 10}, {110, 70}}, 1, 1, 1, 1);
    // The last three arguments are placeholders: the size is worked out from the corners and
    // written into the record.
    ASSERT_EQ(GetRotateImagePaperSize(&r), ROTATE_OK);
    EXPECT_EQ(r.lDstWidth, 100);  // dy 0: |dx + dy|
    EXPECT_EQ(r.lDstHeight, 60);
    r.ptRightTop = {40, 50};  // (30, 40): 50
    // The left edge is now (-20, 0), so the height comes from its length, 20, and not from a
    // difference in y.
    r.ptLeftBottom = {-10, 10};
    ASSERT_EQ(GetRotateImagePaperSize(&r), ROTATE_OK);
    EXPECT_EQ(r.lDstWidth, 50);
    EXPECT_EQ(r.lDstHeight, 20);
    EXPECT_EQ(GetRotateImagePaperSize(nullptr), ROTATE_ERR_PARAM);

    EXPECT_EQ(get_vector_length(3, -4), 5);
    // 60000^2 + 0 does not fit 31 bits: quartered twice, root doubled twice.
    EXPECT_EQ(get_vector_length(60000, 0), 60000);
    EXPECT_EQ(get_vector_length(50001, 50001), 70712);  // sqrt(5000200002 / 4) truncated, doubled
}

TEST(RotateGeometry, RotateFourPoint) {
    tagPOINT lt{0, 0}, lb{0, 40}, rt{100, 0}, rb{100, 40};
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&lt, &lb, &rt, &rb, 0.0);
    EXPECT_EQ(rt.x, 100);
    EXPECT_EQ(lb.y, 40);
    // A quarter turn about the centre (50, 20).
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&lt, &lb, &rt, &rb, std::acos(-1.0) / 2);
    // Left top lies (-50, -20) from the centre. The quarter turn makes that (20, -50), which gives
    // (70, -30). The tolerance of 1 allows for rounding.
    EXPECT_NEAR(lt.x, 70, 1);
    EXPECT_NEAR(lt.y, -30, 1);
    EXPECT_NEAR(rt.x, 70, 1);
    EXPECT_NEAR(rt.y, 70, 1);
    // The bottom corners mirror the top ones through the centre.
    EXPECT_EQ(lb.x, 100 - rt.x);
    EXPECT_EQ(lb.y, 40 - rt.y);
    EXPECT_EQ(rb.x, 100 - lt.x);
    EXPECT_EQ(rb.y, 40 - lt.y);
}

// The drawers on runs that end exactly on the last column and the last window line,
// over lines and a line table of exactly their size: every form gives the formula's
// values and reads nothing past them.
TEST(RotateDraw, AllFormsGiveTheFormulaAndStayInside) {
    using namespace Vum::Rastro::rotate;
    std::mt19937 gen(17);
    for (const int bpp : {1, 3}) {
        for (const int32_t vy : {300, 1023, 1500, -300, -1023, -2000}) {
            const int32_t vx = 4090;
            const int32_t count = 40;
            const int32_t cols = 41;
            // The run ends on the last column, and its lowest sample lies exactly on
            // the last line.
            const int32_t lastRow = vy > 0 ? 20 : 25;
            // For 41 columns, 40 samples and step 4090 the run starts at 163840 - 159510 = 4330,
            // so sample 39 lands on column 40 with fraction 0.
            const int32_t x0 = (cols - 1) * 4096 - (count - 1) * vx;
            // With a positive slant the last sample is the lowest, so the start is moved up by the
            // whole drop; with a negative one the first sample is the lowest. Either way row + 1
            // would be past the line table.
            const int32_t y0 = vy > 0 ? lastRow * 4096 - (count - 1) * vy : lastRow * 4096;
            const int32_t rows = lastRow + 1;
            std::vector<std::unique_ptr<uint8_t[]>> owned;
            std::vector<const uint8_t*> table;
            for (int32_t r = 0; r < rows; ++r) {
                // Each line is a heap block of its own size, so a read past one line cannot land
                // unnoticed in the next.
                owned.emplace_back(new uint8_t[static_cast<size_t>(cols * bpp)]);
                for (int32_t i = 0; i < cols * bpp; ++i) {
                    owned.back()[static_cast<size_t>(i)] = static_cast<uint8_t>(gen());
                }
                table.push_back(owned.back().get());
            }
            // A vector may hold spare capacity, which would hide a read past the table, so the
            // pointers are copied into an array of exactly rows entries.
            const std::unique_ptr<const uint8_t*[]> lines(new const uint8_t*[static_cast<size_t>(rows)]);
            std::copy(table.begin(), table.end(), lines.get());
            for (const bool nearest : {false, true}) {
                std::vector<uint8_t> expect(static_cast<size_t>(count * bpp));
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t x = x0 + i * vx;
                    const int32_t y = y0 + i * vy;
                    const int32_t k = x >> 12;
                    const int32_t r = y >> 12;
                    const int32_t k1 = std::min(k + 1, cols - 1);
                    const int32_t r1 = std::min(r + 1, rows - 1);
                    for (int c = 0; c < bpp; ++c) {
                        expect[static_cast<size_t>(i * bpp + c)] =
                            nearest ? table[static_cast<size_t>(r)][k * bpp + c]
                                    : bilinearSample(table[static_cast<size_t>(r)][k * bpp + c],
                                                     table[static_cast<size_t>(r)][k1 * bpp + c],
                                                     table[static_cast<size_t>(r1)][k * bpp + c],
                                                     table[static_cast<size_t>(r1)][k1 * bpp + c],
                                                     static_cast<uint32_t>(x & 4095),
                                                     static_cast<uint32_t>(y & 4095));
                    }
                }
                // Interpolation has two forms per depth, and both must give the same bytes; the
                // nearest drawers have one.
                std::vector<DrawLineProc> procs;
                if (nearest) {
                    procs = {bpp == 3 ? DrawLineHighSpeed_Color : DrawLineHighSpeed_Gray};
                } else if (bpp == 3) {
                    procs = {DrawLine_Color, DrawLine_Color2};
                } else {
                    procs = {DrawLine_Gray, DrawLine_Gray2};
                }
                for (size_t p = 0; p < procs.size(); ++p) {
                    std::vector<uint8_t> out(expect.size(), 0);
                    procs[p]({out.data(), lines.get(), x0, y0, vx, vy, count, cols - 1, rows});
                    EXPECT_EQ(out, expect)
                        << "bpp " << bpp << " vy " << vy << " form " << p << " nearest " << nearest;
                }
            }
        }
    }
    // Every sample saturates at 255 without overflowing 32 bits.
    EXPECT_EQ(bilinearSample(255, 255, 255, 255, 4095, 4095), 255);
    EXPECT_EQ(bilinearSample(255, 255, 255, 255, 0, 0), 255);
}

// The SSE4.1 and AVX2 drawers against the per-sample plain form on random runs over lines of
// exactly their size, many of them ending on the last column or the last line.
TEST(RotateDraw, SimdFormsEqualThePlainForm) {
    using namespace Vum::Rastro::rotate;
    // Calling these drawers on a processor without the instructions would end the whole test
    // program, so the test is skipped there.
    if (__builtin_cpu_supports("sse4.1") == 0) {
        GTEST_SKIP() << "no SSE4.1";
    }
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    std::mt19937 gen(23);
    const auto uniform = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
    };
    for (int t = 0; t < 3000; ++t) {
        const int bpp = t % 2 == 0 ? 1 : 3;
        const int32_t vx = uniform(3000, 4096);
        int32_t vy = uniform(-kSimdMaxSlant, kSimdMaxSlant);
        // Slant 0 is left out of the random runs and replaced by 1.
        vy = vy == 0 ? 1 : vy;
        const int32_t cols = uniform(2, 120);
        // The most samples whose last one still lies at or before the last column. For 11 columns
        // and step 4000 that is 40960 / 4000 + 1 = 11.
        const int32_t maxCount = ((cols - 1) * 4096) / vx + 1;
        const int32_t count = uniform(1, maxCount);
        // x: anywhere that keeps the last sample inside, often exactly on the last column.
        const int32_t slack = (cols - 1) * 4096 - (count - 1) * vx;
        const int32_t x0 = t % 3 == 0 ? slack : uniform(0, slack);
        // y: the lowest sample often exactly on the last line.
        const int32_t lowY = std::min(0, (count - 1) * vy);
        int32_t y0 = -lowY + uniform(0, 4096 * 3);
        int32_t maxY = std::max(y0, y0 + (count - 1) * vy);
        if (t % 5 == 0) {
            // Moves the run down to the next whole row: a lowest position of 5000 grows by 3192 to
            // 8192, which is row 2 exactly.
            y0 += (4096 - maxY % 4096) % 4096;
            maxY = std::max(y0, y0 + (count - 1) * vy);
        }
        // Rounded up and one more: 8192 gives 3 rows, so the lowest sample sits on the last one;
        // 5000 also gives 3, its row 1 and the neighbour 2. Some runs get one spare row.
        const int32_t rows = (maxY + 4095) / 4096 + 1 + (t % 5 == 0 ? 0 : uniform(0, 1));
        std::vector<std::unique_ptr<uint8_t[]>> owned;
        const std::unique_ptr<const uint8_t*[]> lines(new const uint8_t*[static_cast<size_t>(rows)]);
        for (int32_t r = 0; r < rows; ++r) {
            owned.emplace_back(new uint8_t[static_cast<size_t>(cols * bpp)]);
            for (int32_t i = 0; i < cols * bpp; ++i) {
                owned.back()[static_cast<size_t>(i)] = static_cast<uint8_t>(gen());
            }
            lines[static_cast<size_t>(r)] = owned.back().get();
        }
        // The two outputs start with different values, so a pixel that either form leaves
        // unwritten shows up as a difference.
        std::vector<uint8_t> plain(static_cast<size_t>(count * bpp), 1);
        std::vector<uint8_t> simd(plain.size(), 2);
        DrawRun run{plain.data(), lines.get(), x0, y0, vx, vy, count, cols - 1, rows};
        (bpp == 3 ? DrawLine_Color : DrawLine_Gray)(run);
        run.dst = simd.data();
        (bpp == 3 ? DrawLine_Color2_sse41 : DrawLine_Gray2_sse41)(run);
        ASSERT_EQ(simd, plain) << "run " << t << ": bpp " << bpp << " vx " << vx << " vy " << vy << " count "
                               << count;
        // Only colour has an AVX2 form under test here. The buffer is refilled first so that the
        // SSE4.1 result cannot stand in for it.
        if (bpp == 3 && avx2) {
            std::fill(simd.begin(), simd.end(), 3);
            DrawLine_Color2_avx2(run);
            ASSERT_EQ(simd, plain) << "AVX2 run " << t << ": vx " << vx << " vy " << vy << " count " << count;
        }
    }
}

TEST(RotateDraw, ForcedPlainPathsGiveTheSamePage) {
    for (const int bpp : {1, 3}) {
        const Image src = randomImage(300, 200, bpp, 31);
        const tagROTATEINFO r = record(page({20, 15}, 250, 6, 160), bpp, 300, 250, 170);
        const auto rotate = [&] {
            Image dst(250, 170, bpp);
            tagROTATEINFO rec = r;
            EXPECT_EQ(RotateImage(src.info(), dst.info(), &rec), ROTATE_OK);
            return dst.pix.px;
        };
        const std::vector<uint8_t> fast = rotate();
        // The guard must come after the first rotation, which runs on the normal paths. It ends
        // with this pass, so the next depth starts on them again.
        const ztq::test::ForcePlainPaths plain;
        EXPECT_EQ(rotate(), fast);
    }
}

}  // namespace
