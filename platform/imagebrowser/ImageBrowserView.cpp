/*
 * Shows items from a data source as a scrolling grid of cells and handles selection, keys and drag
 * reordering. reloadData builds the cells from the data source, so a change in the model shows up
 * after that call. relayout passes title height, item count and view size to mGeometry, which
 * answers questions of place in y-up document coordinates; documentPoint and viewportRect convert
 * from and to the viewport using the scroll bar's value. Selection changes run through
 * setSelectionIndexes, which tells the delegate. A mouse press is kept in mPress for the move,
 * release and drag code, and mDragOperation carries the last drag answer to the drop.
 */
#include "imagebrowser/ImageBrowserView.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "foundation/NotificationCenter.h"

namespace ztq {
namespace {

// How far the selection plate reaches beyond the fitted image on each side: a 100 x 80 image gets
// a 108 x 88 plate.
constexpr double kSelectionOutset = 4;
constexpr int kScrollStep = 20;

// Both ends are included and may come in either order, so a range can be extended backwards from
// the anchor: (5, 3) gives {3, 4, 5}. The result has at least one index, so callers must rule out
// an empty grid first.
IndexSet indexRange(std::size_t a, std::size_t b) {
    IndexSet s;
    for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i) {
        s.insert(i);
    }
    return s;
}

}  // namespace

// ---------------------------------------------------------------- cell

ImageBrowserCell::State ImageBrowserCell::cellState() const {
    // A missing item and an item whose image is null count the same; paintCell draws the
    // placeholder for both.
    return mItem && !mItem->imageRepresentation().isNull() ? State::Ready : State::NoImage;
}

// The cell stores no selected flag but asks the view by index, so a selection change needs a
// repaint and no update of cells.
bool ImageBrowserCell::isSelected() const {
    return mView != nullptr && mView->selectionIndexes().contains(mIndex);
}

// Worked out on demand from the view's geometry, so frames stay right after a relayout. A cell
// without a view has an empty frame.
RectU ImageBrowserCell::frame() const {
    return mView != nullptr ? mView->itemFrameAtIndex(mIndex) : RectU{};
}

RectU ImageBrowserCell::imageFrame() const {
    if (mView == nullptr) {
        return {};
    }
    // Without an image the size is empty, and the geometry then gives the whole image part, which
    // is what the placeholder outlines.
    const QSize size = mItem ? mItem->imageRepresentation().size() : QSize();
    return mView->gridGeometry().imageFrame(mIndex, {double(size.width()), double(size.height())});
}

RectU ImageBrowserCell::titleFrame() const {
    return mView != nullptr ? mView->gridGeometry().titleFrame(mIndex) : RectU{};
}

RectU ImageBrowserCell::selectionFrame() const {
    return imageFrame().insetBy(-kSelectionOutset, -kSelectionOutset);
}

QRectF ImageBrowserCell::toViewport(const RectU& rect) const {
    return mView != nullptr ? mView->viewportRect(rect) : QRectF();
}

// Changes the painter's hints, pen and brush without putting them back; paintCell saves and
// restores around each call. Background and Foreground draw nothing here, though paintCell asks
// for both.
void ImageBrowserCell::drawLayer(LayerType type, QPainter& painter) {
    switch (type) {
        case LayerType::Selection:
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(mView->selectionColor());
            painter.drawRoundedRect(toViewport(selectionFrame()), 6, 6);
            break;
        case LayerType::Placeholder:
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(128, 128, 128, 160), 1));
            painter.setBrush(Qt::NoBrush);
            // The pen is one unit wide and centred on the path, so moving the path in by half a
            // unit keeps the stroke inside the frame.
            painter.drawRoundedRect(toViewport(imageFrame()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            break;
        case LayerType::Image:
            if (mItem) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(toViewport(imageFrame()), mItem->imageRepresentation());
            }
            break;
        case LayerType::Background:
        case LayerType::Foreground:
            break;
    }
}

