// The stored settings record: the pool's remembered values as one fixed binary record,
// and the data source's preferences that keep it between sessions.
//
//   FlattenCapabilities     pool -> the 2540-byte record, version 1
//   UnflattenCapabilities   record -> pool (through the plain setters: no handler runs)
//   GetDataSourcePreference the data source's preferences dictionary, or none
//   LoadCustomCapabilities  "CapData" / "CapDataVersion" -> pool
//   SaveCustomCapabilities  pool -> "CapData" / "CapDataVersion", written atomically
//
// Integers are in little-endian order, the twelve float fields IEEE-754 single in
// big-endian order, string and table fields the capability's item bytes as they stand.
// Reserved bytes are written as zero. Versions are bit flags; this layout is bit 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "caps/CapPool.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"

namespace ztq::ds {

inline constexpr size_t kCapRecordSize = 2540;
inline constexpr TW_UINT32 kCapRecordVersion = 1;

// The data source's preferences domain: `$XDG_CONFIG_HOME/com.halvorSystems.ztQ417.plist`.
inline constexpr std::string_view kDataSourceDomain = "com.halvorSystems.ztQ417";

// The record of `pool` with version 1 in `*version` (when not null).
std::optional<std::vector<uint8_t>> FlattenCapabilities(const CCapPool& pool, TW_UINT32* version);

// Writes a record's values into `pool` when `version` has bit 0 set and `length` holds
// the whole record; anything else leaves the pool as it is. A value a capability
// refuses (not an item of its enumeration, outside its range) leaves that one unchanged.
void UnflattenCapabilities(CCapPool& pool, const uint8_t* data, size_t length, TW_UINT32 version);

// The process's store of the data source's domain.
std::shared_ptr<Preferences> DataSourcePreferences();

// The preferences dictionary, read again from the file (another process, the settings
// window, may have written it since), or nullopt when the file is missing, damaged or
// unreadable.
std::optional<plist::Dictionary> GetDataSourcePreference(Preferences& store);

// Loads "CapData" with the version "CapDataVersion" (a decimal string or a number)
// into `pool` when both are present and usable. True when a record was handed on.
bool LoadCustomCapabilities(CCapPool& pool, Preferences& store);

// Stores the pool's record and version in `store` (both keys removed when the pool
// makes no record) and saves: the file's other keys stay. False when the write failed.
bool SaveCustomCapabilities(const CCapPool& pool, Preferences& store);

}  // namespace ztq::ds
