// The settings records that the data source hands to the pipeline's filter entries,
// and the ones the pipeline passes between its chains.
//
//   request records      tagFILTERSIMPLEXINFO (220), tagFILTERDUPLEXINFO (336)
//   chain records        tagNORMALFILTERINFO (56/64/68/76/80), tagSPECIALFILTERINFO (32),
//                        tagNORMALFILTERSETTINGS (188/272, the generic chain's own copy)
//   generic step records tagDETECTCOLORORGRAYINFO ... tagBINIPFILTERINFO
//   model step records   tagSRGBCONVERSIONINFO ... tagCOLORGAPCORRECTINFO
//   calibration records  tagADJUSTINFO (68) with tagSIDEADJUSTINFO, tagSHADINGINFO (116)
//
// Every record starts with ulSize, set by the caller to the record's declared size:
// the size of its layout with 4-byte pointers, in which the data source and the
// library agree on the record forms. On x86-64 the records that hold pointers are
// larger than that (sizeof differs from ulSize), so:
//   - the library tells record forms apart by the declared sizes (k...Size below),
//     never by sizeof;
//   - an optional field of the normal record is present when its end in the declared
//     layout lies inside ulSize (isNormalFieldPresent);
//   - records are copied by assignment or field by field (copyNormalByForm), never
//     by a byte count taken from ulSize.
// Records without pointers have their declared size and are checked below.
//
// A null pointer to a step record switches that step off. Fields the library writes
// back into the caller's records are marked "written back".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ImageInfo.h"
#include "core/Img.h"

