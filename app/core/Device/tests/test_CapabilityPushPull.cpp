// The capability push and pull against a recording manager with a source's capability
// store: the golden push of a default input, the held-pages rule, the simple choices'
// overrides, the prescan rule, failures, the wire forms of the text and data fields, and
// the pull's order, values and all-or-nothing commit. Built once per device code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "DeviceType.h"
#include "InputValues.h"
#include "QmkDeviceCntlr.h"
#include "RecordingManager.h"

using namespace qmk;
using qmk::test::bytes;
using qmk::test::CapabilityStore;
using qmk::test::CapSet;
using qmk::test::CapValue;
using qmk::test::describe;
using qmk::test::giveDistinctValues;
using qmk::test::RecordingManager;
using qmk::test::valuesOf;
using ztq::plist::Data;

namespace {

using P = InputProp;

// Stands in for the application behind the controller and answers how many scanned pages it holds.
// The reply is read from a public field at each call, so a test can change the page count between
// two pushes without registering the delegate again.
class Pages : public QmkDeviceAppDelegate {
public:
    // Zero by default, so a push outside driver mode is not held back unless a test raises it.
    int count = 0;
    int countOfImgInfoDict() const override { return count; }
};

// The golden lines for this build's device type, split at "# overrides".
struct Golden {
    // Lines for the setting's own values. Besides being compared, their number tells
    // pushOverrides() where the overrides begin in a push log.
    std::vector<std::string> main;
    std::vector<std::string> overrides;
};

// Reads the expected push line by line into the part in force, which starts as main and switches
// to overrides at the marker. Plain lines count for every device type, while a line starting with
// "@" is kept only when its number is this build's type, with that prefix cut off. The order in
// the file is the expected send order.
Golden readGolden() {
    std::ifstream in(std::filesystem::path(QMK_DEVICE_TEST_DATA_DIR) / "PushDefaultInput.golden");
    // An EXPECT is used because the function returns a value, which a fatal ASSERT does not allow.
    // If the file cannot be opened, both parts stay empty.
    EXPECT_TRUE(in.good());
    Golden golden;
    std::vector<std::string>* part = &golden.main;
    // The closing space is part of the match: for type 1 the prefix is "@1 ", which a line
    // starting "@12 " does not match.
    const std::string mine = "@" + std::to_string(curDeviceType()) + " ";
    for (std::string line; std::getline(in, line);) {
        if (line == "# overrides") {
            // This check has to come before the one for "#", which would otherwise drop the marker
            // as a remark and leave every line in main.
            part = &golden.overrides;
        } else if (line.empty() || line[0] == '#') {
            continue;
        } else if (line[0] != '@') {
            part->push_back(line);
        } else if (line.compare(0, mine.size(), mine) == 0) {
            part->push_back(line.substr(mine.size()));
        }
    }
    return golden;
}

// Builds the expected log line for a value that fits a four-byte item. It goes through the same
// describe() as the recorded sets, so both sides of a comparison share one text form. BOOL and
// UINT16 values also take the full four bytes here.
std::string word(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value) {
    CapValue v{type, std::vector<unsigned char>(4)};
    std::memcpy(v.bytes.data(), &value, 4);
    return describe(CapSet{cap, v});
}

// The photo-mode line the colour override adds where the device type takes 0x819A.
std::vector<std::string> photo(bool on) {
    // The types are spelled out instead of asking isSupportedCAP(), so the expectation does not
    // depend on the table the push may use.
    const int type = curDeviceType();
    if (type == 1 || type == 2) {
        return {word(0x819A, TWTY_BOOL, on ? 1 : 0)};
    }
    return {};
}

// Takes the first list by value and appends to that copy, so golden.main can be passed in without
// being changed for later comparisons.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wires a controller to a recording manager whose capability store answers as the source. Tests
// change the shared input or the delegate, push, and read the store's log. The log grows with each
// push, so a test that pushes more than once calls clearLog() in between.
class PushPullTest : public ::testing::Test {
protected:
    void SetUp() override {
        cntlr.setAppDelegate(&pages);
        cntlr.setCurInputModel(input);
    }

