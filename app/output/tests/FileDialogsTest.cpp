// The naming dialog and the file-option dialogs offscreen, driven through their widgets.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileNameSettingCntlr.h"
#include "FileOptionSettingCntlr.h"
#include "OutputModel.h"
#include "RecordingAlert.h"
#include "SettingPopUpButtons.h"
#include "TestAppBundle.h"
#include "VuFilteredFields.h"
#include "VuWindow.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "uikit/ViewTags.h"

using namespace qmk;
using qmk::test::RecordingAlert;

namespace {

// Runs the real dialogs over a shown parent window and works them through widgets looked up by
// tag. The controllers, the clock and the alert hooks are reached through static calls and outlive
// a test, so SetUp installs a known state and TearDown undoes it. A test fills an OutputModel,
// opens a dialog on it, changes widgets, then clicks OK or Cancel and checks what reached the
// model.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Titles such as PDF_WindowTitle are left out of this table, and the tests below expect
        // the key itself as the window title.
        bundle.setStrings({{"OK", "OK"},
                           {"Cancel", "Cancel"},
                           {"Error", "Error"},
                           {"Err_NonFileNameOnlyNum", "Name besides the number."},
                           {"Err_NotCreatePdfAFromOCRLang", "No PDF/A for %@."},
                           {"OCRLang_zhCn", "Chinese (Simplified)"},
                           {"OCRLang_Eng", "English"}});
        bundle.install();
        // This recorder takes the place of the alert box, so a refused OK doesn't wait for a user,
        // and runs() shows how many alerts came up and with what text.
        alert = RecordingAlert::installVuAlert();
        RecordingAlert::installPlain();
        parent = std::make_unique<ztq::VuWindow>();
        parent->setGeometry(100, 100, 800, 600);
        parent->show();
        // A fixed time makes the name preview predictable: it appears as 20150304050607.
        FileNameSettingCntlr::setClock([] { return FileNameDateTime{2015, 3, 4, 5, 6, 7}; });
    }
    // The controllers are ended while the parent window their dialogs were opened over still
    // exists. Setting a null clock brings back the real time for later tests.
    void TearDown() override {
        FileNameSettingCntlr::terminateFileNameSettingCntlr();
        FileOptionSettingCntlr::terminateFileOptionSettingCntlr();
        FileNameSettingCntlr::setClock(nullptr);
        parent.reset();
        RecordingAlert::resetAlerts();
    }

    // EXPECT is used because a fatal assertion can't stand in a function that returns a value. The
    // tag in the message tells which widget was missing.
    template <class W>
    static W* at(QWidget* window, int tag) {
        auto* w = ztq::viewWithTag<W>(window, tag);
        EXPECT_NE(w, nullptr) << tag;
        return w;
    }
    // The condition never holds, so the wait runs its full 20 ms. Tests call this after closing a
    // dialog and before checking that it is gone or opening the next one.
    static void settle() {
        ztq::test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // What the field editor hands over when the user changes the text.
    static void edit(QLineEdit* field, const QString& s) {
        field->setText(s);
        // QLineEdit sends textEdited for user input but not for setText, so the signal is sent by
        // hand.
        emit field->textEdited(s);
    }
    // Selecting an item from code doesn't send activated, so that signal is sent by hand as well.
    // Items are picked by tag, not by position. A failed ASSERT here leaves this helper but not
    // the calling test.
    static void choose(QComboBox* popup, int tag) {
        auto* button = static_cast<SettingPopUpButton*>(popup);
        ASSERT_TRUE(button->selectItemWithTag(tag));
        emit popup->activated(popup->currentIndex());
    }

    qmk::test::TestAppBundle bundle;
    std::shared_ptr<RecordingAlert> alert;
    std::unique_ptr<ztq::VuWindow> parent;
};

// Digit type 2 means three digits, so the start number 25 shows as 025 in the preview.
std::shared_ptr<OutputModel> namingOutput() {
    auto o = std::make_shared<OutputModel>();
    o->setFreeFileName("Invoice");
    o->setIsAddDateTime(true);
    o->setDateTimeType(0);
    o->setIsAddNumber(true);
    o->setDigitType(2);
    o->setStartNum(25);
    return o;
}

}  // namespace

