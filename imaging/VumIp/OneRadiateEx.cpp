// Method 13's detector: path choice, engine options and trimming margins, band
// and page feeding, result assembly with corner trimming, and the log dumps.
#include "VumIp/OneRadiateEx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "VumIp/CarrierSheet.h"
#include "VumIp/Img2.h"
#include "core/Alloc.h"
#include "core/VumAssert.h"
#include "core/VumLogger.h"

namespace {

using Rec = tagDETECTSLANTSIZEEX_ONERADIATE_EX;
using Settings = tagDETECTSLANTSIZEEX_SETTINGINFO;
using Vum::tagPOINT;

// Declared ends of method 13's sub-record pointers.
constexpr uint32_t kScanInfoPointerEnd = 84;     // pScannerInfo, pScanInfo
// A record of 84 to 87 bytes is still accepted: it carries the two required pointers but not
// pSettingInfo, which settingsOf then reports as null, so the defaults apply.
constexpr uint32_t kSettingInfoPointerEnd = 88;  // pSettingInfo
// End of backSlantVector in the declared scan record: the back results need it.
constexpr uint32_t kScanInfoBackResultsEnd = 116;

// Conversions multiply by the resolution or by this value before dividing, in 64 bits, because
// 32-bit products of page coordinates would overflow.
constexpr int32_t kMicrometresPerInch = 25400;

// Method 13's record when its two required sub-records are there, else null.
Rec* oneRadiateRecord(tagDETECTSLANTSIZEEXBASIC* basic) {
    // The size test comes before the cast and the pointer reads, since a shorter record ends
    // before pScannerInfo and pScanInfo do. Every phase method treats a null return as an invalid
    // parameter.
    if (basic == nullptr || basic->cbsize < kScanInfoPointerEnd) {
        return nullptr;
    }
    auto* rec = reinterpret_cast<Rec*>(basic);
    return rec->pScannerInfo != nullptr && rec->pScanInfo != nullptr ? rec : nullptr;
}

// Null means the caller gave no settings, which is allowed. A non-null result may still be too
// short to read, so callers pass it through readable, hasBaseBack or hasProcessFlag before
// touching a field.
const Settings* settingsOf(const Rec* rec) {
    return rec->basic.cbsize >= kSettingInfoPointerEnd ? rec->pSettingInfo : nullptr;
}

// The setting record's fields are read only when it has its minimum size.
bool readable(const Settings* s) {
    // The initialisers keep two failures of this test apart: no record at all gives the defaults,
    // while a record that is present but too short makes them return kDetectBadParameter.
    return s != nullptr && s->cbsize >= kDetectSettingInfoMinSize;
}

// The setting record grows at its end, so each group of later fields has its own minimum size. A
// record that stops earlier is still valid and the group counts as not given.
bool hasBaseBack(const Settings* s) {
    return s != nullptr && s->cbsize >= kDetectSettingInfoBaseBackEnd;
}

bool hasProcessFlag(const Settings* s) {
    return s != nullptr && s->cbsize >= kDetectSettingInfoProcessEnd;
}

// A setting below 0 keeps the default.
int32_t orDefault(int32_t value, int32_t def) {
    // Zero is a real setting and replaces the default; only negative values mean "not given". For
    // example orDefault(0, 40) is 0 and orDefault(-1, 40) is 40.
    return value >= 0 ? value : def;
}

int32_t pixelsPerMm(int32_t dpi) {
    // Truncates to whole pixels: 300 dpi gives 3000 / 254 = 11, and 600 dpi gives 23.
    return static_cast<int32_t>(int64_t{dpi} * 10 / 254);
}

// 1 mm on every side, 2 mm on the top or bottom one; then the caller's margins
// (null: none) where they are not negative.
void setMargins(int32_t* margin, const tagVUMIMAGEINFO& info, bool doubleTop, bool doubleBottom,
                const int32_t* revise) {
    using C = CDetectSlantAndSize_OneRadiateEx;
    // Margins are in pixels of this image, with separate x and y scales. At 300 x 300 dpi with
    // doubleTop set, the result is top 22, left 11, right 11 and bottom 11; the doubling happens
    // after the truncation, so it is 22 and not 23.
    const int32_t x = pixelsPerMm(info.lXResolution);
    const int32_t y = pixelsPerMm(info.lYResolution);
    margin[C::kMarginTop] = doubleTop ? 2 * y : y;
    margin[C::kMarginLeft] = x;
    margin[C::kMarginRight] = x;
    margin[C::kMarginBottom] = doubleBottom ? 2 * y : y;
    // The null test sits in the loop condition, so a missing array runs no iteration. The array
    // uses the same index order as margin, is already in pixels, and a 0 in it switches that
    // side's trimming off.
    for (int i = 0; revise != nullptr && i < 4; ++i) {
        margin[i] = orDefault(revise[i], margin[i]);
    }
}

::CImg::tagIMGSET imgSetOf(const tagVUMIMAGEINFO* info) {
    ::CImg::tagIMGSET set{};
    Convert_VUMIMAGEINFOtoIMGSET(info, set);
    return set;
}

// An engine's outline: corners p0..p3, slant and rectangle (bottom is the
// larger row).
struct Outline {
    // The order of the corners depends on the slant. With slant.y > slant.x, the slant runs down
    // the left edge and p0..p3 are left top, left bottom, right bottom, right top. Otherwise it
    // runs along the top edge and they are left bottom, right bottom, right top, left top. A level
    // page (0, 0) uses the second order.
    tagPOINT points[4];
    tagPOINT slant;
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t top;
};

// Serves both the simplex and the duplex engine's info records, which share the field names
// points, slant and rect.
template <class Info>
Outline outlineOf(const Info& info) {
    Outline o{};
    std::copy(std::begin(info.points), std::end(info.points), o.points);
    o.slant = info.slant;
    o.left = info.rect.left;
    o.bottom = info.rect.bottom;
    o.right = info.rect.right;
    o.top = info.rect.top;
    return o;
}

// The side-edge engine's outline; its rectangle's top field holds the larger row.
Outline outlineOf(const Vum::tagRECT& rect, const tagPOINT& slant, const tagPOINT* points) {
    Outline o{};
    std::copy(points, points + 4, o.points);
    o.slant = slant;
    o.left = rect.left;
    // The two rows are exchanged here so that later code can rely on bottom >= top for an outline
    // from this engine too.
    o.bottom = rect.top;
    o.right = rect.right;
    o.top = rect.bottom;
    return o;
}

// An engine's result option: the paper size and the scan margins.
template <class Option>
Option resultOption(uint32_t size, const tagDETECTSLANTSIZEEX_SCANINFO& scan) {
    // Fields other than the size, paper size and margins stay zero, so this option suits the
    // result step and not the set-up of an engine. Result_Duplex adds bFront to choose the side.
    Option opt{};
    opt.cbsize = size;
    opt.paperSize = scan.paperSize;
    opt.bottomMargin = scan.bottomMargin;
    opt.topMargin = scan.topMargin;
    opt.leftMargin = scan.leftMargin;
    opt.rightMargin = scan.rightMargin;
    return opt;
}

bool samePoint(const tagPOINT& a, const tagPOINT& b) {
    return a.x == b.x && a.y == b.y;
}

// A level outline whose corners are exactly the rectangle's needs no trimming.
int32_t needTrim(const Outline& o) {
    // A slant in either component means the corners cannot coincide with an upright rectangle, so
    // the corner search below is only reached for a level outline.
    if (o.slant.x != 0 || o.slant.y != 0) {
        return 1;
    }
    // Each rectangle corner is looked up among all four points, so the slant-dependent order of
    // the points does not matter. For a rectangle 10..110 by 20..220, the points (10,220),
    // (110,220), (110,20), (10,20) give 0; changing one of them to (11,20) leaves (10,20) without
    // a match and gives 1.
    const tagPOINT corners[] = {{o.left, o.bottom}, {o.right, o.bottom}, {o.left, o.top}, {o.right, o.top}};
    for (const tagPOINT& c : corners) {
        if (std::none_of(std::begin(o.points), std::end(o.points),
                         [&c](const tagPOINT& p) { return samePoint(p, c); })) {
            return 1;
        }
    }
    return 0;
}

// The result fields of one side.
struct ResultFields {
    // The members point into the caller's records and own nothing, so a ResultFields must not
    // outlive the record it was made from. Having them lets one routine fill either the front
    // fields or the back fields.
    Vum::tagSIZE* rectXY;
    Vum::tagSIZE* rectSize;
    tagPOINT* leftTop;
    tagPOINT* rightTop;
    tagPOINT* leftBottom;
    tagPOINT* rightBottom;
    tagPOINT* slant;
};

// The braces fill ResultFields by position. The four corners share one type, so a changed order
// there or here would still compile and would exchange results silently.
ResultFields frontFields(tagDETECTSLANTSIZEEXBASIC& r) {
    return {&r.rectXY, &r.rectSize, &r.leftTop, &r.rightTop, &r.leftBottom, &r.rightBottom, &r.slantVector};
}

ResultFields backFields(tagDETECTSLANTSIZEEX_SCANINFO& s) {
    return {&s.backRectXY,     &s.backRectSize,    &s.backLeftTop,    &s.backRightTop,
            &s.backLeftBottom, &s.backRightBottom, &s.backSlantVector};
}

// Chooses the rectangle's treatment: Pixels trims with the margins as they are, Micrometres
// converts through the resolutions first, and None reports the engine's rectangle untouched. The
// corners do not depend on this choice.
enum class RectTrim { Pixels, Micrometres, None };

// Fills the groups that `flag` asks for. 87 when the corners are asked for at a
// zero x resolution.
int32_t fillResults(uint32_t flag, const Outline& o, const int32_t* margin, int32_t xres, int32_t yres,
                    RectTrim rectTrim, const ResultFields& out) {
    using C = CDetectSlantAndSize_OneRadiateEx;
    const tagPOINT v = o.slant;
    // The groups are independent: fields whose flag bit is clear keep what the caller had in them.
    if ((flag & kDetectFlagRect) != 0) {
        if (rectTrim == RectTrim::None) {
            *out.rectXY = {o.left, o.top};
            *out.rectSize = {o.right - o.left, o.bottom - o.top};
        } else {
            // TrimFourPoint expects its points in the engine's slant-dependent order, so the
            // rectangle is first written out as four corners in that order. The strict comparison
            // must agree with the one in TrimFourPoint; with equal components both take the
            // along-the-top order.
            tagPOINT p[4];
            const bool down = v.y > v.x;
            if (down) {
                p[0] = {o.left, o.top};
                p[1] = {o.left, o.bottom};
                p[2] = {o.right, o.bottom};
                p[3] = {o.right, o.top};
            } else {
                p[0] = {o.left, o.bottom};
                p[1] = {o.right, o.bottom};
                p[2] = {o.right, o.top};
                p[3] = {o.left, o.top};
            }
            if (rectTrim == RectTrim::Pixels) {
                C::TrimFourPoint(p, margin, v);
            } else {
                C::TrimFourPoint(p, margin, v, xres, yres);
            }
            // Only two opposite corners are read back. For a level outline 100..900 by 50..1250
            // with margins top 22, left 11, right 11, bottom 11, half of each is taken, giving
            // (105, 61) and (895, 1245), so the origin is (105, 61) and the size 790 x 1184.
            const tagPOINT lt = down ? p[0] : p[3];
            const tagPOINT rb = down ? p[2] : p[1];
            *out.rectXY = {lt.x, lt.y};
            *out.rectSize = {rb.x - lt.x, rb.y - lt.y};
        }
    }
    if ((flag & kDetectFlagFourPoints) != 0) {
        // xres is the divisor of the orientation test below. The rectangle has already been
        // written at this point, so a failure here can leave the caller with new rectangle fields
        // and old corners.
        if (xres == 0) {
            return kDetectExInvalidParameter;
        }
        tagPOINT p[4];
        std::copy(std::begin(o.points), std::end(o.points), p);
        // A level outline that equals its rectangle keeps its corners exactly as the engine gave
        // them, even when the rectangle itself was trimmed above.
        if (needTrim(o) != 0) {
            C::TrimFourPoint(p, margin, v, xres, yres);
        }
        // The slant's x is rescaled to the y resolution before the two are compared, so the
        // corners are named by the physical direction. At 600 x 300 dpi a slant of (10, 8) becomes
        // 300 * 10 / 600 = 5 against 8, which counts as running down the left edge.
        if (int64_t{yres} * v.x / xres < v.y) {
            *out.leftTop = p[0];
            *out.rightTop = p[3];
            *out.leftBottom = p[1];
            *out.rightBottom = p[2];
        } else {
            *out.leftTop = p[3];
            *out.rightTop = p[2];
            *out.leftBottom = p[0];
            *out.rightBottom = p[1];
        }
    }
    // The slant is reported as the engine measured it; trimming moves corners but does not turn
    // the page.
    if ((flag & kDetectFlagSlant) != 0) {
        *out.slant = v;
    }
    return kDetectExOk;
}

// Truncates, so (3, 4) gives 5 and (1, 1) gives 1. A vector with a non-zero component has a length
// of at least 1, which is why callers can use 0 as the test for a level page and divide by other
// results.
int32_t floatLength(int64_t a, int64_t b) {
    return static_cast<int32_t>(std::sqrt(static_cast<float>(a * a + b * b)));
}

// Saturates instead of wrapping, so an extreme intermediate value cannot turn into a coordinate of
// the opposite sign.
int32_t truncated(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Checks that trimming has not turned the outline inside out: left edges stay left of right ones,
// top edges above bottom ones, and at least one bottom corner lies below row 0. Equality passes,
// so an outline may shrink to zero width. Callers restore the untrimmed points when this fails.
bool trimAccepted(const tagPOINT* p, bool down) {
    if (down) {
        return p[3].x >= p[0].x && p[2].x >= p[1].x && p[1].y >= p[0].y && p[2].y >= p[3].y &&
               (p[1].y > 0 || p[2].y > 0);
    }
    return p[2].x >= p[3].x && p[1].x >= p[0].x && p[0].y >= p[3].y && p[1].y >= p[2].y &&
           (p[0].y > 0 || p[1].y > 0);
}

// Half of each adjacent margin, axis-aligned.
void trimStraight(tagPOINT* p, const int32_t* m, bool down) {
    using C = CDetectSlantAndSize_OneRadiateEx;
    // Integer halves, rounded towards zero: a margin of 11 moves an edge by 5.
    const int32_t top = m[C::kMarginTop] / 2;
    const int32_t left = m[C::kMarginLeft] / 2;
    const int32_t right = m[C::kMarginRight] / 2;
    const int32_t bottom = m[C::kMarginBottom] / 2;
    // The references give the corners their names for either point order, so the moves below are
    // written once. down can be true here as well, for a slant such as (0, 50) passed to the
    // overload that takes resolutions.
    tagPOINT& lt = down ? p[0] : p[3];
    tagPOINT& rt = down ? p[3] : p[2];
    tagPOINT& lb = down ? p[1] : p[0];
    tagPOINT& rb = down ? p[2] : p[1];
    lt.x += left;
    lt.y += top;
    rt.x -= right;
    rt.y += top;
    lb.x += left;
    lb.y -= bottom;
    rb.x -= right;
    rb.y -= bottom;
}

// The full margins along the page's own axes, u = (a, b) / L along the slant.
void trimSlanted(tagPOINT* p, const int64_t* m, int64_t a, int64_t b, bool down) {
    using C = CDetectSlantAndSize_OneRadiateEx;
    // Divisor for each move below. Points, margins and the slant vector must be in one unit with
    // equal x and y scales, otherwise the two axes built from (a, b) are not at right angles.
    const int64_t len = floatLength(a, b);
    if (len == 0) {
        return;
    }
    const int64_t top = m[C::kMarginTop];
    const int64_t left = m[C::kMarginLeft];
    const int64_t right = m[C::kMarginRight];
    const int64_t bottom = m[C::kMarginBottom];
    // Each corner's sums are formed in full and divided once, so the rounding error stays below
    // one unit per coordinate.
    auto move = [len](tagPOINT& q, int64_t dx, int64_t dy) {
        q.x = truncated(q.x + dx / len);
        q.y = truncated(q.y + dy / len);
    };
    if (down) {
        // Here (a, b) points down the left edge and (b, -a) points inwards from it. With a = 3, b
        // = 4, L = 5, left 10 and top 20, the left top corner moves by (40 + 60) / 5 = 20 and (80
        // - 30) / 5 = 10.
        move(p[0], left * b + top * a, top * b - left * a);
        move(p[3], top * a - right * b, right * a + top * b);
        move(p[1], left * b - bottom * a, -left * a - bottom * b);
        move(p[2], -right * b - bottom * a, right * a - bottom * b);
    } else {
        // Here (a, b) points along the top edge and (-b, a) points down the page. With a = 4, b =
        // 3, L = 5, left 10 and top 20, the left top corner moves by (40 - 60) / 5 = -4 and (30 +
        // 80) / 5 = 22.
        move(p[3], left * a - top * b, left * b + top * a);
        move(p[2], -right * a - top * b, top * a - right * b);
        move(p[0], left * a + bottom * b, left * b - bottom * a);
        move(p[1], bottom * b - right * a, -right * b - bottom * a);
    }
}

// Status of a failed duplex result: a wrapped system code (facility 7) gives its
// code, anything else is memory.
int32_t duplexFailure(int32_t status) {
    // Works on the unsigned bits so that the shift does not drag the sign along. 0x80070057 has
    // facility 7 and yields 0x57 = 87; 0x80000008 has facility 0 and yields kDetectExNoMemory.
    const uint32_t u = static_cast<uint32_t>(status);
    return ((u >> 16) & 0x1FFF) == 7 ? static_cast<int32_t>(u & 0xFFFF) : kDetectExNoMemory;
}

}  // namespace

// --- Object -------------------------------------------------------------------

CDetectSlantAndSize_OneRadiateEx::CDetectSlantAndSize_OneRadiateEx() {
    // The descriptions get their declared size up front because InitProc may be called without an
    // image and then leaves the front one as it is.
    m_infoFront.ulSize = Vum::kImageInfoSize;
    m_infoBack.ulSize = Vum::kImageInfoSize;
}

CDetectSlantAndSize_OneRadiateEx::~CDetectSlantAndSize_OneRadiateEx() {
    ReleaseDetectSizeClass();
}

// Drops every engine and clears two of the path flags, so each initialiser has to set its own flag
// again after calling this. m_bCarrierSheet, m_bSecondPass, the margins, the image descriptions
// and the rotation records survive; the second carrier-sheet pass depends on that.
void CDetectSlantAndSize_OneRadiateEx::ReleaseDetectSizeClass() {
    m_pdsSimplex.reset();
    m_pdsDuplex.reset();
    m_pdsSideEdge.reset();
    m_bBlackBack = 0;
    m_bDuplex = 0;
}

// Tests the engine that the current path will use, in the same precedence as InitProc: black back
// first, then carrier sheet or duplex, then simplex. A new path must be placed in both methods
// alike, or a phase would dereference a null engine.
bool CDetectSlantAndSize_OneRadiateEx::hasEngine() const {
    if (m_bBlackBack != 0) {
        return m_pdsSideEdge != nullptr;
    }
    if (m_bCarrierSheet != 0 || m_bDuplex != 0) {
        return m_pdsDuplex != nullptr;
    }
    return m_pdsSimplex != nullptr;
}

// --- Phases -------------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiateEx::InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* basic) {
    Rec* rec = oneRadiateRecord(basic);
    if (rec == nullptr) {
        return kDetectExInvalidParameter;
    }
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const tagDETECTSLANTSIZEEX_SCANNERINFO& scanner = *rec->pScannerInfo;
    // The path flags are set afresh from the records at each InitProc, so a detector can be used
    // for another page without carrying its earlier path over.
    m_bDuplex = scan.DuplexScan;
    m_bBlackBack = 0;
    m_bCarrierSheet = 0;
    // Without an image the front description of an earlier call stays in place, and the margins
    // and the engine are then set up from it.
    if (img != nullptr) {
        copy_image_fields(m_infoFront, *img);
    }
    // When the scan record brings no back image, the back is assumed to look like the front. The
    // back description is left alone for a simplex scan, which does not use it.
    if (m_bDuplex != 0) {
        if (scan.pImg != nullptr) {
            copy_image_fields(m_infoBack, *scan.pImg);
        } else {
            m_infoBack = m_infoFront;
        }
    }
    // Scanner and scan records that end before these optional fields are accepted and leave the
    // flag at 0, so older callers get the plain simplex or duplex path.
    if (scanner.cbsize >= kDetectScannerInfoBackBlackEnd) {
        m_bBlackBack = scanner.bIsBackBlack;
    }
    if (scan.cbsize >= kDetectScanInfoCarrierSheetEnd) {
        m_bCarrierSheet = scan.bCarrierSheetMode;
    }
    // The order decides which flag wins when several are set: a black back overrides carrier-sheet
    // mode and duplex, and carrier-sheet mode overrides plain duplex.
    if (m_bBlackBack != 0) {
        return InitializeCore_BlackBack(rec);
    }
    if (m_bCarrierSheet != 0) {
        return InitProc_CarrierSheet(rec);
    }
    if (m_bDuplex != 0) {
        return InitializeCore_Duplex(rec);
    }
    return InitializeCore_Simplex(rec);
}

