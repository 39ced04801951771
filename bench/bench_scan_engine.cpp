// The data source's scan engine on a 300 dpi A4 duplex colour batch of three sheets
// from the in-process virtual scanner: StartScan (calibrated once before timing, then
// reused), per page and side ScanPage, every row through ReadLines in 64-row strips,
// ScanComplete, and FinishScan at the feeder's end. The reader thread reads 2 MiB
// chunks, the processing thread hands the raw lines on split by side (the form that
// runs before the library's band loop), so what is timed is the engine's data path
// plus the virtual scanner's own delivery (blank paper: a fill and two copies a chunk
// on the device side). Beside it a memcpy of the same raw bytes, the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "device/HalvZT.h"
#include "support/Ratio.h"
#include "usb/VirtualUsb.h"
#include "usb/ZTQ417Ids.h"
#include "vscanner/VirtualScanner.h"

namespace {

namespace sc = ztq::scanner;

constexpr int kSheets = 3;
constexpr uint32_t kA4Width = 9921;    // 8.27 inch in 1/1200
constexpr uint32_t kA4Length = 14031;  // 11.69 inch
constexpr uint32_t kStripRows = 64;

tagScanParam batchParam() {
    tagScanParam p;
    p.ulResolution = 300;
    p.ulPixelType = 2;
    p.ulSideMode = 2;
    p.bBatch = 1;
    p.fWidth = float(kA4Width);
    p.fLength = float(kA4Length);
    return p;
}

struct Rig {
    Rig() : scanner(std::make_shared<ztq::vscanner::VirtualScanner>()) {
        scanner->plugIn();
        SScannerDesc desc;
        desc.usVendorID = ztq::ids::kUsbVendorId;
        desc.usProductID = ztq::ids::kUsbProductId;
        auto list = CDocUSBScanner::CreateScannerList(desc, ztq::usb::VirtualBus::shared().get());
        if (!list.empty())
            zt = std::make_unique<CHalvZT>(list[0]);
        CDocUSBScanner::ReleaseScannerList(list);
        if (zt && zt->OpenSession() != 0)
            zt.reset();
    }
    ~Rig() {
        zt.reset();
        scanner->unplug();
    }
    void load() {
        std::vector<ztq::vscanner::Sheet> sheets(kSheets);
        for (auto& s : sheets) {
            s.width = kA4Width;
            s.length = kA4Length;
        }
        scanner->loadSheets(std::move(sheets));
    }
    // One batch; the raw bytes read, 0 on a failure.
    uint64_t batch(std::vector<uint8_t>& strip) {
        tagScanParam p = batchParam();
        if (zt->StartScan(&p) != 0)
            return 0;
        uint64_t raw = 0;
        for (int page = 0; page < kSheets; ++page) {
            for (int side = 0; side < 2; ++side) {
                tagScanParam out = p;
                if (zt->ScanPage(&out) != 0)
                    return 0;
                const uint32_t rowBytes = out.ulOutWidth * 3;
                strip.resize(std::size_t(rowBytes) * kStripRows);
                for (uint32_t done = 0; done < out.ulOutRows;) {
                    uint32_t rows = std::min(kStripRows, out.ulOutRows - done);
                    if (zt->ReadLines(strip.data(), rowBytes, rows) != 0)
                        return 0;
                    done += rows;
                }
                raw += uint64_t(out.ulOutRows) * rowBytes;
                zt->ScanComplete();
            }
        }
        tagScanParam end = p;
        if (zt->ScanPage(&end) != sc::kErrEndOfBatch)
            return 0;
        zt->FinishScan();
        return raw;
    }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
    std::unique_ptr<CHalvZT> zt;
};

uint64_t batchBytes() {
    // The window's rows at 300 lines per inch, both sides of 2592 pixels in 3 planes.
    const tagScanParam p = batchParam();
    const uint64_t rows = uint64_t(p.fLength) * 300 / 1200;
    return rows * 2592 * 3 * 2 * kSheets;
}

void engineOurs(benchmark::State& state) {
    Rig rig;
    if (!rig.zt) {
        state.SkipWithError("no virtual scanner");
        return;
    }
    std::vector<uint8_t> strip;
    rig.load();
    if (rig.batch(strip) == 0) {  // calibrates; later batches reuse it
        state.SkipWithError("the batch failed");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.load();
        state.ResumeTiming();
        bytes = rig.batch(strip);
        if (bytes == 0) {
            state.SkipWithError("the batch failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void engineMemcpy(benchmark::State& state) {
    ztq::bench::copyFloor(state, batchBytes());
}

}  // namespace

BENCHMARK(engineOurs)->Name("ScanEngineA4DuplexColour300@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(engineMemcpy)
    ->Name("ScanEngineA4DuplexColour300@memcpy")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return ztq::bench::runWithRatios(argc, argv);
}
