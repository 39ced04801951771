// The views the application's windows are built of, drawn by the kit:
//
//   VuTypedView and the named panels   a background type of VuUI over the bounds
//     Top_HeaderView, Scan_HeaderView  + 2 points of black at 0.09 along the bottom
//     Top_StepHeaderView, Top_FavoritHeaderView  + a click goes to a related button
//   VuColoedView        a colour over the bounds; in wrap mode a click-catching shield
//   VuSettingGridView   a setting row that grows to its wrapped label (performLayout)
//   VuScroller          an 8-point drawn scroll bar
//   VuSlider            a drawn slider 28 high, its look and knob in VuSliderCell
//
// The rules they follow are plain functions on y-up rectangles, below each class.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "VuUI.h"

namespace ztq {

class VuTypedView : public QWidget {
public:
    explicit VuTypedView(int type, QWidget* parent = nullptr);
    int viewType() const { return mType; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mType;
};

// Keeps a translucent black strip of 2 points under its drawn background.
class VuLayerHeaderView : public VuTypedView {
public:
    static constexpr double kShadowHeight = 2;
    static constexpr double kShadowAlpha = 0.09;
    explicit VuLayerHeaderView(int type, QWidget* parent = nullptr) : VuTypedView(type, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A click goes to the first of its two related buttons that is enabled.
class VuClickableHeaderView : public VuTypedView {
public:
    explicit VuClickableHeaderView(int type, QWidget* parent = nullptr) : VuTypedView(type, parent) {}
    QWidget* relatedView() const { return mRelatedView; }
    QWidget* relatedView2() const { return mRelatedView2; }
    void setRelatedViews(QWidget* first, QWidget* second);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> mRelatedView;
    QPointer<QWidget> mRelatedView2;
};

template <int Type, class Base = VuTypedView>
class VuPanelView : public Base {
public:
    explicit VuPanelView(QWidget* parent = nullptr) : Base(Type, parent) {}
};

using Top_HeaderView = VuPanelView<0, VuLayerHeaderView>;
using Top_StepHeaderView = VuPanelView<1, VuClickableHeaderView>;
using Top_FavoritHeaderView = VuPanelView<2, VuClickableHeaderView>;
using Top_StepScan_BaseView = VuPanelView<3>;
using Top_FavoritScan_BaseView = VuPanelView<4>;
using Scan_HeaderView = VuPanelView<5, VuLayerHeaderView>;
using Scan_SeparateView = VuPanelView<6>;
using Scan_ImageProc_HeaderView = VuPanelView<7>;
using Scan_ImageProc_BaseView = VuPanelView<8>;
using Scan_InfoView = VuPanelView<9>;
using EditImage_ShrinkView = VuPanelView<10>;
using EditImage_Header_BackView = VuPanelView<11>;
using EditImage_ContentView = VuPanelView<12>;

class VuColoedView : public QWidget {
public:
    explicit VuColoedView(QWidget* parent = nullptr);

    std::optional<QColor> color() const { return mColor; }
    void setColor(std::optional<QColor> color);
    bool wrapMode() const { return mWrapMode; }
    // In wrap mode the view swallows the pointer, runs its click block on a press and
    // keeps the keyboard focus once it has it.
    void setWrapMode(bool wrap);
    const std::function<void()>& clickActionBlock() const { return mClickActionBlock; }
    void setClickActionBlock(std::function<void()> block) { mClickActionBlock = std::move(block); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<QColor> mColor;
    bool mWrapMode = false;
    std::function<void()> mClickActionBlock;
};

// --- setting rows ---

// Index of the row's label: the smallest left edge, compared as whole numbers, the
// first found on a tie; -1 for none.
int settingRowLabelIndex(const std::vector<RectU>& frames);
// Index of the row's control: the largest left edge above 0; -1 for none.
int settingRowControlIndex(const std::vector<RectU>& frames);

struct SettingRowLayout {
    RectU row;
    RectU label;
    std::optional<RectU> control;
};
// The row grown by what the label's wrapped text needs beyond its height, the label
// taking that height, the control (when not the label) centred in the grown row.
SettingRowLayout settingRowLayout(const RectU& row, const RectU& label, std::optional<RectU> control,
                                  bool controlIsLabel, double neededHeight);

class VuSettingGridView : public VuTypedView {
public:
    static constexpr double kLabelInset = 4;
    explicit VuSettingGridView(QWidget* parent = nullptr) : VuTypedView(13, parent) {}
    // Wraps the label and grows the row to it; called once the texts are in.
    void performLayout();
};

// --- scroller ---

// A part rectangle of the platform's, pressed to the scroller's edge and 8 thick; the
// knob slot is 2 shorter at both ends along the scrolling direction.
RectU scrollerPartRect(const RectU& platformRect, bool isHoriz, bool isKnobSlot);

inline constexpr char kScrollerHideDidChangeNotification[] = "ScrollerHideDidChange";

class VuScroller : public QScrollBar {
public:
    static constexpr double kWidth = 8;
    explicit VuScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    static double scrollerWidth() { return kWidth; }
    bool isHoriz() const { return orientation() == Qt::Horizontal; }
    void setIsHoriz(bool horiz) { setOrientation(horiz ? Qt::Horizontal : Qt::Vertical); }
    int scrollerStyle() const { return mStyle; }
    void setScrollerStyle(int style);

    // y-up in the scroller: the knob slot and the knob.
    RectU knobSlotRect() const;
    RectU knobRect() const;
    // The scroll area this scroller belongs to, or null.
    QWidget* enclosingScrollView() const;

    // Posts "ScrollerHideDidChange" (sender: the scroll area) after every change.
    void setVisible(bool visible) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RectU platformPart(int subControl) const;
    int mStyle = 0;
};

// --- slider ---

// x of the knob: round((v - min) * (w - 28) / (max - min)), 0 when max <= min.
double sliderKnobX(double value, double minimum, double maximum, double controlWidth);

class VuSliderCell {
public:
    static constexpr double kKnobSize = 28;
    int style() const { return mStyle; }
    void setStyle(int style) { mStyle = style; }
    RectU knobRect(double value, double minimum, double maximum, double controlWidth) const {
        return {sliderKnobX(value, minimum, maximum, controlWidth), 0, kKnobSize, kKnobSize};
    }
    uint32_t drawingFlags(bool pressed, bool enabled, bool focused) const;

private:
    int mStyle = 0;
};

class VuSlider : public QSlider {
public:
    explicit VuSlider(QWidget* parent = nullptr);

    VuSliderCell& cell() { return mCell; }
    const VuSliderCell& cell() const { return mCell; }
    // The step of an arrow key pressed without Shift or Alt (0: the single step).
    int altIncrementValue() const { return mAltIncrement; }
    void setAltIncrementValue(int step) { mAltIncrement = step; }
    RectU knobRect() const;
    // Height 28, origin and width kept.
    void fitHeight();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueAtX(double x) const;
    VuSliderCell mCell;
    int mAltIncrement = 0;
    double mGrab = -1;  // where the knob was taken, from its left edge
};

}  // namespace ztq
