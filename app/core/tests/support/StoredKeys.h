// The keys of a stored dictionary in the order they were written.
#pragma once

#include <string>
#include <vector>

#include "foundation/PropertyList.h"

namespace qmk::test {

inline std::vector<std::string> keysOf(const ztq::plist::Dictionary& dict) {
    std::vector<std::string> keys;
    keys.reserve(dict.size());
    for (const auto& [key, value] : dict) {
        keys.push_back(key);
    }
    return keys;
}

}  // namespace qmk::test
