/*
 * Turns the older edition's preferences into the current stored form: two flags and a list of job
 * dictionaries. importLegacyData parses the bytes, and importLegacyJobModel then decodes the job
 * table nested in them as an archive and has convertEntry fill one blank job per titled entry.
 * Scan settings go into the job's first input, the send function into its first output, and what
 * the old data lacks keeps the blank job's value. A value of the wrong kind throws QmkException,
 * caught per entry, so one bad job is dropped and flagged while the others come through.
 */
#include "ImportLegacyDataCntlr.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

using ztq::plist::Array;
using ztq::plist::Data;
using ztq::plist::Dictionary;
using ztq::plist::Value;

// A job entry of the older table.
constexpr std::string_view kTitleKey = "JLMdlJList_TitleKey";
constexpr std::string_view kScanSettingKey = "JLMdlJList_ScanSettingMdlKey";
constexpr std::string_view kFunctionTypeKey = "JLMdlJList_FunctionTypeKey";
constexpr std::string_view kPluginIDKey = "JLMdlJList_PluginIDKey";
constexpr std::string_view kFuncSettingKey = "JLMdlJList_FuncSettingMdlKey";
constexpr std::string_view kIsConfirmOutputKey = "JLMdlJList_IsConfirmOutputKey";
constexpr std::string_view kIsContinueScanKey = "JLMdlJList_IsContinueScanKey";
constexpr std::string_view kScanBtnStatusKey = "JLMdlJList_ScanBtnStatusKey";
// Read from the scan setting dictionary, unlike the keys above it, which are read from the job
// entry itself.
constexpr std::string_view kIsFullAutoModeKey = "ScnMdlIsFullAutoModeKey";

// The job's stored form.
constexpr std::string_view kJobInputListKey = "Job_JobInputModel_DictListKey";
constexpr std::string_view kJobOutputListKey = "Job_JobOutputModel_DictListKey";
// Filled from the older confirm-output flag.
constexpr std::string_view kJobIsImageProcessKey = "Job_IsImageProcessKey";
constexpr std::string_view kJobIsContinueScanKey = "Job_IsContinueScanKey";
constexpr std::string_view kJobScanBtnStatusKey = "Job_ScanBtnStatusKey";
constexpr std::string_view kWholeTitleKey = "Whole_TitleKey";
constexpr std::string_view kOutputPluginIDKey = "Output_PluginIDKey";

// The first entry of the table that is a job.
constexpr std::size_t kFirstJobIndex = 2;

// What failed, in the user info of the exception that fails a job.
constexpr std::string_view kReasonKey = "Reason";

// Being noreturn, it can stand where the readers below would otherwise need a return value.
// importLegacyJobModel catches the exception and only raises its error flag; it does not read the
// reason.
[[noreturn]] void failJob(std::string reason) {
    throw QmkException("", Dictionary{{std::string(kReasonKey), Value(std::move(reason))}});
}

// The value under `key`, null when there is none.
const Value* present(const Dictionary& dict, std::string_view key) {
    // A stored nil counts as absent, so both cases leave the blank job's value alone.
    const Value* v = dict.find(key);
    return v && !v->isNil() ? v : nullptr;
}

std::string wrongKind(std::string_view key, std::string_view kind) {
    return std::string(key) + " is no " + std::string(kind);
}

bool flagOf(const Value& v, std::string_view key) {
    // A value that is no number fails before any conversion is tried, and so does a number that
    // asBool cannot turn into a flag.
    if (auto b = v.isNumber() ? v.asBool() : std::nullopt) {
        return *b;
    }
    failJob(wrongKind(key, "boolean"));
}

std::int64_t numberOf(const Value& v, std::string_view key) {
    if (auto n = v.isNumber() ? v.asInt() : std::nullopt) {
        return *n;
    }
    failJob(wrongKind(key, "number"));
}

// The result refers into `v`, so it is valid only while the decoded table is alive and unchanged.
const std::string& textOf(const Value& v, std::string_view key) {
    if (const std::string* s = v.asString()) {
        return *s;
    }
    failJob(wrongKind(key, "text"));
}

const Dictionary& dictOf(const Value& v, std::string_view key) {
    if (const Dictionary* d = v.asDictionary()) {
        return *d;
    }
    failJob(wrongKind(key, "dictionary"));
}

