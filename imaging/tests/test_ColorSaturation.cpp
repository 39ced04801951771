/*
 * Exercises the colour saturation function through its phase-driven record: create, detect, paint
 * and release, or all of them in one call. The work object travels between calls in the record's
 * handle, so a create needs an empty handle, while detect and paint need a filled one, and paint
 * also needs a detected background. Some tests write the background straight into the work object,
 * which pins the paint limits without depending on detection. Others check peak detection, the
 * page outline and the refusals.
 */
#include "VumIp/ColorSaturation.h"

#include <gtest/gtest.h>

#include "support/PixelImage.h"

using ztq::test::PixelImage;

namespace {

// The corners are exclusive: a 40 by 30 page has its bottom right at (40, 30), not (39, 29). Zero
// initialisation leaves the handle empty, which the create and one-shot phases require.
tagCOLOR_SATURATION_INFO PipelineRecord(int32_t w, int32_t h, uint32_t phase = COLOR_SATURATION_ONESHOT) {
    tagCOLOR_SATURATION_INFO info{};
    info.ulSize = kColorSaturationInfoSize;
    info.ulPhase = phase;
    info.lLevel = -1;
    info.lEdgeLevel = 18;
    info.ptTopLeft = {0, 0};
    info.ptTopRight = {w, 0};
    info.ptBottomLeft = {0, h};
    info.ptBottomRight = {w, h};
    return info;
}

// Creates a work object and gives it a detected background directly.
CColorSaturation* Detected(tagCOLOR_SATURATION_INFO& info, uint32_t back, uint32_t low, uint32_t high) {
    // Creation needs no image, and the handle must be empty on entry. The record is left in the
    // create phase, so the caller has to set the paint phase before the next call and release the
    // object afterwards.
    info.ulPhase = COLOR_SATURATION_CREATE;
    EXPECT_EQ(ColorSaturation(nullptr, &info), 0u);
    CColorSaturation* obj = info.pHandle;
    obj->m_dwBackColor = back;
    obj->m_dwLow = low;
    obj->m_dwHigh = high;
    obj->m_bDetected = true;
    return obj;
}

// Release empties the handle, so the same record can start again once its phase is set; until then
// it still holds the release phase.
void Release(tagCOLOR_SATURATION_INFO& info) {
    info.ulPhase = COLOR_SATURATION_RELEASE;
    EXPECT_EQ(ColorSaturation(nullptr, &info), 0u);
    EXPECT_EQ(info.pHandle, nullptr);
}

}  // namespace

TEST(ColorSaturation, NoClearPeakLeavesThePageAlone) {
    // 1200 pixels at 64 and 65 win the coarse histogram, but the range 40..120 is
    // narrowed towards the heavier 120 end past the peak.
    PixelImage img = PixelImage::gray(100, 26, 64);
    // Gives 600 pixels each of 64 and 65, 500 of 40 and 900 of 120. The two middle values lead
    // only when counted together, since neither alone outweighs 120.
    for (int32_t y = 6; y < 26; ++y) {
        const uint8_t v = y < 12 ? 65 : y < 17 ? 40 : 120;
        for (int32_t x = 0; x < 100; ++x)
            img.at(x, y) = v;
    }
    const PixelImage before = img;
    tagVUMIMAGEINFO rec = img.record();
    tagCOLOR_SATURATION_INFO info = PipelineRecord(100, 26);
    EXPECT_EQ(ColorSaturation(&rec, &info), 0u);
    // All bits set means no background was found. The call still returns 0, so a caller has to
    // look at this field to tell.
    EXPECT_EQ(info.ulBackColor, 0xFFFFFFFFu);
    EXPECT_EQ(info.pHandle, nullptr);
    EXPECT_EQ(img.px, before.px);
}

TEST(ColorSaturation, DetectsThePeakOfEachChannel) {
    PixelImage img = PixelImage::colour(40, 30, Vum::PIXEL_ORDER);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            img.at(x, y, 0) = 200;
            img.at(x, y, 1) = 180;
            img.at(x, y, 2) = 160;
        }
    }
    tagVUMIMAGEINFO rec = img.record();
    tagCOLOR_SATURATION_INFO info = PipelineRecord(40, 30, COLOR_SATURATION_CREATE);
    ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
    info.ulPhase = COLOR_SATURATION_DETECT;
    ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
    // Channel 0 sits in the lowest byte: 200, 180 and 160 pack to 0xA0B4C8.
    EXPECT_EQ(info.ulBackColor, 200u | 180u << 8 | 160u << 16);
    EXPECT_TRUE(info.pHandle->m_bDetected);
    // The full-page outline covers every row.
    EXPECT_EQ(info.pHandle->m_Shape_Left.size(), 31u);
    // The right side is stored one past the last column, 39. The left side likewise has 31 entries
    // for 30 rows, because the outline runs to the exclusive corner at y 30.
    EXPECT_EQ(info.pHandle->m_Shape_Right.front(), 40);
    Release(info);
}

