// The scan engine's data: what the reader thread reads, what the image-processing
// thread makes of it, and what ReadLines hands out.
//
//   CChunkPool    2 MiB buffers for scan data, reused across chunks and pages (a fresh
//                 2 MiB allocation per chunk costs page faults and an unmap each)
//   SDataChunk    one node of a page's chunk list: data, or a marker ending the page
//   SPageEntry    one page the reader started: its chunks in reading order and what the
//                 scanner reported of its geometry
//   SSideBuffer   finished images of one side of the page being delivered
//
// Every page's chunk list ends with one marker (no buffer): state 0 complete, 1 batch
// stopped, 2 error with the code in `ulStatus`. The reader appends under the page's
// mutex and signals `chunkAdded`; the processing thread takes chunks from the front.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Img.h"

inline constexpr uint32_t kChunkSize = 2 * 1024 * 1024;

// Chunk states.
enum : uint32_t {
    kChunkData = 0,  // data, or the marker of a complete page
    kChunkStopped = 1,
    kChunkError = 2,
};

// Chunk status bits of data chunks.
inline constexpr uint32_t kChunkLastOfPage = 0x80000000;
// Last chunk of a page that ended after a double feed in continue mode (bit 31 included).
inline constexpr uint32_t kChunkDoubleFeedEnd = 0x90000000;
// A marker between the front and the back stream of a device-side duplex page.
inline constexpr uint32_t kChunkFrontStreamEnd = 0x20000000;

class CChunkPool : public std::enable_shared_from_this<CChunkPool> {
public:
    // Gives a buffer back to the pool when its chunk goes.
    struct Return {
        std::shared_ptr<CChunkPool> pool;
        void operator()(uint8_t* buffer) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], Return>;

    explicit CChunkPool(std::size_t keep) : mKeep(keep) { mFree.reserve(keep); }
    ~CChunkPool();
    CChunkPool(const CChunkPool&) = delete;
    CChunkPool& operator=(const CChunkPool&) = delete;

    // A kChunkSize buffer, reused when one is free; throws std::bad_alloc.
    Buffer Acquire();
    // Frees the buffers kept for reuse.
    void Trim();
    std::size_t FreeCount() const;

private:
    void Give(uint8_t* buffer);

    const std::size_t mKeep;
    mutable std::mutex mMutex;
    std::vector<uint8_t*> mFree;
};

struct SDataChunk {
    uint32_t ulLength = 0;      // bytes of data in the buffer
    uint32_t ulConsumed = 0;    // bytes the processing thread took already
    CChunkPool::Buffer buffer;  // empty for a marker
    uint32_t ulState = kChunkData;
    // Data chunks: kChunkLastOfPage, kChunkDoubleFeedEnd, kChunkFrontStreamEnd (a marker
    // without data); error markers: the error code.
    uint32_t ulStatus = 0;

    bool IsMarker() const { return !buffer; }
    uint32_t Unconsumed() const { return ulLength - ulConsumed; }
    const uint8_t* Data() const { return buffer.get() + ulConsumed; }
};

struct SPageEntry {
    std::mutex mutex;                    // guards `chunks`
    std::condition_variable chunkAdded;  // signalled with the mutex after each append
    std::deque<SDataChunk> chunks;
    // From the scanner in the geometry modes (READ kinds 1, 2, 3), else 0.
    uint32_t ulPageLength = 0;  // 0xFFFFFFFF unknown
    uint32_t ulLength2 = 0;
    uint32_t aulGeometry[4] = {};
    double dStartTime = 0;  // absolute time at which the reader began the page
};
using PageEntryPtr = std::shared_ptr<SPageEntry>;

// One finished band of a side and the bytes of it delivered already.
struct SSideImage {
    std::unique_ptr<Vum::Rastro::CImg> image;
    uint32_t ulConsumed = 0;
};

struct SSideBuffer {
    std::unique_ptr<std::mutex> pMutex;  // guards everything below; exists while a session is open
    uint32_t ulBytesPerRow = 0;          // lSync of the images
    uint32_t ulPixelType = 0;            // 0 black-and-white, 1 gray, 2 colour
    uint32_t ulWidth = 0;
    uint32_t ulRows = 0;
    uint32_t ulDetectedResolution = 0;
    uint8_t bBlank = 0;
    uint8_t bReserved = 0;
    std::deque<SSideImage> images;  // in page order
    double dPageStartTime = 0;      // start time of the page these images belong to
};