// ---------------------------------------------------------------- view

ImageBrowserView::ImageBrowserView(QWidget* parent)
    : QAbstractScrollArea(parent),
      mBackgroundColor(Qt::white),
      mSelectionColor(palette().highlight().color()) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The columns are fitted to the width, so the grid scrolls vertically only.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAcceptDrops(true);
    // Subclasses follow the pointer between presses (hover tools).
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
    relayout();
}

ImageBrowserView::~ImageBrowserView() = default;

// Rebuilds the cells and carries the selection over by index, not by item. The cells are replaced
// and laid out before the selection is touched, because setSelectionIndexes checks indexes against
// mCells and the delegate it calls should find the new grid.
void ImageBrowserView::reloadData() {
    const std::size_t count = mDataSource != nullptr ? mDataSource->numberOfItemsInImageBrowser(this) : 0;
    std::vector<std::unique_ptr<ImageBrowserCell>> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<ImageBrowserItem> item = mDataSource->itemAtIndex(this, i);
        std::unique_ptr<ImageBrowserCell> cell = newCellForRepresentedItem(item);
        // A null result from the factory falls back to a plain cell, so mCells has no null entries
        // for paintEvent to dereference.
        if (!cell) {
            cell = std::make_unique<ImageBrowserCell>();
        }
        cell->mView = this;
        cell->mItem = std::move(item);
        cell->mIndex = i;
        cells.push_back(std::move(cell));
    }
    // Swapped in after the loop, so the old cells stay in place while the data source is being
    // asked for items.
    mCells = std::move(cells);
    // A reload from a delegate call inside a press keeps the press while its item exists.
    if (mPress.index != kNotFound && mPress.index >= count) {
        mPress = Press{};
    }
    mShowDropGap = false;
    relayout();

    // Drops the indexes past the new end: {2, 5, 9} with 6 items left becomes {2, 5}.
    IndexSet kept;
    for (std::size_t i : mSelection) {
        if (i < count) {
            kept.insert(i);
        }
    }
    // Removing the selected items leaves the last one selected where a selection is required.
    if (kept.empty() && !mSelection.empty() && !mAllowsEmptySelection && count > 0) {
        kept.insert(count - 1);
    }
    // A cleared lead makes setSelectionIndexes choose a new lead and anchor from the remaining
    // selection, if that selection has changed.
    if (mAnchor != kNotFound && mAnchor >= count) {
        mAnchor = kNotFound;
    }
    if (mLead != kNotFound && mLead >= count) {
        mLead = kNotFound;
    }
    changeSelection(kept);
}

ImageBrowserCell* ImageBrowserView::cellForItemAtIndex(std::size_t index) const {
    return index < mCells.size() ? mCells[index].get() : nullptr;
}

std::unique_ptr<ImageBrowserCell> ImageBrowserView::newCellForRepresentedItem(
    const std::shared_ptr<ImageBrowserItem>& /*item*/) {
    return std::make_unique<ImageBrowserCell>();
}

void ImageBrowserView::setCellSize(SizeU size) {
    mGeometry.setCellSize(size);
    relayout();
}

void ImageBrowserView::setIntercellSpacing(SizeU spacing) {
    mGeometry.setSpacing(spacing);
    relayout();
}

void ImageBrowserView::setCellsStyleMask(unsigned mask) {
    mStyleMask = mask;
    relayout();
}

void ImageBrowserView::setTitleAttributes(const TitleAttributes& attributes) {
    mTitleAttributes = attributes;
    relayout();
}

void ImageBrowserView::setBackgroundColor(const QColor& color) {
    mBackgroundColor = color;
    viewport()->update();
}

void ImageBrowserView::setSelectionColor(const QColor& color) {
    mSelectionColor = color;
    viewport()->update();
}

