// The application's page writers on 300 dpi A4 pages (1-bit, 8-bit gray, 24-bit colour),
// each written as the output run writes a page (a file of its own, flushed to disk), against
// the library under it called directly on the same page:
//   PDF  (one page a document) against the bare libqlmcv2 document calls, without and
//        (format 4) with the English text layer,
//   TIFF (G4 or uncompressed)  against libtiff writing the page file,
//   JPEG (step 2, factor 0.8)  against TurboJPEG at quality 80 and a plain file write,
//   PNG                        against OpenCV's imwrite.
// Counter pages_per_s, and pace: pages a second over the 80 sides a minute (1.33 pages a
// second) the scanner feeds, which must stay above 1.
//
// tiff_100_pages: 100 1-bit pages into one multi-page TIFF through the writer's
// concatenation path (each page a child file appended to the first), against libtiff writing
// the same pages as 100 directories of one file, and against libtiff writing 100 page files
// that tiffcp then joins.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "QmkUtilsMethod.h"
#include "foundation/Bundle.h"
#include "imageio/ImageIO.h"
#include "support/DocumentPage.h"
#include "support/Ratio.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
namespace imageio = ztq::imageio;

namespace {

// Times single-page and 100-page output through the application's writers and through the
// libraries' own calls, on identical page content. Pages are built once per format and depth and
// cached, so a benchmark fetches its page before its loop and only encoding and file work is
// timed. The application's side needs a bundle, a controller and a job, which one lazily made
// Writers object holds for all benchmarks; since they share its output settings, each write sets
// the format and text-layer flag again. That object has to be released in main, after the last
// benchmark has run. A failed write marks the benchmark as skipped and ends its loop.
constexpr int kDpi = 300;
constexpr double kScannerPagesPerSecond = 80.0 / 60.0;
constexpr int kMultiPages = 100;

// The values serve as benchmark arguments, as cache and extension indexes and, up to kPng, as the
// file format type given to the output model. kPdfOcr exists only in this program: write() turns
// it into kPdf plus a flag.
enum Format { kPdf = 0, kTiff = 1, kJpeg = 2, kPng = 3, kPdfOcr = 4 };

// The page as the read-back hands it to a writer: 1-bit with 1 = black for PDF and TIFF
// (0 = black for PNG), colour as B, G, R for PDF.
struct Page {
    imageio::PageBitmap bitmap;
    std::vector<uint8_t> rgb;  // colour pages as R, G, B (or gray) for the peers
};

Page makePage(int bpp, bool forPdfOrTiff, bool bgr) {
    const ztq::bench::DocumentPage d = ztq::bench::makeDocumentPage(kDpi, bpp == 24 ? 3 : 1);
    Page p;
    p.bitmap = imageio::PageBitmap::create(d.width, d.height, bpp == 1 ? 1 : 8, bpp == 24 ? 3 : 1).value();
    p.bitmap.setResolution(kDpi, kDpi);
    if (bpp == 1) {
        for (int32_t y = 0; y < d.height; ++y) {
            uint8_t* row = p.bitmap.row(y);
            for (int32_t x = 0; x < d.width; ++x) {
                // Samples below 128 count as black. For PDF and TIFF the black pixels set their
                // bit, for PNG the white ones do, which is what comparing the two flags gives.
                // Pixel x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20. Bits are only set,
                // never cleared, so the bitmap has to start zeroed.
                const bool black = d.px[size_t(y) * size_t(d.width) + size_t(x)] < 128;
                if (black == forPdfOrTiff) {
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                }
            }
        }
    } else {
        // Copies the page in one run, which needs bitmap rows of exactly width times samples
        // bytes, as in d.px.
        std::copy(d.px.begin(), d.px.end(), p.bitmap.data());
        if (bgr) {
            for (size_t i = 0; i + 2 < p.bitmap.byteCount(); i += 3) {
                std::swap(p.bitmap.data()[i], p.bitmap.data()[i + 2]);
            }
        }
    }
    p.rgb = d.px;
    return p;
}

const Page& page(int format, int bpp) {
    // One slot per pair, 25 to a format so that a depth of up to 24 fits: TIFF at 24 bits is slot
    // 1 * 25 + 24 = 49, and the highest possible is 4 * 25 + 24 = 124 of 125. A new format needs a
    // larger first factor. The slots hold pointers, so a returned reference stays valid while
    // others are filled.
    static std::vector<std::unique_ptr<Page>> cache(5 * 25);
    std::unique_ptr<Page>& slot = cache[size_t(format * 25 + bpp)];
    if (!slot) {
        const bool pdf = format == kPdf || format == kPdfOcr;
        slot = std::make_unique<Page>(makePage(bpp, pdf || format == kTiff, pdf));
    }
    return *slot;
}

// The application's side the writers stand on: a bundle naming the page folder, the
// controller with a scanned job of one output, and the output side.
struct Writers {
    // Declared first and therefore destroyed last, after the controller and the output side that
    // work with files inside it.
    ztq::bench::TempFolder folder{"bench_page_writers"};
    std::shared_ptr<qmk::AppMainCntlr> cntlr = std::make_shared<qmk::AppMainCntlr>();
    std::unique_ptr<qmk::AppMainCntlrOutput> output;

