/*
 * Gathers each widget's state into a ControlState and hands it, with the title and bounds, to a
 * cell that does the drawing. The virtual controlState is the joint: subclasses add rollover or an
 * open menu there, and the inherited paintEvent picks it up. The segmented control has no cell
 * object; it keeps its segments, the pressed index and the keyboard index itself and passes them
 * to VuSegmentedCell for painting and hit testing. Frame observers capture the widget, so the
 * destructors must remove them.
 */
#include "VuButtons.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "uikit/Fonts.h"
#include "uikit/ViewFrames.h"

namespace ztq {

namespace {
bool isKeyFocus(const QWidget* w) {
    return w->isActiveWindow() && w->hasFocus();
}
}  // namespace

VuCellButton::VuCellButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent)
    : QAbstractButton(parent), mCell(std::move(cell)) {
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (mCell) {
            // The cell may keep this callback and call it on later ticks of an animation, so it
            // holds a guarded pointer and does nothing once the button is gone.
            QPointer<VuCellButton> self(this);
            mCell->setState(on, [self] {
                if (self) {
                    self->update();
                }
            });
        }
    });
}

VuCellButton::~VuCellButton() = default;

ControlState VuCellButton::controlState() const {
    ControlState s;
    s.flipped = ViewFrames::isFlipped(this);
    s.highlighted = isDown();
    s.enabled = isEnabled();
    s.focused = isKeyFocus(this);
    s.on = isChecked();
    // Only a checkable button lets its cell show the on state; rollover is left for VuButton to
    // fill in.
    s.showsStateByContents = isCheckable();
    return s;
}

QSize VuCellButton::sizeHint() const {
    if (mCell) {
        if (auto best = mCell->bestSize(text())) {
            // Rounded up so that a fraction does not clip the title: 61.2 becomes 62. A button
            // without a cell, or whose cell gives no size, falls back to the fixed size below.
            return {qCeil(best->width), qCeil(best->height)};
        }
    }
    return {80, 29};
}

void VuCellButton::paintEvent(QPaintEvent*) {
    if (!mCell) {
        return;
    }
    QPainter p(this);
    mCell->drawWithFrame(p, {0, 0, double(width()), double(height())}, text(), controlState());
}

VuButton::VuButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent)
    : VuCellButton(std::move(cell), parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // A moving or resizing layout never leaves a stale hover mark.
    mFrameObserver = NotificationCenter::defaultCenter().addObserver(
        kViewFrameDidChangeNotification, nullptr, [this](Notification& n) {
            // Moving an ancestor sends no move event to its children, so the walk goes from this
            // button up through its parents and clears the mark if the sender is among them. Frame
            // changes elsewhere in the window are ignored.
            for (const QWidget* w = this; w; w = w->parentWidget()) {
                if (w == n.sender) {
                    setIsRollOverState(false);
                    return;
                }
            }
        });
}

VuButton::~VuButton() {
    NotificationCenter::defaultCenter().removeObserver(mFrameObserver);
}

void VuButton::setIsRollOverState(bool on) {
    if (mIsRollOverState != on) {
        mIsRollOverState = on;
        update();
    }
}

QString VuButton::stringForToolTip() const {
    return cell() ? cell()->toolTipString() : QString();
}

ControlState VuButton::controlState() const {
    ControlState s = VuCellButton::controlState();
    s.rollover = mIsRollOverState;
    return s;
}

// The tip comes from the cell rather than from the widget's own toolTip property. With no text the
// event is ignored, which lets Qt offer it to the parent; passing rect() makes the tip vanish once
// the mouse leaves the button.
bool VuButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QString text = stringForToolTip();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this, rect());
        }
        return true;
    }
    return VuCellButton::event(event);
}

void VuButton::enterEvent(QEnterEvent* event) {
    setIsRollOverState(true);
    VuCellButton::enterEvent(event);
}

void VuButton::leaveEvent(QEvent* event) {
    setIsRollOverState(false);
    VuCellButton::leaveEvent(event);
}

void VuButton::moveEvent(QMoveEvent* event) {
    setIsRollOverState(false);
    VuCellButton::moveEvent(event);
}

void VuButton::resizeEvent(QResizeEvent* event) {
    setIsRollOverState(false);
    VuCellButton::resizeEvent(event);
}

