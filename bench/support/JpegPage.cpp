/*
 * Paints a colour page from a fixed seed and compresses it through the Vum::Rastro encoder calls,
 * keeping the resulting bytes for the rest of the program. The pixels are needed just while
 * encoding. The encoder calls depend on their order: the error manager comes before the compressor
 * is set up, and the stream is finished before its bytes are read.
 */
#include "support/JpegPage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "core/JpegCodec.h"

namespace ztq::bench {

namespace {

// Rows are packed without padding: 2480 x 3 = 7440 bytes.
constexpr int32_t kStride = kJpegPageWidth * 3;

}  // namespace

std::vector<unsigned char> makeJpegPagePixels() {
    std::vector<unsigned char> px(size_t(kStride) * kJpegPageHeight, 235);
    uint32_t seed = 7;
    for (int32_t y = 0; y < kJpegPageHeight; ++y) {
        unsigned char* row = px.data() + size_t(y) * kStride;
        for (int32_t x = 0; x < kJpegPageWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Ranges from -8 to 7, so strokes and paper stay inside a byte; the picture's sums can
            // pass 255 and are masked.
            const int noise = int(seed >> 28) - 8;
            unsigned char* p = row + x * 3;
            if (y > 300 && y < 1200 && x > 200 && x < 2280) {  // picture
                p[0] = static_cast<unsigned char>((x / 9 + noise) & 0xff);
                p[1] = static_cast<unsigned char>((y / 4 + noise) & 0xff);
                p[2] = static_cast<unsigned char>(((x + y) / 13) & 0xff);
            } else if (y > 1300 && y % 50 < 30 && x > 200 && x < 2280 && (x / 7 + y / 11) % 5 < 2) {  // text
                p[0] = p[1] = p[2] = static_cast<unsigned char>(20 + noise);
            } else {
                p[0] = p[1] = p[2] = static_cast<unsigned char>(235 + noise);
            }
        }
    }
    return px;
}

const std::vector<unsigned char>& jpegPageStream() {
    // Encoding happens on the first call, so a benchmark should fetch the stream before it starts
    // timing. The returned reference stays valid until the program ends.
    static const std::vector<unsigned char> s = [] {
        std::vector<unsigned char> page = makeJpegPagePixels();
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err{};
        jmp_buf jump;
        unsigned char* out = nullptr;
        unsigned long size = 0;
        Vum::Rastro::createErrorMgr(&cinfo, &err, &jump);
        Vum::Rastro::initJpegCompress(&cinfo, &out, &size, 80, kJpegPageWidth, kJpegPageHeight, 3, 300, 300);
        Vum::Rastro::compressToJpegFile(&cinfo, kStride, kJpegPageHeight, page.data());
        Vum::Rastro::termJpegCompress(&cinfo);
        // Copied after termJpegCompress, when out and size describe the whole stream; the C buffer
        // can then be freed.
        std::vector<unsigned char> bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return s;
}

}  // namespace ztq::bench
