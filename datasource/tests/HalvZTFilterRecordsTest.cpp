// The settings records the scanner object builds from its scan parameters, the final
// filter's dictionary, and which library entry a band goes to with which error.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"

namespace {

using namespace halvzt;
namespace vr = Vum::Rastro;
namespace rz = Vum::Rastro::ZTQ417;
namespace plist = ztq::plist;

// Lengths are in 1200ths of an inch: 10200 is 8.5 inches, so 2550 pixels at 300 dpi and 5100 at
// 600 dpi. The expected pixel numbers below come from value x resolution / 1200.
constexpr uint32_t kMaxWidth = 10200;
// The longest window in the same unit. At 300 dpi it gives 20000 x 300 / 1200 = 5000 lines, the
// output height the auto-size case expects.
constexpr uint32_t kMaxLength = 20000;

// A 300 dpi gray simplex letter page as StartScan leaves the parameters.
tagScanParam GrayPage() {
    // The cases change this page one or two settings at a time and expect every optional step they
    // do not name to be off, so switching a step on here would break unrelated cases.
    tagScanParam p;
    p.ulResolution = 300;
    // In pixels at 300 dpi the area starts at 600 / 4 = 150 across and 100 / 4 = 25 down, and it
    // is 9600 / 4 = 2400 wide and 13200 / 4 = 3300 long. The length therefore has to agree with
    // the 3300 rows set below.
    p.fLeft = 600;
    p.fTop = 100;
    p.fWidth = 9600;
    p.fLength = 13200;
    p.ulPixelType = kPixelGray;
    p.ulScanXRes = p.ulScanYRes = 300;
    p.ulRawRows = 3300;
    p.ulOutRows = 3300;
    p.ulChannels = 1;
    p.ulOrientation = 1;
    // Brightness 128 and contrast level 4 both arrive in the tone record as 128, the middle of a
    // byte.
    p.ulBrightnessFront = p.ulBrightnessBack = 128;
    p.ulContrastFront = p.ulContrastBack = 4;
    // Each tone table maps a value to itself, on both sides and in all four channels. A test can
    // then change one entry, as the duplex test does with entry 10, and see exactly where it
    // lands.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            p.abToneFront[c][i] = p.abToneBack[c][i] = static_cast<uint8_t>(i);
    return p;
}

// Describes the first band of a page as the scanner object would hand it to Build. Width and
// samples come from BandLayoutOf, so the parameters must be final before this is called; later
// changes to p do not reach the band.
SFilterRecordSource SourceFor(const tagScanParam& p, bool deviceSide = false) {
    const SBandLayout layout = BandLayoutOf(p, kMaxWidth);
    SFilterRecordSource s;
    s.band.ulSize = Vum::kImageInfoSize;
    // A raw band carries its sides next to each other in one line, so the width is that of one
    // side times the number of sides: 2550 for one side at 300 dpi, 5100 for two.
    s.band.lWidth = static_cast<int32_t>(layout.ulRawWidth * layout.ulSides);
    // Deliberately not the page's height. A record that shows 100 lines took the band's height
    // where the page's raw rows were needed.
    s.band.lHeight = 100;
    s.band.lSync = static_cast<int32_t>(layout.ulRawWidth * layout.ulSides);
    s.band.lBps = 8;
    s.band.lSpp = static_cast<int32_t>(layout.ulSamples);
    s.band.ulRGBOrder = Vum::LINE_ORDER;
    s.band.lXResolution = static_cast<int32_t>(p.ulScanXRes);
    s.band.lYResolution = static_cast<int32_t>(p.ulScanYRes);
    s.ulMaxWidth = kMaxWidth;
    s.ulMaxLength = kMaxLength;
    // The page length in 1200ths of an inch, 3300 lines at 300 dpi. It is kept equal to fLength of
    // GrayPage.
    s.ulLength2 = 13200;
    // The 472 and 500 reappear as the top and bottom margins: 472 x 300 / 1200 = 118 lines and 500
    // x 300 / 1200 = 125 lines. They differ so that a mix-up of the two shows.
    s.geometry = {0, 472, 0, 500};
    s.bDeviceSide = deviceSide;
    return s;
}

// One row of the table: what to change on the gray page, and what the finished simplex record must
// then hold.
struct RecordCase {
    std::string name;
    // Runs twice for each case, so it has to assign fixed values; something like an increment
    // would be applied two times.
    std::function<void(tagScanParam&, SFilterRecordSource&)> set;
    // Returns void because the fatal ASSERT macros inside it need that. Such a failure leaves this
    // function and not the test around it, which is harmless as long as the check is the last step
    // of the test.
    std::function<void(const rz::tagFILTERSIMPLEXINFO&)> check;
};

class SimplexRecords : public ::testing::TestWithParam<RecordCase> {};

// Builds the records for one case, checks the sizes that hold for every case, then runs the case's
// own check. The source has to be made after the parameters are changed, and the case may also
// want to change the source, so its setter runs once before and once after SourceFor.
TEST_P(SimplexRecords, FieldsFollowTheScanParameters) {
    tagScanParam p = GrayPage();
    SFilterRecordSource ignored;
    GetParam().set(p, ignored);  // the band follows the parameters
    SFilterRecordSource src = SourceFor(p);
    // This second call is the one whose changes to the source count, such as bRowsProtected in the
    // prescan cases; the first call wrote them to a throwaway object.
    GetParam().set(p, src);
    CHalvZTFilterRecords records;
    records.Build(p, src);
    const rz::tagFILTERSIMPLEXINFO& r = *records.Simplex();
    // The library is told the size of each record by its first field and turns down a wrong one,
    // as the test with the real library shows for a size of 81 instead of 80.
    EXPECT_EQ(r.ulSize, 220u);
    EXPECT_EQ(r.NormalFilterInfo.ulSize, 80u);
    EXPECT_EQ(r.SpecialFilterInfo.ulSize, 32u);
    // The records describe the image without carrying its pixels, which reach the library
    // separately as CImg objects.
    EXPECT_EQ(r.ImageInfo[0].lpImage, nullptr);
    GetParam().check(r);
}

// Each entry has a name, a setter and a check. The pointers in the record act as switches: a null
// pointer means that the step is not run, so the cases test for null as carefully as for values.
const RecordCase kRecordCases[] = {
    {"GrayPlain", [](tagScanParam&, SFilterRecordSource&) {},
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         ASSERT_NE(n.pGRCInfo, nullptr);
         EXPECT_EQ(n.pGRCInfo->ulSize, 1032u);
         EXPECT_EQ(n.pGRCInfo->ucBrightness, 128);
         // Contrast levels are spread over a byte. The tests pin level 0 to 0, 2 to 43, 4 to 128,
         // 6 to 212 and 7 to 255.
         EXPECT_EQ(n.pGRCInfo->ucContrast, 128);  // level 4
         EXPECT_EQ(n.pGrayToBinaryInfo, nullptr);
         // Inversion belongs to black and white output, so a gray page leaves it off even though
         // ulReverse is 0.
         EXPECT_EQ(n.bInverse, 0);
         EXPECT_EQ(n.pDetectColorOrGrayInfo, nullptr);
         EXPECT_EQ(n.pDropOutColorInfo, nullptr);
         EXPECT_EQ(n.pRotate90xInfo, nullptr);
         EXPECT_EQ(n.pBlankPageInfo, nullptr);
         EXPECT_EQ(r.SpecialFilterInfo.pShadingInfo, nullptr);
         ASSERT_NE(r.SpecialFilterInfo.pSRGBConversionInfo, nullptr);
         EXPECT_EQ(r.SpecialFilterInfo.pSRGBConversionInfo->ulSize, 44u);
         EXPECT_EQ(r.SpecialFilterInfo.pSRGBConversionInfo->Type, 0u);
         EXPECT_EQ(r.SpecialFilterInfo.pDetect4PointsInfo, nullptr);
         ASSERT_NE(r.SpecialFilterInfo.pColorGapCorrectInfo, nullptr);
         EXPECT_EQ(r.SpecialFilterInfo.pColorGapCorrectInfo->ulSize, 4u);
         // Input: the band's description with the page's raw lines.
         EXPECT_EQ(r.ImageInfo[0].lWidth, 2550);
         // All 3300 raw rows of the page, not the 100 lines of the band the source describes.
         EXPECT_EQ(r.ImageInfo[0].lHeight, 3300);
         EXPECT_EQ(r.ImageInfo[0].ulRGBOrder, Vum::LINE_ORDER);
         // Output: the scan area at the output resolution.
         EXPECT_EQ(r.ImageInfo[1].lXpos, 150);
         EXPECT_EQ(r.ImageInfo[1].lYpos, 0);
         // 9600 x 300 / 1200, the scan area without the pixels beside it. The input above keeps
         // the full 2550, and lXpos 150 says where the area begins in it.
         EXPECT_EQ(r.ImageInfo[1].lWidth, 2400);
         EXPECT_EQ(r.ImageInfo[1].lHeight, 3300);
         EXPECT_EQ(r.ImageInfo[1].lBps, 8);
         EXPECT_EQ(r.ImageInfo[1].lSpp, 1);
         EXPECT_EQ(r.ImageInfo[1].lXResolution, 300);
     }},
    {"BlackAndWhiteContrastZero",
     [](tagScanParam& p, SFilterRecordSource&) {
         // Brightness and contrast of 0 are the interesting inputs here, because the tone record
         // and the binarisation record treat them differently.
         p.ulPixelType = kPixelBW;
         p.ulBrightnessFront = 0;
         p.ulContrastFront = 0;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         ASSERT_NE(n.pGRCInfo, nullptr);
         // The tone record passes the 0 on, while the binarisation record below replaces both
         // zeros with the middle value 128.
         EXPECT_EQ(n.pGRCInfo->ucContrast, 0);
         ASSERT_NE(n.pGrayToBinaryInfo, nullptr);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulSize, 16u);
         EXPECT_EQ(n.pGrayToBinaryInfo->Method, 0u);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulContrast, 128u);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulBrightness, 128u);
         // The flag runs opposite to ulReverse for black and white: an unreversed page needs 1,
         // and the reversed page in the next case needs 0.
         EXPECT_EQ(n.bInverse, 1);
         EXPECT_EQ(r.ImageInfo[1].lBps, 1);
         EXPECT_EQ(r.ImageInfo[1].lSpp, 1);
     }},
    {"ErrorDiffusionReversed",
     [](tagScanParam& p, SFilterRecordSource&) {
         p.ulPixelType = kPixelBW;
         p.ulBinarizeMethod = 1;
         p.ulContrastFront = 6;
         p.ulBrightnessFront = 90;
         p.ulReverse = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         ASSERT_NE(n.pGrayToBinaryInfo, nullptr);
         EXPECT_EQ(n.pGrayToBinaryInfo->Method, 1u);
         // Level 6 becomes 212 by the same scale as in the tone record, while a brightness other
         // than 0 is passed on as it is.
         EXPECT_EQ(n.pGrayToBinaryInfo->ulContrast, 212u);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulBrightness, 90u);
         EXPECT_EQ(n.bInverse, 0);
     }},
    {"TextEnhancementDropsEmphasisEraseBackAndTone",
     [](tagScanParam& p, SFilterRecordSource&) {
         // Method 2 is text enhancement. It takes its own brightness and contrast, so the front
         // values of the gray page must not show up, and the contrast 5 is handed on without the
         // level scale.
         p.ulPixelType = kPixelBW;
         p.ulBinarizeMethod = 2;
         p.ulTextEnhanceBrightness = 77;
         p.ulTextEnhanceContrast = 5;
         // A packed setting: the low half is the switch and the high half the level, here on with
         // level 3. Both edge emphasis and bleed-through are switched on so that their missing
         // records prove something.
         p.ulEdgeEmphasis = 1 | (3u << 16);
         p.usBleedThrough = 1;
         p.usBleedThroughThreshold = 9;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         ASSERT_NE(n.pGrayToBinaryInfo, nullptr);
         // The parameter's method 2 goes by number 8 in the library's record.
         EXPECT_EQ(n.pGrayToBinaryInfo->Method, 8u);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulBrightness, 77u);
         EXPECT_EQ(n.pGrayToBinaryInfo->ulContrast, 5u);
         EXPECT_EQ(n.pEmphasisEdgeInfo, nullptr);
         EXPECT_EQ(n.pEraseBackPageInfo, nullptr);
         EXPECT_EQ(n.pGRCInfo, nullptr);
     }},
    {"TextEnhancementWithDetectionKeepsTone",
     [](tagScanParam& p, SFilterRecordSource&) {
         // With automatic detection the page may still turn out gray or colour. The tone record
         // then has to stay, although text enhancement alone would drop it.
         p.ulPixelType = kPixelAuto;
         p.ulChannels = 2;
         p.ulBinarizeMethod = 2;
         p.ulDetectTypeThreshold = 3;
         p.ulDetectTypeAmount = 40;
         p.bAutoDetectMode = 1;
         p.ulDetectGrayThreshold = 5;
         p.ulDetectGrayAmount = 60;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         EXPECT_NE(n.pGRCInfo, nullptr);
         ASSERT_NE(n.pGrayToBinaryInfo, nullptr);
         EXPECT_EQ(n.pGrayToBinaryInfo->Method, 8u);
         ASSERT_NE(n.pDetectColorOrGrayInfo, nullptr);
         const auto& d = *n.pDetectColorOrGrayInfo;
         EXPECT_EQ(d.ulSize, 36u);
         // The type threshold and amount feed the automatic colour fields, and the gray threshold
         // and amount the automatic gray fields. The four numbers differ so that a swapped pair is
         // noticed.
         EXPECT_EQ(d.lSensitivityOfAutoColor, 3);
         EXPECT_EQ(d.ulIntensityOfAutoColor, 40u);
         EXPECT_EQ(d.Mode, 1u);
         EXPECT_EQ(d.lSensitivityOfAutoGray, 5);
         EXPECT_EQ(d.ulIntensityOfAutoGray, 60u);
         // Two channels in the parameters mean three samples per pixel in the band.
         EXPECT_EQ(r.ImageInfo[0].lSpp, 3);
     }},
    {"DropOutWithBleedThroughAndGray",
     [](tagScanParam& p, SFilterRecordSource&) {
         // Dropping a colour needs colour in the scan but gray in the output, so the band has
         // three samples while the pixel type stays gray. Bleed-through is on as well; the two
         // cases after this one show the record missing without these conditions.
         p.usBleedThrough = 1;
         p.usBleedThroughThreshold = 12;
         p.ulChannels = 2;
         p.ulDropOutFront = 2;
         p.ulColorEnhanceFront = 4;  // not a colour the steps take
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         ASSERT_NE(n.pDropOutColorInfo, nullptr);
         ASSERT_NE(n.pEmphasisColorInfo, nullptr);
         EXPECT_EQ(n.pDropOutColorInfo->ulSize, 24u);
         EXPECT_EQ(n.pDropOutColorInfo->lpColor, 2u);
         // Colour 4 is replaced by 0 and not passed on, but the record itself is still there next
         // to the drop-out record.
         EXPECT_EQ(n.pEmphasisColorInfo->lpColor, 0u);
         ASSERT_NE(n.pEraseBackPageInfo, nullptr);
         EXPECT_EQ(n.pEraseBackPageInfo->ulSize, 12u);
         // The coefficient follows usBleedThroughThreshold. The 30 in ulThreshold does not come
         // from any setting of this case.
         EXPECT_EQ(n.pEraseBackPageInfo->ulCoefficient, 12u);
         EXPECT_EQ(n.pEraseBackPageInfo->ulThreshold, 30u);
     }},
    {"NoDropOutForColourOutput",
     [](tagScanParam& p, SFilterRecordSource&) {
         p.usBleedThrough = 1;
         p.ulPixelType = kPixelColor;
         p.ulChannels = 2;
         p.ulDropOutFront = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.pDropOutColorInfo, nullptr);
         EXPECT_EQ(r.NormalFilterInfo.pEmphasisColorInfo, nullptr);
         // Removing bleed-through does not depend on the output being gray, so this record
         // survives where the two colour records go.
         EXPECT_NE(r.NormalFilterInfo.pEraseBackPageInfo, nullptr);
         EXPECT_EQ(r.ImageInfo[1].lSpp, 3);
     }},
    {"NoDropOutWithoutBleedThrough", [](tagScanParam& p, SFilterRecordSource&) { p.ulDropOutFront = 1; },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.pDropOutColorInfo, nullptr);
         EXPECT_EQ(r.NormalFilterInfo.pEraseBackPageInfo, nullptr);
     }},
    {"Orientation2Turns90", [](tagScanParam& p, SFilterRecordSource&) { p.ulOrientation = 2; },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         // Orientation 2 is a quarter turn and 4 is three quarters, while values outside the
         // range, like the 0 below, leave the record out.
         ASSERT_NE(r.NormalFilterInfo.pRotate90xInfo, nullptr);
         EXPECT_EQ(r.NormalFilterInfo.pRotate90xInfo->ulSize, 8u);
         EXPECT_EQ(r.NormalFilterInfo.pRotate90xInfo->lDegree, 90);
     }},
    {"Orientation4Turns270", [](tagScanParam& p, SFilterRecordSource&) { p.ulOrientation = 4; },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         ASSERT_NE(r.NormalFilterInfo.pRotate90xInfo, nullptr);
         EXPECT_EQ(r.NormalFilterInfo.pRotate90xInfo->lDegree, 270);
     }},
    {"OrientationOutOfRangeDoesNotTurn", [](tagScanParam& p, SFilterRecordSource&) { p.ulOrientation = 0; },
     [](const rz::tagFILTERSIMPLEXINFO& r) { EXPECT_EQ(r.NormalFilterInfo.pRotate90xInfo, nullptr); }},
    {"TextDirectionSuppressesRotation",
     [](tagScanParam& p, SFilterRecordSource&) {
         // Both settings would turn the page. When the library is to find the text direction
         // itself, the fixed quarter turn is left out.
         p.ulOrientation = 2;
         p.ulTextDirection = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.pRotate90xInfo, nullptr);
         ASSERT_NE(r.NormalFilterInfo.pTextImageDirectionInfo, nullptr);
         const auto& t = *r.NormalFilterInfo.pTextImageDirectionInfo;
         EXPECT_EQ(t.ulSize, 24u);
         EXPECT_EQ(t.tidlang, 3u);
         EXPECT_EQ(t.tidcodepage, 0u);
         EXPECT_EQ(t.nDeg, 0);
     }},
    {"OptionalSteps",
     [](tagScanParam& p, SFilterRecordSource&) {
         p.usMoire = 1;
         // Switch in the low half and level 2 in the high half; the level is read back from
         // ulEmphasisLevel below.
         p.ulEdgeEmphasis = 1 | (2u << 16);
         p.usBlankSkip = 1;
         p.usBlankSlice = 33;
         p.bAutoResolution = 1;
         p.bColorSaturation = 1;
         p.ulEPubFilter = 3;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         EXPECT_EQ(n.bReduceMoire, 1);
         ASSERT_NE(n.pEmphasisEdgeInfo, nullptr);
         EXPECT_EQ(n.pEmphasisEdgeInfo->ulEmphasisLevel, 2u);
         ASSERT_NE(n.pBlankPageInfo, nullptr);
         EXPECT_EQ(n.pBlankPageInfo->ulSize, 12u);
         EXPECT_EQ(n.pBlankPageInfo->lBlankSkipSlice, 33);
         EXPECT_EQ(n.bDetectResolution, 1u);
         EXPECT_EQ(n.bColorSaturation, 1u);
         ASSERT_NE(n.pEPubFilterInfo, nullptr);
         EXPECT_EQ(n.pEPubFilterInfo->ulLevel, 3u);
         EXPECT_EQ(n.bPhotoMode, 0u);
         EXPECT_EQ(n.pBinIPFilterInfo, nullptr);
     }},
    {"AutoSizeGeometry", [](tagScanParam& p, SFilterRecordSource&) { p.bAutoSize = 1; },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.bAutoSize, 1);
         EXPECT_EQ(r.ImageInfo[1].lXpos, 0);
         // Finding the page edges needs the full scan width, so the output starts at 0 and is 2550
         // wide instead of 2400 from pixel 150.
         EXPECT_EQ(r.ImageInfo[1].lWidth, 2550);   // the whole window, no dummy pixels
         EXPECT_EQ(r.ImageInfo[1].lHeight, 5000);  // the longest window
         // The raw lines now include both margins: 14172 x 300 / 1200 = 3543, that is 3300 for the
         // page plus 118 above and 125 below.
         EXPECT_EQ(r.ImageInfo[0].lHeight, (472 + 13200 + 500) * 300 / 1200);
         const auto* d = r.SpecialFilterInfo.pDetect4PointsInfo;
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->ulSize, 104u);
         // From ulLength2: 13200 x 300 / 1200. It is the page's length without the margins.
         EXPECT_EQ(d->Size.cy, 3300);
         EXPECT_EQ(d->lTopMargin, 118);
         EXPECT_EQ(d->lBottomMargin, 125);
         EXPECT_EQ(d->LeftTop.x, 0);
     }},
    {"DeskewMarginsTenMillimetres",
     [](tagScanParam& p, SFilterRecordSource&) {
         p.bDeskew = 1;
         p.ulSkewMethod = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.bSkewCorrection, 1);
         ASSERT_NE(r.NormalFilterInfo.pSkewCorrectionInfo, nullptr);
         EXPECT_EQ(r.NormalFilterInfo.pSkewCorrectionInfo->type, 1u);
         const auto* d = r.SpecialFilterInfo.pDetect4PointsInfo;
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->lTopMargin, 118);  // 300 x 10 / 25.4
         // The bottom margin would be 125 if it came from the source's geometry. The 118 shows
         // that deskew without auto size uses the fixed ten millimetres on both edges.
         EXPECT_EQ(d->lBottomMargin, 118);
         EXPECT_EQ(r.ImageInfo[0].lHeight, 3300);  // deskew alone keeps the raw lines
     }},
    {"ShadowAndFeedingDirection",
     [](tagScanParam& p, SFilterRecordSource&) {
         // A shadow record needs both the switch and the action; the case after this one sets the
         // switch alone and gets none.
         p.bRemoveShadow = 1;
         p.bRemoveShadowAction = 1;
         p.bRotateFeedingDirection = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.ImageInfo[1].lYpos, 25 + 118);  // fTop and the top margin
         // 3300 + 118 + 125: shadow removal or feed rotation brings the margins into the raw
         // lines, as auto size does.
         EXPECT_EQ(r.ImageInfo[0].lHeight, 3543);
         const auto* f = r.SpecialFilterInfo.pFeedingDirectionInfo;
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->ulSize, 20u);
         EXPECT_EQ(f->ulDirection, 180u);
         // The length is given without the margins, which follow in fields of their own.
         EXPECT_EQ(f->lLength, 3300);
         EXPECT_EQ(f->lTopMargin, 118);
         EXPECT_EQ(f->lBottomMargin, 125);
         const auto* s = r.SpecialFilterInfo.pRemoveShadowInfo;
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->ulSize, 16u);
         EXPECT_EQ(s->lScannerTopMargin, 118);
         // No edge detection record here, since neither auto size nor deskew is on.
         EXPECT_EQ(r.SpecialFilterInfo.pDetect4PointsInfo, nullptr);
     }},
    {"ShadowWithoutActionHasNoRecord", [](tagScanParam& p, SFilterRecordSource&) { p.bRemoveShadow = 1; },
     [](const rz::tagFILTERSIMPLEXINFO& r) { EXPECT_EQ(r.SpecialFilterInfo.pRemoveShadowInfo, nullptr); }},
    {"PrescanIsGeometryOnly",
     [](tagScanParam& p, SFilterRecordSource& s) {
         // This flag sits in the source, not in the parameters. It leaves out the steps that
         // change the picture's values or turn it, while deskew and binarisation remain.
         s.bRowsProtected = true;
         p.ulPixelType = kPixelBW;
         p.ulOrientation = 3;
         p.ulEdgeEmphasis = 1;
         p.bColorSaturation = 1;
         p.ulEPubFilter = 2;
         p.bDeskew = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         const auto& n = r.NormalFilterInfo;
         EXPECT_EQ(n.pGRCInfo, nullptr);
         EXPECT_EQ(n.pEmphasisEdgeInfo, nullptr);
         EXPECT_EQ(n.pRotate90xInfo, nullptr);
         EXPECT_EQ(n.bColorSaturation, 0u);
         EXPECT_EQ(n.pEPubFilterInfo, nullptr);
         EXPECT_EQ(r.SpecialFilterInfo.pSRGBConversionInfo, nullptr);
         EXPECT_EQ(n.bSkewCorrection, 1);
         EXPECT_NE(r.SpecialFilterInfo.pDetect4PointsInfo, nullptr);
         // Binarisation stays because the output is still black and white; the tone record that
         // normally goes with it does not.
         EXPECT_NE(n.pGrayToBinaryInfo, nullptr);
     }},
    {"PrescanDropsTextDirection",
     [](tagScanParam& p, SFilterRecordSource& s) {
         s.bRowsProtected = true;
         p.ulTextDirection = 1;
     },
     [](const rz::tagFILTERSIMPLEXINFO& r) {
         EXPECT_EQ(r.NormalFilterInfo.pTextImageDirectionInfo, nullptr);
     }},
};

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SimplexRecords, ::testing::ValuesIn(kRecordCases),
                         [](const auto& test) { return test.param.name; });

