// Colour-gap correction and background saturation of a 300 dpi A4 colour page, the
// library's entry points against OpenCV chains doing the same per-pixel work,
// single-threaded (cv::setNumThreads(1)):
//   colorgap     ColorGapCorrect, whole page (band 0) or in     cv::LUT to the 5-bit levels, then
//                bands of 64 / 256 lines, into a second page     cv::transform to (R + 2G + B) / 4
//   saturation   ColorSaturation one-shot (histograms, keep     cv::calcHist per channel, cv::inRange,
//                mask, edge image, paint), in place              cv::absdiff with the right and lower
//                                                                neighbours summed by cv::transform,
//                                                                threshold, setTo through the mask
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VumIp/ColorGap.h"
#include "VumIp/ColorSaturation.h"
#include "support/DocumentPage.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

using ztq::bench::DocumentPage;

// Built on the first call and then shared read-only by all the benchmarks here, so each one copies
// px before it hands out writable memory. The first call happens in a benchmark's setup, ahead of
// its timed loop.
const DocumentPage& page() {
    static const DocumentPage p = [] {
        DocumentPage d = ztq::bench::makeDocumentPage(300, 3);
        // Red and blue fringes above and below every fourth row of strokes, so that
        // the correction has runs to find and gray.
        const size_t row = size_t(d.width) * 3;
        // The bound y + 2 < height keeps the lower fringe, two rows below y, inside the buffer.
        for (int32_t y = 40; y + 2 < d.height; y += 48) {
            for (int32_t x = 0; x < d.width; ++x) {
                uint8_t* a = d.px.data() + size_t(y) * row + size_t(x) * 3;
                uint8_t* b = a + 2 * row;
                a[0] = 80, a[1] = 30, a[2] = 30;
                b[0] = 0, b[1] = 0, b[2] = 40;
            }
        }
        return d;
    }();
    return p;
}

size_t pageBytes() {
    return size_t(page().width) * size_t(page().height) * 3;
}

// Wraps the vector without copying, so px must hold a whole page of tightly packed rows, outlive
// the Mat and not be resized meanwhile. Whatever OpenCV writes to the Mat lands in px.
cv::Mat matOf(std::vector<uint8_t>& px) {
    return cv::Mat(page().height, page().width, CV_8UC3, px.data(), size_t(page().width) * 3);
}

void setCounters(benchmark::State& state) {
    // Call it after the timed loop, when the iteration count is final. kIsRate divides the total
    // by the elapsed time: 8.7 million pixels in 10 ms per iteration reads as 870.
    state.counters["Mpx/s"] = benchmark::Counter(
        double(state.iterations()) * page().width * page().height / 1e6, benchmark::Counter::kIsRate);
}

