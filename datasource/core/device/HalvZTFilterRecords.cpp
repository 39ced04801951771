// The scanner object's settings records and band calls (see HalvZTFilterRecords.h).
#include "device/HalvZTFilterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/PropertyList.h"
#include "pipeline/RastroZTQ417.h"

namespace halvzt {

namespace rz = Vum::Rastro::ZTQ417;
using Vum::tagIMAGEINFO;
namespace vr = Vum::Rastro;

namespace {

constexpr uint32_t kErrNoMemory = 2;
// The library's own result code for memory shortage; LibraryResultToScannerError turns it into the
// scanner's 2.
constexpr int32_t kLibraryNoMemory = 3;
constexpr uint32_t kEraseBackThreshold = 30;
constexpr uint32_t kTextDirectionLanguage = 3;

// Client values reach these conversions: out-of-range and NaN results are clamped
// rather than left to undefined conversions.
int32_t ToInt32(double value) {
    // NaN has to leave first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    // Both limits are exact as doubles, so a value that passes the two comparisons fits the cast.
    // 3e9 gives 2147483647, -0.5 truncates to 0.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ToInt32(int64_t value) {
    // The clamp runs in 64 bits, before the narrowing, so 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// value (1/1200 inch) at `dpi`, truncated.
int32_t AtResolution(uint64_t value, uint32_t dpi) {
    // Multiplying before dividing keeps the precision: 100 units at 200 dpi are 20000 / 1200 = 16
    // rows. Callers that add lengths get different results by converting the sum or the parts,
    // because each call drops its own fraction.
    return ToInt32(static_cast<int64_t>(std::min<uint64_t>(value * dpi / 1200, INT32_MAX)));
}

// Colour codes the drop-out and emphasis steps take: 1 red, 2 green, 3 blue.
uint32_t ColorCode(uint32_t value) {
    return value >= 1 && value <= 3 ? value : 0;
}

// The user's tone record takes the table as it stands: level 4 gives 128 and level 0 gives 0,
// where BinaryContrast gives 128. A level above 7 gives 0. The largest entry is 255, so the cast
// loses nothing.
uint8_t ToneContrast(uint32_t level) {
    return level < sContrastTable.size() ? static_cast<uint8_t>(sContrastTable[level]) : 0;
}

// The binarisation's contrast: the table's value, neutral 128 for level 0 (and for a
// level out of range).
uint32_t BinaryContrast(uint32_t level) {
    return level == 0 || level >= sContrastTable.size() ? 128 : sContrastTable[level];
}

// 2, 3 and 4 give 90, 180 and 270 degrees. Callers test the result and attach no rotation record
// for 0.
int32_t RotationDegrees(uint32_t orientation) {
    // 1 is no turn; values outside 1..4 are no orientation at all.
    return orientation >= 2 && orientation <= 4 ? static_cast<int32_t>(orientation * 90 - 90) : 0;
}

}  // namespace

SBandLayout BandLayoutOf(const tagScanParam& param, uint32_t maxWidth) {
    SBandLayout layout;
    // The whole || chain is the condition of the ?:, so folio or the reserved read makes two sides
    // whatever ulSideMode says.
    layout.ulSides = param.ulSideMode == 2 || param.bFolio || param.bReserved ? 2 : 1;
    // The product is formed in 64 bits and capped to the signed 32-bit range. A window of 10200 at
    // 300 dpi gives 2550 pixels.
    layout.ulRawWidth = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{maxWidth} * param.ulScanXRes / 1200,
                                                                 std::numeric_limits<int32_t>::max()));
    // Samples follow the scan's channels, while lOutSpp below follows the requested pixel type.
    // The two can differ: a colour scan may still finish as a gray or black-and-white page.
    layout.ulSamples = param.ulChannels == 2 ? 3 : 1;
    layout.ulRawLineBytes = layout.ulRawWidth * layout.ulSamples;
    switch (param.ulPixelType) {
        case kPixelGray:
            layout.lOutBps = 8;
            layout.lOutSpp = 1;
            break;
        case kPixelColor:
            layout.lOutBps = 8;
            layout.lOutSpp = 3;
            break;
        // kPixelAuto lands here as well, so an auto page is described as one bit, one sample, and
        // BuildNormal treats it as a page to binarise.
        default:
            layout.lOutBps = 1;
            layout.lOutSpp = 1;
            break;
    }
    return layout;
}