namespace Vum::Rastro {

// ---------------------------------------------------------------------------
// Generic step records (pointed to by tagNORMALFILTERINFO)
// ---------------------------------------------------------------------------

// Colour, gray or black-and-white content. The short forms end after
// ulIntensityOfAutoColor (12) and after lBottomMargin (28); callers send 36. The
// model chain reads the two gray words whatever ulSize says.
struct tagDETECTCOLORORGRAYINFO {
    uint32_t ulSize;
    int32_t lSensitivityOfAutoColor;
    uint32_t ulIntensityOfAutoColor;
    uint32_t Mode;                   // 28 and 36 only
    int32_t lLength;                 // 28 and 36 only: length of the examined area
    int32_t lTopMargin;              // 28 and 36 only: lines left out at the top
    int32_t lBottomMargin;           // 28 and 36 only: lines left out at the bottom
    int32_t lSensitivityOfAutoGray;  // 36 only: 0..7, row of the gray threshold tables
    uint32_t ulIntensityOfAutoGray;  // 36 only
};
constexpr uint32_t kDetectColorOrGrayInfoSizeShort = 12;
constexpr uint32_t kDetectColorOrGrayInfoSizeMargins = 28;
constexpr uint32_t kDetectColorOrGrayInfoSize = 36;

// Colour drop-out and colour emphasis share one layout. lpColor and lpNewColors are
// 32-bit codes, not addresses.
struct tagDROPOUTCOLORINFO {
    uint32_t ulSize;
    uint32_t lpColor;  // 0 none, 1 red, 2 green, 3 blue
    uint32_t lpNewColors;
    int32_t nColorCount;
    int32_t nRange;
    uint32_t ulReserved;
};
using tagEMPHASISCOLORINFO = tagDROPOUTCOLORINFO;
constexpr uint32_t kDropOutColorInfoSize = 24;
constexpr uint32_t kEmphasisColorInfoSize = 24;

// Bleed-through removal.
struct tagERASEBACKPAGEINFO {
    uint32_t ulSize;
    uint32_t ulCoefficient;
    uint32_t ulThreshold;
};
constexpr uint32_t kEraseBackPageInfoSize = 12;

// Tone. With a brightness and a contrast both non-zero the tables are computed and
// written back; with either 0 the caller's tables are used as they are.
struct tagGRCINFO {
    uint32_t ulSize;
    uint8_t ucBrightness;  // 1..255, 128 neutral
    uint8_t ucContrast;    // 1..255, 128 neutral
    uint8_t ucGrayTable[256];
    uint8_t ucRedTable[256];
    uint8_t ucGreenTable[256];
    uint8_t ucBlueTable[256];
};
constexpr uint32_t kGRCInfoSize = 1032;

// Edge emphasis.
struct tagEMPHASISEDGEINFO {
    uint32_t ulSize;
    uint32_t ulEmphasisLevel;
};
constexpr uint32_t kEmphasisEdgeInfoSize = 8;

// Text orientation; nDeg and dRad are written back (0 after a first or middle band).
struct tagTEXTIMAGEDIRECTIONINFO {
    uint32_t ulSize;
    uint32_t tidlang;
    uint32_t tidcodepage;
    int32_t nDeg;
    double dRad;
};
constexpr uint32_t kTextImageDirectionInfoSize = 24;

// Fixed turn by a multiple of 90 degrees, clockwise for positive angles. A card
// turn changes lDegree in the caller's record for the duration of the step.
struct tagROTATE90XINFO {
    uint32_t ulSize;
    int32_t lDegree;
};
constexpr uint32_t kRotate90xInfoSize = 8;

// Binarisation. Method 0 becomes 13, written back, when resolution detection is on.
struct tagGRAYTOBINARYINFO {
    uint32_t ulSize;
    uint32_t Method;
    uint32_t ulBrightness;  // only the low byte is used
    uint32_t ulContrast;
};
constexpr uint32_t kGrayToBinaryInfoSize = 16;

// Blank-page test; bBlankPage is written back.
struct tagBLANKPAGEINFO {
    uint32_t ulSize;
    int32_t lBlankSkipSlice;
    uint8_t bBlankPage;
};
constexpr uint32_t kBlankPageInfoSize = 12;

// Black-and-white pattern filter.
struct tagEPUBFILTERINFO {
    uint32_t ulSize;
    uint32_t ulLevel;
};
constexpr uint32_t kEPubFilterInfoSize = 8;

// Options of the deskew step (not the deskew step's own 64-byte record, which is
// CSkewCorrection::tagSKEWCORRECTIONINFO).
struct tagSKEWCORRECTIONINFO {
    uint32_t ulSize;
    uint32_t type;  // 1: binarise by the tone record's brightness for the text slant
};
constexpr uint32_t kSkewCorrectionInfoSize = 8;

// Black-and-white noise filter.
struct tagBINIPFILTERINFO {
    uint32_t ulSize;
    uint32_t type;
};
constexpr uint32_t kBinIPFilterInfoSize = 8;

// ---------------------------------------------------------------------------
// The generic settings record
// ---------------------------------------------------------------------------

// Generic step settings of one side. Its declared forms are 56, 64, 68, 76 and 80
// bytes; a shorter form ends after the field whose declared offset is noted. In the
// request records every form takes a whole slot: the generic chain reads a slot by
// its form (copyNormalByForm), the model chain's own steps read bAutoSize,
// bSkewCorrection, pRotate90xInfo, pDropOutColorInfo, pEraseBackPageInfo,
// bDetectResolution, bColorSaturation and bPhotoMode from the whole slot.
struct tagNORMALFILTERINFO {
    uint32_t ulSize;  // 56, 64, 68, 76 or 80
    uint8_t bReduceMoire;
    tagDETECTCOLORORGRAYINFO* pDetectColorOrGrayInfo;
    tagDROPOUTCOLORINFO* pDropOutColorInfo;
    tagEMPHASISCOLORINFO* pEmphasisColorInfo;
    tagERASEBACKPAGEINFO* pEraseBackPageInfo;
    tagGRCINFO* pGRCInfo;
    tagEMPHASISEDGEINFO* pEmphasisEdgeInfo;
    uint8_t bAutoSize;
    uint8_t bSkewCorrection;
    tagTEXTIMAGEDIRECTIONINFO* pTextImageDirectionInfo;
    tagROTATE90XINFO* pRotate90xInfo;
    tagGRAYTOBINARYINFO* pGrayToBinaryInfo;
    uint8_t bInverse;
    tagBLANKPAGEINFO* pBlankPageInfo;            // declared end 56: the shortest form
    uint32_t bDetectResolution;                  // declared offset 56
    uint32_t bColorSaturation;                   // 60; end 64
    tagEPUBFILTERINFO* pEPubFilterInfo;          // 64; end 68
    tagSKEWCORRECTIONINFO* pSkewCorrectionInfo;  // 68
    uint32_t bPhotoMode;                         // 72; end 76
    tagBINIPFILTERINFO* pBinIPFilterInfo;        // 76; end 80
};

constexpr uint32_t kNormalFilterInfoSize56 = 56;
constexpr uint32_t kNormalFilterInfoSize64 = 64;
constexpr uint32_t kNormalFilterInfoSize68 = 68;
constexpr uint32_t kNormalFilterInfoSize76 = 76;
constexpr uint32_t kNormalFilterInfoSize = 80;
// The slot a normal record takes inside the request records, whatever its form.
constexpr uint32_t kNormalFilterInfoSlotSize = kNormalFilterInfoSize;

// Declared offsets of the fields that not every form holds.
namespace NormalFilterInfoOffset {
constexpr uint32_t bDetectResolution = 56;
constexpr uint32_t bColorSaturation = 60;
constexpr uint32_t pEPubFilterInfo = 64;
constexpr uint32_t pSkewCorrectionInfo = 68;
constexpr uint32_t bPhotoMode = 72;
constexpr uint32_t pBinIPFilterInfo = 76;
}  // namespace NormalFilterInfoOffset

// True for the five declared sizes of the normal record.
constexpr bool isNormalFilterInfoSize(uint32_t size) {
    return size == kNormalFilterInfoSize56 || size == kNormalFilterInfoSize64 ||
           size == kNormalFilterInfoSize68 || size == kNormalFilterInfoSize76 ||
           size == kNormalFilterInfoSize;
}

// True when a record of `size` declared bytes holds the 4-byte field at `offset`.
constexpr bool isNormalFieldPresent(uint32_t size, uint32_t offset) {
    return offset + 4 <= size;
}

// dst takes the fields that src's form holds (src.ulSize) and zero for the rest, as
// the generic chain reads a short record. dst.ulSize becomes src.ulSize. A size that
// is not a declared form is copied by the same rule: fields it covers, and no more.
void copyNormalByForm(tagNORMALFILTERINFO& dst, const tagNORMALFILTERINFO& src);

// ---------------------------------------------------------------------------
// The generic chain's settings copy
// ---------------------------------------------------------------------------

// Both sides' generic settings, in the two-sided layout; the model chain builds it
// for the generic chain. One-sided: 188, the back slot unused. Two-sided: 272.
struct tagNORMALFILTERSETTINGS {
    uint32_t ulSize;
    Vum::tagIMAGEINFO ImageInfo[2];  // incoming band, output page
    tagNORMALFILTERINFO NormalFilterInfo[2];
    uint8_t bFolio;
};
constexpr uint32_t kNormalFilterSettingsSimplexSize = 188;
constexpr uint32_t kNormalFilterSettingsDuplexSize = 272;

}  // namespace Vum::Rastro

