/*
 * Checks the kit's controls in two ways: free layout functions are fed plain rectangles and
 * compared with exact numbers, and live widgets are driven with key presses, mouse clicks and
 * grabbed pixels. Most widget tests put a child inside a parent or container, because the
 * behaviour under test is what passes between the two: a click handed on, a notification posted
 * for the scroll area, a resize that moves a neighbour. Where a result depends on the machine's
 * fonts or on window focus, the expected value is measured at run time or the check is
 * conditional. The tests share no fixture, so each sets up its own widgets and observers.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "UiTestSupport.h"
#include "VuFields.h"
#include "VuViews.h"
#include "foundation/NotificationCenter.h"
#include "uikit/Fonts.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

// The needed label height is the last argument and is compared with the label's present height of
// 20. A need of 36 is 16 too much, so the row goes from 30 to 46, and its origin must not move
// with it.
TEST(SettingRowLayout, GrowsByWhatTheLabelNeedsAndCentresTheControl) {
    const RectU row{0, 100, 400, 30};
    const RectU label{10, 5, 150, 20};
    const RectU control{200, 3, 120, 24};

    const SettingRowLayout grown = settingRowLayout(row, label, control, false, 36);
    EXPECT_EQ(grown.row, (RectU{0, 100, 400, 46})) << "origin kept, grown by 16";
    EXPECT_EQ(grown.label.height, 36);
    EXPECT_EQ(grown.control->y, 11) << "(46 - 24) / 2";

    // A need of 14 is below the present 20. The row must not shrink by the difference, and the
    // control keeps the frame it was given.
    const SettingRowLayout fits = settingRowLayout(row, label, control, false, 14);
    EXPECT_EQ(fits.row, row);
    EXPECT_EQ(fits.control, control);
    EXPECT_EQ(fits.label.height, 14) << "the label takes its needed height either way";

    const SettingRowLayout alone = settingRowLayout(row, label, label, true, 36);
    EXPECT_EQ(alone.row.height, 46);
    EXPECT_EQ(alone.label, (RectU{10, 5, 150, 36})) << "a label that is its own control is not centred";

    // Both 10.7 and 10.2 count as 10, so index 0 wins although 10.2 is the smaller number.
    // Rounding to nearest would give 11 and 10 and pick index 1.
    EXPECT_EQ(settingRowLabelIndex({{10.7, 0, 5, 5}, {10.2, 0, 5, 5}, {30, 0, 5, 5}}), 0)
        << "whole numbers: a tie, the first wins";
    EXPECT_EQ(settingRowControlIndex({{0, 0, 5, 5}, {-3, 0, 5, 5}}), -1) << "only left edges above 0";
    EXPECT_EQ(settingRowLabelIndex({}), -1);
}

// Runs the same rule through a real view, which has to find the label and control among its
// children, measure the text and write the frames back.
TEST(SettingRowLayout, PerformLayoutWithTheTestFont) {
    VuSettingGridView row;
    ViewFrames::setFrame(&row, {0, 0, 400, 30});
    auto* label = new QLabel(QStringLiteral("A label long enough to need a second line"), &row);
    label->setFont(systemFont(13));
    ViewFrames::setFrame(label, {10, 5, 150, 20});
    auto* control = new QWidget(&row);
    ViewFrames::setFrame(control, {200, 5, 120, 20});

    row.performLayout();

    // Line heights differ between platforms, so the expected height is measured here with the
    // label's own font. The width is 146, the label's 150 less 4, and the height of 1e6 leaves
    // room for as many lines as the text needs.
    const QFontMetricsF metrics(label->font());
    const double needed =
        metrics.boundingRect(QRectF(0, 0, 146, 1e6), Qt::TextWordWrap, label->text()).height();
    // An ASSERT, because on one line the row would have no reason to grow and the checks below
    // would prove nothing.
    ASSERT_GT(needed, 1.5 * metrics.height()) << "the text wraps to two lines at width - 4";
    EXPECT_TRUE(label->wordWrap());
    EXPECT_DOUBLE_EQ(ViewFrames::frame(&row).height, 30 + needed - 20);
    EXPECT_DOUBLE_EQ(ViewFrames::frame(label).height, needed);
    EXPECT_DOUBLE_EQ(ViewFrames::frame(control).y, (30 + needed - 20 - 20) * 0.5);

    // The second pass starts from the grown frames. The short text needs less than the label's
    // present height, so row and control must stay where the first pass put them.
    label->setText(QStringLiteral("Fits"));
    const RectU before = ViewFrames::frame(&row);
    const RectU controlBefore = ViewFrames::frame(control);
    row.performLayout();
    EXPECT_EQ(ViewFrames::frame(&row), before);
    EXPECT_EQ(ViewFrames::frame(control), controlBefore);
}

// The first flag means horizontal and the second trims the ends. Across the bar the part goes to 0
// and becomes 8 thick whatever came in; along it, trimming takes 2 from both ends, so 10 and 100
// become 12 and 96.
TEST(Scroller, PartsPressedToTheEdgeAndEightThick) {
    EXPECT_EQ(scrollerPartRect({3, 10, 15, 100}, false, false), (RectU{0, 10, 8, 100}));
    EXPECT_EQ(scrollerPartRect({3, 10, 15, 100}, false, true), (RectU{0, 12, 8, 96}));
    EXPECT_EQ(scrollerPartRect({10, 3, 100, 15}, true, true), (RectU{12, 0, 96, 8}));
    EXPECT_EQ(VuScroller::scrollerWidth(), 8);

    VuScroller bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.resize(8, 200);
    EXPECT_EQ(bar.sizeHint().width(), 8);
    for (const RectU& r : {bar.knobRect(), bar.knobSlotRect()}) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.width, 8);
    }
}

TEST(Scroller, HidingAndShowingPostTheScrollArea) {
    QScrollArea area;
    auto* bar = new VuScroller(Qt::Vertical);
    area.setVerticalScrollBar(bar);
    // Shown before the observer is added, so posts caused by this first showing are not counted.
    area.show();
    std::vector<const void*> senders;
    // The centre is shared by the whole process and the lambda holds a reference to a local
    // vector, so the observer has to be removed before the test returns. The expected sender is
    // the scroll area, not the bar.
    const auto id = NotificationCenter::defaultCenter().addObserver(
        kScrollerHideDidChangeNotification, nullptr, [&](Notification& n) { senders.push_back(n.sender); });
    bar->setHidden(true);
    bar->setHidden(false);
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(senders, (std::vector<const void*>{&area, &area}));

    VuScroller loose(Qt::Horizontal);
    senders.clear();
    const auto id2 = NotificationCenter::defaultCenter().addObserver(
        kScrollerHideDidChangeNotification, nullptr, [&](Notification& n) { senders.push_back(n.sender); });
    loose.setHidden(true);
    NotificationCenter::defaultCenter().removeObserver(id2);
    EXPECT_TRUE(senders.empty()) << "not inside a scroll area";
}

TEST(Slider, KnobPosition) {
    struct Case {
        double v, min, max, w, x;
    };
    // The knob is 28 wide, so its travel is the width less 28, shared out by (v - min) / (max -
    // min). For 1 in 0..3 at width 101 that is 73 / 3 = 24.33, cut to 24. An empty or reversed
    // range gives 0 instead of a division by zero.
    for (const Case& c :
         {Case{0, 0, 100, 228, 0}, Case{100, 0, 100, 228, 200}, Case{50, 0, 100, 228, 100},
          Case{1, 0, 3, 101, 24}, Case{-5, -10, 10, 48, 5}, Case{5, 5, 5, 100, 0}, Case{3, 5, 2, 100, 0}}) {
        EXPECT_EQ(sliderKnobX(c.v, c.min, c.max, c.w), c.x) << c.v << " in " << c.min << ".." << c.max;
    }
    VuSliderCell cell;
    cell.setStyle(1);
    EXPECT_EQ(cell.knobRect(100, 0, 100, 228), (RectU{200, 0, 28, 28}));
    // The second argument is the enabled state, so false is what brings in kDisabled.
    EXPECT_EQ(cell.drawingFlags(true, false, true),
              drawflags::withStyle(drawflags::kPressed | drawflags::kDisabled | drawflags::kFocus, 1));
}

TEST(Slider, ArrowsTakeTheAlternateStepUnlessShiftOrAlt) {
    VuSlider slider;
    slider.setRange(0, 100);
    slider.setSingleStep(1);
    slider.setAltIncrementValue(10);
    slider.setValue(50);
    ViewFrames::setFrame(&slider, {0, 0, 200, 40});
    slider.fitHeight();
    EXPECT_EQ(slider.height(), 28);
    EXPECT_EQ(slider.width(), 200);

    // Starting at 50, Right adds the alternate step of 10, Shift with Left takes off the single
    // step of 1, and Down takes off 10 again: 60, 59, 49.
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.value(), 60);
    QTest::keyClick(&slider, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(slider.value(), 59) << "Shift leaves the key to the plain slider";
    QTest::keyClick(&slider, Qt::Key_Down);
    EXPECT_EQ(slider.value(), 49);

    // With both ends equal there is no span to divide by, and the knob rests at the left.
    slider.setRange(7, 7);
    EXPECT_EQ(slider.knobRect().x, 0);
}

TEST(StaticLabel, FollowsItsContainerAndPushesItsControl) {
    // Label at half the width less 45, or its text's width when larger.
    StaticLabelLayout l = staticLabelLayout(300, 50.2, {20, 7, 80, 17}, RectU{0, 5, 60, 22}, 15);
    EXPECT_EQ(l.label, (RectU{0, 7, 105, 17}));
    EXPECT_EQ(l.related, (RectU{110, 5, 60, 22}));

    // The text width is rounded up, 199.5 to 200, so the text is not cut. That beats 300 / 2 - 45
    // = 105, and the related control follows 5 after the label at 205.
    l = staticLabelLayout(300, 199.5, {20, 7, 80, 17}, RectU{0, 5, 60, 22}, 15);
    EXPECT_EQ(l.label.width, 200);
    EXPECT_EQ(l.related->x, 205);

    // 205 + 120 passes 300 by 25: both give back 25 + 15.
    l = staticLabelLayout(300, 199.5, {20, 7, 80, 17}, RectU{0, 5, 120, 22}, 15);
    EXPECT_EQ(l.related->x, 165);
    EXPECT_EQ(l.label.width, 160);

    QWidget container;
    ViewFrames::setFrame(&container, {0, 0, 300, 100});
    auto* label = new VuStaticTextField(&container);
    label->setText(QStringLiteral("Name"));
    auto* field = new QWidget(&container);
    ViewFrames::setFrame(label, {30, 60, 50, 20});
    ViewFrames::setFrame(field, {0, 58, 80, 24});
    label->setRelatedObject(field);
    // The resize is what triggers the layout. At width 400 the label gets 400 / 2 - 45 = 155 and
    // the field starts at 160, while both keep their vertical positions.
    ViewFrames::setFrame(&container, {0, 0, 400, 100});
    EXPECT_EQ(ViewFrames::frame(label), (RectU{0, 60, 155, 20}));
    EXPECT_EQ(ViewFrames::frame(field).x, 160);
}

TEST(ColouredView, WrapModeCatchesTheClick) {
    struct Parent : QWidget {
        int presses = 0;
        // Does not call the base class, so the press counts as handled here and goes no further
        // up.
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    parent.resize(100, 100);
    auto* shield = new VuColoedView(&parent);
    shield->setGeometry(0, 0, 100, 100);
    int clicks = 0;
    shield->setClickActionBlock([&] { ++clicks; });
    parent.show();

    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(parent.presses, 1) << "a plain view passes the click on";

    // In wrap mode the view keeps the click: its block runs once and the parent's count stays at
    // the 1 from before.
    shield->setWrapMode(true);
    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(parent.presses, 1);

    shield->setColor(QColor(0xCC, 0x22, 0x11));
    EXPECT_EQ(test::pixelAt(test::grabImage(shield), 50, 50), QColor(0xCC, 0x22, 0x11));
}

TEST(HeaderViews, AClickGoesToTheFirstEnabledRelatedButton) {
    Top_StepHeaderView header;
    header.resize(200, 40);
    // The buttons are not shown at any point, so being enabled is enough for a header to pass its
    // click on.
    QPushButton first, second;
    int firstClicks = 0, secondClicks = 0;
    QObject::connect(&first, &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(&second, &QPushButton::clicked, [&] { ++secondClicks; });
    header.setRelatedViews(&first, &second);
    EXPECT_EQ(header.viewType(), 1);

    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(5, 5));
    first.setEnabled(false);
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(5, 5));
    second.setEnabled(false);
    QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 1) << "nowhere when neither is enabled";
}

TEST(HeaderViews, LayerHostingHeadersKeepATranslucentStripAtTheBottom) {
    QWidget ground;
    // The strip lets the background through, so the ground needs a known colour and must really
    // paint it. The parent is grabbed rather than the header, so that both layers are in the
    // picture.
    ground.resize(100, 30);
    QPalette white = ground.palette();
    white.setColor(QPalette::Window, Qt::white);
    ground.setPalette(white);
    ground.setAutoFillBackground(true);
    auto* header = new Top_HeaderView(&ground);
    header->setGeometry(0, 0, 100, 30);
    const QImage image = test::grabImage(&ground);
    EXPECT_EQ(test::pixelAtU(image, 50, 10), QColor(0x3E, 0x3E, 0x3E)) << "type 0 above";
    const QColor strip = test::pixelAtU(image, 50, 1);
    // Black at 0.09 over white leaves 255 * 0.91, about 232; the tolerance of 2 takes up rounding
    // in the blending. The rows are counted from the bottom here, and row 2 is already the solid
    // header.
    EXPECT_NEAR(strip.red(), 255 * (1 - VuLayerHeaderView::kShadowAlpha), 2) << "black at 0.09 over white";
    EXPECT_EQ(test::pixelAtU(image, 50, 2), QColor(0x3E, 0x3E, 0x3E));
}

TEST(TextField, FrameColourByState) {
    QWidget window;
    window.resize(200, 60);
    auto* field = new VuTextField(&window);
    field->setGeometry(10, 10, 150, 24);
    window.show();
    EXPECT_EQ(field->currentFrameColor(), window.palette().color(QPalette::Window)) << "no colour set";
    field->setFrameColor(QColor(0xCC, 0x22, 0x11));
    EXPECT_EQ(test::pixelAt(test::grabImage(field), 0, 12), QColor(0xCC, 0x22, 0x11));
    window.activateWindow();
    field->setFocus();
    // Some platforms do not give a test window the focus. The editing colour is checked just where
    // the field really received it.
    if (QTest::qWaitForWindowActive(&window) && field->hasFocus()) {
        EXPECT_EQ(field->currentFrameColor(), colorWithDeviceRGB(kAccentColour)) << "while edited";
    }
}

}  // namespace
}  // namespace ztq
