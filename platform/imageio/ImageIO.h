// Bitmap encoding and decoding over libtiff, libjpeg-turbo and libpng.
//
//   tiffRepresentation  bitmap -> TIFF bytes (none, CCITT G3 or G4; "II" or "MM")
//   ccittG4Data         1-bit bitmap -> the bare CCITT G4 stream (for PDF pages)
//   jpegRepresentation  bitmap -> JFIF bytes (8-bit gray or RGB)
//   pngRepresentation   bitmap -> PNG bytes "without properties"
//   writeAtomically     bytes -> file, through a temporary file beside it
//   readImage           TIFF (any page), PNG or JPEG file -> bitmap
//   tiffPageCount       pages of a TIFF file
//
// Every function answers a Result and never throws. Encoders take the resolution from the
// bitmap's point size (pixels x 72 / points); the reader sets the point size from the
// file's resolution (72 dpi when the file gives none) and always returns the pixel size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "imageio/PageBitmap.h"
#include "imageio/Result.h"

namespace ztq::imageio {

using Bytes = std::vector<uint8_t>;

enum class TiffCompression { None, CcittG3, CcittG4 };
enum class TiffByteOrder {
    LittleEndian,  // "II"
    BigEndian,     // "MM"
};

// Decoding refuses pages whose pixels would take more than this many bytes.
inline constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 31;

// One-page baseline TIFF: ImageWidth, ImageLength, BitsPerSample, Compression,
// PhotometricInterpretation (1 for device white, 2 for RGB), StripOffsets, SamplesPerPixel,
// RowsPerStrip, StripByteCounts, XResolution, YResolution, PlanarConfiguration (RGB only),
// ResolutionUnit 2 (inch), T4Options/T6Options with CCITT. Only BYTE, SHORT, LONG and
// RATIONAL values, no sub-directories, so the multi-page concatenation can rebase every
// offset. CCITT needs a 1-bit bitmap and puts the page in one strip; uncompressed pages use
// strips of about 8 KiB.
Result<Bytes> tiffRepresentation(const PageBitmap& bitmap, TiffCompression compression,
                                 TiffByteOrder byteOrder = TiffByteOrder::BigEndian);

// The coded data of the bitmap as one CCITT group 4 (T.6) stream, as the TIFF encoder writes
// it in its one strip: 0 bits (black) coded as white runs, rows not byte-aligned, ending with
// the end-of-block code. Needs a 1-bit bitmap.
Result<Bytes> ccittG4Data(const PageBitmap& bitmap);

// Baseline JFIF of an 8-bit gray or RGB bitmap (1-bit bitmaps are refused). Quality is
// round(100 x factor), factor clamped to 0.01..1; chroma 4:4:4 at factor 1.0, else 4:2:0;
// JFIF density in dots per inch.
Result<Bytes> jpegRepresentation(const PageBitmap& bitmap, double factor);

// PNG with the chunks IHDR, pHYs (pixels per metre), IDAT and IEND only: 1-bit gray
// (0 = black, as the bitmap), 8-bit gray or 8-bit RGB; zlib level 6, adaptive filters.
Result<Bytes> pngRepresentation(const PageBitmap& bitmap);

// Writes the bytes to a new temporary file in the target's folder, flushes it to disk and
// renames it over the target. On failure the temporary file is removed and the target is
// left as it was.
Status writeAtomically(std::span<const uint8_t> bytes, const std::filesystem::path& path);

// Reads one page of a TIFF, or a PNG or JPEG file (page must be 0), recognised by content.
// 1- and 8-bit gray comes back as device white (0 = black) whatever the file's photometric;
// colour as R, G, B; rows unpadded.
Result<PageBitmap> readImage(const std::filesystem::path& path, int page = 0);

Result<int> tiffPageCount(const std::filesystem::path& path);

namespace testhooks {
// Makes the next writeAtomically calls on this thread fail at one step, as a full disk or a
// failing rename would.
enum class AtomicWriteFault { None, Create, Write, Flush, Rename };
void injectAtomicWriteFault(AtomicWriteFault fault);
}  // namespace testhooks

}  // namespace ztq::imageio
