// The preferences panel on the offscreen platform: every tag in its tab, the toolbar
// switching tabs and heights, the check boxes following the model both ways, and the
// plug-in table's rows and buttons.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AppMainCntlr.h"
#include "PrefsCntlr.h"
#include "PrefsLayout.h"
#include "PrefsWindow.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "uikit/ViewTags.h"

using namespace qmk;

namespace {

// Gives each test a fresh panel: SetUp obtains the shared controller and its window, and TearDown
// ends that controller again.
class PrefsWindowTest : public ::testing::Test {
protected:
    // The order counts: strings, cleared defaults and plug-in values are in place before the
    // controller and its panel are asked for, and the panel class is installed before
    // prefsPanel(), whose result must be a PrefsWindow.
    void SetUp() override {
        bundle.setStrings({{"Prefs_QuilStationedChkBx", "Keep %@ ready"}, {"Prefs_PluginValidStr", "On"}});
        bundle.install();
        test::clearUserDefaults();
        output.loadedPlugins = {"A.plugin", "B.plugin"};
        // Only A.plugin gets a name and a settings button. B.plugin stays bare, so the table test
        // can tell the two rows apart.
        output.values[{"A.plugin", OutputServices::kName}] = std::string("Alpha");
        output.values[{"A.plugin", OutputServices::kShowCommonSettingButton}] = true;
        PrefsWindow::installAsPrefsPanel();
        prefs = PrefsCntlr::sharedPrefsCntlr();
        prefs->setAppMainCntlr(&app);
        window = dynamic_cast<PrefsWindow*>(prefs->prefsPanel());
        ASSERT_NE(window, nullptr);
    }
    // The controller goes first, then the panel factory is emptied, so that a later test does not
    // get this window class by accident.
    void TearDown() override {
        PrefsCntlr::terminatePrefsCntlr();
        PrefsCntlr::setPanelFactory({});
        test::RecordingAlert::resetAlerts();
    }

    // The tests use the result without a null check, so the tag has to belong to a check box of
    // the window.
    QCheckBox* box(int tag) { return ztq::viewWithTag<QCheckBox>(window, tag); }

    test::TestAppBundle bundle;
    test::RecordingOutput output;
    test::RecordingMainWindow mainWindow;
    AppMainCntlr app;
    // Both pointers are borrowed and set anew in SetUp; the fixture deletes neither.
    PrefsCntlr* prefs = nullptr;
    PrefsWindow* window = nullptr;
};

TEST_F(PrefsWindowTest, ToolbarSwitchesTabsAndHeights) {
    // The two short rows are filled up with zeros, which the loop below skips as no tag.
    const int tabs[3][9] = {{100, 101, 102, 103, 104, 105, 106, 107, 108}, {200, 201, 202}, {300, 301, 302}};
    auto* stack = window->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    for (int tab = 0; tab < 3; ++tab) {
        for (int tag : tabs[tab]) {
            if (tag != 0) {
                EXPECT_NE(ztq::viewWithTag(stack->widget(tab), tag), nullptr) << tag;
            }
        }
    }
    // The %@ of the string set in SetUp has been replaced by the program's name.
    EXPECT_EQ(box(kPrefsResidingCheckBox)->text(), "Keep Quillmark ready");
    EXPECT_EQ(window->toolbar()->objectName(), PrefsWindow::kToolbarIdentifier);
    ASSERT_EQ(window->toolbar()->actions().size(), 3);

    prefs->runModalPrefs();
    ASSERT_TRUE(window->isVisible());
    // The general tab: controls 20..264 high, so 244 + 60.
    EXPECT_EQ(window->tabHeight(0), 304);
    // Tab 0 comes last, so that returning to the first tab is tested as a switch from another one
    // too.
    for (int tab : {1, 2, 0}) {
        SCOPED_TRACE(tab);
        const int top = window->y();
        window->toolbar()->actions().at(tab)->trigger();
        EXPECT_EQ(window->currentTab(), tab);
        EXPECT_TRUE(window->toolbar()->actions().at(tab)->isChecked());
        // The frame is the tab's height plus the title bar. As y must not move, the window grows
        // and shrinks at its bottom edge.
        EXPECT_EQ(window->frameGeometry().height(), window->tabHeight(tab) + window->titleBarHeight());
        EXPECT_EQ(window->y(), top);
    }
    // With equal heights the size check in the loop could pass from tab 1 to tab 2 without any
    // resizing.
    EXPECT_NE(window->tabHeight(1), window->tabHeight(2));
}

TEST_F(PrefsWindowTest, CheckBoxesFollowTheModel) {
    // The model is set before the panel runs, so the boxes have to take up its values on opening.
    // The plug-in scan value is not set here: its false comes from the defaults cleared in SetUp.
    prefs->prefsModel()->setIsQMKResiding(false);
    prefs->prefsModel()->setIsHideAppStartFromButton(true);
    prefs->runModalPrefs();
    EXPECT_FALSE(box(kPrefsResidingCheckBox)->isChecked());
    EXPECT_FALSE(box(kPrefsShowPlugInScanCheckBox)->isChecked());
    EXPECT_TRUE(box(kPrefsHideAppStartCheckBox)->isChecked());

    // Each click flips its box, false to true and true to false, and the model has to follow at
    // once, without a separate save.
    box(kPrefsShowPlugInScanCheckBox)->click();
    box(kPrefsHideAppStartCheckBox)->click();
    EXPECT_TRUE(prefs->prefsModel()->isShowPlugInScan());
    EXPECT_FALSE(prefs->prefsModel()->isHideAppStartFromButton());
}

TEST_F(PrefsWindowTest, PluginTableRowsAndButtons) {
    prefs->runModalPrefs();
    auto* table = ztq::viewWithTag<QTableView>(window, kPrefsPluginTable);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->data(table->model()->index(0, 0)).toString(), "Alpha");
    EXPECT_EQ(table->model()->data(table->model()->index(0, PrefsPluginTable::kStateColumn)).toString(),
              "On");
    EXPECT_EQ(table->columnWidth(0), 280);
    EXPECT_EQ(table->columnWidth(1), 100);
    EXPECT_EQ(table->columnWidth(2), 60);

