// The output model: language defaults, the folder's stored form, the writer's order and
// conditional keys, the copy and the copy of the stored fields, the display helpers.
#include <gtest/gtest.h>

#include <QDir>

#include <optional>
#include <string>
#include <vector>

#include "AppLanguage.h"
#include "OutputModel.h"
#include "QmkUtilsMethod.h"
#include "StoredKeys.h"
#include "TestAppBundle.h"

using namespace qmk;
using qmk::test::keysOf;
using qmk::test::TestAppBundle;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

using Language = qmk::test::AppLanguage;

// Writes the output into a fresh dictionary, which the tests use to compare outputs as a whole,
// key by key.
Dictionary stored(const OutputModel& output) {
    Dictionary d;
    output.saveOutputModel(&d);
    return d;
}

// The stored form without the selection and the use count.
Dictionary storedFields(const OutputModel& output) {
    // A copy starts unselected with use count 0, so these two keys would differ from the source
    // even when the copy is right. They are taken out here and checked on their own.
    Dictionary d = stored(output);
    d.erase("Output_IsSelectedKey");
    d.erase("Whole_PanelUseCountKey");
    return d;
}

// Asked from Qt at run time, so the expected paths hold for whichever account runs the tests.
std::string home() {
    return QDir::homePath().toStdString();
}

// Every stored field away from its default.
void setEveryField(OutputModel& o) {
    // Only the Output_ fields are set here. The selection, title, icons and use count stay as they
    // are, and a test that needs them sets them itself.
    o.setPluginID("SendriftMail.plugin");
    o.setPluginGUID("1234-ABCD");
    o.setFreeFileName("Invoice");
    o.setIsUseFNSetting(false);
    o.setIsAddDateTime(false);
    o.setDateTimeType(3);
    o.setIsAddNumber(true);
    o.setDigitType(5);
    o.setStartNum(42);
    o.setFileFormatType(1);
    o.setFileOp_MultiType_PDF(1);
    // The PDF and TIFF page counts differ (9999 and 7), as do the PDF and JPEG compression rates
    // (4 and 1), so mixing up two similar fields in a read or a copy would show.
    o.setMultiPageNum_PDF(9999);
    o.setIsPDFA(true);
    o.setFileOp_CompType(1);
    o.setCompRate_PDF(4);
    o.setIsAddOCR(false);
    o.setFileOp_OCRLangType(12);
    o.setFileOp_MultiType_TIFF(1);
    o.setMultiPageNum_TIFF(7);
    o.setCompRate_JPEG(1);
    o.setSaveType(3);
    o.setFileSavePath("/srv/scans");
}

}  // namespace

TEST(OutputModel, LanguageDefaultsFollowTheRunningLanguage) {
    struct Case {
        const char* language;
        int dateTimeType;
        int ocrLangType;
    };
    // The two defaults are chosen separately: Swedish shares the OCR value 2 with English, but has
    // date type 2 where English has 1. The two Chinese scripts share date type 0 and differ in the
    // OCR value, 8 against 9, so the script part of the code matters.
    for (const Case& c : {Case{"ja", 3, 0}, Case{"en", 1, 2}, Case{"ko", 0, 2}, Case{"zh-Hans", 0, 8},
                          Case{"zh-Hant", 0, 9}, Case{"de", 2, 5}, Case{"tr", 2, 12}, Case{"sv", 2, 2}}) {
        // The language has to be set before the model below is constructed, because a new model
        // already carries the language's defaults.
        Language language(c.language);
        EXPECT_EQ(OutputModel::defaultDateTimeType(), c.dateTimeType) << c.language;
        EXPECT_EQ(OutputModel::defaultOCRLangType(), c.ocrLangType) << c.language;
        // A new model must agree with the static functions, so that both ways of asking for a
        // default give the same answer.
        OutputModel output;
        EXPECT_EQ(output.dateTimeType(), c.dateTimeType) << c.language;
        EXPECT_EQ(output.fileOp_OCRLangType(), c.ocrLangType) << c.language;
    }
}

