// The import of an older edition's preferences: the conversion table, the capability keys
// at their widths, failed jobs beside imported ones, damaged job tables and blank jobs, the
// guarded write, and the import over a file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppLanguage.h"
#include "ImportLegacyDataCntlr.h"
#include "InputProperties.h"
#include "JobModel.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "StoredKeys.h"

using namespace qmk;
using qmk::test::AppLanguage;
using qmk::test::keysOf;
using ztq::plist::Array;
using ztq::plist::Data;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// Gives the byte form in which the older preferences hold their job table. The encoder's result is
// dereferenced unchecked, so the table must be encodable; the round trip relies on the importer
// decoding with the matching QmkUtilsMethod::decodeDataToDict.
Data archived(const Dictionary& table) {
    return *QmkUtilsMethod::encodeDictToData(Value(table));
}

// A job table with the two entries that are never jobs, then `jobs` from "2" on.
Dictionary jobTable(const std::vector<Dictionary>& jobs) {
    // Entry "0" carries a title on purpose: if the importer started too early, "never read" would
    // turn up among the imported titles. Both entries also count towards the table size from which
    // the last job index is derived.
    Dictionary table{{"0", Dictionary{{"JLMdlJList_TitleKey", "never read"}}}, {"1", Dictionary{}}};
    // The key is the index plus 2, as decimal text without padding: three jobs land under "2", "3"
    // and "4", the table then has 5 entries and the last index the importer visits is 5 - 1 = 4.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        table.set(std::to_string(i + 2), jobs[i]);
    }
    return table;
}

// An older preferences list with both preferences and the archived table.
Dictionary legacyPrefs(const Dictionary& table) {
    // The two preferences have opposite values, so a result with them swapped cannot pass the
    // tests that compare both.
    return Dictionary{{"PrefsIsQMKResidingKey", true},
                      {"PrefsIsShowPlugInScanKey", false},
                      {"MainJobJLMdlKey", archived(table)}};
}

// Runs the conversion through the shared instance. A test that does not care about blank jobs gets
// newBlankJobDict by default; the blank-job and exception tests pass their own block to provoke
// failures.
Dictionary import(
    const Dictionary* legacy, bool* err, const ImportLegacyDataCntlr::CreateBlankJobBlock& blank = [] {
        return std::optional<Dictionary>(newBlankJobDict());
    }) {
    return ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(legacy, blank, err);
}

// Returns a reference into `result`, so the caller must keep the result in a named variable while
// it uses the jobs. An absent key and a value that is no array both read as no jobs, which lets
// tests ask about results that lack the list.
const Array& jobsOf(const Dictionary& result) {
    // Static so that the reference returned for a missing list stays valid after the call.
    static const Array kNone;
    const Value* list = result.find(kImportedJobModelDictListKey);
    return list && list->asArray() ? *list->asArray() : kNone;
}

// Gives the imported titles in list order, so one comparison checks which jobs survived and in
// what order. It dereferences without checks: each job must be a dictionary with a text under
// "Whole_TitleKey".
std::vector<std::string> titlesOf(const Dictionary& result) {
    std::vector<std::string> titles;
    for (const Value& job : jobsOf(result)) {
        titles.push_back(*job.asDictionary()->find("Whole_TitleKey")->asString());
    }
    return titles;
}

// Tells which dictionary of a stored job an expected key belongs to: the first input, the first
// output, or the job itself.
enum class Where { Input, Output, Job };

// Returns a reference into `job`, valid as long as the job is. The input and output lists must
// exist and start with a dictionary; callers check first that exactly one job was imported.
const Dictionary& partOf(const Dictionary& job, Where where) {
    switch (where) {
        case Where::Input:
            return *job.find("Job_JobInputModel_DictListKey")->asArray()->front().asDictionary();
        case Where::Output:
            return *job.find("Job_JobOutputModel_DictListKey")->asArray()->front().asDictionary();
        case Where::Job:
            break;
    }
    return job;
}

// One key to check after a conversion. Leaving the value out is itself a check: it states that the
// conversion must not touch that key, which is then compared with a blank job.
struct Expect {
    Where where;
    std::string key;
    std::optional<Value> value;  // nullopt: as the blank job has it
};

// One row of the conversion table: an older job entry, the application language it is converted
// under, and the keys to check. The name becomes the suffix of the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct ConversionCase {
    std::string name;
    Dictionary entry;
    std::string language;
    std::vector<Expect> expects;
};

// Takes `more` by value, adds the title to that copy and returns it, so an entry can be written in
// one expression. An empty title is allowed and is used to build entries that the importer skips.
Dictionary titled(std::string title, Dictionary more) {
    more.set("JLMdlJList_TitleKey", std::move(title));
    return more;
}