// Must run after a change to the cell count, cell size, spacing, title style or view size, since
// painting and hit testing read what it stores in mGeometry.
void ImageBrowserView::relayout() {
    // Rounded up to whole units plus 4 of padding: a font height of 15.2 gives a band of 20.
    // Untitled cells get no band.
    const double titleHeight = (mStyleMask & kCellsStyleTitled) != 0
                                   ? std::ceil(QFontMetricsF(mTitleAttributes.font).height()) + 4
                                   : 0;
    mGeometry.setTitleHeight(titleHeight);
    mGeometry.setItemCount(mCells.size());
    // Worked out from the view's own size, since the viewport follows a resize only
    // later: a frame change takes effect at once. A narrower grid is never lower, so the
    // scroll bar that a full-width grid needs stays needed.
    const QSize view = maximumViewportSize();
    mGeometry.setViewSize({double(view.width()), double(view.height())});
    QScrollBar* bar = verticalScrollBar();
    // The first pass assumes the full width. If the content is too tall, the width is cut by the
    // scroll bar's, so a view 400 wide with a bar of 15 is laid out again at 385.
    if (mGeometry.contentHeight() > view.height()) {
        mGeometry.setViewSize({double(view.width() - bar->sizeHint().width()), double(view.height())});
    }
    // Rounded up so that the last fraction can be scrolled to: content of 950.4 in a view of 600
    // gives a range of 351. Content that fits gives 0, which hides the bar.
    const int range = std::max(0, int(std::ceil(mGeometry.contentHeight() - view.height())));
    bar->setPageStep(std::max(1, view.height()));
    bar->setSingleStep(kScrollStep);
    bar->setRange(0, range);
    viewport()->update();
}

// ---------------------------------------------------------------- selection

void ImageBrowserView::setSelectionIndexes(const IndexSet& indexes, bool byExtendingSelection) {
    // Extending starts from the present selection, otherwise from nothing. Indexes without a cell
    // are dropped silently.
    IndexSet next = byExtendingSelection ? mSelection : IndexSet{};
    for (std::size_t i : indexes) {
        if (i < mCells.size()) {
            next.insert(i);
        }
    }
    // An unchanged selection leaves lead and anchor alone and does not reach the delegate, so
    // repeated calls during a rubber band cost no notifications.
    if (next == mSelection) {
        return;
    }
    mSelection = std::move(next);
    // A lead that is still selected stays. Otherwise lead and anchor both go to the highest
    // selected index, 5 for {2, 5}. Callers that need other values set them after this call
    // returns.
    if (mLead == kNotFound || !mSelection.contains(mLead)) {
        mLead = mSelection.empty() ? kNotFound : *mSelection.rbegin();
        mAnchor = mLead;
    }
    viewport()->update();
    // Told last, when selection, lead and anchor agree with one another.
    if (mDelegate != nullptr) {
        mDelegate->imageBrowserSelectionDidChange(this);
    }
}

void ImageBrowserView::changeSelection(const IndexSet& indexes) {
    setSelectionIndexes(indexes, false);
}

void ImageBrowserView::selectAll() {
    // The empty test also keeps size() - 1 below from wrapping round.
    if (!mAllowsMultipleSelection || mCells.empty()) {
        return;
    }
    changeSelection(indexRange(0, mCells.size() - 1));
}

