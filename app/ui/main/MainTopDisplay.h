// The start screen's three display modes as a plain plan: 0 the step-scan side alone,
// 1 both sides, 2 the favourites side alone. The window applies the plan's frames
// (animated or at once), contents, masks and header buttons (AppMainCntlrUI+Display.cpp).
#pragma once

#include <optional>

#include "uikit/RectU.h"

namespace qmk {

inline constexpr int kToStepButtonTag = 1001;
inline constexpr int kToFavoritButtonTag = 1002;
// The width a pushed-away side's header tab keeps at the window edge.
inline constexpr double kTopTabWidth = 44;

// The favourites side's width in mode 1 by the job grid's panel size type; 0 for an
// unknown type.
double topFavoritWidth(int jobPanelSizeType);

struct TopDisplayMove {
    int from = 0;
    int to = 0;
};
// With a clicked header button's tag: from the stored mode to the one the button leads
// to. Without one: to the stored mode, from what is showing (0 step contents alone, 2
// favourites contents alone, 1 otherwise).
TopDisplayMove topDisplayMove(std::optional<int> senderTag, int storedMode, bool stepContentsShown,
                              bool favoritContentsShown);

// The four moving views, y-up in their containers.
struct TopDisplayFrames {
    ztq::RectU stepHeader, favoritHeader, stepBase, favoritBase;
    bool operator==(const TopDisplayFrames&) const = default;
};

struct TopDisplayContents {
    std::optional<bool> step, favorit;  // shown (true), hidden (false) or left alone
    bool operator==(const TopDisplayContents&) const = default;
};

struct TopDisplayPlan {
    TopDisplayContents before;
    TopDisplayFrames frames;
    TopDisplayContents after;
    unsigned stepHeaderMask = 0, favoritHeaderMask = 0, stepBaseMask = 0, favoritBaseMask = 0;
    bool toStepEnabled = false, toFavoritEnabled = false;
};

// W and X are the width and x of the start screen's content view, D the favourites
// width; every view keeps its y and height.
TopDisplayPlan topDisplayPlan(int from, int to, double W, double X, double D,
                              const TopDisplayFrames& current);

}  // namespace qmk
