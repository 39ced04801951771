// In-memory JPEG decompression and compression over libjpeg's memory source and
// destination managers, with fatal errors turned into -1 by a long jump.
#include "core/JpegCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace Vum::Rastro {

namespace {

char g_dcmp_lasterror[JMSG_LENGTH_MAX];
char g_lasterror[JMSG_LENGTH_MAX];

jmp_buf* jumpOf(j_common_ptr cinfo) {
    return static_cast<jmp_buf*>(cinfo->client_data);
}

void installErrorMgr(j_common_ptr cinfo, jpeg_error_mgr* err, jmp_buf* jump) {
    cinfo->err = jpeg_std_error(err);
    err->error_exit = my_error_exit;
    err->output_message = my_output_message;
    cinfo->client_data = jump;
}

void abandon(j_decompress_ptr cinfo) {
    jpeg_destroy_decompress(cinfo);
}

// The memory destination hands its buffer to *out only when it terminates: until
// then a buffer it has grown is its own and *out may point at memory it already
// freed. Terminating before destroying leaves the bytes written so far in *out.
void abandon(j_compress_ptr cinfo) {
    if (cinfo->mem != nullptr && cinfo->dest != nullptr) {
        (*cinfo->dest->term_destination)(cinfo);
    }
    jpeg_destroy_compress(cinfo);
}

// Runs `body` (libjpeg calls; false for a refused argument) with the jump point set
// on the caller's buffer. A fatal libjpeg error comes back here, and the codec is
// destroyed. Neither this frame nor `body` holds an object with a destructor, so
// the jump skips nothing that needs cleaning up.
template <class Info, class Body>
int guarded(Info* cinfo, Body body) {
    // Without an error manager and a jump buffer an error would have nowhere to go.
    if (cinfo == nullptr || cinfo->err == nullptr || cinfo->client_data == nullptr) {
        return -1;
    }
    if (setjmp(*static_cast<jmp_buf*>(cinfo->client_data)) != 0 || !body()) {
        abandon(cinfo);
        return -1;
    }
    return 0;
}

}  // namespace

void my_output_message(j_common_ptr cinfo) {
    (*cinfo->err->format_message)(cinfo, cinfo->is_decompressor ? g_dcmp_lasterror : g_lasterror);
}

void my_error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(*jumpOf(cinfo), 1);
}

void createDecompErrorMgr(j_decompress_ptr cinfo, jpeg_error_mgr* err, jmp_buf* jump) {
    installErrorMgr(reinterpret_cast<j_common_ptr>(cinfo), err, jump);
}

int initJpegDecompress(j_decompress_ptr cinfo, unsigned char* data, uint32_t size, uint32_t height) {
    return guarded(cinfo, [&] {
        jpeg_create_decompress(cinfo);
        jpeg_mem_src(cinfo, data, size);
        jpeg_read_header(cinfo, TRUE);
        // The header has already sized the decoder; a taller output would run it
        // past the stream's data, so the caller's height can only shorten the image.
        if (height < cinfo->image_height) {
            cinfo->image_height = height;
        }
        jpeg_start_decompress(cinfo);
        return true;
    });
}

int decompressFromJpegFile(j_decompress_ptr cinfo, int32_t stride, int32_t lines, unsigned char* dst) {
    return guarded(cinfo, [&] {
        if (lines > 0 && dst == nullptr) {
            return false;
        }
        // Many lines a call: with vertically subsampled colour the decoder then
        // writes its output rows in place instead of through a spare row.
        constexpr int32_t kRowsPerCall = 16;
        JSAMPROW rows[kRowsPerCall];
        for (int32_t i = 0; i < lines;) {
            const int32_t n = std::min(kRowsPerCall, lines - i);
            for (int32_t k = 0; k < n; ++k) {
                rows[k] = dst + std::ptrdiff_t{i + k} * stride;
            }
            const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, JDIMENSION(n));
            if (got == 0) {
                // Past the image's last line: each further line asked for alone,
                // as the decoder reports them.
                for (; i < lines; ++i) {
                    JSAMPROW row = dst + std::ptrdiff_t{i} * stride;
                    jpeg_read_scanlines(cinfo, &row, 1);
                }
                break;
            }
            i += int32_t(got);
        }
        return true;
    });
}

int termJpegDecompress(j_decompress_ptr cinfo) {
    return guarded(cinfo, [&] {
        jpeg_finish_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        return true;
    });
}

const char* getDcmpLastErrorMsg() {
    return g_dcmp_lasterror;
}

void createErrorMgr(j_compress_ptr cinfo, jpeg_error_mgr* err, jmp_buf* jump) {
    installErrorMgr(reinterpret_cast<j_common_ptr>(cinfo), err, jump);
}

int initJpegCompress(j_compress_ptr cinfo, unsigned char** out, unsigned long* outSize, int quality,
                     int32_t width, int32_t height, int components, uint16_t xDensity, uint16_t yDensity) {
    return guarded(cinfo, [&] {
        jpeg_create_compress(cinfo);
        jpeg_mem_dest(cinfo, out, outSize);
        cinfo->image_width = static_cast<JDIMENSION>(width);
        cinfo->image_height = static_cast<JDIMENSION>(height);
        cinfo->input_components = components;
        cinfo->in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(cinfo);
        cinfo->dct_method = JDCT_IFAST;
        cinfo->density_unit = 1;
        cinfo->X_density = xDensity;
        cinfo->Y_density = yDensity;
        jpeg_set_quality(cinfo, quality, TRUE);
        jpeg_start_compress(cinfo, TRUE);
        return true;
    });
}

int compressToJpegFile(j_compress_ptr cinfo, int32_t stride, int32_t lines, unsigned char* src) {
    return guarded(cinfo, [&] {
        if (lines > 0 && src == nullptr) {
            return false;
        }
        for (int32_t i = 0; i < lines; ++i) {
            JSAMPROW row = src + std::ptrdiff_t{i} * stride;
            jpeg_write_scanlines(cinfo, &row, 1);
        }
        return true;
    });
}

int termJpegCompress(j_compress_ptr cinfo) {
    return guarded(cinfo, [&] {
        jpeg_finish_compress(cinfo);
        jpeg_destroy_compress(cinfo);
        return true;
    });
}

const char* getLastErrorMsg() {
    return g_lasterror;
}

}  // namespace Vum::Rastro
