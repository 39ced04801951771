// Both screens of the main window at its start size, with the staged bundle's texts.
#include "MainWindowSheetBase.h"
#include "Screenshots.h"
#include "uikit/ViewFrames.h"

namespace ztq::test {
namespace {

// Holds the controller and its window; the window sits inside as a child to be grabbed.
class MainWindowSheet : public MainWindowSheetBase {
public:
    explicit MainWindowSheet(bool scanning) {
        if (scanning) {
            mCntlr.setAppState(qmk::kAppStateScanReady);
            mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
            ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);
        } else {
            ViewFrames::postFrameDidChange(mUI->outlets().Top_ContentView);
        }
    }
};

const ScreenshotRegistration kStart("main-window-start", QSize(982, 720),
                                    [] { return std::make_unique<MainWindowSheet>(false); });
const ScreenshotRegistration kScanning("main-window-scanning", QSize(982, 720),
                                       [] { return std::make_unique<MainWindowSheet>(true); });

}  // namespace
}  // namespace ztq::test
