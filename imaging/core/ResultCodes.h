// Result codes of the image library's filter functions and steps.
// Any non-zero result stops the filter chain that called the step.
#pragma once

#include <cstdint>

namespace Vum::Rastro {

constexpr int32_t RTN_OK = 0;
constexpr int32_t RTN_NOTSUPPORTED = 1;  // a band to a whole-page step, an unhandled order or depth
constexpr int32_t RTN_PAR = 2;           // parameter error
constexpr int32_t RTN_RES = 3;           // resource error (memory exhausted)
constexpr int32_t RTN_SEQ = 4;           // band-state (sequence) error
constexpr int32_t RTN_SET = 5;           // inconsistent settings between bands

}  // namespace Vum::Rastro
