/*
 * Loads small plug-in bundles from a folder and checks how the host lists them, fills the menus,
 * forwards record calls, edits outputs and backs up their settings. The fixture's load() stores a
 * plug-in list in the document, builds the output object over a folder and sets the list up;
 * host() may be used only after that. The plug-ins log their calls in one shared list, which tests
 * clear just before the step they measure. Plug-in records live in the "Plugins" user default, so
 * the fixture empties it for each test.
 */
#include <QMenu>
#include <QStandardItemModel>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "FakePlugins.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "SettingPopUpButtons.h"
#include "StoredForm.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuWidgetFunc.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace fs = std::filesystem;
namespace plist = ztq::plist;
using qmk::AppMainCntlrOutput;
using qmk::JobModel;
using qmk::OutputModel;
using qmk::PluginObject;
using qmk::test::fakePluginCalls;
using Strings = std::vector<std::string>;

namespace {

// A plug-in's ID is the name of its bundle folder. This one throws from copyID and getDescription
// but works otherwise, which lets the tests see what the host does with an exception.
constexpr char kFail[] = "FakeFailCopy.plugin";
constexpr char kPng[] = "FakePng.plugin";
constexpr char kRecord[] = "FakeRecord.plugin";
// The status a plug-in itself gives for a record it does not know, as opposed to the host's own
// status for an unknown plug-in.
const std::int32_t kNotFound = VuQMKPluginStatus::kNotFoundID;

// The main window with the pop-ups and start-screen menus the host fills.
class MenuWindow : public qmk::test::RecordingMainWindow {
public:
    // Returns real pop-ups in place of the recording window's answers, so the host's menu changes
    // can be read back from the widgets.
    qmk::OutputTypePopUpButton* outputTypePopUpButton() override { return &outputType; }
    qmk::FileFormatPopUpButton* fileFormatPopUpButton() override { return &fileFormat; }
    // The host asks for its menus by tag: 1022 is the new-output menu and 1040 the new-job menu.
    // Other tags get null.
    QMenu* startScreenButtonMenu(int tag) override {
        return tag == 1022 ? &newOutput : tag == 1040 ? &newJob : nullptr;
    }

    qmk::OutputTypePopUpButton outputType;
    qmk::FileFormatPopUpButton fileFormat;
    QMenu newOutput;
    QMenu newJob;
};

// Finds the row by its tag, not by its position. The tag must be present: findData gives -1
// otherwise, and the model has no item there to ask.
bool itemEnabled(QComboBox& popup, int tag) {
    auto* model = qobject_cast<QStandardItemModel*>(popup.model());
    return model->item(popup.findData(tag, VU_Func::kItemTagRole))->isEnabled();
}

// A title that is not in the menu is reported as a failure of its own; the false returned then
// cannot pass for a disabled action.
bool actionEnabled(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action->isEnabled();
        }
    }
    ADD_FAILURE() << title.toStdString();
    return false;
}

// Builds an output tied to a plug-in and to one of its records. An empty plug-in ID makes it a
// plain file output.
std::shared_ptr<OutputModel> outputFor(const std::string& pluginID, const std::string& recordID) {
    auto output = std::make_shared<OutputModel>();
    output->setPluginID(pluginID);
    output->setPluginGUID(recordID);
    return output;
}

// Answers a nil value when nothing is stored, so callers can compare without testing for presence
// first.
plist::Value pluginsDefault() {
    return qmk::standardUserDefaults()->get("Plugins").value_or(plist::Value());
}

// Sets up the strings, preset jobs and menu entries that the host matches plug-ins against;
// loading is left to each test because the folder and the stored list differ.
class PluginHost : public ztq::test::MainLoopTest {
protected:
    PluginHost() {
        // The user defaults and the call log outlive a test object, so what an earlier test left
        // must go before anything is loaded.
        qmk::test::clearUserDefaults();
        qmk::test::clearFakePluginCalls();
        app.setStrings({{"Preset_Job_Png", "Scan to Png"},
                        {"Preset_Job_PDF", "Scan to PDF"},
                        {"Err_NotPossibleContinue", "Processing cannot continue. (Error code 0x%08X)"}});
        // The preset list ties a job title to the plug-in its output uses. It is how the host can
        // tell that "Scan to Png" depends on FakePng while "Scan to PDF" needs no plug-in.
        plist::Array jobs;
        for (auto [title, plugin] : {std::pair{"Preset_Job_Png", kPng}, std::pair{"Preset_Job_PDF", ""}}) {
            jobs.emplace_back(
                plist::Dictionary{{"Whole_TitleKey", title},
                                  {"Job_JobOutputModel_DictListKey",
                                   plist::Array{plist::Dictionary{{"Output_PluginIDKey", plugin}}}}});
        }
        app.setResource("Preset_JobList.plist", jobs);
        app.install();
        // Actions are matched by their text, so these must equal the titles the plug-ins return.
        for (const char* title : {"Save to File", "FakePng title", "FakeRecord title"}) {
            window.newOutput.addAction(title);
        }
        window.newJob.addAction("Scan to Png");
        window.newJob.addAction("Scan to PDF");
    }

