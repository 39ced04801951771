// The page record and the page editor's edit record: initial values, the sample grid and
// the sample an edit starts with.
#include <gtest/gtest.h>

#include "ImageInfoModel.h"

using namespace qmk;

// The two paths must be absent, which is distinct from being present but empty.
TEST(ImageInfoModel, NewPageHasNoFilesNoThumbnailAndNoGeometry) {
    ImageInfoModel page;
    EXPECT_EQ(page.imgInfo_TmpImagePath(), std::nullopt);
    EXPECT_EQ(page.imgInfo_DstImagePath(), std::nullopt);
    EXPECT_TRUE(page.imgInfo_PreThumbImage().isNull());
    EXPECT_EQ(page.imgInfo_bpp(), 0);
    EXPECT_EQ(page.imgInfo_Width(), 0);
    EXPECT_EQ(page.imgInfo_Height(), 0);
    EXPECT_EQ(page.imgInfo_XRes(), 0.0f);
    EXPECT_EQ(page.imgInfo_YRes(), 0.0f);
    EXPECT_FALSE(page.isConvertedGray());
    EXPECT_FALSE(page.isConvertedBW());
}

TEST(EditImageInfoModel, NewEditStartsOnTheSampleGridWithNothingChanged) {
    EditImageInfoModel edit;
    EXPECT_EQ(edit.imageProcessType(), 0);
    EXPECT_TRUE(edit.isTypicalMode());
    // Sample 1 is the middle of the first grid row, with brightness 0 and neither gray nor black
    // and white, so it agrees with the unchanged values checked below.
    EXPECT_EQ(edit.sampleType(), 1);
    EXPECT_EQ(edit.brightnessValue(), 0);
    EXPECT_EQ(edit.contrastValue(), 0);
    EXPECT_FALSE(edit.isGray());
    EXPECT_FALSE(edit.isBW());
    EXPECT_EQ(edit.slantValue(), 0.0f);
    EXPECT_EQ(edit.ratioOfCropInfo(), (CropRatio{0, 0, 1, 1}));
    EXPECT_EQ(edit.trim_T(), 0.0f);
    EXPECT_EQ(edit.trim_B(), 0.0f);
    EXPECT_EQ(edit.trim_L(), 0.0f);
    EXPECT_EQ(edit.trim_R(), 0.0f);
    EXPECT_EQ(edit.rotateValue(), 0);
}

TEST(EditImageInfoModel, SampleGridGivesBrightnessByColumnAndColourByRow) {
    // The index is row * 3 + column. Sample 5 is row 1, column 2, which gives brightness 50 with
    // gray set; contrast stays 0 throughout.
    const EditSample grid[9] = {
        {-50, 0, false, false}, {0, 0, false, false}, {50, 0, false, false},
        {-50, 0, true, false},  {0, 0, true, false},  {50, 0, true, false},
        {-50, 0, false, true},  {0, 0, false, true},  {50, 0, false, true},
    };
    for (int sample = 0; sample < 9; ++sample) {
        EXPECT_EQ(EditImageInfoModel::sampleValues(sample), grid[sample]) << sample;
    }
    // -1 and 9 are the nearest indexes outside the grid; they must give no value and not be
    // clamped to a neighbour.
    EXPECT_EQ(EditImageInfoModel::sampleValues(-1), std::nullopt);
    EXPECT_EQ(EditImageInfoModel::sampleValues(9), std::nullopt);
}

TEST(EditImageInfoModel, AnEditStartsWithTheSampleThatKeepsThePage) {
    // The chosen samples 1, 4 and 7 form the middle column, one per colour row. A depth of 16 has
    // no row of its own and takes the colour sample, like 24.
    for (const auto& [bpp, sample] : {std::pair{24, 1}, {8, 4}, {1, 7}, {16, 1}}) {
        EXPECT_EQ(EditImageInfoModel::initialSampleType(bpp), sample) << bpp;
        auto edit = EditImageInfoModel::newForPage(bpp);
        EXPECT_EQ(edit->sampleType(), sample) << bpp;
        EXPECT_TRUE(edit->isTypicalMode());
        // The starting sample applies no change at the page's own depth.
        const EditSample values = *EditImageInfoModel::sampleValues(sample);
        EXPECT_EQ(values.brightness, 0);
        EXPECT_EQ(values.isGray, bpp == 8);
        EXPECT_EQ(values.isBW, bpp == 1);
    }
}