int32_t CDetectSlantAndSize_OneRadiateEx::FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return BandProc(img, oneRadiateRecord(rec), kDetectPhaseFirst);
}

int32_t CDetectSlantAndSize_OneRadiateEx::MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return BandProc(img, oneRadiateRecord(rec), kDetectPhaseMid);
}

int32_t CDetectSlantAndSize_OneRadiateEx::LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) {
    return BandProc(img, oneRadiateRecord(rec), kDetectPhaseLast);
}

// Shared by the three band phases. Because they pass oneRadiateRecord's result straight on, the
// null test here also rejects a record that is too short or lacks a sub-record.
int32_t CDetectSlantAndSize_OneRadiateEx::BandProc(tagVUMIMAGEINFO* img, Rec* rec, uint32_t phase) {
    if (rec == nullptr || !hasEngine()) {
        return kDetectExInvalidParameter;
    }
    // The side-edge engine gets each band through the same call, whatever the phase; its
    // evaluation waits for Calc in Result_BlackBack.
    if (m_bBlackBack != 0) {
        return m_pdsSideEdge->Image(img);
    }
    ::CImg::tagIMGSET front = imgSetOf(img);
    // In carrier-sheet mode the bands feed only the first pass. Finding the sheet type and running
    // the second pass need the whole page and happen in PageProc alone, so banded input ends with
    // the outline of the sheet itself.
    if (m_bCarrierSheet != 0 || m_bDuplex != 0) {
        // The back band is read from the scan record at every call, so the caller has to keep pImg
        // in step with the front band it passes.
        const ::CImg::tagIMGSET back = imgSetOf(rec->pScanInfo->pImg);
        switch (phase) {
            case kDetectPhaseFirst: {
                CDetectSizeWithDuplex2::tagOPTION current{};
                // The engine's own option is asked because it holds the value chosen at InitProc,
                // even if the caller's setting record has changed since.
                m_pdsDuplex->get_current_option(current);
                if (current.bReverseScan != 0) {
                    // A page fed last line first must come in one piece.
                    return kDetectExInvalidParameter;
                }
                return m_pdsDuplex->first(front, back);
            }
            case kDetectPhaseMid:
                return m_pdsDuplex->mid(front, back);
            // kDetectPhaseLast arrives here; BandProc is called with no other remaining phase.
            default:
                return m_pdsDuplex->last(front, back);
        }
    }
    switch (phase) {
        case kDetectPhaseFirst:
            return m_pdsSimplex->first(front);
        case kDetectPhaseMid:
            return m_pdsSimplex->mid(front);
        default:
            return m_pdsSimplex->last(front);
    }
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* basic) {
    Rec* rec = oneRadiateRecord(basic);
    if (rec == nullptr || !hasEngine()) {
        return kDetectExInvalidParameter;
    }
    if (m_bBlackBack != 0) {
        // One Image call takes the entire page, and the result step then does the evaluation and
        // fills the record.
        const int32_t status = m_pdsSideEdge->Image(img);
        return status != 0 ? status : Result_BlackBack(rec);
    }
    if (m_bCarrierSheet != 0) {
        return PageProc_CarrierSheet(img, rec);
    }
    ::CImg::tagIMGSET front = imgSetOf(img);
    ::CImg::tagIMGSET none{};
    if (m_bDuplex == 0) {
        // A whole page is fed as the first band, and last with an empty image set then closes it.
        // The result is fetched only when both succeed and goes directly into the caller's record.
        int32_t status = m_pdsSimplex->first(front);
        if (status == 0) {
            status = m_pdsSimplex->last(none);
        }
        return status != 0 ? status : Result_Simplex(rec);
    }
    // Unlike FirstProc, this does not look at bReverseScan: a page scanned last line first is
    // acceptable here because it comes in one piece.
    int32_t status = m_pdsDuplex->first(front, imgSetOf(rec->pScanInfo->pImg));
    if (status == 0) {
        status = m_pdsDuplex->last(none, none);
    }
    return status != 0 ? status : Result_Duplex(rec);
}

