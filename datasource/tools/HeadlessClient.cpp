/*
 * Drives a TWAIN source through the manager's entry point with no window, collects pages by memory
 * transfer and writes a page as TIFF. The order is findSource(), which opens the manager and
 * chooses the source, then open(), the settings, scan() and close(). Messages from the source
 * reach the client through a static callback that looks it up by number and leaves flags and
 * events for scan() to read. Failed calls leave a text and a condition code in shared members,
 * which later failures overwrite.
 */
#include "HeadlessClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "caps/CustomCapabilities.h"
#include "imageio/ImageIO.h"
#include "twain/DataSourceManager.h"
#include "twain/HandleRegistry.h"
#include "usb/ZTQ417Ids.h"

namespace ztq::headless {

namespace {

// The callback's RefCon carries a number from this registry instead of a pointer, so a message is
// matched to a registered client by lookup and never by dereferencing what came in.
twain::HandleRegistry<HeadlessClient> gClients;

// Consecutive strips without a row before the transfer counts as stuck.
constexpr int kMaxEmptyStrips = 10000;

TW_UINT16 managerCallback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 message,
                          TW_MEMREF refCon) {
    HeadlessClient* client = gClients.find(static_cast<TW_UINT32>(reinterpret_cast<TW_UINTPTR>(refCon)));
    return client != nullptr ? client->onMessage(message) : TWRC_FAILURE;
}

// Takes the array by reference so that sizeof gives the field's size and not a pointer's. strncpy
// leaves no terminator when the text fills the space, hence the explicit zero in the last byte.
void copyText(TW_STR32& field, const char* text) {
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// Rounds to the nearest 1/65536 and packs the result as a capability item: 1.5 scales to 98304,
// giving Whole 1 and Frac 32768. The value must stay below 32768, or the scaled number does not
// fit 32 bits.
std::uint32_t fix32Word(double value) {
    const auto scaled = static_cast<TW_INT32>(value * 65536.0 + 0.5);
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(scaled >> 16);
    fix.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
    std::uint32_t word = 0;
    // The item is the structure's own bytes, not the scaled number. On a little-endian machine
    // Whole is the low half, so 300.0 becomes 0x0000012C and not 0x012C0000.
    std::memcpy(&word, &fix, sizeof fix);
    return word;
}

}  // namespace

std::string describe(TW_UINT16 rc, TW_UINT16 conditionCode) {
    return "return code " + std::to_string(rc) + ", condition code " + std::to_string(conditionCode);
}

// A null entry selects the linked DSM_Entry; another function can stand in for the manager. The
// client is registered here, before findSource() hands its number to the manager.
HeadlessClient::HeadlessClient(DSMENTRYPROC entry) : mEntry(entry != nullptr ? entry : &DSM_Entry) {
    copyText(mApp.Manufacturer, ids::kManufacturer);
    copyText(mApp.ProductFamily, "Quillmark");
    copyText(mApp.ProductName, "Quillmark headless");
    copyText(mApp.Version.Info, "1.0");
    mApp.Version.MajorNum = 1;
    mApp.Version.Language = TWLG_USA;
    mApp.ProtocolMajor = 1;
    mApp.ProtocolMinor = 9;
    mApp.SupportedGroups = DG_CONTROL | DG_IMAGE;
    mHandle = gClients.add(this);
}

// Closes from the inside out: the source, then the manager, then the registration. Removing the
// number last lets messages sent during closing still find the client.
HeadlessClient::~HeadlessClient() {
    close();
    if (mManagerOpen) {
        mEntry(&mApp, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    }
    gClients.remove(mHandle);
}

// Reads the condition code before anything else is called, because it belongs to the operation
// that just failed. Returns `rc` unchanged so that callers can report and return in one statement.
TW_UINT16 HeadlessClient::fail(const char* what, TW_UINT16 rc) {
    mLastCondition = conditionCode();
    mLastError = std::string(what) + ": " + describe(rc, mLastCondition);
    return rc;
}

// Asks the source while it is open and the manager otherwise, so mOpen has to match the real state
// when this runs. If the query itself fails, the answer is TWCC_BUMMER.
TW_UINT16 HeadlessClient::conditionCode() {
    TW_STATUS status{};
    const TW_UINT16 rc = mOpen ? mEntry(&mApp, &mSource, DG_CONTROL, DAT_STATUS, MSG_GET, &status)
                               : mEntry(&mApp, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return rc == TWRC_SUCCESS ? status.ConditionCode : TWCC_BUMMER;
}

TW_UINT16 HeadlessClient::call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return mEntry(&mApp, &mSource, dg, dat, msg, data);
}

// An empty name selects the built-in product name. The comparison is exact, including case, and
// mSource is changed only on a match.
TW_UINT16 HeadlessClient::findSource(const std::string& productName) {
    const std::string wanted = productName.empty() ? std::string(ids::kDSProductName) : productName;
    if (!mManagerOpen) {
        const TW_UINT16 rc = mEntry(&mApp, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
        if (rc != TWRC_SUCCESS) {
            return fail("opening the manager", rc);
        }
        // Set before the callback is registered, so the destructor closes the manager even if
        // registration fails.
        mManagerOpen = true;
        TW_CALLBACK callback{};
        callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&managerCallback);
        callback.RefCon = mHandle;
        const TW_UINT16 registered =
            mEntry(&mApp, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
        if (registered != TWRC_SUCCESS) {
            return fail("registering the callback", registered);
        }
    }
    TW_IDENTITY id{};
    // Any answer but success ends the walk, so the end of the list and a failed query both lead to
    // the same "not installed" message.
    for (TW_UINT16 rc = mEntry(&mApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
         rc == TWRC_SUCCESS; rc = mEntry(&mApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        if (wanted == id.ProductName) {
            mSource = id;
            return TWRC_SUCCESS;
        }
        id = {};
    }
    mLastError = "no TWAIN source named \"" + wanted + "\" is installed";
    return TWRC_FAILURE;
}

TW_UINT16 HeadlessClient::open() {
    if (mOpen) {
        return TWRC_SUCCESS;
    }
    // A close request left from an earlier session would otherwise keep scan() from taking its
    // first page.
    mCloseRequested = false;
    const TW_UINT16 rc = mEntry(&mApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &mSource);
    if (rc != TWRC_SUCCESS) {
        return fail("opening the source", rc);
    }
    mOpen = true;
    return rc;
}

// On failure mOpen stays true: the condition code is then asked of the source, and a later
// close(), such as the destructor's, tries again.
TW_UINT16 HeadlessClient::close() {
    if (!mOpen) {
        return TWRC_SUCCESS;
    }
    const TW_UINT16 rc = mEntry(&mApp, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &mSource);
    if (rc != TWRC_SUCCESS) {
        return fail("closing the source", rc);
    }
    mOpen = false;
    return rc;
}

// `word` holds the item's raw 32 bits, and `itemType` tells the source how to read them. The
// container belongs to this method, which frees it whether or not the source accepts the value.
TW_UINT16 HeadlessClient::setOneValue(TW_UINT16 capability, TW_UINT16 itemType, std::uint32_t word) {
    TW_HANDLE container = DSM_MemAllocate(sizeof(TW_ONEVALUE));
    if (container == nullptr) {
        mLastError = "out of memory";
        return TWRC_FAILURE;
    }
    auto* one = static_cast<pTW_ONEVALUE>(DSM_MemLock(container));
    one->ItemType = itemType;
    one->Item = word;
    // Unlocked before the call, since the source locks the handle for itself.
    DSM_MemUnlock(container);
    TW_CAPABILITY cap{capability, TWON_ONEVALUE, container};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    DSM_MemFree(container);
    if (rc != TWRC_SUCCESS) {
        char what[48];
        std::snprintf(what, sizeof what, "setting capability 0x%04X", capability);
        return fail(what, rc);
    }
    return rc;
}

// Sends the whole list even when an item is refused, so one unsupported capability does not hold
// back the rest. The return value is the first refusal's code, or success.
TW_UINT16 HeadlessClient::pushSettings(const ScanSettings& s) {
    struct Item {
        TW_UINT16 capability;
        TW_UINT16 itemType;
        std::uint32_t word;
    };
    // Sent in this order. The transfer count passes through 16 bits first, so -1 becomes
    // 0x0000FFFF and not 0xFFFFFFFF, leaving the upper half of the item clear.
    const Item items[] = {
        {ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY},
        // Before duplex: a count of -1 switches duplex off.
        {CAP_XFERCOUNT, TWTY_INT16, static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.transferCount))},
        {ICAP_PIXELTYPE, TWTY_UINT16, s.pixelType},
        {ICAP_XRESOLUTION, TWTY_FIX32, fix32Word(s.resolution)},
        {ICAP_YRESOLUTION, TWTY_FIX32, fix32Word(s.resolution)},
        {CAP_FEEDERENABLED, TWTY_BOOL, 1},
        {CAP_DUPLEXENABLED, TWTY_BOOL, s.duplex ? 1u : 0u},
        {CCAP_VUM_DETECTPAGESIZE, TWTY_INT32, s.crop ? 1u : 0u},
        {CCAP_VUM_DESKEW, TWTY_INT32, s.deskew ? 1u : 0u},
        {CCAP_VUM_BLANKSKIP, TWTY_INT32, s.blankSkip ? 1u : 0u},
    };
    TW_UINT16 first = TWRC_SUCCESS;
    std::string firstError;
    for (const Item& item : items) {
        const TW_UINT16 rc = setOneValue(item.capability, item.itemType, item.word);
        if (rc != TWRC_SUCCESS && first == TWRC_SUCCESS) {
            first = rc;
            firstError = mLastError;
        }
    }
    // Later refusals have overwritten mLastError, so the text that matches the returned code is
    // put back.
    if (first != TWRC_SUCCESS) {
        mLastError = firstError;
    }
    return first;
}

// The source gets the address of the `command` parameter and the caller's buffer, both of which
// are valid just for the length of this call. `data` may also be where the source writes, as in
// shading().
TW_UINT16 HeadlessClient::passThru(TW_UINT32 command, void* data, TW_UINT32 dataBytes) {
    TW_PASSTHRU request{};
    request.pCommand = &command;
    request.CommandBytes = sizeof command;
    request.pData = data;
    request.DataBytes = dataBytes;
    const TW_UINT16 rc = call(DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &request);
    if (rc != TWRC_SUCCESS) {
        char what[40];
        std::snprintf(what, sizeof what, "pass-through 0x%08X", command);
        return fail(what, rc);
    }
    return rc;
}

TW_UINT16 HeadlessClient::abortScan() {
    // Sends the request and returns without waiting for the batch to end; scan() handles the stop
    // when a transfer call answers TWRC_CANCEL.
    return passThru(kAbortRequest, nullptr, 0);
}

// An empty blob counts as nothing to restore and succeeds without a call to the source.
TW_UINT16 HeadlessClient::restoreShading(const std::vector<std::uint8_t>& blob) {
    if (blob.empty()) {
        return TWRC_SUCCESS;
    }
    // Copied because the request's data pointer is not const.
    std::vector<std::uint8_t> bytes = blob;
    return passThru(kSetShading, bytes.data(), static_cast<TW_UINT32>(bytes.size()));
}

std::optional<std::vector<std::uint8_t>> HeadlessClient::shading() {
    // The source puts a handle of {32-bit length, bytes} into the slot; it is ours to free.
    TW_HANDLE slot = nullptr;
    if (passThru(kGetShading, &slot, sizeof slot) != TWRC_SUCCESS || slot == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> blob;
    const auto* bytes = static_cast<const std::uint8_t*>(DSM_MemLock(slot));
    const TW_UINT32 size = DSM_MemSize(slot);
    std::uint32_t length = 0;
    // The block must hold the length word before that word is read, which also keeps the
    // subtraction below from wrapping. In a block of 100 bytes a length of 96 is accepted and 97
    // is not. A length of 0 gives an empty vector, which differs from no value.
    if (bytes != nullptr && size >= sizeof length) {
        std::memcpy(&length, bytes, sizeof length);
        if (length <= size - sizeof length) {
            blob.emplace(bytes + sizeof length, bytes + sizeof length + length);
        }
    }
    DSM_MemUnlock(slot);
    DSM_MemFree(slot);
    if (!blob) {
        mLastError = "the calibration data's length is past its block";
    }
    return blob;
}

// Notes what arrived and leaves the acting to scan(). Messages it does not know are answered with
// success too.
TW_UINT16 HeadlessClient::onMessage(TW_UINT16 message) {
    switch (message) {
        case MSG_XFERREADY:
            mXferReady = true;
            break;
        case MSG_CLOSEDSREQ:
            mCloseRequested = true;
            break;
        case MSG_DEVICEEVENT: {
            TW_DEVICEEVENT event{};
            // The message carries no event details, so they are fetched from the source. The hook
            // runs inside this callback, after the event has been stored.
            if (call(DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &event) == TWRC_SUCCESS) {
                mEvents.push_back(event.Event);
                if (mEventHook) {
                    mEventHook(event.Event);
                }
            }
            break;
        }
        default:
            break;
    }
    return TWRC_SUCCESS;
}

// Expects a fresh Page and returns TWRC_XFERDONE once it is filled. TWRC_CANCEL is passed on
// without an error text, because a stop is not a failure. Ending the transfer is left to scan() in
// each case.
TW_UINT16 HeadlessClient::transferPage(Page& page) {
    TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &page.info);
    if (rc != TWRC_SUCCESS) {
        return rc == TWRC_CANCEL ? rc : fail("image information", rc);
    }
    TW_SETUPMEMXFER sizes{};
    rc = call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes);
    if (rc != TWRC_SUCCESS) {
        return fail("memory transfer sizes", rc);
    }
    // The preferred size may be below the minimum, so the larger one is used.
    const TW_UINT32 bufferSize = std::max(sizes.Preferred, sizes.MinBufSize);
    std::vector<std::uint8_t> buffer(bufferSize);
    const auto start = std::chrono::steady_clock::now();
    int emptyStrips = 0;
    for (;;) {
        TW_IMAGEMEMXFER strip{};
        strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        strip.Memory.Length = bufferSize;
        strip.Memory.TheMem = buffer.data();
        rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            return rc == TWRC_CANCEL ? rc : fail("memory transfer", rc);
        }
        // Multiplied in 64 bits: 70000 rows of 70000 bytes would wrap in 32 bits and could then
        // pass the size check below.
        const std::uint64_t bytes = std::uint64_t(strip.Rows) * strip.BytesPerRow;
        // A strip is stored only if it has rows, they fit the buffer and the source says it wrote
        // them in full. Other strips count as empty, so a source that keeps sending them cannot
        // hold the loop forever.
        if (strip.Rows != 0 && bytes <= bufferSize && strip.BytesWritten >= bytes) {
            page.bytesPerRow = strip.BytesPerRow;
            // Strips are placed by their row offset and not by arrival. With offset 200, 100 rows
            // and 2550 bytes per row, the page must reach 300 * 2550 = 765000 bytes. Rows that
            // were skipped stay zero.
            const std::uint64_t end = (std::uint64_t(strip.YOffset) + strip.Rows) * strip.BytesPerRow;
            if (page.pixels.size() < end) {
                // The announced length at once: growing strip by strip copies the page over and over.
                if (page.pixels.capacity() < end && page.info.ImageLength > 0) {
                    // The larger size wins, so a page that runs past its announced length still
                    // fits. A length of zero or less is not used, and the vector then grows as
                    // strips arrive.
                    page.pixels.reserve(std::max<std::uint64_t>(
                        end, std::uint64_t(page.info.ImageLength) * strip.BytesPerRow));
                }
                page.pixels.resize(end);
            }
            std::memcpy(page.pixels.data() + std::uint64_t(strip.YOffset) * strip.BytesPerRow, buffer.data(),
                        bytes);
            // The furthest row reached, not a sum, so a strip sent twice does not make the page
            // longer.
            page.rows = std::max(page.rows, strip.YOffset + strip.Rows);
            emptyStrips = 0;
        } else if (rc == TWRC_SUCCESS && ++emptyStrips > kMaxEmptyStrips) {
            mLastError = "memory transfer: the source sends no rows";
            return TWRC_FAILURE;
        }
        // Tested after the strip is stored, because the answer that ends the page can carry its
        // last rows.
        if (rc == TWRC_XFERDONE) {
            break;
        }
    }
    page.transferTime = std::chrono::steady_clock::now() - start;
    if (page.rows == 0) {
        mLastError = "memory transfer: the page ended without a row";
        // The source reported no failure here, so a condition code from an earlier call must not
        // be shown with this error.
        mLastCondition = TWCC_SUCCESS;
        return TWRC_FAILURE;
    }
    return TWRC_XFERDONE;
}

// Enables the source, hands pages to `sink` until none are pending or something stops the batch,
// then disables it. The first problem decides result.rc; later ones do not replace it.
ScanResult HeadlessClient::scan(const PageSink& sink) {
    ScanResult result;
    // Cleared before enabling, since the ready message may arrive while that call is still
    // running.
    mXferReady = false;
    mEvents.clear();
    TW_USERINTERFACE ui{};
    ui.ShowUI = FALSE_TW;
    ui.ModalUI = FALSE_TW;
    const TW_UINT16 enabled = call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    // Only this answer returns early, as the source was not enabled. Other codes go on, so that
    // the source is disabled at the end.
    if (enabled == TWRC_FAILURE) {
        result.rc = fail("enabling the source", enabled);
        result.conditionCode = mLastCondition;
        return result;
    }
    // Read once, straight after enabling: there is no wait for a ready message, so it has to
    // arrive before the enable call returns.
    bool more = mXferReady;
    if (!more && enabled != TWRC_SUCCESS) {
        // The scan ahead ended the batch before a page (no paper, a stop, a feed error).
        result.rc = TWRC_CANCEL;
        result.conditionCode = conditionCode();
    }
    // A close request is looked at between pages; a page already being transferred is finished
    // first.
    while (more && !mCloseRequested) {
        Page page;
        const TW_UINT16 rc = transferPage(page);
        TW_PENDINGXFERS pending{};
        if (rc == TWRC_XFERDONE) {
            ++result.pages;
            // The page is moved into the sink and must not be used afterwards. Without a sink,
            // pages are counted and dropped.
            const bool keep = sink ? sink(std::move(page)) : true;
            if (!keep) {
                // The current transfer is ended first, then the reset discards the pages still
                // waiting. The refused page stays in the count.
                call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
                call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                result.rc = TWRC_CANCEL;
                break;
            }
        } else if (rc == TWRC_CANCEL) {
            // No break here: a cancelled transfer still has to be ended below, and the pending
            // count then decides whether the loop goes on.
            result.rc = TWRC_CANCEL;
            result.conditionCode = conditionCode();
        } else {
            result.rc = rc;
            result.conditionCode = mLastCondition;
            if (call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending) != TWRC_SUCCESS) {
                // The code is read and dropped, so the result keeps the transfer's own error and
                // not the reset's.
                conditionCode();
            }
            break;
        }
        const TW_UINT16 ended = call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        if (ended == TWRC_CANCEL) {
            // A stop that came in after the page's last rows ends the batch here.
            result.rc = TWRC_CANCEL;
            result.conditionCode = conditionCode();
            break;
        }
        if (ended != TWRC_SUCCESS) {
            // A cancel recorded for this page is kept when ending its transfer fails as well.
            if (result.rc == TWRC_SUCCESS) {
                result.rc = fail("ending the transfer", TWRC_FAILURE);
                result.conditionCode = mLastCondition;
            }
            break;
        }
        // TWAIN reports an unknown number of pages as 0xFFFF, so this tests for non-zero and does
        // not count down.
        more = pending.Count != 0;
    }
    // The exits from the loop above are breaks, not returns, so that they reach this call.
    const TW_UINT16 disabled = call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    if (disabled != TWRC_SUCCESS && result.rc == TWRC_SUCCESS) {
        result.rc = fail("disabling the source", disabled);
    }
    // Copied after disabling, so events raised by that call are included.
    result.deviceEvents = mEvents;
    return result;
}

}  // namespace ztq::headless

