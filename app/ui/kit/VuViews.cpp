/*
 * Widgets that leave the look of their panels and controls to VuUI and keep geometry and input
 * handling here. Geometry is worked out on y-up rectangles by free functions; the widget methods
 * feed them the current frames and apply or draw what comes back. A setting row picks its label
 * and control from its children's frames, measures the wrapped text, then writes the changed
 * frames. The scroller reshapes the part rectangles of the platform style. The slider turns a
 * value into a knob position for painting and a pointer position back into a value, its three
 * mouse handlers sharing mGrab, which is 0 or more only during a drag.
 */
#include "VuViews.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>

#include <cmath>

#include "foundation/NotificationCenter.h"
#include "uikit/ViewFrames.h"

namespace ztq {

namespace {
// The origin is 0, 0 and the size is the widget's own, so the rectangle reads the same whether y
// runs up or down.
RectU boundsOf(const QWidget* w) {
    return {0, 0, double(w->width()), double(w->height())};
}
}  // namespace

VuTypedView::VuTypedView(int type, QWidget* parent) : QWidget(parent), mType(type) {}

void VuTypedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VuUI::drawRectForView(p, boundsOf(this), mType);
}

void VuLayerHeaderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const RectU b = boundsOf(this);
    // The black covers the whole bounds at alpha qRound(255 * 0.09) = 23. The background drawn
    // next starts 2 points up, so a view 40 high gets a background 38 high and keeps the tint
    // alone along its bottom edge.
    p.fillRect(b.toQt(b.height), QColor(0, 0, 0, qRound(255 * kShadowAlpha)));
    VuUI::drawRectForView(p, {b.x, b.y + kShadowHeight, b.width, b.height - kShadowHeight}, viewType());
}

void VuClickableHeaderView::setRelatedViews(QWidget* first, QWidget* second) {
    mRelatedView = first;
    mRelatedView2 = second;
}

void VuClickableHeaderView::mousePressEvent(QMouseEvent* event) {
    QWidget* target = nullptr;
    // The QPointers turn null when a related widget is destroyed, so a stale view is passed over
    // here. The choice looks at the enabled state alone: an enabled first view that is not a
    // button is still the target, and the click then does nothing.
    if (mRelatedView && mRelatedView->isEnabled()) {
        target = mRelatedView;
    } else if (mRelatedView2 && mRelatedView2->isEnabled()) {
        target = mRelatedView2;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        button->click();
    }
    // An accepted press does not travel on to the parent widget, even when no button was clicked.
    event->accept();
}

VuColoedView::VuColoedView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is held; wrap mode has to receive the
    // others too in order to swallow them.
    setMouseTracking(true);
}

void VuColoedView::setColor(std::optional<QColor> color) {
    mColor = std::move(color);
    update();
}

void VuColoedView::setWrapMode(bool wrap) {
    mWrapMode = wrap;
    setFocusPolicy(wrap ? Qt::ClickFocus : Qt::NoFocus);
}

bool VuColoedView::event(QEvent* event) {
    if (mWrapMode) {
        // Returning true ends the handling here, so neither the base class nor a parent sees these
        // events. MouseButtonPress is left out on purpose of the click block, which runs from
        // mousePressEvent; the second press of a double click arrives as MouseButtonDblClick and
        // therefore does not run it again.
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::HoverEnter:
            case QEvent::HoverMove:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                event->accept();
                return true;
            default:
                break;
        }
    }
    return QWidget::event(event);
}

void VuColoedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A view without a colour paints black, not nothing.
    p.fillRect(rect(), mColor.value_or(QColor(Qt::black)));
}

void VuColoedView::mousePressEvent(QMouseEvent* event) {
    if (!mWrapMode) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (mClickActionBlock) {
        const auto block = mClickActionBlock;  // the block may replace itself
        block();
    }
}

