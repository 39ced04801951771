// Moire reduction of a whole A4 colour page (24-bit pixel order), single-threaded:
// 600 to 300 dpi (the 3-tap mask) and 300 to 150 dpi (the 7-tap mask).
//   ours           ReduceMoire: create, the whole-page phase, release, into a
//                  destination made once
//   opencv_area    cv::resize INTER_AREA to the same size (a box average, no mask)
//   opencv_sep     cv::sepFilter2D with the same mask both ways at full size, then
//                  cv::resize INTER_NEAREST (the same work done the plain way)
//   opencv_pyrdown cv::pyrDown: a 5 x 5 Gaussian low-pass and halving in one pass,
//                  the library's own filtered 2:1 reduction
//   memcpy         a copy of the source page
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VumIp/ReduceMoire.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"

namespace {

using ztq::bench::DocumentPage;

const DocumentPage& page(int dpi) {
    static const DocumentPage pages[2] = {ztq::bench::makeDocumentPage(300, 3),
                                          ztq::bench::makeDocumentPage(600, 3)};
    return pages[dpi == 300 ? 0 : 1];
}

struct Case {
    int from, to;
    int32_t width(const DocumentPage& p) const { return int32_t(int64_t{p.width} * to / from); }
    int32_t height(const DocumentPage& p) const { return int32_t(int64_t{p.height} * to / from); }
};

Case caseOf(const benchmark::State& state) {
    return {int(state.range(0)), int(state.range(1))};
}

tagVUMIMAGEINFO imageOver(uint8_t* px, int32_t w, int32_t h, int dpi) {
    tagVUMIMAGEINFO i{};
    i.ulSize = Vum::kImageInfoSize;
    i.lpImage = px;
    i.lWidth = w;
    i.lHeight = h;
    i.lSync = 3 * w;
    i.tImageSize = uint32_t(int64_t{i.lSync} * h);
    i.lBps = 8;
    i.lSpp = 3;
    i.ulRGBOrder = Vum::PIXEL_ORDER;
    i.lXResolution = i.lYResolution = dpi;
    return i;
}

void setCounters(benchmark::State& state, const DocumentPage& p) {
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * p.width * p.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void moireOurs(benchmark::State& state) {
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    const int32_t dw = c.width(p), dh = c.height(p);
    std::vector<uint8_t> out(size_t(dw) * size_t(dh) * 3);
    tagVUMIMAGEINFO src = imageOver(const_cast<uint8_t*>(p.px.data()), p.width, p.height, c.from);
    tagREDUCEMOIREFILTERINFO r{};
    r.ulSize = kReduceMoireFilterInfoSize;
    r.lDstXResolution = r.lDstYResolution = c.to;
    r.lSrcXResolution = r.lSrcYResolution = c.from;
    r.lDstWidth = dw;
    r.lDstHeight = dh;
    r.lSrcWidth = p.width;
    r.lSrcHeight = p.height;
    for (auto _ : state) {
        tagVUMIMAGEINFO dst = imageOver(out.data(), dw, dh, c.to);
        r.lPhase = kReduceMoireCreate;
        int32_t status = ReduceMoire(nullptr, nullptr, &r);
        r.lPhase = kReduceMoirePage;
        status |= ReduceMoire(&dst, &src, &r);
        r.lPhase = kReduceMoireRelease;
        ReduceMoire(nullptr, nullptr, &r);
        if (status != 0 || dst.lHeight != dh) {
            state.SkipWithError("reduction failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, p);
}

cv::Mat sourceMat(const DocumentPage& p) {
    return cv::Mat(p.height, p.width, CV_8UC3, const_cast<uint8_t*>(p.px.data()));
}

// One OpenCV call a repetition from the case's source page to its output size.
template <class Reduce>
void moireOpenCVOneCall(benchmark::State& state, Reduce reduce) {
    cv::setNumThreads(1);
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    const cv::Mat src = sourceMat(p);
    const cv::Size size(c.width(p), c.height(p));
    cv::Mat dst;
    for (auto _ : state) {
        reduce(src, dst, size);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state, p);
}

void moireOpenCVArea(benchmark::State& state) {
    moireOpenCVOneCall(state, [](const cv::Mat& src, cv::Mat& dst, cv::Size size) {
        cv::resize(src, dst, size, 0, 0, cv::INTER_AREA);
    });
}

void moireOpenCVSep(benchmark::State& state) {
    cv::setNumThreads(1);
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    const cv::Mat src = sourceMat(p);
    // The masks ReduceMoire builds in for these pairs, each scaled to a sum of one.
    const cv::Mat kernel = c.from == 600 ? (cv::Mat_<float>(1, 3) << 32, 64, 32) / 128.0
                                         : (cv::Mat_<float>(1, 7) << -15, 22, 73, 96, 73, 22, -15) / 256.0;
    cv::Mat filtered, dst;
    for (auto _ : state) {
        cv::sepFilter2D(src, filtered, CV_8U, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        cv::resize(filtered, dst, cv::Size(c.width(p), c.height(p)), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state, p);
}

void moireOpenCVPyrDown(benchmark::State& state) {
    moireOpenCVOneCall(state, [](const cv::Mat& src, cv::Mat& dst, cv::Size size) {
        cv::pyrDown(src, dst, size, cv::BORDER_REPLICATE);
    });
}

void moireFloor(benchmark::State& state) {
    const Case c = caseOf(state);
    ztq::bench::copyFloor(state, page(c.from).px.size());
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from", "to"});
    b->Args({600, 300})->Args({300, 150});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(moireOurs)->Name("reduce_moire@ours")->Apply(cases);
BENCHMARK(moireOpenCVArea)->Name("reduce_moire@opencv_area")->Apply(cases);
BENCHMARK(moireOpenCVSep)->Name("reduce_moire@opencv_sep")->Apply(cases);
BENCHMARK(moireOpenCVPyrDown)->Name("reduce_moire@opencv_pyrdown")->Apply(cases);
BENCHMARK(moireFloor)->Name("reduce_moire@memcpy")->Apply(cases);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
