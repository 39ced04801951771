// The virtual scanner's feeder driven the way the scan engine drives it: windows,
// modes, SCAN, then per page READ kind 0 in 2 MiB reads until the short read, the
// geometry reads and READ kind 8 until the page is done.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "TempDir.h"

#include "support/ScannerSession.h"

namespace ztq::vscanner {
namespace {

using namespace scanner;
using Bytes = std::vector<std::uint8_t>;
using test::ScannerSession;

constexpr std::uint32_t kChunk = 2 * 1024 * 1024;
constexpr std::uint32_t kMaxWidth = 10368;  // 5184 pixels at 600 dpi

struct Host : ScannerSession {
    // Windows 0 and 1 at `dpi`, the full width, `length` units from `top`.
    void setWindows(std::uint16_t dpi, std::uint32_t length, std::uint8_t composition = 5,
                    std::int32_t top = 0) {
        for (std::uint8_t id = 0; id < 2; ++id) {
            SScanWindow w;
            w.windowId = id;
            w.xResolution = w.yResolution = dpi;
            w.upperLeftY = top;
            w.width = kMaxWidth;
            w.length = length;
            w.imageComposition = composition;
            w.bitsPerPixel = 8;
            ASSERT_EQ(commands->setWindow(w), 0u);
        }
    }
    void setModes(bool batch, bool continueAfterDoubleFeed = false) {
        ASSERT_EQ(commands->defineScanMode(
                      SScanModeParam{0, {0x01, std::uint8_t(continueAfterDoubleFeed ? 0x10 : 0)}}),
                  0u);
        ASSERT_EQ(commands->defineScanMode(SScanModeParam{1, {2, std::uint8_t(batch ? 0x40 : 0), 0}}), 0u);
    }
    std::uint32_t scanDuplex() {
        const std::uint8_t ids[2] = {0, 1};
        return commands->senseError(commands->scan(2, ids));
    }

    // One page's stream; the decoded code that ended it (0: the page's end).
    std::uint32_t readPage(Bytes& page) {
        page.clear();
        std::vector<std::uint8_t> buffer(kChunk);
        for (;;) {
            std::uint32_t n = kChunk;
            std::uint32_t code = commands->read(n, buffer.data(), kKindImage);
            if (code == 0) {
                page.insert(page.end(), buffer.begin(), buffer.end());
                continue;
            }
            std::uint32_t senseCode = 0, residue = 0;
            if (code != kErrCheckCondition || commands->requestSense(&senseCode, nullptr, &residue) != 0)
                return code;
            page.insert(page.end(), buffer.begin(), buffer.begin() + n);
            if (decodeSense(senseCode) != 0)
                return decodeSense(senseCode);
            EXPECT_EQ(n, kChunk - residue);
            return 0;
        }
    }

    // READ kind 8 until the page is done; the number of reads.
    int waitPageEnd() {
        std::uint8_t done = 0;
        int reads = 0;
        while (!done && reads < 100) {
            std::uint32_t n = 1;
            EXPECT_EQ(commands->read(n, &done, kKindPageEnd), 0u);
            ++reads;
        }
        return reads;
    }

