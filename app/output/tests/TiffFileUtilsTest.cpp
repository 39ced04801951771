/*
 * Checks joining, link walking and byte-order conversion of TIFFs with small documents built on
 * the spot. Helpers write pages through libtiff, or raw bytes where a file must be odd or damaged;
 * a test then calls ConcatTiff, SearchLinkPos or ConvertII and judges the outcome. Judging happens
 * at two levels: raw directory entries and links are compared as numbers, and inspectTiff or
 * tiffinfo confirms that an independent reader sees the same pages. ConcatTiff and ConvertII
 * change their first file in place, so the tests take the expected bytes, or write a twin of the
 * page, before the call.
 */
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "TiffFileUtils.h"
#include "support/ImageFixtures.h"

namespace fs = std::filesystem;
using ztq::imageio::test::inspectTiff;
using ztq::imageio::test::readBytes;
using ztq::imageio::test::runCommand;
using ztq::imageio::test::tiffDirectories;
using ztq::imageio::test::TiffEntry;

namespace {

// The defaults give a small gray page, and tests override fields with designated initializers,
// which must follow the declaration order here.
struct Page {
    uint32_t width = 24;
    uint32_t height = 16;
    uint16_t samples = 1;  // 1 gray or bilevel, 3 RGB
    uint16_t bits = 8;
    // A wish that writeTiff turns into rows per strip, so the height has to allow it: 16 rows in 3
    // strips become 6, 6 and 4, but 5 rows in 4 strips would give 2 rows each and so 3 strips.
    uint32_t strips = 1;
    uint16_t compression = COMPRESSION_NONE;
};

// A classic TIFF of the pages through libtiff; `bigEndian` writes "MM". Pixels differ by
// page index and position.
void writeTiff(const fs::path& path, const std::vector<Page>& pages, bool bigEndian = false) {
    // The mode letter forces the byte order whatever the host's own is; the tests read offsets as
    // little-endian and would misread a file in host order on a big-endian machine.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    // A failed ASSERT returns from this helper alone, and the calling test carries on.
    ASSERT_NE(tif, nullptr);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Page& pg = pages[p];
        // TIFFWriteDirectory starts the next page with fresh fields, so the tags are set again on
        // each pass.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pg.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pg.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, pg.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, pg.bits);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     pg.samples == 3 ? PHOTOMETRIC_RGB
                                     : (pg.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, pg.compression);
        // Rounds up, so that a remainder joins the last strip instead of adding one: 16 rows in 3
        // strips give (16 + 2) / 3 = 6.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (pg.height + pg.strips - 1) / pg.strips);
        // The two resolutions differ so that a mix-up of X and Y shows in the comparisons. As
        // rationals of 8 bytes they do not fit an entry's 4-byte value field, so the entry holds
        // an offset, which a join has to move.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p),
                         static_cast<uint16_t>(pages.size()));
        }
        // Rounds the bits of a row up to whole bytes: 24 bilevel pixels take 3 bytes, 24 RGB
        // pixels of 8 bits take 72.
        const tmsize_t rowBytes = (static_cast<tmsize_t>(pg.width) * pg.samples * pg.bits + 7) / 8;
        std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes));
        for (uint32_t y = 0; y < pg.height; ++y) {
            for (tmsize_t i = 0; i < rowBytes; ++i)
                row[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7 + y * 13 + p * 61);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
}