VuToolButton::VuToolButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent)
    : VuCellButton(std::move(cell), parent), mPolicy(focusPolicy()) {}

// The early return protects mPolicy: excluding twice would otherwise save the policy already
// stripped of Tab, and the button could not get it back. StrongFocus loses only its Tab part here,
// and the saved value returns whole when the exclusion ends.
void VuToolButton::setExcludeKeyViewLoop(bool exclude) {
    if (exclude == mExcludeKeyViewLoop) {
        return;
    }
    mExcludeKeyViewLoop = exclude;
    if (exclude) {
        mPolicy = focusPolicy();
        setFocusPolicy(static_cast<Qt::FocusPolicy>(mPolicy & ~Qt::TabFocus));
    } else {
        setFocusPolicy(mPolicy);
    }
}

bool VuToolButton::canBecomeKeyView() const {
    return !mExcludeKeyViewLoop && (focusPolicy() & Qt::TabFocus) != 0;
}

VuMenuButton::VuMenuButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent)
    : VuButton(std::move(cell), parent), mBtnMenu(std::make_unique<QMenu>()) {}

// The button owns its menu, so the previous one is destroyed here and pointers from btnMenu() to
// it become invalid. Null is accepted and leaves showBtnMenu with nothing to do.
void VuMenuButton::setBtnMenu(std::unique_ptr<QMenu> menu) {
    mBtnMenu = std::move(menu);
}

// Lines up the right edges, 5 below the button. A 150 wide menu under a 120 wide button starts at
// x -30.
QPoint VuMenuButton::menuOrigin() const {
    const int menuWidth = mBtnMenu ? mBtnMenu->sizeHint().width() : 0;
    return {width() - menuWidth, height() + 5};
}

void VuMenuButton::showBtnMenu() {
    if (!mBtnMenu) {
        return;
    }
    // Logical coordinates throughout: Qt maps to the screen, whatever its scale.
    mBtnMenu->setFont(systemFont(kMenuFontSize));
    const QPoint at = mapToGlobal(menuOrigin());
    // Highlighted while the menu is open; not pressed, so no click follows the release.
    mMenuShown = true;
    update();
    QPointer<VuMenuButton> self(this);
    // popup returns at once, so only aboutToHide can tell when the highlight ends, and it must be
    // connected before the menu opens. The connection removes itself after one use; otherwise each
    // showing would add another.
    connect(
        mBtnMenu.get(), &QMenu::aboutToHide, this,
        [self] {
            if (self) {
                self->mMenuShown = false;
                self->update();
            }
        },
        Qt::SingleShotConnection);
    mBtnMenu->popup(at);
}

ControlState VuMenuButton::controlState() const {
    ControlState s = VuButton::controlState();
    s.highlighted = s.highlighted || mMenuShown;
    return s;
}

void VuMenuButton::mousePressEvent(QMouseEvent* event) {
    // In a 120 wide button the menu part begins at x 86. The press is not passed on, so the base
    // class never sees the button go down.
    if (event->button() == Qt::LeftButton && isEnabled() &&
        event->position().x() >= width() - kMenuPartWidth && rect().contains(event->position().toPoint())) {
        event->accept();
        showBtnMenu();
        return;
    }
    VuButton::mousePressEvent(event);
}

void VuMenuButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a plain button press wherever it lands.
    VuButton::mousePressEvent(event);
}

void VuMenuButton::keyPressEvent(QKeyEvent* event) {
    // Taken before QAbstractButton, which uses the arrow keys to move focus between buttons.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        event->accept();
        showBtnMenu();
        return;
    }
    VuButton::keyPressEvent(event);
}

void setBestWidth(QAbstractButton* button) {
    auto* b = dynamic_cast<VuCellButton*>(button);
    if (!b || !b->cell()) {
        return;
    }
    const std::optional<SizeU> best = b->cell()->bestSize(b->text());
    if (!best) {
        return;
    }
    const RectU f = ViewFrames::frame(b);
    // The origin moves by the difference in width: x 100 and width 80 with a best width of 95 give
    // x 85, and the right edge stays at 180.
    ViewFrames::setFrame(b, {f.x + f.width - best->width, f.y, best->width, best->height});
}

VuSegmentedControl::VuSegmentedControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    resize(width(), static_cast<int>(VuSegmentedCell::kControlHeight));
    mFrameObserver = NotificationCenter::defaultCenter().addObserver(kViewFrameDidChangeNotification, this,
                                                                     [this](Notification&) { keepHeight(); });
}

