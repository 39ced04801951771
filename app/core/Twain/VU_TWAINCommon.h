// Recognising the model's data source, and conversions between the TWAIN value forms and
// the application's numbers, texts and data.
//
//   identity      isVUDS_Identity, setResult
//   fixed point   fix32ToFloat, floatToFix32
//   strings       str32FromNSData, nsDataFromStr32      (TW_STR32: a C string, at most 33 bytes)
//                 str64FromNSStr, nsStrFromStr64         (a name record: a count byte, then at
//                                                         most 32 UTF-16 units in host order)
//                 str64FromNSData, nsDataFromStr64       (the whole 66-byte field)
//                 str255FromNSData, nsDataFromStr255     (the whole 256-byte field)
//                 pstrcopy                               (a text into an identity field)
//
// Every conversion stays inside its field on read and write: longer data is cut, a count
// byte above 32 reads as 32, a STR32 without a terminator reads as its first 33 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/PropertyList.h"
#include "twain/TWAIN.h"

namespace VU_TWAINCommon {

using Data = ztq::plist::Data;

inline constexpr std::size_t kStr32MaxBytes = sizeof(TW_STR32) - 1;  // 33
inline constexpr std::size_t kNameMaxUnits = 32;

// YES when the identity's Manufacturer, ProductFamily and ProductName are each non-empty
// and equal to the Info.plist values "VUDSManufacturer", "VUDSProductFamily" and
// "VUDSProductName" (NO when any of those is missing or empty).
bool isVUDS_Identity(const TW_IDENTITY* identity);

// Keeps the first failure of a run of calls: a non-zero result while *isSuccess is still
// true clears it, and sets *firstFailure when that is still 0.
void setResult(TW_INT16 result, TW_INT16* firstFailure, bool* isSuccess);

float fix32ToFloat(TW_FIX32 fix);
// value x 65536 + 0.5, truncated toward zero (saturating at the 32-bit range): Whole the
// high 16 bits, Frac the low 16 bits. So -1.5 gives Whole -2, Frac 32769.
void floatToFix32(TW_FIX32* fix, float value);

void str32FromNSData(TW_STR32& field, const Data& data);
std::optional<Data> nsDataFromStr32(const TW_STR32& field);  // nullopt when empty

// `text` is UTF-8; a surrogate pair is never split at the 32-unit limit.
void str64FromNSStr(TW_STR64& field, std::string_view text);
std::optional<std::string> nsStrFromStr64(const TW_STR64& field);  // nullopt when the count is 0
void str64FromNSData(TW_STR64& field, const Data& data);
Data nsDataFromStr64(const TW_STR64& field);

void str255FromNSData(TW_STR255& field, const Data& data);
Data nsDataFromStr255(const TW_STR255& field);

}  // namespace VU_TWAINCommon

// Copies `source` into the 34-byte field as a C string, cut to 33 bytes.
void pstrcopy(TW_STR32& destination, std::string_view source);
