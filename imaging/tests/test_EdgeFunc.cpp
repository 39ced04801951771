// Edge emphasis: records and the kernel table, the band protocol's line counts,
// band invariance of every kernel, the level tables, the kernels against a plain
// reference, colour layouts, narrow lines and the legacy form.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VumIp/EdgeFunc.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"

using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::FailAllocationsAfter;
using ztq::test::PixelImage;

namespace {

// One edge kernel to test. kind is the page layout, code the kernel within it, and params selects
// the version that reads its levels from the record instead of using a numbered rule.
struct Kernel {
    uintptr_t kind;
    int32_t code;
    bool params = false;
};

// Test names must be unique and limited to letters, digits and underscores, so kind, code and the
// parameter flag all go into the name.
std::string kernelName(const testing::TestParamInfo<Kernel>& info) {
    return "kind" + std::to_string(info.param.kind) + "_code" + std::to_string(info.param.code) +
           (info.param.params ? "_V3" : "");
}

// The size decides how much of the record is read: the shorter form ends with the handle, the
// longer one also carries the level parameters.
tagEDGEINFO recordFor(const Kernel& k) {
    tagEDGEINFO info{};
    info.ulSize = k.params ? kEdgeInfoParameterSize : kEdgeInfoHandleSize;
    info.lMode = k.code;
    // The handle field has two uses. Before a functor exists it holds the kind; creating the
    // functor replaces that with its handle, and releasing sets it to 0.
    info.hEdgeFunc = k.kind;
    info.bUseParameter = k.params ? 1 : 0;
    // With these numbers, s above 100 gives s * 3 / 8, s above 20 gives s / 4 and smaller positive
    // s gives 0: T[101] = 37, T[100] = 25, T[20] = 0.
    info.lHighLevel = 100;
    info.lHighMul = 3;
    info.lHighDiv = 8;
    info.lLowLevel = 20;
    info.lLowMul = 1;
    info.lLowDiv = 4;
    return info;
}

// A page of the kernel's layout; sync 0: the shortest line.
PixelImage pageFor(uintptr_t kind, int32_t w, int32_t h, uint32_t seed, int32_t sync = 0) {
    // A line holds w bytes for gray and for each separate plane, but 3 * w for interleaved colour,
    // so a given sync must cover the right one of these.
    PixelImage p = kind <= kEdgeKindGray ? PixelImage::make(w, h, sync ? sync : w, 8, 1, PIXEL_ORDER, 0)
                   : kind == kEdgeKindPlanes
                       ? PixelImage::make(w, h, sync ? sync : w, 8, 3, LINE_ORDER, 0)
                       : PixelImage::make(w, h, sync ? sync : 3 * w, 8, 3, PIXEL_ORDER, 0);
    p.randomize(seed);
    return p;
}

// The fill marks bytes the code under test never wrote; they keep this value in the output.
PixelImage blankLike(const PixelImage& p, uint8_t fill = 0x77) {
    PixelImage out = p;
    std::fill(out.px.begin(), out.px.end(), fill);
    return out;
}

// The one-call result that the band and reference tests compare against. A new record is built
// each time, because a call changes the handle and line count in it.
PixelImage whole(const Kernel& k, PixelImage& page) {
    PixelImage out = blankLike(page);
    tagEDGEINFO info = recordFor(k);
    auto s = page.record();
    auto d = out.record();
    EXPECT_EQ(EdgeFuncEx(&d, &s, &info), 0);
    EXPECT_EQ(d.lHeight, page.height);
    ReleaseEdgeFuncHandle(&info);
    return out;
}

// Start, Cont and Finish over bands of the given heights (the last repeats).
PixelImage banded(const Kernel& k, PixelImage& page, const std::vector<int32_t>& heights) {
    PixelImage out = blankLike(page);
    tagEDGEINFO info = recordFor(k);
    int32_t y = 0;
    int32_t written = 0;
    // y counts source lines read and written counts lines put out. For kernels that look at the
    // next line, written stays one behind y, so the destination must start at written and not at
    // y.
    for (size_t i = 0;; ++i) {
        const int32_t lines = std::min(heights[std::min(i, heights.size() - 1)], page.height - y);
        const bool last = y + lines == page.height;
        auto s = page.record(y, lines);
        auto d = out.record(written, page.height - written);
        if (i == 0) {
            EXPECT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
            written += d.lHeight;
            // The first band is the whole page, so no further source is left. Finish is then
            // called with a null source just to write the line the start call may have held back.
            if (last) {
                auto rest = out.record(written, page.height - written);
                EXPECT_EQ(EdgeFuncFinishEx(&rest, nullptr, &info), 0);
            }
        } else if (!last) {
            EXPECT_EQ(EdgeFuncContEx(&d, &s, &info), 0);
            written += d.lHeight;
        } else {
            // Finish writes the band and any held line but does not report the extra line in
            // lHeight, so written is not advanced here.
            EXPECT_EQ(EdgeFuncFinishEx(&d, &s, &info), 0);
        }
        y += lines;
        if (last) {
            break;
        }
    }
    EXPECT_EQ(info.hEdgeFunc, 0u);  // the finish call released the functor
    EXPECT_EQ(info.lLine, page.height);
    return out;
}

// Gray codes 1 to 10 use the 3 x 3 cross, and codes from 1025 and 3073 the 5 x 3 window. The two
// entries with code 0 take their levels from the record.
const std::vector<Kernel>& allKernels() {
    static const std::vector<Kernel> kernels = [] {
        std::vector<Kernel> k;
        for (int32_t c = 1; c <= 10; ++c) {
            k.push_back({kEdgeKindGray, c});
        }
        for (int32_t c : {1025, 1026, 1027, 1028, 1029, 3073, 3074, 3075, 3076, 3077}) {
            k.push_back({kEdgeKindGray, c});
        }
        k.push_back({kEdgeKindGray, 0, true});
        for (int32_t c = 1; c <= 5; ++c) {
            k.push_back({kEdgeKindPlanes, c});
            k.push_back({kEdgeKindInterleaved, c});
        }
        for (int32_t c = 513; c <= 517; ++c) {
            k.push_back({kEdgeKindInterleaved, c});
        }
        k.push_back({kEdgeKindInterleaved, 0, true});
        return k;
    }();
    return kernels;
}

// Each TEST_P below runs once for every entry of allKernels().
class EdgeKernels : public testing::TestWithParam<Kernel> {};

}  // namespace