// Starts from the structure's defaults and overwrites a field only when its key is present with a
// usable value, so a partial dictionary is fine.
SImageFilterSettings ReadImageFilterSettings(const ztq::plist::Dictionary& settings) {
    SImageFilterSettings s;
    auto readInt = [&](const char* key, int32_t& field) {
        if (const ztq::plist::Value* v = settings.find(key))
            if (auto number = v->asInt())
                field = static_cast<int32_t>(*number);
    };
    auto readTable = [&](const char* key, std::optional<std::array<uint8_t, 256>>& table) {
        if (const ztq::plist::Value* v = settings.find(key))
            if (const ztq::plist::Data* data = v->asData(); data && data->size() == 256) {
                // The optional is filled only after the size test. A table of another length
                // leaves it empty, and BuildFinal then uses a neutral ramp.
                table.emplace();
                std::copy(data->begin(), data->end(), table->begin());
            }
    };
    readInt("Brightness", s.lBrightness);
    readInt("Contrast", s.lContrast);
    readInt("CheckBlankPage", s.lCheckBlankPage);
    readInt("GrayToBin", s.lGrayToBin);
    readInt("Inverse", s.lInverse);
    readTable("GrayGammaTable", s.grayTable);
    readTable("RedGammaTable", s.redTable);
    readTable("GreenGammaTable", s.greenTable);
    readTable("BlueGammaTable", s.blueTable);
    readInt("EmphasisEdge", s.lEmphasisEdge);
    readInt("Orientation", s.lOrientation);
    readInt("ColorSaturation", s.lColorSaturation);
    readInt("TextImageDirection", s.lTextImageDirection);
    readInt("AutoResolution", s.lAutoResolution);
    readInt("EPubFilter", s.lEPubFilter);
    return s;
}

// The declared sizes are in place even before the first Build, which sets them again because its
// reset wipes them.
CHalvZTFilterRecords::CHalvZTFilterRecords() {
    mSimplex.ulSize = rz::kFilterSimplexInfoSize;
    mDuplex.ulSize = rz::kFilterDuplexInfoSize;
}

