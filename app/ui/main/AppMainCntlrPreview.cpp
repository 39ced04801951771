// The page strip, the preview picture, the page counters, the scan information and the
// output pager. The zoom, turn, crop, picture and edit modes go to the preview view.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <string>

#include "AppMainCntlr.h"
#include "AppMainCntlrActionEditImage.h"
#include "AppMainCntlrPreview.h"
#include "FileNameSettingCntlr.h"
#include "ImageIBView.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "PreviewBaseView.h"
#include "PreviewPicture.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "VuWindow.h"
#include "imageio/ImageIO.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using ztq::RectU;
using ztq::SizeU;
using ztq::ViewFrames;

namespace {

// Puts scanned pages on the screen. An arriving page's thumbnail goes to the preview view and,
// wrapped in a PanelModel, to the controller's strip list; the strip, the counters and the status
// text then follow. The list and the display index belong to the controller and the widgets to the
// outlets, so the list is changed first and the strip reloaded after it. A sharper picture is
// built on request from the page's edited copy or raw file. The output pager keeps its position in
// the text of its number field, which setCurrentOutput writes and showScanInfo reads back.
constexpr int kPageNumberFieldTag = 4004;
constexpr int kPageCountTag = 4005;
constexpr int kPageControlTags[] = {4100, 4200, 4300, 4042, 4020};
constexpr int kColorModeTag = 4031;
constexpr int kReaderSideTag = 4032;
constexpr int kOutputTitleTag = 4033;
constexpr int kOutputNameTag = 4034;
constexpr int kFileNameTag = 4035;
constexpr int kPreviousOutputTag = 4036;
constexpr int kOutputNumberTag = 4037;
constexpr int kNextOutputTag = 4038;
// Room between the output title and the pager.
constexpr double kPagerGap = 7;
// The strip scrolls a new last page to just below its top.
constexpr double kScrollMargin = 10;
// The strip's square cells leave this much of its width.
constexpr double kStripCellMargin = 28;

// Goes through Qt's property system, so labels, fields and buttons can all be written without
// casts. A null control is ignored, which lets callers pass the result of scanControl unchecked.
void setText(QWidget* control, const QString& text) {
    if (control != nullptr) {
        control->setProperty("text", text);
    }
}

// The edited copy of a page when it exists and decodes.
std::optional<ztq::imageio::PageBitmap> editedCopy(const ImageInfoModel& page) {
    const std::optional<std::string> path = page.imgInfo_DstImagePath();
    if (!path || path->empty()) {
        return std::nullopt;
    }
    // The error_code overload reports a missing or unreachable file as false instead of throwing,
    // so the caller simply goes on to the raw file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
    auto read = ztq::imageio::readImage(*path);
    if (!read || read->empty()) {
        return std::nullopt;
    }
    return std::move(read.value());
}

}  // namespace

// Null when the content view or the tagged control is missing; callers must allow for that.
QWidget* AppMainCntlrPreview::scanControl(int tag) const {
    return outlets().Scan_ContentView != nullptr ? ztq::viewWithTag(outlets().Scan_ContentView, tag)
                                                 : nullptr;
}

// ------------------------------------------------------------------ pages arriving

void AppMainCntlrPreview::displayOfPreview(int index, std::shared_ptr<ImageInfoModel> page) {
    savePreviewImage(index, page);
}