    std::uint8_t documentStatus() {
        std::uint8_t status = 0xFF;
        std::uint32_t n = 1;
        EXPECT_EQ(commands->read(n, &status, kKindDocumentStatus), 0u);
        return status;
    }
};

std::vector<Sheet> sheets(int count) {
    std::vector<Sheet> out(count);
    for (int i = 0; i < count; ++i) {
        out[i].front = testPage(i);
        out[i].back = testPage(100 + i);
    }
    return out;
}

TEST(VirtualScannerFeeder, DuplexColourBatchDeliversEachSheetThenNoPaper) {
    Host h;
    h.setWindows(300, 1200);
    h.setModes(true);
    h.scanner->loadSheets(sheets(5));
    h.scanner->withState([](ScannerState& st) { st.pageEndBusyReads = 2; });
    ASSERT_EQ(h.documentStatus(), 0x08);
    ASSERT_EQ(h.scanDuplex(), 0u);

    const std::size_t w = kMaxWidth * 300 / 1200, rows = 300, line = w * 2 * 3;
    const std::size_t sheetLeft = (w - 2550) / 2;
    Bytes page;
    for (int sheet = 0; sheet < 5; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_EQ(h.readPage(page), 0u);
        ASSERT_EQ(page.size(), rows * line);
        EXPECT_EQ(h.waitPageEnd(), 3);
        // Row 10: per plane the front half, then the back half, each the sheet's own
        // content centred on the backing.
        for (int plane = 0; plane < 3; ++plane) {
            for (int side = 0; side < 2; ++side) {
                const std::uint8_t* half = &page[10 * line + (plane * 2 + side) * w];
                Bytes expected(2550);
                testPage(side * 100 + sheet)(plane, 10, 3300, expected);
                EXPECT_EQ(Bytes(half + sheetLeft, half + sheetLeft + 2550), expected);
                EXPECT_EQ(half[0], kBacking);
                EXPECT_EQ(half[w - 1], kBacking);
            }
        }
    }
    EXPECT_EQ(h.documentStatus(), 0x00);
    EXPECT_EQ(h.readPage(page), kErrNoPaper);
    EXPECT_TRUE(page.empty());
    h.scanner->withState([](ScannerState& st) { EXPECT_EQ(getU32(&st.deviceData[4]), 5u); });
}

TEST(VirtualScannerFeeder, JamAtTheThirdSheetStopsUntilThePathIsCleared) {
    Host h;
    h.setWindows(300, 1200, 2);
    h.setModes(true);
    auto batch = sheets(5);
    batch[2].fault = SheetFault::Jam;
    batch[2].faultAtRow = 100;
    h.scanner->loadSheets(batch);
    ASSERT_EQ(h.scanDuplex(), 0u);

    Bytes page;
    for (int sheet = 0; sheet < 2; ++sheet) {
        ASSERT_EQ(h.readPage(page), 0u);
        EXPECT_EQ(page.size(), 300u * 2592 * 2);
        h.waitPageEnd();
    }
    EXPECT_EQ(h.readPage(page), kErrPaperJam);
    EXPECT_EQ(page.size(), 100u * 2592 * 2);
    EXPECT_EQ(h.documentStatus(), 0x09);
    EXPECT_EQ(h.commands->senseError(h.commands->testUnitReady()), kErrPaperJam);
    ASSERT_EQ(h.commands->objectPosition(2), 0u);
    EXPECT_EQ(h.commands->testUnitReady(), 0u);
    // The two sheets behind the jam are still there.
    EXPECT_EQ(h.documentStatus(), 0x08);
    ASSERT_EQ(h.scanDuplex(), 0u);
    ASSERT_EQ(h.readPage(page), 0u);
}

TEST(VirtualScannerFeeder, FaultsAtFeedingAndDoubleFeeds) {
    {
        Host h;  // an empty feeder
        h.setWindows(300, 600);
        h.setModes(true);
        EXPECT_EQ(h.scanDuplex(), kErrNoPaper);
    }
    {
        Host h;  // the cover is open when the sheet is fed; closing it lets it feed
        h.setWindows(300, 600);
        h.setModes(false);
        auto one = sheets(1);
        one[0].fault = SheetFault::CoverOpen;
        h.scanner->loadSheets(one);
        EXPECT_EQ(h.scanDuplex(), kErrCoverOpen);
        EXPECT_EQ(h.commands->senseError(h.commands->testUnitReady()), kErrCoverOpen);
        ASSERT_EQ(h.commands->errorClear(), 0u);
        ASSERT_EQ(h.scanDuplex(), 0u);
        Bytes page;
        EXPECT_EQ(h.readPage(page), 0u);
    }
    for (bool carryOn : {false, true}) {
        SCOPED_TRACE(carryOn ? "continue" : "stop");
        Host h;
        h.setWindows(300, 600);
        h.setModes(true, carryOn);
        auto two = sheets(2);
        two[0].fault = SheetFault::DoubleFeed;
        two[0].faultAtRow = 50;
        h.scanner->loadSheets(two);
        ASSERT_EQ(h.scanDuplex(), 0u);
        Bytes page;
        EXPECT_EQ(h.readPage(page), kErrDoubleFeed);
        // Continue mode delivers the whole page and ends the batch there.
        const std::size_t whole = 150u * 2592 * 6;
        if (carryOn)
            EXPECT_EQ(page.size(), whole);
        else
            EXPECT_LT(page.size(), whole);
    }
}

TEST(VirtualScannerFeeder, SinglePagesNeedAScanEach) {
    Host h;
    h.setWindows(300, 600);
    h.setModes(false);
    h.scanner->loadSheets(sheets(2));
    Bytes page;
    ASSERT_EQ(h.scanDuplex(), 0u);
    ASSERT_EQ(h.readPage(page), 0u);
    h.waitPageEnd();
    // Without a new SCAN the stream stays at its end.
    ASSERT_EQ(h.readPage(page), 0u);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(h.documentStatus(), 0x08);
    ASSERT_EQ(h.scanDuplex(), 0u);
    ASSERT_EQ(h.readPage(page), 0u);
    EXPECT_EQ(page.size(), 150u * 2592 * 6);
}

TEST(VirtualScannerFeeder, GeometryOfASheetInALongerWindow) {
    Host h;
    // The window starts 472 units above the sheet and runs 944 past a 1-inch sheet.
    h.setWindows(300, 1200 + 944, 2, -472);
    h.setModes(false);
    Sheet sheet;
    sheet.length = 1200;
    h.scanner->loadSheets({sheet});
    ASSERT_EQ(h.scanDuplex(), 0u);
    Bytes page;
    ASSERT_EQ(h.readPage(page), 0u);
    const std::size_t line = 2592 * 2;
    ASSERT_EQ(page.size(), 536 * line);
    EXPECT_EQ(page[117 * line + 1000], kBacking);
    EXPECT_EQ(page[118 * line + 1000], kPaperWhite);
    EXPECT_EQ(page[417 * line + 1000], kPaperWhite);
    EXPECT_EQ(page[418 * line + 1000], kBacking);

    std::uint8_t block[16];
    std::uint32_t n = 16;
    ASSERT_EQ(h.commands->read(n, block, kKindPageLength), 0u);
    EXPECT_EQ(getU32(&block[12]), 300u);
    ASSERT_EQ(h.commands->read(n = 16, block, kKindPageGeometry), 0u);
    EXPECT_EQ(getU32(&block[0]), 21u);
    EXPECT_EQ(getU32(&block[4]), 118u);
    EXPECT_EQ(getU32(&block[8]), 2550u);
    EXPECT_EQ(getU32(&block[12]), 300u);
}

TEST(VirtualScannerFeeder, SheetsFromImageFiles) {
    ztq::test::TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    // 2 x 2 colour pixels at 300 dpi: red, green / blue, white.
    const std::string rgb("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    auto sheet = sheetFromImageFile(write("page.ppm", "P6\n2 2\n255\n" + rgb));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width, 8u);
    EXPECT_EQ(sheet->length, 8u);
    // Scanned at 600 dpi: each pixel covers two.
    Bytes line(4);
    sheet->front(1, 0, 4, line);
    EXPECT_EQ(line, (Bytes{0, 0, 0xFF, 0xFF}));
    sheet->front(2, 3, 4, line);
    EXPECT_EQ(line, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    EXPECT_FALSE(sheetFromImageFile(write("short.pgm", "P5\n4 4\n255\nabc")));
    EXPECT_FALSE(sheetFromImageFile(write("deep.pgm", "P5\n1 1\n65535\nab")));
    EXPECT_FALSE(sheetFromImageFile((dir / "missing.pgm").string()));
}

TEST(VirtualScannerFeeder, PanelKeysStayLatchedUntilRead) {
    ScannerSession s;
    s.scanner->pressPanelKeys(0x40);
    s.scanner->pressPanelKeys(0x04);
    std::uint8_t keys[8];
    std::uint32_t n = 8;
    ASSERT_EQ(s.commands->read(n, keys, kKindPanelKeys), 0u);
    EXPECT_EQ(keys[0], 0x44);
    ASSERT_EQ(s.commands->read(n = 8, keys, kKindPanelKeys), 0u);
    EXPECT_EQ(keys[0], 0);
}

}  // namespace
}  // namespace ztq::vscanner