    auto* setting = ztq::viewWithTag<QPushButton>(window, kPrefsPluginSettingButton);
    auto* valid = ztq::viewWithTag<QPushButton>(window, kPrefsPluginValidButton);
    // isHidden asks for the button's own flag. isVisible would also be false merely because the
    // button's tab is not the current one.
    EXPECT_TRUE(setting->isHidden());
    EXPECT_TRUE(valid->isHidden());
    table->selectRow(0);
    EXPECT_FALSE(setting->isHidden());
    EXPECT_FALSE(valid->isHidden());
    // The bundle has no string for this key, so the key itself appears as the text.
    EXPECT_EQ(valid->text(), "Prefs_PluginInValidBtn");
    // The second row is B.plugin, which has no settings value, so the button shown for the first
    // row has to disappear again.
    table->selectRow(1);
    EXPECT_TRUE(setting->isHidden());
}

TEST_F(PrefsWindowTest, SaveDialogStartsInTheFolderAndAddsTheExtension) {
    const QString home = QDir::homePath();
    // mkpath also succeeds when the folder already exists, so repeated runs are fine.
    QDir(home).mkpath("Backups");
    bool checked = false;
    // Queued before the dialog opens, this fires inside its modal loop, when the dialog is the
    // active modal widget. `checked` later proves that it ran.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        checked = true;
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->directory().absolutePath(), home + "/Backups");
        EXPECT_NE(dynamic_cast<DisplayableFolderProxy*>(dialog->proxyModel()), nullptr);
        dialog->selectFile("settings");
        // accept is a protected slot of QFileDialog, so it is invoked by name. Queuing it lets
        // this callback return before the dialog closes.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    const auto file = window->runSaveDialog(home + "/Backups");
    EXPECT_TRUE(checked);
    ASSERT_TRUE(file);
    // The typed name "settings" has no extension; the returned path has gained .plist.
    EXPECT_EQ(*file, std::filesystem::path((home + "/Backups/settings.plist").toStdString()));
}

TEST(DisplayableFolderProxy, RefusedFoldersCannotBeChosen) {
    ztq::test::TempDir dir;
    std::filesystem::create_directory(dir / ".hidden");
    std::filesystem::create_directory(dir / "Backups");
    QFileSystemModel files;
    // Without QDir::Hidden the source model would leave out .hidden, and the row count awaited
    // below would stay at 1.
    files.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const QModelIndex root = files.setRootPath(QString::fromStdString(dir.path().string()));
    // QFileSystemModel reads folders in the background, so the rows arrive only while events are
    // processed.
    ASSERT_TRUE(ztq::test::spinUntil([&] { return files.rowCount(root) == 2; }));
    DisplayableFolderProxy proxy;
    proxy.setSourceModel(&files);
    // Maps the source index into the proxy first, because the flags to test are the proxy's and
    // not the file system model's.
    const auto flagsOf = [&](const char* name) {
        return proxy.flags(proxy.mapFromSource(files.index(QString::fromStdString((dir / name).string()))));
    };
    EXPECT_TRUE(flagsOf("Backups") & Qt::ItemIsEnabled);
    EXPECT_FALSE(flagsOf(".hidden") & Qt::ItemIsEnabled);
    EXPECT_FALSE(flagsOf(".hidden") & Qt::ItemIsSelectable);
}

}  // namespace