// The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by 24
// would reach the sign bit of int. The caller keeps at + 3 inside the buffer.
uint32_t le32At(const ztq::imageio::Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void putLe32At(const fs::path& path, std::size_t at, uint32_t value) {
    // Opening for input as well as output keeps the existing content; output alone would truncate
    // the file. The file must already exist.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    const char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    f.write(b, 4);
}

// The result points into dir, which must outlive it. A tag that is absent gives null, and callers
// here dereference at once, so they ask for tags the page is known to have.
const TiffEntry* entry(const std::vector<TiffEntry>& dir, uint16_t tag) {
    for (const TiffEntry& e : dir)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// Offsets of the directories, in chain order.
std::vector<uint32_t> directoryOffsets(const ztq::imageio::Bytes& b) {
    std::vector<uint32_t> out;
    // The first link sits at byte 4 of the header. A directory is a 2-byte entry count, 12 bytes
    // per entry and the 4-byte link to the next, so 13 entries at offset 400 put the link at 400 +
    // 2 + 156 = 558. A link of 0 ends the chain, and the limit of 100 ends the loop on a cycle.
    // The file must be little-endian, with its directories inside the buffer.
    for (uint32_t at = le32At(b, 4); at != 0 && out.size() < 100;
         at = le32At(b, at + 2 + 12 * (b[at] | (b[at + 1] << 8))))
        out.push_back(at);
    return out;
}

// Compares pages 0 to pages - 1 of source with the same number of pages of joined from firstPage
// on, both decoded. Offsets may differ between the two files; size, strip count, resolution and
// pixels may not.
void expectSamePages(const fs::path& joined, int firstPage, const fs::path& source, int pages) {
    for (int p = 0; p < pages; ++p) {
        const auto want = inspectTiff(source, p);
        const auto got = inspectTiff(joined, firstPage + p);
        ASSERT_TRUE(want.opened && got.opened) << "page " << p;
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.strips, want.strips);
        EXPECT_EQ(got.xResolution, want.xResolution);
        EXPECT_EQ(got.yResolution, want.yResolution);
        EXPECT_EQ(got.rgb, want.rgb) << "pixels of page " << p;
    }
}

// GoogleTest builds a new fixture object for each test, so file names such as dst.tif can recur
// from test to test.
class TiffFileUtils : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir / name; }
    ztq::test::TempDir dir;
};

TEST_F(TiffFileUtils, AppendsAOnePageSourceChainedAndRebased) {
    writeTiff(at("dst.tif"), {Page{}});
    writeTiff(at("src.tif"), {Page{.samples = 3, .strips = 4}});
    // A twin of the destination page, since the join overwrites dst.tif and the old page still has
    // to be compared afterwards.
    writeTiff(at("orig.tif"), {Page{}});
    const auto dst = readBytes(at("dst.tif"));
    const auto src = readBytes(at("src.tif"));
    const auto D = static_cast<uint32_t>(dst.size());

    ASSERT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("src.tif").c_str()), qmk::kTiffOK);

    const auto out = readBytes(at("dst.tif"));
    // The source is appended whole, its header included and without padding. What stood at offset
    // x in it now stands at D + x, which is the rule behind the expected values below.
    ASSERT_EQ(out.size(), dst.size() + src.size());
    // The old part is unchanged but for its last link, which now leads into the copy.
    const uint32_t oldLinkPos = directoryOffsets(dst)[0] + 2 + 12 * (dst[directoryOffsets(dst)[0]]);
    EXPECT_EQ(le32At(out, oldLinkPos), D + le32At(src, 4));
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + oldLinkPos, out.begin()));

    const auto srcDirs = tiffDirectories(src);
    const auto outDirs = tiffDirectories(out);
    ASSERT_EQ(srcDirs.size(), 1u);
    ASSERT_EQ(outDirs.size(), 2u);
    const auto& s = srcDirs[0];
    const auto& o = outDirs[1];
    ASSERT_EQ(s.size(), o.size());
    // These entries hold file offsets and must grow by D: with 4 strips the strip offsets are an
    // array elsewhere, and three 16-bit sample depths take 6 bytes, too many for the value field.
    for (uint16_t tag :
         {TIFFTAG_STRIPOFFSETS, TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_BITSPERSAMPLE})
        EXPECT_EQ(entry(o, tag)->valueOrOffset, entry(s, tag)->valueOrOffset + D) << "tag " << tag;
    // These values are stored in the entry itself; adding D to them would corrupt the page.
    for (uint16_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_COMPRESSION, TIFFTAG_ROWSPERSTRIP})
        EXPECT_EQ(entry(o, tag)->valueOrOffset, entry(s, tag)->valueOrOffset) << "tag " << tag;
    // The closing 0 must stay 0. Rebased like other links it would become D and lead into the
    // copied header.
    EXPECT_EQ(le32At(out, directoryOffsets(out)[1] + 2 + 12 * o.size()), 0u);

    expectSamePages(at("dst.tif"), 0, at("orig.tif"), 1);
    expectSamePages(at("dst.tif"), 1, at("src.tif"), 1);
    const auto info = runCommand("tiffinfo " + at("dst.tif").string());
    EXPECT_EQ(info.status, 0) << info.err;
    // libtiff tools report warnings on stderr and can still exit with 0, so an empty stderr is the
    // stricter check.
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("TIFF directory 1 ==="), std::string::npos) << info.out;
}

