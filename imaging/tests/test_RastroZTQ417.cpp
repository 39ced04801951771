// The exported model interface: the hand-over of images, offsets and dummy pixels,
// the handle forms, failures that never leave as exceptions, callers on two
// threads, and a page fed in bands giving the whole-page result (simplex raw and
// JPEG, two-sided raw, folio).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/RastroZTQ417.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/ModelRequest.h"
#include "support/SynthPage.h"

namespace rz = Vum::Rastro::ZTQ417;
using Vum::Rastro::CImg;
using ztq::test::bytes;
using ztq::test::description;
using ztq::test::info;
using ztq::test::ModelSide;

namespace {

// Used for both axes and for scan and output alike, except where a test asks for 150 dpi output.
constexpr int32_t kDpi = 300;

// A paper of 50 x 70 mm on the backing at the raw levels; duplex adds its back.
ztq::test::SynthPage synthPage(ztq::test::PageLayout layout, bool duplex = false, double angle = 0) {
    // At 300 dpi the paper measures about 591 by 827 pixels, so it fits inside the 700 by 950 scan
    // with backing around it. The noise keeps flat areas from being uniform, which makes misplaced
    // rows visible in a byte comparison.
    ztq::test::SynthPageOptions o;
    o.width = 700;
    o.height = 950;
    o.xdpi = o.ydpi = kDpi;
    o.layout = layout;
    o.paper = {6, 8, 50, 70, angle};
    o.shadow = ztq::test::ShadowEdge::Bottom;
    o.paperColor = ztq::test::Rgb{165, 160, 150};
    o.backingColor = ztq::test::level(175);
    o.shadowColor = ztq::test::level(40);
    o.duplex = duplex;
    o.noiseAmplitude = 3;
    return ztq::test::makeSynthPage(o);
}

// What a chain delivered: the header words that describe the page, and its bytes.
struct Result {
    // Starts at a value that differs from success, so a run that processed no band cannot pass for
    // a good one.
    int32_t code = -1;
    std::vector<int32_t> front;
    std::vector<uint8_t> frontBytes;
    std::vector<int32_t> back;
    std::vector<uint8_t> backBytes;
    // Compares the code, both headers and both pixel buffers, so two results are equal only when
    // all of them match.
    bool operator==(const Result&) const = default;
};

std::vector<int32_t> header(CImg& img) {
    // A null image gives an empty header, which is how the tests tell that a side was not
    // delivered.
    if (img.isNull()) {
        return {};
    }
    const Vum::tagIMAGEINFO& i = info(img);
    return {i.lWidth,       i.lHeight,     i.lSync, i.lBps, i.lSpp, int32_t(i.ulRGBOrder),
            i.lXResolution, i.lYResolution};
}

void take(Result& r, CImg& front, CImg* back) {
    r.front = header(front);
    r.frontBytes = front.isNull() ? std::vector<uint8_t>{} : bytes(front);
    // Without a back image the back fields stay empty, so simplex results still compare cleanly
    // through the same operator.
    if (back != nullptr) {
        r.back = header(*back);
        r.backBytes = back->isNull() ? std::vector<uint8_t>{} : bytes(*back);
    }
}

// The bands through the band entries (one band: the whole-page entry). A first or
// middle band must come back 0 with empty outputs.
Result runSimplex(std::vector<CImg>& bands, rz::tagFILTERSIMPLEXINFO& request) {
    Result r;
    CImg out;
    for (size_t i = 0; i < bands.size(); ++i) {
        // The filter works on a copy, so anything it changes in the record cannot reach the next
        // band or a later run with the same request.
        rz::tagFILTERSIMPLEXINFO copy = request;  // rebuilt per band, as the data source does
        const int state = ztq::test::bandState(i, bands.size());
        // The bands are handed to the filter, which takes them over on success. A list of bands
        // therefore serves one run only, and callers cut a fresh one for each.
        r.code = ztq::test::filterSimplex(state, out, bands[i], &copy);
        if (state == 1 || state == 2) {
            EXPECT_EQ(r.code, Vum::Rastro::RTN_OK) << "band " << i;
            EXPECT_TRUE(out.isNull()) << "band " << i;
        }
    }
    // Only the last band delivers the page, so the output and code kept here are those of the
    // final call.
    take(r, out, nullptr);
    return r;
}

// A null backBands means that each band already carries both sides next to each other. Otherwise
// the back list is indexed by the front's band number and must be at least as long.
Result runDuplex(std::vector<CImg>& bands, std::vector<CImg>* backBands, rz::tagFILTERDUPLEXINFO& request) {
    Result r;
    CImg front;
    CImg back;
    for (size_t i = 0; i < bands.size(); ++i) {
        rz::tagFILTERDUPLEXINFO copy = request;
        const int state = ztq::test::bandState(i, bands.size());
        r.code = ztq::test::filterDuplex(state, front, back, bands[i],
                                         backBands == nullptr ? nullptr : &(*backBands)[i], &copy);
        if (state == 1 || state == 2) {
            EXPECT_EQ(r.code, Vum::Rastro::RTN_OK) << "band " << i;
            EXPECT_TRUE(front.isNull() && back.isNull()) << "band " << i;
        }
    }
    take(r, front, &back);
    return r;
}

// Band heights: the whole page, single lines, and slices of odd heights (JPEG
// streams are cut into a few chunks instead).
const std::vector<int32_t> kSplits = {0, 1, 97, 333};

std::vector<int32_t> splitLines(int32_t split, int32_t height) {
    // A split of 0 repeats the whole-page run, which checks that a second page through the same
    // filter matches the first. For 950 lines, 97 gives ten bands with 77 lines in the last, and
    // 333 gives three.
    return split == 0 ? std::vector<int32_t>{height} : std::vector<int32_t>{split};
}

}  // namespace