// Checks the layout on its own, since SourceFor builds its bands from it and an error here would
// shift the expectations of both record tests.
TEST(BandLayout, SidesWidthsAndOutputForms) {
    tagScanParam p = GrayPage();
    p.ulScanXRes = 600;
    p.ulChannels = 2;
    SBandLayout l = BandLayoutOf(p, kMaxWidth);
    EXPECT_EQ(l.ulSides, 1u);
    // 10200 x 600 / 1200. The width follows ulScanXRes, not ulResolution, which is still 300 here.
    EXPECT_EQ(l.ulRawWidth, 5100u);
    EXPECT_EQ(l.ulSamples, 3u);
    // 5100 pixels x 3 samples x 1 byte.
    EXPECT_EQ(l.ulRawLineBytes, 15300u);
    EXPECT_EQ(l.lOutBps, 8);
    // Colour input can give gray output: the output form follows the pixel type and not the
    // channels.
    EXPECT_EQ(l.lOutSpp, 1);
    // Folio gives two sides even though ulSideMode is left alone; bReserved does the same further
    // down.
    p.bFolio = 1;
    p.ulPixelType = kPixelColor;
    l = BandLayoutOf(p, kMaxWidth);
    EXPECT_EQ(l.ulSides, 2u);
    EXPECT_EQ(l.lOutSpp, 3);
    p = GrayPage();
    p.bReserved = 1;
    p.ulPixelType = kPixelAuto;
    l = BandLayoutOf(p, kMaxWidth);
    EXPECT_EQ(l.ulSides, 2u);
    // An automatic page is laid out as black and white, one bit per sample.
    EXPECT_EQ(l.lOutBps, 1);
}

