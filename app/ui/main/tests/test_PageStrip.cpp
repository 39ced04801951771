// The page strip's menu, moves and removals on real page files, the page selection, the
// drag markers of all four browsers sent as drag events, panel tool tips, and the grids'
// double click and job click.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "ImageIBView.h"
#include "PanelIBView.h"
#include "RecordingAlert.h"
#include "RecordingOutput.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VU_Func.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using ztq::IndexSet;
using ztq::plist::Dictionary;
namespace fs = std::filesystem;

// Walks the menu's top level in display order and skips separators. An item that opens a submenu
// gives its own tag, and its children are not entered, so tests call this again on the submenu to
// check the nested level.
std::vector<int> tags(const QMenu* menu) {
    std::vector<int> all;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            all.push_back(ztq::tag(a));
        }
    }
    return all;
}

// Searches depth first: an item's own tag is tested before its submenu is entered, and the first
// match wins. A tag found nowhere gives null, which the tests dereference unchecked, so a
// renumbered item crashes the test instead of failing an expectation.
QAction* itemWithTag(const QMenu* menu, int tag) {
    for (QAction* a : menu->actions()) {
        if (ztq::tag(a) == tag) {
            return a;
        }
        if (a->menu() != nullptr) {
            if (QAction* found = itemWithTag(a->menu(), tag)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Runs the real controller and UI against page files in a temporary directory, with alerts and
// output services replaced by recorders. SetUp leaves a job held with review on, so pages added
// later are shown as they arrive.
class PageStripTest : public ::testing::Test {
protected:
    // The strings and the bundle are installed before the UI is created, and the UI is registered
    // as the current window services before it wakes. The held job comes last and must be there
    // before addPages is called.
    void SetUp() override {
        app.setStrings(Dictionary{{"OutputType_Title", "Output"}, {"OutputType_ToFile", "To a file"}});
        app.install();
        alert = test::RecordingAlert::installVuAlert();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        ui->createPreviewIBViewMenu();
        cntlr.initImgInfoArray();
        holdJob(true);
    }
    // The global pointer is cleared first, because it refers to the object that the next statement
    // destroys. Resetting ui here also ends it while cntlr, which it was built on, is still alive.
    void TearDown() override {
        MainWindowServices::setCurrent(nullptr);
        ui.reset();
        test::RecordingAlert::resetAlerts();
    }

    AppMainCntlrIBView& ib() { return ui->ibView(); }
    ImageIBView& strip() { return *ui->outlets().Scan_PreImage_IBView; }
    PreviewBaseView& view() { return *ui->outlets().Scan_PreviewBaseView; }
    // A control without a text value yields an invalid variant, which converts to an empty string.
    // An empty result therefore means that no text is set, as the removal test expects once the
    // last page is gone.
    QString text(int tag) { return ui->scanScreenControl(tag)->property("text").toString(); }
    // Has two uses. The first call, from SetUp, finds no job and stores one with a single input
    // and a single output; later calls change just the review flag of that same job, so pages and
    // selection stay as they are.
    void holdJob(bool review) {
        if (const std::shared_ptr<JobModel>& held = cntlr.tmpCopyJobModel_Scan()) {
            held->setIsImageProcess(review);
            return;
        }
        auto job = std::make_shared<JobModel>();
        job->setJobInputModel_List({std::make_shared<InputModel>()});
        job->setJobOutputModel_List({std::make_shared<OutputModel>()});
        job->setIsImageProcess(review);
        cntlr.setTmpCopyJobModel_Scan(job);
    }
    // Page i: a gray raw file whose bytes are all gray(i), and an edited copy beside it
    // that does not decode (so the preview comes from the raw file).
    static int gray(int i) { return 20 + 30 * i; }
    fs::path rawPath(int i) { return dir / ("tmpImg_" + std::to_string(i)); }
    fs::path editedPath(int i) { return dir / ("dstImg_" + std::to_string(i)); }
    // Numbering starts at 0 on each call, so a second call in one test would overwrite the first
    // call's files. Keep n at 8 or below: gray(7) is 230, while gray(8) would be 260 and no longer
    // fit in a byte.
    void addPages(int n) {
        for (int i = 0; i < n; ++i) {
            // 40 * 60 is 2400 bytes, one for each pixel, which has to agree with the width, height
            // and 8 bits per pixel set on the page below, since a raw file has no header to say
            // so.
            std::ofstream(rawPath(i), std::ios::binary) << std::string(40 * 60, char(gray(i)));
            std::ofstream(editedPath(i), std::ios::binary) << "not a picture";
            auto page = std::make_shared<ImageInfoModel>();
            page->setImgInfo_TmpImagePath(rawPath(i).string());
            page->setImgInfo_DstImagePath(editedPath(i).string());
            page->setImgInfo_Width(40);
            page->setImgInfo_Height(60);
            page->setImgInfo_bpp(8);
            // The thumbnail keeps the page's 2:3 shape, but its pixels are never filled in. Tests
            // must therefore read grays from the preview and not from this image.
            page->setImgInfo_PreThumbImage(QImage(10, 15, QImage::Format_Grayscale8));
            // This list is never reordered or shortened, so a position in it remains the page's
            // number after moves and removals in the controller. It also keeps removed pages alive
            // for comparison.
            pages.push_back(page);
            cntlr.addImgInfo(page);  // shown at once: the job reviews its pages
        }
    }
    // The pages in list order, by their number in `pages`.
    std::vector<int> order() {
        // Pages are matched by pointer, so a page rebuilt by the controller would count as unknown
        // and come out as pages.size(). Moving page 2 of four to the end reads as {0, 1, 3, 2}.
        std::vector<int> out;
        for (int i = 0; i < cntlr.countOfImgInfoDict(); ++i) {
            out.push_back(static_cast<int>(std::find(pages.begin(), pages.end(), cntlr.imgInfoAtIndex(i)) -
                                           pages.begin()));
        }
        return out;
    }
    // The page the preview shows, by its gray.
    int previewGray() {
        // Any pixel would do, because a page has one gray throughout. No preview gives -1, which
        // cannot be mistaken for a gray from 0 to 255.
        return view().previewImage().isNull() ? -1 : qGray(view().previewImage().pixel(5, 5));
    }
    // Sets the clicked index as a right click would, then hands the item straight to the handler.
    // The item is not triggered, so its enabled state does not block the call and the handler's
    // own range checks get tested. The index returns to -1 so that a later call cannot inherit
    // this page.
    void runPageItem(int tag, int index) {
        ib().setClickedIndex(index);
        ib().actionFromScanIBViewMenu(itemWithTag(ib().scanPanelMenu(), tag));
        ib().setClickedIndex(-1);
    }
    // Passing false replaces the selection. Tests that need to extend it call setSelectionIndexes
    // with true themselves.
    void select(IndexSet indexes) { strip().setSelectionIndexes(indexes, false); }

    // Members are destroyed in reverse order, so the directory and the recorders declared up here
    // outlast the controller and the UI that use them.
    ztq::test::TempDir dir;
    test::TestAppBundle app;
    test::RecordingOutput output;
    std::shared_ptr<test::RecordingAlert> alert;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrUI> ui;
    std::vector<std::shared_ptr<ImageInfoModel>> pages;
};

TEST_F(PageStripTest, PageMenuIsBuiltOnceAndEnabledByPageAndReview) {
    QMenu* menu = ib().scanPanelMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(tags(menu), (std::vector<int>{1200, 1201, 1202}));
    EXPECT_EQ(tags(menu->actions()[0]->menu()), (std::vector<int>{1210, 1211, 1212}));
    EXPECT_EQ(tags(menu->actions()[1]->menu()), (std::vector<int>{1220, 1221}));
    // A second build must leave the existing menu in place; the pointer held from before is
    // compared with the current one and is used for the rest of the test.
    ui->createPreviewIBViewMenu();
    EXPECT_EQ(ib().scanPanelMenu(), menu);

    addPages(3);
    struct Case {
        bool review;
        std::size_t index;
        bool replace, remove, previous, following;
    };
    // With three pages, index 0 has nothing before it and index 2 nothing after it. The last case
    // turns review off on the middle page: replacing and removing become unavailable, while both
    // moves stay enabled.
    for (const Case& c : {Case{true, 0, true, true, false, true}, Case{true, 1, true, true, true, true},
                          Case{true, 2, true, true, true, false}, Case{false, 1, false, false, true, true}}) {
        holdJob(c.review);
        // The enabled states are refreshed by this call, so it has to follow holdJob and precede
        // the checks.
        ib().preparePageMenu(c.index);
        SCOPED_TRACE(testing::Message() << c.review << " " << c.index);
        EXPECT_EQ(itemWithTag(menu, 1201)->isEnabled(), c.replace);
        EXPECT_EQ(itemWithTag(menu, 1202)->isEnabled(), c.remove);
        EXPECT_EQ(itemWithTag(menu, 1220)->isEnabled(), c.previous);
        EXPECT_EQ(itemWithTag(menu, 1221)->isEnabled(), c.following);
    }
}

// Page 3, the last to arrive, is on display when the moves begin. The display index must follow
// that page to its new position and not stay at the old number.
TEST_F(PageStripTest, MovesReorderBothListsAndTheShownPageFollows) {
    addPages(4);
    ASSERT_EQ(cntlr.preDisplayIndex(), 3);
    // A copy, since the controller's own list is about to be reordered. Comparing its pointers
    // afterwards shows that the strip's existing items moved and were not made anew.
    const std::vector<std::shared_ptr<PanelModel>> items = *cntlr.preImageModel_List();

    runPageItem(1221, 2);  // Following on the second-to-last: to the end
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(*cntlr.preImageModel_List(), (std::vector{items[0], items[1], items[3], items[2]}));
    EXPECT_EQ(cntlr.preDisplayIndex(), 2) << "page 3 is still shown, now third";
    // The label counts from one, so display index 2 reads as 3.
    EXPECT_EQ(text(4004), QStringLiteral("3"));

    select({1});
    ASSERT_EQ(cntlr.preDisplayIndex(), 1);
    runPageItem(1220, 1);  // Previous on page 2: it becomes page 1
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 3, 2}));
    EXPECT_EQ(cntlr.preDisplayIndex(), 0);
    EXPECT_EQ(previewGray(), gray(1));

    // Past either end nothing moves.
    runPageItem(1220, 0);
    // Index 3 is the last of four pages and has nothing to follow, and 9 lies outside the list;
    // both must be ignored along with Previous on the first page.
    runPageItem(1221, 3);
    runPageItem(1221, 9);
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 3, 2}));
}

