// Batches scanned end to end as the scanning application scans them: the headless client
// through our manager and the staged ZTQ417 bundle, a virtual scanner on this process's
// bus with a feeder of sample sheets (small sheets at 150 dpi, so a batch takes moments).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HeadlessClient.h"
#include "SamplePages.h"
#include "TempDir.h"
#include "caps/CustomCapabilities.h"
#include "foundation/PropertyList.h"
#include "imageio/ImageIO.h"
#include "support/ButtonPoll.h"
#include "support/PluggedScanner.h"
#include "twain/DataSourceManager.h"
#include "usb/UsbConfig.h"
#include "vscanner/Feeder.h"
#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace fs = std::filesystem;
using namespace ztq::headless;
using ztq::vscanner::Sheet;

namespace {

constexpr double kScanDpi = 150.0;

// The current value of a capability as a 32-bit word, whatever container it comes in.
std::optional<std::uint32_t> currentWord(HeadlessClient& client, TW_UINT16 id) {
    TW_CAPABILITY cap{id, 0, nullptr};
    if (client.call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap) != TWRC_SUCCESS) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(DSM_MemLock(cap.hContainer));
    std::uint16_t itemType = 0;
    std::memcpy(&itemType, bytes, 2);
    std::uint32_t word = 0;
    if (cap.ConType == TWON_ONEVALUE) {
        std::memcpy(&word, bytes + 4, 4);
    } else if (cap.ConType == TWON_RANGE) {
        std::memcpy(&word, bytes + 20, 4);
    } else if (cap.ConType == TWON_ENUMERATION) {
        std::uint32_t index = 0;
        std::memcpy(&index, bytes + 8, 4);
        const std::size_t size =
            itemType == TWTY_UINT16 || itemType == TWTY_INT16 || itemType == TWTY_BOOL ? 2 : 4;
        std::memcpy(&word, bytes + 16 + index * size, size);
    }
    DSM_MemUnlock(cap.hContainer);
    DSM_MemFree(cap.hContainer);
    // Short items fill the low bytes; the rest of the word is not theirs.
    if (itemType == TWTY_UINT16 || itemType == TWTY_INT16 || itemType == TWTY_BOOL) {
        word &= 0xFFFF;
    }
    return word;
}

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        scanner = ztq::vscanner::test::plugInVirtualScanner();
        ASSERT_NE(scanner, nullptr);
        ASSERT_EQ(client.findSource(), TWRC_SUCCESS) << client.lastError();
        settings.resolution = kScanDpi;
    }
    void TearDown() override {
        EXPECT_EQ(client.close(), TWRC_SUCCESS) << client.lastError();
        scanner->unplug();
    }

    // Sample sheets of 3 x 4 inches: `text` two-sided text sheets with blank sheets at
    // the positions given.
    std::vector<Sheet> sampleSheets(int text, std::vector<int> blankAt = {}) {
        SampleSpec spec;
        spec.widthInch = 3.0;
        spec.lengthInch = 4.0;
        spec.textSheets = text;
        spec.blankAt = std::move(blankAt);
        const fs::path folder = dir / ("sheets-" + std::to_string(++mFolders));
        const SampleSheets written = writeSampleSheets(folder, spec);
        EXPECT_EQ(written.error, "");
        auto sheets = ztq::vscanner::sheetsFromFolder(folder);
        EXPECT_TRUE(sheets.skipped.empty());
        return std::move(sheets.sheets);
    }

    // One batch in a fresh session; the pages are kept.
    ScanResult scanBatch(std::vector<Sheet> sheets) {
        const std::size_t scannerSheets = sheets.size();
        scanner->loadSheets(std::move(sheets));
        pages.clear();
        if (client.open() != TWRC_SUCCESS || client.pushSettings(settings) != TWRC_SUCCESS) {
            ADD_FAILURE() << client.lastError();
            return {TWRC_FAILURE};
        }
        // Never more pages than the feeder's sides: a source that keeps answering more
        // stops the batch.
        const std::size_t most = 2 * scannerSheets;
        ScanResult result = client.scan([this, most](Page&& page) {
            pages.push_back(std::move(page));
            return pages.size() <= most;
        });
        EXPECT_EQ(client.close(), TWRC_SUCCESS) << client.lastError();
        return result;
    }

    ztq::test::TempDir dir;
    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
    HeadlessClient client;
    ScanSettings settings;
    std::vector<Page> pages;

