// The light-curve block from the scanner's memory: parsing, record choice, the
// white-reference correction, and malformed blocks (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/ResultCodes.h"
#include "pipeline/AdjustLight.h"
#include "pipeline/LightCurve.h"
#include "support/ImgBytes.h"
#include "support/Line16.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::image16;
using ztq::test::samples16;

namespace {

// One record of a block; values are the stored runs one after another (colour:
// run 0, run 1, run 2, each at c x distance).
struct Record {
    // The defaults make a record that is used for a front, 300 dpi reference once count and values
    // are set. The header length of 34 just covers the fields that block() writes, the last of
    // them one byte at offset 33.
    uint16_t headerLength = 34;
    uint16_t side = 0;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t divisor = 1000;
    uint32_t count = 0;
    uint32_t distance = 0;    // 0: count x bits / 8
    int64_t dataLength = -1;  // -1: what the runs need
    uint16_t resolution = 300;
    uint16_t order = 1;
    uint32_t flags = 1;
    uint8_t special = 0;
    uint8_t emphasis = 0;
    std::vector<uint32_t> values;
};

// Stores the low 16 bits of v, low byte first, and drops the rest. There is no bounds check, so at
// + 1 must lie inside b.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low half first, so the four bytes come out in little-endian order: 0x20261227 is stored as 27 12
// 26 20.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A whole block of 0x80000 bytes; `count` overrides the record count.
std::vector<uint8_t> block(const std::vector<Record>& records, int64_t count = -1) {
    // Bytes that no record writes stay 0, including the gaps between runs spaced wider than they
    // are long.
    std::vector<uint8_t> b(kLightCurveBlockSize, 0);
    // The first word is the time stamp that CheckTimeStamp compares. A test can overwrite it
    // afterwards to turn the block into one without data.
    put32(b, 0, 0x20261227);
    // The override changes only this number, not the records written, so a block can claim records
    // that it does not hold.
    put32(b, 8, count >= 0 ? uint32_t(count) : uint32_t(records.size()));
    size_t at = kLightCurveBlockHeaderSize;
    for (const Record& r : records) {
        const uint32_t bytes = r.bits / 8u;
        // Without a set distance the runs lie back to back.
        const uint32_t distance = r.distance != 0 ? r.distance : r.count * bytes;
        const uint32_t runs = r.channels == 3 ? 3 : 1;
        // The last run needs only its own length, not a full distance: three runs of four 16-bit
        // values at distance 100 need 2 x 100 + 8 = 208 bytes.
        const uint32_t dataLength =
            r.dataLength >= 0 ? uint32_t(r.dataLength) : (runs - 1) * distance + r.count * bytes;
        // The fields sit at fixed offsets from the start of the record, whatever headerLength
        // says. They are written unchecked, so each record passed in has to start early enough for
        // its 34 bytes to fit.
        put16(b, at, r.headerLength);
        put16(b, at + 2, r.side);
        put16(b, at + 4, r.channels);
        put16(b, at + 6, r.bits);
        put32(b, at + 8, r.divisor);
        put32(b, at + 12, r.count);
        put32(b, at + 16, distance);
        put32(b, at + 20, dataLength);
        put16(b, at + 24, r.resolution);
        put16(b, at + 26, r.order);
        put32(b, at + 28, r.flags);
        b[at + 32] = r.special;
        b[at + 33] = r.emphasis;
        const size_t data = at + r.headerLength;
        for (uint32_t c = 0; c < runs; ++c) {
            for (uint32_t j = 0; j < r.count; ++j) {
                // The value index counts through the runs without gaps, while the byte position
                // below steps by distance. With count 2 and distance 12, value 2 is the first of
                // run 1 and goes to data + 12.
                const size_t v = size_t(c) * r.count + j;
                const size_t p = data + size_t(c) * distance + size_t(j) * bytes;
                // Lets a malformed record claim more values than it was given, or more than the
                // block can hold: what is missing stays 0 and nothing is written past the buffer.
                if (v >= r.values.size() || p + bytes > b.size()) {
                    continue;
                }
                const uint32_t value = r.values[v];
                if (bytes == 1) {
                    b[p] = uint8_t(value);
                } else if (bytes == 2) {
                    put16(b, p, value);
                } else {
                    put32(b, p, value);
                }
            }
        }
        // The next record follows directly, without alignment. A dataLength set by hand therefore
        // also moves every record after it.
        at = data + dataLength;
    }
    return b;
}

// The other fields are zeroed, so a test depends only on the two light sources it names.
tagADJUSTINFO lights(uint32_t front, uint32_t back = 0) {
    tagADJUSTINFO info{};
    info.FrontLightSorce = front;
    info.BackLightSorce = back;
    return info;
}

// Corrects white in place and returns the result code. Each call has its own CAdjustLight, so
// nothing loaded by an earlier call can affect a later one.
int32_t correct(const std::vector<uint8_t>& b, CImg& white, CImg& black, const tagADJUSTINFO& info,
                tagSIDE side = SIDE_FRONT) {
    CAdjustLight adjust;
    return adjust.AdjustLightCurve(white, black, &info, side, b.data(), uint32_t(b.size()));
}

}  // namespace

