// Splicing the bands of a 300 dpi A4 gray page into one page, against a plain
// memcpy of the same bytes into a fresh buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Img.h"
#include "support/Ratio.h"

namespace {

// Cuts a gray page into bands of a given height and times joining them again, once through
// CImgList and once by copying each band behind the last. Both runs build their bands with
// makeBands() before the timed loop, taking the band height from state.range(0), and both report
// the page's bytes per iteration.
constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;

// bandLines must be above zero or y never advances. The last band takes the remainder: 128 lines
// give 27 full bands and one of 52.
std::vector<Vum::Rastro::CImg> makeBands(int32_t bandLines) {
    std::vector<Vum::Rastro::CImg> bands;
    for (int32_t y = 0; y < kHeight; y += bandLines) {
        Vum::Rastro::CImg band;
        band.createImg(kWidth, std::min(bandLines, kHeight - y), 8, 1, Vum::PIXEL_ORDER, 300, 300);
        auto* h = static_cast<Vum::tagIMAGEINFO*>(band);
        std::memset(h->lpImage, y & 0xff, h->tImageSize);
        bands.push_back(band);
    }
    return bands;
}

void spliceOurs(benchmark::State& state) {
    const auto source = makeBands(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The list gets its own CImg objects each time, and the copying stays outside the measured
        // time.
        auto bands = source;
        Vum::Rastro::CImgList list;
        state.ResumeTiming();
        for (auto& band : bands) {
            list.PushBack(band);
        }
        Vum::Rastro::CImg page;
        list.SpliceAndPopAll(page);
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(page)->lpImage);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void spliceMemcpy(benchmark::State& state) {
    const auto source = makeBands(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        // The trailing parentheses zero the buffer, so the measured time holds a fill as well as
        // the copies.
        std::unique_ptr<uint8_t[]> page(new uint8_t[size_t{kWidth} * kHeight]());
        size_t offset = 0;
        for (const auto& band : source) {
            const auto* h = static_cast<const Vum::tagIMAGEINFO*>(band);
            std::memcpy(page.get() + offset, h->lpImage, h->tImageSize);
            offset += h->tImageSize;
        }
        benchmark::DoNotOptimize(page.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(spliceOurs)->Name("SpliceA4Gray300@ours")->Apply(ztq::bench::pipelineBands);
BENCHMARK(spliceMemcpy)->Name("SpliceA4Gray300@memcpy")->Apply(ztq::bench::pipelineBands);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
