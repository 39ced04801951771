// Window placement, view order, the key-view loop and menus built from a list, as plain
// functions on y-up rectangles and item lists; the widget code applies their answers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PropertyList.h"
#include "uikit/RectU.h"

namespace VU_Func {

// Alignment values: none, centred, or a set of edge flags.
inline constexpr unsigned kAlignNone = 0;
inline constexpr unsigned kAlignCenter = 0xFF00;
inline constexpr unsigned kAlignLeft = 1;
inline constexpr unsigned kAlignTop = 2;
inline constexpr unsigned kAlignRight = 4;
inline constexpr unsigned kAlignBottom = 8;

struct WindowPlacement {
    ztq::RectU frame;                  // the window's frame
    ztq::RectU visible;                // the visible frame of its screen (empty: none)
    std::optional<ztq::RectU> parent;  // the parent window's frame
    bool resizable = false;
    ztq::SizeU minSize;
    bool flipped = false;  // the content view counts y downwards
    unsigned alignment = kAlignNone;
};
// The frame the window takes: shrunk to the parent (or screen) when resizable, moved
// into it, aligned, then kept on the screen.
ztq::RectU windowPositionAdjustment(const WindowPlacement& in);

// Order of two views by their frames in the window's content view: the higher top edge
// first (the smaller y when the content view is flipped), then the smaller x. -1, 0, 1.
int sortViewCompare(const ztq::RectU& a, const ztq::RectU& b, bool flipped);

// The key-view loop over `list` (the deep list of the content view): the targets instead
// when every one of them is in the list; then the first element that is `from` or inside
// it moves down to the place of the first that is `to` or inside it. Each element's next
// key view is the following one, the last's the first.
template <class V>
std::vector<V> keyViewLoop(std::vector<V> list, const std::vector<V>& targets, std::optional<V> from,
                           std::optional<V> to,
                           const std::function<bool(const V& view, const V& ancestor)>& inside) {
    auto contains = [&](const V& v) { return std::find(list.begin(), list.end(), v) != list.end(); };
    if (!targets.empty() && std::all_of(targets.begin(), targets.end(), contains)) {
        list = targets;
    }
    if (from && to) {
        auto indexOf = [&](const V& v) {
            for (std::size_t k = 0; k < list.size(); ++k) {
                if (list[k] == v || inside(list[k], v)) {
                    return k;
                }
            }
            return std::size_t{0};
        };
        std::size_t i = indexOf(*from);
        const std::size_t j = indexOf(*to);
        for (; i < j; ++i) {
            std::swap(list[i], list[i + 1]);
        }
    }
    return list;
}

// A pop-up menu's items from a list: a string entry is the text; an array entry holds the
// text, optionally the tag value t (integer) and optionally a disabled flag (boolean).
// With `useKey` the text is a key looked up by `localize`, and "separatorItem" gives a
// separator. Every entry, separators included, moves t on by one; an item's tag is
// panelType * 65536 + t.
struct MenuItemPlan {
    bool separator = false;
    std::string title;
    int tag = 0;
    bool enabled = true;
    friend bool operator==(const MenuItemPlan&, const MenuItemPlan&) = default;
};
inline constexpr char kSeparatorItemKey[] = "separatorItem";
std::vector<MenuItemPlan> menuItemsFromList(const ztq::plist::Array& list, int panelType, bool useKey,
                                            const std::function<std::string(const std::string&)>& localize);

}  // namespace VU_Func

namespace QmkUtilsMethod {

// The summed widths (horizontal) or heights of the views' frames.
double lengthOfViews(const std::vector<ztq::SizeU>& sizes, bool horizontal);

// The views stacked from the top: the first at `first`, every further one directly below
// the one before it at the same x (y-up, or y-down in a flipped parent). Their origins.
std::vector<ztq::PointU> stackedOrigins(ztq::PointU first, const std::vector<ztq::SizeU>& sizes,
                                        bool flipped);

// The parent's frame after taking the view's size, its top edge and left side kept
// (`flippedContainer`: the parent's own container counts y downwards).
ztq::RectU frameFittedToView(const ztq::RectU& parent, ztq::SizeU view, bool flippedContainer);

}  // namespace QmkUtilsMethod
