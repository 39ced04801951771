// The binarisation record, handle and entry points, the band protocol and band
// invariance of every line method.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VumIp/Binalize.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"

using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::FailAllocationsAfter;
using ztq::test::PixelImage;

namespace {

// Releases the record's handle when the test ends.
struct Record {
    tagBINFUNCINFO info;
    // A new record has line count 0 and no handle, so the first BinalizeRectEx call starts a page
    // and creates the handle for the mode. lSlice1 serves that first band, lSlice2 the bands after
    // it.
    explicit Record(int32_t mode, int32_t slice1 = 128, int32_t slice2 = 128,
                    uint32_t size = kBinFuncInfoSize)
        : info{size, mode, slice1, slice2, 0, nullptr} {}
    ~Record() { ReleaseBinalizeHandle(&info); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};

CBFunc* sentinel() {
    return reinterpret_cast<CBFunc*>(uintptr_t(0x5a5a5a5a));
}

}  // namespace

// With both image pointers null the call acts as a reset: it answers 0 and replaces 5, 1, 2 and 9
// with the defaults. In a full-size record a single null image is refused instead, as
// UnsafeImageRecordsAreRefused shows.
TEST(BinalizeRecord, LegacyRecordWithoutImagesIsReset) {
    tagBINFUNCINFO info{kBinFuncInfoLegacySize, 5, 1, 2, 9, sentinel()};
    EXPECT_EQ(BinalizeRectEx(nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.lMode, 0);
    EXPECT_EQ(info.lSlice1, 128);
    EXPECT_EQ(info.lSlice2, 128);
    EXPECT_EQ(info.lLine, 0);
    EXPECT_EQ(info.hBinFunc, sentinel());  // a legacy record has no handle word
}

TEST(BinalizeRecord, RecordsWithoutMethodAreRefused) {
    struct Case {
        uint32_t size;
        int32_t mode;
    };
    // Methods 8 and 10 to 13 exist only as handles.
    const Case cases[] = {{24, 7},  {24, 9}, {24, 14}, {24, -1}, {20, 8}, {20, 10}, {20, 11},
                          {20, 13}, {20, 7}, {20, -1}, {23, 0},  {25, 0}, {0, 0}};
    // Sizes 23, 25 and 0 come with mode 0, which is valid in a record of the right size, so there
    // the size alone causes the refusal. The other rows have an accepted size and a mode that this
    // size does not offer.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.mode));
        PixelImage src = PixelImage::gray(8, 2, 0);
        PixelImage dst = PixelImage::bits(8, 2, 0x33);
        auto s = src.record();
        auto d = dst.record();
        tagBINFUNCINFO info{c.size, c.mode, 128, 128, 0, nullptr};
        EXPECT_EQ(BinalizeRectEx(&d, &s, &info), -1);
        EXPECT_EQ(info.hBinFunc, nullptr);
        EXPECT_EQ(info.lLine, 0);
        EXPECT_EQ(dst.px, std::vector<uint8_t>(2, 0x33));
    }
}

// CreateBinalizeHandle returns a handle already in the record without regard to lMode. To change
// the method a caller has to release the handle first, which also sets the word back to null.
TEST(BinalizeRecord, HandleLivesInTheRecord) {
    Record r(0);
    CBFunc* first = CreateBinalizeHandle(&r.info);
    ASSERT_NE(first, nullptr);
    r.info.lMode = 1;
    EXPECT_EQ(CreateBinalizeHandle(&r.info), first);  // the mode no longer matters
    ReleaseBinalizeHandle(&r.info);
    EXPECT_EQ(r.info.hBinFunc, nullptr);
    ReleaseBinalizeHandle(&r.info);  // releasing twice is harmless
    EXPECT_EQ(r.info.hBinFunc, nullptr);

    tagBINFUNCINFO legacy{kBinFuncInfoLegacySize, 0, 128, 128, 0, sentinel()};
    EXPECT_EQ(CreateBinalizeHandle(&legacy), nullptr);
    ReleaseBinalizeHandle(&legacy);
    EXPECT_EQ(legacy.hBinFunc, sentinel());
}

TEST(BinalizeRecord, FailedCreation) {
    {
        Record r(0);
        FailAllocationsAfter fail(0);
        EXPECT_EQ(CreateBinalizeHandle(&r.info), nullptr);
        PixelImage src = PixelImage::gray(8, 1);
        PixelImage dst = PixelImage::bits(8, 1);
        auto s = src.record();
        auto d = dst.record();
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r.info), -1);
    }
    {
        // Error diffusion's buffers come from throwing allocation: the object is freed
        // and the exception leaves the entry point.
        Record r(1);
        FailAllocationsAfter fail(1);
        EXPECT_THROW(CreateBinalizeHandle(&r.info), std::bad_alloc);
        // The word must stay null here: Record's destructor passes the record to
        // ReleaseBinalizeHandle, and a pointer left behind would be released a second time.
        EXPECT_EQ(r.info.hBinFunc, nullptr);
    }
}

