// The preferences controller: switches kept until quit, the reset of all settings, the
// dialogs' start folder, the plug-in table and the panel's sizing rule.
#include <QDir>
#include <QStandardPaths>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "PrefsFixture.h"
#include "PrefsLayout.h"
#include "StoredForm.h"
#include "VU_Func.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using qmk::PrefsPluginTable;

namespace {

using PrefsCntlrTest = qmk::test::PrefsFixture;

TEST_F(PrefsCntlrTest, SwitchesReachTheDefaultsOnlyAtQuit) {
    // The recording panel starts out visible, so it is hidden first to let runModalPrefs open it.
    panel->visible = false;
    prefs->changePrefsSettings(qmk::kPrefsResidingCheckBox, false);
    prefs->changePrefsSettings(qmk::kPrefsShowPlugInScanCheckBox, true);
    prefs->changePrefsSettings(qmk::kPrefsHideAppStartCheckBox, true);
    prefs->runModalPrefs();
    EXPECT_FALSE(panel->switches[0]);
    EXPECT_TRUE(panel->switches[1]);
    EXPECT_TRUE(panel->switches[2]);
    EXPECT_EQ(panel->presents, 1);
    EXPECT_EQ(panel->tableResets, 1);

    auto defaults = qmk::standardUserDefaults();
    // Still unset although the switches have changed: until the controller is terminated the new
    // values live only in its model.
    EXPECT_FALSE(defaults->get("Prefs_IsQMKResidingKey"));
    // TearDown calls this again, so a second call must be harmless. After this line prefs and
    // panel must not be used.
    qmk::PrefsCntlr::terminatePrefsCntlr();
    EXPECT_EQ(defaults->get("Prefs_IsQMKResidingKey"), plist::Value(false));
    EXPECT_EQ(defaults->get("Prefs_IsHideAppStartFromButtonKey"), plist::Value(true));
}

TEST_F(PrefsCntlrTest, ConfirmationsGoOnOnlyWithOK) {
    struct Case {
        int tag;
        std::optional<std::size_t> pressed;  // nullopt: another panel is up (-2)
        bool goesOn;
    };
    const Case cases[] = {
        {qmk::kPrefsInitializeButton, 0, true},
        {qmk::kPrefsInitializeButton, 1, false},
        {qmk::kPrefsInitializeButton, std::nullopt, false},
        {qmk::kPrefsLoadBackupButton, 0, true},
        {qmk::kPrefsLoadBackupButton, 1, false},
        {qmk::kPrefsLoadBackupButton, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // 99 only labels the nullopt case in the trace; it is not a button index.
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.pressed.value_or(99));
        // Clears what the previous case left behind. The flag, the counter and the recorded starts
        // are reset, and a new alert makes runs() begin empty, so the indexes and counts below
        // belong to this case alone.
        app.setIsTerminateByInitInPrefs(false);
        terminates = 0;
        panel->openStarts.clear();
        alert = qmk::test::RecordingAlert::installPlain();
        alert->answerNext(c.pressed);
        prefs->changePrefsSettings(c.tag);
        if (c.tag == qmk::kPrefsInitializeButton) {
            EXPECT_EQ(app.isTerminateByInitInPrefs(), c.goesOn);
            EXPECT_EQ(terminates, c.goesOn ? 1 : 0);
            // OK leads to a second panel, the relaunch message; with any other answer the question
            // is the only one.
            ASSERT_EQ(alert->runs().size(), c.goesOn ? 2u : 1u);
            EXPECT_EQ(alert->runs()[0].panel.informativeText, "Cnfm_InitAppYesOrNo");
            if (c.goesOn) {
                EXPECT_EQ(alert->runs()[1].panel.informativeText, "Cnfm_RelaunchApp");
                // A single button: by now the reset is settled and there is nothing left to
                // choose.
                EXPECT_EQ(alert->runs()[1].panel.buttons.size(), 1u);
            }
        } else {
            // The open dialog comes only after OK. It gets no answer here, so the restore goes no
            // further.
            EXPECT_EQ(panel->openStarts.size(), c.goesOn ? 1u : 0u);
            EXPECT_EQ(alert->runs()[0].panel.informativeText, "Cnfm_RestoreYesOrNo");
        }
    }
}

TEST_F(PrefsCntlrTest, RelaunchMessageNamesTheApplication) {
    // Replaces the fixture's bundle, which has no strings, so that the message is a real text with
    // a placeholder to fill.
    qmk::test::TestAppBundle texts;
    texts.setStrings({{"Cnfm_RelaunchApp", "%@ will restart."}});
    texts.install();
    // No answer is queued; the plain alert's own answer is enough to carry the reset on to its
    // second panel.
    prefs->changePrefsSettings(qmk::kPrefsInitializeButton);
    ASSERT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(alert->runs()[1].panel.informativeText, "Quillmark will restart.");
}

TEST_F(PrefsCntlrTest, RefusedQuitDropsTheReset) {
    prefs->changePrefsSettings(qmk::kPrefsInitializeButton);
    ASSERT_TRUE(app.isTerminateByInitInPrefs());
    // The fixture's terminate handler only counts, so the quit never happens and its refusal has
    // to be reported by hand.
    prefs->terminateWasRefused();
    EXPECT_FALSE(app.isTerminateByInitInPrefs());
}

TEST_F(PrefsCntlrTest, DialogsStartInDocumentsUnlessTheStoredFolderIsAccepted) {
    const fs::path home = QDir::homePath().toStdString();
    const fs::path config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    const QString documents = VU_Func::defaultDocumentFolder();
    // These folders are created so that a rejection is due to the path rule and not to a missing
    // folder. Only "not-there" is left absent, to test that case.
    for (const fs::path& p :
         {home / "Backups", config / "sub", home / "a" / "System", home / ".hidden" / "b"}) {
        fs::create_directories(p);
    }
    struct Case {
        std::optional<fs::path> stored;
        bool accepted;
    };
    const Case cases[] = {
        {home / "Backups", true},
        {std::nullopt, false},
        {config, false},                 // a library folder
        {config / "sub", false},         // inside one
        {home / "a" / "System", false},  // ends with "/System"
        {QDir::tempPath().toStdString(), false},
        {home / ".hidden" / "b", false},  // a component beginning with "."
        {home / "not-there", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->string() : "none");
        prefs->prefsModel()->setBackupFilePath(c.stored ? std::optional(c.stored->string()) : std::nullopt);
        // Emptied so that the single entry checked below comes from this case. No saveAnswer is
        // set, so no file is written and only the start folder matters.
        panel->saveStarts.clear();
        prefs->changePrefsSettings(qmk::kPrefsSaveBackupButton);
        ASSERT_EQ(panel->saveStarts.size(), 1u);
        // An accepted folder is used as it was stored; any other start falls back to the documents
        // folder.
        EXPECT_EQ(panel->saveStarts[0], c.accepted ? QString::fromStdString(c.stored->string()) : documents);
    }
}

// Two contrasting plug-ins: A supplies every value the table asks for, while B supplies none and
// is disabled.
class PluginTableTest : public qmk::test::PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        output.loadedPlugins = {"A.plugin", "B.plugin"};
        output.values[{"A.plugin", qmk::OutputServices::kName}] = std::string("Alpha");
        output.values[{"A.plugin", qmk::OutputServices::kVersion}] = std::string("1.2");
        output.values[{"A.plugin", qmk::OutputServices::kDescription}] = std::string("Sends");
        output.values[{"A.plugin", qmk::OutputServices::kIcon}] = std::string("/icons/a.png");
        output.values[{"A.plugin", qmk::OutputServices::kShowCommonSettingButton}] = true;
        // Writes through the returned pointer into the entry that isValidAtRow reads. A gets no
        // flag here and is expected to count as valid.
        output.pluginSubInfoWithPluginID("B.plugin")->set("Plugin_IsValid_Key", false);
    }
};