TEST(EdgeRecord, SizesKindsAndCodes) {
    PixelImage page = pageFor(kEdgeKindGray, 6, 4, 1);
    PixelImage out = blankLike(page);
    auto s = page.record();
    auto d = out.record();
    struct Case {
        uint32_t size;
        uintptr_t kind;
        int32_t code;
    };
    // The cases fail on a size (13, 0), a code the gray kind lacks (11, 0), a kind that does not
    // exist (2, 4, 6) or a code the interleaved kind lacks. 1025 is valid for gray, so the code is
    // checked against its kind.
    for (const Case c : {Case{13, 1, 2}, Case{0, 1, 2}, Case{16, 1, 11}, Case{16, 1, 0}, Case{16, 2, 2},
                         Case{16, 4, 2}, Case{16, 6, 2}, Case{16, 5, 6}, Case{16, 5, 1025}}) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.kind) + "/" + std::to_string(c.code));
        // The fields in order are size, code, line count and the kind or handle.
        tagEDGEINFO info{c.size, c.code, 0, c.kind};
        EXPECT_EQ(EdgeFuncStartEx(&d, &s, &info), -1);
        EXPECT_EQ(EdgeFuncOf(info), nullptr);
        EXPECT_EQ(EdgeFuncContEx(&d, &s, &info), -1);  // still a kind: never called through
        EXPECT_EQ(EdgeFuncFinishEx(&d, &s, &info), -1);
    }
    EXPECT_EQ(out.px, blankLike(page).px);

    // A record below 16 bytes has no handle word: not written.
    tagEDGEINFO small{12, 2, 0, 0x1234};
    EXPECT_EQ(CreateEdgeFuncHandle(&small), nullptr);
    EXPECT_EQ(small.hEdgeFunc, 0x1234u);
    // An existing handle is returned whatever the code says now.
    tagEDGEINFO info{16, 2, 0, kEdgeKindGray};
    CEdgeFunc* f = CreateEdgeFuncHandle(&info);
    ASSERT_NE(f, nullptr);
    // 11 is refused when a functor is created, so getting f back shows that an existing handle is
    // returned before the code is looked at.
    info.lMode = 11;
    EXPECT_EQ(CreateEdgeFuncHandle(&info), f);
    ReleaseEdgeFuncHandle(&info);
    EXPECT_EQ(info.hEdgeFunc, 0u);
    // Kind 0 in a null field: EdgeFuncStartEx takes the source's samples per pixel.
    tagEDGEINFO zero{16, 3, 0, 0};
    EXPECT_EQ(EdgeFuncStartEx(&d, &s, &zero), 0);
    EXPECT_NE(EdgeFuncOf(zero), nullptr);
    ReleaseEdgeFuncHandle(&zero);

    tagEDGEINFO param{};
    // The flag counts only if the record is long enough to contain it: 44 bytes are enough, 40 are
    // not, even with the flag still set.
    param.ulSize = 44;
    EXPECT_EQ(UseParameter(&param), 0);
    param.bUseParameter = 1;
    EXPECT_EQ(UseParameter(&param), 1);
    param.ulSize = 40;
    EXPECT_EQ(UseParameter(&param), 0);
    EXPECT_EQ(UseParameter(nullptr), 0);
}

