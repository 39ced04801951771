/*
 * Runs windows as modal children of a parent whose input is blocked by a transparent shield
 * widget. beginModalWindow brings the parent forward, shields it, records the child and shows it;
 * endModalWindow undoes those steps and removes the shield with the last child. Two lists take
 * part: the parent's modal list says which window is behind a child, and the shield's child list
 * gives the stacking order used to pass activation on. One event filter on the application serves
 * all shields and drops input aimed at shielded windows. The rest handles key status, frames and
 * keeping the focused widget scrolled into view.
 */
#include "VuWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "VuWindowAnimation.h"
#include "uikit/UserInput.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

// What a shielded window drops: the user's input, and drags over it.
bool isUserInput(QEvent::Type type) {
    return isUserInputEvent(type) || type == QEvent::DragEnter || type == QEvent::DragMove ||
           type == QEvent::Drop;
}

class ShieldView;
std::vector<ShieldView*> sShields;     // live shields, in creation order
std::vector<VuWindow*> sModalParents;  // VuWindows with a non-empty modal list
QObject* sInputGuard = nullptr;        // installed while a shield exists

void activateTopChild(QWidget* shielded);

// Drops the input of shielded windows and passes their activation on to the top child.
class InputGuard final : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override;
};

// The transparent cover over a window's client area, and the windows begun over it.
class ShieldView final : public QWidget {
public:
    explicit ShieldView(QWidget* shielded) : QWidget(shielded) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(shielded->rect());
        // Watching the shielded window lets the shield follow its size and stay above views added
        // later.
        shielded->installEventFilter(this);
        raise();
        show();
        sShields.push_back(this);
        // One guard serves all shields: the first shield installs it and forget() removes it with
        // the last.
        if (sInputGuard == nullptr) {
            sInputGuard = new InputGuard;
            QCoreApplication::instance()->installEventFilter(sInputGuard);
        }
    }
    // Also runs when the shielded window deletes its children, so the shield leaves the global
    // list even if nobody discarded it.
    ~ShieldView() override { forget(); }

    // Off the window at once; the object itself goes later (a click on it may still be
    // on the stack).
    void discard() {
        // Taken off the list first, so shieldOf stops finding this shield at once and input gets
        // through, although the object remains a child of the window until the deferred deletion.
        forget();
        hide();
        deleteLater();
    }
    bool isLive() const { return mLive; }

    // In order of attachment: the last entry counts as the top window. Entries turn null when
    // their window is destroyed, so readers go through liveChildren.
    std::vector<QPointer<QWidget>> childWindows;

    std::vector<QWidget*> liveChildren() const {
        std::vector<QWidget*> out;
        for (const auto& c : childWindows) {
            if (c) {
                out.push_back(c);
            }
        }
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded && mLive) {
                raise();  // views added later stay under the shield
            }
        }
        return false;
    }

    // A click on the shield asks a popover above it to close, but only if the earliest live child
    // is that popover and may be closed now. The press is accepted in every case, so it does not
    // go on to the window underneath.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        const auto children = liveChildren();
        if (children.empty()) {
            return;
        }
        auto* popover = qobject_cast<VuWindow*>(children.front());
        if (popover != nullptr && popover->isPopoverWindow() && popover->isValidClose()) {
            popover->resignKeyWindow();
        }
    }

private:
    void forget() {
        // Reached from both discard() and the destructor; the flag makes the second call do
        // nothing.
        if (!mLive) {
            return;
        }
        mLive = false;
        sShields.erase(std::remove(sShields.begin(), sShields.end(), this), sShields.end());
        if (sShields.empty() && sInputGuard != nullptr) {
            QCoreApplication::instance()->removeEventFilter(sInputGuard);
            delete sInputGuard;
            sInputGuard = nullptr;
        }
    }

    bool mLive = true;
};

ShieldView* shieldOf(const QWidget* window) {
    if (window == nullptr) {
        return nullptr;
    }
    // Only direct children are searched, as a shield is always created as a child of the window it
    // covers. Discarded shields awaiting deletion are passed over, so a new one can be added in
    // the meantime.
    for (QObject* child : window->children()) {
        auto* shield = dynamic_cast<ShieldView*>(child);
        if (shield != nullptr && shield->isLive()) {
            return shield;
        }
    }
    return nullptr;
}

