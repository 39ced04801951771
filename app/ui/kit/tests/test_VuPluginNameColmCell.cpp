/*
 * Checks a table delegate that draws an icon and a name in one cell, and how that cell reads
 * through accessibility. The drawing tests pass a value through a one-cell model, paint it
 * offscreen on grey, and then probe or count pixels. The colour and indent rules are also called
 * directly as static functions. The last test uses a real table view and walks its accessible
 * children, with a second table lacking the delegate for comparison.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include "VuPluginNameColmCell.h"

namespace ztq {
namespace {

// A solid block, so that the icon's edges can be found by probing single pixels.
QImage icon(int width, QColor colour = Qt::red) {
    QImage image(width, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The delegate reads the list by position: row number, image, name.
QVariant rowValue(int row, const QImage& image, const QString& name) {
    return QVariantList{row, image, name};
}

// The delegate's picture of one cell, 300 x 40, on a grey ground.
QImage paintCell(const QVariant& value, QStyle::State state) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value, Qt::DisplayRole);
    VuPluginNameColmCell cell;
    QImage image(300, 40, QImage::Format_ARGB32);
    // A QColor made from a plain RGB number is opaque, so an untouched pixel compares equal to the
    // same expression later.
    image.fill(QColor(0x808080));
    QPainter p(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 40);
    option.state = state | QStyle::State_Enabled;
    cell.paint(&p, option, model.index(0, 0));
    return image;
}

int countPixels(const QImage& image, QRect area, const std::function<bool(QColor)>& test) {
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside the area, hence <= in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += test(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

TEST(VuPluginNameColmCell, IconIndentIsHalfTheAbsoluteDifference) {
    for (int width : {32, 48}) {
        const QImage image = paintCell(rowValue(0, icon(width), "Mail"), {});
        EXPECT_EQ(image.pixelColor(3, 39), QColor(0x808080)) << width;
        EXPECT_EQ(image.pixelColor(4, 39), QColor(Qt::red)) << width;
        EXPECT_EQ(image.pixelColor(4, 24), QColor(Qt::red)) << "bottom on the row's bottom, " << width;
        EXPECT_EQ(image.pixelColor(4, 23), QColor(0x808080)) << width;
    }
    EXPECT_EQ(VuPluginNameColmCell::iconOffset(32), 4);
    EXPECT_EQ(VuPluginNameColmCell::iconOffset(48), 4);
    // The half is rounded down: (40 - 33) / 2 gives 3.
    EXPECT_EQ(VuPluginNameColmCell::iconOffset(33), 3);
    EXPECT_EQ(VuPluginNameColmCell::iconOffset(16), 12);
}

TEST(VuPluginNameColmCell, NameWhiteWhenSelectedInTheFocusedTableElseBlack) {
    const QRect nameArea(40, 0, 260, 40);
    // The thresholds leave room for smoothed glyph edges, and the grey ground at 128 counts as
    // neither black nor white.
    const auto white = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
    const auto black = [](QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
    const QVariant value = rowValue(0, QImage(), "Sendrift Mail");

    const QImage selected = paintCell(value, QStyle::State_Selected | QStyle::State_Active);
    // The exact number of pixels depends on the font, so only a small minimum is asked for.
    EXPECT_GT(countPixels(selected, nameArea, white), 10);
    EXPECT_EQ(countPixels(selected, nameArea, black), 0);

    const QImage inactive = paintCell(value, QStyle::State_Selected);
    EXPECT_GT(countPixels(inactive, nameArea, black), 10);
    EXPECT_EQ(countPixels(inactive, nameArea, white), 0);

    const QImage plain = paintCell(value, QStyle::State_Active);
    EXPECT_GT(countPixels(plain, nameArea, black), 10);

    // White needs focus together with either the highlight or an "on" state that is not shown by
    // grey. Without focus both selected cases turn black.
    struct Case {
        bool highlighted, on, lightsByGray, focus;
        QColor colour;
    } cases[] = {{true, false, false, true, Qt::white},  {false, true, false, true, Qt::white},
                 {false, true, true, true, Qt::black},   {false, false, false, true, Qt::black},
                 {true, false, false, false, Qt::black}, {false, true, false, false, Qt::black}};
    for (const Case& c : cases) {
        EXPECT_EQ(VuPluginNameColmCell::titleColor(c.highlighted, c.on, c.lightsByGray, c.focus), c.colour)
            << c.highlighted << c.on << c.lightsByGray << c.focus;
    }
}

TEST(VuPluginNameColmCell, UnderThreeElementsNothingIsDrawn) {
    // An invalid variant must also leave the cell blank, like the short lists and the plain string
    // below.
    const QImage blank = paintCell(QVariant(), {});
    for (const QVariant& value :
         {QVariant(QVariantList{0, icon(32)}), QVariant(QVariantList{}), QVariant("Mail")}) {
        const QImage drawn = paintCell(value, {});
        EXPECT_EQ(countPixels(drawn, drawn.rect(), [](QColor c) { return c != QColor(0x808080); }), 0)
            << value.toString().toStdString();
    }
    EXPECT_EQ(countPixels(blank, blank.rect(), [](QColor c) { return c != QColor(0x808080); }), 0);
    // A long name is cut at its tail inside the cell.
    const QImage longName = paintCell(rowValue(0, QImage(), QString(80, QChar('W'))), QStyle::State_Active);
    // With no image, the first 40 columns must stay ground even for 80 wide letters, so the
    // overlong name does not spill to the left.
    EXPECT_EQ(countPixels(longName, QRect(0, 0, 40, 40), [](QColor c) { return c != QColor(0x808080); }), 0);
}

TEST(VuPluginNameColmCell, ReadAsStaticTextValuedWithTheName) {
    // Declared before the table, the model is destroyed after it and outlives the view that uses
    // it.
    QStandardItemModel model(2, 2);
    model.setData(model.index(0, 0), rowValue(0, icon(32), "Sendrift Mail"));
    model.setData(model.index(0, 1), "1.2");
    model.setData(model.index(1, 0), QVariantList{1, QImage()});
    QTableView table;
    // The view does not take ownership of a column delegate, so the table is given as its parent
    // to delete it.
    auto* cell = new VuPluginNameColmCell(&table);
    table.setItemDelegateForColumn(0, cell);
    table.setModel(&model);
    table.show();

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    // Two rows of two columns make 4 children, so headers are not counted. They run row by row:
    // child 1 is the second column of row 0, child 2 the first column of row 1.
    ASSERT_EQ(iface->childCount(), 4);
    QAccessibleInterface* name = iface->child(0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->role(), QAccessible::StaticText);
    EXPECT_EQ(name->text(QAccessible::Value), "Sendrift Mail");
    EXPECT_EQ(name->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(name), 0);
    // Asking twice must return the same pointer, not a new object for the same cell.
    EXPECT_EQ(iface->child(0), name) << "one interface per cell";
    EXPECT_EQ(iface->child(1)->role(), QAccessible::Cell);
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name), "1.2");
    EXPECT_EQ(iface->child(2)->text(QAccessible::Value), "") << "no name: no value";

    // Uses the same model without the delegate, so a static text role here would mean that the
    // special reading had spread to ordinary tables.
    QTableView plainTable;
    plainTable.setModel(&model);
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&plainTable);
    ASSERT_NE(plain, nullptr);
    for (int i = 0; i < plain->childCount(); ++i) {
        EXPECT_NE(plain->child(i)->role(), QAccessible::StaticText)
            << "tables without the cell keep their own reading";
    }
}

}  // namespace
}  // namespace ztq
