// The panel grids: frames, clicks, Ctrl limits, Space, title editing, hover tools and the
// gradient strips, on a real grid in an offscreen window.
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "PanelIBView.h"
#include "UiTestSupport.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "foundation/NotificationCenter.h"

namespace ztq::test {
namespace {

using qmk::PanelModel;

// Items are made afresh on each call but share the models, so the tests read selection, titles and
// pictures from `panels`, not from an item.
struct Source : ImageBrowserDataSource {
    std::vector<std::shared_ptr<PanelModel>> panels;
    std::size_t numberOfItemsInImageBrowser(ImageBrowserView*) override { return panels.size(); }
    std::shared_ptr<ImageBrowserItem> itemAtIndex(ImageBrowserView*, std::size_t i) override {
        return std::make_shared<PanelItem>(panels[i]);
    }
};

// Counts the requests and removes nothing.
struct RemovalSpy : ImageBrowserDelegate {
    int removals = 0;
    void removeItemsAtIndexes(ImageBrowserView*, const IndexSet&) override { ++removals; }
};

class PanelGrid : public PanelFixture {
protected:
    // Renders the panels, builds a new grid in the window and starts recording clicks. The ASSERT
    // leaves only this helper, so if the window does not become active the test body still goes
    // on, without a click observer. A test that calls this more than once deletes the old grid
    // itself.
    void show(std::vector<std::shared_ptr<PanelModel>> panels, int sizeType = 1, SizeU cell = {300, 200}) {
        for (auto& p : panels) {
            PanelIBCell::createPanelImage(p.get(), sizeType);
        }
        source.panels = std::move(panels);
        window.resize(1000, 700);
        grid = new PanelIBView(&window);
        grid->setGeometry(0, 0, 1000, 700);
        grid->setCellSize(cell);
        grid->setDataSource(&source);
        grid->setDelegate(&spy);
        grid->reloadData();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        clickObserver = NotificationCenter::defaultCenter().addObserver(
            kPanelIBViewClickCellNotification, grid, [this](Notification& n) {
                const plist::Value* v = n.userInfo.find(kClickCellIndexKey);
                // -2 stands for a notification without an index and -1 for an index that is not an
                // integer, so either fails a comparison with real indexes.
                clicks.push_back(v ? v->asInt().value_or(-1) : -2);
            });
    }
    ~PanelGrid() override { NotificationCenter::defaultCenter().removeObserver(clickObserver); }

    QPoint centreOf(std::size_t index) const {
        const RectU f = grid->itemFrameAtIndex(index);
        return grid->viewportRect(f).center().toPoint();
    }
    // Sends the point through viewportRect as an empty rectangle, so that it gets the same
    // conversion from grid to widget coordinates as the frames do.
    QPoint qtPoint(PointU p) const { return grid->viewportRect({p.x, p.y, 0, 0}).topLeft().toPoint(); }
    void click(std::size_t index, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(grid->viewport(), Qt::LeftButton, mods, centreOf(index));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, mods, centreOf(index));
    }
    // Null until the button has been created, and again after it is deleted, because the statics
    // hold it in a QPointer.
    VuToolButton* button(int slot) const { return PanelStatics::shared().editButtons[slot]; }
    // The buttons are shared and move between grids, so being shown here means having this grid's
    // viewport as parent.
    bool buttonShownIn(int slot) const {
        return button(slot) && button(slot)->parentWidget() == grid->viewport();
    }
    // Sends the event straight to the viewport, without moving the real pointer. Delivery is
    // synchronous, so the buttons can be checked on the next line. No mouse button is down, which
    // makes it a hover and not a drag.
    void hoverTo(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, grid->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
    }

