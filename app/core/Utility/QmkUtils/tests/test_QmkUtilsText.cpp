/*
 * Checks two text helpers: one strips blanks at both ends, the other finds the first character of
 * a set in a text and reports position and length.
 */
#include <gtest/gtest.h>

#include "QmkUtilsText.h"

using namespace QmkUtilsMethod;

TEST(QmkUtilsText, BlanksGoFromBothEndsLineBreaksStay) {
    EXPECT_EQ(deleteSpaceHeadAndTail(QStringLiteral(" \t Scan 1 \t")), QStringLiteral("Scan 1"));
    EXPECT_EQ(deleteSpaceHeadAndTail(QStringLiteral("\nname\n ")), QStringLiteral("\nname\n"));
    EXPECT_EQ(deleteSpaceHeadAndTail(QStringLiteral("   ")), QString());
    // A null or empty input gives a result that tests false, whereas blanks alone give an empty
    // string.
    EXPECT_FALSE(deleteSpaceHeadAndTail(QString()));
    EXPECT_FALSE(deleteSpaceHeadAndTail(QStringLiteral("")));
}

TEST(QmkUtilsText, RangeOfTheFirstCharacterOfASet) {
    // This character takes two UTF-16 units in a QString, so its range {1, 2} counts units, not
    // characters.
    const QString gClef = QString::fromUcs4(U"\U0001D11E");
    const struct {
        const char* what;
        QString chars, text;
        unsigned options;
        // A miss is {kNotFound, 0}, but an empty set or an empty text gives {0, 0}.
        CharRange expected;
    } cases[] = {
        {"first", "_.", "scan_001.pdf", 0, {4, 1}},
        {"backwards", "_.", "scan_001.pdf", kBackwardsSearch, {8, 1}},
        {"case differs", "S", "scan", 0, {CharRange::kNotFound, 0}},
        {"case folded", "S", "scan", kCaseInsensitiveSearch, {0, 1}},
        {"anchored misses", "_", "scan_", kAnchoredSearch, {CharRange::kNotFound, 0}},
        {"anchored backwards", "_", "scan_", kAnchoredSearch | kBackwardsSearch, {4, 1}},
        {"outside the basic plane", gClef, "a" + gClef + "b", 0, {1, 2}},
        {"empty set", "", "abc", 0, {0, 0}},
        {"empty text", "a", "", 0, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeOfCharInStrByOption(c.chars, c.text, c.options), c.expected) << c.what;
    }
}
