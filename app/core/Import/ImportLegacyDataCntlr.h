// The import of an older edition's preferences: its jobs ("ScnMdl…"/"Scn…" scan settings,
// "FncMdl…" send functions) turned into job dictionaries of the job model's stored form,
// and its two preferences. It converts only; the caller applies the result.
//
//   ImportLegacyDataCntlr          one shared, stateless instance per import
//   importLegacyJobModel           the conversion; the result is always returned, failures
//                                  set the caller's error flag (sticky)
//   setObjectIfContainsKeyOnDict   the one way a converted job is written
//   newBlankJobDict                the blank job a conversion starts from: one default
//                                  input, one default output
//   importLegacyData               the whole import over a property list's bytes, with
//                                  blank jobs of newBlankJobDict (no window needed)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/PropertyList.h"

namespace qmk {

// Keys of the older edition's preferences.
inline constexpr std::string_view kLegacyPrefsIsQMKResidingKey = "PrefsIsQMKResidingKey";
inline constexpr std::string_view kLegacyPrefsIsShowPlugInScanKey = "PrefsIsShowPlugInScanKey";
inline constexpr std::string_view kLegacyMainJobKey = "MainJobJLMdlKey";

// Keys of the result.
inline constexpr std::string_view kImportedIsQMKResidingKey = "Imported_IsQMKResidingKey";
inline constexpr std::string_view kImportedIsShowPlugInScanKey = "Imported_IsShowPlugInScanKey";
inline constexpr std::string_view kImportedJobModelDictListKey = "Imported_JobModel_DictListKey";

class ImportLegacyDataCntlr {
public:
    // A new job dictionary in stored form whose input and output lists each start with a
    // dictionary; nullopt when none can be made.
    using CreateBlankJobBlock = std::function<std::optional<ztq::plist::Dictionary>()>;

    // Created on first use; terminate drops it and the next call makes a new one.
    static ImportLegacyDataCntlr* sharedImportLegacyDataCntlr();
    static void terminateImportLegacyDataCntlr();

    // Converts `legacy` (null: none) into {"Imported_IsQMKResidingKey",
    // "Imported_IsShowPlugInScanKey", "Imported_JobModel_DictListKey"}, each key only when
    // found. The job table is decoded with QmkUtilsMethod::decodeDataToDict; its entries
    // "2" to count - 1 are the jobs. An untitled entry is skipped; a job that fails (a
    // value of the wrong kind, a blank job without its parts, a refused write) is left
    // out and sets the flag, the others are still imported. The flag (null: none) is
    // cleared first and also set when the result lacks any of its keys. Exceptions other
    // than qmk::QmkException reach the caller.
    ztq::plist::Dictionary importLegacyJobModel(const ztq::plist::Dictionary* legacy,
                                                const CreateBlankJobBlock& createBlankJob,
                                                bool* pIsInErr) const;

    // Stores `obj` under `key` (replacing a value there). Throws an unnamed
    // qmk::QmkException when the dictionary is null, the value nil or the key empty.
    static void setObjectIfContainsKeyOnDict(ztq::plist::Dictionary* dict, ztq::plist::Value obj,
                                             std::string_view key);
};

// A saved JobModel holding one new InputModel and one new OutputModel.
ztq::plist::Dictionary newBlankJobDict();

// The import of a preferences file's bytes (XML or binary property list); bytes that are no
// property list, or hold no dictionary, import as no list at all (flag set).
ztq::plist::Dictionary importLegacyData(std::span<const std::uint8_t> bytes, bool* pIsInErr);

}  // namespace qmk
