#include <gtest/gtest.h>

#include "PreviewGeometry.h"

namespace qmk {
namespace {

using namespace PreviewGeometry;
using ztq::PointU;
using ztq::RectU;
using ztq::SizeU;

TEST(PreviewGeometry, MinimumCropIsSixtyPixelsButAtLeastOnePercent) {
    struct Case {
        SizeU real;
        SizeU expected;
    } cases[] = {
        {{3000, 4000}, {0.02, 0.015}},
        {{7000, 4000}, {0.01, 0.015}},
        {{0, 0}, {1.0, 1.0}},
        {{30, 6000}, {2.0, 0.01}},
    };
    for (const auto& c : cases) {
        const SizeU got = ratioOfCropMinSize(c.real);
        EXPECT_DOUBLE_EQ(got.width, c.expected.width) << c.real.width;
        EXPECT_DOUBLE_EQ(got.height, c.expected.height) << c.real.height;
    }
}

TEST(PreviewGeometry, PictureKeepsItsSizeUnlessItDoesNotFitThenCentres) {
    // Small enough: kept, centred with the odd point on the right and bottom.
    EXPECT_EQ(pictureRect({500, 400}, {100, 51}, 1, true), (RectU{200, 175, 100, 51}));
    // Zoomed twice: still fits.
    EXPECT_EQ(pictureRect({500, 400}, {100, 50}, 2, true), (RectU{150, 150, 200, 100}));
    // Too tall: fitted into the bounds inset by 23 (354 high).
    EXPECT_EQ(pictureRect({500, 400}, {300, 600}, 1, true), (RectU{162, 23, 177, 354}));
    EXPECT_EQ(pictureRect({500, 400}, {300, 600}, 1, false), RectU{});
    // No size at all: nothing to divide by.
    EXPECT_EQ(pictureRect({500, 400}, {0, 0}, 1, true), (RectU{250, 200, 0, 0}));
}

TEST(PreviewGeometry, CropAndRatioAreInverse) {
    const RectU pic{10, 20, 200, 100};
    const RectU crop = cropRect(pic, {0.25, 0.5, 0.5, 0.25});
    EXPECT_EQ(crop, (RectU{60, 70, 100, 25}));
    EXPECT_EQ(ratioOfCrop(crop, pic), (RectU{0.25, 0.5, 0.5, 0.25}));
    EXPECT_EQ(ratioOfCrop(crop, RectU{}), RectU{});
}

TEST(PreviewGeometry, KnobsAndMoveGripTestedFirst) {
    const RectU crop{100, 100, 200, 100};
    const auto k = knobRects(crop);
    EXPECT_EQ(k[kTopLeft], (RectU{90, 90, 20, 20}));
    EXPECT_EQ(k[kBottomRight], (RectU{290, 190, 20, 20}));
    EXPECT_EQ(k[kRight], (RectU{290, 110, 20, 80}));
    EXPECT_EQ(k[kBottom], (RectU{110, 190, 180, 20}));
    EXPECT_EQ(k[kMove], (RectU{170, 120, 60, 60}));
    struct Case {
        PointU p;
        int knob;
    } cases[] = {{{95, 95}, kTopLeft},  {{305, 95}, kTopRight}, {{200, 95}, kTop}, {{95, 150}, kLeft},
                 {{200, 195}, kBottom}, {{200, 150}, kMove},    {{150, 150}, -1},  {{400, 400}, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(knobUnderPoint(crop, c.p), c.knob) << c.p.x << "," << c.p.y;
    }
    // A crop under 60 points: the grip is its smaller side, and it wins over the edges.
    const RectU small{100, 100, 40, 30};
    EXPECT_EQ(knobRects(small)[kMove], (RectU{105, 100, 30, 30}));
    EXPECT_EQ(knobUnderPoint(small, {120, 104}), kMove);
}

TEST(PreviewGeometry, EdgeDragsStopAtMinimumAndPicture) {
    const RectU pic{0, 0, 1000, 1000};
    const RectU c0{100, 100, 500, 500};
    const SizeU min{0.02, 0.015};
    // Left edge past the right: stops 20 points short of it.
    EXPECT_EQ(dragCrop(kLeft, c0, pic, min, {100, 300}, {900, 300}), (RectU{580, 100, 20, 500}));
    // Left of the picture: stops at its edge.
    EXPECT_EQ(dragCrop(kLeft, c0, pic, min, {100, 300}, {-50, 300}), (RectU{0, 100, 600, 500}));
    EXPECT_EQ(dragCrop(kBottomRight, c0, pic, min, {600, 600}, {2000, 50}), (RectU{100, 100, 900, 15}));
    EXPECT_EQ(dragCrop(kTop, c0, pic, min, {300, 100}, {300, 150}), (RectU{100, 150, 500, 450}));
    // The move grip keeps the size and is pushed back inside.
    EXPECT_EQ(dragCrop(kMove, c0, pic, min, {350, 350}, {1350, 300}), (RectU{500, 50, 500, 500}));
    EXPECT_EQ(dragCrop(kMove, c0, pic, min, {350, 350}, {0, 0}), (RectU{0, 0, 500, 500}));
}

TEST(PreviewGeometry, AngleWheelPanAndGrid) {
    EXPECT_DOUBLE_EQ(dragDegree(0, 35), 3.5);
    EXPECT_DOUBLE_EQ(dragDegree(8, 50), 10);
    EXPECT_DOUBLE_EQ(dragDegree(-9, -30), -10);
    EXPECT_DOUBLE_EQ(wheelScale(1, -1), 1);
    EXPECT_DOUBLE_EQ(wheelScale(3.95, 3), 4);
    EXPECT_NEAR(wheelScale(2, 1), 2.1, 1e-9);
    EXPECT_FALSE(panStep({10, 10}, {11, 11.5}));
    EXPECT_EQ(panStep({10, 10}, {10, 12}), (PointU{0, 2}));
    // Symmetric about the centre: 100 wide has 7 lines from -10 to 110 around 50.
    EXPECT_EQ(gridLines(0, 100), (std::vector<double>{-10, 10, 30, 50, 70, 90, 110}));
    EXPECT_EQ(gridLines(10, 30).size(), 3u);
    EXPECT_EQ(gridLines(10, 30).front(), 5);
}

TEST(PreviewGeometry, ZoomKeepsTheVisibleCentre) {
    // Centre at (300, 200) of 600 × 400, i.e. the middle; twice the size keeps the middle.
    EXPECT_EQ(zoomScrollPoint({200, 100, 200, 200}, {600, 400}, {1200, 800}), (PointU{500, 300}));
    EXPECT_EQ(zoomScrollPoint({0, 0, 100, 100}, {0, 0}, {10, 10}), PointU{});
}

TEST(PreviewGeometry, SkewGripCentredBelowTheVisibleTop) {
    EXPECT_EQ(skewRect({50, 30, 400, 300}, {48, 24}), (RectU{226, 140, 48, 24}));
}

}  // namespace
}  // namespace qmk