TEST(BinalizeRecord, UnsafeImageRecordsAreRefused) {
    struct Case {
        const char* name;
        int32_t mode;
        void (*spoil)(tagVUMIMAGEINFO& dst, tagVUMIMAGEINFO& src, tagBINFUNCINFO& info);
    };
    // The valid pair is 16 x 4: gray takes 16 bytes a line and 64 in all, bits take 2 and 8. With
    // lYpos 1 the four lines would end one line past the buffer, and 0x7ffffffe plus 4 exceeds a
    // signed 32-bit count. The 1-bit source has a fitting 2-byte line, but a gray method would
    // read 16 bytes from it.
    const Case cases[] = {
        {"negative height", 0, [](auto&, auto& s, auto&) { s.lHeight = -1; }},
        {"negative width", 0, [](auto&, auto& s, auto&) { s.lWidth = -8; }},
        {"negative position", 0, [](auto&, auto& s, auto&) { s.lYpos = -1; }},
        {"source line short", 0, [](auto&, auto& s, auto&) { s.lSync = 15; }},
        {"source buffer short", 1, [](auto&, auto& s, auto&) { s.tImageSize -= 1; }},
        {"source past its buffer", 5, [](auto&, auto& s, auto&) { s.lYpos = 1; }},
        {"source pixels missing", 0, [](auto&, auto& s, auto&) { s.lpImage = nullptr; }},
        {"stream order", 0, [](auto&, auto& s, auto&) { s.ulRGBOrder = Vum::STREAM_ORDER; }},
        {"1-bit source read as gray", 0, [](auto&, auto& s, auto&) { s.lBps = 1, s.lSync = 2; }},
        {"destination line short", 0, [](auto& d, auto&, auto&) { d.lSync = 1; }},
        {"destination buffer short", 1, [](auto& d, auto&, auto&) { d.tImageSize = 7; }},
        {"colour source buffer short", 4, [](auto&, auto& s, auto&) { s.lSpp = 3, s.lSync = 48; }},
        {"negative line count", 0, [](auto&, auto&, auto& i) { i.lLine = -3; }},
        {"line count overflows", 0, [](auto&, auto&, auto& i) { i.lLine = 0x7ffffffe; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage src = PixelImage::gray(16, 4, 0);
        PixelImage dst = PixelImage::bits(16, 4, 0x33);
        auto s = src.record();
        auto d = dst.record();
        Record r(c.mode);
        c.spoil(d, s, r.info);
        const tagBINFUNCINFO before = r.info;
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r.info), -1);
        EXPECT_EQ(r.info.lLine, before.lLine);
        EXPECT_EQ(dst.px, std::vector<uint8_t>(8, 0x33));
    }
    PixelImage src = PixelImage::gray(16, 4, 0);
    auto s = src.record();
    Record r(0);
    EXPECT_EQ(BinalizeRectEx(nullptr, &s, &r.info), -1);
    EXPECT_EQ(BinalizeRectEx(&s, nullptr, &r.info), -1);
    EXPECT_EQ(BinalizeLineEx(nullptr, &s, &r.info), -1);
    EXPECT_EQ(BinalizeRectEx(&s, &s, nullptr), -1);
}

TEST(BinalizeRecord, BrightnessToSlicelevel) {
    // The slope changes at 128: from 0 to 64 the level gains 49, about 0.77 a step, and from 128
    // to 200 it gains 64, about 0.89 a step. At 255 and at the largest unsigned value the answer
    // is -1, so a caller must test for it before using the result as a slice.
    const std::pair<uint32_t, int32_t> table[] = {{0, 35},    {64, 84},        {100, 111}, {127, 131},
                                                  {128, 132}, {129, 133},      {200, 196}, {254, 244},
                                                  {255, -1},  {0xffffffff, -1}};
    for (const auto& [brightness, level] : table) {
        EXPECT_EQ(BrightnessToSlicelevel(brightness), level) << brightness;
    }
}

