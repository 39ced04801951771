// The colour threshold builder and the automatic colour mode step over the library's
// colour and gray tests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "core/StatusCodes.h"
#include "pipeline/ColorOrGrayThresholdBuilder.h"
#include "pipeline/DetectColorOrGray.h"
#include "support/CImgPage.h"
#include "support/ClassificationPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::classificationPage;
using ztq::test::info;
using ztq::test::Photo;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// The check is non-fatal, so a refused build still returns the array, which starts as zeros, and
// the comparisons that follow then fail as well.
std::array<uint8_t, 256> built(int32_t sensitivity) {
    ColorOrGrayThresholdBuilderImp b;
    b.m_lSensitivity = sensitivity;
    std::array<uint8_t, 256> t{};
    EXPECT_TRUE(b.BuildThreshold(t.data(), 256));
    return t;
}

// The side's settings and the step's record over them, with the gray test's tuning.
struct Settings {
    // Both lengths and modes not set here stay zero; the constructor and the tests change single
    // fields afterwards.
    tagDETECTCOLORORGRAYINFO side{kDetectColorOrGrayInfoSize, 3, 2, 0, 0, 0, 0, 2, 2};
    ColorOrGrayThresholdBuilderImp builder;
    uint32_t result = 99;
    // The record points at side, builder and result of this same object, so a Settings must not be
    // copied: the copy's record would still lead to the original. The pointers also let a test
    // change a setting after construction and have the step see it.
    CDetectColorOrGray::tagDETECTCOLORORGRAYSTEPINFO record{
        CDetectColorOrGray::kInfoSize, &side, &builder, 160, 240, 100, 220, &result, {0, 0}, 2};
    explicit Settings(uint32_t mode) {
        side.Mode = mode;
        builder.m_lSensitivity = 3;
    }
};

}  // namespace

// GetOffset answers a status and writes the offset through its pointer. The offset grows with the
// sensitivity, from 0.001 at 1 to 0.275 at 7.
TEST(ColorOrGrayThresholdBuilder, OffsetsBySensitivity) {
    ColorOrGrayThresholdBuilderImp b;
    b.m_lSensitivity = 3;
    struct Case {
        int32_t sensitivity;
        int32_t result;
        double offset;
    };
    // The -9 is a marker: a refused sensitivity must leave the caller's value alone. The two ends
    // are told apart, since -1 answers 87 and 8 answers 259.
    const Case cases[] = {{0, 0, 0.07}, {1, 0, 0.001}, {7, 0, 0.275}, {-1, 87, -9}, {8, 259, -9}};
    for (const Case& c : cases) {
        double offset = -9;
        EXPECT_EQ(b.GetOffset(&offset, c.sensitivity), c.result) << c.sensitivity;
        EXPECT_DOUBLE_EQ(offset, c.offset) << c.sensitivity;
    }
    // A null output pointer is accepted for a valid sensitivity.
    EXPECT_EQ(b.GetOffset(nullptr, 2), 0);
    // Argument 0 gave 0.07 while the member was 3, and is refused once the member is 0, so its
    // answer depends on the builder's own sensitivity.
    b.m_lSensitivity = 0;
    double offset = -9;
    EXPECT_EQ(b.GetOffset(&offset, 0), 87);
    // A target index beyond this scanner's one row reads that row.
    b.m_lOffsetRow = 1;
    EXPECT_DOUBLE_EQ(b.getOffsetTable(5), 0.15);
    EXPECT_FALSE(b.SetGammaTable(nullptr, 256));
}

// The curve is a plain factor at the low end, 10 x 1.386 = 13.86, and bends further up. Its value
// at 255 is about 299, so it is not held to the byte range, and gmminv has to accept values above
// 255.
TEST(ColorOrGrayThresholdBuilder, ToneCurveAndItsInverse) {
    ColorOrGrayThresholdBuilderImp b;
    EXPECT_DOUBLE_EQ(b.gmm(10), 13.86);
    EXPECT_NEAR(b.gmm(100), 158.4399, 1e-3);
    EXPECT_NEAR(b.gmm(255), 298.9509, 1e-3);
    EXPECT_DOUBLE_EQ(b.gmminv(13.86), 10);
    // Going through the curve and back must return the level to within 1e-9, at points spread over
    // the range above its low end.
    for (double x : {26.0, 64.0, 128.0, 255.0}) {
        EXPECT_NEAR(b.gmminv(b.gmm(x)), x, 1e-9) << x;
    }
}