void VuColoedView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Tabbing or clicking past the shield does not take the focus away from it; the
    // window losing activation does.
    if (mWrapMode && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::MouseFocusReason || event->reason() == Qt::OtherFocusReason)) {
        // The zero timer waits until the focus change in progress is over before asking for the
        // focus back. Wrap mode and visibility are tested again because either may have changed by
        // then, and having this as the context drops the call if the view is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (mWrapMode && isVisible()) {
                setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

// --- setting rows ---

int settingRowLabelIndex(const std::vector<RectU>& frames) {
    int found = -1;
    for (int i = 0; i < int(frames.size()); ++i) {
        // Left edges of 10.2 and 10.9 both count as 10, and the strict comparison then keeps the
        // earlier index, so a fraction of a point cannot decide which view is the label.
        if (found < 0 || std::trunc(frames[i].x) < std::trunc(frames[found].x)) {
            found = i;
        }
    }
    return found;
}

int settingRowControlIndex(const std::vector<RectU>& frames) {
    int found = -1;
    for (int i = 0; i < int(frames.size()); ++i) {
        // These edges are compared unrounded. A row whose single child sits right of 0 gives the
        // same index as the label search, a case the callers have to tell apart.
        if (frames[i].x > 0 && (found < 0 || frames[i].x > frames[found].x)) {
            found = i;
        }
    }
    return found;
}

SettingRowLayout settingRowLayout(const RectU& row, const RectU& label, std::optional<RectU> control,
                                  bool controlIsLabel, double neededHeight) {
    SettingRowLayout out{row, label, control};
    const double diff = neededHeight - label.height;
    // The label follows the text both ways, but the row only grows. With a row of 30, a label of
    // 17 and text needing 34, the row becomes 47 and a control 21 high moves to y = 13; with text
    // needing 12, only the label changes.
    if (diff != 0) {
        out.label.height = neededHeight;
    }
    if (diff > 0) {
        out.row.height = row.height + diff;
        if (out.control && !controlIsLabel) {
            out.control->y = (out.row.height - out.control->height) * 0.5;
        }
    }
    return out;
}

// Collects the child widgets with their frames, lets the index functions choose label and control,
// and applies what settingRowLayout returns. Both vectors are filled together, so one index serves
// for a view and its frame.
void VuSettingGridView::performLayout() {
    std::vector<QWidget*> views;
    std::vector<RectU> frames;
    for (QObject* child : children()) {
        // Child windows such as dialogs and menus have this view as their parent without being
        // part of the row.
        if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow()) {
            views.push_back(w);
            frames.push_back(ViewFrames::frame(w));
        }
    }
    const int labelIndex = settingRowLabelIndex(frames);
    // When the leftmost child is not a QLabel the row is left exactly as it was.
    auto* label = labelIndex >= 0 ? qobject_cast<QLabel*>(views[size_t(labelIndex)]) : nullptr;
    if (label == nullptr) {
        return;
    }
    label->setWordWrap(true);
    const RectU labelFrame = frames[size_t(labelIndex)];
    // The text is measured 4 points narrower than the label, so a label 200 wide wraps at 196; the
    // height of 1e6 just keeps the measurement from being bounded vertically.
    const double width = std::max(0.0, labelFrame.width - kLabelInset);
    const double needed = QFontMetricsF(label->font())
                              .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, label->text())
                              .height();
    const int controlIndex = settingRowControlIndex(frames);
    std::optional<RectU> control;
    if (controlIndex >= 0) {
        control = frames[size_t(controlIndex)];
    }
    const SettingRowLayout layout =
        settingRowLayout(ViewFrames::frame(this), labelFrame, control, controlIndex == labelIndex, needed);
    // The row goes first, because the control's new y was computed against the grown height.
    if (layout.row != ViewFrames::frame(this)) {
        ViewFrames::setFrame(this, layout.row);
    }
    if (layout.label != labelFrame) {
        ViewFrames::setFrame(label, layout.label);
    }
    if (controlIndex >= 0 && controlIndex != labelIndex && layout.control != control) {
        ViewFrames::setFrame(views[size_t(controlIndex)], *layout.control);
    }
}

