// Shading tables, their scanner format, the platen colour, the painter and the
// software shading step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "VumIp/ImageInfo.h"
#include "core/IPController.h"
#include "pipeline/LightCurve.h"
#include "pipeline/Shading.h"
#include "pipeline/ShadingData.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/Line16.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::image16;
using ztq::test::info;
using ztq::test::samples16;

namespace {

// The pixels go in as one run, so callers lay out whole lines without padding. The copy stops at
// the smaller of the two sizes, which means a short list never reads past its end and a long one
// never writes past the image.
CImg image8(int32_t w, int32_t h, int32_t spp, uint32_t order, const std::vector<uint8_t>& px) {
    CImg img;
    img.createImg(w, h, 8, spp, order, 300, 300);
    std::memcpy(info(img).lpImage, px.data(), std::min<size_t>(px.size(), info(img).tImageSize));
    return img;
}

// Gives the expected scanner words with their two bytes exchanged: 128 is 0x0080 and becomes
// 0x8000.
uint16_t swapped(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// A step whose platen colour is the given gray (or colour) level, set through the
// one-image build with an 8-bit reference.
CShading stepWithPlaten(std::vector<uint8_t> level) {
    CShading s;
    // The number of levels becomes the samples per pixel, so one value makes a gray reference and
    // three a colour one. With a single pixel the mean is the level itself.
    CImg ref = image8(1, 1, int32_t(level.size()), Vum::PIXEL_ORDER, level);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(s.makeShadingData(ref), RTN_OK);
    return s;
}

}  // namespace

// The expected gain is target x 4096 / v, truncated and held at 65535, and the word is gain / 32
// held at 511. For v = 766 that is 12533760 / 766 = 16362, then 16362 / 32 = 511. For v = 765 the
// gain is 16384, and its quotient of 512 already needs the cap.
TEST(ShadingFormulas, GainAndScannerWord) {
    struct Case {
        uint32_t v;
        int32_t target;
        uint16_t gain;
        uint16_t word;
    };
    const Case cases[] = {
        {0, 3060, 65535, 511},                             // white equal to black
        {3060, 3060, 4096, 128},                           // difference equal to the target
        {200, 3060, 62668, 511},                           // saturates; a 0x3FFF mask would give 422
        {190, 3060, 65535, 511},                           // 16 x 190 <= 3060
        {192, 3060, 65280, 511}, {765, 3060, 16384, 511},  // the first gain the mask would have wrapped
        {766, 3060, 16362, 511}, {1530, 3060, 8192, 256},
        {6120, 3060, 2048, 64},  {100, 0, 0, 0},  // a target of 0 zeroes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(shadingGain(c.v, c.target), c.gain);
        EXPECT_EQ(shadingGainWord(c.gain), c.word);
    }
}

TEST(ShadingData, GrayTablesFormatAndPlaten) {
    // Differences 0, 3060, 200, 190 over black 0, 16, 32, 48.
    CImg white = image16(4, 1, Vum::PIXEL_ORDER, {0, 3076, 232, 238});
    CImg black = image16(4, 1, Vum::PIXEL_ORDER, {0, 16, 32, 48});
    CImg whiteOrg = image16(4, 1, Vum::PIXEL_ORDER, {2400, 2400, 2400, 2400});
    // The build overwrites white and black with the tables, so the levels used for the platen
    // colour are handed over as separate images.
    CImg blackOrg(black);
    CShading s;
    ASSERT_EQ(s.makeShadingData(white, black, whiteOrg, blackOrg), RTN_OK);
    // White now holds gains instead of levels: the difference 232 - 32 = 200 gives 3060 x 4096 /
    // 200 = 62668. The differences 0 and 190 both end at the 65535 limit.
    EXPECT_EQ(samples16(white), (std::vector<uint16_t>{65535, 4096, 62668, 65535}));
    // Black levels are divided by 16, which takes them from the 12-bit to the 8-bit scale: 48
    // becomes 3.
    EXPECT_EQ(samples16(black), (std::vector<uint16_t>{0, 1, 2, 3}));
    // avgWhite = (65535 + 4096 + 62668 + 65535) / 4 = 49458, avgBlack 1:
    // (150 - 1) x 49458 / 4096 clamps to 255, stored min(255 x 1.43, 255).
    EXPECT_EQ(s.platenColor().gray, 255);
    EXPECT_EQ(s.platenColor().isColor, 0);

    // Formatting starts from the finished tables, so it has to follow makeShadingData. It rewrites
    // them in place a second time.
    ASSERT_EQ(s.formatShadingData9(white, black, whiteOrg), RTN_OK);
    EXPECT_EQ(samples16(white),
              (std::vector<uint16_t>{swapped(511), swapped(128), swapped(511), swapped(511)}));
    // Each black entry is multiplied by 4 and then byte-swapped: the original level 48 became 3 in
    // the table and is 12 here.
    EXPECT_EQ(samples16(black), (std::vector<uint16_t>{0, swapped(4), swapped(8), swapped(12)}));
}

TEST(ShadingData, PlatenLevelIsExpandedAndCapped) {
    struct Case {
        // A 12-bit level, written as an 8-bit level shifted up by 4. 150 comes back as 150 x 1.43
        // = 214.5, stored as 214, while 180 would give 257 and is held at 255.
        uint16_t whiteOrg;
        uint16_t stored;
    };
    // Gain 4096 and black 0: the shaded level is whiteOrg / 16.
    for (const Case c : {Case{150 << 4, 214}, Case{180 << 4, 255}, Case{0, 0}}) {
        // A difference of 3060 equals the gray target, so the gain is exactly 4096 and drops out
        // of the platen calculation.
        CImg white = image16(2, 1, Vum::PIXEL_ORDER, {3060, 3060});
        CImg black = image16(2, 1, Vum::PIXEL_ORDER, {0, 0});
        CImg whiteOrg = image16(2, 1, Vum::PIXEL_ORDER, {c.whiteOrg, c.whiteOrg});
        CShading s;
        ASSERT_EQ(s.makeShadingData(white, black, whiteOrg, black), RTN_OK);
        EXPECT_EQ(s.platenColor().gray, c.stored) << c.whiteOrg;
    }
}

TEST(ShadingData, ColourTargetsPerChannelInBothOrders) {
    // Differences equal to each channel's target give 4096; twice it, 2048.
    CImg line = image16(2, 3, Vum::LINE_ORDER, {3077, 6154, 3015, 6030, 3000, 6000});
    CImg lineBlack = image16(2, 3, Vum::LINE_ORDER, {0, 0, 0, 0, 0, 0});
    CImg lineOrg = image16(2, 3, Vum::LINE_ORDER, {1600, 1600, 1920, 1920, 2240, 2240});
    CShading s;
    ASSERT_EQ(s.makeShadingData(line, lineBlack, lineOrg, lineBlack), RTN_OK);
    EXPECT_EQ(samples16(line), (std::vector<uint16_t>{4096, 2048, 4096, 2048, 4096, 2048}));
    // avgWhite 3072 per channel: 100, 120, 140 x 3072 / 4096 = 75, 90, 105; x 1.43.
    EXPECT_EQ(s.platenColor().isColor, 1);
    // The products are truncated, not rounded: 75 x 1.43 = 107.25 gives 107, and 90 x 1.43 = 128.7
    // for green gives 128.
    EXPECT_EQ(s.platenColor().red, 107);
    EXPECT_EQ(s.platenColor().green, 128);
    EXPECT_EQ(s.platenColor().blue, 150);

    // The same six levels interleaved by pixel. The gains must come out in this layout too, so the
    // first three are all 4096 and the last three all 2048.
    CImg pixel = image16(2, 3, Vum::PIXEL_ORDER, {3077, 3015, 3000, 6154, 6030, 6000});
    CImg pixelBlack = image16(2, 3, Vum::PIXEL_ORDER, {0, 0, 0, 0, 0, 0});
    CImg pixelOrg(pixel);
    ASSERT_EQ(s.makeShadingData(pixel, pixelBlack, pixelOrg, pixelBlack), RTN_OK);
    EXPECT_EQ(samples16(pixel), (std::vector<uint16_t>{4096, 4096, 4096, 2048, 2048, 2048}));
}

TEST(ShadingData, RefusesReferencesItCannotUse) {
    CShading s;
    // The images are taken by value, so each call works on its own pair. Comparing the bytes
    // afterwards shows that a refusal comes before anything is written to the white reference.
    const auto refused = [&](CImg white, CImg black) {
        CImg org(white);
        const std::vector<uint8_t> before = ztq::test::bytes(white);
        EXPECT_EQ(s.makeShadingData(white, black, org, org), RTN_PAR);
        EXPECT_EQ(ztq::test::bytes(white), before);
    };
    refused(image8(4, 1, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4}), image16(4, 1, Vum::PIXEL_ORDER, {}));
    // The widths differ, 4 against 5; the next pair differs only in sample order.
    refused(image16(4, 1, Vum::PIXEL_ORDER, {9, 9, 9, 9}), image16(5, 1, Vum::PIXEL_ORDER, {}));
    refused(image16(4, 1, Vum::PIXEL_ORDER, {9, 9, 9, 9}), image16(4, 1, Vum::LINE_ORDER, {}));
    refused(image16(4, 2, Vum::PIXEL_ORDER, {9, 9, 9, 9}), image16(4, 2, Vum::PIXEL_ORDER, {}, 2));
    // White and black agree with each other here, so the refusal comes from the height: a
    // reference has to be a single line.
    refused(image16(4, 1, Vum::PIXEL_ORDER, {9, 9, 9, 9}, 2), image16(4, 1, Vum::PIXEL_ORDER, {}, 2));
    refused(CImg(), CImg());
    // A white reference without its copy keeps the tables but no platen colour.
    CImg white = image16(2, 1, Vum::PIXEL_ORDER, {3060, 3060});
    CImg black = image16(2, 1, Vum::PIXEL_ORDER, {0, 0});
    CImg none;
    EXPECT_EQ(s.makeShadingData(white, black, none, none), RTN_PAR);
    EXPECT_EQ(s.platenColor().gray, 0);
}

