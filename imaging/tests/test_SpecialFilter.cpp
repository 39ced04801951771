// The model filter chain: its settings refusals and their log lines, which steps
// work for which switches (and which exclude each other), the detection effects
// that last one page, the card turn, and the shading data that outlives clear().
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "TempDir.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/SpecialFilter.h"
#include "support/ImgBytes.h"
#include "support/ModelRequest.h"
#include "support/SynthPage.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::bytes;
using ztq::test::description;
using ztq::test::info;
using ztq::test::ModelSide;

namespace {

// The model filter with its controllers in view.
class TestFilter : public CSpecialFilter {
public:
    // The names of the steps made so far.
    std::set<std::string> made() const {
        // A set drops the running order, so tests compare which steps were made, not in what
        // sequence.
        std::set<std::string> names;
        // Generic because the controllers differ in type; a step counts as made once its
        // controller's m_pIP is non-null.
        auto add = [&](const auto& c, const char* name) {
            if (c.m_pIP != nullptr) {
                names.insert(name);
            }
        };
        // The array controllers are read at index 0, so a step made just for a second side would
        // not show up here.
        add(m_CollectArray[0], "collect");
        add(m_ExtendBitData12To16, "extend");
        add(m_Detect4Points[0], "corners");
        add(m_Shading[0], "shading");
        add(m_CorrectUnusualScanningDirection[0], "direction");
        add(m_MakePage[0], "pixelOrder");
        add(m_ColorGapCorrect[0], "gap");
        add(m_ResolutionConvertWithReduceMoire[0], "moire");
        add(m_ResolutionConvertNormal[0], "convert");
        add(m_RmvShadow[0], "shadow");
        add(m_SkewCorrection[0], "deskew");
        add(m_AutoSize[0], "autoSize");
        add(m_CutOut[0], "crop");
        add(m_DetectColorOrGray[0], "colorOrGray");
        add(m_ColorToGray[0], "toGray");
        add(m_SRGBConversion[0], "sRGB");
        add(m_GRC[0], "tone");
        add(m_ColorSaturate[0], "saturate");
        add(m_IsBlankPage[0], "blank");
        add(m_GrayToBinary[0], "binarise");
        add(m_Inverse[0], "inverse");
        add(m_FixPage[0], "outputOrder");
        return names;
    }
};

// The reference resolution: the pixel sizes in RawPage are given for it and scaled from it.
constexpr int32_t kDpi = 300;

// A raw colour page in line order: paper of 50 x 70 mm on the backing, at the
// levels the sensor delivers before the linear expansion.
struct RawPage {
    // The pixel size grows with the resolution while the paper keeps its millimetres. Multiplying
    // before dividing keeps the integer result close: at 400 dpi the page is 700 * 400 / 300 = 933
    // pixels wide and 1266 high.
    explicit RawPage(int32_t dpi = kDpi, double angle = 0) {
        ztq::test::SynthPageOptions o;
        o.width = 700 * dpi / kDpi;
        o.height = 950 * dpi / kDpi;
        o.xdpi = o.ydpi = dpi;
        o.layout = ztq::test::PageLayout::ColorLineOrder;
        // Left, top, width, height in millimetres, then the angle. The straight paper ends at 56
        // mm across and 78 mm down, inside a page of about 59 x 80 mm, so backing shows on all
        // four sides.
        o.paper = {6, 8, 50, 70, angle};
        o.shadow = ztq::test::ShadowEdge::Bottom;
        o.paperColor = ztq::test::Rgb{165, 160, 150};
        o.backingColor = ztq::test::level(175);
        o.shadowColor = ztq::test::level(40);
        page = ztq::test::makeSynthPage(o);
    }

    // in(), image() and colourOut() read the page through this accessor, so a test may replace
    // `page` after construction and they follow.
    const ztq::test::SynthImage& f() const { return page.front; }
    Vum::tagIMAGEINFO in() const {
        return description(f().width, f().height, f().sync, 8, 3, 1, f().xdpi, f().ydpi);
    }
    CImg image() const { return ztq::test::imageOf(in(), f().pixels.data(), f().pixels.size()); }