// Gives the back other values than the front wherever a setting exists for each side, so a back
// record filled from the front, or sharing its memory, is caught.
TEST(DuplexRecords, BackSideHasItsOwnValuesAndRecords) {
    tagScanParam p = GrayPage();
    p.ulSideMode = 2;
    p.ulChannels = 2;
    p.ulPixelType = kPixelBW;
    p.ulBrightnessBack = 60;
    p.ulContrastBack = 7;
    // Channel 0 is the one that feeds the gray table. Entry 10 stays 10 on the front and becomes
    // 99 on the back.
    p.abToneBack[0][10] = 99;
    p.usBleedThrough = 1;
    p.ulDropOutFront = 1;
    p.ulDropOutBack = 3;
    p.ulColorEnhanceBack = 2;
    p.usBlankSkip = 1;
    p.usBlankSlice = 20;
    p.ulTextDirection = 1;
    p.bAutoSize = 1;
    p.bFolio = 0;
    CHalvZTFilterRecords records;
    records.Build(p, SourceFor(p));
    const rz::tagFILTERDUPLEXINFO& d = *records.Duplex();
    // A duplex record holds two normal and two special parts, index 0 for the front and 1 for the
    // back.
    EXPECT_EQ(d.ulSize, 336u);
    const auto& front = d.NormalFilterInfo[0];
    const auto& back = d.NormalFilterInfo[1];
    EXPECT_EQ(front.ulSize, 80u);
    EXPECT_EQ(back.ulSize, 80u);
    EXPECT_EQ(d.SpecialFilterInfo[1].ulSize, 32u);

    ASSERT_NE(back.pGRCInfo, nullptr);
    // The addresses are compared as well as the values: a shared record could hold one side's
    // values at a time.
    EXPECT_NE(back.pGRCInfo, front.pGRCInfo);
    EXPECT_EQ(back.pGRCInfo->ucBrightness, 60);
    EXPECT_EQ(back.pGRCInfo->ucContrast, 255);
    EXPECT_EQ(back.pGRCInfo->ucGrayTable[10], 99);
    EXPECT_EQ(front.pGRCInfo->ucGrayTable[10], 10);
    EXPECT_EQ(back.pGrayToBinaryInfo->ulBrightness, 60u);
    EXPECT_EQ(back.pGrayToBinaryInfo->ulContrast, 255u);
    EXPECT_EQ(front.pGrayToBinaryInfo->ulContrast, 128u);
    EXPECT_EQ(front.pDropOutColorInfo->lpColor, 1u);
    EXPECT_EQ(back.pDropOutColorInfo->lpColor, 3u);
    EXPECT_EQ(back.pEmphasisColorInfo->lpColor, 2u);

    // The library writes its verdicts into these: one record per side.
    ASSERT_NE(back.pBlankPageInfo, nullptr);
    EXPECT_NE(back.pBlankPageInfo, front.pBlankPageInfo);
    EXPECT_EQ(back.pBlankPageInfo->lBlankSkipSlice, 20);
    ASSERT_NE(back.pTextImageDirectionInfo, nullptr);
    EXPECT_NE(back.pTextImageDirectionInfo, front.pTextImageDirectionInfo);
    ASSERT_NE(d.SpecialFilterInfo[1].pDetect4PointsInfo, nullptr);
    EXPECT_NE(d.SpecialFilterInfo[1].pDetect4PointsInfo, d.SpecialFilterInfo[0].pDetect4PointsInfo);
    EXPECT_EQ(d.SpecialFilterInfo[1].pDetect4PointsInfo->lTopMargin, 118);

    // Stands in for the library, which fills in these fields during the filter call. BlankResult
    // then reads them back by side, 0 for the front and 1 for the back.
    front.pBlankPageInfo->bBlankPage = 0;
    back.pBlankPageInfo->bBlankPage = 1;
    EXPECT_EQ(records.BlankResult(0), 0);
    EXPECT_EQ(records.BlankResult(1), 1);

    // Raw two-sided bands: the input describes one side.
    EXPECT_EQ(d.ImageInfo[0].lWidth, 2550);
    EXPECT_EQ(d.ImageInfo[0].lSync, 2550);
    EXPECT_EQ(d.bFolio, 0);
}

