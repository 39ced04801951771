// The model chains end to end through the exported interface, with the data
// source's usual settings on a 300 dpi A4 colour page: corner detection, crop or
// deskew, colour-gap correction, sRGB, tone and the blank test, from raw line-order
// bands or from JPEG. Each chain runs fed as 2 MiB bands (the role "ours", as the
// data source's reader delivers them) against one whole-page call (the role
// "onecall": the ratio is the cost of the band protocol) and, for the simplex
// chains, against the sum of its steps' equivalents in OpenCV and TurboJPEG run one
// after another on the same sheet (the role "peers", one thread):
//   collection          cv::vconcat of the bands (raw) or tjDecompress2 (JPEG)
//   linear expansion    cv::LUT, in place (raw)
//   corner detection    the green samples' line-to-line absdiff and threshold
//   pixel order         cv::merge of the three planes into a new page (raw)
//   colour gap          cv::LUT to the 5-bit levels, cv::transform into a new page
//   crop                a copy of the output rectangle into a new page
//   deskew              cv::warpAffine (INTER_LINEAR) to the output size
//   sRGB, tone          cv::transform with the matrix, cv::LUT, in place
//   blank test          per channel: cv::adaptiveThreshold, then XOR with the page
//                       shifted by one column and by one row, cv::countNonZero
// Times are per call, that is per side for the simplex chains and per sheet (two
// sides) for the duplex ones. Memory: every operator new of the process is counted;
// the counter peak_pages is the largest heap in use during a call over what was in
// use before its input was made (large buffers the library keeps for reuse not counted as
// in use; the counter kept_MiB gives their total after the run), in units of the input page's pixel bytes (the
// input bands, which the chain takes over, count as one page); peak_MiB is the
// process's peak resident memory, which includes the benchmark's own sheets.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "core/Alloc.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/RastroZTQ417.h"
#include "support/DocumentPage.h"
#include "support/ModelRequest.h"
#include "support/Ratio.h"

// --- Heap accounting ------------------------------------------------------------

namespace heap {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// Out of line: inlined into operator delete, the free would look mismatched.
[[gnu::noinline]] void* take(size_t bytes, size_t align) {
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    } else if (posix_memalign(&p, align, bytes == 0 ? align : bytes) != 0) {
        p = nullptr;
    }
    if (p != nullptr) {
        // Buffers the library keeps for reuse are a bounded cache, not the chain's pages.
        const int64_t now = g_live.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                            int64_t(malloc_usable_size(p)) -
                            int64_t(Vum::Rastro::detail::keptBufferBytes());
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

[[gnu::noinline]] void give(void* p) noexcept {
    if (p != nullptr) {
        g_live.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
        std::free(p);
    }
}

// In use: allocated and not kept for reuse.
int64_t live() {
    return g_live.load() - int64_t(Vum::Rastro::detail::keptBufferBytes());
}

// Starts a reading: the peak restarts from what is in use now.
void start() {
    g_peak.store(live());
}

int64_t peak() {
    return g_peak.load();
}

}  // namespace heap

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

size_t pageBytes() {
    return size_t(sheet().width) * size_t(sheet().height) * 3;
}

void setMemoryCounters(benchmark::State& state, int64_t peak) {
    state.counters["peak_MiB"] = peakMiB();
    state.counters["peak_pages"] = double(peak) / double(pageBytes());
    state.counters["kept_MiB"] = double(Vum::Rastro::detail::keptBufferBytes()) / (1024.0 * 1024.0);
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
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const int64_t before = heap::live();
            std::vector<CImg> bands = jpeg ? jpegBands(whole) : rawBands(false, whole);
            CImg out;
            heap::start();  // the input stays counted; its making's copies do not
            state.ResumeTiming();
            feed(bands, [&](int s, size_t i) {
                rz::tagFILTERSIMPLEXINFO r = request;
                return ztq::test::filterSimplex(s, out, bands[i], &r);
            });
            benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(out)->lpImage);
            state.PauseTiming();
            peak = std::max(peak, heap::peak() - before);
        }
        state.ResumeTiming();
    }
    setMemoryCounters(state, peak);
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
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const int64_t before = heap::live();
            std::vector<CImg> bands = jpeg ? jpegBands(whole) : rawBands(true, whole);
            std::vector<CImg> backs = jpeg ? jpegBands(whole) : std::vector<CImg>{};
            CImg outFront;
            CImg outBack;
            heap::start();  // the input stays counted; its making's copies do not
            state.ResumeTiming();
            feed(bands, [&](int s, size_t i) {
                rz::tagFILTERDUPLEXINFO r = request;
                return ztq::test::filterDuplex(s, outFront, outBack, bands[i], jpeg ? &backs[i] : nullptr,
                                               &r);
            });
            benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(outBack)->lpImage);
            state.PauseTiming();
            peak = std::max(peak, heap::peak() - before);
        }
        state.ResumeTiming();
    }
    // Two sides a sheet: the pages are the sheet's two sides.
    setMemoryCounters(state, peak / 2);
}

