// Native capability containers as a client builds and reads them, in blocks of the
// data source's container memory.
//
//   ContainerBytes            bytes of a container under construction (little-endian)
//   ContainerBytes::toHandle  the bytes in a new block (optionally of another size)
//   BlockBytes                the whole block behind a handle, then frees it
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "caps/ContainerMemory.h"
#include "twain/TWAIN.h"

namespace ztq::ds::test {

class ContainerBytes {
public:
    ContainerBytes& u16(uint16_t value) { return put(&value, sizeof value); }
    ContainerBytes& u32(uint32_t value) { return put(&value, sizeof value); }
    ContainerBytes& i32(int32_t value) { return put(&value, sizeof value); }
    ContainerBytes& pad(size_t count) {
        mBytes.resize(mBytes.size() + count, 0);
        return *this;
    }
    // A C string in a field of `fieldSize` bytes.
    ContainerBytes& str(const std::string& text, size_t fieldSize) {
        std::vector<uint8_t> field(fieldSize, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), fieldSize));
        return put(field.data(), field.size());
    }
    ContainerBytes& put(const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        mBytes.insert(mBytes.end(), p, p + count);
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return mBytes; }

    // A block of `blockSize` bytes (default: exactly the bytes) that starts with as many
    // of the bytes as fit. The caller frees it with containerMemory().free.
    TW_HANDLE toHandle(size_t blockSize = SIZE_MAX, const ContainerMemory& memory = containerMemory()) const {
        const size_t size = blockSize == SIZE_MAX ? mBytes.size() : blockSize;
        TW_HANDLE handle = memory.allocate(static_cast<TW_UINT32>(size));
        if (handle == nullptr) {
            return nullptr;
        }
        auto* block = static_cast<uint8_t*>(memory.lock(handle));
        std::memcpy(block, mBytes.data(), std::min(size, mBytes.size()));
        memory.unlock(handle);
        return handle;
    }

private:
    std::vector<uint8_t> mBytes;
};

// The bytes of a container the data source made; the block is freed here. Empty for a
// null handle.
inline std::vector<uint8_t> BlockBytes(TW_HANDLE handle, const ContainerMemory& memory = containerMemory()) {
    if (handle == nullptr) {
        return {};
    }
    const auto* block = static_cast<const uint8_t*>(memory.lock(handle));
    std::vector<uint8_t> bytes(block, block + memory.size(handle));
    memory.unlock(handle);
    memory.free(handle);
    return bytes;
}

template <typename T>
T LoadAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

}  // namespace ztq::ds::test