namespace Vum::Rastro::ZTQ417 {

// ---------------------------------------------------------------------------
// Calibration and shading records
// ---------------------------------------------------------------------------

// Light-source codes of tagADJUSTINFO.
enum tagLIGHTSOURCE : uint32_t {
    LIGHTSOURCE_WHITE = 0,
    LIGHTSOURCE_DROPOUT_RED = 1,
    LIGHTSOURCE_DROPOUT_GREEN = 2,
    LIGHTSOURCE_DROPOUT_BLUE = 3,
    LIGHTSOURCE_EMPHASIS_RED = 4,
    LIGHTSOURCE_EMPHASIS_GREEN = 5,
    LIGHTSOURCE_EMPHASIS_BLUE = 6,
};

// Analogue front end and LED settings of one side. Gain1 and Offset1 hold the same
// value in all three bytes; the first byte is read.
struct tagSIDEADJUSTINFO {
    uint8_t Gain1[3];
    uint8_t Reserved1;
    uint8_t Offset1[3];
    uint8_t Reserved2;
    uint16_t RedLED;
    uint16_t GreenLED;
    uint16_t BlueLED;
    uint16_t Reserved3;
    uint16_t Reserved4;
    uint16_t Reserved5;
};
constexpr uint32_t kSideAdjustInfoSize = 20;

// The light calibration's record, changed in place by every calibration step.
struct tagADJUSTINFO {
    uint32_t ulSize;  // 68, not checked
    uint8_t bDuplex;
    int32_t lXResolution;  // 300 or 600
    uint32_t ScanMode;     // 2 colour, 1 gray or black-and-white
    uint32_t FrontLightSorce;
    uint32_t BackLightSorce;
    tagSIDEADJUSTINFO FrontAdjustInfo;
    tagSIDEADJUSTINFO BackAdjustInfo;
    uint16_t ScanInfo;  // next read: kScanInfoDark or kScanInfoLit
    uint8_t bAdjustComplete;
};
constexpr uint32_t kAdjustInfoSize = 68;
constexpr uint16_t kScanInfoDark = 0xFFFF;
constexpr uint16_t kScanInfoLit = 0xFEFE;

// Shading references of one side: the white (gain) and black table images. Copies
// are deep (CImg's assignment).
struct tagSHADINGINFO {
    tagSHADINGINFO() : ulSize(kSize) {}

    static constexpr uint32_t kSize = 116;

