// The scanning screen with a page in the preview: transform mode, and each edit panel open.
#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>

#include "MainWindowSheetBase.h"
#include "PreviewBaseView.h"
#include "Screenshots.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace ztq::test {
namespace {

QImage samplePage() {
    QImage page(420, 594, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QLinearGradient g(0, 0, 420, 594);
    g.setColorAt(0, QColor(240, 236, 228));
    g.setColorAt(1, QColor(200, 210, 225));
    p.fillRect(page.rect(), g);
    p.setPen(QColor(60, 60, 60));
    for (int y = 60; y < 560; y += 18) {
        p.drawLine(40, y, 380 - (y % 7) * 10, y);
    }
    return page;
}

class ScanEditSheet : public MainWindowSheetBase {
public:
    // panel -1: transform mode in the preview with the edit area shown; 0-2 that panel open.
    explicit ScanEditSheet(int panel) {
        ViewAnimation::setDurationScale(0);
        mUI->initEditImageView();
        mCntlr.setAppState(qmk::kAppStateScanReady);
        mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
        mUI->showHideEditImageDisplay(true, false);
        mUI->setPreviewPaneShown(true);
        mUI->setThumbnailPaneWidth(186);
        ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);

        qmk::PreviewBaseView* preview = mUI->outlets().Scan_PreviewBaseView;
        preview->setSrcFitImageSize({420, 594});
        preview->setRealImageSize({2480, 3508});
        mUI->setPreviewImage(samplePage());
        if (panel < 0) {
            preview->setIsTransformMode(true);
            preview->setRatioOfCrop({0.08, 0.1, 0.8, 0.75});
            preview->setDegreeForRotate(3.5f);
            return;
        }
        QAbstractButton* button = mUI->editImage().views().panels[size_t(panel)].openButton;
        button->setChecked(true);
        mUI->updateEditImageViews(button, false);
        preview->setIsTransformMode(panel == 1);
    }
};

const QSize kSize(982, 720);
const ScreenshotRegistration kTransform("scan-preview-transform", kSize,
                                        [] { return std::make_unique<ScanEditSheet>(-1); });
const ScreenshotRegistration kProc("scan-edit-processing", kSize,
                                   [] { return std::make_unique<ScanEditSheet>(0); });
const ScreenshotRegistration kTrans("scan-edit-transform", kSize,
                                    [] { return std::make_unique<ScanEditSheet>(1); });
const ScreenshotRegistration kRotate("scan-edit-rotate", kSize,
                                     [] { return std::make_unique<ScanEditSheet>(2); });

}  // namespace
}  // namespace ztq::test