// --- scroller ---

RectU scrollerPartRect(const RectU& platformRect, bool isHoriz, bool isKnobSlot) {
    // Across the scrolling direction the platform's values are replaced; along it they are kept. A
    // vertical groove {3, 0, 15, 100} gives the slot {0, 2, 8, 96}, while a knob keeps its y and
    // height.
    RectU r = platformRect;
    const double w = VuScroller::kWidth;
    if (isHoriz) {
        r.y = 0;
        r.height = w;
        if (isKnobSlot) {
            r.x += 2;
            r.width -= 4;
        }
    } else {
        r.x = 0;
        r.width = w;
        if (isKnobSlot) {
            r.y += 2;
            r.height -= 4;
        }
    }
    return r;
}

VuScroller::VuScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void VuScroller::setScrollerStyle(int style) {
    mStyle = style;
    update();
}

RectU VuScroller::platformPart(int subControl) const {
    QStyleOptionSlider opt;
    // The option carries the current range, value and orientation, from which the style places the
    // parts; the result is then turned y-up within the scroller's height.
    initStyleOption(&opt);
    const QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt,
                                            static_cast<QStyle::SubControl>(subControl), this);
    return RectU::fromQt(r, height());
}

RectU VuScroller::knobSlotRect() const {
    return scrollerPartRect(platformPart(QStyle::SC_ScrollBarGroove), isHoriz(), true);
}

RectU VuScroller::knobRect() const {
    return scrollerPartRect(platformPart(QStyle::SC_ScrollBarSlider), isHoriz(), false);
}

QWidget* VuScroller::enclosingScrollView() const {
    QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return nullptr;
    }
    if (qobject_cast<QAbstractScrollArea*>(parent) != nullptr) {
        return parent;
    }
    // A scroll area keeps its bars in containers of its own.
    auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
    // A scroller lying in the viewport is part of the scrolled content, not one of the area's own
    // bars.
    return area != nullptr && parent != area->viewport() ? area : nullptr;
}

void VuScroller::setVisible(bool visible) {
    // The base class goes first, so observers already find the new visibility. The notification
    // follows a call that changes nothing as well, and is left out when there is no scroll area.
    QScrollBar::setVisible(visible);
    if (QWidget* area = enclosingScrollView()) {
        NotificationCenter::defaultCenter().post(kScrollerHideDidChangeNotification, area);
    }
}

QSize VuScroller::sizeHint() const {
    const QSize base = QScrollBar::sizeHint();
    return isHoriz() ? QSize(base.width(), int(kWidth)) : QSize(int(kWidth), base.height());
}

void VuScroller::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The nearest ancestor that fills its own background lends its colour, so the drawn parts sit
    // on a matching ground; with no such ancestor nothing is filled.
    for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->autoFillBackground()) {
            p.fillRect(rect(), w->palette().color(w->backgroundRole()));
            break;
        }
    }
    const uint32_t flags = drawflags::withStyle(0, uint32_t(mStyle));
    VuUI::drawScrollerWithFrame(p, knobSlotRect(), false, flags);
    // With nothing to scroll the slot stays empty.
    if (maximum() > minimum()) {
        VuUI::drawScrollerWithFrame(p, knobRect(), true, flags);
    }
}

// --- slider ---

double sliderKnobX(double value, double minimum, double maximum, double controlWidth) {
    if (maximum <= minimum) {
        return 0;
    }
    // The knob's left edge travels the width less one knob: for 0 to 100 in a width of 128, value
    // 50 gives 50 and value 100 gives 100, where the knob ends flush at 128.
    return std::round((value - minimum) * (controlWidth - VuSliderCell::kKnobSize) / (maximum - minimum));
}

