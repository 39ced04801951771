// What the filter chains share to drive their steps: the controller modes, the
// making of a step on first use, and the guard that turns a failure raised while a
// step is made or runs into the resource-error result.
#pragma once

#include <cstdint>

#include "core/IPController.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::detail {

constexpr int32_t kModeStream = 0;
constexpr int32_t kModeStreamWithEmptyLast = 2;
constexpr int32_t kModeStreamWithLast = 3;
constexpr int32_t kModeCollect = 4;

// The step of a controller, made on first use with the controller's mode.
template <class T, class Make>
T* stepOf(CIPController<T>& controller, int32_t mode, Make make) {
    if (controller.m_pIP == nullptr) {
        T* step = make();
        controller.m_lMode = mode;
        controller.m_bFirst = true;
        controller.m_pIP = step;
    }
    return controller.m_pIP;
}

template <class T>
T* stepOf(CIPController<T>& controller, int32_t mode) {
    return stepOf(controller, mode, [] { return new T; });
}

// Runs body, turning any exception (memory exhausted above all) into RTN_RES.
template <class Body>
int32_t guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return RTN_RES;
    }
}

}  // namespace Vum::Rastro::detail
