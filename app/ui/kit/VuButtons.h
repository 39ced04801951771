// The application's buttons and segmented control: thin widgets whose look is their cell's
// (VuCells.h). Frames go through ViewFrames (y-up).
//
//   VuCellButton        a button drawn by its cell, with no platform focus ring
//   VuButton            + rollover while the mouse is over it, cleared whenever it or an
//                       ancestor changes frame; tool tip from the cell's toolTipString
//   VuToolButton        + can leave the keyboard focus chain
//   VuMenuButton        + pops up its menu from its rightmost 34 points or on Up/Down
//   VuSegmentedControl  segments drawn by VuSegmentedCell, 31 high
//   setBestWidth        sizes a button to its title by the kit, keeping its right edge
#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "VuCells.h"
#include "foundation/NotificationCenter.h"

namespace ztq {

class VuCellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VuCellButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent = nullptr);
    ~VuCellButton() override;

    VuButtonCell* cell() const { return mCell.get(); }
    template <class Cell>
    Cell* cellAs() const {
        return dynamic_cast<Cell*>(mCell.get());
    }
    // The state the cell draws from.
    virtual ControlState controlState() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<VuButtonCell> mCell;
};

class VuButton : public VuCellButton {
    Q_OBJECT
public:
    explicit VuButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent = nullptr);
    ~VuButton() override;

    bool isRollOverState() const { return mIsRollOverState; }
    void setIsRollOverState(bool on);
    // The cell's tool tip (an image cell's), else empty.
    QString stringForToolTip() const;
    ControlState controlState() const override;

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool mIsRollOverState = false;
    NotificationCenter::ObserverId mFrameObserver = 0;
};

class VuToolButton : public VuCellButton {
    Q_OBJECT
public:
    explicit VuToolButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent = nullptr);

    bool excludeKeyViewLoop() const { return mExcludeKeyViewLoop; }
    // Excluded, the button takes no Tab focus (it still takes a click's).
    void setExcludeKeyViewLoop(bool exclude);
    bool canBecomeKeyView() const;

private:
    bool mExcludeKeyViewLoop = false;
    Qt::FocusPolicy mPolicy;
};

class VuMenuButton : public VuButton {
    Q_OBJECT
public:
    static constexpr int kMenuPartWidth = 34;
    static constexpr int kMenuFontSize = 13;
    explicit VuMenuButton(std::unique_ptr<VuButtonCell> cell, QWidget* parent = nullptr);

    QMenu* btnMenu() const { return mBtnMenu.get(); }
    void setBtnMenu(std::unique_ptr<QMenu> menu);
    // Where the menu's top-left goes, in the button's coordinates.
    QPoint menuOrigin() const;
    void showBtnMenu();
    ControlState controlState() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<QMenu> mBtnMenu;
    bool mMenuShown = false;
};

// Resizes a button whose cell has a size calculator (coloured push, arrow, menu) to its
// best size for the title, keeping the right edge and the y of the origin.
void setBestWidth(QAbstractButton* button);

// Segments chosen one at a time by click, or by Left/Right (key segment) and Space.
class VuSegmentedControl : public QWidget {
    Q_OBJECT
    // -1 when none is selected.
    Q_PROPERTY(int selectedSegment READ selectedSegment WRITE setSelectedSegment)
public:
    explicit VuSegmentedControl(QWidget* parent = nullptr);
    ~VuSegmentedControl() override;

    void setSegments(std::vector<Segment> segments);
    const std::vector<Segment>& segments() const { return mSegments; }
    int segmentCount() const { return static_cast<int>(mSegments.size()); }
    int selectedSegment() const;
    void setSelectedSegment(int index);
    void setEnabledForSegment(int index, bool enabled);
    int keySegment() const { return mKeySegment; }
    int highlightedSegment() const { return mHighlighted; }
    ControlState controlState() const;
    // Drawing flags of segment i as the control draws them now.
    uint32_t segmentFlags(int i) const;
    // The segment at a point in widget (y-down) coordinates, -1 for none.
    int segmentAt(QPoint point) const;

signals:
    void segmentSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepHeight();
    std::vector<Segment> mSegments;
    NotificationCenter::ObserverId mFrameObserver = 0;
    int mHighlighted = -1;
    int mKeySegment = 0;
};

}  // namespace ztq
