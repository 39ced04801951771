// Vum::Rastro::ZTQ417::CColorSaturate, the background colour-saturation step: the
// algorithm library finds the page's background colour inside the whole page and
// paints the background with it (ColorSaturation, VumIp/ColorSaturation.h). Whole
// pages only; its controller collects the bands (mode 4).
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro::ZTQ417 {

class CColorSaturate : public CWholePageStep {
public:
    CColorSaturate() = default;
    ~CColorSaturate() override = default;

    const char* getName() const override { return "ColorSaturate"; }
    int32_t IP(CImg& img) override { return ColorSaturate(img, 4); }
    // No settings: always 0.
    int32_t setInfo(CImg&, void*) override { return 0; }
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The page's background flattened in place with the given phase: 0; 2 for a page
    // that is not 8-bit or a failure of the library, 3 when memory runs out. A page
    // without pixels answers 0.
    int32_t ColorSaturate(CImg& img, uint32_t phase) const;
};

}  // namespace Vum::Rastro::ZTQ417
