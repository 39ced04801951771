// The virtual scanner driven through the host-side commands over the virtual bus:
// command-block bytes, data layouts, sense latching, stalls, busy, GET MEMORY chunks.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/ScannerSession.h"

namespace ztq::vscanner {
namespace {

using namespace scanner;
using Bytes = std::vector<std::uint8_t>;
using test::ScannerSession;

template <typename C>
Bytes bytes(const C& c) {
    return Bytes(std::begin(c), std::end(c));
}

// The first n bytes of the logged block; n must not exceed the block's 12.
Bytes cdbPrefix(const LogEntry& e, std::size_t n) {
    return Bytes(e.cdb.begin(), e.cdb.begin() + n);
}

// Each command's block as the scanner receives it (the rest of the 12 bytes zero).
TEST(VirtualScanner, CommandBlocks) {
    ScannerSession s;
    auto& c = *s.commands;
    // Shared by the reads and sends below and sized for the shading data, whose length 0x2804 is
    // the largest transfer among the cases.
    std::uint8_t buffer[kShadingDataSize] = {};
    std::uint32_t n = 0;
    bool ready = false;
    SScanWindow window;
    InquiryData inquiry;
    SDeviceCapabilty caps;
    const std::uint8_t duplex[2] = {0, 1}, backOnly[1] = {1};

    // The block is written only up to its last byte of interest. Empty data means that the data is
    // not compared, not that none is sent: "set window" sends 52 bytes.
    struct Case {
        const char* name;
        std::function<std::uint32_t()> run;
        Bytes cdb;
        Bytes data;  // data out, when given
    };
    // The cases run in this order on one scanner and each must succeed, so state left by one is
    // there for the next.
    const Case cases[] = {
        {"test unit ready", [&] { return c.testUnitReady(); }, {0x00}, {}},
        {"request sense", [&] { return c.requestSense(nullptr, nullptr, nullptr); }, {0x03, 0, 0, 0, 14}, {}},
        {"inquiry", [&] { return c.inquiry(inquiry); }, {0x12, 0, 0, 0, 64}, {}},
        {"inquiry 0xF0", [&] { return c.inquiryEx(caps); }, {0x12, 1, 0xF0, 0, 48}, {}},
        {"set window", [&] { return c.setWindow(window); }, {0x24, 0, 0, 0, 0, 0, 0, 0, 52}, {}},
        {"get window", [&] { return c.getWindow(window); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 52}, {}},
        {"reserve", [&] { return c.reserveUnit(); }, {0x16}, {}},
        {"release", [&] { return c.releaseUnit(); }, {0x17}, {}},
        {"scan duplex", [&] { return c.scan(2, duplex); }, {0x1B, 0, 0, 0, 2}, {0, 1}},
        {"scan back only", [&] { return c.scan(1, backOnly); }, {0x1B, 0, 0, 0, 1}, {1}},
        {"read kind 7",
         [&] { return n = 128, c.read(n, buffer, kKindDeviceSettings); },
         {0x28, 0, 0x8C, 0, 0, 1, 0, 0, 0x80},
         {}},
        {"read kind 2",
         [&] { return n = 16, c.read(n, buffer, kKindSecondLength); },
         {0x28, 0, 0x80, 0, 0, 4, 0, 0, 16},
         {}},
        {"send kind 7",
         [&] { return c.send(128, buffer, kKindDeviceSettings); },
         {0x2A, 0, 0x8C, 0, 0, 1, 0, 0, 0x80},
         {}},
        {"send shading",
         [&] { return c.send(kShadingDataSize, buffer, kKindShading); },
         {0x2A, 0, 0x90, 0, 0, 0, 0, 0x28, 0x04},
         {}},
        {"unload", [&] { return c.objectPosition(0); }, {0x31, 0}, {}},
        {"load", [&] { return c.objectPosition(1); }, {0x31, 1}, {}},
        {"clear paper path", [&] { return c.objectPosition(2); }, {0x31, 4}, {}},
        {"scanner status", [&] { return c.getScannerStatus(ready); }, {0xC5, 0, 0, 0, 8}, {}},
        {"error clear", [&] { return c.errorClear(); }, {0xC7}, {}},
        {"define scan mode",
         [&] {
             // The block announces 20 bytes: the four header bytes and the 16-byte page.
             return c.defineScanMode(SScanModeParam{1, {2, 0x40, 0}});
         },
         {0xD6, 0x10, 0, 0, 20},
         {}},
        {"stop batch", [&] { return c.stopBatch(); }, {0xD8}, {}},
        {"set adjust data", [&] { return c.setAdjustData({}, {}); }, {0xE1, 0, 0, 0, 0, 3, 0, 0, 40}, {}},
    };
    // Paper for the two scans.
    s.scanner->withState([](ScannerState& st) { st.windows[0] = st.windows[1] = SScanWindow{}; });
    // One sheet for each scan, since a scan with an empty feeder fails with no paper. Default
    // sheets will do, as no image is read.
    s.scanner->loadSheets({Sheet{}, Sheet{}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // With the log emptied for each case, the single entry below proves that the call is one
        // command, with no hidden REQUEST SENSE or retry.
        s.scanner->clearLog();
        EXPECT_EQ(k.run(), 0u);
        auto log = s.scanner->log();
        ASSERT_EQ(log.size(), 1u);
        Bytes expected = k.cdb;
        // Padding with zeros makes the comparison cover the whole block, so a stray byte behind
        // the listed ones fails as well.
        expected.resize(kCdbSize);
        EXPECT_EQ(bytes(log[0].cdb), expected);
        EXPECT_EQ(bytes(log[0].commandContainer), bytes(commandContainer(log[0].cdb)));
        if (!k.data.empty()) {
            EXPECT_EQ(bytes(log[0].dataOut()), k.data);
        }
        EXPECT_FALSE(log[0].checkCondition);
    }
}

TEST(VirtualScanner, SetWindowSendsTheDescriptor) {
    ScannerSession s;
    SScanWindow w;
    w.windowId = 1;
    w.xResolution = w.yResolution = 300;
    w.upperLeftY = -472;
    w.width = 10200;
    w.length = 16800;
    w.imageComposition = 5;
    w.bitsPerPixel = 8;
    ASSERT_EQ(s.commands->setWindow(w), 0u);
    const LogEntry e = s.last();
    // 8 bytes of header and 44 of descriptor, behind the 12 of the container. The container's
    // length field is 52 + 12 - 4 = 60.
    ASSERT_EQ(e.dataOutContainer.size(), 52u + 12u);
    EXPECT_EQ(Bytes(e.dataOutContainer.begin(), e.dataOutContainer.begin() + 12),
              (Bytes{0, 0, 0, 60, 0, 2, 0xB0, 0, 0, 0, 0, 0}));
    auto data = e.dataOut();
    EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 8), (Bytes{0, 44}));
    EXPECT_EQ(Bytes(data.begin() + 8 + 10, data.begin() + 8 + 14), (Bytes{0xFF, 0xFF, 0xFE, 0x28}));
    EXPECT_EQ(s.scanner->withState([](ScannerState& st) { return st.windows[1]; }), w);

