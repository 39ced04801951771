/*
 * Drives real, exposed browser views with synthesised mouse, key and drag events, then checks the
 * selection, the recorded delegate calls, the painted pixels and the scroll position. One Model
 * acts as both data source and delegate, so a delete or a move changes the same list that the view
 * reads at its next reload. The fixture shows a 400 x 400 view, reloads it and then clears the
 * record; the click and drop positions in its tests rest on the grid this gives. Events are sent
 * synchronously, so results can be checked right after each one. A change made straight to the
 * model's list shows in a view only after reloadData.
 */
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "imagebrowser/ImageBrowserView.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

// Distinct from the view's reorder mark, so a test can tell what the delegate wrote from what the
// view added, and can build a drag that carries no mark at all.
constexpr const char* kTestItemsType = "application/x-test-items";

class TestItem : public ImageBrowserItem {
public:
    TestItem(QImage image, QString title) : mImage(std::move(image)), mTitle(std::move(title)) {}
    // Each call answers a new UID, so two reads of the same item never match and no test can use
    // it to recognise an item.
    QString imageUID() const override { return QUuid::createUuid().toString(); }
    QImage imageRepresentation() const override { return mImage; }
    QString imageTitle() const override { return mTitle; }

private:
    QImage mImage;
    QString mTitle;
};

QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    // QImage's size constructor leaves the pixels uninitialised, so the fill is what makes the
    // contents predictable.
    image.fill(colour);
    return image;
}

// A list the browser shows, with the delegate's calls recorded.
class Model : public ImageBrowserDataSource, public ImageBrowserDelegate {
public:
    // Each title is the item's starting index, which lets order() show where every item went after
    // a move. The images have the fixture's cell size, so they fill the image part exactly.
    explicit Model(int count) {
        for (int i = 0; i < count; ++i) {
            items.push_back(std::make_shared<TestItem>(solid(110, 110, Qt::darkGray), QString::number(i)));
        }
    }
    std::size_t numberOfItemsInImageBrowser(ImageBrowserView*) override { return items.size(); }
    std::shared_ptr<ImageBrowserItem> itemAtIndex(ImageBrowserView*, std::size_t i) override {
        // at() throws for an index beyond the list, so a view that reads past the count it was
        // given fails loudly instead of reading stray memory.
        return items.at(i);
    }

    void imageBrowserSelectionDidChange(ImageBrowserView* view) override {
        // The selection is read back from the view during the callback, so the record is right
        // only if the view updates its selection before it tells the delegate.
        selectionChanges.push_back(view->selectionIndexes());
    }
    void cellWasDoubleClickedAtIndex(ImageBrowserView*, std::size_t i) override { doubleClicks.push_back(i); }
    void cellWasRightClickedAtIndex(ImageBrowserView*, std::size_t i, QMouseEvent* e) override {
        rightClicks.push_back(i);
        EXPECT_NE(e, nullptr);
    }
    void backgroundWasRightClickedWithEvent(ImageBrowserView*, QMouseEvent*) override { ++backgroundClicks; }
    void removeItemsAtIndexes(ImageBrowserView*, const IndexSet& indexes) override {
        removed.push_back(indexes);
        // Erasing from the highest index down keeps the remaining indexes valid. For {1, 2},
        // erasing 1 first would shift the old item 3 to index 2 and remove it in place of item 2.
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
            items.erase(items.begin() + std::ptrdiff_t(*it));
        }
    }
    // Taken out from the highest index down, the destination lowered for every item taken
    // from before it, put back in their former order.
    bool moveItemsAtIndexes(ImageBrowserView*, const IndexSet& indexes, std::size_t destination) override {
        // Recorded before the destination is lowered below, so tests see the position exactly as
        // the view passed it, counted with the moved items still in place.
        moves.emplace_back(indexes, destination);
        std::vector<std::shared_ptr<TestItem>> taken;
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
            // The loop runs from the highest index down, so inserting at the front puts the taken
            // items back in ascending order.
            taken.insert(taken.begin(), items[*it]);
            items.erase(items.begin() + std::ptrdiff_t(*it));
            // With "1203456", indexes {0, 5} and destination 4, taking 5 leaves the destination
            // alone and taking 0 lowers it to 3; inserting "15" at 3 of "20346" gives "2031546".
            // Comparing with the lowered value stays right because the indexes fall: the next one
            // is below the current one, which is itself no higher than the lowered destination.
            if (*it < destination) {
                --destination;
            }
        }
        items.insert(items.begin() + std::ptrdiff_t(destination), taken.begin(), taken.end());
        // True tells the view that the items moved, upon which it reloads and selects them at
        // their new places.
        return true;
    }
    std::size_t writeItemsAtIndexes(ImageBrowserView*, const IndexSet& indexes, QMimeData* data) override {
        // The payload is the number of indexes as decimal text, so a test can see how many of the
        // requested ones reached the delegate.
        data->setData(kTestItemsType, QByteArray::number(qulonglong(indexes.size())));
        return indexes.size();
    }

    // Joins the titles without a separator, which reads back unambiguously only while each title
    // is a single digit, that is for up to ten items.
    std::string order() const {
        std::string s;
        for (const auto& item : items) {
            s += item->imageTitle().toStdString();
        }
        return s;
    }

    std::vector<std::shared_ptr<TestItem>> items;
    std::vector<IndexSet> selectionChanges;
    std::vector<std::size_t> doubleClicks;
    std::vector<std::size_t> rightClicks;
    int backgroundClicks = 0;
    std::vector<IndexSet> removed;
    std::vector<std::pair<IndexSet, std::size_t>> moves;
};

