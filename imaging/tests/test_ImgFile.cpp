// CImgFile and save_bmp: raw dumps, header files, BMP files and PDF pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "TempDir.h"
#include "TextRender.h"
#include "core/ImgFile.h"
#include "support/ImgBytes.h"

namespace fs = std::filesystem;
using Vum::Rastro::CImgFile;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::TempDir;

namespace {

// An image whose byte at (plane line, offset) is value(line, offset).
CImgFile makeImage(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp, uint32_t order,
                   int32_t dpi, const std::function<uint8_t(int32_t, int32_t)>& value) {
    CImgFile img;
    EXPECT_TRUE(img.createImg(width, height, sync, bps, spp, order, dpi, dpi));
    Vum::tagIMAGEINFO& i = info(img);
    for (uint32_t n = 0; n < i.tImageSize; ++n) {
        i.lpImage[n] =
            value(static_cast<int32_t>(n / uint32_t(sync)), static_cast<int32_t>(n % uint32_t(sync)));
    }
    return img;
}

uint8_t pattern(int32_t line, int32_t offset) {
    return static_cast<uint8_t>(line * 37 + offset * 11 + 1);
}

// Each char goes through uint8_t first, because a signed char of 0xF9 would otherwise spread ones
// over the upper bytes. F9 FF FF FF reads as 0xFFFFFFF9, which equals uint32_t(-7). The result
// doesn't depend on the host's byte order.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

uint32_t le16(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

// Overwrites four bytes in place, lowest byte first, and leaves the length alone. The string must
// already reach at + 4.
void setLe32(std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        s[at + k] = static_cast<char>(v >> (8 * k));
    }
}

// Touches two bytes and no more, so a 16-bit field can be changed without disturbing its
// neighbours, such as the BMP compression field at 30 when the depth at 28 is set.
void setLe16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// lpImage is left out on purpose: a loaded record has a different pointer or none, so callers
// check it themselves. EXPECT instead of ASSERT lets one run report every field that differs.
void expectSameHeader(const Vum::tagIMAGEINFO& a, const Vum::tagIMAGEINFO& b) {
    EXPECT_EQ(a.ulSize, b.ulSize);
    EXPECT_EQ(a.lXpos, b.lXpos);
    EXPECT_EQ(a.lYpos, b.lYpos);
    EXPECT_EQ(a.lWidth, b.lWidth);
    EXPECT_EQ(a.lHeight, b.lHeight);
    EXPECT_EQ(a.lSync, b.lSync);
    EXPECT_EQ(a.tImageSize, b.tImageSize);
    EXPECT_EQ(a.lBps, b.lBps);
    EXPECT_EQ(a.lSpp, b.lSpp);
    EXPECT_EQ(a.ulRGBOrder, b.ulRGBOrder);
    EXPECT_EQ(a.lXResolution, b.lXResolution);
    EXPECT_EQ(a.lYResolution, b.lYResolution);
}

}  // namespace

