// Plain exports of the data source for its settings window and its own code: access to
// the session's capability pool, the TWAIN fixed-point word, unit conversions and tone
// tables.
//
//   Get/SetCapUIntValue, Get/SetCapSIntValue, Get/SetCapFloatValue, GetCapStepSize
//   Get/SetCapStrValue, ResetCapValue
//   FlatteningCaps, UnflatteningCaps   the pool as the stored settings record and back
//   FloatToFix32, Fix32ToFloat     float <-> TW_FIX32 word
//   PixelToInch, PixelToCm         pixels at a resolution -> TW_FIX32 length
//   InchToPixel, CmToPixel         TW_FIX32 length at a resolution -> pixels
//   MakeGammaTable, MakeLinearTable   256-entry tone tables
//
// A TW_FIX32 word is the record as one little-endian 32-bit word: the signed whole part
// in the low half, the fraction in 1/65536 in the high half. The arithmetic (float or
// double at each step, truncation) is fixed: it decides the edges of ranges and frames
// that clients see.
#pragma once

#include <cstdint>

#include "DSExport.h"
#include "twain/TWAIN.h"

// (f in double) x 65536 + 0.5, truncated toward zero, halves swapped into the word.
// Below zero this is one unit of 1/65536 above the nearest value (-1000.0 gives whole
// -1000, fraction 1); peers compute the same. Values beyond the word's range saturate;
// NaN gives 0.
ZTQ_DS_EXPORT TW_UINT32 FloatToFix32(float value);

// Fraction x 1.5258789e-5 plus the whole part, in float.
ZTQ_DS_EXPORT float Fix32ToFloat(TW_UINT32 word);

// pixels / resolution in float, as a TW_FIX32 word of inches; 0 for resolution 0.
ZTQ_DS_EXPORT TW_UINT32 PixelToInch(TW_UINT32 pixels, TW_UINT32 resolution);

// pixels / resolution in float, times 2.54 in double rounded to float, as a TW_FIX32
// word of centimetres; 0 for resolution 0.
ZTQ_DS_EXPORT TW_UINT32 PixelToCm(TW_UINT32 pixels, TW_UINT32 resolution);

// resolution x inches in float, truncated toward zero; negative lengths give 0.
ZTQ_DS_EXPORT TW_UINT32 InchToPixel(TW_UINT32 inches, TW_UINT32 resolution);

// (centimetres in double / 2.54) x resolution, rounded to float and truncated toward
// zero; negative lengths give 0. 2.54 cm at 300 gives 299: the word for 2.54 is a
// little below it.
ZTQ_DS_EXPORT TW_UINT32 CmToPixel(TW_UINT32 centimetres, TW_UINT32 resolution);

// Tone tables have 256 entries; a table of fewer bytes (`length`) is refused and left
// untouched.
inline constexpr TW_UINT32 kToneTableSize = 256;

// table[i] = trunc(255 x powf(i / 255, 1 / gamma)) in float. A gamma that is not a
// positive finite number is refused: false, and the table is the identity.
ZTQ_DS_EXPORT bool MakeGammaTable(float gamma, uint8_t* table, TW_UINT32 length);

// table[i] = i; false for a short table.
ZTQ_DS_EXPORT bool MakeLinearTable(uint8_t* table, TW_UINT32 length);

// ---- the capability pool ----
//
// `pool` is the session's CCapPool (the settings window gets its address in its
// parameters). These go straight to the capabilities: no state check, no handler, no
// read-only check. A missing capability, or a null pool, reads as 0 and refuses every
// change.

ZTQ_DS_EXPORT TW_UINT32 GetCapUIntValue(void* pool, TW_UINT16 capability);
// True when the capability took the value (an enumeration takes only its items, a
// range only values inside it).
ZTQ_DS_EXPORT bool SetCapUIntValue(void* pool, TW_UINT16 capability, TW_UINT32 value);
ZTQ_DS_EXPORT TW_INT32 GetCapSIntValue(void* pool, TW_UINT16 capability);
ZTQ_DS_EXPORT bool SetCapSIntValue(void* pool, TW_UINT16 capability, TW_INT32 value);
ZTQ_DS_EXPORT float GetCapFloatValue(void* pool, TW_UINT16 capability);
ZTQ_DS_EXPORT bool SetCapFloatValue(void* pool, TW_UINT16 capability, float value);
// The step of a range; for other containers their current value.
ZTQ_DS_EXPORT float GetCapStepSize(void* pool, TW_UINT16 capability);

// For a capability of type STR32 to STR255, copies its current item (34, 66, 130 or 256
// bytes) into `buffer`. Returns `buffer`, unchanged for other capabilities and when
// `length` is below the item's size.
ZTQ_DS_EXPORT char* GetCapStrValue(void* pool, TW_UINT16 capability, char* buffer, TW_UINT32 length);
// For a string capability, stores the item's size in bytes from `buffer` as the current
// value. False (nothing stored) for other capabilities and for a buffer of fewer bytes.
ZTQ_DS_EXPORT bool SetCapStrValue(void* pool, TW_UINT16 capability, const char* buffer, TW_UINT32 length);

// The current value becomes the default.
ZTQ_DS_EXPORT void ResetCapValue(void* pool, TW_UINT16 capability);

// The pool's settings record: its size in bytes, 0 when the pool makes none. The record
// is copied into `buffer` and its version into `*version` only when `length` holds it
// all, so a first call with no buffer learns the size.
ZTQ_DS_EXPORT TW_UINT32 FlatteningCaps(void* pool, TW_UINT32* version, void* buffer, TW_UINT32 length);
// Loads a settings record of `length` bytes and the given version into the pool.
ZTQ_DS_EXPORT void UnflatteningCaps(void* pool, const void* data, TW_UINT32 length, TW_UINT32 version);

namespace ztq::ds {

// Between the TW_FIX32 record and its word.
TW_UINT32 Fix32Word(const TW_FIX32& fix);
TW_FIX32 Fix32FromWord(TW_UINT32 word);

// Truncation toward zero that saturates at the type's limits (NaN gives 0), where a
// plain conversion of an out-of-range value would be undefined.
int64_t TruncateSaturated(double value, int64_t low, int64_t high);

}  // namespace ztq::ds
