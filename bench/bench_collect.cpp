// The first step of every page, against the plainest work on the same bytes:
//   - collecting and unpacking a raw A4 duplex 12-bit colour page (both sides in
//     every line-order plane line) at 300 and 600 dpi, against a memcpy of the same
//     packed bytes into a reused buffer, and into a new buffer of the collected
//     page's size (fresh memory costs page faults, which the collection cannot avoid);
//   - collecting a JPEG page, against TurboJPEG's tjDecompress2 on the same stream;
//   - the linear expansion of an 8-bit A4 colour page, against OpenCV's cv::LUT.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Img.h"
#include "pipeline/CollectArray.h"
#include "pipeline/LinearExpansion.h"
#include "support/JpegPage.h"
#include "support/Ratio.h"

namespace {

using Vum::Rastro::CImg;
using namespace Vum::Rastro::ZTQ417;

Vum::tagIMAGEINFO& infoOf(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

// A4 at `dpi`: one side's width and the page's lines.
int32_t sideWidth(int64_t dpi) {
    return int32_t(210 * dpi * 10 / 254);
}
int32_t pageLines(int64_t dpi) {
    return int32_t(297 * dpi * 10 / 254);
}

// The raw duplex page: 3 plane lines per scan line, both sides in each, 12-bit packed.
CImg rawDuplexPage(int32_t dpi) {
    const int32_t width = 2 * sideWidth(dpi);
    CImg page;
    page.createImg(width, pageLines(dpi), 12, 3, Vum::LINE_ORDER, dpi, dpi);
    uint32_t seed = 3;
    Vum::tagIMAGEINFO& i = infoOf(page);
    for (uint32_t k = 0; k < i.tImageSize; ++k) {
        seed = seed * 1103515245u + 12345u;
        i.lpImage[k] = uint8_t(seed >> 24);
    }
    return page;
}

void collect12(benchmark::State& state) {
    const auto dpi = int32_t(state.range(0));
    CImg source = rawDuplexPage(dpi);
    const tagCOLLECTARRAYINFO settings{kCollectArrayInfoSize, {{0, 0, 0}}, sideWidth(dpi), pageLines(dpi), 0};
    for (auto _ : state) {
        state.PauseTiming();
        CImg band(source);
        CImg back;
        state.ResumeTiming();
        if (CCollectArrayForDuplex::CollectArray(band, back, settings) != 0) {
            state.SkipWithError("collection failed");
            break;
        }
        benchmark::DoNotOptimize(infoOf(back).lpImage);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(infoOf(source).tImageSize));
}

void memcpy12(benchmark::State& state) {
    const auto dpi = int32_t(state.range(0));
    CImg source = rawDuplexPage(dpi);
    const size_t size = infoOf(source).tImageSize;
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        std::memcpy(out.data(), infoOf(source).lpImage, size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}

// The same copy into a new buffer of the collected page's size each time, as the
// collection must make one: the page faults of fresh memory counted too.
void memcpyNew12(benchmark::State& state) {
    const auto dpi = int32_t(state.range(0));
    CImg source = rawDuplexPage(dpi);
    const size_t size = infoOf(source).tImageSize;
    const size_t outSize = size_t(2 * sideWidth(dpi)) * 2 * 3 * size_t(pageLines(dpi));
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[outSize]);
        std::memcpy(out.get(), infoOf(source).lpImage, size);
        std::memset(out.get() + size, 0, outSize - size);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}

CImg jpegBand() {
    const std::vector<unsigned char>& s = ztq::bench::jpegPageStream();
    CImg band;
    band.createJpg(ztq::bench::kJpegPageWidth, 8, 3, 300, 300, uint32_t(s.size()));
    std::memcpy(infoOf(band).lpImage, s.data(), s.size());
    return band;
}

void collectJpeg(benchmark::State& state) {
    CImg source = jpegBand();
    tagCOLLECTARRAYINFO settings{
        kCollectArrayInfoSize, {{0, 0, 0}}, ztq::bench::kJpegPageWidth, ztq::bench::kJpegPageHeight, 0};
    CCollectArrayForJpeg step(false);
    for (auto _ : state) {
        state.PauseTiming();
        CImg band(source);
        state.ResumeTiming();
        if (step.IPInterface(band, &settings) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(infoOf(band).lpImage);
    }
}

void turboJpeg(benchmark::State& state) {
    const std::vector<unsigned char>& s = ztq::bench::jpegPageStream();
    const int32_t stride = ztq::bench::kJpegPageWidth * 3;
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        // A fresh page each time, as the collection makes one.
        std::vector<unsigned char> page(size_t(stride) * ztq::bench::kJpegPageHeight);
        if (tjDecompress2(handle, s.data(), s.size(), page.data(), ztq::bench::kJpegPageWidth, stride,
                          ztq::bench::kJpegPageHeight, TJPF_RGB, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(page.data());
    }
    tjDestroy(handle);
}

CImg colourPage8() {
    CImg page;
    page.createImg(sideWidth(300), pageLines(300), 8, 3, Vum::PIXEL_ORDER, 300, 300);
    Vum::tagIMAGEINFO& i = infoOf(page);
    for (uint32_t k = 0; k < i.tImageSize; ++k) {
        i.lpImage[k] = uint8_t(k * 13 / 7);
    }
    return page;
}

void expandOurs(benchmark::State& state) {
    CImg page = colourPage8();
    for (auto _ : state) {
        LinearExpansion(page, 1);
        benchmark::DoNotOptimize(infoOf(page).lpImage);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(infoOf(page).tImageSize));
}

void expandOpenCv(benchmark::State& state) {
    CImg page = colourPage8();
    Vum::tagIMAGEINFO& i = infoOf(page);
    cv::Mat mat(i.lHeight, i.lSync, CV_8UC1, i.lpImage);
    cv::Mat table(1, 256, CV_8UC1, const_cast<uint8_t*>(linearExpansionTable().data()));
    cv::setNumThreads(1);  // the pipeline runs a page on one thread
    for (auto _ : state) {
        cv::LUT(mat, table, mat);
        benchmark::DoNotOptimize(i.lpImage);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(i.tImageSize));
}

}  // namespace

BENCHMARK(collect12)
    ->Name("CollectDuplex12@ours")
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(memcpy12)
    ->Name("CollectDuplex12@memcpy")
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(memcpyNew12)
    ->Name("CollectDuplex12@memcpy_new")
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(collectJpeg)->Name("CollectJpegA4Color300@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(turboJpeg)->Name("CollectJpegA4Color300@turbojpeg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(expandOurs)->Name("LinearExpansionA4Color300@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(expandOpenCv)
    ->Name("LinearExpansionA4Color300@opencv")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