    // Gives the logged sets as text in send order, the side selector's included, so comparing two
    // lists checks order, type and bytes at once.
    std::vector<std::string> pushed() const {
        std::vector<std::string> lines;
        for (const CapSet& s : store.sets()) {
            lines.push_back(describe(s));
        }
        return lines;
    }
    // What follows the setting's own values: the simple choices' overrides.
    std::vector<std::string> pushOverrides() {
        // Only this push may be in the log, since the overrides are found by position.
        store.clearLog();
        EXPECT_TRUE(cntlr.setCCAPsValues(nullptr));
        const std::vector<std::string> all = pushed();
        const std::size_t main = golden.main.size();
        // Skips as many lines as golden.main has, without comparing them; the golden test does
        // that. It relies on the simple choices changing no number of main lines. A push that is
        // too short gives an empty list, so the caller's comparison fails instead of an iterator
        // running past the end.
        return main <= all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(main), all.end())
                                  : std::vector<std::string>{};
    }

    // Declared before the store and the controller because both are built from it, and members are
    // initialised in declaration order.
    RecordingManager rec;
    CapabilityStore store{rec};
    QmkDeviceCntlr cntlr{rec.manager()};
    Pages pages;
    // Shared with the controller, so a setter called on it here takes effect in the next push
    // without setting the model again.
    std::shared_ptr<InputModel> input = std::make_shared<InputModel>();
    Golden golden = readGolden();
};

TEST_F(PushPullTest, DefaultInputPushesTheGoldenSequence) {
    TW_INT16 code = 0;
    EXPECT_TRUE(cntlr.setCCAPsValues(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pushed(), joined(golden.main, golden.overrides));
    for (const CapSet& s : store.sets()) {
        EXPECT_NE(s.cap, ICAP_XFERMECH);  // the source's memory transfer stays
    }
}

TEST_F(PushPullTest, WhatIsSentBesideTheIndicators) {
    // The one set that goes out even when the setting itself is held back or absent.
    const std::vector<std::string> indicatorsOnly = {word(CAP_INDICATORS, TWTY_BOOL, 0)};
    struct Case {
        const char* name;
        int pages;
        bool driverMode;
        bool hasInput;
        bool onlyIndicators;
    };
    const Case cases[] = {
        {"held pages outside driver mode", 3, false, true, true},
        {"held pages in driver mode", 3, true, true, false},
        {"no pages", 0, false, true, false},
        {"no input", 0, false, false, true},
    };
    // Each case sets the page count, the driver mode and the input anew, so no case depends on the
    // one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clearLog();
        pages.count = c.pages;
        cntlr.setIsOpenScnPanel(c.driverMode);
        cntlr.setCurInputModel(c.hasInput ? input : nullptr);
        EXPECT_TRUE(cntlr.setCCAPsValues(nullptr));
        if (c.onlyIndicators) {
            EXPECT_EQ(pushed(), indicatorsOnly);
        } else {
            // Only the number of lines is compared here; their contents are covered by the golden
            // test.
            EXPECT_EQ(pushed().size(), golden.main.size() + golden.overrides.size());
        }
    }
}

TEST_F(PushPullTest, DriverSettingsSendTheSettingAsStored) {
    input->setIsUseDriverSetting(true);
    // The simple choices are given values that would show in the overrides if these were sent.
    // With driver settings in use, the log has to end after the main lines.
    input->setScnStColorType(5);
    input->setScnStPaperSizeType(3);
    input->setScnStResolutionType(5);
    input->setIsRecCharDir(true);
    EXPECT_TRUE(cntlr.setCCAPsValues(nullptr));
    EXPECT_EQ(pushed(), golden.main);
}

