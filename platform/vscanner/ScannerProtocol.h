// The ZT-Q417's command protocol, shared by the host side (ScannerCommands.h) and the
// virtual scanner (VirtualScanner.h), so both ends agree byte for byte.
//
//   error codes          the 32-bit scanner error codes every device operation returns
//   containers           the 24-byte command container and the 12-byte data-out header
//   Sense, decodeSense   the 14-byte fixed-format sense data and its error code
//   records              SScanWindow, SDeviceCapabilty, SScanModeParam, SAdjustInfo and
//                        their wire forms
//   read kinds           data type code and qualifier of READ and SEND
//
// Numbers on the wire are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb/UsbTransport.h"

namespace ztq::scanner {

// Scanner error codes.
inline constexpr std::uint32_t kErrNone = 0;
inline constexpr std::uint32_t kErrNoMemory = 2;
inline constexpr std::uint32_t kErrImageCreate = 3;
inline constexpr std::uint32_t kErrUsbTransfer = 0x100;  // also: INQUIRY did not identify the scanner
inline constexpr std::uint32_t kErrUsbBusy = 0x200;
inline constexpr std::uint32_t kErrPipeStalled = 0x1000;
inline constexpr std::uint32_t kErrNotReady = 0x10000;
inline constexpr std::uint32_t kErrNoPaper = 0x20000;
inline constexpr std::uint32_t kErrPaperJam = 0x30000;
inline constexpr std::uint32_t kErrCoverOpen = 0x40000;
inline constexpr std::uint32_t kErrDoubleFeed = 0x50000;
inline constexpr std::uint32_t kErrLamp = 0x60000;
inline constexpr std::uint32_t kErrHardware = 0x70000;
inline constexpr std::uint32_t kErrIllegalRequest = 0x80000;
inline constexpr std::uint32_t kErrTimeout = 0xA0000;
inline constexpr std::uint32_t kErrSequence = 0xB0000;
inline constexpr std::uint32_t kErrResource = 0xC0000;
inline constexpr std::uint32_t kErrUnknownDevice = 0xF0000;
inline constexpr std::uint32_t kErrCheckCondition = 0x100000;
inline constexpr std::uint32_t kErrStopped = 0x400000;
inline constexpr std::uint32_t kErrNoPage = 0x800000;
inline constexpr std::uint32_t kErrImageLibrary = 0x8000001;
inline constexpr std::uint32_t kErrEndOfBatch = 0x40000000;
inline constexpr std::uint32_t kErrDoubleFeedContinue = 0x90000000;

// The transport's result as a scanner error code: stall 0x1000, busy 0x200, any other
// failure 0x100.
std::uint32_t decodeIoResult(usb::IoResult result);

// Pipes and time-outs.
inline constexpr std::uint8_t kPipeIn = 1;
inline constexpr std::uint8_t kPipeOut = 2;
inline constexpr std::uint32_t kIoTimeoutMs = 90000;

// Opcodes.
enum Opcode : std::uint8_t {
    kOpTestUnitReady = 0x00,
    kOpRequestSense = 0x03,
    kOpInquiry = 0x12,
    kOpReserveUnit = 0x16,
    kOpReleaseUnit = 0x17,
    kOpScan = 0x1B,
    kOpSetWindow = 0x24,
    kOpGetWindow = 0x25,
    kOpRead = 0x28,
    kOpSend = 0x2A,
    kOpObjectPosition = 0x31,
    kOpGetMemory = 0x3B,
    kOpGetScannerStatus = 0xC5,
    kOpErrorClear = 0xC7,
    kOpDefineScanMode = 0xD6,
    kOpStopBatch = 0xD8,
    kOpSetAdjustData = 0xE1,
};

// Containers.
inline constexpr std::size_t kCdbSize = 12;
inline constexpr std::size_t kCommandContainerSize = 24;
inline constexpr std::size_t kDataHeaderSize = 12;
inline constexpr std::size_t kStatusSize = 4;
inline constexpr std::size_t kSenseSize = 14;
inline constexpr std::uint16_t kContainerCommand = 0x0001;
inline constexpr std::uint16_t kContainerData = 0x0002;
inline constexpr std::uint16_t kCodeCommand = 0x9000;
inline constexpr std::uint16_t kCodeData = 0xB000;
inline constexpr std::size_t kGetMemoryChunk = 8192;

using Cdb = std::array<std::uint8_t, kCdbSize>;

std::array<std::uint8_t, kCommandContainerSize> commandContainer(const Cdb& cdb);
std::array<std::uint8_t, kDataHeaderSize> dataContainerHeader(std::uint32_t dataLength);
// The CDB of a well-formed command container, else nullopt.
std::optional<Cdb> parseCommandContainer(std::span<const std::uint8_t> bytes);
// The data length of a well-formed data-out header, else nullopt.
std::optional<std::uint32_t> parseDataContainerHeader(std::span<const std::uint8_t> bytes);

// Big-endian helpers.
void putU16(std::uint8_t* p, std::uint16_t v);
void putU24(std::uint8_t* p, std::uint32_t v);
void putU32(std::uint8_t* p, std::uint32_t v);
std::uint16_t getU16(const std::uint8_t* p);
std::uint32_t getU24(const std::uint8_t* p);
std::uint32_t getU32(const std::uint8_t* p);

// Sense data.
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool ili = false;  // length indicator: `information` holds the residue
    bool eom = false;  // end of medium
    std::uint32_t information = 0;

