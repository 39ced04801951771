// The colour and scanner-button pop-ups of the family this program is built for
// (QMK_DEVICE_CODE).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "SettingPopUpButtons.h"
#include "TestAppBundle.h"

using namespace qmk;

namespace {

// Tags stand in pop-up order, because the test compares whole vectors.
struct Expected {
    std::string_view code;
    std::vector<int> colorTags;
    std::vector<int> buttonTags;
};

// A device code without a row records a failure and falls back to the first row, so the caller
// still gets a valid reference. The table is static because that reference outlives the call.
const Expected& expectedForThisBuild() {
    static const std::vector<Expected> table{
        {"Tessik", {0, 1, 3, 5}, {-1, 1}},
        {"DaridEV", {0, 1, 2, 3, 4, 5}, {-1, 1}},
        {"Pelk", {0, 1, 3, 5}, {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256}},
        {"Mirtz", {0, 1, 3, 5}, {-1, 1, 2, 4, 8, 16, 32, 64, 128, 256}},
    };
    for (const Expected& e : table) {
        if (e.code == QMK_DEVICE_CODE) {
            return e;
        }
    }
    ADD_FAILURE() << "no expectation for " << QMK_DEVICE_CODE;
    return table.front();
}

}  // namespace

TEST(DevicePopUps, ColourAndButtonItemsFollowTheDeviceType) {
    qmk::test::TestAppBundle bundle;
    bundle.setStrings({{"NotAllocBtn", "Not Assigned"},
                       {"StartButton", "Start Button"},
                       {"PanelMenu_JobNum_Format", "Job Button %d"},
                       {"Color_Gray_Photo", "Gray (photo)"}});
    bundle.install();

    ColorModePopUpButton colour;
    EXPECT_EQ(colour.itemTags(), expectedForThisBuild().colorTags);
    // Index 4 exists only in the six-tag row; with {0, 1, 3, 5} it would lie past the end.
    if (colour.count() == 6) {
        EXPECT_EQ(colour.itemText(4), "Gray (photo)");
    }

    ScanBtnStatusPopUpButton button;
    ASSERT_EQ(button.itemTags(), expectedForThisBuild().buttonTags);
    EXPECT_EQ(button.itemText(0), "Not Assigned");
    if (button.count() == 2) {
        EXPECT_EQ(button.itemText(1), "Start Button");
    } else {
        // The number in the title is the position, not the tag: index 1 holds tag 1, and index 9
        // holds tag 256 but reads 9.
        EXPECT_EQ(button.itemText(1), "Job Button 1");
        EXPECT_EQ(button.itemText(9), "Job Button 9");
    }
}
