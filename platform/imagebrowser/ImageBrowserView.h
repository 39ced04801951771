// The image browser: a scrolling grid of items (panels, page thumbnails), one cell per
// item, with its own selection, keyboard and mouse handling, rubber-band selection and
// reordering by drag and drop.
//
//   ImageBrowserItem                what an item shows: image, title, a UID
//   ImageBrowserDataSource          the item count and the items (read at reloadData)
//   ImageBrowserDelegate            selection, clicks, removal, moves, drag data
//   ImageBrowserDraggingDestination decides which drags may drop on the view
//   ImageBrowserCell                one per item, made by newCellForRepresentedItem;
//                                   frames and paint hooks subclasses override
//   ImageBrowserView                the view (a QAbstractScrollArea)
//
// Geometry is in document coordinates with y up (ImageBrowserGeometry.h); painters
// handed to the hooks draw in viewport coordinates (y down), reached with
// viewportRect(). Items are read from the data source only by reloadData, and the view
// keeps them until the next reload. Scrolling posts "ViewBoundsDidChangeNotification"
// (sender: the view) through the default notification centre. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "imagebrowser/ImageBrowserGeometry.h"
#include "uikit/RectU.h"

class QMimeData;
class QMouseEvent;
class QPainter;

namespace ztq {

inline constexpr const char* kViewBoundsDidChangeNotification = "ViewBoundsDidChangeNotification";
// The view's own mark on the data it drags, which makes a drop on itself a reorder.
inline constexpr const char* kImageBrowserReorderMimeType = "application/x-ztq-imagebrowser-reorder";

using IndexSet = std::set<std::size_t>;

class ImageBrowserView;

class ImageBrowserItem {
public:
    virtual ~ImageBrowserItem() = default;
    virtual QString imageUID() const = 0;
    virtual QImage imageRepresentation() const = 0;
    virtual QString imageTitle() const = 0;
};

class ImageBrowserDataSource {
public:
    virtual ~ImageBrowserDataSource() = default;
    virtual std::size_t numberOfItemsInImageBrowser(ImageBrowserView* view) = 0;
    // A null item is shown as an empty cell.
    virtual std::shared_ptr<ImageBrowserItem> itemAtIndex(ImageBrowserView* view, std::size_t index) = 0;
};

// Every callback is optional.
class ImageBrowserDelegate {
public:
    virtual ~ImageBrowserDelegate() = default;
    // After every change of the view's selection, by the user or by setSelectionIndexes.
    virtual void imageBrowserSelectionDidChange(ImageBrowserView* /*view*/) {}
    virtual void cellWasDoubleClickedAtIndex(ImageBrowserView* /*view*/, std::size_t /*index*/) {}
    virtual void cellWasRightClickedAtIndex(ImageBrowserView* /*view*/, std::size_t /*index*/,
                                            QMouseEvent* /*event*/) {}
    virtual void backgroundWasRightClickedWithEvent(ImageBrowserView* /*view*/, QMouseEvent* /*event*/) {}
    // The Delete and Backspace keys; the view reloads afterwards.
    virtual void removeItemsAtIndexes(ImageBrowserView* /*view*/, const IndexSet& /*indexes*/) {}
    // A reorder: `destination` counts positions before the items are taken out
    // (0..count). Answer whether the items moved; the view then reloads and selects them.
    virtual bool moveItemsAtIndexes(ImageBrowserView* /*view*/, const IndexSet& /*indexes*/,
                                    std::size_t /*destination*/) {
        return false;
    }
    // Fills the data of a drag of `indexes`; answers how many items it wrote.
    virtual std::size_t writeItemsAtIndexes(ImageBrowserView* /*view*/, const IndexSet& /*indexes*/,
                                            QMimeData* /*data*/) {
        return 0;
    }
};

struct DraggingInfo {
    ImageBrowserView* destination = nullptr;
    const QMimeData* data = nullptr;
    // The pointer in the destination's top-level window (Qt coordinates, y down).
    QPointF windowLocation;
    Qt::DropActions sourceActions;
};

// Without one, the view accepts only its own reorder drags.
class ImageBrowserDraggingDestination {
public:
    virtual ~ImageBrowserDraggingDestination() = default;
    // Qt::IgnoreAction refuses the drag at this point.
    virtual Qt::DropAction draggingEntered(const DraggingInfo& info) = 0;
    virtual Qt::DropAction draggingUpdated(const DraggingInfo& info) = 0;
    // After a drop on the view, whether or not it was accepted.
    virtual void draggingEnded(const DraggingInfo& /*info*/) {}
};

class ImageBrowserCell {
public:
    enum class State { NoImage = 0, Invalid = 1, Ready = 2 };
    // Painted per cell in this order: background, selection (selected cells only), the
    // image when ready or else the placeholder, foreground; then a titled view's title.
    // The selection lies under the image, so a filled highlight never hides it.
    enum class LayerType { Background, Selection, Placeholder, Image, Foreground };

