/*
 * Translates a ControlState into drawing flags and passes them with the frame to the VuUI routines
 * that paint. Button cells build on commonCellFlags and add their own style, image or on bits in
 * drawingFlags, which drawWithFrame calls on each paint. The triangle cell also keeps an angle
 * between paints: setState animates it and requests redraws, and drawWithFrame reads it. The
 * segmented cell's functions work purely from their arguments, so a caller must pass the same
 * segments and bounds for drawing and hit testing.
 */
#include "VuCells.h"

#include <QPixmap>

#include <algorithm>

#include "uikit/UiResources.h"
#include "uikit/ViewAnimation.h"

namespace ztq {

using namespace drawflags;

// Each bit is set independently of the others. Passing false for withDisabled leaves out only the
// disabled bit.
uint32_t commonCellFlags(const ControlState& s, bool withDisabled) {
    uint32_t f = 0;
    if (s.flipped) {
        f |= kFlipped;
    }
    if (s.highlighted) {
        f |= kPressed;
    }
    if (withDisabled && !s.enabled) {
        f |= kDisabled;
    }
    if (s.focused) {
        f |= kFocus;
    }
    return f;
}

void VuRoundedButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString&,
                                        const ControlState& s) const {
    VuUI::drawRoundedButtonWithFrame(p, frame, drawingFlags(s));
}

void VuArrowButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                                      const ControlState& s) const {
    VuUI::drawArrowButtonWithFrame(p, frame, title, drawingFlags(s));
}

std::optional<SizeU> VuArrowButtonCell::bestSize(const QString& title) const {
    return VuUI::calcBestArrowButtonSizeWithTitle(title);
}

uint32_t VuColoredPushButtonCell::drawingFlags(const ControlState& s) const {
    // Style and image index are packed on top of the common bits; a cell with no image index
    // passes 0.
    return withImage(withStyle(commonCellFlags(s), mStyle), mImageIndex.value_or(0));
}

void VuColoredPushButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                                            const ControlState& s) const {
    VuUI::drawColoredPushButtonWithFrame(p, frame, title, drawingFlags(s));
}

std::optional<SizeU> VuColoredPushButtonCell::bestSize(const QString& title) const {
    return VuUI::calcColoredPushButtonButtonSizeWithTitle(title, mMinSize);
}

namespace {
uint32_t stateFlags(const ControlState& s, bool needsContents) {
    uint32_t f = commonCellFlags(s);
    // With needsContents the on bit also requires showsStateByContents. For a state that is on
    // without it, the image cell gets no kOn while the preview cell does.
    if (s.on && (s.showsStateByContents || !needsContents)) {
        f |= kOn;
    }
    if (s.rollover) {
        f |= kRollover;
    }
    return f;
}
}  // namespace

uint32_t VuImageButtonCell::drawingFlags(const ControlState& s) const {
    // The image index travels in the style field here, unlike in the coloured push cell, which
    // uses withImage.
    return withStyle(stateFlags(s, true), mImageIndex);
}

void VuImageButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString&,
                                      const ControlState& s) const {
    VuUI::drawImageButtonWithFrame(p, frame, drawingFlags(s));
}

uint32_t VuPreviewButtonCell::drawingFlags(const ControlState& s) const {
    return stateFlags(s, false);
}

void VuPreviewButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString&,
                                        const ControlState& s) const {
    VuUI::drawPreviewButtonWithFrame(p, frame, mImage, drawingFlags(s));
}

VuTriangleButtonCell::VuTriangleButtonCell() : mTurn(std::make_unique<QVariantAnimation>()) {}

uint32_t VuTriangleButtonCell::drawingFlags(const ControlState& s) const {
    uint32_t f = commonCellFlags(s);
    if (s.on && s.showsStateByContents) {
        f |= kOn;
    }
    return f;
}

// The result is relative to the control, not to the painter: 15 from the left and centred
// vertically, so a picture 11 high in a 29 high control gets y 9.
RectU VuTriangleButtonCell::triangleFrame(SizeU control) {
    const QPixmap image = imageNamed("btn_expandor.png");
    if (image.isNull()) {
        return {};
    }
    const QSizeF size = image.deviceIndependentSize();
    return {15, (control.height - size.height()) / 2, size.width(), size.height()};
}

void VuTriangleButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                                         const ControlState& s) const {
    const QPixmap image = imageNamed("btn_expandor.png");
    if (!image.isNull()) {
        const RectU t = triangleFrame(frame.size());
        const RectU at{frame.x + t.x, frame.y + t.y, t.width, t.height};
        // A flipped control already counts y downwards, as the painter does. Otherwise the
        // rectangle is y-up and is converted using the device's height.
        const QRectF q = s.flipped ? QRectF(at.x, at.y, at.width, at.height)
                                   : at.toQt(p.device() ? p.device()->height() : 0);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(s.enabled ? 1.0 : 0.5);
        // Moving the origin to the picture's centre makes it turn in place; without this it would
        // swing around the painter's corner. The restore below keeps the rotation and the half
        // opacity from reaching the title drawn next.
        p.translate(q.center());
        p.rotate(mAngle);
        p.drawPixmap(QRectF(-q.width() / 2, -q.height() / 2, q.width(), q.height()), image,
                     QRectF(image.rect()));
        p.restore();
    }
    VuUI::drawTriangleButtonWithFrame(p, frame, title, drawingFlags(s));
}

// Turns the triangle to 90 degrees for on and 0 for off. The old run is stopped and its connection
// dropped first, because every turn connects a new handler with its own redraw and earlier ones
// would pile up.
void VuTriangleButtonCell::setState(bool on, const std::function<void()>& redraw) {
    mTurn->stop();
    QObject::disconnect(mTurn.get(), nullptr, nullptr, nullptr);
    mTarget = on ? 90 : 0;
    const double duration = kTurnDuration * ViewAnimation::durationScale();
    // With animation scaled to nothing, or the angle already at its target, the state is set at
    // once and redrawn within this call.
    if (duration <= 0 || mAngle == mTarget) {
        mAngle = mTarget;
        if (redraw) {
            redraw();
        }
        return;
    }
    // Starts from the angle now shown, so a turn reversed at 30 degrees runs from 30 back to 0
    // without a jump, over the full duration.
    mTurn->setStartValue(mAngle);
    mTurn->setEndValue(mTarget);
    mTurn->setDuration(static_cast<int>(duration * 1000));
    mTurn->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(mTurn.get(), &QVariantAnimation::valueChanged, [this, redraw](const QVariant& v) {
        mAngle = v.toDouble();
        if (redraw) {
            redraw();
        }
    });
    // The default policy keeps the animation object after it ends, as mTurn owns it and the next
    // turn reuses it.
    mTurn->start();
}

void VuMenuButtonCell::drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                                     const ControlState& s) const {
    VuUI::drawMenuButtonWithFrame(p, frame, title, drawingFlags(s));
}

std::optional<SizeU> VuMenuButtonCell::bestSize(const QString& title) const {
    return VuUI::calcMenuButtonButtonSizeWithTitle(title);
}

// Pressed and focus belong to single segments here, so commonCellFlags is not used. An index of -1
// for the pressed segment matches none, and a lone segment gets both the first and the last flag.
uint32_t VuSegmentedCell::segmentFlags(int i, const std::vector<Segment>& segments,
                                       const ControlState& control, int highlightedSegment, int keySegment) {
    const int n = static_cast<int>(segments.size());
    if (i < 0 || i >= n) {
        return 0;
    }
    uint32_t f = control.flipped ? kFlipped : 0;
    if (i == highlightedSegment) {
        f |= kPressed;
    }
    if (!segments[i].enabled || !control.enabled) {
        f |= kDisabled;
    }
    if (control.focused && i == keySegment) {
        f |= kFocus;
    }
    if (segments[i].selected) {
        f |= kOn;
    }
    if (i == 0) {
        f |= kFirstSegment;
    }
    if (i == n - 1) {
        f |= kLastSegment;
    }
    return f;
}

std::vector<RectU> VuSegmentedCell::segmentFrames(const RectU& frame, const std::vector<Segment>& segments) {
    double fixed = 0;
    int shared = 0;
    for (const Segment& s : segments) {
        if (s.width > 0) {
            fixed += s.width;
        } else {
            ++shared;
        }
    }
    // Segments without a positive width split what the fixed ones leave: in 300, widths 100, 0 and
    // 0 give 100 each, starting at 0, 100 and 200. If the fixed widths exceed the frame the share
    // is 0, not negative, and the row runs past the right edge.
    const double share = shared > 0 ? std::max(0.0, frame.width - fixed) / shared : 0;
    std::vector<RectU> out;
    double x = frame.x;
    for (const Segment& s : segments) {
        const double w = s.width > 0 ? s.width : share;
        out.push_back({x, frame.y, w, frame.height});
        x += w;
    }
    return out;
}

void VuSegmentedCell::drawWithFrame(QPainter& p, const RectU& frame, const std::vector<Segment>& segments,
                                    const ControlState& control, int highlightedSegment, int keySegment) {
    // One frame comes back per segment in the same order, which lets the loop use one index for
    // both.
    const std::vector<RectU> frames = segmentFrames(frame, segments);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        VuUI::drawSegmentWithFrame(
            p, frames[i], segments[i].label,
            segmentFlags(static_cast<int>(i), segments, control, highlightedSegment, keySegment));
    }
}

}  // namespace ztq