// The first dictionary of one of the blank job's lists.
Dictionary& firstOfList(Dictionary& job, std::string_view listKey) {
    // A missing list, a value that is no array, an empty array and a first element that is no
    // dictionary all end in the same failure. The reference returned points into `job`.
    Value* list = job.find(listKey);
    Array* array = list ? list->asArray() : nullptr;
    Dictionary* first = array && !array->empty() ? array->front().asDictionary() : nullptr;
    if (first == nullptr) {
        failJob("the blank job has no " + std::string(listKey));
    }
    return *first;
}

// Scan setting: the simple choices, overridden in full automatic mode.
enum class SimpleRule { ColourMode, Choice, Flag };
// `fullAuto` is the value written in place of the old one when full automatic mode is on, so that
// mode turns the skew and character direction rows on and sets the others to 0.
struct SimpleRow {
    std::string_view legacyKey;
    InputProp prop;
    SimpleRule rule;
    std::int64_t fullAuto;
};
constexpr SimpleRow kSimpleRows[] = {
    {"ScnMdlScnStColTypeKey", InputProp::scnStColorType, SimpleRule::ColourMode, 0},
    {"ScnMdlScnStPapSizeTypeKey", InputProp::scnStPaperSizeType, SimpleRule::Choice, 0},
    {"ScnMdlScnStResTypeKey", InputProp::scnStResolutionType, SimpleRule::Choice, 0},
    {"ScnMdlScnStReaderSideTypeKey", InputProp::scnStReaderSideType, SimpleRule::Choice, 0},
    {"ScnMdlIsRevisionSlopeKey", InputProp::scnStSkewType, SimpleRule::Flag, 1},
    {"ScnMdlIsRecCharDirKey", InputProp::isRecCharDir, SimpleRule::Flag, 1},
    {"ScnMdlIsUseDriverSettingKey", InputProp::isUseDriverSetting, SimpleRule::Flag, 0},
};

// Called only outside full automatic mode; with that mode on the old value is not read at all,
// whatever its kind.
std::int64_t simpleValue(const SimpleRow& row, const Value& v) {
    switch (row.rule) {
        case SimpleRule::ColourMode: {
            // The older edition numbered gray 2 and black and white 3.
            const std::int64_t colour = numberOf(v, row.legacyKey);
            // Both tests look at the original number, so a 2 that becomes 3 is not changed again
            // to 5. Any other number, such as 0 or 1, passes unchanged.
            return colour == 2 ? 3 : colour == 3 ? 5 : colour;
        }
        case SimpleRule::Choice:
            return numberOf(v, row.legacyKey);
        case SimpleRule::Flag:
            break;
    }
    // Flags become 1 or 0 because the scratch model takes them through its integer setter.
    return flagOf(v, row.legacyKey) ? 1 : 0;
}

