// The edge emphasis step over the library's kernels: the kernel chosen for the
// page's kind, whole pages, and bands with the lines held back.
#include <gtest/gtest.h>

#include <vector>

#include "VumIp/EdgeFunc.h"
#include "core/ResultCodes.h"
#include "pipeline/EmphasisEdge.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

CEmphasisEdge::tagEMPHASISEDGESTEPINFO settings(int32_t code) {
    CEmphasisEdge::tagEMPHASISEDGESTEPINFO s{};
    s.ulSize = CEmphasisEdge::kInfoSize;
    s.lEdgeCode = code;
    return s;
}

PixelImage randomPage(PixelImage p, uint32_t seed) {
    p.randomize(seed);
    return p;
}

// The library's kernel of this kind and code over the whole page.
std::vector<uint8_t> emphasised(const PixelImage& page, uintptr_t kind, int32_t code) {
    PixelImage p = page;
    tagVUMIMAGEINFO r = p.record();
    tagEDGEINFO e{};
    e.ulSize = kEdgeInfoHandleSize;
    e.lMode = code;
    e.hEdgeFunc = kind;
    EXPECT_EQ(EdgeFuncEx(&r, &r, &e), 0);
    ReleaseEdgeFuncHandle(&e);
    return p.px;
}

std::vector<uint8_t> joined(std::vector<CImg>& bands) {
    std::vector<uint8_t> all;
    for (CImg& b : bands) {
        if (!b.isNull()) {
            const std::vector<uint8_t> px = bytes(b);
            all.insert(all.end(), px.begin(), px.end());
        }
    }
    return all;
}

}  // namespace

// Gray pages take code and kind as they are, line-order colour kind 3 with the code
// unchanged, pixel-order colour kind 5 with the per-channel code (+ 512).
TEST(EmphasisEdge, KernelByThePagesKind) {
    struct Case {
        const char* name;
        PixelImage page;
        uintptr_t kind;
        int32_t code;
    };
    const Case cases[] = {
        {"gray", randomPage(PixelImage::gray(29, 17, 0, 32), 3), kEdgeKindGray, 3},
        {"line order", randomPage(PixelImage::colour(29, 17, Vum::LINE_ORDER), 4), kEdgeKindPlanes, 3},
        {"pixel order", randomPage(PixelImage::colour(29, 17, Vum::PIXEL_ORDER), 5), kEdgeKindInterleaved,
         3 + CEmphasisEdge::kInterleavedCodeOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEmphasisEdge step;
        auto s = settings(3);
        CImg img = toCImg(c.page);
        ASSERT_EQ(step.setInfo(img, &s), RTN_OK);
        EXPECT_EQ(step.edgeInfo().lMode, c.code);
        const CEdgeFunc* kernel = EdgeFuncOf(step.edgeInfo());
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->m_ulKind, c.kind == 0 ? kEdgeKindGray : c.kind);
        ASSERT_EQ(step.IP(img), RTN_OK);
        const std::vector<uint8_t> expected = emphasised(c.page, c.kind, c.code);
        EXPECT_EQ(bytes(img), expected);
        EXPECT_NE(expected, c.page.px);
    }
}

// A page of one band, given as its last band, takes the whole-page path.
TEST(EmphasisEdge, OneBandPageRunsWhole) {
    const PixelImage page = randomPage(PixelImage::gray(20, 12), 9);
    CEmphasisEdge step;
    auto s = settings(4);
    CImg img = toCImg(page);
    ASSERT_EQ(step.setInfoFirst(img, &s), RTN_OK);
    ASSERT_EQ(step.IPLast(img), RTN_OK);
    EXPECT_EQ(info(img).lHeight, 12);
    EXPECT_EQ(bytes(img), emphasised(page, kEdgeKindGray, 4));
}

// The first band comes out a line short, middle bands line for line, and a last
// band without lines brings the held line out; the bands join to the whole page.
TEST(EmphasisEdge, EmptyLastBandDeliversTheHeldLines) {
    const PixelImage page = randomPage(PixelImage::gray(20, 18), 11);
    CEmphasisEdge step;
    auto s = settings(3);
    std::vector<CImg> bands(3);
    PixelImage top = page;
    top.height = 10;
    top.px.resize(size_t(10 * top.lineStride()));
    PixelImage rest = page;
    rest.height = 8;
    rest.px.erase(rest.px.begin(), rest.px.begin() + 10 * rest.lineStride());
    bands[0] = toCImg(top);
    bands[1] = toCImg(rest);
    ASSERT_EQ(step.IPFirstInterface(bands[0], &s), RTN_OK);
    EXPECT_EQ(info(bands[0]).lHeight, 9);
    ASSERT_EQ(step.IPMiddleInterface(bands[1], &s), RTN_OK);
    EXPECT_EQ(info(bands[1]).lHeight, 8);
    ASSERT_EQ(step.IPLastInterface(bands[2], &s), RTN_OK);
    EXPECT_EQ(info(bands[2]).lHeight, 1);
    EXPECT_EQ(info(bands[2]).lWidth, 20);
    EXPECT_EQ(step.edgeInfo().hEdgeFunc, 0u);
    EXPECT_EQ(joined(bands), emphasised(page, kEdgeKindGray, 3));
}

// A first band of one line is all held: it goes on without pixels.
TEST(EmphasisEdge, OneLineFirstBandIsHeld) {
    const PixelImage page = randomPage(PixelImage::gray(20, 9), 13);
    CEmphasisEdge step;
    auto s = settings(3);
    std::vector<CImg> bands;
    for (int32_t first : {0, 1}) {
        PixelImage b = page;
        b.height = first == 0 ? 1 : 8;
        b.px.assign(page.px.begin() + first * page.lineStride(),
                    page.px.begin() + (first + b.height) * page.lineStride());
        bands.push_back(toCImg(b));
    }
    ASSERT_EQ(step.IPFirstInterface(bands[0], &s), RTN_OK);
    EXPECT_TRUE(bands[0].isNull());
    ASSERT_EQ(step.IPLastInterface(bands[1], &s), RTN_OK);
    EXPECT_EQ(info(bands[1]).lHeight, 9);
    EXPECT_EQ(joined(bands), emphasised(page, kEdgeKindGray, 3));
}

TEST(EmphasisEdge, RefusedSettings) {
    CEmphasisEdge step;
    CImg img = toCImg(PixelImage::gray(8, 8, 50));
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    auto s = settings(3);
    s.ulSize = 16;
    EXPECT_EQ(step.setInfo(img, &s), RTN_PAR);
    s = settings(0);
    EXPECT_EQ(step.setInfo(img, &s), RTN_PAR);
    EXPECT_EQ(step.edgeInfo().hEdgeFunc, 0u);
    EXPECT_STREQ(step.getName(), "EmphasisEdge");

    // The parameter form asks for the 44-byte kernel record.
    s = settings(1);
    s.bUseParameter = 1;
    const int32_t levels[6] = {200, 1, 8, 100, 1, 16};
    std::copy(std::begin(levels), std::end(levels), s.lParameter);
    ASSERT_EQ(step.setInfo(img, &s), RTN_OK);
    EXPECT_EQ(step.edgeInfo().ulSize, kEdgeInfoParameterSize);
    EXPECT_EQ(step.edgeInfo().lHighLevel, 200);
    EXPECT_EQ(step.edgeInfo().lLowDiv, 16);
    EXPECT_NE(dynamic_cast<const CEdgeFuncV3*>(EdgeFuncOf(step.edgeInfo())), nullptr);
}