// A file-settings dictionary for one function digit.
Dictionary fileSettings(char digit) {
    // The digit is made a string because adding a char to a literal would move the pointer instead
    // of appending. With '2' the first key becomes "FncMdlFileFormatTypeKey2".
    const std::string d(1, digit);
    // The values differ from one another where it helps to spot a mix-up, and date type 3 is
    // chosen because its conversion depends on the language: it stays 3 in Japanese and becomes 0
    // in the other languages tested.
    return Dictionary{{"FncMdlFileFormatTypeKey" + d, 2},
                      {"FncMdlPartFileNameKey" + d, "Scan"},
                      {"FncMdlSaveTypeKey" + d, 1},
                      {"FncMdlFileSavePathKey" + d, "/srv/scans"},
                      {"FncMdlDateTimeTypeKey" + d, 3},
                      {"FncMdlIsAddOCRKey" + d, true},
                      {"FncMdlCompRate_JPEGKey" + d, int64_t{5}}};
}

// The scan rows pin these rules. Full automatic mode overrides the entry's own values: colour 2,
// paper 3, resolution 4 and side 1 all become 0, skew becomes 1 and character direction true
// although both are false in the entry. Without it, colour 1 stays 1, 2 becomes 3 and 3 becomes 5,
// and the slope flag becomes skew 1 or 0. A setting absent from the entry, such as the resolution
// in "GrayRemapped", keeps the blank job's value.
const std::vector<ConversionCase>& conversionCases() {
    // The function type picks the digit at the end of the file-settings keys, and the two numbers
    // are not always equal: 0 and the unknown 7 read digit 0, 1 reads digit 1, but 3 reads digit
    // 2. Type 2 reads none, so its row supplies digit 2 and expects it ignored. The type 4 row
    // supplies digit 1 and expects the file format untouched. Save type and path are taken over
    // for the folder but not for mail, and type 7 ignores the entry's own plug-in name.
    static const std::vector<ConversionCase> kCases = {
        {"FullAutomatic",
         titled("Scan",
                {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnMdlIsFullAutoModeKey", true},
                                                             {"ScnMdlScnStColTypeKey", 2},
                                                             {"ScnMdlScnStPapSizeTypeKey", 3},
                                                             {"ScnMdlScnStResTypeKey", 4},
                                                             {"ScnMdlScnStReaderSideTypeKey", 1},
                                                             {"ScnMdlIsRevisionSlopeKey", false},
                                                             {"ScnMdlIsRecCharDirKey", false},
                                                             {"ScnMdlIsUseDriverSettingKey", true}}}}),
         "en",
         {{Where::Input, "Input_ScnStColorTypeKey", 0},
          {Where::Input, "Input_ScnStPaperSizeTypeKey", 0},
          {Where::Input, "Input_ScnStResolutionTypeKey", 0},
          {Where::Input, "Input_ScnStReaderSideTypeKey", 0},
          {Where::Input, "Input_ScnStSkewTypeKey", 1},
          {Where::Input, "Input_IsRecCharDirKey", true},
          {Where::Input, "Input_IsUseDriverSettingKey", false},
          {Where::Job, "Whole_TitleKey", "Scan"},
          {Where::Output, "Output_PluginIDKey", std::nullopt}}},
        {"GrayRemapped",
         titled("Gray", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnMdlScnStColTypeKey", 2},
                                                                     {"ScnMdlScnStPapSizeTypeKey", 3},
                                                                     {"ScnMdlIsRevisionSlopeKey", true},
                                                                     {"ScnMdlIsRecCharDirKey", true}}}}),
         "en",
         {{Where::Input, "Input_ScnStColorTypeKey", 3},
          {Where::Input, "Input_ScnStPaperSizeTypeKey", 3},
          {Where::Input, "Input_ScnStSkewTypeKey", 1},
          {Where::Input, "Input_IsRecCharDirKey", true},
          {Where::Input, "Input_ScnStResolutionTypeKey", std::nullopt}}},
        {"BlackAndWhiteRemapped",
         titled("BW", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnMdlIsFullAutoModeKey", false},
                                                                   {"ScnMdlScnStColTypeKey", 3},
                                                                   {"ScnMdlIsRevisionSlopeKey", false}}}}),
         "en",
         {{Where::Input, "Input_ScnStColorTypeKey", 5}, {Where::Input, "Input_ScnStSkewTypeKey", 0}}},
        {"ColourKept",
         titled("Colour", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnMdlScnStColTypeKey", 1}}}}),
         "en",
         {{Where::Input, "Input_ScnStColorTypeKey", 1}}},
        {"PrinterTakesNoFileSettings",
         titled("Print",
                {{"JLMdlJList_FunctionTypeKey", 2}, {"JLMdlJList_FuncSettingMdlKey", fileSettings('2')}}),
         "en",
         {{Where::Output, "Output_PluginIDKey", "SendriftPrinter.plugin"},
          {Where::Output, "Output_FileFormatTypeKey", std::nullopt},
          {Where::Output, "Output_FreeFileNameKey", std::nullopt}}},
        {"UnknownFunctionSavesToFolder",
         titled("Folder", {{"JLMdlJList_FunctionTypeKey", 7},
                           {"JLMdlJList_PluginIDKey", "Other.plugin"},
                           {"JLMdlJList_FuncSettingMdlKey", fileSettings('0')}}),
         "en",
         {{Where::Output, "Output_PluginIDKey", std::nullopt},
          {Where::Output, "Output_SaveTypeKey", 1},
          {Where::Output, "Output_FileSavePathKey", "/srv/scans"},
          {Where::Output, "Output_FileFormatTypeKey", 2},
          {Where::Output, "Output_FreeFileNameKey", "Scan"},
          {Where::Output, "Output_IsAddOCRKey", true},
          {Where::Output, "Output_CompRate_JPEGKey", 5},
          {Where::Output, "Output_DateTimeTypeKey", 0}}},
        {"MailReadsDigitOneButNoFolder",
         titled("Mail",
                {{"JLMdlJList_FunctionTypeKey", 1}, {"JLMdlJList_FuncSettingMdlKey", fileSettings('1')}}),
         "en",
         {{Where::Output, "Output_PluginIDKey", "SendriftMail.plugin"},
          {Where::Output, "Output_FileFormatTypeKey", 2},
          {Where::Output, "Output_SaveTypeKey", std::nullopt},
          {Where::Output, "Output_FileSavePathKey", std::nullopt}}},
        {"ApplicationReadsDigitTwo",
         titled("App",
                {{"JLMdlJList_FunctionTypeKey", 3}, {"JLMdlJList_FuncSettingMdlKey", fileSettings('2')}}),
         "en",
         {{Where::Output, "Output_PluginIDKey", "SendriftApp.plugin"},
          {Where::Output, "Output_FileFormatTypeKey", 2}}},
        {"PluginReadsDigitThree",
         titled("Cloud", {{"JLMdlJList_FunctionTypeKey", 4},
                          {"JLMdlJList_PluginIDKey", "SendriftDropbox.plugin"},
                          {"JLMdlJList_FuncSettingMdlKey", fileSettings('1')}}),
         "en",
         {{Where::Output, "Output_PluginIDKey", "SendriftDropbox.plugin"},
          {Where::Output, "Output_FileFormatTypeKey", std::nullopt}}},
        {"DateTypeThreeKeptInJapanese",
         titled("Date",
                {{"JLMdlJList_FunctionTypeKey", 0}, {"JLMdlJList_FuncSettingMdlKey", fileSettings('0')}}),
         "ja",
         {{Where::Output, "Output_DateTimeTypeKey", 3}}},
        {"SkewDetectUnderDoubledPrefix",
         titled("Skew", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnCCAP_VUM_SKEWDETECTKey", true}}}}),
         "en",
         {{Where::Input, "Input_CCAP_CCAP_VUM_SKEWDETECTKey", 1}}},
        {"JobFlags",
         titled("Flags", {{"JLMdlJList_IsConfirmOutputKey", false},
                          {"JLMdlJList_IsContinueScanKey", false},
                          {"JLMdlJList_ScanBtnStatusKey", 4}}),
         "en",
         {{Where::Job, "Job_IsImageProcessKey", false},
          {Where::Job, "Job_IsContinueScanKey", false},
          {Where::Job, "Job_ScanBtnStatusKey", 4},
          {Where::Input, "Input_ScnStColorTypeKey", std::nullopt}}},
    };
    return kCases;
}

