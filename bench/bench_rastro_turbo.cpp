// The page editor's operations through Rastro_ImageProcess against OpenCV on the
// same pixels, single-threaded (cv::setNumThreads(1)). Ours includes building the
// result object, as the editor pays for it.
//   Live preview, 2000 x 2800 colour (each under 30 ms on the main thread):
//     brightness  "Brightness" 30/20           cv::LUT, three channels, into a new Mat
//     gray        "CvtColor" type 1            cv::cvtColor RGB2GRAY
//     binarize    "Binarize" (gray + Otsu)     cvtColor + threshold OTSU (8-bit result)
//   Apply worker, 300 dpi A4 colour:
//     straighten  2.5 degrees, bilinear        cv::warpAffine INTER_LINEAR, white border
//     quarter     "Rotate" 90                  cv::rotate ROTATE_90_CLOCKWISE
//     thumbnail   "ResCon" to 150 x 212        cv::resize INTER_AREA
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "RastroImage.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"

namespace {

// Rows are packed with no padding, so row y starts at byte y x width x 3. The row copies in
// preview(), the "sync" value in descriptor() and the implied row step in matOf() all depend on
// that.
struct Page {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> px;  // rows of width x 3 bytes
};

// Built on the first call and kept until the program ends, so the views that matOf() and runOurs()
// lay over its pixels stay valid. Every caller asks for the page before its timing loop starts, so
// making it is not measured.
const Page& a4() {
    static const Page page = [] {
        ztq::bench::DocumentPage d = ztq::bench::makeDocumentPage(300, 3);
        return Page{d.width, d.height, std::move(d.px)};
    }();
    return page;
}

// The top-left 2000 x 2800 corner of the A4 page. The source must be at least that large in both
// directions: the copy has no bounds check, and a narrower page would put pixels of the next row
// at the end of each line.
const Page& preview() {
    static const Page page = [] {
        const Page& src = a4();
        Page p{2000, 2800, std::vector<uint8_t>(size_t{2000} * 2800 * 3)};
        // The rows go one at a time because the two row lengths differ: the target advances 6000
        // bytes a row, the source its own width x 3.
        for (int32_t y = 0; y < p.height; ++y) {
            std::memcpy(p.px.data() + size_t(y) * 2000 * 3, src.px.data() + size_t(y) * size_t(src.width) * 3,
                        2000 * 3);
        }
        return p;
    }();
    return page;
}

// "sync" is the row length in bytes, 2000 x 3 = 6000 for the preview page, and has to match the
// packing of Page.
std::string descriptor(const Page& p) {
    return "{\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) +
           ",\"sync\":" + std::to_string(p.width * 3) +
           ",\"bpp\":24,\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}";
}

// The source object is made once, outside the timing, and wraps the page's own bytes. The page is
// shared by the other benchmarks of the same size, so an operation run here must leave its source
// pixels unchanged.
void runOurs(benchmark::State& state, const Page& page, const char* op) {
    RastroImage* src = nullptr;
    if (RastroImage::newRastroImage(&src, const_cast<uint8_t*>(page.px.data()), descriptor(page).c_str()) !=
        0) {
        state.SkipWithError("descriptor refused");
        return;
    }
    for (auto _ : state) {
        RastroImage* dst = nullptr;
        if (Rastro_ImageProcess(src, &dst, op, 0) != 0) {
            // Leaving by break rather than return still reaches the release of src below.
            state.SkipWithError("operation refused");
            break;
        }
        benchmark::DoNotOptimize(dst->data());
        // Released inside the loop, so results do not pile up over the repetitions and the cost of
        // freeing one is part of the time.
        dst->release();
    }
    src->release();
}

// A header over the page's pixels, with no copy and no ownership. The const_cast only satisfies
// the constructor, so use the result as a source, never as a destination.
cv::Mat matOf(const Page& p) {
    return cv::Mat(p.height, p.width, CV_8UC3, const_cast<uint8_t*>(p.px.data()));
}

cv::Mat brightnessLut() {
    cv::Mat lut(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v) {
        // Contrast 20 becomes the factor 1.2 about the fixed point 128, and brightness 30 adds
        // 38.25. So 0 gives 12.65, stored as 13, and 128 gives 166.25, stored as 166; from 202
        // upwards the sum rounds to 255 or more and is held at 255.
        lut.at<uint8_t>(v) = cv::saturate_cast<uint8_t>((v - 128) * 1.2 + 128 + 1.275 * 30);
    }
    return lut;
}

void brightnessOurs(benchmark::State& s) {
    // These two numbers are also written into the formula of brightnessLut(); change both
    // together.
    runOurs(s, preview(), "{\"Brightness\":{\"brightness\":30,\"contrast\":20}}");
}
void brightnessOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(preview());
    const cv::Mat lut = brightnessLut();
    for (auto _ : s) {
        // Declared inside the loop so that each repetition allocates its result, as ours does.
        // Outside it, OpenCV would reuse the buffer after the first pass.
        cv::Mat dst;
        cv::LUT(src, lut, dst);
        benchmark::DoNotOptimize(dst.data);
    }
}

