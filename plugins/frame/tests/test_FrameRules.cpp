// The frame's rules without widgets: unique names, path checks, sizes, archives,
// placement, view order, the key-view chain, the alert's plan and the field filter.
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "FrameRules.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace ztq::frame;

namespace {

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// One folder with the files in present; asking for the name asked must give expected. All three
// are bare file names, joined to a temporary folder by the test.
struct UniqueNameCase {
    std::vector<std::string> present;
    std::string asked;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UniqueNameCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const UniqueNameCase& c, std::ostream* os) {
    *os << c.asked;
}

class CheckFilePath : public ::testing::TestWithParam<UniqueNameCase> {};

TEST_P(CheckFilePath, GivesFirstFreeName) {
    ztq::test::TempDir dir;
    for (const std::string& name : GetParam().present) {
        ztq::test::writeFile(dir / name, "x");
    }
    // The result is a full path in the same folder, not a bare name, and it is not created: only
    // the files in present exist.
    std::optional<QString> path = checkFilePath(q(dir / GetParam().asked));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, QString::fromStdString((dir / GetParam().expected).string()));
}

const std::string k20Nines(20, '9');

// A name without a number gets "_001". An existing number is counted up and keeps its width, so
// 0099 becomes 0100, and it grows only when the digits run out, as 999 becomes 1000. "Scan_" has
// no digits after the underscore and therefore gets a whole suffix, "Scan__001". Test names are
// built from the index because GoogleTest allows no dots in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFilePath,
    ::testing::Values(UniqueNameCase{{}, "a.pdf", "a.pdf"},
                      UniqueNameCase{{"a.pdf", "a_001.pdf"}, "a.pdf", "a_002.pdf"},
                      UniqueNameCase{{"Scan.pdf"}, "Scan.pdf", "Scan_001.pdf"},
                      UniqueNameCase{{"Scan_001.pdf"}, "Scan_001.pdf", "Scan_002.pdf"},
                      UniqueNameCase{{"Scan_099.pdf"}, "Scan_099.pdf", "Scan_100.pdf"},
                      UniqueNameCase{{"Scan_0099.pdf"}, "Scan_0099.pdf", "Scan_0100.pdf"},
                      UniqueNameCase{{"Scan_999.pdf"}, "Scan_999.pdf", "Scan_1000.pdf"},
                      UniqueNameCase{{"Scan_9.pdf"}, "Scan_9.pdf", "Scan_10.pdf"},
                      UniqueNameCase{{"Scan_.pdf"}, "Scan_.pdf", "Scan__001.pdf"},
                      UniqueNameCase{{"Scan"}, "Scan", "Scan_001"},
                      // Far past what a 64-bit number holds.
                      UniqueNameCase{{"Scan_" + k20Nines + ".pdf"},
                                     "Scan_" + k20Nines + ".pdf",
                                     "Scan_1" + std::string(20, '0') + ".pdf"},
                      // Arabic-Indic digits count as digits; the next number is written in ASCII.
                      UniqueNameCase{{"Scan_\u0660\u0669.pdf"}, "Scan_\u0660\u0669.pdf", "Scan_10.pdf"}),
    [](const ::testing::TestParamInfo<UniqueNameCase>& param) {
        return "case" + std::to_string(param.index);
    });

TEST(UniqueName, MissingFolderGivesNone) {
    ztq::test::TempDir dir;
    // This function refuses a path whose folder is missing, whereas checkFilePath() hands a free
    // path back without asking for the folder.
    EXPECT_FALSE(checkPathAndAddNumStrForPath(q(dir / "gone" / "a.pdf"), false));
    EXPECT_FALSE(checkPathAndAddNumStrForPath(QString(), false));
    // Nothing exists there, so the path is free as it is.
    EXPECT_EQ(checkFilePath(q(dir / "gone" / "a.pdf")), q(dir / "gone" / "a.pdf"));
}

TEST(UniqueName, NumberSuffixAndNines) {
    // A number suffix is an underscore followed by nothing but digits up to the extension. No
    // digits, a letter among them or a missing underscore each rule it out.
    EXPECT_TRUE(isAddedNumInString("Scan_001.pdf"));
    EXPECT_FALSE(isAddedNumInString("Scan_.pdf"));
    EXPECT_FALSE(isAddedNumInString("Scan_0a1.pdf"));
    EXPECT_FALSE(isAddedNumInString("Scan001.pdf"));
    // Gives the largest number with that many digits, as text: 3 gives "999". Zero digits give "0"
    // rather than an empty string.
    EXPECT_EQ(maxDigNumForFileWrite(3), "999");
    EXPECT_EQ(maxDigNumForFileWrite(0), "0");
}