// Text enhancement leaves the tone record out, and the back has to follow the front in this. The
// enhancement values 50 and 3 exist once in the parameters and apply to both sides.
TEST(DuplexRecords, BackToneOnlyWithFrontTone) {
    tagScanParam p = GrayPage();
    p.ulSideMode = 2;
    p.ulPixelType = kPixelBW;
    p.ulBinarizeMethod = 2;
    p.ulTextEnhanceBrightness = 50;
    p.ulTextEnhanceContrast = 3;
    CHalvZTFilterRecords records;
    records.Build(p, SourceFor(p));
    const auto& d = *records.Duplex();
    EXPECT_EQ(d.NormalFilterInfo[0].pGRCInfo, nullptr);
    EXPECT_EQ(d.NormalFilterInfo[1].pGRCInfo, nullptr);
    EXPECT_EQ(d.NormalFilterInfo[1].pGrayToBinaryInfo->ulBrightness, 50u);
    EXPECT_EQ(d.NormalFilterInfo[1].pGrayToBinaryInfo->ulContrast, 3u);
}

TEST(DuplexRecords, DeviceSideBandsKeepTheirWidthAndFolioCarries) {
    tagScanParam p = GrayPage();
    p.bFolio = 1;
    SFilterRecordSource src = SourceFor(p, true);
    // Here each side comes as an image of its own, so the band is already one side wide and must
    // not be halved again. The -1 for stride and height stand for values not known in advance.
    src.band.lWidth = 2550;
    src.band.lSync = -1;
    src.band.lHeight = -1;
    src.band.ulRGBOrder = Vum::STREAM_ORDER;
    CHalvZTFilterRecords records;
    records.Build(p, src);
    const auto& d = *records.Duplex();
    EXPECT_EQ(d.bFolio, 1);
    EXPECT_EQ(d.ImageInfo[0].lWidth, 2550);
    EXPECT_EQ(d.ImageInfo[0].ulRGBOrder, Vum::STREAM_ORDER);
    // The height comes from the page's raw rows, so the -1 of the band does not reach the library.
    EXPECT_EQ(d.ImageInfo[0].lHeight, 3300);
}

