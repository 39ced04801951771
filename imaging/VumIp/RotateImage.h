// Arbitrary-angle rotation: cuts a page given by its four corners out of a source
// image and stands it upright in a destination image, in one pass over the source,
// band by band.
//   tagROTATEINFO                          the rotation record (declared 140 bytes)
//   CRotateImage                           the rotation object behind hRotate
//   CreateRotateImageHandle, ReleaseRotateImageHandle, RotateImage (band and page
//   forms), RotateImagePage, RotateImagePageAndDetectTextSlant, GetRotateImagePaperSize
//   CalcNewFourPoint, ROTATEIMAGE_COMMON_FUNCTION (four-point turn, debug word)
//   get_vector_length, copy_rect, fill_color_rect, fill_gray_rect
// Positions in the source are fixed point with 4096 (vector_multi) = one pixel.
// Statuses: 0, 0x80000001 (geometry not handled), 0x80000002 (memory),
// 0x80000003 (bad argument or image format).
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/DetectTextSlantInfo.h"
#include "VumIp/ImageInfo.h"
#include "core/StatusCodes.h"

class CRotateImage;

constexpr uint32_t kRotateInfoSize = 140;
constexpr int32_t vector_multi = 4096;

constexpr uint32_t ROTATE_OK = 0;
constexpr uint32_t ROTATE_ERR_GEOMETRY = kStatusUnhandled;
constexpr uint32_t ROTATE_ERR_MEMORY = kStatusNoMemory;
constexpr uint32_t ROTATE_ERR_PARAM = kStatusBadParameter;

// dwBackMode: 0 leaves the destination as it is, 1 detects the background colour
// and fills with it (the source needs resolutions of 1 .. kMaxImageResolution),
// any other value fills with dwColor.
constexpr uint32_t ROTATE_BACK_NONE = 0;
constexpr uint32_t ROTATE_BACK_DETECT = 1;
constexpr uint32_t ROTATE_BACK_COLOR = 2;

// dwFlag bits.
constexpr uint32_t ROTATE_FLAG_DETECT_TEXT_SLANT = 0x1;  // measure the text slant first
constexpr uint32_t ROTATE_FLAG_USE_TEXT_SLANT = 0x2;     // turn by pTextSlant->dAngle

struct tagROTATEINFO {
    uint32_t ulSize;
    Vum::tagPOINT ptLeftTop;
    Vum::tagPOINT ptLeftBottom;
    Vum::tagPOINT ptRightTop;
    Vum::tagPOINT ptRightBottom;
    Vum::tagPOINT ptSlant;  // filled by callers, not read by the rotation
    int32_t lBitsPerPixel;  // 8 or 24
    int32_t lSrcWidth;
    int32_t lDstWidth;
    int32_t lDstHeight;
    uint8_t bAlignRight;   // anchor the page at its right corners
    uint8_t bInterpolate;  // 1 bilinear, 0 nearest neighbour
    int32_t lKeepLines;    // out: source-line window chosen at initialisation
    int32_t lDstLines;     // out: destination lines finished by the last call
    int32_t lSrcLines;     // out: source lines consumed by the last call
    CRotateImage* hRotate;
    uint8_t bLastBand;
    uint32_t dwBackMode;
    uint32_t dwColor;  // bytes 0, 1, 2: the samples in pixel order (byte 0 for gray)
    uint32_t dwFlag;
    Vum::tagPOINT ptNewLeftTop;  // out: the corners in the destination
    Vum::tagPOINT ptNewLeftBottom;
    Vum::tagPOINT ptNewRightTop;
    Vum::tagPOINT ptNewRightBottom;
    int32_t lNewSin;  // out: sine and cosine of the applied text angle x 1024
    int32_t lNewCos;
    tagDETECTTEXTSLANTINFO* pTextSlant;
};

static_assert(offsetof(tagROTATEINFO, ptSlant) == 36);
static_assert(offsetof(tagROTATEINFO, bAlignRight) == 60);
static_assert(offsetof(tagROTATEINFO, lSrcLines) == 72);

// The rotation object. Fed band after band in source order; between bands the
// source-line window points into owned copies, so the caller may reuse its bands.
class CRotateImage {
public:
    CRotateImage() = default;
    CRotateImage(const CRotateImage&) = delete;
    CRotateImage& operator=(const CRotateImage&) = delete;
    ~CRotateImage();

