/*
 * Finds where the content of a page begins and ends on each scan line, reduces those edges to two
 * short polylines, left and right, and can blank what lies outside them. Gray and colour pages are
 * first turned into a one-bit image; the edges are then collected line by line, optionally
 * smoothed by medians, and thinned to the points that stick out furthest. The point lists belong
 * to the caller's record, whose bOutline flag says they are present, until ReleaseOutline frees
 * them. Failures are reported through the return value together with IpSetLastError, and masking
 * detects an outline itself when the record has none.
 */
#include "VumIp/Outline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "VumIp/ImageInfoPtr.h"

namespace {

using Vum::tagPOINT;

int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Declared 32-bit offset of each field after ulSize; a field counts when it lies
// inside ulSize.
// Rounded, and held inside the 64-bit range for outlines far outside the page.
int64_t rounded(double v) {
    // The cast cuts toward zero, so this rounds to nearest for values from zero up, which is what
    // moveSegment passes: 12.5 becomes 13.
    return int64_t(std::clamp(v + 0.5, -4e18, 4e18));
}

bool has(const tagDETOUTLINEINFO& r, uint32_t offset) {
    // The whole four-byte field must fit: the field at offset 32 counts from ulSize 36 on.
    return r.ulSize >= offset + 4;
}

// Fields beyond ulSize are not read and become zero or null. ulSize itself is kept, so later has()
// checks on the copy give the same answers as on the caller's record.
tagDETOUTLINEINFO readRecord(const tagDETOUTLINEINFO& r) {
    tagDETOUTLINEINFO c{};
    c.ulSize = r.ulSize;
    c.lRunX = has(r, 4) ? r.lRunX : 0;
    c.lRunY = has(r, 8) ? r.lRunY : 0;
    c.bOutline = has(r, 12) ? r.bOutline : 0;
    c.pLeft = has(r, 16) ? r.pLeft : nullptr;
    c.nLeft = has(r, 20) ? r.nLeft : 0;
    c.pRight = has(r, 24) ? r.pRight : nullptr;
    c.nRight = has(r, 28) ? r.nRight : 0;
    c.lLevel = has(r, 32) ? r.lLevel : 0;
    c.lMargin = has(r, 36) ? r.lMargin : 0;
    c.ulFlags = has(r, 40) ? r.ulFlags : 0;
    return c;
}

void writeRecord(tagDETOUTLINEINFO& r, const tagDETOUTLINEINFO& c) {
    // Records shorter than the outline fields are refused before anything is stored.
    r.lRunX = c.lRunX;
    r.lRunY = c.lRunY;
    r.bOutline = c.bOutline;
    r.pLeft = c.pLeft;
    r.nLeft = c.nLeft;
    r.pRight = c.pRight;
    r.nRight = c.nRight;
    if (has(r, 32)) {
        r.lLevel = c.lLevel;
    }
    if (has(r, 36)) {
        r.lMargin = c.lMargin;
    }
    if (has(r, 40)) {
        r.ulFlags = c.ulFlags;
    }
}

bool isBits(const tagVUMIMAGEINFO& p) {
    return p.lBps == 1 && p.lSpp == 1;
}
bool isGrayOrColour(const tagVUMIMAGEINFO& p) {
    return p.lBps == 8 && (p.lSpp == 1 || p.lSpp == 3);
}

// The buffer holds every line the record claims.
bool holdsLines(const tagVUMIMAGEINFO& p) {
    if (p.lpImage == nullptr || p.lWidth < 0 || p.lHeight < 0 || p.lSync < 0 ||
        !(isBits(p) || isGrayOrColour(p))) {
        return false;
    }
    // In line order a scan line is three planes, each lSync bytes long, so the next line starts 3
    // * lSync further on.
    const bool planes = p.lSpp == 3 && p.dwRGBOrder == Vum::LINE_ORDER;
    // Bytes in use on one line, rounded up: 10 one-bit pixels need (10 + 7) / 8 = 2. The last line
    // needs just these bytes, not its padding, so a buffer that ends right after the final pixel
    // is accepted.
    const int64_t line = (int64_t{p.lWidth} * p.lBps * (planes ? 1 : p.lSpp) + 7) / 8;
    const int64_t stride = planes ? int64_t{p.lSync} * 3 : p.lSync;
    const int64_t last = planes ? int64_t{p.lSync} * 2 + line : line;
    return p.lSync >= line && (p.lHeight == 0 || int64_t{p.tImageSize} >= stride * (p.lHeight - 1) + last);
}

// Micrometres to pixels, cut down, with 0 standing for 2 micrometres. 1000 at 300 pixels per inch
// gives 300000 / 25400 = 11; the default gives 0 at that resolution.
int32_t runPixels(int32_t um, int32_t resolution) {
    return clamp32(int64_t{um != 0 ? um : 2} * resolution / 25400);
}

// Throws the status 8 as an int, which DetectOutlineBin turns into the last error. MedianOutline
// and TraceOutline also allocate through here, so any other caller of theirs has to expect the
// exception.
void take(CBuffer<tagPOINT>& b, int32_t size) {
    if (!b.Allocate(size)) {
        throw int(8);
    }
}

}  // namespace

