/*
 * Gives frameless windows their drag, their drawn background and their hover opacity. VuFlatWindow
 * puts a drag helper on itself, while a content view placed inside it paints the look for its
 * style. Pointer moves, entries and exits in that view all end in mouseDidMove, which posts a
 * notification and may then set the opacity of the enclosing window. That last step works only
 * when the view sits in a VuFlatWindow.
 */
#include "VuFlatWindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "VuUI.h"
#include "foundation/NotificationCenter.h"

namespace ztq {

// The window is also the QObject parent, so the helper is deleted with it. It must not be null.
WindowBackgroundDrag::WindowBackgroundDrag(QWidget* window) : QObject(window), mWindow(window) {
    window->installEventFilter(this);
}

bool WindowBackgroundDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mWindow) {
        return false;
    }
    // Presses a child took never reach the window: what arrives here is its background.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                mDragging = true;
                // Offset of the pointer within the frame, kept for the whole drag. A press at
                // (130, 90) on a window at (100, 50) stores (30, 40); a move to (150, 95) then
                // puts the window at (120, 55).
                mGrab = e->globalPosition().toPoint() - mWindow->frameGeometry().topLeft();
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (mDragging) {
                mWindow->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - mGrab);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (mDragging) {
                mDragging = false;
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

VuFlatWindow::VuFlatWindow(QWidget* parent)
    : VuWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    new WindowBackgroundDrag(this);
}

VuFlatWindowContentView::VuFlatWindowContentView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Moves over the view's children count as moves in the view.
    qApp->installEventFilter(this);
}

VuFlatWindowContentView::~VuFlatWindowContentView() {
    qApp->removeEventFilter(this);
}

void VuFlatWindowContentView::setStyle(int style) {
    mStyle = style;
    update();
}

void VuFlatWindowContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const RectU bounds{0, 0, double(width()), double(height())};
    if (mStyle == 1) {
        VuUI::drawAlertContentView(p, bounds);
    } else if (mStyle == 0) {
        VuUI::drawPanelContentView(p, bounds);
    }
}

void VuFlatWindowContentView::mouseDidMove(bool inside) {
    NotificationCenter::defaultCenter().post(kMouseMovedInFlatWindowContentViewDidChangeNotification, this);
    auto* flat = qobject_cast<VuFlatWindow*>(window());
    // The opacity changes only in style 0; leaving goes back to baseAlpha.
    if (flat != nullptr && mStyle == 0 && mIsChangeAlpha) {
        flat->setWindowOpacity(inside ? 1.0 : flat->baseAlpha());
    }
}

void VuFlatWindowContentView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    mouseDidMove(true);
}

void VuFlatWindowContentView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mouseDidMove(false);
}

bool VuFlatWindowContentView::eventFilter(QObject* watched, QEvent* event) {
    // An application-wide filter also sees objects that are not widgets, so the type test must
    // come before the cast. Returning false lets the move go on to its target.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == this || isAncestorOf(w)) {
            mouseDidMove(true);
        }
    }
    return false;
}

}  // namespace ztq
