/*
 * Splits a container's size change evenly among the flexible parts of each axis, treating x and y
 * independently through one helper. Masks arrive as bit tests converted to flags.
 */
#include "uikit/Autoresize.h"

namespace ztq {
namespace {

// One axis: origin and length with the masks of its three parts.
void resizeAxis(double& origin, double& length, double delta, bool lowFlexible, bool sizeFlexible,
                bool highFlexible) {
    const int parts = int(lowFlexible) + int(sizeFlexible) + int(highFlexible);
    if (parts == 0 || delta == 0) {
        return;
    }
    // A change of 30 with all three parts flexible gives 10 each; the high margin's 10 needs no
    // write, being what remains.
    const double share = delta / parts;
    if (lowFlexible) {
        origin += share;
    }
    if (sizeFlexible) {
        length += share;
    }
}

}  // namespace

RectU autoresizedFrame(const RectU& frame, unsigned mask, SizeU oldSize, SizeU newSize) {
    RectU r = frame;
    resizeAxis(r.x, r.width, newSize.width - oldSize.width, mask & kViewMinXMargin, mask & kViewWidthSizable,
               mask & kViewMaxXMargin);
    resizeAxis(r.y, r.height, newSize.height - oldSize.height, mask & kViewMinYMargin,
               mask & kViewHeightSizable, mask & kViewMaxYMargin);
    return r;
}

}  // namespace ztq
