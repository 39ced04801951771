// The scanner object's status questions (GetStatus) and its maintenance settings:
// counters, serial number, maximum scan length, vertical scaling, the stop key and
// the status wait of device-side mode.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "device/HalvZT.h"
#include "pipeline/RastroZTQ417.h"

namespace sc = ztq::scanner;
using namespace std::chrono_literals;

namespace {

// Device data block (kind 6) and settings block (kind 7), big-endian words.
constexpr std::size_t kTotalCount = 4;
// The roller and pad words hold the value of the total at their last reset, not a count. The count
// since then is total minus base, so a total of 1000 with a base of 900 means 100 scans.
constexpr std::size_t kRollerBase = 68;
constexpr std::size_t kPadBase = 76;
constexpr std::size_t kSerialNumber = 108;
constexpr std::size_t kMaxScanLength = 16;
constexpr std::size_t kVerticalScaling = 44;
// A stored word of 32768 stands for a factor of 1.0, so the 16-bit field reaches just under 2.0.
constexpr double kScalingUnit = 32768.0;

constexpr auto kStatusLimit = 90s;
constexpr auto kStatusPoll = 100ms;

// Packs the words in the host's byte order, unlike the big-endian device blocks. Callers pass
// values already decoded with getU32.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
    std::size_t at = 0;
    for (uint32_t w : words) {
        std::memcpy(&bytes[at], &w, sizeof w);
        at += sizeof w;
    }
    return bytes;
}

}  // namespace

// Condenses bits 7, 6 and 2 of the first key byte into bits 0, 1 and 2 of the result. A byte of
// 0x84, for instance, gives 1 + 4 = 5. On a failed or empty read the word is left untouched, so
// the caller has to initialise it.
uint32_t CHalvZT::ReadPanelKeys(uint32_t& word) {
    uint8_t keys[8] = {};
    uint32_t length = sizeof keys;
    if (uint32_t rc = ExecRead(length, keys, sc::kKindPanelKeys))
        return SenseError(rc);
    if (length < 1)
        return sc::kErrUsbTransfer;
    word = ((keys[0] >> 7) & 1) | (((keys[0] >> 6) & 1) << 1) | (((keys[0] >> 2) & 1) << 2);
    return 0;
}

// Fetches a whole block for the setters to modify and send back. A short read counts as a transfer
// error, since its missing tail would otherwise be written back as zeros.
uint32_t CHalvZT::ReadBlock(uint32_t kind, std::array<uint8_t, sc::kDeviceBlockSize>& block) {
    uint32_t length = uint32_t(block.size());
    if (uint32_t rc = ExecRead(length, block.data(), kind))
        return SenseError(rc);
    return length == block.size() ? 0 : sc::kErrUsbTransfer;
}

// Counts the listed pages that already have chunks, up to the first failed or stopped one, then
// adds the page in processing. Count and code are both meaningful together: if the second of three
// pages has an error, the list contributes 1 and that error is returned.
uint32_t CHalvZT::BatchTransferCount(uint32_t& count) {
    count = 0;
    uint32_t code = 0;
    double lastStart = 0;
    {
        // This lock is released before the processing mutex is taken below, so the two are never
        // held together here. Page mutexes are taken inside the list lock.
        std::lock_guard lock(*mPageListMutex);
        for (const PageEntryPtr& page : mPageList) {
            std::lock_guard pageLock(page->mutex);
            if (page->chunks.empty())
                continue;
            lastStart = page->dStartTime;
            uint32_t found = 0;
            for (const SDataChunk& chunk : page->chunks) {
                if (chunk.ulState == kChunkError) {
                    found = chunk.ulStatus;
                    break;
                }
                // A stop counts only near the front of the list.
                if (chunk.ulState == kChunkStopped && count < 2) {
                    // With two or more pages already counted, a stopped chunk is passed over and
                    // its page still counts unless a later chunk holds an error.
                    found = sc::kErrStopped;
                    break;
                }
            }
            if (found != 0) {
                code = found;
                break;
            }
            ++count;
        }
    }
    {
        std::lock_guard lock(*mProcessingMutex);
        if (mProcessingPage)
            ++count;
    }
    if (code != 0 && count == 0) {
        // The loop broke off at the failing page, so lastStart is that page's start time. If the
        // current side carries a different start time, one page is reported instead of none.
        if (SSideBuffer* side = mCurrentSide.load()) {
            std::lock_guard lock(*side->pMutex);
            count = lastStart != side->dPageStartTime ? 1 : 0;
        }
    }
    return code;
}

