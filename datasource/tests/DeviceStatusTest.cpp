// The scanner object's status keys and maintenance settings against the virtual
// scanner.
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
using ztq::vscanner::ScannerState;
using ztq::vscanner::Sheet;

struct Status : VirtualDevice<> {
    uint32_t word(const char* key, uint32_t* code = nullptr) {
        StatusValue v;
        const uint32_t rc = zt->GetStatus(key, v);
        if (code)
            *code = rc;
        EXPECT_EQ(rc, 0u) << key;
        const uint32_t* w = std::get_if<uint32_t>(&v);
        EXPECT_NE(w, nullptr) << key;
        return w ? *w : 0xFFFFFFFF;
    }
    std::vector<uint32_t> serviceData() {
        StatusValue v;
        EXPECT_EQ(zt->GetStatus("ServiceData", v), 0u);
        const auto* bytes = std::get_if<std::vector<uint8_t>>(&v);
        std::vector<uint32_t> out(3);
        if (bytes && bytes->size() == 12)
            std::memcpy(out.data(), bytes->data(), 12);
        return out;
    }
    std::size_t count(uint8_t opcode) const { return commands(opcode).size(); }
};

TEST(DeviceStatus, PanelKeysAndDocumentStatus) {
    Status s;
    const std::pair<uint8_t, uint32_t> keys[] = {{0xC4, 7}, {0x40, 2}, {0x80, 1}, {0x04, 4}, {0x3B, 0}};
    for (const auto& [byte, expected] : keys) {
        s.scanner->pressPanelKeys(byte);
        EXPECT_EQ(s.word("OperationpanelEZKeyStatus"), expected) << int(byte);
    }
    EXPECT_EQ(s.word("OperationpanelEZKeyStatus"), 0u) << "a press is read once";

    EXPECT_EQ(s.word("DocumentReadyStatus"), 0u);
    s.scanner->loadSheets({Sheet{}});
    EXPECT_EQ(s.word("DocumentReadyStatus"), 0x08u) << "a sheet waits";
    s.scanner->withState([](ScannerState& st) { st.deviceCondition = ztq::scanner::sense::kCoverOpen; });
    EXPECT_EQ(s.word("DocumentReadyStatus"), 0x09u);
}

TEST(DeviceStatus, IdentityAndLimits) {
    Status s;
    ASSERT_EQ(s.zt->StartScan(nullptr), 0u);
    StatusValue info;
    ASSERT_EQ(s.zt->GetStatus("ScannerInfo", info), 0u);
    const auto& bytes = std::get<std::vector<uint8_t>>(info);
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[0]), ztq::ids::kInquiryProduct);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[32]), ztq::ids::kInquiryVendor);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[64]), ztq::ids::kInquiryRevision);
    EXPECT_EQ(bytes[96], 1) << "ultrasonic sensor";
    EXPECT_EQ(s.word("MaxScanWidth"), 10368u);
    EXPECT_EQ(s.word("MaxScanLength"), 863600u);
    EXPECT_EQ(s.zt->FinishScan(), 0u);

    // A new session has no cache: the scanner is asked.
    const std::vector<uint8_t> cached = bytes;
    ASSERT_EQ(s.zt->CloseSession(), 0u);
    ASSERT_EQ(s.zt->OpenSession(), 0u);
    s.scanner->clearLog();
    ASSERT_EQ(s.zt->GetStatus("ScannerInfo", info), 0u);
    EXPECT_EQ(std::get<std::vector<uint8_t>>(info), cached);
    EXPECT_EQ(s.count(kOpInquiry), 2u);
}