TEST_F(PushPullTest, PrescanIsZeroOnlyForAutomaticColourWithSimpleChoicesOutsideDriverMode) {
    struct Case {
        bool driverMode;
        bool useDriverSetting;
        int color;
        TW_UINT32 sent;
    };
    const Case cases[] = {
        {false, false, 0, 0}, {false, false, 1, 1}, {false, true, 0, 1},
        {true, false, 0, 1},  {true, true, 0, 1},
    };
    // The stored value is 1, so a 0 on the wire can only come from the prescan rule.
    input->setCcap_VUM_PRESCAN(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.driverMode << c.useDriverSetting << c.color);
        store.clearLog();
        cntlr.setIsOpenScnPanel(c.driverMode);
        input->setIsUseDriverSetting(c.useDriverSetting);
        input->setScnStColorType(c.color);
        EXPECT_TRUE(cntlr.setCCAPsValues(nullptr));
        std::vector<TW_UINT32> prescan;
        for (const CapSet& s : store.sets()) {
            if (s.cap == 0x8018) {
                prescan.push_back(s.value.word());
            }
        }
        // Comparing a whole list also demands that the capability is sent exactly once: a missing
        // or repeated set fails even if its value is right.
        EXPECT_EQ(prescan, std::vector<TW_UINT32>{c.sent});
    }
}

// The override segments in their send order: colour up to the custom-area reset, then
// paper (7), resolution (3), side (3), skew (2), text direction (the rest).
struct Segments {
    std::vector<std::string> color, paper, resolution, side, skew, text;
};

// Cuts the overrides into the parts that the choice tests compare one at a time. The colour part
// varies in length, so its end is found by the first 0x8407 line; the paper, resolution, side and
// skew parts have fixed lengths and follow by count. Adding or removing an override in the push
// means changing these counts too.
Segments split(const std::vector<std::string>& o) {
    Segments s;
    std::size_t i = 0;
    // rfind with position 0 tests only the start of the line, so the same digits inside a value do
    // not end the colour part.
    while (i < o.size() && o[i].rfind("0x8407 ", 0) != 0) {
        s.color.push_back(o[i++]);
    }
    // Stops at the end of the list as well as at n. A push that is too short leaves the later
    // parts short or empty, which their comparisons then report.
    auto take = [&](std::vector<std::string>& into, std::size_t n) {
        for (std::size_t k = 0; k < n && i < o.size(); ++k) {
            into.push_back(o[i++]);
        }
    };
    take(s.paper, 7);
    take(s.resolution, 3);
    take(s.side, 3);
    take(s.skew, 2);
    take(s.text, o.size());
    return s;
}

TEST_F(PushPullTest, ColourChoices) {
    // Written out as text because word() can build only four-byte values, and this one has a
    // 34-byte field.
    const std::string none = "0x1109 9 34:4e6f6e65";
    struct Case {
        int choice;
        TW_UINT32 pixelType;
        TW_UINT32 detect;
        bool photoMode;
    };
    // Choices 6 and -1 expect the same as choice 1, which fixes what a value outside the handled
    // ones does.
    const Case cases[] = {{0, 2, 1, false}, {1, 2, 0, false}, {2, 2, 0, true},  {3, 1, 0, false},
                          {4, 1, 0, true},  {5, 0, 0, false}, {6, 2, 0, false}, {-1, 2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        input->setScnStColorType(c.choice);
        std::vector<std::string> expected;
        // Choice 5 puts two more sets in front of the pixel type. With the photo-mode line, which
        // photo() adds on some device types, the colour part runs from three to six lines.
        if (c.choice == 5) {
            expected = {none, word(0x8029, TWTY_INT32, 0)};
        }
        expected.push_back(word(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType));
        expected.push_back(word(0x806C, TWTY_INT32, c.detect));
        expected.push_back(word(0x80CC, TWTY_INT32, 1));
        expected = joined(expected, photo(c.photoMode));
        EXPECT_EQ(split(pushOverrides()).color, expected);
    }
}

TEST_F(PushPullTest, PaperChoices) {
    // Choices 0, 1 and 9 all send paper 0; what tells 0 apart is the last line, 0x8000, which is 1
    // for that choice alone. Choice 9 expects the same lines as choice 1.
    const std::pair<int, TW_UINT32> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 5},
                                               {5, 6}, {6, 8}, {7, 9}, {9, 0}};
    for (const auto& [choice, paper] : cases) {
        SCOPED_TRACE(choice);
        input->setScnStPaperSizeType(choice);
        const std::vector<std::string> expected = {word(0x8407, TWTY_INT32, 0),
                                                   word(0xA000, TWTY_INT32, 0),
                                                   word(0xA001, TWTY_INT32, 0),
                                                   word(0xA002, TWTY_INT32, 0),
                                                   word(0xA003, TWTY_INT32, 0),
                                                   word(0x8400, TWTY_INT32, paper),
                                                   word(0x8000, TWTY_INT32, choice == 0 ? 1 : 0)};
        EXPECT_EQ(split(pushOverrides()).paper, expected);
    }
}

