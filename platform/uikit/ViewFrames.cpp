/*
 * Stores each view's exact frame as a dynamic property beside its rounded QWidget geometry and
 * converts between the two on access. setFrame() leads to applyFrame(), which records the
 * children's frames, stores the new frame, re-places the children recursively and then posts the
 * notification. A filter on tracked windows takes the same steps for resizes made elsewhere. The
 * order matters: children are measured against the old container height and placed against the new
 * one.
 */
#include "uikit/ViewFrames.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>

#include <optional>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace ztq {
namespace {

constexpr const char* kFrameProperty = "ztqFrame";  // QRectF, y-down in the container
constexpr const char* kMaskProperty = "ztqAutoresizingMask";
constexpr const char* kNoAutoresizeProperty = "ztqNoAutoresizeSubviews";
constexpr const char* kFlippedProperty = "ztqFlipped";
constexpr const char* kTrackedProperty = "ztqFrameTracked";

// The y-down rectangle of the view in its container: the kept one while the geometry
// still matches it, else the geometry.
QRectF qtFrame(const QWidget* view) {
    const QVariant kept = view->property(kFrameProperty);
    if (kept.isValid()) {
        const QRectF r = kept.toRectF();
        // A kept width of 20.4 matches a geometry of 20 and is returned whole; if other code has
        // since set the width to 30, the match fails and the geometry is used.
        if (ViewFrames::toGeometry(r) == view->geometry()) {
            return r;
        }
    }
    return QRectF(view->geometry());
}

bool containerFlipped(const QWidget* view) {
    return !view->isWindow() && view->parentWidget() != nullptr &&
           ViewFrames::isFlipped(view->parentWidget());
}

// The height y is mirrored in. On a 1080 high screen, a window at Qt y 100 and 300 high has y-up
// origin 680. Without a screen the height counts as 0.
double containerHeight(const QWidget* view) {
    if (view->isWindow() || view->parentWidget() == nullptr) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? screen->geometry().height() : 0.0;
    }
    // Uses the parent's kept height, with its fraction, not the rounded one, so conversions there
    // and back agree.
    return qtFrame(view->parentWidget()).height();
}

RectU toFrame(const QRectF& q, const QWidget* view) {
    if (containerFlipped(view)) {
        return {q.x(), q.y(), q.width(), q.height()};
    }
    return RectU::fromQt(q, containerHeight(view));
}

QRectF toQtFrame(const RectU& f, const QWidget* view) {
    if (containerFlipped(view)) {
        return {f.x, f.y, f.width, f.height};
    }
    return f.toQt(containerHeight(view));
}

void store(QWidget* view, const QRectF& q) {
    // The property goes first: move and resize events caused by setGeometry then find a matching
    // frame, and WindowResizeFilter does not lay out a second time.
    view->setProperty(kFrameProperty, q);
    const QRect g = ViewFrames::toGeometry(q);
    if (g != view->geometry()) {
        view->setGeometry(g);
    }
}

struct ChildFrame {
    // Notification handlers run between children and may delete any of them, so each pointer is
    // checked before use.
    QPointer<QWidget> view;
    RectU frame;
};

// The direct child views with their frames while the view was `height` high, taken
// before their container changes.
std::vector<ChildFrame> childFrames(const QWidget* view, double height) {
    std::vector<ChildFrame> out;
    const bool flipped = ViewFrames::isFlipped(view);
    for (QObject* o : view->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        // A child that is a window is placed against the screen, not this view, and is left alone.
        if (child != nullptr && !child->isWindow()) {
            const QRectF q = qtFrame(child);
            out.push_back(
                {child, flipped ? RectU{q.x(), q.y(), q.width(), q.height()} : RectU::fromQt(q, height)});
        }
    }
    return out;
}

void applyFrame(QWidget* view, const RectU& previous, const RectU& next);

// The children after their container went from `oldSize` to `newSize`. Every child is
// re-placed, since a y-up frame moves in Qt when the container's height changes.
void resizeChildren(QWidget* view, const std::vector<ChildFrame>& children, SizeU oldSize, SizeU newSize) {
    // When off, children keep their frames but still pass through applyFrame() for their new Qt
    // position.
    const bool follow = ViewFrames::autoresizesSubviews(view);
    for (const ChildFrame& c : children) {
        if (!c.view) {
            continue;
        }
        const unsigned mask = ViewFrames::autoresizingMask(c.view);
        const RectU next = follow ? autoresizedFrame(c.frame, mask, oldSize, newSize) : c.frame;
        applyFrame(c.view, c.frame, next);
    }
}

void applyFrame(QWidget* view, const RectU& previous, const RectU& next) {
    // If the container grows from 100 to 120, a child at y 10 and 20 high keeps its frame, yet its
    // Qt y goes from 70 to 90. Its own children depend only on its size, so they need no work, and
    // no notification is posted.
    if (next == previous) {
        // Same frame; only its Qt position may differ after the container moved.
        store(view, toQtFrame(next, view));
        return;
    }
    // Handlers called for the children may delete this view, so it is checked again before its own
    // notification.
    QPointer<QWidget> guard(view);
    const bool resized = next.size() != previous.size();
    // Must precede store(): y-up child frames are derived from the old height, which store()
    // replaces.
    const std::vector<ChildFrame> children =
        resized ? childFrames(view, qtFrame(view).height()) : std::vector<ChildFrame>{};
    // Must precede resizeChildren(), which reads the new height back through containerHeight().
    store(view, toQtFrame(next, view));
    if (resized) {
        resizeChildren(view, children, previous.size(), next.size());
    }
    if (guard) {
        ViewFrames::postFrameDidChange(guard);
    }
}

