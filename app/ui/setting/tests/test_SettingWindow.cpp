// The setting window on the real main window: opening and its refusals, groups and sizes by
// panel kind and tab, the job tab bar on both screens, plug-in driven controls, the order
// buttons and the controls the checks put back.
#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "QmkUtilsWidgets.h"
#include "RecordingAlert.h"
#include "RecordingOutput.h"
#include "SettingPopUpButtons.h"
#include "SettingWindow.h"
#include "SettingWindowFixture.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "VuPopoverWindow.h"
#include "VuViews.h"
#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using test::settle;
using ztq::RectU;
using ztq::ViewFrames;
using ztq::plist::Dictionary;

// Builds an output that is complete enough to pass the window's checks. The plug-in ID is set only
// when one is given, so a plain file output keeps the model's own default instead of an empty ID.
std::shared_ptr<OutputModel> output(int format, std::string pluginID = {}) {
    auto o = std::make_shared<OutputModel>();
    o->setFileFormatType(format);
    o->setFreeFileName("scan");
    // Save type 3 comes back as the selected tag of control 2213 in OutputControlsFollowThePlugin,
    // so the two must change together.
    o->setSaveType(3);
    o->setFileSavePath("/tmp");
    if (!pluginID.empty()) {
        o->setPluginID(pluginID);
    }
    return o;
}

// A job with one input and as many outputs as asked for. Each output is an object of its own, so a
// test can change one without touching its neighbours.
std::shared_ptr<JobModel> job(int outputs) {
    auto j = std::make_shared<JobModel>();
    j->setJobInputModel_List({std::make_shared<InputModel>()});
    OutputModelList list;
    for (int i = 0; i < outputs; ++i) {
        list.push_back(output(0));
    }
    j->setJobOutputModel_List(list);
    return j;
}

// The tests address the document by index, so the order of the lists set here is part of each
// test: output 0 is a plain PDF, 1 a PNG, 2 names a plug-in that is not loaded, 3 one that is; job
// 0 has one output and job 1 has three.
class SettingWindowTest : public test::SettingWindowFixture {
protected:
    // Filled in the constructor, so the list is in place before SetUp runs. "Gone.plugin" is left
    // out on purpose: output 2 relies on it being absent.
    SettingWindowTest() { services.loadedPlugins = {"Mail.plugin"}; }
    void SetUp() override {
        // The base fixture goes first, as the lists below replace those of the document it works
        // on.
        SettingWindowFixture::SetUp();
        doc().inputModel_List() = {std::make_shared<InputModel>()};
        doc().outputModel_List() = {output(0), output(3), output(0, "Gone.plugin"), output(0, "Mail.plugin")};
        doc().jobModel_List() = {job(1), job(3)};
        // The grids are reloaded once the lists are replaced, so that they show the new panels.
        ui->reloadPanelGrids();
    }

    std::vector<int> segmentTags() {
        std::vector<int> tags;
        for (const auto& s : tabBar()->segments()) {
            tags.push_back(s.tag);
        }
        return tags;
    }
    // Reads the first title field found below the header. The pointer is used unchecked, so the
    // header passed in must contain one.
    bool rounded(QWidget* header) { return header->findChild<ztq::VuTitleTextField*>()->isRounded(); }
    RectU windowFrame() { return ViewFrames::frame(o().SettingWindow); }
    // Gives the document's own job, not a copy, so a tab set through it is what the open window
    // reads at the next relayoutContent. The index is not checked.
    JobModel& docJob(int i) { return *cntlr.appModel()->jobModel_List()[i]; }

    test::RecordingOutput services;
};

