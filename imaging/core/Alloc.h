// Buffer allocation of the image library. Every pixel buffer comes from here so
// that tests can make allocations fail on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Vum::Rastro::detail {

// A zero-filled byte array freed with delete[]; null when memory runs out.
uint8_t* allocZeroed(size_t bytes) noexcept;

// The same without the clearing, for a caller that writes every byte itself.
uint8_t* allocUncleared(size_t bytes) noexcept;

// Frees a buffer made with new[], or keeps a large one from allocZeroed or
// allocUncleared for the next allocation of about its size (a fresh buffer costs a
// page fault per page on first touch).
void releaseBuffer(uint8_t* buffer) noexcept;

// Frees every kept buffer.
void dropKeptBuffers() noexcept;

// The bytes of the large buffers kept for reuse now (allocated, but held by no image).
size_t keptBufferBytes() noexcept;

// Allocation of a library object without throwing; null when memory runs out.
template <class T>
T* newNothrow() noexcept;

// True when the next allocation must fail (consumes one step of the countdown).
bool allocationShouldFail() noexcept;

// Test hook: let `okCount` further allocations succeed, then fail every later
// one until reset with a negative count.
void failAllocationsAfter(int okCount) noexcept;

template <class T>
T* newNothrow() noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T();
}

}  // namespace Vum::Rastro::detail
