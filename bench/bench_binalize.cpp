// Binarising a 300 dpi A4 page with the line methods and the region methods (8, 10),
// whole or in 256-line bands, beside OpenCV (threshold, adaptiveThreshold, cvtColor +
// threshold, inRange; one thread, 8-bit output) and Leptonica (pixThresholdToBinary,
// pixDitherToBinary, pixSauvolaBinarize; packed 1-bit output) on the same page.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "VumIp/Binalize.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;
constexpr int32_t kSlice = 128;

// A document-like page: light paper with noise, text-like strokes, a photo block.
const std::vector<uint8_t>& grayPage() {
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(size_t(kWidth) * kHeight);
        uint32_t seed = 7;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = int(seed >> 28) - 8;
                int v = 232 + noise;
                if (y > 300 && y < 1200 && x > 200 && x < 2280) {
                    v = (x / 9 + y / 5 + noise) & 0xff;
                } else if (y > 1300 && y % 50 < 30 && x > 200 && x < 2280 && (x / 7 + y / 11) % 5 < 2) {
                    v = 24 + noise;
                }
                p[size_t(y) * kWidth + size_t(x)] = uint8_t(std::clamp(v, 0, 255));
            }
        }
        return p;
    }();
    return px;
}

// The same page in colour, interleaved R, G, B.
const std::vector<uint8_t>& colourPage() {
    static const std::vector<uint8_t> px = [] {
        const std::vector<uint8_t>& g = grayPage();
        std::vector<uint8_t> p(g.size() * 3);
        for (size_t i = 0; i < g.size(); ++i) {
            p[3 * i] = g[i];
            p[3 * i + 1] = uint8_t(g[i] ^ 0x20);
            p[3 * i + 2] = uint8_t(255 - g[i] / 2);
        }
        return p;
    }();
    return px;
}

tagVUMIMAGEINFO record(uint8_t* px, int32_t sync, int32_t lines, int32_t bps, int32_t spp) {
    return ztq::bench::pageRecord(px, kWidth, lines, sync, bps, spp);
}

void setCounters(benchmark::State& state) {
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

// Our method state.range(0) on the page in bands of state.range(1) lines (0: whole page).
void ours(benchmark::State& state) {
    const auto mode = int32_t(state.range(0));
    const bool colour = mode == 4 || mode == 6;
    std::vector<uint8_t> src = colour ? colourPage() : grayPage();
    const int32_t srcSync = colour ? 3 * kWidth : kWidth;
    const int32_t dstSync = (kWidth + 7) / 8;
    std::vector<uint8_t> dst(size_t(dstSync) * kHeight);
    const int32_t band = state.range(1) != 0 ? int32_t(state.range(1)) : kHeight;
    for (auto _ : state) {
        tagBINFUNCINFO info{kBinFuncInfoSize, mode, kSlice, kSlice, 0, nullptr};
        for (int32_t y = 0; y < kHeight; y += band) {
            const int32_t lines = std::min(band, kHeight - y);
            auto s = record(src.data() + size_t(y) * srcSync, srcSync, lines, 8, colour ? 3 : 1);
            auto d = record(dst.data() + size_t(y) * dstSync, dstSync, lines, 1, 1);
            if (BinalizeRectEx(&d, &s, &info) != 0) {
                state.SkipWithError("BinalizeRectEx failed");
            }
        }
        ReleaseBinalizeHandle(&info);
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state);
}

// Our method with the processor-specific paths switched off.
void oursPlain(benchmark::State& state) {
    Vum::Rastro::detail::forcePlainPaths(true);
    ours(state);
    Vum::Rastro::detail::forcePlainPaths(false);
}

PIX* leptonicaGray() {
    PIX* pix = pixCreate(kWidth, kHeight, 8);
    const std::vector<uint8_t>& g = grayPage();
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < kHeight; ++y) {
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (int32_t x = 0; x < kWidth; ++x) {
            SET_DATA_BYTE(line, x, g[size_t(y) * kWidth + size_t(x)]);
        }
    }
    return pix;
}

