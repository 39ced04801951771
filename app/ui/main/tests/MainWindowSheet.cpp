// Both screens of the main window at its start size, with the staged bundle's texts.
#include "MainWindowSheetBase.h"
#include "Screenshots.h"
#include "uikit/ViewFrames.h"

namespace ztq::test {
namespace {

// Holds the controller and its window; the window sits inside as a child to be grabbed.
class MainWindowSheet : public MainWindowSheetBase {
public:
    // `mode`: the start screen's display mode (0 step scan, 1 both, 2 favourites).
    explicit MainWindowSheet(bool scanning, int mode = 1) {
        if (scanning) {
            mCntlr.setAppState(qmk::kAppStateScanReady);
            mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
            ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);
        } else {
            mCntlr.appModel()->setMainTopDispType(mode);
            mUI->updateMainTopDisplay(nullptr, false);
        }
    }
};

const ScreenshotRegistration kStart("main-window-start", QSize(982, 720),
                                    [] { return std::make_unique<MainWindowSheet>(false); });
const ScreenshotRegistration kStartMode0("main-window-start-mode0", QSize(982, 720),
                                         [] { return std::make_unique<MainWindowSheet>(false, 0); });
const ScreenshotRegistration kStartMode2("main-window-start-mode2", QSize(982, 720),
                                         [] { return std::make_unique<MainWindowSheet>(false, 2); });
const ScreenshotRegistration kScanning("main-window-scanning", QSize(982, 720),
                                       [] { return std::make_unique<MainWindowSheet>(true); });

}  // namespace
}  // namespace ztq::test
