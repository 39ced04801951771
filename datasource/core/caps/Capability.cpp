// Capability objects: stored items, number conversions, native containers.
#include "caps/Capability.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "caps/CapHelperExports.h"
#include "caps/ContainerMemory.h"

// Keeps a capability's values as raw bytes of one item type and turns them into typed numbers or
// native container blocks on demand. Typed access goes through ReadValue and WriteValue, which
// convert and then call the virtual GetValue and SetValue, so the container class decides what a
// value means: replace, check against limits, append or look up. A client's container takes the
// same road: AcceptsNativeContainer checks type and bounds, acceptItem picks the conversion, and
// SetValue has the last word. In the other direction CreateNativeContainer builds a new block
// through makeContainer. The base constructor must accept the item type first, because buffer
// sizes and item counts depend on a non-zero item size.
static_assert(std::endian::native == std::endian::little, "items are stored as little-endian words");

using ztq::ds::makeFilledBlock;
using ztq::ds::LockedContainer;
using ztq::ds::TruncateSaturated;

namespace {

// Native container layouts: the item type at 0, then these fields.
constexpr TW_UINT32 kOneValueItem = 4;
constexpr TW_UINT32 kArrayCount = 4;
constexpr TW_UINT32 kArrayItems = 8;
constexpr TW_UINT32 kEnumCount = 4;
constexpr TW_UINT32 kEnumCurrent = 8;
constexpr TW_UINT32 kEnumDefault = 12;
constexpr TW_UINT32 kEnumItems = 16;
// The native order is minimum, maximum, step, default, current, which differs from the order of
// the five items that the CCapRange constructor takes.
constexpr TW_UINT32 kRangeMinimum = 4;
constexpr TW_UINT32 kRangeMaximum = 8;
constexpr TW_UINT32 kRangeStep = 12;
constexpr TW_UINT32 kRangeDefault = 16;
constexpr TW_UINT32 kRangeCurrent = 20;
constexpr TW_UINT32 kRangeSize = 24;
// Also the size of the scratch buffers in ReadValue and WriteValue, so only items of at most four
// bytes may pass through those.
constexpr TW_UINT32 kWordSize = 4;

// The limits are 64-bit so that one pair can span both signednesses, from INT32_MIN up to
// UINT32_MAX.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUInt32Max = std::numeric_limits<uint32_t>::max();

// Relies on the TWAIN numbering, where the six integer types and BOOL come first, before FIX32,
// frames and strings.
bool isIntegerType(TW_UINT16 type) {
    return type <= TWTY_BOOL;
}

bool isStringType(TW_UINT16 type) {
    return type >= TWTY_STR32 && type <= TWTY_STR255;
}

// The numeric types are those whose stored item fits in one 32-bit word; the data source's float
// type lies outside the TWAIN sequence and is named separately.
bool isNumericType(TW_UINT16 type) {
    return type <= TWTY_FIX32 || type == TWTY_VUM_FLOAT;
}

// Goes through memcpy because items sit at arbitrary byte offsets in vectors and containers, where
// a cast pointer could be misaligned or break the aliasing rules.
template <typename T>
T load(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
void store(uint8_t* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// An integer item widened by its own signedness.
int64_t integerOf(const uint8_t* item, TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
            return load<int8_t>(item);
        case TWTY_INT16:
            return load<int16_t>(item);
        case TWTY_INT32:
            return load<int32_t>(item);
        case TWTY_UINT8:
            return load<uint8_t>(item);
        case TWTY_UINT16:
        case TWTY_BOOL:
            return load<uint16_t>(item);
        case TWTY_UINT32:
            return load<uint32_t>(item);
        default:
            return 0;
    }
}

// A FIX32 or float item.
float realOf(const uint8_t* item, TW_UINT16 type) {
    return type == TWTY_FIX32 ? Fix32ToFloat(load<uint32_t>(item)) : load<float>(item);
}

// The low bytes of `bits` at the integer type's width.
void storeInteger(uint8_t* item, TW_UINT16 type, uint32_t bits) {
    switch (CCapability::GetItemSize(type)) {
        case 1:
            store(item, static_cast<uint8_t>(bits));
            break;
        case 2:
            store(item, static_cast<uint16_t>(bits));
            break;
        default:
            store(item, bits);
            break;
    }
}

// A null `items` gives `count` zeroed items rather than an empty buffer, so the size of the result
// depends only on type and count.
std::vector<uint8_t> itemsFrom(TW_UINT16 type, const void* items, size_t count) {
    std::vector<uint8_t> buffer(static_cast<size_t>(CCapability::GetItemSize(type)) * count);
    if (items != nullptr && !buffer.empty()) {
        std::memcpy(buffer.data(), items, buffer.size());
    }
    return buffer;
}

// T must be the object's own class, or the copy would be sliced; that is why each concrete class
// overrides Duplicate. The copy carries the present state, including current values and the
// read-only flag.
template <typename T>
std::unique_ptr<CCapability> copyOf(const T& capability) {
    try {
        return std::make_unique<T>(capability);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CCapability

CCapability::CCapability(TW_UINT16 itemType, bool readOnly)
    : mItemType(itemType), mReadOnly(readOnly ? 1 : 0) {
    // Runs before the derived classes size their buffers, so no capability exists with an item
    // size of 0. CCapArray::GetValueCount divides by that size.
    if (GetItemSize(itemType) == 0) {
        throw std::invalid_argument("capability of an unknown item type");
    }
}

TW_UINT32 CCapability::GetItemSize(TW_UINT16 itemType) {
    return itemType == TWTY_VUM_FLOAT ? 4 : TWItemSize(itemType);
}

// FIX32 and the float type are both four bytes, so the change of type never changes an item's size
// or offset.
TW_UINT16 CCapability::nativeItemType() const {
    return mItemType == TWTY_VUM_FLOAT ? static_cast<TW_UINT16>(TWTY_FIX32) : mItemType;
}

// An INT16 of -2 becomes 0xFFFFFFFE, while a UINT16 with the same bytes becomes 0x0000FFFE. Frames
// and strings give 0, but the callers here copy items wider than a word directly instead.
TW_UINT32 CCapability::nativeWord(const uint8_t* item) const {
    if (isIntegerType(mItemType)) {
        return static_cast<uint32_t>(integerOf(item, mItemType));
    }
    if (mItemType == TWTY_FIX32) {
        return load<uint32_t>(item);
    }
    if (mItemType == TWTY_VUM_FLOAT) {
        return FloatToFix32(load<float>(item));
    }
    return 0;
}

void CCapability::writeNativeItem(const uint8_t* item, uint8_t* out) const {
    if (mItemType == TWTY_VUM_FLOAT) {
        store(out, FloatToFix32(load<float>(item)));
    } else {
        std::memcpy(out, item, GetItemSize());
    }
}

// Bytes after a string's terminator are ignored, so leftovers in the field do not make two equal
// strings differ. A string that fills its field without a terminator equals nothing, and strnlen
// keeps the scan inside the field.
bool CCapability::itemsEqual(const uint8_t* a, const uint8_t* b) const {
    const size_t size = GetItemSize();
    if (isStringType(mItemType)) {
        // Both must end inside the field, at the same length.
        const size_t length = strnlen(reinterpret_cast<const char*>(a), size);
        return length < size && strnlen(reinterpret_cast<const char*>(b), size) == length &&
               std::memcmp(a, b, length) == 0;
    }
    return std::memcmp(a, b, size) == 0;
}

// Gives CCapRange one common type in which to compare a value with its limits, whatever the item
// type.
bool CCapability::numberOf(const uint8_t* item, float* number) const {
    if (isIntegerType(mItemType)) {
        *number = static_cast<float>(integerOf(item, mItemType));
        return true;
    }
    if (mItemType == TWTY_FIX32 || mItemType == TWTY_VUM_FLOAT) {
        *number = realOf(item, mItemType);
        return true;
    }
    return false;
}

// The item type is written before `fill` runs, so the fill functions write only the fields from
// offset 4 on.
template <typename Fill>
TW_HANDLE CCapability::makeContainer(TW_UINT32 size, Fill fill) const {
    return makeFilledBlock(size, [&](uint8_t* bytes) {
        store(bytes, nativeItemType());
        fill(bytes);
    });
}

template <typename T>
bool CCapability::ReadValue(T* value, ECapProperty property) const {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, float>);
    uint8_t item[kWordSize] = {};
    // The type test has to come before GetValue, which copies a whole item: a frame or string
    // would overrun the four-byte buffer. Arrays and empty enumerations fail in GetValue, and
    // `*value` is left untouched on every failure.
    if (value == nullptr || !isNumericType(mItemType) || !GetValue(item, property)) {
        return false;
    }
    // Integers wrap where the real types below saturate: a UINT32 of 4294967295 read as int32_t
    // gives -1, while a float of that size gives INT32_MAX.
    if (isIntegerType(mItemType)) {
        const int64_t number = integerOf(item, mItemType);
        if constexpr (std::is_same_v<T, float>) {
            *value = static_cast<float>(number);
        } else {
            *value = static_cast<T>(static_cast<uint32_t>(number));
        }
        return true;
    }
    // Truncation is toward zero, so 3.9 reads as 3 and -3.9 as -3 in an int32_t.
    const float real = realOf(item, mItemType);
    if constexpr (std::is_same_v<T, float>) {
        *value = real;
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        // Negative values wrap, as a sign-extended integer does.
        *value = static_cast<uint32_t>(TruncateSaturated(real, kInt32Min, kUInt32Max));
    } else {
        *value = static_cast<int32_t>(TruncateSaturated(real, kInt32Min, kInt32Max));
    }
    return true;
}

// The read-only flag is not consulted here or in SetValue; it stops only containers that come from
// a client, so the data source itself can still change such a capability.
template <typename T>
bool CCapability::WriteValue(T value, ECapProperty property) {
    static_assert(std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
                  std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                  std::is_same_v<T, float>);
    uint8_t item[kWordSize] = {};
    if (isIntegerType(mItemType)) {
        uint32_t bits;
        if constexpr (std::is_same_v<T, float>) {
            // Out of the 32-bit range a float saturates (signed types at INT32_MAX);
            // inside it the low bits are kept, so -1.0 into UINT16 is 0xFFFF.
            const bool isSigned = mItemType <= TWTY_INT32;
            bits =
                static_cast<uint32_t>(TruncateSaturated(value, kInt32Min, isSigned ? kInt32Max : kUInt32Max));
        } else {
            // The cast sign-extends narrow signed values, so an int8_t of -1 becomes 0xFFFFFFFF
            // and then 0xFFFF in a 16-bit item.
            bits = static_cast<uint32_t>(value);
        }
        storeInteger(item, mItemType, bits);
    } else if (mItemType == TWTY_FIX32) {
        store(item, FloatToFix32(static_cast<float>(value)));
    } else if (mItemType == TWTY_VUM_FLOAT) {
        store(item, static_cast<float>(value));
    } else {
        return false;
    }
    // The virtual call decides the outcome: a range may refuse the number, an array appends it,
    // and an enumeration looks for an equal item.
    return SetValue(item, property);
}

// The template bodies exist only in this source file, so other files can link just the types
// instantiated here. A new value type needs a line here and a place in the static_assert of its
// template.
template bool CCapability::ReadValue<uint32_t>(uint32_t*, ECapProperty) const;
template bool CCapability::ReadValue<int32_t>(int32_t*, ECapProperty) const;
template bool CCapability::ReadValue<float>(float*, ECapProperty) const;
template bool CCapability::WriteValue<int8_t>(int8_t, ECapProperty);
template bool CCapability::WriteValue<uint8_t>(uint8_t, ECapProperty);
template bool CCapability::WriteValue<int16_t>(int16_t, ECapProperty);
template bool CCapability::WriteValue<uint16_t>(uint16_t, ECapProperty);
template bool CCapability::WriteValue<int32_t>(int32_t, ECapProperty);
template bool CCapability::WriteValue<uint32_t>(uint32_t, ECapProperty);
template bool CCapability::WriteValue<float>(float, ECapProperty);

// Only the client's current value is taken. Its list, limits, step and default are not copied, so
// a client can choose among the values a capability offers but cannot redefine them.
TW_UINT16 CCapability::AcceptsNativeContainer(TW_UINT16 containerType, TW_HANDLE handle) {
    if (IsReadOnly()) {
        return TWCC_CAPBADOPERATION;
    }
    if (handle == nullptr) {
        return TWCC_BADVALUE;
    }
    // Lives until the function returns, so the pointers into the block passed to acceptItem are
    // used while it exists; the SetValue implementations copy the bytes and keep no pointer.
    const LockedContainer container(handle);
    if (!container.holds(0, sizeof(TW_UINT16))) {
        return TWCC_BADVALUE;
    }
    const uint8_t* bytes = container.bytes();
    const auto clientType = load<TW_UINT16>(bytes);
    // Types must match exactly, even between integer widths or string lengths. The one exception
    // is the float type, which clients see as FIX32 and therefore send back as FIX32.
    if (clientType != mItemType && !(mItemType == TWTY_VUM_FLOAT && clientType == TWTY_FIX32)) {
        return TWCC_BADVALUE;
    }
    // Kept in 64 bits so that products with a client's count cannot wrap: 0x80000000 items of two
    // bytes would come to 0 in 32 bits and pass the length check.
    const uint64_t itemSize = GetItemSize(clientType);
    switch (containerType) {
        case TWON_ENUMERATION: {
            // The header must be known to fit before the count and index are read from it.
            if (!container.holds(0, kEnumItems)) {
                return TWCC_BADVALUE;
            }
            const auto count = load<TW_UINT32>(bytes + kEnumCount);
            const auto index = load<TW_UINT32>(bytes + kEnumCurrent);
            // Testing the index against the count also refuses an empty list, since no index is
            // below 0.
            if (index >= count || !container.holds(kEnumItems, count * itemSize)) {
                return TWCC_BADVALUE;
            }
            // With UINT16 items and index 2 the item starts at 16 + 2 * 2 = 20.
            const uint64_t offset = kEnumItems + index * itemSize;
            if (!container.holds(offset, itemSize)) {
                return TWCC_BADVALUE;
            }
            return acceptItem(clientType, bytes + offset, false);
        }
        case TWON_ONEVALUE:
            // Items narrower than a word still take a full word here, so a UINT8 needs four bytes
            // after the header, because acceptItem reads it as 32 bits.
            if (!container.holds(kOneValueItem, std::max<uint64_t>(itemSize, kWordSize))) {
                return TWCC_BADVALUE;
            }
            // Frames and strings are wider than a word and are handed on as raw bytes.
            return acceptItem(clientType, bytes + kOneValueItem, itemSize <= kWordSize);
        case TWON_RANGE:
            // Every field of a range is one 32-bit word: no frames, no strings.
            if (!isNumericType(clientType) || !container.holds(0, kRangeSize)) {
                return TWCC_BADVALUE;
            }
            return acceptItem(clientType, bytes + kRangeCurrent, true);
        default:
            return TWCC_BADVALUE;
    }
}

// `item` is the client's item in its container; `asWord` when it is a 32-bit word (one
// value and range) rather than packed at its own width (enumeration).
TW_UINT16 CCapability::acceptItem(TW_UINT16 clientType, const uint8_t* item, bool asWord) {
    bool written;
    // An integer client type equals the stored type at this point, so the conversion in WriteValue
    // keeps the client's value.
    if (isIntegerType(clientType)) {
        if (asWord) {
            // Reading the word as unsigned loses nothing, since WriteValue keeps the low bits: an
            // INT16 of -1 sent as 0xFFFFFFFF is stored as 0xFFFF.
            written = WriteValue(load<uint32_t>(item));
        } else {
            // Packed items must be read at their own width; a 32-bit load would mix in the
            // neighbouring item or run past the end of the list.
            switch (clientType) {
                case TWTY_INT8:
                    written = WriteValue(load<int8_t>(item));
                    break;
                case TWTY_UINT8:
                    written = WriteValue(load<uint8_t>(item));
                    break;
                case TWTY_INT16:
                    written = WriteValue(load<int16_t>(item));
                    break;
                case TWTY_INT32:
                    written = WriteValue(load<int32_t>(item));
                    break;
                case TWTY_UINT32:
                    written = WriteValue(load<uint32_t>(item));
                    break;
                default:  // UINT16, BOOL
                    written = WriteValue(load<uint16_t>(item));
                    break;
            }
        }
    } else if (clientType == TWTY_FIX32 && mItemType == TWTY_VUM_FLOAT) {
        written = WriteValue(Fix32ToFloat(load<uint32_t>(item)));
    } else {
        // Reached for FIX32 into FIX32, frames and strings, where the client's bytes already have
        // the stored form.
        written = SetValue(item, kCapCurrent);
    }
    return written ? TWCC_SUCCESS : TWCC_BADVALUE;
}

// ---------------------------------------------------------------------------------------
// CCapOneValue

CCapOneValue::CCapOneValue(TW_UINT16 itemType, bool readOnly, const void* value)
    : CCapability(itemType, readOnly), mCurrent(itemsFrom(itemType, value, 1)), mDefault(mCurrent) {}

std::unique_ptr<CCapability> CCapOneValue::Duplicate() const {
    return copyOf(*this);
}

// The buffer must have room for GetItemSize() bytes. A request for maximum, minimum or step gets
// the current value here; CCapRange overrides this.
bool CCapOneValue::GetValue(void* buffer, ECapProperty property) const {
    if (buffer == nullptr) {
        return false;
    }
    const std::vector<uint8_t>& item = property == kCapDefault ? mDefault : mCurrent;
    std::memcpy(buffer, item.data(), item.size());
    return true;
}

bool CCapOneValue::SetValue(const void* value, ECapProperty property) {
    if (value == nullptr) {
        return false;
    }
    // The copy takes exactly one item from `value` and never resizes the vector, so both buffers
    // keep the item size they were built with.
    std::vector<uint8_t>& item = property == kCapDefault ? mDefault : mCurrent;
    std::memcpy(item.data(), value, item.size());
    return true;
}

// Writes the buffer directly instead of calling SetValue, so a range that inherits this does not
// compare the default with its limits.
void CCapOneValue::Reset() {
    std::copy(mDefault.begin(), mDefault.end(), mCurrent.begin());
}

TW_HANDLE CCapOneValue::CreateNativeContainer() const {
    const TW_UINT32 itemSize = GetItemSize();
    // The item's place is at least one word: a UINT16 makes a block of 4 + 4 = 8 bytes, a 16-byte
    // frame one of 4 + 16 = 20.
    return makeContainer(kOneValueItem + std::max(itemSize, kWordSize), [&](uint8_t* bytes) {
        if (itemSize <= kWordSize) {
            store(bytes + kOneValueItem, nativeWord(mCurrent.data()));
        } else {
            std::memcpy(bytes + kOneValueItem, mCurrent.data(), itemSize);
        }
    });
}

// ---------------------------------------------------------------------------------------
// CCapRange

CCapRange::CCapRange(TW_UINT16 itemType, bool readOnly, const void* items)
    : CCapOneValue(itemType, readOnly, items),
      mMinimum(itemsFrom(itemType, nullptr, 1)),
      mMaximum(mMinimum),
      mStep(mMinimum) {
    // Limits have to be comparable as numbers, and the native range gives each field a single
    // word, so frames and strings are ruled out at construction.
    if (!isNumericType(itemType)) {
        throw std::invalid_argument("range of items that are not numbers");
    }
    // The one-value constructor has already taken the first item as both current and default, so
    // the default is overwritten here. For UINT16 the default is read at byte 2, the maximum at 4,
    // the minimum at 6 and the step at 8. Without items all five values are zero.
    if (items != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(items);
        const size_t size = GetItemSize();
        std::memcpy(mDefault.data(), bytes + size, size);
        std::memcpy(mMaximum.data(), bytes + 2 * size, size);
        std::memcpy(mMinimum.data(), bytes + 3 * size, size);
        std::memcpy(mStep.data(), bytes + 4 * size, size);
    }
}

std::unique_ptr<CCapability> CCapRange::Duplicate() const {
    return copyOf(*this);
}

// Handles just the three values a range adds and leaves current and default to the base class.
bool CCapRange::GetValue(void* buffer, ECapProperty property) const {
    const std::vector<uint8_t>* item;
    switch (property) {
        case kCapMaximum:
            item = &mMaximum;
            break;
        case kCapMinimum:
            item = &mMinimum;
            break;
        case kCapStep:
            item = &mStep;
            break;
        default:
            return CCapOneValue::GetValue(buffer, property);
    }
    if (buffer == nullptr) {
        return false;
    }
    std::memcpy(buffer, item->data(), item->size());
    return true;
}

// With limits 0 and 100, 100 is stored and 101 is refused with the old value kept. Limits and step
// stay fixed after construction: a property other than the default ends up in the current value.
bool CCapRange::SetValue(const void* value, ECapProperty property) {
    float number = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    if (value == nullptr || !numberOf(static_cast<const uint8_t*>(value), &number) ||
        !numberOf(mMinimum.data(), &minimum) || !numberOf(mMaximum.data(), &maximum)) {
        return false;
    }
    if (!(minimum <= number && number <= maximum)) {  // NaN is refused too
        return false;
    }
    return CCapOneValue::SetValue(value, property);
}

TW_HANDLE CCapRange::CreateNativeContainer() const {
    // The block is 24 bytes for every item type, as even one-byte items are widened to a word.
    return makeContainer(kRangeSize, [&](uint8_t* bytes) {
        store(bytes + kRangeMinimum, nativeWord(mMinimum.data()));
        store(bytes + kRangeMaximum, nativeWord(mMaximum.data()));
        store(bytes + kRangeStep, nativeWord(mStep.data()));
        store(bytes + kRangeDefault, nativeWord(mDefault.data()));
        store(bytes + kRangeCurrent, nativeWord(mCurrent.data()));
    });
}

// ---------------------------------------------------------------------------------------
// CCapArray

CCapArray::CCapArray(TW_UINT16 itemType, bool readOnly, const void* items, TW_UINT32 count)
    : CCapability(itemType, readOnly), mItems(itemsFrom(itemType, items, count)) {}

std::unique_ptr<CCapability> CCapArray::Duplicate() const {
    return copyOf(*this);
}

// This makes ReadValue fail on an array as well; items are read through GetValueAtIndex.
bool CCapArray::GetValue(void*, ECapProperty) const {
    return false;
}

// Treats the array as a set and ignores the property: adding 5 to {3, 5} changes nothing, adding 7
// gives {3, 5, 7}. The constructor does not filter its list, so distinct items at the start are up
// to the caller.
bool CCapArray::SetValue(const void* value, ECapProperty) {
    if (value == nullptr) {
        return false;
    }
    if (find(value) == GetValueCount()) {
        const auto* item = static_cast<const uint8_t*>(value);
        try {
            mItems.insert(mItems.end(), item, item + GetItemSize());
        } catch (const std::bad_alloc&) {
            // The list stays as it was.
        }
    }
    return true;
}

TW_HANDLE CCapArray::CreateNativeContainer() const {
    return makeListContainer(kArrayItems, [](uint8_t*) {});
}

// Shared by arrays and enumerations, which differ only in where the items start: at 8 with nothing
// in between, or at 16 after the two indices.
template <typename Fill>
TW_HANDLE CCapArray::makeListContainer(TW_UINT32 itemsOffset, Fill fillHeader) const {
    // Computed in 64 bits so that an oversized list is detected and refused instead of wrapping to
    // a small block that the item copy would overrun.
    const uint64_t size = itemsOffset + uint64_t{GetValueCount()} * GetItemSize();
    if (size > std::numeric_limits<TW_UINT32>::max()) {
        return nullptr;
    }
    return makeContainer(static_cast<TW_UINT32>(size), [&](uint8_t* bytes) {
        static_assert(kArrayCount == kEnumCount);
        store(bytes + kArrayCount, GetValueCount());
        fillHeader(bytes);
        writeNativeItems(bytes + itemsOffset);
    });
}

bool CCapArray::GetValueAtIndex(TW_UINT32 index, void* buffer) const {
    if (buffer == nullptr || index >= GetValueCount()) {
        return false;
    }
    std::memcpy(buffer, itemAt(index), GetItemSize());
    return true;
}

// Derived from the buffer length, so there is no separate count to keep in step when SetValue
// appends.
TW_UINT32 CCapArray::GetValueCount() const {
    return static_cast<TW_UINT32>(mItems.size() / GetItemSize());
}

// Does no bounds check; callers test the index first or loop below the count.
const uint8_t* CCapArray::itemAt(TW_UINT32 index) const {
    return mItems.data() + static_cast<size_t>(index) * GetItemSize();
}

// The count doubles as the "not found" result, so callers compare with GetValueCount() before
// using the index.
TW_UINT32 CCapArray::find(const void* value) const {
    const TW_UINT32 count = GetValueCount();
    for (TW_UINT32 i = 0; i < count; ++i) {
        if (itemsEqual(itemAt(i), static_cast<const uint8_t*>(value))) {
            return i;
        }
    }
    return count;
}

// Items can be written at the stored spacing because the native form of an item has the same size
// as the stored one.
void CCapArray::writeNativeItems(uint8_t* out) const {
    const TW_UINT32 count = GetValueCount();
    for (TW_UINT32 i = 0; i < count; ++i) {
        writeNativeItem(itemAt(i), out + static_cast<size_t>(i) * GetItemSize());
    }
}

// ---------------------------------------------------------------------------------------
// CCapEnum

CCapEnum::CCapEnum(TW_UINT16 itemType, bool readOnly, const void* items, TW_UINT32 count,
                   TW_UINT32 defaultIndex, TW_UINT32 currentIndex)
    : CCapArray(itemType, readOnly, items, count),
      mCurrentIndex(count == 0 ? 0 : currentIndex),
      mDefaultIndex(count == 0 ? 0 : defaultIndex) {
    // A non-empty list needs both indices inside it, so later reads always find an item. An empty
    // list keeps both at 0 whatever was passed in.
    if (count != 0 && (currentIndex >= count || defaultIndex >= count)) {
        throw std::invalid_argument("enumeration index outside its list");
    }
}

std::unique_ptr<CCapability> CCapEnum::Duplicate() const {
    return copyOf(*this);
}

// For an empty list index 0 is not below the count of 0, so GetValueAtIndex returns false and the
// buffer is untouched.
bool CCapEnum::GetValue(void* buffer, ECapProperty property) const {
    return GetValueAtIndex(property == kCapDefault ? mDefaultIndex : mCurrentIndex, buffer);
}

// Overrides the appending version of the array: a value selects an existing item and never extends
// the list. With {10, 20, 30}, setting 20 makes the index 1, and setting 25 fails and leaves the
// index alone.
bool CCapEnum::SetValue(const void* value, ECapProperty property) {
    if (value == nullptr) {
        return false;
    }
    const TW_UINT32 index = find(value);
    if (index == GetValueCount()) {
        return false;
    }
    (property == kCapDefault ? mDefaultIndex : mCurrentIndex) = index;
    return true;
}

void CCapEnum::Reset() {
    mCurrentIndex = mDefaultIndex;
}

// Selects by position, which can reach a later duplicate that SetValue, stopping at the first
// equal item, would not.
bool CCapEnum::SetCurrentIndex(TW_UINT32 index) {
    if (index >= GetValueCount()) {
        return false;
    }
    mCurrentIndex = index;
    return true;
}

// The indices go out unchanged because the items are written in stored order; in an empty
// enumeration both are 0 beside a count of 0.
TW_HANDLE CCapEnum::CreateNativeContainer() const {
    return makeListContainer(kEnumItems, [&](uint8_t* bytes) {
        store(bytes + kEnumCurrent, mCurrentIndex);
        store(bytes + kEnumDefault, mDefaultIndex);
    });
}