TEST_F(PluginTableTest, RowsCellsAndButtons) {
    ASSERT_EQ(PrefsPluginTable::numberOfRows(), 2);
    const auto name = PrefsPluginTable::nameCell(0);
    EXPECT_EQ(name.row, 0);
    EXPECT_EQ(name.name, "Alpha");
    EXPECT_EQ(name.iconPath, "/icons/a.png");
    EXPECT_EQ(PrefsPluginTable::textCell(PrefsPluginTable::kVersionColumn, 0), "1.2");
    EXPECT_EQ(PrefsPluginTable::textCell(PrefsPluginTable::kDescriptionColumn, 0), "Sends");
    EXPECT_EQ(PrefsPluginTable::textCell(PrefsPluginTable::kStateColumn, 0), "Prefs_PluginValidStr");
    // A plug-in without texts shows empty cells.
    EXPECT_EQ(PrefsPluginTable::nameCell(1).name, "");
    EXPECT_EQ(PrefsPluginTable::textCell(PrefsPluginTable::kVersionColumn, 1), "");
    EXPECT_EQ(PrefsPluginTable::textCell(PrefsPluginTable::kStateColumn, 1), "Prefs_PluginInValidStr");

    using Buttons = PrefsPluginTable::Buttons;
    EXPECT_EQ(PrefsPluginTable::buttonsForSelection(std::nullopt), Buttons{});
    EXPECT_EQ(PrefsPluginTable::buttonsForSelection(0), (Buttons{true, true, "Prefs_PluginInValidBtn"}));
    EXPECT_EQ(PrefsPluginTable::buttonsForSelection(1), (Buttons{false, true, "Prefs_PluginValidBtn"}));
    // Row 5 lies beyond the two rows and must behave like no selection.
    EXPECT_EQ(PrefsPluginTable::buttonsForSelection(5), Buttons{});

    // The same answer again, this time by way of the controller, which passes the selected row's
    // buttons to the panel.
    panel->selectedRow = 1;
    prefs->tableViewSelectionDidChange();
    EXPECT_EQ(panel->buttons, (Buttons{false, true, "Prefs_PluginValidBtn"}));
}