TEST_F(SettingWindowTest, OpeningIsRefusedSilently) {
    ASSERT_TRUE(open(0, 0));
    // Pointers are compared: the panel being edited is the very object in the document's list, and
    // closing lets go of it again.
    EXPECT_EQ(cntlr.tmpPanelModel_Setting(), cntlr.appModel()->inputModel_List()[0]);
    close();
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(cntlr.tmpPanelModel_Setting(), nullptr);

    // Within 0.7 s of the last opening.
    ui->action().openSettingWindow(1, 0);
    EXPECT_FALSE(isOpen());
    // An index outside the list; an unknown panel type.
    EXPECT_FALSE(open(0, 1));
    EXPECT_FALSE(open(7, 0));
    // While a scan job is held, even on the start screen.
    cntlr.setTmpCopyJobModel_Scan(job(1));
    EXPECT_FALSE(open(2, 0));
    // Released before the next step, so that the held job cannot be the cause of the next refusal.
    cntlr.setTmpCopyJobModel_Scan(nullptr);
    // The scanning-screen form without a scan job.
    clock->advance(1s);
    // The clock has just moved 1 s, past the 0.7 s limit, so it is the missing scan job that
    // refuses here and not the time since the last opening.
    ui->openSettingWindow(nullptr);
    EXPECT_FALSE(isOpen());
    // Neither kind of message may have run: each refusal above leaves the user without an alert.
    EXPECT_TRUE(plain->runs().empty() && alert->runs().empty());
}

TEST_F(SettingWindowTest, APanelOutsideTheStartScreenDoesNotOpen) {
    cntlr.setAppState(kAppStateScanReady);
    EXPECT_FALSE(open(0, 0));
    // The refusal comes without leaving an edited panel behind, which later code could take for an
    // open window.
    EXPECT_EQ(cntlr.tmpPanelModel_Setting(), nullptr);
}