// The first column ends at x 127 and the second starts at 144, so x 135 hits no item in either
// column.
const QPoint kBackground(135, 60);  // the spacing between the first two columns

// 7 items of 110 x 110 in a 400 x 400 view: 3 columns at x 17, 144, 271 and rows at
// y 10, 130, 250 (Qt coordinates of the viewport).
class ImageBrowserViewTest : public testing::Test {
protected:
    explicit ImageBrowserViewTest(int count = 7) : model(count) {}

    // The view gets its final size and is exposed before the reload, so the grid is laid out for
    // the real viewport. The record is cleared last, because some tests compare the whole list of
    // selection changes.
    void SetUp() override {
        view.setDataSource(&model);
        view.setDelegate(&model);
        view.setCellSize({110, 110});
        view.setIntercellSpacing({10, 10});
        view.resize(400, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.reloadData();
        QApplication::processEvents();  // the scroll bar settles
        model.selectionChanges.clear();
    }

    // Goes through the view's own conversion from document to viewport coordinates, so it follows
    // scrolling. For item 0 of the fixture the frame 17, 10, 110 x 110 gives the point (72, 65).
    QPoint centre(std::size_t i) const {
        return view.viewportRect(view.itemFrameAtIndex(i)).center().toPoint();
    }

    void click(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        // Mouse events go to the viewport, the child widget that covers the scroll area's contents
        // and passes its events on to the view's handlers.
        QTest::mouseClick(view.viewport(), button, mods, p);
    }

    void moveWithButton(QPoint p, Qt::KeyboardModifiers mods = {}) {
        // In a move event no button changes, hence NoButton, while the held buttons must include
        // the left one for the move to count as a drag or a band.
        QMouseEvent move(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         mods);
        QApplication::sendEvent(view.viewport(), &move);
    }

    struct ClickStep {
        const char* what;
        int index;  // -1: the background
        Qt::KeyboardModifiers mods;
        IndexSet expected;
    };
    // The steps share one view, so each starts from the selection and the anchor left by the one
    // before; reordering or removing a step changes what the later ones should expect.
    void runClicks(const std::vector<ClickStep>& steps) {
        for (const ClickStep& s : steps) {
            SCOPED_TRACE(s.what);
            click(s.index < 0 ? kBackground : centre(std::size_t(s.index)), s.mods);
            EXPECT_EQ(view.selectionIndexes(), s.expected);
        }
    }

    // Enter at `from`, move to `to`, drop there; answers whether the drop was accepted.
    bool dragAndDrop(const QMimeData* data, QPoint from, QPoint to) {
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        // Qt passes later moves and the drop to the widget that accepted the enter event. After a
        // refused enter the drop below therefore never reaches the view, and the event stays
        // unaccepted.
        QDragEnterEvent enter(from, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &enter);
        QDragMoveEvent move(to, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(QPointF(to), actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted();
    }

    // Declared before the view so that it is destroyed after it: the view holds plain pointers to
    // the model as its data source and delegate.
    Model model;
    ImageBrowserView view;
};

// Three columns leave 400 - 3 x 110 = 70, shared by four gaps and rounded down to 17. The content
// is 3 x 110 + 4 x 10 = 370 high, less than the view, so everything shows and the first row starts
// 10 below the top.
TEST_F(ImageBrowserViewTest, ViewportMatchesTheGrid) {
    EXPECT_EQ(view.gridGeometry().columns(), 3u);
    EXPECT_EQ(view.viewportRect(view.itemFrameAtIndex(0)), QRectF(17, 10, 110, 110));
    EXPECT_EQ(view.viewportRect(view.itemFrameAtIndex(5)), QRectF(271, 130, 110, 110));
    EXPECT_EQ(view.indexOfItemAtPoint(view.documentPoint(QPointF(20, 260))), 6u);
    EXPECT_EQ(view.indexOfItemAtPoint(view.documentPoint(QPointF(150, 260))), kNotFound);  // no item 7
    EXPECT_EQ(view.indexOfItemAtPoint(view.documentPoint(kBackground)), kNotFound);
    EXPECT_EQ(view.visibleItemIndexes().size(), 7u);
}

// The anchor outlives changes to the selection. Ctrl takes item 4 out but leaves the anchor there,
// so Shift on 5 gives {4, 5} and drops 2, and Shift on 1 then gives 1 to 4. A background click
// forgets the anchor, which is why Shift on 6 afterwards selects 6 alone.
TEST_F(ImageBrowserViewTest, ClicksWithShiftAndCtrlInMultipleSelection) {
    view.setAllowsMultipleSelection(true);
    view.setAllowsEmptySelection(true);
    const std::vector<ClickStep> steps = {
        {"plain click selects", 1, {}, {1}},
        {"another replaces", 4, {}, {4}},
        {"ctrl adds", 2, Qt::ControlModifier, {2, 4}},
        {"ctrl removes", 4, Qt::ControlModifier, {2}},
        {"shift takes the range from the last click", 5, Qt::ShiftModifier, {4, 5}},
        {"shift extends from the same anchor", 1, Qt::ShiftModifier, {1, 2, 3, 4}},
        {"a plain click inside the selection keeps only it", 3, {}, {3}},
        {"background clears", -1, {}, {}},
        {"shift without an anchor selects the item", 6, Qt::ShiftModifier, {6}},
        {"ctrl on the background keeps the selection", -1, Qt::ControlModifier, {6}},
    };
    runClicks(steps);
}

TEST_F(ImageBrowserViewTest, ClicksInSingleSelectionWithoutEmptySelection) {
    view.setAllowsMultipleSelection(false);
    view.setAllowsEmptySelection(false);
    const std::vector<ClickStep> steps = {
        {"plain click selects", 1, {}, {1}},
        {"ctrl replaces", 2, Qt::ControlModifier, {2}},
        {"ctrl on the only selected item keeps it", 2, Qt::ControlModifier, {2}},
        {"background keeps it", -1, {}, {2}},
        {"shift is a plain click", 4, Qt::ShiftModifier, {4}},
    };
    runClicks(steps);
    // Every change, and only a change, reached the delegate.
    EXPECT_EQ(model.selectionChanges, (std::vector<IndexSet>{{1}, {2}, {4}}));
}

// Shift ranges run from a fixed anchor to a lead that the arrows move. From 3, Shift+Left takes
// the lead to 2 and then 1, crossing into the row above; Shift+Down takes it to 4, so the range
// turns over to {3, 4}. The final plain Left starts from the lead, 4, and not from the anchor, and
// so gives 3.
TEST_F(ImageBrowserViewTest, ArrowKeysMoveAndShiftExtends) {
    view.setAllowsMultipleSelection(true);
    struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        IndexSet expected;
    } const steps[] = {
        {Qt::Key_Right, {}, {0}},  // nothing selected: the first item
        {Qt::Key_Right, {}, {1}},
        {Qt::Key_Down, {}, {4}},
        {Qt::Key_Down, {}, {6}},  // into the shorter last row
        {Qt::Key_Down, {}, {6}},
        {Qt::Key_Up, {}, {3}},
        {Qt::Key_Left, Qt::ShiftModifier, {2, 3}},
        {Qt::Key_Up, Qt::ShiftModifier, {2, 3}},  // no row above the lead
        {Qt::Key_Left, Qt::ShiftModifier, {1, 2, 3}},
        {Qt::Key_Down, Qt::ShiftModifier, {3, 4}},  // the lead goes 1 -> 4 from the anchor 3
        {Qt::Key_Left, {}, {3}},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(n++);
        // Keys are sent to the view itself, unlike mouse events, which go to its viewport.
        QTest::keyClick(&view, s.key, s.mods);
        EXPECT_EQ(view.selectionIndexes(), s.expected);
    }
}

TEST_F(ImageBrowserViewTest, RubberBandSelectsWhatItCovers) {
    view.setAllowsMultipleSelection(true);
    // From the top-left margin across the first two items of row 0.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    moveWithButton(QPoint(60, 60));
    // Checked while the button is still down: the band updates the selection on every move, not
    // only at release. Item 0 spans x 17 to 127, so a band ending at 60 reaches it, and one ending
    // at 200 also reaches item 1, which starts at 144.
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{0}));
    moveWithButton(QPoint(200, 60));
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{0, 1}));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(200, 60));

    // With Ctrl the band adds to the selection; a plain band starts afresh.
    click(centre(6));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    moveWithButton(QPoint(200, 60), Qt::ControlModifier);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(200, 60));
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{0, 1, 6}));
    // This band covers x 300 to 390 and y 300 to 395. The last row holds only item 6, at x 17 to
    // 127, so the band touches nothing and, without Ctrl, clears the earlier selection.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(390, 395));
    moveWithButton(QPoint(300, 300));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{}));

    // Without multiple selection there is no band.
    view.setAllowsMultipleSelection(false);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    moveWithButton(QPoint(200, 60));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(200, 60));
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{}));
}

