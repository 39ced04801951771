/*
 * Drives CResolutionConvertWithReduceMoire through whole pages, bands and refused input, mostly
 * against a fake filter handed to its constructor. The fake is a plain function, so its settings
 * and call log live in the global g_fake: a test sets the answer or line count there, runs the
 * step, then reads back the phases and image sizes the step passed. The phase sequence is the main
 * thing checked, since the filter's work object has to be created before a page or band and
 * released after the last one. The final test uses the step's default filter and checks real
 * pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/ResolutionConvertWithReduceMoire.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;

namespace {

// A stand-in for the library's filter that records every call and writes lines of
// a value that names the phase.
struct FakeMoire {
    // One filter call as it looked on entry. The record is copied by value before the fake changes
    // it, so a release still shows the handle that was passed in.
    struct Call {
        // The sizes below stay 0 and srcFirstRow stays empty when either image pointer is null, as
        // in the creation call.
        tagREDUCEMOIREFILTERINFO record;
        bool images;
        int32_t dstWidth, dstHeight, srcWidth, srcHeight;
        // A copy of the row's lSync bytes, not a pointer, so it can be compared after the step has
        // finished with its source buffer.
        std::vector<uint8_t> srcFirstRow;
    };
    std::vector<Call> calls;
    int32_t answer = 0;     // of the page and band phases
    int32_t lines = -1;     // lines written per call; -1: input lines x output / input height
    int32_t restLines = 0;  // word 18 after a band
    // Only the address matters: it serves as the work object, and it stays the same when g_fake is
    // reset because assignment does not move the object.
    int handle = 0;

    std::vector<int32_t> phases() const {
        std::vector<int32_t> p;
        for (const Call& c : calls) {
            p.push_back(c.record.lPhase);
        }
        return p;
    }
};
FakeMoire g_fake;

// Sizes and record are logged first, because the code below overwrites dst->lHeight, the handle
// and lRestLines.
int32_t fakeReduceMoire(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* r) {
    FakeMoire::Call call{*r, dst != nullptr && src != nullptr, 0, 0, 0, 0, {}};
    if (call.images) {
        call.dstWidth = dst->lWidth;
        call.dstHeight = dst->lHeight;
        call.srcWidth = src->lWidth;
        call.srcHeight = src->lHeight;
        if (src->lHeight > 0) {
            call.srcFirstRow.assign(src->lpImage, src->lpImage + src->lSync);
        }
    }
    g_fake.calls.push_back(call);
    // Creation and release succeed whatever g_fake.answer says, so a set failure reaches only the
    // phases that process image lines.
    switch (r->lPhase) {
        case kReduceMoireCreate:
            r->hReduceMoire = &g_fake.handle;
            return 0;
        case kReduceMoireRelease:
            r->hReduceMoire = nullptr;
            return 0;
        default:
            break;
    }
    // Returns before anything is written, so a failing call leaves the output image and the rest
    // count as they were.
    if (g_fake.answer != 0) {
        return g_fake.answer;
    }
    // Multiplies before dividing, since the ratio alone would truncate to 0 when shrinking: 10
    // input lines of a 20-line page going to 10 lines give 10 * 10 / 20 = 5.
    int32_t n = g_fake.lines >= 0 ? g_fake.lines : src->lHeight * r->lDstHeight / r->lSrcHeight;
    // Keeps the memset inside the lines that dst declares on entry.
    n = std::min(n, dst->lHeight);
    std::memset(dst->lpImage, r->lPhase * 10, size_t(n) * size_t(dst->lSync));
    // The line count goes back to the step through the image header; 0 is a valid result and means
    // that this call produced nothing.
    dst->lHeight = n;
    r->lRestLines = g_fake.restLines;
    return 0;
}

class ReduceMoireStep : public testing::Test {
protected:
    // g_fake outlives each test, so without this reset calls and settings would leak into the next
    // one. Tests that loop over cases reset it again themselves.
    void SetUp() override { g_fake = FakeMoire{}; }

    static CImg page(int32_t w, int32_t h, int32_t spp, int32_t res, uint32_t order = PIXEL_ORDER) {
        CImg img;
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(img.createImg(w, h, 8, spp, order, res, res));
        for (uint32_t i = 0; i < info(img).tImageSize; ++i) {
            // A running pattern makes neighbouring rows differ. With 60-byte rows, row 0 starts
            // with 1 and row 9 with 540 * 7 + 1 = 3781, stored as 197, so a test can tell which
            // row was repeated.
            info(img).lpImage[i] = uint8_t(i * 7 + 1);
        }
        return img;
    }
    // Builds the record for a page of w x h at resolution `from`. Output sizes truncate: 61 x 41
    // from 600 to 300 gives 30 x 20.
    static tagRESOLUTIONCONVERTINFO record(int32_t w, int32_t h, int32_t from, int32_t to) {
        return {kResolutionConvertInfoSize, w * to / from, h * to / from, to, to, w, h, from, from};
    }
};

}  // namespace

TEST_F(ReduceMoireStep, SetInfoBuildsTheFilterRecordAndItsWorkObject) {
    CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
    CImg img = page(60, 40, 3, 600);
    // X and Y resolutions differ by one on purpose, so a step that swapped the two axes would fail
    // the comparison below.
    tagRESOLUTIONCONVERTINFO r{kResolutionConvertInfoSize, 30, 20, 300, 301, 60, 40, 600, 601};
    ASSERT_EQ(step.setInfo(img, &r), RTN_OK);
    ASSERT_EQ(g_fake.calls.size(), 2u);  // the release of no object, then the creation
    EXPECT_EQ(g_fake.phases(), (std::vector<int32_t>{kReduceMoireRelease, kReduceMoireCreate}));
    // Refers into g_fake.calls, so it must not be read after a further filter call or the clear()
    // below.
    const tagREDUCEMOIREFILTERINFO& m = g_fake.calls[1].record;
    EXPECT_FALSE(g_fake.calls[1].images);
    EXPECT_EQ(m.ulSize, kReduceMoireFilterInfoSize);
    EXPECT_EQ(m.lMaskType, 0);
    EXPECT_EQ(m.pMask, nullptr);
    EXPECT_EQ(m.lMaskTaps, 0);
    EXPECT_EQ(m.lMaskGain, 0);
    const int32_t words[8] = {m.lDstXResolution, m.lDstYResolution, m.lDstWidth, m.lDstHeight,
                              m.lSrcXResolution, m.lSrcYResolution, m.lSrcWidth, m.lSrcHeight};
    const int32_t expected[8] = {300, 301, 30, 20, 600, 601, 60, 40};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(words[k], expected[k]) << "word " << 6 + k;
    }
    EXPECT_EQ(step.Info().hReduceMoire, &g_fake.handle);

    // A bad record leaves the work object; the next page's setInfo releases it first.
    r.ulSize = 32;
    EXPECT_EQ(step.setInfo(img, &r), RTN_PAR);
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(step.Info().hReduceMoire, &g_fake.handle);
    r.ulSize = kResolutionConvertInfoSize;
    // Empties the log so that calls[0] is the first thing the next setInfo does.
    g_fake.calls.clear();
    ASSERT_EQ(step.setInfo(img, &r), RTN_OK);
    ASSERT_FALSE(g_fake.calls.empty());
    EXPECT_EQ(g_fake.calls[0].record.lPhase, kReduceMoireRelease);
    EXPECT_EQ(g_fake.calls[0].record.hReduceMoire, &g_fake.handle);
}

// The odd sizes make both output dimensions round down, and the four phases show that the one-call
// interface creates and releases the work object itself.
TEST_F(ReduceMoireStep, WholePageTakesTheFilterOutput) {
    CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
    CImg img = page(61, 41, 1, 600);
    tagRESOLUTIONCONVERTINFO r = record(61, 41, 600, 300);
    ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
    EXPECT_EQ(g_fake.phases(), (std::vector<int32_t>{kReduceMoireRelease, kReduceMoireCreate,
                                                     kReduceMoirePage, kReduceMoireRelease}));
    const FakeMoire::Call& run = g_fake.calls[2];
    EXPECT_EQ(run.dstWidth, 30);
    EXPECT_EQ(run.dstHeight, 41 * 20 / 41 + 5);  // room for the lines the filter writes
    EXPECT_EQ(run.srcWidth, 61);
    const Vum::tagIMAGEINFO& o = info(img);
    EXPECT_EQ(o.lWidth, 30);
    // The filter was offered 25 lines but wrote 41 * 20 / 41 = 20, so the page must take the
    // written count and not the allocated one; tImageSize follows as 30 * 20 = 600.
    EXPECT_EQ(o.lHeight, 20);
    EXPECT_EQ(o.lSync, 30);
    EXPECT_EQ(o.tImageSize, 600u);
    EXPECT_EQ(o.lXResolution, 300);
    EXPECT_EQ(o.lYResolution, 300);
    EXPECT_EQ(bytes(img), std::vector<uint8_t>(600, kReduceMoirePage * 10));
    EXPECT_EQ(step.Info().hReduceMoire, nullptr);
}

// Setup and release still happen around the skipped page phase, so the work object does not
// outlive the page here either.
TEST_F(ReduceMoireStep, EqualResolutionsNeverRunThePagePhase) {
    CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
    CImg img = page(20, 10, 3, 300);
    const std::vector<uint8_t> before = bytes(img);
    tagRESOLUTIONCONVERTINFO r = record(20, 10, 300, 300);
    ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
    EXPECT_EQ(g_fake.phases(),
              (std::vector<int32_t>{kReduceMoireRelease, kReduceMoireCreate, kReduceMoireRelease}));
    EXPECT_EQ(bytes(img), before);
}

// Whatever the cause of the failure, the caller's image must keep its width and bytes, and the
// work object must be gone.
TEST_F(ReduceMoireStep, RefusedImagesAndFilterAnswers) {
    struct Case {
        const char* name;
        int32_t spp, bps;
        uint32_t order;
        int32_t width;
        int32_t answer;
        int32_t result;
    };
    // In the first three cases the fake would answer 0, so the error has to come from the step's
    // own checks. The other four pass those checks and show how filter answers map to result
    // codes, with -1 and -4 both ending as RTN_PAR.
    const Case cases[] = {
        {"line-order colour", 3, 8, LINE_ORDER, 20, 0, RTN_NOTSUPPORTED},
        {"16-bit gray", 1, 16, PIXEL_ORDER, 20, 0, RTN_NOTSUPPORTED},
        {"wider than the record", 1, 8, PIXEL_ORDER, 21, 0, RTN_PAR},
        {"no memory", 1, 8, PIXEL_ORDER, 20, kReduceMoireNoMemory, RTN_RES},
        {"sequence", 1, 8, PIXEL_ORDER, 20, kReduceMoireSequence, RTN_SEQ},
        {"no mask for the pair", 1, 8, PIXEL_ORDER, 20, -1, RTN_PAR},
        {"missing work object", 1, 8, PIXEL_ORDER, 20, -4, RTN_PAR},
    };
    for (const Case& c : cases) {
        g_fake = FakeMoire{};
        g_fake.answer = c.answer;
        CImg img;
        ASSERT_TRUE(img.createImg(c.width, 10, c.bps, c.spp, c.order, 600, 600));
        info(img).lpImage[0] = 9;
        // Taken after the pixel edit and before the step runs, as the reference for the unchanged
        // page.
        const std::vector<uint8_t> before = bytes(img);
        CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
        tagRESOLUTIONCONVERTINFO r = record(20, 10, 600, 300);
        EXPECT_EQ(step.IPInterface(img, &r), c.result) << c.name;
        EXPECT_EQ(info(img).lWidth, c.width) << c.name;
        EXPECT_EQ(bytes(img), before) << c.name;
        EXPECT_EQ(step.Info().hReduceMoire, nullptr) << c.name;  // released after the page
    }
    g_fake = FakeMoire{};
    CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
    CImg img = page(20, 10, 1, 600);
    tagRESOLUTIONCONVERTINFO r = record(20, 10, 600, 300);
    ASSERT_EQ(step.setInfo(img, &r), RTN_OK);
    // Placed after page() and setInfo() so that those get their memory and the shortage falls on
    // IP alone, which must leave the page at its 10 lines.
    FailAllocationsAfter fail(0);
    EXPECT_EQ(step.IP(img), RTN_RES);
    EXPECT_EQ(info(img).lHeight, 10);
}

// Bands: the first runs phase 1, later ones phase 2; a band from which the filter
// writes nothing comes out empty with 0.
TEST_F(ReduceMoireStep, BandsRunTheirPhasesAndMayComeOutEmpty) {
    CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
    tagRESOLUTIONCONVERTINFO r = record(20, 30, 600, 300);
    CImg first = page(20, 10, 1, 600);
    ASSERT_EQ(step.IPFirstInterface(first, &r), RTN_OK);
    EXPECT_EQ(g_fake.calls.back().record.lPhase, kReduceMoireFirst);
    // The fake turns 10 of the page's 30 lines into 10 * 15 / 30 = 5.
    EXPECT_EQ(info(first).lHeight, 5);
    g_fake.lines = 0;
    CImg middle = page(20, 10, 1, 600);
    ASSERT_EQ(step.IPMiddleInterface(middle, &r), RTN_OK);
    EXPECT_EQ(g_fake.calls.back().record.lPhase, kReduceMoireNext);
    EXPECT_TRUE(middle.isNull());
    EXPECT_NE(step.Info().hReduceMoire, nullptr);  // kept between bands
}

// The last band: phase 2 on the band, then, when the filter still needs lines, a
// flush band of that many lines (the page's last line repeated, not black) in phase
// 3, its output appended below; with word 18 at 0 nothing is appended.
TEST_F(ReduceMoireStep, LastBandFlushesTheLinesTheFilterStillHolds) {
    for (int32_t rest : {0, 3}) {
        g_fake = FakeMoire{};
        // The fake reports this count after every call, including the flush itself, so the
        // expected phases also show that the step flushes once and does not loop until the count
        // is 0.
        g_fake.restLines = rest;
        CResolutionConvertWithReduceMoire step(&fakeReduceMoire);
        tagRESOLUTIONCONVERTINFO r = record(20, 20, 600, 300);
        CImg first = page(20, 10, 3, 600);
        ASSERT_EQ(step.IPFirstInterface(first, &r), RTN_OK);
        CImg last = page(20, 10, 3, 600);
        const Vum::tagIMAGEINFO& l = info(last);
        // Copied before the step runs, because the step replaces the contents of `last`. Row 9 is
        // the final row of the 10-line band.
        const std::vector<uint8_t> lastRow(l.lpImage + 9 * l.lSync, l.lpImage + 10 * l.lSync);
        // Set after the first band, so it applies to the last band and to its flush, two lines
        // each.
        g_fake.lines = 2;
        ASSERT_EQ(step.IPLastInterface(last, &r), RTN_OK) << rest;
        const std::vector<int32_t> phases = g_fake.phases();
        // Looks at the end of the log only, leaving out the setup and first-band calls: band,
        // flush and release with a rest, band and release without.
        const std::vector<int32_t> tail(phases.end() - (rest != 0 ? 3 : 2), phases.end());
        if (rest != 0) {
            EXPECT_EQ(tail, (std::vector<int32_t>{kReduceMoireNext, kReduceMoireLast, kReduceMoireRelease}));
            // The release is the final entry, which makes the flush the one before it.
            const FakeMoire::Call& flush = g_fake.calls[g_fake.calls.size() - 2];
            EXPECT_EQ(flush.srcHeight, rest);
            EXPECT_EQ(flush.srcWidth, 20);
            EXPECT_EQ(flush.srcFirstRow, lastRow);
            EXPECT_EQ(info(last).lHeight, 4);  // 2 from the band, 2 from the flush
            const std::vector<uint8_t> px = bytes(last);
            // The first byte comes from the band and the last from the flush, which proves the
            // order in which the two outputs are joined.
            EXPECT_EQ(px[0], kReduceMoireNext * 10);
            EXPECT_EQ(px.back(), kReduceMoireLast * 10);
        } else {
            EXPECT_EQ(tail, (std::vector<int32_t>{kReduceMoireNext, kReduceMoireRelease}));
            EXPECT_EQ(info(last).lHeight, 2);
        }
        EXPECT_EQ(step.Info().hReduceMoire, nullptr);
    }
}

TEST_F(ReduceMoireStep, LibraryFilterRunsWholePagesAndBands) {
    // A flat page through the library's own filter keeps its level and its full height,
    // whole or in bands.
    auto flat = [](int32_t h) {
        CImg img;
        EXPECT_TRUE(img.createImg(40, h, 8, 3, PIXEL_ORDER, 600, 600));
        std::memset(info(img).lpImage, 200, info(img).tImageSize);
        return img;
    };
    {
        CResolutionConvertWithReduceMoire step;
        CImg img = flat(40);
        tagRESOLUTIONCONVERTINFO r = record(40, 40, 600, 300);
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        EXPECT_EQ(info(img).lWidth, 20);
        EXPECT_EQ(info(img).lHeight, 20);
        EXPECT_EQ(bytes(img), std::vector<uint8_t>(20 * 20 * 3, 200));
    }
    {
        CResolutionConvertWithReduceMoire step;
        tagRESOLUTIONCONVERTINFO r = record(40, 40, 600, 300);
        CImg first = flat(20);
        ASSERT_EQ(step.IPFirstInterface(first, &r), RTN_OK);
        CImg last = flat(20);
        ASSERT_EQ(step.IPLastInterface(last, &r), RTN_OK);
        // Only the sum is fixed, because the filter may hold lines back from the first band and
        // deliver them with the last.
        EXPECT_EQ(info(first).lHeight + info(last).lHeight, 20);
        EXPECT_EQ(bytes(last), std::vector<uint8_t>(size_t(info(last).tImageSize), 200));
        EXPECT_EQ(step.Info().hReduceMoire, nullptr);
    }
}
