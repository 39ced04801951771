/*
 * Checks the image holder, the turns, the comparison, the clipping and the bit routines, the
 * larger ones against slow references that go sample by sample. Those tests start with noise,
 * which makes a seeded random image with random padding; the library call then runs, and the
 * result is read back and matched to the source position it should have come from. Widths and
 * heights of 1 to 17 reach partial bytes and rows just past two whole bytes. Images from the
 * helpers belong to the caller, who hands them at once to a unique_ptr or a holder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VumIp/ImageInfoPtr.h"
#include "support/AllocFailure.h"
#include "support/PixelSample.h"

using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::FailAllocationsAfter;
using ztq::test::sample;

namespace {

// One pixel layout to run a test over; name goes into failure messages. The two colour entries
// below differ in order alone: pixel order keeps the three samples of a pixel side by side, line
// order gives each sample a line of its own.
struct Format {
    const char* name;
    int32_t bps;
    int32_t spp;
    uint32_t order;
};

constexpr Format kBit{"1-bit", 1, 1, LINE_ORDER};
constexpr Format kGray{"gray", 8, 1, LINE_ORDER};
constexpr Format kRgb{"rgb pixel order", 8, 3, PIXEL_ORDER};
constexpr Format kPlanes{"rgb line order", 8, 3, LINE_ORDER};
constexpr Format kFormats[] = {kBit, kGray, kRgb, kPlanes};

// Direct writes of one sample, written from the record layout alone.
void put(tagVUMIMAGEINFO& r, int32_t x, int32_t y, int k, int v) {
    uint8_t* b = r.lpImage;
    if (r.lBps == 1) {
        uint8_t& byte = b[y * r.lSync + x / 8];
        // The leftmost pixel is the high bit, so x 9 falls in byte 1 with mask 0x80 >> 1 = 0x40.
        // The other bits of the byte are kept, and a nonzero v of whatever size sets the bit.
        byte = static_cast<uint8_t>(v != 0 ? byte | (0x80 >> (x % 8)) : byte & ~(0x80 >> (x % 8)));
    } else if (r.lSpp == 1) {
        b[y * r.lSync + x] = static_cast<uint8_t>(v);
    } else if (r.dwRGBOrder == PIXEL_ORDER) {
        b[y * r.lSync + 3 * x + k] = static_cast<uint8_t>(v);
    } else {
        b[(3 * y + k) * r.lSync + x] = static_cast<uint8_t>(v);
    }
}

// An owned zero-filled image; extra widens the stride.
CImageInfo* blank(const Format& f, int32_t w, int32_t h, int32_t extra = 0) {
    // A line holds all samples of a pixel in pixel order but a single one in line order. Lines
    // round up to 32 bits: 5 colour pixels take 120 bits, so 16 bytes, while one plane of them
    // takes 40 bits, so 8 bytes.
    const int32_t planeSpp = f.order == PIXEL_ORDER ? f.spp : 1;
    const int32_t sync = ((w * f.bps * planeSpp + 31) & ~31) / 8 + extra;
    return new CImageInfo(w, sync, h, f.bps, f.spp, f.order);
}

// Every byte random, padding included.
CImageInfo* noise(const Format& f, int32_t w, int32_t h, uint32_t seed, int32_t extra = 0) {
    CImageInfo* img = blank(f, w, h, extra);
    // The standard fixes the output of mt19937 for a given seed, so a failing size can be
    // repeated. Random padding exposes code that lets bits past the width into its result.
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < img->Info()->tImageSize; ++i) {
        img->Info()->lpImage[i] = static_cast<uint8_t>(rng());
    }
    return img;
}

std::vector<uint8_t> bytesOf(const CImageInfo& img) {
    return {img.Info()->lpImage, img.Info()->lpImage + img.Info()->tImageSize};
}

// Where dst(X, Y) comes from in src for a turn.
std::pair<int32_t, int32_t> sourceOf(int angle, int32_t x, int32_t y, int32_t w, int32_t h) {
    // 90 is a clockwise turn: target (0, 0) comes from the source's bottom left pixel, (0, h - 1).
    // The default branch serves 270, which starts from the top right. w and h are the source's
    // size, and a negative angle has to be brought into this range first.
    switch (angle) {
        case 90:
            return {y, h - 1 - x};
        case 180:
            return {w - 1 - x, h - 1 - y};
        default:
            return {w - 1 - y, x};
    }
}

// Empty string when dst is src turned by angle.
std::string turnedMismatch(const CImageInfo& dst, const CImageInfo& src, int angle) {
    const tagVUMIMAGEINFO& d = *dst.Info();
    const tagVUMIMAGEINFO& s = *src.Info();
    const bool quarter = angle != 180;
    // The size is compared first because the loops derive source positions from the target's
    // coordinates; with a wrong size those would leave the source.
    if (d.lWidth != (quarter ? s.lHeight : s.lWidth) || d.lHeight != (quarter ? s.lWidth : s.lHeight)) {
        return "geometry " + std::to_string(d.lWidth) + "x" + std::to_string(d.lHeight);
    }
    for (int32_t y = 0; y < d.lHeight; ++y) {
        for (int32_t x = 0; x < d.lWidth; ++x) {
            const auto [sx, sy] = sourceOf(angle, x, y, s.lWidth, s.lHeight);
            for (int k = 0; k < s.lSpp; ++k) {
                if (sample(d, x, y, k) != sample(s, sx, sy, k)) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
    }
    return {};
}

// The int a call throws, or -1.
int thrown(const std::function<void()>& call) {
    // An int is caught and nothing else, so another exception type passes through to the test. -1
    // means that the call returned normally.
    try {
        call();
    } catch (int code) {
        return code;
    }
    return -1;
}

// An image that counts its own destruction, so a leak and a double delete give different totals.
// The counter must outlive the object. Deleting through a CImageInfo pointer still counts, because
// the destructor overrides a virtual one.
class Counted : public CImageInfo {
public:
    explicit Counted(int* deaths) : CImageInfo(4, 4, 8, 1, LINE_ORDER), m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }

private:
    int* m_deaths;
};

}  // namespace

TEST(ImageInfoPtrHolder, AttachDetachAndReleaseDeleteExactlyOnce) {
    int deaths = 0;
    auto* first = new Counted(&deaths);
    {
        CImageInfoPtr holder;
        holder.Attach(first);
        holder.Attach(first);  // the same image again is kept
        EXPECT_EQ(deaths, 0);
        holder.Attach(new Counted(&deaths));
        EXPECT_EQ(deaths, 1);
        // The holder is now empty and taken belongs to the test, so ReleaseImage has nothing to
        // delete. Attaching it again lets the end of the scope make the second and last deletion.
        CImageInfo* taken = holder.Detach();
        EXPECT_TRUE(holder.IsEmpty());
        EXPECT_EQ(deaths, 1);
        holder.ReleaseImage();
        holder.Attach(taken);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(ImageInfoPtrHolder, CreateImageAndItsFailures) {
    CImageInfoPtr holder;
    // The holder picks the order from the sample count: three samples give pixel order here, one
    // gives line order below. A stride of 16 holds the 5 * 3 bytes, and two lines make 32.
    ASSERT_TRUE(holder.CreateImage(5, 16, 2, 8, 3, 300, 0));
    EXPECT_EQ(holder.RGBOrder(), PIXEL_ORDER);
    EXPECT_EQ(holder.XResolution(), 300);
    EXPECT_EQ(holder.YResolution(), 0);
    EXPECT_EQ(holder.GetSize(), 32u);
    CImageInfo* const kept = holder.Get();
    // The old image may be given up only once its replacement is complete, so a failure at the
    // first, second or third allocation has to leave the same image in the holder.
    for (int ok : {0, 1, 2}) {
        FailAllocationsAfter fail(ok);
        EXPECT_FALSE(holder.CreateImage(9, 12, 9, 8, 1, 200, 200));
        EXPECT_FALSE(holder.Rotate90R());
        EXPECT_EQ(holder.Get(), kept);
    }
    ASSERT_TRUE(holder.CreateImage(9, 12, 9, 8, 1, 200, 200));
    EXPECT_EQ(holder.RGBOrder(), LINE_ORDER);
    EXPECT_EQ(holder.Sync(), 12);
    EXPECT_EQ(holder.Width(), 9);

    holder.GetPtr()[0] = 0x0F;
    EXPECT_TRUE(holder.ReverseColor());
    EXPECT_EQ(holder.GetPtr()[0], 0xF0);
    // Byte 107 is the last of 9 lines of 12 and lies in the padding: the inversion covers the
    // whole buffer, turning its 0 into 0xFF.
    EXPECT_EQ(holder.GetPtr()[107], 0xFF);

    CImageInfoPtr empty;
    EXPECT_DEATH(empty.Width(), "m_pImg");
}

TEST(ImageInfoPtrHolder, SameSizeAndCopy) {
    CImageInfoPtr src;
    src.Attach(noise(kGray, 7, 3, 1));
    CImageInfoPtr dst;
    ASSERT_TRUE(CopyCImageInfo(dst, src));
    EXPECT_NE(dst.GetPtr(), src.GetPtr());
    EXPECT_EQ(CompareImages(dst, src), 0);
    // The shape is taken over but not the pixels: dst gets the stride of src and starts zeroed.
    ASSERT_TRUE(SameSizeCImageInfo(dst, src));
    EXPECT_EQ(dst.Sync(), src.Sync());
    EXPECT_EQ(dst.GetPtr()[0], 0);
    CImageInfo* const kept = dst.Get();
    // One allocation succeeds and the next fails, so the copy breaks off half way while dst must
    // still hold its earlier image.
    FailAllocationsAfter fail(1);
    EXPECT_FALSE(CopyCImageInfo(dst, src));
    EXPECT_EQ(dst.Get(), kept);
}

// Every size 1..17 in both directions and every format against the direct
// reference; dst holds exactly the turned size, so a write past it trips the sanitizer.
TEST(RotateImageTurns, EverySizeAndFormatMatchesTheReference) {
    for (const Format& f : kFormats) {
        for (int32_t w = 1; w <= 17; ++w) {
            for (int32_t h = 1; h <= 17; ++h) {
                // -90 goes to RotateImage as it is and has to act as 270; turn is the same angle
                // for the reference.
                for (int angle : {90, 270, 180, -90}) {
                    const int turn = angle < 0 ? angle + 360 : angle;
                    std::unique_ptr<CImageInfo> src(noise(f, w, h, static_cast<uint32_t>(w * 100 + h)));
                    const std::vector<uint8_t> before = bytesOf(*src);
                    std::unique_ptr<CImageInfo> dst(turn == 180 ? blank(f, w, h) : blank(f, h, w));
                    RotateImage(dst.get(), src.get(), angle);
                    const std::string bad = turnedMismatch(*dst, *src, turn);
                    // A fatal assertion stops at the first bad turn, as 4 formats, 289 sizes and 4
                    // angles make 4624 of them.
                    ASSERT_EQ(bad, "") << f.name << " " << w << "x" << h << " by " << angle;
                    ASSERT_EQ(bytesOf(*src), before) << "source changed: " << f.name << " " << w << "x" << h;
                }
            }
        }
    }
}

TEST(RotateImageTurns, HolderQuarterTurnsHaveNoPaddingRowsAndUndoEachOther) {
    // Line-order colour is left out because the holder refuses to turn it, as the next test shows.
    for (const Format& f : {kBit, kGray, kRgb}) {
        for (int32_t w = 1; w <= 17; ++w) {
            for (int32_t h = 1; h <= 17; ++h) {
                CImageInfoPtr img;
                img.Attach(noise(f, w, h, static_cast<uint32_t>(w * 31 + h)));
                img->SetResolution(300, 200);
                CImageInfoPtr original;
                ASSERT_TRUE(CopyCImageInfo(original, img));
                // CompareImages counts a different resolution as a difference, so both images must
                // carry the same one before they are compared below.
                original->SetResolution(300, 200);

                ASSERT_TRUE(img.Rotate90R());
                ASSERT_EQ(turnedMismatch(*img.Get(), *original.Get(), 90), "")
                    << f.name << " " << w << "x" << h;
                // The turned image is w rows high, and its buffer ends with the last of them. The
                // resolutions are not swapped by a quarter turn: x still reads 300, not 200.
                EXPECT_EQ(img.GetSize(), static_cast<uint32_t>(img.Sync() * w));
                EXPECT_EQ(img.XResolution(), 300);
                ASSERT_TRUE(img.Rotate90L());
                ASSERT_EQ(CompareImages(img, original), 0) << f.name << " " << w << "x" << h;
                // img is back at its start here, so one more left turn leaves it 270 degrees
                // clockwise of the original.
                ASSERT_TRUE(img.Rotate90L());
                ASSERT_EQ(turnedMismatch(*img.Get(), *original.Get(), 270), "")
                    << f.name << " " << w << "x" << h;
            }
        }
    }
}

TEST(RotateImageTurns, RefusesWhatItCannotTurnWithEight) {
    std::unique_ptr<CImageInfo> src(noise(kGray, 6, 4, 3));
    std::unique_ptr<CImageInfo> dst(blank(kGray, 4, 6));
    // A turn by 0 or 360 is an error too, not a plain copy.
    for (int angle : {0, 45, 360, -45}) {
        EXPECT_EQ(thrown([&] { RotateImage(dst.get(), src.get(), angle); }), 8) << angle;
    }
    std::unique_ptr<CImageInfo> small(blank(kGray, 4, 5));  // one row short
    EXPECT_EQ(thrown([&] { RotateImage(small.get(), src.get(), 90); }), 8);
    std::unique_ptr<CImageInfo> bits(blank(kBit, 4, 6));  // another depth
    EXPECT_EQ(thrown([&] { RotateImage(bits.get(), src.get(), 90); }), 8);
    CImageInfo deep(6, 4, 16, 1, LINE_ORDER);
    CImageInfo deepDst(4, 6, 16, 1, LINE_ORDER);
    EXPECT_EQ(thrown([&] { RotateImage(&deepDst, &deep, 270); }), 8);

    CImageInfoPtr planes;
    planes.Attach(noise(kPlanes, 5, 3, 4));  // the holder turns pixel-order colour only
    EXPECT_EQ(thrown([&] { planes.Rotate90R(); }), 8);
    EXPECT_EQ(planes.Width(), 5);
}

// Every size and format: equal pixels over different strides and padding compare
// equal; the last sample differing gives the sign of that sample's difference.
TEST(CompareImagesTest, EverySizeAndFormatMatchesTheReference) {
    for (const Format& f : kFormats) {
        for (int32_t w = 1; w <= 17; ++w) {
            for (int32_t h = 1; h <= 17; ++h) {
                CImageInfoPtr a;
                CImageInfoPtr b;
                a.Attach(noise(f, w, h, static_cast<uint32_t>(w + 17 * h)));
                // Another seed and 4 extra bytes a line give b different padding at different
                // offsets. The loops then carry over just the samples, so a comparison that looked
                // at padding or assumed equal strides would fail.
                b.Attach(noise(f, w, h, static_cast<uint32_t>(w + 17 * h + 5000), 4));
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        for (int k = 0; k < f.spp; ++k) {
                            put(*b->Info(), x, y, k, sample(*a->Info(), x, y, k));
                        }
                    }
                }
                ASSERT_EQ(CompareImages(a, b), 0) << f.name << " " << w << "x" << h;
                const int k = f.spp - 1;
                const int old = sample(*b->Info(), w - 1, h - 1, k);
                // Neither form can give back the old value, since 255 is odd. An old value of 100
                // becomes 155 in b, and CompareImages(a, b) must then be negative, like 100 - 155.
                const int flipped = f.bps == 1 ? 1 - old : 255 - old;
                put(*b->Info(), w - 1, h - 1, k, flipped);
                const int got = CompareImages(a, b);
                ASSERT_TRUE(got != 0 && (got > 0) == (old > flipped)) << f.name << " " << w << "x" << h;
            }
        }
    }
}

TEST(CompareImagesTest, GeometryAndResolutionDifferencesGiveOne) {
    CImageInfoPtr a;
    CImageInfoPtr b;
    a.Attach(noise(kBit, 12, 2, 9));
    ASSERT_TRUE(CopyCImageInfo(b, a));
    // The 0 leaves the x resolution alone, so the images differ in y. For the same reason y is put
    // back to 0 straight in the record: the setter would ignore it.
    b->SetResolution(0, 300);
    EXPECT_EQ(CompareImages(a, b), 1);
    b->Info()->lYResolution = 0;
    EXPECT_EQ(CompareImages(a, b), 0);
    b->SetRGBOrder(PIXEL_ORDER);
    EXPECT_EQ(CompareImages(a, b), 1);
    b->SetRGBOrder(LINE_ORDER);
    // Only the last pixel of the 12-pixel rows differs: set in a's first row, clear
    // in its second, each the other way in b; the first row decides.
    a->PSET2(11, 0, 1);
    a->PSET2(11, 1, 0);
    b->PSET2(11, 0, 0);
    b->PSET2(11, 1, 1);
    EXPECT_EQ(CompareImages(a, b), 1);
    EXPECT_EQ(CompareImages(b, a), -1);
}

TEST(BitRoutines, MemBitCmpAndTables) {
    const uint8_t a[] = {0x12, 0x3F};
    const uint8_t b[] = {0x12, 0x30};
    EXPECT_EQ(MemBitCmp(a, b, 12), 0);  // the low nibble of byte 2 is ignored
    // 0x3F is 0011 1111 and 0x30 is 0011 0000, so the 13th bit is the first that differs, and the
    // buffer with that bit set counts as greater.
    EXPECT_EQ(MemBitCmp(a, b, 13), 1);
    EXPECT_EQ(MemBitCmp(b, a, 13), -1);
    EXPECT_LT(MemBitCmp(b, a, 16), 0);
    EXPECT_EQ(MemBitCmp(a, b, 0), 0);
    // Bits are numbered from the high end: 0x12 is 0001 0010, so bit 3 is set and bit 4 is not.
    EXPECT_EQ(GetBit(a, 3), 1);
    EXPECT_EQ(GetBit(a, 4), 0);
    EXPECT_EQ(byBitSwitch[0x01], 0x80);
    EXPECT_EQ(byBitSwitch[0xC2], 0x43);
    // Reversing the bits of a byte twice gives the byte back, which ties all 256 entries together
    // without a second table.
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(byBitSwitch[byBitSwitch[v]], v);
    }
}

TEST(BitRoutines, EachRoutineOnASmallBuffer) {
    static const uint8_t src[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    static const uint8_t six[] = {1, 2, 3, 4, 5, 6};
    // in is the buffer before op runs and out the whole buffer after it. Bytes that an operation
    // should leave alone are part of out, so a write next to its range fails the case.
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        std::function<void(uint8_t*)> op;
        std::vector<uint8_t> out;
    };
    // Bit positions count from the high bit of the first byte. BitSet(p, 6, 1, 12) covers bits 6
    // to 17: the last two of byte 0 (0x03), byte 1 (0xFF) and the first two of byte 2 (0xC0). The
    // unaligned BitStepCopy takes bits 4 to 9 of 0xA1 0xA2, which are 000110, and puts them at
    // bits 3 to 8 of 0xFF 0xFF, giving 0xE3 0x7F; the second line starts 2 bytes further on in
    // both buffers.
    const Case cases[] = {
        {"BitSet inside one byte", {0x00, 0x00}, [](uint8_t* p) { BitSet(p, 3, 1, 2); }, {0x18, 0x00}},
        {"BitSet over three bytes", {0, 0, 0}, [](uint8_t* p) { BitSet(p, 6, 1, 12); }, {0x03, 0xFF, 0xC0}},
        {"BitSet clear", {0xFF, 0xFF, 0xFF}, [](uint8_t* p) { BitSet(p, 6, 0, 12); }, {0xFC, 0x00, 0x3F}},
        {"BitSet whole byte", {0, 0, 0}, [](uint8_t* p) { BitSet(p, 8, 1, 8); }, {0x00, 0xFF, 0x00}},
        {"BitSet nothing", {0x00}, [](uint8_t* p) { BitSet(p, 2, 1, 0); }, {0x00}},
        {"PutBit set", {0, 0}, [](uint8_t* p) { PutBit(p, 10, 1); }, {0x00, 0x20}},
        {"PutBit clear", {0xFF}, [](uint8_t* p) { PutBit(p, 0, 0); }, {0x7F}},
        {"MemBitReverse", {0x0F, 0xF0}, [](uint8_t* p) { MemBitReverse(p, 2); }, {0xF0, 0x0F}},
        {"MemBitSwitch", {0x01, 0xC2}, [](uint8_t* p) { MemBitSwitch(p, 2); }, {0x80, 0x43}},
        {"MemSwitch", {1, 2, 3}, [](uint8_t* p) { MemSwitch(p, 3); }, {3, 2, 1}},
        {"MemStepSwitch", {1, 2, 3, 4, 5, 6}, [](uint8_t* p) { MemStepSwitch(p, 6, 3); }, {3, 2, 1, 6, 5, 4}},
        {"MemBitStepSwitch",
         {0x01, 0x80, 0xF0, 0x00},
         [](uint8_t* p) { MemBitStepSwitch(p, 4, 2); },
         {0x01, 0x80, 0x00, 0x0F}},
        {"MemStepShift",
         {1, 2, 3, 4, 5, 6},
         [](uint8_t* p) { MemStepShift(p, 1, 3, 2); },
         {2, 3, 3, 5, 6, 6}},
        {"MemBitStepShift by 4", {0x0F, 0xF0}, [](uint8_t* p) { MemBitStepShift(p, 4, 2, 1); }, {0xFF, 0x00}},
        {"MemBitStepShift by 12",
         {0x12, 0x34, 0x56, 0x78},
         [](uint8_t* p) { MemBitStepShift(p, 12, 2, 2); },
         {0x40, 0x00, 0x80, 0x00}},
        {"MemStepCopy strided",
         {0, 0, 0, 0, 0},
         [](uint8_t* p) { MemStepCopy(p, src, 2, 2, 3, 2); },
         {0xA1, 0xA2, 0x00, 0xA3, 0xA4}},
        {"MemStepCopy contiguous",
         {0, 0, 0, 0},
         [](uint8_t* p) { MemStepCopy(p, src, 2, 2, 2, 2); },
         {0xA1, 0xA2, 0xA3, 0xA4}},
        {"BitStepCopy unaligned",
         {0xFF, 0xFF, 0xFF, 0xFF},
         [](uint8_t* p) { BitStepCopy(p, 3, src, 4, 6, 2, 2, 2); },
         {0xE3, 0x7F, 0xE7, 0x7F}},
        {"BitStepCopy aligned",
         {0, 0, 0, 0},
         [](uint8_t* p) { BitStepCopy(p, 8, src, 0, 8, 2, 2, 2); },
         {0x00, 0xA1, 0x00, 0xA3}},
        {"MemReverseCopy", {0, 0, 0}, [](uint8_t* p) { MemReverseCopy(p + 2, src, 3); }, {0xA3, 0xA2, 0xA1}},
        {"RGBReverseCopy",
         {0, 0, 0, 0, 0, 0},
         [](uint8_t* p) { RGBReverseCopy(p + 3, six, 2); },
         {4, 5, 6, 1, 2, 3}},
        {"RGBStepCopy",
         {0, 0, 0, 0, 0, 0, 0},
         [](uint8_t* p) { RGBStepCopy(p, six, 4, 2); },
         {1, 2, 3, 0, 4, 5, 6}},
    };
    // The shifts differ in what they leave behind: MemStepShift keeps the old last byte of a line,
    // so 1 2 3 becomes 2 3 3, while MemBitStepShift fills with zeros, so 0x1234 moved by 12 bits
    // is 0x4000. MemReverseCopy and RGBReverseCopy take the address of the last target element and
    // write backwards from it.
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = c.in;
        c.op(buf.data());
        EXPECT_EQ(buf, c.out) << c.name;
    }
}

namespace {

// After the leading 28 the values in clip are the target x and y, the source x and y, then the
// width and height. The expected size is compared only when result is 1.
struct ClipCase {
    const char* name;
    tagCLIPVIEWINFO clip;
    int result;
    int32_t width;  // after clipping
    int32_t height;
};

// Runs ClipView from a noisy source into a zeroed 10 x 6 target and checks every
// target pixel: copied inside the clipped rectangle, untouched outside.
void runClip(const Format& f, const ClipCase& c) {
    std::unique_ptr<CImageInfo> src(noise(f, 8, 5, 77));
    std::unique_ptr<CImageInfo> dst(blank(f, 10, 6));
    // ClipView writes the clipped size back, so each run works on its own copy of the table entry.
    tagCLIPVIEWINFO clip = c.clip;
    // A nonzero value is planted so that the 0 read afterwards shows ClipView resetting the slot,
    // on refusal as well as on success.
    IpSetLastError(5);
    EXPECT_EQ(ClipView(dst->Info(), src->Info(), &clip), c.result) << f.name << ": " << c.name;
    EXPECT_EQ(IpGetLastError(), 0u);
    if (c.result == 1) {
        EXPECT_EQ(clip.lWidth, c.width) << f.name << ": " << c.name;
        EXPECT_EQ(clip.lHeight, c.height) << f.name << ": " << c.name;
    }
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            // clip holds the clipped rectangle by now. On refusal this is false for each pixel, so
            // the target must still be zero throughout.
            const bool in = c.result == 1 && x >= clip.lDstX && x < clip.lDstX + clip.lWidth &&
                            y >= clip.lDstY && y < clip.lDstY + clip.lHeight;
            for (int k = 0; k < f.spp; ++k) {
                // In the first case target (1, 1) maps to source column 1 - 1 + 2 = 2 and row 1 -
                // 1 + 1 = 1.
                const int want =
                    in ? sample(*src->Info(), x - clip.lDstX + clip.lSrcX, y - clip.lDstY + clip.lSrcY, k)
                       : 0;
                ASSERT_EQ(sample(*dst->Info(), x, y, k), want)
                    << f.name << ": " << c.name << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace

TEST(ClipViewTest, ClipsToBothImages) {
    // The size is cut to what both images have left. At target x 5 a width of 10 meets 5 free
    // columns in the target and 8 in the source, so 5 remain; at source x 6 a width of 4 meets 8 -
    // 6 = 2. Target x 9 passes because it is held against the target's width of 10, not the
    // source's 8. Negative offsets are refused rather than clipped.
    const ClipCase cases[] = {
        {"inside", {28, 1, 1, 2, 1, 3, 2}, 1, 3, 2},
        {"unaligned bits", {28, 3, 2, 5, 0, 3, 4}, 1, 3, 4},
        {"5 past the target's right edge", {28, 5, 0, 0, 0, 10, 2}, 1, 5, 2},
        {"past the target's bottom", {28, 0, 4, 0, 0, 3, 5}, 1, 3, 2},
        {"past the source's right edge", {28, 0, 0, 6, 0, 4, 3}, 1, 2, 3},
        {"past the source's bottom", {28, 0, 0, 0, 3, 2, 9}, 1, 2, 2},
        {"target x beyond the source width", {28, 9, 0, 0, 0, 1, 1}, 1, 1, 1},
        {"target x -1", {28, -1, 0, 0, 0, 2, 2}, 0, 0, 0},
        {"target y -1", {28, 0, -1, 0, 0, 2, 2}, 0, 0, 0},
        {"source x -1", {28, 0, 0, -1, 0, 2, 2}, 0, 0, 0},
        {"source y -1", {28, 0, 0, 0, -1, 2, 2}, 0, 0, 0},
        {"source x at its width", {28, 0, 0, 8, 0, 2, 2}, 0, 0, 0},
        {"target x at its width", {28, 10, 0, 0, 0, 2, 2}, 0, 0, 0},
        {"empty", {28, 0, 0, 0, 0, 0, 2}, 0, 0, 0},
    };
    for (const Format& f : kFormats) {
        for (const ClipCase& c : cases) {
            runClip(f, c);
        }
    }
}

TEST(ClipViewTest, RefusesDifferentFormats) {
    // The rectangle fits in each of these images, so the zeros below come from the formats or the
    // null source. Two 16-bit images are refused although they agree.
    tagCLIPVIEWINFO clip{28, 0, 0, 0, 0, 2, 2};
    std::unique_ptr<CImageInfo> gray(blank(kGray, 8, 5));
    std::unique_ptr<CImageInfo> bits(blank(kBit, 8, 5));
    std::unique_ptr<CImageInfo> rgb(blank(kRgb, 8, 5));
    std::unique_ptr<CImageInfo> planes(blank(kPlanes, 8, 5));
    CImageInfo deep(8, 5, 16, 1, LINE_ORDER);
    CImageInfo deep2(8, 5, 16, 1, LINE_ORDER);
    EXPECT_EQ(ClipView(gray->Info(), bits->Info(), &clip), 0);
    EXPECT_EQ(ClipView(rgb->Info(), planes->Info(), &clip), 0);
    EXPECT_EQ(ClipView(deep.Info(), deep2.Info(), &clip), 0);
    EXPECT_EQ(ClipView(gray->Info(), nullptr, &clip), 0);
}

TEST(ClipViewTest, OwnBufferCropsInPlace) {
    for (const Format& f : {kGray, kRgb}) {
        std::unique_ptr<CImageInfo> img(noise(f, 8, 5, 12));
        // The crop overwrites the buffer it reads from, so the reference has to be a copy made
        // beforehand.
        std::unique_ptr<CImageInfo> before(img->CreateCopy());
        tagCLIPVIEWINFO clip{28, 0, 0, 2, 1, 9, 3};
        // Success is 0 here and refusal -1, unlike ClipView, where 1 is success and 0 refusal.
        ASSERT_EQ(ClipViewOwnBuffer(img->Info(), &clip), 0) << f.name;
        const tagVUMIMAGEINFO& r = *img->Info();
        EXPECT_EQ(r.lWidth, 6);
        EXPECT_EQ(r.lHeight, 3);
        // The width of 9 was cut to 8 - 2 = 6, and the lines are laid out anew for it: gray needs
        // 48 bits, so 8 bytes, and colour 144 bits, so 20 bytes instead of the former 24.
        EXPECT_EQ(r.lSync, ((6 * 8 * f.spp + 31) & ~31) / 8);
        EXPECT_EQ(r.tImageSize, static_cast<uint32_t>(r.lSync * 3));
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                for (int k = 0; k < f.spp; ++k) {
                    ASSERT_EQ(sample(r, x, y, k), sample(*before->Info(), x + 2, y + 1, k)) << f.name;
                }
            }
        }
    }
    // Each entry breaks one condition: a target offset other than 0, a format that cannot be
    // cropped in place, or a start outside the source. The width is checked afterwards because a
    // refusal must not leave the record half changed.
    const struct {
        const char* name;
        Format format;
        tagCLIPVIEWINFO clip;
    } refused[] = {
        {"target x not 0", kGray, {28, 1, 0, 0, 0, 2, 2}},
        {"1-bit", kBit, {28, 0, 0, 0, 0, 2, 2}},
        {"line-order colour", kPlanes, {28, 0, 0, 0, 0, 2, 2}},
        {"source outside", kGray, {28, 0, 0, 8, 0, 2, 2}},
    };
    for (const auto& c : refused) {
        std::unique_ptr<CImageInfo> img(noise(c.format, 8, 5, 3));
        tagCLIPVIEWINFO clip = c.clip;
        EXPECT_EQ(ClipViewOwnBuffer(img->Info(), &clip), -1) << c.name;
        EXPECT_EQ(img->Info()->lWidth, 8) << c.name;
    }
}