TEST(ShadingData, OneImagePlatenFromAnEightBitReference) {
    CShading s;
    CImg gray = image8(2, 1, 1, Vum::PIXEL_ORDER, {100, 201});
    ASSERT_EQ(s.makeShadingData(gray), RTN_OK);
    // The mean is truncated: (100 + 201) / 2 = 150.5 gives 150.
    EXPECT_EQ(s.platenColor().gray, 150);  // not expanded by 1.43
    // Three planes of two samples each: red 255 and 255, green 10 and 20, blue 0 and 1. The blue
    // mean of 0.5 is stored as 0.
    CImg colour = image8(2, 1, 3, Vum::LINE_ORDER, {255, 255, 10, 20, 0, 1});
    ASSERT_EQ(s.makeShadingData(colour), RTN_OK);
    EXPECT_EQ(s.platenColor().red, 255);
    EXPECT_EQ(s.platenColor().green, 15);
    EXPECT_EQ(s.platenColor().blue, 0);
    CImg tall = image8(2, 2, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4});
    EXPECT_EQ(s.makeShadingData(tall), RTN_PAR);
    // A refused reference leaves the platen colour of the previous successful build in place.
    EXPECT_EQ(s.platenColor().red, 255);
}

TEST(ShadingPlaten, PaintsOutsideTheRectangle) {
    CShading s = stepWithPlaten({77});
    struct Case {
        Vum::tagRECT rect;
        int32_t left, top, right, bottom;  // expected unpainted area
    };
    const Case cases[] = {
        {{10, 5, 90, 50}, 10, 5, 90, 50},
        {{0, 0, 0, 0}, 0, 0, 0, 0},           // the whole image
        {{-5, -5, 200, 200}, 0, 0, 100, 60},  // clamped: nothing painted
        {{30, 10, 30, 40}, 0, 0, 0, 0},       // no width: every line painted whole
    };
    for (const Case& c : cases) {
        // Painting changes the image in place, so each case starts from a fresh one filled with 1,
        // a value distinct from the platen's 77.
        CImg img = image8(100, 60, 1, Vum::PIXEL_ORDER, std::vector<uint8_t>(6000, 1));
        ASSERT_EQ(s.fixPlatenImage(img, c.rect), RTN_OK);
        const uint8_t* p = info(img).lpImage;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 100; ++x) {
                // An area with right equal to left contains no pixel, so the all-zero expectations
                // mean that every pixel must be 77.
                const bool inside = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
                ASSERT_EQ(p[y * 100 + x], inside ? 1 : 77) << x << "," << y;
            }
        }
    }
}

