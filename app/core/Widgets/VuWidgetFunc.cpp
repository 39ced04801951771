/*
 * Applies window placement, keyboard order, menu content and check states to Qt widgets. For the
 * larger jobs it gathers plain values from the widgets, lets a calculation on those values decide,
 * and writes the result back. The walk in deepSubviewsAtView supplies both the tab order and the
 * recursive enabling. Menu and pop-up items are addressed by ItemTag or ItemIndex, which lead to
 * one shared lookup result. Callbacks hang on a named child object of the pop-up or menu item, so
 * setting a new one can first remove the old.
 */
#include "VuWidgetFunc.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QWidget>

#include <algorithm>
#include <iterator>

#include "QmkUtilsMethod.h"
#include "VuLayout.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

using ztq::RectU;
using ztq::ViewFrames;

namespace VU_Func {

namespace {

// Screens in the y-up space window frames live in (the primary screen's height).
RectU screenFrame(const QScreen* screen) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!screen || !primary) {
        return {};
    }
    // The primary screen's height is used for every screen, so that all share one y-up space. On a
    // primary screen 1080 high, an available area at y = 30 and 1050 high gets y = 1080 - 30 -
    // 1050 = 0.
    return RectU::fromQt(QRectF(screen->availableGeometry()), primary->geometry().height());
}

// A view's frame in its window's coordinates, y-up unless the window is flipped.
RectU frameInWindow(const QWidget* view) {
    const QWidget* window = view->window();
    // Mapping to the window lets views from different containers be compared. In an unflipped
    // window 200 high, a view at Qt y = 20 and 30 high gets y = 200 - 20 - 30 = 150.
    const QRectF r(QPointF(view->mapTo(window, QPoint(0, 0))), QSizeF(view->size()));
    return ViewFrames::isFlipped(window) ? RectU{r.x(), r.y(), r.width(), r.height()}
                                         : RectU::fromQt(r, window->height());
}

// Appends a view before its descendants and finishes one child's subtree before the next child.
// Child windows such as dialogs are left out with everything below them.
void appendDeep(QWidget* view, std::vector<QWidget*>& out) {
    out.push_back(view);
    std::vector<QWidget*> children;
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow()) {
            children.push_back(w);
        }
    }
    const bool flipped = ViewFrames::isFlipped(view->window());
    // Siblings are ordered by where they appear, not by when they were created; the stable sort
    // keeps creation order for those that compare equal.
    std::stable_sort(children.begin(), children.end(), [&](const QWidget* a, const QWidget* b) {
        return sortViewCompare(frameInWindow(a), frameInWindow(b), flipped) < 0;
    });
    for (QWidget* child : children) {
        appendDeep(child, out);
    }
}

}  // namespace

void windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment) {
    if (!window) {
        return;
    }
    WindowPlacement in;
    in.frame = ViewFrames::frame(window);
    in.visible = screenFrame(window->screen());
    if (parentWindow) {
        // The argument may be any widget inside the parent window, since window() climbs to the
        // top. Without one, in.parent keeps its default.
        in.parent = ViewFrames::frame(parentWindow->window());
    }
    // Equal minimum and maximum sizes are how Qt expresses a fixed size.
    in.resizable = window->minimumSize() != window->maximumSize();
    in.minSize = {double(window->minimumWidth()), double(window->minimumHeight())};
    in.flipped = ViewFrames::isFlipped(window);
    in.alignment = alignment;
    ViewFrames::setFrame(window, VU_Func::windowPositionAdjustment(in));
    if (window->isVisible()) {
        window->update();
    }
}

std::vector<QWidget*> deepSubviewsAtView(QWidget* view) {
    std::vector<QWidget*> out;
    if (view) {
        appendDeep(view, out);
    }
    return out;
}