TEST(PathChecks, DisplaysDirectory) {
    ztq::test::TempDir dir;
    fs::create_directories(dir / "Scans" / "2026");
    // The folder asked about is inner, whose own name is not hidden, so the check has to look at
    // the parent folders too.
    fs::create_directories(dir / ".hidden" / "inner");
    fs::create_directories(dir / "System");
    ztq::test::writeFile(dir / "file.pdf", "x");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The folder must exist, or it would be refused as missing and the check for the configuration
    // folder would prove nothing.
    QDir().mkpath(config + "/app");

    EXPECT_TRUE(isDisplaysDirectory(q(dir / "Scans" / "2026")));
    EXPECT_FALSE(isDisplaysDirectory(q(dir / ".hidden" / "inner")));
    EXPECT_FALSE(isDisplaysDirectory(q(dir / "System")));
    EXPECT_FALSE(isDisplaysDirectory(q(dir / "file.pdf")));
    EXPECT_FALSE(isDisplaysDirectory(q(dir / "missing")));
    EXPECT_FALSE(isDisplaysDirectory(QString()));
    EXPECT_FALSE(isDisplaysDirectory(QDir::tempPath()));
    // A trailing slash must not get the temporary folder past the comparison.
    EXPECT_FALSE(isDisplaysDirectory(QDir::tempPath() + "/"));
    EXPECT_FALSE(isDisplaysDirectory(config + "/app"));
    // Asked only where the folder exists, since a missing one is refused anyway.
    if (fs::is_directory("/usr/share")) {
        EXPECT_FALSE(isDisplaysDirectory("/usr/share"));
    }
}

TEST(PathChecks, ReadableWritableNeedsOwnerBits) {
    ztq::test::TempDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool expected;
    };
    // A 0500 folder is refused even for root, who may write anywhere.
    for (const Case& c : {Case{"rw", 0700, true}, Case{"r-x", 0500, false}, Case{"-wx", 0300, false}}) {
        fs::path p = dir / c.name;
        // The mode is set by a separate chmod, which the umask does not cut down as it does at
        // creation. It goes back to 0700 after the check, because an ordinary user cannot list a
        // 0300 folder to remove it.
        fs::create_directory(p);
        ::chmod(p.c_str(), c.mode);
        EXPECT_EQ(isReadableWritableDirectory(q(p)), c.expected) << c.name;
        ::chmod(p.c_str(), 0700);
    }
    EXPECT_FALSE(isReadableWritableDirectory(q(dir / "missing")));
}

TEST(PathChecks, ExistsRemoveSize) {
    ztq::test::TempDir dir;
    ztq::test::writeFile(dir / "f", "12345");
    fs::create_directories(dir / "d" / "e");
    EXPECT_EQ(fileBytesByPath(q(dir / "f")), 5u);
    // A missing file counts as 0 bytes and is not reported as an error.
    EXPECT_EQ(fileBytesByPath(q(dir / "missing")), 0u);
    EXPECT_TRUE(isDirectory(q(dir / "d")));
    EXPECT_FALSE(isDirectory(q(dir / "f")));
    // Despite its name this deletes, and with the contents: d still holds e. It returns true when
    // something was removed, so the second call on the same path gives false.
    EXPECT_TRUE(isRemoveFile(q(dir / "d")));
    EXPECT_FALSE(isExistsFile(q(dir / "d")));
    EXPECT_FALSE(isRemoveFile(q(dir / "d")));
    EXPECT_FALSE(isExistsFile(QString()));
}

TEST(Sizes, ResizeKeepRatio) {
    struct Case {
        QSizeF size, base, expected;
    };
    // The smaller of the two ratios wins: 100x50 into 20x20 scales by 0.2 to 20x10. Small sizes
    // are enlarged too, 10x5 by 10 to 100x50. 1000x1 into 10x10 would be 0.01 high and is raised
    // to 1. A zero in the size or a negative base leaves the size unchanged.
    for (const Case& c : {Case{{100, 50}, {20, 20}, {20, 10}}, Case{{1000, 1}, {10, 10}, {10, 1}},
                          Case{{10, 5}, {100, 100}, {100, 50}}, Case{{0, 50}, {20, 20}, {0, 50}},
                          Case{{100, 50}, {-1, 20}, {100, 50}}}) {
        EXPECT_EQ(resizeKeepRatio(c.size, c.base), c.expected) << c.size.width() << "x" << c.size.height();
    }
}

TEST(Strings, RangeOfChar) {
    // The range is position and length of the first character that is in the set: the colon at 1
    // comes before the slash at 3. With true the search starts from the end and finds the slash.
    EXPECT_EQ(rangeOfCharInStr("/:", "a:b/c"), (CharRange{1, 1}));
    EXPECT_EQ(rangeOfCharInStr("/:", "a:b/c", true), (CharRange{3, 1}));
    // Nothing found is position 0 with length 0, so callers have to look at the length: a match on
    // the first character has position 0 as well.
    EXPECT_EQ(rangeOfCharInStr("", "abc"), (CharRange{0, 0}));
    EXPECT_EQ(rangeOfCharInStr("x", ""), (CharRange{0, 0}));
    EXPECT_EQ(rangeOfCharInStr("B", "abc", false, Qt::CaseInsensitive), (CharRange{1, 1}));
}