    QWidget window;
    PanelIBView* grid = nullptr;
    Source source;
    RemovalSpy spy;
    std::vector<long long> clicks;
    NotificationCenter::ObserverId clickObserver = 0;
};

// The expected titles spell out height - title top - title height. The large job has two outputs
// and is 354 x 280, so its title is at y 280 - 22 - 19 = 239. Small panels have no edit button,
// and of these rows only the large job has toggles.
TEST_F(PanelGrid, FramesBySizeAndKind) {
    struct Row {
        const char* what;
        std::shared_ptr<PanelModel> panel;
        int sizeType;
        RectU title;  // relative to the image frame
        bool edit, toggles;
    };
    const std::vector<Row> rows{
        {"input small", input(), 0, {7, 110 - 12 - 19, 96, 19}, false, false},
        {"output medium", output(), 1, {7, 140 - 15 - 19, 126, 19}, true, false},
        {"input large", input(), 2, {16, 190 - 22 - 19, 158, 19}, true, false},
        {"job medium", job(1), 1, {64, 140 - 15 - 19, 152, 19}, true, false},
        {"job large", job(2), 2, {68, 280 - 22 - 19, 218, 19}, true, true},
    };
    for (const Row& row : rows) {
        // The cell is larger than every picture in the table, so each image can be shown at its
        // full size.
        show({row.panel}, row.sizeType, {400, 400});
        PanelIBCell* cell = grid->panelCellAtIndex(0);
        ASSERT_NE(cell, nullptr);
        const RectU image = cell->imageFrame();
        const SizeU size = PanelIBCell::makePanelSize(row.panel.get(), row.sizeType);
        EXPECT_EQ(image.size(), size) << row.what;
        const RectU item = grid->itemFrameAtIndex(0);
        // Centring may be rounded to whole pixels, hence the tolerance of 1.
        EXPECT_NEAR(image.x + image.width / 2, item.x + item.width / 2, 1) << row.what;
        const RectU t = cell->titleFrame();
        EXPECT_EQ((RectU{t.x - image.x, t.y - image.y, t.width, t.height}), row.title) << row.what;
        EXPECT_EQ(t.x, std::ceil(t.x));
        // A negative inset grows the rectangle, here by 5 on each side.
        EXPECT_EQ(cell->selectionFrame(), image.insetBy(-5, -5)) << row.what;
        const RectU edit = cell->editButtonFrame();
        EXPECT_EQ(!edit.isEmpty(), row.edit) << row.what;
        if (row.edit) {
            EXPECT_EQ(edit, (RectU{std::floor(image.x + size.width - 36), std::floor(image.y + 4), 32, 32}));
        }
        EXPECT_EQ(!cell->continueScanButtonFrame().isEmpty(), row.toggles) << row.what;
        EXPECT_EQ(!cell->imageProcessButtonFrame().isEmpty(), row.toggles) << row.what;
        if (row.toggles) {
            // 52 and 6 are also the offsets at which drawJob paints this toggle.
            EXPECT_EQ(cell->imageProcessButtonFrame(),
                      (RectU{std::floor(image.x + 52), std::floor(image.y + 6), 36, 30}));
        }
        // The next show() puts another grid into the same window, so the old one has to go first.
        delete grid;
    }
    grid = nullptr;
}

// Covers both outcomes of a press: released in place it selects and posts, released elsewhere it
// does neither.
TEST_F(PanelGrid, ClickPostsOnceAndSelectsOnlyWhenThePointerStays) {
    show({job(1), job(1), job(2)});
    click(2);
    EXPECT_EQ(clicks, (std::vector<long long>{2}));
    EXPECT_EQ(grid->cellSelectionIndexes(), (IndexSet{2}));
    EXPECT_TRUE(source.panels[2]->isSelected());
    // The picture shows the selection: orange at the left edge.
    EXPECT_EQ(pixelAtU(source.panels[2]->dispImage(), 0, 70), QColor(255, 162, 0));

    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centreOf(0));
    // Four pixels of movement are enough to stop it being a click. The earlier selection has to
    // survive.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centreOf(0) + QPoint(4, 0));
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(grid->cellSelectionIndexes(), (IndexSet{2}));
}

// Each round makes one plain click, three Ctrl clicks on the other panels, and a Ctrl click on the
// first one again.
TEST_F(PanelGrid, CtrlClicksStayWithinTheSelectableNumber) {
    struct Row {
        int selectable;
        IndexSet expected;
    };
    // With a limit of 3 the fourth panel is refused. A limit of 0 still lets the plain click
    // select one panel, so it ends like a limit of 1.
    for (const Row& row : std::vector<Row>{{1, {0}}, {3, {0, 1, 2}}, {0, {0}}}) {
        show({output(), output(), output(), output()});
        grid->setSelectableNumber(row.selectable);
        click(0);
        for (std::size_t i = 1; i < 4; ++i) {
            click(i, Qt::ControlModifier);
        }
        EXPECT_EQ(grid->cellSelectionIndexes(), row.expected) << row.selectable;
        click(0, Qt::ControlModifier);  // Ctrl always removes
        IndexSet rest = row.expected;
        rest.erase(0);
        EXPECT_EQ(grid->cellSelectionIndexes(), rest) << row.selectable;
        // One plain and four Ctrl clicks: those refused by the limit are posted as well.
        EXPECT_EQ(clicks.size(), 5u);
        clicks.clear();
        // show() overwrites the stored id in the next round, after which this observer could no
        // longer be removed.
        NotificationCenter::defaultCenter().removeObserver(clickObserver);
        delete grid;
    }
    grid = nullptr;
}

