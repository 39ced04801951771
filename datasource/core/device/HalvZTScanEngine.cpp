// The scan engine of CHalvZT: preparing a batch (StartScan), starting pages (ScanPage),
// the reader thread (ScanImage) that reads scan data into the page list with flow
// control, handing rows out (ReadLines), and the ends of a side, a batch and a scan.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "device/HalvZT.h"
#include "device/LightModePage.h"
#include "foundation/RunLoop.h"
#include "usb/ZTQ417Ids.h"

namespace sc = ztq::scanner;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The geometry modes read the page's size and place from the scanner.
bool GeometryModes(const tagScanParam& p) {
    // Three places depend on this one test: the window's lead in StartScanSteps, the late listing
    // of a page in ScanImage and the length reads in ReadPageEnd. A mode added here changes all
    // three together.
    return p.bAutoSize || p.bDeskew || p.bRemoveShadow || p.bRotateFeedingDirection;
}

uint32_t SideCount(const tagScanParam& p) {
    // Side mode 1 is a single side too, the back one, so it counts as 1.
    return (p.ulSideMode == 2 || p.bFolio || p.bReserved) ? 2 : 1;
}

// Settings with which the page's size is known only once it is processed.
bool SizeKnownAfterProcessing(const tagScanParam& p) {
    // For these ScanPage waits until the page is processed to the end. For other settings it
    // returns at the first image, while later rows are still being made.
    return p.bAutoSize || p.ulPixelType == 128 || p.usBlankSkip || p.bDFContinue || p.ulTextDirection ||
           p.bAutoResolution;
}

struct ScanResolution {
    // The two can differ: a request for 200 is scanned at 300 by 200.
    uint32_t x, y;
};

// The scanner's resolutions for a requested one; other values keep the caller's.
std::optional<ScanResolution> TableResolution(uint32_t r) {
    // Requests up to 300 are read at x 300 and larger ones at x 600, while y follows the request
    // except for 100. A request such as 250 gives nullopt, and the caller's own scan resolutions
    // stay in force.
    switch (r) {
        case 100:  // read at 150 lines per inch
        case 150:
            return ScanResolution{300, 150};
        case 200:
            return ScanResolution{300, 200};
        case 240:
            return ScanResolution{300, 240};
        case 300:
            return ScanResolution{300, 300};
        case 400:
            return ScanResolution{600, 400};
        case 600:
            return ScanResolution{600, 600};
        default:
            return std::nullopt;
    }
}

// In the geometry modes the window starts this many units above the paper.
constexpr int64_t kGeometryLead = 472;

// A length or position in whole units, kept within the window's fields.
int64_t Units(float value) {
    if (!(value > 0))  // also NaN
        return 0;
    // The fraction is dropped: 14031.5 gives 14031. A value of 3e9 is cut to 2147483647, so that
    // the window's int32_t position cannot turn negative.
    return std::min<int64_t>(int64_t(value), 0x7FFFFFFF);
}

// Least time between two looks at the panel's stop key, as each look is a command of its own
// between the READs.
constexpr auto kPanelKeyPoll = 2s;
// How long ReadPageEnd asks whether the sheet is out before it gives kErrTimeout.
constexpr auto kPageEndLimit = 90s;
constexpr auto kPageEndPoll = 10ms;
// Serves twice in WaitOnClient: as the longest wait between two slices and as the longest run of
// one slice.
constexpr auto kClientSlice = 100ms;
// The client's slice runs in pieces of this length, so that the engine's news (a page
// processed, rows ready) is seen within one piece rather than at the slice's end.
constexpr auto kClientPiece = 5ms;

}  // namespace

// ---------------------------------------------------------------------------------------
// Waiting

void CHalvZT::SignalEngine() {
    {
        // The count rises under the mutex. Otherwise a waiter could find it unchanged, miss the
        // notify before it sleeps, and wait out its whole timeout.
        std::lock_guard lock(mEngineMutex);
        ++mEngineGeneration;
    }
    // Notified after the mutex is released, so that the woken threads do not run straight into it.
    mEngineSignal.notify_all();
}

// Take this value before testing a condition and pass it to WaitForEngine afterwards. A signal
// that falls between the two is then noticed.
uint64_t CHalvZT::EngineGeneration() const {
    std::lock_guard lock(mEngineMutex);
    return mEngineGeneration;
}

// True if the count has moved on from `seen`, false at the timeout. If it moved before the call,
// this returns without sleeping.
bool CHalvZT::WaitForEngine(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mEngineMutex);
    return mEngineSignal.wait_for(lock, timeout, [&] { return mEngineGeneration != seen; });
}

// Each round notes the generation, asks done() and then sleeps until a signal or the next slice.
// Whoever changes what done() looks at must call SignalEngine afterwards, or the change may be
// seen up to a slice later. No engine lock is held while done() runs, so it may take the page and
// side mutexes.
void CHalvZT::WaitOnClient(const std::function<bool()>& done) {
    // The client's queued work (timers of its panels, an abort) runs in run-loop slices
    // at least every 0.1 s, however busy the workers are.
    auto sliceDue = Clock::now() + kClientSlice;
    for (;;) {
        const uint64_t seen = EngineGeneration();
        if (done())
            return;
        const auto now = Clock::now();
        if (now >= sliceDue) {
            // On other threads there is no client run loop to serve; the due time just moves on.
            if (ztq::isMainThread()) {
                const auto sliceEnd = now + kClientSlice;
                while (!done() && Clock::now() < sliceEnd)
                    ztq::mainRunLoop().runFor(kClientPiece);
            }
            // Counted from the slice's end, so that the next wait has its full length again.
            sliceDue = Clock::now() + kClientSlice;
            continue;
        }
        // The cast cuts off fractions: with 0.4 ms left it gives 0 and the loop would spin. The
        // added millisecond makes each wait at least 1 ms.
        WaitForEngine(seen, std::chrono::duration_cast<std::chrono::milliseconds>(sliceDue - now) + 1ms);
    }
}

