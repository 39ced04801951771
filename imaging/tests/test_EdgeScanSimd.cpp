// The AVX2 forms of the detectors' edge scans against their plain forms: each
// detector scans the same random pages (odd widths, every layout, bands of odd
// heights) once with the plain paths forced and once without, and must leave the
// same edges, counters and results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "VumIp/DetectSize3.h"
#include "VumIp/DetectSizeWithDuplex2.h"
#include "VumIp/Img2.h"
#include "VumIp/SideEdge.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

namespace {

using ztq::test::PixelImage;

// One pixel arrangement to scan: samples per pixel, the order they are stored in, and a name that
// appears in failure messages.
struct Layout {
    const char* name;
    int32_t spp;
    uint32_t order;
};

constexpr Layout kLayouts[] = {
    {"gray", 1, Vum::PIXEL_ORDER}, {"pixel order", 3, Vum::PIXEL_ORDER}, {"line order", 3, Vum::LINE_ORDER}};

// Columns of levels that jump now and then, with noise: runs of every length, both
// directions of change and samples on both sides of every threshold.
PixelImage randomPage(int32_t width, int32_t height, const Layout& layout, uint32_t seed) {
    // The order matters for colour pages only; a gray page is made without it.
    PixelImage img =
        layout.spp == 1 ? PixelImage::gray(width, height) : PixelImage::colour(width, height, layout.order);
    // Each column keeps its own level for each sample, carried from row to row, so a column shows
    // long even runs broken by jumps.
    std::vector<int> level(size_t(width) * size_t(layout.spp), 200);
    // A linear congruential generator that wraps at 32 bits. Its lowest bits repeat after short
    // cycles, so the shift drops them. The seed is this function's own copy: equal arguments give
    // the same page, and the caller's seed does not move.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t p = 0; p < layout.spp; ++p) {
                int& v = level[size_t(x) * size_t(layout.spp) + size_t(p)];
                if (next() % 12 == 0) {
                    v = int(next() % 256);
                }
                // The noise of -4 to 4 is added to the stored pixel and not to the level, so it
                // never builds up. A level of 2 could reach -2, hence the clamp.
                img.at(x, y, p) = uint8_t(std::clamp(v + int(next() % 9) - 4, 0, 255));
            }
        }
    }
    return img;
}

::CImg::tagIMGSET imgset(PixelImage& img, int32_t first, int32_t lines) {
    tagVUMIMAGEINFO r = img.record(first, lines);
    ::CImg::tagIMGSET s{};
    Convert_VUMIMAGEINFOtoIMGSET(&r, s);
    return s;
}

// Band heights that cover `height`, odd and uneven.
std::vector<int32_t> bands(int32_t height) {
    // Heights cycle through 7, 20, 33 and 46, and the last band is cut to fit. A height of 150
    // gives 7, 20, 33, 46, 7, 20 and 17, so band borders fall at different places in the page.
    std::vector<int32_t> h;
    for (int32_t done = 0, k = 0; done < height; ++k) {
        h.push_back(std::min(height - done, 7 + 13 * (k % 4)));
        done += h.back();
    }
    return h;
}

// --- Simplex -------------------------------------------------------------------------

struct SimplexOutcome {
    std::vector<int32_t> edges[4];
    CDetectSize3::tagDETECTSIZEINFO info{};
};

SimplexOutcome simplex(PixelImage& img, bool plain, bool top, int32_t th1, int32_t th2, int32_t black,
                       int32_t shadow) {
    // Held by pointer so that it can be made on demand and still live until the function returns,
    // covering the set-up, every band and the result.
    std::unique_ptr<ztq::test::ForcePlainPaths> force;
    if (plain) {
        force = std::make_unique<ztq::test::ForcePlainPaths>();
    }
    CDetectSize3::tagOPTION o{};
    o.cbsize = CDetectSize3::kOptionSize;
    o.sensorPos[0] = o.sensorPos[1] = {-1, -1};
    o.edge_th[0] = th1;
    o.edge_th[1] = th2;
    o.distance = 9;
    o.shadowLength = shadow;
    o.blackLevel = black;
    o.bTopShadow = top;
    CDetectSize3 d;
    ::CImg::tagIMGSET page = imgset(img, 0, img.height);
    EXPECT_EQ(d.Initialize(page, o), 0);
    int32_t y = 0;
    // Bands go in from top to bottom without gaps or overlap, as y advances by the height just
    // scanned.
    for (const int32_t h : bands(img.height)) {
        ::CImg::tagIMGSET band = imgset(img, y, h);
        EXPECT_EQ(d.piece(band), 0);
        y += h;
    }
    SimplexOutcome r;
    // Copied before result() is called, so the comparison sees the edges as the scan left them.
    for (int k = 0; k < 4; ++k) {
        r.edges[k] = d.edgePoints(k);
    }
    // The structure carries its own size, which is filled in before the call.
    r.info.cbsize = CDetectSize3::kDetectSizeInfoSize;
    d.result(r.info, o);
    return r;
}

