// Resolution conversion of a whole A4 colour page: 600 to 300 dpi, 300 to 200 dpi and
// 200 to 300 dpi in both directions, by the pipeline's conversion step (area averaging
// for the reductions; the 200 to 300 enlargement changes the width, so it goes
// through the area method as well, repeating pixels). Beside it on the same page:
// OpenCV's cv::resize with INTER_AREA and INTER_CUBIC (single-threaded) and, when it
// is installed, libvips' vips_resize (its default kernel, one thread, no cache). Our
// step is timed from setInfo to the converted page; the copy of the input page it
// replaces is made outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#ifdef ZTQ_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "core/Img.h"
#include "pipeline/ResolutionConvertNormal.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"

namespace {

using ztq::bench::DocumentPage;

// Both values are in dpi. The first also picks the source page, so it has to be a resolution that
// page() holds.
struct Case {
    int from;
    int to;
};

const DocumentPage& page(int dpi) {
    // All three pages are made on the first call, whichever case runs first. A dpi other than 200
    // or 300 selects the 600 dpi page.
    static const DocumentPage pages[3] = {ztq::bench::makeDocumentPage(200, 3),
                                          ztq::bench::makeDocumentPage(300, 3),
                                          ztq::bench::makeDocumentPage(600, 3)};
    return pages[dpi == 200 ? 0 : dpi == 300 ? 1 : 2];
}

int32_t outSize(int32_t size, const Case& c) {
    // Multiplying before dividing matters: to / from alone would be 0 for every reduction. The
    // result is cut, not rounded: 2480 pixels from 300 to 200 dpi give 1653.33, so 1653. All
    // contenders take their size from here and so produce equal pages.
    return int32_t(int64_t{size} * c.to / c.from);
}

Case caseOf(const benchmark::State& state) {
    return {int(state.range(0)), int(state.range(1))};
}

// Counts source pixels, not output pixels, so a reduction is rated by the larger page it reads.
// Call it after the timing loop, when iterations() holds the finished count.
void setCounters(benchmark::State& state, const DocumentPage& p) {
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * p.width * p.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void convertOurs(benchmark::State& state) {
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    Vum::Rastro::CImg source;
    if (!source.createImg(p.width, p.height, 8, 3, Vum::PIXEL_ORDER, c.from, c.from)) {
        state.SkipWithError("no page");
        return;
    }
    // One copy of the whole block requires the image's rows to be packed like the page's, width x
    // 3 bytes each.
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(source)->lpImage, p.px.data(), p.px.size());
    // Filled by position: output size, output dpi, source size, source dpi. Swapping the pairs
    // would still compile, as all of them are plain integers.
    Vum::Rastro::tagRESOLUTIONCONVERTINFO r{Vum::Rastro::kResolutionConvertInfoSize,
                                            outSize(p.width, c),
                                            outSize(p.height, c),
                                            c.to,
                                            c.to,
                                            p.width,
                                            p.height,
                                            c.from,
                                            c.from};
    Vum::Rastro::CResolutionConvertNormal step;
    for (auto _ : state) {
        state.PauseTiming();
        // The step converts the image it is given in place, so each repetition needs a fresh copy
        // of the source; without it the second pass would start from an already converted page.
        // The clock is stopped for the copy only, and img is destroyed with it running.
        Vum::Rastro::CImg img = source;
        state.ResumeTiming();
        if (step.IPInterface(img, &r) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage);
    }
    setCounters(state, p);
}

void convertOpenCV(benchmark::State& state, int interpolation) {
    cv::setNumThreads(1);
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    const cv::Mat src(p.height, p.width, CV_8UC3, const_cast<uint8_t*>(p.px.data()));
    // Kept across repetitions, so after the first one cv::resize writes into the same buffer and
    // no longer allocates.
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(outSize(p.width, c), outSize(p.height, c)), 0, 0, interpolation);
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state, p);
}

void convertOpenCVArea(benchmark::State& state) {
    convertOpenCV(state, cv::INTER_AREA);
}

void convertOpenCVCubic(benchmark::State& state) {
    convertOpenCV(state, cv::INTER_CUBIC);
}

#ifdef ZTQ_HAVE_VIPS
void convertVips(benchmark::State& state) {
    const Case c = caseOf(state);
    const DocumentPage& p = page(c.from);
    // libvips reads the page's memory directly without copying it, which is fine because page()
    // keeps it until the program ends.
    VipsImage* in =
        vips_image_new_from_memory(p.px.data(), p.px.size(), p.width, p.height, 3, VIPS_FORMAT_UCHAR);
    // Taken from the whole output size rather than to / from, so that libvips rounds to the same
    // size as the others: 1653 / 2480 is 0.66653, not 0.66667.
    const double scale = double(outSize(p.width, c)) / p.width;
    const double vscale = double(outSize(p.height, c)) / p.height;
    for (auto _ : state) {
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, scale, "vscale", vscale, nullptr) != 0) {
            state.SkipWithError("vips_resize failed");
            break;
        }
        size_t bytes = 0;
        // vips_resize mostly sets up the work; the pixels are computed when the image is written
        // out, so this call must stay inside the timing. The buffer belongs to the caller and is
        // freed with g_free.
        void* mem = vips_image_write_to_memory(out, &bytes);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(out);
    }
    g_object_unref(in);
    setCounters(state, p);
}
#endif

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from", "to"});
    // The order is from, then to, as caseOf() reads them.
    b->Args({600, 300})->Args({300, 200})->Args({200, 300});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(convertOurs)->Name("resolution_convert@ours")->Apply(cases);
BENCHMARK(convertOpenCVArea)->Name("resolution_convert@opencv_area")->Apply(cases);
BENCHMARK(convertOpenCVCubic)->Name("resolution_convert@opencv_cubic")->Apply(cases);
#ifdef ZTQ_HAVE_VIPS
BENCHMARK(convertVips)->Name("resolution_convert@vips")->Apply(cases);
#endif

int main(int argc, char** argv) {
#ifdef ZTQ_HAVE_VIPS
    // Must come before any other libvips call, including the two settings below.
    if (VIPS_INIT(argv[0]) != 0) {
        return 1;
    }
    vips_concurrency_set(1);
    // With the operation cache on, a repeated call with equal arguments could be handed the
    // earlier result instead of doing the work again.
    vips_cache_set_max(0);
#endif
    return ztq::bench::runWithRatios(argc, argv);
}