// Keeps the earlier error when a second one follows, since the later one is often just its
// consequence. A code of 0 clears nothing, but the waiters are still woken.
void CHalvZT::SetFirstScannerError(uint32_t code) {
    if (code != 0 && GetScannerError() == 0)
        SetScannerError(code);
    SignalEngine();
}

// Lowers the count that WaitWhilePaused compares with its limits. The amount is cut to what is
// there: 150 taken from 100 gives 0. A wrapped value near 2^64 would keep the reader paused.
void CHalvZT::ConsumePendingBytes(uint64_t bytes) {
    uint64_t pending = mPendingBytes.load();
    // A failed exchange reloads `pending`, so the subtraction is done again on the new value.
    while (!mPendingBytes.compare_exchange_weak(pending, pending - std::min(pending, bytes))) {
    }
    SignalEngine();
}

// Seconds counted from the start of 2001 by the wall clock. ScanPage also compares this value for
// equality to tell which page a side's images belong to, so it must be passed on unchanged.
double CHalvZT::AbsoluteTime() {
    using namespace std::chrono;
    constexpr double kUnixTo2001 = 978307200.0;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kUnixTo2001;
}

// ---------------------------------------------------------------------------------------
// Threads

void CHalvZT::JoinProcessing() {
    // A thread that joins itself gets an exception, hence the id test. After a join the thread is
    // no longer joinable, so a second call does nothing.
    if (mProcessingThread.joinable() && mProcessingThread.get_id() != std::this_thread::get_id())
        mProcessingThread.join();
}

// Blocks without running the client's slices; WaitForReader is the form that keeps the client
// served.
void CHalvZT::JoinReader() {
    if (mReaderThread.joinable() && mReaderThread.get_id() != std::this_thread::get_id())
        mReaderThread.join();
}

// Ends both threads whatever they are doing: a running reader is asked to stop, and mFinishing
// frees one that is paused for memory.
void CHalvZT::StopWorkers() {
    if (!mReaderThread.joinable() && !mProcessingThread.joinable())
        return;
    uint32_t none = kStopNone;
    // The exchange succeeds from kStopNone alone, so an earlier request or a stop already seen is
    // not overwritten.
    if (mReaderRunning.load())
        mStopState.compare_exchange_strong(none, kStopRequested);
    mFinishing.store(true);
    SignalEngine();
    // Processing is joined while the reader can still run, because it may be waiting for the
    // reader's end marker.
    JoinProcessing();
    JoinReader();
    // Lowered after both joins; a paused reader that had not yet looked would otherwise miss it.
    mFinishing.store(false);
}

void CHalvZT::WaitForReader() {
    if (!mReaderThread.joinable() || mReaderThread.get_id() == std::this_thread::get_id())
        return;
    WaitOnClient([&] {
        // Paused for memory only later pages hold, the reader would wait for good.
        if (mReaderPaused.load()) {
            // The stop request ends the pause. The reader then ejects the sheet, marks its page as
            // stopped and clears mReaderRunning.
            uint32_t none = kStopNone;
            mStopState.compare_exchange_strong(none, kStopRequested);
        }
        return !mReaderRunning.load();
    });
    JoinReader();
}

// Moves the oldest page out of the list and publishes it as the one in processing. The pointer is
// shared, so the reader can go on appending to a page that is no longer listed. An empty list
// gives null, which ImageProcessing reports as kErrSequence.
PageEntryPtr CHalvZT::TakeProcessingPage() {
    PageEntryPtr page;
    {
        std::lock_guard lock(*mPageListMutex);
        if (!mPageList.empty()) {
            page = std::move(mPageList.front());
            mPageList.pop_front();
        }
    }
    // The list's mutex is released before this one is taken, so the two have no locking order to
    // keep.
    std::lock_guard lock(*mProcessingMutex);
    mProcessingPage = page;
    return page;
}

// Drops one reference; the page lives on while the reader still holds it.
void CHalvZT::ClearProcessingPage() {
    std::lock_guard lock(*mProcessingMutex);
    mProcessingPage.reset();
}

// ---------------------------------------------------------------------------------------
// StartScan

uint32_t CHalvZT::CheckIdentityAndReadiness() {
    // ScanPage reads this state as "no page yet" and starts a reader. It is set before the first
    // command, so that FinishScan also cleans up after a failed start.
    SetState(kSessionScanning);
    if (uint32_t rc = Checked(ClearIO()))
        return rc;

    sc::InquiryData inquiry;
    if (uint32_t rc = Checked(ExecInquiry(inquiry)))
        return rc;
    auto& info = mSession.scannerInfo;
    // The last byte is left out: it is the ultrasonic flag that ReadDeviceCapabilities writes.
    std::fill(info.begin(), info.end() - 1, 0);
    const std::string* fields[] = {&inquiry.product, &inquiry.vendor, &inquiry.revision};
    // Product, vendor and revision go to offsets 0, 32 and 64. At most 31 bytes are copied, so the
    // cleared 32nd byte ends each text.
    for (std::size_t k = 0; k < 3; ++k)
        std::memcpy(&info[32 * k], fields[k]->data(), std::min<std::size_t>(fields[k]->size(), 31));
    // Tested after the texts are stored, so scannerInfo describes the device even when it is
    // refused.
    if (inquiry.vendor != ztq::ids::kInquiryVendor || inquiry.deviceType != ztq::ids::kInquiryDeviceType)
        return sc::kErrUsbTransfer;

    uint32_t last = 0;
    // A device that is not ready gets three tries, and the last code is returned. A hardware error
    // ends the tries at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        last = Checked(ExecTestUnitReady());
        if (last == 0)
            break;
        if (last == sc::kErrHardware)
            return last;
    }
    return last;
}

uint32_t CHalvZT::ReadDeviceCapabilities() {
    sc::SDeviceCapabilty capability;
    if (uint32_t rc = Checked(ExecInquiryEx(capability)))
        return rc;
    // Sizes are counted in the base resolutions; without them there is no window.
    if (capability.baseXResolution == 0 || capability.baseYResolution == 0)
        return sc::kErrUsbTransfer;
    mSession.scannerInfo[kScannerInfoSize - 1] = capability.hasUltrasonicSensor() ? 1 : 0;
    // Converted to 1200 units an inch: 5100 at a base of 600 becomes 10200. The product needs 64
    // bits, as a width above 3579139 would overflow 32.
    mSession.ulMaxWidth = uint32_t(uint64_t(capability.maxWidth) * 1200 / capability.baseXResolution);
    mSession.ulMaxLength = uint32_t(uint64_t(capability.maxLength) * 1200 / capability.baseYResolution);
    mSession.bDeviceSideMode = capability.deviceSideMode;
    return 0;
}

// Completes the settings, sends them to the scanner and returns at the first error. *param is
// changed on the way, and StartScan restores it after a failure.
uint32_t CHalvZT::StartScanSteps(tagScanParam* param) {
    tagScanParam& p = *param;
    if (uint32_t rc = CheckIdentityAndReadiness())
        return rc;

    // A page left in the paper path by a failed or refreshed scan is cleared first.
    const uint32_t last = GetScannerError();
    const bool clean = last == 0 || last == sc::kErrNoPaper || last == sc::kErrStopped ||
                       last == sc::kErrNoPage || last == sc::kErrEndOfBatch;
    // The refresh request is dropped after the eject has worked, so a failed eject is tried again
    // at the next start.
    if (!clean || mRefreshRequested.load()) {
        if (uint32_t rc = Checked(ExecObjectPosition(2)))
            return rc;
        SetScannerError(0);
        mRefreshRequested.store(false);
    }

    if (uint32_t rc = ReadDeviceCapabilities())
        return rc;

    // SideCount takes a set bReserved for two sides, so a value left by the caller must not get
    // through.
    p.bReserved = 0;
    if (p.bBatch)
        if (uint32_t rc = Checked(ExecObjectPosition(1)))
            return rc;

    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    // Goes in as the room in the block and comes back as the bytes received. The sensor offset
    // fills the first four, hence the test below.
    uint32_t length = uint32_t(block.size());
    if (uint32_t rc = Checked(ExecRead(length, block.data(), sc::kKindDeviceData)))
        return rc;
    if (length < 4)
        return sc::kErrUsbTransfer;
    // ImageProcessing gives this to the library before each page, except in device side mode,
    // where it passes 0.
    mSession.ulSensorOffset = sc::getU32(block.data());

    // Resolutions.
    const bool deviceSide = mSession.bDeviceSideMode != 0;
    if (p.bAutoResolution)
        p.ulResolution = 300;
    const uint32_t r = p.ulResolution;
    // Device side mode scans at the requested resolution both ways; the table serves the raw mode
    // alone.
    if (deviceSide) {
        p.ulScanXRes = p.ulScanYRes = r;
    } else if (auto table = TableResolution(r)) {
        p.ulScanXRes = table->x;
        p.ulScanYRes = table->y;
    }
    // Overrides the table: a request for 200 in mode 2 goes from 300 by 200 to 600 by 600. Above
    // 300 the option is switched off in the settings themselves, so that the later steps do not
    // see it either.
    if (p.usMoire) {
        if (r <= 300) {
            if (p.usMoireMode == 2)
                p.ulScanXRes = p.ulScanYRes = 600;
            else if (p.usMoireMode == 1)
                p.ulScanXRes = p.ulScanYRes = 300;
        } else {
            p.usMoire = 0;
            p.usMoireMode = 0;
        }
    }

    // Channels: black-and-white pages are made from gray scans by the library.
    uint8_t composition;
    // Bleed-through is tested first, so a gray page with it is scanned with composition 5 instead
    // of 2.
    if (p.usBleedThrough || p.ulPixelType == 2 || p.ulPixelType == 128) {
        p.ulChannels = 2;
        composition = 5;
    } else if (p.ulPixelType == 0 || p.ulPixelType == 1) {
        p.ulChannels = 1;
        composition = 2;
    } else {
        // ulChannels keeps the caller's value here, and the composition takes the low eight bits
        // of the pixel type.
        composition = uint8_t(p.ulPixelType);
    }

    // Must follow the moire block, whose choice it replaces: with moire on, even mode 1 is scanned
    // at 600.
    if (p.bAutoResolution)
        p.ulScanXRes = p.ulScanYRes = p.usMoire ? 600 : 300;

    sc::SScanWindow window;
    window.xResolution = uint16_t(p.ulScanXRes);
    window.yResolution = uint16_t(p.ulScanYRes);
    window.upperLeftX = 0;
    // The full width is scanned, whatever width the page has.
    window.width = mSession.ulMaxWidth;
    if (GeometryModes(p)) {
        // Above the paper stands one lead. The length adds two leads and the top margin twice: a
        // length of 14031 with a top of 100 gives 14031 + 200 + 944 = 15175.
        window.upperLeftY = int32_t(-kGeometryLead);
        window.length =
            uint32_t(std::min<int64_t>(Units(p.fLength) + 2 * Units(p.fTop) + 2 * kGeometryLead, 0xFFFFFFFF));
    } else {
        window.upperLeftY = int32_t(Units(p.fTop));
        window.length = uint32_t(Units(p.fLength));
    }
    window.imageComposition = composition;
    window.bitsPerPixel = 8;
    // The data then arrives compressed, and ProcessPage hands it to the library as JPEG pieces.
    if (deviceSide) {
        window.compressionType = 0x80;
        window.compressionArgument = 90;
        window.vendorByte = 4;
    }

    p.ulOutWidth = 0;
    // Output rows follow the requested resolution, raw rows the scanned one. For a request of 100
    // and a length of 14031 that is 1169 rows out of 1753 raw ones. The width stays 0 until the
    // first image is there.
    p.ulOutRows = uint32_t(double(r) * double(Units(p.fLength)) / 1200.0);
    p.ulRawRows = uint32_t(uint64_t(p.ulScanYRes) * window.length / 1200);
    // Cleared before the double-feed page is built below, so that a scanner without the sensor is
    // not asked to use it.
    if (!mSession.scannerInfo[kScannerInfoSize - 1])
        p.bDFDUltrasonic = 0;

    // The settings are complete here. ScanPage and both threads work from this copy, so a later
    // change to p would not reach them.
    mSession.param = p;

    if (uint32_t rc = Checked(deviceSide ? BlankSpaceScan() : AdjustLight()))
        return rc;

    // Both windows, also for one side.
    for (uint8_t id = 0; id < 2; ++id) {
        // The same ids that ScanPage names in its SCAN command: 0 for the front, 1 for the back.
        window.windowId = id;
        if (uint32_t rc = Checked(ExecSetWindow(window)))
            return rc;
    }

    sc::SScanModeParam doubleFeed;
    doubleFeed.kind = 0;
    // One bit for each detector; both together give 0x05. The continue bit below has its
    // counterpart in ReadPage, which then takes a double feed as the page's end.
    doubleFeed.values[0] = uint8_t((p.bDFDLength ? 0x01 : 0) | (p.bDFDUltrasonic ? 0x04 : 0));
    doubleFeed.values[1] = p.bDFContinue ? 0x10 : 0;
    if (uint32_t rc = Checked(ExecDefineScanMode(doubleFeed)))
        return rc;

    sc::SScanModeParam feeding;
    feeding.kind = 1;
    // Folio takes both sides, whatever the side mode says.
    feeding.values[0] = uint8_t(p.bFolio ? 2 : p.ulSideMode);
    // Deskew is left out here, though it counts as a geometry mode for the window. A batch with
    // automatic size gives 0x40 | 0x20 = 0x60.
    const bool pageEdge = p.bAutoSize || p.bRotateFeedingDirection || p.bRemoveShadow;
    feeding.values[1] = uint8_t((p.bBatch ? 0x40 : 0) | (pageEdge ? 0x20 : 0));
    feeding.values[2] = p.bAfterPrescan ? 1 : 0;
    if (uint32_t rc = Checked(ExecDefineScanMode(feeding)))
        return rc;
    return Checked(ExecDefineScanMode(LightModePage(p, composition)));
}

uint32_t CHalvZT::StartScan(tagScanParam* param) {
    // Without a param the call checks the device and reads its capabilities, but sets no window
    // and no scan mode.
    if (!HasSessionMutexes())
        return sc::kErrSequence;
    const tagScanParam saved = param ? *param : tagScanParam{};
    // Read before StopWorkers, which may request a stop itself. What counts is an abort made
    // before this call.
    const uint32_t stopBefore = mStopState.load();
    // Workers left by a batch that was never finished end before their pages go.
    StopWorkers();
    mSession.param = tagScanParam{};
    mStopState.store(kStopNone);
    mCurrentSide.store(nullptr);
    mPageEndedInContinueMode.store(false);
    mPendingBytes.store(0);
    mSession.bDeviceSideMode = 0;
    // The workers have ended by now, so no thread is still using the pages and images dropped
    // here.
    CleanupPageBuffer();
    CleanupImageBuffer();

    uint32_t rc;
    if (!param) {
        rc = CheckIdentityAndReadiness();
        if (rc == 0)
            rc = ReadDeviceCapabilities();
    } else if (stopBefore == kStopRequested) {
        // An abort made before the start is answered once. The state was cleared above, so the
        // next start goes ahead.
        rc = sc::kErrStopped;
    } else {
        rc = StartScanSteps(param);
    }
    if (rc != 0) {
        // No rows will follow a failed start, so the hold for a second reading is given up.
        if (mRowsProtected.load())
            ProtectImageBuffer(0);
        if (param)
            *param = saved;
    }
    return rc;
}

// ---------------------------------------------------------------------------------------
// ScanPage

uint32_t CHalvZT::ScanPage(tagScanParam* param) {
    if (!HasSessionMutexes())
        return sc::kErrSequence;
    // A later page's error may already have been noted by the reader and is wiped here. It is not
    // lost: it also stands in the page's marker and in mReaderEndCode.
    SetScannerError(0);
    if (param)
        *param = mSession.param;
    const tagScanParam& p = mSession.param;

    uint32_t result = 0;
    // A side is still set when ScanComplete has moved from front to back. That side belongs to the
    // page already taken, so this block is skipped and just the output fields are filled.
    if (mCurrentSide.load() == nullptr) {
        mPageEndedInContinueMode.store(false);
        const bool firstPage = GetState() == kSessionScanning;
        // In a batch one reader serves all pages and is started with the first; otherwise each
        // page gets a reader and a SCAN command of its own.
        const bool newReader = firstPage || !p.bBatch;
        if (newReader) {
            // Outside batch mode the last page's reader still owns the pipes until it ends.
            JoinReader();
            uint8_t ids[2] = {0, 1};
            uint32_t count = 2;
            // Duplex and folio scan both windows. Otherwise one id is sent: 1 for side mode 1, 0
            // for the rest.
            if (p.ulSideMode != 2 && !p.bFolio) {
                count = 1;
                ids[0] = p.ulSideMode == 1 ? 1 : 0;
            }
            if (uint32_t rc = Checked(ExecScan(count, ids)))
                return rc;
            // Set before the thread starts. Set afterwards, it could overwrite the false of a
            // reader that had already ended, and the waits below would not finish.
            mReaderRunning.store(true);
            mReaderPaused.store(false);
            mReaderEndCode.store(0);
            try {
                mReaderThread = std::thread(&CHalvZT::ScanImage, this);
            } catch (const std::system_error&) {
                mReaderRunning.store(false);
                return sc::kErrNoMemory;
            }
        }

        // Wait for the page's first chunk, or its end.
        PageEntryPtr page;
        WaitOnClient([&] {
            const bool readerEnded = !mReaderRunning.load();  // before looking: its pages are all there
            {
                std::lock_guard lock(*mPageListMutex);
                // The page is looked at and stays listed; TakeProcessingPage removes it once the
                // processing thread runs.
                page = mPageList.empty() ? nullptr : mPageList.front();
            }
            if (page) {
                std::lock_guard lock(page->mutex);
                for (const SDataChunk& chunk : page->chunks) {
                    // An error marker counts even behind good data: such a page is reported at
                    // once and not processed.
                    if (chunk.ulState == kChunkError) {
                        result = chunk.ulStatus;
                        break;
                    }
                    if (chunk.ulState == kChunkStopped) {
                        // ReadLines looks for this state when the rows run out, and then answers
                        // kErrStopped instead of a library failure.
                        mStopState.store(kStopSeen);
                        result = sc::kErrStopped;
                        break;
                    }
                }
                // A marker alone is enough, since a page that ended without data must not be
                // waited for.
                if (!page->chunks.empty())
                    return true;
            }
            if (readerEnded) {
                // The reader ended without this page.
                result = mReaderEndCode.load();
                // A reader that ended with code 0 has read all it was asked for, which for the
                // caller is the end of the batch.
                if (result == 0)
                    result = GetScannerError() ? GetScannerError() : uint32_t(sc::kErrEndOfBatch);
                page.reset();
                return true;
            }
            return false;
        });

        // A stopped page goes through processing too, which takes it off the list.
        if (page && (result == 0 || result == sc::kErrStopped)) {
            // One processing thread a page; the last page's has delivered all it made.
            JoinProcessing();
            mCurrentSide.store(&mSides[0]);
            mProcessingResult.store(0);
            // Set before the thread starts, like the side above it: ReadLines would take a false
            // flag as the end of the page's rows.
            mProcessingRunning.store(true);
            try {
                mProcessingThread = std::thread(&CHalvZT::ImageProcessing, this);
            } catch (const std::system_error&) {
                mProcessingRunning.store(false);
                mCurrentSide.store(nullptr);
                return sc::kErrNoMemory;
            }
            if (SizeKnownAfterProcessing(p)) {
                WaitOnClient([&] { return !mProcessingRunning.load(); });
                JoinProcessing();
                result = mProcessingResult.load();
                if (result == sc::kErrDoubleFeedContinue)
                    mPageEndedInContinueMode.store(true);
            } else {
                // The output fields come from the page's first image.
                SSideBuffer& front = mSides[0];
                // The front buffer may still hold images of an earlier page, kept for a second
                // reading. The start time tells them from this page's.
                const double start = page->dStartTime;
                bool made = false;
                WaitOnClient([&] {
                    // Read before the images are looked at: if processing has ended, everything it
                    // appended is visible below.
                    const bool ended = !mProcessingRunning.load();
                    std::lock_guard lock(*front.pMutex);
                    made = !front.images.empty() && front.dPageStartTime == start;
                    return ended || made;
                });
                // A page that ended without an image: its error now, not an empty page.
                if (!made && GetScannerError() != 0)
                    result = GetScannerError();
            }
        }
        // After a stop or a double feed in continue mode the caller still gets the output fields.
        // Any other error leaves here without them.
        if (result != 0 && result != sc::kErrStopped && result != sc::kErrDoubleFeedContinue) {
            SetScannerError(result);
            return result;
        }
    }

    if (SSideBuffer* side = mCurrentSide.load(); side && param) {
        // AppendSideImage writes these fields under the same mutex, so they are read as one
        // consistent set.
        std::lock_guard lock(*side->pMutex);
        param->ulOutPixelType = side->ulPixelType;
        param->ulOutWidth = side->ulWidth;
        param->ulOutRows = side->ulRows;
        param->bBlankResult = side->bBlank;
        param->ulDetectedResolution = side->ulDetectedResolution;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The reader thread

struct CHalvZT::SReaderState {
    // The reader's own copy, so that a new session setting does not change a batch under way.
    tagScanParam param;
    bool batch = false;
    bool geometry = false;
    bool doubleFeedContinue = false;
    // Each page then brings two streams, front before back, and each has its own end.
    bool deviceSideDuplex = false;
    Clock::time_point nextKeyPoll;
    // Tells an empty feeder at the start, which is an error, from one that ran empty after some
    // pages.
    uint32_t pagesRead = 0;
    // Lent to a page that ended before any data came.
    double previousStart = 0;
    bool lastPage = false;  // a double feed ended the page in continue mode
};

void CHalvZT::AppendChunk(SPageEntry& page, SDataChunk chunk) {
    // Markers add nothing to the pending count: the processing thread skips them when it lowers
    // the count, so their bytes would stay in it.
    const uint32_t length = chunk.IsMarker() ? 0 : chunk.ulLength;
    {
        std::lock_guard lock(page.mutex);
        page.chunks.push_back(std::move(chunk));
        // Counted before the processing thread can take it.
        mPendingBytes.fetch_add(length);
    }
    // There are two kinds of waiters: ProcessPage sleeps on the page's own condition, ScanPage and
    // ReadLines on the engine's.
    page.chunkAdded.notify_all();
    SignalEngine();
}

// Turns a failed READ into what the scanner means by it. A result of 0 is no failure but the end
// of a stream, and `residue` then tells how much of the READ did not arrive.
uint32_t CHalvZT::SenseRead(uint32_t code, uint32_t& residue) {
    residue = 0;
    // A stalled pipe has to be cleared before it can carry the sense request. Codes other than a
    // stall or a check condition have no sense data to fetch and go back as they are.
    if (code == sc::kErrPipeStalled) {
        if (uint32_t rc = ClearIO())
            return rc;
    } else if (code != sc::kErrCheckCondition) {
        return code;
    }
    uint32_t sense = 0;
    if (uint32_t rc = ExecRequestSense(&sense, nullptr, &residue))
        return rc;
    return DecodeSense(sense);
}

// Called between pages, so a page once begun is read to its end. The pause starts above one limit
// and ends below another, which keeps the reader from switching at every chunk. A stop or an error
// also returns true; false means that the scanner failed during the pause.
bool CHalvZT::WaitWhilePaused(SReaderState&) {
    if (mPendingBytes.load() <= mFlow.pauseAbove)
        return true;
    // WaitForReader looks at this flag, so the signal must follow it.
    mReaderPaused.store(true);
    SignalEngine();
    auto lastKeepAlive = Clock::now();
    bool alive = true;
    for (;;) {
        const uint64_t seen = EngineGeneration();
        if (mPendingBytes.load() < mFlow.resumeBelow || mStopState.load() != kStopNone ||
            GetScannerError() != 0)
            break;
        if (mFinishing.load()) {
            // Nothing will take these pages any more.
            uint32_t none = kStopNone;
            // Once the loop is left, ReadPage finds this request before its first READ and ejects
            // the sheet.
            mStopState.compare_exchange_strong(none, kStopRequested);
            break;
        }
        const auto now = Clock::now();
        // Keeps commands going to the scanner during a long pause, and notices if it no longer
        // answers.
        if (now - lastKeepAlive >= mFlow.keepAlive) {
            lastKeepAlive = now;
            if (uint32_t rc = Checked(ExecTestUnitReady())) {
                SetFirstScannerError(rc);
                mReaderEndCode.store(rc);
                alive = false;
                break;
            }
            // The command took time, so the limits and the stop state are looked at afresh before
            // sleeping.
            continue;
        }
        const auto untilKeepAlive =
            std::chrono::duration_cast<std::chrono::milliseconds>(lastKeepAlive + mFlow.keepAlive - now) +
            1ms;
        // Sleeps to the next keep-alive or one round, whichever is shorter; a signal ends the
        // sleep sooner.
        WaitForEngine(seen, std::min(mFlow.round, untilKeepAlive));
    }
    mReaderPaused.store(false);
    SignalEngine();
    return alive;
}

// Runs after the page's last chunk is in the list. The fields are written without the page's mutex
// because a geometry page is listed only after this returns, and nobody else can reach it before.
uint32_t CHalvZT::ReadPageEnd(SReaderState& r, SPageEntry& page) {
    if (r.geometry) {
        std::array<uint8_t, 16> blocks[3]{};
        const uint32_t kinds[3] = {sc::kKindSecondLength, sc::kKindPageLength, sc::kKindPageGeometry};
        bool complete = true;
        for (int k = 0; k < 3 && complete; ++k) {
            uint32_t length = 16;
            if (uint32_t rc = ExecRead(length, blocks[k].data(), kinds[k])) {
                // A refusal whose sense decodes to 0 means that the scanner has no such data. The
                // page then keeps the lengths it was made with, and the scan goes on.
                const uint32_t decoded = SenseError(rc);
                if (decoded != 0)
                    return decoded;
                complete = false;  // the rest is skipped
            } else if (length != 16) {
                return sc::kErrUsbTransfer;
            }
        }
        if (complete) {
            // The two lengths stand in bytes 12 to 15 of their blocks; the third block is four
            // words, at offsets 0, 4, 8 and 12. They are stored together or not at all.
            page.ulLength2 = sc::getU32(&blocks[0][12]);
            page.ulPageLength = sc::getU32(&blocks[1][12]);
            for (int i = 0; i < 4; ++i)
                page.aulGeometry[i] = sc::getU32(&blocks[2][4 * i]);
        }
    }
    // The scanner may still be moving the sheet out.
    const auto limit = Clock::now() + kPageEndLimit;
    for (;;) {
        uint8_t finished = 0;
        uint32_t length = 1;
        if (uint32_t rc = ExecRead(length, &finished, sc::kKindPageEnd)) {
            const uint32_t decoded = SenseError(rc);
            if (decoded != 0)
                return decoded;
            return 0;
        }
        if (length == 1 && finished != 0)
            return 0;
        // Tested after a READ, so the scanner is asked at least once. The limit bounds the
        // polling, not the time a single command takes.
        if (Clock::now() > limit)
            return sc::kErrTimeout;
        std::this_thread::sleep_for(kPageEndPoll);
    }
}

// Reads one sheet chunk by chunk until the scanner reports its end. A stop returns 0 with
// `stopped` set, so the caller has to test that before the code.
uint32_t CHalvZT::ReadPage(SReaderState& r, SPageEntry& page, bool& stopped) {
    bool frontStreamEnded = false;
    for (;;) {
        // A new one each round, as the chunk carries the last one off.
        CChunkPool::Buffer buffer = mPool->Acquire();

        if (const uint32_t key = mStopKeyIndex.load();
            key != 0 && mStopState.load() == kStopNone && Clock::now() >= r.nextKeyPoll) {
            uint32_t word = 0;
            // Keys count from 1: key 3 tests bit 2. 0 switches the poll off, and above 32 the
            // shift would leave the word. A failed poll is ignored and does not end the scan.
            if (ReadPanelKeys(word) == 0 && key <= 32 && ((word >> (key - 1)) & 1)) {
                uint32_t none = kStopNone;
                mStopState.compare_exchange_strong(none, kStopRequested);
            }
            r.nextKeyPoll = Clock::now() + kPanelKeyPoll;
        }
        // Looked at after the key poll, so a key pressed just now stops the page before another
        // READ.
        if (mStopState.load() == kStopRequested) {
            // Eject the sheet; further sheets stay in the feeder.
            Checked(ExecObjectPosition(0));
            if (r.batch)
                Checked(ExecStopBatch());
            stopped = true;
            return 0;
        }

        if (uint32_t rc = Checked(CheckScannerStatus()))
            return rc;
        // READ overwrites this with the bytes received, so it is set again each round.
        uint32_t length = kChunkSize;
        const uint32_t rc = ExecRead(length, buffer.get(), sc::kKindImage);
        if (rc == 0) {
            // A READ that succeeds with nothing would be asked again for ever.
            if (length == 0)
                return sc::kErrUsbTransfer;
            SDataChunk chunk;
            chunk.ulLength = length;
            chunk.buffer = std::move(buffer);
            AppendChunk(page, std::move(chunk));
            continue;
        }

        // Each stream ends with a failing READ, so the sense decides between end and error.
        uint32_t residue = 0;
        uint32_t decoded = SenseRead(rc, residue);
        // In continue mode the sheet is kept and ends like any other; otherwise the double feed is
        // returned as an error.
        const bool doubleFeedEnd = decoded == sc::kErrDoubleFeed && r.doubleFeedContinue;
        if (doubleFeedEnd)
            decoded = 0;
        if (decoded != 0)
            return decoded;

        // The end of a stream: what arrived of this READ.
        SDataChunk chunk;
        // The transfer's own count and the one worked out from the residue can differ. The smaller
        // is used, so that unfilled bytes of the buffer do not pass as image data.
        chunk.ulLength = std::min(length, ReceivedAfterResidue(kChunkSize, residue));
        chunk.buffer = std::move(buffer);
        // The first end closes the front's stream. The marker goes in after the front's last data,
        // and CountChunks switches to the back when it meets it.
        if (r.deviceSideDuplex && !frontStreamEnded) {
            frontStreamEnded = true;
            AppendChunk(page, std::move(chunk));
            SDataChunk marker;
            marker.ulStatus = kChunkFrontStreamEnd;
            AppendChunk(page, std::move(marker));
            continue;
        }
        // The status tells the processing thread that the page is complete while the sheet is
        // still moving out.
        chunk.ulStatus = doubleFeedEnd ? kChunkDoubleFeedEnd : kChunkLastOfPage;
        AppendChunk(page, std::move(chunk));
        if (doubleFeedEnd)
            r.lastPage = true;
        return ReadPageEnd(r, page);
    }
}

// Reads pages one after another until a stop, an error or the last sheet. Each page that is opened
// gets a closing marker, since ScanPage and ProcessPage would otherwise wait for more.
void CHalvZT::ScanImage() {
    SReaderState r;
    r.param = mSession.param;
    r.batch = r.param.bBatch != 0;
    r.geometry = GeometryModes(r.param);
    r.doubleFeedContinue = r.param.bDFContinue != 0;
    r.deviceSideDuplex = mSession.bDeviceSideMode != 0 && SideCount(r.param) == 2;
    r.nextKeyPoll = Clock::now();

    PageEntryPtr page;
    bool listed = false;
    // With `listed`, tells the handler below what the open page still lacks when memory runs out
    // halfway.
    bool ended = false;  // the open page has its marker
    uint32_t endCode = 0;
    try {
        for (;;) {
            if (!WaitWhilePaused(r)) {
                endCode = mReaderEndCode.load();
                break;
            }
            page = std::make_shared<SPageEntry>();
            listed = ended = false;
            page->dStartTime = AbsoluteTime();
            // Listed while still empty, so that ScanPage can start processing as the data arrives.
            // A geometry page waits until ReadPageEnd has filled in its lengths, because
            // ProcessPage reads them first.
            if (!r.geometry) {
                std::lock_guard lock(*mPageListMutex);
                mPageList.push_back(page);
                listed = true;
            }
            SignalEngine();

            bool stopped = false;
            uint32_t code = ReadPage(r, *page, stopped);
            SDataChunk marker;
            if (stopped) {
                marker.ulState = kChunkStopped;
            } else if (code != 0) {
                // On the first sheet of a batch kErrNoPaper stays as it is.
                if (code == sc::kErrNoPaper && r.batch && r.pagesRead > 0)
                    code = sc::kErrEndOfBatch;  // the feeder ran empty: no error
                marker.ulState = kChunkError;
                marker.ulStatus = code;
                std::lock_guard lock(page->mutex);
                // Not a page of its own for the transfer count.
                if (!r.geometry && page->chunks.empty())
                    page->dStartTime = r.previousStart;
            }
            // After a good page this is a plain data marker, which also tells CountChunks that the
            // stream has ended.
            AppendChunk(*page, std::move(marker));
            ended = true;
            if (!listed) {
                std::lock_guard lock(*mPageListMutex);
                mPageList.push_back(page);
                listed = true;
            }
            SignalEngine();
            r.previousStart = page->dStartTime;
            if (stopped) {
                endCode = sc::kErrStopped;
                break;
            }
            if (code != 0) {
                // An empty feeder goes into the end code but not into the scanner error, which
                // would fail the pages still being delivered.
                if (code != sc::kErrEndOfBatch)
                    SetFirstScannerError(code);
                endCode = code;
                break;
            }
            ++r.pagesRead;
            // One page is enough outside a batch, and after a double feed in continue mode no
            // further sheet is read.
            if (!r.batch || r.lastPage)
                break;
        }
    } catch (const std::bad_alloc&) {
        endCode = sc::kErrNoMemory;
        SetFirstScannerError(endCode);
        // The open page still ends, so that nobody waits for its rest.
        try {
            if (page && !ended) {
                SDataChunk marker;
                marker.ulState = kChunkError;
                marker.ulStatus = endCode;
                AppendChunk(*page, std::move(marker));
                if (!listed) {
                    std::lock_guard lock(*mPageListMutex);
                    mPageList.push_back(page);
                }
            }
        } catch (const std::bad_alloc&) {
        }
    }
    // Stored before the running flag falls: ScanPage reads the flag first and then relies on this
    // code.
    mReaderEndCode.store(endCode);
    mReaderRunning.store(false);
    if (page) {
        // Under the page's mutex, so that a processing thread about to wait sees it.
        { std::lock_guard lock(page->mutex); }
        page->chunkAdded.notify_all();
    }
    SignalEngine();
}

// ---------------------------------------------------------------------------------------
// Delivery and ends

uint32_t CHalvZT::ReadLines(uint8_t* buffer, uint32_t rowStride, uint32_t& rows) {
    SSideBuffer* side = mCurrentSide.load();
    if (side == nullptr)
        return 1;
    // A request for 0 rows is taken as one. `rows` then brings back the number delivered, which
    // may be smaller than asked.
    const uint32_t asked = rows ? rows : 1;
    rows = 0;
    uint32_t result = 0;
    WaitOnClient([&] {
        const bool processed = !mProcessingRunning.load();  // before looking: its images are all there
        uint32_t copied = 0;
        {
            std::lock_guard lock(*side->pMutex);
            const uint32_t rowBytes = side->ulBytesPerRow;
            // The shorter stride limits the copy. If the caller's rows are longer, their tails are
            // left as they were.
            const uint32_t width = std::min(rowBytes, rowStride);
            auto it = side->images.begin();
            while (rowBytes != 0 && copied < asked && it != side->images.end()) {
                const Vum::tagIMAGEINFO& info = *static_cast<const Vum::tagIMAGEINFO*>(*it->image);
                const uint32_t size = info.lpImage ? uint32_t(info.tImageSize) : 0;
                // Whole rows left in this image, at most what is still asked. With 24800 bytes,
                // 4960 of them used and 2480 a row, 19840 / 2480 = 8 rows are left.
                const uint32_t take =
                    std::min((size - std::min(size, it->ulConsumed)) / rowBytes, asked - copied);
                for (uint32_t k = 0; k < take; ++k)
                    std::memcpy(buffer + std::size_t(copied + k) * rowStride,
                                info.lpImage + it->ulConsumed + std::size_t(k) * rowBytes, width);
                it->ulConsumed += take * rowBytes;
                copied += take;
                if (size - std::min(size, it->ulConsumed) >= rowBytes)
                    break;  // partly used: stays first
                // Under protection a used image stays in the list, marked as consumed, until
                // ProtectImageBuffer(0) rewinds it. Otherwise its memory is freed here.
                if (mRowsProtected.load()) {
                    it->ulConsumed = size;  // kept for the second reading
                    ++it;
                } else {
                    it = side->images.erase(it);
                }
            }
        }
        if (copied != 0) {
            rows = copied;
            return true;
        }
        // Rows may still come, so the wait goes on; AppendSideImage signals each new image.
        if (!processed)
            return false;
        // Nothing more will come for this side: its error, the stop, or a short page.
        result = GetScannerError();
        if (result == 0)
            result = mStopState.load() == kStopSeen ? uint32_t(sc::kErrStopped) : kLibraryFailure;
        return true;
    });
    // An error ends the first reading, so the rows are released from protection.
    if (result != 0 && mRowsProtected.load())
        ProtectImageBuffer(0);
    return result;
}

uint32_t CHalvZT::ScanComplete() {
    SetState(kSessionSideCompleted);
    SSideBuffer* side = mCurrentSide.load();
    // Protected images outlive the side, since they are to be read a second time.
    if (side != nullptr && !mRowsProtected.load()) {
        std::lock_guard lock(*side->pMutex);
        side->images.clear();
    }
    // After the front of a duplex page the back is next. In all other cases the null side makes
    // the next ScanPage take a new page.
    if (side == &mSides[0] && mSession.param.ulSideMode == 2)
        mCurrentSide.store(&mSides[1]);
    else
        mCurrentSide.store(nullptr);
    return 0;
}

// Waits for the threads to end by themselves and asks for no stop, unlike StopWorkers. A reader
// paused for memory sees mFinishing and turns it into a stop, as nobody will take its pages.
uint32_t CHalvZT::FinishScan() {
    if (GetState() >= kSessionScanning) {
        mFinishing.store(true);
        SignalEngine();
        JoinProcessing();
        JoinReader();
        mFinishing.store(false);
        // A request left standing would make the next StartScan return kErrStopped.
        mStopState.store(kStopNone);
        mPendingBytes.store(0);
    }
    SetState(kSessionOpen);
    return 0;
}

// Leaves a request and returns without waiting; the reader acts on it in its next round. With an
// open session and no scan running, the request meets the next StartScan.
uint32_t CHalvZT::AbortScan() {
    if (GetState() >= kSessionOpen) {
        uint32_t none = kStopNone;
        mStopState.compare_exchange_strong(none, kStopRequested);
        SignalEngine();
    }
    return 0;
}

void CHalvZT::ProtectImageBuffer(uint8_t on) {
    // Switching off rewinds the current side's images, so that ReadLines delivers them again from
    // the first row. This happens on the change from on to off, so a repeated call does not rewind
    // rows already being read.
    if (on == 0 && mRowsProtected.load()) {
        if (SSideBuffer* side = mCurrentSide.load(); side && side->pMutex) {
            std::lock_guard lock(*side->pMutex);
            for (SSideImage& image : side->images)
                image.ulConsumed = 0;
        }
    }
    mRowsProtected.store(on != 0);
}

void CHalvZT::CleanupPageBuffer() {
    // Without its mutex the list is not shared with any worker, as StartScan and ScanPage refuse
    // to run then.
    if (!mPageListMutex) {
        mPageList.clear();
        return;
    }
    std::deque<PageEntryPtr> pages;
    {
        std::lock_guard lock(*mPageListMutex);
        // The swap is all that happens under the lock; the pages and their chunks are released
        // afterwards, when the local list goes.
        pages.swap(mPageList);
    }
}

void CHalvZT::CleanupImageBuffer() {
    for (SSideBuffer& side : mSides) {
        // As for the page list, a side without a mutex is cleared directly. The side's other
        // fields keep their values.
        if (!side.pMutex) {
            side.images.clear();
            continue;
        }
        std::lock_guard lock(*side.pMutex);
        side.images.clear();
    }
}
