// The fixed-point word, unit conversions, tone tables and the threshold's brightness.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "caps/CapHelperExports.h"
#include "caps/Threshold.h"

namespace {

constexpr uint32_t word(int16_t whole, uint16_t fraction) {
    return static_cast<uint16_t>(whole) | (static_cast<uint32_t>(fraction) << 16);
}

TEST(Fix32Word, FloatToFix32KeepsItsRounding) {
    struct Case {
        float value;
        uint32_t expected;
    };
    const Case cases[] = {
        {0.0f, word(0, 0)},
        {1.5f, word(1, 0x8000)},
        {300.0f, word(300, 0)},
        {0.25f, word(0, 0x4000)},
        // +0.5 then truncation toward zero: below zero one unit above the value, as the
        // application computes it too.
        {-1000.0f, word(-1000, 1)},
        {-1.5f, word(-2, 0x8001)},
        // Beyond the word's range: saturated, not undefined.
        {1.0e10f, 0xFFFF7FFFu},
        {-1.0e10f, word(-32768, 0)},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToFix32(c.value), c.expected) << c.value;
    }
}

TEST(Fix32Word, Fix32ToFloatAndTheRecordLayout) {
    EXPECT_EQ(Fix32ToFloat(word(1, 0x8000)), 1.5f);
    EXPECT_EQ(Fix32ToFloat(word(-2, 0x8000)), -1.5f);
    EXPECT_EQ(Fix32ToFloat(word(300, 0)), 300.0f);
    EXPECT_EQ(Fix32ToFloat(word(0, 1)), 1.5258789e-5f);

    const TW_FIX32 fix = ztq::ds::Fix32FromWord(word(-1000, 1));
    EXPECT_EQ(fix.Whole, -1000);
    EXPECT_EQ(fix.Frac, 1);
    EXPECT_EQ(ztq::ds::Fix32Word(fix), word(-1000, 1));
    uint32_t asMemory = 0;
    std::memcpy(&asMemory, &fix, sizeof asMemory);
    EXPECT_EQ(asMemory, word(-1000, 1)) << "the word is the record in memory";
}

TEST(UnitConversion, InchesAndCentimetres) {
    EXPECT_EQ(PixelToInch(2550, 300), word(8, 0x8000));
    EXPECT_EQ(InchToPixel(word(8, 0x8000), 300), 2550u);
    EXPECT_NEAR(Fix32ToFloat(PixelToInch(2552, 300)), 8.5067f, 1e-4f);

    // 2.54 cm is the float 2.54 in fixed point, a little below it: back to 299 pixels.
    const uint32_t centimetres = PixelToCm(300, 300);
    EXPECT_EQ(centimetres, word(2, 35389));
    EXPECT_EQ(Fix32ToFloat(centimetres), 2.5399933f);
    EXPECT_EQ(CmToPixel(centimetres, 300), 299u);
    EXPECT_EQ(CmToPixel(word(21, 0), 300), 2480u);

    // Resolution 0 and negative lengths have no pixel count.
    EXPECT_EQ(PixelToInch(100, 0), 0u);
    EXPECT_EQ(PixelToCm(100, 0), 0u);
    EXPECT_EQ(InchToPixel(FloatToFix32(-1.0f), 300), 0u);
    EXPECT_EQ(CmToPixel(FloatToFix32(-2.54f), 300), 0u);
}

TEST(ToneTable, GammaAndLinear) {
    uint8_t table[256];
    ASSERT_TRUE(MakeGammaTable(1.0f, table, sizeof table));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], i);
    }
    ASSERT_TRUE(MakeGammaTable(2.2f, table, sizeof table));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 20);
    EXPECT_EQ(table[64], 136);
    EXPECT_EQ(table[128], 186);
    EXPECT_EQ(table[255], 255);
    for (int i = 1; i < 256; ++i) {
        EXPECT_GE(table[i], table[i - 1]);
    }

    // A gamma that is no positive finite number is refused; the table is neutral.
    const float refused[] = {0.0f, -0.0f, -2.2f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (float gamma : refused) {
        std::memset(table, 0x5A, sizeof table);
        EXPECT_FALSE(MakeGammaTable(gamma, table, sizeof table)) << gamma;
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(table[i], i) << gamma;
        }
    }
    EXPECT_FALSE(MakeGammaTable(2.2f, nullptr, 256));

    // A table shorter than 256 entries is refused and left as it was.
    uint8_t shortTable[255];
    std::memset(shortTable, 0x5A, sizeof shortTable);
    EXPECT_FALSE(MakeGammaTable(2.2f, shortTable, sizeof shortTable));
    EXPECT_FALSE(MakeLinearTable(shortTable, sizeof shortTable));
    for (uint8_t entry : shortTable) {
        ASSERT_EQ(entry, 0x5A);
    }

    std::memset(table, 0, sizeof table);
    ASSERT_TRUE(MakeLinearTable(table, sizeof table));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], i);
    }
}

// The brightness range's step, 1000/127 as the capability stores it.
constexpr float kBrightnessStep = 7.874016f;

TEST(Threshold, EveryThresholdReadsBackAsSet) {
    for (int t = 1; t <= 255; ++t) {
        const float brightness = ztq::ds::BrightnessForThreshold(static_cast<float>(t), kBrightnessStep);
        ASSERT_GE(brightness, -1000.0f) << t;
        ASSERT_LE(brightness, 1000.0f) << t;
        ASSERT_EQ(brightness, std::trunc(brightness)) << t;
        EXPECT_EQ(ztq::ds::ThresholdForBrightness(brightness, kBrightnessStep), static_cast<float>(t));
    }
}

TEST(Threshold, EdgesAndTheDefault) {
    using ztq::ds::BrightnessForThreshold;
    using ztq::ds::ThresholdForBrightness;
    EXPECT_EQ(ThresholdForBrightness(0.0f, kBrightnessStep), 128.0f);
    EXPECT_EQ(BrightnessForThreshold(1.0f, kBrightnessStep), -1000.0f);
    EXPECT_EQ(BrightnessForThreshold(255.0f, kBrightnessStep), 1000.0f);
    // 0 shares brightness -1000 with 1.
    EXPECT_EQ(BrightnessForThreshold(0.0f, kBrightnessStep), -1000.0f);
    EXPECT_EQ(ThresholdForBrightness(-1000.0f, kBrightnessStep), 1.0f);
    EXPECT_EQ(ThresholdForBrightness(0.0f, 0.0f), 128.0f);
}

}  // namespace
