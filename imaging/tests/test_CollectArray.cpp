/*
 * Tests the steps that bring scanner bands into the layout later processing reads: packed 12-bit
 * samples widened to 16 bits, duplex lines split into a front and a back image, and JPEG streams
 * decoded to pixel-ordered pages. The helpers build bands with known sample values, and the tests
 * compare the results against the same rows or a slice of them. A step works on the band in place,
 * while a duplex step holds the back image until getBackImage() takes it out. Refused calls are
 * checked for their return code and for leaving the input band unchanged. The JPEG tests also
 * compare the exact log text, through a fixture that opens a fresh log for each test.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "TempDir.h"
#include "core/IPController.h"
#include "core/JpegCodec.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/CollectArray.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/Packed12.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using Vum::STREAM_ORDER;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;
using ztq::test::levelRows;
using ztq::test::pack12;
using ztq::test::rawBand12;

namespace {

using Rows = std::vector<std::vector<uint16_t>>;

// Only the width of one side and the page height vary. The size field must hold
// kCollectArrayInfoSize, because the simplex, duplex and extension steps refuse a record of
// another size.
tagCOLLECTARRAYINFO settings(int32_t width, int32_t height = 0) {
    return {kCollectArrayInfoSize, {{0, 0, 0}}, width, height, 0};
}

// Here `row` is a buffer row: in line order each plane line counts as one, so a three-plane image
// has 3 * height of them. The copy through memcpy needs no 16-bit alignment of the address.
uint16_t sample16(CImg& img, int64_t row, int64_t x) {
    uint16_t v;
    std::memcpy(&v, info(img).lpImage + row * info(img).lSync + 2 * x, 2);
    return v;
}

// The 16-bit rows of an image, `samples` from each buffer row.
Rows rows16(CImg& img, int64_t rows, int64_t samples) {
    Rows out(static_cast<size_t>(rows), std::vector<uint16_t>(static_cast<size_t>(samples)));
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t x = 0; x < samples; ++x) {
            out[size_t(r)][size_t(x)] = sample16(img, r, x);
        }
    }
    return out;
}

// Cuts the same columns out of every row, which gives the expected front with first = 0 and the
// expected back with first = side width. first + count must not exceed the row length.
Rows slice(const Rows& rows, size_t first, size_t count) {
    Rows out;
    for (const auto& r : rows) {
        out.emplace_back(r.begin() + long(first), r.begin() + long(first + count));
    }
    return out;
}

// The pattern also fills the padding of lines where sync exceeds the width. Since 7 is odd, values
// repeat only after 256 bytes, so a shifted or swapped byte in these small images shows up.
CImg gray8(int32_t w, int32_t h, int32_t sync, uint32_t order = LINE_ORDER) {
    CImg img;
    EXPECT_TRUE(img.createImg(w, h, sync, 8, 1, order, 300, 300));
    for (uint32_t k = 0; k < info(img).tImageSize; ++k) {
        info(img).lpImage[k] = uint8_t(k * 7 + 3);
    }
    return img;
}

// A JPEG band of a w x h page: a gradient, gray or colour, as the scanner sends it.
CImg jpegBand(int32_t w, int32_t h, int components, uint8_t base = 40) {
    std::vector<unsigned char> px(size_t(w) * h * components);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w * components; ++x) {
            // All components of a pixel get the same value, so the expected sample is known for
            // gray and colour alike: with base 40, pixel 5 of row 10 is 40 + 15 = 55. The modulo
            // keeps the values within base + 63.
            px[size_t(y) * w * components + x] = uint8_t(base + (x / components + y) % 64);
        }
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    jmp_buf jump;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    createErrorMgr(&cinfo, &err, &jump);
    EXPECT_EQ(initJpegCompress(&cinfo, &out, &size, 95, w, h, components, 300, 300), 0);
    EXPECT_EQ(compressToJpegFile(&cinfo, w * components, h, px.data()), 0);
    EXPECT_EQ(termJpegCompress(&cinfo), 0);
    CImg band;
    // The page height h is not passed to the band; it is only in the compressed stream, so a
    // decoder has to read it there. `size` is used after termJpegCompress(), when the stream is
    // complete.
    EXPECT_TRUE(band.createJpg(w, 8, components, 300, 300, uint32_t(size)));
    std::memcpy(info(band).lpImage, out, size);
    std::free(out);
    return band;
}

}  // namespace

// The unpacker against hand-packed bytes and against the packer over every start
// and length (the fast path reads eight bytes at a time and must stop inside the
// line).
TEST(CollectArray, UnpacksTwelveBitSamples) {
    struct Case {
        std::vector<uint8_t> packed;
        int64_t first, count;
        std::vector<uint16_t> want;
    };
    // Two samples share three bytes, low bits first: in 21 43 65 the first is 0x21 plus the low
    // nibble of 0x43 as its top digit, 0x321, and the second is the high nibble of 0x43 below
    // 0x65, 0x654. The case with first = 1 therefore starts in the middle of a byte.
    const Case cases[] = {
        {{0x21, 0x43, 0x65}, 0, 2, {0x321, 0x654}},
        {{0x21, 0x43, 0x65}, 1, 1, {0x654}},
        // five samples in eight bytes: the fifth is the low 12 bits of bytes 6 and 7
        {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xBC, 0x5A}, 0, 5, {0xFFF, 0xFFF, 0, 0, 0xABC}},
        {{0x01, 0x20, 0x00, 0x03, 0x40, 0x00, 0x05, 0x60, 0x00}, 0, 6, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // 0xEEEE does not fit in 12 bits, so an element that was never written cannot pass for a
        // sample.
        std::vector<uint16_t> out(c.want.size(), 0xEEEE);
        CCollectArray::unpack12(out.data(), c.packed.data(), c.first, c.count);
        EXPECT_EQ(out, c.want) << "first " << c.first << " count " << c.count;
    }

    const std::vector<uint16_t> line = levelRows(1, 41, 9)[0];
    const std::vector<uint8_t> packed = pack12(line);
    // Starts 0 to 3 cover even samples, which begin on a byte boundary, and odd ones, which begin
    // at a half byte. A count of 0 is included and must write nothing.
    for (int64_t first = 0; first < 4; ++first) {
        for (int64_t count = 0; first + count <= 41; ++count) {
            // exactly the bytes of these samples, so that a read past them shows up
            const size_t bytesNeeded = size_t((12 * (first + count) + 7) / 8);
            // For first = 1 and count = 2 the samples end at bit 36, so (36 + 7) / 8 = 5 bytes are
            // given, the last one only half used.
            std::vector<uint8_t> exact(packed.begin(), packed.begin() + long(bytesNeeded));
            // The one element beyond `count` is a guard that must still hold 0xEEEE after the
            // call.
            std::vector<uint16_t> out(size_t(count) + 1, 0xEEEE);
            CCollectArray::unpack12(out.data(), exact.data(), first, count);
            for (int64_t i = 0; i < count; ++i) {
                ASSERT_EQ(out[size_t(i)], line[size_t(first + i)]) << first << "+" << i << " of " << count;
            }
            ASSERT_EQ(out[size_t(count)], 0xEEEE);
        }
    }
}

// Calls the line routines directly on one packed line, without a band or a settings record.
TEST(CollectArray, LineRoutines) {
    const std::vector<uint16_t> line = levelRows(1, 10, 4)[0];
    const std::vector<uint8_t> packed = pack12(line);
    // With a zeroed dummy record the collecting routine has to give the same samples as plain
    // widening.
    const tagDUMMYPIXELS none{};
    std::vector<uint16_t> all(10), front(5), back(5);
    CCollectArray::Extend12To16BitCore(all.data(), packed.data(), 10);
    EXPECT_EQ(all, line);
    // A null destination must be tolerated; the check is simply that the call returns.
    CCollectArray::Extend12To16BitCore(nullptr, packed.data(), 10);  // nothing
    // Cleared so that the next comparison cannot pass on the values left by the first routine.
    std::fill(all.begin(), all.end(), 0);
    CCollectArray::Extend12To16BitAndArrayCollect(all.data(), packed.data(), 10, none);
    EXPECT_EQ(all, line);
    // 11 samples round down to 10: five to each side
    CCollectArray::Extend12To16BitAndSeparate(front.data(), back.data(),
                                              pack12(levelRows(1, 11, 4)[0]).data(), 11, none);
    // The comparison with `line` relies on levelRows() giving the 11-sample line the same first
    // ten samples as the 10-sample one.
    EXPECT_EQ(front, std::vector<uint16_t>(line.begin(), line.begin() + 5));
    EXPECT_EQ(back, std::vector<uint16_t>(line.begin() + 5, line.end()));
    const std::vector<uint8_t> bytes8 = {1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> f(3), b(3);
    // Seven bytes give 7 / 2 = 3 to each side and the seventh is dropped; the targets have room
    // for exactly three.
    CCollectArray::Separate(f.data(), b.data(), bytes8.data(), 7, 300);
    EXPECT_EQ(f, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(b, (std::vector<uint8_t>{4, 5, 6}));
}

// A simplex colour band in line order: every plane line unpacked, the width the
// settings' side width, never wider than the band.
TEST(CollectArray, SimplexTwelveBitBand) {
    // The three widths cover a side equal to the band, narrower than it and wider than it; the
    // expected widths are 7, 5 and 7.
    for (int32_t side : {7, 5, 100}) {
        const Rows rows = levelRows(3 * 4, 7, 11);
        CImg band = rawBand12(7, 4, 3, LINE_ORDER, rows, 12);
        const tagCOLLECTARRAYINFO s = settings(side);
        CCollectArrayForSimplex step;
        // IPInterface() takes a non-const pointer, but `s` is a const object, so the step must
        // only read the record.
        ASSERT_EQ(step.IPInterface(band, const_cast<tagCOLLECTARRAYINFO*>(&s)), RTN_OK);
        const Vum::tagIMAGEINFO& i = info(band);
        EXPECT_EQ(i.lBps, 16);
        // Seven samples of two bytes make 14. The line length follows the band and not the side
        // width: with a side of 5 all seven samples remain in the buffer and only lWidth shrinks.
        EXPECT_EQ(i.lSync, 14);
        EXPECT_EQ(i.tImageSize, 14u * 4 * 3);
        EXPECT_EQ(i.ulRGBOrder, LINE_ORDER);
        EXPECT_EQ(i.lWidth, std::min(side, 7));
        EXPECT_EQ(rows16(band, 12, 7), rows);
    }
    // pixel order, through the collection routine itself (the step's setInfo only
    // takes line-ordered raw bands)
    const Rows rows = levelRows(2, 9, 5);
    CImg band = rawBand12(3, 2, 3, PIXEL_ORDER, rows);
    ASSERT_EQ(CCollectArrayForSimplex::CollectArray(band, settings(3)), RTN_OK);
    // In pixel order the three components lie in one row, so 3 pixels * 3 components * 2 bytes =
    // 18.
    EXPECT_EQ(info(band).lSync, 18);
    EXPECT_EQ(rows16(band, 2, 9), rows);
}

// An 8-bit band keeps its buffer and bytes, odd line lengths and padded lines too.
TEST(CollectArray, SimplexEightBitBandKeepsItsRows) {
    for (int32_t sync : {5, 8}) {
        CImg band = gray8(5, 3, sync);
        const std::vector<uint8_t> before = bytes(band);
        ASSERT_EQ(CCollectArrayForSimplex::CollectArray(band, settings(4)), RTN_OK);
        EXPECT_EQ(bytes(band), before);
        // The narrower width is only recorded: the fifth pixel stays in memory and readers must
        // step by lSync.
        EXPECT_EQ(info(band).lWidth, 4);
        EXPECT_EQ(info(band).lSync, sync);
    }
}

// 5104 samples a plane line become a front and a back of 2552 16-bit samples.
TEST(CollectArray, DuplexSplit) {
    const Rows rows = levelRows(3 * 2, 5104, 3);
    CImg band = rawBand12(5104, 2, 3, LINE_ORDER, rows);
    CCollectArrayForDuplex step;
    const tagCOLLECTARRAYINFO s = settings(2552);
    // The band itself becomes the front side. The back stays inside the step until getBackImage()
    // is called, so that call has to come after this one.
    ASSERT_EQ(step.IPInterface(band, const_cast<tagCOLLECTARRAYINFO*>(&s)), RTN_OK);
    CImg back;
    step.getBackImage(back);
    for (CImg* side : {&band, &back}) {
        EXPECT_EQ(info(*side).lWidth, 2552);
        EXPECT_EQ(info(*side).lBps, 16);
        EXPECT_EQ(info(*side).lSync, 2 * 2552);
        EXPECT_EQ(info(*side).lHeight, 2);
        EXPECT_EQ(info(*side).ulRGBOrder, LINE_ORDER);
    }
    // Two lines of three planes are six buffer rows, each cut at sample 2552.
    EXPECT_EQ(rows16(band, 6, 2552), slice(rows, 0, 2552));
    EXPECT_EQ(rows16(back, 6, 2552), slice(rows, 2552, 2552));

    // 8-bit gray in pixel order: half the line to each side
    CImg gray = gray8(6, 2, 6, PIXEL_ORDER);
    const std::vector<uint8_t> g = bytes(gray);
    CImg grayBack;
    // The static routine hands the back image out through its argument, so no step object is
    // involved.
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(gray, grayBack, settings(3)), RTN_OK);
    EXPECT_EQ(bytes(gray), (std::vector<uint8_t>{g[0], g[1], g[2], g[6], g[7], g[8]}));
    EXPECT_EQ(bytes(grayBack), (std::vector<uint8_t>{g[3], g[4], g[5], g[9], g[10], g[11]}));
    EXPECT_EQ(info(gray).lSync, 3);
}

// 8-bit colour in line order, as the scanner sends it: each plane line gives its
// first half to the front and its second to the back. Lines with padding beyond the
// two halves give sides with their own shortest lines.
TEST(CollectArray, DuplexSplitOfEightBitPlanes) {
    CImg band;
    ASSERT_TRUE(band.createImg(8, 3, 8, 8, 3, LINE_ORDER, 300, 300));
    for (uint32_t k = 0; k < info(band).tImageSize; ++k) {
        info(band).lpImage[k] = uint8_t(k * 5 + 1);
    }
    const std::vector<uint8_t> in = bytes(band);
    CImg back;
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(band, back, settings(4)), RTN_OK);
    std::vector<uint8_t> front;
    std::vector<uint8_t> rear;
    // Three lines of three planes make nine plane lines of 8 bytes; each side collects 9 * 4 = 36
    // bytes.
    for (size_t line = 0; line < 9; ++line) {
        front.insert(front.end(), in.begin() + std::ptrdiff_t(line * 8),
                     in.begin() + std::ptrdiff_t(line * 8 + 4));
        rear.insert(rear.end(), in.begin() + std::ptrdiff_t(line * 8 + 4),
                    in.begin() + std::ptrdiff_t(line * 8 + 8));
    }
    for (CImg* side : {&band, &back}) {
        EXPECT_EQ(info(*side).lWidth, 4);
        EXPECT_EQ(info(*side).lSync, 4);
        EXPECT_EQ(info(*side).tImageSize, 36u);
        EXPECT_EQ(info(*side).lSpp, 3);
    }
    EXPECT_EQ(bytes(band), front);
    EXPECT_EQ(bytes(back), rear);

    // Rows of 10 bytes for 3 + 3 pixels: sides of 5-byte lines, their padding zero.
    CImg padded = gray8(6, 2, 10, PIXEL_ORDER);
    const std::vector<uint8_t> p = bytes(padded);
    CImg paddedBack;
    ASSERT_EQ(CCollectArrayForDuplex::CollectArray(padded, paddedBack, settings(3)), RTN_OK);
    EXPECT_EQ(bytes(padded), (std::vector<uint8_t>{p[0], p[1], p[2], 0, 0, p[10], p[11], p[12], 0, 0}));
    // The back begins at p[3], right after the front's pixels, and not at the middle of the
    // 10-byte line. The source padding, p[6] to p[9], is non-zero and must not reach either side.
    EXPECT_EQ(bytes(paddedBack), (std::vector<uint8_t>{p[3], p[4], p[5], 0, 0, p[13], p[14], p[15], 0, 0}));

    CImg refused;
    ASSERT_TRUE(refused.createImg(8, 3, 8, 8, 3, LINE_ORDER, 300, 300));
    const std::vector<uint8_t> whole = bytes(refused);
    {
        // The inner block limits the failing allocations to this one call; bytes() below builds a
        // vector and needs memory again.
        FailAllocationsAfter none(0);
        EXPECT_EQ(CCollectArrayForDuplex::CollectArray(refused, back, settings(4)), RTN_RES);
    }
    EXPECT_EQ(bytes(refused), whole);
    EXPECT_EQ(info(refused).lWidth, 8);
}

// Refusals leave the band (and the back image) as they were.
TEST(CollectArray, RefusedBands) {
    // A band with an odd line of 5 bytes is refused as a whole, whereas the line routines above
    // just drop an odd last sample.
    CImg odd = gray8(5, 2, 5);
    const std::vector<uint8_t> before = bytes(odd);
    CImg back = gray8(2, 2, 2);
    EXPECT_EQ(CCollectArrayForDuplex::CollectArray(odd, back, settings(2)), RTN_PAR);
    EXPECT_EQ(bytes(odd), before);
    EXPECT_EQ(info(back).lWidth, 2);

    CImg deep;
    ASSERT_TRUE(deep.createImg(4, 2, 16, 1, LINE_ORDER));
    // Samples that are already 16 bits wide are refused by this step, though the extension step
    // accepts them. An empty image is no error and leaves nothing to do.
    EXPECT_EQ(CCollectArrayForSimplex::CollectArray(deep, settings(4)), RTN_PAR);
    CImg empty;
    EXPECT_EQ(CCollectArrayForSimplex::CollectArray(empty, settings(4)), RTN_OK);

    CImg raw = rawBand12(8, 2, 1, LINE_ORDER, levelRows(2, 8));
    const std::vector<uint8_t> packed = bytes(raw);
    {
        FailAllocationsAfter none(0);
        EXPECT_EQ(CCollectArrayForSimplex::CollectArray(raw, settings(8)), RTN_RES);
        // The same band serves both calls, so this one also depends on the simplex refusal having
        // left it packed.
        EXPECT_EQ(CCollectArrayForDuplex::CollectArray(raw, back, settings(4)), RTN_RES);
    }
    EXPECT_EQ(bytes(raw), packed);
    // The record must still say 12 bits: changing it before the new buffer exists would make it
    // disagree with the packed bytes.
    EXPECT_EQ(info(raw).lBps, 12);
}

TEST(CollectArray, SettingsRecords) {
    CImg line = gray8(4, 1, 4, LINE_ORDER);
    CImg pixel = gray8(4, 1, 4, PIXEL_ORDER);
    tagCOLLECTARRAYINFO good = settings(4);
    tagCOLLECTARRAYINFO bad = settings(4);
    bad.ulSize = 27;
    CCollectArrayForSimplex simplex;
    CCollectArrayForDuplex duplex;
    CExtendBitData12To16 extend;
    // Going through the base class checks one contract for all three steps: setInfo() wants a
    // record of the right size, while the calls for middle and last bands accept null.
    for (CIPBase* step : std::initializer_list<CIPBase*>{&simplex, &duplex, &extend}) {
        EXPECT_EQ(step->setInfo(line, nullptr), RTN_PAR) << step->getName();
        EXPECT_EQ(step->setInfo(line, &bad), RTN_PAR) << step->getName();
        EXPECT_EQ(step->setInfoFirst(line, &good), RTN_OK) << step->getName();
        EXPECT_EQ(step->setInfoMiddle(line, nullptr), RTN_OK) << step->getName();
        EXPECT_EQ(step->setInfoLast(line, nullptr), RTN_OK) << step->getName();
    }
    // the raw band must not be in pixel order
    EXPECT_EQ(simplex.setInfo(pixel, &good), RTN_PAR);
    EXPECT_EQ(duplex.setInfo(pixel, &good), RTN_PAR);
    EXPECT_EQ(extend.setInfo(pixel, &good), RTN_OK);

    CCollectArrayForJpeg jpeg(false);
    EXPECT_EQ(jpeg.setInfo(line, nullptr), RTN_PAR);
    EXPECT_EQ(jpeg.setInfo(line, &bad), RTN_OK);  // copied as it is
    // The first, middle and last band entry points of the JPEG step return 1, here even with good
    // settings. Its work goes through IPInterface(), and the controller test below does the
    // collecting of bands outside the step.
    EXPECT_EQ(jpeg.setInfoFirst(line, &good), 1);
    EXPECT_EQ(jpeg.IPFirst(line), 1);
    EXPECT_EQ(jpeg.IPMiddle(line), 1);
    EXPECT_EQ(jpeg.IPLast(line), 1);
    EXPECT_STREQ(jpeg.getName(), "CCollectArrayForJpeg");
    EXPECT_STREQ(simplex.getName(), "CollectArrayForSimplex");
    EXPECT_STREQ(duplex.getName(), "CollectArrayForDuplex");
    EXPECT_STREQ(extend.getName(), "CExtendBitData12To16");
}

TEST(CollectArray, ExtensionWidensOnlyTwelveBitBands) {
    CImg wide;
    ASSERT_TRUE(wide.createImg(4, 2, 16, 3, PIXEL_ORDER));
    // A marked byte, so that the unchanged buffer is recognised by content.
    info(wide).lpImage[5] = 77;
    const std::vector<uint8_t> before = bytes(wide);
    EXPECT_EQ(CExtendBitData12To16::Extend12To16(wide), RTN_OK);
    EXPECT_EQ(bytes(wide), before);

    const Rows rows = levelRows(2, 3 * 5, 8);
    CImg band = rawBand12(5, 2, 3, PIXEL_ORDER, rows);
    ASSERT_EQ(CExtendBitData12To16::Extend12To16(band), RTN_OK);
    // Five pixels of three 16-bit samples take 30 bytes. The width stays 5, as the extension
    // neither crops nor splits.
    EXPECT_EQ(info(band).lSync, 6 * 5);
    EXPECT_EQ(info(band).lWidth, 5);
    EXPECT_EQ(rows16(band, 2, 15), rows);
}

// The chain's use: bands of a raw duplex page collected (mode 4) and split once at
// the last band, the back image handed in before and taken out after the call.
TEST(CollectArray, JpegStepCollectsARawDuplexPage) {
    const Rows rows = levelRows(9, 16, 21);
    CImg page = rawBand12(16, 9, 1, LINE_ORDER, rows);
    CIPController<CCollectArrayForJpeg> controller;
    controller.m_pIP = new CCollectArrayForJpeg(true);
    controller.m_lMode = 4;
    // 8 is the width of one side, half of the 16 samples in a line, and 9 is the height of the
    // whole page, not of a band.
    tagCOLLECTARRAYINFO s = settings(8, 9);
    const int32_t sync = info(page).lSync;
    CImg back;
    // The nine lines arrive as bands of 4, 4 and 1. The first two go through IPMiddle() and the
    // one at y = 8 through IPLast(), which finishes the page.
    for (int32_t y = 0; y < 9; y += 4) {
        CImg band;
        const int32_t h = std::min(4, 9 - y);
        ASSERT_TRUE(band.createImg(16, h, sync, 12, 1, LINE_ORDER, 600, 600));
        // The bands use the page's own line length, so whole packed rows can be copied in one
        // block.
        std::memcpy(info(band).lpImage, info(page).lpImage + y * sync, size_t(h * sync));
        controller.m_pIP->setBackImage(back);
        const int32_t r = y + 4 < 9 ? controller.IPMiddle(band, &s) : controller.IPLast(band, &s);
        controller.m_pIP->getBackImage(back);
        ASSERT_EQ(r, RTN_OK);
        if (y + 4 < 9) {
            // A collected band is taken over and comes back null, and there is no back image yet.
            // Callers must be ready for empty images until the last band.
            EXPECT_TRUE(band.isNull());
            EXPECT_TRUE(back.isNull());
        } else {
            // The last band went in with one line and comes back as the complete front page of
            // nine. The data is raw, so the step named for JPEG widens and splits it here instead
            // of decoding.
            EXPECT_EQ(info(band).lHeight, 9);
            EXPECT_EQ(rows16(band, 9, 8), slice(rows, 0, 8));
            EXPECT_EQ(rows16(back, 9, 8), slice(rows, 8, 8));
        }
    }
}

// Gives each JPEG test an empty log in its own temporary directory, so the expected text can be
// compared whole.
class CollectJpeg : public ::testing::Test {
protected:
    void SetUp() override {
        ztq::test::writeFile(path, "");
        Vum::VumLogger::createLogger(path.c_str());
        ASSERT_TRUE(Vum::VumLogger::isLogOn());
    }
    // The logger is reached through static calls and outlives the test, so it is released here,
    // before the members and with them the directory are destroyed.
    void TearDown() override { Vum::VumLogger::releaseLogger(); }
    std::string log() const { return ztq::test::readFile(path); }

    // The side width is 0 because these tests take the width from the stream; only the page height
    // matters.
    static int32_t run(CCollectArrayForJpeg& step, CImg& band, int32_t height) {
        tagCOLLECTARRAYINFO s = settings(0, height);
        return step.IPInterface(band, &s);
    }

    // `dir` must stay declared before `path`: members are initialised in declaration order and
    // `path` is built from it.
    ztq::test::TempDir dir;
    std::filesystem::path path = dir / "Rastro.log";
};

// The page height comes from the settings, but never past the stream's own lines.
TEST_F(CollectJpeg, DecodesToTheSettingsHeight) {
    struct Case {
        int components;
        int32_t height, want;
    };
    // The stream has 33 lines, so the expected height is the smaller of the two: 20 for 20, 33 for
    // 33 and 33 for 50.
    for (const Case c : {Case{1, 20, 20}, Case{3, 33, 33}, Case{3, 50, 33}}) {
        CImg band = jpegBand(24, 33, c.components);
        CCollectArrayForJpeg step(false);
        ASSERT_EQ(run(step, band, c.height), RTN_OK);
        const Vum::tagIMAGEINFO& i = info(band);
        EXPECT_EQ(i.lWidth, 24);
        EXPECT_EQ(i.lHeight, c.want);
        EXPECT_EQ(i.lSpp, c.components);
        EXPECT_EQ(i.lBps, 8);
        EXPECT_EQ(i.ulRGBOrder, PIXEL_ORDER);
        EXPECT_EQ(i.lSync, 24 * c.components);
        EXPECT_EQ(i.tImageSize, uint32_t(c.want * 24 * c.components));
        EXPECT_EQ(i.lXResolution, 300);
        // JPEG is lossy, hence the tolerance of 3. The samples checked are the gradient's start,
        // 40, and pixel 5 of row 10, 40 + 15 = 55; the second would be off if the line length were
        // wrong.
        EXPECT_NEAR(i.lpImage[0], 40, 3);
        EXPECT_NEAR(i.lpImage[i.lSync * 10 + 5 * c.components], 55, 3);
    }
}

TEST_F(CollectJpeg, NonJpegBandIsRefusedAndLogged) {
    CImg band;
    ASSERT_TRUE(band.createJpg(8, 8, 1, 300, 300, 16));
    // A JPEG stream begins with 0xFF 0xD8. Two other bytes make libjpeg stop at the header, and
    // its message quotes them, which the log line below repeats.
    info(band).lpImage[0] = 0x12;
    info(band).lpImage[1] = 0xAB;
    const std::vector<uint8_t> before = bytes(band);
    CCollectArrayForJpeg step(false);
    EXPECT_EQ(run(step, band, 8), RTN_PAR);
    EXPECT_EQ(log(), "DecompressJpeg initJpegDecompress() 'Not a JPEG file: starts with 0x12 0xab'\n");
    // The band keeps its stream order and bytes, so a failed decode leaves the caller with what it
    // passed in.
    EXPECT_EQ(info(band).ulRGBOrder, STREAM_ORDER);
    EXPECT_EQ(bytes(band), before);
}

TEST_F(CollectJpeg, DuplexDecodesBothStreams) {
    CCollectArrayForJpeg step(true);
    CImg front = jpegBand(16, 10, 3);
    CImg backStream = jpegBand(8, 12, 1, 100);
    // The step takes the stream over and leaves the caller's image null; it has to be set before
    // the run.
    step.setBackImage(backStream);
    EXPECT_TRUE(backStream.isNull());
    ASSERT_EQ(run(step, front, 12), RTN_OK);
    CImg back;
    step.getBackImage(back);
    // Each stream is limited by its own header: a height of 12 gives 10 lines for the front and 12
    // for the back. Size and component count may differ between the sides too.
    EXPECT_EQ(info(front).lHeight, 10);
    EXPECT_EQ(info(front).lSpp, 3);
    EXPECT_EQ(info(back).lHeight, 12);
    EXPECT_EQ(info(back).lWidth, 8);
    EXPECT_NEAR(info(back).lpImage[0], 100, 3);
    EXPECT_EQ(log(), "");
}

TEST_F(CollectJpeg, DuplexWithoutBackStreamIsRefused) {
    CCollectArrayForJpeg step(true);
    CImg front = jpegBand(16, 10, 3);
    const std::vector<uint8_t> before = bytes(front);
    EXPECT_EQ(run(step, front, 10), RTN_PAR);
    EXPECT_EQ(log(), "Separated DecompressJpeg() return 2\n");
    // The front stream is good in itself, yet it must stay undecoded when the back is missing, or
    // the caller would hold half a result.
    EXPECT_EQ(bytes(front), before);
}

TEST_F(CollectJpeg, PageThatCannotBeMade) {
    CImg band = jpegBand(16, 10, 1);
    CCollectArrayForJpeg step(false);
    // A page height of 0 gives no image to decode into. The band survives this refusal and is used
    // again below.
    EXPECT_EQ(run(step, band, 0), RTN_PAR);
    EXPECT_EQ(log(), "DecompressJpeg createImg() return false\n");
    {
        FailAllocationsAfter none(0);
        EXPECT_EQ(run(step, band, 10), RTN_RES);
    }
    // The log is not cleared between the two runs, so the first message is expected again before
    // the new one. It is read after the block because reading the file needs memory.
    EXPECT_EQ(log(), "DecompressJpeg createImg() return false\nDecompressJpeg nomemory\n");
    EXPECT_EQ(info(band).ulRGBOrder, STREAM_ORDER);
}