TEST_F(PageStripTest, RemovalAsksDeletesTheFilesAndShowsAPageThatExists) {
    addPages(5);
    select({3});
    ASSERT_EQ(previewGray(), gray(3));

    // The queued answer covers the next alert alone. Later removals in this test run without one
    // and go through, so the recorder's default answer counts as consent.
    alert->answerNext(1);  // Cancel
    runPageItem(1202, 3);
    ASSERT_EQ(alert->runs().size(), 1u);
    // SetUp supplies no string for this key, so the alert shows the key itself.
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Cnfm_ScanCancelToMainYesOrNo");
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 5);
    EXPECT_TRUE(fs::exists(rawPath(3)));

    // The shown page goes: the new last page is shown, built afresh from its own file.
    runPageItem(1202, 3);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(cntlr.preImageModel_List()->size(), 4u);
    EXPECT_FALSE(fs::exists(rawPath(3)));
    EXPECT_FALSE(fs::exists(editedPath(3)));
    // The neighbours' files must survive: page 4 takes over index 3, and deleting by index after
    // the list has shifted would hit its files instead.
    EXPECT_TRUE(fs::exists(rawPath(4)) && fs::exists(editedPath(2)));
    EXPECT_EQ(strip().selectionIndexes(), (IndexSet{3}));
    EXPECT_EQ(cntlr.preDisplayIndex(), 3);
    // The gray proves which file was read: page 3 is 110 and page 4 is 140, although both were
    // shown at index 3.
    EXPECT_EQ(previewGray(), gray(4));
    EXPECT_EQ(text(4005), QStringLiteral("/4"));

    // A page before the shown one goes: the shown page keeps being shown, untouched.
    const int reverts = output.count("revertEditingImage");
    // Calls the browser's removal entry directly, without the menu. Index 1 is page 1, so the list
    // goes from {0, 1, 2, 4} to {0, 2, 4} and the shown page 4 slides from index 3 to 2.
    ui->ibView().removeItemsAtIndexes(&strip(), {1});
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(cntlr.preDisplayIndex(), 2);
    EXPECT_EQ(previewGray(), gray(4));
    EXPECT_EQ(output.count("revertEditingImage"), reverts) << "the same page, no new preview";

    // The whole selection goes, not only the clicked page; at the end nothing is shown.
    select({0, 1, 2});
    // The clicked page 0 belongs to the selection, so the command applies to all three remaining
    // pages.
    runPageItem(1202, 0);
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 0);
    EXPECT_TRUE(cntlr.preImageModel_List()->empty());
    EXPECT_EQ(strip().numberOfItems(), 0u);
    EXPECT_EQ(cntlr.preDisplayIndex(), -1);
    EXPECT_TRUE(view().previewImage().isNull());
    EXPECT_EQ(text(4004), QString());
    EXPECT_EQ(text(4005), QString());
    // Covers both removal routes, since page 1 went through the direct call and the others through
    // the menu.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(fs::exists(rawPath(i)) || fs::exists(editedPath(i))) << i;
    }
}