// The order matters: the item joins the list before the strip reloads, and the strip reloads
// before it is asked to select or to give item frames. The item is appended at the end whatever
// index says; index only sets which page is displayed and selected.
void AppMainCntlrPreview::savePreviewImage(int index, const std::shared_ptr<ImageInfoModel>& page) {
    const QImage thumbnail = page ? page->imgInfo_PreThumbImage() : QImage();
    if (thumbnail.isNull()) {
        return;
    }
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setSrcFitImageSize(
            {std::floor(double(thumbnail.width())), std::floor(double(thumbnail.height()))});
        // The real size is the scanned page's own, not that of the thumbnail.
        view->setRealImageSize({double(page->imgInfo_Width()), double(page->imgInfo_Height())});
        // The thumbnail replaces any picture built for zooming.
        view->setIsExpanded(false);
        view->setPreviewImage(PreviewPicture::displayReady(thumbnail));
    }
    auto item = std::make_shared<PanelModel>();
    // copy() makes a deep copy, so the strip's picture shares no pixels with the page's thumbnail.
    item->setDispImage(thumbnail.copy());
    auto& list = cntlr().preImageModel_List();
    // The list is optional and is created by the first page.
    if (!list) {
        list.emplace();
    }
    list->push_back(std::move(item));
    reloadPageStrip();
    // Clearing the thumbnail frees the page's reference and also guards against doubles: a second
    // call with this page stops at the null test above. The local thumbnail was a reference of its
    // own, so it is unaffected.
    page->setImgInfo_PreThumbImage(QImage());

    cntlr().setPreDisplayIndex(index);
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        // A negative index would become a huge number as size_t, so it selects the first item
        // instead.
        strip->setSelectionIndexes({static_cast<std::size_t>(std::max(index, 0))}, false);
    }
    updatePageDisplay();

    if (MainWindowServices* window = MainWindowServices::current()) {
        // Counted after the append, so the first page reports 1.
        const std::vector<ztq::plist::Value> count{ztq::plist::Value(static_cast<int64_t>(list->size()))};
        const std::string status =
            VU_Message::formatWithArguments(QmkUtilsMethod::localizedString("ScanState_Scning"), count);
        window->setStateInfoStrForProcWin(status, std::string());  // the information line stays
    }

    // Scrolls only when the bar has a range, which means the content is taller than the strip, and
    // when there is a last item to measure.
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView;
        strip != nullptr && strip->verticalScrollBar()->maximum() > strip->verticalScrollBar()->minimum() &&
        strip->numberOfItems() > 0) {
        const RectU last = strip->itemFrameAtIndex(strip->numberOfItems() - 1);
        const RectU visible = strip->visibleRect();
        const bool inside = last.minX() >= visible.minX() && last.maxX() <= visible.maxX() &&
                            last.minY() >= visible.minY() && last.maxY() <= visible.maxY();
        if (!inside) {
            // Puts the visible area's lower edge kScrollMargin past the last item. With the item
            // ending at 900 and a visible height of 400 the origin is 900 + 10 - 400 = 510, so 510
            // to 910 is shown.
            strip->scrollPoint({last.minX(), last.maxY() + kScrollMargin - visible.height});
        }
    }
}

// Cuts the strip's list back to the number of pages the controller holds: 5 items with 3 pages
// keep the first 3. A shorter list is never lengthened, as resize would fill it with null items.
// The controls are refreshed either way, since the list may have become empty.
void AppMainCntlrPreview::renewTempArrayOfPre() {
    auto& list = cntlr().preImageModel_List();
    const std::size_t pages = static_cast<std::size_t>(std::max(0, cntlr().countOfImgInfoDict()));
    if (list && list->size() > pages) {
        list->resize(pages);
        reloadPageStrip();
    }
    updateControls();
}

// ------------------------------------------------------------------ the strip

void AppMainCntlrPreview::reloadPageStrip() {
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        strip->reloadData();
        // A scroll area paints its content in the viewport, so the repaint is asked of that widget
        // and not of the strip itself.
        strip->viewport()->update();
    }
}

void AppMainCntlrPreview::setIsValidMouseDragged(bool isValid) {
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        strip->setIsValidMouseDragged(isValid);
    }
}

RectU AppMainCntlrPreview::pageStripItemFrame(int index) const {
    const ImageIBView* strip = outlets().Scan_PreImage_IBView;
    // The sign is tested before the cast, because a negative index would turn into a very large
    // size_t.
    return strip != nullptr && index >= 0 ? strip->itemFrameAtIndex(static_cast<std::size_t>(index))
                                          : RectU{};
}

