// Four-point geometry and gray-image operations of the carrier-sheet path.
#include "VumIp/CarrierSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/Alloc.h"

using Vum::tagPOINT;
using Vum::tagRECT;

namespace {

// Turns micrometres into lines: 5080 micrometres at 200 per inch are 5080 x 200 / 25400 = 40
// lines.
constexpr int32_t kUmPerInch = 25400;

// The products are taken in 64 bits, since two 32-bit coordinates multiplied can pass the 32-bit
// range. Zero means that the vectors are parallel or that one has no length.
int64_t cross(const tagPOINT& u, const tagPOINT& v) {
    return int64_t{u.x} * v.y - int64_t{u.y} * v.x;
}

tagPOINT minus(const tagPOINT& a, const tagPOINT& b) {
    return {a.x - b.x, a.y - b.y};
}

// Multiplies before dividing, so that only the last step rounds, and that toward zero: 101 x 200 /
// 300 gives 67, and -101 gives -67.
int32_t scaled(int32_t v, int32_t num, int32_t den) {
    return static_cast<int32_t>(int64_t{v} * num / den);
}

// Guards the division in scaled against a zero denominator and leaves values alone when both
// resolutions are equal.
bool scales(int32_t num, int32_t den) {
    return den != 0 && num != den;
}

// The record's corners in the rotation order (LT, LB, RT, RB) and back.
void cornersOf(const tagDETECTSLANTSIZEEXBASIC& r, tagPOINT* p) {
    p[0] = r.leftTop;
    p[1] = r.leftBottom;
    p[2] = r.rightTop;
    p[3] = r.rightBottom;
}

void setCorners(tagDETECTSLANTSIZEEXBASIC& r, const tagPOINT* p) {
    r.leftTop = p[0];
    r.leftBottom = p[1];
    r.rightTop = p[2];
    r.rightBottom = p[3];
}

void rectCorners(const tagRECT& r, tagPOINT* p) {
    p[0] = {r.left, r.top};
    p[1] = {r.left, r.bottom};
    p[2] = {r.right, r.top};
    p[3] = {r.right, r.bottom};
}

// Edges of a quadrilateral in rotation order: LT-LB, LB-RB, RB-RT, RT-LT.
constexpr int kEdge[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

// The four coordinates are added in 64 bits, as their sum can exceed 32 bits before the division
// brings it back.
tagPOINT centreOf(const tagPOINT* p) {
    int64_t x = 0;
    int64_t y = 0;
    for (int i = 0; i < 4; ++i) {
        x += p[i].x;
        y += p[i].y;
    }
    return {static_cast<int32_t>(x / 4), static_cast<int32_t>(y / 4)};
}

// Whether the segment from `from` to `to` crosses none of quad's edge lines.
bool crossesNoEdge(const tagPOINT& from, const tagPOINT& to, const tagPOINT* quad) {
    for (const auto& e : kEdge) {
        // is_cross_line limits only its first segment, so each edge counts here with its whole
        // line. This makes the test fit convex shapes, where a segment between two inner points
        // meets no edge line.
        if (is_cross_line(from, to, quad[e[0]], quad[e[1]], nullptr)) {
            return false;
        }
    }
    return true;
}

bool validGeometry(const tagVUMIMAGEINFO& img) {
    return img.lpImage != nullptr && img.lWidth > 0 && img.lHeight > 0 && img.lSync > 0;
}

bool isGray8(const tagVUMIMAGEINFO& img) {
    return img.lBps == 8 && img.lSpp == 1;
}

// Returns null instead of throwing, also when allocationShouldFail asks for it, so both cases
// reach alloc_image's error return. The bytes are not initialised; alloc_image fills them.
uint8_t* newPixels(size_t bytes) {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) uint8_t[bytes];
}

// An 8-bit gray image of width x height (stride = width) with src's resolutions.
int32_t makeGray(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t width, int32_t height) {
    // Comes first because it brings over the resolutions; the lines below then replace the
    // geometry and format it also copied.
    copy_image_info(dst, src);
    dst.lWidth = width;
    dst.lHeight = height;
    // Zero makes alloc_image derive the line length from the new width; otherwise the source's
    // line length would be kept.
    dst.lSync = 0;
    dst.lBps = 8;
    dst.lSpp = 1;
    dst.dwRGBOrder = Vum::PIXEL_ORDER;
    dst.lXpos = 0;
    dst.lYpos = 0;
    return alloc_image(dst, 0);
}

// One output sample's share of the source: source samples [first, first + n)
// with their weights (each source sample weighs newRes, an output spans oldRes).
struct Taps {
    int32_t first = 0;
    std::vector<int32_t> weights;
};

// At 200 from 300, output 0 covers 0 to 300 in units where a source sample is 200 wide: samples 0
// and 1 weigh 200 and 100. Output 1 covers 300 to 600: samples 1 and 2 weigh 100 and 200. The
// weights of an output always add up to oldRes.
std::vector<Taps> areaTaps(int32_t outCount, int32_t newRes, int32_t oldRes) {
    std::vector<Taps> taps(static_cast<size_t>(outCount));
    for (int32_t k = 0; k < outCount; ++k) {
        const int64_t from = int64_t{k} * oldRes;  // in units where a source sample spans newRes
        const int64_t to = from + oldRes;
        Taps& t = taps[static_cast<size_t>(k)];
        t.first = static_cast<int32_t>(from / newRes);
        // Stops before a sample that would only touch the end, so there are no zero weights. As
        // rescale rounds its count down, the last output ends within the source span.
        for (int64_t j = t.first; j * newRes < to; ++j) {
            const int64_t lo = std::max(from, j * newRes);
            const int64_t hi = std::min(to, (j + 1) * newRes);
            t.weights.push_back(static_cast<int32_t>(hi - lo));
        }
    }
    return taps;
}

// The weighted sum over an output's span divided by that span, capped at 255.
uint8_t average(int64_t sum, int32_t oldRes) {
    return static_cast<uint8_t>(std::min<int64_t>(sum / oldRes, 255));
}

}  // namespace