TEST(EdgeRecord, ImagesMustMatchTheKind) {
    PixelImage gray = pageFor(kEdgeKindGray, 8, 6, 2);
    PixelImage planes = pageFor(kEdgeKindPlanes, 8, 6, 2);
    PixelImage rgb = pageFor(kEdgeKindInterleaved, 8, 6, 2);
    struct Case {
        uintptr_t kind;
        PixelImage* image;
    };
    // Code 3 is valid for all three kinds, so only the layout of the image can cause the refusal.
    for (const Case c : {Case{kEdgeKindGray, &rgb}, Case{kEdgeKindPlanes, &rgb}, Case{kEdgeKindPlanes, &gray},
                         Case{kEdgeKindInterleaved, &gray}, Case{kEdgeKindInterleaved, &planes}}) {
        tagEDGEINFO info{16, 3, 0, c.kind};
        PixelImage out = blankLike(*c.image);
        auto s = c.image->record();
        auto d = out.record();
        EXPECT_EQ(EdgeFuncStartEx(&d, &s, &info), -1) << c.kind;
        ReleaseEdgeFuncHandle(&info);
    }
    // A band of another width, or a destination without room for the held line.
    tagEDGEINFO info{16, 3, 0, kEdgeKindGray};
    PixelImage out = blankLike(gray);
    auto s = gray.record(0, 3);
    auto d = out.record(0, 3);
    ASSERT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
    PixelImage wider = pageFor(kEdgeKindGray, 9, 3, 4);
    auto ws = wider.record();
    auto wd = wider.record();
    EXPECT_EQ(EdgeFuncContEx(&wd, &ws, &info), -1);
    auto last = gray.record(3, 3);
    // The start call wrote 2 of its 3 lines and holds the third. Finish has to write that one and
    // 3 new ones, and this destination offers only 3 lines.
    auto room = out.record(2, 3);  // needs 4 lines
    EXPECT_EQ(EdgeFuncFinishEx(&room, &last, &info), -1);
    // A refused band leaves the functor alive, unlike a failed allocation in the start call, which
    // releases it.
    EXPECT_NE(EdgeFuncOf(info), nullptr);  // the caller still releases it
    ReleaseEdgeFuncHandle(&info);
}

TEST(EdgeProtocol, LineCountsOfEachBand) {
    PixelImage page = pageFor(kEdgeKindGray, 12, 30, 5);
    PixelImage out = blankLike(page);
    tagEDGEINFO info{16, 10, 0, kEdgeKindGray};
    auto s = page.record(0, 10);
    auto d = out.record(0, 10);
    ASSERT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
    // The tenth line needs the line below it, which has not arrived yet, so it is held until the
    // next band.
    EXPECT_EQ(d.lHeight, 9);
    EXPECT_EQ(info.lLine, 10);
    s = page.record(10, 10);
    d = out.record(9, 10);
    ASSERT_EQ(EdgeFuncContEx(&d, &s, &info), 0);
    // The held line and nine of the ten new ones come out, and the newest is held in turn.
    EXPECT_EQ(d.lHeight, 10);
    EXPECT_EQ(info.lLine, 20);
    s = page.record(20, 10);
    d = out.record(19, 11);
    ASSERT_EQ(EdgeFuncFinishEx(&d, &s, &info), 0);
    EXPECT_EQ(d.lHeight, 11);  // not updated for the held line ...
    EXPECT_NE(out.px, blankLike(page).px);
    EXPECT_FALSE(std::equal(out.px.end() - 12, out.px.end(), blankLike(page).px.begin()));  // ... but written
    EXPECT_EQ(info.hEdgeFunc, 0u);

    // Code 1 writes every line in the start call.
    tagEDGEINFO pass{16, 1, 0, kEdgeKindGray};
    s = page.record(0, 10);
    d = out.record(0, 10);
    ASSERT_EQ(EdgeFuncStartEx(&d, &s, &pass), 0);
    // Code 1 needs no line below, so nothing is held back.
    EXPECT_EQ(d.lHeight, 10);
    ReleaseEdgeFuncHandle(&pass);
}

TEST(EdgeProtocol, FailedAllocationReleasesTheFunctor) {
    PixelImage page = pageFor(kEdgeKindGray, 12, 6, 5);
    PixelImage out = blankLike(page);
    for (int ok : {1, 2}) {  // the line buffer, then the level table
        tagEDGEINFO info{16, 3, 0, kEdgeKindGray};
        // The functor is created before allocations are made to fail, so its own allocation is not
        // counted.
        ASSERT_NE(CreateEdgeFuncHandle(&info), nullptr);
        auto s = page.record();
        auto d = out.record();
        // The argument is the number of allocations that still succeed: 0 makes the line buffer
        // fail, 1 lets it through and makes the level table fail.
        FailAllocationsAfter fail(ok - 1);
        EXPECT_EQ(EdgeFuncStartEx(&d, &s, &info), -1);
        EXPECT_EQ(IpGetLastError(), uint32_t(kErrNotEnoughMemory));
        EXPECT_EQ(info.hEdgeFunc, 0u);
    }
}