// Fills the duplex request first, both sides of it, and then copies the front side into the
// simplex request. Both requests point into mSide, so another Build or BuildFinal on this object
// replaces the records behind pointers already handed out.
void CHalvZTFilterRecords::Build(const tagScanParam& p, const SFilterRecordSource& src) {
    const SBandLayout layout = BandLayoutOf(p, src.ulMaxWidth);
    // Clearing mSide also removes the previous page's blank verdict: BlankResult goes by the
    // record's size, which is set again only if this page asks for the test.
    mSide = {};
    mSimplex = {};
    mDuplex = {};
    mSimplex.ulSize = rz::kFilterSimplexInfoSize;
    mDuplex.ulSize = rz::kFilterDuplexInfoSize;

    const uint32_t top = src.geometry[1];
    const uint32_t bottom = src.geometry[3];
    const bool edgeModes = p.bRemoveShadow || p.bRotateFeedingDirection;
    const uint32_t res = p.ulResolution;

    // Only the band's description is kept. The pixels travel as CImg arguments of RunBandFilter,
    // so the request holds no pointer to them.
    tagIMAGEINFO in = src.band;
    in.ulSize = Vum::kImageInfoSize;
    in.lpImage = nullptr;
    // The height is that of the whole page, not of the first band, since the request stays the
    // same for all bands of the page.
    in.lHeight = ToInt32(int64_t{p.ulRawRows});
    // In these modes the input covers the margins too. Margins of 120 and a length of 13200 make
    // 13440 units, or 3360 rows at 300 dpi. The sum is 64-bit and cannot wrap.
    if (p.bAutoSize || edgeModes)
        in.lHeight = AtResolution(uint64_t{top} + src.ulLength2 + bottom, p.ulScanYRes);

    tagIMAGEINFO out{};
    out.ulSize = Vum::kImageInfoSize;
    // Output positions and sizes use the page's resolution (ulResolution), input ones the scan
    // resolution.
    out.lXpos = ToInt32(static_cast<double>(res) * p.fLeft / 1200.0);
    // The window's top and the upper margin are truncated separately and then added: 100 and 100
    // units at 200 dpi give 16 + 16 = 32 rows, not 33. In other modes lYpos stays 0.
    if (edgeModes)
        out.lYpos =
            ToInt32(int64_t{ToInt32(static_cast<double>(p.fTop) * res / 1200.0)} + AtResolution(top, res));
    out.lWidth = ToInt32(static_cast<double>(res) * p.fWidth / 1200.0);
    out.lHeight = ToInt32(int64_t{p.ulOutRows});
    out.lBps = layout.lOutBps;
    out.lSpp = layout.lOutSpp;
    out.lXResolution = out.lYResolution = ToInt32(int64_t{res});
    // Automatic size replaces the requested window with the largest one the scanner allows, so it
    // has to come after the assignments above.
    if (p.bAutoSize) {
        const int64_t usable = int64_t{src.ulMaxWidth} - 2 * int64_t{rz::getDummyPixelCount(600)};
        out.lXpos = 0;
        // A negative difference must become 0 before the cast; as an unsigned number it would turn
        // into an enormous width.
        out.lWidth = AtResolution(static_cast<uint64_t>(std::max<int64_t>(usable, 0)), res);
        out.lHeight = AtResolution(src.ulMaxLength, res);
    }

    // Both sides are built even for a one-sided page; the simplex request then simply takes the
    // front.
    for (int side = 0; side < 2; ++side) {
        BuildNormal(side, p, layout, src.bRowsProtected);
        BuildSpecial(side, p, src);
    }
    // The back side is toned only when the front is.
    if (mDuplex.NormalFilterInfo[0].pGRCInfo == nullptr)
        mDuplex.NormalFilterInfo[1].pGRCInfo = nullptr;

    mDuplex.ImageInfo[0] = in;
    mDuplex.ImageInfo[1] = out;
    // Only the duplex input is halved: 5100 raw pixels become 2550 a side. The output already
    // describes one side, and device-side bands arrive as one image per side.
    if (layout.ulSides == 2 && !src.bDeviceSide) {
        // A raw two-sided band holds both sides next to each other.
        mDuplex.ImageInfo[0].lWidth /= 2;
        mDuplex.ImageInfo[0].lSync /= 2;
    }
    mDuplex.bFolio = p.bFolio;

    mSimplex.ImageInfo[0] = in;
    mSimplex.ImageInfo[1] = out;
    // Copied last, so that the simplex request gets the front side's final pointers. They lead to
    // the same records in mSide[0] as the duplex request's do.
    mSimplex.NormalFilterInfo = mDuplex.NormalFilterInfo[0];
    mSimplex.SpecialFilterInfo = mDuplex.SpecialFilterInfo[0];
}

