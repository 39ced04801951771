// Creating panels from the start screen: empty panels by button, presets by menu item
// (positions as the menus number them), the list limit, and a job from the selection that
// owns copies of its outputs' plug-in records.
#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "PanelIBView.h"
#include "PresetDicts.h"
#include "RecordingAlert.h"
#include "RecordingOutput.h"
#include "SettingWindow.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using test::input;
using test::job;
using test::output;
using ztq::plist::Array;
using ztq::plist::Dictionary;

// Builds the preset menus from resources made up here. Mail.plugin is present and Gone.plugin is
// not, so a preset's position in its menu can differ from its position in the plist.
class PanelCreationTest : public ::testing::Test {
protected:
    // Presets and plug-ins have to be in place before the UI wakes. The document's lists are
    // emptied after that, and the grids reloaded, so that tests count from zero whatever start-up
    // put there.
    void SetUp() override {
        app.setStrings(Dictionary{{"NewInputTitle", "New scan"},
                                  {"NewOutputTitle", "New output"},
                                  {"NewJobTitle", "New job"},
                                  {"Out_Mail", "Mail preset"},
                                  {"Job_Mixed", "Mixed job"}});
        app.setResource("Preset_InputList.plist", Array{input("In_A"), input("In_B")});
        // The middle entry needs the absent plug-in and is left out of the menu, which moves the
        // mail preset from plist index 2 to menu position 1.
        app.setResource("Preset_OutputList.plist",
                        Array{output("Out_File"), output("Out_Missing", "Gone.plugin"),
                              output("Out_Mail", "Mail.plugin")});
        // Claims a scan button in the preset itself, so picking it twice makes two jobs compete
        // for button 2.
        Dictionary buttoned = job("Job_Button", Array{output("O3")});
        buttoned.set("Job_ScanBtnStatusKey", 2);
        // The first job has no usable output and is not offered, so the mixed job sits at menu
        // position 0 and the buttoned one at 1.
        app.setResource(
            "Preset_JobList.plist",
            Array{job("Job_Gone", Array{output("O", "Gone.plugin")}),
                  job("Job_Mixed", Array{output("O", "Gone.plugin"), output("O2", "Mail.plugin")}),
                  buttoned});
        app.addPlugin("Mail.plugin");
        app.install();
        // The plug-in is known in two places, the bundle and the recording services. Keep both in
        // step when adding one.
        services.loadedPlugins = {"Mail.plugin"};
        alert = test::RecordingAlert::installVuAlert();
        plain = test::RecordingAlert::installPlain();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        SavePathChecks& paths = ui->action().settingWindow().pathChecks();
        // Both path checks accept everything, so results do not depend on the folders of the
        // machine that runs the test.
        paths.isDirectory = [](const QString&) { return true; };
        paths.isReadableWritableDirectory = [](const QString&) { return true; };
        doc().inputModel_List().clear();
        doc().outputModel_List().clear();
        doc().jobModel_List().clear();
        ui->reloadPanelGrids();
    }
    void TearDown() override {
        MainWindowServices::setCurrent(nullptr);
        ui.reset();
        test::RecordingAlert::resetAlerts();
    }