TEST(ImgFile, RawDumpIsHeaderAndPixelsAndLoadsBack) {
    TempDir dir;
    const std::string path = dir / "page000.vum";
    CImgFile img = makeImage(10, 2, 12, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    // Positions that are not zero, one of them negative, show that the dump keeps them and their
    // sign.
    info(img).lXpos = 5;
    info(img).lYpos = -7;
    ASSERT_TRUE(img.saveVum(path.c_str()));

    const std::string file = ztq::test::readFile(path);
    // 52 bytes of header plus two rows of 12 bytes make 76.
    ASSERT_EQ(file.size(), 76u);
    // The header is thirteen 32-bit little-endian words. Word 1 must be 0, word 3 holds -7 as
    // 0xFFFFFFF9, and word 7 is the pixel size, 2 x 12 = 24. Changing the order or width of a word
    // makes existing dumps unreadable.
    const uint32_t words[13] = {52, 0, 5, uint32_t(-7), 10, 2, 12, 24, 8, 1, 0, 300, 300};
    for (size_t w = 0; w < 13; ++w) {
        EXPECT_EQ(le32(file, 4 * w), words[w]) << "word " << w;
    }
    EXPECT_EQ(std::memcmp(file.data() + 52, info(img).lpImage, 24), 0);

    CImgFile back;
    ASSERT_TRUE(back.loadVum(path.c_str()));
    expectSameHeader(info(back), info(img));
    // The loaded image must have its own buffer: equal bytes at a different address.
    EXPECT_NE(info(back).lpImage, info(img).lpImage);
    EXPECT_EQ(bytes(back), bytes(img));

    EXPECT_TRUE(img.compVum(path.c_str()));
    // One flipped bit in the last of the 24 bytes has to be noticed, so the comparison must run to
    // the very end. The second XOR restores the byte. Without it the resolution check below would
    // fail on the pixels and prove nothing about the header.
    info(img).lpImage[23] ^= 1;
    EXPECT_FALSE(img.compVum(path.c_str()));
    info(img).lpImage[23] ^= 1;
    info(img).lYResolution = 600;
    EXPECT_FALSE(img.compVum(path.c_str()));
}

// compVum compares the common lines: a dump of the first lines matches the taller image.
TEST(ImgFile, CompVumComparesTheCommonLines) {
    TempDir dir;
    const std::string path = dir / "short.vum";
    // pattern depends on line and offset alone, so the 24 bytes of this image equal the first 24
    // of the 60 bytes in the five-line image. The heights and image sizes in the two headers
    // differ, and compVum must still accept them.
    CImgFile top = makeImage(10, 2, 12, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    ASSERT_TRUE(top.saveVum(path.c_str()));
    CImgFile tall = makeImage(10, 5, 12, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    EXPECT_TRUE(tall.compVum(path.c_str()));
    EXPECT_FALSE(tall.compVum((dir / "missing.vum").c_str()));
}

TEST(ImgFile, CompressedStreamDumpLoadsBack) {
    TempDir dir;
    const std::string path = dir / "stream.vum";
    CImgFile img;
    // The buffer holds exactly the five bytes copied next. They begin with the JPEG start marker
    // FF D8 but are no decodable picture, so saving and loading must carry a stream as plain bytes
    // without parsing it.
    ASSERT_TRUE(img.createJpg(100, 8, 3, 200, 200, 5));
    std::memcpy(info(img).lpImage, "\xFF\xD8\x01\x02\x03", 5);
    ASSERT_TRUE(img.saveVum(path.c_str()));
    CImgFile back;
    ASSERT_TRUE(back.loadVum(path.c_str()));
    expectSameHeader(info(back), info(img));
    EXPECT_EQ(bytes(back), bytes(img));
}

TEST(ImgFile, SaveVumRefusesAnEmptyImageOrAnUnwritablePath) {
    TempDir dir;
    CImgFile empty;
    // The refusal has to come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(empty.saveVum((dir / "empty.vum").c_str()));
    EXPECT_FALSE(fs::exists(dir / "empty.vum"));
    CImgFile img = makeImage(4, 1, 4, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    // The directory "no" doesn't exist, and saveVum reports that as a failure instead of creating
    // it.
    EXPECT_FALSE(img.saveVum((dir / "no" / "such.vum").c_str()));
    EXPECT_FALSE(img.saveVum(nullptr));
}

// Damaged dumps are refused before anything is allocated, and leave the image empty.
TEST(ImgFile, LoadVumRefusesDamagedDumps) {
    TempDir dir;
    CImgFile img = makeImage(10, 2, 12, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    const std::string good = dir / "good.vum";
    ASSERT_TRUE(img.saveVum(good.c_str()));
    // The damage functions below patch this valid 76-byte dump by offset: 16 is the width, 20 the
    // height, 24 the row length, 28 the image size and 40 the colour order.
    const std::string dump = ztq::test::readFile(good);

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"header cut short", [](std::string& s) { s.resize(40); }},
        {"pixels cut short", [](std::string& s) { s.resize(75); }},
        // Geometry and size agree: only the file's length shows the lie.
        {"2 GB of rows, size to match",
         [](std::string& s) {
             // 40000 x 50000 is 2,000,000,000, which still fits a signed 32-bit number, so no
             // overflow check can catch this case. The loader has to compare the size with the
             // bytes really in the file.
             setLe32(s, 16, 40000);
             setLe32(s, 20, 50000);
             setLe32(s, 24, 40000);
             setLe32(s, 28, 2000000000u);
         }},
        {"4 GB of rows, size to match",
         [](std::string& s) {
             // 65536 x 65535 is 4,294,901,760: it fits an unsigned 32-bit number but not a signed
             // one. The product has to be formed in a type wide enough to hold it.
             setLe32(s, 16, 65536);
             setLe32(s, 20, 65535);
             setLe32(s, 24, 65536);
             setLe32(s, 28, 4294901760u);
         }},
        {"size disagrees with geometry", [](std::string& s) { setLe32(s, 28, 20); }},
        {"row shorter than the width", [](std::string& s) { setLe32(s, 24, 9); }},
        {"width 0", [](std::string& s) { setLe32(s, 16, 0); }},
        {"negative height", [](std::string& s) { setLe32(s, 20, uint32_t(-2)); }},
        {"stream header without bytes",
         [](std::string& s) {
             // A height and row length of -1 with order 3 describe a compressed stream, for which
             // rows x sync can't be checked. The size is then the one measure left, and 0 must be
             // refused.
             setLe32(s, 20, uint32_t(-1));
             setLe32(s, 24, uint32_t(-1));
             setLe32(s, 28, 0);
             setLe32(s, 40, 3);
         }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy of the valid dump, so a refusal can be traced to
        // that one damage.
        std::string damaged = dump;
        c.damage(damaged);
        const std::string path = dir / "damaged.vum";
        ztq::test::writeFile(path, damaged);
        // The target already holds a picture. That makes isNull below meaningful: a failed load
        // must drop the old image too, not leave it in place as if it had been loaded.
        CImgFile target = makeImage(4, 1, 4, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
        EXPECT_FALSE(target.loadVum(path.c_str())) << c.name;
        EXPECT_TRUE(target.isNull()) << c.name;
        EXPECT_EQ(info(target).tImageSize, 0u) << c.name;
    }
    CImgFile target;
    EXPECT_FALSE(target.loadVum((dir / "missing.vum").c_str()));
}

TEST(ImgFile, HeaderFileHoldsTheRecordAlone) {
    TempDir dir;
    const std::string path = dir / "page.inf";
    CImgFile img = makeImage(10, 2, 12, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    ASSERT_TRUE(CImgFile::saveImgInf(path.c_str(), &info(img)));
    const std::string file = ztq::test::readFile(path);
    // The file has the same 52-byte record as a full dump but no pixels after it, although word 7
    // still gives their size, 24.
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(le32(file, 0), 52u);
    EXPECT_EQ(le32(file, 4), 0u);
    EXPECT_EQ(le32(file, 28), 24u);

    Vum::tagIMAGEINFO back{};
    // A pointer that isn't null is planted here so that the check after loading proves loadImgInf
    // clears it. The buffer still belongs to img, and back merely borrows the address.
    back.lpImage = info(img).lpImage;
    ASSERT_TRUE(CImgFile::loadImgInf(path.c_str(), &back));
    EXPECT_EQ(back.lpImage, nullptr);
    expectSameHeader(back, info(img));

    // A record of zeros and a null pointer are both refused, and the zero record must not leave a
    // file behind.
    Vum::tagIMAGEINFO empty{};
    EXPECT_FALSE(CImgFile::saveImgInf((dir / "zero.inf").c_str(), &empty));
    EXPECT_FALSE(CImgFile::saveImgInf((dir / "null.inf").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(dir / "zero.inf"));
    // 51 bytes is one short of the record, the closest length that must fail.
    ztq::test::writeFile(dir / "short.inf", file.substr(0, 51));
    EXPECT_FALSE(CImgFile::loadImgInf((dir / "short.inf").c_str(), &back));
    EXPECT_FALSE(CImgFile::loadImgInf((dir / "missing.inf").c_str(), &back));
}

TEST(ImgFile, CalcSyncIsTheBmpRowLength) {
    struct Case {
        int32_t width;
        uint16_t bits;
        int32_t sync;
    };
    // Rows are rounded up to whole 4-byte units. 3 pixels of 24 bits are 9 bytes and give 12; 4
    // pixels are 12 bytes and stay 12; 33 single bits need 5 bytes and give 8. Width 0 gives 0,
    // while a negative width or a row too long for 32 bits gives -1.
    for (const Case c :
         {Case{3, 24, 12}, Case{4, 24, 12}, Case{1, 1, 4}, Case{33, 1, 8}, Case{10, 8, 12}, Case{4, 8, 4},
          Case{3, 4, 4}, Case{0, 8, 0}, Case{0x7FFFFFFF, 24, -1}, Case{-1, 8, -1}}) {
        EXPECT_EQ(CImgFile::calcSync(c.width, c.bits), c.sync) << c.width << " x " << c.bits;
    }
}

// 3 x 2 colour at 300 dpi: 12-byte rows (9 pixel bytes, 3 zero), bottom-up, B G R.
TEST(ImgFile, BmpOfAColourImage) {
    TempDir dir;
    const auto rgb = [](int32_t line, int32_t offset) {
        return static_cast<uint8_t>(16 * line + offset + 1);
    };
    CImgFile img = makeImage(3, 2, 9, 8, 3, Vum::PIXEL_ORDER, 300, rgb);
    const std::string path = dir / "c.bmp";
    ASSERT_TRUE(img.saveBmp(path.c_str()));
    const std::string f = ztq::test::readFile(path);
    // 14 bytes of file header and 40 of info header, no palette at 24 bits, then two rows of 12
    // bytes.
    ASSERT_EQ(f.size(), 54u + 24u);
    EXPECT_EQ(f.substr(0, 2), "BM");
    // Each entry is offset, field size and expected value. 78 is the whole file, 54 the start of
    // the pixels and 24 their size. 300 dpi is stored as pixels per metre: 300 / 0.0254 =
    // 11811.02, so 11811.
    const uint32_t fields[][3] = {{2, 4, 78},     {6, 4, 0},      {10, 4, 54}, {14, 4, 40}, {18, 4, 3},
                                  {22, 4, 2},     {26, 2, 1},     {28, 2, 24}, {30, 4, 0},  {34, 4, 24},
                                  {38, 4, 11811}, {42, 4, 11811}, {46, 4, 0},  {50, 4, 0}};
    for (const auto& [at, size, value] : fields) {
        EXPECT_EQ(size == 2 ? le16(f, at) : le32(f, at), value) << "offset " << at;
    }
    for (int32_t fileRow = 0; fileRow < 2; ++fileRow) {
        // The first row in the file is the last line of the picture. Its first pixel, 17 18 19 in
        // memory, must be stored as 19 18 17.
        const int32_t line = 1 - fileRow;
        const char* row = f.data() + 54 + 12 * fileRow;
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(uint8_t(row[3 * x]), rgb(line, 3 * x + 2));
            EXPECT_EQ(uint8_t(row[3 * x + 1]), rgb(line, 3 * x + 1));
            EXPECT_EQ(uint8_t(row[3 * x + 2]), rgb(line, 3 * x));
        }
        // The source rows are 9 bytes with no padding, so these three zeros must come from the
        // writer. Copying 12 bytes per row would pull in the next line's pixels.
        EXPECT_EQ(std::string(row + 9, 3), std::string(3, '\0'));
    }

    // The same picture in line order gives the same file; save_bmp from the buffer too.
    CImgFile planes = makeImage(3, 2, 4, 8, 3, Vum::LINE_ORDER, 300, [&](int32_t planeLine, int32_t x) {
        return x < 3 ? rgb(planeLine / 3, 3 * x + planeLine % 3) : uint8_t{0xEE};
    });
    ASSERT_TRUE(planes.saveBmp((dir / "planes.bmp").c_str()));
    EXPECT_EQ(ztq::test::readFile(dir / "planes.bmp"), f);
    // save_bmp takes the row length of the source, 9 here, not that of the file. It returns 0 for
    // success, unlike the bool of saveBmp.
    ASSERT_EQ(Vum::Rastro::save_bmp((dir / "raw.bmp").c_str(), info(img).lpImage, 3, 2, 300, 300, 24, 9), 0);
    EXPECT_EQ(ztq::test::readFile(dir / "raw.bmp"), f);
}

TEST(ImgFile, BmpPalettesOfGrayAndBinaryImages) {
    TempDir dir;
    CImgFile gray = makeImage(5, 3, 8, 8, 1, Vum::PIXEL_ORDER, 200, pattern);
    ASSERT_TRUE(gray.saveBmp((dir / "g.bmp").c_str()));
    const std::string g = ztq::test::readFile(dir / "g.bmp");
    // An 8-bit file carries 256 palette entries of 4 bytes between headers and pixels, so the
    // pixels start at 54 + 1024 = 1078.
    ASSERT_EQ(g.size(), 54u + 1024u + 3u * 8u);
    EXPECT_EQ(le32(g, 10), 1078u);
    EXPECT_EQ(le32(g, 46), 256u);
    EXPECT_EQ(le32(g, 38), 7874u);
    for (uint32_t i = 0; i < 256; ++i) {
        // Entries are stored blue, green, red, zero. Entry 5 reads as 0x00050505, so pixel values
        // stay gray levels.
        EXPECT_EQ(le32(g, 54 + 4 * i), i | i << 8 | i << 16);
    }
    // The first min(row length, lSync) bytes of the last line come first.
    EXPECT_EQ(g.substr(1078, 8), std::string(reinterpret_cast<const char*>(info(gray).lpImage + 16), 8));

    // Nine 1-bit pixels take 2 bytes in memory but 4 in the file. With a palette of two entries
    // the file is 54 + 8 + 8 = 70 bytes.
    CImgFile bin = makeImage(9, 2, 2, 1, 1, Vum::PIXEL_ORDER, 300, pattern);
    ASSERT_TRUE(bin.saveBmp((dir / "b.bmp").c_str()));
    const std::string b = ztq::test::readFile(dir / "b.bmp");
    ASSERT_EQ(b.size(), 54u + 8u + 2u * 4u);
    EXPECT_EQ(le32(b, 46), 2u);
    EXPECT_EQ(le32(b, 54), 0x00FFFFFFu);  // 0 white
    EXPECT_EQ(le32(b, 58), 0u);           // 1 black
    // Pixels begin at 62. The second line's two bytes come first and two zeros fill the row;
    // reading four bytes from the source would run past the end of its buffer.
    EXPECT_EQ(b.substr(62, 4),
              std::string(reinterpret_cast<const char*>(info(bin).lpImage + 2), 2) + std::string(2, '\0'));
}

// Each depth loads back with its pixels and resolutions (150 and 240 dpi included).
TEST(ImgFile, BmpRoundTrip) {
    TempDir dir;
    struct Case {
        int32_t width, bps, spp, dpi;
    };
    for (const Case c : {Case{3, 8, 3, 300}, Case{7, 8, 1, 150}, Case{13, 1, 1, 240}, Case{5, 8, 3, 600}}) {
        SCOPED_TRACE(std::to_string(c.bps * c.spp) + " bits at " + std::to_string(c.dpi));
        // The source has the shortest possible rows, while a loaded BMP keeps the padded ones: 9
        // against 12 bytes for three colour pixels, 2 against 4 for thirteen bits. The two images
        // therefore need their own strides below.
        const int32_t sync = Vum::Rastro::CImg::calcMinSync(c.width, c.bps, c.spp, Vum::PIXEL_ORDER);
        CImgFile img = makeImage(c.width, 3, sync, c.bps, c.spp, Vum::PIXEL_ORDER, c.dpi, pattern);
        const std::string path = dir / "r.bmp";
        ASSERT_TRUE(img.saveBmp(path.c_str()));
        // An image of another size, depth and resolution stands in the target, so a field that
        // loadBmp forgets to set would keep a wrong value.
        CImgFile back = makeImage(2, 2, 2, 8, 1, Vum::PIXEL_ORDER, 100, pattern);
        ASSERT_TRUE(back.loadBmp(path.c_str()));
        const Vum::tagIMAGEINFO& b = info(back);
        EXPECT_EQ(b.ulSize, 52u);
        EXPECT_EQ(b.lWidth, c.width);
        EXPECT_EQ(b.lHeight, 3);
        EXPECT_EQ(b.lSync, CImgFile::calcSync(c.width, uint16_t(c.bps * c.spp)));
        EXPECT_EQ(b.tImageSize, uint32_t(b.lSync) * 3u);
        EXPECT_EQ(b.lBps, c.bps);
        EXPECT_EQ(b.lSpp, c.spp);
        EXPECT_EQ(b.ulRGBOrder, Vum::PIXEL_ORDER);
        // The file stores whole pixels per metre, and 150 dpi is 5905.5 of them. 5905 converts
        // back to 149.99, so cutting off the fraction on both ways would return 149.
        EXPECT_EQ(b.lXResolution, c.dpi);
        EXPECT_EQ(b.lYResolution, c.dpi);
        for (int32_t y = 0; y < 3; ++y) {
            // Just the pixel bytes of a line are compared, since the padding has no counterpart in
            // the source.
            EXPECT_EQ(std::memcmp(b.lpImage + y * b.lSync, info(img).lpImage + y * sync, size_t(sync)), 0)
                << "line " << y;
        }
    }
}

TEST(ImgFile, LoadBmpReadsFourBitFiles) {
    TempDir dir;
    CImgFile gray = makeImage(6, 2, 8, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    ASSERT_TRUE(gray.saveBmp((dir / "g.bmp").c_str()));
    std::string f = ztq::test::readFile(dir / "g.bmp");
    // Six pixels of 4 bits take 3 bytes, padded to 4, so two rows need 8 of the 16 pixel bytes
    // present. The pixel offset still says 1078, so the loader must follow that field and not work
    // it out from a 16-entry palette.
    setLe16(f, 28, 4);  // rows of 4 bytes, the file holds more than enough
    ztq::test::writeFile(dir / "four.bmp", f);
    CImgFile back;
    ASSERT_TRUE(back.loadBmp((dir / "four.bmp").c_str()));
    EXPECT_EQ(info(back).lBps, 4);
    EXPECT_EQ(info(back).lSpp, 1);
    EXPECT_EQ(info(back).lSync, 4);
}

TEST(ImgFile, LoadBmpRefusesWhatItCannotRead) {
    TempDir dir;
    CImgFile img = makeImage(3, 2, 9, 8, 3, Vum::PIXEL_ORDER, 300, pattern);
    ASSERT_TRUE(img.saveBmp((dir / "good.bmp").c_str()));
    const std::string good = ztq::test::readFile(dir / "good.bmp");

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // The good file is 78 bytes with two 12-byte rows. A height of 3 needs 36 pixel bytes where 24
    // exist. The last offset, 0xFFFFFFF0, plus 24 would wrap to 8 in 32 bits and seem to lie
    // inside the file, so the range check needs wider arithmetic or a subtraction.
    const Case cases[] = {
        {"16 bits", [](std::string& s) { setLe16(s, 28, 16); }},
        {"32 bits", [](std::string& s) { setLe16(s, 28, 32); }},
        {"2 bits", [](std::string& s) { setLe16(s, 28, 2); }},
        {"compressed", [](std::string& s) { setLe32(s, 30, 1); }},
        {"not BM", [](std::string& s) { s[1] = 'A'; }},
        {"core header", [](std::string& s) { setLe32(s, 14, 12); }},
        {"width 0", [](std::string& s) { setLe32(s, 18, 0); }},
        {"height 0", [](std::string& s) { setLe32(s, 22, 0); }},
        {"top-down", [](std::string& s) { setLe32(s, 22, uint32_t(-2)); }},
        {"row past 32 bits", [](std::string& s) { setLe32(s, 18, 0x7FFFFFFF); }},
        {"rows past 2 GB", [](std::string& s) { setLe32(s, 22, 0x7FFFFFFF); }},
        {"more rows than the file", [](std::string& s) { setLe32(s, 22, 3); }},
        {"pixels cut short", [](std::string& s) { s.resize(s.size() - 1); }},
        {"headers cut short", [](std::string& s) { s.resize(50); }},
        {"pixel offset inside the headers", [](std::string& s) { setLe32(s, 10, 20); }},
        {"pixel offset past the end", [](std::string& s) { setLe32(s, 10, 0xFFFFFFF0u); }},
    };
    for (const Case& c : cases) {
        std::string damaged = good;
        c.damage(damaged);
        ztq::test::writeFile(dir / "bad.bmp", damaged);
        CImgFile target = makeImage(4, 1, 4, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
        EXPECT_FALSE(target.loadBmp((dir / "bad.bmp").c_str())) << c.name;
        EXPECT_TRUE(target.isNull()) << c.name;
    }
}

TEST(ImgFile, BmpWritersRefuseWhatTheyCannotWrite) {
    TempDir dir;
    const std::string path = dir / "x.bmp";
    CImgFile empty;
    EXPECT_FALSE(empty.saveBmp(path.c_str()));
    // Sixteen bits per sample is a valid image in memory but not one that saveBmp writes.
    CImgFile sixteen = makeImage(3, 2, 6, 16, 1, Vum::PIXEL_ORDER, 300, pattern);
    EXPECT_FALSE(sixteen.saveBmp(path.c_str()));
    CImgFile img = makeImage(3, 2, 9, 8, 3, Vum::PIXEL_ORDER, 300, pattern);
    // Five rows of 9 bytes would be 45, while the buffer holds 18. The writer has to check the
    // header against tImageSize before it reads, or it would run past the buffer.
    info(img).lHeight = 5;  // a header that no longer matches its buffer
    EXPECT_FALSE(img.saveBmp(path.c_str()));
    EXPECT_FALSE(fs::exists(path));

    // 64 bytes cover the largest case, 2 rows of 12. save_bmp gets no buffer length and can't
    // check it, so the caller must supply enough data.
    const std::vector<uint8_t> data(64, 0x55);
    struct Case {
        int32_t width, height;
        uint16_t bits;
        int32_t stride;
        const uint8_t* px;
    };
    // Each case spoils one argument: depth, height, width, stride or pointer. Stride 8 is one byte
    // less than three 24-bit pixels need.
    for (const Case c :
         {Case{3, 2, 16, 6, data.data()}, Case{3, 2, 32, 12, data.data()}, Case{3, 0, 8, 3, data.data()},
          Case{3, -2, 8, 3, data.data()}, Case{0, 2, 8, 3, data.data()}, Case{3, 2, 24, 8, data.data()},
          Case{3, 2, 8, 3, nullptr}}) {
        EXPECT_EQ(Vum::Rastro::save_bmp(path.c_str(), c.px, c.width, c.height, 300, 300, c.bits, c.stride),
                  -1)
            << c.width << " x " << c.height << " x " << c.bits;
    }
    EXPECT_FALSE(fs::exists(path));
    // The arguments are valid here, so -1 comes from the missing directory. The return value
    // doesn't tell the two kinds of failure apart.
    EXPECT_EQ(Vum::Rastro::save_bmp((dir / "no" / "x.bmp").c_str(), data.data(), 3, 2, 300, 300, 8, 3), -1);
}

TEST(ImgFile, SaveJpgWritesNothing) {
    TempDir dir;
    CImgFile img = makeImage(8, 8, 8, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    EXPECT_FALSE(img.saveJpg((dir / "x.jpg").c_str(), 80));
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
    // Unlike a failed load, a refused save must leave the picture in memory.
    EXPECT_FALSE(img.isNull());
}

namespace {

// Red on the left half, blue on the right, in the given colour order.
CImgFile redBlue(int32_t width, int32_t height, uint32_t order, int32_t dpi) {
    if (order == Vum::LINE_ORDER) {
        return makeImage(width, height, width, 8, 3, order, dpi, [&](int32_t planeLine, int32_t x) {
            const int32_t plane = planeLine % 3;
            const bool red = x < width / 2;
            return uint8_t((plane == 0 && red) || (plane == 2 && !red) ? 255 : 0);
        });
    }
    // Rows are three bytes per pixel. With width 300, offset 452 is pixel 150, sample 2: the first
    // blue pixel, so 255.
    return makeImage(width, height, width * 3, 8, 3, order, dpi, [&](int32_t, int32_t offset) {
        const int32_t sample = offset % 3;
        const bool red = offset / 3 < width / 2;
        return uint8_t((sample == 0 && red) || (sample == 2 && !red) ? 255 : 0);
    });
}

}  // namespace

TEST(ImgFile, SavePdfRefusals) {
    TempDir dir;
    CImgFile gray = makeImage(16, 16, 16, 8, 1, Vum::PIXEL_ORDER, 300, pattern);
    // The name must end in a form savePdf accepts; a valid image with a .tif name is refused.
    EXPECT_FALSE(gray.savePdf((dir / "page.tif").c_str(), false, 75, false, 0, 0));
    EXPECT_FALSE(gray.savePdf(nullptr, false, 75, false, 0, 0));

    struct Case {
        const char* name;
        int32_t width, height, sync, bps, spp;
    };
    // Row lengths are exact for the given width, depth and samples, so the refusals come from the
    // page size or pixel format and not from a broken header.
    for (const Case c : {Case{"11000 wide", 11000, 2, 11000, 8, 1}, Case{"10201 high", 2, 10201, 2, 8, 1},
                         Case{"16-bit gray", 4, 4, 8, 16, 1}, Case{"4-bit gray", 4, 4, 2, 4, 1},
                         Case{"16-bit colour", 4, 4, 24, 16, 3}, Case{"two samples", 4, 4, 8, 8, 2}}) {
        CImgFile img = makeImage(c.width, c.height, c.sync, c.bps, c.spp, Vum::PIXEL_ORDER, 300, pattern);
        EXPECT_FALSE(img.savePdf((dir / "x.pdf").c_str(), false, 75, false, 0, 0)) << c.name;
    }
    CImgFile empty;
    EXPECT_FALSE(empty.savePdf((dir / "x.pdf").c_str(), false, 75, false, 0, 0));
    // The checks above must all run before a document is created, or a partial PDF would be found
    // here.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Refusals of the framework: a file that cannot be created, then a page it refuses
    // (no resolution) after the document was opened; the document is closed each time.
    EXPECT_FALSE(gray.savePdf((dir / "no" / "x.pdf").c_str(), false, 75, false, 0, 0));
    CImgFile noDpi = makeImage(16, 16, 16, 8, 1, Vum::PIXEL_ORDER, 0, pattern);
    EXPECT_FALSE(noDpi.savePdf((dir / "nodpi.pdf").c_str(), false, 75, false, 0, 0));
    // Saving the same image again after two failures shows that neither left the PDF framework in
    // a state that blocks the next document.
    EXPECT_TRUE(gray.savePdf((dir / "after.pdf").c_str(), false, 75, false, 0, 0));
    EXPECT_TRUE(qlmc::test::qpdfCheck(dir / "after.pdf"));
}

// Colour in either order keeps red red; gray and 1-bit pages get their size from the dpi.
TEST(ImgFile, SavePdfWritesOnePage) {
    TempDir dir;
    struct Case {
        const char* name;
        CImgFile img;
        const char* size;
    };
    // All four pages are 2 x 1 inches, which is 144 x 72 points: 300 pixels at 150 dpi, 200 at 100
    // or 400 at 200. A resolution that was ignored would change the page size.
    Case cases[] = {
        {"pixel-order colour", redBlue(300, 150, Vum::PIXEL_ORDER, 150), "144 x 72"},
        {"line-order colour", redBlue(300, 150, Vum::LINE_ORDER, 150), "144 x 72"},
        {"gray",
         makeImage(200, 100, 200, 8, 1, Vum::PIXEL_ORDER, 100,
                   [](int32_t, int32_t x) { return uint8_t(x < 100 ? 0 : 255); }),
         "144 x 72"},
        {"1-bit",
         makeImage(400, 200, 50, 1, 1, Vum::PIXEL_ORDER, 200,
                   [](int32_t, int32_t x) { return uint8_t(x < 25 ? 0xFF : 0x00); }),
         "144 x 72"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so each save must also replace the PDF of the case before it.
        const fs::path pdf = dir / "page.pdf";
        ASSERT_TRUE(c.img.savePdf(pdf.c_str(), false, 90, false, 0, 0));
        std::string report;
        EXPECT_TRUE(qlmc::test::qpdfCheck(pdf, &report)) << report;
        EXPECT_EQ(qlmc::test::pageSizes(pdf), std::vector<std::string>{c.size});
        // At 72 dpi one rendered pixel is one point. The colour edge lies at x = 72 and the
        // samples at 30 and 110, far enough away that blur from JPEG or scaling doesn't reach
        // them.
        const qlmc::test::Raster r = qlmc::test::render(pdf, 1, 72);
        ASSERT_EQ(r.width, 144);
        ASSERT_EQ(r.height, 72);
        const uint8_t* left = r.at(30, 36);
        const uint8_t* right = r.at(110, 36);
        if (info(c.img).lSpp == 3) {
            // Limits instead of exact values leave room for JPEG loss and colour conversion.
            // Swapped red and blue channels would still fail by a wide margin.
            EXPECT_GT(left[0], 200);
            EXPECT_LT(left[1], 60);
            EXPECT_LT(left[2], 60);
            EXPECT_LT(right[0], 60);
            EXPECT_LT(right[1], 60);
            EXPECT_GT(right[2], 200);
        } else {
            // In the 1-bit case the set bits fill bytes 0 to 24, pixels 0 to 199, so a dark left
            // half proves that 1 is printed as black.
            EXPECT_LT(left[1], 60);  // black
            EXPECT_GT(right[1], 200);
        }
    }
}

// flagA asks for the smaller document, level is the JPEG quality.
TEST(ImgFile, SavePdfCompressionAndQuality) {
    TempDir dir;
    // The uneven texture gives the encoder detail to discard. On a flat page the file sizes
    // compared below could be too close to tell the settings apart.
    CImgFile img = makeImage(600, 600, 600, 8, 1, Vum::PIXEL_ORDER, 300, [](int32_t y, int32_t x) {
        return uint8_t((x * 7 + y * 13 + (x * y) % 29) & 0xFF);
    });
    const auto size = [&](const char* name, bool flagA, int level) {
        // Separate names keep a size from being read from an earlier file. If nothing was written,
        // file_size throws and the test fails.
        const fs::path pdf = dir / name;
        EXPECT_TRUE(img.savePdf(pdf.c_str(), flagA, level, false, 0, 0)) << name;
        return fs::file_size(pdf);
    };
    // The common reference. Each comparison changes one argument from it, either flagA or the
    // level.
    const auto normal = size("normal.pdf", false, 75);
    EXPECT_LT(size("high.pdf", true, 75), normal);
    EXPECT_LT(size("low.pdf", false, 10), normal);
    EXPECT_GT(size("best.pdf", false, 100), normal);
}

// With flagB the page gets a text layer in the language of valueA and valueB (2, 0:
// English); without it the language is not passed on.
TEST(ImgFile, SavePdfTextLayer) {
    TempDir dir;
    const ztq::test::GrayPage page =
        ztq::test::renderTextLine("IMAGE FILE TEST 2015", 2100, 480, 300, 24, 180, 270);
    // The callback receives line before offset, while page.at takes x before y. The rows have no
    // padding, so the offset is the x position.
    CImgFile img = makeImage(page.width, page.height, page.width, 8, 1, Vum::PIXEL_ORDER, 300,
                             [&](int32_t y, int32_t x) { return page.at(x, y); });
    ASSERT_TRUE(img.savePdf((dir / "ocr.pdf").c_str(), false, 75, true, 2, 0));
    EXPECT_TRUE(qlmc::test::qpdfCheck(dir / "ocr.pdf"));
    EXPECT_NE(qlmc::test::pdfText(dir / "ocr.pdf").find("IMAGE FILE TEST 2015"), std::string::npos)
        << qlmc::test::pdfText(dir / "ocr.pdf");

    // The same image and language values as before, so flagB alone decides about the text layer.
    // Spaces, line ends and form feeds are allowed because the text extraction may emit them for a
    // page with no text.
    ASSERT_TRUE(img.savePdf((dir / "plain.pdf").c_str(), false, 75, false, 2, 0));
    EXPECT_EQ(qlmc::test::pdfText(dir / "plain.pdf").find_first_not_of(" \n\f"), std::string::npos);
}
