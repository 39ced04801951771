/*
 * Turns sizes and pointer positions into rectangles and back, keeping no state, so a caller passes
 * everything in at each step. The picture rectangle comes first; the crop is kept as fractions of
 * it, laid over it for drawing, then measured back into fractions after a drag. Hit testing uses
 * the same handle rectangles that are handed out for the crop, and the handle index it finds
 * selects the edges a drag moves. The remaining functions are single steps for angle, zoom, pan,
 * grid and scroll position.
 */
#include "PreviewGeometry.h"

#include <algorithm>
#include <cmath>

#include "QmkUtilsMethod.h"

namespace qmk::PreviewGeometry {

RectU pictureRect(SizeU bounds, SizeU srcFitImageSize, double scale, bool hasPicture) {
    if (!hasPicture) {
        return {};
    }
    const SizeU area{bounds.width - 2 * kPictureInset, bounds.height - 2 * kPictureInset};
    const SizeU wanted{srcFitImageSize.width * scale, srcFitImageSize.height * scale};
    // With bounds 1000 x 800 the area is 954 x 754. A wanted 600 x 700 is smaller than its fitted
    // size both ways and stays; a wanted 1200 x 1400 becomes 646 x 754 after the floor, placed at
    // 177, 23.
    const SizeU fitted = QmkUtilsMethod::resizeKeepRatio(wanted, area);
    SizeU size = (wanted.width < fitted.width && wanted.height < fitted.height) ? wanted : fitted;
    size = {std::floor(size.width), std::floor(size.height)};
    return {std::ceil((bounds.width - size.width) / 2), std::ceil((bounds.height - size.height) / 2),
            size.width, size.height};
}

RectU cropRect(const RectU& picture, const RectU& r) {
    return {picture.x + r.x * picture.width, picture.y + r.y * picture.height, r.width * picture.width,
            r.height * picture.height};
}

RectU ratioOfCrop(const RectU& crop, const RectU& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return {};
    }
    return {(crop.x - picture.x) / picture.width, (crop.y - picture.y) / picture.height,
            crop.width / picture.width, crop.height / picture.height};
}

SizeU ratioOfCropMinSize(SizeU real) {
    auto axis = [](double pixels) {
        // A 3000-pixel side gives 0.02 and a 12000-pixel side the floor of 0.01. A 40-pixel side
        // gives 1.5, more than the whole picture, which the last clamp in dragCrop cuts back.
        return pixels > 0 ? std::max(kCropMinPixels / pixels, kCropMinRatio) : 1.0;
    };
    return {axis(real.width), axis(real.height)};
}

std::array<RectU, kKnobCount> knobRects(const RectU& c) {
    const double k = kKnobSize;
    const double h = k / 2;
    const double m = std::min({kMoveGripSide, c.width, c.height});
    // The order must match the Knob enum, since callers index by it. Corner squares are centred on
    // the crop's corners, and the edge bars fill the gaps between them: a 100-wide crop has an
    // 80-wide top bar.
    return {{
        {c.x - h, c.y - h, k, k},
        {c.maxX() - h, c.y - h, k, k},
        {c.maxX() - h, c.maxY() - h, k, k},
        {c.x - h, c.maxY() - h, k, k},
        {c.x + h, c.y - h, c.width - k, k},
        {c.maxX() - h, c.y + h, k, c.height - k},
        {c.x + h, c.maxY() - h, c.width - k, k},
        {c.x - h, c.y + h, k, c.height - k},
        {c.x + (c.width - m) / 2, c.y + (c.height - m) / 2, m, m},
    }};
}

int knobUnderPoint(const RectU& crop, PointU p) {
    const auto knobs = knobRects(crop);
    // On a 30 x 30 crop the move grip covers the whole crop and overlaps the corner squares, so
    // testing it first keeps a small crop movable; its handles still answer outside the crop.
    if (knobs[kMove].contains(p)) {
        return kMove;
    }
    for (int i = 0; i < kMove; ++i) {
        if (knobs[i].contains(p)) {
            return i;
        }
    }
    return -1;
}