// ---------------------------------------------------------------------------
// Images, offsets, handles
// ---------------------------------------------------------------------------

TEST(RastroInterface, ANullRecordLeavesBothImagesAndSuccessHandsThePageOver) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder);
    const Vum::tagIMAGEINFO in =
        description(page.front.width, page.front.height, page.front.sync, 8, 3, 1, kDpi, kDpi);
    CImg band = ztq::test::imageOf(in, page.front.pixels.data(), page.front.pixels.size());
    CImg out;
    // The output starts as an 8 by 8 image, so its width shows whether a refused call touched it.
    ASSERT_TRUE(out.createImg(8, 8, 8, 1, Vum::PIXEL_ORDER, kDpi, kDpi));
    const std::vector<uint8_t> before = bytes(band);

    EXPECT_EQ(rz::FilterSimplex(out, band, nullptr), Vum::Rastro::RTN_PAR);
    EXPECT_EQ(bytes(band), before);
    EXPECT_EQ(info(out).lWidth, 8);
    CImg back;
    EXPECT_EQ(rz::FilterDuplex(out, back, band, nullptr), Vum::Rastro::RTN_PAR);
    EXPECT_EQ(rz::NormalFilterSimplex(out, band, nullptr, true), Vum::Rastro::RTN_PAR);
    EXPECT_EQ(bytes(band), before);

    ModelSide s;
    rz::tagFILTERSIMPLEXINFO r =
        ztq::test::simplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), s);
    ASSERT_EQ(rz::FilterSimplex(out, band, &r), Vum::Rastro::RTN_OK);
    // On success the input is consumed and the old 8 by 8 output is replaced. The request gave a
    // stride of 0, and the result carries 600 * 3 = 1800.
    EXPECT_TRUE(band.isNull());
    EXPECT_EQ(header(out), (std::vector<int32_t>{600, 800, 1800, 8, 3, 0, kDpi, kDpi}));
}

