// Page corner, size and slant detection: the records of DetectSlantAndSizeEx,
// the abstract detector frame CDetectSlantAndSizeBase with its phase dispatcher,
// and the entry points DetectSlantAndSizeEx / ReleaseSlantSizeExHandle.
//
//   records        tagDETECTSLANTSIZEEXBASIC (the phase record, >= 76 bytes),
//                  tagDETECTSLANTSIZEEX_ONERADIATE_EX and its sub-records
//   statuses       the entry point's error numbers and the detectors' 0x8000000x
//   frame          CDetectSlantAndSizeBase: default phases, Proc dispatch
//   entry points   DetectSlantAndSizeEx, ReleaseSlantSizeExHandle
//
// Records keep their declared 32-bit layout sizes (kDetect...Size); fields that
// the declared size gates are tested against those constants, never sizeof.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"
#include "core/StatusCodes.h"

// --- Statuses --------------------------------------------------------------

// Error numbers of the entry point (core/StatusCodes.h); the detector engines'
// kDetect... statuses pass through it unchanged.
constexpr int32_t kDetectExOk = kErrSuccess;
constexpr int32_t kDetectExNoMemory = kErrNotEnoughMemory;
constexpr int32_t kDetectExInvalidParameter = kErrInvalidParameter;
constexpr int32_t kDetectExNotSupported = kErrNotSupported;

// The detectors' corner and median arithmetic needs at least 1 mm to be one
// pixel wide; lower resolutions are refused instead of reaching an assertion.
constexpr int32_t kDetectMinResolution = 26;

// 0 when both resolutions lie in kDetectMinResolution .. kMaxImageResolution,
// else kDetectBadParameter.
int32_t CheckDetectResolution(int32_t xdpi, int32_t ydpi);

// --- Records ---------------------------------------------------------------

// dwPhase values.
constexpr uint32_t kDetectPhaseInit = 0;
constexpr uint32_t kDetectPhaseFirst = 1;
constexpr uint32_t kDetectPhaseMid = 2;
constexpr uint32_t kDetectPhaseLast = 3;
constexpr uint32_t kDetectPhaseRelease = 4;
constexpr uint32_t kDetectPhasePage = 5;
constexpr uint32_t kDetectPhaseResult = 6;

// dwFlag bits.
constexpr uint32_t kDetectFlagRect = 0x1;
constexpr uint32_t kDetectFlagFourPoints = 0x2;
constexpr uint32_t kDetectFlagSlant = 0x4;
constexpr uint32_t kDetectFlagSimplexOption = 0x10000;  // handed to the simplex engine's options

constexpr uint32_t kDetectSlantSizeExBasicSize = 76;

struct tagDETECTSLANTSIZEEXBASIC {
    uint32_t cbsize;    // at least kDetectSlantSizeExBasicSize
    uint32_t dwMethod;  // 8, 11 or 13
    void* hDetect;      // detector object; null before the first call
    uint32_t dwPhase;
    uint32_t dwFlag;
    Vum::tagSIZE rectXY;  // cx = x, cy = y of the page rectangle's top-left corner
    Vum::tagSIZE rectSize;
    Vum::tagPOINT leftTop;
    Vum::tagPOINT rightTop;
    Vum::tagPOINT leftBottom;
    Vum::tagPOINT rightBottom;
    Vum::tagPOINT slantVector;  // (0, 0) when straight
};

constexpr uint32_t kDetectScannerInfoSize = 28;
constexpr uint32_t kDetectScannerInfoBackBlackEnd = 25;  // cbsize from which bIsBackBlack is read

struct tagDETECTSLANTSIZEEX_SCANNERINFO {
    uint32_t cbsize;
    Vum::tagPOINT sensorPos[2];
    int32_t duplex_offset;  // lines between the front and the back sensor
    uint8_t bIsBackBlack;
    uint8_t reserved[3];
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_SCANNERINFO) == kDetectScannerInfoSize);

constexpr uint32_t kDetectScanInfoSize = 120;
constexpr uint32_t kDetectScanInfoCarrierSheetEnd = 117;  // cbsize from which bCarrierSheetMode is read

struct tagDETECTSLANTSIZEEX_SCANINFO {
    uint32_t cbsize;
    int32_t shadowID;  // 1: paper shadow at the top edge; otherwise at the bottom edge
    Vum::tagSIZE paperSize;
    int32_t topMargin;
    int32_t bottomMargin;
    int32_t leftMargin;
    int32_t rightMargin;
    uint8_t DuplexScan;
    uint8_t reserved1[3];
    tagVUMIMAGEINFO* pImg;  // back side: its description, then the band matching the front band
    uint8_t reserved2[20];
    Vum::tagSIZE backRectXY;
    Vum::tagSIZE backRectSize;
    Vum::tagPOINT backLeftTop;
    Vum::tagPOINT backRightTop;
    Vum::tagPOINT backLeftBottom;
    Vum::tagPOINT backRightBottom;
    Vum::tagPOINT backSlantVector;
    uint8_t bCarrierSheetMode;
    uint8_t reserved3[3];
};

