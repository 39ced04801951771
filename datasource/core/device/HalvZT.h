// CHalvZT: the ZT-Q417's scanner object. This file holds its session frame and its
// commands; the scan engine, calibration, status and image processing build on them.
//
//   OpenSession, CloseSession   the transport's session plus the object's own state
//                               (pipes 1 in and 2 out, the four session mutexes)
//   Exec*                       one member per scanner command; the bytes are those of
//                               vscanner/ScannerCommands.h, sent through this object's
//                               ReadData, WriteData and ClearIO
//   GetResponse                 the 4-byte status phase
//   DecodeSense, SenseError     sense to scanner error; sensing after a failure
//
// Every command returns the first failure of its phases. After 0x100000 (check
// condition), or 0x1000 (stall) once ClearIO has cleared both pipes, the caller senses
// (SenseError does both steps).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Img.h"

#include "device/DocUSBScanner.h"
#include "vscanner/ScannerCommands.h"
#include "vscanner/ScannerProtocol.h"

namespace ztq::plist {
class Dictionary;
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

    // 1 keeps delivered images for a second reading (the scan after a prescan), 0 ends
    // that. Here only the flag; rewinding the side's images belongs to the scan engine.
    virtual void ProtectImageBuffer(uint8_t on) { mRowsProtected.store(on != 0); }
    bool IsImageBufferProtected() const { return mRowsProtected.load(); }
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
    // The text-orientation engine's data folder, handed to the library: 0, or -1.
    int32_t SetOcrPath(const char* path);

    static constexpr std::size_t kConditionsSize = 64;
    static constexpr uint32_t kLibraryFailure = 0x8000001;

protected:
    // The session's state, cleared by OpenSession.
    struct SSessionState {
        bool bStopped = false;
        uint32_t ulFlags = 0;
        bool bHaveParam = false;
        tagScanParam param{};  // the copy StartScan keeps
        bool bHaveScannerInfo = false;
        ztq::scanner::InquiryData inquiry;
        ztq::scanner::SDeviceCapabilty capability;
        uint64_t ullPendingBytes = 0;
        uint32_t ulMaxWidth = 0;
        uint32_t ulMaxLength = 0;
    };
    SSessionState& Session() { return mSession; }
    void SetPageEndedInContinueMode(bool ended) { mPageEndedInContinueMode.store(ended); }

    std::unique_ptr<std::mutex> mPageListMutex;
    std::unique_ptr<std::mutex> mProcessingMutex;
    std::unique_ptr<std::mutex> mFrontBufferMutex;
    std::unique_ptr<std::mutex> mBackBufferMutex;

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

    SessionPipe mPipe;
    ztq::scanner::ScannerCommands mCommands;
    SSessionState mSession;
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
