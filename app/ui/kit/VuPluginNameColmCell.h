// The name column of the preferences' plug-in table: the plug-in's icon in a 40-point
// column at the left and its name beside it. The row's value (Qt::DisplayRole) is a list
// [row number, icon (QImage or QPixmap, may be null), name (QString, may be null)]; with
// fewer than three elements nothing is drawn.
//
// Assistive technology reads the column's cells as static text valued with the name: the
// delegate installs, once, an accessibility factory for item views that use it on a column.
#pragma once

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace ztq {

class VuPluginNameColmCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The table column the preferences window gives this cell.
    static constexpr const char* kColumnIdentifier = "PluginName_ID";
    static constexpr double kIconColumn = 40;
    static constexpr int kFontSize = 13;

    explicit VuPluginNameColmCell(QObject* parent = nullptr);

    struct Value {
        int row = 0;
        QImage icon;
        QString name;
        bool hasName = false;
    };
    // The row value's parts; none with fewer than three elements.
    static std::optional<Value> valueOf(const QVariant& data);
    // Indent of the icon in its column: trunc(|40 - icon width| / 2).
    static int iconOffset(double iconWidth);
    // White when highlighted, or when the cell does not light by gray and is on; black
    // whenever the table is not the focused view of the active window.
    static QColor titleColor(bool highlighted, bool on, bool lightsByGray, bool tableHasKeyFocus);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // What assistive technology is told of a cell: static text whose value is the name.
    static QAccessible::Role accessibleRole() { return QAccessible::StaticText; }
    static QString accessibleValue(const QModelIndex& index);
};

}  // namespace ztq
