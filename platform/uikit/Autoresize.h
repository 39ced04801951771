// Autoresizing masks: how a view follows a change of its container's size. Plain rules
// on y-up rectangles, so they are tested without a window.
#pragma once

#include "uikit/RectU.h"

namespace ztq {

enum AutoresizingMask : unsigned {
    kViewNotSizable = 0,
    kViewMinXMargin = 1,      // left margin flexible
    kViewWidthSizable = 2,    // width flexible
    kViewMaxXMargin = 4,      // right margin flexible
    kViewMinYMargin = 8,      // bottom margin flexible (top in a flipped container)
    kViewHeightSizable = 16,  // height flexible
    kViewMaxYMargin = 32,     // top margin flexible (bottom in a flipped container)
};

// The frame of a view with `mask` after its container went from `oldSize` to
// `newSize`: on each axis the change is shared equally among the flexible parts
// (margin, size, margin); with none flexible the frame keeps its place and size. The
// result may have a negative size, so that a container that shrinks and grows back
// restores its views exactly.
RectU autoresizedFrame(const RectU& frame, unsigned mask, SizeU oldSize, SizeU newSize);

}  // namespace ztq
