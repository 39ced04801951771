#include "pipeline/RmvShadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/CorrectUnusualScanningDirection.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using Vum::Rastro::ZTQ417::CCorrectUnusualScanningDirection;
using Vum::Rastro::ZTQ417::CRmvShadow;
using Vum::Rastro::ZTQ417::kRmvShadowInfoSize;
using Vum::Rastro::ZTQ417::tagREMOVESHADOWINFO;
using Vum::Rastro::ZTQ417::tagRMVSHADOWINFO;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// A stand-in for the library that records its arguments and gives a set answer.
struct FakeRemoveShadow {
    std::vector<tagREMOVE_SHADOW_INFO> records;
    std::vector<Vum::tagIMAGEINFO> images;
    uint32_t answer = 0;
};
FakeRemoveShadow g_fake;

uint32_t fakeRemoveShadow(tagVUMIMAGEINFO* img, tagREMOVE_SHADOW_INFO* info) {
    g_fake.images.push_back(*img);
    g_fake.records.push_back(*info);
    return g_fake.answer;
}

class RmvShadowFake : public testing::Test {
protected:
    void SetUp() override { g_fake = FakeRemoveShadow{}; }
};

// A gray page fed the usual way: paper from the top down to `edge`, a dark shadow band
// of six rows below it, then the scanner's background.
PixelImage bottomShadowPage(int32_t height, int32_t edge) {
    PixelImage p = PixelImage::gray(80, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t v = y < edge ? 245 : y < edge + 6 ? 60 : uint8_t(y % 2 == 0 ? 224 : 226);
        for (int32_t x = 0; x < p.width; ++x) {
            p.at(x, y) = v;
        }
    }
    return p;
}

int32_t darkRows(const PixelImage& p, CImg& img) {
    int32_t n = 0;
    for (int32_t y = 0; y < p.height; ++y) {
        n += info(img).lpImage[int64_t{y} * p.sync + p.width / 2] < 100;
    }
    return n;
}

}  // namespace