// Above the low levels the entry widens with the sensitivity: level 128 gives 6, 18 and 49 for
// sensitivities 1, 3 and 7. The table does not rise steadily with the level, as for sensitivity 1
// it falls from 31 at level 31 to 7 at level 40.
TEST(ColorOrGrayThresholdBuilder, TablesBySensitivity) {
    struct Case {
        int32_t sensitivity;
        std::vector<std::pair<int, int>> entries;
    };
    // Levels up to 31 keep their own value: their curve value is at most 45 or the
    // spread they would allow is negative.
    const Case cases[] = {
        {1, {{0, 0}, {29, 29}, {31, 31}, {40, 7}, {64, 5}, {128, 6}, {200, 9}, {255, 64}}},
        {3, {{30, 30}, {40, 9}, {64, 10}, {128, 18}, {200, 30}, {255, 85}}},
        {7, {{25, 25}, {29, 29}, {40, 15}, {64, 23}, {128, 49}, {200, 82}, {255, 137}}},
    };
    for (const Case& c : cases) {
        const std::array<uint8_t, 256> t = built(c.sensitivity);
        for (const auto& [level, value] : c.entries) {
            EXPECT_EQ(t[size_t(level)], value) << c.sensitivity << "/" << level;
        }
    }
    ColorOrGrayThresholdBuilderImp b;
    std::array<uint8_t, 256> t{};
    // A buffer one entry short is refused, and so is a builder whose sensitivity is 0, even with
    // the full 256 entries.
    EXPECT_FALSE(b.BuildThreshold(t.data(), 255));
    b.m_lSensitivity = 0;
    EXPECT_FALSE(b.BuildThreshold(t.data(), 256));
}

TEST(DetectColorOrGray, RecordsForTheLibrary) {
    Settings s(0);
    // This length must reappear as lBandLength in both the colour and the gray record.
    s.side.lLength = 900;
    CDetectColorOrGray step;
    CImg img;
    ASSERT_TRUE(img.createImg(640, 480, 8, 3, Vum::PIXEL_ORDER, 200, 200));
    // The record makers below work from what setInfo stored in the step, so the test stops here if
    // it fails.
    ASSERT_EQ(step.setInfo(img, &s.record), RTN_OK);
    tagDETECT_COLOR_INFO c = step.makeColorRecord(info(img));
    EXPECT_EQ(c.ulSize, 356u);
    EXPECT_EQ(c.ulPhase, 5u);
    EXPECT_EQ(c.lWidth, 640);
    EXPECT_EQ(c.lHeight, 480);
    EXPECT_EQ(c.lXResolution, 200);
    EXPECT_EQ(c.lYResolution, 200);
    EXPECT_EQ(c.lParamMode, 3);
    // The table in the record must equal one built separately for sensitivity 3, the value the
    // Settings constructor gives its builder.
    const std::array<uint8_t, 256> table = built(3);
    EXPECT_EQ(std::memcmp(c.bThreshold, table.data(), 256), 0);
    EXPECT_EQ(c.lPresetTable, 3);
    EXPECT_EQ(c.lLevel, 2);
    EXPECT_EQ(c.ulFlags, 0x10000005u);
    EXPECT_EQ(c.lBandLength, 900);
    EXPECT_EQ(c.hDetect, nullptr);

    const tagDETECT_GRAY_INFO g = step.makeGrayRecord(info(img));
    EXPECT_EQ(g.ulSize, 64u);
    int32_t words[4];
    // The image size and resolutions lie in a reserved byte area from offset 4, so they are copied
    // out as four 32-bit words: width, height, then the two resolutions.
    std::memcpy(words, g.bReserved1 + 4, sizeof words);
    EXPECT_EQ(words[0], 640);
    EXPECT_EQ(words[1], 480);
    EXPECT_EQ(words[2], 200);
    EXPECT_EQ(words[3], 200);
    EXPECT_EQ(g.bBinarizeThreshold, 160);
    EXPECT_EQ(g.lIntensity, 2);
    EXPECT_EQ(g.bWhiteThreshold, 240);
    EXPECT_EQ(g.bGrayThresholdA, 100);
    EXPECT_EQ(g.bGrayThresholdB, 220);
    EXPECT_EQ(g.lBandLength, 900);
    EXPECT_EQ(g.lBandStart, 0);
    // 4000 / 127 is about 31.5, of which 31 whole pixels remain.
    EXPECT_EQ(g.lLeftMargin, 31);  // 4 mm: 20 x 200 / 127
    EXPECT_EQ(g.lRightMargin, 31);

    // At 300 dpi no flags; a builder without an offset leaves the preset table (2)
    // and an empty table; the short settings form has no length.
    info(img).lYResolution = 300;
    // No second setInfo follows, so the step must read the builder through the stored record each
    // time it makes a colour record. With sensitivity 3, entry 200 would be 30 instead of 0.
    s.builder.m_lSensitivity = 0;
    c = step.makeColorRecord(info(img));
    EXPECT_EQ(c.ulFlags, 0u);
    EXPECT_EQ(c.lParamMode, 2);
    EXPECT_EQ(c.bThreshold[200], 0);
    s.record.pBuilder = nullptr;
    // The side still holds 900 in lLength, yet the band length becomes 0: the size field decides
    // whether that field is read.
    s.side.ulSize = kDetectColorOrGrayInfoSizeShort;
    ASSERT_EQ(step.setInfo(img, &s.record), RTN_OK);
    c = step.makeColorRecord(info(img));
    EXPECT_EQ(c.lParamMode, 2);
    EXPECT_EQ(c.lBandLength, 0);
}