    ztq::test::SynthPage page;
};

// The output at `dpi` covering the page, colour in pixel order.
Vum::tagIMAGEINFO colourOut(const RawPage& p, int32_t dpi, int32_t spp = 3, int32_t bps = 8) {
    // The size is scaled from the page's own resolution, so 700 pixels at 300 dpi become 350 at
    // 150 dpi. The line length is passed as 0; tests take the real one from the finished image.
    return description(p.f().width * dpi / p.f().xdpi, p.f().height * dpi / p.f().ydpi, 0, bps, spp, 0, dpi,
                       dpi);
}

// The page through setInfo and IP as a whole page.
int32_t runWhole(CSpecialFilter& filter, CImg& img, void* request) {
    // One call covers both the settings and the run, so callers do not call setInfo first. The
    // request is untyped, and its ulSize member has to match a known record size.
    return filter.IPInterface(img, request);
}

}  // namespace

// ---------------------------------------------------------------------------
// setInfo refusals
// ---------------------------------------------------------------------------

TEST(SpecialFilterSetInfo, RefusesBadRequestsWithTheirLogLines) {
    ztq::test::TempDir dir;
    const auto path = dir.path() / "Rastro.log";
    // The temporary stream closes at the end of the statement, so the file exists with its one
    // byte before the logger gets the path.
    std::ofstream(path).put('\n');
    Vum::VumLogger::createLogger(path.c_str());
    // Without an active log the searches at the end of the test would fail for the wrong reason,
    // so the test stops here.
    ASSERT_TRUE(Vum::VumLogger::isLogOn());

    RawPage page;
    // Each call builds its request inside the lambda, so the records the request may point to live
    // until setInfo has returned.
    struct Case {
        const char* name;
        std::function<int32_t(CSpecialFilter&, CImg&)> call;
        int32_t expected;
        std::string line;  // expected in the log, or empty
    };
    const Case cases[] = {
        {"null record", [](CSpecialFilter& f, CImg& img) { return f.setInfo(img, nullptr); }, RTN_PAR,
         "CSpecialFilter::setInfo return RTN_PAR. (lpInfo == 0)\n"},
        {"size 100",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             // The request is complete and acceptable first; just its size is then spoiled, so
             // nothing else can explain the refusal. The number turns up again in the expected log
             // line.
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             r.ulSize = 100;
             return f.setInfo(img, &r);
         },
         RTN_PAR, "CSpecialFilter::setInfo return RTN_PAR. (100 is not match info sizes.)\n"},
        {"auto size without corners",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             // pDetect4PointsInfo stays unset here. The "automatic size" row further down sets the
             // same switch together with that record and is accepted.
             s.normal.bAutoSize = 1;
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"deskew without corners",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             s.normal.bSkewCorrection = 1;
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"card without feeding record",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             s.special.bCardScan = 1;
             // The corner record is supplied, which leaves the absent feeding record as the reason
             // for the refusal.
             s.special.pDetect4PointsInfo = &s.corners;
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"back auto size without back corners",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide front;
             ModelSide back;
             // The front keeps its defaults, so the refusal shows that the back side's settings
             // are checked in their own right.
             back.normal.bAutoSize = 1;
             tagFILTERDUPLEXINFO r = ztq::test::duplexRequest(page.in(), colourOut(page, kDpi), front, back);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"feeding record on the front only",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide front;
             ModelSide back;
             // The two sides must agree on the feeding record: one side having it and the other
             // not is refused.
             front.special.pFeedingDirectionInfo = &front.feed;
             tagFILTERDUPLEXINFO r = ztq::test::duplexRequest(page.in(), colourOut(page, kDpi), front, back);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"normal record of 60 bytes",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             // This is the size of the nested normal record; the outer request keeps its proper
             // size.
             s.normal.ulSize = 60;
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             return f.setInfo(img, &r);
         },
         RTN_PAR, ""},
        {"whole-page binarisation with bleed-through removal",
         [&](CSpecialFilter& f, CImg& img) {
             ModelSide s;
             // Both records are present and of the right size, and it is their combination that is
             // refused. That is why this case expects RTN_SET where the others expect RTN_PAR.
             s.bin.Method = 8;
             s.normal.pGrayToBinaryInfo = &s.bin;
             s.normal.pEraseBackPageInfo = &s.erase;
             tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
             return f.setInfo(img, &r);
         },
         RTN_SET, ""},
    };
    {
        // One filter goes through the whole table, so a refusal must not leave anything behind
        // that changes the answer to the next request. The enclosing block destroys the filter
        // before the log is read.
        TestFilter filter;
        for (const Case& c : cases) {
            CImg img = page.image();
            // A refused request must leave the page's bytes as they were.
            const std::vector<uint8_t> before = bytes(img);
            EXPECT_EQ(c.call(filter, img), c.expected) << c.name;
            EXPECT_EQ(bytes(img), before) << c.name;
        }
        // No controller may have been created by the refused requests taken together.
        EXPECT_TRUE(filter.made().empty());
    }
    const std::string log = ztq::test::readFile(path);
    for (const Case& c : cases) {
        if (!c.line.empty()) {
            // A substring search, so whatever else the logger writes around the line does not
            // matter. Cases with an empty line are checked by their return code alone.
            EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
        }
    }
}

