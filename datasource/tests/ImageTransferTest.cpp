// The transfer triplets: pending transfers, the image information, the memory-transfer
// sizes and strips, the file transfer in TIFF and JFIF, and the image layout. Pages come
// from the page buffer the page loop fills; a scripted hook stands in for a scan that is
// not ready or fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "caps/CapHelperExports.h"
#include "caps/ContainerMemory.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "imageio/ImageIO.h"
#include "model/HalvZTDS.h"
#include "support/ClientIdentity.h"

namespace {

namespace fs = std::filesystem;
namespace imageio = ztq::imageio;

using ztq::ds::test::ClientIdentity;

// The model source on its pool, with the detected page size as the image size and page
// hooks that can be scripted.
class TransferDS : public CHalvZTDS {
public:
    // Drives the source directly, with no open message sent. The capabilities are set up first
    // because Put and Get work on the pool. If that fails, the state stays as it was and SetUp
    // stops the test.
    bool Open() {
        if (!SetupCapabilities()) {
            return false;
        }
        SetState(kDSOpen);
        return true;
    }
    // A page of `width` x `length` pixels at `dpi`, pending in state 4.
    void PendPage(TW_UINT16 pixelType, float dpi, int width, int length) {
        // Both resolutions get the same value, so one dpi is enough to turn pixels into detected
        // units for width and length alike.
        Put(ICAP_PIXELTYPE, pixelType);
        Put(ICAP_XRESOLUTION, dpi);
        Put(ICAP_YRESOLUTION, dpi);
        Put(CCAP_VUM_DETECTPAGESIZE, 1);
        // The detected size is held in 1/1200 inch, so pixels are scaled by 1200 / dpi: 2550
        // pixels at 300 dpi become 10200 units, which the source turns back into 2550 pixels.
        mDetectedWidth = static_cast<float>(width) * 1200.0f / dpi;
        mDetectedLength = static_cast<float>(length) * 1200.0f / dpi;
        // Marks the page pending by hand and moves to the transfer-ready state, so no feeder or
        // page loop has to run. The pixels are not set here; FillPage supplies them once the row
        // size is known.
        mPagePending = 1;
        SetState(kDSXferReady);
    }
    // Replaces the size PendPage computed, for sizes that are not a whole number of pixels. Call
    // it after PendPage, which would overwrite it.
    void SetDetectedSize(float width, float length) {
        mDetectedWidth = width;
        mDetectedLength = length;
    }
    void Put(TW_UINT16 id, float value) {
        // A fatal assertion leaves only this helper, not the calling test, so a refused value is
        // reported with its capability id in hex and the test runs on.
        ASSERT_TRUE(SetCapFloatValue(GetCapPool(), id, value)) << std::hex << id;
    }
    float Get(TW_UINT16 id) { return GetCapFloatValue(GetCapPool(), id); }
    // Takes the page as one block of rows without gaps, so its length has to be BytesPerRow times
    // the row count.
    void FillPage(std::vector<uint8_t> pixels) { mPageImage = std::move(pixels); }
    using CDataSource::SetState;
    bool PagePending() const { return mPagePending != 0; }
    TW_INT32 PagesTransferred() const { return mPagesTransferred; }
    TW_UINT32 BytesPerRow() const { return mBytesPerRow; }

    // Plays back one script entry per call and falls through to the real hook once the script is
    // empty. The call is counted in either case, so prepareCalls also shows how often the source
    // asked again.
    TW_UINT16 PrepareScan() override {
        ++prepareCalls;
        if (!prepareScript.empty()) {
            // The pair is copied out of the vector, not referenced, because the next line erases
            // the entry.
            const auto [rc, cc] = prepareScript.front();
            prepareScript.erase(prepareScript.begin());
            // With TWCC_SUCCESS the return code goes back alone and the condition code is left
            // untouched; that is how a plain "not ready" differs from one that carries an error. A
            // scripted success also skips the real hook.
            return cc != TWCC_SUCCESS ? SetConditionCode(cc, rc) : rc;
        }
        return CDataSource::PrepareScan();
    }
    TW_UINT16 ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows) override {
        // Fails before the buffer or the row count is touched, so the caller sees no rows. The
        // flag stays set until a test clears it, unlike the script, which is used up.
        if (readFailure) {
            return SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
        }
        return CDataSource::ReadImage(buffer, bytesPerRow, rows);
    }
    void RecoverScan() override {
        // Counts the call and still runs the real recovery, so the source ends in the state it
        // would reach without the test.
        ++recoverCalls;
        CDataSource::RecoverScan();
    }