// Runs before the target sees the event. Input for a widget in a shielded window is swallowed,
// activation of such a window is passed to its top child, and everything else goes through.
bool InputGuard::eventFilter(QObject* target, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool input = isUserInput(type);
    if (!input && type != QEvent::WindowActivate) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget == nullptr) {
        return false;
    }
    QWidget* window = widget->window();
    ShieldView* shield = shieldOf(window);
    // The shield must still receive its own events, or a click on it could not close a popover.
    if (shield == nullptr || widget == shield || shield->isAncestorOf(widget)) {
        return false;
    }
    if (input) {
        return true;
    }
    // Qt passes WindowActivate on to child widgets as well; acting only on the window's own event
    // hands activation over once.
    if (widget == window) {
        activateTopChild(window);
    }
    return false;
}

// A shielded window that became active hands activation to the child on top.
void activateTopChild(QWidget* shielded) {
    ShieldView* shield = shieldOf(shielded);
    if (shield == nullptr) {
        return;
    }
    const auto children = shield->liveChildren();
    // Searched from the back, so the most recently attached visible child wins. With A, B and a
    // hidden C attached in that order, B is activated.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->isVisible()) {
            QPointer<QWidget> top = *it;
            // Deferred to the event loop because the parent's activation is still being delivered.
            // The child may be hidden or destroyed before the timer fires, hence the guarded
            // pointer and the second visibility test.
            QTimer::singleShot(0, top, [top] {
                if (top && top->isVisible()) {
                    VuWindow::makeKeyAndOrderFront(top);
                }
            });
            return;
        }
    }
}

// The first argument must be null or a result of shieldWindow, since it is cast without a check. A
// null shield, as when there is no parent, makes this do nothing.
void attachToShield(QWidget* shieldWidget, QWidget* window, QWidget* shielded) {
    auto* shield = static_cast<ShieldView*>(shieldWidget);
    if (shield == nullptr || window == nullptr) {
        return;
    }
    // Removing before appending prevents duplicates and makes a repeated attach move the window to
    // the top: A, B becomes B, A when A is attached again.
    shield->childWindows.erase(std::remove(shield->childWindows.begin(), shield->childWindows.end(), window),
                               shield->childWindows.end());
    shield->childWindows.emplace_back(window);
    // A window without a parent widget has no transient parent of its own, so it is set here to
    // keep it above the shielded one. The winId calls create the native windows; before that
    // windowHandle() may be null.
    if (window->parentWidget() == nullptr) {
        window->winId();
        shielded->winId();
        window->windowHandle()->setTransientParent(shielded->windowHandle());
    }
}

void detachFromShield(QWidget* shieldWidget, QWidget* window) {
    auto* shield = static_cast<ShieldView*>(shieldWidget);
    if (shield == nullptr || window == nullptr) {
        return;
    }
    shield->childWindows.erase(std::remove(shield->childWindows.begin(), shield->childWindows.end(), window),
                               shield->childWindows.end());
    QWindow* handle = window->windowHandle();
    QWidget* shielded = shield->parentWidget();
    // The link is cleared only if it still points at this shielded window; one made to another
    // window since then is left alone.
    if (window->parentWidget() == nullptr && handle != nullptr && shielded != nullptr &&
        handle->transientParent() == shielded->windowHandle()) {
        handle->setTransientParent(nullptr);
    }
}

}  // namespace

VuWindow::VuWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags | Qt::Window) {}

VuWindow::~VuWindow() {
    // sModalParents holds plain pointers, so this window must leave it before it goes, or
    // behindWindow would follow a dangling one. A close block still waiting is dropped without
    // being run.
    stopObserving();
    mWindowCloseCompleteBlock = nullptr;
}

// --- modal children -----------------------------------------------------------------