// Each step's settings go into a record in mSide and the request gets a pointer to it; a step that
// is not wanted keeps a null pointer. The order matters: the binarisation part near the end takes
// back pointers set earlier.
void CHalvZTFilterRecords::BuildNormal(int side, const tagScanParam& p, const SBandLayout& layout,
                                       bool rowsProtected) {
    vr::tagNORMALFILTERINFO& n = mDuplex.NormalFilterInfo[side];
    SSideRecords& r = mSide[side];
    const bool back = side == 1;
    const uint32_t brightness = back ? p.ulBrightnessBack : p.ulBrightnessFront;
    const uint32_t contrast = back ? p.ulContrastBack : p.ulContrastFront;

    n = {};
    n.ulSize = vr::kNormalFilterInfoSize;
    n.bReduceMoire = p.usMoire != 0;

    if (p.ulPixelType == kPixelAuto) {
        r.detectColorOrGray = {vr::kDetectColorOrGrayInfoSize,
                               static_cast<int32_t>(p.ulDetectTypeThreshold),
                               p.ulDetectTypeAmount,
                               p.bAutoDetectMode,
                               0,
                               0,
                               0,
                               static_cast<int32_t>(p.ulDetectGrayThreshold),
                               p.ulDetectGrayAmount};
        n.pDetectColorOrGrayInfo = &r.detectColorOrGray;
    }
    // Without bleed-through removal the scanner's light sources drop or emphasise the
    // colour; with it the scan is in colour and the library does it.
    if (p.usBleedThrough && layout.lOutSpp == 1) {
        // An auto page comes here too, because its layout has one output sample. A colour code
        // outside 1..3 is passed as 0.
        r.dropOutColor = {
            vr::kDropOutColorInfoSize, ColorCode(back ? p.ulDropOutBack : p.ulDropOutFront), 0, 0, 0, 0};
        r.emphasisColor = {vr::kEmphasisColorInfoSize,
                           ColorCode(back ? p.ulColorEnhanceBack : p.ulColorEnhanceFront),
                           0,
                           0,
                           0,
                           0};
        n.pDropOutColorInfo = &r.dropOutColor;
        n.pEmphasisColorInfo = &r.emphasisColor;
    }
    if (p.usBleedThrough) {
        r.eraseBackPage = {vr::kEraseBackPageInfoSize, p.usBleedThroughThreshold, kEraseBackThreshold};
        n.pEraseBackPageInfo = &r.eraseBackPage;
    }
    // A prescan gets no tone, edge, turning, saturation or e-publication step. Size, skew,
    // binarisation and blank settings further down apply to it as well.
    if (!rowsProtected) {
        const auto& tone = back ? p.abToneBack : p.abToneFront;
        r.grc.ulSize = vr::kGRCInfoSize;
        r.grc.ucBrightness = static_cast<uint8_t>(brightness);
        r.grc.ucContrast = ToneContrast(contrast);
        // The stored tables lie in the order gray, red, green, blue, 256 bytes each.
        std::memcpy(r.grc.ucGrayTable, tone[0], 256);
        std::memcpy(r.grc.ucRedTable, tone[1], 256);
        std::memcpy(r.grc.ucGreenTable, tone[2], 256);
        std::memcpy(r.grc.ucBlueTable, tone[3], 256);
        n.pGRCInfo = &r.grc;
        // The low 16 bits switch the step on and the high 16 bits are its level: 0x00030001 is on
        // at level 3, while 0x00030000 is off.
        if (p.ulEdgeEmphasis & 0xFFFF) {
            r.emphasisEdge = {vr::kEmphasisEdgeInfoSize, p.ulEdgeEmphasis >> 16};
            n.pEmphasisEdgeInfo = &r.emphasisEdge;
        }
        // Text direction detection takes precedence: a fixed orientation is used only when it is
        // off, so a page never gets both turning records.
        if (p.ulTextDirection) {
            r.textImageDirection = {vr::kTextImageDirectionInfoSize, kTextDirectionLanguage, 0, 0, 0.0};
            n.pTextImageDirectionInfo = &r.textImageDirection;
        } else if (int32_t degrees = RotationDegrees(p.ulOrientation)) {
            r.rotate90x = {vr::kRotate90xInfoSize, degrees};
            n.pRotate90xInfo = &r.rotate90x;
        }
        n.bColorSaturation = p.bColorSaturation;
        if (p.ulEPubFilter) {
            r.ePubFilter = {vr::kEPubFilterInfoSize, p.ulEPubFilter};
            n.pEPubFilterInfo = &r.ePubFilter;
        }
    }
    n.bAutoSize = p.bAutoSize;
    n.bSkewCorrection = p.bDeskew;

    if (layout.lOutBps == 1 || p.ulPixelType == kPixelAuto) {
        r.grayToBinary.ulSize = vr::kGrayToBinaryInfoSize;
        if (p.ulBinarizeMethod == 2) {
            // Text enhancement brings its own tone: no edge emphasis or bleed-through
            // removal, and a black-and-white page drops the user's tone record.
            r.grayToBinary.Method = 8;
            // These two values go to the library as stored, without the contrast table or the
            // replacement of 0 by 128 used for the other methods.
            r.grayToBinary.ulBrightness = p.ulTextEnhanceBrightness;
            r.grayToBinary.ulContrast = p.ulTextEnhanceContrast;
            // The records stay filled in mSide; clearing the pointers is what withdraws the steps.
            // This therefore has to follow the code that sets them.
            n.pEmphasisEdgeInfo = nullptr;
            n.pEraseBackPageInfo = nullptr;
            // The front values decide for both sides, so the back loses its tone record exactly
            // when the front does. With both values 0 the record and its tables stay.
            if (p.ulPixelType != kPixelAuto && (p.ulBrightnessFront || p.ulContrastFront))
                n.pGRCInfo = nullptr;
        } else {
            r.grayToBinary.Method = p.ulBinarizeMethod == 1 ? 1 : 0;
            // 0 means neutral here and becomes 128. Contrast goes through the table, so level 3
            // becomes 85.
            r.grayToBinary.ulBrightness = brightness ? brightness : 128;
            r.grayToBinary.ulContrast = BinaryContrast(contrast);
        }
        n.pGrayToBinaryInfo = &r.grayToBinary;
        // The sense is reversed: bInverse is set when ulReverse is 0. Pages that are not binarised
        // leave it clear.
        n.bInverse = p.ulReverse == 0;
    }
    // BlankResult reads the verdict from this record after the library call, and takes its size as
    // the sign that the test was requested.
    if (p.usBlankSkip) {
        r.blankPage = {vr::kBlankPageInfoSize, static_cast<int32_t>(p.usBlankSlice), 0};
        n.pBlankPageInfo = &r.blankPage;
    }
    n.bDetectResolution = p.bAutoResolution;
    if (p.bDeskew) {
        r.skewCorrection = {vr::kSkewCorrectionInfoSize, p.ulSkewMethod};
        n.pSkewCorrectionInfo = &r.skewCorrection;
    }
}