// Returns 0 with both lists handed over, otherwise -1 with the reason in the last error. A page
// without content also gives -1, but with last error 0, which is how callers tell it from a
// failure. A record that already has an outline is refused, since storing new lists would lose the
// old pointers.
int32_t DetectOutlineBin(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info) {
    IpSetLastError(0);
    try {
        if (info == nullptr || page == nullptr || info->ulSize < 32 || !isBits(*page) || !holdsLines(*page) ||
            info->bOutline != 0) {
            throw int(87);
        }
        const int32_t w = page->lWidth;
        const int32_t h = page->lHeight;
        const int32_t px = runPixels(info->lRunX, page->lXResolution);
        const int32_t py = runPixels(info->lRunY, page->lYResolution);
        // Sized for the longer side because the same buffer serves the pixel lines and, later, the
        // column of line flags.
        std::vector<tagBWT> runs(BWLenCapacity(std::max(w, h)));
        std::vector<uint8_t> noContent(size_t(h + 7) / 8, 0xFF);
        CBuffer<tagPOINT> left;
        CBuffer<tagPOINT> right;
        take(left, h);
        take(right, h);
        tagDETWAKUINFO ext{};
        for (int32_t y = 0; y < h; ++y) {
            DetectWidthBin(runs.data(), page->lpImage + int64_t{y} * page->lSync, w, &ext, px, py);
            if (ext.lWidth != 0) {
                // Both ends are inclusive: an extent at 10 with width 5 gives left 10 and right
                // 14.
                left[y] = {ext.lX, y};
                right[y] = {ext.lX + ext.lWidth - 1, y};
                noContent[size_t(y >> 3)] &= uint8_t(~bBitMask[y & 7]);
            } else {
                // An x of -1 marks a line without content. The entry is kept for now so that the
                // index in each list still equals the line number, which the trimming below relies
                // on.
                left[y] = right[y] = {-1, y};
            }
        }
        // This call runs over the h line flags instead of pixels, so ext.lX and ext.lWidth are now
        // a first line and a number of lines.
        DetectWidthBin(runs.data(), noContent.data(), h, &ext, px, py);
        if (ext.lWidth == 0) {
            throw int(0);
        }
        const int32_t end = ext.lX + ext.lWidth;
        for (CBuffer<tagPOINT>* b : {&left, &right}) {
            b->Delete(end, h - end);
            b->Delete(0, ext.lX);
            PackOutline(*b);
        }
        // Both lists carry their -1 marks on the same lines, so testing one of them is enough.
        if (left.GetSize() == 0) {
            throw int(0);
        }
        if ((has(*info, 40) ? info->ulFlags : 0) & kDetOutlineSmooth) {
            // 0.6 mm, rounded, and at least 3 points.
            int64_t m = (600 * int64_t{page->lXResolution} + 12700) / 25400;
            if (m < 4) {
                m = 3;
            }
            MedianOutline(left, clamp32(m), 0);
            MedianOutline(right, clamp32(m), 1);
        }
        TraceOutline(left, 0);
        TraceOutline(right, 1);
        // The count is read before Detach gives the array away. From here on the record owns both
        // arrays, and nothing after this point can throw.
        info->nLeft = left.GetSize();
        info->pLeft = left.Detach();
        info->nRight = right.GetSize();
        info->pRight = right.Detach();
        info->bOutline = 1;
        return 0;
    } catch (int code) {
        IpSetLastError(uint32_t(code));
    } catch (const std::bad_alloc&) {
        IpSetLastError(8);
    }
    return -1;
}