TEST_P(EdgeKernels, AnyBandSplitEqualsOneCall) {
    const Kernel& k = GetParam();
    PixelImage page = pageFor(k.kind, 23, 29, 11);
    // The splits cover the places where state passes between bands: single lines, a short first or
    // last band, and {29}, where start and finish share one band. {3, 1, 7} runs as 3, 1, 7, 7, 7
    // and 4 lines.
    const PixelImage one = whole(k, page);
    for (const std::vector<int32_t>& bands : std::vector<std::vector<int32_t>>{
             {1}, {2}, {3, 1, 7}, {28, 1}, {1, 28}, {29}, {10, 10, 9}, {5, 2, 1, 1, 4}}) {
        SCOPED_TRACE(testing::PrintToString(bands));
        EXPECT_EQ(banded(k, page, bands).px, one.px);
    }
}

// On a flat page s is 0 everywhere, since a neighbour missing at the border takes its share of the
// centre weight with it. T[0] is 0, so the page comes back unchanged, also at the extremes 0 and
// 255.
TEST_P(EdgeKernels, FlatAreasStayFlat) {
    const Kernel& k = GetParam();
    for (uint8_t v : {uint8_t(0), uint8_t(137), uint8_t(255)}) {
        PixelImage page = pageFor(k.kind, 9, 7, 0);
        std::fill(page.px.begin(), page.px.end(), v);
        EXPECT_EQ(whole(k, page).px, page.px) << int(v);
    }
}

TEST_P(EdgeKernels, NarrowLinesReadNothingOutsideTheLine) {
    const Kernel& k = GetParam();
    const int32_t samples = k.kind == kEdgeKindInterleaved ? 3 : 1;
    for (int32_t w = 1; w <= 6; ++w) {
        for (int32_t h : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            // The same lines with other bytes in the padding give the same output.
            PixelImage a = pageFor(k.kind, w, h, uint32_t(w * 13 + h), w * samples + 5);
            PixelImage b = a;
            for (size_t i = 0; i < b.px.size(); ++i) {
                if (int32_t(i % size_t(b.sync)) >= w * samples) {
                    // Inverting makes each padding byte differ from its counterpart in a, so a
                    // kernel that read past the line would see other values.
                    b.px[i] = uint8_t(~a.px[i]);
                }
            }
            PixelImage ra = whole(k, a);
            PixelImage rb = whole(k, b);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    // Gray pages have plane 0 only; the two colour layouts are compared in all
                    // three.
                    for (int32_t p = 0; p < 3 && (p == 0 || k.kind != kEdgeKindGray); ++p) {
                        ASSERT_EQ(ra.at(x, y, p), rb.at(x, y, p)) << x << "," << y << " plane " << p;
                    }
                }
            }
            // One-line bands on narrow pages: each line reaches the kernel alone, with its
            // neighbours coming from held state.
            EXPECT_EQ(banded(k, a, {1}).px, ra.px);
        }
    }
}

