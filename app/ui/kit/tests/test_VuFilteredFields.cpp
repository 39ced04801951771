/*
 * Checks how a line edit and an editable combo box accept or refuse edits by character set and
 * length limit. The fixture shows one field, and edits reach it as simulated keys, as clipboard
 * pastes, or as input method events sent straight to it. Rules are set before the edits, and the
 * text left afterwards shows whether an edit went in whole or not at all.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include "VuFilteredFields.h"

namespace ztq {
namespace {

class FilteredField : public ::testing::Test {
protected:
    void SetUp() override { field.show(); }
    void type(const QString& text) { QTest::keyClicks(&field, text); }
    void paste(const QString& text) {
        // Goes through the application's clipboard, so its previous content is replaced.
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(&field, QKeySequence::Paste);
    }
    VU_FTextField field;
};

TEST_F(FilteredField, PastingALineBreakChangesNothing) {
    field.setInvalidCharsInString(QStringLiteral("\r\n"));
    field.setText(QStringLiteral("xy"));
    // The break is not stripped to give "xyab"; one refused character rejects the whole paste.
    paste(QStringLiteral("a\nb"));
    EXPECT_EQ(field.text(), QStringLiteral("xy"));
    paste(QStringLiteral("ab"));
    EXPECT_EQ(field.text(), QStringLiteral("xyab"));
}

TEST_F(FilteredField, LengthLimit) {
    field.setInvalidCharsInString(QStringLiteral("\r\n"));
    field.setValidLength(40);
    field.setText(QString(40, QLatin1Char('a')));
    type(QStringLiteral("b"));
    EXPECT_EQ(field.text(), QString(40, QLatin1Char('a'))) << "typing at 40 of 40";

    // The limit applies to the resulting length: 40 - 1 + 1 = 40 still fits.
    field.setSelection(0, 1);
    type(QStringLiteral("b"));
    EXPECT_EQ(field.text(), QStringLiteral("b") + QString(39, QLatin1Char('a'))) << "replacing one selected";

    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text().size(), 39) << "deleting is allowed";
    // 39 + 2 = 41 exceeds 40, and the paste is not cut down to the one character that would fit.
    paste(QStringLiteral("cd"));
    EXPECT_EQ(field.text().size(), 39) << "a paste over the limit is refused whole";
}

TEST_F(FilteredField, DigitsOnly) {
    field.setValidCharsInString(QStringLiteral("1234567890"));
    // The keys arrive one at a time, so "a" and "-" are refused singly and the digits between them
    // stay.
    type(QStringLiteral("1a2-3"));
    EXPECT_EQ(field.text(), QStringLiteral("123"));
    EXPECT_TRUE(field.shouldChangeText(0, 1, QString())) << "an empty replacement";
}

TEST_F(FilteredField, ALimitWithoutACharacterSetIsNotEnforced) {
    field.setValidLength(3);
    type(QStringLiteral("abcd"));
    EXPECT_EQ(field.text(), QStringLiteral("abcd"));
}

TEST_F(FilteredField, ARefusedCompositionIsAbandonedAndReported) {
    field.setInvalidCharsInString(QStringLiteral("\r\n"));
    field.setValidLength(5);
    field.setText(QStringLiteral("abc"));
    field.setCursorPosition(3);
    QSignalSpy edited(&field, &QLineEdit::textEdited);

    QInputMethodEvent compose(QStringLiteral("de"), {});
    QApplication::sendEvent(&field, &compose);
    ASSERT_TRUE(field.hasMarkedText()) << "3 + 2 fits";

    // Committing "def" would give 3 + 3 = 6 characters against a limit of 5.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("def"));
    QApplication::sendEvent(&field, &commit);
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_FALSE(field.hasMarkedText());
    EXPECT_TRUE(field.inputMethodQuery(Qt::ImSurroundingText).toString() == QStringLiteral("abc"));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QStringLiteral("abc"));

    // A refused character abandons the composition too, without a report.
    QApplication::sendEvent(&field, &compose);
    QInputMethodEvent withBreak;
    withBreak.setCommitString(QStringLiteral("\n"));
    QApplication::sendEvent(&field, &withBreak);
    EXPECT_FALSE(field.hasMarkedText());
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_EQ(edited.count(), 1);

    // 3 + 2 = 5 fits, so the earlier refusals have left nothing behind that blocks a later commit.
    QInputMethodEvent fits;
    fits.setCommitString(QStringLiteral("de"));
    QApplication::sendEvent(&field, &fits);
    EXPECT_EQ(field.text(), QStringLiteral("abcde"));
}

TEST(FilteredComboBox, SameRuleOnItsLineEdit) {
    VU_FComboBox box;
    box.setValidCharsInString(QStringLiteral("0123456789"));
    box.setValidLength(2);
    box.show();
    // The set refuses "x", then "3" and "4" fail on the limit of 2.
    QTest::keyClicks(box.field(), QStringLiteral("1x234"));
    EXPECT_EQ(box.currentText(), QStringLiteral("12"));
}

}  // namespace
}  // namespace ztq