TEST_F(FileDialogs, NamingStartNumberIsClampedAndPadded) {
    auto* cntlr = FileNameSettingCntlr::sharedFileNameSettingCntlr();
    auto output = namingOutput();
    // The call returns with the dialog still open, which is what lets the test go on to drive the
    // widgets.
    cntlr->runModalFileNameSetting(parent.get(), output);
    QWidget* panel = cntlr->fileNameSettingPanel();
    ASSERT_TRUE(panel->isVisible());
    auto* field = at<ztq::VU_FTextField>(panel, 106);
    auto* digits = at<QComboBox>(panel, 105);
    auto* preview = at<QLineEdit>(panel, 101);
    // The field shows the bare number; the padding to three digits appears in the preview.
    EXPECT_EQ(field->text(), "25");
    EXPECT_EQ(preview->text(), "Invoice20150304050607_025.pdf");

    // Three digits to one: 25 becomes 9, and the field takes one character.
    choose(digits, 0);
    EXPECT_EQ(field->text(), "9");
    EXPECT_EQ(field->filter().validLength(), 1);
    EXPECT_EQ(preview->text(), "Invoice20150304050607_9.pdf");

    // With two digits 123 is over the limit and becomes 99, and 0 is raised to 1, the smallest
    // start number.
    choose(digits, 1);
    edit(field, "123");
    EXPECT_EQ(field->text(), "99");
    edit(field, "0");
    EXPECT_EQ(field->text(), "1");

    // Zeros typed in front stay while typing and go when editing ends.
    choose(digits, 2);
    // The cursor goes in front of the 7, so the typed zeros give 007, which still fits three
    // digits.
    field->setText("7");
    field->setFocus();
    field->setCursorPosition(0);
    QTest::keyClicks(field, "00");
    EXPECT_EQ(field->text(), "007");
    // No key or focus change ends the editing here, so the signal is sent by hand.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), "7");

    // 109 is OK. It writes the number 7 without its zeros and lets go of the output, so the
    // temporary model is null afterwards.
    QTest::mouseClick(at<QPushButton>(panel, 109), Qt::LeftButton);
    EXPECT_EQ(output->digitType(), 2);
    EXPECT_EQ(output->startNum(), 7);
    EXPECT_EQ(cntlr->tmpFileNameOutputModel(), nullptr);
}

TEST_F(FileDialogs, NamingOKChecksFirstAndCancelWritesNothing) {
    auto* cntlr = FileNameSettingCntlr::sharedFileNameSettingCntlr();
    auto output = namingOutput();
    // With an empty name the date and the counter have to carry the file name, and the counter
    // alone is refused.
    output->setFreeFileName("");
    cntlr->runModalFileNameSetting(parent.get(), output);
    QWidget* panel = cntlr->fileNameSettingPanel();
    auto* date = at<QCheckBox>(panel, 102);
    auto* order = at<QComboBox>(panel, 103);

    QTest::mouseClick(date, Qt::LeftButton);  // off: only the counter is left
    EXPECT_FALSE(order->isEnabled());
    QTest::mouseClick(at<QPushButton>(panel, 109), Qt::LeftButton);
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Name besides the number.");
    EXPECT_TRUE(panel->isVisible());
    // After the refusal the dialog stays open on the same output, so the user can correct the
    // values and press OK again.
    EXPECT_EQ(cntlr->tmpFileNameOutputModel(), output);
    EXPECT_TRUE(output->isAddDateTime()) << "nothing written on a failed check";

    QTest::mouseClick(at<QCheckBox>(panel, 104), Qt::LeftButton);  // counter off too
    EXPECT_FALSE(at<QComboBox>(panel, 105)->isEnabled());
    EXPECT_FALSE(at<QWidget>(panel, 106)->isEnabled());
    // 108 is Cancel. Both boxes are off in the dialog by now, but the output still has both on,
    // and the shield over the parent goes away.
    QTest::mouseClick(at<QPushButton>(panel, 108), Qt::LeftButton);
    settle();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(output->isAddDateTime());
    EXPECT_TRUE(output->isAddNumber());
    EXPECT_EQ(ztq::VuWindow::shieldWindow(parent.get()), nullptr);

    // A name check that passes writes the dialog's values.
    output->setFreeFileName("Scan");
    // The same panel is used again and filled from the output. The date box is therefore on once
    // more, and the next click turns it off.
    cntlr->runModalFileNameSetting(parent.get(), output);
    QTest::mouseClick(date, Qt::LeftButton);
    // The order pop-up is disabled while the date is off, but its choice is still written on OK.
    choose(order, 1);
    QTest::mouseClick(at<QPushButton>(panel, 109), Qt::LeftButton);
    EXPECT_EQ(alert->runs().size(), 1u);
    EXPECT_FALSE(output->isAddDateTime());
    EXPECT_EQ(output->dateTimeType(), 1);

    // A null parent or a null output starts no run, so no temporary model is left behind.
    cntlr->runModalFileNameSetting(nullptr, output);
    cntlr->runModalFileNameSetting(parent.get(), nullptr);
    EXPECT_EQ(cntlr->tmpFileNameOutputModel(), nullptr);
}