// The records object serves one page after another. If Build kept old pointers, the second page
// would be turned and judged blank because of the first.
TEST(FilterRecords, RebuildForgetsThePreviousPage) {
    tagScanParam p = GrayPage();
    p.usBlankSkip = 1;
    p.ulOrientation = 2;
    CHalvZTFilterRecords records;
    records.Build(p, SourceFor(p));
    records.Simplex()->NormalFilterInfo.pBlankPageInfo->bBlankPage = 1;
    EXPECT_EQ(records.BlankResult(0), 1);
    p = GrayPage();
    records.Build(p, SourceFor(p));
    EXPECT_EQ(records.Simplex()->NormalFilterInfo.pBlankPageInfo, nullptr);
    EXPECT_EQ(records.Simplex()->NormalFilterInfo.pRotate90xInfo, nullptr);
    // Without a blank page record the answer is 0, not blank, so callers can ask without checking
    // whether the step ran.
    EXPECT_EQ(records.BlankResult(0), 0);
}

// ---------------------------------------------------------------------------
// The final filter's dictionary
// ---------------------------------------------------------------------------

TEST(ImageFilterSettings, DefaultsAndKeys) {
    const SImageFilterSettings none = ReadImageFilterSettings(plist::Dictionary{});
    // The default has to be -1 because 0 is a valid binarisation method; BuildFinal leaves the
    // image gray for -1.
    EXPECT_EQ(none.lGrayToBin, -1);
    EXPECT_EQ(none.lOrientation, 1);
    EXPECT_EQ(none.lBrightness, 0);
    EXPECT_FALSE(none.grayTable);

    // All bytes are 7, so a table that was truly copied can be told from a neutral one, where
    // entry 255 would be 255.
    plist::Data table(256, 7);
    const plist::Dictionary d{{"Brightness", 140},
                              {"Contrast", 5},
                              {"CheckBlankPage", 1 | (9 << 16)},
                              {"GrayToBin", 8},
                              {"Inverse", 1},
                              {"GrayGammaTable", table},
                              {"RedGammaTable", plist::Data(255, 1)},
                              {"EmphasisEdge", 1 | (2 << 16)},
                              {"Orientation", 3},
                              {"ColorSaturation", 1},
                              {"TextImageDirection", 1},
                              {"AutoResolution", 1},
                              {"EPubFilter", 4},
                              {"BlueGammaTable", "not data"}};
    const SImageFilterSettings s = ReadImageFilterSettings(d);
    EXPECT_EQ(s.lBrightness, 140);
    EXPECT_EQ(s.lContrast, 5);
    // Packed values are read as they are. BuildFinal splits them into switch and level.
    EXPECT_EQ(s.lCheckBlankPage, 1 | (9 << 16));
    EXPECT_EQ(s.lGrayToBin, 8);
    EXPECT_EQ(s.lInverse, 1);
    ASSERT_TRUE(s.grayTable);
    EXPECT_EQ((*s.grayTable)[255], 7);
    EXPECT_FALSE(s.redTable);  // not 256 bytes
    // A value of the wrong kind is skipped like a missing key and does not disturb the keys around
    // it.
    EXPECT_FALSE(s.blueTable);
    EXPECT_EQ(s.lEmphasisEdge, 1 | (2 << 16));
    EXPECT_EQ(s.lOrientation, 3);
    EXPECT_EQ(s.lColorSaturation, 1);
    EXPECT_EQ(s.lTextImageDirection, 1);
    EXPECT_EQ(s.lAutoResolution, 1);
    EXPECT_EQ(s.lEPubFilter, 4);
}