TEST_F(PushPullTest, ResolutionChoices) {
    // FIX32 words: the whole dots per inch in the low half.
    const std::pair<int, TW_UINT32> cases[] = {{0, 300}, {1, 150}, {2, 200}, {3, 300},
                                               {4, 400}, {5, 600}, {7, 200}};
    for (const auto& [choice, dpi] : cases) {
        SCOPED_TRACE(choice);
        input->setScnStResolutionType(choice);
        const std::vector<std::string> expected = {word(ICAP_XRESOLUTION, TWTY_FIX32, dpi),
                                                   word(ICAP_YRESOLUTION, TWTY_FIX32, dpi),
                                                   word(0x80C8, TWTY_BOOL, choice == 0 ? 1 : 0)};
        EXPECT_EQ(split(pushOverrides()).resolution, expected);
    }
}

TEST_F(PushPullTest, SideSkewAndTextDirectionChoices) {
    // Choice 3 expects the same as choice 2: both sides on, blank skipping off. Only choice 0
    // turns on both.
    const std::tuple<int, TW_UINT32, TW_UINT32> sides[] = {{0, 1, 1}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}};
    for (const auto& [choice, duplex, blankSkip] : sides) {
        SCOPED_TRACE(choice);
        input->setScnStReaderSideType(choice);
        const std::vector<std::string> expected = {word(CAP_DUPLEXENABLED, TWTY_BOOL, duplex),
                                                   word(0x8001, TWTY_INT32, blankSkip),
                                                   word(0x8037, TWTY_INT32, 0)};
        EXPECT_EQ(split(pushOverrides()).side, expected);
    }
    // Choice 3 expects the same as choice 0. Choices 1 and 2 both turn deskew on and differ in the
    // method sent after it.
    const std::tuple<int, TW_UINT32, TW_UINT32> skews[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}};
    for (const auto& [choice, deskew, method] : skews) {
        SCOPED_TRACE(choice);
        input->setScnStSkewType(choice);
        const std::vector<std::string> expected = {word(0x800D, TWTY_INT32, deskew),
                                                   word(0x8190, TWTY_INT32, method)};
        EXPECT_EQ(split(pushOverrides()).skew, expected);
    }
    input->setIsRecCharDir(true);
    // Turning the direction on sends two sets, but turning it off sends only 0x803B. The text part
    // therefore has no fixed length and is whatever remains at the end.
    EXPECT_EQ(split(pushOverrides()).text,
              (std::vector<std::string>{word(0x8069, TWTY_INT32, 1), word(0x803B, TWTY_INT32, 1)}));
    input->setIsRecCharDir(false);
    EXPECT_EQ(split(pushOverrides()).text, std::vector<std::string>{word(0x803B, TWTY_INT32, 0)});
}

