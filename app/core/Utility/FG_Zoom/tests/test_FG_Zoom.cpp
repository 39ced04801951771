// The streaming scaler: the small cases worked by hand, the result codes, and a sweep
// over sizes and formats against a slow whole-image reference built from the weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "FG_Zoom.h"
#include "FG_ZoomBilinear.h"

namespace {

using Row = std::vector<uint8_t>;

size_t RowBytes(int width, int bits) {
    return (size_t(width) * size_t(bits) + 7) / 8;
}

// ---------------------------------------------------------------------------------
// Reference: each axis as a list of (source index, weight) taps over a denominator,
// computed from the coverage of every source sample, applied to the whole image,
// horizontally first, quotients truncated after each axis.

struct Tap {
    int index;
    int64_t weight;
};

struct Axis {
    std::vector<std::vector<Tap>> taps;
    std::vector<int64_t> denominator;
};

int64_t SmoothRef(int64_t a, int64_t b) {
    const double h = double(b) / 2.0;
    double v = double(a);
    if (double(a) > h) {
        v = double(b) - double(b - a) * double(b - a) / h;
    } else if (double(a) < h) {
        v = double(a) * double(a) / h;
    }
    return int64_t(v);
}

Axis AxisRef(int dst, int src) {
    Axis axis;
    axis.taps.resize(size_t(dst));
    axis.denominator.resize(size_t(dst));
    for (int i = 0; i < dst; ++i) {
        auto& taps = axis.taps[size_t(i)];
        int64_t& den = axis.denominator[size_t(i)];
        if (dst == src || src == 1) {
            taps = {{dst == src ? i : 0, 1}};
            den = 1;
        } else if (dst > src) {
            // Position i * (src - 1) / (dst - 1); an exact hit uses the pair below it.
            const int64_t d = dst - 1;
            const int64_t x = int64_t(i) * (src - 1);
            const int64_t lower = i == 0 ? 0 : (x + d - 1) / d - 1;
            const int64_t up = x - lower * d;
            taps = {{int(lower), d - up}, {int(lower + 1), up}};
            den = d;
        } else {
            // Destination sample i covers [i m, (i + 1) m) where a source sample is n wide.
            const int64_t n = dst;
            const int64_t m = src;
            const int64_t lo = i * m;
            const int64_t hi = lo + m;
            den = 0;
            for (int64_t j = lo / n; j * n < hi; ++j) {
                const int64_t cover = std::min(hi, (j + 1) * n) - std::max(lo, j * n);
                const int64_t w = j == lo / n ? cover : cover == n ? n : SmoothRef(cover, n);
                taps.push_back({int(j), w});
                den += w;
            }
        }
    }
    return axis;
}

// Samples of an image as integers, rows of width x spp.
using Plane = std::vector<std::vector<int64_t>>;

Plane ToSamples(const std::vector<Row>& rows, int width, int bits) {
    const int spp = FG_Zoom_SamplePerPixel(bits);
    Plane plane;
    for (const Row& row : rows) {
        std::vector<int64_t> s(size_t(width) * size_t(spp));
        for (size_t k = 0; k < s.size(); ++k) {
            if (bits == 1) {
                s[k] = (row[k >> 3] >> (7 - (k & 7))) & 1 ? 255 : 0;
            } else if (FG_Zoom_BitsPerSample(bits) == 16) {
                uint16_t v;
                std::memcpy(&v, row.data() + 2 * k, 2);
                s[k] = v;
            } else {
                s[k] = row[k];
            }
        }
        plane.push_back(std::move(s));
    }
    return plane;
}

std::vector<Row> FromSamples(const Plane& plane, int width, int bits) {
    std::vector<Row> rows;
    for (const auto& s : plane) {
        Row row(RowBytes(width, bits), 0);
        for (size_t k = 0; k < s.size(); ++k) {
            if (bits == 1) {
                if (s[k] >= 128) {
                    row[k >> 3] |= uint8_t(0x80u >> (k & 7));
                }
            } else if (FG_Zoom_BitsPerSample(bits) == 16) {
                const uint16_t v = uint16_t(s[k]);
                std::memcpy(row.data() + 2 * k, &v, 2);
            } else {
                row[k] = uint8_t(s[k]);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> ScaleRef(const std::vector<Row>& src, int dw, int dh, int sw, int sh, int bits) {
    const int spp = FG_Zoom_SamplePerPixel(bits);
    const Plane in = ToSamples(src, sw, bits);
    const Axis h = AxisRef(dw, sw);
    const Axis v = AxisRef(dh, sh);
    Plane horz(size_t(sh), std::vector<int64_t>(size_t(dw) * size_t(spp)));
    for (int y = 0; y < sh; ++y) {
        for (int i = 0; i < dw; ++i) {
            for (int c = 0; c < spp; ++c) {
                int64_t sum = 0;
                for (const Tap& t : h.taps[size_t(i)]) {
                    sum += in[size_t(y)][size_t(t.index) * size_t(spp) + size_t(c)] * t.weight;
                }
                horz[size_t(y)][size_t(i) * size_t(spp) + size_t(c)] = sum / h.denominator[size_t(i)];
            }
        }
    }
    Plane out(size_t(dh), std::vector<int64_t>(size_t(dw) * size_t(spp)));
    for (int i = 0; i < dh; ++i) {
        for (size_t k = 0; k < out[size_t(i)].size(); ++k) {
            int64_t sum = 0;
            for (const Tap& t : v.taps[size_t(i)]) {
                sum += horz[size_t(t.index)][k] * t.weight;
            }
            out[size_t(i)][k] = sum / v.denominator[size_t(i)];
        }
    }
    return FromSamples(out, dw, bits);
}

// ---------------------------------------------------------------------------------
// Driving the scaler through the callers' protocol.

struct Result {
    int openResult = -1;
    std::vector<int> readyAfterSend;  // ready count after each Send
    std::vector<Row> rows;            // destination rows in order
    int extraSend = -1;               // a Send after the last source row
    int readyAtEnd = -1;
};

// Every source and destination row is its own allocation of exactly its size, so an
// access past a row's end is caught by the address sanitizer.
Result Drive(FG_Zoom& zoom, const std::vector<Row>& src, int dw, int dh, int sw, int sh, int bits) {
    Result run;
    run.openResult = zoom.Open(dw, dh, sw, sh, bits, kFGZoomTypeBilinear);
    if (run.openResult != kFGZoomOK) {
        return run;
    }
    for (const Row& s : src) {
        auto row = std::make_unique<uint8_t[]>(s.size());
        std::memcpy(row.get(), s.data(), s.size());
        int r = zoom.Send(row.get());
        EXPECT_EQ(r, kFGZoomOK);
        run.readyAfterSend.push_back(zoom.ReadyRows());
        while (r == kFGZoomOK && zoom.ReadyRows() != 0) {
            const size_t bytes = RowBytes(dw, bits);
            auto out = std::make_unique<uint8_t[]>(bytes);
            r = zoom.Read(out.get());
            EXPECT_EQ(r, kFGZoomOK);
            run.rows.emplace_back(out.get(), out.get() + bytes);
        }
    }
    const Row extra(src.empty() ? 1 : src.front().size(), 0);
    run.extraSend = zoom.Send(extra.data());
    run.readyAtEnd = zoom.ReadyRows();
    zoom.Close();
    return run;
}

std::vector<Row> RandomImage(int width, int height, int bits, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<Row> rows(size_t(height), Row(RowBytes(width, bits)));
    for (Row& row : rows) {
        for (uint8_t& b : row) {
            b = uint8_t(gen());
        }
    }
    return rows;
}

using Fields7 = std::array<int32_t, 7>;

Fields7 Fields(const FG_Zoom2_Param& p) {
    return {p.index, p.weight, p.lastFull, p.nextWeight, p.remainder, p.denominator, p.tail};
}

// ---------------------------------------------------------------------------------

struct EdgeCase {
    const char* name;
    int dw, dh, sw, sh, bits;
    std::vector<Row> src;
    std::vector<int> readyAfterSend;
    std::vector<Row> expected;
};

TEST(FGZoom, SmallCasesWorkedByHand) {
    const std::vector<EdgeCase> cases = {
        {"3 to 2 pixels", 2, 1, 3, 1, 8, {{10, 40, 100}}, {1}, {{(20 + 40) / 3, (40 + 200) / 3}}},
        // Source row 1 weighs in both destination rows, the second time through the
        // re-send that Read makes; without it row 1 would be 2 x 60 / 3 = 40.
        {"3 to 2 rows", 1, 2, 1, 3, 8, {{9}, {30}, {60}}, {0, 1, 1}, {{(18 + 30) / 3}, {(30 + 120) / 3}}},
        {"4 to 2 rows", 1, 2, 1, 4, 8, {{10}, {20}, {30}, {50}}, {0, 1, 0, 1}, {{15}, {40}}},
        {"2 to 4 rows", 1, 4, 1, 2, 8, {{0}, {90}}, {0, 4}, {{0}, {30}, {60}, {90}}},
        {"equal sizes", 2, 2, 2, 2, 8, {{1, 2}, {3, 4}}, {1, 1}, {{1, 2}, {3, 4}}},
        {"1-bit row 1011", 4, 1, 4, 1, 1, {{0xB0}}, {1}, {{0xB0}}},
        {"1-bit row ignores the bits past its end", 4, 1, 4, 1, 1, {{0xBF}}, {1}, {{0xB0}}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FG_Zoom zoom;
        const Result run = Drive(zoom, c.src, c.dw, c.dh, c.sw, c.sh, c.bits);
        ASSERT_EQ(run.openResult, kFGZoomOK);
        EXPECT_EQ(run.readyAfterSend, c.readyAfterSend);
        EXPECT_EQ(run.rows, c.expected);
        EXPECT_EQ(run.extraSend, kFGZoomBadArgument);
        EXPECT_EQ(run.readyAtEnd, 0);
    }
}

TEST(FGZoom, ParameterTables) {
    FG_Zoom2_Param p[4];
    EXPECT_EQ(FG_ZoomBilinear::Calc_ReducedParam(p, 2, 3), 0);
    EXPECT_EQ(Fields(p[0]), (Fields7{0, 2, 0, 1, 1, 3, 1}));
    EXPECT_EQ(Fields(p[1]), (Fields7{1, 1, 2, 0, 0, 3, 2}));

    FG_ZoomBilinear::Calc_ExpandParam(p, 4, 2);  // all four share the pair (0, 1)
    EXPECT_EQ(Fields(p[0]), (Fields7{0, 3, 0, 0, 0, 3, 4}));
    EXPECT_EQ(Fields(p[3]), (Fields7{0, 0, 0, 3, 0, 3, 0}));

    // (remainder, unit) -> smoothed weight
    const long smooth[][3] = {{0, 2, 0}, {1, 2, 1}, {1, 4, 0}, {2, 4, 2}, {3, 4, 3}, {7, 10, 8}, {3, 10, 1}};
    for (const auto& s : smooth) {
        EXPECT_EQ(FG_ZoomBilinear::Shift_Coefficient(s[0], s[1]), s[2]) << s[0] << "/" << s[1];
    }
    // A denominator above 65535 asks for double precision.
    std::vector<FG_Zoom2_Param> wide(2);
    EXPECT_EQ(FG_ZoomBilinear::Calc_ReducedParam(wide.data(), 2, 65536), 1);
    EXPECT_EQ(FG_ZoomBilinear::Calc_ReducedParam(wide.data(), 2, 65535), 0);
}

TEST(FGZoom, FormatTables) {
    const int table[][3] = {{1, 1, 1},   {8, 1, 8},   {16, 1, 16}, {24, 3, 8}, {32, 4, 8},
                            {48, 3, 16}, {64, 4, 16}, {12, 0, 0},  {0, 0, 0},  {-8, 0, 0}};
    for (const auto& t : table) {
        EXPECT_EQ(FG_Zoom_SamplePerPixel(t[0]), t[1]) << t[0];
        EXPECT_EQ(FG_Zoom_BitsPerSample(t[0]), t[2]) << t[0];
    }
}

TEST(FGZoom, ResultCodes) {
    FG_Zoom zoom;
    uint8_t row[8] = {};
    EXPECT_EQ(zoom.Send(row), kFGZoomWrongState);  // not open
    EXPECT_EQ(zoom.Read(row), kFGZoomWrongState);
    EXPECT_EQ(zoom.Open(4, 4, 4, 4, 12, 2), kFGZoomBadArgument);
    ASSERT_EQ(zoom.Open(1, 2, 1, 1, 8, 2), kFGZoomOK);
    EXPECT_EQ(zoom.Open(1, 2, 1, 1, 8, 2), kFGZoomWrongState);  // already open
    EXPECT_EQ(zoom.Read(row), kFGZoomWrongState);               // none ready
    EXPECT_EQ(zoom.Send(nullptr), kFGZoomBadArgument);          // no row
    ASSERT_EQ(zoom.Send(row), kFGZoomOK);
    EXPECT_EQ(zoom.ReadyRows(), 2);
    EXPECT_EQ(zoom.Send(row), kFGZoomWrongState);  // rows waiting
    EXPECT_EQ(zoom.Read(nullptr), kFGZoomBadArgument);
    EXPECT_EQ(zoom.Read(row), kFGZoomOK);
    EXPECT_EQ(zoom.Read(row), kFGZoomOK);
    EXPECT_EQ(zoom.Read(row), kFGZoomWrongState);
    EXPECT_EQ(zoom.Send(row), kFGZoomBadArgument);  // past the last source row
    zoom.Close();
    EXPECT_EQ(zoom.ReadyRows(), 0);
    EXPECT_EQ(zoom.Send(row), kFGZoomWrongState);
    EXPECT_EQ(zoom.Open(1, 1, 1, 1, 8, 2), kFGZoomOK);  // opens again after Close
}

TEST(FGZoom, BadSizesAndTypesLeaveItClosed) {
    struct Args {
        int dw, dh, sw, sh, bits, type;
        int result;
    };
    const Args table[] = {
        {0, 4, 4, 4, 8, 2, kFGZoomBadArgument},
        {4, 0, 4, 4, 8, 2, kFGZoomBadArgument},
        {4, 4, 0, 4, 8, 2, kFGZoomBadArgument},
        {4, 4, 4, 0, 8, 2, kFGZoomBadArgument},
        {-1, 4, 4, 4, 8, 2, kFGZoomBadArgument},
        {4, 4, -3, 4, 8, 2, kFGZoomBadArgument},
        {4, -2, 4, 4, 8, 2, kFGZoomBadArgument},
        {4, 4, 4, -7, 8, 2, kFGZoomBadArgument},
        {4, 4, (1 << 30) + 1, 4, 8, 2, kFGZoomBadArgument},
        {4, 4, 4, 4, 7, 2, kFGZoomBadArgument},
        {20, 20, 10, 10, 8, 1, kFGZoomBadArgument},
        {20, 20, 10, 10, 8, 0, kFGZoomBadArgument},
        {20, 20, 10, 10, 8, 5, kFGZoomBadArgument},
        // Forced to 2: reduced, a source of at most 5 pixels (type 1 excepted), 1 bit.
        {5, 5, 10, 10, 8, 1, kFGZoomOK},
        {20, 20, 5, 10, 8, 0, kFGZoomOK},
        {20, 20, 5, 10, 8, 1, kFGZoomBadArgument},
        {20, 20, 10, 10, 1, 7, kFGZoomOK},
    };
    for (const Args& a : table) {
        SCOPED_TRACE(testing::Message() << a.dw << "x" << a.dh << " from " << a.sw << "x" << a.sh << " bits "
                                        << a.bits << " type " << a.type);
        FG_Zoom zoom;
        EXPECT_EQ(zoom.Open(a.dw, a.dh, a.sw, a.sh, a.bits, a.type), a.result);
        if (a.result != kFGZoomOK) {
            uint8_t row[8] = {};
            EXPECT_EQ(zoom.Send(row), kFGZoomWrongState);
            EXPECT_EQ(zoom.Open(2, 2, 2, 2, 8, 2), kFGZoomOK);
        }
    }
    FG_ZoomBilinear engine;  // the engine itself takes only type 2
    EXPECT_EQ(engine.Open(5, 5, 10, 10, 8, 0), kFGZoomBadArgument);
}

// The switch to double precision, and that it gives right results where 32-bit sums
// of 16-bit samples would overflow (a reduce denominator above 65535).
TEST(FGZoom, DoublePrecisionThresholds) {
    FG_ZoomBilinear z;
    ASSERT_EQ(z.Open(2, 1, 65536, 1, 16, 2), kFGZoomOK);
    EXPECT_TRUE(z.HorzDouble());
    EXPECT_FALSE(z.VertDouble());
    ASSERT_EQ(z.Open(2, 1, 65535, 1, 16, 2), kFGZoomOK);
    EXPECT_FALSE(z.HorzDouble());
    ASSERT_EQ(z.Open(70000, 1, 2, 1, 16, 2), kFGZoomOK);
    EXPECT_TRUE(z.HorzDouble());
    ASSERT_EQ(z.Open(70000, 70000, 2, 70000, 8, 2), kFGZoomOK);
    EXPECT_FALSE(z.HorzDouble());  // 8-bit samples switch only at 16777216
    EXPECT_FALSE(z.VertDouble());  // equal heights
    ASSERT_EQ(z.Open(1, 2, 1, 140000, 8, 2), kFGZoomOK);
    EXPECT_TRUE(z.VertDouble());  // denominators of 140000
    z.Close();

    // The widest integer-path sums: 65535 samples of 65535 over 65535, one sample less,
    // on each axis.
    for (const bool vertical : {false, true}) {
        for (const uint16_t low : {uint16_t(65535), uint16_t(65534)}) {
            SCOPED_TRACE(testing::Message() << (vertical ? "vertical " : "horizontal ") << low);
            std::vector<uint16_t> samples(65535, 65535);
            samples[100] = low;
            std::vector<Row> src;
            if (vertical) {
                for (const uint16_t v : samples) {
                    src.push_back({uint8_t(v & 0xFF), uint8_t(v >> 8)});
                }
            } else {
                src.emplace_back(samples.size() * 2);
                std::memcpy(src[0].data(), samples.data(), src[0].size());
            }
            FG_ZoomBilinear zoom;
            const Result run = Drive(zoom, src, 1, 1, vertical ? 1 : 65535, vertical ? 65535 : 1, 16);
            ASSERT_EQ(run.rows.size(), 1u);
            EXPECT_EQ(run.rows[0], (Row{uint8_t(low & 0xFF), uint8_t(low >> 8)}));
        }
    }
    {
        // Enlarged 16-bit rows whose sums pass 2^31.
        const std::vector<Row> src = RandomImage(3, 2, 16, 5);
        FG_ZoomBilinear zoom;
        EXPECT_EQ(Drive(zoom, src, 3, 40000, 3, 2, 16).rows, ScaleRef(src, 3, 40000, 3, 2, 16));
    }

    const int big = 140000;
    struct Case {
        int dw, dh, sw, sh;
    };
    for (const Case c : {Case{2, 1, big, 1}, Case{1, 2, 1, big}}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
        std::vector<Row> src(size_t(c.sh), Row(size_t(c.sw) * 2, 0xFF));
        FG_Zoom zoom;
        const Result run = Drive(zoom, src, c.dw, c.dh, c.sw, c.sh, 16);
        ASSERT_EQ(run.rows.size(), size_t(c.dh));
        for (const Row& r : run.rows) {
            EXPECT_EQ(r, Row(size_t(c.dw) * 2, 0xFF));
        }
    }
}

// A flat page keeps its value however far it is enlarged: every sum is then an exact
// multiple of its denominator, where a quotient formed in lower precision lands just
// below the integer.
TEST(FGZoom, EnlargedFlatPagesKeepTheirValue) {
    for (const int bits : {8, 24, 16, 48}) {
        const int bytes = FG_Zoom_BitsPerSample(bits) / 8;
        for (const uint32_t value : {1u, 128u, 255u, 257u, 40000u, 65535u}) {
            if (bytes == 1 && value > 255) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "bits " << bits << " value " << value);
            const int sw = 7, sh = 5, dw = 42, dh = 62;  // denominators 41 and 61 show it
            std::vector<Row> src(size_t(sh), Row(RowBytes(sw, bits)));
            for (Row& row : src) {
                for (size_t i = 0; i < row.size(); i += size_t(bytes)) {
                    std::memcpy(row.data() + i, &value, size_t(bytes));  // little-endian machine
                }
            }
            Row flat(RowBytes(dw, bits));
            for (size_t i = 0; i < flat.size(); i += size_t(bytes)) {
                std::memcpy(flat.data() + i, &value, size_t(bytes));
            }
            FG_ZoomBilinear zoom;
            const Result run = Drive(zoom, src, dw, dh, sw, sh, bits);
            ASSERT_EQ(run.rows.size(), size_t(dh));
            for (const Row& r : run.rows) {
                ASSERT_EQ(r, flat);
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Sweep: every source/destination pair of one axis against every pair of the other,
// for every format, on the integer path with and without the vector kernels and on the double path.

struct AxisCase {
    int src, dst;
};

const AxisCase kAxisCases[] = {
    {1, 1},
    {7, 7},
    {1, 5},
    {2, 7},
    {5, 6},
    {6, 100},
    {7, 2481},
    {100, 2481},
    {2, 1},
    {6, 5},
    {7, 2},
    {100, 7},
    {100, 1},
    {2481, 6},
    {2481, 100},
    {5, 2},
    // Reduced with denominators above 8191, which single-precision quotients do not take.
    {9001, 7},
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.src << " to " << c.dst;
}

class FGZoomSweep : public testing::TestWithParam<std::tuple<int, AxisCase>> {};

TEST_P(FGZoomSweep, MatchesReferenceOnBothPaths) {
    const int bits = std::get<0>(GetParam());
    const AxisCase w = std::get<1>(GetParam());
    const int spp = FG_Zoom_SamplePerPixel(bits);
    uint32_t seed = uint32_t(bits * 7919 + w.src * 31 + w.dst);
    for (const AxisCase& h : kAxisCases) {
        // Keeps the reference quick: one long axis at a time.
        if (double(std::max(w.src, w.dst)) * std::max(h.src, h.dst) * spp > 1.2e6) {
            continue;
        }
        SCOPED_TRACE(testing::Message()
                     << w.src << "x" << h.src << " -> " << w.dst << "x" << h.dst << " bits " << bits);
        const std::vector<Row> src = RandomImage(w.src, h.src, bits, ++seed);
        const std::vector<Row> expected = ScaleRef(src, w.dst, h.dst, w.src, h.src, bits);
        // Integer sums with and without the vector kernels, and double sums.
        for (const int path : {0, 1, 2}) {
            SCOPED_TRACE(path == 0 ? "integer" : path == 1 ? "integer, plain kernels" : "double");
            FG_ZoomBilinear zoom;
            zoom.ForcePlainKernels(path == 1);
            zoom.ForceDoublePrecision(path == 2);
            const Result run = Drive(zoom, src, w.dst, h.dst, w.src, h.src, bits);
            ASSERT_EQ(run.openResult, kFGZoomOK);
            ASSERT_EQ(run.rows.size(), expected.size());
            for (size_t y = 0; y < expected.size(); ++y) {
                ASSERT_EQ(run.rows[y], expected[y]) << "destination row " << y;
            }
            EXPECT_EQ(run.extraSend, kFGZoomBadArgument);
            EXPECT_EQ(run.readyAtEnd, 0);
        }
    }
}

std::string SweepName(const testing::TestParamInfo<std::tuple<int, AxisCase>>& info) {
    const AxisCase w = std::get<1>(info.param);
    return "bits" + std::to_string(std::get<0>(info.param)) + "_w" + std::to_string(w.src) + "to" +
           std::to_string(w.dst);
}

INSTANTIATE_TEST_SUITE_P(Formats, FGZoomSweep,
                         testing::Combine(testing::Values(1, 8, 16, 24, 32, 48, 64),
                                          testing::ValuesIn(kAxisCases)),
                         SweepName);

}  // namespace
