// The model data source's pass-through commands against a scanner object on the
// virtual scanner: refusals and their codes, the abort's moment, short data, each
// command's effect on the device, and the shading blob carried to a later session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "caps/ContainerMemory.h"
#include "support/CalibratingDevice.h"
#include "support/TestModelSource.h"

namespace {

using namespace ztq::scanner;
using ztq::ds::test::CalibratingZT;
using ztq::ds::test::Calibration;
using ztq::ds::test::TestModelSource;
using ztq::vscanner::ScannerState;
using ztq::vscanner::Sheet;
using Bytes = std::vector<uint8_t>;

// An open model source whose scanner object is a calibrating one on the virtual scanner.
struct PassThruBench {
    PassThruBench() {
        // The plain pointer is taken before the move, since device.zt gives up the object on the
        // next line. The source owns it from then on, and zt stays valid as long as the source
        // keeps it.
        zt = device.zt.get();
        source.mScanner = std::move(device.zt);
        source.SetState(kDSOpen);
        // Commands from setting up the device are dropped, so a test that expects an empty log
        // sees just what its own requests sent.
        device.scanner->clearLog();
    }
    // Builds one request around a command code and hands it to the source. The code is a local
    // copy, so its address holds for the duration of the call. The last parameter exists for
    // requests whose command length is not the usual 4.
    TW_UINT16 send(TW_UINT32 command, void* data = nullptr, TW_UINT32 bytes = 0, TW_UINT32 commandBytes = 4) {
        TW_PASSTHRU request{&command, commandBytes, TWDR_GET, data, bytes, 0};
        return source.PassThru(nullptr, &request);
    }
    // `data` itself as the command's data.
    template <typename T>
    TW_UINT16 sendValue(TW_UINT32 command, T& data) {
        // The reference keeps an array's type, so a uint32_t[4] is passed with its full 16 bytes
        // and not with the size of a pointer.
        return send(command, &data, sizeof data);
    }
    Bytes serviceData() {
        // The record starts with a marker, so a word the command left unwritten would show up in
        // the comparison.
        uint32_t record[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(sendValue(kPassThruGetDeviceInfo, record), TWRC_SUCCESS);
        return Bytes(reinterpret_cast<uint8_t*>(record), reinterpret_cast<uint8_t*>(record) + 16);
    }
    static Bytes words(std::initializer_list<uint32_t> values) {
        Bytes out(values.size() * 4);
        // The values are copied in the machine's own byte order, the same way serviceData turns
        // its record into bytes.
        std::memcpy(out.data(), std::data(values), out.size());
        return out;
    }

    Calibration device;  // outlives the source, which owns its scanner object
    TestModelSource source;
    CalibratingZT* zt = nullptr;
};

TEST(PassThru, RefusedRequestsAreBadProtocol) {
    PassThruBench b;
    uint32_t word = 0;
    TW_UINT32 command = kPassThruGetMaxLength;
    // The length is a correct 4 and the data is valid, so the null command pointer is the one
    // thing to refuse.
    TW_PASSTHRU noCommand{nullptr, 4, TWDR_GET, &word, 4, 0};
    struct Case {
        const char* name;
        TW_INT32 state;
        std::function<TW_UINT16()> call;
    };
    const Case cases[] = {
        {"closed", kDSClosed, [&] { return b.sendValue(command, word); }},
        {"no record", kDSOpen, [&] { return b.source.PassThru(nullptr, nullptr); }},
        {"no command", kDSOpen, [&] { return b.source.PassThru(nullptr, &noCommand); }},
        {"five command bytes", kDSOpen, [&] { return b.send(command, &word, 4, 5); }},
        {"three command bytes", kDSOpen, [&] { return b.send(command, &word, 4, 3); }},
        {"unknown command", kDSOpen, [&] { return b.sendValue(0x58585858, word); }},
        {"lower-case code", kDSEnabled, [&] { return b.sendValue(0x6774584c, word); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.source.SetState(c.state);
        // The code is reset for each row. Otherwise the bad protocol of the previous row would
        // satisfy the check below.
        b.source.SetConditionCode(TWCC_SUCCESS, TWRC_SUCCESS);
        EXPECT_EQ(c.call(), TWRC_FAILURE);
        EXPECT_EQ(b.source.GetConditionCode(), TWCC_BADPROTOCOL);
    }
    // The refusals happen before the device is reached, so its log has no entry from them.
    EXPECT_TRUE(b.device.scanner->log().empty());

    // Every open state up to transferring takes commands.
    for (TW_INT32 state : {kDSOpen, kDSEnabled, kDSXferReady, kDSTransferring}) {
        b.source.SetState(state);
        // Zeroing the word shows that the length comes from this call and not from the previous
        // state's round.
        word = 0;
        EXPECT_EQ(b.sendValue(command, word), TWRC_SUCCESS) << state;
        EXPECT_EQ(word, 863600u);
    }
}

TEST(PassThru, AbortIsTakenOnlyWhileAPageIsRead) {
    PassThruBench b;
    b.source.SetState(kDSXferReady);
    StatusValue stop;
    // These are the events other than reading, 0x8004. In each the abort is refused and the
    // scanner object's stop state stays untouched, so a refused abort cannot stop a later batch.
    for (TW_UINT32 event : {0x8001u, 0x8002u, 0x8003u}) {
        b.source.mDeviceEvent = event;
        EXPECT_EQ(b.send(kPassThruAbortRequest), TWRC_CHECKSTATUS) << event;
        EXPECT_EQ(b.source.GetConditionCode(), TWCC_SEQERROR);
        ASSERT_EQ(b.zt->GetStatus("AbortState", stop), 0u);
        EXPECT_EQ(std::get<uint32_t>(stop), CHalvZT::kStopNone);
    }
    // The refused rounds left a sequence error behind, which would hide whether the accepted abort
    // sets a code of its own.
    b.source.SetConditionCode(TWCC_SUCCESS, TWRC_SUCCESS);
    b.source.mDeviceEvent = 0x8004;
    EXPECT_EQ(b.send(kPassThruAbortRequest), TWRC_SUCCESS);
    EXPECT_EQ(b.source.GetConditionCode(), TWCC_SUCCESS);
    ASSERT_EQ(b.zt->GetStatus("AbortState", stop), 0u);
    // The accepted abort is just recorded as requested. It is up to the scan engine to notice it
    // and act.
    EXPECT_EQ(std::get<uint32_t>(stop), CHalvZT::kStopRequested);
}

TEST(PassThru, MissingOrShortDataSucceedsWithoutAction) {
    PassThruBench b;
    struct Case {
        TW_UINT32 command;
        TW_UINT32 shortBytes;
    };
    // 'GtSd' needs a whole pointer slot: four bytes would be overrun by a handle.
    const Case cases[] = {
        {kPassThruGetButtonStatus, 2}, {kPassThruGetDeviceInfo, 15},   {kPassThruGetShadingData, 4},
        {kPassThruSetShadingData, 0},  {kPassThruGetMaxLength, 3},     {kPassThruSetMaxLength, 3},
        {kPassThruSetScanCounter, 15}, {kPassThruSetSerialNumber, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Bytes buffer(16, 0xEE);
        EXPECT_EQ(b.send(c.command, buffer.data(), c.shortBytes), TWRC_SUCCESS);
        // The second request announces enough bytes but has no pointer. Both halves of the check
        // are needed, as either one alone would let the command touch memory it does not have.
        EXPECT_EQ(b.send(c.command, nullptr, 16), TWRC_SUCCESS);
        EXPECT_EQ(buffer, Bytes(16, 0xEE));
        EXPECT_EQ(b.source.GetConditionCode(), TWCC_SUCCESS);
    }
    EXPECT_TRUE(b.device.scanner->log().empty());
}

TEST(PassThru, ButtonWordCarriesTheWaitingSheet) {
    PassThruBench b;
    struct Step {
        uint8_t keys;
        bool loadSheet;
        bool coverOpen;
        uint32_t expected;
    };
    // The low half of the word is the button and 0x10000 is the waiting sheet, so key 0x40 with a
    // sheet loaded gives 2 + 0x10000 = 0x10002. The steps share one scanner and depend on their
    // order: the sheet loaded in the third is still there in the fourth and is hidden by the open
    // cover in the fifth.
    const Step steps[] = {
        {0x00, false, false, 0},       {0x80, false, false, 1}, {0x40, true, false, 0x10002},
        {0x00, false, false, 0x10000}, {0x04, false, true, 4},  // a sheet behind an open cover does not count
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        b.device.scanner->pressPanelKeys(s.keys);
        if (s.loadSheet) {
            b.device.scanner->loadSheets({Sheet{}});
        }
        if (s.coverOpen) {
            b.device.scanner->withState([](ScannerState& st) { st.deviceCondition = sense::kCoverOpen; });
        }
        uint32_t word = 0xEEEEEEEE;
        ASSERT_EQ(b.sendValue(kPassThruGetButtonStatus, word), TWRC_SUCCESS);
        EXPECT_EQ(word, s.expected);
    }
}

// The record begins with the total, the roller count and the pad count. Each reset clears its own
// word and keeps the others, which the three readings show one after another.
TEST(PassThru, CountersSerialNumberAndScanLength) {
    PassThruBench b;
    uint32_t counts[4] = {1000, 10, 20, 0};
    ASSERT_EQ(b.sendValue(kPassThruSetScanCounter, counts), TWRC_SUCCESS);
    EXPECT_EQ(b.serviceData(), b.words({1000, 10, 20, 0}));
    ASSERT_EQ(b.send(kPassThruResetPadCount), TWRC_SUCCESS);
    EXPECT_EQ(b.serviceData(), b.words({1000, 10, 0, 0}));
    ASSERT_EQ(b.send(kPassThruResetRollerCount), TWRC_SUCCESS);
    EXPECT_EQ(b.serviceData(), b.words({1000, 0, 0, 0}));

    // Counts above the total are refused by the scanner object and nothing is sent.
    uint32_t inconsistent[4] = {100, 120, 0, 0};
    b.device.scanner->clearLog();
    EXPECT_EQ(b.sendValue(kPassThruSetScanCounter, inconsistent), TWRC_CHECKSTATUS);
    EXPECT_EQ(b.source.GetConditionCode(), TWCC_CHECKDEVICEONLINE);
    EXPECT_TRUE(b.device.commands(kOpSend).empty());

    // The characters after the text are zero, and the comparison covers the full 16 bytes, so the
    // padding must reach the device as well.
    uint8_t serial[16] = {'S', 'N', '-', '4', '1', '7'};
    ASSERT_EQ(b.sendValue(kPassThruSetSerialNumber, serial), TWRC_SUCCESS);
    const auto block = b.device.scanner->withState([](ScannerState& st) { return st.deviceData; });
    EXPECT_EQ(std::memcmp(&block[108], serial, 16), 0);

    uint32_t length = 500000;
    ASSERT_EQ(b.sendValue(kPassThruSetMaxLength, length), TWRC_SUCCESS);
    // The variable is cleared before reading back, so the 500000 has to come from the scanner.
    length = 0;
    ASSERT_EQ(b.sendValue(kPassThruGetMaxLength, length), TWRC_SUCCESS);
    EXPECT_EQ(length, 500000u);
}

TEST(PassThru, ScannerFailuresAskToCheckTheDevice) {
    PassThruBench b;
    const TW_UINT32 commands[] = {kPassThruSetMaxLength, kPassThruGetButtonStatus, kPassThruResetRollerCount};
    for (TW_UINT32 command : commands) {
        SCOPED_TRACE(command);
        b.source.SetConditionCode(TWCC_SUCCESS, TWRC_SUCCESS);
        // The fault is placed on a read, yet it also fails the commands that set a length or reset
        // a count. These read from the device as part of their work, and a failed read must end
        // them.
        b.device.scanner->failNextCommand(kOpRead, sense::kHardware);
        uint32_t word = 0xEEEEEEEE;
        EXPECT_EQ(b.sendValue(command, word), TWRC_CHECKSTATUS);
        EXPECT_EQ(b.source.GetConditionCode(), TWCC_CHECKDEVICEONLINE);
        // The caller's word keeps its marker, so a failed read does not hand out a partial value.
        EXPECT_EQ(word, 0xEEEEEEEEu);
    }
}

// The blob a 'GtSd' handle holds; the handle is freed.
Bytes takeBlob(TW_HANDLE handle) {
    const ztq::ds::ContainerMemory& memory = ztq::ds::containerMemory();
    Bytes blob;
    {
        // The inner block ends the lock before the handle is freed below. The lock must not
        // outlive the memory it refers to.
        ztq::ds::LockedContainer block(handle, memory);
        EXPECT_NE(block.bytes(), nullptr);
        // The expectation above does not stop the function, so the pointer is tested again before
        // it is read.
        if (block.bytes() != nullptr) {
            uint32_t length = 0;
            std::memcpy(&length, block.bytes(), 4);
            EXPECT_TRUE(block.sizeKnown());
            // The block starts with a 4-byte length that counts the blob without itself. A blob of
            // 100 bytes makes a block of 104.
            EXPECT_EQ(block.size(), 4u + length);
            blob.assign(block.bytes() + 4, block.bytes() + 4 + length);
        }
    }
    memory.free(handle);
    return blob;
}

TEST(PassThru, ShadingDataCarriedToALaterSessionNeedsNoCalibration) {
    Bytes blob;
    {
        // The inner scope destroys the first bench with its device and scanner object. The blob is
        // then all that passes to the later session.
        PassThruBench first;
        TW_HANDLE slot = nullptr;
        ASSERT_EQ(first.send(kPassThruGetShadingData, &slot, sizeof slot), TWRC_SUCCESS);
        ASSERT_NE(slot, nullptr);
        // Without a calibration the command still returns a handle. Its block holds a length of 0,
        // so a client has one form to handle, and takeBlob frees it before the slot is used again.
        EXPECT_TRUE(takeBlob(slot).empty()) << "nothing calibrated yet";

        ASSERT_EQ(first.zt->AdjustLight(), 0u);
        ASSERT_EQ(first.send(kPassThruGetShadingData, &slot, sizeof slot), TWRC_SUCCESS);
        blob = takeBlob(slot);
        ASSERT_FALSE(blob.empty());
        EXPECT_EQ(blob, first.zt->GetShadingData());
    }

    PassThruBench later;
    ASSERT_EQ(later.send(kPassThruSetShadingData, blob.data(), TW_UINT32(blob.size())), TWRC_SUCCESS);
    EXPECT_EQ(later.zt->GetShadingData(), blob);
    // Empty, missing or damaged data leaves the state as it is.
    Bytes damaged(blob.begin(), blob.begin() + 70);
    EXPECT_EQ(later.send(kPassThruSetShadingData, nullptr, 0), TWRC_SUCCESS);
    EXPECT_EQ(later.send(kPassThruSetShadingData, damaged.data(), TW_UINT32(damaged.size())), TWRC_SUCCESS);
    EXPECT_EQ(later.zt->GetShadingData(), blob);

    ASSERT_EQ(later.zt->AdjustLight(), 0u);
    // A calibration would send scan commands. The later session's log has none, so AdjustLight
    // accepted the blob in place of new passes.
    EXPECT_TRUE(later.device.commands(kOpScan).empty()) << "the handed-back state is reused";
}

}  // namespace