// Moves the lead one step for an arrow key, then selects that item alone or, when extending, the
// range from the anchor to it. At an edge of the grid the lead stays where it is.
void ImageBrowserView::moveSelectionBy(int key, bool extend) {
    const std::size_t count = mCells.size();
    if (count == 0) {
        return;
    }
    const std::size_t columns = mGeometry.columns();
    // kNotFound is the largest size_t, so this one comparison rejects both a missing lead and a
    // stale one. Without a lead, the first arrow key goes to item 0.
    const std::size_t current = mLead < count ? mLead : kNotFound;
    std::size_t next = 0;
    if (current != kNotFound) {
        next = current;
        switch (key) {
            case Qt::Key_Left:
                next = current > 0 ? current - 1 : current;
                break;
            case Qt::Key_Right:
                next = current + 1 < count ? current + 1 : current;
                break;
            case Qt::Key_Up:
                next = current >= columns ? current - columns : current;
                break;
            case Qt::Key_Down:
                // With 4 columns and 10 items, Down from 7 finds no item 11, but row 1 is above
                // the last row 2, so it goes to 9. From 9, already in the last row, it stays.
                if (current + columns < count) {
                    next = current + columns;
                } else if (current / columns < (count - 1) / columns) {
                    next = count - 1;  // into the shorter last row
                }
                break;
            default:
                break;
        }
    }
    if (extend) {
        const std::size_t anchor = mAnchor < count ? mAnchor : (current != kNotFound ? current : next);
        changeSelection(indexRange(anchor, next));
        // Put back because changeSelection may have moved it. With anchor 3 and lead 5, Shift+Left
        // selects {3, 4}; the old lead 5 is no longer selected, so the call sets both lead and
        // anchor to 4.
        mAnchor = anchor;
    } else {
        changeSelection({next});
        mAnchor = next;
    }
    mLead = next;
    scrollIndexToVisible(next);
}

IndexSet ImageBrowserView::indexesInRect(const RectU& rect) const {
    IndexSet out;
    for (std::size_t i : mGeometry.visibleItems(rect)) {
        out.insert(i);
    }
    return out;
}

// ---------------------------------------------------------------- geometry

RectU ImageBrowserView::itemFrameAtIndex(std::size_t index) const {
    return index < mCells.size() ? mGeometry.itemFrame(index) : RectU{};
}

std::vector<std::size_t> ImageBrowserView::visibleItemIndexes() const {
    return mGeometry.visibleItems(visibleRect());
}

std::size_t ImageBrowserView::indexOfItemAtPoint(PointU point) const {
    return mGeometry.indexAtPoint(point);
}

// The scroll value counts down from the top while document y runs up. With a document height of
// 1000, a view height of 300 and a value of 200, the top is at 800 and the rectangle spans y 500
// to 800.
RectU ImageBrowserView::visibleRect() const {
    const SizeU view = mGeometry.viewSize();
    const double top = mGeometry.documentHeight() - verticalScrollBar()->value();
    return {0, top - view.height, view.width, view.height};
}

// Brings point.y to the bottom edge of the view, the reverse of visibleRect: 1000 - 300 - 500
// gives the value 200. The scroll bar clamps values outside its range, and x is not used.
void ImageBrowserView::scrollPoint(PointU point) {
    const double value = mGeometry.documentHeight() - mGeometry.viewSize().height - point.y;
    verticalScrollBar()->setValue(int(std::lround(value)));
}

// Scrolls just far enough to show the item with one row spacing beside it, and not at all if it
// already shows.
void ImageBrowserView::scrollIndexToVisible(std::size_t index) {
    if (index >= mCells.size()) {
        return;
    }
    const RectU f = mGeometry.itemFrame(index);
    const RectU visible = visibleRect();
    const double margin = mGeometry.spacing().height;
    // Tested first, so the top edge wins when an item is too tall for the view. With y 500 to 800
    // visible, an item top at 850 and a margin of 10, the view moves to 560 to 860.
    if (f.maxY() + margin > visible.maxY()) {
        scrollPoint({0, f.maxY() + margin - visible.height});
    } else if (f.minY() - margin < visible.minY()) {
        scrollPoint({0, f.minY() - margin});
    }
}

// Flips y about the top of the visible part; viewportRect is the reverse for rectangles.
PointU ImageBrowserView::documentPoint(QPointF viewportPoint) const {
    const double top = mGeometry.documentHeight() - verticalScrollBar()->value();
    return {viewportPoint.x(), top - viewportPoint.y()};
}

QRectF ImageBrowserView::viewportRect(const RectU& rect) const {
    const double top = mGeometry.documentHeight() - verticalScrollBar()->value();
    // The upper edge in document terms, maxY, becomes the viewport's y: with the top at 800, a
    // rectangle from 600 to 700 starts at 100.
    return {rect.x, top - rect.maxY(), rect.width, rect.height};
}

