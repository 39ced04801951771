// The page strip's cells (frames, layers probed on the painted strip) and its mouse and
// key rules, on the real view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "ImageIBView.h"
#include "PanelIBCell.h"
#include "PanelModel.h"

namespace qmk {
namespace {

using ztq::IndexSet;
using ztq::RectU;

// Serves as both data source and delegate, and only records what the strip reports. A removal is
// noted but the pages stay, so a test can go on with the same items after Delete.
class Pages : public ztq::ImageBrowserDataSource, public ztq::ImageBrowserDelegate {
public:
    std::size_t numberOfItemsInImageBrowser(ztq::ImageBrowserView*) override { return pages.size(); }
    std::shared_ptr<ztq::ImageBrowserItem> itemAtIndex(ztq::ImageBrowserView*, std::size_t i) override {
        // The item is new at each call but holds the shared PanelModel, which lets a test change a
        // page's state through pages[i].
        return std::make_shared<ztq::PanelItem>(pages[i]);
    }
    void imageBrowserSelectionDidChange(ztq::ImageBrowserView*) override { ++selectionChanges; }
    void removeItemsAtIndexes(ztq::ImageBrowserView*, const IndexSet& indexes) override {
        removed.push_back(indexes);
    }

    std::vector<std::shared_ptr<PanelModel>> pages;
    int selectionChanges = 0;
    std::vector<IndexSet> removed;
};

std::shared_ptr<PanelModel> page(int w, int h, const char* title) {
    auto p = std::make_shared<PanelModel>();
    QImage thumb(w, h, QImage::Format_RGB32);
    // This dark grey differs from the white background, the 218 grey fill and the orange border,
    // so one probed pixel tells which layer lies on top.
    thumb.fill(qRgb(40, 40, 40));
    p->setDispImage(thumb);
    p->setDispImageTitle(title);
    return p;
}

class ImageIBViewTest : public ::testing::Test {
protected:
    // One upright and one wide page, so both ways of fitting are covered. At 160 wide the strip
    // has no room for two 100-point cells side by side, which puts the pages one above the other.
    // The source and the cell settings come before reloadData, which makes the strip ask for the
    // items.
    void SetUp() override {
        pages.pages = {page(50, 100, "1"), page(100, 50, "2")};
        strip.setDataSource(&pages);
        strip.setDelegate(&pages);
        strip.setBackgroundColor(Qt::white);
        strip.setAllowsMultipleSelection(true);
        strip.setAllowsEmptySelection(false);
        strip.setCellsStyleMask(ztq::ImageBrowserView::kCellsStyleTitled);
        strip.setIntercellSpacing({10, 8});
        strip.setCellSize({100, 100});
        strip.resize(160, 600);
        strip.show();
        strip.reloadData();
    }
    // Gives null when the strip made another kind of cell; the first test asserts against that
    // before using it.
    ImageIBCell* cell(std::size_t i) { return dynamic_cast<ImageIBCell*>(strip.cellForItemAtIndex(i)); }
    // Takes viewport points as image pixels, which matches at a device pixel ratio of 1.
    QColor at(const QImage& shot, double x, double y) { return shot.pixelColor(int(x), int(y)); }
    QPointF centre(std::size_t i) { return strip.viewportRect(strip.itemFrameAtIndex(i)).center(); }
    // `buttons` is the state after the event: left for a press or a move, none for a release. The
    // event goes to the viewport, where a scroll area gets its mouse input, and sendEvent returns
    // once it is handled, so results can be checked at once.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, strip.viewport()->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(strip.viewport(), &e);
    }

