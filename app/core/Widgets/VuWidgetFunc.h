// The toolboxes' window, view and menu members on widgets: the layout rules of VuLayout.h
// applied through the view frames and tags of the view layer. Menus are QMenus whose
// items carry their tag in the action's data; pop-ups are QComboBoxes whose items carry
// their tag in Qt::UserRole and their represented object in Qt::UserRole + 1, as
// setMenuItemStringList fills them. Main thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

#include "foundation/PropertyList.h"

class QAction;
class QComboBox;
class QMenu;
class QWidget;

namespace VU_Func {

// Places a window by the placement rule against its parent window (else its screen's
// visible frame) and keeps it on that screen. Nothing for a null window.
void windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment);

// The view, then each child in view order (top to bottom, then left to right, in the
// window's coordinates) with its own deep list, depth first. Empty for null.
std::vector<QWidget*> deepSubviewsAtView(QWidget* view);

// Chains the window's views (or exactly the targets, when every one of them is among
// them) into the keyboard focus order, moving `from` down to `to` when both are given.
void setNextKeyViewsAtWindow(QWidget* window, const std::vector<QWidget*>& targets = {},
                             QWidget* from = nullptr, QWidget* to = nullptr);

// Refills a pop-up from a list (VuLayout.h's menuItemsFromList, texts as keys of the
// application's strings with `useKey`). Choosing an enabled item calls `action` with its
// tag; disabled items cannot be chosen. Nothing when the pop-up, list or action is missing.
void setMenuItemStringList(QComboBox* popup, const ztq::plist::Array& list,
                           const std::function<void(int tag)>& action, int panelType, bool useKey);

// Item roles of a pop-up's entries.
inline constexpr int kItemTagRole = Qt::UserRole;
inline constexpr int kItemObjectRole = Qt::UserRole + 1;

// Which item of a menu or pop-up a member means: the one with a tag, or at an index.
struct ItemTag {
    int value;
};
struct ItemIndex {
    int value;
};

// Enables or disables a menu's item; nothing when there is none.
void setEnabledItem(bool enabled, ItemTag item, QMenu* menu);
void setEnabledItem(bool enabled, ItemIndex item, QMenu* menu);
// Makes choosing the item at `index` call `action` (with the item) instead of what it
// called before; an empty action leaves it without one.
void setAction(std::function<void(QAction* item)> action, int index, QMenu* menu);

// Appends an item to a pop-up: the title, and the tag, image and represented object
// when given.
void addMenuItem(QComboBox* popup, const QString& title, std::optional<int> tag = std::nullopt,
                 const QIcon& image = {}, const QVariant& representedObject = {});
// Changes a pop-up's item; a null title, a null image or an invalid object leave that part.
void changeMenuItem(QComboBox* popup, const QString& title, ItemIndex item, const QIcon& image = {},
                    const QVariant& representedObject = {});
void changeMenuItem(QComboBox* popup, const QString& title, ItemTag item, const QIcon& image = {},
                    const QVariant& representedObject = {});

// Enables or disables the view and every view below it.
void setEnabled(bool enabled, QWidget* root);
// For every tag from..to: the checkable button with that tag inside `container` is
// checked exactly when its tag is `selectedTag`.
void view(QWidget* container, int selectedTag, int from, int to);
// The same for a menu's items, which show their state as a check mark.
void menu(QMenu* items, int selectedTag, int from, int to);

}  // namespace VU_Func