// The older key of every capability row: "Scn" + the capability's name + "Key"
// ("ccap_VUM_BLANKSKIP" -> "ScnCCAP_VUM_BLANKSKIPKey"); empty for the simple choices.
const std::vector<std::string>& legacyCapabilityKeys() {
    // Built once, on first use. The list runs parallel to kInputProperties, so an index into it is
    // also the InputProp value that convertScanSetting casts it to.
    static const std::vector<std::string> kKeys = [] {
        std::vector<std::string> keys;
        keys.reserve(kInputPropertyCount);
        for (const InputProperty& row : kInputProperties) {
            // The empty entry holds the row's place; leaving it out would shift every later key
            // onto the wrong property.
            if (row.capability == 0) {
                keys.emplace_back();
                continue;
            }
            std::string name(row.name);
            for (char& c : name) {
                // Only the letters before the first underscore are raised; the rest of the name
                // enters the key in the case it already has.
                if (c == '_') {
                    break;
                }
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values other than EOF.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            keys.push_back("Scn" + name + "Key");
        }
        return keys;
    }();
    return kKeys;
}

// Works in two passes, the simple rows and then the capability rows. Full automatic mode affects
// the first pass only; capability values are carried over as they were stored.
void convertScanSetting(const Dictionary& setting, Dictionary* input) {
    bool fullAuto = false;
    if (const Value* v = present(setting, kIsFullAutoModeKey)) {
        fullAuto = flagOf(*v, kIsFullAutoModeKey);
    }
    // Values pass through a scratch model so that each is written at its row's width and
    // in the kind the stored form keeps.
    InputModel scratch;
    // Copies what `scratch` holds at that moment, so it has to run after the setter for the same
    // property.
    auto store = [&](InputProp prop) {
        ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(input, scratch.storedValue(prop),
                                                            inputProperty(prop).storedKey);
    };
    for (const SimpleRow& row : kSimpleRows) {
        if (const Value* v = present(setting, row.legacyKey)) {
            // The mode replaces only values the old data contains. With it on, a stored skew flag
            // of 0 is written as 1, while a missing skew key leaves the blank job's value.
            scratch.setIntegerValue(row.prop, fullAuto ? row.fullAuto : simpleValue(row, *v));
            store(row.prop);
        }
    }
    const std::vector<std::string>& legacyKeys = legacyCapabilityKeys();
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        // Simple choices were handled by the first pass.
        if (legacyKeys[i].empty()) {
            continue;
        }
        const Value* v = present(setting, legacyKeys[i]);
        if (v == nullptr) {
            continue;
        }
        const auto prop = static_cast<InputProp>(i);
        switch (kInputProperties[i].width) {
            case InputWidth::Data:
                if (const Data* bytes = v->asData()) {
                    // The model gets its own copy of the bytes, so it does not depend on the old
                    // dictionary.
                    scratch.setDataValue(prop, std::make_shared<const Data>(*bytes));
                } else {
                    failJob(wrongKind(legacyKeys[i], "data"));
                }
                break;
            case InputWidth::Real: {
                const std::optional<double> real = v->isNumber() ? v->asReal() : std::nullopt;
                // The range is tested before the cast, since converting a double outside float's
                // range is undefined. 1e39 fails the job because FLT_MAX is about 3.4e38;
                // infinities and NaN fail as well.
                if (!real || !std::isfinite(*real) || std::fabs(*real) > FLT_MAX) {
                    failJob(wrongKind(legacyKeys[i], "single-precision number"));
                }
                scratch.setRealValue(prop, static_cast<float>(*real));
                break;
            }
            // All widths other than Data and Real take the integer path, where a value that is no
            // number fails the job.
            default:
                scratch.setIntegerValue(prop, numberOf(*v, legacyKeys[i]));
                break;
        }
        store(prop);
    }
}

// Send function: the older function's file settings, each key ending in the function's digit.
enum class OutputKind { Text, Flag, Number, DateTimeType };
// `legacyKey` is only the stem. convertFunction appends the digit, so for digit 1 the row
// "FncMdlIsPDFAKey" is looked up as "FncMdlIsPDFAKey1".
struct OutputRow {
    std::string_view legacyKey;
    std::string_view key;
    OutputKind kind;
    bool folderOnly;  // read for the save-to-folder function only
};
constexpr OutputRow kOutputRows[] = {
    {"FncMdlPartFileNameKey", "Output_FreeFileNameKey", OutputKind::Text, false},
    {"FncMdlIsAddDateTimeKey", "Output_IsAddDateTimeKey", OutputKind::Flag, false},
    {"FncMdlDateTimeTypeKey", "Output_DateTimeTypeKey", OutputKind::DateTimeType, false},
    {"FncMdlIsAddNumberKey", "Output_IsAddNumberKey", OutputKind::Flag, false},
    {"FncMdlDigitTypeKey", "Output_DigitTypeKey", OutputKind::Number, false},
    {"FncMdlStartNumKey", "Output_StartNumKey", OutputKind::Number, false},
    {"FncMdlFileFormatTypeKey", "Output_FileFormatTypeKey", OutputKind::Number, false},
    {"FncMdlFF_MultiType_PDFKey", "Output_FileOp_MultiType_PDFKey", OutputKind::Number, false},
    {"FncMdlMultiPageNum_PDFKey", "Output_MultiPageNum_PDFKey", OutputKind::Number, false},
    {"FncMdlIsPDFAKey", "Output_IsPDFAKey", OutputKind::Flag, false},
    {"FncMdlFF_CompTypeKey", "Output_FileOp_CompTypeKey", OutputKind::Number, false},
    {"FncMdlCompRate_PDFKey", "Output_CompRate_PDFKey", OutputKind::Number, false},
    {"FncMdlIsAddOCRKey", "Output_IsAddOCRKey", OutputKind::Flag, false},
    {"FncMdlFF_OCRLangTypeKey", "Output_FileOp_OCRLangTypeKey", OutputKind::Number, false},
    {"FncMdlFF_MultiType_TIFFKey", "Output_FileOp_MultiType_TIFFKey", OutputKind::Number, false},
    {"FncMdlMultiPageNum_TIFFKey", "Output_MultiPageNum_TIFFKey", OutputKind::Number, false},
    {"FncMdlCompRate_JPEGKey", "Output_CompRate_JPEGKey", OutputKind::Number, false},
    {"FncMdlSaveTypeKey", "Output_SaveTypeKey", OutputKind::Number, true},
    {"FncMdlFileSavePathKey", "Output_FileSavePathKey", OutputKind::Text, true},
};