TEST(Archive, RoundTripAndDamagedData) {
    namespace plist = ztq::plist;
    // Mixes nested dictionaries, an array, a negative number, a fraction and a boolean, so the
    // comparison below covers types as well as keys.
    plist::Dictionary inner{{"n", -1}, {"list", plist::Array{"a", 2.5, true}}};
    plist::Value value(plist::Dictionary{{"AppUser.ID", "X"}, {"inner", inner}});
    std::optional<plist::Data> data = encodeDictToData(value);
    ASSERT_TRUE(data);
    EXPECT_EQ(decodeDataToDict(*data), value);

    // Only the first half of a valid archive, so the data starts correctly and breaks off in the
    // middle.
    plist::Data damaged(data->begin(), data->begin() + data->size() / 2);
    EXPECT_FALSE(decodeDataToDict(damaged));
    EXPECT_FALSE(decodeDataToDict({}));
    EXPECT_FALSE(encodeDictToData(plist::Value()));
    // A pointer means nothing outside the running process, so a value holding one has to be
    // refused, just like the empty value above.
    int local = 0;
    EXPECT_FALSE(encodeDictToData(plist::Value(plist::Pointer{&local})));
}

TEST(Geometry, SortViewCompare) {
    // Smaller y is higher, and y decides before x. Width and height play no part, as the last case
    // shows with equal corners and different sizes.
    EXPECT_EQ(sortViewCompare({10, 10, 5, 5}, {0, 20, 5, 5}), -1);  // higher first
    EXPECT_EQ(sortViewCompare({10, 20, 5, 5}, {0, 10, 5, 5}), 1);
    EXPECT_EQ(sortViewCompare({0, 10, 5, 5}, {10, 10, 5, 5}), -1);  // then left first
    EXPECT_EQ(sortViewCompare({3, 10, 5, 5}, {3, 10, 50, 50}), 0);
}

TEST(Geometry, WindowPlacement) {
    const QRectF screen(0, 0, 1000, 800);
    const QRectF parent(100, 100, 400, 300);
    struct Case {
        const char* name;
        QRectF frame;
        std::optional<QRectF> parent;
        unsigned alignment;
        bool resizable;
        QRectF expected;
    };
    // Centre: 100 + (400 - 200) / 2 = 200 for x and 100 + (300 - 100) / 2 = 200 for y. Left and
    // right alignment keep 3 points from the parent's edge: 100 + 3 = 103 and 500 - 200 - 3 = 297.
    // A kept position is only pushed back inside: 450 becomes 500 - 200 = 300. Without a parent
    // the screen is the limit, and a frame wider than it lines up on the right: 1000 - 1200 =
    // -200.
    const Case cases[] = {
        {"centre", {0, 0, 200, 100}, parent, kAlignCentre, false, {200, 200, 200, 100}},
        {"top left", {150, 150, 200, 100}, parent, kAlignTop | kAlignLeft, false, {103, 100, 200, 100}},
        {"bottom right",
         {150, 150, 200, 100},
         parent,
         kAlignBottom | kAlignRight,
         false,
         {297, 300, 200, 100}},
        {"fit into parent", {450, 350, 200, 100}, parent, kAlignKeep, false, {300, 300, 200, 100}},
        {"larger: top and left win", {0, 0, 600, 400}, parent, kAlignKeep, false, {100, 100, 600, 400}},
        {"resizable shrinks", {0, 0, 600, 400}, parent, kAlignKeep, true, {100, 100, 400, 300}},
        {"screen: top and right win",
         {0, 0, 1200, 900},
         std::nullopt,
         kAlignKeep,
         false,
         {-200, 0, 1200, 900}},
        {"off the screen's top", {900, -50, 200, 100}, std::nullopt, kAlignKeep, false, {800, 0, 200, 100}},
    };
    for (const Case& c : cases) {
        WindowPlacement p;
        p.frame = c.frame;
        p.parentFrame = c.parent;
        p.screenFrame = screen;
        p.alignment = c.alignment;
        p.resizable = c.resizable;
        // Frames of 200x100 stay smaller than this, so the minimum does not enlarge a panel. The
        // shrunk panel ends at 400x300, still above it.
        p.minimumSize = {300, 200};
        EXPECT_EQ(windowPositionAdjustment(p), c.expected) << c.name;
    }
}