// The grid keeps two selections: the browser's own, set by setSelectionIndexes, and the cell
// selection that clicks change. Space turns the first into the second and posts the same
// notification as a click.
TEST_F(PanelGrid, SpaceStartsTheBrowserSelectionAndDeleteKeysAreIgnored) {
    show({job(1), job(1), job(1)});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_TRUE(clicks.empty());  // no browser selection: nothing to start
    EXPECT_TRUE(grid->cellSelectionIndexes().empty());

    grid->setSelectionIndexes({1}, false);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(clicks, (std::vector<long long>{1}));
    EXPECT_EQ(grid->cellSelectionIndexes(), (IndexSet{1}));

    // The grid has the focus and a selected cell at this point, so a delete key that was passed on
    // would reach the spy.
    QTest::keyClick(grid, Qt::Key_Backspace);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(spy.removals, 0);
    EXPECT_EQ(source.panels.size(), 3u);
}

// Follows one editor through three ways of ending an edit: Return, a reload of the grid and
// hideFieldEditor. Each must write the text back to the model.
TEST_F(PanelGrid, TitleClickOpensTheEditorWhichCommitsTrimmedText) {
    show({output("Folder"), output("Mail")});
    const RectU title = grid->panelCellAtIndex(1)->titleFrame();
    const QPoint at = qtPoint({title.x + title.width / 2, title.y + title.height / 2});
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(clicks.empty());
    EXPECT_FALSE(PanelStatics::shared().fieldEditor);  // not before 0.2 s
    // The editor opens from a delay, so the event loop has to run; the 2 seconds are only an upper
    // bound.
    ASSERT_TRUE(QTest::qWaitFor([] { return PanelStatics::shared().fieldEditor != nullptr; }, 2000));
    VuTextField* editor = PanelStatics::shared().fieldEditor;
    EXPECT_EQ(editor->parentWidget(), grid->viewport());
    EXPECT_EQ(editor->text(), "Mail");

    // At most 40 characters, no line breaks.
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QString(45, 'x'));
    EXPECT_EQ(editor->text().size(), 40);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(source.panels[1]->dispTitle(), std::string(40, 'x'));
    // Ending an edit takes the editor out of the grid but does not delete it, so the same pointer
    // serves the edits below.
    EXPECT_EQ(editor->parentWidget(), nullptr);

    // A reload commits the running edit; blanks alone become an empty title.
    grid->showFieldEditor(grid->panelCellAtIndex(0));
    editor->setText("   ");
    grid->reloadData();
    EXPECT_EQ(source.panels[0]->dispTitle(), "");
    EXPECT_EQ(editor->parentWidget(), nullptr);

    grid->showFieldEditor(grid->panelCellAtIndex(0));
    editor->setText("  Archive ");
    // A static call that needs no grid, because there is one editor for the process. The result is
    // true here with an edit running.
    EXPECT_TRUE(PanelIBView::hideFieldEditor());
    EXPECT_EQ(source.panels[0]->dispTitle(), "Archive");
}

// Uses large panels, since the two toggles exist only on jobs at that size. The output in the
// middle shows that moving from a job takes them away again.
TEST_F(PanelGrid, HoverToolsFollowThePointerAndLeaveOnReloadScrollAndResize) {
    show({job(1), output(), job(1)}, 2, {400, 400});
    // The first hover comes as an enter event and not a move, so the buttons must appear before
    // the pointer has moved inside the grid.
    QEnterEvent enter(centreOf(0), centreOf(0), grid->viewport()->mapToGlobal(centreOf(0)));
    QApplication::sendEvent(grid->viewport(), &enter);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(buttonShownIn(slot)) << slot;
    }
    EXPECT_EQ(button(0)->geometry(),
              grid->viewportRect(grid->panelCellAtIndex(0)->editButtonFrame()).toAlignedRect());

    hoverTo(centreOf(1));  // an output: only the edit button
    EXPECT_TRUE(buttonShownIn(0));
    EXPECT_FALSE(buttonShownIn(1));
    EXPECT_EQ(button(0)->geometry(),
              grid->viewportRect(grid->panelCellAtIndex(1)->editButtonFrame()).toAlignedRect());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid->viewport(), &leave);
    EXPECT_FALSE(buttonShownIn(0));

    const std::vector<std::function<void()>> leaving{
        [&] { grid->reloadData(); },
        [&] { grid->didScroll(); },
        [&] { grid->resize(900, 650); },
    };
    // Each round hovers again first, because the action before it removed the buttons. The
    // position is worked out afresh, as a scroll or resize may have moved the cell.
    for (const auto& act : leaving) {
        hoverTo(centreOf(2));
        ASSERT_TRUE(buttonShownIn(0));
        act();
        EXPECT_FALSE(buttonShownIn(0));
        EXPECT_FALSE(buttonShownIn(1));
    }
}