TEST(ShadingPlaten, ColourAndRefusals) {
    CShading colour = stepWithPlaten({10, 20, 30});
    CImg line = image8(4, 2, 3, Vum::LINE_ORDER, std::vector<uint8_t>(24, 5));
    // The rectangle leaves only column 0 to be painted, on both lines.
    ASSERT_EQ(colour.fixPlatenImage(line, Vum::tagRECT{1, 0, 4, 2}), RTN_OK);
    EXPECT_EQ(info(line).ulRGBOrder, Vum::PIXEL_ORDER);  // re-made without its content
    // The first pixel has the platen colour. The other three are 0 and not the original 5, because
    // the conversion to pixel order does not carry the samples over.
    const std::vector<uint8_t> row = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> both = row;
    both.insert(both.end(), row.begin(), row.end());
    EXPECT_EQ(ztq::test::bytes(line), both);

    CShading gray = stepWithPlaten({77});
    // The gray platen colour meets a colour page and then an image with no pixels. Both are
    // refused, and the page that has pixels must stay as it was.
    for (CImg img : {image8(4, 2, 3, Vum::PIXEL_ORDER, std::vector<uint8_t>(24, 5)), CImg()}) {
        const bool empty = info(img).lpImage == nullptr;
        EXPECT_EQ(gray.fixPlatenImage(img), RTN_PAR);
        if (!empty) {
            EXPECT_EQ(ztq::test::bytes(img), std::vector<uint8_t>(24, 5));
        }
    }
    // The reverse mismatch: a colour platen level cannot be painted on a gray page.
    CImg grayPage = image8(4, 1, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4});
    EXPECT_EQ(colour.fixPlatenImage(grayPage), RTN_PAR);
    // A 1-bit page would be painted past its lines.
    CImg bits;
    // 64 pixels of one bit fill 8 bytes per line, whereas painting one byte per pixel would write
    // 64.
    bits.createImg(64, 2, 1, 1, Vum::PIXEL_ORDER);
    EXPECT_EQ(gray.fixPlatenImage(bits), RTN_PAR);
}