// --- The peers' chain ------------------------------------------------------------

struct PeerTables {
    cv::Mat expand;  // the linear expansion
    cv::Mat levels;  // the colour gap's 5-bit levels
    cv::Mat gapGray;
    cv::Mat srgb;
    cv::Mat tone;
    cv::Mat turn;  // the deskew's small rotation
};

const PeerTables& peerTables() {
    static const PeerTables t = [] {
        PeerTables p;
        p.expand.create(1, 256, CV_8UC1);
        p.levels.create(1, 256, CV_8UC1);
        p.tone.create(1, 256, CV_8UC3);
        for (int i = 0; i < 256; ++i) {
            p.expand.at<uint8_t>(i) = uint8_t(std::min(i * 1430 / 1000, 255));
            p.levels.at<uint8_t>(i) = uint8_t(i & ~7);
            const auto v = uint8_t(std::clamp((i - 128) * 150 / 128 + 140, 0, 255));
            p.tone.at<cv::Vec3b>(i) = cv::Vec3b(v, v, v);
        }
        p.gapGray = (cv::Mat_<float>(3, 3) << 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f);
        int32_t m[3][3];
        rz::getSRGBMatrixFeeder(m, 0);
        p.srgb.create(3, 3, CV_32F);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                p.srgb.at<float>(r, c) = float(m[r][c]) / 1024.f;
            }
        }
        p.turn = cv::getRotationMatrix2D(cv::Point2f(float(sheet().width) / 2, float(sheet().height) / 2),
                                         0.5, 1.0);
        return p;
    }();
    return t;
}

// The page detector's work: each green line against the one `distance` lines above.
void peerEdgeScan(const cv::Mat& green) {
    const int32_t distance = kDpi * 15 / 254 - 1;
    cv::Mat diff;
    cv::Mat mask;
    for (int32_t y = distance; y < green.rows; ++y) {
        cv::absdiff(green.row(y - distance), green.row(y), diff);
        cv::threshold(diff, mask, 10, 255, cv::THRESH_BINARY);
    }
    benchmark::DoNotOptimize(mask.data);
}

// The blank test's work: each channel binarised by its neighbourhood, then the
// changes between neighbours counted across and down.
int peerBlankEdges(const cv::Mat& page) {
    cv::Mat channel;
    cv::Mat bin;
    cv::Mat changed;
    int n = 0;
    const int w = page.cols;
    const int h = page.rows;
    for (int c = 0; c < 3; ++c) {
        cv::extractChannel(page, channel, c);
        cv::adaptiveThreshold(channel, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 9, 0);
        cv::bitwise_xor(bin(cv::Rect(0, 0, w - 1, h)), bin(cv::Rect(1, 0, w - 1, h)), changed);
        n += cv::countNonZero(changed);
        cv::bitwise_xor(bin(cv::Rect(0, 0, w, h - 1)), bin(cv::Rect(0, 1, w, h - 1)), changed);
        n += cv::countNonZero(changed);
    }
    return n;
}