// ---------------------------------------------------------------------------
// Steps and their switches
// ---------------------------------------------------------------------------

TEST(SpecialFilterChain, ABareRequestRunsOnlyTheStepsWithoutSwitch) {
    RawPage page;
    ModelSide s;
    // Half the resolution and one channel: the expected output is 350 x 475 pixels of gray.
    const Vum::tagIMAGEINFO out = colourOut(page, 150, 1);
    tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), out, s);
    TestFilter filter;
    CImg img = page.image();
    ASSERT_EQ(runWhole(filter, img, &r), RTN_OK);
    // Equality, not membership: a step that starts running without its switch fails here even if
    // the picture still looks right.
    EXPECT_EQ(filter.made(), (std::set<std::string>{"collect", "extend", "pixelOrder", "convert", "crop",
                                                    "toGray", "outputOrder"}));
    EXPECT_EQ(info(img).lWidth, out.lWidth);
    EXPECT_EQ(info(img).lHeight, out.lHeight);
    EXPECT_EQ(info(img).lSpp, 1);
    EXPECT_EQ(info(img).lXResolution, 150);
    // The paper, raw 160 in green, comes out stretched by the linear expansion.
    const uint8_t paper =
        bytes(img)[size_t(out.lHeight / 2) * size_t(info(img).lSync) + size_t(out.lWidth / 2)];
    // The sample is row 237, column 175, about 40 mm down and 30 mm across at 150 dpi, well inside
    // the paper. With one byte per pixel the column is also the byte offset, and levels 224 to 236
    // pass.
    EXPECT_NEAR(paper, 230, 6);
}