// Works on a full-size copy, so a short record is neither read nor written past its ulSize. When
// detection fails, the copy still holds the old values and writing it back changes nothing.
int32_t DetectOutline(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || page == nullptr || info->ulSize < 32) {
        IpSetLastError(87);
        return -1;
    }
    tagDETOUTLINEINFO copy = readRecord(*info);
    int32_t r = -1;
    if (isBits(*page)) {
        r = DetectOutlineBin(page, &copy);
    } else if (isGrayOrColour(*page) && holdsLines(*page)) {
        CImageInfoPtr bin;
        // Lines are padded to whole 32-bit words: 100 pixels take 131 / 32 * 4 = 16 bytes.
        if (!bin.CreateImage(page->lWidth, int32_t((int64_t{page->lWidth} + 31) / 32 * 4), page->lHeight, 1,
                             1, page->lXResolution, page->lYResolution)) {
            IpSetLastError(8);
            return 8;
        }
        if (Binalise(bin->Info(), page, 0, copy.lLevel) != 0) {
            IpSetLastError(87);
            return -1;
        }
        bin->Reverse();  // set = darker than the level
        r = DetectOutlineBin(bin->Info(), &copy);
    } else {
        // Binarising leaves other depths alone: say so rather than "no content".
        IpSetLastError(87);
        return -1;
    }
    writeRecord(*info, copy);
    return r;
}

// Clears the pointers and counts too, so a second call does no harm and the record can be used for
// a new detection. Level, margin and flags stay as they were.
void ReleaseOutline(tagDETOUTLINEINFO* info) {
    if (info == nullptr || info->ulSize < 32) {
        return;
    }
    delete[] info->pLeft;
    delete[] info->pRight;
    info->bOutline = 0;
    info->pLeft = nullptr;
    info->nLeft = 0;
    info->pRight = nullptr;
    info->nRight = 0;
}

namespace {

struct Moved {
    tagPOINT a;
    tagPOINT b;
};

// Segment a-b moved m pixels into the page: to the right for the left outline, to
// the left for the right one. Sloped segments move along their normal; the end on
// the moved side keeps its line.
Moved moveSegment(tagPOINT a, tagPOINT b, int64_t m, bool leftSide) {
    const int64_t sign = leftSide ? 1 : -1;
    if (a.x == b.x) {
        return {{clamp32(a.x + sign * m), a.y}, {clamp32(b.x + sign * m), b.y}};
    }
    const double dx = std::fabs(double(a.x) - b.x);
    const double dy = std::fabs(double(b.y) - a.y);
    const double len = std::sqrt(dx * dx + dy * dy);
    const int64_t s = rounded(double(m) * len / dy);
    const int64_t cx = rounded(dy * double(m) / len);
    const int64_t cy = rounded(dx * double(m) / len);
    // The left outline leaning right (a.x <= b.x) and the right one leaning left
    // (a.x >= b.x) move up along the normal at a.
    const bool upAtA = leftSide ? a.x <= b.x : a.x >= b.x;
    if (upAtA) {
        return {{clamp32(a.x + sign * cx), clamp32(a.y - cy)}, {clamp32(b.x + sign * s), b.y}};
    }
    return {{clamp32(a.x + sign * s), a.y}, {clamp32(b.x + sign * cx), clamp32(b.y + cy)}};
}

}  // namespace