TEST(BinalizeFrame, RecordCarriesSliceAndLineBetweenBands) {
    PixelImage src = PixelImage::gray(16, 5, 100);
    PixelImage dst = PixelImage::bits(16, 5, 0x33);
    Record r(0, 50, 200);

    auto s = src.record(0, 2);
    auto d = dst.record(0, 2);
    // At line count 0 the slice is lSlice1: 100 is not below 50, so both lines are white. The call
    // then stores 50 in lSlice2, over the 200.
    ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
    EXPECT_EQ(r.info.lLine, 2);
    EXPECT_EQ(r.info.lSlice2, 50);  // the first band used lSlice1

    r.info.lSlice1 = 50;
    // The count is now 2, so lSlice2 decides, and 100 below 200 gives black. Without this
    // assignment the 50 stored by the first band would keep the rest of the page white.
    r.info.lSlice2 = 200;  // as the pipeline sets both before every band
    s = src.record(2, 3);
    d = dst.record(2, 3);
    ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
    EXPECT_EQ(r.info.lLine, 5);
    EXPECT_EQ(r.info.lSlice2, 200);
    EXPECT_EQ(dst.art(), (std::vector<std::string>{"................", "................", "################",
                                                   "################", "################"}));

    // An empty band runs no line and leaves the record as it was.
    r.info.lSlice2 = 77;
    s = src.record(5, 0);
    d = dst.record(5, 0);
    ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
    EXPECT_EQ(r.info.lLine, 5);
    EXPECT_EQ(r.info.lSlice2, 77);
}

TEST(BinalizeFrame, PositionCountsWholeLinesOfInterleavedColour) {
    PixelImage src = PixelImage::colour(8, 3, PIXEL_ORDER, 255);
    for (int32_t x = 0; x < 8; x += 2) {
        for (int32_t p = 0; p < 3; ++p) {
            src.at(x, 1, p) = 0;
        }
    }
    PixelImage dst = PixelImage::bits(8, 1);
    auto s = src.record();
    s.lYpos = 1;
    s.lHeight = 1;
    auto d = dst.record();
    for (int32_t mode : {4, 6}) {
        Record r(mode);
        ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
        EXPECT_EQ(dst.art(), std::vector<std::string>{"#.#.#.#."}) << mode;
    }
}

TEST(BinalizeFrame, LineFormUsesTheBuiltInFunctorsState) {
    PixelImage src = PixelImage::gray(8, 3, 100);
    PixelImage dst = PixelImage::bits(8, 3);
    auto s = src.record();
    auto d = dst.record();
    // A legacy record has no place for a handle, so the call runs on a built-in functor that
    // outlives the record. Slice 101 and line count 3 stay there afterwards, ready for the line
    // form.
    tagBINFUNCINFO legacy{kBinFuncInfoLegacySize, 0, 101, 101, 0, nullptr};
    ASSERT_EQ(BinalizeRectEx(&d, &s, &legacy), 0);
    EXPECT_EQ(legacy.lLine, 3);

    // The line form ignores the record's levels and count: slice 101 and line 3 go on.
    tagBINFUNCINFO line{kBinFuncInfoSize, 0, 0, 0, 40, nullptr};
    dst.px.assign(dst.px.size(), 0);
    ASSERT_EQ(BinalizeLineEx(&d, &s, &line), 0);
    // The count comes from the functor, 3 + 1 = 4, and not from the record's 40. The record's own
    // slice of 0 would have left the line white.
    EXPECT_EQ(line.lLine, 4);
    EXPECT_EQ(line.lSlice2, 101);
    EXPECT_EQ(dst.art()[0], "########");
    EXPECT_EQ(line.hBinFunc, nullptr);

    line.ulSize = kBinFuncInfoLegacySize;
    EXPECT_EQ(BinalizeLineEx(&d, &s, &line), -1);
    line.ulSize = kBinFuncInfoSize;
    line.lMode = 7;
    EXPECT_EQ(BinalizeLineEx(&d, &s, &line), -1);
}

// ---- Band invariance --------------------------------------------------------