    SScanWindow back;
    // Window 1 was set, but the read starts with window 0, and a window never set is refused. The
    // call returns only the check condition; senseError then fetches the reason.
    ASSERT_EQ(s.commands->getWindow(back), 0x100000u) << "window 0 was never set";
    EXPECT_EQ(s.commands->senseError(0x100000), kErrIllegalRequest);
}

TEST(VirtualScanner, IdentityAndExtendedInquiry) {
    ScannerSession s;
    InquiryData id;
    ASSERT_EQ(s.commands->inquiry(id), 0u);
    // The field is eight characters wide and comes back with its padding, as "OTHER" does below
    // with three spaces.
    EXPECT_EQ(id.vendor, "HALVOR  ");
    EXPECT_EQ(id.deviceType, 6);
    EXPECT_EQ(id.product, ids::kInquiryProduct);
    EXPECT_EQ(id.revision, ids::kInquiryRevision);

    SDeviceCapabilty caps;
    ASSERT_EQ(s.commands->inquiryEx(caps), 0u);
    EXPECT_EQ(caps.baseXResolution, 600);
    EXPECT_EQ(caps.baseYResolution, 600);
    EXPECT_EQ(caps.maxWidth, 5184u);
    EXPECT_TRUE(caps.hasUltrasonicSensor());
    EXPECT_EQ(caps.deviceSideMode, 0);

    // Changes the raw answer rather than a decoded field, so the next inquiryEx shows how the host
    // reads bytes 31 and 32.
    s.scanner->withState([](ScannerState& st) {
        st.inquiryEx[31] = 0;
        st.inquiryEx[32] = 0x10;
        st.vendor = "OTHER";
    });
    ASSERT_EQ(s.commands->inquiryEx(caps), 0u);
    EXPECT_FALSE(caps.hasUltrasonicSensor());
    EXPECT_EQ(caps.deviceSideMode, 1);
    ASSERT_EQ(s.commands->inquiry(id), 0u);
    EXPECT_EQ(id.vendor, "OTHER   ");
}

TEST(VirtualScanner, SenseIsLatchedUntilRequestSense) {
    ScannerSession s;
    // Fails one command only; the sense it latches stays until it is fetched.
    s.scanner->failNextCommand(kOpTestUnitReady, sense::kPaperJam);
    // The command says only that something is wrong. The jam itself comes out of the REQUEST SENSE
    // further down.
    EXPECT_EQ(s.commands->testUnitReady(), kErrCheckCondition);
    bool ready = false;
    EXPECT_EQ(s.commands->getScannerStatus(ready), 0u);  // a good command leaves the sense
    EXPECT_TRUE(ready);
    // Both start with values that the answer must overwrite, so an output left untouched would
    // show.
    std::uint32_t code = 0, info = 1;
    bool eom = true;
    EXPECT_EQ(s.commands->requestSense(&code, &eom, &info), 0u);
    // Key 3 above the code 0x8000, which decodes to a paper jam.
    EXPECT_EQ(code, 0x38000u);
    EXPECT_EQ(decodeSense(code), kErrPaperJam);
    EXPECT_FALSE(eom);
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(s.commands->requestSense(&code, nullptr, nullptr), 0u);
    EXPECT_EQ(code, 0u) << "read once, the sense is gone";

    // A device condition answers TEST UNIT READY until ERROR CLEAR.
    s.scanner->withState([](ScannerState& st) { st.deviceCondition = sense::kCoverOpen; });
    EXPECT_EQ(s.commands->senseError(s.commands->testUnitReady()), kErrCoverOpen);
    // The first senseError already took the latched sense, so this second failure comes from the
    // condition itself, which latches a new one on every TEST UNIT READY.
    EXPECT_EQ(s.commands->senseError(s.commands->testUnitReady()), kErrCoverOpen);
    EXPECT_EQ(s.commands->errorClear(), 0u);
    EXPECT_EQ(s.commands->testUnitReady(), 0u);

    // An opcode the scanner does not know.
    std::uint32_t none = 0;
    // Goes through run, which takes a raw block, because the named commands cannot produce an
    // unknown opcode.
    EXPECT_EQ(s.commands->run(Cdb{0x55}, ScannerCommands::Direction::None, nullptr, none),
              kErrCheckCondition);
    EXPECT_EQ(s.commands->senseError(kErrCheckCondition), kErrIllegalRequest);
}

TEST(VirtualScanner, StallsAreClearedThenSensed) {
    ScannerSession s;
    std::uint8_t status = 0;
    std::uint32_t n = 1;
    // Arms a stall for the next in transfer, with the sense the scanner is to hold afterwards.
    s.scanner->stallNextTransfer(kPipeIn, sense::kDoubleFeed);
    EXPECT_EQ(s.commands->read(n, &status, kKindDocumentStatus), kErrPipeStalled);
    EXPECT_TRUE(s.scanner->isHalted(kPipeIn));
    EXPECT_EQ(s.commands->testUnitReady(), kErrPipeStalled) << "halted until cleared";
    // For a stalled pipe senseError does two steps in order: it clears the halt, then asks for the
    // sense. REQUEST SENSE needs the pipes too, so the other order would stall again.
    EXPECT_EQ(s.commands->senseError(kErrPipeStalled), kErrDoubleFeed);
    EXPECT_FALSE(s.scanner->isHalted(kPipeIn));
    EXPECT_EQ(s.commands->testUnitReady(), 0u);

    // A stall on the out pipe: the command never reaches the scanner.
    SScanWindow w;
    s.scanner->stallNextTransfer(kPipeOut);
    EXPECT_EQ(s.commands->setWindow(w), kErrPipeStalled);
    // The window is the evidence: a SET WINDOW that had been executed would have filled it.
    EXPECT_FALSE(s.scanner->withState([](ScannerState& st) { return st.windows[0].has_value(); }));
    EXPECT_EQ(s.commands->senseError(kErrPipeStalled), 0u) << "no sense was latched";
    // After the clearing the same command goes through, so a stall leaves nothing behind that
    // blocks a retry.
    EXPECT_EQ(s.commands->setWindow(w), 0u);

    // A stall of the data-out container: the command is dropped unexecuted.
    s.scanner->withState([](ScannerState& st) { st.windows[0].reset(); });
    // The 1 lets one out transfer pass, the command container, so the stall hits the data behind
    // it. The window was emptied above because the retry had set it.
    s.scanner->stallNextTransfer(kPipeOut, sense::kHardware, 1);
    EXPECT_EQ(s.commands->setWindow(w), kErrPipeStalled);
    EXPECT_FALSE(s.scanner->withState([](ScannerState& st) { return st.windows[0].has_value(); }));
    // The scanner had received the command, so it has a log entry, marked as given up before its
    // data came.
    EXPECT_TRUE(s.last().abandoned);
    EXPECT_EQ(s.commands->senseError(kErrPipeStalled), kErrHardware);
}

TEST(VirtualScanner, UnclearableInPipeStallLeavesTheOutPipeAlone) {
    ScannerSession s;
    s.scanner->stallNextTransfer(kPipeIn);
    s.scanner->stallNextTransfer(kPipeOut);
    // The command is written before anything is read, so this uses up the out pipe's stall and
    // leaves the in pipe's armed.
    EXPECT_EQ(s.commands->testUnitReady(), kErrPipeStalled);  // the out pipe halts first
    std::uint8_t b[4];
    std::size_t n = sizeof b;
    // A raw read sets off the in pipe's stall, as no command can get past the halted out pipe. Now
    // both are halted.
    EXPECT_EQ(s.device->readPipe(kPipeIn, b, n, 10, 10), usb::IoResult::Stalled);
    s.scanner->setClearStallFails(kPipeIn, true);
    // clearIO starts with the in pipe and gives up when that fails, so the out pipe is still
    // halted below although it could be cleared.
    EXPECT_EQ(s.pipe->clearIO(), kErrUsbTransfer);
    EXPECT_TRUE(s.scanner->isHalted(kPipeIn));
    EXPECT_TRUE(s.scanner->isHalted(kPipeOut));
    s.scanner->setClearStallFails(kPipeIn, false);
    // Once clearing works again, one call frees both pipes.
    EXPECT_EQ(s.pipe->clearIO(), 0u);
    EXPECT_FALSE(s.scanner->isHalted(kPipeOut));
}

TEST(VirtualScanner, BusyAndMalformedContainers) {
    ScannerSession s;
    // One refusal only: the next command, sent without any recovery, succeeds.
    s.scanner->injectBusy(1);
    EXPECT_EQ(s.commands->testUnitReady(), kErrUsbBusy);
    EXPECT_EQ(s.commands->testUnitReady(), 0u);

    // Finds the same scanner again as a second device object, while the session above still has it
    // open.
    auto second = usb::VirtualBus::shared()->findDevices(ids::kUsbVendorId, ids::kUsbProductId);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0]->open(), usb::IoResult::Busy) << "one host session at a time";

    // A container that is not a command halts the out pipe and latches the reason.
    auto bad = commandContainer(Cdb{kOpTestUnitReady});
    // Byte 5 is 1 in a command container and 2 in a data container, so this one claims to be data
    // where a command is due.
    bad[5] = 2;
    // Written straight to the pipe, because ScannerCommands builds only well-formed containers.
    EXPECT_EQ(s.pipe->writeData(bad.data(), bad.size(), 10, 10), kErrPipeStalled);
    EXPECT_EQ(s.commands->senseError(kErrPipeStalled), kErrIllegalRequest);
    EXPECT_EQ(s.commands->testUnitReady(), 0u);
}

