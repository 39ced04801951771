// Capability objects: one capability's values in the shape of one TWAIN container, and
// their conversion to and from the client's native containers.
//
//   CCapability    base: item type, read-only flag, number conversions, accepting a
//                  client's container
//   CCapOneValue   TWON_ONEVALUE: current and default value
//   CCapRange      TWON_RANGE: a one value kept between a minimum and a maximum
//   CCapArray      TWON_ARRAY: a list of distinct items
//   CCapEnum       TWON_ENUMERATION: a list and the current and default index into it
//
// Values are kept in their stored form: one item of the item type, in host order; the
// data source's float type (TWTY_VUM_FLOAT) as a 32-bit float, which every native
// container shows as TWTY_FIX32. String items are C strings in their field.
//
// Native containers live in blocks of containerMemory(); the caller frees a container it
// is given. A client's container is read only inside its block (when the allocator can
// tell the block's size) and inside its own item count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "caps/CustomCapabilities.h"
#include "twain/TWAIN.h"

// The value a value operation addresses. Containers without a property treat every
// property but the default as the current value.
enum ECapProperty : TW_UINT16 {
    kCapCurrent = 0,
    kCapDefault = 1,
    kCapMaximum = 2,
    kCapMinimum = 3,
    kCapStep = 4,
};

class CCapability {
public:
    CCapability(TW_UINT16 itemType, bool readOnly);
    virtual ~CCapability() = default;

    virtual TW_UINT16 GetContainerType() const = 0;
    // A deep copy, or null when memory runs out.
    virtual std::unique_ptr<CCapability> Duplicate() const = 0;
    // Copies one item (GetItemSize() bytes) into `buffer`; false when there is none to
    // copy (an array, an empty enumeration).
    virtual bool GetValue(void* buffer, ECapProperty property) const = 0;
    // Stores one item from `value`; false when the container refuses it.
    virtual bool SetValue(const void* value, ECapProperty property) = 0;
    // The current value becomes the default.
    virtual void Reset() = 0;
    // The native container of the current state, or null when no block can be made.
    virtual TW_HANDLE CreateNativeContainer() const = 0;
    // Applies a client's container of `containerType` as the new current value: a TWAIN
    // condition code, TWCC_SUCCESS when taken. TWCC_CAPBADOPERATION for a read-only
    // capability; TWCC_BADVALUE for no handle, a foreign item type, an array, a value
    // the container refuses, or a container too short for what it claims.
    virtual TW_UINT16 AcceptsNativeContainer(TW_UINT16 containerType, TW_HANDLE handle);

    TW_UINT16 GetItemType() const { return mItemType; }
    bool IsReadOnly() const { return mReadOnly != 0; }
    TW_UINT32 GetItemSize() const { return GetItemSize(mItemType); }
    // Bytes of one stored item: TWItemSize for the TWAIN types, 4 for TWTY_VUM_FLOAT,
    // 0 for any other type.
    static TW_UINT32 GetItemSize(TW_UINT16 itemType);

    // The addressed item as a number (items of at most four bytes): the integer types
    // sign- or zero-extended by their own signedness, FIX32 and float truncated toward
    // zero for the integer results (saturating at the result's range). T: uint32_t,
    // int32_t or float. False for frames, strings and unknown types.
    template <typename T>
    bool ReadValue(T* value, ECapProperty property = kCapCurrent) const;

    // Converts `value` to the item type and stores it with SetValue (its result): the
    // integer types take the value's low 8, 16 or 32 bits (a float truncated toward zero
    // first), FIX32 takes FloatToFix32, float the value. T: int8_t, uint8_t, int16_t,
    // uint16_t, int32_t, uint32_t or float. False for frames, strings and unknown types.
    template <typename T>
    bool WriteValue(T value, ECapProperty property = kCapCurrent);

protected:
    CCapability(const CCapability&) = default;
    CCapability& operator=(const CCapability&) = default;

    // The item type clients see: TWTY_FIX32 for the float type.
    TW_UINT16 nativeItemType() const;
    // A stored item of at most four bytes as the 32-bit word of a one-value or range
    // container: integers widened by their signedness, FIX32 as it is, float by
    // FloatToFix32.
    TW_UINT32 nativeWord(const uint8_t* item) const;
    // A stored item as it is packed in an array or enumeration (GetItemSize() bytes).
    void writeNativeItem(const uint8_t* item, uint8_t* out) const;
    // Equality of two stored items: C strings up to their end, other types all bytes.
    bool itemsEqual(const uint8_t* a, const uint8_t* b) const;
    // A stored item of a numeric type as a float; false for frames and strings.
    bool numberOf(const uint8_t* item, float* number) const;
    // A block of `size` zeroed bytes with the item type at 0, filled by `fill`.
    template <typename Fill>
    TW_HANDLE makeContainer(TW_UINT32 size, Fill fill) const;

private:
    TW_UINT16 acceptItem(TW_UINT16 clientType, const uint8_t* item, bool asWord);

