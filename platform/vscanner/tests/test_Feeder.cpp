// The virtual scanner's feeder driven the way the scan engine drives it: windows,
// modes, SCAN, then per page READ kind 0 in 2 MiB reads until the short read, the
// geometry reads and READ kind 8 until the page is done.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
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
    // Windows 0 and 1 at `dpi`, the full width, `length` units from `top`; `jpeg` asks
    // for the scanner's own compression, as the engine does in device-side mode.
    void setWindows(std::uint16_t dpi, std::uint32_t length, std::uint8_t composition = 5,
                    std::int32_t top = 0, bool jpeg = false) {
        for (std::uint8_t id = 0; id < 2; ++id) {
            SScanWindow w;
            w.windowId = id;
            w.xResolution = w.yResolution = dpi;
            w.upperLeftY = top;
            w.width = kMaxWidth;
            w.length = length;
            w.imageComposition = composition;
            w.bitsPerPixel = 8;
            if (jpeg) {
                w.compressionType = kCompressionJpeg;
                w.compressionArgument = 90;
                w.vendorByte = 4;
            }
            ASSERT_EQ(commands->setWindow(w), 0u);
        }
    }
    void setModes(bool batch, bool continueAfterDoubleFeed = false, bool pageEdge = false) {
        ASSERT_EQ(commands->defineScanMode(
                      SScanModeParam{0, {0x01, std::uint8_t(continueAfterDoubleFeed ? 0x10 : 0)}}),
                  0u);
        const auto flags = std::uint8_t((batch ? 0x40 : 0) | (pageEdge ? 0x20 : 0));
        ASSERT_EQ(commands->defineScanMode(SScanModeParam{1, {2, flags, 0}}), 0u);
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

// One side's plane lines as the sensor sends them: the sheet's row `row` of `rows`,
// turned by 180 degrees (the sheet is fed bottom edge first).
Bytes sensorLine(const PageContent& content, std::uint32_t row, std::uint32_t rows, std::size_t width,
                 unsigned planes, bool raw) {
    Bytes out(width * planes);
    for (unsigned p = 0; p < planes; ++p) {
        std::span<std::uint8_t> line(&out[p * width], width);
        content(int(p), rows - 1 - row, rows, line);
        std::reverse(line.begin(), line.end());
    }
    toSensorLevels(out, width, planes, raw);
    return out;
}

// The level of one even shade in each plane, as the sensor sends it.
Bytes sensorShade(std::uint8_t shade, unsigned planes, bool raw) {
    Bytes out(planes, shade);
    toSensorLevels(out, 1, planes, raw);
    return out;
}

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
        const Bytes backing = sensorShade(kBacking, 3, true);
        for (int side = 0; side < 2; ++side) {
            const Bytes expected = sensorLine(testPage(side * 100 + sheet), 10, 3300, 2550, 3, true);
            for (int plane = 0; plane < 3; ++plane) {
                const std::uint8_t* half = &page[10 * line + (plane * 2 + side) * w];
                EXPECT_EQ(Bytes(half + sheetLeft, half + sheetLeft + 2550),
                          Bytes(&expected[plane * 2550], &expected[plane * 2550] + 2550));
                EXPECT_EQ(half[0], backing[plane]);
                EXPECT_EQ(half[w - 1], backing[plane]);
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
    const std::uint8_t backing = sensorShade(kBacking, 1, true)[0],
                       paper = sensorShade(kPaperWhite, 1, true)[0];
    ASSERT_NE(backing, paper);
    EXPECT_EQ(page[117 * line + 1000], backing);
    EXPECT_EQ(page[118 * line + 1000], paper);
    EXPECT_EQ(page[417 * line + 1000], paper);
    EXPECT_EQ(page[418 * line + 1000], backing);
    // The log marks the page's reads and keeps none of their bytes.
    const auto log = h.scanner->log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogEntry& e) { return e.pageData; }));
    for (const LogEntry& e : log)
        EXPECT_TRUE(!e.pageData || e.dataIn.empty());

    // The host reads these in 1/1200 inch: the scanned length, the sheet's length,
    // and the margins left, top, right and bottom (the host takes length minus the
    // top and bottom margins as the sheet's length).
    std::uint8_t block[16];
    std::uint32_t n = 16;
    ASSERT_EQ(h.commands->read(n, block, kKindPageLength), 0u);
    EXPECT_EQ(getU32(&block[12]), 2144u);
    ASSERT_EQ(h.commands->read(n = 16, block, kKindSecondLength), 0u);
    EXPECT_EQ(getU32(&block[12]), 1200u);
    ASSERT_EQ(h.commands->read(n = 16, block, kKindPageGeometry), 0u);
    EXPECT_EQ(getU32(&block[0]), 84u);
    EXPECT_EQ(getU32(&block[4]), 472u);
    EXPECT_EQ(getU32(&block[8]), 84u);
    EXPECT_EQ(getU32(&block[12]), 472u);
}