    Writers() {
        const fs::path bundle = folder.path / "Bench.app";
        fs::create_directories(bundle / "Contents");
        // The stream is a temporary, closed at the end of this statement, so the plist is complete
        // on disk before the bundle is opened from it below.
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>bench.pagewriters</string>"
               "<key>VUDeviceName</key><string>BenchWriters</string></dict></plist>\n";
        QmkUtilsMethod::setAppBundle(ztq::Bundle::atPath(bundle));
        QmkUtilsMethod::createTmpFolder();
        auto job = std::make_shared<qmk::JobModel>();
        // The job needs at least this one output, because out() takes element 0 without checking
        // the list.
        job->setJobOutputModel_List({std::make_shared<qmk::OutputModel>()});
        cntlr->setTmpCopyJobModel_Scan(job);
        // The output side is built on a reference to the controller, after the job is in place;
        // the controller has to outlive it.
        output = std::make_unique<qmk::AppMainCntlrOutput>(*cntlr);
        out().setCompRate_PDF(2);
        out().setFileOp_OCRLangType(2);
        out().setCompRate_JPEG(2);
    }
    ~Writers() {
        // The output side goes before the page folder is removed, so nothing of it is left when
        // its files disappear.
        output.reset();
        QmkUtilsMethod::removeTmpFolder();
    }

    qmk::OutputModel& out() { return *cntlr->tmpCopyJobModel_Scan()->jobOutputModel_List()[0]; }