    // The host over `folder`, its list set up; `stored` is the document's list before.
    AppMainCntlrOutput& load(const fs::path& folder, std::optional<plist::Array> stored = plist::Array{}) {
        // Must come before the set-up call, which merges the stored flags with the bundles it
        // finds. Passing nullopt leaves the document without a list, which is not the same as an
        // empty one.
        cntlr.appModel()->setPluginInfoList(std::move(stored));
        // Replaces any earlier output object, so pointers to its plug-ins must not be kept across
        // a second load.
        output = std::make_unique<AppMainCntlrOutput>(cntlr, folder);
        output->setupPluginInfoList();
        return *output;
    }
    // Needs load() first, since the output object is null until then.
    qmk::AppMainCntlrPlugin& host() { return output->plugin(); }
    qmk::AppModel& doc() { return *cntlr.appModel(); }

    qmk::test::TestAppBundle app;
    MenuWindow window;
    // Declared before the output object, which is built from it and is destroyed first.
    qmk::AppMainCntlr cntlr{std::make_shared<qmk::AppModel>()};
    std::unique_ptr<AppMainCntlrOutput> output;
};

// --- loading

TEST_F(PluginHost, LoadsRealBundlesInNameOrderSkippingTheOthersSilently) {
    ztq::test::TempDir folder;
    // The names are copied out of alphabetical order, so the sorted list below does not merely
    // repeat the order of creation.
    for (const char* name : {"FakeRecord", "FakeOtherAbi", "FakePng", "FakeNoFactory", "FakeFailCopy"}) {
        fs::copy(qmk::test::fakePluginBundle(name), folder / (std::string(name) + ".plugin"),
                 fs::copy_options::recursive);
    }
    fs::create_directories(folder / "NoBundle.plugin");
    // This bundle gets an Info.plist but no library, so it names an executable that is not there.
    fs::create_directories(folder / "Missing.plugin/Contents");
    fs::copy_file(qmk::test::fakePluginBundle("FakePng") / "Contents/Info.plist",
                  folder / "Missing.plugin/Contents/Info.plist");
    // An executable outside Contents/bin is refused even though the file is there.
    fs::copy(qmk::test::fakePluginBundle("FakeRecord"), folder / "Escape.plugin",
             fs::copy_options::recursive);
    // Only the executable's name in the property list is changed; the rest of the bundle stays a
    // working copy.
    plist::Dictionary info = *plist::readFile(folder / "Escape.plugin/Contents/Info.plist")->asDictionary();
    info.set("CFBundleExecutable", "../bin/libFakeRecord.so");
    ASSERT_TRUE(plist::writeFileAtomic(folder / "Escape.plugin/Contents/Info.plist", info));
    ztq::test::writeFile(folder / "README", "not a plug-in");

    // The stored list holds a "no" flag for one plug-in that is present, and an entry for one that
    // is not.
    load(folder.path(),
         plist::Array{plist::Dictionary{{kPng, plist::Dictionary{{"Plugin_IsValid_Key", false}}}},
                      plist::Dictionary{{"Gone.plugin", plist::Dictionary{{"Plugin_IsValid_Key", true}}}}});

    EXPECT_EQ(host().pluginIDList(), (Strings{kFail, kPng, kRecord}));
    // The merge keeps the stored false for FakePng, gives true to the two plug-ins seen for the
    // first time, drops the entry without a bundle, and follows name order.
    EXPECT_EQ(plist::Value(qmk::storedPluginInfoList(*doc().pluginInfoList())),
              plist::Value(plist::Array{
                  plist::Dictionary{{kFail, plist::Dictionary{{"Plugin_IsValid_Key", true}}}},
                  plist::Dictionary{{kPng, plist::Dictionary{{"Plugin_IsValid_Key", false}}}},
                  plist::Dictionary{{kRecord, plist::Dictionary{{"Plugin_IsValid_Key", true}}}}}));
    // FakeOtherAbi is created but never connected, so it is turned down after its object exists.
    // FakeNoFactory appears nowhere because there is nothing to create.
    EXPECT_EQ(fakePluginCalls(),
              (Strings{"FakeFailCopy create", "FakeFailCopy connect", "FakeOtherAbi create", "FakePng create",
                       "FakePng connect", "FakeRecord create", "FakeRecord connect"}));
    // The index is shared by the ID list and the objects, so both must have the same order and
    // length; index 3 is already past the end.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(host().pluginObjectAtIndex(i), nullptr);
        EXPECT_EQ(host().pluginObjectAtIndex(i)->pluginID(),
                  host().pluginIDList()[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(host().pluginObjectAtIndex(3), nullptr);
    EXPECT_EQ(host().indexOfPluginInfoListByPluginID(kRecord), 2);
    EXPECT_EQ(host().indexOfPluginInfoListByPluginID("Gone.plugin"), -1);
    EXPECT_EQ(host().pluginObjectByID("Gone.plugin"), nullptr);

    // Loaded once: a second set-up keeps the same objects without connecting again.
    PluginObject* png = host().pluginObjectByID(kPng);
    qmk::test::clearFakePluginCalls();
    host().setupPluginInfoList();
    EXPECT_EQ(host().pluginObjectByID(kPng), png);
    // The trailing space makes the prefix cover any call of that plug-in, so an empty answer means
    // it was not called at all.
    for (const char* name : {"FakeFailCopy ", "FakePng ", "FakeRecord "}) {
        EXPECT_EQ(fakePluginCalls(name), Strings{});
    }
}

TEST_F(PluginHost, TheApplicationBundlesFolderUnlessTestsNameOne) {
    app.addPlugin("Some.plugin");
    // Built without a folder argument, so it falls back to the folder inside the application
    // bundle.
    qmk::AppMainCntlrPlugin product(cntlr);
    EXPECT_EQ(product.pluginsFolder(), app.path() / "Contents/PlugIns");
    load(qmk::test::fakePluginsFolder(), std::nullopt);
    EXPECT_EQ(host().pluginsFolder(), qmk::test::fakePluginsFolder());
    EXPECT_FALSE(doc().pluginInfoList());  // a document without a list gets none
    // The folder does hold plug-ins; with no list in the document none of them is even created.
    EXPECT_EQ(fakePluginCalls(), Strings{});
}

// --- the output test and the menus

TEST_F(PluginHost, AnEmptyFolderTurnsEveryPluginOutputIntoAFileOutput) {
    ztq::test::TempDir empty;
    // One output names a plug-in that will not be found and the other is already a file output;
    // the job below adds a third through its own list.
    doc().setOutputModel_List({outputFor(kRecord, "r1"), outputFor("", "")});
    auto job = std::make_shared<JobModel>();
    job->setJobOutputModel_List({outputFor(kPng, "p1")});
    doc().setJobModel_List({job});
    load(empty.path(),
         plist::Array{plist::Dictionary{{kRecord, plist::Dictionary{{"Plugin_IsValid_Key", true}}}}});
    host().checkPluginAndSetup();

    EXPECT_EQ(host().countOfPluginInfoList(), 0);
    // The stored entry goes as well: the list describes what was found, and an empty list is not
    // the same as none.
    EXPECT_EQ(doc().pluginInfoList(), plist::Array{});
    // Outputs inside jobs are treated like those of the document itself.
    for (const auto& o : {doc().outputModel_List()[0], job->jobOutputModel_List()[0]}) {
        EXPECT_EQ(o->pluginID(), "");
    }
    // Only the plug-in ID is cleared. The record ID stays on the output.
    EXPECT_EQ(doc().outputModel_List()[0]->pluginGUID(), "r1");
    EXPECT_EQ(job->jobOutputModel_List()[0]->pluginGUID(), "p1");
    // Tag -1 is the file output, which remains when no plug-in is there.
    EXPECT_EQ(window.outputType.itemTags(), std::vector<int>{-1});
    EXPECT_EQ(window.count("reloadPanelGrids"), 1u);
}

TEST_F(PluginHost, AStoredFlagNoKeepsThePluginLoadedButDisablesItsMenusAndOutputs) {
    // Two outputs, one for the disabled plug-in and one for an enabled plug-in, show that the flag
    // acts on its own plug-in alone.
    doc().setOutputModel_List({outputFor(kPng, "p1"), outputFor(kRecord, "r1")});
    load(qmk::test::fakePluginsFolder(),
         plist::Array{plist::Dictionary{{kPng, plist::Dictionary{{"Plugin_IsValid_Key", false}}}}});
    host().checkPluginAndSetup();

    // The flag governs use, not loading: the object exists and was connected once, so it can be
    // enabled later without a reload.
    EXPECT_NE(host().pluginObjectByID(kPng), nullptr);
    EXPECT_EQ(fakePluginCalls("FakePng connect"), Strings{"FakePng connect"});
    // Tags from 0 up are list indexes: 0 is FakeFailCopy, 1 FakePng, 2 FakeRecord. The file output
    // takes row 0, so FakePng with tag 1 sits in row 2, which is the row itemText is asked for.
    EXPECT_EQ(window.outputType.itemTags(), (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_FALSE(itemEnabled(window.outputType, 1));
    EXPECT_TRUE(itemEnabled(window.outputType, 2));
    EXPECT_EQ(window.outputType.itemText(2).toStdString(), "FakePng title");
    EXPECT_FALSE(actionEnabled(window.newOutput, "FakePng title"));
    EXPECT_TRUE(actionEnabled(window.newOutput, "FakeRecord title"));
    // A job is disabled when the output in its preset names a disabled plug-in.
    EXPECT_FALSE(actionEnabled(window.newJob, "Scan to Png"));
    EXPECT_TRUE(actionEnabled(window.newJob, "Scan to PDF"));
    // The output tied to the disabled plug-in has become a file output.
    EXPECT_EQ(doc().outputModel_List()[0]->pluginID(), "");
    EXPECT_EQ(doc().outputModel_List()[1]->pluginID(), kRecord);
    window.fileFormat.changeMenuByPluginID(kPng);
    // The format menu shrinks to what the plug-in supports, here only value 3.
    EXPECT_EQ(window.fileFormat.itemTags(), std::vector<int>{3});

    // Switching the flag refreshes all three menus in the same call; no second set-up is needed.
    host().switchIsValidInPluginInfoList(kPng, true);
    EXPECT_TRUE(itemEnabled(window.outputType, 1));
    EXPECT_TRUE(actionEnabled(window.newOutput, "FakePng title"));
    EXPECT_TRUE(actionEnabled(window.newJob, "Scan to Png"));
    EXPECT_EQ(host().pluginSubInfoWithPluginID(kPng)->find("Plugin_IsValid_Key")->asBool(), true);
}

// --- file types and values

TEST_F(PluginHost, FileTypesAreAskedLastToFirstWithEachFlagStartingAtNo) {
    load(qmk::test::fakePluginsFolder());
    EXPECT_EQ(host().supportedFileTypeList(kPng), Strings{"png"});
    // The questions run png, jpg, tiff, pdf, the reverse of the order in which the answer lists
    // types.
    EXPECT_EQ(fakePluginCalls("FakePng isSupported"),
              (Strings{"FakePng isSupportedFileType png", "FakePng isSupportedFileType jpg",
                       "FakePng isSupportedFileType tiff", "FakePng isSupportedFileType pdf"}));
    // The values follow the order pdf, tiff, jpg, png, counted from 0, so png is 3.
    EXPECT_EQ(host().supportedFileTypeValueList(kPng), std::vector<int>{3});
    EXPECT_EQ(host().supportedFileTypeValueList(kRecord), (std::vector<int>{0, 1, 2, 3}));
    // With no plug-in to ask, no type is ruled out and all four come back.
    EXPECT_EQ(host().supportedFileTypeList("Absent.plugin"), (Strings{"pdf", "tiff", "jpg", "png"}));
}

TEST_F(PluginHost, ValuesByTypeAndNothingForUnknownTypesIdsOrAThrowingPlugin) {
    load(qmk::test::fakePluginsFolder());
    using V = qmk::PluginValue;
    // The position in this list is the type number: 0 to 4 are texts and 5 to 10 are flags. The
    // flags alternate, so an answer taken from a neighbouring type would show.
    const std::vector<V> expected = {V("FakeRecord name"),
                                     V("FakeRecord title"),
                                     V("FakeRecord description"),
                                     V("FakeRecord version"),
                                     V("/icons/FakeRecord.png"),
                                     V(true),
                                     V(false),
                                     V(true),
                                     V(false),
                                     V(true),
                                     V(false)};
    for (int type = 0; type <= 10; ++type) {
        EXPECT_EQ(host().valueForPluginIDWithType(kRecord, type), expected[static_cast<std::size_t>(type)])
            << type;
    }
    // No value is distinct from false: the caller can tell an unknown type, an unknown plug-in or
    // a throwing getter from a flag that is off.
    EXPECT_EQ(host().valueForPluginIDWithType(kRecord, 11), std::nullopt);
    EXPECT_EQ(host().valueForPluginIDWithType(kRecord, -1), std::nullopt);
    EXPECT_EQ(host().valueForPluginIDWithType("Absent.plugin", 1), std::nullopt);
    EXPECT_EQ(host().valueForPluginIDWithType(kFail, 2), std::nullopt);  // getDescription throws
    // The same plug-in still answers its other getters, so one exception does not put it out of
    // use.
    EXPECT_EQ(host().valueForPluginIDWithType(kFail, 1), V("FakeFailCopy title"));
}

// --- records through the output side

TEST_F(PluginHost, RecordCallsReachThePluginAndNoExceptionComesBack) {
    // The calls go through the output object, which finds the plug-in by ID and passes its status
    // on.
    AppMainCntlrOutput& out = load(qmk::test::fakePluginsFolder());
    std::string id;
    // The rest of the test builds on this ID, so a failure ends it here.
    ASSERT_EQ(out.createID(kRecord, id), 0);
    EXPECT_EQ(id, "FakeRecord-1");
    std::string copy;
    EXPECT_EQ(out.copyID(kRecord, id, copy), 0);
    EXPECT_EQ(copy, "FakeRecord-1-copy");
    std::string summary;
    EXPECT_EQ(out.showSettingSummaryWithID(kRecord, copy, summary), 0);
    EXPECT_EQ(summary, "Summary of FakeRecord-1-copy");
    bool link = false;
    std::string label;
    EXPECT_EQ(out.isSupportLinkButton(kRecord, id, link), 0);
    EXPECT_TRUE(link);
    EXPECT_EQ(out.copyLinkLable(kRecord, id, label), 0);
    EXPECT_EQ(label, "Open FakeRecord-1");
    EXPECT_EQ(out.clickedLinkLabel(kRecord, id), 0);
    EXPECT_EQ(out.showCommonSettingWithParentWindow(kRecord, nullptr), 0);
    // With no such plug-in the status comes from the host; the next line reaches a real plug-in,
    // which itself reports the unknown record.
    EXPECT_EQ(out.showCommonSettingWithParentWindow("Nobody.plugin", nullptr),
              qmk::OutputServices::kNoPluginStatus);
    EXPECT_EQ(out.showSettingWithID(kRecord, "nobody", nullptr), kNotFound);
    EXPECT_EQ(out.deleteID(kRecord, copy), 0);
    // Deleting again finds nothing, which proves that the first call removed the copy.
    EXPECT_EQ(out.deleteID(kRecord, copy), kNotFound);
    // Called on the plug-in object directly. The two paths and the true flag show up in the log as
    // "2 delete".
    EXPECT_EQ(
        host().pluginObjectByID(kRecord)->executeOperationWithID(id, {"/t/a.pdf", "/t/b.pdf"}, true, nullptr),
        0);
    EXPECT_EQ(fakePluginCalls("FakeRecord execute"),
              Strings{"FakeRecord executeOperationWithID FakeRecord-1 2 delete"});

    // A throwing plug-in answers the operation's failure and leaves the out-argument.
    std::string kept = "kept";
    // Creating works for this plug-in, so the failure below comes from the copy alone.
    ASSERT_EQ(out.createID(kFail, id), 0);
    EXPECT_EQ(out.copyID(kFail, id, kept), VuQMKPluginStatus::kCopyIDFailed);
    EXPECT_EQ(kept, "kept");
    // The hexadecimal literal is above the largest 32-bit signed value, so the cast turns it into
    // the negative status with the same bits.
    EXPECT_EQ(VuQMKPluginStatus::kCopyIDFailed, static_cast<std::int32_t>(0x8ffc0206u));

    EXPECT_EQ(out.copyID("Absent.plugin", id, copy), qmk::OutputServices::kNoPluginStatus);
    EXPECT_TRUE(out.hasPluginObject(kPng));
    // Asking for an unknown ID is a plain no, without a failure being raised.
    EXPECT_FALSE(out.hasPluginObject("Absent.plugin"));
}

TEST_F(PluginHost, ACallFromAnotherThreadRunsOnTheMainThread) {
    load(qmk::test::fakePluginsFolder());
    PluginObject* plugin = host().pluginObjectByID(kPng);
    // Cleared after the lookup, so the log will hold the title call and nothing else.
    qmk::test::clearFakePluginCalls();
    std::atomic<bool> done{false};
    std::optional<std::string> title;
    std::thread worker([&] {
        title = plugin->getTitle();
        // Set after the title is stored, so a main thread that sees true knows the call has
        // finished.
        done = true;
    });
    // The main loop has to run while the worker waits, because the call is carried out on this
    // thread. Joining before it is done would leave both waiting for each other.
    EXPECT_TRUE(ztq::test::spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(title, "FakePng title");
    const auto records = qmk::test::fakePluginCallRecords();
    ASSERT_EQ(records.size(), 1u);
    // The test body is on the main thread, so its own id is the one the plug-in must have seen.
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
}

// --- editing editingSlots

TEST_F(PluginHost, EditingSlotsGiveEachOutputTypeADefaultAndACopy) {
    load(qmk::test::fakePluginsFolder());
    qmk::OutputModelList outputs = {outputFor(kPng, "p1")};
    // Gives the output one slot per entry of the output-type menu: the file output under "-1",
    // then the plug-ins in list order, which puts FakePng at index 2 of four.
    host().setupEditingPluginInfoList(outputs);
    const auto& editingSlots = *outputs[0]->tmpEditingPluginInfoList();
    ASSERT_EQ(editingSlots.size(), 4u);
    EXPECT_EQ(editingSlots[0].id, "-1");
    EXPECT_EQ(editingSlots[2].id, kPng);
    EXPECT_EQ(host().pluginDefData(*outputs[0], kPng)->fileFormatType(), 3);  // its first type
    // FakeRecord supports every type, so its first is 0, whereas FakePng starts at 3.
    EXPECT_EQ(host().pluginDefData(*outputs[0], kRecord)->fileFormatType(), 0);
    EXPECT_EQ(host().pluginModData(*outputs[0], kPng)->fileFormatType(), 3);
    // Two separate objects: edits go to the copy and must not alter the defaults kept beside it.
    EXPECT_NE(host().pluginModData(*outputs[0], kPng), host().pluginDefData(*outputs[0], kPng));
    EXPECT_EQ(host().pluginModData(*outputs[0], "Absent.plugin"), nullptr);
    // An output that was never set up for editing has no slots, so even the file output's ID finds
    // nothing.
    EXPECT_EQ(host().pluginDefData(OutputModel(), "-1"), nullptr);
}

TEST_F(PluginHost, OptionsOfTheFormatsAnOutputDoesNotWriteGoBackToTheDefaults) {
    load(qmk::test::fakePluginsFolder());
    // {format, PDF options kept, TIFF options kept, JPEG quality kept}
    struct Case {
        int format;
        bool pdf, tiff, jpeg;
    };
    // Each format keeps its own group of options and resets the others; format 3 has none of its
    // own, so all of them go back.
    for (const Case c : {Case{0, true, false, false}, Case{1, false, true, false},
                         Case{2, false, false, true}, Case{3, false, false, false}}) {
        auto o = outputFor(kRecord, "r1");
        qmk::OutputModelList outputs = {o};
        // The slots are built before the options change, so their default data does not contain
        // the values set below.
        host().setupEditingPluginInfoList(outputs);
        o->setFileFormatType(c.format);
        o->setIsPDFA(true);
        o->setFileOp_OCRLangType(7);
        o->setMultiPageNum_PDF(5);
        o->setMultiPageNum_TIFF(6);
        o->setCompRate_JPEG(1);
        host().clearExceptTargetFileFormatType(outputs);
        // A fresh model supplies the expected defaults, so the test does not repeat their numbers.
        const OutputModel def;
        EXPECT_EQ(o->isPDFA(), c.pdf ? true : def.isPDFA()) << c.format;
        EXPECT_EQ(o->fileOp_OCRLangType(), c.pdf ? 7 : def.fileOp_OCRLangType()) << c.format;
        EXPECT_EQ(o->multiPageNum_PDF(), c.pdf ? 5 : def.multiPageNum_PDF()) << c.format;
        EXPECT_EQ(o->multiPageNum_TIFF(), c.tiff ? 6 : def.multiPageNum_TIFF()) << c.format;
        EXPECT_EQ(o->compRate_JPEG(), c.jpeg ? 1 : def.compRate_JPEG()) << c.format;
    }
    // Without a slot of its type the output stays.
    auto alone = outputFor(kRecord, "r1");
    // The format is one that would reset the PDF options, yet they stay because this output has no
    // slot to take defaults from.
    alone->setFileFormatType(3);
    alone->setIsPDFA(true);
    qmk::OutputModelList outputs = {alone};
    host().clearExceptTargetFileFormatType(outputs);
    EXPECT_TRUE(alone->isPDFA());
}

// The setting window switches a stored output from A to B and back as it does: the
// output's values go into the slot it leaves; a plug-in chosen the first time gets a
// record, the current one when a test copy shows it knows it (the copy deleted at once),
// else a new one.
TEST_F(PluginHost, AnEditFromAToBAndBackKeepsAsRecordAndLeavesNoneForB) {
    AppMainCntlrOutput& out = load(qmk::test::fakePluginsFolder());
    std::string recordA;
    ASSERT_EQ(out.createID(kRecord, recordA), 0);
    auto stored = outputFor(kRecord, recordA);
    doc().setOutputModel_List({stored});
    // Shares the object with the document's list, so the edits below act on the stored output
    // itself.
    qmk::OutputModelList editing = {stored};
    host().setupEditingPluginInfoList(editing);

    auto choose = [&](const std::string& id) {
        // Saves the output into the slot it leaves, its plug-in ID and record included. That is
        // why coming back later finds the slot filled and takes up the old record.
        OutputModel::copydataOutputModel(stored.get(),
                                         host().pluginModData(*stored, stored->pluginID()).get());
        std::shared_ptr<OutputModel> mod = host().pluginModData(*stored, id);
        // An empty plug-in ID marks a slot that has not been chosen before and so has no record
        // yet.
        if (mod->pluginID().empty()) {
            PluginObject* plugin = host().pluginObjectByID(id);
            std::string copy, record = stored->pluginGUID();
            // Copying is the probe for whether the plug-in knows the current record. FakePng does
            // not know "FakeRecord-1", so the copy fails and createID supplies "FakePng-1"
            // instead.
            if (plugin->copyID(record, copy) == 0) {
                plugin->deleteID(copy);
            } else {
                ASSERT_EQ(plugin->createID(record), 0);
            }
            mod->setPluginID(id);
            mod->setPluginGUID(record);
        }
        // The output takes over the slot's plug-in and record.
        stored->setPluginID(mod->pluginID());
        stored->setPluginGUID(mod->pluginGUID());
    };
    choose(kPng);
    EXPECT_EQ(stored->pluginGUID(), "FakePng-1");
    choose(kRecord);
    // A new record here would have been called something else, so equality shows that the slot's
    // own one was used again.
    EXPECT_EQ(stored->pluginGUID(), recordA);
    qmk::test::clearFakePluginCalls();
    // Compares the records in the slots with those still in use. The output ended on FakeRecord,
    // so the record made for FakePng is left over and deleted.
    host().deleteDisusedPluginID(editing);

    EXPECT_EQ(fakePluginCalls("FakeRecord deleteID"), Strings{});
    EXPECT_EQ(fakePluginCalls("FakePng deleteID"), Strings{"FakePng deleteID FakePng-1"});
    // The slots are dropped with the clean-up, so a later edit has to set them up again.
    EXPECT_FALSE(stored->tmpEditingPluginInfoList());
}

TEST_F(PluginHost, ARecordStillNamedByAJobOrTheScannedJobIsNotDeleted) {
    load(qmk::test::fakePluginsFolder());
    // The edited output itself names none of these records; what protects them is a job in the
    // document and the scanned job held by the controller.
    auto job = std::make_shared<JobModel>();
    job->setJobOutputModel_List({outputFor(kRecord, "r-job")});
    doc().setJobModel_List({job});
    auto scanned = std::make_shared<JobModel>();
    scanned->setJobOutputModel_List({outputFor(kPng, "p-scan")});
    cntlr.setTmpCopyJobModel_Scan(scanned);

    auto edited = outputFor("", "");
    qmk::OutputModelList outputs = {edited};
    host().setupEditingPluginInfoList(outputs);
    // Each slot gets a record as if its plug-in had been chosen during the edit. Only "f-free" is
    // named nowhere else.
    for (auto [id, record] :
         {std::pair{kRecord, "r-job"}, std::pair{kPng, "p-scan"}, std::pair{kFail, "f-free"}}) {
        host().pluginModData(*edited, id)->setPluginID(id);
        host().pluginModData(*edited, id)->setPluginGUID(record);
    }
    qmk::test::clearFakePluginCalls();
    host().deleteDisusedPluginID(outputs);
    // The full log is compared, so a delete sent to either protected record would fail the test.
    EXPECT_EQ(fakePluginCalls(), Strings{"FakeFailCopy deleteID f-free"});
    // Takes the scanned job back out of the controller before the fixture is torn down.
    cntlr.setTmpCopyJobModel_Scan(nullptr);
}

// --- backup and restore of "Plugins"

TEST_F(PluginHost, ABackupHasEveryPluginWriteAndReadBackItsRecords) {
    AppMainCntlrOutput& out = load(qmk::test::fakePluginsFolder());
    std::string id;
    // Gives FakeRecord something to save, which the archive is searched for below.
    ASSERT_EQ(out.createID(kRecord, id), 0);
    qmk::test::clearFakePluginCalls();
    std::optional<plist::Data> data = out.pluginsData();
    ASSERT_TRUE(data);
    // Disconnecting makes the plug-ins write their records to the defaults, and connecting makes
    // them read again. All of them must have written before the value is archived, so no connect
    // comes before the last disconnect.
    EXPECT_EQ(fakePluginCalls(),
              (Strings{"FakeFailCopy disconnect", "FakePng disconnect", "FakeRecord disconnect",
                       "FakeFailCopy connect", "FakePng connect", "FakeRecord connect"}));
    const plist::Value archived = *QmkUtilsMethod::decodeDataToDict(data);
    EXPECT_EQ(archived, pluginsDefault());
    // In the stored dictionary the key is the name without the ".plugin" ending.
    EXPECT_EQ(*archived.asDictionary()->find("FakeRecord")->asDictionary()->find("UserList"),
              plist::Value(plist::Array{"FakeRecord-1"}));

    // No list: no backup, and no plug-in is asked; nothing in "Plugins": none either.
    qmk::test::clearFakePluginCalls();
    doc().setPluginInfoList(std::nullopt);
    EXPECT_FALSE(out.pluginsData());
    EXPECT_EQ(fakePluginCalls(), Strings{});
    doc().setPluginInfoList(plist::Array{});
    // With the list present but empty no plug-in writes anything, so the cleared default stays
    // empty and there is nothing to archive.
    qmk::test::clearUserDefaults();
    EXPECT_FALSE(out.pluginsData());
}

TEST_F(PluginHost, ARestoreReplacesPluginsBetweenDisconnectAndConnect) {
    // Names a plug-in that is not in the folder; set-up alone leaves it, and the restore is what
    // turns it into a file output.
    doc().setOutputModel_List({outputFor("Gone.plugin", "g1")});
    AppMainCntlrOutput& out = load(qmk::test::fakePluginsFolder());
    // Holds a record for one plug-in and an entry that none of the loaded ones owns; both must
    // come through unchanged.
    const plist::Value restored =
        plist::Dictionary{{"FakeRecord", plist::Dictionary{{"UserList", plist::Array{"R-9"}}}},
                          {"Other", plist::Array{"kept as it came"}}};
    qmk::test::clearFakePluginCalls();
    out.loadPluginsData(*QmkUtilsMethod::encodeDictToData(restored));

    EXPECT_EQ(fakePluginCalls(),
              (Strings{"FakeFailCopy disconnect", "FakePng disconnect", "FakeRecord disconnect",
                       "FakeFailCopy connect", "FakePng connect", "FakeRecord connect"}));
    // The plug-ins' own writes at disconnect gave way to the restored value.
    EXPECT_EQ(pluginsDefault(), restored);
    std::string summary;
    // FakeRecord never created "R-9", so it can know it only from reading the restored value when
    // it connected again.
    EXPECT_EQ(out.showSettingSummaryWithID(kRecord, "R-9", summary), 0);
    EXPECT_EQ(doc().outputModel_List()[0]->pluginID(), "");  // outputs tested again
    // Read from the file, not from memory, so the restored settings are shown to have been saved.
    EXPECT_EQ(*plist::readFile(qmk::standardUserDefaults()->path())->asDictionary()->find("Plugins"),
              restored);
}

TEST_F(PluginHost, DamagedRestoreDataChangesNothingAndReportsTheSettingsUnreadable) {
    AppMainCntlrOutput& out = load(qmk::test::fakePluginsFolder());
    // Called for its side effect: the plug-ins write their settings, so there is a value that a
    // failed restore could damage.
    out.pluginsData();
    const plist::Value before = pluginsDefault();
    ASSERT_FALSE(before.isNil());
    // Bytes that are no property list, no bytes at all, and a readable list whose top value is an
    // array where a dictionary is needed.
    for (const plist::Data& data :
         {plist::Data{1, 2, 3}, plist::Data{},
          *QmkUtilsMethod::encodeDictToData(plist::Value(plist::Array{"no dictionary"}))}) {
        qmk::test::clearFakePluginCalls();
        try {
            out.loadPluginsData(data);
            ADD_FAILURE() << "no exception";
        } catch (const qmk::QmkException& e) {
            EXPECT_EQ(e.name(), "Err_NotGetSetting");
        }
        // The data is checked before any plug-in is disconnected, so a refusal leaves them
        // connected and the stored value as it was.
        EXPECT_EQ(fakePluginCalls(), Strings{});
        EXPECT_EQ(pluginsDefault(), before);
    }
}

TEST_F(PluginHost, APluginsFailureStatusShowsAsItsBitPattern) {
    auto alert = qmk::test::RecordingAlert::installPlain();
    // Static, so no plug-in folder has to be loaded for it.
    qmk::AppMainCntlrPlugin::showPluginErrorPanel(VuQMKPluginStatus::kShowSettingFailed);
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.messageText, "Error");
    // The status is a negative 32-bit number; formatting it as eight hexadecimal digits shows its
    // bits, 8FFC0207, and not a minus sign.
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Processing cannot continue. (Error code 0x8FFC0207)");
    qmk::test::RecordingAlert::resetAlerts();
}

}  // namespace
