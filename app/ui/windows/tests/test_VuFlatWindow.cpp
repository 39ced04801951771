/*
 * Drives a frameless window whose opacity follows the pointer over its content view. The fixture
 * shows the window at 0.9 with a 300 x 200 view over it, then sends made-up enter, move and leave
 * events straight to the view, so no real pointer is needed. The hover tests read the window's
 * opacity and count the notifications observed for that view. The drag test leaves the fixture out
 * and compares a bare window's position before and after.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include "VuFlatWindow.h"
#include "WindowTestSupport.h"
#include "foundation/NotificationCenter.h"

namespace ztq {
namespace {

struct FlatWindow {
    explicit FlatWindow(int style) {
        window.setBaseAlpha(0.9);
        window.setWindowOpacity(0.9);
        window.setGeometry(200, 200, 300, 200);
        content = new VuFlatWindowContentView(&window);
        content->setGeometry(0, 0, 300, 200);
        content->setStyle(style);
        // Off by default, as the first test checks, so the hover tests have to turn it on.
        content->setIsChangeAlpha(true);
        window.show();
    }
    void enter() {
        QEnterEvent e(QPointF(10, 10), QPointF(10, 10), content->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(content, &e);
    }
    void move() {
        QMouseEvent e(QEvent::MouseMove, QPointF(20, 20), content->mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(content, &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(content, &e);
    }
    VuFlatWindow window;
    VuFlatWindowContentView* content = nullptr;
};

TEST(VuFlatWindow, FramelessAndFlat) {
    VuFlatWindow w;
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.isFlatWindow());
    EXPECT_TRUE(w.isMovableByWindowBackground());
    VuFlatWindowContentView view;
    EXPECT_EQ(view.style(), 0);
    EXPECT_FALSE(view.isChangeAlpha());
}

TEST(VuFlatWindow, HoverMakesItOpaqueAndEveryEventPosts) {
    FlatWindow f(0);
    int posts = 0;
    const auto id = NotificationCenter::defaultCenter().addObserver(
        kMouseMovedInFlatWindowContentViewDidChangeNotification, f.content, [&](Notification&) { ++posts; });
    f.enter();
    EXPECT_DOUBLE_EQ(f.window.windowOpacity(), 1.0);
    f.move();
    EXPECT_DOUBLE_EQ(f.window.windowOpacity(), 1.0);
    f.leave();
    // Qt keeps a widget's opacity in steps of 1/255: 0.9 comes back as 229 / 255, about 0.898,
    // hence the tolerance, while 1.0 is exact.
    EXPECT_NEAR(f.window.windowOpacity(), 0.9, 0.01) << "back to its base alpha";
    // The observer holds posts by reference, so it has to go before this scope ends.
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(posts, 3);
}

TEST(VuFlatWindow, AnAlertLookNeverChangesAlpha) {
    FlatWindow f(1);
    int posts = 0;
    const auto id = NotificationCenter::defaultCenter().addObserver(
        kMouseMovedInFlatWindowContentViewDidChangeNotification, f.content, [&](Notification&) { ++posts; });
    f.enter();
    EXPECT_NEAR(f.window.windowOpacity(), 0.9, 0.01);
    f.leave();
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(posts, 2) << "it still posts";
}

TEST(VuFlatWindow, MovedByDraggingItsBackground) {
    VuFlatWindow w;
    w.setGeometry(200, 200, 300, 200);
    w.show();
    test::settle();
    const QPoint start = w.pos();
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(10, 10));
    // Built by hand to carry the held left button. From (10, 10) to (40, 30) the window should
    // move by (30, 20), and the release after it should add nothing.
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, 30), w.mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drag);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));
}

}  // namespace
}  // namespace ztq
