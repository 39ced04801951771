// In-memory JPEG coding over libjpeg: decompression of a stream held in memory
// (every JPEG band of a scan goes through it) and compression of pixels into a
// memory buffer.
//
// The caller owns, for one run, the zero-filled codec structure, a jpeg_error_mgr
// and a jmp_buf, and ties them together with createDecompErrorMgr or
// createErrorMgr. libjpeg's fatal errors never unwind through the caller: they end
// in the wrapper that made the libjpeg call, which destroys the codec and answers
// -1; the message is kept for getDcmpLastErrorMsg / getLastErrorMsg. Warnings only
// replace the kept message. Destroying a codec again is harmless.
//
// The two message buffers are process-wide: one coding run at a time.
#pragma once

#include <csetjmp>
#include <cstdint>

struct jpeg_common_struct;
struct jpeg_compress_struct;
struct jpeg_decompress_struct;
struct jpeg_error_mgr;
typedef struct jpeg_common_struct* j_common_ptr;
typedef struct jpeg_compress_struct* j_compress_ptr;
typedef struct jpeg_decompress_struct* j_decompress_ptr;

namespace Vum::Rastro {

// Decompression ------------------------------------------------------------------

// cinfo->err = jpeg_std_error(err) with this layer's callbacks; the jump buffer
// goes to cinfo->client_data.
void createDecompErrorMgr(j_decompress_ptr cinfo, jpeg_error_mgr* err, jmp_buf* jump);

// Creates the decompressor on data[0, size), reads the header and starts
// decompression. The output is `height` lines high, or the stream's own height when
// that is smaller. 0 or -1.
int initJpegDecompress(j_decompress_ptr cinfo, unsigned char* data, uint32_t size, uint32_t height);

// Reads `lines` scanlines, the i-th to dst + i * stride. Lines past the end of the
// image are not delivered (a warning); cinfo->output_scanline counts those that
// were. 0 or -1.
int decompressFromJpegFile(j_decompress_ptr cinfo, int32_t stride, int32_t lines, unsigned char* dst);

// Finishes and destroys the decompressor. 0 or -1.
int termJpegDecompress(j_decompress_ptr cinfo);

const char* getDcmpLastErrorMsg();

// Compression --------------------------------------------------------------------

void createErrorMgr(j_compress_ptr cinfo, jpeg_error_mgr* err, jmp_buf* jump);

// Creates the compressor writing to memory and starts it: RGB input when
// `components` is 3, gray otherwise; fast integer DCT; densities in dots per inch.
// *out and *outSize work as libjpeg's jpeg_mem_dest takes them: a null *out (or a
// 0 *outSize) lets libjpeg allocate, and when the stream outgrows the buffer it
// moves to a larger one. After termJpegCompress, and after any -1 once the
// destination is set, *out and *outSize describe the bytes written; free *out with
// free() unless it is still the caller's own buffer. 0 or -1.
int initJpegCompress(j_compress_ptr cinfo, unsigned char** out, unsigned long* outSize, int quality,
                     int32_t width, int32_t height, int components, uint16_t xDensity, uint16_t yDensity);

// Writes `lines` scanlines, the i-th from src + i * stride. 0 or -1.
int compressToJpegFile(j_compress_ptr cinfo, int32_t stride, int32_t lines, unsigned char* src);

// Finishes and destroys the compressor. 0 or -1.
int termJpegCompress(j_compress_ptr cinfo);

const char* getLastErrorMsg();

// libjpeg error callbacks ----------------------------------------------------------

// Formats libjpeg's current message into the message buffer of the codec's half;
// nothing is printed.
void my_output_message(j_common_ptr cinfo);
// Keeps the message, then jumps (value 1) to the buffer in cinfo->client_data.
[[noreturn]] void my_error_exit(j_common_ptr cinfo);

}  // namespace Vum::Rastro
