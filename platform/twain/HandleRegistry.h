// 32-bit handles for objects whose address has to travel in a 32-bit TWAIN field
// (TW_CALLBACK.RefCon, TW_IDENTITY.Id), where a pointer does not fit on 64-bit.
//
//   HandleRegistry<T> r;
//   TW_UINT32 h = r.add(&object);   // non-zero, not reused while the registry lives
//   T* p = r.find(h);               // null once removed, or for an unknown handle
//   r.remove(h);
//
// Thread-safe. The registry does not own the objects: remove a handle before its object
// goes.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ztq::twain {

template <typename T>
class HandleRegistry {
public:
    std::uint32_t add(T* object) {
        std::lock_guard lock(mMutex);
        do {
            ++mLast;
        } while (mLast == 0 || mObjects.count(mLast) != 0);
        mObjects.emplace(mLast, object);
        return mLast;
    }

    T* find(std::uint32_t handle) const {
        std::lock_guard lock(mMutex);
        auto it = mObjects.find(handle);
        return it == mObjects.end() ? nullptr : it->second;
    }

    void remove(std::uint32_t handle) {
        std::lock_guard lock(mMutex);
        mObjects.erase(handle);
    }

private:
    mutable std::mutex mMutex;
    std::unordered_map<std::uint32_t, T*> mObjects;
    std::uint32_t mLast = 0;
};

}  // namespace ztq::twain