    // One page as the output run writes it; false on a raised failure.
    bool write(int format, const Page& p, int bpp, const fs::path& path, int index = 0) {
        // Set on every call, also to false, so that a text-layer run does not carry over into the
        // next plain PDF. The test has to come before format is rewritten to kPdf, which would
        // hide the difference.
        out().setIsAddOCR(format == kPdfOcr);
        if (format == kPdfOcr) {
            format = kPdf;
        }
        out().setFileFormatType(format);
        try {
            switch (format) {
                case kPdf:
                    return output->createPDF().writeToPDF(p.bitmap, bpp, int(p.bitmap.width()),
                                                          int(p.bitmap.height()), kDpi, kDpi, path.string(),
                                                          index, true);
                case kTiff:
                    return output->createTIFF().writeToTIFF(p.bitmap, bpp, path.string(), index, true);
                case kJpeg:
                    return output->createJPEG().writeToJPEG(p.bitmap, path.string(), index);
                default:
                    return output->createPNG().writeToPNG(p.bitmap, path.string(), index);
            }
        } catch (...) {
            // An exception becomes a plain false, which lets the benchmark report a skipped run
            // instead of ending the whole program.
            return false;
        }
    }
};

// Made on first use and dropped before the program's statics go.
std::unique_ptr<Writers> gWriters;

Writers& writers() {
    // Callers come here before their timed loop, so the set-up cost stays out of the figures.
    if (!gWriters) {
        gWriters = std::make_unique<Writers>();
    }
    return *gWriters;
}

const char* extension(int format) {
    // Indexed by Format, so the order has to follow the enum; the second .pdf belongs to kPdfOcr.
    static const char* const names[] = {".pdf", ".tiff", ".jpg", ".png", ".pdf"};
    return names[format];
}

// Rates over the run's real time.
void countPages(benchmark::State& state) {
    // One iteration is one page. kIsRate divides by the elapsed seconds, so 8 pages in 2 seconds
    // give 4 pages_per_s and a pace of 4 / 1.33 = 3.
    const double pages = double(state.iterations());
    state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    state.counters["pace"] = benchmark::Counter(pages / kScannerPagesPerSecond, benchmark::Counter::kIsRate);
}

void pageOurs(benchmark::State& state) {
    const int format = int(state.range(0));
    const int bpp = int(state.range(1));
    const Page& p = page(format, bpp);
    Writers& w = writers();
    const fs::path path = w.folder.path / (std::string("ours") + extension(format));
    for (auto _ : state) {
        if (!w.write(format, p, bpp, path)) {
            state.SkipWithError("the writer raised");
            return;
        }
    }
    countPages(state);
}

// libtiff writing one page file as the writer's file ends up (G4 white-is-zero, or
// uncompressed strips of about 8 KiB), flushed like the writer's atomic write.
bool libtiffPage(TIFF* tif, const Page& p, int bpp) {
    // Writes the tags and pixels of one page into an open file but neither ends the directory nor
    // closes the file. That is left to the caller, so the same code serves single-page files and
    // the 100-directory one. The tags describe the layout and have to be set before the first
    // pixel data goes in.
    const imageio::PageBitmap& b = p.bitmap;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(b.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(b.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp == 1 ? 1 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp == 24 ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (bpp == 1) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // The whole page is one strip, which is why a single write to strip 0 below completes it.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(b.height()));
        // libtiff takes a non-const buffer and may change it while encoding; the copy protects the
        // cached page, which later iterations and benchmarks use again.
        std::vector<uint8_t> strip(b.data(), b.data() + b.byteCount());
        if (TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0) {
            return false;
        }
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bpp == 24 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        // Whole rows that fit in 8192 bytes: a 2480-byte gray row gives 3, a 7440-byte colour row
        // gives 1. Rows longer than 8192 bytes would give 0, hence the lower bound of 1.
        const uint32_t rows = uint32_t(std::max<int64_t>(1, 8192 / b.bytesPerRow()));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        for (int64_t y = 0; y < b.height(); ++y) {
            std::vector<uint8_t> row(b.row(y), b.row(y) + b.bytesPerRow());
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
                return false;
            }
        }
    }
    return true;
}

bool libtiffFile(const fs::path& path, const Page& p, int bpp) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    const bool ok = libtiffPage(tif, p, bpp);
    // Closing writes the pending directory, so it is needed for a readable file; it also runs
    // after a failed page to release the handle.
    TIFFClose(tif);
    return ok;
}

void flush(const fs::path& path) {
    // libtiff and OpenCV have closed the file by now, so it is opened again just to reach fsync,
    // which acts on the file's data whichever descriptor wrote it. Read mode keeps the contents. A
    // file that cannot be opened is passed over silently, so success has to be judged from the
    // write itself.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        ::fsync(::fileno(f));
        std::fclose(f);
    }
}

bool writeBytes(const fs::path& path, const unsigned char* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(data, 1, size, f) == size;
    if (f != nullptr) {
        // fflush first hands the stdio buffer to the kernel, as fsync can only push out what has
        // arrived there. The earlier result stands last in the chain so that both calls run even
        // after a short write.
        ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && ok;
        std::fclose(f);
    }
    return ok;
}