TEST_F(FileDialogs, PagesFieldAndStepperMirrorEachOther) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    auto output = std::make_shared<OutputModel>();
    cntlr->runModalFileOptionSetting(parent.get(), output);
    QWidget* panel = cntlr->pdfTiffSettingPanel();
    auto* field = at<ztq::VU_FTextField>(panel, 103);
    auto* stepper = at<QSpinBox>(panel, 104);
    auto* all = at<QRadioButton>(panel, 101);
    auto* split = at<QRadioButton>(panel, 102);
    EXPECT_TRUE(all->isChecked());

    field->setFocus();
    // With everything selected the typed 0 replaces the old number. It is raised to 1, and editing
    // the field also moves the choice from all pages to split.
    field->selectAll();
    QTest::keyClicks(field, "0");
    EXPECT_EQ(field->text(), "1");
    EXPECT_TRUE(split->isChecked());

    // Going back to all pages first makes the later check on the split button meaningful.
    QTest::mouseClick(all, Qt::LeftButton);
    field->clear();
    QTest::keyClicks(field, "99999");
    EXPECT_EQ(field->text(), "9999");
    EXPECT_EQ(stepper->value(), 9999);
    EXPECT_TRUE(split->isChecked());

    QTest::mouseClick(all, Qt::LeftButton);
    // QSpinBox sends valueChanged for setValue too, so this acts like a step by the user.
    stepper->setValue(12);
    EXPECT_EQ(field->text(), "12");
    EXPECT_TRUE(split->isChecked());

    QTest::mouseClick(at<QPushButton>(panel, 112), Qt::LeftButton);
    // 1 stands for split here. PDF and TIFF keep separate page counts, so the TIFF count stays at
    // 1.
    EXPECT_EQ(output->fileOp_MultiType_PDF(), 1);
    EXPECT_EQ(output->multiPageNum_PDF(), 12);
    EXPECT_EQ(output->multiPageNum_TIFF(), 1);
    EXPECT_EQ(cntlr->tmpFileOptionOutputModel(), nullptr);
}