// ---------------------------------------------------------------- painting

void ImageBrowserView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), mBackgroundColor);
    for (std::size_t i : visibleItemIndexes()) {
        // Indexing without a check relies on mGeometry's item count matching mCells, which
        // relayout sets right after reloadData replaces the cells.
        paintCell(*mCells[i], painter);
    }
    if (mPress.rubberBand) {
        const PointU a = mPress.bandStart;
        const PointU b = mPress.bandEnd;
        // The pointer may be on any side of the band's start, so the corners are sorted into a
        // rectangle without negative sides.
        const QRectF band =
            viewportRect({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)});
        QColor fill = mSelectionColor;
        fill.setAlpha(60);
        painter.fillRect(band, fill);
        painter.setPen(QPen(mSelectionColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (mShowDropGap) {
        painter.fillRect(viewportRect(mDropTarget.gap), palette().highlight());
    }
    painter.save();
    drawForeground(painter);
    painter.restore();
}

// Paints from back to front: the selection plate comes before the image, which leaves the plate's
// rim showing, and the title comes last.
void ImageBrowserView::paintCell(ImageBrowserCell& cell, QPainter& painter) {
    using Layer = ImageBrowserCell::LayerType;
    // Each layer gets its own saved painter state, so the pen, brush or hints set by one do not
    // leak into the next.
    const auto layer = [&](Layer type) {
        painter.save();
        cell.drawLayer(type, painter);
        painter.restore();
    };
    layer(Layer::Background);
    if (cell.isSelected()) {
        layer(Layer::Selection);
    }
    layer(cell.cellState() == ImageBrowserCell::State::Ready ? Layer::Image : Layer::Placeholder);
    layer(Layer::Foreground);
    if ((mStyleMask & kCellsStyleTitled) != 0 && cell.representedItem()) {
        const QRectF r = cell.toViewport(cell.titleFrame());
        const QFontMetricsF metrics(mTitleAttributes.font);
        // Shortened to the band's width with the chosen elide mode, so a long title does not run
        // into the neighbouring cell.
        const QString text =
            metrics.elidedText(cell.representedItem()->imageTitle(), mTitleAttributes.elide, r.width());
        painter.save();
        painter.setFont(mTitleAttributes.font);
        painter.setPen(mTitleAttributes.color);
        painter.drawText(r, int(mTitleAttributes.alignment | Qt::AlignVCenter), text);
        painter.restore();
    }
}

// Draws nothing here. paintEvent calls it last, so what is drawn in it lies above the cells, the
// band and the drop gap.
void ImageBrowserView::drawForeground(QPainter& /*painter*/) {}

void ImageBrowserView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// No pixels are moved: positions are derived from the scroll bar's value, so a repaint puts
// everything in place. Observers are then told that the visible part has changed.
void ImageBrowserView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
    NotificationCenter::defaultCenter().post(kViewBoundsDidChangeNotification, this);
}

// ---------------------------------------------------------------- mouse and keys