TEST_F(ImageBrowserViewTest, DoubleAndRightClicksReachTheDelegate) {
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, centre(4));
    EXPECT_EQ(model.doubleClicks, (std::vector<std::size_t>{4}));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, kBackground);
    // Still one entry: a double click on the background hits no item and must not be reported.
    EXPECT_EQ(model.doubleClicks.size(), 1u);

    // A right click on an unselected item selects it first.
    click(centre(2), {}, Qt::RightButton);
    EXPECT_EQ(model.rightClicks, (std::vector<std::size_t>{2}));
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{2}));
    // Unlike a plain left click, a right click on the background keeps the selection.
    click(kBackground, {}, Qt::RightButton);
    EXPECT_EQ(model.backgroundClicks, 1);
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{2}));
}

TEST_F(ImageBrowserViewTest, ReloadKeepsTheSelectionInRange) {
    view.setAllowsMultipleSelection(true);
    view.setSelectionIndexes({1, 4, 9}, false);
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{1, 4}));  // 9 is beyond the items
    // Resizing only ever shrinks the list here; growing it would add null items, which order()
    // would dereference.
    model.items.resize(3);
    view.reloadData();
    EXPECT_EQ(view.numberOfItems(), 3u);
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{1}));

    // Where a selection is required, losing every selected item leaves the last one.
    view.setAllowsEmptySelection(false);
    // Item 2 is the last of three, so the next resize removes the whole selection. The view must
    // then pick index 1, the last item left, instead of ending up empty.
    view.setSelectionIndexes({2}, false);
    model.items.resize(2);
    view.reloadData();
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{1}));
    view.setAllowsEmptySelection(true);
    model.items.resize(1);
    view.reloadData();
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{}));
    EXPECT_EQ(model.selectionChanges, (std::vector<IndexSet>{{1, 4}, {1}, {2}, {1}, {}}));
}

