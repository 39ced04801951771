/*
 * Checks the light calibration: its formulas and record accessors alone, then the whole step
 * machine, then the sensor simulator that the machine runs against. A run starts with
 * AdjustLightFirst, which resets the record; each accepted AdjustLightNext takes a read made with
 * the record's present settings and writes those for the next read, so the record closes the loop
 * between sensor and machine. Seven steps set the offsets, measure dark, saturated, light-dark and
 * reference levels, decide the LED currents in the fifth, then set the gains and the offsets
 * again. Tests that need exact levels feed flatLine images instead of simulator reads.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/AdjustLight.h"
#include "pipeline/CollectArray.h"
#include "support/ImgBytes.h"
#include "support/SensorSimulator.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::info;
using ztq::test::SensorSimulator;

namespace {

// A one-line, 16-bit image whose colours hold flat levels (one sample: rgb[0]).
CImg flatLine(std::array<int, 3> rgb, int32_t spp = 3, uint32_t order = Vum::LINE_ORDER, int32_t width = 8) {
    CImg img;
    EXPECT_TRUE(img.createImg(width, 1, 16, spp, order, 300, 300));
    auto* px = reinterpret_cast<uint16_t*>(info(img).lpImage);
    for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < spp; ++c) {
            // lSync counts bytes while px counts 16-bit samples, hence the halving. In line order
            // a colour's samples lie together, one plane line after another; in pixel order the
            // colours of a pixel are neighbours.
            const size_t at = order == Vum::LINE_ORDER ? size_t(c) * size_t(info(img).lSync / 2) + size_t(x)
                                                       : size_t(x) * size_t(spp) + size_t(c);
            px[at] = uint16_t(rgb[size_t(c)]);
        }
    }
    return img;
}

// The defaults describe a simplex colour scan with light source 0 on both sides; the gray-scan
// tests pass scan mode 1. Fields not set here stay zero.
tagADJUSTINFO record(int32_t resolution, bool duplex = false, uint32_t scanMode = 2, uint32_t front = 0,
                     uint32_t back = 0) {
    tagADJUSTINFO r{};
    r.ulSize = kAdjustInfoSize;
    r.bDuplex = duplex ? 1 : 0;
    r.lXResolution = resolution;
    r.ScanMode = scanMode;
    r.FrontLightSorce = front;
    r.BackLightSorce = back;
    return r;
}

std::array<int, 3> leds(const tagSIDEADJUSTINFO& s) {
    return {s.RedLED, s.GreenLED, s.BlueLED};
}

// One calibration read of the simulator with the record's settings, then the step.
int32_t step(CAdjustLight& adjust, const SensorSimulator& sensor, tagADJUSTINFO& r) {
    CImg front = sensor.readLine(r, 0);
    CImg back = r.bDuplex ? sensor.readLine(r, 1) : CImg();
    return adjust.AdjustLightNext(front, back, &r);
}

// Black and white levels of a side read with the record's final settings.
std::pair<int, int> blackAndWhite(const SensorSimulator& sensor, tagADJUSTINFO r, int side) {
    r.ScanInfo = kScanInfoDark;
    CImg dark = sensor.readLine(r, side);
    r.ScanInfo = kScanInfoLit;
    CImg lit = sensor.readLine(r, side);
    const auto* d = reinterpret_cast<const uint16_t*>(info(dark).lpImage);
    const auto* w = reinterpret_cast<const uint16_t*>(info(lit).lpImage);
    const size_t n = size_t(info(lit).lWidth) * 3;
    return {*std::min_element(d, d + n), *std::max_element(w, w + n)};
}

}  // namespace

TEST(AdjustLightFormulas, OffsetAndGainRegisters) {
    EXPECT_DOUBLE_EQ(GainFactor(0), 1.0);
    struct Case {
        int level, offset, gain, expected;
    };
    // Black is meant to land on 96, and one offset step moves it by 7.28 levels at gain factor 1.
    // Level 1000 is 904 too high, or 124.2 steps, so 128 becomes 252; level 0 gives 128 - 13.2,
    // cut to 114. Results are held within 0 to 255, as the cases starting at 5 and 200 show. A
    // higher gain makes each step larger, so fewer steps are needed.
    for (const Case& c : {Case{96, 128, 0, 128}, Case{1000, 128, 0, 252}, Case{0, 128, 0, 114},
                          Case{0, 5, 0, 0}, Case{4095, 200, 0, 255}, Case{200, 100, 100, 109}}) {
        EXPECT_EQ(GetOffsetRegister_Feeder(c.level, c.offset, c.gain), c.expected)
            << "L " << c.level << " o " << c.offset << " g " << c.gain;
    }
    // A level at or above the target gives 0 when the gain was 0, since the register cannot go
    // lower, and level 0 gives the maximum 255. The last case starts from gain 43 with the target
    // already met, so the register must stay where it is. Level 2295 is 85 percent of 2700, the
    // value the LED decision aims at, hence the 43 seen again in the step test.
    for (const Case& c : {Case{1350, 0, 0, 144}, Case{0, 0, 0, 255}, Case{2700, 0, 0, 0}, Case{4095, 0, 0, 0},
                          Case{2295, 0, 0, 43}, Case{2700, 0, 43, 43}}) {
        EXPECT_EQ(GetGainRegister(c.level, c.gain, 2700), c.expected) << "M " << c.level << " g " << c.gain;
    }
}

TEST(AdjustLightFormulas, CurrentInterpolations) {
    // GetTargetX: the line through (250, 795) and (470, 1235) reaches 2295 at 1000;
    // each quotient truncates toward zero; equal levels give 0.
    struct X {
        int s1, m1, s2, m2, target, expected;
    };
    // The last case has slope 440 / 220 = 2 and needs 700 levels less than at 250, so it gives 250
    // - 350 = -100. The formula returns negative currents as they are; holding them at 0 is left
    // to the decision step.
    for (const X& c : {X{250, 795, 470, 1235, 2295, 1000}, X{250, 1195, 580, 1855, 2295, 800},
                       X{250, 1000, 470, 1000, 2295, 0}, X{250, 2995, 470, 3435, 2295, -100}}) {
        EXPECT_EQ(GetTargetX(c.s1, c.m1, c.s2, c.m2, c.target), c.expected);
    }
    // GetRate: responses 96 + 4 s over dark 96: aim (2430 - 96) / 3 = 778, rate 778 / (4 x 470).
    EXPECT_DOUBLE_EQ(GetRate(250, 470, 1096, 1976, 96, 90, 2700), 778.0 / 1880.0);
    // Equal currents: b is 0, a = p2 - d.
    EXPECT_DOUBLE_EQ(GetRate(470, 470, 0, 1976, 96, 90, 2700), 778.0 / 1880.0);
    // No response above dark: 0.
    EXPECT_DOUBLE_EQ(GetRate(250, 470, 96, 96, 96, 90, 2700), 0.0);
}

TEST(AdjustLightFormulas, ConstantsPerResolution) {
    EXPECT_EQ(referenceCurrents(300), (std::array<int32_t, 3>{470, 580, 520}));
    EXPECT_EQ(referenceCurrents(600), (std::array<int32_t, 3>{910, 1150, 1020}));
    // A resolution without calibration data yields zeros instead of an error; the machine reports
    // the failure only when it comes to decide the currents.
    EXPECT_EQ(referenceCurrents(200), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(ledLimit(300), 900);
    EXPECT_EQ(ledLimit(600), 2000);
}

TEST(AdjustLightData, AccessorsWriteAllThreeBytesOfOneSide) {
    tagADJUSTINFO r = record(300);
    // The flag selects the side: true is the front, false the back. The checks below also read the
    // other side's gain to show that it was not touched.
    AdjustLightData_SetGain(&r, true, 17);
    AdjustLightData_SetOffset(&r, false, 99);
    EXPECT_EQ(std::vector<int>(r.FrontAdjustInfo.Gain1, r.FrontAdjustInfo.Gain1 + 3),
              (std::vector<int>{17, 17, 17}));
    EXPECT_EQ(std::vector<int>(r.BackAdjustInfo.Offset1, r.BackAdjustInfo.Offset1 + 3),
              (std::vector<int>{99, 99, 99}));
    EXPECT_EQ(AdjustLightData_GetGain(&r, true), 17);
    EXPECT_EQ(AdjustLightData_GetGain(&r, false), 0);
    EXPECT_EQ(AdjustLightData_GetOffset(&r, false), 99);
    // Unlike the gain and offset setters, this call is expected to leave the red current at 0.
    AdjustLightData_SetLEDCurrent(&r, true, 500);
    EXPECT_EQ(r.FrontAdjustInfo.RedLED, 0);
}

TEST(AdjustLight, FirstPutsTheRecordIntoItsStartState) {
    tagADJUSTINFO r = record(300, true);
    // Filling both sides with junk shows that the start state is written in full rather than
    // assumed. One memset covers both only because the back's structure directly follows the
    // front's in the record.
    std::memset(&r.FrontAdjustInfo, 0x5A, 2 * sizeof(tagSIDEADJUSTINFO));
    r.ScanInfo = 0x1234;
    r.bAdjustComplete = 1;
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    for (const tagSIDEADJUSTINFO* s : {&r.FrontAdjustInfo, &r.BackAdjustInfo}) {
        tagSIDEADJUSTINFO expected{};
        // Offsets start at 128, the middle of their range, so that the first step can move black
        // either way; everything else in a side starts at 0.
        std::fill_n(expected.Offset1, 3, uint8_t{128});
        EXPECT_EQ(std::memcmp(s, &expected, sizeof expected), 0);
    }
    EXPECT_EQ(r.ScanInfo, kScanInfoDark);
    EXPECT_EQ(r.bAdjustComplete, 0);
    EXPECT_EQ(adjust.targetIndex(), 0);

    // Mode 2 asks for a second target the list does not have: the one target holds.
    adjust.AdjustLightFirst(&r, 2);
    EXPECT_EQ(adjust.targetIndex(), 1);
    EXPECT_EQ(adjust.targetLevel(), 2700);
}

TEST(AdjustLight, EachStepPreparesTheNextRead) {
    SensorSimulator sensor(64);
    tagADJUSTINFO r = record(300, true);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    struct Expect {
        std::array<int, 3> leds;
        uint16_t scanInfo;
        int complete;
    };
    // Entry i is what step i + 1 leaves for the read after it: LEDs off for the dark level, 8191
    // to drive the sensor into saturation, 250 for the low point of the response line, and the 300
    // dpi reference currents for its high point. The dark level is read with ScanInfo lit and zero
    // current, not with a dark scan.
    const Expect prepared[4] = {{{0, 0, 0}, kScanInfoLit, 0},
                                {{8191, 8191, 8191}, kScanInfoLit, 0},
                                {{250, 250, 250}, kScanInfoLit, 0},
                                {{470, 580, 520}, kScanInfoLit, 0}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(step(adjust, sensor, r), RTN_OK) << "step " << i + 1;
        EXPECT_EQ(leds(r.FrontAdjustInfo), prepared[i].leds) << "step " << i + 1;
        EXPECT_EQ(leds(r.BackAdjustInfo), prepared[i].leds) << "step " << i + 1;
        EXPECT_EQ(r.ScanInfo, prepared[i].scanInfo);
        EXPECT_EQ(r.bAdjustComplete, prepared[i].complete);
    }
    // Step 1 moved the offsets, gains stay 0 until step 6.
    EXPECT_EQ(r.FrontAdjustInfo.Offset1[0], 156);
    EXPECT_EQ(r.FrontAdjustInfo.Gain1[0], 0);
    // The measured records hold the current and the extremes of each read.
    EXPECT_EQ(adjust.darkLevel().side[0][0].lCurrent, 0);
    EXPECT_EQ(adjust.saturateLevel().side[1][2].lCurrent, 8191);
    EXPECT_EQ(adjust.saturateLevel().side[0][1].lMax, 4095);
    EXPECT_EQ(adjust.lightDarkLevel().side[0][0].lCurrent, 250);
    // Red responds with 4.4 levels per unit of current, so 250 adds 1100 at full reflectance and
    // 990 at the line's ends, where reflectance is 0.9.
    EXPECT_EQ(adjust.lightDarkLevel().side[0][0].lMax, 96 + 1100);
    EXPECT_EQ(adjust.lightDarkLevel().side[0][0].lMin, 96 + 990);

    ASSERT_EQ(step(adjust, sensor, r), RTN_OK);  // 5: reference read and LED decision
    EXPECT_EQ(r.ScanInfo, kScanInfoLit);
    EXPECT_EQ(adjust.referenceLevel().side[0][1].lCurrent, 580);
    // A saturated read of 4095 leaves the target at 85 percent of 2700. The currents below follow
    // from it: (2295 - 96) / 4.4 is about 500 for red and 2199 / 3.6 about 611 for green. The
    // tolerance of 2 absorbs the truncation of levels and quotients.
    EXPECT_EQ(adjust.decidedLevel().side[0][0].lMax, 2295);
    const std::array<int, 3> decided = leds(r.FrontAdjustInfo);
    EXPECT_NEAR(decided[0], (2295 - 96) / 4.4, 2);
    EXPECT_NEAR(decided[1], (2295 - 96) / 3.6, 2);
    EXPECT_EQ(decided[0], adjust.decidedLevel().side[0][0].lCurrent);
    EXPECT_EQ(r.bAdjustComplete, 0);

    ASSERT_EQ(step(adjust, sensor, r), RTN_OK);  // 6: gains
    // The new gain also shifts black, so the last read is a dark one from which the offsets are
    // set again. Completion is therefore reported only after step 7.
    EXPECT_EQ(r.ScanInfo, kScanInfoDark);
    EXPECT_EQ(r.FrontAdjustInfo.Gain1[0], 43);
    EXPECT_EQ(r.bAdjustComplete, 0);

    ASSERT_EQ(step(adjust, sensor, r), RTN_OK);  // 7: offsets again
    EXPECT_EQ(r.bAdjustComplete, 1);
    EXPECT_EQ(r.ScanInfo, kScanInfoDark);
    EXPECT_EQ(leds(r.FrontAdjustInfo), decided);

    // An eighth read is refused and changes nothing, however often it comes.
    const tagADJUSTINFO before = r;
    // 300 calls go beyond 255, so a step counter held in one byte would wrap round and accept a
    // read again.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(step(adjust, sensor, r), RTN_SEQ);
    }
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);

    // A new start runs the machine again.
    adjust.AdjustLightFirst(&r, 0);
    EXPECT_EQ(step(adjust, sensor, r), RTN_OK);
    EXPECT_EQ(adjust.stepCount(), 1);
}

// A full run against the simulated sensor: black lands on 96 and white near the
// target, per side, at both calibrated resolutions.
TEST(AdjustLight, SevenReadsConvergeOnTheSimulatedSensor) {
    struct Case {
        int32_t resolution;
        bool duplex;
        double scale;  // responsivity of the side's sensor relative to 300 dpi
    };
    for (const Case& c : {Case{300, false, 1.0}, Case{300, true, 1.0}, Case{600, true, 0.5}}) {
        SensorSimulator sensor(128);
        for (int s = 0; s < 2; ++s) {
            for (double& k : sensor.side(s).responsivity) {
                // Halved responsivity at 600 dpi roughly doubles the currents needed. The weakest
                // colour, green on the back, then needs about 2199 / (3.6 x 0.5 x 0.8) = 1527,
                // still below the limit of 2000, so no case here is scaled down and white can
                // reach its target.
                k *= c.scale * (s == 0 ? 1.0 : 0.8);
            }
        }
        // The back starts with a higher black than the front, about 468 instead of 300 at offset
        // 128, so the two sides need different offsets and a mix-up between them would show.
        sensor.side(1).darkAtZero = 1400.0;
        tagADJUSTINFO r = record(c.resolution, c.duplex);
        CAdjustLight adjust;
        adjust.AdjustLightFirst(&r, 0);
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(step(adjust, sensor, r), RTN_OK) << c.resolution << " dpi, step " << i + 1;
        }
        ASSERT_EQ(r.bAdjustComplete, 1);
        for (int s = 0; s < (c.duplex ? 2 : 1); ++s) {
            const auto [black, white] = blackAndWhite(sensor, r, s);
            SCOPED_TRACE(testing::Message() << c.resolution << " dpi, side " << s);
            // One offset step is about 8.6 levels at the final gain.
            EXPECT_GE(black, 96);
            EXPECT_LE(black, 96 + 10);
            EXPECT_NEAR(white, 2700, 2700 * 0.02);
            for (int led : leds(s == 0 ? r.FrontAdjustInfo : r.BackAdjustInfo)) {
                EXPECT_GT(led, 0);
                EXPECT_LE(led, ledLimit(c.resolution));
            }
        }
        if (!c.duplex) {
            // The back was never measured but follows the prepared currents.
            EXPECT_EQ(leds(r.BackAdjustInfo), (std::array<int, 3>{470, 580, 520}));
        }
    }
}

// Steps 1 to 5 with hand-made reads whose lines decide the given currents: dark 96,
// saturation 4095 (target 2295), light-dark and reference on a slope of 2 levels per
// unit of current through (X, 2295).
struct DecidedCase {
    int32_t resolution;
    std::array<int, 3> wanted;
    std::array<int, 3> expected;
};

// wanted is the current at which a colour's line meets 2295; expected is what the register holds
// after the limit and the clamp at 0.
class AdjustLightDecision : public testing::TestWithParam<DecidedCase> {};

TEST_P(AdjustLightDecision, RegisterLimitAndClamp) {
    const DecidedCase& c = GetParam();
    tagADJUSTINFO r = record(c.resolution);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    const std::array<int32_t, 3> ref = referenceCurrents(c.resolution);
    auto levelsAt = [&](std::array<int32_t, 3> s) {
        std::array<int, 3> m{};
        for (size_t k = 0; k < 3; ++k) {
            // For a wanted current of 1000 this gives 795 at 250 and 1235 at 470, the pair used in
            // the GetTargetX test. Levels may pass 4095, as with 4695 for wanted -50 at 1150;
            // these reads are not clipped and still fit 16 bits.
            m[k] = 2295 + 2 * (s[k] - c.wanted[k]);
        }
        return m;
    };
    CImg none;
    std::vector<CImg> reads;
    // The order matters, since the machine tells reads apart only by step: offset, dark,
    // saturated, light-dark, reference.
    reads.push_back(flatLine({96, 96, 96}));
    reads.push_back(flatLine({96, 96, 96}));
    reads.push_back(flatLine({4095, 4095, 4095}));
    reads.push_back(flatLine(levelsAt({250, 250, 250})));
    reads.push_back(flatLine(levelsAt(ref)));
    for (CImg& read : reads) {
        ASSERT_EQ(adjust.AdjustLightNext(read, none, &r), RTN_OK);
    }
    EXPECT_EQ(leds(r.FrontAdjustInfo), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustLightDecision,
    testing::Values(DecidedCase{300, {1000, 800, 600}, {900, 720, 540}},  // scaled by 900 / 1000
                    DecidedCase{600, {1000, 800, 600}, {1000, 800, 600}},
                    DecidedCase{300, {-100, 500, 400}, {0, 500, 400}},  // never a negative current
                    DecidedCase{600, {-100, -50, 700}, {0, 0, 700}}));

// The first four steps need no calibration data of their own and succeed, though step 4 can
// prepare only zero currents. The fifth then refuses to decide, yet still moves the record on.
TEST(AdjustLight, UncalibratedResolutionFailsAtTheDecision) {
    SensorSimulator sensor(32);
    tagADJUSTINFO r = record(200);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(step(adjust, sensor, r), RTN_OK);
    }
    EXPECT_EQ(leds(r.FrontAdjustInfo), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(step(adjust, sensor, r), RTN_SEQ);
    EXPECT_EQ(r.ScanInfo, kScanInfoLit);  // prepared as after success
    EXPECT_EQ(r.bAdjustComplete, 0);
}

TEST(AdjustLight, GrayScanTargets) {
    // Emphasis in a gray scan aims at (2700 / 2) x 85 / 100, whatever the reads.
    for (uint32_t source : {5u, 7u}) {
        SensorSimulator sensor(32);
        tagADJUSTINFO r = record(300, false, 1, source);
        CAdjustLight adjust;
        adjust.AdjustLightFirst(&r, 0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(step(adjust, sensor, r), RTN_OK);
        }
        // Half of 2700 times 85 / 100 is 1147.5, cut to 1147. For source 7 the expected 765 is
        // what a third of 2700 gives: 900 x 85 / 100.
        EXPECT_EQ(adjust.decidedLevel().side[0][1].lMax, source == 5 ? 1147 : 765);
    }

    // White light in a gray scan: the gray-process method aims each colour at
    // (2430 - 96) / 3 above dark at the brightest pixel, and leaves the target unset.
    SensorSimulator sensor(32);
    tagADJUSTINFO r = record(300, false, 1, 0);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(step(adjust, sensor, r), RTN_OK);
    }
    EXPECT_EQ(adjust.decidedLevel().side[0][0].lMax, 0);
    const std::array<int, 3> decided = leds(r.FrontAdjustInfo);
    // 778 / 4.4 is about 177 for red. Green and blue are not solved separately but scaled from red
    // by their responses at the reference currents, which puts both close to 175.
    EXPECT_NEAR(decided[0], 778 / 4.4, 2);
    // Green follows red by the mean response ratio (4.4 x 470) / (3.6 x 580).
    EXPECT_NEAR(decided[1], decided[0] * (4.4 * 470) / (3.6 * 580), 2);
    EXPECT_NEAR(decided[2], decided[0] * (4.4 * 470) / (4.0 * 520), 2);
}

TEST(AdjustLight, LightSourceMaskingAfterTheLastStep) {
    const std::array<int, 3> all{300, 400, 500};
    struct Mask {
        uint32_t code;
        std::array<int, 3> left;
    };
    // Codes 1 to 3 keep one colour, 4 to 6 remove one, and 0 and the unlisted 9 leave the currents
    // alone. The back has code 6 throughout, so its blue must go whatever the front's code is.
    for (const Mask& m :
         {Mask{0, {300, 400, 500}}, Mask{1, {300, 0, 0}}, Mask{2, {0, 400, 0}}, Mask{3, {0, 0, 500}},
          Mask{4, {0, 400, 500}}, Mask{5, {300, 0, 500}}, Mask{6, {300, 400, 0}}, Mask{9, {300, 400, 500}}}) {
        tagADJUSTINFO r = record(300, false, 2, m.code, 6);
        for (tagSIDEADJUSTINFO* s : {&r.FrontAdjustInfo, &r.BackAdjustInfo}) {
            s->RedLED = uint16_t(all[0]);
            s->GreenLED = uint16_t(all[1]);
            s->BlueLED = uint16_t(all[2]);
        }
        CAdjustLight::AdjustDecideData(&r);
        EXPECT_EQ(leds(r.FrontAdjustInfo), m.left) << "code " << m.code;
        EXPECT_EQ(leds(r.BackAdjustInfo), (std::array<int, 3>{300, 400, 0}));  // simplex masks the back too
    }

    // Through the machine: drop-out of green keeps the decided green only.
    SensorSimulator sensor(32);
    tagADJUSTINFO r = record(300, false, 2, 2, 4);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(step(adjust, sensor, r), RTN_OK);
    }
    EXPECT_EQ(r.FrontAdjustInfo.RedLED, 0);
    EXPECT_EQ(r.FrontAdjustInfo.BlueLED, 0);
    // The mask changes the record only; the decided levels keep the currents as they were before
    // it.
    EXPECT_EQ(r.FrontAdjustInfo.GreenLED, adjust.decidedLevel().side[0][1].lCurrent);
    EXPECT_GT(r.FrontAdjustInfo.GreenLED, 0);
    EXPECT_EQ(r.BackAdjustInfo.RedLED, 0);
    // The simplex back still holds the reference currents prepared by step 4, so its mask for code
    // 4 clears red and leaves green at 580.
    EXPECT_EQ(r.BackAdjustInfo.GreenLED, 580);
}

TEST(AdjustLight, BadReadsAreRefused) {
    CImg none;
    CImg eightBit;
    ASSERT_TRUE(eightBit.createImg(8, 1, 8, 3, Vum::LINE_ORDER, 300, 300));
    CImg twoLines;
    ASSERT_TRUE(twoLines.createImg(8, 2, 16, 3, Vum::PIXEL_ORDER, 300, 300));
    struct Case {
        const char* what;
        int stepNo;  // the step that gets the read
        CImg* front;
        bool duplex;
    };
    CImg gray = flatLine({500, 0, 0}, 1);
    CImg colour = flatLine({500, 500, 500});
    const Case cases[] = {
        {"empty offset read", 1, &none, false},
        {"8-bit offset read", 1, &eightBit, false},
        {"one-sample measured read", 2, &gray, false},
        {"empty measured read", 3, &none, false},
        {"two-line pixel-order measured read", 2, &twoLines, false},
        {"duplex without a back image", 2, &colour, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagADJUSTINFO r = record(300, c.duplex);
        CAdjustLight adjust;
        adjust.AdjustLightFirst(&r, 0);
        // Good flat reads bring the machine to the step under test, so the refusal can come only
        // from the case's own read. A back image is always given and matters only in the duplex
        // case.
        for (int i = 1; i < c.stepNo; ++i) {
            CImg read = flatLine({96, 96, 96});
            CImg back = flatLine({96, 96, 96});
            ASSERT_EQ(adjust.AdjustLightNext(read, back, &r), RTN_OK);
        }
        CImg copy = *c.front;
        EXPECT_EQ(adjust.AdjustLightNext(copy, none, &r), RTN_PAR);
        // A refused read still uses up its step. The same step cannot be repeated; a caller has to
        // begin again with AdjustLightFirst.
        EXPECT_EQ(adjust.stepCount(), c.stepNo);
        EXPECT_EQ(r.ScanInfo, kScanInfoLit);  // prepared as after success
    }
    // A one-sample read leaves the record of that read untouched.
    tagADJUSTINFO r = record(300);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    CImg dark = flatLine({96, 96, 96});
    ASSERT_EQ(adjust.AdjustLightNext(dark, none, &r), RTN_OK);
    EXPECT_EQ(adjust.AdjustLightNext(gray, none, &r), RTN_PAR);
    // The refused read held 500, so a maximum of 0 shows that nothing was stored from it.
    EXPECT_EQ(adjust.darkLevel().side[0][0].lMax, 0);
    EXPECT_EQ(adjust.AdjustLightNext(dark, none, nullptr), RTN_PAR);

    // The gray-process method compares reads pixel by pixel: reads of different
    // widths are refused, not read past.
    tagADJUSTINFO g = record(300, false, 1, 0);
    adjust.AdjustLightFirst(&g, 0);
    std::vector<CImg> reads;
    reads.push_back(flatLine({96, 96, 96}));
    reads.push_back(flatLine({96, 96, 96}, 3, Vum::LINE_ORDER, 8));
    reads.push_back(flatLine({4095, 4095, 4095}, 3, Vum::LINE_ORDER, 8));
    reads.push_back(flatLine({1000, 1000, 1000}, 3, Vum::LINE_ORDER, 8));
    // This read is valid by itself. Only the comparison with the 8-pixel reads in step 5 makes its
    // 6 pixels an error, which is why the first four calls succeed.
    reads.push_back(flatLine({2000, 2000, 2000}, 3, Vum::LINE_ORDER, 6));
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(adjust.AdjustLightNext(reads[i], none, &g), RTN_OK);
    }
    EXPECT_EQ(adjust.AdjustLightNext(reads[4], none, &g), RTN_PAR);
}

TEST(AdjustLight, PixelOrderReadsMeasureLikeLineOrder) {
    for (uint32_t order : {Vum::PIXEL_ORDER, Vum::LINE_ORDER}) {
        tagADJUSTINFO r = record(300);
        CAdjustLight adjust;
        adjust.AdjustLightFirst(&r, 0);
        CImg none;
        CImg first = flatLine({96, 96, 96}, 3, order);
        ASSERT_EQ(adjust.AdjustLightNext(first, none, &r), RTN_OK);
        // Three different levels are needed here: with equal ones, samples taken in the wrong
        // order would give the same extremes.
        CImg read = flatLine({100, 200, 300}, 3, order);
        ASSERT_EQ(adjust.AdjustLightNext(read, none, &r), RTN_OK);
        EXPECT_EQ(adjust.darkLevel().side[0][0].lMax, 100);
        EXPECT_EQ(adjust.darkLevel().side[0][1].lMin, 200);
        EXPECT_EQ(adjust.darkLevel().side[0][2].lMax, 300);
    }
}

TEST(SensorSimulator, RawBandCarriesTheSameLevels) {
    SensorSimulator sensor(10);
    tagADJUSTINFO r = record(300, true);
    CAdjustLight adjust;
    adjust.AdjustLightFirst(&r, 0);
    r.ScanInfo = kScanInfoLit;
    // Lighting red on the front and green on the back makes the sides differ, so swapped sides or
    // colours in the band would be noticed.
    r.FrontAdjustInfo.RedLED = r.BackAdjustInfo.GreenLED = 300;
    CImg band = sensor.readBand12(r, 2);
    ASSERT_FALSE(band.isNull());
    // The band puts both sides next to each other on one line: 10 front pixels, then 10 back
    // pixels.
    EXPECT_EQ(info(band).lWidth, 20);
    EXPECT_EQ(info(band).lHeight, 2);
    for (int side = 0; side < 2; ++side) {
        CImg line = sensor.readLine(r, side);
        for (int c = 0; c < 3; ++c) {
            std::vector<uint16_t> unpacked(20);
            const uint8_t* planeLine = info(band).lpImage + (3 + c) * info(band).lSync;  // second line
            CCollectArray::unpack12(unpacked.data(), planeLine, 0, 20);
            const auto* expected =
                reinterpret_cast<const uint16_t*>(info(line).lpImage) + c * info(line).lSync / 2;
            EXPECT_TRUE(std::equal(expected, expected + 10, unpacked.begin() + side * 10)) << side << c;
        }
    }
}

TEST(SensorSimulator, LevelsFollowTheFrontEndModel) {
    SensorSimulator sensor(3);
    // The values are gain 0, offset 128 and one current per colour; level then takes the side, the
    // colour and the pixel, of which 1 is the middle one here.
    ztq::sensorsim::SideSettings regs{0, 128, {250, 0, 8191}};
    // Dark: the LEDs do not count; offset 128 at gain factor 1 leaves 1232 - 7.28 x 128.
    EXPECT_EQ(sensor.level(0, 0, 1, regs, false), 300);
    EXPECT_EQ(sensor.level(0, 0, 1, regs, true), 300 + 1100);
    EXPECT_EQ(sensor.level(0, 0, 0, regs, true), 300 + 990);  // reflectance 0.9 at the ends
    EXPECT_EQ(sensor.level(0, 2, 1, regs, true), 4095);       // clipped
    regs.offset = 255;
    // 1232 - 7.28 x 255 is about -624, which the model holds at 0.
    EXPECT_EQ(sensor.level(0, 1, 1, regs, false), 0);
    // The simulated front end responds as the calibration assumes.
    for (int g : {0, 43, 200, 255}) {
        // If the two gain curves drifted apart, the convergence test would fail although the
        // calibration steps were unchanged. The values include both ends of the register.
        EXPECT_DOUBLE_EQ(ztq::sensorsim::SensorModel::gainResponse(g), GainFactor(g));
    }
}
