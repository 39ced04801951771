// The pool exports of CapHelperExports.h.
#include <cstring>
#include <new>

#include "caps/CapHelperExports.h"
#include "caps/CapPool.h"

namespace {

CCapability* capabilityOf(void* pool, TW_UINT16 identifier) {
    return pool == nullptr ? nullptr : static_cast<CCapPool*>(pool)->GetCapability(identifier);
}

// The TWAIN string types STR32, STR64, STR128 and STR255 have consecutive codes, so a range test
// covers them; their items take 34, 66, 130 and 256 bytes.
bool isStringType(TW_UINT16 itemType) {
    return itemType >= TWTY_STR32 && itemType <= TWTY_STR255;
}

// Gives T{} for a null pool, an unknown identifier or a value that cannot be read, so callers
// cannot tell these from a stored 0. The failure path returns a fresh T{}, whatever ReadValue left
// in `value`.
template <typename T>
T readCurrent(void* pool, TW_UINT16 identifier, ECapProperty property = kCapCurrent) {
    const CCapability* capability = capabilityOf(pool, identifier);
    T value{};
    if (capability == nullptr || !capability->ReadValue(&value, property)) {
        return T{};
    }
    return value;
}

template <typename T>
bool writeCurrent(void* pool, TW_UINT16 identifier, T value) {
    CCapability* capability = capabilityOf(pool, identifier);
    return capability != nullptr && capability->WriteValue(value, kCapCurrent);
}

}  // namespace

TW_UINT32 GetCapUIntValue(void* pool, TW_UINT16 capability) {
    return readCurrent<uint32_t>(pool, capability);
}

bool SetCapUIntValue(void* pool, TW_UINT16 capability, TW_UINT32 value) {
    return writeCurrent<uint32_t>(pool, capability, value);
}

TW_INT32 GetCapSIntValue(void* pool, TW_UINT16 capability) {
    return readCurrent<int32_t>(pool, capability);
}

bool SetCapSIntValue(void* pool, TW_UINT16 capability, TW_INT32 value) {
    return writeCurrent<int32_t>(pool, capability, value);
}

float GetCapFloatValue(void* pool, TW_UINT16 capability) {
    return readCurrent<float>(pool, capability);
}

bool SetCapFloatValue(void* pool, TW_UINT16 capability, float value) {
    return writeCurrent<float>(pool, capability, value);
}

float GetCapStepSize(void* pool, TW_UINT16 capability) {
    return readCurrent<float>(pool, capability, kCapStep);
}

// Returns `buffer` in every case, so the result does not report success. The length must cover a
// whole item however short the text is: 33 bytes are refused for a 34-byte STR32 item instead of
// being filled with a cut string.
char* GetCapStrValue(void* pool, TW_UINT16 capability, char* buffer, TW_UINT32 length) {
    const CCapability* cap = capabilityOf(pool, capability);
    if (cap == nullptr || buffer == nullptr || !isStringType(cap->GetItemType()) ||
        length < cap->GetItemSize()) {
        return buffer;
    }
    // Through a scratch item, so a container without a value leaves the buffer as it was.
    char item[256];
    if (cap->GetValue(item, kCapCurrent)) {
        std::memcpy(buffer, item, cap->GetItemSize());
    }
    return buffer;
}

// `length` is the size of the buffer, not of the text: it has to reach the item size, so a short
// name must come in a full-sized field.
bool SetCapStrValue(void* pool, TW_UINT16 capability, const char* buffer, TW_UINT32 length) {
    CCapability* cap = capabilityOf(pool, capability);
    if (cap == nullptr || buffer == nullptr || !isStringType(cap->GetItemType()) ||
        length < cap->GetItemSize()) {
        return false;
    }
    return cap->SetValue(buffer, kCapCurrent);
}

void ResetCapValue(void* pool, TW_UINT16 capability) {
    if (CCapability* cap = capabilityOf(pool, capability)) {
        cap->Reset();
    }
}

// With a null or short buffer this copies nothing and returns the size needed, so a caller can ask
// first and call again with enough room. For a 2540-byte record, length 2000 returns 2540 with
// buffer and version untouched; the caller has to compare the result with its length. 0 means
// there is no record.
TW_UINT32 FlatteningCaps(void* pool, TW_UINT32* version, void* buffer, TW_UINT32 length) {
    if (pool == nullptr) {
        return 0;
    }
    try {
        TW_UINT32 recordVersion = 0;
        const std::optional<std::vector<uint8_t>> record =
            static_cast<CCapPool*>(pool)->Flatten(&recordVersion);
        // Sizes above 32 bits are refused so that the cast below keeps the value.
        if (!record || record->empty() || record->size() > UINT32_MAX) {
            return 0;
        }
        const auto size = static_cast<TW_UINT32>(record->size());
        if (buffer != nullptr && length >= size) {
            std::memcpy(buffer, record->data(), size);
            if (version != nullptr) {
                *version = recordVersion;
            }
        }
        return size;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void UnflatteningCaps(void* pool, const void* data, TW_UINT32 length, TW_UINT32 version) {
    if (pool == nullptr || data == nullptr) {
        return;
    }
    static_cast<CCapPool*>(pool)->Unflatten(static_cast<const uint8_t*>(data), length, version);
}
