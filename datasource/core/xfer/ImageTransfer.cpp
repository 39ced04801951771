// The transfer triplets: DAT_PENDINGXFERS, DAT_SETUPMEMXFER, DAT_IMAGEINFO, the memory,
// file and native transfers and DAT_IMAGELAYOUT over the scan area.
//
// A page goes: transfer ready (state 4, page pending) -> GetImageInfo -> SetupMemXfer ->
// ImageMemXfer strips (state 5) -> TWRC_XFERDONE -> MSG_ENDXFER. The pixels come from the
// page hooks PrepareScan, ReadImage and FinishScan.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "caps/CapHelperExports.h"
#include "caps/ContainerMemory.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/DataSource.h"
#include "imageio/ImageIO.h"

namespace {

namespace imageio = ztq::imageio;
using ztq::ds::Fix32FromWord;
using ztq::ds::Fix32Word;

// Serves a scanned page to a TWAIN application as strips or as a file, and reads and sets the scan
// area as an image layout. The pending, information, memory and file calls test mState against a
// mask of these bits before they look at the data pointer. GetImageInfo fixes the page's geometry
// in mImageInfo and mBytesPerRow and sets mImageInfoValid, without which strip and file transfers
// answer TWRC_CANCEL. mRowsDelivered then counts the rows handed out of mPageImage. A file
// transfer runs the strip code over a bitmap of its own and encodes the result.
enum EStates : unsigned {
    kInOpen = 1u << kDSOpen,
    kInEnabled = 1u << kDSEnabled,
    kInXferReady = 1u << kDSXferReady,
    kInTransferring = 1u << kDSTransferring,
};

// The range test comes first because shifting by a negative or too large state is undefined. State
// 4 gives bit 16, which is in the mask kInXferReady | kInTransferring (16 + 32 = 48), so the call
// is accepted.
bool inStates(TW_INT32 state, unsigned accepted) {
    return state >= 0 && state <= kDSTransferring && (accepted & (1u << state)) != 0;
}

// The buffer sizes SetupMemXfer reports while no page geometry is known; with a geometry they only
// bound the computed values.
constexpr TW_UINT32 kMinBufSize = 32768;
constexpr TW_UINT32 kPreferredBufSize = 0x200000;
// The budgets cap how many bytes of a page SetupMemXfer proposes for one strip; whole rows are
// fitted into them.
constexpr TW_UINT32 kLongPageBudget = 0x400000;   // pages longer than 14 inches
constexpr TW_UINT32 kShortPageBudget = 0xE00000;  // pages up to 14 inches
constexpr double kLongPageInches = 14.0;
constexpr TW_UINT32 kScratchRows = 100;  // rows past the image's limit, read and dropped
constexpr double kJpegFactor = 0.75;

// The order matters: GetDefaultImageLayout saves these four by index and passes them to
// SetScanArea as x, y, width and height.
constexpr TW_UINT16 kScanAreaCaps[] = {CCAP_VUMM_SCANAREA_X, CCAP_VUMM_SCANAREA_Y, CCAP_VUMM_SCANAREA_WIDTH,
                                       CCAP_VUMM_SCANAREA_HEIGHT};

// A pixel count: the product in double precision, rounded to float, truncated toward zero.
TW_INT32 pixelCount(float size, float resolution) {
    // Sizes count 1/1200 inch: a width of 10200 at 300 dpi gives 10200 * 0.25 = 2550 pixels.
    const auto pixels =
        static_cast<float>(static_cast<double>(size) * (static_cast<double>(resolution) / 1200.0));
    // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
    // sizes.
    if (!(pixels > 0.0f)) {
        return 0;
    }
    // As a float the limit is 2147483648, so whatever reaches it is clamped before the cast, which
    // would be undefined for a value that does not fit.
    return pixels >= 2147483647.0f ? 2147483647 : static_cast<TW_INT32>(pixels);
}

// Bits per pixel are the product of the two: 1 for black and white, 8 for gray, 24 for RGB.
struct SPixelGeometry {
    TW_INT16 bitsPerSample;
    TW_INT16 samplesPerPixel;
};

// A pixel type other than black and white or RGB is treated as one 8-bit sample.
SPixelGeometry geometryOf(TW_INT32 pixelType) {
    switch (pixelType) {
        case TWPT_BW:
            return {1, 1};
        case TWPT_RGB:
            return {8, 3};
        default:
            return {8, 1};
    }
}

// Rows are packed without padding to a wider boundary. At 2550 pixels a 1-bit row takes (2550 + 7)
// / 8 = 319 bytes and an RGB row 7650. A negative width counts as 0.
TW_UINT32 bytesPerRowOf(TW_INT32 width, const SPixelGeometry& geometry) {
    const auto w = static_cast<TW_UINT32>(std::max<TW_INT32>(width, 0));
    if (geometry.bitsPerSample == 1) {
        // The sum is taken in 64 bits so that adding 7 cannot wrap.
        return static_cast<TW_UINT32>((static_cast<uint64_t>(w) + 7) / 8);
    }
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(geometry.samplesPerPixel);
    // A row too long for 32 bits becomes 0 instead of a wrapped, too small length that buffers
    // would then be sized by.
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<TW_UINT32>(bytes);
}

// The target of a file transfer: the record's NUL-terminated path, UTF-8. Empty when the
// record holds no usable name.
std::filesystem::path fileTarget(const TW_SETUPFILEXFER& setup) {
    // FileName is a fixed-size field filled by the application. The terminator has to lie inside
    // it before the path constructor may read it as a C string.
    const void* end = std::memchr(setup.FileName, 0, sizeof setup.FileName);
    if (end == nullptr || setup.FileName[0] == 0) {
        return {};
    }
    std::filesystem::path path(setup.FileName);
    // A path that ends in a separator names a folder, not a file to write.
    if (!path.has_filename()) {
        return {};
    }
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Page hooks: the page buffer

TW_UINT16 CDataSource::PrepareScan() {
    // There is nothing to start here: ReadImage copies from mPageImage, which already holds the
    // page's rows.
    return TWRC_SUCCESS;
}

// Copies the next rows after mRowsDelivered but does not advance it; ImageMemXfer does that once
// the strip is accepted. On failure `*rows` is set to 0.
TW_UINT16 CDataSource::ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows) {
    // Widened before multiplying, since the byte position in a large page can exceed 32 bits.
    const uint64_t offset = static_cast<uint64_t>(mRowsDelivered) * bytesPerRow;
    const uint64_t count = static_cast<uint64_t>(*rows) * bytesPerRow;
    // The request is refused as a whole when the page buffer is shorter than the geometry claims;
    // no partial strip is copied.
    if (offset + count > mPageImage.size()) {
        *rows = 0;
        return SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
    }
    // With rows of 0 bytes the buffer may be null, and memcpy must not be given a null pointer
    // even for no bytes.
    if (count != 0) {
        std::memcpy(buffer, mPageImage.data() + offset, count);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::FinishScan() {
    // clear() alone keeps the vector's capacity; shrink_to_fit asks for the page's memory to be
    // given back between pages.
    mPageImage.clear();
    mPageImage.shrink_to_fit();
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Pending transfers

TW_UINT16 CDataSource::GetPendingXfers(pTW_IDENTITY, TW_MEMREF data) {
    if (!inStates(mState, kInOpen | kInEnabled | kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* pending = static_cast<pTW_PENDINGXFERS>(data);
    // The count is narrowed to 16 bits, so a -1 would arrive as 0xFFFF, TWAIN's value for an
    // unknown number of pages.
    pending->Count = mPagePending != 0 ? static_cast<TW_UINT16>(GetPendingDocumentCount()) : 0;
    return TWRC_SUCCESS;
}

// Closes the current page and decides by the remaining count whether the source goes back to
// transfer ready or to enabled.
TW_UINT16 CDataSource::PendingEndXfers(pTW_IDENTITY, TW_MEMREF data) {
    if (!inStates(mState, kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    mPagePending = 0;
    // The next page may differ in size, so its transfer is refused until GetImageInfo has been
    // called again.
    mImageInfoValid = 0;
    const TW_INT32 count = GetPendingDocumentCount();
    static_cast<pTW_PENDINGXFERS>(data)->Count = static_cast<TW_UINT16>(count);
    // Tested against 0 rather than for being positive, so a negative count also leaves a page
    // pending.
    if (count != 0) {
        SetState(kDSXferReady);
        mPagePending = 1;
    } else {
        SetState(kDSEnabled);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::ResetPendingXfers(pTW_IDENTITY, TW_MEMREF data) {
    if (!inStates(mState, kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    if (mPagePending != 0) {
        mPagePending = 0;
        SetState(kDSEnabled);
    }
    static_cast<pTW_PENDINGXFERS>(data)->Count = 0;
    mImageInfoValid = 0;
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Image information and the memory transfer

TW_UINT16 CDataSource::SetupMemXfer(pTW_IDENTITY, TW_MEMREF data) {
    // Answered even before a page is ready; the fixed sizes serve until GetImageInfo has run. The
    // transferring state is not accepted.
    if (!inStates(mState, kInOpen | kInEnabled | kInXferReady)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* setup = static_cast<pTW_SETUPMEMXFER>(data);
    setup->MinBufSize = kMinBufSize;
    setup->MaxBufSize = TWON_DONTCARE32;
    setup->Preferred = kPreferredBufSize;
    // Besides missing information, this keeps a row length of 0 out of the division below.
    if (mImageInfoValid == 1 && mBytesPerRow != 0) {
        const double yres = Fix32ToFloat(Fix32Word(mImageInfo.YResolution));
        // The test on yres avoids dividing by 0. At 300 dpi a page counts as long from 4201 rows,
        // since 4200 / 300 is exactly 14 inches.
        const bool longPage = yres > 0.0 && mImageInfo.ImageLength / yres > kLongPageInches;
        const TW_UINT32 budget = longPage ? kLongPageBudget : kShortPageBudget;
        const auto length = static_cast<TW_UINT32>(std::max<TW_INT32>(mImageInfo.ImageLength, 0));
        // Whole rows only. An RGB page of 2550 x 3300 at 300 dpi is 11 inches long: 14680064 /
        // 7650 gives 1918 rows, so 14672700 bytes are preferred.
        const TW_UINT32 rows = std::min(length, budget / mBytesPerRow);
        const uint64_t bytes = static_cast<uint64_t>(rows) * mBytesPerRow;
        const auto preferred = static_cast<TW_UINT32>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
        // Keeps minimum <= preferred <= maximum: a page smaller than 32768 bytes lowers the
        // minimum to its own size, and a large strip raises the maximum above 2 MB.
        setup->MinBufSize = std::min(preferred, kMinBufSize);
        setup->MaxBufSize = std::max(preferred, kPreferredBufSize);
        setup->Preferred = preferred;
    }
    return TWRC_SUCCESS;
}

// Computes the geometry from the current capabilities and keeps a copy. Strips and file transfers
// use that copy, so a capability changed later does not alter their row length.
TW_UINT16 CDataSource::GetImageInfo(pTW_IDENTITY, TW_MEMREF data) {
    if (!inStates(mState, kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* info = static_cast<pTW_IMAGEINFO>(data);
    const float xres = CapFloat(ICAP_XRESOLUTION);
    const float yres = CapFloat(ICAP_YRESOLUTION);
    tagKSize size;
    GetScanSize(&size, true);
    info->ImageWidth = pixelCount(size.width, xres);
    info->ImageLength = pixelCount(size.height, yres);

    const TW_INT32 pixelType = CapSInt(ICAP_PIXELTYPE);
    const SPixelGeometry geometry = geometryOf(pixelType);
    info->SamplesPerPixel = geometry.samplesPerPixel;
    // Only the entries of the samples in use are written; the rest of the array stays as the
    // application passed it.
    for (TW_INT16 i = 0; i < geometry.samplesPerPixel; ++i) {
        info->BitsPerSample[i] = geometry.bitsPerSample;
    }
    info->BitsPerPixel = static_cast<TW_INT16>(geometry.bitsPerSample * geometry.samplesPerPixel);
    info->PixelType = static_cast<TW_INT16>(pixelType);
    info->Planar = static_cast<TW_BOOL>(CapUInt(ICAP_PLANARCHUNKY));
    info->Compression = static_cast<TW_UINT16>(CapUInt(ICAP_COMPRESSION));
    info->XResolution = Fix32FromWord(FloatToFix32(xres));
    info->YResolution = Fix32FromWord(FloatToFix32(yres));

    // mImageInfo, mBytesPerRow and mRowsDelivered have to change together, as ImageMemXfer
    // computes positions in the page from all three.
    mImageInfo = *info;
    mBytesPerRow = bytesPerRowOf(info->ImageWidth, geometry);
    mRowsDelivered = 0;
    mImageInfoValid = 1;
    return TWRC_SUCCESS;
}

// Delivers one strip per call: as many whole rows as fit the client's buffer. TWRC_SUCCESS means
// that more rows follow and TWRC_XFERDONE that the page is complete.
TW_UINT16 CDataSource::ImageMemXfer(pTW_IDENTITY origin, TW_MEMREF data) {
    if (!inStates(mState, kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    if (mImageInfoValid != 1) {
        return TWRC_CANCEL;
    }
    SetState(kDSTransferring);
    auto* xfer = static_cast<pTW_IMAGEMEMXFER>(data);
    xfer->Compression = TWCP_NONE;
    xfer->BytesPerRow = mBytesPerRow;
    xfer->Columns = static_cast<TW_UINT32>(std::max<TW_INT32>(mImageInfo.ImageWidth, 0));
    // The strip is reported as empty from the start, so an early return leaves no stale counts in
    // the record.
    xfer->Rows = 0;
    xfer->XOffset = 0;
    xfer->YOffset = 0;
    xfer->BytesWritten = 0;

    // Only at the start of a page. The condition code is cleared before each try, because the loop
    // repeats a TWRC_CHECKSTATUS only if the hook set no condition; an old code would end it too
    // early.
    if (mRowsDelivered == 0) {
        TW_UINT16 rc;
        do {
            mConditionCode = TWCC_SUCCESS;
            rc = PrepareScan();
        } while (rc == TWRC_CHECKSTATUS && mConditionCode == TWCC_SUCCESS);
        if (rc == TWRC_XFERDONE) {
            return rc;
        }
        if (rc != TWRC_SUCCESS) {
            RecoverScan();
            return rc;
        }
    }

    // The client's buffer; a handle's block only as far as it reaches.
    std::unique_ptr<ztq::ds::LockedContainer> locked;
    // The lock object lives until the method returns, so a pointer into a handle's block stays
    // valid through ReadImage.
    uint8_t* buffer = static_cast<uint8_t*>(xfer->Memory.TheMem);
    uint64_t length = xfer->Memory.Length;
    if ((xfer->Memory.Flags & TWMF_HANDLE) != 0) {
        locked = std::make_unique<ztq::ds::LockedContainer>(static_cast<TW_HANDLE>(xfer->Memory.TheMem));
        buffer = locked->bytes();
        if (locked->sizeKnown()) {
            length = std::min(length, locked->size());
        }
    }
    // Without a buffer no row fits, and the strip comes back with 0 rows.
    if (buffer == nullptr) {
        length = 0;
    }

    const auto imageLength = static_cast<TW_UINT32>(std::max<TW_INT32>(mImageInfo.ImageLength, 0));
    // The inner minimum keeps the unsigned subtraction from wrapping.
    const TW_UINT32 left = imageLength - std::min(mRowsDelivered, imageLength);
    // An empty row takes no room: the rest of the page comes at once.
    TW_UINT32 rows =
        mBytesPerRow == 0 ? left : static_cast<TW_UINT32>(std::min<uint64_t>(length / mBytesPerRow, left));
    // This kind of client gets a page in at least two strips: if 3300 rows would fit at once, the
    // first call delivers 1650 and the next the other 1650. A page of one row cannot be split.
    const CClientApp* client = CClientApp::Current();
    if (client != nullptr && client->GetKind() == kClientMicrosoft && mRowsDelivered == 0 &&
        rows == imageLength && imageLength > 1) {
        rows = imageLength / 2;
    }

    if (rows != 0) {
        const TW_UINT16 rc = ReadImage(buffer, mBytesPerRow, &rows);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            RecoverScan();
            return rc;
        }
        // A hook may change the row count, but the page never advances past its own length.
        rows = std::min(rows, left);
        xfer->Rows = rows;
        xfer->YOffset = mRowsDelivered;
        // The product fits in 32 bits because the rows were chosen to fit a buffer whose length is
        // a 32-bit number.
        xfer->BytesWritten = rows * mBytesPerRow;
        mRowsDelivered += rows;
        if (rc == TWRC_XFERDONE) {
            return rc;
        }
    }

    // An image of length 0 falls through here on the first call and finishes at once.
    if (mRowsDelivered < imageLength) {
        return TWRC_SUCCESS;
    }
    const TW_UINT16 rc = FinishScan();
    if (rc != TWRC_SUCCESS) {
        if (rc != TWRC_XFERDONE) {
            RecoverScan();
        }
        return rc;
    }
    // Makes the next page start with PrepareScan again. A transfer without an origin is not
    // counted in mPagesTransferred.
    mRowsDelivered = 0;
    if (origin != nullptr) {
        ++mPagesTransferred;
    }
    // The state stays at transferring; PendingEndXfers moves it on, and until then GetPendingXfers
    // reports 0.
    mPagePending = 0;
    SetState(kDSTransferring);
    mConditionCode = TWCC_SUCCESS;
    return TWRC_XFERDONE;
}

// Collects the page by calling ImageMemXfer until it reports TWRC_XFERDONE. With maxRows 0 the
// whole page is kept; otherwise the rows past the limit are still read, so that the page is
// finished properly. `*image` is written only on success.
TW_UINT16 CDataSource::TransferTiffImage(pTW_IDENTITY origin, imageio::PageBitmap* image, TW_UINT32 maxRows) {
    const auto imageLength = static_cast<TW_UINT32>(std::max<TW_INT32>(mImageInfo.ImageLength, 0));
    const TW_UINT32 rows = maxRows != 0 ? std::min(maxRows, imageLength) : imageLength;
    const uint64_t bytesPerRow = mBytesPerRow;

    std::vector<uint8_t> scratch;
    if (rows < imageLength) {
        try {
            scratch.resize(kScratchRows * bytesPerRow);
        } catch (const std::bad_alloc&) {
            return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
        }
    }
    const TW_INT16 samples = std::max<TW_INT16>(mImageInfo.SamplesPerPixel, 1);
    // The bitmap gets the page's own row length as its stride, so strips can be copied in one
    // after the other. For RGB, 24 / 3 gives 8 bits per sample.
    imageio::Result<imageio::PageBitmap> made = imageio::PageBitmap::create(
        std::max<TW_INT32>(mImageInfo.ImageWidth, 0), rows, mImageInfo.BitsPerPixel / samples, samples,
        static_cast<int64_t>(bytesPerRow));
    if (!made) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    imageio::PageBitmap bitmap = std::move(made).value();
    bitmap.setResolution(Fix32ToFloat(Fix32Word(mImageInfo.XResolution)),
                         Fix32ToFloat(Fix32Word(mImageInfo.YResolution)));

    TW_IMAGEMEMXFER xfer{};
    uint64_t filled = 0;
    const uint64_t capacity = rows * bytesPerRow;
    TW_UINT16 rc = TWRC_SUCCESS;
    do {
        xfer.Memory.Flags = TWMF_DSOWNS | TWMF_POINTER;
        // The bitmap is filled first, its remaining room always being whole rows, and scratch is
        // used once it is full. Rows of 0 bytes stay on the bitmap, as scratch may be empty then.
        if (filled < capacity || bytesPerRow == 0) {
            xfer.Memory.TheMem = bitmap.data() + filled;
            xfer.Memory.Length = static_cast<TW_UINT32>(std::min<uint64_t>(capacity - filled, 0xFFFFFFFFu));
        } else {
            xfer.Memory.TheMem = scratch.data();
            xfer.Memory.Length = static_cast<TW_UINT32>(scratch.size());
        }
        rc = ImageMemXfer(origin, &xfer);
        // Rows dropped into scratch must not advance the position in the bitmap. The test for an
        // empty scratch covers the case where both pointers are null.
        if (xfer.Memory.TheMem != scratch.data() || scratch.empty()) {
            filled += xfer.BytesWritten;
        }
        // A strip of no rows would never end the page.
        if (rc == TWRC_SUCCESS && xfer.Rows == 0) {
            rc = SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
        }
    } while (rc == TWRC_SUCCESS);
    if (rc != TWRC_XFERDONE) {
        return rc;
    }
    *image = std::move(bitmap);
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// File and native transfers

TW_UINT16 CDataSource::ImageFileXfer(pTW_IDENTITY origin, TW_MEMREF data) {
    // Returns TWRC_XFERDONE only after the file has been written; the page is read through the
    // same strips as a memory transfer.
    if (!inStates(mState, kInXferReady | kInTransferring)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    const auto& setup = *static_cast<const TW_SETUPFILEXFER*>(data);
    // Only formats we can write; a JFIF file holds no 1-bit page. Checked, like the
    // folder, before the page is read, so a refused request leaves the page to transfer.
    const bool jpeg = setup.Format == TWFF_JFIF;
    if ((setup.Format != TWFF_TIFF && !jpeg) || (jpeg && CapSInt(ICAP_PIXELTYPE) == TWPT_BW)) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    const std::filesystem::path target = fileTarget(setup);
    if (target.empty()) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    std::error_code error;
    // A bare file name has no parent path and is looked up in the current directory. The overload
    // with an error code reports a failed lookup as false instead of throwing.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!std::filesystem::is_directory(folder, error)) {
        return SetConditionCode(TWCC_FILENOTFOUND, TWRC_FAILURE);
    }
    if (mImageInfoValid != 1) {
        return TWRC_CANCEL;
    }

    imageio::PageBitmap image;
    // On success the page is used up: FinishScan has emptied the page buffer and mPagePending is
    // 0. Errors from here on concern the file, not the page.
    const TW_UINT16 rc = TransferTiffImage(origin, &image, 0);
    if (rc != TWRC_SUCCESS) {
        return rc;
    }
    imageio::Result<imageio::Bytes> content =
        jpeg ? imageio::jpegRepresentation(image, kJpegFactor)
             : imageio::tiffRepresentation(image, imageio::TiffCompression::None);
    if (!content) {
        return SetConditionCode(
            content.error().code == imageio::ErrorCode::OutOfMemory ? TWCC_LOWMEMORY : TWCC_FILEWRITEERROR,
            TWRC_FAILURE);
    }
    if (!imageio::writeAtomically(content.value(), target)) {
        return SetConditionCode(TWCC_FILEWRITEERROR, TWRC_FAILURE);
    }
    return TWRC_XFERDONE;
}

TW_UINT16 CDataSource::ImageNativeXfer(pTW_IDENTITY, TW_MEMREF) {
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Image layout: the ICAP_FRAMES handler over the scan area

TW_UINT16 CDataSource::GetImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    // Asks the ICAP_FRAMES handler for the current frame, so layout and capability give the same
    // answer. The container in the reply belongs to this method and is freed on success and
    // failure alike.
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    CCapability* frames = Cap(ICAP_FRAMES);
    const CapHandler handler = GetCapHandler(ICAP_FRAMES);
    if (frames == nullptr || handler == nullptr) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    TW_CAPABILITY request{ICAP_FRAMES, TWON_DONTCARE16, nullptr};
    TW_UINT16 handled = 0;
    const TW_UINT16 code = (this->*handler)(MSG_GET, &request, frames, &handled);
    TW_UINT16 rc = TWRC_SUCCESS;
    if (code != TWCC_SUCCESS) {
        rc = SetConditionCode(code, TWRC_FAILURE);
    } else if (handled == 0 || request.hContainer == nullptr) {
        rc = SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    } else {
        const ztq::ds::LockedContainer reply(request.hContainer);
        // The frame starts at byte 4 of the container, so 4 + sizeof(TW_FRAME) bytes must be there
        // before it is copied.
        if (!reply.holds(0, 4 + sizeof(TW_FRAME))) {
            rc = SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
        } else {
            auto* layout = static_cast<pTW_IMAGELAYOUT>(data);
            std::memcpy(&layout->Frame, reply.bytes() + 4, sizeof(TW_FRAME));
            layout->DocumentNumber = 1;
            layout->PageNumber = 1;
            layout->FrameNumber = 1;
        }
    }
    // Placed after the block above, so the LockedContainer is already destroyed when its memory is
    // freed.
    if (request.hContainer != nullptr) {
        ztq::ds::containerMemory().free(request.hContainer);
    }
    return rc;
}

// Only the frame is taken from the layout; the document, page and frame numbers are not read.
TW_UINT16 CDataSource::SetImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    CCapability* frames = Cap(ICAP_FRAMES);
    const CapHandler handler = GetCapHandler(ICAP_FRAMES);
    TW_HANDLE container =
        ztq::ds::MakeOneValueContainer(TWTY_FRAME, &static_cast<pTW_IMAGELAYOUT>(data)->Frame);
    // The container is made before the handler is checked, so it has to be freed here as well.
    if (frames == nullptr || handler == nullptr || container == nullptr) {
        if (container != nullptr) {
            ztq::ds::containerMemory().free(container);
        }
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    TW_CAPABILITY request{ICAP_FRAMES, TWON_ONEVALUE, container};
    TW_UINT16 handled = 0;
    const TW_UINT16 code = (this->*handler)(MSG_SET, &request, frames, &handled);
    ztq::ds::containerMemory().free(container);
    if (code != TWCC_SUCCESS) {
        return SetConditionCode(code, TWRC_FAILURE);
    }
    return handled != 0 ? TWRC_SUCCESS : SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
}

TW_UINT16 CDataSource::ResetImageLayout(pTW_IDENTITY origin, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    // Resets the four scan area capabilities, skipping one that does not exist, and then reports
    // the resulting frame to the caller.
    for (const TW_UINT16 id : kScanAreaCaps) {
        if (CCapability* area = Cap(id)) {
            area->Reset();
        }
    }
    return GetImageLayout(origin, data);
}

TW_UINT16 CDataSource::GetDefaultImageLayout(pTW_IDENTITY origin, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    // The defaults are read by really resetting the area, so the current values are saved first
    // and put back afterwards, also when reading the layout failed.
    const float kept[] = {CapFloat(kScanAreaCaps[0]), CapFloat(kScanAreaCaps[1]), CapFloat(kScanAreaCaps[2]),
                          CapFloat(kScanAreaCaps[3])};
    const TW_UINT16 rc = ResetImageLayout(origin, data);
    SetScanArea(kept[0], kept[1], kept[2], kept[3]);
    return rc;
}
