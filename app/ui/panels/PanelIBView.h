// The start screen's panel grids.
//
//   VuIBView     the application's image browser: 6-point gradient strips at the top and
//                bottom edges that fade the content into the background colour
//   PanelIBView  a grid of panel pictures that keeps its own click selection in the
//                panels' isSelected flags, shows the shared hover buttons over the panel
//                under the pointer, renames a panel by a click on its title, and posts
//                "kPanelIBViewClickCellNotification" {"ClickCellIndexKey": index} on a
//                click or Space
//
// The hover buttons and the title editor are shared by all grids (PanelStatics); a
// reload, scroll or frame change of a grid removes its buttons and commits its edit.
// Main thread only.
#pragma once

#include <QColor>

#include <cstdint>
#include <functional>
#include <optional>

#include "PanelIBCell.h"
#include "imagebrowser/ImageBrowserView.h"

namespace ztq {

inline constexpr const char* kPanelIBViewClickCellNotification = "kPanelIBViewClickCellNotification";
inline constexpr const char* kClickCellIndexKey = "ClickCellIndexKey";

class VuIBView : public ImageBrowserView {
public:
    static constexpr double kShadowHeight = 6;

    // A gradient strip in the view's visible area (y up): `startColour` at its bottom
    // edge, `endColour` at its top.
    struct GradientStrip {
        RectU frame;
        QColor startColour;
        QColor endColour;
    };

    explicit VuIBView(QWidget* parent = nullptr);

    uint32_t shadowColor() const { return mShadowColor; }
    void setShadowColor(uint32_t rgb);
    const std::optional<GradientStrip>& topShadow() const { return mTopShadow; }
    const std::optional<GradientStrip>& bottomShadow() const { return mBottomShadow; }

    // The first visible item whose frame holds the point; `frame` gets the frame of the
    // last item tested (zero when none).
    std::size_t indexAtPoint(PointU point, RectU* frame = nullptr) const;

    // Makes the strips (the view reached a window).
    virtual void viewDidMoveToWindow();
    // Takes the view out of its parent and drops the strips.
    virtual void removeFromSuperview();

protected:
    void drawForeground(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutStrips();

    uint32_t mShadowColor = 0x000000;
    std::optional<GradientStrip> mTopShadow;
    std::optional<GradientStrip> mBottomShadow;
};

class PanelIBView : public VuIBView {
public:
    explicit PanelIBView(QWidget* parent = nullptr);
    ~PanelIBView() override;

    // How many panels a Ctrl-click selection may hold (the job grid: 0).
    int selectableNumber() const { return mSelectableNumber; }
    void setSelectableNumber(int number) { mSelectableNumber = number; }

    // The panel of an item, null outside the items.
    qmk::PanelModel* panelAtIndex(std::size_t index) const;
    PanelIBCell* panelCellAtIndex(std::size_t index) const;

    IndexSet cellSelectionIndexes() const;
    // Renders every panel whose flag changes again and reloads when any changed.
    void setCellSelectionIndexes(const IndexSet& indexes);

    void showTools(PanelIBCell* cell);
    // Removes the hover buttons that sit in `view` (every one for null).
    static void hideTools(PanelIBView* view);
    // Commits a running title edit. Always true.
    static bool hideFieldEditor();
    void showFieldEditor(PanelIBCell* cell);
    // Hover from the pointer's document point (the cursor's when none).
    void updateMouseByMove(std::optional<PointU> point = std::nullopt);
    void recalcToolTipArea();
    // No panel shows a tool tip until the areas are recalculated.
    void removeAllToolTips() { mToolTipAreas.clear(); }
    void didScroll();

    void reloadData() override;
    Qt::DropActions draggingSourceOperationMask(bool isLocal) const override;

    // Stand-ins for the application delegate: the setting window for [panel type, index]
    // and the tool tip of a panel (the grid's tool-tip areas carry the panel).
    void setOpenSettingWindow(std::function<void(int panelType, std::size_t index)> open) {
        mOpenSettingWindow = std::move(open);
    }
    const std::function<void(int, std::size_t)>& openSettingWindow() const { return mOpenSettingWindow; }
    void setToolTipProvider(std::function<QString(qmk::PanelModel*)> provider) {
        mToolTipProvider = std::move(provider);
    }
    struct ToolTipArea {
        RectU frame;
        std::shared_ptr<qmk::PanelModel> panel;
    };
    const std::vector<ToolTipArea>& toolTipAreas() const { return mToolTipAreas; }

    // True while the application runs a modal window: the grid then paints nothing.
    static bool isRunningModal();

protected:
    std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(
        const std::shared_ptr<ImageBrowserItem>& item) override;
    QImage draggedImage() override;

    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void postClick(std::size_t index);
    void showFieldEditorAtIndex(std::size_t index);
    void scheduleToolTipArea();
    // The index whose hover area (item frame, image frame and visible rectangle) holds
    // the point.
    std::size_t hoverIndexAt(PointU point) const;

    int mSelectableNumber = 0;
    std::size_t mHoverIndex = kNotFound;
    std::function<void(int, std::size_t)> mOpenSettingWindow;
    std::function<QString(qmk::PanelModel*)> mToolTipProvider;
    std::vector<ToolTipArea> mToolTipAreas;
};

}  // namespace ztq
