// The toolboxes' window, view and menu members on widgets: the layout rules of VuLayout.h
// applied through the view frames and tags of the view layer. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "foundation/PropertyList.h"

class QComboBox;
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

}  // namespace VU_Func
