// JPEG over libjpeg-turbo's libjpeg interface: the JFIF encoder and the file reader.
//
// libjpeg reports fatal errors through longjmp. The functions that call it keep only plain
// values in their frames between setjmp and the last libjpeg call, so the jump skips no
// destructor; C++ objects are built before or after.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "imageio/CodecSupport.h"

namespace ztq::imageio {
namespace {

// Encodes 8-bit bitmaps to JFIF and decodes JPEG files through libjpeg, turning its errors into
// Results. encode and decode each set a jump target in an ErrorManager; onFatal formats the
// message and jumps there, while onMessage only records missing data. jpegRepresentation validates
// the bitmap and factor, fills an EncodeJob and copies out the finished buffer. readJpeg runs
// decode twice, first for the header, so that the bitmap can be size-checked and allocated, then
// for the pixels. `base` has to remain the first member, because the callbacks cast libjpeg's
// error pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool dataMissing;  // the stream ended early or lost its entropy data
};

// Must not return: libjpeg expects error_exit to leave the call, and the jump lands in the setjmp
// branch of encode or decode.
[[noreturn]] void onFatal(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Replaces libjpeg's handler, so nothing is printed. Negative levels are warnings, others are
// trace messages; all but the two tested here are dropped.
void onMessage(j_common_ptr cinfo, int level) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // libjpeg only warns about truncated data and fills the rest with gray; here a
    // truncated page is a damaged file.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        // Keeps the first message, since later ones tend to be consequences of it.
        if (!manager->dataMissing) {
            (*cinfo->err->format_message)(cinfo, manager->message);
        }
        manager->dataMissing = true;
    }
}

void initErrors(ErrorManager& manager) {
    // Fills the whole table with defaults, so it has to precede the two overrides. Each decode
    // pass calls this again and starts with an empty message and a cleared flag.
    jpeg_std_error(&manager.base);
    manager.base.error_exit = &onFatal;
    manager.base.emit_message = &onMessage;
    manager.message[0] = '\0';
    manager.dataMissing = false;
}

// Plain values only, so that a longjmp out of encode skips no destructor. A null `out` with
// `outSize` 0 makes libjpeg allocate the buffer.
struct EncodeJob {
    const uint8_t* pixels;
    std::size_t stride;
    JDIMENSION width;
    JDIMENSION height;
    int components;
    int quality;
    bool fullChroma;
    UINT16 xDensity;
    UINT16 yDensity;
    unsigned char* out;  // malloc'd by libjpeg
    unsigned long outSize;
};

