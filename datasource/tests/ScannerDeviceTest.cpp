// The scanner object's session frame, USB transport and commands, against the virtual
// scanner on the in-process bus (and a scripted device where the virtual scanner is
// too well-behaved): byte-exact command logs, sense decoding, stalls, chunked reads and
// the checks on every length the device reports.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

#include "device/HalvZT.h"
#include "support/VirtualDevice.h"
#include "usb/UsbConfig.h"
#include "usb/VirtualUsb.h"
#include "vscanner/VirtualScanner.h"

namespace {

using namespace ztq::scanner;
using ztq::usb::IoResult;
using ztq::usb::VirtualBus;
using ztq::vscanner::CommandContext;
using ztq::vscanner::LogEntry;
using ztq::vscanner::ScannerState;
using ztq::vscanner::VirtualScanner;
using Bytes = std::vector<uint8_t>;

using Device = VirtualDevice<>;

// Gives the leading n bytes of the logged CDB, so that a test compares just the bytes it cares
// about. n must not exceed the size of the stored CDB, as nothing here checks it.
Bytes cdbPrefix(const LogEntry& e, std::size_t n) {
    return Bytes(e.cdb.begin(), e.cdb.begin() + n);
}

TEST(ScannerList, FindsEveryScannerAndRefusesAForeignTag) {
    auto first = std::make_shared<VirtualScanner>(), second = std::make_shared<VirtualScanner>();
    // A set, because the comparison below must not depend on the order in which the bus lists its
    // devices. The same locations have to come back from the opened sessions.
    const std::set<uint32_t> plugged = {first->plugIn(), second->plugIn()};
    // It sits on the same bus as the other two, so a list of exactly two shows that the search
    // filters on the ids.
    auto other = std::make_shared<VirtualScanner>(0x1209, 0x0001);  // another model
    other->plugIn();

    auto list = CDocUSBScanner::CreateScannerList(virtualDesc(), VirtualBus::shared().get());
    ASSERT_EQ(list.size(), 2u);
    std::set<uint32_t> opened;
    for (const SScannerDesc& desc : list) {
        EXPECT_EQ(desc.ulTag, kScannerDescTagUSB);
        EXPECT_EQ(desc.usProductID, ztq::ids::kUsbProductId);
        CHalvZT zt(desc);
        ASSERT_EQ(zt.OpenSession(), 0u);
        opened.insert(zt.GetLocationID());
        EXPECT_EQ(zt.CloseSession(), 0u);
    }
    EXPECT_EQ(opened, plugged);
    CDocUSBScanner::ReleaseScannerList(list);
    EXPECT_TRUE(list.empty());

    SScannerDesc foreign = virtualDesc();
    foreign.ulTag = 0x69555343;
    EXPECT_TRUE(CDocUSBScanner::CreateScannerList(foreign, VirtualBus::shared().get()).empty());
    EXPECT_TRUE(CDocUSBScanner::CreateScannerList(virtualDesc(), nullptr).empty());

    // A foreign tag takes no device reference, so no session can be opened on it.
    foreign.device = VirtualBus::shared()->findDevices(ztq::ids::kUsbVendorId, ztq::ids::kUsbProductId)[0];
    // The baseline is taken once the temporary vector from findDevices is gone. An unchanged count
    // after construction then shows that zt kept no reference to the device.
    const long uses = foreign.device.use_count();
    CHalvZT zt(foreign);
    EXPECT_EQ(foreign.device.use_count(), uses);
    EXPECT_EQ(zt.OpenSession(), kErrUsbTransfer);
    EXPECT_EQ(zt.GetState(), uint32_t(kSessionClosed));
    EXPECT_FALSE(first->hostIsOpen() || second->hostIsOpen());

    // The bus is shared, so a scanner left plugged in could turn up in a later test's list.
    for (auto& s : {first, second, other})
        s->unplug();
}

TEST(ScannerList, UsesTheConfiguredBackendAndIds) {
    const auto path = ztq::usb::UsbConfig::defaultPath();
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before DefaultScannerDesc reads the settings. The directories are created first because
    // ofstream does not make them.
    std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>USBBackend</key><string>virtual</string>
<key>USBProductID</key><integer>1048</integer>
</dict></plist>)";
    // The product id has to match USBProductID in the file just written, otherwise the list below
    // would be empty.
    auto scanner = std::make_shared<VirtualScanner>(ztq::ids::kUsbVendorId, 1048);
    scanner->plugIn();
    const SScannerDesc desc = DefaultScannerDesc();
    EXPECT_EQ(desc.ulTag, kScannerDescTagUSB);
    EXPECT_EQ(desc.usVendorID, ztq::ids::kUsbVendorId);
    EXPECT_EQ(desc.usProductID, 1048);
    // No bus is passed here, unlike in the test above, so the backend has to come from the
    // configuration.
    auto list = CDocUSBScanner::CreateScannerList(desc);
    ASSERT_EQ(list.size(), 1u);
    CHalvZT zt(list[0]);
    // Releasing the list before the session opens shows that zt holds what it needs by itself and
    // does not lean on the list entry.
    CDocUSBScanner::ReleaseScannerList(list);
    ASSERT_EQ(zt.OpenSession(), 0u);
    EXPECT_EQ(zt.ExecTestUnitReady(), 0u);
    EXPECT_EQ(zt.CloseSession(), 0u);
    scanner->unplug();
    // The file lies at the default path, where it would go on steering any later test that reads
    // the configuration.
    std::filesystem::remove(path);
}