// `legacyKey` is the full key including its digit and serves only to name the value in a failure.
// Numbers are stored as 32-bit integers.
Value outputValue(const OutputRow& row, const Value& v, const std::string& legacyKey) {
    switch (row.kind) {
        case OutputKind::Text:
            return textOf(v, legacyKey);
        case OutputKind::Flag:
            return flagOf(v, legacyKey);
        case OutputKind::Number:
            return static_cast<std::int32_t>(numberOf(v, legacyKey));
        case OutputKind::DateTimeType:
            break;
    }
    // Date type 3 exists only in the Japanese edition.
    const auto type = static_cast<std::int32_t>(numberOf(v, legacyKey));
    // Outside the "ja" locale type 3 falls back to 0; every other type is kept in any locale.
    return type == 3 && !QmkUtilsMethod::isEqualToLocaleStr("ja") ? 0 : type;
}

// Writes the plug-in id first and the file settings after it, so the id is set even when the entry
// has no settings dictionary. Without a function type the output stays as the blank job made it.
void convertFunction(const Dictionary& entry, Dictionary* output) {
    const Value* typeValue = present(entry, kFunctionTypeKey);
    if (typeValue == nullptr) {
        return;
    }
    // The digit the function's file settings carry; none for the printer.
    std::optional<char> digit = '0';
    bool toFolder = false;
    switch (numberOf(*typeValue, kFunctionTypeKey)) {
        case 1:
            ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(output, "SendriftMail.plugin",
                                                                kOutputPluginIDKey);
            digit = '1';
            break;
        case 2:
            ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(output, "SendriftPrinter.plugin",
                                                                kOutputPluginIDKey);
            digit.reset();
            break;
        case 3:
            ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(output, "SendriftApp.plugin",
                                                                kOutputPluginIDKey);
            digit = '2';
            break;
        case 4:
            // An entry without a plug-in id keeps the blank job's id, yet its file settings are
            // still read under digit 3.
            if (const Value* id = present(entry, kPluginIDKey)) {
                ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(output, textOf(*id, kPluginIDKey),
                                                                    kOutputPluginIDKey);
            }
            digit = '3';
            break;
        // Takes every number other than 1 to 4. No plug-in id is written here, so the blank job's
        // own stands.
        default:
            toFolder = true;
            break;
    }
    const Value* settingValue = present(entry, kFuncSettingKey);
    // The printer stops here with only its plug-in id written; its settings value is not even
    // checked for being a dictionary.
    if (settingValue == nullptr || !digit) {
        return;
    }
    const Dictionary& setting = dictOf(*settingValue, kFuncSettingKey);
    for (const OutputRow& row : kOutputRows) {
        // Save type and save path are skipped for the plug-in functions, even if the old settings
        // hold them under that function's digit.
        if (row.folderOnly && !toFolder) {
            continue;
        }
        const std::string legacyKey = std::string(row.legacyKey) + *digit;
        if (const Value* v = present(setting, legacyKey)) {
            ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(output, outputValue(row, *v, legacyKey),
                                                                row.key);
        }
    }
}

