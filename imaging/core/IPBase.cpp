// The settings-then-processing drivers of CIPBase.
#include "core/IPBase.h"

#include "core/ResultCodes.h"

namespace Vum::Rastro {

int32_t CIPBase::IPInterface(CImg& img, void* info) {
    const int32_t r = setInfo(img, info);
    return r != RTN_OK ? r : IP(img);
}

int32_t CIPBase::IPFirstInterface(CImg& img, void* info) {
    const int32_t r = setInfoFirst(img, info);
    return r != RTN_OK ? r : IPFirst(img);
}

int32_t CIPBase::IPMiddleInterface(CImg& img, void* info) {
    const int32_t r = setInfoMiddle(img, info);
    return r != RTN_OK ? r : IPMiddle(img);
}

int32_t CIPBase::IPLastInterface(CImg& img, void* info) {
    const int32_t r = setInfoLast(img, info);
    return r != RTN_OK ? r : IPLast(img);
}

}  // namespace Vum::Rastro
