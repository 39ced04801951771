// CWholePageStep: the base of the filter steps that work only on whole pages. Their
// band entries answer 1 (not supported); the chain drives such a step through a
// controller that collects the page's bands (mode 4), so they are never called.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro {

class CWholePageStep : public CIPBase {
public:
    int32_t IPFirst(CImg&) override { return RTN_NOTSUPPORTED; }
    int32_t IPMiddle(CImg&) override { return RTN_NOTSUPPORTED; }
    int32_t IPLast(CImg&) override { return RTN_NOTSUPPORTED; }
};

}  // namespace Vum::Rastro
