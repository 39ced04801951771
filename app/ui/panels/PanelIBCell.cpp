/*
 * Lays out and draws one panel of the grid and makes the tool buttons that appear over it. Each
 * frame is derived from the image frame, which is centred in the base cell and sized by the
 * panel's model, with y pointing up until toViewport() turns it for painting. A button does not
 * hold its cell but the panel's index, and looks the cell up at each click, because a reload
 * replaces the cells. Job toggles change the model, redraw its picture, reload the grid and then
 * show the tools on the new cell.
 */
#include "PanelIBCell.h"

#include <QPainter>

#include <cmath>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelIBView.h"
#include "PanelModel.h"
#include "VuButtons.h"
#include "foundation/qt/MainThread.h"
#include "uikit/UiResources.h"

namespace ztq {

namespace {

constexpr uint32_t kSelectionOrange = 0xFFA200;
const char* const kTargetIndexProperty = "ztqPanelIndex";

// A y-up path in `rect`'s own coordinates, placed over `rect` in the painter's.
QPainterPath pathOver(const QRectF& rect, const RectU& local) {
    const QPainterPath path = PanelIBCell::contentsPathWithFrame(local);
    // Flips y and moves the path onto the rect. For a rect at (10, 20) with height 100, local y 0
    // lands on 120, the lower edge, and local y 100 on 20, the upper one.
    return QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height()).map(path);
}

// The cell a hover button acts for: the one at its index in the grid holding it.
PanelIBCell* targetOf(const QWidget* button) {
    // Relies on the button being a child of the grid's viewport. With any other parent the result
    // is null and the click does nothing.
    const QWidget* viewport = button->parentWidget();
    auto* grid = dynamic_cast<PanelIBView*>(viewport ? viewport->parentWidget() : nullptr);
    if (grid == nullptr) {
        return nullptr;
    }
    return grid->panelCellAtIndex(button->property(kTargetIndexProperty).toULongLong());
}

RectU moved(const RectU& r, const RectU& origin, bool roundUp) {
    const double x = r.x + origin.x;
    const double y = r.y + origin.y;
    return {roundUp ? std::ceil(x) : std::floor(x), roundUp ? std::ceil(y) : std::floor(y), r.width,
            r.height};
}

}  // namespace

QString PanelItem::imageUID() const {
    return QString::fromStdString(qmk::PanelModel::imageUID());
}

QImage PanelItem::imageRepresentation() const {
    return mModel ? mModel->imageRepresentation() : QImage();
}

QString PanelItem::imageTitle() const {
    return mModel ? QString::fromStdString(mModel->imageTitle()) : QString();
}

// The numbers are 0 for input, 1 for output and 2 for job; they are also what the setting window
// callback receives. A null model gives -1, since a dynamic_cast of null is null.
int panelTypeOf(const qmk::PanelModel* model) {
    if (dynamic_cast<const qmk::InputModel*>(model)) {
        return 0;
    }
    if (dynamic_cast<const qmk::OutputModel*>(model)) {
        return 1;
    }
    if (dynamic_cast<const qmk::JobModel*>(model)) {
        return 2;
    }
    return -1;
}

// Null when the cell has no item, an item of another class or an item without a model. The pointer
// does not own the model, so it should not be kept beyond the current call.
qmk::PanelModel* PanelIBCell::panel() const {
    const auto* item = dynamic_cast<const PanelItem*>(representedItem().get());
    return item ? item->model().get() : nullptr;
}

PanelIBView* PanelIBCell::panelView() const {
    return dynamic_cast<PanelIBView*>(imageBrowserView());
}

// Keeps the centre of the base frame and replaces its size. A base of {0, 0, 200, 200} with a
// panel of 160 by 120 gives {20, 40, 160, 120}. Without a usable size the base frame is returned
// unchanged.
RectU PanelIBCell::imageFrame() const {
    const RectU base = ImageBrowserCell::imageFrame();
    const qmk::PanelModel* model = panel();
    const SizeU size = model ? makePanelSize(model, model->panelSizeType()) : SizeU{0, 0};
    if (size.width <= 0 || size.height <= 0) {
        return base;
    }
    const double cx = base.x + base.width / 2;
    const double cy = base.y + base.height / 2;
    return {cx - size.width / 2, cy - size.height / 2, size.width, size.height};
}

