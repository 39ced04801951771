// The scan engine against the virtual scanner and the real image library: the batch
// preparation's window and record, pages through ReadLines, stops, errors, flow control
// and the threads' ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"
#include "support/VirtualDevice.h"

namespace {

using namespace ztq::scanner;
using namespace std::chrono_literals;
using ztq::vscanner::LogEntry;
using ztq::vscanner::PageStream;
using ztq::vscanner::ScannerState;
using ztq::vscanner::Sheet;
using Bytes = std::vector<uint8_t>;
using Vum::Rastro::CImg;

// The engine with its flow-control timing shortened for the tests.
// The library's chain entries with every call noted; a set result or exception
// stands in for the library's answer.
struct LibrarySpy {
    static inline std::mutex mutex;
    static inline std::vector<std::string> calls;  // "simplex 0", "duplex 3", ...
    static inline int32_t result = 0;
    static inline bool throwBadAlloc = false;

    static int32_t note(const char* entry, uint32_t state) {
        std::lock_guard lock(mutex);
        calls.push_back(std::string(entry) + " " + std::to_string(state));
        if (throwBadAlloc)
            throw std::bad_alloc();
        return result;
    }
    static std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }
    template <uint32_t S>
    static int32_t simplex(CImg& out, CImg& in, halvzt::tagFILTERSIMPLEXINFO* info) {
        if (int32_t rc = note("simplex", S))
            return rc;
        return halvzt::LibraryFilterEntries().simplex[S](out, in, info);
    }
    template <uint32_t S>
    static int32_t duplex(CImg& front, CImg& back, CImg& in, halvzt::tagFILTERDUPLEXINFO* info) {
        if (int32_t rc = note("duplex", S))
            return rc;
        return halvzt::LibraryFilterEntries().duplex[S](front, back, in, info);
    }
    template <uint32_t S>
    static int32_t duplexSides(CImg& front, CImg& back, CImg& inFront, CImg& inBack,
                               halvzt::tagFILTERDUPLEXINFO* info) {
        if (int32_t rc = note("duplex sides", S))
            return rc;
        return halvzt::LibraryFilterEntries().duplexSides[S](front, back, inFront, inBack, info);
    }
    static inline const halvzt::SFilterEntries entries = {
        {simplex<0>, simplex<1>, simplex<2>, simplex<3>},
        {duplex<0>, duplex<1>, duplex<2>, duplex<3>},
        {duplexSides<0>, duplexSides<1>, duplexSides<2>, duplexSides<3>},
    };
};

class EngineZT : public CHalvZT {
public:
    using CHalvZT::CHalvZT;
    void ShortenFlowTimes() {
        mFlow.round = 20ms;
        mFlow.keepAlive = 200ms;
    }
    void SpyOnLibrary() {
        LibrarySpy::calls.clear();
        LibrarySpy::result = 0;
        LibrarySpy::throwBadAlloc = false;
        mFilterEntries = &LibrarySpy::entries;
    }
    uint32_t MaxLength() { return Session().ulMaxLength; }
    uint32_t MaxWidth() { return Session().ulMaxWidth; }
};