TEST(OutputModel, MissingLanguageKeysReadTheRunningLanguagesDefaults) {
    Dictionary d;
    {
        // The output is written under Japanese and read under English. Its block ends before
        // English is set, so the two languages do not overlap.
        Language japanese("ja");
        OutputModel written;
        d = stored(written);
        EXPECT_EQ(*d.find("Output_DateTimeTypeKey"), Value(3));
    }
    // With both keys gone, the reader has to fill them in itself. It must give English's 1 and 2,
    // not the 3 that Japanese wrote: the defaults belong to the moment of reading.
    d.erase("Output_DateTimeTypeKey");
    d.erase("Output_FileOp_OCRLangTypeKey");
    Language english("en");
    const Value source(d);
    auto read = OutputModel::initWithOutputModelDict(&source);
    EXPECT_EQ(read->dateTimeType(), 1);
    EXPECT_EQ(read->fileOp_OCRLangType(), 2);
}

TEST(OutputModel, DefaultsAndTheWritersKeyOrder) {
    // Fixes the date type at 1 and the OCR language at 2, which would otherwise depend on where
    // the test runs.
    Language english("en");
    OutputModel output;
    EXPECT_EQ(output.pluginID(), "");
    EXPECT_FALSE(output.isValidPlugin());
    // The run-time fields start unset, which is not the same as an empty list or an empty path.
    EXPECT_EQ(output.tmpEditingPluginInfoList(), std::nullopt);
    EXPECT_EQ(output.writeFilePathArray(), std::nullopt);
    EXPECT_EQ(output.tmpDirForSendPlugin(), std::nullopt);
    // The default folder is on the Desktop and differs between accounts, so a fixed one takes its
    // place for the exact comparison below.
    output.setFileSavePath("/data/out");
    output.setIsSelected(true);
    const Dictionary d = stored(output);
    // The order is part of the check: the selection first, then the panel's Whole_ keys, then the
    // output's own fields. A new stored field has to be added both here and in the dictionary
    // below.
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"Output_IsSelectedKey",
                                                   "Whole_IconPathKey",
                                                   "Whole_AlternateIconPathKey",
                                                   "Whole_UseAlternateIconKey",
                                                   "Whole_TitleKey",
                                                   "Whole_PanelUseCountKey",
                                                   "Output_PluginIDKey",
                                                   "Output_PluginGUIDKey",
                                                   "Output_FreeFileNameKey",
                                                   "Output_IsUseFNSettingKey",
                                                   "Output_IsAddDateTimeKey",
                                                   "Output_DateTimeTypeKey",
                                                   "Output_IsAddNumberKey",
                                                   "Output_DigitTypeKey",
                                                   "Output_StartNumKey",
                                                   "Output_FileFormatTypeKey",
                                                   "Output_FileOp_MultiType_PDFKey",
                                                   "Output_MultiPageNum_PDFKey",
                                                   "Output_IsPDFAKey",
                                                   "Output_FileOp_CompTypeKey",
                                                   "Output_CompRate_PDFKey",
                                                   "Output_IsAddOCRKey",
                                                   "Output_FileOp_OCRLangTypeKey",
                                                   "Output_FileOp_MultiType_TIFFKey",
                                                   "Output_MultiPageNum_TIFFKey",
                                                   "Output_CompRate_JPEGKey",
                                                   "Output_SaveTypeKey",
                                                   "Output_FileSavePathKey"}));
    // Apart from the selection and the folder set above, these are the values of an untouched
    // output under English.
    const Dictionary expected{{"Output_IsSelectedKey", true},
                              {"Whole_IconPathKey", ""},
                              {"Whole_AlternateIconPathKey", ""},
                              {"Whole_UseAlternateIconKey", false},
                              {"Whole_TitleKey", ""},
                              {"Whole_PanelUseCountKey", 0},
                              {"Output_PluginIDKey", ""},
                              {"Output_PluginGUIDKey", ""},
                              {"Output_FreeFileNameKey", ""},
                              {"Output_IsUseFNSettingKey", true},
                              {"Output_IsAddDateTimeKey", true},
                              {"Output_DateTimeTypeKey", 1},
                              {"Output_IsAddNumberKey", false},
                              {"Output_DigitTypeKey", 2},
                              {"Output_StartNumKey", 1},
                              {"Output_FileFormatTypeKey", 0},
                              {"Output_FileOp_MultiType_PDFKey", 0},
                              {"Output_MultiPageNum_PDFKey", 1},
                              {"Output_IsPDFAKey", false},
                              {"Output_FileOp_CompTypeKey", 0},
                              {"Output_CompRate_PDFKey", 3},
                              {"Output_IsAddOCRKey", true},
                              {"Output_FileOp_OCRLangTypeKey", 2},
                              {"Output_FileOp_MultiType_TIFFKey", 0},
                              {"Output_MultiPageNum_TIFFKey", 1},
                              {"Output_CompRate_JPEGKey", 3},
                              {"Output_SaveTypeKey", 0},
                              {"Output_FileSavePathKey", "/data/out"}};
    EXPECT_EQ(d, expected);

    // Unset strings are left out, and read back as the empty default.
    output.setPluginID(std::nullopt);
    output.setPluginGUID(std::nullopt);
    output.setFreeFileName(std::nullopt);
    output.setFileSavePath(std::nullopt);
    // Unset and empty differ for the plugin ID, the GUID and the free file name: an empty string
    // was written as "" above, while an unset one drops its key.
    const Dictionary sparse = stored(output);
    for (const char* key :
         {"Output_PluginIDKey", "Output_PluginGUIDKey", "Output_FreeFileNameKey", "Output_FileSavePathKey"}) {
        EXPECT_FALSE(sparse.contains(key)) << key;
    }
    // Exactly the four keys are gone, 28 becoming 24, so unsetting a string takes no other field
    // with it.
    EXPECT_EQ(sparse.size(), expected.size() - 4);
    const Value source(sparse);
    EXPECT_EQ(OutputModel::initWithOutputModelDict(&source)->pluginID(), "");
}