TEST(ColorSaturation, RepaintsNearBackgroundAwayFromEdges) {
    // Background 235 with a detected range of exactly 235: 227..243 is repainted,
    // 226 and 244 are kept, and so is everything within a pixel of a strong edge.
    PixelImage img = PixelImage::gray(16, 12, 235);
    // The four specks differ from the paper by 8 or 9 levels, below the edge level of 12 set
    // further down. The repaint range alone therefore decides their fate, not the edge image.
    img.at(2, 2) = 227;
    img.at(4, 2) = 243;
    img.at(6, 2) = 226;
    img.at(8, 2) = 244;
    img.at(6, 3) = 226;  // two-pixel runs survive the isolated-point erasing
    img.at(8, 3) = 244;
    for (int32_t y = 7; y < 12; ++y) {
        for (int32_t x = 10; x < 16; ++x)
            img.at(x, y) = 20;  // a dark block: strong edge
    }
    // 240 lies inside 227..243, so only the closeness to the block at column 10 can save it; the
    // same value at (2, 9) shows the difference.
    img.at(9, 9) = 240;  // next to the block: kept by the edge image
    img.at(2, 9) = 240;  // far from it: repainted
    tagVUMIMAGEINFO rec = img.record();
    tagCOLOR_SATURATION_INFO info = PipelineRecord(16, 12);
    info.lEdgeLevel = 12;
    Detected(info, 235, 235, 235);
    info.ulPhase = COLOR_SATURATION_PAINT;
    ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
    Release(info);
    EXPECT_EQ(img.at(2, 2), 235);
    EXPECT_EQ(img.at(4, 2), 235);
    EXPECT_EQ(img.at(6, 2), 226);
    EXPECT_EQ(img.at(8, 2), 244);
    EXPECT_EQ(img.at(2, 9), 235);
    EXPECT_EQ(img.at(9, 9), 240);
    EXPECT_EQ(img.at(12, 9), 20);
}

TEST(ColorSaturation, IsolatedKeepPixelIsRepainted) {
    // 246 is outside 227..243 but only 11 from its neighbours: below the edge level.
    PixelImage img = PixelImage::gray(32, 8, 235);
    // A single pixel, unlike the two-pixel runs in the test above: its keep mark is erased as an
    // isolated point, so it is painted although its value is out of range.
    img.at(12, 4) = 246;
    tagVUMIMAGEINFO rec = img.record();
    tagCOLOR_SATURATION_INFO info = PipelineRecord(32, 8);
    info.lEdgeLevel = 12;
    Detected(info, 235, 235, 235);
    info.ulPhase = COLOR_SATURATION_PAINT;
    ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
    Release(info);
    EXPECT_EQ(img.at(12, 4), 235);
}

TEST(ColorSaturation, PaintModeOnePicksBlackOrWhiteByBrightness) {
    struct Case {
        uint32_t back;
        uint8_t expected;
    } cases[] = {
        {200u | 200u << 8 | 200u << 16, 255},
        {120u | 180u << 8 | 100u << 16, 0},    // brightness 153
        {160u | 170u << 8 | 140u << 16, 255},  // brightness 163
    };
    // The page is filled with the background colour itself, so every pixel is in range and there
    // are no edges; any pixel then shows the paint colour. The two close cases bracket the switch:
    // brightness 153 gives black, 163 gives white.
    for (const Case& c : cases) {
        PixelImage img = PixelImage::colour(8, 8, Vum::PIXEL_ORDER);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                // Unpacks the colour lowest byte first, as detection packs it: for the second case
                // the channels are 120, 180 and 100.
                for (int32_t k = 0; k < 3; ++k)
                    img.at(x, y, k) = uint8_t(c.back >> (8 * k));
            }
        }
        tagVUMIMAGEINFO rec = img.record();
        tagCOLOR_SATURATION_INFO info = PipelineRecord(8, 8);
        info.ulPaintMode = 1;
        Detected(info, c.back, c.back, c.back);
        info.ulPhase = COLOR_SATURATION_PAINT;
        ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
        Release(info);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(img.at(4, 4, k), c.expected) << c.back;
    }
}