namespace ztq::headless {

// Returns an empty string on success and the reason otherwise.
std::string savePageAsTiff(const Page& page, const std::filesystem::path& path) {
    // A bit depth other than 1 is handled as 8, and a sample count other than 3 as 1.
    const int bits = page.info.BitsPerSample[0] == 1 ? 1 : 8;
    const int samples = page.info.SamplesPerPixel == 3 ? 3 : 1;
    const auto width = std::int64_t(std::max<TW_INT32>(page.info.ImageWidth, 0));
    const std::int64_t rowBytes = imageio::PageBitmap::unpaddedBytesPerRow(width, bits * samples);
    // Makes sure the copy below stays inside the page's pixels. At 1275 pixels of 8-bit colour a
    // row needs 3825 bytes: a stride of 3828 passes as padding, while 3824 is refused.
    if (page.rows == 0 || width == 0 || rowBytes <= 0 || std::int64_t(page.bytesPerRow) < rowBytes ||
        page.pixels.size() < std::size_t(page.rows) * page.bytesPerRow) {
        return "the page holds no image";
    }
    // Created with the page's own stride, so the rows can be copied in one block, padding
    // included.
    auto bitmap = imageio::PageBitmap::create(width, page.rows, bits, samples, page.bytesPerRow);
    if (!bitmap) {
        return bitmap.error().message;
    }
    std::memcpy(bitmap->data(), page.pixels.data(), std::size_t(page.rows) * page.bytesPerRow);
    // Undoes the split into Whole and Frac: 150 and 32768 give 150.5.
    const auto resolution = [](TW_FIX32 f) { return double(f.Whole) + double(f.Frac) / 65536.0; };
    bitmap->setResolution(resolution(page.info.XResolution), resolution(page.info.YResolution));
    const auto tiff = imageio::tiffRepresentation(bitmap.value(), imageio::TiffCompression::None,
                                                  imageio::TiffByteOrder::LittleEndian);
    if (!tiff) {
        return tiff.error().message;
    }
    if (const auto written = imageio::writeAtomically(tiff.value(), path); !written) {
        return path.string() + ": " + written.error().message;
    }
    return {};
}

}  // namespace ztq::headless