// The simplex chain's steps done by the peers, one after another.
void peerChain(benchmark::State& state, bool jpeg, bool deskew) {
    cv::setNumThreads(1);
    const Sheet& sh = sheet();
    const PeerTables& t = peerTables();
    const Vum::tagIMAGEINFO out = output();
    const int32_t lines = int32_t(kChunk / size_t(3 * sh.width));
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cv::Mat> bands;
        if (!jpeg) {
            for (int32_t y = 0; y < sh.height; y += lines) {
                const int32_t n = std::min(lines, sh.height - y);
                bands.push_back(cv::Mat(3 * n, sh.width, CV_8UC1,
                                        const_cast<uint8_t*>(&sh.raw[size_t(3 * y) * size_t(sh.width)]))
                                    .clone());
            }
        }
        state.ResumeTiming();
        cv::Mat page;
        cv::Mat green;
        if (jpeg) {
            page.create(sh.height, sh.width, CV_8UC3);
            if (tjDecompress2(decoder, sh.jpeg.data(), sh.jpeg.size(), page.data, sh.width, 3 * sh.width,
                              sh.height, TJPF_RGB, 0) != 0) {
                state.SkipWithError(tjGetErrorStr2(decoder));
                break;
            }
            cv::extractChannel(page, green, 1);
        } else {
            cv::Mat raw;
            cv::vconcat(bands, raw);
            bands.clear();
            cv::LUT(raw, t.expand, raw);
            cv::Mat planes[3];
            for (int c = 0; c < 3; ++c) {
                planes[c] = cv::Mat(sh.height, sh.width, CV_8UC1, raw.data + size_t(c) * size_t(sh.width),
                                    size_t(3 * sh.width));
            }
            green = planes[1];
            cv::merge(planes, 3, page);
        }
        peerEdgeScan(green);
        cv::Mat levels;
        cv::Mat gapped;
        cv::LUT(page, t.levels, levels);
        cv::transform(levels, gapped, t.gapGray);
        levels.release();
        page.release();
        cv::Mat result;
        if (deskew) {
            cv::warpAffine(gapped, result, t.turn, cv::Size(out.lWidth, out.lHeight), cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT, cv::Scalar::all(255));
        } else {
            result = gapped(cv::Rect(kMargin, kMargin, out.lWidth, out.lHeight)).clone();
        }
        gapped.release();
        cv::transform(result, result, t.srgb);
        cv::LUT(result, t.tone, result);
        benchmark::DoNotOptimize(peerBlankEdges(result));
    }
    tjDestroy(decoder);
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
        benchmark::RegisterBenchmark((std::string(s.name) + "@peers").c_str(),
                                     [s](benchmark::State& st) { peerChain(st, s.jpeg, s.deskew); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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

// Every allocation of the process goes through the accounting above.
void* operator new(size_t n) {
    void* p = heap::take(n, 0);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](size_t n) {
    return operator new(n);
}
void* operator new(size_t n, std::align_val_t a) {
    void* p = heap::take(n, size_t(a));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](size_t n, std::align_val_t a) {
    return operator new(n, a);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return heap::take(n, 0);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return heap::take(n, 0);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return heap::take(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return heap::take(n, size_t(a));
}
void operator delete(void* p) noexcept {
    heap::give(p);
}
void operator delete[](void* p) noexcept {
    heap::give(p);
}
void operator delete(void* p, size_t) noexcept {
    heap::give(p);
}
void operator delete[](void* p, size_t) noexcept {
    heap::give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    heap::give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    heap::give(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    heap::give(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    heap::give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    heap::give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    heap::give(p);
}
