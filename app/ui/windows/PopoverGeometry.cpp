#include "PopoverGeometry.h"

#include <algorithm>
#include <array>

namespace ztq {
namespace {

// Never beyond `hi`, never below `lo`; `lo` wins when the range is empty (a body too
// small for the corner margins).
double clampTo(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

// Moves (x, y) so that a W x H rectangle lies inside `area`, left and bottom edges first.
void keepInside(double& x, double& y, const SizeU& size, const RectU& area) {
    x = std::max(x, area.minX());
    y = std::max(y, area.minY());
    if (x + size.width > area.maxX()) {
        x = area.maxX() - size.width;
    }
    if (y + size.height > area.maxY()) {
        y = area.maxY() - size.height;
    }
}

struct Vec {
    double x;
    double y;
};

Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}

}  // namespace

int drawnRectEdge(int rectEdge) {
    switch (rectEdge) {
        case 1:
            return 2;
        case 3:
            return 4;
        case 5:
            return 6;
        case 7:
            return 0;
        default:
            return rectEdge;
    }
}

PopoverPlacement placePopover(const PopoverPlacementInput& in) {
    // The part of the target inside the view; the whole view when nothing is left.
    RectU t = in.target.intersected(in.viewBounds);
    if (t.isEmpty()) {
        t = in.viewBounds;
    }

    // The arrow's distance from its corner, on the vertical (cy) and horizontal (cx) sides.
    const double limitX = in.bodySize.width - 2 * kPopoverCornerMargin;
    const double limitY = in.bodySize.height - 2 * kPopoverCornerMargin;
    double cx = 0;
    double cy = 0;
    if (in.valueFromCorner >= 0) {
        cx = std::min(in.valueFromCorner, limitX);
        cy = std::min(in.valueFromCorner, limitY);
    } else {
        cx = limitX * 0.5;
        cy = limitY * 0.5;
    }

    // The popover on side E of the target carries its arrow on the opposite side.
    int edge = in.rectEdge;
    switch (in.rectEdge) {
        case 0:
            edge = 4;
            break;
        case 4:
            edge = 0;
            break;
        case 2:
            edge = 6;
            break;
        case 6:
            edge = 2;
            break;
        default:
            break;
    }

    const RectU s{t.x + in.viewScreenX, t.y + in.viewScreenY, t.width, t.height};
    const double w = in.size.width;
    const double h = in.size.height;
    // The corner margin and the body inset, less half a point: the tip then lies within
    // half a point of the middle of the target's side.
    const double reach = 25.0;
    double x = in.originX;
    double y = in.originY;
    switch (edge) {
        case 0:
            x = s.maxX();
            y = s.y + s.height / 2 - h + cy + reach;
            break;
        case 6:
            x = s.x + s.width / 2 - (cx + reach);
            y = s.maxY();
            break;
        case 4:
            x = s.x - w;
            y = s.y + s.height / 2 - (cy + reach);
            break;
        case 2:
            x = s.x + s.width / 2 + cx + reach - w;
            y = s.y - h;
            break;
        default:
            break;
    }

    const double x0 = x;
    const double y0 = y;
    keepInside(x, y, in.size, in.screenArea);
    const double dx = x - x0;
    const double dy = y - y0;

    // Keep the arrow on the target after the shift.
    switch (edge) {
        case 0:
            cy = clampTo(cy + dy, 0, limitY);
            break;
        case 4:
            cy = limitY - clampTo(limitY - cy + dy, 0, limitY);
            break;
        case 2:
            cx = clampTo(cx + dx, 0, limitX);
            break;
        case 6:
            cx = limitX - clampTo(limitX - cx + dx, 0, limitX);
            break;
        default:
            break;
    }

    // Pushed over the target (or the target is off the screen): the other side.
    const RectU placed{x, y, w, h};
    if (placed.intersects(s) || !s.intersects(in.screenArea)) {
        if (edge == 0 && dx < 0) {
            edge = 4;
            x = s.x - w;
            cy = limitY - cy;
        } else if (edge == 4 && dx > 0) {
            edge = 0;
            x = s.maxX();
            cy = limitY - cy;
        } else if (edge == 2 && dy > 0) {
            edge = 6;
            y = s.maxY();
            cx = limitX - cx;
        } else if (edge == 6 && dy < 0) {
            edge = 2;
            y = s.y - h;
            cx = limitX - cx;
        }
    }
    keepInside(x, y, in.size, in.screenArea);

    PopoverPlacement out;
    out.frame = {x, y, w, h};
    out.rectEdge = edge;
    out.valueFromCorner = (edge == 0 || edge == 4) ? cy : cx;
    out.targetOnScreen = s;
    return out;
}

QPainterPath balloonPath(const RectU& body, int rectEdge, double distance) {
    // Corners in clockwise order from the bottom-left; side k runs from corner k to k + 1
    // (0 left, 1 top, 2 right, 3 bottom).
    const std::array<Vec, 4> corners{Vec{body.minX(), body.minY()}, Vec{body.minX(), body.maxY()},
                                     Vec{body.maxX(), body.maxY()}, Vec{body.maxX(), body.minY()}};
    const std::array<Vec, 4> along{Vec{0, 1}, Vec{1, 0}, Vec{0, -1}, Vec{-1, 0}};
    const std::array<double, 4> length{body.height, body.width, body.height, body.width};
    auto corner = [&](int i) { return corners[std::size_t(i % 4)]; };
    auto dir = [&](int i) { return along[std::size_t(i % 4)]; };

    const int side = (drawnRectEdge(rectEdge) / 2) % 4;
    const Vec u = dir(side);
    const Vec outward{-u.y, u.x};
    const double len = length[std::size_t(side)];
    double fromEnd = len / 2;
    if (len >= 2 * kPopoverCornerMargin) {
        fromEnd = clampTo(distance, kPopoverCornerMargin, len - kPopoverCornerMargin);
    }
    const Vec centre = corner(side + 1) - u * fromEnd;

    QPainterPath path;
    auto moveTo = [&](Vec p) { path.moveTo(p.x, p.y); };
    auto lineTo = [&](Vec p) { path.lineTo(p.x, p.y); };
    const Vec start = centre - u * kPopoverArrowHalfWidth;
    moveTo(start);
    lineTo(centre + outward * kPopoverArrowDepth);
    lineTo(centre + u * kPopoverArrowHalfWidth);
    lineTo(corner(side + 1) - u * kPopoverCornerRadius);
    const double toControl = kPopoverCornerRadius - kPopoverCornerControl;
    for (int j = 1; j <= 4; ++j) {
        const Vec c = corner(side + j);
        const Vec in = dir(side + j - 1);
        const Vec out = dir(side + j);
        const Vec c1 = c - in * toControl;
        const Vec c2 = c + out * toControl;
        const Vec end = c + out * kPopoverCornerRadius;
        path.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        if (j < 4) {
            lineTo(corner(side + j + 1) - out * kPopoverCornerRadius);
        }
    }
    path.closeSubpath();
    return path;
}

}  // namespace ztq