struct tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

constexpr uint32_t kDetectSettingInfoSize = 112;
constexpr uint32_t kDetectSettingInfoMinSize = 64;      // shorter records are refused by the detectors
constexpr uint32_t kDetectSettingInfoBaseBackEnd = 66;  // bIsBaseBack present
constexpr uint32_t kDetectSettingInfoProcessEnd = 88;   // dwProcessFlag .. dwReserved4 present
constexpr uint32_t kDetectSettingInfoCarrierEnd = 112;  // carrier-sheet fields present

// dwProcessFlag bits (read when cbsize is at least kDetectSettingInfoProcessEnd).
constexpr uint32_t kDetectProcessRefuseBands = 0x1;        // the duplex detector refuses bands
constexpr uint32_t kDetectProcessSingleLineFilters = 0x2;  // duplex option kFlagSingleLineFilters
constexpr uint32_t kDetectProcessNoLengthChecks = 0x4;     // duplex kFlagNoLengthChecks, simplex 0x40000

// Every signed setting: a negative value means "use the default".
struct tagDETECTSLANTSIZEEX_SETTINGINFO {
    uint32_t cbsize;
    int32_t distance;
    int32_t simplex_edge_th[2];
    int32_t duplex_edge_th[2];
    int32_t duplex_br_th[2];
    int32_t revise_margin_front[4];  // top, left, right, bottom
    int32_t revise_margin_back[4];
    uint8_t bIsBaseBack[2];  // front, back
    uint8_t reserved[2];
    uint32_t dwProcessFlag;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwReserved3;
    uint32_t dwReserved4;
    int32_t duplex_cs_edge_th[2];
    int32_t duplex_cs_br_th[2];
    tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO* pCSInfo;
    int32_t csinfo_count;
};

constexpr uint32_t kDetectCarrierSheetInfoSize = 52;

struct tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO {
    uint32_t cbsize;
    uint32_t dwTag;     // 0: matches at once; bit 0: recognise by the black belt
    uint32_t th_br[2];  // front, back: bytes 0..2 are per-sample black thresholds
    int32_t len_belt;   // micrometres
    int32_t len_ignore;
    uint32_t dwTh_black;  // 16.16 share of black
    Vum::tagSIZE SheetSize;
    int32_t SheetMargin[4];  // top, left, right, bottom, micrometres
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO) == kDetectCarrierSheetInfoSize);

constexpr uint32_t kDetectOneRadiateExSize = 88;

// Method 13's record: the phase record followed by three caller-owned sub-records.
struct tagDETECTSLANTSIZEEX_ONERADIATE_EX {
    tagDETECTSLANTSIZEEXBASIC basic;
    tagDETECTSLANTSIZEEX_SCANNERINFO* pScannerInfo;  // required
    tagDETECTSLANTSIZEEX_SCANINFO* pScanInfo;        // required
    tagDETECTSLANTSIZEEX_SETTINGINFO* pSettingInfo;  // optional: null = all defaults
};

// --- Detector frame --------------------------------------------------------

// Root of the detector methods. Created only through a subclass, on the heap;
// the entry point owns it between creation and release.
class CDetectSlantAndSizeBase {
public:
    virtual ~CDetectSlantAndSizeBase() = default;
    CDetectSlantAndSizeBase(const CDetectSlantAndSizeBase&) = delete;
    CDetectSlantAndSizeBase& operator=(const CDetectSlantAndSizeBase&) = delete;

    // May this method take bands (phases 1 to 3)?
    virtual bool CanBandProcess() = 0;
    virtual int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    virtual int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    virtual int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    virtual int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    virtual int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    // The whole page at once: FirstProc, LastProc without image, ResultProc.
    virtual int32_t PageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    virtual int32_t ImageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);
    // Phase dispatch on rec->dwPhase; remembers the phase run (see the .cpp).
    virtual int32_t Proc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) final;
    virtual void Release();

    int32_t lastPhase() const { return m_lLastPhase; }

protected:
    CDetectSlantAndSizeBase() = default;

private:
    int32_t m_lLastPhase = -1;  // -1: nothing run yet
};

// Drives the detector named by rec->dwMethod through rec->dwPhase; img is the
// image or band (null where the phase needs none). Returns 0, 87 (bad record,
// phase outside the table, phase 0 over a live handle, band phase on a method
// without bands), 120 (unknown method), 8 (out of memory), or the detector's own
// status. Creates the detector on phase 0 or whenever hDetect is null (phase 4
// excepted) and stores it in hDetect; phase 4 releases it.
int32_t DetectSlantAndSizeEx(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);

// Releases the record's detector, if any, and clears hDetect. Always 0.
int32_t ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* rec);

namespace detail {

// Makes one detector without throwing; null when memory runs out.
using DetectorMaker = CDetectSlantAndSizeBase* (*)();

// Test hook: the maker used for `method` (8, 11 or 13) from now on; null
// restores the built-in one. Returns false for any other method.
bool setDetectorMakerForTest(uint32_t method, DetectorMaker maker);

}  // namespace detail
