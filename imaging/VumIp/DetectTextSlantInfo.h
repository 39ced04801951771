// tagDETECTTEXTSLANTINFO: the record through which the text-slant measurement
// reports the angle of the text lines on a page (read and written by the rotation).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagBINFUNCINFO;

struct tagDETECTTEXTSLANTINFO {
    uint32_t ulSize;               // at least 24
    tagBINFUNCINFO* pBinFuncInfo;  // binarisation of an image that is not 1-bit
    int32_t lResolution;           // resolution limit in dpi, 0 = no reduction
    int32_t lReserved;
    double dAngle;  // the text angle in radians, 0 when none was found
};

constexpr uint32_t kDetectTextSlantInfoMinSize = 24;

static_assert(offsetof(tagDETECTTEXTSLANTINFO, pBinFuncInfo) == 8);