void VuWindow::beginModalWindow(QWidget* window, QWidget* parent, bool animate, const RectU& /*fromFrame*/,
                                std::function<void()> completeBlock) {
    if (window != nullptr) {
        window->update();
        VuWindowAnimation::supersede(window);
    }
    auto* owner = qobject_cast<VuWindow*>(parent);
    if (parent != nullptr) {
        // Showing the child takes key status from the popover, which would make it close itself.
        // Clearing the flag first prevents that; endModalWindow sets it again.
        if (owner != nullptr && owner->isPopoverWindow()) {
            owner->setIsValidClose(false);
        }
        if (parent->isMinimized()) {
            parent->setWindowState(parent->windowState() & ~Qt::WindowMinimized);
        }
        // Has to come before the shield: once shielded, the window answers no to
        // canBecomeKeyWindow and would only be raised. For a second child the existing shield is
        // reused.
        makeKeyAndOrderFront(parent);
        if (shieldWindow(parent) == nullptr) {
            setShieldWindow(parent, true);
        }
        // Only a VuWindow parent keeps a modal list, and that list is what behindWindow searches.
        if (owner != nullptr && window != nullptr) {
            owner->setModalWindow(window);
        }
    }
    QWidget* shield = shieldWindow(parent);
    if (!animate) {
        attachToShield(shield, window, parent);
        if (window != nullptr) {
            makeKeyAndOrderFront(window);
        }
        return;
    }
    // The block is stored only for an animated begin of a VuWindow.
    if (auto* vw = qobject_cast<VuWindow*>(window)) {
        vw->setWindowCloseCompleteBlock(std::move(completeBlock));
    }
    // Above the parent already while it fades in.
    attachToShield(shield, window, parent);
    if (window != nullptr) {
        VuWindowAnimation::create(window)->showWindowFrame();
    }
}

void VuWindow::endModalWindow(QWidget* window, bool orderOut) {
    if (VuWindow* owner = behindWindow(window)) {
        // Fetched while the shield is still in place. It stays as long as another child remains:
        // of A and B, ending A leaves the parent blocked for B, and ending B then frees it.
        QWidget* shield = owner->shieldWindow();
        owner->clearModalWindow(window);
        detachFromShield(shield, window);
        if (owner->mModalWindows.empty()) {
            removeShieldWindow(owner);
        }
        // Without orderOut the window only stops being modal and stays on screen.
        if (!orderOut) {
            return;
        }
        if (owner->isPopoverWindow()) {
            owner->setIsValidClose(true);
        }
    }
    // Also reached by a window that has no parent behind it, which is then simply closed.
    if (orderOut && window != nullptr) {
        VuWindowAnimation::create(window)->closeWindowFrame();
    }
}

void VuWindow::beginOpenWindow(QWidget* window, bool animate, std::function<void()> completeBlock) {
    if (window == nullptr) {
        return;
    }
    window->update();
    VuWindowAnimation::supersede(window);
    if (!animate) {
        makeKeyAndOrderFront(window);
        return;
    }
    if (auto* vw = qobject_cast<VuWindow*>(window)) {
        vw->setWindowCloseCompleteBlock(std::move(completeBlock));
    }
    VuWindowAnimation::create(window)->showWindowFrame();
}

void VuWindow::endCloseWindow(QWidget* window) {
    if (window != nullptr) {
        VuWindowAnimation::create(window)->closeWindowFrame();
    }
}

// --- shields --------------------------------------------------------------------------

void VuWindow::setShieldWindow(QWidget* window, bool /*includeFrame*/) {
    if (window != nullptr) {
        // The window owns the new shield. No check is made for an existing one; beginModalWindow
        // and the member overload test for that first.
        new ShieldView(window);
    }
}

void VuWindow::removeShieldWindow(QWidget* window) {
    if (ShieldView* shield = shieldOf(window)) {
        shield->discard();
    }
}

QWidget* VuWindow::shieldWindow(const QWidget* window) {
    return shieldOf(window);
}

VuWindow* VuWindow::behindWindow(const QWidget* window) {
    if (window == nullptr) {
        return nullptr;
    }
    // Only windows with modal children are listed, so the search stays short. The result is null
    // for a window that is not in anyone's modal list.
    for (VuWindow* candidate : sModalParents) {
        for (const auto& child : candidate->mModalWindows) {
            if (child == window) {
                return candidate;
            }
        }
    }
    return nullptr;
}

std::vector<QWidget*> VuWindow::shieldChildren(const QWidget* window) {
    ShieldView* shield = shieldOf(window);
    return shield != nullptr ? shield->liveChildren() : std::vector<QWidget*>{};
}

