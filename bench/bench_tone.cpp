// Tone and colour conversion of a 300 dpi A4 page, the way the model chain runs them
// on every colour page: the library's steps (CSRGBConversion, CGRC, CColorToGray)
// against OpenCV on the same pixels, single-threaded (cv::setNumThreads(1)):
//   tone       CGRC's three tables        cv::LUT with a three-channel table, in place
//   srgb       the feeder matrix          cv::transform with the same matrix / 1024, in place
//   srgb_tone  both, in chain order       cv::transform then cv::LUT
//   tone_gray  CGRC on a gray page        cv::LUT, one channel, in place
//   to_gray    CColorToGray (new page)    cv::cvtColor RGB2GRAY into a new Mat
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/Img.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/GRC.h"
#include "support/Ratio.h"

namespace {

using Vum::Rastro::CImg;

// Builds a synthetic colour page and a gray page once, then runs each tone or colour step on them
// through the library and through OpenCV. The OpenCV side works on a Mat laid over a CImg's pixels
// and takes its lookup table and matrix from the library, so both sides apply the same conversion
// data. Steps, tables and matrices are prepared before the timed loops. Tone and matrix runs feed
// each result into the next iteration, while the gray conversions start from the colour page every
// time.
constexpr int32_t kWidth = 2480;
constexpr int32_t kHeight = 3508;

// A scanned-looking page: off-white paper with a slight tint, rows of dark text
// strokes, and a photograph-like block of smooth colour gradients.
CImg makePage(int32_t spp) {
    CImg img;
    img.createImg(kWidth, kHeight, 8, spp, Vum::PIXEL_ORDER, 300, 300);
    Vum::tagIMAGEINFO& h = *static_cast<Vum::tagIMAGEINFO*>(img);
    uint32_t seed = 99;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = h.lpImage + size_t(y) * size_t(h.lSync);
        for (int32_t x = 0; x < kWidth; ++x) {
            // The seed advances for each pixel whatever its region, so the colour and gray pages
            // see the same jitter, 0 to 7 from the top three bits.
            seed = seed * 1664525u + 1013904223u;
            const int jitter = int(seed >> 29);
            int rgb[3] = {240 + jitter, 236 + jitter, 228 + jitter};
            if (y > 2400 && y < 3300 && x > 300 && x < 2180) {
                // The bounds keep these gradients within a byte: x = 1240 gives 940 * 255 / 1880 =
                // 127 for the first channel and 255 - 63 = 192 for the third.
                rgb[0] = (x - 300) * 255 / 1880;
                rgb[1] = (y - 2400) * 255 / 900;
                rgb[2] = 255 - rgb[0] / 2;
            } else if (y > 300 && y < 2300 && y % 60 < 34 && (x * 3 + y) % 23 < 7) {
                // The stroke test darkens 7 of every 23 neighbouring pixels in the first 34 rows
                // of each 60, and adding y slants the strokes.
                rgb[0] = rgb[1] = rgb[2] = 25 + jitter;
            }
            for (int32_t c = 0; c < spp; ++c) {
                // A gray page takes the second channel, so it equals that channel of the colour
                // page.
                row[size_t(x) * size_t(spp) + size_t(c)] = uint8_t(spp == 1 ? rgb[1] : rgb[c]);
            }
        }
    }
    return img;
}

// The first call builds both pages, whichever is asked for. A value other than 3 selects the gray
// one.
const CImg& page(int32_t spp) {
    static const CImg colour = makePage(3);
    static const CImg gray = makePage(1);
    return spp == 3 ? colour : gray;
}

// The Mat borrows the pixels without owning them, so img must outlive it and keep its buffer.
// Passing lSync as the step lets rows carry padding.
cv::Mat matOf(CImg& img) {
    Vum::tagIMAGEINFO& h = *static_cast<Vum::tagIMAGEINFO*>(img);
    return cv::Mat(h.lHeight, h.lWidth, h.lSpp == 3 ? CV_8UC3 : CV_8UC1, h.lpImage, size_t(h.lSync));
}