TEST_F(PageStripTest, SelectionShowsTheLastNewPageAndRestartsTheEditMode) {
    addPages(4);
    int restarts = 0;
    // The third callback is the edit mode's restart. It is installed after addPages, so pages
    // shown on arrival are not counted.
    ib().setActions({{}, {}, [&] { ++restarts; }});
    output.editingImage = true;

    select({1});
    EXPECT_EQ(cntlr.preDisplayIndex(), 1);
    EXPECT_EQ(previewGray(), gray(1));
    EXPECT_EQ(restarts, 1);
    // Moves the zoom away from 1, otherwise the reset checked after the next page change could not
    // be seen.
    view().setScaleValue(2.0f);
    // A grown selection shows the page added last, not the last selected.
    strip().setSelectionIndexes({3}, true);
    EXPECT_EQ(cntlr.preDisplayIndex(), 3);
    EXPECT_FLOAT_EQ(view().scaleValue(), 1.0f) << "the zoom starts over";
    // The selection is now {0, 1, 3}. Page 0 is shown because it was just added, although 3 is the
    // highest selected index.
    strip().setSelectionIndexes({0}, true);
    EXPECT_EQ(cntlr.preDisplayIndex(), 0);
    // The controller's call considers the whole selection.
    ui->imageBrowserSelectionDidChange();
    // With no newly added page to go by, the last of {0, 1, 3} is taken. That is the fourth page
    // change after 1, 3 and 0, which is why the two counts below are both 4.
    EXPECT_EQ(cntlr.preDisplayIndex(), 3);
    EXPECT_EQ(restarts, 4);
    EXPECT_EQ(output.count("revertEditingImage"), 4);

    // While a scan runs the selection is only remembered.
    cntlr.setAppState(kAppStateScanReady);
    select({2});
    EXPECT_EQ(cntlr.preDisplayIndex(), 3);
}