TEST_F(PanelGrid, ToggleButtonFlipsTheJobFlagAndRendersAgain) {
    show({job(1)}, 2, {400, 400});
    hoverTo(centreOf(0));
    ASSERT_TRUE(buttonShownIn(1));
    auto* model = static_cast<qmk::JobModel*>(source.panels[0].get());
    ASSERT_TRUE(model->isContinueScan());
    EXPECT_TRUE(button(1)->isChecked());
    // This copy keeps the old pixels when the model is given a new picture, and the comparison
    // below is by content.
    const QImage before = source.panels[0]->dispImage();
    button(1)->click();
    EXPECT_FALSE(model->isContinueScan());
    EXPECT_NE(source.panels[0]->dispImage(), before);
    ASSERT_TRUE(buttonShownIn(1));  // shown again for the reloaded cell
    EXPECT_FALSE(button(1)->isChecked());
    button(2)->click();
    EXPECT_FALSE(model->isImageProcess());
    // The second toggle must leave the first one's flag alone, and its own button must be back
    // after the reload.
    EXPECT_TRUE(model->isContinueScan() == false && buttonShownIn(2));
}

// Both clicks arrive before the event loop runs again, so they must end in a single request, made
// later.
TEST_F(PanelGrid, EditButtonAsksForTheSettingWindowOnce) {
    show({output(), output()});
    std::vector<std::pair<int, std::size_t>> opened;
    grid->setOpenSettingWindow([&](int type, std::size_t index) { opened.emplace_back(type, index); });
    hoverTo(centreOf(1));
    ASSERT_TRUE(buttonShownIn(0));
    button(0)->click();
    button(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 2000));
    // Leaves time for a second request to arrive, which the comparison would then catch.
    QTest::qWait(50);
    EXPECT_EQ(opened, (std::vector<std::pair<int, std::size_t>>{{1, 1}}));
}

// First checks the shape and colour of the two strips, then that the grid stops painting while a
// modal window is up, and last that the strips go when the grid is taken out.
TEST_F(PanelGrid, StripsAndNoPaintingWhileAModalWindowRuns) {
    show({output()});
    grid->setShadowColor(0x336699);
    ASSERT_TRUE(grid->topShadow() && grid->bottomShadow());
    // Strip frames have y up: the bottom strip starts at 0 and the top one ends at the viewport's
    // height.
    EXPECT_EQ(grid->bottomShadow()->frame, (RectU{0, 0, double(grid->viewport()->width()), 6}));
    EXPECT_EQ(grid->topShadow()->frame.y, grid->viewport()->height() - 6);
    EXPECT_NEAR(grid->bottomShadow()->startColour.alphaF(), 0.95, 0.01);
    // rgb() carries an alpha byte, which the mask drops so that only the colour is compared.
    EXPECT_EQ(grid->bottomShadow()->startColour.rgb() & 0xFFFFFF, 0x336699u);
    EXPECT_NEAR(grid->topShadow()->startColour.alphaF(), 0.1, 0.01);

    QDialog dialog(&window);
    dialog.setModal(true);
    // show() returns at once even for a modal dialog, so the test can go on while the dialog
    // counts as running.
    dialog.show();
    ASSERT_TRUE(PanelIBView::isRunningModal());
    grid->setBackgroundColor(Qt::green);
    const QImage blocked = grabImage(grid->viewport());
    // x 3 lies beside the panel, which is 140 wide and centred in a cell of 300, so this pixel
    // shows the background and not the picture.
    EXPECT_NE(pixelAt(blocked, 3, 300), QColor(Qt::green));
    dialog.hide();
    EXPECT_EQ(pixelAt(grabImage(grid->viewport()), 3, 300), QColor(Qt::green));

    grid->removeFromSuperview();
    EXPECT_FALSE(grid->topShadow());
    // removeFromSuperview leaves the grid alive without its parent, so the window no longer
    // deletes it.
    delete grid;
    grid = nullptr;
}

}  // namespace
}  // namespace ztq::test
