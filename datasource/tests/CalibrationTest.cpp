// The scanner object's calibration against the virtual scanner and the real image
// library: the pass sequence on the command log, the shading SENDs, reuse of the state
// and the blob that carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/CalibratingDevice.h"
#include "vscanner/LightCurveBlock.h"

namespace {

using namespace ztq::scanner;
using ztq::vscanner::LogEntry;
using ztq::vscanner::ScannerState;
using Bytes = std::vector<uint8_t>;
using ztq::ds::test::Calibration;

// Runs calibrations on a virtual scanner and checks them mainly by the commands it logged. A
// Calibration object supplies the scanner under test (zt), the virtual device (scanner) and an
// adjustable clock (now). Tests about reuse calibrate once, clear the log, change the clock or a
// parameter and look for a new scan. The blob tests take the shading data out of one session and
// hand it, whole or damaged, to another.
constexpr uint32_t kMaxWidth = Calibration::kMaxWidth;

// The data a command carried, without the header in front of it. The container must be at least
// kDataHeaderSize bytes long.
Bytes payload(const LogEntry& e) {
    return Bytes(e.dataOutContainer.begin() + kDataHeaderSize, e.dataOutContainer.end());
}

TEST(Calibration, ColourDuplexPassSequenceAt300Dpi) {
    Calibration c;
    ASSERT_EQ(c.zt->AdjustLight(), 0u);

    // Seven adjustment passes, then the lit pass after the final settings, then the
    // dark pass without new settings.
    std::vector<uint8_t> ops;
    // Only these two opcodes are kept, so that other commands in between do not affect the
    // comparison.
    for (const LogEntry& e : c.scanner->log())
        if (e.cdb[0] == kOpSetAdjustData || e.cdb[0] == kOpScan)
            ops.push_back(e.cdb[0]);
    std::vector<uint8_t> expected;
    // Seven adjustment passes and the lit pass make eight pairs; with the single scan of the dark
    // pass that is 17 opcodes and 9 scans.
    for (int i = 0; i < 8; ++i)
        expected.insert(expected.end(), {kOpSetAdjustData, kOpScan});
    expected.push_back(kOpScan);
    EXPECT_EQ(ops, expected);
    const auto scans = c.commands(kOpScan);
    ASSERT_EQ(scans.size(), 9u);
    // Scans count from 0, so index 7 is the lit pass and index 8 the dark one. The payload has one
    // byte for each side.
    EXPECT_EQ(payload(scans[7]), (Bytes{0xFE, 0xFE}));
    EXPECT_EQ(payload(scans[8]), (Bytes{0xFF, 0xFF}));

    const auto memory = c.commands(kOpGetMemory);
    ASSERT_FALSE(memory.empty());
    const auto sends = c.commands(kOpSend);
    ASSERT_EQ(sends.size(), 12u);
    // The order is part of the check: six blocks with bit 0 clear, then the same six with it set.
    // Within each half the step of 0x04 runs three times, first without and then with 0x40.
    const Bytes flags = {0x00, 0x04, 0x08, 0x40, 0x44, 0x48, 0x01, 0x05, 0x09, 0x41, 0x45, 0x49};
    for (std::size_t i = 0; i < sends.size(); ++i) {
        const Bytes data = payload(sends[i]);
        ASSERT_EQ(data.size(), kShadingDataSize);
        EXPECT_EQ(data[0], flags[i]) << i;
        // Bytes 1 to 3 are zero; the shading values themselves begin at byte 4.
        EXPECT_EQ(Bytes(data.begin() + 1, data.begin() + 4), Bytes(3, 0));
    }
    // The light page of a colour pass as the scan itself sends it: trailing bytes 0x20.
    for (const LogEntry& e : c.commands(kOpDefineScanMode)) {
        const Bytes data = payload(e);
        // The size is compared first so that the indexes below exist. Mode pages of another kind
        // are skipped.
        if (data.size() == kScanModeDataSize && data[4] == 0x36) {
            EXPECT_EQ(Bytes(data.begin() + 17, data.begin() + 19), (Bytes{0x20, 0x20}));
        }
    }
}

TEST(Calibration, GraySimplexSendsEachPlaneThreeTimes) {
    // The arguments are resolution, colour and side mode. One side in gray leaves two planes, and
    // three sends of each make six.
    Calibration c(600, false, 0);
    ASSERT_EQ(c.zt->AdjustLight(), 0u);
    const auto sends = c.commands(kOpSend);
    ASSERT_EQ(sends.size(), 6u);
    for (std::size_t i = 0; i < sends.size(); i += 3) {
        Bytes a = payload(sends[i]), b = payload(sends[i + 1]), d = payload(sends[i + 2]);
        // The three copies differ in the flag byte alone: 0x00, 0x04, 0x08 for the first plane.
        // The values from byte 4 on must be identical.
        EXPECT_EQ(b[0], a[0] | 0x04);
        EXPECT_EQ(d[0], a[0] | 0x08);
        EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), b.begin() + 4));
        EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), d.begin() + 4));
    }
}