    // Declared before the strip, which is given its address, so it outlives the strip.
    Pages pages;
    ImageIBView strip;
};

TEST_F(ImageIBViewTest, ImageFrameIsTheCellLess16ShapedLikeThePage) {
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(strip.draggingSourceOperationMask(true), Qt::DropActions(Qt::IgnoreAction));
    struct Case {
        std::size_t index;
        double w, h;
    };
    // 100 - 16 leaves 84 for the longer side: the 50 x 100 page becomes 42 x 84 and the 100 x 50
    // page 84 x 42.
    for (const Case c : {Case{0, 84 * 0.5, 84}, Case{1, 84, 84 * 0.5}}) {
        const RectU f = strip.itemFrameAtIndex(c.index);
        const RectU image = cell(c.index)->imageFrame();
        EXPECT_EQ(image.width, c.w);
        EXPECT_EQ(image.height, c.h);
        // Centred across the item, and in the 100-high image part at the item's top.
        EXPECT_EQ(image.x, std::ceil(f.x + (f.width - c.w) / 2));
        // Item frames have y growing upwards, so the image part starts 100 below the item's top
        // edge. The wide page then sits (100 - 42) / 2 = 29 above that, the upright one 8.
        EXPECT_EQ(image.y, std::ceil(f.y + f.height - 100 + (100 - c.h) / 2));
        // A negative inset enlarges: the upright page's 42 x 84 frame gives a 58 x 100 selection.
        EXPECT_EQ(cell(c.index)->selectionFrame(), image.insetBy(-8, -8));
    }
}

// Two separate states meet here: the strip's own selection decides whether the layer is drawn, and
// the page model's isSelected whether it has a border.
TEST_F(ImageIBViewTest, SelectionLayerBordersOnlyTheShownPage) {
    pages.pages[0]->setIsSelected(true);  // the page in the preview
    strip.setSelectionIndexes({0}, false);
    QImage shot = strip.viewport()->grab().toImage();
    const QRectF c0 = strip.viewportRect(strip.itemFrameAtIndex(0));
    const QRectF image0 = strip.viewportRect(cell(0)->imageFrame());
    const QRectF title0 = strip.viewportRect(cell(0)->titleFrame());
    // The probes at the left edge, 30 points down, stay clear of the centred picture: offsets 0
    // and 1 fall on the border and 4 on the fill.
    EXPECT_EQ(at(shot, c0.left(), c0.top() + 30), QColor(253, 161, 40)) << "2-point border";
    EXPECT_EQ(at(shot, c0.left() + 1, c0.top() + 30), QColor(253, 161, 40));
    EXPECT_EQ(at(shot, c0.left() + 4, c0.top() + 30), QColor(218, 218, 218)) << "cell filled";
    EXPECT_EQ(at(shot, image0.center().x(), image0.center().y()), QColor(40, 40, 40)) << "the page over it";
    EXPECT_EQ(at(shot, title0.left() + 3, title0.center().y()), QColor(218, 218, 218))
        << "selected title filled";

    // Selected in the strip but not shown: filled, no border. Not selected: no layer, a
    // 1-point frame around the picture.
    pages.pages[0]->setIsSelected(false);
    // Page 1 is now the shown one but is not selected in the strip, so it proves that isSelected
    // alone draws no layer.
    pages.pages[1]->setIsSelected(true);
    strip.viewport()->repaint();
    shot = strip.viewport()->grab().toImage();
    EXPECT_EQ(at(shot, c0.left(), c0.top() + 30), QColor(218, 218, 218));
    const QRectF c1 = strip.viewportRect(strip.itemFrameAtIndex(1));
    const QRectF image1 = strip.viewportRect(cell(1)->imageFrame());
    EXPECT_EQ(at(shot, c1.left(), c1.top() + 30), QColor(Qt::white)) << "no selection layer";
    // One point left of the picture lies on the outline; three points left is background again,
    // which limits its width.
    EXPECT_EQ(at(shot, image1.left() - 1, image1.center().y()), QColor(218, 218, 218)) << "outline";
    EXPECT_EQ(at(shot, image1.left() - 3, image1.center().y()), QColor(Qt::white));
}

TEST_F(ImageIBViewTest, DeleteAndDragOnlyWithReviewTabKeepsTheSelection) {
    // Both pages are selected first, so a selection that collapses to one page can be told from
    // one that is kept.
    strip.setSelectionIndexes({0, 1}, false);
    const QPointF first = centre(0);

    // Without review: Delete does nothing, a drag from a page is no drag (the release
    // collapses the selection to the pressed page), a band from the background selects.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        QTest::keyClick(&strip, key);
    }
    EXPECT_TRUE(pages.removed.empty());
    // The press alone must not decide the selection of an already selected page, since it may
    // begin a drag; the release does. The 40-point move is well past Qt's default drag distance.
    mouse(QEvent::MouseButtonPress, first, Qt::LeftButton);
    EXPECT_TRUE(ImageIBView::isHitTestCell());
    mouse(QEvent::MouseMove, first + QPointF(0, 40), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, first + QPointF(0, 40), Qt::NoButton);
    EXPECT_EQ(strip.selectionIndexes(), (IndexSet{0}));
    // The lower left corner lies under both pages, so the press hits no cell. The band then runs
    // up to the top right and crosses both.
    const QPointF below(5, strip.viewport()->height() - 5);
    mouse(QEvent::MouseButtonPress, below, Qt::LeftButton);
    EXPECT_FALSE(ImageIBView::isHitTestCell());
    mouse(QEvent::MouseMove, QPointF(150, 1), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(150, 1), Qt::NoButton);
    EXPECT_EQ(strip.selectionIndexes(), (IndexSet{0, 1}));

    // With review: the move from a selected page starts a drag (refused here: the strip
    // offers no operation and does not reorder), so both pages stay selected.
    strip.setIsValidMouseDragged(true);
    mouse(QEvent::MouseButtonPress, first, Qt::LeftButton);
    mouse(QEvent::MouseMove, first + QPointF(0, 40), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, first + QPointF(0, 40), Qt::NoButton);
    EXPECT_EQ(strip.selectionIndexes(), (IndexSet{0, 1}));
    // One key press gives a single request holding both indexes, not one for each page.
    QTest::keyClick(&strip, Qt::Key_Delete);
    ASSERT_EQ(pages.removed.size(), 1u);
    EXPECT_EQ(pages.removed[0], (IndexSet{0, 1}));

    // hasFocus is true only in the active window, so the window is activated before the focus is
    // set.
    QApplication::setActiveWindow(&strip);
    strip.setFocus();
    ASSERT_TRUE(strip.hasFocus());
    // The count is compared as well as the indexes, so a change that ends at the same selection
    // would still be noticed.
    const int changes = pages.selectionChanges;
    QTest::keyClick(&strip, Qt::Key_Tab);
    EXPECT_TRUE(strip.hasFocus());
    EXPECT_EQ(strip.selectionIndexes(), (IndexSet{0, 1}));
    EXPECT_EQ(pages.selectionChanges, changes);
}

}  // namespace
}  // namespace qmk
