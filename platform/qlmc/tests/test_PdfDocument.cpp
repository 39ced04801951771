// The PDF document calls as the page writers use them, checked with qpdf and poppler.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PdfTools.h"
#include "Qlmc.h"
#include "TempDir.h"
#include "TextRender.h"

namespace fs = std::filesystem;
using namespace qlmc::test;

namespace {

// A test image that owns its pixels; sync is the distance in bytes from one row to the next,
// padding included.
struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t sync = 0;
    int32_t kind = QLMC_KIND_GRAY8;
    std::vector<uint8_t> px;

    // The record borrows px: the Page must stay alive and its vector unchanged for as long as the
    // record is in use. Both axes get the same resolution.
    QLMCPAGE record(int32_t dpi) const {
        return QLMCPAGE{px.data(), sync, width, height, dpi, dpi, kind, 0, 0};
    }
};

// The writer's calls up to the first page: mode, open, PDF/A off, quality.
int openDocument(const fs::path& path, int mode = QLMC_MODE_NORMAL, int quality = 75) {
    // The order matters: the mode is refused once a document is open, so it comes before the open,
    // and the two sub-modes follow it. The first error ends the sequence and is returned.
    if (const int r = QLMC_exmodeset(mode, 0, 0); r != 0) {
        return r;
    }
    if (const int r = QLMC_exopen(path.c_str(), QLMC_OPEN_DOCUMENT, 0); r != 0) {
        return r;
    }
    const QLMCPDFAMODE pdfa{1, 16, QLMC_PDFA_OFF, 0, 0};
    const QLMCQUALITY q{1, 8, quality};
    if (const int r = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa); r != 0) {
        return r;
    }
    return QLMC_submodeset(QLMC_SUBMODE_QUALITY, &q);
}

// `paint(x, y)` gives a pixel's gray value, or for colour its R, G, B packed 0xRRGGBB;
// 1-bit pages are black where the value is below 128.
Page makePage(int32_t kind, int32_t width, int32_t height,
              const std::function<uint32_t(int32_t, int32_t)>& paint, int32_t padding = 0) {
    Page p{width, height, 0, kind, {}};
    // One-bit rows are rounded up to whole bytes: 101 pixels take 13 bytes, the last three bits
    // unused.
    const int32_t rowBytes =
        kind == QLMC_KIND_BINARY1 ? (width + 7) / 8 : width * (kind == QLMC_KIND_COLOR24 ? 3 : 1);
    p.sync = rowBytes + padding;
    // One-bit rows must start at zero because painting only sets black bits. In the other kinds
    // the padding keeps 0x5a, a mid-tone that would show up if it were read as pixels.
    p.px.assign(size_t(p.sync) * size_t(height), kind == QLMC_KIND_BINARY1 ? 0 : 0x5a);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = p.px.data() + size_t(y) * size_t(p.sync);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = paint(x, y);
            if (kind == QLMC_KIND_BINARY1) {
                if (v < 128) {
                    // The leftmost pixel is the highest bit: x = 13 sets 0x80 >> 5 = 0x04 in byte
                    // 1.
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));  // 1 = black
                }
            } else if (kind == QLMC_KIND_GRAY8) {
                row[x] = uint8_t(v);
            } else {  // B, G, R
                row[3 * x] = uint8_t(v);
                row[3 * x + 1] = uint8_t(v >> 8);
                row[3 * x + 2] = uint8_t(v >> 16);
            }
        }
    }
    return p;
}

// Paper with text-like strokes and a photograph-like block of gradients and noise.
uint32_t documentPixel(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The top five bits of a hash of the position give noise from 0 to 31. It depends on nothing
    // but x and y, so the same page comes out on every run, yet it is too irregular to compress to
    // almost nothing.
    const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27;
    if (y > height / 10 && y < height / 3 && x > width / 12 && x < width * 11 / 12) {
        return ((uint32_t(x / 9) + noise) & 0xff) << 16 | ((uint32_t(y / 4) + noise) & 0xff) << 8 |
               (uint32_t(x + y) / 13 & 0xff);
    }
    // Adding noise * 0x010101 moves the three channels together without a carry: strokes run from
    // 0x14 to 0x33 and the paper below from 0xcc to 0xeb, on either side of the one-bit threshold
    // of 128.
    if (y > height * 3 / 8 && y % 50 < 30 && (x / 7 + y / 11) % 5 < 2) {
        return 0x141414 + noise * 0x010101;
    }
    return 0xebebeb - noise * 0x010101;
}

