// CEraseBackPage, the bleed-through removal step: lifts light colour pixels towards
// white, the more the lighter they are, so that what shows through thin paper from
// its other side fades; pixels whose lift stays below the threshold are left alone.
// 24-bit colour only, pixel or line order, in place; streaming (mode 0).
//
// Lift of a pixel (R, G, B): P = (R x G x B) >> 12, E = (P x K) >> 12 with
// K = 2^(coefficient + 5); when E >= ulThreshold every sample becomes min(s + E, 255).
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/BandwiseStep.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro {

class CEraseBackPage : public CBandwiseStep<> {
public:
    CEraseBackPage();
    ~CEraseBackPage() override = default;

    const char* getName() const override { return "EraseBackPage"; }
    // info is a tagERASEBACKPAGEINFO*: 2, the settings kept, when it is null, its
    // ulSize is not 12 or its coefficient lies outside 1..7; otherwise it is copied; 0.
    int32_t setInfo(CImg& img, void* info) override;

    // The page or band in place: 0; 2, the band unchanged, when it is not 8-bit
    // colour or not in pixel or line order. A band without pixels answers 0.
    int32_t EraseBackPage(CImg& img) const;

    const tagERASEBACKPAGEINFO& Info() const { return m_info; }

protected:
    int32_t run(CImg& img) override { return EraseBackPage(img); }

private:
    tagERASEBACKPAGEINFO m_info;
};

}  // namespace Vum::Rastro
