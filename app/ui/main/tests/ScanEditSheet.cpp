// The scanning screen with a page in the preview: transform mode, and each edit panel open;
// and a reviewed scan of five pages in the strip, the second shown, beside a three-output pager.
#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <fstream>

#include "ImageIBView.h"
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
        // A zero scale leaves no animation running, so the sheet can be grabbed without waiting
        // for one.
        ViewAnimation::setDurationScale(0);
        mUI->initEditImageView();
        mCntlr.setAppState(qmk::kAppStateScanReady);
        mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
        mUI->showHideEditImageDisplay(true, false);
        mUI->setPreviewPaneShown(true);
        mUI->setThumbnailPaneWidth(186);
        ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);

        qmk::PreviewBaseView* preview = mUI->outlets().Scan_PreviewBaseView;
        // The fit size equals the sample page's own size, and the real size has nearly the same
        // proportions, about 5.9 times larger each way.
        preview->setSrcFitImageSize({420, 594});
        preview->setRealImageSize({2480, 3508});
        mUI->setPreviewImage(samplePage());
        // The transform sheet must return here, since -1 cast to size_t would index far outside
        // the panels.
        if (panel < 0) {
            preview->setIsTransformMode(true);
            preview->setRatioOfCrop({0.08, 0.1, 0.8, 0.75});
            preview->setDegreeForRotate(3.5f);
            return;
        }
        QAbstractButton* button = mUI->editImage().views().panels[size_t(panel)].openButton;
        // setChecked does not emit clicked, so the panel update is called directly with the
        // button.
        button->setChecked(true);
        mUI->updateEditImageViews(button, false);
        preview->setIsTransformMode(panel == 1);
    }
};

// Pages arrive as a reviewed scan's do; the shown page's picture comes from its raw file.
class PageStripSheet : public MainWindowSheetBase {
public:
    PageStripSheet() {
        ViewAnimation::setDurationScale(0);
        qmk::MainWindowServices::setCurrent(mUI.get());
        auto job = std::make_shared<qmk::JobModel>();
        job->setJobInputModel_List({std::make_shared<qmk::InputModel>()});
        // Three outputs give the pager something to page through.
        job->setJobOutputModel_List({std::make_shared<qmk::OutputModel>(),
                                     std::make_shared<qmk::OutputModel>(),
                                     std::make_shared<qmk::OutputModel>()});
        job->setIsImageProcess(true);
        mCntlr.setTmpCopyJobModel_Scan(job);
        mCntlr.initImgInfoArray();
        mCntlr.setAppState(qmk::kAppStateScanReady);
        mUI->setMainContentView(qmk::MainWindowServices::ScreenView::Scan);
        mUI->setPreviewPaneShown(true);
        mUI->setThumbnailPaneWidth(186);
        mUI->setIsValidMouseDragged(true);
        ViewFrames::postFrameDidChange(mUI->outlets().Scan_ContentView);

        // Grayscale8 holds one byte per pixel, which matches the 8 bits per pixel given to each
        // page below.
        const QImage page = samplePage().convertToFormat(QImage::Format_Grayscale8);
        const std::string raw = (mDir.path() + QStringLiteral("/tmpImg_0")).toStdString();
        {
            // The inner scope closes the stream, so the whole file is on disk before a preview is
            // made from it.
            std::ofstream file(raw, std::ios::binary);
            for (int y = 0; y < page.height(); ++y) {
                // Writes exactly width bytes per row, so any padding at the end of a scan line
                // stays out of the file. The result is 420 * 594 = 249480 bytes with no header.
                file.write(reinterpret_cast<const char*>(page.constScanLine(y)), page.width());
            }
        }
        // All five pages share the one raw file. As it has no header, its width, height and depth
        // have to be supplied with each page.
        for (int i = 0; i < 5; ++i) {
            auto info = std::make_shared<qmk::ImageInfoModel>();
            info->setImgInfo_TmpImagePath(raw);
            info->setImgInfo_Width(page.width());
            info->setImgInfo_Height(page.height());
            info->setImgInfo_bpp(8);
            // A quarter of 420 by 594 is 105 by 148.5; ignoring the aspect ratio gives exactly 105
            // by 149.
            info->setImgInfo_PreThumbImage(
                page.scaled(105, 149, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            mCntlr.addImgInfo(info);
        }
        // Indexes count from 0, so 1 is the second page. The controller, the strip's selection and
        // the preview must all be given the same index.
        mCntlr.setPreDisplayIndex(1);
        mUI->setPageStripSelectionIndexes({1});
        mUI->createPreviewImage(1, true);
        mUI->updatePageDisplay();
        mUI->updateControls();
        mUI->setCurrentOutput(nullptr);
        mUI->outlets().Scan_PreImage_IBView->scrollIndexToVisible(0);
    }

private:
    // Deletes the directory and the raw file in it when the sheet is destroyed, so the pages' path
    // stays valid for as long as the sheet lives.
    QTemporaryDir mDir;
};

// Stands before the registrations because objects in one source file are initialized in the order
// they are declared, and each of them takes this size.
const QSize kSize(982, 720);
// Each registration gets a factory, not a finished sheet, because a QWidget can't be created
// before the application object exists.
const ScreenshotRegistration kTransform("scan-preview-transform", kSize,
                                        [] { return std::make_unique<ScanEditSheet>(-1); });
const ScreenshotRegistration kProc("scan-edit-processing", kSize,
                                   [] { return std::make_unique<ScanEditSheet>(0); });
const ScreenshotRegistration kTrans("scan-edit-transform", kSize,
                                    [] { return std::make_unique<ScanEditSheet>(1); });
const ScreenshotRegistration kRotate("scan-edit-rotate", kSize,
                                     [] { return std::make_unique<ScanEditSheet>(2); });
const ScreenshotRegistration kStrip("scan-page-strip", kSize,
                                    [] { return std::make_unique<PageStripSheet>(); });

}  // namespace
}  // namespace ztq::test
