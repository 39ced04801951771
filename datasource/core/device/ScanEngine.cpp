// The scan data's buffer pool.
#include "device/ScanEngine.h"

void CChunkPool::Return::operator()(uint8_t* buffer) const {
    if (pool)
        pool->Give(buffer);
    else
        delete[] buffer;
}

CChunkPool::~CChunkPool() {
    Trim();
}

// Each buffer's deleter holds a shared_ptr to the pool, so the pool must itself be owned by a
// shared_ptr, and it lives until the last buffer handed out is gone. The destructor therefore
// finds no buffer still in use.
CChunkPool::Buffer CChunkPool::Acquire() {
    {
        std::lock_guard lock(mMutex);
        if (!mFree.empty()) {
            uint8_t* buffer = mFree.back();
            mFree.pop_back();
            return Buffer(buffer, Return{shared_from_this()});
        }
    }
    // Not value-initialised: the reader overwrites what it uses.
    return Buffer(new uint8_t[kChunkSize], Return{shared_from_this()});
}

// Runs from the buffer's deleter, on whichever thread drops the chunk. With mKeep 4 and four
// buffers already free, a fifth is deleted, outside the lock.
void CChunkPool::Give(uint8_t* buffer) {
    {
        std::lock_guard lock(mMutex);
        if (mFree.size() < mKeep) {
            mFree.push_back(buffer);  // within the reserved capacity
            return;
        }
    }
    delete[] buffer;
}

void CChunkPool::Trim() {
    std::vector<uint8_t*> free;
    {
        std::lock_guard lock(mMutex);
        free.swap(mFree);
    }
    for (uint8_t* buffer : free)
        delete[] buffer;
}

std::size_t CChunkPool::FreeCount() const {
    std::lock_guard lock(mMutex);
    return mFree.size();
}