// Joins twice, so the second call has to find its last link in a page that the first call copied.
// The pages end up as 0 from the old document, 1 and 2 from src.tif, and 3 from third.tif.
TEST_F(TiffFileUtils, AppendsEveryPageOfATwoPageSourceAndCanGoOn) {
    writeTiff(at("dst.tif"), {Page{.bits = 1, .compression = COMPRESSION_CCITTFAX4}});
    writeTiff(at("src.tif"), {Page{.strips = 4}, Page{.samples = 3, .strips = 2}});
    writeTiff(at("third.tif"), {Page{.width = 9, .height = 5}});
    writeTiff(at("orig.tif"), {Page{.bits = 1, .compression = COMPRESSION_CCITTFAX4}});

    ASSERT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("src.tif").c_str()), qmk::kTiffOK);
    ASSERT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("third.tif").c_str()), qmk::kTiffOK);

    EXPECT_EQ(tiffDirectories(readBytes(at("dst.tif"))).size(), 4u);
    expectSamePages(at("dst.tif"), 0, at("orig.tif"), 1);
    expectSamePages(at("dst.tif"), 1, at("src.tif"), 2);
    expectSamePages(at("dst.tif"), 3, at("third.tif"), 1);
    const auto info = runCommand("tiffinfo -D " + at("dst.tif").string() + " >/dev/null");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
}

// Whether a value field holds data or an offset depends on how much there is to store. One strip
// offset is the field itself and moves once; four are an array, where both the field and its
// elements move. One sample depth stays inline and unmoved, while three lie outside and the field
// moves.
TEST_F(TiffFileUtils, RebasesStripOffsetsAndBitsPerSampleByTheirCount) {
    struct Case {
        uint32_t strips;
        uint16_t samples;
        bool bitsMoved;
    };
    for (const Case c : {Case{1, 1, false}, Case{4, 1, false}, Case{1, 3, true}, Case{4, 3, true}}) {
        SCOPED_TRACE("strips " + std::to_string(c.strips) + ", samples " + std::to_string(c.samples));
        // Written anew for each case, because the join of the previous case has lengthened it. D
        // is taken before the join for the same reason.
        writeTiff(at("dst.tif"), {Page{.width = 5, .height = 3}});
        writeTiff(at("src.tif"), {Page{.samples = c.samples, .strips = c.strips}});
        const auto src = readBytes(at("src.tif"));
        const auto D = static_cast<uint32_t>(fs::file_size(at("dst.tif")));
        ASSERT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("src.tif").c_str()), qmk::kTiffOK);
        const auto out = readBytes(at("dst.tif"));
        const auto srcDirs = tiffDirectories(src);
        const auto outDirs = tiffDirectories(out);
        ASSERT_EQ(outDirs.size(), 2u);
        const auto& s = srcDirs[0];
        const auto& o = outDirs[1];

        const TiffEntry* so = entry(s, TIFFTAG_STRIPOFFSETS);
        const TiffEntry* oo = entry(o, TIFFTAG_STRIPOFFSETS);
        ASSERT_EQ(so->count, c.strips);
        EXPECT_EQ(oo->valueOrOffset, so->valueOrOffset + D);
        // The loop is skipped for a single strip, where the field is the offset of the pixels and
        // reading an array there would read pixel data.
        for (uint32_t i = 0; c.strips > 1 && i < c.strips; ++i)
            EXPECT_EQ(le32At(out, oo->valueOrOffset + 4 * i), le32At(src, so->valueOrOffset + 4 * i) + D);

        const TiffEntry* sb = entry(s, TIFFTAG_BITSPERSAMPLE);
        ASSERT_EQ(sb->count, c.samples);
        EXPECT_EQ(entry(o, TIFFTAG_BITSPERSAMPLE)->valueOrOffset, sb->valueOrOffset + (c.bitsMoved ? D : 0));
        // The byte counts themselves never move.
        const TiffEntry* sc = entry(s, TIFFTAG_STRIPBYTECOUNTS);
        // The comparison steps through 32-bit elements, so it applies to an array of LONGs; a
        // single count is stored in the entry, not at an offset.
        if (c.strips > 1 && sc->type == TIFF_LONG) {
            for (uint32_t i = 0; i < c.strips; ++i) {
                EXPECT_EQ(le32At(out, entry(o, TIFFTAG_STRIPBYTECOUNTS)->valueOrOffset + 4 * i),
                          le32At(src, sc->valueOrOffset + 4 * i));
            }
        }
        expectSamePages(at("dst.tif"), 1, at("src.tif"), 1);
    }
}