// No engine test is needed up front, since the result method of each path checks its own engine
// and returns the same error.
int32_t CDetectSlantAndSize_OneRadiateEx::ResultProc(tagVUMIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* basic) {
    Rec* rec = oneRadiateRecord(basic);
    if (rec == nullptr) {
        return kDetectExInvalidParameter;
    }
    if (m_bBlackBack != 0) {
        return Result_BlackBack(rec);
    }
    if (m_bCarrierSheet != 0) {
        return ResultProc_CarrierSheet(rec);
    }
    return m_bDuplex == 0 ? Result_Simplex(rec) : Result_Duplex(rec);
}

// --- Initialisation -------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiateEx::InitializeCore_Simplex(Rec* rec) {
    ReleaseDetectSizeClass();
    VUM_ASSERT(m_pdsSimplex == nullptr);
    m_pdsSimplex.reset(Vum::Rastro::detail::newNothrow<CDetectSize3>());
    if (m_pdsSimplex == nullptr) {
        return kDetectExNoMemory;
    }
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const Settings* s = settingsOf(rec);
    const bool r = readable(s);
    // shadowID 1 means the shadow lies on the front's top edge; any other value is treated as the
    // bottom edge.
    const bool topShadow = scan.shadowID == 1;

    CDetectSize3::tagOPTION opt{};
    opt.cbsize = CDetectSize3::kOptionSize;
    opt.sensorPos[0] = rec->pScannerInfo->sensorPos[0];
    opt.sensorPos[1] = rec->pScannerInfo->sensorPos[1];
    // The threshold is 50 for the edge with the shadow and 10 for the opposite one, so a top
    // shadow gives {50, 10} and a bottom shadow {10, 50}. A setting of 0 or more replaces its
    // entry alone.
    opt.edge_th[0] = topShadow ? 50 : 10;
    opt.edge_th[1] = topShadow ? 10 : 50;
    opt.distance = -1;
    if (r) {
        opt.edge_th[0] = orDefault(s->simplex_edge_th[0], opt.edge_th[0]);
        opt.edge_th[1] = orDefault(s->simplex_edge_th[1], opt.edge_th[1]);
        // All negative settings are folded into the single value -1, the same one the engine gets
        // when no setting is given.
        opt.distance = orDefault(s->distance, -1);
    }
    opt.shadowLength = -1;
    opt.blackLevel = -1;
    if ((rec->basic.dwFlag & kDetectFlagSimplexOption) != 0) {
        opt.dwFlag = CDetectSize3::kFlagSimplexOption;
    }
    if (hasProcessFlag(s) && (s->dwProcessFlag & kDetectProcessNoLengthChecks) != 0) {
        opt.dwFlag |= CDetectSize3::kFlagNoLengthChecks;
    }
    opt.bTopShadow = topShadow;
    opt.bIsBaseBack = hasBaseBack(s) && s->bIsBaseBack[0] != 0;

    // The margin is doubled on the edge that carries the shadow. At 300 dpi with a top shadow this
    // gives 22 pixels at the top and 11 on the other three sides.
    setMargins(m_lMarginFront, m_infoFront, topShadow, !topShadow, r ? s->revise_margin_front : nullptr);
    // Reached with s set and r false only when a setting record was given but is shorter than its
    // minimum. No record at all is fine and continues with the defaults.
    if (s != nullptr && !r) {
        return kDetectBadParameter;
    }
    ::CImg::tagIMGSET set = imgSetOf(&m_infoFront);
    return m_pdsSimplex->Initialize(set, opt);
}

int32_t CDetectSlantAndSize_OneRadiateEx::InitializeCore_Duplex(Rec* rec) {
    // Releasing first means that a failed allocation leaves no engine of an earlier page behind
    // for the band phases to use.
    ReleaseDetectSizeClass();
    // The release clears the path flag too; this path is still the duplex one.
    m_bDuplex = 1;
    m_pdsDuplex.reset(Vum::Rastro::detail::newNothrow<CDetectSizeWithDuplex2>());
    if (m_pdsDuplex == nullptr) {
        return kDetectExNoMemory;
    }
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const Settings* s = settingsOf(rec);
    const bool r = readable(s);
    const bool topShadow = scan.shadowID == 1;

    CDetectSizeWithDuplex2::tagOPTION opt{};
    opt.cbsize = CDetectSizeWithDuplex2::kOptionSize;
    opt.sensorPos[0] = rec->pScannerInfo->sensorPos[0];
    opt.sensorPos[1] = rec->pScannerInfo->sensorPos[1];
    opt.bottomMargin = scan.bottomMargin;
    opt.topMargin = scan.topMargin;
    opt.leftMargin = scan.leftMargin;
    opt.rightMargin = scan.rightMargin;
    opt.edge_th[0] = topShadow ? 50 : 10;
    opt.edge_th[1] = topShadow ? 10 : 50;
    opt.duplex_offset = rec->pScannerInfo->duplex_offset;
    // The duplex thresholds do not depend on the shadow's side: 40 for the edges and 100 for
    // brightness, each entry overridable by itself.
    for (int i = 0; i < 2; ++i) {
        opt.duplex_edge_th[i] = r ? orDefault(s->duplex_edge_th[i], 40) : 40;
        opt.duplex_br_th[i] = r ? orDefault(s->duplex_br_th[i], 100) : 100;
    }
    if (hasBaseBack(s)) {
        opt.bIsBaseBack[0] = s->bIsBaseBack[0];
        opt.bIsBaseBack[1] = s->bIsBaseBack[1];
    }
    if (hasProcessFlag(s)) {
        // The flag is only stored here. It takes effect in BandProc, which reads it back from the
        // engine and refuses the first band.
        opt.bReverseScan = (s->dwProcessFlag & kDetectProcessRefuseBands) != 0 ? 1 : 0;
        if ((s->dwProcessFlag & kDetectProcessSingleLineFilters) != 0) {
            opt.dwFlag |= CDetectSizeWithDuplex2::kFlagSingleLineFilters;
        }
        if ((s->dwProcessFlag & kDetectProcessNoLengthChecks) != 0) {
            opt.dwFlag |= CDetectSizeWithDuplex2::kFlagNoLengthChecks;
        }
    }

    // The shadow lies on the front's top edge and the back's bottom one, or the
    // other way round.
    setMargins(m_lMarginFront, m_infoFront, topShadow, !topShadow, r ? s->revise_margin_front : nullptr);
    // The arguments are mirrored against the front's, and the back's own resolution is used. With
    // a top shadow at 300 dpi the front gets top 22 and bottom 11, the back top 11 and bottom 22.
    setMargins(m_lMarginBack, m_infoBack, !topShadow, topShadow, r ? s->revise_margin_back : nullptr);
    if (s != nullptr && !r) {
        return kDetectBadParameter;
    }
    // Both sides are described by the front image.
    m_engineXRes = m_infoFront.lXResolution;
    // These are kept because Result_Duplex has to convert with the resolutions the engine was
    // given. On the carrier-sheet path they differ from m_infoFront's once the second pass works
    // on resampled images.
    m_engineYRes = m_infoFront.lYResolution;
    const ::CImg::tagIMGSET set = imgSetOf(&m_infoFront);
    return m_pdsDuplex->Initialize(set, set, opt, topShadow);
}

