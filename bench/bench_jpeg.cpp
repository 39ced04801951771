// Decoding a 300 dpi A4 colour JPEG page through the library's in-memory wrapper,
// read in bands of scanlines as the pipeline reads them, against TurboJPEG's
// tjDecompress2 on the same stream.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/JpegCodec.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;
constexpr int32_t kStride = kWidth * 3;

// A document-like page: white paper, dark text-like strokes, a colour picture block.
std::vector<unsigned char> makePage() {
    std::vector<unsigned char> px(size_t(kStride) * kHeight, 235);
    uint32_t seed = 7;
    for (int32_t y = 0; y < kHeight; ++y) {
        unsigned char* row = px.data() + size_t(y) * kStride;
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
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

const std::vector<unsigned char>& stream() {
    static const std::vector<unsigned char> s = [] {
        std::vector<unsigned char> page = makePage();
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err{};
        jmp_buf jump;
        unsigned char* out = nullptr;
        unsigned long size = 0;
        Vum::Rastro::createErrorMgr(&cinfo, &err, &jump);
        Vum::Rastro::initJpegCompress(&cinfo, &out, &size, 80, kWidth, kHeight, 3, 300, 300);
        Vum::Rastro::compressToJpegFile(&cinfo, kStride, kHeight, page.data());
        Vum::Rastro::termJpegCompress(&cinfo);
        std::vector<unsigned char> bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return s;
}

void setCounters(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * int64_t(stream().size()));
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void decodeOurs(benchmark::State& state) {
    std::vector<unsigned char> src = stream();
    std::vector<unsigned char> page(size_t(kStride) * kHeight);
    const auto band = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        jmp_buf jump;
        Vum::Rastro::createDecompErrorMgr(&cinfo, &err, &jump);
        if (Vum::Rastro::initJpegDecompress(&cinfo, src.data(), uint32_t(src.size()), kHeight) != 0) {
            state.SkipWithError(Vum::Rastro::getDcmpLastErrorMsg());
            break;
        }
        for (int32_t y = 0; y < kHeight; y += band) {
            Vum::Rastro::decompressFromJpegFile(&cinfo, kStride, std::min(band, kHeight - y),
                                                page.data() + size_t(y) * kStride);
        }
        Vum::Rastro::termJpegDecompress(&cinfo);
        benchmark::DoNotOptimize(page.data());
    }
    setCounters(state);
}

// The argument only pairs this case with ours of the same band height; the whole
// page is decoded in one call.
void decodeTurbo(benchmark::State& state) {
    std::vector<unsigned char> src = stream();
    std::vector<unsigned char> page(size_t(kStride) * kHeight);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, src.data(), src.size(), page.data(), kWidth, kStride, kHeight, TJPF_RGB,
                          0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(page.data());
    }
    tjDestroy(handle);
    setCounters(state);
}

// The decoded page's bytes copied: the floor of a decoder writing them.
void decodeFloor(benchmark::State& state) {
    ztq::bench::copyFloor(state, size_t(kStride) * kHeight);
}

}  // namespace

BENCHMARK(decodeOurs)->Name("DecodeA4Color300@ours")->Apply(ztq::bench::pipelineBands);
BENCHMARK(decodeTurbo)->Name("DecodeA4Color300@turbojpeg")->Apply(ztq::bench::pipelineBands);
BENCHMARK(decodeFloor)->Name("DecodeA4Color300@memcpy")->Apply(ztq::bench::pipelineBands);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
