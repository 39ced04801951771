// The settings document: writer order, the preset fallback and its plug-in rules, the
// plug-in list and the restore merge.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "AppModel.h"
#include "PresetDicts.h"
#include "StoredForm.h"
#include "StoredKeys.h"
#include "TestAppBundle.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyListLibrary.h"

using namespace qmk;
using qmk::test::keysOf;
using qmk::test::TestAppBundle;
using ztq::plist::Array;
using ztq::plist::Dictionary;
using ztq::plist::Pointer;
using ztq::plist::Value;

namespace {

using test::input;
using test::job;
using test::output;

// Takes a list of any panel type, since it needs only dispTitle() on the elements. Comparing the
// resulting vectors checks count, order and titles at once.
std::vector<std::string> titles(const auto& panels) {
    std::vector<std::string> t;
    for (const auto& p : panels) {
        t.push_back(p->dispTitle());
    }
    return t;
}

// Three small preset lists: an output naming a plug-in that is not installed, a job left
// with no output by it, a job that keeps it beside an installed one.
class Presets : public ::testing::Test {
protected:
    void SetUp() override {
        // Only three names have a translation. The others, such as "In_B" and "Out_Mail", are
        // expected to show as the raw key, so the tests see both cases.
        app.setStrings(
            Dictionary{{"In_A", "Input A"}, {"Out_File", "To a file"}, {"Job_Mixed", "Mixed job"}});
        app.setResource("Preset_InputList.plist", Value(Array{input("In_A"), input("In_B"), input("In_C")}));
        // "Gone.plugin" is never added to the bundle, whereas "SendriftMail.plugin" is added
        // below. "Out_File" names no plug-in and so does not depend on either.
        app.setResource("Preset_OutputList.plist",
                        Value(Array{output("Out_File"), output("Out_Gone", "Gone.plugin"),
                                    output("Out_Mail", "SendriftMail.plugin")}));
        // Four elements of which one should survive: a job with only a missing plug-in, a mixed
        // job, a job without outputs, and an element that is no dictionary.
        app.setResource("Preset_JobList.plist",
                        Value(Array{job("Job_OnlyGone", Array{output("Out_Gone", "Gone.plugin")}),
                                    job("Job_Mixed", Array{output("Out_Gone", "Gone.plugin"),
                                                           output("Out_Mail", "SendriftMail.plugin")}),
                                    job("Job_NoOutputs", Array{}), Value("junk")}));
        app.addPlugin("SendriftMail.plugin");
        app.install();
        // Tests that read with a null dictionary must find nothing stored, otherwise the lists
        // would come from an earlier run and not from the presets.
        qmk::test::clearUserDefaults();
    }
    void TearDown() override { qmk::test::clearUserDefaults(); }

    TestAppBundle app;
};

}  // namespace

TEST_F(Presets, MissingListsComeFromThePresetsWithThePluginRules) {
    // One scalar key is present and all three list keys are missing. This shows that the preset
    // fallback works per list and does not replace values that were stored.
    const Value backup(Dictionary{{"App_MainTopDispTypeKey", 1}});
    auto doc = AppModel::initWithAppModelDict(&backup);
    EXPECT_EQ(doc->mainTopDispType(), 1);
    EXPECT_EQ(titles(doc->inputModel_List()), (std::vector<std::string>{"Input A", "In_B", "In_C"}));
    EXPECT_EQ(titles(doc->outputModel_List()), (std::vector<std::string>{"To a file", "Out_Mail"}));
    // Only the job with an installed output stays, and it keeps both of its outputs.
    ASSERT_EQ(titles(doc->jobModel_List()), (std::vector<std::string>{"Mixed job"}));
    // The plug-in rule works on jobs as a whole: one installed output is enough to keep the job,
    // and its output for "Gone.plugin" is not removed from it. The top-level output list, in
    // contrast, drops that output.
    const OutputModelList& kept = doc->jobModel_List()[0]->jobOutputModel_List();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->pluginID(), "Gone.plugin");
    EXPECT_EQ(kept[1]->pluginID(), "SendriftMail.plugin");

    // Read from a dictionary, the selection stays as the presets store it.
    for (const auto& p : doc->inputModel_List()) {
        EXPECT_FALSE(p->isSelected());
    }
    for (const auto& p : doc->outputModel_List()) {
        EXPECT_FALSE(p->isSelected());
    }
}

