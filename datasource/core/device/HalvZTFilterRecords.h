// The image library's settings records as the scanner object builds them, and the
// per-band call into the library's model chains.
//
//   sContrastTable          contrast level 0..7 -> the library's contrast byte
//   BandLayoutOf            side count, raw width and line, output bits and samples
//   CHalvZTFilterRecords    the simplex (220) and duplex (336) requests with every
//                           per-step record they point to, owned by the object
//   ReadImageFilterSettings the final and preview filters' settings dictionary
//   RunBandFilter           whole page or first/middle/last band, one or two sides,
//                           raw or device-side data; library result -> scanner error
//
// Records carry their declared sizes (ulSize), not sizeof: the library tells record
// forms apart by them. The sub-records live inside CHalvZTFilterRecords, so the
// object is neither copied nor moved while the library may hold its pointers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/Img.h"
#include "device/ScanParam.h"
#include "pipeline/FilterRecords.h"

namespace ztq::plist {
class Dictionary;
}

namespace halvzt {

using Vum::Rastro::CImg;
using Vum::Rastro::ZTQ417::tagFILTERDUPLEXINFO;
using Vum::Rastro::ZTQ417::tagFILTERSIMPLEXINFO;

// The library's contrast byte for the contrast levels 0..7.
inline constexpr std::array<uint32_t, 8> sContrastTable = {0, 1, 43, 85, 128, 170, 212, 255};

// Scanner error of a failed library call: 3 (memory) gives 2, anything else this.
inline constexpr uint32_t kLibraryFailure = 0x8000001;

// Pixel types of tagScanParam::ulPixelType.
inline constexpr uint32_t kPixelBW = 0;
inline constexpr uint32_t kPixelGray = 1;
inline constexpr uint32_t kPixelColor = 2;
inline constexpr uint32_t kPixelAuto = 128;

// What a page's bands look like for the stored parameters.
struct SBandLayout {
    uint32_t ulSides = 1;         // 2 for duplex, folio or the reserved two-sided read
    uint32_t ulRawWidth = 0;      // pixels per side: maximum width x ulScanXRes / 1200
    uint32_t ulSamples = 1;       // 3 for a colour scan
    uint32_t ulRawLineBytes = 0;  // one side's raw line, 8 bits a sample
    int32_t lOutBps = 1;          // the finished page: 8 x 1 gray, 8 x 3 colour, else 1 x 1
    int32_t lOutSpp = 1;
};
// maxWidth: the scanner's widest window in 1/1200 inch.
SBandLayout BandLayoutOf(const tagScanParam& param, uint32_t maxWidth);

// What the records are built from, besides the stored parameters.
struct SFilterRecordSource {
    Vum::tagIMAGEINFO band{};  // the page's first band as handed to the library
    uint32_t ulMaxWidth = 0;   // the scanner's window limits, 1/1200 inch
    uint32_t ulMaxLength = 0;
    // The geometry modes' page values: length value 2 and the four geometry words
    // (words 1 and 3 are the margins above and below the document), 1/1200 inch.
    uint32_t ulLength2 = 0;
    std::array<uint32_t, 4> geometry{};
    bool bRowsProtected = false;  // the prescan: geometry only
    bool bDeviceSide = false;     // the scanner shades and compresses (JPEG bands per side)
};

// The final and preview filters' settings; missing keys keep these defaults.
struct SImageFilterSettings {
    int32_t lBrightness = 0;
    int32_t lContrast = 0;        // level 0..7
    int32_t lCheckBlankPage = 0;  // on in the low 16 bits, slice in the high 16 bits
    int32_t lGrayToBin = -1;      // -1 none, 1 error diffusion, 8 text enhancement, else a threshold
    int32_t lInverse = 0;
    std::optional<std::array<uint8_t, 256>> grayTable, redTable, greenTable, blueTable;
    int32_t lEmphasisEdge = 0;  // on in the low 16 bits, level in the high 16 bits
    int32_t lOrientation = 1;   // 1..4
    int32_t lColorSaturation = 0;
    int32_t lTextImageDirection = 0;
    int32_t lAutoResolution = 0;
    int32_t lEPubFilter = 0;
};
// Numbers are read as 32-bit integers; a table counts only with exactly 256 bytes, and
// a value of the wrong kind counts as missing.
SImageFilterSettings ReadImageFilterSettings(const ztq::plist::Dictionary& settings);

// The request records of one page, or of one final or preview filter call.
class CHalvZTFilterRecords {
public:
    CHalvZTFilterRecords();
    CHalvZTFilterRecords(const CHalvZTFilterRecords&) = delete;
    CHalvZTFilterRecords& operator=(const CHalvZTFilterRecords&) = delete;