TEST_F(PluginTableTest, DisablingAsksAndEnablingDoesNot) {
    panel->selectedRow = 0;
    // Two ways of not agreeing: the second button, and no answer because another panel is up.
    // Neither may switch the plug-in.
    for (const std::optional<std::size_t> refused :
         {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
        alert->answerNext(refused);
        prefs->changeValidPlugin();
    }
    EXPECT_EQ(output.count("switchIsValidInPluginInfoList"), 0);
    ASSERT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Cnfm_InvalidPluginYesOrNo");

    alert->answerNext(0);
    prefs->changeValidPlugin();
    // Being the last call, the check of the output models runs after the switch and so sees the
    // new state.
    EXPECT_EQ(output.calls().back(), "checkAllOutputModelByPlugin");
    EXPECT_EQ(output.count("switchIsValidInPluginInfoList A.plugin NO"), 1);
    // The button now offers the opposite action, without the row being selected again.
    EXPECT_EQ(panel->buttons.validTitleKey, "Prefs_PluginValidBtn");
    EXPECT_EQ(panel->tableReloads, 1);

    panel->selectedRow = 1;
    prefs->changeValidPlugin();
    // Still the three panels from disabling, two refused and one accepted, so enabling B asked
    // nothing.
    EXPECT_EQ(alert->runs().size(), 3u);
    EXPECT_EQ(output.count("switchIsValidInPluginInfoList B.plugin YES"), 1);
    EXPECT_EQ(panel->buttons.validTitleKey, "Prefs_PluginInValidBtn");
}

TEST_F(PluginTableTest, FailingCommonSettingsShowTheirCode) {
    qmk::test::TestAppBundle texts;
    // The status 7 set below takes the place of %d, which gives "Failed (7).".
    texts.setStrings({{"Err_NotPossibleContinue", "Failed (%d)."}});
    texts.install();
    output.commonSettingStatus = 7;
    panel->selectedRow = 0;
    prefs->showCommonSettingOfPlugin();
    EXPECT_EQ(output.count("showCommonSettingWithParentWindow A.plugin"), 1);
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Failed (7).");
    // The flag must be down again after a failure, not only after a successful run.
    EXPECT_FALSE(app.isShowedPluginWin());
    // No common settings offered: nothing runs.
    panel->selectedRow = 1;
    prefs->showCommonSettingOfPlugin();
    // Counts calls for any plug-in, so a total of 1 means that B added none.
    EXPECT_EQ(output.count("showCommonSettingWithParentWindow"), 1);
}

TEST(PrefsLayout, TabHeightIsTheControlsRoundedUpPlusSixty) {
    // The controls reach from y = 20 to 60 + 10.2 = 70.2, a span of 50.2, which rounds up to 51
    // and gives a height of 111.
    EXPECT_EQ(qmk::prefsTabHeight({QRectF(20, 20, 100, 20), QRectF(40, 60, 10, 10.2)}), std::ceil(50.2) + 60);
    // Only the span counts, not the offset of 0.5 above it: 10.2 rounds up to 11, so the height is
    // 71.
    EXPECT_EQ(qmk::prefsTabHeight({QRectF(0, 0.5, 10, 10.2)}), 11 + 60);
    // Without controls only the fixed 60 remains.
    EXPECT_EQ(qmk::prefsTabHeight({}), 60);
    EXPECT_EQ(qmk::prefsPanelHeight(304, 52), 356);
}

}  // namespace
