// A 20-page PDF of 300 dpi A4 pages (colour, and 1-bit), written through libqlmcv2.so's
// document calls (JPEG at quality 75, CCITT G4), against a user's route to the same
// document: each page encoded to a file by TurboJPEG (quality 75, 4:2:0) or libtiff
// (one-strip G4 TIFF), then Debian's img2pdf run on the files to wrap them in a PDF.
// Both write into a temporary folder; the page buffers are made before timing.
//
// pdf_peak_memory writes 20 and 200 colour pages in a child process and gives the
// child's peak resident size (counter peak_MiB): a streaming writer's peak does not
// grow with the page count.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Qlmc.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Compares two routes from the same page buffers to a finished PDF, and measures how much memory
// the library route needs. The two timed benchmarks take the page kind as their argument and
// repeat one cached page 20 times, so the content is equal on both sides. writeOurs makes a whole
// document from open to close and is shared by the timing and memory benchmarks. The memory
// benchmark calls it in a forked child, which inherits the page already built by the parent.
constexpr int kPages = 20;
constexpr int kDpi = 300;
constexpr int kQuality = 75;

struct Page {
    int32_t width = 0;
    int32_t height = 0;
    // Bytes per row of px: three per pixel for colour, whole bytes of eight pixels for 1-bit.
    int32_t sync = 0;
    int32_t kind = 0;
    std::vector<uint8_t> px;   // B, G, R for colour; 1 = black for 1-bit
    std::vector<uint8_t> rgb;  // the colour page as R, G, B for the peer
};

Page makeColour() {
    const ztq::bench::DocumentPage d = ztq::bench::makeDocumentPage(kDpi, 3);
    // px and rgb start as equal copies; the loop below swaps the first and third sample of each
    // pixel in px only, leaving rgb in source order.
    Page p{d.width, d.height, d.width * 3, QLMC_KIND_COLOR24, d.px, d.px};
    for (size_t i = 0; i + 2 < p.px.size(); i += 3) {
        std::swap(p.px[i], p.px[i + 2]);
    }
    return p;
}

Page makeBinary() {
    const ztq::bench::DocumentPage d = ztq::bench::makeDocumentPage(kDpi, 1);
    // Rounds up to whole bytes: 2480 pixels need 310 bytes, 2481 need 311.
    Page p{d.width, d.height, (d.width + 7) / 8, QLMC_KIND_BINARY1, {}, {}};
    // All bits start as 0, white here, so the loop only has to set the black ones. Pixel x = 10
    // goes to byte 1 with mask 0x20.
    p.px.assign(size_t(p.sync) * size_t(p.height), 0);
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            if (d.px[size_t(y) * size_t(d.width) + size_t(x)] < 128) {
                p.px[size_t(y) * size_t(p.sync) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return p;
}

const Page& page(int64_t kind) {
    // The first call builds both pages. Every benchmark calls this before its loop, and the memory
    // benchmark before its fork, so the cost falls outside the measurements.
    static const Page colour = makeColour();
    static const Page binary = makeBinary();
    return kind == QLMC_KIND_COLOR24 ? colour : binary;
}

struct Folder : ztq::bench::TempFolder {
    Folder() : TempFolder("bench_pdf") {}
};

bool writeOurs(const fs::path& pdf, const Page& p, int pages) {
    const QLMCPAGE record{p.px.data(), p.sync, p.width, p.height, kDpi, kDpi, p.kind, 0, 0};
    const QLMCPDFAMODE pdfa{1, 16, QLMC_PDFA_OFF, 0, 0};
    const QLMCQUALITY quality{1, 8, kQuality};
    if (QLMC_exmodeset(QLMC_MODE_NORMAL, 0, 0) != 0 || QLMC_exopen(pdf.c_str(), QLMC_OPEN_DOCUMENT, 0) != 0) {
        return false;
    }
    bool ok = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa) == 0 &&
              QLMC_submodeset(QLMC_SUBMODE_QUALITY, &quality) == 0;
    // The same record is passed for each page, so memory that grows with the page count comes from
    // the writer and not from the input. The first failure ends the loop.
    for (int i = 0; ok && i < pages; ++i) {
        ok = QLMC_spmake(&record, nullptr) == 0;
    }
    // The close is evaluated first, so the document is closed after a failed page too, and both
    // results have to be good.
    return QLMC_exclose(0) == 0 && ok;
}

void pdfOurs(benchmark::State& state) {
    const Page& p = page(state.range(0));
    Folder folder;
    for (auto _ : state) {
        if (!writeOurs(folder.path / "ours.pdf", p, kPages)) {
            state.SkipWithError("document calls failed");
            return;
        }
    }
    state.counters["MiB"] = double(fs::file_size(folder.path / "ours.pdf")) / (1 << 20);
}

bool writeJpeg(const fs::path& path, const Page& p, tjhandle tj) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, p.rgb.data(), p.width, p.width * 3, p.height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                    kQuality, 0) != 0) {
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    // A short write counts as failure, as does a file that could not be opened.
    const bool ok = f != nullptr && std::fwrite(jpeg, 1, size, f) == size;
    if (f != nullptr) {
        std::fclose(f);
    }
    tjFree(jpeg);
    return ok;
}