// Describes an image without pixels, which is enough for BuildFinal. The stride equals the width,
// since there is one byte per pixel.
Vum::tagIMAGEINFO GrayImage(int32_t width, int32_t height) {
    Vum::tagIMAGEINFO i{};
    i.ulSize = Vum::kImageInfoSize;
    i.lWidth = width;
    i.lHeight = height;
    i.lSync = width;
    i.lBps = 8;
    i.lSpp = 1;
    i.lXResolution = i.lYResolution = 300;
    return i;
}

// With lGrayToBin at -1 the image stays gray, so emphasis, saturation, tone and rotation can all
// be present together.
TEST(FinalRecord, ToneRotationAndNoBinarisation) {
    SImageFilterSettings s;
    s.lBrightness = 150;
    s.lContrast = 2;
    s.lOrientation = 2;
    s.lEmphasisEdge = 1 | (4 << 16);
    s.lColorSaturation = 1;
    CHalvZTFilterRecords records;
    records.BuildFinal(s, GrayImage(40, 30));
    const auto& r = *records.Simplex();
    EXPECT_EQ(r.ulSize, 220u);
    EXPECT_EQ(r.SpecialFilterInfo.ulSize, 32u);
    const auto& n = r.NormalFilterInfo;
    ASSERT_NE(n.pGRCInfo, nullptr);
    EXPECT_EQ(n.pGRCInfo->ucBrightness, 150);
    EXPECT_EQ(n.pGRCInfo->ucContrast, 43);
    EXPECT_EQ(n.pGRCInfo->ucGrayTable[200], 200);  // no table given: neutral
    ASSERT_NE(n.pRotate90xInfo, nullptr);
    EXPECT_EQ(n.pRotate90xInfo->lDegree, 90);
    EXPECT_EQ(n.pEmphasisEdgeInfo->ulEmphasisLevel, 4u);
    EXPECT_EQ(n.bColorSaturation, 1u);
    EXPECT_EQ(n.pGrayToBinaryInfo, nullptr);
    EXPECT_EQ(n.bDetectResolution, 0u);
    EXPECT_EQ(r.ImageInfo[1].lBps, 8);
    // The output description is not turned: it keeps the width 40 although the record asks for a
    // rotation by 90 degrees.
    EXPECT_EQ(r.ImageInfo[1].lWidth, 40);
    EXPECT_EQ(r.ImageInfo[0].lHeight, 30);
}

