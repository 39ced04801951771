// A client's identity with C-string names, as most clients send it.
#pragma once

#include <cstring>

#include "twain/TWAIN.h"

namespace ztq::ds::test {

inline TW_IDENTITY ClientIdentity(const char* manufacturer, const char* product) {
    TW_IDENTITY id = {};
    std::strncpy(id.Manufacturer, manufacturer, sizeof id.Manufacturer - 1);
    std::strncpy(id.ProductName, product, sizeof id.ProductName - 1);
    return id;
}

}  // namespace ztq::ds::test