    std::vector<std::pair<TW_UINT16, TW_UINT16>> prepareScript;  // (rc, condition code)
    int prepareCalls = 0;
    int recoverCalls = 0;
    // Holds for each read while set; a test that goes on to a good page has to set it back to
    // false.
    bool readFailure = false;
};

// A page whose every byte tells its position, so a misplaced strip shows.
std::vector<uint8_t> patternPage(size_t bytes) {
    std::vector<uint8_t> page(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // The i * 7 term alone would repeat every 256 bytes; i / 251 shifts each later stretch.
        // Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1, so rows swapped at a distance of
        // 256 bytes still compare unequal.
        page[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return page;
}

class ImageTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        // The current client is shared by the whole process, not held by the source. An ordinary
        // application is identified here so that client-specific behaviour stays off unless a test
        // identifies another one.
        CClientApp::Identify(ClientIdentity("Some Maker", "Some Scanning App"), false);
        ASSERT_TRUE(ds.Open());
    }
    // Drops the shared client again, also when a test has replaced it, so the next test does not
    // inherit it.
    void TearDown() override { CClientApp::Forget(); }

    TW_IMAGEINFO imageInfo() {
        TW_IMAGEINFO info{};
        // A function that returns a value cannot use a fatal assertion, so a failure is only
        // recorded and the caller gets whatever the record holds, zeros at the start.
        EXPECT_EQ(ds.GetImageInfo(&client, &info), TWRC_SUCCESS);
        return info;
    }
    // A pending page with its pixels, image information taken; the pixels.
    std::vector<uint8_t> readyPage(TW_UINT16 pixelType, int width, int length, float dpi = 300.0f) {
        ds.PendPage(pixelType, dpi, width, length);
        // Called for its effect on the source: it fixes the bytes per row, which the next line
        // needs to size the page. The returned record is not used.
        imageInfo();
        // The row size already includes the rounding up to whole bytes. A colour page of 50 x 23
        // pixels gets 150 * 23 = 3450 bytes.
        std::vector<uint8_t> page = patternPage(static_cast<size_t>(ds.BytesPerRow()) * length);
        ds.FillPage(page);
        return page;
    }
    TW_SETUPMEMXFER setup() {
        TW_SETUPMEMXFER sizes{};
        EXPECT_EQ(ds.SetupMemXfer(&client, &sizes), TWRC_SUCCESS);
        return sizes;
    }
    struct Strip {
        TW_UINT16 rc;
        TW_UINT32 rows;
        TW_UINT32 yOffset;
        TW_UINT32 bytesWritten;
    };
    // Strips into a buffer of `length` bytes until the page ends or fails; the received
    // bytes in `*received`.
    std::vector<Strip> transfer(TW_UINT32 length, std::vector<uint8_t>* received) {
        std::vector<Strip> strips;
        std::vector<uint8_t> buffer(length);
        // A buffer shorter than a row yields success with no rows, which would loop for ever; the
        // bound turns that into a finite list of empty strips.
        for (int guard = 0; guard < 10000; ++guard) {
            // A fresh zeroed record for each strip, so rows, offset and byte count can only come
            // from this call and read as 0 when a failure leaves them unset.
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, length, buffer.data()};
            const TW_UINT16 rc = ds.ImageMemXfer(&client, &xfer);
            strips.push_back({rc, xfer.Rows, xfer.YOffset, xfer.BytesWritten});
            // Only the bytes reported as written are taken; the rest of the buffer still holds the
            // previous strip.
            received->insert(received->end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
            // The strip is stored before this test, so the last entry carries the code that ended
            // the page, be it done, cancel or failure.
            if (rc != TWRC_SUCCESS) {
                break;
            }
        }
        return strips;
    }

    TW_IDENTITY client = ClientIdentity("Some Maker", "Some Scanning App");
    ztq::test::TempDir dir;
    TransferDS ds;
};

// ---------------------------------------------------------------------------------------
// Image information and buffer sizes