// ---------------------------------------------------------------------- drags

class GridDragTest : public PageStripTest {
protected:
    // The base set-up has to run first because it creates the UI. Every grid gets at least one
    // item to drag, and the input grid gets two, since the drop and double click tests aim at
    // index 1. Reloading brings the replaced lists into the grids.
    void SetUp() override {
        PageStripTest::SetUp();
        output.loadedPlugins = {"Mail.plugin", "Plain.plugin"};
        doc().inputModel_List() = {std::make_shared<InputModel>(), std::make_shared<InputModel>()};
        doc().outputModel_List() = {std::make_shared<OutputModel>()};
        doc().jobModel_List() = {std::make_shared<JobModel>()};
        ui->reloadPanelGrids();
        addPages(2);
        // The split views place the grids once the window shows.
        ui->mainWindow()->show();
        // Lets the show and layout events run. Without them a viewport could still have no width,
        // and a point in its middle would mean nothing.
        QApplication::processEvents();
    }
    AppModel& doc() { return *cntlr.appModel(); }
    // The order, input, output, job and page strip, must match the markers array in the drag test.
    // An index outside 0 to 3 reads past the array.
    ztq::ImageBrowserView* browser(int i) {
        QWidget* all[] = {ui->outlets().InputPanel_IBView, ui->outlets().OutputPanel_IBView,
                          ui->outlets().JobPanel_IBView, ui->outlets().Scan_PreImage_IBView};
        return dynamic_cast<ztq::ImageBrowserView*>(all[i]);
    }
    // Sends an enter and a move over the middle of `target`; the action both answer.
    Qt::DropAction drag(ztq::ImageBrowserView* target, const QMimeData& data) {
        const QPoint middle = target->viewport()->rect().center();
        QDragEnterEvent enter(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target->viewport(), &enter);
        QDragMoveEvent move(middle + QPoint(1, 1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target->viewport(), &move);
        // A drop event carries an action even when nobody accepts it, so the action counts only
        // after acceptance has been checked. Otherwise a refused drag would look like a move.
        const Qt::DropAction entered = enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
        const Qt::DropAction moved = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        EXPECT_EQ(entered, moved);
        return moved;
    }
};

TEST_F(GridDragTest, MarkedDragsMoveOnlyOverTheirOwnBrowser) {
    const char* markers[] = {"PanelType_0", "PanelType_1", "PanelType_2", "PanelType_PreImage"};
    // Tries all sixteen pairs of source and target; the four where both are the same browser must
    // answer with a move.
    for (int from = 0; from < 4; ++from) {
        std::unique_ptr<QMimeData> data = browser(from)->draggingData({0});
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(QString::fromUtf8(data->data(kPanelTypeMimeType)), markers[from]);
        for (int over = 0; over < 4; ++over) {
            ASSERT_GT(browser(over)->viewport()->width(), 0);
            EXPECT_EQ(drag(browser(over), *data), from == over ? Qt::MoveAction : Qt::IgnoreAction)
                << markers[from] << " over " << over;
        }
    }
    // From outside: a file, or the marker with an unknown value.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile((dir / "scan.pdf").string().c_str())});
    QMimeData strange;
    // The MIME type is the right one but the value names none of the four browsers, so a check for
    // the type's mere presence would fail here.
    strange.setData(kPanelTypeMimeType, "PanelType_7");
    for (int over = 0; over < 4; ++over) {
        EXPECT_EQ(drag(browser(over), file), Qt::IgnoreAction) << over;
        EXPECT_EQ(drag(browser(over), strange), Qt::IgnoreAction) << over;
    }
}

TEST_F(GridDragTest, ADropInTheGridReordersTheStoredList) {
    const auto first = doc().inputModel_List()[0];
    ztq::ImageBrowserView* grid = browser(0);
    std::unique_ptr<QMimeData> data = grid->draggingData({0});
    // Thirty pixels right of the second item's centre lies in the gap after it, which the
    // assertion below confirms as insertion index 2 before any event is sent.
    const QPointF end = grid->viewportRect(grid->itemFrameAtIndex(1)).center() + QPointF(30, 0);
    ASSERT_EQ(grid->gridGeometry().dropTarget(grid->documentPoint(end)).index, 2u);
    ASSERT_EQ(drag(grid, *data), Qt::MoveAction);
    // The event does not own the data, so the unique_ptr must live until the event has been
    // delivered.
    QDropEvent drop(end, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Insertion index 2 is counted with the dragged item still in place. Taking it out of [first,
    // second] and inserting it at the end gives [second, first], hence position 1.
    EXPECT_EQ(doc().inputModel_List()[1], first);
}

// ---------------------------------------------------------------------- tool tips

TEST_F(GridDragTest, ToolTipsByPanelKind) {
    output.values[{"Mail.plugin", OutputServices::kTitle}] = std::string("Mail");
    output.values[{"Mail.plugin", OutputServices::kShowFileTypeSetting}] = true;
    output.values[{"Plain.plugin", OutputServices::kTitle}] = std::string("Plain");
    output.values[{"Plain.plugin", OutputServices::kShowFileTypeSetting}] = false;
    InputModel input;
    // The expected text is built from a default input's own display strings, so the test fixes the
    // order and the line breaks but not the wording. An unset resolution would leave an empty
    // line.
    const std::string in = input.dispColorMode() + "\n" + input.dispPaperSize() + "\n" +
                           input.dispResolution().value_or("") + "\n" + input.dispReaderSide();
    // All outputs get the same save path, so the save type decides whether it appears: type 3
    // shows /srv/scans, while type 2 shows the desktop path despite the stored one.
    const auto outputOf = [](const std::string& plugin, int saveType) {
        auto o = std::make_shared<OutputModel>();
        o->setPluginID(plugin);
        o->setSaveType(saveType);
        o->setFileSavePath("/srv/scans");
        return o;
    };
    const std::string format = outputOf("", 0)->dispFileFormatType();
    JobModel one;
    one.setJobInputModel_List({std::make_shared<InputModel>()});
    one.setJobOutputModel_List({outputOf("", 0)});
    JobModel two;
    two.setJobInputModel_List({std::make_shared<InputModel>()});
    two.setJobOutputModel_List({outputOf("", 0), outputOf("Mail.plugin", 0)});
    PanelModel page;

    struct Case {
        const PanelModel* panel;
        std::string want;
    };
    // Case holds raw pointers, so these outputs need named owners that outlive the loop.
    const auto mail = outputOf("Mail.plugin", 0);
    const auto plain = outputOf("Plain.plugin", 0);
    const auto own = outputOf("", 3);
    const auto desktop = outputOf("", 2);
    // A plug-in's title is followed by the format only if the plug-in shows the file type setting.
    // A job numbers its output lines once there are two, and a plain panel or null gives an empty
    // tip.
    for (const Case& c :
         {Case{&input, in}, Case{mail.get(), "Mail\n" + format}, Case{plain.get(), "Plain"},
          Case{own.get(), "/srv/scans\n" + format},
          Case{desktop.get(), VU_Func::defaultDesktopPath().toStdString() + "\n" + format},
          Case{&one, in + "\nOutput:To a file"}, Case{&two, in + "\nOutput1:To a file\nOutput2:Mail"},
          Case{&page, ""}, Case{nullptr, ""}}) {
        EXPECT_EQ(ib().stringForToolTip(c.panel).toStdString(), c.want);
    }
}

// ---------------------------------------------------------------------- clicks

TEST_F(GridDragTest, DoubleClickOpensTheSettingWindowOnce) {
    std::vector<std::pair<int, std::size_t>> opened;
    ib().setActions({[&](int type, std::size_t index) { opened.emplace_back(type, index); }, {}, {}});
    auto* grid = dynamic_cast<ztq::PanelIBView*>(browser(0));
    int ownHook = 0;
    // Replaces the grid's own hook with a counter, so that an opening through the grid itself
    // would be noticed beside the expected one through the browser's action.
    grid->setOpenSettingWindow([&](int, std::size_t) { ++ownHook; });
    const QPoint at = grid->viewportRect(grid->cellForItemAtIndex(1)->imageFrame()).center().toPoint();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Gives delayed work time to arrive, so that a second opening would be caught by the
    // comparison below.
    ztq::mainRunLoop().runFor(50ms);
    EXPECT_EQ(opened, (std::vector<std::pair<int, std::size_t>>{{0, 1}}));
    EXPECT_EQ(ownHook, 0);
}

TEST_F(GridDragTest, AJobClickStartsTheScanFromTheScanButton) {
    QObject* scan = ui->startScreenControl(1032);
    ASSERT_NE(scan, nullptr);
    // The controller must be listening before either notification is posted.
    cntlr.setUpNotification();
    // Raised by hand as a marker: finding it lowered shows that the scan was started with this
    // button as its sender.
    scan->setProperty("down", true);
    ztq::NotificationCenter::defaultCenter().post(
        ztq::kPanelIBViewClickCellNotification, browser(0),
        Dictionary{{ztq::kClickCellIndexKey, ztq::plist::Value(0)}});
    EXPECT_TRUE(scan->property("down").toBool()) << "an input click starts nothing";
    ztq::NotificationCenter::defaultCenter().post(
        ztq::kPanelIBViewClickCellNotification, browser(2),
        Dictionary{{ztq::kClickCellIndexKey, ztq::plist::Value(0)}});
    EXPECT_FALSE(scan->property("down").toBool()) << "the scan button is the sender";
}

}  // namespace
}  // namespace qmk
