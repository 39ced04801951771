// The stored-form rule on the small models: wrong kinds, odd sources, writers into the
// user defaults, copies, and the panel base.
#include <gtest/gtest.h>

#include <QImage>

#include <typeinfo>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "PrefsModel.h"
#include "StoredForm.h"
#include "TestAppBundle.h"
#include "WholeModel.h"

using namespace qmk;
using qmk::test::TestAppBundle;
using ztq::plist::Array;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// Five Whole_ keys, each with a value unlike the default the tests below expect, so a key that is
// not read shows up at once. The written form is compared with this dictionary as a whole, so a
// key added to WholeModel's writer must be added here too.
Value wholeDict() {
    return Value(Dictionary{{"Whole_IconPathKey", "icon.png"},
                            {"Whole_AlternateIconPathKey", "/home/me/mine.png"},
                            {"Whole_UseAlternateIconKey", true},
                            {"Whole_TitleKey", "Receipts"},
                            {"Whole_PanelUseCountKey", 12}});
}

}  // namespace

// The bad values are picked so that a lenient reader would be caught. "YES" read as a truth would
// turn useAlternateIcon on against its default of false, and "NO" would turn isQMKResiding off
// against its default of true.
TEST(StoredForm, ValuesOfTheWrongKindKeepTheDefaults) {
    // Each key holds a kind its field does not take; integers outside int keep it too.
    const Value stored(Dictionary{{"Whole_IconPathKey", 5},
                                  {"Whole_AlternateIconPathKey", Array{}},
                                  {"Whole_UseAlternateIconKey", "YES"},
                                  {"Whole_TitleKey", Dictionary{}},
                                  {"Whole_PanelUseCountKey", 1LL << 40},
                                  {"Prefs_IsQMKResidingKey", "NO"},
                                  {"Prefs_IsShowPlugInScanKey", Array{Value(true)}},
                                  {"Prefs_BackupFilePathKey", 3}});
    // One dictionary serves both models, since each reads the keys with its own prefix and passes
    // over the rest.
    auto whole = WholeModel::initWithWholeModelDict(&stored);
    EXPECT_EQ(whole->iconPath(), "");
    EXPECT_EQ(whole->alternateIconPath(), "");
    EXPECT_FALSE(whole->useAlternateIcon());
    EXPECT_EQ(whole->title(), "");
    EXPECT_EQ(whole->panelUseCount(), 0);
    auto prefs = PrefsModel::initWithPrefsModelDict(&stored);
    EXPECT_TRUE(prefs->isQMKResiding());
    EXPECT_FALSE(prefs->isShowPlugInScan());
    // The default folder differs between machines, so it is compared with that of a fresh
    // PrefsModel and not with a fixed path.
    EXPECT_EQ(prefs->backupFilePath(), PrefsModel().backupFilePath());

    // Numbers convert among themselves, as the platform's numbers do.
    const Value numbers(Dictionary{{"Whole_UseAlternateIconKey", 1}, {"Whole_PanelUseCountKey", 7.9}});
    whole = WholeModel::initWithWholeModelDict(&numbers);
    EXPECT_TRUE(whole->useAlternateIcon());
    // The fraction is cut off, not rounded: 7.9 gives 7, where rounding would give 8.
    EXPECT_EQ(whole->panelUseCount(), 7);
}

TEST(StoredForm, NonDictionarySourcesGiveDefaults) {
    // The array holds a good dictionary on purpose: the reader must not look inside it, so the
    // title stays empty and does not become "Receipts".
    for (const Value& source : {Value("text"), Value(Array{wholeDict()}), Value(3), Value(Dictionary{})}) {
        auto whole = WholeModel::initWithWholeModelDict(&source);
        EXPECT_EQ(whole->title(), "");
        auto job = JobModel::initWithJobModelDict(&source);
        EXPECT_TRUE(job->isImageProcess());
        // -1 stands for a job without a button, the same value a copied job gets.
        EXPECT_EQ(job->scanBtnStatus(), -1);
        EXPECT_TRUE(job->jobInputModel_List().empty());
    }
    // A list element that is no dictionary is a panel with defaults, in its place.
    const Value list(Array{wholeDict(), Value("junk"), Value()});
    auto inputs = InputModel::modelListFromDictList(&list);
    // Three elements must give three panels. Dropping the bad ones would shift later panels to
    // other positions, and the indexing below would run past the end.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0]->wholeModel()->title(), "Receipts");
    EXPECT_EQ(inputs[1]->wholeModel()->title(), "");
    EXPECT_EQ(inputs[2]->wholeModel()->title(), "");
    // A null source and a dictionary in place of the list both give an empty list. Only elements
    // inside a real array turn into default panels.
    EXPECT_TRUE(OutputModel::modelListFromDictList(nullptr).empty());
    const Value notAList(wholeDict());
    EXPECT_TRUE(OutputModel::modelListFromDictList(&notAList).empty());
}