void CHalvZTFilterRecords::BuildSpecial(int side, const tagScanParam& p, const SFilterRecordSource& src) {
    rz::tagSPECIALFILTERINFO& s = mDuplex.SpecialFilterInfo[side];
    SSideRecords& r = mSide[side];
    s = {};
    s.ulSize = rz::kSpecialFilterInfoSize;
    // pShadingInfo stays none: the scanner shades the data itself.
    if (!src.bRowsProtected) {
        r.sRGBConversion = {rz::kSRGBConversionInfoSize, 0, {}};
        s.pSRGBConversionInfo = &r.sRGBConversion;
    }
    // All three are in rows at the scan resolution, like the input height in Build. Since each is
    // truncated by itself, their sum can fall a row or two short of that height.
    const int32_t length = AtResolution(src.ulLength2, p.ulScanYRes);
    const int32_t top = AtResolution(src.geometry[1], p.ulScanYRes);
    const int32_t bottom = AtResolution(src.geometry[3], p.ulScanYRes);
    if (p.bAutoSize || p.bDeskew || p.bReserved) {
        r.detect4Points = {};
        r.detect4Points.ulSize = rz::kDetect4PointsInfoSize;
        r.detect4Points.Size.cy = length;
        // Automatic size takes the page's real margins. Deskew or the reserved read alone uses a
        // fixed strip: at 300 dpi, 3000 / 25.4 gives 118 rows above and below.
        if (p.bAutoSize) {
            r.detect4Points.lTopMargin = top;
            r.detect4Points.lBottomMargin = bottom;
        } else {
            // Ten millimetres.
            r.detect4Points.lTopMargin = r.detect4Points.lBottomMargin = ToInt32(p.ulScanYRes * 10 / 25.4);
        }
        s.pDetect4PointsInfo = &r.detect4Points;
    }
    if (p.bRotateFeedingDirection) {
        r.feedingDirection = {rz::kFeedingDirectionInfoSize, 180, length, top, bottom};
        s.pFeedingDirectionInfo = &r.feedingDirection;
    }
    // Both flags are needed for the step itself, although bRemoveShadow alone already makes Build
    // include the margins in the input height.
    if (p.bRemoveShadow && p.bRemoveShadowAction) {
        r.removeShadow = {rz::kRemoveShadowInfoSize, length, top, bottom};
        s.pRemoveShadowInfo = &r.removeShadow;
    }
    // Attached in every mode, the prescan included; the record has nothing to set but its size.
    r.colorGapCorrect = {rz::kColorGapCorrectInfoSize};
    s.pColorGapCorrectInfo = &r.colorGapCorrect;
}

