/*
 * Drives a real view inside a scroll area with synthetic mouse and wheel events, then checks its
 * geometry, scroll bars, notifications and painted pixels. The fixture builds a new pane for each
 * test, and its helpers deliver events synchronously, so an expectation can read the view straight
 * after them. A spy counts from its construction on, so the place where a test creates it decides
 * which changes are counted. The expected coordinates follow from a 300 × 400 page centred in a
 * 600 × 500 view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <map>
#include <string>

#include "KitBundle.h"
#include "PreviewBaseView.h"
#include "VuViews.h"

namespace qmk {
namespace {

using ztq::PointU;
using ztq::RectU;

// Counts the view's notifications by name.
class Spy {
public:
    // The empty name does not narrow the subscription: one observer counts different notifications
    // of this sender, each under its own name.
    explicit Spy(const void* sender) {
        mId = ztq::NotificationCenter::defaultCenter().addObserver(
            "", sender, [this](ztq::Notification& n) { ++mCounts[n.name]; });
    }
    // The callback captures `this`, so the observer has to go before the map does; a later
    // notification would otherwise write into a destroyed object.
    ~Spy() { ztq::NotificationCenter::defaultCenter().removeObserver(mId); }
    int operator[](const std::string& name) const {
        // Uses find rather than the map's operator[], so a name never posted reads as 0 and no
        // entry is added.
        const auto it = mCounts.find(name);
        return it == mCounts.end() ? 0 : it->second;
    }

private:
    ztq::NotificationCenter::ObserverId mId = 0;
    std::map<std::string, int> mCounts;
};

// A 600 × 500 pane with the scroll area and the view showing a 300 × 400 page of 3000 × 4000 pixels.
class PreviewView : public ::testing::Test {
protected:
    // The raw pointers need no delete: the pane owns the scroll area, which takes ownership of its
    // scroll bars and of the view.
    PreviewView() {
        pane.resize(600, 500);
        area = new QScrollArea(&pane);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBar(new ztq::VuScroller(Qt::Vertical));
        area->setHorizontalScrollBar(new ztq::VuScroller(Qt::Horizontal));
        area->resize(pane.size());
        view = new PreviewBaseView;
        area->setWidget(view);
        pane.show();
        view->setSrcFitImageSize({300, 400});
        view->setRealImageSize({3000, 4000});
        QImage page(300, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        view->setPreviewImage(page);
    }

    // `p` is in the view's coordinates, which grow with the zoom. As in Qt's own events, a move
    // carries no button of its own, only the held ones; a release passes NoButton for `buttons`
    // because nothing is held any more.
    void mouse(QEvent::Type type, PointU p, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPointF local(p.x, p.y);
        QMouseEvent e(type, local, view->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void drag(PointU from, std::initializer_list<PointU> path) {
        mouse(QEvent::MouseButtonPress, from);
        PointU last = from;
        for (PointU p : path) {
            mouse(QEvent::MouseMove, p);
            last = p;
        }
        // Releases where the last move ended, or at the start for an empty path, so the release
        // adds no distance.
        mouse(QEvent::MouseButtonRelease, last, Qt::NoButton);
    }
    void wheel(int notches, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        const QPointF at(300, 250);
        // Qt reports a wheel in eighths of a degree, and 120 is one notch of 15 degrees; negative
        // notches turn the other way.
        QWheelEvent e(at, view->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    }

    // Declared before the pane, so it is built before the widgets and destroyed after them.
    ztq::test::KitBundle bundle;
    QWidget pane;
    QScrollArea* area = nullptr;
    PreviewBaseView* view = nullptr;
};

TEST_F(PreviewView, FitsThePageAndResetsOnModes) {
    EXPECT_EQ(view->size(), QSize(600, 500));
    // Centred without scaling: (600 - 300) / 2 = 150 and (500 - 400) / 2 = 50.
    EXPECT_EQ(view->drawImageRc(), (RectU{150, 50, 300, 400}));
    view->setDegreeForRotate(4);
    view->setIsTransformMode(true);
    EXPECT_EQ(view->degreeForRotate(), 0);
    EXPECT_EQ(view->ratioOfCrop(), (RectU{0, 0, 1, 1}));
    EXPECT_EQ(view->drawCropRect(), view->drawImageRc());
    EXPECT_EQ(view->knobUnderPoint({300, 250}), PreviewGeometry::kMove);

    view->setScaleValue(2);
    // Setting the same picture again is enough to trigger the reset logic: the zoom of 2 survives
    // in transform mode and falls back to 1 outside it.
    view->setPreviewImage(view->previewImage());
    EXPECT_EQ(view->scaleValue(), 2) << "an edit mode keeps the zoom";
    view->setIsTransformMode(false);
    view->setPreviewImage(view->previewImage());
    EXPECT_EQ(view->scaleValue(), 1);
    EXPECT_EQ(view->size(), QSize(600, 500));

    PreviewBaseView empty;
    EXPECT_EQ(empty.drawImageRc(), RectU{});
    EXPECT_EQ(empty.drawCropRect(), RectU{});
    empty.resize(100, 100);
    const QImage before = empty.grab().toImage();
    empty.setIsTransformMode(true);
    EXPECT_EQ(empty.grab().toImage(), before) << "nothing drawn without a picture";
}

TEST_F(PreviewView, CropDragsPostEveryStepAndStopAtTheLimits) {
    view->setIsTransformMode(true);
    // Created after the mode switch, so whatever the switch posts is not counted.
    Spy spy(view);
    // Left edge: left of the picture stops at its edge, then half way.
    drag({150, 250}, {{100, 250}, {300, 250}});
    EXPECT_EQ(spy[kRatioOfCropDidChangeNotification], 3) << "two moves and the release";
    // The picture spans x from 150 to 450, so an edge at 300 is (300 - 150) / 300 = 0.5.
    EXPECT_EQ(view->ratioOfCrop(), (RectU{0.5, 0, 0.5, 1}));
    EXPECT_FALSE(view->mouseTracking());
    // Past the right edge: the minimum width (0.02 of the picture).
    drag({300, 250}, {{900, 250}});
    // The minimum is 60 of the 3000 real pixels, 0.02, so the left edge stops at 1 - 0.02.
    EXPECT_NEAR(view->ratioOfCrop().x, 0.98, 1e-9);
    EXPECT_NEAR(view->ratioOfCrop().width, 0.02, 1e-9);

    // The move grip of a tiny crop moves the rectangle and keeps its size.
    view->setRatioOfCrop({0.5, 0.5, 0.1, 0.05});
    const RectU c = view->drawCropRect();
    EXPECT_EQ(c, (RectU{300, 250, 30, 20}));
    // The grip is a square of the crop's smaller side, x from 305 to 325 and y from 250 to 270;
    // the drag shifts the crop by (-100, -100).
    drag({315, 258}, {{215, 158}});
    EXPECT_EQ(view->drawCropRect(), (RectU{200, 150, 30, 20}));
    EXPECT_EQ(spy[kDegreeForRotateDidChangeNotification], 0);
}

TEST_F(PreviewView, AngleGripTurnsTenPointsADegreeWithinTen) {
    view->setIsTransformMode(true);
    const RectU grip = view->drawSkewRect();
    ASSERT_FALSE(grip.isEmpty());
    const PointU at{grip.x + grip.width / 2, grip.y + grip.height / 2};
    // The press must miss the crop's knobs, or this test could not tell an angle drag from a crop
    // drag.
    ASSERT_EQ(view->knobUnderPoint(at), -1);
    Spy spy(view);
    drag(at, {{at.x + 35, at.y}});
    EXPECT_FLOAT_EQ(view->degreeForRotate(), 3.5f);
    view->setDegreeForRotate(8);
    // 8 + 3 is clamped to 10, and the further 20 points leave it there.
    drag(at, {{at.x + 30, at.y}, {at.x + 50, at.y}});
    EXPECT_FLOAT_EQ(view->degreeForRotate(), 10);
    // The first step stays at 10, then 50 points back take off 5. Measuring the whole drag at once
    // would give 10 - 1 = 9 instead.
    drag(at, {{at.x + 40, at.y}, {at.x - 10, at.y}});
    EXPECT_FLOAT_EQ(view->degreeForRotate(), 5) << "clamped at each step, not at the end";
    // One, two and two moves; neither the releases nor the direct set adds a count.
    EXPECT_EQ(spy[kDegreeForRotateDidChangeNotification], 5);
    EXPECT_EQ(spy[kRatioOfCropDidChangeNotification], 0);
}

TEST_F(PreviewView, CtrlWheelZoomsWithinOneToFour) {
    Spy spy(view);
    wheel(-1);
    EXPECT_EQ(view->scaleValue(), 1);
    // The notification is posted even though the scale was already at its lower limit.
    EXPECT_EQ(spy[kScrollWheelDidChangeNotification], 1);
    wheel(5);
    // Five notches in a single event add 0.1 each.
    EXPECT_FLOAT_EQ(view->scaleValue(), 1.5f);
    EXPECT_EQ(view->size(), QSize(900, 750));
    for (int i = 0; i < 30; ++i) {
        wheel(1);
    }
    EXPECT_FLOAT_EQ(view->scaleValue(), 4);
    wheel(1, Qt::NoModifier);
    // 1 + 1 + 30 turns with Ctrl; the unmodified one adds nothing.
    EXPECT_EQ(spy[kScrollWheelDidChangeNotification], 32) << "a plain wheel scrolls";
}

TEST_F(PreviewView, ZoomKeepsTheCentreAndPanningDropsSmallSteps) {
    view->setScaleValue(2);
    EXPECT_EQ(view->size(), QSize(1200, 1000));
    ASSERT_TRUE(view->isShowScroller());
    view->setScaleValue(1);
    EXPECT_FALSE(view->isShowScroller());
    EXPECT_EQ(view->documentCursor(), Qt::ArrowCursor);
    view->setScaleValue(2);
    EXPECT_EQ(view->documentCursor(), Qt::OpenHandCursor);
    const int h = area->horizontalScrollBar()->value();
    const int v = area->verticalScrollBar()->value();
    // The middle of the scroll range is (1200 - 600) / 2 = 300 and (1000 - 500) / 2 = 250; the
    // tolerance leaves room for the scroll bars.
    EXPECT_NEAR(h, 300, 5);
    EXPECT_NEAR(v, 250, 5);
    mouse(QEvent::MouseButtonPress, {600, 500});
    EXPECT_EQ(view->documentCursor(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseMove, {601, 501});
    EXPECT_EQ(area->horizontalScrollBar()->value(), h);
    mouse(QEvent::MouseMove, {611, 501});
    // The dropped step still becomes the new reference point: 611 - 601 gives 10, where measuring
    // from the press would give 11. Dragging right lowers the scroll value, so the page follows
    // the pointer.
    EXPECT_EQ(area->horizontalScrollBar()->value(), h - 10);
    EXPECT_EQ(area->verticalScrollBar()->value(), v);
    mouse(QEvent::MouseButtonRelease, {611, 501}, Qt::NoButton);
    EXPECT_EQ(view->documentCursor(), Qt::OpenHandCursor);
}

TEST_F(PreviewView, TransformDrawingDimsFramesAndDrawsTheGrid) {
    const QImage plain = view->grab().toImage();
    view->setIsTransformMode(true);
    const QImage shown = view->grab().toImage();
    const QColor bg = plain.pixelColor(20, 20);
    const QColor dim = shown.pixelColor(20, 20);
    EXPECT_NEAR(dim.red(), bg.red() / 2, 2);
    EXPECT_NEAR(dim.alpha(), bg.alpha() == 0 ? 128 : 255, 2) << "black at 50 % outside the picture";
    EXPECT_EQ(shown.pixelColor(305, 160), Qt::white) << "inside the picture, off the grid";
    // Frame and grid: (26, 167, 220) at 70 % over white.
    const QColor frame(95, 193, 231);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(shown.pixelColor(151, 255), frame)) << "2-point frame";
    // Grid lines lie 20 points apart around the picture's centre (300, 250), so x = 160 and y =
    // 250 are on lines while (165, 255) falls between them.
    EXPECT_TRUE(near(shown.pixelColor(160, 255), frame)) << "vertical grid line";
    EXPECT_TRUE(near(shown.pixelColor(165, 250), frame)) << "horizontal grid line";
    EXPECT_EQ(shown.pixelColor(165, 255), Qt::white);
    EXPECT_EQ(plain.pixelColor(160, 255), Qt::white);
}

}  // namespace
}  // namespace qmk
