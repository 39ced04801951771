/*
 * Computes the panel from the top down in y-up frames. The height is summed first, because the
 * icon hangs from the top edge and each text then hangs from the part above it. The new buttons
 * are lined up at provisional positions and afterwards shifted together as one row.
 */
#include "AlertLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ztq {

std::string_view alertIconName(int style) {
    switch (style) {
        case 0:
        case 1:
            return "bmp_caution.png";
        case 2:
            return "bmp_success.png";
        default:
            return {};
    }
}

namespace {
// Width min(w + 6, W - 6), centred; its bottom edge `bottom`, height kept.
void centreText(RectU& field, double panelWidth, double bottom) {
    // With a panel 420 wide, a text of 100 becomes 106 at x 157, and one of 408 becomes 414 at x
    // 3.
    const double w = std::min(field.width + 6, panelWidth - 6);
    field.width = w;
    field.x = std::trunc((panelWidth - w) * 0.5);
    field.y = bottom;
}
}  // namespace

void layoutAlertParts(AlertParts& parts) {
    const double W = parts.width;

    double cursor = 8;
    double minLeft = std::numeric_limits<double>::infinity();
    double maxRight = -std::numeric_limits<double>::infinity();
    std::vector<AlertButtonFrame*> placed;
    for (AlertButtonFrame& b : parts.buttons) {
        if (b.converted) {
            continue;
        }
        b.converted = true;
        b.frame.width = std::max(b.frame.width, kAlertMinButtonWidth);
        cursor -= b.frame.width + kAlertButtonGap;
        b.frame.x = cursor;
        minLeft = std::min(minLeft, b.frame.minX());
        maxRight = std::max(maxRight, b.frame.maxX());
        placed.push_back(&b);
    }

    // These sums mirror the gaps used below: heights 16, 34 and 64 with a 29 high button give 179,
    // so the icon stands at 102, the message at 83 and the informative text at 46, 3 above the
    // buttons' top.
    double H = parts.message ? parts.message->height + 13 + 3 : 16;
    H += parts.informative.height + 3;
    H += parts.iconView.height + 3;
    if (!parts.buttons.empty()) {
        H += parts.buttons.front().frame.height + 14;
    }
    H = std::trunc(H);
    parts.height = H;

    parts.iconView = {std::trunc((W - parts.icon.width) * 0.5), H - parts.icon.height - 13, parts.icon.width,
                      parts.icon.height};
    double above = parts.iconView.y;
    if (parts.message) {
        centreText(*parts.message, W, above - parts.message->height - 3);
        above = parts.message->y;
    }
    centreText(parts.informative, W, above - parts.informative.height - 3);

    if (!placed.empty()) {
        // Two buttons of 120 span -238 to 5, so at width 420 the offset is 89 and they land at 212
        // and 89.
        const double offset = std::ceil((W - (maxRight - minLeft)) * 0.5);
        for (AlertButtonFrame* b : placed) {
            b->frame.x += offset - minLeft;
            b->frame.y = kAlertButtonBottom;
            b->frame.height = kAlertButtonHeight;
        }
    }
}

}  // namespace ztq
