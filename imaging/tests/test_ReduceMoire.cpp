#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "VumIp/ReduceMoire.h"
#include "support/PixelImage.h"

namespace {

// A test image and the record over it.
struct Image {
    ztq::test::PixelImage p;
    tagVUMIMAGEINFO img;
    Image(int32_t w, int32_t h, int32_t spp, uint8_t fill)
        : p(spp == 3 ? ztq::test::PixelImage::colour(w, h, Vum::PIXEL_ORDER, fill)
                     : ztq::test::PixelImage::gray(w, h, fill)),
          img(p.record()) {}
    uint8_t at(int32_t x, int32_t y) const { return p.at(x, y); }
};

tagREDUCEMOIREFILTERINFO record(int32_t srcDpi, int32_t dstDpi, int32_t sw, int32_t sh, int32_t dw,
                                int32_t dh) {
    tagREDUCEMOIREFILTERINFO r{};
    r.ulSize = kReduceMoireFilterInfoSize;
    r.lDstXResolution = r.lDstYResolution = dstDpi;
    r.lSrcXResolution = r.lSrcYResolution = srcDpi;
    r.lSrcWidth = sw;
    r.lSrcHeight = sh;
    r.lDstWidth = dw;
    r.lDstHeight = dh;
    return r;
}

int32_t run(tagREDUCEMOIREFILTERINFO& r, int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    r.lPhase = phase;
    return ReduceMoire(dst, src, &r);
}

}  // namespace

