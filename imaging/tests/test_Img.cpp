/*
 * Drives the Rastro image class and its band list with small synthetic images and compares the
 * header fields and pixel bytes that result. The tests run from header arithmetic through
 * creation, copying and appending to the list, which takes bands one at a time and splices them
 * into a page. The pixel pointer sits in the header, so an equal pointer proves that a buffer was
 * handed over and a different one that it was copied. Out-of-memory paths run inside a block
 * holding a FailAllocationsAfter object, and images that must be intact are built before that
 * block opens.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "TempDir.h"
#include "core/Img.h"
#include "core/ResultCodes.h"
#include "core/VumAssert.h"
#include "core/VumLogger.h"
#include "support/AllocFailure.h"

using Vum::tagIMAGEINFO;
using Vum::Rastro::CImg;
using Vum::Rastro::CImgList;
using ztq::test::FailAllocationsAfter;

namespace {

// The reference aliases the image's own header, so tests can also write through it, for example to
// give a band a position or a false height that creation would not have produced.
tagIMAGEINFO& hdr(CImg& img) {
    return *static_cast<tagIMAGEINFO*>(img);
}

// ulSize is part of the test, so a cleared image differs from the list's running header after
// PopAll, which is zero in height but still carries a ulSize of 52.
bool isEmpty(const tagIMAGEINFO& h) {
    const tagIMAGEINFO zero{};
    return h.ulSize == 0 && h.lpImage == nullptr && h.lXpos == 0 && h.lYpos == 0 && h.lWidth == 0 &&
           h.lHeight == 0 && h.lSync == 0 && h.tImageSize == 0 && h.lBps == 0 && h.lSpp == 0 &&
           h.ulRGBOrder == zero.ulRGBOrder && h.lXResolution == 0 && h.lYResolution == 0;
}

// The size is passed in, not computed, so that a case can state one that contradicts the stride
// and height. The data pointer stays null from the value initialisation.
tagIMAGEINFO header(int32_t w, int32_t h, int32_t sync, int32_t bps, int32_t spp, uint32_t order,
                    uint32_t size) {
    tagIMAGEINFO i{};
    i.ulSize = Vum::kImageInfoSize;
    i.lWidth = w;
    i.lHeight = h;
    i.lSync = sync;
    i.tImageSize = size;
    i.lBps = bps;
    i.lSpp = spp;
    i.ulRGBOrder = order;
    return i;
}

// An 8-bit gray image whose byte at (x, y) is `fill + y`.
CImg grayImage(int32_t w, int32_t h, int32_t sync, uint8_t fill, int32_t res = 300) {
    CImg img;
    // A non-fatal EXPECT is used because the fatal ASSERT macros contain a plain return and do not
    // compile in a function that returns a value.
    EXPECT_TRUE(img.createImg(w, h, sync, 8, 1, Vum::PIXEL_ORDER, res, res));
    for (int32_t y = 0; y < h; ++y) {
        // The whole stride is filled, padding included, so tests can check the last byte of a row
        // even where the stride exceeds the width.
        std::memset(hdr(img).lpImage + y * sync, fill + y, static_cast<size_t>(sync));
    }
    return img;
}

}  // namespace

struct HeaderCase {
    const char* name;
    tagIMAGEINFO info;
    bool ok;
};

TEST(CImgHeader, CheckInfoTable) {
    // The expected size is stride times height, times the samples as well in order 1: the raw band
    // gives 300 x 10 x 3 = 9000, while pixel order gives 450 x 10 = 4500. The stride must hold a
    // full row: 17 one-bit pixels need 3 bytes, so 2 is refused.
    const HeaderCase cases[] = {
        {"gray 8-bit", header(100, 10, 100, 8, 1, 0, 1000), true},
        {"colour 12-bit raw band", header(100, 10, 300, 12, 3, 1, 9000), true},
        {"colour 12-bit pixel order", header(100, 10, 450, 12, 3, 0, 4500), true},
        {"four samples of 12 bits", header(100, 10, 600, 12, 4, 0, 6000), false},
        {"two samples of 8 bits", header(100, 10, 200, 8, 2, 0, 2000), true},
        {"1-bit row one byte short", header(17, 4, 2, 1, 1, 0, 8), false},
        {"1-bit row exact", header(17, 4, 3, 1, 1, 0, 12), true},
        {"wider stride, matching size", header(100, 10, 128, 8, 1, 0, 1280), true},
        {"size one byte off", header(100, 10, 100, 8, 1, 0, 1001), false},
        {"line order counts planes", header(100, 10, 100, 8, 3, 1, 1000), false},
        {"JPEG stream header", header(100, -1, -1, 8, 3, 3, 5000), false},
        {"zero width", header(0, 10, 100, 8, 1, 0, 1000), false},
        {"zero height", header(10, 0, 10, 8, 1, 0, 0), false},
        {"negative stride", header(10, 10, -10, 8, 1, 0, 0), false},
        {"unknown order passes with size 0", header(10, 10, 10, 8, 1, 2, 0), true},
        // 65536 x 65536 wraps to 0 in 32 bits: must not pass with size 0.
        {"wrapping product", header(65536, 65536, 65536, 8, 1, 0, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CImg::checkInfo(c.info), c.ok) << c.name;
    }
}

TEST(CImgHeader, SyncAndSizeFormulas) {
    // Bits are rounded up to whole bytes: 10 one-bit pixels take 2 bytes and 3 four-bit pixels
    // also take 2. Order 1 counts a single plane, hence 100 where order 0 gives 300. The last
    // entry needs 0x40000000 x 6 bytes, which does not fit an int32_t, so the answer is -1.
    struct {
        int32_t w, bps, spp;
        uint32_t order;
        int32_t sync;
    } syncs[] = {{10, 1, 1, 0, 2},    {8, 1, 1, 0, 1},           {9, 1, 1, 0, 2}, {100, 8, 3, 0, 300},
                 {100, 8, 3, 1, 100}, {100, 12, 1, 0, 150},      {3, 4, 1, 0, 2}, {100, 8, 1, 3, -1},
                 {100, 8, 1, 2, -1},  {0x40000000, 16, 3, 0, -1}};
    for (const auto& s : syncs) {
        EXPECT_EQ(CImg::calcMinSync(s.w, s.bps, s.spp, s.order), s.sync) << s.w << " " << s.order;
    }
    // Order 1 multiplies by the three samples because its stride covers one plane; in order 0 the
    // stride already includes them. Order 3 has no computable size and gives 0.
    EXPECT_EQ(CImg::calcSize(100, 10, 3, 1), 3000u);
    EXPECT_EQ(CImg::calcSize(100, 10, 3, 0), 1000u);
    EXPECT_EQ(CImg::calcSize(100, 10, 3, 3), 0u);
    EXPECT_EQ(CImg::calcSize(0x10000, 0x10000, 1, 0), 0u);              // does not fit the record
    EXPECT_EQ(CImg::calcSize(INT32_MAX, INT32_MAX, INT32_MAX, 1), 0u);  // past 64 bits too
    // The product is about -7.4e19 bits, outside even the signed 64-bit range, so a plain 64-bit
    // multiplication would overflow before the sign could be checked.
    EXPECT_EQ(CImg::calcMinSync(INT32_MAX, 16, -INT32_MAX, 0), -1);
}

TEST(CImgCreate, OverloadsBuildTheHeader) {
    CImg img;
    // The arguments are position, width and height, stride, bits, samples, order and the two
    // resolutions. The stride of 16 is wider than the 10 pixels need, and the size follows the
    // stride.
    ASSERT_TRUE(img.createImg(5, 7, 10, 20, 16, 8, 3, Vum::LINE_ORDER, 300, 200));
    const tagIMAGEINFO& h = hdr(img);
    EXPECT_EQ(h.ulSize, 52u);
    EXPECT_EQ(h.lXpos, 5);
    EXPECT_EQ(h.lYpos, 7);
    EXPECT_EQ(h.tImageSize, 16u * 20 * 3);
    EXPECT_EQ(h.lXResolution, 300);
    EXPECT_EQ(h.lYResolution, 200);
    for (uint32_t i = 0; i < h.tImageSize; ++i) {
        // New pixels must be zero. The fatal form stops at the first bad byte instead of reporting
        // up to 960 of them.
        ASSERT_EQ(h.lpImage[i], 0) << i;
    }

    // Without a stride argument the minimum is used: 17 bits round up to 3 bytes, and 3 rows make
    // 9. The position set by the previous call must not survive.
    ASSERT_TRUE(img.createImg(17, 3, 1, 1, Vum::PIXEL_ORDER));
    EXPECT_EQ(hdr(img).lSync, 3);
    EXPECT_EQ(hdr(img).tImageSize, 9u);
    EXPECT_EQ(hdr(img).lXpos, 0);

    // A refused header leaves the previous image in place.
    uint8_t* before = hdr(img).lpImage;
    EXPECT_FALSE(img.createImg(17, 3, 2, 1, 1, Vum::PIXEL_ORDER));
    EXPECT_EQ(hdr(img).lpImage, before);
    EXPECT_EQ(hdr(img).lWidth, 17);

    // A header's own data pointer is never kept.
    CImg other;
    tagIMAGEINFO info = header(4, 4, 4, 8, 1, 0, 16);
    uint8_t foreign[16] = {};
    info.lpImage = foreign;
    ASSERT_TRUE(other.createImg(info));
    EXPECT_NE(hdr(other).lpImage, foreign);

    // Recreating from its own header works.
    ASSERT_TRUE(other.createImg(hdr(other)));
    EXPECT_FALSE(other.isNull());
}

TEST(CImgCreate, AllocationFailureLeavesTheImageEmpty) {
    CImg img = grayImage(10, 10, 10, 1);
    {
        FailAllocationsAfter fail(0);
        // Unlike a refused header, a failed allocation costs the old image: the 10 x 10 pixels are
        // gone and the header is cleared.
        EXPECT_FALSE(img.createImg(20, 20, 8, 1, Vum::PIXEL_ORDER));
        EXPECT_TRUE(isEmpty(hdr(img)));
        CImg jpg;
        EXPECT_FALSE(jpg.createJpg(10, 8, 3, 300, 300, 100));
        EXPECT_TRUE(isEmpty(hdr(jpg)));
    }
    CImg src = grayImage(4, 4, 4, 9);
    {
        FailAllocationsAfter fail(0);
        // The copy constructor reports the failure by leaving the copy empty, not by throwing, so
        // callers have to test the result.
        CImg copy(src);
        EXPECT_TRUE(isEmpty(hdr(copy)));
    }
    CImg assigned = grayImage(2, 2, 2, 0);
    {
        FailAllocationsAfter fail(0);
        // Assignment gives up the target's old pixels too when the new buffer cannot be had.
        assigned = src;
        EXPECT_TRUE(isEmpty(hdr(assigned)));
    }
}

TEST(CImgCreate, CreateJpg) {
    CImg jpg;
    // A stream of zero bytes is refused and leaves the image empty.
    EXPECT_FALSE(jpg.createJpg(100, 8, 3, 300, 300, 0));
    EXPECT_TRUE(isEmpty(hdr(jpg)));
    ASSERT_TRUE(jpg.createJpg(100, 8, 3, 300, 200, 777));
    const tagIMAGEINFO& h = hdr(jpg);
    EXPECT_EQ(h.ulSize, 52u);
    // Height and stride are -1 for a stream, so code that multiplies them must look at ulRGBOrder
    // first; the byte count is in tImageSize.
    EXPECT_EQ(h.lHeight, -1);
    EXPECT_EQ(h.lSync, -1);
    EXPECT_EQ(h.ulRGBOrder, Vum::STREAM_ORDER);
    EXPECT_EQ(h.tImageSize, 777u);
    EXPECT_EQ(h.lYResolution, 200);
    EXPECT_FALSE(jpg.convertToJpg(80));
}

TEST(CImgOwnership, DeepCopiesAndAttach) {
    CImg a = grayImage(8, 4, 8, 10);
    CImg b(a);
    ASSERT_NE(hdr(b).lpImage, hdr(a).lpImage);
    EXPECT_EQ(0, std::memcmp(hdr(a).lpImage, hdr(b).lpImage, 32));
    hdr(b).lpImage[0] = 99;
    EXPECT_EQ(hdr(a).lpImage[0], 10);

    CImg c = grayImage(2, 2, 2, 0);
    c = a;
    EXPECT_EQ(hdr(c).lHeight, 4);
    EXPECT_EQ(0, std::memcmp(hdr(a).lpImage, hdr(c).lpImage, 32));

    uint8_t* own = hdr(a).lpImage;
    CImg& self = a;
    // Self-assignment must keep the same buffer; releasing the target first would destroy the
    // source.
    a = self;
    EXPECT_EQ(hdr(a).lpImage, own);

    CImg d = grayImage(3, 3, 3, 0);
    // The buffer moves without a copy, and the source is emptied so that the two images never own
    // the same memory.
    d.attachImg(a);
    EXPECT_EQ(hdr(d).lpImage, own);
    EXPECT_EQ(hdr(d).lWidth, 8);
    EXPECT_TRUE(isEmpty(hdr(a)));
    EXPECT_TRUE(a.isNull());
    // Attaching an image to itself must do nothing, since emptying the source would here empty the
    // target.
    d.attachImg(d);
    EXPECT_EQ(hdr(d).lpImage, own);

    d.deleteImg();
    EXPECT_TRUE(isEmpty(hdr(d)));
    CImg e(d);
    EXPECT_TRUE(isEmpty(hdr(e)));
}

TEST(CImgAppend, Cases) {
    // A narrower band below a wider image: lower lines zero past the band's own row.
    CImg top = grayImage(120, 2, 120, 1);
    CImg band = grayImage(100, 3, 100, 50);
    ASSERT_TRUE(top.appendImg(band));
    const tagIMAGEINFO& h = hdr(top);
    EXPECT_EQ(h.lWidth, 120);
    EXPECT_EQ(h.lHeight, 5);
    EXPECT_EQ(h.lSync, 120);
    EXPECT_EQ(h.lXResolution, 300);
    EXPECT_EQ(h.lpImage[0], 1);
    // Row 1 of the original image holds 1 + 1 = 2 up to its last byte, so the old rows are
    // unchanged by the append.
    EXPECT_EQ(h.lpImage[120 + 119], 2);
    for (int y = 2; y < 5; ++y) {
        // Band row y - 2 lands in page row y. Its 100 bytes end at column 99, and the remaining 20
        // columns must be zero, not leftover memory.
        EXPECT_EQ(h.lpImage[y * 120 + 99], 50 + y - 2);
        EXPECT_EQ(h.lpImage[y * 120 + 100], 0);
        EXPECT_EQ(h.lpImage[y * 120 + 119], 0);
    }
    EXPECT_FALSE(band.isNull()) << "other is left unchanged";

    // other with a position: refused, nothing changes.
    CImg shifted = grayImage(120, 1, 120, 7);
    hdr(shifted).lYpos = 3;
    uint8_t* before = hdr(top).lpImage;
    EXPECT_FALSE(top.appendImg(shifted));
    EXPECT_EQ(hdr(top).lpImage, before);
    EXPECT_EQ(hdr(top).lHeight, 5);

    // Different resolution: refused.
    CImg lowRes = grayImage(120, 1, 120, 7, 150);
    EXPECT_FALSE(top.appendImg(lowRes));

    // other without a buffer: true, nothing changes.
    CImg none;
    EXPECT_TRUE(top.appendImg(none));
    EXPECT_EQ(hdr(top).lHeight, 5);

    // This image without a buffer becomes a deep copy.
    CImg empty;
    ASSERT_TRUE(empty.appendImg(band));
    EXPECT_NE(hdr(empty).lpImage, hdr(band).lpImage);
    EXPECT_EQ(hdr(empty).lHeight, 3);
}

TEST(CImgAppend, LineOrderColourContributesThreeRowsPerLine) {
    CImg a;
    ASSERT_TRUE(a.createImg(4, 2, 4, 8, 3, Vum::LINE_ORDER, 300, 300));
    std::iota(hdr(a).lpImage, hdr(a).lpImage + 24, 0);
    CImg b;
    ASSERT_TRUE(b.createImg(4, 1, 4, 8, 3, Vum::LINE_ORDER, 300, 300));
    std::iota(hdr(b).lpImage, hdr(b).lpImage + 12, 100);
    // Each line holds its three planes one after the other, so the new line's 12 bytes follow the
    // first 24 directly and the height grows by one, not three.
    ASSERT_TRUE(a.appendImg(b));
    EXPECT_EQ(hdr(a).lHeight, 3);
    EXPECT_EQ(hdr(a).tImageSize, 36u);
    EXPECT_EQ(hdr(a).lpImage[23], 23);
    EXPECT_EQ(hdr(a).lpImage[24], 100);
    EXPECT_EQ(hdr(a).lpImage[35], 111);
}

TEST(CImgAppend, OutOfMemoryKeepsTheCallersImage) {
    CImg top = grayImage(10, 4, 10, 5);
    CImg band = grayImage(10, 4, 10, 40);
    uint8_t* before = hdr(top).lpImage;
    {
        FailAllocationsAfter fail(0);
        // The larger buffer has to be obtained before the old one is released. This differs from
        // createImg, which ends up empty on the same failure.
        EXPECT_FALSE(top.appendImg(band));
    }
    EXPECT_EQ(hdr(top).lpImage, before);
    EXPECT_EQ(hdr(top).lHeight, 4);
    EXPECT_EQ(hdr(top).lpImage[39], 8);
}

TEST(CImgList, BandSequences) {
    CImgList list;
    // Three 8-line gray bands of stride 100 splice into 24 lines in arrival order.
    for (uint8_t i = 0; i < 3; ++i) {
        CImg band = grayImage(100, 8, 100, static_cast<uint8_t>(10 * i));
        ASSERT_TRUE(list.PushBack(band));
        EXPECT_TRUE(isEmpty(hdr(band))) << "the caller's band is taken over";
    }
    CImg noPixels;
    // A band without pixels is accepted but not stored, so a caller need not filter such bands
    // out.
    EXPECT_TRUE(list.PushBack(noPixels));
    EXPECT_EQ(list.bands().size(), 3u);
    EXPECT_EQ(list.info().lHeight, 24);

    CImg page;
    list.SpliceAndPopAll(page);
    const tagIMAGEINFO& p = hdr(page);
    EXPECT_EQ(p.lHeight, 24);
    EXPECT_EQ(p.tImageSize, 2400u);
    EXPECT_EQ(p.lpImage[0], 0);
    EXPECT_EQ(p.lpImage[8 * 100], 10);
    // The last row is row 7 of the third band, whose fill is 20, hence 27.
    EXPECT_EQ(p.lpImage[23 * 100 + 99], 27);
    EXPECT_TRUE(list.bands().empty());
    EXPECT_EQ(list.info().lHeight, 24) << "the running header keeps its values";
    // Splicing empties the list but not the sums; PopAll is what resets them before an unrelated
    // sequence starts.
    list.PopAll();
    EXPECT_EQ(list.info().lHeight, 0);
    EXPECT_EQ(list.info().ulSize, 52u);

    // One band is taken over whole.
    CImg one = grayImage(100, 5, 100, 3);
    uint8_t* buffer = hdr(one).lpImage;
    ASSERT_TRUE(list.PushBack(one));
    CImg page1;
    list.SpliceAndPopAll(page1);
    EXPECT_EQ(hdr(page1).lpImage, buffer);
    EXPECT_TRUE(list.bands().empty());
}

TEST(CImgList, MismatchedBandsAreRefused) {
    CImgList list;
    CImg colour;
    ASSERT_TRUE(colour.createImg(10, 2, 30, 8, 3, Vum::PIXEL_ORDER, 300, 300));
    ASSERT_TRUE(list.PushBack(colour));
    CImg lineOrder;
    ASSERT_TRUE(lineOrder.createImg(10, 2, 30, 8, 3, Vum::LINE_ORDER, 300, 300));
    // With three samples the order changes the byte layout, so equal width, stride and size are
    // not enough.
    EXPECT_EQ(list.pushBand(lineOrder), Vum::Rastro::RTN_PAR);
    EXPECT_FALSE(lineOrder.isNull()) << "a refused band stays with the caller";
    CImg narrower;
    ASSERT_TRUE(narrower.createImg(9, 2, 30, 8, 3, Vum::PIXEL_ORDER, 300, 300));
    EXPECT_FALSE(list.PushBack(narrower));
    EXPECT_EQ(list.bands().size(), 1u);
    EXPECT_EQ(list.info().lHeight, 2);

    // One-sample bands may differ in order (the layouts are the same).
    CImgList gray;
    CImg g0 = grayImage(10, 2, 10, 0);
    CImg g1 = grayImage(10, 2, 10, 0);
    hdr(g1).ulRGBOrder = Vum::LINE_ORDER;
    ASSERT_TRUE(gray.PushBack(g0));
    EXPECT_TRUE(gray.PushBack(g1));

    // A band whose size disagrees with its height would overrun the page.
    CImg liar = grayImage(10, 4, 10, 0);
    // The size still says 40 bytes while two rows of 10 account for 20. The page is measured by
    // height, so copying by size would write past it.
    hdr(liar).lHeight = 2;
    EXPECT_EQ(gray.pushBand(liar), Vum::Rastro::RTN_PAR);
    EXPECT_EQ(gray.info().lHeight, 4);
}

TEST(CImgList, StreamBandsJoinByteForByte) {
    CImgList list;
    std::vector<uint8_t> expected;
    for (uint32_t n : {5u, 3u, 7u}) {
        CImg jpg;
        ASSERT_TRUE(jpg.createJpg(64, 8, 3, 300, 300, n));
        for (uint32_t i = 0; i < n; ++i) {
            // Each byte gets its index in the joined stream. The size is read before push_back on
            // the next line, so both copies receive the same value.
            hdr(jpg).lpImage[i] = static_cast<uint8_t>(expected.size());
            expected.push_back(static_cast<uint8_t>(expected.size()));
        }
        ASSERT_TRUE(list.PushBack(jpg));
    }
    CImg page;
    list.SpliceAndPopAll(page);
    ASSERT_EQ(hdr(page).tImageSize, 15u);
    EXPECT_EQ(hdr(page).ulRGBOrder, Vum::STREAM_ORDER);
    // The -1 heights are not summed; three bands would otherwise give -3.
    EXPECT_EQ(hdr(page).lHeight, -1);
    EXPECT_EQ(0, std::memcmp(hdr(page).lpImage, expected.data(), 15));
}

TEST(CImgList, AllocationFailuresLoseNothing) {
    CImgList list;
    CImg b0 = grayImage(16, 4, 16, 0);
    ASSERT_TRUE(list.PushBack(b0));
    CImg b1 = grayImage(16, 4, 16, 4);
    {
        FailAllocationsAfter fail(0);
        // Lack of memory has its own code, RTN_RES, distinct from the RTN_PAR of a mismatched
        // band, so the caller can tell that a retry makes sense.
        EXPECT_EQ(list.pushBand(b1), Vum::Rastro::RTN_RES);
    }
    EXPECT_FALSE(b1.isNull()) << "the band stays with the caller";
    EXPECT_EQ(list.info().lHeight, 4) << "the sums are not kept for a band that was not stored";
    EXPECT_EQ(list.info().tImageSize, 64u);
    ASSERT_TRUE(list.PushBack(b1));

    CImg page;
    {
        FailAllocationsAfter fail(0);
        // Here the failure comes out as an exception, unlike pushBand's return code. The bands
        // must stay listed so that the same call can succeed later.
        EXPECT_THROW(list.SpliceAndPopAll(page), std::bad_alloc);
    }
    EXPECT_EQ(list.bands().size(), 2u) << "the bands stay in the list";
    EXPECT_TRUE(page.isNull());
    list.SpliceAndPopAll(page);
    ASSERT_EQ(hdr(page).lHeight, 8);
    // Byte 64 opens the second band, whose fill is 4, so the order survived both failures.
    EXPECT_EQ(hdr(page).lpImage[4 * 16], 4);
}

TEST(CImgList, EmptySpliceIsLogged) {
    ztq::test::TempDir dir;
    const auto log = dir / "trace.log";
    ztq::test::writeFile(log, "");
    Vum::VumLogger::createLogger(log.c_str());
    ASSERT_TRUE(Vum::VumLogger::isLogOn());
    CImgList list;
    CImg page;
    list.SpliceAndPopAll(page);
    // The logger is released before the file is read back, and so also before the temporary
    // directory goes out of scope.
    Vum::VumLogger::releaseLogger();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(ztq::test::readFile(log), "CImgList::SpliceAndPopAll unexpected case. m_listImg.empty()\n");
}

TEST(VumAssertDeathTest, PrintsTheConditionAndStops) {
    // The statement runs in a child process, so the abort does not end the test run. The message
    // is matched as a regular expression, which is why the plus sign is escaped.
    EXPECT_DEATH(VUM_ASSERT(1 + 1 == 3), "Assertion failed: 1 \\+ 1 == 3");
}