TEST(RastroInterface, OffsetsAndDummyPixels) {
    // The values fit offset * resolution / 25400, cut towards zero. With an offset of 8670, 600
    // dpi gives 204.8 and so 204, and -300 dpi gives -102.4 and so -102; rounding down would give
    // -103.
    EXPECT_EQ(rz::getOffset(600), 204);
    EXPECT_EQ(rz::getOffset(300), 102);
    EXPECT_EQ(rz::getOffset(-300), -102);
    rz::setOffset(-1000);
    EXPECT_EQ(rz::getOffset(254), -10);
    // The offset persists between calls, so it is set to a value that yields 204 and 102 again
    // before other tests run.
    rz::setOffset(8670);
    for (int32_t res : {0, 150, 300, 600, 1200}) {
        EXPECT_EQ(rz::getDummyPixelCount(res), 0) << res;
    }
    EXPECT_EQ(rz::setOcrPath(nullptr), -1);
}

TEST(RastroInterface, AHandleIsAFilterOfItsOwn) {
    // Deleting a null handle must be harmless.
    rz::deleteRastro(nullptr);
    void* handle = rz::createRastro();
    ASSERT_NE(handle, nullptr);
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder);
    const Vum::tagIMAGEINFO in =
        description(page.front.width, page.front.height, page.front.sync, 8, 3, 1, kDpi, kDpi);
    ModelSide s;
    s.usual(kDpi);
    rz::tagFILTERSIMPLEXINFO r =
        ztq::test::simplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), s);
    CImg a = ztq::test::imageOf(in, page.front.pixels.data(), page.front.pixels.size());
    CImg b = ztq::test::imageOf(in, page.front.pixels.data(), page.front.pixels.size());
    CImg outA;
    CImg outB;
    // The refused call with a null handle must leave the input alone, because the next call uses
    // the same image.
    EXPECT_EQ(rz::FilterSimplex(nullptr, outA, a, &r), Vum::Rastro::RTN_PAR);
    ASSERT_EQ(rz::FilterSimplex(handle, outA, a, &r), Vum::Rastro::RTN_OK);
    ASSERT_EQ(rz::FilterSimplex(outB, b, &r), Vum::Rastro::RTN_OK);
    // The handle's filter and the one behind the call without a handle must give identical bytes
    // for the same page.
    EXPECT_EQ(bytes(outA), bytes(outB));
    rz::deleteRastro(handle);
}

