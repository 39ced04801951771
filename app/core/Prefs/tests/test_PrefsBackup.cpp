// Settings backup and restore through the controller: the file's keys, a round trip, and
// the files a restore refuses without changing anything.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PrefsBackup.h"
#include "PrefsFixture.h"
#include "PrefsLayout.h"
#include "StoredKeys.h"
#include "TempDir.h"
#include "foundation/PropertyListLibrary.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using qmk::test::keysOf;

namespace {

// Dereferences the result unchecked, so it suits only dictionaries that are known to encode.
plist::Data archiveOf(const plist::Dictionary& dict) {
    return *plist::encodeArchive(plist::Value(dict));
}

class PrefsBackupTest : public qmk::test::PrefsFixture {
protected:
    void SetUp() override {
        // Must come first: it creates the controller behind prefs, which the lines below use.
        PrefsFixture::SetUp();
        output.loadedPlugins = {"SendriftMail.plugin"};
        output.pluginsArchive = archiveOf({{"rec-1", plist::Dictionary{{"To", "a@b.c"}}}});
        auto& doc = *app.appModel();
        // Where changeEverything later overwrites a setting, its value differs from the one given
        // here, so a restore that skips that setting shows up in the comparison. The display type,
        // for example, is 2 here and 0 there.
        doc.setMainTopDispType(2);
        doc.inputModel_List().push_back(std::make_shared<qmk::InputModel>());
        doc.outputModel_List().push_back(std::make_shared<qmk::OutputModel>());
        doc.jobModel_List().push_back(std::make_shared<qmk::JobModel>());
        doc.setInput_PanelSizeType(0);
        doc.setOutput_PanelSizeType(2);
        doc.setJob_PanelSizeType(0);
        doc.setPluginInfoList(plist::Array{
            plist::Dictionary{{"SendriftMail.plugin", plist::Dictionary{{"Plugin_IsValid_Key", false}}}}});
        auto& model = *prefs->prefsModel();
        model.setIsQMKResiding(false);
        model.setIsShowPlugInScan(true);
        model.setIsHideAppStartFromButton(true);
    }

    // Takes the snapshot through the model's own save method, so a test can compare all stored
    // settings at once.
    plist::Dictionary appKeys() const {
        plist::Dictionary dict;
        app.appModel()->saveAppModel(&dict);
        return dict;
    }
    plist::Dictionary prefsKeys() const {
        plist::Dictionary dict;
        prefs->prefsModel()->savePrefsModel(&dict);
        return dict;
    }
    // Everything a restore may change but the backup folder.
    void changeEverything() {
        auto& doc = *app.appModel();
        doc.setMainTopDispType(0);
        doc.inputModel_List().clear();
        doc.setOutput_PanelSizeType(1);
        doc.setPluginInfoList(plist::Array{
            plist::Dictionary{{"SendriftMail.plugin", plist::Dictionary{{"Plugin_IsValid_Key", true}}}}});
        auto& model = *prefs->prefsModel();
        model.setIsQMKResiding(true);
        model.setIsShowPlugInScan(false);
        model.setIsHideAppStartFromButton(false);
        output.pluginsArchive = archiveOf({{"other", 1}});
    }
    void backup(const fs::path& file) {
        // Set before the button is pressed, because the panel answers the dialog from this field
        // during the call.
        panel->saveAnswer = file;
        prefs->changePrefsSettings(qmk::kPrefsSaveBackupButton);
    }
    void restore(const fs::path& file) {
        // Queued before the button is pressed, since the question comes up ahead of the open
        // dialog.
        alert->answerNext(0);  // the restore question: "OK"
        panel->openAnswer = file;
        prefs->changePrefsSettings(qmk::kPrefsLoadBackupButton);
    }