RectU AppMainCntlrPreview::pageStripVisibleRect() const {
    const ImageIBView* strip = outlets().Scan_PreImage_IBView;
    return strip != nullptr ? strip->visibleRect() : RectU{};
}

void AppMainCntlrPreview::scrollPageStripToPoint(ztq::PointU origin) {
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        strip->scrollPoint(origin);
    }
}

SizeU AppMainCntlrPreview::pageStripCellSize() const {
    const ImageIBView* strip = outlets().Scan_PreImage_IBView;
    return strip != nullptr ? strip->cellSize() : SizeU{};
}

void AppMainCntlrPreview::setPageStripCellSize(SizeU size) {
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        // Both sides are held at 1 or more. The callers below subtract spacing and margins, so a
        // narrow pane can give them a negative side.
        strip->setCellSize({std::max(1.0, size.width), std::max(1.0, size.height)});
    }
}

SizeU AppMainCntlrPreview::pageStripIntercellSpacing() const {
    const ImageIBView* strip = outlets().Scan_PreImage_IBView;
    return strip != nullptr ? strip->intercellSpacing() : SizeU{};
}

// The zoom is the share of the pane's width taken by one cell with spacing on both sides: a cell
// of 80 with spacing 10 in a pane 200 wide gives (80 + 20) / 200 = 0.5.
float AppMainCntlrPreview::pageStripZoomValue() const {
    const QWidget* pane = outlets().Scan_Thumbnail_SplitSubView;
    const SizeU cell = pageStripCellSize();
    // Without a width there is nothing to divide by. The 0 returned is refused by the setter
    // below, so reading and writing it back changes nothing.
    if (pane == nullptr || pane->width() <= 0) {
        return 0;
    }
    return static_cast<float>((cell.width + 2 * pageStripIntercellSpacing().width) / pane->width());
}

void AppMainCntlrPreview::setPageStripZoomValue(float zoom) {
    const QWidget* pane = outlets().Scan_Thumbnail_SplitSubView;
    if (pane == nullptr || zoom <= 0) {
        return;
    }
    // The inverse of pageStripZoomValue: 0.5 in a pane 200 wide with spacing 10 gives 100 - 20 =
    // 80. The round trip holds until setPageStripCellSize lifts a small result to 1.
    const double side = double(zoom) * pane->width() - 2 * pageStripIntercellSpacing().width;
    setPageStripCellSize({side, side});
}

void AppMainCntlrPreview::setCellSizeOfPreImageIBView() {
    const QWidget* pane = outlets().Scan_Preview_SplitSubView;
    const ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (pane == nullptr || pane->isHidden() || strip == nullptr) {
        return;
    }
    // A strip 128 wide gets cells of 100 by 100. Below 29 the side would fall under 1 and is
    // lifted by setPageStripCellSize.
    const double side = ViewFrames::frame(strip).width - kStripCellMargin;
    setPageStripCellSize({side, side});
}

// ------------------------------------------------------------------ the preview

void AppMainCntlrPreview::setScaleValue(float scale) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setScaleValue(scale);
    }
}

float AppMainCntlrPreview::scaleValue() const {
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->scaleValue() : 1.0f;
}

void AppMainCntlrPreview::setDegreeForRotate(float degree) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setDegreeForRotate(degree);
    }
}

void AppMainCntlrPreview::setRatioOfCrop(const RectU& ratio) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setRatioOfCrop(ratio);
    }
}

void AppMainCntlrPreview::setPreviewImage(const QImage& image) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        // A null image skips displayReady and is handed to the view as it is.
        view->setPreviewImage(image.isNull() ? image : PreviewPicture::displayReady(image));
    }
}