// Uses only the front side's records and the simplex request, which RunNormalFilter hands on. The
// duplex request is left empty apart from its size. The reset also discards a page's records and
// blank verdicts, so an object still serving a page's bands cannot be reused here.
void CHalvZTFilterRecords::BuildFinal(const SImageFilterSettings& st, const tagIMAGEINFO& image) {
    mSide = {};
    mSimplex = {};
    mDuplex = {};
    mSimplex.ulSize = rz::kFilterSimplexInfoSize;
    mDuplex.ulSize = rz::kFilterDuplexInfoSize;
    SSideRecords& r = mSide[0];
    vr::tagNORMALFILTERINFO& n = mSimplex.NormalFilterInfo;

    tagIMAGEINFO in = image;
    in.ulSize = Vum::kImageInfoSize;
    in.lpImage = nullptr;
    // The output starts as a copy of the input and differs from it only if the image is binarised
    // below.
    tagIMAGEINFO out = in;

    n.ulSize = vr::kNormalFilterInfoSize;
    // A negative level turns into a huge unsigned one, which the table lookups treat as out of
    // range: -1 gives a tone contrast of 0.
    const uint32_t contrast = static_cast<uint32_t>(st.lContrast);
    r.grc.ulSize = vr::kGRCInfoSize;
    r.grc.ucBrightness = static_cast<uint8_t>(st.lBrightness);
    r.grc.ucContrast = ToneContrast(contrast);
    // A table the dictionary leaves out is neutral; a zero table would blacken the page
    // whenever brightness or contrast is 0 and the tables are used as given.
    auto fill = [](uint8_t* dst, const std::optional<std::array<uint8_t, 256>>& table) {
        for (int i = 0; i < 256; ++i)
            dst[i] = table ? (*table)[i] : static_cast<uint8_t>(i);
    };
    fill(r.grc.ucGrayTable, st.grayTable);
    fill(r.grc.ucRedTable, st.redTable);
    fill(r.grc.ucGreenTable, st.greenTable);
    fill(r.grc.ucBlueTable, st.blueTable);
    n.pGRCInfo = &r.grc;

    // Unsigned, so that the shift brings in zeros even when the top bit is set. The layout is that
    // of ulEdgeEmphasis: 0x00020001 is on at level 2.
    const auto edge = static_cast<uint32_t>(st.lEmphasisEdge);
    if (edge & 0xFFFF) {
        r.emphasisEdge = {vr::kEmphasisEdgeInfoSize, edge >> 16};
        n.pEmphasisEdgeInfo = &r.emphasisEdge;
    }
    if (st.lTextImageDirection) {
        r.textImageDirection = {vr::kTextImageDirectionInfoSize, kTextDirectionLanguage, 0, 0, 0.0};
        n.pTextImageDirectionInfo = &r.textImageDirection;
    } else if (int32_t degrees = RotationDegrees(static_cast<uint32_t>(st.lOrientation))) {
        r.rotate90x = {vr::kRotate90xInfoSize, degrees};
        n.pRotate90xInfo = &r.rotate90x;
    }
    n.bColorSaturation = st.lColorSaturation != 0;
    if (st.lEPubFilter) {
        r.ePubFilter = {vr::kEPubFilterInfoSize, static_cast<uint32_t>(st.lEPubFilter)};
        n.pEPubFilterInfo = &r.ePubFilter;
    }

    // Any value from 0 up binarises. 8 and 1 select their methods even with automatic resolution
    // on; another value, say 128, gives method 13 with it and method 0 without.
    if (st.lGrayToBin >= 0) {
        uint32_t method = 0;
        if (st.lGrayToBin == 8) {
            method = 8;
            n.pEmphasisEdgeInfo = nullptr;
            // With text enhancement the tone record survives only if the caller supplied a gray
            // table of its own.
            if (!st.grayTable)
                n.pGRCInfo = nullptr;
        } else if (st.lGrayToBin == 1) {
            method = 1;
        } else if (st.lAutoResolution) {
            method = 13;
        }
        uint32_t binContrast = 128;
        // Text enhancement takes the contrast as given, the other methods through the table: 5
        // stays 5 for method 8 and becomes 170 otherwise. 0 is neutral 128 for all of them.
        if (contrast != 0)
            binContrast = method == 8 ? contrast : BinaryContrast(contrast);
        r.grayToBinary = {vr::kGrayToBinaryInfoSize, method,
                          st.lBrightness ? static_cast<uint32_t>(st.lBrightness) : 128, binContrast};
        n.pGrayToBinaryInfo = &r.grayToBinary;
        n.bInverse = st.lInverse == 0;
        // The copied description still has the input's depth, so depth, line length and image size
        // all change together. lSync comes first because the size is computed from it.
        out.lBps = 1;
        out.lSpp = 1;
        out.ulRGBOrder = Vum::PIXEL_ORDER;
        out.lSync = CImg::calcMinSync(out.lWidth, 1, 1, Vum::PIXEL_ORDER);
        out.tImageSize = CImg::calcSize(out.lSync, out.lHeight, 1, Vum::PIXEL_ORDER);
        // Overrides the value set above, as a one-sample result has no colour to saturate.
        n.bColorSaturation = 0;
    }
    // On in the low half, slice in the high half: 0x00050001 tests with slice 5.
    const auto blank = static_cast<uint32_t>(st.lCheckBlankPage);
    if (blank & 0xFFFF) {
        r.blankPage = {vr::kBlankPageInfoSize, static_cast<int32_t>(blank >> 16), 0};
        n.pBlankPageInfo = &r.blankPage;
    }

    // Stored only now, because binarisation may have changed `out`.
    mSimplex.ImageInfo[0] = in;
    mSimplex.ImageInfo[1] = out;
    mSimplex.SpecialFilterInfo.ulSize = rz::kSpecialFilterInfoSize;
}

