/*
 * Checks the JPEG codec by compressing generated pixels in memory, decoding the stream again and
 * comparing pixels, line counts, result codes and error messages. Two helpers run the call order
 * the codec needs: set up the error manager, initialise, transfer lines, terminate. They record
 * the code of each step, with -1 standing for a step not reached. The later tests break that
 * order, the line count or the stream itself, and expect a result code and a readable message
 * instead of a crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <jpeglib.h>

#include "core/JpegCodec.h"

using namespace Vum::Rastro;

namespace {

using Bytes = std::vector<unsigned char>;

// Smooth colour gradients with sharp luminance edges, `components` samples per pixel.
Bytes makePixels(int32_t width, int32_t height, int components) {
    // Widening to size_t before multiplying keeps large sizes from overflowing int.
    Bytes px(size_t(width) * height * components);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Blocks of 16 x 16 pixels alternate between 0 and 50. The gradient stays below 150,
            // so the sum is at most 199 and never wraps in a byte.
            const int edge = (x / 16 + y / 16) % 2 ? 50 : 0;
            const int base[3] = {x * 2, y * 3, (x + y) * 1};
            for (int c = 0; c < components; ++c) {
                px[(size_t(y) * width + x) * components + c] =
                    static_cast<unsigned char>(base[c % 3] % 150 + edge);
            }
        }
    }
    return px;
}

struct Encoded {
    int init = -1, write = -1, term = -1;
    J_COLOR_SPACE inColorSpace = JCS_UNKNOWN;
    J_DCT_METHOD dctMethod = JDCT_ISLOW;
    Bytes stream;
};

Encoded encode(const Bytes& px, int32_t width, int32_t height, int components, int quality = 90,
               int32_t lines = -1) {
    // lines = -1 means the full height. A smaller count hands over too few lines, which makes
    // termJpegCompress fail while the earlier steps succeed.
    Encoded e;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    jmp_buf jump;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // The error manager comes first because libjpeg reports through it from its first call. jump
    // must stay alive in this frame until the codec is finished, since an error may jump through
    // it.
    createErrorMgr(&cinfo, &err, &jump);
    // out and outSize go in by address, because the growing stream may move to a larger buffer.
    e.init = initJpegCompress(&cinfo, &out, &outSize, quality, width, height, components, 300, 200);
    if (e.init == 0) {
        e.inColorSpace = cinfo.in_color_space;
        e.dctMethod = cinfo.dct_method;
        e.write = compressToJpegFile(&cinfo, width * components, lines < 0 ? height : lines,
                                     const_cast<unsigned char*>(px.data()));
        e.term = termJpegCompress(&cinfo);
    }
    // This stands outside the success branch so that a buffer left by a failed run is released
    // too. The memory destination of libjpeg allocates with malloc, hence free.
    if (out != nullptr) {
        e.stream.assign(out, out + outSize);
        std::free(out);
    }
    return e;
}

struct Decoded {
    int init = -1, read = -1, term = -1;
    uint32_t outputHeight = 0, scanlines = 0;
    int components = 0;
    uint16_t xDensity = 0, yDensity = 0;
    Bytes px;
};

// The pipeline's way: start with the expected height, read that many lines into an
// image of that height, take the delivered count from the codec.
Decoded decode(Bytes stream, uint32_t height, int32_t padding = 0) {
    // stream is a copy held by this function, since the decoder reads from that memory until it is
    // terminated.
    Decoded d;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jmp_buf jump;
    createDecompErrorMgr(&cinfo, &err, &jump);
    d.init = initJpegDecompress(&cinfo, stream.data(), static_cast<uint32_t>(stream.size()), height);
    if (d.init != 0) {
        return d;
    }
    d.outputHeight = cinfo.output_height;
    d.components = cinfo.output_components;
    d.xDensity = cinfo.X_density;
    d.yDensity = cinfo.Y_density;
    const int32_t stride = static_cast<int32_t>(cinfo.output_width) * cinfo.output_components + padding;
    // The buffer has room for the requested height, even if the stream holds fewer lines. 0xEE
    // marks bytes the decoder didn't write.
    d.px.assign(size_t(stride) * height, 0xEE);
    d.read = decompressFromJpegFile(&cinfo, stride, static_cast<int32_t>(height), d.px.data());
    if (d.read != 0) {
        return d;
    }
    // Taken before termination, after which the codec's fields can't be relied on.
    d.scanlines = cinfo.output_scanline;
    d.term = termJpegDecompress(&cinfo);
    return d;
}

double psnr(const Bytes& a, const Bytes& b) {
    // a must not be empty, and b must be at least as long. Equal inputs divide by zero and give
    // infinity, which passes any lower limit. The 35 dB asked for below allows a mean square error
    // of about 20.6, roughly 4.5 levels per sample.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double diff = double(a[i]) - double(b[i]);
        sum += diff * diff;
    }
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace

TEST(JpegCodec, RoundTripsGrayAndRgb) {
    for (const int components : {1, 3}) {
        SCOPED_TRACE(components);
        const Bytes px = makePixels(64, 48, components);
        const Encoded e = encode(px, 64, 48, components);
        ASSERT_EQ(e.init, 0);
        EXPECT_EQ(e.write, 0);
        EXPECT_EQ(e.term, 0);
        EXPECT_EQ(e.inColorSpace, components == 3 ? JCS_RGB : JCS_GRAYSCALE);
        EXPECT_EQ(e.dctMethod, JDCT_IFAST);

        const int32_t padding = 5;  // rows land at the caller's stride
        const Decoded d = decode(e.stream, 48, padding);
        ASSERT_EQ(d.init, 0);
        EXPECT_EQ(d.read, 0);
        EXPECT_EQ(d.term, 0);
        EXPECT_EQ(d.components, components);
        EXPECT_EQ(d.scanlines, 48u);
        EXPECT_EQ(d.xDensity, 300);
        EXPECT_EQ(d.yDensity, 200);
        Bytes rows;
        const size_t row = size_t(64) * components;
        // Removes the padding: for gray, row 2 starts at 2 x 69 = 138. The byte just after each
        // row must still be 0xEE, or the decoder wrote past the row.
        for (size_t y = 0; y < 48; ++y) {
            rows.insert(rows.end(), d.px.begin() + y * (row + padding),
                        d.px.begin() + y * (row + padding) + row);
            EXPECT_EQ(d.px[y * (row + padding) + row], 0xEE) << "padding of row " << y;
        }
        EXPECT_GT(psnr(px, rows), 35.0);
    }
}

TEST(JpegCodec, OutputHeightIsTheSmallerOfCallerAndStream) {
    const Encoded e = encode(makePixels(64, 48, 3), 64, 48, 3);
    const Decoded full = decode(e.stream, 48);

    // The codec lowers output_height to 32 during initialisation. Termination then finds all
    // expected lines read and succeeds; with the stream's 48 it would report too few scanlines.
    const Decoded shorter = decode(e.stream, 32);
    EXPECT_EQ(shorter.outputHeight, 32u);
    EXPECT_EQ(shorter.scanlines, 32u);
    EXPECT_EQ(shorter.term, 0);
    EXPECT_TRUE(std::equal(shorter.px.begin(), shorter.px.end(), full.px.begin()));

    // A taller request reads only what the stream holds; the rest stays untouched.
    const Decoded taller = decode(e.stream, 64);
    EXPECT_EQ(taller.read, 0);
    EXPECT_EQ(taller.outputHeight, 48u);
    EXPECT_EQ(taller.scanlines, 48u);
    EXPECT_EQ(taller.term, 0);
    EXPECT_TRUE(std::equal(full.px.begin(), full.px.end(), taller.px.begin()));
    EXPECT_EQ(taller.px.back(), 0xEE);
    // For libjpeg this is a warning, not an error, so the message is set although read and term
    // both returned 0. A message alone doesn't mean failure.
    EXPECT_STREQ(getDcmpLastErrorMsg(), "Application transferred too many scanlines");
}

TEST(JpegCodec, LinesReadManyAtOnceEqualLinesReadOneByOne) {
    // Subsampled colour (the decoder's spare-row case) at sizes off the 16-line MCU.
    for (const auto& [w, h, components] : {std::tuple{61, 45, 3}, {64, 48, 3}, {33, 17, 1}}) {
        const Encoded e = encode(makePixels(w, h, components), w, h, components);
        const Decoded ours = decode(e.stream, uint32_t(h));
        ASSERT_EQ(ours.read, 0);
        // The reference is plain libjpeg with default settings, one line per call. The comparison
        // is exact, so a different DCT or upsampling choice in the codec could break it.
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        Bytes stream = e.stream;
        jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        Bytes want(size_t(w) * size_t(h) * size_t(components));
        while (cinfo.output_scanline < cinfo.output_height) {
            // The target row is worked out again from output_scanline, which each read advances.
            JSAMPROW row = want.data() + size_t(cinfo.output_scanline) * size_t(w) * size_t(components);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        EXPECT_EQ(ours.px, want) << w << " x " << h;
    }
}

TEST(JpegCodec, ReportsLibjpegErrorsWithTheirMessages) {
    jpeg_error_mgr err{};
    jmp_buf jump;
    {
        // The first two bytes, 'A' and 'B', are the 0x41 and 0x42 quoted in the message.
        Bytes notJpeg = {'A', 'B', 'C', 'D', 0, 0, 0, 0};
        jpeg_decompress_struct cinfo{};
        createDecompErrorMgr(&cinfo, &err, &jump);
        EXPECT_EQ(initJpegDecompress(&cinfo, notJpeg.data(), uint32_t(notJpeg.size()), 10), -1);
        EXPECT_STREQ(getDcmpLastErrorMsg(), "Not a JPEG file: starts with 0x41 0x42");
        EXPECT_EQ(termJpegDecompress(&cinfo), -1);  // already destroyed: harmless
    }
    {
        jpeg_decompress_struct cinfo{};
        createDecompErrorMgr(&cinfo, &err, &jump);
        EXPECT_EQ(initJpegDecompress(&cinfo, nullptr, 0, 10), -1);
        EXPECT_STREQ(getDcmpLastErrorMsg(), "Empty input file");
    }
    {  // reading after the codec is gone, and reading nothing
        Bytes stream = encode(makePixels(16, 16, 1), 16, 16, 1).stream;
        Bytes line(16);
        jpeg_decompress_struct cinfo{};
        createDecompErrorMgr(&cinfo, &err, &jump);
        ASSERT_EQ(initJpegDecompress(&cinfo, stream.data(), uint32_t(stream.size()), 16), 0);
        // Asking for no lines succeeds and leaves the position at 0. Termination then fails
        // because the picture was not read, yet it still destroys the codec: the next read finds
        // state 0.
        EXPECT_EQ(decompressFromJpegFile(&cinfo, 16, 0, line.data()), 0);
        EXPECT_EQ(cinfo.output_scanline, 0u);
        EXPECT_EQ(termJpegDecompress(&cinfo), -1);  // no line was read
        EXPECT_STREQ(getDcmpLastErrorMsg(), "Application transferred too few scanlines");
        EXPECT_EQ(decompressFromJpegFile(&cinfo, 16, 1, line.data()), -1);
        EXPECT_STREQ(getDcmpLastErrorMsg(), "Improper call to JPEG library in state 0");
    }
    {  // compression: an input the colour conversion cannot take
        // Four components are more than the gray and RGB inputs the codec handles. Compression
        // errors have their own message, separate from the one for decompression.
        const Encoded e = encode(makePixels(8, 8, 4), 8, 8, 4);
        EXPECT_EQ(e.init, -1);
        EXPECT_STREQ(getLastErrorMsg(), "Bogus input colorspace");
    }
}

TEST(JpegCodec, FailedCompressionLeavesTheBytesWrittenInTheCallersBuffer) {
    // Noise compresses badly, so the destination outgrows its first buffer before
    // the error; the stream written so far must still be reachable and freeable.
    Bytes px(256 * 256 * 3);
    // A fixed seed makes the noise the same on every run. The top byte is used because the low
    // bits of such a generator repeat quickly; the first value is 0x41C67EA6, giving 0x41.
    uint32_t seed = 1;
    for (auto& p : px) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<unsigned char>(seed >> 24);
    }
    // 200 of 256 lines are delivered. Writing them succeeds, and the shortage shows when the codec
    // is terminated.
    const Encoded e = encode(px, 256, 256, 3, 100, 200);
    EXPECT_EQ(e.init, 0);
    EXPECT_EQ(e.write, 0);
    EXPECT_EQ(e.term, -1);
    EXPECT_STREQ(getLastErrorMsg(), "Application transferred too few scanlines");
    // libjpeg's memory destination starts with 4096 bytes, so a longer stream proves the buffer
    // was replaced. The start marker FF D8 shows that the earlier bytes were carried over.
    ASSERT_GT(e.stream.size(), 4096u);
    EXPECT_EQ(e.stream[0], 0xFF);
    EXPECT_EQ(e.stream[1], 0xD8);
}

TEST(JpegCodec, TruncatedAndCorruptStreamsEndInAResultCode) {
    const Bytes good = encode(makePixels(40, 24, 3), 40, 24, 3).stream;

    // Cut in the entropy data: libjpeg pads the image and only warns.
    const unsigned char sos[] = {0xFF, 0xDA};
    // Inside entropy data an FF byte is followed by 00 or a restart marker, so FF DA finds the
    // scan header. The cut halfway between it and the end then falls in the picture data.
    const size_t data = std::search(good.begin(), good.end(), sos, sos + 2) - good.begin();
    ASSERT_LT(data, good.size());
    const Decoded half = decode(Bytes(good.begin(), good.begin() + (data + good.size()) / 2), 24);
    EXPECT_EQ(half.init, 0);
    EXPECT_EQ(half.term, 0);
    EXPECT_EQ(half.scanlines, 24u);
    EXPECT_STREQ(getDcmpLastErrorMsg(), "Premature end of JPEG file");

    // Cut in the header: no image.
    EXPECT_EQ(decode(Bytes(good.begin(), good.begin() + 100), 24).init, -1);

    // Every cut and every inverted byte: a code, never a fault (run under the sanitizers).
    for (size_t n = 0; n < good.size(); ++n) {
        // n is the length kept, so the first round decodes an empty stream.
        const Decoded d = decode(Bytes(good.begin(), good.begin() + n), 24);
        EXPECT_LE(d.scanlines, 24u);
        Bytes bad = good;
        // Inverting all bits guarantees that the byte really changes, in the headers as well as in
        // the data.
        bad[n] ^= 0xFF;
        const Decoded c = decode(bad, 24);
        EXPECT_LE(c.scanlines, 24u);
        if (c.init == 0 && c.read == 0) {
            // A damaged header may declare a taller picture. The output height must still be
            // capped at the 24 lines the buffer was made for.
            EXPECT_LE(c.outputHeight, 24u);
        }
    }
}