    TW_UINT16 mItemType;
    uint8_t mReadOnly;
};

class CCapOneValue : public CCapability {
public:
    // `value` (one stored item) becomes the current and the default value.
    CCapOneValue(TW_UINT16 itemType, bool readOnly, const void* value);

    TW_UINT16 GetContainerType() const override { return TWON_ONEVALUE; }
    std::unique_ptr<CCapability> Duplicate() const override;
    bool GetValue(void* buffer, ECapProperty property) const override;
    // Always true.
    bool SetValue(const void* value, ECapProperty property) override;
    void Reset() override;
    TW_HANDLE CreateNativeContainer() const override;

protected:
    std::vector<uint8_t> mCurrent;
    std::vector<uint8_t> mDefault;
};

// Ranges hold numbers only (the integer types, FIX32 and float).
class CCapRange : public CCapOneValue {
public:
    // `items`: five stored items in the order current, default, maximum, minimum, step.
    CCapRange(TW_UINT16 itemType, bool readOnly, const void* items);

    TW_UINT16 GetContainerType() const override { return TWON_RANGE; }
    std::unique_ptr<CCapability> Duplicate() const override;
    bool GetValue(void* buffer, ECapProperty property) const override;
    // Stores the value as a one value does when minimum <= value <= maximum, compared as
    // numbers; the step is not enforced.
    bool SetValue(const void* value, ECapProperty property) override;
    TW_HANDLE CreateNativeContainer() const override;

protected:
    std::vector<uint8_t> mMinimum;
    std::vector<uint8_t> mMaximum;
    std::vector<uint8_t> mStep;
};

class CCapArray : public CCapability {
public:
    // `count` stored items packed at the item size.
    CCapArray(TW_UINT16 itemType, bool readOnly, const void* items, TW_UINT32 count);

    TW_UINT16 GetContainerType() const override { return TWON_ARRAY; }
    std::unique_ptr<CCapability> Duplicate() const override;
    // An array has no single value: false.
    bool GetValue(void* buffer, ECapProperty property) const override;
    // Appends the value unless an equal item is there already. Always true, also when
    // memory runs out (the array is then unchanged).
    bool SetValue(const void* value, ECapProperty property) override;
    void Reset() override {}
    TW_HANDLE CreateNativeContainer() const override;

    bool GetValueAtIndex(TW_UINT32 index, void* buffer) const;
    TW_UINT32 GetValueCount() const;

protected:
    const uint8_t* itemAt(TW_UINT32 index) const;
    // Index of the first item equal to `value`, or GetValueCount().
    TW_UINT32 find(const void* value) const;
    // The item list as packed in a native container, from `out`.
    void writeNativeItems(uint8_t* out) const;
    // A container with the item count at 4 and the items from `itemsOffset`;
    // `fillHeader` writes the fields in between.
    template <typename Fill>
    TW_HANDLE makeListContainer(TW_UINT32 itemsOffset, Fill fillHeader) const;

    std::vector<uint8_t> mItems;
};

class CCapEnum : public CCapArray {
public:
    // Indices must lie inside the list (any index for an empty list).
    CCapEnum(TW_UINT16 itemType, bool readOnly, const void* items, TW_UINT32 count, TW_UINT32 defaultIndex,
             TW_UINT32 currentIndex);

    TW_UINT16 GetContainerType() const override { return TWON_ENUMERATION; }
    std::unique_ptr<CCapability> Duplicate() const override;
    // The item at the default index for kCapDefault, else at the current index.
    bool GetValue(void* buffer, ECapProperty property) const override;
    // Makes the first equal item's index the default (kCapDefault) or current index;
    // false when no item is equal.
    bool SetValue(const void* value, ECapProperty property) override;
    void Reset() override;
    TW_HANDLE CreateNativeContainer() const override;

    TW_UINT32 GetCurrentIndex() const { return mCurrentIndex; }
    // False (and nothing changes) for an index outside the list.
    bool SetCurrentIndex(TW_UINT32 index);
    TW_UINT32 GetDefaultIndex() const { return mDefaultIndex; }

protected:
    TW_UINT32 mCurrentIndex;
    TW_UINT32 mDefaultIndex;
};
