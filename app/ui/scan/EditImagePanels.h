// Builds the three edit panels (controls 4100-4311) into the edit area's sub view, with
// their texts, field limits, slider ranges and steps, and fills the panel outlets of
// `views`. The processing panel's sample grid (4110-4118) and manual controls (4121-4141)
// are two views for its sub view, the grid put in first.
#pragma once

#include "EditImageDisplay.h"

namespace qmk {

inline constexpr double kEditPanelHeaderHeight = 36;
// The straightening slider counts hundredths of a degree.
inline constexpr int kAngleSliderScale = 100;

void makeEditImagePanels(EditImageViews& views);

}  // namespace qmk