// One entry of the table as a job; nullopt for an entry that is not a job.
std::optional<Dictionary> convertEntry(const Value& entryValue, const std::string& index,
                                       const ImportLegacyDataCntlr::CreateBlankJobBlock& createBlankJob) {
    // An entry that is no dictionary fails under its index, the only name it has at this point.
    const Dictionary& entry = dictOf(entryValue, index);
    const Value* titleValue = present(entry, kTitleKey);
    // A missing or empty title skips the entry quietly, without raising the error flag. A title
    // that is not text fails the job instead.
    if (titleValue == nullptr || textOf(*titleValue, kTitleKey).empty()) {
        return std::nullopt;
    }
    // Asked for only once the title has passed, so skipped entries do not use up a blank job. An
    // empty callback and one that answers nullopt fail alike.
    std::optional<Dictionary> job = createBlankJob ? createBlankJob() : std::nullopt;
    if (!job) {
        failJob("no blank job");
    }
    {
        // References into the job's lists: nothing is added to the job itself meanwhile.
        Dictionary& input = firstOfList(*job, kJobInputListKey);
        Dictionary& output = firstOfList(*job, kJobOutputListKey);
        if (const Value* setting = present(entry, kScanSettingKey)) {
            convertScanSetting(dictOf(*setting, kScanSettingKey), &input);
        }
        // Gets the whole entry, because the function type and plug-in id sit beside the function's
        // settings dictionary, not inside it.
        convertFunction(entry, &output);
    }
    if (const Value* v = present(entry, kIsConfirmOutputKey)) {
        ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&*job, flagOf(*v, kIsConfirmOutputKey),
                                                            kJobIsImageProcessKey);
    }
    if (const Value* v = present(entry, kIsContinueScanKey)) {
        ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&*job, flagOf(*v, kIsContinueScanKey),
                                                            kJobIsContinueScanKey);
    }
    if (const Value* v = present(entry, kScanBtnStatusKey)) {
        ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(
            &*job, static_cast<std::int32_t>(numberOf(*v, kScanBtnStatusKey)), kJobScanBtnStatusKey);
    }
    // The title was checked above to be non-empty text, so it is copied as it stands.
    ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(&*job, *titleValue, kWholeTitleKey);
    return job;
}

// The entries of the table by their index, for the keys that are indexes below its size
// written as plain decimal text; the first entry of a key wins, as a lookup would find it.
std::vector<const Value*> entriesByIndex(const Dictionary& table) {
    // Holds pointers into `table`, which must outlive the result unchanged. A table of four
    // entries keyed 0, 1, 2 and 7 gives four slots: the 7 is dropped as out of range and slot 3
    // stays null.
    std::vector<const Value*> entries(table.size(), nullptr);
    for (const auto& [key, value] : table) {
        // "0" is accepted but "01" is not, so two spellings cannot claim one index. Nineteen
        // digits always fit in 64 unsigned bits.
        if (key.empty() || key.size() > 19 || (key.size() > 1 && key.front() == '0')) {
            continue;
        }
        std::uint64_t index = 0;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        // The parse must consume the whole key: for "3a" it stops after the 3 and the key is
        // refused. The null test is what lets the first entry win.
        if (ec == std::errc() && end == key.data() + key.size() && index < entries.size() &&
            entries[index] == nullptr) {
            entries[index] = &value;
        }
    }
    return entries;
}

// Guards creating and destroying the shared instance, not the calls made on it.
std::mutex gSharedMutex;
std::unique_ptr<ImportLegacyDataCntlr> gShared;

}  // namespace

// Creates the instance on first use, and again on the first call after a terminate. The caller
// gets a plain pointer and does not own it.
ImportLegacyDataCntlr* ImportLegacyDataCntlr::sharedImportLegacyDataCntlr() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        gShared = std::make_unique<ImportLegacyDataCntlr>();
    }
    return gShared.get();
}

// Pointers handed out earlier dangle after this, so no import may still be running.
void ImportLegacyDataCntlr::terminateImportLegacyDataCntlr() {
    std::lock_guard lock(gSharedMutex);
    gShared.reset();
}

// Despite its name it does not test whether the key exists. A null dictionary, nil value or empty
// key throws, which during convertEntry fails that job.
void ImportLegacyDataCntlr::setObjectIfContainsKeyOnDict(Dictionary* dict, Value obj, std::string_view key) {
    if (dict == nullptr || obj.isNil() || key.empty()) {
        throw QmkException("");
    }
    dict->set(key, std::move(obj));
}

