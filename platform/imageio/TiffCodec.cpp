// TIFF over libtiff: the one-page encoder writing to memory, the page reader and the page count.
//
// Each TIFF handle gets its own error and warning handlers (libtiff's open options), so
// messages land in the result of the call that caused them, never on stderr, and
// concurrent calls do not mix them.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "imageio/CodecSupport.h"

namespace ztq::imageio {
namespace {

// Encodes a bitmap as a one-page TIFF in memory, cuts bare CCITT G4 data out of such a file, and
// reads or counts the pages of a TIFF behind a file descriptor. Each operation has its own
// Diagnostics, which the libtiff callbacks fill and the final Error quotes. The encoder sets the
// fields, writes the strips, then the directory, and closes the handle before it takes the bytes
// from its memory file. The reader checks the layout and the strip arithmetic first, then decodes
// straight into the bitmap's rows, and settles polarity and resolution last.
struct Diagnostics {
    std::string firstError;
    // libtiff only warns about a truncated or garbled CCITT strip and fills the rest;
    // while pixels are decoded, a warning is damage.
    bool decoding = false;
};

// Keeps only the first message, since later ones are often consequences of it. Text past 511
// characters is cut. Returning 1 tells libtiff that the message is handled, so its global handler
// is not called as well.
int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* diagnostics = static_cast<Diagnostics*>(user);
    if (diagnostics->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        diagnostics->firstError = std::string(module ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int onTiffWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    if (static_cast<Diagnostics*>(user)->decoding) {
        return onTiffError(tif, user, module, format, args);
    }
    return 1;
}

using OptionsPtr = std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)>;

// The handlers keep the address of diagnostics, so it must outlive any TIFF handle opened with
// these options. The result is null when libtiff cannot allocate, and callers must test it. The
// allocation cap stops a damaged file from making libtiff request a huge block.
OptionsPtr makeOptions(Diagnostics& diagnostics) {
    OptionsPtr options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &onTiffError, &diagnostics);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &onTiffWarning, &diagnostics);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
    }
    return options;
}

// TIFFClose also writes out pending data and runs the handle's close procedure: memClose for the
// encoder, closing the descriptor for the reader.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

Error tiffError(ErrorCode code, const std::string& what, const Diagnostics& diagnostics) {
    return makeError(code,
                     diagnostics.firstError.empty() ? what : what + " (" + diagnostics.firstError + ")");
}

// Growing memory file for the encoder. libtiff seeks and reads back while it writes.
struct MemoryFile {
    Bytes data;
    // May lie past the end of data after a seek; memRead then returns 0 and memWrite grows the
    // buffer.
    uint64_t position = 0;
};

tmsize_t memRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->data.size()) {
        return 0;
    }
    // Gives a short count near the end: with 10 bytes held and the position at 8, a request for 5
    // returns 2.
    const uint64_t count =
        std::min<uint64_t>(static_cast<uint64_t>(size), file->data.size() - file->position);
    std::memcpy(buffer, file->data.data() + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t memWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0) {
        return -1;
    }
    // A write may start past the end: with 60 bytes held and the position at 100, writing 8
    // resizes to 108, gap included. A write inside the data overwrites it and keeps the length,
    // which lets libtiff patch offsets it wrote earlier.
    const uint64_t end = file->position + static_cast<uint64_t>(size);
    // The exception must not pass through libtiff's C frames, so a failed growth becomes the -1
    // that libtiff takes as a write error.
    try {
        if (end > file->data.size()) {
            file->data.resize(end);
        }
    } catch (...) {
        return -1;
    }
    std::memcpy(file->data.data() + file->position, buffer, static_cast<std::size_t>(size));
    file->position = end;
    return size;
}

toff_t memSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // libtiff passes the offset unsigned, so a backward seek arrives as a huge number. The cast
    // restores the sign: -4 from the end of 100 bytes gives 96. SEEK_SET keeps a base of 0.
    const auto signedOffset = static_cast<int64_t>(offset);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(file->position);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(file->data.size());
    }
    const int64_t target = base + signedOffset;
    // A target before the start is refused and leaves the position as it was; one past the end is
    // allowed.
    if (target < 0) {
        return static_cast<toff_t>(-1);
    }
    file->position = static_cast<uint64_t>(target);
    return file->position;
}

