// Binarising a 300 dpi A4 page with the line methods and the region methods (8, 10),
// whole or in 256-line bands, beside OpenCV (threshold, medianBlur + compare,
// adaptiveThreshold, cvtColor + threshold, inRange; one thread) and Leptonica
// (pixThresholdToBinary, pixDitherToBinary, pixSauvolaBinarize) on the same page.
// OpenCV writes a byte a pixel: its side packs the bytes into bits as ours writes
// them, and where the method is the same its packed page is checked equal to ours
// before timing.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>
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

constexpr int32_t kDstSync = (kWidth + 7) / 8;

// Our method on the whole page in bands of `band` lines into dst (kDstSync a line).
bool binarise(int32_t mode, int32_t band, std::vector<uint8_t>& dst) {
    const bool colour = mode == 4 || mode == 6;
    const std::vector<uint8_t>& src = colour ? colourPage() : grayPage();
    const int32_t srcSync = colour ? 3 * kWidth : kWidth;
    bool ok = true;
    tagBINFUNCINFO info{kBinFuncInfoSize, mode, kSlice, kSlice, 0, nullptr};
    for (int32_t y = 0; y < kHeight; y += band) {
        const int32_t lines = std::min(band, kHeight - y);
        auto s =
            record(const_cast<uint8_t*>(src.data()) + size_t(y) * srcSync, srcSync, lines, 8, colour ? 3 : 1);
        auto d = record(dst.data() + size_t(y) * kDstSync, kDstSync, lines, 1, 1);
        ok &= BinalizeRectEx(&d, &s, &info) == 0;
    }
    ReleaseBinalizeHandle(&info);
    return ok;
}

// One byte a pixel (0 or 255, 255 black) packed eight pixels a byte, first pixel
// in the high bit, as the library writes bits.
void pack(const cv::Mat& mask, std::vector<uint8_t>& out) {
    for (int32_t y = 0; y < mask.rows; ++y) {
        const uint8_t* m = mask.ptr<uint8_t>(y);
        uint8_t* d = out.data() + size_t(y) * kDstSync;
        int32_t x = 0;
        for (; x + 8 <= mask.cols; x += 8) {
            uint64_t w;
            std::memcpy(&w, m + x, 8);
            // Byte i keeps bit 7 - i; the multiply adds the eight bytes into the top one.
            *d++ = uint8_t(((w & 0x0102040810204080ull) * 0x0101010101010101ull) >> 56);
        }
        if (x < mask.cols) {
            uint8_t bits = 0;
            for (int32_t k = 0; x + k < mask.cols; ++k) {
                bits |= uint8_t((m[x + k] & 0x80) >> k);
            }
            *d = bits;
        }
    }
}

// Bytes of the packed page that differ from ours of the same method.
int64_t differences(int32_t mode, const std::vector<uint8_t>& theirs) {
    std::vector<uint8_t> mine(theirs.size());
    if (!binarise(mode, kHeight, mine)) {
        return -1;
    }
    int64_t n = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        n += mine[i] != theirs[i];
    }
    return n;
}