    std::uint32_t code() const { return std::uint32_t(key) << 16 | std::uint32_t(asc) << 8 | ascq; }
    bool operator==(const Sense&) const = default;
};
std::array<std::uint8_t, kSenseSize> encodeSense(const Sense& sense);
Sense parseSense(std::span<const std::uint8_t, kSenseSize> bytes);
// Sense code (key << 16 | ASC << 8 | ASCQ) to scanner error code.
std::uint32_t decodeSense(std::uint32_t senseCode);

// The sense each device condition is reported with.
namespace sense {
inline constexpr Sense kNone{};
inline constexpr Sense kNotReady{2, 0x04, 0x00};
inline constexpr Sense kNoPaper{3, 0x3A, 0x00};
inline constexpr Sense kLamp{3, 0x60, 0x00};
inline constexpr Sense kPaperJam{3, 0x80, 0x00};
inline constexpr Sense kCoverOpen{3, 0x80, 0x01};
inline constexpr Sense kDoubleFeed{3, 0x81, 0x01};
inline constexpr Sense kHardware{4, 0x00, 0x00};
inline constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
inline constexpr Sense kInvalidField{5, 0x24, 0x00};
inline constexpr Sense kSequence{5, 0x2C, 0x00};
inline constexpr Sense kResource{5, 0x55, 0x00};
inline constexpr Sense kPowerOnReset{6, 0x29, 0x00};
inline constexpr Sense kTimeout{11, 0x80, 0x00};
}  // namespace sense

// SET WINDOW / GET WINDOW.
struct SScanWindow {
    std::uint8_t windowId = 0;  // 0 front, 1 back
    std::uint16_t xResolution = 0;
    std::uint16_t yResolution = 0;
    std::uint32_t upperLeftX = 0;  // 1/1200 inch
    std::int32_t upperLeftY = 0;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint8_t imageComposition = 0;  // 2 gray, 5 colour
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t compressionType = 0;  // 0 none, 0x80 the scanner's JPEG
    std::uint8_t compressionArgument = 0;
    std::uint8_t vendorByte = 0;
    bool operator==(const SScanWindow&) const = default;
};
inline constexpr std::uint8_t kCompressionJpeg = 0x80;
inline constexpr std::size_t kWindowHeaderSize = 8;
inline constexpr std::size_t kWindowDescriptorSize = 44;
inline constexpr std::size_t kWindowDataSize = kWindowHeaderSize + kWindowDescriptorSize;
std::array<std::uint8_t, kWindowDataSize> encodeWindow(const SScanWindow& window);
// Reads a descriptor (without the header); false when it is short.
bool parseWindowDescriptor(std::span<const std::uint8_t> descriptor, SScanWindow& window);