TEST(EdgeScanSimd, SimplexScannerGivesThePlainEdges) {
    uint32_t seed = 1;
    for (const Layout& layout : kLayouts) {
        // An AVX2 register holds 32 bytes. A width of 64 divides evenly by that, 31 stays just
        // below it, and 333 leaves 13 columns over, so full blocks and leftovers both get scanned.
        for (const int32_t width : {31, 64, 333}) {
            // Dark runs capped at 5 windows count in bytes, at 200 in 16 bits.
            for (const auto& [top, shadow] :
                 {std::pair{false, 5}, std::pair{false, 200}, std::pair{true, 5}}) {
                PixelImage img = randomPage(width, 150, layout, ++seed);
                // Thresholds follow from the seed, so they change with each page yet are the same
                // on every run. Seed 2, the first one used, gives 2, 22 and 62.
                const int32_t th1 = int32_t(seed % 40);
                const int32_t th2 = 20 + int32_t(seed % 70);
                const int32_t black = 60 + int32_t(seed % 120);
                const SimplexOutcome plain = simplex(img, true, top, th1, th2, black, shadow);
                const SimplexOutcome fast = simplex(img, false, top, th1, th2, black, shadow);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(fast.edges[k], plain.edges[k])
                        << layout.name << " " << width << " " << top << " " << shadow << " " << k;
                    // Two vectors that were never filled would also compare equal, so at least one
                    // real edge, zero or above, is required in each.
                    EXPECT_GT(std::count_if(plain.edges[k].begin(), plain.edges[k].end(),
                                            [](int32_t e) { return e >= 0; }),
                              0)
                        << "vector " << k << " never written";
                }
                EXPECT_EQ(std::memcmp(&fast.info, &plain.info, sizeof(plain.info)), 0)
                    << layout.name << " " << width;
            }
        }
    }
}

// --- Duplex --------------------------------------------------------------------------

struct DuplexOutcome {
    std::vector<int32_t> edge[2];
    std::vector<int32_t> count[2];
    CDetectSizeWithDuplex2::tagDETECTSIZEINFO info[2]{};
};

// Runs one detector over both sides of a sheet and collects what its two filters and its two
// results hold. Both pages must have the same height, because the front's bands are used to cut
// the back as well.
DuplexOutcome duplex(PixelImage& front, PixelImage& back, bool plain, uint32_t flags, bool reverse) {
    std::unique_ptr<ztq::test::ForcePlainPaths> force;
    if (plain) {
        force = std::make_unique<ztq::test::ForcePlainPaths>();
    }
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.cbsize = CDetectSizeWithDuplex2::kOptionSize;
    o.duplex_edge_th[0] = 30;
    o.duplex_edge_th[1] = 45;
    o.duplex_br_th[0] = 120;
    o.duplex_br_th[1] = 90;
    o.dwFlag = flags;
    o.bReverseScan = reverse ? 1 : 0;
    CDetectSizeWithDuplex2 d;
    EXPECT_EQ(d.Initialize(imgset(front, 0, front.height), imgset(back, 0, back.height), o, false), 0);
    // A reverse scan gets the whole page in a single piece, while a forward scan gets it band by
    // band.
    if (reverse) {
        EXPECT_EQ(d.piece(imgset(front, 0, front.height), imgset(back, 0, back.height)), 0);
    } else {
        int32_t y = 0;
        for (const int32_t h : bands(front.height)) {
            EXPECT_EQ(d.piece(imgset(front, y, h), imgset(back, y, h)), 0);
            y += h;
        }
    }
    DuplexOutcome r;
    // These point into the detector, so the vectors are copied into the outcome while it is still
    // alive.
    const CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge* filters[2] = {&d.runner().filterA(),
                                                                     &d.runner().filterB()};
    for (int s = 0; s < 2; ++s) {
        r.edge[s] = filters[s]->m_edge;
        r.count[s] = filters[s]->m_count;
    }
    for (int s = 0; s < 2; ++s) {
        // The option's front flag selects the side, so the same option structure serves both
        // calls, first for the front and then for the back.
        o.bFront = uint8_t(s == 0);
        r.info[s].cbsize = CDetectSizeWithDuplex2::kInfoSize;
        d.result(r.info[s], o);
    }
    return r;
}

TEST(EdgeScanSimd, DuplexFiltersGiveThePlainEdges) {
    uint32_t seed = 100;
    for (const Layout& layout : kLayouts) {
        for (const int32_t width : {15, 48, 301}) {
            for (const uint32_t flags : {0u, CDetectSizeWithDuplex2::kFlagSingleLineFilters}) {
                for (const bool reverse : {false, true}) {
                    // The seed moves on between the two pages, so front and back differ and a
                    // mix-up of the sides would show in the edges.
                    PixelImage front = randomPage(width, 120, layout, ++seed);
                    PixelImage back = randomPage(width, 120, layout, ++seed);
                    const DuplexOutcome plain = duplex(front, back, true, flags, reverse);
                    const DuplexOutcome fast = duplex(front, back, false, flags, reverse);
                    for (int s = 0; s < 2; ++s) {
                        EXPECT_EQ(fast.edge[s], plain.edge[s])
                            << layout.name << " " << width << " " << flags << " side " << s;
                        EXPECT_EQ(fast.count[s], plain.count[s])
                            << layout.name << " " << width << " side " << s;
                        EXPECT_EQ(std::memcmp(&fast.info[s], &plain.info[s], sizeof(plain.info[s])), 0);
                    }
                }
            }
        }
    }
}

