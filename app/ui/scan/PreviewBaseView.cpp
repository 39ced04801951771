/*
 * Shows a picture inside a scroll area and turns mouse input into zoom, pan, crop and angle
 * changes. Frames are computed on demand from the widget size, zoom and crop ratio, so painting
 * and hit testing work from the same geometry. A left press chooses one drag kind, moves act on it
 * and the release clears it; without a drag, moves only refresh the cursor and the grip highlight.
 * Crop, angle and wheel changes are stored first and then posted, so observers read current
 * values. Zooming resizes the widget itself, and the scroll area's bars and the hand cursor follow
 * from that.
 */
#include "PreviewBaseView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "VuViews.h"
#include "uikit/UiResources.h"

namespace qmk {

using namespace PreviewGeometry;
using ztq::PointU;
using ztq::RectU;
using ztq::SizeU;

namespace {

// The angle grip's cursor takes the slot after the handles, which is why the cursor array has one
// element more than there are knobs.
constexpr int kSkewCursor = kKnobCount;

// The hot spot is fixed at (8, 8). A missing image gives no cursor, and `updateCursor` then falls
// back to the hand or the arrow.
std::optional<QCursor> cursorNamed(const char* name) {
    const QPixmap pixmap = ztq::imageNamed(name);
    if (pixmap.isNull()) {
        return std::nullopt;
    }
    return QCursor(pixmap, 8, 8);
}

// The scroll area shows or hides its bars from a queued call; run it now so that the
// bars, the viewport and the hand match the new size at once.
void showOrHideBars(QScrollArea* area) {
    QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
}

QRectF toQ(const RectU& r) {
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

PreviewBaseView::PreviewBaseView(QWidget* parent) : QWidget(parent) {
    // Without this Qt sends moves only while a button is down, and hovering could not change the
    // cursor. It is separate from `mMouseTracking`, which marks a running crop or angle drag.
    setMouseTracking(true);
    mSkewImage = ztq::imageNamed("btm_deskew_grip");
    mSkewImageOver = ztq::imageNamed("btm_deskew_grip_O");
    mCropMoveImage = ztq::imageNamed("btn_trim_grip");
    mCropMoveImageOver = ztq::imageNamed("btn_trim_grip_O");
    const auto diagonal = cursorNamed("TPL_DragMouseULtoBR_N");
    const auto antiDiagonal = cursorNamed("TPL_DragMouseURtoBL_N");
    const auto vertical = cursorNamed("TPL_DragMouseV_N");
    const auto horizontal = cursorNamed("TPL_DragMouseH_N");
    // Opposite handles move along the same axis, so they share a cursor.
    mCursors[kTopLeft] = mCursors[kBottomRight] = diagonal;
    mCursors[kTopRight] = mCursors[kBottomLeft] = antiDiagonal;
    mCursors[kTop] = mCursors[kBottom] = vertical;
    mCursors[kRight] = mCursors[kLeft] = horizontal;
    mCursors[kMove] = cursorNamed("TPL_DragMouseCross_N");
    mCursors[kSkewCursor] = cursorNamed("skewcorsour");
    mScrollerObserver = ztq::NotificationCenter::defaultCenter().addObserver(
        ztq::kScrollerHideDidChangeNotification, nullptr,
        [this](ztq::Notification& n) {
            // The observer hears every scroll area, and the enclosing one is looked up at each
            // notice because the view may get a new parent. The null test matters outside a scroll
            // area, where two nulls would compare equal.
            if (n.sender != nullptr && n.sender == enclosingScrollView()) {
                scrollerHideDidChange();
            }
        },
        this);
}

PreviewBaseView::~PreviewBaseView() {
    // The registered callback captures `this`, so it must be gone before the view is.
    ztq::NotificationCenter::defaultCenter().removeObservers(this);
}

// Walks up the parents because the scroll area's viewport lies between it and this view. Returns
// the nearest one, or null.
QScrollArea* PreviewBaseView::enclosingScrollView() const {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

void PreviewBaseView::setPreviewImage(const QImage& image) {
    mPreviewImage = image;
    // A new picture normally returns to the fitted size. In the three edit modes the zoom is kept,
    // so replacing the picture does not throw the user out of the spot being edited.
    if (!mIsProcessingMode && !mIsTransformMode && !mIsRotateMode) {
        setScaleValue(1.0f);
    }
    update();
}

void PreviewBaseView::setIsUseHighQualityInDraw(bool v) {
    mIsUseHighQualityInDraw = v;
    update();
}

void PreviewBaseView::setIsTransformMode(bool v) {
    mDegreeForRotate = 0;
    // In ratios of the picture, this is the whole of it.
    mRatioOfCrop = {0, 0, 1, 1};
    mIsTransformMode = v;
    update();
}

// Posts nothing, like `setRatioOfCrop`; the notifications come from the mouse handlers. An
// observer can therefore set a value here without causing another notice.
void PreviewBaseView::setDegreeForRotate(float degree) {
    mDegreeForRotate = degree;
    update();
}

void PreviewBaseView::setRatioOfCrop(const RectU& ratio) {
    mRatioOfCrop = ratio;
    update();
}

bool PreviewBaseView::isShowScroller() const {
    const QScrollArea* area = enclosingScrollView();
    if (area == nullptr) {
        return false;
    }
    // Visibility is asked relative to the area, so the answer is also right before the window
    // itself is on screen.
    const QScrollBar* v = area->verticalScrollBar();
    const QScrollBar* h = area->horizontalScrollBar();
    // The scroll area shows and hides its bars through their containers.
    return (v != nullptr && v->isVisibleTo(area)) || (h != nullptr && h->isVisibleTo(area));
}

RectU PreviewBaseView::visibleRect() const {
    const QScrollArea* area = enclosingScrollView();
    QRect visible = rect();
    if (area != nullptr && area->viewport() != nullptr) {
        // A scrolled document has a negative position: at (-100, -50) in a 300 by 200 viewport the
        // visible part starts at (100, 50). The intersection cuts off any viewport space beyond
        // the view.
        visible &= QRect(-pos(), area->viewport()->size());
    }
    return {double(visible.x()), double(visible.y()), double(visible.width()), double(visible.height())};
}

RectU PreviewBaseView::drawImageRc() const {
    return pictureRect({double(width()), double(height())}, mSrcFitImageSize, mScaleValue, hasPicture());
}

RectU PreviewBaseView::drawCropRect() const {
    if (!hasPicture()) {
        return {};
    }
    return cropRect(drawImageRc(), mRatioOfCrop);
}

// Placed by the visible part and not by the picture, so the grip does not scroll away in a zoomed
// page. The normal image gives the size for the highlighted one too.
RectU PreviewBaseView::drawSkewRect() const {
    return skewRect(visibleRect(), {double(mSkewImage.width()), double(mSkewImage.height())});
}

// Uses the real image size, so zooming does not change the smallest crop allowed.
SizeU PreviewBaseView::ratioOfCropMinSize() const {
    return PreviewGeometry::ratioOfCropMinSize(mRealImageSize);
}

int PreviewBaseView::knobUnderPoint(PointU p) const {
    return PreviewGeometry::knobUnderPoint(drawCropRect(), p);
}

// Stores the scale as given, without limiting it; the wheel handler passes its value through
// `wheelScale` first. Outside a scroll area with a parent there is nothing to resize, so only the
// value is kept and a repaint asked for.
void PreviewBaseView::setScaleValue(float scale) {
    mScaleValue = scale;
    QScrollArea* area = enclosingScrollView();
    QWidget* pane = area != nullptr ? area->parentWidget() : nullptr;
    if (area == nullptr || pane == nullptr) {
        update();
        return;
    }
    area->resize(pane->size());
    const QSize paneSize = pane->size();
    if (scale == 1.0f) {
        // Qt ignores a resize to the current size. Going through zero makes the next call a real
        // change, so the scroll area lays out its document and bars anew.
        resize(0, 0);
        resize(paneSize);
        showOrHideBars(area);
    } else {
        // The visible part and the old size must be read before the resize, since the new scroll
        // position is worked out from them.
        const RectU visible = visibleRect();
        const SizeU oldSize{double(width()), double(height())};
        // Sizes derive from the pane and not from the current size, so repeated zooming does not
        // add up errors: a pane 800 wide at 1.5 gives 1200.
        const SizeU newSize{std::floor(paneSize.width() * scale), std::floor(paneSize.height() * scale)};
        resize(int(newSize.width), int(newSize.height));
        showOrHideBars(area);
        const PointU origin = zoomScrollPoint(visible, oldSize, newSize);
        // A scroll bar limits its value to its current range, so this has to come after the resize
        // and the bar update.
        area->horizontalScrollBar()->setValue(int(std::lround(origin.x)));
        area->verticalScrollBar()->setValue(int(std::lround(origin.y)));
    }
    // The bars come and go with the size; the hand follows them.
    scrollerHideDidChange();
    update();
}

// Records the shape and sets it on both viewport and view. The hover cursors in `updateCursor`
// bypass this, so the recorded shape does not change with them.
void PreviewBaseView::setDocumentCursor(Qt::CursorShape shape) {
    mDocumentCursor = shape;
    if (QScrollArea* area = enclosingScrollView()) {
        area->viewport()->setCursor(shape);
    }
    setCursor(shape);
}

void PreviewBaseView::scrollerHideDidChange() {
    setDocumentCursor(isShowScroller() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The parent's coordinates stay put while panning moves this view, which makes them fit for
// measuring a pan.
PointU PreviewBaseView::superviewPoint(const QPointF& local) const {
    const QPointF p = parentWidget() != nullptr ? mapToParent(local) : local;
    return {p.x(), p.y()};
}

void PreviewBaseView::post(const char* name) {
    ztq::NotificationCenter::defaultCenter().post(name, this);
}

void PreviewBaseView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const PointU p{event->position().x(), event->position().y()};
    if (mIsTransformMode && hasPicture()) {
        // Crop handles are tried first, then the angle grip; a press that hits neither becomes a
        // pan. The order settles which one wins where they overlap.
        const int knob = knobUnderPoint(p);
        if (knob >= 0) {
            // Qt's implicit grab sends the moves and the release here until the button is up.
            mDrag = Drag::Crop;
            mKnob = knob;
            // The crop and the press point at the start are kept, so that each move is computed
            // from them and not from the previous step. Limits hit on the way therefore leave no
            // lasting offset.
            mCrop0 = drawCropRect();
            mPress = p;
            mMouseTracking = true;
            return;
        }
        if (drawSkewRect().contains(p)) {
            mDrag = Drag::Angle;
            // The angle works the other way: each move adds the distance since the last one, so
            // just the last x is needed.
            mLastX = p.x;
            mMouseTracking = true;
            return;
        }
    }
    // Pan is entered even when nothing can scroll; the move handler then does nothing at a scale
    // of 1.
    mDrag = Drag::Pan;
    if (isShowScroller()) {
        mMouseDragLastPoint = superviewPoint(event->position());
        setDocumentCursor(Qt::ClosedHandCursor);
    } else {
        setDocumentCursor(Qt::ArrowCursor);
    }
}

// The drag is worked out in view coordinates but stored as a ratio of the picture, so the crop
// keeps its place when the zoom changes.
void PreviewBaseView::applyCropDrag(PointU p) {
    const RectU picture = drawImageRc();
    const RectU crop = dragCrop(mKnob, mCrop0, picture, ratioOfCropMinSize(), mPress, p);
    setRatioOfCrop(PreviewGeometry::ratioOfCrop(crop, picture));
    post(kRatioOfCropDidChangeNotification);
}

void PreviewBaseView::mouseMoveEvent(QMouseEvent* event) {
    const PointU p{event->position().x(), event->position().y()};
    switch (mDrag) {
        case Drag::Crop:
            applyCropDrag(p);
            return;
        case Drag::Angle:
            // The last x must be updated after this use, or the same distance would be added again
            // at the next move.
            setDegreeForRotate(float(dragDegree(mDegreeForRotate, p.x - mLastX)));
            mLastX = p.x;
            post(kDegreeForRotateDidChangeNotification);
            return;
        case Drag::Pan:
            if (mScaleValue > 1.0f) {
                const PointU now = superviewPoint(event->position());
                if (const auto step = panStep(mMouseDragLastPoint, now);
                    step && enclosingScrollView() != nullptr) {
                    // Moving the document by the step is scrolling the other way.
                    QScrollArea* area = enclosingScrollView();
                    // A step of 10 to the right lowers the bar's value by 10, which makes the page
                    // follow the hand.
                    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() -
                                                          int(step->x));
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - int(step->y));
                    update();
                }
                // Recorded at every event: the view moved under the pointer.
                mMouseDragLastPoint = superviewPoint(event->position());
            }
            return;
        case Drag::None:
            updateCursor(p);
            return;
    }
}

void PreviewBaseView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const PointU p{event->position().x(), event->position().y()};
    // The kind is saved before the reset because the steps below still depend on it, while
    // `updateCursor` must already see the drag as finished.
    const Drag drag = mDrag;
    mDrag = Drag::None;
    mMouseTracking = false;
    if (drag == Drag::Crop) {
        // Applies the release position as a last step, with its notification, in case it differs
        // from the last move.
        applyCropDrag(p);
    } else if (drag == Drag::Pan) {
        setDocumentCursor(isShowScroller() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    updateCursor(p);
}

void PreviewBaseView::wheelEvent(QWheelEvent* event) {
    if (hasPicture() && (event->modifiers() & Qt::ControlModifier)) {
        // Qt reports 120 units for one notch of a common wheel. Finer devices send less, so the
        // value may be a fraction: 60 gives 0.5.
        const double notches = event->angleDelta().y() / 120.0;
        setScaleValue(float(wheelScale(mScaleValue, notches)));
        post(kScrollWheelDidChangeNotification);
        event->accept();
        return;
    }
    // Left to the parents, so a plain wheel turn scrolls the area.
    event->ignore();
}

void PreviewBaseView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!mMouseTracking && mIsTransformMode) {
        setCursor(Qt::ArrowCursor);
    }
}

// Works in transform mode only; otherwise the document cursor stays as it was set.
void PreviewBaseView::updateCursor(PointU p) {
    if (!mIsTransformMode) {
        return;
    }
    const int knob = knobUnderPoint(p);
    int chosen = knob;
    if (knob < 0 && drawSkewRect().contains(p)) {
        chosen = kSkewCursor;
    }
    if (chosen >= 0 && mCursors[size_t(chosen)]) {
        setCursor(*mCursors[size_t(chosen)]);
    } else {
        // Also reached for a handle whose cursor image is missing; clearing the choice means its
        // grip is not highlighted either.
        chosen = -1;
        setCursor(isShowScroller() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    // A handle can lie in a scrolled-off part, and a release can arrive from outside the view
    // because of the mouse grab. Both end with the plain arrow.
    if (!mMouseTracking && !visibleRect().contains(p)) {
        chosen = -1;
        setCursor(Qt::ArrowCursor);
    }
    const bool move = chosen == kMove;
    const bool skew = chosen == kSkewCursor;
    // Hover moves come often, so a repaint is requested only when a highlight changes.
    if (move != mIsCropMoveCursor || skew != mIsSkewCursor) {
        mIsCropMoveCursor = move;
        mIsSkewCursor = skew;
        update();
    }
}

// The image's cache key reveals a replaced or altered picture without comparing pixels. The
// reference points at the member and its content changes with the next rescaling.
const QImage& PreviewBaseView::scaledPicture(QSize size) {
    // Scaled once per size and quality, so that a drag repaints from a picture of the
    // drawn size and not from the whole page.
    if (mScaledPicture.size() != size || mScaledKey != mPreviewImage.cacheKey() ||
        mScaledHighQuality != mIsUseHighQualityInDraw) {
        mScaledPicture =
            mPreviewImage.scaled(size, Qt::IgnoreAspectRatio,
                                 mIsUseHighQualityInDraw ? Qt::SmoothTransformation : Qt::FastTransformation);
        mScaledKey = mPreviewImage.cacheKey();
        mScaledHighQuality = mIsUseHighQualityInDraw;
    }
    return mScaledPicture;
}

void PreviewBaseView::paintEvent(QPaintEvent*) {
    if (!hasPicture()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, mIsUseHighQualityInDraw);
    const RectU picture = drawImageRc();
    const QRectF pic = toQ(picture);
    painter.save();
    if (mIsTransformMode) {
        // The clip is set before the rotation and so stays upright: corners turned out of the
        // picture's rectangle are cut off. The two translations make the centre the pivot.
        painter.setClipRect(pic);
        painter.translate(pic.center());
        painter.rotate(mDegreeForRotate);
        painter.translate(-pic.center());
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(pic.topLeft(), scaledPicture(QSize(int(picture.width), int(picture.height))));
    // Drops the rotation and the clip, so the overlay below is drawn upright and may cover the
    // whole view.
    painter.restore();
    if (!mIsTransformMode) {
        return;
    }
    const QColor frame(26, 167, 220, int(std::lround(0.7 * 255)));
    // The four bands around the picture.
    const QColor dim(0, 0, 0, 128);
    const QRectF all(rect());
    // The top and bottom bands take the full width and the side bands just the picture's height.
    // The colour is translucent, so an overlap would show as darker corners.
    painter.fillRect(QRectF(all.left(), all.top(), all.width(), pic.top() - all.top()), dim);
    painter.fillRect(QRectF(all.left(), pic.bottom(), all.width(), all.bottom() - pic.bottom()), dim);
    painter.fillRect(QRectF(all.left(), pic.top(), pic.left() - all.left(), pic.height()), dim);
    painter.fillRect(QRectF(pic.right(), pic.top(), all.right() - pic.right(), pic.height()), dim);

    const RectU crop = drawCropRect();
    const QRectF c = toQ(crop);
    // A 2-point frame inside the crop rectangle.
    painter.fillRect(QRectF(c.left(), c.top(), c.width(), 2), frame);
    painter.fillRect(QRectF(c.left(), c.bottom() - 2, c.width(), 2), frame);
    // The side strips start 2 lower and are 4 shorter than the crop, because the horizontal strips
    // have already painted the corners in the same translucent colour.
    painter.fillRect(QRectF(c.left(), c.top() + 2, 2, c.height() - 4), frame);
    painter.fillRect(QRectF(c.right() - 2, c.top() + 2, 2, c.height() - 4), frame);

    painter.save();
    // Keeps the grid lines and the move grip inside a crop that is smaller than the grip.
    painter.setClipRect(c);
    for (double x : gridLines(crop.x, crop.width)) {
        painter.fillRect(QRectF(x, c.top(), 1, c.height()), frame);
    }
    for (double y : gridLines(crop.y, crop.height)) {
        painter.fillRect(QRectF(c.left(), y, c.width(), 1), frame);
    }
    const QPixmap& move = mIsCropMoveCursor ? mCropMoveImageOver : mCropMoveImage;
    if (!move.isNull()) {
        painter.drawPixmap(toQ(knobRects(crop)[kMove]), move, QRectF(move.rect()));
    }
    painter.restore();
    const QPixmap& skew = mIsSkewCursor ? mSkewImageOver : mSkewImage;
    if (!skew.isNull()) {
        // Drawn after the clip is removed, since the angle grip may lie outside the crop, and
        // last, so it stays on top.
        painter.drawPixmap(toQ(drawSkewRect()), skew, QRectF(skew.rect()));
    }
}

}  // namespace qmk