// Paints with 0 on one-bit pages and 255 on others. An outline detected here stays in the local
// copy and is freed at the end; the caller's record is not changed, and lists supplied by the
// caller are not freed.
int32_t ImageMask(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info) {
    IpSetLastError(0);
    if (page == nullptr || info == nullptr || info->ulSize < 32 || !holdsLines(*page)) {
        IpSetLastError(87);
        return -1;
    }
    tagDETOUTLINEINFO copy = readRecord(*info);
    const bool detected = copy.bOutline == 0;
    if (detected) {
        const int32_t r = DetectOutline(page, &copy);
        if (r != 0) {
            return r;
        }
    }
    const int32_t w = page->lWidth;
    const int32_t h = page->lHeight;
    const uint8_t value = isBits(*page) ? 0 : 255;
    // A negative margin moves the mask into the page; zero or a positive one counts as no shift.
    // -1000 at 300 pixels per inch gives 11 pixels.
    const int64_t m =
        std::min<int64_t>(int64_t{std::max(0, -copy.lMargin)} * page->lXResolution / 25400, INT32_MAX);
    const int32_t mm = int32_t(m);

    const tagPOINT* lp = copy.pLeft;
    const int32_t nl = lp != nullptr ? copy.nLeft : 0;
    if (nl >= 2) {
        const tagPOINT first = lp[0];
        const tagPOINT last = lp[nl - 1];
        if (first.y != 0) {
            const int32_t y = clamp32(int64_t{first.y} + mm - 1);
            FillTrapezoid(page, {0, 0}, {w - 1, 0}, {w - 1, y}, {0, y}, value);
        }
        if (last.y != h - 1) {
            const int32_t y = clamp32(int64_t{last.y} - mm);
            FillTrapezoid(page, {0, y}, {w - 1, y}, {w - 1, h - 1}, {0, h - 1}, value);
        }
        for (int32_t i = 0; i + 1 < nl; ++i) {
            if (lp[i].y == lp[i + 1].y) {
                continue;
            }
            const Moved s = moveSegment(lp[i], lp[i + 1], m, true);
            FillTrapezoid(page, {0, s.a.y}, s.a, s.b, {0, s.b.y}, value);
        }
    }
    const tagPOINT* rp = copy.pRight;
    const int32_t nr = rp != nullptr ? copy.nRight : 0;
    // The bands above and below were already painted from the left list, so just the sides remain
    // here.
    for (int32_t i = 0; nr >= 2 && i + 1 < nr; ++i) {
        if (rp[i].y == rp[i + 1].y) {
            continue;
        }
        const Moved s = moveSegment(rp[i], rp[i + 1], m, false);
        FillTrapezoid(page, s.a, {w - 1, s.a.y}, {w - 1, s.b.y}, s.b, value);
    }
    if (detected) {
        ReleaseOutline(&copy);
    }
    return 0;
}

// Packs in place and keeps the order. n cannot overtake i, so no point is overwritten before it
// has been read.
int32_t PackOutline(CBuffer<tagPOINT>& points) {
    int32_t n = 0;
    for (int32_t i = 0; i < points.GetSize(); ++i) {
        if (points[i].x >= 0) {
            points[n++] = points[i];
        }
    }
    points.Resize(n);
    return n;
}

// Replaces the points by the medians of overlapping windows spread evenly from the first point to
// the last. 100 points and width 7 give n = 93 and step = 26, so 27 windows starting at 0, 3, 7
// and so on up to 93. The ends can move inward, as a median may come from anywhere in its window.
int32_t MedianOutline(CBuffer<tagPOINT>& points, int32_t nMedianWidth, int /*side*/) {
    const int32_t nArraySize = points.GetSize();
    VUM_ASSERT(nMedianWidth >= 3);
    VUM_ASSERT(nArraySize);
    if (nArraySize < nMedianWidth) {
        return nArraySize;
    }
    const int64_t n = nArraySize - nMedianWidth;
    const int64_t step = 2 * n / nMedianWidth;
    // True for lists shorter than two windows, which stay as they are. It also keeps step from
    // being 0 in the division below.
    if (step <= 1) {
        return nArraySize;
    }
    CBuffer<tagPOINT> window;
    CBuffer<tagPOINT> out;
    take(window, nMedianWidth);
    take(out, int32_t(step + 1));
    int32_t count = 0;
    for (int64_t k = 0; k <= step; ++k) {
        SortPointByX(window, points, int32_t(k * n / step), nMedianWidth);
        const tagPOINT mid = window[nMedianWidth / 2];
        // Neighbouring windows share points, so a median can repeat or lie higher than the one
        // before. Dropping those keeps y strictly rising, as the later tracing and filling expect.
        if (count == 0 || out[count - 1].y < mid.y) {
            out[count++] = mid;
        }
    }
    std::copy(out.pData, out.pData + count, points.pData);
    points.Resize(count);
    return count;
}