// Opens each panel kind in turn and derives the expected window from the groups it shows, so the
// test holds whatever heights the views themselves have.
TEST_F(SettingWindowTest, GroupsAndSizeByPanelKind) {
    struct Case {
        int type;
        std::vector<QWidget*> groups;
        // Null means that no header is rounded. The job case then checks the input header, the one
        // visible on its first tab, because the tab bar sits above it.
        QWidget* roundedHeader;
        bool titleField;
    };
    const Case cases[] = {
        {0, {o().Setting_Input_View, o().Setting_Whole_View}, o().Setting_InputHeader_View, true},
        {1, {o().Setting_Output_View, o().Setting_Whole_View}, o().Setting_OutputHeader_View, true},
        {2, {o().Setting_Tab_View, o().Setting_Input_View, o().Setting_Whole_View}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(open(c.type, 0));
        // The whole list is compared, order included, so a group too many or in the wrong place
        // fails as well as a missing one.
        EXPECT_EQ(shownGroups(), c.groups);
        if (c.roundedHeader != nullptr) {
            EXPECT_TRUE(rounded(c.roundedHeader));
        } else {
            EXPECT_FALSE(rounded(o().Setting_InputHeader_View));
        }
        EXPECT_EQ(o().Setting_Title_View->isHidden(), !c.titleField);
        EXPECT_FALSE(o().Setting_WholeIcon_View->isHidden());
        EXPECT_FALSE(control(2001)->isHidden());
        EXPECT_EQ(qobject_cast<QAbstractButton*>(control(2001))->text(), "Delete");

        const RectU content = ViewFrames::frame(o().Setting_ContentView);
        const RectU footer = ViewFrames::frame(o().Setting_FooterView);
        EXPECT_DOUBLE_EQ(content.height, QmkUtilsMethod::lengthOfViews(c.groups, false));
        // The window adds fixed margins around content and footer: content of 420 x 300 with a
        // footer 44 high gives 420 + 20 = 440 by 300 + 44 + 30 = 374.
        EXPECT_EQ(windowFrame().size(),
                  (ztq::SizeU{content.width + 20, content.height + footer.height + 30}));
        EXPECT_EQ(content.x, 13);
        // With y counted from the bottom, the content ends 13 below the window's top and the
        // footer touches its lower edge. Of the 30 added to the height, 30 - 13 = 17 are left
        // under the footer.
        EXPECT_DOUBLE_EQ(content.y, windowFrame().height - content.height - 13);
        EXPECT_DOUBLE_EQ(footer.y, content.y - footer.height);
        EXPECT_EQ(footer.x, content.x);
        close();
    }
}

// The window must not jump when the user changes tabs, so its size is taken once after opening and
// compared again on each tab visited.
TEST_F(SettingWindowTest, JobTabsAllHaveTheTallestHeight) {
    ASSERT_TRUE(open(2, 1));
    JobModel& j = docJob(1);
    EXPECT_EQ(segmentTags(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tabBar()->segments()[2].label, "Output2");
    EXPECT_EQ(tabBar()->selectedSegment(), 0);
    const RectU window = windowFrame();
    const double height = ViewFrames::frame(o().Setting_ContentView).height;
    double tallest = 0;
    // Tab 2 gets no pass of its own. Tab 0, on which the window opened, comes last, so that each
    // pass really changes the tab.
    for (int tab : {1, 3, 4, 5, 0}) {
        SCOPED_TRACE(tab);
        j.setJobTabType(tab);
        sw().relayoutContent();
        const std::vector<QWidget*> groups = shownGroups();
        // Gathers the greatest length the visited tabs need, for the check after the loop.
        tallest = std::max(tallest, QmkUtilsMethod::lengthOfViews(groups, false));
        EXPECT_EQ(groups.front(), o().Setting_Tab_View);
        EXPECT_EQ(ViewFrames::frame(o().Setting_ContentView).height, height);
        EXPECT_EQ(windowFrame(), window);
        // The groups hang from the top of the content view.
        EXPECT_DOUBLE_EQ(ViewFrames::frame(groups.front()).maxY(), height);
    }
    // A constant height alone would also pass if it were too large. This ties it to what the
    // tallest tab needs and no more.
    EXPECT_DOUBLE_EQ(height, tallest);
}

TEST_F(SettingWindowTest, TabBarCentresItsLabels) {
    ASSERT_TRUE(open(2, 0));
    // Job 0 has one output, so the tags jump from 1 to 4: 2 and 3 are kept for the second and
    // third output.
    EXPECT_EQ(segmentTags(), (std::vector<int>{0, 1, 4, 5}));
    EXPECT_EQ(tabBar()->segments()[1].label, "Output");
    double sum = 0;
    // The labels are measured in the bar's own font, otherwise the expected widths would differ
    // from those it computes.
    const QFontMetricsF metrics(tabBar()->font());
    for (const auto& s : tabBar()->segments()) {
        EXPECT_DOUBLE_EQ(s.width, metrics.horizontalAdvance(s.label) + 12);
        sum += s.width;
    }
    const double tabWidth = ViewFrames::frame(o().Setting_Tab_View).width;
    // The bar is centred and then moved 8 to the left: segments of 186 together in a tab view of
    // 400 start at 107 - 8 = 99.
    EXPECT_DOUBLE_EQ(ViewFrames::frame(tabBar()).x, (tabWidth - sum) * 0.5 - 8);
}

// Replaces a single string and takes the others from the base, so the output labels alone make the
// bar too wide.
class SettingWindowLongLabelTest : public SettingWindowTest {
protected:
    Dictionary strings() const override {
        Dictionary d = SettingWindowFixture::strings();
        d.set("JobPanel_TabTitle_Output", ztq::plist::Value("A destination of some length"));
        return d;
    }
};

TEST_F(SettingWindowLongLabelTest, LabelsThatDoNotFitSpanTheTabView) {
    // Job 1 is used because its three outputs repeat the long label three times.
    ASSERT_TRUE(open(2, 1));
    const double tabWidth = ViewFrames::frame(o().Setting_Tab_View).width;
    const RectU bar = ViewFrames::frame(tabBar());
    EXPECT_EQ(bar.x, 0);
    EXPECT_EQ(bar.width, tabWidth);
    for (const auto& s : tabBar()->segments()) {
        // When the labels do not fit, the six segments share the full width equally, less 3 each,
        // whatever their text: a view of 300 would give 300 / 6 - 3 = 47.
        EXPECT_DOUBLE_EQ(s.width, tabWidth / 6 - 3);
    }
}

TEST_F(SettingWindowTest, ScanningScreenJobs) {
    // One output: no tab bar, the output header rounded, no delete button.
    ASSERT_TRUE(openScanJob(job(1)));
    // The title group is missing too: on this screen the job shows its output settings and nothing
    // else.
    EXPECT_EQ(shownGroups(), (std::vector<QWidget*>{o().Setting_Output_View}));
    EXPECT_TRUE(rounded(o().Setting_OutputHeader_View));
    EXPECT_TRUE(control(2001)->isHidden());
    // The tab is 1 even without a bar, since outputs are counted from 1 and 0 stands for the
    // input.
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan()->jobTabType(), 1);
    close();

    // Three outputs, the first written: its segment is disabled and the window opens on the
    // later of the next output and the one the page control shows.
    auto held = job(3);
    held->setOutputIndex(1);
    ASSERT_TRUE(openScanJob(held));
    // Fetched after opening, as the tab the window chose is read from the job the controller
    // holds.
    JobModel* three = cntlr.tmpCopyJobModel_Scan().get();
    EXPECT_EQ(segmentTags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(shownGroups(), (std::vector<QWidget*>{o().Setting_Tab_View, o().Setting_Output_View}));
    // The three tabs here show the same groups, so the tallest height is simply that of the groups
    // in view.
    EXPECT_DOUBLE_EQ(ViewFrames::frame(o().Setting_ContentView).height,
                     QmkUtilsMethod::lengthOfViews(shownGroups(), false));
    EXPECT_FALSE(rounded(o().Setting_OutputHeader_View));
    EXPECT_EQ(three->jobTabType(), 2);
    // Segments are counted from 0 but the tags here begin at 1, so tab 2 is segment 1.
    EXPECT_EQ(tabBar()->selectedSegment(), 1);
    EXPECT_FALSE(tabBar()->segments()[0].enabled);
    EXPECT_TRUE(tabBar()->segments()[1].enabled && tabBar()->segments()[2].enabled);
    close();
    // The same job again, with one output still written. The page control now shows 3, which is
    // later than the next output, 2, and so wins.
    ASSERT_TRUE(openScanJob(held, QStringLiteral("3")));
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan()->jobTabType(), 3);
}

// The controls are decided by the answers of the output's plug-in, here those recorded for
// Mail.plugin. The cases reuse the same controls one after another, so each also shows that
// nothing is left from the case before.
TEST_F(SettingWindowTest, OutputControlsFollowThePlugin) {
    services.values[{"Mail.plugin", OutputServices::kShowSettingButton}] = true;
    services.values[{"Mail.plugin", OutputServices::kShowSettingSummary}] = true;
    services.values[{"Mail.plugin", OutputServices::kShowFileTypeSetting}] = true;
    // The ID comes back in the text "summary of rec-1", which proves that the summary was asked
    // for this output's own record.
    cntlr.appModel()->outputModel_List()[3]->setPluginGUID("rec-1");
    cntlr.appModel()->outputModel_List()[2]->setFileSavePath(std::nullopt);
    // The destination menu as the plug-in setup leaves it.
    dynamic_cast<OutputTypePopUpButton*>(control(2202))->remakeMenuList({"Mail.plugin"});
    struct Case {
        std::size_t index;
        // The tag is the plug-in's place in the menu list, 0 for Mail.plugin. A plain file has -1,
        // and so has an output whose plug-in is not installed, which also gets the file controls.
        int typeTag;
        bool plugin;      // 2203, 2204
        bool plainFile;   // naming and save controls
        bool fileOption;  // 2211
    };
    const Case cases[] = {
        {0, -1, false, true, true},   // PDF to a file
        {1, -1, false, true, false},  // PNG has no file options
        {2, -1, false, true, true},   // a plug-in that is not installed
        {3, 0, true, false, false},   // its plug-in hides the naming settings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(open(1, c.index));
        EXPECT_EQ(dynamic_cast<SettingPopUpButton*>(control(2202))->selectedTag(), c.typeTag);
        EXPECT_EQ(control(2203)->isHidden(), !c.plugin);
        EXPECT_EQ(control(2204)->isHidden(), !c.plugin);
        for (int tag : {2206, 2207, 2208, 2213}) {
            EXPECT_EQ(control(tag)->isHidden(), !c.plainFile) << tag;
        }
        // The format menu stays in all four cases; for the plug-in output this goes with its
        // kShowFileTypeSetting answer.
        EXPECT_FALSE(control(2210)->isHidden());
        EXPECT_EQ(control(2211)->isHidden(), !c.fileOption);
        if (c.plugin) {
            EXPECT_EQ(qobject_cast<QLabel*>(control(2204))->text(), "summary of rec-1");
        } else {
            // Output 1 has put "/tmp" in this same menu just before, so the empty text expected
            // for output 2 shows that the old folder was cleared.
            auto* save = qobject_cast<QComboBox*>(control(2213));
            EXPECT_EQ(dynamic_cast<SettingPopUpButton*>(save)->selectedTag(), 3);
            // Each output's own folder, none for one without.
            EXPECT_EQ(save->currentText(), c.index == 2 ? "" : "/tmp");
        }
        close();
    }
}

// Job 0 stands for the smallest list and job 1 for a full one: a single output cannot be deleted,
// and with three none can be added.
TEST_F(SettingWindowTest, OrderButtonsFollowRowsAndSelection) {
    docJob(0).jobOutputModel_List()[0]->setPluginID("Mail.plugin");
    services.values[{"Mail.plugin", OutputServices::kTitle}] = std::string("Mail");
    struct Case {
        std::size_t job;
        int select;
        std::vector<bool> enabled;  // add, delete, up, down
    };
    const Case cases[] = {
        {0, -1, {true, false, false, false}},  {0, 0, {true, false, false, false}},
        {1, -1, {false, false, false, false}}, {1, 1, {false, true, true, true}},
        {1, 2, {false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job * 10 + c.select);
        ASSERT_TRUE(open(2, c.job));
        // The order table belongs to tab 4, so the tab is set and laid out before the table is
        // asked for.
        docJob(static_cast<int>(c.job)).setJobTabType(4);
        sw().relayoutContent();
        QTableView* table = sw().orderTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->model()->rowCount(), c.job == 0 ? 1 : 3);
        // With -1 nothing is selected. Job 1 starts with such a case right after a row was
        // selected for job 0, so a selection that survived closing would show.
        if (c.select >= 0) {
            table->selectRow(c.select);
        }
        std::vector<bool> enabled;
        // The four tags run in the order add, delete, up, down, which is also the order of the
        // expected values. Row 2 of three can go up but not down.
        for (int tag = 2408; tag <= 2411; ++tag) {
            enabled.push_back(control(tag)->isEnabled());
        }
        EXPECT_EQ(enabled, c.enabled);
        // A plug-in output is listed under the title its plug-in answers, a plain one as "File".
        EXPECT_EQ(table->model()->index(0, 0).data().toString(), c.job == 0 ? "Mail" : "File");
        close();
    }
}

TEST_F(SettingWindowTest, ARefusedFormatIsPutBackAfterTheEvent) {
    JobModel& j = docJob(1);
    // Colour type 5 on the input is what makes format 2 unacceptable further down, so it is set
    // before the window opens.
    j.jobInputModel_List()[0]->setScnStColorType(5);
    ASSERT_TRUE(open(2, 1));
    j.setJobTabType(2);
    sw().relayoutContent();
    // Fills the controls from the output of tab 2, which is index 1 of the job's list. It has to
    // follow the tab change.
    sw().setupControls(&j);
    auto* format = dynamic_cast<SettingPopUpButton*>(control(2210));
    ASSERT_TRUE(format->selectItemWithTag(2));
    // The check is called directly, in place of the menu's own action. It refuses at once but
    // leaves the menu alone until control is back in the event loop.
    EXPECT_FALSE(ui->action().checkFileFormat(format, &j));
    EXPECT_EQ(format->selectedTag(), 2);  // not before the event ends
    settle();
    EXPECT_EQ(format->selectedTag(), 0);
    EXPECT_EQ(alert->runs().size() + plain->runs().size(), 1u);
    // The stored format was never changed, and it is the value the menu returned to.
    EXPECT_EQ(j.jobOutputModel_List()[1]->fileFormatType(), 0);
}

TEST_F(SettingWindowTest, TheBalloonStaysOpenWhileItsChecksRefuse) {
    cntlr.appModel()->outputModel_List()[0]->setFileSavePath(std::nullopt);
    ASSERT_TRUE(open(1, 0));
    // Losing the key status is what makes the balloon try to close. The missing folder then keeps
    // it open, with a single message.
    o().SettingWindow->resignKeyWindow();
    settle();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(alert->runs().size() + plain->runs().size(), 1u);
    // Fixed: the next try closes it.
    dynamic_cast<SettingPopUpButton*>(control(2213))->selectItemWithTag(0);
    // What changed since the refused try is the save choice, now tag 0 in place of the type
    // without a folder.
    close();
    EXPECT_FALSE(isOpen());
}

}  // namespace
}  // namespace qmk
