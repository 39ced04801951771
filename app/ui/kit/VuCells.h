// The cells that draw the application's buttons and segmented controls through VuUI.
// A cell turns the control's state into the kit's drawing-flags word (a pure function of
// ControlState and the cell's own fields) and calls one kit method. Cells hold no widget;
// the buttons in VuButtons.h own one each.
#pragma once

#include <QImage>
#include <QString>
#include <QVariantAnimation>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VuUI.h"

namespace ztq {

// What a cell needs to know of its control.
struct ControlState {
    bool flipped = false;
    bool highlighted = false;  // pressed
    bool enabled = true;
    bool focused = false;  // the window is key and the control is its first responder
    bool on = false;       // the control's value is non-zero
    bool showsStateByContents = false;
    bool rollover = false;  // a VuButton under the mouse
};

// Bits every cell sets: flipped, highlighted, disabled (unless the cell never shows it), focus.
uint32_t commonCellFlags(const ControlState& s, bool withDisabled = true);

class VuButtonCell {
public:
    virtual ~VuButtonCell() = default;
    virtual uint32_t drawingFlags(const ControlState& s) const { return commonCellFlags(s); }
    // Draws into the painter's device; `frame` is y-up in it.
    virtual void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                               const ControlState& s) const = 0;
    // The kit's best size for the title; none for cells without a size calculator.
    virtual std::optional<SizeU> bestSize(const QString& /*title*/) const { return std::nullopt; }
    // Tool-tip text of the cell; empty for none.
    virtual QString toolTipString() const { return {}; }
    // The control's state changed (checked or not); `redraw` asks the control to repaint.
    virtual void setState(bool /*on*/, const std::function<void()>& /*redraw*/) {}
};

class VuRoundedButtonCell : public VuButtonCell {
public:
    uint32_t drawingFlags(const ControlState& s) const override { return commonCellFlags(s, false); }
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;
};

class VuArrowButtonCell : public VuButtonCell {
public:
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;
    std::optional<SizeU> bestSize(const QString& title) const override;
};

class VuColoredPushButtonCell : public VuButtonCell {
public:
    uint32_t style() const { return mStyle; }
    void setStyle(uint32_t style) { mStyle = style; }
    // Image set whose column 0 stands beside the title; none without.
    std::optional<uint32_t> imageIndex() const { return mImageIndex; }
    void setImageIndex(std::optional<uint32_t> index) { mImageIndex = index; }
    double minSize() const { return mMinSize; }
    void setMinSize(double width) { mMinSize = width; }

    uint32_t drawingFlags(const ControlState& s) const override;
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;
    std::optional<SizeU> bestSize(const QString& title) const override;

private:
    uint32_t mStyle = 0;
    std::optional<uint32_t> mImageIndex;
    double mMinSize = 0;
};

class VuImageButtonCell : public VuButtonCell {
public:
    uint32_t imageIndex() const { return mImageIndex; }
    void setImageIndex(uint32_t set) { mImageIndex = set; }
    void setToolTipString(const QString& text) { mToolTipString = text; }
    QString toolTipString() const override { return mToolTipString; }

    uint32_t drawingFlags(const ControlState& s) const override;
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;

private:
    uint32_t mImageIndex = 0;
    QString mToolTipString;
};

class VuPreviewButtonCell : public VuButtonCell {
public:
    const QImage& image() const { return mImage; }
    void setImage(const QImage& image) { mImage = image; }

    uint32_t drawingFlags(const ControlState& s) const override;
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;

private:
    QImage mImage;
};

// A disclosure triangle ("btn_expandor.png" at x 15, centred) that turns a quarter to the
// right when on, animated, at half opacity when disabled; the kit draws the title.
class VuTriangleButtonCell : public VuButtonCell {
public:
    static constexpr double kTurnDuration = 0.25;
    VuTriangleButtonCell();

    uint32_t drawingFlags(const ControlState& s) const override;
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;
    void setState(bool on, const std::function<void()>& redraw) override;

    // Degrees the triangle stands turned now, and where it is turning to.
    double angle() const { return mAngle; }
    double targetAngle() const { return mTarget; }
    // The triangle's rectangle (y-up) in a control of the given size; empty without the image.
    static RectU triangleFrame(SizeU control);

private:
    double mAngle = 0;
    double mTarget = 0;
    std::unique_ptr<QVariantAnimation> mTurn;
};

class VuMenuButtonCell : public VuButtonCell {
public:
    void drawWithFrame(QPainter& p, const RectU& frame, const QString& title,
                       const ControlState& s) const override;
    std::optional<SizeU> bestSize(const QString& title) const override;
};

// One segment of a segmented control.
struct Segment {
    QString label;
    double width = 0;  // 0: an equal share of the width the fixed segments leave
    bool enabled = true;
    bool selected = false;
    int tag = 0;  // what the segment stands for, as its owner numbers them
};

class VuSegmentedCell {
public:
    static constexpr double kControlHeight = 31;
    // Flags of segment i: the control's flipped bit, highlight, disabled, focus on the key
    // segment of a focused control, selected, first and last.
    static uint32_t segmentFlags(int i, const std::vector<Segment>& segments, const ControlState& control,
                                 int highlightedSegment, int keySegment);
    // The segments' frames left to right from the frame's origin, as high as the frame.
    static std::vector<RectU> segmentFrames(const RectU& frame, const std::vector<Segment>& segments);
    static void drawWithFrame(QPainter& p, const RectU& frame, const std::vector<Segment>& segments,
                              const ControlState& control, int highlightedSegment, int keySegment);
};

}  // namespace ztq
