// The virtual scanner's calibration passes measured by the real light calibration:
// SET ADJUST DATA with the record's settings, an eight-line 12-bit window, SCAN with
// the record's light word, one READ of the band, the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/LightCurve.h"
#include "pipeline/RastroZTQ417.h"
#include "support/ScannerSession.h"
#include "vscanner/LightCurveBlock.h"

namespace ztq::vscanner {
namespace {

using namespace scanner;
using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using test::ScannerSession;

constexpr std::uint32_t kMaxWidth = 10368;

SAdjustInfo adjustOf(const tagSIDEADJUSTINFO& side) {
    SAdjustInfo a;
    std::copy(side.Gain1, side.Gain1 + 3, a.gain);
    std::copy(side.Offset1, side.Offset1 + 3, a.offset);
    a.ledCurrent[0] = side.RedLED;
    a.ledCurrent[1] = side.GreenLED;
    a.ledCurrent[2] = side.BlueLED;
    return a;
}

// One pass; the band as the library takes it.
CImg readBand(ScannerSession& s, const tagADJUSTINFO& r, std::uint16_t dpi, bool duplex) {
    CImg band;
    const int sides = duplex ? 2 : 1;
    EXPECT_EQ(s.commands->setAdjustData(adjustOf(r.FrontAdjustInfo), adjustOf(r.BackAdjustInfo)), 0u);
    for (std::uint8_t id = 0; id < sides; ++id) {
        SScanWindow w;
        w.windowId = id;
        w.xResolution = w.yResolution = dpi;
        w.width = kMaxWidth;
        w.length = 9600 / dpi;
        w.imageComposition = 5;
        w.bitsPerPixel = 12;
        EXPECT_EQ(s.commands->setWindow(w), 0u);
    }
    const std::uint8_t ids[2] = {std::uint8_t(r.ScanInfo & 0xFF), std::uint8_t(r.ScanInfo >> 8)};
    EXPECT_EQ(s.commands->scan(sides, ids), 0u);
    const std::int32_t width = std::int32_t(kMaxWidth * dpi / 1200) * sides;
    const std::int32_t sync = ((width * 12 + 7) / 8 + 1) & ~1;
    std::vector<std::uint8_t> bytes(std::size_t(sync) * 3 * 8);
    std::uint32_t n = std::uint32_t(bytes.size());
    EXPECT_EQ(s.commands->read(n, bytes.data(), kKindImage), 0u);
    EXPECT_EQ(n, bytes.size());
    EXPECT_TRUE(band.createImg(width, 8, sync, 12, 3, Vum::LINE_ORDER, dpi, dpi));
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(band)->lpImage, bytes.data(), bytes.size());
    return band;
}

TEST(VirtualScannerCalibration, TheLightCalibrationConverges) {
    for (std::uint16_t dpi : {300, 600}) {
        for (bool duplex : {false, true}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi" << (duplex ? " duplex" : ""));
            ScannerSession s;
            tagADJUSTINFO r{};
            r.ulSize = kAdjustInfoSize;
            r.bDuplex = duplex;
            r.lXResolution = dpi;
            r.ScanMode = 2;
            AdjustLightFirst(&r);
            int passes = 0;
            while (!r.bAdjustComplete && passes < 10) {
                CImg band = readBand(s, r, dpi, duplex);
                ASSERT_EQ(AdjustLightNext(band, &r), RTN_OK) << "pass " << passes + 1;
                ++passes;
            }
            EXPECT_EQ(passes, 7);
            // The white and black references read with the final settings.
            r.ScanInfo = kScanInfoLit;
            CImg white = readBand(s, r, dpi, duplex), front, back;
            ASSERT_EQ(AdjustLightLast(front, back, white, &r), RTN_OK);
            const auto* info = static_cast<Vum::tagIMAGEINFO*>(front);
            const auto* px = reinterpret_cast<const std::uint16_t*>(info->lpImage);
            const auto [lo, hi] = std::minmax_element(px, px + info->lWidth);
            EXPECT_GT(*lo, 2000);
            EXPECT_LT(*hi, 3000);
        }
    }
}

// The blank-space pass of a scanner that shades its own data: eight 8-bit lines of the
// shaded white strip, per plane line the sides' halves, padded to an even length.
TEST(VirtualScannerCalibration, BlankSpacePassAnswersAnEightBitBand) {
    struct Case {
        const char* name;
        std::uint8_t composition;
        int sides;
        std::uint16_t dpi;
    };
    for (const Case& k : {Case{"colour duplex", 5, 2, 300}, Case{"gray front", 2, 1, 150}}) {
        SCOPED_TRACE(k.name);
        ScannerSession s;
        for (std::uint8_t id = 0; id < k.sides; ++id) {
            SScanWindow w;
            w.windowId = id;
            w.xResolution = w.yResolution = k.dpi;
            w.width = 10200;  // 1275 pixels at 150 dpi: an odd line padded
            w.length = 9600 / k.dpi;
            w.imageComposition = k.composition;
            w.bitsPerPixel = 8;
            ASSERT_EQ(s.commands->setWindow(w), 0u);
        }
        const std::uint8_t ids[2] = {0xF3, 0xF3};
        ASSERT_EQ(s.commands->scan(k.sides, ids), 0u);
        const std::size_t line = ((10200u * k.dpi / 1200 * k.sides) + 1) & ~std::size_t(1);
        const std::size_t size = line * (k.composition == 5 ? 3 : 1) * 8;
        std::vector<std::uint8_t> band(size + 16);
        std::uint32_t n = std::uint32_t(size);
        ASSERT_EQ(s.commands->read(n, band.data(), kKindImage), 0u);
        ASSERT_EQ(n, size);
        EXPECT_TRUE(std::all_of(band.begin(), band.begin() + std::ptrdiff_t(size),
                                [](std::uint8_t v) { return v == kShadedWhite; }));
        // Nothing more follows: the next read is short.
        n = 16;
        EXPECT_EQ(s.commands->senseError(s.commands->read(n, band.data(), kKindImage)), 0u);
        EXPECT_EQ(n, 0u);
    }

    // The pass reads 8-bit lines only.
    ScannerSession s;
    SScanWindow w;
    w.xResolution = w.yResolution = 300;
    w.width = kMaxWidth;
    w.length = 32;
    w.imageComposition = 5;
    w.bitsPerPixel = 12;
    ASSERT_EQ(s.commands->setWindow(w), 0u);
    const std::uint8_t id = 0xF3;
    EXPECT_EQ(s.commands->senseError(s.commands->scan(1, &id)), kErrIllegalRequest);
}

// The block read from scanner memory loads, and a record fits each side's 600 dpi
// colour reference; an erased block is refused.
TEST(VirtualScannerCalibration, LightCurveBlockInMemory) {
    ScannerSession s;
    std::vector<std::uint8_t> block(kLightCurveSize);
    ASSERT_EQ(s.commands->getMemory(kLightCurveAddress, kLightCurveSize, block.data()), 0u);
    CLightCurveAdjustData curves;
    ASSERT_EQ(curves.LoadData(block.data(), kLightCurveSize), 0);
    for (tagSIDE side : {SIDE_FRONT, SIDE_BACK}) {
        CImg white, black;
        ASSERT_TRUE(white.createImg(5184, 1, 16, 3, Vum::LINE_ORDER, 600, 600));
        ASSERT_TRUE(black.createImg(5184, 1, 16, 3, Vum::LINE_ORDER, 600, 600));
        auto& w = *static_cast<Vum::tagIMAGEINFO*>(white);
        auto* px = reinterpret_cast<std::uint16_t*>(w.lpImage);
        std::fill(px, px + 3 * 5184, std::uint16_t(2700));
        EXPECT_EQ(curves.AdjustData(*static_cast<Vum::tagIMAGEINFO*>(black), w, side, 0, 0), 0);
        EXPECT_EQ(px[5000], 2700);
    }

    s.scanner->withState([](ScannerState& st) { st.memory[kLightCurveAddress] = damagedLightCurveBlock(); });
    ASSERT_EQ(s.commands->getMemory(kLightCurveAddress, kLightCurveSize, block.data()), 0u);
    EXPECT_EQ(curves.LoadData(block.data(), kLightCurveSize), 2);
}

}  // namespace
}  // namespace ztq::vscanner
