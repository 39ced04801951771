/*
 * Computes new frames from a container's width by adjusting copies and returning them. The
 * single-button rules end in capped, which limits the width; the preview header and the bottom bar
 * first place their controls from the edges and then resolve overlaps. No state is kept, so a
 * result depends on the arguments alone.
 */
#include "MainLayout.h"

#include <algorithm>

namespace qmk {

using ztq::RectU;

namespace {

// The frame at x `x` and `width - inset` wide when it is wider than that.
RectU capped(const RectU& frame, double width, double x, double inset) {
    RectU f = frame;
    if (f.width > width - inset) {
        f.x = x;
        f.width = width - inset;
    }
    return f;
}

}  // namespace

// Example: row 400, button 218 wide, add-to-job at 222 to 372. Centred x is 91, the overlap 87,
// and 91 - 87 = 4 is raised to 28; the 24 still overlapping come off the width, giving x 28 and
// width 194.
RectU scanButtonLayout(double rowWidth, const RectU& bestFrame, const RectU& addToJob) {
    RectU f = bestFrame;
    f.x = (rowWidth - f.width) / 2;
    if (f.intersects(addToJob)) {
        f.x = std::max(28.0, f.x - f.intersected(addToJob).width);
        if (f.intersects(addToJob)) {
            f.width -= f.intersected(addToJob).width;
        }
    }
    return capped(f, rowWidth, 28, 56);
}

RectU stepPaneButtonFrame(double paneWidth, const RectU& bestFrame) {
    return capped(bestFrame, paneWidth, 0, 18);
}

RectU favoritButtonFrame(double subViewWidth, const RectU& bestFrame) {
    return capped(bestFrame, subViewWidth, 28, 56);
}

namespace {

// Right-hand controls from the right edge with `margin` and `gap` between them.
void placeRight(PreviewHeader& h, double width, double margin, double gap) {
    h.hidePreview.x = width - h.hidePreview.width - margin;
    h.zoomGroup.x = h.hidePreview.x - gap - h.zoomGroup.width;
    h.fit.x = h.zoomGroup.x - gap - h.fit.width;
}

void placeLeft(PreviewHeader& h, double start, double buttonGap, double separatorGap, double pagingGap) {
    h.selectAll.x = start;
    h.selectOdd.x = h.selectAll.maxX() + buttonGap;
    h.selectEven.x = h.selectOdd.maxX() + buttonGap;
    h.separator.x = h.selectEven.maxX() + separatorGap;
    h.paging.x = h.separator.maxX() + pagingGap;
}

}  // namespace

PreviewHeaderResult previewHeaderLayout(double width, const PreviewHeader& in, bool previewShown) {
    PreviewHeaderResult r{in, 0};
    PreviewHeader& h = r.header;
    // With the table's widths and a width of 662 this gives 625, 440 and 377, the table's own
    // positions; below 589 the paging group (154 to 304) meets the fit button and the gaps start
    // to close.
    placeRight(h, width, 9, 35);
    placeLeft(h, 28, 2, 28, 9);
    if (previewShown && h.paging.intersects(h.fit)) {
        placeRight(h, width, 0, 0);
        r.closedSides = 1;
        if (h.paging.intersects(h.fit)) {
            placeLeft(h, 0, 0, 0, 0);
            r.closedSides = 2;
        }
    }
    if (previewShown) {
        h.pagingHidden = h.paging.intersects(h.fit);
    }
    return r;
}

BottomBar bottomBarLayout(double barWidth, const BottomBar& in) {
    BottomBar b = in;
    b.execute.x = barWidth - 10 - b.execute.width;
    b.cancel.x = b.execute.x - 22 - b.cancel.width;
    b.scanAdditional.x = b.cancel.x - 3 - b.scanAdditional.width;
    b.scanAdditional.x += b.scanAdditional.intersected(b.outputSetting).width;
    b.cancel.x += b.cancel.intersected(b.scanAdditional).width;
    b.execute.x += b.execute.intersected(b.cancel).width;
    b.execute.width = kExecuteButtonWidth;
    // Still true when the scan button began left of the output setting button: from x 10 against
    // 28 to 198 the overlap is 137, which moves it to 147, not clear of 198. The shift makes up
    // the remaining 51.
    if (b.outputSetting.intersects(b.scanAdditional)) {
        const double shift = b.outputSetting.maxX() - b.scanAdditional.x;
        b.scanAdditional.x += shift;
        b.cancel.x += shift;
        b.execute.x += shift;
        b.execute.width = barWidth - b.execute.x;
    }
    return b;
}

// The origin counts from the top-left, so this is the bottom right corner.
CornerView cornerViewLayout(ztq::SizeU scrollView, bool verticalHidden, bool horizontalHidden) {
    return {{scrollView.width - kCornerViewSize, scrollView.height - kCornerViewSize},
            verticalHidden && horizontalHidden};
}

}  // namespace qmk
