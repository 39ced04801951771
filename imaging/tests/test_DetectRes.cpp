/*
 * Drives the CDetectRes step with a replacement detection function, to see which record the step
 * builds and how it turns the outcome into a result code. IPInterface takes the image and a
 * settings record, calls the function it was constructed with, and passes the resolution out
 * through the pointer in the settings. The replacement shares the global g_detect with the tests,
 * and the fixture resets it before each one. The last test runs the library's own detection
 * instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/DetectRes.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using Vum::PIXEL_ORDER;
using ztq::test::bytes;
using ztq::test::info;

namespace {

// A stand-in for the library's detection that keeps the records it was given.
struct FakeDetect {
    std::vector<tagDETECT_RESOLUTION_INFO> records;
    const uint8_t* pixels = nullptr;
    uint32_t answer = 0;
    int32_t resolution = 200;
};
// The step takes a plain function pointer, which cannot carry state, so what the function sees and
// answers has to be global.
FakeDetect g_detect;

uint32_t fakeDetectResolution(tagVUMIMAGEINFO* img, tagDETECT_RESOLUTION_INFO* r) {
    // The copy is taken before the results are written, so the tests see the record just as the
    // step sent it.
    g_detect.records.push_back(*r);
    g_detect.pixels = img->lpImage;
    // With a non-zero answer the outputs stay untouched, as in a failed detection.
    if (g_detect.answer == 0) {
        r->lResolution = g_detect.resolution;
        r->lEdgesAlong = 11;
        r->lEdgesBetween = 12;
    }
    return g_detect.answer;
}

class DetectResStep : public testing::Test {
protected:
    void SetUp() override { g_detect = FakeDetect{}; }

    static CImg page(int32_t xres, int32_t yres) {
        CImg img;
        // An ASSERT cannot be used in a function that returns a value, so a failed creation is
        // only recorded here.
        EXPECT_TRUE(img.createImg(33, 21, 8, 3, PIXEL_ORDER, xres, yres));
        // One odd byte gives the before and after comparison something to notice.
        info(img).lpImage[5] = 99;
        return img;
    }
};

}  // namespace

TEST_F(DetectResStep, ReportsTheDetectedResolution) {
    CDetectRes step(&fakeDetectResolution);
    CImg img = page(300, 300);
    const std::vector<uint8_t> before = bytes(img);
    int32_t detected = 0;
    CDetectRes::tagDETECTRESINFO settings{CDetectRes::kInfoSize, &detected, 0, 0, 0, 0};
    ASSERT_EQ(step.IPInterface(img, &settings), RTN_OK);
    EXPECT_EQ(detected, 200);
    ASSERT_EQ(g_detect.records.size(), 1u);
    const tagDETECT_RESOLUTION_INFO& r = g_detect.records[0];
    EXPECT_EQ(r.ulSize, 72u);
    EXPECT_EQ(r.lPhase, 4);
    EXPECT_EQ(r.hDetect, nullptr);
    EXPECT_EQ(r.lWidth, 33);
    EXPECT_EQ(r.lHeight, 21);
    EXPECT_EQ(r.lXResolution, 300);
    EXPECT_EQ(r.lYResolution, 300);
    EXPECT_EQ(r.lEdgeThreshold, -1);
    EXPECT_EQ(r.lRatio, -1);
    EXPECT_EQ(r.lCellSize, -1);
    EXPECT_EQ(r.lLeftMargin, 0);
    EXPECT_EQ(r.lRightMargin, 0);
    EXPECT_EQ(r.lTopMargin, 0);
    EXPECT_EQ(r.lBottomMargin, 0);
    // Detection works on the image's own buffer and not on a copy, which makes the unchanged bytes
    // below worth checking.
    EXPECT_EQ(g_detect.pixels, info(img).lpImage);
    EXPECT_EQ(bytes(img), before);
}

TEST_F(DetectResStep, NullResultPointerStillDetects) {
    CDetectRes step(&fakeDetectResolution);
    CImg img = page(600, 600);
    CDetectRes::tagDETECTRESINFO settings{CDetectRes::kInfoSize, nullptr, 0, 0, 0, 0};
    EXPECT_EQ(step.IPInterface(img, &settings), RTN_OK);
    EXPECT_EQ(g_detect.records.size(), 1u);
}

TEST_F(DetectResStep, UnequalResolutionsAndFailures) {
    CDetectRes step(&fakeDetectResolution);
    int32_t detected = -7;
    CDetectRes::tagDETECTRESINFO settings{CDetectRes::kInfoSize, &detected, 0, 0, 0, 0};
    // Unequal resolutions are turned down before detection is called, hence the empty list.
    CImg oblong = page(300, 600);
    EXPECT_EQ(step.IPInterface(oblong, &settings), RTN_NOTSUPPORTED);
    EXPECT_TRUE(g_detect.records.empty());

    // Any non-zero answer would do; the step reports it as RTN_PAR and leaves the caller's -7
    // alone.
    g_detect.answer = 13;
    CImg img = page(300, 300);
    EXPECT_EQ(step.IPInterface(img, &settings), RTN_PAR);
    EXPECT_EQ(detected, -7);

    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    settings.ulSize = 20;
    EXPECT_EQ(step.setInfo(img, &settings), RTN_PAR);
    // The step handles whole images only, so the three banded entry points refuse.
    EXPECT_EQ(step.IPFirst(img), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPMiddle(img), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPLast(img), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "DetectRes");
}

TEST_F(DetectResStep, LibraryDetectionReportsABlankPageAs150) {
    CDetectRes step;
    CImg img;
    ASSERT_TRUE(img.createImg(200, 120, 8, 3, PIXEL_ORDER, 300, 300));
    std::memset(info(img).lpImage, 255, info(img).tImageSize);
    int32_t detected = 0;
    CDetectRes::tagDETECTRESINFO settings{CDetectRes::kInfoSize, &detected, 0, 0, 0, 0};
    ASSERT_EQ(step.IPInterface(img, &settings), RTN_OK);
    // A blank page has no detail to keep, so the result is half of 300.
    EXPECT_EQ(detected, 150);
}
