// The generic filter chain: settings forms and their consistency, the tone and
// rotation rules, text direction by bands, the chain over a page with each step on
// and off, band invariance, folio joining and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/NormalFilter.h"
#include "support/CImgPage.h"
#include "support/FakeTextEngine.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::FakeEngine;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;
using ztq::test::toCImgRows;

namespace {

// A model filter with nothing of its own: its placeholders pass, so the generic
// steps run alone.
class TestChain : public CNormalFilter {
public:
    // The engine is borrowed: nothing here deletes it, so it must outlive the chain. With no
    // engine given, the base class builds its usual text-direction step.
    explicit TestChain(FakeEngine* engine = nullptr) : m_engine(engine) {}

    const char* getName() const override { return "TestChain"; }
    int32_t IP(CImg&) override { return RTN_OK; }
    int32_t IPFirst(CImg&) override { return RTN_OK; }
    int32_t IPMiddle(CImg&) override { return RTN_OK; }
    int32_t IPLast(CImg&) override { return RTN_OK; }
    // Handing the width back unchanged tells the base that a row carries no dummy pixels, so the
    // page width stays as the test built it.
    int32_t getMaxWidthWithoutDummyPixels(long width, long) override { return int32_t(width); }

    // These five overrides are what sets this class apart from BareChain. They answer RTN_OK and
    // leave the image alone, so a chain run gets past them and any change to the pixels comes from
    // a generic step.
    int32_t execDetectColorOrGray(CImg&, int32_t, int32_t) override { return RTN_OK; }
    int32_t execResolutionConvertNormal(CImg&, int32_t, int32_t) override { return RTN_OK; }
    int32_t execResolutionConvertWithReduceMoire(CImg&, int32_t, int32_t) override { return RTN_OK; }
    int32_t execSkewCorrection(CImg&, int32_t, int32_t) override { return RTN_OK; }
    int32_t execAutoSize(CImg&, int32_t, int32_t) override { return RTN_OK; }

    using CNormalFilter::m_BinIPFilter;
    using CNormalFilter::m_EPubFilter;
    using CNormalFilter::m_GRC;
    using CNormalFilter::m_Rotate90x;
    using CNormalFilter::m_TextImageDirection;

protected:
    // Factory hook through which the fake engine gets into the chain. A new object is returned on
    // either path, and the fake one takes the OCR path held by the filter at the moment of the
    // call.
    CTextImageDirection* createTextImageDirection() override {
        return m_engine != nullptr ? new CTextImageDirection(OcrPath(), *m_engine)
                                   : CNormalFilter::createTextImageDirection();
    }

private:
    // Null selects the base class's own text-direction step.
    FakeEngine* m_engine;
};

// The placeholders of the base, as a model filter that supplies nothing sees them.
class BareChain : public CNormalFilter {
public:
    // Only the basic entry points are supplied. The five exec steps that TestChain overrides stay
    // with the base, and their answer is what BasePlaceholdersAnswerNotSupported checks.
    const char* getName() const override { return "BareChain"; }
    int32_t IP(CImg&) override { return RTN_OK; }
    int32_t IPFirst(CImg&) override { return RTN_OK; }
    int32_t IPMiddle(CImg&) override { return RTN_OK; }
    int32_t IPLast(CImg&) override { return RTN_OK; }
    int32_t getMaxWidthWithoutDummyPixels(long width, long) override { return int32_t(width); }
};

// Step records the settings point to.
struct Records {
    // Like the other records here, this one carries its own size in its first field.
    // StepFailureStopsTheChain and BlankRecordOfAnotherSizeIsRefused put a wrong number there to
    // get a step to refuse its record.
    tagERASEBACKPAGEINFO erase{kEraseBackPageInfoSize, 4, 20};
    tagDROPOUTCOLORINFO dropOut{kDropOutColorInfoSize, 1, 0, 0, 0, 0};
    tagEMPHASISCOLORINFO emphasis{kEmphasisColorInfoSize, 2, 0, 0, 0, 0};
    tagDETECTCOLORORGRAYINFO detect{kDetectColorOrGrayInfoSize, 0, 0, 0, 0, 0, 0, 0, 0};
    // Built by a lambda called on the spot, so that the value-initialised record leaves the
    // remaining fields, the gray table among them, at zero. Brightness and contrast are both
    // non-zero, which makes the tone step count as active in the consistency rules.
    tagGRCINFO grc = [] {
        tagGRCINFO r{};
        r.ulSize = kGRCInfoSize;
        r.ucBrightness = 150;
        r.ucContrast = 170;
        return r;
    }();
    tagEMPHASISEDGEINFO edge{kEmphasisEdgeInfoSize, 3};
    tagTEXTIMAGEDIRECTIONINFO text{kTextImageDirectionInfoSize, 9, 932, 0, 0.0};
    tagROTATE90XINFO rotate{kRotate90xInfoSize, 90};
    // The slice method goes together with bleed-through removal and tone in one slot. Method 8
    // would make setInfo answer RTN_SET for a slot with everything filled in.
    tagGRAYTOBINARYINFO binary{kGrayToBinaryInfoSize, CGrayToBinary::kMethodSlice, 128, 0};
    tagBLANKPAGEINFO blank{kBlankPageInfoSize, 50, 7};
    tagEPUBFILTERINFO epub{kEPubFilterInfoSize, 1};
    tagSKEWCORRECTIONINFO skew{kSkewCorrectionInfoSize, 0};
    tagBINIPFILTERINFO binIP{kBinIPFilterInfoSize, CBinIPFilter::kEraseDots};
};

// One-sided settings asking for an output of bps bits and spp samples a pixel.
tagNORMALFILTERSETTINGS simplex(int32_t bps, int32_t spp) {
    // Value-initialisation leaves the step pointers null and the switches at 0, so a test begins
    // with the optional steps off and turns on only what it needs.
    tagNORMALFILTERSETTINGS s{};
    s.ulSize = kNormalFilterSettingsSimplexSize;
    s.ImageInfo[0].ulSize = Vum::kImageInfoSize;
    s.ImageInfo[1].ulSize = Vum::kImageInfoSize;
    s.ImageInfo[1].lBps = bps;
    s.ImageInfo[1].lSpp = spp;
    s.NormalFilterInfo[0].ulSize = kNormalFilterInfoSize;
    // The second slot gets a valid size even though the one-sided form does not read it. That way
    // duplex() has only the outer size to change.
    s.NormalFilterInfo[1].ulSize = kNormalFilterInfoSize;
    return s;
}

tagNORMALFILTERSETTINGS duplex(int32_t bps, int32_t spp) {
    // Both forms share one struct, and the size field alone tells the filter whether to read the
    // back slot and bFolio.
    tagNORMALFILTERSETTINGS s = simplex(bps, spp);
    s.ulSize = kNormalFilterSettingsDuplexSize;
    return s;
}

// Every field of a slot set.
tagNORMALFILTERINFO fullSlot(Records& r, uint32_t size) {
    // The size is only written into ulSize. The fields are filled whatever it says, so a short
    // slot carries live values past its declared end, and a reader that ignored the size would
    // pick them up. The pointers lead into r, which must outlive the slot.
    tagNORMALFILTERINFO n{};
    n.ulSize = size;
    n.bReduceMoire = 1;
    n.pDetectColorOrGrayInfo = &r.detect;
    n.pDropOutColorInfo = &r.dropOut;
    n.pEmphasisColorInfo = &r.emphasis;
    n.pEraseBackPageInfo = &r.erase;
    n.pGRCInfo = &r.grc;
    n.pEmphasisEdgeInfo = &r.edge;
    n.bAutoSize = 1;
    n.bSkewCorrection = 1;
    n.pTextImageDirectionInfo = &r.text;
    n.pRotate90xInfo = &r.rotate;
    n.pGrayToBinaryInfo = &r.binary;
    n.bInverse = 1;
    n.pBlankPageInfo = &r.blank;
    n.bDetectResolution = 1;
    n.bColorSaturation = 1;
    n.pEPubFilterInfo = &r.epub;
    n.pSkewCorrectionInfo = &r.skew;
    n.bPhotoMode = 1;
    n.pBinIPFilterInfo = &r.binIP;
    return n;
}

// Small geometry keeps the tests quick: 96 by 72 unless the caller asks otherwise, with text lines
// of 6 rows, gaps of 4 and a margin of 8.
PixelImage textPage(ztq::test::TextLayout layout, int32_t width = 96, int32_t height = 72) {
    ztq::test::TextPageOptions o;
    o.width = width;
    o.height = height;
    o.lineHeight = 6;
    o.lineGap = 4;
    o.margin = 8;
    PixelImage p = ztq::test::makeTextPage(o, layout);
    // Some colour and shading, so that the colour and tone steps have work.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < p.spp; ++c) {
                // The amount taken off runs from 0 to 52 and differs by channel. At x = 10, y = 5
                // it is 15 for channel 0, 25 for channel 1 and 35 for channel 2, so a white pixel
                // turns into a tinted one.
                p.at(x, y, c) = uint8_t(p.at(x, y, c) - (x * (c + 1) + y) % 53);
            }
        }
    }
    return p;
}