TEST(SpecialFilterChain, StepSwitchesAndTheirExclusions) {
    struct Row {
        const char* name;
        // Takes the side by reference because the rows store pointers to that side's own records;
        // a copied ModelSide would keep pointing into the original.
        std::function<void(ModelSide&)> set;
        // Used for the page and for the output alike. The two colour gap rows differ in nothing
        // else: 300 dpi runs the step, 400 dpi leaves it out.
        int32_t dpi;
        // Steps named in neither `on` nor `off` are not checked for that row.
        std::set<std::string> on;
        std::set<std::string> off;
        int32_t spp = 3;  // of the output
    };
    const Row rows[] = {
        {"plain conversion", [](ModelSide&) {}, kDpi, {"convert", "crop"}, {"moire", "deskew", "autoSize"}},
        {"moire-reducing conversion",
         [](ModelSide& s) { s.normal.bReduceMoire = 1; },
         kDpi,
         {"moire"},
         {"convert"}},
        {"deskew",
         [](ModelSide& s) {
             s.special.pDetect4PointsInfo = &s.corners;
             // Deskew and automatic size are both requested, and deskew wins: the autoSize step
             // and the plain crop must both stay out.
             s.normal.bSkewCorrection = 1;
             s.normal.bAutoSize = 1;
         },
         kDpi,
         {"corners", "deskew"},
         {"autoSize", "crop"}},
        {"automatic size",
         [](ModelSide& s) {
             s.special.pDetect4PointsInfo = &s.corners;
             // With automatic size alone, that step takes the place of the plain crop.
             s.normal.bAutoSize = 1;
         },
         kDpi,
         {"corners", "autoSize"},
         {"deskew", "crop"}},
        {"colour gap below 400 dpi",
         [](ModelSide& s) { s.special.pColorGapCorrectInfo = &s.gap; },
         kDpi,
         {"gap"},
         {}},
        {"no colour gap at 400 dpi",
         [](ModelSide& s) { s.special.pColorGapCorrectInfo = &s.gap; },
         400,
         {},
         {"gap"}},
        {"sRGB", [](ModelSide& s) { s.special.pSRGBConversionInfo = &s.srgb; }, kDpi, {"sRGB"}, {}},
        {"no sRGB after drop-out and bleed-through removal",
         [](ModelSide& s) {
             // The sRGB record is supplied, yet the step must not run once drop-out and
             // bleed-through removal are set with a one-channel output.
             s.special.pSRGBConversionInfo = &s.srgb;
             s.normal.pDropOutColorInfo = &s.dropOut;
             s.normal.pEraseBackPageInfo = &s.erase;
         },
         kDpi,
         {},
         {"sRGB"},
         1},
        {"colour saturation", [](ModelSide& s) { s.normal.bColorSaturation = 1; }, kDpi, {"saturate"}, {}},
        {"tone and blank test",
         [](ModelSide& s) {
             s.normal.pGRCInfo = &s.grc;
             s.normal.pBlankPageInfo = &s.blank;
         },
         kDpi,
         {"tone", "blank"},
         {}},
    };
    for (const Row& row : rows) {
        RawPage page(row.dpi);
        ModelSide s;
        row.set(s);
        tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, row.dpi, row.spp), s);
        // A fresh filter for each row, since made() would otherwise still report steps created by
        // earlier rows.
        TestFilter filter;
        CImg img = page.image();
        // A failed run ends the whole table, because the list of steps would then say nothing
        // about the switches.
        ASSERT_EQ(runWhole(filter, img, &r), RTN_OK) << row.name;
        const std::set<std::string> made = filter.made();
        for (const std::string& name : row.on) {
            EXPECT_TRUE(made.count(name)) << row.name << ": " << name << " did not run";
        }
        for (const std::string& name : row.off) {
            EXPECT_FALSE(made.count(name)) << row.name << ": " << name << " ran";
        }
    }
}

TEST(SpecialFilterChain, AnUnknownBandStateIsASequenceErrorAndChangesNothing) {
    RawPage page;
    ModelSide s;
    tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
    CSpecialFilter filter;
    CImg img = page.image();
    const std::vector<uint8_t> before = bytes(img);
    // The settings are accepted first, so the refusal that follows can come just from the band
    // state 5.
    ASSERT_EQ(filter.setInfo(img, &r), RTN_OK);
    EXPECT_EQ(filter.ZTNessaFilter(img, 5), RTN_SEQ);
    EXPECT_EQ(bytes(img), before);
}

// ---------------------------------------------------------------------------
// Effects that last one page
// ---------------------------------------------------------------------------