TEST(ShadingStep, WithoutTablesSixteenBitBecomesEightBit) {
    CShading s;
    CImg img;
    tagSHADINGINFO empty;
    // A record with empty images is accepted and means that there are no tables to apply.
    ASSERT_EQ(s.setInfo(img, &empty), RTN_OK);
    // The arguments are width 3, 2 samples per pixel and, last, 2 lines. The six samples describe
    // one line and are repeated on the other.
    CImg band = image16(3, 2, Vum::PIXEL_ORDER, {0, 15, 16, 255, 4095, 4000}, 2);
    ASSERT_EQ(s.IP(band), RTN_OK);
    EXPECT_EQ(info(band).lBps, 8);
    EXPECT_EQ(info(band).lSync, 6);
    // Without tables each 12-bit level is shifted right by 4: 15 gives 0, 16 gives 1 and 4000
    // gives 250.
    const std::vector<uint8_t> row = {0, 0, 1, 15, 255, 250};
    std::vector<uint8_t> both = row;
    both.insert(both.end(), row.begin(), row.end());
    EXPECT_EQ(ztq::test::bytes(band), both);

    CImg eight = image8(2, 1, 1, Vum::PIXEL_ORDER, {1, 2});
    // An 8-bit band is refused when there are no tables.
    EXPECT_EQ(s.IP(eight), RTN_PAR);
    tagSHADINGINFO wrong;
    // setInfo checks the size stored in the record before accepting it, so a caller has to leave
    // the default ulSize alone.
    wrong.ulSize = 112;
    EXPECT_EQ(s.setInfo(img, &wrong), RTN_PAR);
    EXPECT_EQ(s.setInfo(img, nullptr), RTN_PAR);
    EXPECT_STREQ(s.getName(), "Shading");
}