// Works in three steps: find the page's size and depth, build a picture for the screen, then hand
// it to the view. The view is not touched until the picture exists, so each early return leaves
// the former picture together with its matching sizes.
void AppMainCntlrPreview::createPreviewImage(int index, bool isFitSize) {
    PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    const std::shared_ptr<ImageInfoModel> page = cntlr().imgInfoAtIndex(index);
    if (view == nullptr || !page) {
        return;
    }
    // The flag is set at the end of this method and cleared by a fitted build or by
    // savePreviewImage, after which a zoom request builds again.
    if (!isFitSize && view->isExpanded()) {
        return;  // already built for zooming
    }
    double w = page->imgInfo_Width();
    double h = page->imgInfo_Height();
    int bits = page->imgInfo_bpp();
    std::optional<ztq::imageio::PageBitmap> edited = editedCopy(*page);
    // The edited copy may differ from the scan in size and depth, so its own figures replace the
    // page's; the depth also decides the zoom factor below.
    if (edited) {
        w = double(edited->width());
        h = double(edited->height());
        bits = edited->bitsPerPixel();
    }

    const QWidget* window = outlets().MainWindow;
    // The screen that holds the window is measured, or the primary one when there is no window.
    // With no screen at all the rectangle is empty and its sides are 0.
    const QScreen* screen = window != nullptr && window->screen() != nullptr
                                ? window->screen()
                                : QGuiApplication::primaryScreen();
    const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
    const double headerH = outlets().Scan_HeaderView != nullptr ? outlets().Scan_HeaderView->height() : 0;
    const double infoH = outlets().Scan_InfoView != nullptr ? outlets().Scan_InfoView->height() : 0;
    const SizeU area =
        PreviewPicture::availableArea({double(visible.width()), double(visible.height())}, headerH, infoH);
    const SizeU display = PreviewPicture::displaySize({w, h}, area);
    const QSize size = PreviewPicture::pixelSize(display, PreviewPicture::zoomFactor(bits, isFitSize));

    QImage picture;
    SizeU real;
    if (edited) {
        std::optional<ztq::imageio::PageBitmap> resized;
        // Resizing may throw, and a failure here must not reach the event loop: the preview just
        // keeps what it shows.
        try {
            resized = AppMainCntlrActionEditImage::resizeImage(&*edited,
                                                               {double(size.width()), double(size.height())});
        } catch (const std::exception&) {
            return;
        }
        if (!resized) {
            return;
        }
        picture = AppMainCntlrActionEditImage::qimageOf(*resized);
        real = {w, h};
    } else {
        // The raw file is read with the width, height and depth known from the page, so these must
        // describe that file.
        const std::optional<std::string> raw = page->imgInfo_TmpImagePath();
        if (!raw) {
            return;
        }
        std::optional<QImage> built =
            PreviewPicture::fromRawFile({*raw, page->imgInfo_Width(), page->imgInfo_Height(), bits}, size);
        if (!built) {
            return;
        }
        picture = std::move(*built);
        real = {double(page->imgInfo_Width()), double(page->imgInfo_Height())};
    }
    if (picture.isNull()) {
        return;
    }
    // No return follows from here on, so the flag, both sizes and the picture change together.
    view->setIsExpanded(!isFitSize);
    view->setSrcFitImageSize({w, h});
    view->setRealImageSize(real);
    view->setPreviewImage(PreviewPicture::displayReady(picture));
}

// ------------------------------------------------------------------ counters and controls

void AppMainCntlrPreview::updatePageDisplay() {
    auto& list = cntlr().preImageModel_List();
    const int shown = cntlr().preDisplayIndex();
    const std::size_t count = list ? list->size() : 0;
    // Indexes start at 0 and the field at 1: index 2 shows 3, and a negative index, meaning no
    // page, leaves the field blank. Likewise an empty list blanks the count.
    setText(scanControl(kPageNumberFieldTag), shown >= 0 ? QString::number(shown + 1) : QString());
    setText(scanControl(kPageCountTag), count > 0 ? QStringLiteral("/%1").arg(count) : QString());
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        PanelModel* page = (*list)[i].get();
        const bool selected = static_cast<int>(i) == shown;
        // Only marks that differ are written, and the strip is repainted once after the loop if
        // one of them flipped. Null items are passed over.
        if (page != nullptr && page->isSelected() != selected) {
            page->setIsSelected(selected);
            changed = true;
        }
    }
    if (ImageIBView* strip = outlets().Scan_PreImage_IBView; changed && strip != nullptr) {
        strip->viewport()->update();
    }
}

