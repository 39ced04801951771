// One 300 dpi A4 page of English text (FreeType, DejaVu Serif) to a searchable PDF:
// libqlmcv2.so's document calls with the English text layer (the recogniser loaded by
// the mode call, JPEG at quality 75), against Tesseract's own PDF renderer in this
// process (TessPDFRenderer over the same page as PNG, same language, loaded each time
// as well) and Debian's ocrmypdf run on that PNG (--image-dpi 300, plain PDF output).
// File sizes are given as the counter KiB.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Qlmc.h"
#include "TextRender.h"
#include "support/Ratio.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = 300;

const ztq::test::GrayPage& textPage() {
    static const ztq::test::GrayPage page = ztq::test::renderTextPage({2480, 3508, kDpi, 11, 240, 0});
    return page;
}

struct Folder : ztq::bench::TempFolder {
    Folder() : TempFolder("bench_ocr") {}
};

// The page as an 8-bit gray PNG at 300 dpi, for the peers.
bool writePng(const fs::path& path) {
    const ztq::test::GrayPage& p = textPage();
    PIX* pix = pixCreate(p.width, p.height, 8);
    if (pix == nullptr) {
        return false;
    }
    for (int32_t y = 0; y < p.height; ++y) {
        l_uint32* line = pixGetData(pix) + size_t(y) * size_t(pixGetWpl(pix));
        for (int32_t x = 0; x < p.width; ++x) {
            SET_DATA_BYTE(line, x, p.at(x, y));
        }
    }
    pixSetResolution(pix, kDpi, kDpi);
    const bool ok = pixWrite(path.c_str(), pix, IFF_PNG) == 0;
    pixDestroy(&pix);
    return ok;
}

double kib(const fs::path& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : double(n) / 1024;
}

void ocrOurs(benchmark::State& state) {
    const ztq::test::GrayPage& p = textPage();
    const QLMCPAGE record{p.px.data(), p.width, p.width, p.height, kDpi, kDpi, QLMC_KIND_GRAY8, 0, 0};
    const QLMCPDFAMODE pdfa{1, 16, QLMC_PDFA_OFF, 0, 0};
    const QLMCQUALITY quality{1, 8, 75};
    Folder folder;
    const fs::path pdf = folder.path / "ours.pdf";
    for (auto _ : state) {
        bool ok = QLMC_exmodeset(QLMC_MODE_NORMAL, 2, 0) == 0 &&
                  QLMC_exopen(pdf.c_str(), QLMC_OPEN_DOCUMENT_OCR, 0) == 0;
        if (!ok) {
            state.SkipWithError("document calls failed (tesseract-ocr-eng: scripts/setup-deps)");
            return;
        }
        ok = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa) == 0 &&
             QLMC_submodeset(QLMC_SUBMODE_QUALITY, &quality) == 0 && QLMC_spmake(&record, nullptr) == 0;
        if (QLMC_exclose(0) != 0 || !ok) {
            state.SkipWithError("document calls failed");
            return;
        }
    }
    state.counters["KiB"] = kib(pdf);
}

// A folder holding the page as PNG.
struct PngFolder : Folder {
    fs::path png = path / "page.png";
    bool written = writePng(png);
};

void ocrTesseract(benchmark::State& state) {
    PngFolder folder;
    const fs::path& png = folder.png;
    if (!folder.written) {
        state.SkipWithError("PNG not written");
        return;
    }
    const fs::path base = folder.path / "tesseract";
    for (auto _ : state) {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
        if (api.Init(QLMC_SYSTEM_TESSDATA, "eng") != 0) {
            state.SkipWithError("Tesseract did not load");
            return;
        }
        api.SetPageSegMode(tesseract::PSM_AUTO);
        tesseract::TessPDFRenderer renderer(base.c_str(), api.GetDatapath(), false);
        if (!api.ProcessPages(png.c_str(), nullptr, 0, &renderer)) {
            state.SkipWithError("TessPDFRenderer failed");
            return;
        }
        api.End();
    }
    state.counters["KiB"] = kib(base.string() + ".pdf");
}

void ocrOcrmypdf(benchmark::State& state) {
    PngFolder folder;
    const fs::path& png = folder.png;
    if (!folder.written) {
        state.SkipWithError("PNG not written");
        return;
    }
    const fs::path pdf = folder.path / "ocrmypdf.pdf";
    const std::string command = "ocrmypdf -q -l eng --image-dpi 300 --output-type pdf '" + png.string() +
                                "' '" + pdf.string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ocrmypdf failed (Debian package ocrmypdf: scripts/setup-deps --bench)");
            return;
        }
    }
    state.counters["KiB"] = kib(pdf);
}

}  // namespace

BENCHMARK(ocrOurs)->Name("ocr_a4_page@ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ocrTesseract)
    ->Name("ocr_a4_page@tesseract")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(ocrOcrmypdf)
    ->Name("ocr_a4_page@ocrmypdf")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
