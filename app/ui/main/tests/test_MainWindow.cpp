// The real window tree: preparation (title, menus, create menus), re-layout after a
// resize, and the delayed field actions on the fake clock.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "MainFrames.h"
#include "MainLayout.h"
#include "MainMenus.h"
#include "PresetDicts.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "VuCells.h"
#include "VuPopoverWindow.h"
#include "VuViews.h"
#include "VuWindow.h"
#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using ztq::RectU;
using ztq::ViewFrames;
using ztq::plist::Array;
using ztq::plist::Dictionary;

using test::input;
using test::job;
using test::output;

// Titles in menu order, so one comparison checks both which items are there and where they stand.
// An item without text gives an empty string.
QStringList menuTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* a : menu->actions()) {
        titles << a->text();
    }
    return titles;
}

std::vector<int> menuTags(QMenu* menu) {
    std::vector<int> tags;
    for (QAction* a : menu->actions()) {
        tags.push_back(ztq::tag(a));
    }
    return tags;
}

// Looks at the bar's own items and one level below, not in deeper submenus. The first match wins,
// and a tag that is nowhere gives nullptr. Each bar item it passes must have a menu.
QAction* menuItem(QMenuBar* bar, int tag) {
    for (QAction* top : bar->actions()) {
        if (ztq::tag(top) == tag) {
            return top;
        }
        for (QAction* a : top->menu()->actions()) {
            if (ztq::tag(a) == tag) {
                return a;
            }
        }
    }
    return nullptr;
}

// Builds the real window over a prepared bundle. The members are destroyed in reverse order, so
// the window goes before the controller it refers to, and the bundle goes last.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.setInfoValue("VUDeviceName", ztq::plist::Value("ZT-Q417"));
        app.setStrings(Dictionary{{"MainMenu_About", "About %@"},
                                  {"MainMenu_Edit", "Edit it"},
                                  {"MainMenu_Quit", "Quit %@ now"},
                                  {"In_A", "Input A"},
                                  {"Out_File", "To a file"},
                                  {"Job_Mixed", "Mixed job"},
                                  {"Top_ScanButton", "Scan"}});
        // In_B has no string in the table above, so its menu item must show the key itself.
        app.setResource("Preset_InputList.plist", Array{input("In_A"), input("In_B")});
        // Three kinds of output: one without a plug-in, one whose plug-in is never added, and one
        // whose plug-in is added below.
        app.setResource("Preset_OutputList.plist",
                        Array{output("Out_File"), output("Out_Missing", "com.example.missing"),
                              output("Out_Mail", "Mail.plugin")});
        // Job_Gone has only an output that cannot be used. Job_Mixed has one such output and one
        // that works, which is enough to keep the job in the menu.
        app.setResource("Preset_JobList.plist",
                        Array{job("Job_Gone", Array{output("O", "com.example.missing")}),
                              job("Job_Mixed", Array{output("O", "com.example.missing"), output("O2")})});
        app.addPlugin("Mail.plugin");
        // Strings, lists and plug-ins must be in place before this call and before the window is
        // prepared, because the preparation builds titles and menus from them.
        app.install();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        ui->awakeFromNib();
    }

    QWidget* top(int tag) { return ztq::viewWithTag(ui->outlets().Top_ContentView, tag); }
    QWidget* scan(int tag) { return ztq::viewWithTag(ui->outlets().Scan_ContentView, tag); }

    test::TestAppBundle app;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrUI> ui;
};

TEST_F(MainWindowTest, TitleAndMainMenuByTag) {
    EXPECT_EQ(ui->mainWindow()->windowTitle(), QStringLiteral("Orvella ZT-Q417 Quillmark"));
    QMenuBar* bar = ui->outlets().MainMenu;
    // The application's name replaces the %@ of the string.
    EXPECT_EQ(menuItem(bar, 101)->text(), QStringLiteral("About Quillmark"));
    EXPECT_EQ(menuItem(bar, 106)->text(), QStringLiteral("Quit Quillmark now"));
    EXPECT_EQ(menuItem(bar, 200)->text(), QStringLiteral("Edit it"));
    // A top item's title exists twice, on the action and on the menu it opens, and both have to
    // change.
    EXPECT_EQ(menuItem(bar, 200)->menu()->title(), QStringLiteral("Edit it"));
    // No string at all: the item keeps its title.
    EXPECT_EQ(menuItem(bar, 204)->text(), QStringLiteral("Copy"));
    for (int tag : {103, 104, 105}) {
        EXPECT_EQ(menuItem(bar, tag), nullptr) << tag;
    }
}