TEST_F(Presets, FromTheUserDefaultsTheLastInputAndOutputAreSelected) {
    // Null reads the user defaults, which SetUp has cleared, so the lists come from the presets
    // again, this time with a selection.
    auto doc = AppModel::initWithAppModelDict(nullptr);
    ASSERT_EQ(doc->inputModel_List().size(), 3u);
    EXPECT_FALSE(doc->inputModel_List()[0]->isSelected());
    EXPECT_FALSE(doc->inputModel_List()[1]->isSelected());
    EXPECT_TRUE(doc->inputModel_List()[2]->isSelected());
    // The selection falls on the last output that remains after the plug-in rule: three are in the
    // preset, "Out_Gone" is dropped, and index 1 is selected.
    ASSERT_EQ(doc->outputModel_List().size(), 2u);
    EXPECT_FALSE(doc->outputModel_List()[0]->isSelected());
    EXPECT_TRUE(doc->outputModel_List()[1]->isSelected());
    for (const auto& j : doc->jobModel_List()) {
        EXPECT_FALSE(j->isSelected());
    }
}

TEST_F(Presets, AStoredNonListIsAnEmptyListWithoutPreset) {
    // Each list key is present but holds a string, a dictionary or a number. A present key of the
    // wrong kind must give an empty list; only a missing key brings in the preset, which the
    // fixture does provide here.
    const Value stored(Dictionary{{"App_InputModel_DictListKey", "junk"},
                                  {"App_OutputModel_DictListKey", Dictionary{}},
                                  {"App_JobModel_DictListKey", 3},
                                  {"App_pluginInfoListKey", "junk"}});
    auto doc = AppModel::initWithAppModelDict(&stored);
    EXPECT_TRUE(doc->inputModel_List().empty());
    EXPECT_TRUE(doc->outputModel_List().empty());
    EXPECT_TRUE(doc->jobModel_List().empty());
    // The plug-in list is optional, and here it must be present but empty, which differs from
    // having no list at all. The assertion guards the dereference on the next line.
    ASSERT_TRUE(doc->pluginInfoList());
    EXPECT_TRUE(doc->pluginInfoList()->empty());
}

TEST_F(Presets, WithoutThePluginItsPresetsAreLeftOut) {
    // A second bundle takes the same resources but no plug-in, so any difference in the result
    // comes from the plug-in alone. "Out_Mail" then goes, and with it the last usable output of
    // "Job_Mixed".
    TestAppBundle bare;
    bare.copyResources(app.resourcesPath());
    bare.install();
    // An empty dictionary, not null: every key is missing, yet the user defaults are not
    // consulted.
    const Value empty(Dictionary{});
    auto doc = AppModel::initWithAppModelDict(&empty);
    EXPECT_EQ(titles(doc->outputModel_List()), (std::vector<std::string>{"To a file"}));
    EXPECT_TRUE(doc->jobModel_List().empty());
}

TEST(AppModel, MissingOrDamagedPresetsGiveEmptyLists) {
    TestAppBundle app;
    // Three kinds of bad preset are covered: cut-off XML for the inputs, a dictionary in place of
    // an array for the outputs, and no file written for the jobs. The first is written as raw text
    // because a Value could not express the damage.
    ztq::test::writeFile(app.resourcesPath() / "Preset_InputList.plist", "<plist><arr");
    app.setResource("Preset_OutputList.plist", Value(Dictionary{}));
    app.install();
    const Value empty(Dictionary{});
    auto doc = AppModel::initWithAppModelDict(&empty);
    EXPECT_TRUE(doc->inputModel_List().empty());
    EXPECT_TRUE(doc->outputModel_List().empty());
    EXPECT_TRUE(doc->jobModel_List().empty());
}

