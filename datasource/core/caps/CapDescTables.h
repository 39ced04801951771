// The data source's capability vocabulary.
//
//   sGeneralCapDesc   what every data source of this design offers (CAPDESC_COUNT rows)
//   sZTDSCapDesc      the ZT-Q417's own rows (ZTDSCAPDESC_COUNT); they replace the
//                     generic physical size and resolution rows
//   sUIRelatedCaps    the capabilities the settings window resets to their defaults:
//                     all rows on a full reset, the rows with flag 1 for a simple scan
//
// Sizes and areas are in 1/1200 inch, resolutions in dots per inch (floats).
#pragma once

#include <cstddef>

#include "caps/CapPool.h"

inline constexpr size_t CAPDESC_COUNT = 26;
inline constexpr size_t ZTDSCAPDESC_COUNT = 91;
inline constexpr size_t sUIRelatedCapsCount = 80;

extern const SMakeCapDesc sGeneralCapDesc[CAPDESC_COUNT];
extern const SMakeCapDesc sZTDSCapDesc[ZTDSCAPDESC_COUNT];

struct SUIRelatedCap {
    TW_UINT16 capability;
    TW_UINT16 simpleScanReset;  // 1: also reset for a simple scan
};

extern const SUIRelatedCap sUIRelatedCaps[sUIRelatedCapsCount];
