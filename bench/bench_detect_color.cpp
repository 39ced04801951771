// The colour-mode decision on a 300 dpi A4 colour page (DetectColorMode with colour,
// gray and binary as candidates; the page's photo block makes it colour, so the gray
// test is not reached). Nearly all of its time is the box reduction to 75 dpi, so the
// comparison is OpenCV's cv::resize with INTER_AREA to the same 620 x 877 pixels
// (single-threaded). "Fringe" runs the colour test with the fringe filter before the
// reduction; beside it, opencv_fringe adds the filter's work in OpenCV: the pixels dark
// in all three samples (cv::inRange), that mask moved two lines up and down
// (cv::bitwise_or), a copy of the page filled there (setTo, without the colour test
// ours makes first), then the same reduction.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "VumIp/DetectColor.h"
#include "VumIp/DetectGray.h"
#include "support/DocumentPage.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

const ztq::bench::DocumentPage& page() {
    static const ztq::bench::DocumentPage p = ztq::bench::makeDocumentPage(300, 3);
    return p;
}

void setCounters(benchmark::State& state) {
    state.counters["Mpx/s"] = benchmark::Counter(
        double(state.iterations()) * page().width * page().height / 1e6, benchmark::Counter::kIsRate);
}

void ours(benchmark::State& state, bool fringe) {
    std::vector<uint8_t> px = page().px;
    const int32_t w = page().width;
    const int32_t h = page().height;
    tagVUMIMAGEINFO img = ztq::bench::pageRecord(px.data(), w, h, w * 3, 8, 3);
    for (auto _ : state) {
        tagDETECT_COLOR_INFO colour{};
        colour.ulSize = kDetectColorInfoBand;
        colour.lWidth = w;
        colour.lHeight = h;
        colour.lXResolution = colour.lYResolution = 300;
        colour.ulFlags = fringe ? kDetectColorFringeFilter : 0;
        tagDETECT_GRAY_INFO gray{};
        gray.ulSize = kDetectGrayInfoMarginSize;
        tagDETECT_COLOR_MODE_INFO mode{
            kDetectColorModeInfoSize, kColorModeColor | kColorModeGray | kColorModeBinary, 0, &colour, &gray};
        if (DetectColorMode(&img, &mode) != 0 || mode.ulResult != kColorModeColor) {
            state.SkipWithError("not classified as colour");
            break;
        }
        benchmark::DoNotOptimize(mode.ulResult);
    }
    setCounters(state);
}

void oursPlain(benchmark::State& state) {
    ours(state, false);
}

void oursFringe(benchmark::State& state) {
    ours(state, true);
}

void opencvArea(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat src(page().height, page().width, CV_8UC3, const_cast<uint8_t*>(page().px.data()));
    const cv::Size target(75 * page().width / 300, 75 * page().height / 300);
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, target, 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state);
}

void opencvFringe(benchmark::State& state) {
    cv::setNumThreads(1);
    const int32_t w = page().width;
    const int32_t h = page().height;
    const int32_t k = 2;  // the filter's half window when the record gives none
    const cv::Mat src(h, w, CV_8UC3, const_cast<uint8_t*>(page().px.data()));
    const cv::Size target(75 * w / 300, 75 * h / 300);
    cv::Mat dark;
    cv::Mat nearDark(h, w, CV_8UC1);
    cv::Mat work;
    cv::Mat dst;
    for (auto _ : state) {
        cv::inRange(src, cv::Scalar(0, 0, 0), cv::Scalar(49, 49, 49), dark);
        nearDark.setTo(0);
        cv::Mat below = nearDark.rowRange(k, h);
        cv::bitwise_or(below, dark.rowRange(0, h - k), below);
        cv::Mat above = nearDark.rowRange(0, h - k);
        cv::bitwise_or(above, dark.rowRange(k, h), above);
        src.copyTo(work);
        work.setTo(cv::Scalar(0, 0, 0), nearDark);
        cv::resize(work, dst, target, 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state);
}

void floorCopy(benchmark::State& state) {
    ztq::bench::copyFloor(state, page().px.size());
}

}  // namespace

BENCHMARK(oursPlain)->Name("DetectColorMode@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencvArea)->Name("DetectColorMode@opencv_area")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(floorCopy)->Name("DetectColorMode@memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oursFringe)->Name("DetectColorModeFringe@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencvArea)
    ->Name("DetectColorModeFringe@opencv_area")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(opencvFringe)
    ->Name("DetectColorModeFringe@opencv_fringe")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(floorCopy)->Name("DetectColorModeFringe@memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
