// CBandwiseStep: the base of the filter steps that treat every band alike. Each
// image entry runs the step's one operation (run); the first band's settings hold
// for the page (setInfoFirst is setInfo) and later bands bring none.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"

namespace Vum::Rastro {

template <class Base = CIPBase>
class CBandwiseStep : public Base {
public:
    int32_t IP(CImg& img) override { return run(img); }
    int32_t IPFirst(CImg& img) override { return run(img); }
    int32_t IPMiddle(CImg& img) override { return run(img); }
    int32_t IPLast(CImg& img) override { return run(img); }
    int32_t setInfoFirst(CImg& img, void* info) override { return this->setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

protected:
    // The step's work on one band or a whole page.
    virtual int32_t run(CImg& img) = 0;
};

}  // namespace Vum::Rastro
