// The input panel's property table: every property of an InputModel with the capability
// it is sent under, its TWAIN item type, its width, its default, its stored key and its
// side, in the one order every walk over them keeps (InputProperties.def).
//
//   InputProp              the properties by name (InputProp::ccap_VUM_BLANKSKIP)
//   kInputProperties       the table, indexed by InputProp
//   inputProperty(prop)    one row
//   findInputProperty(n)   a row by property name, null when there is none
//   InputValueType<width>  the C++ type of a property of that width
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/PropertyList.h"
#include "twain/TWAIN.h"

namespace qmk {

// The field's width in memory, and with it the kind of the stored number.
enum class InputWidth : std::uint8_t {
    Integer,  // a simple choice: platform integer
    Boolean,  // a simple flag: boolean
    Int16,
    UInt16,
    Int32,
    UInt32,
    Real,  // single precision
    Data,  // bytes, absent or present
};

// The default of a data value.
enum class InputDataDefault : std::uint8_t {
    None,           // no value
    HalftoneNone,   // the characters "None"
    IdentityCurve,  // 256 bytes, byte i = i
};

// The simple choices are sent under no item type.
inline constexpr std::uint16_t kNoItemType = 0xFFFF;

struct InputProperty {
    std::string_view name;
    std::uint16_t capability;  // 0: a simple choice
    std::uint16_t itemType;    // TWTY_*, or kNoItemType
    InputWidth width;
    double defaultNumber;
    InputDataDefault defaultData;
    std::string_view storedKey;
    bool isBack;
};

enum class InputProp : std::size_t {
#define QMK_INPUT_PROPERTY(name, Name, id, type, width, number, data, key, back) name,
#include "InputProperties.def"
#undef QMK_INPUT_PROPERTY
};

inline constexpr std::array kInputProperties{
#define QMK_INPUT_PROPERTY(name, Name, id, type, width, number, data, key, back) \
    InputProperty{#name, id, type, InputWidth::width, number, InputDataDefault::data, key, back},
#include "InputProperties.def"
#undef QMK_INPUT_PROPERTY
};

inline constexpr std::size_t kInputPropertyCount = kInputProperties.size();

constexpr const InputProperty& inputProperty(InputProp prop) {
    return kInputProperties[static_cast<std::size_t>(prop)];
}

const InputProperty* findInputProperty(std::string_view name);

// A data value: null when absent. Shared values are never changed in place; a setter
// stores a new one.
using InputData = std::shared_ptr<const ztq::plist::Data>;

template <InputWidth W>
struct InputWidthTraits;
template <>
struct InputWidthTraits<InputWidth::Integer> {
    using Type = int;
};
template <>
struct InputWidthTraits<InputWidth::Boolean> {
    using Type = bool;
};
template <>
struct InputWidthTraits<InputWidth::Int16> {
    using Type = std::int16_t;
};
template <>
struct InputWidthTraits<InputWidth::UInt16> {
    using Type = std::uint16_t;
};
template <>
struct InputWidthTraits<InputWidth::Int32> {
    using Type = std::int32_t;
};
template <>
struct InputWidthTraits<InputWidth::UInt32> {
    using Type = std::uint32_t;
};
template <>
struct InputWidthTraits<InputWidth::Real> {
    using Type = float;
};
template <>
struct InputWidthTraits<InputWidth::Data> {
    using Type = InputData;
};

template <InputWidth W>
using InputValueType = typename InputWidthTraits<W>::Type;

}  // namespace qmk