TEST_F(ImageBrowserViewTest, DeleteKeyRemovesTheSelection) {
    view.setAllowsMultipleSelection(true);
    view.setSelectionIndexes({1, 2}, false);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(model.removed, (std::vector<IndexSet>{{1, 2}}));
    // No reloadData call is needed in the test: the view reloads by itself after asking the
    // delegate to remove the items.
    EXPECT_EQ(view.numberOfItems(), 5u);
    // Cleared explicitly, so that Backspace is pressed with nothing selected whatever the reload
    // kept.
    view.setSelectionIndexes({}, false);
    QTest::keyClick(&view, Qt::Key_Backspace);  // nothing selected: nothing asked
    EXPECT_EQ(model.removed.size(), 1u);
}

// Each layer fills a smaller square around the cell's centre, so every ring shows the
// layer painted there and a layer painted out of order would cover the later ones.
class LayeredCell : public ImageBrowserCell {
public:
    // The log is borrowed from the view, and all its cells write to the same one, so it shows the
    // order across cells as well as within one.
    explicit LayeredCell(std::vector<LayerType>* log) : mLog(log) {}
    void drawLayer(LayerType type, QPainter& painter) override {
        mLog->push_back(type);
        // Indexed by the numeric value of LayerType, so the entries must stay in the enum's order.
        // Placeholder and Image can share the inset 20 because a cell paints one or the other,
        // never both.
        static const std::pair<double, QColor> kRings[] = {
            {0, Qt::red}, {10, Qt::green}, {20, Qt::yellow}, {20, Qt::blue}, {30, Qt::magenta}};
        const auto& [inset, colour] = kRings[int(type)];
        painter.fillRect(toViewport(frame().insetBy(inset, inset)), colour);
    }

private:
    std::vector<LayerType>* mLog;
};

