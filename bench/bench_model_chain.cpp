// The model chains end to end through the exported interface, with the data
// source's usual settings on a 300 dpi A4 colour page: corner detection, crop or
// deskew, colour-gap correction, sRGB, tone and the blank test, from raw line-order
// bands or from JPEG. Each chain runs fed as 2 MiB bands (the role "ours", as the
// data source's reader delivers them) against one whole-page call (the role
// "onecall"): the ratio is the cost of the band protocol. Times are per call, that
// is per side for the simplex chains and per sheet (two sides) for the duplex ones;
// the counter peak_MiB is the process's peak resident memory during the benchmark.
// No outside library runs these chains, so there is no peer comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/RastroZTQ417.h"
#include "support/DocumentPage.h"
#include "support/ModelRequest.h"
#include "support/Ratio.h"

namespace {

namespace rz = Vum::Rastro::ZTQ417;
using Vum::Rastro::CImg;

constexpr int32_t kDpi = 300;
constexpr int32_t kMargin = 48;  // backing around the A4 paper, pixels
constexpr size_t kChunk = 2u << 20;

// The scanned sheet: the A4 document on the backing, as pixel-order colour and as
// raw line-order levels (the sensor's, before the linear expansion).
struct Sheet {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixel;  // pixel order
    std::vector<uint8_t> raw;    // line order, raw levels
    std::vector<uint8_t> jpeg;
};

const Sheet& sheet() {
    static const Sheet s = [] {
        const ztq::bench::DocumentPage doc = ztq::bench::makeDocumentPage(kDpi, 3);
        Sheet sh;
        sh.width = doc.width + 2 * kMargin;
        sh.height = doc.height + 2 * kMargin;
        sh.pixel.assign(size_t(sh.width) * size_t(sh.height) * 3, 200);
        for (int32_t y = 0; y < doc.height; ++y) {
            std::memcpy(&sh.pixel[(size_t(y + kMargin) * size_t(sh.width) + kMargin) * 3],
                        &doc.px[size_t(y) * size_t(doc.width) * 3], size_t(doc.width) * 3);
        }
        sh.raw.resize(sh.pixel.size());
        for (int32_t y = 0; y < sh.height; ++y) {
            for (int32_t x = 0; x < sh.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const uint8_t v = sh.pixel[(size_t(y) * size_t(sh.width) + size_t(x)) * 3 + size_t(c)];
                    sh.raw[(size_t(y) * 3 + size_t(c)) * size_t(sh.width) + size_t(x)] =
                        uint8_t(v * 1000 / 1430);
                }
            }
        }
        sh.jpeg = ztq::test::jpegStream(sh.pixel, sh.width, sh.height, 3, kDpi);
        return sh;
    }();
    return s;
}

Vum::tagIMAGEINFO output() {
    return ztq::test::description(2480, 3508, 0, 8, 3, 0, kDpi, kDpi);
}

void settings(ztq::test::ModelSide& s, bool deskew) {
    s.usual(kDpi);
    s.normal.bSkewCorrection = deskew ? 1 : 0;
}

// Peak resident memory since the last reset, MiB; resets it for the next reading.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double kib = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            kib = std::stod(line.substr(6));
        }
    }
    std::ofstream("/proc/self/clear_refs") << "5";
    return kib / 1024.0;
}

// One raw side (the simplex chain) or both sides in one band (the duplex chain).
std::vector<CImg> rawBands(bool duplex, bool whole) {
    const Sheet& sh = sheet();
    const int32_t w = duplex ? 2 * sh.width : sh.width;
    const std::vector<uint8_t> data =
        duplex ? ztq::test::joinSides(sh.raw, sh.raw, sh.width, sh.height, 3) : sh.raw;
    const Vum::tagIMAGEINFO d = ztq::test::description(w, sh.height, w, 8, 3, 1, kDpi, kDpi);
    const int32_t row = 3 * w;
    const int32_t lines = whole ? sh.height : std::max<int32_t>(1, int32_t(kChunk / size_t(row)));
    return ztq::test::bandsOf(d, data, row, lines);
}