// Reads the two flags, decodes the job table, then converts its entries, each stage catching its
// own failures. The result can therefore be partial: a caller may get usable jobs together with a
// raised error flag. A null `legacy` gives an empty dictionary and the flag.
Dictionary ImportLegacyDataCntlr::importLegacyJobModel(const Dictionary* legacy,
                                                       const CreateBlankJobBlock& createBlankJob,
                                                       bool* pIsInErr) const {
    Dictionary result;
    // Sticky: cleared once here, only ever set afterwards.
    bool unused = false;
    // Binding a reference here lets the rest set the flag without testing for a null `pIsInErr`.
    bool& failed = pIsInErr != nullptr ? *pIsInErr : unused;
    failed = false;
    if (legacy != nullptr) {
        // Both flags share one try, so a first flag of the wrong kind ends the block before the
        // second is read. The job table is converted regardless.
        try {
            if (const Value* v = present(*legacy, kLegacyPrefsIsQMKResidingKey)) {
                result.set(kImportedIsQMKResidingKey, flagOf(*v, kLegacyPrefsIsQMKResidingKey));
            }
            if (const Value* v = present(*legacy, kLegacyPrefsIsShowPlugInScanKey)) {
                result.set(kImportedIsShowPlugInScanKey, flagOf(*v, kLegacyPrefsIsShowPlugInScanKey));
            }
        } catch (const QmkException&) {
            failed = true;
        }
        // Owns the decoded table that `entries` points into, so it has to live until the loop
        // below is done.
        std::optional<Value> table;
        if (const Value* v = present(*legacy, kLegacyMainJobKey)) {
            try {
                const Data* bytes = v->asData();
                if (bytes == nullptr) {
                    failJob(wrongKind(kLegacyMainJobKey, "data"));
                }
                // The table is an archive stored as data inside the preferences, hence this second
                // decoding step.
                table = QmkUtilsMethod::decodeDataToDict(*bytes);
                if (!table || table->asDictionary() == nullptr) {
                    failJob(wrongKind(kLegacyMainJobKey, "archived dictionary"));
                }
            } catch (const QmkException&) {
                // Also discards a value that decoded to something other than a dictionary, so a
                // set `table` can be relied on below to hold one.
                table.reset();
                failed = true;
            }
        }
        Array jobs;
        if (table) {
            const std::vector<const Value*> entries = entriesByIndex(*table->asDictionary());
            // Going by index puts the jobs in the table's numeric order, whatever order the
            // dictionary yields its keys in. A table of two entries or fewer yields none.
            for (std::size_t i = kFirstJobIndex; i < entries.size(); ++i) {
                // A gap in the numbering is passed over and is no error.
                if (entries[i] == nullptr) {
                    continue;
                }
                // Each entry's temporaries end with this iteration.
                try {
                    if (std::optional<Dictionary> job =
                            convertEntry(*entries[i], std::to_string(i), createBlankJob)) {
                        jobs.emplace_back(std::move(*job));
                    }
                } catch (const QmkException&) {
                    failed = true;
                }
            }
        }
        // An empty list is left out, so the check below sees the key missing and reports failure.
        if (!jobs.empty()) {
            result.set(kImportedJobModelDictListKey, std::move(jobs));
        }
    }
    // A result lacking any of the three parts counts as failed even if nothing threw. With both
    // flags present but only untitled entries, the caller gets the two flags and the error flag
    // set.
    if (!result.contains(kImportedIsQMKResidingKey) || !result.contains(kImportedIsShowPlugInScanKey) ||
        !result.contains(kImportedJobModelDictListKey)) {
        failed = true;
    }
    return result;
}

// Gives the job one default input and one default output, since convertEntry needs a first
// dictionary in each list to write into.
Dictionary newBlankJobDict() {
    JobModel job;
    job.setJobInputModel_List({std::make_shared<InputModel>()});
    job.setJobOutputModel_List({std::make_shared<OutputModel>()});
    Dictionary dict;
    job.saveJobModel(&dict);
    return dict;
}

Dictionary importLegacyData(std::span<const std::uint8_t> bytes, bool* pIsInErr) {
    std::optional<Value> legacy = ztq::plist::parse(bytes);
    // Bytes that do not parse and a top level that is no dictionary both become null here, which
    // the importer answers with an empty result and the error flag. Otherwise `dict` points into
    // `legacy`, which lives until the call returns.
    const Dictionary* dict = legacy ? legacy->asDictionary() : nullptr;
    // The callback builds a new blank job on each call, so no two imported jobs start from the
    // same dictionary object.
    return ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(
        dict, [] { return std::optional<Dictionary>(newBlankJobDict()); }, pIsInErr);
}

}  // namespace qmk