TEST(VirtualScannerFeeder, PageEdgeModeStopsARunOutPastTheTrailingEdge) {
    // 300 dpi, the window 472 units above the sheet: 118 rows of lead.
    struct Case {
        bool pageEdge;
        std::uint32_t windowLength, sheetLength;
        std::uint32_t rows, pageLength, sheetOut, bottom;
    };
    const Case cases[] = {
        {false, 6 * 1200, 1200, 1800, 7200, 1200, 5528},  // the whole window
        {true, 6 * 1200, 1200, 536, 2144, 1200, 472},     // lead, sheet, run-out
        {true, 1200 + 600, 1200, 450, 1800, 1200, 128},   // the window ends first
        {true, 1200, 6 * 1200, 300, 1200, 728, 0},        // a sheet longer than the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pageEdge " << c.pageEdge << " window " << c.windowLength
                                        << " sheet " << c.sheetLength);
        Host h;
        h.setWindows(300, c.windowLength, 2, -472);
        h.setModes(false, false, c.pageEdge);
        Sheet sheet;
        sheet.length = c.sheetLength;
        h.scanner->loadSheets({sheet});
        ASSERT_EQ(h.scanDuplex(), 0u);
        Bytes page;
        ASSERT_EQ(h.readPage(page), 0u);
        const std::size_t line = 2592 * 2;
        EXPECT_EQ(page.size(), c.rows * line);
        std::uint8_t block[16];
        std::uint32_t n = 16;
        ASSERT_EQ(h.commands->read(n, block, kKindPageLength), 0u);
        EXPECT_EQ(getU32(&block[12]), c.pageLength);
        ASSERT_EQ(h.commands->read(n = 16, block, kKindSecondLength), 0u);
        EXPECT_EQ(getU32(&block[12]), c.sheetOut);
        ASSERT_EQ(h.commands->read(n = 16, block, kKindPageGeometry), 0u);
        EXPECT_EQ(getU32(&block[4]), 472u);
        EXPECT_EQ(getU32(&block[12]), c.bottom);
    }
}