// Prefers a visible process window, then a visible setting popover. The main window is returned
// without a test, so the result can be null or hidden.
QWidget* VuWindow::driverWindowParent(QWidget* processWindow, QWidget* settingPopover, QWidget* mainWindow) {
    if (processWindow != nullptr && processWindow->isVisible()) {
        return processWindow;
    }
    if (settingPopover != nullptr && settingPopover->isVisible()) {
        return settingPopover;
    }
    return mainWindow;
}

void VuWindow::makeKeyAndOrderFront(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    window->show();
    window->raise();
    const auto* vw = qobject_cast<const VuWindow*>(window);
    // A shielded window is shown and raised but not activated, so key status stays with its modal
    // child. Widgets that are not VuWindows follow the same shield rule.
    if (vw != nullptr ? vw->canBecomeKeyWindow() : shieldOf(window) == nullptr) {
        window->activateWindow();
    }
}

void VuWindow::orderFrontWithoutKey(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    if (!window->isVisible()) {
        // The attribute is needed only during this show; restoring its old value lets later shows
        // activate the window as before.
        const bool was = window->testAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, was);
    }
    window->raise();
}

void VuWindow::setShieldWindow(bool includeFrame) {
    if (shieldWindow() == nullptr) {
        setShieldWindow(this, includeFrame);
    }
}

// --- the modal list -----------------------------------------------------------------

void VuWindow::setModalWindow(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    // Counted before the append and over live children only, so observation starts with the first
    // child and not again for later ones.
    const bool wasEmpty = modalWindows().empty();
    mModalWindows.emplace_back(window);
    // A child destroyed without being ended must not leave this window shielded.
    connect(window, &QObject::destroyed, this, [this, window] {
        // The pointer is only compared here, never followed, because the child is already being
        // destroyed. Its guarded entry may have turned null by now, so both forms are removed.
        std::erase_if(mModalWindows,
                      [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
        if (mModalWindows.empty()) {
            stopObserving();
            removeShieldWindow(this);
        }
    });
    if (wasEmpty) {
        startObserving();
    }
}

void VuWindow::clearModalWindow(QWidget* window) {
    const auto it = std::find(mModalWindows.begin(), mModalWindows.end(), window);
    if (it == mModalWindows.end()) {
        return;
    }
    // Cuts every connection from the child to this window, so its later destruction no longer
    // alters the list. Other signals connected between the two would be cut as well.
    QObject::disconnect(window, nullptr, this, nullptr);
    // The iterator is used before erase_if, which may invalidate it. Clearing null entries too
    // lets the list become truly empty when no live child is left. The shield is not touched here;
    // endModalWindow removes it.
    mModalWindows.erase(it);
    std::erase_if(mModalWindows, [](const QPointer<QWidget>& w) { return w.isNull(); });
    if (mModalWindows.empty()) {
        stopObserving();
    }
}

std::vector<QWidget*> VuWindow::modalWindows() const {
    std::vector<QWidget*> out;
    for (const auto& w : mModalWindows) {
        if (w) {
            out.push_back(w);
        }
    }
    return out;
}

void VuWindow::startObserving() {
    if (std::find(sModalParents.begin(), sModalParents.end(), this) == sModalParents.end()) {
        sModalParents.push_back(this);
    }
    if (!mKeyObserver) {
        mKeyObserver = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            for (QWidget* child : modalWindows()) {
                // Focus is null when no window of the application has it, and a child without a
                // native window has a null handle. The null test keeps those two from matching.
                if (focus != nullptr && child->windowHandle() == focus) {
                    handleWindowDidBecomeKey(child);
                    return;
                }
            }
        });
    }
}

void VuWindow::stopObserving() {
    sModalParents.erase(std::remove(sModalParents.begin(), sModalParents.end(), this), sModalParents.end());
    if (mKeyObserver) {
        disconnect(mKeyObserver);
        mKeyObserver = {};
    }
}