// Gray and one-bit pages take the green channel of the colour picture as their tone.
Page documentPage(int32_t kind, int32_t width, int32_t height) {
    return makePage(kind, width, height, [&](int32_t x, int32_t y) {
        const uint32_t rgb = documentPixel(x, y, width, height);
        return kind == QLMC_KIND_COLOR24 ? rgb : (rgb >> 8) & 0xff;
    });
}

int writePages(const fs::path& path, const std::vector<QLMCPAGE>& pages, int mode = QLMC_MODE_NORMAL,
               int quality = 75) {
    if (const int r = openDocument(path, mode, quality); r != 0) {
        return r;
    }
    for (const QLMCPAGE& p : pages) {
        // After a refused page the document is still closed, so that the next one can be opened.
        // The caller gets the page's error, not the result of the close.
        if (const int r = QLMC_spmake(&p, nullptr); r != 0) {
            QLMC_exclose(0);
            return r;
        }
    }
    return QLMC_exclose(0);
}

// A file that is missing or can't be read counts as 0 bytes, so a size check fails instead of
// throwing.
uintmax_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

TEST(PdfDocument, ThreeA4PagesAt300DpiOfEveryKind) {
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "scan.pdf";
    const std::vector<Page> pages = {documentPage(QLMC_KIND_BINARY1, 2480, 3508),
                                     documentPage(QLMC_KIND_GRAY8, 2480, 3508),
                                     documentPage(QLMC_KIND_COLOR24, 2480, 3508)};
    ASSERT_EQ(openDocument(pdf), 0);
    // Each page is in the file when its call returns.
    uintmax_t before = sizeOf(pdf);
    for (const Page& page : pages) {
        const QLMCPAGE record = page.record(300);
        ASSERT_EQ(QLMC_spmake(&record, nullptr), 0);
        // The size is read while the document is still open, so a page held back in memory until
        // the close would fail here.
        EXPECT_GT(sizeOf(pdf), before + 10000);
        before = sizeOf(pdf);
    }
    ASSERT_EQ(QLMC_exclose(0), 0);

    std::string report;
    EXPECT_TRUE(qpdfCheck(pdf, &report)) << report;
    EXPECT_EQ(pageCount(pdf), 3);
    // Points are pixels / dpi * 72: 2480 / 300 * 72 = 595.2 and 3508 / 300 * 72 = 841.92.
    EXPECT_EQ(pageSizes(pdf), std::vector<std::string>(3, "595.2 x 841.92"));
    const std::vector<ListedImage> images = listImages(pdf);
    ASSERT_EQ(images.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"ccitt", "gray"}, {"jpeg", "gray"}, {"jpeg", "rgb"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].page, int(i) + 1);
        EXPECT_EQ(images[i].encoding, expected[i].first) << i;
        EXPECT_EQ(images[i].color, expected[i].second) << i;
        EXPECT_EQ(images[i].width, 2480);
        EXPECT_EQ(images[i].height, 3508);
    }
}

