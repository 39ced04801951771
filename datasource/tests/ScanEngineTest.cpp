// The scan engine against the virtual scanner and the real image library: the batch
// preparation's window and record, pages through ReadLines, stops, errors, flow control
// and the threads' ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/VirtualDevice.h"

namespace {

using namespace ztq::scanner;
using namespace std::chrono_literals;
using ztq::vscanner::LogEntry;
using ztq::vscanner::PageStream;
using ztq::vscanner::ScannerState;
using ztq::vscanner::Sheet;
using Bytes = std::vector<uint8_t>;

// The engine with its flow-control timing shortened for the tests.
class EngineZT : public CHalvZT {
public:
    using CHalvZT::CHalvZT;
    // The flow control test calls this before StartScan, when no reader is running that could be
    // using the values. Its pause of 500 ms is then longer than one keep-alive interval.
    void ShortenFlowTimes() {
        mFlow.round = 20ms;
        mFlow.keepAlive = 200ms;
    }
};

struct Engine : VirtualDevice<EngineZT> {
    // Reads the count from the scanner's own data block, where a 32-bit word at offset 4 rises as
    // sheets are fed. It tells what the device did, whatever the engine reports.
    uint32_t sheetsFed() const {
        return scanner->withState([](ScannerState& s) { return getU32(&s.deviceData[4]); });
    }
    std::size_t sheetsLeft() const {
        return scanner->withState([](ScannerState& s) { return s.feeder.size(); });
    }
    // Waits up to 60 s for `done`.
    template <typename F>
    bool eventually(F done) {
        // The limit uses the steady clock, which a change of the system time does not move. The
        // condition is tested before the time, so one that already holds succeeds at once.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

// The width is 10200 units, 8.5 inches, and the default length of 2400 is two inches. Short pages
// keep the tests quick. Those that need a page in several chunks pass 13200.
tagScanParam param(uint32_t dpi, uint32_t pixelType, uint32_t sideMode, float length = 2400) {
    tagScanParam p;
    p.ulResolution = dpi;
    p.ulPixelType = pixelType;
    p.ulSideMode = sideMode;
    p.fWidth = 10200;
    p.fLength = length;
    return p;
}

Sheet sheet(uint32_t seed, uint32_t length = 2400) {
    Sheet s;
    s.length = length;
    s.front = ztq::vscanner::testPage(seed);
    // The back's seed is 100 above the front's, so with the small seeds used here no back shares
    // its seed with a front.
    s.back = ztq::vscanner::testPage(seed + 100);
    return s;
}

// Goes through the commands in order and keeps the newest window with the wanted id, as a later
// one replaces an earlier one in the scanner. If none matches, the default window is returned and
// the caller's comparisons fail.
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
        // The count goes both ways: it asks for up to a strip of rows and comes back as the number
        // delivered, which may be smaller. The last strip is cut to what is left, so the buffer is
        // not overrun.
        uint32_t n = std::min(strip, rows - done);
        if (uint32_t rc = zt.ReadLines(out.data() + std::size_t(done) * stride, stride, n))
            return rc;
        // A successful call has to bring at least one row, because the loop moves on by this
        // number alone.
        EXPECT_GT(n, 0u);
        done += n;
    }
    return 0;
}

// What the raw data of one side of a sheet looks like, row by row: its plane lines.
Bytes expectedSide(const Sheet& s, const SScanWindow& window, unsigned sides, unsigned side) {
    PageStream stream(s, window, sides);
    Bytes raw;
    stream.read(stream.totalBytes(), raw);
    const std::size_t w = stream.rawWidth();
    // Composition 5 is colour, whose rows arrive as three separate lines, one for each plane.
    const std::size_t planes = window.imageComposition == 5 ? 3 : 1;
    const std::size_t count = sides == 3 ? 2 : 1;
    Bytes out;
    for (std::size_t row = 0; row < stream.rows(); ++row)
        for (std::size_t plane = 0; plane < planes; ++plane) {
            const uint8_t* at = raw.data() + (row * planes * count + plane * count + side) * w;
            out.insert(out.end(), at, at + w);
        }
    return out;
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
    // The output rows follow the asked resolution and not the scanned one: 13200 units at 100 dpi
    // are 1100 rows although 150 lines per inch are read. In the last row the window starts 572
    // units earlier, 100 - 572 = -472, and grows by twice that to 14344, while the output stays at
    // 3300 rows.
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
        // Automatic resolution replaces the caller's 150 with 300 in the record. In the other
        // cases the asked value stays, even where the scan itself runs at another one.
        EXPECT_EQ(p.ulResolution, c.autoRes ? 300u : c.dpi);
        const auto windows = e.commands(kOpSetWindow);
        // Both windows, also for a front-only scan, after the calibration's.
        ASSERT_GE(windows.size(), 2u);
        // The calibration sends windows of its own, so the last two commands are the batch's. Each
        // carries one window, and both ids must be among them.
        for (uint8_t id : {0, 1}) {
            const SScanWindow w = lastWindow({windows.end() - 2, windows.end()}, id);
            EXPECT_EQ(w.windowId, id);
            EXPECT_EQ(w.xResolution, c.xres);
            EXPECT_EQ(w.yResolution, c.yres);
            EXPECT_EQ(w.upperLeftY, c.windowTop);
            EXPECT_EQ(w.length, c.windowLength);
            // The window spans 10368 units although the record asked for 10200, so the scanner
            // reads the full width whatever the page needs.
            EXPECT_EQ(w.width, 10368u);
            EXPECT_EQ(w.imageComposition, 2);
            EXPECT_EQ(w.bitsPerPixel, 8);
        }
        // Raw rows follow the scanned resolution and the sent window. The first case gives 150 *
        // 13200 / 1200 = 1650 raw rows for 1100 output rows, and the extended window gives 3586.
        EXPECT_EQ(p.ulRawRows, c.yres * c.windowLength / 1200);
        EXPECT_EQ(e.zt->GetStoredParam().ulScanYRes, c.yres);
    }
}