struct Engine : VirtualDevice<EngineZT> {
    uint32_t sheetsFed() const {
        return scanner->withState([](ScannerState& s) { return getU32(&s.deviceData[4]); });
    }
    std::size_t sheetsLeft() const {
        return scanner->withState([](ScannerState& s) { return s.feeder.size(); });
    }
    // Waits up to 60 s for `done`.
    template <typename F>
    bool eventually(F done) {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

tagScanParam param(uint32_t dpi, uint32_t pixelType, uint32_t sideMode, float length = 2400) {
    tagScanParam p;
    p.ulResolution = dpi;
    p.ulPixelType = pixelType;
    p.ulSideMode = sideMode;
    p.fWidth = 10200;
    p.fLength = length;
    // Neutral tone: middle brightness and contrast, identity tables.
    p.ulBrightnessFront = p.ulBrightnessBack = 128;
    p.ulContrastFront = p.ulContrastBack = 4;
    for (auto* tables : {p.abToneFront, p.abToneBack})
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                tables[c][i] = uint8_t(i);
    return p;
}

Sheet sheet(uint32_t seed, uint32_t length = 2400) {
    Sheet s;
    s.length = length;
    s.front = ztq::vscanner::testPage(seed);
    s.back = ztq::vscanner::testPage(seed + 100);
    return s;
}

SScanWindow lastWindow(const std::vector<LogEntry>& setWindows, uint8_t id) {
    SScanWindow w;
    for (const LogEntry& e : setWindows) {
        SScanWindow candidate;
        if (parseWindowDescriptor(e.dataOut().subspan(kWindowHeaderSize), candidate) &&
            candidate.windowId == id)
            w = candidate;
    }
    return w;
}

// Every row of the current side, `stride` bytes apart.
uint32_t readSide(CHalvZT& zt, uint32_t rows, uint32_t stride, Bytes& out, uint32_t strip = 97) {
    out.assign(std::size_t(rows) * stride, 0);
    uint32_t done = 0;
    while (done < rows) {
        uint32_t n = std::min(strip, rows - done);
        if (uint32_t rc = zt.ReadLines(out.data() + std::size_t(done) * stride, stride, n))
            return rc;
        EXPECT_GT(n, 0u);
        done += n;
    }
    return 0;
}

// The resolution table, moire and geometry modes: what StartScan sends and keeps.
TEST(ScanEngine, StartScanWindowAndRecord) {
    struct Case {
        const char* name;
        uint32_t dpi;
        uint16_t moire, moireMode;
        bool autoRes, autoSize;
        float top, length;
        uint32_t xres, yres, outRows;
        int32_t windowTop;
        uint32_t windowLength;
        uint16_t moireAfter;
    };
    const Case cases[] = {
        {"100 dpi read at 150 lines", 100, 0, 0, false, false, 0, 13200, 300, 150, 1100, 0, 13200, 0},
        {"400 dpi drops moire", 400, 1, 2, false, false, 0, 13200, 600, 400, 4400, 0, 13200, 0},
        {"moire mode 2 reads at 600", 200, 1, 2, false, false, 0, 13200, 600, 600, 2200, 0, 13200, 1},
        {"automatic resolution", 150, 0, 0, true, false, 0, 13200, 300, 300, 3300, 0, 13200, 0},
        {"geometry modes extend the window", 300, 0, 0, false, true, 100, 13200, 300, 300, 3300, -472, 14344,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        tagScanParam p = param(c.dpi, 1, 0, c.length);
        p.fTop = c.top;
        p.usMoire = c.moire;
        p.usMoireMode = c.moireMode;
        p.bAutoResolution = c.autoRes;
        p.bAutoSize = c.autoSize;
        e.scanner->clearLog();
        ASSERT_EQ(e.zt->StartScan(&p), 0u);
        EXPECT_EQ(p.ulScanXRes, c.xres);
        EXPECT_EQ(p.ulScanYRes, c.yres);
        EXPECT_EQ(p.ulOutRows, c.outRows);
        EXPECT_EQ(p.usMoire, c.moireAfter);
        EXPECT_EQ(p.ulChannels, 1u);
        EXPECT_EQ(p.ulResolution, c.autoRes ? 300u : c.dpi);
        const auto windows = e.commands(kOpSetWindow);
        // Both windows, also for a front-only scan, after the calibration's.
        ASSERT_GE(windows.size(), 2u);
        for (uint8_t id : {0, 1}) {
            const SScanWindow w = lastWindow({windows.end() - 2, windows.end()}, id);
            EXPECT_EQ(w.windowId, id);
            EXPECT_EQ(w.xResolution, c.xres);
            EXPECT_EQ(w.yResolution, c.yres);
            EXPECT_EQ(w.upperLeftY, c.windowTop);
            EXPECT_EQ(w.length, c.windowLength);
            EXPECT_EQ(w.width, 10368u);
            EXPECT_EQ(w.imageComposition, 2);
            EXPECT_EQ(w.bitsPerPixel, 8);
        }
        EXPECT_EQ(p.ulRawRows, c.yres * c.windowLength / 1200);
        EXPECT_EQ(e.zt->GetStoredParam().ulScanYRes, c.yres);
    }
}

TEST(ScanEngine, ScanModePagesFollowTheRecord) {
    Engine e;
    tagScanParam p = param(300, 2, 2);
    p.bBatch = 1;
    p.bDFDLength = 1;
    p.bDFDUltrasonic = 1;
    p.bDFContinue = 1;
    p.bRemoveShadow = 1;
    p.bAfterPrescan = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    auto pages = e.scanner->withState([](ScannerState& s) {
        return std::array{*s.scanModePages[0], *s.scanModePages[1], *s.scanModePages[2]};
    });
    EXPECT_EQ(pages[0][3], 0x05);
    EXPECT_EQ(pages[0][5], 0x10);
    EXPECT_EQ(pages[1][2], 2);
    EXPECT_EQ(pages[1][6], 0x60) << "batch and page edge";
    EXPECT_EQ(pages[1][9], 1);
    EXPECT_EQ(pages[2][13], 0x20) << "a colour scan's trailing bytes";
    EXPECT_EQ(pages[2][14], 0x20);
    const auto positions = e.commands(kOpObjectPosition);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front().cdb[1], 1) << "the first sheet is loaded before the calibration";
}

TEST(ScanEngine, FailuresRestoreTheCallersRecord) {
    {
        Engine e;
        e.scanner->withState([](ScannerState& s) { s.vendor = "OTHER"; });
        tagScanParam p = param(100, 1, 0);
        EXPECT_EQ(e.zt->StartScan(&p), kErrUsbTransfer);
        EXPECT_EQ(p.ulScanYRes, 0u) << "the caller's values";
        EXPECT_EQ(e.zt->StartScan(nullptr), kErrUsbTransfer);
    }
    {
        Engine e;
        e.scanner->withState([](ScannerState& s) { s.deviceCondition = sense::kHardware; });
        tagScanParam p = param(300, 1, 0);
        EXPECT_EQ(e.zt->StartScan(&p), kErrHardware);
        EXPECT_EQ(e.commands(kOpTestUnitReady).size(), 1u) << "a hardware error ends at once";
        e.scanner->withState([](ScannerState& s) { s.deviceCondition = sense::kNotReady; });
        e.scanner->clearLog();
        EXPECT_EQ(e.zt->StartScan(&p), kErrNotReady);
        EXPECT_EQ(e.commands(kOpTestUnitReady).size(), 3u);
    }
}

TEST(ScanEngine, DuplexColourBatchThroughReadLines) {
    Engine e;
    const std::vector<Sheet> sheets = {sheet(1), sheet(2)};
    e.scanner->loadSheets(sheets);
    tagScanParam p = param(300, 2, 2);
    p.bBatch = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    // The library cuts the page to the asked area: 10200 x 2400 at 300 dpi.
    const uint32_t width = 2550;
    const uint32_t rowBytes = width * 3;

    std::vector<Bytes> pages;
    for (std::size_t n = 0; n < sheets.size(); ++n) {
        SCOPED_TRACE(n);
        for (unsigned side = 0; side < 2; ++side) {
            tagScanParam page = p;
            ASSERT_EQ(e.zt->ScanPage(&page), 0u);
            EXPECT_EQ(page.ulOutWidth, width);
            EXPECT_EQ(page.ulOutRows, 600u);
            EXPECT_EQ(page.ulOutPixelType, 2u);
            Bytes rows;
            // The second page's back with a stride shorter than its rows.
            const uint32_t stride = n == 1 && side == 1 ? 1000 : rowBytes;
            ASSERT_EQ(readSide(*e.zt, page.ulOutRows, stride, rows), 0u);
            if (stride == rowBytes)
                pages.push_back(rows);
            if (n == 1 && side == 1) {
                uint32_t more = 1;
                EXPECT_EQ(e.zt->ReadLines(rows.data(), stride, more), kErrImageLibrary)
                    << "a page that has no more rows ends the wait";
            }
            EXPECT_EQ(e.zt->ScanComplete(), 0u);
        }
    }
    // Each side shows its own sheet and side, and not a flat field.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0], pages[1]) << "front and back";
    EXPECT_NE(pages[0], pages[2]) << "first and second sheet";
    for (const Bytes& page : pages)
        EXPECT_NE(std::count(page.begin(), page.end(), page[page.size() / 2]), std::ptrdiff_t(page.size()));
    tagScanParam end = p;
    EXPECT_EQ(e.zt->ScanPage(&end), kErrEndOfBatch) << "the feeder ran empty";
    EXPECT_EQ(e.zt->FinishScan(), 0u);
    EXPECT_EQ(e.zt->GetState(), uint32_t(kSessionOpen));
    EXPECT_FALSE(e.zt->IsReaderRunning());
    EXPECT_EQ(e.commands(kOpScan).size(), 10u) << "nine calibration passes and one SCAN for the batch";
}

TEST(ScanEngine, ProtectedRowsAreReadAgain) {
    Engine e;
    e.scanner->loadSheets({sheet(7, 600)});
    tagScanParam p = param(300, 1, 0, 600);
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    e.zt->ProtectImageBuffer(1);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    Bytes first, second;
    ASSERT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, first), 0u);
    e.zt->ProtectImageBuffer(0);
    ASSERT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, second), 0u);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