TEST(SpecialFilterChain, AGrayPageSwitchesBinarisationAndInversionOffForThatPageOnly) {
    RawPage page;
    ModelSide s;
    // Detection, binarisation and inversion are all requested, so the first page has something to
    // switch off.
    s.detect.Mode = 1;  // colour or gray
    s.detect.lSensitivityOfAutoColor = 4;
    s.normal.pDetectColorOrGrayInfo = &s.detect;
    s.normal.pGrayToBinaryInfo = &s.bin;
    s.normal.bInverse = 1;
    // A neutral page.
    RawPage neutral;
    {
        ztq::test::SynthPageOptions o;
        o.width = 700;
        o.height = 950;
        o.layout = ztq::test::PageLayout::ColorLineOrder;
        o.paper = {6, 8, 50, 70, 0};
        o.paperColor = ztq::test::level(160);
        o.backingColor = ztq::test::level(175);
        // Replaces the tinted page with one whose channels are equal in paper and backing, which
        // is what makes detection decide for gray.
        neutral.page = ztq::test::makeSynthPage(o);
    }
    // Three channels are asked for, so the single channel found after the run comes from the
    // detection and not from the request.
    tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(neutral.in(), colourOut(neutral, kDpi), s);
    TestFilter filter;
    CImg img = neutral.image();
    ASSERT_EQ(runWhole(filter, img, &r), RTN_OK);
    // The filter drops the pointer in its own settings; the caller's request still holds it, which
    // the second half of the test relies on.
    EXPECT_EQ(filter.Settings().NormalFilterInfo[0].pGrayToBinaryInfo, nullptr);
    EXPECT_EQ(filter.Settings().NormalFilterInfo[0].bInverse, 0);
    EXPECT_EQ(info(img).lSpp, 1) << "delivered gray";
    EXPECT_EQ(info(img).lBps, 8);
    EXPECT_FALSE(filter.made().count("binarise"));

    CImg next = neutral.image();
    // The same request is loaded again without a run, because a run would detect gray once more
    // and hide whether the settings came back.
    ASSERT_EQ(filter.setInfo(next, &r), RTN_OK);
    EXPECT_EQ(filter.Settings().NormalFilterInfo[0].pGrayToBinaryInfo, &s.bin);
    EXPECT_EQ(filter.Settings().NormalFilterInfo[0].bInverse, 1);
    // The channel count is back to the requested three as well, so the gray delivery does not
    // stick either.
    EXPECT_EQ(filter.Settings().ImageInfo[1].lSpp, 3);
}

TEST(SpecialFilterChain, ResolutionDetectionMakesSliceBinarisationDoubleSampling) {
    RawPage page;
    ModelSide s;
    s.normal.bDetectResolution = 1;
    // Method 0 is the value that the run is expected to replace.
    s.bin.Method = 0;
    s.bin.ulBrightness = 128;
    s.normal.pGrayToBinaryInfo = &s.bin;
    tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi, 1, 1), s);
    CSpecialFilter filter;
    CImg img = page.image();
    ASSERT_EQ(runWhole(filter, img, &r), RTN_OK);
    // The new method is written into the caller's own record, so a later request using this
    // `s.bin` starts from 13, not from 0.
    EXPECT_EQ(s.bin.Method, 13u);
    EXPECT_EQ(info(img).lBps, 1);
}