// Four patches a page, rendered at the page's own resolution: black, white and two
// tones, each kind in its own byte order.
TEST(PdfDocument, PatchesKeepTheirColoursInEveryKind) {
    // At 72 dpi a pixel is one point, so rendering at 72 gives back a raster of exactly this size.
    constexpr int32_t kW = 96, kH = 64;
    const uint32_t colours[4] = {0xd02020, 0x20b040, 0x000000, 0xffffff};
    // Numbers the quarters 0 and 1 along the top, 2 and 3 along the foot.
    const auto patch = [&](int32_t x, int32_t y) { return (y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1); };
    struct Case {
        const char* name;
        Page page;
        std::vector<uint32_t> expect;  // R, G, B of each patch after rendering
    };
    // The paddings 5, 3 and 2 make the pitch differ from the row width in each kind. The gray
    // tones are patch * 80, so 0, 80, 160 and 240; in the one-bit page patches 0 and 3 are black,
    // as they are the ones divisible by 3.
    std::vector<Case> cases = {
        {"colour B, G, R",
         makePage(
             QLMC_KIND_COLOR24, kW, kH, [&](int32_t x, int32_t y) { return colours[patch(x, y)]; }, 5),
         {0xd02020, 0x20b040, 0x000000, 0xffffff}},
        {"gray, 0 black",
         makePage(
             QLMC_KIND_GRAY8, kW, kH, [&](int32_t x, int32_t y) { return uint32_t(patch(x, y) * 80); }, 3),
         {0x000000, 0x505050, 0xa0a0a0, 0xf0f0f0}},
        {"1-bit, 1 black",
         makePage(
             QLMC_KIND_BINARY1, kW, kH,
             [&](int32_t x, int32_t y) { return patch(x, y) % 3 == 0 ? 0u : 255u; }, 2),
         {0x000000, 0xffffff, 0xffffff, 0x000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ztq::test::TempDir dir;
        const fs::path pdf = dir / "patches.pdf";
        ASSERT_EQ(writePages(pdf, {c.page.record(72)}, QLMC_MODE_NORMAL, 100), 0);
        const Raster r = render(pdf, 1, 72);
        ASSERT_EQ(r.width, kW);
        ASSERT_EQ(r.height, kH);
        for (int i = 0; i < 4; ++i) {
            // Samples the middle of each patch, away from the edges where JPEG blurs colours into
            // each other: patch 3 is read at x = 48 + 24 = 72, y = 32 + 16 = 48.
            const int x = (i % 2) * kW / 2 + kW / 4;
            const int y = (i / 2) * kH / 2 + kH / 4;
            for (int ch = 0; ch < 3; ++ch) {
                // The expected colour is packed 0xRRGGBB, so channels 0, 1 and 2 need shifts of
                // 16, 8 and 0.
                const int want = int(c.expect[size_t(i)] >> (16 - 8 * ch)) & 0xff;
                EXPECT_NEAR(r.at(x, y)[ch], want, 10) << "patch " << i << " channel " << ch;
            }
        }
    }
}

// An area of the page becomes the whole document page; 1-bit areas start at any pixel.
TEST(PdfDocument, AreaCutsThePageAtAnyPixel) {
    constexpr int32_t kW = 101, kH = 40;
    // Black columns 13..29 only.
    const auto bar = [](int32_t x, int32_t) { return x >= 13 && x < 30 ? 0u : 255u; };
    for (const int32_t kind : {QLMC_KIND_BINARY1, QLMC_KIND_GRAY8, QLMC_KIND_COLOR24}) {
        SCOPED_TRACE(kind);
        const Page page = makePage(kind, kW, kH, [&](int32_t x, int32_t y) {
            return kind == QLMC_KIND_COLOR24 ? bar(x, y) * 0x010101u : bar(x, y);
        });
        ztq::test::TempDir dir;
        const fs::path pdf = dir / "area.pdf";
        ASSERT_EQ(openDocument(pdf, QLMC_MODE_NORMAL, 100), 0);
        const QLMCPAGE record = page.record(72);
        // Left, top, width, height. Page column 13 becomes output column 2, so the bar covers 2 to
        // 18. A one-bit cut rounded down to the byte at column 8 would move it to 5 to 21 and
        // leave the sample at column 3 white.
        const QLMCAREA area{11, 5, 30, 20};
        ASSERT_EQ(QLMC_spmake(&record, &area), 0);
        ASSERT_EQ(QLMC_exclose(0), 0);
        EXPECT_EQ(pageSizes(pdf), std::vector<std::string>{"30 x 20"});
        const Raster r = render(pdf, 1, 72);
        // Stops the test on a wrong or empty raster, since at() doesn't check its coordinates.
        ASSERT_EQ(r.width, 30);
        EXPECT_GT(r.at(0, 10)[0], 200);   // column 11
        EXPECT_LT(r.at(3, 10)[0], 60);    // column 14
        EXPECT_LT(r.at(17, 10)[0], 60);   // column 28
        EXPECT_GT(r.at(20, 10)[0], 200);  // column 31
    }
}

TEST(PdfDocument, LowerQualityGivesStrictlySmallerImages) {
    const Page page = documentPage(QLMC_KIND_COLOR24, 800, 1100);
    ztq::test::TempDir dir;
    uintmax_t previous = 0;
    // Runs from best to worst, so each file is compared with the one before it; previous is 0 only
    // for the first, which has nothing to compare with.
    for (const int quality : {100, 75, 50, 25, 1}) {
        const fs::path pdf = dir / ("q" + std::to_string(quality) + ".pdf");
        ASSERT_EQ(writePages(pdf, {page.record(300)}, QLMC_MODE_NORMAL, quality), 0);
        const uintmax_t size = sizeOf(pdf);
        if (previous != 0) {
            EXPECT_LT(size, previous) << "quality " << quality;
        }
        previous = size;
    }
}

// High compression halves gray and colour images (not below 150 dpi), keeps the page
// size, and leaves 1-bit pages as they are.
TEST(PdfDocument, HighCompressionHalvesTheResolutionDownTo150Dpi) {
    struct Case {
        int32_t kind;
        int32_t dpi;
        int32_t width, height;  // of the image in the document
    };
    // Colour at 300 dpi halves to 150, so 1200 pixels become 600. At 200 dpi half would be 100,
    // below the floor, so the image is scaled by 150 / 200 instead and 1200 become 900. Gray
    // already at 150 dpi and the one-bit page keep their size.
    const Case cases[] = {
        {QLMC_KIND_COLOR24, 300, 600, 800},   {QLMC_KIND_GRAY8, 600, 600, 800},
        {QLMC_KIND_COLOR24, 200, 900, 1200},  {QLMC_KIND_GRAY8, 150, 1200, 1600},
        {QLMC_KIND_BINARY1, 300, 1200, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.dpi));
        const Page page = documentPage(c.kind, 1200, 1600);
        ztq::test::TempDir dir;
        ASSERT_EQ(writePages(dir / "normal.pdf", {page.record(c.dpi)}, QLMC_MODE_NORMAL), 0);
        ASSERT_EQ(writePages(dir / "high.pdf", {page.record(c.dpi)}, QLMC_MODE_HIGH), 0);
        EXPECT_TRUE(qpdfCheck(dir / "high.pdf"));
        EXPECT_EQ(pageSizes(dir / "high.pdf"), pageSizes(dir / "normal.pdf"));
        const std::vector<ListedImage> images = listImages(dir / "high.pdf");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, c.width);
        EXPECT_EQ(images[0].height, c.height);
        // Only the cases with a reduced image have to give a smaller file.
        if (c.width != 1200) {
            EXPECT_LT(sizeOf(dir / "high.pdf"), sizeOf(dir / "normal.pdf"));
        }
    }
}

