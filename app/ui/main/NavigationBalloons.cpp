/*
 * Sizes a guide balloon around its labels, then places it by its target. The width from
 * balloonLayout belongs in balloonOrigin, whose edge 2 case measures back from the balloon's right
 * side.
 */
#include "NavigationBalloons.h"

#include <algorithm>
#include <cmath>

namespace qmk {

using ztq::PointU;
using ztq::RectU;

BalloonLayout balloonLayout(const BallonInfo& info, double titleTextWidth, double messageTextWidth) {
    BalloonLayout out;
    out.height = info.height;
    double w1 = 0;
    double w2 = 0;
    if (info.titleKey != nullptr) {
        w1 = std::ceil(std::max(140.0, titleTextWidth + 5));
        out.title = RectU{35, 47, w1, 22};
    }
    if (info.messageKey != nullptr) {
        if (info.titleKey != nullptr) {
            w2 = std::ceil(std::max(140.0, messageTextWidth + 5));
            out.message = RectU{35, 26, w2, 18};
        } else {
            // A lone message gets 0.7 of its one-line width and a taller label: text 300 wide
            // gives 214, and the balloon becomes 304 wide.
            w2 = std::ceil(std::max(154.0, 0.7 * (messageTextWidth + 5)));
            out.message = RectU{0, 0, w2, 36};
            out.messageWraps = true;
        }
    }
    out.width = std::max(info.width, std::ceil(std::max(w1, w2) + 90));
    // Centring has to wait for the final balloon width; in that example x becomes 45.
    if (out.messageWraps) {
        RectU& m = *out.message;
        m.x = std::trunc((out.width - m.width) / 2);
        m.y = std::trunc((out.height - m.height) / 2);
    }
    return out;
}

std::optional<PointU> balloonOrigin(const BallonInfo& info, double balloonWidth, const RectU& target,
                                    double textInset) {
    const double H = info.height;
    const double d = info.valueFromCorner;
    const RectU& t = target;
    switch (info.arrowEdge) {
        case 0:
            return PointU{std::trunc(t.x + t.width - 6 - textInset),
                          std::trunc(t.y + t.height / 2 - (H - d) + 10)};
        case 2:
            // The point d in from the balloon's right edge lands 20 right of the target's left
            // edge, and the balloon's top overlaps the target by 6.
            return PointU{std::trunc(t.x + 20 - (balloonWidth - d)), std::trunc(t.y - H + 6)};
        default:
            return std::nullopt;
    }
}

}  // namespace qmk