// state.range(0): band height, 0 for the whole page in one call.
void colorGapOurs(benchmark::State& state) {
    std::vector<uint8_t> src = page().px;
    std::vector<uint8_t> dst(src.size());
    const int32_t w = page().width;
    const int32_t h = page().height;
    const int32_t sync = w * 3;
    const int32_t band = state.range(0) != 0 ? int32_t(state.range(0)) : h;
    for (auto _ : state) {
        // One record serves all bands of a page, so what a call leaves in it reaches the next
        // band, and each iteration starts again from zeroes.
        COLORGAPINFO info{};
        info.dwSize = kColorGapInfoSize;
        // Lines written so far, kept apart from y, the lines read, because a call may return a
        // different number of lines than it was given.
        int32_t out = 0;
        int32_t rc = 0;
        for (int32_t y = 0; y < h && rc == 0; y += band) {
            // The last band takes the remainder: 3508 lines in bands of 64 make 54 full bands and
            // one of 52.
            const int32_t lines = std::min(band, h - y);
            const bool last = y + lines >= h;
            info.bLast = last ? 1 : 0;
            tagVUMIMAGEINFO s =
                ztq::bench::pageRecord(src.data() + size_t(y) * size_t(sync), w, lines, sync, 8, 3);
            // The target starts at the first unwritten line and offers all the room left on the
            // page, not just the band's height.
            tagVUMIMAGEINFO d =
                ztq::bench::pageRecord(dst.data() + size_t(out) * size_t(sync), w, h - out, sync, 8, 3);
            if (band >= h) {
                d.lHeight = h;
            }
            rc = ColorGapCorrect(&d, &s, &info);
            // The height is read back after the call as the number of lines it produced.
            out += d.lHeight;
        }
        // The line total is checked too, since a zero return code alone would not show that lines
        // were missing at the end.
        if (rc != 0 || out != h) {
            state.SkipWithError("colour-gap correction failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state);
}

void colorGapOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    std::vector<uint8_t> src = page().px;
    std::vector<uint8_t> dst(src.size());
    const cv::Mat in = matOf(src);
    cv::Mat out = matOf(dst);
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) {
        // Clearing the low three bits gives 32 levels: 30 becomes 24 and 255 becomes 248. The
        // one-channel table serves all three channels.
        lut.at<uint8_t>(i) = uint8_t(i & ~7);
    }
    // Three equal rows write the same gray to each output channel. A fringe pixel of 80, 30, 30 is
    // 80, 24, 24 after the table and gives 20 + 12 + 6 = 38.
    const cv::Mat gray =
        (cv::Mat_<float>(3, 3) << 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f);
    cv::Mat levels;
    for (auto _ : state) {
        cv::LUT(in, lut, levels);
        cv::transform(levels, out, gray);
        benchmark::DoNotOptimize(out.data);
    }
    setCounters(state);
}

tagCOLOR_SATURATION_INFO saturationRecord() {
    tagCOLOR_SATURATION_INFO info{};
    info.ulSize = kColorSaturationInfoSize;
    info.ulPhase = COLOR_SATURATION_ONESHOT;
    info.lLevel = -1;
    info.lEdgeLevel = 18;
    info.ptTopRight = {page().width, 0};
    info.ptBottomLeft = {0, page().height};
    info.ptBottomRight = {page().width, page().height};
    return info;
}

void saturationOurs(benchmark::State& state) {
    std::vector<uint8_t> px(pageBytes());
    for (auto _ : state) {
        // The filter works in place, so the page is restored before each run, outside the timing.
        // Otherwise later iterations would measure an already painted page.
        state.PauseTiming();
        std::memcpy(px.data(), page().px.data(), px.size());
        state.ResumeTiming();
        tagVUMIMAGEINFO img =
            ztq::bench::pageRecord(px.data(), page().width, page().height, page().width * 3, 8, 3);
        tagCOLOR_SATURATION_INFO info = saturationRecord();
        if (ColorSaturation(&img, &info) != 0) {
            state.SkipWithError("saturation failed");
            break;
        }
        benchmark::DoNotOptimize(px.data());
    }
    setCounters(state);
}

void saturationOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    std::vector<uint8_t> px(pageBytes());
    const int32_t w = page().width;
    const int32_t h = page().height;
    // Sums three channels into one 8-bit value. Sums above 255 saturate, which does no harm
    // because the threshold of 54 lies well below.
    const cv::Mat sum3 = (cv::Mat_<float>(1, 3) << 1.f, 1.f, 1.f);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(px.data(), page().px.data(), px.size());
        state.ResumeTiming();
        cv::Mat m = matOf(px);
        // Histograms, peak per channel, range of +-8 around it.
        cv::Scalar low, high, back;
        for (int c = 0; c < 3; ++c) {
            cv::Mat hist;
            const int channels[] = {c};
            const int bins[] = {256};
            const float range[] = {0, 256};
            const float* ranges[] = {range};
            cv::calcHist(&m, 1, channels, cv::Mat(), hist, 1, bins, ranges);
            cv::Point peak;
            cv::minMaxLoc(hist, nullptr, nullptr, nullptr, &peak);
            // The histogram is a column of 256 rows, so the peak's y is the channel value itself.
            back[c] = peak.y;
            // Clamped to the 8-bit range, and inRange includes both ends: a peak at 250 accepts
            // 242 to 255.
            low[c] = std::max(peak.y - 8, 0);
            high[c] = std::min(peak.y + 8, 255);
        }
        cv::Mat paint;
        cv::inRange(m, low, high, paint);
        // Edges: summed absolute differences with the right and the lower neighbour.
        cv::Mat diff, edge, strong;
        // Column x is compared with x + 1, so the strips are one column narrower and the last
        // column is never tested for a right-hand edge.
        cv::absdiff(m(cv::Rect(0, 0, w - 1, h)), m(cv::Rect(1, 0, w - 1, h)), diff);
        cv::transform(diff, edge, sum3);
        // Inverted, so flat places stay 255 and edges become 0: differences of 18, 18, 18 sum to
        // 54 and pass, 20, 20, 20 sum to 60 and are cut.
        cv::threshold(edge, strong, 18 * 3, 255, cv::THRESH_BINARY_INV);
        // A view into paint, not a copy, so the bitwise_and below clears edge pixels in the mask
        // itself.
        cv::Mat left = paint(cv::Rect(0, 0, w - 1, h));
        cv::bitwise_and(left, strong, left);
        cv::absdiff(m(cv::Rect(0, 0, w, h - 1)), m(cv::Rect(0, 1, w, h - 1)), diff);
        cv::transform(diff, edge, sum3);
        cv::threshold(edge, strong, 18 * 3, 255, cv::THRESH_BINARY_INV);
        cv::Mat upper = paint(cv::Rect(0, 0, w, h - 1));
        cv::bitwise_and(upper, strong, upper);
        // Painting comes last because both difference passes read the unpainted page through m.
        m.setTo(back, paint);
        benchmark::DoNotOptimize(m.data);
    }
    setCounters(state);
}

void floorPage(benchmark::State& state) {
    ztq::bench::copyFloor(state, pageBytes());
}

void ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(colorGapOurs)->Name("colorgap@ours")->ArgName("band")->Arg(0)->Arg(64)->Arg(256)->Apply(ms);
// The chain ignores the band argument and does the whole page each time. The same three values are
// registered so that each band size has a counterpart.
BENCHMARK(colorGapOpenCV)->Name("colorgap@opencv")->ArgName("band")->Arg(0)->Arg(64)->Arg(256)->Apply(ms);
BENCHMARK(floorPage)->Name("colorgap@memcpy")->ArgName("band")->Arg(0)->Arg(64)->Arg(256)->Apply(ms);
BENCHMARK(saturationOurs)->Name("saturation@ours")->Apply(ms);
BENCHMARK(saturationOpenCV)->Name("saturation@opencv")->Apply(ms);
BENCHMARK(floorPage)->Name("saturation@memcpy")->Apply(ms);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