// --- Four points ---------------------------------------------------------------

void CheckFourPoint(tagPOINT* p) {
    // The two smallest y form the top pair; strict comparisons keep the earlier point.
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [p](int a, int b) { return p[a].y < p[b].y; });
    // Copied first, because p is overwritten in place below.
    const tagPOINT in[4] = {p[0], p[1], p[2], p[3]};
    tagPOINT top[2] = {in[order[0]], in[order[1]]};
    tagPOINT bottom[2] = {in[order[2]], in[order[3]]};
    // Within a pair the smaller x is the left point. Points (100,0), (0,10), (110,90), (10,100)
    // give left top (0,10), left bottom (10,100), right top (100,0) and right bottom (110,90).
    if (top[1].x < top[0].x) {
        std::swap(top[0], top[1]);
    }
    if (bottom[1].x < bottom[0].x) {
        std::swap(bottom[0], bottom[1]);
    }
    p[0] = top[0];
    p[1] = bottom[0];
    p[2] = top[1];
    p[3] = bottom[1];
}

void RotateFourPoint(tagPOINT* p, int32_t vx, int32_t vy) {
    // A vector along an axis means no turn: the points and their order stay as they are, without
    // CheckFourPoint. It also keeps n below from being zero.
    if (vx == 0 || vy == 0) {
        return;
    }
    // With two positive components the larger one becomes a, so the turn is at most 45 degrees.
    // For (3,4) this gives a = 4, b = -3 and n = 5, and the point (10,0) moves to (8,-6).
    const int32_t a = vx < vy ? vy : vx;
    const int32_t b = vx < vy ? -vx : vy;
    const double n = std::sqrt(double(a) * a + double(b) * b);
    for (int i = 0; i < 4; ++i) {
        const int32_t x = p[i].x;
        const int32_t y = p[i].y;
        // 64-bit products: the same as 32-bit ones wherever those do not overflow.
        const int64_t rx = int64_t{x} * a - int64_t{y} * b;
        const int64_t ry = int64_t{x} * b + int64_t{y} * a;
        p[i].x = static_cast<int32_t>(static_cast<double>(rx) / n);
        p[i].y = static_cast<int32_t>(static_cast<double>(ry) / n);
    }
    // A turn can change which two points have the smallest y, so the corner roles are assigned
    // again.
    CheckFourPoint(p);
}