void leptThreshold(benchmark::State& state) {
    PIX* pix = leptonicaGray();
    for (auto _ : state) {
        PIX* out = pixThresholdToBinary(pix, kSlice);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    setCounters(state);
}

void leptDither(benchmark::State& state) {
    PIX* pix = leptonicaGray();
    for (auto _ : state) {
        PIX* out = pixDitherToBinary(pix);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    setCounters(state);
}

// Sauvola's local threshold over a 15 x 15 window, the closest Leptonica has to a
// block-adaptive binarisation.
void leptSauvola(benchmark::State& state) {
    PIX* pix = leptonicaGray();
    for (auto _ : state) {
        PIX* out = nullptr;
        pixSauvolaBinarize(pix, 7, 0.34f, 1, nullptr, nullptr, nullptr, &out);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    setCounters(state);
}

template <class Op>
void opencv(benchmark::State& state, bool colour, Op op) {
    cv::setNumThreads(1);
    std::vector<uint8_t> px = colour ? colourPage() : grayPage();
    const cv::Mat src(kHeight, kWidth, colour ? CV_8UC3 : CV_8UC1, px.data());
    cv::Mat dst;
    for (auto _ : state) {
        op(src, dst);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state);
}

void cvThreshold(benchmark::State& state) {
    opencv(state, false,
           [](const cv::Mat& s, cv::Mat& d) { cv::threshold(s, d, kSlice - 1, 255, cv::THRESH_BINARY_INV); });
}

void cvAdaptive(benchmark::State& state) {
    opencv(state, false, [](const cv::Mat& s, cv::Mat& d) {
        cv::adaptiveThreshold(s, d, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 9, 0);
    });
}

void cvLuminance(benchmark::State& state) {
    cv::Mat gray;
    opencv(state, true, [&gray](const cv::Mat& s, cv::Mat& d) {
        cv::cvtColor(s, gray, cv::COLOR_RGB2GRAY);
        cv::threshold(gray, d, kSlice - 1, 255, cv::THRESH_BINARY_INV);
    });
}

void cvChannels(benchmark::State& state) {
    opencv(state, true, [](const cv::Mat& s, cv::Mat& d) {
        cv::inRange(s, cv::Scalar(0, 0, 0), cv::Scalar(kSlice - 1, kSlice - 1, kSlice - 1), d);
    });
}

}  // namespace

// Arguments: method, band height (0 = whole page). Comparisons take the same
// arguments only to pair with ours; they always run the whole page.
BENCHMARK(ours)->Name("Threshold@ours")->Args({0, 0})->Args({0, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(cvThreshold)->Name("Threshold@opencv")->Args({0, 0})->Args({0, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(leptThreshold)
    ->Name("Threshold@leptonica")
    ->Args({0, 0})
    ->Args({0, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("Dither@ours")->Args({1, 0})->Args({1, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(leptDither)->Name("Dither@leptonica")->Args({1, 0})->Args({1, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("LocalLevel@ours")->Args({5, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(cvAdaptive)->Name("LocalLevel@opencv")->Args({5, 0})->Unit(benchmark::kMillisecond);
// Methods 8 and 10 beside the local-threshold binarisations of both libraries.
BENCHMARK(ours)->Name("AdaptRegion@ours")->Args({8, 0})->Args({8, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(leptSauvola)
    ->Name("AdaptRegion@leptonica")
    ->Args({8, 0})
    ->Args({8, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cvAdaptive)
    ->Name("AdaptRegion@opencv")
    ->Args({8, 0})
    ->Args({8, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oursPlain)->Name("AdaptRegion@plain-paths")->Args({8, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("EdgeCells@ours")->Args({10, 0})->Args({10, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(leptSauvola)
    ->Name("EdgeCells@leptonica")
    ->Args({10, 0})
    ->Args({10, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cvAdaptive)
    ->Name("EdgeCells@opencv")
    ->Args({10, 0})
    ->Args({10, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("ColourLuminance@ours")->Args({4, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(cvLuminance)->Name("ColourLuminance@opencv")->Args({4, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("ColourChannels@ours")->Args({6, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(cvChannels)->Name("ColourChannels@opencv")->Args({6, 0})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
