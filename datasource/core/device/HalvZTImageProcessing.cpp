// The image-processing thread of CHalvZT: one page from the page list through the
// image library's chains into the side buffers, from which ReadLines delivers rows.
//
// A page is cut into bands of the whole lines that have arrived (about 2 MiB a side
// at most). A page whose data is all there at once goes through the whole-page entry;
// otherwise first, middle... and last. The library collects the bands and hands the
// finished page out of the last call. The records are built for the first band and
// kept for the rest of the page.
//
// Contract with the engine: the page comes from TakeProcessingPage and is cleared
// with ClearProcessingPage; chunk data taken lowers the pending bytes; a side's fields
// are set and its images appended under its mutex, then SignalEngine; the running flag
// is cleared last, without waiting for the reader (pages are shared, the reader's
// later appends are safe), so that ReadLines and ScanPage see the page's end at once.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "device/HalvZT.h"
#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"
#include "pipeline/RastroZTQ417.h"

namespace sc = ztq::scanner;
namespace rz = Vum::Rastro::ZTQ417;
using Vum::Rastro::CImg;

namespace {

constexpr uint64_t kBandBytesPerSide = 2 * 1024 * 1024;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// Settings whose page length and margins come from the scanner after the page.
bool UsesPageLength(const tagScanParam& p) {
    return p.bAutoSize || p.bDeskew || p.bRemoveShadow || p.bColorSaturation || p.bRotateFeedingDirection;
}

// What the chunk list holds now, counted from its front.
struct SChunkCount {
    uint64_t bytes = 0;       // unconsumed data counted
    bool streamEnd = false;   // the count reaches the end of the current stream
    bool doubleFeed = false;  // the page ended after a double feed in continue mode
    bool stopped = false;
    uint32_t error = 0;
};

// Under the page's mutex. A leading front-stream marker is removed (`switched`).
SChunkCount CountChunks(std::deque<SDataChunk>& chunks, uint64_t limit, bool& switched) {
    SChunkCount c;
    if (!chunks.empty() && chunks.front().IsMarker() && chunks.front().ulState == kChunkData &&
        chunks.front().ulStatus == kChunkFrontStreamEnd) {
        chunks.pop_front();
        switched = true;
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const SDataChunk& chunk = chunks[i];
        if (chunk.IsMarker()) {
            if (chunk.ulState == kChunkStopped)
                c.stopped = true;
            else if (chunk.ulState == kChunkError)
                c.error = chunk.ulStatus ? chunk.ulStatus : uint32_t(halvzt::kLibraryFailure);
            else
                c.streamEnd = true;
            break;
        }
        c.bytes += chunk.Unconsumed();
        if ((chunk.ulStatus & kChunkDoubleFeedEnd) == kChunkDoubleFeedEnd)
            c.doubleFeed = true;
        if (chunk.ulStatus & kChunkLastOfPage) {
            c.streamEnd = true;
            break;
        }
        if (i + 1 < chunks.size() && chunks[i + 1].IsMarker() && chunks[i + 1].ulState == kChunkData) {
            c.streamEnd = true;  // the front stream's end, or the page's
            break;
        }
        if (c.bytes > limit)
            break;
    }
    return c;
}

// Under the page's mutex: `bytes` from the front of the list into dst; used-up chunks
// go (their buffers back to the pool), a partly used one stays first.
void TakeChunkData(std::deque<SDataChunk>& chunks, uint8_t* dst, uint64_t bytes) {
    while (!chunks.empty() && !chunks.front().IsMarker()) {
        SDataChunk& chunk = chunks.front();
        if (bytes == 0 && chunk.Unconsumed() != 0)
            break;
        const uint64_t take = std::min<uint64_t>(bytes, chunk.Unconsumed());
        if (take > 0)
            std::memcpy(dst, chunk.Data(), take);
        dst += take;
        bytes -= take;
        chunk.ulConsumed += uint32_t(take);
        if (chunk.Unconsumed() == 0)
            chunks.pop_front();
    }
}

// Data bytes of the page's data chunks up to its last one.
uint64_t PageDataBytes(SPageEntry& page) {
    std::lock_guard lock(page.mutex);
    uint64_t bytes = 0;
    for (const SDataChunk& chunk : page.chunks) {
        if (chunk.IsMarker())
            continue;
        bytes += chunk.ulLength;
        if (chunk.ulStatus & kChunkLastOfPage)
            break;
    }
    return bytes;
}

}  // namespace

