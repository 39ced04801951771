// The binary pattern filter on a 300 dpi A4 1-bit page beside Leptonica on the same
// page and pattern: the lone-dot removal (mode 0x8) against pixHMT with the matching
// 3 x 3 structuring element plus pixXor to flip what it finds, and the strongest
// stroke thinning (level 6 on set pixels, a full 3 x 3 erosion) against pixErodeBrick.
// Both sides produce a new filtered page from an untouched source every iteration.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <vector>

#include "VumIp/BinFilter.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;
constexpr int32_t kSync = (kWidth + 7) / 8;

// A text-like page: lines of strokes of a few pixels' weight, a halftone block and
// scattered specks on white.
const std::vector<uint8_t>& bitPage() {
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(size_t(kSync) * kHeight);
        uint32_t seed = 5;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const bool text = y > 200 && y % 60 < 32 && x > 150 && x < 2330 &&
                                  ((x / 3 + y / 7) % 11 < 3 || (x % 19 < 3 && y % 60 > 4));
                const bool halftone =
                    y > 2600 && y < 3200 && x > 300 && x < 1500 && (x % 4 < 2) == (y % 4 < 2);
                const bool speck = (seed >> 20) < 8;
                if (text || halftone || speck) {
                    p[size_t(y) * kSync + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
                }
            }
        }
        return p;
    }();
    return px;
}

void setCounters(benchmark::State& state) {
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

tagVUMIMAGEINFO record(uint8_t* px) {
    return ztq::bench::pageRecord(px, kWidth, kHeight, kSync, 1, 1);
}

// BinFilter with mode state.range(0) from the page into a separate target.
void ours(benchmark::State& state) {
    std::vector<uint8_t> src = bitPage();
    std::vector<uint8_t> dst(src.size());
    tagVUMIMAGEINFO s = record(src.data());
    tagVUMIMAGEINFO d = record(dst.data());
    for (auto _ : state) {
        tagBINFILTERINFO info{kBinFilterInfoSize, uint32_t(state.range(0)), 0, nullptr, nullptr};
        if (BinFilter(&d, &s, &info) != 0) {
            state.SkipWithError("BinFilter failed");
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state);
}

PIX* leptonicaPage() {
    PIX* pix = pixCreate(kWidth, kHeight, 1);
    const std::vector<uint8_t>& p = bitPage();
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < kHeight; ++y) {
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (int32_t x = 0; x < kWidth; ++x) {
            if ((p[size_t(y) * kSync + size_t(x / 8)] & (0x80u >> (x % 8))) != 0) {
                SET_DATA_BIT(line, x);
            }
        }
    }
    return pix;
}

// Our result and Leptonica's agree inside the page (lines 1 .. h - 2, columns
// 1 .. w - 2): the two treat the page's border differently.
bool sameInside(PIX* theirs, uint32_t mode) {
    std::vector<uint8_t> src = bitPage();
    tagVUMIMAGEINFO s = record(src.data());
    tagBINFILTERINFO info{kBinFilterInfoSize, mode, 0, nullptr, nullptr};
    if (BinFilter(&s, &s, &info) != 0) {
        return false;
    }
    const l_uint32* data = pixGetData(theirs);
    const l_int32 wpl = pixGetWpl(theirs);
    for (int32_t y = 1; y + 1 < kHeight; ++y) {
        for (int32_t x = 1; x + 1 < kWidth; ++x) {
            const bool mine = (src[size_t(y) * kSync + size_t(x / 8)] & (0x80u >> (x % 8))) != 0;
            if (mine != (GET_DATA_BIT(data + size_t(y) * size_t(wpl), x) != 0)) {
                return false;
            }
        }
    }
    return true;
}

void leptHmt(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    SEL* lone = selCreateFromString(
        "ooo"
        "oXo"
        "ooo",
        3, 3, "lone dot");
    PIX* check = pixHMT(nullptr, pix, lone);
    pixXor(check, check, pix);
    if (!sameInside(check, uint32_t(state.range(0)))) {
        state.SkipWithError("results differ");
    }
    pixDestroy(&check);
    for (auto _ : state) {
        PIX* found = pixHMT(nullptr, pix, lone);
        pixXor(found, found, pix);
        benchmark::DoNotOptimize(found);
        pixDestroy(&found);
    }
    selDestroy(&lone);
    pixDestroy(&pix);
    setCounters(state);
}

void leptErode(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    PIX* check = pixErodeBrick(nullptr, pix, 3, 3);
    if (!sameInside(check, uint32_t(state.range(0)))) {
        state.SkipWithError("results differ");
    }
    pixDestroy(&check);
    for (auto _ : state) {
        PIX* out = pixErodeBrick(nullptr, pix, 3, 3);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    setCounters(state);
}

// The packed page's bytes copied: the floor of every mode.
void floorCopy(benchmark::State& state) {
    ztq::bench::copyFloor(state, size_t(kSync) * kHeight);
}

void loneDot(benchmark::internal::Benchmark* b) {
    b->Arg(BINFILTER_REMOVE_DOT)->Unit(benchmark::kMillisecond);
}
void level6(benchmark::internal::Benchmark* b) {
    b->Arg(BINFILTER_LEVELS | BINFILTER_SET_PIXELS | 6)->Unit(benchmark::kMillisecond);
}

}  // namespace

// Argument: our mode word; the comparisons take it only to pair with ours.
BENCHMARK(ours)->Name("LoneDot@ours")->Apply(loneDot);
BENCHMARK(leptHmt)->Name("LoneDot@leptonica")->Apply(loneDot);
BENCHMARK(floorCopy)->Name("LoneDot@memcpy")->Apply(loneDot);
BENCHMARK(ours)->Name("Level6@ours")->Apply(level6);
BENCHMARK(leptErode)->Name("Level6@leptonica")->Apply(level6);
BENCHMARK(floorCopy)->Name("Level6@memcpy")->Apply(level6);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