bool qlmcDirect(const fs::path& path, const Page& p, int bpp, bool ocr) {
    const imageio::PageBitmap& b = p.bitmap;
    const int kind = bpp == 1 ? QLMC_KIND_BINARY1 : bpp == 8 ? QLMC_KIND_GRAY8 : QLMC_KIND_COLOR24;
    const QLMCPAGE record{
        b.data(), int32_t(b.bytesPerRow()), int32_t(b.width()), int32_t(b.height()), kDpi, kDpi, kind, 0, 0};
    const QLMCAREA area{0, 0, int32_t(b.width()), int32_t(b.height())};
    const QLMCPDFAMODE pdfa{1, 16, QLMC_PDFA_OFF, 0, 0};
    const QLMCQUALITY quality{1, 8, 75};
    // The calls go in a fixed order: mode, open, the two sub-modes, the page, close. A failure in
    // this first pair returns at once, before there is a document to close.
    if (QLMC_exmodeset(QLMC_MODE_NORMAL, ocr ? 2 : 0, 0) != 0 ||
        QLMC_exopen(path.c_str(), ocr ? QLMC_OPEN_DOCUMENT_OCR : QLMC_OPEN_DOCUMENT, 0) != 0) {
        return false;
    }
    const bool ok = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa) == 0 &&
                    QLMC_submodeset(QLMC_SUBMODE_QUALITY, &quality) == 0 && QLMC_spmake(&record, &area) == 0;
    // The close stands before ok, so the document is closed even when a setting or the page
    // failed, and a failing close makes the result false too.
    return QLMC_exclose(0) == 0 && ok;
}

void pagePeer(benchmark::State& state) {
    const int format = int(state.range(0));
    const int bpp = int(state.range(1));
    const Page& p = page(format, bpp);
    ztq::bench::TempFolder folder("bench_page_peer");
    const fs::path path = folder.path / (std::string("peer") + extension(format));
    // One compressor handle serves all iterations and is made for every format, though only the
    // JPEG case uses it.
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        bool ok = false;
        switch (format) {
            case kPdf:
            case kPdfOcr:
                ok = qlmcDirect(path, p, bpp, format == kPdfOcr);
                break;
            case kTiff:
                ok = libtiffFile(path, p, bpp);
                flush(path);
                break;
            case kJpeg: {
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                const int pf = bpp == 24 ? TJPF_RGB : TJPF_GRAY;
                const int samp = bpp == 24 ? TJSAMP_420 : TJSAMP_GRAY;
                // A pitch of 0 means tightly packed rows. jpeg starts as null, so TurboJPEG
                // allocates the buffer itself and tjFree has to release it on each pass. The file
                // is written only if compression succeeded.
                ok = tjCompress2(tj, p.rgb.data(), int(p.bitmap.width()), 0, int(p.bitmap.height()), pf,
                                 &jpeg, &size, samp, 80, 0) == 0 &&
                     writeBytes(path, jpeg, size);
                tjFree(jpeg);
                break;
            }
            default: {
                // For 1-bit pages the matrix owns fresh 8-bit memory, filled below. For the other
                // depths it is only a view of the cached bitmap, so it must not be written to and
                // needs the page to stay alive.
                const cv::Mat mat =
                    bpp == 1 ? cv::Mat(int(p.bitmap.height()), int(p.bitmap.width()), CV_8UC1)
                             : cv::Mat(int(p.bitmap.height()), int(p.bitmap.width()),
                                       bpp == 24 ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(p.bitmap.data()));
                if (bpp == 1) {
                    // OpenCV has no 1-bit images: the page as 8-bit, written as 1-bit gray by libpng.
                    for (int y = 0; y < mat.rows; ++y) {
                        const uint8_t* src = p.bitmap.row(y);
                        uint8_t* dst = const_cast<uint8_t*>(mat.ptr<uint8_t>(y));
                        for (int x = 0; x < mat.cols; ++x) {
                            // Reverses the packing of makePage: x = 10 tests mask 0x20 in byte 1,
                            // and a set bit, white in a PNG page, becomes 255. This runs inside
                            // the loop and so counts towards the peer's time.
                            dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                        }
                    }
                }
                std::vector<int> params{cv::IMWRITE_PNG_COMPRESSION, 6};
                if (bpp == 1) {
                    params.insert(params.end(), {cv::IMWRITE_PNG_BILEVEL, 1});
                }
                ok = cv::imwrite(path.string(), mat, params);
                flush(path);
                break;
            }
        }
        if (!ok) {
            state.SkipWithError("the peer failed");
            // Leaves the loop rather than the function, so that the compressor handle is still
            // destroyed.
            break;
        }
    }
    tjDestroy(tj);
    countPages(state);
}

// --- 100 pages into one TIFF