// Our method state.range(0) on the page in bands of state.range(1) lines (0: whole page).
void ours(benchmark::State& state) {
    const auto mode = int32_t(state.range(0));
    std::vector<uint8_t> dst(size_t(kDstSync) * kHeight);
    const int32_t band = state.range(1) != 0 ? int32_t(state.range(1)) : kHeight;
    for (auto _ : state) {
        if (!binarise(mode, band, dst)) {
            state.SkipWithError("BinalizeRectEx failed");
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state);
}

// The page's input bytes copied: the floor of every method.
void floorCopy(benchmark::State& state) {
    const auto mode = int32_t(state.range(0));
    ztq::bench::copyFloor(state, (mode == 4 || mode == 6 ? 3 : 1) * size_t(kWidth) * kHeight);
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

// Bytes of Leptonica's page that differ from ours of `mode`. Leptonica keeps 1-bit
// lines in native 32-bit words: checked on a byte-swapped copy.
int64_t leptDifferences(int32_t mode, PIX* out) {
    PIX* swapped = pixEndianByteSwapNew(out);
    std::vector<uint8_t> bytes(size_t(kDstSync) * kHeight);
    const auto* data = reinterpret_cast<const uint8_t*>(pixGetData(swapped));
    const size_t wpl = size_t(pixGetWpl(swapped));
    for (int32_t y = 0; y < kHeight; ++y) {
        std::memcpy(bytes.data() + size_t(y) * kDstSync, data + size_t(y) * wpl * 4, kDstSync);
    }
    pixDestroy(&swapped);
    return differences(mode, bytes);
}

void leptThreshold(benchmark::State& state) {
    PIX* pix = leptonicaGray();
    PIX* check = pixThresholdToBinary(pix, kSlice);
    const int64_t wrong = leptDifferences(0, check);
    pixDestroy(&check);
    if (wrong != 0) {
        state.SkipWithError("Leptonica's page differs from ours");
    }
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
// block-adaptive binarisation. Not our method: the bytes that differ are counted.
void leptSauvola(benchmark::State& state) {
    PIX* pix = leptonicaGray();
    PIX* check = nullptr;
    pixSauvolaBinarize(pix, 7, 0.34f, 1, nullptr, nullptr, nullptr, &check);
    const int64_t wrong = check != nullptr ? leptDifferences(int32_t(state.range(0)), check) : -1;
    pixDestroy(&check);
    for (auto _ : state) {
        PIX* out = nullptr;
        pixSauvolaBinarize(pix, 7, 0.34f, 1, nullptr, nullptr, nullptr, &out);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    state.counters["bytes differing"] = double(wrong);
    setCounters(state);
}

// op makes the byte-a-pixel mask, which is then packed. With `same` the method is
// ours and the packed page must equal ours; otherwise the bytes that differ are
// counted.
template <class Op>
void opencv(benchmark::State& state, bool colour, bool same, Op op) {
    cv::setNumThreads(1);
    std::vector<uint8_t> px = colour ? colourPage() : grayPage();
    const cv::Mat src(kHeight, kWidth, colour ? CV_8UC3 : CV_8UC1, px.data());
    cv::Mat mask;
    std::vector<uint8_t> packed(size_t(kDstSync) * kHeight);
    op(src, mask);
    pack(mask, packed);
    const int64_t wrong = differences(int32_t(state.range(0)), packed);
    if (same && wrong != 0) {
        state.SkipWithError("OpenCV's page differs from ours");
    }
    for (auto _ : state) {
        op(src, mask);
        pack(mask, packed);
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["bytes differing"] = double(wrong);
    setCounters(state);
}

void cvThreshold(benchmark::State& state) {
    opencv(state, false, true,
           [](const cv::Mat& s, cv::Mat& d) { cv::threshold(s, d, kSlice - 1, 255, cv::THRESH_BINARY_INV); });
}

// Ours: from line 8 black where the median of the 9 x 9 window over the line and
// the eight above it, columns clamped to 4 .. width - 5, is above the pixel; the
// first eight lines take the fixed threshold. medianBlur centres its window, so its
// row y - 4 is our window of row y.
void cvMedian(benchmark::State& state) {
    cv::Mat med;
    opencv(state, false, true, [&med](const cv::Mat& s, cv::Mat& d) {
        cv::medianBlur(s, med, 9);
        for (int c = 0; c < 4; ++c) {
            med.col(4).copyTo(med.col(c));
            med.col(kWidth - 5).copyTo(med.col(kWidth - 1 - c));
        }
        d.create(s.size(), CV_8UC1);
        cv::Mat top = d.rowRange(0, 8);
        cv::Mat rest = d.rowRange(8, kHeight);
        cv::threshold(s.rowRange(0, 8), top, kSlice - 1, 255, cv::THRESH_BINARY_INV);
        cv::compare(med.rowRange(4, kHeight - 4), s.rowRange(8, kHeight), rest, cv::CMP_GT);
    });
}

// The mean of the 9 x 9 window as the local threshold: the nearest OpenCV has to
// the region methods, not the same method.
void cvAdaptive(benchmark::State& state) {
    opencv(state, false, false, [](const cv::Mat& s, cv::Mat& d) {
        cv::adaptiveThreshold(s, d, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 9, 0);
    });
}

void cvLuminance(benchmark::State& state) {
    cv::Mat gray;
    opencv(state, true, false, [&gray](const cv::Mat& s, cv::Mat& d) {
        cv::cvtColor(s, gray, cv::COLOR_RGB2GRAY);
        cv::threshold(gray, d, kSlice - 1, 255, cv::THRESH_BINARY_INV);
    });
}

void cvChannels(benchmark::State& state) {
    opencv(state, true, true, [](const cv::Mat& s, cv::Mat& d) {
        cv::inRange(s, cv::Scalar(0, 0, 0), cv::Scalar(kSlice - 1, kSlice - 1, kSlice - 1), d);
    });
}

void method(benchmark::internal::Benchmark* b, int64_t mode, bool bands) {
    b->ArgNames({"method", "band"})->Args({mode, 0});
    if (bands) {
        b->Args({mode, 256});
    }
    b->Unit(benchmark::kMillisecond);
}

void threshold(benchmark::internal::Benchmark* b) {
    method(b, 0, true);
}
void dither(benchmark::internal::Benchmark* b) {
    method(b, 1, true);
}
void localMedian(benchmark::internal::Benchmark* b) {
    method(b, 5, false);
}
void adaptRegion(benchmark::internal::Benchmark* b) {
    method(b, 8, true);
}
void adaptRegionPage(benchmark::internal::Benchmark* b) {
    method(b, 8, false);
}
void edgeCells(benchmark::internal::Benchmark* b) {
    method(b, 10, true);
}
void luminance(benchmark::internal::Benchmark* b) {
    method(b, 4, false);
}
void channels(benchmark::internal::Benchmark* b) {
    method(b, 6, false);
}

}  // namespace

// Arguments: method, band height (0 = whole page). Comparisons take the band only
// to pair with ours; they always run the whole page.
BENCHMARK(ours)->Name("Threshold@ours")->Apply(threshold);
BENCHMARK(cvThreshold)->Name("Threshold@opencv")->Apply(threshold);
BENCHMARK(leptThreshold)->Name("Threshold@leptonica")->Apply(threshold);
BENCHMARK(floorCopy)->Name("Threshold@memcpy")->Apply(threshold);
BENCHMARK(ours)->Name("Dither@ours")->Apply(dither);
BENCHMARK(leptDither)->Name("Dither@leptonica")->Apply(dither);
BENCHMARK(floorCopy)->Name("Dither@memcpy")->Apply(dither);
BENCHMARK(ours)->Name("LocalMedian@ours")->Apply(localMedian);
BENCHMARK(cvMedian)->Name("LocalMedian@opencv")->Apply(localMedian);
BENCHMARK(floorCopy)->Name("LocalMedian@memcpy")->Apply(localMedian);
// Methods 8 and 10 beside the local-threshold binarisations of both libraries.
BENCHMARK(ours)->Name("AdaptRegion@ours")->Apply(adaptRegion);
BENCHMARK(leptSauvola)->Name("AdaptRegion@leptonica")->Apply(adaptRegion);
BENCHMARK(cvAdaptive)->Name("AdaptRegion@opencv")->Apply(adaptRegion);
BENCHMARK(oursPlain)->Name("AdaptRegion@plain-paths")->Apply(adaptRegionPage);
BENCHMARK(floorCopy)->Name("AdaptRegion@memcpy")->Apply(adaptRegion);
BENCHMARK(ours)->Name("EdgeCells@ours")->Apply(edgeCells);
BENCHMARK(leptSauvola)->Name("EdgeCells@leptonica")->Apply(edgeCells);
BENCHMARK(cvAdaptive)->Name("EdgeCells@opencv")->Apply(edgeCells);
BENCHMARK(floorCopy)->Name("EdgeCells@memcpy")->Apply(edgeCells);
BENCHMARK(ours)->Name("ColourLuminance@ours")->Apply(luminance);
BENCHMARK(cvLuminance)->Name("ColourLuminance@opencv")->Apply(luminance);
BENCHMARK(floorCopy)->Name("ColourLuminance@memcpy")->Apply(luminance);
BENCHMARK(ours)->Name("ColourChannels@ours")->Apply(channels);
BENCHMARK(cvChannels)->Name("ColourChannels@opencv")->Apply(channels);
BENCHMARK(floorCopy)->Name("ColourChannels@memcpy")->Apply(channels);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