private:
    int mFolders = 0;
};

TEST_F(ScenarioTest, PushedSettingsAreTheSourcesCurrentValues) {
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    settings.resolution = 300.0;
    ASSERT_EQ(client.pushSettings(settings), TWRC_SUCCESS) << client.lastError();
    struct Case {
        TW_UINT16 id;
        std::uint32_t word;
    };
    const Case cases[] = {
        {ICAP_XFERMECH, TWSX_MEMORY}, {ICAP_PIXELTYPE, TWPT_RGB}, {ICAP_XRESOLUTION, 300},
        {ICAP_YRESOLUTION, 300},      {CAP_DUPLEXENABLED, 1},     {CCAP_VUM_DETECTPAGESIZE, 1},
        {CCAP_VUM_DESKEW, 1},         {CCAP_VUM_BLANKSKIP, 1},    {CAP_XFERCOUNT, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        const auto word = currentWord(client, c.id);
        ASSERT_TRUE(word.has_value());
        // FIX32: the whole part in the low half.
        EXPECT_EQ(c.id == ICAP_XRESOLUTION || c.id == ICAP_YRESOLUTION ? (*word & 0xFFFF) : *word, c.word);
    }
}

// Every side the feeder holds, in order, as whole colour images at the chosen resolution.
TEST_F(ScenarioTest, BatchesDeliverEverySideTheyShould) {
    struct Case {
        const char* name;
        bool duplex;
        bool blankSkip;
        int textSheets;
        std::vector<int> blankAt;
        int images;
    };
    const Case cases[] = {
        {"simplex, one sheet", false, false, 1, {}, 1},
        {"duplex, one sheet", true, false, 1, {}, 2},
        {"simplex", false, false, 2, {}, 2},
        {"duplex", true, false, 2, {}, 4},
        {"duplex, a blank sheet skipped", true, true, 2, {1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.duplex = c.duplex;
        settings.blankSkip = c.blankSkip;
        const ScanResult result = scanBatch(sampleSheets(c.textSheets, c.blankAt));
        EXPECT_EQ(result.rc, TWRC_SUCCESS) << client.lastError();
        EXPECT_EQ(result.pages, c.images);
        ASSERT_EQ(pages.size(), std::size_t(c.images));
        for (const Page& page : pages) {
            EXPECT_EQ(page.info.PixelType, TWPT_RGB);
            EXPECT_EQ(page.info.XResolution.Whole, 150);
            // About the 3 x 4 inch sheet (cropped from the scan area, turned upright).
            EXPECT_NEAR(page.info.ImageWidth, 450, 60);
            EXPECT_NEAR(double(page.rows), 600, 80);
            EXPECT_EQ(page.bytesPerRow, std::uint32_t(page.info.ImageWidth) * 3);
        }
        // The batch's device events: starting, then taken by the scanner.
        const auto& events = result.deviceEvents;
        const auto starting = std::find(events.begin(), events.end(), kEventStarting);
        ASSERT_NE(starting, events.end());
        EXPECT_NE(std::find(starting, events.end(), kEventAccepted), events.end());
    }
}

// One side of one sheet, the chosen paper's area (no detection), as a TIFF file.
TEST_F(ScenarioTest, PagesAreWrittenAsTiffFiles) {
    settings.duplex = false;
    settings.blankSkip = false;
    settings.crop = false;
    settings.deskew = false;
    ASSERT_EQ(scanBatch(sampleSheets(1)).rc, TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].info.PixelType, TWPT_RGB);
    EXPECT_EQ(pages[0].info.XResolution.Whole, 150);
    EXPECT_EQ(pages[0].info.ImageLength, TW_INT32(pages[0].rows));
    // A4 or Letter at 150 dpi, as the locale's paper.
    EXPECT_NEAR(pages[0].info.ImageWidth, 1260, 40);
    EXPECT_NEAR(double(pages[0].rows), 1700, 110);
    const fs::path file = dir / "page.tif";
    ASSERT_EQ(savePageAsTiff(pages[0], file), "");
    auto read = ztq::imageio::readImage(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->width(), pages[0].info.ImageWidth);
    EXPECT_EQ(read->height(), pages[0].rows);
    EXPECT_EQ(read->samplesPerPixel(), 3);
    EXPECT_NEAR(double(read->width()) * 72.0 / read->pointWidth(), kScanDpi, 0.5);
}

// A sheet of known marks: a dark square near the top-left corner and a red patch in the
// lower right, on tinted paper.
constexpr std::uint8_t kPaperRgb[3] = {202, 204, 216};
constexpr std::uint8_t kRedRgb[3] = {200, 40, 40};
constexpr std::uint8_t kMarkRgb[3] = {20, 20, 20};

Sheet markedSheet() {
    Sheet sheet;
    sheet.width = 3 * 1200;
    sheet.length = 4 * 1200;
    sheet.front = [](int plane, std::uint32_t row, std::uint32_t rows, std::span<std::uint8_t> line) {
        const double y = (row + 0.5) / rows;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const double x = (i + 0.5) / double(line.size());
            const std::uint8_t* rgb = kPaperRgb;
            if (x >= 0.1 && x < 0.25 && y >= 0.08 && y < 0.2) {
                rgb = kMarkRgb;
            } else if (x >= 0.4 && x < 0.9 && y >= 0.5 && y < 0.9) {
                rgb = kRedRgb;
            }
            line[i] = rgb[plane];
        }
    };
    return sheet;
}

// The mean of one channel over a part of the page, in fractions of its width and height.
double meanOf(const Page& page, int channel, double x0, double x1, double y0, double y1) {
    const auto width = std::uint32_t(page.info.ImageWidth);
    double sum = 0;
    std::size_t count = 0;
    for (auto y = std::uint32_t(y0 * page.rows); y < std::uint32_t(y1 * page.rows); ++y) {
        for (auto x = std::uint32_t(x0 * width); x < std::uint32_t(x1 * width); ++x) {
            sum += page.pixels[std::size_t(y) * page.bytesPerRow + std::size_t(x) * 3 + channel];
            ++count;
        }
    }
    return count ? sum / double(count) : -1.0;
}

// The sheet comes out as it lies: its top-left mark top-left, its colours those of the
// sheet after calibration (within a few levels).
TEST_F(ScenarioTest, SheetComesOutUprightInItsOwnColours) {
    settings.duplex = false;
    settings.blankSkip = false;
    ASSERT_EQ(scanBatch({markedSheet()}).rc, TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(pages.size(), 1u);
    const Page& page = pages[0];
    ASSERT_EQ(page.info.PixelType, TWPT_RGB);
    EXPECT_NEAR(page.info.ImageWidth, 450, 30);
    EXPECT_NEAR(double(page.rows), 600, 40);
    struct Patch {
        const char* name;
        double x0, x1, y0, y1;
        const std::uint8_t* rgb;
        double tolerance;
    };
    // The red lies a little outside what the sensor can read: its blue comes back higher.
    const Patch patches[] = {
        {"the top-left mark", 0.13, 0.22, 0.1, 0.18, kMarkRgb, 4.0},
        {"paper", 0.4, 0.9, 0.1, 0.4, kPaperRgb, 4.0},
        {"red", 0.55, 0.75, 0.6, 0.8, kRedRgb, 20.0},
    };
    for (const Patch& patch : patches) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << patch.name << ", channel " << c);
            EXPECT_NEAR(meanOf(page, c, patch.x0, patch.x1, patch.y0, patch.y1), patch.rgb[c],
                        patch.tolerance);
        }
    }
    // The same place turned by 180 degrees is inside the red patch.
    EXPECT_GT(meanOf(page, 0, 0.78, 0.87, 0.82, 0.9), 120.0);
}