uint32_t VuSliderCell::drawingFlags(bool pressed, bool enabled, bool focused) const {
    uint32_t flags = 0;
    if (pressed) {
        flags |= drawflags::kPressed;
    }
    if (!enabled) {
        flags |= drawflags::kDisabled;
    }
    if (focused) {
        flags |= drawflags::kFocus;
    }
    return drawflags::withStyle(flags, uint32_t(mStyle));
}

VuSlider::VuSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
    resize(width(), int(VuSliderCell::kKnobSize));
}

RectU VuSlider::knobRect() const {
    return mCell.knobRect(value(), minimum(), maximum(), width());
}

void VuSlider::fitHeight() {
    RectU f = ViewFrames::frame(this);
    f.height = VuSliderCell::kKnobSize;
    ViewFrames::setFrame(this, f);
}

QSize VuSlider::sizeHint() const {
    return {std::max(QSlider::sizeHint().width(), int(VuSliderCell::kKnobSize)),
            int(VuSliderCell::kKnobSize)};
}

QSize VuSlider::minimumSizeHint() const {
    return {int(VuSliderCell::kKnobSize), int(VuSliderCell::kKnobSize)};
}

void VuSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const uint32_t flags = mCell.drawingFlags(isSliderDown(), isEnabled(), isActiveWindow() && hasFocus());
    VuUI::drawSliderBarWithFrame(p, boundsOf(this), flags);
    // Only the knob is told about a flipped view; the bar is drawn with the plain flags.
    const uint32_t knobFlags = ViewFrames::isFlipped(this) ? flags | drawflags::kFlipped : flags;
    VuUI::drawSliderKnobWithFrame(p, knobRect(), knobFlags);
}

void VuSlider::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        QSlider::keyPressEvent(event);
        return;
    }
    // Without a modifier the keys act as with Alt held: arrows take the alternate step.
    const int step = mAltIncrement > 0 ? mAltIncrement : singleStep();
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            setSliderPosition(value() - step);
            event->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Up:
            setSliderPosition(value() + step);
            event->accept();
            return;
        default: {
            // Keys other than the arrows go to QSlider as a copy with Alt added. Its accepted
            // state is copied back, so a key the base class ignores can still reach the parent.
            QKeyEvent copy(event->type(), event->key(), event->modifiers() | Qt::AltModifier, event->text(),
                           event->isAutoRepeat(), ushort(event->count()));
            QSlider::keyPressEvent(&copy);
            event->setAccepted(copy.isAccepted());
        }
    }
}

// The inverse of sliderKnobX, x being the knob's left edge. In a width of 128 with a range of 0 to
// 100, x = 25 gives 25 and x = -10 is clamped to 0. The early return avoids dividing by a travel
// of 0.
int VuSlider::valueAtX(double x) const {
    const double travel = width() - VuSliderCell::kKnobSize;
    if (travel <= 0 || maximum() <= minimum()) {
        return minimum();
    }
    const double v = minimum() + (x / travel) * (maximum() - minimum());
    return std::clamp(int(std::lround(v)), minimum(), maximum());
}

void VuSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    const RectU knob = knobRect();
    // A press off the knob brings the knob's middle under the pointer.
    mGrab = (x >= knob.x && x < knob.maxX()) ? x - knob.x : VuSliderCell::kKnobSize / 2;
    // The slider has to be down before the position changes, since QSlider emits sliderMoved only
    // while it is.
    setSliderDown(true);
    setSliderPosition(valueAtX(x - mGrab));
    event->accept();
}

void VuSlider::mouseMoveEvent(QMouseEvent* event) {
    if (mGrab < 0) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    setSliderPosition(valueAtX(event->position().x() - mGrab));
    event->accept();
}

void VuSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (mGrab < 0) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    // The drag is over before setSliderDown emits sliderReleased, so a slot connected to it finds
    // no grab.
    mGrab = -1;
    setSliderDown(false);
    event->accept();
}

}  // namespace ztq