TEST(SpecialFilterChain, ACardTurnsTheOtherWayAndTheCallersAngleIsKept) {
    // Returns the turned bytes for a card at 90 degrees or an ordinary page at 270. A card
    // reverses the direction, so both must give the same picture.
    auto turned = [](bool card) {
        RawPage page;
        ModelSide s;
        s.rotate.lDegree = card ? 90 : 270;
        s.normal.pRotate90xInfo = &s.rotate;
        if (card) {
            s.special.bCardScan = 1;
            s.special.pDetect4PointsInfo = &s.corners;
            s.special.pFeedingDirectionInfo = &s.feed;
        }
        // The request describes the large page so that setInfo accepts it; the turn itself is then
        // called directly on the small image below.
        tagFILTERSIMPLEXINFO r = ztq::test::simplexRequest(page.in(), colourOut(page, kDpi), s);
        CSpecialFilter filter;
        CImg img;
        // EXPECT is used in this lambda because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(img.createImg(5, 3, 8, 1, Vum::PIXEL_ORDER, kDpi, kDpi));
        for (uint32_t i = 0; i < info(img).tImageSize; ++i) {
            // Multiples of 7 do not repeat within 256 bytes, so a turn in the wrong direction
            // cannot give the same bytes by chance.
            info(img).lpImage[i] = uint8_t(i * 7);
        }
        EXPECT_EQ(filter.setInfo(img, &r), RTN_OK);
        EXPECT_EQ(filter.execRotate90x(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);
        // If the reversed angle were written back, the next card from the same record would turn
        // the wrong way.
        EXPECT_EQ(s.rotate.lDegree, card ? 90 : 270) << "the caller's record reads as before";
        return bytes(img);
    };
    EXPECT_EQ(turned(true), turned(false));
}

// ---------------------------------------------------------------------------
// Shading data
// ---------------------------------------------------------------------------

TEST(SpecialFilterShading, ShadingDataOutlivesClear) {
    CSpecialFilter filter;
    CImg white;
    CImg black;
    ASSERT_TRUE(white.createImg(64, 1, 16, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    ASSERT_TRUE(black.createImg(64, 1, 16, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    auto* w = reinterpret_cast<uint16_t*>(info(white).lpImage);
    auto* b = reinterpret_cast<uint16_t*>(info(black).lpImage);
    for (int i = 0; i < 64 * 3; ++i) {
        // Flat lines with white well above black, over 64 pixels of three 16-bit channels, 192
        // values in each buffer.
        w[i] = 2800;
        b[i] = 90;
    }
    tagADJUSTINFO adjust{};
    adjust.ulSize = kAdjustInfoSize;
    ASSERT_EQ(filter.makeShadingData(white, black, &adjust, SIDE_FRONT, nullptr, 0), RTN_OK);
    const CShading* step = filter.shadingStep(SIDE_FRONT);
    // Must stop here on null, since the step is dereferenced at the end.
    ASSERT_NE(step, nullptr);
    filter.clear();
    // The same address means the object itself survived clear(); reading its platen colour
    // afterwards shows that its data did too.
    EXPECT_EQ(filter.shadingStep(SIDE_FRONT), step);
    EXPECT_EQ(filter.shadingStep(SIDE_FRONT)->platenColor().isColor, 1);
}

TEST(SpecialFilterShading, ACalibrationBandBecomesOneAveragedLinePerSide) {
    for (bool duplex : {false, true}) {
        // Three lines of 8-bit gray; a two-sided band holds the front, then the back.
        const int32_t side = 6;
        // Duplex doubles the width to 12: columns 0 to 5 belong to the front and 6 to 11 to the
        // back.
        const int32_t width = duplex ? 2 * side : side;
        CImg band;
        ASSERT_TRUE(band.createImg(width, 3, 8, 1, Vum::PIXEL_ORDER, kDpi, kDpi));
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Front and back start from 10 and 100, lines rise by 3 and columns by 1. The
                // largest value is 100 + 6 + 5 = 111, so no byte overflows. Rows are addressed
                // through lSync, which may exceed the width.
                info(band).lpImage[y * info(band).lSync + x] =
                    uint8_t((x < side ? 10 : 100) + 3 * y + x % side);
            }
        }
        tagADJUSTINFO adjust{};
        adjust.ulSize = kAdjustInfoSize;
        adjust.bDuplex = duplex ? 1 : 0;
        CSpecialFilter filter;
        CImg front;
        CImg back;
        ASSERT_EQ(filter.AdjustLightLast(front, back, band, &adjust), RTN_OK) << duplex;
        // A successful call uses the band up: it is null afterwards.
        EXPECT_TRUE(band.isNull());
        ASSERT_EQ(info(front).lHeight, 1);
        ASSERT_EQ(info(front).lWidth, side);
        EXPECT_EQ(bytes(front)[0], 13) << "(10 + 13 + 16) / 3";
        // The last column averages (15 + 18 + 21) / 3, which shows that columns are averaged
        // separately.
        EXPECT_EQ(bytes(front)[5], 18);
        // A one-sided band must leave the back image null.
        EXPECT_EQ(back.isNull(), !duplex);
        if (duplex) {
            ASSERT_EQ(info(back).lWidth, side);
            // (100 + 103 + 106) / 3. A split at the wrong column would not give this value.
            EXPECT_EQ(bytes(back)[0], 103);
        }
    }
}
