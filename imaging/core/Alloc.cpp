#include "core/Alloc.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Vum::Rastro::detail {

namespace {

std::atomic<int> g_okBeforeFailure{-1};
std::atomic<size_t> g_keptBytes{0};  // KeptBuffers::total, readable without the lock

// Buffers of whole pages kept between pages: a few, a bounded total.
constexpr size_t kKeepFrom = size_t{1} << 20;
constexpr size_t kKeptBytes = size_t{768} << 20;
constexpr size_t kKeptCount = 64;
// Up to this much of it stays resident; lending pages to the system costs a walk
// over every page when given back and again when first written, so only the
// buffers past it are lent.
constexpr size_t kResidentBytes = size_t{256} << 20;

struct Kept {
    uint8_t* buffer;
    size_t bytes;
    bool lent;
};

struct KeptBuffers {
    std::mutex mutex;
    // The sizes of the large buffers handed out, so that one given back is reused
    // only for what it can hold; the oldest entry gives way when all are taken.
    static constexpr size_t kSized = 256;
    Kept sized[kSized] = {};
    size_t nextSized = 0;
    Kept slots[kKeptCount] = {};
    size_t count = 0;  // slots[0..count) in the order given back
    size_t total = 0;
    size_t resident = 0;  // of total, the bytes not lent

    void removeAt(size_t i) {
        total -= slots[i].bytes;
        g_keptBytes.store(total, std::memory_order_relaxed);
        if (!slots[i].lent) {
            resident -= slots[i].bytes;
        }
        for (size_t j = i + 1; j < count; ++j) {
            slots[j - 1] = slots[j];
        }
        --count;
    }
};

KeptBuffers& kept() {
    static KeptBuffers* k = new KeptBuffers;  // outlives every image freed at exit
    return *k;
}

// A kept buffer's whole pages may be taken back by the system while it waits (they
// then read as zero); left alone they are reused as they are, without a fault.
void lendPages(uint8_t* buffer, size_t bytes) noexcept {
#ifdef MADV_FREE
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_FREE);
    }
#else
    (void)buffer;
    (void)bytes;
#endif
}

// The smallest kept buffer of at least `bytes` and at most twice that, or null.
uint8_t* takeKept(size_t bytes) noexcept {
    if (bytes < kKeepFrom) {
        return nullptr;
    }
    KeptBuffers& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    size_t best = k.count;
    for (size_t i = 0; i < k.count; ++i) {
        const size_t have = k.slots[i].bytes;
        if (have >= bytes && have / 2 <= bytes && (best == k.count || have < k.slots[best].bytes)) {
            best = i;
        }
    }
    if (best == k.count) {
        return nullptr;
    }
    uint8_t* buffer = k.slots[best].buffer;
    k.removeAt(best);
    return buffer;
}

}  // namespace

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

namespace {

// Notes the size of a large buffer just made.
uint8_t* sized(uint8_t* buffer, size_t bytes) noexcept {
    if (buffer == nullptr || bytes < kKeepFrom) {
        return buffer;
    }
    KeptBuffers& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (Kept& s : k.sized) {
        if (s.buffer == buffer) {  // a buffer freed without releaseBuffer left it
            s.bytes = bytes;
            return buffer;
        }
    }
    k.sized[k.nextSized] = {buffer, bytes, false};
    k.nextSized = (k.nextSized + 1) % KeptBuffers::kSized;
    return buffer;
}

}  // namespace

uint8_t* allocZeroed(size_t bytes) noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    if (uint8_t* buffer = takeKept(bytes)) {
        std::memset(buffer, 0, bytes);
        return sized(buffer, bytes);
    }
    return sized(new (std::nothrow) uint8_t[bytes](), bytes);
}

uint8_t* allocUncleared(size_t bytes) noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    if (uint8_t* buffer = takeKept(bytes)) {
        return sized(buffer, bytes);
    }
    return sized(new (std::nothrow) uint8_t[bytes], bytes);
}

void releaseBuffer(uint8_t* buffer) noexcept {
    if (buffer == nullptr) {
        return;
    }
    uint8_t* dropped[kKeptCount + 1] = {};
    size_t drops = 0;
    {
        KeptBuffers& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        size_t bytes = 0;
        for (Kept& s : k.sized) {
            if (s.buffer == buffer) {
                bytes = s.bytes;
                s = {};
                break;
            }
        }
        // Buffers made here but freed elsewhere leave their entry behind; the address
        // may since hold a smaller block, which must never be kept at the old size.
        if (bytes != 0 && ::malloc_usable_size(buffer) < bytes) {
            bytes = 0;
        }
        if (bytes < kKeepFrom || bytes > kKeptBytes) {
            dropped[drops++] = buffer;  // not one of ours, or too large to keep
            bytes = 0;
        }
        // The longest kept go first to make room.
        while (bytes != 0 && (k.count == kKeptCount || k.total + bytes > kKeptBytes)) {
            dropped[drops++] = k.slots[0].buffer;
            k.removeAt(0);
        }
        if (bytes != 0) {
            const bool lend = k.resident + bytes > kResidentBytes;
            if (lend) {
                lendPages(buffer, bytes);
            } else {
                k.resident += bytes;
            }
            k.slots[k.count++] = {buffer, bytes, lend};
            k.total += bytes;
            g_keptBytes.store(k.total, std::memory_order_relaxed);
        }
    }
    for (size_t i = 0; i < drops; ++i) {
        delete[] dropped[i];
    }
}

size_t keptBufferBytes() noexcept {
    return g_keptBytes.load(std::memory_order_relaxed);
}

void dropKeptBuffers() noexcept {
    uint8_t* dropped[kKeptCount] = {};
    size_t drops = 0;
    {
        KeptBuffers& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        while (k.count > 0) {
            dropped[drops++] = k.slots[0].buffer;
            k.removeAt(0);
        }
    }
    for (size_t i = 0; i < drops; ++i) {
        delete[] dropped[i];
    }
}

}  // namespace Vum::Rastro::detail