uint32_t CHalvZT::ProcessPage(SPageEntry& page, tagScanParam& p, bool& doubleFeed) {
    const bool deviceSide = mSession.bDeviceSideMode != 0;
    const halvzt::SBandLayout layout = halvzt::BandLayoutOf(p, mSession.ulMaxWidth);
    const uint32_t sides = layout.ulSides;
    const uint64_t lineBytes = uint64_t(layout.ulRawLineBytes) * sides;  // one scan line, all sides
    if (layout.ulRawWidth == 0 || lineBytes == 0 || lineBytes > 0x7FFFFFFF)
        return sc::kErrSequence;

    // The back sensor reads its lines that much later in a raw duplex scan.
    uint32_t lineOffset = 0;
    if (!deviceSide && sides == 2 && !p.bAutoSize && !p.bRemoveShadow && !p.bRotateFeedingDirection)
        lineOffset = uint32_t(std::abs(rz::getOffset(int32_t(p.ulScanYRes))));

    uint32_t length = page.ulPageLength;
    uint32_t length2 = page.ulLength2;
    const std::array<uint32_t, 4> geometry = {page.aulGeometry[0], page.aulGeometry[1], page.aulGeometry[2],
                                              page.aulGeometry[3]};
    if (UsesPageLength(p)) {
        if (length == kUnknownLength) {
            const uint64_t rows = PageDataBytes(page) / lineBytes;
            length =
                uint32_t(std::min<uint64_t>(rows * 1200 / std::max(p.ulScanYRes, 1u), kUnknownLength - 1));
            length2 = length - std::min(length, geometry[1] + geometry[3]);
        } else if (length == 0) {
            // No length from the scanner: a page that ended in an error or a stop ends here.
            std::lock_guard lock(page.mutex);
            for (const SDataChunk& chunk : page.chunks) {
                if (chunk.ulState == kChunkError)
                    return chunk.ulStatus;
                if (chunk.ulState == kChunkStopped) {
                    SetStopSeen();
                    return sc::kErrStopped;
                }
            }
        }
    } else {
        length = 0;
    }

    uint32_t rowsLeft = p.ulRawRows;
    if (length != 0) {
        if (p.bAutoSize || p.bRemoveShadow || p.bRotateFeedingDirection) {
            rowsLeft = uint32_t(uint64_t(length) * p.ulScanYRes / 1200);
            p.ulRawRows = rowsLeft;
        }
        if (p.bAutoSize)
            p.ulOutRows = uint32_t(uint64_t(p.ulResolution) * length2 / 1200);
    }
    rowsLeft += lineOffset;

    std::unique_ptr<halvzt::CHalvZTFilterRecords> records;
    uint32_t state = 1;
    bool backStream = false;
    for (;;) {
        SChunkCount count;
        CImg bandFront, bandBack;
        uint32_t bandState = 0;
        uint32_t bandRows = 0;
        {
            std::unique_lock lock(page.mutex);
            for (;;) {
                bool switched = false;
                const bool readerEnded = !IsReaderRunning();  // before looking: its chunks are all there
                count = CountChunks(page.chunks, kBandBytesPerSide * sides, switched);
                if (switched)
                    backStream = true;
                doubleFeed = doubleFeed || count.doubleFeed;
                if (count.error)
                    return count.error;
                if (count.stopped) {
                    SetStopSeen();
                    return sc::kErrStopped;
                }
                if (deviceSide) {
                    if (count.bytes > 0 || count.streamEnd)
                        break;
                } else {
                    const uint64_t lines = count.bytes / lineBytes;
                    if (lines >= rowsLeft || count.streamEnd) {
                        bandRows = uint32_t(std::min<uint64_t>(lines, rowsLeft));
                        break;
                    }
                    // Until the stream's end is seen one whole line stays back, so
                    // that the last band is never empty.
                    if (lines > 1) {
                        bandRows = uint32_t(lines - 1);
                        break;
                    }
                }
                if (readerEnded)
                    return GetScannerError() ? GetScannerError() : uint32_t(halvzt::kLibraryFailure);
                page.chunkAdded.wait_for(lock, std::chrono::milliseconds(100));
            }

            bool last = false;
            if (deviceSide) {
                // One JPEG piece of the current stream.
                const bool finalStream = sides == 1 || backStream;
                last = count.streamEnd && finalStream;
                if (count.bytes == 0 && !last) {
                    TakeChunkData(page.chunks, nullptr, 0);
                    continue;  // an empty end of the front stream: on to the back
                }
                if (count.bytes > 0x7FFFFFFF)
                    count.bytes = 0x7FFFFFFF;
                CImg& band = backStream ? bandBack : bandFront;
                if (!band.createJpg(int32_t(layout.ulRawWidth), 8, int32_t(layout.ulSamples),
                                    int32_t(p.ulScanXRes), int32_t(p.ulScanYRes), uint32_t(count.bytes)))
                    return sc::kErrImageCreate;
                TakeChunkData(page.chunks, static_cast<Vum::tagIMAGEINFO*>(band)->lpImage, count.bytes);
                ConsumePendingBytes(count.bytes);
            } else {
                if (bandRows == 0)
                    return state == 1 ? uint32_t(halvzt::kLibraryFailure) : uint32_t(0);
                last = bandRows == rowsLeft || count.streamEnd;
                if (!bandFront.createImg(int32_t(layout.ulRawWidth * sides), int32_t(bandRows),
                                         int32_t(layout.ulRawWidth * sides), 8, int32_t(layout.ulSamples),
                                         Vum::LINE_ORDER, int32_t(p.ulScanXRes), int32_t(p.ulScanYRes)))
                    return sc::kErrImageCreate;
                const uint64_t bytes = uint64_t(bandRows) * lineBytes;
                TakeChunkData(page.chunks, static_cast<Vum::tagIMAGEINFO*>(bandFront)->lpImage, bytes);
                ConsumePendingBytes(bytes);
                if (count.streamEnd && uint64_t(bandRows) * lineBytes < count.bytes) {
                    // A part line at the stream's end belongs to no row.
                    std::vector<uint8_t> rest(count.bytes - bytes);
                    TakeChunkData(page.chunks, rest.data(), rest.size());
                    ConsumePendingBytes(rest.size());
                }
            }
            bandState = last ? (state == 1 ? 0 : 3) : state;
        }

        if (bandState == 0 || bandState == 1) {
            records = std::make_unique<halvzt::CHalvZTFilterRecords>();
            halvzt::SFilterRecordSource source;
            source.band = *static_cast<Vum::tagIMAGEINFO*>(bandFront.isNull() ? bandBack : bandFront);
            source.band.lpImage = nullptr;
            source.ulMaxWidth = mSession.ulMaxWidth;
            source.ulMaxLength = mSession.ulMaxLength;
            source.ulLength2 = length2;
            source.geometry = geometry;
            source.bRowsProtected = IsImageBufferProtected();
            source.bDeviceSide = deviceSide;
            records->Build(p, source);
        }
        CImg outFront, outBack;
        if (uint32_t rc = halvzt::RunBandFilter(
                bandState, sides, deviceSide, outFront, outBack, bandFront, bandBack, *records,
                mFilterEntries ? *mFilterEntries : halvzt::LibraryFilterEntries()))
            return rc;
        bandFront.deleteImg();
        bandBack.deleteImg();
        rowsLeft -= std::min(rowsLeft, bandRows);

        CImg* outs[2] = {&outFront, &outBack};
        for (uint32_t s = 0; s < sides; ++s)
            AppendSideImage(int(s), *outs[s], p, page.dStartTime, records->BlankResult(int(s)));
        if (bandState == 0 || bandState == 3)
            return 0;
        state = 2;
    }
}

void CHalvZT::AppendSideImage(int s, CImg& out, const tagScanParam& p, double startTime, uint8_t blank) {
    const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(out);
    if (out.isNull() || info.lpImage == nullptr || info.lWidth <= 0 || info.lHeight <= 0)
        return;  // a collecting band's empty output
    auto image = std::make_unique<CImg>();
    image->attachImg(out);
    const Vum::tagIMAGEINFO& kept = *static_cast<const Vum::tagIMAGEINFO*>(*image);
    SSideBuffer& side = Side(s);
    {
        std::lock_guard lock(*side.pMutex);
        side.dPageStartTime = startTime;
        side.bBlank = blank;
        side.bFiltered = 0;
        // The rows as the library made them: rotated, cut to the found size.
        side.ulWidth = uint32_t(kept.lWidth);
        side.ulRows = uint32_t(kept.lHeight);
        side.ulPixelType = p.ulPixelType;
        if (p.ulPixelType == halvzt::kPixelAuto)
            side.ulPixelType = kept.lBps != 8 ? 0 : (kept.lSpp == 1 ? 1 : 2);
        side.ulDetectedResolution = p.bAutoResolution ? uint32_t(std::max(kept.lXResolution, 0)) : 0;
        side.ulBytesPerRow = uint32_t(kept.lSync);
        side.images.push_back(SSideImage{std::move(image), 0});
    }
    SignalEngine();
}

void CHalvZT::ImageProcessing() {
    tagScanParam p = mSession.param;
    uint32_t error = 0;
    bool doubleFeed = false;
    try {
        rz::setOffset(mSession.bDeviceSideMode ? 0 : int32_t(mSession.ulSensorOffset));
        PageEntryPtr page = TakeProcessingPage();
        error = page ? ProcessPage(*page, p, doubleFeed) : uint32_t(sc::kErrSequence);
        if (page) {
            // Lines past the page's rows were read all the same: they count no more.
            std::lock_guard lock(page->mutex);
            uint64_t rest = 0;
            for (const SDataChunk& chunk : page->chunks)
                rest += chunk.IsMarker() ? 0 : chunk.Unconsumed();
            std::erase_if(page->chunks, [](const SDataChunk& chunk) { return !chunk.IsMarker(); });
            ConsumePendingBytes(rest);
        }
        if (error == 0 && doubleFeed)
            error = sc::kErrDoubleFeedContinue;
    } catch (const std::bad_alloc&) {
        error = sc::kErrNoMemory;
    } catch (...) {
        error = halvzt::kLibraryFailure;
    }
    SetFirstScannerError(error);
    mProcessingResult.store(error);
    ClearProcessingPage();
    mProcessingRunning.store(false);
    SignalEngine();
}

// ---------------------------------------------------------------------------------------
// The buffered page after scanning: final filter and thumbnail

uint32_t CHalvZT::ApplyImageFilter(const ztq::plist::Dictionary* settings) {
    SSideBuffer* side = mCurrentSide.load();
    if (side == nullptr || !side->pMutex)
        return 0;
    try {
        const halvzt::SImageFilterSettings filter =
            settings ? halvzt::ReadImageFilterSettings(*settings) : halvzt::SImageFilterSettings{};
        std::lock_guard lock(*side->pMutex);
        if (side->bFiltered)
            return 0;
        CImg joined;
        if (!side->images.empty()) {
            const Vum::tagIMAGEINFO& first =
                *static_cast<const Vum::tagIMAGEINFO*>(*side->images.front().image);
            if (!joined.createImg(first.lWidth, int32_t(side->ulRows), first.lSync, first.lBps, first.lSpp,
                                  first.ulRGBOrder, first.lXResolution, first.lYResolution))
                return sc::kErrImageCreate;
            Vum::tagIMAGEINFO& to = *static_cast<Vum::tagIMAGEINFO*>(joined);
            uint64_t at = 0;
            for (SSideImage& part : side->images) {
                const Vum::tagIMAGEINFO& from = *static_cast<const Vum::tagIMAGEINFO*>(*part.image);
                const uint64_t n = std::min<uint64_t>(from.lpImage ? from.tImageSize : 0, to.tImageSize - at);
                std::memcpy(to.lpImage + at, from.lpImage, n);
                at += n;
            }
            side->images.clear();
        } else {
            return 0;  // nothing buffered (a blank page left out)
        }
        auto records = std::make_unique<halvzt::CHalvZTFilterRecords>();
        records->BuildFinal(filter, *static_cast<Vum::tagIMAGEINFO*>(joined));
        CImg out;
        if (uint32_t rc = halvzt::RunNormalFilter(out, joined, *records, side == &mSides[0]))
            return rc;
        const Vum::tagIMAGEINFO& result = *static_cast<const Vum::tagIMAGEINFO*>(out);
        side->bFiltered = 1;
        side->bBlank = 0;
        side->ulBytesPerRow = uint32_t(std::max(result.lSync, 0));
        side->ulWidth = uint32_t(std::max(result.lWidth, 0));
        side->ulRows = uint32_t(std::max(result.lHeight, 0));
        if (records->BlankResult(0)) {
            side->bBlank = 1;
            return 0;
        }
        if (!out.isNull()) {
            auto image = std::make_unique<CImg>();
            image->attachImg(out);
            side->images.push_back(SSideImage{std::move(image), 0});
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return sc::kErrNoMemory;
    }
}

uint32_t CHalvZT::GetThumbnailImageInfo(uint32_t& width, uint32_t& rows, uint32_t& bytesPerRow,
                                        uint32_t& bitsPerSample, uint32_t& samplesPerPixel) {
    width = rows = bytesPerRow = bitsPerSample = samplesPerPixel = 0;
    SSideBuffer* side = mCurrentSide.load();
    if (side == nullptr || !side->pMutex)
        return 0;
    std::lock_guard lock(*side->pMutex);
    if (side->images.empty())
        return 0;  // nothing to describe
    const Vum::tagIMAGEINFO& first = *static_cast<const Vum::tagIMAGEINFO*>(*side->images.front().image);
    width = side->ulWidth;
    rows = side->ulRows;
    bytesPerRow = side->ulBytesPerRow;
    bitsPerSample = uint32_t(std::max(first.lBps, 0));
    samplesPerPixel = uint32_t(std::max(first.lSpp, 0));
    return uint32_t(std::min<uint64_t>(uint64_t(rows) * bytesPerRow, 0xFFFFFFFF));
}

uint32_t CHalvZT::CopyThumbnailImage(uint8_t* buffer, uint32_t (*callback)(void*), void* argument) {
    SSideBuffer* side = mCurrentSide.load();
    if (side == nullptr || !side->pMutex || buffer == nullptr)
        return 0;
    std::lock_guard lock(*side->pMutex);
    const uint32_t stride = side->ulBytesPerRow;
    if (stride == 0)
        return 0;
    uint64_t row = 0;
    for (const SSideImage& part : side->images) {
        const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(*part.image);
        const uint64_t partRows = info.lpImage ? info.tImageSize / stride : 0;
        for (uint64_t r = 0; r < partRows && row < side->ulRows; ++r, ++row) {
            std::memcpy(buffer + row * stride, info.lpImage + r * stride, stride);
            if (callback != nullptr)
                if (const uint32_t rc = callback(argument) & 0xFF)
                    return rc;
        }
    }
    return 0;
}