class LegacyConversion : public testing::TestWithParam<ConversionCase> {};

// Converts the row's entry as the only job of a table, then checks each listed key against either
// the expected value or a second, untouched blank job. Keys the row does not list are not checked
// here.
TEST_P(LegacyConversion, WritesTheConvertedValuesAndKeepsTheBlankJobsOthers) {
    const ConversionCase& c = GetParam();
    // Must be set before the import, since the date type is converted according to the current
    // language.
    AppLanguage language(c.language);
    const Dictionary blank = newBlankJobDict();
    const Dictionary legacy = legacyPrefs(jobTable({c.entry}));
    // Starts as true so that the later check also proves that the import clears the flag; a flag
    // merely left alone would fail the test.
    bool err = true;
    const Dictionary result = import(&legacy, &err);
    EXPECT_FALSE(err);
    // An assertion rather than an expectation, because the next line takes the first job and would
    // read an empty list otherwise.
    ASSERT_EQ(jobsOf(result).size(), 1u);
    const Dictionary& job = *jobsOf(result).front().asDictionary();
    for (const Expect& e : c.expects) {
        const Value* got = partOf(job, e.where).find(e.key);
        // For a row without a value the blank job supplies the wanted one. A key that the blank
        // job lacks gives null and is caught by the next assertion instead of being dereferenced.
        const Value* want = e.value ? &*e.value : partOf(blank, e.where).find(e.key);
        ASSERT_NE(want, nullptr) << e.key;
        ASSERT_NE(got, nullptr) << e.key;
        EXPECT_EQ(*got, *want) << e.key;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyConversion, testing::ValuesIn(conversionCases()),
                         [](const auto& param) { return param.param.name; });

// Complements the Japanese row of the table, which goes through function type 0 and digit 0. Here
// type 3 and digit 2 are used, so the language rule is shown to hold on that route too.
TEST(ImportLegacyData, DateTypeThreeBecomesZeroOutsideJapanese) {
    // The second tag makes sure that the exception is tied to Japanese and does not extend to
    // another East Asian language.
    for (const char* tag : {"en", "zh-Hans"}) {
        AppLanguage language(tag);
        const Dictionary legacy =
            legacyPrefs(jobTable({titled("Date", {{"JLMdlJList_FunctionTypeKey", 3},
                                                  {"JLMdlJList_FuncSettingMdlKey", fileSettings('2')}})}));
        bool err = true;
        const Dictionary result = import(&legacy, &err);
        ASSERT_EQ(jobsOf(result).size(), 1u) << tag;
        EXPECT_EQ(
            *partOf(*jobsOf(result).front().asDictionary(), Where::Output).find("Output_DateTimeTypeKey"),
            Value(0))
            << tag;
    }
}

// The older keys, in the order the older edition wrote them.
const std::vector<std::string> kLegacyCapabilityKeys = {
    "ScnCAP_XFERCOUNTKey",
    "ScnCAP_AUTOFEEDKey",
    "ScnCCAP_VUMM_SCANAREA_XKey",
    "ScnCCAP_VUMM_SCANAREA_YKey",
    "ScnCCAP_VUMM_SCANAREA_WIDTHKey",
    "ScnCCAP_VUMM_SCANAREA_HEIGHTKey",
    "ScnCCAP_VUMM_UNITKey",
    "ScnCCAP_VUMM_CUSTOM_SCANAREAKey",
    "ScnCCAP_VUM_MARGINLENGTHKey",
    "ScnICAP_PIXELTYPEKey",
    "ScnCCAP_VUM_TEXTENHANCEKey",
    "ScnCCAP_VUM_TEXTENHANCE_BRIGHTNESSKey",
    "ScnCCAP_VUM_TEXTENHANCE_CONTRASTKey",
    "ScnICAP_HALFTONESKey",
    "ScnCCAP_VUM_DETECTPAGETYPEKey",
    "ScnCCAP_VUM_DETECTPAGETYPE_THRESHOLDKey",
    "ScnCCAP_VUM_DETECTPAGETYPE_AMOUNTKey",
    "ScnCCAP_VUMM_DETECTPAGETYPE_BWMODEKey",
    "ScnICAP_XRESOLUTIONKey",
    "ScnICAP_YRESOLUTIONKey",
    "ScnCAP_DUPLEXENABLEDKey",
    "ScnCCAP_VUM_BLANKSKIPKey",
    "ScnCCAP_VUM_FOLDLARGESIZEKey",
    "ScnCCAP_VUM_BLANKSKIPSLICE3Key",
    "ScnCCAP_VUMM_PAPERSIZEKey",
    "ScnCCAP_VUM_DETECTPAGESIZEKey",
    "ScnCCAP_VUMM_CUSTOMPAGESIZENAMEKey",
    "ScnCCAP_VUM_DESKEWKey",
    "ScnCCAP_VUM_REDUCE_MOIREKey",
    "ScnICAP_BRIGHTNESSKey",
    "ScnICAP_BRIGHTNESS_BackKey",
    "ScnCCAP_VUMM_BACKBRIGHTNESSENABLEDKey",
    "ScnICAP_CONTRASTKey",
    "ScnICAP_CONTRAST_BackKey",
    "ScnCCAP_VUMM_BACKCONTRASTENABLEDKey",
    "ScnCCAP_VUM_EDGEEMPHASISKey",
    "ScnCCAP_VUM_DATAORIENTATIONKey",
    "ScnCCAP_VUM_REVERSESCANTYPEKey",
    "ScnCCAP_VUM_RECOGNIZE_DIRECTIONKey",
    "ScnCCAP_VUM_BLEEDTHROUGHKey",
    "ScnCCAP_VUM_BLEEDTHROUGH_THRESHOLDKey",
    "ScnCCAP_VUM_DROPOUTKey",
    "ScnCCAP_VUM_DROPOUT_BackKey",
    "ScnCCAP_VUM_COLORENHANCEKey",
    "ScnCCAP_VUM_COLORENHANCE_BackKey",
    "ScnCCAP_VUM_FEEDER_JAMLESSKey",
    "ScnCCAP_VUM_DETECTDBLFEED_LENGTHKey",
    "ScnCCAP_VUM_DETECTDBLFEED_ULTRASONICKey",
    "ScnCCAP_VUM_MANUALFEEDKey",
    "ScnCCAP_VUM_AUTOSTARTDELAYKey",
    "ScnCCAP_VUM_PRESCANKey",
    "ScnCCAP_VUMM_GRAYCURVEKey",
    "ScnCCAP_VUMM_REDCURVEKey",
    "ScnCCAP_VUMM_GREENCURVEKey",
    "ScnCCAP_VUMM_BLUECURVEKey",
    "ScnCCAP_VUMM_GRAYGAMMAKey",
    "ScnCCAP_VUMM_REDGAMMAKey",
    "ScnCCAP_VUMM_GREENGAMMAKey",
    "ScnCCAP_VUMM_BLUEGAMMAKey",
    "ScnCCAP_VUMM_GRAYCURVE_BackKey",
    "ScnCCAP_VUMM_REDCURVE_BackKey",
    "ScnCCAP_VUMM_GREENCURVE_BackKey",
    "ScnCCAP_VUMM_BLUECURVE_BackKey",
    "ScnCCAP_VUMM_GRAYGAMMA_BackKey",
    "ScnCCAP_VUMM_REDGAMMA_BackKey",
    "ScnCCAP_VUMM_GREENGAMMA_BackKey",
    "ScnCCAP_VUMM_BLUEGAMMA_BackKey",
    "ScnCCAP_VUMM_GAMMAMODEKey",
    "ScnCCAP_VUMM_GAMMAMETHODKey",
    "ScnCCAP_VUMM_CUSTOMGAMMANAMEKey",
    "ScnCCAP_VUMM_FAVORITENAMEKey",
    "ScnCCAP_VUM_DETECTPAGETYPE_MODEKey",
    "ScnCCAP_VUM_AUTORESOLUTIONKey",
    "ScnCCAP_VUM_REMOVESHADOWKey",
    "ScnCCAP_VUM_COLORSATURATIONKey",
    "ScnCCAP_VUM_ROTATEFEEDINGDIRECTIONKey",
    "ScnCCAP_VUM_DETECTPAGETYPE_GRAY_AMOUNTKey",
    "ScnCCAP_VUM_DETECTPAGETYPE_GRAY_THRESHOLDKey",
    "ScnCCAP_VUM_EPUBFILTERKey",
    "ScnCCAP_VUM_SKEWMETHODKey",
    "ScnCCAP_VUM_PHOTOMODEKey",
    "ScnCCAP_VUMM_MANUALFEED_AUTOBATCHKey",
    "ScnCCAP_VUMM_TRIMMINGKey",
    "ScnCCAP_VUMM_REMOVESHADOW_ACTIONKey",
    "ScnCCAP_VUM_DFDINDIFFERENT_START_POSOFYKey",
    "ScnCCAP_VUM_DFDINDIFFERENT_END_POSOFYKey",
    "ScnCCAP_VUM_SEPARATIONRETRYKey",
    "ScnCCAP_VUM_SKEWDETECTKey",
    "ScnCCAP_VUM_THINPAPERKey",
    "ScnCCAP_VUM_NONSEPARATIONFEEDKey",
    "ScnCCAP_VUM_BINIPFILTERKey",
};

// "ScnX...Key" arrives under "Input_X...Key", the skew-detection flag under the doubled prefix.
std::string storedKeyFor(const std::string& legacyKey) {
    // Drops the three letters "Scn" and puts "Input_" in their place: "ScnCAP_XFERCOUNTKey"
    // becomes "Input_CAP_XFERCOUNTKey".
    const std::string stored = "Input_" + legacyKey.substr(3);
    return legacyKey == "ScnCCAP_VUM_SKEWDETECTKey" ? "Input_CCAP_CCAP_VUM_SKEWDETECTKey" : stored;
}

// Looks up the property row that tells a stored key's item type; null when no row has the key. The
// loop variable is a reference because its address is returned: with a copy the pointer would
// dangle.
const InputProperty* rowWithStoredKey(const std::string& key) {
    for (const InputProperty& row : kInputProperties) {
        if (row.storedKey == key) {
            return &row;
        }
    }
    return nullptr;
}

// Puts all older capability keys into one job and checks each against the width that its property
// row declares. The expected values come from the same property table the test feeds from, so the
// numbers below are what pins the narrowing itself. Narrowing is no failure: the flag must stay
// clear.
TEST(ImportLegacyData, EveryCapabilityKeyArrivesAtItsWidth) {
    // Guards the list itself. Without the count, a key dropped from it would just go unchecked.
    ASSERT_EQ(kLegacyCapabilityKeys.size(), 91u);
    // -70000 tells the widths apart: 16-bit signed -4464, unsigned 61072, 32-bit unsigned 4294897296.
    const Data bytes{'R', 'e', 'c', 0, 1};
    Dictionary scan;
    for (const std::string& key : kLegacyCapabilityKeys) {
        const InputProperty* row = rowWithStoredKey(storedKeyFor(key));
        // Also covers the second loop, which dereferences the same lookup without a check.
        ASSERT_NE(row, nullptr) << key;
        // Picks an input of the kind the row takes: a fraction for TWTY_FIX32, bytes from
        // TWTY_STR32 upwards, otherwise the integer. 1.25 is exact in binary, so storing it as a
        // float loses nothing and it can be compared for equality.
        if (row->itemType == TWTY_FIX32) {
            scan.set(key, 1.25);
        } else if (row->itemType >= TWTY_STR32) {
            scan.set(key, bytes);
        } else {
            scan.set(key, -70000);
        }
    }
    const Dictionary blank = newBlankJobDict();
    const Dictionary legacy =
        legacyPrefs(jobTable({titled("All", {{"JLMdlJList_ScanSettingMdlKey", scan}})}));
    bool err = true;
    const Dictionary result = import(&legacy, &err);
    EXPECT_FALSE(err);
    ASSERT_EQ(jobsOf(result).size(), 1u);
    const Dictionary& input = partOf(*jobsOf(result).front().asDictionary(), Where::Input);

    // Collects the stored keys the scan settings were meant to change, so that the loop over the
    // blank input can tell them from the keys that must be left alone.
    std::vector<std::string> written;
    for (const std::string& key : kLegacyCapabilityKeys) {
        const std::string storedKey = storedKeyFor(key);
        const InputProperty& row = *rowWithStoredKey(storedKey);
        written.push_back(storedKey);
        Value want;
        // The wanted value follows from -70000 modulo 65536 or 2^32: adding 2 * 65536 gives 61072,
        // and taking 65536 off again gives -4464. An integer type without a case of its own would
        // be fed the number but expected as bytes, so such a row fails here until it gets a case.
        switch (row.itemType) {
            case TWTY_FIX32:
                want = Value(1.25f);
                break;
            case TWTY_BOOL:
            // TWTY_BOOL shares the unsigned 16-bit case: the number is narrowed like any other and
            // not reduced to 0 or 1.
            case TWTY_UINT16:
                want = Value(61072);
                break;
            case TWTY_INT16:
                want = Value(-4464);
                break;
            case TWTY_UINT32:
                want = Value(4294897296u);
                break;
            case TWTY_INT32:
                want = Value(-70000);
                break;
            default:
                want = Value(bytes);
                break;
        }
        ASSERT_NE(input.find(storedKey), nullptr) << key;
        EXPECT_EQ(*input.find(storedKey), want) << key;
    }
    // The rest of the input is the blank job's.
    for (const auto& [key, value] : partOf(blank, Where::Input)) {
        // A key that was not written must still exist with the blank job's value, which catches
        // both a stray write and an input dictionary rebuilt from the scan settings alone.
        if (std::find(written.begin(), written.end(), key) == written.end()) {
            ASSERT_NE(input.find(key), nullptr) << key;
            EXPECT_EQ(*input.find(key), value) << key;
        }
    }
    // The stored form reads back into the model.
    const auto jobs = JobModel::modelListFromDictList(result.find(kImportedJobModelDictListKey));
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0]->jobInputModel_List().size(), 1u);
    // Two widths seen through the model's accessors: the first property keeps all 32 bits, the
    // second has wrapped to 16 bits signed. This shows that the model reads the stored numbers
    // without changing them further.
    EXPECT_EQ(jobs[0]->jobInputModel_List()[0]->ccap_VUM_BLANKSKIP(), -70000);
    EXPECT_EQ(jobs[0]->jobInputModel_List()[0]->cap_XFERCOUNT(), -4464);
    EXPECT_EQ(jobs[0]->dispTitle(), "All");
}

