/*
 * Turns descriptor rows into capability objects, keeps them by identifier, and copies or compares
 * whole pools. Rows pass through makeCapability and, like the duplicates Merge makes, end in
 * AppendCapability, so whatever comes last for an identifier wins. Comparison walks two pools side
 * by side in map order and judges values by the bytes of freshly made native containers. Flatten
 * and Unflatten only forward to the installed functions, which have to be set first.
 */
#include "caps/CapPool.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "caps/ContainerMemory.h"

namespace {

// row.container alone decides what row.data is cast to, so a table row must name the container its
// record was written for.
std::unique_ptr<CCapability> makeCapability(const SMakeCapDesc& row) {
    const bool readOnly = row.readOnly != 0;
    switch (row.container) {
        case TWON_ARRAY: {
            const auto* d = static_cast<const SCapArrayDesc*>(row.data);
            return std::make_unique<CCapArray>(row.itemType, readOnly, d->items, d->count);
        }
        case TWON_ENUMERATION: {
            const auto* d = static_cast<const SCapEnumDesc*>(row.data);
            return std::make_unique<CCapEnum>(row.itemType, readOnly, d->items, d->count, d->defaultIndex,
                                              d->currentIndex);
        }
        case TWON_ONEVALUE:
            return std::make_unique<CCapOneValue>(row.itemType, readOnly, row.data);
        case TWON_RANGE: {
            const auto* d = static_cast<const SCapRangeDesc*>(row.data);
            return std::make_unique<CCapRange>(row.itemType, readOnly, d->items);
        }
        default:
            return nullptr;
    }
}

// The native container's bytes; empty when none could be made.
std::vector<uint8_t> nativeBytes(const CCapability& capability) {
    const ztq::ds::ContainerMemory& memory = ztq::ds::containerMemory();
    TW_HANDLE handle = capability.CreateNativeContainer();
    if (handle == nullptr) {
        return {};
    }
    // The bytes are copied while the handle is locked, because the block belongs to the handle and
    // is gone after free.
    const auto* block = static_cast<const uint8_t*>(memory.lock(handle));
    std::vector<uint8_t> bytes;
    if (block != nullptr) {
        bytes.assign(block, block + memory.size(handle));
    }
    memory.unlock(handle);
    memory.free(handle);
    return bytes;
}

}  // namespace

EqualCapability::EqualCapability(const TW_UINT16* excluded, size_t count) {
    if (excluded != nullptr) {
        mExcluded.insert(excluded, excluded + count);
    }
}

bool EqualCapability::operator()(TW_UINT16 capability, const CCapability& a, const CCapability& b) const {
    if (mExcluded.count(capability) != 0) {
        return true;
    }
    const std::vector<uint8_t> left = nativeBytes(a);
    const std::vector<uint8_t> right = nativeBytes(b);
    // A container that could not be made compares unequal rather than equal to nothing.
    return !left.empty() && left == right;
}

bool CCapPool::MakeCapabilities(const SMakeCapDesc* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SMakeCapDesc& row = rows[i];
        // The four container codes run from TWON_ARRAY (3) to TWON_RANGE (6), so this test drops
        // other codes before makeCapability sees them.
        if (row.container < TWON_ARRAY || row.container > TWON_RANGE) {
            continue;
        }
        try {
            AppendCapability(row.capability, makeCapability(row));
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::invalid_argument&) {
            // A row whose values its container cannot hold: the table is wrong, and
            // the session cannot be built from it.
            return false;
        }
    }
    return true;
}

void CCapPool::AppendCapability(TW_UINT16 identifier, std::unique_ptr<CCapability> capability) {
    if (capability == nullptr) {
        return;
    }
    // A pointer obtained earlier from GetCapability for this identifier dangles once the
    // assignment replaces the object.
    mCaps[identifier] = std::move(capability);
}

CCapability* CCapPool::GetCapability(TW_UINT16 identifier) const {
    const auto it = mCaps.find(identifier);
    return it == mCaps.end() ? nullptr : it->second.get();
}

bool CCapPool::Merge(const CCapPool& other) {
    bool complete = true;
    for (const auto& [identifier, capability] : other.mCaps) {
        std::unique_ptr<CCapability> copy;
        try {
            copy = capability->Duplicate();
        } catch (const std::bad_alloc&) {
        }
        // A failed duplicate is skipped, so an older capability under that identifier stays in
        // place.
        if (copy == nullptr) {
            complete = false;
            continue;
        }
        AppendCapability(identifier, std::move(copy));
    }
    return complete;
}

bool CCapPool::IsEqualToCapValues(const CCapPool& other, const TW_UINT16* excluded, size_t count) const {
    // Equal sizes guarantee that `theirs` cannot run past its end while this map is walked.
    if (mCaps.size() != other.mCaps.size()) {
        return false;
    }
    const EqualCapability equal(excluded, count);
    auto theirs = other.mCaps.begin();
    for (const auto& [identifier, capability] : mCaps) {
        // Both maps are ordered by identifier, so a mismatch at one position means different sets:
        // {1, 3} against {1, 4} fails at the second step. This holds for excluded identifiers too:
        // exclusion waives the value, not the presence.
        if (identifier != theirs->first) {
            return false;
        }
        if (!equal(identifier, *capability, *theirs->second)) {
            return false;
        }
        ++theirs;
    }
    return true;
}

std::optional<std::vector<uint8_t>> CCapPool::Flatten(TW_UINT32* version) const {
    if (!mFlatten || !mUnflatten) {
        return std::nullopt;
    }
    // The installed function gets a valid pointer even when the caller passed null.
    TW_UINT32 ignored = 0;
    return mFlatten(*this, version != nullptr ? version : &ignored);
}

void CCapPool::Unflatten(const uint8_t* data, size_t length, TW_UINT32 version) {
    if (mUnflatten && data != nullptr) {
        mUnflatten(*this, data, length, version);
    }
}
