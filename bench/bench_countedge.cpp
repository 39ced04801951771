// CountEdge on a 300 dpi A4 page beside Leptonica doing the same count: the page
// made 1-bit, XORed with itself shifted by one pixel right and one line down
// (pixRasterop + pixXor) and the differences counted (pixCountPixels).
//   Gray, Colour: our method 10 binarisation (three elements for colour) against
//                 pixThresholdToBinary (after pixGetRGBComponent for colour), so
//                 the comparison also carries our heavier binarisation.
//   Binary:       a 1-bit page, the direct analogue of pixXor + pixCountPixels.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <vector>

#include "VumIp/BlankPage.h"
#include "support/DocumentPage.h"
#include "support/PageRecord.h"
#include "support/Ratio.h"

namespace {

// Runs the same edge count through CountEdge and through Leptonica on shared, lazily built pages,
// with a plain copy of the page as the floor. The benchmarks take their pixels from here or from
// bitPage, which thresholds the gray page, and report their speed through setCounters. Both pages
// are built on the first call, whichever is asked for, and kept until exit. The argument is
// samples per pixel: 1 gives gray and any other value gives colour, so callers must handle the
// 1-bit case, argument 0, themselves.
const ztq::bench::DocumentPage& page(int bpp) {
    static const ztq::bench::DocumentPage gray = ztq::bench::makeDocumentPage(300, 1);
    static const ztq::bench::DocumentPage colour = ztq::bench::makeDocumentPage(300, 3);
    return bpp == 1 ? gray : colour;
}

// The gray page thresholded at 128, rows of (width + 7) / 8 bytes.
const std::vector<uint8_t>& bitPage() {
    static const std::vector<uint8_t> bits = [] {
        const auto& g = page(1);
        const int32_t sync = (g.width + 7) / 8;
        // The vector starts zeroed, so only dark pixels need a write and the padding bits at the
        // end of each row stay 0.
        std::vector<uint8_t> b(size_t(sync) * size_t(g.height));
        for (int32_t y = 0; y < g.height; ++y) {
            for (int32_t x = 0; x < g.width; ++x) {
                if (g.px[size_t(y) * size_t(g.width) + size_t(x)] < 128) {
                    // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x80
                    // >> 2 = 0x20.
                    b[size_t(y) * size_t(sync) + size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
                }
            }
        }
        return b;
    }();
    return bits;
}

// Callers build a new record for each CountEdge call, since the counts come back in ulEdgeX and
// ulEdgeY of the same record. The 30-pixel margin must match the box in leptEdges, or the equality
// check in leptBinary fails.
tagCOUNT_EDGE_INFO edgeInfo(int32_t w, int32_t h) {
    tagCOUNT_EDGE_INFO e{};
    e.ulSize = kCountEdgeInfoSize;
    e.ulMethod = 10;
    e.ulParam1 = 128;
    e.ulParam2 = 128;
    e.lLeft = 30;
    e.lTop = 30;
    e.lRight = w - 30;
    e.lBottom = h - 30;
    return e;
}

void setCounters(benchmark::State& state, int32_t w, int32_t h) {
    // The product starts from a double, so iterations times pixels cannot overflow an integer.
    // Colour is counted in pixels, not samples.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}

void oursGray(benchmark::State& state) {
    const int bpp = int(state.range(0));
    // A private copy gives the record a writable pointer without exposing the shared const page.
    std::vector<uint8_t> px = page(bpp).px;
    const int32_t w = page(bpp).width;
    const int32_t h = page(bpp).height;
    tagVUMIMAGEINFO r = ztq::bench::pageRecord(px.data(), w, h, w * bpp, 8, bpp);
    for (auto _ : state) {
        tagCOUNT_EDGE_INFO e = edgeInfo(w, h);
        benchmark::DoNotOptimize(CountEdge(&r, &e));
        benchmark::DoNotOptimize(e.ulEdgeX + e.ulEdgeY);
    }
    setCounters(state, w, h);
}

void oursBinary(benchmark::State& state) {
    std::vector<uint8_t> px = bitPage();
    const int32_t w = page(1).width;
    const int32_t h = page(1).height;
    tagVUMIMAGEINFO r = ztq::bench::pageRecord(px.data(), w, h, (w + 7) / 8, 1, 1);
    for (auto _ : state) {
        tagCOUNT_EDGE_INFO e = edgeInfo(w, h);
        benchmark::DoNotOptimize(CountEdge(&r, &e));
        benchmark::DoNotOptimize(e.ulEdgeX + e.ulEdgeY);
    }
    setCounters(state, w, h);
}

// X and Y differences of a 1-bit pix inside the area, counted.
l_int32 leptEdges(PIX* bin, int32_t w, int32_t h) {
    PIX* shifted = pixCreateTemplate(bin);
    // Moves the page one pixel left, so shifted(x) holds bin(x + 1) and the XOR marks each pixel
    // that differs from its right neighbour.
    pixRasterop(shifted, 0, 0, w - 1, h, PIX_SRC, bin, 1, 0);
    // The last column has no right neighbour; copying it onto itself makes its XOR 0.
    pixRasterop(shifted, w - 1, 0, 1, h, PIX_SRC, bin, w - 1, 0);
    PIX* dx = pixXor(nullptr, bin, shifted);
    pixClearAll(shifted);
    pixRasterop(shifted, 0, 0, w, h - 1, PIX_SRC, bin, 0, 1);
    PIX* dy = pixXor(nullptr, bin, shifted);
    // The last line has no line below it and was XORed with cleared pixels, so its dark pixels
    // would otherwise show up as differences.
    pixRasterop(dy, 0, h - 1, w, 1, PIX_CLR, nullptr, 0, 0);
    // With w = 2480 the box is 2420 wide and covers columns 30 to 2449; the difference at 2449
    // still compares with column 2450, just outside it.
    BOX* area = boxCreate(30, 30, w - 60, h - 60);
    PIX* cx = pixClipRectangle(dx, area, nullptr);
    PIX* cy = pixClipRectangle(dy, area, nullptr);
    l_int32 nx = 0;
    l_int32 ny = 0;
    pixCountPixels(cx, &nx, nullptr);
    pixCountPixels(cy, &ny, nullptr);
    // This runs in every timed iteration, so each pix and the box must be released here or memory
    // grows with the iteration count.
    boxDestroy(&area);
    pixDestroy(&cx);
    pixDestroy(&cy);
    pixDestroy(&dx);
    pixDestroy(&dy);
    pixDestroy(&shifted);
    // A pixel that differs both to the right and below counts twice; a lone dark pixel inside the
    // area gives 2 + 2 = 4.
    return nx + ny;
}

// The caller owns the returned pix and must destroy it.
PIX* leptPage(int bpp) {
    const auto& p = page(bpp);
    PIX* pix = pixCreate(p.width, p.height, bpp == 1 ? 8 : 32);
    for (int32_t y = 0; y < p.height; ++y) {
        l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
        const uint8_t* s = p.px.data() + size_t(y) * size_t(p.width) * size_t(bpp);
        for (int32_t x = 0; x < p.width; ++x) {
            if (bpp == 1) {
                // Leptonica keeps pixels in 32-bit words, and the macro places the byte correctly
                // for the machine's byte order, which a plain memcpy of the row would not do on
                // little-endian machines.
                SET_DATA_BYTE(line, x, s[x]);
            } else {
                composeRGBPixel(s[3 * x], s[3 * x + 1], s[3 * x + 2], line + x);
            }
        }
    }
    return pix;
}

void leptGray(benchmark::State& state) {
    const int bpp = int(state.range(0));
    PIX* pix = leptPage(bpp);
    const int32_t w = page(bpp).width;
    const int32_t h = page(bpp).height;
    for (auto _ : state) {
        l_int32 n = 0;
        if (bpp == 1) {
            // Values below 128 become 1, the same rule as in bitPage. Thresholding is inside the
            // timed loop because CountEdge also binarises on each call.
            PIX* bin = pixThresholdToBinary(pix, 128);
            n = leptEdges(bin, w, h);
            pixDestroy(&bin);
        } else {
            // Each component is binarised and counted on its own and the three counts are added,
            // so their order does not affect the sum.
            for (l_int32 comp : {COLOR_RED, COLOR_BLUE, COLOR_GREEN}) {
                PIX* element = pixGetRGBComponent(pix, comp);
                PIX* bin = pixThresholdToBinary(element, 128);
                n += leptEdges(bin, w, h);
                pixDestroy(&bin);
                pixDestroy(&element);
            }
        }
        benchmark::DoNotOptimize(n);
    }
    pixDestroy(&pix);
    setCounters(state, w, h);
}

void leptBinary(benchmark::State& state) {
    const int32_t w = page(1).width;
    const int32_t h = page(1).height;
    const int32_t sync = (w + 7) / 8;
    PIX* bin = pixCreate(w, h, 1);
    const std::vector<uint8_t>& bits = bitPage();
    for (int32_t y = 0; y < h; ++y) {
        l_uint32* line = pixGetData(bin) + y * pixGetWpl(bin);
        for (int32_t x = 0; x < sync; ++x) {
            SET_DATA_BYTE(line, x, bits[size_t(y) * size_t(sync) + size_t(x)]);
        }
    }
    {
        // The same count by both definitions.
        std::vector<uint8_t> px = bitPage();
        tagVUMIMAGEINFO r = ztq::bench::pageRecord(px.data(), w, h, sync, 1, 1);
        tagCOUNT_EDGE_INFO e = edgeInfo(w, h);
        // Checked once before timing. An error set here keeps the timed loop from running, while
        // the cleanup below it still does.
        if (CountEdge(&r, &e) != 0 || l_int32(e.ulEdgeX + e.ulEdgeY) != leptEdges(bin, w, h)) {
            state.SkipWithError("results differ");
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(leptEdges(bin, w, h));
    }
    pixDestroy(&bin);
    setCounters(state, w, h);
}

// The page's bytes copied: argument 1 gray, 3 colour, 0 the 1-bit page.
void floorCopy(benchmark::State& state) {
    const int bpp = int(state.range(0));
    // Zero has to be tested first, because page(0) would return the colour page.
    ztq::bench::copyFloor(state, bpp == 0 ? bitPage().size() : page(bpp).px.size());
}

}  // namespace

// Argument: 1 the gray page, 3 the colour page, 0 the 1-bit page.
BENCHMARK(oursGray)->Name("Gray@ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(leptGray)->Name("Gray@leptonica")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(floorCopy)->Name("Gray@memcpy")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(oursGray)->Name("Colour@ours")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(leptGray)->Name("Colour@leptonica")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(floorCopy)->Name("Colour@memcpy")->Arg(3)->Unit(benchmark::kMillisecond);
// The function does not read this argument; it keeps the reported name in line with the memcpy
// row, where 0 selects the 1-bit page.
BENCHMARK(oursBinary)->Name("Binary@ours")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(leptBinary)->Name("Binary@leptonica")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(floorCopy)->Name("Binary@memcpy")->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
