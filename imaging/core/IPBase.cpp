// The settings-then-processing drivers of CIPBase.
#include "core/IPBase.h"

#include "core/ResultCodes.h"

namespace Vum::Rastro {

namespace {

// Calls through these member pointers still dispatch virtually, so the overrides of the concrete
// step run.
int32_t drive(CIPBase& step, int32_t (CIPBase::*hand)(CImg&, void*), int32_t (CIPBase::*process)(CImg&),
              CImg& img, void* info) {
    const int32_t r = (step.*hand)(img, info);
    return r != RTN_OK ? r : (step.*process)(img);
}

}  // namespace

// The controller also comes here when a last band arrives with no band started, so img may have no
// buffer.
int32_t CIPBase::IPInterface(CImg& img, void* info) {
    return drive(*this, &CIPBase::setInfo, &CIPBase::IP, img, info);
}

int32_t CIPBase::IPFirstInterface(CImg& img, void* info) {
    return drive(*this, &CIPBase::setInfoFirst, &CIPBase::IPFirst, img, info);
}

int32_t CIPBase::IPMiddleInterface(CImg& img, void* info) {
    return drive(*this, &CIPBase::setInfoMiddle, &CIPBase::IPMiddle, img, info);
}

// In controller modes 2 and 3 img can arrive without pixels here.
int32_t CIPBase::IPLastInterface(CImg& img, void* info) {
    return drive(*this, &CIPBase::setInfoLast, &CIPBase::IPLast, img, info);
}

}  // namespace Vum::Rastro