TEST(VirtualScannerFeeder, PageEndLengthsConvertBackToTheStreamRows) {
    // At 250 dpi a row is 4.8 units: rounding down would lose rows on the way back.
    Host h;
    h.setWindows(250, 1200 + 600, 2, -300);
    h.setModes(false);
    Sheet sheet;
    sheet.length = 1200;
    h.scanner->loadSheets({sheet});
    ASSERT_EQ(h.scanDuplex(), 0u);
    Bytes page;
    ASSERT_EQ(h.readPage(page), 0u);
    const std::uint64_t rows = page.size() / (2 * (kMaxWidth * 250 / 1200));
    std::uint8_t block[16];
    std::uint32_t n = 16;
    ASSERT_EQ(h.commands->read(n, block, kKindPageLength), 0u);
    const std::uint32_t length = getU32(&block[12]);
    ASSERT_EQ(h.commands->read(n = 16, block, kKindSecondLength), 0u);
    const std::uint32_t sheetLength = getU32(&block[12]);
    ASSERT_EQ(h.commands->read(n = 16, block, kKindPageGeometry), 0u);
    const std::uint32_t top = getU32(&block[4]), bottom = getU32(&block[12]);
    EXPECT_EQ(std::uint64_t(length) * 250 / 1200, rows);
    EXPECT_EQ(top + sheetLength + bottom, length);
    EXPECT_EQ(std::uint64_t(sheetLength) * 250 / 1200, 250u);
    EXPECT_EQ(std::uint64_t(top) * 250 / 1200, 62u);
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

// A decoded JPEG stream: width, height and the pixels (RGB or gray).
struct Decoded {
    int width = 0, height = 0, components = 0;
    Bytes pixels;
};

Decoded decodeJpeg(const Bytes& stream) {
    Decoded d;
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (!tj || tjDecompressHeader3(tj, stream.data(), static_cast<unsigned long>(stream.size()), &d.width,
                                   &d.height, &subsampling, &colourspace) != 0) {
        ADD_FAILURE() << "not a JPEG stream: " << tjGetErrorStr2(tj);
        tjDestroy(tj);
        return {};
    }
    d.components = colourspace == TJCS_GRAY ? 1 : 3;
    d.pixels.resize(std::size_t(d.width) * d.height * d.components);
    EXPECT_EQ(tjDecompress2(tj, stream.data(), static_cast<unsigned long>(stream.size()), d.pixels.data(),
                            d.width, 0, d.height, d.components == 1 ? TJPF_GRAY : TJPF_RGB, 0),
              0)
        << tjGetErrorStr2(tj);
    tjDestroy(tj);
    return d;
}

TEST(VirtualScannerFeeder, DeviceSideModeSendsOneJpegStreamPerSide) {
    struct Case {
        const char* name;
        std::uint8_t composition;
        bool duplex;
    };
    for (const Case& k : {Case{"colour duplex", 5, true}, Case{"gray front", 2, false}}) {
        SCOPED_TRACE(k.name);
        Host h;
        h.scanner->withState([](ScannerState& st) { st.setDeviceSideMode(true); });
        h.setWindows(300, 1200, k.composition, 0, true);
        h.setModes(true);
        h.scanner->loadSheets(sheets(2));
        const std::uint8_t front[1] = {0};
        ASSERT_EQ(k.duplex ? h.scanDuplex() : h.commands->senseError(h.commands->scan(1, front)), 0u);

        const int w = kMaxWidth * 300 / 1200, rows = 300, sheetLeft = (w - 2550) / 2;
        const int planes = k.composition == 5 ? 3 : 1;
        for (int sheet = 0; sheet < 2; ++sheet) {
            // Each side's stream ends with its own short read, front first.
            for (int side = 0; side < (k.duplex ? 2 : 1); ++side) {
                SCOPED_TRACE(testing::Message() << "sheet " << sheet << " side " << side);
                Bytes stream;
                ASSERT_EQ(h.readPage(stream), 0u);
                const Decoded d = decodeJpeg(stream);
                ASSERT_EQ(d.width, w);
                ASSERT_EQ(d.height, rows);
                ASSERT_EQ(d.components, planes);
                // Inside a bar, away from the grid lines, the page's own shade; the
                // backing beside the sheet.
                const Bytes expected =
                    sensorLine(testPage(side * 100 + sheet), 30, 3300, 2550, planes, false);
                const Bytes backing = sensorShade(kBacking, planes, false);
                for (int plane = 0; plane < planes; ++plane) {
                    const int at = (30 * w + sheetLeft + 96) * planes + plane;
                    EXPECT_NEAR(d.pixels[std::size_t(at)], expected[plane * 2550 + 96], 8)
                        << "plane " << plane;
                    EXPECT_NEAR(d.pixels[std::size_t((30 * w + 4) * planes + plane)], backing[plane], 8);
                }
            }
            EXPECT_EQ(h.waitPageEnd(), 1);
        }
        Bytes none;
        EXPECT_EQ(h.readPage(none), kErrNoPaper);
    }

    // Without device-side mode the scanner refuses to compress.
    Host h;
    SScanWindow w;
    w.xResolution = w.yResolution = 300;
    w.width = kMaxWidth;
    w.length = 1200;
    w.imageComposition = 5;
    w.bitsPerPixel = 8;
    w.compressionType = kCompressionJpeg;
    EXPECT_EQ(h.commands->senseError(h.commands->setWindow(w)), kErrIllegalRequest);
}

TEST(VirtualScannerFeeder, CompressedPageJamsPartWayThroughItsFrontStream) {
    Host h;
    h.scanner->withState([](ScannerState& st) { st.setDeviceSideMode(true); });
    h.setWindows(300, 1200, 5, 0, true);
    h.setModes(true);
    auto one = sheets(1);
    one[0].fault = SheetFault::Jam;
    one[0].faultAtRow = 150;
    h.scanner->loadSheets(one);
    ASSERT_EQ(h.scanDuplex(), 0u);
    Bytes part;
    EXPECT_EQ(h.readPage(part), kErrPaperJam);
    EXPECT_GT(part.size(), 0u);
    EXPECT_EQ(h.commands->senseError(h.commands->testUnitReady()), kErrPaperJam);
}

TEST(VirtualScannerFeeder, FolderSheetsTakeTheirBackSides) {
    ztq::test::TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    write("a.ppm", "P6\n2 1\n255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6));
    write("a-back.pgm", "P5\n1 1\n255\n\x77");  // one pixel drawn over the whole side
    write("b.pgm", "P5\n2 2\n255\n\x01\x02\x03\x04");
    write("B_Back.pgm", "P5\n1 1\n255\n\x99");  // no sheet B (names are case-sensitive)
    write("c_back.pgm", "P5\n1 1\n255\n\x55");  // a back side without its front
    write("notes.txt", "hello");

    const SheetFolder folder = sheetsFromFolder(dir.path());
    EXPECT_TRUE(folder.error.empty());
    ASSERT_EQ(folder.sheets.size(), 2u);
    const Sheet& a = folder.sheets[0];
    EXPECT_EQ(a.width, 8u);  // the front's size at 300 dpi
    ASSERT_TRUE(a.back);
    Bytes line(8);
    a.back(1, 3, 4, line);
    EXPECT_EQ(line, Bytes(8, 0x77));
    a.front(2, 0, 4, line);
    EXPECT_EQ(line, (Bytes{0x30, 0x30, 0x30, 0x30, 0x60, 0x60, 0x60, 0x60}));
    EXPECT_FALSE(folder.sheets[1].back);
    EXPECT_EQ(folder.skipped.size(), 3u);

    EXPECT_FALSE(sheetsFromFolder(dir / "missing").error.empty());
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