class LayeredView : public ImageBrowserView {
public:
    std::vector<ImageBrowserCell::LayerType> log;
    std::size_t cellsMade = 0;

protected:
    std::unique_ptr<ImageBrowserCell> newCellForRepresentedItem(
        const std::shared_ptr<ImageBrowserItem>&) override {
        ++cellsMade;
        return std::make_unique<LayeredCell>(&log);
    }
    // Covers y 0 to 11. The cells start at y 10, so it overlaps their first two pixel rows and
    // shows whether it is painted over them.
    void drawForeground(QPainter& painter) override { painter.fillRect(QRect(0, 0, 400, 12), Qt::black); }
};

TEST(ImageBrowserViewPaint, LayersPaintInOrderUnderTheForeground) {
    using Layer = ImageBrowserCell::LayerType;
    Model model(3);
    model.items[2] = std::make_shared<TestItem>(QImage(), "no image");
    LayeredView view;
    view.setDataSource(&model);
    // The spacing is left at the view's default, and the pixel positions checked below depend on
    // it.
    view.setCellSize({110, 110});
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.reloadData();
    // Exactly one cell per item: showing the view before the reload must not have made any.
    EXPECT_EQ(view.cellsMade, 3u);
    EXPECT_EQ(view.cellForItemAtIndex(2)->cellState(), ImageBrowserCell::State::NoImage);
    EXPECT_EQ(view.cellForItemAtIndex(0)->cellState(), ImageBrowserCell::State::Ready);
    view.setSelectionIndexes({0}, false);

    // Showing the view may already have painted cells, so the log is emptied to hold only the
    // paint that the grab causes.
    view.log.clear();
    const QImage image = test::grabImage(view.viewport());
    // Each cell paints all its layers before the next one starts: four for the selected item 0,
    // three each for the other two, the last with a placeholder in place of its image.
    EXPECT_EQ(view.log,
              (std::vector<Layer>{Layer::Background, Layer::Selection, Layer::Image, Layer::Foreground,
                                  Layer::Background, Layer::Image, Layer::Foreground, Layer::Background,
                                  Layer::Placeholder, Layer::Foreground}));
    // Item 0 (selected) at x 17, item 1 at x 144, item 2 (no image) at x 271; all at y 10.
    const int y = 65;
    // The row y 65 is 55 below the top of the cells, deeper than any inset, so only x picks the
    // ring. An offset of 5 meets the background alone, 15 the selection, 25 the image and 55 the
    // foreground, which starts at 30.
    EXPECT_EQ(test::pixelAt(image, 17 + 5, y), QColor(Qt::red));
    EXPECT_EQ(test::pixelAt(image, 17 + 15, y), QColor(Qt::green));
    EXPECT_EQ(test::pixelAt(image, 17 + 25, y), QColor(Qt::blue));
    EXPECT_EQ(test::pixelAt(image, 17 + 55, y), QColor(Qt::magenta));
    EXPECT_EQ(test::pixelAt(image, 144 + 15, y), QColor(Qt::red));  // no selection layer
    EXPECT_EQ(test::pixelAt(image, 144 + 25, y), QColor(Qt::blue));
    EXPECT_EQ(test::pixelAt(image, 271 + 25, y), QColor(Qt::yellow));
    // The view's foreground covers the cells' top rows; the background shows around them.
    EXPECT_EQ(test::pixelAt(image, 72, 11), QColor(Qt::black));
    // One row below the black strip the cell's background shows again. It lies 2 inside the cell,
    // short of the selection's inset of 10, so it is red even though the item is selected.
    EXPECT_EQ(test::pixelAt(image, 72, 12), QColor(Qt::red));
    EXPECT_EQ(test::pixelAt(image, 135, 60), QColor(Qt::white));
}