TEST(VirtualScanner, GetMemoryInChunks) {
    ScannerSession s;
    constexpr std::uint32_t kBase = 0x10080000, kSize = 0x80000;
    Bytes memory(kSize);
    std::iota(memory.begin(), memory.end(), 0);
    // The counting bytes repeat every 256, and 8192 is a multiple of that, so all chunks would
    // look alike. Flipping bits at every 251st byte breaks the pattern, and a chunk read twice or
    // stored in the wrong place shows.
    for (std::size_t i = 0; i < memory.size(); i += 251)
        memory[i] ^= 0xA5;
    s.scanner->withState([&](ScannerState& st) { st.memory[kBase] = memory; });

    Bytes read(kSize);
    EXPECT_EQ(s.commands->getMemory(kBase, 0, read.data()), 0u);
    EXPECT_TRUE(s.scanner->log().empty()) << "zero length sends nothing";

    ASSERT_EQ(s.commands->getMemory(kBase, kSize, read.data()), 0u);
    EXPECT_EQ(read, memory);
    auto log = s.scanner->log();
    // 0x80000 bytes in chunks of 8192 are 64 commands.
    ASSERT_EQ(log.size(), 64u);
    // The second chunk: address 0x10080000 + 0x2000 in bytes 2 to 5, length 0x2000 in bytes 7 and
    // 8.
    EXPECT_EQ(cdbPrefix(log[1], 9), (Bytes{0x3B, 0, 0x10, 0x08, 0x20, 0x00, 0, 0x20, 0x00}));
    EXPECT_EQ(getU32(&log[63].cdb[2]), kBase + 63 * 8192);

    // A scanner that answers short: the next chunk starts where the data stopped.
    s.scanner->clearLog();
    // The host asks for 8192, then 7000, then 2000 bytes and gets 5000, 5000 and 2000. Each
    // request is sized by what is still missing, and the second address is 100 + 5000 past the
    // base.
    s.scanner->setMemoryChunkLimit(5000);
    Bytes part(12000);
    ASSERT_EQ(s.commands->getMemory(kBase + 100, 12000, part.data()), 0u);
    EXPECT_EQ(part, Bytes(memory.begin() + 100, memory.begin() + 12100));
    log = s.scanner->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(getU32(&log[1].cdb[2]), kBase + 5100);
    EXPECT_EQ(getU16(&log[1].cdb[7]), 7000);
    EXPECT_EQ(getU16(&log[2].cdb[7]), 2000);

    // Reading past the region is refused; a scanner that sends nothing ends the read.
    EXPECT_EQ(s.commands->senseError(s.commands->getMemory(kBase + kSize, 16, part.data())),
              kErrIllegalRequest);
    // Replaces GET MEMORY by a handler that accepts the announced length but supplies no bytes.
    s.scanner->setHandler(
        kOpGetMemory,
        {Direction::In, [](const Cdb& c) { return std::uint32_t(getU16(&c[7])); }, [](CommandContext&) {}});
    s.scanner->clearLog();
    EXPECT_EQ(s.commands->getMemory(kBase, 16, part.data()), kErrUsbTransfer);
    // One command only: an empty answer makes no progress, so repeating the request could go on
    // for ever.
    EXPECT_EQ(s.scanner->log().size(), 1u);
}

