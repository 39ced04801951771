// The alert panel's layout as arithmetic on y-up frames (origin at the panel's bottom
// left), run after the panel's parts have their first sizes:
//
//   alertIconName(style)   "bmp_caution.png" for styles 0-1, "bmp_success.png" for 2, none else
//   layoutAlertParts       buttons not yet converted are widened to 120 and stood right to
//                          left from the first with gaps of 3, the row centred 14 above the
//                          bottom and 29 high; the panel height from its parts; icon,
//                          message and informative text centred in one column above
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "uikit/RectU.h"

namespace ztq {

std::string_view alertIconName(int style);

struct AlertButtonFrame {
    RectU frame;
    bool converted = false;  // has the coloured push-button look already
};

struct AlertParts {
    double width = 0;  // W, kept
    SizeU icon;        // the icon's size, zero when there is none
    RectU iconView;
    std::optional<RectU> message;  // none: the panel has no message field
    RectU informative;
    std::vector<AlertButtonFrame> buttons;  // the first is the default button
    double height = 0;                      // H, set by the layout
};

inline constexpr double kAlertMinButtonWidth = 120;
inline constexpr double kAlertButtonGap = 3;
inline constexpr double kAlertButtonBottom = 14;
inline constexpr double kAlertButtonHeight = 29;

// Lays `parts` out in place; a second pass over its own result moves nothing.
void layoutAlertParts(AlertParts& parts);

}  // namespace ztq