RectU PanelIBCell::titleFrame() const {
    const qmk::PanelModel* model = panel();
    const RectU t = model ? titleLayout(model, model->panelSizeType()) : RectU{};
    if (t.isEmpty()) {
        return {};
    }
    return moved(t, imageFrame(), true);
}

RectU PanelIBCell::selectionFrame() const {
    return imageFrame().insetBy(-5, -5);
}

// Size type 0 has no edit button. The button is 32 wide and starts 36 before the image's right
// edge, which leaves 4 on the right, and it sits 4 above the bottom. In an image 160 wide it runs
// from 124 to 156.
RectU PanelIBCell::editButtonFrame() const {
    const qmk::PanelModel* model = panel();
    if (!model || model->panelSizeType() == 0) {
        return {};
    }
    const RectU image = imageFrame();
    return moved({image.width - 36, 4, 32, 32}, image, false);
}

RectU PanelIBCell::continueScanButtonFrame() const {
    const qmk::PanelModel* model = panel();
    // The type test comes first and also covers a null model, whose type is -1, so the model is
    // not read in that case.
    if (panelTypeOf(model) != 2 || model->panelSizeType() != 2) {
        return {};
    }
    return moved({9, 6, 36, 30}, imageFrame(), false);
}

RectU PanelIBCell::imageProcessButtonFrame() const {
    const qmk::PanelModel* model = panel();
    if (panelTypeOf(model) != 2 || model->panelSizeType() != 2) {
        return {};
    }
    // Starts 7 to the right of the continue-scan button, which ends at 9 + 36 = 45.
    return moved({52, 6, 36, 30}, imageFrame(), false);
}

RectU PanelIBCell::toolFrame(ToolSlot slot) const {
    switch (slot) {
        case kEditSlot:
            return editButtonFrame();
        case kContinueScanSlot:
            return continueScanButtonFrame();
        case kImageProcessSlot:
            return imageProcessButtonFrame();
    }
    return {};
}

void PanelIBCell::drawPlaceholder(QPainter& painter, const QRectF& imageFrame) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.9 * 255)), 2));
    painter.setBrush(QColor(255, 255, 255, int(0.3 * 255)));
    // The pen is 2 wide and centred on the outline, so drawing 1 inside the frame keeps the whole
    // stroke within it.
    painter.drawRoundedRect(imageFrame.adjusted(1, 1, -1, -1), 10, 10);
}

void PanelIBCell::drawLayer(LayerType type, QPainter& painter) {
    const bool ready = cellState() == State::Ready;
    const RectU image = imageFrame();
    const QRectF imageQt = toViewport(image);
    switch (type) {
        case LayerType::Placeholder:
            drawPlaceholder(painter, imageQt);
            return;
        case LayerType::Foreground:
            // The browser's own selection (the arrow keys move it), as distinct from the
            // panels' flags that the picture shows.
            if (ready && isSelected()) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(colorWithDeviceRGB(kSelectionOrange), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(pathOver(imageQt, {1, 1, image.width - 2, image.height - 2}));
            }
            return;
        // Draws nothing here: the panels' own selection is already part of the picture, and the
        // browser's selection is outlined in the foreground layer.
        case LayerType::Selection:
            return;
        case LayerType::Background:
            if (ready) {
                painter.setRenderHint(QPainter::Antialiasing);
                // The rect is already in viewport coordinates, where y points down, so the shift
                // of 2 puts the shadow below the image.
                const QPainterPath shadow =
                    pathOver(imageQt.translated(0, 2), {0, 0, image.width, image.height});
                painter.setPen(QPen(QColor(0, 0, 0, 13), 2));
                painter.setBrush(QColor(0, 0, 0, 26));
                painter.drawPath(shadow);
            }
            return;
        case LayerType::Image:
            ImageBrowserCell::drawLayer(type, painter);
            return;
    }
}