TEST_F(PushPullTest, PushGoesOnAfterFailuresAndKeepsTheFirstCode) {
    // The two refusals carry different codes, so the result shows which was kept. 0x8007 goes out
    // before the halftones, so its code has to survive the later failure.
    store.fail(0x8007, MSG_SET, TWRC_CHECKSTATUS);
    store.fail(ICAP_HALFTONES, MSG_SET, TWRC_FAILURE);
    TW_INT16 code = 0;
    EXPECT_FALSE(cntlr.setCCAPsValues(&code));
    EXPECT_EQ(code, TWRC_CHECKSTATUS);
    EXPECT_EQ(pushed(), joined(golden.main, golden.overrides));  // every call still went out
    // Without a place for the code the answer is the same.
    store.clearLog();
    // clearLog() drops the recorded sets but not the planted refusals, so this push fails as well.
    EXPECT_FALSE(cntlr.setCCAPsValues(nullptr));
}

TEST_F(PushPullTest, TextAndDataFieldsStayInsideTheirFields) {
    struct Case {
        const char* name;
        InputProp prop;
        InputData value;
        std::size_t fieldBytes;
        std::size_t copied;  // bytes of the value in the field; zeros after them
    };
    const Case cases[] = {
        {"halftone of 40 bytes", P::icap_HALFTONES, bytes(40, 'a'), 34, 33},
        {"halftone of 3 bytes", P::icap_HALFTONES, bytes(3, 'a'), 34, 3},
        {"short curve", P::ccap_VUMM_GRAYCURVE, bytes(10, 1), 256, 10},
        {"long curve", P::ccap_VUMM_REDCURVE_Back, bytes(300, 1), 256, 256},
        {"short name record", P::ccap_VUMM_CUSTOMPAGESIZENAME, bytes(9, 1), 66, 9},
        {"long name record", P::ccap_VUMM_FAVORITENAME, bytes(80, 1), 66, 66},
        {"absent name record", P::ccap_VUMM_CUSTOMGAMMANAME, nullptr, 66, 0},
        {"absent curve", P::ccap_VUMM_BLUECURVE, nullptr, 256, 0},
    };
    // Keeps the overrides out of the log. The search below keeps the last match, so an override of
    // the same capability would hide the stored value.
    input->setIsUseDriverSetting(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clearLog();
        input->setDataValue(c.prop, c.value);
        ASSERT_TRUE(cntlr.setCCAPsValues(nullptr));
        const InputProperty& row = inputProperty(c.prop);
        // A front and a back property can share one capability number, so the set is identified by
        // number and side together: 1 for front, -1 for back.
        const TW_INT32 side = row.isBack ? -1 : 1;
        // Starts at neither side, so a set logged before the first side selection matches nothing.
        TW_INT32 current = 0;
        const CapSet* sent = nullptr;
        for (const CapSet& s : store.sets()) {
            if (s.cap == CapabilityStore::kSideSelect) {
                current = static_cast<TW_INT32>(s.value.word());
            } else if (s.cap == row.capability && current == side) {
                sent = &s;
            }
        }
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->value.type, row.itemType);
        ASSERT_EQ(sent->value.bytes.size(), c.fieldBytes);
        for (std::size_t i = 0; i < c.fieldBytes; ++i) {
            // For an absent value copied is 0, so the null pointer is never dereferenced and the
            // whole field is expected to be zero.
            const unsigned char expected = i < c.copied ? (*c.value)[i] : 0;
            ASSERT_EQ(sent->value.bytes[i], expected) << i;
        }
    }
}

// The capabilities sent and read only where the device type takes them.
bool isGated(TW_UINT16 cap) {
    for (TW_UINT16 g :
         {0x80CB, 0x819A, 0x819B, 0x819C, 0x819D, 0x81A4, 0x81A5, 0x81A6, 0x81AE, 0x8420, 0x8421, 0x8422}) {
        if (cap == g) {
            return true;
        }
    }
    return false;
}