void AppMainCntlrPreview::updateControls() {
    const auto& list = cntlr().preImageModel_List();
    const bool hasPages = list && !list->empty();
    for (int tag : kPageControlTags) {
        if (QWidget* control = scanControl(tag)) {
            control->setEnabled(hasPages);
        }
    }
    // With no page left there is nothing an edit could apply to, so a running one is ended here.
    // An absent list counts as an empty one.
    if (!hasPages) {
        if (OutputServices* out = OutputServices::current()) {
            out->cancelEditingImage();
        }
    }
}

// Without a job copy this returns at once and the texts on screen stay as they were.
void AppMainCntlrPreview::showScanInfo() {
    const std::shared_ptr<JobModel>& job = cntlr().tmpCopyJobModel_Scan();
    if (!job) {
        return;
    }
    if (const std::shared_ptr<InputModel> input = AppMainCntlr::curInputModelOfJobModel(job.get())) {
        setText(scanControl(kColorModeTag), QString::fromStdString(input->dispColorMode()));
        setText(scanControl(kReaderSideTag), QString::fromStdString(input->dispReaderSide()));
    }
    const OutputModelList& outputs = job->jobOutputModel_List();
    const int n = static_cast<int>(outputs.size());
    QWidget* number = scanControl(kOutputNumberTag);
    // toInt gives 0 for an empty or non-numeric text, so pager - 1 becomes -1 and the job's own
    // index wins below.
    const int pager = number != nullptr ? number->property("text").toString().toInt() : 0;
    // The later of the job's current output and the pager's choice is shown. Index 1 with the
    // field at 3 and three outputs gives max(1, 2) = 2. With no outputs the upper bound stays 0,
    // as clamp needs low not above high, and the e < n test then yields no output.
    const int e = std::clamp(std::max(job->outputIndex(), pager - 1), 0, std::max(0, n - 1));
    const std::shared_ptr<OutputModel> output = e < n ? outputs[static_cast<std::size_t>(e)] : nullptr;
    if (output) {
        QString name;
        if (output->isValidPlugin()) {
            if (OutputServices* out = OutputServices::current()) {
                if (auto value = out->valueForPluginIDWithType(output->pluginID(), OutputServices::kTitle)) {
                    // A title of another type leaves the name empty, and the line is then blanked
                    // instead of keeping an earlier output's name.
                    if (const auto* text = std::get_if<std::string>(&*value)) {
                        name = QString::fromStdString(*text);
                    }
                }
            }
        } else {
            name = QString::fromStdString(QmkUtilsMethod::localizedString("OutputType_ToFile"));
        }
        setText(scanControl(kOutputNameTag), name);
    }

    QWidget* pagerView = outlets().Scan_OutputSetting_Pagenation;
    QWidget* title = scanControl(kOutputTitleTag);
    if (pagerView != nullptr) {
        const RectU pagerFrame = ViewFrames::frame(pagerView);
        const bool several = n >= 2;
        if (several) {
            setText(number, QString::number(e + 1));
        }
        pagerView->setVisible(several);
        if (title != nullptr) {
            RectU f = ViewFrames::frame(title);
            // The title ends before the pager when that shows, and takes the pager's room when it
            // is hidden. With the pager from 200 to 260 and the title at 20, its width is 200 - 7
            // - 20 = 173, or 240 without the pager.
            const double end = several ? pagerFrame.minX() - kPagerGap : pagerFrame.maxX();
            f.width = std::max(0.0, end - f.x);
            ViewFrames::setFrame(title, f);
        }
    }
    if (output) {
        // Names the file of the output on display, which may be a later one than the job's current
        // output.
        setText(scanControl(kFileNameTag),
                QString::fromStdString(FileNameSettingCntlr::currentFileName(output.get())));
    }
}

