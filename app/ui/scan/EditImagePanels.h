// Builds the three edit panels (controls 4100-4311) into the edit area's sub view, with
// their texts, field limits and slider steps, and fills the panel outlets of `views`.
#pragma once

#include "EditImageDisplay.h"

namespace qmk {

inline constexpr double kEditPanelHeaderHeight = 36;

void makeEditImagePanels(EditImageViews& views);

}  // namespace qmk
