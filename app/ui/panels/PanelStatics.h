// The process-wide state the panel grids share, in one holder so that tests can reset it:
//
//   iconCache     fitted icons by path (created on first use, dropped by clearIconCache)
//   editButtons   the three hover buttons: edit, continue-scan, review-and-edit; each
//                 exists once and moves between panels and grids
//   fieldEditor   the one title editor
//   mouseDownPt   the last left press in a grid, in its document coordinates; (-1, -1)
//                 when no click is pending
//
// Main thread only.
#pragma once

#include <QImage>
#include <QPointer>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "uikit/RectU.h"

namespace ztq {

class VuToolButton;
class VuTextField;

struct PanelStatics {
    std::optional<std::map<std::string, QImage>> iconCache;
    std::array<QPointer<VuToolButton>, 3> editButtons;
    QPointer<VuTextField> fieldEditor;
    PointU mouseDownPt{-1, -1};

    static PanelStatics& shared();
    // Deletes the buttons and the editor and empties everything.
    static void resetForTesting();
};

}  // namespace ztq
