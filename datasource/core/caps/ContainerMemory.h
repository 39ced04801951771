// Memory for native capability containers: the blocks the data source hands to a client
// and reads from one. Blocks come from the manager that loaded the data source, so the
// client can free them with its own manager calls.
//
//   containerMemory()                   the allocator in use
//   setContainerMemory                  installs one (from DAT_ENTRYPOINT)
//   containerMemoryFromEntryPoint       the allocator a TWAIN 2 manager hands over
//   managerContainerMemory              our own manager's exports, when it is loaded
//
// Only our own manager can say how large a block is; with another manager the size of a
// client's container is unknown and only its own fields bound what is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "twain/TWAIN.h"

namespace ztq::ds {

using DSM_MEMSIZE = TW_UINT32 (*)(TW_HANDLE handle);

struct ContainerMemory {
    DSM_MEMALLOCATE allocate = nullptr;
    DSM_MEMFREE free = nullptr;
    DSM_MEMLOCK lock = nullptr;
    DSM_MEMUNLOCK unlock = nullptr;
    // Bytes a block was allocated with, 0 when the block is not the allocator's own;
    // null when the allocator cannot tell at all.
    DSM_MEMSIZE size = nullptr;

    bool isComplete() const { return allocate && free && lock && unlock; }
};

// The allocator in use: the one installed last, else our manager's when that is loaded in
// this process, else the C heap (calloc and free, sizes unknown).
const ContainerMemory& containerMemory();

// Installs `memory` for every later container; an incomplete one (a function missing)
// restores the default.
void setContainerMemory(const ContainerMemory& memory);

// The entry point's four functions. The size query is taken from our manager only when
// the entry point's allocator is our manager's.
ContainerMemory containerMemoryFromEntryPoint(const TW_ENTRYPOINT& entryPoint);

// Our manager's DSM_Mem* exports found in this process (all five), or an empty record.
ContainerMemory managerContainerMemory();

// A new block of `size` bytes from `memory`, zeroed, then filled by `fill` while it is
// locked; null when no block can be had.
TW_HANDLE makeFilledBlock(TW_UINT32 size, const std::function<void(uint8_t*)>& fill,
                          const ContainerMemory& memory = containerMemory());

// One locked block: the bytes and, when the allocator knows it, their count. Unlocks on
// destruction.
class LockedContainer {
public:
    explicit LockedContainer(TW_HANDLE handle, const ContainerMemory& memory = containerMemory());
    ~LockedContainer();
    LockedContainer(const LockedContainer&) = delete;
    LockedContainer& operator=(const LockedContainer&) = delete;

    uint8_t* bytes() const { return mBytes; }
    // True when `count` bytes from `offset` lie inside the block. Checked against the
    // block's size when the allocator knows it; a block of unknown size (another
    // manager's, or one the client made itself) only has to be present.
    bool holds(uint64_t offset, uint64_t count) const;
    bool sizeKnown() const { return mSizeKnown; }
    uint64_t size() const { return mSize; }

private:
    ContainerMemory mMemory;
    TW_HANDLE mHandle;
    uint8_t* mBytes = nullptr;
    uint64_t mSize = 0;
    bool mSizeKnown = false;
};

}  // namespace ztq::ds
