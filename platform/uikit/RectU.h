// Rectangles in y-up coordinates (origin at the bottom-left of the containing view),
// the form the window layouts are written in. Converted to Qt's y-down geometry once,
// at the widget boundary:  y_qt = H - y - h  (H: the height of the containing view).
#pragma once

#include <QRect>
#include <QRectF>

#include <algorithm>

namespace ztq {

struct SizeU {
    double width = 0;
    double height = 0;
    friend bool operator==(const SizeU&, const SizeU&) = default;
};

struct PointU {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointU&, const PointU&) = default;
};

struct RectU {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    SizeU size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Overlap of two non-empty rectangles (touching edges do not intersect).
    bool intersects(const RectU& o) const {
        return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    // The common part; an all-zero rectangle when they do not intersect.
    RectU intersected(const RectU& o) const {
        if (!intersects(o)) {
            return {};
        }
        const double l = std::max(x, o.x);
        const double b = std::max(y, o.y);
        return {l, b, std::min(maxX(), o.maxX()) - l, std::min(maxY(), o.maxY()) - b};
    }
    bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
    bool contains(PointU p) const { return contains(p.x, p.y); }
    // Shrunk by dx, dy on every side (grown for negative values).
    RectU insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }

    // y-down rectangle inside a container of height `containerHeight`, and back.
    QRectF toQt(double containerHeight) const { return {x, containerHeight - y - height, width, height}; }
    static RectU fromQt(const QRectF& r, double containerHeight) {
        return {r.x(), containerHeight - r.y() - r.height(), r.width(), r.height()};
    }
    static RectU fromQt(const QRect& r, double containerHeight) { return fromQt(QRectF(r), containerHeight); }

    friend bool operator==(const RectU&, const RectU&) = default;
};

}  // namespace ztq