TEST(ImageBrowserViewPaint, TitledCellsShowTheirTitleUnderTheImage) {
    Model model(1);
    ImageBrowserView view;
    view.setDataSource(&model);
    view.setCellSize({110, 110});
    view.setCellsStyleMask(ImageBrowserView::kCellsStyleTitled);
    ImageBrowserView::TitleAttributes title;
    title.font.setFamily(test::kTestFontFamily);
    // A size in pixels keeps the text height independent of the screen's resolution, so it can be
    // compared with the height of the title band below.
    title.font.setPixelSize(15);
    title.color = Qt::blue;
    view.setTitleAttributes(title);
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.reloadData();
    const ImageBrowserCell* cell = view.cellForItemAtIndex(0);
    const QRectF titleRect = cell->toViewport(cell->titleFrame());
    EXPECT_GT(titleRect.height(), 15);
    // The square image fills the whole image part, so its bottom edge is also where the title band
    // starts. An image of another ratio would be centred and could leave a gap.
    EXPECT_EQ(titleRect.top(), cell->toViewport(cell->imageFrame()).bottom());

    const QImage image = test::grabImage(view.viewport());
    int blue = 0;
    for (int x = int(titleRect.left()); x < int(titleRect.right()); ++x) {
        for (int y = int(titleRect.top()); y < int(titleRect.bottom()); ++y) {
            const QColor c = test::pixelAt(image, x, y);
            // The white background fails on its red part and the dark grey image on its blue part,
            // which is exactly 128, so only pixels of the title's text count.
            blue += c.blue() > 128 && c.red() < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 5);  // the "0" in blue
}

TEST_F(ImageBrowserViewTest, DraggingDataCarriesTheDelegatesDataAndTheReorderMark) {
    view.setAllowsReordering(false);
    std::unique_ptr<QMimeData> plain = view.draggingData({1, 2});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->data(kTestItemsType), "2");
    EXPECT_FALSE(plain->hasFormat(kImageBrowserReorderMimeType));

    view.setAllowsReordering(true);
    // Index 40 is beyond the seven items and is dropped before the delegate is asked, so the
    // payload still says 2.
    std::unique_ptr<QMimeData> marked = view.draggingData({1, 2, 40});
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->data(kTestItemsType), "2");
    EXPECT_TRUE(marked->hasFormat(kImageBrowserReorderMimeType));
    // No valid index is left, so there is nothing to drag, even with reordering allowed.
    EXPECT_FALSE(view.draggingData({40}));

    // Nothing written and no reordering: nothing to drag.
    ImageBrowserDelegate silent;
    view.setDelegate(&silent);
    view.setAllowsReordering(false);
    EXPECT_FALSE(view.draggingData({1}));
}

