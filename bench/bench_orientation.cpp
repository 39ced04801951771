// Text-orientation detection of a printed A4 page at 300 dpi (gray and colour), turned
// by 90 degrees: the pipeline's text-direction step over libqlmcv2.so, which reduces
// the page to 150 dpi gray before Tesseract's orientation detection, against
// Tesseract's orientation detection (PSM_OSD_ONLY, the same osd data) on the page as
// scanned. Both engines are loaded before timing; the memcpy floor copies the page.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TextRender.h"
#include "core/Img.h"
#include "pipeline/TextImageDirection.h"
#include "support/Ratio.h"

namespace {

using Vum::Rastro::CImg;
using Vum::Rastro::CTextImageDirection;

// Each benchmark here takes the samples per pixel as its argument, fetches the matching page from
// one shared pair built on first use, and leaves that page unchanged. The two detectors differ in
// what a timed pass holds: one repeats the step on an image filled once beforehand, the other
// hands the page to Tesseract again on every pass. Both must arrive at 90 degrees or the run is
// marked as skipped, so a time is reported only alongside the right answer.
struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t spp = 1;
    std::vector<uint8_t> px;
};

Page makePage(int32_t spp) {
    ztq::test::TextPageSpec spec;
    spec.width = 2480;
    spec.height = 3508;
    spec.dpi = 300;
    spec.margin = 180;
    const ztq::test::GrayPage gray = ztq::test::turnClockwise(ztq::test::renderTextPage(spec), 90);
    Page p{gray.width, gray.height, spp, {}};
    p.px.reserve(gray.px.size() * size_t(spp));
    for (const uint8_t v : gray.px) {
        for (int32_t c = 0; c < spp; ++c) {
            // Dark blue-green ink on white paper.
            const int32_t ink = 255 - v;
            // With v = 0 the ink is 255 and the samples become 0, 102 and 51; with v = 255 the ink
            // is 0 and all stay 255. A one-sample page only meets c == 0, where the sum gives v
            // back unchanged.
            p.px.push_back(uint8_t(255 - ink * (c == 0 ? 10 : c == 1 ? 6 : 8) / 10));
        }
    }
    return p;
}

const Page& page(int32_t spp) {
    // The first call builds both pages, whichever is asked for, so callers fetch their page ahead
    // of the timed loop.
    static const Page gray = makePage(1);
    static const Page colour = makePage(3);
    return spp == 3 ? colour : gray;
}

void detectOurs(benchmark::State& state) {
    const Page& p = page(int32_t(state.range(0)));
    CImg img;
    if (!img.createImg(p.width, p.height, p.width * p.spp, 8, p.spp, Vum::PIXEL_ORDER, 300, 300)) {
        state.SkipWithError("no page");
        return;
    }
    // One copy fills the whole image because the row length passed to createImg is width * spp,
    // with no padding, just as in px.
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage, p.px.data(), p.px.size());
    CTextImageDirection step("");
    Vum::Rastro::tagTEXTIMAGEDIRECTIONINFO r{Vum::Rastro::kTextImageDirectionInfoSize, 1, 0, 0, 0};
    if (step.setInfo(img, &r) != 0 || step.IP(img) != 0 || step.degrees() != 90) {  // loads the engine
        state.SkipWithError("detection failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(step.IP(img));
    }
}

void detectTesseract(benchmark::State& state) {
    const Page& p = page(int32_t(state.range(0)));
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(QLMC_SYSTEM_TESSDATA, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        state.SkipWithError("no orientation data");
        return;
    }
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    // Starts at an impossible angle, so a detection that never writes its result fails the check
    // after the loop.
    int degrees = -1;
    for (auto _ : state) {
        // The image is set on each pass because Clear() below drops it along with the results; the
        // resolution belongs to the current image and so has to follow SetImage.
        api->SetImage(p.px.data(), p.width, p.height, p.spp, p.width * p.spp);
        api->SetSourceResolution(300);
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        benchmark::DoNotOptimize(
            api->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence));
        api->Clear();
    }
    if (degrees != 90) {
        state.SkipWithError("Tesseract found another angle");
    }
    api->End();
}

void detectFloor(benchmark::State& state) {
    ztq::bench::copyFloor(state, page(int32_t(state.range(0))).px.size());
}

void pages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"spp"})->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(detectOurs)->Name("text_orientation@ours")->Apply(pages);
BENCHMARK(detectTesseract)->Name("text_orientation@tesseract")->Apply(pages);
BENCHMARK(detectFloor)->Name("text_orientation@memcpy")->Apply(pages);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