// A mid-gray page stays mid-gray when reduced, with no band or edge effects.
TEST(PdfDocument, HighCompressionAveragesThePixels) {
    // Columns alternating 0 and 200 average to 100 at half resolution.
    const Page page = makePage(QLMC_KIND_GRAY8, 64, 64, [](int32_t x, int32_t) { return x % 2 ? 200u : 0u; });
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "gray.pdf";
    ASSERT_EQ(writePages(pdf, {page.record(300)}, QLMC_MODE_HIGH, 100), 0);
    // 300 dpi halves to 150, so at this resolution one raster pixel shows one image pixel. Taking
    // one column of each pair instead of the mean would give 0 or 200, far outside the tolerance.
    const Raster r = render(pdf, 1, 150);
    ASSERT_EQ(r.width, 32);
    // First, middle and last column, as a fault in the averaging tends to show at the edges.
    for (const int x : {0, 15, 31}) {
        EXPECT_NEAR(r.at(x, 16)[0], 100, 6) << x;
    }
}

// A long page up to the record's 65535 rows: gray ones are drawn from two JPEG images.
TEST(PdfDocument, PagesUpTo65535RowsAreAccepted) {
    // White down to row 65499 and black for the last 35 rows. The split falls on the same row,
    // libjpeg's limit of 65500 for an image side, so the second JPEG is all black.
    const auto stripes = [](int32_t, int32_t y) { return y < 65500 ? 255u : 0u; };
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "long.pdf";
    const Page gray = makePage(QLMC_KIND_GRAY8, 16, 65535, stripes);
    const Page binary = makePage(QLMC_KIND_BINARY1, 16, 65535, stripes);
    ASSERT_EQ(writePages(pdf, {gray.record(200), binary.record(200)}), 0);
    EXPECT_TRUE(qpdfCheck(pdf));
    const std::vector<ListedImage> images = listImages(pdf);
    // Two bands for the gray page and one image for the one-bit page, whose CCITT data isn't
    // split.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].height, 65500);
    EXPECT_EQ(images[1].height, 35);
    EXPECT_EQ(images[2].height, 65535);
    // The bands keep their order: white above, the black last rows at the page's foot.
    const Raster r = render(pdf, 1, 20);
    // From 200 to 20 dpi ten rows become one, about 6553 in all. The black foot is then some 3.5
    // rows high, and the second row from the bottom lies inside it.
    ASSERT_GT(r.height, 6000);
    EXPECT_GT(r.at(0, 0)[0], 200);
    EXPECT_LT(r.at(0, r.height - 2)[0], 60);
}