// The pull's reads in order, with the side in force for each.
std::vector<std::pair<TW_UINT16, TW_INT32>> expectedPullOrder() {
    // Built in three runs: front, back, then front again. The capabilities of the back run also
    // appear in the first run, so they are read twice, once for each side. All gated capabilities
    // are in the last run, which is why only that loop filters.
    std::vector<std::pair<TW_UINT16, TW_INT32>> order;
    for (TW_UINT16 cap :
         {0x0001, 0x1007, 0xA000, 0xA001, 0xA002, 0xA003, 0x8406, 0x8407, 0x8007, 0x0101, 0x8029, 0x8057,
          0x806B, 0x1109, 0x806C, 0x806F, 0x806E, 0x80CD, 0x80CE, 0x8405, 0x1118, 0x1119, 0x1013, 0x8001,
          0x8037, 0x8076, 0x8400, 0x8000, 0x8401, 0x800D, 0x8070, 0x1101, 0x8404, 0x1103, 0x8403, 0x8009,
          0x8069, 0x800E, 0x803B, 0x8077, 0x8078, 0x8008, 0x8032, 0x8068, 0x803F, 0x8040, 0x8003, 0x8004,
          0x8018, 0x8410, 0x8411, 0x8412, 0x8413, 0x8414, 0x8415, 0x8416, 0x8417}) {
        order.emplace_back(cap, 1);
    }
    for (TW_UINT16 cap :
         {0x8410, 0x8411, 0x8412, 0x8413, 0x8414, 0x8415, 0x8416, 0x8417, 0x1101, 0x1103, 0x8008, 0x8032}) {
        order.emplace_back(cap, -1);
    }
    for (TW_UINT16 cap :
         {0x8418, 0x8419, 0x841A, 0x8402, 0x80CC, 0x80C8, 0x80C9, 0x80CA, 0x80CB, 0x812C, 0x8190,
          0x819A, 0x8420, 0x8421, 0x8422, 0x819B, 0x819C, 0x819D, 0x81A4, 0x81A5, 0x81A6, 0x81AE}) {
        if (!isGated(cap) || isSupportedCAP(cap)) {
            order.emplace_back(cap, 1);
        }
    }
    return order;
}

// Fills the store through a real push before each pull, so the pull is tested against values in
// the form the push gives them.
class PullTest : public PushPullTest {
protected:
    // The source holds a setting of distinct values (sent as stored); the live input
    // starts from the defaults with simple choices of its own.
    void SetUp() override {
        PushPullTest::SetUp();
        // Without this, the simple choices' overrides would follow the distinct values and replace
        // some of them in the store.
        source->setIsUseDriverSetting(true);
        giveDistinctValues(*source);
        cntlr.setCurInputModel(source);
        ASSERT_TRUE(cntlr.setCCAPsValues(nullptr));
        // Clears the record of the push while the stored values remain, so the log checked later
        // holds the pull's calls alone.
        store.clearLog();
        // These choices have no capability to be read from, so the test expects both to be
        // unchanged after the pull.
        input->setScnStColorType(4);
        input->setScnStPaperSizeType(7);
        cntlr.setCurInputModel(input);
    }

    std::shared_ptr<InputModel> source = std::make_shared<InputModel>();
};

TEST_F(PullTest, ReadsEveryValueBackInOrderWithTheBackSide) {
    TW_INT16 code = 5;
    ASSERT_TRUE(cntlr.getCCAPsValues(&code));
    EXPECT_EQ(code, 0);  // cleared first
    EXPECT_EQ(store.gets(), expectedPullOrder());
    // The side selector: 1 first, -1 around the back values, 1 again.
    std::vector<TW_UINT32> sides;
    for (const CapSet& s : store.sets()) {
        // The pull may set nothing but the side selector; any other set would change the source
        // while reading it.
        ASSERT_EQ(s.cap, CapabilityStore::kSideSelect);
        sides.push_back(s.value.word());
    }
    // 0xFFFFFFFF is -1 seen as an unsigned word. The closing 1 leaves the source on the front side
    // for whatever comes next.
    EXPECT_EQ(sides, (std::vector<TW_UINT32>{1, 0xFFFFFFFF, 1}));

    const InputModel defaults;
    // Every value the source holds is now the input's, back values in the back properties;
    // the simple choices and what the device type does not take stay.
    for (std::size_t i = 0; i < kInputPropertyCount; ++i) {
        const InputProperty& row = kInputProperties[i];
        const auto p = static_cast<InputProp>(i);
        SCOPED_TRACE(row.name);
        const bool read = row.capability != 0 && (!isGated(row.capability) || isSupportedCAP(row.capability));
        // The live input began with default values, so a property that is not read has to equal
        // the default rather than the source's value.
        const InputModel& expected = read ? *source : defaults;
        if (row.width == InputWidth::Data) {
            const InputData got = input->dataValue(p);
            const InputData want = expected.dataValue(p);
            // Presence is compared before contents, so that neither pointer is dereferenced when
            // only one is set.
            ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want));
            if (want) {
                // Compares bytes, including length. The five-byte halftone from
                // giveDistinctValues() travels in a 34-byte field and has to come back as five
                // bytes, without the padding.
                EXPECT_EQ(*got, *want);
            }
        } else if (row.width == InputWidth::Real) {
            // The distinct values end in .5, which FIX32 holds exactly: 3.5 travels as whole 3 and
            // fraction 32768 of 65536.
            EXPECT_FLOAT_EQ(input->realValue(p), expected.realValue(p));
        } else if (p == P::scnStColorType || p == P::scnStPaperSizeType) {
            EXPECT_EQ(input->integerValue(p), p == P::scnStColorType ? 4 : 7);
        } else {
            EXPECT_EQ(input->integerValue(p), expected.integerValue(p));
        }
    }
}