// The height of white above black is scaled by value / divisor and black is added back: (3000 -
// 200) x 1100 / 1000 + 200 = 3280. The cases then cover the limits of that formula.
TEST(LightCurvePixel, Formula) {
    struct Case {
        uint32_t white, black, value, divisor, out;
    };
    const Case cases[] = {
        {3000, 200, 1100, 1000, 3280},
        {3000, 200, 1000, 1000, 3000},  // factor 1.0
        {150, 200, 1100, 1000, 200},    // white not above black becomes black
        {200, 200, 5000, 7, 200},
        {3000, 200, 1100, 0, 3000},           // no divisor: unchanged
        {60000, 0, 1200, 1000, 65535},        // capped
        {4000, 0, 1u << 21, 1u << 20, 8000},  // d x value past 32 bits
        {4095, 0, 0xFFFFFFFF, 1, 65535},
        {3001, 0, 1, 2, 1501},  // rounded: (3001 + 1) / 2
    };
    // The inputs are streamed into the message because the expected result alone would not tell
    // which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(CLightCurveAdjustData::LightCurveAdjPixel(c.white, c.black, c.value, c.divisor), c.out)
            << c.white << " " << c.black << " " << c.value << " " << c.divisor;
    }
}

TEST(LightCurve, GrayRecordCorrectsTheWhiteReference) {
    // A reference wider than N keeps its pixels from N on.
    CImg white = image16(3, 1, Vum::PIXEL_ORDER, {3000, 3000, 3000});
    CImg black = image16(3, 1, Vum::PIXEL_ORDER, {200, 100, 200});
    // Pixel 0 becomes 2800 x 1.1 + 200 = 3280 and pixel 1 becomes 2900 x 0.9 + 100 = 2710. Each
    // pixel uses its own black value, and the third has no entry in the record.
    Record r;
    r.count = 2;
    r.values = {1100, 900};
    const auto b = block({r});
    ASSERT_EQ(correct(b, white, black, lights(0)), RTN_OK);
    EXPECT_EQ(samples16(white), (std::vector<uint16_t>{3280, 2710, 3000}));
    EXPECT_EQ(samples16(black), (std::vector<uint16_t>{200, 100, 200}));
}