// 0 on success, else the message is in `manager`.
int encode(EncodeJob& job, ErrorManager& manager) {
    jpeg_compress_struct cinfo;
    // Zeroed before setjmp, so destroying the object is harmless even if creation itself fails.
    std::memset(&cinfo, 0, sizeof cinfo);
    initErrors(manager);
    // Needed before jpeg_create_compress, which already reports its errors through this pointer.
    cinfo.err = &manager.base;
    if (setjmp(manager.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
    cinfo.image_width = job.width;
    cinfo.image_height = job.height;
    cinfo.input_components = job.components;
    cinfo.in_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Derives its defaults from in_color_space, so that is set above; quality, sampling and
    // density come after, or they would be overwritten.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation entries to 255, as baseline JPEG requires, even at very low
    // quality.
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    // The default for colour samples luma 2x2 against chroma 1x1, which is 4:2:0. Lowering luma to
    // 1x1 makes them equal, which is 4:4:4.
    if (job.components == 3 && job.fullChroma) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = job.xDensity;
    cinfo.Y_density = job.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast only satisfies the libjpeg signature; the encoder reads the row and does not
        // change it.
        JSAMPROW row = const_cast<JSAMPROW>(job.pixels + cinfo.next_scanline * job.stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the remaining data and stores the final buffer and length in job.out and
    // job.outSize.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

// Clamps before the cast, as an out-of-range value would not convert meaningfully: 0.4 gives 1,
// 300.4 gives 300 and 100000 gives 65535.
UINT16 density(double dpi) {
    const double rounded = std::round(dpi);
    return static_cast<UINT16>(std::clamp(rounded, 1.0, 65535.0));
}

// Both passes fill the header fields; `file` is borrowed and closed by readJpeg.
struct DecodeJob {
    std::FILE* file;
    // Filled by the header pass.
    JDIMENSION width;
    JDIMENSION height;
    int components;
    UINT8 densityUnit;
    UINT16 xDensity;
    UINT16 yDensity;
};

}  // namespace

Result<Bytes> jpegRepresentation(const PageBitmap& bitmap, double factor) {
    auto resolution = detail::encodeResolution(bitmap);
    if (!resolution) {
        return resolution.error();
    }
    if (bitmap.bitsPerSample() != 8) {
        return makeError(ErrorCode::Unsupported, "JPEG needs an 8-bit gray or RGB bitmap");
    }
    // NaN would pass through clamp unchanged and reach lround; infinities are refused as well.
    if (!std::isfinite(factor)) {
        return makeError(ErrorCode::InvalidArgument, "compression factor is not a number");
    }
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION) {
        return makeError(ErrorCode::TooLarge, "page of " + std::to_string(bitmap.width()) + " x " +
                                                  std::to_string(bitmap.height()) +
                                                  " past the JPEG limit of " +
                                                  std::to_string(JPEG_MAX_DIMENSION));
    }
    // Quality and chroma both use the clamped factor: 0 gives quality 1, 0.85 gives 85, and 1.5
    // gives 100 with full chroma. A factor of 0.999 also rounds to 100 but keeps 4:2:0.
    factor = std::clamp(factor, 0.01, 1.0);
    EncodeJob job{bitmap.data(),
                  static_cast<std::size_t>(bitmap.bytesPerRow()),
                  static_cast<JDIMENSION>(bitmap.width()),
                  static_cast<JDIMENSION>(bitmap.height()),
                  bitmap.samplesPerPixel(),
                  static_cast<int>(std::lround(100.0 * factor)),
                  factor >= 1.0,
                  density(resolution->x),
                  density(resolution->y),
                  nullptr,
                  0};
    ErrorManager manager;
    const int result = encode(job, manager);
    Bytes bytes;
    if (result == 0) {
        // The vector may throw when allocating; catching it here lets the C buffer be freed and
        // keeps the function from throwing.
        try {
            bytes.assign(job.out, job.out + job.outSize);
        } catch (...) {
            std::free(job.out);
            return makeError(ErrorCode::OutOfMemory, "no memory for the JPEG data");
        }
    }
    std::free(job.out);
    if (result != 0) {
        return makeError(ErrorCode::InvalidArgument, std::string("JPEG encoding failed: ") + manager.message);
    }
    return bytes;
}

namespace detail {
namespace {

// Header pass and pixel pass share one decompressor; `pixels` is null on the header pass.
int decode(DecodeJob& job, ErrorManager& manager, PageBitmap* pixels) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    initErrors(manager);
    cinfo.err = &manager.base;
    if (setjmp(manager.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    // The header pass has already consumed part of the stream, so the pixel pass must go back to
    // the start.
    std::rewind(job.file);
    jpeg_stdio_src(&cinfo, job.file);
    jpeg_read_header(&cinfo, TRUE);
    job.width = cinfo.image_width;
    job.height = cinfo.image_height;
    job.components = cinfo.num_components;
    // Without a JFIF marker the density fields say nothing about the file, and 0 leads readJpeg to
    // the 72 dpi fallback.
    job.densityUnit = cinfo.saw_JFIF_marker ? cinfo.density_unit : 0;
    job.xDensity = cinfo.X_density;
    job.yDensity = cinfo.Y_density;
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    cinfo.out_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != job.width || cinfo.output_height != job.height ||
        cinfo.output_components != pixels->samplesPerPixel()) {
        // libjpeg has raised no error here, so the text for the caller is written by hand.
        std::snprintf(manager.message, sizeof manager.message, "decoder output differs from the header");
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    // Rows go straight into the bitmap. onMessage can set dataMissing during a read, which ends
    // the loop early instead of filling the rest with gray.
    while (cinfo.output_scanline < cinfo.output_height && !manager.dataMissing) {
        JSAMPROW row = pixels->row(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            break;
        }
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height && !manager.dataMissing;
    // Finishing before all rows are read is itself a fatal libjpeg error, so an incomplete image
    // goes directly to destroy.
    if (complete) {
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    // The flag is tested again because jpeg_finish_decompress reads on to the end marker and may
    // find the data cut off there.
    return complete && !manager.dataMissing ? 0 : -1;
}

}  // namespace

Result<PageBitmap> readJpeg(std::FILE* file, const std::string& name) {
    DecodeJob job{file, 0, 0, 0, 0, 0, 0};
    ErrorManager manager;
    // Each return below goes through this lambda, so the stream is closed exactly once.
    auto finish = [&](Result<PageBitmap> result) {
        std::fclose(file);
        return result;
    };
    if (decode(job, manager, nullptr) != 0) {
        return finish(makeError(ErrorCode::Corrupt, name + ": " + manager.message));
    }
    // Four-component files, such as CMYK, are refused, as only gray and RGB are decoded.
    if (job.components != 1 && job.components != 3) {
        return finish(makeError(ErrorCode::Unsupported,
                                name + ": JPEG with " + std::to_string(job.components) + " components"));
    }
    auto bitmap = makeDecodedBitmap(job.width, job.height, 8, job.components);
    if (!bitmap) {
        // Keeps the original error code and only puts the file name in front.
        return finish(makeError(bitmap.error().code, name + ": " + bitmap.error().message));
    }
    if (decode(job, manager, &bitmap.value()) != 0) {
        return finish(makeError(ErrorCode::Corrupt, name + ": " + manager.message));
    }
    if (job.densityUnit == 1) {
        applyFileResolution(bitmap.value(), job.xDensity, job.yDensity);
    } else if (job.densityUnit == 2) {
        // Unit 2 is dots per centimetre: 118 becomes 118 x 2.54 = 299.72 dpi.
        applyFileResolution(bitmap.value(), job.xDensity * 2.54, job.yDensity * 2.54);
    } else {
        // Unit 0 gives only an aspect ratio; the zeros are unusable on purpose and select 72 dpi.
        applyFileResolution(bitmap.value(), 0, 0);
    }
    return finish(std::move(bitmap));
}

}  // namespace detail
}  // namespace ztq::imageio