TEST(ImportLegacyData, FailedJobsAreLeftOutAndTheOthersImported) {
    // A text where a number is needed. It is used twice: under a title it makes the job fail,
    // while in the untitled entry it is never reached because the title decides first.
    const Dictionary textBlankSkip{{"ScnCCAP_VUM_BLANKSKIPKey", "on"}};
    // The bad entries stand between "First" and "Last", so the result proves that a failure
    // neither ends the loop nor leaves a half-converted job behind. They fail at different stages:
    // the title, the function type, a file setting, the scan settings as a whole and single
    // capability values.
    const Dictionary legacy = legacyPrefs(jobTable({
        titled("First", {}),
        titled("Text", {{"JLMdlJList_ScanSettingMdlKey", textBlankSkip}}),
        Dictionary{{"JLMdlJList_ScanSettingMdlKey", textBlankSkip}},  // untitled: skipped
        titled("", {{"JLMdlJList_FunctionTypeKey", "mail"}}),         // empty title: skipped
        titled("Curve", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnCCAP_VUMM_GRAYCURVEKey", 3}}}}),
        titled("Gamma", {{"JLMdlJList_ScanSettingMdlKey", Dictionary{{"ScnCCAP_VUMM_GRAYGAMMAKey", 1e300}}}}),
        titled("Function", {{"JLMdlJList_FunctionTypeKey", "mail"}}),
        titled("Name", {{"JLMdlJList_FunctionTypeKey", 0},
                        {"JLMdlJList_FuncSettingMdlKey", Dictionary{{"FncMdlPartFileNameKey0", 12}}}}),
        titled("Setting", {{"JLMdlJList_ScanSettingMdlKey", Array{}}}),
        Dictionary{{"JLMdlJList_TitleKey", 5}},
        titled("Last", {}),
    }));
    bool err = false;
    const Dictionary result = import(&legacy, &err);
    EXPECT_TRUE(err);
    EXPECT_EQ(titlesOf(result), (std::vector<std::string>{"First", "Last"}));
    // The preferences are converted independently of the jobs and must arrive even though the flag
    // is set.
    EXPECT_EQ(*result.find(kImportedIsQMKResidingKey), Value(true));
    EXPECT_EQ(*result.find(kImportedIsShowPlugInScanKey), Value(false));
}

TEST(ImportLegacyData, UntitledEntriesAloneSetNoFlag) {
    // Three jobs make 5 entries and the three added keys make 8, so the importer looks for "2" to
    // "7". Nothing is stored under "5", "6" and "7", and those gaps must pass as quietly as the
    // untitled entries.
    Dictionary table = jobTable({titled("Kept", {}), Dictionary{}, titled("", {})});
    // A key that is no number adds to the count but is never looked up, so its text value cannot
    // fail the import.
    table.set("junk", "not an index");
    table.set("04", titled("Leading zero", {}));  // not the text of any index
    table.set("9", titled("Beyond", {}));         // past the last index, count - 1 = 7
    const Dictionary legacy = legacyPrefs(table);
    bool err = true;
    const Dictionary result = import(&legacy, &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(titlesOf(result), std::vector<std::string>{"Kept"});
}

// The flag reports an incomplete result as well as a failed job. Each case leaves out a different
// part and names the keys that must still be there, so a missing part is shown by its absent key
// and not by a default value.
TEST(ImportLegacyData, MissingPartsOfTheResultSetTheFlag) {
    struct Case {
        const char* name;
        std::optional<Dictionary> legacy;
        std::vector<std::string> titles;
        std::vector<std::string> keys;
    };
    // A table without jobs yields no list key at all, not an empty list. A preference of the wrong
    // kind is dropped like a missing one, and "yes" is not read as true.
    const std::vector<Case> cases = {
        {"no list", std::nullopt, {}, {}},
        {"table of 0 and 1 only",
         legacyPrefs(jobTable({})),
         {},
         {std::string(kImportedIsQMKResidingKey), std::string(kImportedIsShowPlugInScanKey)}},
        {"no preferences",
         Dictionary{{"MainJobJLMdlKey", archived(jobTable({titled("Job", {})}))}},
         {"Job"},
         {std::string(kImportedJobModelDictListKey)}},
        {"preference of the wrong kind",
         Dictionary{{"PrefsIsQMKResidingKey", "yes"},
                    {"MainJobJLMdlKey", archived(jobTable({titled("Job", {})}))}},
         {"Job"},
         {std::string(kImportedJobModelDictListKey)}},
    };
    for (const Case& c : cases) {
        bool err = false;
        // The conditional turns an absent list into a null pointer, the form in which the importer
        // accepts having no list.
        const Dictionary result = import(c.legacy ? &*c.legacy : nullptr, &err);
        EXPECT_TRUE(err) << c.name;
        EXPECT_EQ(titlesOf(result), c.titles) << c.name;
        EXPECT_EQ(keysOf(result), c.keys) << c.name;
    }
}

TEST(ImportLegacyData, AJobTableThatIsNotOurArchiveImportsNoJob) {
    // The same job table as readable XML. It would yield a job if the importer fell back to
    // parsing property lists, so it shows that only the archive form is accepted.
    const std::string xml = *ztq::plist::toXml(Value(jobTable({titled("Job", {})})));
    const struct {
        const char* name;
        Value table;
    } cases[] = {
        {"another platform's archive",
         Data{0x04, 0x0B, 's',  't',  'r',  'e',  'a',  'm',  't',  'y',  'p',
              'e',  'd',  0x81, 0xE8, 0x03, 0x84, 0x01, 0x40, 0x84, 0x84, 0x84}},
        {"empty data", Data{}},
        {"XML instead of an archive", Data(xml.begin(), xml.end())},
        {"archived array", *QmkUtilsMethod::encodeDictToData(Value(Array{Dictionary{}}))},
        {"truncated archive",
         [] {
             // Half of a valid archive: it begins correctly, so a decoder that looks only at the
             // start would accept it.
             Data d = archived(jobTable({titled("Job", {})}));
             d.resize(d.size() / 2);
             return Value(d);
         }()},
        {"text instead of data", Value("2")},
        {"dictionary instead of data", Value(jobTable({titled("Job", {})}))},
    };
    for (const auto& c : cases) {
        // Starts from complete preferences and replaces just the job table, so a preference
        // missing from the result could only be due to the damaged table.
        Dictionary legacy = legacyPrefs(jobTable({}));
        legacy.set("MainJobJLMdlKey", c.table);
        bool err = false;
        const Dictionary result = import(&legacy, &err);
        EXPECT_TRUE(err) << c.name;
        EXPECT_TRUE(jobsOf(result).empty()) << c.name;
        EXPECT_EQ(*result.find(kImportedIsQMKResidingKey), Value(true)) << c.name;
    }
}

// The entry itself is valid in each case, so the failure can come only from the blank job or the
// block that makes it.
TEST(ImportLegacyData, ABlankJobWithoutItsPartsFailsTheJob) {
    const Dictionary legacy = legacyPrefs(jobTable({titled("Job", {})}));
    const struct {
        const char* name;
        ImportLegacyDataCntlr::CreateBlankJobBlock block;
    } cases[] = {
        {"no input",
         [] {
             Dictionary job = newBlankJobDict();
             // The key stays but its list is empty, so the importer has to check for a first
             // element and not just for the list.
             job.set("Job_JobInputModel_DictListKey", Array{});
             return std::optional<Dictionary>(job);
         }},
        {"output no dictionary",
         [] {
             Dictionary job = newBlankJobDict();
             // Here the list has a first element of the wrong kind, which is the check after the
             // one for an empty list.
             job.set("Job_JobOutputModel_DictListKey", Array{Value("output")});
             return std::optional<Dictionary>(job);
         }},
        {"no job", [] { return std::optional<Dictionary>(); }},
        {"no function", nullptr},
    };
    // The null block must be noticed before it is called: calling an empty std::function throws
    // std::bad_function_call, which is no QmkException and would escape instead of setting the
    // flag.
    for (const auto& c : cases) {
        bool err = false;
        const Dictionary result = import(&legacy, &err, c.block);
        EXPECT_TRUE(err) << c.name;
        EXPECT_TRUE(jobsOf(result).empty()) << c.name;
    }
}

// A standard exception from the block must pass through the per-job handling. Catching everything
// there would turn a fault of the caller's own block into a job that is merely left out.
TEST(ImportLegacyData, OtherExceptionsReachTheCaller) {
    const Dictionary legacy = legacyPrefs(jobTable({titled("Job", {})}));
    bool err = false;
    EXPECT_THROW(
        import(&legacy, &err, []() -> std::optional<Dictionary> { throw std::runtime_error("out"); }),
        std::runtime_error);
}

TEST(ImportLegacyData, TheGuardedWriteRefusesAMissingPart) {
    Dictionary dict{{"Key", 1}};
    // Despite its name the function does not require the key to exist: this call replaces the 1
    // with 2, and the next one adds a new key.
    ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&dict, 2, "Key");
    ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&dict, "new", "Other");
    EXPECT_EQ(dict, (Dictionary{{"Key", 2}, {"Other", "new"}}));
    // True only when the write throws a QmkException with an empty name. A write that goes through
    // gives false, and an exception of another type leaves the lambda and fails the test.
    const auto refused = [](Dictionary* d, Value v, std::string_view key) {
        try {
            ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(d, std::move(v), key);
        } catch (const QmkException& e) {
            return e.name().empty();
        }
        return false;
    };
    EXPECT_TRUE(refused(nullptr, 1, "Key"));
    EXPECT_TRUE(refused(&dict, Value(), "Key"));
    EXPECT_TRUE(refused(&dict, 1, ""));
    // Still the two keys from before, so the refused writes added nothing, not even an entry under
    // the empty key.
    EXPECT_EQ(dict.size(), 2u);
}

