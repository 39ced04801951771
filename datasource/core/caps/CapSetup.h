// Building a session's capability pool.
//
//   SetupGeneralCapabilities   a pool from the generic table
//   SetupModelCapabilities     the ZT-Q417's pool: the generic one with the model table
//                              merged in and adjusted, plus its paper and gamma lists
//   UsesMetricUnits            whether the user measures in centimetres
#pragma once

#include <memory>

#include "caps/CapPool.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace ztq::ds {

// The lists the settings window works with besides the pool.
struct ModelCapLists {
    plist::Array userGammaDatas;  // preferences "UserGammaDatas"
    plist::Array originalPapers;  // the bundle's "ZTPaperSize.plist"
    plist::Array customPapers;    // preferences "CustomPapers"
};

struct ModelCapSetup {
    // The user's measurement system: metric papers default to A4 (code 0), else US
    // letter (9).
    bool metric = false;
    // The data source's preferences, or null when it has none.
    const plist::Dictionary* preferences = nullptr;
    // The data source's bundle, whose resources hold the paper list; null: no papers.
    const Bundle* bundle = nullptr;
    // The settings record's functions, installed into the pool.
    CapFlatteningFunction flatten;
    CapUnflatteningFunction unflatten;
};

// Paper codes of CCAP_VUMM_PAPERSIZE that the defaults use.
inline constexpr int32_t kPaperCodeA4 = 0;
inline constexpr int32_t kPaperCodeUSLetter = 9;

// A new pool holding the generic table's capabilities; null when memory ran out.
std::unique_ptr<CCapPool> SetupGeneralCapabilities();

// The generic pool with the model table merged in (its rows replace same identifiers),
// CAP_SUPPORTEDCAPS extended by the model's standard capabilities, the paper default
// of the measurement system, identity tone tables on all eight curves, and the lists.
// Null when memory ran out or the tables are inconsistent.
std::unique_ptr<CCapPool> SetupModelCapabilities(const ModelCapSetup& setup, ModelCapLists* lists);

// True when the user's locale measures in the metric system (LC_MEASUREMENT); the
// "C" locale is metric.
bool UsesMetricUnits();

// The bundle holding the data source's code (and its resources), or null when the code
// was not loaded from a bundle.
std::shared_ptr<const Bundle> DataSourceBundle();

}  // namespace ztq::ds
