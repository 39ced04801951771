// The streaming preview scaler on whole A4 pages: 300 dpi to the strip thumbnail size
// and to the preview cap, 600 dpi to the strip size, and one enlargement, at 1, 8, 24
// and 48 bits per pixel. Beside it, on the same page: OpenCV's cv::resize (INTER_AREA
// reducing, INTER_LINEAR enlarging, single-threaded; a 1-bit page is unpacked to
// 0/255 first and thresholded at 128 after) and Leptonica (pixScaleAreaMap reducing 8
// and 32 bpp, pixScaleToGray reducing 1 bpp, pixScaleLI enlarging; nothing at 48 bits).
// Ours is timed with the whole protocol (Open, every row sent, every row read, Close).
// "maxdiff" is the largest sample difference between our result and the comparison's
// inside the picture, "maxdiff_edge" on its last column and row (for 1 bit, after
// thresholding theirs; over the common area when sizes differ). Our enlargement puts
// the corner pixels on the corner pixels, OpenCV's and Leptonica's put pixel centres
// on centres, so enlarged stroke edges differ by much; reductions differ by a few
// levels (the smoothed partial weight). Leptonica has no 1-bit linear enlargement.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FG_Zoom.h"
#include "support/Ratio.h"

namespace {

struct Case {
    const char* name;
    int srcWidth, srcHeight, dstWidth, dstHeight;
};

const Case kCases[] = {
    {"strip300", 2480, 3508, 400, 566},
    {"preview300", 2480, 3508, 1000, 1414},
    {"strip600", 4960, 7016, 400, 566},
    {"enlarge", 200, 283, 1000, 1414},
};

size_t RowBytes(int width, int bits) {
    return (size_t(width) * size_t(bits) + 7) / 8;
}

int Spp(int bits) {
    return bits == 1 ? 1 : FG_Zoom_SamplePerPixel(bits);
}

struct Page {
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> px;  // rows of RowBytes(width, bits), 16-bit samples native
    uint8_t* row(int y) { return px.data() + size_t(y) * RowBytes(width, bits); }
};

// White paper with text-like strokes and a picture block, a little noise.
Page MakePage(int width, int height, int bits) {
    Page p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.px.assign(RowBytes(width, bits) * size_t(height), 0);
    uint32_t seed = 7;
    const int spp = Spp(bits);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 28) - 8;
            int v[4] = {};
            if (y > height / 10 && y < height / 3 && x > width / 12 && x < width * 11 / 12) {
                v[0] = (x / 9 + noise) & 0xff;
                v[1] = (y / 4 + noise) & 0xff;
                v[2] = ((x + y) / 13) & 0xff;
            } else if (y > height * 3 / 8 && y % 50 < 30 && (x / 7 + y / 11) % 5 < 2) {
                v[0] = v[1] = v[2] = 20 + noise;
            } else {
                v[0] = v[1] = v[2] = 235 + noise;
            }
            if (bits == 1) {
                if (v[1] >= 128) {
                    row[x >> 3] |= uint8_t(0x80u >> (x & 7));
                }
                continue;
            }
            for (int c = 0; c < spp; ++c) {
                const int s = spp == 1 ? v[1] : v[c];
                if (bits == 48) {
                    const uint16_t w = uint16_t(s * 257 + (noise & 0xff));
                    std::memcpy(row + (size_t(x) * 3 + size_t(c)) * 2, &w, 2);
                } else {
                    row[size_t(x) * size_t(spp) + size_t(c)] = uint8_t(s);
                }
            }
        }
    }
    return p;
}

// The benchmarks of one page run one after the other: keep only the current page.
Page& PageFor(int width, int height, int bits) {
    static Page page;
    if (page.width != width || page.height != height || page.bits != bits) {
        page = Page{};
        page = MakePage(width, height, bits);
    }
    return page;
}