void ImageBrowserView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const std::size_t index = indexOfItemAtPoint(documentPoint(event->position()));
    const bool toggle = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool range = (event->modifiers() & Qt::ShiftModifier) != 0;

    // A right press on an unselected item selects it first, while one on a selected item keeps the
    // whole selection, so the delegate's menu can act on all of it.
    if (event->button() == Qt::RightButton) {
        mPress = Press{};
        if (index != kNotFound) {
            if (!mSelection.contains(index)) {
                changeSelection({index});
                mAnchor = mLead = index;
            }
            if (mDelegate != nullptr) {
                mDelegate->cellWasRightClickedAtIndex(this, index, event);
            }
        } else if (mDelegate != nullptr) {
            mDelegate->backgroundWasRightClickedWithEvent(this, event);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }

    mPress = Press{};
    mPress.active = true;
    mPress.viewportPoint = event->position();
    mPress.index = index;
    if (index != kNotFound) {
        if (range && mAllowsMultipleSelection) {
            // Repeated Shift clicks grow or shrink the range from one fixed anchor: with anchor 2,
            // a click on 6 selects 2 to 6 and then one on 4 selects 2 to 4. The anchor is set
            // again afterwards because changeSelection may replace it.
            const std::size_t anchor = mAnchor < mCells.size() ? mAnchor : index;
            changeSelection(indexRange(anchor, index));
            mAnchor = anchor;
            mLead = index;
            return;
        }
        if (toggle) {
            // In single selection the set starts empty, so a toggle on another item replaces the
            // selected one instead of adding to it.
            IndexSet next = mAllowsMultipleSelection ? mSelection : IndexSet{};
            if (mSelection.contains(index)) {
                next.erase(index);
                // Toggling off the last selected item is refused where a selection is required.
                if (next.empty() && !mAllowsEmptySelection) {
                    next = mSelection;
                }
            } else {
                next.insert(index);
            }
            changeSelection(next);
        } else if (mSelection.contains(index)) {
            // Kept until the release, so that the whole selection can be dragged.
            mPress.collapseOnRelease = mSelection.size() > 1;
        } else {
            changeSelection({index});
        }
        mAnchor = mLead = index;
        return;
    }
    // A plain press on the background clears the selection; with Control or Shift held it is kept
    // as the base for the band.
    if (!toggle && !range && mAllowsEmptySelection) {
        changeSelection({});
    }
    if (mAllowsMultipleSelection) {
        mPress.rubberBand = true;
        if (toggle || range) {
            mPress.baseSelection = mSelection;
        }
        // Held in document coordinates, so the band's start stays with the content if the view
        // scrolls.
        mPress.bandStart = mPress.bandEnd = documentPoint(event->position());
    }
}

void ImageBrowserView::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking delivers moves without a button as well; those are passed on to the base
    // class.
    if (!mPress.active || (event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (mPress.rubberBand) {
        mPress.bandEnd = documentPoint(event->position());
        const PointU a = mPress.bandStart;
        const PointU b = mPress.bandEnd;
        // Worked out afresh from the base on each move, so items the band has left again are
        // deselected.
        IndexSet next = mPress.baseSelection;
        const IndexSet inBand =
            indexesInRect({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)});
        next.insert(inBand.begin(), inBand.end());
        // Where a selection is required, a band over nothing keeps the selection it last had.
        if (!next.empty() || mAllowsEmptySelection) {
            changeSelection(next);
        }
        viewport()->update();
        return;
    }
    // A small wobble during a click must not start a drag. With a start distance of 10, a move of
    // 6 across and 5 down adds up to 11 and does.
    if (mPress.index != kNotFound && !mPress.dragStarted &&
        (event->position() - mPress.viewportPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before startDrag, which runs an event loop until the drop. mPress is reset after it
        // returns, since draggedImage still needs the pressed index.
        mPress.dragStarted = true;
        mPress.collapseOnRelease = false;
        startDrag();
        mPress = Press{};
    }
}

void ImageBrowserView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();  // the press opened the delegate's menu
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Copied and cleared first, because changeSelection calls the delegate and the press is over
    // by then.
    const Press press = mPress;
    mPress = Press{};
    // Completes a plain click on one of several selected items: with {1, 3, 5} selected, a click
    // on 3 without a drag leaves {3}. The bounds test covers a reload in between.
    if (press.collapseOnRelease && !press.dragStarted && press.index < mCells.size()) {
        changeSelection({press.index});
        mAnchor = mLead = press.index;
    }
    if (press.rubberBand) {
        viewport()->update();
    }
}