RectU skewRect(const RectU& visible, SizeU grip) {
    return {visible.x + (visible.width - grip.width) / 2, visible.y + kSkewGripTop, grip.width, grip.height};
}

// Each step starts from the crop at the press, not from the previous step, so clamping at the
// picture's edge leaves no lasting offset.
RectU dragCrop(int knob, const RectU& c0, const RectU& pic, SizeU minRatio, PointU press, PointU p) {
    if (knob == kMove) {
        RectU r = c0;
        r.x = std::max(pic.x, std::min(c0.x + p.x - press.x, pic.maxX() - c0.width));
        r.y = std::max(pic.y, std::min(c0.y + p.y - press.y, pic.maxY() - c0.height));
        return r;
    }
    double left = c0.x;
    double right = c0.maxX();
    double top = c0.y;
    double bottom = c0.maxY();
    const double mw = minRatio.width * pic.width;
    const double mh = minRatio.height * pic.height;
    if (knob == kTopLeft || knob == kBottomLeft || knob == kLeft) {
        // The outer min puts the minimum width above the pointer: with right at 300 and mw 10, a
        // pointer at 295 leaves left at 290. A corner passes one horizontal and one vertical test,
        // so it moves two edges.
        left = std::min(right - mw, std::max(pic.x, p.x));
    }
    if (knob == kTopRight || knob == kBottomRight || knob == kRight) {
        right = std::max(c0.x + mw, std::min(pic.maxX(), p.x));
    }
    if (knob == kTopLeft || knob == kTopRight || knob == kTop) {
        top = std::min(bottom - mh, std::max(pic.y, p.y));
    }
    if (knob == kBottomRight || knob == kBottomLeft || knob == kBottom) {
        bottom = std::max(c0.y + mh, std::min(pic.maxY(), p.y));
    }
    // Holds the result inside the picture even when the minimum size pushed an edge out of it.
    RectU r{std::max(left, pic.x), std::max(top, pic.y), 0, 0};
    r.width = std::min(right, pic.maxX()) - r.x;
    r.height = std::min(bottom, pic.maxY()) - r.y;
    return r;
}

double dragDegree(double degree, double dx) {
    return std::clamp(degree + dx / kPointsPerDegree, -kMaxDegree, kMaxDegree);
}

double wheelScale(double scale, double notches) {
    return std::clamp(scale + notches / 10.0, kMinScale, kMaxScale);
}

std::optional<PointU> panStep(PointU last, PointU now) {
    const PointU d{now.x - last.x, now.y - last.y};
    if (std::abs(d.x) >= kPanMinStep || std::abs(d.y) >= kPanMinStep) {
        return d;
    }
    return std::nullopt;
}

std::vector<double> gridLines(double origin, double length) {
    // Starts so that one line falls on the centre: for origin 0 and length 100, first is -10 and
    // the seven lines run -10, 10, 30, 50 up to 110. The outer ones can lie beyond the crop.
    const double first = origin + length / 2 - (std::floor((length / 2) / kGridStep) + 1) * kGridStep;
    const int count = static_cast<int>(length / kGridStep) + 2;
    std::vector<double> lines;
    // A negative length can make count negative, which as a size_t would ask for a huge reserve.
    lines.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        lines.push_back(first + i * kGridStep);
    }
    return lines;
}

PointU zoomScrollPoint(const RectU& visible, SizeU oldSize, SizeU newSize) {
    if (oldSize.width <= 0 || oldSize.height <= 0) {
        return {};
    }
    // A 200-wide view at 100 in a 400-wide picture has its centre at 0.5; at 800 wide that gives
    // 400 - 100 = 300. The result is not clamped and can be negative after shrinking.
    const double rx = (visible.x + visible.width / 2) / oldSize.width;
    const double ry = (visible.y + visible.height / 2) / oldSize.height;
    return {rx * newSize.width - visible.width / 2, ry * newSize.height - visible.height / 2};
}

}  // namespace qmk::PreviewGeometry
