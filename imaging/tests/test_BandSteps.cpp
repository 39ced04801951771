// The streaming steps of tone, colour conversion, bleed-through, drop-out, emphasis,
// inversion, binarisation, colour-gap correction and edge emphasis give the same page
// whether it comes whole or in bands (those that hold lines back included).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/ColorGapCorrect.h"
#include "pipeline/DropOutColor.h"
#include "pipeline/EmphasisEdge.h"
#include "pipeline/EraseBackPage.h"
#include "pipeline/GRC.h"
#include "pipeline/GrayToBinary.h"
#include "support/CImgPage.h"
#include "support/FringePages.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;
using ztq::test::toCImgRows;

namespace {

// One step with the page and settings it is run on. `make` is called twice in the test, so the
// whole-page run and the banded run each start with a fresh step and share no carried-over lines.
// `record` is handed to the step untyped, so it must point to the type that step expects, or be
// null for a step that takes no record.
struct StepCase {
    const char* name;
    std::function<CIPBase*()> make;
    std::function<PixelImage()> page;
    void* record;
    // Given to the banded run only; the whole-page run keeps the mode its controller was built
    // with.
    int32_t mode = 0;  // of the step's controller
};

// Value-initialised first, so every field not set here is zero. The records are not const because
// `StepCase` holds their addresses as plain `void*`, and both runs of a case read the same one.
tagGRCINFO gMild = [] {
    tagGRCINFO r{};
    r.ulSize = kGRCInfoSize;
    r.ucBrightness = 150;
    r.ucContrast = 170;
    return r;
}();
ZTQ417::tagSRGBCONVERSIONINFO gFeeder{ZTQ417::kSRGBConversionInfoSize, 0, {}};
tagERASEBACKPAGEINFO gErase{kEraseBackPageInfoSize, 4, 20};
tagDROPOUTCOLORINFO gGreen{kDropOutColorInfoSize, 2, 0, 0, 0, 0};
tagGRAYTOBINARYINFO gSlice{kGrayToBinaryInfoSize, CGrayToBinary::kMethodSlice, 100, 0};
tagGRAYTOBINARYINFO gDiffusion{kGrayToBinaryInfoSize, CGrayToBinary::kMethodErrorDiffusion, 128, 0};
CColorGapCorrect::tagCOLORGAPSTEPINFO gGap{CColorGapCorrect::kInfoSize, 0};
CEmphasisEdge::tagEMPHASISEDGESTEPINFO gEdge{{0, 0}, CEmphasisEdge::kInfoSize, 3, 0, {0, 0, 0}, {}};

// The fixed seed gives the same pixels on each run. The 23 lines must equal the sum of the band
// heights in the test.
PixelImage colourPage() {
    PixelImage p = PixelImage::colour(37, 23, Vum::PIXEL_ORDER);
    p.randomize(41);
    return p;
}

PixelImage lineOrderPage() {
    PixelImage p = PixelImage::colour(37, 23, Vum::LINE_ORDER);
    p.randomize(47);
    return p;
}

// A fringe line across most columns, runs of fringe colours in the others.
PixelImage fringePage() {
    // The right-hand columns 30 to 36 are then overwritten from the mixed page, so both kinds of
    // fringe meet in one page.
    PixelImage p = ztq::test::fringe::FringePage(37, 23, 11, 0, 30);
    const PixelImage mixed = ztq::test::fringe::MixedPage(37, 23);
    for (int32_t y = 0; y < 23; ++y) {
        for (int32_t x = 30; x < 37; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                p.at(x, y, c) = mixed.at(x, y, c);
            }
        }
    }
    return p;
}

// Steps that deliver held lines in new images leave line padding zero: no padding.
PixelImage tightGrayPage() {
    PixelImage p = PixelImage::gray(37, 23);
    p.randomize(53);
    return p;
}

PixelImage grayPage() {
    // Lines of 40 bytes for 37 pixels, so three bytes of padding follow each line and go through
    // the steps too.
    PixelImage p = PixelImage::gray(37, 23, 0, 40);
    p.randomize(43);
    return p;
}

// Error diffusion passes its error on from line to line, so that case fails if the step restarts
// at a band border. Edge emphasis appears three times, once for each pixel layout.
const StepCase kSteps[] = {
    {"GRC",
     [] {
         // This step needs its colour mode set before the first call, so it can't be built in a
         // single expression like the others.
         auto* s = new CGRC;
         s->setMode(COLORMODE_COLOR, false, false);
         return s;
     },
     colourPage, &gMild},
    {"SRGBConversion", [] { return new ZTQ417::CSRGBConversion; }, colourPage, &gFeeder},
    {"ColorToGray", [] { return new CColorToGray; }, colourPage, nullptr},
    {"EraseBackPage", [] { return new CEraseBackPage; }, colourPage, &gErase},
    {"DropOutColor", [] { return new CDropOutColor; }, colourPage, &gGreen},
    {"EmphasisColor", [] { return new CEmphasisColor; }, colourPage, &gGreen},
    {"Inverse", [] { return new CInverse; }, grayPage, nullptr},
    {"GrayToBinarySlice", [] { return new CGrayToBinary; }, grayPage, &gSlice},
    {"GrayToBinaryDiffusion", [] { return new CGrayToBinary; }, grayPage, &gDiffusion},
    {"ColorGapCorrect", [] { return new CColorGapCorrect; }, fringePage, &gGap, 2},
    {"EmphasisEdgeGray", [] { return new CEmphasisEdge; }, tightGrayPage, &gEdge, 3},
    {"EmphasisEdgePixelOrder", [] { return new CEmphasisEdge; }, colourPage, &gEdge, 3},
    {"EmphasisEdgeLineOrder", [] { return new CEmphasisEdge; }, lineOrderPage, &gEdge, 3},
};

}  // namespace

class BandSteps : public testing::TestWithParam<StepCase> {};

TEST_P(BandSteps, BandsGiveTheWholePagesResult) {
    const StepCase& c = GetParam();
    const PixelImage src = c.page();

    CIPController<CIPBase> whole;
    whole.m_pIP = c.make();
    CImg page = toCImg(src);
    ASSERT_EQ(whole.IPComplete(page, c.record), RTN_OK);
    const std::vector<uint8_t> expected = bytes(page);
    // A step that did nothing would pass the band comparison, so the whole-page run has to change
    // the page.
    EXPECT_NE(expected, src.px);

    CIPController<CIPBase> streamed;
    streamed.m_pIP = c.make();
    streamed.m_lMode = c.mode;
    // Set by hand before the first band, since `IPMiddle` and `IPLast` are called directly here.
    streamed.m_bFirst = true;
    std::vector<uint8_t> joined;
    const int32_t heights[] = {5, 1, 9, 8};
    int32_t y = 0;
    for (size_t i = 0; i < 4; ++i) {
        CImg b = toCImgRows(src, y, heights[i]);
        y += heights[i];
        // Only the last band goes through `IPLast`, which is where a step has to hand out the
        // lines it still holds.
        const int32_t result = i == 3 ? streamed.IPLast(b, c.record) : streamed.IPMiddle(b, c.record);
        ASSERT_EQ(result, RTN_OK) << "band " << i;
        const std::vector<uint8_t> out = bytes(b);
        joined.insert(joined.end(), out.begin(), out.end());
    }
    // Compared once at the end, because a step that holds lines back may return a band with fewer
    // or more lines than it was given.
    EXPECT_EQ(joined, expected);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, BandSteps, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });
