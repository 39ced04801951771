/*
 * Drives VuSendriftPlugin with a fake sender in place of a real one and checks its answers, its
 * records and what it stores. The constants table and the factory are tested once; the remaining
 * tests run for every bundle in the table. A typical test fills the "Plugins" defaults, calls
 * connect(), works on the records and compares the stored value after disconnect().
 * fakeSenderScript() sets how the sender behaves or fails, and fakeSenderCalls() logs the order in
 * which it was used. The defaults, the script and the log outlive a single test, so the fixture
 * resets them each time.
 */
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeSender.h"
#include "TestPluginBundle.h"
#include "VuSendriftPlugin.h"
#include "foundation/Preferences.h"

namespace plist = ztq::plist;
namespace status = VuQMKPluginStatus;
using Strings = std::vector<std::string>;
using ztq::test::fakeSenderCalls;
using ztq::test::fakeSenderScript;

namespace {

std::shared_ptr<ztq::Preferences> defaults() {
    return ztq::Preferences::shared(kHostDefaultsDomain);
}

// Saving as well as clearing empties the file too, so a later reload() cannot bring back entries
// of an earlier test. The assertion leaves only this helper, not the test that called it.
void clearDefaults() {
    defaults()->replaceAll({});
    ASSERT_TRUE(defaults()->save());
}

// Without a stored "Plugins" value the result is a default-constructed one.
plist::Value pluginsValue() {
    std::optional<plist::Value> plugins = defaults()->get("Plugins");
    return plugins ? std::move(*plugins) : plist::Value();
}

// Gives tests a text to compare, so that a stored entry can be checked for staying exactly as it
// was, nested data included.
std::string xmlOf(const plist::Value& value) {
    return plist::toXml(value).value_or("<unwritable>");
}

// The result refers into the value passed in, which must therefore outlive it; do not pass a
// temporary. A missing entry, or one that is no dictionary, gives the static empty dictionary
// instead.
const plist::Dictionary& entryOf(const plist::Value& plugins, std::string_view key) {
    static const plist::Dictionary none;
    const plist::Value* entry = plugins.asDictionary() ? plugins.asDictionary()->find(key) : nullptr;
    return entry && entry->asDictionary() ? *entry->asDictionary() : none;
}

// The Part's table, written out once more so that a slip in either copy shows.
struct Expected {
    const char* bundle;
    const char* principal;
    // The key under which a record keeps its id. App, Mail and Printer share "AppUser.ID", which
    // is no clash because each has its own entry in "Plugins".
    const char* idKey;
    const char* service;
    // Decides whether the plug-in reads and writes the ShowRenameWindow key; only the four cloud
    // bundles do.
    bool rename;
    Strings types;
    bool summary, fileName, fileType, common;
};
// Defined before kExpected, whose rows copy it. The order counts, because the type lists are
// compared as vectors.
const Strings kAll = {"pdf", "tiff", "jpg", "png"};
// clang-format off
const Expected kExpected[] = {
    {"SendriftGoogleDocs", "VuSendriftGoogleDocs", "GoogleDocsUser.ID", "Google Drive", true, kAll, true, true, true, true},
    {"SendriftDropbox", "VuSendriftDropbox", "DropboxUser.ID", "Dropbox", true, kAll, true, true, true, true},
    {"SendriftSugarSync", "VuSendriftSugarSync", "SugarSyncUser.ID", "SugarSync", true, kAll, true, true, true, true},
    {"SendriftOneDrive", "VuSendriftOneDrive", "OneDriveUser.ID", "OneDrive", true, kAll, true, true, true, true},
    {"SendriftApp", "VuSendriftApp", "AppUser.ID", "", false, kAll, true, true, true, false},
    {"SendriftMail", "VuSendriftMail", "AppUser.ID", "", false, kAll, true, true, true, false},
    {"SendriftPrinter", "VuSendriftPrinter", "AppUser.ID", "", false, {"png"}, true, false, false, false},
};
// clang-format on

TEST(SendriftConstants, TheSevenBundlesInOrderAndOnlyThem) {
    // An assertion, not an expectation, since the loop indexes both tables with the same i.
    ASSERT_EQ(allSendriftPluginConstants().size(), std::size(kExpected));
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        const Expected& e = kExpected[i];
        const VuSendriftPluginConstants& c = allSendriftPluginConstants()[i];
        SCOPED_TRACE(e.bundle);
        EXPECT_EQ(c.bundleName, e.bundle);
        EXPECT_EQ(c.principalClass, e.principal);
        EXPECT_EQ(c.pluginsKey, e.bundle);
        EXPECT_EQ(c.recordIDKey, e.idKey);
        EXPECT_EQ(c.cloudServiceName, e.service);
        EXPECT_EQ(c.isRenameWindow, e.rename);
        EXPECT_EQ(Strings(c.supportedFileTypeList.begin(), c.supportedFileTypeList.end()), e.types);
        // Turning the four flags into one list makes a mismatch print the whole row, not a bare
        // true or false.
        EXPECT_EQ((Strings{c.isShowSettingSummary ? "Y" : "N", c.isShowFileNameSetting ? "Y" : "N",
                           c.isShowFileTypeSetting ? "Y" : "N", c.isShowCommonSettingButton ? "Y" : "N"}),
                  (Strings{e.summary ? "Y" : "N", e.fileName ? "Y" : "N", e.fileType ? "Y" : "N",
                           e.common ? "Y" : "N"}));
        // Compares addresses: the lookup has to return the table's own element, not a copy of it.
        EXPECT_EQ(sendriftPluginConstants(e.bundle), &c);
    }
    EXPECT_EQ(sendriftPluginConstants("SendriftEvernote"), nullptr);
    // Pins the number itself, so that renumbering the constant is noticed here.
    EXPECT_EQ(status::kNotFoundID, -1879309824);
}

TEST(SendriftFactory, RefusesAnotherAbiOrAnUnknownBundle) {
    EXPECT_EQ(VuSendriftPlugin::create(kQmkPluginABIVersion + 1, "SendriftMail", ztq::test::fakeSender()),
              nullptr);
    // "Sendrift" is the beginning of all seven names, so this also shows that the name has to
    // match in full.
    EXPECT_EQ(VuSendriftPlugin::create(kQmkPluginABIVersion, "Sendrift", ztq::test::fakeSender()), nullptr);
    // create() returns a raw pointer that the caller owns.
    std::unique_ptr<VuQMKPlugin> plugin(
        VuSendriftPlugin::create(kQmkPluginABIVersion, "SendriftMail", ztq::test::fakeSender()));
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(dynamic_cast<VuQMKPlugin2*>(plugin.get()), nullptr);
}

// Every case below runs for each of the seven bundles.
class PrincipalClass : public ::testing::TestWithParam<std::size_t> {
protected:
    // Members are built before this body runs, so the plug-in already exists when the defaults are
    // cleared, and whatever its construction may have logged is gone when the test starts.
    PrincipalClass() {
        clearDefaults();
        fakeSenderScript().reset();
        fakeSenderCalls().clear();
    }

    const VuSendriftPluginConstants& c() const { return allSendriftPluginConstants()[GetParam()]; }
    std::string key() const { return std::string(c().pluginsKey); }
    std::string idKey() const { return std::string(c().recordIDKey); }

    // Uses an expectation because a GoogleTest assertion cannot leave a function that returns a
    // value. After a failure the test goes on with whatever id came back.
    std::string create() {
        std::string id;
        EXPECT_EQ(plugin.createID(id), status::kSuccess);
        return id;
    }

    // Declared before the plug-in so that it is built first and destroyed last; the plug-in takes
    // its texts, version and icon from it.
    ztq::test::TestPluginBundle bundle{{{"Plugin_Name", "Sender name"},
                                        {"Plugin_Title", "Sender title"},
                                        {"Plugin_Description", "Sends"},
                                        {"Plugin_SummaryFormat", "To: %@"}}};
    VuSendriftPlugin plugin{c(), ztq::test::fakeSender(), nullptr};
    // Qt demands a QApplication before the first QWidget, so the test program has to have one by
    // the time a fixture is built.
    QWidget parent;
};

// The range leaves out its end, giving the indexes 0 to 6. An eighth table row would not be tested
// here until the 7 is raised.
INSTANTIATE_TEST_SUITE_P(SevenBundles, PrincipalClass, ::testing::Range<std::size_t>(0, 7),
                         [](const auto& bundleInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, which the bundle names satisfy.
                             return std::string(allSendriftPluginConstants()[bundleInfo.param].bundleName);
                         });

TEST_P(PrincipalClass, AnswersItsBundleAndItsConstants) {
    EXPECT_EQ(plugin.getName(), "Sender name");
    EXPECT_EQ(plugin.getTitle(), "Sender title");
    EXPECT_EQ(plugin.getDescription(), "Sends");
    EXPECT_EQ(plugin.getVersion(), "2.5");
    EXPECT_EQ(plugin.getIcon(), (bundle.path() / "Contents/Resources/Sendrift.png").string());
    EXPECT_TRUE(plugin.getShowSettingButton());
    EXPECT_TRUE(plugin.getIsExecutable());
    EXPECT_EQ(plugin.getShowCommonSettingButton(), c().isShowCommonSettingButton);
    EXPECT_EQ(plugin.getShowSettingSummary(), c().isShowSettingSummary);
    EXPECT_EQ(plugin.getShowFileNameSetting(), c().isShowFileNameSetting);
    EXPECT_EQ(plugin.getShowFileTypeSetting(), c().isShowFileTypeSetting);
    // Constructing the plug-in is what sets this static name; bundles without a cloud service
    // leave it empty.
    EXPECT_EQ(VuSendriftPluginFunc::cloudServiceName().toStdString(), c().cloudServiceName);

    // Starts as true so that the refusal of "PDF" has to be written by the call and cannot be a
    // leftover.
    bool enabled = true;
    EXPECT_EQ(plugin.isSupportedFileType("PDF", enabled), status::kSuccess);
    EXPECT_FALSE(enabled);  // case-sensitive
    EXPECT_EQ(plugin.isSupportedFileType("png", enabled), status::kSuccess);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(plugin.isSupportedFileType("pdf", enabled), status::kSuccess);
    // Bundles with all four types accept "pdf". The printer's list holds only "png", so its size
    // is 1 and the answer has to be false.
    EXPECT_EQ(enabled, c().supportedFileTypeList.size() == 4);
    EXPECT_EQ(plugin.importSettingFromFolder("/tmp"), 1);
    EXPECT_EQ(plugin.exportSettingToFolder("/tmp"), 1);
}

TEST_P(PrincipalClass, FirstConnectIsEmptyAndConnectingAgainDoesNotDuplicate) {
    // Having nothing stored is no failure: the list is empty and the rename flag starts as true.
    EXPECT_EQ(plugin.connect(), status::kSuccess);
    EXPECT_TRUE(plugin.userList().empty());
    EXPECT_TRUE(plugin.showRenameWindow());

    defaults()->set(
        "Plugins",
        plist::Dictionary{
            {key(), plist::Dictionary{{"UserList", plist::Array{plist::Dictionary{{idKey(), "A"}}}},
                                      {"ShowRenameWindow", false}}}});
    EXPECT_EQ(plugin.connect(), status::kSuccess);
    // The second call reads the same single record again. A size of 1 shows that connect()
    // replaces the list instead of adding to it.
    EXPECT_EQ(plugin.connect(), status::kSuccess);
    ASSERT_EQ(plugin.userList().size(), 1u);
    // Only a plug-in with a rename window reads the flag.
    EXPECT_EQ(plugin.showRenameWindow(), !c().isRenameWindow);
}

TEST_P(PrincipalClass, DisconnectKeepsOtherEntriesByteForByteAndWritesOnlyItsKeys) {
    // Mixes binary data, whole and fractional numbers and text, so that a loss in any of these
    // types would show in the XML.
    const plist::Value foreign = plist::Dictionary{
        {"UserList", plist::Array{plist::Dictionary{{"X.ID", "1"}, {"X.Blob", plist::Data{0, 1, 2, 255}}}}},
        {"Extra", plist::Array{1, 2.5, "three"}}};
    // An array where the plug-in's own entry has a dictionary: entries of others must be kept
    // whatever their shape.
    const plist::Value evernote = plist::Array{plist::Dictionary{{"guid", "g"}, {"SelectServer", 1}}};
    // The plug-in's own entry carries a key it does not know. That one is expected to vanish,
    // because disconnect() builds its entry anew.
    defaults()->set(
        "Plugins",
        plist::Dictionary{{"SendriftOther", foreign},
                          {key(), plist::Dictionary{{"UserList", plist::Array{}}, {"Stale", "dropped"}}},
                          {"SendriftEvernote", evernote}});
    defaults()->set("Output_List", "not ours");
    ASSERT_EQ(plugin.connect(), status::kSuccess);
    const std::string first = create();
    const std::string second = create();
    ASSERT_EQ(plugin.disconnect(), status::kSuccess);

    // Written to the file at once.
    defaults()->reload();
    auto file = plist::readFile(defaults()->path());
    ASSERT_TRUE(file && file->asDictionary());
    const plist::Value* plugins = file->asDictionary()->find("Plugins");
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(xmlOf(*plugins->asDictionary()->find("SendriftOther")), xmlOf(foreign));
    EXPECT_EQ(xmlOf(*plugins->asDictionary()->find("SendriftEvernote")), xmlOf(evernote));
    EXPECT_EQ(*file->asDictionary()->find("Output_List"), plist::Value("not ours"));

    const plist::Dictionary& entry = entryOf(*plugins, key());
    Strings keys;
    // The loop follows the dictionary's own order, so the comparison below also fixes that
    // UserList comes before ShowRenameWindow.
    for (const auto& [k, v] : entry) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, c().isRenameWindow ? (Strings{"UserList", "ShowRenameWindow"}) : (Strings{"UserList"}));
    if (c().isRenameWindow) {
        EXPECT_EQ(*entry.find("ShowRenameWindow"), plist::Value(true));
    }
    // Records are stored in the order they were created, each with the value 7 added by the fake
    // sender.
    EXPECT_EQ(*entry.find("UserList"),
              plist::Value(plist::Array{plist::Dictionary{{idKey(), first}, {"FakeUser.Default", 7}},
                                        plist::Dictionary{{idKey(), second}, {"FakeUser.Default", 7}}}));

    // And read back in the same order by a new instance.
    VuSendriftPlugin again(c(), ztq::test::fakeSender(), nullptr);
    ASSERT_EQ(again.connect(), status::kSuccess);
    EXPECT_EQ(again.userList(), plugin.userList());
}

TEST_P(PrincipalClass, ReadsOnlyWhatItCanAndThenWritesTheStoredEntryBackUnchanged) {
    // The text in the middle stops the reading: "A" is kept, but "B" is never reached although it
    // is a proper record.
    const plist::Value stored = plist::Dictionary{
        {"UserList",
         plist::Array{plist::Dictionary{{idKey(), "A"}}, "not a record", plist::Dictionary{{idKey(), "B"}}}},
        {"ShowRenameWindow", false}};
    defaults()->set("Plugins", plist::Dictionary{{key(), stored}});
    EXPECT_EQ(plugin.connect(), status::kConnectFailed);
    ASSERT_EQ(plugin.userList().size(), 1u);  // what was read before the failure stays usable
    // The new record exists in memory only. After a failed read disconnect() reports success but
    // leaves the stored entry as it was; writing the partial list would lose "B".
    create();
    EXPECT_EQ(plugin.disconnect(), status::kSuccess);
    EXPECT_EQ(xmlOf(*pluginsValue().asDictionary()->find(key())), xmlOf(stored));

    // A "Plugins" value that is no dictionary is never replaced.
    defaults()->set("Plugins", "damaged");
    EXPECT_EQ(plugin.connect(), status::kConnectFailed);
    // Unlike the case above, the container itself is unusable here, so disconnect() reports a
    // failure.
    EXPECT_EQ(plugin.disconnect(), status::kDisconnectFailed);
    EXPECT_EQ(pluginsValue(), plist::Value("damaged"));
}

TEST_P(PrincipalClass, CreatesCopiesAndDeletesRecordsByUpperCaseIds) {
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const std::string a = create();
    const std::string b = create();
    EXPECT_NE(a, b);
    EXPECT_TRUE(uuid.match(QString::fromStdString(a)).hasMatch()) << a;
    ASSERT_EQ(plugin.userList().size(), 2u);
    EXPECT_EQ(*plugin.userList()[1].find("FakeUser.Default"), plist::Value(7));

    // Filled beforehand to show that a failing call empties its output string.
    std::string copy = "stale";
    EXPECT_EQ(plugin.copyID("NO-SUCH-ID", copy), status::kNotFoundID);
    EXPECT_EQ(copy, "");
    std::string lower = a;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(plugin.copyID(lower, copy), status::kNotFoundID);  // ids compare case-sensitively
    EXPECT_EQ(plugin.copyID(a, copy), status::kSuccess);
    ASSERT_EQ(plugin.userList().size(), 3u);
    // A copy is appended at the end and equals its source in everything but the id.
    plist::Dictionary expected = plugin.userList()[0];
    expected.set(idKey(), copy);
    EXPECT_EQ(plugin.userList()[2], expected);

    EXPECT_EQ(plugin.deleteID(""), status::kNotFoundID);
    EXPECT_EQ(plugin.deleteID("NO-SUCH-ID"), status::kNotFoundID);
    EXPECT_EQ(plugin.deleteID(a), status::kSuccess);
    // Three records less one: b and the copy remain.
    EXPECT_EQ(plugin.userList().size(), 2u);
    EXPECT_EQ(plugin.deleteID(a), status::kNotFoundID);

    // The sender now throws while it fills the new record. No half-made record may stay in the
    // list, so the count remains 2.
    fakeSenderScript().throwInSetupData = true;
    std::string failed = "stale";
    EXPECT_EQ(plugin.createID(failed), status::kCreateIDFailed);
    EXPECT_EQ(failed, "");
    EXPECT_EQ(plugin.userList().size(), 2u);
}

// The record-bound operations: a missing record, a named and an unnamed failure of the
// controller, and a NotFoundIDException raised by the sender itself.
TEST_P(PrincipalClass, RecordBoundOperationsTurnEveryFailureIntoTheirStatus) {
    // One row per operation: the controller method in which the fake sender throws, the status
    // expected for that failure, and the call itself. The calls that have an output also check
    // that a failure resets it.
    struct Op {
        const char* throwAt;
        std::int32_t ownCode;
        std::function<std::int32_t(VuSendriftPlugin&, const std::string&, QWidget*)> run;
    };
    const Op ops[] = {
        {"runModal", status::kShowSettingFailed,
         [](auto& p, const auto& id, QWidget* w) { return p.showSettingWithID(id, w); }},
        {"summaryString", status::kSummaryFailed,
         [](auto& p, const auto& id, QWidget*) {
             std::string s = "stale";
             std::int32_t r = p.showSettingSummaryWithID(id, s);
             // The text must be filled exactly when the call succeeds. It starts as "stale", so a
             // failing call has to clear it.
             EXPECT_EQ(r == 0, !s.empty());
             return r;
         }},
        {"isSupportLinkButton", status::kLinkButtonFailed,
         [](auto& p, const auto& id, QWidget*) {
             bool b = true;
             std::int32_t r = p.isSupportLinkButton(id, b);
             // Starts as true; a failure has to turn it to false.
             EXPECT_EQ(b, r == 0);
             return r;
         }},
        {"linkLable", status::kLinkLabelFailed,
         [](auto& p, const auto& id, QWidget*) {
             std::string s = "stale";
             std::int32_t r = p.copyLinkLable(id, s);
             EXPECT_EQ(s, r == 0 ? "Open the folder" : "");
             return r;
         }},
        {"clickedLink", status::kClickedLinkFailed,
         [](auto& p, const auto& id, QWidget*) { return p.clickedLinkLabel(id); }},
        {"executeOperation", status::kExecuteFailed,
         [](auto& p, const auto& id, QWidget* w) {
             return p.executeOperationWithID(id, {"/tmp/a.pdf"}, true, w);
         }},
    };
    const std::string id = create();
    // Each operation runs five times. For executeOperation the expected results are kNotFoundID
    // for the unknown id, kSuccess, kExecuteFailed for a named and again for an unnamed exception,
    // and kNotFoundID when the sender itself raises that exception.
    for (const Op& op : ops) {
        SCOPED_TRACE(op.throwAt);
        // Also removes the throwAt of the previous operation, which would otherwise still be set.
        fakeSenderScript().reset();
        EXPECT_EQ(op.run(plugin, "NO-SUCH-ID", &parent), status::kNotFoundID);
        EXPECT_EQ(op.run(plugin, id, &parent), status::kSuccess);
        fakeSenderScript().throwAt = op.throwAt;
        fakeSenderScript().throwName = "Err_SenderOwnName";
        EXPECT_EQ(op.run(plugin, id, &parent), op.ownCode);
        fakeSenderScript().throwName = "";
        EXPECT_EQ(op.run(plugin, id, &parent), op.ownCode);
        fakeSenderScript().throwName = kNotFoundIDException;
        EXPECT_EQ(op.run(plugin, id, &parent), status::kNotFoundID);
    }
    // A settings dialog edits the live record; its own answer is not passed on.
    fakeSenderScript().reset();
    fakeSenderCalls().clear();
    EXPECT_EQ(plugin.showSettingWithID(id, &parent), status::kSuccess);
    EXPECT_EQ(fakeSenderCalls(), (Strings{"make " + id, "runModal YES"}));
    EXPECT_EQ(*plugin.userList()[0].find("FakeUser.Edited"), plist::Value(true));
    // In contrast to the settings dialog, the status that the controller returns for a clicked
    // link is handed on to the caller.
    fakeSenderScript().clickedStatus = status::kClickedLinkFailed;
    EXPECT_EQ(plugin.clickedLinkLabel(id), status::kClickedLinkFailed);
}

TEST_P(PrincipalClass, SendChecksItsArgumentsAndCarriesTheRenameFlag) {
    const std::string id = create();
    // No files, no parent window and no id are refused in turn. An empty id gives kExecuteFailed
    // here, whereas an unknown one gives kNotFoundID.
    EXPECT_EQ(plugin.executeOperationWithID(id, {}, true, &parent), status::kExecuteFailed);
    EXPECT_EQ(plugin.executeOperationWithID(id, {"/tmp/a.pdf"}, true, nullptr), status::kExecuteFailed);
    EXPECT_EQ(plugin.executeOperationWithID("", {"/tmp/a.pdf"}, true, &parent), status::kExecuteFailed);
    EXPECT_EQ(fakeSenderCalls(), Strings{});  // no controller was made

    fakeSenderScript().executeStatus = status::kSendFailed;
    fakeSenderScript().renameStateAfter = false;
    EXPECT_EQ(plugin.executeOperationWithID(id, {"/tmp/a.pdf", "/tmp/b.pdf"}, true, &parent),
              status::kSendFailed);
    // The flag is handed to the controller before the send and read back after it.
    EXPECT_EQ(fakeSenderCalls(), (Strings{"make " + id, "setRenameWindowState YES", "executeOperation 2 YES",
                                          "getRenameWindowState"}));
    // The changed flag is taken over although the send itself failed.
    EXPECT_FALSE(plugin.showRenameWindow());
}

