// What the page loop's two files share: the scan panel's status words, the feed errors
// and a status word read from the scanner.
#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

#include "device/HalvZT.h"
#include "vscanner/ScannerProtocol.h"

namespace ztq::ds::pageloop {

// updateScanPanel words: bit 0 continue, bit 1 stop, 0x10000 "Scanning".
inline constexpr uint32_t kPanelScanning = 0x10003;
inline constexpr uint32_t kPanelWaiting = 3;
inline constexpr uint32_t kPanelContinued = 0x10002;
inline constexpr uint32_t kPanelIdle = 0;

inline constexpr int32_t kManualFeedAutoStart = 3;
inline constexpr float kDefaultResolution = 300.0f;
inline constexpr std::chrono::milliseconds kPollSlice{100};

inline bool IsFeedError(uint32_t code) {
    namespace sc = ztq::scanner;
    return code == sc::kErrNoPaper || code == sc::kErrPaperJam || code == sc::kErrCoverOpen ||
           code == sc::kErrDoubleFeed || code == sc::kErrDoubleFeedContinue;
}

// The word the scanner answered for `key` (0 without one); the call's result in `*code`.
inline uint32_t StatusWord(CHalvZT& scanner, const char* key, uint32_t* code) {
    StatusValue value;
    *code = scanner.GetStatus(key, value);
    const uint32_t* word = std::get_if<uint32_t>(&value);
    return word != nullptr ? *word : 0;
}

}  // namespace ztq::ds::pageloop