    uint32_t ulSize;
    CImg imgWhite;
    CImg imgBlack;
};
constexpr uint32_t kShadingInfoSize = tagSHADINGINFO::kSize;

// ---------------------------------------------------------------------------
// Model step records (pointed to by tagSPECIALFILTERINFO)
// ---------------------------------------------------------------------------

// Colour matrix conversion, fixed point with 1024 for 1.0; row 0 makes red.
struct tagSRGBCONVERSIONINFO {
    uint32_t ulSize;
    uint32_t Type;  // 0 feeder matrix, 1 flatbed matrix, 2 this record's Matrix
    int32_t Matrix[3][3];
};
constexpr uint32_t kSRGBConversionInfoSize = 44;

// Page corners and margins. The corner step writes the geometry back, the resolution
// steps rescale it in place. lScanDirection exists only in records of 104 bytes or more.
struct tagDETECT4POINTSINFO {
    uint32_t ulSize;  // 100, or 104 and more
    Vum::tagPOINT LeftTop;
    Vum::tagPOINT RightTop;
    Vum::tagPOINT LeftBottom;
    Vum::tagPOINT RightBottom;
    Vum::tagRECT rectDoc;
    Vum::tagPOINT vectorSlant;
    Vum::tagSIZE Size;
    int32_t lTopMargin;  // input lines
    int32_t lBottomMargin;
    int32_t lLeftMargin;
    int32_t lRightMargin;
    int32_t lTopTrim;
    int32_t lBottomTrim;
    int32_t lLeftTrim;
    int32_t lRightTrim;
    int32_t lScanDirection;  // kScanDirectionTurned: the page was fed the other way round
};
constexpr uint32_t kDetect4PointsInfoSizeShort = 100;
constexpr uint32_t kDetect4PointsInfoSize = 104;
constexpr int32_t kScanDirectionTurned = 7;

// The page was fed in the unusual direction; lengths in input pixels.
struct tagFEEDINGDIRECTIONINFO {
    uint32_t ulSize;
    uint32_t ulDirection;  // 180: fed turned by half a turn
    int32_t lLength;
    int32_t lTopMargin;
    int32_t lBottomMargin;
};
constexpr uint32_t kFeedingDirectionInfoSize = 20;

// Shadow removal along the page edge; lengths in input pixels. The direction step
// swaps the two margins in the caller's record.
struct tagREMOVESHADOWINFO {
    uint32_t ulSize;
    int32_t lLength;
    int32_t lScannerTopMargin;
    int32_t lScannerBottomMargin;
};
constexpr uint32_t kRemoveShadowInfoSize = 16;

// Colour-gap correction: only that the pointer is set is read.
struct tagCOLORGAPCORRECTINFO {
    uint32_t ulSize;
};
constexpr uint32_t kColorGapCorrectInfoSize = 4;

// ---------------------------------------------------------------------------
// The model settings record and the request records
// ---------------------------------------------------------------------------

// Model step settings of one side (ulSize is not checked).
struct tagSPECIALFILTERINFO {
    uint32_t ulSize;  // 32
    tagSHADINGINFO* pShadingInfo;
    tagSRGBCONVERSIONINFO* pSRGBConversionInfo;
    tagDETECT4POINTSINFO* pDetect4PointsInfo;
    tagFEEDINGDIRECTIONINFO* pFeedingDirectionInfo;
    tagREMOVESHADOWINFO* pRemoveShadowInfo;
    uint8_t bCardScan;
    tagCOLORGAPCORRECTINFO* pColorGapCorrectInfo;
};
constexpr uint32_t kSpecialFilterInfoSize = 32;

// A one-sided request. ImageInfo[0] describes the data as delivered (its pixel pointer
// is not used), ImageInfo[1] the page the caller wants.
struct tagFILTERSIMPLEXINFO {
    uint32_t ulSize;  // 220
    Vum::tagIMAGEINFO ImageInfo[2];
    Vum::Rastro::tagNORMALFILTERINFO NormalFilterInfo;
    tagSPECIALFILTERINFO SpecialFilterInfo;
};
constexpr uint32_t kFilterSimplexInfoSize = 220;

// A two-sided request: front [0] and back [1] settings. For raw two-sided data
// ImageInfo[0] describes one side: half the delivered band's width and line length.
struct tagFILTERDUPLEXINFO {
    uint32_t ulSize;  // 336
    Vum::tagIMAGEINFO ImageInfo[2];
    Vum::Rastro::tagNORMALFILTERINFO NormalFilterInfo[2];
    uint8_t bFolio;  // join front and back into one side-by-side page
    tagSPECIALFILTERINFO SpecialFilterInfo[2];
};
constexpr uint32_t kFilterDuplexInfoSize = 336;

// The one-sided request in the two-sided layout, as the model chain keeps it:
// ulSize 220, the normal and the special record in both slots, bFolio 0.
tagFILTERDUPLEXINFO toDuplexLayout(const tagFILTERSIMPLEXINFO& simplex);

// The generic chain's settings built from the model chain's copy: ulSize 272, both
// image descriptions, both normal slots whole (the generic chain then reads each by
// its form), bFolio.
Vum::Rastro::tagNORMALFILTERSETTINGS toNormalSettings(const tagFILTERDUPLEXINFO& model);

}  // namespace Vum::Rastro::ZTQ417

