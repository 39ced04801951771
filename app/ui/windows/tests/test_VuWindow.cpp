// Modal children over shielded parents, the fades and their close blocks. Offscreen has
// no window manager: stacking is checked in the shield's own order of child windows,
// activation only where the offscreen platform carries it out.
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "VuWindowAnimation.h"
#include "WindowTestSupport.h"

namespace ztq {
namespace {

using test::ParentWindow;
using test::settle;
using test::WindowTest;

// What reaches the parent's widgets: button clicks, typed text and wheel turns.
struct Reached {
    int clicks;
    bool typed;
    int wheels;
};

// Tries all three kinds of input and returns what this call alone added, so it can be used again
// on the same parent. The events are sent to the widgets themselves, not to the parent's native
// window, so a shield lying on top is not enough to stop them: zeros mean that the parent drops
// input for its children.
Reached poke(ParentWindow& p) {
    QSignalSpy clicked(p.button, &QPushButton::clicked);
    p.field->clear();
    const int wheelsBefore = p.wheel->wheels;
    QTest::mouseClick(p.button, Qt::LeftButton);
    QTest::keyClicks(p.field, "abc");
    test::sendWheel(p.wheel);
    return {int(clicked.count()), !p.field->text().isEmpty(), p.wheel->wheels - wheelsBefore};
}

class TwoChildren : public WindowTest, public ::testing::WithParamInterface<bool> {};

// Two children share one shield, and the parameter picks which of them ends first. The shield has
// to last as long as modalWindows() holds a child, whatever the order.
TEST_P(TwoChildren, ShieldStaysUntilTheSecondEnds) {
    const bool reverse = GetParam();
    ParentWindow p;
    QWidget* a = make();
    QWidget* b = make(650, 250);
    VuWindow::beginModalWindow(a, p.window.get(), false);
    // Kept to compare later: the second begin must reuse this very widget, and the first end must
    // not replace it.
    QWidget* shield = p.window->shieldWindow();
    VuWindow::beginModalWindow(b, p.window.get(), false);
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(p.window->shieldWindow(), shield) << "one shield for both";
    EXPECT_EQ(p.window->modalWindows(), (std::vector<QWidget*>{a, b}));
    EXPECT_EQ(VuWindow::shieldChildren(p.window.get()), (std::vector<QWidget*>{a, b}));
    EXPECT_EQ(VuWindow::behindWindow(b), p.window.get());
    EXPECT_EQ(a->windowHandle()->transientParent(), p.window->windowHandle());

    QWidget* first = reverse ? b : a;
    QWidget* second = reverse ? a : b;
    // Ending without order-out detaches the child from its parent but does not hide it.
    VuWindow::endModalWindow(first, false);
    EXPECT_EQ(p.window->shieldWindow(), shield);
    EXPECT_EQ(p.window->modalWindows(), (std::vector<QWidget*>{second}));
    EXPECT_FALSE(p.window->canBecomeKeyWindow());
    const Reached during = poke(p);
    EXPECT_EQ(during.clicks, 0);
    EXPECT_FALSE(during.typed);
    EXPECT_EQ(during.wheels, 0);
    EXPECT_TRUE(first->isVisible()) << "order-out NO leaves it where it is";
    // The native link goes too, otherwise the window system would still treat the visible window
    // as belonging to the parent.
    EXPECT_EQ(first->windowHandle()->transientParent(), nullptr);

    VuWindow::endModalWindow(second, false);
    EXPECT_EQ(p.window->shieldWindow(), nullptr);
    EXPECT_TRUE(p.window->modalWindows().empty());
    EXPECT_EQ(VuWindow::behindWindow(second), nullptr);
    EXPECT_TRUE(p.window->canBecomeKeyWindow());
    const Reached after = poke(p);
    EXPECT_EQ(after.clicks, 1);
    EXPECT_TRUE(after.typed);
    EXPECT_EQ(after.wheels, 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoChildren, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Reverse" : "Same"; });

TEST_F(WindowTest, ShieldedParentDropsInputAndPassesActivationOn) {
    ParentWindow p;
    QWidget* child = make();
    VuWindow::beginModalWindow(child, p.window.get(), false);
    const Reached reached = poke(p);
    EXPECT_EQ(reached.clicks, 0);
    EXPECT_FALSE(reached.typed);
    EXPECT_EQ(reached.wheels, 0);

    // A click on the parent's area, from the window system, lands on the shield.
    QSignalSpy clicked(p.button, &QPushButton::clicked);
    // (50, 25) lies inside the button, which covers (10, 10) to (110, 40), so without the shield
    // this click would count.
    QTest::mouseClick(p.window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(p.window->childAt(50, 25), p.window->shieldWindow());

    // The shield stays over views added later and follows the parent's size.
    auto* late = new QPushButton("Late", p.window.get());
    // Qt stacks a new child above its older siblings, so the shield has to raise itself again to
    // be found at (210, 205), a point inside this button.
    late->setGeometry(200, 200, 50, 20);
    late->show();
    EXPECT_EQ(p.window->childAt(210, 205), p.window->shieldWindow());
    p.window->resize(500, 350);
    EXPECT_EQ(p.window->shieldWindow()->geometry(), QRect(0, 0, 500, 350));

    // Activating the parent activates the child instead; the parent cannot take focus.
    p.window->activateWindow();
    // The activation is handed on through events, so the child becomes active some time after the
    // call.
    test::spinUntil([&] { return child->isActiveWindow(); }, std::chrono::seconds(5));
    EXPECT_TRUE(child->isActiveWindow());
    EXPECT_FALSE(p.window->isActiveWindow());
    p.field->setFocus();
    settle();
    EXPECT_FALSE(p.field->hasFocus());
}

TEST_F(WindowTest, NilParentShowsTheChildWithoutShield) {
    QWidget* plain = make();
    VuWindow::beginModalWindow(plain, nullptr, false);
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(VuWindow::behindWindow(plain), nullptr);

    auto* faded = make<VuWindow>(300, 300);
    bool ran = false;
    // An animated begin keeps its close block even without a parent, so the block still has to run
    // when the window is ended below.
    VuWindow::beginModalWindow(faded, nullptr, true, {}, [&] { ran = true; });
    settle();
    EXPECT_TRUE(faded->isVisible());
    EXPECT_DOUBLE_EQ(faded->windowOpacity(), 1.0);

    // No owner to find; order-out still fades both out.
    VuWindow::endModalWindow(plain);
    VuWindow::endModalWindow(faded);
    settle();
    EXPECT_FALSE(plain->isVisible());
    EXPECT_FALSE(faded->isVisible());
    EXPECT_TRUE(ran);
}

// The block is stored by an animated begin, runs once the window is hidden, and is then cleared. A
// begin without animation stores none, so its block is dropped although the window closes as
// usual.
TEST_F(WindowTest, CloseBlockRunsOnceAfterHidingAndOnlyForAnimatedBegins) {
    ParentWindow p;
    auto* animated = make<VuWindow>();
    int runs = 0;
    bool hiddenWhenRun = false;
    VuWindow::beginModalWindow(animated, p.window.get(), true, {}, [&] {
        ++runs;
        hiddenWhenRun = !animated->isVisible();
    });
    settle();
    EXPECT_TRUE(animated->isVisible());
    VuWindow::endModalWindow(animated);
    // endModalWindow returns before the fade and the block have run, so callers cannot count on
    // the window being hidden yet.
    EXPECT_EQ(runs, 0) << "the end steps are deferred";
    settle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hiddenWhenRun);
    EXPECT_EQ(animated->windowCloseCompleteBlock(), nullptr);
    // The block was cleared after its run, so a second close finds nothing to call.
    VuWindow::endCloseWindow(animated);
    settle();
    EXPECT_EQ(runs, 1) << "closing again runs nothing";

    auto* plain = make<VuWindow>();
    int plainRuns = 0;
    VuWindow::beginModalWindow(plain, p.window.get(), false, {}, [&] { ++plainRuns; });
    EXPECT_EQ(plain->windowCloseCompleteBlock(), nullptr);
    VuWindow::endModalWindow(plain);
    settle();
    EXPECT_FALSE(plain->isVisible());
    EXPECT_EQ(plainRuns, 0);
}

// Reports itself as flat, which is what makes the fades respect the base alpha.
class FlatWindow : public VuWindow {
public:
    bool isFlatWindow() const override { return true; }
};

TEST_F(WindowTest, FadesRestAtTheBaseAlphaAndResetToOpaque) {
    auto* flat = make<FlatWindow>();
    flat->setBaseAlpha(0.9);
    auto* plain = make<VuWindow>(300, 300);
    plain->setBaseAlpha(0.5);  // not a flat window: ignored
    // The cast gives both list elements the same pointer type, without which the list's type
    // cannot be deduced.
    for (VuWindow* w : {static_cast<VuWindow*>(flat), plain}) {
        VuWindow::beginOpenWindow(w, true);
    }
    settle();
    EXPECT_NEAR(flat->windowOpacity(), 0.9, 0.01);
    EXPECT_DOUBLE_EQ(plain->windowOpacity(), 1.0);
    VuWindow::endCloseWindow(flat);
    settle();
    EXPECT_FALSE(flat->isVisible());
    // Once hidden, the window is put back to full opacity and not to its base alpha of 0.9, so the
    // fade leaves nothing behind for the next show.
    EXPECT_DOUBLE_EQ(flat->windowOpacity(), 1.0);

    // A fade whose window went away ends quietly.
    auto* gone = new VuWindow;
    // The animation outlives its window here. There is no value to check: the test passes if
    // starting and running the fade does not touch the deleted window.
    auto animation = VuWindowAnimation::create(gone);
    delete gone;
    animation->closeWindowFrame();
    settle();
}

TEST_F(WindowTest, MinimisedParentIsRestoredFirst) {
    ParentWindow p;
    p.window->showMinimized();
    ASSERT_TRUE(p.window->isMinimized());
    VuWindow::beginModalWindow(make(), p.window.get(), false);
    // Checked without running events: the parent is already restored when beginModalWindow
    // returns.
    EXPECT_FALSE(p.window->isMinimized());
    EXPECT_NE(p.window->shieldWindow(), nullptr);
}

// shieldChildren() lists the children from bottom to top, so the last one is in front. It goes
// from {a, b} to {b, a} when a becomes key and back again for b, while modalWindows() keeps the
// order of the begins.
TEST_F(WindowTest, KeyChildIsRaisedOverItsSiblings) {
    ParentWindow p;
    QWidget* a = make();
    QWidget* b = make(650, 250);
    VuWindow::beginModalWindow(a, p.window.get(), false);
    p.window->handleWindowDidBecomeKey(a);
    EXPECT_EQ(VuWindow::shieldChildren(p.window.get()), (std::vector<QWidget*>{a}))
        << "one child: nothing moves";
    VuWindow::beginModalWindow(b, p.window.get(), false);
    // Without this wait, b's pending activation could arrive after the one asked for a below and
    // undo the order under test.
    settle();  // the activations the begins asked for
    ASSERT_TRUE(b->isActiveWindow());
    // Activated through the platform, the first child comes on top...
    a->activateWindow();
    test::spinUntil([&] { return VuWindow::shieldChildren(p.window.get()).back() == a; },
                    std::chrono::seconds(5));
    EXPECT_EQ(VuWindow::shieldChildren(p.window.get()), (std::vector<QWidget*>{b, a}));
    // ...and the second again when it becomes key.
    p.window->handleWindowDidBecomeKey(b);
    EXPECT_EQ(VuWindow::shieldChildren(p.window.get()), (std::vector<QWidget*>{a, b}));
    EXPECT_EQ(p.window->modalWindows(), (std::vector<QWidget*>{a, b})) << "the begin order stays";
}

// Opening a child clears the popover's valid-close flag, and ending that child with order-out sets
// it again. Ending it without order-out leaves the child on screen, so the popover stays
// unclosable; the second begin and end on the same child show the flag coming back.
TEST_F(WindowTest, PopoverParentCannotCloseWhileItsChildIsOpen) {
    struct Popover : VuWindow {
        bool isPopoverWindow() const override { return true; }
    };
    auto* popover = make<Popover>(100, 100);
    popover->setIsValidClose(true);
    popover->show();
    QWidget* child = make();
    VuWindow::beginModalWindow(child, popover, false);
    EXPECT_FALSE(popover->isValidClose());
    VuWindow::endModalWindow(child, false);
    EXPECT_FALSE(popover->isValidClose()) << "order-out NO leaves it unclosable";
    VuWindow::beginModalWindow(child, popover, false);
    VuWindow::endModalWindow(child, true);
    EXPECT_TRUE(popover->isValidClose());
}

TEST_F(WindowTest, ChildDestroyedWithoutEndTakesTheShieldAlong) {
    ParentWindow p;
    // Made with new because the test deletes it itself, with no end call before.
    auto* child = new VuWindow;
    VuWindow::beginModalWindow(child, p.window.get(), false);
    ASSERT_NE(p.window->shieldWindow(), nullptr);
    delete child;
    EXPECT_EQ(p.window->shieldWindow(), nullptr);
    EXPECT_EQ(poke(p).clicks, 1);
}

TEST_F(WindowTest, ExplicitFrameIsNotPulledOntoTheScreen) {
    auto* w = make<VuWindow>();
    // RectU measures y up from the screen's bottom to the rectangle's lower edge: 1000 + 200 =
    // 1200, which is 120 over the 1080 screen. Constraining would lower it to 1080 - 200 = 880.
    const RectU above{100, 1000, 300, 200};  // its top 120 above the 1080 screen
    EXPECT_EQ(w->constrainFrameRect(above).y, 880);
    w->setFrame(above, true, false);
    // setFrame keeps the frame as given and converts it to Qt's downward y: 1080 - 1000 - 200 =
    // -120. Below, 1080 - 500 - 200 = 380, and the negative x stays too.
    EXPECT_EQ(w->geometry(), QRect(100, -120, 300, 200));
    w->setFrame({-50, 500, 300, 200}, false, true);
    EXPECT_EQ(w->geometry(), QRect(-50, 380, 300, 200));
}

TEST_F(WindowTest, FirstResponderIsKeptVisibleInTheScrollView) {
    auto* w = make<VuWindow>();
    w->resize(200, 150);
    auto* area = new QScrollArea(w);
    area->setGeometry(0, 0, 200, 150);
    // No parent is given because setWidget() makes the scroll area its owner.
    auto* document = new QWidget;
    document->resize(120, 1000);
    auto* top = new QPushButton("Top", document);
    top->setGeometry(0, 0, 100, 25);
    auto* bottom = new QPushButton("Bottom", document);
    bottom->setGeometry(0, 900, 100, 25);
    area->setWidget(document);
    w->setScrollView(area);
    w->show();
    settle();
    // The rest needs a real scroll range, and the bar itself serves later as the widget that
    // refuses focus.
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());

    EXPECT_TRUE(w->makeFirstResponder(top));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0) << "already visible: no scroll";
    EXPECT_TRUE(w->makeFirstResponder(bottom));
    // The button's place after scrolling, in viewport coordinates. It spans 900 to 925 of the
    // document and about 150 are visible, so the bar has to stand at roughly 775 or more.
    const QRect shown = QRect(bottom->mapTo(area->viewport(), QPoint(0, 0)), bottom->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << shown.y();
    EXPECT_FALSE(w->makeFirstResponder(area->verticalScrollBar())) << "takes no focus";
    EXPECT_TRUE(w->makeFirstResponder(nullptr));
}

TEST(DriverWindowParent, ProcessWindowThenPopoverThenMainWindow) {
    QWidget process;
    QWidget popover;
    QWidget main;
    // None of the three is visible yet: the main window is the fallback and is not asked whether
    // it is shown.
    EXPECT_EQ(VuWindow::driverWindowParent(&process, &popover, &main), &main);
    popover.show();
    EXPECT_EQ(VuWindow::driverWindowParent(&process, &popover, &main), &popover);
    // The popover is still visible here, so this checks that the process window comes first and
    // not just that it is found.
    process.show();
    EXPECT_EQ(VuWindow::driverWindowParent(&process, &popover, &main), &process);
    EXPECT_EQ(VuWindow::driverWindowParent(nullptr, nullptr, &main), &main);
}

}  // namespace
}  // namespace ztq
