// The capability pool: every setting of one open session, one capability object per
// identifier, built from constant descriptor tables.
//
//   SMakeCapDesc          one row of a descriptor table
//   CCapPool              identifier -> capability, ordered by identifier; owns them
//   EqualCapability       compares two capabilities by their native containers
//
// The pool also carries the functions that turn its values into the stored settings
// record and back; they stay empty until the model installs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "caps/Capability.h"
#include "twain/TWAIN.h"

// Initial values a descriptor row points to, by container. Items are packed at the item
// size (CCapability::GetItemSize); strings are C strings in their field.
struct SCapEnumDesc {
    TW_UINT32 count;
    const void* items;
    TW_UINT32 defaultIndex;
    TW_UINT32 currentIndex;
};

struct SCapArrayDesc {
    TW_UINT32 count;
    const void* items;
};

// Five items: current, default, maximum, minimum, step.
struct SCapRangeDesc {
    const void* items;
};

// One row. `data` is the value itself for TWON_ONEVALUE, else one of the records above.
// Rows of any other container are skipped.
struct SMakeCapDesc {
    TW_UINT16 capability;
    TW_UINT16 container;
    TW_UINT16 itemType;
    const void* data;
    TW_UINT8 readOnly;
};

class CCapPool;

// Produces the settings record and its version from a pool; nullopt when it cannot.
using CapFlatteningFunction = std::function<std::optional<std::vector<uint8_t>>(const CCapPool&, TW_UINT32*)>;
// Loads a settings record of the given version into a pool.
using CapUnflatteningFunction = std::function<void(CCapPool&, const uint8_t*, size_t, TW_UINT32)>;

// Compares two capabilities by the size and bytes of their native containers; an
// identifier of the excluded list is always equal.
class EqualCapability {
public:
    EqualCapability(const TW_UINT16* excluded, size_t count);
    bool operator()(TW_UINT16 capability, const CCapability& a, const CCapability& b) const;

private:
    std::set<TW_UINT16> mExcluded;
};

class CCapPool {
public:
    using Map = std::map<TW_UINT16, std::unique_ptr<CCapability>>;

    CCapPool() = default;
    CCapPool(const CCapPool&) = delete;
    CCapPool& operator=(const CCapPool&) = delete;

    // Appends one capability per row of `rows` (in order). False when memory ran out or
    // a row's values do not fit its container; the capabilities made until then stay.
    bool MakeCapabilities(const SMakeCapDesc* rows, size_t count);
    // Stores `capability` under `identifier`, deleting the one stored there before. A
    // null capability is ignored.
    void AppendCapability(TW_UINT16 identifier, std::unique_ptr<CCapability> capability);
    // The capability, or null.
    CCapability* GetCapability(TW_UINT16 identifier) const;
    // Appends a duplicate of every capability of `other`, replacing same identifiers.
    // False when a duplicate could not be made (the rest are still merged).
    bool Merge(const CCapPool& other);
    // Same identifiers, and equal native containers for every identifier not excluded.
    bool IsEqualToCapValues(const CCapPool& other, const TW_UINT16* excluded, size_t count) const;

    void SetFlatteningFunction(CapFlatteningFunction function) { mFlatten = std::move(function); }
    void SetUnflatteningFunction(CapUnflatteningFunction function) { mUnflatten = std::move(function); }
    // The settings record, or nullopt when no function is installed.
    std::optional<std::vector<uint8_t>> Flatten(TW_UINT32* version) const;
    // Runs the unflattening function when installed.
    void Unflatten(const uint8_t* data, size_t length, TW_UINT32 version);

    size_t GetCount() const { return mCaps.size(); }
    const Map& capabilities() const { return mCaps; }

private:
    Map mCaps;
    CapFlatteningFunction mFlatten;
    CapUnflatteningFunction mUnflatten;
};