TEST(MakeSpreadCountTable, ExamplesAndSums) {
    std::vector<uint16_t> t;
    EXPECT_EQ(MakeSpreadCountTable(t, 3, 10), 3);
    EXPECT_EQ(t, (std::vector<uint16_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(MakeSpreadCountTable(t, 1, 2), 1);
    EXPECT_EQ(t, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(MakeSpreadCountTable(t, 75, 300), 75);
    EXPECT_EQ(std::find(t.begin(), t.end(), 1) - t.begin(), 3);
    for (int32_t in = 1; in <= 120; ++in) {
        for (int32_t out = 1; out <= 120; ++out) {
            ASSERT_EQ(MakeSpreadCountTable(t, out, in), out) << out << " from " << in;
            ASSERT_EQ(std::accumulate(t.begin(), t.end(), 0), out);
        }
    }
    EXPECT_THROW(MakeSpreadCountTable(t, 0, 10), int32_t);
}

TEST(ReduceMoire, FlatFieldsKeepTheirLevel) {
    struct Case {
        int32_t src, dst;
        uint8_t in, out;
    } cases[] = {{600, 300, 200, 200}, {600, 150, 200, 200}, {300, 150, 200, 200}, {300, 100, 200, 200},
                 {600, 100, 255, 253}, {600, 200, 200, 198}};  // gain x sum just below 16384, twice
    for (const Case& c : cases) {
        const int32_t sw = 60, sh = 40, dw = sw * c.dst / c.src, dh = sh * c.dst / c.src;
        Image src(sw, sh, 3, c.in), dst(dw, dh, 3, 0);
        const std::vector<uint8_t> before = src.p.px;
        tagREDUCEMOIREFILTERINFO r = record(c.src, c.dst, sw, sh, dw, dh);
        ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
        ASSERT_EQ(run(r, kReduceMoirePage, &dst.img, &src.img), 0);
        EXPECT_EQ(dst.img.lHeight, dh);
        for (uint8_t v : dst.p.px) {
            ASSERT_EQ(v, c.out) << c.src << "->" << c.dst;
        }
        EXPECT_EQ(src.p.px, before);  // the source is left alone
        EXPECT_EQ(run(r, kReduceMoireRelease, nullptr, nullptr), 0);
        EXPECT_EQ(r.hReduceMoire, nullptr);
    }
}

TEST(ReduceMoire, StripesAreCentredAndBandsMatchThePage) {
    // A two-line dark stripe at source lines 20-21 of a 600 dpi page.
    const int32_t sw = 40, sh = 60, dw = 20, dh = 30;
    Image src(sw, sh, 1, 255);
    for (int32_t x = 0; x < sw; ++x) {
        src.p.px[size_t(20 * sw + x)] = src.p.px[size_t(21 * sw + x)] = 0;
    }
    Image page(dw, dh, 1, 7);
    tagREDUCEMOIREFILTERINFO r = record(600, 300, sw, sh, dw, dh);
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    ASSERT_EQ(run(r, kReduceMoirePage, &page.img, &src.img), 0);
    ASSERT_EQ(page.img.lHeight, dh);
    int32_t darkest = 0;
    for (int32_t y = 0; y < dh; ++y) {
        if (page.at(5, y) < page.at(5, darkest)) {
            darkest = y;
        }
    }
    EXPECT_EQ(darkest, 10);  // 20 * 300 / 600, not shifted down
    EXPECT_EQ(page.at(5, 0), 255);
    EXPECT_EQ(page.at(5, dh - 1), 255);
    run(r, kReduceMoireRelease, nullptr, nullptr);

    // The same page in bands of 7 lines, then the last band.
    std::vector<uint8_t> banded;
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    for (int32_t top = 0; top < sh; top += 7) {
        tagVUMIMAGEINFO band = src.img;
        band.lpImage = src.p.px.data() + size_t(top * sw);
        band.lHeight = std::min(7, sh - top);
        band.tImageSize = static_cast<uint32_t>(band.lHeight * sw);
        Image out(dw, 10, 1, 0);
        ASSERT_EQ(run(r, top == 0 ? kReduceMoireFirst : kReduceMoireNext, &out.img, &band), 0);
        if (top == 0) {
            EXPECT_GT(r.lRestLines, 0);
        }
        banded.insert(banded.end(), out.p.px.begin(), out.p.px.begin() + out.img.lHeight * dw);
    }
    Image out(dw, 10, 1, 0);
    tagVUMIMAGEINFO none{};
    ASSERT_EQ(run(r, kReduceMoireLast, &out.img, &none), 0);
    banded.insert(banded.end(), out.p.px.begin(), out.p.px.begin() + out.img.lHeight * dw);
    EXPECT_EQ(banded, page.p.px);
    run(r, kReduceMoireRelease, nullptr, nullptr);
}

TEST(ReduceMoire, RefusalsLeaveNoWorkObject) {
    Image src(40, 40, 1, 128), dst(20, 20, 1, 0);
    tagREDUCEMOIREFILTERINFO r = record(400, 200, 40, 40, 20, 20);
    EXPECT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadPair);
    EXPECT_EQ(r.hReduceMoire, nullptr);
    // A later phase without a work object fails cleanly.
    for (int32_t phase : {kReduceMoireFirst, kReduceMoireNext, kReduceMoireLast, kReduceMoirePage}) {
        EXPECT_EQ(run(r, phase, &dst.img, &src.img), kReduceMoireBadRecord) << phase;
    }
    EXPECT_EQ(ReduceMoire(&dst.img, &src.img, nullptr), kReduceMoireBadPair);

    tagREDUCEMOIREFILTERINFO small = record(600, 300, 40, 40, 20, 20);
    small.ulSize = 72;
    for (int32_t phase = 0; phase <= 5; ++phase) {
        EXPECT_EQ(run(small, phase, &dst.img, &src.img), kReduceMoireBadRecord);
    }
    tagREDUCEMOIREFILTERINFO grow = record(600, 300, 40, 40, 80, 20);  // wider than the source
    EXPECT_EQ(run(grow, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadRecord);
    tagREDUCEMOIREFILTERINFO zero = record(600, 300, 40, 40, 0, 20);
    EXPECT_EQ(run(zero, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadRecord);

    // A destination of the wrong width destroys the object.
    tagREDUCEMOIREFILTERINFO ok = record(600, 300, 40, 40, 20, 20);
    ASSERT_EQ(run(ok, kReduceMoireCreate, nullptr, nullptr), 0);
    Image narrow(10, 20, 1, 0);
    EXPECT_EQ(run(ok, kReduceMoirePage, &narrow.img, &src.img), kReduceMoireBadRecord);
    EXPECT_EQ(ok.hReduceMoire, nullptr);
}

TEST(ReduceMoire, NegativeLobesClampAtBlack) {
    Image src(30, 30, 1, 0), dst(15, 15, 1, 9);
    src.p.px[size_t(15 * 30 + 15)] = 255;
    tagREDUCEMOIREFILTERINFO r = record(300, 150, 30, 30, 15, 15);
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    ASSERT_EQ(run(r, kReduceMoirePage, &dst.img, &src.img), 0);
    EXPECT_GT(*std::max_element(dst.p.px.begin(), dst.p.px.end()), 0);
    run(r, kReduceMoireRelease, nullptr, nullptr);
}