    // Both requests for a page from the stored parameters (with ulRawRows and ulOutRows
    // as the page's start set them). Built before a page's first or whole-page band and
    // kept unchanged for its middle and last bands.
    void Build(const tagScanParam& param, const SFilterRecordSource& source);
    // The simplex request for the generic chain alone on a whole image: input and
    // output describe `image`; binarisation makes the output one bit, one sample.
    void BuildFinal(const SImageFilterSettings& settings, const Vum::tagIMAGEINFO& image);

    tagFILTERSIMPLEXINFO* Simplex() { return &mSimplex; }
    tagFILTERDUPLEXINFO* Duplex() { return &mDuplex; }
    // The library's blank verdict of a side (0 front, 1 back); 0 without a blank test.
    uint8_t BlankResult(int side) const;

private:
    // Every per-step record one side's normal and special records can point to.
    struct SSideRecords {
        Vum::Rastro::tagDETECTCOLORORGRAYINFO detectColorOrGray;
        Vum::Rastro::tagDROPOUTCOLORINFO dropOutColor;
        Vum::Rastro::tagEMPHASISCOLORINFO emphasisColor;
        Vum::Rastro::tagERASEBACKPAGEINFO eraseBackPage;
        Vum::Rastro::tagGRCINFO grc;
        Vum::Rastro::tagEMPHASISEDGEINFO emphasisEdge;
        Vum::Rastro::tagTEXTIMAGEDIRECTIONINFO textImageDirection;
        Vum::Rastro::tagROTATE90XINFO rotate90x;
        Vum::Rastro::tagGRAYTOBINARYINFO grayToBinary;
        Vum::Rastro::tagBLANKPAGEINFO blankPage;
        Vum::Rastro::tagEPUBFILTERINFO ePubFilter;
        Vum::Rastro::tagSKEWCORRECTIONINFO skewCorrection;
        Vum::Rastro::ZTQ417::tagSRGBCONVERSIONINFO sRGBConversion;
        Vum::Rastro::ZTQ417::tagDETECT4POINTSINFO detect4Points;
        Vum::Rastro::ZTQ417::tagFEEDINGDIRECTIONINFO feedingDirection;
        Vum::Rastro::ZTQ417::tagREMOVESHADOWINFO removeShadow;
        Vum::Rastro::ZTQ417::tagCOLORGAPCORRECTINFO colorGapCorrect;
    };

    // The normal and special records of one side into the duplex request's slots.
    void BuildNormal(int side, const tagScanParam& param, const SBandLayout& layout, bool rowsProtected);
    void BuildSpecial(int side, const tagScanParam& param, const SFilterRecordSource& source);

    std::array<SSideRecords, 2> mSide{};
    tagFILTERSIMPLEXINFO mSimplex{};
    tagFILTERDUPLEXINFO mDuplex{};
};

// The library's chain entries, indexed by band state (0 whole page, 1 first, 2 middle,
// 3 last); tests put recording entries in their place.
struct SFilterEntries {
    using Simplex = int32_t (*)(CImg& out, CImg& in, tagFILTERSIMPLEXINFO* info);
    using Duplex = int32_t (*)(CImg& outFront, CImg& outBack, CImg& in, tagFILTERDUPLEXINFO* info);
    using DuplexSides = int32_t (*)(CImg& outFront, CImg& outBack, CImg& inFront, CImg& inBack,
                                    tagFILTERDUPLEXINFO* info);
    std::array<Simplex, 4> simplex;
    std::array<Duplex, 4> duplex;            // raw two-sided bands: both sides in one image
    std::array<DuplexSides, 4> duplexSides;  // device-side bands: one image per side
};
const SFilterEntries& LibraryFilterEntries();

// Library result -> scanner error: 0 stays 0, 3 gives 2, anything else kLibraryFailure.
uint32_t LibraryResultToScannerError(int32_t result);

// One band through the library: one side -> simplex (outFront, inFront); two sides,
// raw -> the three-image duplex (inFront holds both sides); two sides, device-side ->
// the four-image duplex. The scanner error of the call; an exception from the library
// gives 2 for memory, else kLibraryFailure, as does an unknown band state.
uint32_t RunBandFilter(uint32_t bandState, uint32_t sides, bool deviceSide, CImg& outFront, CImg& outBack,
                       CImg& inFront, CImg& inBack, CHalvZTFilterRecords& records,
                       const SFilterEntries& entries = LibraryFilterEntries());

// The generic chain on a whole image with `records`' simplex request, for the front or
// back settings; the scanner error of the call, exceptions mapped as above.
uint32_t RunNormalFilter(CImg& out, CImg& in, CHalvZTFilterRecords& records, bool front);

// Copies `rows` rows of a one-bit or eight-bit image into dst at dstStride, a one-bit
// row expanded to one byte a pixel (0 or 255), at most dstStride bytes a row.
void CopyRowsExpanded(const Vum::tagIMAGEINFO& image, uint8_t* dst, uint32_t dstStride);

}  // namespace halvzt