    AppModel& doc() { return *cntlr.appModel(); }
    // A bare object with a tag property is enough of a sender. The tag picks what is made: 1012 an
    // input, 1022 an output, 1040 an empty job and 1033 a job from the selection.
    void press(int tag) {
        QObject button;
        button.setProperty("tag", tag);
        ui->action().createPanel(&button);
    }
    // The create button's menu item at `position`, as the user picks it.
    void pick(int buttonTag, int position) {
        // The position is zero-based and counts entries of the menu as built. A failed assertion
        // leaves this helper but not the calling test, which then fails at its own size check.
        QMenu* menu = ui->startScreenButtonMenu(buttonTag);
        ASSERT_NE(menu, nullptr);
        ASSERT_LT(position, menu->actions().size());
        ui->action().createPanel(menu->actions()[position]);
    }
    // Gathers both kinds of alert, since a message may arrive through either recorder. The first
    // recorder's alerts all come before the second's, so the result is not in order of time.
    std::vector<std::string> messages() {
        std::vector<std::string> all;
        for (const auto& r : alert->runs()) {
            all.push_back(r.panel.messageText + "|" + r.panel.informativeText);
        }
        for (const auto& r : plain->runs()) {
            all.push_back(r.panel.messageText + "|" + r.panel.informativeText);
        }
        return all;
    }
    // Matches a substring of the joined texts, so a key is found in the title or in the
    // informative part. Expected keys are absent from the strings in SetUp and so appear
    // untranslated.
    bool shown(const std::string& key) {
        for (const std::string& m : messages()) {
            if (m.find(key) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    test::TestAppBundle app;
    test::RecordingOutput services;
    std::shared_ptr<test::RecordingAlert> alert;
    std::shared_ptr<test::RecordingAlert> plain;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrUI> ui;
};

TEST_F(PanelCreationTest, ButtonsMakeEmptyPanels) {
    press(1012);
    press(1022);
    press(1040);
    press(7);  // any other tag: a job
    ASSERT_EQ(doc().inputModel_List().size(), 1u);
    ASSERT_EQ(doc().outputModel_List().size(), 1u);
    ASSERT_EQ(doc().jobModel_List().size(), 2u);
    EXPECT_EQ(doc().inputModel_List()[0]->dispTitle(), "New scan");
    EXPECT_EQ(doc().outputModel_List()[0]->dispTitle(), "New output");
    // Index 1 is the job made by tag 7, so these checks show that the fallback gives the same
    // title and the same single input and output.
    const JobModel& j = *doc().jobModel_List()[1];
    EXPECT_EQ(j.dispTitle(), "New job");
    EXPECT_EQ(j.jobInputModel_List().size(), 1u);
    EXPECT_EQ(j.jobOutputModel_List().size(), 1u);
    // Each arrives rendered and in its grid.
    EXPECT_FALSE(doc().inputModel_List()[0]->imageRepresentation().isNull());
    auto* grid = dynamic_cast<ztq::PanelIBView*>(ui->outlets().JobPanel_IBView);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->numberOfItems(), 2u);
}

TEST_F(PanelCreationTest, CreateButtonsMakePanelsByClickAndPopMenusByTheirMenuPart) {
    // Gives null both for a missing tag and for a view of another class. The loop below asserts
    // against that before the later code uses the pointer unchecked.
    const auto button = [this](int tag) {
        return qobject_cast<ztq::VuMenuButton*>(ztq::viewWithTag(ui->outlets().Top_ContentView, tag));
    };
    for (int tag : {1012, 1022, 1040}) {
        ASSERT_NE(button(tag), nullptr) << tag;
        // Four pixels from the left edge lies in the part that creates a panel.
        QTest::mouseClick(button(tag), Qt::LeftButton, {}, QPoint(4, button(tag)->height() / 2));
    }
    EXPECT_EQ(doc().inputModel_List().size(), 1u);
    EXPECT_EQ(doc().outputModel_List().size(), 1u);
    EXPECT_EQ(doc().jobModel_List().size(), 1u);

    ztq::VuMenuButton* jobs = button(1040);
    // Four pixels from the right edge lies in the menu part. The call returns with the menu still
    // open, which lets the next line look at it, and the job count must stay at one.
    QTest::mouseClick(jobs, Qt::LeftButton, {}, QPoint(jobs->width() - 4, jobs->height() / 2));
    EXPECT_TRUE(jobs->btnMenu()->isVisible());
    jobs->btnMenu()->hide();
    EXPECT_EQ(doc().jobModel_List().size(), 1u);
}

TEST_F(PanelCreationTest, PresetsFollowTheirMenuPositions) {
    pick(1012, 1);
    ASSERT_EQ(doc().inputModel_List().size(), 1u);
    EXPECT_EQ(doc().inputModel_List()[0]->dispTitle(), "In_B");

    // The missing plug-in's output is not offered: position 1 is the mail preset.
    pick(1022, 1);
    ASSERT_EQ(doc().outputModel_List().size(), 1u);
    const OutputModel& mail = *doc().outputModel_List()[0];
    EXPECT_EQ(mail.pluginID(), "Mail.plugin");
    // Searching backwards from position 0 is a test for the prefix: the preset's output must
    // receive a new record of its own.
    EXPECT_EQ(mail.pluginGUID().rfind("new-", 0), 0u) << mail.pluginGUID();

    // The job whose only output is missing is not offered; the mixed one keeps both
    // outputs, the missing plug-in's becoming a plain file output.
    pick(1040, 0);
    ASSERT_EQ(doc().jobModel_List().size(), 1u);
    const JobModel& mixed = *doc().jobModel_List()[0];
    EXPECT_EQ(mixed.dispTitle(), "Mixed job");
    ASSERT_EQ(mixed.jobOutputModel_List().size(), 2u);
    // The output whose plug-in is gone stays first and merely loses its plug-in ID, so the order
    // of the preset's outputs is kept.
    EXPECT_EQ(mixed.jobOutputModel_List()[0]->pluginID(), "");
    EXPECT_EQ(mixed.jobOutputModel_List()[1]->pluginID(), "Mail.plugin");
    EXPECT_FALSE(mixed.jobOutputModel_List()[1]->pluginGUID().empty());
}

TEST_F(PanelCreationTest, APresetJobLosesATakenButton) {
    // The first job finds button 2 free and keeps it. The second is still created, but with -1
    // because no two jobs may hold one button.
    pick(1040, 1);
    ASSERT_EQ(doc().jobModel_List().size(), 1u);
    EXPECT_EQ(doc().jobModel_List()[0]->scanBtnStatus(), 2);
    pick(1040, 1);
    ASSERT_EQ(doc().jobModel_List().size(), 2u);
    EXPECT_EQ(doc().jobModel_List()[1]->scanBtnStatus(), -1);
}

TEST_F(PanelCreationTest, PositionPastTheListMakesNothing) {
    QAction item;
    // A menu item's tag packs the panel type and position as type * 65536 + position. Here type 0
    // with position 5 points past the two input presets and must be ignored without a message;
    // type 1 with position 1 would be 65537.
    ztq::setTag(&item, 0 * 65536 + 5);
    ui->action().createPanel(&item);
    EXPECT_TRUE(doc().inputModel_List().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(PanelCreationTest, TheNinetyNinthIsMadeTheHundredthRefused) {
    // Fills the list directly, without going through the limit check, so the two presses that
    // follow land on either side of it.
    for (int i = 0; i < 98; ++i) {
        doc().inputModel_List().push_back(std::make_shared<InputModel>());
    }
    press(1012);
    EXPECT_EQ(doc().inputModel_List().size(), 99u);
    EXPECT_FALSE(shown("Err_NotAddNewSetting"));
    press(1012);
    EXPECT_EQ(doc().inputModel_List().size(), 99u);
    EXPECT_TRUE(shown("Err_NotAddNewSetting"));
}

TEST_F(PanelCreationTest, AJobFromTheSelectionOwnsCopiesOfItsRecords) {
    // Nothing is selected yet, so the press must report the missing input and leave the job list
    // empty.
    press(1033);
    EXPECT_TRUE(doc().jobModel_List().empty());
    EXPECT_TRUE(shown("Err_NotSelectedInput"));

    auto in = std::make_shared<InputModel>();
    in->setIsSelected(true);
    auto copied = std::make_shared<OutputModel>();
    copied->setPluginID("Mail.plugin");
    copied->setPluginGUID("rec-1");
    auto failing = std::make_shared<OutputModel>();
    failing->setPluginID("Mail.plugin");
    failing->setPluginGUID("rec-2");
    // Both outputs get identical settings, so the copy result is the one thing that can make them
    // end up different.
    for (const auto& o : {copied, failing}) {
        o->setIsSelected(true);
        o->setFreeFileName("scan");
        o->setSaveType(3);
        o->setFileSavePath("/tmp");
    }
    // A non-zero status with an empty GUID makes copying rec-2 fail, while rec-1 has no entry and
    // is copied normally.
    services.copyResults["rec-2"] = {5, ""};
    doc().inputModel_List() = {in};
    doc().outputModel_List() = {copied, failing};
    doc().setMainTopDispType(0);

    press(1033);
    ASSERT_EQ(doc().jobModel_List().size(), 1u);
    const JobModel& j = *doc().jobModel_List()[0];
    EXPECT_EQ(j.dispTitle(), "New job");
    ASSERT_EQ(j.jobOutputModel_List().size(), 2u);
    EXPECT_EQ(j.jobOutputModel_List()[0]->pluginGUID(), "rec-1-copy");
    // After a failed copy the job is still made and refers to the original record. The menu's copy
    // command behaves differently and falls back to a plain file output.
    EXPECT_EQ(j.jobOutputModel_List()[1]->pluginGUID(), "rec-2");
    // The source panels keep their own records.
    EXPECT_EQ(copied->pluginGUID(), "rec-1");
}

}  // namespace
}  // namespace qmk

namespace qmk {
namespace {

std::vector<int> tags(QMenu* menu) {
    std::vector<int> all;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            all.push_back(ztq::tag(a));
        }
    }
    return all;
}

// Starts from the emptied lists of its base and calls the menu handlers with items made on the
// spot, so commands can be tested without opening a menu.
class GridMenuTest : public PanelCreationTest {
protected:
    AppMainCntlrIBView& ib() { return ui->ibView(); }
    // Packs the type into the tag as the real menus do: type 1 with number 1101 gives 66637. The
    // index stands for the clicked panel; its default of -1 suits commands of the back menu, which
    // concern the whole grid. It is reset afterwards so the next call starts clean.
    void run(int panelType, int number, int index = -1) {
        ib().setClickedIndex(index);
        QAction item;
        ztq::setTag(&item, panelType * 65536 + number);
        ib().actionFromIBViewMenu(&item);
        ib().setClickedIndex(-1);
    }
    // Without a plug-in and record this is a plain file output.
    std::shared_ptr<OutputModel> out(const std::string& title, const std::string& plugin = {},
                                     const std::string& record = {}) {
        auto o = std::make_shared<OutputModel>();
        o->setDispTitle(title);
        o->setPluginID(plugin);
        o->setPluginGUID(record);
        return o;
    }
    std::vector<std::string> outputTitles() {
        std::vector<std::string> t;
        for (const auto& o : doc().outputModel_List()) {
            t.push_back(o->dispTitle());
        }
        return t;
    }
};

TEST_F(GridMenuTest, MenusAreBuiltOnceWithTypedTags) {
    // Type 0 adds nothing, so input tags are the bare numbers, while the job menu's carry 131072
    // more. Number 1103, which assigns a scan button, is in the job menu and not in the input
    // menu.
    EXPECT_EQ(tags(ib().panelMenu(0)), (std::vector<int>{1100, 1101, 1102, 1104}));
    EXPECT_EQ(tags(ib().panelMenu(2)), (std::vector<int>{2 * 65536 + 1100, 2 * 65536 + 1101, 2 * 65536 + 1102,
                                                         2 * 65536 + 1103, 2 * 65536 + 1104}));
    EXPECT_EQ(ib().panelMenu(2)->actions()[3]->property("representedObject").toInt(), 1);
    QMenu* back = ib().backMenu(1);
    EXPECT_EQ(tags(back), (std::vector<int>{65536 + 1110, 65536 + 1111, 65536 + 1121}));
    EXPECT_EQ(tags(back->actions()[1]->menu()), (std::vector<int>{65536 + 1112, 65536 + 1115, 65536 + 1118}));
    EXPECT_EQ(tags(back->actions()[1]->menu()->actions()[2]->menu()),
              (std::vector<int>{65536 + 1119, 65536 + 1120}));
    // The input grid's sort menu lacks the third entry, 1118, whose submenu sorts outputs by kind.
    EXPECT_EQ(tags(ib().backMenu(0)->actions()[1]->menu()), (std::vector<int>{1112, 1115}));
    QMenu* before = ib().panelMenu(0);
    ui->createIBViewMenu();
    EXPECT_EQ(ib().panelMenu(0), before);
    EXPECT_EQ(ib().clickedIndex(), -1);

    // The size marks follow the grid's size type.
    for (int sizeType : {0, 1, 2}) {
        doc().setJob_PanelSizeType(sizeType);
        // The check marks are brought up to date by this call and not by the setter above it. The
        // menu lists the sizes from type 2 down to 0, so type 0 ticks the last entry.
        ib().prepareBackMenu(2);
        std::vector<bool> checked;
        for (QAction* a : ib().backMenu(2)->actions()[2]->menu()->actions()) {
            checked.push_back(a->isChecked());
        }
        EXPECT_EQ(checked, (std::vector<bool>{sizeType == 2, sizeType == 1, sizeType == 0})) << sizeType;
    }
}

TEST_F(GridMenuTest, CopyDuplicatesTheRecordOrFallsBackToAFile) {
    services.copyResults["rec-2"] = {5, ""};
    // One output for each outcome: a record that copies, a record whose copy fails, and no record
    // at all.
    doc().outputModel_List() = {out("A", "Mail.plugin", "rec-1"), out("B", "Mail.plugin", "rec-2"), out("C")};
    ui->reloadPanelGrids();
    // Copies are appended, so the sources keep indexes 0 to 2 during these calls and the copies
    // land at 3, 4 and 5.
    run(1, 1101, 0);
    run(1, 1101, 1);
    run(1, 1101, 2);
    run(1, 1101, 9);  // outside the list
    ASSERT_EQ(doc().outputModel_List().size(), 6u);
    struct Want {
        std::string plugin, record;
    };
    // The failed copy loses both its plug-in and its record. Keeping rec-2 would leave two panels
    // sharing one record.
    const Want wants[] = {{"Mail.plugin", "rec-1-copy"}, {"", ""}, {"", ""}};
    for (int i = 0; i < 3; ++i) {
        const OutputModel& copy = *doc().outputModel_List()[3 + i];
        EXPECT_EQ(copy.pluginID(), wants[i].plugin) << i;
        EXPECT_EQ(copy.pluginGUID(), wants[i].record) << i;
    }
    EXPECT_EQ(doc().outputModel_List()[0]->pluginGUID(), "rec-1");

    // All 99 entries are the same object, which is enough because the limit looks at the count.
    doc().inputModel_List().assign(99, std::make_shared<InputModel>());
    run(0, 1101, 0);
    EXPECT_EQ(doc().inputModel_List().size(), 99u);
    EXPECT_TRUE(shown("Err_NotAddNewSetting"));
}

TEST_F(GridMenuTest, AssignGivesEachButtonToOneJob) {
    auto a = std::make_shared<JobModel>();
    auto b = std::make_shared<JobModel>();
    a->setScanBtnStatus(1);
    doc().jobModel_List() = {a, b};
    ui->reloadPanelGrids();
    // Assigning a button to the job that already holds it must neither clear it nor change it.
    run(2, 1103, 0);  // already holds it
    EXPECT_EQ(a->scanBtnStatus(), 1);
    // The button moves: the new job gets it and the former holder drops to -1.
    run(2, 1103, 1);
    EXPECT_EQ(a->scanBtnStatus(), -1);
    EXPECT_EQ(b->scanBtnStatus(), 1);
}

TEST_F(GridMenuTest, SortsAreStableAndChangeTheStoredOrder) {
    auto a = out("b", "Mail.plugin");
    auto b = out("a");
    auto c = out("b");
    // Together with b, whose count is left alone, these put the outputs in the use order b, c, a.
    // Outputs a and c share the title b, which is what tests stability.
    a->wholeModel()->setPanelUseCount(3);
    c->wholeModel()->setPanelUseCount(1);
    struct Case {
        int number;
        std::vector<std::shared_ptr<OutputModel>> want;
    };
    // Title descending gives {a, c, b}: the equal titles stay in their stored order, where simply
    // reversing the ascending result would give {c, a, b}. Likewise the two sorts by kind keep b
    // before c, as both are file outputs.
    for (const Case& k : {Case{1113, {b, a, c}}, Case{1114, {a, c, b}}, Case{1116, {b, c, a}},
                          Case{1117, {a, c, b}}, Case{1119, {b, c, a}}, Case{1120, {a, b, c}}}) {
        // The sort rewrites this list, so each case has to start again from the same order.
        doc().outputModel_List() = {a, b, c};
        run(1, k.number);
        EXPECT_EQ(doc().outputModel_List(), k.want) << k.number;
    }
}

TEST_F(GridMenuTest, SizeStoresTheTypeAndResizesTheGrids) {
    doc().inputModel_List() = {std::make_shared<InputModel>()};
    ui->reloadPanelGrids();
    auto* grid = dynamic_cast<ztq::PanelIBView*>(ui->outlets().InputPanel_IBView);
    std::vector<double> widths;
    // The item numbers rise while the size types fall, so the widths are collected from the
    // largest to the smallest.
    for (const auto& [number, type] : {std::pair{1122, 2}, std::pair{1123, 1}, std::pair{1124, 0}}) {
        run(0, number);
        EXPECT_EQ(doc().input_PanelSizeType(), type);
        const InputModel probe;
        // The expected width comes from the cell's own calculation for a fresh input, so the test
        // holds no pixel numbers. The comparisons after the loop still make sure that the three
        // sizes differ.
        EXPECT_EQ(grid->cellSize().width, ztq::PanelIBCell::makePanelSize(&probe, type).width);
        widths.push_back(grid->cellSize().width);
    }
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_GT(widths[1], widths[2]);
}

TEST_F(GridMenuTest, DeleteIsConfirmedAndKeepsASharedRecord) {
    // A and B share rec-1 while C has rec-3 to itself.
    doc().outputModel_List() = {out("A", "Mail.plugin", "rec-1"), out("B", "Mail.plugin", "rec-1"),
                                out("C", "Mail.plugin", "rec-3")};
    ui->reloadPanelGrids();
    alert->answerNext(1);  // Cancel
    run(1, 1104, 2);
    EXPECT_EQ(doc().outputModel_List().size(), 3u);
    // C goes first, so A is still at index 0 for the next call. Removing A must leave rec-1 in
    // place because B still uses it, so rec-3 is the one record deleted.
    run(1, 1104, 2);
    run(1, 1104, 0);
    EXPECT_EQ(outputTitles(), (std::vector<std::string>{"B"}));
    std::vector<std::string> deletes;
    // The recorder notes all service calls as text, so the deletions are picked out by their
    // prefix.
    for (const std::string& c : services.calls()) {
        if (c.rfind("deleteID", 0) == 0) {
            deletes.push_back(c);
        }
    }
    EXPECT_EQ(deletes, (std::vector<std::string>{"deleteID Mail.plugin rec-3"}));
}

TEST_F(GridMenuTest, NewRunsTheGridsCreateButton) {
    // No panel is clicked, and the title matches what pressing button 1022 gives, so the menu's
    // New and the create button lead to the same result.
    run(1, 1110);
    ASSERT_EQ(doc().outputModel_List().size(), 1u);
    EXPECT_EQ(doc().outputModel_List()[0]->dispTitle(), "New output");
}

}  // namespace
}  // namespace qmk
