// The colour and scanner-button menus of the family this program is built for
// (QMK_DEVICE_CODE).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "SettingMenus.h"

using namespace qmk;

namespace {

struct Expected {
    std::string_view code;
    std::vector<int> colorTags;
    std::vector<int> buttonTags;
};

const Expected& expectedForThisBuild() {
    // Static, so the reference handed out stays valid after the call.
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
    // Records a failure without ending the test, so a reference still has to be returned; the
    // first row serves for that.
    ADD_FAILURE() << "no expectation for " << QMK_DEVICE_CODE;
    return table.front();
}

}  // namespace

// Uses the overload without a parameter, so the device's own capability decides whether tags 2 and
// 4 appear.
TEST(DeviceMenus, ColourRowsFollowPhotoMode) {
    std::vector<int> tags;
    for (const MenuRow& r : colorModeRows()) {
        tags.push_back(r.tag);
    }
    EXPECT_EQ(tags, expectedForThisBuild().colorTags);
}

TEST(DeviceMenus, ButtonRowsFollowTheButtonCount) {
    const std::vector<ButtonRow> rows = scanBtnStatusRows();
    std::vector<int> tags;
    for (const ButtonRow& r : rows) {
        tags.push_back(r.tag);
    }
    // An assertion that stops the test, because the indexed reads below need the row count that
    // this comparison settles.
    ASSERT_EQ(tags, expectedForThisBuild().buttonTags);
    EXPECT_EQ(rows[0], (ButtonRow{"NotAllocBtn", 0, -1}));
    // The expected lists have either two or ten tags, so any size other than 2 here means nine
    // numbered buttons after the first row.
    if (rows.size() == 2) {
        EXPECT_EQ(rows[1], (ButtonRow{"StartButton", 0, 1}));
    } else {
        for (int i = 1; i < 10; ++i) {
            EXPECT_EQ(rows[static_cast<std::size_t>(i)].key, "PanelMenu_JobNum_Format");
            EXPECT_EQ(rows[static_cast<std::size_t>(i)].number, i);
        }
    }
}