bool writeG4(const fs::path& path, const Page& p) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black, as the page
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> strip = p.px;  // libtiff may code in place
    const auto size = tmsize_t(strip.size());
    // The call returns the number of bytes taken, or -1 on an error, so only the full size counts
    // as success. The close that follows writes the directory and is needed in either case.
    const bool ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), size) == size;
    TIFFClose(tif);
    return ok;
}

void pdfImg2pdf(benchmark::State& state) {
    const Page& p = page(state.range(0));
    Folder folder;
    tjhandle tj = tjInitCompress();
    const bool colour = p.kind == QLMC_KIND_COLOR24;
    const fs::path pdf = folder.path / "img2pdf.pdf";
    for (auto _ : state) {
        // The command is rebuilt on each pass with the output first and then the pages in order,
        // each path quoted for the shell. Encoding the page files is part of the timed work, since
        // a user would have to do it as well.
        std::string command = "img2pdf -o '" + pdf.string() + "'";
        for (int i = 0; i < kPages; ++i) {
            const fs::path file = folder.path / ("page" + std::to_string(i) + (colour ? ".jpg" : ".tif"));
            if (!(colour ? writeJpeg(file, p, tj) : writeG4(file, p))) {
                state.SkipWithError("page encoding failed");
                tjDestroy(tj);
                return;
            }
            command += " '" + file.string() + "'";
        }
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("img2pdf failed (Debian package img2pdf: scripts/setup-deps --bench)");
            // Breaks out instead of returning, so the handle is released below; the encoding
            // failure above returns and therefore releases it itself.
            break;
        }
    }
    tjDestroy(tj);
    // After a failed run there may be no PDF, and file_size would throw on a missing file.
    if (fs::exists(pdf)) {
        state.counters["MiB"] = double(fs::file_size(pdf)) / (1 << 20);
    }
}

void pdfPeakMemory(benchmark::State& state) {
    const int pages = int(state.range(0));
    const Page& p = page(QLMC_KIND_COLOR24);
    Folder folder;
    double peak = 0;
    for (auto _ : state) {
        // Peak resident size is a high-water mark for a whole process. A fresh child for each run
        // keeps the peaks of earlier benchmarks out of the figure. The child leaves through _exit,
        // which runs no destructors, so it does not remove the folder the parent still uses.
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(writeOurs(folder.path / "memory.pdf", p, pages) ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        // A failed fork is tested first, because wait4 with -1 would wait for any child. The exit
        // code is read only once WIFEXITED has shown that the child ended normally and was not
        // killed by a signal.
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("child failed");
            return;
        }
        // Linux reports this field in KiB, so 51200 becomes 50 MiB.
        peak = double(usage.ru_maxrss) / 1024;  // KiB
    }
    state.counters["peak_MiB"] = peak;
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind")
        ->Arg(QLMC_KIND_COLOR24)
        ->Arg(QLMC_KIND_BINARY1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

BENCHMARK(pdfOurs)->Name("pdf_20_pages@ours")->Apply(kinds);
BENCHMARK(pdfImg2pdf)->Name("pdf_20_pages@img2pdf")->Apply(kinds);
// One iteration is enough, as memory is the result here and not time; the arguments 20 and 200 are
// the page counts to compare.
BENCHMARK(pdfPeakMemory)
    ->Name("pdf_peak_memory@ours")
    ->ArgName("pages")
    ->Arg(20)
    ->Arg(200)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