TEST(PdfDocument, RefusalsLeaveTheDocumentWhole) {
    ztq::test::TempDir dir;
    const Page good = documentPage(QLMC_KIND_GRAY8, 200, 100);
    const QLMCPAGE ok = good.record(100);

    // Without a document.
    EXPECT_LT(QLMC_spmake(&ok, nullptr), 0);
    EXPECT_NE(QLMC_exclose(0), 0);
    EXPECT_LT(QLMC_exopen((dir / "missing" / "x.pdf").c_str(), QLMC_OPEN_DOCUMENT, 0), 0);
    EXPECT_LT(QLMC_exopen(dir.path().c_str(), QLMC_OPEN_DOCUMENT, 0), 0);  // a folder
    EXPECT_LT(QLMC_exopen(nullptr, QLMC_OPEN_DOCUMENT, 0), 0);
    EXPECT_LT(QLMC_exopen((dir / "x.pdf").c_str(), 3, 0), 0);
    EXPECT_LT(QLMC_exmodeset(3, 0, 0), 0);

    const fs::path pdf = dir / "doc.pdf";
    ASSERT_EQ(openDocument(pdf), 0);
    ASSERT_EQ(QLMC_spmake(&ok, nullptr), 0);
    // A second open must be refused before it touches its path, so second.pdf may not even exist
    // as an empty file.
    EXPECT_LT(QLMC_exopen((dir / "second.pdf").c_str(), QLMC_OPEN_DOCUMENT, 0), 0);
    EXPECT_FALSE(fs::exists(dir / "second.pdf"));
    EXPECT_LT(QLMC_exmodeset(QLMC_MODE_HIGH, 0, 0), 0);

    // The quality record is valid with size 8 and the PDF/A record with 16, both at version 1. The
    // first three rows spoil one of these fields; the last two use ids that aren't accepted.
    const uint32_t badSubModes[][3] = {
        // id, size field, version
        {QLMC_SUBMODE_QUALITY, 16, 1},
        {QLMC_SUBMODE_QUALITY, 8, 2},
        {QLMC_SUBMODE_PDFA, 8, 1},
        {49, 8, 1},
        {151, 16, 1},
    };
    for (const auto& [id, size, version] : badSubModes) {
        QLMCPDFAMODE r{uint16_t(version), uint16_t(size), QLMC_PDFA_OFF, 0, 0};
        EXPECT_NE(QLMC_submodeset(int(id), &r), 0) << id << " " << size << " " << version;
    }
    // Here size and version are right, so the refusal has to come from the value itself.
    const QLMCPDFAMODE unknownPdfa{1, 16, 1234, 0, 0};
    EXPECT_NE(QLMC_submodeset(QLMC_SUBMODE_PDFA, &unknownPdfa), 0);
    EXPECT_NE(QLMC_submodeset(QLMC_SUBMODE_QUALITY, nullptr), 0);

    // Each entry spoils a valid gray page of 200 x 100 with a pitch of 200. The one-bit case asks
    // for 8 * 200 + 1 = 1601 pixels, which need 201 bytes; the colour case would need 600.
    const std::pair<const char*, std::function<void(QLMCPAGE&, QLMCAREA&)>> badPages[] = {
        {"no pixels", [](QLMCPAGE& p, QLMCAREA&) { p.lpImage = nullptr; }},
        {"width 0", [](QLMCPAGE& p, QLMCAREA&) { p.lWidth = 0; }},
        {"height -1", [](QLMCPAGE& p, QLMCAREA&) { p.lHeight = -1; }},
        {"height 65536", [](QLMCPAGE& p, QLMCAREA&) { p.lHeight = 65536; }},
        {"short rows", [](QLMCPAGE& p, QLMCAREA&) { p.lSync = p.lWidth - 1; }},
        {"short 1-bit rows",
         [](QLMCPAGE& p, QLMCAREA&) { p.lKind = QLMC_KIND_BINARY1, p.lWidth = 8 * p.lSync + 1; }},
        {"short colour rows", [](QLMCPAGE& p, QLMCAREA&) { p.lKind = QLMC_KIND_COLOR24; }},
        {"unknown kind", [](QLMCPAGE& p, QLMCAREA&) { p.lKind = 24; }},
        {"no resolution", [](QLMCPAGE& p, QLMCAREA&) { p.lXResolution = 0; }},
        {"area left", [](QLMCPAGE&, QLMCAREA& a) { a.lLeft = -1; }},
        {"area right", [](QLMCPAGE&, QLMCAREA& a) { a.lLeft = 1; }},
        {"area foot", [](QLMCPAGE&, QLMCAREA& a) { a.lTop = 1; }},
        {"area empty", [](QLMCPAGE&, QLMCAREA& a) { a.lWidth = 0; }},
        {"area too tall", [](QLMCPAGE&, QLMCAREA& a) { a.lHeight = 101; }},
    };
    for (const auto& [name, spoil] : badPages) {
        // Fresh copies for each case, so one spoiled field can't carry over into the next.
        QLMCPAGE page = ok;
        QLMCAREA area{0, 0, ok.lWidth, ok.lHeight};
        spoil(page, area);
        EXPECT_EQ(QLMC_spmake(&page, &area), QLMC_ERR_PARAM) << name;
    }
    EXPECT_EQ(QLMC_spmake(nullptr, nullptr), QLMC_ERR_PARAM);
    // An area that ends exactly at the page's right and lower edge is valid. This page is also the
    // proof that the document still takes pages after all the refusals, which makes two in the
    // final count.
    const QLMCAREA whole{0, 0, 200, 100};
    ASSERT_EQ(QLMC_spmake(&ok, &whole), 0);
    ASSERT_EQ(QLMC_exclose(0), 0);
    EXPECT_NE(QLMC_exclose(0), 0);

    std::string report;
    EXPECT_TRUE(qpdfCheck(pdf, &report)) << report;
    EXPECT_EQ(pageCount(pdf), 2);
}

