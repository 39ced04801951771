/*
 * Checks the move from the older settings to the new ones against real folders on disk. The
 * fixture builds a Google Drive tree below the home directory and empties the shared preferences,
 * and the tests then call the checker and the path search directly. The last test runs the same
 * conversion through the plugin, from connect to disconnect. Where the order in which the file
 * system lists entries could matter, the tests check counts and not paths.
 */
#include <QDir>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeSender.h"
#include "TestPluginBundle.h"
#include "VuPathUtil.h"
#include "VuRiftPluginError.h"
#include "VuSendriftGoogleDocsSettingChecker.h"
#include "VuSendriftPlugin.h"
#include "foundation/Preferences.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;
namespace status = VuQMKPluginStatus;

namespace {

// A null argument leaves its key out, which is how the tests make incomplete records. The extra
// key shows that the conversion carries over nothing but the id and the destination.
plist::Dictionary oldRecord(const char* id, const char* collection) {
    plist::Dictionary record;
    if (id) {
        record.set("GoogleDocUser.ID", id);
    }
    if (collection) {
        record.set("GoogleDocUser.TargetCollectionName", collection);
    }
    record.set("GoogleDocUser.Other", "dropped");
    return record;
}

// Holds exactly the two new keys, so comparing against it also fails when a converted record has a
// key too many.
plist::Value newRecord(const std::string& id, const std::string& path) {
    return plist::Dictionary{{"GoogleDocsUser.ID", id}, {"GoogleDocsUser.SyncPath", path}};
}

// Gives each test an empty start. The Google Drive folder below the home directory is deleted
// before and after a test, so that home must be one the tests may change.
class SettingMigration : public ::testing::Test {
protected:
    SettingMigration() {
        drive = fs::path(QDir::homePath().toStdString()) / "Google Drive";
        fs::remove_all(drive);
        // The preferences are reached through a shared object, so values set by one test could
        // otherwise show up in the next.
        defaults()->replaceAll({});
    }
    ~SettingMigration() override { fs::remove_all(drive); }

    static std::shared_ptr<ztq::Preferences> defaults() {
        return ztq::Preferences::shared(kHostDefaultsDomain);
    }
    // Creates the missing parents too and accepts folders that exist, so a test can add to a tree
    // step by step.
    fs::path folder(const std::string& rel) {
        fs::create_directories(drive / rel);
        return drive / rel;
    }
    plist::Value convert(const plist::Array& old) {
        const plist::Value entry = old;
        EXPECT_TRUE(checker.isOldSettings(&entry));
        std::optional<plist::Value> converted = checker.convertToNewSettings(&entry);
        // No result becomes a default Value, so the caller's comparison fails instead of reading
        // an empty optional.
        return converted ? std::move(*converted) : plist::Value();
    }