TEST_F(RmvShadowFake, TheEdgeRowDependsOnTheFeed) {
    struct Case {
        const char* name;
        tagRMVSHADOWINFO record;
        int32_t edge;
        int32_t front;
    };
    const Case cases[] = {
        {"usual feed: the document's far edge", {kRmvShadowInfoSize, 3300, 100, 0}, 3400, 0},
        {"turned feed: the margin alone", {kRmvShadowInfoSize, 3300, 100, 1}, 100, 1},
        {"turned, any non-zero flag", {kRmvShadowInfoSize, 3300, 70, 5}, 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = FakeRemoveShadow{};
        CImg img = toCImg(PixelImage::gray(20, 30));
        tagRMVSHADOWINFO r = c.record;
        CRmvShadow step(&fakeRemoveShadow);
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        ASSERT_EQ(g_fake.records.size(), 1u);
        const tagREMOVE_SHADOW_INFO& rec = g_fake.records[0];
        EXPECT_EQ(rec.ulSize, 32u);
        EXPECT_EQ(rec.lReserved, 0);
        EXPECT_EQ(rec.lShadowLength, 0);
        EXPECT_EQ(rec.lEdgeDistance, 0);
        EXPECT_EQ(rec.lThreshold, 0);
        EXPECT_EQ(rec.lFront, c.front);
        EXPECT_EQ(rec.lEdgeLine, c.edge);
        EXPECT_EQ(rec.lPaintReach, 0);
        // The library gets the page itself, to change in place.
        EXPECT_EQ(g_fake.images[0].lpImage, info(img).lpImage);
        EXPECT_EQ(g_fake.images[0].lHeight, 30);
    }
}

TEST_F(RmvShadowFake, TheLibrarysAnswerIsLoggedButNotReported) {
    ztq::test::TempDir dir;
    const auto path = dir / "Rastro.log";
    ztq::test::writeFile(path, "");
    Vum::VumLogger::createLogger(path.c_str());
    ASSERT_TRUE(Vum::VumLogger::isLogOn());
    CRmvShadow step(&fakeRemoveShadow);
    CImg img = toCImg(PixelImage::gray(20, 30));
    tagRMVSHADOWINFO r{kRmvShadowInfoSize, 10, 5, 0};
    for (const uint32_t answer : {0u, 0x80000003u, 0x80000002u}) {
        g_fake.answer = answer;
        EXPECT_EQ(step.IPInterface(img, &r), RTN_OK);
    }
    Vum::VumLogger::releaseLogger();
    EXPECT_EQ(ztq::test::readFile(path),
              "RmvShadow RemoveShadow() return 0x80000003\n"
              "RmvShadow RemoveShadow() return 0x80000002\n");
}

TEST_F(RmvShadowFake, RefusedRecordsStopBeforeTheLibrary) {
    CRmvShadow step(&fakeRemoveShadow);
    CImg img = toCImg(PixelImage::gray(20, 30));
    tagRMVSHADOWINFO noLength{kRmvShadowInfoSize, 0, 5, 0};
    tagRMVSHADOWINFO negative{kRmvShadowInfoSize, -3, 5, 0};
    tagRMVSHADOWINFO wrongSize{20, 10, 5, 0};
    EXPECT_EQ(step.IPInterface(img, nullptr), RTN_PAR);
    EXPECT_EQ(step.IPInterface(img, &noLength), RTN_PAR);
    EXPECT_EQ(step.IPInterface(img, &negative), RTN_PAR);
    EXPECT_EQ(step.IPInterface(img, &wrongSize), RTN_PAR);
    EXPECT_TRUE(g_fake.records.empty());
    EXPECT_EQ(step.IPFirst(img), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "RmvShadow");
}

// After a turned feed the direction step swaps the caller's shadow margins, and the
// chain then takes the bottom margin for a turned page: the edge row comes out at the
// margin the scanner reported at the top. Kept as the chain is specified, to be
// checked against real scans.
TEST_F(RmvShadowFake, AfterATurnedFeedTheEdgeRowIsTheReportedTopMargin) {
    tagREMOVESHADOWINFO caller{Vum::Rastro::ZTQ417::kRemoveShadowInfoSize, 300, 40, 90};
    CImg page = toCImg(PixelImage::gray(16, 430));
    CCorrectUnusualScanningDirection::tagCORRECTUNUSUALSCANNINGDIRECTIONINFO d{
        CCorrectUnusualScanningDirection::kTurned180, 300, 40, 90, nullptr, &caller, 0};
    CCorrectUnusualScanningDirection direction;
    ASSERT_EQ(direction.IPInterface(page, &d), RTN_OK);
    // The record the chain builds for a turned page, at equal input and output resolution.
    tagRMVSHADOWINFO r{kRmvShadowInfoSize, caller.lLength, caller.lScannerBottomMargin, 1};
    CRmvShadow step(&fakeRemoveShadow);
    ASSERT_EQ(step.IPInterface(page, &r), RTN_OK);
    ASSERT_EQ(g_fake.records.size(), 1u);
    EXPECT_EQ(g_fake.records[0].lEdgeLine, 40);
    EXPECT_EQ(g_fake.records[0].lFront, 1);
}

TEST(RmvShadowLibrary, TheShadowAtTheDocumentsEdgeIsPaintedOut) {
    // Fed the usual way: paper down to row 60, the shadow in rows 60 .. 65, so the
    // document is 50 rows long after a margin of 10. Fed turned, the page arrives
    // upside down: the shadow in rows 54 .. 59 above the paper's edge at row 60.
    const PixelImage usual = bottomShadowPage(120, 60);
    PixelImage turned = usual;
    for (int32_t y = 0; y < usual.height; ++y) {
        std::copy_n(usual.px.begin() + (usual.height - 1 - y) * usual.sync, usual.sync,
                    turned.px.begin() + y * usual.sync);
    }
    struct Case {
        const char* name;
        const PixelImage& page;
        tagRMVSHADOWINFO record;
        int32_t paperRow;
    };
    for (const Case& c : {Case{"usual", usual, {kRmvShadowInfoSize, 50, 10, 0}, 10},
                          Case{"turned", turned, {kRmvShadowInfoSize, 50, 60, 1}, 100}}) {
        SCOPED_TRACE(c.name);
        CImg img = toCImg(c.page);
        ASSERT_EQ(darkRows(c.page, img), 6);
        tagRMVSHADOWINFO r = c.record;
        CRmvShadow step;
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        EXPECT_EQ(darkRows(c.page, img), 0);
        EXPECT_EQ(info(img).lpImage[c.paperRow * c.page.sync + 40], 245) << "the paper stays";
    }
}

TEST(RmvShadowLibrary, AnEdgeRowAtThePagesEndLeavesThePage) {
    const PixelImage src = bottomShadowPage(120, 60);
    for (const tagRMVSHADOWINFO r :
         {tagRMVSHADOWINFO{kRmvShadowInfoSize, 118, 1, 0}, tagRMVSHADOWINFO{kRmvShadowInfoSize, 500, 400, 0},
          tagRMVSHADOWINFO{kRmvShadowInfoSize, 50, 1, 1}}) {
        SCOPED_TRACE(r.lMargin);
        CImg img = toCImg(src);
        tagRMVSHADOWINFO record = r;
        CRmvShadow step;
        ASSERT_EQ(step.IPInterface(img, &record), RTN_OK);
        EXPECT_EQ(bytes(img), src.px);
    }
}
