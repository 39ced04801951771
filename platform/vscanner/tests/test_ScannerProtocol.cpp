// Wire forms: containers, sense decoding, records.
#include <gtest/gtest.h>

#include <vector>

#include "vscanner/ScannerProtocol.h"

namespace ztq::scanner {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the elements into a vector, so the encoders' fixed arrays and spans can be compared with
// one literal of any length, and a wrong size fails like a wrong byte.
template <typename C>
Bytes bytes(const C& c) {
    return Bytes(c.begin(), c.end());
}

// The length field leaves out its own four bytes: 12 of header plus 12 of command block gives 24 -
// 4 = 0x14, and 12 plus 40 of data gives 48. Command and data containers differ in byte 5 (1 or 2)
// and byte 6 (0x90 or 0xB0).
TEST(ScannerProtocol, Containers) {
    Cdb cdb{0x28, 0x00, 0x8C, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(bytes(commandContainer(cdb)),
              (Bytes{0, 0, 0, 0x14, 0, 1, 0x90, 0, 0, 0, 0, 0, 0x28, 0, 0x8C, 0, 0, 1, 0, 0, 0x80, 0, 0, 0}));
    EXPECT_EQ(parseCommandContainer(commandContainer(cdb)), cdb);
    EXPECT_EQ(bytes(dataContainerHeader(40)), (Bytes{0, 0, 0, 48, 0, 2, 0xB0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(parseDataContainerHeader(dataContainerHeader(40)), 40u);

    auto broken = commandContainer(cdb);
    // Gives a command container the data container's byte 6 while byte 5 still says 1; the parser
    // must refuse the mixture.
    broken[6] = 0xB0;
    EXPECT_FALSE(parseCommandContainer(broken));
    EXPECT_FALSE(parseCommandContainer(std::span(broken).first(23)));
    const auto header = dataContainerHeader(4);
    EXPECT_FALSE(parseDataContainerHeader(std::span(header).first(11)));
}

TEST(ScannerProtocol, SenseToErrorTable) {
    struct Case {
        std::uint8_t key;
        std::uint16_t ascAscq;
        std::uint32_t error;
    };
    // The key decides first: 0x8000 is 0x30000 under key 3, 0xA0000 under key 11 and 0xF0000 under
    // keys 10 and 12. Key 0 is no error whatever the other bytes say, and pairs without a meaning
    // of their own end in 0xF0000.
    const Case cases[] = {
        {0, 0x0000, 0},        {0, 0x1234, 0},        {1, 0x0000, 0xF0000},  {2, 0x0401, 0x10000},
        {3, 0x3A00, 0x20000},  {3, 0x6000, 0x60000},  {3, 0x8000, 0x30000},  {3, 0x8001, 0x40000},
        {3, 0x8101, 0x50000},  {3, 0x8100, 0xF0000},  {4, 0x4400, 0x70000},  {5, 0x2C00, 0xB0000},
        {5, 0x5500, 0xC0000},  {5, 0x3A00, 0x20000},  {5, 0x2400, 0x80000},  {6, 0x2900, 0x10000},
        {6, 0x2A00, 0xF0000},  {7, 0x0000, 0xF0000},  {10, 0x8000, 0xF0000}, {11, 0x8000, 0xA0000},
        {11, 0x8001, 0xF0000}, {12, 0x8000, 0xF0000}, {15, 0x0000, 0xF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " asc/ascq " << std::hex << c.ascAscq);
        EXPECT_EQ(decodeSense(std::uint32_t(c.key) << 16 | c.ascAscq), c.error);
    }
}

TEST(ScannerProtocol, SenseBytes) {
    Sense s{3, 0x80, 0x01, true, true, 0x01020304};
    auto b = encodeSense(s);
    EXPECT_EQ(b[2], 0x63);  // key 3, ILI, end of medium
    EXPECT_EQ(bytes(std::span(b).subspan(3, 4)), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(b[12], 0x80);
    EXPECT_EQ(b[13], 0x01);
    EXPECT_EQ(parseSense(b), s);
    // The key sits above the two code bytes: 3 << 16 | 0x80 << 8 | 0x01. This is the form
    // decodeSense takes.
    EXPECT_EQ(s.code(), 0x38001u);
}

TEST(ScannerProtocol, WindowDescriptor) {
    SScanWindow w;
    w.windowId = 1;
    w.xResolution = 300;
    w.yResolution = 600;
    w.upperLeftX = 0x102;
    // Negative on purpose, as a window may start above the sheet: -472 travels as big-endian two's
    // complement, FF FF FE 28.
    w.upperLeftY = -472;
    w.width = 10200;
    w.length = 16800;
    w.imageComposition = 5;
    w.bitsPerPixel = 8;
    w.compressionType = 0x80;
    w.compressionArgument = 90;
    w.vendorByte = 4;
    auto b = encodeWindow(w);
    EXPECT_EQ(bytes(std::span(b).first(8)), (Bytes{0, 0, 0, 0, 0, 0, 0, 44}));
    // Offsets from here on count from the descriptor, behind the 8-byte header whose last two
    // bytes hold its length, 44. The parser below takes the descriptor without that header too.
    const std::uint8_t* d = &b[8];
    EXPECT_EQ(bytes(std::span(d, 44).subspan(10, 4)), (Bytes{0xFF, 0xFF, 0xFE, 0x28}));
    EXPECT_EQ(bytes(std::span(d, 44).first(6)), (Bytes{1, 0, 0x01, 0x2C, 0x02, 0x58}));
    EXPECT_EQ(d[25], 5);
    EXPECT_EQ(d[26], 8);
    EXPECT_EQ(d[29], 0x10);
    EXPECT_EQ(d[32], 0x80);
    EXPECT_EQ(d[33], 90);
    EXPECT_EQ(d[42], 4);
    SScanWindow back;
    ASSERT_TRUE(parseWindowDescriptor(std::span(b).subspan(8), back));
    EXPECT_EQ(back, w);
}

TEST(ScannerProtocol, ScanModePages) {
    // The values are scattered over the page, not packed: these two land in bytes 7 and 9 of the
    // 20, behind four header bytes, the page code and the length 0x0E.
    SScanModeParam dfd{0, {0x05, 0x10}};
    EXPECT_EQ(bytes(*encodeScanMode(dfd)),
              (Bytes{0, 0, 0, 0, 0x30, 0x0E, 0, 0x05, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    SScanModeParam feed{1, {2, 0x40 | 0x20, 1}};
    EXPECT_EQ(bytes(*encodeScanMode(feed)),
              (Bytes{0, 0, 0, 0, 0x32, 0x0E, 2, 1, 0, 0, 0x60, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    SScanModeParam light{2, {1, 2, 3, 4, 0x20, 0x20}};
    EXPECT_EQ(bytes(*encodeScanMode(light)),
              (Bytes{0, 0, 0, 0, 0x36, 0x0E, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0x20, 0x20, 0}));
    EXPECT_FALSE(encodeScanMode(SScanModeParam{3, {}}));
}

TEST(ScannerProtocol, AdjustData) {
    // Each side takes 20 bytes, front first. The 16-bit values start at byte 8 of a block, so the
    // back's are at 20 + 8 = 28.
    SAdjustInfo front{{1, 2, 3}, {4, 5, 6}, {0x0102, 0x0304, 0x0506}};
    SAdjustInfo back{{7, 8, 9}, {10, 11, 12}, {0x1FFF, 0, 0xABCD}};
    auto b = encodeAdjustData(front, back);
    EXPECT_EQ(bytes(std::span(b).first(20)),
              (Bytes{1, 2, 3, 0, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(std::span(b).subspan(28, 6)), (Bytes{0x1F, 0xFF, 0, 0, 0xAB, 0xCD}));
    EXPECT_EQ(parseAdjustBlock(std::span(b).subspan<20, 20>()), back);
}

TEST(ScannerProtocol, DataKinds) {
    for (std::uint32_t kind = 0; kind < kDataKindCount; ++kind) {
        auto code = dataKindCode(kind);
        ASSERT_TRUE(code);
        Cdb cdb{kOpRead, 0, code->type, 0, code->qualifier4, code->qualifier5};
        EXPECT_EQ(dataKindOf(cdb), kind);
    }
    EXPECT_FALSE(dataKindCode(17));
    // The type byte alone does not name a kind: 0x8C with 1 in byte 5 is kind 7, with 2 it is
    // none.
    EXPECT_FALSE(dataKindOf(Cdb{kOpRead, 0, 0x8C, 0, 0, 0x02}));
}

}  // namespace
}  // namespace ztq::scanner
