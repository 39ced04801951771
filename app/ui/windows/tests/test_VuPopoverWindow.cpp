// The popover on screen: placed beside its target in Qt coordinates, drawn as a balloon,
// and closing itself by losing key status, Escape or a click on its parent's shield,
// unless the setting check refuses.
#include <QTest>
#include <QWindow>

#include <cmath>

#include "PopoverGeometry.h"
#include "UiTestSupport.h"
#include "VuPopoverWindow.h"
#include "WindowTestSupport.h"

namespace ztq {
namespace {

using test::ParentWindow;
using test::settle;

// Gives one fixed answer and records who asked, so a test can tell a refusal from a check that was
// never made.
class FakeDelegate : public SettingValueCheckDelegate {
public:
    explicit FakeDelegate(bool answer) : mAnswer(answer) {}
    bool checkSettingValue(QWidget* window, const qmk::PanelModel* panel) override {
        ++calls;
        lastWindow = window;
        lastPanel = panel;
        return mAnswer;
    }
    int calls = 0;
    QWidget* lastWindow = nullptr;
    // A non-null dummy that is never dereferenced: finding null here after a call proves that the
    // popover passed null.
    const qmk::PanelModel* lastPanel = reinterpret_cast<const qmk::PanelModel*>(1);

private:
    bool mAnswer;
};

class PopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        popover = std::make_unique<VuPopoverWindow>();
        popover->resize(300, 200);
    }
    void TearDown() override {
        // The delegate is set through a static call and would outlast the test. A FakeDelegate
        // local to the test body is already destroyed when TearDown runs, so the pointer is
        // cleared before anything here can close the popover.
        VuPopoverWindow::setApplicationDelegate(nullptr);
        VuWindow::endModalWindow(popover.get(), false);
        popover.reset();
        settle(std::chrono::milliseconds(5));
    }
    // Shown beside the parent's button, with a close block counting its runs.
    void show(ParentWindow& p, int edge = 4) {
        // The rectangle is in the button's own coordinates, which is why the button is passed
        // along with it. The block counts in the fixture, so closeBlocks adds up over repeated
        // shows within a test.
        popover->showPopoverWindow(p.window.get(), QRectF(p.button->rect()), p.button, edge, 20,
                                   [this] { ++closeBlocks; });
        // Activation arrives through the event loop, and the closing tests start from an active
        // popover. Running out of time is not reported here.
        test::spinUntil([&] { return popover->isActiveWindow(); }, std::chrono::seconds(5));
    }
    // Visible and still tied to a parent: losing either one counts as closed.
    bool isOpen() const { return popover->isVisible() && VuWindow::behindWindow(popover.get()) != nullptr; }

    std::unique_ptr<VuPopoverWindow> popover;
    int closeBlocks = 0;
};

TEST_F(PopoverTest, ShowPlacesTheArrowOnTheTargetInQtCoordinates) {
    ParentWindow p;  // at (100, 100); the button at (10, 10) 100 x 30 inside it
    // Edge 4 puts the popover against the button's right side: x is 100 + 10 + 100 = 210, and the
    // arrow points at y 100 + 10 + 15 = 125.
    show(p, 4);
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(popover->isValidClose());
    EXPECT_EQ(popover->rectEdge(), 0);
    EXPECT_EQ(popover->geometry().topLeft().x(), 210);
    // The tip (y-down on the screen) at the middle of the button's right side.
    const QPainterPath outline = popover->contentView()->balloonOutline();
    // Element 1 of the outline is the tip, measured up from the popover's bottom. Screen y runs
    // down, so a tip 80 up in a 200 high popover lies 120 below its top.
    const double tipY = popover->geometry().y() + popover->height() - outline.elementAt(1).y;
    EXPECT_LE(std::abs(tipY - 125.0), 0.5) << tipY;
    EXPECT_NE(p.window->shieldWindow(), nullptr);
    EXPECT_EQ(VuWindow::behindWindow(popover.get()), p.window.get());
}

TEST_F(PopoverTest, DrawsAWhiteBodyWithAGrayLineAndClearCorners) {
    popover->setRectEdge(4);
    popover->setValueFromCorner(50);
    // The popover is never shown here; the grab paints the content view by itself at 300 x 200.
    const QImage image = test::grabImage(popover->contentView());
    EXPECT_EQ(image.pixelColor(150, 100), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(image.pixelColor(10, 100), QColor(0x95, 0x95, 0x95)) << "the left line at x 10.5";
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 100).alpha(), 0) << "no arrow on the left";
    // The arrow on the right, 65 up from the body's bottom (y-up).
    EXPECT_EQ(test::pixelAtU(image, 292, int(10.5 + 65)), QColor(0xFF, 0xFF, 0xFF));
    // A view outside a popover draws with its own fields; odd codes as the next even one.
    VuPopoverWindowContentView alone;
    alone.resize(300, 200);
    alone.setRectEdge(1);
    alone.setValueFromCorner(40);
    EXPECT_EQ(alone.balloonOutline(), balloonPath(alone.insetFrame(), 2, 40));
}