TEST_F(ImageBrowserViewTest, DropOnItselfMovesTheItems) {
    view.setAllowsReordering(true);
    view.setAllowsMultipleSelection(true);
    std::unique_ptr<QMimeData> one = view.draggingData({0});
    // Dropped right of item 2: position 3.
    EXPECT_TRUE(dragAndDrop(one.get(), centre(0), QPoint(390, 65)));
    ASSERT_EQ(model.moves.size(), 1u);
    EXPECT_EQ(model.moves[0], (std::pair<IndexSet, std::size_t>({0}, 3)));
    EXPECT_EQ(model.order(), "1203456");
    // Position 3 counts the dragged item itself; once it is taken out it lands at index 2, and the
    // selection follows it there.
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{2}));

    // Two items, from either side, before the item at 4 ("4").
    std::unique_ptr<QMimeData> two = view.draggingData({0, 5});
    EXPECT_TRUE(dragAndDrop(two.get(), centre(0), QPoint(140, 65 + 120)));  // left of item 4
    EXPECT_EQ(model.moves.back(), (std::pair<IndexSet, std::size_t>({0, 5}, 4)));
    EXPECT_EQ(model.order(), "2031546");
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{3, 4}));
}

// Answers enter and update separately, so a test can accept a drag at first and refuse it once it
// moves.
class ScriptedDestination : public ImageBrowserDraggingDestination {
public:
    Qt::DropAction onEnter = Qt::MoveAction;
    Qt::DropAction onUpdate = Qt::MoveAction;
    int ended = 0;
    QPointF lastLocation;
    Qt::DropAction draggingEntered(const DraggingInfo& info) override {
        lastLocation = info.windowLocation;
        return onEnter;
    }
    Qt::DropAction draggingUpdated(const DraggingInfo& info) override {
        lastLocation = info.windowLocation;
        return onUpdate;
    }
    void draggingEnded(const DraggingInfo&) override { ++ended; }
};

TEST_F(ImageBrowserViewTest, DropsFollowTheDestinationDelegate) {
    view.setAllowsReordering(true);
    ScriptedDestination destination;
    view.setDraggingDestinationDelegate(&destination);
    // One set of data serves all three drags: the refused ones move nothing, so its index 0 still
    // names the same item for the last.
    std::unique_ptr<QMimeData> data = view.draggingData({0});

    struct {
        const char* what;
        Qt::DropAction enter, update;
    } const refusals[] = {
        {"refused throughout", Qt::IgnoreAction, Qt::IgnoreAction},
        {"refused once it moved", Qt::MoveAction, Qt::IgnoreAction},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        destination.onEnter = r.enter;
        destination.onUpdate = r.update;
        EXPECT_FALSE(dragAndDrop(data.get(), centre(0), QPoint(390, 65)));
        EXPECT_TRUE(model.moves.empty());
        EXPECT_EQ(model.order(), "0123456");
    }
    EXPECT_EQ(destination.ended, 1);                        // a drag refused on entering never drops here
    EXPECT_EQ(destination.lastLocation, QPointF(390, 65));  // the view is its own window here

    destination.onEnter = destination.onUpdate = Qt::MoveAction;
    EXPECT_TRUE(dragAndDrop(data.get(), centre(0), QPoint(390, 65)));
    EXPECT_EQ(model.order(), "1203456");
}

TEST_F(ImageBrowserViewTest, ForeignOrStaleDragsChangeNothing) {
    view.setAllowsReordering(true);
    QMimeData foreign;
    foreign.setData(kTestItemsType, "1");
    EXPECT_FALSE(dragAndDrop(&foreign, centre(0), QPoint(390, 65)));

    // The mark of another browser.
    ImageBrowserView other;
    other.setDataSource(&model);
    other.setAllowsReordering(true);
    // Without this reload the other view would have no items, index 0 would be out of range and
    // there would be no data to drop.
    other.reloadData();
    std::unique_ptr<QMimeData> theirs = other.draggingData({0});
    // Both views use the same mark type and even the same model. What tells them apart is the
    // token that each view creates for itself.
    EXPECT_FALSE(dragAndDrop(theirs.get(), centre(0), QPoint(390, 65)));

    // Written before a reload that dropped the dragged item.
    std::unique_ptr<QMimeData> stale = view.draggingData({6});
    model.items.resize(5);
    view.reloadData();
    EXPECT_FALSE(dragAndDrop(stale.get(), centre(0), QPoint(390, 65)));

    // Reordering switched off after the drag began.
    std::unique_ptr<QMimeData> late = view.draggingData({0});
    view.setAllowsReordering(false);
    EXPECT_FALSE(dragAndDrop(late.get(), centre(0), QPoint(390, 65)));
    EXPECT_TRUE(model.moves.empty());
}

