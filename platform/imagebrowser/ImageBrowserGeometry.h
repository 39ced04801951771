// Layout of an image browser's grid, as plain arithmetic (no widgets).
//
// Coordinates are the browser's document coordinates, y up: the origin is the bottom-left
// corner of the document, whose height is the content's height or the visible height,
// whichever is larger, so the first row always sits at the top.
//
//   cell size S          set by the application: the image part of every item
//   spacing (sx, sy)     the least room between items and at the document's edges
//   title height T       the band under the image part of a titled cell (0 untitled)
//   columns              as many S-wide columns as fit with sx between them and at both
//                        sides (at least 1); the room left over is shared out evenly
//                        between the gaps, so the grid fills the width
//   itemFrame(i)         S.w x (S.h + T), rows from the top, left to right
//   imageFrame(i, size)  an image of `size` fitted into the image part (ratio kept,
//                        centred; the whole part when the size is empty)
//   titleFrame(i)        the band of height T at the bottom of the item frame
//   visibleItems(rect)   the items whose frames meet the rectangle
//   indexAtPoint(p)      the item whose frame holds the point, or kNotFound
//   dropTarget(p)        where a dragged item would be put: index 0..count and the
//                        gap to mark
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "uikit/RectU.h"

namespace ztq {

inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

struct DropTarget {
    std::size_t index = 0;  // insertion position among the items as they stand, 0..count
    RectU gap;              // the bar marking it, in the spacing beside an item
};

class ImageBrowserGeometry {
public:
    void setCellSize(SizeU size) { mCellSize = size; }
    SizeU cellSize() const { return mCellSize; }
    void setSpacing(SizeU spacing) { mSpacing = spacing; }
    SizeU spacing() const { return mSpacing; }
    void setTitleHeight(double height) { mTitleHeight = height; }
    double titleHeight() const { return mTitleHeight; }
    // The visible width and height, the count of items.
    void setViewSize(SizeU size) { mViewSize = size; }
    SizeU viewSize() const { return mViewSize; }
    void setItemCount(std::size_t count) { mCount = count; }
    std::size_t itemCount() const { return mCount; }

    std::size_t columns() const;
    std::size_t rows() const;
    // Room between columns and at both sides.
    double horizontalGap() const;
    double contentHeight() const;
    double documentHeight() const;

    SizeU itemSize() const { return {mCellSize.width, mCellSize.height + mTitleHeight}; }
    RectU itemFrame(std::size_t index) const;
    RectU imageFrame(std::size_t index, SizeU imageSize) const;
    RectU titleFrame(std::size_t index) const;

    std::vector<std::size_t> visibleItems(const RectU& rect) const;
    std::size_t indexAtPoint(PointU p) const;
    DropTarget dropTarget(PointU p) const;

    // `size` fitted into `box`, ratio kept and centred; `box` itself for an empty size.
    static RectU fit(SizeU size, const RectU& box);

private:
    SizeU mCellSize{100, 100};
    SizeU mSpacing{10, 10};
    double mTitleHeight = 0;
    SizeU mViewSize;
    std::size_t mCount = 0;
};

}  // namespace ztq