TEST(ScanEngine, AbortBeforeABatchStopsOnlyTheNextStart) {
    Engine e;
    EXPECT_EQ(e.zt->AbortScan(), 0u);
    tagScanParam p = param(300, 1, 0);
    EXPECT_EQ(e.zt->StartScan(&p), kErrStopped);
    EXPECT_EQ(e.commands(kOpScan).size(), 0u);
    EXPECT_EQ(e.zt->StartScan(&p), 0u);
}

TEST(ScanEngine, AbortDuringABatch) {
    Engine e;
    // Pages of several chunks, so that the stop comes inside the second.
    e.scanner->loadSheets({sheet(1, 13200), sheet(2, 13200), sheet(3, 13200)});
    tagScanParam p = param(300, 1, 0, 13200);
    p.bBatch = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    const uint64_t pageBytes = uint64_t(p.ulRawRows) * 2592;
    e.scanner->holdImageData(pageBytes);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    Bytes rows;
    ASSERT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    ASSERT_TRUE(e.scanner->waitForImageHold(10s)) << "the reader waits at the second sheet";
    EXPECT_EQ(e.zt->AbortScan(), 0u);
    e.scanner->releaseImageHold();
    ASSERT_TRUE(e.eventually([&] { return !e.zt->IsReaderRunning(); }))
        << "the reader stops at its next chunk";
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->ScanPage(&p), kErrStopped);
    StatusValue state;
    EXPECT_EQ(e.zt->GetStatus("AbortState", state), 0u);
    EXPECT_EQ(std::get<uint32_t>(state), uint32_t(CHalvZT::kStopSeen));
    EXPECT_EQ(e.zt->FinishScan(), 0u);
    EXPECT_EQ(e.commands(kOpStopBatch).size(), 1u);
    EXPECT_EQ(e.sheetsFed(), 2u);
    EXPECT_EQ(e.sheetsLeft(), 1u) << "the third sheet stays in the feeder";

    // The stop was seen: the next batch scans normally.
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    ASSERT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