TEST(LightCurve, TheFirstMatchingRecordWins) {
    // Each record is copied from the one before, with the old mismatch undone and a new one set.
    // The first four thus each differ in a single field from what a front, 300 dpi, white-light
    // read asks for, so the order of these assignments matters.
    Record wrongSide;
    wrongSide.side = 1;
    wrongSide.count = 1;
    wrongSide.values = {2000};
    Record wrongResolution = wrongSide;
    wrongResolution.side = 0;
    wrongResolution.resolution = 600;
    Record unusable = wrongResolution;
    unusable.resolution = 300;
    unusable.flags = 2;
    Record marked = unusable;
    marked.flags = 1;
    marked.emphasis = 1;  // not for white light
    Record first = marked;
    first.emphasis = 0;
    first.bits = 8;
    // Stored in 8 bits with divisor 100, this is a factor of 2.0.
    first.values = {200};
    first.divisor = 100;
    Record second = first;
    // A factor of 0.5 would turn the 1000 into 500, so the expected 2000 shows that this later
    // match is not used.
    second.values = {50};
    const auto b = block({wrongSide, wrongResolution, unusable, marked, first, second});
    CImg white = image16(1, 1, Vum::PIXEL_ORDER, {1000});
    CImg black = image16(1, 1, Vum::PIXEL_ORDER, {0});
    ASSERT_EQ(correct(b, white, black, lights(0)), RTN_OK);
    EXPECT_EQ(samples16(white)[0], 2000);
    // The back uses wrongSide; no record fits 600 dpi front with emphasis.
    CImg backWhite = image16(1, 1, Vum::PIXEL_ORDER, {1000});
    // The same black image serves several calls, which works because the correction changes only
    // the white one.
    ASSERT_EQ(correct(b, backWhite, black, lights(0), SIDE_BACK), RTN_OK);
    EXPECT_EQ(samples16(backWhite)[0], 2000);
    CImg emphasisWhite = image16(1, 1, Vum::PIXEL_ORDER, {1000});
    ASSERT_EQ(correct(b, emphasisWhite, black, lights(5)), RTN_OK);  // the marked record: 2000 / 1000
    EXPECT_EQ(samples16(emphasisWhite)[0], 2000);
    // The resolution to match comes from the reference image. wrongResolution has the right side
    // and 600 dpi here, so its emphasis of 0 is what rules it out, and the refused call must leave
    // the pixel at 1000.
    CImg hiRes = image16(1, 1, Vum::PIXEL_ORDER, {1000}, 1, 600);
    CImg hiResBlack = image16(1, 1, Vum::PIXEL_ORDER, {0}, 1, 600);
    EXPECT_EQ(correct(b, hiRes, hiResBlack, lights(4)), RTN_PAR);
    EXPECT_EQ(samples16(hiRes)[0], 1000);
}

TEST(LightCurve, DropOutReadUsesOneChannelOfAColourRecord) {
    // Light source 2 drops channel 1: run 1 by channel, every third entry from 1
    // otherwise.
    Record r;
    // count is per channel, so this record holds 3 x 2 = 6 values for a gray reference two pixels
    // wide.
    r.channels = 3;
    r.count = 2;
    r.divisor = 1000;
    r.values = {1, 2, 1500, 2000, 3, 4};  // runs: {1, 2}, {1500, 2000}, {3, 4}
    for (uint16_t order : {uint16_t{1}, uint16_t{0}}) {
        // block() lays out the same bytes for both orders. Only this field tells the reader
        // whether the values are three runs or interleaved triples.
        r.order = order;
        const auto b = block({r});
        // With white 1000, black 0 and divisor 1000, each corrected pixel equals the entry that
        // was chosen for it.
        CImg white = image16(2, 1, Vum::PIXEL_ORDER, {1000, 1000});
        CImg black = image16(2, 1, Vum::PIXEL_ORDER, {0, 0});
        ASSERT_EQ(correct(b, white, black, lights(2)), RTN_OK);
        // Order 0: entries 3x + 1 of {1, 2, 1500, 2000, 3, 4} are 2 and 3.
        const std::vector<uint16_t> want =
            order == 1 ? std::vector<uint16_t>{1500, 2000} : std::vector<uint16_t>{2, 3};
        EXPECT_EQ(samples16(white), want) << order;
    }
}