// Our result for the page, rows of RowBytes(dstWidth, bits).
bool ScaleOurs(Page& p, const Case& c, std::vector<uint8_t>& out) {
    const size_t dstRow = RowBytes(c.dstWidth, p.bits);
    out.resize(dstRow * size_t(c.dstHeight));
    FG_Zoom zoom;
    if (zoom.Open(c.dstWidth, c.dstHeight, p.width, p.height, p.bits, kFGZoomTypeBilinear) != kFGZoomOK) {
        return false;
    }
    uint8_t* dst = out.data();
    for (int y = 0; y < p.height; ++y) {
        int r = zoom.Send(p.row(y));
        while (r == kFGZoomOK && zoom.ReadyRows() != 0) {
            r = zoom.Read(dst);
            dst += dstRow;
        }
    }
    zoom.Close();
    return dst == out.data() + out.size();
}

// Samples of our result as integers (1 bit as 0/255), width x spp per row.
std::vector<int> OurSamples(const std::vector<uint8_t>& out, const Case& c, int bits) {
    const int spp = Spp(bits);
    std::vector<int> s(size_t(c.dstWidth) * size_t(spp) * size_t(c.dstHeight));
    const size_t rowBytes = RowBytes(c.dstWidth, bits);
    for (int y = 0; y < c.dstHeight; ++y) {
        const uint8_t* row = out.data() + size_t(y) * rowBytes;
        for (size_t k = 0; k < size_t(c.dstWidth) * size_t(spp); ++k) {
            int v;
            if (bits == 1) {
                v = (row[k >> 3] >> (7 - (k & 7))) & 1 ? 255 : 0;
            } else if (bits == 48) {
                uint16_t w;
                std::memcpy(&w, row + 2 * k, 2);
                v = w;
            } else {
                v = row[k];
            }
            s[size_t(y) * size_t(c.dstWidth) * size_t(spp) + k] = v;
        }
    }
    return s;
}

// Largest sample difference inside (maxdiff) and on the last column and row
// (maxdiff_edge), over the first w x h pixels of both results.
template <typename Theirs>
void SetDiffCounters(benchmark::State& state, const std::vector<int>& ours, const Case& c, int bits, int w,
                     int h, Theirs theirs) {
    const int spp = Spp(bits);
    int inner = 0;
    int edge = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int s = 0; s < spp; ++s) {
                const int o = ours[(size_t(y) * size_t(c.dstWidth) + size_t(x)) * size_t(spp) + size_t(s)];
                int& d = x == c.dstWidth - 1 || y == c.dstHeight - 1 ? edge : inner;
                d = std::max(d, std::abs(theirs(x, y, s) - o));
            }
        }
    }
    state.counters["maxdiff"] = inner;
    state.counters["maxdiff_edge"] = edge;
}

