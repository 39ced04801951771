/*
 * Shows a balloon window beside a target and closes it when it loses key status. showPopoverWindow
 * gathers sizes and screen positions in y-up coordinates, lets placePopover choose the frame, edge
 * and arrow distance, and begins the window as a modal child. The content view reads the edge and
 * distance back from the window each time it builds the outline, which serves both the painting
 * and the X11 mask. Closing goes through resignKeyWindow, where the application delegate can
 * refuse.
 */
#include "VuPopoverWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QScreen>

#include "PopoverGeometry.h"
#include "VuUI.h"

namespace ztq {
namespace {

// Held as a plain pointer and not deleted here, so it has to be reset to null before the delegate
// is destroyed. Every popover shares it.
SettingValueCheckDelegate* sApplicationDelegate = nullptr;

constexpr unsigned kBalloonFill = 0xFFFFFF;
constexpr unsigned kBalloonStroke = 0x959595;
constexpr double kBalloonLineWidth = 1.0;

double primaryScreenHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s != nullptr ? s->geometry().height() : 0.0;
}

// y-up view coordinates to the widget's y-down ones.
QTransform flipped(double height) {
    // Maps y to height - y: in a view 120 high, y-up 10 becomes widget y 110.
    return QTransform(1, 0, 0, -1, 0, height);
}

}  // namespace

// --- content view -----------------------------------------------------------------------

VuPopoverWindowContentView::VuPopoverWindowContentView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

RectU VuPopoverWindowContentView::insetFrame() const {
    // With an inset of 10.5, a 200 by 120 view gives a body at (10.5, 10.5) that is 179 wide and
    // 99 high. The margin leaves room for the arrow on any side.
    return {kPopoverBodyInset, kPopoverBodyInset, width() - 2 * kPopoverBodyInset,
            height() - 2 * kPopoverBodyInset};
}

QPainterPath VuPopoverWindowContentView::balloonOutline() const {
    int edge = mRectEdge;
    double distance = mValueFromCorner;
    // Inside a popover the window's values win over the view's own, and the corner margin is added
    // to the distance. The view's own distance is used as it is.
    if (const auto* popover = qobject_cast<const VuPopoverWindow*>(window())) {
        edge = popover->rectEdge();
        distance = popover->valueFromCorner() + kPopoverCornerMargin;
    }
    return balloonPath(insetFrame(), edge, distance);
}

void VuPopoverWindowContentView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(flipped(height()));
    const QPainterPath path = balloonOutline();
    painter.fillPath(path, colorWithDeviceRGB(kBalloonFill));
    painter.setPen(QPen(colorWithDeviceRGB(kBalloonStroke), kBalloonLineWidth));
    painter.drawPath(path);
    painter.restore();
}

// --- window -------------------------------------------------------------------------------

VuPopoverWindow::VuPopoverWindow(QWidget* parent)
    : VuWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(50, 50);
    mContentView = new VuPopoverWindowContentView(this);
    mContentView->setGeometry(rect());
}

void VuPopoverWindow::setApplicationDelegate(SettingValueCheckDelegate* delegate) {
    sApplicationDelegate = delegate;
}

SettingValueCheckDelegate* VuPopoverWindow::applicationDelegate() {
    return sApplicationDelegate;
}

void VuPopoverWindow::setRectEdge(int edge) {
    mRectEdge = edge;
    updateMask();
}

void VuPopoverWindow::setValueFromCorner(double value) {
    mValueFromCorner = value;
    updateMask();
}

void VuPopoverWindow::showPopoverWindow(QWidget* parent, const QRectF& bounds, QWidget* view, int rectEdge,
                                        double valueFromCorner, std::function<void()> completeBlock) {
    // Everything handed to placePopover is y-up, with the origin at the bottom left of the primary
    // screen; only the Qt calls around it are y-down.
    PopoverPlacementInput in;
    in.size = {double(width()), double(height())};
    const RectU body = mContentView->insetFrame();
    in.bodySize = {body.width, body.height};
    const double screenHeight = primaryScreenHeight();
    const RectU current = RectU::fromQt(QRectF(geometry()), screenHeight);
    in.originX = current.x;
    in.originY = current.y;
    in.rectEdge = rectEdge;
    in.valueFromCorner = valueFromCorner;
    if (view != nullptr) {
        in.target = RectU::fromQt(bounds, view->height());
        in.viewBounds = {0, 0, double(view->width()), double(view->height())};
        // The view's bottom edge is its y-up origin. On a screen 1080 high, a bottom edge at Qt y
        // 700 gives viewScreenY 380.
        const QPoint bottomLeft = view->mapToGlobal(QPoint(0, view->height()));
        in.viewScreenX = bottomLeft.x();
        in.viewScreenY = screenHeight - bottomLeft.y();
    }
    // The screen the target is on; the popover's own when the target is on none.
    const QPoint targetCentre =
        view != nullptr ? view->mapToGlobal(bounds.intersected(QRectF(view->rect())).center().toPoint())
                        : QPoint();
    const QScreen* screen = view != nullptr ? QGuiApplication::screenAt(targetCentre) : nullptr;
    if (screen == nullptr) {
        screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        in.screenArea = RectU::fromQt(QRectF(screen->availableGeometry()), screenHeight);
    }

    const PopoverPlacement placed = placePopover(in);
    setGeometry(placed.frame.toQt(screenHeight).toRect());
    // Placement may settle on another edge or distance than was asked for, so the results are
    // stored rather than the arguments. The mask is built from them and has to be updated after
    // they are set.
    mRectEdge = placed.rectEdge;
    mValueFromCorner = placed.valueFromCorner;
    updateMask();
    mContentView->update();
    // Both flags are reset before the window is shown, since an earlier close leaves mClosing set
    // and resignKeyWindow would then ignore this showing.
    setIsValidClose(true);
    mClosing = false;
    beginModalWindow(this, parent, true, {}, std::move(completeBlock));
}

void VuPopoverWindow::resignKeyWindow() {
    // The delegate's check can itself move activation and so call this again; mInResign stops that
    // second entry. mClosing does the same from the start of a close until the next
    // showPopoverWindow.
    if (!isValidClose() || mInResign || mClosing || !isVisible()) {
        return;
    }
    mInResign = true;
    SettingValueCheckDelegate* delegate = sApplicationDelegate;
    if (delegate != nullptr && !delegate->checkSettingValue(this, nullptr)) {
        mInResign = false;
        makeKeyAndOrderFront(this);
        return;
    }
    mClosing = true;
    mInResign = false;
    endModalWindow(this, true);
}

void VuPopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        cancelOperation();
        return;
    }
    VuWindow::keyPressEvent(event);
}

void VuPopoverWindow::resizeEvent(QResizeEvent* event) {
    VuWindow::resizeEvent(event);
    mContentView->setGeometry(rect());
    updateMask();
}

// Without a compositor the transparent corners would show black: the window is cut to
// the balloon (and its line) on X11.
void VuPopoverWindow::updateMask() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    const QPainterPath path = flipped(mContentView->height()).map(mContentView->balloonOutline());
    QPainterPathStroker stroker;
    // The stroke is centred on the outline, so a width of 2 reaches 1 pixel outwards, while the
    // drawn line reaches only 0.5. The spare half pixel keeps the antialiased edge inside the
    // mask.
    stroker.setWidth(2 * kBalloonLineWidth);
    const QPainterPath covered = path.united(stroker.createStroke(path));
    setMask(QRegion(covered.toFillPolygon().toPolygon()));
}

}  // namespace ztq