// Only the four corners are written back; the record's slant and rectangle fields keep their
// values.
void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC& rec, const tagPOINT& v) {
    tagPOINT p[4];
    cornersOf(rec, p);
    RotateFourPoint(p, v.x, v.y);
    setCorners(rec, p);
}

// The result is the upright box around the turned corners, so it usually grows. The rectangle
// (0,0,100,50) turned by (4,3) becomes (-30,0,80,100).
void RotateRect(tagRECT& rect, const tagPOINT& v) {
    tagPOINT p[4];
    rectCorners(rect, p);
    RotateFourPoint(p, v.x, v.y);
    get_rect_from_points(rect, p, 4);
}

// Only the corners move; slantVector is a direction and does not depend on position.
void shift_four_point_result(tagDETECTSLANTSIZEEXBASIC& rec, int32_t dx, int32_t dy) {
    for (tagPOINT* q : {&rec.leftTop, &rec.rightTop, &rec.leftBottom, &rec.rightBottom}) {
        q->x += dx;
        q->y += dy;
    }
}

// --- Crossings -----------------------------------------------------------------

bool is_cross_line(const tagPOINT& p, const tagPOINT& q, const tagPOINT& r, const tagPOINT& s,
                   tagPOINT* out) {
    // Solves for t where p + t (q - p) meets the line through r and s, with t = num / den. For p
    // (0,0), q (10,0), r (4,-5), s (4,5) this is 40 / 100, so the crossing is (4,0). The line
    // through r and s is not limited to its segment; callers who need that ask again with the
    // pairs swapped.
    const tagPOINT sr = minus(s, r);
    const int64_t num = cross(minus(s, p), sr);
    const int64_t den = cross(minus(q, p), sr);
    // Parallel lines and a segment of no length both end here, with out left unwritten.
    if (den == 0) {
        return false;
    }
    // 0 <= t <= 1: equal signs (a zero numerator counts as positive), |num| <= |den|.
    if ((num >= 0) != (den > 0) || std::llabs(num) > std::llabs(den)) {
        return false;
    }
    if (out != nullptr) {
        // Multiplying by num before dividing by den keeps the fraction; t itself would round to 0
        // or 1 as an integer.
        out->x = static_cast<int32_t>(p.x + int64_t{q.x - p.x} * num / den);
        out->y = static_cast<int32_t>(p.y + int64_t{q.y - p.y} * num / den);
    }
    return true;
}

void get_rect_from_points(tagRECT& rect, const tagPOINT* points, int32_t count) {
    if (count <= 0) {
        rect = {0, 0, 0, 0};
        return;
    }
    // Starting from the first point rather than from zero keeps the origin out of the box. Right
    // and bottom are the largest coordinates themselves, not one past them.
    rect = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int32_t i = 1; i < count; ++i) {
        rect.left = std::min(rect.left, points[i].x);
        rect.top = std::min(rect.top, points[i].y);
        rect.right = std::max(rect.right, points[i].x);
        rect.bottom = std::max(rect.bottom, points[i].y);
    }
}

