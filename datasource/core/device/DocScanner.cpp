// The session frame's base behaviour.
#include "device/DocScanner.h"

#include "vscanner/ScannerProtocol.h"

CDocScanner::CDocScanner(const SScannerDesc& desc) : mDescTag(desc.ulTag), mDesc(desc) {
    // The device reference belongs to the transport, which takes it only for its own tag.
    mDesc.device.reset();
}

CDocScanner::~CDocScanner() = default;

uint32_t CDocScanner::OpenSession() {
    SetState(kSessionOpen);
    return 0;
}

// Only the state changes: a scanner error set during the session can still be read after this base
// close.
uint32_t CDocScanner::CloseSession() {
    SetState(kSessionClosed);
    return 0;
}

uint32_t CDocScanner::StartScan(tagScanParam*) {
    SetState(kSessionScanning);
    return 0;
}

uint32_t CDocScanner::FinishScan() {
    SetState(kSessionOpen);
    return 0;
}

uint32_t CDocScanner::ScanPage(tagScanParam*) {
    SetState(kSessionScanning);
    return 0;
}

uint32_t CDocScanner::ScanComplete() {
    SetState(kSessionSideCompleted);
    return 0;
}

uint32_t CDocScanner::ReadLines(uint8_t*, uint32_t, uint32_t&) {
    return 0;
}

uint32_t CDocScanner::AbortScan() {
    return 0;
}

uint32_t CDocScanner::GetStatus(const char*, StatusValue&) {
    return 0;
}

uint32_t CDocScanner::GetState() {
    // The state and the scanner error are two separate atomics, so reading one after the other is
    // not a snapshot of a single moment.
    return mState.load();
}

uint32_t CDocScanner::GetScannerError() {
    return mScannerError.load();
}

void CDocScanner::SetScannerError(uint32_t code) {
    mScannerError.store(code);
}

// The base knows no transport, so it folds each failure into one code. It is virtual so that a
// transport can tell failures apart, as CDocUSBScanner does for stall and busy.
uint32_t CDocScanner::DecodeIOResult(ztq::usb::IoResult result) {
    return result == ztq::usb::IoResult::Success ? 0 : ztq::scanner::kErrUnknownDevice;
}

uint32_t CDocScanner::ClearIO() {
    return 0;
}