TEST(VirtualScanner, ReadAndSendKinds) {
    ScannerSession s;
    // The device blocks go back as they were read.
    std::array<std::uint8_t, 128> block{};
    // Goes in as the length asked for and comes back as the length received, which is why it is
    // set again before each later read.
    std::uint32_t n = 128;
    ASSERT_EQ(s.commands->read(n, block.data(), kKindDeviceSettings), 0u);
    EXPECT_EQ(n, 128u);
    EXPECT_EQ(getU32(&block[16]), 863600u);
    // Changes two bytes of the block before it goes back, so the comparison below cannot pass on
    // the scanner's old settings.
    putU16(&block[44], 32768 + 100);
    ASSERT_EQ(s.commands->send(128, block.data(), kKindDeviceSettings), 0u);
    EXPECT_EQ(s.scanner->withState([](ScannerState& st) { return st.deviceSettings; }), block);
    ASSERT_EQ(s.commands->read(n = 128, block.data(), kKindDeviceData), 0u);
    // The text is taken by position and length, 13 characters from byte 108, without relying on a
    // terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[108]), 13), "VZQ417-000001");
    EXPECT_EQ(s.commands->senseError(s.commands->send(100, block.data(), kKindDeviceData)),
              kErrIllegalRequest);

    // A panel key is read once.
    s.scanner->withState([](ScannerState& st) { st.panelKeys = 0x40; });
    std::uint8_t keys[8];
    ASSERT_EQ(s.commands->read(n = 8, keys, kKindPanelKeys), 0u);
    EXPECT_EQ(keys[0], 0x40);
    ASSERT_EQ(s.commands->read(n = 8, keys, kKindPanelKeys), 0u);
    EXPECT_EQ(keys[0], 0);

    // Image data: the end of the stream is a short read with its residue.
    s.scanner->withState([](ScannerState& st) { st.imageData.assign(100, 0x7F); });
    std::vector<std::uint8_t> image(256);
    n = 256;
    // The end of the data is reported as a check condition although nothing failed: 100 of the 256
    // bytes arrive and the residue is 156. Only the sense tells this from an error, as its key is
    // 0 and decodes to no error.
    EXPECT_EQ(s.commands->read(n, image.data(), kKindImage), kErrCheckCondition);
    EXPECT_EQ(n, 100u);
    // Copied now, because the REQUEST SENSE below becomes the last log entry.
    const LogEntry shortRead = s.last();
    EXPECT_EQ(shortRead.dataIn, Bytes(100, 0x7F));
    EXPECT_TRUE(shortRead.checkCondition);
    EXPECT_EQ(shortRead.sense, (Sense{0, 0, 0, true, false, 156}));
    std::uint32_t code = 1, info = 0;
    ASSERT_EQ(s.commands->requestSense(&code, nullptr, &info), 0u);
    EXPECT_EQ(decodeSense(code), 0u);
    EXPECT_EQ(info, 156u);

    // Kinds the scanner does not serve.
    EXPECT_EQ(s.commands->senseError(s.commands->read(n = 16, image.data(), 9)), kErrIllegalRequest);
    // Unlike kind 9, this number has no data code to put into a command block, so the call itself
    // returns the error and no sense has to be fetched.
    EXPECT_EQ(s.commands->read(n = 16, image.data(), 17), kErrIllegalRequest);
}