    // The expected messages rest on these strings: "Set the %@ again." filled with "destination"
    // gives "Set the destination again."
    ztq::test::TestPluginBundle bundle{{{"Plugin_CloudApp", "Google Drive"},
                                        {"Plugin_SummaryFormat", "To: %@"},
                                        {"Err_NeedToReset", "Set the %@ again."},
                                        {"Destination", "destination"},
                                        {"Err_ValueBeforeVersionUp", "Was: %@"}}};
    VuSendriftGoogleDocsSettingChecker checker;
    fs::path drive;
};

// A dictionary is already the new form and null is no entry. An empty array still counts as old
// and gives an empty UserList, not an empty result.
TEST_F(SettingMigration, OnlyAnArrayIsTheOlderFormEvenAnEmptyOne) {
    const plist::Value dict = plist::Dictionary{{"UserList", plist::Array{}}};
    EXPECT_FALSE(checker.isOldSettings(&dict));
    EXPECT_FALSE(checker.isOldSettings(nullptr));
    EXPECT_FALSE(checker.convertToNewSettings(nullptr));
    EXPECT_EQ(convert({}), plist::Value(plist::Dictionary{{"UserList", plist::Array{}}}));
}

TEST_F(SettingMigration, ACollectionBecomesTheOneFolderOfItsNameElseTheMarker) {
    const fs::path invoices = folder("work/2024/invoices");
    folder("receipts/a");
    folder("receipts/b");
    // Ignoring case, this name equals "receipts". If files counted, B would have two matches and
    // get the marker instead of its path.
    ztq::test::writeFile(drive / "work/Receipts", "a file of the name does not count");
    // Seven entries go in and four come out, in the same order: the null id, the plain text and
    // the empty id are dropped, while D keeps its place without a collection.
    const plist::Value converted = convert(
        {oldRecord("A", "Invoices"), oldRecord("B", "receipts"), oldRecord("C", "Nowhere"),
         oldRecord("D", nullptr), oldRecord(nullptr, "Invoices"), "not a record", oldRecord("", "x")});
    EXPECT_EQ(converted,
              plist::Value(plist::Dictionary{
                  {"UserList", plist::Array{newRecord("A", invoices.string()),
                                            newRecord("B", (drive / "receipts").string()),
                                            newRecord("C", "VersionUpError:CloudNotSpecify:Nowhere"),
                                            newRecord("D", "VersionUpError:CloudNotSpecify:")}}}));

    folder("old/INVOICES");  // now two of that name
    EXPECT_EQ(convert({oldRecord("A", "Invoices")}),
              plist::Value(plist::Dictionary{
                  {"UserList", plist::Array{newRecord("A", "VersionUpError:CloudNotSpecify:Invoices")}}}));

    fs::remove_all(drive);  // no Google Drive folder: every record gets the marker
    EXPECT_EQ(convert({oldRecord("A", "Invoices")}),
              plist::Value(plist::Dictionary{
                  {"UserList", plist::Array{newRecord("A", "VersionUpError:CloudNotSpecify:Invoices")}}}));
}

// Covers links to an ancestor, to the root, to a folder with a second name, to nothing and to a
// folder outside the tree.
TEST_F(SettingMigration, TheSearchFollowsLinksButEntersNoFolderTwice) {
    const fs::path invoices = folder("a/b/invoices");
    fs::create_directory_symlink(drive / "a", drive / "a/b/loop");  // back to an ancestor
    fs::create_directory_symlink(drive, drive / "a/top");
    fs::create_directory_symlink(drive / "a/b", drive / "alias");  // the same folder under a second name
    fs::create_directory_symlink(drive / "missing", drive / "dangling");
    QStringList paths;
    // The listing may bring up "a" or "alias" first, so the match can be found under either path.
    // The folder holding it is entered once in both cases, which makes the count 1.
    EXPECT_EQ(VuPathUtil::getSubFolderPath("Invoices", QString::fromStdString(drive.string()), 0, paths), 1);
    EXPECT_EQ(paths.size(), 1);

    const fs::path outside = fs::path(QDir::homePath().toStdString()) / "Elsewhere";
    fs::create_directories(outside / "Invoices");
    // The target was not visited before, so the walk enters it through the link and finds a second
    // folder.
    fs::create_directory_symlink(outside, drive / "linked");
    // The result is 2 and not 3 because getSubFolderPath clears the path left from the call above.
    EXPECT_EQ(VuPathUtil::getSubFolderPath("invoices", QString::fromStdString(drive.string()), 0, paths), 2);
    // remove_all deletes a link without following it, so the fixture's cleanup of the drive would
    // leave this folder behind.
    fs::remove_all(outside);
}

// Three folders and one file share the name, which lets the counts show both the limit and the
// mask at work.
TEST_F(SettingMigration, TheLimitStopsTheSearchAndTheKindMaskChoosesWhatCounts) {
    for (const char* name : {"x1/Scan", "x2/Scan", "x3/Scan"}) {
        folder(name);
    }
    ztq::test::writeFile(drive / "scan", "file");
    const QString root = QString::fromStdString(drive.string());
    QStringList paths;
    // Which two of the three folders are found depends on the listing order, so the count alone is
    // checked.
    EXPECT_EQ(VuPathUtil::getSubFolderPath("scan", root, 2, paths), 2);
    EXPECT_EQ(VuPathUtil::getSubFolderPath("scan", root, 0, paths), 3);
    // getChildren appends, so the list has to be emptied here for the next count to start at zero.
    paths.clear();
    EXPECT_EQ(VuPathUtil::getChildren("scan", root, 0, paths, VuPathUtil::kFiles), 1);
    // The file from the call before stays in the list: 1 + 3 folders + the same file again = 5.
    EXPECT_EQ(VuPathUtil::getChildren("scan", root, 0, paths, VuPathUtil::kFoldersAndFiles), 5);  // appended
    paths.clear();
    // A folder that cannot be opened adds nothing and is not reported as a failure.
    EXPECT_EQ(VuPathUtil::getChildren("scan", root + "/none", 0, paths, VuPathUtil::kFoldersAndFiles), 0);
}

// Runs a table of paths through the checker and compares the verdict, the error and both messages,
// then tries a missing path and an error of another domain.
TEST_F(SettingMigration, OnlyTheMarkerIsAnInvalidDestination) {
    struct Case {
        std::optional<QString> path;
        bool valid;
        QString full;  // the reset error's full text when invalid
    };
    // The first three are valid: an ordinary path, a second part that differs, and a first part in
    // lower case. With or without the last colon, a marker lacking a name gives an empty one.
    const Case cases[] = {
        {QStringLiteral("/home/user/Google Drive/invoices"), true, {}},
        {QStringLiteral("VersionUpError:Other:Invoices"), true, {}},
        {QStringLiteral("versionuperror:CloudNotSpecify:Invoices"), true, {}},
        {QStringLiteral("VersionUpError:CloudNotSpecify:Invoices"), false,
         "Set the destination again.\n\nWas: Invoices"},
        {QStringLiteral("VersionUpError:CloudNotSpecify:"), false, "Set the destination again.\n\nWas: "},
        {QStringLiteral("VersionUpError:CloudNotSpecify"), false, "Set the destination again.\n\nWas: "},
        {QStringLiteral("VersionUpError:CloudNotSpecify:A:B"), false, "Set the destination again.\n\nWas: A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path->toStdString());
        VuPluginError error;
        // A value no code under test writes, so finding it again proves that a valid path leaves
        // the error alone.
        error.domain = "untouched";
        EXPECT_EQ(checker.isValidDestination(c.path, &error), c.valid);
        // The verdict must be the same when the caller does not ask for the error.
        EXPECT_TRUE(checker.isValidDestination(c.path, nullptr) == c.valid);
        if (c.valid) {
            EXPECT_EQ(error.domain, "untouched");
            continue;
        }
        EXPECT_EQ(error.domain, "com.halvorSystems.RiftPlugins.VuRiftPluginsErrorDomain");
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(checker.getSummaryMessageWithError(error), QString("Set the destination again."));
        EXPECT_EQ(checker.getFullMessageWithError(error), c.full);
    }
    VuPluginError untouched;
    // A missing path is invalid too, but it asks for no reset, so the error stays as it was.
    EXPECT_FALSE(checker.isValidDestination(std::nullopt, &untouched));
    EXPECT_TRUE(untouched.domain.isEmpty());
    VuPluginError other = VuRiftPluginError::needToResetDestination("X");
    // Both texts are still in userInfo, so the empty results below can come from the domain check
    // alone.
    other.domain = "elsewhere";
    EXPECT_FALSE(checker.getSummaryMessageWithError(other));
    EXPECT_FALSE(checker.getFullMessageWithError(other));
}

// Follows two stored records through the plugin: A has one matching folder and gets its path,
// while B has two and gets the marker.
TEST_F(SettingMigration, ThePrincipalClassConvertsAtConnectAndStoresTheNewFormAtDisconnect) {
    const fs::path invoices = folder("invoices");
    folder("a/Taxes");
    folder("b/Taxes");
    // The older form has to be stored before connect, which is where the conversion is expected to
    // have happened.
    defaults()->set("Plugins",
                    plist::Dictionary{{"SendriftGoogleDocs",
                                       plist::Array{oldRecord("A", "Invoices"), oldRecord("B", "Taxes")}}});
    VuSendriftPlugin plugin(*sendriftPluginConstants("SendriftGoogleDocs"), ztq::test::fakeSender(),
                            std::make_shared<VuSendriftGoogleDocsSettingChecker>());
    ASSERT_EQ(plugin.connect(), status::kSuccess);
    ASSERT_EQ(plugin.userList().size(), 2u);
    // The stored array holds no such setting, so true is what the plugin reports without one.
    // Disconnect is expected to write it out beside the UserList.
    EXPECT_TRUE(plugin.showRenameWindow());

    // The summary shows what the sender gives, or the reset line for a marker.
    std::string summary;
    ztq::test::fakeSenderScript().reset();
    // The text is scripted to equal B's converted destination; the reset line replaces it whole,
    // without the "To: %@" format that the path below gets.
    ztq::test::fakeSenderScript().summary = QStringLiteral("VersionUpError:CloudNotSpecify:Taxes");
    EXPECT_EQ(plugin.showSettingSummaryWithID("B", summary), status::kSuccess);
    EXPECT_EQ(summary, "Set the destination again.");
    ztq::test::fakeSenderScript().summary = QString::fromStdString(invoices.string());
    EXPECT_EQ(plugin.showSettingSummaryWithID("A", summary), status::kSuccess);
    EXPECT_EQ(summary, "To: " + invoices.string());

    ASSERT_EQ(plugin.disconnect(), status::kSuccess);
    // Compares the entire stored value, so the older array must be gone and not merely joined by
    // the new dictionary.
    EXPECT_EQ(defaults()->get("Plugins"),
              plist::Value(plist::Dictionary{
                  {"SendriftGoogleDocs",
                   plist::Dictionary{
                       {"UserList", plist::Array{newRecord("A", invoices.string()),
                                                 newRecord("B", "VersionUpError:CloudNotSpecify:Taxes")}},
                       {"ShowRenameWindow", true}}}}));
}

}  // namespace