namespace {

// The correction written out per sample, as the reference the step is checked by.
uint8_t reference(uint32_t src, uint32_t black, uint32_t gain, int shift) {
    // The operands are unsigned, so a sample darker than its black level has to be caught here;
    // the subtraction would otherwise wrap to a huge value and come out white.
    const uint64_t d = src > black ? src - black : 0;
    // With shift 12 a gain of 4096 means times one. Source 100, black 40 and gain 8192 give 60 x
    // 8192 / 4096 = 120.
    return static_cast<uint8_t>(std::min<uint64_t>((d * gain) >> shift, 255));
}

std::vector<uint16_t> randomWords(std::mt19937& rng, size_t n, uint16_t hi) {
    // Both ends are included, so a limit of 65535 can also produce the saturated gain.
    std::uniform_int_distribution<int> dist(0, hi);
    std::vector<uint16_t> v(n);
    for (auto& x : v) {
        x = static_cast<uint16_t>(dist(rng));
    }
    return v;
}

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        // Keeps the low byte of each generator word; std::uniform_int_distribution is not defined
        // for 8-bit types.
        x = static_cast<uint8_t>(rng());
    }
    return v;
}

}  // namespace

TEST(ShadingStep, SimdCoresEqualThePlainCores) {
    std::mt19937 rng(417);
    // The lengths lie below, at and just past multiples of 8, and include 0, so both full blocks
    // and leftover pixels are exercised.
    for (int32_t n : {0, 1, 7, 8, 9, 16, 33, 250}) {
        // Three planes of n samples plus one spare element, which also keeps the vectors from
        // being empty when n is 0.
        const auto src = randomBytes(rng, 3 * size_t(n) + 1);
        const auto gain = randomWords(rng, 3 * size_t(n) + 1, 65535);
        // One plane is enough, because the colour core uses the same black levels for all three
        // channels.
        const auto black = randomWords(rng, size_t(n) + 1, 300);
        // The last byte is a guard. Both outputs start identical, so a core that writes where the
        // other does not shows up in the comparison.
        std::vector<uint8_t> plain(3 * size_t(n) + 1, 0xAA);
        std::vector<uint8_t> simd(plain);
        // The plain core takes the shift as an argument and the SIMD core does not, so 12 is the
        // value at which the two must agree.
        ShadingGrayCore_NonSIMD(plain.data(), src.data(), gain.data(), black.data(), n, 12);
        ShadingGrayCore_SIMD(simd.data(), src.data(), gain.data(), black.data(), n);
        EXPECT_EQ(plain, simd) << n;
        ShadingColorCore_OrderLine2Pixel_NonSIMD(plain.data(), src.data(), size_t(n), gain.data(), size_t(n),
                                                 black.data(), n, 12);
        ShadingColorCore_OrderLine2Pixel_SIMD(simd.data(), src.data(), size_t(n), gain.data(), size_t(n),
                                              black.data(), n);
        EXPECT_EQ(plain, simd) << n;
        // The buffers have just been compared, so checking the guard in one covers both.
        EXPECT_EQ(plain.back(), 0xAA);  // nothing past the n pixels
    }
}

