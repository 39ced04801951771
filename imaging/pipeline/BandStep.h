// CBandStep: the base of the filter steps that treat every band alike. A whole page
// and each of its bands go through one operation (processBand); the settings come
// with the whole page or the first band (setInfo), later bands bring none. The chain
// drives such a step through a streaming controller (mode 0).
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro {

class CBandStep : public CIPBase {
public:
    int32_t IP(CImg& img) override { return processBand(img); }
    int32_t IPFirst(CImg& img) override { return processBand(img); }
    int32_t IPMiddle(CImg& img) override { return processBand(img); }
    int32_t IPLast(CImg& img) override { return processBand(img); }
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    int32_t setInfoLast(CImg&, void*) override { return RTN_OK; }

protected:
    // The step's work on a page or a band, in place or by replacing its buffer.
    virtual int32_t processBand(CImg& img) = 0;
};

}  // namespace Vum::Rastro
