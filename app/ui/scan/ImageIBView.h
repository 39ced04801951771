// The scanning screen's page strip: one thumbnail cell per scanned page.
//
//   ImageIBCell   the image frame (the cell size less 16, shaped like the page, centred in
//                 the image part), the selection frame 8 around it; the selection layer
//                 fills the cell (218, 218, 218) and borders the page the preview shows
//                 2 points wide in (253, 161, 40); the foreground fills the title of a
//                 page in the strip's selection, else outlines its image
//   ImageIBView   pages are dragged, and deleted by key, only while isValidMouseDragged
//                 (the job reviews its pages); Tab keeps the selection it had
//
// The cells' pages are the items' PanelModels (their isSelected marks the shown page).
// Main thread only.
#pragma once

#include <QColor>

#include "PanelIBView.h"

namespace qmk {

class PanelModel;

class ImageIBCell : public ztq::ImageBrowserCell {
public:
    static constexpr double kImageInset = 16;
    static constexpr double kSelectionOutset = 8;
    static constexpr double kShownBorderWidth = 2;
    static QColor layerColor() { return {218, 218, 218}; }
    static QColor shownBorderColor() { return {253, 161, 40}; }

    // The page of the cell, null when the item is not a panel.
    PanelModel* page() const;

    ztq::RectU imageFrame() const override;
    ztq::RectU selectionFrame() const override;
    void drawLayer(LayerType type, QPainter& painter) override;
};

class ImageIBView : public ztq::VuIBView {
public:
    explicit ImageIBView(QWidget* parent = nullptr);

    bool isValidMouseDragged() const { return mIsValidMouseDragged; }
    void setIsValidMouseDragged(bool on) { mIsValidMouseDragged = on; }
    // The last press in the strip hit a page.
    static bool isHitTestCell() { return sIsHitTestCell; }

    // Pages are only reordered inside the strip.
    Qt::DropActions draggingSourceOperationMask(bool isLocal) const override;

protected:
    std::unique_ptr<ztq::ImageBrowserCell> newCellForRepresentedItem(
        const std::shared_ptr<ztq::ImageBrowserItem>& item) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool mIsValidMouseDragged = false;
    static inline bool sIsHitTestCell = false;
};

}  // namespace qmk
