// The scanner's JPEG compression over libjpeg.
//
// libjpeg reports fatal errors through longjmp: between setjmp and the last libjpeg
// call the encoding frame holds only plain values, and the line source returns (or
// throws, which ends the encoding) before libjpeg is called again, so the jump skips
// no destructor.
#include "vscanner/JpegStream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace ztq::vscanner {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onFatal(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

struct Job {
    JDIMENSION width, rows;
    int components, quality;
    UINT16 xDpi, yDpi;
    const JpegLineSource* line;
    JSAMPLE* buffer;     // one line, made by the caller
    unsigned char* out;  // malloc'd by libjpeg
    unsigned long outSize;
};

bool encode(Job& job) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager errors;
    jpeg_std_error(&errors.base);
    errors.base.error_exit = &onFatal;
    errors.base.emit_message = &onMessage;
    cinfo.err = &errors.base;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
    cinfo.image_width = job.width;
    cinfo.image_height = job.rows;
    cinfo.input_components = job.components;
    cinfo.in_color_space = job.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = job.xDpi;
    cinfo.Y_density = job.yDpi;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t lineBytes = std::size_t(job.width) * std::size_t(job.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        try {
            (*job.line)(cinfo.next_scanline, std::span<std::uint8_t>(job.buffer, lineBytes));
        } catch (...) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        JSAMPROW row = job.buffer;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(std::uint32_t width, std::uint32_t rows, int components, int quality,
                                     std::uint16_t xDpi, std::uint16_t yDpi, const JpegLineSource& line) {
    if (width == 0 || rows == 0 || width > JPEG_MAX_DIMENSION || rows > JPEG_MAX_DIMENSION ||
        (components != 1 && components != 3))
        return {};
    std::vector<JSAMPLE> buffer(std::size_t(width) * std::size_t(components));
    Job job{width, rows, components, quality, xDpi, yDpi, &line, buffer.data(), nullptr, 0};
    const bool ok = encode(job);
    std::vector<std::uint8_t> stream;
    if (ok && job.out)
        stream.assign(job.out, job.out + job.outSize);
    std::free(job.out);
    return stream;
}

}  // namespace ztq::vscanner
