// The first-run guide's balloons as plain geometry, y-up in the main window's content
// view: the table of the four balloons, the widths of their labels and of the balloon
// itself from the measured text widths, and where a balloon sits beside its target.
#pragma once

#include <array>
#include <optional>

#include "uikit/RectU.h"

namespace qmk {

struct BallonInfo {
    const char* titleKey;    // null: the balloon has no title
    const char* messageKey;  // null: no message
    double width;
    double height;
    int arrowEdge;           // the balloon view's arrow edge
    double valueFromCorner;  // the arrow's distance from the corner
    int targetTag;           // the view the arrow points at, in the content view
};

inline constexpr int sBallonInfoCount = 4;
inline constexpr std::array<BallonInfo, sBallonInfoCount> sBallonInfos = {{
    {"Nav_Title_Step1", "Nav_Step1_Message", 230, 94, 0, 36, 1011},
    {"Nav_Title_Step2", "Nav_Step2_Message", 230, 94, 0, 36, 1021},
    {"Nav_Title_Step3", "Nav_Step3_Message", 230, 94, 0, 52, 1032},
    {nullptr, "Nav_ModeChange_Message", 244, 94, 2, 25, 1002},
}};

// Titles are bold 18 in (255, 120, 0), messages 14 in (16, 16, 16).
inline constexpr int kBalloonTitleFontSize = 18;
inline constexpr int kBalloonMessageFontSize = 14;

struct BalloonLayout {
    double width = 0;                 // the balloon's width after the width rule
    double height = 0;                // the table's height
    std::optional<ztq::RectU> title;  // the title label, when the row has a title
    std::optional<ztq::RectU> message;
    bool messageWraps = false;  // a message without a title wraps by words
};

// The labels' frames and the balloon's width for a row, from the widths of its styled
// title and message texts (ignored where the row has none).
BalloonLayout balloonLayout(const BallonInfo& info, double titleTextWidth, double messageTextWidth);

// The balloon's origin beside its target's frame `target` (y-up, in the content view):
// `textInset` is the target's width less its text's width when the target is a text
// field with text, else 0. Edges 0 and 2; nullopt for any other edge.
std::optional<ztq::PointU> balloonOrigin(const BallonInfo& info, double balloonWidth,
                                         const ztq::RectU& target, double textInset);

}  // namespace qmk
