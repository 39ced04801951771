// Wire forms of the scanner's containers, sense data and records.
#include "vscanner/ScannerProtocol.h"

#include <algorithm>
#include <cstring>

namespace ztq::scanner {

// Converts between the scanner's byte layouts and the structs and codes the program works with.
// The functions keep no state between calls; the only shared data is a constant table of read and
// send kinds. Outgoing commands are wrapped in containers and checked again by the matching parse
// functions, while sense data goes from bytes to a packed code and then to an error code. All
// multi-byte numbers pass through the big-endian helpers, so the layout does not depend on the
// machine's byte order. Encoders start from zeroed arrays, so bytes they do not set go out as
// zero.
std::uint32_t decodeIoResult(usb::IoResult result) {
    switch (result) {
        case usb::IoResult::Success:
            return kErrNone;
        case usb::IoResult::Stalled:
            return kErrPipeStalled;
        case usb::IoResult::Busy:
            return kErrUsbBusy;
        default:
            return kErrUsbTransfer;
    }
}

void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
// Only the low 24 bits are stored; callers must make sure the value fits.
void putU24(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 16);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    putU24(p + 1, v);
}
std::uint16_t getU16(const std::uint8_t* p) {
    // The bytes are promoted to int before the shift, so the high byte is not lost: 0x02 and 0x58
    // give 0x0258, or 600.
    return std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t getU24(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}
std::uint32_t getU32(const std::uint8_t* p) {
    // The cast comes before the shift because a byte promoted to int would run into the sign bit
    // when its top bit is set.
    return std::uint32_t(p[0]) << 24 | getU24(p + 1);
}

std::array<std::uint8_t, kCommandContainerSize> commandContainer(const Cdb& cdb) {
    std::array<std::uint8_t, kCommandContainerSize> c{};
    // The length field does not count its own four bytes, so a 24-byte container announces 20.
    // Bytes 8 to 11 stay zero, which the parser requires, and the command block fills bytes 12 to
    // 23.
    putU32(&c[0], kCommandContainerSize - 4);
    putU16(&c[4], kContainerCommand);
    putU16(&c[6], kCodeCommand);
    std::copy(cdb.begin(), cdb.end(), c.begin() + 12);
    return c;
}

std::array<std::uint8_t, kDataHeaderSize> dataContainerHeader(std::uint32_t dataLength) {
    std::array<std::uint8_t, kDataHeaderSize> h{};
    // Counts the data plus the 8 header bytes after the length field: 40 data bytes give 48. The
    // parser subtracts the same 8.
    putU32(&h[0], dataLength + 8);
    putU16(&h[4], kContainerData);
    putU16(&h[6], kCodeData);
    return h;
}

std::optional<Cdb> parseCommandContainer(std::span<const std::uint8_t> b) {
    // The size test must come first, because the reads after it index the bytes directly.
    if (b.size() != kCommandContainerSize || getU32(&b[0]) != kCommandContainerSize - 4 ||
        getU16(&b[4]) != kContainerCommand || getU16(&b[6]) != kCodeCommand || getU32(&b[8]) != 0)
        return std::nullopt;
    Cdb cdb;
    std::copy(b.begin() + 12, b.end(), cdb.begin());
    return cdb;
}

std::optional<std::uint32_t> parseDataContainerHeader(std::span<const std::uint8_t> b) {
    // The input may be longer than the header, since data can follow it. An announced length below
    // 8 is refused because the subtraction below would wrap to a huge number.
    if (b.size() < kDataHeaderSize || getU16(&b[4]) != kContainerData || getU16(&b[6]) != kCodeData ||
        getU32(&b[8]) != 0 || getU32(&b[0]) < 8)
        return std::nullopt;
    return getU32(&b[0]) - 8;
}

std::array<std::uint8_t, kSenseSize> encodeSense(const Sense& s) {
    std::array<std::uint8_t, kSenseSize> b{};
    b[0] = 0x70;  // current error, fixed format
    // Key and flags share one byte: key 3 with end of medium set gives 0x43. The masks in
    // parseSense must match these.
    b[2] = std::uint8_t((s.key & 0x0F) | (s.ili ? 0x20 : 0) | (s.eom ? 0x40 : 0));
    putU32(&b[3], s.information);
    // Gives 6, the number of bytes from byte 8 to the end of the 14-byte record.
    b[7] = kSenseSize - 8;  // additional sense length
    b[12] = s.asc;
    b[13] = s.ascq;
    return b;
}

Sense parseSense(std::span<const std::uint8_t, kSenseSize> b) {
    Sense s;
    s.key = b[2] & 0x0F;
    s.ili = b[2] & 0x20;
    s.eom = b[2] & 0x40;
    s.information = getU32(&b[3]);
    s.asc = b[12];
    s.ascq = b[13];
    return s;
}

// The key picks the group, and ASC with ASCQ refines it where one key covers several conditions.
// Code 0x038001 splits into key 3 and 0x8001, which is an open cover. Unlisted pairs fall back to
// a code for their key, so a new condition needs its own case to be told apart.
std::uint32_t decodeSense(std::uint32_t senseCode) {
    const std::uint32_t key = senseCode >> 16;
    const std::uint32_t ascAscq = senseCode & 0xFFFF;
    switch (key) {
        case 0:
            return kErrNone;
        case 2:
            return kErrNotReady;
        case 3:
            switch (ascAscq) {
                case 0x3A00:
                    return kErrNoPaper;
                case 0x6000:
                    return kErrLamp;
                case 0x8000:
                    return kErrPaperJam;
                case 0x8001:
                    return kErrCoverOpen;
                case 0x8101:
                    return kErrDoubleFeed;
                default:
                    return kErrUnknownDevice;
            }
        case 4:
            return kErrHardware;
        case 5:
            switch (ascAscq) {
                case 0x2C00:
                    return kErrSequence;
                case 0x5500:
                    return kErrResource;
                // No paper is accepted under this key as well as under key 3, with the same
                // result.
                case 0x3A00:
                    return kErrNoPaper;
                default:
                    return kErrIllegalRequest;
            }
        case 6:
            // A power-on reset is reported as not ready; other codes under this key count as
            // unknown.
            return ascAscq == 0x2900 ? kErrNotReady : kErrUnknownDevice;
        case 11:
            return ascAscq == 0x8000 ? kErrTimeout : kErrUnknownDevice;
        default:
            return kErrUnknownDevice;
    }
}

std::array<std::uint8_t, kWindowDataSize> encodeWindow(const SScanWindow& w) {
    std::array<std::uint8_t, kWindowDataSize> b{};
    putU16(&b[6], kWindowDescriptorSize);
    // Offsets from here on are relative to the descriptor, 8 bytes into the data, so the X
    // resolution at d + 2 lands in bytes 10 and 11. parseWindowDescriptor reads the same offsets,
    // and a change to one side must be made on both.
    std::uint8_t* d = &b[kWindowHeaderSize];
    d[0] = w.windowId;
    putU16(d + 2, w.xResolution);
    putU16(d + 4, w.yResolution);
    putU32(d + 6, w.upperLeftX);
    // The top edge may be negative; the cast keeps its bit pattern, so -1 travels as 0xFFFFFFFF
    // and the parser's cast restores it.
    putU32(d + 10, static_cast<std::uint32_t>(w.upperLeftY));
    putU32(d + 14, w.width);
    putU32(d + 18, w.length);
    d[25] = w.imageComposition;
    d[26] = w.bitsPerPixel;
    d[29] = 0x10;
    d[32] = w.compressionType;
    d[33] = w.compressionArgument;
    d[42] = w.vendorByte;
    return b;
}

bool parseWindowDescriptor(std::span<const std::uint8_t> d, SScanWindow& w) {
    // Checked before any field is written, so a short descriptor leaves the window as it was.
    if (d.size() < kWindowDescriptorSize)
        return false;
    w.windowId = d[0];
    w.xResolution = getU16(&d[2]);
    w.yResolution = getU16(&d[4]);
    w.upperLeftX = getU32(&d[6]);
    w.upperLeftY = static_cast<std::int32_t>(getU32(&d[10]));
    w.width = getU32(&d[14]);
    w.length = getU32(&d[18]);
    w.imageComposition = d[25];
    w.bitsPerPixel = d[26];
    w.compressionType = d[32];
    w.compressionArgument = d[33];
    w.vendorByte = d[42];
    return true;
}

SDeviceCapabilty parseInquiryEx(std::span<const std::uint8_t, kInquiryExSize> b) {
    SDeviceCapabilty c;
    c.baseXResolution = getU16(&b[5]);
    c.baseYResolution = getU16(&b[7]);
    // One byte carries two values: 0x21 yields 2 and 1.
    c.nibbles[0] = b[9] >> 4;
    c.nibbles[1] = b[9] & 0x0F;
    for (int i = 0; i < 5; ++i)
        c.words[i] = getU16(&b[10 + 2 * i]);
    c.maxWidth = getU32(&b[20]);
    c.maxLength = getU32(&b[24]);
    c.byte28 = b[28];
    // Three bytes form one number with byte 31 lowest, which is why the ultrasonic test on bit 6
    // of that byte uses mask 0x40.
    c.flags = getU24(&b[29]);
    c.deviceSideMode = b[32] >> 4;
    c.word34 = getU16(&b[34]);
    c.byte38 = b[38];
    c.tail[0] = getU32(&b[40]);
    c.tail[1] = getU32(&b[44]);
    return c;
}

namespace {
// A space-padded field cut to its width, ended with a zero.
std::string field(const std::uint8_t* p, std::size_t width) {
    std::string s(reinterpret_cast<const char*>(p), width);
    // Only a zero byte shortens the text. Padding spaces are kept, so a comparison with an
    // unpadded name must allow for them.
    if (auto nul = s.find('\0'); nul != std::string::npos)
        s.resize(nul);
    return s;
}
}  // namespace

InquiryData parseInquiry(std::span<const std::uint8_t, kInquirySize> b) {
    InquiryData d;
    d.vendor = field(&b[8], 8);
    d.product = field(&b[16], 16);
    d.revision = field(&b[32], 4);
    // The device type is held in the low five bits; the upper three are dropped.
    d.deviceType = b[0] & 0x1F;
    return d;
}

std::optional<std::array<std::uint8_t, kScanModeDataSize>> encodeScanMode(const SScanModeParam& m) {
    // This bound also protects the page code lookup below, which has three entries.
    if (m.kind > 2)
        return std::nullopt;
    std::array<std::uint8_t, kScanModeDataSize> b{};
    std::uint8_t* page = &b[4];
    page[0] = kScanModePageCodes[m.kind];
    // The page length counts the 14 bytes after this one. With the two leading bytes that makes
    // 16, which fills the 20-byte record after its 4-byte header.
    page[1] = 0x0E;
    switch (m.kind) {
        case 0:
            page[3] = m.values[0];
            page[5] = m.values[1];
            break;
        case 1:
            page[2] = m.values[0];
            page[3] = 1;
            page[6] = m.values[1];
            // The value is a single byte widened to 16 bits, so page byte 8 is zero and byte 9
            // carries it.
            putU16(page + 8, m.values[2]);
            break;
        case 2:
            std::copy(m.values, m.values + 4, page + 7);
            page[13] = m.values[4];
            page[14] = m.values[5];
            break;
    }
    return b;
}

std::array<std::uint8_t, kAdjustDataSize> encodeAdjustData(const SAdjustInfo& front,
                                                           const SAdjustInfo& back) {
    std::array<std::uint8_t, kAdjustDataSize> b{};
    const SAdjustInfo* sides[2] = {&front, &back};
    for (int s = 0; s < 2; ++s) {
        // Each side takes 20 bytes: gains at 0, offsets at 4 and LED currents at 8, two bytes
        // each. The back side's red current therefore starts at byte 28.
        std::uint8_t* p = &b[s * kAdjustBlockSize];
        std::copy(sides[s]->gain, sides[s]->gain + 3, p);
        std::copy(sides[s]->offset, sides[s]->offset + 3, p + 4);
        for (int c = 0; c < 3; ++c)
            putU16(p + 8 + 2 * c, sides[s]->ledCurrent[c]);
    }
    return b;
}

// Reads one side only; the caller chooses which 20 bytes to pass.
SAdjustInfo parseAdjustBlock(std::span<const std::uint8_t, kAdjustBlockSize> b) {
    SAdjustInfo a;
    std::copy(&b[0], &b[3], a.gain);
    std::copy(&b[4], &b[7], a.offset);
    for (int c = 0; c < 3; ++c)
        a.ledCurrent[c] = getU16(&b[8 + 2 * c]);
    return a;
}

namespace {
// The index is the DataKind value, so the order of entries is part of the protocol. No two entries
// are equal, which lets dataKindOf turn a command block back into a single kind.
constexpr DataKindCode kKindCodes[kDataKindCount] = {
    {0x00, 0, 0},    {0x80, 0, 0},    {0x80, 0, 0x04}, {0x80, 0, 0x01}, {0x84, 0, 0},    {0x8B, 0, 0},
    {0x8C, 0, 0},    {0x8C, 0, 0x01}, {0xA1, 0, 0},    {0x91, 0x07, 0}, {0x91, 0x09, 0}, {0x91, 0x0A, 0},
    {0x91, 0x0C, 0}, {0x91, 0x23, 0}, {0x91, 0x25, 0}, {0x91, 0x26, 0}, {0x90, 0, 0},
};
}  // namespace

std::optional<DataKindCode> dataKindCode(std::uint32_t kind) {
    if (kind >= kDataKindCount)
        return std::nullopt;
    return kKindCodes[kind];
}

// Compares the three bytes that transferCdb fills from the table and ignores the opcode, so the
// caller must tell a read from a send. Type 0x80 with qualifier 0x04 in byte 5 gives kind 2.
std::optional<std::uint32_t> dataKindOf(const Cdb& cdb) {
    for (std::uint32_t k = 0; k < kDataKindCount; ++k) {
        const DataKindCode& c = kKindCodes[k];
        if (c.type == cdb[2] && c.qualifier4 == cdb[4] && c.qualifier5 == cdb[5])
            return k;
    }
    return std::nullopt;
}

}  // namespace ztq::scanner