int32_t CDetectSlantAndSize_OneRadiateEx::InitializeCore_BlackBack(Rec* rec) {
    ReleaseDetectSizeClass();
    VUM_ASSERT(m_pdsSideEdge == nullptr);
    m_pdsSideEdge.reset(Vum::Rastro::detail::newNothrow<CDetectSlantAndSize_SideEdge>());
    if (m_pdsSideEdge == nullptr) {
        return kDetectExNoMemory;
    }
    // Set only once the engine exists. After a failed allocation both flags stay cleared by the
    // release, so hasEngine finds nothing to use.
    m_bBlackBack = 1;
    // This path measures the front only, so a duplex scan on a black back fills no back results.
    m_bDuplex = 0;
    const Settings* s = settingsOf(rec);
    const bool r = readable(s);

    // The caller's record is 76 bytes; the engine keeps its first 64.
    struct {
        CDetectSlantAndSize_SideEdge::tagOPTION kept;
        int32_t tail[3];
    } opt{};
    // The size field states the full record, the 64 kept bytes plus the 12 of tail, and so differs
    // from the kKeptOptionSize used when the result is fetched.
    opt.kept.cbsize = 76;
    opt.kept.sensorPos[0] = rec->pScannerInfo->sensorPos[0];
    opt.kept.sensorPos[1] = rec->pScannerInfo->sensorPos[1];
    const int32_t bright = r ? orDefault(s->simplex_edge_th[0], 50) : 50;
    // orDefault lets 0 through, so a second test is needed: both a negative setting and 0 end up
    // as 50.
    opt.kept.brightLevel = bright < 1 ? 50 : bright;
    // The setting is an unsigned word; read as signed, values from 0x80000000 up become negative
    // and so give the default 2000, while 0 is kept.
    opt.kept.minRun = hasProcessFlag(s) ? orDefault(static_cast<int32_t>(s->dwReserved1), 2000) : 2000;
    opt.kept.sideMargin = 1500;

    // Neither edge is doubled here, so all four sides start at 1 mm.
    setMargins(m_lMarginFront, m_infoFront, false, false, r ? s->revise_margin_front : nullptr);
    if (s != nullptr && !r) {
        return kDetectBadParameter;
    }
    return static_cast<int32_t>(m_pdsSideEdge->Initialize(&m_infoFront, &opt.kept));
}

// --- Results --------------------------------------------------------------------

int32_t CDetectSlantAndSize_OneRadiateEx::Result_Simplex(Rec* rec) {
    if (m_pdsSimplex == nullptr) {
        return kDetectExInvalidParameter;
    }
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.cbsize = CDetectSize3::kDetectSizeInfoSize;
    auto opt = resultOption<CDetectSize3::tagOPTION>(CDetectSize3::kOptionSize, *rec->pScanInfo);
    const int32_t status = m_pdsSimplex->result(info, opt);
    // Filled also after a failure, from whatever the engine left.
    const int32_t filled =
        fillResults(rec->basic.dwFlag, outlineOf(info), m_lMarginFront, m_infoFront.lXResolution,
                    m_infoFront.lYResolution, RectTrim::Pixels, frontFields(rec->basic));
    // The engine's status takes precedence, so a caller may find filled fields together with an
    // error and has to check the status before using them.
    return status != 0 ? status : filled;
}

int32_t CDetectSlantAndSize_OneRadiateEx::Result_Duplex(Rec* rec) {
    // The engine may be missing although the phases were called in order, for instance after a
    // failed allocation in the second carrier-sheet pass.
    if (m_pdsDuplex == nullptr) {
        return kDetectExInvalidParameter;
    }
    tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    // The back results must fit in the caller's scan record; the engine saw one
    // description for both sides, so both use its resolutions.
    const int32_t xres = m_engineXRes;
    const int32_t yres = m_engineYRes;
    // Checked before anything is written. Ruling out xres 0 here also removes the one case in
    // which fillResults fails, which is why its status is not looked at below.
    if (scan.cbsize < kScanInfoBackResultsEnd || xres == 0) {
        return kDetectExInvalidParameter;
    }
    CDetectSizeWithDuplex2::tagDETECTSIZEINFO info{};
    info.cbsize = CDetectSizeWithDuplex2::kInfoSize;
    auto opt = resultOption<CDetectSizeWithDuplex2::tagOPTION>(CDetectSizeWithDuplex2::kOptionSize, scan);
    opt.bFront = 1;
    int32_t status = m_pdsDuplex->result(info, opt);
    // Only negative values count as failures; a positive engine status is treated as success and
    // is not passed on.
    if (status < 0) {
        return duplexFailure(status);
    }
    const uint32_t flag = rec->basic.dwFlag;
    // The front fields are written before the back is asked for, so an error on the back side
    // leaves the new front results in the record.
    fillResults(flag, outlineOf(info), m_lMarginFront, xres, yres, RectTrim::Micrometres,
                frontFields(rec->basic));

    // The same option is used again with only the side changed; paper size and margins therefore
    // apply to both sides.
    opt.bFront = 0;
    status = m_pdsDuplex->result(info, opt);
    if (status < 0) {
        return duplexFailure(status);
    }
    fillResults(flag, outlineOf(info), m_lMarginBack, xres, yres, RectTrim::Micrometres, backFields(scan));
    Vum::VumLogger::writeLog("TrimFourPoint process end");
    return kDetectExOk;
}

int32_t CDetectSlantAndSize_OneRadiateEx::Result_BlackBack(Rec* rec) {
    if (m_pdsSideEdge == nullptr) {
        return kDetectExInvalidParameter;
    }
    auto opt = resultOption<CDetectSlantAndSize_SideEdge::tagOPTION>(
        CDetectSlantAndSize_SideEdge::kKeptOptionSize, *rec->pScanInfo);
    // Calc does the evaluation, so it must come before GetResult. GetResult is called even when
    // Calc fails, and the zeroed variables above are what it starts from.
    const int32_t status = static_cast<int32_t>(m_pdsSideEdge->Calc(&opt));
    Vum::tagRECT rect{};
    tagPOINT slant{};
    tagPOINT points[4]{};
    m_pdsSideEdge->GetResult(&rect, &slant, points);
    // The rectangle is reported as found, while the corners still lose their margins unless the
    // outline is level and equal to its rectangle.
    const int32_t filled = fillResults(rec->basic.dwFlag, outlineOf(rect, slant, points), m_lMarginFront,
                                       m_infoFront.lXResolution, m_infoFront.lYResolution, RectTrim::None,
                                       frontFields(rec->basic));
    return status != 0 ? status : filled;
}

// --- Carrier sheet ------------------------------------------------------------------

