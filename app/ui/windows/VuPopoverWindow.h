// The balloon window that opens beside a panel or button: a frameless, translucent
// top-level whose content view draws a white rounded body with a gray outline and an
// arrow pointing at its target.
//
//   VuPopoverWindow::showPopoverWindow   places it beside the target (PopoverGeometry.h),
//                       then begins it as an animated modal child of the parent window
//   resignKeyWindow     losing key status, Escape and a click on the parent's shield close
//                       it while isValidClose, unless the application's setting check
//                       answers NO: then it is made key again and stays open
//   VuPopoverWindowContentView   the balloon drawing; every popover's content view
//
// Placement works in Qt's logical coordinates, which on the xcb platform are the
// screen's own (no scale-factor division).
#pragma once

#include <QWidget>

#include <functional>

#include "VuWindow.h"
#include "uikit/RectU.h"

namespace qmk {
class PanelModel;
}

namespace ztq {

// What the popover asks of the application before it closes itself.
class SettingValueCheckDelegate {
public:
    virtual ~SettingValueCheckDelegate() = default;
    // NO keeps the popover open. Called with the popover and no panel.
    virtual bool checkSettingValue(QWidget* window, const qmk::PanelModel* panelModel) = 0;
};

class VuPopoverWindowContentView : public QWidget {
public:
    explicit VuPopoverWindowContentView(QWidget* parent = nullptr);

    // Used only when the view is not inside a popover window.
    int rectEdge() const { return mRectEdge; }
    void setRectEdge(int edge) { mRectEdge = edge; }
    double valueFromCorner() const { return mValueFromCorner; }
    void setValueFromCorner(double value) { mValueFromCorner = value; }

    // The bounds inset by 10.5 (y-up): the balloon's body.
    RectU insetFrame() const;
    // The outline drawn now, y-up in the view.
    QPainterPath balloonOutline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int mRectEdge = 0;
    double mValueFromCorner = 10.0;
};

class VuPopoverWindow : public VuWindow {
    Q_OBJECT

public:
    explicit VuPopoverWindow(QWidget* parent = nullptr);

    // Places the popover beside `bounds` (in `view`'s widget coordinates) on side
    // `rectEdge`, the arrow `valueFromCorner` from its corner (negative: centred), marks
    // it closable and begins it, animated, as a modal child of `parent` with
    // `completeBlock` as its close-complete block.
    void showPopoverWindow(QWidget* parent, const QRectF& bounds, QWidget* view, int rectEdge,
                           double valueFromCorner, std::function<void()> completeBlock = {});

    int rectEdge() const { return mRectEdge; }
    void setRectEdge(int edge);
    double valueFromCorner() const { return mValueFromCorner; }
    void setValueFromCorner(double value);

    VuPopoverWindowContentView* contentView() const { return mContentView; }
    bool isPopoverWindow() const override { return true; }
    bool isMovableByWindowBackground() const { return false; }

    void resignKeyWindow() override;
    // Escape: as losing key status.
    void cancelOperation() { resignKeyWindow(); }

    // The application's delegate asked before closing; null: none (the popover closes).
    static void setApplicationDelegate(SettingValueCheckDelegate* delegate);
    static SettingValueCheckDelegate* applicationDelegate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    int mRectEdge = 0;
    double mValueFromCorner = 10.0;
    VuPopoverWindowContentView* mContentView = nullptr;
    bool mInResign = false;
    bool mClosing = false;  // a self-close is under way
};

}  // namespace ztq