namespace {

struct Layout {
    int32_t mode;
    int32_t spp;
    uint32_t order;
};

std::string nameOf(const Layout& l) {
    return "method" + std::to_string(l.mode) + (l.spp == 1 ? "_gray" : "_colour") +
           (l.order == LINE_ORDER ? "_lines" : "");
}

std::string layoutName(const testing::TestParamInfo<Layout>& info) {
    return nameOf(info.param);
}

void PrintTo(const Layout& l, std::ostream* os) {
    *os << nameOf(l);
}

// A page with a gradient, strokes and noise, so every method has something to do.
PixelImage testPage(int32_t spp, uint32_t order) {
    const int32_t w = 61;
    const int32_t h = 53;
    PixelImage page = spp == 1 ? PixelImage::gray(w, h) : PixelImage::colour(w, h, order);
    PixelImage noise = PixelImage::gray(w * spp, h);
    noise.randomize(99);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t p = 0; p < spp; ++p) {
                // The masked noise adds -32 to 31. At the top left v can be as low as 8, at the
                // bottom right as high as 303, which the cast to a byte would wrap to 47 without
                // the clamp.
                int v = 40 + 3 * x + y + (noise.at(x * spp + p, y) & 63) - 32;
                if ((x + 2 * y) % 17 < 3) {
                    v = 20 + p * 30;  // strokes
                }
                page.at(x, y, p) = uint8_t(std::clamp(v, 0, 255));
            }
        }
    }
    return page;
}

// Binarises the page in bands of the given heights (repeated to the page's end).
PixelImage binarise(PixelImage& page, int32_t mode, const std::vector<int32_t>& bands) {
    // The stride is 8 + 3 = 11 bytes. Padding and fill are part of px, so a split that touches the
    // padding or skips a line where the whole page does not makes the comparison fail.
    PixelImage out = PixelImage::bits(page.width, page.height, 0xa5, (page.width + 7) / 8 + 3);
    Record r(mode, 140, 140);
    size_t next = 0;
    for (int32_t y = 0; y < page.height;) {
        // An entry of 0 gives an empty band and leaves y where it is, so the list needs at least
        // one positive height or the loop would not end. The cap at page.height - y shortens the
        // last band.
        const int32_t lines = std::min(bands[next++ % bands.size()], page.height - y);
        auto s = page.record(y, lines);
        auto d = out.record(y, lines);
        r.info.lSlice1 = r.info.lSlice2 = 140;
        EXPECT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
        y += lines;
    }
    return out;
}

class BinalizeBands : public testing::TestWithParam<Layout> {};

}  // namespace

TEST_P(BinalizeBands, AnySplitGivesTheWholePageResult) {
    const Layout& l = GetParam();
    PixelImage page = testPage(l.spp, l.order);
    const PixelImage whole = binarise(page, l.mode, {page.height});
    // Heights below 8 make the median's nine-line window reach across several bands. In {0, 9} an
    // empty band comes before the first line, and the next band must still count as the start of
    // the page.
    for (const std::vector<int32_t>& bands :
         std::vector<std::vector<int32_t>>{{1}, {7}, {8}, {13}, {5, 1, 20, 2, 25}, {0, 9}}) {
        SCOPED_TRACE(testing::PrintToString(bands));
        EXPECT_EQ(binarise(page, l.mode, bands).px, whole.px);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, BinalizeBands,
                         testing::Values(Layout{0, 1, PIXEL_ORDER}, Layout{1, 1, PIXEL_ORDER},
                                         Layout{2, 1, PIXEL_ORDER}, Layout{3, 1, PIXEL_ORDER},
                                         Layout{4, 3, PIXEL_ORDER}, Layout{4, 3, LINE_ORDER},
                                         Layout{5, 1, PIXEL_ORDER}, Layout{6, 3, PIXEL_ORDER},
                                         Layout{6, 3, LINE_ORDER}),
                         layoutName);

TEST(BinalizeBandsWidth, WiderLaterBandStaysInsideThePageBuffers) {
    for (int32_t mode : {1, 5}) {
        SCOPED_TRACE(mode);
        // One record serves both images, so the second call sees line count 12 and continues the
        // page with lines of 300 pixels instead of 16. Methods 1 and 5 depend on earlier lines,
        // and what the handle holds of them began at the narrow width.
        Record r(mode);
        PixelImage narrow = PixelImage::gray(16, 12, 90);
        PixelImage wide = PixelImage::gray(300, 12, 90, 320);
        wide.randomize(5);
        PixelImage out1 = PixelImage::bits(16, 12);
        PixelImage out2 = PixelImage::bits(300, 12);
        auto s = narrow.record();
        auto d = out1.record();
        ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
        s = wide.record();
        d = out2.record();
        ASSERT_EQ(BinalizeRectEx(&d, &s, &r.info), 0);
        EXPECT_EQ(r.info.lLine, 24);
    }
}