    ztq::test::TempDir dir;
};

TEST_F(PrefsBackupTest, BackupHoldsExactlyTheSettingsKeys) {
    backup(dir / "settings.plist");
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), std::vector<std::string>{"Cnfm_BackUpSuccess"});

    const auto file = plist::readFile(dir / "settings.plist");
    ASSERT_TRUE(file && file->asDictionary());
    // Compared as a sequence, so a key that is added, lost or moved fails the test.
    const std::vector<std::string> expected = {"FileVerKey",
                                               "App_MainTopDispTypeKey",
                                               "App_InputModel_DictListKey",
                                               "App_OutputModel_DictListKey",
                                               "App_JobModel_DictListKey",
                                               "App_Input_PanelSizeTypeKey",
                                               "App_Output_PanelSizeTypeKey",
                                               "App_Job_PanelSizeTypeKey",
                                               "App_pluginInfoListKey",
                                               "Prefs_IsQMKResidingKey",
                                               "Prefs_IsShowPlugInScanKey",
                                               "Prefs_IsHideAppStartFromButtonKey",
                                               "Prefs_BackupFilePathKey",
                                               "Plugins"};
    EXPECT_EQ(keysOf(*file->asDictionary()), expected);
    EXPECT_EQ(file->asDictionary()->find("FileVerKey")->asInt(), 1);
    EXPECT_EQ(*file->asDictionary()->find("Plugins")->asData(), *output.pluginsArchive);
    // The folder of the file is remembered, not the file itself.
    EXPECT_EQ(prefs->prefsModel()->backupFilePath(), dir.path().string());
    // The plug-ins stored their records before the archive was made.
    EXPECT_EQ(output.count("pluginsData"), 1);
    // Written in the property-list library's own text, byte for byte.
    std::ifstream in(dir / "settings.plist", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Encodes the value read back from the file once more and compares that with the raw bytes.
    EXPECT_EQ(bytes, plist::detail::libraryEncoding(*file, plist::Format::Xml));
}

TEST_F(PrefsBackupTest, BackupWithoutPluginsOmitsTheKey) {
    output.pluginsArchive.reset();
    backup(dir / "settings.plist");
    // No wait is needed before reading: the file is written during the button call, and only the
    // message comes later from the run loop.
    const auto file = plist::readFile(dir / "settings.plist");
    ASSERT_TRUE(file && file->asDictionary());
    EXPECT_FALSE(file->asDictionary()->contains("Plugins"));
}

TEST_F(PrefsBackupTest, UnwritableBackupReportsTheError) {
    // The folder is never created, so the file cannot be opened for writing.
    backup(dir / "missing-folder" / "settings.plist");
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(messages(), std::vector<std::string>{"Err_RightOfAccessFile"});
    EXPECT_EQ(alert->runs()[0].panel.style, qmk::kCriticalAlertStyle);
    // The chosen folder is remembered even when the write fails.
    EXPECT_EQ(prefs->prefsModel()->backupFilePath(), (dir / "missing-folder").string());
}

TEST_F(PrefsBackupTest, RestoreGivesBackEverySetting) {
    const fs::path folder = dir / "kept";
    fs::create_directory(folder);
    backup(folder / "settings.plist");
    ASSERT_TRUE(waitForMessages(1));
    // Taken after the backup, because the backup itself changes the remembered folder, which is
    // one of the preference keys.
    const plist::Dictionary savedApp = appKeys();
    plist::Dictionary savedPrefs = prefsKeys();
    const plist::Data savedPlugins = *output.pluginsArchive;

    changeEverything();
    // Moves the remembered folder away from "kept", so the folder check below cannot pass on the
    // value left over from the backup.
    prefs->prefsModel()->setBackupFilePath(dir.path().string());
    restore(folder / "settings.plist");
    // Three panels in all: the success message of the backup, the restore question and the success
    // message of the restore.
    ASSERT_TRUE(waitForMessages(3));

    EXPECT_EQ(messages().back(), "Cnfm_RestoreSuccess");
    EXPECT_EQ(appKeys(), savedApp);
    EXPECT_EQ(prefsKeys(), savedPrefs);
    EXPECT_EQ(prefs->prefsModel()->backupFilePath(), folder.string());
    EXPECT_EQ(output.pluginsArchive, savedPlugins);
    EXPECT_EQ(output.count("loadPluginsData"), 1);
    EXPECT_EQ(window.count("hideQmkNavigation"), 1);
    EXPECT_EQ(window.count("reloadPanelGrids"), 1);
    // The check boxes follow the restored switches.
    EXPECT_FALSE(panel->switches[0]);
    EXPECT_TRUE(panel->switches[1]);
    EXPECT_TRUE(panel->switches[2]);
}