// Returns null for a job tool on a panel that is not a job. An existing button is reused and only
// its index, state and tooltip are refreshed; a new one has no parent yet, so the caller has to
// place it in the grid's viewport before clicks can find a cell.
VuToolButton* PanelIBCell::makeToolButton(ToolSlot slot, VuToolButton* existing) {
    auto* job = dynamic_cast<qmk::JobModel*>(panel());
    if (slot != kEditSlot && job == nullptr) {
        return nullptr;
    }
    VuToolButton* button = existing;
    if (button == nullptr) {
        std::unique_ptr<VuButtonCell> cell;
        if (slot == kEditSlot) {
            cell = std::make_unique<VuRoundedButtonCell>();
        } else {
            auto image = std::make_unique<VuImageButtonCell>();
            image->setImageIndex(slot == kContinueScanSlot ? 10 : 11);
            cell = std::move(image);
        }
        button = new VuToolButton(std::move(cell));
        button->setExcludeKeyViewLoop(true);
        button->setAttribute(Qt::WA_TranslucentBackground);
        button->setCheckable(slot != kEditSlot);
        // Captures the button and not this cell, as the cell may be gone by the time of a click
        // while the button is still in use.
        QObject::connect(button, &QAbstractButton::clicked, button, [button, slot] {
            PanelIBCell* target = targetOf(button);
            if (target == nullptr) {
                return;
            }
            if (slot == kEditSlot) {
                target->cellEditAction();
            } else if (slot == kContinueScanSlot) {
                target->toggleContinueScan();
            } else {
                target->toggleImageProcessing();
            }
        });
    }
    // Set on every call, because a reused button may now stand over another panel and would
    // otherwise act on the previous one.
    button->setProperty(kTargetIndexProperty, qulonglong(indexOfRepresentedItem()));
    if (slot != kEditSlot) {
        const bool on = slot == kContinueScanSlot ? job->isContinueScan() : job->isImageProcess();
        // setChecked() does not emit clicked(), so bringing the button in line with the job cannot
        // start another toggle.
        button->setChecked(on);
        const QString tip =
            localizedText(slot == kContinueScanSlot ? "Tooltip_AddScanOnOff" : "Tooltip_EditImageOnOff");
        if (auto* cell = button->cellAs<VuImageButtonCell>()) {
            cell->setToolTipString(tip);
        }
        button->setToolTip(tip);
    }
    return button;
}

VuToolButton* PanelIBCell::makeEditButton(VuToolButton* existing) {
    return makeToolButton(kEditSlot, existing);
}

VuToolButton* PanelIBCell::makeContinueScanButton(VuToolButton* existing) {
    return makeToolButton(kContinueScanSlot, existing);
}

VuToolButton* PanelIBCell::makeImageProcessingButton(VuToolButton* existing) {
    return makeToolButton(kImageProcessSlot, existing);
}

void PanelIBCell::cellEditAction() {
    PanelIBView* view = panelView();
    qmk::PanelModel* model = panel();
    if (view == nullptr || model == nullptr) {
        return;
    }
    const int type = panelTypeOf(model);
    const std::size_t index = indexOfRepresentedItem();
    // The name holds type and index, such as "openSettingWindow:2,3" for the job at index 3. A
    // repeated request for the same panel therefore replaces the pending one, while requests for
    // other panels are left alone.
    const std::string selector = "openSettingWindow:" + std::to_string(type) + "," + std::to_string(index);
    MainThread::cancelPreviousPerformRequests(view, selector);
    QPointer<PanelIBView> guard(view);
    // Runs from the main loop after the click has been handled. It carries the type and index by
    // value and a guarded pointer to the grid, so it still works if this cell is gone and does
    // nothing if the grid is.
    MainThread::performAfterDelay(view, selector, MainThread::Duration(0), [guard, type, index] {
        if (guard && guard->openSettingWindow()) {
            guard->openSettingWindow()(type, index);
        }
    });
}

void PanelIBCell::toggleJobFlag(bool continueScan) {
    auto* job = dynamic_cast<qmk::JobModel*>(panel());
    PanelIBView* view = panelView();
    if (job == nullptr || view == nullptr) {
        return;
    }
    if (continueScan) {
        job->setIsContinueScan(!job->isContinueScan());
    } else {
        job->setIsImageProcess(!job->isImageProcess());
    }
    // The picture shows the flag, so it is made anew before the reload brings it to the screen.
    createPanelImage(job, job->panelSizeType());
    // Read before the reload, since this object must not be touched after it. The index is then
    // used to find the new cell, which may be missing.
    const std::size_t index = indexOfRepresentedItem();
    view->reloadData();  // this cell is gone after the reload
    if (PanelIBCell* cell = view->panelCellAtIndex(index)) {
        view->showTools(cell);
    }
}

void PanelIBCell::toggleContinueScan() {
    toggleJobFlag(true);
}

void PanelIBCell::toggleImageProcessing() {
    toggleJobFlag(false);
}

}  // namespace ztq