TEST(ScanEngine, AJamEndsThePageWithItsError) {
    Engine e;
    // The jam strikes after the first chunk.
    Sheet jam = sheet(4, 13200);
    jam.fault = ztq::vscanner::SheetFault::Jam;
    jam.faultAtRow = 1500;
    e.scanner->loadSheets({jam});
    tagScanParam p = param(300, 1, 0, 13200);
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    // The library hands the page out whole, so the page's start already sees the jam.
    EXPECT_EQ(e.zt->ScanPage(&p), kErrPaperJam);
    uint32_t rows = 1;
    uint8_t row[2550];
    EXPECT_EQ(e.zt->ReadLines(row, sizeof row, rows), kErrPaperJam);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

TEST(ScanEngine, ALaterSheetsErrorLeavesTheReadPageWhole) {
    Engine e;
    Sheet jam = sheet(6);
    jam.fault = ztq::vscanner::SheetFault::Jam;
    jam.faultAtRow = 10;
    e.scanner->loadSheets({sheet(5), jam});
    tagScanParam p = param(300, 1, 0);
    p.bBatch = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    ASSERT_TRUE(e.eventually([&] { return !e.zt->IsReaderRunning(); })) << "the reader has met the jam";
    Bytes rows;
    EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->ScanPage(&p), kErrPaperJam);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

TEST(ScanEngine, FlowControlPausesAndResumes) {
    Engine e;
    e.zt->ShortenFlowTimes();
    // Blank gray letter pages of 8,553,600 bytes: 74 of them exceed 600 MiB.
    std::vector<Sheet> sheets(90);
    e.scanner->loadSheets(sheets);
    tagScanParam p = param(300, 1, 0, 13200);
    p.bBatch = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    const uint64_t pageBytes = uint64_t(p.ulRawRows) * 2592;
    ASSERT_EQ(pageBytes, 8553600u);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);  // the first page is taken; the rest wait

    ASSERT_TRUE(e.eventually([&] { return e.zt->IsReaderPaused(); }));
    const uint64_t pending = e.zt->GetPendingBytes();
    EXPECT_GT(pending, 629145600u);
    EXPECT_LE(pending, 629145600u + pageBytes);
    const uint32_t fed = e.sheetsFed();
    e.scanner->clearLog();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(e.sheetsFed(), fed) << "paused";
    EXPECT_GE(e.commands(kOpTestUnitReady).size(), 1u) << "the session is kept alive";
    EXPECT_TRUE(e.commands(kOpRead).empty());

    // Pages taken one by one lower the pending bytes; below 300 MiB reading resumes,
    // not before.
    const uint64_t needed = (pending - 314572800u) / pageBytes;
    uint64_t taken = 0;
    while (e.sheetsFed() == fed && taken < 100) {
        ASSERT_EQ(e.zt->ScanComplete(), 0u);
        ASSERT_EQ(e.zt->ScanPage(&p), 0u);
        ASSERT_TRUE(e.eventually([&] { return !e.zt->IsProcessingRunning(); }));
        ++taken;
    }
    EXPECT_GT(e.sheetsFed(), fed) << "resumed";
    EXPECT_GE(taken, needed) << "not before the pending bytes fell below 300 MiB";
    e.zt->AbortScan();
    EXPECT_EQ(e.zt->FinishScan(), 0u);
    EXPECT_FALSE(e.zt->IsReaderRunning());
}