// The base class's behaviour, through the smallest concrete scanner.
struct BareScanner : CDocScanner {
    // An empty descriptor is enough, because the base class goes through its states without a
    // device.
    BareScanner() : CDocScanner(SScannerDesc{}) {}
    uint32_t ReadData(void*, uint32_t&, uint32_t, uint32_t) override { return 0; }
    uint32_t WriteData(const void*, uint32_t, uint32_t, uint32_t) override { return 0; }
};

TEST(ScannerSession, BaseStatesAndCodes) {
    BareScanner s;
    EXPECT_EQ(s.GetState(), 0u);
    // Each entry pairs a call with the state expected after it. All run on the same object, so the
    // order matters: the state goes 0, 1, 2, 4, back to 2 with ScanPage, then 1 and 0. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const std::pair<uint32_t (*)(CDocScanner&), uint32_t> steps[] = {
        {[](CDocScanner& d) { return d.OpenSession(); }, 1},
        {[](CDocScanner& d) { return d.StartScan(nullptr); }, 2},
        {[](CDocScanner& d) { return d.ScanComplete(); }, 4},
        {[](CDocScanner& d) { return d.ScanPage(nullptr); }, 2},
        {[](CDocScanner& d) { return d.FinishScan(); }, 1},
        {[](CDocScanner& d) { return d.CloseSession(); }, 0},
    };
    for (const auto& [step, state] : steps) {
        EXPECT_EQ(step(s), 0u);
        EXPECT_EQ(s.GetState(), state);
    }
    s.SetScannerError(kErrPaperJam);
    EXPECT_EQ(s.GetScannerError(), kErrPaperJam);
    EXPECT_EQ(s.DecodeIOResult(IoResult::Success), 0u);
    // The base class has no special meaning for a stall and answers with the unknown-device code,
    // while the USB class below turns the same result into 0x1000.
    EXPECT_EQ(s.DecodeIOResult(IoResult::Stalled), kErrUnknownDevice);

    CDocUSBScanner usbScanner(SScannerDesc{});
    // Success, a stall and a busy device have codes of their own. The other three results share
    // 0x100, so a caller cannot tell a timeout from a missing device by the code.
    const std::pair<IoResult, uint32_t> io[] = {
        {IoResult::Success, 0},      {IoResult::Stalled, 0x1000}, {IoResult::Busy, 0x200},
        {IoResult::TimedOut, 0x100}, {IoResult::NoDevice, 0x100}, {IoResult::Error, 0x100},
    };
    for (const auto& [result, code] : io)
        EXPECT_EQ(usbScanner.DecodeIOResult(result), code) << ztq::usb::ioResultName(result);
    EXPECT_EQ(usbScanner.OpenSession(), kErrUsbTransfer) << "no device, no session";
    EXPECT_EQ(usbScanner.GetState(), 0u);
}