TEST(Calibration, ReuseWithinFiveMinutesUnderTheSameConditions) {
    // `change` edits the scan parameters or the clock between two calibrations; `calibrates` tells
    // whether the second call has to scan again.
    struct Case {
        const char* name;
        void (*change)(tagScanParam&, double&);
        bool calibrates;
    };
    // The age limit includes its end: exactly 300 s is still reused and 300.5 s is not. A clock
    // set back by 1000 s gives a negative age, which also counts as fresh.
    const Case cases[] = {
        {"unchanged", [](tagScanParam&, double& t) { t += 300.0; }, false},
        {"top and length", [](tagScanParam& p, double&) { p.fTop = 100, p.fLength = 5000; }, false},
        {"calibration in the future", [](tagScanParam&, double& t) { t -= 1000.0; }, false},
        {"older than 300 s", [](tagScanParam&, double& t) { t += 300.5; }, true},
        {"left", [](tagScanParam& p, double&) { p.fLeft = 12; }, true},
        {"width", [](tagScanParam& p, double&) { p.fWidth = 9000; }, true},
        {"resolution", [](tagScanParam& p, double&) { p.ulScanXRes = p.ulScanYRes = 600; }, true},
        {"colour mode", [](tagScanParam& p, double&) { p.ulChannels = 1; }, true},
        {"drop-out", [](tagScanParam& p, double&) { p.ulDropOutBack = 2; }, true},
        {"sides", [](tagScanParam& p, double&) { p.ulSideMode = 0; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Calibration c;
        ASSERT_EQ(c.zt->AdjustLight(), 0u);
        // Drops the commands of the first calibration, so a scan found below can only come from
        // the second call.
        c.scanner->clearLog();
        k.change(c.zt->Param(), c.now);
        ASSERT_EQ(c.zt->AdjustLight(), 0u);
        EXPECT_EQ(c.commands(kOpScan).empty(), !k.calibrates);
    }
}

TEST(Calibration, FailuresComeBackAsCodes) {
    {
        // The library leaves the references uncorrected and the shading is still made.
        SCOPED_TRACE("damaged light curve");
        Calibration c;
        c.scanner->withState([](ScannerState& st) {
            st.memory[ztq::vscanner::kLightCurveAddress] = ztq::vscanner::damagedLightCurveBlock();
        });
        EXPECT_EQ(c.zt->AdjustLight(), 0u);
        // The light curve is read through once, chunk by chunk, and the twelve shading blocks
        // follow as with an intact one.
        EXPECT_EQ(c.commands(kOpGetMemory).size(), ztq::vscanner::kLightCurveSize / kGetMemoryChunk);
        EXPECT_EQ(c.commands(kOpSend).size(), 12u);
    }
    {
        SCOPED_TRACE("failing scan");
        Calibration c;
        c.scanner->failNextCommand(kOpScan, {3, 0x3A, 0, false, false, 0});
        EXPECT_EQ(c.zt->AdjustLight(), 0x100000u);
        // A failed pass must send no shading to the scanner and leave none in the object, or a
        // later call could reuse it.
        EXPECT_TRUE(c.commands(kOpSend).empty());
        EXPECT_TRUE(c.zt->GetShadingData().empty());
    }
    {
        SCOPED_TRACE("no maximum width");
        Calibration c;
        c.zt->SetMaxWidth(0);
        // A maximum width of 0 is answered with an error code.
        EXPECT_EQ(c.zt->AdjustLight(), kErrNoMemory);
    }
}

// The scanner shades its own data: one blank-space pass, no adjustment, light curve or
// shading data, and nothing to carry out in a blob.
TEST(Calibration, BlankSpaceScanOfAScannerThatShadesItself) {
    // `ids` holds the expected scan payload, one byte per side; its length also gives the number
    // of windows.
    struct Case {
        const char* name;
        bool colour;
        uint32_t sideMode;
        Bytes ids;
    };
    for (const Case& k :
         {Case{"colour duplex", true, 2, {0xF3, 0xF3}}, Case{"gray front", false, 0, {0xF3}}}) {
        SCOPED_TRACE(k.name);
        Calibration c(300, k.colour, k.sideMode);
        c.scanner->withState([](ScannerState& st) { st.setDeviceSideMode(true); });
        ASSERT_EQ(c.zt->BlankSpaceScan(), 0u);

        // Here the whole log is compared, so an adjustment, light curve or shading command would
        // fail the test. Duplex gives 2 + 5 = 7 commands, gray front 1 + 5 = 6.
        std::vector<uint8_t> ops;
        for (const LogEntry& e : c.scanner->log())
            ops.push_back(e.cdb[0]);
        std::vector<uint8_t> expected(k.ids.size(), kOpSetWindow);
        expected.insert(expected.end(),
                        {kOpDefineScanMode, kOpDefineScanMode, kOpScan, kOpRead, kOpObjectPosition});
        EXPECT_EQ(ops, expected);
        for (const LogEntry& e : c.commands(kOpSetWindow)) {
            const Bytes data = payload(e);
            EXPECT_EQ(data[kWindowHeaderSize + 25], k.colour ? 5 : 2);  // composition
            EXPECT_EQ(data[kWindowHeaderSize + 26], 8);                 // bits per pixel
            // The window length counts 1/1200 inch: 32 * 300 / 1200 = 8 lines.
            EXPECT_EQ(getU32(&data[kWindowHeaderSize + 18]), 32u);      // eight lines at 300 dpi
        }
        // The light page as the scan sends it: the trailing bytes 0x20 in colour.
        const Bytes light = payload(c.commands(kOpDefineScanMode)[1]);
        // Byte 4 is where the page begins, which is why the trailing bytes 17 and 18 are written
        // as 4 + 13 and 4 + 14.
        ASSERT_EQ(light.size(), kScanModeDataSize);
        EXPECT_EQ(light[4], 0x36);
        EXPECT_EQ(light[4 + 13], k.colour ? 0x20 : 0);
        EXPECT_EQ(light[4 + 14], k.colour ? 0x20 : 0);
        EXPECT_EQ(payload(c.commands(kOpScan)[0]), k.ids);
        // Pixels per line at 300 dpi, times the number of sides. One read brings all eight lines,
        // with three bytes per pixel in colour.
        const std::size_t line = kMaxWidth * 300 / 1200 * k.ids.size();
        EXPECT_EQ(c.commands(kOpRead)[0].dataIn.size(), line * (k.colour ? 3 : 1) * 8);
        EXPECT_TRUE(c.zt->GetShadingData().empty());

        // Reused within five minutes; an empty blob handed back changes nothing.
        c.scanner->clearLog();
        c.zt->SetShadingData(nullptr, 0);
        c.now += 299.0;
        ASSERT_EQ(c.zt->BlankSpaceScan(), 0u);
        EXPECT_TRUE(c.scanner->log().empty());
        // The clock is now 301 s past the calibration but only 2 s past the reuse. A new scan
        // shows that reusing a calibration does not renew its age.
        c.now += 2.0;
        ASSERT_EQ(c.zt->BlankSpaceScan(), 0u);
        EXPECT_EQ(c.commands(kOpScan).size(), 1u);
    }
}

TEST(Calibration, BlankSpaceScanFailures) {
    {
        // The band ends early with sense key 0: the calibration goes on.
        SCOPED_TRACE("short band");
        Calibration c;
        // Delivers 1000 bytes and reports the rest of the requested length as missing.
        c.scanner->setReadHandler(kKindImage, [](ztq::vscanner::CommandContext& ctx) {
            ctx.dataIn.assign(1000, 0xF0);
            ctx.fail({0, 0, 0, true, false, ctx.requestedLength - 1000});
        });
        EXPECT_EQ(c.zt->BlankSpaceScan(), 0u);
        // The closing OBJECT POSITION tells the two read failures apart: it is still sent after a
        // short band, but not after a read that fails with a hardware error.
        EXPECT_EQ(c.commands(kOpObjectPosition).size(), 1u);
    }
    {
        SCOPED_TRACE("failing band read");
        Calibration c;
        c.scanner->failNextCommand(kOpRead, {4, 0, 0, false, false, 0});
        EXPECT_EQ(c.zt->BlankSpaceScan(), kErrHardware);
        EXPECT_TRUE(c.commands(kOpObjectPosition).empty());
    }
    {
        SCOPED_TRACE("failing scan");
        Calibration c;
        c.scanner->failNextCommand(kOpScan, {3, 0x3A, 0, false, false, 0});
        EXPECT_EQ(c.zt->BlankSpaceScan(), kErrCheckCondition);
        // Nothing was calibrated, so the next call tries again.
        c.scanner->clearLog();
        EXPECT_EQ(c.zt->BlankSpaceScan(), 0u);
        // Exactly one scan shows that the failed attempt did not count as a calibration.
        EXPECT_EQ(c.commands(kOpScan).size(), 1u);
    }
}

// Reads four bytes in the machine's byte order. memcpy is used because the offset need not be
// aligned for a uint32_t; `at` + 4 must not exceed the size.
uint32_t word(const Bytes& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

Bytes calibratedBlob(uint32_t sideMode) {
    Calibration c(300, true, sideMode);
    // EXPECT and not ASSERT, since gtest's ASSERT macros work only in functions that return void.
    EXPECT_EQ(c.zt->AdjustLight(), 0u);
    return c.zt->GetShadingData();
}

TEST(ShadingBlob, SimplexRoundTripAndReuse) {
    const Bytes blob = calibratedBlob(0);
    ASSERT_GE(blob.size(), 64u + 52u);
    EXPECT_EQ(word(blob, 4), 1u);
    EXPECT_EQ(word(blob, 8), 300u);
    // The blob is a 64-byte header followed by records of 52 bytes, each with its pixels right
    // behind it. The pixel size stands at byte 28 of a record, so the white record starts at 64 +
    // 52 + blackSize.
    const uint32_t blackSize = word(blob, 64 + 28);
    ASSERT_GT(blackSize, 0u);
    const std::size_t white = 64 + 52 + blackSize;
    const uint32_t whiteSize = word(blob, white + 28);
    const std::size_t back = white + 52 + whiteSize;
    // Without a back side its two records are still present but carry no pixels, which adds 104
    // bytes.
    ASSERT_EQ(blob.size(), back + 52 + 52);
    EXPECT_EQ(word(blob, back), 52u);
    // An empty record has just its own size, 52, in the first word and zeros in the other 48
    // bytes.
    EXPECT_EQ(Bytes(blob.begin() + back + 4, blob.begin() + back + 52), Bytes(48, 0));

    // Handed to another session: the same blob comes out, and a scan under the same
    // conditions needs no calibration; a 600 dpi scan does.
    Calibration d(300, true, 0);
    d.zt->SetShadingData(blob.data(), blob.size());
    EXPECT_EQ(d.zt->GetShadingData(), blob);
    ASSERT_EQ(d.zt->AdjustLight(), 0u);
    EXPECT_TRUE(d.commands(kOpScan).empty());
    // The same session then changes its resolution, so the blob it was given no longer fits the
    // conditions.
    d.zt->Param().ulScanXRes = d.zt->Param().ulScanYRes = 600;
    ASSERT_EQ(d.zt->AdjustLight(), 0u);
    EXPECT_FALSE(d.commands(kOpScan).empty());
}

TEST(ShadingBlob, DamagedBlobsAreIgnoredWhole) {
    const Bytes blob = calibratedBlob(2);
    // A duplex blob has four records, and being longer than the header and those records shows
    // that it holds pixels too.
    ASSERT_GT(blob.size(), 64u + 4 * 52u);

    Bytes badSize = blob;
    // Byte 92 is the lowest byte of the first record's pixel size; flipping its last bit changes
    // the size by 1.
    badSize[64 + 28] ^= 0x01;  // front black's tImageSize no longer matches its geometry
    Bytes badRecord = blob;
    badRecord[64] = 48;  // a record size other than 52
    Bytes huge = blob;
    // Close to the largest signed 32-bit number, so the size points far past the end of the blob.
    const uint32_t big = 0x7FFFFFF0;
    std::memcpy(&huge[64 + 28], &big, 4);
    Bytes longer = blob;
    // One extra byte is enough for a refusal: the records have to fill the blob exactly.
    longer.push_back(0);
    const std::pair<const char*, Bytes> cases[] = {
        {"header only", Bytes(blob.begin(), blob.begin() + 64)},
        {"cut in a record", Bytes(blob.begin(), blob.begin() + 64 + 30)},
        {"cut in the pixels", Bytes(blob.begin(), blob.end() - 53)},
        {"short header", Bytes(blob.begin(), blob.begin() + 10)},
        {"image size", badSize},
        {"record size", badRecord},
        {"size past the end", huge},
        {"trailing bytes", longer},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // `fresh` has no shading and must stay empty, while `held` starts with a good blob and
        // must keep it byte for byte.
        CHalvZT fresh(virtualDesc()), held(virtualDesc());
        fresh.SetShadingData(bytes.data(), bytes.size());
        EXPECT_TRUE(fresh.GetShadingData().empty());
        // A damaged blob also leaves existing state alone, as does an empty one.
        held.SetShadingData(blob.data(), blob.size());
        held.SetShadingData(bytes.data(), bytes.size());
        held.SetShadingData(nullptr, 0);
        EXPECT_EQ(held.GetShadingData(), blob);
    }
}

}  // namespace
