// Container memory: the installed allocator, our manager's exports and locked blocks.
#include "caps/ContainerMemory.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace ztq::ds {
namespace {

TW_HANDLE heapAllocate(TW_UINT32 size) {
    return std::calloc(1, size == 0 ? 1 : size);
}

void heapFree(TW_HANDLE handle) {
    std::free(handle);
}

TW_MEMREF heapLock(TW_HANDLE handle) {
    return handle;
}

void heapUnlock(TW_HANDLE) {}

template <typename F>
F lookUp(const char* name) {
    // RTLD_DEFAULT searches only what is already loaded in the process, so nothing is loaded here.
    // A missing name gives null, which later makes the record incomplete. The cast is unchecked: F
    // must match the real signature of the export.
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

bool sameLibrary(const void* a, const void* b) {
    Dl_info infoA{};
    Dl_info infoB{};
    // dladdr returns 0 for an address that lies in no loaded library. That case and null both
    // answer false, so two unknown addresses never count as the same library.
    return a != nullptr && b != nullptr && ::dladdr(a, &infoA) != 0 && ::dladdr(b, &infoB) != 0 &&
           infoA.dli_fbase == infoB.dli_fbase;
}

ContainerMemory& installed() {
    // Starts with all functions null, so containerMemory goes to the fallback until a complete
    // allocator is installed.
    static ContainerMemory memory;
    return memory;
}

const ContainerMemory& fallback() {
    // The choice is made once, on first use. A manager loaded into the process after that does not
    // replace the C heap chosen here.
    static const ContainerMemory memory = [] {
        ContainerMemory manager = managerContainerMemory();
        return manager.isComplete() ? manager
                                    : ContainerMemory{heapAllocate, heapFree, heapLock, heapUnlock, nullptr};
    }();
    return memory;
}

}  // namespace

const ContainerMemory& containerMemory() {
    const ContainerMemory& memory = installed();
    return memory.isComplete() ? memory : fallback();
}

void setContainerMemory(const ContainerMemory& memory) {
    installed() = memory.isComplete() ? memory : ContainerMemory{};
}

ContainerMemory containerMemoryFromEntryPoint(const TW_ENTRYPOINT& entryPoint) {
    ContainerMemory memory{entryPoint.DSM_MemAllocate, entryPoint.DSM_MemFree, entryPoint.DSM_MemLock,
                           entryPoint.DSM_MemUnlock, nullptr};
    // Our manager hands out its own internal functions, so the allocator is recognised
    // by the library it lives in.
    const ContainerMemory manager = managerContainerMemory();
    // The size stays null when the libraries differ, and LockedContainer then treats each block's
    // length as unknown.
    if (manager.size != nullptr && sameLibrary(reinterpret_cast<const void*>(manager.size),
                                               reinterpret_cast<const void*>(memory.allocate))) {
        memory.size = manager.size;
    }
    return memory;
}

TW_HANDLE makeFilledBlock(TW_UINT32 size, const std::function<void(uint8_t*)>& fill,
                          const ContainerMemory& memory) {
    TW_HANDLE handle = memory.allocate(size);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(memory.lock(handle));
    if (bytes == nullptr) {
        memory.free(handle);
        return nullptr;
    }
    std::memset(bytes, 0, size);
    fill(bytes);
    memory.unlock(handle);
    return handle;
}

ContainerMemory managerContainerMemory() {
    ContainerMemory memory{lookUp<DSM_MEMALLOCATE>("DSM_MemAllocate"), lookUp<DSM_MEMFREE>("DSM_MemFree"),
                           lookUp<DSM_MEMLOCK>("DSM_MemLock"), lookUp<DSM_MEMUNLOCK>("DSM_MemUnlock"),
                           lookUp<DSM_MEMSIZE>("DSM_MemSize")};
    return memory.isComplete() && memory.size != nullptr ? memory : ContainerMemory{};
}

// The record is copied into mMemory, so the destructor unlocks with the allocator that locked even
// if another is installed in between.
LockedContainer::LockedContainer(TW_HANDLE handle, const ContainerMemory& memory)
    : mMemory(memory), mHandle(handle) {
    if (mHandle == nullptr || !mMemory.isComplete()) {
        return;
    }
    mBytes = static_cast<uint8_t*>(mMemory.lock(mHandle));
    if (mBytes != nullptr && mMemory.size != nullptr) {
        mSize = mMemory.size(mHandle);
        mSizeKnown = mSize != 0;
    }
}

LockedContainer::~LockedContainer() {
    if (mBytes != nullptr) {
        mMemory.unlock(mHandle);
    }
}

bool LockedContainer::holds(uint64_t offset, uint64_t count) const {
    if (mBytes == nullptr) {
        return false;
    }
    // Comparing with mSize - offset avoids the overflow that offset + count could have. With mSize
    // 16, offset 8 and count 8 pass and count 9 fails; offset 20 is refused before the subtraction
    // could wrap.
    return !mSizeKnown || (offset <= mSize && count <= mSize - offset);
}

}  // namespace ztq::ds