// Insertion sort by x, then by y for equal x, into dst; src is left alone. The caller must make
// sure that first + len stays within src.
void SortPointByX(CBuffer<tagPOINT>& dst, const CBuffer<tagPOINT>& src, int32_t first, int32_t len) {
    VUM_ASSERT(dst.GetSize() == len);
    for (int32_t i = 0; i < len; ++i) {
        const tagPOINT p = src[first + i];
        int32_t at = 0;
        while (at < i && !(dst[at].x > p.x || (dst[at].x == p.x && dst[at].y > p.y))) {
            ++at;
        }
        for (int32_t k = i; k > at; --k) {
            dst[k] = dst[k - 1];
        }
        dst[at] = p;
    }
}

// Picks the point furthest to the right (side 1) or left (otherwise) of the line from first to
// last. Ties go to the earlier point, so a straight run returns first. For (10,0), (12,5), (20,10)
// the values are 10, 7 and 10, so the left side picks the middle one.
const tagPOINT* GetContactPoint(const tagPOINT* first, const tagPOINT* last, int side) {
    const int64_t dx = int64_t{last->x} - first->x;
    const int64_t dy = int64_t{last->y} - first->y;
    if (dy == 0) {
        return first;
    }
    // The x distance from a parallel line through the origin. The constant offset from the real
    // line is the same for all points and does not affect the comparison.
    const auto d = [&](const tagPOINT* p) { return p->x - (dx * p->y + dy / 2) / dy; };
    const tagPOINT* best = first;
    int64_t bestD = d(first);
    for (const tagPOINT* p = first + 1; p <= last; ++p) {
        const int64_t v = d(p);
        if (side == 1 ? v > bestD : v < bestD) {
            best = p;
            bestD = v;
        }
    }
    return best;
}

// Writes just the points between first and last, not the two ends; out needs room for all of them.
int32_t EnumContactPoint(tagPOINT* out, const tagPOINT* first, const tagPOINT* last, int side) {
    // In order: the points before the contact point, the point, those after it. An
    // explicit stack keeps long outlines off the call stack.
    struct Task {
        const tagPOINT* a;
        const tagPOINT* b;  // null: write a
    };
    std::vector<Task> todo{{first, last}};
    int32_t n = 0;
    while (!todo.empty()) {
        const Task t = todo.back();
        todo.pop_back();
        if (t.b == nullptr) {
            out[n++] = *t.a;
            continue;
        }
        if (t.a == t.b) {
            continue;
        }
        const tagPOINT* q = GetContactPoint(t.a, t.b, side);
        // Nothing sticks out beyond the ends, so this stretch is finished. Splitting only at an
        // inner point also makes both halves shorter, which guarantees an end.
        if (q == t.a || q == t.b) {
            continue;
        }
        // Pushed in reverse, since the last one pushed is taken first: the earlier half, then the
        // point, then the later half.
        todo.push_back({q, t.b});
        todo.push_back({q, nullptr});
        todo.push_back({t.a, q});
    }
    return n;
}

int32_t TraceOutline(CBuffer<tagPOINT>& points, int side) {
    const int32_t n = points.GetSize();
    if (n < 3) {
        return n;
    }
    CBuffer<tagPOINT> out;
    // n is enough: the two ends plus at most n - 2 inner points.
    take(out, n);
    out[0] = points[0];
    int32_t k = 1 + EnumContactPoint(out.pData + 1, &points[0], &points[n - 1], side);
    out[k++] = points[n - 1];
    std::copy(out.pData, out.pData + k, points.pData);
    points.Resize(k);
    return k;
}