// A write that fails (here past the process's file-size limit, as on a full disk) takes
// the page back: the document keeps the pages before it and takes later ones.
TEST(PdfDocument, FailedWriteTakesThePageBack) {
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error that the writer can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "full.pdf";
    const Page small = documentPage(QLMC_KIND_GRAY8, 300, 200);
    const Page big = documentPage(QLMC_KIND_COLOR24, 1200, 1600);
    ASSERT_EQ(openDocument(pdf), 0);
    const QLMCPAGE first = small.record(150);
    ASSERT_EQ(QLMC_spmake(&first, nullptr), 0);
    const uintmax_t afterFirst = sizeOf(pdf);

    rlimit limited = saved;
    // Only the soft limit is lowered, because a process without privileges can raise that again
    // but not the hard one. The 20000 bytes left are too few for the big noisy colour page.
    limited.rlim_cur = afterFirst + 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QLMCPAGE tooBig = big.record(150);
    // The result is kept and the limit restored before anything is checked, since a failed ASSERT
    // returns at once and would leave the limit on the rest of the test run.
    const int refused = QLMC_spmake(&tooBig, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(refused, QLMC_ERR_FILE);
    // Whatever part of the page reached the file has to be cut off again, down to the byte.
    EXPECT_EQ(sizeOf(pdf), afterFirst);

    // The later page must start where the cut ended; if the writer's position were still that of
    // the failed page, the offsets in the cross-reference table would be wrong and qpdf would
    // report it.
    ASSERT_EQ(QLMC_spmake(&first, nullptr), 0);
    ASSERT_EQ(QLMC_exclose(0), 0);
    std::string report;
    EXPECT_TRUE(qpdfCheck(pdf, &report)) << report;
    EXPECT_EQ(pageCount(pdf), 2);
}

// The text-layer kinds and PDF/A value are taken on a page without text.
TEST(PdfDocument, TextLayerKindsAndPdfaValueAreAccepted) {
    const Page page = documentPage(QLMC_KIND_GRAY8, 200, 100);
    const QLMCPAGE record = page.record(100);
    for (const int kind : {QLMC_OPEN_DOCUMENT_OCR, QLMC_OPEN_DOCUMENT_OCR5}) {
        ztq::test::TempDir dir;
        const fs::path pdf = dir / "ocr.pdf";
        // Opened by hand because the common opener passes the plain document kind. 8192 with 5 is
        // the mask and sub-language pair that stands for "tur" in the language table.
        ASSERT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 8192, 5), 0);
        ASSERT_EQ(QLMC_exopen(pdf.c_str(), kind, 0), 0);
        const QLMCPDFAMODE pdfa{1, 16, QLMC_PDFA_ON, 0, 0};
        EXPECT_EQ(QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa), 0);
        EXPECT_EQ(QLMC_spmake(&record, nullptr), 0);
        EXPECT_EQ(QLMC_exclose(0), 0);
        EXPECT_TRUE(qpdfCheck(pdf));
    }
}