TEST(ScannerSession, OpenCloseAndReopen) {
    Device d;
    // Device hands over an object whose session is already open, so the test starts from the open
    // state.
    EXPECT_EQ(d.zt->GetState(), uint32_t(kSessionOpen));
    EXPECT_EQ(d.zt->GetLocationID(), d.location);
    EXPECT_TRUE(d.zt->HasSessionMutexes());
    EXPECT_TRUE(d.scanner->hostIsOpen());
    // Plants an error that has to be gone after the reopen below.
    d.zt->SetScannerError(kErrCoverOpen);

    EXPECT_EQ(d.zt->CloseSession(), 0u);
    EXPECT_EQ(d.zt->GetState(), uint32_t(kSessionClosed));
    EXPECT_FALSE(d.zt->HasSessionMutexes());
    EXPECT_FALSE(d.scanner->hostIsOpen());

    ASSERT_EQ(d.zt->OpenSession(), 0u);
    EXPECT_EQ(d.zt->GetScannerError(), 0u) << "a new session starts without the old error";
    EXPECT_EQ(d.zt->ExecTestUnitReady(), 0u);

    // A device in use elsewhere: busy, and the session stays closed.
    EXPECT_EQ(d.zt->CloseSession(), 0u);
    // The refusal comes at the open itself, after a proper close, so the checks below show that a
    // failed open leaves neither the open state nor the session mutexes behind.
    d.scanner->setBusyOnOpen(true);
    EXPECT_EQ(d.zt->OpenSession(), kErrUsbBusy);
    EXPECT_EQ(d.zt->GetState(), uint32_t(kSessionClosed));
    EXPECT_FALSE(d.zt->HasSessionMutexes());
}

