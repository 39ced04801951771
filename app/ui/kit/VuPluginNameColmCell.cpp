/*
 * Paints a table cell with an icon and a name, and describes tables that use this delegate to
 * assistive technology. The first delegate built installs an accessibility factory, which
 * recognises such a table by its column delegates and wraps it in NameTableAccessible. That object
 * creates cell interfaces on demand and keeps their ids. Painting and accessibility both decode
 * the model's value through valueOf, so the name read out is the name drawn.
 */
#include "VuPluginNameColmCell.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QWindow>

#include <cmath>

#include "uikit/Fonts.h"

namespace ztq {

namespace {

bool usesNameCell(const QAbstractItemView* view, int column) {
    return qobject_cast<VuPluginNameColmCell*>(view->itemDelegateForColumn(column)) != nullptr;
}

// One column with the delegate is enough. Without a model there are no columns to ask about.
bool usesNameCell(const QAbstractItemView* view) {
    if (!view->model()) {
        return false;
    }
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (usesNameCell(view, c)) {
            return true;
        }
    }
    return false;
}

// One cell of a table that holds the name column.
class TableCellAccessible : public QAccessibleInterface {
public:
    // Assistive technology may hold a cell for long. The persistent index follows its row when
    // others are inserted or removed and turns invalid when the row goes; the QPointer does the
    // same for the view.
    TableCellAccessible(QAbstractItemView* view, const QModelIndex& index) : mView(view), mIndex(index) {}

    bool isValid() const override { return mView && mIndex.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return mView ? mView->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return mView ? QAccessible::queryAccessibleInterface(mView.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) {
            return {};
        }
        // A name cell's display value is a list, which has no useful string form, so the delegate
        // extracts the name. Other columns give their display text.
        if (isNameCell()) {
            return VuPluginNameColmCell::accessibleValue(mIndex);
        }
        return mIndex.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // visualRect is in viewport coordinates, hence the mapping through the viewport and not
        // the view, whose headers and frame would shift it.
        const QRect r = mView->visualRect(mIndex);
        return QRect(mView->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return isNameCell() ? VuPluginNameColmCell::accessibleRole() : QAccessible::Cell;
    }
    QAccessible::State state() const override { return {}; }

private:
    bool isNameCell() const { return mView && usesNameCell(mView, mIndex.column()); }
    QPointer<QAbstractItemView> mView;
    QPersistentModelIndex mIndex;
};

// The table, its children its cells row by row.
class NameTableAccessible : public QAccessibleWidget {
public:
    explicit NameTableAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~NameTableAccessible() override {
        // Registered interfaces belong to the accessibility cache, so the table releases the ones
        // it registered.
        for (QAccessible::Id id : std::as_const(mCells)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        const QAbstractItemModel* m = model();
        return m ? m->rowCount() * m->columnCount() : 0;
    }
    QAccessibleInterface* child(int i) const override {
        const QAbstractItemModel* m = model();
        // The range check also guards the division below: a model without columns has a child
        // count of 0, so no index passes.
        if (!m || i < 0 || i >= childCount()) {
            return nullptr;
        }
        // Children are numbered row by row: with 3 columns, child 7 is row 2, column 1.
        const QModelIndex index = m->index(i / m->columnCount(), i % m->columnCount());
        if (auto it = mCells.constFind(index); it != mCells.constEnd()) {
            // A kept id may refer to an interface already deleted or to a cell no longer valid.
            // Such an entry is dropped and a new cell takes its key.
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it); cell && cell->isValid()) {
                return cell;
            }
            QAccessible::deleteAccessibleInterface(*it);
        }
        auto* cell = new TableCellAccessible(view(), index);
        mCells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            // Pointers can be compared because child() returns the same object for a cell while it
            // stays valid. The walk creates the cells it passes, so its cost grows with the table.
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    const QAbstractItemModel* model() const { return view()->model(); }
    mutable QHash<QPersistentModelIndex, QAccessible::Id> mCells;
};

QAccessibleInterface* nameTableFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view && usesNameCell(view)) {
        return new NameTableAccessible(view);
    }
    // Null leaves the object to the other factories.
    return nullptr;
}

