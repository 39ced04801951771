/*
 * Lays out a grid of equal items in a scrolling view and answers which items a rectangle touches,
 * which one lies under a point, and where a drop would insert. Coordinates grow upwards, so row 0
 * sits at the top of the document and later rows have smaller y. Everything is computed on demand
 * from the count and sizes; itemFrame() is the base that hit testing, drawing frames and drop bars
 * build on.
 */
#include "imagebrowser/ImageBrowserGeometry.h"

#include <algorithm>
#include <cmath>

namespace ztq {
namespace {

constexpr double kGapBarWidth = 3;

}  // namespace

// One spacing is set aside for the edge, the rest is divided by cell plus spacing: for width 500,
// cells of 100 and spacing 10 that is 490 / 110, so 4. The result is at least 1, which lets other
// methods divide by it.
std::size_t ImageBrowserGeometry::columns() const {
    const double pitch = mCellSize.width + mSpacing.width;
    if (pitch <= 0) {
        return 1;
    }
    const double fit = std::floor((mViewSize.width - mSpacing.width) / pitch);
    return fit < 1 ? 1 : static_cast<std::size_t>(fit);
}

std::size_t ImageBrowserGeometry::rows() const {
    const std::size_t c = columns();
    // Rounds up: 9 items in 4 columns give 12 / 4 = 3 rows, and no items give 0.
    return (mCount + c - 1) / c;
}

// Shares the width the cells leave among the gaps, both edges included: 500 - 4 * 100 over 5 gaps
// gives 20. Rounding down keeps whole units; a view narrower than its cells gives 0.
double ImageBrowserGeometry::horizontalGap() const {
    const auto c = static_cast<double>(columns());
    return std::max(0.0, std::floor((mViewSize.width - c * mCellSize.width) / (c + 1)));
}

double ImageBrowserGeometry::contentHeight() const {
    const auto r = static_cast<double>(rows());
    return r == 0 ? 0 : r * itemSize().height + (r + 1) * mSpacing.height;
}

// Never shorter than the view, so a few items stay at the top instead of sinking to the bottom.
double ImageBrowserGeometry::documentHeight() const {
    return std::max(contentHeight(), mViewSize.height);
}

RectU ImageBrowserGeometry::itemFrame(std::size_t index) const {
    const std::size_t c = columns();
    const auto row = static_cast<double>(index / c);
    const auto col = static_cast<double>(index % c);
    const SizeU item = itemSize();
    const double g = horizontalGap();
    // Measured down from the document's top edge, then turned into a lower-left origin by taking
    // off the item height.
    const double top = documentHeight() - mSpacing.height - row * (item.height + mSpacing.height);
    return {g + col * (item.width + g), top - item.height, item.width, item.height};
}

RectU ImageBrowserGeometry::imageFrame(std::size_t index, SizeU imageSize) const {
    const RectU f = itemFrame(index);
    // The title takes the bottom strip of the item, so the image box starts above it.
    return fit(imageSize, {f.x, f.y + mTitleHeight, mCellSize.width, mCellSize.height});
}

RectU ImageBrowserGeometry::titleFrame(std::size_t index) const {
    const RectU f = itemFrame(index);
    return {f.x, f.y, f.width, mTitleHeight};
}

std::vector<std::size_t> ImageBrowserGeometry::visibleItems(const RectU& rect) const {
    std::vector<std::size_t> out;
    if (mCount == 0 || rect.isEmpty()) {
        return out;
    }
    // Only the rows the rectangle spans are tested.
    const double pitch = itemSize().height + mSpacing.height;
    const double fromTop = documentHeight() - rect.maxY();
    // Distance below the first spacing divided by the row pitch. A rectangle that starts in the
    // gap under a row still begins with that row, and intersects() then drops its items.
    const double first = pitch > 0 ? std::floor(std::max(0.0, fromTop - mSpacing.height) / pitch) : 0;
    const std::size_t c = columns();
    for (auto i = static_cast<std::size_t>(first) * c; i < mCount; ++i) {
        const RectU f = itemFrame(i);
        // Frames only move down as the index grows, so once one lies wholly below the rectangle no
        // later item can touch it.
        if (f.maxY() <= rect.minY()) {
            break;
        }
        if (f.intersects(rect)) {
            out.push_back(i);
        }
    }
    return out;
}

std::size_t ImageBrowserGeometry::indexAtPoint(PointU p) const {
    // An empty rectangle finds nothing, so the point is widened to a unit square; contains() then
    // settles the exact hit, and a point in a gap gives kNotFound.
    for (std::size_t i : visibleItems({p.x - 0.5, p.y - 0.5, 1, 1})) {
        if (itemFrame(i).contains(p)) {
            return i;
        }
    }
    return kNotFound;
}

DropTarget ImageBrowserGeometry::dropTarget(PointU p) const {
    const std::size_t c = columns();
    const SizeU item = itemSize();
    const double g = horizontalGap();
    // Follows the gap between 1 and 3 units: gap 0 gives 1, gap 2 gives 2, gap 20 gives 3.
    const double barWidth = std::min(kGapBarWidth, std::max(1.0, g));
    if (mCount == 0) {
        const double top = documentHeight() - mSpacing.height;
        return {0, {std::max(0.0, g / 2 - barWidth / 2), top - item.height, barWidth, item.height}};
    }
    const double pitchY = item.height + mSpacing.height;
    // Taking off half a spacing splits the space between two rows evenly between them.
    const double fromTop = documentHeight() - p.y - mSpacing.height / 2;
    // Relies on the return above: with no items, rows() is 0 and this would wrap round.
    const std::size_t lastRow = rows() - 1;
    if (fromTop >= static_cast<double>(rows()) * pitchY) {
        // Below every row: after the last item.
        const RectU last = itemFrame(mCount - 1);
        return {mCount, {last.maxX() + g / 2 - barWidth / 2, last.y, barWidth, last.height}};
    }
    // A point above the first row gives a negative quotient, which is raised to 0 before the
    // unsigned cast.
    const auto row = std::min(lastRow, static_cast<std::size_t>(std::max(0.0, std::floor(fromTop / pitchY))));
    // Columns whose centre lies left of the point.
    const double beforeFirstCentre = p.x - g - item.width / 2;
    std::size_t col = 0;
    if (beforeFirstCentre >= 0) {
        // With width 100 and gap 20 the centres lie at 70, 190 and 310: x = 200 gives 130 / 120,
        // so 1, plus 1 for the first centre, and the drop goes before column 2.
        col = std::min(c, static_cast<std::size_t>(std::floor(beforeFirstCentre / (item.width + g))) + 1);
    }
    // The last row may be partly filled: item 9 of 9 is alone in a row of 4, so col stops at 1 and
    // index never passes mCount.
    const std::size_t inRow = std::min(c, mCount - row * c);
    col = std::min(col, inRow);
    const std::size_t index = row * c + col;
    if (col == 0) {
        const RectU f = itemFrame(index);
        return {index, {f.x - g / 2 - barWidth / 2, f.y, barWidth, f.height}};
    }
    // The bar hangs on the item before the insertion point, so at a row's end it stays in the row
    // under the pointer instead of moving to the start of the next.
    const RectU left = itemFrame(index - 1);
    return {index, {left.maxX() + g / 2 - barWidth / 2, left.y, barWidth, left.height}};
}

// Scales up or down by the smaller ratio and centres the result: 200 x 100 in a 100 x 100 box
// becomes 100 x 50, raised by 25. A size without area returns the box itself, which also avoids
// dividing by zero.
RectU ImageBrowserGeometry::fit(SizeU size, const RectU& box) {
    if (size.width <= 0 || size.height <= 0 || box.isEmpty()) {
        return box;
    }
    const double k = std::min(box.width / size.width, box.height / size.height);
    const double w = size.width * k;
    const double h = size.height * k;
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

}  // namespace ztq
