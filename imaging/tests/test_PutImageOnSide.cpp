/*
 * Drives the step that joins a front and a back page side by side, over whole pages and over
 * bands, and compares its output with a join worked out independently in plain vectors. Helpers
 * cut a page into band images, fill the step's parameter record, and turn images back into rows.
 * When one side delivers more rows than the other, the step holds the surplus between calls, so
 * one step object has to see the bands of a page in order: first, middle, last. The remaining
 * tests pin down the held rows, the platen fill, row padding, refusals and the bit-run helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/PutImageOnSide.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

int32_t heightOf(const CImg& img) {
    return static_cast<const Vum::tagIMAGEINFO*>(img)->lHeight;
}

// Rows [from, from + count) of a page as a band; an empty image for no rows.
CImg band(const PixelImage& page, int32_t from, int32_t count) {
    if (count == 0) {
        return CImg();
    }
    // Copying the whole page carries over width, stride and samples; only the height and the pixel
    // bytes are then replaced. For from 60, count 40 and a stride of 10, bytes 600 to 999 are
    // taken.
    PixelImage part = page;
    part.height = count;
    const size_t stride = size_t(page.sync);
    part.px.assign(page.px.begin() + ptrdiff_t(from * stride),
                   page.px.begin() + ptrdiff_t((from + count) * stride));
    return toCImg(part);
}

Rows rowsOf(CImg& img) {
    Rows rows;
    if (img.isNull()) {
        return rows;
    }
    // Rows are taken over the full stride, padding included, so comparing them with expectedJoin
    // also checks that the padding bytes are zero.
    const Vum::tagIMAGEINFO& i = info(img);
    for (int32_t y = 0; y < i.lHeight; ++y) {
        rows.emplace_back(i.lpImage + size_t(y) * size_t(i.lSync),
                          i.lpImage + size_t(y + 1) * size_t(i.lSync));
    }
    return rows;
}

// The record holds plain pointers to the other image and the painters, so these must outlive the
// step calls that use it. The default align of 1 leaves rows unpadded.
tagPUTIMAGEONSIDEINFO record(CImg* pair, bool left, IPlatenPainter* own = nullptr,
                             IPlatenPainter* other = nullptr, uint32_t align = 1) {
    return {kPutImageOnSideInfoSize, align, pair, uint8_t(left ? 1 : 0), own, other};
}

// The joined page as it must come out: row y is the front's row y then the back's,
// each `fill` where that side has no row y; rows padded to `sync`.
Rows expectedJoin(const PixelImage& front, const PixelImage& back, int32_t sync, uint8_t frontFill = 0,
                  uint8_t backFill = 0) {
    Rows rows;
    // Widths are counted in bytes, and the back starts directly after the front's pixels, not
    // after the front's padded stride. Two colour parts of 4 and 3 pixels give fw 12 and bw 9,
    // leaving bytes 21 to 23 zero at a sync of 24.
    const size_t fw = size_t(front.width) * size_t(front.spp);
    const size_t bw = size_t(back.width) * size_t(back.spp);
    for (int32_t y = 0; y < std::max(front.height, back.height); ++y) {
        std::vector<uint8_t> row(size_t(sync), 0);
        for (size_t x = 0; x < fw; ++x) {
            row[x] = y < front.height ? front.px[size_t(y) * size_t(front.sync) + x] : frontFill;
        }
        for (size_t x = 0; x < bw; ++x) {
            row[fw + x] = y < back.height ? back.px[size_t(y) * size_t(back.sync) + x] : backFill;
        }
        rows.push_back(row);
    }
    return rows;
}

PixelImage noiseGray(int32_t w, int32_t h, uint32_t seed) {
    PixelImage p = PixelImage::gray(w, h);
    p.randomize(seed);
    return p;
}

// Band by band as the chain drives the join: on the front band with the back as the
// other image, or on the back band (bLeft 0) when the front band is empty.
struct Split {
    // Both lists need the same length, because entry i of each describes the same band. At least
    // two bands are needed as well: a single one would go to the first-band entry and never reach
    // the last-band one.
    std::vector<int32_t> front;  // rows of each band
    std::vector<int32_t> back;
};

void PrintTo(const Split& s, std::ostream* os) {
    *os << "front";
    for (int32_t n : s.front) {
        *os << " " << n;
    }
    *os << ", back";
    for (int32_t n : s.back) {
        *os << " " << n;
    }
}

// Each parameter is one way of cutting the two sides; the joined page must not depend on it.
class JoinByBands : public ::testing::TestWithParam<Split> {};

TEST_P(JoinByBands, GivesTheWholePageJoin) {
    const Split& split = GetParam();
    int32_t fh = 0;
    int32_t bh = 0;
    for (size_t i = 0; i < split.front.size(); ++i) {
        fh += split.front[i];
        bh += split.back[i];
    }
    const PixelImage front = noiseGray(1000, fh, 7);
    const PixelImage back = noiseGray(800, bh, 11);

    CPutImageOnSide step;
    Rows out;
    int32_t fy = 0;
    int32_t by = 0;
    for (size_t i = 0; i < split.front.size(); ++i) {
        // The two sides are cut independently, so a band can carry different row counts for front
        // and back, or none for one of them.
        CImg f = band(front, fy, split.front[i]);
        CImg b = band(back, by, split.back[i]);
        fy += split.front[i];
        by += split.back[i];
        const bool onFront = !f.isNull();
        // The step runs on whichever band has rows, and the record names the other one. bLeft says
        // on which side the step's own image belongs, so the front stays on the left in both
        // cases.
        tagPUTIMAGEONSIDEINFO r = record(onFront ? &b : &f, onFront);
        CImg& img = onFront ? f : b;
        const bool first = i == 0;
        const bool last = i + 1 == split.front.size();
        const int32_t status = first  ? step.IPFirstInterface(img, &r)
                               : last ? step.IPLastInterface(img, &r)
                                      : step.IPMiddleInterface(img, &r);
        ASSERT_EQ(status, RTN_OK) << "band " << i;
        // The joined rows replace the image the step ran on. A band may give fewer rows than it
        // received, or none, so the output is gathered over all bands before it is compared.
        for (auto& row : rowsOf(img)) {
            out.push_back(row);
        }
    }
    // The last band must flush both sides; rows still held here would be missing from the output.
    EXPECT_TRUE(step.heldLeft().isNull());
    EXPECT_TRUE(step.heldRight().isNull());
    // With an alignment of 1 the row is exactly 1000 + 800 = 1800 bytes.
    const Rows expected = expectedJoin(front, back, 1800);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);

    // The same page in one call.
    CImg whole = toCImg(front);
    CImg pair = toCImg(back);
    tagPUTIMAGEONSIDEINFO r = record(&pair, true);
    // The same step object is used again, so the banded run must leave nothing behind that alters
    // a whole-page call.
    ASSERT_EQ(step.IPInterface(whole, &r), RTN_OK);
    EXPECT_EQ(info(whole).lWidth, 1800);
    EXPECT_TRUE(rowsOf(whole) == expected);
    EXPECT_FALSE(pair.isNull());  // the other image keeps its pixels for the caller
}

// In the first split the front is held 40 rows ahead after band one (100 - 60) and 30 after band
// two (40 + 20 - 30). The last band then gives 30 rows, of which the back fills only 10. In the
// fourth split the front's 25 rows feed the two bands that bring none.
INSTANTIATE_TEST_SUITE_P(
    Splits, JoinByBands,
    ::testing::Values(Split{{100, 20, 0}, {60, 30, 10}},  // the front ahead, then the back
                      Split{{0, 50, 30}, {40, 0, 40}},    // no front rows in the first band
                      Split{{10, 10, 10, 10}, {10, 10, 10, 10}}, Split{{25, 0, 0, 15}, {5, 5, 5, 5}}));

TEST(PutImageOnSide, MiddleBandHoldsTheLongerSidesRest) {
    const PixelImage front = noiseGray(10, 100, 1);
    const PixelImage back = noiseGray(8, 60, 2);
    CImg f = toCImg(front);
    CImg b = toCImg(back);
    CPutImageOnSide step;
    tagPUTIMAGEONSIDEINFO r = record(&b, true);
    // setInfo has to come first, since IPMiddle receives only the image and takes the other side
    // from the record.
    ASSERT_EQ(step.setInfo(f, &r), RTN_OK);
    ASSERT_EQ(step.IPMiddle(f), RTN_OK);
    // Only rows present on both sides can be joined yet: min(100, 60) = 60 go out and the other 40
    // wait for later bands.
    EXPECT_EQ(info(f).lHeight, 60);
    EXPECT_EQ(info(f).lWidth, 18);
    EXPECT_EQ(heightOf(step.heldLeft()), 40);
    EXPECT_TRUE(step.heldRight().isNull());
    // The held rows are the front's rows 60 to 99.
    CImg held = step.heldLeft();
    CImg rest = band(front, 60, 40);
    EXPECT_TRUE(rowsOf(held) == rowsOf(rest));
}

TEST(PutImageOnSide, FirstBandWithoutBackRowsOutputsNothing) {
    const PixelImage front = noiseGray(10, 30, 3);
    CImg f = toCImg(front);
    CImg b;
    CPutImageOnSide step;
    tagPUTIMAGEONSIDEINFO r = record(&b, true);
    ASSERT_EQ(step.IPFirstInterface(f, &r), RTN_OK);
    // With min(30, 0) = 0 joinable rows the image comes back null, and all 30 front rows move into
    // the held part.
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(heightOf(step.heldLeft()), 30);
}

// Paints outside the rectangle with one value and records the rectangle.
class FillPainter : public IPlatenPainter {
public:
    explicit FillPainter(uint8_t value) : m_value(value) {}
    int32_t fixPlatenImage(CImg& img, Vum::tagRECT keep) override {
        kept.push_back(keep);
        Vum::tagIMAGEINFO& i = info(img);
        for (int32_t y = 0; y < i.lHeight; ++y) {
            for (int32_t x = 0; x < i.lWidth; ++x) {
                if (x < keep.left || x >= keep.right || y < keep.top || y >= keep.bottom) {
                    i.lpImage[size_t(y) * size_t(i.lSync) + size_t(x)] = m_value;
                }
            }
        }
        return RTN_OK;
    }
    std::vector<Vum::tagRECT> kept;

private:
    uint8_t m_value;
};

TEST(PutImageOnSide, LastBandFillsTheShorterSideWithItsPlatenColour) {
    const PixelImage front = noiseGray(6, 15, 4);
    const PixelImage back = noiseGray(5, 5, 5);
    // Without painters the missing rows must be zero; with them, the back's part takes the back
    // painter's value.
    for (bool withSources : {true, false}) {
        FillPainter frontColour(0xA0);
        FillPainter backColour(0xB0);
        IPlatenPainter* fs = withSources ? &frontColour : nullptr;
        IPlatenPainter* bs = withSources ? &backColour : nullptr;
        CPutImageOnSide step;
        CImg f = band(front, 0, 5);
        CImg b = toCImg(back);
        tagPUTIMAGEONSIDEINFO r = record(&b, true, fs, bs);
        ASSERT_EQ(step.IPFirstInterface(f, &r), RTN_OK);
        // The last band: 10 front rows, none from the back.
        CImg f2 = band(front, 5, 10);
        CImg none;
        // The record is filled afresh because the other image has changed; the old one still
        // points to the first band's back.
        r = record(&none, true, fs, bs);
        ASSERT_EQ(step.IPLastInterface(f2, &r), RTN_OK);
        ASSERT_EQ(info(f2).lHeight, 10);
        PixelImage frontRest = front;
        frontRest.height = 10;
        // Drops the five rows that went out with the first band, at 6 bytes a row, so the expected
        // page starts at front row 5.
        frontRest.px.erase(frontRest.px.begin(), frontRest.px.begin() + 5 * 6);
        PixelImage noBack = back;
        noBack.height = 0;
        EXPECT_TRUE(rowsOf(f2) == expectedJoin(frontRest, noBack, 11, 0, withSources ? 0xB0 : 0))
            << withSources;
        if (withSources) {
            ASSERT_EQ(frontColour.kept.size(), 2u);  // once a band
            // The seam lies at x = 6, the front's width. FillPainter overwrites every pixel left
            // of it, yet the expected rows still carry the front's own pixels there, so painting
            // must not land on top of rows already copied in.
            EXPECT_EQ(frontColour.kept[1].left, 6);  // the left part is painted: the right one kept
            EXPECT_EQ(backColour.kept[1].right, 6);
        }
    }
}

TEST(PutImageOnSide, RowPaddingFollowsTheAlignment) {
    CPutImageOnSide step;
    // 1000 + 801 = 1801 bytes stay as they are at alignment 1. Alignment 0 behaves like 4 here and
    // rounds up to 1804.
    for (const auto& [align, sync] : {std::pair{1u, 1801}, std::pair{0u, 1804}, std::pair{4u, 1804}}) {
        CImg f = toCImg(noiseGray(1000, 3, 1));
        CImg b = toCImg(noiseGray(801, 3, 2));
        tagPUTIMAGEONSIDEINFO r = record(&b, true, nullptr, nullptr, align);
        ASSERT_EQ(step.IPInterface(f, &r), RTN_OK);
        EXPECT_EQ(info(f).lSync, sync) << align;
        EXPECT_EQ(info(f).lWidth, 1801);
    }
    // Colour parts are three bytes a pixel.
    PixelImage cf = PixelImage::colour(4, 2, Vum::PIXEL_ORDER);
    PixelImage cb = PixelImage::colour(3, 2, Vum::PIXEL_ORDER);
    cf.randomize(8);
    cb.randomize(9);
    CImg f = toCImg(cf);
    CImg b = toCImg(cb);
    tagPUTIMAGEONSIDEINFO r = record(&b, true, nullptr, nullptr, 0);
    ASSERT_EQ(step.IPInterface(f, &r), RTN_OK);
    // (4 + 3) pixels of 3 bytes make 21, rounded up to 24.
    EXPECT_TRUE(rowsOf(f) == expectedJoin(cf, cb, 24));
}

// The back as the step's image (bLeft 0): the other image still forms the left part.
TEST(PutImageOnSide, OwnImageOnTheRight) {
    const PixelImage front = noiseGray(4, 3, 1);
    const PixelImage back = noiseGray(2, 3, 2);
    CImg f = toCImg(front);
    CImg b = toCImg(back);
    CPutImageOnSide step;
    tagPUTIMAGEONSIDEINFO r = record(&f, false);
    ASSERT_EQ(step.IPInterface(b, &r), RTN_OK);
    // The result lands in the step's own image b, while the left four bytes of each row come from
    // f.
    EXPECT_TRUE(rowsOf(b) == expectedJoin(front, back, 6));
}

// A page whose back never had rows comes out as the front alone, not lost.
TEST(PutImageOnSide, WholePageWithoutAnyBackRowsKeepsTheFront) {
    const PixelImage front = noiseGray(4, 3, 1);
    CImg f = toCImg(front);
    CImg none;
    CPutImageOnSide step;
    tagPUTIMAGEONSIDEINFO r = record(&none, true);
    ASSERT_EQ(step.IPInterface(f, &r), RTN_OK);
    // No back part is added: the rows keep the front's width of 4, unlike a join with fill. A
    // first band with the same input would hold the rows instead.
    EXPECT_EQ(bytes(f), front.px);
    EXPECT_TRUE(step.heldLeft().isNull());
}

TEST(PutImageOnSide, RefusesBadRecordsAndUnjoinablePages) {
    CPutImageOnSide step;
    CImg img = toCImg(noiseGray(4, 3, 1));
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    tagPUTIMAGEONSIDEINFO shortRecord = record(&img, true);
    shortRecord.ulSize = 20;
    EXPECT_EQ(step.setInfo(img, &shortRecord), RTN_PAR);

    FillPainter painter(0);
    struct Case {
        const char* name;
        PixelImage front, back;
        bool source;
        int32_t result;
    };
    PixelImage bits = PixelImage::bits(16, 3);
    PixelImage deep = PixelImage::make(4, 3, 8, 16, 1, Vum::PIXEL_ORDER, 0);
    // The 16-bit pair is refused with a different code depending on whether a platen source is
    // given, so both forms are listed.
    const Case cases[] = {
        {"samples differ", noiseGray(4, 3, 1), PixelImage::colour(4, 3, Vum::PIXEL_ORDER), false, RTN_PAR},
        {"one bit", bits, bits, false, RTN_NOTSUPPORTED},
        {"16 bits", deep, deep, false, RTN_SEQ},
        {"16 bits with a platen source", deep, deep, true, RTN_NOTSUPPORTED},
        {"line order", PixelImage::colour(4, 3, Vum::LINE_ORDER), PixelImage::colour(4, 3, Vum::LINE_ORDER),
         false, RTN_NOTSUPPORTED},
    };
    // One step serves all cases, and each refusal must leave the pixels of its image as they were.
    for (const Case& c : cases) {
        CImg f = toCImg(c.front);
        CImg b = toCImg(c.back);
        const std::vector<uint8_t> before = bytes(f);
        tagPUTIMAGEONSIDEINFO r = record(&b, true, c.source ? &painter : nullptr);
        EXPECT_EQ(step.IPInterface(f, &r), c.result) << c.name;
        EXPECT_EQ(bytes(f), before) << c.name;
    }
    // Resolutions differ: refused, and the held rows are left as they were.
    CImg f = toCImg(noiseGray(4, 6, 1));
    CImg b = toCImg(noiseGray(4, 2, 2));
    tagPUTIMAGEONSIDEINFO r = record(&b, true);
    // Six front rows against two back rows leave four held, the count that must survive the
    // refused middle band.
    ASSERT_EQ(step.IPFirstInterface(f, &r), RTN_OK);
    CImg f2 = toCImg(noiseGray(4, 2, 3));
    CImg b2;
    ASSERT_TRUE(b2.createImg(4, 2, 4, 8, 1, Vum::PIXEL_ORDER, 600, 300));
    r = record(&b2, true);
    EXPECT_EQ(step.IPMiddleInterface(f2, &r), RTN_PAR);
    EXPECT_EQ(heightOf(step.heldLeft()), 4);
    tagPUTIMAGEONSIDEINFO noPair = record(nullptr, true);
    EXPECT_EQ(step.IPMiddleInterface(f2, &noPair), RTN_PAR);
}

TEST(PutImageOnSide, BitRunsAtAnyPosition) {
    std::vector<uint8_t> row(3, 0);
    CPutImageOnSide::MemBitOn(row.data(), 5, 9);  // bits 5 to 13
    // Bit 0 is the top bit of the first byte: bits 5 to 7 give 0x07, bits 8 to 13 give 0xFC.
    EXPECT_EQ(row, (std::vector<uint8_t>{0x07, 0xFC, 0x00}));
    CPutImageOnSide::MemBitOff(row.data(), 7, 2);
    EXPECT_EQ(row, (std::vector<uint8_t>{0x06, 0x7C, 0x00}));
    std::vector<uint8_t> dst(3, 0xFF);
    CPutImageOnSide::MemBitCpy(dst.data(), 10, row.data(), 5, 9);  // 1 1 0 0 1 1 1 1 1 at bit 10
    // The target starts as all ones, so only the two zeros of the run show, at bits 12 and 13:
    // 0xFF becomes 0xF3.
    EXPECT_EQ(dst, (std::vector<uint8_t>{0xFF, 0xF3, 0xFF}));
}

}  // namespace