void setNextKeyViewsAtWindow(QWidget* window, const std::vector<QWidget*>& targets, QWidget* from,
                             QWidget* to) {
    if (!window) {
        return;
    }
    // True when v lies somewhere below a; a widget does not count as inside itself.
    const std::function<bool(QWidget* const&, QWidget* const&)> inside =
        [](QWidget* const& v, QWidget* const& a) { return a->isAncestorOf(v); };
    const std::vector<QWidget*> chain = keyViewLoop<QWidget*>(
        deepSubviewsAtView(window), targets, from ? std::optional<QWidget*>(from) : std::nullopt,
        to ? std::optional<QWidget*>(to) : std::nullopt, inside);
    // Only views that take the keyboard focus join Qt's focus chain, which is a ring: the
    // last view leads back to the first.
    std::vector<QWidget*> focusable;
    // Tests the tab bit, so StrongFocus and WheelFocus pass while ClickFocus and NoFocus do not.
    std::copy_if(chain.begin(), chain.end(), std::back_inserter(focusable),
                 [](const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; });
    // Links neighbours in order, for A, B, C first A to B and then B to C; each call builds on the
    // one before. Writing i + 1 < size() avoids the unsigned wrap that size() - 1 would give for
    // an empty list.
    for (std::size_t i = 0; i + 1 < focusable.size(); ++i) {
        QWidget::setTabOrder(focusable[i], focusable[i + 1]);
    }
}

void setMenuItemStringList(QComboBox* popup, const ztq::plist::Array& list,
                           const std::function<void(int tag)>& action, int panelType, bool useKey) {
    // An empty list or a missing action returns before anything is removed, so the pop-up keeps
    // its items and its earlier callback.
    if (!popup || list.empty() || !action) {
        return;
    }
    // One connection per pop-up: the context of the last fill is replaced by the next.
    delete popup->findChild<QObject*>(QStringLiteral("qmk_menu_action"), Qt::FindDirectChildrenOnly);
    popup->clear();
    const auto localize = [](const std::string& key) { return QmkUtilsMethod::localizedString(key); };
    for (const MenuItemPlan& item : menuItemsFromList(list, panelType, useKey, localize)) {
        if (item.separator) {
            popup->insertSeparator(popup->count());
            continue;
        }
        // The tag goes into the combo box's default user role, which is the role itemData(index)
        // reads in the handler below.
        popup->addItem(QString::fromStdString(item.title), item.tag);
        if (!item.enabled) {
            // QComboBox has no call to disable one item, so this goes through its standard model.
            // With another kind of model the item stays enabled.
            if (auto* model = qobject_cast<QStandardItemModel*>(popup->model())) {
                model->item(popup->count() - 1)->setEnabled(false);
            }
        }
    }
    auto* context = new QObject(popup);
    context->setObjectName(QStringLiteral("qmk_menu_action"));
    // activated fires when the user picks an item, even the current one, but not on
    // setCurrentIndex(), so selecting from code does not run the action. Entries without data are
    // skipped. The context is a child of the pop-up, and deleting it ends the connection.
    QObject::connect(popup, &QComboBox::activated, context, [popup, action](int index) {
        const QVariant tag = popup->itemData(index);
        if (tag.isValid()) {
            action(tag.toInt());
        }
    });
}

namespace {

QAction* menuItem(QMenu* menu, ItemTag item) {
    if (!menu) {
        return nullptr;
    }
    // Searches the menu's own entries, not its submenus, and returns the first with the tag.
    for (QAction* action : menu->actions()) {
        if (ztq::tag(action) == item.value) {
            return action;
        }
    }
    return nullptr;
}

QAction* menuItem(QMenu* menu, ItemIndex item) {
    if (!menu || item.value < 0 || item.value >= menu->actions().size()) {
        return nullptr;
    }
    // Separators are actions too, so they count towards the index.
    return menu->actions().at(item.value);
}

int popupIndex(QComboBox* popup, ItemIndex item) {
    return popup && item.value >= 0 && item.value < popup->count() ? item.value : -1;
}

int popupIndex(QComboBox* popup, ItemTag item) {
    return popup ? popup->findData(item.value, kItemTagRole) : -1;
}

// Both popupIndex overloads give -1 for a null pop-up or a missing item, so the check on index
// also guards the pointer.
void changePopupItem(QComboBox* popup, int index, const QString& title, const QIcon& image,
                     const QVariant& representedObject) {
    if (index < 0) {
        return;
    }
    // A null title means "leave as it is", while an empty string that is not null clears the text.
    // A null image or an invalid object likewise changes nothing.
    if (!title.isNull()) {
        popup->setItemText(index, title);
    }
    if (!image.isNull()) {
        popup->setItemIcon(index, image);
    }
    if (representedObject.isValid()) {
        popup->setItemData(index, representedObject, kItemObjectRole);
    }
}

}  // namespace

