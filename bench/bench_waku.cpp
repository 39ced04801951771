// Run-length extents on a 300 dpi A4 1-bit page inside a dark frame (a text page
// thresholded at 128, framed by set pixels 120 columns and 90 lines wide, with
// specks and a streak in the frame), beside Leptonica on the same page:
//   RunList: the run list of every line (MakeBWLenData + CheckBWLenData) against
//            pixFindHorizontalRuns on every line.
//   Extent:  DetectWidth (per-line extents, the column sweeps over the start and
//            end arrays, the vertical extent) against pixRunlengthTransform of the
//            page's set pixels along the lines, Leptonica's whole-page run pass.
// The counter "sweeps" is the number of column sweeps DetectWidth runs before
// both edges are found.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <vector>

#include "VumIp/waku.h"
#include "support/DocumentPage.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

// Both values double as the expected answer: extentOurs compares the detected lX and lY with them
// after its timing loop.
constexpr int32_t kFrameX = 120;
constexpr int32_t kFrameY = 90;

struct BitPage {
    int32_t width;
    int32_t height;
    int32_t sync;
    std::vector<uint8_t> px;
};

// Built on the first call and shared from then on, so all benchmarks here read the same pixels.
// Callers fetch it before their timing loops, which keeps the painting out of the measured time.
const BitPage& bitPage() {
    static const BitPage page = [] {
        const ztq::bench::DocumentPage g = ztq::bench::makeDocumentPage(300, 1);
        BitPage b{g.width, g.height, (g.width + 7) / 8, {}};
        b.px.assign(size_t(b.sync) * size_t(b.height), 0);
        uint32_t seed = 11;
        for (int32_t y = 0; y < b.height; ++y) {
            for (int32_t x = 0; x < b.width; ++x) {
                // Stepped for each pixel, inside the frame or not, so the speck pattern depends on
                // the pixel's position in the scan alone. Unsigned overflow wraps by definition.
                seed = seed * 1103515245u + 12345u;
                const bool frame =
                    x < kFrameX || x >= b.width - kFrameX || y < kFrameY || y >= b.height - kFrameY;
                // The shift leaves the top 10 bits, 0 to 1023, so about 4 in 1024 frame pixels
                // become clear specks.
                const bool speck = frame && (seed >> 22) < 4;
                // Columns 40 to 42 are clear from top to bottom, which splits the left frame. A
                // search that took the first clear column for the page edge would answer 40
                // instead of 120.
                const bool streak = frame && x >= 40 && x < 43;
                const bool dark =
                    frame ? !(speck || streak) : g.px[size_t(y) * size_t(g.width) + size_t(x)] < 128;
                if (dark) {
                    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                    b.px[size_t(y) * size_t(b.sync) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
                }
            }
        }
        return b;
    }();
    return page;
}

// The caller owns the result and must release it with pixDestroy. Bits are set one at a time
// because Leptonica packs pixels into 32-bit words, whose byte order on a little-endian machine
// differs from the byte rows of BitPage.
PIX* leptonicaPage() {
    const BitPage& p = bitPage();
    PIX* pix = pixCreate(p.width, p.height, 1);
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < p.height; ++y) {
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (int32_t x = 0; x < p.width; ++x) {
            if ((p.px[size_t(y) * size_t(p.sync) + size_t(x / 8)] & (0x80u >> (x % 8))) != 0) {
                // pixCreate clears the image, so clear pixels need no write.
                SET_DATA_BIT(line, x);
            }
        }
    }
    return pix;
}

void setCounters(benchmark::State& state) {
    const BitPage& p = bitPage();
    // The total over all iterations is divided by the elapsed time through kIsRate. One 2480 x
    // 3508 page adds about 8.7 Mpx.
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * p.width * p.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void runListOurs(benchmark::State& state) {
    const BitPage& p = bitPage();
    // One buffer, sized for the page width, serves all lines, so no allocation is timed.
    std::vector<tagBWT> runs(BWLenCapacity(p.width));
    for (auto _ : state) {
        int64_t pairs = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            const uint8_t* line = p.px.data() + size_t(y) * size_t(p.sync);
            // The check works on the list just built in the same buffer, using the count
            // MakeBWLenData returned. The next line then overwrites it.
            pairs += CheckBWLenData(runs.data(), MakeBWLenData(runs.data(), line, p.width));
        }
        benchmark::DoNotOptimize(pairs);
    }
    setCounters(state);
}

void runListLeptonica(benchmark::State& state) {
    const BitPage& p = bitPage();
    PIX* pix = leptonicaPage();
    // Two runs need a clear pixel between them, so a line of 2480 pixels holds at most 1240 runs;
    // 1241 entries are enough.
    std::vector<l_int32> starts(size_t(p.width) / 2 + 1);
    std::vector<l_int32> ends(starts.size());
    for (auto _ : state) {
        int64_t found = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            l_int32 n = 0;
            pixFindHorizontalRuns(pix, y, starts.data(), ends.data(), &n);
            found += n;
        }
        benchmark::DoNotOptimize(found);
    }
    pixDestroy(&pix);
    setCounters(state);
}

void extentOurs(benchmark::State& state) {
    const BitPage& p = bitPage();
    // The record takes a writable pointer while the shared page is const, hence a copy of its own.
    std::vector<uint8_t> px = p.px;
    tagVUMIMAGEINFO page = ztq::bench::pageRecord(px.data(), p.width, p.height, p.sync, 1, 1);
    tagDETWAKUINFO info{};
    for (auto _ : state) {
        // Clearing removes the previous iteration's results. It also clears ulSize, so the size
        // has to be set again afterwards.
        info = {};
        info.ulSize = kDetWakuInfoSize;
        if (DetectWidth(&page, &info) == nullptr) {
            state.SkipWithError("DetectWidth failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(info.lX);
    }
    // Checked outside the timed loop. On the 2480-pixel page the expected width is 2480 - 240 =
    // 2240.
    if (info.lX != kFrameX || info.lWidth != p.width - 2 * kFrameX || info.lY != kFrameY) {
        state.SkipWithError("wrong extent");
    }
    // Counts columns from each side up to and including the edge found: with lX = 120 and lWidth =
    // 2240 that is 121 + (2480 - 2359) = 242.
    state.counters["sweeps"] = double(info.lX + 1) + double(p.width - (info.lX + info.lWidth - 1));
    setCounters(state);
}

void extentLeptonica(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    for (auto _ : state) {
        // A depth of 16 holds run lengths up to 65535, enough for the page width; 8 bits would
        // clip them at 255. Each pass creates a new image, so its allocation and release are part
        // of the time.
        PIX* runs = pixRunlengthTransform(pix, 1, L_HORIZONTAL_RUNS, 16);
        benchmark::DoNotOptimize(runs);
        pixDestroy(&runs);
    }
    pixDestroy(&pix);
    setCounters(state);
}

void floorCopy(benchmark::State& state) {
    const BitPage& p = bitPage();
    ztq::bench::copyFloor(state, p.px.size());
}

void ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

// The text before "@" groups the rows of the ratio table. floorCopy is registered under both steps
// because the floor is looked up within a step.
BENCHMARK(runListOurs)->Name("RunList@ours")->Apply(ms);
BENCHMARK(runListLeptonica)->Name("RunList@leptonica")->Apply(ms);
BENCHMARK(floorCopy)->Name("RunList@memcpy")->Apply(ms);
BENCHMARK(extentOurs)->Name("Extent@ours")->Apply(ms);
BENCHMARK(extentLeptonica)->Name("Extent@leptonica")->Apply(ms);
BENCHMARK(floorCopy)->Name("Extent@memcpy")->Apply(ms);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