// Collects (1) each turned rectangle edge's crossings with the quadrilateral's
// edges, at most two per edge, (2) the turned rectangle's corners inside the
// quadrilateral and (3) the quadrilateral's corners inside the turned rectangle,
// "inside" meaning that the segment to the other shape's centre crosses none of
// its edge lines. The crossings are taken with the edges themselves, not their
// lines: a line's crossing beyond the quadrilateral lies outside the common part.
void compare_rect_and_four_point(tagRECT& rect, const tagPOINT& slant, const tagPOINT* four) {
    // RotateFourPoint keeps or restores the corner order that kEdge indexes, and `four` must come
    // in the same order. For the rectangle (0,0,10,10), slant (1,0) and a square from (5,5) to
    // (15,15), the collected points give the box (5,5,10,10).
    tagPOINT turned[4];
    rectCorners(rect, turned);
    RotateFourPoint(turned, slant.x, slant.y);
    std::vector<tagPOINT> points;
    for (const auto& e : kEdge) {
        int found = 0;
        for (const auto& f : kEdge) {
            tagPOINT at{};
            // The first call yields the point and limits it to the rectangle's edge; the second,
            // with the roles swapped, limits it to the quadrilateral's edge.
            if (found < 2 && is_cross_line(turned[e[0]], turned[e[1]], four[f[0]], four[f[1]], &at) &&
                is_cross_line(four[f[0]], four[f[1]], turned[e[0]], turned[e[1]], nullptr)) {
                points.push_back(at);
                ++found;
            }
        }
    }
    // The centres serve as the known inner points for the two corner tests.
    const tagPOINT quadCentre = centreOf(four);
    const tagPOINT rectCentre = centreOf(turned);
    for (int i = 0; i < 4; ++i) {
        if (crossesNoEdge(turned[i], quadCentre, four)) {
            points.push_back(turned[i]);
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (crossesNoEdge(four[i], rectCentre, turned)) {
            points.push_back(four[i]);
        }
    }
    // Without a common point the caller still gets a usable area, the box around the turned
    // rectangle, and not the zero rectangle an empty list would give.
    if (points.empty()) {
        get_rect_from_points(rect, turned, 4);
    } else {
        get_rect_from_points(rect, points.data(), static_cast<int32_t>(points.size()));
    }
}

// --- Resolutions ---------------------------------------------------------------

void rescon_rect(tagRECT& rect, int32_t xNew, int32_t xOld, int32_t yNew, int32_t yOld) {
    // The axes are scaled separately, so one may stay unchanged while the other shrinks. From 300
    // to 200, left 30 and right 600 become 20 and 400.
    if (scales(xNew, xOld)) {
        rect.left = scaled(rect.left, xNew, xOld);
        rect.right = scaled(rect.right, xNew, xOld);
    }
    if (scales(yNew, yOld)) {
        rect.top = scaled(rect.top, yNew, yOld);
        rect.bottom = scaled(rect.bottom, yNew, yOld);
    }
}

void rescon_four_point(tagPOINT* p, int32_t count, int32_t xNew, int32_t xOld, int32_t yNew, int32_t yOld) {
    for (int32_t i = 0; i < count; ++i) {
        if (scales(xNew, xOld)) {
            p[i].x = scaled(p[i].x, xNew, xOld);
        }
        if (scales(yNew, yOld)) {
            p[i].y = scaled(p[i].y, yNew, yOld);
        }
    }
}

void rot_info_rescon(tagROTATEINFO& rot, int32_t xNew, int32_t xOld, int32_t yNew, int32_t yOld) {
    // The slant is scaled with the corners because unequal ratios in x and y change its direction
    // too.
    tagPOINT p[5] = {rot.ptLeftTop, rot.ptLeftBottom, rot.ptRightTop, rot.ptRightBottom, rot.ptSlant};
    rescon_four_point(p, 5, xNew, xOld, yNew, yOld);
    rot.ptLeftTop = p[0];
    rot.ptLeftBottom = p[1];
    rot.ptRightTop = p[2];
    rot.ptRightBottom = p[3];
    // A short slant can round away: (1,1) from 300 to 150 becomes (0,0), which has no direction,
    // so the level vector (1,0) replaces it.
    rot.ptSlant = (p[4].x == 0 && p[4].y == 0) ? tagPOINT{1, 0} : p[4];
    if (scales(xNew, xOld)) {
        rot.lSrcWidth = scaled(rot.lSrcWidth, xNew, xOld);
    }
}

// Returns v's direction with a length of lengthUm, in pixels of each axis. For v (6,4) at 600 by
// 300 and 25400 micrometres, r is 300 and the equal-scale vector is (3,4); stretched to length 300
// it is (180,240), and back in the page's own resolutions (360,240).
tagPOINT BuildSlant(tagPOINT v, int32_t xres, int32_t yres, int32_t lengthUm) {
    const int32_t r = std::min(xres, yres);
    // With a zero resolution the divisions below have no meaning, so v goes back unscaled.
    if (r == 0) {
        return v;
    }
    if (v.x == 0 && v.y == 0) {
        v = {1, 0};  // a level page: its length would be 0
    }
    const double len = double(lengthUm) * r / 25400.0;
    const double x = double(v.x) * r / xres;
    const double y = double(v.y) * r / yres;
    const double n = std::sqrt(x * x + y * y);
    int32_t a = static_cast<int32_t>(x * len / n);
    int32_t b = static_cast<int32_t>(len * y / n);
    // A slant whose y part rounds to 0 comes back with its length in y: (1,0) at 300 by 300 and
    // 25400 micrometres gives (0,300). RotateFourPoint turns nothing for either form.
    if (b == 0) {
        b = a;
        a = 0;
    }
    return {static_cast<int32_t>(int64_t{xres} * a / r), static_cast<int32_t>(int64_t{yres} * b / r)};
}

// --- Rotation records ------------------------------------------------------------

namespace {

// Resets the whole record, so it must run before any corner or slant is set.
void baseRotInfo(tagROTATEINFO& rot) {
    rot = tagROTATEINFO{};
    rot.ulSize = kRotateInfoSize;
    rot.bLastBand = 1;
    rot.bInterpolate = 0;
}

}  // namespace

void Result2RotInfo_Deskew(tagROTATEINFO& rot, const tagDETECTSLANTSIZEEXBASIC& result, int32_t offset) {
    baseRotInfo(rot);
    // A negative offset counts as 0, so the corners can only move down: 20 adds 20 to each y, -20
    // adds nothing.
    const int32_t dy = offset > 0 ? offset : 0;
    rot.ptLeftTop = {result.leftTop.x, result.leftTop.y + dy};
    rot.ptLeftBottom = {result.leftBottom.x, result.leftBottom.y + dy};
    rot.ptRightTop = {result.rightTop.x, result.rightTop.y + dy};
    rot.ptRightBottom = {result.rightBottom.x, result.rightBottom.y + dy};
    rot.ptSlant = result.slantVector;
}

// Builds an upright rectangle from the position in rectXY and the size in rectSize. The slant
// (w,0) is level, so the record describes a cut without a turn.
void Result2RotInfo_CutOut(tagROTATEINFO& rot, const tagDETECTSLANTSIZEEXBASIC& result) {
    baseRotInfo(rot);
    const int32_t x = result.rectXY.cx;
    const int32_t y = result.rectXY.cy;
    const int32_t w = result.rectSize.cx;
    const int32_t h = result.rectSize.cy;
    rot.ptLeftTop = {x, y};
    rot.ptLeftBottom = {x, y + h};
    rot.ptRightTop = {x + w, y};
    rot.ptRightBottom = {x + w, y + h};
    rot.ptSlant = {w, 0};
}

// --- Images ----------------------------------------------------------------------

int32_t alloc_image(tagVUMIMAGEINFO& img, uint8_t fill) {
    if (img.lWidth <= 0 || img.lHeight <= 0) {
        return -1;
    }
    const int32_t bits = img.lBps * img.lSpp;
    if (bits != 1 && bits != 8 && bits != 24) {
        return -1;
    }
    // A line length set by the caller is kept; 0 asks for the tightest one. A width of 10 gives 2
    // bytes at 1 bit and 30 bytes at 24 bits.
    if (img.lSync == 0) {
        img.lSync = bits == 1 ? (img.lWidth + 7) / 8 : img.lWidth * (bits / 8);
    }
    // Computed in 64 bits so that the limit is tested on the true size and not on a wrapped
    // product.
    const int64_t bytes = int64_t{img.lSync} * img.lHeight;
    if (img.lSync < 0 || bytes > INT32_MAX) {
        return -1;
    }
    uint8_t* p = newPixels(static_cast<size_t>(bytes));
    if (p == nullptr) {
        return -1;
    }
    // Fills whole lines, including any bytes past the width.
    std::memset(p, fill, static_cast<size_t>(bytes));
    // The old pointer is replaced without being freed, so img must own no pixels on entry. From
    // here on it owns the new ones until release_image.
    img.lpImage = p;
    img.tImageSize = static_cast<uint32_t>(bytes);
    return 0;
}

// Only for pixels that came from alloc_image, as delete[] must match its new[]. The pointer is
// cleared, so a second call deletes null, which does nothing.
void release_image(tagVUMIMAGEINFO& img) {
    delete[] img.lpImage;
    img.lpImage = nullptr;
}

void copy_image_fields(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src) {
    const uint32_t n = std::min(src.ulSize, Vum::kImageInfoSize);
    // A field is copied only if it lies wholly within the size the source declares. With ulSize 40
    // the field at 36 is copied, while those at 40 and later keep dst's values.
    auto has = [n](uint32_t offset) { return offset + 4 <= n; };
    // Copies the pointer and not the pixels, so afterwards both records refer to the same memory.
    if (has(4)) {
        dst.lpImage = src.lpImage;
    }
    if (has(8)) {
        dst.lXpos = src.lXpos;
    }
    if (has(12)) {
        dst.lYpos = src.lYpos;
    }
    if (has(16)) {
        dst.lWidth = src.lWidth;
    }
    if (has(20)) {
        dst.lHeight = src.lHeight;
    }
    if (has(24)) {
        dst.lSync = src.lSync;
    }
    if (has(28)) {
        dst.tImageSize = src.tImageSize;
    }
    if (has(32)) {
        dst.lBps = src.lBps;
    }
    if (has(36)) {
        dst.lSpp = src.lSpp;
    }
    if (has(40)) {
        dst.dwRGBOrder = src.dwRGBOrder;
    }
    if (has(44)) {
        dst.lXResolution = src.lXResolution;
    }
    if (has(48)) {
        dst.lYResolution = src.lYResolution;
    }
    // dst is a full record whatever the source's size, so it must not take over a shorter ulSize.
    dst.ulSize = Vum::kImageInfoSize;
}

void copy_image_info(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src) {
    copy_image_fields(dst, src);
    // Without this dst would share the source's pixels, and releasing both would free them twice.
    dst.lpImage = nullptr;
}

// The gray value is the second sample of each pixel, taken as it is and not mixed from the others.
// dst must arrive without pixels, or the call fails before anything is changed.
int32_t to_gray_image(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src) {
    if (src.lSpp < 2 || src.lBps != 8 || !validGeometry(src) || dst.lpImage != nullptr) {
        return -1;
    }
    const bool lineOrder = src.dwRGBOrder == Vum::LINE_ORDER;
    // In line order an image line takes lSpp stored lines of lSync bytes each: 100 lines of 3
    // samples at 640 bytes need 192000 bytes. A tImageSize of 0 skips the comparison with the
    // stated size.
    const int64_t need = int64_t{src.lSync} * src.lHeight * (lineOrder ? src.lSpp : 1);
    if ((!lineOrder && src.lSync < int64_t{src.lWidth} * src.lSpp) || (lineOrder && src.lSync < src.lWidth) ||
        (src.tImageSize != 0 && need > src.tImageSize)) {
        return -1;
    }
    if (makeGray(dst, src, src.lWidth, src.lHeight) != 0) {
        return -1;
    }
    for (int32_t y = 0; y < src.lHeight; ++y) {
        uint8_t* out = dst.lpImage + int64_t{y} * dst.lSync;
        if (lineOrder) {
            const uint8_t* plane = src.lpImage + (int64_t{y} * src.lSpp + 1) * src.lSync;
            std::memcpy(out, plane, static_cast<size_t>(src.lWidth));
        } else {
            const uint8_t* row = src.lpImage + int64_t{y} * src.lSync;
            for (int32_t x = 0; x < src.lWidth; ++x) {
                out[x] = row[x * src.lSpp + 1];
            }
        }
    }
    return 0;
}

// The input is in line order and the output in pixel order: three planes per line become three
// bytes per pixel, with plane c at byte c.
int32_t to_lineorder_color_bitmap(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src) {
    if (src.lSpp != 3 || src.lBps != 8 || src.dwRGBOrder != Vum::LINE_ORDER || !validGeometry(src) ||
        src.lSync < src.lWidth || dst.lpImage != nullptr) {
        return -1;
    }
    copy_image_info(dst, src);
    // The source's line length counts one plane only, so it is cleared and alloc_image derives
    // three bytes per pixel.
    dst.lSync = 0;
    dst.dwRGBOrder = Vum::PIXEL_ORDER;
    if (alloc_image(dst, 0) != 0) {
        return -1;
    }
    for (int32_t y = 0; y < src.lHeight; ++y) {
        const uint8_t* planes = src.lpImage + int64_t{y} * 3 * src.lSync;
        uint8_t* out = dst.lpImage + int64_t{y} * dst.lSync;
        for (int32_t x = 0; x < src.lWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = planes[c * src.lSync + x];
            }
        }
    }
    return 0;
}