// Link 1 is the header's and leads to the first directory; link n + 1 lies in directory n. A count
// of -1 walks to the end and is replaced by the number of directories, while other counts keep
// their value.
TEST_F(TiffFileUtils, SearchLinkPosCountsOrWalksSomeLinks) {
    writeTiff(at("three.tif"), {Page{}, Page{.samples = 3}, Page{.strips = 2}});
    const auto bytes = readBytes(at("three.tif"));
    const auto dirs = directoryOffsets(bytes);
    ASSERT_EQ(dirs.size(), 3u);
    // The position of the link field in directory d, counted from 0. It uses the low byte of the
    // entry count.
    auto linkField = [&](std::size_t d) { return static_cast<int64_t>(dirs[d] + 2 + 12 * bytes[dirs[d]]); };

    std::FILE* f = std::fopen(at("three.tif").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    struct Case {
        int count;
        int result;
        int countAfter;
        uint32_t link;
        int64_t linkPos;
    };
    const Case cases[] = {
        {-1, 0, 3, 0, linkField(2)},       // every link: the number of directories
        {0, 0, 0, 77, 99},                 // no step: link and position untouched
        {2, 0, 2, dirs[1], linkField(0)},  // the second link lies in the first directory
        {4, 0, 4, 0, linkField(2)},        // the fourth link is the end of the chain
        {5, 1, 5, 0, linkField(2)},        // past the chain
    };
    // The cases share one stream, which is at the end of the file after each call, so a walk must
    // not depend on where the stream stands when it begins.
    for (const Case& c : cases) {
        int count = c.count;
        // 77 and 99 are markers: they must survive a count of 0 and be overwritten in the other
        // cases. The end position is filled in even when no step is taken.
        uint32_t link = 77;
        int64_t linkPos = 99;
        int64_t endPos = 0;
        EXPECT_EQ(qmk::SearchLinkPos(f, count, link, linkPos, endPos), c.result) << "count " << c.count;
        EXPECT_EQ(count, c.countAfter) << "count " << c.count;
        EXPECT_EQ(link, c.link) << "count " << c.count;
        EXPECT_EQ(linkPos, c.linkPos) << "count " << c.count;
        EXPECT_EQ(endPos, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(std::ftell(f), static_cast<long>(bytes.size()));
    }
    EXPECT_EQ(qmk::GetFileSize(f), static_cast<int64_t>(bytes.size()));
    std::fclose(f);
}

// A header and `dirs` empty directories chained one after another.
void writeEmptyChain(const fs::path& path, uint32_t dirs) {
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(8);
    for (uint32_t d = 0; d < dirs; ++d) {
        b.push_back(0);
        b.push_back(0);
        // The size at this moment is the position of the link about to be written, so 4 more is
        // the start of the next directory. For the first one that is 10 + 4 = 14. The last link is
        // 0.
        put32(d + 1 < dirs ? static_cast<uint32_t>(b.size()) + 4 : 0);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Asks for a full walk with -1 and hands back the return code, with the number of directories in
// count. EXPECT is used because ASSERT needs a function that returns void.
int countDirectories(const fs::path& path, int& count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    count = -1;
    uint32_t link = 0;
    int64_t linkPos = 0, endPos = 0;
    const int rc = qmk::SearchLinkPos(f, count, link, linkPos, endPos);
    std::fclose(f);
    return rc;
}

TEST_F(TiffFileUtils, WalksStopAtTheBoundAndAtTheFilesEnd) {
    int count = 0;
    // Tests both sides of the limit: a chain of exactly the maximum is counted, and one directory
    // more is refused.
    writeEmptyChain(at("max.tif"), qmk::kMaxTiffDirectories);
    EXPECT_EQ(countDirectories(at("max.tif"), count), qmk::kTiffOK);
    EXPECT_EQ(count, qmk::kMaxTiffDirectories);
    writeEmptyChain(at("over.tif"), qmk::kMaxTiffDirectories + 1);
    EXPECT_EQ(countDirectories(at("over.tif"), count), qmk::kTiffNotExpected);

    writeEmptyChain(at("short.tif"), 3);
    putLe32At(at("short.tif"), 14, 4096);  // the first directory links past the end
    EXPECT_EQ(countDirectories(at("short.tif"), count), qmk::kTiffNotExpected);
    writeTiff(at("cut.tif"), {Page{}});
    // 20 bytes of the directory remain: the 2-byte count, one entry of 12 and half of the second.
    // The count still promises more entries than the file holds, and the cut file is refused as a
    // destination too.
    fs::resize_file(at("cut.tif"), le32At(readBytes(at("cut.tif")), 4) + 20);  // entries cut off
    EXPECT_EQ(countDirectories(at("cut.tif"), count), qmk::kTiffNotExpected);
    EXPECT_EQ(qmk::ConcatTiff(at("cut.tif").c_str(), at("max.tif").c_str()), qmk::kTiffNotExpected);
}

TEST_F(TiffFileUtils, ConvertIILeavesLittleEndianAndTurnsBigEndian) {
    writeTiff(at("ii.tif"), {Page{.samples = 3, .strips = 4}});
    const auto before = readBytes(at("ii.tif"));
    EXPECT_EQ(qmk::ConvertII(at("ii.tif").c_str()), qmk::kTiffOK);
    EXPECT_EQ(readBytes(at("ii.tif")), before);
    // 0x4949 is the letters II read as a 16-bit number.
    EXPECT_EQ(qmk::MyEndian.load(), 0x4949);

    // The three pages vary where values are stored: sample depths outside the entry, strip arrays
    // without them, and a compressed bilevel page with a single strip.
    for (const Page& page : {Page{.samples = 3, .strips = 4}, Page{.strips = 3},
                             Page{.bits = 1, .compression = COMPRESSION_CCITTFAX4}}) {
        SCOPED_TRACE("samples " + std::to_string(page.samples) + ", bits " + std::to_string(page.bits));
        writeTiff(at("mm.tif"), {page}, true);
        const auto mm = readBytes(at("mm.tif"));
        ASSERT_EQ(mm[0], 'M');
        // Taken before the conversion, which rewrites the file in place.
        const auto want = inspectTiff(at("mm.tif"));
        ASSERT_EQ(qmk::ConvertII(at("mm.tif").c_str()), qmk::kTiffOK);
        const auto ii = readBytes(at("mm.tif"));
        // Turning the byte order swaps bytes where they lie, so the length must not change.
        ASSERT_EQ(ii.size(), mm.size());
        EXPECT_EQ(ii[0], 'I');
        EXPECT_EQ(ii[1], 'I');
        const auto got = inspectTiff(at("mm.tif"));
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.strips, want.strips);
        EXPECT_EQ(got.bitsPerSample, want.bitsPerSample);
        EXPECT_EQ(got.samplesPerPixel, want.samplesPerPixel);
        EXPECT_EQ(got.compression, want.compression);
        EXPECT_EQ(got.photometric, want.photometric);
        EXPECT_EQ(got.xResolution, want.xResolution);
        EXPECT_EQ(got.yResolution, want.yResolution);
        // Samples here are at most 8 bits wide, so the pixel data has no byte order and must come
        // through as it was.
        EXPECT_EQ(got.rgb, want.rgb);
        const auto info = runCommand("tiffinfo -D " + at("mm.tif").string() + " >/dev/null");
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.err, "");
        // The converted page joins a document.
        writeTiff(at("doc.tif"), {Page{}});
        EXPECT_EQ(qmk::ConcatTiff(at("doc.tif").c_str(), at("mm.tif").c_str()), qmk::kTiffOK);
        EXPECT_EQ(inspectTiff(at("doc.tif"), 1).rgb, want.rgb);
    }
}

TEST_F(TiffFileUtils, ConvertIIRefusesWhatItCannotTurn) {
    ztq::test::writeFile(at("text.tif"), "not a TIFF file");
    writeTiff(at("two.tif"), {Page{}, Page{}}, true);
    const auto two = readBytes(at("two.tif"));
    EXPECT_EQ(qmk::ConvertII(at("text.tif").c_str()), qmk::kTiffNotExpected);
    EXPECT_EQ(qmk::ConvertII(at("missing.tif").c_str()), qmk::kTiffOpenFirstFailed);
    // A big-endian file of two pages is refused, and the bytes compared next show that the refusal
    // comes with no half-turned file left behind.
    EXPECT_EQ(qmk::ConvertII(at("two.tif").c_str()), qmk::kTiffNotExpected);
    EXPECT_EQ(readBytes(at("two.tif")), two);
    // A directory past the end of the file.
    writeTiff(at("cut.tif"), {Page{.samples = 3}}, true);
    // The uncompressed pixels take 24 * 16 * 3 = 1152 bytes ahead of the directory, so 40 bytes
    // keep the header and a few pixels while the header's link points far beyond them.
    fs::resize_file(at("cut.tif"), 40);
    EXPECT_EQ(qmk::ConvertII(at("cut.tif").c_str()), qmk::kTiffNotExpected);
}

TEST_F(TiffFileUtils, ConcatTiffFailuresLeaveTheDestinationsPagesReadable) {
    writeTiff(at("dst.tif"), {Page{}});
    writeTiff(at("src.tif"), {Page{.samples = 3, .strips = 4}});
    writeTiff(at("mm.tif"), {Page{}}, true);
    writeTiff(at("cycle.tif"), {Page{}, Page{}});
    writeTiff(at("empty.tif"), {Page{}});
    putLe32At(at("empty.tif"), 4, 0);  // a header with no directory
    {
        const auto c = readBytes(at("cycle.tif"));
        const auto d = directoryOffsets(c);
        // Makes an endless chain out of two valid directories. A walk that waited for a link of 0
        // would not return.
        putLe32At(at("cycle.tif"), d[1] + 2 + 12 * c[d[1]], d[0]);  // the second links back to the first
    }
    const auto dst = readBytes(at("dst.tif"));
    const std::string d = at("dst.tif").string();

    struct Case {
        const char* what;
        std::string dst, src;
        int result;
    };
    const Case cases[] = {
        {"missing destination", at("none.tif").string(), at("src.tif").string(), qmk::kTiffOpenFirstFailed},
        {"missing source", d, at("none.tif").string(), qmk::kTiffOpenSecondFailed},
        {"big-endian source", d, at("mm.tif").string(), qmk::kTiffNotExpected},
        {"cyclic source", d, at("cycle.tif").string(), qmk::kTiffNotExpected},
        {"cyclic destination", at("cycle.tif").string(), at("src.tif").string(), qmk::kTiffNotExpected},
        {"source without a page", d, at("empty.tif").string(), qmk::kTiffNotExpected},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmk::ConcatTiff(c.dst.c_str(), c.src.c_str()), c.result) << c.what;
        // Checked after each case, since the cases reuse the same destination and a leftover
        // change would spoil the next one.
        EXPECT_EQ(readBytes(at("dst.tif")), dst) << c.what;
    }

    // A source whose strip offsets point past its end fails while rebasing: the copy is
    // cut off again and the old last link restored.
    {
        const auto s = readBytes(at("src.tif"));
        const auto dirs = tiffDirectories(s);
        const TiffEntry* so = entry(dirs[0], TIFFTAG_STRIPOFFSETS);
        // Byte 8 of an entry is its value field, after the 2-byte tag, 2-byte type and 4-byte
        // count. The array of four offsets needs 16 bytes but now begins 4 bytes before the end,
        // so its second element is already outside the file.
        putLe32At(at("src.tif"), so->position + 8, static_cast<uint32_t>(s.size()) - 4);
    }
    EXPECT_EQ(qmk::ConcatTiff(d.c_str(), at("src.tif").c_str()), qmk::kTiffNotExpected);
    EXPECT_EQ(readBytes(at("dst.tif")), dst);
    EXPECT_TRUE(inspectTiff(at("dst.tif")).opened);

    // A strip-offset array laid over the directory's own link: rebasing it would move the
    // link off the chain, so the join is refused and undone.
    writeTiff(at("overlap.tif"), {Page{.strips = 4}});
    {
        const auto s = readBytes(at("overlap.tif"));
        const uint32_t dirAt = directoryOffsets(s)[0];
        const uint32_t linkAt = dirAt + 2 + 12 * (s[dirAt] | (s[dirAt + 1] << 8));
        const auto dirs = tiffDirectories(s);
        const TiffEntry* so = entry(dirs[0], TIFFTAG_STRIPOFFSETS);
        // The array now covers the last entry's 12 bytes and then the link, which becomes its
        // fourth element. Adding D to that element would turn the closing 0 into D.
        putLe32At(at("overlap.tif"), so->position + 8, linkAt - 12);
    }
    EXPECT_EQ(qmk::ConcatTiff(d.c_str(), at("overlap.tif").c_str()), qmk::kTiffNotExpected);
    EXPECT_EQ(readBytes(at("dst.tif")), dst);
}

TEST_F(TiffFileUtils, ConcatTiffRefusesAJoinPastTheOffsetsReach) {
    writeTiff(at("dst.tif"), {Page{}});
    writeTiff(at("src.tif"), {Page{}});
    const auto S = fs::file_size(at("src.tif"));
    // A sparse destination that ends just short of 4 GiB.
    const uint64_t D = 0xFFFFFFFFull - S + 1;
    fs::resize_file(at("dst.tif"), D);
    EXPECT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("src.tif").c_str()), qmk::kTiffTooLarge);
    EXPECT_EQ(fs::file_size(at("dst.tif")), D);
    // One byte less makes the joined size exactly 0xFFFFFFFF, the largest that is accepted. The
    // refused call left the length at D, so shortening it is all the second attempt needs.
    fs::resize_file(at("dst.tif"), D - 1);
    EXPECT_EQ(qmk::ConcatTiff(at("dst.tif").c_str(), at("src.tif").c_str()), qmk::kTiffOK);
    EXPECT_EQ(fs::file_size(at("dst.tif")), 0xFFFFFFFFull);
}

}  // namespace