TEST(ShadingStep, BandsAgainstThePerSampleFormula) {
    std::mt19937 rng(1417);
    struct Case {
        int32_t bps;
        int32_t spp;
        uint32_t order;
        int32_t tableWidth;  // narrower than the band: samples past it stay 0
    };
    const Case cases[] = {
        {8, 1, Vum::PIXEL_ORDER, 37},  {8, 1, Vum::PIXEL_ORDER, 20}, {8, 3, Vum::LINE_ORDER, 37},
        {8, 3, Vum::LINE_ORDER, 29},   {8, 3, Vum::PIXEL_ORDER, 37}, {16, 1, Vum::PIXEL_ORDER, 37},
        {16, 3, Vum::PIXEL_ORDER, 30}, {16, 3, Vum::LINE_ORDER, 37},
    };
    const int32_t w = 37;
    const int32_t h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bps << "/" << c.spp << "/" << c.order << "/" << c.tableWidth);
        for (bool plain : {false, true}) {
            // The switch is not part of the step object and outlasts it, which is why it is set
            // back to false after each case.
            Vum::Rastro::detail::forcePlainPaths(plain);
            const size_t tableSamples = size_t(c.tableWidth) * size_t(c.spp);
            tagSHADINGINFO rec;
            const auto gains = randomWords(rng, tableSamples, 65535);
            // The 16-bit limit of 255 becomes 255 x 16 = 4080 once scaled, just under the highest
            // source level of 4095. Samples therefore fall on both sides of black.
            const auto blacks = randomWords(rng, tableSamples, c.bps == 8 ? 60 : 255);
            // The white image carries gains here, not reference levels: setInfo takes finished
            // tables.
            rec.imgWhite = image16(c.tableWidth, c.spp, c.order, gains);
            rec.imgBlack = image16(c.tableWidth, c.spp, c.order, blacks);
            CShading s;
            CImg band;
            ASSERT_EQ(s.setInfo(band, &rec), RTN_OK);

            std::vector<uint16_t> src16;
            std::vector<uint8_t> src8;
            const size_t perLine = size_t(w) * size_t(c.spp);
            if (c.bps == 16) {
                src16 = randomWords(rng, perLine, 4095);
                // image16 repeats this one line h times; the 8-bit branch has to build the
                // repeated lines itself.
                band = image16(w, c.spp, c.order, src16, h);
            } else {
                src8 = randomBytes(rng, perLine);
                std::vector<uint8_t> all;
                for (int y = 0; y < h; ++y) {
                    all.insert(all.end(), src8.begin(), src8.end());
                }
                band = image8(w, h, c.spp, c.order, all);
            }
            ASSERT_EQ(s.IP(band), RTN_OK);
            ASSERT_EQ(info(band).lBps, 8);
            // Line-order bands come out interleaved as well, so the output index below is the same
            // for every case.
            ASSERT_EQ(info(band).ulRGBOrder, Vum::PIXEL_ORDER);

            const bool line = c.order == Vum::LINE_ORDER && c.spp == 3;
            // The four extra bits bring 12-bit levels down to 8: at gain 4096, level 1600 gives
            // 1600 x 4096 / 65536 = 100.
            const int shift = c.bps == 16 ? 16 : 12;
            const uint32_t blackScale = c.bps == 16 ? 16 : 1;  // 16-bit bands hold 12-bit levels
            for (int y = 0; y < h; ++y) {
                const uint8_t* out = info(band).lpImage + size_t(y) * size_t(info(band).lSync);
                for (int x = 0; x < w; ++x) {
                    for (int ch = 0; ch < c.spp; ++ch) {
                        const size_t o = size_t(x) * size_t(c.spp) + size_t(ch);
                        // Source and table have separate plane strides. In line order with a table
                        // 29 wide, x = 5 and channel 1 read source sample 37 + 5 = 42 and gain 29
                        // + 5 = 34, and write output sample 16.
                        const size_t in = line ? size_t(ch) * size_t(w) + size_t(x) : o;
                        const size_t g = line ? size_t(ch) * size_t(c.tableWidth) + size_t(x) : o;
                        const size_t b = line ? size_t(x) : o;  // line order: the first plane
                        const uint32_t s0 = c.bps == 16 ? src16[in] : src8[in];
                        // Columns beyond the table have no gain, and their expected output is 0
                        // whatever the source holds.
                        const uint8_t want =
                            x < c.tableWidth ? reference(s0, blacks[b] * blackScale, gains[g], shift) : 0;
                        ASSERT_EQ(out[o], want) << "x " << x << " y " << y << " c " << ch;
                    }
                }
            }
        }
        Vum::Rastro::detail::forcePlainPaths(false);
    }
}

TEST(ShadingStep, RefusesTablesOfTheWrongForm) {
    CShading s;
    tagSHADINGINFO rec;
    rec.imgWhite = image16(4, 3, Vum::PIXEL_ORDER, std::vector<uint16_t>(12, 4096));
    rec.imgBlack = image16(4, 3, Vum::PIXEL_ORDER, std::vector<uint16_t>(12, 0));
    CImg band = image8(4, 1, 3, Vum::LINE_ORDER, std::vector<uint8_t>(12, 9));
    // setInfo accepts these tables; whether they suit the band is decided only in IP.
    ASSERT_EQ(s.setInfo(band, &rec), RTN_OK);
    EXPECT_EQ(s.IP(band), RTN_PAR);  // line-order band, pixel-order table
    // The refused band still has its original order, so the conversion has not been started.
    EXPECT_EQ(info(band).ulRGBOrder, Vum::LINE_ORDER);
    tagSHADINGINFO eight;
    eight.imgWhite = image8(4, 1, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4});
    eight.imgBlack = image8(4, 1, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4});
    // Tables of 8 bits also pass setInfo and are turned down by IP, although their size and order
    // match the band.
    ASSERT_EQ(s.setInfo(band, &eight), RTN_OK);
    CImg gray = image8(4, 1, 1, Vum::PIXEL_ORDER, {1, 2, 3, 4});
    EXPECT_EQ(s.IP(gray), RTN_PAR);
}