// The first five fields are the settings and the last four the expected record: method, contrast
// and brightness of the binarisation, and whether a tone record exists.
struct FinalBinaryCase {
    int32_t grayToBin, contrast, brightness, autoResolution;
    bool grayTable;
    uint32_t method, binContrast, binBrightness;
    bool tone;
};

TEST(FinalRecord, Binarisation) {
    // Contrast 0 and brightness 0 stand for the middle value 128. Resolution detection turns
    // method 0 into 13 but leaves method 1 alone, as the third row shows, and an unknown method
    // such as 200 falls back to 0.
    const FinalBinaryCase cases[] = {
        {8, 5, 0, 0, false, 8, 5, 128, false},    // text enhancement: the contrast as given
        {8, 5, 90, 0, true, 8, 5, 90, true},      // a gray table keeps the tone record
        {1, 4, 70, 1, false, 1, 128, 70, true},   // error diffusion
        {0, 0, 0, 1, false, 13, 128, 128, true},  // resolution detection
        {200, 6, 0, 0, false, 0, 212, 128, true},
    };
    for (const auto& c : cases) {
        // Marks a failure with its row, for example 1 x 100 + 4 = 104 for error diffusion.
        SCOPED_TRACE(c.grayToBin * 100 + c.contrast);
        SImageFilterSettings s;
        s.lGrayToBin = c.grayToBin;
        s.lContrast = c.contrast;
        s.lBrightness = c.brightness;
        s.lAutoResolution = c.autoResolution;
        // Emphasis, saturation and no inversion are set for every row, so the checks below can
        // tell which steps binarisation itself removes.
        s.lEmphasisEdge = 1;
        s.lColorSaturation = 1;
        s.lInverse = 0;
        if (c.grayTable)
            s.grayTable.emplace();
        CHalvZTFilterRecords records;
        records.BuildFinal(s, GrayImage(40, 30));
        const auto& r = *records.Simplex();
        const auto& n = r.NormalFilterInfo;
        ASSERT_NE(n.pGrayToBinaryInfo, nullptr);
        EXPECT_EQ(n.pGrayToBinaryInfo->Method, c.method);
        EXPECT_EQ(n.pGrayToBinaryInfo->ulContrast, c.binContrast);
        EXPECT_EQ(n.pGrayToBinaryInfo->ulBrightness, c.binBrightness);
        EXPECT_EQ(n.pGRCInfo != nullptr, c.tone);
        // Text enhancement drops edge emphasis here too, just as it does for a scanned page.
        EXPECT_EQ(n.pEmphasisEdgeInfo != nullptr, c.method != 8);
        // The setting is 0 and the record 1, the same opposite sense as ulReverse has in the page
        // records.
        EXPECT_EQ(n.bInverse, 1);
        EXPECT_EQ(n.bColorSaturation, 0u);
        EXPECT_EQ(r.ImageInfo[1].lBps, 1);
        EXPECT_EQ(r.ImageInfo[1].lSpp, 1);
        EXPECT_EQ(r.ImageInfo[0].lBps, 8);
    }
}

