// Rotating a whole A4 page (300 and 600 dpi, gray and colour) by 1.5 degrees with
// bilinear sampling: the library's rotation in one whole-page call, against OpenCV's
// warpAffine (INTER_LINEAR, constant white border, run single-threaded through
// cv::setNumThreads(1)) and Leptonica's pixRotate (area map, white brought in) on
// the same page and angle (0, 0 for the size: the source's), destination as large as
// the source; the memcpy floor copies the page's bytes.
#include <allheaders.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "VumIp/RotateImage.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"

namespace {

// In degrees, as OpenCV takes it; rotationRecord() and rotateLeptonica() convert it to radians.
constexpr double kAngleDeg = 1.5;

using Page = ztq::bench::DocumentPage;
using ztq::bench::makeDocumentPage;

// Here bpp means bytes per pixel, 1 for gray and 3 for colour, not bits. Any dpi other than 600
// selects the 300 dpi pages and any bpp other than 3 the gray ones. All four pages are built on
// the first call.
const Page& page(int dpi, int bpp) {
    static const Page pages[2][2] = {{makeDocumentPage(300, 1), makeDocumentPage(300, 3)},
                                     {makeDocumentPage(600, 1), makeDocumentPage(600, 3)}};
    return pages[dpi == 600 ? 1 : 0][bpp == 3 ? 1 : 0];
}

void setCounters(benchmark::State& state, const Page& p) {
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * p.width * p.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}

// Describes pixels owned by the caller, with packed rows of width x bpp bytes. The buffer must
// hold the full page and outlive the record.
tagVUMIMAGEINFO record(const Page& p, uint8_t* px) {
    tagVUMIMAGEINFO r{};
    r.ulSize = Vum::kImageInfoSize;
    r.lpImage = px;
    r.lWidth = p.width;
    r.lHeight = p.height;
    r.lSync = p.width * p.bpp;
    r.tImageSize = uint32_t(size_t(r.lSync) * size_t(p.height));
    r.lBps = 8;
    r.lSpp = p.bpp;
    r.dwRGBOrder = Vum::PIXEL_ORDER;
    r.lXResolution = r.lYResolution = 300;
    return r;
}

// Corners of the source area that lands on the destination when the page is turned
// by the angle about its centre.
tagROTATEINFO rotationRecord(const Page& p) {
    // acos(-1) is pi, so 1.5 degrees become about 0.02618 radians.
    const double a = kAngleDeg * std::acos(-1.0) / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double cx = p.width / 2.0;
    const double cy = p.height / 2.0;
    // Turns a destination corner about the page centre and rounds to the nearest whole pixel. On a
    // 2480 x 3508 page (0, 0) lands on (46.3, -31.9), stored as (46, -32). Corners can therefore
    // lie outside the source, and what they cover there has no source pixels.
    const auto at = [&](double x, double y) {
        return Vum::tagPOINT{int32_t(std::lround(cx + (x - cx) * c - (y - cy) * s)),
                             int32_t(std::lround(cy + (x - cx) * s + (y - cy) * c))};
    };
    tagROTATEINFO r{};
    r.ulSize = kRotateInfoSize;
    r.ptLeftTop = at(0, 0);
    // The corners use the full width and height, not the last pixel's index, so they bound the
    // page's area and turn about the same centre, half of each size.
    r.ptRightTop = at(p.width, 0);
    r.ptLeftBottom = at(0, p.height);
    r.ptRightBottom = at(p.width, p.height);
    r.lBitsPerPixel = p.bpp * 8;
    r.lSrcWidth = p.width;
    r.lDstWidth = p.width;
    r.lDstHeight = p.height;
    r.bInterpolate = 1;
    // The whole page goes through in one call, so this single band is also the last.
    r.bLastBand = 1;
    r.dwBackMode = ROTATE_BACK_COLOR;
    // White, to match the border colour of the OpenCV run and the white that Leptonica brings in.
    r.dwColor = 0xFFFFFF;
    return r;
}

void rotateOurs(benchmark::State& state) {
    const Page& p = page(int(state.range(0)), int(state.range(1)));
    // A private copy, because the image record takes a writable pointer and the shared page must
    // stay the same for the other benchmarks.
    std::vector<uint8_t> src = p.px;
    std::vector<uint8_t> dst(p.px.size());
    tagVUMIMAGEINFO s = record(p, src.data());
    tagVUMIMAGEINFO d = record(p, dst.data());
    for (auto _ : state) {
        // Made anew for each call, since RotateImage receives it through a writable pointer. The
        // few sines and roundings are timed but are tiny beside a page of pixels.
        tagROTATEINFO r = rotationRecord(p);
        if (RotateImage(&s, &d, &r) != ROTATE_OK) {
            state.SkipWithError("rotation failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    setCounters(state, p);
}

void rotateOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const Page& p = page(int(state.range(0)), int(state.range(1)));
    const cv::Mat src(p.height, p.width, p.bpp == 3 ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(p.px.data()));
    // Allocated beforehand with the size and type warpAffine will ask for, so it writes here
    // without allocating, just as ours fills a ready buffer.
    cv::Mat dst(p.height, p.width, src.type());
    const cv::Mat m =
        cv::getRotationMatrix2D(cv::Point2f(float(p.width) / 2, float(p.height) / 2), kAngleDeg, 1.0);
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
        benchmark::DoNotOptimize(dst.data);
    }
    setCounters(state, p);
}

// Leptonica keeps a colour pixel in a 32-bit word, so the 3-byte rows cannot be used as they are.
// Setting pixels one by one is slow but leaves the byte order inside the words to the library, and
// it happens before the timing starts. The caller destroys the result.
PIX* toPix(const Page& p) {
    PIX* pix = pixCreate(p.width, p.height, p.bpp == 3 ? 32 : 8);
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.px.data() + size_t(y) * size_t(p.width) * size_t(p.bpp);
        for (int32_t x = 0; x < p.width; ++x) {
            if (p.bpp == 3) {
                uint32_t v = 0;
                composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], &v);
                pixSetPixel(pix, x, y, v);
            } else {
                pixSetPixel(pix, x, y, row[x]);
            }
        }
    }
    return pix;
}

void rotateLeptonica(benchmark::State& state) {
    const Page& p = page(int(state.range(0)), int(state.range(1)));
    PIX* pix = toPix(p);
    const float angle = float(kAngleDeg * std::acos(-1.0) / 180.0);
    for (auto _ : state) {
        // The angle is in radians. Each repetition gets a new image, so allocating and destroying
        // it count in the time, unlike the two runs above that reuse their destination.
        PIX* out = pixRotate(pix, angle, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
    setCounters(state, p);
}

void rotateFloor(benchmark::State& state) {
    // Copies as many bytes as the page holds, about 8.7 MB for 300 dpi gray and twelve times that
    // for 600 dpi colour.
    ztq::bench::copyFloor(state, page(int(state.range(0)), int(state.range(1))).px.size());
}

void pages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dpi", "bpp"});
    for (const int dpi : {300, 600}) {
        for (const int bpp : {1, 3}) {
            // The order is dpi, then bpp, as every benchmark here reads range(0) and range(1).
            b->Args({dpi, bpp});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(rotateOurs)->Name("rotate_page@ours")->Apply(pages);
BENCHMARK(rotateOpenCV)->Name("rotate_page@opencv")->Apply(pages);
BENCHMARK(rotateLeptonica)->Name("rotate_page@leptonica")->Apply(pages);
BENCHMARK(rotateFloor)->Name("rotate_page@memcpy")->Apply(pages);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