TEST_F(FileDialogs, TiffHidesThePdfBandAndPdfShowsItAgain) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    QWidget* panel = cntlr->pdfTiffSettingPanel();
    // Both frame heights are known before the first run.
    EXPECT_LT(cntlr->initTiffWinRc().height(), cntlr->initPdfWinRc().height());
    auto tiff = std::make_shared<OutputModel>();
    tiff->setFileFormatType(1);
    tiff->setFileOp_MultiType_TIFF(1);
    tiff->setMultiPageNum_TIFF(4);
    cntlr->runModalFileOptionSetting(parent.get(), tiff);
    // Tags 105 to 110 are the controls that only the PDF dialog shows. isHidden tests the widget's
    // own hidden state, whereas isVisible would also be false because of a hidden window.
    for (int tag = 105; tag <= 110; ++tag) {
        EXPECT_TRUE(at<QWidget>(panel, tag)->isHidden()) << tag;
    }
    EXPECT_EQ(panel->height(), cntlr->initTiffWinRc().height());
    EXPECT_EQ(panel->windowTitle(), "TIFF_WindowTitle");
    EXPECT_TRUE(at<QRadioButton>(panel, 102)->isChecked());
    EXPECT_EQ(at<QLineEdit>(panel, 103)->text(), "4");
    // The buttons moved up with the band gone, inside the shorter frame.
    EXPECT_LE(at<QWidget>(panel, 112)->geometry().bottom(), panel->height());
    QTest::mouseClick(at<QPushButton>(panel, 111), Qt::LeftButton);
    settle();

    // A new OutputModel opens as PDF with all pages, so the split choice of the TIFF run must not
    // linger in the shared panel.
    cntlr->runModalFileOptionSetting(parent.get(), std::make_shared<OutputModel>());
    for (int tag = 105; tag <= 110; ++tag) {
        EXPECT_FALSE(at<QWidget>(panel, tag)->isHidden()) << tag;
    }
    EXPECT_EQ(panel->height(), cntlr->initPdfWinRc().height());
    EXPECT_EQ(panel->windowTitle(), "PDF_WindowTitle");
    EXPECT_TRUE(at<QRadioButton>(panel, 101)->isChecked());
    QTest::mouseClick(at<QPushButton>(panel, 111), Qt::LeftButton);
}

TEST_F(FileDialogs, PdfQualityWaitsForThePdfDialogsOK) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    QWidget* pdf = cntlr->pdfTiffSettingPanel();
    QWidget* comp = cntlr->compSettingPanel();
    auto output = std::make_shared<OutputModel>();
    // The first pass cancels the PDF dialog and the second confirms it, on the same output.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        cntlr->runModalFileOptionSetting(parent.get(), output);
        QTest::mouseClick(at<QPushButton>(pdf, 108), Qt::LeftButton);
        ASSERT_TRUE(comp->isVisible());
        // The quality dialog is stacked on the PDF dialog, not directly on the parent window.
        EXPECT_EQ(ztq::VuWindow::behindWindow(comp), pdf);
        // In the second pass this also shows that the 1 chosen in the cancelled run was dropped
        // and the slider was loaded from the output again.
        EXPECT_EQ(at<QSlider>(comp, 204)->value(), 3);
        at<QSlider>(comp, 204)->setValue(1);
        QTest::mouseClick(at<QPushButton>(comp, 209), Qt::LeftButton);
        // OK in the quality dialog moves the value only as far as the controller's temporary rate.
        // The output changes when the PDF dialog's own OK, tag 112, is clicked; 111 is Cancel.
        EXPECT_EQ(cntlr->tmpCompRate_PDF(), 1);
        EXPECT_EQ(output->compRate_PDF(), 3);
        QTest::mouseClick(at<QPushButton>(pdf, confirm ? 112 : 111), Qt::LeftButton);
        settle();
        EXPECT_EQ(output->compRate_PDF(), confirm ? 1 : 3);
        if (!confirm) {
            output->setCompRate_PDF(3);
        }
    }
}

TEST_F(FileDialogs, JpegQualityIsWrittenByItsOwnOK) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    QWidget* comp = cntlr->compSettingPanel();
    auto output = std::make_shared<OutputModel>();
    // Format 2 opens the quality dialog directly, with no PDF dialog behind it to confirm later.
    output->setFileFormatType(2);
    for (const bool confirm : {false, true}) {
        cntlr->runModalFileOptionSetting(parent.get(), output);
        ASSERT_TRUE(comp->isVisible());
        EXPECT_FALSE(cntlr->pdfTiffSettingPanel()->isVisible());
        EXPECT_EQ(comp->windowTitle(), "JPEG_WindowTitle");
        at<QSlider>(comp, 204)->setValue(2);
        // 209 is OK and 208 is Cancel. Either one ends the run and releases the output, but only
        // OK writes, and only to the JPEG rate.
        QTest::mouseClick(at<QPushButton>(comp, confirm ? 209 : 208), Qt::LeftButton);
        EXPECT_EQ(output->compRate_JPEG(), confirm ? 2 : 3);
        EXPECT_EQ(output->compRate_PDF(), 3);
        EXPECT_EQ(cntlr->tmpFileOptionOutputModel(), nullptr);
        settle();
    }
}

