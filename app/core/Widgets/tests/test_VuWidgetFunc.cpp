// The toolboxes' widget members on the offscreen platform.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QWidget>

#include <gtest/gtest.h>

#include "VuLayout.h"
#include "VuWidgetFunc.h"
#include "uikit/ViewFrames.h"

using ztq::RectU;
using ztq::ViewFrames;

TEST(VuWidgetFunc, WindowIsCentredOnItsParentAndKeptOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent, window;
    // The expected left edge comes from the widths: the parent starts 100 from the screen's left
    // edge, so 100 + (400 - 200) / 2 = 200. The vertical position is not checked.
    ViewFrames::setFrame(&parent, RectU{double(screen.x()) + 100, 100, 400, 300});
    ViewFrames::setFrame(&window, RectU{0, 0, 200, 100});
    window.setFixedSize(200, 100);
    VU_Func::windowPositionAdjustment(&window, &parent, VU_Func::kAlignCenter);
    const RectU f = ViewFrames::frame(&window);
    EXPECT_EQ(f.x, screen.x() + 200);
    EXPECT_EQ(f.width, 200);
    // A null window must be accepted; the check is simply that the call returns.
    VU_Func::windowPositionAdjustment(nullptr, &parent, VU_Func::kAlignCenter);  // nothing
}

namespace {

// The view Tab leads to: the next one in the focus ring that takes the focus.
QWidget* nextKeyView(QWidget* w) {
    QWidget* next = w->nextInFocusChain();
    // The chain is a ring that also holds widgets Tab passes over, such as the window itself.
    // Stopping at the start ends the search when no other widget takes the focus, and the start is
    // then returned.
    while (next != w && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    return next;
}

}  // namespace

TEST(VuWidgetFunc, KeyViewsFollowTheViewOrderAndTheMovedField) {
    QWidget window;
    window.resize(300, 200);
    // y-up frames: top row a (left) and b (right), then c below.
    auto* c = new QLineEdit(&window);  // created first, ordered last
    auto* b = new QLineEdit(&window);
    auto* a = new QLineEdit(&window);
    ViewFrames::setFrame(c, RectU{10, 20, 100, 20});
    ViewFrames::setFrame(b, RectU{150, 150, 100, 20});
    ViewFrames::setFrame(a, RectU{10, 150, 100, 20});
    // The root comes first, then the views from top to bottom and left to right. With y pointing
    // up, the row at 150 precedes the one at 20, whatever the order of creation.
    const std::vector<QWidget*> deep = VU_Func::deepSubviewsAtView(&window);
    EXPECT_EQ(deep, (std::vector<QWidget*>{&window, a, b, c}));

    VU_Func::setNextKeyViewsAtWindow(&window);
    EXPECT_EQ(nextKeyView(a), b);
    EXPECT_EQ(nextKeyView(b), c);
    VU_Func::setNextKeyViewsAtWindow(&window, {}, a, c);  // a moves behind c
    EXPECT_EQ(nextKeyView(b), c);
    EXPECT_EQ(nextKeyView(c), a);
    EXPECT_EQ(nextKeyView(a), b) << "the last leads back to the first";
    // An explicit list overrides the order taken from the frames.
    VU_Func::setNextKeyViewsAtWindow(&window, {c, b, a});
    EXPECT_EQ(nextKeyView(c), b);
    EXPECT_EQ(nextKeyView(b), a);
}

TEST(VuWidgetFunc, PopUpItemsCarryTheirTagsAndDisabledOnesStayOff) {
    QComboBox popup;
    std::vector<int> chosen;
    // The four entries are a plain title, a separator, a title with its own tag 7 and the disabled
    // flag, and a plain title that follows on from that tag with 8.
    const ztq::plist::Array list{"First", "separatorItem", ztq::plist::Array{"Second", 7, true}, "Third"};
    // The 2 goes into the upper 16 bits of each item's data, so "Second" carries 2 * 65536 + 7 =
    // 131079. The handler receives this whole value, not the 7.
    VU_Func::setMenuItemStringList(
        &popup, list, [&](int tag) { chosen.push_back(tag); }, 2, true);
    VU_Func::setMenuItemStringList(
        &popup, list, [&](int tag) { chosen.push_back(tag); }, 2, true);  // refilled once
    ASSERT_EQ(popup.count(), 4);
    EXPECT_EQ(popup.itemText(0), "First");  // a missing key shows the key
    EXPECT_EQ(popup.itemData(0).toInt(), 2 * 65536 + 0);
    EXPECT_EQ(popup.itemData(2).toInt(), 2 * 65536 + 7);
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(popup.model())->item(2)->isEnabled());
    EXPECT_EQ(popup.itemData(3).toInt(), 2 * 65536 + 8);
    // One activation must add one entry. Two would mean that the second fill had left the first
    // handler connected.
    emit popup.activated(3);
    EXPECT_EQ(chosen, std::vector<int>{2 * 65536 + 8});
}