// Re-lays out a tracked window after a resize that did not come through setFrame.
class WindowResizeFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both types are watched because a user's drag can change origin, size or both. Each path
        // returns false, so the window still handles the event itself.
        if (event->type() != QEvent::Resize && event->type() != QEvent::Move) {
            return false;
        }
        auto* window = qobject_cast<QWidget*>(watched);
        if (window == nullptr) {
            return false;
        }
        const QVariant kept = window->property(kFrameProperty);
        if (!kept.isValid()) {
            window->setProperty(kFrameProperty, QRectF(window->geometry()));
            return false;
        }
        const QRectF keptRect = kept.toRectF();
        // The geometry is what the kept frame rounds to, as after setFrame(), so there is nothing
        // to lay out.
        if (ViewFrames::toGeometry(keptRect) == window->geometry()) {
            return false;
        }
        const RectU previous = toFrame(keptRect, window);
        const RectU next = toFrame(QRectF(window->geometry()), window);
        // The geometry has already changed, so the old height has to come from the kept rectangle;
        // qtFrame() would give the new one.
        const std::vector<ChildFrame> children = childFrames(window, keptRect.height());
        window->setProperty(kFrameProperty, QRectF(window->geometry()));
        // A plain move leaves the children alone but still posts the notification.
        if (previous.size() != next.size()) {
            resizeChildren(window, children, previous.size(), next.size());
        }
        ViewFrames::postFrameDidChange(window);
        return false;
    }
};

}  // namespace

QRect ViewFrames::toGeometry(const QRectF& r) {
    // Position and size are rounded separately, so a width of 20.4 gives 20 wherever the view
    // lies; a width of -3.5 gives 0 while the kept frame stays negative.
    return {qRound(r.x()), qRound(r.y()), std::max(0, qRound(r.width())), std::max(0, qRound(r.height()))};
}

void ViewFrames::setFrame(QWidget* view, const RectU& frame) {
    if (view == nullptr) {
        return;
    }
    if (view->isWindow()) {
        track(view);
    }
    // The current frame is read before anything changes and serves as the base for the children's
    // resizing.
    applyFrame(view, ViewFrames::frame(view), frame);
}

void ViewFrames::setFrameOrigin(QWidget* view, double x, double y) {
    // For a null view, frame() gives zeros and setFrame() then does nothing.
    RectU f = frame(view);
    f.x = x;
    f.y = y;
    setFrame(view, f);
}

void ViewFrames::setFrameSize(QWidget* view, SizeU size) {
    RectU f = frame(view);
    f.width = size.width;
    f.height = size.height;
    setFrame(view, f);
}

RectU ViewFrames::frame(const QWidget* view) {
    return view == nullptr ? RectU{} : toFrame(qtFrame(view), view);
}

RectU ViewFrames::bounds(const QWidget* view) {
    const RectU f = frame(view);
    return {0, 0, f.width, f.height};
}

void ViewFrames::setAutoresizingMask(QWidget* view, unsigned mask) {
    view->setProperty(kMaskProperty, mask);
}

unsigned ViewFrames::autoresizingMask(const QWidget* view) {
    // A view without the property reads as 0, which is kViewNotSizable.
    return view->property(kMaskProperty).toUInt();
}

void ViewFrames::setAutoresizesSubviews(QWidget* view, bool on) {
    // Stored negated, so that an unset property, which reads as false, means the children follow.
    view->setProperty(kNoAutoresizeProperty, !on);
}

bool ViewFrames::autoresizesSubviews(const QWidget* view) {
    return !view->property(kNoAutoresizeProperty).toBool();
}

void ViewFrames::setFlipped(QWidget* view, bool flipped) {
    // Sets the flag only; children already placed are not moved.
    view->setProperty(kFlippedProperty, flipped);
}

bool ViewFrames::isFlipped(const QWidget* view) {
    return view->property(kFlippedProperty).toBool();
}

void ViewFrames::track(QWidget* window) {
    // The property keeps a second call from installing another filter, which would repeat the
    // work.
    if (window == nullptr || window->property(kTrackedProperty).toBool()) {
        return;
    }
    window->setProperty(kTrackedProperty, true);
    // Gives the filter an earlier frame to compare the first resize with; a frame already kept is
    // not overwritten.
    if (!window->property(kFrameProperty).isValid()) {
        window->setProperty(kFrameProperty, QRectF(window->geometry()));
    }
    // The window is the filter's parent and deletes it.
    window->installEventFilter(new WindowResizeFilter(window));
}

void ViewFrames::postFrameDidChange(QWidget* view) {
    NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, view);
}

}  // namespace ztq
