// Both screens of the main window at its start size, with the staged bundle's texts.
#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "MainFrames.h"
#include "QmkUtilsMethod.h"
#include "Screenshots.h"
#include "VuWindow.h"
#include "foundation/Bundle.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"

namespace ztq::test {
namespace {

// Holds the controller and its window; the window sits inside as a child to be grabbed.
class MainWindowSheet : public QWidget {
public:
    explicit MainWindowSheet(bool scanning) {
        auto bundle = Bundle::atPath(QMK_APP_BUNDLE);
        QmkUtilsMethod::setAppBundle(bundle);
        setUiBundle(bundle);
        mUI = std::make_unique<qmk::AppMainCntlrUI>(mCntlr);
        mUI->awakeFromNib();
        const int w = static_cast<int>(qmk::kMainWindowSize.width);
        const int h = static_cast<int>(qmk::kMainWindowSize.height);
        resize(w, h);
        QWidget* window = mUI->mainWindow();
        window->setParent(this, Qt::Widget);
        window->setGeometry(0, 0, w, h);
        if (scanning) {
            mCntlr.setAppState(qmk::kAppStateScanReady);
            mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
            ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);
        } else {
            ViewFrames::postFrameDidChange(mUI->outlets().Top_ContentView);
        }
    }

private:
    qmk::AppMainCntlr mCntlr;
    std::unique_ptr<qmk::AppMainCntlrUI> mUI;
};

const ScreenshotRegistration kStart("main-window-start", QSize(982, 720),
                                    [] { return std::make_unique<MainWindowSheet>(false); });
const ScreenshotRegistration kScanning("main-window-scanning", QSize(982, 720),
                                       [] { return std::make_unique<MainWindowSheet>(true); });

}  // namespace
}  // namespace ztq::test
