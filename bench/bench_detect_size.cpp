// The edge scans of the page detectors on A4 pages at 300 and 600 dpi, gray and
// colour, fed in 64-line bands, beside the same per-column work in OpenCV: each
// line compared with an earlier one (absdiff, then threshold; one thread).
//
//   EdgeScan       the simplex detector (CDetectSize3) on a white backing, on an
//                  empty sheet and on a text page; DetectPage adds its result stage
//   DuplexScan     the duplex detector on a front (shadow at the bottom) and a back
//                  (shadow at the top), both sides per line
//   SideEdgeScan   the side-edge detector on a black backing
//
// The peer compares what our scan reads: the green sample of a colour pixel for
// the white-backing detectors (extracted line by line as the bands arrive), all
// three samples for the side-edge one. Pages: a sheet 10 mm in from each side,
// turned by 1 degree, light noise; the text page adds lines of dark strokes inside
// the sheet, as a printed page has.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

#include "VumIp/DetectSize3.h"
#include "VumIp/DetectSizeWithDuplex2.h"
#include "VumIp/SideEdge.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kBand = 64;

enum class Sheet { ShadowBelow, ShadowAbove, BlackBacking };

struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    int32_t dpi = 0;
    std::vector<uint8_t> px;

    int32_t sync() const { return width * channels; }
    size_t bytes() const { return px.size(); }
};

