/*
 * Keeps one compile-time table of start frames with autoresize masks and answers lookups in it by
 * text. A screen factory passes a view's name or a control's tag as text; initialFrame searches
 * from the top and returns a reference into the table. Many sizes derive from kMainWindowSize and
 * kMenuBarHeight, so a change there carries through to the entries built on them. Nothing is
 * modified at run time, so the lookups need no order of calls, and the references and the span
 * stay valid while the program runs.
 */
#include "MainFrames.h"

#include <array>
#include <stdexcept>
#include <string>

#include "uikit/Autoresize.h"

namespace qmk {
namespace {

using namespace ztq;

// Short masks for the table's last column. A set bit lets that size or margin give way when the
// container changes; what is left out stays fixed. W | B on a header stretches its width and holds
// it to the top edge. L | R on "1032" leaves both side margins flexible: 214 on the left equals
// 646 - 214 - 218 on the right, so it stays centred.
constexpr unsigned W = kViewWidthSizable;
constexpr unsigned H = kViewHeightSizable;
constexpr unsigned L = kViewMinXMargin;  // keeps its right margin
constexpr unsigned R = kViewMaxXMargin;
constexpr unsigned B = kViewMinYMargin;  // keeps its top margin
constexpr unsigned T = kViewMaxYMargin;  // keeps its bottom margin

constexpr double kContentW = kMainWindowSize.width;
constexpr double kContentH = kMainWindowSize.height - kMenuBarHeight;  // 696
constexpr double kFavW = 336;
constexpr double kStepW = kContentW - kFavW;  // 646
constexpr double kHeaderH = 50;
// Comes to the same 646 as kStepW, but this is a height: with another window size the two part, so
// one must not stand in for the other.
constexpr double kBodyH = kContentH - kHeaderH;  // 646
// Half of the step split view, which is kBodyH - 90 = 556 high. It is a plain number, so it has to
// be adjusted by hand when the window or header height changes.
constexpr double kPaneH = 278;
constexpr double kEditW = 320;
// The thumbnail pane (186), the split handle (1) and the preview pane (kPreviewW - 187 = 475) add
// up to this 662.
constexpr double kPreviewW = kContentW - kEditW;  // 662
// The scanning screen's split view and image side start at this y, which leaves 646 - 40 - 60 =
// 546 between the bottom bar and the 40 high headers.
constexpr double kBarH = 60;

// Frames are y-up, so Top_HeaderView at y 646 with height 50 ends at 696, the top of the content.
// A numeric name must be the tag's plain decimal text, because placeTag looks up
// std::to_string(tag). Names such as "StepMarker" or "SettingRow" serve several views of one
// shape, so editing such an entry moves them together. The element count is deduced from the list.
constexpr std::array kFrames = {
    // start screen
    InitialFrame{"Top_ContentView", {0, 0, kContentW, kContentH}, W | H},
    InitialFrame{"Top_HeaderView", {0, kBodyH, kContentW, kHeaderH}, W | B},
    InitialFrame{"Top_StepHeaderView", {0, 0, kStepW, kHeaderH}, W},
    InitialFrame{"Top_FavoritHeaderView", {kStepW, 0, kFavW, kHeaderH}, L},
    InitialFrame{"1000", {28, 13, 300, 24}, R},
    InitialFrame{"1001", {kStepW - 44, 9, 32, 32}, L},
    InitialFrame{"1002", {12, 9, 32, 32}, R},
    InitialFrame{"1003", {56, 13, 240, 24}, R},
    InitialFrame{"Top_StepScan_BaseView", {0, 0, kStepW, kBodyH}, W | H},
    InitialFrame{"Top_StepScan_SubView", {0, 0, kStepW, kBodyH}, W | H},
    InitialFrame{"Top_StepScan_SplitView", {0, 90, kStepW, kBodyH - 90}, W | H},
    InitialFrame{"Top_StepScan_Step1_SplitSubView", {0, 0, kStepW, kPaneH}, W | H},
    InitialFrame{"Top_StepScan_Step2_SplitSubView", {0, 0, kStepW, kPaneH}, W | H},
    InitialFrame{"StepMarker", {28, kPaneH - 36, 26, 26}, B},
    InitialFrame{"StepExpLabel", {62, kPaneH - 33, 300, 20}, B},
    InitialFrame{"StepCreateButton", {kStepW - 18 - 200, kPaneH - 40, 200, 32}, L | B},
    InitialFrame{"StepGrid", {0, 0, kStepW, kPaneH - 48}, W | H},
    InitialFrame{"1030", {28, 32, 26, 26}, R},
    InitialFrame{"1031", {62, 35, 120, 20}, R},
    InitialFrame{"1032", {214, 20, 218, 50}, L | R},
    InitialFrame{"1033", {kStepW - 28 - 150, 29, 150, 32}, L},
    InitialFrame{"Top_FavoritScan_BaseView", {kStepW, 0, kFavW, kBodyH}, L | H},
    InitialFrame{"Top_FavoritScan_SubView", {0, 0, kFavW, kBodyH}, W | H},
    InitialFrame{"JobGrid", {0, 72, kFavW, kBodyH - 72}, W | H},
    InitialFrame{"1040", {28, 20, kFavW - 56, 32}, L},

    // scanning screen
    InitialFrame{"Scan_ContentView", {0, 0, kContentW, kContentH}, W | H},
    InitialFrame{"Scan_HeaderView", {0, kBodyH, kContentW, kHeaderH}, W | B},
    InitialFrame{"4030", {28, 26, 110, 18}, R},
    InitialFrame{"4031", {140, 26, 330, 18}, R},
    InitialFrame{"4032", {140, 6, 330, 18}, R},
    InitialFrame{"4033", {500, 26, 83, 18}, R},
    InitialFrame{"Scan_OutputSetting_Pagenation", {590, 18, 120, 32}, R},
    InitialFrame{"4034", {718, 26, 250, 18}, R},
    InitialFrame{"4035", {718, 6, 250, 18}, R},
    InitialFrame{"Scan_Preview_HeaderView", {0, kBodyH - 40, kPreviewW, 40}, W | B},
    InitialFrame{"4000", {28, 6, 28, 28}, R},
    InitialFrame{"4001", {58, 6, 28, 28}, R},
    InitialFrame{"4002", {88, 6, 28, 28}, R},
    InitialFrame{"Scan_SeparateView", {144, 10, 1, 20}, R},
    InitialFrame{"PagingGroup", {154, 4, 150, 32}, R},
    InitialFrame{"4003", {0, 2, 28, 28}, R},
    InitialFrame{"4004", {30, 5, 40, 22}, R},
    InitialFrame{"4005", {72, 5, 44, 22}, R},
    InitialFrame{"4006", {120, 2, 28, 28}, R},
    InitialFrame{"4007", {kPreviewW - 9 - 28 - 35 - 150 - 35 - 28, 6, 28, 28}, L},
    InitialFrame{"ZoomGroup", {kPreviewW - 9 - 28 - 35 - 150, 6, 150, 28}, L},
    InitialFrame{"4008", {0, 4, 20, 20}, R},
    InitialFrame{"4009", {22, 0, 128, 28}, W},
    InitialFrame{"4011", {kPreviewW - 9 - 28, 6, 28, 28}, L},
    InitialFrame{"Scan_ImageProc_HeaderView", {kPreviewW, kBodyH - 40, kEditW, 40}, L | B},
    InitialFrame{"4012", {kEditW - 40, 6, 28, 28}, L},
    InitialFrame{"4013", {14, 10, 180, 20}, R},
    InitialFrame{"Scan_SplitView", {0, kBarH, kPreviewW, kBodyH - 40 - kBarH}, W | H},
    InitialFrame{"Scan_Thumbnail_SplitSubView", {0, 0, 186, kBodyH - 40 - kBarH}, H},
    InitialFrame{"Scan_Preview_SplitSubView", {0, 0, kPreviewW - 187, kBodyH - 40 - kBarH}, W | H},
    InitialFrame{"Scan_ImageProc_BaseView", {kPreviewW, kBarH, kEditW, kBodyH - 40 - kBarH}, L | H},
    InitialFrame{"Scan_ImageProc_SubView", {0, 40, kEditW, kBodyH - 80 - kBarH}, W | H},
    InitialFrame{"4020", {kEditW - 28 - 140, 6, 140, 28}, L},
    InitialFrame{"Scan_InfoView", {0, 0, kContentW, kBarH}, W | T},
    InitialFrame{"4039", {28, 14, 170, 32}, R},
    InitialFrame{"4036", {0, 2, 28, 28}, R},
    InitialFrame{"4037", {30, 7, 60, 18}, R},
    InitialFrame{"4038", {92, 2, 28, 28}, R},
    InitialFrame{"4040", {kContentW - 10 - 181 - 22 - 95 - 3 - 155, 10, 155, 40}, L},
    InitialFrame{"4041", {kContentW - 10 - 181 - 22 - 95, 10, 95, 40}, L},
    InitialFrame{"4042", {kContentW - 10 - 181, 10, 181, 40}, L},

    // setting window groups (the setting window sizes and stacks them)
    InitialFrame{"SettingGroup", {0, 0, 420, 40}, W},
    InitialFrame{"SettingRow", {0, 0, 420, 36}, W},
    InitialFrame{"SettingLabel", {16, 8, 130, 20}, R},
    InitialFrame{"SettingControl", {150, 5, 200, 26}, W},
    InitialFrame{"SettingCheck", {150, 36, 200, 22}, R},
    InitialFrame{"SettingButton", {356, 5, 56, 26}, L},
    InitialFrame{"2204", {150, 36, 260, 18}, W},
    InitialFrame{"2304", {356, 5, 26, 26}, L},
    InitialFrame{"2000", {320, 8, 88, 28}, L},
    InitialFrame{"2001", {12, 8, 100, 28}, R},
    InitialFrame{"2500", {10, 4, 400, 31}, W},
    InitialFrame{"SettingHeader", {0, 0, 420, 40}, W},
    InitialFrame{"SettingOrderRow", {0, 0, 420, 124}, W},
    InitialFrame{"2412", {150, 8, 200, 108}, W},
    InitialFrame{"2408", {356, 92, 24, 24}, L},
    InitialFrame{"2409", {384, 92, 24, 24}, L},
    InitialFrame{"2410", {356, 64, 24, 24}, L},
    InitialFrame{"2411", {384, 64, 24, 24}, L},

    // other windows
    InitialFrame{"AboutWindow", {0, 0, 360, 250}, 0},
    InitialFrame{"5000", {148, 164, 64, 64}, 0},
    InitialFrame{"5001", {20, 130, 320, 24}, 0},
    InitialFrame{"5002", {20, 104, 320, 18}, 0},
    InitialFrame{"5003", {20, 78, 320, 18}, 0},
    InitialFrame{"5004", {110, 20, 140, 32}, 0},
    InitialFrame{"ProcessWindow", {0, 0, 400, 160}, 0},
    InitialFrame{"CompleteWindow", {0, 0, 420, 190}, 0},
    InitialFrame{"7000", {316, 16, 88, 30}, 0},
    InitialFrame{"7001", {20, 148, 380, 24}, 0},
    InitialFrame{"7002", {20, 116, 120, 20}, 0},
    InitialFrame{"7003", {144, 116, 256, 20}, 0},
    InitialFrame{"7004", {20, 88, 120, 20}, 0},
    InitialFrame{"7005", {144, 88, 256, 20}, 0},
    InitialFrame{"7006", {20, 60, 120, 20}, 0},
    InitialFrame{"7007", {144, 60, 256, 20}, 0},
    InitialFrame{"SettingWindow", {0, 0, 440, 480}, 0},
    InitialFrame{"AnimationImageView", {20, 100, 32, 32}, 0},
    InitialFrame{"6000", {64, 108, 316, 20}, 0},
    InitialFrame{"6001", {64, 78, 316, 20}, 0},
    InitialFrame{"6002", {280, 16, 100, 32}, 0},
};

}  // namespace

// A view of the table itself in its written order, not a copy; the caller owns nothing.
std::span<const InitialFrame> initialFrames() {
    return kFrames;
}

// Compares names exactly and takes the first match, so a second entry with the same name would not
// be reached.
const InitialFrame& initialFrame(std::string_view name) {
    for (const InitialFrame& f : kFrames) {
        if (f.name == name) {
            return f;
        }
    }
    // A missing entry throws instead of giving a zero frame, so a forgotten table line shows when
    // the screen is built and not as an invisible view.
    throw std::out_of_range("no initial frame for " + std::string(name));
}

}  // namespace qmk
