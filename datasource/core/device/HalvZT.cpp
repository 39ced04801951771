// The ZT-Q417 scanner object: session frame and commands.
#include "device/HalvZT.h"

#include <algorithm>
#include <new>

namespace sc = ztq::scanner;

// The pipe goes back through the owner's virtual methods, so the commands use its current pipe
// numbers and its error codes, and an override in a derived class takes effect for them too.
uint32_t CHalvZT::SessionPipe::readData(void* buffer, uint32_t& length, uint32_t noDataTimeoutMs,
                                        uint32_t completionTimeoutMs) {
    return mOwner.ReadData(buffer, length, noDataTimeoutMs, completionTimeoutMs);
}

uint32_t CHalvZT::SessionPipe::writeData(const void* buffer, uint32_t length, uint32_t noDataTimeoutMs,
                                         uint32_t completionTimeoutMs) {
    return mOwner.WriteData(buffer, length, noDataTimeoutMs, completionTimeoutMs);
}

uint32_t CHalvZT::SessionPipe::clearIO() {
    return mOwner.ClearIO();
}

namespace {
// Buffers kept for reuse: enough for the reader to run ahead of the processing thread
// without allocating, little enough to hold between batches.
constexpr std::size_t kPooledChunks = 8;
}  // namespace

// The pipe keeps a reference to this object and the commands are built on the pipe. The object
// cannot be copied, so that reference stays valid for its whole life. Members are built in the
// order the class declares them, whatever the order written here.
CHalvZT::CHalvZT(const SScannerDesc& desc)
    : CDocUSBScanner(desc),
      mPool(std::make_shared<CChunkPool>(kPooledChunks)),
      mPipe(*this),
      mCommands(mPipe) {}

// The workers have to stop in this body, before the members are destroyed and the base destructor
// closes the device.
CHalvZT::~CHalvZT() {
    // The workers use this object's pipes and buffers.
    StopWorkers();
}

uint32_t CHalvZT::OpenSession() {
    // Comes first because the rest of this method resets the state of the session and replaces its
    // mutexes, which a worker from an earlier session could still be using.
    StopWorkers();
    if (uint32_t rc = CDocUSBScanner::OpenSession())
        return rc;
    // These replace the base class's default pipes 1 and 2 and must be set before the first
    // command is sent. Opening the device itself does not use them.
    mInPipe = sc::kPipeIn;
    mOutPipe = sc::kPipeOut;
    mSession = SSessionState{};
    mPageEndedInContinueMode.store(false);
    mRowsProtected.store(false);
    mRefreshRequested.store(false);
    mStopState.store(kStopNone);
    mPendingBytes.store(0);
    mCurrentSide.store(nullptr);
    SetScannerError(0);
    try {
        mPageListMutex = std::make_unique<std::mutex>();
        mProcessingMutex = std::make_unique<std::mutex>();
        for (SSideBuffer& side : mSides)
            side.pMutex = std::make_unique<std::mutex>();
    } catch (const std::bad_alloc&) {
        // Allocation may have failed halfway, so the mutexes already made are dropped: a session
        // has all of them or none. The exception becomes a code because operations report errors
        // by return value.
        DropSessionMutexes();
        return sc::kErrNoMemory;
    }
    SetState(kSessionOpen);
    return 0;
}

uint32_t CHalvZT::CloseSession() {
    // The workers still talk to the scanner when they stop.
    StopWorkers();
    CleanupPageBuffer();
    CleanupImageBuffer();
    mCurrentSide.store(nullptr);
    // The result is kept while the rest of the cleanup runs, so the session's state is reset
    // whatever the transport answers.
    const uint32_t rc = CDocUSBScanner::CloseSession();
    mSession = SSessionState{};
    mStopState.store(kStopNone);
    mPendingBytes.store(0);
    DeleteShadingState();
    // The mutexes go after the workers have stopped and the buffers are cleaned up, since
    // destroying a mutex that is still held is undefined.
    DropSessionMutexes();
    mPool->Trim();
    return rc;
}