TEST_F(MainWindowTest, CreateMenusFollowThePluginRule) {
    QMenu* inputs = qobject_cast<ztq::VuMenuButton*>(top(1012))->btnMenu();
    EXPECT_EQ(menuTitles(inputs), (QStringList{"Input A", "In_B"}));
    EXPECT_EQ(menuTags(inputs), (std::vector<int>{0, 1}));
    // The missing plug-in's output is gone; the installed plug-in's has the plug-in's title
    // (none here without a plug-in host: empty).
    QMenu* outputs = ui->startScreenButtonMenu(1022);
    EXPECT_EQ(menuTitles(outputs), (QStringList{"To a file", ""}));
    // The upper 16 bits give the kind of menu (0 input, 1 output, 2 job) and the lower ones the
    // position among the items that were kept. Out_Mail is third in its list, but follows the
    // dropped output as 65536 + 1 = 65537.
    EXPECT_EQ(menuTags(outputs), (std::vector<int>{65536, 65537}));
    QMenu* jobs = ui->startScreenButtonMenu(1040);
    EXPECT_EQ(menuTitles(jobs), (QStringList{"Mixed job"}));
    EXPECT_EQ(menuTags(jobs), (std::vector<int>{2 * 65536}));
}

TEST_F(MainWindowTest, ResizeRelaysOutTheStartScreen) {
    QWidget* window = ui->mainWindow();
    window->show();
    // A long title makes the scan button wider than its row minus 56.
    qobject_cast<QAbstractButton*>(top(1032))->setText(QString(60, QChar('W')));
    // A new text does not change the content view's frame, so the notification that starts the
    // layout is posted by hand.
    ViewFrames::postFrameDidChange(ui->outlets().Top_ContentView);
    const double row = ViewFrames::frame(ui->outlets().Top_StepScan_SubView).width;
    EXPECT_EQ(ViewFrames::frame(top(1032)).x, 28);
    // The button is held to a margin of 28 on both sides: it starts at 28 and ends at row - 28.
    // That leaves no room for the marker and the explanation, which hide.
    EXPECT_EQ(ViewFrames::frame(top(1032)).width, row - 56);
    EXPECT_TRUE(top(1031)->isHidden());
    EXPECT_TRUE(top(1030)->isHidden());
    // A short title again after the window grew: marker and explanation come back.
    qobject_cast<QAbstractButton*>(top(1032))->setText(QStringLiteral("Scan"));
    // This time the frame really changes, so the layout has to follow without a posted
    // notification.
    ViewFrames::setFrame(window, {0, 0, 1400, 720});
    EXPECT_FALSE(top(1031)->isHidden());
    EXPECT_FALSE(top(1030)->isHidden());
    EXPECT_EQ(ViewFrames::frame(ui->outlets().Top_ContentView).width, 1400);
}

TEST_F(MainWindowTest, ResizeRelaysOutTheScanningScreen) {
    cntlr.setAppState(kAppStateScanReady);
    ui->setMainContentView(MainWindowServices::ScreenView::Scan);
    QWidget* window = ui->mainWindow();
    window->show();
    // The execute button is placed by its best width from the right edge, then 181 wide.
    std::optional<double> fromRight;
    // Normal, narrow, wide: the last width comes after the narrow one, so it also checks that a
    // closed-up header opens again.
    for (double width : {982.0, 760.0, 1200.0}) {
        ViewFrames::setFrame(window, {0, 0, width, 720});
        const RectU bar = ViewFrames::frame(ui->outlets().Scan_InfoView);
        const RectU execute = ViewFrames::frame(scan(4042));
        EXPECT_EQ(execute.width, kExecuteButtonWidth) << width;
        if (!fromRight) {
            fromRight = bar.width - execute.x;
        }
        EXPECT_EQ(bar.width - execute.x, *fromRight) << width;
        // At 760 the 440-wide header closes up both sides and still hides the paging
        // group; widening again restores the gaps and the group.
        const RectU header = ViewFrames::frame(ui->outlets().Scan_Preview_HeaderView);
        const double margin = width == 760.0 ? 0 : 9;
        EXPECT_EQ(ViewFrames::frame(scan(4011)).maxX(), header.width - margin) << width;
        EXPECT_EQ(scan(4003)->parentWidget()->isHidden(), width == 760.0) << width;
    }
    // The corner view follows its scroll view and hides with both scroll bars.
    QScrollArea* scroll = ui->outlets().Scan_PreviewScrollView;
    ViewFrames::postFrameDidChange(scroll);
    const RectU area = ViewFrames::frame(scroll);
    EXPECT_EQ(ViewFrames::frame(ui->outlets().mCornerView).x, area.width - 9);
    EXPECT_EQ(ViewFrames::frame(ui->outlets().mCornerView).y, area.height - 9);
    EXPECT_TRUE(ui->outlets().mCornerView->isHidden());
}