void ImageBrowserView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press as well.
    mousePressEvent(event);
    if (event->button() != Qt::LeftButton || mDelegate == nullptr) {
        return;
    }
    // Looked up again after the press, whose delegate calls may have changed the grid.
    const std::size_t index = indexOfItemAtPoint(documentPoint(event->position()));
    if (index != kNotFound) {
        mDelegate->cellWasDoubleClickedAtIndex(this, index);
    }
}

void ImageBrowserView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            moveSelectionBy(event->key(),
                            mAllowsMultipleSelection && (event->modifiers() & Qt::ShiftModifier) != 0);
            event->accept();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (!mSelection.empty() && mDelegate != nullptr) {
                // A copy, so the set handed to the delegate stays the same if the delegate changes
                // the selection while removing items.
                const IndexSet doomed = mSelection;
                mDelegate->removeItemsAtIndexes(this, doomed);
                reloadData();
            }
            event->accept();
            return;
        default:
            break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---------------------------------------------------------------- drag and drop

Qt::DropActions ImageBrowserView::draggingSourceOperationMask(bool /*isLocal*/) const {
    return Qt::CopyAction;
}

QImage ImageBrowserView::draggedImage() {
    const ImageBrowserCell* cell = cellForItemAtIndex(mPress.index);
    if (cell == nullptr || !cell->representedItem()) {
        return {};
    }
    const RectU f = cell->imageFrame();
    const QImage image = cell->representedItem()->imageRepresentation();
    if (image.isNull() || f.isEmpty()) {
        return image;
    }
    // Scaled to the size shown in the grid. The image frame already has the image's ratio, so both
    // sides can be set directly.
    return image.scaled(QSize(int(std::lround(f.width)), int(std::lround(f.height))), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

// Returns null when there is nothing to carry, which makes startDrag give up. With reordering
// allowed the mark alone is enough, even if the delegate writes nothing.
std::unique_ptr<QMimeData> ImageBrowserView::draggingData(const IndexSet& indexes) {
    IndexSet items;
    for (std::size_t i : indexes) {
        if (i < mCells.size()) {
            items.insert(i);
        }
    }
    if (items.empty()) {
        return nullptr;
    }
    auto mime = std::make_unique<QMimeData>();
    const std::size_t written =
        mDelegate != nullptr ? mDelegate->writeItemsAtIndexes(this, items, mime.get()) : 0;
    if (mAllowsReordering) {
        // The mark is this view's token followed by the indexes, separated by spaces; items 2 and
        // 5 add " 2 5". ownDraggedIndexes reads it back.
        QByteArray mark = mDragToken.toByteArray(QUuid::WithoutBraces);
        for (std::size_t i : items) {
            mark += ' ' + QByteArray::number(qulonglong(i));
        }
        mime->setData(kImageBrowserReorderMimeType, mark);
    }
    if (written == 0 && !mAllowsReordering) {
        return nullptr;
    }
    return mime;
}

void ImageBrowserView::startDrag() {
    IndexSet items = mSelection;
    // The pressed item may be unselected, as after a Control click that toggled it off; then it is
    // dragged alone.
    if (!items.contains(mPress.index)) {
        items = {mPress.index};
    }
    Qt::DropActions actions = draggingSourceOperationMask(true);
    if (mAllowsReordering) {
        actions |= Qt::MoveAction;
    }
    if (actions == Qt::IgnoreAction) {
        return;
    }
    std::unique_ptr<QMimeData> mime = draggingData(items);
    if (!mime) {
        return;
    }
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data, hence the release.
    drag->setMimeData(mime.release());
    const QImage picture = draggedImage();
    if (!picture.isNull()) {
        drag->setPixmap(QPixmap::fromImage(picture));
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    drag->exec(actions, mAllowsReordering ? Qt::MoveAction : Qt::CopyAction);
}

// An empty result means that the drag is not a reordering within this view: reordering is off, the
// mark is absent, the token differs or an index is unusable. One bad index rejects the whole set,
// so no partial move is made.
IndexSet ImageBrowserView::ownDraggedIndexes(const QMimeData* mime) const {
    if (!mAllowsReordering || mime == nullptr || !mime->hasFormat(kImageBrowserReorderMimeType)) {
        return {};
    }
    const QList<QByteArray> parts = mime->data(kImageBrowserReorderMimeType).split(' ');
    if (parts.size() < 2 || parts.front() != mDragToken.toByteArray(QUuid::WithoutBraces)) {
        return {};
    }
    IndexSet out;
    for (qsizetype k = 1; k < parts.size(); ++k) {
        bool ok = false;
        const qulonglong i = parts[k].toULongLong(&ok);
        if (!ok || i >= mCells.size()) {
            return {};  // written before a reload that dropped the item
        }
        out.insert(std::size_t(i));
    }
    return out;
}

DraggingInfo ImageBrowserView::draggingInfo(const QDropEvent* event) {
    return {this, event->mimeData(), viewport()->mapTo(window(), event->position()),
            event->possibleActions()};
}

// Own items are offered a move by default, but a dragging destination, if set, decides in place of
// that default. The answer is stored for dropEvent, and the gap is marked just for own items.
Qt::DropAction ImageBrowserView::answerDrag(QDragMoveEvent* event, bool entered) {
    const IndexSet own = ownDraggedIndexes(event->mimeData());
    Qt::DropAction operation = own.empty() ? Qt::IgnoreAction : Qt::MoveAction;
    if (mDraggingDestination != nullptr) {
        const DraggingInfo info = draggingInfo(event);
        operation = entered ? mDraggingDestination->draggingEntered(info)
                            : mDraggingDestination->draggingUpdated(info);
    }
    mDragOperation = operation;
    mShowDropGap = operation != Qt::IgnoreAction && !own.empty();
    if (mShowDropGap) {
        mDropTarget = mGeometry.dropTarget(documentPoint(event->position()));
    }
    if (operation == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(operation);
        event->accept();
    }
    viewport()->update();
    return operation;
}

void ImageBrowserView::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(event, true);
}

void ImageBrowserView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event, false);
}