namespace {

using CarrierInfo = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

// dwProcessFlag bits of the carrier-sheet path.
constexpr uint32_t kProcessRebuildBottom = 0x8;  // bottom corners from the sheet height
constexpr uint32_t kProcessStraighten = 0x10;    // straighten the sheet, compensate the offset

constexpr uint32_t kCarrierTagBelt = 0x1;
constexpr int32_t kWhiteTopUm = 10000;
constexpr int32_t kSecondPassMedianUm = 5000;
// The first pass has to deliver both groups, because the belt search and the preparation of the
// second pass read the corners and the slant from the caller's record.
constexpr uint32_t kFourPointsAndSlant = kDetectFlagFourPoints | kDetectFlagSlant;

// Truncates towards zero: 10000 um at 300 dpi gives 3000000 / 25400 = 118 pixels.
int32_t umToPixels(int32_t um, int32_t dpi) {
    return static_cast<int32_t>(int64_t{um} * dpi / kMicrometresPerInch);
}

// A missing or short setting record counts as no flag set, so callers can test bits without a null
// check.
uint32_t processFlagOf(const Settings* s) {
    return hasProcessFlag(s) ? s->dwProcessFlag : 0;
}

// Whether every sample of pixel x of row y lies below its threshold byte.
bool isBlack(const tagVUMIMAGEINFO& img, int32_t x, int32_t y, uint32_t th) {
    // In line order a row consists of lSpp consecutive lines of lSync bytes, one for each sample;
    // otherwise it is a single line with the samples side by side. x and y are not checked, so the
    // caller must clamp them to the image.
    const uint8_t* row =
        img.lpImage + int64_t{y} * img.lSync * (img.dwRGBOrder == Vum::LINE_ORDER ? img.lSpp : 1);
    for (int32_t c = 0; c < img.lSpp && c < 3; ++c) {
        const uint8_t v =
            img.dwRGBOrder == Vum::LINE_ORDER ? row[int64_t{c} * img.lSync + x] : row[x * img.lSpp + c];
        // The threshold packs one byte for each sample, lowest byte first. With th = 0x405060 a
        // pixel is black only if sample 0 is below 0x60, sample 1 below 0x50 and sample 2 below
        // 0x40. A threshold byte of 0 can never be met.
        if (v >= ((th >> (8 * c)) & 0xFF)) {
            return false;
        }
    }
    return true;
}

bool readableImage(const tagVUMIMAGEINFO* img) {
    // The belt search reads the pixels directly through isBlack, so the layouts it cannot address
    // are turned away here.
    if (img == nullptr || img->lpImage == nullptr || img->lWidth <= 0 || img->lHeight <= 0 ||
        img->lBps != 8 || (img->lSpp != 1 && img->lSpp != 3)) {
        return false;
    }
    const bool lineOrder = img->dwRGBOrder == Vum::LINE_ORDER;
    const int64_t row = lineOrder ? int64_t{img->lSync} * img->lSpp : img->lSync;
    // lSync covers one sample line in line order and a full pixel row otherwise. A 1000 pixel wide
    // image with 3 samples thus needs lSync >= 1000 in the first case and >= 3000 in the second.
    // An image size of 0 means the size is not stated and skips the second test.
    const int64_t need = lineOrder ? img->lWidth : int64_t{img->lWidth} * img->lSpp;
    return img->lSync >= need && (img->tImageSize == 0 || row * img->lHeight <= img->tImageSize);
}

// The back's first-pass result as a phase record's result fields.
tagDETECTSLANTSIZEEXBASIC backResultOf(const tagDETECTSLANTSIZEEXBASIC& basic,
                                       const tagDETECTSLANTSIZEEX_SCANINFO& scan) {
    // Starts from the front's record to keep its size and flags, then replaces every result field,
    // so that the back can go through the same preparation routine as the front.
    tagDETECTSLANTSIZEEXBASIC r = basic;
    r.rectXY = scan.backRectXY;
    r.rectSize = scan.backRectSize;
    r.leftTop = scan.backLeftTop;
    r.rightTop = scan.backRightTop;
    r.leftBottom = scan.backLeftBottom;
    r.rightBottom = scan.backRightBottom;
    r.slantVector = scan.backSlantVector;
    return r;
}

// The direction of `local`, measured in the straightened sheet, in the scan:
// turned by the sheet's slant as the corners are (RotateFourPoint), at the length
// of `local`, and written in the slant convention (along the top edge with y >= 0,
// or down the left edge).
tagPOINT composeSlant(const tagPOINT& sheet, const tagPOINT& local) {
    double x = local.x;
    double y = local.y;
    if (x == 0 && y == 0) {
        // A level document lies along the sheet.
        return sheet;
    }
    // A sheet with a zero component is upright, so the direction needs no turning.
    if (sheet.x != 0 && sheet.y != 0) {
        // (a, b) is the direction of the sheet's top edge. A slant along the top is taken as it
        // is; one running down the left edge is turned by a right angle, so (3, 4) becomes (4,
        // -3).
        const double a = sheet.x < sheet.y ? sheet.y : sheet.x;
        const double b = sheet.x < sheet.y ? -sheet.x : sheet.y;
        const double n = std::sqrt(a * a + b * b);
        // A rotation by the sheet's angle that keeps the length. With sheet (4, 3) and local (5,
        // 0): tx = 20 / 5 = 4 and ty = 15 / 5 = 3.
        const double tx = (x * a - y * b) / n;
        const double ty = (x * b + y * a) / n;
        x = tx;
        y = ty;
    }
    // With sheet (3, 4) and local (5, 0) the rotation gives (4, -3). The exchange below turns that
    // into (3, 4), the same page described by its left edge.
    if (x >= y && y < 0) {
        // The top edge climbs: give the left edge instead.
        const double t = x;
        x = -y;
        y = t;
    } else if (x < y && x < 0) {
        // The left edge leans left: give the top edge instead.
        const double t = x;
        // The opposite case: sheet (4, 3) with local (0, 5) rotates to (-3, 4) and is rewritten
        // here as (4, 3).
        x = y;
        y = -t;
    }
    return {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
}

// One side of the second pass mapped into the scan: the corners turned by the
// sheet's slant, moved to the sheet's left top corner and scaled from the
// prepared resolution r to the side's own.
void mapSideBack(uint32_t flag, const ResultFields& local, const tagROTATEINFO& rot,
                 const tagVUMIMAGEINFO& info, const ResultFields& out) {
    const int32_t xres = info.lXResolution;
    const int32_t yres = info.lYResolution;
    // The preparation resamples to the smaller of the two resolutions, so this must be the same
    // minimum as in PageProc_CarrierSheet_Filter.
    const int32_t r = std::min(xres, yres);
    // This order, left top, left bottom, right top, right bottom, is fixed and differs from the
    // slant-dependent order that TrimFourPoint takes.
    tagPOINT p[4] = {*local.leftTop, *local.leftBottom, *local.rightTop, *local.rightBottom};
    RotateFourPoint(p, rot.ptSlant.x, rot.ptSlant.y);
    // Kept before the corners are shifted and scaled, because the rectangle below is compared with
    // them in the unshifted coordinates of the prepared image.
    const tagPOINT turned[4] = {p[0], p[1], p[2], p[3]};
    if ((flag & kDetectFlagFourPoints) != 0) {
        for (tagPOINT& q : p) {
            q.x += rot.ptLeftTop.x;
            q.y += rot.ptLeftTop.y;
        }
        // The shift has to come first, since rot.ptLeftTop was scaled to the prepared resolution
        // along with the image.
        rescon_four_point(p, 4, xres, r, yres, r);
        *out.leftTop = p[0];
        *out.leftBottom = p[1];
        *out.rightTop = p[2];
        *out.rightBottom = p[3];
    }
    if ((flag & kDetectFlagRect) != 0) {
        Vum::tagRECT rect{local.rectXY->cx, local.rectXY->cy, local.rectXY->cx + local.rectSize->cx,
                          local.rectXY->cy + local.rectSize->cy};
        // Has to run while the rectangle and the turned corners still share one coordinate system,
        // which is before the shift and the scaling that follow.
        compare_rect_and_four_point(rect, rot.ptSlant, turned);
        rect.left += rot.ptLeftTop.x;
        rect.right += rot.ptLeftTop.x;
        rect.top += rot.ptLeftTop.y;
        rect.bottom += rot.ptLeftTop.y;
        rescon_rect(rect, xres, r, yres, r);
        *out.rectXY = {rect.left, rect.top};
        *out.rectSize = {rect.right - rect.left, rect.bottom - rect.top};
    }
    if ((flag & kDetectFlagSlant) != 0) {
        tagPOINT v = composeSlant(rot.ptSlant, *local.slant);
        if (xres != 0 && yres != 0) {
            // Gives the vector the scan's own pixel proportions by stretching the axis with the
            // higher resolution. At 600 x 300 dpi (40, 3) becomes (80, 3); with equal resolutions
            // it is unchanged.
            if (yres < xres) {
                v.x = static_cast<int32_t>(int64_t{v.x} * xres / yres);
            } else {
                v.y = static_cast<int32_t>(int64_t{v.y} * yres / xres);
            }
        }
        *out.slant = v;
    }
}

// Takes the duplex offset that the straightening added back out of one side.
void unshift(const ResultFields& f, int32_t dy) {
    // A shift along the rows moves the corners and the rectangle's origin; the size and the slant
    // are not affected by it.
    for (tagPOINT* q : {f.leftTop, f.rightTop, f.leftBottom, f.rightBottom}) {
        q->y += dy;
    }
    f.rectXY->cy += dy;
}

}  // namespace

int32_t CDetectSlantAndSize_OneRadiateEx::InitProc_CarrierSheet(Rec* rec) {
    // Carrier-sheet mode needs both sides and, for its second pass, the corners and the slant.
    // Asking for less fails here, before any scanning, instead of after the page has been fed.
    if (m_bDuplex == 0 || m_bBlackBack != 0 ||
        (rec->basic.dwFlag & kFourPointsAndSlant) != kFourPointsAndSlant) {
        return kDetectExInvalidParameter;
    }
    // Cleared so that results of this page are not mapped through the rotation records of the
    // previous one.
    m_bSecondPass = 0;
    ReleaseDetectSizeClass();
    m_bDuplex = 1;
    m_pdsDuplex.reset(Vum::Rastro::detail::newNothrow<CDetectSizeWithDuplex2>());
    if (m_pdsDuplex == nullptr) {
        return kDetectExNoMemory;
    }
    return InitializeCore_CarrierSheet(m_infoFront, m_infoBack, rec, false);
}

int32_t CDetectSlantAndSize_OneRadiateEx::InitializeCore_CarrierSheet(const tagVUMIMAGEINFO& front,
                                                                      const tagVUMIMAGEINFO& back, Rec* rec,
                                                                      bool secondPass) {
    // Used for both passes on an engine the caller has just created; it configures m_pdsDuplex but
    // does not make it.
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const Settings* s = settingsOf(rec);
    const bool r = readable(s);
    const bool topShadow = scan.shadowID == 1;

    CDetectSizeWithDuplex2::tagOPTION opt{};
    opt.cbsize = CDetectSizeWithDuplex2::kOptionSize;
    opt.sensorPos[0] = opt.sensorPos[1] = {-1, -1};
    // The scanner's duplex offset describes the raw scan and is given to the first pass alone. The
    // second pass works on the prepared images, leaves the offset at 0 and sets a median length of
    // 5 mm instead.
    if (secondPass) {
        opt.medianLength = kSecondPassMedianUm;
    } else {
        opt.duplex_offset = rec->pScannerInfo->duplex_offset;
    }
    opt.edge_th[0] = topShadow ? 50 : 10;
    opt.edge_th[1] = topShadow ? 10 : 50;
    for (int i = 0; i < 2; ++i) {
        opt.duplex_edge_th[i] = 40;
        opt.duplex_br_th[i] = 100;
    }
    // Overwrites the margins for the images at hand. In the second pass these are the prepared
    // ones, so Result_Duplex then trims in the prepared resolution.
    setMargins(m_lMarginFront, front, topShadow, !topShadow, r ? s->revise_margin_front : nullptr);
    setMargins(m_lMarginBack, back, !topShadow, topShadow, r ? s->revise_margin_back : nullptr);
    if (s != nullptr && !r) {
        return kDetectBadParameter;
    }
    if (r) {
        // The ordinary duplex thresholds apply to the first pass only. The second starts from 40
        // and 100 again and takes the duplex_cs values if the setting record is long enough to
        // hold them.
        for (int i = 0; i < 2 && !secondPass; ++i) {
            opt.duplex_br_th[i] = orDefault(s->duplex_br_th[i], opt.duplex_br_th[i]);
            opt.duplex_edge_th[i] = orDefault(s->duplex_edge_th[i], opt.duplex_edge_th[i]);
        }
        if (hasBaseBack(s)) {
            opt.bIsBaseBack[0] = s->bIsBaseBack[0];
            opt.bIsBaseBack[1] = s->bIsBaseBack[1];
        }
        if (hasProcessFlag(s)) {
            opt.bReverseScan = (s->dwProcessFlag & kDetectProcessRefuseBands) != 0 ? 1 : 0;
            if (!secondPass && (s->dwProcessFlag & kDetectProcessSingleLineFilters) != 0) {
                opt.dwFlag |= CDetectSizeWithDuplex2::kFlagSingleLineFilters;
            }
            if ((s->dwProcessFlag & kDetectProcessNoLengthChecks) != 0) {
                opt.dwFlag |= CDetectSizeWithDuplex2::kFlagNoLengthChecks;
            }
        }
        for (int i = 0; i < 2 && secondPass && s->cbsize >= kDetectSettingInfoCarrierEnd; ++i) {
            opt.duplex_br_th[i] = orDefault(s->duplex_cs_br_th[i], opt.duplex_br_th[i]);
            opt.duplex_edge_th[i] = orDefault(s->duplex_cs_edge_th[i], opt.duplex_edge_th[i]);
        }
    }
    // Both threshold pairs reach the engine with their entries exchanged, in both passes: a
    // setting of {30, 60} arrives as {60, 30}. The plain duplex path passes the same settings on
    // unswapped.
    std::swap(opt.duplex_br_th[0], opt.duplex_br_th[1]);
    std::swap(opt.duplex_edge_th[0], opt.duplex_edge_th[1]);
    m_engineXRes = front.lXResolution;
    m_engineYRes = front.lYResolution;
    // Both sides are described by the front image.
    const ::CImg::tagIMGSET set = imgSetOf(&front);
    return m_pdsDuplex->Initialize(set, set, opt, topShadow);
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet(tagVUMIMAGEINFO* img, Rec* rec) {
    // The images are checked before the first pass because the later steps read their pixels
    // directly, the back's included.
    if (m_pdsDuplex == nullptr || !readableImage(img) || !readableImage(rec->pScanInfo->pImg)) {
        return kDetectExInvalidParameter;
    }
    m_bSecondPass = 0;
    // Writes the sheet's own outline into the caller's record. The later steps take their corners
    // from there, and it remains the answer whenever the second pass does not take place.
    int32_t status = PageProc_CarrierSheet_First(img, rec);
    if (status != 0) {
        return status;
    }
    const CarrierInfo* sheet = nullptr;
    if (!PageProc_CarrierSheet_Detect(img, rec, sheet)) {
        return kDetectExOk;  // not a known sheet: the sheet's outline stands
    }
    // From here on ResultProc_CarrierSheet maps results back into the scan, so the flag must be
    // taken back if the preparation fails.
    m_bSecondPass = 1;
    tagVUMIMAGEINFO front{};
    tagVUMIMAGEINFO back{};
    if (!PageProc_CarrierSheet_SecondPrepare(img, rec, *sheet, front, back)) {
        // The sheet's outline stands, for this call and the result phase.
        m_bSecondPass = 0;
        return kDetectExOk;
    }
    // Replaces the engine with one set up for the prepared images, so a further page needs
    // InitProc before it can run a first pass. An error here is returned as it is; only detection
    // and preparation fall back to the sheet's outline.
    status = PageProc_CarrierSheet_Second(front, back, rec);
    // The prepared images belong to this method and are released whether or not the second pass
    // succeeded.
    release_image(front);
    release_image(back);
    return status;
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_First(tagVUMIMAGEINFO* img, Rec* rec) {
    ::CImg::tagIMGSET none{};
    int32_t status = m_pdsDuplex->first(imgSetOf(img), imgSetOf(rec->pScanInfo->pImg));
    if (status == 0) {
        status = m_pdsDuplex->last(none, none);
    }
    // Leaves the corners and slants of both sides in the record, which the belt search relies on.
    return status != 0 ? status : Result_Duplex(rec);
}

bool CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Detect(tagVUMIMAGEINFO* img, Rec* rec,
                                                                    const CarrierInfo*& sheet) {
    const Settings* s = settingsOf(rec);
    // The carrier fields are at the end of the setting record. Without them, or with an empty
    // list, no sheet is recognised and the first result stands.
    if (s == nullptr || s->cbsize < kDetectSettingInfoCarrierEnd || s->pCSInfo == nullptr ||
        s->csinfo_count <= 0) {
        return false;
    }
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const int32_t offset = rec->pScannerInfo->duplex_offset;
    // Walked by bytes, because each record states its own length and may be longer than the fields
    // declared here.
    const auto* at = reinterpret_cast<const uint8_t*>(s->pCSInfo);
    for (int32_t i = 0; i < s->csinfo_count; ++i) {
        const auto* c = reinterpret_cast<const CarrierInfo*>(at);
        // A record shorter than its fields (or misaligned) ends the walk: its
        // successor cannot be trusted.
        if (c->cbsize < kDetectCarrierSheetInfoSize || c->cbsize % 4 != 0) {
            return false;
        }
        // A tag of 0 matches without looking at the image, so it serves as the catch-all and
        // entries behind it are not reached.
        if (c->dwTag == 0) {
            sheet = c;
            return true;
        }
        // The belt has to be found on both sides; the back is not examined when the front fails.
        // An entry with a non-zero tag but without the belt bit is skipped.
        if ((c->dwTag & kCarrierTagBelt) != 0 &&
            PageProc_CarrierSheet_DetectBlackBelt(*img, rec->basic.leftTop, rec->basic.rightTop,
                                                  rec->basic.slantVector, *c, true, offset) &&
            PageProc_CarrierSheet_DetectBlackBelt(*scan.pImg, scan.backLeftTop, scan.backRightTop,
                                                  scan.backSlantVector, *c, false, offset)) {
            // Points into the caller's list and is not a copy, so the settings must stay in place
            // until the preparation is done.
            sheet = c;
            return true;
        }
        at += c->cbsize;
    }
    return false;
}

bool CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_DetectBlackBelt(
    const tagVUMIMAGEINFO& img, const tagPOINT& leftTop, const tagPOINT& rightTop, const tagPOINT& slant,
    const CarrierInfo& sheet, bool front, int32_t offset) {
    // One millimetre in pixels, 11 at 300 dpi. The search keeps this distance from both side edges
    // of the sheet.
    const int32_t m = static_cast<int32_t>(int64_t{img.lXResolution} * 1000 / kMicrometresPerInch);
    const int32_t firstColumn = std::max(leftTop.x + m, 0);
    const int32_t endColumn = std::min(img.lWidth, rightTop.x - m);
    int32_t row = leftTop.y + umToPixels(sheet.len_ignore, img.lYResolution);
    // The side that the duplex offset displaces starts lower by its amount: the front for a
    // negative offset, the back for a positive one. With an offset of -24 the front starts 24 rows
    // further down.
    if (front && offset < 0) {
        row -= offset;
    } else if (!front && offset > 0) {
        row += offset;
    }
    // At least one row is examined, even if len_belt does not exceed len_ignore. With len_ignore
    // 1000 and len_belt 5000 at 300 dpi, the search starts 11 rows below the corner and covers 47.
    const int32_t rows = std::max(umToPixels(sheet.len_belt - sheet.len_ignore, img.lYResolution), 1);

    // The start row follows the slant in 16.16 steps: down along the top edge
    // (y <= x), up when the slant runs down the left edge; a negative component
    // turns the direction.
    int64_t step = 0;
    int32_t direction = 1;
    if (slant.y != 0) {
        if (slant.y <= slant.x) {
            // Rows per column in units of 1/65536. A slant of (1000, 10) gives 655360 / 1000 =
            // 655.
            step = (int64_t{slant.y} << 16) / slant.x;
        } else {
            step = (int64_t{slant.x} << 16) / slant.y;
            direction = -1;
        }
    }
    int64_t fraction = 0;
    auto advance = [&](int64_t by) {
        fraction += by;
        // Whole rows are moved out of the fraction as soon as it exceeds one. With a step of 655
        // the sum is 65500 after 100 columns; the next column makes it 66155, which moves the row
        // by 1 and leaves 619. An exact 0x10000 waits for the following column.
        if (fraction > 0x10000 || fraction < -0x10000) {
            const int64_t whole = fraction / 0x10000;
            row += direction * static_cast<int32_t>(whole);
            fraction -= whole * 0x10000;
        }
    };
    // Brings the start row to the first examined column, which lies m pixels to the right of the
    // corner.
    advance(step * m);

    const uint32_t th = sheet.th_br[front ? 0 : 1];
    int64_t black = 0;
    int64_t total = 0;
    for (int32_t x = firstColumn; x < endColumn; ++x) {
        // Clipping the rows keeps isBlack inside the image. A column that falls wholly outside
        // adds nothing to either count.
        const int32_t y0 = std::max(row, 0);
        const int32_t y1 = std::min(row + rows, img.lHeight);
        int32_t count = 0;
        for (int32_t y = y0; y < y1; ++y) {
            count += isBlack(img, x, y, th) ? 1 : 0;
        }
        if (y1 > y0) {
            total += y1 - y0;
            // A column's black pixels count only if they make up more than three quarters of it,
            // so scattered print adds little. With 47 rows at least 36 must be black, as 36 * 4 =
            // 144 exceeds 141 and 35 * 4 = 140 does not.
            if (int64_t{count} * 4 > int64_t{y1 - y0} * 3) {
                black += count;
            }
        }
        advance(step);
    }
    Vum::VumLogger::writeLog("Page:%s, black count = %d, Threashold = %d, total count = %d.",
                             front ? "FRONT" : "BACK", static_cast<int>(black),
                             static_cast<int>(sheet.dwTh_black), static_cast<int>(total));
    // dwTh_black is a share of 65536. With a value of 32768 and 100000 pixels examined, more than
    // 50000 must be black. If no pixel was examined both products are 0 and the belt counts as
    // absent.
    return black * 65536 > total * static_cast<int64_t>(sheet.dwTh_black);
}

bool CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_SecondPrepare(tagVUMIMAGEINFO* img, Rec* rec,
                                                                           const CarrierInfo& sheet,
                                                                           tagVUMIMAGEINFO& front,
                                                                           tagVUMIMAGEINFO& back) {
    const tagDETECTSLANTSIZEEX_SCANINFO& scan = *rec->pScanInfo;
    const int32_t offset = rec->pScannerInfo->duplex_offset;
    const uint32_t flags = processFlagOf(settingsOf(rec));
    // The two sides get the offset with opposite signs. m_rotFront and m_rotBack are filled on the
    // way and kept, because mapSideBack needs them to return to scan coordinates.
    if (PageProc_CarrierSheet_Filter(*img, front, rec->basic, m_rotFront, sheet, flags, -offset) != 0 ||
        front.lpImage == nullptr) {
        release_image(front);
        return false;
    }
    if (PageProc_CarrierSheet_Filter(*scan.pImg, back, backResultOf(rec->basic, scan), m_rotBack, sheet,
                                     flags, offset) != 0 ||
        back.lpImage == nullptr) {
        release_image(front);
        release_image(back);
        return false;
    }
    // Applies to the side whose shadow lies at the bottom: the back when shadowID is 1, otherwise
    // the front.
    FillImageUpside(scan.shadowID != 1 ? front : back, kWhiteTopUm, 0xFF, true);
    // The second pass needs two images of one geometry, line stride included.
    const int32_t width = std::min(front.lWidth, back.lWidth);
    const int32_t height = std::min(front.lHeight, back.lHeight);
    for (tagVUMIMAGEINFO* side : {&front, &back}) {
        if (side->lWidth == width && side->lHeight == height) {
            continue;
        }
        tagVUMIMAGEINFO cut{};
        // Cutting from (0, 0) removes only the right and bottom parts, so the left top corner
        // stored in the rotation record still fits the image.
        if (cutout_bitmap(*side, cut, 0, 0, width, height) != 0) {
            release_image(front);
            release_image(back);
            return false;
        }
        // The old buffer goes before the record is overwritten, otherwise its pointer would be
        // lost. Afterwards the cut image is owned by the caller's front or back.
        release_image(*side);
        *side = cut;
    }
    return true;
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Filter(
    const tagVUMIMAGEINFO& img, tagVUMIMAGEINFO& prepared, const tagDETECTSLANTSIZEEXBASIC& result,
    tagROTATEINFO& rot, const CarrierInfo& sheet, uint32_t processFlag, int32_t offset) {
    // Only the straightening variant takes the duplex offset into account; ResultProc_CarrierSheet
    // tests the same flag before it removes the offset again.
    if ((processFlag & kProcessStraighten) != 0) {
        Result2RotInfo_Deskew(rot, result, offset);
    } else {
        Result2RotInfo_CutOut(rot, result);
    }
    // Gray from the green samples; a failed conversion fails the preparation.
    tagVUMIMAGEINFO gray{};
    tagVUMIMAGEINFO resampled{};
    const tagVUMIMAGEINFO* src = &img;
    // Every exit goes through this, so the temporary images are released on each path and a
    // half-made result is not handed back with an error.
    auto done = [&](int32_t status) {
        release_image(gray);
        release_image(resampled);
        if (status != 0) {
            release_image(prepared);
        }
        return status;
    };
    if (img.lSpp > 1) {
        if (to_gray_image(gray, img) != 0) {
            return done(-1);
        }
        src = &gray;
    } else if (img.lBps != 8) {
        return done(kDetectExInvalidParameter);
    }
    const int32_t xres = src->lXResolution;
    const int32_t yres = src->lYResolution;
    if (xres <= 0 || yres <= 0) {
        return done(kDetectExInvalidParameter);
    }
    // The rotation works on equal scales, so the axis with the higher resolution is reduced: 600 x
    // 300 dpi becomes 300 x 300 by shrinking x.
    if (xres != yres) {
        const int32_t status = xres > yres ? to_rescn_x_bitmap(*src, resampled, yres, xres, 0, INT32_MAX)
                                           : to_rescn_y_bitmap(*src, resampled, xres, yres, 0, INT32_MAX);
        if (status != 0) {
            return done(status);
        }
        // The corners and the slant were measured in the scan's pixels and must shrink with the
        // image; in the example above x is multiplied by 300 / 600 and y stays.
        if (xres > yres) {
            rot_info_rescon(rot, yres, xres, 1, 1);
        } else {
            rot_info_rescon(rot, 1, 1, xres, yres);
        }
        src = &resampled;
    }
    rot.lSrcWidth = src->lWidth;
    rot.lBitsPerPixel = 8;
    rot.dwBackMode = ROTATE_BACK_COLOR;
    rot.dwColor = 0xFFFFFF;
    // Must follow the rescaling, as it converts with src's resolution, and precede
    // GetRotateImagePaperSize, which takes the corners from the same record and supplies the
    // destination size used below.
    int32_t status =
        PageProc_CarrierSheet_FilterRotInfoCorrect(rot, sheet, (processFlag & kProcessRebuildBottom) != 0,
                                                   src->lXResolution, src->lYResolution, src->lHeight);
    if (status != 0) {
        return done(status);
    }
    status = static_cast<int32_t>(GetRotateImagePaperSize(&rot));
    if (status != 0) {
        return done(status);
    }
    release_image(prepared);
    // Takes over the source's description, then replaces everything that depends on the geometry.
    // The stride is cleared because the source's does not belong to the new width.
    copy_image_info(prepared, *src);
    prepared.lXpos = prepared.lYpos = 0;
    prepared.lWidth = rot.lDstWidth;
    prepared.lHeight = rot.lDstHeight;
    prepared.lSync = 0;
    prepared.lBps = 8;
    prepared.lSpp = 1;
    prepared.dwRGBOrder = Vum::PIXEL_ORDER;
    if (alloc_image(prepared, 0) != 0) {
        return done(kErrOutOfMemory);
    }
    // A copy of the description only, needed because src is const; the pixels are still those of
    // the gray, resampled or original image.
    tagVUMIMAGEINFO source = *src;
    // RotateImagePage runs as the argument, so it has finished reading the temporary images before
    // done releases them.
    return done(static_cast<int32_t>(RotateImagePage(&source, &prepared, &rot)));
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_FilterRotInfoCorrect(
    tagROTATEINFO& rot, const CarrierInfo& sheet, bool rebuild, int32_t xres, int32_t yres, int32_t height) {
    if (xres <= 0 || yres <= 0) {
        return kDetectExInvalidParameter;
    }
    tagPOINT lt = rot.ptLeftTop;
    tagPOINT rt = rot.ptRightTop;
    tagPOINT lb = rot.ptLeftBottom;
    tagPOINT rb = rot.ptRightBottom;
    tagPOINT v = rot.ptSlant;
    if (rebuild) {
        int32_t h = sheet.SheetSize.cy;
        // Without a stated height the sheet is taken to reach the bottom of the image. For 3508
        // rows, lt.y 100 and 300 dpi this is 3408 * 25400 / 300 = 288544 um.
        if (h == 0) {
            h = static_cast<int32_t>(int64_t{height - lt.y} * kMicrometresPerInch / yres);
        }
        if ((int64_t{lt.y} + rt.y) / 2 > umToPixels(h, yres) || lt.x == rt.x) {
            return kDetectExInvalidParameter;
        }
        const tagPOINT d = BuildSlant(v, xres, yres, h);
        // Turns the new slant into the way from a top corner to the bottom one. A vector along the
        // top such as (3000, 40) becomes (-40, 3000); one that already runs down the left edge is
        // used as it is.
        const tagPOINT move = d.x >= d.y ? tagPOINT{-d.y, d.x} : d;
        // Both bottom corners are found by the same displacement, so the rebuilt outline is a
        // parallelogram, whatever bottom edge the first pass measured.
        lb = {lt.x + move.x, lt.y + move.y};
        rb = {rt.x + move.x, rt.y + move.y};
        v = d;
    }
    tagPOINT p[4];
    const bool across = v.x > v.y;
    tagPOINT& pLT = across ? p[3] : p[0];
    tagPOINT& pRT = across ? p[2] : p[3];
    tagPOINT& pLB = across ? p[0] : p[1];
    tagPOINT& pRB = across ? p[1] : p[2];
    pLT = lt;
    pRT = rt;
    pLB = lb;
    pRB = rb;
    // The values are listed as top, left, right, bottom, and TrimFourPoint reads them through the
    // kMargin constants, so those constants must keep this order.
    const int32_t margin[4] = {umToPixels(sheet.SheetMargin[kMarginTop], yres),
                               umToPixels(sheet.SheetMargin[kMarginLeft], xres),
                               umToPixels(sheet.SheetMargin[kMarginRight], xres),
                               umToPixels(sheet.SheetMargin[kMarginBottom], yres)};
    TrimFourPoint(p, margin, v);
    rot.ptLeftTop = pLT;
    rot.ptRightTop = pRT;
    rot.ptLeftBottom = pLB;
    rot.ptRightBottom = pRB;
    return kDetectExOk;
}

int32_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Second(tagVUMIMAGEINFO& front,
                                                                       tagVUMIMAGEINFO& back, Rec* rec) {
    // The release also clears m_bDuplex, which is set again next; the rotation records and
    // m_bSecondPass are untouched by it.
    ReleaseDetectSizeClass();
    m_bDuplex = 1;
    m_pdsDuplex.reset(Vum::Rastro::detail::newNothrow<CDetectSizeWithDuplex2>());
    if (m_pdsDuplex == nullptr) {
        return kDetectExNoMemory;
    }
    int32_t status = InitializeCore_CarrierSheet(front, back, rec, true);
    ::CImg::tagIMGSET none{};
    if (status == 0) {
        status = m_pdsDuplex->first(imgSetOf(&front), imgSetOf(&back));
    }
    if (status == 0) {
        status = m_pdsDuplex->last(none, none);
    }
    // With m_bSecondPass set by the caller, this maps the results into the scan and overwrites the
    // first-pass outline in the record.
    return status != 0 ? status : ResultProc_CarrierSheet(rec);
}

int32_t CDetectSlantAndSize_OneRadiateEx::ResultProc_CarrierSheet(Rec* rec) {
    // Covers a page without a recognised sheet and a page fed in bands: the engine's results are
    // already in scan coordinates.
    if (m_bSecondPass == 0) {
        return Result_Duplex(rec);
    }
    if (m_pdsDuplex == nullptr) {
        return kDetectExInvalidParameter;
    }
    // The second pass's own result, in the prepared images' coordinates.
    Rec local{};
    // A separate record collects the second pass's raw results, so the caller's record never shows
    // coordinates of the prepared images and keeps its old contents if this step fails.
    local.basic = rec->basic;
    local.basic.cbsize = kDetectOneRadiateExSize;
    // The local copy asks for more groups than the caller may have, as the mapping needs them. The
    // caller's own flag, read below, still decides what is written back.
    local.basic.dwFlag |= 0x1F;
    // A copy of the scan record as well, because Result_Duplex writes the back results into it.
    tagDETECTSLANTSIZEEX_SCANINFO localScan = *rec->pScanInfo;
    local.pScannerInfo = rec->pScannerInfo;
    local.pScanInfo = &localScan;
    local.pSettingInfo = rec->pSettingInfo;
    const int32_t status = Result_Duplex(&local);
    if (status != 0) {
        return status;
    }
    const uint32_t flag = rec->basic.dwFlag;
    const ResultFields front = frontFields(rec->basic);
    const ResultFields back = backFields(*rec->pScanInfo);
    mapSideBack(flag, frontFields(local.basic), m_rotFront, m_infoFront, front);
    mapSideBack(flag, backFields(localScan), m_rotBack, m_infoBack, back);

    const int32_t offset = rec->pScannerInfo->duplex_offset;
    // The offset is removed only if the preparation put it in, which it does under the same
    // process flag.
    if (offset != 0 && (processFlagOf(settingsOf(rec)) & kProcessStraighten) != 0) {
        // One side alone is corrected, the same one that the belt search displaces. For an offset
        // of -24 the front's rows move up by 24; for +24 the back's do.
        if (offset < 0) {
            unshift(front, offset);
        } else {
            unshift(back, -offset);
        }
    }
    return kDetectExOk;
}

// --- Trimming ---------------------------------------------------------------------

void CDetectSlantAndSize_OneRadiateEx::TrimFourPoint(tagPOINT* p, const int32_t* margin, const tagPOINT& v) {
    // This overload takes points, margins and slant as they are, so it fits images with equal x
    // and y resolution. The points must come in the order that belongs to the slant's direction.
    const bool down = v.x < v.y;
    tagPOINT saved[4];
    std::copy(p, p + 4, saved);
    if (floatLength(v.x, v.y) == 0) {
        trimStraight(p, margin, down);
    } else {
        const int64_t m[4] = {margin[0], margin[1], margin[2], margin[3]};
        trimSlanted(p, m, v.x, v.y, down);
    }
    // All or nothing: if any edge has crossed its opposite, the four points return to their old
    // values. A level page 8 pixels wide with side margins of 11 would go from 100..108 to
    // 105..103 and is therefore left untrimmed.
    if (!trimAccepted(p, down)) {
        std::copy(saved, saved + 4, p);
    }
}

void CDetectSlantAndSize_OneRadiateEx::TrimFourPoint(tagPOINT* p, const int32_t* margin, const tagPOINT& v,
                                                     int32_t xres, int32_t yres) {
    // Both resolutions are divisors below; with either at zero the points stay untrimmed.
    if (xres == 0 || yres == 0) {
        return;
    }
    const bool down = v.x < v.y;
    tagPOINT saved[4];
    std::copy(p, p + 4, saved);
    // A slant with one zero component is upright, so it takes the half margins and skips the unit
    // conversion. The other overload does this only when both components are zero.
    if (floatLength(v.x, v.y) == 0 || v.x == 0 || v.y == 0) {
        trimStraight(p, margin, down);
    } else {
        for (int i = 0; i < 4; ++i) {
            // Micrometres give x and y the same scale, which the slanted moves need when the
            // resolutions differ.
            p[i].x = truncated(int64_t{p[i].x} * kMicrometresPerInch / xres);
            p[i].y = truncated(int64_t{p[i].y} * kMicrometresPerInch / yres);
        }
        // Each margin is converted with the resolution of the axis it was measured on; 11 pixels
        // at 300 dpi become 931 um.
        const int64_t m[4] = {
            int64_t{margin[kMarginTop]} * kMicrometresPerInch / yres,
            int64_t{margin[kMarginLeft]} * kMicrometresPerInch / xres,
            int64_t{margin[kMarginRight]} * kMicrometresPerInch / xres,
            int64_t{margin[kMarginBottom]} * kMicrometresPerInch / yres,
        };
        int64_t a = v.x;
        int64_t b = v.y;
        // Corrects the direction for unequal pixels. At 600 x 300 dpi a row is twice as high as a
        // column is wide, so (40, 3) becomes (40, 6).
        if (yres < xres) {
            b = int64_t{xres} * b / yres;
        } else {
            a = int64_t{yres} * a / xres;
        }
        trimSlanted(p, m, a, b, down);
        for (int i = 0; i < 4; ++i) {
            // Two truncations can cost a pixel even with a margin of 0: column 101 at 300 dpi
            // becomes 8551 um and returns as 100.
            p[i].x = truncated(int64_t{p[i].x} * xres / kMicrometresPerInch);
            p[i].y = truncated(int64_t{p[i].y} * yres / kMicrometresPerInch);
        }
    }
    if (!trimAccepted(p, down)) {
        std::copy(saved, saved + 4, p);
    }
}

// Applies the same rule that fillResults uses to decide on corner trimming: 1 when the corners
// would be trimmed, 0 for a level outline equal to its rectangle.
int32_t CDetectSlantAndSize_OneRadiateEx::NeedTrimFourPoint(const CDetectSize3::tagDETECTSIZEINFO& info) {
    return needTrim(outlineOf(info));
}

int32_t CDetectSlantAndSize_OneRadiateEx::NeedTrimFourPointD(
    const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info) {
    return needTrim(outlineOf(info));
}

// Goes through the side-edge form of outlineOf, so rect must be passed as that engine returns it,
// with the larger row in top.
int32_t CDetectSlantAndSize_OneRadiateEx::NeedTrimFourPoint_BlackBack(const Vum::tagRECT& rect,
                                                                      const tagPOINT& slant,
                                                                      const tagPOINT* points) {
    return needTrim(outlineOf(rect, slant, points));
}

// --- Log dumps ----------------------------------------------------------------------

namespace {

// The corners arrive in the order left top, left bottom, right top, right bottom and are all of
// one type, so exchanged arguments would compile and log under the wrong names. The tag goes after
// each field name to tell the sides apart.
void dumpSide(const char* tag, const Vum::tagPOINT& lt, const Vum::tagPOINT& lb, const Vum::tagPOINT& rt,
              const Vum::tagPOINT& rb, const Vum::tagSIZE& xy, const Vum::tagSIZE& size,
              const Vum::tagPOINT& slant) {
    using Vum::VumLogger;
    VumLogger::writeLog("leftTop%s.x=%d", tag, lt.x);
    VumLogger::writeLog("leftTop%s.y=%d", tag, lt.y);
    VumLogger::writeLog("leftBottom%s.x=%d", tag, lb.x);
    VumLogger::writeLog("leftBottom%s.y=%d", tag, lb.y);
    VumLogger::writeLog("rightTop%s.x=%d", tag, rt.x);
    VumLogger::writeLog("rightTop%s.y=%d", tag, rt.y);
    VumLogger::writeLog("rightBottom%s.x=%d", tag, rb.x);
    VumLogger::writeLog("rightBottom%s.y=%d", tag, rb.y);
    VumLogger::writeLog("rectXY%s.cx=%d", tag, xy.cx);
    VumLogger::writeLog("rectXY%s.cy=%d", tag, xy.cy);
    VumLogger::writeLog("rectSize%s.cx=%d", tag, size.cx);
    VumLogger::writeLog("rectSize%s.cy=%d", tag, size.cy);
    VumLogger::writeLog("slantVector%s.x=%d", tag, slant.x);
    VumLogger::writeLog("slantVector%s.y=%d", tag, slant.y);
}

}  // namespace

void CDetectSlantAndSize_OneRadiateEx::DumpResult(const Rec* rec) {
    if (rec == nullptr) {
        return;
    }
    const tagDETECTSLANTSIZEEXBASIC& r = rec->basic;
    Vum::VumLogger::writeLog("[Result]");
    dumpSide("", r.leftTop, r.leftBottom, r.rightTop, r.rightBottom, r.rectXY, r.rectSize, r.slantVector);
    // The record comes here unchecked, so its size is tested before the pointer is read. A shorter
    // record still gets its front results logged.
    const tagDETECTSLANTSIZEEX_SCANINFO* scan =
        rec->basic.cbsize >= kScanInfoPointerEnd ? rec->pScanInfo : nullptr;
    if (scan != nullptr && scan->DuplexScan != 0) {
        dumpSide("(Back)", scan->backLeftTop, scan->backLeftBottom, scan->backRightTop, scan->backRightBottom,
                 scan->backRectXY, scan->backRectSize, scan->backSlantVector);
    }
}

void CDetectSlantAndSize_OneRadiateEx::DumpInfo(const Rec* rec) {
    using Vum::VumLogger;
    // The two sub-records are logged independently: either may be null without stopping the other,
    // unlike in the phases, which need both.
    if (rec == nullptr || rec->basic.cbsize < kScanInfoPointerEnd) {
        return;
    }
    if (const tagDETECTSLANTSIZEEX_SCANNERINFO* p = rec->pScannerInfo) {
        VumLogger::writeLog("[pScannerInfo]");
        VumLogger::writeLog("cbsize=%d", static_cast<int>(p->cbsize));
        VumLogger::writeLog("sensorPos[0].x=%d", p->sensorPos[0].x);
        VumLogger::writeLog("sensorPos[0].y=%d", p->sensorPos[0].y);
        VumLogger::writeLog("sensorPos[1].x=%d", p->sensorPos[1].x);
        VumLogger::writeLog("sensorPos[1].y=%d", p->sensorPos[1].y);
        VumLogger::writeLog("duplex_offset=%d", p->duplex_offset);
        // Optional fields are logged only if the record reaches them, since reading on would go
        // past the caller's memory.
        if (p->cbsize >= kDetectScannerInfoBackBlackEnd) {
            VumLogger::writeLog("bIsBackBlack=%d", p->bIsBackBlack);
        }
    }
    if (const tagDETECTSLANTSIZEEX_SCANINFO* p = rec->pScanInfo) {
        VumLogger::writeLog("[pScanInfo]");
        VumLogger::writeLog("cbsize=%d", static_cast<int>(p->cbsize));
        VumLogger::writeLog("shadowID=%d", p->shadowID);
        VumLogger::writeLog("paperSize.cx=%d", p->paperSize.cx);
        VumLogger::writeLog("paperSize.cy=%d", p->paperSize.cy);
        VumLogger::writeLog("topMargin=%d", p->topMargin);
        VumLogger::writeLog("leftMargin=%d", p->leftMargin);
        VumLogger::writeLog("bottomMargin=%d", p->bottomMargin);
        VumLogger::writeLog("rightMargin=%d", p->rightMargin);
        VumLogger::writeLog("DuplexScan=%d", p->DuplexScan);
        // The pointer's low 32 bits, as the 32-bit text shows it.
        VumLogger::writeLog("pImg=0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p->pImg)));
        if (p->cbsize >= kDetectScanInfoCarrierSheetEnd) {
            VumLogger::writeLog("bCarrierSheetMode=%d", p->bCarrierSheetMode);
        }
    }
    const Settings* s = settingsOf(rec);
    if (s == nullptr) {
        return;
    }
    VumLogger::writeLog("[pSettingInfo]");
    VumLogger::writeLog("cbsize=%d", static_cast<int>(s->cbsize));
    VumLogger::writeLog("distance=%d", s->distance);
    VumLogger::writeLog("simplex_edge_th[0]=%d", s->simplex_edge_th[0]);
    VumLogger::writeLog("simplex_edge_th[1]=%d", s->simplex_edge_th[1]);
    VumLogger::writeLog("duplex_edge_th[0]=%d", s->duplex_edge_th[0]);
    VumLogger::writeLog("duplex_edge_th[1]=%d", s->duplex_edge_th[1]);
    VumLogger::writeLog("duplex_br_th[0]=%d", s->duplex_br_th[0]);
    VumLogger::writeLog("duplex_br_th[1]=%d", s->duplex_br_th[1]);
    for (int i = 0; i < 4; ++i) {
        VumLogger::writeLog("revise_margin_front[%d]=%d", i, s->revise_margin_front[i]);
    }
    for (int i = 0; i < 4; ++i) {
        VumLogger::writeLog("revise_margin_back[%d]=%d", i, s->revise_margin_back[i]);
    }
    // The size tests follow the order in which the record grew, so a shorter record is logged as
    // far as it goes.
    if (s->cbsize >= kDetectSettingInfoBaseBackEnd) {
        VumLogger::writeLog("bIsBaseBack[0]=%d", s->bIsBaseBack[0]);
        VumLogger::writeLog("bIsBaseBack[1]=%d", s->bIsBaseBack[1]);
    }
    if (s->cbsize >= kDetectSettingInfoProcessEnd) {
        VumLogger::writeLog("dwProcessFlag=%d", static_cast<int>(s->dwProcessFlag));
        VumLogger::writeLog("dwReserved1=%d", static_cast<int>(s->dwReserved1));
        VumLogger::writeLog("dwReserved2=%d", static_cast<int>(s->dwReserved2));
        VumLogger::writeLog("dwReserved3=%d", static_cast<int>(s->dwReserved3));
        VumLogger::writeLog("dwReserved4=%d", static_cast<int>(s->dwReserved4));
    }
    if (s->cbsize < kDetectSettingInfoCarrierEnd) {
        return;
    }
    VumLogger::writeLog("duplex_cs_edge_th[0]=%d", s->duplex_cs_edge_th[0]);
    VumLogger::writeLog("duplex_cs_edge_th[1]=%d", s->duplex_cs_edge_th[1]);
    VumLogger::writeLog("duplex_cs_br_th[0]=%d", s->duplex_cs_br_th[0]);
    VumLogger::writeLog("duplex_cs_br_th[1]=%d", s->duplex_cs_br_th[1]);
    VumLogger::writeLog("csinfo_count=%d", s->csinfo_count);
    // Only the first entry of the list is logged, whatever csinfo_count says.
    if (const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO* c = s->pCSInfo) {
        VumLogger::writeLog("[pCSInfo]");
        VumLogger::writeLog("cbsize=%d", static_cast<int>(c->cbsize));
        VumLogger::writeLog("dwTag=%d", static_cast<int>(c->dwTag));
        VumLogger::writeLog("th_br[0]=%d", static_cast<int>(c->th_br[0]));
        VumLogger::writeLog("th_br[1]=%d", static_cast<int>(c->th_br[1]));
        VumLogger::writeLog("len_belt=%d", c->len_belt);
        VumLogger::writeLog("len_ignore=%d", c->len_ignore);
        VumLogger::writeLog("dwTh_black=%d", static_cast<int>(c->dwTh_black));
        VumLogger::writeLog("SheetSize.cx=%d", c->SheetSize.cx);
        VumLogger::writeLog("SheetSize.cy=%d", c->SheetSize.cy);
        for (int i = 0; i < 4; ++i) {
            VumLogger::writeLog("SheetMargin[%d]=%d", i, c->SheetMargin[i]);
        }
    }
}

// The caller receives ownership of the new detector and has to test the pointer for null.
CDetectSlantAndSizeBase* detail::makeOneRadiateEx() {
    return Vum::Rastro::detail::newNothrow<CDetectSlantAndSize_OneRadiateEx>();
}