TEST(ScanEngine, WorkersEndWithTheirOwner) {
    Engine e;
    e.scanner->loadSheets({sheet(1, 13200), sheet(2, 13200), sheet(3, 13200)});
    tagScanParam p = param(300, 2, 2, 13200);
    p.bBatch = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    // The reader waits inside the second sheet until the owner goes.
    const uint64_t pageBytes = uint64_t(p.ulRawRows) * 2592 * 3 * 2;
    e.scanner->holdImageData(pageBytes + kChunkSize);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    ASSERT_TRUE(e.scanner->waitForImageHold(60s));
    ASSERT_TRUE(e.zt->IsReaderRunning());
    e.scanner->setImageReadPacing(20ms);
    e.scanner->releaseImageHold();
    e.zt.reset();  // mid-page: both threads end and are joined
    EXPECT_EQ(e.commands(kOpStopBatch).size(), 1u);
    EXPECT_EQ(e.sheetsLeft(), 1u) << "the batch stopped inside the second sheet";
}

// ---------------------------------------------------------------------------------------
// The image-processing thread with the real library

TEST(ImageProcessing, APageThatArrivesAtOnceUsesTheWholePageEntry) {
    struct Case {
        uint32_t sideMode;
        const char* entry;
    };
    for (const Case& c : {Case{0, "simplex 0"}, Case{2, "duplex 0"}}) {
        SCOPED_TRACE(c.entry);
        Engine e;
        e.zt->SpyOnLibrary();
        e.scanner->loadSheets({sheet(3, 600)});  // one READ a page
        tagScanParam p = param(300, 1, c.sideMode, 600);
        ASSERT_EQ(e.zt->StartScan(&p), 0u);
        ASSERT_EQ(e.zt->ScanPage(&p), 0u);
        EXPECT_EQ(p.ulOutWidth, 2550u);
        EXPECT_EQ(p.ulOutRows, 150u);
        Bytes rows;
        for (unsigned side = 0; side < (c.sideMode == 2 ? 2u : 1u); ++side) {
            if (side == 1) {
                ASSERT_EQ(e.zt->ScanPage(&p), 0u);
            }
            EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
            EXPECT_EQ(e.zt->ScanComplete(), 0u);
        }
        EXPECT_EQ(LibrarySpy::seen(), std::vector<std::string>{c.entry});
        EXPECT_EQ(e.zt->FinishScan(), 0u);
    }
}