    ImageBrowserCell() = default;
    virtual ~ImageBrowserCell() = default;
    ImageBrowserCell(const ImageBrowserCell&) = delete;
    ImageBrowserCell& operator=(const ImageBrowserCell&) = delete;

    ImageBrowserView* imageBrowserView() const { return mView; }
    const std::shared_ptr<ImageBrowserItem>& representedItem() const { return mItem; }
    std::size_t indexOfRepresentedItem() const { return mIndex; }
    // Ready while the item has an image.
    State cellState() const;
    // In the view's own selection.
    bool isSelected() const;

    // The item frame.
    RectU frame() const;
    // The item's image fitted into the image part of the frame.
    virtual RectU imageFrame() const;
    virtual RectU titleFrame() const;
    // The image frame grown by 4 on every side.
    virtual RectU selectionFrame() const;

    // Paints one layer; the painter is in viewport coordinates and its state is restored
    // afterwards. Defaults: no background, the view's selection colour under the
    // selection frame, a grey outline as placeholder, the image in the image frame, no
    // foreground.
    virtual void drawLayer(LayerType type, QPainter& painter);

    // A document rectangle in the painter's coordinates.
    QRectF toViewport(const RectU& rect) const;

private:
    friend class ImageBrowserView;
    ImageBrowserView* mView = nullptr;
    std::shared_ptr<ImageBrowserItem> mItem;
    std::size_t mIndex = kNotFound;
};

class ImageBrowserView : public QAbstractScrollArea {
public:
    static constexpr unsigned kCellsStyleNone = 0;
    static constexpr unsigned kCellsStyleTitled = 4;

    struct TitleAttributes {
        QFont font;
        QColor color{16, 16, 16};
        Qt::Alignment alignment = Qt::AlignHCenter;
        Qt::TextElideMode elide = Qt::ElideRight;
    };

    explicit ImageBrowserView(QWidget* parent = nullptr);
    ~ImageBrowserView() override;

    void setDataSource(ImageBrowserDataSource* source) { mDataSource = source; }
    ImageBrowserDataSource* dataSource() const { return mDataSource; }
    void setDelegate(ImageBrowserDelegate* delegate) { mDelegate = delegate; }
    ImageBrowserDelegate* delegate() const { return mDelegate; }
    void setDraggingDestinationDelegate(ImageBrowserDraggingDestination* d) { mDraggingDestination = d; }
    ImageBrowserDraggingDestination* draggingDestinationDelegate() const { return mDraggingDestination; }

    // Reads the items again, makes their cells and keeps the selection within range.
    virtual void reloadData();
    std::size_t numberOfItems() const { return mCells.size(); }
    ImageBrowserCell* cellForItemAtIndex(std::size_t index) const;

    // Options.
    void setCellSize(SizeU size);
    SizeU cellSize() const { return mGeometry.cellSize(); }
    void setIntercellSpacing(SizeU spacing);
    SizeU intercellSpacing() const { return mGeometry.spacing(); }
    void setCellsStyleMask(unsigned mask);
    unsigned cellsStyleMask() const { return mStyleMask; }
    void setTitleAttributes(const TitleAttributes& attributes);
    const TitleAttributes& titleAttributes() const { return mTitleAttributes; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return mBackgroundColor; }
    void setSelectionColor(const QColor& color);
    QColor selectionColor() const { return mSelectionColor; }
    void setAllowsReordering(bool on) { mAllowsReordering = on; }
    bool allowsReordering() const { return mAllowsReordering; }
    // Kept for the callers; layout changes are never animated.
    void setAnimates(bool on) { mAnimates = on; }
    bool animates() const { return mAnimates; }
    void setAllowsMultipleSelection(bool on) { mAllowsMultipleSelection = on; }
    bool allowsMultipleSelection() const { return mAllowsMultipleSelection; }
    void setAllowsEmptySelection(bool on) { mAllowsEmptySelection = on; }
    bool allowsEmptySelection() const { return mAllowsEmptySelection; }

