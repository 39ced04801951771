/*
 * Draws the page thumbnails of a browser strip and decides which mouse and key input may change
 * the strip. The view creates one cell type for its items; the cell reaches its page through the
 * represented item and computes its frames from the browser's cell size, and the layer drawing
 * uses those frames. One flag on the view gates dragging, deletion and the Tab handling, while a
 * static flag records what the last press hit and must be set before moves are judged.
 */
#include "ImageIBView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "PanelIBCell.h"
#include "PanelModel.h"

namespace qmk {

using ztq::RectU;

// ---------------------------------------------------------------------- ImageIBCell

PanelModel* ImageIBCell::page() const {
    // The returned pointer is borrowed from the item and must not be kept beyond it. A missing
    // item and an item of another type both end as null.
    const auto* item = dynamic_cast<const ztq::PanelItem*>(representedItem().get());
    return item != nullptr ? item->model().get() : nullptr;
}

RectU ImageIBCell::imageFrame() const {
    const ztq::ImageBrowserView* view = imageBrowserView();
    if (view == nullptr) {
        return {};
    }
    const RectU f = frame();
    const ztq::SizeU s = view->cellSize();
    // The base frame is the page's picture fitted into the image part: its shape.
    const RectU image = ImageBrowserCell::imageFrame();
    double w = s.width - kImageInset;
    double h = s.height - kImageInset;
    // The longer side keeps the full box and the other shrinks by the aspect ratio. With a cell
    // size of 116 by 116 the box is 100 by 100, so a 200 by 100 picture becomes 100 by 50. An
    // empty base frame skips this, which also avoids a division by zero.
    if (image.width > 0 && image.height > 0) {
        if (image.width > image.height) {
            h *= image.height / image.width;
        } else {
            w *= image.width / image.height;
        }
    }
    // Keeps the frame at least 1 point in size when the inset exceeds the cell size or the picture
    // is extremely narrow.
    w = std::max(1.0, w);
    h = std::max(1.0, h);
    const double x = std::ceil(f.x + (f.width - w) / 2);
    const double y = std::ceil(f.y + f.height - s.height + (s.height - h) / 2);
    return {x, y, w, h};
}

RectU ImageIBCell::selectionFrame() const {
    return imageFrame().insetBy(-kSelectionOutset, -kSelectionOutset);
}

// The selection fill has to come before the border, or it would cover it. Only the image layer is
// left to the base class.
void ImageIBCell::drawLayer(LayerType type, QPainter& painter) {
    switch (type) {
        case LayerType::Placeholder:
            ztq::PanelIBCell::drawPlaceholder(painter, toViewport(imageFrame()));
            return;
        case LayerType::Selection: {
            const QRectF cell = toViewport(frame());
            painter.fillRect(cell, layerColor());
            // This is the model's own mark, separate from the cell's `isSelected()` that the
            // foreground layer tests.
            if (const PanelModel* shown = page(); shown != nullptr && shown->isSelected()) {
                // Drawn inside the cell, as a layer's border is.
                const double half = kShownBorderWidth / 2;
                painter.setPen(QPen(shownBorderColor(), kShownBorderWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(half, half, -half, -half));
            }
            return;
        }
        case LayerType::Foreground: {
            if (cellState() != State::Ready) {
                return;
            }
            if (isSelected()) {
                const RectU f = frame();
                const RectU t = titleFrame();
                // The offset is floored relative to the cell's origin, so the title keeps the same
                // place inside its cell wherever the cell lies. The height loses 1 but is kept
                // from going negative.
                const RectU title{f.x + std::floor(t.x - f.x), f.y + std::floor(t.y - f.y), t.width,
                                  std::max(0.0, t.height - 1)};
                painter.fillRect(toViewport(title), layerColor());
            } else {
                painter.setPen(QPen(layerColor(), 1));
                painter.setBrush(Qt::NoBrush);
                // The outline lies 1 point outside the image; the half-point shift centres the
                // 1-wide pen so that it stays within that margin.
                painter.drawRect(toViewport(imageFrame().insetBy(-1, -1)).adjusted(0.5, 0.5, -0.5, -0.5));
            }
            return;
        }
        case LayerType::Background:
            return;
        case LayerType::Image:
            ImageBrowserCell::drawLayer(type, painter);
            return;
    }
}

// ---------------------------------------------------------------------- ImageIBView

ImageIBView::ImageIBView(QWidget* parent) : VuIBView(parent) {}

Qt::DropActions ImageIBView::draggingSourceOperationMask(bool /*isLocal*/) const {
    return Qt::IgnoreAction;
}

std::unique_ptr<ztq::ImageBrowserCell> ImageIBView::newCellForRepresentedItem(
    const std::shared_ptr<ztq::ImageBrowserItem>& /*item*/) {
    return std::make_unique<ImageIBCell>();
}

bool ImageIBView::event(QEvent* event) {
    // Tab reaches the widget's focus handling before keyPressEvent.
    const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    // Other events, and Tab while the flag is off, take the normal path. Shift + Tab arrives as a
    // different key in Qt and is not held back either.
    if (key == nullptr || key->key() != Qt::Key_Tab || !mIsValidMouseDragged) {
        return VuIBView::event(event);
    }
    const bool wasFocused = hasFocus();
    const ztq::IndexSet before = selectionIndexes();
    const bool handled = VuIBView::event(event);
    // If the focus has left the strip, the selection is left as the base class made it.
    if (wasFocused && hasFocus() && selectionIndexes() != before) {
        // Put back quietly: the delegate must not see a selection it never asked for.
        ztq::ImageBrowserDelegate* delegate = this->delegate();
        setDelegate(nullptr);
        setSelectionIndexes(before, false);
        // Must follow at once, or later selection changes would no longer reach the delegate.
        setDelegate(delegate);
    }
    return handled;
}

void ImageIBView::keyPressEvent(QKeyEvent* event) {
    // Accepting the event also stops Qt from offering the key to the parent widget.
    if (!mIsValidMouseDragged && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        event->accept();  // pages of a job without review are never deleted here
        return;
    }
    VuIBView::keyPressEvent(event);
}

void ImageIBView::mousePressEvent(QMouseEvent* event) {
    // Set before the base class runs, so code called from its press handling already sees the new
    // value. The flag is static: several strips would share it.
    sIsHitTestCell = indexAtPoint(documentPoint(event->position())) != ztq::kNotFound;
    VuIBView::mousePressEvent(event);
}

void ImageIBView::mouseMoveEvent(QMouseEvent* event) {
    // Swallowing the move keeps the base class from starting a drag of a page. After a press on
    // empty space, moves still go through.
    if (!mIsValidMouseDragged && sIsHitTestCell) {
        event->accept();
        return;
    }
    VuIBView::mouseMoveEvent(event);
}

}  // namespace qmk
