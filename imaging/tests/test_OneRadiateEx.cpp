/*
 * Tests method 13 of DetectSlantAndSizeEx, which runs one of three engines: simplex, duplex or
 * side-edge for a black backing. The Detection fixture owns the four linked records and the
 * detector handle, and its run method sends one phase at a time. The early tests stop after phase
 * 0 and read margins and options back from the detector, and the trim tests call its static
 * functions directly on rectangles. The later ones send synthetic pages through the full order of
 * release, phase 0, bands, result and release, and compare the corners with the drawn ones moved
 * inward by the margins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VumIp/DetectEx.h"
#include "VumIp/OneRadiateEx.h"
#include "core/VumLogger.h"
#include "support/AllocFailure.h"
#include "support/BandSplitter.h"
#include "support/SynthPage.h"

namespace {

using namespace ztq::test;
using Vum::tagPOINT;
using OneRadiate = CDetectSlantAndSize_OneRadiateEx;

constexpr int32_t kBad = kDetectBadParameter;

// Selects the engine through two record fields: bIsBackBlack for Black and DuplexScan for Duplex;
// with neither set the simplex engine runs.
enum class Path { Simplex, Duplex, Black };

const char* nameOf(Path p) {
    return p == Path::Simplex ? "simplex" : p == Path::Duplex ? "duplex" : "black";
}

// The records as the pipeline's corner step fills them, with the detector's
// default thresholds and margins.
struct Detection {
    // The records are members so that the pointers stored in rec stay valid for as long as the
    // detector may read them.
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};

    explicit Detection(Path path = Path::Simplex, int32_t shadowID = 0) {
        scanner.cbsize = kDetectScannerInfoSize;
        scanner.sensorPos[0] = scanner.sensorPos[1] = {-1, -1};
        scanner.bIsBackBlack = path == Path::Black;
        scan.cbsize = kDetectScanInfoSize;
        scan.shadowID = shadowID;
        scan.DuplexScan = path == Path::Duplex;
        setting.cbsize = kDetectSettingInfoSize;
        // -1 asks for the built-in value. The zeros left by the initialisation would not do,
        // because a margin of 0 is taken as a real margin of no pixels.
        std::fill(std::begin(setting.simplex_edge_th), std::end(setting.simplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_edge_th), std::end(setting.duplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_br_th), std::end(setting.duplex_br_th), -1);
        std::fill(std::begin(setting.revise_margin_front), std::end(setting.revise_margin_front), -1);
        std::fill(std::begin(setting.revise_margin_back), std::end(setting.revise_margin_back), -1);
        rec.basic.cbsize = kDetectOneRadiateExSize;
        // Method 13 is what makes hDetect a OneRadiate object, on which the cast in detector()
        // relies.
        rec.basic.dwMethod = 13;
        rec.basic.dwFlag = 0x1F;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
    }
    // Releases the detector also when a failing ASSERT leaves the test early.
    ~Detection() { ReleaseSlantSizeExHandle(&rec.basic); }
    // rec points at the sibling members, so a copy would still refer to the records of the first
    // object and would release the same handle a second time.
    Detection(const Detection&) = delete;
    Detection& operator=(const Detection&) = delete;

    // The back image is written on each call, so a call without one clears the pointer left by the
    // band before.
    int32_t run(uint32_t phase, tagVUMIMAGEINFO* img, tagVUMIMAGEINFO* back = nullptr) {
        rec.basic.dwPhase = phase;
        scan.pImg = back;
        return DetectSlantAndSizeEx(img, &rec.basic);
    }
    // Usable after phase 0 has made the detector and until the release, which sets hDetect to
    // null; the cast itself checks nothing.
    const OneRadiate& detector() const { return *static_cast<const OneRadiate*>(rec.basic.hDetect); }
};

// A page description without pixels, as phase 0 gets it.
tagVUMIMAGEINFO describe(int32_t width, int32_t height, int32_t xdpi = 300, int32_t ydpi = 300) {
    // lpImage stays null, which phase 0 accepts because it works from size, format and resolution.
    tagVUMIMAGEINFO i{};
    i.ulSize = Vum::kImageInfoSize;
    i.lWidth = width;
    i.lHeight = height;
    // One sample of 8 bits is one byte per pixel, so a line without padding is as many bytes long
    // as it has pixels.
    i.lSync = width;
    i.lBps = 8;
    i.lSpp = 1;
    i.dwRGBOrder = Vum::PIXEL_ORDER;
    i.lXResolution = xdpi;
    i.lYResolution = ydpi;
    return i;
}

// --- Margins and engine options ---------------------------------------------------

struct MarginCase {
    const char* name;
    Path path;
    // 1 puts the shadow at the top edge of the front; the cases show 0 and 2 both treated as a
    // shadow at the bottom.
    int32_t shadowID;
    int32_t xdpi, ydpi;
    std::array<int32_t, 4> revise;  // top, left, right, bottom; -1 = default
    std::array<int32_t, 4> front;
    std::array<int32_t, 4> back;  // duplex only
    std::array<int32_t, 2> edge;  // the shadow-dependent edge pair handed to the engine
};

TEST(OneRadiateExInit, MarginsAndShadowDependentOptions) {
    // A plain margin is 1 mm cut to whole pixels, 3000 / 254 = 11 at 300 dpi. The shadow edge gets
    // twice the cut value, 22 and not the 23 of a direct 2 mm; at 200 dpi that is 2 * 7 = 14. In
    // duplex the back has its wide margin at the opposite edge, and with a black backing no edge
    // is widened.
    const MarginCase cases[] = {
        {"simplex shadow top", Path::Simplex, 1, 300, 300, {-1, -1, -1, -1}, {22, 11, 11, 11}, {}, {50, 10}},
        {"simplex shadow bottom",
         Path::Simplex,
         0,
         300,
         300,
         {-1, -1, -1, -1},
         {11, 11, 11, 22},
         {},
         {10, 50}},
        {"simplex shadowID 2", Path::Simplex, 2, 300, 300, {-1, -1, -1, -1}, {11, 11, 11, 22}, {}, {10, 50}},
        // 1 mm is 15 pixels across at 400 dpi and 7 down at 200.
        {"simplex 400 x 200", Path::Simplex, 0, 400, 200, {-1, -1, -1, -1}, {7, 15, 15, 14}, {}, {10, 50}},
        {"revised but the right", Path::Simplex, 1, 300, 300, {5, 6, -1, 0}, {5, 6, 11, 0}, {}, {50, 10}},
        {"duplex shadow top",
         Path::Duplex,
         1,
         300,
         300,
         {-1, -1, -1, -1},
         {22, 11, 11, 11},
         {11, 11, 11, 22},
         {50, 10}},
        {"duplex shadow bottom",
         Path::Duplex,
         0,
         300,
         300,
         {-1, -1, -1, -1},
         {11, 11, 11, 22},
         {22, 11, 11, 11},
         {10, 50}},
        {"black backing", Path::Black, 1, 300, 300, {-1, -1, -1, -1}, {11, 11, 11, 11}, {}, {}},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detection d(c.path, c.shadowID);
        // The settings list their margins in the order top, left, right, bottom, as the detector
        // does. The back margins keep their -1, so the duplex cases test defaults on that side.
        std::copy(c.revise.begin(), c.revise.end(), d.setting.revise_margin_front);
        tagVUMIMAGEINFO page = describe(600, 900, c.xdpi, c.ydpi);
        // The page is also handed over as the back in each case; simplex and black runs accept it
        // without using a second side.
        ASSERT_EQ(d.run(kDetectPhaseInit, &page, &page), 0);
        const OneRadiate& det = d.detector();
        // Copied into vectors so that a failure prints all four margins at once.
        EXPECT_EQ(std::vector<int32_t>(det.marginFront(), det.marginFront() + 4),
                  std::vector<int32_t>(c.front.begin(), c.front.end()));
        if (c.path == Path::Duplex) {
            EXPECT_EQ(std::vector<int32_t>(det.marginBack(), det.marginBack() + 4),
                      std::vector<int32_t>(c.back.begin(), c.back.end()));
            ASSERT_NE(det.duplexEngine(), nullptr);
            CDetectSizeWithDuplex2::tagOPTION o{};
            det.duplexEngine()->get_current_option(o);
            // The value 50 goes with the shadow edge: index 0 for a shadow at the top, index 1 for
            // one at the bottom.
            EXPECT_EQ(o.edge_th[0], c.edge[0]);
            EXPECT_EQ(o.edge_th[1], c.edge[1]);
            EXPECT_EQ(o.duplex_edge_th[0], 40);
            EXPECT_EQ(o.duplex_br_th[1], 100);
        } else if (c.path == Path::Simplex) {
            ASSERT_NE(det.simplexEngine(), nullptr);
            const CDetectSize3::tagOPTION& o = det.simplexEngine()->option();
            EXPECT_EQ(o.edge_th[0], c.edge[0]);
            EXPECT_EQ(o.edge_th[1], c.edge[1]);
            // Tied to shadowID 1 exactly, so shadowID 2 must leave it off.
            EXPECT_EQ(o.bTopShadow, c.shadowID == 1);
        } else {
            EXPECT_TRUE(det.isBlackBack());
            CDetectSlantAndSize_SideEdge::tagOPTION o{};
            // The option record states its own size, so it is filled in before GetInformation sees
            // it.
            o.cbsize = CDetectSlantAndSize_SideEdge::kKeptOptionSize;
            det.sideEdgeEngine()->GetInformation(&o);
            EXPECT_EQ(o.brightLevel, 50);
            EXPECT_EQ(o.minRun, 0) << "dwReserved1 as the pipeline gives it";
            EXPECT_EQ(o.sideMargin, 1500);
        }
    }
}

// Each block has a Detection of its own, so a setting changed in one cannot reach the next, and
// the detector is released at the closing brace.
TEST(OneRadiateExInit, SettingsReachTheEnginesBySize) {
    {
        Detection d(Path::Simplex, 0);
        // Just one of the pair is set. The other keeps its -1 and comes out as the default 10, so
        // defaults are filled in per element and not per array.
        d.setting.simplex_edge_th[1] = 33;
        d.setting.distance = 7;
        d.setting.bIsBaseBack[0] = 1;
        d.setting.dwProcessFlag = 0x4;
        d.rec.basic.dwFlag = 0x1001F;
        tagVUMIMAGEINFO page = describe(600, 900);
        ASSERT_EQ(d.run(kDetectPhaseInit, &page), 0);
        const CDetectSize3::tagOPTION& o = d.detector().simplexEngine()->option();
        EXPECT_EQ(o.edge_th[0], 10);
        EXPECT_EQ(o.edge_th[1], 33);
        EXPECT_EQ(o.distance, 7);
        // Two sources meet in the upper half: 0x10000 comes from dwFlag, and the 0x4 of
        // dwProcessFlag arrives as 0x40000. The low bits 0x1F of dwFlag choose result groups and
        // do not reach the engine.
        EXPECT_EQ(o.dwFlag, 0x50000u);
        EXPECT_TRUE(o.bIsBaseBack);
    }
    {
        // Fields past the record's size are not read.
        Detection d(Path::Simplex, 0);
        // 64 is the smallest size phase 0 takes, as 63 is refused further down. The fields set
        // after it hold values that would show in the options if they were read.
        d.setting.cbsize = 64;
        d.setting.bIsBaseBack[0] = 1;
        d.setting.dwProcessFlag = 0x4;
        tagVUMIMAGEINFO page = describe(600, 900);
        ASSERT_EQ(d.run(kDetectPhaseInit, &page), 0);
        const CDetectSize3::tagOPTION& o = d.detector().simplexEngine()->option();
        EXPECT_EQ(o.dwFlag, 0u);
        EXPECT_FALSE(o.bIsBaseBack);
    }
    {
        Detection d(Path::Duplex, 1);
        d.setting.duplex_edge_th[1] = 20;
        d.setting.duplex_br_th[0] = 90;
        // Index 1 of the record ends up in index 1 of the duplex options, while the simplex engine
        // took its single switch from index 0.
        d.setting.bIsBaseBack[1] = 1;
        d.setting.dwProcessFlag = 0x7;
        d.scanner.duplex_offset = 12;
        tagVUMIMAGEINFO page = describe(600, 900);
        ASSERT_EQ(d.run(kDetectPhaseInit, &page, &page), 0);
        CDetectSizeWithDuplex2::tagOPTION o{};
        // The duplex engine copies its options into a record of the caller; the simplex engine
        // above gives a reference.
        d.detector().duplexEngine()->get_current_option(o);
        EXPECT_EQ(o.duplex_edge_th[0], 40);
        EXPECT_EQ(o.duplex_edge_th[1], 20);
        EXPECT_EQ(o.duplex_br_th[0], 90);
        EXPECT_EQ(o.duplex_offset, 12);
        EXPECT_EQ(o.bIsBaseBack[1], 1);
        EXPECT_EQ(o.bReverseScan, 1);
        // Of the process flags 0x7 the two low bits arrive unshifted, unlike in the simplex
        // engine, where they move up by 16.
        EXPECT_EQ(o.dwFlag, 0x3u);
    }
    {
        Detection d(Path::Black);
        d.setting.simplex_edge_th[0] = 0;  // below 1: the default
        // This field is passed on unchanged as minRun, with no default put in its place: 0 stays 0
        // in the margin test and 1234 stays 1234 here.
        d.setting.dwReserved1 = 1234;
        tagVUMIMAGEINFO page = describe(600, 900);
        ASSERT_EQ(d.run(kDetectPhaseInit, &page), 0);
        CDetectSlantAndSize_SideEdge::tagOPTION o{};
        o.cbsize = CDetectSlantAndSize_SideEdge::kKeptOptionSize;
        d.detector().sideEdgeEngine()->GetInformation(&o);
        EXPECT_EQ(o.brightLevel, 50);
        EXPECT_EQ(o.minRun, 1234);
    }
    {
        // No setting record: all defaults.
        Detection d(Path::Simplex, 1);
        // A missing setting record is allowed and means defaults, whereas one that is present but
        // too short is an error.
        d.rec.pSettingInfo = nullptr;
        tagVUMIMAGEINFO page = describe(600, 900);
        ASSERT_EQ(d.run(kDetectPhaseInit, &page), 0);
        EXPECT_EQ(d.detector().marginFront()[OneRadiate::kMarginTop], 22);
    }
}

TEST(OneRadiateExInit, CopiesTheImageDescriptionsByTheirSize) {
    Detection d(Path::Duplex, 0);
    tagVUMIMAGEINFO front = describe(600, 900);
    tagVUMIMAGEINFO back = describe(600, 900, 200, 200);
    back.ulSize = 44;  // the resolutions lie outside
    ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
    EXPECT_EQ(d.detector().infoFront().lXResolution, 300);
    // The detector keeps a full-size copy. Fields inside the 44 stated bytes are taken over and
    // the rest read as zero, which is why the width is 600 but the resolution 0.
    EXPECT_EQ(d.detector().infoBack().ulSize, Vum::kImageInfoSize);
    EXPECT_EQ(d.detector().infoBack().lWidth, 600);
    EXPECT_EQ(d.detector().infoBack().lXResolution, 0);

    // Without a back description the back is the front.
    Detection e(Path::Duplex, 0);
    ASSERT_EQ(e.run(kDetectPhaseInit, &front, nullptr), 0);
    EXPECT_EQ(e.detector().infoBack().lXResolution, 300);
    EXPECT_TRUE(e.detector().isDuplex());
}

TEST(OneRadiateExInit, RefusedRecordsAndPhases) {
    tagVUMIMAGEINFO page = describe(600, 900);
    struct Case {
        const char* name;
        Path path;
        // A plain function pointer is enough because the lambdas below capture nothing; each
        // receives the Detection it has to damage.
        void (*spoil)(Detection&);
        uint32_t phase;
        int32_t status;
    };
    // Status 87 stands for absent or unusable records and for phases out of order, while a setting
    // record below 64 bytes gives kBad on each of the three paths.
    const Case cases[] = {
        {"no scanner record", Path::Simplex, [](Detection& d) { d.rec.pScannerInfo = nullptr; }, 0, 87},
        {"no scan record", Path::Duplex, [](Detection& d) { d.rec.pScanInfo = nullptr; }, 0, 87},
        {"record without the sub-records", Path::Simplex, [](Detection& d) { d.rec.basic.cbsize = 80; }, 0,
         87},
        {"short setting, simplex", Path::Simplex, [](Detection& d) { d.setting.cbsize = 63; }, 0, kBad},
        {"short setting, duplex", Path::Duplex, [](Detection& d) { d.setting.cbsize = 63; }, 0, kBad},
        {"short setting, black", Path::Black, [](Detection& d) { d.setting.cbsize = 63; }, 0, kBad},
        {"band before initialisation", Path::Simplex, [](Detection&) {}, 2, 87},
        {"result before initialisation", Path::Simplex, [](Detection&) {}, 6, 87},
        {"carrier sheet", Path::Duplex, [](Detection& d) { d.scan.bCarrierSheetMode = 1; }, 0, 0},
        {"carrier sheet without corners", Path::Duplex,
         [](Detection& d) {
             d.scan.bCarrierSheetMode = 1;
             // This leaves out the four-points flag. The carrier sheet case before it, with the
             // fixture's full flags, is accepted, so the missing corners alone cause the refusal.
             d.rec.basic.dwFlag = kDetectFlagRect | kDetectFlagSlant;
         },
         0, 87},
        {"carrier sheet in simplex", Path::Simplex, [](Detection& d) { d.scan.bCarrierSheetMode = 1; }, 0,
         87},
        {"carrier sheet, short setting", Path::Duplex,
         [](Detection& d) {
             d.scan.bCarrierSheetMode = 1;
             d.setting.cbsize = 63;
         },
         0, kBad},
        {"carrier flag past the record", Path::Duplex,
         [](Detection& d) {
             d.scan.bCarrierSheetMode = 1;
             // With 116 bytes the record ends before bCarrierSheetMode, so the value set there
             // does not count and the scan runs as an ordinary duplex one.
             d.scan.cbsize = 116;
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spoiling changes the records for good, so each case starts from a fresh set.
        Detection d(c.path, 0);
        c.spoil(d);
        EXPECT_EQ(d.run(c.phase, &page, &page), c.status);
    }
}

TEST(OneRadiateExInit, EngineWithoutMemory) {
    tagVUMIMAGEINFO page = describe(600, 900);
    for (Path path : {Path::Simplex, Path::Duplex, Path::Black}) {
        SCOPED_TRACE(nameOf(path));
        // Built before allocations start to fail, so the one that gets through is the detector's
        // own.
        Detection d(path, 0);
        {
            // The detector is made, its engine is not.
            ztq::test::FailAllocationsAfter fail(1);
            EXPECT_EQ(d.run(kDetectPhaseInit, &page, &page), 8);
        }
        // The detector stays in the record after the failure and must be released like a working
        // one. Until then it answers bands and results as if phase 0 had not been called.
        ASSERT_NE(d.rec.basic.hDetect, nullptr);
        EXPECT_EQ(d.run(kDetectPhaseFirst, &page, &page), 87);
        EXPECT_EQ(d.run(kDetectPhaseResult, nullptr), 87);
    }
}

// --- Trimming ------------------------------------------------------------------------

using Quad = std::array<tagPOINT, 4>;

// p0..p3 of an axis-aligned rectangle, in the trim's order for the slant.
Quad quadOf(int32_t left, int32_t top, int32_t right, int32_t bottom, const tagPOINT& v) {
    // The corner order depends on the slant. If it runs along the left edge, as (3, 100) does, p0
    // is the left top corner; otherwise, including (0, 0), p0 is the left bottom one. Both orders
    // go round the outline by way of the bottom edge.
    if (v.x < v.y) {
        return {{{left, top}, {left, bottom}, {right, bottom}, {right, top}}};
    }
    return {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
}

bool operator==(const Quad& a, const Quad& b) {
    // Compares position by position, so the same corners in another order count as different.
    for (size_t i = 0; i < 4; ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y) {
            return false;
        }
    }
    return true;
}

std::string show(const Quad& q) {
    std::string s;
    for (const tagPOINT& p : q) {
        s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    }
    return s;
}

TEST(OneRadiateExTrim, StraightAndAxisBranches) {
    // Four different values, so that margins given to the wrong edge show up. The odd ones also
    // show the rounding of the halves.
    const int32_t margin[4] = {22, 11, 12, 7};  // top, left, right, bottom
    struct Case {
        const char* name;
        tagPOINT v;
        bool micrometres;
        int32_t l, t, r, b;  // the expected rectangle
    };
    // Half margins are cut to whole pixels: 100 + 11 / 2 = 105, 200 + 22 / 2 = 211, 400 - 12 / 2 =
    // 394 and 800 - 7 / 2 = 797. The pixel form halves just for the zero vector, while the
    // micrometre form also does so for a vector lying on an axis.
    const Case cases[] = {
        {"zero vector, pixels: half margins", {0, 0}, false, 105, 211, 394, 797},
        {"zero vector, micrometres: half margins", {0, 0}, true, 105, 211, 394, 797},
        {"vector (0, 5), micrometres: half margins", {0, 5}, true, 105, 211, 394, 797},
        {"vector (1, 0), micrometres: half margins", {1, 0}, true, 105, 211, 394, 797},
        // Along the left edge: u runs down, so the margins move as in a quarter turn.
        {"vector (0, 5), pixels: full margins", {0, 5}, false, 100 + 11, 200 + 22, 400 - 12, 800 - 7},
        {"vector (1, 0), pixels: full margins", {1, 0}, false, 100 + 11, 200 + 22, 400 - 12, 800 - 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quad q = quadOf(100, 200, 400, 800, c.v);
        // The overload with resolutions works in micrometres, the one without them in pixels.
        if (c.micrometres) {
            OneRadiate::TrimFourPoint(q.data(), margin, c.v, 300, 300);
        } else {
            OneRadiate::TrimFourPoint(q.data(), margin, c.v);
        }
        // The expected corners are built with the same vector, because it decides their order too.
        const Quad want = quadOf(c.l, c.t, c.r, c.b, c.v);
        EXPECT_TRUE(q == want) << show(q) << " want " << show(want);
    }
}

TEST(OneRadiateExTrim, SlantedCornersMoveAlongThePageAxes) {
    // A page turned by atan(5 / 100), its corners in image pixels.
    const double ang = std::atan2(5.0, 100.0);
    const double c = std::cos(ang);
    const double s = std::sin(ang);
    const PointD lt{100, 200};
    const double w = 300;
    const double h = 600;
    // Maps page coordinates, u along the top edge and v down the left one, to pixels at 300 dpi.
    // at(300, 0), the right top corner, is about (399.6, 215.0).
    auto at = [&](double u, double v) { return PointD{lt.x + u * c - v * s, lt.y + u * s + v * c}; };
    struct Case {
        int32_t xres, yres;
    };
    // With unequal resolutions a right angle on paper is no right angle in pixels. At 300 x 600
    // the slant becomes (100, 10), twice as steep as on the sheet, so a trim along raw pixel axes
    // would miss the expected corners.
    for (const Case& k : {Case{300, 300}, Case{400, 300}, Case{300, 600}}) {
        SCOPED_TRACE(std::to_string(k.xres) + " x " + std::to_string(k.yres));
        // Pixels per unit along x and y relative to the 300 dpi geometry above.
        const double fx = k.xres / 300.0;
        const double fy = k.yres / 300.0;
        auto px = [&](const PointD& p) {
            return tagPOINT{static_cast<int32_t>(std::lround(p.x * fx)),
                            static_cast<int32_t>(std::lround(p.y * fy))};
        };
        // The slant of a line along the top edge, in this image's pixels.
        const tagPOINT v{static_cast<int32_t>(std::lround(100 * fx)),
                         static_cast<int32_t>(std::lround(5 * fy))};
        // The slant has x above y here, so the corners start at the left bottom and end at the
        // left top.
        Quad q = {px(at(0, h)), px(at(w, h)), px(at(w, 0)), px(at(0, 0))};
        // 1 mm and 2 mm at 300 dpi, given in this image's pixels.
        const int32_t mm = 3000 / 254;
        // Scaled per axis with integer division: at 400 x 300 the side margins are 11 * 400 / 300
        // = 14 and the top margin stays 22.
        const int32_t margin[4] = {2 * mm * k.yres / 300, mm * k.xres / 300, mm * k.xres / 300,
                                   mm * k.yres / 300};
        OneRadiate::TrimFourPoint(q.data(), margin, v, k.xres, k.yres);
        const double m = mm;
        // The expected corners are worked out in the 300 dpi geometry, where the page axes are
        // perpendicular, and scaled to pixels afterwards.
        const PointD want[4] = {at(m, h - m), at(w - m, h - m), at(w - m, 2 * m), at(m, 2 * m)};
        for (int i = 0; i < 4; ++i) {
            // Two pixels leave room for the rounded corners and slant and for the truncated
            // margins.
            EXPECT_NEAR(q[i].x, want[i].x * fx, 2.0) << "corner " << i << ": " << show(q);
            EXPECT_NEAR(q[i].y, want[i].y * fy, 2.0) << "corner " << i << ": " << show(q);
        }
    }
}

TEST(OneRadiateExTrim, CrossingTrimsAreUndone) {
    const int32_t margin[4] = {22, 11, 11, 22};
    // The three vectors lead to different work: a level page, a slant along the top edge and a
    // slant along the left edge.
    for (const tagPOINT& v : {tagPOINT{0, 0}, tagPOINT{100, 3}, tagPOINT{3, 100}}) {
        SCOPED_TRACE(std::to_string(v.x) + ", " + std::to_string(v.y));
        // 15 pixels high: the top and bottom margins overlap.
        const Quad page = quadOf(50, 50, 300, 65, v);
        // Even half margins cross on this page: the top edge would move to 50 + 11 = 61 and the
        // bottom edge to 65 - 11 = 54. Then all four corners must keep their places, not just the
        // crossing pair.
        Quad q = page;
        OneRadiate::TrimFourPoint(q.data(), margin, v, 300, 300);
        EXPECT_TRUE(q == page) << show(q);
        q = page;
        OneRadiate::TrimFourPoint(q.data(), margin, v);
        EXPECT_TRUE(q == page) << show(q);
    }
    // A corner on line 0 with nothing below it is refused as well.
    const Quad flat = quadOf(10, -40, 200, 0, {0, 0});
    Quad q = flat;
    const int32_t none[4] = {0, 0, 0, 0};
    OneRadiate::TrimFourPoint(q.data(), none, {0, 0});
    EXPECT_TRUE(q == flat);
    // A zero resolution changes nothing.
    q = quadOf(0, 0, 500, 500, {100, 3});
    const Quad before = q;
    OneRadiate::TrimFourPoint(q.data(), margin, {100, 3}, 0, 300);
    EXPECT_TRUE(q == before);
}

TEST(OneRadiateExTrim, LevelOutlineOnItsRectangleNeedsNoTrim) {
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.rect = {10, 90, 50, 20};  // left, bottom, right, top
    // For this check the points run left top, left bottom, right bottom, right top.
    info.points[0] = {10, 20};
    info.points[1] = {10, 90};
    info.points[2] = {50, 90};
    info.points[3] = {50, 20};
    EXPECT_EQ(OneRadiate::NeedTrimFourPoint(info), 0);
    // The outline has not moved; a slant of (1, 0) is level as well, yet only the zero slant
    // counts as needing no trim.
    info.slant = {1, 0};
    EXPECT_EQ(OneRadiate::NeedTrimFourPoint(info), 1);
    info.slant = {0, 0};
    // One corner a single row off the rectangle is enough to call for the trim.
    info.points[2] = {50, 89};
    EXPECT_EQ(OneRadiate::NeedTrimFourPoint(info), 1);

    // The side-edge result holds its larger row in `top`.
    const Vum::tagRECT rect{10, 90, 50, 20};
    // Here the points start at the left bottom, a different order from the check above.
    const tagPOINT points[4] = {{10, 90}, {50, 90}, {50, 20}, {10, 20}};
    EXPECT_EQ(OneRadiate::NeedTrimFourPoint_BlackBack(rect, {0, 0}, points), 0);
    EXPECT_EQ(OneRadiate::NeedTrimFourPoint_BlackBack(rect, {0, 1}, points), 1);
}

// --- End to end ----------------------------------------------------------------------

struct SideResult {
    // Front results come from the basic record and back results from the scan record; both are
    // copied into this form so that the same comparison and printing serve either side.
    Vum::tagSIZE rectXY, rectSize;
    tagPOINT leftTop, rightTop, leftBottom, rightBottom, slant;
};

bool operator==(const SideResult& a, const SideResult& b) {
    // Sizes and points have different member names and so need a comparison each. No tolerance is
    // applied, as runs over the same pixels have to agree exactly.
    auto eqS = [](const Vum::tagSIZE& x, const Vum::tagSIZE& y) { return x.cx == y.cx && x.cy == y.cy; };
    auto eqP = [](const tagPOINT& x, const tagPOINT& y) { return x.x == y.x && x.y == y.y; };
    return eqS(a.rectXY, b.rectXY) && eqS(a.rectSize, b.rectSize) && eqP(a.leftTop, b.leftTop) &&
           eqP(a.rightTop, b.rightTop) && eqP(a.leftBottom, b.leftBottom) &&
           eqP(a.rightBottom, b.rightBottom) && eqP(a.slant, b.slant);
}

std::string show(const SideResult& r) {
    auto p = [](const tagPOINT& q) { return "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")"; };
    return "rect (" + std::to_string(r.rectXY.cx) + ", " + std::to_string(r.rectXY.cy) + ") + (" +
           std::to_string(r.rectSize.cx) + ", " + std::to_string(r.rectSize.cy) + ") lt " + p(r.leftTop) +
           " rt " + p(r.rightTop) + " lb " + p(r.leftBottom) + " rb " + p(r.rightBottom) + " slant " +
           p(r.slant);
}

struct Outcome {
    // Starts as a failure, so an Outcome that was not filled in cannot pass for a good run.
    int32_t status = -1;
    SideResult front{};
    SideResult back{};
};

// Lines by which a duplex page's back lies below its front.
constexpr int32_t kDuplexOffset = 20;

// The pipeline's calling order: release, phase 0 with the page's description
// (no pixels), the bands (phase 1, 2 ..., 3; the whole page as one band: phase 1
// only), phase 6, release. Each band lives in a buffer of its own, wiped once fed.
Outcome detectPage(Detection& d, SynthPage& page, const std::vector<int32_t>& heights) {
    Outcome out;
    // Taken from the page, so the Detection passed in has to be set up for the matching path.
    const bool duplex = !page.back.empty();
    // The same 20 lines are drawn into the page and subtracted from the expected back corners; all
    // three places have to agree.
    d.scanner.duplex_offset = duplex ? kDuplexOffset : 0;
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = duplex ? page.back.info() : tagVUMIMAGEINFO{};
    tagVUMIMAGEINFO frontDesc = front;
    frontDesc.lpImage = nullptr;
    tagVUMIMAGEINFO backDesc = back;
    backDesc.lpImage = nullptr;
    // On a new record there is nothing to release and the call still returns 0. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(d.run(kDetectPhaseRelease, nullptr), 0);
    out.status = d.run(kDetectPhaseInit, &frontDesc, duplex ? &backDesc : nullptr);
    if (out.status != 0) {
        return out;
    }
    std::vector<OwnedBand> fb = copyBands(front, heights);
    std::vector<OwnedBand> bb = duplex ? copyBands(back, heights) : std::vector<OwnedBand>{};
    for (size_t i = 0; i < fb.size(); ++i) {
        // A lone band satisfies the first test and goes out as phase 1, without a phase 3.
        const uint32_t phase = i == 0              ? kDetectPhaseFirst
                               : i + 1 < fb.size() ? kDetectPhaseMid
                                                   : kDetectPhaseLast;
        out.status = d.run(phase, fb[i].info(), duplex ? bb[i].info() : nullptr);
        if (out.status != 0) {
            return out;
        }
        // An engine that kept a pointer into the band instead of its own data would meet wiped
        // pixels at the next band or at the result.
        fb[i].scribble(0);
        if (duplex) {
            bb[i].scribble(0);
        }
    }
    out.status = d.run(kDetectPhaseResult, nullptr);
    const tagDETECTSLANTSIZEEXBASIC& r = d.rec.basic;
    // The values are listed in the member order of SideResult and copied before the release below.
    out.front = {r.rectXY, r.rectSize, r.leftTop, r.rightTop, r.leftBottom, r.rightBottom, r.slantVector};
    const tagDETECTSLANTSIZEEX_SCANINFO& s = d.scan;
    // In simplex and black runs these fields mean nothing, and the tests look at the back for
    // duplex pages only.
    out.back = {s.backRectXY,     s.backRectSize,    s.backLeftTop,    s.backRightTop,
                s.backLeftBottom, s.backRightBottom, s.backSlantVector};
    EXPECT_EQ(d.run(kDetectPhaseRelease, nullptr), 0);
    EXPECT_EQ(d.rec.basic.hDetect, nullptr);
    return out;
}

struct PageCase {
    Path path;
    double angle;
    int32_t shadowID;  // 1: shadow at the front's top edge
    // Largest distance in pixels a corner may lie from its expected place; the tests that compare
    // two runs exactly leave it at 0.
    double tolerance;
};

// GoogleTest finds this function by its name and argument type and prints a parameter with it.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << nameOf(c.path) << "_" << c.angle << "deg_shadowID" << c.shadowID;
}

SynthPage makePage(const PageCase& c) {
    SynthPageOptions o;
    // The drawn shadow has to match the shadowID handed to the detector, which puts the wide
    // margin and the strong edge threshold there.
    o.shadow = c.shadowID == 1 ? ShadowEdge::Top : ShadowEdge::Bottom;
    switch (c.path) {
        case Path::Simplex:
            // A white backing brighter than the paper.
            o.width = 1100;
            o.height = 1500;
            o.paper = MmRect{11, 12, 70, 95, c.angle};
            o.paperColor = level(230);
            o.backingColor = level(250);
            break;
        case Path::Duplex:
            o.width = 1200;
            o.height = 1500;
            o.paper = MmRect{10, 12, 80, 100, c.angle};
            o.duplex = true;
            // Moves the back down by the lines that the scanner record announces.
            o.duplexOffset = kDuplexOffset;
            break;
        case Path::Black:
            // At 300 dpi these are 120 by 170 mm, which leaves black backing on all sides of the
            // 100 by 140 mm sheet.
            o.width = 1417;
            o.height = 2007;
            o.paper = MmRect{10, 12, 100, 140, c.angle};
            o.backing = Backing::Black;
            o.noiseAmplitude = 4;
            break;
    }
    return makeSynthPage(o);
}

// The true corners moved inward as the trim moves them: half margins along the
// image axes on a level page, full margins along the page's axes on a turned one.
Corners trimmedTruth(const Corners& t, const int32_t* m, bool level, double dy) {
    // The margins are read through the detector's own index constants, so this helper follows its
    // order without repeating it.
    const double top = m[OneRadiate::kMarginTop];
    const double left = m[OneRadiate::kMarginLeft];
    const double right = m[OneRadiate::kMarginRight];
    const double bottom = m[OneRadiate::kMarginBottom];
    auto unit = [](const PointD& a, const PointD& b) {
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        return PointD{(b.x - a.x) / l, (b.y - a.y) / l};
    };
    // On a turned page u points along the top edge and w down the left edge, both of length 1, so
    // a margin keeps its length in pixels whatever the angle.
    const PointD u = level ? PointD{1, 0} : unit(t.leftTop, t.rightTop);
    const PointD w = level ? PointD{0, 1} : unit(t.leftTop, t.leftBottom);
    const double f = level ? 0.5 : 1;
    auto move = [&](const PointD& p, double du, double dw) {
        // dy moves the rows of the back up into the front's rows; the front passes 0.
        return PointD{p.x + f * (du * u.x + dw * w.x), p.y + f * (du * u.y + dw * w.y) - dy};
    };
    // Right and bottom margins are negative so that each corner moves inward. On a level page with
    // margins 22 at the top and 11 at the left, the left top corner moves by (5.5, 11).
    return {move(t.leftTop, left, top), move(t.rightTop, -right, top), move(t.leftBottom, left, -bottom),
            move(t.rightBottom, -right, -bottom)};
}

// The worst of the four straight-line distances, so one bad corner cannot hide behind three good
// ones.
double cornerError(const SideResult& r, const Corners& want) {
    auto e = [](const tagPOINT& p, const PointD& q) { return std::hypot(p.x - q.x, p.y - q.y); };
    return std::max({e(r.leftTop, want.leftTop), e(r.rightTop, want.rightTop),
                     e(r.leftBottom, want.leftBottom), e(r.rightBottom, want.rightBottom)});
}

class OneRadiateExPage : public ::testing::TestWithParam<PageCase> {};

// Corners within 3 pixels of the trimmed truth on level pages and within 6 on
// turned ones: the trim's truncating steps leave a turned page's corners up to
// about 5 pixels inside. The measured errors are recorded with the test.
TEST_P(OneRadiateExPage, CornersNearTheTrimmedTruth) {
    const PageCase& c = GetParam();
    SynthPage page = makePage(c);
    Detection d(c.path, c.shadowID);
    // Bands of 64 lines, so the corners tested here come from a run over many calls.
    const Outcome out = detectPage(d, page, {64});
    ASSERT_EQ(out.status, 0);

    // The default margins at 300 dpi, as the detector set them.
    Detection margins(c.path, c.shadowID);
    tagVUMIMAGEINFO desc = page.front.info();
    // A second detector is needed because detectPage has released its own. The margins depend on
    // path, shadow and resolution, so phase 0 alone yields them.
    ASSERT_EQ(margins.run(kDetectPhaseInit, &desc, &desc), 0);
    // Both pointers lead into the detector owned by `margins` and last as long as it does.
    const int32_t* mf = margins.detector().marginFront();
    const int32_t* mb = margins.detector().marginBack();

    const bool level = c.angle == 0;
    const double error = cornerError(out.front, trimmedTruth(page.paper, mf, level, 0));
    // Puts the measured error into the test report also when the check passes, so a slow drift
    // towards the limit can be seen.
    RecordProperty("front_corner_error", std::to_string(error));
    EXPECT_LE(error, c.tolerance) << show(out.front);
    if (level) {
        // Level has to come out exactly level: a y of 1 would already send later steps along the
        // path for turned pages.
        EXPECT_EQ(out.front.slant.y, 0) << show(out.front);
    } else {
        // Turned clockwise the slant runs along the top edge, else along the left one.
        const bool down = out.front.slant.x < out.front.slant.y;
        // A slant of (100, 3) gives +1.72 degrees. One along the left edge, (3, 100), is measured
        // from the vertical and gives -1.72 after the change of sign.
        const double angle = down ? -std::atan2(out.front.slant.x, out.front.slant.y)
                                  : std::atan2(out.front.slant.y, out.front.slant.x);
        // 0.15 degrees are about 3 pixels over 1100 lines, in keeping with the corner tolerances.
        EXPECT_NEAR(angle * 180 / M_PI, c.angle, 0.15) << show(out.front);
    }
    if (level) {
        // The rectangle: full margins in the simplex pixel trim of a (1, 0)
        // slant, half margins in the duplex micrometre trim, none for black.
        const double f = c.path == Path::Simplex ? 1 : c.path == Path::Duplex ? 0.5 : 0;
        const PointD& lt = page.paper.leftTop;
        const PointD& rb = page.paper.rightBottom;
        const int32_t top = mf[OneRadiate::kMarginTop];
        const int32_t left = mf[OneRadiate::kMarginLeft];
        const int32_t right = mf[OneRadiate::kMarginRight];
        const int32_t bottom = mf[OneRadiate::kMarginBottom];
        EXPECT_NEAR(out.front.rectXY.cx, lt.x + f * left, c.tolerance) << show(out.front);
        EXPECT_NEAR(out.front.rectXY.cy, lt.y + f * top, c.tolerance) << show(out.front);
        // The size loses the margins of both sides, the position just the left or top one. With
        // full margins of 11 and 11 the width shrinks by 22.
        EXPECT_NEAR(out.front.rectSize.cx, rb.x - lt.x - f * (left + right), c.tolerance) << show(out.front);
        EXPECT_NEAR(out.front.rectSize.cy, rb.y - lt.y - f * (top + bottom), c.tolerance) << show(out.front);
    }
    if (c.path == Path::Duplex) {
        // The back comes in the front's rows.
        const double backError =
            cornerError(out.back, trimmedTruth(page.backPaper, mb, level, kDuplexOffset));
        RecordProperty("back_corner_error", std::to_string(backError));
        // The back is held to the same tolerance as the front.
        EXPECT_LE(backError, c.tolerance) << show(out.back);
    }
}

// Level pages are allowed 3 pixels and turned ones 6, except for the last case. Simplex and duplex
// run with the shadow at either edge, black with shadowID 0 alone, since its margins are equal on
// all edges.
INSTANTIATE_TEST_SUITE_P(Pages, OneRadiateExPage,
                         ::testing::Values(PageCase{Path::Simplex, 0, 0, 3}, PageCase{Path::Simplex, 0, 1, 3},
                                           PageCase{Path::Simplex, 2, 0, 6},
                                           PageCase{Path::Simplex, -1.5, 1, 6},
                                           PageCase{Path::Duplex, 0, 1, 3}, PageCase{Path::Duplex, 0, 0, 3},
                                           PageCase{Path::Duplex, 1.5, 1, 6},
                                           PageCase{Path::Duplex, -3, 0, 6}, PageCase{Path::Black, 0, 0, 3},
                                           PageCase{Path::Black, 2, 0, 6}, PageCase{Path::Black, -2, 0, 6},
                                           // Turned clockwise by less than about 0.6 degrees, the
                                           // side-edge fit rests on per-line edges cut 1 mm short:
                                           // up to 12 pixels off at the corners.
                                           PageCase{Path::Black, 0.3, 0, 12}));

// A fixture of its own, so that this test gets a shorter list of pages than the corner test.
class OneRadiateExBands : public ::testing::TestWithParam<PageCase> {};

// Phase 1 with the whole image and then 6 gives the result of the bands.
TEST_P(OneRadiateExBands, WholeImageGivesTheResultOfTheBands) {
    const PageCase& c = GetParam();
    SynthPage page = makePage(c);
    Detection d(c.path, c.shadowID);
    // One band as high as the page makes detectPage send phase 1 and no other band.
    const Outcome whole = detectPage(d, page, {page.front.height});
    ASSERT_EQ(whole.status, 0);
    // The uneven heights start with a band of a single line, so edges fall at other places within
    // the bands than with the even split.
    for (const std::vector<int32_t>& heights : {std::vector<int32_t>{64}, std::vector<int32_t>{1, 7, 100}}) {
        // The same Detection is used for each run; the release at the start of detectPage gives
        // every run a new detector, so nothing carries over.
        const Outcome bands = detectPage(d, page, heights);
        ASSERT_EQ(bands.status, 0);
        EXPECT_TRUE(bands.front == whole.front) << show(bands.front) << " vs " << show(whole.front);
        if (c.path == Path::Duplex) {
            EXPECT_TRUE(bands.back == whole.back) << show(bands.back) << " vs " << show(whole.back);
        }
    }
}

// One turned page per path; the tolerance is 0 because this test does not read it.
INSTANTIATE_TEST_SUITE_P(Pages, OneRadiateExBands,
                         ::testing::Values(PageCase{Path::Simplex, 2, 0, 0},
                                           PageCase{Path::Duplex, -1.5, 1, 0},
                                           PageCase{Path::Black, 2, 0, 0}));

// --- Result groups ------------------------------------------------------------------

TEST(OneRadiateExResult, FlagsChooseTheGroupsAndWholePagePhaseAgrees) {
    SynthPage page = makePage({Path::Simplex, 2, 0, 0});
    Detection full(Path::Simplex, 0);
    // The reference run with all result groups; the slant-only run further down has to reproduce
    // its slant.
    const Outcome all = detectPage(full, page, {page.front.height});
    ASSERT_EQ(all.status, 0);

    // dwFlag 0: the engine runs, nothing is written.
    Detection d(Path::Simplex, 0);
    d.rec.basic.dwFlag = 0;
    // Values no detection of this page gives, so a write into an unrequested group would be
    // noticed.
    d.rec.basic.rectXY = {-7, -7};
    d.rec.basic.leftTop = {-7, -7};
    d.rec.basic.slantVector = {-7, -7};
    tagVUMIMAGEINFO img = page.front.info();
    ASSERT_EQ(d.run(kDetectPhaseInit, &img), 0);
    ASSERT_EQ(d.run(kDetectPhaseFirst, &img), 0);
    ASSERT_EQ(d.run(kDetectPhaseResult, nullptr), 0);
    // Shows that the untouched fields come from the flags and not from an engine that stood idle.
    EXPECT_GT(d.detector().simplexEngine()->processedRows(), 0);
    EXPECT_EQ(d.rec.basic.rectXY.cx, -7);
    EXPECT_EQ(d.rec.basic.leftTop.x, -7);
    EXPECT_EQ(d.rec.basic.slantVector.y, -7);

    // Only the slant.
    Detection s(Path::Simplex, 0);
    s.rec.basic.dwFlag = kDetectFlagSlant;
    ASSERT_EQ(s.run(kDetectPhaseInit, &img), 0);
    ASSERT_EQ(s.run(kDetectPhaseFirst, &img), 0);
    ASSERT_EQ(s.run(kDetectPhaseResult, nullptr), 0);
    EXPECT_EQ(s.rec.basic.slantVector.x, all.front.slant.x);
    EXPECT_EQ(s.rec.basic.slantVector.y, all.front.slant.y);
    // The record started at zero and the corners were not requested, so they still read 0.
    EXPECT_EQ(s.rec.basic.leftTop.x, 0);

    // Phase 5 after phase 0 runs the page at once.
    for (Path path : {Path::Simplex, Path::Duplex, Path::Black}) {
        SCOPED_TRACE(nameOf(path));
        SynthPage p = makePage({path, 1.5, 1, 0});
        Detection bands(path, 1);
        const Outcome ref = detectPage(bands, p, {p.front.height});
        ASSERT_EQ(ref.status, 0);
        Detection w(path, 1);
        // detectPage sets the offset for the run in bands; this Detection is driven by hand and
        // needs the same value, or the two duplex runs would differ.
        w.scanner.duplex_offset = path == Path::Duplex ? kDuplexOffset : 0;
        tagVUMIMAGEINFO f = p.front.info();
        tagVUMIMAGEINFO b = path == Path::Duplex ? p.back.info() : tagVUMIMAGEINFO{};
        ASSERT_EQ(w.run(kDetectPhaseInit, &f, path == Path::Duplex ? &b : nullptr), 0);
        // Phase 5 takes the place of the bands and of phase 6, so the results can be read straight
        // after it.
        ASSERT_EQ(w.run(kDetectPhasePage, &f, path == Path::Duplex ? &b : nullptr), 0);
        const tagDETECTSLANTSIZEEXBASIC& r = w.rec.basic;
        const SideResult got{r.rectXY,     r.rectSize,    r.leftTop,    r.rightTop,
                             r.leftBottom, r.rightBottom, r.slantVector};
        EXPECT_TRUE(got == ref.front) << show(got) << " vs " << show(ref.front);
    }
}

// Every path takes resolutions up to 9600 dpi and runs such a page to a result;
// above it phase 0 refuses before any length is derived from the resolution.
TEST(OneRadiateExInit, ResolutionsAbove9600DpiAreRefused) {
    struct Case {
        int32_t x, y;
        int32_t status;
    };
    // 9600 and 9601 pin the limit from both sides. Each axis is also tried alone, so checking one
    // of them would not be enough.
    const Case cases[] = {
        {9600, 9600, 0},   {9600, 300, 0},         {300, 9600, 0},         {9601, 300, kBad},
        {300, 9601, kBad}, {INT32_MAX, 300, kBad}, {300, INT32_MAX, kBad}, {INT32_MAX, INT32_MAX, kBad}};
    for (Path path : {Path::Simplex, Path::Duplex, Path::Black}) {
        SynthPage p = makePage({path, 1.5, 1, 0});
        const bool duplex = path == Path::Duplex;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(path)) + " " + std::to_string(c.x) + " x " + std::to_string(c.y));
            Detection d(path, 1);
            d.scanner.duplex_offset = duplex ? kDuplexOffset : 0;
            tagVUMIMAGEINFO f = p.front.info();
            tagVUMIMAGEINFO b = duplex ? p.back.info() : tagVUMIMAGEINFO{};
            // Only the stated resolution changes, on both sides alike; the pixels stay those of
            // the 300 dpi page.
            f.lXResolution = b.lXResolution = c.x;
            f.lYResolution = b.lYResolution = c.y;
            EXPECT_EQ(d.run(kDetectPhaseInit, &f, duplex ? &b : nullptr), c.status);
            if (c.status == 0) {
                // Passing phase 0 is not enough: the page must also run through with the large
                // margins that such a resolution brings.
                EXPECT_EQ(d.run(kDetectPhasePage, &f, duplex ? &b : nullptr), 0);
            }
        }
    }
}

TEST(OneRadiateExResult, DuplexRefusingBandsTakesTheWholePage) {
    SynthPage page = makePage({Path::Duplex, 0, 1, 0});
    tagVUMIMAGEINFO f = page.front.info();
    tagVUMIMAGEINFO b = page.back.info();
    Detection d(Path::Duplex, 1);
    // With this flag the duplex engine works on whole pages. Phase 0 still succeeds, and the
    // refusal comes with the first band, even though that band holds the entire page.
    d.setting.dwProcessFlag = 0x1;
    ASSERT_EQ(d.run(kDetectPhaseInit, &f, &b), 0);
    EXPECT_EQ(d.run(kDetectPhaseFirst, &f, &b), 87);
    // The engine saw nothing, so a page call still works.
    Detection w(Path::Duplex, 1);
    w.setting.dwProcessFlag = 0x1;
    // No phase 0 comes before this call, so the page phase has to set up the detector itself.
    EXPECT_EQ(w.run(kDetectPhasePage, &f, &b), 0);
    EXPECT_GT(w.rec.basic.rectSize.cx, 0);
    EXPECT_GT(w.scan.backRectSize.cx, 0);
}

TEST(OneRadiateExResult, DuplexBackResultsNeedRoomInTheScanRecord) {
    SynthPage page = makePage({Path::Duplex, 0, 1, 0});
    tagVUMIMAGEINFO f = page.front.info();
    tagVUMIMAGEINFO b = page.back.info();
    Detection d(Path::Duplex, 1);
    // Enough for what the detector reads from the record but not for the back results, so the
    // shortage shows at phase 6 and not before.
    d.scan.cbsize = 100;
    ASSERT_EQ(d.run(kDetectPhaseInit, &f, &b), 0);
    ASSERT_EQ(d.run(kDetectPhaseFirst, &f, &b), 0);
    EXPECT_EQ(d.run(kDetectPhaseResult, nullptr), 87);
    // The refusal comes before anything is written beyond the stated size.
    EXPECT_EQ(d.scan.backRectSize.cx, 0);
}

// --- Log dumps -----------------------------------------------------------------------

TEST(OneRadiateExDump, ResultAndInfoGoToTheTraceLog) {
    TempDir dir;
    const auto path = dir / "Rastro.log";
    writeFile(path, "");
    Vum::VumLogger::createLogger(path.c_str());
    // Without a running logger the dumps would leave nothing to search, so the test ends here in
    // that case.
    ASSERT_TRUE(Vum::VumLogger::isLogOn());
    Detection d(Path::Duplex, 1);
    // Set by hand, as no phase is run: the dumps read the records alone and need no detector.
    d.rec.basic.leftTop = {12, 34};
    d.scan.backSlantVector = {100, -3};
    // Its content does not matter; it gives pImg an address to print, of which the search below
    // can expect no more than the leading 0x.
    tagVUMIMAGEINFO back{};
    d.scan.pImg = &back;
    OneRadiate::DumpResult(&d.rec);
    OneRadiate::DumpInfo(&d.rec);
    d.rec.pSettingInfo = nullptr;
    OneRadiate::DumpInfo(&d.rec);
    // The logger is released before the file is read back.
    Vum::VumLogger::releaseLogger();
    const std::string log = readFile(path);
    for (const char* line :
         {"[Result]\n", "leftTop.x=12\n", "leftTop.y=34\n", "slantVector(Back).x=100\n",
          "slantVector(Back).y=-3\n", "[pScannerInfo]\n", "bIsBackBlack=0\n", "shadowID=1\n", "pImg=0x",
          "bCarrierSheetMode=0\n", "revise_margin_back[3]=-1\n", "dwReserved4=0\n", "csinfo_count=0\n"}) {
        // The line ends in the searched texts keep a value such as 12 from matching 123.
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The setting block is written once: the second dump had no setting record.
    EXPECT_EQ(log.find("[pSettingInfo]"), log.rfind("[pSettingInfo]"));
    // The dump reports a count of 0 for these entries and leaves out their block.
    EXPECT_EQ(log.find("[pCSInfo]"), std::string::npos);
}

}  // namespace
