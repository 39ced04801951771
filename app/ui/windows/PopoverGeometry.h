// The popover balloon's geometry as plain functions, in y-up coordinates (screen
// coordinates with y up from the bottom of the primary screen; a view's own coordinates
// with y up from its bottom edge):
//
//   placePopover     where the popover goes beside its target, which side carries the
//                    arrow and how far the arrow sits from its corner
//   balloonPath      the body with its arrow, as the content view fills and strokes it
//   drawnRectEdge    the side a side code is drawn on (odd codes: the next even one
//                    clockwise)
//
// Side codes run clockwise: 0 left, 2 top, 4 right, 6 bottom, odd codes between them.
#pragma once

#include <QPainterPath>

#include "uikit/RectU.h"

namespace ztq {

inline constexpr double kPopoverBodyInset = 10.5;       // room for the arrow and the half-point line
inline constexpr double kPopoverArrowDepth = 10.0;      // the arrow reaches this far out of the body
inline constexpr double kPopoverArrowHalfWidth = 10.0;  // half its base
inline constexpr double kPopoverCornerMargin = 15.0;    // the arrow's centre keeps this far from a corner
inline constexpr double kPopoverCornerRadius = 5.0;
inline constexpr double kPopoverCornerControl = 2.765;  // control points from each end of a corner

struct PopoverPlacementInput {
    RectU target;            // the rectangle asked for, in the view's own y-up coordinates
    RectU viewBounds;        // the view's bounds
    double viewScreenX = 0;  // the view's bottom-left corner on the screen
    double viewScreenY = 0;
    SizeU size;          // the popover's frame size W x H
    SizeU bodySize;      // the size of its content view's body (insetFrame)
    double originX = 0;  // the popover's current origin, kept for side codes without a rule
    double originY = 0;
    int rectEdge = 0;            // the side of the target the popover is wanted on
    double valueFromCorner = 0;  // the arrow's distance from its corner, negative: centred
    RectU screenArea;            // the visible area of the screen it is kept inside
};

struct PopoverPlacement {
    RectU frame;       // the popover's frame on the screen
    int rectEdge = 0;  // the side of the popover that carries the arrow
    double valueFromCorner = 0;
    RectU targetOnScreen;  // the target as placed against (S)
};

PopoverPlacement placePopover(const PopoverPlacementInput& in);

// 1 as 2, 3 as 4, 5 as 6, 7 as 0; even codes as they are.
int drawnRectEdge(int rectEdge);

// The outline of a body rectangle with the arrow on side `rectEdge` whose centre lies
// `distance` from the corner where that side ends when walked clockwise (left side
// from its top corner, top from its right, right from its bottom, bottom from its
// left), at least 15 from either end of the side.
QPainterPath balloonPath(const RectU& body, int rectEdge, double distance);

}  // namespace ztq