void multiOurs(benchmark::State& state) {
    const Page& p = page(kTiff, 1);
    Writers& w = writers();
    w.out().setFileFormatType(kTiff);
    w.out().setFileOp_MultiType_TIFF(0);
    const fs::path path = w.folder.path / "multi.tiff";
    for (auto _ : state) {
        // Each iteration starts a new list of written files and releases it after the last page,
        // so the documents of successive iterations stay separate.
        w.output->initWriteFilePathArray(false);
        for (int i = 0; i < kMultiPages; ++i) {
            // Page 0 is written to the target path, which is then added to the list of written
            // files. Pages 1 to 99 come with an empty path and their index, so that registration
            // has to happen before page 1.
            if (!w.write(kTiff, p, 1, i == 0 ? path : fs::path(), i)) {
                state.SkipWithError("the writer raised");
                return;
            }
            if (i == 0) {
                w.output->writeFiles().addWriteFilePath(path.string());
            }
        }
        w.output->releaseWriteFilePathArray(false, false);
    }
    // The size left by the last iteration, in units of 2^20 bytes, so the three routes can be
    // compared on file size as well as time.
    state.counters["MiB"] = double(fs::file_size(path)) / (1 << 20);
}

void multiLibtiff(benchmark::State& state) {
    const Page& p = page(kTiff, 1);
    ztq::bench::TempFolder folder("bench_multi_libtiff");
    const fs::path path = folder.path / "multi.tiff";
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        bool ok = tif != nullptr;
        for (int i = 0; ok && i < kMultiPages; ++i) {
            // TIFFWriteDirectory ends the current page and begins an empty directory, which is why
            // libtiffPage sets all tags again for each page.
            ok = libtiffPage(tif, p, 1) && TIFFWriteDirectory(tif) != 0;
        }
        if (tif != nullptr) {
            TIFFClose(tif);
        }
        flush(path);
        if (!ok) {
            state.SkipWithError("libtiff failed");
            return;
        }
    }
    state.counters["MiB"] = double(fs::file_size(path)) / (1 << 20);
}

void multiTiffcp(benchmark::State& state) {
    const Page& p = page(kTiff, 1);
    ztq::bench::TempFolder folder("bench_multi_tiffcp");
    const fs::path path = folder.path / "multi.tiff";
    for (auto _ : state) {
        std::string command = "tiffcp";
        for (int i = 0; i < kMultiPages; ++i) {
            const fs::path file = folder.path / ("page" + std::to_string(i) + ".tiff");
            if (!libtiffFile(file, p, 1)) {
                state.SkipWithError("libtiff failed");
                return;
            }
            // The quotes keep a path with spaces together as one shell argument. Sources come in
            // page order and the target goes last, as tiffcp expects.
            command += " '" + file.string() + "'";
        }
        command += " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tiffcp failed (Debian package libtiff-tools)");
            return;
        }
        // Only the joined file is forced to disk; the page files are intermediate and are left to
        // the system.
        flush(path);
    }
    state.counters["MiB"] = double(fs::file_size(path)) / (1 << 20);
}

void pages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "bpp"});
    for (int format : {kPdf, kTiff, kJpeg, kPng}) {
        for (int bpp : {1, 8, 24}) {
            // JPEG has no 1-bit form, so that pair is left out: 4 formats by 3 depths less 1 gives
            // 11 runs, and the text-layer PDF below makes 12.
            if (format != kJpeg || bpp != 1) {
                b->Args({format, bpp});
            }
        }
    }
    b->Args({kPdfOcr, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(pageOurs)->Name("page_write@ours")->Apply(pages);
BENCHMARK(pagePeer)->Name("page_write@library")->Apply(pages);
BENCHMARK(multiOurs)
    ->Name("tiff_100_pages@ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(multiLibtiff)
    ->Name("tiff_100_pages@libtiff")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(multiTiffcp)
    ->Name("tiff_100_pages@tiffcp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    const int status = ztq::bench::runWithRatios(argc, argv);
    // Has to come after the run, as the benchmarks use the object through writers(); the status is
    // kept so that the clean-up cannot affect it.
    gWriters.reset();
    return status;
}