struct CloseCase {
    const char* name;
    int delegate;  // -1 none, 0 answers NO, 1 answers YES
    bool validClose;
    int trigger;  // 0 resign, 1 Escape, 2 shield click, 3 another window activated
    bool closes;
};

class SelfClose : public PopoverTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SelfClose, ClosesUnlessRefused) {
    const CloseCase& c = GetParam();
    ParentWindow p;
    show(p);
    std::unique_ptr<FakeDelegate> delegate;
    // With -1 no delegate is installed, and the valid-close flag decides alone.
    if (c.delegate >= 0) {
        delegate = std::make_unique<FakeDelegate>(c.delegate == 1);
        VuPopoverWindow::setApplicationDelegate(delegate.get());
    }
    // Set after show(), because a popover just shown is closable, as the placement test checks.
    popover->setIsValidClose(c.validClose);
    // Declared outside the switch so that in case 3 it stays open and active until the checks are
    // done.
    QWidget other;
    switch (c.trigger) {
        case 0:
            popover->resignKeyWindow();
            break;
        case 1:
            QTest::keyClick(popover.get(), Qt::Key_Escape);
            break;
        case 2:
            // Sent to the parent's native window, so Qt itself looks up the widget under the point
            // and finds the shield. (300, 250) is well away from the button.
            QTest::mouseClick(p.window->windowHandle(), Qt::LeftButton, {}, QPoint(300, 250));
            break;
        default:
            other.setGeometry(1500, 800, 100, 100);
            other.show();
            other.activateWindow();
            test::spinUntil([&] { return other.isActiveWindow(); }, std::chrono::seconds(5));
            break;
    }
    // Lets a close run through its fade, and gives a refused one the time to go wrong.
    settle();
    EXPECT_EQ(!isOpen(), c.closes);
    EXPECT_EQ(closeBlocks, c.closes ? 1 : 0);
    EXPECT_EQ(p.window->shieldWindow() == nullptr, c.closes);
    if (delegate) {
        // The flag comes before the delegate: in NotClosableResign the delegate would answer yes,
        // but it is never asked and the popover stays open.
        EXPECT_EQ(delegate->calls > 0, c.validClose);
        if (delegate->calls > 0) {
            EXPECT_EQ(delegate->lastWindow, popover.get());
            EXPECT_EQ(delegate->lastPanel, nullptr);
        }
    }
    if (c.delegate == 0 && c.validClose) {
        // A refusal by the delegate also has to bring the activation back to the popover, which
        // takes further events.
        test::spinUntil([&] { return popover->isActiveWindow(); }, std::chrono::seconds(5));
        EXPECT_TRUE(popover->isActiveWindow()) << "made key again";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfClose,
                         ::testing::Values(CloseCase{"NoDelegateResign", -1, true, 0, true},
                                           CloseCase{"CheckPassesResign", 1, true, 0, true},
                                           CloseCase{"CheckRefusesResign", 0, true, 0, false},
                                           CloseCase{"NotClosableResign", 1, false, 0, false},
                                           CloseCase{"Escape", -1, true, 1, true},
                                           CloseCase{"EscapeRefused", 0, true, 1, false},
                                           CloseCase{"ShieldClick", 1, true, 2, true},
                                           CloseCase{"ShieldClickRefused", 0, true, 2, false},
                                           CloseCase{"ShieldClickNotClosable", -1, false, 2, false},
                                           CloseCase{"OtherWindowActivated", -1, true, 3, true},
                                           CloseCase{"OtherWindowNotClosable", -1, false, 3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PopoverTest, ClosingTwiceRunsOneFadeAndOneBlock) {
    ParentWindow p;
    show(p);
    popover->resignKeyWindow();
    // No events run between the two calls, so the second one meets a close still under way and
    // must not start another.
    popover->resignKeyWindow();
    settle();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(closeBlocks, 1);
    // Shown again it closes again.
    show(p);
    // A different way to close, on a popover that has been closed before: the new show brings a
    // new block, taking the count from 1 to 2.
    popover->cancelOperation();
    settle();
    EXPECT_EQ(closeBlocks, 2);
}

}  // namespace
}  // namespace ztq