// Backing 250 (white) or 15 (black), paper 230, the paper's shadow 60 and 0.5 mm
// deep, ink 30. Text: lines 2.5 mm high 1.5 mm apart, 20 mm in from the sheet's
// edges, of strokes a third of a millimetre wide with word gaps.
const Page& a4(int32_t dpi, bool colour, bool text, Sheet sheet) {
    static std::map<std::tuple<int32_t, bool, bool, Sheet>, Page> pages;
    Page& p = pages[{dpi, colour, text, sheet}];
    if (!p.px.empty()) {
        return p;
    }
    p.dpi = dpi;
    p.width = dpi * 2100 / 254;
    p.height = dpi * 2970 / 254;
    p.channels = colour ? 3 : 1;
    p.px.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    const double mm = dpi / 25.4;
    const double t = std::tan(1.0 * 3.14159265358979 / 180);
    const double shadow = 0.5 * mm;
    const int backing = sheet == Sheet::BlackBacking ? 15 : 250;
    const int32_t stroke = std::max(1, dpi / 75);
    const double lineHeight = 2.5 * mm;
    const double linePitch = 4.0 * mm;
    uint32_t seed = 11;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const double top = 10 * mm + (x - 10 * mm) * t;
            const double bottom = top + 277 * mm;
            const bool across = x >= 10 * mm && x < 200 * mm;
            int v = backing;
            if (across && y >= top && y < bottom) {
                v = 230;
                const double u = x - 10 * mm;  // in the sheet's own frame
                const double w = y - top;
                if (text && u >= 20 * mm && u < 170 * mm && w >= 20 * mm && w < 257 * mm &&
                    std::fmod(w - 20 * mm, linePitch) < lineHeight) {
                    const auto line = int32_t((w - 20 * mm) / linePitch);
                    const auto col = int32_t(u);
                    const bool inWord = (col + line * 97) % (dpi * 2 / 3) < dpi / 2;
                    if (inWord && ((col + line * 37) / stroke) % 5 < 2) {
                        v = 30;
                    }
                }
            } else if (across && sheet == Sheet::ShadowBelow && y >= bottom && y < bottom + shadow) {
                v = 60;
            } else if (across && sheet == Sheet::ShadowAbove && y >= top - shadow && y < top) {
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

// Arguments: dpi, colour, text.
const Page& pageOf(const benchmark::State& state, Sheet sheet) {
    return a4(int32_t(state.range(0)), state.range(1) != 0, state.range(2) != 0, sheet);
}

::CImg::tagIMGSET imgset(const Page& p, const uint8_t* px, int32_t lines) {
    return ::CImg::tagIMGSET{const_cast<uint8_t*>(px), p.width, lines, p.sync(), p.dpi, p.dpi,
                             8 * p.channels,           0};
}

void setCounters(benchmark::State& state, const Page& p) {
    state.counters["Mlines/s"] =
        benchmark::Counter(double(state.iterations()) * p.height / 1e6, benchmark::Counter::kIsRate);
}

// --- Simplex ----------------------------------------------------------------------

CDetectSize3::tagOPTION simplexOption() {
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

void simplex(benchmark::State& state, bool withResult) {
    const Page& p = pageOf(state, Sheet::ShadowBelow);
    for (auto _ : state) {
        CDetectSize3 d;
        CDetectSize3::tagOPTION opt = simplexOption();
        ::CImg::tagIMGSET set = imgset(p, p.px.data(), kBand);
        if (d.Initialize(set, opt) != 0) {
            state.SkipWithError("Initialize failed");
            break;
        }
        for (int32_t y = 0; y < p.height; y += kBand) {
            set = imgset(p, p.px.data() + size_t(y) * size_t(p.sync()), std::min(kBand, p.height - y));
            d.piece(set);
        }
        if (withResult) {
            CDetectSize3::tagDETECTSIZEINFO info{};
            info.cbsize = CDetectSize3::kDetectSizeInfoSize;
            CDetectSize3::tagOPTION ro = simplexOption();
            d.result(info, ro);
            benchmark::DoNotOptimize(info);
        }
        benchmark::DoNotOptimize(d.edgePoints(0).data());
    }
    setCounters(state, p);
}

void simplexScan(benchmark::State& state) {
    simplex(state, false);
}

void simplexPage(benchmark::State& state) {
    simplex(state, true);
}

// --- Duplex -----------------------------------------------------------------------

CDetectSizeWithDuplex2::tagOPTION duplexOption() {
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.cbsize = CDetectSizeWithDuplex2::kOptionSize;
    o.duplex_edge_th[0] = o.duplex_edge_th[1] = 40;
    o.duplex_br_th[0] = o.duplex_br_th[1] = 100;
    return o;
}

void duplexScan(benchmark::State& state) {
    const Page& front = pageOf(state, Sheet::ShadowBelow);
    const Page& back = pageOf(state, Sheet::ShadowAbove);
    for (auto _ : state) {
        CDetectSizeWithDuplex2 d;
        if (d.Initialize(imgset(front, nullptr, front.height), imgset(back, nullptr, back.height),
                         duplexOption(), false) != 0) {
            state.SkipWithError("Initialize failed");
            break;
        }
        for (int32_t y = 0; y < front.height; y += kBand) {
            const int32_t lines = std::min(kBand, front.height - y);
            const size_t at = size_t(y) * size_t(front.sync());
            d.piece(imgset(front, front.px.data() + at, lines), imgset(back, back.px.data() + at, lines));
        }
        d.last(::CImg::tagIMGSET{}, ::CImg::tagIMGSET{});
        benchmark::DoNotOptimize(d.runner().filterA().m_edge.data());
    }
    setCounters(state, front);
}

// --- Side edge --------------------------------------------------------------------

tagVUMIMAGEINFO record(const Page& p, const uint8_t* px, int32_t lines) {
    tagVUMIMAGEINFO r{};
    r.ulSize = Vum::kImageInfoSize;
    r.lpImage = const_cast<uint8_t*>(px);
    r.lWidth = p.width;
    r.lHeight = lines;
    r.lSync = p.sync();
    r.tImageSize = uint32_t(size_t(r.lSync) * size_t(lines));
    r.lBps = 8;
    r.lSpp = p.channels;
    r.ulRGBOrder = Vum::PIXEL_ORDER;
    r.lXResolution = p.dpi;
    r.lYResolution = p.dpi;
    return r;
}

void sideEdgeScan(benchmark::State& state) {
    const Page& p = pageOf(state, Sheet::BlackBacking);
    CDetectSlantAndSize_SideEdge::tagOPTION opt{};
    opt.cbsize = 76;
    opt.brightLevel = 50;
    opt.minRun = 2000;
    opt.sideMargin = 1500;
    for (auto _ : state) {
        CDetectSlantAndSize_SideEdge d;
        const tagVUMIMAGEINFO page = record(p, nullptr, p.height);
        if (d.Initialize(&page, &opt) != 0) {
            state.SkipWithError("Initialize failed");
            break;
        }
        for (int32_t y = 0; y < p.height; y += kBand) {
            const tagVUMIMAGEINFO band =
                record(p, p.px.data() + size_t(y) * size_t(p.sync()), std::min(kBand, p.height - y));
            d.Image(&band);
        }
        benchmark::DoNotOptimize(d.GetTopEdge());
    }
    setCounters(state, p);
}

// --- The peer loop ----------------------------------------------------------------

// Every line from `distance` on compared with the line `distance` above it: absdiff,
// then threshold. With `green` a colour page's green samples are taken out line by
// line into a ring first.
void peerLoop(const Page& p, int32_t distance, bool green, cv::Mat& diff, cv::Mat& mask, cv::Mat& ring) {
    const cv::Mat page(p.height, p.width, p.channels == 3 ? CV_8UC3 : CV_8UC1,
                       const_cast<uint8_t*>(p.px.data()));
    if (!green || p.channels == 1) {
        for (int32_t y = distance; y < p.height; ++y) {
            cv::absdiff(page.row(y - distance), page.row(y), diff);
            cv::threshold(diff, mask, 10, 255, cv::THRESH_BINARY);
        }
        return;
    }
    const int32_t slots = distance + 1;
    ring.create(slots, p.width, CV_8UC1);
    for (int32_t y = 0; y < p.height; ++y) {
        cv::Mat line = ring.row(y % slots);
        cv::extractChannel(page.row(y), line, 1);
        if (y >= distance) {
            cv::absdiff(ring.row((y - distance) % slots), line, diff);
            cv::threshold(diff, mask, 10, 255, cv::THRESH_BINARY);
        }
    }
}

void peerSimplex(benchmark::State& state) {
    cv::setNumThreads(1);
    const Page& p = pageOf(state, Sheet::ShadowBelow);
    const int32_t distance = p.dpi * 15 / 254 - 1;  // the detector's window of N lines
    cv::Mat diff, mask, ring;
    for (auto _ : state) {
        peerLoop(p, distance, true, diff, mask, ring);
        benchmark::DoNotOptimize(mask.data);
    }
    setCounters(state, p);
}

void peerDuplex(benchmark::State& state) {
    cv::setNumThreads(1);
    const Page& front = pageOf(state, Sheet::ShadowBelow);
    const Page& back = pageOf(state, Sheet::ShadowAbove);
    const int32_t distance = 5 * ((front.dpi + 149) / 150);  // the filters' reach: 5 cells of 150 dpi
    cv::Mat diff, mask, ring;
    for (auto _ : state) {
        peerLoop(front, distance, true, diff, mask, ring);
        peerLoop(back, distance, true, diff, mask, ring);
        benchmark::DoNotOptimize(mask.data);
    }
    setCounters(state, front);
}

void peerSideEdge(benchmark::State& state) {
    cv::setNumThreads(1);
    const Page& p = pageOf(state, Sheet::BlackBacking);
    cv::Mat diff, mask, ring;
    for (auto _ : state) {
        peerLoop(p, 1, false, diff, mask, ring);
        benchmark::DoNotOptimize(mask.data);
    }
    setCounters(state, p);
}

// --- Floors -----------------------------------------------------------------------

void floorOne(benchmark::State& state) {
    ztq::bench::copyFloor(state, pageOf(state, Sheet::ShadowBelow).bytes());
}

void floorTwo(benchmark::State& state) {
    ztq::bench::copyFloor(state, 2 * pageOf(state, Sheet::ShadowBelow).bytes());
}

void pages(benchmark::internal::Benchmark* b, bool empty) {
    b->ArgNames({"dpi", "colour", "text"});
    for (const int64_t dpi : {300, 600}) {
        for (const int64_t colour : {0, 1}) {
            if (empty) {
                b->Args({dpi, colour, 0});
            }
            b->Args({dpi, colour, 1});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

void withEmpty(benchmark::internal::Benchmark* b) {
    pages(b, true);
}

void textOnly(benchmark::internal::Benchmark* b) {
    pages(b, false);
}

}  // namespace

BENCHMARK(simplexScan)->Name("EdgeScan@ours")->Apply(withEmpty);
BENCHMARK(peerSimplex)->Name("EdgeScan@opencv")->Apply(withEmpty);
BENCHMARK(floorOne)->Name("EdgeScan@memcpy")->Apply(withEmpty);
BENCHMARK(simplexPage)->Name("DetectPage@ours")->Apply(textOnly);
BENCHMARK(peerSimplex)->Name("DetectPage@opencv")->Apply(textOnly);
BENCHMARK(floorOne)->Name("DetectPage@memcpy")->Apply(textOnly);
BENCHMARK(duplexScan)->Name("DuplexScan@ours")->Apply(textOnly);
BENCHMARK(peerDuplex)->Name("DuplexScan@opencv")->Apply(textOnly);
BENCHMARK(floorTwo)->Name("DuplexScan@memcpy")->Apply(textOnly);
BENCHMARK(sideEdgeScan)->Name("SideEdgeScan@ours")->Apply(textOnly);
BENCHMARK(peerSideEdge)->Name("SideEdgeScan@opencv")->Apply(textOnly);
BENCHMARK(floorOne)->Name("SideEdgeScan@memcpy")->Apply(textOnly);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