// The first text is set at 0 ms and would act at 1000 ms. The second, at 500 ms, replaces that
// call and acts at 1500 ms, so one call arrives, with the later text.
TEST_F(MainWindowTest, PageFieldActsOnceASecondAfterTheLastKeystroke) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    // Set before the first text, because the delayed call is timed on the clock in use when it is
    // scheduled.
    ztq::MainThread::setClock(clock);
    struct Call {
        QString text;
        ztq::Clock::TimePoint at;
    };
    std::vector<Call> calls;
    ui->textActions().changeSelectScanImage = [&](QObject* f) {
        calls.push_back({f->property("text").toString(), clock->now()});
    };
    auto* field = qobject_cast<QLineEdit*>(scan(4004));
    field->setText(QStringLiteral("1"));
    clock->advance(std::chrono::milliseconds(500));
    field->setText(QStringLiteral("12"));
    const ztq::Clock::TimePoint second = clock->now();
    // The loop's waits move the virtual clock on to each due call.
    ztq::mainRunLoop().runFor(std::chrono::milliseconds(3000));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("12"));
    EXPECT_EQ(calls[0].at - second, std::chrono::milliseconds(1000));
    // The clock is global to the process; without this the following tests would run on a virtual
    // time that nobody advances.
    ztq::MainThread::setClock(nullptr);
}

TEST_F(MainWindowTest, FieldLimitsAndDriverWindowEnd) {
    auto* page = qobject_cast<QLineEdit*>(scan(4004));
    page->setFocus();
    // Real key events are needed, because setText() is not held back by a QLineEdit validator. The
    // letter is refused and the text stops at four characters, so 12a345 becomes 1234.
    QTest::keyClicks(page, QStringLiteral("12a345"));
    EXPECT_EQ(page->text(), QStringLiteral("1234"));
    auto* slider = scan(4009);
    EXPECT_EQ(slider->property("minValue").toDouble(), 1.0);
    EXPECT_EQ(slider->property("maxValue").toDouble(), 4.0);
    EXPECT_EQ(slider->property("altIncrementValue").toDouble(), 0.05);

    // Both values start opposite to what is expected, so the checks after the notification prove
    // that it dropped the copy and let the window close again.
    cntlr.setTmpCopyInputModel_Setting(std::make_shared<InputModel>());
    ui->outlets().SettingWindow->setIsValidClose(false);
    ztq::NotificationCenter::defaultCenter().post(kDriverTerminateUINotification);
    EXPECT_EQ(cntlr.tmpCopyInputModel_Setting(), nullptr);
    EXPECT_TRUE(ui->outlets().SettingWindow->isValidClose());
}

TEST_F(MainWindowTest, EndOfEditingActsAtOnce) {
    std::vector<int> bri;
    ui->textActions().changeBriCont = [&](QObject* f) { bri.push_back(f->property("tag").toInt()); };
    // The field belongs to no window; the tag alone leads to the brightness action. No run loop
    // turns here, so the call has to come directly from the end of editing.
    QLineEdit edit;
    ztq::setTag(&edit, 4122);
    ui->controlTextDidEndEditing(&edit);
    EXPECT_EQ(bri, (std::vector<int>{4122}));

    // The setting window's fields act on every change and, trimmed, at the end.
    std::vector<QString> seen;
    ui->textActions().actionFromSettingWindow = [&](QObject* f) {
        seen.push_back(f->property("text").toString());
    };
    auto* title = qobject_cast<QLineEdit*>(ztq::viewWithTag(ui->outlets().Setting_Title_View, 2302));
    title->setText(QStringLiteral("  My panel "));
    ui->controlTextDidEndEditing(title);
    // Two calls and no more: the change itself with its spaces, then the end of editing with the
    // trimmed text. Trimming must not count as another change.
    EXPECT_EQ(seen, (std::vector<QString>{"  My panel ", "My panel"}));
}

}  // namespace
}  // namespace qmk
