/*
 * Tests the kit's buttons at two levels. The cells are plain objects that turn a control state
 * into drawing flags, so they are checked directly, without a window. The widgets are then placed
 * in an exposed window and driven with mouse, key and enter events, and their frames, menus, focus
 * and signals are read back. Frames are y-up, as ViewFrames gives them, whereas the points of the
 * mouse events are Qt's, counted from the top left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "KitBundle.h"
#include "UiTestSupport.h"
#include "VuButtons.h"
#include "uikit/Fonts.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

using namespace drawflags;

// Gives the new cell as a pointer to the base class, so cells of different kinds fit the same
// table and the same button constructor.
template <class Cell>
std::unique_ptr<VuButtonCell> make() {
    return std::make_unique<Cell>();
}

TEST(VuCellFlags, EachCellFromTheControlsState) {
    // Several states are set at once on purpose: a cell has to combine the ones it shows and drop
    // the others, and comparing the whole flag word catches a bit too many as well as one too few.
    ControlState pressedOff{.flipped = true, .highlighted = true, .enabled = false, .focused = true};
    ControlState onByContents{.on = true, .showsStateByContents = true, .rollover = true};
    ControlState onPlain{.on = true, .rollover = true};

    EXPECT_EQ(VuRoundedButtonCell().drawingFlags(pressedOff), kFlipped | kPressed | kFocus)
        << "the rounded cell never shows disabled";
    EXPECT_EQ(VuArrowButtonCell().drawingFlags(pressedOff), kFlipped | kPressed | kDisabled | kFocus);
    // The menu cell shows neither on nor rollover, so nothing is left of this state.
    EXPECT_EQ(VuMenuButtonCell().drawingFlags(onPlain), 0u);

    VuImageButtonCell image;
    image.setImageIndex(5);
    EXPECT_EQ(image.drawingFlags(onByContents), withStyle(kOn | kRollover, 5));
    EXPECT_EQ(image.drawingFlags(onPlain), withStyle(kRollover, 5))
        << "on only when it shows state by contents";

    // Unlike the image and triangle cells, the preview cell shows on without being told to show
    // its state by contents.
    EXPECT_EQ(VuPreviewButtonCell().drawingFlags(onPlain), kOn | kRollover);
    EXPECT_EQ(VuTriangleButtonCell().drawingFlags(onByContents), kOn);
    EXPECT_EQ(VuTriangleButtonCell().drawingFlags(onPlain), 0u);

    VuColoredPushButtonCell push;
    EXPECT_EQ(push.drawingFlags({}), 0u) << "style 0, no image";
    push.setStyle(3);
    push.setImageIndex(17);
    // State, style and image number share one flag word; all three have to come through together.
    EXPECT_EQ(push.drawingFlags({.enabled = false}), withImage(withStyle(kDisabled, 3), 17));
}

TEST(VuSegmentedCellFlags, ThreeSegments) {
    std::vector<Segment> segments(3);
    segments[1].selected = true;
    segments[2].enabled = false;
    const ControlState focused{.focused = true};
    // The last two arguments are the index of the segment being pressed, -1 for none, and the
    // index of the key segment, which is the one to show the focus.
    const auto flags = [&](int i, const ControlState& s, int highlight, int key) {
        return VuSegmentedCell::segmentFlags(i, segments, s, highlight, key);
    };
    EXPECT_EQ(flags(0, {}, -1, 1), kFirstSegment);
    EXPECT_EQ(flags(1, {}, -1, 1), kOn) << "the middle is neither first nor last";
    EXPECT_EQ(flags(2, {}, -1, 1), kLastSegment | kDisabled);
    EXPECT_EQ(flags(1, focused, -1, 1), kOn | kFocus) << "focus on the key segment";
    EXPECT_EQ(flags(0, focused, -1, 1), kFirstSegment) << "not on the others";
    EXPECT_EQ(flags(0, {}, 0, 1), kFirstSegment | kPressed);
    EXPECT_EQ(flags(0, {.flipped = true}, -1, 1) & kFlipped, kFlipped);

    const std::vector<Segment> one(1);
    EXPECT_EQ(VuSegmentedCell::segmentFlags(0, one, {}, -1, 0), kFirstSegment | kLastSegment);

    // A width of 0 asks for a share of what the fixed widths leave: 150 less 50 is 100, so the
    // other two segments get 50 each and start at 60 and 110.
    std::vector<Segment> widths{{"a", 50}, {"b", 0}, {"c", 0}};
    const std::vector<RectU> frames = VuSegmentedCell::segmentFrames({10, 0, 150, 31}, widths);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (RectU{10, 0, 50, 31}));
    EXPECT_EQ(frames[1], (RectU{60, 0, 50, 31}));
    EXPECT_EQ(frames[2], (RectU{110, 0, 50, 31}));
}

// The bundle is declared first, so the pictures are loaded before the window exists and stay until
// it is gone.
class VuButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mWindow.resize(400, 300);
        mWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mWindow));
    }
    test::KitBundle mBundle;
    QWidget mWindow;
};

TEST_F(VuButtonsTest, SetBestWidthKeepsTheRightEdge) {
    auto* push = new VuButton(make<VuColoredPushButtonCell>(), &mWindow);
    push->cellAs<VuColoredPushButtonCell>()->setMinSize(140);
    push->setText("OK");
    ViewFrames::setFrame(push, {50, 20, 100, 30});
    setBestWidth(push);
    // The right edge is at 50 + 100 = 150. The short text falls below the minimum, so the width
    // becomes 140 and x moves to 150 - 140 = 10; the height changes to 36 with y kept.
    EXPECT_EQ(ViewFrames::frame(push), (RectU{10, 20, 140, 36}));

    const QString title = "Select the scanner";
    // Measured with the font the expected widths are based on, so the test does not depend on the
    // metrics of one particular machine.
    const double text = QFontMetricsF(systemFont(15)).horizontalAdvance(title);
    struct Case {
        std::unique_ptr<VuButtonCell> cell;
        double width, height;
    } cases[] = {{make<VuArrowButtonCell>(), text + 4 + 30, 29},
                 {make<VuMenuButtonCell>(), text + 4 + 68, 29}};
    // The loop takes the cases by reference because the cell is a unique_ptr and has to be moved
    // out into the button.
    for (Case& c : cases) {
        auto* b = new VuButton(std::move(c.cell), &mWindow);
        b->setText(title);
        ViewFrames::setFrame(b, {300, 100, 60, 20});
        setBestWidth(b);
        const RectU f = ViewFrames::frame(b);
        EXPECT_NEAR(f.width, c.width, 1.0);
        EXPECT_EQ(f.height, c.height);
        // The width may be off by a point, but the right edge has to stay at 300 + 60 = 360 almost
        // exactly.
        EXPECT_NEAR(f.x + f.width, 360, 1e-9) << "the right edge stays";
        EXPECT_EQ(f.y, 100);
    }

    auto* rounded = new VuButton(make<VuRoundedButtonCell>(), &mWindow);
    ViewFrames::setFrame(rounded, {5, 5, 32, 32});
    setBestWidth(rounded);
    EXPECT_EQ(ViewFrames::frame(rounded), (RectU{5, 5, 32, 32})) << "no size calculator: left alone";
}

TEST_F(VuButtonsTest, MenuOpensFromTheRightPartOnly) {
    auto* button = new VuMenuButton(make<VuMenuButtonCell>(), &mWindow);
    ViewFrames::setFrame(button, {100, 200, 120, 29});
    button->show();
    auto menu = std::make_unique<QMenu>();
    menu->addAction("Input");
    menu->addAction("Output");
    // The button takes the menu over below; this pointer is for looking at it afterwards.
    QMenu* m = menu.get();
    button->setBtnMenu(std::move(menu));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    const int y = button->height() / 2;

    // Ten points from the right edge lies in the menu part, while the later click at 35 lies
    // outside it, so the border between the two is somewhere in that gap.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 10, y));
    ASSERT_TRUE(m->isVisible());
    // The menu's right edge lines up with the button's, and its top is 5 below the button.
    EXPECT_EQ(m->pos(),
              button->mapToGlobal(QPoint(button->width() - m->sizeHint().width(), button->height() + 5)));
    EXPECT_TRUE(button->controlState().highlighted) << "highlighted while the menu is open";
    EXPECT_EQ(clicked.count(), 0);
    m->hide();
    EXPECT_FALSE(button->controlState().highlighted);

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 35, y));
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(clicked.count(), 1) << "left of the menu part: a plain click";

    // The second press of a double click in the menu part is a plain press.
    const QPointF at(button->width() - 10, y);
    // Sent on its own, without a first press before it, so that the menu has had no chance to
    // open. The release that follows completes an ordinary click and brings the count to 2.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    {});
    QApplication::sendEvent(button, &dbl);
    QTest::mouseRelease(button, Qt::LeftButton, {}, at.toPoint());
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(clicked.count(), 2);

    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(button, key);
        EXPECT_TRUE(m->isVisible()) << key;
        // Hidden again so that the second key has to open the menu itself.
        m->hide();
    }
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 10, y));
    EXPECT_FALSE(m->isVisible()) << "a disabled button opens nothing";
}

TEST_F(VuButtonsTest, RolloverFollowsTheMouseAndClearsOnFrameChanges) {
    auto* box = new QWidget(&mWindow);
    ViewFrames::setFrame(box, {0, 0, 300, 200});
    auto* button = new VuButton(make<VuImageButtonCell>(), box);
    button->cellAs<VuImageButtonCell>()->setToolTipString("Rotate left");
    ViewFrames::setFrame(button, {10, 10, 36, 30});
    // With no autoresizing the button keeps its frame when the box grows, so the rollover can only
    // be cleared by the ancestor's change and not by a move of the button.
    ViewFrames::setAutoresizingMask(button, 0);
    box->show();

    // The enter event is built by hand, which makes the test independent of where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isRollOverState());
    EXPECT_TRUE(button->cell()->drawingFlags(button->controlState()) & kRollover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isRollOverState());

    button->setIsRollOverState(true);
    ViewFrames::setFrame(box, {0, 0, 320, 220});
    EXPECT_FALSE(button->isRollOverState()) << "an ancestor's frame changed";
    EXPECT_EQ(ViewFrames::frame(button), (RectU{10, 10, 36, 30})) << "the button itself did not move";

    button->setIsRollOverState(true);
    // The sibling shares the window but is no ancestor of the button, so its frame must leave the
    // rollover alone.
    auto* sibling = new QWidget(&mWindow);
    ViewFrames::setFrame(sibling, {350, 0, 20, 20});
    EXPECT_TRUE(button->isRollOverState()) << "another view's frame is no concern";

    EXPECT_EQ(button->stringForToolTip(), "Rotate left");
    EXPECT_EQ(VuButton(make<VuArrowButtonCell>()).stringForToolTip(), "");
}

TEST_F(VuButtonsTest, ToolButtonLeavesTheKeyViewLoop) {
    auto* tool = new VuToolButton(make<VuImageButtonCell>(), &mWindow);
    EXPECT_TRUE(tool->canBecomeKeyView());
    tool->setExcludeKeyViewLoop(true);
    EXPECT_FALSE(tool->canBecomeKeyView());
    // Leaving the key view loop takes away Tab focus only; a click can still focus the button, and
    // switching the exclusion off brings back the full policy.
    EXPECT_FALSE(tool->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(tool->focusPolicy() & Qt::ClickFocus);
    tool->setExcludeKeyViewLoop(false);
    EXPECT_EQ(tool->focusPolicy(), Qt::StrongFocus);
}

TEST_F(VuButtonsTest, FocusFlagOnlyInTheActiveWindow) {
    auto* button = new VuButton(make<VuArrowButtonCell>(), &mWindow);
    button->show();
    mWindow.activateWindow();
    button->setFocus();
    // Activation arrives through the event loop, and the focused state counts only once the window
    // is active, so the check has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mWindow));
    EXPECT_TRUE(button->controlState().focused);
    auto* other = new VuButton(make<VuArrowButtonCell>(), &mWindow);
    other->show();
    EXPECT_FALSE(other->controlState().focused);
}

TEST_F(VuButtonsTest, TriangleTurnsWhenOnAndFadesWhenDisabled) {
    auto* button = new VuButton(make<VuTriangleButtonCell>(), &mWindow);
    button->setCheckable(true);
    button->setText("Details");
    ViewFrames::setFrame(button, {0, 100, 200, 24});
    button->show();
    auto* cell = button->cellAs<VuTriangleButtonCell>();
    const RectU t = VuTriangleButtonCell::triangleFrame({200, 24});
    // An empty frame would let the centring check below pass without a triangle to centre.
    ASSERT_FALSE(t.isEmpty());
    EXPECT_EQ(t.x, 15);
    EXPECT_EQ(t.y, (24 - t.height) / 2);

    button->setChecked(true);
    EXPECT_EQ(cell->angle(), 90);
    button->setChecked(false);
    EXPECT_EQ(cell->angle(), 0);

    // Animated at a real speed, it turns towards the target.
    ViewAnimation::setDurationScale(1);
    button->setChecked(true);
    EXPECT_EQ(cell->targetAngle(), 90);
    // Read straight after the change, before the event loop has run, so the turn cannot have
    // finished; the target is already 90 while the angle is still on its way.
    EXPECT_LT(cell->angle(), 90);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell->angle() == 90; }, 2000));
    // Back to no duration, so that the images grabbed below show a finished state and not a step
    // in between.
    ViewAnimation::setDurationScale(0);

    // The triangle's darkest pixel, enabled and disabled.
    const auto darkest = [&] {
        const QImage image = test::grabImage(button);
        int best = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 10; x < 30; ++x) {
                const QColor c = image.pixelColor(x, y);
                // A fully transparent pixel may have a red value of 0 and would pass for black, so
                // it counts as 255. The columns from 10 to 29 take in the triangle's left edge at
                // 15.
                best = std::min(best, c.alpha() == 0 ? 255 : c.red());
            }
        }
        return best;
    };
    const int enabled = darkest();
    button->setEnabled(false);
    const int disabled = darkest();
    EXPECT_LT(enabled, 128);
    // The two results are compared with each other, not with fixed greys: fading has to lift the
    // darkest pixel by more than 40.
    EXPECT_GT(disabled, enabled + 40) << "half opacity";
}

TEST_F(VuButtonsTest, SegmentedControlIsThirtyOneHighAndSelectsByClickAndKeys) {
    auto* control = new VuSegmentedControl(&mWindow);
    ViewFrames::setFrame(control, {10, 10, 240, 24});
    // The control holds its own height, whatever height the frame asks for: 24 becomes 31.
    EXPECT_EQ(control->height(), 31);
    EXPECT_EQ(ViewFrames::frame(control), (RectU{10, 10, 240, 31})) << "origin and width kept";
    control->setSegments({{"Processing"}, {"Transform"}, {"Rotate"}});
    control->show();
    QSignalSpy selected(control, &VuSegmentedControl::segmentSelected);

    // No widths are given, so the 240 points are shared equally at 80 each: x = 200 falls in the
    // third segment, and the later click at x = 20 in the first.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_EQ(control->selectedSegment(), 2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 2);

    control->setEnabledForSegment(0, false);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(control->selectedSegment(), 2) << "a disabled segment is not chosen";

    mWindow.activateWindow();
    control->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mWindow));
    QTest::keyClick(control, Qt::Key_Left);
    // The arrow key moves the key segment, and the focus flag with it, from 2 to 1. Space then
    // selects the key segment.
    EXPECT_EQ(control->keySegment(), 1);
    EXPECT_TRUE(control->segmentFlags(1) & kFocus);
    EXPECT_FALSE(control->segmentFlags(2) & kFocus);
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_EQ(control->selectedSegment(), 1);
    // The disabled first segment keeps its position bit and gains neither on nor focus, although
    // the control itself has the focus.
    EXPECT_EQ(control->segmentFlags(0), kFirstSegment | kDisabled);
}

}  // namespace
}  // namespace ztq