// A page whose data comes in parts goes first, middle..., last, and the library
// makes of it the image the whole raw page gives.
TEST(ImageProcessing, BandsGiveTheWholePagesImage) {
    Engine e;
    e.zt->SpyOnLibrary();
    const Sheet s = sheet(9, 13200);
    e.scanner->loadSheets({s});
    tagScanParam p = param(300, 1, 0, 13200);
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    const tagScanParam stored = e.zt->GetStoredParam();
    const uint64_t pageBytes = uint64_t(p.ulRawRows) * 2592;
    e.scanner->holdImageData(pageBytes / 2);
    std::thread release([&] {
        // Let the thread make its first bands before the rest arrives.
        EXPECT_TRUE(e.scanner->waitForImageHold(20s));
        EXPECT_TRUE(e.eventually([] { return LibrarySpy::seen().size() >= 2; }));
        e.scanner->releaseImageHold();
    });
    const uint32_t rc = e.zt->ScanPage(&p);
    release.join();
    ASSERT_EQ(rc, 0u);
    Bytes rows;
    ASSERT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);

    const std::vector<std::string> calls = LibrarySpy::seen();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "simplex 1");
    EXPECT_EQ(calls.back(), "simplex 3");
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i], "simplex 2");

    // The same raw page whole, through the whole-page entry.
    const SScanWindow window = e.scanner->withState([](ScannerState& st) { return *st.windows[0]; });
    PageStream stream(s, window, 1);
    Bytes raw;
    stream.read(stream.totalBytes(), raw);
    ASSERT_EQ(raw.size(), pageBytes);
    CImg whole, none, out, outBack;
    ASSERT_TRUE(whole.createImg(2592, int32_t(stored.ulRawRows), 2592, 8, 1, Vum::LINE_ORDER, 300, 300));
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(whole)->lpImage, raw.data(), raw.size());
    halvzt::SFilterRecordSource source;
    source.band = *static_cast<Vum::tagIMAGEINFO*>(whole);
    source.band.lpImage = nullptr;
    source.ulMaxWidth = e.zt->MaxWidth();
    source.ulMaxLength = e.zt->MaxLength();
    auto records = std::make_unique<halvzt::CHalvZTFilterRecords>();
    records->Build(stored, source);
    ASSERT_EQ(halvzt::RunBandFilter(0, 1, false, out, outBack, whole, none, *records), 0u);
    const Vum::tagIMAGEINFO& expected = *static_cast<const Vum::tagIMAGEINFO*>(out);
    ASSERT_EQ(uint32_t(expected.lWidth), p.ulOutWidth);
    ASSERT_EQ(uint32_t(expected.lHeight), p.ulOutRows);
    bool same = true;
    for (uint32_t y = 0; y < p.ulOutRows && same; ++y)
        same = std::memcmp(rows.data() + std::size_t(y) * p.ulOutWidth,
                           expected.lpImage + std::size_t(y) * uint32_t(expected.lSync), p.ulOutWidth) == 0;
    EXPECT_TRUE(same);
}