class ScrollingViewTest : public ImageBrowserViewTest {
protected:
    // Twenty items make seven rows, too high for the view, so this fixture scrolls where the base
    // one does not.
    ScrollingViewTest() : ImageBrowserViewTest(20) {}
};

TEST_F(ScrollingViewTest, ScrollPointVisibleRectAndTheScrolledNotification) {
    int scrolled = 0;
    const auto id = NotificationCenter::defaultCenter().addObserver(kViewBoundsDidChangeNotification, &view,
                                                                    [&](Notification&) { ++scrolled; });
    // 7 rows: 7 x 110 + 8 x 10 = 850; the top 400 show.
    const double doc = view.gridGeometry().documentHeight();
    EXPECT_EQ(doc, 850);
    // With y up, the top of the document is its highest part: 850 - 400 = 450 is the origin of the
    // visible rectangle before any scrolling.
    EXPECT_EQ(view.visibleRect().y, 450);
    EXPECT_EQ(view.visibleRect().height, 400);
    // Three columns need 3 x 110 + 4 x 10 = 370 of the 400 width, so a scroll bar of up to 30
    // leaves the grid at three columns.
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());

    view.scrollPoint({0, 100});
    EXPECT_EQ(view.visibleRect().y, 100);
    EXPECT_EQ(scrolled, 1);
    view.scrollPoint({0, -50});  // held inside the document
    EXPECT_EQ(view.visibleRect().y, 0);
    // The row of items 9 to 11 spans y 370 to 480, so only its lowest 30 show; a partly visible
    // item counts as visible.
    EXPECT_EQ(view.visibleItemIndexes().front(), 9u);  // rows at y 370, 250, 130, 10

    // The arrow keys bring the moved-to item into view.
    view.setSelectionIndexes({19}, false);
    // Four steps of three go from 19 through 16, 13 and 10 to 7. Item 7 lies at y 490 to 600,
    // outside the visible 0 to 400, so the view has to scroll to show it.
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.selectionIndexes(), (IndexSet{7}));
    const RectU visible = view.visibleRect();
    const RectU item = view.itemFrameAtIndex(7);
    EXPECT_EQ(visible.intersected(item), item);
    // The observer writes to a local counter by reference, so it must be removed before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(id);
    // The two scrollPoint calls account for two notifications, so the arrow keys must have caused
    // at least one more.
    EXPECT_GT(scrolled, 2);
}

TEST(ImageBrowserViewFrames, FrameChangesRelayTheGrid) {
    QWidget parent;
    parent.resize(600, 600);
    Model model(4);
    auto* view = new ImageBrowserView(&parent);
    view->setDataSource(&model);
    view->setCellSize({140, 140});
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    int frameChanges = 0;
    const auto id = NotificationCenter::defaultCenter().addObserver(kViewFrameDidChangeNotification, view,
                                                                    [&](Notification&) { ++frameChanges; });
    ViewFrames::setFrame(view, {0, 0, 600, 600});
    view->reloadData();
    // Three columns of 140 need 460 of the 600; a fourth would need 610.
    EXPECT_EQ(view->gridGeometry().columns(), 3u);
    ViewFrames::setFrame(view, {0, 0, 320, 600});
    // Checked without another reload: the change of frame alone lays the grid out again. Two
    // columns need 2 x 140 + 3 x 10 = 310 of the 320.
    EXPECT_EQ(view->gridGeometry().columns(), 2u);
    // Item 2 has moved from the first row to the second. The content is only 310 high, so the
    // document takes the view's 600, and from its top come a margin, a row and the spacing.
    EXPECT_EQ(view->itemFrameAtIndex(2).maxY(), 600 - 10 - 140 - 10);  // second row
    EXPECT_EQ(frameChanges, 2);
    NotificationCenter::defaultCenter().removeObserver(id);
}

}  // namespace
}  // namespace ztq
