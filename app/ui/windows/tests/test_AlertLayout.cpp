/*
 * Checks the alert panel's arithmetic on plain rectangles, without any widget. Each case fills an
 * AlertParts, lets layoutAlertParts rewrite it in place and compares the frames, whose y grows
 * upwards from the panel's bottom. The icon names by style are checked apart from that.
 */
#include <gtest/gtest.h>

#include "AlertLayout.h"

namespace ztq {
namespace {

// Buttons start unconverted at x 0, so the tests see both the widening to 120 and the placing.
AlertParts panel(std::vector<double> buttonWidths) {
    AlertParts p;
    p.width = 420;
    p.icon = {48, 48};
    p.iconView = {0, 0, 48, 48};
    p.message = RectU{0, 0, 100, 20};
    p.informative = {0, 0, 200, 30};
    for (double w : buttonWidths) {
        p.buttons.push_back({{0, 14, w, 29}, false});
    }
    return p;
}

TEST(AlertLayout, OneButton) {
    AlertParts p = panel({80});
    layoutAlertParts(p);
    EXPECT_EQ(p.buttons[0].frame, (RectU{150, 14, 120, 29})) << "widened to 120, centred";
    EXPECT_TRUE(p.buttons[0].converted);
}

TEST(AlertLayout, ThreeButtonsStandRightToLeftInACentredRow) {
    AlertParts p = panel({90, 150, 100});
    layoutAlertParts(p);
    // Row 120 + 3 + 150 + 3 + 120 = 396, centred in 420: 12 on either side.
    EXPECT_EQ(p.buttons[0].frame, (RectU{288, 14, 120, 29})) << "the default button rightmost";
    EXPECT_EQ(p.buttons[1].frame, (RectU{135, 14, 150, 29}));
    EXPECT_EQ(p.buttons[2].frame, (RectU{12, 14, 120, 29}));

    // The second pass gets the already converted frames as input, so widening or shifting must not
    // add up.
    const std::vector<AlertButtonFrame> first = p.buttons;
    layoutAlertParts(p);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(p.buttons[i].frame, first[i].frame) << "a second pass moves no button";
    }
}

TEST(AlertLayout, HeightAndTheColumnAboveTheButtons) {
    AlertParts p = panel({80});
    layoutAlertParts(p);
    // 36 + 33 + 51 + 43 = 163; each frame below is then placed down from that top, the message
    // under the icon's 102 and the informative text under the message's 79.
    EXPECT_EQ(p.height, (20 + 16) + (30 + 3) + (48 + 3) + (29 + 14));
    EXPECT_EQ(p.iconView, (RectU{186, 163 - 48 - 13, 48, 48}));
    EXPECT_EQ(*p.message, (RectU{157, 102 - 20 - 3, 106, 20})) << "width + 6, centred";
    EXPECT_EQ(p.informative, (RectU{107, 79 - 30 - 3, 206, 30}));
    // The text ends up at y 46, which leaves 3 above the button tops at 43.
    EXPECT_GE(p.informative.y, 14 + 29) << "above the buttons";

    AlertParts wide = panel({80});
    wide.message->width = 500;
    layoutAlertParts(wide);
    EXPECT_EQ(wide.message->width, 420 - 6) << "cut to W - 6";
    EXPECT_EQ(wide.message->x, 3);

    AlertParts bare = panel({});
    bare.message.reset();
    bare.icon = {};
    bare.iconView = {};
    bare.informative.height = 10.6;
    layoutAlertParts(bare);
    // The sum is 32.6 and the fraction is dropped. The empty icon is still placed: x 420 / 2 =
    // 210, y 32 - 13 = 19.
    EXPECT_EQ(bare.height, 32) << "trunc(16 + 13.6 + 3) without message field, icon or buttons";
    EXPECT_EQ(bare.iconView, (RectU{210, 19, 0, 0}));
}

TEST(AlertLayout, IconByStyle) {
    EXPECT_EQ(alertIconName(0), "bmp_caution.png");
    EXPECT_EQ(alertIconName(1), "bmp_caution.png");
    EXPECT_EQ(alertIconName(2), "bmp_success.png");
    EXPECT_EQ(alertIconName(3), "");
    EXPECT_EQ(alertIconName(-1), "");
}

}  // namespace
}  // namespace ztq
