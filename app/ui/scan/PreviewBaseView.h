// The scanning screen's large preview: the document of a scroll area with drawn scrollers.
// It fits the page into the pane, zooms 1 to 4 times (the zoom slider, or Ctrl + wheel),
// pans a zoomed page with the hand, and in transform mode shows the crop rectangle with
// its grid and grips and turns the page by the angle grip. Crop and angle drags post
// "RatioOfCropDidChange" and "DegreeForRotateDidChange" (sender: the view) at every step;
// a wheel zoom posts "ScrollWheelDidChange".
#pragma once

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

#include "PreviewGeometry.h"
#include "foundation/NotificationCenter.h"

class QScrollArea;

namespace qmk {

inline constexpr char kScrollWheelDidChangeNotification[] = "ScrollWheelDidChange";
inline constexpr char kRatioOfCropDidChangeNotification[] = "RatioOfCropDidChange";
inline constexpr char kDegreeForRotateDidChangeNotification[] = "DegreeForRotateDidChange";

class PreviewBaseView : public QWidget {
public:
    explicit PreviewBaseView(QWidget* parent = nullptr);
    ~PreviewBaseView() override;

    void setPreviewImage(const QImage& image);
    const QImage& previewImage() const { return mPreviewImage; }
    bool hasPicture() const { return !mPreviewImage.isNull(); }

    bool isExpanded() const { return mIsExpanded; }
    void setIsExpanded(bool v) { mIsExpanded = v; }
    ztq::SizeU srcFitImageSize() const { return mSrcFitImageSize; }
    void setSrcFitImageSize(ztq::SizeU s) { mSrcFitImageSize = s; }
    ztq::SizeU realImageSize() const { return mRealImageSize; }
    void setRealImageSize(ztq::SizeU s) { mRealImageSize = s; }
    float scaleValue() const { return mScaleValue; }
    void setScaleValue(float scale);
    bool isUseHighQualityInDraw() const { return mIsUseHighQualityInDraw; }
    void setIsUseHighQualityInDraw(bool v);

    bool isProcessingMode() const { return mIsProcessingMode; }
    void setIsProcessingMode(bool v) { mIsProcessingMode = v; }
    bool isTransformMode() const { return mIsTransformMode; }
    // Resets the angle and the crop for on and off alike.
    void setIsTransformMode(bool v);
    bool isRotateMode() const { return mIsRotateMode; }
    void setIsRotateMode(bool v) { mIsRotateMode = v; }

    float degreeForRotate() const { return mDegreeForRotate; }
    void setDegreeForRotate(float degree);
    ztq::RectU ratioOfCrop() const { return mRatioOfCrop; }
    void setRatioOfCrop(const ztq::RectU& ratio);
    bool mouseTracking() const { return mMouseTracking; }

    bool isShowScroller() const;
    ztq::RectU drawImageRc() const;
    ztq::RectU drawCropRect() const;
    ztq::RectU drawSkewRect() const;
    ztq::SizeU ratioOfCropMinSize() const;
    int knobUnderPoint(ztq::PointU p) const;
    // The part of the view the scroll area shows (the whole view outside one).
    ztq::RectU visibleRect() const;
    QScrollArea* enclosingScrollView() const;
    // The cursor the view asked for last; the scroll area's viewport shows the document cursor.
    Qt::CursorShape documentCursor() const { return mDocumentCursor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Drag { None, Pan, Crop, Angle };

    void updateCursor(ztq::PointU p);
    void scrollerHideDidChange();
    void setDocumentCursor(Qt::CursorShape shape);
    void applyCropDrag(ztq::PointU p);
    ztq::PointU superviewPoint(const QPointF& local) const;
    void post(const char* name);
    const QImage& scaledPicture(QSize size);

    QImage mPreviewImage;
    bool mIsExpanded = false;
    ztq::SizeU mSrcFitImageSize;
    ztq::SizeU mRealImageSize;
    float mScaleValue = 1.0f;
    ztq::PointU mMouseDragLastPoint;
    bool mIsUseHighQualityInDraw = true;
    bool mIsProcessingMode = false;
    bool mIsTransformMode = false;
    bool mIsRotateMode = false;
    float mDegreeForRotate = 0;
    ztq::RectU mRatioOfCrop;
    bool mMouseTracking = false;
    QImage mScaledPicture;
    qint64 mScaledKey = 0;
    bool mScaledHighQuality = true;

    QPixmap mSkewImage, mSkewImageOver, mCropMoveImage, mCropMoveImageOver;
    // Indexed like the handles: 0-7 the crop cursors, kMove the move cursor; then the angle.
    std::array<std::optional<QCursor>, PreviewGeometry::kKnobCount + 1> mCursors;
    bool mIsCropMoveCursor = false;
    bool mIsSkewCursor = false;
    Qt::CursorShape mDocumentCursor = Qt::ArrowCursor;

    Drag mDrag = Drag::None;
    int mKnob = -1;
    ztq::RectU mCrop0;
    ztq::PointU mPress;
    double mLastX = 0;
    ztq::NotificationCenter::ObserverId mScrollerObserver = 0;
};

}  // namespace qmk