TEST(KeyViews, Chain) {
    const std::vector<int> deep{1, 2, 3, 4, 5};
    // Captures v by value because the returned predicate outlives the call. The explicit
    // std::function return type gives each predicate the same type.
    auto is = [](int v) { return std::function<bool(const int&)>([v](const int& x) { return x == v; }); };
    EXPECT_EQ(keyViewChain<int>(deep, {}, nullptr, nullptr), deep);
    // One unknown entry makes the whole explicit list invalid, and the default order is used; 2 is
    // not moved on its own.
    EXPECT_EQ(keyViewChain<int>(deep, {2, 9}, nullptr, nullptr), deep);  // 9 is not in the list
    EXPECT_EQ(keyViewChain<int>(deep, {4, 2}, nullptr, nullptr), (std::vector<int>{4, 2}));
    // The view matching the first predicate moves directly behind the one matching the second: 2
    // goes after 4. In the next case 4 already stands behind 2, so nothing changes.
    EXPECT_EQ(keyViewChain<int>(deep, {}, is(2), is(4)), (std::vector<int>{1, 3, 4, 2, 5}));
    EXPECT_EQ(keyViewChain<int>(deep, {}, is(4), is(2)), deep);
}

TEST(Alert, MessageFormatting) {
    // Placeholders are filled with empty text, so the spaces on both sides of it remain.
    EXPECT_EQ(formatAlertMessage("Saved %@ now"), "Saved  now");
    // Only one placeholder is filled; no other directive is read.
    EXPECT_EQ(formatAlertMessage("100%% %@ %@ %d %s %n"), "100%  %@ %d %s %n");
    // The numbered form of the placeholder is recognised too, and a lone percent sign at the end
    // is kept.
    EXPECT_EQ(formatAlertMessage("%1$@x"), "x");
    EXPECT_EQ(formatAlertMessage("50%"), "50%");
}

TEST(Alert, Plan) {
    auto identity = [](const QString& key) { return key; };
    // The number picks title and kind: 2 is "Confirm" and informational, 0 is "Error" and
    // critical, 1 is "Caution". Another number, such as 7 below, gives an empty title and is
    // critical.
    AlertPlan confirm = planAlert("Confirm_X", 2, nullptr, identity);
    EXPECT_EQ(confirm.title, "Confirm");
    EXPECT_EQ(confirm.kind, AlertKind::informational);
    EXPECT_EQ(confirm.buttons[0], "OK");
    EXPECT_TRUE(confirm.buttons[1].isEmpty());
    EXPECT_TRUE(confirm.buttons[2].isEmpty());

    const QStringList four{"ReTry", "Suspend", "SetUp", "Fourth"};
    // The angle brackets show which texts went through the lookup: title, message and each button,
    // exactly once.
    AlertPlan error = planAlert("Err_X %@", 0, &four, [](const QString& key) { return "<" + key + ">"; });
    EXPECT_EQ(error.title, "<Error>");
    EXPECT_EQ(error.kind, AlertKind::critical);
    EXPECT_EQ(error.message, "<Err_X >");
    EXPECT_EQ(error.buttons[0], "<ReTry>");
    EXPECT_EQ(error.buttons[1], "<Suspend>");
    EXPECT_EQ(error.buttons[2], "<SetUp>");

    EXPECT_EQ(planAlert("k", 1, nullptr, identity).title, "Caution");
    AlertPlan other = planAlert("k", 7, nullptr, identity);
    EXPECT_TRUE(other.title.isEmpty());
    EXPECT_EQ(other.kind, AlertKind::critical);
}

TEST(FieldFilter, LengthAndCharacters) {
    FieldFilter f;
    f.setValidLength(2);
    // The arguments are the current length, the length replaced and the new text. This would make
    // 5 characters with a limit of 2, yet it passes because the limit counts only once a character
    // set is given.
    EXPECT_TRUE(f.allowsChange(2, 0, "abc"));  // no character set: nothing is checked

    f.setValidChars("0123456789\u0660\u0661");
    EXPECT_TRUE(f.allowsChange(1, 0, "2"));
    // The resulting length is current minus replaced plus new: 2 - 0 + 1 = 3 is over the limit,
    // while 2 - 2 + 2 = 2 in the next case fits.
    EXPECT_FALSE(f.allowsChange(2, 0, "3"));  // a third character
    EXPECT_TRUE(f.allowsChange(2, 2, "34"));  // both replaced
    EXPECT_FALSE(f.allowsChange(0, 0, "a"));
    EXPECT_TRUE(f.allowsChange(0, 0, "\u0661"));
    // Empty text is a deletion and holds no character that could be refused.
    EXPECT_TRUE(f.allowsChange(2, 1, ""));

    FieldFilter invalid;
    invalid.setInvalidChars("/:");
    EXPECT_FALSE(invalid.allowsChange(0, 0, "a/b"));
    EXPECT_TRUE(invalid.allowsChange(500, 0, "ab"));  // no limit
}

}  // namespace
