/*
 * Builds the capability pool of a session and gathers the paper and gamma lists that go with it.
 * The general rows come first and the model rows are merged over them; then the flattening
 * functions are installed and the supported list, paper size and curves are adjusted. Those
 * adjustments have to follow the merge, which can replace capability objects. A table that cannot
 * be built gives null, not a partial pool.
 */
#include "caps/CapSetup.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <new>

#include "caps/CapDescTables.h"
#include "caps/CapHelperExports.h"
#include "caps/CustomCapabilities.h"

namespace ztq::ds {

namespace {

constexpr TW_UINT16 kCurves[] = {
    CCAP_VUMM_GRAYCURVE,
    CCAP_VUMM_REDCURVE,
    CCAP_VUMM_GREENCURVE,
    CCAP_VUMM_BLUECURVE,
    BackSideTwin(CCAP_VUMM_GRAYCURVE),
    BackSideTwin(CCAP_VUMM_REDCURVE),
    BackSideTwin(CCAP_VUMM_GREENCURVE),
    BackSideTwin(CCAP_VUMM_BLUECURVE),
};

// The current value is tried only when the default was accepted. Callers here ignore the result,
// so a pool without the capability is left as the tables made it.
bool setCurrentAndDefault(CCapPool& pool, TW_UINT16 identifier, const void* value) {
    CCapability* capability = pool.GetCapability(identifier);
    return capability != nullptr && capability->SetValue(value, kCapDefault) &&
           capability->SetValue(value, kCapCurrent);
}

plist::Array arrayOf(const plist::Value* value) {
    if (value != nullptr && value->asArray() != nullptr) {
        return *value->asArray();
    }
    return {};
}

plist::Array readPaperList(const Bundle* bundle) {
    if (bundle == nullptr) {
        return {};
    }
    const auto path = bundle->pathForResource("ZTPaperSize", "plist");
    if (!path) {
        return {};
    }
    const std::optional<plist::Value> papers = plist::readFile(*path);
    return papers ? arrayOf(&*papers) : plist::Array{};
}

}  // namespace

std::unique_ptr<CCapPool> SetupGeneralCapabilities() {
    try {
        auto pool = std::make_unique<CCapPool>();
        if (!pool->MakeCapabilities(sGeneralCapDesc, CAPDESC_COUNT)) {
            return nullptr;
        }
        return pool;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CCapPool> SetupModelCapabilities(const ModelCapSetup& setup, ModelCapLists* lists) {
    try {
        std::unique_ptr<CCapPool> pool = SetupGeneralCapabilities();
        if (pool == nullptr) {
            return nullptr;
        }
        {
            // Model rows are built apart, so a failing row is noticed before the merge. Merge
            // duplicates them, so this pool can go at the end of the block.
            CCapPool model;
            if (!model.MakeCapabilities(sZTDSCapDesc, ZTDSCAPDESC_COUNT) || !pool->Merge(model)) {
                return nullptr;
            }
        }
        pool->SetFlatteningFunction(setup.flatten);
        pool->SetUnflatteningFunction(setup.unflatten);

        CCapability* supported = pool->GetCapability(CAP_SUPPORTEDCAPS);
        if (supported == nullptr) {
            return nullptr;
        }
        for (const SMakeCapDesc& row : sZTDSCapDesc) {
            if (row.capability < CAP_CUSTOMBASE) {
                // In TWAIN, identifiers from CAP_CUSTOMBASE (0x8000) up are vendor-defined; only
                // the standard ones below it are passed on here.
                supported->SetValue(&row.capability, kCapCurrent);
            }
        }

        if (setup.metric) {
            setCurrentAndDefault(*pool, CCAP_VUMM_PAPERSIZE, &kPaperCodeA4);
        }

        // 256 bytes make one whole curve item, the size a curve also has in the stored record.
        uint8_t identity[256];
        MakeLinearTable(identity, sizeof identity);
        for (TW_UINT16 curve : kCurves) {
            setCurrentAndDefault(*pool, curve, identity);
        }

        if (lists != nullptr) {
            const plist::Dictionary* prefs = setup.preferences;
            lists->userGammaDatas = arrayOf(prefs != nullptr ? prefs->find("UserGammaDatas") : nullptr);
            lists->originalPapers = readPaperList(setup.bundle);
            // Without the key, customPapers keeps what it held on entry; a key that holds
            // something other than an array sets it to an empty list.
            if (prefs != nullptr && prefs->find("CustomPapers") != nullptr) {
                lists->customPapers = arrayOf(prefs->find("CustomPapers"));
            }
        }
        return pool;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool UsesMetricUnits() {
    // LC_MEASUREMENT of the user's environment, whatever locale the host set up.
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return true;
    }
    // The first byte is a number, not text: glibc uses 1 for metric and 2 for US units. It has to
    // be read before freelocale, which releases the data behind the pointer.
    const char* measurement = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
    const bool metric = measurement == nullptr || measurement[0] != 2;
    freelocale(locale);
    return metric;
}

std::shared_ptr<const Bundle> DataSourceBundle() {
    // The address of a function in this module leads to the bundle that holds this code, not to
    // that of the host program.
    return Bundle::containingAddress(reinterpret_cast<const void*>(&SetupModelCapabilities));
}

}  // namespace ztq::ds