TEST(DetectColorOrGray, CandidatesAndAnswers) {
    // Comparing the masks shows the parts: mode 1 drops 0x1, mode 2 drops 0x80, and 0x800000 for
    // colour stays in both. Mode 3 leaves no candidate.
    EXPECT_EQ(CDetectColorOrGray::candidates(0), 0x800081u);
    EXPECT_EQ(CDetectColorOrGray::candidates(1), 0x800080u);
    EXPECT_EQ(CDetectColorOrGray::candidates(2), 0x800001u);
    EXPECT_EQ(CDetectColorOrGray::candidates(3), 0u);
    struct Case {
        uint32_t answer;
        int32_t result;
    };
    // The unlisted answer 5 maps to RTN_SEQ, so a positive value does not count as success.
    const Case cases[] = {
        {0, RTN_OK},
        {uint32_t(-2), RTN_RES},
        {kStatusNoMemory, RTN_RES},  // the gray test out of memory
        {uint32_t(-1), RTN_PAR},
        {uint32_t(-3), RTN_PAR},
        {uint32_t(-4), RTN_PAR},
        {uint32_t(-7), RTN_PAR},
        {kStatusBadParameter, RTN_PAR},  // refused arguments or records
        {uint32_t(-8), RTN_SEQ},
        {5, RTN_SEQ},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDetectColorOrGray::resultOf(c.answer), c.result) << std::hex << c.answer;
    }
}

// The library's tests decide the mode among the candidates the Mode setting gives.
TEST(DetectColorOrGray, DecidesAmongTheModesCandidates) {
    struct Case {
        const char* what;
        Photo photo;
        uint32_t mode;
        uint32_t result;
    };
    // The same page may end differently by mode: the neutral photo is gray in mode 0 but binary in
    // mode 2, where gray is no candidate, and text becomes gray in mode 1, where binary is none.
    const Case cases[] = {
        {"colour photo", Photo::Colour, 0, CDetectColorOrGray::kResultColor},
        {"neutral photo", Photo::Neutral, 0, CDetectColorOrGray::kResultGray},
        {"text", Photo::None, 0, CDetectColorOrGray::kResultBinary},
        {"text, colour or gray", Photo::None, 1, CDetectColorOrGray::kResultGray},
        {"neutral photo, colour or black-and-white", Photo::Neutral, 2, CDetectColorOrGray::kResultBinary},
        {"colour photo, colour or black-and-white", Photo::Colour, 2, CDetectColorOrGray::kResultColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh settings start with result 99, so a result left over from the case before cannot
        // pass for this one.
        Settings s(c.mode);
        CDetectColorOrGray step;
        CImg img = toCImg(classificationPage(c.photo));
        ASSERT_EQ(step.IPInterface(img, &s.record), RTN_OK);
        EXPECT_EQ(s.result, c.result);
    }
}

// The result starts at 99, so finding kResultColor after a failed call proves that the step wrote
// it rather than left it alone.
TEST(DetectColorOrGray, FailuresStillWriteTheResult) {
    CDetectColorOrGray step;
    // No candidates: the library refuses, nothing is decided.
    Settings none(3);
    CImg img = toCImg(PixelImage::colour(64, 64, Vum::PIXEL_ORDER, 200));
    EXPECT_EQ(step.IPInterface(img, &none.record), RTN_PAR);
    EXPECT_EQ(none.result, CDetectColorOrGray::kResultColor);
    // Colour asked of a gray page.
    Settings s(0);
    CImg gray = toCImg(PixelImage::gray(64, 64, 200));
    EXPECT_EQ(step.IPInterface(gray, &s.record), RTN_PAR);
    EXPECT_EQ(s.result, CDetectColorOrGray::kResultColor);

    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    s.record.pInfo = nullptr;
    EXPECT_EQ(step.setInfo(img, &s.record), RTN_PAR);
    // The pointer is put back first, so that the wrong record size is the only reason left for the
    // refusal.
    s.record.pInfo = &s.side;
    s.record.ulSize = 28;
    EXPECT_EQ(step.setInfo(img, &s.record), RTN_PAR);
    // The step does not work band by band; the decision comes from IPInterface on a whole image.
    EXPECT_EQ(step.IPMiddle(img), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "DetectColorOrGray");
}
