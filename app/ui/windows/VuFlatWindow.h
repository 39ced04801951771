// Frameless drawn windows:
//
//   VuFlatWindow             a VuWindow without a frame or shadow, transparent outside
//                            what its content draws, moved by dragging its background;
//                            it rests at baseAlpha
//   VuFlatWindowContentView  draws the kit's panel (style 0) or alert (style 1) look;
//                            posts "MouseMovedInFlatWindowContentViewDidChange" on every
//                            mouse move, enter and exit in it, and in style 0 with
//                            isChangeAlpha makes its flat window opaque while hovered
//   WindowBackgroundDrag     the drag that moves a window by its background
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "VuWindow.h"

namespace ztq {

inline constexpr char kMouseMovedInFlatWindowContentViewDidChangeNotification[] =
    "MouseMovedInFlatWindowContentViewDidChange";

// Moves `window` while the left button drags on a part of it that takes no press itself.
class WindowBackgroundDrag : public QObject {
public:
    explicit WindowBackgroundDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mWindow;
    QPoint mGrab;
    bool mDragging = false;
};

class VuFlatWindow : public VuWindow {
    Q_OBJECT
public:
    explicit VuFlatWindow(QWidget* parent = nullptr);
    bool isFlatWindow() const override { return true; }
    bool canBecomeKeyWindow() const override { return VuWindow::canBecomeKeyWindow(); }
    bool isMovableByWindowBackground() const { return true; }
};

class VuFlatWindowContentView : public QWidget {
    Q_OBJECT
public:
    explicit VuFlatWindowContentView(QWidget* parent = nullptr);
    ~VuFlatWindowContentView() override;

    int style() const { return mStyle; }
    void setStyle(int style);
    bool isChangeAlpha() const { return mIsChangeAlpha; }
    void setIsChangeAlpha(bool change) { mIsChangeAlpha = change; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mouseDidMove(bool inside);
    int mStyle = 0;
    bool mIsChangeAlpha = false;
};

}  // namespace ztq