// The closed-form level rule (AVX2) gives the level table's bytes on pages whose
// sums cover the table, whole and in bands, with and without the page's padding.
TEST_P(EdgeKernels, FastLevelsEqualThePlainTable) {
    const Kernel& k = GetParam();
    for (auto [w, h] : {std::pair{97, 13}, std::pair{33, 4}, std::pair{16, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        PixelImage page = pageFor(k.kind, w, h, uint32_t(w + h));
        // Stripes of 0 and 255 reach the largest sums of both signs.
        for (size_t i = 0; i < page.px.size() / 3; ++i) {
            // Runs of five equal bytes fill the first third of the buffer; the rest stays random,
            // so ordinary sums are tested as well.
            page.px[i] = (i / 5) % 2 != 0 ? 255 : 0;
        }
        // This switch outlasts the call. It has to be turned off again before the next comparison,
        // or both sides, and later tests too, would use the plain path.
        Vum::Rastro::detail::forcePlainPaths(true);
        const PixelImage plain = whole(k, page);
        Vum::Rastro::detail::forcePlainPaths(false);
        EXPECT_EQ(whole(k, page).px, plain.px);
        EXPECT_EQ(banded(k, page, {3, 1, 5}).px, plain.px);
    }
}

INSTANTIATE_TEST_SUITE_P(All, EdgeKernels, testing::ValuesIn(allKernels()), kernelName);

TEST(EdgeLevels, DefiningNumbersOfEachTable) {
    struct Case {
        Kernel kernel;
        int32_t s;
        int32_t level;
    };
    // Most pairs sit on either side of a threshold. For code 2, T[192] is 0, T[193] is 193 / 16 =
    // 12 and T[256] is 256 / 8 = 32. Division truncates toward zero, so T[-193] is -12, and levels
    // stop at 255 in size: code 4 gives 255 for 1000.
    const Case cases[] = {
        {{1, 2}, 192, 0},      {{1, 2}, 193, 12},       {{1, 2}, 256, 32},       {{1, 2}, -1000, -125},
        {{1, 2}, -193, -12},   {{1, 3}, 128, 0},        {{1, 3}, 129, 8},        {{1, 3}, 256, 32},
        {{1, 4}, 129, 32},     {{1, 4}, 256, 128},      {{1, 4}, 1000, 255},     {{1, 5}, 64, 0},
        {{1, 5}, 65, 32},      {{1, 5}, 193, 193},      {{1, 6}, 1000, 15},      {{1, 7}, -1000, -31},
        {{1, 8}, 100, 25},     {{1, 9}, 255, 127},      {{1, 10}, -800, -255},   {{1, 10}, 200, 200},
        {{1, 1025}, 4000, 0},  {{1, 1026}, 61, 0},      {{1, 1026}, 62, 31},     {{1, 1027}, 30, 0},
        {{1, 1027}, 31, 31},   {{1, 1028}, 20, 0},      {{1, 1028}, 21, 31},     {{1, 1029}, 15, 0},
        {{1, 1029}, 16, 32},   {{1, 3074}, 123, 0},     {{1, 3074}, 124, 31},    {{1, 3075}, 82, 0},
        {{1, 3075}, 83, 31},   {{1, 3076}, 50, 31},     {{1, 3077}, 42, 31},     {{1, 3073}, 4095, 0},
        {{1, 0, true}, 20, 0}, {{1, 0, true}, 100, 25}, {{1, 0, true}, 101, 37}, {{1, 0, true}, 21, 5},
        {{5, 513}, 1, 0},      {{5, 513}, 400, 50},     {{5, 514}, 100, 6},      {{5, 514}, 193, 24},
        {{5, 515}, 400, 25},   {{5, 515}, -2, 0},       {{5, 516}, 500, 0},      {{5, 517}, 129, 8},
        {{5, 1}, 300, 0},      {{5, 2}, 193, 12},       {{5, 0, true}, 101, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernel.code) + " T[" + std::to_string(c.s) + "]");
        tagEDGEINFO info = recordFor(c.kernel);
        // The interleaved kernels here also derive from CEdgeFuncGray, so one cast serves both
        // kinds.
        auto* f = dynamic_cast<CEdgeFuncGray*>(CreateEdgeFuncHandle(&info));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->MakeLevelTable(), 1);
        // m_pLevelTable points at the entry for s = 0 inside its buffer, so negative sums index it
        // directly.
        EXPECT_EQ(f->m_pLevelTable[c.s], c.level);
        ReleaseEdgeFuncHandle(&info);
    }
    // Plane kernels: code 1 is s / 16 per plane.
    CEdgeFuncR1 r1;
    ASSERT_EQ(r1.MakeLevelTable(), 1);
    // -100 / 16 is -6.25, truncated to -6.
    EXPECT_EQ(r1.m_pLevelTable[-100], -6);
}

// If either divisor is 0, none of the given levels are used, not even the complete half. The
// record's own rule would give 255 * 3 / 8 = 95 for T[255], but the table holds 7 in both cases.
TEST(EdgeLevels, ThirdVersionDefaultsUnlessBothDivisorsAreGiven) {
    for (bool highZero : {true, false}) {
        tagEDGEINFO info = recordFor({1, 0, true});
        (highZero ? info.lHighDiv : info.lLowDiv) = 0;
        CEdgeFuncV3 v3(&info);
        ASSERT_EQ(v3.MakeLevelTable(), 1);
        EXPECT_EQ(v3.m_pLevelTable[255], 7);  // default low rule: 255 / 32
        EXPECT_EQ(v3.m_pLevelTable[256], 16);
        EXPECT_EQ(v3.m_pLevelTable[192], 0);
    }
}

