// The initial frames of the main window's views and controls, y-up in each one's
// container, with how they follow the container's size. One table for the screen
// factories and the tests; views by name, controls by their tag.
#pragma once

#include <span>
#include <string_view>

#include "uikit/RectU.h"

namespace qmk {

struct InitialFrame {
    std::string_view name;
    ztq::RectU frame;
    unsigned mask = 0;
};

// The main window's size at start and the height its menu bar takes.
inline constexpr ztq::SizeU kMainWindowSize{982, 720};
inline constexpr double kMenuBarHeight = 24;

std::span<const InitialFrame> initialFrames();
// The entry of `name` (a view's name or a control's tag as text); throws
// std::out_of_range for a name that is not in the table.
const InitialFrame& initialFrame(std::string_view name);

}  // namespace qmk