// --- Side edge -----------------------------------------------------------------------

struct SideOutcome {
    std::vector<int32_t> top;
    std::vector<int32_t> bottom;
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    Vum::tagRECT rect{};
    Vum::tagPOINT slant{};
    Vum::tagPOINT points[4]{};
};

// Feeds the page to the side-edge detector in bands, then gathers its raw edges and its computed
// result. As in the other runners, the forced plain paths last until return.
SideOutcome sideEdge(PixelImage& img, bool plain, int32_t level, int32_t minRun) {
    std::unique_ptr<ztq::test::ForcePlainPaths> force;
    if (plain) {
        force = std::make_unique<ztq::test::ForcePlainPaths>();
    }
    CDetectSlantAndSize_SideEdge::tagOPTION o{};
    o.cbsize = 64;
    o.brightLevel = level;
    o.minRun = minRun;
    o.sideMargin = 300;
    CDetectSlantAndSize_SideEdge d;
    tagVUMIMAGEINFO page = img.record();
    EXPECT_EQ(d.Initialize(&page, &o), 0u);
    int32_t y = 0;
    for (const int32_t h : bands(img.height)) {
        tagVUMIMAGEINFO band = img.record(y, h);
        EXPECT_EQ(d.Image(&band), 0);
        y += h;
    }
    SideOutcome r;
    // The detector hands out bare pointers, so the lengths come from elsewhere: one entry per page
    // column for top and bottom, and GetLineCount() entries for each side.
    r.top.assign(d.GetTopEdge(), d.GetTopEdge() + img.width);
    r.bottom.assign(d.GetBottomEdge(), d.GetBottomEdge() + img.width);
    for (const bool left : {true, false}) {
        const int32_t* block = d.GetEdgePointCore(left)[0];
        (left ? r.left : r.right).assign(block, block + d.GetLineCount());
    }
    // Calc() comes after the last band and before GetResult(), and the raw edges have already been
    // copied by then.
    d.Calc(&o);
    d.GetResult(&r.rect, &r.slant, r.points);
    return r;
}

TEST(EdgeScanSimd, SideEdgeRunsGiveThePlainEdges) {
    uint32_t seed = 200;
    // Only gray and pixel-order colour pages reach the side-edge detector.
    for (const Layout& layout : {kLayouts[0], kLayouts[1]}) {
        for (const int32_t width : {40, 96, 339}) {
            for (const bool paused : {false, true}) {
                PixelImage img = randomPage(width, 140, layout, ++seed);
                if (paused) {
                    // Black lines hold no page run: the column runs neither grow nor end
                    // on them, and the bottom rows stay at the line before.
                    for (int32_t y = 3; y < img.height; y += 4 + y % 7) {
                        // The first black row is 3, and as 3 % 7 is 3 the step is 7, which leaves
                        // y % 7 at 3 again: rows 3, 10, 17 and so on up to 136 turn black.
                        for (int32_t x = 0; x < width; ++x) {
                            for (int32_t p = 0; p < layout.spp; ++p) {
                                img.at(x, y, p) = 0;
                            }
                        }
                    }
                }
                // Seeds 201 to 212 give levels from 91 to 102, well above the zero of the black
                // lines, and the minimum run passes through all four of its values.
                const int32_t level = 40 + int32_t(seed % 150);
                const int32_t minRun = int32_t(seed % 4) * 300;  // runs of 0 to 10 pixels
                const SideOutcome plain = sideEdge(img, true, level, minRun);
                const SideOutcome fast = sideEdge(img, false, level, minRun);
                EXPECT_EQ(fast.top, plain.top) << layout.name << " " << width << " " << paused;
                EXPECT_EQ(fast.bottom, plain.bottom) << layout.name << " " << width << " " << paused;
                EXPECT_EQ(fast.left, plain.left) << layout.name << " " << width;
                EXPECT_EQ(fast.right, plain.right) << layout.name << " " << width;
                EXPECT_EQ(std::memcmp(&fast.rect, &plain.rect, sizeof(plain.rect)), 0);
                EXPECT_EQ(std::memcmp(fast.points, plain.points, sizeof(plain.points)), 0);
                // Guards against a page on which no top edge was found, where equal vectors would
                // prove nothing.
                EXPECT_GT(std::count_if(plain.top.begin(), plain.top.end(), [](int32_t e) { return e >= 0; }),
                          0);
            }
        }
    }
}

}  // namespace