TEST(ShadingBuild, RouteSkipsOrToleratesTheCurveAndNeverThrows) {
    CAdjustLight adjust;
    tagADJUSTINFO rec{};
    // Each use gets a new pair, because a build overwrites its references. Both differences are
    // 3060, so both gains are 4096 and both words 128. The black level 200 becomes 200 / 16 = 12
    // and then 12 x 4 = 48.
    const auto refs = [] {
        return std::pair{image16(2, 1, Vum::PIXEL_ORDER, {3060, 3260}),
                         image16(2, 1, Vum::PIXEL_ORDER, {0, 200})};
    };
    {
        CIPController<CShading> ctl;
        auto [white, black] = refs();
        // With a null block of size 0 there is no curve to apply, and the tables are built from
        // the references as they are.
        ASSERT_EQ(BuildShadingData(adjust, ctl, white, black, nullptr, SIDE_FRONT, nullptr, 0), RTN_OK);
        // The controller starts without a step; the build creates it and leaves it there for the
        // caller.
        ASSERT_NE(ctl.m_pIP, nullptr);
        EXPECT_EQ(ctl.m_lMode, 0);
        EXPECT_EQ(samples16(white), (std::vector<uint16_t>{swapped(128), swapped(128)}));
        EXPECT_EQ(samples16(black), (std::vector<uint16_t>{0, swapped(48)}));
    }
    {
        // A block that holds no data, and a null record: the build goes on.
        std::vector<uint8_t> block(kLightCurveBlockSize, 0xFF);
        for (const tagADJUSTINFO* r :
             {static_cast<const tagADJUSTINFO*>(&rec), static_cast<const tagADJUSTINFO*>(nullptr)}) {
            CIPController<CShading> ctl;
            auto [white, black] = refs();
            EXPECT_EQ(BuildShadingData(adjust, ctl, white, black, r, SIDE_BACK, block.data(),
                                       uint32_t(block.size())),
                      RTN_OK);
            // The words equal those of the build without a curve, so an unusable block has not
            // altered the references.
            EXPECT_EQ(samples16(white), (std::vector<uint16_t>{swapped(128), swapped(128)}));
        }
    }
    {
        // An 8-bit white reference only sets the platen colour.
        CIPController<CShading> ctl;
        CImg white = image8(2, 1, 1, Vum::PIXEL_ORDER, {100, 120});
        CImg black = image8(2, 1, 1, Vum::PIXEL_ORDER, {1, 1});
        ASSERT_EQ(BuildShadingData(adjust, ctl, white, black, nullptr, SIDE_FRONT, nullptr, 0), RTN_OK);
        EXPECT_EQ(ctl.m_pIP->platenColor().gray, 110);
        // The reference keeps its bytes: on this route neither gains nor scanner words are written
        // into it.
        EXPECT_EQ(ztq::test::bytes(white), (std::vector<uint8_t>{100, 120}));
    }
    {
        // Memory exhausted while copying or creating the step: 3, no exception.
        for (int ok : {0, 1, 2}) {
            CIPController<CShading> ctl;
            // The references are created before the limit takes effect, so only allocations made
            // by the build itself can fail.
            auto [white, black] = refs();
            int32_t r = RTN_OK;
            {
                // The limit ends with this scope. The result is kept outside it so that the check
                // below can allocate normally.
                ztq::test::FailAllocationsAfter fail(ok);
                r = BuildShadingData(adjust, ctl, white, black, nullptr, SIDE_FRONT, nullptr, 0);
            }
            EXPECT_EQ(r, RTN_RES) << ok;
        }
    }
}