TEST(AppModel, TheShippedPresets) {
    // Both rounds use the real resource files, so a change to the shipped presets must be matched
    // here. Only the mail output and the mail job may depend on the plug-in.
    for (bool withMail : {true, false}) {
        TestAppBundle app;
        app.copyResources(QMK_CORE_RESOURCES_DIR);
        if (withMail) {
            app.addPlugin("SendriftMail.plugin");
        }
        app.install();
        const Value empty(Dictionary{});
        auto doc = AppModel::initWithAppModelDict(&empty);
        EXPECT_EQ(titles(doc->inputModel_List()),
                  (std::vector<std::string>{"Auto Color", "Color", "Gray", "Black & White"}));
        std::vector<std::string> outputs{"PDF to Documents", "JPEG to Pictures"};
        std::vector<std::string> jobs{"Scan to PDF"};
        if (withMail) {
            outputs.push_back("Mail as PDF");
            jobs.push_back("Scan to Mail");
        }
        EXPECT_EQ(titles(doc->outputModel_List()), outputs);
        // An assertion, not an expectation, because the code below indexes the job list: element 0
        // in both rounds and element 1 when mail is installed.
        ASSERT_EQ(titles(doc->jobModel_List()), jobs);
        const JobModel& toPdf = *doc->jobModel_List()[0];
        EXPECT_EQ(toPdf.scanBtnStatus(), 1);
        ASSERT_EQ(toPdf.jobInputModel_List().size(), 1u);
        EXPECT_EQ(toPdf.jobInputModel_List()[0]->dispTitle(), "Auto Color");
        ASSERT_EQ(toPdf.jobOutputModel_List().size(), 1u);
        EXPECT_EQ(toPdf.jobOutputModel_List()[0]->dispTitle(), "PDF to Documents");
        if (withMail) {
            EXPECT_EQ(doc->jobModel_List()[1]->scanBtnStatus(), -1);
        }
    }
}

TEST(AppModel, WriterOrderWithAndWithoutPluginList) {
    AppModel doc;
    doc.inputModel_List().push_back(std::make_shared<InputModel>());
    // The vectors are compared element by element, so moving a key in the writer fails this test
    // even if every key is still written.
    const std::vector<std::string> order{"App_MainTopDispTypeKey",      "App_InputModel_DictListKey",
                                         "App_OutputModel_DictListKey", "App_JobModel_DictListKey",
                                         "App_Input_PanelSizeTypeKey",  "App_Output_PanelSizeTypeKey",
                                         "App_Job_PanelSizeTypeKey"};
    Dictionary with;
    doc.saveAppModel(&with);
    std::vector<std::string> expected = order;
    // A new document already has a plug-in list, so its key is written, and it comes last. After
    // the list is set to nullopt below, the key must be absent, not present with an empty array.
    expected.push_back("App_pluginInfoListKey");
    EXPECT_EQ(keysOf(with), expected);

    doc.setPluginInfoList(std::nullopt);
    Dictionary without;
    doc.saveAppModel(&without);
    EXPECT_EQ(keysOf(without), order);
    // The one default input added above must appear as one array element; the empty output and job
    // lists still have their keys, as the order check shows.
    const Value* inputs = without.find("App_InputModel_DictListKey");
    ASSERT_TRUE(inputs && inputs->asArray());
    EXPECT_EQ(inputs->asArray()->size(), 1u);
}

