/*
 * Tests the global CImg family, with 1-bit, gray and two 24-bit layouts, by writing a few known
 * pixels and reading back values, bytes and classes. Create makes an image with its own buffer,
 * while Set wraps memory that the caller keeps and that must outlive the wrapper. Both return raw
 * pointers, as do the conversions, and results that are kept go into an ImgPtr. The pixel tests
 * establish put and get against raw bytes; the later tests on conversion, adding, cutting and
 * scaling rely on those two.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "VumIp/Img2.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"

namespace {

using ImgPtr = std::unique_ptr<::CImg>;
using Set = ::CImg::tagIMGSET;

// The braces fill the record by position, so their order must follow the declaration of tagIMGSET.
// A stride of 0 lets Create choose the smallest one, but Set refuses it.
Set geometry(int32_t w, int32_t h, int32_t bpp, int32_t pixelorder = 0, int32_t sync = 0,
             uint8_t* img = nullptr, int32_t xdpi = 300, int32_t ydpi = 300) {
    return Set{img, w, h, sync, xdpi, ydpi, bpp, pixelorder};
}

ImgPtr create(const Set& s) {
    return ImgPtr(::CImg::Create(s));
}

ImgPtr cleared(const Set& s) {
    ImgPtr img = create(s);
    if (img) {
        // Stride times height covers a line-order image as well, because its stride spans all
        // three planes.
        std::memset(img->img(), 0, static_cast<size_t>(img->sync()) * static_cast<size_t>(img->height()));
    }
    return img;
}

std::vector<uint8_t> bytes(const ::CImg& img) {
    // Padding bytes are included, so comparing two results also shows stray writes beyond the
    // width.
    return std::vector<uint8_t>(img.img(), img.img() + static_cast<size_t>(img.sync()) * img.height());
}

enum class Kind { Binary, Gray, Color, Color2, None };

// A dynamic_cast also succeeds for a base of the object's class, so the order of these tests
// decides the answer wherever one class derives from another. An object that matches none of them
// counts as Binary.
Kind kindOf(const ::CImg* img) {
    if (img == nullptr) {
        return Kind::None;
    }
    if (dynamic_cast<const CColorImg2*>(img) != nullptr) {
        return Kind::Color2;
    }
    if (dynamic_cast<const CColorImg*>(img) != nullptr) {
        return Kind::Color;
    }
    return dynamic_cast<const CGrayImg*>(img) != nullptr ? Kind::Gray : Kind::Binary;
}

// minSync is the smallest stride for the 10-pixel width used by the test, and is not looked at
// when kind is None.
struct CreateCase {
    int32_t bpp;
    int32_t pixelorder;
    Kind kind;
    int32_t minSync;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter in place of a raw byte dump.
void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.bpp << " bits, order " << c.pixelorder;
}

class ImgCreate : public ::testing::TestWithParam<CreateCase> {};

TEST_P(ImgCreate, ClassAndMinimumSyncFollowTheDepth) {
    const CreateCase& c = GetParam();
    ImgPtr made = create(geometry(10, 4, c.bpp, c.pixelorder));
    EXPECT_EQ(kindOf(made.get()), c.kind);
    // Four lines of 64 bytes exceed the largest minimum of 30, so one buffer serves every depth
    // and shows that Set keeps a wider stride.
    std::vector<uint8_t> memory(64 * 4, 0x11);
    ImgPtr wrapped(::CImg::Set(geometry(10, 4, c.bpp, c.pixelorder, 64, memory.data())));
    EXPECT_EQ(kindOf(wrapped.get()), c.kind);
    // For an unsupported depth both pointers are null, so the test must stop before it uses them.
    if (c.kind == Kind::None) {
        return;
    }
    EXPECT_EQ(made->sync(), c.minSync);
    EXPECT_TRUE(made->ownsBuffer());
    EXPECT_EQ(wrapped->img(), memory.data());
    EXPECT_EQ(wrapped->sync(), 64);
    EXPECT_FALSE(wrapped->ownsBuffer());
    Set described{};
    made->imgset(described);
    EXPECT_EQ(described.pixelorder, 0);  // also for a line-order image
    EXPECT_EQ(described.bpp, c.bpp);
    EXPECT_EQ(described.sync, c.minSync);
}

// Ten pixels need 10 bits, rounded up to 2 bytes, then 10 bytes in gray and 30 in colour. In line
// order the 30 are three planes of 10.
INSTANTIATE_TEST_SUITE_P(Depths, ImgCreate,
                         ::testing::Values(CreateCase{1, 0, Kind::Binary, 2},
                                           CreateCase{8, 0, Kind::Gray, 10},
                                           CreateCase{24, 0, Kind::Color, 30},
                                           CreateCase{24, 1, Kind::Color2, 30},
                                           CreateCase{16, 0, Kind::None, 0}));

// Plain tests can share the suite name, since the parameterised ones are registered as
// Depths/ImgCreate.
TEST(ImgCreate, CopiesTheSourceAndRefusesBadRecords) {
    // Twelve bytes per line leave two of padding after the 10 pixels; the copy must keep both the
    // stride and the padding.
    std::vector<uint8_t> src(12 * 3);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(i);
    }
    ImgPtr copy = create(geometry(10, 3, 8, 0, 12, src.data()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->img(), src.data());
    EXPECT_EQ(bytes(*copy), src);

    EXPECT_FALSE(::CImg::Set(geometry(10, 3, 8, 0, 12, nullptr)));
    EXPECT_FALSE(::CImg::Set(geometry(10, 3, 8, 0, 0, src.data())));
    EXPECT_FALSE(::CImg::Set(geometry(10, 3, 24, 0, 12, src.data())));  // lines shorter than 10 pixels
    EXPECT_FALSE(create(geometry(0, 3, 8)));
    EXPECT_FALSE(create(geometry(10, -1, 8)));
}

TEST(ImgCreate, MissingMemoryGivesNull) {
    for (int ok : {0, 1}) {  // the object, then its buffer
        // The argument is the number of allocations that still succeed. With 1 the object exists
        // but its buffer does not, and Create must still answer null and not throw.
        ztq::test::FailAllocationsAfter fail(ok);
        EXPECT_FALSE(create(geometry(10, 3, 8))) << ok;
    }
}

struct PixelCase {
    int32_t bpp;
    int32_t pixelorder;
    uint32_t value;                 // written at (1, 1)
    uint32_t read;                  // get(1, 1) afterwards
    std::vector<size_t> offsets;    // bytes of line 1 that change
    std::vector<uint8_t> expected;  // their values
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.bpp << " bits, order " << c.pixelorder;
}

class ImgPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(ImgPixels, PutGetAndTheEdges) {
    const PixelCase& c = GetParam();
    ImgPtr img = cleared(geometry(10, 3, c.bpp, c.pixelorder));
    ASSERT_TRUE(img);
    const std::vector<uint8_t> before = bytes(*img);
    // Each point is one step outside a different edge. At 1 bit, x = 10 still falls inside the
    // line's second byte, so the limit has to be checked in pixels, not bytes.
    for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 3}}) {
        img->put(x, y, 0xFFFFFF);
        EXPECT_EQ(img->get(x, y), 0u);
        // In gray and colour a zero pixel is black at threshold 255, so false here shows that the
        // position was rejected and not read as 0.
        EXPECT_FALSE(img->black(x, y, 255));
    }
    EXPECT_EQ(bytes(*img), before);

    img->put(1, 1, c.value);
    EXPECT_EQ(img->get(1, 1), c.read);
    std::vector<uint8_t> after = before;
    for (size_t i = 0; i < c.offsets.size(); ++i) {
        // Starting from the earlier bytes and changing just the listed ones makes the comparison
        // fail on any other write.
        after[static_cast<size_t>(img->sync()) + c.offsets[i]] = c.expected[i];
    }
    EXPECT_EQ(bytes(*img), after);
}

// Gray keeps the low byte of the value, so 0x1234 becomes 0x34. Colour puts the low byte first:
// pixel 1 occupies bytes 3 to 5, or one byte in each 10-byte plane at 1, 11 and 21.
INSTANTIATE_TEST_SUITE_P(
    Depths, ImgPixels,
    ::testing::Values(PixelCase{1, 0, 7, 1, {0}, {0x40}}, PixelCase{8, 0, 0x1234, 0x34, {1}, {0x34}},
                      PixelCase{24, 0, 0x332211, 0x332211, {3, 4, 5}, {0x11, 0x22, 0x33}},
                      PixelCase{24, 1, 0x332211, 0x332211, {1, 11, 21}, {0x11, 0x22, 0x33}}));

TEST(ImgPixels, BinaryBitsAreMostSignificantFirst) {
    ImgPtr img = cleared(geometry(10, 1, 1));
    img->put(0, 0, 1);
    EXPECT_EQ(img->img()[0], 0x80);
    // Pixel 9 is bit 1 of byte 1, counted from the top: 0x80 >> 1 = 0x40.
    img->put(9, 0, 1);
    EXPECT_EQ(img->img()[1], 0x40);
    img->put(0, 0, 0);
    EXPECT_EQ(img->img()[0], 0x00);
}

TEST(ImgPixels, BlackTestsReadTheGreenComponent) {
    ImgPtr bin = cleared(geometry(4, 1, 1));
    bin->put(0, 0, 1);
    EXPECT_TRUE(bin->black(0, 0, 0));  // the threshold is ignored
    EXPECT_FALSE(bin->black(1, 0, 255));

    ImgPtr gray = cleared(geometry(4, 1, 8));
    gray->put(0, 0, 99);
    // The comparison is strict: 99 is black below a threshold of 100 but not at 99.
    EXPECT_TRUE(gray->black(0, 0, 100));
    EXPECT_FALSE(gray->black(0, 0, 99));

    for (int32_t order : {0, 1}) {
        ImgPtr color = cleared(geometry(4, 1, 24, order));
        // The mean of the components is 203, so a test on the average would call this pixel
        // bright; the second pixel, with a mean of 85, would go wrong the other way.
        color->put(0, 0, 0xFF63FF);  // green 99, red and blue bright
        EXPECT_TRUE(color->black(0, 0, 100)) << order;
        color->put(1, 0, 0x00FF00);  // green bright, others dark
        EXPECT_FALSE(color->black(1, 0, 100)) << order;
    }
}

// A 4 x 2 line-order image whose pixel (x, y) is (10x + y, 100 + 10x + y, 200 + x + y).
struct PlanarFixture {
    // info points into memory, so a copied fixture would still refer to the original's pixels.
    std::vector<uint8_t> memory;
    tagVUMIMAGEINFO info{};

    // Two lines of three 5-byte planes take 30 bytes. Each plane has one padding byte after its 4
    // pixels, so code that confuses width with stride reads wrong values.
    PlanarFixture() : memory(2 * 3 * 5, 0) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t* line = memory.data() + y * 15;
                line[x] = static_cast<uint8_t>(10 * x + y);
                line[5 + x] = static_cast<uint8_t>(100 + 10 * x + y);
                line[10 + x] = static_cast<uint8_t>(200 + x + y);
            }
        }
        info.ulSize = Vum::kImageInfoSize;
        info.lpImage = memory.data();
        info.lWidth = 4;
        info.lHeight = 2;
        // In this record the stride is that of one plane, whereas the converted set counts the
        // full line, 3 x 5 = 15.
        info.lSync = 5;
        info.lBps = 8;
        info.lSpp = 3;
        info.dwRGBOrder = Vum::LINE_ORDER;
        info.lXResolution = 300;
        info.lYResolution = 200;
    }
    static uint32_t pixel(int x, int y) {
        // Red sits in the low byte: pixel (3, 1) is 31, 131, 204, which packs to 0xCC831F.
        return static_cast<uint32_t>(10 * x + y) | static_cast<uint32_t>(100 + 10 * x + y) << 8 |
               static_cast<uint32_t>(200 + x + y) << 16;
    }
};

TEST(ImgConvert, LineOrderRecordsWrapIntoPlanes) {
    PlanarFixture f;
    Set set{};
    Convert_VUMIMAGEINFOtoIMGSET(&f.info, set);
    EXPECT_EQ(set.img, f.memory.data());
    EXPECT_EQ(set.pixelorder, 1);
    EXPECT_EQ(set.sync, 15);
    EXPECT_EQ(set.bpp, 24);
    EXPECT_EQ(set.xdpi, 300);
    EXPECT_EQ(set.ydpi, 200);

    Set untouched = set;
    // A null record must leave the target as it was.
    Convert_VUMIMAGEINFOtoIMGSET(nullptr, untouched);
    EXPECT_EQ(std::memcmp(&untouched, &set, sizeof set), 0);

    tagVUMIMAGEINFO gray = f.info;
    gray.lSpp = 1;
    gray.dwRGBOrder = Vum::PIXEL_ORDER;
    // With one sample the stride is taken over unchanged, since there are no planes to add up.
    Convert_VUMIMAGEINFOtoIMGSET(&gray, set);
    EXPECT_EQ(set.pixelorder, 0);
    EXPECT_EQ(set.sync, 5);
    EXPECT_EQ(set.bpp, 8);
}

TEST(ImgConvert, LineOrderImageConvertsItsPlanes) {
    PlanarFixture f;
    Set set{};
    Convert_VUMIMAGEINFOtoIMGSET(&f.info, set);
    ImgPtr planar(::CImg::Set(set));
    ASSERT_EQ(kindOf(planar.get()), Kind::Color2);
    EXPECT_EQ(planar->get(3, 1), PlanarFixture::pixel(3, 1));

    ImgPtr merged(planar->color());
    ASSERT_EQ(kindOf(merged.get()), Kind::Color);
    ImgPtr gray(planar->gray());
    ASSERT_EQ(kindOf(gray.get()), Kind::Gray);
    // A pixel becomes 1 when its green value lies below the threshold. At 121, pixel (2, 0) with
    // 120 turns black and (2, 1) with 121 does not.
    ImgPtr bin(planar->binary(121));
    ASSERT_EQ(kindOf(bin.get()), Kind::Binary);
    ImgPtr copy(planar->clone());
    ASSERT_EQ(kindOf(copy.get()), Kind::Color2);
    // A clone keeps the plane layout, but a cutout of a line-order image comes back as CColorImg,
    // so callers must not assume the same class.
    ImgPtr part(planar->cutout(1, 1, 2, 1));
    ASSERT_EQ(kindOf(part.get()), Kind::Color);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(merged->get(x, y), PlanarFixture::pixel(x, y));
            EXPECT_EQ(copy->get(x, y), PlanarFixture::pixel(x, y));
            EXPECT_EQ(gray->get(x, y), static_cast<uint32_t>(100 + 10 * x + y));
            EXPECT_EQ(bin->get(x, y), 121 > 100 + 10 * x + y ? 1u : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(part->get(0, 0), PlanarFixture::pixel(1, 1));
    EXPECT_EQ(part->get(1, 0), PlanarFixture::pixel(2, 1));
}

TEST(ImgConvert, ConversionsByDepth) {
    ImgPtr gray = cleared(geometry(3, 2, 8));
    gray->put(2, 1, 77);
    ImgPtr color(gray->color());
    ASSERT_EQ(kindOf(color.get()), Kind::Color);
    // Gray 77 is 0x4D, repeated in all three components.
    EXPECT_EQ(color->get(2, 1), 0x4D4D4Du);
    // Unsupported conversions return null, so a caller has to test the result before use.
    EXPECT_EQ(gray->binary(128), nullptr);

    ImgPtr bin = cleared(geometry(3, 2, 1));
    bin->put(1, 1, 1);
    EXPECT_EQ(bin->gray(), nullptr);
    EXPECT_EQ(bin->color(), nullptr);
    ImgPtr binCopy(bin->binary(0));
    ASSERT_EQ(kindOf(binCopy.get()), Kind::Binary);
    EXPECT_EQ(bytes(*binCopy), bytes(*bin));

    color->put(0, 0, 0x00FF00);
    ImgPtr grayAgain(color->gray());
    // Gray is taken from the green component alone, hence the full 0xFF for pure green.
    EXPECT_EQ(grayAgain->get(0, 0), 0xFFu);
    EXPECT_EQ(grayAgain->get(2, 1), 77u);
    EXPECT_EQ(grayAgain->sync(), 3);
}

TEST(ImgAdd, BandsFillTheImageAndAreCountedWhole) {
    ImgPtr page = cleared(geometry(10, 60, 8));
    ImgPtr band = cleared(geometry(10, 100, 8));
    for (int32_t y = 0; y < 100; ++y) {
        band->put(0, y, static_cast<uint32_t>(y + 1));
    }
    // The first 60 of the 100 lines fit and the rest are dropped, yet the counter advances by 100.
    // The second add therefore starts past the end and writes nothing.
    page->add(band.get());
    EXPECT_EQ(page->appendedLines(), 100);
    EXPECT_EQ(page->get(0, 0), 1u);
    EXPECT_EQ(page->get(0, 59), 60u);
    const std::vector<uint8_t> full = bytes(*page);
    page->add(band.get());
    EXPECT_EQ(page->appendedLines(), 200);
    EXPECT_EQ(bytes(*page), full);
}

TEST(ImgAdd, BandsAreConvertedToTheImagesKind) {
    ImgPtr gray = cleared(geometry(4, 3, 8));
    ImgPtr colorBand = cleared(geometry(4, 1, 24));
    colorBand->put(2, 0, 0x112233);
    gray->add(colorBand.get());
    gray->add(colorBand.get());
    EXPECT_EQ(gray->get(2, 1), 0x22u);
    EXPECT_EQ(gray->appendedLines(), 2);

    ImgPtr bin = cleared(geometry(4, 1, 1));
    gray->add(bin.get());  // no binary-to-gray conversion: nothing added
    EXPECT_EQ(gray->appendedLines(), 2);

    ImgPtr planar = cleared(geometry(4, 2, 24, 1));
    ImgPtr grayBand = cleared(geometry(4, 1, 8));
    grayBand->put(3, 0, 0x40);
    // The gray band is converted to colour first, so 0x40 must arrive in each of the three planes.
    planar->add(grayBand.get());
    planar->add(grayBand.get());
    EXPECT_EQ(planar->get(3, 1), 0x404040u);
    EXPECT_EQ(planar->get(2, 1), 0u);

    bin->add(gray.get());
    EXPECT_EQ(bin->appendedLines(), 0);
}

TEST(ImgCutout, TakesTheRectangleAtItsPlace) {
    for (int32_t bpp : {1, 8, 24}) {
        ImgPtr img = cleared(geometry(12, 5, bpp));
        // Column 9 lies inside a byte at 1 bit per pixel, so the cutout has to shift bits and
        // cannot copy whole bytes.
        img->put(9, 3, 0x010101);
        img->put(10, 4, 0x010101);
        ImgPtr part(img->cutout(9, 3, 3, 2));
        ASSERT_TRUE(part) << bpp;
        EXPECT_EQ(part->width(), 3);
        EXPECT_EQ(part->height(), 2);
        EXPECT_EQ(part->get(0, 0), 0x010101u & (bpp == 1 ? 1u : bpp == 8 ? 0xFFu : 0xFFFFFFu)) << bpp;
        EXPECT_EQ(part->get(1, 1), part->get(0, 0)) << bpp;
        EXPECT_EQ(part->get(1, 0), 0u) << bpp;
        EXPECT_FALSE(img->cutout(10, 3, 3, 2)) << bpp;  // past the right edge
        EXPECT_FALSE(img->cutout(0, -1, 3, 2)) << bpp;
    }
}

TEST(ImgRect, FindsTheBlackExtent) {
    ImgPtr img = create(geometry(8, 6, 8));
    std::memset(img->img(), 255, 8 * 6);
    Vum::tagPOINT pts[4] = {{-5, -5}, {-5, -5}, {-5, -5}, {-5, -5}};
    Vum::tagRECT r{};
    EXPECT_EQ(img->rect(r, pts), 0);
    // With no black pixel the running limits keep their starting values: minimum fields at the
    // width or height, maximum fields at -1. A caller can recognise this by left being greater
    // than right.
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{8, -1, -1, 6}));
    EXPECT_EQ(pts[0].x, -5);

    img->put(5, 1, 0);
    img->put(2, 3, 127);
    img->put(6, 4, 10);
    img->put(3, 4, 128);  // not black at 128
    // The black pixels are (5, 1), (2, 3) and (6, 4). The points then give the leftmost, lowest,
    // rightmost and topmost of them, in the same order as the four fields.
    img->rect(r, pts);
    // Stored as left, bottom, right, top.
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{2, 4, 6, 1}));
    EXPECT_EQ(pts[0].x, 2);
    EXPECT_EQ(pts[0].y, 3);
    EXPECT_EQ(pts[1].x, 6);
    EXPECT_EQ(pts[1].y, 4);
    EXPECT_EQ(pts[2].x, 6);
    EXPECT_EQ(pts[3].x, 5);
    EXPECT_EQ(pts[3].y, 1);
}

TEST(ImgResolution, KeepsTheLowerResolution) {
    // The width scales by 300 / 600 from 8 to 4. Column 3 then reads source column 6, which shows
    // that pixels are picked and not averaged.
    ImgPtr wide = cleared(geometry(8, 2, 8, 0, 0, nullptr, 600, 300));
    for (int32_t x = 0; x < 8; ++x) {
        wide->put(x, 1, static_cast<uint32_t>(x));
    }
    ImgPtr narrow(wide->rivise_resolution());
    ASSERT_EQ(kindOf(narrow.get()), Kind::Gray);
    EXPECT_EQ(narrow->width(), 4);
    EXPECT_EQ(narrow->height(), 2);
    EXPECT_EQ(narrow->xdpi(), 300);
    EXPECT_EQ(narrow->get(3, 1), 6u);

    // Here the height shrinks, 9 x 200 / 300 = 6, and the plane layout must be kept.
    ImgPtr tall = cleared(geometry(2, 9, 24, 1, 0, nullptr, 200, 300));
    tall->put(1, 7, 0x0A0B0C);  // result row 5 reads source row 5 x 300 / 200 = 7
    ImgPtr shorter(tall->rivise_resolution());
    ASSERT_EQ(kindOf(shorter.get()), Kind::Color2);
    EXPECT_EQ(shorter->height(), 6);
    EXPECT_EQ(shorter->ydpi(), 200);
    EXPECT_EQ(shorter->get(1, 5), 0x0A0B0Cu);

    // With equal resolutions the result is a separate image with identical bytes.
    ImgPtr same(narrow->rivise_resolution());
    EXPECT_EQ(bytes(*same), bytes(*narrow));
}

TEST(ImgMisc, ReversPastAndPointerChange) {
    ImgPtr gray = cleared(geometry(3, 1, 8));
    gray->put(1, 0, 0x0F);
    gray->revers();
    EXPECT_EQ(gray->get(0, 0), 0xFFu);
    EXPECT_EQ(gray->get(1, 0), 0xF0u);
    ImgPtr bin = cleared(geometry(3, 1, 1));
    // Inversion leaves a 1-bit image unchanged, unlike a gray one.
    bin->revers();
    EXPECT_EQ(bin->get(0, 0), 0u);
    EXPECT_EQ(gray->past(0, 0, bin.get()), kDetectUnhandled);

    uint8_t* own = gray->img();
    // A null pointer is ignored, so the image keeps the buffer it has.
    gray->change_pImg(nullptr);
    EXPECT_EQ(gray->img(), own);
    std::vector<uint8_t> a(3, 1);
    std::vector<uint8_t> b(3, 2);
    ImgPtr wrap(::CImg::Set(geometry(3, 1, 8, 0, 3, a.data())));
    // The wrapper now reads from b. Both vectors are declared before it and so outlive it.
    wrap->change_pImg(b.data());
    EXPECT_EQ(wrap->get(0, 0), 2u);
}

}  // namespace