int32_t cutout_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
    if (!isGray8(src) || !validGeometry(src) || width <= 0 || height <= 0) {
        return kErrInvalidParameter;
    }
    // The wanted area is cut to the page, so dst can be smaller than asked: x = -10 with width 50
    // gives columns 0 to 39. The far edges are added in 64 bits, since x + width may overflow.
    const int32_t x0 = std::clamp(x, 0, src.lWidth);
    const int32_t y0 = std::clamp(y, 0, src.lHeight);
    const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + width, 0, src.lWidth));
    const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + height, 0, src.lHeight));
    // An area wholly outside the page is an error, not an empty image.
    if (x1 <= x0 || y1 <= y0) {
        return kErrInvalidParameter;
    }
    if (makeGray(dst, src, x1 - x0, y1 - y0) != 0) {
        return kErrOutOfMemory;
    }
    for (int32_t row = y0; row < y1; ++row) {
        std::memcpy(dst.lpImage + int64_t{row - y0} * dst.lSync, src.lpImage + int64_t{row} * src.lSync + x0,
                    static_cast<size_t>(x1 - x0));
    }
    return 0;
}

namespace {

// Both resamplers: the span along the axis from `offset` becomes span x new / old
// (at most maxSize) samples, each the area average of the source samples it covers.
int32_t rescale(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t newRes, int32_t oldRes,
                int32_t offset, int32_t maxSize, bool alongX) {
    const int32_t span = alongX ? src.lWidth : src.lHeight;
    if (!isGray8(src) || !validGeometry(src) || offset < 0 || offset >= span) {
        return kErrInvalidParameter;
    }
    const int32_t keep = std::min(span - offset, maxSize);
    // Equal resolutions need no averaging, only a copy of the kept part. This comes before the
    // range check below, so it applies to any equal pair.
    if (newRes == oldRes) {
        return alongX ? cutout_bitmap(src, dst, offset, 0, keep, src.lHeight)
                      : cutout_bitmap(src, dst, 0, offset, src.lWidth, keep);
    }
    // Only reduction is supported, so each output spans at least one whole source sample's width.
    if (oldRes <= 0 || newRes <= 0 || newRes > oldRes) {
        return kErrInvalidParameter;
    }
    // A span of 1000 with offset 100 at 200 from 300 gives 900 x 200 / 300 = 600 samples, unless
    // maxSize is smaller. A result below 1, from a tiny span or a maxSize of 0, is refused next.
    const int32_t count = std::min(scaled(span - offset, newRes, oldRes), maxSize);
    if (count < 1) {
        return kErrInvalidParameter;
    }
    if (makeGray(dst, src, alongX ? count : src.lWidth, alongX ? src.lHeight : count) != 0) {
        return kErrOutOfMemory;
    }
    // The weights depend only on the position along the axis, so they are worked out once and
    // shared by all lines or columns.
    const std::vector<Taps> taps = areaTaps(count, newRes, oldRes);
    if (alongX) {
        // Set after makeGray, which copied the source's value. The other axis keeps its
        // resolution.
        dst.lXResolution = scaled(src.lXResolution, newRes, oldRes);
        for (int32_t y = 0; y < src.lHeight; ++y) {
            const uint8_t* in = src.lpImage + int64_t{y} * src.lSync + offset;
            uint8_t* out = dst.lpImage + int64_t{y} * dst.lSync;
            for (int32_t k = 0; k < count; ++k) {
                const Taps& t = taps[static_cast<size_t>(k)];
                int64_t sum = 0;
                for (size_t j = 0; j < t.weights.size(); ++j) {
                    sum += int64_t{in[t.first + static_cast<int32_t>(j)]} * t.weights[j];
                }
                out[k] = average(sum, oldRes);
            }
        }
        return 0;
    }
    dst.lYResolution = scaled(src.lYResolution, newRes, oldRes);
    // One running sum per column lets whole source lines be added in memory order instead of
    // walking down each column.
    std::vector<int64_t> sum(static_cast<size_t>(src.lWidth));
    for (int32_t k = 0; k < count; ++k) {
        const Taps& t = taps[static_cast<size_t>(k)];
        // The buffer is reused, so the previous output line's sums must be cleared first.
        std::fill(sum.begin(), sum.end(), 0);
        for (size_t j = 0; j < t.weights.size(); ++j) {
            const uint8_t* in = src.lpImage + int64_t{offset + t.first + static_cast<int32_t>(j)} * src.lSync;
            for (int32_t x = 0; x < src.lWidth; ++x) {
                sum[static_cast<size_t>(x)] += int64_t{in[x]} * t.weights[j];
            }
        }
        uint8_t* out = dst.lpImage + int64_t{k} * dst.lSync;
        for (int32_t x = 0; x < src.lWidth; ++x) {
            out[x] = average(sum[static_cast<size_t>(x)], oldRes);
        }
    }
    return 0;
}

}  // namespace