TEST(AppModel, WriteThenReadGivesTheDocumentBack) {
    AppModel doc;
    doc.setMainTopDispType(2);
    doc.setInput_PanelSizeType(0);
    doc.setOutput_PanelSizeType(2);
    doc.setJob_PanelSizeType(0);
    // Two inputs with different titles, of which only the second is selected, so that a swapped
    // order or a flag on the wrong panel would show.
    for (const char* t : {"one", "two"}) {
        doc.inputModel_List().push_back(std::make_shared<InputModel>());
        doc.inputModel_List().back()->wholeModel()->setTitle(t);
    }
    doc.inputModel_List()[1]->setIsSelected(true);
    doc.outputModel_List().push_back(std::make_shared<OutputModel>());
    doc.jobModel_List().push_back(std::make_shared<JobModel>());
    doc.jobModel_List()[0]->setScanBtnStatus(8);
    Dictionary written;
    doc.saveAppModel(&written);
    // The written dictionary is wrapped in a Value because the reader takes one; reading it does
    // not touch the user defaults.
    const Value stored(written);
    auto read = AppModel::initWithAppModelDict(&stored);
    EXPECT_EQ(read->mainTopDispType(), 2);
    EXPECT_EQ(read->input_PanelSizeType(), 0);
    EXPECT_EQ(read->output_PanelSizeType(), 2);
    EXPECT_EQ(read->job_PanelSizeType(), 0);
    EXPECT_EQ(titles(read->inputModel_List()), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(read->inputModel_List()[1]->isSelected());
    EXPECT_EQ(read->outputModel_List().size(), 1u);
    ASSERT_EQ(read->jobModel_List().size(), 1u);
    EXPECT_EQ(read->jobModel_List()[0]->scanBtnStatus(), 8);

    // The same through the user defaults.
    qmk::test::clearUserDefaults();
    // With null the writer goes through the store and saves it, so this round covers the file as
    // well as the dictionary form.
    doc.saveAppModel(nullptr);
    auto fromDefaults = AppModel::initWithAppModelDict(nullptr);
    EXPECT_EQ(titles(fromDefaults->inputModel_List()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(fromDefaults->mainTopDispType(), 2);
    // The defaults file is the property-list library's own text, byte for byte.
    std::ifstream in(ztq::Preferences::pathForDomain(kQuillmarkDomain), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto value = ztq::plist::parse(file);
    ASSERT_TRUE(value);
    // The file is parsed and encoded again, and must equal its own bytes. Any difference in
    // spacing, order or escaping from the library's encoding fails here.
    EXPECT_EQ(file, ztq::plist::detail::libraryEncoding(*value, ztq::plist::Format::Xml));
    qmk::test::clearUserDefaults();
}

TEST(AppModel, PluginListStoresOnlyFlagsOfOneKeyEntries) {
    // Only the address matters: it stands in for a live plug-in object, which must not reach the
    // stored form.
    int plugin = 0;
    // Five entries, two of which qualify. "A.plugin" loses its object and keeps its flag, and
    // "E.plugin" has its number 1 turned into true. The entry without a flag, the one with two
    // keys and the string are dropped.
    const Array live{
        Value(Dictionary{{"A.plugin", Dictionary{{"Plugin_IsValid_Key", false},
                                                 {"Plugin_Object_Key", Pointer{&plugin}}}}}),
        Value(Dictionary{{"B.plugin", Dictionary{{"Plugin_Object_Key", Pointer{&plugin}}}}}),
        Value(Dictionary{{"C.plugin", Dictionary{{"Plugin_IsValid_Key", true}}}, {"D.plugin", Dictionary{}}}),
        Value(Dictionary{{"E.plugin", Dictionary{{"Plugin_IsValid_Key", 1}}}}), Value("junk")};
    const Array expected{Value(Dictionary{{"A.plugin", Dictionary{{"Plugin_IsValid_Key", false}}}}),
                         Value(Dictionary{{"E.plugin", Dictionary{{"Plugin_IsValid_Key", true}}}})};
    EXPECT_EQ(storedPluginInfoList(live), expected);

    AppModel doc;
    doc.setPluginInfoList(live);
    Dictionary written;
    doc.saveAppModel(&written);
    ASSERT_NE(written.find("App_pluginInfoListKey"), nullptr);
    // The document's writer must apply the same filter as storedPluginInfoList(), so the live list
    // can be handed to the document unfiltered.
    EXPECT_EQ(*written.find("App_pluginInfoListKey"), Value(expected));
    // Writable as a file: no live object is left in it.
    EXPECT_TRUE(ztq::plist::toXml(Value(written)));

    const Value stored(written);
    auto read = AppModel::initWithAppModelDict(&stored);
    ASSERT_TRUE(read->pluginInfoList());
    // Reading back gives the filtered entries exactly, with no object key added.
    EXPECT_EQ(*read->pluginInfoList(), expected);
    // Entries read back can take the live objects.
    (*read->pluginInfoList())[0]
        .asDictionary()
        ->find("A.plugin")
        ->asDictionary()
        ->set("Plugin_Object_Key", Pointer{&plugin});
}

TEST(AppModel, RestoreTakesListsAndOnlyTheFlagsOfKnownPlugins) {
    // Three distinct addresses, so the final comparison can tell whether each entry kept its own
    // object.
    int a = 0, b = 0, c = 0;
    AppModel live;
    live.setMainTopDispType(0);
    live.inputModel_List().push_back(std::make_shared<InputModel>());
    // The live list covers a flag that is set, one that is cleared, one with no counterpart in the
    // restored list ("C.plugin"), and an entry with no flag at all ("D.plugin").
    live.setPluginInfoList(Array{
        Value(Dictionary{
            {"A.plugin", Dictionary{{"Plugin_IsValid_Key", true}, {"Plugin_Object_Key", Pointer{&a}}}}}),
        Value(Dictionary{
            {"B.plugin", Dictionary{{"Plugin_IsValid_Key", false}, {"Plugin_Object_Key", Pointer{&b}}}}}),
        Value(Dictionary{
            {"C.plugin", Dictionary{{"Plugin_IsValid_Key", true}, {"Plugin_Object_Key", Pointer{&c}}}}}),
        Value(Dictionary{{"D.plugin", Dictionary{{"Plugin_Object_Key", Pointer{&c}}}}})});

    AppModel restored;
    restored.setMainTopDispType(2);
    restored.setJob_PanelSizeType(0);
    restored.outputModel_List().push_back(std::make_shared<OutputModel>());
    // Against the live list this gives a duplicate, a missing flag, a flag for an entry that has
    // none, and a plug-in that is not in the live list.
    restored.setPluginInfoList(Array{
        Value(Dictionary{{"A.plugin", Dictionary{{"Plugin_IsValid_Key", false}}}}),
        Value(Dictionary{{"A.plugin", Dictionary{{"Plugin_IsValid_Key", true}}}}),  // only the first counts
        Value(Dictionary{{"B.plugin", Dictionary{}}}),                              // no flag: YES
        Value(Dictionary{{"D.plugin", Dictionary{{"Plugin_IsValid_Key", false}}}}),
        Value(Dictionary{{"X.plugin", Dictionary{{"Plugin_IsValid_Key", false}}}})});

    AppModel::loadDataByRestore(&restored, &live);
    EXPECT_EQ(live.mainTopDispType(), 2);
    EXPECT_EQ(live.job_PanelSizeType(), 0);
    // The live document had one input and the restored one has none: lists are replaced, not
    // merged.
    EXPECT_TRUE(live.inputModel_List().empty());
    ASSERT_EQ(live.outputModel_List().size(), 1u);
    // Compares pointers, not contents: after a restore both documents share the panel, so a change
    // made through one is seen through the other.
    EXPECT_EQ(live.outputModel_List()[0], restored.outputModel_List()[0]);  // the same panel object

    const Array expected{
        Value(Dictionary{
            {"A.plugin", Dictionary{{"Plugin_IsValid_Key", false}, {"Plugin_Object_Key", Pointer{&a}}}}}),
        Value(Dictionary{
            {"B.plugin", Dictionary{{"Plugin_IsValid_Key", true}, {"Plugin_Object_Key", Pointer{&b}}}}}),
        Value(Dictionary{
            {"C.plugin", Dictionary{{"Plugin_IsValid_Key", true}, {"Plugin_Object_Key", Pointer{&c}}}}}),
        // An entry without a flag is left alone.
        Value(Dictionary{{"D.plugin", Dictionary{{"Plugin_Object_Key", Pointer{&c}}}}})};
    // "A.plugin" goes from true to false by the first of its two entries, and "B.plugin" from
    // false to true by its missing flag. "C.plugin" and "D.plugin" are unchanged and "X.plugin" is
    // not added. Every object pointer must still be the live one.
    EXPECT_EQ(*live.pluginInfoList(), expected);

    // A null on either side must leave the live document as it was, which the value 2 from the
    // earlier restore confirms.
    AppModel::loadDataByRestore(nullptr, &live);
    AppModel::loadDataByRestore(&restored, nullptr);
    EXPECT_EQ(live.mainTopDispType(), 2);
}