TEST(ScannerCommands, ByteExactContainers) {
    Device d;
    // TEST UNIT READY: the whole command container.
    ASSERT_EQ(d.zt->ExecTestUnitReady(), 0u);
    EXPECT_EQ(d.last().commandContainer,
              (Bytes{0, 0, 0, 0x14, 0, 1, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // SET WINDOW with a negative upper-left Y.
    SScanWindow w;
    w.windowId = 1;
    w.xResolution = 600;
    w.yResolution = 600;
    w.upperLeftY = -472;
    w.width = 10200;
    w.length = 14040;
    w.imageComposition = 5;
    w.bitsPerPixel = 8;
    ASSERT_EQ(d.zt->ExecSetWindow(w), 0u);
    LogEntry e = d.last();
    EXPECT_EQ(cdbPrefix(e, 9), (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, 52}));
    // The sizes nest: 64 bytes are a 12-byte container header and 52 bytes of data, the 52 named
    // in CDB byte 8. The length at the front of the container leaves out its own four bytes, hence
    // 60.
    ASSERT_EQ(e.dataOutContainer.size(), 64u);
    EXPECT_EQ(Bytes(e.dataOutContainer.begin(), e.dataOutContainer.begin() + 12),
              (Bytes{0, 0, 0, 60, 0, 2, 0xB0, 0, 0, 0, 0, 0}));
    const auto data = e.dataOut();
    // The window data has an 8-byte header whose last byte gives the length of the descriptor
    // after it: 52 - 8 = 44.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 44}));
    // The upper-left Y lies at bytes 10 to 13 of the descriptor, after the 8-byte header. It is
    // big-endian two's complement, so -472 becomes 0xFFFFFE28.
    EXPECT_EQ(Bytes(data.begin() + 8 + 10, data.begin() + 8 + 14), (Bytes{0xFF, 0xFF, 0xFE, 0x28}));

    // SCAN: duplex and back only.
    const uint8_t duplex[] = {0, 1}, back[] = {1};
    // The command above set window 1 only, so window 0 is put straight into the scanner's state
    // before a scan that names both.
    d.scanner->withState([](ScannerState& st) { st.windows[0] = SScanWindow{}; });
    d.scanner->loadSheets({ztq::vscanner::Sheet{}, ztq::vscanner::Sheet{}});
    ASSERT_EQ(d.zt->ExecScan(2, duplex), 0u);
    e = d.last();
    // CDB byte 4 is the number of window ids, and the ids themselves follow as the data phase, one
    // byte each.
    EXPECT_EQ(cdbPrefix(e, 6), (Bytes{0x1B, 0, 0, 0, 2, 0}));
    EXPECT_EQ(Bytes(e.dataOut().begin(), e.dataOut().end()), (Bytes{0, 1}));
    ASSERT_EQ(d.zt->ExecScan(1, back), 0u);
    e = d.last();
    EXPECT_EQ(cdbPrefix(e, 6), (Bytes{0x1B, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Bytes(e.dataOut().begin(), e.dataOut().end()), (Bytes{1}));

    // READ kind 7 of 128 bytes; SEND it back as read.
    uint8_t block[kDeviceBlockSize];
    // n goes in as the room in the buffer and comes back as the number of bytes received, which is
    // why it can be passed on to ExecSend below.
    uint32_t n = sizeof block;
    // One marked byte in the middle of the block shows that the data arrives at its proper offset
    // and not merely with the right length.
    d.scanner->withState([](ScannerState& st) { st.deviceSettings[16] = 0x5A; });
    ASSERT_EQ(d.zt->ExecRead(n, block, kKindDeviceSettings), 0u);
    EXPECT_EQ(n, 128u);
    EXPECT_EQ(block[16], 0x5A);
    // Bytes 6 to 8 carry the transfer length, high byte first: 0x000080 is 128.
    EXPECT_EQ(cdbPrefix(d.last(), 10), (Bytes{0x28, 0x00, 0x8C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0}));
    ASSERT_EQ(d.zt->ExecSend(n, block, kKindDeviceSettings), 0u);
    EXPECT_EQ(cdbPrefix(d.last(), 9), (Bytes{0x2A, 0x00, 0x8C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80}));

    // SET ADJUST DATA and DEFINE SCAN MODE blocks.
    SAdjustInfo front, rear;
    // One value is set on each side, so that swapped sides or a wrong offset would show in the 40
    // bytes.
    front.gain[0] = 7;
    rear.ledCurrent[2] = 0x1234;
    ASSERT_EQ(d.zt->ExecSetAdjustData(front, rear), 0u);
    e = d.last();
    EXPECT_EQ(cdbPrefix(e, 9), (Bytes{0xE1, 0, 0, 0, 0, 0x03, 0, 0, 40}));
    ASSERT_EQ(e.dataOut().size(), 40u);
    EXPECT_EQ(e.dataOut()[0], 7);
    // Each side takes 20 bytes, so the rear block starts at 20. Its ledCurrent[2] is a 16-bit
    // value at offset 12, sent high byte first: 0x1234 gives 0x12, then 0x34.
    EXPECT_EQ(e.dataOut()[20 + 12], 0x12);
    EXPECT_EQ(e.dataOut()[20 + 13], 0x34);
    SScanModeParam feeding;
    feeding.kind = 1;
    feeding.values[0] = 2;
    feeding.values[1] = 0x40;
    ASSERT_EQ(d.zt->ExecDefineScanMode(feeding), 0u);
    e = d.last();
    EXPECT_EQ(cdbPrefix(e, 5), (Bytes{0xD6, 0x10, 0, 0, 20}));
    // The 20 bytes are four zero bytes, two bytes 0x32 and 0x0E, and the 14 bytes that 0x0E
    // counts. values[0] lands at byte 6 and values[1] at byte 10.
    EXPECT_EQ(Bytes(e.dataOut().begin(), e.dataOut().end()),
              (Bytes{0, 0, 0, 0, 0x32, 0x0E, 2, 1, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScannerCommands, IdentityAndStatus) {
    Device d;
    InquiryData inquiry;
    ASSERT_EQ(d.zt->ExecInquiry(inquiry), 0u);
    EXPECT_EQ(inquiry.vendor, ztq::ids::kInquiryVendor);
    EXPECT_EQ(inquiry.deviceType, ztq::ids::kInquiryDeviceType);
    bool ready = false;
    ASSERT_EQ(d.zt->ExecGetScannerStatus(ready), 0u);
    EXPECT_TRUE(ready);
    EXPECT_EQ(cdbPrefix(d.last(), 5), (Bytes{0xC5, 0, 0, 0, 8}));

    // A scanner that answers INQUIRY short gives a transfer error, not blank fields.
    d.scanner->setHandler(kOpInquiry,
                          {ztq::vscanner::Direction::In, [](const Cdb& c) { return uint32_t(c[4]); },
                           [](CommandContext& ctx) { ctx.dataIn.assign(20, 'x'); }});
    EXPECT_EQ(d.zt->ExecInquiry(inquiry), kErrUsbTransfer);
}

TEST(ScannerCommands, SenseAfterACheckCondition) {
    Device d;
    // Each condition, sensed the way the engine senses it.
    const std::pair<ztq::scanner::Sense, uint32_t> conditions[] = {
        {sense::kNotReady, kErrNotReady},      {sense::kNoPaper, kErrNoPaper},
        {sense::kPaperJam, kErrPaperJam},      {sense::kCoverOpen, kErrCoverOpen},
        {sense::kDoubleFeed, kErrDoubleFeed},  {sense::kHardware, kErrHardware},
        {sense::kSequence, kErrSequence},      {{5, 0x3A, 0x00}, kErrNoPaper},
        {sense::kPowerOnReset, kErrNotReady},  {sense::kTimeout, kErrTimeout},
        {{12, 0x80, 0x00}, kErrUnknownDevice},
    };
    for (const auto& [condition, error] : conditions) {
        SCOPED_TRACE(testing::Message() << "sense code " << std::hex << condition.code());
        d.scanner->failNextCommand(kOpTestUnitReady, condition);
        // The command itself reports only that a check condition occurred. The cause comes from
        // passing rc to SenseError, and the static decoder must agree with that answer.
        const uint32_t rc = d.zt->ExecTestUnitReady();
        EXPECT_EQ(rc, kErrCheckCondition);
        EXPECT_EQ(d.zt->SenseError(rc), error);
        EXPECT_EQ(CHalvZT::DecodeSense(condition.code()), error);
    }

    // The residue of a short transfer comes with the length indicator.
    d.scanner->failNextCommand(kOpTestUnitReady, {0, 0, 0, true, true, 1000});
    EXPECT_EQ(d.zt->ExecTestUnitReady(), kErrCheckCondition);
    // Both start with values other than the expected ones, so the checks prove that the call wrote
    // them.
    uint32_t code = 1, residue = 0;
    bool eom = false;
    ASSERT_EQ(d.zt->ExecRequestSense(&code, &eom, &residue), 0u);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(eom);
    EXPECT_EQ(residue, 1000u);
    EXPECT_EQ(cdbPrefix(d.last(), 5), (Bytes{0x03, 0, 0, 0, 14}));
    // Without the length indicator the information field is not a residue.
    d.scanner->failNextCommand(kOpTestUnitReady, {3, 0x3A, 0, false, false, 1000});
    EXPECT_EQ(d.zt->ExecTestUnitReady(), kErrCheckCondition);
    // The end-of-medium pointer may be null when the caller has no use for it. residue still holds
    // 1000 from the call before, so the zero below must have been written by this one.
    ASSERT_EQ(d.zt->ExecRequestSense(&code, nullptr, &residue), 0u);
    // The code packs the sense key, the additional code and its qualifier into one number: 3, 0x3A
    // and 0 give 0x33A00.
    EXPECT_EQ(code, 0x33A00u);
    EXPECT_EQ(residue, 0u);

    // A residue is never larger than what was asked for.
    EXPECT_EQ(CHalvZT::ReceivedAfterResidue(kMaxImageRead, 1000), kMaxImageRead - 1000);
    // The device supplies the residue, so one above the request has to give zero bytes; a plain
    // unsigned subtraction would wrap to a huge count.
    EXPECT_EQ(CHalvZT::ReceivedAfterResidue(kMaxImageRead, kMaxImageRead + 1), 0u);
    EXPECT_EQ(CHalvZT::ReceivedAfterResidue(16, 0), 16u);
}

TEST(ScannerCommands, StallsAreClearedOnTheirPipes) {
    Device d;
    uint8_t status = 0;
    uint32_t n = 1;
    d.scanner->stallNextTransfer(kPipeIn, sense::kDoubleFeed);
    uint32_t rc = d.zt->ExecRead(n, &status, kKindDocumentStatus);
    EXPECT_EQ(rc, kErrPipeStalled);
    // The failed read leaves the pipe halted. Clearing it is the work of SenseError, which must do
    // so before it can fetch the latched condition.
    EXPECT_TRUE(d.scanner->isHalted(kPipeIn));
    EXPECT_FALSE(d.scanner->isHalted(kPipeOut));
    EXPECT_EQ(d.zt->SenseError(rc), kErrDoubleFeed);
    EXPECT_FALSE(d.scanner->isHalted(kPipeIn));
    EXPECT_EQ(d.zt->ExecTestUnitReady(), 0u);

    // An out-pipe stall is cleared too, and with nothing latched it senses as success.
    d.scanner->stallNextTransfer(kPipeOut);
    rc = d.zt->ExecTestUnitReady();
    EXPECT_EQ(rc, kErrPipeStalled);
    EXPECT_TRUE(d.scanner->isHalted(kPipeOut));
    EXPECT_EQ(d.zt->SenseError(rc), 0u);
    EXPECT_FALSE(d.scanner->isHalted(kPipeOut));

    // An in-pipe stall that cannot be cleared leaves the out pipe alone.
    d.scanner->stallNextTransfer(kPipeOut);
    EXPECT_EQ(d.zt->ExecTestUnitReady(), kErrPipeStalled);
    // The out pipe is already halted, so a full command would stop there and not reach the in
    // pipe. Calling ReadData directly halts the second pipe as well.
    d.scanner->stallNextTransfer(kPipeIn);
    n = 1;
    EXPECT_EQ(d.zt->ReadData(&status, n, 10, 10), kErrPipeStalled);
    d.scanner->setClearStallFails(kPipeIn, true);
    // ClearIO takes the in pipe first and gives up when that fails, which is why the out pipe is
    // still halted afterwards.
    EXPECT_EQ(d.zt->ClearIO(), kErrUsbTransfer);
    EXPECT_TRUE(d.scanner->isHalted(kPipeOut));
    EXPECT_EQ(d.zt->SenseError(kErrPipeStalled), kErrUsbTransfer) << "no sense without cleared pipes";
    d.scanner->setClearStallFails(kPipeIn, false);
    EXPECT_EQ(d.zt->ClearIO(), 0u);
    EXPECT_FALSE(d.scanner->isHalted(kPipeIn) || d.scanner->isHalted(kPipeOut));
}

TEST(ScannerCommands, GetMemoryInChunks) {
    Device d;
    constexpr uint32_t kBase = 0x10080000, kSize = 0x80000;
    Bytes memory(kSize);
    // The values wrap at 256, so the pattern repeats every 256 bytes. Chunks of 8192 bytes
    // therefore look alike, and the addresses in the log below are what prove that each one was
    // fetched from its own place.
    std::iota(memory.begin(), memory.end(), uint8_t(3));
    d.scanner->withState([&](ScannerState& st) { st.memory[kBase] = memory; });

    Bytes read(kSize);
    // A size of zero succeeds without sending a command.
    EXPECT_EQ(d.zt->ExecGetMemory(kBase, 0, read.data()), 0u);
    EXPECT_TRUE(d.scanner->log().empty());
    ASSERT_EQ(d.zt->ExecGetMemory(kBase, kSize, read.data()), 0u);
    EXPECT_EQ(read, memory);
    auto log = d.scanner->log();
    // 0x80000 bytes in chunks of 8192 make 64 commands.
    ASSERT_EQ(log.size(), 64u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(getU32(&log[i].cdb[2]), kBase + i * 8192);
        EXPECT_EQ(getU16(&log[i].cdb[7]), 8192);
    }

    // Short chunks: the next starts where the data stopped.
    d.scanner->clearLog();
    d.scanner->setMemoryChunkLimit(3000);
    Bytes part(8192 + 100);
    // 8292 bytes are wanted. Two answers of 3000 leave 5292 and then 2292, and the last fits under
    // the limit. The start at offset 7 makes a misplaced chunk visible in the comparison.
    ASSERT_EQ(d.zt->ExecGetMemory(kBase + 7, part.size(), part.data()), 0u);
    EXPECT_EQ(part, Bytes(memory.begin() + 7, memory.begin() + 7 + part.size()));
    EXPECT_EQ(d.scanner->log().size(), 3u);  // 3000, 3000, 2292

    // A chunk that brings nothing ends the read after one command.
    d.scanner->setHandler(kOpGetMemory,
                          {ztq::vscanner::Direction::In, [](const Cdb& c) { return uint32_t(getU16(&c[7])); },
                           [](CommandContext&) {}});
    d.scanner->clearLog();
    // Without progress the remaining count would not shrink, so an empty answer has to be an error
    // and not a reason to ask again.
    EXPECT_EQ(d.zt->ExecGetMemory(kBase, 16, part.data()), kErrUsbTransfer);
    EXPECT_EQ(d.scanner->log().size(), 1u);
}

// A device whose in-pipe answers are scripted, for the lengths a real scanner could
// get wrong.
class ScriptedDevice : public ztq::usb::UsbDevice {
public:
    // The bytes delivered and the length claimed are kept apart so that a script can make them
    // disagree.
    struct Answer {
        Bytes bytes;
        std::size_t claimed;  // the length reported back
    };
    // Each read of the in pipe takes one answer from the front. A command with a data phase
    // therefore needs two: the data, then the status.
    std::deque<Answer> answers;
    std::vector<uint8_t> cleared;

    uint16_t vendorId() const override { return ztq::ids::kUsbVendorId; }
    uint16_t productId() const override { return ztq::ids::kUsbProductId; }
    IoResult open() override { return mOpen = true, IoResult::Success; }
    void close() override { mOpen = false; }
    bool isOpen() const override { return mOpen; }
    // The location is known only while the device is open.
    uint32_t locationId() const override { return mOpen ? 0x14200000 : 0; }
    IoResult readPipe(uint8_t pipe, void* buffer, std::size_t& length, uint32_t, uint32_t) override {
        // A read beyond the end of the script fails, so a command that reads more often than
        // expected shows up as an error.
        if (pipe != kPipeIn || answers.empty())
            return length = 0, IoResult::Error;
        Answer a = answers.front();
        answers.pop_front();
        // length is the room in the caller's buffer until the next line replaces it with the
        // claimed length. The copy is bounded by that room, so even an exaggerated claim writes
        // nothing past the buffer.
        std::memcpy(buffer, a.bytes.data(), std::min(a.bytes.size(), length));
        length = a.claimed;
        return IoResult::Success;
    }
    // Outgoing data is dropped and accepted, so the outcome of a command depends on the scripted
    // answers alone.
    IoResult writePipe(uint8_t pipe, const void*, std::size_t, uint32_t, uint32_t) override {
        return pipe == kPipeOut ? IoResult::Success : IoResult::Error;
    }
    IoResult clearStallBothEnds(uint8_t pipe) override {
        cleared.push_back(pipe);
        return IoResult::Success;
    }

private:
    bool mOpen = false;
};

TEST(ScannerCommands, LengthsTheDeviceReportsAreChecked) {
    auto device = std::make_shared<ScriptedDevice>();
    SScannerDesc desc = virtualDesc();
    desc.device = device;
    CHalvZT zt(desc);
    ASSERT_EQ(zt.OpenSession(), 0u);
    EXPECT_EQ(zt.GetLocationID(), 0x14200000u);

    const Bytes ok(4, 0);
    device->answers = {{ok, 4}};
    EXPECT_EQ(zt.ExecTestUnitReady(), 0u);
    // Assigning a new script also discards any answer the previous call left unread.
    device->answers = {{Bytes{0, 0}, 2}};
    EXPECT_EQ(zt.ExecTestUnitReady(), kErrUsbTransfer) << "a short status is no success";
    // The status value sits in the third byte, where 2 stands for a check condition. GetResponse
    // is called directly, with no command before it.
    device->answers = {{Bytes{0, 0, 2, 0}, 4}};
    EXPECT_EQ(zt.GetResponse(), kErrCheckCondition);

    // A read that claims more than its buffer.
    uint8_t page[16];
    uint32_t n = sizeof page;
    // 16 bytes are delivered but 64 are claimed. A good status waits behind them, so only the
    // length can be the cause of the failure.
    device->answers = {{Bytes(16, 1), 64}, {ok, 4}};
    EXPECT_EQ(zt.ExecRead(n, page, kKindPageLength), kErrUsbTransfer);
    // The count is cleared on failure, so a caller cannot take the claimed 64 for valid data.
    EXPECT_EQ(n, 0u);

    // A short sense.
    device->answers = {{Bytes(8, 0), 8}, {ok, 4}};
    uint32_t code = 0;
    EXPECT_EQ(zt.ExecRequestSense(&code, nullptr, nullptr), kErrUsbTransfer);

    // ClearIO: the in pipe, then the out pipe.
    EXPECT_EQ(zt.ClearIO(), 0u);
    // The device records every clear since it was created, so this exact pair also shows that none
    // of the failures above cleared a pipe by itself.
    EXPECT_EQ(device->cleared, (std::vector<uint8_t>{kPipeIn, kPipeOut}));
    EXPECT_EQ(zt.CloseSession(), 0u);
    EXPECT_FALSE(device->isOpen());
}

}  // namespace