TEST(ColorSaturation, Refusals) {
    PixelImage img = PixelImage::gray(8, 8, 200);
    tagVUMIMAGEINFO rec = img.record();

    EXPECT_EQ(ColorSaturation(&rec, nullptr), kColorSaturationInvalid);
    tagCOLOR_SATURATION_INFO info = PipelineRecord(8, 8, COLOR_SATURATION_DETECT);
    info.ulSize = 63;
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);
    info.ulSize = 80;                                                  // larger records are accepted
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);  // phase 1 without a handle
    info.ulPhase = COLOR_SATURATION_PAINT;
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);

    info.ulPhase = COLOR_SATURATION_CREATE;
    // The size is still 80 here, so this success shows that the two refusals before it came from
    // the empty handle and not from the record size.
    ASSERT_EQ(ColorSaturation(&rec, &info), 0u);
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);  // phase 0 with a handle
    info.ulPhase = COLOR_SATURATION_ONESHOT;
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);
    info.ulPhase = COLOR_SATURATION_PAINT;  // nothing detected yet
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);
    Release(info);

    info.ulPhase = 5;
    // An unknown phase is a successful no-op: it returns 0 and leaves the pixels alone.
    EXPECT_EQ(ColorSaturation(&rec, &info), 0u);
    EXPECT_EQ(img.at(0, 0), 200);

    PixelImage wide = PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0);
    tagVUMIMAGEINFO wideRec = wide.record();
    // Starts from a fresh one-shot record, so the 16-bit samples are what gets refused; the
    // refusal must leave no work object behind.
    info = PipelineRecord(8, 8);
    EXPECT_EQ(ColorSaturation(&wideRec, &info), kColorSaturationInvalid);
    EXPECT_EQ(info.pHandle, nullptr);
}

TEST(ColorSaturation, OutlineMustBeARectangle) {
    PixelImage img = PixelImage::gray(40, 40, 200);
    tagVUMIMAGEINFO rec = img.record();
    // A rotated rectangle: top-right on top.
    tagCOLOR_SATURATION_INFO info = PipelineRecord(40, 40);
    // The sides from the top left corner are (28, -8) and (8, 28). Their product is 224 - 224 = 0,
    // a right angle, and the opposite sides are equal.
    info.ptTopLeft = {2, 10};
    info.ptTopRight = {30, 2};
    info.ptBottomLeft = {10, 38};
    info.ptBottomRight = {38, 30};
    EXPECT_EQ(ColorSaturation(&rec, &info), 0u);
    // Top-left on top with the bottom-left corner below the bottom-right one: the two
    // sides differ in length, refused rather than asserted.
    info.ptTopLeft = {2, 2};
    info.ptTopRight = {30, 10};
    info.ptBottomLeft = {4, 38};
    info.ptBottomRight = {38, 30};
    // The left side is now (2, 36) and the right one (8, 20), so the squared lengths are 1300 and
    // 464.
    EXPECT_EQ(ColorSaturation(&rec, &info), kColorSaturationInvalid);
    EXPECT_EQ(info.pHandle, nullptr);
}

TEST(ColorSaturationFunc, ShapeFromTwoPointsCarriesTheRemainder) {
    std::vector<int32_t> xs;
    const Vum::tagPOINT a{0, 0};
    const Vum::tagPOINT b{5, 4};  // 5 / 4: one a row, the remainder once
    ASSERT_TRUE(COLOR_SATURATION_FUNC::GetShapeFrom2Poiunt(&a, &b, xs));
    // One entry per row from 0 to 3, with the end row left out. The x values are 5 * row / 4
    // rounded down; the carried extra column would first show at row 4.
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 1, 2, 3}));
    xs.clear();
    const Vum::tagPOINT c{10, -4};  // clipped to row 0 first
    const Vum::tagPOINT d{2, 4};
    ASSERT_TRUE(COLOR_SATURATION_FUNC::GetShapeFrom2Poiunt(&c, &d, xs));
    // The line loses one column a row, so it reaches row 0 at x = 10 - 4 = 6. The rows above the
    // page add no entries.
    EXPECT_EQ(xs, (std::vector<int32_t>{6, 5, 4, 3}));
    // Both ends are the same point, so there is no height to divide by; the result is 0 even for
    // row 7.
    EXPECT_EQ(COLOR_SATURATION_FUNC::GetOnPoint(7, &a, &a), 0);
}