// The point at line y on the segment a-b, whose ends may come in either order; y must lie between
// them. (0,0)-(30,40) at y = 20 gives x = 15. A level segment gives the middle of its x range.
tagPOINT GetMiddlePoint(tagPOINT a, tagPOINT b, int32_t y) {
    if (a.y > b.y) {
        std::swap(a, b);
    }
    const tagPOINT& p1 = a;
    const tagPOINT& p2 = b;
    VUM_ASSERT(p1.y <= y && y <= p2.y);
    if (a.y == b.y) {
        return {clamp32((int64_t{a.x} + b.x) / 2), y};
    }
    if (a.x == b.x) {
        return {a.x, y};
    }
    return {clamp32(a.x + (int64_t{y} - a.y) * (int64_t{b.x} - a.x) / (int64_t{b.y} - a.y)), y};
}

// Single bits up to a byte boundary, then whole bytes, then the remaining bits. first = 5 and
// count = 20 sets bits 5 to 7, bytes 1 and 2, and bit 24. There is no clipping here; FillTrapezoid
// does that beforehand.
void FillBits(uint8_t* line, int32_t first, int32_t count, bool set) {
    int32_t b = first;
    const int32_t end = first + count;
    for (; b < end && (b & 7) != 0; ++b) {
        line[b >> 3] = uint8_t(set ? line[b >> 3] | bBitMask[b & 7] : line[b >> 3] & ~bBitMask[b & 7]);
    }
    if (b + 8 <= end) {
        const int32_t bytes = (end - b) / 8;
        std::fill(line + (b >> 3), line + (b >> 3) + bytes, uint8_t(set ? 0xFF : 0x00));
        b += bytes * 8;
    }
    for (; b < end; ++b) {
        line[b >> 3] = uint8_t(set ? line[b >> 3] | bBitMask[b & 7] : line[b >> 3] & ~bBitMask[b & 7]);
    }
}

// Corners run top left, top right, bottom right, bottom left, and the edges are painted too.
// Returns 0 when the top or bottom edge is not level, otherwise 1, even if everything falls
// outside the image.
int FillTrapezoid(tagVUMIMAGEINFO* img, tagPOINT p1, tagPOINT p2, tagPOINT p3, tagPOINT p4, uint8_t value) {
    if (p1.y != p2.y || p4.y != p3.y) {
        return 0;
    }
    const int32_t w = img->lWidth;
    const bool planes = img->lSpp == 3 && img->dwRGBOrder == Vum::LINE_ORDER;
    const int64_t stride = planes ? int64_t{img->lSync} * 3 : img->lSync;
    // Corners may lie off the page, as moveSegment can produce negative lines. Clipping keeps y
    // within p1.y to p4.y, as GetMiddlePoint requires; with p4 above p1 the loop does not run.
    const int32_t top = std::max(0, p1.y);
    const int32_t bottom = std::min(img->lHeight - 1, p4.y);
    for (int32_t y = top; y <= bottom; ++y) {
        int32_t lx = GetMiddlePoint(p1, p4, y).x;
        int32_t rx = GetMiddlePoint(p2, p3, y).x;
        if (rx < 0 || lx > w - 1) {
            continue;
        }
        lx = std::max(lx, 0);
        rx = std::min(rx, w - 1);
        if (lx > rx) {
            continue;
        }
        uint8_t* row = img->lpImage + y * stride;
        if (img->lBps == 1) {
            FillBits(row, lx, rx - lx + 1, value != 0);
        } else if (img->lBps == 8 && img->lSpp == 1) {
            std::fill(row + lx, row + rx + 1, value);
        } else if (img->lBps == 8 && img->lSpp == 3) {
            if (planes) {
                for (int c = 0; c < 3; ++c) {
                    uint8_t* plane = row + int64_t{c} * img->lSync;
                    std::fill(plane + lx, plane + rx + 1, value);
                }
            } else {
                // Three bytes per pixel with the end pixel included: columns 2 to 4 cover bytes 6
                // to 14.
                std::fill(row + int64_t{lx} * 3, row + int64_t{rx} * 3 + 3, value);
            }
        }
    }
    return 1;
}