    // Selection: indexes beyond the items are dropped; the delegate hears of a change.
    const IndexSet& selectionIndexes() const { return mSelection; }
    void setSelectionIndexes(const IndexSet& indexes, bool byExtendingSelection);
    void selectAll();

    // Geometry, in document coordinates (y up).
    const ImageBrowserGeometry& gridGeometry() const { return mGeometry; }
    RectU itemFrameAtIndex(std::size_t index) const;
    std::vector<std::size_t> visibleItemIndexes() const;
    std::size_t indexOfItemAtPoint(PointU point) const;
    RectU visibleRect() const;
    // Scrolls so that the visible rectangle's origin (its bottom-left corner) is the
    // point, as far as the document allows.
    void scrollPoint(PointU point);
    void scrollIndexToVisible(std::size_t index);
    PointU documentPoint(QPointF viewportPoint) const;
    QRectF viewportRect(const RectU& rect) const;

    // The data a drag of `indexes` carries: what the delegate writes, and the view's
    // reorder mark when reordering is allowed. Null when neither gives anything.
    std::unique_ptr<QMimeData> draggingData(const IndexSet& indexes);
    // What a drag from this view offers besides its own reordering.
    virtual Qt::DropActions draggingSourceOperationMask(bool isLocal) const;

protected:
    virtual std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(
        const std::shared_ptr<ImageBrowserItem>& item);
    // The picture under the pointer while items are dragged; the first item's image by default.
    virtual QImage draggedImage();
    // Painted over all cells, in viewport coordinates (it does not scroll).
    virtual void drawForeground(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();
    void changeSelection(const IndexSet& indexes);
    void moveSelectionBy(int key, bool extend);
    IndexSet indexesInRect(const RectU& rect) const;
    void startDrag();
    // The dragged indexes when `mime` carries this view's reorder mark, else empty.
    IndexSet ownDraggedIndexes(const QMimeData* mime) const;
    Qt::DropAction answerDrag(QDragMoveEvent* event, bool entered);
    DraggingInfo draggingInfo(const QDropEvent* event);
    void paintCell(ImageBrowserCell& cell, QPainter& painter);

    ImageBrowserDataSource* mDataSource = nullptr;
    ImageBrowserDelegate* mDelegate = nullptr;
    ImageBrowserDraggingDestination* mDraggingDestination = nullptr;
    std::vector<std::unique_ptr<ImageBrowserCell>> mCells;
    ImageBrowserGeometry mGeometry;
    IndexSet mSelection;
    unsigned mStyleMask = kCellsStyleNone;
    TitleAttributes mTitleAttributes;
    QColor mBackgroundColor;
    QColor mSelectionColor;
    bool mAllowsReordering = false;
    bool mAnimates = false;
    bool mAllowsMultipleSelection = false;
    bool mAllowsEmptySelection = true;
    const QUuid mDragToken = QUuid::createUuid();

    // Mouse tracking between press and release.
    struct Press {
        bool active = false;
        QPointF viewportPoint;
        std::size_t index = kNotFound;
        bool collapseOnRelease = false;  // a press on a selected item of a larger selection
        bool dragStarted = false;
        bool rubberBand = false;
        IndexSet baseSelection;  // kept under a rubber band (Shift or Ctrl)
        PointU bandStart;
        PointU bandEnd;
    } mPress;
    std::size_t mAnchor = kNotFound;  // the fixed end of Shift ranges
    std::size_t mLead = kNotFound;    // the moving end, which the arrow keys move

    Qt::DropAction mDragOperation = Qt::IgnoreAction;
    bool mShowDropGap = false;
    DropTarget mDropTarget;
};

}  // namespace ztq
