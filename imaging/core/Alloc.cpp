#include "core/Alloc.h"

#include <atomic>
#include <new>

namespace Vum::Rastro::detail {

namespace {
std::atomic<int> g_okBeforeFailure{-1};
}

bool allocationShouldFail() noexcept {
    int left = g_okBeforeFailure.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            return true;
        }
        if (g_okBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return false;
        }
    }
    return false;
}

void failAllocationsAfter(int okCount) noexcept {
    g_okBeforeFailure.store(okCount < 0 ? -1 : okCount, std::memory_order_relaxed);
}

uint8_t* allocZeroed(size_t bytes) noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) uint8_t[bytes]();
}

uint8_t* allocUncleared(size_t bytes) noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) uint8_t[bytes];
}

}  // namespace Vum::Rastro::detail
