// Edge emphasis of a 300 dpi A4 page with every kernel, whole or in 256-line bands,
// beside OpenCV filter2D with the same neighbourhood and a slope near the kernel's
// level table (one thread, border replicated), and GaussianBlur 3 x 3 beside the
// softening kernels. Gray pages, colour in line order (three plane filters) and
// interleaved colour.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "VumIp/EdgeFunc.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;

// Paper with noise, a band of fine strokes and a smooth photo patch: sample p of a pixel.
uint8_t sample(int32_t x, int32_t y, int32_t p, uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    int v = 228 + int(seed >> 29) - 4;
    if (y > 400 && y < 2000 && (x % 23 < 3 || y % 31 < 2)) {
        v = 30 + 20 * p;
    } else if (y >= 2200 && y < 3200 && x > 300 && x < 2100) {
        v = (x / 5 + y / 7 + 40 * p) % 256;
    }
    return uint8_t(std::clamp(v, 0, 255));
}

// The page in the layout of the kind: gray, planes per line or interleaved.
const std::vector<uint8_t>& page(uintptr_t kind) {
    static std::vector<uint8_t> pages[6];
    std::vector<uint8_t>& px = pages[kind];
    if (px.empty()) {
        const int32_t spp = kind == kEdgeKindGray ? 1 : 3;
        px.resize(size_t(kWidth) * kHeight * size_t(spp));
        uint32_t seed = 11;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                for (int32_t p = 0; p < spp; ++p) {
                    const size_t at = kind == kEdgeKindPlanes
                                          ? (size_t(y) * 3 + size_t(p)) * kWidth + size_t(x)
                                          : (size_t(y) * kWidth + size_t(x)) * size_t(spp) + size_t(p);
                    px[at] = sample(x, y, p, seed);
                }
            }
        }
    }
    return px;
}

tagVUMIMAGEINFO record(uint8_t* px, uintptr_t kind, int32_t first, int32_t lines) {
    const int32_t sync = kind == kEdgeKindInterleaved ? 3 * kWidth : kWidth;
    const int64_t stride = kind == kEdgeKindPlanes ? 3 * int64_t(sync) : sync;
    return ztq::bench::pageRecord(px + first * stride, kWidth, lines, sync, 8, kind == kEdgeKindGray ? 1 : 3,
                                  kind == kEdgeKindPlanes ? Vum::LINE_ORDER : Vum::PIXEL_ORDER);
}