// A jam on the second sheet: the first sheet's sides arrive, the batch ends there, and the
// source lets go of the scanner. The source's alert tells the user; for the client the
// batch simply ends. With the reader ahead on the jammed sheet or not, and through the
// blank test as well.
TEST_F(ScenarioTest, JamMidBatchEndsTheBatchAfterTheSheetsBefore) {
    for (const bool blankSkip : {false, true}) {
        SCOPED_TRACE(blankSkip ? "blank skip" : "no blank skip");
        settings.blankSkip = blankSkip;
        std::vector<Sheet> sheets = sampleSheets(3);
        sheets[1].fault = ztq::vscanner::SheetFault::Jam;
        const ScanResult result = scanBatch(std::move(sheets));
        EXPECT_EQ(result.rc, TWRC_SUCCESS) << client.lastError();
        EXPECT_EQ(pages.size(), 2u);
        EXPECT_EQ(result.pages, 2);
        scanner->unplug();
        scanner = ztq::vscanner::test::plugInVirtualScanner();
    }
    // Once the jam is cleared (a scanner without it), a new session scans.
    settings.duplex = false;
    EXPECT_EQ(scanBatch(sampleSheets(1)).rc, TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(pages.size(), 1u);
}

// 'AbRq' before a page is read is refused.
TEST_F(ScenarioTest, AbortOutsideAPageIsRefused) {
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(client.abortScan(), TWRC_CHECKSTATUS);
    EXPECT_EQ(client.lastConditionCode(), TWCC_SEQERROR);
}

// 'AbRq' from inside the reading event stops the batch.
TEST_F(ScenarioTest, AbortFromTheReadingEventStopsTheBatch) {
    settings.blankSkip = false;
    // The scanner takes its time over each page's end (about 0.5 s of page-end polls),
    // so that the abort lands while the batch is still being fed.
    scanner->withState([](ztq::vscanner::ScannerState& st) { st.pageEndBusyReads = 50; });
    int aborts = 0;
    TW_UINT16 abortResult = TWRC_FAILURE;
    client.setEventHook([&](TW_UINT32 event) {
        if (event == kEventReading && aborts++ == 0) {
            abortResult = client.abortScan();
        }
    });
    const ScanResult result = scanBatch(sampleSheets(3));
    client.setEventHook({});
    ASSERT_GE(aborts, 1) << "no reading event was raised";
    EXPECT_EQ(abortResult, TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(result.rc, TWRC_CANCEL) << client.lastError();
    EXPECT_LT(pages.size(), 6u);
}

// The calibration data of one session, handed back to the next, comes out the same.
TEST_F(ScenarioTest, CalibrationDataSurvivesTheSession) {
    settings.duplex = false;
    settings.blankSkip = false;
    settings.crop = false;
    settings.deskew = false;
    scanner->loadSheets(sampleSheets(1));
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(client.pushSettings(settings), TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(client.scan({}).rc, TWRC_SUCCESS) << client.lastError();
    // The session's calibration, read before it closes.
    const auto blob = client.shading();
    ASSERT_TRUE(blob.has_value()) << client.lastError();
    ASSERT_FALSE(blob->empty());
    ASSERT_EQ(client.close(), TWRC_SUCCESS);

    scanner->unplug();
    scanner = ztq::vscanner::test::plugInVirtualScanner();  // a scanner that forgot it
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(client.restoreShading(*blob), TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(client.shading(), blob);
}

// ---------------------------------------------------------------------------------------
// The button poll of the resident helper, in its own process, beside a client's session

using ztq::ds::test::pollInAnotherProcess;

TEST(ButtonScenarioTest, PollWaitsForTheClientsSessionThenReadsTheKey) {
    ztq::test::TempDir dir;
    const fs::path socket = dir / "scanner.sock";
    ztq::plist::Dictionary config;
    config.set("USBBackend", "socket");
    config.set("VirtualScannerSocket", socket.string());
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config)));
    auto scanner = std::make_shared<ztq::vscanner::VirtualScanner>();
    ztq::vscanner::SocketServer server(scanner);
    ASSERT_TRUE(server.start(socket));
    scanner->loadSheets({Sheet{}});

    HeadlessClient client;
    ASSERT_EQ(client.findSource(), TWRC_SUCCESS) << client.lastError();
    ASSERT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    // The session holds the scanner: the poll answers busy without touching it.
    scanner->clearLog();
    const auto busy = pollInAnotherProcess(ZTQ_DS_BUTTON_POLLER, ZTQ_DS_BINARY, 0);
    EXPECT_EQ(busy.result, -2);
    EXPECT_TRUE(scanner->log().empty());
    ASSERT_EQ(client.close(), TWRC_SUCCESS);
    scanner->pressPanelKeys(0x40);  // key 1, pressed once the session is over
    const auto read = pollInAnotherProcess(ZTQ_DS_BUTTON_POLLER, ZTQ_DS_BINARY, 0);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.status, 0x10002);  // key 1 and a sheet in the feeder
    // And the client opens again after the poll let go.
    EXPECT_EQ(client.open(), TWRC_SUCCESS) << client.lastError();
    EXPECT_EQ(client.close(), TWRC_SUCCESS);
    server.stop();
}

}  // namespace