// The buffer belongs to encodeTiff, which still needs it after the handle is closed.
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->data.size();
}
// Returning 0 means that no mapping is available, so libtiff goes through memRead.
int memMap(thandle_t, void**, toff_t*) {
    return 0;
}
void memUnmap(thandle_t, void*, toff_t) {}

// Uncompressed pages past this cannot fit a classic TIFF with its directory.
constexpr uint64_t kClassicTiffDataLimit = std::numeric_limits<uint32_t>::max() - (uint64_t{1} << 20);

// Where the encoder put the page's first strip inside the file.
struct StripSpan {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// On success returns the whole file. firstStrip may be null; otherwise it receives the place of
// strip 0, which for CCITT is the whole page.
Result<Bytes> encodeTiff(const PageBitmap& bitmap, TiffCompression compression, TiffByteOrder byteOrder,
                         StripSpan* firstStrip) {
    auto resolution = detail::encodeResolution(bitmap);
    if (!resolution) {
        return resolution.error();
    }
    if (compression != TiffCompression::None && bitmap.bitsPerPixel() != 1) {
        return makeError(ErrorCode::InvalidArgument, "CCITT compression needs a 1-bit bitmap");
    }
    // Within these bounds the later casts of width and height to uint32_t lose nothing.
    if (bitmap.width() > std::numeric_limits<uint32_t>::max() ||
        bitmap.height() > std::numeric_limits<uint32_t>::max()) {
        return makeError(ErrorCode::TooLarge, "page past the TIFF size fields");
    }
    const auto rowBytes =
        static_cast<uint64_t>(PageBitmap::unpaddedBytesPerRow(bitmap.width(), bitmap.bitsPerPixel()));
    // Cannot wrap for a bitmap from PageBitmap::create, which has checked that bytesPerRow x
    // height fits in int64_t, and rowBytes is never more than bytesPerRow.
    const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(bitmap.height());
    // Classic TIFF uses 32-bit offsets, and the limit leaves 1 MiB of that range free. The
    // uncompressed size is tested for CCITT pages as well.
    if (dataBytes > kClassicTiffDataLimit) {
        return makeError(ErrorCode::TooLarge,
                         "page of " + std::to_string(dataBytes) + " bytes past the TIFF file limit");
    }

    Diagnostics diagnostics;
    OptionsPtr options = makeOptions(diagnostics);
    if (!options) {
        return makeError(ErrorCode::OutOfMemory, "no memory for libtiff options");
    }
    // Declared before tif, as diagnostics is, because locals are destroyed in reverse order: on an
    // early return TIFFClose may still write to the file and report errors.
    MemoryFile file;
    try {
        // Only a first estimate, as memWrite grows the buffer when needed. The uncompressed size
        // is nearly known, while the coded size is not, so CCITT starts at 64 KiB.
        file.data.reserve(compression == TiffCompression::None ? dataBytes + 512 : 64 * 1024);
    } catch (...) {
        return makeError(ErrorCode::OutOfMemory, "no memory for the TIFF data");
    }
    // In libtiff modes the second letter is the byte order: l for little-endian, b for big-endian,
    // not binary.
    const char* mode = byteOrder == TiffByteOrder::LittleEndian ? "wl" : "wb";
    TiffPtr tif(TIFFClientOpenExt("page.tiff", mode, &file, &memRead, &memWrite, &memSeek, &memClose,
                                  &memSize, &memMap, &memUnmap, options.get()));
    if (!tif) {
        return tiffError(ErrorCode::IoError, "cannot start the TIFF encoder", diagnostics);
    }

    const auto width = static_cast<uint32_t>(bitmap.width());
    const auto height = static_cast<uint32_t>(bitmap.height());
    const bool rgb = bitmap.colorSpace() == ColorSpace::DeviceRGB;
    uint16_t tiffCompression = COMPRESSION_NONE;
    if (compression == TiffCompression::CcittG3) {
        tiffCompression = COMPRESSION_CCITTFAX3;
    } else if (compression == TiffCompression::CcittG4) {
        tiffCompression = COMPRESSION_CCITTFAX4;
    }
    // TIFFSetField is variadic, so each value must have the type that libtiff reads for its tag.
    // The chain stops at the first refused field. MINISBLACK matches the bitmap's rule that 0 is
    // black.
    bool tagsOk =
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitmap.bitsPerSample())) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bitmap.samplesPerPixel())) ==
            1 &&
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, tiffCompression) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, resolution->x) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, resolution->y) == 1 &&
        TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
    if (rgb) {
        tagsOk = tagsOk && TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
    }
    // The option tags belong to the CCITT codecs, so libtiff knows them only after the compression
    // field has been set above.
    if (compression == TiffCompression::CcittG3) {
        tagsOk = tagsOk && TIFFSetField(tif.get(), TIFFTAG_GROUP3OPTIONS, uint32_t{0}) == 1;
    } else if (compression == TiffCompression::CcittG4) {
        tagsOk = tagsOk && TIFFSetField(tif.get(), TIFFTAG_GROUP4OPTIONS, uint32_t{0}) == 1;
    }
    // CCITT pages go in one strip, so the whole page is one coded stream.
    const uint32_t rowsPerStrip =
        compression == TiffCompression::None ? TIFFDefaultStripSize(tif.get(), 0) : height;
    // The clamp keeps a suggested strip from being taller than the page: a suggestion of 273 rows
    // for a 100-row page gives one strip of 100.
    tagsOk = tagsOk && TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP,
                                    std::clamp<uint32_t>(rowsPerStrip, 1, height)) == 1;
    if (!tagsOk) {
        return tiffError(ErrorCode::InvalidArgument, "cannot set the TIFF fields", diagnostics);
    }

    // Read back so that the buffer size and the loop below use the value libtiff holds, in step
    // with its own strip count.
    uint32_t stripRows = 0;
    TIFFGetField(tif.get(), TIFFTAG_ROWSPERSTRIP, &stripRows);
    const uint32_t strips = TIFFNumberOfStrips(tif.get());
    // Stays null only for an unpadded, uncompressed page, whose rows are already contiguous and
    // can be written straight from the bitmap.
    std::unique_ptr<uint8_t[]> packed;
    const bool padded = static_cast<uint64_t>(bitmap.bytesPerRow()) != rowBytes;
    if (padded || compression != TiffCompression::None) {
        // libtiff takes contiguous rows and may code in place, so it gets a copy.
        packed.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(rowBytes) * stripRows]);
        if (!packed) {
            return makeError(ErrorCode::OutOfMemory, "no memory for a TIFF strip");
        }
    }
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint32_t firstRow = strip * stripRows;
        // The last strip may be short: 100 rows in strips of 32 start at 0, 32, 64 and 96, and the
        // last has 4 rows.
        const uint32_t rows = std::min(stripRows, height - firstRow);
        const uint8_t* source = bitmap.row(firstRow);
        if (packed) {
            for (uint32_t r = 0; r < rows; ++r) {
                // Copies rowBytes, not bytesPerRow, which leaves the padding behind.
                std::memcpy(packed.get() + r * rowBytes, bitmap.row(firstRow + r), rowBytes);
            }
            source = packed.get();
        }
        const auto size = static_cast<tmsize_t>(rowBytes * rows);
        // The cast is needed because libtiff takes a non-const pointer. Any return other than the
        // full size counts as a failure, including -1.
        if (TIFFWriteEncodedStrip(tif.get(), strip, const_cast<uint8_t*>(source), size) != size) {
            return tiffError(ErrorCode::IoError, "cannot encode TIFF strip " + std::to_string(strip),
                             diagnostics);
        }
    }
    // Must run before TIFFWriteDirectory, which resets the current directory and with it these
    // arrays. libtiff owns the arrays, so the two values are copied out.
    if (firstStrip != nullptr) {
        uint64_t* offsets = nullptr;
        uint64_t* sizes = nullptr;
        if (TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
            TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &sizes) != 1 || !offsets || !sizes) {
            return tiffError(ErrorCode::IoError, "cannot find the TIFF strip", diagnostics);
        }
        *firstStrip = StripSpan{offsets[0], sizes[0]};
    }
    // Comes after the strips because the directory records their offsets and byte counts.
    if (TIFFWriteDirectory(tif.get()) != 1) {
        return tiffError(ErrorCode::IoError, "cannot write the TIFF directory", diagnostics);
    }
    // Closing flushes what is left into file, so it must come before the data is moved out.
    // TIFFClose returns nothing, so an error during the close shows only in diagnostics.
    tif.reset();
    if (!diagnostics.firstError.empty()) {
        return tiffError(ErrorCode::IoError, "TIFF encoding failed", diagnostics);
    }
    return std::move(file.data);
}

}  // namespace

