// A TWAIN client without a window: the calls the scanning application makes to scan a
// batch through our manager (libztq_twaindsm) and the ZT-Q417 source.
//
//   HeadlessClient   one application identity and one source session:
//                    findSource (by product name) -> open -> pushSettings -> restoreShading
//                    ('StSd') -> scan (enable without window, every page in strips of the
//                    memory transfer, end of each transfer, disable) -> shading ('GtSd')
//                    -> close
//   ScanSettings     what a user picks: resolution, colour, duplex, deskew, crop, blank skip
//   Page             one transferred image: its image information and its rows
//
// The client identifies itself as the scanning application (Manufacturer "Halvor
// Systems"), so the source raises the reading event (0x8004) during a page and accepts
// the abort command from inside it. Every call answers a TWAIN return code; `lastError`
// holds a readable line for the last failure (the triplet and the condition code).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "twain/TWAIN.h"

namespace ztq::headless {

// Device events of the source.
inline constexpr TW_UINT32 kEventIdle = 0x8001;      // after open, enable and the batch's end
inline constexpr TW_UINT32 kEventStarting = 0x8002;  // a scan is starting
inline constexpr TW_UINT32 kEventAccepted = 0x8003;  // the scanner took the scan
inline constexpr TW_UINT32 kEventReading = 0x8004;   // a page is read (the abort is accepted)

// Pass-through commands.
inline constexpr TW_UINT32 kAbortRequest = 0x41625271;  // 'AbRq'
inline constexpr TW_UINT32 kGetShading = 0x47745364;    // 'GtSd'
inline constexpr TW_UINT32 kSetShading = 0x53745364;    // 'StSd'

struct ScanSettings {
    double resolution = 300.0;
    TW_UINT16 pixelType = TWPT_RGB;
    bool duplex = true;
    bool deskew = true;
    bool crop = true;  // the page's own size, found on the backing
    bool blankSkip = true;
    TW_INT32 transferCount = -1;  // -1: every sheet in the feeder
};

struct Page {
    TW_IMAGEINFO info{};
    TW_UINT32 bytesPerRow = 0;
    TW_UINT32 rows = 0;  // rows received (a page may end before the length it announced)
    std::vector<std::uint8_t> pixels;
    std::chrono::steady_clock::duration transferTime{};  // first strip to the end of the transfer
};

struct ScanResult {
    TW_UINT16 rc = TWRC_SUCCESS;  // TWRC_SUCCESS, TWRC_CANCEL (the batch was stopped) or TWRC_FAILURE
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    int pages = 0;
    std::vector<TW_UINT32> deviceEvents;  // in the order the source raised them
};

class HeadlessClient {
public:
    // Each page as it arrives; false stops the batch (the rest is reset).
    using PageSink = std::function<bool(Page&& page)>;
    // Runs inside the source's device-event callback, after the event was read.
    using EventHook = std::function<void(TW_UINT32 event)>;

    // `entry`: the manager's entry (null: our manager's DSM_Entry). Containers always
    // come from our manager's memory functions.
    explicit HeadlessClient(DSMENTRYPROC entry = nullptr);
    ~HeadlessClient();  // closes what is still open
    HeadlessClient(const HeadlessClient&) = delete;
    HeadlessClient& operator=(const HeadlessClient&) = delete;

    // Opens the manager and looks the source up by product name (the ZT-Q417's by default).
    TW_UINT16 findSource(const std::string& productName = {});
    TW_UINT16 open();
    // Memory transfers of `settings`; the first refused capability is the answer, the rest
    // are still set.
    TW_UINT16 pushSettings(const ScanSettings& settings);
    // Hands calibration data kept from an earlier session back to the source.
    TW_UINT16 restoreShading(const std::vector<std::uint8_t>& blob);
    // The source's calibration data for a later session (nullopt when it gives none).
    std::optional<std::vector<std::uint8_t>> shading();
    ScanResult scan(const PageSink& sink);
    TW_UINT16 close();

    // 'AbRq': accepted by the source only while it reports kEventReading.
    TW_UINT16 abortScan();
    TW_UINT16 passThru(TW_UINT32 command, void* data, TW_UINT32 dataBytes);
    void setEventHook(EventHook hook) { mEventHook = std::move(hook); }

    // A triplet to the open source, and its condition code (read and cleared).
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 conditionCode();
    TW_UINT16 setOneValue(TW_UINT16 capability, TW_UINT16 itemType, std::uint32_t word);

    const TW_IDENTITY& source() const { return mSource; }
    bool isOpen() const { return mOpen; }
    const std::string& lastError() const { return mLastError; }
    // The condition code read with the last failure.
    TW_UINT16 lastConditionCode() const { return mLastCondition; }

    // A message of the source (through the manager's callback).
    TW_UINT16 onMessage(TW_UINT16 message);

private:
    TW_UINT16 fail(const char* what, TW_UINT16 rc);
    TW_UINT16 transferPage(Page& page);

    DSMENTRYPROC mEntry;
    TW_IDENTITY mApp{};
    TW_IDENTITY mSource{};
    TW_UINT32 mHandle = 0;
    bool mManagerOpen = false;
    bool mOpen = false;
    bool mXferReady = false;
    bool mCloseRequested = false;
    std::vector<TW_UINT32> mEvents;
    EventHook mEventHook;
    std::string mLastError;
    TW_UINT16 mLastCondition = TWCC_SUCCESS;
};

// "TWRC 1, condition code 11"-style text for messages.
std::string describe(TW_UINT16 rc, TW_UINT16 conditionCode);

}  // namespace ztq::headless

namespace ztq::headless {

// Writes the page as a one-page uncompressed TIFF at its resolution ("" on success,
// else why not; the file is written whole or not at all).
std::string savePageAsTiff(const Page& page, const std::filesystem::path& path);

}  // namespace ztq::headless
