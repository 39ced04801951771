/*
 * Checks frames on real widgets: setting a container's frame resizes its children by their masks,
 * down through the tree, and posts one notification for each view that changed. A spy on the
 * default notification center counts these by sender. Frames are y-up doubles while Qt's geometry
 * is y-down integers, so many tests compare both. The last test covers the tag search.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace ztq {
namespace {

// Counts the frame notifications per view.
class FrameSpy {
public:
    FrameSpy() {
        // The null sender leaves the observer open to notifications from every view; the callback
        // sorts them by sender.
        mId = NotificationCenter::defaultCenter().addObserver(
            kViewFrameDidChangeNotification, nullptr, [this](Notification& n) { ++counts[n.sender]; });
    }
    // The callback captures this, so it must be removed before the spy is gone.
    ~FrameSpy() { NotificationCenter::defaultCenter().removeObserver(mId); }
    int count(const QWidget* w) const {
        auto it = counts.find(w);
        return it == counts.end() ? 0 : it->second;
    }
    int total() const {
        int n = 0;
        for (const auto& [k, v] : counts) {
            n += v;
        }
        return n;
    }
    std::map<const void*, int> counts;

private:
    NotificationCenter::ObserverId mId;
};

TEST(ViewFrames, ChildrenFollowTheirMasksAndEachChangedViewIsAnnouncedOnce) {
    QWidget window;
    window.resize(800, 600);
    auto* parent = new QWidget(&window);
    ViewFrames::setFrame(parent, {0, 0, 400, 300});
    // y is 600 - 0 - 300 = 300 in Qt's terms.
    EXPECT_EQ(parent->geometry(), QRect(0, 300, 400, 300));  // y-up: bottom of a 600-high window

    struct Child {
        unsigned mask;
        // With one flexible part the whole change goes there: a flexible width grows 100 + 100 =
        // 200. With all three parts flexible each takes a third, so x becomes 20 + 33.33 and y 30
        // + 20 = 50.
        RectU expected;  // after 400 x 300 -> 500 x 360 (+100, +60)
        QWidget* view = nullptr;
    };
    const RectU start{20, 30, 100, 40};
    std::vector<Child> children = {
        {kViewNotSizable, start},
        {kViewMaxXMargin | kViewMaxYMargin, start},
        {kViewWidthSizable, {20, 30, 200, 40}},
        {kViewHeightSizable, {20, 30, 100, 100}},
        {kViewMinXMargin, {120, 30, 100, 40}},
        {kViewMinYMargin, {20, 90, 100, 40}},
        {kViewMinXMargin | kViewMaxXMargin, {70, 30, 100, 40}},
        {kViewMinXMargin | kViewWidthSizable | kViewMaxXMargin | kViewMinYMargin | kViewHeightSizable |
             kViewMaxYMargin,
         {53.333333333333336, 50, 133.33333333333334, 60}},
    };
    for (Child& c : children) {
        c.view = new QWidget(parent);
        ViewFrames::setFrame(c.view, start);
        ViewFrames::setAutoresizingMask(c.view, c.mask);
    }
    // A grandchild follows its own container.
    auto* grandchild = new QWidget(children[2].view);
    ViewFrames::setFrame(grandchild, {0, 0, 50, 40});
    ViewFrames::setAutoresizingMask(grandchild, kViewWidthSizable);

    // The spy starts after the setup, so that it counts only what the next call causes.
    FrameSpy spy;
    ViewFrames::setFrame(parent, {0, 0, 500, 360});

    EXPECT_EQ(spy.count(parent), 1);
    int changed = 1;
    for (const Child& c : children) {
        EXPECT_EQ(ViewFrames::frame(c.view), c.expected) << "mask " << c.mask;
        // The integer geometry is derived from the exact frame, using the container's new height
        // of 360.
        EXPECT_EQ(c.view->geometry(), ViewFrames::toGeometry(c.expected.toQt(360))) << "mask " << c.mask;
        // A child whose frame stays the same is not announced, even though its container changed
        // and its Qt position may have moved.
        const int expectedCount = c.expected == start ? 0 : 1;
        EXPECT_EQ(spy.count(c.view), expectedCount) << "mask " << c.mask;
        changed += expectedCount;
    }
    // Its container is the width-sizable child, which grew by 100, so the width goes from 50 to
    // 150.
    EXPECT_EQ(ViewFrames::frame(grandchild), (RectU{0, 0, 150, 40}));
    EXPECT_EQ(spy.count(grandchild), 1);
    // The one added is the grandchild; the parent is already in the starting value of changed.
    EXPECT_EQ(spy.total(), changed + 1);

    // The same frame again changes nothing and announces nothing.
    spy.counts.clear();
    ViewFrames::setFrame(parent, {0, 0, 500, 360});
    EXPECT_EQ(spy.total(), 0);
}

TEST(ViewFrames, ShrinkingToNothingAndBackRestoresFractionalFrames) {
    QWidget window;
    window.resize(300, 300);
    auto* parent = new QWidget(&window);
    ViewFrames::setFrame(parent, {0, 0, 101, 100});
    auto* child = new QWidget(parent);
    ViewFrames::setFrame(child, {10.5, 10, 40, 30});
    ViewFrames::setAutoresizingMask(child, kViewMinXMargin | kViewWidthSizable);

    // The change of -101 is shared by left margin and width, -50.5 each: x becomes -40 and the
    // width -10.5. Growing back adds 50.5 to both. This works only if the exact frame is kept
    // apart from the widget's integer geometry.
    ViewFrames::setFrame(parent, {0, 0, 0, 100});
    EXPECT_EQ(child->width(), 0);  // Qt cannot hold the negative width
    ViewFrames::setFrame(parent, {0, 0, 101, 100});
    EXPECT_EQ(ViewFrames::frame(child), (RectU{10.5, 10, 40, 30}));
}

TEST(ViewFrames, FlippedContainerKeepsYDownFrames) {
    QWidget window;
    window.resize(300, 300);
    auto* parent = new QWidget(&window);
    // The flag is set before any child is placed, since it decides how their frames are read.
    ViewFrames::setFlipped(parent, true);
    ViewFrames::setFrame(parent, {0, 0, 200, 100});
    auto* child = new QWidget(parent);
    ViewFrames::setFrame(child, {5, 10, 20, 20});
    EXPECT_EQ(child->geometry(), QRect(5, 10, 20, 20));
    ViewFrames::setFrame(parent, {0, 0, 200, 150});
    // In a y-up container the child would have moved down by 50 here, to keep its distance from
    // the bottom edge.
    EXPECT_EQ(child->geometry(), QRect(5, 10, 20, 20));
}

TEST(ViewFrames, TopLevelResizeTakesTheSamePath) {
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    // This window is resized through Qt and not through setFrame, so it has to be tracked for its
    // children to follow.
    ViewFrames::track(&window);
    auto* content = new QWidget(&window);
    ViewFrames::setFrame(content, {0, 0, 400, 300});
    ViewFrames::setAutoresizingMask(content, kViewWidthSizable | kViewHeightSizable);
    auto* corner = new QWidget(content);
    ViewFrames::setFrame(corner, {380, 280, 20, 20});  // top-right
    ViewFrames::setAutoresizingMask(corner, kViewMinXMargin | kViewMinYMargin);
    window.show();
    QApplication::processEvents();

    FrameSpy spy;
    window.resize(500, 350);
    QApplication::processEvents();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 350));
    // Both low margins are flexible, so the corner takes the whole change: 380 + 100 and 280 + 50.
    // In Qt's terms y is 350 - 330 - 20 = 0, still at the top.
    EXPECT_EQ(ViewFrames::frame(corner), (RectU{480, 330, 20, 20}));
    EXPECT_EQ(corner->geometry(), QRect(480, 0, 20, 20));
    EXPECT_EQ(spy.count(&window), 1);
    EXPECT_EQ(spy.count(content), 1);
    EXPECT_EQ(spy.count(corner), 1);
}

TEST(ViewTags, FindsTheFirstTaggedViewDepthFirst) {
    QWidget root;
    auto* a = new QWidget(&root);
    auto* a1 = new QLabel(a);
    auto* b = new QWidget(&root);
    auto* b1 = new QLabel(b);
    setTag(a1, 4000);
    setTag(b, 4000);
    setTag(b1, 4001);
    EXPECT_EQ(tag(a), -1);
    EXPECT_EQ(viewWithTag(&root, 4000), a1);  // a's subtree comes before b
    EXPECT_EQ(viewWithTag<QLabel>(&root, 4001), b1);
    EXPECT_EQ(viewWithTag(&root, 9999), nullptr);
    EXPECT_EQ(viewWithTag(&root, -1), nullptr);  // untagged views have no tag to match
    setTag(&root, 7);
    EXPECT_EQ(viewWithTag(&root, 7), &root);

    QAction action;
    // An action without data reads as 0, unlike a widget, which gives -1.
    EXPECT_EQ(tag(&action), 0);
    // The value is larger than 16 bits can hold and must come back whole.
    setTag(&action, 2 * 65536 + 3);
    EXPECT_EQ(action.data().toInt(), 131075);
    EXPECT_EQ(tag(&action), 131075);
}

}  // namespace
}  // namespace ztq
