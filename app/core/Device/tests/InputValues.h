// Input settings for the push and pull tests: distinct values per property, and each
// property's value as text for comparing two settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "InputModel.h"

namespace qmk::test {

// `size` bytes counting up from `first`.
inline InputData bytes(std::size_t size, unsigned char first) {
    ztq::plist::Data d(size);
    for (std::size_t i = 0; i < size; ++i) {
        d[i] = static_cast<unsigned char>(first + i);
    }
    return std::make_shared<const ztq::plist::Data>(std::move(d));
}

// Every capability-backed property of `input` set to a value of its own, so that a value
// landing in the wrong property, or a back value in the front one, shows.
inline void giveDistinctValues(InputModel& input) {
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const InputProperty& row = kInputProperties[i];
        const auto p = static_cast<InputProp>(i);
        if (row.capability == 0) {
            continue;
        }
        switch (row.itemType) {
            case TWTY_FIX32:
                input.setRealValue(p, static_cast<float>(i) + 0.5f);
                break;
            case TWTY_STR32:
                input.setDataValue(p, bytes(5, static_cast<unsigned char>('A' + i % 20)));
                break;
            case TWTY_STR64:
                input.setDataValue(p, bytes(66, static_cast<unsigned char>(i)));
                break;
            case TWTY_STR255:
                input.setDataValue(p, bytes(256, static_cast<unsigned char>(i)));
                break;
            default:
                input.setIntegerValue(p, static_cast<std::int64_t>(i) + 1);
                break;
        }
    }
}

// One property's value as "name=value" (data as its bytes, "(none)" when absent).
inline std::string valueOf(const InputModel& input, InputProp p) {
    const InputProperty& row = kInputProperties[static_cast<std::size_t>(p)];
    std::string v = std::string(row.name) + "=";
    if (row.width == InputWidth::Data) {
        const InputData d = input.dataValue(p);
        v += d ? std::string(d->begin(), d->end()) : "(none)";
    } else if (row.width == InputWidth::Real) {
        v += std::to_string(input.realValue(p));
    } else {
        v += std::to_string(input.integerValue(p));
    }
    return v;
}

// Each property's value as text, in table order.
inline std::vector<std::string> valuesOf(const InputModel& input) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        out.push_back(valueOf(input, static_cast<InputProp>(i)));
    }
    return out;
}

}  // namespace qmk::test
