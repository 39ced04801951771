/*
 * Checks the page reduction and the single passes that take the same filter record, partly with
 * numbers worked out by hand and partly against a slow, direct computation. A typical test fills a
 * record, creates a work object through it, sends a whole page or a run of bands, and releases the
 * object. The record carries the state between calls: the phase, the handles and the count of
 * lines held back. So create has to come first and bands have to arrive from top to bottom. The
 * calls rewrite the destination's height, which the tests read as the number of lines delivered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VumIp/ReduceMoire.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

namespace {

// A test image and the record over it.
struct Image {
    ztq::test::PixelImage p;
    // Built from p in the initialiser list, and members are initialised in the order they are
    // declared, so p has to stay above it. The record refers to p's own buffer: if p is replaced,
    // the record has to be taken again.
    tagVUMIMAGEINFO img;
    Image(int32_t w, int32_t h, int32_t spp, uint8_t fill)
        : p(spp == 3 ? ztq::test::PixelImage::colour(w, h, Vum::PIXEL_ORDER, fill)
                     : ztq::test::PixelImage::gray(w, h, fill)),
          img(p.record()) {}
    uint8_t at(int32_t x, int32_t y) const { return p.at(x, y); }
};

// Uses the same resolutions in both directions and leaves the rest zero: null handles, no caller's
// mask and phase 0. Several pass tests make their first call without setting lPhase and so count
// on 0 being the create phase.
tagREDUCEMOIREFILTERINFO record(int32_t srcDpi, int32_t dstDpi, int32_t sw, int32_t sh, int32_t dw,
                                int32_t dh) {
    tagREDUCEMOIREFILTERINFO r{};
    r.ulSize = kReduceMoireFilterInfoSize;
    r.lDstXResolution = r.lDstYResolution = dstDpi;
    r.lSrcXResolution = r.lSrcYResolution = srcDpi;
    r.lSrcWidth = sw;
    r.lSrcHeight = sh;
    r.lDstWidth = dw;
    r.lDstHeight = dh;
    return r;
}

int32_t run(tagREDUCEMOIREFILTERINFO& r, int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    r.lPhase = phase;
    return ReduceMoire(dst, src, &r);
}

// The gain counts in units of 1/16384 and the division drops the fraction: 255 * 64 with gain 128
// is 127.5 and becomes 127. The 64-bit arithmetic leaves room for the largest masks and gains used
// below.
int64_t scaled(int64_t v, int64_t gain) {
    return std::clamp<int64_t>(v * gain / 16384, 0, 255);
}

// The reduction straight from its definition: the mask across each line (its end
// pixels repeated), then down the kept lines' columns (the page's first and last
// lines repeated), centred on the pixels and lines the spread tables keep.
std::vector<uint8_t> reference(const ztq::test::PixelImage& s, const std::vector<int16_t>& mask, int64_t gain,
                               int32_t dw, int32_t dh) {
    // For an odd mask k is the middle tap. For two taps k is 1, so they fall on x - 1 and x: an
    // even mask leans to the left and upwards.
    const int32_t taps = int32_t(mask.size()), k = taps / 2, spp = s.spp;
    std::vector<uint16_t> xt, yt;
    MakeSpreadCountTable(xt, dw, s.width);
    MakeSpreadCountTable(yt, dh, s.height);
    std::vector<int32_t> xs, ys;
    for (int32_t x = 0; x < s.width; ++x) {
        // A pixel is listed once whatever its count, so this helper fits reductions, where no
        // pixel is repeated.
        if (xt[size_t(x)] != 0) {
            xs.push_back(x);
        }
    }
    for (int32_t y = 0; y < s.height; ++y) {
        if (yt[size_t(y)] != 0) {
            ys.push_back(y);
        }
    }
    // Gives one sample after the horizontal mask, already cut to a whole number and clamped before
    // the vertical mask uses it. The two passes therefore lose fractions separately: at
    // 16383/16384 a level of 200 becomes 199 and then 198, where a single scaling at the end would
    // give 199.
    const auto across = [&](int32_t y, int32_t x, int32_t j) {
        int64_t v = 0;
        for (int32_t i = 0; i < taps; ++i) {
            v += mask[size_t(i)] * int64_t{s.at(std::clamp(x + i - k, 0, s.width - 1), y, j)};
        }
        return scaled(v, gain);
    };
    std::vector<uint8_t> out;
    for (int32_t y : ys) {
        for (int32_t x : xs) {
            for (int32_t j = 0; j < spp; ++j) {
                int64_t v = 0;
                for (int32_t i = 0; i < taps; ++i) {
                    v += mask[size_t(i)] * across(std::clamp(y + i - k, 0, s.height - 1), x, j);
                }
                out.push_back(uint8_t(scaled(v, gain)));
            }
        }
    }
    return out;
}

// The destination's pixels without its line padding.
std::vector<uint8_t> pixels(const Image& d) {
    std::vector<uint8_t> out;
    const size_t line = size_t(d.img.lWidth) * size_t(d.img.lSpp);
    // The height comes from the record, which the reduction rewrites, so a page cut short gives a
    // shorter vector and fails the comparison.
    for (int32_t y = 0; y < d.img.lHeight; ++y) {
        const uint8_t* row = d.p.px.data() + size_t(y) * size_t(d.img.lSync);
        out.insert(out.end(), row, row + line);
    }
    return out;
}

}  // namespace

TEST(MakeSpreadCountTable, ExamplesAndSums) {
    std::vector<uint16_t> t;
    EXPECT_EQ(MakeSpreadCountTable(t, 3, 10), 3);
    EXPECT_EQ(t, (std::vector<uint16_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(MakeSpreadCountTable(t, 1, 2), 1);
    EXPECT_EQ(t, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(MakeSpreadCountTable(t, 75, 300), 75);
    EXPECT_EQ(std::find(t.begin(), t.end(), 1) - t.begin(), 3);
    for (int32_t in = 1; in <= 120; ++in) {
        // Covers enlarging as well as reducing. When out is larger than in, some entries have to
        // exceed 1 for the sum to reach out: 5 from 2 gives 3 and 2.
        for (int32_t out = 1; out <= 120; ++out) {
            ASSERT_EQ(MakeSpreadCountTable(t, out, in), out) << out << " from " << in;
            ASSERT_EQ(std::accumulate(t.begin(), t.end(), 0), out);
        }
    }
    EXPECT_THROW(MakeSpreadCountTable(t, 0, 10), int32_t);
}

TEST(ReduceMoire, FlatFieldsKeepTheirLevel) {
    struct Case {
        int32_t src, dst;
        uint8_t in, out;
    } cases[] = {{600, 300, 200, 200}, {600, 150, 200, 200}, {300, 150, 200, 200}, {300, 100, 200, 200},
                 {600, 100, 255, 253}, {600, 200, 200, 198}};  // gain x sum just below 16384, twice
    // A flat field darkens where the mask's sum times its gain falls short of 16384. 600 to 100
    // has 125 * 131 = 16375, so 255 becomes 254 across and 253 down. 600 to 200 has 127 * 129 =
    // 16383, so 200 becomes 199 and then 198. 300 to 100 has 257 * 64 = 16448, a little above one,
    // but 200.8 is cut back to 200.
    for (const Case& c : cases) {
        // Sizes are cut to whole lines and pixels: 40 lines from 600 to 100 give 6, not 6.67.
        const int32_t sw = 60, sh = 40, dw = sw * c.dst / c.src, dh = sh * c.dst / c.src;
        Image src(sw, sh, 3, c.in), dst(dw, dh, 3, 0);
        const std::vector<uint8_t> before = src.p.px;
        tagREDUCEMOIREFILTERINFO r = record(c.src, c.dst, sw, sh, dw, dh);
        ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
        ASSERT_EQ(run(r, kReduceMoirePage, &dst.img, &src.img), 0);
        EXPECT_EQ(dst.img.lHeight, dh);
        for (uint8_t v : dst.p.px) {
            ASSERT_EQ(v, c.out) << c.src << "->" << c.dst;
        }
        EXPECT_EQ(src.p.px, before);  // the source is left alone
        EXPECT_EQ(run(r, kReduceMoireRelease, nullptr, nullptr), 0);
        EXPECT_EQ(r.hReduceMoire, nullptr);
    }
}

TEST(ReduceMoire, StripesAreCentredAndBandsMatchThePage) {
    // A two-line dark stripe at source lines 20-21 of a 600 dpi page.
    const int32_t sw = 40, sh = 60, dw = 20, dh = 30;
    Image src(sw, sh, 1, 255);
    for (int32_t x = 0; x < sw; ++x) {
        src.p.px[size_t(20 * sw + x)] = src.p.px[size_t(21 * sw + x)] = 0;
    }
    Image page(dw, dh, 1, 7);
    tagREDUCEMOIREFILTERINFO r = record(600, 300, sw, sh, dw, dh);
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    ASSERT_EQ(run(r, kReduceMoirePage, &page.img, &src.img), 0);
    ASSERT_EQ(page.img.lHeight, dh);
    int32_t darkest = 0;
    for (int32_t y = 0; y < dh; ++y) {
        if (page.at(5, y) < page.at(5, darkest)) {
            darkest = y;
        }
    }
    EXPECT_EQ(darkest, 10);  // 20 * 300 / 600, not shifted down
    // The page's end lines are repeated outwards, so a white margin stays 255. Counting the absent
    // line as black would give 191.
    EXPECT_EQ(page.at(5, 0), 255);
    EXPECT_EQ(page.at(5, dh - 1), 255);
    run(r, kReduceMoireRelease, nullptr, nullptr);

    // The same page in bands of 7 lines, then the last band.
    std::vector<uint8_t> banded;
    // The object remembers lines of the page in progress, so the banded run starts with a fresh
    // one.
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    for (int32_t top = 0; top < sh; top += 7) {
        // A band is the page's record moved down: pointer, height and byte count change together,
        // while width and line length stay. The 60 lines make eight bands of 7 and one of 4.
        tagVUMIMAGEINFO band = src.img;
        band.lpImage = src.p.px.data() + size_t(top * sw);
        band.lHeight = std::min(7, sh - top);
        band.tImageSize = static_cast<uint32_t>(band.lHeight * sw);
        // A new destination for each band puts the height back to 10, because the call before
        // replaced it with the lines it delivered. Seven source lines make about four at half
        // size, so ten are room enough.
        Image out(dw, 10, 1, 0);
        ASSERT_EQ(run(r, top == 0 ? kReduceMoireFirst : kReduceMoireNext, &out.img, &band), 0);
        // The mask needs the line below the one it is centred on, so the first band cannot finish
        // its bottom lines and reports them as held back.
        if (top == 0) {
            EXPECT_GT(r.lRestLines, 0);
        }
        banded.insert(banded.end(), out.p.px.begin(), out.p.px.begin() + out.img.lHeight * dw);
    }
    Image out(dw, 10, 1, 0);
    tagVUMIMAGEINFO none{};
    // This call brings no source lines. It finishes the lines held back, and the joined bands then
    // have to equal the page done in one go.
    ASSERT_EQ(run(r, kReduceMoireLast, &out.img, &none), 0);
    banded.insert(banded.end(), out.p.px.begin(), out.p.px.begin() + out.img.lHeight * dw);
    EXPECT_EQ(banded, page.p.px);
    run(r, kReduceMoireRelease, nullptr, nullptr);
}

TEST(ReduceMoire, RefusalsLeaveNoWorkObject) {
    Image src(40, 40, 1, 128), dst(20, 20, 1, 0);
    tagREDUCEMOIREFILTERINFO r = record(400, 200, 40, 40, 20, 20);
    // 400 to 200 is the same ratio as 600 to 300, but the built-in masks go by the exact pair of
    // resolutions.
    EXPECT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadPair);
    EXPECT_EQ(r.hReduceMoire, nullptr);
    // A later phase without a work object fails cleanly.
    for (int32_t phase : {kReduceMoireFirst, kReduceMoireNext, kReduceMoireLast, kReduceMoirePage}) {
        EXPECT_EQ(run(r, phase, &dst.img, &src.img), kReduceMoireBadRecord) << phase;
    }
    EXPECT_EQ(ReduceMoire(&dst.img, &src.img, nullptr), kReduceMoireBadPair);

    tagREDUCEMOIREFILTERINFO small = record(600, 300, 40, 40, 20, 20);
    // The wrong size is refused in create too, so it has to be noticed before an object is made.
    small.ulSize = 72;
    for (int32_t phase = 0; phase <= 5; ++phase) {
        EXPECT_EQ(run(small, phase, &dst.img, &src.img), kReduceMoireBadRecord);
    }
    tagREDUCEMOIREFILTERINFO grow = record(600, 300, 40, 40, 80, 20);  // wider than the source
    EXPECT_EQ(run(grow, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadRecord);
    tagREDUCEMOIREFILTERINFO zero = record(600, 300, 40, 40, 0, 20);
    EXPECT_EQ(run(zero, kReduceMoireCreate, nullptr, nullptr), kReduceMoireBadRecord);

    // A destination of the wrong width destroys the object.
    tagREDUCEMOIREFILTERINFO ok = record(600, 300, 40, 40, 20, 20);
    ASSERT_EQ(run(ok, kReduceMoireCreate, nullptr, nullptr), 0);
    Image narrow(10, 20, 1, 0);
    // The destination has to be exactly lDstWidth wide. After this failure the handle is null, so
    // a caller has to create again before sending more.
    EXPECT_EQ(run(ok, kReduceMoirePage, &narrow.img, &src.img), kReduceMoireMismatch);
    EXPECT_EQ(ok.hReduceMoire, nullptr);
}

TEST(ReduceMoire, NegativeLobesClampAtBlack) {
    Image src(30, 30, 1, 0), dst(15, 15, 1, 9);
    // One white pixel on black. The 300 to 150 mask gives it 255 * 96 * 64 / 16384 = 95 across at
    // its centre, while a pixel three away gets -15 * 255 * 64 / 16384, about -14, which the
    // definition clamps to 0.
    src.p.px[size_t(15 * 30 + 15)] = 255;
    tagREDUCEMOIREFILTERINFO r = record(300, 150, 30, 30, 15, 15);
    ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0);
    ASSERT_EQ(run(r, kReduceMoirePage, &dst.img, &src.img), 0);
    EXPECT_GT(*std::max_element(dst.p.px.begin(), dst.p.px.end()), 0);
    run(r, kReduceMoireRelease, nullptr, nullptr);
}

TEST(ReduceMoire, MatchesTheDefinitionForEveryMask) {
    struct Mask {
        std::vector<int16_t> coef;
        int32_t gain;
    };
    const std::vector<Mask> callers = {
        {{16}, 1024},                          // one tap: plain decimation
        {{40, 24}, 256},                       // even taps
        {{-5, 20, 60, 20, -5}, 181},           // sums fit 16 bits, a gain of no power of two
        {{500, 3000, 500}, 4},                 // beyond 16 bits
        {{300, 2000, 2000, 300}, 3},           // and even and symmetric
        {{30000, -30000, 30000}, 1000},        // products beyond 32 bits
        {{-32768, 32767, -32768}, INT32_MIN},  // and the most negative gain
        {{1, 2, 1}, 4096},                     // the 1-2-1 mask by byte averages
        {{40, 80, 40}, 103},                   // and one whose gain is not exact
        {{-64, 100, -64}, 8192},               // 16-bit lanes at a shift of one
        {{-2, 9, 254, 9, -2}, 64},             // a middle tap past a byte
    };
    struct Case {
        int32_t src, dst, spp, sync;  // sync 0: the shortest line
        // Points into callers, so that vector has to stay alive and unchanged while the cases are
        // in use. Null selects the built-in mask of the pair.
        const Mask* caller;
        int32_t sw = 61, sh = 47;
        bool twoLevel = false;  // pixels 0 or 255 only: the sums reach both clamps
    };
    std::vector<Case> cases;
    for (int32_t spp : {1, 3}) {
        for (auto [s, d] : {std::pair{600, 100},
                            {600, 150},
                            {600, 200},
                            {600, 240},
                            {600, 300},
                            {300, 100},
                            {300, 150},
                            {300, 200},
                            {300, 240}}) {
            cases.push_back({s, d, spp, 0, nullptr});
        }
        for (const Mask& m : callers) {
            cases.push_back({600, 300, spp, 0, &m});
        }
    }
    cases.push_back({300, 150, 1, 67, nullptr});          // padded lines
    cases.push_back({600, 100, 3, 0, nullptr, 7, 13});    // lines shorter than the mask
    cases.push_back({600, 300, 1, 0, nullptr, 2000, 5});  // long lines, a short page
    cases.push_back({600, 300, 3, 0, nullptr, 2001, 5});  // and odd widths in colour
    cases.push_back({300, 150, 3, 0, nullptr, 1999, 9});
    cases.push_back({300, 150, 1, 0, nullptr, 2001, 9});
    for (auto [s, d] : {std::pair{300, 100}, {300, 150}, {300, 200}, {600, 150}}) {
        cases.push_back({s, d, 3, 0, nullptr, 67, 21, true});
    }
    for (const Case& c : cases) {
        for (bool plain : {false, true}) {
            // Lives for one turn of the loop, so the forced paths end with it and the next case
            // starts on the normal ones.
            std::optional<ztq::test::ForcePlainPaths> force;
            if (plain) {
                force.emplace();
            }
            const int32_t sw = c.sw, sh = c.sh, dw = sw * c.dst / c.src, dh = sh * c.dst / c.src;
            Image src(sw, sh, c.spp, 0);
            // Gives 61 pixels a line of 67 bytes. The pixels are replaced here, so the record has
            // to be taken again or it would still describe the first buffer.
            if (c.sync != 0) {
                src.p = ztq::test::PixelImage::gray(sw, sh, 0, c.sync);
                src.img = src.p.record();
            }
            // The seed leaves out the choice of path, so the fast and the plain run see the same
            // pixels.
            src.p.randomize(uint32_t(c.src * 7 + c.dst + c.spp));
            if (c.twoLevel) {
                for (uint8_t& v : src.p.px) {
                    v = v < 128 ? 0 : 255;
                }
            }
            Image dst(dw, dh, c.spp, 1);
            tagREDUCEMOIREFILTERINFO r = record(c.src, c.dst, sw, sh, dw, dh);
            std::vector<int16_t> coef;
            int32_t gain = 0;
            if (c.caller != nullptr) {
                r.lMaskType = 1;
                r.pMask = c.caller->coef.data();
                r.lMaskTaps = int32_t(c.caller->coef.size());
                r.lMaskGain = gain = c.caller->gain;
                coef = c.caller->coef;
            } else {
                // The masks expected for each built-in pair, kept apart from the tested code. Sum
                // times gain runs from 16375 to 16448, close to 16384. A new built-in pair in the
                // cases needs an entry here, since at() throws for a key it lacks.
                static const std::map<std::pair<int32_t, int32_t>, Mask> builtIn = {
                    {{600, 100}, {{8, 11, 15, 18, 21, 18, 15, 11, 8}, 131}},
                    {{600, 150}, {{8, 17, 25, 28, 25, 17, 8}, 128}},
                    {{600, 200}, {{15, 30, 37, 30, 15}, 129}},
                    {{600, 240}, {{15, 30, 37, 30, 15}, 129}},
                    {{600, 300}, {{32, 64, 32}, 128}},
                    {{300, 100}, {{-4, 15, 35, 53, 59, 53, 35, 15, -4}, 64}},
                    {{300, 150}, {{-15, 22, 73, 96, 73, 22, -15}, 64}},
                    {{300, 200}, {{31, 61, 73, 61, 31}, 64}},
                    {{300, 240}, {{31, 61, 73, 61, 31}, 64}}};
                coef = builtIn.at({c.src, c.dst}).coef;
                gain = builtIn.at({c.src, c.dst}).gain;
            }
            const std::string what = std::to_string(c.src) + "->" + std::to_string(c.dst) + " spp " +
                                     std::to_string(c.spp) + " width " + std::to_string(sw) +
                                     (c.caller != nullptr ? " caller's mask" : "") + (plain ? " plain" : "");
            ASSERT_EQ(run(r, kReduceMoireCreate, nullptr, nullptr), 0) << what;
            ASSERT_EQ(run(r, kReduceMoirePage, &dst.img, &src.img), 0) << what;
            EXPECT_EQ(pixels(dst), reference(src.p, coef, gain, dw, dh)) << what;
            run(r, kReduceMoireRelease, nullptr, nullptr);
        }
    }
}

TEST(MoirePasses, PhaseChecksAndWorkObjects) {
    using Pass = int32_t (*)(tagVUMIMAGEINFO*, tagVUMIMAGEINFO*, tagREDUCEMOIREFILTERINFO*);
    struct Case {
        const char* name;
        Pass pass;
        // Where the pass keeps its work object. MaskFilterV uses hReduceMoire, so one record
        // cannot hold an object of its own and one of ReduceMoire at the same time.
        void* tagREDUCEMOIREFILTERINFO::*slot;
    } cases[] = {{"MaskFilterH", MaskFilterH, &tagREDUCEMOIREFILTERINFO::hMaskFilterH},
                 {"MaskFilterV", MaskFilterV, &tagREDUCEMOIREFILTERINFO::hReduceMoire},
                 {"ResolutionConvertH", ResolutionConvertH, &tagREDUCEMOIREFILTERINFO::hResolutionConvertH},
                 {"ResolutionConvertV", ResolutionConvertV, &tagREDUCEMOIREFILTERINFO::hResolutionConvertV}};
    Image src(8, 8, 1, 100), dst(8, 8, 1, 0);
    for (const Case& c : cases) {
        tagREDUCEMOIREFILTERINFO r = record(600, 300, 8, 8, 8, 8);
        const auto phase = [&](int32_t p) {
            r.lPhase = p;
            return c.pass(&dst.img, &src.img, &r);
        };
        EXPECT_EQ(c.pass(&dst.img, &src.img, nullptr), -1) << c.name;
        EXPECT_EQ(phase(5), kReduceMoireBadRecord) << c.name;
        EXPECT_EQ(phase(kReduceMoireFirst), kReduceMoireBadRecord) << c.name;  // no work object yet
        ASSERT_EQ(phase(kReduceMoireCreate), 0) << c.name;
        EXPECT_NE(r.*c.slot, nullptr) << c.name;
        r.ulSize = 72;
        EXPECT_EQ(phase(kReduceMoireFirst), kReduceMoireBadRecord) << c.name;
        r.ulSize = kReduceMoireFilterInfoSize;
        EXPECT_EQ(phase(kReduceMoireFirst), 0) << c.name;
        // MaskFilterV holds the eighth line back until it knows the line below. The other passes
        // need no later line and deliver all eight.
        EXPECT_EQ(dst.img.lHeight, c.pass == MaskFilterV ? 7 : 8) << c.name;
        dst.img.lHeight = 8;
        EXPECT_EQ(phase(kReduceMoireLast), 0) << c.name;  // the last band releases the object
        EXPECT_EQ(r.*c.slot, nullptr) << c.name;
        dst.img.lHeight = 8;

        // A destination of another width fails and takes the object with it.
        ASSERT_EQ(phase(kReduceMoireCreate), 0) << c.name;
        Image wide(9, 8, 1, 0);
        r.lPhase = kReduceMoireFirst;
        EXPECT_EQ(c.pass(&wide.img, &src.img, &r), kReduceMoireMismatch) << c.name;
        EXPECT_EQ(r.*c.slot, nullptr) << c.name;
        // Releasing with a null handle succeeds, so cleaning up after a failure needs no check of
        // the handle first.
        EXPECT_EQ(phase(kReduceMoireRelease), 0) << c.name;
    }
    // The mask passes know the built-in pairs only; MaskFilterV reads the vertical ones.
    tagREDUCEMOIREFILTERINFO r = record(400, 200, 8, 8, 8, 8);
    // X stays at 400 to 200 while Y becomes 300 to 150, so the same record is refused by the pass
    // across and accepted by the pass down.
    r.lDstYResolution = 150;
    r.lSrcYResolution = 300;
    EXPECT_EQ(MaskFilterH(nullptr, nullptr, &r), kReduceMoireBadPair);
    EXPECT_EQ(r.hMaskFilterH, nullptr);
    ASSERT_EQ(MaskFilterV(nullptr, nullptr, &r), 0);
    // MaskFilterV shares ReduceMoire's offset: neither takes the other's object.
    r.lPhase = kReduceMoirePage;
    EXPECT_EQ(ReduceMoire(&dst.img, &src.img, &r), kReduceMoireBadRecord);
    EXPECT_NE(r.hReduceMoire, nullptr);
    // Unlike the page phase above, release accepts the object MaskFilterV made and clears the
    // handle.
    r.lPhase = kReduceMoireRelease;
    EXPECT_EQ(ReduceMoire(nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.hReduceMoire, nullptr);
}

TEST(MoirePasses, MaskFiltersAcrossAndDown) {
    // 600 to 300: 32, 64, 32 with gain 128 gives a full sample's 191 at a padded end,
    // 127 at its centre and 63 beside it.
    Image src(8, 1, 1, 0), dst(8, 1, 1, 9);
    // The list is as long as the image, so the vector keeps its buffer and the record stays valid.
    // At the left end the first pixel counts twice: 255 * (32 + 64) * 128 / 16384 = 191.
    src.p.px = {255, 0, 0, 0, 255, 0, 0, 0};
    tagREDUCEMOIREFILTERINFO r = record(600, 300, 8, 1, 8, 1);
    ASSERT_EQ(MaskFilterH(nullptr, nullptr, &r), 0);
    r.lPhase = kReduceMoireFirst;
    ASSERT_EQ(MaskFilterH(&dst.img, &src.img, &r), 0);
    EXPECT_EQ(dst.p.px, (std::vector<uint8_t>{191, 63, 0, 63, 127, 63, 0, 0}));
    r.lPhase = kReduceMoireRelease;
    MaskFilterH(nullptr, nullptr, &r);

    // Down a 9-line page of colour in bands of 3: a bright line at 4 and the first.
    Image page(2, 9, 3, 0);
    for (size_t b = 0; b < 6; ++b) {
        page.p.px[b] = page.p.px[4 * 6 + b] = 255;
    }
    tagREDUCEMOIREFILTERINFO v = record(600, 300, 2, 9, 2, 9);
    ASSERT_EQ(MaskFilterV(nullptr, nullptr, &v), 0);
    std::vector<uint8_t> column;
    for (int32_t top = 0; top < 9; top += 3) {
        tagVUMIMAGEINFO band = page.p.record(top, 3);
        Image out(2, 5, 3, 9);
        v.lPhase = top == 0 ? kReduceMoireFirst : top == 3 ? kReduceMoireNext : kReduceMoireLast;
        ASSERT_EQ(MaskFilterV(&out.img, &band, &v), 0);
        // No lines are dropped here, so the counts show the one line in hand: 3 in and 2 out, 3 in
        // and 3 out, then 3 in and 4 out.
        EXPECT_EQ(out.img.lHeight, top == 0 ? 2 : top == 3 ? 3 : 4);
        if (top == 0) {
            EXPECT_EQ(v.lRestLines, 1);
        }
        for (int32_t y = 0; y < out.img.lHeight; ++y) {
            column.push_back(out.p.at(1, y, 2));  // the last sample of the last pixel
        }
    }
    EXPECT_EQ(column, (std::vector<uint8_t>{191, 63, 0, 63, 127, 63, 0, 0, 0}));
    EXPECT_EQ(v.hReduceMoire, nullptr);
}

TEST(MoirePasses, ResolutionConvertsKeepTheTablesPixelsAndLines) {
    // 3 from 10 keeps 3, 7 and 9; 5 from 2 yields the first pixel three times, the second twice.
    struct Case {
        int32_t in, out;
        std::vector<uint8_t> kept;
    } cases[] = {{10, 3, {3, 7, 9}}, {2, 5, {0, 0, 0, 1, 1}}};
    for (const Case& c : cases) {
        Image src(c.in, 2, 3, 0), dst(c.out, 2, 3, 0);
        for (int32_t x = 0; x < c.in; ++x) {
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t j = 0; j < 3; ++j) {
                    // The largest value is 90 + 100 + 2 = 192, so nothing wraps, and a sample
                    // taken from the wrong pixel, line or colour shows up as a different number.
                    src.p.at(x, y, j) = uint8_t(x * 10 + y * 100 + j);
                }
            }
        }
        tagREDUCEMOIREFILTERINFO r = record(600, 300, c.in, 2, c.out, 2);
        ASSERT_EQ(ResolutionConvertH(nullptr, nullptr, &r), 0);
        r.lPhase = kReduceMoireFirst;
        ASSERT_EQ(ResolutionConvertH(&dst.img, &src.img, &r), 0);
        for (int32_t x = 0; x < c.out; ++x) {
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t j = 0; j < 3; ++j) {
                    ASSERT_EQ(dst.p.at(x, y, j), c.kept[size_t(x)] * 10 + y * 100 + j)
                        << c.in << "->" << c.out;
                }
            }
        }
        r.lPhase = kReduceMoireRelease;
        ResolutionConvertH(nullptr, nullptr, &r);

        // The same table down a page in bands of 4 lines; the cursor runs on across bands.
        Image page(1, c.in, 1, 0), out(1, c.out, 1, 0);
        for (int32_t y = 0; y < c.in; ++y) {
            page.p.px[size_t(y)] = uint8_t(y);
        }
        tagREDUCEMOIREFILTERINFO v = record(600, 300, 1, c.in, 1, c.out);
        ASSERT_EQ(ResolutionConvertV(nullptr, nullptr, &v), 0);
        std::vector<uint8_t> lines;
        for (int32_t top = 0; top < c.in; top += 4) {
            tagVUMIMAGEINFO band = page.p.record(top, std::min(4, c.in - top));
            tagVUMIMAGEINFO o = out.img;
            v.lPhase = top == 0 ? kReduceMoireFirst : kReduceMoireNext;
            ASSERT_EQ(ResolutionConvertV(&o, &band, &v), 0);
            lines.insert(lines.end(), out.p.px.begin(), out.p.px.begin() + o.lHeight);
        }
        EXPECT_EQ(lines, c.kept);
        tagVUMIMAGEINFO whole = out.img;
        // The last call takes no source here. It is given a height far too large and has to bring
        // it down to the total copied over the bands.
        whole.lHeight = 99;
        v.lPhase = kReduceMoireLast;
        ASSERT_EQ(ResolutionConvertV(&whole, nullptr, &v), 0);
        EXPECT_EQ(whole.lHeight, c.out);  // capped at the lines copied
        EXPECT_EQ(v.hResolutionConvertV, nullptr);
    }
}
