// The preview's geometry in the view's own flipped coordinates (y grows downwards):
// the picture and crop rectangles, the crop handles and the angle grip, and the steps of
// the crop, angle, zoom and pan drags. Pure functions, no widgets.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "uikit/RectU.h"

namespace qmk::PreviewGeometry {

using ztq::PointU;
using ztq::RectU;
using ztq::SizeU;

inline constexpr double kPictureInset = 23;
inline constexpr double kCropMinPixels = 60;
inline constexpr double kCropMinRatio = 0.01;
inline constexpr double kKnobSize = 20;
inline constexpr double kMoveGripSide = 60;
inline constexpr double kSkewGripTop = 110;
inline constexpr double kPointsPerDegree = 10;
inline constexpr double kMaxDegree = 10;
inline constexpr double kMinScale = 1;
inline constexpr double kMaxScale = 4;
inline constexpr double kGridStep = 20;
inline constexpr double kPanMinStep = 2;

// Handle indexes of knobRects.
enum Knob { kTopLeft, kTopRight, kBottomRight, kBottomLeft, kTop, kRight, kBottom, kLeft, kMove, kKnobCount };

// The picture inside `bounds`: the wanted size (srcFit × scale) unless it does not fit
// the bounds inset by 23, then fitted keeping its ratio; centred. Zero without a picture.
RectU pictureRect(SizeU bounds, SizeU srcFitImageSize, double scale, bool hasPicture);
RectU cropRect(const RectU& picture, const RectU& ratio);
// The crop's fraction of the picture; zero where the picture has no size.
RectU ratioOfCrop(const RectU& crop, const RectU& picture);
// 60 pixels of the page per axis, at least 0.01; 1.0 while the page has no size.
SizeU ratioOfCropMinSize(SizeU realImageSize);

std::array<RectU, kKnobCount> knobRects(const RectU& crop);
// The move grip first, then handles 0 to 7; -1 when none.
int knobUnderPoint(const RectU& crop, PointU p);
RectU skewRect(const RectU& visible, SizeU gripSize);

// One step of a handle drag: `crop0` at the press, `p` the pointer now, `press` the pointer
// at the press (for the move grip), `minRatio` from ratioOfCropMinSize.
RectU dragCrop(int knob, const RectU& crop0, const RectU& picture, SizeU minRatio, PointU press, PointU p);
// The angle after the pointer moved `dx` points, within ±10 degrees.
double dragDegree(double degree, double dx);
// The zoom after `notches` wheel notches (0.1 a notch), within 1 ... 4.
double wheelScale(double scale, double notches);
// A pan step: the pointer's offset when it moved at least 2 points in x or y, else none.
std::optional<PointU> panStep(PointU last, PointU now);
// The positions of the 1-point grid lines along one axis of the crop (origin, length).
std::vector<double> gridLines(double origin, double length);
// The scroll origin that keeps the visible centre's relative place after a resize.
PointU zoomScrollPoint(const RectU& visible, SizeU oldSize, SizeU newSize);

}  // namespace qmk::PreviewGeometry