    // Checks the record, fits the corners to the destination and allocates the
    // window (its size into lKeepLines).
    uint32_t Initialize(tagROTATEINFO* info);
    // One source band into the next destination band. Out: lDstLines destination
    // lines finished, lSrcLines source lines consumed; the caller moves both bands on
    // by these counts. The last band carries bLastBand; a last call whose destination
    // band is too small is repeated with the source lines not yet consumed.
    uint32_t Rotate(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
    void Release();

    // The corners' bounding box into rect; false when the corners are not ordered.
    bool SetRect(Vum::tagRECT* rect) const;
    // Page width (left top to right top) and height (left top to left bottom).
    static void GetPaperSize(const Vum::tagPOINT& leftTop, const Vum::tagPOINT& leftBottom,
                             const Vum::tagPOINT& rightTop, Vum::tagSIZE* size);
    uint32_t GetPaperSize(tagROTATEINFO* info) const;

    // What the band calls work on, for inspection.
    Vum::tagPOINT Vec() const { return vec; }
    Vum::tagPOINT VecLine() const { return vecLine; }
    Vum::tagPOINT LeftTop() const { return m_ptLeftTop; }
    Vum::tagPOINT LeftBottom() const { return m_ptLeftBottom; }
    Vum::tagPOINT RightTop() const { return m_ptRightTop; }
    Vum::tagPOINT RightBottom() const { return m_ptRightBottom; }
    bool IsCutOut() const { return m_bCutOut; }
    bool IsDone() const { return m_bDone; }

private:
    struct Run;  // one destination line's drawable samples

    void FitFourPointtoDstImage();
    uint32_t DetectBackGround(const tagVUMIMAGEINFO* src);
    void Fill(tagVUMIMAGEINFO* dst) const;
    uint32_t CutOutProc(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
    uint32_t RotateMain(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
    void KeepLine(const uint8_t* line);
    void DropLines(int64_t frontRow);
    int32_t PieceLine(tagVUMIMAGEINFO* dst, int32_t first, int32_t room, bool last);
    bool CalcRun(int64_t sx, int64_t sy, bool last, Run* run) const;
    uint32_t ReserveLine();
    void FinishPage();

    const uint8_t** m_ppLine = nullptr;
    uint8_t** m_ppReserve = nullptr;
    int32_t m_lAllocateLine = 0;
    int32_t m_lLineBytes = 0;
    int32_t m_lSrcWidth = 0;
    int32_t m_lDstWidth = 0;
    int32_t m_lDstHeight = 0;
    int32_t m_lDstLine = 0;
    int32_t m_lKeepLine = 0;
    int32_t m_lSrcLine = 0;
    Vum::tagPOINT vec{vector_multi, 0};
    Vum::tagPOINT vecLine{0, vector_multi};
    Vum::tagPOINT m_ptLeftTop{};
    Vum::tagPOINT m_ptLeftBottom{};
    Vum::tagPOINT m_ptRightTop{};
    Vum::tagPOINT m_ptRightBottom{};
    Vum::tagRECT m_rect{};      // bounding box of the fitted corners
    Vum::tagRECT m_rectPage{};  // the part of it that the page's own corners cover
    bool m_bHighSpeed = false;
    bool m_bCutOut = false;
    bool m_bAlignRight = false;
    bool m_bFill = false;
    bool m_bDetectBackGround = false;
    bool m_bDone = false;
    bool m_bFailed = false;  // memory ran out between bands; every later call fails
    uint32_t m_dwColor = 0;
    // Source row held in window slot 0.
    int64_t m_lFrontRow = 0;
    // Destination lines before this one are skipped as lying above the source.
    int64_t m_lSkipEnd = 0;
    int32_t m_lBytesPerPixel = 1;
};

// Creates the rotation object for the record and stores it in hRotate. A failed
// creation leaves hRotate as it was.
uint32_t CreateRotateImageHandle(tagROTATEINFO* info);
// Deletes the object in hRotate and clears it; always 0.
uint32_t ReleaseRotateImageHandle(tagROTATEINFO* info);
// Source first. With hRotate: one band through the object (dst required). Without:
// the whole page in one call (RotateImagePageAndDetectTextSlant). The source must be
// 8-bit gray or 24-bit colour in pixel order.
uint32_t RotateImage(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
// The whole page (bLastBand required) through a temporary object.
uint32_t RotateImagePage(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
// The whole page, turned first by the text angle when dwFlag asks for it; writes the
// page's corners in the destination and the applied angle into the caller's record.
uint32_t RotateImagePageAndDetectTextSlant(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info);
// Page width and height from the record's corners into lDstWidth and lDstHeight.
uint32_t GetRotateImagePaperSize(tagROTATEINFO* info);
// Measures the text slant of the page in src and turns the record's corners by it
// (pTextSlant->dAngle receives the angle). A source resolution above
// kMaxImageResolution is 0x80000003.
uint32_t DetectTextSlant_for_RotateImage(tagVUMIMAGEINFO* src, tagROTATEINFO* info);

// The upright page's corners in the destination, turned by angle (radians), into
// the ptNew fields, and lNewSin, lNewCos; records shorter than 140 bytes are left alone.
void CalcNewFourPoint(tagROTATEINFO* info, double angle);

namespace ROTATEIMAGE_COMMON_FUNCTION {
void SetDebugFlag(uint32_t flag);
uint32_t GetDebugFlag();
// Turns the four corners by angle (radians) about the middle of left top and right
// bottom; nothing for angle 0.
void RotateFourPoint(Vum::tagPOINT* leftTop, Vum::tagPOINT* leftBottom, Vum::tagPOINT* rightTop,
                     Vum::tagPOINT* rightBottom, double angle);
}  // namespace ROTATEIMAGE_COMMON_FUNCTION

// Integer part of the length of (x, y); the square sum is quartered (and the root
// doubled) until it fits 31 bits.
int32_t get_vector_length(const Vum::tagPOINT& v);
int32_t get_vector_length(int32_t x, int32_t y);

// Copies min(widths) x min(heights) pixels of srcRect (left, top, right, bottom) to
// dstRect: 1, or 0 when a rectangle does not lie inside its image.
int copy_rect(const tagVUMIMAGEINFO* src, const Vum::tagRECT& srcRect, tagVUMIMAGEINFO* dst,
              const Vum::tagRECT& dstRect);
// Paints the whole image: bytes 0, 1, 2 of color into each 3-byte pixel, or byte 0.
void fill_color_rect(tagVUMIMAGEINFO* img, uint32_t color);
void fill_gray_rect(tagVUMIMAGEINFO* img, uint32_t color);