TEST_F(PrefsBackupTest, RefusedFilesChangeNothingButTheBackupFolder) {
    const fs::path good = dir / "good.plist";
    backup(good);
    ASSERT_TRUE(waitForMessages(1));
    const plist::Dictionary backupDict = *plist::readFile(good)->asDictionary();

    // Applies one edit to a copy of the good backup, so a refusal can be traced to that edit
    // alone.
    const auto edited = [&](const std::function<void(plist::Dictionary&)>& edit) {
        plist::Dictionary d = backupDict;
        edit(d);
        return *plist::toXml(plist::Value(d));
    };
    struct Case {
        // Serves as the trace label and as a folder name, so it must be usable in a path and
        // differ from case to case.
        const char* name;
        std::string bytes;
    };
    // The version written by a backup is 1, so 2 is the nearest higher one. The corrupt text
    // breaks off inside the integer element.
    const Case cases[] = {
        {"no version", edited([](plist::Dictionary& d) { d.erase("FileVerKey"); })},
        {"version one higher", edited([](plist::Dictionary& d) { d.set("FileVerKey", 2); })},
        {"corrupt bytes", "<?xml version=\"1.0\"?><plist><dict><key>FileVerKey</key><integer>1"},
        {"no dictionary", *plist::toXml(plist::Value(plist::Array{1, 2}))},
        {"Plugins not an archive", edited([](plist::Dictionary& d) {
             d.set("Plugins", plist::Data{1, 2, 3});
         })},
        {"Plugins not data", edited([](plist::Dictionary& d) { d.set("Plugins", "text"); })},
        {"Plugins an archive of no dictionary",
         edited([](plist::Dictionary& d) { d.set("Plugins", *plist::encodeArchive(plist::Value(7))); })},
    };
    // Makes the live settings differ from those in the files, so a restore that applied only part
    // of a file before refusing it would be noticed.
    changeEverything();
    const plist::Dictionary liveApp = appKeys();
    const plist::Data livePlugins = *output.pluginsArchive;
    // Running total of panels. It is 1 after the backup, and each refused file adds two, the
    // question and the error: 3 after the first case, 15 after the seventh, and 17 awaited for the
    // missing file.
    std::size_t shown = alert->runs().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the restore reads it.
        std::ofstream(folder / "bad.plist", std::ios::binary) << c.bytes;
        // Taken anew in each pass, because the pass before it changed the remembered folder.
        const plist::Dictionary livePrefs = prefsKeys();

        restore(folder / "bad.plist");
        ASSERT_TRUE(waitForMessages(shown + 2));
        shown += 2;
        EXPECT_EQ(messages().back(), "Err_NotGetSetting");
        EXPECT_EQ(alert->runs().back().panel.style, qmk::kCriticalAlertStyle);
        EXPECT_EQ(appKeys(), liveApp);
        EXPECT_EQ(output.pluginsArchive, livePlugins);
        plist::Dictionary expectedPrefs = livePrefs;
        // The one permitted difference: the folder of the refused file is remembered.
        expectedPrefs.set("Prefs_BackupFilePathKey", folder.string());
        EXPECT_EQ(prefsKeys(), expectedPrefs);
    }
    // A file gone between the dialog and the read.
    restore(dir / "gone.plist");
    ASSERT_TRUE(waitForMessages(shown + 2));
    EXPECT_EQ(messages().back(), "Err_NotGetSetting");
    // Counts over all eight attempts: no refused file got as far as loading plug-in data or
    // refreshing the window.
    EXPECT_EQ(output.count("loadPluginsData"), 0);
    EXPECT_EQ(window.count("hideQmkNavigation"), 0);
}

}  // namespace
