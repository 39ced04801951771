/*
 * Checks the tone step, which replaces each sample by its entry in a 256-byte table, and the
 * builder that computes those tables. Mode and flags choose the curve and have to be set before
 * the record, because setting the record computes the tables. Brightness and contrast shape the
 * curve, but if either is zero the caller's own tables are used; most pixel tests rely on this to
 * know the expected output exactly. Pages are toned on the vector and the plain path and compared
 * with a simple lookup. The rest covers refused records and pages, and bands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/GRC.h"
#include "pipeline/GammaBuilderImp.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using Vum::Rastro::CGRC;
using Vum::Rastro::CImg;
using Vum::Rastro::ColorMode;
using Vum::Rastro::COLORMODE_BW;
using Vum::Rastro::COLORMODE_COLOR;
using Vum::Rastro::COLORMODE_GRAY;
using Vum::Rastro::kGRCInfoSize;
using Vum::Rastro::RTN_NOTSUPPORTED;
using Vum::Rastro::RTN_OK;
using Vum::Rastro::RTN_PAR;
using Vum::Rastro::tagGRCINFO;
using Vum::Rastro::ZTLumbo::contrastLevel;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

constexpr int kInputs[6] = {0, 25, 64, 128, 192, 255};

// A tone record with the given settings and every table filled with `fill`.
tagGRCINFO record(uint8_t brightness, uint8_t contrast, uint8_t fill = 7) {
    tagGRCINFO r{};
    r.ulSize = kGRCInfoSize;
    r.ucBrightness = brightness;
    r.ucContrast = contrast;
    // Fills the gray, red, green and blue tables in one go, which depends on the four lying next
    // to each other in the record. The fill value later shows which tables a step left alone.
    std::memset(r.ucGrayTable, fill, sizeof(r.ucGrayTable) * 4);
    return r;
}

// The table a step computes into the caller's record for mode and flags.
const uint8_t* computed(tagGRCINFO& r, ColorMode mode, bool photo, bool errorDiffusion) {
    // The mode goes in first, since setInfo computes the curve for the mode in force. A null image
    // is enough, as no pixels are needed for that. The returned pointer leads into the caller's
    // record and lasts only as long as it does.
    CGRC step;
    step.setMode(mode, photo, errorDiffusion);
    CImg img;
    EXPECT_EQ(step.setInfo(img, &r), RTN_OK);
    EXPECT_EQ(std::memcmp(&step.Info(), &r, sizeof(r)), 0);  // the step keeps the computed record
    return mode == COLORMODE_COLOR ? r.ucRedTable : r.ucGrayTable;
}

}  // namespace

TEST(GammaBuilder, ContrastLevels) {
    // The cases match seven equal bands of 255 / 7, about 36.4 wide: 36 is the last value of level
    // 1 and 37 the first of level 2, and 218 and 219 part levels 6 and 7.
    const std::pair<uint8_t, uint8_t> cases[] = {{1, 1},   {36, 1},  {37, 2},  {127, 4}, {128, 4},
                                                 {182, 5}, {218, 6}, {219, 7}, {255, 7}};
    for (const auto& [contrast, level] : cases) {
        EXPECT_EQ(contrastLevel(contrast), level) << int(contrast);
    }
}

struct CurveCase {
    const char* name;
    ColorMode mode;
    bool photo;
    bool errorDiffusion;
    uint8_t brightness;
    std::array<uint8_t, 6> expected;  // at kInputs
};

class ToneCurves : public testing::TestWithParam<CurveCase> {};

// Contrast 128 falls in level 4, the middle of the seven. Colour mode writes one curve to all
// three channel tables and leaves the gray table with its fill of 7; the other modes write the
// gray table and leave the red one.
TEST_P(ToneCurves, NeutralSettingsGiveTheModelsCurve) {
    const CurveCase& c = GetParam();
    tagGRCINFO r = record(c.brightness, 128);
    const uint8_t* table = computed(r, c.mode, c.photo, c.errorDiffusion);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(int(table[kInputs[i]]), int(c.expected[i])) << "input " << kInputs[i];
    }
    if (c.mode == COLORMODE_COLOR) {
        EXPECT_EQ(std::memcmp(r.ucGreenTable, r.ucRedTable, 256), 0);
        EXPECT_EQ(std::memcmp(r.ucBlueTable, r.ucRedTable, 256), 0);
        EXPECT_EQ(r.ucGrayTable[100], 7);  // untouched
    } else {
        EXPECT_EQ(r.ucRedTable[100], 7);
    }
}

// The last argument turns a case's name into part of the test's name, so names have to be unique
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, ToneCurves,
    testing::Values(CurveCase{"colour", COLORMODE_COLOR, false, false, 128, {0, 34, 109, 189, 249, 255}},
                    CurveCase{"colourPhoto", COLORMODE_COLOR, true, false, 128, {0, 34, 109, 189, 249, 255}},
                    CurveCase{"gray", COLORMODE_GRAY, false, false, 128, {0, 34, 111, 193, 255, 255}},
                    CurveCase{"errorDiffusion", COLORMODE_BW, false, true, 128, {0, 63, 128, 198, 250, 255}},
                    CurveCase{"binarisation", COLORMODE_BW, false, false, 128, {0, 29, 74, 148, 223, 255}},
                    // the binarisation curve does not depend on the brightness
                    CurveCase{
                        "binarisationBright", COLORMODE_BW, false, false, 200, {0, 29, 74, 148, 223, 255}}),
    [](const testing::TestParamInfo<CurveCase>& p) { return std::string(p.param.name); });

TEST(GammaBuilder, BrightnessAndContrastMoveTheCurve) {
    using Vum::Rastro::ZTLumbo::GammaBuilderImp;
    // At the neutral brightness of 128 the colour curve gives 0 for input 0 and 189 for input 128.
    // Raising it to 200 lifts these to 108 and 248.
    EXPECT_EQ(GammaBuilderImp::calcColorGamma(0, 200, 4), 108);
    EXPECT_EQ(GammaBuilderImp::calcColorGamma(128, 200, 4), 248);
    // Every level gives a rising curve, across the toe's end at 25 too.
    for (uint8_t level = 1; level <= 7; ++level) {
        // Each entry is compared with the one before it. Equal neighbours are allowed, because the
        // curve goes flat where it is limited to 255.
        uint8_t table[256];
        GammaBuilderImp::buildGrayGamma(table, 256, 128, level);
        for (int x = 1; x < 256; ++x) {
            EXPECT_GE(table[x], table[x - 1]) << int(level) << " at " << x;
        }
    }
    // A very dark setting makes the base negative: its power counts as 0, not NaN.
    EXPECT_EQ(GammaBuilderImp::calcColorGamma(0, 1, 7), 0);
    EXPECT_EQ(GammaBuilderImp::calcErrorDiffusionGamma(0, 1, 7), 0);
    // Levels outside 1..7 are taken as the nearest end.
    EXPECT_EQ(GammaBuilderImp::calcGrayGamma(100, 128, 0), GammaBuilderImp::calcGrayGamma(100, 128, 1));
    EXPECT_EQ(GammaBuilderImp::calcGrayGamma(100, 128, 9), GammaBuilderImp::calcGrayGamma(100, 128, 7));
}

TEST(GRC, ContrastPicksTheLevel) {
    using Vum::Rastro::ZTLumbo::GammaBuilderImp;
    // Ties the contrast byte in the record to the level handed to the builder: the step's table
    // has to equal one built directly with the same brightness of 150 and the expected level.
    for (const auto& [contrast, level] : {std::pair<uint8_t, uint8_t>{36, 1}, {37, 2}, {255, 7}}) {
        tagGRCINFO r = record(150, contrast);
        const uint8_t* table = computed(r, COLORMODE_GRAY, false, false);
        uint8_t expected[256];
        GammaBuilderImp::buildGrayGamma(expected, 256, 150, level);
        EXPECT_EQ(std::memcmp(table, expected, 256), 0) << int(contrast);
    }
}

TEST(GRC, ZeroBrightnessOrContrastUsesTheCallersTables) {
    for (const auto& [brightness, contrast] : {std::pair<uint8_t, uint8_t>{0, 128}, {128, 0}, {0, 0}}) {
        tagGRCINFO r = record(brightness, contrast);
        for (int i = 0; i < 256; ++i) {
            // A reversing table differs from the computed curves and is easy to follow: pixels of
            // 10 come out as 255 - 10 = 245. Keeping a copy of the record shows that the step did
            // not write its own curve over it.
            r.ucGrayTable[i] = uint8_t(255 - i);
        }
        const tagGRCINFO before = r;
        CGRC step;
        step.setMode(COLORMODE_GRAY, false, false);
        CImg img = toCImg(PixelImage::gray(4, 2, 10));
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);  // not written
        EXPECT_EQ(bytes(img), std::vector<uint8_t>(8, 245));
    }
}

// Rows of every width class (vector groups, eight-byte words, the tail), on the
// vector and the plain path alike; the first row holds every byte value.
TEST(GRC, TonesEveryPixelOfRowsOnEveryPath) {
    tagGRCINFO r = record(0, 0);
    for (int i = 0; i < 256; ++i) {
        // Since 37 is odd, the values taken modulo 256 are all different, so looking up the wrong
        // entry gives a wrong byte.
        r.ucGrayTable[i] = uint8_t(i * 37 + 11);
    }
    CGRC step;
    step.setMode(COLORMODE_GRAY, false, false);
    for (const bool plain : {false, true}) {
        for (const int32_t width : {8, 21, 31, 32, 33, 64, 67, 256, 301}) {
            PixelImage src = PixelImage::gray(width, 3);
            src.randomize(uint32_t(width));
            // Overwrites the start of the first row with 255, 254 and so on down. It takes a width
            // of 256 or more to reach every value; narrower pages hold only the upper ones.
            for (int32_t x = 0; x < std::min(width, 256); ++x) {
                src.px[size_t(x)] = uint8_t(255 - x);
            }
            std::vector<uint8_t> want = src.px;
            for (uint8_t& v : want) {
                v = r.ucGrayTable[v];
            }
            CImg img = toCImg(src);
            // The optional keeps the plain path forced until the end of this turn of the loop, so
            // the next width starts without it.
            std::optional<ztq::test::ForcePlainPaths> force;
            if (plain) {
                force.emplace();
            }
            ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
            EXPECT_EQ(bytes(img), want) << width << (plain ? " plain" : "");
        }
    }
}

TEST(GRC, SetModeKeepsOnlyTheFlagThatCounts) {
    struct Case {
        ColorMode mode;
        bool photo, errorDiffusion;
        bool keptPhoto, keptErrorDiffusion;
    };
    // Photo counts for colour and gray, error diffusion for black and white only. A mode outside
    // the three is stored as given but keeps neither flag.
    const Case cases[] = {
        {COLORMODE_COLOR, true, true, true, false}, {COLORMODE_GRAY, true, true, true, false},
        {COLORMODE_BW, true, true, false, true},    {COLORMODE_BW, false, false, false, false},
        {ColorMode(7), true, true, false, false},
    };
    for (const Case& c : cases) {
        CGRC step;
        step.setMode(c.mode, c.photo, c.errorDiffusion);
        EXPECT_EQ(step.Mode(), c.mode);
        EXPECT_EQ(step.Photo(), c.keptPhoto) << int(c.mode);
        EXPECT_EQ(step.ErrorDiffusion(), c.keptErrorDiffusion) << int(c.mode);
    }
}

TEST(GRC, RefusedRecordsKeepThePreviousTables) {
    CGRC step;
    EXPECT_STREQ(step.getName(), "GRC");
    EXPECT_EQ(step.Info().ulSize, kGRCInfoSize);
    step.setMode(COLORMODE_GRAY, false, false);
    CImg img;
    // Zero brightness and contrast keep the tables as filled, so the 9 tells the accepted record
    // from the refused one filled with 1.
    tagGRCINFO good = record(0, 0, 9);
    ASSERT_EQ(step.setInfoFirst(img, &good), RTN_OK);
    tagGRCINFO bad = record(0, 0, 1);
    bad.ulSize = 1028;
    EXPECT_EQ(step.setInfo(img, &bad), RTN_PAR);
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(step.Info().ucGrayTable[0], 9);
    // Middle and last bands do not look at the record: a short one and a null pointer both return
    // RTN_OK, and the tables set for the first band stay in use for the whole page.
    EXPECT_EQ(step.setInfoMiddle(img, &bad), RTN_OK);
    EXPECT_EQ(step.setInfoLast(img, nullptr), RTN_OK);
    EXPECT_EQ(step.Info().ucGrayTable[0], 9);
}

// Distinct curves, one shared curve (looked up as plain bytes) and curves that differ
// in a single entry, on the vector and the plain path, at widths that end mid-group.
TEST(GRC, TonesColourChannelsThroughTheirOwnTables) {
    enum Tables { Distinct, Shared, AlmostShared };
    for (const Tables tables : {Distinct, Shared, AlmostShared}) {
        tagGRCINFO r = record(0, 0);
        for (int i = 0; i < 256; ++i) {
            r.ucRedTable[i] = uint8_t(i * 37 + 11);
            r.ucGreenTable[i] = tables == Distinct ? uint8_t(255 - i) : r.ucRedTable[i];
            r.ucBlueTable[i] = tables == Distinct ? uint8_t(i ^ 0x55) : r.ucRedTable[i];
        }
        // Only entry 200 of the blue table now differs, by its lowest bit. Treating the three
        // tables as one shared curve would be wrong here for just that value.
        if (tables == AlmostShared) {
            r.ucBlueTable[200] ^= 1;
        }
        for (const bool plain : {false, true}) {
            for (const int32_t width : {7, 11, 43, 100}) {
                PixelImage src = PixelImage::colour(width, 3, Vum::PIXEL_ORDER);
                src.randomize(uint32_t(width));
                // Random pixels might never contain 200, so the blue samples of the first row
                // alternate between 200 and 201. That way the one differing entry is used at every
                // width.
                for (int32_t x = 0; x < width; ++x) {
                    src.at(x, 0, 2) = uint8_t(200 + x % 2);
                }
                PixelImage want = src;
                for (int32_t y = 0; y < 3; ++y) {
                    for (int32_t x = 0; x < width; ++x) {
                        want.at(x, y, 0) = r.ucRedTable[src.at(x, y, 0)];
                        want.at(x, y, 1) = r.ucGreenTable[src.at(x, y, 1)];
                        want.at(x, y, 2) = r.ucBlueTable[src.at(x, y, 2)];
                    }
                }
                CGRC step;
                step.setMode(COLORMODE_COLOR, false, false);
                CImg img = toCImg(src);
                std::optional<ztq::test::ForcePlainPaths> force;
                if (plain) {
                    force.emplace();
                }
                ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
                EXPECT_EQ(bytes(img), want.px) << int(tables) << " " << width << (plain ? " plain" : "");
            }
        }
    }
}

TEST(GRC, TonesFromLXposButNeverPastTheRow) {
    // A gray page placed at x 3 whose rows hold just its width: the columns from 3
    // to the row's end are toned; row padding and the next row stay as they were.
    tagGRCINFO r = record(0, 0);
    for (int i = 0; i < 256; ++i) {
        r.ucGrayTable[i] = uint8_t(255 - i);
    }
    CImg img;
    // The page claims columns 3 to 10, but a row has only 10 bytes, so toning has to stop after
    // column 9. Zeros become 255 through the reversing table, which leaves three zeros and seven
    // toned bytes in each row.
    ASSERT_TRUE(img.createImg(3, 0, 8, 2, 10, 8, 1, Vum::PIXEL_ORDER, 300, 300));
    std::memset(info(img).lpImage, 0, info(img).tImageSize);
    CGRC step;
    step.setMode(COLORMODE_GRAY, false, false);
    ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
    const std::vector<uint8_t> row = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> want = row;
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(bytes(img), want);

    // Within a wider row the toned columns are [lXpos, lXpos + lWidth).
    CImg wide;
    // Starts at column 2 with a width of 4, so columns 2 to 5 are toned. IP uses the tables that
    // the earlier call with a record left in the step.
    ASSERT_TRUE(wide.createImg(2, 0, 4, 1, 10, 8, 1, Vum::PIXEL_ORDER, 300, 300));
    ASSERT_EQ(step.IP(wide), RTN_OK);
    EXPECT_EQ(bytes(wide), (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(GRC, LeavesPagesItCannotTone) {
    CGRC step;
    // Tables filled with 1 would turn each toned byte into 1. None of the pages consists of such
    // bytes, so an untouched page can be told from a toned one.
    tagGRCINFO r = record(0, 0, 1);
    CImg none;
    ASSERT_EQ(step.setInfo(none, &r), RTN_OK);
    struct Case {
        const char* name;
        PixelImage page;
        int32_t result;
    };
    // Sample depths other than 8 bits are refused as a bad parameter, while 8-bit colour in line
    // order gets its own result code. A caller can tell the two apart, and the pixels stay as they
    // were in both cases.
    const Case cases[] = {
        {"16-bit", PixelImage::make(4, 2, 8, 16, 1, Vum::PIXEL_ORDER, 90), RTN_PAR},
        {"1-bit", PixelImage::bits(16, 2, 0x0f), RTN_PAR},
        {"line order", PixelImage::colour(4, 2, Vum::LINE_ORDER, 90), RTN_NOTSUPPORTED},
    };
    for (const Case& c : cases) {
        CImg img = toCImg(c.page);
        EXPECT_EQ(step.GRC(img), c.result) << c.name;
        EXPECT_EQ(bytes(img), c.page.px) << c.name;
    }
}