TEST(ImageProcessing, TurningBy90DegreesSwapsWidthAndRows) {
    Engine e;
    e.scanner->loadSheets({sheet(4)});
    tagScanParam p = param(300, 1, 0);
    p.ulOrientation = 2;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    EXPECT_EQ(p.ulOutWidth, 600u);
    EXPECT_EQ(p.ulOutRows, 2550u);
    Bytes rows;
    EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

TEST(ImageProcessing, LibraryFailuresBecomeTheScannersError) {
    struct Case {
        const char* name;
        int32_t result;
        bool badAlloc;
        uint32_t error;
    };
    const Case cases[] = {
        {"memory", 3, false, kErrNoMemory},
        {"other result", 5, false, kErrImageLibrary},
        {"exception", 0, true, kErrNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.zt->SpyOnLibrary();
        LibrarySpy::result = c.result;
        LibrarySpy::throwBadAlloc = c.badAlloc;
        e.scanner->loadSheets({sheet(5)});
        tagScanParam p = param(300, 1, 0);
        ASSERT_EQ(e.zt->StartScan(&p), 0u);
        EXPECT_EQ(e.zt->ScanPage(&p), c.error);
        uint32_t rows = 1;
        uint8_t row[2550];
        EXPECT_EQ(e.zt->ReadLines(row, sizeof row, rows), c.error);
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(e.zt->FinishScan(), 0u);
    }
}

uint32_t CancelAfterThreeRows(void* count) {
    return ++*static_cast<int*>(count) == 3 ? 0x105 : 0;
}

TEST(ImageProcessing, FinalFilterOnceAPageAndTheThumbnail) {
    Engine e;
    e.scanner->loadSheets({sheet(6)});
    tagScanParam p = param(300, 1, 0);
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);

    uint32_t width = 0, rows = 0, bytesPerRow = 0, bits = 0, samples = 0;
    EXPECT_EQ(e.zt->GetThumbnailImageInfo(width, rows, bytesPerRow, bits, samples), 600u * 2550u);
    EXPECT_EQ(width, 2550u);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(samples, 1u);

    const ztq::plist::Dictionary toBinary{{"GrayToBin", 128}};
    EXPECT_EQ(e.zt->ApplyImageFilter(&toBinary), 0u);
    ASSERT_EQ(e.zt->GetThumbnailImageInfo(width, rows, bytesPerRow, bits, samples), 600u * 319u);
    EXPECT_EQ(bits, 1u);
    Bytes thumb(std::size_t(rows) * bytesPerRow);
    ASSERT_EQ(e.zt->CopyThumbnailImage(thumb.data(), nullptr, nullptr), 0u);
    int count = 0;
    EXPECT_EQ(e.zt->CopyThumbnailImage(thumb.data(), CancelAfterThreeRows, &count), 5u) << "the low byte";
    EXPECT_EQ(count, 3);

    // A second call leaves the page as the first made it.
    const ztq::plist::Dictionary turn{{"Orientation", 2}};
    EXPECT_EQ(e.zt->ApplyImageFilter(&turn), 0u);
    EXPECT_EQ(e.zt->GetThumbnailImageInfo(width, rows, bytesPerRow, bits, samples), 600u * 319u);
    EXPECT_EQ(width, 2550u);
    Bytes read;
    EXPECT_EQ(readSide(*e.zt, 600, 319, read), 0u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), thumb.begin()));
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    EXPECT_EQ(e.zt->FinishScan(), 0u);
}

// A scanner that shades and compresses its data sends one JPEG stream a side.
TEST(ImageProcessing, DeviceSideJpegStreams) {
    for (uint32_t sideMode : {0u, 2u}) {
        SCOPED_TRACE(sideMode);
        Engine e;
        e.zt->SpyOnLibrary();
        e.scanner->withState([](ScannerState& st) { st.setDeviceSideMode(true); });
        e.scanner->loadSheets({sheet(8)});
        tagScanParam p = param(300, 2, sideMode);
        ASSERT_EQ(e.zt->StartScan(&p), 0u);
        std::vector<Bytes> sides;
        for (unsigned side = 0; side < (sideMode == 2 ? 2u : 1u); ++side) {
            ASSERT_EQ(e.zt->ScanPage(&p), 0u);
            EXPECT_EQ(p.ulOutWidth, 2550u);
            EXPECT_EQ(p.ulOutRows, 600u);
            Bytes rows;
            EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth * 3, rows), 0u);
            EXPECT_NE(std::count(rows.begin(), rows.end(), rows[rows.size() / 2]),
                      std::ptrdiff_t(rows.size()));
            sides.push_back(rows);
            EXPECT_EQ(e.zt->ScanComplete(), 0u);
        }
        if (sideMode == 2) {
            EXPECT_NE(sides[0], sides[1]);
        }
        const std::vector<std::string> calls = LibrarySpy::seen();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), sideMode == 2 ? "duplex sides 3" : "simplex 0");
        EXPECT_EQ(e.zt->FinishScan(), 0u);
    }
}

}  // namespace