void setCounters(benchmark::State& state) {
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

// Arguments: kind, code, band height (0: the whole page in one call).
void ours(benchmark::State& state) {
    const auto kind = uintptr_t(state.range(0));
    const auto code = int32_t(state.range(1));
    const int32_t band = state.range(2) != 0 ? int32_t(state.range(2)) : kHeight;
    std::vector<uint8_t> src = page(kind);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        tagEDGEINFO info{kEdgeInfoHandleSize, code, 0, kind};
        int rc = 0;
        if (band >= kHeight) {
            auto s = record(src.data(), kind, 0, kHeight);
            auto d = record(dst.data(), kind, 0, kHeight);
            rc = EdgeFuncEx(&d, &s, &info);
        } else {
            int32_t written = 0;
            for (int32_t y = 0; y < kHeight && rc == 0; y += band) {
                const int32_t lines = std::min(band, kHeight - y);
                auto s = record(src.data(), kind, y, lines);
                auto d = record(dst.data(), kind, written, kHeight - written);
                rc = y == 0                ? EdgeFuncStartEx(&d, &s, &info)
                     : y + lines < kHeight ? EdgeFuncContEx(&d, &s, &info)
                                           : EdgeFuncFinishEx(&d, &s, &info);
                written += d.lHeight;
            }
        }
        ReleaseEdgeFuncHandle(&info);
        if (rc != 0) {
            state.SkipWithError("edge emphasis failed");
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state);
}

// The neighbourhood of a code with slope a: sharpening c + a x (k c - neighbours),
// softening c - a x (k c - neighbours).
cv::Mat kernelFor(uintptr_t kind, int32_t code) {
    if (code >= 1025) {
        const float a = code >= 3073 ? 0.5f : 1.0f;
        cv::Mat k = (cv::Mat_<float>(3, 5) << -2, -1, -1, -1, -2, -1, 2, 12, 2, -1, -2, -1, -1, -1, -2);
        k *= a;
        k.at<float>(1, 2) += 1;
        return k;
    }
    const bool soften = kind == kEdgeKindInterleaved && code >= 513 && code <= 515;
    const float slopes[] = {0,        1.f / 16, 1.f / 16, 1.f / 16, 1.f / 4, 1.f / 2,
                            1.f / 16, 1.f / 8,  1.f / 4,  1.f / 2,  1};
    const float a = soften ? -1.f / 8 : code >= 1 && code <= 10 ? slopes[code] : 1.f / 16;
    return (cv::Mat_<float>(3, 3) << 0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0);
}

template <class Op>
void opencv(benchmark::State& state, Op op) {
    cv::setNumThreads(1);
    const auto kind = uintptr_t(state.range(0));
    std::vector<uint8_t> px = page(kind);
    std::vector<uint8_t> out(px.size());
    std::vector<cv::Mat> src;
    std::vector<cv::Mat> dst;
    if (kind == kEdgeKindPlanes) {
        for (int32_t p = 0; p < 3; ++p) {
            src.emplace_back(kHeight, kWidth, CV_8UC1, px.data() + size_t(p) * kWidth, size_t(3) * kWidth);
            dst.emplace_back(kHeight, kWidth, CV_8UC1, out.data() + size_t(p) * kWidth, size_t(3) * kWidth);
        }
    } else {
        src.emplace_back(kHeight, kWidth, kind == kEdgeKindGray ? CV_8UC1 : CV_8UC3, px.data());
        dst.emplace_back(kHeight, kWidth, kind == kEdgeKindGray ? CV_8UC1 : CV_8UC3, out.data());
    }
    const cv::Mat kernel = kernelFor(kind, int32_t(state.range(1)));
    for (auto _ : state) {
        for (size_t i = 0; i < src.size(); ++i) {
            op(src[i], dst[i], kernel);
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state);
}

void cvFilter2D(benchmark::State& state) {
    opencv(state, [](const cv::Mat& s, cv::Mat& d, const cv::Mat& k) {
        cv::filter2D(s, d, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    });
}

void cvGaussian(benchmark::State& state) {
    opencv(state, [](const cv::Mat& s, cv::Mat& d, const cv::Mat&) {
        cv::GaussianBlur(s, d, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    });
}

// The page's bytes copied: the floor of every kernel. state.range(0): the kind.
void floorCopy(benchmark::State& state) {
    const size_t spp = state.range(0) == int64_t(kEdgeKindGray) ? 1 : 3;
    ztq::bench::copyFloor(state, size_t(kWidth) * kHeight * spp);
}

void kernels(benchmark::internal::Benchmark* b) {
    const int64_t gray = int64_t(kEdgeKindGray);
    const int64_t planes = int64_t(kEdgeKindPlanes);
    const int64_t rgb = int64_t(kEdgeKindInterleaved);
    for (int64_t code :
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1025, 1026, 1027, 1028, 1029, 3073, 3074, 3075, 3076, 3077}) {
        b->Args({gray, code, 0});
    }
    for (int64_t code = 1; code <= 5; ++code) {
        b->Args({planes, code, 0});
        b->Args({rgb, code, 0});
    }
    for (int64_t code = 513; code <= 517; ++code) {
        b->Args({rgb, code, 0});
    }
    // The pipeline's road: bands of 256 lines.
    b->Args({gray, 3, 256});
    b->Args({rgb, 513, 256});
    b->Args({rgb, 517, 256});
    b->Unit(benchmark::kMillisecond);
}

void softening(benchmark::internal::Benchmark* b) {
    for (int64_t code = 513; code <= 515; ++code) {
        b->Args({int64_t(kEdgeKindInterleaved), code, 0});
    }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

// Arguments: kind (1 gray, 3 planes, 5 interleaved), code, band height (0 = whole
// page). The comparisons take the same arguments to pair with ours; they always
// filter the whole page.
BENCHMARK(ours)->Name("Edge@ours")->Apply(kernels);
BENCHMARK(cvFilter2D)->Name("Edge@opencv")->Apply(kernels);
BENCHMARK(cvGaussian)->Name("Edge@opencvGaussian")->Apply(softening);
BENCHMARK(floorCopy)->Name("Edge@memcpy")->Apply(kernels);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