void AppMainCntlrPreview::setCurrentOutput(QObject* sender) {
    const std::shared_ptr<JobModel>& job = cntlr().tmpCopyJobModel_Scan();
    QWidget* number = scanControl(kOutputNumberTag);
    if (!job || number == nullptr) {
        showScanInfo();
        return;
    }
    const int n = static_cast<int>(job->jobOutputModel_List().size());
    const int j0 = job->outputIndex();
    // The field counts from 1, so 2 means index 1. An empty text gives -1, which the range test
    // turns into the first output.
    int j = number->property("text").toString().toInt() - 1;
    if (j < 0 || j > n - 1) {
        j = 0;
    }
    // The cast gives null for a null sender as well as for one that is no button, and both go back
    // to the job's current output. A button with another tag keeps the position.
    if (const auto* button = qobject_cast<QAbstractButton*>(sender)) {
        const int tag = ztq::tag(button);
        if (tag == kPreviousOutputTag) {
            --j;
        } else if (tag == kNextOutputTag) {
            ++j;
        }
    } else {
        j = j0;
    }
    // Outputs finished before j0 are not offered again.
    if (j > n - 1) {
        j = j0;
    } else if (j < j0) {
        j = n - 1;
    }
    // The field must be written first, because showScanInfo takes the chosen output from it.
    setText(number, QString::number(j + 1));
    showScanInfo();
}

// ------------------------------------------------------------------ scan start and end

void AppMainCntlrPreview::setupPreviewByStartScan() {
    updatePageDisplay();
    // A null sender means a zoom reset, so the scan starts from an unscaled view.
    cntlr().changeScale(nullptr);
    updateControls();
    showScanInfo();
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        // Kept off while pages arrive; restorePreviewByEndScan switches it on again, so the two
        // calls belong together.
        view->setIsUseHighQualityInDraw(false);
    }
}

void AppMainCntlrPreview::restorePreviewByEndScan() {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setIsUseHighQualityInDraw(true);
    }
    // The fitted build replaces the small thumbnail with a picture made from the page's file, and
    // it clears the expanded flag so that the next zoom builds its own.
    createPreviewImage(cntlr().preDisplayIndex(), true);
    updatePageDisplay();
    updateControls();
}

// ------------------------------------------------------------------ what the page editor reads

QImage AppMainCntlrPreview::previewImage() const {
    // This getter and the three after it answer with a null image, no turn or a default value when
    // there is no preview view, so the editor may ask at any time.
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->previewImage() : QImage();
}

float AppMainCntlrPreview::degreeForRotate() const {
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->degreeForRotate() : 0.0f;
}

RectU AppMainCntlrPreview::ratioOfCrop() const {
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->ratioOfCrop() : RectU{};
}

SizeU AppMainCntlrPreview::ratioOfCropMinSize() const {
    const PreviewBaseView* view = outlets().Scan_PreviewBaseView;
    return view != nullptr ? view->ratioOfCropMinSize() : SizeU{};
}

// The three modes are set as one group before a single update(). Qt paints later from the event
// loop, so no half-switched state is drawn.
void AppMainCntlrPreview::setPreviewEditModes(bool processing, bool transform, bool rotate) {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->setIsProcessingMode(processing);
        view->setIsTransformMode(transform);
        view->setIsRotateMode(rotate);
        view->update();
    }
}

void AppMainCntlrPreview::redrawPreview() {
    if (PreviewBaseView* view = outlets().Scan_PreviewBaseView) {
        view->update();
    }
}

}  // namespace qmk