// x: the y form's normalisation (the weighted sum divided by the span), so that a
// page keeps its brightness; an integer factor taken first would darken it.
int32_t to_rescn_x_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t newRes, int32_t oldRes,
                          int32_t offset, int32_t maxSize) {
    return rescale(src, dst, newRes, oldRes, offset, maxSize, true);
}

int32_t to_rescn_y_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t newRes, int32_t oldRes,
                          int32_t offset, int32_t maxSize) {
    // Here offset and maxSize count lines; the width stays that of the source.
    return rescale(src, dst, newRes, oldRes, offset, maxSize, false);
}

void FillImageUpside(tagVUMIMAGEINFO& img, int32_t micrometres, uint8_t value, bool top) {
    if (!validGeometry(img)) {
        return;
    }
    // The height is clamped to the image, so a strip longer than the page fills all of it and a
    // negative length fills nothing.
    const int32_t lines = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{micrometres} * img.lYResolution / kUmPerInch, 0, img.lHeight));
    const int32_t first = top ? 0 : img.lHeight - lines;
    for (int32_t y = first; y < first + lines; ++y) {
        // Sets whole bytes along the full line length, so in a 1-bit image value is a pattern of
        // eight pixels.
        std::memset(img.lpImage + int64_t{y} * img.lSync, value, static_cast<size_t>(img.lSync));
    }
}

int32_t WriteDebugBitmap_Count(const tagVUMIMAGEINFO&, const char*) {
    return -1;
}

int32_t WriteDebugCarrierSheetInputImage(const tagVUMIMAGEINFO&, const tagVUMIMAGEINFO&) {
    return -1;
}

void DumpImageInfo(const tagVUMIMAGEINFO&) {}
