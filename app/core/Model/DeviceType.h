// Which scanner family this build is for, and the optional custom capabilities each
// family takes.
//
//   curDeviceType()      0 to 4 from the build's device code ("Tessik" 0, "DaridEV" 1,
//                        "CorvanII" 2, "Pelk" 3, "Mirtz" 4); 5 for an unknown code
//   isSupportedCAP(id)   whether the current device type takes that capability; NO for
//                        any identifier outside the twelve optional ones
//
// The device code is fixed at build time (the CMake cache variable QMK_DEVICE_CODE). Both
// answers are cached for the life of the process once known; an unknown code is never
// cached, so it is compared again at every call. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace qmk {

// The code this build was made with.
std::string_view deviceCode();

int curDeviceType();
bool isSupportedCAP(std::uint16_t capability);

// The caches as they stand, for tests: 5 while the device type is unresolved; -1 while a
// capability was not looked up, and for identifiers outside the table.
int cachedDeviceType();
int cachedSupportFlag(std::uint16_t capability);

}  // namespace qmk