namespace {

// The 3 x 3 cross from its definition: each missing neighbour drops out with its
// weight; softening uses the opposite sign.
PixelImage crossReference(PixelImage page, int32_t samples, const int32_t* table, bool soften) {
    // Sums are read from page and results go to out, so a changed pixel never feeds into its
    // neighbours' sums.
    PixelImage out = page;
    const int32_t w = page.width;
    const int32_t h = page.height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t p = 0; p < samples; ++p) {
                const int32_t c = page.at(x, y, p);
                int32_t sum = 0;
                int32_t k = 0;
                for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
                        sum += page.at(x + dx, y + dy, p);
                        ++k;
                    }
                }
                // k is the number of neighbours found: 4 inside the page, 3 on an edge, 2 in a
                // corner. Using it as the centre weight keeps s at 0 in flat areas up to the
                // border.
                const int32_t s = k * c - sum;
                // The sum can leave the byte range, so it is clamped before it is narrowed: 200 +
                // 200 becomes 255, not 144.
                out.at(x, y, p) = uint8_t(std::clamp(c + table[soften ? -s : s], 0, 255));
            }
        }
    }
    return out;
}

}  // namespace

// Every level table of the kernels, the third version's default and test levels
// included, has a closed form that reproduces it.
TEST(EdgeLevels, EveryTableHasItsClosedForm) {
    if (!IsAVX2FeatureAvailable()) {
        GTEST_SKIP() << "no AVX2";
    }
    for (const Kernel& k : allKernels()) {
        for (bool defaults : {false, true}) {
            // Only the kernels with parameters have default levels, so the others run once.
            if (defaults && !k.params) {
                continue;
            }
            SCOPED_TRACE(kernelName({k, 0}) + (defaults ? " defaults" : ""));
            tagEDGEINFO info = recordFor(k);
            if (defaults) {
                // A zero divisor makes the start call fall back to the default levels.
                info.lHighDiv = 0;
            }
            PixelImage page = pageFor(k.kind, 8, 3, 5);
            PixelImage out = blankLike(page);
            auto s = page.record();
            auto d = out.record();
            ASSERT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
            std::vector<CEdgeFunc*> functors{EdgeFuncOf(info)};
            // The plane functor passes the work to three child functors, one per plane, and each
            // has its own levels, so the children are checked in its place.
            if (auto* planes = dynamic_cast<CEdgeFuncColor*>(functors[0])) {
                functors = {planes->m_pRed, planes->m_pGreen, planes->m_pBlue};
            }
            for (CEdgeFunc* f : functors) {
                // Functors that are not a CEdgeFuncOn have no level form to ask about and are
                // passed over.
                if (auto* on = dynamic_cast<CEdgeFuncOn*>(f)) {
                    EXPECT_TRUE(on->UsesLevelForm());
                }
            }
            ReleaseEdgeFuncHandle(&info);
        }
    }
}

// Level rules that have no closed form keep the table.
TEST(EdgeLevels, ParametersWithoutClosedFormUseTheTable) {
    // Only the high rule changes; the low rule stays at 1 / 4, which has a closed form. One rule
    // without a form is therefore enough to keep the table for the whole kernel.
    for (auto [mul, div] : {std::pair{1, 3}, std::pair{9, 8}, std::pair{1, -8}, std::pair{-1, 8}}) {
        tagEDGEINFO info = recordFor({kEdgeKindGray, 0, true});
        info.lHighMul = mul;
        info.lHighDiv = div;
        PixelImage page = pageFor(kEdgeKindGray, 40, 5, 3);
        PixelImage out = blankLike(page);
        auto s = page.record();
        auto d = out.record();
        ASSERT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
        EXPECT_FALSE(dynamic_cast<CEdgeFuncOn*>(EdgeFuncOf(info))->UsesLevelForm()) << mul << "/" << div;
        ReleaseEdgeFuncHandle(&info);
    }
}

TEST(EdgeKernelsReference, CrossMatchesItsDefinition) {
    for (const Kernel& k : allKernels()) {
        if (k.kind == kEdgeKindPlanes || (k.kind == kEdgeKindGray && (k.code == 1 || k.code > 10))) {
            continue;  // pass-through, plane children and the 5 x 3 window are checked elsewhere
        }
        SCOPED_TRACE(kernelName({k, 0}));
        tagEDGEINFO info = recordFor(k);
        auto* f = dynamic_cast<CEdgeFuncGray*>(CreateEdgeFuncHandle(&info));
        ASSERT_NE(f, nullptr);
        // The reference borrows the kernel's own table, so this test covers the window, the
        // borders, the sign and the clamping. The table's numbers are checked in
        // DefiningNumbersOfEachTable.
        ASSERT_EQ(f->MakeLevelTable(), 1);
        PixelImage page = pageFor(k.kind, 13, 9, 21);
        // Codes 513 to 515 look up -s, which pulls a pixel toward its neighbours. 516 and 517 use
        // s like the rest.
        const bool soften = k.kind == kEdgeKindInterleaved && k.code >= 513 && k.code <= 515;
        const PixelImage expected =
            crossReference(page, k.kind == kEdgeKindInterleaved ? 3 : 1, f->m_pLevelTable, soften);
        ReleaseEdgeFuncHandle(&info);
        EXPECT_EQ(whole(k, page).px, expected.px);
    }
}