TEST(VirtualScanner, ModesAdjustmentAndPaperCommandsChangeTheState) {
    ScannerSession s;
    ASSERT_EQ(s.commands->defineScanMode(SScanModeParam{0, {0x05, 0x10}}), 0u);
    SAdjustInfo front{{1, 2, 3}, {4, 5, 6}, {100, 200, 300}}, back{{9, 9, 9}, {}, {4095, 0, 1}};
    ASSERT_EQ(s.commands->setAdjustData(front, back), 0u);
    const std::uint8_t ids[2] = {0, 1};
    // Both windows named by the scan must exist, and a sheet must lie in the feeder, before SCAN
    // is accepted.
    s.scanner->withState([](ScannerState& st) { st.windows[0] = st.windows[1] = SScanWindow{}; });
    s.scanner->loadSheets({Sheet{}});
    ASSERT_EQ(s.commands->scan(2, ids), 0u);
    ASSERT_EQ(s.commands->stopBatch(), 0u);
    // The argument is not the wire value: 2 is sent as 4, which is what the state records below.
    ASSERT_EQ(s.commands->objectPosition(2), 0u);
    // The whole state is checked in one visit after all the commands, so a later command that
    // undid an earlier one's effect would show.
    s.scanner->withState([&](ScannerState& st) {
        ASSERT_TRUE(st.scanModePages[0]);
        EXPECT_EQ((*st.scanModePages[0])[3], 0x05);
        EXPECT_EQ((*st.scanModePages[0])[5], 0x10);
        // Only page 0 was defined; defining one page must leave the others unset.
        EXPECT_FALSE(st.scanModePages[1]);
        EXPECT_EQ(st.adjust[0], front);
        EXPECT_EQ(st.adjust[1], back);
        EXPECT_EQ(st.lastScanIds, (Bytes{0, 1}));
        EXPECT_EQ(st.scanCount, 1u);
        EXPECT_TRUE(st.batchStopped);
        EXPECT_EQ(st.lastObjectPosition, 4);
    });
}

}  // namespace
}  // namespace ztq::vscanner