TEST(StoredForm, ReaderAndWriterWithoutDictionaryUseTheUserDefaults) {
    // The user defaults are shared by the whole test process, so they are cleared before the test,
    // to start from known values, and again at its end, to leave nothing for the next one.
    qmk::test::clearUserDefaults();
    PrefsModel prefs;
    prefs.setIsShowPlugInScan(true);
    prefs.savePrefsModel(nullptr);
    // Saved to the domain's file, not only held in memory.
    auto file = ztq::plist::readFile(standardUserDefaults()->path());
    ASSERT_TRUE(file && file->asDictionary());
    const Value* flag = file->asDictionary()->find("Prefs_IsShowPlugInScanKey");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(*flag, Value(true));
    // Null means the user defaults for the reader as well, so this closes the round trip. The
    // default is false, so true can only come from the saved value.
    EXPECT_TRUE(PrefsModel::initWithPrefsModelDict(nullptr)->isShowPlugInScan());
    qmk::test::clearUserDefaults();
}

TEST(WholeModel, WritesAllKeysAndCopiesWithUseCountZero) {
    const Value stored = wholeDict();
    auto whole = WholeModel::initWithWholeModelDict(&stored);
    Dictionary written;
    whole->saveWholeModel(&written);
    // Comparing whole dictionaries fails on a missing key, an extra key and a changed kind alike.
    EXPECT_EQ(Value(written), stored);

    auto copy = whole->copyWithZone();
    EXPECT_NE(copy.get(), whole.get());
    // The use count belongs to one panel, so the copy starts again at 0 although the source holds
    // 12. The other four fields are carried over.
    EXPECT_EQ(copy->panelUseCount(), 0);
    EXPECT_EQ(copy->title(), "Receipts");
    EXPECT_EQ(copy->iconPath(), "icon.png");
    EXPECT_EQ(copy->alternateIconPath(), "/home/me/mine.png");
    EXPECT_TRUE(copy->useAlternateIcon());
}

// The two images differ in size, 4 by 4 and 2 by 3, so the size alone tells which file was loaded.
TEST(WholeModel, IconImageFromResourceNameOrFile) {
    TestAppBundle app;
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((app.resourcesPath() / "panel_color.png").string())));
    QImage blue(2, 3, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // This file lies beside the bundle and not in its resources, so it is reached by its full path
    // and not by a resource name.
    const auto file = app.path().parent_path() / "mine.png";
    ASSERT_TRUE(blue.save(QString::fromStdString(file.string())));
    app.install();

    // A resource by its name, with or without ".png"; an ".icns" name finds the PNG.
    for (const char* name : {"panel_color.png", "panel_color", "panel_color.icns"}) {
        EXPECT_EQ(WholeModel::iconImageWithPath(name).size(), QSize(4, 4)) << name;
    }
    EXPECT_EQ(WholeModel::iconImageWithPath(file.string()).size(), QSize(2, 3));
    // An empty path and an unknown name both answer a null image, so callers test isNull.
    EXPECT_TRUE(WholeModel::iconImageWithPath("").isNull());
    EXPECT_TRUE(WholeModel::iconImageWithPath("no_such_icon.png").isNull());
}

TEST(PanelModel, CopyIsAFreshPanel) {
    const Value stored(Dictionary{
        {"Input_IsSelectedKey", true}, {"Whole_TitleKey", "Color"}, {"Whole_PanelUseCountKey", 4}});
    auto input = InputModel::initWithInputModelDict(&stored);
    input->setDispImage(QImage(8, 8, QImage::Format_RGB32));
    // 2 is set because the copy is expected to have 1; leaving the source at 1 would prove
    // nothing.
    input->setPanelSizeType(2);
    ASSERT_TRUE(input->isSelected());

    std::shared_ptr<PanelModel> copy = input->copyWithZone();
    // The copy is held by the base type, and the cast shows that it is still an InputModel
    // underneath.
    ASSERT_NE(std::dynamic_pointer_cast<InputModel>(copy), nullptr);
    EXPECT_FALSE(copy->isSelected());
    EXPECT_TRUE(copy->dispImage().isNull());
    EXPECT_EQ(copy->panelSizeType(), 1);
    EXPECT_EQ(copy->dispTitle(), "Color");
    EXPECT_EQ(copy->wholeModel()->panelUseCount(), 0);
    // The whole model is copied too, not shared, so a new title on the copy leaves the source's
    // title alone.
    EXPECT_NE(copy->wholeModel(), input->wholeModel());

    // The base: no whole model, so the display title is the image title.
    PanelModel strip;
    strip.setDispImageTitle("Page 3");
    EXPECT_EQ(strip.wholeModel(), nullptr);
    EXPECT_TRUE(strip.dispIcon().isNull());
    EXPECT_EQ(strip.dispTitle(), "Page 3");
    const std::shared_ptr<PanelModel> stripCopy = strip.copyWithZone();
    // typeid on the dereferenced pointer gives the dynamic type, so this demands exactly
    // PanelModel, where a cast would also accept a derived class.
    EXPECT_EQ(typeid(*stripCopy), typeid(PanelModel));
}

