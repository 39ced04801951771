// The file-name rule and its check, without windows.
#include <gtest/gtest.h>

#include <string>

#include "FileNameSettingCntlr.h"
#include "OutputModel.h"
#include "QmkException.h"
#include "TestAppBundle.h"

using qmk::FileNameCheckValues;
using qmk::FileNameDateTime;
using qmk::FileNameSettingCntlr;
using qmk::OutputModel;

namespace {

// Month, day, hour, minute and second are single digits that differ, so a lost leading zero or a
// swapped pair changes the expected name.
constexpr FileNameDateTime kAt{2015, 3, 4, 5, 6, 7};

struct NameCase {
    const char* what;
    // A std::string can carry the NUL inside a name, which a plain C string would end at.
    std::string freeName;
    bool rule, date;
    int order;
    bool number;
    // The digit type is one less than the number of digits: 2 gives 001 and 5 gives 000042.
    int digitType, startNum, format;
    std::string expected;
};

OutputModel outputFor(const NameCase& c) {
    OutputModel o;
    o.setFreeFileName(c.freeName);
    o.setIsUseFNSetting(c.rule);
    o.setIsAddDateTime(c.date);
    o.setDateTimeType(c.order);
    o.setIsAddNumber(c.number);
    o.setDigitType(c.digitType);
    o.setStartNum(c.startNum);
    o.setFileFormatType(c.format);
    return o;
}

}  // namespace