void ImageBrowserView::dragLeaveEvent(QDragLeaveEvent* /*event*/) {
    mDragOperation = Qt::IgnoreAction;
    mShowDropGap = false;
    viewport()->update();
}

void ImageBrowserView::dropEvent(QDropEvent* event) {
    const DraggingInfo info = draggingInfo(event);
    const IndexSet own = ownDraggedIndexes(event->mimeData());
    // The drop goes by the answer to the last enter or move event; the stored state is cleared
    // before the delegate is called.
    const Qt::DropAction operation = mDragOperation;
    mDragOperation = Qt::IgnoreAction;
    mShowDropGap = false;
    viewport()->update();
    if (operation == Qt::IgnoreAction || own.empty()) {
        event->ignore();
    } else {
        event->setDropAction(operation);
        event->accept();
        // Counted among the items as they stand before the move, which is also how the delegate
        // receives it.
        const std::size_t destination = mGeometry.dropTarget(documentPoint(event->position())).index;
        if (mDelegate != nullptr && mDelegate->moveItemsAtIndexes(this, own, destination)) {
            reloadData();
            // Moved items that stood before the destination leave room behind them, so the block
            // lands that much earlier. Moving {1, 4} to 3 among 6 items has one below, so first is
            // 2 and last is 3, and {2, 3} is selected.
            const auto below = std::size_t(
                std::count_if(own.begin(), own.end(), [&](std::size_t i) { return i < destination; }));
            const std::size_t first = destination - below;
            if (!mCells.empty()) {
                // Limited to the reloaded count, which the data source may have changed.
                const std::size_t last = std::min(first + own.size(), mCells.size()) - 1;
                changeSelection(indexRange(std::min(first, last), last));
                mAnchor = first;
                mLead = last;
            }
        }
    }
    // Told at the end whether or not the view took the drop itself.
    if (mDraggingDestination != nullptr) {
        mDraggingDestination->draggingEnded(info);
    }
}

}  // namespace ztq