void SetCounters(benchmark::State& state, const Case& c) {
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * c.srcWidth * c.srcHeight / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, Case c, int bits) {
    Page& p = PageFor(c.srcWidth, c.srcHeight, bits);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!ScaleOurs(p, c, out)) {
            state.SkipWithError("scaler failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, c);
    state.counters["ns/srcrow"] = benchmark::Counter(
        double(state.iterations()) * c.srcHeight, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

cv::Mat OpenCVScale(const cv::Mat& src, const Case& c, int bits) {
    const bool enlarge = c.dstWidth > c.srcWidth;
    cv::Mat dst;
    if (bits == 1) {
        // 1-bit page: unpack to 0/255, resize, threshold.
        cv::Mat gray(src.rows, c.srcWidth, CV_8UC1);
        for (int y = 0; y < src.rows; ++y) {
            const uint8_t* in = src.ptr<uint8_t>(y);
            uint8_t* g = gray.ptr<uint8_t>(y);
            for (int x = 0; x < c.srcWidth; ++x) {
                g[x] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            }
        }
        cv::resize(gray, dst, cv::Size(c.dstWidth, c.dstHeight), 0, 0,
                   enlarge ? cv::INTER_LINEAR : cv::INTER_AREA);
        cv::threshold(dst, dst, 127, 255, cv::THRESH_BINARY);
        return dst;
    }
    cv::resize(src, dst, cv::Size(c.dstWidth, c.dstHeight), 0, 0,
               enlarge ? cv::INTER_LINEAR : cv::INTER_AREA);
    return dst;
}

void OpenCV(benchmark::State& state, Case c, int bits) {
    cv::setNumThreads(1);
    Page& p = PageFor(c.srcWidth, c.srcHeight, bits);
    const int type = bits == 48 ? CV_16UC3 : bits == 24 ? CV_8UC3 : CV_8UC1;
    const int cols = bits == 1 ? int(RowBytes(p.width, 1)) : p.width;
    const cv::Mat src(p.height, cols, type, p.px.data());
    cv::Mat dst;
    for (auto _ : state) {
        dst = OpenCVScale(src, c, bits);
        benchmark::DoNotOptimize(dst.data);
    }
    SetCounters(state, c);

    std::vector<uint8_t> out;
    ScaleOurs(p, c, out);
    SetDiffCounters(state, OurSamples(out, c, bits), c, bits, c.dstWidth, c.dstHeight,
                    [&](int x, int y, int s) {
                        const int k = x * Spp(bits) + s;
                        return bits == 48 ? int(dst.ptr<uint16_t>(y)[k]) : int(dst.ptr<uint8_t>(y)[k]);
                    });
}

PIX* ToPix(Page& p) {
    PIX* pix = pixCreate(p.width, p.height, p.bits == 24 ? 32 : p.bits);
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = p.row(y);
        l_uint32* line = data + size_t(y) * size_t(wpl);
        if (p.bits == 24) {
            for (int x = 0; x < p.width; ++x) {
                composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
            }
        } else {
            for (size_t i = 0; i < RowBytes(p.width, p.bits); ++i) {
                SET_DATA_BYTE(line, i, row[i]);
            }
        }
    }
    return pix;
}

PIX* LeptonicaScale(PIX* pix, const Case& c, int bits) {
    const float sx = float(c.dstWidth) / float(c.srcWidth);
    const float sy = float(c.dstHeight) / float(c.srcHeight);
    if (c.dstWidth > c.srcWidth) {
        return pixScaleLI(pix, sx, sy);
    }
    return bits == 1 ? pixScaleToGray(pix, sx) : pixScaleAreaMap(pix, sx, sy);
}

void Leptonica(benchmark::State& state, Case c, int bits) {
    Page& p = PageFor(c.srcWidth, c.srcHeight, bits);
    PIX* pix = ToPix(p);
    PIX* last = nullptr;
    for (auto _ : state) {
        pixDestroy(&last);
        last = LeptonicaScale(pix, c, bits);
        if (last == nullptr) {
            state.SkipWithError("Leptonica refused the scale");
            break;
        }
        benchmark::DoNotOptimize(last);
    }
    SetCounters(state, c);
    if (last != nullptr) {
        std::vector<uint8_t> out;
        ScaleOurs(p, c, out);
        const int w = std::min(c.dstWidth, int(pixGetWidth(last)));
        const int h = std::min(c.dstHeight, int(pixGetHeight(last)));
        const int depth = pixGetDepth(last);
        SetDiffCounters(state, OurSamples(out, c, bits), c, bits, w, h, [&](int x, int y, int s) {
            l_uint32 v = 0;
            pixGetPixel(last, x, y, &v);
            if (depth == 32) {
                return int((v >> (24 - 8 * s)) & 0xff);
            }
            if (depth == 1) {
                return v != 0 ? 255 : 0;
            }
            // Leptonica's set bits are black (gray 0); ours are 255.
            return bits == 1 ? (255 - int(v) >= 128 ? 255 : 0) : int(v);
        });
        state.counters["size_match"] = w == c.dstWidth && h == c.dstHeight && int(pixGetWidth(last)) == w &&
                                       int(pixGetHeight(last)) == h;
    }
    pixDestroy(&last);
    pixDestroy(&pix);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        for (const int bits : {1, 8, 24, 48}) {
            const std::string name = std::string(c.name) + "_" + std::to_string(bits) + "bit";
            benchmark::RegisterBenchmark((name + "@ours").c_str(), Ours, c, bits)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((name + "@opencv").c_str(), OpenCV, c, bits)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (bits != 48 && !(bits == 1 && c.dstWidth > c.srcWidth)) {
                benchmark::RegisterBenchmark((name + "@leptonica").c_str(), Leptonica, c, bits)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    return ztq::bench::runWithRatios(argc, argv);
}
