// PNG over libpng: the encoder "without properties" and the file reader.
//
// libpng reports fatal errors through longjmp (png_jmpbuf); as in the JPEG codec, the
// functions that call it keep only plain values in their frames.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imageio/CodecSupport.h"

namespace ztq::imageio {
namespace {

// Converts bitmaps to PNG bytes in memory and PNG files to bitmaps, with libpng's errors turned
// into Results. The public functions own the C++ objects and do the checks, while encode and
// decode make the libpng calls and return 0 or -1, leaving the reason in a shared message buffer.
// Reading takes two decode passes over the same file: the first gets the header, from which the
// bitmap is allocated, and the second fills its rows. Resolution travels as whole pixels per metre
// and is turned to and from dpi on the way.
struct PngMessages {
    char text[256];
};

// Copies the text into the caller's buffer before jumping, cut to 255 characters if longer. libpng
// requires that an error handler not return; the jump lands on the setjmp in encode or decode.
void onPngError(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    std::snprintf(messages->text, sizeof messages->text, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Installed so that libpng's default handler does not print warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// The failed flag lets pngRepresentation tell a lack of memory from other libpng errors, since
// both arrive as -1.
struct Sink {
    Bytes* bytes;
    bool failed;
};

void writeToSink(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    // A C++ exception must not unwind through libpng's C frames, so it is caught here and reported
    // as a libpng error.
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + size);
    } catch (...) {
        sink->failed = true;
        png_error(png, "no memory for the PNG data");
    }
}

// There is nothing to flush, but a null flush callback would make libpng use its stdio default on
// a pointer that is not a FILE.
void flushSink(png_structp) {}

struct EncodeJob {
    const PageBitmap* bitmap;
    png_uint_32 xPixelsPerMetre;
    png_uint_32 yPixelsPerMetre;
};

int encode(const EncodeJob& job, Sink& sink, PngMessages& messages) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, &onPngError, &onPngWarning);
    if (!png) {
        std::snprintf(messages.text, sizeof messages.text, "cannot start the PNG encoder");
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when armed and non-zero when onPngError jumps back, so this branch cleans
    // up after every later libpng error in this function. It must be armed before the calls below,
    // and png and info must not be reassigned while a jump is still possible.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    const PageBitmap& bitmap = *job.bitmap;
    png_set_write_fn(png, &sink, &writeToSink, &flushSink);
    const int colorType = bitmap.samplesPerPixel() == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()),
                 static_cast<png_uint_32>(bitmap.height()), bitmap.bitsPerSample(), colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must be set before png_write_info, which writes the chunks that precede the image data.
    png_set_pHYs(png, info, job.xPixelsPerMetre, job.yPixelsPerMetre, PNG_RESOLUTION_METER);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int64_t y = 0; y < bitmap.height(); ++y) {
        // Passing one row pointer at a time steps over any padding. The bits need no conversion:
        // PNG gray also has 0 as black and the most significant bit first.
        png_write_row(png, bitmap.row(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

png_uint_32 pixelsPerMetre(double dpi) {
    return static_cast<png_uint_32>(std::lround(dpi / 0.0254));
}

// pHYs holds whole pixels per metre: a whole dpi that gives the same count is the one
// written (11811 reads back as 300, not 299.9994).
double dotsPerInch(png_uint_32 perMetre) {
    const double dpi = perMetre * 0.0254;
    const double whole = std::round(dpi);
    // 2835 gives 72.009, and 72 dpi maps back to 2835, so 72 is returned. 1000 gives 25.4, but 25
    // maps back to 984, so 25.4 stays. A count of 0 yields 0.
    return whole > 0 && pixelsPerMetre(whole) == perMetre ? whole : dpi;
}

}  // namespace

Result<Bytes> pngRepresentation(const PageBitmap& bitmap) {
    auto resolution = detail::encodeResolution(bitmap);
    if (!resolution) {
        return resolution.error();
    }
    // Checked ahead of libpng so that the caller gets TooLarge instead of a general encoding
    // failure, and so that the casts to png_uint_32 in encode lose nothing.
    if (bitmap.width() > PNG_USER_WIDTH_MAX || bitmap.height() > PNG_USER_HEIGHT_MAX) {
        return makeError(ErrorCode::TooLarge, "page of " + std::to_string(bitmap.width()) + " x " +
                                                  std::to_string(bitmap.height()) +
                                                  " past the PNG limit of " +
                                                  std::to_string(PNG_USER_WIDTH_MAX));
    }
    // Compared as doubles before pixelsPerMetre narrows the value to an integer.
    if (resolution->x / 0.0254 > PNG_UINT_31_MAX || resolution->y / 0.0254 > PNG_UINT_31_MAX) {
        return makeError(ErrorCode::InvalidArgument, "resolution past the PNG pHYs field");
    }
    Bytes bytes;
    Sink sink{&bytes, false};
    PngMessages messages{};
    const EncodeJob job{&bitmap, pixelsPerMetre(resolution->x), pixelsPerMetre(resolution->y)};
    if (encode(job, sink, messages) != 0) {
        return makeError(sink.failed ? ErrorCode::OutOfMemory : ErrorCode::InvalidArgument,
                         std::string("PNG encoding failed: ") + messages.text);
    }
    return bytes;
}

namespace detail {
namespace {

// Holds the inputs and the header values of both passes. It lives in readPng's frame, so what
// decode stores here outlasts its libpng structures.
struct DecodeJob {
    std::FILE* file;
    PageBitmap* pixels;  // null on the header pass
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    bool hasResolution;
    png_uint_32 xPixelsPerMetre;
    png_uint_32 yPixelsPerMetre;
};

int decode(DecodeJob& job, PngMessages& messages) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, &onPngError, &onPngWarning);
    if (!png) {
        std::snprintf(messages.text, sizeof messages.text, "cannot start the PNG decoder");
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    // Both the failed allocation and a later error jump end here; the jump skips the normal
    // clean-up at the end.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    // Each pass makes a new read structure and parses from the signature on, so the file must be
    // seekable.
    std::rewind(job.file);
    png_init_io(png, job.file);
    png_read_info(png, info);
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(png, info, &job.width, &job.height, &job.bitDepth, &job.colorType, &interlace, nullptr,
                 nullptr);
    int unit = 0;
    // A pHYs chunk with an unknown unit gives only the pixel aspect ratio, so it does not count as
    // a resolution.
    job.hasResolution = png_get_pHYs(png, info, &job.xPixelsPerMetre, &job.yPixelsPerMetre, &unit) != 0 &&
                        unit == PNG_RESOLUTION_METER;
    if (job.pixels != nullptr) {
        // Returns 7 for an Adam7 image and 1 otherwise. It has to be called before
        // png_read_update_info.
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // png_read_row takes no buffer length, so equal row sizes are what keep each write within
        // its row.
        if (png_get_rowbytes(png, info) != static_cast<png_size_t>(job.pixels->bytesPerRow())) {
            std::snprintf(messages.text, sizeof messages.text, "decoder row size differs from the header");
            png_destroy_read_struct(&png, &info, nullptr);
            return -1;
        }
        // Each interlace pass visits all rows and adds pixels to what earlier passes left there,
        // so the rows must not be cleared in between.
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < job.height; ++y) {
                png_read_row(png, job.pixels->row(y), nullptr);
            }
        }
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

}  // namespace

// Takes over the file: each return goes through finish, which closes it.
Result<PageBitmap> readPng(std::FILE* file, const std::string& name) {
    DecodeJob job{file, nullptr, 0, 0, 0, 0, false, 0, 0};
    PngMessages messages{};
    auto finish = [&](Result<PageBitmap> result) {
        std::fclose(file);
        return result;
    };
    if (decode(job, messages) != 0) {
        return finish(makeError(ErrorCode::Corrupt, name + ": " + messages.text));
    }
    const bool gray = job.colorType == PNG_COLOR_TYPE_GRAY && (job.bitDepth == 1 || job.bitDepth == 8);
    const bool rgb = job.colorType == PNG_COLOR_TYPE_RGB && job.bitDepth == 8;
    if (!gray && !rgb) {
        return finish(makeError(ErrorCode::Unsupported, name + ": PNG colour type " +
                                                            std::to_string(job.colorType) + " at " +
                                                            std::to_string(job.bitDepth) + " bits"));
    }
    auto bitmap = makeDecodedBitmap(job.width, job.height, job.bitDepth, rgb ? 3 : 1);
    if (!bitmap) {
        return finish(makeError(bitmap.error().code, name + ": " + bitmap.error().message));
    }
    // Points into the local Result, so the bitmap must not be moved until the second pass is done.
    job.pixels = &bitmap.value();
    if (decode(job, messages) != 0) {
        return finish(makeError(ErrorCode::Corrupt, name + ": " + messages.text));
    }
    if (job.hasResolution) {
        applyFileResolution(bitmap.value(), dotsPerInch(job.xPixelsPerMetre),
                            dotsPerInch(job.yPixelsPerMetre));
    } else {
        applyFileResolution(bitmap.value(), 0, 0);
    }
    return finish(std::move(bitmap));
}

}  // namespace detail
}  // namespace ztq::imageio
