/*
 * Runs the skew correction step on small synthetic pages and compares the result with the source
 * sample by sample, along with the geometry the step keeps and its return codes. Settings go in
 * through setInfo first and IP then works on the image in place, so a source page is kept beside
 * the image as the reference. A fake painter plugged into the settings fills everything outside
 * the page with one known value and logs its calls. That makes the area beside the page
 * predictable and shows in which state the image reached the painter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VumIp/Binalize.h"
#include "VumIp/TextSlant.h"
#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/SkewCorrection.h"
#include "support/AllocFailure.h"
#include "support/CImgPage.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

using Vum::tagIMAGEINFO;
using Vum::tagPOINT;
using Vum::tagRECT;
using Vum::Rastro::CImg;
using Vum::Rastro::CIPController;
using Vum::Rastro::CSkewCorrection;
using Vum::Rastro::IPlatenPainter;
using ztq::test::PixelImage;
using ztq::test::toCImg;
using Settings = CSkewCorrection::tagSKEWCORRECTIONINFO;

namespace {

// Non-zero, so painted samples can be told from the zeros of a new image that nobody painted.
constexpr uint8_t kPlaten = 0xC8;

// Paints outside the clamped rectangle with kPlaten in every sample, and remembers
// each call with the image's order at that moment.
class FakePlatenPainter : public IPlatenPainter {
public:
    struct Call {
        tagRECT rect;
        int32_t width;
        int32_t height;
        uint32_t order;
    };

    int32_t fixPlatenImage(CImg& img, tagRECT r) override {
        tagIMAGEINFO& h = *static_cast<tagIMAGEINFO*>(img);
        // Logged before clamping, so a test sees the rectangle exactly as the step passed it,
        // empty or out of range included.
        calls.push_back({r, h.lWidth, h.lHeight, h.ulRGBOrder});
        const auto clamp = [](int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); };
        r = {clamp(r.left, h.lWidth), clamp(r.top, h.lHeight), clamp(r.right, h.lWidth),
             clamp(r.bottom, h.lHeight)};
        // A rectangle with no width or height after clamping protects nothing, so the whole image
        // is painted. An inverted one ends the same way through the loop test: with left 50 and
        // right 20, every x is below 50 or at least 20.
        const bool whole = r.right == r.left || r.bottom == r.top;
        for (int32_t y = 0; y < h.lHeight; ++y) {
            for (int32_t x = 0; x < h.lWidth; ++x) {
                if (whole || y < r.top || y >= r.bottom || x < r.left || x >= r.right) {
                    // Writes lSpp neighbouring bytes as one pixel, which holds only for 8-bit
                    // samples in pixel order. Widening to 64 bits comes before the multiplication,
                    // so the offset cannot overflow 32 bits.
                    std::memset(h.lpImage + int64_t{y} * h.lSync + int64_t{x} * h.lSpp, kPlaten,
                                size_t(h.lSpp));
                }
            }
        }
        return 0;
    }

    // In call order; the larger-output test relies on index 0 being the new image and index 1 the
    // page placed in it.
    std::vector<Call> calls;
};

const tagIMAGEINFO& header(CImg& img) {
    return *static_cast<tagIMAGEINFO*>(img);
}

// Sample `plane` of pixel (x, y) of a pixel-order CImg.
uint8_t sampleAt(CImg& img, int32_t x, int32_t y, int32_t plane = 0) {
    const tagIMAGEINFO& h = header(img);
    // No bounds check, so callers assert the image size first. In a 3-sample image, x = 2, y = 1,
    // plane 1 reads byte lSync + 7.
    return h.lpImage[int64_t{y} * h.lSync + int64_t{x} * h.lSpp + plane];
}

// Right and bottom are exclusive: 20 to 120 gives a page 100 wide. Fields not set here stay zero,
// so there is no painter and no measuring by the text until a test asks for it.
Settings axisAligned(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Settings s{};
    s.ptLeftTop = {left, top};
    s.ptRightTop = {right, top};
    s.ptLeftBottom = {left, bottom};
    s.ptRightBottom = {right, bottom};
    s.ptSlant = {1, 0};
    s.bAutoSize = 1;
    return s;
}

// IP runs only once setInfo has accepted the settings; otherwise the status of setInfo comes back
// and the image is not processed.
int32_t run(CSkewCorrection& step, CImg& img, Settings& s) {
    const int32_t status = step.setInfo(img, &s);
    return status != Vum::Rastro::RTN_OK ? status : step.IP(img);
}

struct CutOutCase {
    std::string name;
    int32_t spp;
    uint32_t order;
};

// GoogleTest finds this overload by argument lookup and shows the case name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const CutOutCase& c, std::ostream* os) {
    *os << c.name;
}

class SkewCorrectionCutOut : public testing::TestWithParam<CutOutCase> {};

TEST_P(SkewCorrectionCutOut, CopiesAnAxisAlignedPageWithoutResampling) {
    const CutOutCase& c = GetParam();
    PixelImage src = c.spp == 1 ? PixelImage::gray(200, 150) : PixelImage::colour(200, 150, c.order);
    // Varied samples expose a copy that is one pixel off or has planes swapped; a flat page would
    // match regardless.
    src.randomize(7);
    CImg img = toCImg(src);
    Settings s = axisAligned(20, 10, 120, 90);
    FakePlatenPainter painter;
    s.pShading = &painter;
    CSkewCorrection step;
    ASSERT_EQ(run(step, img, s), 0);

    ASSERT_EQ(painter.calls.size(), 2u);
    for (const FakePlatenPainter::Call& call : painter.calls) {
        EXPECT_EQ(call.order, Vum::PIXEL_ORDER);  // the painter would drop a line-order page
    }
    const tagIMAGEINFO& h = header(img);
    // Fatal checks on purpose: the loops below index the buffer by these sizes.
    ASSERT_EQ(h.lWidth, 100);
    ASSERT_EQ(h.lHeight, 80);
    EXPECT_EQ(h.ulRGBOrder, Vum::PIXEL_ORDER);  // line order is re-laid before the rotation
    EXPECT_EQ(h.lXResolution, 300);
    for (int32_t y = 0; y < 80; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            for (int32_t p = 0; p < c.spp; ++p) {
                ASSERT_EQ(sampleAt(img, x, y, p), src.at(20 + x, 10 + y, p))
                    << x << "," << y << " plane " << p;
            }
        }
    }
    // The kept geometry is the page's in the new image.
    const Settings& kept = step.Info();
    // The corners move by the page origin (20, 10): 120 - 20 = 100 and 90 - 10 = 80. The slant (1,
    // 0) is kept as a direction of length 1024, hence (1024, 0).
    EXPECT_EQ(kept.ptLeftTop.x, 0);
    EXPECT_EQ(kept.ptRightBottom.x, 100);
    EXPECT_EQ(kept.ptRightBottom.y, 80);
    EXPECT_EQ(kept.ptSlant.x, 1024);
    EXPECT_EQ(kept.ptSlant.y, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SkewCorrectionCutOut,
                         testing::Values(CutOutCase{"gray", 1, Vum::PIXEL_ORDER},
                                         CutOutCase{"colour_pixel_order", 3, Vum::PIXEL_ORDER},
                                         CutOutCase{"colour_line_order", 3, Vum::LINE_ORDER}),
                         [](const testing::TestParamInfo<CutOutCase>& p) { return p.param.name; });

// A 50 x 30 page in a source with pixels all around it, into a 60 x 35 output: beside
// and below the page the output is platen-coloured with a painter and keeps the new
// image's zeros without one; it never shows the source beside the page.
TEST(SkewCorrection, ALargerOutputShowsOnlyThePage) {
    // Eight combinations run in one test, and the trace names the one that failed. A failed ASSERT
    // ends the whole test, so later combinations are then not tried.
    for (const bool painted : {true, false}) {
        for (const int32_t spp : {1, 3}) {
            for (const int32_t align : {0, 1}) {
                SCOPED_TRACE(std::string(painted ? "painted" : "unpainted") +
                             (spp == 3 ? ", colour" : ", gray") + (align == 1 ? ", right" : ", left"));
                PixelImage src =
                    spp == 1 ? PixelImage::gray(200, 150) : PixelImage::colour(200, 150, Vum::PIXEL_ORDER);
                src.randomize(13);
                CImg img = toCImg(src);
                Settings s = axisAligned(20, 10, 70, 40);
                // With automatic sizing off, szOutput decides the size of the result.
                s.bAutoSize = 0;
                s.szOutput = {60, 35};
                s.lAlign = align;
                FakePlatenPainter painter;
                s.pShading = painted ? &painter : nullptr;
                CSkewCorrection step;
                ASSERT_EQ(run(step, img, s), 0);

                // The output is 60 wide and the page 50, so right alignment leaves 10 free columns
                // on the left and left alignment leaves them on the right. The 5 spare rows are at
                // the bottom either way.
                const int32_t pageLeft = align == 1 ? 10 : 0;
                if (painted) {
                    ASSERT_EQ(painter.calls.size(), 2u);
                    const tagRECT first = painter.calls[0].rect;
                    const tagRECT second = painter.calls[1].rect;
                    EXPECT_EQ(first.right - first.left, 0) << "the new image is painted whole";
                    EXPECT_EQ(first.bottom, 0);
                    EXPECT_EQ(second.left, pageLeft);
                    EXPECT_EQ(second.top, 0);
                    EXPECT_EQ(second.right, pageLeft + 50);
                    EXPECT_EQ(second.bottom, 30);
                }
                ASSERT_EQ(header(img).lWidth, 60);
                ASSERT_EQ(header(img).lHeight, 35);
                for (int32_t y = 0; y < 35; ++y) {
                    for (int32_t x = 0; x < 60; ++x) {
                        const bool onPage = y < 30 && x >= pageLeft && x < pageLeft + 50;
                        for (int32_t p = 0; p < spp; ++p) {
                            const uint8_t beside = painted ? kPlaten : 0;
                            // With right alignment, x = 10, y = 0 must show source pixel (20, 10),
                            // while x = 9 must show the platen value or zero, not source pixel
                            // (19, 10).
                            const uint8_t expected = onPage ? src.at(20 + x - pageLeft, 10 + y, p) : beside;
                            ASSERT_EQ(sampleAt(img, x, y, p), expected) << x << "," << y << " plane " << p;
                        }
                    }
                }
            }
        }
    }
}

TEST(SkewCorrection, AutoSizeIsTheDistanceBetweenTheCorners) {
    struct Case {
        tagPOINT leftTop, rightTop, leftBottom, rightBottom;
        int32_t width, height;
    };
    // In the second case the corners form a parallelogram, so opposite edges have equal length and
    // the result does not depend on which of the two is measured.
    const Case cases[] = {
        {{20, 10}, {120, 10}, {20, 90}, {120, 90}, 100, 80},
        // sqrt(100^2 + 5^2) = 100.12 and sqrt(5^2 + 120^2) = 120.10
        {{30, 10}, {130, 15}, {25, 130}, {125, 135}, 100, 120},
    };
    for (const Case& c : cases) {
        PixelImage src = PixelImage::gray(200, 150, 200);
        CImg img = toCImg(src);
        // The slant stays (0, 0) here, and the step must still succeed and size the output from
        // the corners alone.
        Settings s{};
        s.ptLeftTop = c.leftTop;
        s.ptRightTop = c.rightTop;
        s.ptLeftBottom = c.leftBottom;
        s.ptRightBottom = c.rightBottom;
        s.bAutoSize = 1;
        CSkewCorrection step;
        ASSERT_EQ(run(step, img, s), 0);
        EXPECT_EQ(header(img).lWidth, c.width);
        EXPECT_EQ(header(img).lHeight, c.height);
    }
}

TEST(SkewCorrection, OneBitPagesPassUnchangedAndBandsAreRefused) {
    PixelImage bits = PixelImage::bits(64, 32);
    bits.randomize(5);
    CImg img = toCImg(bits);
    // A valid page inside the 64 x 32 image, so the refusal comes from the bit depth and not from
    // the corners.
    Settings s = axisAligned(8, 4, 40, 20);
    CIPController<CSkewCorrection> controller;
    controller.m_pIP = new CSkewCorrection;
    controller.m_lMode = 4;
    EXPECT_EQ(controller.IPComplete(img, &s), Vum::Rastro::RTN_NOTSUPPORTED);
    ASSERT_EQ(header(img).lWidth, 64);
    EXPECT_EQ(std::memcmp(header(img).lpImage, bits.px.data(), bits.px.size()), 0);

    // Borrowed from the controller, so it may be used only while the controller holds the step.
    CSkewCorrection& step = *controller.m_pIP;
    EXPECT_EQ(step.setInfo(img, nullptr), Vum::Rastro::RTN_PAR);
    EXPECT_EQ(step.IPFirst(img), Vum::Rastro::RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPMiddle(img), Vum::Rastro::RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPLast(img), Vum::Rastro::RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "SkewCorrection");
}

TEST(SkewCorrection, StraightensByTheTextWhenAsked) {
    // The paper edges are straight, the text runs down to the right by atan(1/281).
    PixelImage src = ztq::test::makeTextPage(ztq::test::TextPageOptions{.slope = 281},
                                             ztq::test::TextLayout::ColorLineOrder);
    CImg img = toCImg(src);
    // The corners give a level slant of (1, 0). Only the text measurement can turn it into the
    // tilted one expected below.
    Settings s = axisAligned(0, 0, src.width, src.height);
    s.bByContents = 1;
    s.ucSlice = 128;
    CSkewCorrection step;
    ASSERT_EQ(run(step, img, s), 0);

    const double angle = std::atan(1.0 / 281);
    // The cast truncates toward zero: cos gives 1023.99 and so 1023, sin gives -3.64 and so -3.
    // The angle is negated because the kept slant runs against the fall of the text.
    EXPECT_EQ(step.Info().ptSlant.x, static_cast<int32_t>(std::cos(-angle) * 1024));
    EXPECT_EQ(step.Info().ptSlant.y, static_cast<int32_t>(std::sin(-angle) * 1024));
    ASSERT_EQ(header(img).lWidth, src.width);
    ASSERT_EQ(header(img).ulRGBOrder, Vum::PIXEL_ORDER);

    // The text lines of the result are level.
    tagBINFUNCINFO bin{kBinFuncInfoSize, 0, 128, 128, 0, nullptr};
    // The angle starts at 1.0, so a measurement that never wrote it could not pass for level text.
    tagDETECTTEXTSLANTINFO measured{kDetectTextSlantInfoMinSize, &bin, 0, 0, 1.0};
    ASSERT_EQ(DetectTextSlant(static_cast<tagIMAGEINFO*>(img), &measured), 0);
    EXPECT_EQ(measured.dAngle, 0.0);
}

// The slice is held within 1 to 254: 0 is raised to 1 and 255 lowered to 254, while values already
// inside pass through.
TEST(SkewCorrection, LimitsTheSliceOfTheTextMeasurement) {
    const std::pair<uint8_t, int32_t> cases[] = {{0, 1}, {1, 1}, {128, 128}, {254, 254}, {255, 254}};
    for (const auto& [slice, expected] : cases) {
        PixelImage src = PixelImage::gray(4, 4);
        CImg img = toCImg(src);
        Settings s{};
        s.bByContents = 1;
        s.ucSlice = slice;
        CSkewCorrection step;
        ASSERT_EQ(step.setInfo(img, &s), 0);
        // Mode starts at 9 so that reading 0 afterwards proves it was overwritten. The slice comes
        // from the settings kept by setInfo, which therefore has to run first.
        tagBINFUNCINFO bin{kBinFuncInfoSize, 9, 0, 0, 0, nullptr};
        step.SetSkewCorrectionByContentsInfo(&bin);
        EXPECT_EQ(bin.lMode, 0);
        EXPECT_EQ(bin.lSlice1, expected) << int(slice);
    }
}

TEST(SkewCorrection, FailuresLeaveThePageAsItWas) {
    struct Case {
        const char* name;
        PixelImage src;
        Settings settings;
        // The number of allocations that succeed before they start failing; 0 makes the first one
        // inside IP fail.
        int okAllocations;  // -1: none fail
        int32_t status;
    };
    Settings unordered = axisAligned(120, 10, 20, 90);  // right of the page left of its left
    Settings empty = axisAligned(20, 10, 20, 10);
    // Rows are 80 bytes for 40 pixels of two bytes each. The corners used with this page are
    // valid, so the depth alone causes the refusal.
    PixelImage deep = PixelImage::make(40, 30, 80, 16, 1, Vum::PIXEL_ORDER, 9);
    PixelImage lineOrder = PixelImage::colour(200, 150, Vum::LINE_ORDER, 9);
    // The two memory cases use the same corners that succeed in the cut-out test, which leaves the
    // failed allocation as the only cause.
    std::vector<Case> cases = {
        {"unordered corners", PixelImage::gray(200, 150, 9), unordered, -1, Vum::Rastro::RTN_PAR},
        {"empty page", PixelImage::gray(200, 150, 9), empty, -1, Vum::Rastro::RTN_PAR},
        {"16 bits", deep, axisAligned(2, 2, 20, 20), -1, Vum::Rastro::RTN_PAR},
        {"no memory for the page", PixelImage::gray(200, 150, 9), axisAligned(20, 10, 120, 90), 0,
         Vum::Rastro::RTN_RES},
        {"no memory for pixel order", lineOrder, axisAligned(20, 10, 120, 90), 0, Vum::Rastro::RTN_RES},
    };
    for (Case& c : cases) {
        CImg img = toCImg(c.src);
        CSkewCorrection step;
        // Bad corners and depth are accepted here; they are reported only when IP runs.
        ASSERT_EQ(step.setInfo(img, &c.settings), 0) << c.name;
        int32_t status = 0;
        {
            // The inner scope limits the failures to IP, since the checks below may allocate for
            // their messages.
            ztq::test::FailAllocationsAfter fail(c.okAllocations);
            status = step.IP(img);
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(header(img).lWidth, c.src.width) << c.name;
        // A line-order page must still be in line order after a failed conversion, with its bytes
        // untouched, so the caller can go on using it.
        EXPECT_EQ(header(img).ulRGBOrder, c.src.order) << c.name;
        EXPECT_EQ(std::memcmp(header(img).lpImage, c.src.px.data(), c.src.px.size()), 0) << c.name;
    }
}

}  // namespace