uint8_t CHalvZTFilterRecords::BlankResult(int side) const {
    if (side < 0 || side > 1)
        return 0;
    // The range test above must precede this cast, which would turn a negative side into a huge
    // index.
    const vr::tagBLANKPAGEINFO& blank = mSide[static_cast<std::size_t>(side)].blankPage;
    // A cleared record does not have the declared size, so a side without a blank test reports 0
    // rather than a stale verdict.
    return blank.ulSize == vr::kBlankPageInfoSize ? blank.bBlankPage : 0;
}

const SFilterEntries& LibraryFilterEntries() {
    // Built on the first call and kept until the program ends, so the reference stays valid. The
    // last two rows use the same names; the member types choose between the three-image and
    // four-image overloads.
    static const SFilterEntries entries = {
        {rz::FilterSimplex, rz::FilterSimplexFirst, rz::FilterSimplexMiddle, rz::FilterSimplexLast},
        {rz::FilterDuplex, rz::FilterDuplexFirst, rz::FilterDuplexMiddle, rz::FilterDuplexLast},
        {rz::FilterDuplex, rz::FilterDuplexFirst, rz::FilterDuplexMiddle, rz::FilterDuplexLast},
    };
    return entries;
}

uint32_t LibraryResultToScannerError(int32_t result) {
    if (result == 0)
        return 0;
    return result == kLibraryNoMemory ? kErrNoMemory : kLibraryFailure;
}

