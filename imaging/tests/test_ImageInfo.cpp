/*
 * Checks CImageInfo against numbers worked out by hand, along with the per-thread error slot and
 * the processor queries. The record helper builds a header over memory the test owns, so a wrapper
 * made from its address edits that header in place and the test reads the result there. The ramp
 * helper builds an image that owns its pixels, with values that tell their own row and column, so
 * a wrong move shows up as a wrong number. Allocation failures and plain paths are switched on by
 * scoped objects, and an image that has to be intact is built before such a scope opens.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "support/AllocFailure.h"
#include "support/PlainPaths.h"

using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using Vum::tagRECT;
using ztq::test::FailAllocationsAfter;

namespace {

tagVUMIMAGEINFO record(uint8_t* buf, int32_t w, int32_t h, int32_t sync, int32_t bps, int32_t spp,
                       uint32_t order) {
    tagVUMIMAGEINFO r{};
    r.ulSize = Vum::kImageInfoSize;
    r.lpImage = buf;
    r.lWidth = w;
    r.lHeight = h;
    r.lSync = sync;
    r.lBps = bps;
    r.lSpp = spp;
    r.dwRGBOrder = order;
    r.tImageSize = 7;  // stale on purpose
    r.lXResolution = 300;
    r.lYResolution = 200;
    return r;
}

// An owned 8-bit gray image whose byte at (x, y) is 10 * y + x.
CImageInfo* ramp(int32_t w, int32_t h, int32_t sync) {
    auto* img = new CImageInfo(w, sync, h, 8, 1, LINE_ORDER);
    for (int32_t y = 0; y < h; ++y) {
        // The loop runs over the stride, not the width, so the padding carries on the ramp: with
        // width 6 and stride 8, row 2 ends in 26 and 27. Tests that read past the width depend on
        // this.
        for (int32_t x = 0; x < sync; ++x) {
            img->Info()->lpImage[y * sync + x] = static_cast<uint8_t>(10 * y + x);
        }
    }
    return img;
}

}  // namespace

TEST(ImageInfoOwnership, WrapperRewritesSizeAndNeverFreesTheCallersBuffer) {
    std::vector<uint8_t> buf(3000, 0x5A);
    tagVUMIMAGEINFO rec = record(buf.data(), 90, 10, 100, 8, 3, LINE_ORDER);
    {
        CImageInfo wrap(&rec);
        EXPECT_EQ(rec.tImageSize, 3000u);
        EXPECT_FALSE(wrap.OwnsBuffer());
        EXPECT_FALSE(wrap.OwnsInfo());
        EXPECT_EQ(wrap.DetachImageBuffer(), nullptr);
        wrap.ReleaseImageBuffer();
        EXPECT_EQ(rec.lpImage, buf.data());
        // A wrapped buffer may be re-pointed.
        EXPECT_EQ(wrap.SetPtr(buf.data() + 1), buf.data() + 1);
    }
    EXPECT_EQ(rec.lpImage, buf.data() + 1);  // the record outlives the wrapper, unfreed
    EXPECT_EQ(buf[0], 0x5A);
}

TEST(ImageInfoOwnership, ByValueConstructorOwnsACopyAndCopyConstructorShares) {
    std::vector<uint8_t> buf(40);
    std::iota(buf.begin(), buf.end(), uint8_t{1});
    const tagVUMIMAGEINFO rec = record(buf.data(), 8, 5, 8, 8, 1, LINE_ORDER);

    // Passing the record by value copies the pixels into a new allocation, whereas passing its
    // address wraps it. The resolution does not come along: 300 in the source reads 0 here.
    CImageInfo owned(rec);
    ASSERT_NE(owned.Info(), &rec);
    EXPECT_TRUE(owned.OwnsBuffer());
    EXPECT_TRUE(owned.OwnsInfo());
    EXPECT_NE(owned.Info()->lpImage, buf.data());
    EXPECT_EQ(std::memcmp(owned.Info()->lpImage, buf.data(), 40), 0);
    EXPECT_EQ(owned.Info()->lXResolution, 0);
    EXPECT_EQ(owned.Info()->tImageSize, 40u);
    EXPECT_EQ(owned.SetPtr(buf.data()), nullptr);  // refused on an owned buffer

    owned.SetBlackIs(1);
    // The copy gets a new record over the same pixels and takes the polarity with it. It does not
    // own the pixels, so owned has to outlive it; declared later, shared is destroyed first.
    CImageInfo shared(owned);
    EXPECT_EQ(shared.Info()->lpImage, owned.Info()->lpImage);
    EXPECT_NE(shared.Info(), owned.Info());
    EXPECT_FALSE(shared.OwnsBuffer());
    EXPECT_TRUE(shared.IsBlack());
}

TEST(ImageInfoOwnership, DetachHandsTheBufferOver) {
    uint8_t* detached = nullptr;
    {
        CImageInfo img(16, 4, 8, 1, LINE_ORDER);
        ASSERT_NE(img.Info()->lpImage, nullptr);
        EXPECT_EQ(img.Info()->lSync, 16);
        detached = img.DetachImageBuffer();
        EXPECT_EQ(detached, img.Info()->lpImage);
        EXPECT_FALSE(img.OwnsBuffer());
        EXPECT_EQ(img.DetachImageBuffer(), nullptr);
    }
    detached[63] = 1;  // still ours
    delete[] detached;
}

TEST(ImageInfoOwnership, CallerBufferFlagsAndDefaultSync) {
    auto* buf = new uint8_t[8]();
    {
        CImageInfo img(10, 0, 2, 1, 1, LINE_ORDER, buf, 8, 1, 0);
        // A stride of 0 asks for the default: 10 bits round up to 32, which is 4 bytes, and two
        // lines fill the 8-byte buffer.
        EXPECT_EQ(img.Info()->lSync, 4);  // 10 bits in a 32-bit aligned line
        EXPECT_TRUE(img.OwnsBuffer());
    }  // the object was told it owns the buffer: it frees it
    std::vector<uint8_t> mine(8);
    CImageInfo view(10, 0, 2, 1, 1, LINE_ORDER, mine.data(), 8);
    EXPECT_FALSE(view.OwnsBuffer());
    EXPECT_TRUE(view.OwnsInfo());
}

TEST(ImageInfoOwnership, AllocationFailureGivesNoBufferOrNoImage) {
    CImageInfo good(8, 8, 8, 1, LINE_ORDER);
    {
        // The argument is the number of allocations let through before they fail. A constructor
        // cannot return an error, so a caller has to test Info() for null.
        FailAllocationsAfter fail(0);
        CImageInfo none(8, 8, 8, 1, LINE_ORDER);
        EXPECT_EQ(none.Info(), nullptr);
    }
    CImageInfo img;
    ASSERT_NE(img.CreateVumImageInfoStruct(), nullptr);
    EXPECT_EQ(img.Info()->ulSize, 52u);
    {
        FailAllocationsAfter fail(0);
        // The record exists already, and Init returns it even though the pixels could not be
        // allocated. A non-null result therefore does not prove there is a buffer; lpImage does.
        EXPECT_EQ(img.Init(8, 8, 8, 8, 1, LINE_ORDER), img.Info());
        EXPECT_EQ(img.Info()->lpImage, nullptr);
        EXPECT_FALSE(img.OwnsBuffer());
    }
    for (int ok : {0, 1, 2}) {
        FailAllocationsAfter fail(ok);
        EXPECT_EQ(good.CreateCopy(), nullptr) << ok;
    }
    CImageInfo* copy = good.CreateCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(*copy == good);
    delete copy;
}

TEST(ImageInfoOwnership, ReinitFromItsOwnRecordKeepsThePixels) {
    CImageInfo* img = ramp(6, 3, 8);
    const tagVUMIMAGEINFO before = *img->Info();
    std::vector<uint8_t> pixels(before.lpImage, before.lpImage + 24);
    // The source record is the image's own, so its lpImage points at the very buffer Init is
    // refilling. Freeing or clearing that buffer before reading it would lose the pixels.
    img->Init(*img->Info(), 1);
    EXPECT_EQ(std::memcmp(img->Info()->lpImage, pixels.data(), 24), 0);
    EXPECT_TRUE(img->OwnsBuffer());
    delete img;
}

TEST(ImageInfoGeometry, SettersKeepTheSizeInStep) {
    std::vector<uint8_t> buf(8000);
    tagVUMIMAGEINFO rec = record(buf.data(), 800, 10, 800, 8, 1, LINE_ORDER);
    CImageInfo img(&rec);
    // Zero leaves that axis as it was, so this setter cannot clear a resolution.
    img.SetResolution(400, 0);
    EXPECT_EQ(rec.lXResolution, 400);
    EXPECT_EQ(rec.lYResolution, 200);
    img.SetResolution(400, 600);
    EXPECT_EQ(rec.lYResolution, 600);

    // A new depth recomputes the stride: 800 pixels of 1 bit take 100 bytes, and 10 lines make
    // 1000. A new width does not, so the size stays at 4 * 100 when the width drops to 33.
    img.SetBps(1);
    EXPECT_EQ(rec.lSync, 100);
    EXPECT_EQ(rec.tImageSize, 1000u);
    img.SetHeight(4);
    EXPECT_EQ(rec.tImageSize, 400u);
    img.SetWidth(33);
    EXPECT_EQ(rec.tImageSize, 400u);
    EXPECT_EQ(img.BitCount(), 1);

    const tagRECT r = img;
    EXPECT_EQ(r.right, 33);
    EXPECT_EQ(r.bottom, 4);
}

TEST(ImageInfoPixels, AccessOutsideTheImageReadsZeroAndWritesNothing) {
    struct Case {
        int32_t bps;
        int32_t spp;
        uint32_t order;
    };
    const int32_t w = 5;
    const int32_t h = 3;
    for (const Case c : {Case{1, 1, LINE_ORDER}, Case{8, 1, LINE_ORDER}, Case{16, 1, LINE_ORDER},
                         Case{8, 3, PIXEL_ORDER}, Case{8, 3, LINE_ORDER}}) {
        // The 32-byte stride is wider than a line needs, so column 5 of row 0 still lies inside
        // the buffer. Only a check against the width stops that access; one against the buffer
        // size would let it through.
        CImageInfo img(w, 32, h, c.bps, c.spp, c.order);
        std::memset(img.Info()->lpImage, 0xFF, img.Info()->tImageSize);
        const std::vector<uint8_t> before(img.Info()->lpImage, img.Info()->lpImage + img.Info()->tImageSize);
        const std::pair<int32_t, int32_t> outside[] = {{-1, 0}, {w, 0}, {0, -1}, {0, h}, {-1, -1}};
        for (const auto& [x, y] : outside) {
            EXPECT_EQ(img.PGET2(x, y), 0);
            EXPECT_EQ(img.PGET8(x, y), 0);
            EXPECT_EQ(img.PGET16(x, y), 0);
            img.PSET2(x, y, 0);
            img.PSET8(x, y, 0);
            img.PSET16(x, y, 0);
            img.PSET24(x, y, 0);
        }
        EXPECT_EQ(std::memcmp(img.Info()->lpImage, before.data(), before.size()), 0) << c.bps << " " << c.spp;
        EXPECT_NE(img.PGET8(w - 1, h - 1), 0);
    }
}

TEST(ImageInfoPixels, SetAndGetInsideTheImage) {
    CImageInfo bits(12, 2, 1, 1, LINE_ORDER);
    // The leftmost pixel is the high bit: x 9 falls in byte 1 with mask 0x80 >> 1 = 0x40. PGET2
    // returns the masked byte, not 1, so its result has to be tested against zero.
    bits.PSET2(9, 1, 1);
    EXPECT_EQ(bits.Info()->lpImage[bits.Info()->lSync + 1], 0x40);
    EXPECT_EQ(bits.PGET2(9, 1), 0x40);
    bits.PSET2(9, 1, 0);
    EXPECT_EQ(bits.PGET2(9, 1), 0);

    CImageInfo deep(4, 8, 2, 16, 1, LINE_ORDER);
    deep.PSET16(3, 1, 0xBEEF);
    EXPECT_EQ(deep.PGET16(3, 1), 0xBEEF);

    CImageInfo pix(4, 12, 2, 8, 3, PIXEL_ORDER);
    // The low byte of the colour goes first: 0x11 lands at 12 + 2 * 3 = 18, the offset that
    // GetPtr(2, 1) gives at the end of this test.
    pix.PSET24(2, 1, 0x332211);
    EXPECT_EQ(std::memcmp(pix.Info()->lpImage + 12 + 6, "\x11\x22\x33", 3), 0);
    CImageInfo planes(4, 4, 2, 8, 3, LINE_ORDER);
    planes.PSET24(2, 1, 0x332211);
    const uint8_t* row1 = planes.GetPtr(0, 1);
    EXPECT_EQ(row1[2], 0x11);
    EXPECT_EQ(row1[4 + 2], 0x22);
    EXPECT_EQ(row1[8 + 2], 0x33);
    planes.VertLine(0, 0, 2, 0x332211);  // the reverse packing: color >> 16 into plane 0
    EXPECT_EQ(row1[0], 0x33);
    EXPECT_EQ(row1[8], 0x11);
    EXPECT_EQ(pix.GetPtr(2, 1) - pix.Info()->lpImage, 18);
}

TEST(ImageInfoPixels, RectAveAveragesOnlyInsidePixels) {
    std::unique_ptr<CImageInfo> img(ramp(6, 3, 8));
    // Columns 4..5 of rows 1..2 lie inside: 14 15 24 25, the rest past the right edge.
    const tagRECT r{4, 1, 10, 5};
    uint32_t count = 0;
    EXPECT_EQ(img->RectSum(&r, &count), 78u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(img->RectAve(&r), 20);  // (78 + 2) / 4
    const tagRECT odd{0, 0, 3, 1};    // 0 1 2: (3 + 1) / 3
    EXPECT_EQ(img->RectAve(&odd), 1);
    // Column 6 is one past the last, so no pixel counts and an average would divide by zero. The
    // death test looks for the assertion's text, so it needs assertions compiled in.
    const tagRECT empty{6, 0, 2, 2};
    EXPECT_DEATH(img->RectAve(&empty), "dwDot");
}

TEST(ImageInfoPixels, LineAndRectangleReads) {
    std::unique_ptr<CImageInfo> img(ramp(6, 3, 8));
    uint8_t col[3] = {};
    img->GetVLineData(col, 4);
    EXPECT_EQ(col[0], 4);
    EXPECT_EQ(col[2], 24);
    uint8_t row[8] = {};
    // A whole stride is copied, padding included, so the target needs 8 bytes for a row of 6
    // pixels.
    img->GetHLineData(row, 2);
    EXPECT_EQ(row[7], 27);
    uint8_t block[16] = {};
    img->GetRectData(block, tagRECT{1, 1, 3, 2}, 0);
    EXPECT_EQ(block[0], 11);
    EXPECT_EQ(block[2], 13);
    EXPECT_EQ(block[8], 21);  // copies are lSync apart
}

TEST(ImageInfoWhole, TrimCutsACentredView) {
    std::vector<uint8_t> buf(6000);
    tagVUMIMAGEINFO rec = record(buf.data(), 100, 60, 100, 8, 1, LINE_ORDER);
    CImageInfo img(&rec);
    img.Trim(1.0);
    img.Trim(-0.1);
    EXPECT_EQ(rec.lWidth, 100);
    EXPECT_EQ(rec.lpImage, buf.data());
    // Half of each side stays, with 25 columns cut on the left and 15 rows at the top. The stride
    // is still 100, so 30 rows count as 3000 bytes.
    img.Trim(0.5);
    EXPECT_EQ(rec.lWidth, 50);
    EXPECT_EQ(rec.lHeight, 30);
    EXPECT_EQ(rec.lpImage, buf.data() + 15 * 100 + 25);
    EXPECT_EQ(rec.tImageSize, 3000u);

    CImageInfo owned(100, 60, 8, 1, LINE_ORDER);
    uint8_t* const start = owned.Info()->lpImage;
    // The start address is what delete[] has to receive later, so an owned image cannot step its
    // pointer forward as the wrapped one does.
    owned.Trim(tagRECT{10, 10, 20, 20});
    EXPECT_EQ(owned.Info()->lpImage, start);  // an owned buffer does not move
    EXPECT_EQ(owned.Info()->lWidth, 20);
}

TEST(ImageInfoWhole, PolarityInvertsOnlyOnChange) {
    CImageInfo img(4, 1, 8, 1, LINE_ORDER);
    img.Info()->lpImage[0] = 0x0F;
    // A fresh image counts as white, so this call inverts 0x0F to 0xF0 and the repeat leaves it.
    // SetWhiteIs sets the same state from the other side: white on means black off, so it inverts
    // back.
    EXPECT_EQ(img.SetBlackIs(1), 1);
    EXPECT_EQ(img.SetBlackIs(1), 1);
    EXPECT_EQ(img.Info()->lpImage[0], 0xF0);
    EXPECT_EQ(img.SetWhiteIs(1), 1);
    EXPECT_EQ(img.Info()->lpImage[0], 0x0F);
    EXPECT_EQ(img.SetWhiteIs(0), 0);
    EXPECT_EQ(img.Info()->lpImage[0], 0xF0);
}

TEST(ImageInfoWhole, ShiftAndCutOff) {
    std::unique_ptr<CImageInfo> img(ramp(6, 3, 8));
    img->ShiftLeft(2);
    EXPECT_EQ(img->Info()->lWidth, 4);
    EXPECT_EQ(img->PGET8(0, 1), 12);
    img->Shift(1);  // positive: nothing
    EXPECT_EQ(img->Info()->lWidth, 4);
    img->Shift(-1);
    EXPECT_EQ(img->PGET8(0, 1), 13);

    std::unique_ptr<CImageInfo> cut(ramp(6, 4, 8));
    cut->CutOffV(1, 2);
    EXPECT_EQ(cut->Info()->lWidth, 3);
    EXPECT_EQ(cut->PGET8(0, 0), 1);
    // The second argument is a row count. Old row 3 moves up to row 1, so its first pixel reads 30
    // + 1, the 1 coming from the column cut before.
    cut->CutOffH(1, 2);  // rows 1 and 2 go
    EXPECT_EQ(cut->Info()->lHeight, 2);
    EXPECT_EQ(cut->Info()->tImageSize, 16u);
    EXPECT_EQ(cut->PGET8(0, 1), 31);
    cut->CutOffH(-5, 3);  // clamped to rows 0..0: nothing
    EXPECT_EQ(cut->Info()->lHeight, 2);
}

TEST(ImageInfoWhole, PackRelaysLinesShorterOrLonger) {
    std::unique_ptr<CImageInfo> img(ramp(6, 3, 8));
    img->SetPack1(1);
    EXPECT_EQ(img->Info()->lSync, 6);
    EXPECT_EQ(img->Info()->tImageSize, 18u);
    const uint8_t packed[] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
    EXPECT_EQ(std::memcmp(img->Info()->lpImage, packed, 18), 0);
    img->SetPack1(0);  // already packed: nothing
    EXPECT_EQ(img->Info()->lSync, 6);
    img->SetPackN(4, 0);  // grows to 8 bytes a line: an owned buffer is replaced
    EXPECT_EQ(img->Info()->lSync, 8);
    EXPECT_EQ(img->PGET8(5, 2), 26);
    EXPECT_EQ(img->Info()->lpImage[2 * 8 + 6], 0);

    std::vector<uint8_t> buf(18);
    tagVUMIMAGEINFO rec = record(buf.data(), 6, 3, 6, 8, 1, LINE_ORDER);
    CImageInfo wrap(&rec);
    wrap.SetPackN(4, 0);  // no room in a caller's buffer: unchanged
    EXPECT_EQ(rec.lSync, 6);
}

TEST(ImageInfoWhole, PutImageClipsToTheTarget) {
    CImageInfo dst(4, 4, 3, 8, 1, LINE_ORDER);
    std::unique_ptr<CImageInfo> src(ramp(3, 2, 3));
    // Source row 0 falls above the target, so source row 1 lands on row 0. Columns 2 and 3 take 10
    // and 11, and 12 is cut off at the right edge.
    dst.PutImage(2, -1, *src);
    EXPECT_EQ(dst.PGET8(2, 0), 10);
    EXPECT_EQ(dst.PGET8(3, 0), 11);
    EXPECT_EQ(dst.PGET8(2, 1), 0);
    dst.PutImage(5, 0, *src);  // outside the allowed offsets: nothing
    EXPECT_EQ(dst.PGET8(3, 1), 0);

    CImageInfo bits(12, 2, 1, 1, LINE_ORDER);
    CImageInfo ones(11, 2, 1, 1, LINE_ORDER);
    std::memset(ones.Info()->lpImage, 0xFF, ones.Info()->tImageSize);
    bits.PutImage(0, 0, ones);
    EXPECT_EQ(bits.Info()->lpImage[1], 0xE0);  // 11 pixels, the 12th untouched
    bits.PutImage(1, 0, ones);                 // 1-bit only at x 0
    EXPECT_EQ(bits.PGET2(11, 0), 0);
}

TEST(ImageInfoWhole, EqualityLooksOnlyAtSampleBits) {
    CImageInfo a(10, 3, 1, 1, LINE_ORDER);
    CImageInfo b(10, 8, 3, 1, 1, LINE_ORDER);  // another stride
    a.PSET2(9, 2, 1);
    b.PSET2(9, 2, 1);
    a.Info()->lpImage[1] |= 0x3F;  // padding bits only
    EXPECT_TRUE(a == b);
    b.PSET2(0, 0, 1);
    EXPECT_TRUE(a != b);
    // With one sample per pixel both orders lay the bits out alike, yet the order field alone
    // makes the images unequal.
    CImageInfo c(10, 3, 1, 1, PIXEL_ORDER);
    c.PSET2(9, 2, 1);
    EXPECT_FALSE(a == c);  // order differs
}

TEST(ImageInfoWhole, ClearUnusedAreaFillsPastTheWidth) {
    CImageInfo img(3, 4, 2, 8, 3, LINE_ORDER);
    // The low byte of the value is the fill. With width 3 and stride 4, byte 3 is unused in each
    // of the 2 * 3 lines, and the last pixel at byte 2 keeps its 0.
    img.CrearUnusedArea(0x1AB);
    for (int line = 0; line < 6; ++line) {
        EXPECT_EQ(img.Info()->lpImage[line * 4 + 2], 0);
        EXPECT_EQ(img.Info()->lpImage[line * 4 + 3], 0xAB);
    }
}

TEST(IpLastError, EachThreadHasItsOwnSlot) {
    IpSetLastError(87);
    EXPECT_EQ(IpGetLastError(), 87u);
    uint32_t other = 1;
    // The join makes the read of other below free of a race. A new thread starts with 0, not with
    // the 87 set here.
    std::thread([&] { other = IpGetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(IpGetLastError(), 87u);
    IpSetLastError(0);
}

TEST(ProcessorFeatures, AnswerTheProcessorUnlessPlainPathsAreForced) {
    __builtin_cpu_init();
    EXPECT_EQ(IsSSE2FeatureAvailable(), __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(IsMMXFeatureAvailable(), __builtin_cpu_supports("mmx") != 0);
    {
        // The override lasts as long as this object; the check after the scope shows that the real
        // answer comes back.
        ztq::test::ForcePlainPaths plain;
        EXPECT_FALSE(IsSSE2FeatureAvailable());
        EXPECT_FALSE(IsMMXFeatureAvailable());
    }
    EXPECT_EQ(IsSSE2FeatureAvailable(), __builtin_cpu_supports("sse2") != 0);
}