TEST(ScanEngine, ScanModePagesFollowTheRecord) {
    Engine e;
    tagScanParam p = param(300, 2, 2);
    // The options are switched on together, so the pages below show that their bits can stand side
    // by side without overwriting each other.
    p.bBatch = 1;
    p.bDFDLength = 1;
    p.bDFDUltrasonic = 1;
    p.bDFContinue = 1;
    p.bRemoveShadow = 1;
    p.bAfterPrescan = 1;
    ASSERT_EQ(e.zt->StartScan(&p), 0u);
    // The pages are copied while the scanner's state is held. Reading through the pointers relies
    // on StartScan having sent all three of them, which is why its success is asserted first.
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
        // A start at 100 dpi would fill in a scan resolution of 150. The failed one hands back the
        // 0 that the record held before.
        EXPECT_EQ(p.ulScanYRes, 0u) << "the caller's values";
        EXPECT_EQ(e.zt->StartScan(nullptr), kErrUsbTransfer);
    }
    {
        Engine e;
        e.scanner->withState([](ScannerState& s) { s.deviceCondition = sense::kHardware; });
        tagScanParam p = param(300, 1, 0);
        EXPECT_EQ(e.zt->StartScan(&p), kErrHardware);
        // A hardware error does not go away by waiting, so it is asked for once. A device that is
        // not ready may become so, and the second half of this block expects three tries.
        EXPECT_EQ(e.commands(kOpTestUnitReady).size(), 1u) << "a hardware error ends at once";
        e.scanner->withState([](ScannerState& s) { s.deviceCondition = sense::kNotReady; });
        // The log is cleared between the two starts, since the try of the first one would
        // otherwise count as a fourth.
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
    // The expected pixels are made from the window the scanner really received, so the comparison
    // does not depend on how the engine chose it.
    const SScanWindow window = e.scanner->withState([](ScannerState& s) { return *s.windows[0]; });
    // 10368 units at 300 dpi are 2592 pixels, and a colour row is therefore 7776 bytes.
    const uint32_t width = 10368 * 300 / 1200;
    const uint32_t rowBytes = width * 3;

    for (std::size_t n = 0; n < sheets.size(); ++n) {
        SCOPED_TRACE(n);
        for (unsigned side = 0; side < 2; ++side) {
            // ScanPage writes its results into the record. Working on a copy keeps the values of
            // StartScan for the next page and for the comparison of the rows.
            tagScanParam page = p;
            ASSERT_EQ(e.zt->ScanPage(&page), 0u);
            EXPECT_EQ(page.ulOutWidth, width);
            EXPECT_EQ(page.ulOutRows, p.ulRawRows);
            EXPECT_EQ(page.ulOutPixelType, 2u);
            Bytes rows;
            // The second page's back with a stride shorter than its rows.
            const uint32_t stride = n == 1 && side == 1 ? 1000 : rowBytes;
            ASSERT_EQ(readSide(*e.zt, page.ulOutRows, stride, rows), 0u);
            Bytes expected = expectedSide(sheets[n], window, 3, side);
            if (stride < rowBytes) {
                Bytes cut;
                for (std::size_t r = 0; r < page.ulOutRows; ++r)
                    cut.insert(cut.end(), expected.begin() + r * rowBytes,
                               expected.begin() + r * rowBytes + stride);
                expected = cut;
            }
            EXPECT_TRUE(rows == expected) << "side " << side;
            if (n == 1 && side == 1) {
                // One row is asked for after the last. ReadLines has to answer with an error here,
                // as a wait for data that will not come would hang the caller.
                uint32_t more = 1;
                EXPECT_EQ(e.zt->ReadLines(rows.data(), stride, more), kErrImageLibrary)
                    << "a page that has no more rows ends the wait";
            }
            // Each side is closed before the next ScanPage asks for another. Front and back count
            // as two pages, although one sheet brings both.
            EXPECT_EQ(e.zt->ScanComplete(), 0u);
        }
    }
    tagScanParam end = p;
    // The end of the feeder is reported by asking for one page more. It is the normal end of an
    // open batch, and FinishScan still returns 0 after it.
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
    // While the buffer is protected, reading does not use up the rows. Taking the protection off
    // puts the position back to the first row, so the second pass returns the same page and then
    // consumes it.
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
    // No batch is running, so the request is kept for the next start. That start uses it up before
    // any scan command is sent, and the one after it runs normally.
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
    // A gray row is 2592 bytes and the page has 3300 rows, so one page is 8,553,600 bytes.
    const uint64_t pageBytes = uint64_t(p.ulRawRows) * 2592;
    // The scanner holds back its data after exactly one page. The first page can be read whole,
    // and the reader is then known to be waiting in the second, so the moment of the abort does
    // not depend on timing.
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
    // The page already delivered closes without an error. The stop shows when the next page is
    // asked for.
    EXPECT_EQ(e.zt->ScanPage(&p), kErrStopped);
    StatusValue state;
    EXPECT_EQ(e.zt->GetStatus("AbortState", state), 0u);
    EXPECT_EQ(std::get<uint32_t>(state), uint32_t(CHalvZT::kStopSeen));
    EXPECT_EQ(e.zt->FinishScan(), 0u);
    EXPECT_EQ(e.commands(kOpStopBatch).size(), 1u);
    // The second sheet had already left the feeder when the stop came, so it counts as fed
    // although its page is lost.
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
    // Starting the page succeeds because the jam lies further down the sheet. The error reaches
    // the caller through ReadLines, after some rows may already have been delivered.
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    Bytes rows;
    EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), kErrPaperJam);
    EXPECT_EQ(e.zt->GetScannerError(), kErrPaperJam);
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
    // The test waits until the reader has ended at the second sheet. The jam is then already known
    // when the first page is read, which is the case in which an error could be reported too
    // early.
    ASSERT_TRUE(e.eventually([&] { return !e.zt->IsReaderRunning(); })) << "the reader has met the jam";
    Bytes rows;
    EXPECT_EQ(readSide(*e.zt, p.ulOutRows, p.ulOutWidth, rows), 0u);
    EXPECT_EQ(e.zt->ScanComplete(), 0u);
    // The error waits for its own page: the first one was read and closed with success.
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
    // The reader may finish the page that crosses the limit, so the pending bytes exceed it by one
    // page at most.
    EXPECT_LE(pending, 629145600u + pageBytes);
    const uint32_t fed = e.sheetsFed();
    // The log starts again once the reader has paused. What follows it is the pause alone:
    // keep-alive commands and no image reads.
    e.scanner->clearLog();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(e.sheetsFed(), fed) << "paused";
    EXPECT_GE(e.commands(kOpTestUnitReady).size(), 1u) << "the session is kept alive";
    EXPECT_TRUE(e.commands(kOpRead).empty());

    // Pages taken one by one lower the pending bytes; below 300 MiB reading resumes.
    while (e.zt->GetPendingBytes() >= 314572800u) {
        ASSERT_TRUE(e.zt->IsReaderPaused()) << e.zt->GetPendingBytes();
        ASSERT_EQ(e.zt->ScanComplete(), 0u);
        ASSERT_EQ(e.zt->ScanPage(&p), 0u);
        // Another thread works off the page that was taken. Waiting for it to finish lets the
        // pending bytes settle before the loop tests them again.
        ASSERT_TRUE(e.eventually([&] { return !e.zt->IsProcessingRunning(); }));
    }
    EXPECT_TRUE(e.eventually([&] { return e.sheetsFed() > fed; })) << "resumed";
    // The remaining sheets are not needed, so the batch is stopped and not read to its end.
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
    // Slow image reads keep the reader in the middle of the first sheet when the owner goes. The
    // pacing is set after StartScan, so the calibration runs at full speed.
    e.scanner->setImageReadPacing(20ms);
    ASSERT_EQ(e.zt->ScanPage(&p), 0u);
    ASSERT_TRUE(e.zt->IsReaderRunning());
    e.zt.reset();  // mid-page: both threads end and are joined
    // Destroying the scanner object also stops the batch at the device. One sheet was in progress,
    // and the other two stay in the feeder.
    EXPECT_EQ(e.commands(kOpStopBatch).size(), 1u);
    EXPECT_EQ(e.sheetsLeft(), 2u);
}

}  // namespace
