// A scanner object on the virtual scanner whose stored scan parameters and clock the
// test sets, so that AdjustLight calibrates (or reuses) for chosen conditions.
#pragma once

#include <cstdint>

#include "support/VirtualDevice.h"

namespace ztq::ds::test {

class CalibratingZT : public CHalvZT {
public:
    using CHalvZT::CHalvZT;
    tagScanParam& Param() { return Session().param; }
    void SetMaxWidth(uint32_t width) { Session().ulMaxWidth = width; }
};

struct Calibration : VirtualDevice<CalibratingZT> {
    static constexpr uint32_t kMaxWidth = 10368;

    explicit Calibration(uint32_t dpi = 300, bool colour = true, uint32_t sideMode = 2) {
        zt->SetMaxWidth(kMaxWidth);
        tagScanParam& p = zt->Param();
        p.ulScanXRes = p.ulScanYRes = dpi;
        p.ulChannels = colour ? 2 : 1;
        p.ulSideMode = sideMode;
        p.fWidth = 10200;
        p.fLength = 13200;
        zt->SetClock([this] { return now; });
    }
    double now = 800000000.0;
};

}  // namespace ztq::ds::test