// Orientation detection on another thread while a document is open: each call goes to
// its own work, and the other thread's close ends only its detection.
TEST(PdfDocument, DetectionOnAnotherThreadLeavesTheDocumentWhole) {
    // Detection needs the orientation data of tesseract, so without that file the test is skipped
    // and not counted as a failure.
    struct stat st {};
    if (stat(QLMC_SYSTEM_TESSDATA "/osd.traineddata", &st) != 0) {
        GTEST_SKIP() << "tesseract-ocr-osd is missing (scripts/setup-deps installs it)";
    }
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "doc.pdf";
    const Page page = documentPage(QLMC_KIND_GRAY8, 400, 300);
    const QLMCPAGE record = page.record(100);
    ASSERT_EQ(openDocument(pdf), 0);
    ASSERT_EQ(QLMC_spmake(&record, nullptr), 0);

    const ztq::test::GrayPage text = ztq::test::turnClockwise(ztq::test::renderTextPage({}), 90);
    // Starting at -1, an answer that was never filled in can't pass for success. The checks follow
    // the join, when the thread has finished writing.
    int answers[4] = {-1, -1, -1, -1};
    int32_t degrees = -1;
    std::thread([&] {
        // The width serves as the pitch too: gray rows without padding take one byte a pixel.
        const QLMCPAGE turned{text.px.data(),  text.width, text.width, text.height, 150, 150,
                              QLMC_KIND_GRAY8, 0,          0};
        double radians = 0;
        // On the thread that holds the document this call would be refused; here it must succeed,
        // which shows that the open state belongs to the calling thread. The close below likewise
        // ends the detection and not the document.
        answers[0] = QLMC_exmodeset(QLMC_MODE_ORIENTATION, 1, 0);
        answers[1] = QLMC_exopen(nullptr, QLMC_OPEN_ORIENTATION, 0);
        answers[2] = QLMD_spdetect(&turned, &degrees, &radians);
        answers[3] = QLMC_exclose(0);
    }).join();
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], 0);
    EXPECT_EQ(answers[3], 0);
    EXPECT_EQ(degrees, 90);

    // The close on the other thread must not have reached this document: it takes a second page
    // and still closes normally.
    ASSERT_EQ(QLMC_spmake(&record, nullptr), 0);  // still open
    ASSERT_EQ(QLMC_exclose(0), 0);
    EXPECT_TRUE(qpdfCheck(pdf));
    EXPECT_EQ(pageCount(pdf), 2);
}

}  // namespace