TEST(PanelModel, JobCopyHoldsCopiesAndNoButton) {
    JobModel job;
    job.setScanBtnStatus(4);
    job.setIsContinueScan(false);
    job.jobInputModel_List().push_back(std::make_shared<InputModel>());
    job.jobOutputModel_List().push_back(std::make_shared<OutputModel>());
    job.jobOutputModel_List().back()->setPluginID("SendriftMail.plugin");
    auto copy = job.copy();
    // The button is the one setting here that is not copied: 4 becomes -1, while isContinueScan
    // keeps its value.
    EXPECT_EQ(copy->scanBtnStatus(), -1);
    EXPECT_FALSE(copy->isContinueScan());
    ASSERT_EQ(copy->jobOutputModel_List().size(), 1u);
    // Different pointers show that the panels were copied, and the equal plug-in ID below shows
    // that their contents came along.
    EXPECT_NE(copy->jobOutputModel_List()[0], job.jobOutputModel_List()[0]);
    EXPECT_EQ(copy->jobOutputModel_List()[0]->pluginID(), "SendriftMail.plugin");
    EXPECT_NE(copy->jobInputModel_List()[0], job.jobInputModel_List()[0]);
}

TEST(PanelModel, LoadLocalizedTitleKeepsKeysWithoutText) {
    TestAppBundle app;
    app.setStrings(Dictionary{{"Preset_Input_Color", "Colour"}});
    app.install();
    InputModelList inputs{std::make_shared<InputModel>(), std::make_shared<InputModel>(),
                          std::make_shared<InputModel>()};
    inputs[0]->wholeModel()->setTitle("Preset_Input_Color");
    inputs[1]->wholeModel()->setTitle("Preset_Unknown");
    // The three inputs cover a key with a text, a key without one, and an empty title. The last
    // two must come through unchanged, so a user's own title is not lost for want of a
    // translation.
    PanelModel::loadLocalizedTitle(inputs);
    EXPECT_EQ(inputs[0]->dispTitle(), "Colour");
    EXPECT_EQ(inputs[1]->dispTitle(), "Preset_Unknown");
    EXPECT_EQ(inputs[2]->dispTitle(), "");
}

TEST(PanelModel, PageItemKeepsItsOwnTitleAndAFreshUidPerCall) {
    TestAppBundle app;
    app.setStrings(Dictionary{{"Page_Key", "Page one"}});
    app.install();
    auto page = std::make_shared<PanelModel>();
    // A panel without a whole model keeps its display title in the image title. With one, as for
    // the InputModel below, the title goes to the whole model and the image title stays empty.
    page->setDispTitle("Page_Key");
    EXPECT_EQ(page->dispImageTitle(), "Page_Key");
    PanelModel::loadLocalizedTitle(std::vector<std::shared_ptr<PanelModel>>{page});
    EXPECT_EQ(page->imageTitle(), "Page one");

    InputModel input;
    input.setDispTitle("Scan");
    EXPECT_EQ(input.wholeModel()->title(), "Scan");
    EXPECT_EQ(input.dispImageTitle(), "");

    EXPECT_NE(PanelModel::imageUID(), PanelModel::imageUID());
}

TEST(PrefsModel, DefaultsAndAnUnsetBackupFolder) {
    PrefsModel prefs;
    EXPECT_TRUE(prefs.isQMKResiding());
    EXPECT_FALSE(prefs.isShowPlugInScan());
    EXPECT_FALSE(prefs.isHideAppStartFromButton());
    // The path is optional and is dereferenced on the next line, so an unset one has to end the
    // test here.
    ASSERT_TRUE(prefs.backupFilePath());
    EXPECT_TRUE(prefs.backupFilePath()->ends_with("/Documents")) << *prefs.backupFilePath();

    prefs.setIsQMKResiding(false);
    prefs.setBackupFilePath(std::nullopt);
    Dictionary written;
    prefs.savePrefsModel(&written);
    // An unset folder is left out of the dictionary, not written as an empty string, which a
    // reader would take for a stored path.
    EXPECT_EQ(written, (Dictionary{{"Prefs_IsQMKResidingKey", false},
                                   {"Prefs_IsShowPlugInScanKey", false},
                                   {"Prefs_IsHideAppStartFromButtonKey", false}}));
    // So reading it back keeps the Documents default.
    const Value stored(written);
    auto read = PrefsModel::initWithPrefsModelDict(&stored);
    EXPECT_FALSE(read->isQMKResiding());
    EXPECT_EQ(read->backupFilePath(), PrefsModel().backupFilePath());

    prefs.setBackupFilePath("/srv/backups");
    // The same dictionary is written a second time, now gaining the folder key beside the three
    // switches.
    prefs.savePrefsModel(&written);
    const Value again(written);
    EXPECT_EQ(PrefsModel::initWithPrefsModelDict(&again)->backupFilePath(), "/srv/backups");
}
