/*
 * Works out window frames, view order, menu item plans and stacked view positions from values
 * passed in, and hands back new values without touching a widget or keeping state between calls.
 * Rectangles have y growing upwards unless a flipped flag says otherwise, so the vertical steps
 * come in two forms. In window placement the later steps override the earlier ones, so their order
 * is part of the result.
 */
#include "VuLayout.h"

#include <algorithm>

using ztq::RectU;

namespace VU_Func {

RectU windowPositionAdjustment(const WindowPlacement& in) {
    const RectU v = in.visible.isEmpty() ? RectU{} : in.visible;
    const RectU a = in.parent.value_or(v);
    RectU f = in.frame;

    if (in.resizable) {
        // The minimum size wins over the parent: a 500 wide window with a minimum of 400 in a 300
        // wide parent becomes 400 and still sticks out.
        if (f.width > a.width) {
            f.width = std::max(a.width, in.minSize.width);
        }
        if (f.height > a.height) {
            f.height = std::max(a.height, in.minSize.height);
        }
    }
    if (f.maxX() > a.maxX()) {
        f.x = a.maxX() - f.width;
    }
    // Tested after the right edge, so a window wider than the parent lines up with its left side.
    if (f.x < a.x) {
        f.x = a.x;
    }
    // The order of the two tests differs so that a window too tall for the parent keeps its top
    // edge in view either way.
    if (!in.flipped) {
        if (f.y < a.y) {
            f.y = a.y;
        }
        if (f.maxY() > a.maxY()) {
            f.y = a.maxY() - f.height;
        }
    } else {
        if (f.maxY() > a.maxY()) {
            f.y = a.maxY() - f.height;
        }
        if (f.y < a.y) {
            f.y = a.y;
        }
    }

    // Compared as a whole value, since centring shares no bit with the edge flags tested below.
    if (in.alignment == kAlignCenter) {
        f.x = a.x + a.width / 2 - f.width / 2;
        f.y = a.y + a.height / 2 - f.height / 2;
    } else if (in.alignment != kAlignNone) {
        if (in.alignment & kAlignTop) {
            f.y = in.flipped ? a.y : a.maxY() - f.height - 3;
        }
        if (in.alignment & kAlignBottom) {
            f.y = a.y + 3;
        }
        if (in.alignment & kAlignLeft) {
            f.x = a.x + 3;
        }
        if (in.alignment & kAlignRight) {
            f.x = a.maxX() - f.width - 3;
        }
    }

    if (f.x < v.x) {
        f.x = v.x;
    }
    if (f.y < v.y) {
        f.y = v.y;
    }
    // Last word on x: a 150 wide window on a screen from 0 to 100 ends at -50.
    if (f.maxX() > v.maxX()) {
        f.x = v.maxX() - f.width;
    }
    if (f.maxY() > v.maxY()) {
        f.y = v.maxY() - f.height;
    }
    return f;
}

int sortViewCompare(const RectU& a, const RectU& b, bool flipped) {
    if (!flipped && a.maxY() != b.maxY()) {
        return a.maxY() > b.maxY() ? -1 : 1;
    }
    if (flipped && a.y != b.y) {
        return a.y < b.y ? -1 : 1;
    }
    if (a.x != b.x) {
        return a.x < b.x ? -1 : 1;
    }
    return 0;
}

std::vector<MenuItemPlan> menuItemsFromList(const ztq::plist::Array& list, int panelType, bool useKey,
                                            const std::function<std::string(const std::string&)>& localize) {
    std::vector<MenuItemPlan> items;
    // A tag value given by an entry carries on from there: "A", ["B", 10], "C" give t 0, 10, 11,
    // and with panelType 2 the tags 131072, 131082, 131083.
    long long t = 0;
    for (const ztq::plist::Value& entry : list) {
        std::string text;
        bool disabled = false;
        if (const std::string* s = entry.asString()) {
            text = *s;
        } else if (const ztq::plist::Array* parts = entry.asArray(); parts && !parts->empty()) {
            if (const std::string* first = (*parts)[0].asString()) {
                text = *first;
            }
            if (parts->size() > 1) {
                if (auto n = (*parts)[1].asInt()) {
                    t = *n;
                }
            }
            if (parts->size() > 2) {
                if (auto b = (*parts)[2].asBool()) {
                    disabled = *b;
                }
            }
        }
        // Tested on the raw key, before any lookup could change the text.
        if (useKey && text == kSeparatorItemKey) {
            items.push_back({true, {}, 0, false});
        } else {
            MenuItemPlan item;
            item.title = useKey && localize ? localize(text) : text;
            item.tag = static_cast<int>(static_cast<long long>(panelType) * 65536 + t);
            item.enabled = !disabled;
            items.push_back(std::move(item));
        }
        ++t;
    }
    return items;
}

}  // namespace VU_Func

namespace QmkUtilsMethod {

double lengthOfViews(const std::vector<ztq::SizeU>& sizes, bool horizontal) {
    double sum = 0;
    for (const ztq::SizeU& s : sizes) {
        sum += horizontal ? s.width : s.height;
    }
    return sum;
}

std::vector<ztq::PointU> stackedOrigins(ztq::PointU first, const std::vector<ztq::SizeU>& sizes,
                                        bool flipped) {
    std::vector<ztq::PointU> origins;
    origins.reserve(sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (k == 0) {
            origins.push_back(first);
            continue;
        }
        const ztq::PointU prev = origins.back();
        // Going up, a view's own height sets its origin; flipped, the height of the one before
        // does. From y 100 with heights 20 and 30, the second lands at 70 or at 120.
        origins.push_back({prev.x, flipped ? prev.y + sizes[k - 1].height : prev.y - sizes[k].height});
    }
    return origins;
}

RectU frameFittedToView(const RectU& parent, ztq::SizeU view, bool flippedContainer) {
    const double y = flippedContainer ? parent.y : parent.maxY() - view.height;
    return {parent.x, y, view.width, view.height};
}

}  // namespace QmkUtilsMethod