TEST(DeviceStatus, CountersAndSettings) {
    Status s;
    s.scanner->clearLog();
    EXPECT_EQ(s.zt->SetScanCounter(100, 120, 0), 3u);
    EXPECT_EQ(s.zt->SetScanCounter(100, 0, 101), 3u);
    EXPECT_EQ(s.count(kOpSend), 0u) << "nothing sent for inconsistent counts";

    ASSERT_EQ(s.zt->SetScanCounter(1000, 10, 20), 0u);
    EXPECT_EQ(s.serviceData(), (std::vector<uint32_t>{1000, 10, 20}));
    ASSERT_EQ(s.zt->ClearRollerCounter(1), 0u);
    EXPECT_EQ(s.serviceData(), (std::vector<uint32_t>{1000, 10, 0}));
    ASSERT_EQ(s.zt->ClearRollerCounter(0), 0u);
    EXPECT_EQ(s.serviceData(), (std::vector<uint32_t>{1000, 0, 0}));

    ASSERT_EQ(s.zt->SetVerticalScalingControlValue(1.00005), 0u);
    EXPECT_EQ(s.scanner->withState([](ScannerState& st) { return getU16(&st.deviceSettings[44]); }), 0x8001);
    StatusValue v;
    ASSERT_EQ(s.zt->GetStatus("VerticalScalingControlValue", v), 0u);
    EXPECT_DOUBLE_EQ(std::get<double>(v), 32769.0 / 32768.0);
    ASSERT_EQ(s.zt->SetVerticalScalingControlValue(2.5), 0u);
    EXPECT_EQ(s.scanner->withState([](ScannerState& st) { return getU16(&st.deviceSettings[44]); }), 0xFFFF)
        << "kept at the word's end, not wrapped";

    ASSERT_EQ(s.zt->SetMaxScanLength(500000), 0u);
    EXPECT_EQ(s.word("MaxScanLength"), 500000u);
    const uint8_t serial[16] = {'S', 'N', '-', '4', '1', '7'};
    ASSERT_EQ(s.zt->SetSerialNumber(serial), 0u);
    const auto block = s.scanner->withState([](ScannerState& st) { return st.deviceData; });
    EXPECT_EQ(std::memcmp(&block[108], serial, 16), 0);
    EXPECT_EQ(getU32(&block[0]), 3000u) << "the rest of the block as read";
}