// Answers from the session's copy once its first byte is set. An empty product name leaves that
// byte zero, so the next call asks the scanner again.
uint32_t CHalvZT::QueryScannerInfo(StatusValue& value) {
    auto& info = mSession.scannerInfo;
    if (info[0] != 0) {
        value = std::vector<uint8_t>(info.begin(), info.end());
        return 0;
    }
    sc::InquiryData inquiry;
    if (uint32_t rc = ExecInquiry(inquiry))
        return SenseError(rc);
    std::fill(info.begin(), info.end(), 0);
    // Each string gets a 32-byte slot and at most 31 characters, which keeps a terminating zero
    // after the fill above.
    const std::string* fields[] = {&inquiry.product, &inquiry.vendor, &inquiry.revision};
    for (std::size_t k = 0; k < 3; ++k)
        std::memcpy(&info[32 * k], fields[k]->data(), std::min<std::size_t>(fields[k]->size(), 31));
    sc::SDeviceCapabilty capability;
    // The extended inquiry is optional: if it fails, the sensor flag stays 0 and the query still
    // succeeds.
    if (ExecInquiryEx(capability) == 0)
        info[kScannerInfoSize - 1] = capability.hasUltrasonicSensor() ? 1 : 0;
    value = std::vector<uint8_t>(info.begin(), info.end());
    return 0;
}

// Answers a status question by name and returns an error code separately from the value. An
// unknown name leaves the value unchanged and returns 0. Only the keys in the WaitForReader branch
// issue scanner commands.
uint32_t CHalvZT::GetStatus(const char* key, StatusValue& value) {
    if (key == nullptr || !HasSessionMutexes())
        return 0;
    const std::string_view name(key);

    // Never waits and never talks to the scanner; the scanner error stays.
    if (name == "BatchTransferCount") {
        uint32_t count = 0;
        const uint32_t code = BatchTransferCount(count);
        value = count;
        return code;
    }

    uint32_t result = 0;
    if (name == "AbortState") {
        value = mStopState.load();
    } else if (name == "MaxScanWidth") {
        // The dummy pixels are taken off both sides in signed 64-bit arithmetic, so a width below
        // the margins gives 0 instead of wrapping. A width of 100 with 60 dummy pixels per side
        // gives -20, hence 0.
        value = uint32_t(std::max<int64_t>(
            0, int64_t(mSession.ulMaxWidth) - 2 * int64_t(Vum::Rastro::ZTQ417::getDummyPixelCount(600))));
    } else if (name == "ScannerErrorStatus") {
        // The stored error takes precedence over one in the page being processed. The answer is
        // the return code, and value is not set. A page error found here becomes the stored error
        // at the end.
        result = GetScannerError();
        if (result == 0)
            result = GetPageError();
    } else if (name == "OperationpanelEZKeyStatus" || name == "DocumentReadyStatus" ||
               name == "DocumentBatchStatus" || name == "ScannerInfo" || name == "ServiceData" ||
               name == "MaxScanLength" || name == "VerticalScalingControlValue") {
        // These talk to the scanner, which the reader owns while it runs.
        WaitForReader();
        if (name == "OperationpanelEZKeyStatus") {
            uint32_t word = 0;
            result = ReadPanelKeys(word);
            if (result == 0)
                value = word;
        } else if (name == "DocumentReadyStatus") {
            uint8_t status = 0;
            uint32_t length = 1;
            result = ExecRead(length, &status, sc::kKindDocumentStatus);
            if (result != 0)
                result = SenseError(result);
            else if (length != 1)
                result = sc::kErrUsbTransfer;
            if (result == 0)
                value = uint32_t(status);
        } else if (name == "DocumentBatchStatus") {
            uint32_t loaded = 0;
            result = ExecObjectPosition(1);
            if (result == 0)
                loaded = 1;
            else
                result = SenseError(result);
            // During a scan the feeder may already be empty while pages are still listed, so a
            // non-empty list also counts as a loaded batch.
            if (loaded == 0 && GetState() == kSessionScanning) {
                std::lock_guard lock(*mPageListMutex);
                loaded = mPageList.empty() ? 0 : 1;
            }
            value = loaded;
        } else {
            // Up to three tries; a sense key 0 ends the query without an answer.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (name == "ScannerInfo") {
                    result = QueryScannerInfo(value);
                    if (result == 0)
                        break;
                    continue;
                }
                std::array<uint8_t, sc::kDeviceBlockSize> block{};
                const bool device = name == "ServiceData";
                uint32_t length = uint32_t(block.size());
                const uint32_t rc =
                    ExecRead(length, block.data(), device ? sc::kKindDeviceData : sc::kKindDeviceSettings);
                if (rc != 0) {
                    // Each failed try overwrites the result, so after three failures the last
                    // error is the one returned.
                    result = SenseError(rc);
                    if (result == 0)
                        break;
                    continue;
                }
                if (length != block.size()) {
                    result = sc::kErrUsbTransfer;
                    continue;
                }
                result = 0;
                if (device) {
                    // Total 1000 with bases 900 and 750 is reported as 1000, 100 and 250.
                    const uint32_t total = sc::getU32(&block[kTotalCount]);
                    value = Words({total, total - sc::getU32(&block[kRollerBase]),
                                   total - sc::getU32(&block[kPadBase])});
                } else if (name == "MaxScanLength") {
                    value = sc::getU32(&block[kMaxScanLength]);
                } else {
                    // A stored 16384 reads back as 0.5.
                    value = double(sc::getU16(&block[kVerticalScaling])) / kScalingUnit;
                }
                break;
            }
        }
    }
    // A successful query clears the scanner error.
    SetScannerError(result);
    return result;
}

