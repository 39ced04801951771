// The image-processing thread of CHalvZT: one page from the page list into the side
// buffers, from which ReadLines delivers rows.
//
// This form passes the raw page on unprocessed: each side's rows are its scan lines as
// read (the plane lines of one side one after the other, 8 bits), in bands of whatever
// whole lines have arrived. The band loop through the image library's chains replaces
// it (PassRawPage); the contract around it stays:
//   - the page comes from TakeProcessingPage and is cleared with ClearProcessingPage;
//   - chunk data taken lowers the pending bytes (ConsumePendingBytes);
//   - a side's fields are set and its images appended under its mutex, then
//     SignalEngine;
//   - a stop marker sets the stop state 2 and the scanner error 0x400000, an error
//     marker its code as the scanner error, 0x90000000 at the page's end likewise;
//   - the running flag is cleared last, without waiting for the reader (pages are
//     shared, the reader's later appends are safe), so that ReadLines and ScanPage
//     see the page's end at once.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "device/HalvZT.h"

namespace sc = ztq::scanner;
using Vum::Rastro::CImg;

namespace {

struct RawLayout {
    uint32_t sides;      // sides in one scan line
    uint32_t width;      // pixels per side
    uint32_t planes;     // 3 colour, 1 gray
    uint64_t sideBytes;  // one side's row
    uint64_t lineBytes;  // one scan line as read
};

// One side's rows from whole scan lines: plane lines are front half, then back half.
void SplitLines(const RawLayout& l, const uint8_t* lines, uint32_t count, uint32_t side, uint8_t* out) {
    for (uint32_t row = 0; row < count; ++row) {
        const uint8_t* line = lines + row * l.lineBytes;
        for (uint32_t plane = 0; plane < l.planes; ++plane)
            std::memcpy(out + row * l.sideBytes + plane * l.width,
                        line + (uint64_t(plane) * l.sides + side) * l.width, l.width);
    }
}

}  // namespace

void CHalvZT::ImageProcessing() {
    const tagScanParam p = mSession.param;
    RawLayout layout;
    layout.sides = (p.ulSideMode == 2 || p.bFolio || p.bReserved) ? 2 : 1;
    layout.width = uint32_t(uint64_t(mSession.ulMaxWidth) * p.ulScanXRes / 1200);
    layout.planes = p.ulChannels == 2 ? 3 : 1;
    layout.sideBytes = uint64_t(layout.width) * layout.planes;
    layout.lineBytes = layout.sideBytes * layout.sides;

    uint32_t error = 0;
    try {
        PageEntryPtr page = TakeProcessingPage();
        if (!page || layout.lineBytes == 0 || layout.sideBytes > 0x7FFFFFFF) {
            error = sc::kErrSequence;
        } else {
            for (uint32_t s = 0; s < layout.sides; ++s) {
                SSideBuffer& side = Side(int(s));
                std::lock_guard lock(*side.pMutex);
                side.ulBytesPerRow = uint32_t(layout.sideBytes);
                side.ulWidth = layout.width;
                side.ulRows = p.ulRawRows;
                side.ulPixelType = p.ulChannels == 2 ? 2 : 1;
                side.ulDetectedResolution = 0;
                side.bBlank = 0;
                side.dPageStartTime = page->dStartTime;
            }
            std::vector<uint8_t> carry;  // a scan line split across chunks
            bool doubleFeed = false;
            for (;;) {
                SDataChunk chunk;
                {
                    std::unique_lock lock(page->mutex);
                    page->chunkAdded.wait(lock, [&] { return !page->chunks.empty() || !IsReaderRunning(); });
                    if (page->chunks.empty()) {
                        error = GetScannerError() ? GetScannerError() : uint32_t(sc::kErrNoMemory);
                        break;  // the reader ended without this page's end
                    }
                    chunk = std::move(page->chunks.front());
                    page->chunks.pop_front();
                }
                if (chunk.IsMarker()) {
                    if (chunk.ulStatus == kChunkFrontStreamEnd && chunk.ulState == kChunkData)
                        continue;
                    if (chunk.ulState == kChunkStopped) {
                        SetStopSeen();
                        error = sc::kErrStopped;
                    } else if (chunk.ulState == kChunkError) {
                        error = chunk.ulStatus;
                    }
                    break;
                }
                if ((chunk.ulStatus & kChunkDoubleFeedEnd) == kChunkDoubleFeedEnd)
                    doubleFeed = true;

                // Whole lines: the carried one completed first, then those of the chunk.
                const uint8_t* data = chunk.Data();
                uint64_t left = chunk.Unconsumed();
                const bool carried = !carry.empty();
                if (carried) {
                    const uint64_t need = layout.lineBytes - carry.size();
                    const uint64_t take = std::min(need, left);
                    carry.insert(carry.end(), data, data + take);
                    data += take;
                    left -= take;
                }
                const bool carryDone = carried && carry.size() == layout.lineBytes;
                const uint32_t whole = uint32_t(left / layout.lineBytes);
                const uint32_t rows = whole + (carryDone ? 1 : 0);
                if (rows > 0) {
                    for (uint32_t s = 0; s < layout.sides; ++s) {
                        auto band = std::make_unique<CImg>();
                        if (!band->createImg(int32_t(layout.sideBytes), int32_t(rows),
                                             int32_t(layout.sideBytes), 8, 1, 0, int32_t(p.ulScanXRes),
                                             int32_t(p.ulScanYRes)))
                            throw std::bad_alloc();
                        uint8_t* out = static_cast<Vum::tagIMAGEINFO*>(*band)->lpImage;
                        if (carryDone) {
                            SplitLines(layout, carry.data(), 1, s, out);
                            out += layout.sideBytes;
                        }
                        SplitLines(layout, data, whole, s, out);
                        SSideBuffer& side = Side(int(s));
                        std::lock_guard lock(*side.pMutex);
                        side.images.push_back(SSideImage{std::move(band), 0});
                    }
                    SignalEngine();
                }
                if (carryDone)
                    carry.clear();
                const uint64_t rest = left - uint64_t(whole) * layout.lineBytes;
                carry.insert(carry.end(), data + uint64_t(whole) * layout.lineBytes,
                             data + uint64_t(whole) * layout.lineBytes + rest);
                ConsumePendingBytes(chunk.Unconsumed());
            }
            if (error == 0 && doubleFeed)
                error = sc::kErrDoubleFeedContinue;
        }
    } catch (const std::bad_alloc&) {
        error = sc::kErrNoMemory;
    }
    SetFirstScannerError(error);
    ClearProcessingPage();
    mProcessingRunning.store(false);
    SignalEngine();
}