TEST(EdgeKernelsReference, WorkedExamples) {
    // Code 10: a dark pixel in a field of 200 stays dark, its four neighbours go white.
    PixelImage dot = PixelImage::gray(5, 5, 200);
    dot.at(2, 2) = 0;
    const PixelImage a = whole({1, 10}, dot);
    // Here s = 4 * 0 - 800 = -800 and the level is -255, so the sum is clamped to 0. Each direct
    // neighbour has s = 800 - 600 = 200 and reaches 400, clamped to 255.
    EXPECT_EQ(a.at(2, 2), 0);
    for (auto [x, y] : {std::pair{1, 2}, std::pair{3, 2}, std::pair{2, 1}, std::pair{2, 3}}) {
        EXPECT_EQ(a.at(x, y), 255);
    }
    // A diagonal neighbour is not part of the cross, so its s is 0.
    EXPECT_EQ(a.at(1, 1), 200);
    // Code 2: a step of 200 moves 12 on each side; 192 is left alone.
    for (auto [hi, change] : {std::pair{220, 12}, std::pair{212, 0}}) {
        PixelImage step = PixelImage::gray(6, 3, 20);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 3; x < 6; ++x) {
                step.at(x, y) = uint8_t(hi);
            }
        }
        const PixelImage r = whole({1, 2}, step);
        // For the step to 220, the left pixel has s = 80 - (3 * 20 + 220) = -200 and the level
        // -200 / 16 = -12, giving 8; the right one goes from 220 to 232.
        EXPECT_EQ(r.at(2, 1), 20 - change);
        EXPECT_EQ(r.at(3, 1), hi + change);
    }
    // Codes 513 and 515: a red sample of 100 among reds of 200 in a middle line.
    for (auto [code, red] : {std::pair{513, 150}, std::pair{515, 125}}) {
        PixelImage rgb = PixelImage::colour(3, 3, PIXEL_ORDER, 200);
        rgb.at(1, 1, 0) = 100;
        const PixelImage r = whole({5, code}, rgb);
        EXPECT_EQ(r.at(1, 1, 0), red) << code;
        EXPECT_EQ(r.at(1, 1, 1), 200);
    }
}

TEST(EdgeKernelsReference, FiveByThreeWindow) {
    // MS1 and MSforGray1 give the image back; code 1027 (T = s beyond 30) shows
    // the weights: one dark pixel in the middle of a flat page.
    PixelImage page = pageFor(kEdgeKindGray, 9, 6, 8);
    // The tables of these two codes hold 0 even for large sums, so the window has no effect on the
    // page.
    EXPECT_EQ(whole({1, 1025}, page).px, page.px);
    EXPECT_EQ(whole({1, 3073}, page).px, page.px);
    PixelImage dot = PixelImage::gray(9, 5, 100);
    dot.at(4, 2) = 40;
    const PixelImage r = whole({1, 1027}, dot);
    // The weights add up to 0, so s = weight x (40 - 100) at each neighbour.
    EXPECT_EQ(r.at(4, 2), 0);    // centre weight 12: s = -720
    EXPECT_EQ(r.at(3, 2), 0);    // weight 2: s = -120
    EXPECT_EQ(r.at(2, 2), 160);  // weight -1: s = 60
    EXPECT_EQ(r.at(4, 1), 160);  // line below, weight -1
    EXPECT_EQ(r.at(2, 1), 220);  // line below, weight -2
    EXPECT_EQ(r.at(6, 3), 220);  // line above, weight -2
    // This pixel is two lines above the dark one, outside the three lines of the window.
    EXPECT_EQ(r.at(4, 0), 100);
    // The page's first and last lines weight their end pixels alike.
    PixelImage edges = pageFor(kEdgeKindGray, 7, 4, 9);
    PixelImage flipped = edges;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            flipped.at(x, y) = edges.at(x, 3 - y);
        }
    }
    const PixelImage e = whole({1, 1029}, edges);
    const PixelImage f = whole({1, 1029}, flipped);
    for (int32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(e.at(x, 0), f.at(x, 3)) << x;
        EXPECT_EQ(e.at(x, 3), f.at(x, 0)) << x;
    }
}

