// Software shading of a 300 dpi A4 duplex page (two sides of 2480 x 3508 pixels,
// 8-bit line-order colour as the sensor delivers it, one-line gain and black tables
// per side), single-threaded:
//   ours     CShading::IP per side (SSE2 core, line order into a new pixel-order page)
//   plain    a per-sample subtract, multiply and shift loop, same layouts
//   opencv   cv::subtract then cv::multiply with scale 1/4096 on pixel-order pages
//            with page-sized tables (its rounding differs; the cost is comparable)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "core/Img.h"
#include "pipeline/Shading.h"
#include "support/Ratio.h"

namespace {

using Vum::Rastro::CImg;
using Vum::Rastro::ZTQ417::CShading;

// Times three ways of shading the same number of pixels on synthetic two-sided data. side() builds
// the bands and tables once, keeps them for the whole run and loads the tables into each side's
// CShading. The library and plain loops start from those cached bands. The OpenCV run rearranges
// the tables into pixel-order pages and draws its own pixels from the same value range.
// setCounters() credits each of the three with both sides per iteration.
constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;

Vum::tagIMAGEINFO& hdr(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

struct Side {
    CImg band;                    // 8-bit line order
    std::vector<uint16_t> gain;   // 3 planes of kWidth
    std::vector<uint16_t> black;  // kWidth
    CShading step;
};

// The first call fills both sides and later calls return the same objects, so changing a band or
// table here changes the input of the benchmarks that run afterwards.
Side& side(int s) {
    static Side sides[2];
    static bool made = false;
    if (!made) {
        made = true;
        uint32_t seed = 417;
        // Callers shift down to the top bits because the low bits of a modulo 2^32 generator
        // repeat quickly; a shift by 28 leaves 0 to 15. The seed carries on from one side to the
        // next.
        const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (Side& sd : sides) {
            sd.band.createImg(kWidth, kHeight, 8, 3, Vum::LINE_ORDER, 300, 300);
            Vum::tagIMAGEINFO& h = hdr(sd.band);
            for (uint32_t i = 0; i < h.tImageSize; ++i) {
                h.lpImage[i] = uint8_t(150 + (next() >> 28));
            }
            sd.gain.resize(3 * size_t(kWidth));
            sd.black.resize(size_t(kWidth));
            for (auto& g : sd.gain) {
                // Gain has 12 fraction bits: 4096 means 1.0, and the largest value here, 5119, is
                // just under 1.25.
                g = uint16_t(4096 + (next() >> 22));
            }
            for (auto& b : sd.black) {
                b = uint16_t(6 + (next() >> 30));
            }
            Vum::Rastro::ZTQ417::tagSHADINGINFO rec;
            rec.imgWhite.createImg(kWidth, 1, 16, 3, Vum::LINE_ORDER);
            rec.imgBlack.createImg(kWidth, 1, 16, 1, Vum::PIXEL_ORDER);
            std::memcpy(hdr(rec.imgWhite).lpImage, sd.gain.data(), sd.gain.size() * 2);
            std::memcpy(hdr(rec.imgBlack).lpImage, sd.black.data(), sd.black.size() * 2);
            CImg none;
            sd.step.setInfo(none, &rec);
        }
    }
    return sides[s];
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * 2 * int64_t{kWidth} * kHeight);
}

void shadingOurs(benchmark::State& state) {
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            state.PauseTiming();
            // IP leaves a pixel-order page in its argument, so each pass needs a line-order band
            // again, taken while the clock is stopped. On a first call the pause also covers
            // side() building its data.
            CImg band = side(s).band;
            state.ResumeTiming();
            side(s).step.IP(band);
            benchmark::DoNotOptimize(hdr(band).lpImage);
        }
    }
    setCounters(state);
}

void shadingPlain(benchmark::State& state) {
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            Side& sd = side(s);
            const uint8_t* src = hdr(sd.band).lpImage;
            for (int32_t y = 0; y < kHeight; ++y) {
                // A row is taken as exactly 3 * 2480 = 7440 bytes, with its planes 2480 bytes
                // apart, so this indexing holds only for bands without row padding.
                const uint8_t* line = src + size_t(y) * kWidth * 3;
                uint8_t* o = out.data() + size_t(y) * kWidth * 3;
                for (int32_t x = 0; x < kWidth; ++x) {
                    for (int32_t c = 0; c < 3; ++c) {
                        const int32_t v = line[size_t(c) * kWidth + size_t(x)];
                        // The clamp must come before the unsigned cast, or a sample below its
                        // black value would wrap and end as 255. With v = 160, black 8 and gain
                        // 4608, d is 152 and r is 152 * 4608 >> 12 = 171.
                        const int32_t d = std::max(v - int32_t{sd.black[size_t(x)]}, 0);
                        const uint32_t r = (uint32_t(d) * sd.gain[size_t(c) * kWidth + size_t(x)]) >> 12;
                        o[3 * size_t(x) + size_t(c)] = uint8_t(std::min<uint32_t>(r, 255));
                    }
                }
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}

void shadingOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat src[2], gain[2], black[2];
    for (int s = 0; s < 2; ++s) {
        Side& sd = side(s);
        src[s] = cv::Mat(kHeight, kWidth, CV_8UC3);
        cv::Mat gainRow(1, kWidth, CV_16UC3);
        cv::Mat blackRow(1, kWidth, CV_8UC3);
        for (int32_t x = 0; x < kWidth; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                gainRow.at<cv::Vec3w>(0, x)[c] = sd.gain[size_t(c) * kWidth + size_t(x)];
                // Black values lie between 6 and 9, so they fit the 8-bit type that cv::subtract
                // needs to match the page.
                blackRow.at<cv::Vec3b>(0, x)[c] = uint8_t(sd.black[size_t(x)]);
            }
        }
        cv::repeat(gainRow, kHeight, 1, gain[s]);
        cv::repeat(blackRow, kHeight, 1, black[s]);
        cv::randu(src[s], 150, 166);
    }
    cv::Mat d, d16, out;
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            // Saturation replaces the explicit clamps of the plain loop: the 8-bit subtract stops
            // at 0 and the 8-bit product at 255.
            cv::subtract(src[s], black[s], d);
            d.convertTo(d16, CV_16U);
            cv::multiply(d16, gain[s], out, 1.0 / 4096, CV_8U);
            benchmark::DoNotOptimize(out.data);
        }
    }
    setCounters(state);
}

void floor(benchmark::State& state) {
    ztq::bench::copyFloor(state, 2 * size_t(kWidth) * kHeight * 3);
}

void ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(shadingOurs)->Name("shading_duplex@ours")->Apply(ms);
BENCHMARK(shadingPlain)->Name("shading_duplex@plain")->Apply(ms);
BENCHMARK(shadingOpenCV)->Name("shading_duplex@opencv")->Apply(ms);
BENCHMARK(floor)->Name("shading_duplex@memcpy")->Apply(ms);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
