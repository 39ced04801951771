// The streaming steps of tone, colour conversion, bleed-through, drop-out, emphasis
// and inversion give the same page whether it comes whole or in bands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/DropOutColor.h"
#include "pipeline/EraseBackPage.h"
#include "pipeline/GRC.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

struct StepCase {
    const char* name;
    std::function<CIPBase*()> make;
    std::function<PixelImage()> page;
    void* record;
};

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

PixelImage colourPage() {
    PixelImage p = PixelImage::colour(37, 23, Vum::PIXEL_ORDER);
    p.randomize(41);
    return p;
}

PixelImage grayPage() {
    PixelImage p = PixelImage::gray(37, 23, 0, 40);
    p.randomize(43);
    return p;
}

const StepCase kSteps[] = {
    {"GRC",
     [] {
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
};

// Rows [first, first + lines) of p as an image of their own.
CImg band(const PixelImage& p, int32_t first, int32_t lines) {
    PixelImage b = p;
    b.height = lines;
    b.px.assign(p.px.begin() + first * p.lineStride(), p.px.begin() + (first + lines) * p.lineStride());
    return toCImg(b);
}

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
    EXPECT_NE(expected, src.px);

    CIPController<CIPBase> streamed;
    streamed.m_pIP = c.make();
    streamed.m_lMode = 0;
    streamed.m_bFirst = true;
    std::vector<uint8_t> joined;
    const int32_t heights[] = {5, 1, 9, 8};
    int32_t y = 0;
    for (size_t i = 0; i < 4; ++i) {
        CImg b = band(src, y, heights[i]);
        y += heights[i];
        const int32_t result = i == 3 ? streamed.IPLast(b, c.record) : streamed.IPMiddle(b, c.record);
        ASSERT_EQ(result, RTN_OK) << "band " << i;
        const std::vector<uint8_t> out = bytes(b);
        joined.insert(joined.end(), out.begin(), out.end());
    }
    EXPECT_EQ(joined, expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, BandSteps, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });
