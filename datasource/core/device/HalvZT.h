// CHalvZT: the ZT-Q417's scanner object.
//
//   HalvZT.cpp                 session frame and commands: OpenSession, CloseSession,
//                              one Exec* member per scanner command (the bytes are those
//                              of vscanner/ScannerCommands.h), GetResponse, DecodeSense,
//                              SenseError
//   HalvZTScanEngine.cpp       the scan engine: StartScan, ScanPage, the reader thread
//                              ScanImage, ReadLines, ScanComplete, FinishScan, AbortScan
//   HalvZTImageProcessing.cpp  the image-processing thread ImageProcessing
//   HalvZTStatus.cpp           GetStatus and the maintenance setters
//   HalvZTCalibration.cpp      light calibration and the shading state
//
// Every command returns the first failure of its phases. After 0x100000 (check
// condition), or 0x1000 (stall) once ClearIO has cleared both pipes, the caller senses
// (SenseError does both steps); a sense that decodes to 0 counts as success.
//
// Threads. The data source's thread runs StartScan, ScanPage, ReadLines, ScanComplete
// and FinishScan; per batch (batch mode) or per page a reader thread reads scan data
// into the page list; per page an image-processing thread turns a page's chunks into
// the side buffers' images. AbortScan may come from any thread. Locks: the page-list
// mutex, then a page's mutex (never the other way); the processing mutex, then a page's
// mutex; a side buffer's mutex is never held with a page's. Shared words are atomics;
// waits are on condition variables, the data source's thread also running its run loop
// in 0.1 s slices. Every thread is joined by FinishScan, CloseSession or the destructor.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Img.h"

#include "device/DocUSBScanner.h"
#include "device/ScanEngine.h"
#include "vscanner/ScannerCommands.h"
#include "vscanner/ScannerProtocol.h"

namespace ztq::plist {
class Dictionary;
}
namespace halvzt {
struct SFilterEntries;
}

class CHalvZT : public CDocUSBScanner {
public:
    explicit CHalvZT(const SScannerDesc& desc);
    ~CHalvZT() override;

    // Opens the transport (a failure is returned), resets the session's state and
    // creates the session mutexes (allocation failure: 2); state 1.
    uint32_t OpenSession() override;
    // Closes the transport and drops the session's state and mutexes; the transport's
    // result.
    uint32_t CloseSession() override;
    uint32_t GetResponse() override;

    // The scan engine. Results are scanner error codes.
    // With a record: prepares a batch (identity, readiness, paper path, resolutions,
    // window, calibration, scan modes) and keeps a completed copy; a failure restores
    // the caller's record. Without: identity, readiness and device capabilities only.
    uint32_t StartScan(tagScanParam* param) override;
    // Starts the next page (or side) and fills the record's output fields.
    uint32_t ScanPage(tagScanParam* param) override;
    // Copies up to `rows` whole finished rows, the first min(bytes per row, stride)
    // bytes of each at `rowStride`; waits until a row, an error or a stop is there.
    // 1 when no side is being delivered.
    uint32_t ReadLines(uint8_t* buffer, uint32_t rowStride, uint32_t& rows) override;
    // Ends the delivery of one side (duplex: front, then back).
    uint32_t ScanComplete() override;
    // Ends the batch: joins the processing and reader threads.
    uint32_t FinishScan() override;
    // Asks the running batch to stop; any thread.
    uint32_t AbortScan() override;
    // String-keyed status: "BatchTransferCount", "OperationpanelEZKeyStatus",
    // "DocumentReadyStatus", "DocumentBatchStatus", "ScannerInfo" (97 bytes),
    // "ServiceData" (three u32 in host order), "MaxScanLength", "MaxScanWidth",
    // "VerticalScalingControlValue" (double), "ScannerErrorStatus", "AbortState".
    uint32_t GetStatus(const char* key, StatusValue& value) override;

    // Commands.
    uint32_t ExecTestUnitReady();
    // Any output may be null; `information` is the information field when the length
    // indicator is set, else 0.
    uint32_t ExecRequestSense(uint32_t* senseCode, bool* endOfMedium, uint32_t* information);
    uint32_t ExecInquiry(ztq::scanner::InquiryData& inquiry);
    uint32_t ExecInquiryEx(ztq::scanner::SDeviceCapabilty& capability);
    uint32_t ExecSetWindow(const ztq::scanner::SScanWindow& window);
    uint32_t ExecGetWindow(ztq::scanner::SScanWindow& window);
    uint32_t ExecReserveUnit();
    uint32_t ExecReleaseUnit();
    // `count` window ids: 0 front, 1 back (or calibration bytes).
    uint32_t ExecScan(uint32_t count, const uint8_t* windowIds);
    // `length` is the length asked for and becomes the length received.
    uint32_t ExecRead(uint32_t& length, void* buffer, uint32_t kind);
    uint32_t ExecSend(uint32_t length, const void* data, uint32_t kind);
    // 0 unload, 1 load, 2 clear the paper path.
    uint32_t ExecObjectPosition(uint32_t type);
    // In chunks of at most 8192 bytes; a chunk that receives nothing ends with 0x100.
    uint32_t ExecGetMemory(uint32_t address, uint32_t length, void* buffer);
    uint32_t ExecGetScannerStatus(bool& ready);
    uint32_t ExecErrorClear();
    uint32_t ExecDefineScanMode(const ztq::scanner::SScanModeParam& mode);
    uint32_t ExecStopBatch();
    uint32_t ExecSetAdjustData(const ztq::scanner::SAdjustInfo& front, const ztq::scanner::SAdjustInfo& back);

    static uint32_t DecodeSense(uint32_t senseCode);
    // 0x100000 is sensed, 0x1000 clears both pipes and is then sensed; the decoded sense,
    // or the failure of those steps. Other codes come back unchanged.
    uint32_t SenseError(uint32_t code);
    // The bytes a short transfer delivered, from the residue its sense reports: a
    // residue larger than the request means nothing arrived, never a wrapped length.
    static uint32_t ReceivedAfterResidue(uint32_t requested, uint32_t residue);

    // The session's mutexes exist from OpenSession to CloseSession.
    bool HasSessionMutexes() const { return mPageListMutex != nullptr; }

    // The scan parameters as StartScan kept them (zeroed before the first StartScan of a
    // session).
    const tagScanParam& GetStoredParam() const { return mSession.param; }
    // True when the last page ended after a double feed in continue mode (0x90000000).
    bool IsPageEndedInContinueMode() const { return mPageEndedInContinueMode.load(); }

    // 1 keeps delivered images for a second reading (the scan after a prescan); turning
    // it off rewinds the current side to its first row.
    virtual void ProtectImageBuffer(uint8_t on);
    bool IsImageBufferProtected() const { return mRowsProtected.load(); }
    // Frees every page of the page list with its chunks; every image of both sides.
    void CleanupPageBuffer();
    void CleanupImageBuffer();

    // Maintenance: each reads the device block, patches its words and sends it back.
    // Pad (non-zero) or roller base := total count.
    uint32_t ClearRollerCounter(uint8_t pad);
    // 3 (nothing sent) when a count exceeds the total.
    uint32_t SetScanCounter(uint32_t total, uint32_t rollerCount, uint32_t padCount);
    uint32_t SetMaxScanLength(uint32_t length);
    // value x 32768 truncated, kept within 16 bits.
    uint32_t SetVerticalScalingControlValue(double value);
    uint32_t SetSerialNumber(const uint8_t serial[16]);
    // 0 off; n: bit n-1 of the operation-panel key word stops the batch.
    void SetEzKeyAbort(uint32_t index) { mStopKeyIndex.store(index); }
    // In device-side mode waits (bounded) until the scanner reports ready.
    uint32_t CheckScannerStatus();
    // The error marker of the page being processed, or 0.
    uint32_t GetPageError();

    // Scan data read and not yet taken by the processing thread.
    uint64_t GetPendingBytes() const { return mPendingBytes.load(); }
    bool IsReaderRunning() const { return mReaderRunning.load(); }
    bool IsProcessingRunning() const { return mProcessingRunning.load(); }
    // The reader waits for the pending bytes to fall.
    bool IsReaderPaused() const { return mReaderPaused.load(); }
    // ERROR CLEAR, and a request to clear the paper path at the next StartScan with
    // parameters (made whatever ERROR CLEAR answered); ERROR CLEAR's result.
    virtual uint32_t Refresh();
    bool IsRefreshRequested() const { return mRefreshRequested.load(); }

    // Calibration for the stored scan parameters: adjustment passes, lit and dark
    // reference passes, the light curve, the shading data; or reuse of the state made
    // within 300 s under the same conditions. 0, a scanner code, 0x8000001 for a library
    // failure, 2 or 3 for memory.
    uint32_t AdjustLight();
    // The calibration of a scanner that shades its own data (device-side mode): one
    // blank-space pass (ids 0xF3) whose 8-bit band gives the white references; no black
    // references and no shading SENDs, so the blob stays empty. Reuse and codes as
    // AdjustLight; a failed band READ is sensed (sense key 0 goes on).
    uint32_t BlankSpaceScan();
    // One SEND of shading data: the flag byte, three zeros, the plane cut or padded to
    // 10,240 bytes.
    uint32_t SendShadingData(const uint8_t* plane, uint32_t length, uint32_t colorIndex, bool black,
                             bool back);
    // The calibration state as a blob: empty unless all four references exist.
    std::vector<uint8_t> GetShadingData() const;
    // Replaces the state from a blob; an empty, truncated or inconsistent blob is ignored.
    void SetShadingData(const uint8_t* data, std::size_t length);
    void DeleteShadingState();
    // Seconds since 1 January 2001 GMT; replaceable for tests.
    void SetClock(std::function<double()> clock) { mClock = std::move(clock); }

    // The driver window's preview: the image in *buffer (width x rows, bytesPerRow a
    // row) through the generic chain with the front settings of `settings` (null: the
    // defaults). On success the result is in *buffer, a one-bit result one byte a pixel
    // (0 or 255); when its size differs, *buffer is a new malloc'ed buffer with the new
    // width, rows and bytes per row (the caller frees both). 0, 0x8000001 for a library
    // failure, 2 or 3 when memory or the image cannot be had.
    uint32_t ApplyImageFilter(void** buffer, uint32_t* width, uint32_t* rows, uint32_t* bytesPerRow,
                              uint32_t bitsPerSample, uint32_t samplesPerPixel, float resolution,
                              const ztq::plist::Dictionary* settings);
    // The final filter of the current side's buffered page, once a page: its parts
    // joined and run through the generic chain with `settings` (null: the defaults).
    // A blank verdict leaves the side empty with its blank flag. 0 also when there is
    // no side or it was filtered already; 0x8000001 for a library failure, 2 or 3
    // when memory or the image cannot be had.
    uint32_t ApplyImageFilter(const ztq::plist::Dictionary* settings);
    // The current side's buffered page: its size, and the first image's bits and
    // samples; rows x bytes per row. All zero without an image.
    uint32_t GetThumbnailImageInfo(uint32_t& width, uint32_t& rows, uint32_t& bytesPerRow,
                                   uint32_t& bitsPerSample, uint32_t& samplesPerPixel);
    // Copies the side's rows one after the other, bytes per row apart, calling
    // `callback` (when given) after each: a non-zero low byte ends the copy with it.
    uint32_t CopyThumbnailImage(uint8_t* buffer, uint32_t (*callback)(void*), void* argument);
    // The text-orientation engine's data folder, handed to the library: 0, or -1.
    int32_t SetOcrPath(const char* path);

    static constexpr std::size_t kConditionsSize = 64;
    static constexpr uint32_t kLibraryFailure = 0x8000001;
    static constexpr std::size_t kScannerInfoSize = 97;

    // Stop states.
    enum : uint32_t { kStopNone = 0, kStopRequested = 1, kStopSeen = 2 };

protected:
    // The session's state, cleared by OpenSession; written by the data source's thread
    // while no worker runs, read by the workers.
    struct SSessionState {
        tagScanParam param{};  // the copy StartScan keeps
        // "ScannerInfo": product, vendor, revision (32 bytes each, zero-ended), then
        // the ultrasonic-sensor flag.
        std::array<uint8_t, kScannerInfoSize> scannerInfo{};
        uint32_t ulMaxWidth = 0;      // 1/1200 inch
        uint32_t ulMaxLength = 0;     // 1/1200 inch
        uint32_t ulSensorOffset = 0;  // micrometres between the reading lines
        uint8_t bDeviceSideMode = 0;  // the scanner shades and compresses its data
    };
    SSessionState& Session() { return mSession; }
    void SetPageEndedInContinueMode(bool ended) { mPageEndedInContinueMode.store(ended); }

    // Flow control of the reader (bytes pending, seconds); tests may shorten the times.
    struct SFlowControl {
        uint64_t pauseAbove = 629145600;   // 600 MiB
        uint64_t resumeBelow = 314572800;  // 300 MiB
        std::chrono::milliseconds round{1000};
        std::chrono::milliseconds keepAlive{5000};  // TEST UNIT READY while paused
    };
    SFlowControl mFlow;

    // The image-processing thread's body: one page from the page list into the side
    // buffers; ends by clearing the processing-running flag.
    void ImageProcessing();

    // For the worker threads.
    // Wakes every wait of the engine (chunks, images, thread ends, errors, stops).
    void SignalEngine();
    // Keeps the first error: stores `code` only while the scanner error is 0.
    void SetFirstScannerError(uint32_t code);
    // Lowers the pending bytes after the processing thread took chunk data.
    void ConsumePendingBytes(uint64_t bytes);
    // Takes the oldest page out of the page list and publishes it as the processing
    // page (null when the list is empty).
    PageEntryPtr TakeProcessingPage();
    void ClearProcessingPage();
    uint32_t StopState() const { return mStopState.load(); }
    // Records a stop marker seen: stop state 2.
    void SetStopSeen() { mStopState.store(kStopSeen); }
    SSideBuffer& Side(int side) { return mSides[side]; }

    std::unique_ptr<std::mutex> mPageListMutex;
    std::unique_ptr<std::mutex> mProcessingMutex;
    std::deque<PageEntryPtr> mPageList;  // pages the reader started, oldest first
    PageEntryPtr mProcessingPage;        // under the processing mutex
    std::array<SSideBuffer, 2> mSides;   // front, back
    std::atomic<SSideBuffer*> mCurrentSide{nullptr};
    std::atomic<uint64_t> mPendingBytes{0};
    std::atomic<uint32_t> mStopState{kStopNone};
    std::atomic<bool> mProcessingRunning{false};
    std::atomic<bool> mReaderRunning{false};
    std::shared_ptr<CChunkPool> mPool;
    // The library's chain entries the band loop calls (null: the library's own).
    const halvzt::SFilterEntries* mFilterEntries = nullptr;

private:
    // The command protocol's pipes, through this object's transport members.
    class SessionPipe : public ztq::scanner::CommandPipe {
    public:
        explicit SessionPipe(CHalvZT& owner) : mOwner(owner) {}
        uint32_t readData(void* buffer, uint32_t& length, uint32_t noDataTimeoutMs,
                          uint32_t completionTimeoutMs) override;
        uint32_t writeData(const void* buffer, uint32_t length, uint32_t noDataTimeoutMs,
                           uint32_t completionTimeoutMs) override;
        uint32_t clearIO() override;

    private:
        CHalvZT& mOwner;
    };

    void DropSessionMutexes();

    // Processing (HalvZTImageProcessing.cpp): the band loop of one page, with the
    // page's rows set into `param`; its scanner error.
    uint32_t ProcessPage(SPageEntry& page, tagScanParam& param, bool& doubleFeed);
    // A band's finished image of side `s` into its buffer (an empty one is dropped).
    void AppendSideImage(int s, Vum::Rastro::CImg& out, const tagScanParam& param, double startTime,
                         uint8_t blank);

    // Engine (HalvZTScanEngine.cpp).
    uint32_t StartScanSteps(tagScanParam* param);
    uint32_t CheckIdentityAndReadiness();
    uint32_t ReadDeviceCapabilities();
    // The failure path: a failed command's code after sensing (0 counts as success).
    uint32_t Checked(uint32_t code) { return code ? SenseError(code) : 0; }
    // Senses a failed READ: the decoded code and the residue the sense reports.
    uint32_t SenseRead(uint32_t code, uint32_t& residue);
    void ScanImage();
    // The reader's page loop parts.
    struct SReaderState;
    bool WaitWhilePaused(SReaderState& r);
    uint32_t ReadPage(SReaderState& r, SPageEntry& page, bool& stopped);
    uint32_t ReadPageEnd(SReaderState& r, SPageEntry& page);
    void AppendChunk(SPageEntry& page, SDataChunk chunk);
    // Waits until `done` holds: on the engine's signal, in 0.1 s run-loop slices on the
    // main thread.
    void WaitOnClient(const std::function<bool()>& done);
    bool WaitForEngine(uint64_t seen, std::chrono::milliseconds timeout);
    uint64_t EngineGeneration() const;
    // Ends both workers (a stop is asked for when one still reads) and joins them.
    void StopWorkers();
    void JoinProcessing();
    void JoinReader();
    // Waits for the reader before a query from another thread talks to the scanner.
    void WaitForReader();
    static double AbsoluteTime();

    // Status (HalvZTStatus.cpp).
    uint32_t ReadPanelKeys(uint32_t& word);
    uint32_t BatchTransferCount(uint32_t& count);
    uint32_t QueryScannerInfo(StatusValue& value);
    uint32_t ReadBlock(uint32_t kind, std::array<uint8_t, ztq::scanner::kDeviceBlockSize>& block);

    SessionPipe mPipe;
    ztq::scanner::ScannerCommands mCommands;
    SSessionState mSession;
    std::thread mReaderThread;
    std::thread mProcessingThread;
    std::atomic<uint32_t> mStopKeyIndex{0};
    // FinishScan waits: a reader paused for memory no one will free stops.
    std::atomic<bool> mFinishing{false};
    std::atomic<bool> mReaderPaused{false};
    // How the last reader ended: 0, 0x400000 stopped, 0x40000000 end of batch, an error.
    std::atomic<uint32_t> mReaderEndCode{0};
    // The last processing thread's own result: the reader, ahead on a later sheet, may
    // have set the scanner error meanwhile.
    std::atomic<uint32_t> mProcessingResult{0};
    mutable std::mutex mEngineMutex;
    std::condition_variable mEngineSignal;
    uint64_t mEngineGeneration = 0;  // under mEngineMutex
    // Written by the reader thread, read by the data source.
    std::atomic<bool> mPageEndedInContinueMode{false};
    std::atomic<bool> mRowsProtected{false};
    std::atomic<bool> mRefreshRequested{false};

    // Calibration state: front black, front white, back black, back white.
    enum { kFrontBlack, kFrontWhite, kBackBlack, kBackWhite };
    std::array<Vum::Rastro::CImg, 4> mReferences;
    std::array<uint8_t, kConditionsSize> mConditions{};
    std::function<double()> mClock;

    std::array<uint8_t, kConditionsSize> CurrentConditions(double now) const;
    bool CanReuseCalibration(const std::array<uint8_t, kConditionsSize>& wanted, double now) const;
    // The conditions of a calibration now (into `wanted`); true when the state may be
    // reused, else the old state is dropped.
    bool ReuseCalibration(std::array<uint8_t, kConditionsSize>& wanted);
    double Now() const;
};