void setEnabledItem(bool enabled, ItemTag item, QMenu* menu) {
    if (QAction* action = menuItem(menu, item)) {
        action->setEnabled(enabled);
    }
}

void setEnabledItem(bool enabled, ItemIndex item, QMenu* menu) {
    if (QAction* action = menuItem(menu, item)) {
        action->setEnabled(enabled);
    }
}

void setAction(std::function<void(QAction* item)> action, int index, QMenu* menu) {
    QAction* item = menuItem(menu, ItemIndex{index});
    if (!item) {
        return;
    }
    // One target per item: the context of the last call is replaced by the next.
    delete item->findChild<QObject*>(QStringLiteral("qmk_item_action"), Qt::FindDirectChildrenOnly);
    // The old connection is already gone here, so passing an empty function is the way to remove
    // an item's action.
    if (!action) {
        return;
    }
    auto* context = new QObject(item);
    context->setObjectName(QStringLiteral("qmk_item_action"));
    QObject::connect(item, &QAction::triggered, context,
                     [item, action = std::move(action)] { action(item); });
}

void addMenuItem(QComboBox* popup, const QString& title, std::optional<int> tag, const QIcon& image,
                 const QVariant& representedObject) {
    if (!popup) {
        return;
    }
    popup->addItem(image, title);
    // addItem appends, so the new item is the last one.
    const int index = popup->count() - 1;
    if (tag) {
        popup->setItemData(index, *tag, kItemTagRole);
    }
    if (representedObject.isValid()) {
        popup->setItemData(index, representedObject, kItemObjectRole);
    }
}

void changeMenuItem(QComboBox* popup, const QString& title, ItemIndex item, const QIcon& image,
                    const QVariant& representedObject) {
    changePopupItem(popup, popupIndex(popup, item), title, image, representedObject);
}

void changeMenuItem(QComboBox* popup, const QString& title, ItemTag item, const QIcon& image,
                    const QVariant& representedObject) {
    changePopupItem(popup, popupIndex(popup, item), title, image, representedObject);
}

void setEnabled(bool enabled, QWidget* root) {
    // Each one explicitly: enabling a parent does not enable a child disabled on its own.
    for (QWidget* v : deepSubviewsAtView(root)) {
        // Includes the root itself. Because each view is disabled on its own, enabling just the
        // parent later does not bring the children back; call this again with true. That call also
        // enables controls that were disabled individually before.
        v->setEnabled(enabled);
    }
}

void view(QWidget* container, int selectedTag, int from, int to) {
    if (!container) {
        return;
    }
    // With from = 10, to = 12 and selectedTag = 11, the button tagged 11 is checked and 10 and 12
    // are unchecked; missing tags are skipped. The wider counter lets the loop end even when to is
    // the largest int.
    for (long long t = from; t <= to; ++t) {
        if (auto* button = ztq::viewWithTag<QAbstractButton>(container, int(t))) {
            button->setChecked(t == selectedTag);
        }
    }
}

void menu(QMenu* items, int selectedTag, int from, int to) {
    for (long long t = from; t <= to; ++t) {
        if (QAction* action = menuItem(items, ItemTag{int(t)})) {
            // An action shows a check mark only when it is checkable, so this is set before the
            // state. A null menu finds no items and nothing happens.
            action->setCheckable(true);
            action->setChecked(t == selectedTag);
        }
    }
}

}  // namespace VU_Func