namespace {

// A library call whose exceptions become scanner errors.
template <typename Call>
uint32_t Guarded(Call&& call) {
    // bad_alloc has to be caught before the catch-all, or it would be reported as a general
    // failure. Thrown or returned as 3, memory shortage ends up as the same scanner error.
    try {
        return LibraryResultToScannerError(call());
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (...) {
        return kLibraryFailure;
    }
}

}  // namespace

uint32_t RunBandFilter(uint32_t bandState, uint32_t sides, bool deviceSide, CImg& outFront, CImg& outBack,
                       CImg& inFront, CImg& inBack, CHalvZTFilterRecords& records,
                       const SFilterEntries& entries) {
    // The state is used directly as an index into the four-entry tables, so it is checked before
    // any of them is read.
    if (bandState > 3)
        return kLibraryFailure;
    return Guarded([&]() -> int32_t {
        // One side leaves outBack and inBack untouched; a raw two-sided band leaves only inBack
        // unused.
        if (sides < 2)
            return entries.simplex[bandState](outFront, inFront, records.Simplex());
        if (!deviceSide)
            return entries.duplex[bandState](outFront, outBack, inFront, records.Duplex());
        return entries.duplexSides[bandState](outFront, outBack, inFront, inBack, records.Duplex());
    });
}

uint32_t RunNormalFilter(CImg& out, CImg& in, CHalvZTFilterRecords& records, bool front) {
    return Guarded([&] { return rz::NormalFilterSimplex(out, in, records.Simplex(), front); });
}

void CopyRowsExpanded(const tagIMAGEINFO& image, uint8_t* dst, uint32_t dstStride) {
    // Nothing is written to dst in these cases. They also guarantee that the casts to unsigned
    // below start from positive values.
    if (image.lpImage == nullptr || dst == nullptr || image.lWidth <= 0 || image.lHeight <= 0 ||
        image.lSync <= 0)
        return;
    const auto width = static_cast<uint32_t>(image.lWidth);
    for (int32_t y = 0; y < image.lHeight; ++y) {
        // Offsets are computed in size_t, since row times line length can exceed 32 bits on a
        // large image.
        const uint8_t* src =
            image.lpImage + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.lSync);
        uint8_t* row = dst + static_cast<std::size_t>(y) * dstStride;
        if (image.lBps == 1) {
            // The stride limits the row so that it cannot run into the next one. If the image is
            // narrower, the rest of the row in dst keeps its old bytes.
            const uint32_t n = std::min(width, dstStride);
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. A set
            // bit becomes 255.
            for (uint32_t x = 0; x < n; ++x)
                row[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        } else {
            // The smallest of three lengths is copied: the row without its padding, the source
            // line and the destination stride. This keeps both the read and the write inside their
            // rows.
            const int32_t minSync = CImg::calcMinSync(image.lWidth, image.lBps, image.lSpp, image.ulRGBOrder);
            const auto bytes = std::min(
                {static_cast<uint32_t>(std::max(minSync, 0)), static_cast<uint32_t>(image.lSync), dstStride});
            std::memcpy(row, src, bytes);
        }
    }
}

}  // namespace halvzt