TEST(FileNameRule, BuildsTheNameByTheRule) {
    qmk::test::TestAppBundle bundle;
    // A translator's format with a slash and positions must neither break the path nor
    // reach printf.
    bundle.setStrings({{"DateTime_Format_YYYYMMDD", "%1$04d/%2$02d/%3$02d %s"},
                       {"DateTime_Format_HHMMSS", "_%02dh%02dm%02d%%"}});
    bundle.install();
    const std::string longName(300, 'a');
    // With the rule off, the date and number flags are ignored. An unknown format ends in .png.
    // The limit is 255 bytes for the whole name, and the free name gives way: "_007.pdf" takes 8,
    // which leaves 247 letters.
    const NameCase cases[] = {
        {"order 0", "Invoice", true, true, 0, true, 2, 1, 0, "Invoice20150304050607_001.pdf"},
        {"order 1", "Invoice", true, true, 1, true, 2, 1, 0, "Invoice03042015050607_001.pdf"},
        {"order 2", "Invoice", true, true, 2, true, 2, 1, 0, "Invoice04032015050607_001.pdf"},
        {"order 3, localized", "Inv", true, true, 3, false, 0, 1, 2, "Inv2015_03_04 %s_05h06m07%.jpg"},
        {"rule off", "Report", false, true, 0, true, 2, 1, 1, "Report.tiff"},
        {"rule on, no parts", "Report", true, false, 0, false, 2, 1, 1, "Report.tiff"},
        {"unknown format", "R", true, false, 0, false, 2, 1, 9, "R.png"},
        {"six digits", "", true, false, 0, true, 5, 42, 3, "_000042.png"},
        {"slash", "../a/b", false, false, 0, false, 0, 1, 0, ".._a_b.pdf"},
        {"NUL", std::string("a\0b", 3), false, false, 0, false, 0, 1, 0, "a_b.pdf"},
        {"too long", longName, true, false, 0, true, 2, 7, 0, std::string(255 - 8, 'a') + "_007.pdf"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputModel o = outputFor(c);
        EXPECT_EQ(FileNameSettingCntlr::currentFileName(&o, kAt), c.expected);
    }
    // A null output gives an empty name, not an exception.
    EXPECT_EQ(FileNameSettingCntlr::currentFileName(nullptr, kAt), "");
}

TEST(FileNameRule, LongNamesAreCutOnCharacterBoundaries) {
    std::string name;
    // 200 characters make 400 bytes. The limit counts bytes, so with 5 taken by ".tiff" there is
    // room for 250.
    for (int i = 0; i < 200; ++i) {
        name += "\xC3\xA9";  // é, two bytes
    }
    OutputModel o;
    o.setFreeFileName(name);
    o.setIsUseFNSetting(false);
    o.setFileFormatType(1);
    const std::string out = FileNameSettingCntlr::currentFileName(&o, kAt);
    EXPECT_LE(out.size(), qmk::kFileNameMaxBytes);
    EXPECT_EQ(out.size(), 250u + 5u);  // 125 whole characters, then ".tiff"
    EXPECT_EQ(out.substr(out.size() - 5), ".tiff");
}

TEST(FileNameRule, InjectedClockGivesTheTime) {
    FileNameSettingCntlr::setClock([] { return kAt; });
    OutputModel o;
    o.setFreeFileName("S");
    // The rest comes from the model's defaults: the rule and the date are on, the number is off
    // and the format is PDF.
    o.setDateTimeType(0);
    EXPECT_EQ(FileNameSettingCntlr::currentFileName(&o), "S20150304050607.pdf");
    // The clock is shared by all callers, so it has to be put back; the name then carries the real
    // time.
    FileNameSettingCntlr::setClock(nullptr);
    EXPECT_NE(FileNameSettingCntlr::currentFileName(&o), "S20150304050607.pdf");
}

TEST(FileNameRule, CheckRaisesTheFirstFailingKey) {
    struct Case {
        FileNameCheckValues values;
        const char* key;  // nullptr: passes
    };
    // Values are the name, then whether the rule, the date and the number are on. A blank name is
    // refused when the rule is off, and with the rule on unless the date is on too. Blanks in
    // front are skipped before the dot check, and the dot is reported before the slash in " .x/".
    // The yen sign is refused like a slash or colon; its literal is split so that the b isn't read
    // as part of the hex escape.
    const Case cases[] = {
        {{"", false, true, true}, "Err_NonFileNameForJobScan"},
        {{"  \t", false, false, false}, "Err_NonFileNameForJobScan"},
        {{".x", false, false, false}, "Err_HeadCharDotFileName"},
        {{" .x/", true, true, false}, "Err_HeadCharDotFileName"},
        {{"", true, false, true}, "Err_NonFileNameOnlyNum"},
        {{"", true, false, false}, "Err_NonFileName"},
        {{"a/b", true, true, false}, "Err_InValidFileName"},
        {{"a:b", false, false, false}, "Err_InValidFileName"},
        {{"a\xC2\xA5"
          "b",
          true, false, false},
         "Err_InValidFileName"},
        {{"", true, true, false}, nullptr},
        {{"", true, true, true}, nullptr},
        {{" Report ", false, false, false}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.freeFileName);
        try {
            FileNameSettingCntlr::checkFileNameValues(c.values);
            // Reached when nothing was thrown, so the case must be one that passes.
            EXPECT_EQ(c.key, nullptr);
        } catch (const qmk::QmkException& e) {
            // A null key must stop the test here, before it is compared with a string.
            ASSERT_NE(c.key, nullptr) << e.name();
            EXPECT_EQ(e.name(), c.key);
        }
    }
    OutputModel o;
    // The same check fed from a model: an empty name without a date throws.
    o.setFreeFileName("");
    o.setIsAddDateTime(false);
    EXPECT_THROW(FileNameSettingCntlr::checkFileNameSetting(o), qmk::QmkException);
}

TEST(FileNameRule, StartNumberRules) {
    struct Case {
        std::string typed;
        int digits;
        std::string shown;
    };
    // Here digits is the real count, not the digit type. Zeros in front are kept while typing; a
    // value of zero becomes one at its typed length, so "00" gives "01", and an empty text gives
    // "1".
    const Case cases[] = {{"123", 2, "99"},  {"0", 3, "1"},   {"", 3, "1"},
                          {"007", 3, "007"}, {"00", 2, "01"}, {"45", 6, "45"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameSettingCntlr::startNumberWhileTyping(c.typed, c.digits), c.shown) << c.typed;
    }
    // Fewer digits lower the number to the largest that fits: 25 becomes 9 for one digit, and 1000
    // becomes 999 for three.
    EXPECT_EQ(FileNameSettingCntlr::startNumberForDigits(25, 1), 9);
    EXPECT_EQ(FileNameSettingCntlr::startNumberForDigits(25, 2), 25);
    EXPECT_EQ(FileNameSettingCntlr::startNumberForDigits(1000, 3), 999);
}

TEST(FileNameRule, LayoutWidthTakesTheWidestRowAndNeverNarrows) {
    // The first value, 300, is the current width and acts as a floor, so the 248 needed by the
    // date row changes nothing.
    qmk::FileNameLayoutWidths w{300, 100, 80, 90, 60, 70, 50, 40, 60, 60};
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 300);  // 80+38+90+40 = 248
    w.popup103 = 150.2;                                            // 308.2
    // Fractions are rounded up, as 308 would cut off part of the row.
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 309);
    w.label107 = 200;  // 70+40+50+8+200+30 = 398
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 398);
    // The widened parts stay set from step to step, so each new row has to beat the one before.
    // This label needs 50 more than its own width: 450.5, rounded up to 451.
    w.label100 = 400.5;
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 451);
    // Two buttons of 200 need another 52, which beats the label row by 1.
    w.button108 = w.button109 = 200;  // 452
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 452);
    // This box needs 70 beyond its own width.
    w.check104 = 390;  // 460
    EXPECT_EQ(FileNameSettingCntlr::fileNameLayoutWidth(w), 460);
}
