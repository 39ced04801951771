// The simplex page-size detector's edge scan on an A4 page at 300 and 600 dpi,
// in 64-line bands or whole, beside OpenCV doing the same per-column compare
// (absdiff of each line with the line N - 1 above it, then threshold; one
// thread). Colour pages are interleaved: ours reads their green bytes, OpenCV
// compares all three channels. "DetectPage" adds the result stage to the scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "VumIp/DetectSize3.h"
#include "support/Ratio.h"

namespace {

struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    std::vector<uint8_t> px;
};

// A4 with a sheet 10 mm in from each side turned by 1 degree, a paper shadow
// below it and light noise: backing 250, paper 230, shadow 60.
const Page& a4(int32_t dpi, bool colour) {
    static std::map<std::pair<int32_t, bool>, Page> pages;
    Page& p = pages[{dpi, colour}];
    if (!p.px.empty()) {
        return p;
    }
    p.width = dpi * 2100 / 254;
    p.height = dpi * 2970 / 254;
    p.channels = colour ? 3 : 1;
    p.px.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    const double mm = dpi / 25.4;
    const double t = std::tan(1.0 * 3.14159265358979 / 180);
    const double shadow = 0.5 * mm;
    uint32_t seed = 11;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const double top = 10 * mm + (x - 10 * mm) * t;
            const double bottom = top + 277 * mm;
            const bool inside = x >= 10 * mm && x < 200 * mm && y >= top && y < bottom;
            int v = 250;
            if (inside) {
                v = 230;
            } else if (x >= 10 * mm && x < 200 * mm && y >= bottom && y < bottom + shadow) {
                v = 60;
            }
            seed = seed * 1103515245u + 12345u;
            v = std::clamp(v + int(seed >> 29) - 4, 0, 255);
            uint8_t* px = p.px.data() + (size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels);
            std::fill(px, px + p.channels, uint8_t(v));
        }
    }
    return p;
}

CDetectSize3::tagOPTION option() {
    CDetectSize3::tagOPTION o{};
    o.cbsize = CDetectSize3::kOptionSize;
    o.sensorPos[0] = {-1, -1};
    o.sensorPos[1] = {-1, -1};
    o.edge_th[0] = 10;
    o.edge_th[1] = 50;
    o.distance = -1;
    o.shadowLength = -1;
    o.blackLevel = -1;
    return o;
}

void setCounters(benchmark::State& state, const Page& p, int32_t bands) {
    state.counters["Mlines/s"] =
        benchmark::Counter(double(state.iterations()) * p.height / 1e6, benchmark::Counter::kIsRate);
    state.counters["us/band"] = benchmark::Counter(
        bands, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: dpi, band height (0: whole page), colour.
void scan(benchmark::State& state, bool withResult) {
    const Page& p = a4(int32_t(state.range(0)), state.range(2) != 0);
    const int32_t band = state.range(1) != 0 ? int32_t(state.range(1)) : p.height;
    const int32_t sync = p.width * p.channels;
    const int32_t bands = (p.height + band - 1) / band;
    for (auto _ : state) {
        CDetectSize3 d;
        CDetectSize3::tagOPTION opt = option();
        ::CImg::tagIMGSET set{
            const_cast<uint8_t*>(p.px.data()), p.width,        band, sync, int32_t(state.range(0)),
            int32_t(state.range(0)),           8 * p.channels, 0};
        if (d.Initialize(set, opt) != 0) {
            state.SkipWithError("Initialize failed");
            break;
        }
        for (int32_t y = 0; y < p.height; y += band) {
            set.img = const_cast<uint8_t*>(p.px.data()) + size_t(y) * size_t(sync);
            set.height = std::min(band, p.height - y);
            d.piece(set);
        }
        if (withResult) {
            CDetectSize3::tagDETECTSIZEINFO info{};
            info.cbsize = CDetectSize3::kDetectSizeInfoSize;
            CDetectSize3::tagOPTION ro = option();
            d.result(info, ro);
            benchmark::DoNotOptimize(info);
        }
        benchmark::DoNotOptimize(d.edgePoints(0).data());
    }
    setCounters(state, p, bands);
}

void ours(benchmark::State& state) {
    scan(state, false);
}

void oursWithResult(benchmark::State& state) {
    scan(state, true);
}

void opencv(benchmark::State& state) {
    cv::setNumThreads(1);
    const Page& p = a4(int32_t(state.range(0)), state.range(2) != 0);
    const int32_t N = int32_t(state.range(0)) * 15 / 254;
    const cv::Mat page(p.height, p.width, p.channels == 3 ? CV_8UC3 : CV_8UC1,
                       const_cast<uint8_t*>(p.px.data()));
    cv::Mat diff;
    cv::Mat mask;
    for (auto _ : state) {
        for (int32_t y = N - 1; y < p.height; ++y) {
            cv::absdiff(page.row(y - N + 1), page.row(y), diff);
            cv::threshold(diff, mask, 10, 255, cv::THRESH_BINARY);
        }
        benchmark::DoNotOptimize(mask.data);
    }
    const int32_t band = state.range(1) != 0 ? int32_t(state.range(1)) : p.height;
    setCounters(state, p, (p.height + band - 1) / band);
}

// dpi, band height, colour. The comparison takes the band argument only to pair
// with ours; it always scans the whole page.
void edgeScanArgs(benchmark::internal::Benchmark* b) {
    b->Args({300, 64, 0})->Args({300, 0, 0})->Args({600, 64, 0})->Args({600, 64, 1})->Args({600, 0, 1});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(ours)->Name("EdgeScan@ours")->Apply(edgeScanArgs);
BENCHMARK(opencv)->Name("EdgeScan@opencv")->Apply(edgeScanArgs);
BENCHMARK(oursWithResult)->Name("DetectPage@ours")->Apply(edgeScanArgs);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