PixelImage colourPage() {
    return textPage(ztq::test::TextLayout::ColorPixelOrder);
}

PixelImage grayPage() {
    return textPage(ztq::test::TextLayout::Gray);
}

// Header geometry and pixels of an image, for comparisons.
struct Picture {
    int32_t width, height, bps, spp;
    std::vector<uint8_t> px;
    // Geometry is compared along with the bytes, so two images holding the same data in another
    // shape, such as 6 by 4 against 4 by 6, are not equal.
    bool operator==(const Picture&) const = default;
};

Picture picture(CImg& img) {
    // A band swallowed by a step that waits for the whole page comes back null. Answering with
    // zeros avoids reading a header from it and lets runInBands skip it by its empty pixel list.
    if (img.isNull()) {
        return {0, 0, 0, 0, {}};
    }
    const Vum::tagIMAGEINFO& i = info(img);
    return {i.lWidth, i.lHeight, i.lBps, i.lSpp, bytes(img)};
}

// The page through the chain in bands of the given heights (the last one to the end),
// setInfo before each; the bands that come out, joined.
Picture runInBands(CNormalFilter& chain, tagNORMALFILTERSETTINGS& settings, const PixelImage& page,
                   const std::vector<int32_t>& heights) {
    Picture out{0, 0, 0, 0, {}};
    int32_t y = 0;
    // One turn more than there are heights, the extra one taking the rows that are left. The list
    // needs at least one entry: with none, the only band would go in as FIRST and no LAST would
    // follow.
    for (size_t i = 0; i <= heights.size(); ++i) {
        const bool last = i == heights.size();
        const int32_t lines = last ? page.height - y : heights[i];
        CImg b = toCImgRows(page, y, lines);
        y += lines;
        const int32_t state = i == 0 ? IMAGESTATE_FIRST : last ? IMAGESTATE_LAST : IMAGESTATE_MIDDLE;
        // The settings are handed over again before each band, so setInfo must not disturb what
        // the steps have gathered from earlier bands. EXPECT is used because the ASSERT macros
        // return without a value and cannot stand in a function that returns a Picture.
        EXPECT_EQ(chain.setInfo(b, &settings), RTN_OK);
        EXPECT_EQ(chain.execNormalFilter(b, SIDE_FRONT, state), RTN_OK) << "band " << i;
        const Picture p = picture(b);
        // Steps may hold rows back and release them later, so the rows coming out need not match
        // the rows going in. Width and depth are taken from bands that carry pixels, and the
        // heights are added up.
        if (!p.px.empty()) {
            out.width = p.width;
            out.bps = p.bps;
            out.spp = p.spp;
            out.height += p.height;
            out.px.insert(out.px.end(), p.px.begin(), p.px.end());
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings forms
// ---------------------------------------------------------------------------

struct FormCase {
    // The outer size selects the form. In the accepted rows it equals 108 plus one slot for one
    // side, as in 108 + 56 = 164, or 108 plus two slots plus 4 for two sides, as in 108 + 2 * 64 +
    // 4 = 240.
    uint32_t size;       // of the settings record
    uint32_t frontSize;  // of its normal records
    uint32_t backSize;
    int32_t result;
    uint32_t copiedSize;  // of the settings copy, when accepted
};

// Carries no state of its own; each row gets a fresh filter inside the test, so one form cannot
// colour the next.
class SettingsForms : public testing::TestWithParam<FormCase> {};

// Both slots are filled completely whatever size they declare, so a field that reads as off in the
// copy can only have been cut by its size.
TEST_P(SettingsForms, EachFormIsReadBySize) {
    const FormCase& c = GetParam();
    Records r;
    // The slot also has bleed-through removal and tone on, which method 8 would not allow. With
    // slice, the answer depends on the sizes alone.
    r.binary.Method = CGrayToBinary::kMethodSlice;  // consistent settings
    tagNORMALFILTERSETTINGS s = simplex(8, 3);
    s.ulSize = c.size;
    s.NormalFilterInfo[0] = fullSlot(r, c.frontSize);
    s.NormalFilterInfo[1] = fullSlot(r, c.backSize);
    // Set for the one-sided forms too, where it lies outside what the size covers and must read as
    // 0 in the copy.
    s.bFolio = 1;

    TestChain chain;
    CImg img;
    ASSERT_EQ(chain.setInfo(img, &s), c.result);
    const tagNORMALFILTERSETTINGS& copy = chain.Settings();
    // A refused record must leave the copy of a fresh filter empty, with no half-taken slot that a
    // later step might run on.
    if (c.result != RTN_OK) {
        EXPECT_EQ(copy.ulSize, 0u);
        EXPECT_EQ(copy.NormalFilterInfo[0].pGRCInfo, nullptr);
        return;
    }
    // The copy is widened to the full record of its kind: a form of 164 is kept as 188 and one of
    // 224 as 272. Later steps therefore deal with two layouts only.
    EXPECT_EQ(copy.ulSize, c.copiedSize);
    const bool twoSided = c.copiedSize == kNormalFilterSettingsDuplexSize;
    EXPECT_EQ(copy.bFolio, twoSided ? 1 : 0);
    EXPECT_EQ(copy.ImageInfo[1].lSpp, 3);
    for (int32_t side = 0; side < (twoSided ? 2 : 1); ++side) {
        const tagNORMALFILTERINFO& n = copy.NormalFilterInfo[side];
        const uint32_t size = side == 0 ? c.frontSize : c.backSize;
        SCOPED_TRACE("side " + std::to_string(side) + ", slot of " + std::to_string(size));
        // The slot keeps its own declared size although the settings around it were widened, so a
        // slot of 56 still says 56 in a copy of 188.
        EXPECT_EQ(n.ulSize, size);
        EXPECT_EQ(n.pBlankPageInfo, &r.blank);  // every form holds it
        // Each number is the slot size from which the field counts. A slot of 64 keeps
        // bDetectResolution and bColorSaturation and loses the four below them; one of 76 loses
        // only the noise filter pointer.
        EXPECT_EQ(n.bDetectResolution != 0, size >= 60);
        EXPECT_EQ(n.bColorSaturation != 0, size >= 64);
        EXPECT_EQ(n.pEPubFilterInfo != nullptr, size >= 68);
        EXPECT_EQ(n.pSkewCorrectionInfo != nullptr, size >= 72);
        EXPECT_EQ(n.bPhotoMode != 0, size >= 76);
        EXPECT_EQ(n.pBinIPFilterInfo != nullptr, size >= 80);
    }
    // The caller did fill the back slot, so zeros here show that a one-sided form stops before it.
    if (!twoSided) {
        EXPECT_EQ(copy.NormalFilterInfo[1].ulSize, 0u);
        EXPECT_EQ(copy.NormalFilterInfo[1].pGRCInfo, nullptr);
    }
}

// The refusals come in two kinds: a slot size such as 0 or 60 that is no known form, and an outer
// size of 100, 220 or 273. A slot of 60 in the back of a one-sided record does no harm, and 272
// with a front of 56 shows that a slot may be shorter than the outer form allows for.
INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsForms,
    testing::Values(FormCase{164, 56, 80, RTN_OK, 188}, FormCase{172, 64, 80, RTN_OK, 188},
                    FormCase{176, 68, 80, RTN_OK, 188}, FormCase{184, 76, 80, RTN_OK, 188},
                    FormCase{188, 80, 60, RTN_OK, 188},  // the back slot is not read
                    FormCase{224, 56, 56, RTN_OK, 272}, FormCase{240, 64, 64, RTN_OK, 272},
                    FormCase{248, 68, 68, RTN_OK, 272}, FormCase{264, 76, 76, RTN_OK, 272},
                    FormCase{272, 80, 80, RTN_OK, 272}, FormCase{272, 56, 80, RTN_OK, 272},
                    FormCase{272, 80, 60, RTN_PAR, 0}, FormCase{188, 60, 80, RTN_PAR, 0},
                    FormCase{164, 0, 80, RTN_PAR, 0}, FormCase{100, 80, 80, RTN_PAR, 0},
                    FormCase{220, 80, 80, RTN_PAR, 0}, FormCase{273, 80, 80, RTN_PAR, 0}),
    [](const testing::TestParamInfo<FormCase>& p) {
        // Test names must be unique and hold only letters, digits and underscores, so all three
        // sizes go in: 272 alone appears in several rows.
        return "size" + std::to_string(p.param.size) + "_" + std::to_string(p.param.frontSize) + "_" +
               std::to_string(p.param.backSize);
    });

// A null record is refused by both entries without touching the settings taken before, so a filter
// that was set up stays usable after the bad call.
TEST(NormalFilterSettings, NullRecordKeepsTheCopy) {
    Records r;
    tagNORMALFILTERSETTINGS s = simplex(8, 1);
    s.NormalFilterInfo[0] = fullSlot(r, kNormalFilterInfoSize);
    TestChain chain;
    CImg img;
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    EXPECT_EQ(chain.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(chain.setInfoFirst(img, nullptr), RTN_PAR);
    EXPECT_EQ(chain.Settings().ulSize, kNormalFilterSettingsSimplexSize);
    EXPECT_EQ(chain.Settings().NormalFilterInfo[0].pGRCInfo, &r.grc);
}

// The shortest form lacks the pattern and noise filters: their switches read off
// however the caller's slot was filled past its size.
TEST(NormalFilterSettings, ShortFormSwitchesTheLaterStepsOff) {
    Records r;
    tagNORMALFILTERSETTINGS s = simplex(1, 1);
    s.ulSize = 164;
    s.NormalFilterInfo[0] = fullSlot(r, kNormalFilterInfoSize56);
    TestChain chain;
    CImg img = toCImg(PixelImage::bits(16, 4));
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    // The caller's slot does hold pointers for both steps, but they lie past its 56 bytes. The
    // steps answer RTN_OK as they do when switched off.
    EXPECT_EQ(chain.execEPubFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);
    EXPECT_EQ(chain.execBinIPFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);
    // A null m_pIP means the step object was never built, which is a stronger check than the
    // return code. The tone and rotation tests use the same sign.
    EXPECT_EQ(chain.m_EPubFilter[0].m_pIP, nullptr);
    EXPECT_EQ(chain.m_BinIPFilter[0].m_pIP, nullptr);
}

// ---------------------------------------------------------------------------
// Consistency between the steps of a side
// ---------------------------------------------------------------------------

struct ConsistencyCase {
    const char* name;
    // The value -1 leaves pGrayToBinaryInfo null, which is not the same as method 0.
    int32_t method;  // -1: no binarisation record
    bool erase;
    bool detect;
    uint8_t brightness;  // 0 and 0: no tone record
    uint8_t contrast;
    int32_t result;
};

class Consistency : public testing::TestWithParam<ConsistencyCase> {};

// The same slot is tried on the front of a one-sided record and on the back of a two-sided one,
// because setInfo has to apply the rules to each side it reads.
TEST_P(Consistency, WholePageBinarisationExcludesItsNeighbours) {
    const ConsistencyCase& c = GetParam();
    Records r;
    r.grc.ucBrightness = c.brightness;
    r.grc.ucContrast = c.contrast;
    tagNORMALFILTERINFO n{};
    n.ulSize = kNormalFilterInfoSize;
    if (c.method >= 0) {
        r.binary.Method = uint32_t(c.method);
        n.pGrayToBinaryInfo = &r.binary;
    }
    n.pEraseBackPageInfo = c.erase ? &r.erase : nullptr;
    n.pDetectColorOrGrayInfo = c.detect ? &r.detect : nullptr;
    // The record is attached when either value is non-zero, so the rows with only one of them set
    // do reach the filter with a tone record and show that half a tone setting is not a conflict.
    n.pGRCInfo = c.brightness != 0 || c.contrast != 0 ? &r.grc : nullptr;
    CImg img;
    {
        TestChain chain;
        tagNORMALFILTERSETTINGS s = simplex(1, 1);
        s.NormalFilterInfo[0] = n;
        EXPECT_EQ(chain.setInfo(img, &s), c.result) << "front";
    }
    {
        // The back is checked as well, after a sound front.
        TestChain chain;
        // The front slot keeps only its size and has no steps on, so a refusal here can come only
        // from the back.
        tagNORMALFILTERSETTINGS s = duplex(1, 1);
        s.NormalFilterInfo[1] = n;
        EXPECT_EQ(chain.setInfo(img, &s), c.result) << "back";
    }
}

// With method 8, bleed-through removal is refused whether or not detection is on. Tone is refused
// only when brightness and contrast are both non-zero and there is no detection record: 10 and 10
// gives RTN_SET, while 10 and 0 passes. Method 1 and no binarisation accept the same neighbours.
INSTANTIATE_TEST_SUITE_P(
    Cases, Consistency,
    testing::Values(ConsistencyCase{"Method8WithBleedThrough", 8, true, false, 0, 0, RTN_SET},
                    ConsistencyCase{"Method8WithBleedThroughAndDetection", 8, true, true, 0, 0, RTN_SET},
                    ConsistencyCase{"Method8DetectionAndTone", 8, false, true, 10, 10, RTN_OK},
                    ConsistencyCase{"Method8Tone", 8, false, false, 10, 10, RTN_SET},
                    ConsistencyCase{"Method8ToneWithoutContrast", 8, false, false, 10, 0, RTN_OK},
                    ConsistencyCase{"Method8ToneWithoutBrightness", 8, false, false, 0, 10, RTN_OK},
                    ConsistencyCase{"Method8Alone", 8, false, false, 0, 0, RTN_OK},
                    ConsistencyCase{"Method1WithBleedThroughAndTone", 1, true, false, 10, 10, RTN_OK},
                    ConsistencyCase{"NoBinarisation", -1, true, false, 10, 10, RTN_OK}),
    [](const testing::TestParamInfo<ConsistencyCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Tone modes and flags
// ---------------------------------------------------------------------------

struct ToneCase {
    const char* name;
    int32_t outBps, outSpp;
    // Any non-zero value counts as on, which is why one row uses 7.
    uint32_t photo;
    int32_t method;  // -1: no binarisation record
    int32_t result;
    // Mode and flags are compared only when the step succeeds; in a row that expects a refusal
    // they are mere filler.
    ColorMode mode;
    bool photoFlag, diffusionFlag;
};

class ToneMode : public testing::TestWithParam<ToneCase> {};

// The tone step takes its mode from the output depth and sample count in the settings, and its two
// flags from the photo switch and the binarisation method.
TEST_P(ToneMode, OutputDecidesModeAndFlags) {
    const ToneCase& c = GetParam();
    Records r;
    tagNORMALFILTERSETTINGS s = simplex(c.outBps, c.outSpp);
    tagNORMALFILTERINFO& n = s.NormalFilterInfo[0];
    n.pGRCInfo = &r.grc;
    n.bPhotoMode = c.photo;
    if (c.method >= 0) {
        r.binary.Method = uint32_t(c.method);
        n.pGrayToBinaryInfo = &r.binary;
    }
    TestChain chain;
    // A black and white output still gets an 8-bit gray page here, so the mode expected in those
    // rows cannot come from the image.
    CImg img = toCImg(c.outSpp == 3 ? colourPage() : grayPage());
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    ASSERT_EQ(chain.execGRC(img, SIDE_FRONT, IMAGESTATE_COMPLETE), c.result);
    if (c.result != RTN_OK) {
        // The refusal comes before the step is built, so nothing is left behind with half its
        // parameters.
        EXPECT_EQ(chain.m_GRC[0].m_pIP, nullptr);
        return;
    }
    const CGRC* step = chain.m_GRC[0].m_pIP;
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Mode(), c.mode);
    EXPECT_EQ(step->Photo(), c.photoFlag);
    EXPECT_EQ(step->ErrorDiffusion(), c.diffusionFlag);
}

// The photo switch matters for colour and gray output and is ignored for black and white. There,
// method 1 turns error diffusion on while 0 and 13 leave it off, and having no binarisation record
// is refused. Method 1 with colour output does not set the diffusion flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneMode,
    testing::Values(ToneCase{"ColourPhoto", 8, 3, 1, -1, RTN_OK, COLORMODE_COLOR, true, false},
                    ToneCase{"Colour", 8, 3, 0, 1, RTN_OK, COLORMODE_COLOR, false, false},
                    ToneCase{"GrayPhoto", 8, 1, 7, -1, RTN_OK, COLORMODE_GRAY, true, false},
                    ToneCase{"BlackWhiteDiffusion", 1, 1, 1, 1, RTN_OK, COLORMODE_BW, false, true},
                    ToneCase{"BlackWhiteSlice", 1, 1, 1, 0, RTN_OK, COLORMODE_BW, false, false},
                    ToneCase{"BlackWhiteDoubleCubic", 1, 1, 0, 13, RTN_OK, COLORMODE_BW, false, false},
                    ToneCase{"BlackWhiteWithoutBinarisation", 1, 1, 0, -1, RTN_PAR, COLORMODE_BW, false,
                             false}),
    [](const testing::TestParamInfo<ToneCase>& p) { return std::string(p.param.name); });

// In the single-step entry the fourth argument ends up as error diffusion and the fifth as photo.
// Just one of them is true in each call, so mixing up their order would be noticed.
TEST(NormalFilterTone, SingleStepSwapsItsFlags) {
    Records r;
    TestChain chain;
    CImg bw = toCImg(grayPage());
    ASSERT_EQ(chain.GRC(bw, &r.grc, COLORMODE_BW, true, false), RTN_OK);
    EXPECT_TRUE(chain.m_GRC[0].m_pIP->ErrorDiffusion());
    CImg gray = toCImg(grayPage());
    ASSERT_EQ(chain.GRC(gray, &r.grc, COLORMODE_GRAY, false, true), RTN_OK);
    EXPECT_TRUE(chain.m_GRC[0].m_pIP->Photo());
}

// A joined page of 1001 columns: the front's tone over 0..499, the back's over
// 500..999, the odd column untouched.
TEST(NormalFilterTone, FolioPageTonesEachHalfBySide) {
    Records front, back;
    // With brightness and contrast at 0 the result comes from the gray table. A flat table turns
    // any gray into one known value, so a pixel shows at once which side's record touched it.
    for (tagGRCINFO* g : {&front.grc, &back.grc}) {
        g->ucBrightness = 0;
        g->ucContrast = 0;
    }
    std::memset(front.grc.ucGrayTable, 10, 256);
    std::memset(back.grc.ucGrayTable, 20, 256);
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    s.NormalFilterInfo[0].pGRCInfo = &front.grc;
    s.NormalFilterInfo[1].pGRCInfo = &back.grc;
    s.bFolio = 1;
    TestChain chain;
    // Half of 1001 in whole numbers is 500, which leaves column 1000 outside both halves at its
    // starting value of 128.
    CImg img = toCImg(PixelImage::gray(1001, 2, 128));
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    ASSERT_EQ(chain.execGRCFolio(img, IMAGESTATE_COMPLETE), RTN_OK);
    // Each half is toned by its own record, yet the header must describe the full page afterwards:
    // full width and an offset of 0.
    EXPECT_EQ(info(img).lWidth, 1001);
    EXPECT_EQ(info(img).lXpos, 0);
    const std::vector<uint8_t> px = bytes(img);
    for (int32_t y = 0; y < 2; ++y) {
        // Rows are lSync bytes apart, which may be more than the 1001 pixels of the width, so the
        // row start must not be worked out from the width.
        const uint8_t* row = px.data() + y * info(img).lSync;
        EXPECT_EQ(row[0], 10);
        EXPECT_EQ(row[499], 10);
        EXPECT_EQ(row[500], 20);
        EXPECT_EQ(row[999], 20);
        EXPECT_EQ(row[1000], 128);
    }
    // An empty image is a success with nothing to do. A band held back by an earlier step can
    // therefore pass through here.
    CImg empty;
    EXPECT_EQ(chain.execGRCFolio(empty, IMAGESTATE_COMPLETE), RTN_OK);
}

// ---------------------------------------------------------------------------
// Rotation of either side
// ---------------------------------------------------------------------------

struct RotationCase {
    const char* name;
    int32_t side;
    // The value is written straight into the record, so the rotation rule is tested without
    // running any detection.
    int32_t detected;  // nDeg of the text-direction record; -1: no record
    int32_t degree;    // lDegree of the rotation record; -1: no record
    int32_t handed;    // degree the step receives; -1: the step does not run
};

class Rotation : public testing::TestWithParam<RotationCase> {};

// The degree reaches the step as a sum of the requested turn and the correction for the detected
// direction, and the side decides how the requested turn is read.
TEST_P(Rotation, DegreeHandedToTheStep) {
    const RotationCase& c = GetParam();
    Records r;
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    tagNORMALFILTERINFO& n = s.NormalFilterInfo[c.side];
    // Zero is a real answer, upright text, and differs from having no record: the first still runs
    // the rotation step, the second does not.
    if (c.detected >= 0) {
        r.text.nDeg = c.detected;
        n.pTextImageDirectionInfo = &r.text;
    }
    if (c.degree >= 0) {
        r.rotate.lDegree = c.degree;
        n.pRotate90xInfo = &r.rotate;
    }
    TestChain chain;
    CImg img = toCImg(PixelImage::gray(6, 4, 200));
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    ASSERT_EQ(chain.execRotate90x(img, c.side, IMAGESTATE_COMPLETE), RTN_OK);
    const CRotate90x* step = chain.m_Rotate90x[c.side].m_pIP;
    if (c.handed < 0) {
        EXPECT_EQ(step, nullptr);
        EXPECT_EQ(info(img).lWidth, 6);
        return;
    }
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Info().lDegree, c.handed);
    // Only odd multiples of 90 swap the sides. 90 and 270 make the 6 by 4 image 4 wide, whereas
    // 360 and 540 are whole multiples of 180 and leave it 6 wide.
    const bool quarter = c.handed % 180 != 0;
    EXPECT_EQ(info(img).lWidth, quarter ? 4 : 6);
    // The caller's records are left as they were.
    EXPECT_EQ(r.rotate.lDegree, c.degree >= 0 ? c.degree : 90);
}

// The rows fit one rule. A requested turn d counts as d on the front and 360 - d on the back, and
// a detected angle a adds 360 - a. Back with 90 and 90 gives 270 + 270 = 540; front with 90 and 90
// gives 90 + 270 = 360. The sum is not reduced below 360, and the step runs even when the sum is 0
// or 360.
INSTANTIATE_TEST_SUITE_P(Cases, Rotation,
                         testing::Values(RotationCase{"BackDetected90Turn90", SIDE_BACK, 90, 90, 540},
                                         RotationCase{"FrontDetected90Turn90", SIDE_FRONT, 90, 90, 360},
                                         RotationCase{"FrontNothing", SIDE_FRONT, -1, -1, -1},
                                         RotationCase{"BackNothing", SIDE_BACK, -1, -1, -1},
                                         RotationCase{"FrontTurn90", SIDE_FRONT, -1, 90, 90},
                                         RotationCase{"BackTurn90", SIDE_BACK, -1, 90, 270},
                                         RotationCase{"FrontTurn0", SIDE_FRONT, -1, 0, 0},
                                         RotationCase{"FrontDetected270", SIDE_FRONT, 270, -1, 90},
                                         RotationCase{"BackDetected180", SIDE_BACK, 180, -1, 180},
                                         RotationCase{"FrontUpright", SIDE_FRONT, 0, -1, 360}),
                         [](const testing::TestParamInfo<RotationCase>& p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// Text direction by bands
// ---------------------------------------------------------------------------

TEST(NormalFilterText, AngleOnlyAfterTheWholePage) {
    // The fake answers with fixed angles and records its calls, so the test can tell both what was
    // reported and how often detection ran.
    FakeEngine engine;
    engine.degreesOut = 90;
    engine.radiansOut = 1.5;
    Records r;
    tagNORMALFILTERSETTINGS s = simplex(8, 1);
    s.NormalFilterInfo[0].pTextImageDirectionInfo = &r.text;
    TestChain chain(&engine);
    const PixelImage page = grayPage();

    // Two pages: the second one's bands must not show the first one's answer.
    const int32_t states[] = {IMAGESTATE_FIRST, IMAGESTATE_MIDDLE, IMAGESTATE_LAST,
                              IMAGESTATE_FIRST, IMAGESTATE_MIDDLE, IMAGESTATE_LAST};
    int32_t y = 0;
    for (int32_t state : states) {
        if (state == IMAGESTATE_FIRST) {
            y = 0;
        }
        // Stale values are planted before each band. Seeing 0 afterwards proves that the step
        // clears the record itself while the page is incomplete, and does not merely leave it
        // alone.
        r.text.nDeg = 45;
        r.text.dRad = 0.7;
        // The 72 rows go in as 20, 20 and 32.
        const int32_t lines = state == IMAGESTATE_LAST ? page.height - y : 20;
        CImg b = toCImgRows(page, y, lines);
        y += lines;
        ASSERT_EQ(chain.setInfo(b, &s), RTN_OK);
        ASSERT_EQ(chain.execTextImageDirection(b, SIDE_FRONT, state), RTN_OK);
        if (state == IMAGESTATE_LAST) {
            EXPECT_EQ(r.text.nDeg, 90);
            EXPECT_DOUBLE_EQ(r.text.dRad, 1.5);
            // The whole page comes out unchanged.
            EXPECT_EQ(bytes(b), page.px);
        } else {
            // Early bands are taken in and come out null, since the angle needs the whole page.
            // Callers must cope with an empty image until the last band.
            EXPECT_EQ(r.text.nDeg, 0) << "state " << state;
            EXPECT_EQ(r.text.dRad, 0.0);
            EXPECT_TRUE(b.isNull());
        }
    }
    // Detection ran once for each page, not once for each of the six bands.
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "spdetect"), 2);
}

// ---------------------------------------------------------------------------
// The chain over a page, one optional step at a time
// ---------------------------------------------------------------------------

struct ChainCase {
    const char* name;
    bool grayInput;
    int32_t outBps, outSpp;
    // Switches the step on by pointing the slot at the given records. They have to stay alive
    // until the chain has run, and the step may write its answer into them.
    std::function<void(tagNORMALFILTERINFO&, Records&)> on;
    // The same work by the single-step entries of another filter.
    std::function<int32_t(TestChain&, CImg&, Records&)> alone;
};

// One engine shared by the chain tests that need a fixed answer. It lives for the whole run and
// its call list keeps growing across tests, so call counts should be checked on a local engine
// instead, as the text-direction test does.
FakeEngine& turnedEngine() {
    static FakeEngine engine = [] {
        FakeEngine e;
        e.degreesOut = 90;
        e.radiansOut = 1.5707963;
        return e;
    }();
    return engine;
}

// The first function sets up the chain and the second gives the reference result. ColorToGray has
// no switch of its own: asking for one sample a pixel from a colour page is enough to bring it in,
// which is why its setup is empty.
const ChainCase kChainCases[] = {
    {"AllOff", false, 8, 3, [](tagNORMALFILTERINFO&, Records&) {},
     [](TestChain&, CImg&, Records&) { return RTN_OK; }},
    {"EraseBackPage", false, 8, 3,
     [](tagNORMALFILTERINFO& n, Records& r) { n.pEraseBackPageInfo = &r.erase; },
     [](TestChain& c, CImg& img, Records& r) { return c.EraseBackPage(img, &r.erase); }},
    {"DropOutColor", false, 8, 3,
     [](tagNORMALFILTERINFO& n, Records& r) { n.pDropOutColorInfo = &r.dropOut; },
     [](TestChain& c, CImg& img, Records& r) { return c.DropOutColor(img, &r.dropOut); }},
    {"EmphasisColor", false, 8, 3,
     [](tagNORMALFILTERINFO& n, Records& r) { n.pEmphasisColorInfo = &r.emphasis; },
     [](TestChain& c, CImg& img, Records& r) { return c.EmphasisColor(img, &r.emphasis); }},
    {"ColorToGray", false, 8, 1, [](tagNORMALFILTERINFO&, Records&) {},
     [](TestChain& c, CImg& img, Records&) { return c.ColorToGray(img); }},
    {"GRC", false, 8, 3, [](tagNORMALFILTERINFO& n, Records& r) { n.pGRCInfo = &r.grc; },
     [](TestChain& c, CImg& img, Records& r) { return c.GRC(img, &r.grc, COLORMODE_COLOR, false, false); }},
    {"EmphasisEdge", false, 8, 3, [](tagNORMALFILTERINFO& n, Records& r) { n.pEmphasisEdgeInfo = &r.edge; },
     [](TestChain& c, CImg& img, Records& r) { return c.EmphasisEdge(img, &r.edge); }},
    // The detected turn puts the page upright.
    {"TextImageDirection", true, 8, 1,
     [](tagNORMALFILTERINFO& n, Records& r) { n.pTextImageDirectionInfo = &r.text; },
     [](TestChain& c, CImg& img, Records&) {
         // The engine reports 90, and by the front's rule the turn is 360 - 90 = 270. No rotation
         // record is set in this case, so detection alone must bring the rotation about.
         tagROTATE90XINFO turn{kRotate90xInfoSize, 270};
         return c.Rotate90x(img, &turn);
     }},
    {"Rotate90x", true, 8, 1, [](tagNORMALFILTERINFO& n, Records& r) { n.pRotate90xInfo = &r.rotate; },
     [](TestChain& c, CImg& img, Records& r) { return c.Rotate90x(img, &r.rotate); }},
    {"IsBlankPage", true, 8, 1, [](tagNORMALFILTERINFO& n, Records& r) { n.pBlankPageInfo = &r.blank; },
     [](TestChain& c, CImg& img, Records& r) { return c.IsBlankPage(img, &r.blank); }},
    {"GrayToBinary", true, 1, 1, [](tagNORMALFILTERINFO& n, Records& r) { n.pGrayToBinaryInfo = &r.binary; },
     [](TestChain& c, CImg& img, Records& r) { return c.GrayToBinary(img, &r.binary); }},
    {"Inverse", true, 8, 1, [](tagNORMALFILTERINFO& n, Records&) { n.bInverse = 1; },
     [](TestChain& c, CImg& img, Records&) { return c.Inverse(img); }},
};

class ChainSteps : public testing::TestWithParam<ChainCase> {};

// The page is worked twice, once by the whole chain and once by the single-step entry. Equal
// pictures mean that the chosen step ran with the right parameters and that no other step altered
// the page.
TEST_P(ChainSteps, ChainRunsExactlyTheStepsSwitchedOn) {
    const ChainCase& c = GetParam();
    const PixelImage page = c.grayInput ? grayPage() : colourPage();

    Records chained;
    tagNORMALFILTERSETTINGS s = simplex(c.outBps, c.outSpp);
    c.on(s.NormalFilterInfo[0], chained);
    TestChain chain(&turnedEngine());
    CImg img = toCImg(page);
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    ASSERT_EQ(chain.execNormalFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);

    // A second set of records keeps answers apart: the blank-page flag is written by the step, and
    // with shared records the comparison below would match itself.
    Records single;
    TestChain alone(&turnedEngine());
    CImg expected = toCImg(page);
    ASSERT_EQ(c.alone(alone, expected, single), RTN_OK);
    EXPECT_EQ(picture(img), picture(expected));
    EXPECT_EQ(chained.blank.bBlankPage, single.blank.bBlankPage);
    // Without this check a case would also pass if both routes did nothing. The two names left out
    // are those whose page is meant to stay as it was.
    if (std::string(c.name) != "AllOff" && std::string(c.name) != "IsBlankPage") {
        EXPECT_NE(picture(img).px, page.px) << "the step did nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, ChainSteps, testing::ValuesIn(kChainCases),
                         [](const testing::TestParamInfo<ChainCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(NormalFilterChain, StepFailureStopsTheChain) {
    Records r;
    // setInfo does not look into this record's size, so it still answers RTN_OK. The refusal comes
    // only when the chain reaches the step, and that lets the test watch a failure midway.
    r.binary.ulSize = 15;  // refused by the binarisation step
    tagNORMALFILTERSETTINGS s = simplex(1, 1);
    s.NormalFilterInfo[0].pGrayToBinaryInfo = &r.binary;
    s.NormalFilterInfo[0].bInverse = 1;
    TestChain chain;
    const PixelImage page = grayPage();
    CImg img = toCImg(page);
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    // The step's own code is handed back unchanged as the result of the chain.
    EXPECT_EQ(chain.execNormalFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_PAR);
    EXPECT_EQ(bytes(img), page.px);  // inversion never ran
}

TEST(NormalFilterChain, BasePlaceholdersAnswerNotSupported) {
    BareChain chain;
    tagNORMALFILTERSETTINGS s = simplex(8, 1);
    CImg img = toCImg(grayPage());
    ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
    // No optional step is on, yet the chain fails, so it calls at least one placeholder regardless
    // of the switches. A model filter must therefore override them even if only to answer RTN_OK.
    EXPECT_EQ(chain.execNormalFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_NOTSUPPORTED);
    EXPECT_EQ(chain.execSkewCorrection(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_NOTSUPPORTED);
    EXPECT_EQ(chain.execAutoSize(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_NOTSUPPORTED);
}

// ---------------------------------------------------------------------------
// Band invariance
// ---------------------------------------------------------------------------

struct BandCase {
    const char* name;
    int32_t outBps, outSpp;
    std::function<void(tagNORMALFILTERINFO&, Records&)> on;
};

// Chains of several steps, since rows held back by one step change the bands the next one sees. In
// the first, the detected 90 and the requested 90 add up to 270 + 90 = 360, a full turn; the
// second has only the requested 90, so its page comes out with its sides swapped.
const BandCase kBandCases[] = {
    {"ColourToBlackWhite", 1, 1,
     [](tagNORMALFILTERINFO& n, Records& r) {
         n.pEraseBackPageInfo = &r.erase;
         n.pEmphasisColorInfo = &r.emphasis;
         n.pGRCInfo = &r.grc;
         n.pEmphasisEdgeInfo = &r.edge;
         n.pTextImageDirectionInfo = &r.text;
         n.pRotate90xInfo = &r.rotate;
         n.pBlankPageInfo = &r.blank;
         n.pGrayToBinaryInfo = &r.binary;
         n.bInverse = 1;
     }},
    {"WholePageBinarisation", 1, 1,
     [](tagNORMALFILTERINFO& n, Records& r) {
         // The method is changed before the slot is used, because the slot holds only a pointer to
         // this record.
         r.binary.Method = CGrayToBinary::kMethodAdaptiveRegion;
         n.pDropOutColorInfo = &r.dropOut;
         n.pGrayToBinaryInfo = &r.binary;
         n.pRotate90xInfo = &r.rotate;
     }},
    {"ColourOut", 8, 3,
     [](tagNORMALFILTERINFO& n, Records& r) {
         n.pGRCInfo = &r.grc;
         n.bPhotoMode = 1;
         n.pEmphasisEdgeInfo = &r.edge;
         n.pBlankPageInfo = &r.blank;
     }},
};

class ChainBands : public testing::TestWithParam<BandCase> {};

// The page done in one piece is the yardstick. The banded runs must match it in pixels and also in
// the answers left in the records.
TEST_P(ChainBands, BandsGiveTheWholePagesResult) {
    const BandCase& c = GetParam();
    const PixelImage page = colourPage();

    Records whole;
    tagNORMALFILTERSETTINGS s = simplex(c.outBps, c.outSpp);
    c.on(s.NormalFilterInfo[0], whole);
    TestChain wholeChain(&turnedEngine());
    CImg img = toCImg(page);
    ASSERT_EQ(wholeChain.setInfo(img, &s), RTN_OK);
    ASSERT_EQ(wholeChain.execNormalFilter(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);
    const Picture expected = picture(img);
    // Two empty pictures would compare equal, so the yardstick must hold pixels before it is worth
    // anything.
    ASSERT_FALSE(expected.px.empty());

    // A page broken off after two bands, then two pages through the same filter:
    // each first band starts afresh.
    TestChain banded(&turnedEngine());
    {
        Records r;
        tagNORMALFILTERSETTINGS b = simplex(c.outBps, c.outSpp);
        c.on(b.NormalFilterInfo[0], r);
        for (int32_t state : {IMAGESTATE_FIRST, IMAGESTATE_MIDDLE}) {
            // Both calls feed the same top nine rows. Their content does not matter: they only
            // leave rows waiting in the steps, with no last band to flush them.
            CImg part = toCImgRows(page, 0, 9);
            ASSERT_EQ(banded.setInfo(part, &b), RTN_OK);
            ASSERT_EQ(banded.execNormalFilter(part, SIDE_FRONT, state), RTN_OK);
        }
    }
    // The first round shows that the abandoned page has been dropped, the second that a page
    // finished properly leaves nothing behind either.
    for (int32_t pageNo = 0; pageNo < 2; ++pageNo) {
        Records r;
        tagNORMALFILTERSETTINGS b = simplex(c.outBps, c.outSpp);
        c.on(b.NormalFilterInfo[0], r);
        // With 72 rows the bands are 7, 13, 1, 20 and the remaining 31. Uneven heights, including
        // a single row, put the seams at unrelated places.
        EXPECT_EQ(runInBands(banded, b, page, {7, 13, 1, 20}), expected) << "page " << pageNo;
        // The blank flag and the angle belong to the page as a whole, so they are compared once
        // the last band has gone through.
        EXPECT_EQ(r.blank.bBlankPage, whole.blank.bBlankPage);
        EXPECT_EQ(r.text.nDeg, whole.text.nDeg);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainBands, testing::ValuesIn(kBandCases),
                         [](const testing::TestParamInfo<BandCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Two images
// ---------------------------------------------------------------------------

TEST(NormalFilterTwoSides, WithoutFolioEachSideHasItsSettings) {
    Records fr, br;
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    // The sides get different steps, a turn for the front and an inversion for the back, so a step
    // run with the wrong slot would show up in one of the pictures.
    s.NormalFilterInfo[0].pRotate90xInfo = &fr.rotate;
    s.NormalFilterInfo[1].bInverse = 1;
    TestChain chain;
    const PixelImage page = grayPage();
    CImg front = toCImg(page), back = toCImg(page);
    // One call with the front image supplies the settings for both sides.
    ASSERT_EQ(chain.setInfo(front, &s), RTN_OK);
    ASSERT_EQ(chain.execNormalFilter(front, back, IMAGESTATE_COMPLETE), RTN_OK);

    TestChain alone;
    CImg frontExpected = toCImg(page), backExpected = toCImg(page);
    ASSERT_EQ(alone.Rotate90x(frontExpected, &fr.rotate), RTN_OK);
    ASSERT_EQ(alone.Inverse(backExpected), RTN_OK);
    EXPECT_EQ(picture(front), picture(frontExpected));
    EXPECT_EQ(picture(back), picture(backExpected));
}

TEST(NormalFilterTwoSides, FolioJoinsThenTurnsTheJoinedPage) {
    Records fr, br;
    br.rotate.lDegree = 180;  // set aside while the sides are joined
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    s.bFolio = 1;
    s.NormalFilterInfo[0].pRotate90xInfo = &fr.rotate;
    s.NormalFilterInfo[1].pRotate90xInfo = &br.rotate;
    // Only the back is inverted, which has to happen before the join; afterwards the step would
    // hit the front's half as well.
    s.NormalFilterInfo[1].bInverse = 1;
    TestChain chain;
    const PixelImage frontPage = grayPage();
    PixelImage backPage = grayPage();
    // Different content on the two sides makes swapped halves visible.
    backPage.randomize(5);
    CImg front = toCImg(frontPage), back = toCImg(backPage);
    ASSERT_EQ(chain.setInfo(front, &s), RTN_OK);
    ASSERT_EQ(chain.execNormalFilter(front, back, IMAGESTATE_COMPLETE), RTN_OK);
    EXPECT_TRUE(back.isNull());
    // The folio switch and the back's rotation are back in place after the run, so the same
    // settings work for the next pair of pages.
    EXPECT_EQ(chain.Settings().bFolio, 1);
    EXPECT_EQ(chain.Settings().NormalFilterInfo[1].pRotate90xInfo, &br.rotate);

    TestChain alone;
    // The expected page is built by hand in the order the chain must follow: the back's own step,
    // the join with the front on the left, then the front's turn over the whole. The 180 of the
    // back is never applied.
    CImg left = toCImg(frontPage), right = toCImg(backPage), joined;
    ASSERT_EQ(alone.Inverse(right), RTN_OK);
    ASSERT_EQ(alone.PutImageOnSide(joined, left, right), RTN_OK);
    // Two pages of 96 columns join into 192 before the turn.
    EXPECT_EQ(info(joined).lWidth, 2 * frontPage.width);
    ASSERT_EQ(alone.Rotate90x(joined, &fr.rotate), RTN_OK);
    EXPECT_EQ(picture(front), picture(joined));
}

TEST(NormalFilterTwoSides, FolioWithBlankPageTestIsRefused) {
    Records fr, br;
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    s.bFolio = 1;
    // A blank-page record on one side is enough. setInfo accepts the combination, and the refusal
    // comes when the two images are processed.
    s.NormalFilterInfo[1].pBlankPageInfo = &br.blank;
    TestChain chain;
    CImg front = toCImg(grayPage()), back = toCImg(grayPage());
    ASSERT_EQ(chain.setInfo(front, &s), RTN_OK);
    EXPECT_EQ(chain.execNormalFilter(front, back, IMAGESTATE_COMPLETE), RTN_PAR);
}

TEST(NormalFilterTwoSides, EmptyFrontJoinsIntoTheBack) {
    tagNORMALFILTERSETTINGS s = duplex(8, 1);
    s.bFolio = 1;
    TestChain chain;
    const PixelImage page = grayPage();
    CImg front, back = toCImg(page);
    ASSERT_EQ(chain.setInfo(back, &s), RTN_OK);
    ASSERT_EQ(chain.execPutImageOnSide(front, back, IMAGESTATE_COMPLETE, nullptr, nullptr), RTN_OK);
    // With no front, the result stays in the back image and the front remains null, the reverse of
    // the usual join, where the back is emptied. A caller has to look at both.
    EXPECT_TRUE(front.isNull());
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(info(back).lHeight, page.height);
}

// ---------------------------------------------------------------------------
// Parameters, band states, the text-direction path and the log
// ---------------------------------------------------------------------------

TEST(NormalFilterParameters, BlankRecordOfAnotherSizeIsRefused) {
    Records r;
    r.blank.ulSize = 11;
    // Set to 1 beforehand so the check after the call can tell that a refused record is not
    // written to.
    r.blank.bBlankPage = 1;
    TestChain chain;
    CImg img = toCImg(grayPage());
    EXPECT_EQ(chain.IsBlankPage(img, &r.blank), RTN_PAR);
    EXPECT_EQ(r.blank.bBlankPage, 1);
    // A null record is answered with RTN_PAR too, before any work on the image.
    EXPECT_EQ(chain.EmphasisEdge(img, nullptr), RTN_PAR);
}

TEST(NormalFilterOcrPath, PathIsCopiedWithinItsBuffer) {
    TestChain chain;
    EXPECT_EQ(chain.setOcrPath(nullptr), -1);
    // The buffer size includes the terminating zero, so the longest path that fits is one
    // character shorter than kOcrPathSize.
    const std::string fits(CNormalFilter::kOcrPathSize - 1, 'a');
    EXPECT_EQ(chain.setOcrPath(fits.c_str()), 0);
    EXPECT_EQ(std::string(chain.OcrPath()), fits);
    const std::string tooLong(CNormalFilter::kOcrPathSize, 'b');
    // A path that is too long is refused whole, not cut, and the one set before stays in force.
    EXPECT_EQ(chain.setOcrPath(tooLong.c_str()), -1);
    EXPECT_EQ(std::string(chain.OcrPath()), fits);
    // A short path after the long one shows that no tail of the old text remains behind the new
    // end.
    EXPECT_EQ(chain.setOcrPath("/usr/share/ocr"), 0);
    EXPECT_STREQ(chain.OcrPath(), "/usr/share/ocr");
}

class NormalFilterLog : public testing::Test {
protected:
    // The logger is shared by the whole process, so it is released even when a test stops early;
    // otherwise the next test would start with a log open. TearDown runs before dir is destroyed,
    // so the file is closed first.
    void TearDown() override { Vum::VumLogger::releaseLogger(); }
    ztq::test::TempDir dir;
};

TEST_F(NormalFilterLog, StateOutsideTheFourGivesSequenceErrorAndItsLine) {
    const auto path = dir / "chain.log";
    // The empty file is created up front, and the assertion below confirms that the logger took it
    // before anything relies on its lines.
    ztq::test::writeFile(path, "");
    Vum::VumLogger::createLogger(path.c_str());
    ASSERT_TRUE(Vum::VumLogger::isLogOn());
    const PixelImage page = grayPage();
    {
        tagNORMALFILTERSETTINGS s = simplex(8, 1);
        s.NormalFilterInfo[0].bInverse = 1;
        TestChain chain;  // keeps the log already open
        CImg img = toCImg(page);
        ASSERT_EQ(chain.setInfo(img, &s), RTN_OK);
        // State 7 is none of first, middle, last or complete. The step refuses it before touching
        // the pixels, and the next call shows that the refusal does not block a valid state.
        EXPECT_EQ(chain.execInverse(img, SIDE_FRONT, 7), RTN_SEQ);
        EXPECT_EQ(bytes(img), page.px);
        EXPECT_EQ(chain.execInverse(img, SIDE_FRONT, IMAGESTATE_COMPLETE), RTN_OK);
    }
    // Destroying the filter closed the log.
    EXPECT_FALSE(Vum::VumLogger::isLogOn());
    // Read only after the filter is gone, when the log has been closed and its lines are in the
    // file.
    const std::string log = ztq::test::readFile(path);
    // The number in brackets is the state passed in and the last one is the result, so RTN_SEQ
    // appears as 4. In the second line the 0 in brackets is IMAGESTATE_COMPLETE and the other is
    // RTN_OK. The text before the step name is matched down to its 23 blanks.
    EXPECT_NE(log.find(std::string(23, ' ') + "Inverse.IP[7] return 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(23, ' ') + "Inverse.IP[0] return 0\n"), std::string::npos) << log;
}

TEST_F(NormalFilterLog, OpensOnlyWhenItsFileExists) {
    // If the default file is present, making a filter may open it, and the expectation below would
    // then say nothing about the rule being tested.
    if (std::filesystem::exists(Vum::VumLogger::kDefaultPath)) {
        GTEST_SKIP() << Vum::VumLogger::kDefaultPath << " exists on this machine";
    }
    // Making the filter is the whole action here: with no file at the default path, logging must
    // stay off and no log be opened.
    TestChain chain;
    EXPECT_FALSE(Vum::VumLogger::isLogOn());
}