VuSegmentedControl::~VuSegmentedControl() {
    NotificationCenter::defaultCenter().removeObserver(mFrameObserver);
}

// The segments' look is drawn for one height; origin and width follow the layout.
void VuSegmentedControl::keepHeight() {
    // The test also ends the recursion: setting the size can bring another resize or frame
    // notification back here, and that second call finds the height right.
    if (ViewFrames::frame(this).height != VuSegmentedCell::kControlHeight) {
        ViewFrames::setFrameSize(this, {ViewFrames::frame(this).width, VuSegmentedCell::kControlHeight});
    }
}

void VuSegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keepHeight();
}

// The pressed and keyboard indices refer to the old list, so both are reset with it.
void VuSegmentedControl::setSegments(std::vector<Segment> segments) {
    mSegments = std::move(segments);
    mHighlighted = -1;
    mKeySegment = 0;
    update();
}

int VuSegmentedControl::selectedSegment() const {
    for (int i = 0; i < segmentCount(); ++i) {
        if (mSegments[i].selected) {
            return i;
        }
    }
    return -1;
}

// An index outside the list, such as -1, deselects everything. No signal is sent and the segment's
// enabled flag is not consulted; the mouse and key handlers see to both.
void VuSegmentedControl::setSelectedSegment(int index) {
    for (int i = 0; i < segmentCount(); ++i) {
        mSegments[i].selected = i == index;
    }
    update();
}

void VuSegmentedControl::setEnabledForSegment(int index, bool enabled) {
    if (index >= 0 && index < segmentCount()) {
        mSegments[index].enabled = enabled;
        update();
    }
}

ControlState VuSegmentedControl::controlState() const {
    ControlState s;
    s.flipped = ViewFrames::isFlipped(this);
    s.enabled = isEnabled();
    s.focused = isKeyFocus(this);
    return s;
}

uint32_t VuSegmentedControl::segmentFlags(int i) const {
    return VuSegmentedCell::segmentFlags(i, mSegments, controlState(), mHighlighted, mKeySegment);
}

// Uses the same frames as the drawing, so hits match what is seen. Each segment includes its left
// edge but not its right: with two 50 wide segments, x 50 belongs to the second.
int VuSegmentedControl::segmentAt(QPoint point) const {
    const std::vector<RectU> frames =
        VuSegmentedCell::segmentFrames({0, 0, double(width()), double(height())}, mSegments);
    for (int i = 0; i < segmentCount(); ++i) {
        if (point.x() >= frames[i].x && point.x() < frames[i].maxX() && point.y() >= 0 &&
            point.y() < height()) {
            return i;
        }
    }
    return -1;
}

void VuSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VuSegmentedCell::drawWithFrame(p, {0, 0, double(width()), double(height())}, mSegments, controlState(),
                                   mHighlighted, mKeySegment);
}

// A press only marks an enabled segment; the selection waits for the release.
void VuSegmentedControl::mousePressEvent(QMouseEvent* event) {
    const int i = segmentAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && i >= 0 && mSegments[i].enabled) {
        mHighlighted = i;
        update();
    }
}

void VuSegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = mHighlighted;
    mHighlighted = -1;
    update();
    // Releasing over another segment or outside cancels the press. A completed click also moves
    // the keyboard segment, so the arrows continue from there, and the signal goes out last, when
    // listeners can read the new selection.
    if (pressed >= 0 && segmentAt(event->position().toPoint()) == pressed) {
        mKeySegment = pressed;
        setSelectedSegment(pressed);
        emit segmentSelected(pressed);
    }
}

void VuSegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int n = segmentCount();
    if (n == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
            // Adding n keeps the remainder from going negative: with three segments, Left from 0
            // gives (0 + 3 - 1) % 3 = 2. Arrows stop on disabled segments too; Space then does
            // nothing.
            mKeySegment = (mKeySegment + n - 1) % n;
            update();
            break;
        case Qt::Key_Right:
            mKeySegment = (mKeySegment + 1) % n;
            update();
            break;
        case Qt::Key_Space:
            if (mSegments[mKeySegment].enabled) {
                setSelectedSegment(mKeySegment);
                emit segmentSelected(mKeySegment);
            }
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace ztq