TEST_F(FileDialogs, PdfALimitsTheOcrLanguagesOnlyWithOcrOn) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    QWidget* pdf = cntlr->pdfTiffSettingPanel();
    auto* lang = static_cast<PDFOCRLangPopUpButton*>(at<QComboBox>(pdf, 110));
    auto output = std::make_shared<OutputModel>();
    // Tag 8 is Simplified Chinese, which PDF/A can't be combined with here.
    output->setFileOp_OCRLangType(8);

    output->setIsAddOCR(true);
    cntlr->runModalFileOptionSetting(parent.get(), output);
    EXPECT_EQ(lang->selectedTag(), 8);
    // 105 is the PDF/A box. With OCR on, the click raises the alert, cuts the language list from
    // 13 entries to 7 and moves the selection to tag 2.
    QTest::mouseClick(at<QCheckBox>(pdf, 105), Qt::LeftButton);
    ASSERT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "No PDF/A for Chinese (Simplified).");
    EXPECT_EQ(lang->selectedTag(), 2);
    EXPECT_EQ(lang->count(), 7);
    QTest::mouseClick(at<QPushButton>(pdf, 112), Qt::LeftButton);
    EXPECT_TRUE(output->isPDFA());
    EXPECT_EQ(output->fileOp_OCRLangType(), 2);
    settle();

    output->setIsPDFA(false);
    output->setIsAddOCR(false);
    output->setFileOp_OCRLangType(8);
    cntlr->runModalFileOptionSetting(parent.get(), output);
    EXPECT_FALSE(lang->isEnabled());
    // With OCR off the same click changes neither the list nor the selection, and no second alert
    // appears.
    QTest::mouseClick(at<QCheckBox>(pdf, 105), Qt::LeftButton);
    EXPECT_EQ(alert->runs().size(), 1u);
    EXPECT_EQ(lang->count(), 13);
    EXPECT_EQ(lang->selectedTag(), 8);
    // 109 is the OCR box. Turning it on applies the limit that was held back, since PDF/A is
    // already on.
    QTest::mouseClick(at<QCheckBox>(pdf, 109), Qt::LeftButton);
    EXPECT_TRUE(lang->isEnabled());
    EXPECT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(lang->selectedTag(), 2);
    EXPECT_EQ(lang->count(), 7);
    QTest::mouseClick(at<QPushButton>(pdf, 111), Qt::LeftButton);
    EXPECT_FALSE(output->isPDFA());
    EXPECT_EQ(output->fileOp_OCRLangType(), 8);
    settle();

    // Opening with PDF/A on and OCR text off after a run that left the pop-up enabled.
    output->setIsPDFA(true);
    // Cancel left OCR off in the output, while the panel last stood with OCR on and 7 languages.
    // The run must go by the output and not by the old widget state: the list is back at 13, tag 8
    // is selected and no alert is added.
    cntlr->runModalFileOptionSetting(parent.get(), output);
    EXPECT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(lang->count(), 13);
    EXPECT_EQ(lang->selectedTag(), 8);
    QTest::mouseClick(at<QPushButton>(pdf, 111), Qt::LeftButton);
}

TEST_F(FileDialogs, NothingOpensForPngOrWithoutParentOrOutput) {
    auto* cntlr = FileOptionSettingCntlr::sharedFileOptionSettingCntlr();
    auto png = std::make_shared<OutputModel>();
    // Format 3 is PNG, which has no options to set.
    png->setFileFormatType(3);
    cntlr->runModalFileOptionSetting(parent.get(), png);
    cntlr->runModalFileOptionSetting(nullptr, std::make_shared<OutputModel>());
    cntlr->runModalFileOptionSetting(parent.get(), nullptr);
    // The wait gives a dialog that opens late the chance to show up before the checks.
    settle();
    EXPECT_FALSE(cntlr->pdfTiffSettingPanel()->isVisible());
    EXPECT_FALSE(cntlr->compSettingPanel()->isVisible());
    EXPECT_EQ(cntlr->tmpFileOptionOutputModel(), nullptr);
    EXPECT_EQ(ztq::VuWindow::shieldWindow(parent.get()), nullptr);
}
