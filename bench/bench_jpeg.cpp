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
#include "support/JpegPage.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kWidth = ztq::bench::kJpegPageWidth;
constexpr int32_t kHeight = ztq::bench::kJpegPageHeight;
constexpr int32_t kStride = kWidth * 3;

const std::vector<unsigned char>& stream() {
    return ztq::bench::jpegPageStream();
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