TEST(LightCurve, ColourReferenceInBothOrders) {
    Record r;
    r.channels = 3;
    r.count = 2;
    // Two 32-bit values make a run of 8 bytes, so distance 12 leaves 4 zero bytes after runs 0 and
    // 1. A reader that ignored the distance would take such a gap for a value and produce 0.
    r.bits = 32;
    r.distance = 12;  // runs spaced wider than they are long
    r.values = {1000, 2000, 1500, 500, 1100, 1200};
    const auto b = block({r});
    const std::vector<uint16_t> ones(6, 1000);
    const std::vector<uint16_t> zero(6, 0);
    CImg line = image16(2, 3, Vum::LINE_ORDER, ones);
    CImg lineBlack = image16(2, 3, Vum::LINE_ORDER, zero);
    ASSERT_EQ(correct(b, line, lineBlack, lights(0)), RTN_OK);
    // In line order the three planes follow one another, so the result reads like the stored runs.
    EXPECT_EQ(samples16(line), (std::vector<uint16_t>{1000, 2000, 1500, 500, 1100, 1200}));
    CImg pixel = image16(2, 3, Vum::PIXEL_ORDER, ones);
    CImg pixelBlack = image16(2, 3, Vum::PIXEL_ORDER, zero);
    ASSERT_EQ(correct(b, pixel, pixelBlack, lights(0)), RTN_OK);
    // In pixel order the first entry of each run comes first, 1000, 1500, 1100, and then the
    // second entries, 2000, 500, 1200.
    EXPECT_EQ(samples16(pixel), (std::vector<uint16_t>{1000, 1500, 1100, 2000, 500, 1200}));
}

