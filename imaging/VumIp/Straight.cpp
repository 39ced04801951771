// Straight-line page-edge fit and its line and crossing helpers.
#include "VumIp/Straight.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "core/StatusCodes.h"

namespace {

// The point and line helpers return these codes, and the callers pass them on unchanged, so the
// status of DetectSlantAndSize3 still tells at which step the fit stopped.
constexpr int32_t kNoPoint = 1;
constexpr int32_t kParallelAxes = 3;
constexpr int32_t kParallel = 4;
constexpr int32_t kSamePoint = 5;
constexpr uint32_t kPageLevel = 128;  // brighter than this is page

// Toward zero, kept inside 32 bits.
int32_t trunc32(double v) {
    // NaN compares false with both limits below, so without this test it would reach the integer
    // cast, whose result is undefined for it.
    if (std::isnan(v)) {
        return 0;
    }
    v = std::trunc(v);
    // Both range tests also catch the infinities. In between, 3.9 becomes 3 and -3.9 becomes -3.
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// The first of `count` pixels from `from` in steps of `step` brighter than the
// page level.
int32_t firstPagePixel(::CImg* img, Vum::tagPOINT& p, Vum::tagPOINT from, Vum::tagPOINT step, int32_t count) {
    // The walk visits exactly `count` pixels, so the callers pass the full height or width to stop
    // at the far border. The comparison is strict: 128 is still background, 129 is page. When
    // nothing is found p keeps its old value.
    Vum::tagPOINT q = from;
    for (int32_t i = 0; i < count; ++i, q.x += step.x, q.y += step.y) {
        if (img->get(q.x, q.y) > kPageLevel) {
            p = q;
            return 0;
        }
    }
    return kNoPoint;
}

using PointFn = int32_t (*)(::CImg*, Vum::tagPOINT&, int32_t);

// The line through the edge points of two positions.
int32_t lineThrough(tagSTRAIGHT& s, ::CImg* img, PointFn fn, int32_t at1, int32_t at2) {
    // The points are searched one after the other, and s is written only by CalcStraight, so a
    // missing point leaves the line as it was.
    Vum::tagPOINT p1{};
    Vum::tagPOINT p2{};
    int32_t status = fn(img, p1, at1);
    if (status != 0) {
        return status;
    }
    status = fn(img, p2, at2);
    if (status != 0) {
        return status;
    }
    return CalcStraight(s, p1, p2);
}

using StraightFn = int32_t (*)(tagSTRAIGHT&, ::CImg*, int);

// Retries the fit with the two scan positions one pixel further apart on each side per round, so a
// column or row without a page pixel does not end the search at once. After ten failures the
// status of the last try, offset 9, is returned.
int32_t firstOffset(tagSTRAIGHT& s, ::CImg* img, StraightFn fn) {
    int32_t status = 0;
    for (int k = 0; k < 10; ++k) {
        status = fn(s, img, k);
        if (status == 0) {
            return 0;
        }
    }
    return status;
}

}  // namespace

// Chooses the form from the two points, since y = a x + b cannot hold a vertical line. The points
// (300, 10) and (500, 110) give a = -100 / -200 = 0.5 and b = (500 * 10 - 300 * 110) / 200 = -140.
// Fields of the other forms are not reset, so readers must go by kind.
int32_t CalcStraight(tagSTRAIGHT& s, const Vum::tagPOINT& p1, const Vum::tagPOINT& p2) {
    if (p1.x != p2.x) {
        if (p1.y != p2.y) {
            // Differences and products are taken in 64 bits, where 32-bit coordinates could
            // overflow. Since y differs here, a sloped line never gets a = 0.
            s.a = static_cast<double>(int64_t{p1.y} - p2.y) / static_cast<double>(int64_t{p1.x} - p2.x);
            s.b = static_cast<double>(int64_t{p2.x} * p1.y - int64_t{p1.x} * p2.y) /
                  static_cast<double>(int64_t{p2.x} - p1.x);
            s.kind = tagSTRAIGHT::kSloped;
        } else {
            s.yconst = p1.y;
            s.kind = tagSTRAIGHT::kHorizontal;
        }
        return 0;
    }
    if (p1.y != p2.y) {
        s.xconst = p1.x;
        s.kind = tagSTRAIGHT::kVertical;
        return 0;
    }
    // Coinciding points fix no direction; s is left untouched.
    return kSamePoint;
}

// Meaningful for sloped lines only, because a and b are not set for the other kinds.
int32_t SetXGetY(const tagSTRAIGHT& s, int32_t x) {
    return trunc32(s.a * x + s.b);
}

// Solves y = a x + b for x. The division relies on a being non-zero, which CalcStraight ensures by
// storing equal heights as kHorizontal. With a = 0.5, b = -140 and yconst = 60, x is 200 / 0.5 =
// 400.
int32_t CalcPointStraightandXParallel(const tagSTRAIGHT& s1, const tagSTRAIGHT& s2, Vum::tagPOINT& p) {
    p.y = trunc32(s2.yconst);
    p.x = trunc32((s2.yconst - s1.b) / s1.a);
    return 0;
}

// Puts the vertical line's x into the sloped equation, so no division is needed: x = 400 on y =
// 0.5 x - 140 gives y = 60.
int32_t CalcPointStraightandYParallel(const tagSTRAIGHT& s1, const tagSTRAIGHT& s2, Vum::tagPOINT& p) {
    p.x = trunc32(s2.xconst);
    p.y = trunc32(s1.a * s2.xconst + s1.b);
    return 0;
}

int32_t CalcPointXParallelandYParallel(const tagSTRAIGHT& s1, const tagSTRAIGHT& s2, Vum::tagPOINT& p) {
    p.x = trunc32(s2.xconst);
    p.y = trunc32(s1.yconst);
    return 0;
}

// Sorts the pair by kind and swaps the arguments where needed, since the helpers expect the sloped
// line first, or the horizontal one when neither is sloped. Callers may therefore pass the lines
// in either order.
int32_t CalcPointFrom2Straights(const tagSTRAIGHT& s1, const tagSTRAIGHT& s2, Vum::tagPOINT& p) {
    using K = tagSTRAIGHT::Kind;
    const K k1 = s1.kind;
    const K k2 = s2.kind;
    if (k1 == K::kVertical && k2 == K::kHorizontal) {
        return CalcPointXParallelandYParallel(s2, s1, p);
    }
    if (k1 == K::kHorizontal && k2 == K::kVertical) {
        return CalcPointXParallelandYParallel(s1, s2, p);
    }
    if (k1 == K::kVertical && k2 == K::kSloped) {
        return CalcPointStraightandYParallel(s2, s1, p);
    }
    if (k1 == K::kHorizontal && k2 == K::kSloped) {
        return CalcPointStraightandXParallel(s2, s1, p);
    }
    if (k1 == K::kSloped && k2 == K::kVertical) {
        return CalcPointStraightandYParallel(s1, s2, p);
    }
    if (k1 == K::kSloped && k2 == K::kHorizontal) {
        return CalcPointStraightandXParallel(s1, s2, p);
    }
    if (k1 == K::kSloped && k2 == K::kSloped) {
        // Equal slopes would divide by zero below. The comparison is exact, so nearly parallel
        // lines do go on, and trunc32 limits a crossing that lies very far away.
        if (s1.a == s2.a) {
            return kParallel;
        }
        // Setting both equations equal gives x. For y = 0.5 x - 140 and y = -2 x + 860, x = 1000 /
        // 2.5 = 400 and y = (430 - 280) / 2.5 = 60.
        p.x = trunc32((s2.b - s1.b) / (s1.a - s2.a));
        p.y = trunc32((s1.a * s2.b - s2.a * s1.b) / (s1.a - s2.a));
        return 0;
    }
    // Two vertical or two horizontal lines, or a line never fitted.
    return kParallelAxes;
}

int32_t GetTopPoint(::CImg* img, Vum::tagPOINT& p, int32_t x) {
    return firstPagePixel(img, p, {x, 0}, {0, 1}, img->height());
}

// Starts at the last row, height - 1, so that `height` steps upward end on row 0.
int32_t GetBottomPoint(::CImg* img, Vum::tagPOINT& p, int32_t x) {
    return firstPagePixel(img, p, {x, img->height() - 1}, {0, -1}, img->height());
}

int32_t GetLeftPoint(::CImg* img, Vum::tagPOINT& p, int32_t y) {
    return firstPagePixel(img, p, {0, y}, {1, 0}, img->width());
}

int32_t GetRightPoint(::CImg* img, Vum::tagPOINT& p, int32_t y) {
    return firstPagePixel(img, p, {img->width() - 1, y}, {-1, 0}, img->width());
}

// The two columns lie symmetrically about the middle, a quarter of the width apart at offset 0. At
// width 800 they are 300 and 500, and offset 1 makes them 299 and 501.
int32_t GetTopStraight(tagSTRAIGHT& s, ::CImg* img, int offset) {
    const int32_t w = img->width();
    return lineThrough(s, img, GetTopPoint, w / 2 - w / 8 - offset, w / 2 + w / 8 + offset);
}

int32_t GetBottomStraight(tagSTRAIGHT& s, ::CImg* img, int offset) {
    const int32_t w = img->width();
    return lineThrough(s, img, GetBottomPoint, w / 2 - w / 8 - offset, w / 2 + w / 8 + offset);
}

int32_t GetLeftStraight(tagSTRAIGHT& s, ::CImg* img, int offset) {
    const int32_t h = img->height();
    return lineThrough(s, img, GetLeftPoint, h / 2 - h / 8 - offset, h / 2 + h / 8 + offset);
}

int32_t GetRightStraight(tagSTRAIGHT& s, ::CImg* img, int offset) {
    const int32_t h = img->height();
    return lineThrough(s, img, GetRightPoint, h / 2 - h / 8 - offset, h / 2 + h / 8 + offset);
}

// The table holds references, so each fit writes straight into the caller's line. The first side
// that fails at all ten offsets ends the loop, and the sides after it are not tried.
int32_t GetPaperLine(tagSTRAIGHT& top, tagSTRAIGHT& bottom, tagSTRAIGHT& left, tagSTRAIGHT& right,
                     ::CImg* img) {
    const struct {
        tagSTRAIGHT& s;
        StraightFn fn;
    } sides[] = {{top, GetTopStraight},
                 {bottom, GetBottomStraight},
                 {left, GetLeftStraight},
                 {right, GetRightStraight}};
    for (const auto& side : sides) {
        const int32_t status = firstOffset(side.s, img, side.fn);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// Each corner is written as soon as it is found, and a failure skips the rest, so after a non-zero
// status info can hold a mix of new and old corners.
int32_t CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                               const tagSTRAIGHT& right, tagSLANTSIZEINFO2* info) {
    int32_t status = CalcPointFrom2Straights(left, bottom, info->leftBottom);
    if (status == 0) {
        status = CalcPointFrom2Straights(left, top, info->leftTop);
    }
    if (status == 0) {
        status = CalcPointFrom2Straights(bottom, right, info->rightBottom);
    }
    if (status == 0) {
        status = CalcPointFrom2Straights(top, right, info->rightTop);
    }
    return status;
}

void DebugDrawStraight(::CImg* img, const tagSTRAIGHT& s) {
    switch (s.kind) {
        case tagSTRAIGHT::kVertical:
            for (int32_t y = 0; y < img->height(); ++y) {
                img->put(trunc32(s.xconst), y, 255);
            }
            break;
        case tagSTRAIGHT::kHorizontal:
            for (int32_t x = 0; x < img->width(); ++x) {
                img->put(x, trunc32(s.yconst), 255);
            }
            break;
        // One pixel is drawn per column, so a line steeper than 45 degrees shows as separate dots.
        case tagSTRAIGHT::kSloped:
            for (int32_t x = 0; x < img->width(); ++x) {
                img->put(x, SetXGetY(s, x), 255);
            }
            break;
        case tagSTRAIGHT::kNone:
            break;
    }
}

int32_t DetectSlantAndSize3(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO2* info) {
    // The size field is compared before anything is written, so a record of another layout is
    // never filled in.
    if (info == nullptr || info->size != kSlantSizeInfo2Size) {
        return kDetectTooLittle;
    }
    try {
        ::CImg::tagIMGSET set{};
        Convert_VUMIMAGEINFOtoIMGSET(image, set);
        // Both images are owned here and freed on each way out, including an exception. The edge
        // search runs on the gray form, whose values are compared with kPageLevel.
        const std::unique_ptr<::CImg> wrapper(::CImg::Set(set));
        if (!wrapper) {
            return kDetectNoMemory;
        }
        const std::unique_ptr<::CImg> gray(wrapper->gray());
        if (!gray) {
            return kDetectNoMemory;  // a 1-bit image has no gray form
        }
        tagSTRAIGHT top;
        tagSTRAIGHT bottom;
        tagSTRAIGHT left;
        tagSTRAIGHT right;
        int32_t status = GetPaperLine(top, bottom, left, right, gray.get());
        // Corners need all four lines, so they are computed only after the complete fit and the
        // record stays unchanged if a line is missing.
        if (status == 0) {
            status = CalcSlantFrom4Straight(top, bottom, left, right, info);
        }
        return status;
    } catch (const std::bad_alloc&) {
        return kDetectNoMemory;
    }
}