TEST(RastroInterface, AThreeImageCallAfterAFailedFourImageCallStartsWithoutTheOldBack) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder, true);
    const int32_t w = page.front.width;
    const int32_t h = page.front.height;
    ModelSide front;
    ModelSide back;
    rz::tagFILTERDUPLEXINFO r = ztq::test::duplexRequest(
        description(w, h, w, 8, 3, 1, kDpi, kDpi), description(w, h, 0, 8, 3, 0, kDpi, kDpi), front, back);
    rz::tagFILTERDUPLEXINFO bad = r;
    // A wrong record size makes the four-image call fail, but only after the back image has been
    // taken over. That leftover is what the next call must not pick up.
    bad.ulSize = 100;
    CImg outFront;
    CImg outBack;
    CImg inFront;
    CImg inBack;
    // The back is deliberately tiny: were it still in place for the next call, the 16-pixel width
    // would show in the output header.
    ASSERT_TRUE(inFront.createImg(16, 4, 8, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    ASSERT_TRUE(inBack.createImg(16, 4, 8, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    EXPECT_EQ(rz::FilterDuplex(outFront, outBack, inFront, inBack, &bad), Vum::Rastro::RTN_PAR);
    EXPECT_TRUE(inBack.isNull()) << "the filter took the back over";
    EXPECT_TRUE(outFront.isNull() && outBack.isNull());

    // The three-image form takes both sides in a single image, each line holding w front bytes and
    // then w back bytes, hence the width and stride of 2 * w.
    const std::vector<uint8_t> both = ztq::test::joinSides(page.front.pixels, page.back.pixels, w, h, 3);
    CImg band =
        ztq::test::imageOf(description(2 * w, h, 2 * w, 8, 3, 1, kDpi, kDpi), both.data(), both.size());
    ASSERT_EQ(rz::FilterDuplex(outFront, outBack, band, &r), Vum::Rastro::RTN_OK);
    EXPECT_EQ(header(outBack), header(outFront)) << "the back is this page's, not the 16-pixel one";
}

TEST(RastroInterface, MemoryFailuresAnswerThreeAndNeverThrow) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder);
    const Vum::tagIMAGEINFO in =
        description(page.front.width, page.front.height, page.front.sync, 8, 3, 1, kDpi, kDpi);
    // Without corner detection, whose detector reports its own failures as 2.
    ModelSide s;
    s.special.pSRGBConversionInfo = &s.srgb;
    s.normal.pGRCInfo = &s.grc;
    rz::tagFILTERSIMPLEXINFO r =
        ztq::test::simplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), s);
    // With 0 the very first allocation inside the call fails, with 1 the second, so the failure
    // strikes at two different points.
    for (int ok : {0, 1}) {
        // The input is built anew in each round, and before the guard starts, so that its own
        // allocations do not count.
        CImg band = ztq::test::imageOf(in, page.front.pixels.data(), page.front.pixels.size());
        CImg out;
        int32_t code;
        {
            // The guard lives only for this block. The checks below allocate memory themselves and
            // would fail if it were still active.
            ztq::test::FailAllocationsAfter fail(ok);
            code = rz::FilterSimplex(out, band, &r);
        }
        EXPECT_EQ(code, Vum::Rastro::RTN_RES) << ok << " allocations allowed";
        EXPECT_TRUE(out.isNull());
    }
    // Shading with a light-curve block but no record: the curve is skipped, the build
    // goes on.
    CImg white;
    CImg black;
    ASSERT_TRUE(white.createImg(32, 1, 16, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    ASSERT_TRUE(black.createImg(32, 1, 16, 3, Vum::PIXEL_ORDER, kDpi, kDpi));
    // Every byte is 0xFF, so the search through the block finds no record.
    std::vector<unsigned char> block(0x80000, 0xFF);
    EXPECT_NO_THROW(rz::AdjustLightFix(white, black, nullptr, Vum::Rastro::SIDE_FRONT, block.data(),
                                       uint32_t(block.size())));
}

TEST(RastroInterface, CallersOnTwoThreadsGetTheirOwnPages) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder, false, 1.5);
    const Vum::tagIMAGEINFO in =
        description(page.front.width, page.front.height, page.front.sync, 8, 3, 1, kDpi, kDpi);
    // Each ModelSide is used by one thread only, because the requests refer to it. The page and
    // its description are shared but only read.
    ModelSide colour;
    colour.usual(kDpi);
    ModelSide gray;
    gray.usual(kDpi);
    const rz::tagFILTERSIMPLEXINFO colourRequest =
        ztq::test::simplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), colour);
    // This request differs in size, samples and resolution from the colour one, so any mixing of
    // the two callers' state would change a result.
    const rz::tagFILTERSIMPLEXINFO grayRequest =
        ztq::test::simplexRequest(in, description(300, 400, 0, 8, 1, 0, 150, 150), gray);
    // The request is taken by value and the bands are cut per call, so concurrent runs share no
    // writable data of the test's own.
    auto run = [&](rz::tagFILTERSIMPLEXINFO request, int32_t lines) {
        std::vector<CImg> bands = ztq::test::bandsOf(in, page.front.pixels, 3 * in.lSync, lines);
        return runSimplex(bands, request);
    };
    rz::tagFILTERSIMPLEXINFO a = colourRequest;
    rz::tagFILTERSIMPLEXINFO b = grayRequest;
    // Whole-page results are taken on one thread first, as the reference for the banded runs.
    const Result expectA = run(a, in.lHeight);
    const Result expectB = run(b, in.lHeight);
    ASSERT_EQ(expectA.code, 0);
    ASSERT_EQ(expectB.code, 0);
    std::vector<Result> gotA;
    std::vector<Result> gotB;
    // Neither thread passes a handle, so the filter has to keep the state of a half-fed page per
    // caller. One side feeds five bands a page (4 * 200 + 150), the other seven (6 * 150 + 50), so
    // their calls interleave.
    std::thread t([&] {
        for (int i = 0; i < 3; ++i) {
            gotA.push_back(run(colourRequest, 200));
        }
    });
    for (int i = 0; i < 3; ++i) {
        gotB.push_back(run(grayRequest, 150));
    }
    // The results may be read only after the join. Nothing between start and join may return
    // early, so no ASSERT belongs there: destroying a joinable std::thread ends the program.
    t.join();
    for (const Result& r : gotA) {
        EXPECT_TRUE(r == expectA);
    }
    for (const Result& r : gotB) {
        EXPECT_TRUE(r == expectB);
    }
}