void VuWindow::handleWindowDidBecomeKey(QWidget* keyWindow) {
    const auto children = modalWindows();
    // With fewer than two children there is no order to change.
    if (children.size() < 2 || std::find(children.begin(), children.end(), keyWindow) == children.end()) {
        return;
    }
    if (QWidget* shield = shieldWindow()) {
        QWidget* shielded = this;
        // Detaching and attaching moves the window to the end of the shield's list, so
        // activateTopChild picks it next time. If A gets focus in A, B, the list becomes B, A. The
        // modal list keeps its order.
        detachFromShield(shield, keyWindow);
        attachToShield(shield, keyWindow, shielded);
    }
    keyWindow->raise();
}

void VuWindow::exeWindowCloseCompleteBlock() {
    if (!mWindowCloseCompleteBlock) {
        return;
    }
    // Moved out before the call, so the block runs once even if it gets back here, and it may set
    // a new block. No member is used after the call, so the block may also delete the window.
    auto block = std::move(mWindowCloseCompleteBlock);
    mWindowCloseCompleteBlock = nullptr;
    block();
}

// --- key status, frames, first responder ---------------------------------------------

bool VuWindow::canBecomeKeyWindow() const {
    return shieldWindow() == nullptr;
}

void VuWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the loss of activation counts. Subclasses override resignKeyWindow to act on it, as the
    // popover does by closing.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        resignKeyWindow();
    }
}

void VuWindow::setFrame(const RectU& frame, bool display, bool animate) {
    // While this is set, constrainFrameRect returns its argument unchanged, so a frame asked for
    // here is not pushed back onto the screen.
    mDisableAdjustWindowFrame = true;
    if (animate) {
        ViewAnimation animation;
        animation.addFrame(this, frame);
        animation.run();
    } else {
        ViewFrames::setFrame(this, frame);
    }
    mDisableAdjustWindowFrame = false;
    if (display) {
        update();
    }
}

RectU VuWindow::constrainFrameRect(const RectU& frame) const {
    if (mDisableAdjustWindowFrame) {
        return frame;
    }
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) {
        return frame;
    }
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    const RectU area = RectU::fromQt(s->availableGeometry(), primaryHeight);
    RectU out = frame;
    // Coordinates are y-up, so maxY is the top edge. With a screen area from 0 to 1050, a frame at
    // y 800 and 300 high ends at 1100 and is moved to y 750. Its x and size do not change.
    if (out.maxY() > area.maxY()) {
        out.y = area.maxY() - out.height;
    }
    // A frame entirely below the area is lifted until one pixel of its top shows: with the area
    // starting at 0, y -400 and height 300 becomes y -299.
    if (out.maxY() < area.minY() + 1) {
        out.y = area.minY() + 1 - out.height;
    }
    return out;
}

// Null clears the focus and succeeds. A widget of another window, or one that takes no focus, is
// refused and the focus stays where it was.
bool VuWindow::makeFirstResponder(QWidget* responder) {
    if (responder == nullptr) {
        if (QWidget* focused = focusWidget()) {
            focused->clearFocus();
        }
        return true;
    }
    if (responder->window() != this || responder->focusPolicy() == Qt::NoFocus) {
        return false;
    }
    responder->setFocus(Qt::OtherFocusReason);
    keepResponderVisible(responder);
    return true;
}

void VuWindow::setScrollView(QScrollArea* scrollView) {
    mScrollView = scrollView;
    // The old connection is cut first, so repeated calls do not pile up observers. Passing null
    // just stops the scrolling.
    if (mFocusObserver) {
        disconnect(mFocusObserver);
        mFocusObserver = {};
    }
    if (scrollView != nullptr) {
        mFocusObserver = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // The signal covers the whole application, so focus changes in other windows are
            // filtered out.
            if (now != nullptr && now->window() == this) {
                keepResponderVisible(now);
            }
        });
    }
}

void VuWindow::keepResponderVisible(QWidget* responder) {
    QScrollArea* area = mScrollView;
    if (area == nullptr || !area->verticalScrollBar()->isVisible()) {
        return;
    }
    QWidget* document = area->widget();
    // The focused widget may lie outside the scroll area, and ensureWidgetVisible works only for
    // descendants of the area's widget.
    if (document == nullptr || !document->isAncestorOf(responder)) {
        return;
    }
    // Zero margins scroll just far enough to show the widget, instead of Qt's default of 50 pixels
    // around it.
    area->ensureWidgetVisible(responder, 0, 0);
}

}  // namespace ztq