QImage iconImage(const QVariant& v) {
    // Only an exact QImage or QPixmap counts. Anything else gives a null image, which paint skips.
    if (v.canConvert<QImage>() && v.metaType() == QMetaType::fromType<QImage>()) {
        return v.value<QImage>();
    }
    if (v.metaType() == QMetaType::fromType<QPixmap>()) {
        return v.value<QPixmap>().toImage();
    }
    return {};
}

}  // namespace

VuPluginNameColmCell::VuPluginNameColmCell(QObject* parent) : QStyledItemDelegate(parent) {
    // The static runs the installation once, however many delegates are built.
    static const bool installed = [] {
        QAccessible::installFactory(nameTableFactory);
        return true;
    }();
    (void)installed;
}

std::optional<VuPluginNameColmCell::Value> VuPluginNameColmCell::valueOf(const QVariant& data) {
    // Only a list: a string would convert to a list of its characters.
    if (data.metaType() != QMetaType::fromType<QVariantList>()) {
        return std::nullopt;
    }
    const QVariantList list = data.toList();
    // The list holds row, icon and name in that order; further entries are ignored.
    if (list.size() < 3) {
        return std::nullopt;
    }
    Value v;
    v.row = list[0].toInt();
    v.icon = iconImage(list[1]);
    // Kept apart from the name so that a missing name differs from an empty one.
    v.hasName = list[2].isValid() && !list[2].isNull();
    v.name = list[2].toString();
    return v;
}

int VuPluginNameColmCell::iconOffset(double iconWidth) {
    // Half the difference, with the fraction cut: an icon 7 narrower than the column starts at 3,
    // not 3.5. The absolute value keeps the offset from going negative for a wider icon.
    return static_cast<int>(std::trunc(std::fabs(kIconColumn - iconWidth) * 0.5));
}

// Without key focus the title is black whatever the row's state. With it, a highlighted row gives
// white, and so does an on row unless lightsByGray is set.
QColor VuPluginNameColmCell::titleColor(bool highlighted, bool on, bool lightsByGray, bool tableHasKeyFocus) {
    if (!tableHasKeyFocus) {
        return Qt::black;
    }
    return (highlighted || (!lightsByGray && on)) ? Qt::white : Qt::black;
}

void VuPluginNameColmCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The table's own part: the row's selection background.
    QStyleOptionViewItem panel(option);
    panel.text.clear();
    panel.icon = {};
    panel.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // Drawn before the value is decoded, so a cell without a usable value still shows its row's
    // selection.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);

    const std::optional<Value> value = valueOf(index.data(Qt::DisplayRole));
    if (!value) {
        return;
    }
    const QRect cell = option.rect;
    painter->save();
    // An icon larger than the cell would otherwise paint over its neighbours.
    painter->setClipRect(cell);
    if (!value->icon.isNull()) {
        // Upright, its bottom on the row's bottom edge.
        const QSizeF size = value->icon.deviceIndependentSize();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setOpacity(1.0);
        // In a row at y 40 and 20 high, a 16-high icon starts at 44; a 24-high one starts at 36
        // and loses its top 4 to the clip. Sizes are device independent, so a 32-pixel image of
        // ratio 2 is drawn 16 wide.
        painter->drawImage(QRectF(cell.x() + iconOffset(size.width()),
                                  cell.y() + cell.height() - size.height(), size.width(), size.height()),
                           value->icon);
    }
    if (value->hasName) {
        // The view must have focus in an active window. Without a widget only the option's active
        // state is known.
        const bool keyFocus = option.widget ? option.widget->isActiveWindow() && option.widget->hasFocus()
                                            : (option.state & QStyle::State_Active) != 0;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QFont font = systemFont(kFontSize);
        // The text starts at the same x whatever the icon's width, even with no icon. In a cell
        // narrower than the icon column the width is held at 0.
        const QRectF text(cell.x() + kIconColumn, cell.y(), std::max(0.0, cell.width() - kIconColumn),
                          cell.height());
        painter->setFont(font);
        painter->setPen(titleColor(option.state & QStyle::State_Selected, on, false, keyFocus));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(value->name, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

QString VuPluginNameColmCell::accessibleValue(const QModelIndex& index) {
    const std::optional<Value> value = valueOf(index.data(Qt::DisplayRole));
    // A missing value and a missing name both read as an empty string.
    return value && value->hasName ? value->name : QString();
}

}  // namespace ztq