Result<Bytes> tiffRepresentation(const PageBitmap& bitmap, TiffCompression compression,
                                 TiffByteOrder byteOrder) {
    return encodeTiff(bitmap, compression, byteOrder, nullptr);
}

// Makes a complete G4 TIFF and copies out its single strip, leaving the header and directory
// behind. Nothing in the result tells the page size, so the caller has to keep it.
Result<Bytes> ccittG4Data(const PageBitmap& bitmap) {
    StripSpan strip;
    auto tiff = encodeTiff(bitmap, TiffCompression::CcittG4, TiffByteOrder::LittleEndian, &strip);
    if (!tiff) {
        return tiff.error();
    }
    const Bytes& file = tiff.value();
    // Subtracting instead of adding avoids an overflow of offset + size. In a 1000-byte file with
    // the strip at 8, a size of 992 passes and 993 fails.
    if (strip.offset > file.size() || strip.size > file.size() - strip.offset) {
        return makeError(ErrorCode::Corrupt, "TIFF strip outside the encoded file");
    }
    try {
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(strip.offset);
        return Bytes(begin, begin + static_cast<std::ptrdiff_t>(strip.size));
    } catch (...) {
        return makeError(ErrorCode::OutOfMemory, "no memory for the G4 data");
    }
}

namespace detail {
namespace {

// Takes over fd: it is closed here on failure, and by TIFFClose once a handle exists. Callers must
// not close it themselves, and their diagnostics must outlive the returned handle.
Result<TiffPtr> openTiff(int fd, const std::string& name, Diagnostics& diagnostics, OptionsPtr& options) {
    options = makeOptions(diagnostics);
    if (!options) {
        ::close(fd);
        return makeError(ErrorCode::OutOfMemory, "no memory for libtiff options");
    }
    // "m": read with read(2), not a memory map that a file cut while open would turn into SIGBUS.
    TiffPtr tif(TIFFFdOpenExt(fd, name.c_str(), "rm", options.get()));
    if (!tif) {
        ::close(fd);
        return tiffError(ErrorCode::Corrupt, "cannot read TIFF " + name, diagnostics);
    }
    return tif;
}

}  // namespace

Result<int> countTiffPages(int fd, const std::string& name) {
    Diagnostics diagnostics;
    OptionsPtr options(nullptr, &TIFFOpenOptionsFree);
    auto tif = openTiff(fd, name, diagnostics, options);
    if (!tif) {
        return tif.error();
    }
    // Counting follows the chain of directories, and a broken link ends the walk with the pages
    // found so far. The error check below is what tells such a partial count from a full one.
    const tdir_t count = TIFFNumberOfDirectories(tif->get());
    if (!diagnostics.firstError.empty()) {
        return tiffError(ErrorCode::Corrupt, "damaged directory chain in " + name, diagnostics);
    }
    return static_cast<int>(count);
}

Result<PageBitmap> readTiff(int fd, const std::string& name, int page) {
    Diagnostics diagnostics;
    OptionsPtr options(nullptr, &TIFFOpenOptionsFree);
    auto opened = openTiff(fd, name, diagnostics, options);
    if (!opened) {
        return opened.error();
    }
    TIFF* tif = opened->get();
    // Pages count from 0. Opening has already loaded the first directory, so only later pages need
    // TIFFSetDirectory.
    if (page < 0 || (page > 0 && TIFFSetDirectory(tif, static_cast<tdir_t>(page)) != 1)) {
        return makeError(ErrorCode::InvalidArgument, name + " has no page " + std::to_string(page));
    }
    const std::string where = name + " page " + std::to_string(page);

    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    // These three fields have no default in TIFF, so a page without one of them cannot be
    // interpreted. The fields read next do have defaults.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        return tiffError(ErrorCode::Corrupt, where + ": size or photometric missing", diagnostics);
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);