TEST_P(PrincipalClass, CommonSettingsAnswerSuccessEvenWhenTheDialogFails) {
    fakeSenderScript().runModalPrefsAnswer = 0;
    EXPECT_EQ(plugin.showCommonSettingWithParentWindow(&parent), status::kSuccess);
    EXPECT_TRUE(plugin.showRenameWindow());  // a zero answer leaves the flag
    // After a zero answer the log ends with the dialog: the flag is not even asked for.
    EXPECT_EQ(fakeSenderCalls(), (Strings{"make common", "setRenameWindowState YES", "runModalPrefs"}));

    fakeSenderScript().runModalPrefsAnswer = 1;
    EXPECT_EQ(plugin.showCommonSettingWithParentWindow(&parent), status::kSuccess);
    EXPECT_FALSE(plugin.showRenameWindow());

    // An exception out of the dialog is swallowed as well; the caller still gets kSuccess.
    fakeSenderScript().throwAt = "runModalPrefs";
    EXPECT_EQ(plugin.showCommonSettingWithParentWindow(&parent), status::kSuccess);
}

TEST_P(PrincipalClass, SummaryWrapsTheDestinationInTheFormat) {
    const std::string id = create();
    std::string summary;
    EXPECT_EQ(plugin.showSettingSummaryWithID(id, summary), status::kSuccess);
    EXPECT_EQ(summary, "To: /home/user/Scans");
    fakeSenderScript().summary = QString("");  // an empty one counts
    EXPECT_EQ(plugin.showSettingSummaryWithID(id, summary), status::kSuccess);
    EXPECT_EQ(summary, "To: ");
    // The format's own placeholder is filled once and the inserted text is not searched again, so
    // a %@ inside a destination stays as it is.
    fakeSenderScript().summary = QStringLiteral("100% %@ sure");  // never read as a format
    EXPECT_EQ(plugin.showSettingSummaryWithID(id, summary), status::kSuccess);
    EXPECT_EQ(summary, "To: 100% %@ sure");
    // No destination at all differs from an empty one: the result is "" and not "To: ", and the
    // text of the previous call is cleared.
    fakeSenderScript().summary = std::nullopt;
    EXPECT_EQ(plugin.showSettingSummaryWithID(id, summary), status::kSuccess);
    EXPECT_EQ(summary, "");
    // The stub checker accepts what the earlier Google Drive plug-in marked.
    fakeSenderScript().summary = QStringLiteral("VersionUpError:CloudNotSpecify:Invoices");
    EXPECT_EQ(plugin.showSettingSummaryWithID(id, summary), status::kSuccess);
    EXPECT_EQ(summary, "To: VersionUpError:CloudNotSpecify:Invoices");
}

TEST_P(PrincipalClass, TheStubCheckerNeverConvertsAnOldArray) {
    const plist::Value old = plist::Array{
        plist::Dictionary{{"GoogleDocUser.ID", "A"}, {"GoogleDocUser.TargetCollectionName", "Invoices"}}};
    VuSendriftStubSettingChecker stub;
    EXPECT_FALSE(stub.isOldSettings(&old));
    EXPECT_FALSE(stub.isOldSettings(nullptr));
    VuPluginError error;
    // Set beforehand to show that an accepted destination leaves the error object untouched.
    error.domain = "kept";
    EXPECT_TRUE(stub.isValidDestination(QStringLiteral("VersionUpError:CloudNotSpecify:"), &error));
    EXPECT_EQ(error.domain, "kept");

    defaults()->set("Plugins", plist::Dictionary{{key(), old}});
    EXPECT_EQ(plugin.connect(), status::kConnectFailed);
    // Only the plug-in's own entry has the wrong type while "Plugins" is still a dictionary, so
    // this succeeds and leaves the old array in place.
    EXPECT_EQ(plugin.disconnect(), status::kSuccess);
    EXPECT_EQ(xmlOf(*pluginsValue().asDictionary()->find(key())), xmlOf(old));
}

}  // namespace