// ---------------------------------------------------------------------------
// Band invariance
// ---------------------------------------------------------------------------

class RastroBands : public testing::TestWithParam<int32_t> {};

TEST_P(RastroBands, SimplexRawPageGivesTheWholePageResult) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder, false, 1.2);
    const Vum::tagIMAGEINFO in =
        description(page.front.width, page.front.height, page.front.sync, 8, 3, 1, kDpi, kDpi);
    // Both settings are run on a tilted page, so the band cuts are checked with and without the
    // page being turned.
    for (bool deskew : {false, true}) {
        ModelSide s;
        s.usual(kDpi);
        s.normal.bSkewCorrection = deskew ? 1 : 0;
        rz::tagFILTERSIMPLEXINFO r =
            ztq::test::simplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), s);
        // In line order one scan line consists of three colour planes of lSync bytes each, so a
        // line takes 3 * lSync bytes.
        std::vector<CImg> whole = ztq::test::bandsOf(in, page.front.pixels, 3 * in.lSync, in.lHeight);
        const Result expected = runSimplex(whole, r);
        ASSERT_EQ(expected.code, 0);
        // Guards the comparison below: two runs that both delivered nothing would otherwise count
        // as equal.
        ASSERT_FALSE(expected.frontBytes.empty());
        for (int32_t lines : splitLines(GetParam(), in.lHeight)) {
            std::vector<CImg> bands = ztq::test::bandsOf(in, page.front.pixels, 3 * in.lSync, lines);
            EXPECT_TRUE(runSimplex(bands, r) == expected) << "deskew " << deskew << ", bands of " << lines;
        }
    }
}

TEST_P(RastroBands, SimplexJpegPageGivesTheWholePageResult) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorPixelOrder);
    const int32_t w = page.front.width;
    const int32_t h = page.front.height;
    const std::vector<uint8_t> stream = ztq::test::jpegStream(page.front.pixels, w, h, 3, kDpi);
    ASSERT_FALSE(stream.empty());
    // A compressed stream has no row stride, so -1 stands in that field, while width and height
    // describe the decoded page.
    const Vum::tagIMAGEINFO in = description(w, h, -1, 8, 3, Vum::STREAM_ORDER, kDpi, kDpi);
    ModelSide s;
    s.usual(kDpi);
    rz::tagFILTERSIMPLEXINFO r =
        ztq::test::simplexRequest(in, description(600, 800, 0, 8, 1, 0, kDpi, kDpi), s);
    std::vector<CImg> whole = ztq::test::chunksOf(in, stream, stream.size());
    const Result expected = runSimplex(whole, r);
    ASSERT_EQ(expected.code, 0);
    // The split is scaled to bytes: 1 gives 61-byte chunks, 97 gives 5917 and 333 gives 20313. The
    // cuts take no account of where image rows or JPEG segments begin, so the decoder must resume
    // at any byte.
    const size_t chunk = GetParam() == 0 ? stream.size() : size_t(GetParam()) * 61;
    std::vector<CImg> bands = ztq::test::chunksOf(in, stream, chunk);
    EXPECT_TRUE(runSimplex(bands, r) == expected);
}