void grayOurs(benchmark::State& s) {
    runOurs(s, preview(), "{\"CvtColor\":{\"type\":1}}");
}
void grayOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(preview());
    for (auto _ : s) {
        cv::Mat dst;
        cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(dst.data);
    }
}

void binarizeOurs(benchmark::State& s) {
    runOurs(s, preview(), "{\"Binarize\":{\"whitezero\":false}}");
}
void binarizeOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(preview());
    for (auto _ : s) {
        cv::Mat gray;
        cv::Mat dst;
        cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
        // With THRESH_OTSU the threshold argument 0 is ignored and the level is computed from the
        // histogram. Otsu needs a single 8-bit channel, hence the gray step first.
        cv::threshold(gray, dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        benchmark::DoNotOptimize(dst.data);
    }
}

void straightenOurs(benchmark::State& s) {
    runOurs(s, a4(),
            "{\"Straighten\":{\"degree\":-2.500000,\"trim_top\":0,\"trim_bottom\":0,\"trim_left\":0,"
            "\"trim_right\":0}}");
}
void straightenOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(a4());
    const cv::Mat m =
        cv::getRotationMatrix2D(cv::Point2f((src.cols - 1) / 2.f, (src.rows - 1) / 2.f), 2.5, 1.0);
    for (auto _ : s) {
        cv::Mat dst;
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(255, 255, 255));
        benchmark::DoNotOptimize(dst.data);
    }
}

void quarterOurs(benchmark::State& s) {
    runOurs(s, a4(), "{\"Rotate\":{\"rotate\":90}}");
}
void quarterOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(a4());
    for (auto _ : s) {
        cv::Mat dst;
        cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(dst.data);
    }
}

void thumbnailOurs(benchmark::State& s) {
    runOurs(s, a4(), "{\"ResCon\":{\"width\":150,\"height\":212,\"xdpi\":72,\"ydpi\":72}}");
}
void thumbnailOpenCV(benchmark::State& s) {
    cv::setNumThreads(1);
    const cv::Mat src = matOf(a4());
    for (auto _ : s) {
        cv::Mat dst;
        cv::resize(src, dst, cv::Size(150, 212), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
}

// Wall-clock time is reported and also decides how many repetitions run.
void ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(brightnessOurs)->Name("brightness@ours")->Apply(ms);
BENCHMARK(brightnessOpenCV)->Name("brightness@opencv")->Apply(ms);
BENCHMARK(grayOurs)->Name("gray@ours")->Apply(ms);
BENCHMARK(grayOpenCV)->Name("gray@opencv")->Apply(ms);
BENCHMARK(binarizeOurs)->Name("binarize@ours")->Apply(ms);
BENCHMARK(binarizeOpenCV)->Name("binarize@opencv")->Apply(ms);
BENCHMARK(straightenOurs)->Name("straighten@ours")->Apply(ms);
BENCHMARK(straightenOpenCV)->Name("straighten@opencv")->Apply(ms);
BENCHMARK(quarterOurs)->Name("quarter@ours")->Apply(ms);
BENCHMARK(quarterOpenCV)->Name("quarter@opencv")->Apply(ms);
BENCHMARK(thumbnailOurs)->Name("thumbnail@ours")->Apply(ms);
BENCHMARK(thumbnailOpenCV)->Name("thumbnail@opencv")->Apply(ms);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
