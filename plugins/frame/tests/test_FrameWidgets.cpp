// The toolbox over widget trees: mirroring, the deep view list, tags, the key-view
// loop, placement and the filtered field.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "VuSendriftPluginFunc.h"
#include "VuSendriftTextField.h"

namespace {

using Func = VuSendriftPluginFunc;

// Creates a child at a fixed place without a layout. The parent owns and deletes it. A negative
// tag sets no property at all, so such a widget is untagged rather than tagged -1.
template <typename W>
W* place(QWidget* parent, int x, int y, int w, int h, int tag = -1) {
    auto* widget = new W(parent);
    widget->setGeometry(x, y, w, h);
    if (tag >= 0) {
        widget->setProperty("tag", tag);
    }
    return widget;
}

// The layout direction belongs to the whole application, so it is put back after each test;
// otherwise the tests that follow would run mirrored.
class RightToLeft : public ::testing::Test {
protected:
    void SetUp() override { QApplication::setLayoutDirection(Qt::RightToLeft); }
    void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

TEST(Mirroring, LeftToRightChangesNothing) {
    QWidget root;
    root.resize(400, 300);
    auto* box = place<QCheckBox>(&root, 10, 20, 100, 20);
    Func::layoutLeftToRight(&root);
    EXPECT_EQ(box->x(), 10);
    EXPECT_EQ(box->layoutDirection(), Qt::LeftToRight);
}

TEST_F(RightToLeft, MovesAndMirrorsControls) {
    QWidget root;
    root.resize(400, 300);
    auto* box = place<QCheckBox>(&root, 10, 20, 100, 20);
    // The 2 is an unrelated bit that must survive while the right margin flag turns into the left
    // one. With both margin flags set, as on the label below, the swap changes nothing.
    box->setProperty("autoresizingMask", kFlexibleRightMargin | 2);
    auto* both = place<QLabel>(&root, 0, 60, 50, 20);
    both->setProperty("autoresizingMask", kFlexibleLeftMargin | kFlexibleRightMargin);
    both->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* group = place<QGroupBox>(&root, 200, 100, 150, 100);
    auto* inner = place<QLineEdit>(group, 10, 30, 60, 20);
    auto* tabs = place<QTabBar>(&root, 5, 250, 100, 30);
    const Qt::LayoutDirection tabsDirection = tabs->layoutDirection();
    auto* vertical = place<QSlider>(&root, 380, 100, 20, 100);
    vertical->setOrientation(Qt::Vertical);
    vertical->setTickPosition(QSlider::TicksLeft);

    Func::layoutLeftToRight(&root);

    // The distance to the left edge becomes the distance to the right edge: 400 - 10 - 100 = 290.
    EXPECT_EQ(box->x(), 290);
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(box->property("autoresizingMask").toInt(), kFlexibleLeftMargin | 2);
    EXPECT_EQ(both->property("autoresizingMask").toInt(), kFlexibleLeftMargin | kFlexibleRightMargin);
    // AlignAbsolute is needed because Qt itself swaps left and right alignment in a right-to-left
    // widget, which would undo the change.
    EXPECT_EQ(both->alignment(), Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    EXPECT_EQ(group->x(), 50);
    // Children are mirrored within their own parent, here the group of width 150: 150 - (10 + 60)
    // = 80.
    EXPECT_EQ(inner->x(), 150 - 70);
    EXPECT_EQ(tabs->x(), 5);  // segmented controls stay as they are
    EXPECT_EQ(tabs->layoutDirection(), tabsDirection);
    // Ticks on the left of a vertical slider change sides with it.
    EXPECT_EQ(vertical->tickPosition(), QSlider::TicksRight);
    EXPECT_EQ(vertical->x(), 0);
}

TEST_F(RightToLeft, ReversesTableColumns) {
    QWidget root;
    root.resize(400, 300);
    auto* table = place<QTableWidget>(&root, 0, 0, 300, 200);
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({"A", "B", "C"});

    Func::layoutLeftToRight(&root);

    QHeaderView* header = table->horizontalHeader();
    // logicalIndex() takes the shown position, so the first column shown is now C. The columns are
    // moved in the header only; the model keeps its order.
    EXPECT_EQ(header->logicalIndex(0), 2);
    EXPECT_EQ(header->logicalIndex(1), 1);
    EXPECT_EQ(header->logicalIndex(2), 0);
    // Qt would mirror it a second time in right-to-left direction.
    EXPECT_EQ(table->layoutDirection(), Qt::LeftToRight);
    // The table itself still changes places: 400 - 0 - 300 = 100.
    EXPECT_EQ(table->x(), 100);
}

TEST(Views, DeepListOrderAndTags) {
    QWidget root;
    root.resize(400, 300);
    // Made before the field to its left, so creation order and position differ and the list has to
    // be sorted by place.
    auto* second = place<QLineEdit>(&root, 200, 10, 50, 20, 2);
    auto* first = place<QLineEdit>(&root, 10, 10, 50, 20, 1);
    auto* group = place<QGroupBox>(&root, 10, 50, 300, 100, 3);
    auto* inGroup = place<QCheckBox>(group, 10, 20, 50, 20, 4);
    auto* spin = place<QSpinBox>(&root, 10, 200, 80, 20, 5);

    const QList<QWidget*> deep = Func::deepSubviewsAtView(&root);
    // The spin box's own line edit is a part of it, not a view of the form.
    EXPECT_EQ(deep, (QList<QWidget*>{&root, first, second, group, inGroup, spin}));
    EXPECT_TRUE(Func::deepSubviewsAtView(nullptr).isEmpty());
    EXPECT_EQ(Func::viewWithTag(&root, 4), inGroup);
    // An unknown tag gives null, and a view without a tag reports -1.
    EXPECT_EQ(Func::viewWithTag(&root, 9), nullptr);
    EXPECT_EQ(Func::tagOf(&root), -1);

    Func::setEnabled(false, group);
    EXPECT_FALSE(inGroup->isEnabled());
    EXPECT_TRUE(first->isEnabled());
}

// The next widget that takes the focus by tab, as the tab key goes.
QWidget* nextKeyView(QWidget* w) {
    QWidget* next = w->nextInFocusChain();
    // The focus chain is a ring that also holds the window and widgets that take no tab focus, so
    // these are skipped. Coming back to w ends the search when nothing else takes the focus.
    while (next != w && !(next->focusPolicy() & Qt::TabFocus)) {
        next = next->nextInFocusChain();
    }
    return next;
}

TEST(Views, KeyViewLoop) {
    QWidget window;
    window.resize(300, 200);
    auto* a = place<QLineEdit>(&window, 10, 10, 50, 20);
    auto* b = place<QLineEdit>(&window, 10, 40, 50, 20);
    auto* c = place<QLineEdit>(&window, 10, 70, 50, 20);
    // Made in another order than they stand.
    QWidget::setTabOrder(c, a);

    // Without further arguments the loop follows the places on the window, replacing the order set
    // above.
    Func::setNextKeyViewsAtWindow(&window);
    EXPECT_EQ(nextKeyView(a), b);
    EXPECT_EQ(nextKeyView(b), c);
    EXPECT_EQ(nextKeyView(c), a);

    // The first view moved behind the last: b, c, a.
    Func::setNextKeyViewsAtWindow(&window, {}, a, c);
    EXPECT_EQ(nextKeyView(b), c);
    EXPECT_EQ(nextKeyView(c), a);
    EXPECT_EQ(nextKeyView(a), b);
}

TEST(Views, MenuItems) {
    QComboBox popup;
    Func::addMenuItem(&popup, "First", 7, {}, QVariant("object"));
    Func::addMenuItem(&popup, "Untagged", -1);
    EXPECT_EQ(popup.count(), 2);
    // The tag lies in the combo box's default data role and the object in the role after it. A tag
    // of -1 stores nothing, so the second item's data is invalid, not -1.
    EXPECT_EQ(popup.itemData(0).toInt(), 7);
    EXPECT_EQ(popup.itemData(0, Qt::UserRole + 1).toString(), "object");
    EXPECT_FALSE(popup.itemData(1).isValid());
}

TEST(Placement, CentresOnParent) {
    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);
    QWidget panel;
    panel.setGeometry(0, 0, 200, 100);
    panel.setFixedSize(200, 100);
    // 100 + (400 - 200) / 2 = 200 across and 100 + (300 - 100) / 2 = 200 down.
    Func::windowPositionAdjustment(&panel, &parent, ztq::frame::kAlignCentre);
    EXPECT_EQ(panel.frameGeometry().topLeft(), QPoint(200, 200));
}

TEST(FilteredField, LimitAndCharacters) {
    VuSendriftTextField field;
    field.setValidCharsInString("0123456789");
    field.setValidLength(2);
    field.show();
    // Each key is its own edit: the first two fit the limit of 2, and the third is refused without
    // touching the text.
    QTest::keyClicks(&field, "123");
    EXPECT_EQ(field.text(), "12");
    field.selectAll();
    // The 3 replaces the whole selection and the 4 is added to it, so a full field can still be
    // typed over.
    QTest::keyClicks(&field, "34");
    EXPECT_EQ(field.text(), "34");
    QTest::keyClick(&field, Qt::Key_Backspace);
    // After the backspace there is room for another character, so the letter is refused for its
    // kind and not for the length.
    QTest::keyClicks(&field, "a");
    EXPECT_EQ(field.text(), "3");
    // Text set by the program is the base of the next edit.
    field.setText("7");
    QTest::keyClicks(&field, "89");
    EXPECT_EQ(field.text(), "78");
}

TEST(FilteredField, RefusedInputMethodTextIsAbandoned) {
    VuSendriftTextField field;
    field.setValidCharsInString("0123456789");
    field.setValidLength(2);
    field.setText("12");
    field.show();
    // Input methods send unfinished text first and commit it in a second event. Both go past the
    // key events, so the filter must hold for this path as well.
    QInputMethodEvent preedit("3", {});
    QApplication::sendEvent(&field, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString("3");
    QApplication::sendEvent(&field, &commit);
    EXPECT_EQ(field.text(), "12");
    // The input method reads the field through this query, so it must see the same text as text()
    // and nothing of the refused "3".
    EXPECT_TRUE(field.inputMethodQuery(Qt::ImSurroundingText).toString() == "12");
}

}  // namespace