TEST(DeviceStatus, QueriesStoreTheirResultAsTheScannerError) {
    Status s;
    s.zt->SetScannerError(kErrPaperJam);
    StatusValue v;
    EXPECT_EQ(s.zt->GetStatus("NoSuchKey", v), 0u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
    EXPECT_EQ(s.zt->GetScannerError(), 0u);

    s.zt->SetScannerError(kErrCoverOpen);
    EXPECT_EQ(s.zt->GetStatus("ScannerErrorStatus", v), kErrCoverOpen);
    s.scanner->failNextCommand(kOpRead, ztq::scanner::sense::kHardware);
    EXPECT_EQ(s.zt->GetStatus("DocumentReadyStatus", v), kErrHardware);
    EXPECT_EQ(s.zt->GetScannerError(), kErrHardware);
    // Three tries for the device blocks.
    for (int i = 0; i < 2; ++i) {
        s.scanner->failNextCommand(kOpRead, ztq::scanner::sense::kNotReady);
        s.scanner->clearLog();
        EXPECT_EQ(s.zt->GetStatus("MaxScanLength", v), 0u);
        EXPECT_EQ(s.count(kOpRead), 2u);
    }
}

// A batch of three; the reader has read all of it when the counts are taken.
TEST(DeviceStatus, BatchTransferCount) {
    Status s;
    s.scanner->loadSheets({Sheet{10200, 1200}, Sheet{10200, 1200}, Sheet{10200, 1200}});
    tagScanParam p;
    p.ulResolution = 300;
    p.ulPixelType = 1;
    p.fWidth = 10200;
    p.fLength = 1200;
    p.bBatch = 1;
    ASSERT_EQ(s.zt->StartScan(&p), 0u);
    ASSERT_EQ(s.zt->ScanPage(&p), 0u);
    while (s.zt->IsReaderRunning() || s.zt->IsProcessingRunning())
        std::this_thread::sleep_for(5ms);
    s.zt->SetScannerError(kErrPaperJam);
    StatusValue v;
    EXPECT_EQ(s.zt->GetStatus("BatchTransferCount", v), kErrEndOfBatch);
    EXPECT_EQ(std::get<uint32_t>(v), 2u) << "the two pages behind the one delivered";
    EXPECT_EQ(s.zt->GetScannerError(), kErrPaperJam) << "left as it was";

    for (int page = 0; page < 2; ++page) {
        std::vector<uint8_t> rows(std::size_t(p.ulOutRows) * p.ulOutWidth);
        for (uint32_t done = 0; done < p.ulOutRows;) {
            uint32_t n = p.ulOutRows - done;
            ASSERT_EQ(s.zt->ReadLines(rows.data() + std::size_t(done) * p.ulOutWidth, p.ulOutWidth, n), 0u);
            done += n;
        }
        ASSERT_EQ(s.zt->ScanComplete(), 0u);
        ASSERT_EQ(s.zt->ScanPage(&p), 0u);
    }
    while (s.zt->IsProcessingRunning())
        std::this_thread::sleep_for(5ms);
    // The feeder's end was found before a chunk: it takes the last page's start time
    // and is not counted as a page of its own.
    EXPECT_EQ(s.zt->GetStatus("BatchTransferCount", v), kErrEndOfBatch);
    EXPECT_EQ(std::get<uint32_t>(v), 0u);
    EXPECT_EQ(s.zt->FinishScan(), 0u);
}

TEST(DeviceStatus, TheStopKeyEndsTheBatch) {
    Status s;
    std::vector<Sheet> sheets(6);
    s.scanner->loadSheets(sheets);
    tagScanParam p;
    p.ulResolution = 300;
    p.ulPixelType = 1;
    p.fWidth = 10200;
    p.fLength = 13200;
    p.bBatch = 1;
    ASSERT_EQ(s.zt->StartScan(&p), 0u);
    s.zt->SetEzKeyAbort(2);
    s.scanner->setImageReadPacing(200ms);  // about a second a page
    ASSERT_EQ(s.zt->ScanPage(&p), 0u);
    s.scanner->pressPanelKeys(0x40);  // key word bit 1
    // Polled every 2 s while the reader runs.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (s.zt->IsReaderRunning() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(s.zt->IsReaderRunning());
    EXPECT_EQ(s.count(kOpStopBatch), 1u);
    EXPECT_GE(s.scanner->withState([](ScannerState& st) { return st.feeder.size(); }), 2u);
    s.zt->SetEzKeyAbort(0);
    EXPECT_EQ(s.zt->FinishScan(), 0u);
}

// Keys that do not talk to the scanner answer while the reader owns it.
TEST(DeviceStatus, KeysWithoutScannerTrafficDoNotWait) {
    Status s;
    s.scanner->loadSheets({Sheet{}});
    tagScanParam p;
    p.ulResolution = 300;
    p.ulPixelType = 1;
    p.fWidth = 10200;
    p.fLength = 13200;
    ASSERT_EQ(s.zt->StartScan(&p), 0u);
    s.scanner->holdImageData(3u * 1024 * 1024);
    ASSERT_EQ(s.zt->ScanPage(&p), 0u);
    ASSERT_TRUE(s.scanner->waitForImageHold(10s));
    EXPECT_EQ(s.word("AbortState"), 0u);
    EXPECT_EQ(s.word("MaxScanWidth"), 10368u);
    StatusValue v;
    EXPECT_EQ(s.zt->GetStatus("ScannerErrorStatus", v), 0u);
    EXPECT_TRUE(s.zt->IsReaderRunning());
    s.scanner->releaseImageHold();
    EXPECT_EQ(s.zt->FinishScan(), 0u);
}

}  // namespace