TEST(LightCurve, MalformedBlocksAreRefusedWithoutReadingPastThem) {
    Record good;
    // Four entries of factor 2.0 would double the white pixels, so a case that was wrongly applied
    // would show in them as well as in the return code.
    good.count = 4;
    good.values = {2000, 2000, 2000, 2000};
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    };
    const Case cases[] = {
        {"no data",
         [&] {
             auto b = block({good});
             put32(b, 0, 0xFFFFFFFF);
             return b;
         }},
        {"short block",
         [&] {
             auto b = block({good});
             // The record lies intact near the start, so the missing last byte is the only reason
             // to refuse.
             b.resize(kLightCurveBlockSize - 1);
             return b;
         }},
        {"count 0xFFFFFFFF", [&] { return block({good}, 0xFFFFFFFF); }},
        {"count past the records", [&] { return block({good}, 2); }},
        {"header length 0",
         [&] {
             Record r = good;
             r.headerLength = 0;
             return block({r});
         }},
        {"header length 31",
         [&] {
             Record r = good;
             r.headerLength = 31;
             return block({r});
         }},
        {"channel count 0",
         [&] {
             Record r = good;
             // block() still writes a single run for 0 channels, which leaves the channel count as
             // the only fault.
             r.channels = 0;
             return block({r});
         }},
        {"12-bit values",
         [&] {
             Record r = good;
             r.bits = 12;
             // 12 / 8 gives one byte per value in block(). A length of 8 would hold four values
             // even at two bytes each, so the refusal comes from the width and not from a lack of
             // data.
             r.dataLength = 8;
             return block({r});
         }},
        {"data past the block",
         [&] {
             Record r = good;
             // The data starts behind two headers, so a length equal to the whole block must end
             // past it.
             r.dataLength = kLightCurveBlockSize;
             return block({r});
         }},
        {"values past the data",
         [&] {
             Record r = good;
             // 100000 values of 2 bytes need 200000 bytes, which the block of 524288 could hold.
             // Only a check against the record's own data length catches this.
             r.count = 100000;
             r.dataLength = 8;
             return block({r});
         }},
        {"colour runs past the data",
         [&] {
             Record r = good;
             r.channels = 3;
             r.distance = 100;
             r.dataLength = 207;  // run 2 ends at 208
             return block({r});
         }},
        {"record ending at the block end, the next one outside",
         [&] {
             Record r = good;
             // The data fills the block to its last byte, which is allowed. The claimed second
             // record would then start exactly at the end, where not even its header length can be
             // read.
             r.dataLength = kLightCurveBlockSize - kLightCurveBlockHeaderSize - r.headerLength;
             return block({r}, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block in a buffer of exactly its size, so ASan sees any read past it.
        const std::vector<uint8_t> made = c.make();
        // A vector shortened by resize() can keep its larger buffer, which would hide a read just
        // past the short block.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[made.size()]);
        std::memcpy(exact.get(), made.data(), made.size());
        CImg white = image16(4, 1, Vum::PIXEL_ORDER, {1000, 1000, 1000, 1000});
        CImg black = image16(4, 1, Vum::PIXEL_ORDER, {0, 0, 0, 0});
        const tagADJUSTINFO info = lights(0);
        CAdjustLight adjust;
        EXPECT_EQ(
            adjust.AdjustLightCurve(white, black, &info, SIDE_FRONT, exact.get(), uint32_t(made.size())),
            RTN_PAR);
        // A refusal must come before any pixel is changed.
        EXPECT_EQ(samples16(white), (std::vector<uint16_t>(4, 1000)));
    }
    // The good record itself passes, and one colour run exactly at the data end too.
    CImg white = image16(4, 1, Vum::PIXEL_ORDER, {1000, 1000, 1000, 1000});
    CImg black = image16(4, 1, Vum::PIXEL_ORDER, {0, 0, 0, 0});
    EXPECT_EQ(correct(block({good}), white, black, lights(0)), RTN_OK);
    Record edge = good;
    edge.channels = 3;
    edge.distance = 100;
    edge.dataLength = 208;
    edge.count = 4;  // run 2 ends at 200 + 8
    CLightCurveAdjustData data;
    const auto b = block({edge});
    // Loading alone checks the layout, so no images are needed. One byte less is the 207 case
    // above.
    EXPECT_EQ(data.LoadData(b.data(), uint32_t(b.size())), RTN_OK);
}

TEST(LightCurve, NullInputsAndTimeStamp) {
    CImg white = image16(1, 1, Vum::PIXEL_ORDER, {1000});
    CImg black = image16(1, 1, Vum::PIXEL_ORDER, {0});
    CAdjustLight adjust;
    const tagADJUSTINFO info = lights(0);
    // The size is the full one, so the null pointer alone causes the refusal.
    EXPECT_EQ(adjust.AdjustLightCurve(white, black, &info, SIDE_FRONT, nullptr, kLightCurveBlockSize),
              RTN_PAR);
    // A complete block with a record count of 0. It serves the null info call, the call that finds
    // no record to use, and the time stamp checks.
    const auto b = block({});
    EXPECT_EQ(adjust.AdjustLightCurve(white, black, nullptr, SIDE_FRONT, b.data(), kLightCurveBlockSize),
              RTN_PAR);
    EXPECT_EQ(adjust.AdjustLightCurve(white, black, &info, SIDE_FRONT, b.data(), kLightCurveBlockSize),
              RTN_PAR);
    // The result is 0 for an equal stamp and 1 for a different one. RTN_PAR is kept for a block
    // that is null or too short, so callers must not treat every nonzero result as a changed
    // stamp.
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(b.data(), kLightCurveBlockSize, 0x20261227), 0);
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(b.data(), kLightCurveBlockSize, 1), 1);
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(b.data(), 16, 1), RTN_PAR);
    EXPECT_EQ(CLightCurveAdjustData::CheckTimeStamp(nullptr, kLightCurveBlockSize, 1), RTN_PAR);
    // Records of a loaded block: values widened to 32 bits, in stored order.
    Record r;
    r.bits = 8;
    r.count = 3;
    r.values = {7, 8, 255};
    CLightCurveAdjustData data;
    const auto one = block({r});
    ASSERT_EQ(data.LoadData(one.data(), kLightCurveBlockSize), RTN_OK);
    ASSERT_EQ(data.count(), 1u);
    const CLightCurve* rec = data.record(0);
    // After loading, m_usBits gives the width in memory and not the 8 bits stored in the block.
    EXPECT_EQ(rec->m_usBits, 32);
    EXPECT_EQ(*rec->GetPtr(2), 255u);
    // Index 3 is one past the last entry. GetPtr and record both answer an index out of range with
    // null, so a caller has to check before dereferencing.
    EXPECT_EQ(rec->GetPtr(3), nullptr);
    EXPECT_EQ(data.record(1), nullptr);
}