Vum::Rastro::tagGRCINFO toneRecord() {
    Vum::Rastro::tagGRCINFO r{};
    r.ulSize = Vum::Rastro::kGRCInfoSize;
    r.ucBrightness = 140;
    r.ucContrast = 150;
    return r;
}

// The tone step with the tables of a colour or gray page.
Vum::Rastro::CGRC& toneStep(int32_t spp) {
    // Colour and gray each keep their own step, so preparing one does not disturb the other. Each
    // call sets the mode and the record again, which is why callers do it before timing.
    static Vum::Rastro::CGRC steps[2];
    Vum::Rastro::CGRC& step = steps[spp == 3 ? 1 : 0];
    step.setMode(spp == 3 ? Vum::Rastro::COLORMODE_COLOR : Vum::Rastro::COLORMODE_GRAY, false, false);
    CImg none;
    Vum::Rastro::tagGRCINFO r = toneRecord();
    step.setInfo(none, &r);
    return step;
}

// The same tables as OpenCV lookup tables.
cv::Mat toneLut(int32_t spp) {
    const Vum::Rastro::tagGRCINFO& r = toneStep(spp).Info();
    if (spp == 1) {
        // The const_cast only satisfies the Mat constructor; clone() then gives the table its own
        // memory, independent of the step.
        return cv::Mat(1, 256, CV_8UC1, const_cast<uint8_t*>(r.ucGrayTable)).clone();
    }
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        // The red table goes to channel 0 because the pages are in RGB order, not OpenCV's
        // customary BGR.
        lut.at<cv::Vec3b>(i) = cv::Vec3b(r.ucRedTable[i], r.ucGreenTable[i], r.ucBlueTable[i]);
    }
    return lut;
}

Vum::Rastro::ZTQ417::CSRGBConversion& srgbStep() {
    static Vum::Rastro::ZTQ417::CSRGBConversion step;
    // The static initialiser runs the setup once, on the first call. It must follow step, which
    // the lambda uses without a capture.
    static const bool ready = [] {
        CImg none;
        Vum::Rastro::ZTQ417::tagSRGBCONVERSIONINFO r{Vum::Rastro::ZTQ417::kSRGBConversionInfoSize, 0, {}};
        return step.setInfo(none, &r) == 0;
    }();
    (void)ready;
    return step;
}

cv::Mat srgbMatrix() {
    int32_t m[3][3];
    Vum::Rastro::ZTQ417::getSRGBMatrixFeeder(m, 0);
    cv::Mat f(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The integers are fixed point with 1024 as 1.0, so 512 becomes 0.5. Row r holds the
            // weights for output channel r, as cv::transform expects.
            f.at<float>(r, c) = float(m[r][c]) / 1024.f;
        }
    }
    return f;
}

void setCounters(benchmark::State& state) {
    // One iteration adds 2480 * 3508 / 1e6, about 8.7 megapixels, and kIsRate divides the total by
    // the elapsed time.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void toneOurs(benchmark::State& state) {
    const int32_t spp = int32_t(state.range(0));
    CImg img = page(spp);
    Vum::Rastro::CGRC& step = toneStep(spp);
    for (auto _ : state) {
        if (step.GRC(img) != 0) {
            state.SkipWithError("tone failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage);
    }
    setCounters(state);
}

void toneOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const int32_t spp = int32_t(state.range(0));
    CImg img = page(spp);
    cv::Mat m = matOf(img);
    const cv::Mat lut = toneLut(spp);
    for (auto _ : state) {
        // Source and destination agree in size and type, so OpenCV keeps the buffer and writes
        // straight into img's pixels.
        cv::LUT(m, lut, m);
        benchmark::DoNotOptimize(m.data);
    }
    setCounters(state);
}

void srgbOurs(benchmark::State& state) {
    CImg img = page(3);
    auto& step = srgbStep();
    for (auto _ : state) {
        step.SRGBConversion(img);
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage);
    }
    setCounters(state);
}

void srgbOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    CImg img = page(3);
    cv::Mat m = matOf(img);
    const cv::Mat matrix = srgbMatrix();
    for (auto _ : state) {
        cv::transform(m, m, matrix);
        benchmark::DoNotOptimize(m.data);
    }
    setCounters(state);
}

void srgbToneOurs(benchmark::State& state) {
    CImg img = page(3);
    auto& srgb = srgbStep();
    Vum::Rastro::CGRC& tone = toneStep(3);
    for (auto _ : state) {
        // The matrix mixes channels and the tables act on each channel alone, so the two steps
        // cannot be swapped in general; the OpenCV run keeps the same order.
        srgb.SRGBConversion(img);
        tone.GRC(img);
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage);
    }
    setCounters(state);
}

void srgbToneOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    CImg img = page(3);
    cv::Mat m = matOf(img);
    const cv::Mat matrix = srgbMatrix();
    const cv::Mat lut = toneLut(3);
    for (auto _ : state) {
        cv::transform(m, m, matrix);
        cv::LUT(m, lut, m);
        benchmark::DoNotOptimize(m.data);
    }
    setCounters(state);
}

void toGrayOurs(benchmark::State& state) {
    Vum::Rastro::CColorToGray step;
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion leaves a gray page in img, so each iteration needs a colour page again,
        // fetched with the clock stopped.
        CImg img = page(3);
        state.ResumeTiming();
        if (step.ColorToGray(img) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage);
    }
    setCounters(state);
}

void toGrayOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    CImg img = page(3);
    const cv::Mat m = matOf(img);
    for (auto _ : state) {
        // Declared inside the loop so that every iteration allocates a new result; a Mat kept
        // outside would reuse its buffer.
        cv::Mat gray;
        cv::cvtColor(m, gray, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(gray.data);
    }
    setCounters(state);
}

// The page's bytes copied: the floor of every step. state.range(0): samples a pixel.
void floorPage(benchmark::State& state) {
    ztq::bench::copyFloor(state, size_t(kWidth) * kHeight * size_t(state.range(0)));
}

// The colour page's bytes copied, for the steps that take no arguments.
void floorColour(benchmark::State& state) {
    ztq::bench::copyFloor(state, size_t(kWidth) * kHeight * 3);
}

void ms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Arg becomes state.range(0), here the samples per pixel, and is appended to the reported name.
// Benchmarks registered without Arg must not read range(0), hence the separate floorColour.
BENCHMARK(toneOurs)->Name("tone@ours")->Arg(3)->Apply(ms);
BENCHMARK(toneOpenCV)->Name("tone@opencv")->Arg(3)->Apply(ms);
BENCHMARK(floorPage)->Name("tone@memcpy")->Arg(3)->Apply(ms);
BENCHMARK(srgbOurs)->Name("srgb@ours")->Apply(ms);
BENCHMARK(srgbOpenCV)->Name("srgb@opencv")->Apply(ms);
BENCHMARK(floorColour)->Name("srgb@memcpy")->Apply(ms);
BENCHMARK(srgbToneOurs)->Name("srgb_tone@ours")->Apply(ms);
BENCHMARK(srgbToneOpenCV)->Name("srgb_tone@opencv")->Apply(ms);
BENCHMARK(floorColour)->Name("srgb_tone@memcpy")->Apply(ms);
BENCHMARK(toneOurs)->Name("tone_gray@ours")->Arg(1)->Apply(ms);
BENCHMARK(toneOpenCV)->Name("tone_gray@opencv")->Arg(1)->Apply(ms);
BENCHMARK(floorPage)->Name("tone_gray@memcpy")->Arg(1)->Apply(ms);
BENCHMARK(toGrayOurs)->Name("to_gray@ours")->Apply(ms);
BENCHMARK(toGrayOpenCV)->Name("to_gray@opencv")->Apply(ms);
BENCHMARK(floorColour)->Name("to_gray@memcpy")->Apply(ms);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