// ---------------------------------------------------------------------------
// Layout checks
// ---------------------------------------------------------------------------

namespace Vum::Rastro {

// Records without pointers keep their declared size and offsets on every build.
static_assert(sizeof(tagDETECTCOLORORGRAYINFO) == kDetectColorOrGrayInfoSize);
static_assert(offsetof(tagDETECTCOLORORGRAYINFO, Mode) == kDetectColorOrGrayInfoSizeShort);
static_assert(offsetof(tagDETECTCOLORORGRAYINFO, lSensitivityOfAutoGray) ==
              kDetectColorOrGrayInfoSizeMargins);
static_assert(sizeof(tagDROPOUTCOLORINFO) == kDropOutColorInfoSize);
static_assert(sizeof(tagERASEBACKPAGEINFO) == kEraseBackPageInfoSize);
static_assert(sizeof(tagGRCINFO) == kGRCInfoSize);
static_assert(offsetof(tagGRCINFO, ucGrayTable) == 6 && offsetof(tagGRCINFO, ucRedTable) == 262 &&
              offsetof(tagGRCINFO, ucGreenTable) == 518 && offsetof(tagGRCINFO, ucBlueTable) == 774);
static_assert(sizeof(tagEMPHASISEDGEINFO) == kEmphasisEdgeInfoSize);
static_assert(sizeof(tagTEXTIMAGEDIRECTIONINFO) == kTextImageDirectionInfoSize);
static_assert(offsetof(tagTEXTIMAGEDIRECTIONINFO, nDeg) == 12 &&
              offsetof(tagTEXTIMAGEDIRECTIONINFO, dRad) == 16);
static_assert(sizeof(tagROTATE90XINFO) == kRotate90xInfoSize);
static_assert(sizeof(tagGRAYTOBINARYINFO) == kGrayToBinaryInfoSize);
static_assert(sizeof(tagBLANKPAGEINFO) == kBlankPageInfoSize && offsetof(tagBLANKPAGEINFO, bBlankPage) == 8);
static_assert(sizeof(tagEPUBFILTERINFO) == kEPubFilterInfoSize);
static_assert(sizeof(tagSKEWCORRECTIONINFO) == kSkewCorrectionInfoSize);
static_assert(sizeof(tagBINIPFILTERINFO) == kBinIPFilterInfoSize);

}  // namespace Vum::Rastro

namespace Vum::Rastro::ZTQ417 {

static_assert(sizeof(tagSIDEADJUSTINFO) == kSideAdjustInfoSize && offsetof(tagSIDEADJUSTINFO, RedLED) == 8);
static_assert(sizeof(tagADJUSTINFO) == kAdjustInfoSize);
static_assert(offsetof(tagADJUSTINFO, lXResolution) == 8 && offsetof(tagADJUSTINFO, FrontAdjustInfo) == 24 &&
              offsetof(tagADJUSTINFO, BackAdjustInfo) == 44 && offsetof(tagADJUSTINFO, ScanInfo) == 64 &&
              offsetof(tagADJUSTINFO, bAdjustComplete) == 66);
static_assert(sizeof(tagSRGBCONVERSIONINFO) == kSRGBConversionInfoSize);
static_assert(sizeof(tagDETECT4POINTSINFO) == kDetect4PointsInfoSize);
static_assert(offsetof(tagDETECT4POINTSINFO, rectDoc) == 36 && offsetof(tagDETECT4POINTSINFO, Size) == 60 &&
              offsetof(tagDETECT4POINTSINFO, lScanDirection) == kDetect4PointsInfoSizeShort);
static_assert(sizeof(tagFEEDINGDIRECTIONINFO) == kFeedingDirectionInfoSize);
static_assert(sizeof(tagREMOVESHADOWINFO) == kRemoveShadowInfoSize);
static_assert(sizeof(tagCOLORGAPCORRECTINFO) == kColorGapCorrectInfoSize);

}  // namespace Vum::Rastro::ZTQ417