TEST(OutputModel, SaveFolderExpandsTheHomeSignAndSkipsAnEmptyFolder) {
    struct Case {
        std::optional<std::string> set;
        std::optional<std::string> read;
    };
    // The home sign is expanded only when it stands alone or before a slash: with the home folder
    // /home/u, "~/Scans" becomes "/home/u/Scans". "~other/x" names another account's folder and
    // stays as it is. Empty and unset both read as unset.
    const Case cases[] = {
        {"~/Scans", home() + "/Scans"}, {"~", home()},      {"/srv/scans", "/srv/scans"},
        {"~other/x", "~other/x"},       {"", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.set.value_or("(unset)");
        OutputModel output;
        output.setFileSavePath(c.set);
        EXPECT_EQ(output.fileSavePath(), c.read) << label;
        const Dictionary d = stored(output);
        // The pointer is null when the key is absent, which tells a folder left out from one
        // written as an empty string.
        const Value* written = d.find("Output_FileSavePathKey");
        if (c.read) {
            // Asserted because the next line dereferences it.
            ASSERT_NE(written, nullptr) << label;
            // The stored path is the expanded one, so the dictionary never holds the short
            // "~/Scans" form from the cases above.
            EXPECT_EQ(*written, Value(*c.read)) << label;
        } else {
            EXPECT_EQ(written, nullptr) << label;
        }
    }
    // A folder that was never written reads as the Desktop default again.
    OutputModel output;
    // An empty folder is not written, so the reader finds no key and falls back to its default
    // instead of restoring the empty value.
    output.setFileSavePath("");
    const Value source(stored(output));
    EXPECT_EQ(OutputModel::initWithOutputModelDict(&source)->fileSavePath(), OutputModel().fileSavePath());
    // Makes sure the comparison above did not pass merely because both sides were unset.
    EXPECT_TRUE(OutputModel().fileSavePath().has_value());
}

TEST(OutputModel, EveryFieldSurvivesWriteAndRead) {
    OutputModel output;
    setEveryField(output);
    // The title and use count go through the same write and read, so the panel part is covered as
    // well. The count of 8 is kept here, whereas copy() resets it.
    output.output_WholeModel()->setTitle("Mail");
    output.output_WholeModel()->setPanelUseCount(8);
    const Dictionary d = stored(output);
    const Value source(d);
    auto read = OutputModel::initWithOutputModelDict(&source);
    // Comparing whole dictionaries finds a field that the reader drops or alters. A field that the
    // writer itself forgets would not show here; the key list in the defaults test catches that.
    EXPECT_EQ(stored(*read), d);
    EXPECT_TRUE(read->isValidPlugin());
    EXPECT_EQ(read->output_WholeModel()->panelUseCount(), 8);
}

TEST(OutputModel, UserDefaultsHoldTheOutput) {
    // Emptied first, so that values left by another test cannot stand in for keys this one failed
    // to write, and emptied again at the end for the tests that follow.
    qmk::test::clearUserDefaults();
    OutputModel output;
    setEveryField(output);
    // A null dictionary means the user defaults, for the writer here and for the reader on the
    // next line.
    output.saveOutputModel(nullptr);
    auto read = OutputModel::initWithOutputModelDict(nullptr);
    EXPECT_EQ(stored(*read), stored(output));
    qmk::test::clearUserDefaults();
}

TEST(OutputModel, CopyIsUnselectedWithoutRunTimeListsAndKeepsThePluginRecord) {
    OutputModel source;
    setEveryField(source);
    source.setIsSelected(true);
    source.output_WholeModel()->setTitle("Mail");
    source.output_WholeModel()->setPanelUseCount(5);
    // The three run-time fields get real values, so finding them unset in the copy shows that they
    // were dropped, not that they were never there.
    source.setWriteFilePathArray(std::vector<std::string>{"/tmp/a.pdf"});
    source.setTmpDirForSendPlugin("/tmp/run");
    source.setTmpEditingPluginInfoList(
        std::vector<EditingPluginInfo>{{std::string(kFileOutputEditingID), std::make_shared<OutputModel>(),
                                        std::make_shared<OutputModel>()}});

    auto copy = source.copy();
    EXPECT_FALSE(copy->isSelected());
    EXPECT_EQ(copy->output_WholeModel()->panelUseCount(), 0);
    EXPECT_EQ(copy->output_WholeModel()->title(), "Mail");
    // The copy needs a panel object of its own; with a shared one, renaming the copy would rename
    // the source too.
    EXPECT_NE(copy->output_WholeModel(), source.output_WholeModel());
    // The GUID is taken over unchanged, not made anew, so source and copy name the same plugin
    // record.
    EXPECT_EQ(copy->pluginGUID(), "1234-ABCD");
    EXPECT_EQ(copy->writeFilePathArray(), std::nullopt);
    EXPECT_EQ(copy->tmpDirForSendPlugin(), std::nullopt);
    EXPECT_EQ(copy->tmpEditingPluginInfoList(), std::nullopt);
    // Covers the remaining fields at once; the selection and use count, which differ by design,
    // were checked above.
    EXPECT_EQ(storedFields(*copy), storedFields(source));
    // The cast gives null unless the object behind the returned pointer really is an OutputModel.
    EXPECT_NE(std::dynamic_pointer_cast<OutputModel>(source.copyWithZone()), nullptr);
}

TEST(OutputModel, CopyingTheStoredFieldsKeepsTheDestinationsPanel) {
    OutputModel source;
    setEveryField(source);
    source.output_WholeModel()->setTitle("Source");

    OutputModel dst;
    // Title, icon, use count and selection all differ from the source's, so overwriting any of
    // them would be seen.
    dst.output_WholeModel()->setTitle("Destination");
    dst.output_WholeModel()->setIconPath("dst.png");
    dst.output_WholeModel()->setPanelUseCount(3);
    dst.setIsSelected(true);
    dst.setWriteFilePathArray(std::vector<std::string>{"/tmp/kept.pdf"});
    dst.setTmpDirForSendPlugin("/tmp/kept");
    // Kept to check that the panel object itself stays in place, so code holding this pointer
    // still sees the destination's panel.
    const auto whole = dst.output_WholeModel();

    // The source comes first and the destination second.
    OutputModel::copydataOutputModel(&source, &dst);
    // The expected result is the source's stored form with the destination's own values put back
    // for four keys. The alternate icon keys need no such step, as both sides have them at their
    // defaults.
    Dictionary expected = stored(source);
    for (const char* key :
         {"Output_IsSelectedKey", "Whole_IconPathKey", "Whole_TitleKey", "Whole_PanelUseCountKey"}) {
        expected.set(key, *stored(dst).find(key));
    }
    EXPECT_EQ(stored(dst), expected);
    EXPECT_EQ(dst.output_WholeModel(), whole);
    EXPECT_EQ(whole->title(), "Destination");
    EXPECT_EQ(whole->iconPath(), "dst.png");
    EXPECT_EQ(whole->panelUseCount(), 3);
    // The selection and run-time values survive, unlike in copy(), which begins a new output
    // without them. This call changes an existing output in place.
    EXPECT_TRUE(dst.isSelected());
    EXPECT_EQ(dst.writeFilePathArray(), (std::vector<std::string>{"/tmp/kept.pdf"}));
    EXPECT_EQ(dst.tmpDirForSendPlugin(), "/tmp/kept");

    const Dictionary before = stored(dst);
    // A null on either side makes the call do nothing; in particular, a null source must not reset
    // the destination to defaults.
    OutputModel::copydataOutputModel(nullptr, &dst);
    OutputModel::copydataOutputModel(&source, nullptr);
    EXPECT_EQ(stored(dst), before);
}

TEST(OutputModel, DisplayNamesPicturesAndIcons) {
    TestAppBundle app;
    // The pictures have to be in the test bundle before the display calls below can load them.
    app.copyResources(QMK_CORE_RESOURCES_DIR);
    app.install();
    const char* names[] = {"PDF", "TIFF", "JPEG", "PNG"};
    const char* pictures[] = {"panel_pdf.png", "panel_tiff.png", "panel_jpeg.png", "panel_png.png"};
    OutputModel output;
    // The format number is the index into both arrays, so their order has to follow the numbers 0
    // to 3.
    for (int format = 0; format < 4; ++format) {
        output.setFileFormatType(format);
        EXPECT_EQ(output.dispFileFormatType(), names[format]);
        EXPECT_EQ(output.dispFileFormatImageName(), pictures[format]);
        // A name alone would pass even if the file were missing; this shows that the picture
        // really loads.
        EXPECT_FALSE(output.dispFileFormatImage().isNull()) << pictures[format];
    }
    // One step outside the range at either end gives an empty name and a null picture, not a read
    // past the known formats.
    for (int format : {-1, 4}) {
        output.setFileFormatType(format);
        EXPECT_EQ(output.dispFileFormatType(), "") << format;
        EXPECT_TRUE(output.dispFileFormatImage().isNull()) << format;
    }

    // An unset ID and an empty one both count as having no plugin.
    for (const auto& [id, valid] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {"", false}, {"SendriftMail.plugin", true}}) {
        output.setPluginID(id);
        EXPECT_EQ(output.isValidPlugin(), valid) << id.value_or("(unset)");
    }

    EXPECT_TRUE(output.dispIcon().isNull()) << "no icon of its own";
    output.output_WholeModel()->setIconPath("panel_pdf.png");
    // A missing alternate file does no harm while its flag is off: the panel's own icon is still
    // shown.
    output.output_WholeModel()->setAlternateIconPath("/nowhere/mine.png");
    EXPECT_FALSE(output.dispIcon().isNull());
    // Once the flag is on, only the alternate path counts. Its missing file gives a null icon,
    // with no fallback to "panel_pdf.png".
    output.output_WholeModel()->setUseAlternateIcon(true);
    EXPECT_TRUE(output.dispIcon().isNull()) << "the user's icon, though it is missing";
    // Format 3 shows "panel_png.png", so naming the same file as the alternate icon must give an
    // equal image. It also shows that a bare resource name works there, not just a full path.
    output.setFileFormatType(3);
    output.output_WholeModel()->setAlternateIconPath("panel_png.png");
    EXPECT_EQ(output.dispIcon(), output.dispFileFormatImage());
}
