// View frames over QWidget geometry.
//
//   ViewFrames::setFrame(view, frame)   sets a view's frame (y-up in its container),
//                         lets its children follow by their autoresizing masks and posts
//                         "ViewFrameDidChangeNotification" for every view whose frame
//                         changed (sender: the QWidget*), synchronously, children first
//   ViewFrames::frame / bounds          the frame as set (fractions kept), the bounds
//   setAutoresizingMask, setAutoresizesSubviews, setFlipped
//   ViewFrames::track(window)           a top-level resized by the user or the window
//                                       manager takes the same path
//
// A view's container is its parent widget, or the primary screen for a window. Frames
// are y-up unless the container is flipped (setFlipped), where y runs down as in Qt.
// Fractional and negative frames are kept beside the rounded, clamped geometry, so a
// container that shrinks to nothing and grows back restores its views exactly; a
// geometry changed behind our back (a plain QWidget::setGeometry) wins over the kept
// frame. Main thread only. No QLayout may manage a view whose frame is set here.
#pragma once

#include <QWidget>

#include "uikit/Autoresize.h"
#include "uikit/RectU.h"

namespace ztq {

inline constexpr const char* kViewFrameDidChangeNotification = "ViewFrameDidChangeNotification";

class ViewFrames {
public:
    static void setFrame(QWidget* view, const RectU& frame);
    static void setFrameOrigin(QWidget* view, double x, double y);
    static void setFrameSize(QWidget* view, SizeU size);
    static RectU frame(const QWidget* view);
    // {0, 0, width, height} of the frame.
    static RectU bounds(const QWidget* view);

    static void setAutoresizingMask(QWidget* view, unsigned mask);
    static unsigned autoresizingMask(const QWidget* view);
    // Whether the children follow when the view's size changes; on by default.
    static void setAutoresizesSubviews(QWidget* view, bool on);
    static bool autoresizesSubviews(const QWidget* view);
    // A flipped view's children have y-down frames (y from its top edge).
    static void setFlipped(QWidget* view, bool flipped);
    static bool isFlipped(const QWidget* view);

    // Rounded Qt geometry of a y-down rectangle (sizes clamped to 0).
    static QRect toGeometry(const QRectF& r);

    // Makes resizes of the window that do not come through setFrame re-lay out its
    // children and post the notification. setFrame on a window does this itself.
    static void track(QWidget* window);

    // Posts the notification for `view` (for code that moves whole areas by hand).
    static void postFrameDidChange(QWidget* view);
};

}  // namespace ztq
