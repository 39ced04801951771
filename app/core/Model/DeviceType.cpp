/*
 * Turns the build's device code into a type number and answers capability queries from a constant
 * table with one flag per type. A capability query asks for the device type itself, so no
 * initialization call is needed first. Both answers sit in process-wide atomics whose starting
 * values lie outside the real results, and the two cached getters only read them without starting
 * a lookup.
 */
#include "DeviceType.h"

#include <array>
#include <atomic>

#ifndef QMK_DEVICE_CODE
#error "QMK_DEVICE_CODE must name the device code this build is for"
#endif

namespace qmk {

namespace {

// Lies just past the known types 0 to 4, so it matches no support row. It serves both as the
// cache's empty mark and as the answer for an unknown code.
constexpr int kUnresolvedType = 5;
// Differs from the flags 0 and 1, so a cached "not supported" is not mistaken for an empty slot.
constexpr int kNotLookedUp = -1;

struct KnownDevice {
    std::string_view code;
    int type;
};

constexpr std::array<KnownDevice, 5> kKnownDevices{{
    {"Tessik", 0},
    {"DaridEV", 1},
    {"CorvanII", 2},
    {"Pelk", 3},
    {"Mirtz", 4},
}};

struct SupportRow {
    int deviceType;
    int flag;
};

struct GatedCapability {
    std::uint16_t id;
    std::array<SupportRow, 5> rows;
};

// One row per optional capability: its flag on device types 0 to 4.
constexpr GatedCapability gated(std::uint16_t id, int t0, int t1, int t2, int t3, int t4) {
    return {id, {{{0, t0}, {1, t1}, {2, t2}, {3, t3}, {4, t4}}}};
}

constexpr std::array<GatedCapability, 12> kSupportTable{{
    gated(0x80CB, 1, 0, 0, 0, 0),  // CCAP_VUM_ROTATEFEEDINGDIRECTION
    gated(0x819A, 0, 1, 1, 0, 0),  // CCAP_VUM_PHOTOMODE
    gated(0x8420, 0, 0, 0, 0, 0),  // CCAP_VUMM_MANUALFEED_AUTOBATCH
    gated(0x8421, 0, 1, 1, 0, 0),  // CCAP_VUMM_TRIMMING
    gated(0x8422, 1, 1, 1, 1, 1),  // CCAP_VUMM_REMOVESHADOW_ACTION
    gated(0x819B, 0, 0, 0, 1, 1),  // CCAP_VUM_DFDINDIFFERENT_START_POSOFY
    gated(0x819C, 0, 0, 0, 1, 1),  // CCAP_VUM_DFDINDIFFERENT_END_POSOFY
    gated(0x819D, 0, 0, 0, 0, 1),  // CCAP_VUM_SEPARATIONRETRY
    gated(0x81A4, 0, 0, 0, 1, 0),  // CCAP_VUM_SKEWDETECT
    gated(0x81A5, 0, 0, 0, 0, 1),  // CCAP_VUM_THINPAPER
    gated(0x81A6, 0, 0, 0, 0, 1),  // CCAP_VUM_NONSEPARATIONFEED
    gated(0x81AE, 0, 0, 0, 1, 1),  // CCAP_VUM_BINIPFILTER
}};

// Racing first lookups store the same value, so relaxed order is enough.
std::atomic<int> sDeviceType{kUnresolvedType};
// Wraps the atomic to give each array element the starting value -1. A bare array of atomics would
// start at 0, which reads as a cached "not supported".
struct CacheWord {
    std::atomic<int> value{kNotLookedUp};
};
// Runs parallel to the support table: slot i belongs to row i, and the size follows the table.
std::array<CacheWord, kSupportTable.size()> sSupportCache;

}  // namespace

std::string_view deviceCode() {
    return QMK_DEVICE_CODE;
}

int curDeviceType() {
    if (int type = sDeviceType.load(std::memory_order_relaxed); type != kUnresolvedType) {
        return type;
    }
    for (const KnownDevice& known : kKnownDevices) {
        if (known.code == deviceCode()) {
            sDeviceType.store(known.type, std::memory_order_relaxed);
            return known.type;
        }
    }
    return kUnresolvedType;
}

// For 0x81A4 on "Pelk" (type 3) the first call finds flag 1, stores it and returns true; on
// "Tessik" (type 0) it stores 0 and returns false. Later calls stop at the cached flag.
bool isSupportedCAP(std::uint16_t capability) {
    for (std::size_t i = 0; i < kSupportTable.size(); ++i) {
        if (kSupportTable[i].id != capability) {
            continue;
        }
        if (int cached = sSupportCache[i].value.load(std::memory_order_relaxed); cached != kNotLookedUp) {
            return cached == 1;
        }
        for (const SupportRow& row : kSupportTable[i].rows) {
            if (row.deviceType == curDeviceType()) {
                sSupportCache[i].value.store(row.flag, std::memory_order_relaxed);
                return row.flag == 1;
            }
        }
        // Reached when the type is 5: no row matched, so the answer is false and the slot stays at
        // -1.
        return false;
    }
    return false;
}

int cachedDeviceType() {
    return sDeviceType.load(std::memory_order_relaxed);
}

// A capability in the table that was not queried yet gives the same -1 as an identifier outside
// it.
int cachedSupportFlag(std::uint16_t capability) {
    for (std::size_t i = 0; i < kSupportTable.size(); ++i) {
        if (kSupportTable[i].id == capability) {
            return sSupportCache[i].value.load(std::memory_order_relaxed);
        }
    }
    return kNotLookedUp;
}

}  // namespace qmk