    // The planar layout is not tested for gray, since with one sample per pixel both layouts store
    // the same bytes.
    const bool gray = samplesPerPixel == 1 && (bitsPerSample == 1 || bitsPerSample == 8) &&
                      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    const bool rgb = samplesPerPixel == 3 && bitsPerSample == 8 && photometric == PHOTOMETRIC_RGB &&
                     planar == PLANARCONFIG_CONTIG;
    if (!gray && !rgb) {
        return makeError(ErrorCode::Unsupported, where + ": " + std::to_string(bitsPerSample) + " bits x " +
                                                     std::to_string(samplesPerPixel) +
                                                     " samples, photometric " + std::to_string(photometric) +
                                                     ", planar " + std::to_string(planar));
    }
    // The strip calls below do not work on tiled pages.
    if (TIFFIsTiled(tif)) {
        return makeError(ErrorCode::Unsupported, where + ": tiled TIFF");
    }
    auto bitmap = makeDecodedBitmap(width, height, bitsPerSample, samplesPerPixel);
    if (!bitmap) {
        return makeError(bitmap.error().code, where + ": " + bitmap.error().message);
    }
    const auto rowBytes = static_cast<uint64_t>(bitmap->bytesPerRow());
    // Strips are decoded straight into the bitmap, so libtiff's row length must equal the
    // bitmap's; otherwise rows would shift or a strip would not fit its rows.
    if (static_cast<uint64_t>(TIFFScanlineSize64(tif)) != rowBytes) {
        return tiffError(ErrorCode::Corrupt, where + ": unexpected row size", diagnostics);
    }

    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing field defaults to the largest 32-bit value, meaning one strip for the page, and
    // the clamp brings it down to height. A stored 0 becomes 1, which keeps the division below
    // valid.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    // Rounds up without overflow: 100 rows at 32 per strip give 99 / 32 + 1 = 4. An equal count
    // means that the loop covers each row once and that firstRow stays below height.
    if (strips != (height - 1) / rowsPerStrip + 1) {
        return tiffError(ErrorCode::Corrupt, where + ": strip count does not match the page", diagnostics);
    }
    // From here a libtiff warning is recorded like an error and fails the strip. It is off before
    // this so that warnings about odd tags do not reject a readable page.
    diagnostics.decoding = true;
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint32_t firstRow = strip * rowsPerStrip;
        const uint32_t rows = std::min(rowsPerStrip, height - firstRow);
        const auto wanted = static_cast<tmsize_t>(rowBytes * rows);
        // Reads at most `wanted` bytes into the strip's rows, never past the bitmap.
        if (TIFFReadEncodedStrip(tif, strip, bitmap->row(firstRow), wanted) != wanted ||
            !diagnostics.firstError.empty()) {
            return tiffError(ErrorCode::Corrupt,
                             where + ": strip " + std::to_string(strip) + " is damaged or short",
                             diagnostics);
        }
    }
    diagnostics.decoding = false;
    // MINISWHITE stores 0 as white, the reverse of the bitmap's rule. Flipping whole bytes suits
    // both depths: eight 1-bit pixels flip together, and an 8-bit 200 becomes 55.
    if (photometric == PHOTOMETRIC_MINISWHITE) {
        uint8_t* data = bitmap->data();
        for (std::size_t i = 0; i < bitmap->byteCount(); ++i) {
            data[i] = static_cast<uint8_t>(~data[i]);
        }
    }

    float xRes = 0, yRes = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const bool hasResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes) == 1 &&
                               TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes) == 1;
    // 118.11 pixels per centimetre x 2.54 gives about 300 dpi. A file with no absolute unit, or
    // without both values, passes zeros instead, as the PNG reader does.
    if (hasResolution && unit == RESUNIT_CENTIMETER) {
        applyFileResolution(bitmap.value(), xRes * 2.54, yRes * 2.54);
    } else if (hasResolution && unit == RESUNIT_INCH) {
        applyFileResolution(bitmap.value(), xRes, yRes);
    } else {
        applyFileResolution(bitmap.value(), 0, 0);
    }
    return bitmap;
}

}  // namespace detail
}  // namespace ztq::imageio