// INQUIRY page 0xF0.
inline constexpr std::size_t kInquiryExSize = 48;
struct SDeviceCapabilty {
    std::uint16_t baseXResolution = 0;
    std::uint16_t baseYResolution = 0;
    std::uint16_t nibbles[2] = {};
    std::uint16_t words[5] = {};
    std::uint32_t maxWidth = 0;   // pixels at the base X resolution
    std::uint32_t maxLength = 0;  // pixels at the base Y resolution
    std::uint8_t byte28 = 0;
    std::uint8_t byte38 = 0;
    std::uint32_t flags = 0;          // bytes 29-31; bit 6 of byte 31: ultrasonic sensor
    std::uint8_t deviceSideMode = 0;  // high nibble of byte 32
    std::uint32_t word34 = 0;
    std::uint32_t tail[2] = {};

    bool hasUltrasonicSensor() const { return flags & 0x40; }
};
SDeviceCapabilty parseInquiryEx(std::span<const std::uint8_t, kInquiryExSize> bytes);

// Standard INQUIRY.
inline constexpr std::size_t kInquirySize = 64;
struct InquiryData {
    std::string vendor, product, revision;
    std::uint8_t deviceType = 0;
};
InquiryData parseInquiry(std::span<const std::uint8_t, kInquirySize> bytes);

// DEFINE SCAN MODE.
struct SScanModeParam {
    std::uint32_t kind = 0;  // 0 double feed, 1 feeding, 2 light
    std::uint8_t values[7] = {};
};
inline constexpr std::size_t kScanModeDataSize = 20;
inline constexpr std::uint8_t kScanModePageCodes[3] = {0x30, 0x32, 0x36};
// Double feed: values[0] bit 0 by length, bit 2 ultrasonic; values[1] 0x10 continue.
// Feeding: values[0] side mode, values[1] flags (0x40 batch, 0x20 page edge, 0x08
// reserved), values[2] after prescan. Light: values[0..3] drop-out front, back, colour
// enhancement front, back; values[4..5] the two trailing bytes. Other kinds: nullopt.
std::optional<std::array<std::uint8_t, kScanModeDataSize>> encodeScanMode(const SScanModeParam& mode);

// SET ADJUST DATA.
struct SAdjustInfo {
    std::uint8_t gain[3] = {};
    std::uint8_t offset[3] = {};
    std::uint16_t ledCurrent[3] = {};  // red, green, blue
    bool operator==(const SAdjustInfo&) const = default;
};
inline constexpr std::size_t kAdjustBlockSize = 20;
inline constexpr std::size_t kAdjustDataSize = 2 * kAdjustBlockSize;
std::array<std::uint8_t, kAdjustDataSize> encodeAdjustData(const SAdjustInfo& front, const SAdjustInfo& back);
SAdjustInfo parseAdjustBlock(std::span<const std::uint8_t, kAdjustBlockSize> bytes);

// READ and SEND kinds.
enum DataKind : std::uint32_t {
    kKindImage = 0,
    kKindPageLength = 1,
    kKindSecondLength = 2,
    kKindPageGeometry = 3,
    kKindPanelKeys = 4,
    kKindDocumentStatus = 5,
    kKindDeviceData = 6,
    kKindDeviceSettings = 7,
    kKindPageEnd = 8,
    kKindShading = 16,  // SEND only
};
inline constexpr std::uint32_t kDataKindCount = 17;
struct DataKindCode {
    std::uint8_t type;
    std::uint8_t qualifier4;
    std::uint8_t qualifier5;
};
// The type code and qualifier of a kind, or nullopt for an unknown kind.
std::optional<DataKindCode> dataKindCode(std::uint32_t kind);
// The kind a READ or SEND command block addresses, or nullopt.
std::optional<std::uint32_t> dataKindOf(const Cdb& cdb);

inline constexpr std::size_t kDeviceBlockSize = 128;
inline constexpr std::size_t kShadingDataSize = 10244;
inline constexpr std::size_t kMaxImageRead = 2 * 1024 * 1024;

}  // namespace ztq::scanner