TEST(ImportLegacyData, TheSharedInstanceLastsUntilTerminated) {
    ImportLegacyDataCntlr* shared = ImportLegacyDataCntlr::sharedImportLegacyDataCntlr();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ImportLegacyDataCntlr::sharedImportLegacyDataCntlr(), shared);
    // From here on `shared` must not be used, because the instance it points to has been dropped.
    ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
    // Compared with null and not with the old pointer, since a new instance may be given the same
    // address as the one just freed.
    EXPECT_NE(ImportLegacyDataCntlr::sharedImportLegacyDataCntlr(), nullptr);
    // Drops the instance again so that this test leaves none behind for the next one.
    ImportLegacyDataCntlr::terminateImportLegacyDataCntlr();
}

// Serializes one list in both formats and imports the bytes, which covers the parsing step in
// front of the conversion and the built-in blank jobs, as no block is passed.
TEST(ImportLegacyData, ImportsAPreferencesFilesBytes) {
    const Dictionary legacy = legacyPrefs(jobTable({titled("Job", {{"JLMdlJList_FunctionTypeKey", 1}})}));
    for (auto format : {ztq::plist::Format::Xml, ztq::plist::Format::Binary}) {
        // Kept in a named variable because the span below only points into it and must not outlive
        // it.
        const std::string text = *ztq::plist::serialize(Value(legacy), format);
        bool err = true;
        const Dictionary result = importLegacyData(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &err);
        EXPECT_FALSE(err);
        EXPECT_EQ(titlesOf(result), std::vector<std::string>{"Job"});
    }
    // Starts with the signature of a binary property list but has no usable content after it, so
    // recognising the format is not enough to get a list.
    const std::uint8_t damaged[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF};
    bool err = false;
    // Empty means that neither preference nor the job list is present, the same outcome as
    // converting a null list.
    EXPECT_TRUE(importLegacyData(damaged, &err).empty());
    EXPECT_TRUE(err);
}

}  // namespace