std::vector<CImg> jpegBands(bool whole) {
    const Sheet& sh = sheet();
    const Vum::tagIMAGEINFO d =
        ztq::test::description(sh.width, sh.height, -1, 8, 3, Vum::STREAM_ORDER, kDpi, kDpi);
    return ztq::test::chunksOf(d, sh.jpeg, whole ? sh.jpeg.size() : kChunk);
}

template <class Call>
void feed(std::vector<CImg>& bands, Call call) {
    for (size_t i = 0; i < bands.size(); ++i) {
        if (call(ztq::test::bandState(i, bands.size()), i) != 0) {
            std::fprintf(stderr, "chain failed\n");
            std::abort();
        }
    }
}

void simplex(benchmark::State& state, bool jpeg, bool deskew, bool whole) {
    const Sheet& sh = sheet();
    ztq::test::ModelSide side;
    settings(side, deskew);
    const Vum::tagIMAGEINFO in =
        jpeg ? ztq::test::description(sh.width, sh.height, -1, 8, 3, Vum::STREAM_ORDER, kDpi, kDpi)
             : ztq::test::description(sh.width, sh.height, sh.width, 8, 3, 1, kDpi, kDpi);
    const rz::tagFILTERSIMPLEXINFO request = ztq::test::simplexRequest(in, output(), side);
    peakMiB();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CImg> bands = jpeg ? jpegBands(whole) : rawBands(false, whole);
        CImg out;
        state.ResumeTiming();
        feed(bands, [&](int s, size_t i) {
            rz::tagFILTERSIMPLEXINFO r = request;
            using Entry = int32_t (*)(CImg&, CImg&, rz::tagFILTERSIMPLEXINFO*);
            static const Entry entries[] = {rz::FilterSimplex, rz::FilterSimplexFirst,
                                            rz::FilterSimplexMiddle, rz::FilterSimplexLast};
            return entries[s](out, bands[i], &r);
        });
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(out)->lpImage);
    }
    state.counters["peak_MiB"] = peakMiB();
}

void duplex(benchmark::State& state, bool jpeg, bool whole) {
    const Sheet& sh = sheet();
    ztq::test::ModelSide front;
    ztq::test::ModelSide back;
    settings(front, false);
    settings(back, false);
    const Vum::tagIMAGEINFO in =
        jpeg ? ztq::test::description(sh.width, sh.height, -1, 8, 3, Vum::STREAM_ORDER, kDpi, kDpi)
             : ztq::test::description(sh.width, sh.height, sh.width, 8, 3, 1, kDpi, kDpi);
    const rz::tagFILTERDUPLEXINFO request = ztq::test::duplexRequest(in, output(), front, back);
    peakMiB();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CImg> bands = jpeg ? jpegBands(whole) : rawBands(true, whole);
        std::vector<CImg> backs = jpeg ? jpegBands(whole) : std::vector<CImg>{};
        CImg outFront;
        CImg outBack;
        state.ResumeTiming();
        feed(bands, [&](int s, size_t i) {
            rz::tagFILTERDUPLEXINFO r = request;
            return ztq::test::filterDuplex(s, outFront, outBack, bands[i], jpeg ? &backs[i] : nullptr, &r);
        });
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(outBack)->lpImage);
    }
    state.counters["peak_MiB"] = peakMiB();
}

void registerAll() {
    struct Simplex {
        const char* name;
        bool jpeg;
        bool deskew;
    };
    for (const Simplex s : {Simplex{"SimplexRawCrop", false, false}, Simplex{"SimplexRawDeskew", false, true},
                            Simplex{"SimplexJpegCrop", true, false}}) {
        for (bool whole : {false, true}) {
            const std::string name = std::string(s.name) + (whole ? "@onecall" : "@ours");
            benchmark::RegisterBenchmark(
                name.c_str(), [s, whole](benchmark::State& st) { simplex(st, s.jpeg, s.deskew, whole); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (bool jpeg : {false, true}) {
        for (bool whole : {false, true}) {
            const std::string name =
                std::string(jpeg ? "DuplexJpegCrop" : "DuplexRawCrop") + (whole ? "@onecall" : "@ours");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [jpeg, whole](benchmark::State& st) { duplex(st, jpeg, whole); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return ztq::bench::runWithRatios(argc, argv);
}
