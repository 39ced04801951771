// The gray test's record as the classification tests use it: binarisation threshold
// 160, white 240, gray limits 100 and 220, the level and size given. The count field
// holds 12345, so that a call that must not write it shows.
#pragma once

#include <cstdint>

#include "VumIp/DetectGray.h"

namespace ztq::test {

inline tagDETECT_GRAY_INFO grayTestRecord(int32_t level = 2, uint32_t size = kDetectGrayInfoMarginSize) {
    tagDETECT_GRAY_INFO r{};
    r.ulSize = size;
    r.bBinarizeThreshold = 160;
    r.lIntensity = level;
    r.bWhiteThreshold = 240;
    r.bGrayThresholdA = 100;  // the lower limit
    r.bGrayThresholdB = 220;  // the upper limit
    r.ulGrayCount = 12345;
    return r;
}

}  // namespace ztq::test