// Reports the first error chunk of the page in processing, or 0 when there is no such page. Page
// data is read only under both locks, processing mutex first.
uint32_t CHalvZT::GetPageError() {
    if (!mProcessingMutex)
        return 0;
    std::lock_guard lock(*mProcessingMutex);
    if (!mProcessingPage)
        return 0;
    std::lock_guard pageLock(mProcessingPage->mutex);
    for (const SDataChunk& chunk : mProcessingPage->chunks)
        if (chunk.ulState == kChunkError)
            return chunk.ulStatus;
    return 0;
}

// Resets one counter by moving its base up to the current total, which makes the difference zero.
// A nonzero pad selects the pad counter, zero the roller. The whole block is read first because it
// is sent back whole, and the other fields must survive.
uint32_t CHalvZT::ClearRollerCounter(uint8_t pad) {
    WaitForReader();
    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    if (uint32_t rc = ReadBlock(sc::kKindDeviceData, block))
        return rc;
    sc::putU32(&block[pad ? kPadBase : kRollerBase], sc::getU32(&block[kTotalCount]));
    return Checked(ExecSend(uint32_t(block.size()), block.data(), sc::kKindDeviceData));
}

uint32_t CHalvZT::SetScanCounter(uint32_t total, uint32_t rollerCount, uint32_t padCount) {
    // Checked before any device access. It keeps the subtractions below from wrapping.
    if (rollerCount > total || padCount > total)
        return sc::kErrImageCreate;  // 3: inconsistent counts
    WaitForReader();
    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    if (uint32_t rc = ReadBlock(sc::kKindDeviceData, block))
        return rc;
    sc::putU32(&block[kTotalCount], total);
    // The inverse of the ServiceData calculation: total 1000 with a roller count of 100 stores a
    // base of 900.
    sc::putU32(&block[kRollerBase], total - rollerCount);
    sc::putU32(&block[kPadBase], total - padCount);
    return Checked(ExecSend(uint32_t(block.size()), block.data(), sc::kKindDeviceData));
}

// Replaces just the length word in the settings block. The value is passed on without a range
// check here.
uint32_t CHalvZT::SetMaxScanLength(uint32_t length) {
    WaitForReader();
    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    if (uint32_t rc = ReadBlock(sc::kKindDeviceSettings, block))
        return rc;
    sc::putU32(&block[kMaxScanLength], length);
    return Checked(ExecSend(uint32_t(block.size()), block.data(), sc::kKindDeviceSettings));
}

uint32_t CHalvZT::SetVerticalScalingControlValue(double value) {
    WaitForReader();
    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    if (uint32_t rc = ReadBlock(sc::kKindDeviceSettings, block))
        return rc;
    // Out-of-range values are kept at the word's ends rather than wrapped.
    const double scaled = std::isnan(value) ? 0.0 : std::trunc(value * kScalingUnit);
    // The clamp must come before the cast, because converting an out-of-range double to an integer
    // is undefined. So 0.5 stores 16384, 2.5 stores 65535 and a negative value stores 0.
    sc::putU16(&block[kVerticalScaling], uint16_t(std::clamp(scaled, 0.0, 65535.0)));
    return Checked(ExecSend(uint32_t(block.size()), block.data(), sc::kKindDeviceSettings));
}

// Exactly 16 bytes are copied as they are, with no terminator expected, so the caller must supply
// that many.
uint32_t CHalvZT::SetSerialNumber(const uint8_t serial[16]) {
    WaitForReader();
    std::array<uint8_t, sc::kDeviceBlockSize> block{};
    if (uint32_t rc = ReadBlock(sc::kKindDeviceData, block))
        return rc;
    std::memcpy(&block[kSerialNumber], serial, 16);
    return Checked(ExecSend(uint32_t(block.size()), block.data(), sc::kKindDeviceData));
}

// Polls until the scanner reports ready, a query fails or the limit passes. Outside device-side
// mode it returns 0 at once.
uint32_t CHalvZT::CheckScannerStatus() {
    if (!mSession.bDeviceSideMode)
        return 0;
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + kStatusLimit;
    for (;;) {
        bool ready = false;
        if (uint32_t rc = ExecGetScannerStatus(ready))
            return rc;
        if (ready)
            return 0;
        // Tested after the query, so the scanner is asked at least once and a ready answer wins
        // even past the limit.
        if (std::chrono::steady_clock::now() > limit)
            return sc::kErrTimeout;
        std::this_thread::sleep_for(kStatusPoll);
    }
}