TEST_P(RastroBands, TwoSidedRawPageGivesTheWholePageResult) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorLineOrder, true, 0.8);
    const int32_t w = page.front.width;
    const int32_t h = page.front.height;
    const std::vector<uint8_t> both = ztq::test::joinSides(page.front.pixels, page.back.pixels, w, h, 3);
    // One band line holds both sides: per plane w front bytes, then w back bytes. That makes 3 * 2
    // * w bytes for each line, as passed to bandsOf below.
    const Vum::tagIMAGEINFO band = description(2 * w, h, 2 * w, 8, 3, 1, kDpi, kDpi);
    for (bool folio : {false, true}) {
        ModelSide front;
        ModelSide back;
        front.usual(kDpi);
        back.usual(kDpi);
        if (folio) {
            // The pointers must be cleared before duplexRequest builds the record from the two
            // sides.
            front.normal.pBlankPageInfo = back.normal.pBlankPageInfo = nullptr;
        }
        rz::tagFILTERDUPLEXINFO r =
            ztq::test::duplexRequest(description(w, h, w, 8, 3, 1, kDpi, kDpi),
                                     description(600, 800, 0, 8, 3, 0, kDpi, kDpi), front, back, folio);
        std::vector<CImg> whole = ztq::test::bandsOf(band, both, 3 * 2 * w, h);
        const Result expected = runDuplex(whole, nullptr, r);
        ASSERT_EQ(expected.code, 0) << "folio " << folio;
        ASSERT_FALSE(expected.frontBytes.empty());
        // A folio run must leave the back output null, and a normal duplex run must fill it.
        EXPECT_EQ(expected.back.empty(), folio) << "a folio page comes out as one";
        for (int32_t lines : splitLines(GetParam(), h)) {
            std::vector<CImg> bands = ztq::test::bandsOf(band, both, 3 * 2 * w, lines);
            EXPECT_TRUE(runDuplex(bands, nullptr, r) == expected)
                << "folio " << folio << ", bands of " << lines;
        }
    }
}

TEST_P(RastroBands, TwoSidedJpegPagesGiveTheWholePageResult) {
    const ztq::test::SynthPage page = synthPage(ztq::test::PageLayout::ColorPixelOrder, true);
    const int32_t w = page.front.width;
    const int32_t h = page.front.height;
    const std::vector<uint8_t> fs = ztq::test::jpegStream(page.front.pixels, w, h, 3, kDpi);
    const std::vector<uint8_t> bs = ztq::test::jpegStream(page.back.pixels, w, h, 3, kDpi);
    const Vum::tagIMAGEINFO in = description(w, h, -1, 8, 3, Vum::STREAM_ORDER, kDpi, kDpi);
    ModelSide front;
    ModelSide back;
    front.usual(kDpi);
    back.usual(kDpi);
    rz::tagFILTERDUPLEXINFO r =
        ztq::test::duplexRequest(in, description(600, 800, 0, 8, 3, 0, kDpi, kDpi), front, back);
    auto run = [&](size_t pieces) {
        // Both streams in the same number of bands.
        std::vector<CImg> f = ztq::test::chunksOf(in, fs, (fs.size() + pieces - 1) / pieces);
        std::vector<CImg> b = ztq::test::chunksOf(in, bs, (bs.size() + pieces - 1) / pieces);
        // runDuplex indexes the back list by the front's band number, so unequal counts would
        // break the pairing.
        EXPECT_EQ(f.size(), b.size());
        return runDuplex(f, &b, r);
    };
    const Result expected = run(1);
    ASSERT_EQ(expected.code, 0);
    ASSERT_FALSE(expected.backBytes.empty());
    // A split of 0 would only repeat the reference run. The others give 4 pieces for 1, 5 for 97
    // and 6 for 333.
    if (GetParam() != 0) {
        EXPECT_TRUE(run(size_t(3 + GetParam() % 5)) == expected);
    }
}

// Each of the four band tests runs once for every split in kSplits, sixteen runs in all.
INSTANTIATE_TEST_SUITE_P(Heights, RastroBands, testing::ValuesIn(kSplits));