TEST_F(PullTest, AFailedReadLeavesTheInputAsItWas) {
    struct Case {
        const char* name;
        // Plants the case's fault in its store. It runs after the filling push, because that push
        // also sets the side selector and would fail if the refusal were already there.
        std::function<void(CapabilityStore&)> plant;
        TW_INT16 code;
    };
    const Case cases[] = {
        {"a front gamma refused", [](CapabilityStore& s) { s.fail(0x8414, MSG_GETCURRENT, TWRC_FAILURE); },
         TWRC_FAILURE},
        {"the side selector refused", [](CapabilityStore& s) { s.fail(0x8034, MSG_SET, TWRC_CHECKSTATUS); },
         TWRC_CHECKSTATUS},
        {"a number answered as text",
         [](CapabilityStore& s) {
             // This capability normally holds a number, so the read itself succeeds and the
             // failure comes from the answer's type.
             s.put(0x8007, CapValue{TWTY_STR255, std::vector<unsigned char>(256, 'x')});
         },
         VU_TWAINHandler::kResultBadContainer},
        {"a curve answered as a number", [](CapabilityStore& s) { s.putWord(0x8410, TWTY_INT32, 7); },
         VU_TWAINHandler::kResultBadContainer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted refusals and replaced values stay in a store, so reusing one would carry a fault
        // into the next case.
        CapabilityStore caseStore(rec);  // a source of its own for each case
        cntlr.setCurInputModel(source);
        ASSERT_TRUE(cntlr.setCCAPsValues(nullptr));
        c.plant(caseStore);
        caseStore.clearLog();
        auto live = std::make_shared<InputModel>();
        // Gives the live input a value of its own besides the defaults. As the source holds
        // distinct values throughout, committing even part of the pull would change the text taken
        // next.
        live->setCcap_VUMM_GRAYGAMMA(2.5f);
        const std::vector<std::string> before = valuesOf(*live);
        cntlr.setCurInputModel(live);
        TW_INT16 code = 0;
        EXPECT_FALSE(cntlr.getCCAPsValues(&code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(valuesOf(*live), before);
        // The reads went on after the failure.
        std::vector<TW_UINT16> read, expected;
        // Only the capabilities are compared. When the selector is refused, the sides in force
        // cannot follow the normal order, but the sequence of reads still has to.
        for (const auto& [cap, side] : caseStore.gets()) {
            read.push_back(cap);
        }
        for (const auto& [cap, side] : expectedPullOrder()) {
            expected.push_back(cap);
        }
        EXPECT_EQ(read, expected);
        // This case's store ends with the loop pass, while the recorder lives on, so its answer is
        // cleared before the next store is built on it.
        rec.answer = nullptr;
    }
}

}  // namespace
