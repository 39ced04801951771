/*
 * Draws synthetic scanned sheets with known corners and runs them through the DetectSlantAndSize
 * calls and through methods 8 and 11 of DetectSlantAndSizeEx. Two drivers, runCommands and
 * runPhases, feed a page as an initialisation, a series of 64-line bands and a result request, and
 * stop at the first non-zero status. The record passed by the caller carries the engine handle
 * from call to call, so one record must serve a whole run and be released at its end. Measured
 * corners are compared with the drawn ones within a pixel tolerance, and broken records are
 * checked for their exact status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/OneRadiate.h"
#include "support/BandSplitter.h"
#include "support/PixelImage.h"
#include "support/SynthPage.h"

namespace {

using ztq::test::Corners;
using ztq::test::PointD;
using ztq::test::ShadowEdge;
using ztq::test::SynthPage;
using ztq::test::SynthPageOptions;

// A sheet with its shadow below it; noise keeps first lines from being uniform.
SynthPage makePage(double angle, bool duplex = false, int32_t noise = 3) {
    // Position and size of the paper are in millimetres: at 300 dpi a sheet of 80 by 100 mm covers
    // about 945 by 1181 pixels of the 1200 by 1500 page.
    SynthPageOptions o;
    o.width = 1200;
    o.height = 1500;
    o.paper = {10, 12, 80, 100, angle};
    o.shadow = ShadowEdge::Bottom;
    o.duplex = duplex;
    o.noiseAmplitude = noise;
    return ztq::test::makeSynthPage(o);
}

// Takes the larger of the two axis distances, not the straight line: (10, 20) against (12.5, 19)
// gives 2.5.
double error(const Vum::tagPOINT& p, const PointD& t) {
    return std::max(std::abs(p.x - t.x), std::abs(p.y - t.y));
}

// A template because the info records and RecordCorners are unrelated types that share just the
// four corner names.
template <class R>
double maxError(const R& r, const Corners& t) {
    return std::max({error(r.leftTop, t.leftTop), error(r.rightTop, t.rightTop),
                     error(r.leftBottom, t.leftBottom), error(r.rightBottom, t.rightBottom)});
}

// Commands 0, 1 .. 3 in bands of 64 lines, 5.
template <class Info>
int32_t runCommands(int32_t (*fn)(tagVUMIMAGEINFO*, Info*), SynthPage& page, Info& info) {
    // Initialisation gets the description of the whole page, while the later calls get one band
    // each.
    tagVUMIMAGEINFO whole = page.front.info();
    info.command = kSlantSizeInit;
    int32_t status = fn(&whole, &info);
    if (status != 0) {
        return status;
    }
    std::vector<tagVUMIMAGEINFO> bands = ztq::test::splitBands(whole, {64});
    for (size_t i = 0; i < bands.size(); ++i) {
        // The first band is tested before the last, so a page of one band is sent as First alone.
        // The 1500 lines here make 23 bands of 64 and a last one of 28.
        info.command = i == 0 ? kSlantSizeFirst : i + 1 == bands.size() ? kSlantSizeLast : kSlantSizeMid;
        status = fn(&bands[i], &info);
        if (status != 0) {
            return status;
        }
    }
    // The result comes from what the engine gathered over the bands, so this call takes no image.
    info.command = kSlantSizeResult;
    return fn(nullptr, &info);
}

// Zeroing the record leaves hEngine null, which the calls before an initialisation depend on; the
// size has to be set because the calls check it.
tagSLANTSIZEINFO makeInfo() {
    tagSLANTSIZEINFO info{};
    info.size = kSlantSizeInfoSize;
    info.sensorPos[0] = info.sensorPos[1] = Vum::tagPOINT{-1, -1};
    return info;
}

// Runs the same page through the wrapper and through a CDetectSize of its own, then asks for
// identical numbers. This pins which engine point goes under which corner name.
TEST(DetectSlantAndSize, StraightPageNamesTheEngineCorners) {
    SynthPage page = makePage(0);
    tagSLANTSIZEINFO info = makeInfo();
    ASSERT_EQ(runCommands(DetectSlantAndSize, page, info), 0);
    ASSERT_NE(info.hEngine, nullptr);
    EXPECT_EQ(info.slant.x, 1);
    EXPECT_EQ(info.slant.y, 0);

    // The engine's own result, for the names: pt[3] left top, pt[2] right top,
    // pt[0] left bottom, pt[1] right bottom.
    CDetectSize engine;
    // These options have to match what makeInfo leads the wrapper to use, or the exact comparison
    // below would compare two different detections.
    CDetectSize::tagOPTION o{};
    o.size = CDetectSize::kOptionSize;
    o.sensorPos[0] = o.sensorPos[1] = Vum::tagPOINT{-1, -1};
    o.edgeTh = o.edgeTh2 = o.margin = o.depth = -1;
    tagVUMIMAGEINFO whole = page.front.info();
    ::CImg::tagIMGSET set{};
    Convert_VUMIMAGEINFOtoIMGSET(&whole, set);
    ASSERT_EQ(engine.Initialize(set, o), 0);
    // The engine gets the same 64-line split as the wrapper; its first and last bands need no call
    // of their own and go through mid too.
    for (const ::CImg::tagIMGSET& band : ztq::test::splitImgSets(whole, {64})) {
        ASSERT_EQ(engine.mid(band), 0);
    }
    CDetectSize::tagDETECTSIZEINFO r{};
    ASSERT_EQ(engine.result(r, o), 0);
    auto same = [](Vum::tagPOINT a, Vum::tagPOINT b) { return a.x == b.x && a.y == b.y; };
    EXPECT_TRUE(same(info.leftTop, r.pt[3]));
    EXPECT_TRUE(same(info.rightTop, r.pt[2]));
    EXPECT_TRUE(same(info.leftBottom, r.pt[0]));
    EXPECT_TRUE(same(info.rightBottom, r.pt[1]));
    // The engine's rectangle runs left, bottom, right, top, so index 1 belongs to bottom and index
    // 3 to top.
    EXPECT_EQ(info.rect.left, r.rect[0]);
    EXPECT_EQ(info.rect.bottom, r.rect[1]);
    EXPECT_EQ(info.rect.right, r.rect[2]);
    EXPECT_EQ(info.rect.top, r.rect[3]);
    // Equality with the engine says nothing about the drawn sheet, hence this second check; 14
    // pixels are about 1.2 mm at 300 dpi.
    EXPECT_LT(maxError(info, page.paper), 14);

    // The engine outlives the result command, as the non-null handle above shows, and goes with
    // this separate command.
    info.command = kSlantSizeRelease;
    EXPECT_EQ(DetectSlantAndSize(nullptr, &info), 0);
    EXPECT_EQ(info.hEngine, nullptr);
}

TEST(DetectSlantAndSize, CommandsAndRecordsThatFail) {
    SynthPage page = makePage(0);
    tagVUMIMAGEINFO img = page.front.info();
    tagSLANTSIZEINFO info = makeInfo();
    EXPECT_EQ(DetectSlantAndSize(&img, nullptr), kDetectTooLittle);
    // A record that states too small a size is refused with the same status as a null record.
    info.size = 140;
    EXPECT_EQ(DetectSlantAndSize(&img, &info), kDetectTooLittle);
    info.size = kSlantSizeInfoSize;
    for (int32_t command : {kSlantSizeFirst, kSlantSizeResult}) {
        info.command = command;
        EXPECT_EQ(DetectSlantAndSize(&img, &info), kDetectTooLittle);  // no engine
    }
    // Initialising twice replaces the engine without losing the first one.
    info.command = kSlantSizeInit;
    ASSERT_EQ(DetectSlantAndSize(&img, &info), 0);
    ASSERT_EQ(DetectSlantAndSize(&img, &info), 0);
    // An engine is alive here from the second initialisation, so the null handle afterwards shows
    // that an unknown command drops it.
    info.command = 7;
    EXPECT_EQ(DetectSlantAndSize(&img, &info), kDetectTooLittle);
    EXPECT_EQ(info.hEngine, nullptr);  // a failing call leaves no engine

    // A 1-bit image is refused at initialisation with a status of its own, and the handle stays
    // null.
    ztq::test::PixelImage bits = ztq::test::PixelImage::bits(64, 8);
    tagVUMIMAGEINFO bitInfo = bits.record();
    info.command = kSlantSizeInit;
    EXPECT_EQ(DetectSlantAndSize(&bitInfo, &info), kDetectBadParameter);
    EXPECT_EQ(info.hEngine, nullptr);
}

TEST(DetectSlantAndSize2, TakesItsSettingsAndNamesByTheVector) {
    // With noise 0 the lines above the sheet are uniform, the input that bUniformBands below is
    // about.
    SynthPage page = makePage(2.5, false, 0);
    tagSLANTSIZEINFO2 info{};
    info.size = kSlantSizeInfo2Size;
    info.sensorPos[0] = info.sensorPos[1] = Vum::tagPOINT{-1, -1};
    info.edgeTh = info.edgeTh2 = info.margin = info.depth = -1;
    // Without uniform bands the backing above the sheet would be skipped band by band.
    info.bUniformBands = 1;
    ASSERT_EQ(runCommands(DetectSlantAndSize2, page, info), 0);
    EXPECT_NE(info.slant.y, 0);
    // The turned sheet gets a wider tolerance than the straight one, 26 pixels against 14.
    EXPECT_LT(maxError(info, page.paper), 26);
    info.command = kSlantSizeRelease;
    EXPECT_EQ(DetectSlantAndSize2(nullptr, &info), 0);
}

// --- Methods 8 and 11 ---------------------------------------------------------------

tagDETECTSLANTSIZEEX_ONERADIATE makeRecord(uint32_t method, uint32_t cbsize) {
    // Size and method are parameters because the accepted record size depends on the method and on
    // bDuplex.
    tagDETECTSLANTSIZEEX_ONERADIATE rec{};
    rec.basic.cbsize = cbsize;
    rec.basic.dwMethod = method;
    rec.basic.dwFlag = kDetectFlagRect | kDetectFlagFourPoints | kDetectFlagSlant;
    rec.sensorPos[0] = rec.sensorPos[1] = Vum::tagPOINT{-1, -1};
    return rec;
}

// The call receives just the basic part of the record; cbsize inside it states how far the record
// around it reaches.
int32_t phase(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE& rec, uint32_t p) {
    rec.basic.dwPhase = p;
    return DetectSlantAndSizeEx(img, &rec.basic);
}

// Phases 0, 1 .. 3 in 64-line bands (with the back's bands when duplex), 6.
int32_t runPhases(SynthPage& page, tagDETECTSLANTSIZEEX_ONERADIATE& rec) {
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = page.back.empty() ? tagVUMIMAGEINFO{} : page.back.info();
    int32_t status = phase(&front, rec, kDetectPhaseInit);
    if (status != 0) {
        return status;
    }
    std::vector<tagVUMIMAGEINFO> fb = ztq::test::splitBands(front, {64});
    // A page without a back reuses the front bands, so bb[i] exists for each i and pBackImage is
    // not null in a simplex run either.
    std::vector<tagVUMIMAGEINFO> bb = page.back.empty() ? fb : ztq::test::splitBands(back, {64});
    for (size_t i = 0; i < fb.size(); ++i) {
        rec.pBackImage = &bb[i];
        status = phase(&fb[i], rec,
                       i == 0               ? kDetectPhaseFirst
                       : i + 1 == fb.size() ? kDetectPhaseLast
                                            : kDetectPhaseMid);
        if (status != 0) {
            return status;
        }
    }
    // The bands live in a local vector, so the record lets go of them before the result call.
    rec.pBackImage = nullptr;
    return phase(nullptr, rec, kDetectPhaseResult);
}

// Gives front and back corners the member names maxError reads, since the back fields of the
// record are named differently.
struct RecordCorners {
    Vum::tagPOINT leftTop, rightTop, leftBottom, rightBottom;
};

TEST(OneRadiate, MethodEightFindsTheSheetAndReleasesItsEngine) {
    SynthPage page = makePage(1.5);
    tagDETECTSLANTSIZEEX_ONERADIATE rec = makeRecord(8, kOneRadiateSize);
    ASSERT_EQ(runPhases(page, rec), 0);
    const RecordCorners c{rec.basic.leftTop, rec.basic.rightTop, rec.basic.leftBottom, rec.basic.rightBottom};
    EXPECT_LT(maxError(c, page.paper), 26);
    EXPECT_NE(rec.basic.slantVector.y, 0);
    // The drawn sheet is about 945 by 1181 pixels, so both limits leave some 5 percent for trimmed
    // edges.
    EXPECT_GT(rec.basic.rectSize.cx, 900);
    EXPECT_GT(rec.basic.rectSize.cy, 1100);
    // The casts hold because a method 8 record keeps this class in hDetect with the shadow
    // detector inside. The method object is still there after the result, though its engine is
    // gone.
    auto* method = static_cast<CDetectSlantAndSize_OneRadiate*>(rec.basic.hDetect);
    auto* shadow = static_cast<const CDetectSlantAndSizeBackShadow*>(method->inner());
    EXPECT_EQ(shadow->engineRecord().hEngine, nullptr);  // the result released it
    EXPECT_EQ(phase(nullptr, rec, kDetectPhaseRelease), 0);
}

TEST(OneRadiate, RecordChecksOfMethodsEightAndEleven) {
    SynthPage page = makePage(0);
    tagVUMIMAGEINFO img = page.front.info();
    // Method 8 turns down 124 bytes although that is more than the 120 it works with.
    tagDETECTSLANTSIZEEX_ONERADIATE rec = makeRecord(8, 124);
    EXPECT_EQ(phase(&img, rec, kDetectPhaseInit), kErrInvalidParameter);
    // Released before rec is assigned anew, since the assignment would overwrite hDetect.
    ReleaseSlantSizeExHandle(&rec.basic);
    rec = makeRecord(8, kOneRadiateSize);
    rec.shadowSide = 2;
    EXPECT_EQ(phase(&img, rec, kDetectPhaseInit), kErrNotSupported);
    ReleaseSlantSizeExHandle(&rec.basic);

    // Method 11 without bDuplex runs as method 8 on a 120-byte record.
    rec = makeRecord(11, 124);
    ASSERT_EQ(runPhases(page, rec), 0);
    // The record came in with 124 bytes; method 11 has rewritten the size to the 120 that method 8
    // accepts.
    EXPECT_EQ(rec.basic.cbsize, kOneRadiateSize);
    EXPECT_EQ(rec.basic.slantVector.y, 0);
    EXPECT_LT(error(rec.basic.leftTop, page.paper.leftTop), 14);
    ReleaseSlantSizeExHandle(&rec.basic);

    // The engine's statuses pass through method 8.
    ztq::test::PixelImage bits = ztq::test::PixelImage::bits(64, 8);
    tagVUMIMAGEINFO bitInfo = bits.record();
    rec = makeRecord(8, kOneRadiateSize);
    EXPECT_EQ(phase(&bitInfo, rec, kDetectPhaseInit), kDetectBadParameter);
    ReleaseSlantSizeExHandle(&rec.basic);
}

TEST(OneRadiate, MethodElevenDuplexWritesBothSides) {
    SynthPage page = makePage(-1, true, 0);
    tagDETECTSLANTSIZEEX_ONERADIATE rec = makeRecord(11, kOneRadiateBackResultSize);
    // This switch, not the larger record, selects the two-sided run.
    rec.bDuplex = 1;
    ASSERT_EQ(runPhases(page, rec), 0);
    const RecordCorners front{rec.basic.leftTop, rec.basic.rightTop, rec.basic.leftBottom,
                              rec.basic.rightBottom};
    const RecordCorners back{rec.backLeftTop, rec.backRightTop, rec.backLeftBottom, rec.backRightBottom};
    EXPECT_LT(maxError(front, page.paper), 20);
    EXPECT_LT(maxError(back, page.backPaper), 20);
    EXPECT_GT(rec.backRectSize.cx, 900);
    ReleaseSlantSizeExHandle(&rec.basic);

    // A short record cannot carry the back band.
    tagVUMIMAGEINFO img = page.front.info();
    // These 124 bytes were enough for method 11 without bDuplex, so the refusal comes from the
    // missing room for the back.
    rec = makeRecord(11, kOneRadiateSize + 4);
    rec.bDuplex = 1;
    EXPECT_EQ(phase(&img, rec, kDetectPhaseInit), kErrInvalidParameter);
    ReleaseSlantSizeExHandle(&rec.basic);
}

TEST(OneRadiate, DuplexMainReportsALoneFrontBandAndMapsFailures) {
    SynthPage page = makePage(0, true, 0);
    tagVUMIMAGEINFO front = page.front.info();
    tagDETECTSLANTSIZEEX_ONERADIATE rec = makeRecord(11, kOneRadiateBackResultSize);
    rec.bDuplex = 1;
    ASSERT_EQ(phase(&front, rec, kDetectPhaseInit), 0);
    rec.pBackImage = nullptr;
    // The call is the last band straight after the initialisation, and the missing back image
    // alone decides the status.
    EXPECT_EQ(phase(&front, rec, kDetectPhaseLast), kErrInvalidData);  // not success
    ReleaseSlantSizeExHandle(&rec.basic);

    // The engine's 0x80000003 for a 1-bit page becomes 8.
    ztq::test::PixelImage bits = ztq::test::PixelImage::bits(64, 8);
    tagVUMIMAGEINFO bitInfo = bits.record();
    rec = makeRecord(11, kOneRadiateBackResultSize);
    rec.bDuplex = 1;
    // The same 1-bit image gave kDetectBadParameter under method 8, so callers see a different
    // status depending on the path.
    EXPECT_EQ(phase(&bitInfo, rec, kDetectPhaseInit), kErrNotEnoughMemory);
    ReleaseSlantSizeExHandle(&rec.basic);
}

TEST(OneRadiate, MethodElevenDuplexTakesAWholePage) {
    SynthPage page = makePage(0, true, 0);
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = page.back.info();
    tagDETECTSLANTSIZEEX_ONERADIATE rec = makeRecord(11, kOneRadiateBackResultSize);
    rec.bDuplex = 1;
    rec.pBackImage = &back;
    // One call on a fresh record initialises, reads both sides and writes the results; neither
    // phase 0 nor phase 6 is sent.
    ASSERT_EQ(phase(&front, rec, kDetectPhasePage), 0);
    EXPECT_LT(error(rec.basic.leftTop, page.paper.leftTop), 14);
    EXPECT_LT(error(rec.backRightBottom, page.backPaper.rightBottom), 14);
    ReleaseSlantSizeExHandle(&rec.basic);
}

}  // namespace