TEST(EdgeColour, PlanesAndInterleavedSamples) {
    PixelImage rgb = pageFor(kEdgeKindInterleaved, 11, 8, 31);
    PixelImage planes = pageFor(kEdgeKindPlanes, 11, 8, 0);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 11; ++x) {
            for (int32_t p = 0; p < 3; ++p) {
                planes.at(x, y, p) = rgb.at(x, y, p);
            }
        }
    }
    for (int32_t code = 1; code <= 5; ++code) {
        const PixelImage a = whole({kEdgeKindInterleaved, code}, rgb);
        const PixelImage b = whole({kEdgeKindPlanes, code}, planes);
        bool same = true;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 11; ++x) {
                for (int32_t p = 0; p < 3; ++p) {
                    same = same && a.at(x, y, p) == b.at(x, y, p);
                }
            }
        }
        // Codes 1 and 2 mean different things in the two layouts. Interleaved code 1 gives the
        // page back while the plane kernels use s / 16; for code 2 it is the planes that stay
        // unchanged. From 3 on the rules agree.
        EXPECT_EQ(same, code >= 3) << code;
    }
    EXPECT_EQ(whole({kEdgeKindInterleaved, 1}, rgb).px, rgb.px);
    EXPECT_EQ(whole({kEdgeKindInterleaved, 516}, rgb).px, rgb.px);
    EXPECT_EQ(whole({kEdgeKindPlanes, 2}, planes).px, planes.px);

    // The last pixel of a middle line takes its green neighbour above from green.
    PixelImage g = PixelImage::colour(3, 3, PIXEL_ORDER, 100);
    g.at(2, 0, 1) = 200;
    // If the neighbour above were taken from another channel, it would be 100 instead of 200, s
    // would be 0 and the sample would stay at 100. As it is, code 5 adds -100 / 2.
    EXPECT_EQ(whole({kEdgeKindInterleaved, 5}, g).at(2, 1, 1), 50);  // s = 300 - 100 - 200 - 100
    EXPECT_EQ(whole({kEdgeKindInterleaved, 5}, g).at(2, 1, 0), 100);

    // A plane code outside 1..5 leaves the page alone.
    PixelImage out = blankLike(planes);
    tagEDGEINFO info{16, 7, 0, kEdgeKindPlanes};
    auto s = planes.record();
    auto d = out.record();
    // The call succeeds but writes nothing, so out keeps its fill. The gray and interleaved kinds
    // refuse an unknown code with -1.
    EXPECT_EQ(EdgeFuncStartEx(&d, &s, &info), 0);
    EXPECT_EQ(out.px, blankLike(planes).px);
    ReleaseEdgeFuncHandle(&info);
}

TEST(EdgeLegacy, WholeAndBandedPagesAgree) {
    // A 12-byte record has no handle and selects the legacy form. With both images null the call
    // only resets the record: the code goes to 1 and the line count to 0.
    tagEDGEINFO reset{12, 9, 7, 0};
    EXPECT_EQ(EdgeFuncEx(nullptr, nullptr, &reset), 0);
    EXPECT_EQ(reset.lMode, 1);
    EXPECT_EQ(reset.lLine, 0);

    for (int32_t code : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(code);
        PixelImage page = pageFor(kEdgeKindGray, 10, 12, uint32_t(code));
        PixelImage one = blankLike(page);
        tagEDGEINFO info{12, code, 0, 0};
        auto s = page.record();
        auto d = one.record();
        ASSERT_EQ(EdgeFuncEx(&d, &s, &info), 0);
        EXPECT_EQ(info.lLine, 12);
        EXPECT_EQ(d.lHeight, 12);
        // First and last lines are copied; code 2 copies everything.
        EXPECT_TRUE(std::equal(page.px.begin(), page.px.begin() + 10, one.px.begin()));
        EXPECT_TRUE(std::equal(page.px.end() - 10, page.px.end(), one.px.end() - 10));
        // Code 2 is the only one of the five that leaves this page unchanged; the others must
        // alter at least one byte.
        EXPECT_EQ(one.px == page.px, code == 2);

        // Bands of 5, 6 and a last band of one line.
        PixelImage bands = blankLike(page);
        tagEDGEINFO b{12, code, 0, 0};
        s = page.record(0, 5);
        d = bands.record(0, 5);
        ASSERT_EQ(EdgeFuncStartEx(&d, &s, &b), 0);
        EXPECT_EQ(d.lHeight, 4);
        s = page.record(5, 6);
        d = bands.record(4, 6);
        ASSERT_EQ(EdgeFuncContEx(&d, &s, &b), 0);
        s = page.record(11, 1);
        d = bands.record(10, 2);
        ASSERT_EQ(EdgeFuncFinishEx(&d, &s, &b), 0);
        EXPECT_EQ(d.lHeight, 2);
        EXPECT_EQ(b.lLine, 12);
        EXPECT_EQ(bands.px, one.px);
    }
    // Without a page in progress the legacy continue refuses.
    PixelImage page = pageFor(kEdgeKindGray, 4, 2, 3);
    auto s = page.record();
    tagEDGEINFO info{12, 1, 0, 0};
    // The record's line count is 0, so no start call has opened a page for this band to continue.
    EXPECT_EQ(EdgeFuncContEx(&s, &s, &info), -1);
}