TEST(FinalRecord, BlankCheckAndTextDirection) {
    SImageFilterSettings s;
    // Switch 1 in the low half, slice 15 in the high half. The second part of the test keeps the
    // slice but clears the switch, and the record must vanish.
    s.lCheckBlankPage = 1 | (15 << 16);
    s.lTextImageDirection = 1;
    s.lOrientation = 3;
    CHalvZTFilterRecords records;
    records.BuildFinal(s, GrayImage(40, 30));
    const auto& n = records.Simplex()->NormalFilterInfo;
    ASSERT_NE(n.pBlankPageInfo, nullptr);
    EXPECT_EQ(n.pBlankPageInfo->lBlankSkipSlice, 15);
    EXPECT_NE(n.pTextImageDirectionInfo, nullptr);
    // Orientation 3 would give a half turn, but finding the text direction takes its place.
    EXPECT_EQ(n.pRotate90xInfo, nullptr);
    s.lCheckBlankPage = 15 << 16;  // slice without the switch
    records.BuildFinal(s, GrayImage(40, 30));
    EXPECT_EQ(records.Simplex()->NormalFilterInfo.pBlankPageInfo, nullptr);
}

// ---------------------------------------------------------------------------
// Which entry a band goes to, and what its result becomes
// ---------------------------------------------------------------------------

// The entry called last: 10 x family (0 simplex, 1 duplex, 2 duplex sides) + band state.
int gCalled = -1;
// What the spies return or throw is kept in globals because they are plain functions without an
// object to hold it. SetUp puts these back before each test.
int32_t gAnswer = 0;
enum class Throw { none, memory, other };
Throw gThrow = Throw::none;

int32_t Answer(int entry) {
    // Noted before anything is thrown, so a test can still see which entry was reached.
    gCalled = entry;
    if (gThrow == Throw::memory)
        throw std::bad_alloc();
    if (gThrow == Throw::other)
        throw std::runtime_error("library");
    return gAnswer;
}

// The number N is the band state, which gives every slot of the table a function of its own. The
// size check proves that the entry received the simplex record and not the duplex one, whose size
// is 336.
template <int N>
int32_t SimplexSpy(CImg&, CImg&, rz::tagFILTERSIMPLEXINFO* info) {
    EXPECT_EQ(info->ulSize, 220u);
    return Answer(N);
}
template <int N>
int32_t DuplexSpy(CImg&, CImg&, CImg&, rz::tagFILTERDUPLEXINFO* info) {
    EXPECT_EQ(info->ulSize, 336u);
    return Answer(10 + N);
}
template <int N>
int32_t DuplexSidesSpy(CImg&, CImg&, CImg&, CImg&, rz::tagFILTERDUPLEXINFO* info) {
    EXPECT_EQ(info->ulSize, 336u);
    return Answer(20 + N);
}

// Three rows of four entries: one side, two sides from one raw image, and two sides from separate
// images. Position within a row is the band state, so the order must match the numbers in the
// spies.
const SFilterEntries kSpies = {
    {SimplexSpy<0>, SimplexSpy<1>, SimplexSpy<2>, SimplexSpy<3>},
    {DuplexSpy<0>, DuplexSpy<1>, DuplexSpy<2>, DuplexSpy<3>},
    {DuplexSidesSpy<0>, DuplexSidesSpy<1>, DuplexSidesSpy<2>, DuplexSidesSpy<3>},
};

class BandDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        gCalled = -1;
        gAnswer = 0;
        gThrow = Throw::none;
        tagScanParam p = GrayPage();
        // A one-sided page is enough for the two-sided runs as well: their spies expect size 336,
        // so Build has to leave the duplex record with its size filled in.
        records.Build(p, SourceFor(p));
    }
    uint32_t run(uint32_t state, uint32_t sides, bool deviceSide) {
        return RunBandFilter(state, sides, deviceSide, outFront, outBack, inFront, inBack, records, kSpies);
    }
    CHalvZTFilterRecords records;
    CImg outFront, outBack, inFront, inBack;
};

TEST_F(BandDispatch, EntryByBandStateSidesAndDataForm) {
    struct Case {
        uint32_t state, sides;
        bool deviceSide;
        int entry;
    };
    // With one side the data form makes no difference, so state 0 goes to entry 0 either way. With
    // two sides it chooses between the tens and the twenties.
    const Case cases[] = {
        {0, 1, false, 0},  {1, 1, false, 1},  {2, 1, false, 2},  {3, 1, false, 3},
        {0, 1, true, 0},   {0, 2, false, 10}, {1, 2, false, 11}, {2, 2, false, 12},
        {3, 2, false, 13}, {0, 2, true, 20},  {1, 2, true, 21},  {3, 2, true, 23},
    };
    for (const Case& c : cases) {
        gCalled = -1;
        EXPECT_EQ(run(c.state, c.sides, c.deviceSide), 0u);
        EXPECT_EQ(gCalled, c.entry) << c.state << " " << c.sides << " " << c.deviceSide;
    }
}

TEST_F(BandDispatch, ResultsAndExceptionsBecomeScannerErrors) {
    // Success stays 0 and the library's 3 becomes 2, the same error as running out of memory. The
    // library's own 2 becomes a general failure, so its numbers must not be passed through
    // unchanged.
    const std::pair<int32_t, uint32_t> results[] = {
        {0, 0}, {3, 2}, {2, kLibraryFailure}, {5, kLibraryFailure}, {-1, kLibraryFailure}};
    for (const auto& [answer, error] : results) {
        gAnswer = answer;
        EXPECT_EQ(run(0, 1, false), error) << answer;
    }
    // The last answer, -1, is still set, but the throw comes before it is returned. Neither
    // exception may leave RunBandFilter.
    gThrow = Throw::memory;
    EXPECT_EQ(run(1, 2, false), 2u);
    gThrow = Throw::other;
    EXPECT_EQ(run(3, 2, true), kLibraryFailure);
    gThrow = Throw::none;
    gCalled = -1;
    // States run from 0 to 3. A 4 must be refused before the table is indexed, which the untouched
    // gCalled confirms.
    EXPECT_EQ(run(4, 1, false), kLibraryFailure);
    EXPECT_EQ(gCalled, -1);
}

}  // namespace
