// The page editor's value rules as tables, without widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EditImageValueRules.h"
#include "ImageInfoModel.h"

namespace qmk {
namespace {

using Rules = EditImageValueRules;

// A text reads as the number it starts with, after any leading blank: "12a3" gives 12, while ""
// and "-" give 0. The whole value drops the fraction and stops at the largest int, so
// "99999999999" stays exact as a double but becomes 2147483647.
TEST(EditValueRules, TextsReadAsTheirLeadingNumber) {
    struct Case {
        const char* text;
        double real;
        int whole;
    };
    for (const Case& c : {Case{"150", 150, 150}, Case{"-7", -7, -7}, Case{"-0", 0, 0}, Case{"3.5", 3.5, 3},
                          Case{"", 0, 0}, Case{"-", 0, 0}, Case{"12a3", 12, 12}, Case{" 4", 4, 4},
                          Case{"99999999999", 99999999999.0, 2147483647}}) {
        EXPECT_DOUBLE_EQ(Rules::floatValue(c.text), c.real) << c.text;
        EXPECT_EQ(Rules::intValue(c.text), c.whole) << c.text;
    }
}

TEST(EditValueRules, BrightnessAndContrastAreClampedAndStoredTruncated) {
    struct Case {
        double value;
        double slider;
        int stored;
        const char* field;
    };
    // Clamping comes first, then truncation toward zero: -250 gives -100, and -7.9 is stored as
    // -7, not -8. The slider keeps the fraction, while the field shows the stored integer.
    for (const Case& c : {Case{150, 100, 100, "100"}, Case{-7.9, -7.9, -7, "-7"},
                          Case{-250, -100, -100, "-100"}, Case{99.99, 99.99, 99, "99"}, Case{0, 0, 0, "0"}}) {
        const Rules::BriCont v = Rules::briCont(c.value);
        EXPECT_DOUBLE_EQ(v.slider, c.slider) << c.value;
        EXPECT_EQ(v.stored, c.stored) << c.value;
        EXPECT_EQ(v.field, c.field) << c.value;
    }
}

TEST(EditValueRules, AngleFromTheTwoFields) {
    struct Case {
        const char* whole;
        const char* tenths;
        float angle;
    };
    // The sign has to come from the text, because an integer read from "-0" has lost it: "-0" and
    // "5" give -0.5. Results stay within -10 to 10, so "10" and "5" give 10, and an empty field
    // counts as 0.
    for (const Case& c : {Case{"-0", "5", -0.5f}, Case{"10", "5", 10.0f}, Case{"-10", "9", -10.0f},
                          Case{"-12", "3", -10.0f}, Case{"3", "7", 3.7f}, Case{"-3", "7", -3.7f},
                          Case{"9", "9", 9.9f}, Case{"2", "", 2.0f}, Case{"", "4", 0.4f}}) {
        EXPECT_FLOAT_EQ(Rules::angleFromFields(c.whole, c.tenths), c.angle) << c.whole << " " << c.tenths;
    }
}

TEST(EditValueRules, AngleShownInTheFieldsAndSlider) {
    struct Case {
        float angle;
        const char* whole;
        const char* tenths;
        float slider;
    };
    // The tenths are the two "%f" digits divided by 10 as a float, rounded: 47 -> 5, and
    // 96 -> 10, capped at 9. Between -0.05 and 0 the fields would read "-0" and "0": 0.
    for (const Case& c :
         {Case{3.47f, "3", "5", 3.47f}, Case{3.96f, "3", "9", 3.96f}, Case{-0.5f, "-0", "5", -0.5f},
          Case{-0.04f, "0", "0", 0.0f}, Case{-0.0f, "0", "0", 0.0f}, Case{-3.44f, "-3", "4", -3.44f},
          Case{10.0f, "10", "0", 10.0f}, Case{-10.0f, "-10", "0", -10.0f}, Case{0.05f, "0", "1", 0.05f}}) {
        // More rounding at the edges: 0.05 has the digits 05, and 0.5 rounds up to 1; 3.44 has 44,
        // and 4.4 rounds down to 4. The returned angle is not rounded to what the fields show:
        // 3.96 reads as "3" and "9" but goes to the slider as 3.96.
        const Rules::AngleFields f = Rules::angleFields(c.angle);
        EXPECT_EQ(f.whole, c.whole) << c.angle;
        EXPECT_EQ(f.tenths, c.tenths) << c.angle;
        EXPECT_FLOAT_EQ(f.angle, c.slider) << c.angle;
    }
    // EXPECT_FLOAT_EQ takes -0 and +0 as equal, so the sign needs this check of its own.
    EXPECT_FALSE(std::signbit(Rules::angleFields(-0.04f).angle)) << "a reset angle is +0";

    // Typed "-0" and "0": back to a plain 0.
    const Rules::AngleFields reset = Rules::angleFields(Rules::angleFromFields("-0", "0"));
    EXPECT_EQ(reset.whole, "0");
    EXPECT_EQ(reset.tenths, "0");
    EXPECT_FALSE(std::signbit(reset.angle));
}

TEST(EditValueRules, CropSidesKeepTheirCentreAndTheSmallestCrop) {
    struct Case {
        const char* what;
        CropRatio crop;
        // The units differ: percent runs to 100, while minimum is a fraction of the page, so 0.3
        // raises a request for 20 to 30.
        double percent, minimum;
        bool width;
        CropRatio expected;
        double shownPercent;
        const char* field;
    };
    // A new side grows or shrinks about the old centre, then shifts to stay within 0 to 1. The
    // first case has its centre at 0.1 + 0.4 = 0.5, so a width of 0.4 starts at 0.3. At the bottom
    // the centre is 0.9, a height of 0.6 would start at 0.6 and end at 1.2, so it moves up to 0.4.
    const std::vector<Case> cases = {
        {"centred 80 to 40", {0.1f, 0, 0.8f, 1}, 40, 0.01, true, {0.3f, 0, 0.4f, 1}, 40, "40"},
        {"below the smallest", {0, 0, 1, 1}, 20, 0.3, true, {0.35f, 0, 0.3f, 1}, 30, "30"},
        {"height, centred", {0, 0.25f, 1, 0.5f}, 20, 0.015, false, {0, 0.4f, 1, 0.2f}, 20, "20"},
        {"kept inside at the left", {0, 0, 0.2f, 1}, 60, 0.01, true, {0, 0, 0.6f, 1}, 60, "60"},
        {"kept inside at the bottom", {0, 0.8f, 1, 0.2f}, 60, 0.01, false, {0, 0.4f, 1, 0.6f}, 60, "60"},
        {"over 100", {0.2f, 0, 0.5f, 1}, 150, 0.01, true, {0, 0, 1, 1}, 100, "100"},
        {"fraction truncated", {0, 0, 1, 1}, 33.7, 0.01, true, {0.3315f, 0, 0.337f, 1}, 33.7, "33"},
    };
    for (const Case& c : cases) {
        // All four numbers of the crop are compared below, so a width change that disturbs y or
        // height fails too.
        const Rules::CropSide side = c.width ? Rules::cropWidth(c.crop, c.percent, c.minimum)
                                             : Rules::cropHeight(c.crop, c.percent, c.minimum);
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(side.crop.x, c.expected.x, 1e-6);
        EXPECT_NEAR(side.crop.y, c.expected.y, 1e-6);
        EXPECT_NEAR(side.crop.width, c.expected.width, 1e-6);
        EXPECT_NEAR(side.crop.height, c.expected.height, 1e-6);
        // This tolerance is tight on purpose: 0.3 held as a float and multiplied by 100 is off by
        // about 1e-6 and would fail.
        EXPECT_NEAR(side.percent, c.shownPercent, 1e-9);
        EXPECT_EQ(side.field, c.field);
    }
}

TEST(EditValueRules, RotationDepthAndSampleGrid) {
    // 4311 gives 90; its neighbour 4310 and the unrelated value 1 both give 270.
    EXPECT_EQ(Rules::rotation(4311), 90);
    EXPECT_EQ(Rules::rotation(4310), 270);
    EXPECT_EQ(Rules::rotation(1), 270);

    const auto page = [](int bpp, bool gray, bool bw) {
        auto p = std::make_shared<ImageInfoModel>();
        p->setImgInfo_bpp(bpp);
        p->setIsConvertedGray(gray);
        p->setIsConvertedBW(bw);
        return p;
    };
    struct Depth {
        std::shared_ptr<ImageInfoModel> page;
        int depth;
    };
    // Black and white wins over gray, and both win over the stored depth: 24 with both flags gives
    // 1. Without flags 32 counts as 24 and 16 as 8, and a null page counts as 24.
    for (const Depth& d :
         {Depth{nullptr, 24}, Depth{page(24, false, false), 24}, Depth{page(32, false, false), 24},
          Depth{page(8, false, false), 8}, Depth{page(16, false, false), 8}, Depth{page(1, false, false), 1},
          Depth{page(24, true, false), 8}, Depth{page(24, true, true), 1}, Depth{page(8, false, true), 1}}) {
        EXPECT_EQ(Rules::effectiveDepth(d.page.get()), d.depth);
    }

    struct Grid {
        int depth;
        std::vector<int> shown;
        int sample;
        bool manual, gray;
    };
    // The chosen sample is among the shown ones at depths 24 and 8. At depth 1 nothing is shown
    // and manual is off, yet a sample of 7 is still reported, so callers can't take it as an index
    // into the shown list.
    for (const Grid& g : {Grid{24, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1, true, true},
                          Grid{8, {3, 4, 5, 6, 7, 8}, 4, true, false}, Grid{1, {}, 7, false, false}}) {
        const Rules::SampleGrid grid = Rules::sampleGrid(g.depth);
        EXPECT_EQ(grid.shown, g.shown) << g.depth;
        EXPECT_EQ(grid.sample, g.sample) << g.depth;
        EXPECT_EQ(grid.manualEnabled, g.manual) << g.depth;
        EXPECT_EQ(grid.grayEnabled, g.gray) << g.depth;
    }
}

}  // namespace
}  // namespace qmk
