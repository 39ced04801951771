/*
 * Checks how the edit area beside the preview lays out its three panels and how it is shown and
 * hidden. A pure test covers the stacking sums; the others drive an EditImageDisplay over plain
 * widgets whose frames are set by hand. The fixture's hooks answer from its own fields, so a test
 * changes a field and then calls the display. Frames here have y growing upwards, so the first
 * panel has the largest y.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "EditImageDisplay.h"
#include "EditImagePanels.h"
#include "KitBundle.h"
#include "VuButtons.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace qmk {
namespace {

using ztq::RectU;
using ztq::ViewFrames;

// A closed panel takes its header plus 1 point, 36 + 1 = 37, and the open one adds its content, 36
// + 190 + 1 = 227. Stacking down from 500 gives y 463, 236 and 199; with nothing open, each step
// is 37.
TEST(EditImageGeometry, PanelsStackFromTheTop) {
    const std::array<EditPanelHeights, 3> h{{{36, 200}, {36, 190}, {36, 48}}};
    const RectU sub{0, 0, 320, 500};
    EXPECT_EQ(
        editPanelFrames(sub, h, 1, true),
        (std::array<RectU, 3>{RectU{0, 463, 320, 37}, RectU{0, 236, 320, 227}, RectU{0, 199, 320, 37}}));
    EXPECT_EQ(editPanelFrames(sub, h, 1, false),
              (std::array<RectU, 3>{RectU{0, 463, 320, 37}, RectU{0, 426, 320, 37}, RectU{0, 389, 320, 37}}));
}

// The scanning screen's views at 982 wide with a 320-point edit area, shown.
class EditDisplay : public ::testing::Test {
protected:
    EditDisplay() {
        // With no duration the frames can be compared right after each call.
        ztq::ViewAnimation::setDurationScale(0);
        content.resize(982, 600);
        ViewFrames::setFrame(&content, {0, 0, 982, 600});
        v.contentView = &content;
        v.previewHeader = make({0, 560, 662, 40});
        v.imageProcHeader = make({662, 560, 320, 40});
        v.splitView = make({0, 40, 662, 520});
        v.baseView = make({662, 40, 320, 520});
        v.subView = new QWidget(v.baseView);
        ViewFrames::setFrame(v.subView, {0, 40, 320, 440});
        toggle.setCheckable(true);
        v.toggle = &toggle;
        // Fills v.panels and the processing controls, so it must run before the views go to the
        // display.
        makeEditImagePanels(v);
        display.setViews(v);
        // The hooks read the fields at each call, so a test can change allowAnimation or reviewing
        // midway.
        display.isValidAnimation = [this] { return allowAnimation; };
        display.reviewsPages = [this] { return reviewing; };
        display.changeImageProcMode = [this](QObject* sender) {
            modeSender = sender;
            ++modeChanges;
        };
        display.initEditImageView();
    }
    QWidget* make(const RectU& frame) {
        auto* w = new QWidget(&content);
        ViewFrames::setFrame(w, frame);
        return w;
    }
    RectU shrink(int i) const { return ViewFrames::frame(v.panels[size_t(i)].shrink); }
    // Flips the check mark before the call, as a checkable button does before it reports a click.
    // setChecked alone reports no click.
    void click(int i) {
        QAbstractButton* b = v.panels[size_t(i)].openButton;
        b->setChecked(!b->isChecked());
        display.updateEditImageViews(b, true);
    }

    ztq::test::KitBundle bundle;
    // Owns the widgets made with new through their parents. Being declared before display, it is
    // destroyed after it.
    QWidget content;
    QPushButton toggle;
    EditImageViews v;
    EditImageDisplay display;
    bool allowAnimation = true;
    bool reviewing = true;
    QObject* modeSender = nullptr;
    int modeChanges = 0;
};

TEST_F(EditDisplay, PreparedCollapsedAndStackedFromTheTop) {
    // Moved up from 40: 80 + 440 is 520, the height of baseView. The panels then stack down from
    // subView's own top, 403 + 37 = 440.
    EXPECT_EQ(ViewFrames::frame(v.subView).y, 80) << "its top meets the area's top";
    EXPECT_EQ(shrink(0), (RectU{0, 403, 320, 37}));
    EXPECT_EQ(shrink(1), (RectU{0, 366, 320, 37}));
    EXPECT_EQ(shrink(2), (RectU{0, 329, 320, 37}));
    for (const auto& p : v.panels) {
        EXPECT_TRUE(p.content->isHidden());
        EXPECT_TRUE(p.headerBack->isHidden());
    }
    EXPECT_EQ(v.procTypicalView->parentWidget(), v.procSubView);
}

TEST_F(EditDisplay, ShowAndHideByTheFrameTable) {
    struct Case {
        bool show, reviewing, anime;
        double headerW, procX, procW, splitW, baseX;
        // Shown, the preview has 982 - 320 = 662 points whether reviewing or not. Hidden, the edit
        // area waits at x 982, past the right edge; while reviewing, 42 points of its header stay
        // at 940. The toggle is checked while the area is hidden.
        bool toggleOn;
    } cases[] = {
        {false, true, true, 940, 940, 42, 982, 982, true},
        {true, true, true, 662, 662, 320, 662, 662, false},
        {false, false, false, 982, 982, 42, 982, 982, true},
        {true, false, false, 662, 662, 320, 662, 662, false},
    };
    // The rows share one display and alternate between hiding and showing, so each starts from the
    // state the last one left.
    for (const Case& c : cases) {
        reviewing = c.reviewing;
        display.showHideEditImageDisplay(nullptr, c.show, c.anime);
        EXPECT_EQ(ViewFrames::frame(v.previewHeader).width, c.headerW) << c.show << c.reviewing;
        EXPECT_EQ(ViewFrames::frame(v.imageProcHeader), (RectU{c.procX, 560, c.procW, 40}));
        EXPECT_EQ(ViewFrames::frame(v.splitView), (RectU{0, 40, c.splitW, 520}));
        EXPECT_EQ(ViewFrames::frame(v.baseView), (RectU{c.baseX, 40, 320, 520}));
        EXPECT_EQ(display.isEditImageDisplayShown(), c.show);
        EXPECT_EQ(toggle.isChecked(), c.toggleOn);
    }
    // A toggle click refused by the throttle: nothing moves and 4012 shows the truth.
    toggle.setChecked(true);
    allowAnimation = false;
    display.showHideEditImageDisplay(&toggle, true, true);
    EXPECT_TRUE(display.isEditImageDisplayShown());
    EXPECT_FALSE(toggle.isChecked());
    allowAnimation = true;
    display.showHideEditImageDisplay(&toggle, true, true);
    EXPECT_FALSE(display.isEditImageDisplayShown()) << "a sender toggles, the flag is ignored";
}

TEST_F(EditDisplay, OnePanelOpenAtATimeAndClosingProcessingResetsItsMode) {
    click(0);
    // The open panel is 327 high, 290 of it content: 440 - 327 = 113, and the next header follows
    // at 113 - 37 = 76.
    EXPECT_EQ(shrink(0), (RectU{0, 113, 320, 327}));
    EXPECT_EQ(shrink(1), (RectU{0, 76, 320, 37}));
    EXPECT_FALSE(v.panels[0].content->isHidden());
    EXPECT_FALSE(v.panels[0].headerBack->isHidden());
    EXPECT_TRUE(v.panels[0].openButton->isChecked());

    // Set away from 0 first, so that the check for 0 below proves a reset.
    v.procMode->setSelectedSegment(1);
    click(1);
    EXPECT_EQ(shrink(0), (RectU{0, 403, 320, 37}));
    EXPECT_EQ(shrink(1), (RectU{0, 176, 320, 227}));
    EXPECT_TRUE(v.panels[0].content->isHidden());
    EXPECT_FALSE(v.panels[0].openButton->isChecked());
    EXPECT_FALSE(v.panels[1].content->isHidden());
    EXPECT_EQ(v.procMode->selectedSegment(), 0);
    // Exactly one call, from closing panel 0. The same count at the end shows that closing panels
    // 1 and 2 makes none.
    EXPECT_EQ(modeChanges, 1);
    EXPECT_EQ(modeSender, v.procMode);

    click(1);
    EXPECT_EQ(shrink(1), (RectU{0, 366, 320, 37})) << "its own button closes it";
    click(2);
    // Without a button, whichever panel is open is closed and its button unchecked.
    display.updateEditImageViews(nullptr, false);
    EXPECT_TRUE(v.panels[2].content->isHidden());
    EXPECT_FALSE(v.panels[2].openButton->isChecked());
    EXPECT_EQ(shrink(2), (RectU{0, 329, 320, 37}));
    display.updateEditImageViews(nullptr, false);
    EXPECT_EQ(shrink(2), (RectU{0, 329, 320, 37})) << "nothing open: nothing happens";
    EXPECT_EQ(modeChanges, 1);
}

}  // namespace
}  // namespace qmk