// Resetting an empty pointer does nothing, so this also works on a set that was only partly made.
void CHalvZT::DropSessionMutexes() {
    mPageListMutex.reset();
    mProcessingMutex.reset();
    for (SSideBuffer& side : mSides)
        side.pMutex.reset();
}

uint32_t CHalvZT::GetResponse() {
    return mCommands.getResponse();
}

// This and the other Exec methods hand over to mCommands, whose transfers come back through mPipe
// to ReadData, WriteData and ClearIO of this object. They add no locking, so the rule of one
// thread at a time on the transport holds for them too.
uint32_t CHalvZT::ExecTestUnitReady() {
    return mCommands.testUnitReady();
}

uint32_t CHalvZT::ExecRequestSense(uint32_t* senseCode, bool* endOfMedium, uint32_t* information) {
    return mCommands.requestSense(senseCode, endOfMedium, information);
}

uint32_t CHalvZT::ExecInquiry(sc::InquiryData& inquiry) {
    return mCommands.inquiry(inquiry);
}

uint32_t CHalvZT::ExecInquiryEx(sc::SDeviceCapabilty& capability) {
    return mCommands.inquiryEx(capability);
}

uint32_t CHalvZT::ExecSetWindow(const sc::SScanWindow& window) {
    return mCommands.setWindow(window);
}

uint32_t CHalvZT::ExecGetWindow(sc::SScanWindow& window) {
    return mCommands.getWindow(window);
}

uint32_t CHalvZT::ExecReserveUnit() {
    return mCommands.reserveUnit();
}

uint32_t CHalvZT::ExecReleaseUnit() {
    return mCommands.releaseUnit();
}

uint32_t CHalvZT::ExecScan(uint32_t count, const uint8_t* windowIds) {
    return mCommands.scan(count, windowIds);
}

uint32_t CHalvZT::ExecRead(uint32_t& length, void* buffer, uint32_t kind) {
    return mCommands.read(length, buffer, kind);
}

uint32_t CHalvZT::ExecSend(uint32_t length, const void* data, uint32_t kind) {
    return mCommands.send(length, data, kind);
}

uint32_t CHalvZT::ExecObjectPosition(uint32_t type) {
    return mCommands.objectPosition(type);
}

uint32_t CHalvZT::ExecGetMemory(uint32_t address, uint32_t length, void* buffer) {
    return mCommands.getMemory(address, length, buffer);
}

uint32_t CHalvZT::ExecGetScannerStatus(bool& ready) {
    return mCommands.getScannerStatus(ready);
}

uint32_t CHalvZT::ExecErrorClear() {
    return mCommands.errorClear();
}

uint32_t CHalvZT::ExecDefineScanMode(const sc::SScanModeParam& mode) {
    return mCommands.defineScanMode(mode);
}

uint32_t CHalvZT::ExecStopBatch() {
    return mCommands.stopBatch();
}

uint32_t CHalvZT::ExecSetAdjustData(const sc::SAdjustInfo& front, const sc::SAdjustInfo& back) {
    return mCommands.setAdjustData(front, back);
}

// Translates a sense code the caller already has, without mCommands; SenseError goes through the
// command object instead.
uint32_t CHalvZT::DecodeSense(uint32_t senseCode) {
    return sc::decodeSense(senseCode);
}

uint32_t CHalvZT::SenseError(uint32_t code) {
    return mCommands.senseError(code);
}

uint32_t CHalvZT::ReceivedAfterResidue(uint32_t requested, uint32_t residue) {
    // The residue is capped at the request so that the unsigned subtraction cannot wrap. For 4096
    // requested, a residue of 96 gives 4000 and a residue of 5000 gives 0.
    return requested - std::min(requested, residue);
}

uint32_t CHalvZT::Refresh() {
    const uint32_t code = ExecErrorClear();
    // Set whether or not the error clear worked, and only once that command has returned; the
    // caller learns of a failure from the code. OpenSession resets the flag.
    mRefreshRequested.store(true);
    return code;
}