TEST_F(ImageTransfer, ImageInformationFollowsThePixelType) {
    struct Case {
        TW_UINT16 pixelType;
        TW_INT16 samples;
        TW_INT16 bits;
        TW_UINT32 bytesPerRow;
    };
    const Case cases[] = {
        {TWPT_BW, 1, 1, 319},  // 2550 / 8 rounded up
        {TWPT_GRAY, 1, 8, 2550},
        {TWPT_RGB, 3, 8, 7650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelType);
        ds.PendPage(c.pixelType, 300.0f, 2550, 3300);
        TW_IMAGEINFO info{};
        ASSERT_EQ(ds.GetImageInfo(&client, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, 2550);
        EXPECT_EQ(info.ImageLength, 3300);
        EXPECT_EQ(info.SamplesPerPixel, c.samples);
        for (int i = 0; i < c.samples; ++i) {
            EXPECT_EQ(info.BitsPerSample[i], c.bits);
        }
        // Colour gives 8 * 3 = 24 bits per pixel, while black-and-white stays at 1 although its
        // rows are padded to whole bytes.
        EXPECT_EQ(info.BitsPerPixel, c.bits * c.samples);
        EXPECT_EQ(info.PixelType, c.pixelType);
        EXPECT_EQ(info.Compression, TWCP_NONE);
        EXPECT_EQ(info.XResolution.Whole, 300);
        EXPECT_EQ(info.YResolution.Whole, 300);
        EXPECT_EQ(ds.BytesPerRow(), c.bytesPerRow);
    }
}

TEST_F(ImageTransfer, PixelCountsAreTruncatedNotRounded) {
    ds.PendPage(TWPT_GRAY, 300.0f, 100, 100);
    // 1199 units at 300 dpi are 299.75 pixels, 4 units 1 pixel.
    ds.SetDetectedSize(1199.0f, 4.0f);
    const TW_IMAGEINFO info = imageInfo();
    EXPECT_EQ(info.ImageWidth, 299);
    EXPECT_EQ(info.ImageLength, 1);
}

TEST_F(ImageTransfer, BufferSizesFitTheStripBudget) {
    struct Case {
        const char* name;
        TW_UINT16 pixelType;
        int width;
        int length;
        TW_UINT32 minimum;
        TW_UINT32 maximum;
        TW_UINT32 preferred;
    };
    const Case cases[] = {
        // 11 inches in gray: the whole page in one strip.
        {"letter gray", TWPT_GRAY, 2550, 3300, 32768, 3300 * 2550, 3300 * 2550},
        // In colour the most rows within 14 MiB.
        {"letter colour", TWPT_RGB, 2550, 3300, 32768, 1918 * 7650, 1918 * 7650},
        // Past 14 inches the most rows within 4 MiB.
        {"20 inch colour", TWPT_RGB, 2550, 6000, 32768, 548 * 7650, 548 * 7650},
        // A small page: the minimum is the page, the maximum at least 2 MiB.
        {"small gray", TWPT_GRAY, 100, 100, 10000, 0x200000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.PendPage(c.pixelType, 300.0f, c.width, c.length);
        // The sizes are worked out from the row size this call stores, so it has to come before
        // setup(), and again for each new page.
        imageInfo();
        // Colour rows are 7650 bytes: 14680064 / 7650 gives 1918 whole rows, and for the long page
        // 4194304 / 7650 gives 548. The gray letter page needs 8415000 bytes and fits as it is.
        // The small page holds 10000 bytes, less than the usual minimum of 32768, so the minimum
        // drops to it.
        const TW_SETUPMEMXFER sizes = setup();
        EXPECT_EQ(sizes.MinBufSize, c.minimum);
        EXPECT_EQ(sizes.MaxBufSize, c.maximum);
        EXPECT_EQ(sizes.Preferred, c.preferred);
    }
}

TEST_F(ImageTransfer, BufferSizesWithoutImageInformationAreFixed) {
    // Only Open has run, so no row size is known yet; the request still succeeds and answers with
    // constants, 2 MiB being the preferred size.
    const TW_SETUPMEMXFER sizes = setup();
    EXPECT_EQ(sizes.MinBufSize, 32768u);
    EXPECT_EQ(sizes.MaxBufSize, 0xFFFFFFFFu);
    EXPECT_EQ(sizes.Preferred, 0x200000u);
    // An empty scan area is never divided by.
    ds.PendPage(TWPT_GRAY, 300.0f, 0, 100);
    imageInfo();
    // With a width of 0 a row has no bytes and no row count can be derived, so the preferred size
    // falls back to the same 2 MiB as without image information.
    EXPECT_EQ(setup().Preferred, 0x200000u);
}

TEST_F(ImageTransfer, StatesAndMissingData) {
    TW_IMAGEINFO info{};
    TW_IMAGEMEMXFER xfer{};
    TW_PENDINGXFERS pending{};
    TW_SETUPMEMXFER sizes{};
    // State 1: the page triplets are out of order.
    EXPECT_EQ(ds.GetImageInfo(&client, &info), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SEQERROR);
    EXPECT_EQ(ds.ImageMemXfer(&client, &xfer), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SEQERROR);
    EXPECT_EQ(ds.PendingEndXfers(&client, &pending), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SEQERROR);
    // Unlike the triplets above, asking for the pending count is allowed here and simply answers
    // that there is none.
    EXPECT_EQ(ds.GetPendingXfers(&client, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);

    ds.PendPage(TWPT_GRAY, 300.0f, 100, 100);
    EXPECT_EQ(ds.GetImageInfo(&client, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
    EXPECT_EQ(ds.ImageMemXfer(&client, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
    // Without the image information the memory transfer cancels, with no code.
    ds.SetConditionCode(TWCC_SUCCESS, TWRC_SUCCESS);
    EXPECT_EQ(ds.ImageMemXfer(&client, &xfer), TWRC_CANCEL);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SUCCESS);
    EXPECT_EQ(ds.GetState(), kDSXferReady);

    imageInfo();
    ds.FillPage(patternPage(100 * 100));
    std::vector<uint8_t> received;
    // The buffer holds exactly one row, so the page arrives as 100 strips. What matters afterwards
    // is that the source is left in the transferring state.
    transfer(100, &received);
    // The sizes are not asked for during a transfer.
    EXPECT_EQ(ds.SetupMemXfer(&client, &sizes), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SEQERROR);
}

// ---------------------------------------------------------------------------------------
// Memory transfer

TEST_F(ImageTransfer, PageComesInStripsOfWholeRows) {
    const std::vector<uint8_t> page = readyPage(TWPT_RGB, 50, 23);  // 150 bytes per row
    std::vector<uint8_t> received;
    // Room for 7 rows and a part of one more.
    const std::vector<Strip> strips = transfer(7 * 150 + 100, &received);
    ASSERT_EQ(strips.size(), 4u);
    const TW_UINT32 rows[] = {7, 7, 7, 2};
    for (size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(strips[i].rows, rows[i]);
        EXPECT_EQ(strips[i].yOffset, 7 * i);
        EXPECT_EQ(strips[i].bytesWritten, rows[i] * 150);
        // The end is signalled together with the last rows, not by an extra empty strip, so a
        // client has to take the data that comes with TWRC_XFERDONE.
        EXPECT_EQ(strips[i].rc, i + 1 < strips.size() ? TWRC_SUCCESS : TWRC_XFERDONE);
    }
    EXPECT_EQ(received, page);
    EXPECT_EQ(ds.prepareCalls, 1) << "the scan is prepared at the first strip only";
    EXPECT_EQ(ds.GetState(), kDSTransferring);
    // The page is used up and counted as soon as its last strip is delivered, while the state
    // moves on only when the client ends the transfer.
    EXPECT_FALSE(ds.PagePending());
    EXPECT_EQ(ds.PagesTransferred(), 1);

    // The end of the transfer: no page follows, back to state 2.
    TW_PENDINGXFERS pending{};
    // A value that cannot be right, so the 0 expected below must have been written by the call.
    pending.Count = 7;
    EXPECT_EQ(ds.PendingEndXfers(&client, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(ds.GetState(), kDSEnabled);
}

TEST_F(ImageTransfer, HandleBufferAndShortBuffer) {
    const std::vector<uint8_t> page = readyPage(TWPT_GRAY, 40, 10);
    TW_IMAGEMEMXFER xfer{};
    // Less than a row: a strip of no rows.
    std::vector<uint8_t> small(39);
    xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, 39, small.data()};
    // 39 / 40 gives no whole row. This counts as success and not as an error, and the page does
    // not advance: the next request starts at offset 0 again.
    EXPECT_EQ(ds.ImageMemXfer(&client, &xfer), TWRC_SUCCESS);
    EXPECT_EQ(xfer.Rows, 0u);
    EXPECT_EQ(xfer.BytesWritten, 0u);

    // A handle of 400 bytes claimed as 4000: only the block is written.
    const ztq::ds::ContainerMemory& memory = ztq::ds::containerMemory();
    TW_HANDLE block = memory.allocate(400);
    ASSERT_NE(block, nullptr);
    xfer.Memory = {TWMF_APPOWNS | TWMF_HANDLE, 4000, block};
    EXPECT_EQ(ds.ImageMemXfer(&client, &xfer), TWRC_XFERDONE);
    EXPECT_EQ(xfer.Rows, 10u);
    EXPECT_EQ(xfer.YOffset, 0u);
    // A handle has to be locked to get at its bytes. They are copied into the vector while it is
    // locked, and the unlock comes before the free. The client owns the memory, so the test frees
    // it.
    const auto* bytes = static_cast<const uint8_t*>(memory.lock(block));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 400), page);
    memory.unlock(block);
    memory.free(block);
}

TEST_F(ImageTransfer, OneClientGetsAWholePageInTwoStrips) {
    // Replaces the client identified in SetUp. The kind is checked next, since otherwise a changed
    // match would show up only as a puzzling strip count.
    CClientApp::Identify(ClientIdentity("Microsoft", "Microsoft Something"), false);
    ASSERT_EQ(CClientApp::Current()->GetKind(), kClientMicrosoft);
    const std::vector<uint8_t> page = readyPage(TWPT_GRAY, 64, 9);
    std::vector<uint8_t> received;
    // The buffer has room for far more than the 64 * 9 = 576 bytes of the page, so its size is not
    // what splits it. The first strip takes half the rows rounded down, 9 / 2 = 4, and the second
    // the remaining 5.
    const std::vector<Strip> strips = transfer(1 << 20, &received);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].rc, TWRC_SUCCESS);
    EXPECT_EQ(strips[0].rows, 4u);
    EXPECT_EQ(strips[1].rc, TWRC_XFERDONE);
    EXPECT_EQ(strips[1].rows, 5u);
    EXPECT_EQ(strips[1].yOffset, 4u);
    EXPECT_EQ(received, page);
}

TEST_F(ImageTransfer, ScanHookResults) {
    std::vector<uint8_t> received;
    // Not ready twice, then ready: the client sees one transfer.
    readyPage(TWPT_GRAY, 10, 4);
    ds.prepareScript = {{TWRC_CHECKSTATUS, TWCC_SUCCESS}, {TWRC_CHECKSTATUS, TWCC_SUCCESS}};
    EXPECT_EQ(transfer(1000, &received).back().rc, TWRC_XFERDONE);
    // Two scripted answers plus the real hook after the script runs out. The waiting happens
    // inside one transfer request and calls for no recovery.
    EXPECT_EQ(ds.prepareCalls, 3);
    EXPECT_EQ(ds.recoverCalls, 0);

    struct Case {
        const char* name;
        std::pair<TW_UINT16, TW_UINT16> prepare;
        bool readFails;
        TW_UINT16 rc;
        int recovers;
    };
    // A check status with a condition code is an error and ends the wait, unlike the bare one
    // above. Having no more pages is not an error, so nothing is recovered.
    const Case cases[] = {
        {"check status with a code", {TWRC_CHECKSTATUS, TWCC_OPERATIONERROR}, false, TWRC_CHECKSTATUS, 1},
        {"prepare fails", {TWRC_FAILURE, TWCC_PAPERJAM}, false, TWRC_FAILURE, 1},
        {"no more pages", {TWRC_XFERDONE, TWCC_SUCCESS}, false, TWRC_XFERDONE, 0},
        {"read fails", {TWRC_SUCCESS, TWCC_SUCCESS}, true, TWRC_FAILURE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter adds up over the cases, so it starts from 0 for each one. prepareCalls is
        // not reset and is not checked in this loop.
        ds.recoverCalls = 0;
        readyPage(TWPT_GRAY, 10, 4);
        // For the read failure the scripted success lets the transfer get past the prepare step,
        // so the read is what fails.
        ds.prepareScript = {c.prepare};
        ds.readFailure = c.readFails;
        received.clear();
        const std::vector<Strip> strips = transfer(1000, &received);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(strips[0].rc, c.rc);
        EXPECT_EQ(strips[0].rows, 0u);
        EXPECT_EQ(ds.recoverCalls, c.recovers);
        // In none of these cases was a strip delivered, so the page is still pending, also when
        // the hook reported no more pages.
        EXPECT_TRUE(ds.PagePending());
    }
}

TEST_F(ImageTransfer, ResetEndsTheBatch) {
    readyPage(TWPT_GRAY, 10, 4);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(ds.GetPendingXfers(&client, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0xFFFF) << "an unknown number of pages";
    // The incoming count is ignored: a reset drops all pending pages, not three of them.
    pending.Count = 3;
    EXPECT_EQ(ds.ResetPendingXfers(&client, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(ds.GetState(), kDSEnabled);
    TW_IMAGEMEMXFER xfer{};
    // Forces the state back, as the request would otherwise be refused as out of order before the
    // image information is looked at.
    ds.SetState(kDSXferReady);
    EXPECT_EQ(ds.ImageMemXfer(&client, &xfer), TWRC_CANCEL) << "the image information went with the page";
}

// ---------------------------------------------------------------------------------------
// File transfer

TW_SETUPFILEXFER fileSetup(const fs::path& path, TW_UINT16 format) {
    TW_SETUPFILEXFER setup{};
    // The record starts zeroed and one byte is held back, so the name stays terminated. A longer
    // path would be cut without notice.
    std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
    setup.Format = format;
    return setup;
}

TEST_F(ImageTransfer, FileTransferWritesADecodablePage) {
    struct Case {
        const char* name;
        TW_UINT16 pixelType;
        TW_UINT16 format;
        bool lossless;
    };
    const Case cases[] = {
        {"tiff bw", TWPT_BW, TWFF_TIFF, true},       {"tiff gray", TWPT_GRAY, TWFF_TIFF, true},
        {"tiff colour", TWPT_RGB, TWFF_TIFF, true},  {"jfif gray", TWPT_GRAY, TWFF_JFIF, false},
        {"jfif colour", TWPT_RGB, TWFF_JFIF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 48 pixels: black-and-white rows without padding bits.
        const std::vector<uint8_t> page = readyPage(c.pixelType, 48, 31, 200.0f);
        // One source serves all the cases and its page counter keeps running, so each case
        // compares with the value before its own transfer.
        const TW_INT32 transferred = ds.PagesTransferred();
        // The extension says nothing about the format, so only the Format field can decide what is
        // written.
        const fs::path target = dir / (std::string(c.name) + ".img");
        TW_SETUPFILEXFER setup = fileSetup(target, c.format);
        ASSERT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_XFERDONE);
        EXPECT_FALSE(ds.PagePending());
        EXPECT_EQ(ds.PagesTransferred(), transferred + 1);
        imageio::Result<imageio::PageBitmap> image = imageio::readImage(target);
        ASSERT_TRUE(image.ok()) << image.error().message;
        EXPECT_EQ(image->width(), 48);
        EXPECT_EQ(image->height(), 31);
        EXPECT_EQ(image->samplesPerPixel(), c.pixelType == TWPT_RGB ? 3 : 1);
        EXPECT_NEAR(image->xResolution(), 200.0, 0.5);
        // JPEG compression changes the pixel values, so only the TIFF pages are compared byte by
        // byte; for JFIF the size, samples and resolution have to do.
        if (c.lossless) {
            EXPECT_EQ(std::vector<uint8_t>(image->data(), image->data() + image->byteCount()), page);
        }
    }
}

TEST_F(ImageTransfer, FileTransferRefusalsKeepThePage) {
    struct Case {
        const char* name;
        TW_UINT16 pixelType;
        TW_SETUPFILEXFER setup;
        TW_UINT16 cc;
    };
    const Case cases[] = {
        {"pict", TWPT_GRAY, fileSetup(dir / "page.pict", TWFF_PICT), TWCC_BADVALUE},
        {"bmp", TWPT_GRAY, fileSetup(dir / "page.bmp", TWFF_BMP), TWCC_BADVALUE},
        {"png", TWPT_GRAY, fileSetup(dir / "page.png", TWFF_PNG), TWCC_BADVALUE},
        {"jfif of black and white", TWPT_BW, fileSetup(dir / "page.jpg", TWFF_JFIF), TWCC_BADVALUE},
        {"no name", TWPT_GRAY, fileSetup("", TWFF_TIFF), TWCC_BADVALUE},
        {"a folder's path", TWPT_GRAY, fileSetup(dir.path() / "", TWFF_TIFF), TWCC_BADVALUE},
        {"missing folder", TWPT_GRAY, fileSetup(dir / "gone" / "page.tif", TWFF_TIFF), TWCC_FILENOTFOUND},
        {"folder is a file", TWPT_GRAY, fileSetup(dir / "page.tif" / "page.tif", TWFF_TIFF),
         TWCC_FILENOTFOUND},
    };
    // Puts a plain file where the last case expects a folder. Creating it after the table is fine,
    // since the table only builds path names.
    ztq::test::writeFile(dir / "page.tif", "not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readyPage(c.pixelType, 16, 8);
        // The transfer takes a pointer to a record it may change, so it gets a copy of the const
        // case.
        TW_SETUPFILEXFER setup = c.setup;
        EXPECT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_FAILURE);
        EXPECT_EQ(ds.GetConditionCode(), c.cc);
        EXPECT_TRUE(ds.PagePending()) << "a refused request leaves the page to transfer";
        // The counter is never reset here, so 0 holds over all the cases so far: the request is
        // judged in full before any scan starts.
        EXPECT_EQ(ds.prepareCalls, 0);
    }
    EXPECT_FALSE(fs::exists(dir / "page.pict"));
    EXPECT_FALSE(fs::exists(dir / "page.jpg"));

    // Without the record, or out of order.
    EXPECT_EQ(ds.ImageFileXfer(&client, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
    ds.SetState(kDSEnabled);
    TW_SETUPFILEXFER setup = fileSetup(dir / "late.tif", TWFF_TIFF);
    EXPECT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_SEQERROR);
}

TEST_F(ImageTransfer, FileThatCannotBeWrittenIsAWriteError) {
    // A folder stands where the file would go: the rename over it fails.
    const fs::path target = dir / "taken";
    // The inner folder keeps the target from being empty, and its survival is checked below to
    // show that the failed write removed nothing.
    ASSERT_TRUE(fs::create_directories(target / "inside"));
    readyPage(TWPT_GRAY, 16, 8);
    TW_SETUPFILEXFER setup = fileSetup(target, TWFF_TIFF);
    EXPECT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_FILEWRITEERROR);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A full disk at the write.
    readyPage(TWPT_GRAY, 16, 8);
    // The fault is set for the process, not for this source. The check on the transfer is
    // therefore non-fatal, so the line that switches the fault off is reached even if that check
    // fails.
    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::Write);
    setup = fileSetup(dir / "full.tif", TWFF_TIFF);
    EXPECT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_FAILURE);
    imageio::testhooks::injectAtomicWriteFault(imageio::testhooks::AtomicWriteFault::None);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_FILEWRITEERROR);
    EXPECT_FALSE(fs::exists(dir / "full.tif"));
}

TEST_F(ImageTransfer, FileTransferPassesOnAScanFailure) {
    readyPage(TWPT_GRAY, 16, 8);
    // The target is acceptable, so the request passes its own checks and fails in the scan. Both
    // the return code and the condition code have to come through unchanged, not turned into a
    // write error.
    ds.prepareScript = {{TWRC_FAILURE, TWCC_PAPERJAM}};
    TW_SETUPFILEXFER setup = fileSetup(dir / "jam.tif", TWFF_TIFF);
    EXPECT_EQ(ds.ImageFileXfer(&client, &setup), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_PAPERJAM);
    EXPECT_EQ(ds.recoverCalls, 1);
    EXPECT_FALSE(fs::exists(dir / "jam.tif"));
}

TEST_F(ImageTransfer, TiffImageKeepsTheFirstRowsAndReadsTheRest) {
    const std::vector<uint8_t> page = readyPage(TWPT_GRAY, 10, 250);
    imageio::PageBitmap image;
    // The limit applies to what is kept, not to what is read: 120 rows of 10 bytes make the 1200
    // bytes compared below, and the other 130 rows are read and dropped so that the page is
    // finished.
    ASSERT_EQ(ds.TransferTiffImage(nullptr, &image, 120), TWRC_SUCCESS);
    EXPECT_EQ(image.height(), 120);
    EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.byteCount()),
              std::vector<uint8_t>(page.begin(), page.begin() + 1200));
    EXPECT_FALSE(ds.PagePending()) << "the whole page was read";
    EXPECT_EQ(ds.PagesTransferred(), 0) << "not a client's transfer";
}

// ---------------------------------------------------------------------------------------
// Image layout

float fix(const TW_FIX32& value) {
    // Joins the whole and fraction parts into one word before converting. 8.5 is a whole part of 8
    // and a fraction of 32768 / 65536.
    return Fix32ToFloat(ztq::ds::Fix32Word(value));
}

TEST_F(ImageTransfer, LayoutIsTheScanAreaInTheClientsUnit) {
    ds.Put(ICAP_UNITS, TWUN_INCHES);
    ds.Put(ICAP_XRESOLUTION, 300.0f);
    ds.Put(ICAP_YRESOLUTION, 300.0f);
    // Taken before the area is changed, because both the default and the reset are measured
    // against it later.
    const float initial[] = {ds.Get(CCAP_VUMM_SCANAREA_X), ds.Get(CCAP_VUMM_SCANAREA_Y),
                             ds.Get(CCAP_VUMM_SCANAREA_WIDTH), ds.Get(CCAP_VUMM_SCANAREA_HEIGHT)};
    const auto setArea = [&](float x, float y, float w, float h) {
        ds.Put(CCAP_VUMM_SCANAREA_X, x);
        ds.Put(CCAP_VUMM_SCANAREA_Y, y);
        ds.Put(CCAP_VUMM_SCANAREA_WIDTH, w);
        ds.Put(CCAP_VUMM_SCANAREA_HEIGHT, h);
    };
    const auto area = [&] {
        return std::vector<float>{ds.Get(CCAP_VUMM_SCANAREA_X), ds.Get(CCAP_VUMM_SCANAREA_Y),
                                  ds.Get(CCAP_VUMM_SCANAREA_WIDTH), ds.Get(CCAP_VUMM_SCANAREA_HEIGHT)};
    };
    // 10200 and 13200 units of 1/1200 inch are 8.5 by 11 inches. The scan area holds a width and a
    // height, while the layout frame holds right and bottom edges; starting at 0, the two agree.
    setArea(0, 0, 10200, 13200);

    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(ds.GetImageLayout(&client, &layout), TWRC_SUCCESS);
    EXPECT_FLOAT_EQ(fix(layout.Frame.Left), 0.0f);
    EXPECT_FLOAT_EQ(fix(layout.Frame.Top), 0.0f);
    EXPECT_NEAR(fix(layout.Frame.Right), 8.5f, 1e-4);
    EXPECT_NEAR(fix(layout.Frame.Bottom), 11.0f, 1e-4);
    EXPECT_EQ(layout.DocumentNumber, 1u);
    EXPECT_EQ(layout.PageNumber, 1u);
    EXPECT_EQ(layout.FrameNumber, 1u);

    // The default answers the initial area and leaves the current one.
    TW_IMAGELAYOUT defaults{};
    ASSERT_EQ(ds.GetDefaultImageLayout(&client, &defaults), TWRC_SUCCESS);
    // Compares the right edge with the width alone, which works only because the initial area
    // starts at 0; the bottom edge relies on the same for the height.
    EXPECT_NEAR(fix(defaults.Frame.Right), initial[2] / 1200.0f, 1e-3);
    EXPECT_NEAR(fix(defaults.Frame.Bottom), initial[3] / 1200.0f, 1e-3);
    EXPECT_EQ(area(), (std::vector<float>{0, 0, 10200, 13200}));

    // A set becomes the scan area; a reset goes back to the initial one.
    layout.Frame.Left = ztq::ds::Fix32FromWord(FloatToFix32(1.0f));
    layout.Frame.Top = ztq::ds::Fix32FromWord(FloatToFix32(0.5f));
    layout.Frame.Right = ztq::ds::Fix32FromWord(FloatToFix32(5.0f));
    layout.Frame.Bottom = ztq::ds::Fix32FromWord(FloatToFix32(6.5f));
    // Edges turn back into position and size: left 1.0 * 1200 = 1200, top 600, width (5.0 - 1.0) *
    // 1200 = 4800 and height (6.5 - 0.5) * 1200 = 7200. All four edges are exact in fixed point,
    // so the result can be compared without a tolerance.
    ASSERT_EQ(ds.SetImageLayout(&client, &layout), TWRC_SUCCESS);
    EXPECT_EQ(area(), (std::vector<float>{1200, 600, 4800, 7200}));
    // The reset also fills the record it is given with the restored frame, so the client need not
    // ask for the layout again.
    ASSERT_EQ(ds.ResetImageLayout(&client, &layout), TWRC_SUCCESS);
    EXPECT_EQ(area(), std::vector<float>(std::begin(initial), std::end(initial)));
    EXPECT_NEAR(fix(layout.Frame.Right), initial[2] / 1200.0f, 1e-3);

    EXPECT_EQ(ds.GetImageLayout(&client, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.GetConditionCode(), TWCC_BADVALUE);
}

}  // namespace
