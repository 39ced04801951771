/*
 * Builds two dialogs once and reuses them to edit the options of one output at a time. A run
 * stores the output, fills the controls from it, fits the layout to its format and opens the
 * dialog as a modal window. OK copies the controls back into the output, and closing by OK or
 * Cancel lets go of it. Over an open PDF dialog the compression dialog can open as well, with
 * mTmpCompRate_PDF carrying the quality step between them. The page field, stepper and radio
 * buttons follow one another through slots.
 */
#include "FileOptionSettingCntlr.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "FileSettingDialogKit.h"
#include "OutputModel.h"
#include "PageWriterOptions.h"
#include "QmkUtilsMethod.h"
#include "SettingPopUpButtons.h"
#include "VuFilteredFields.h"
#include "VuLayout.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace dialog_kit;

// Made on the first request and kept until terminateFileOptionSettingCntlr; a request after that
// builds a new controller with new dialogs.
std::unique_ptr<FileOptionSettingCntlr> sShared;

constexpr int kFormatPDF = 0;
constexpr int kFormatTIFF = 1;
constexpr int kFormatJPEG = 2;
constexpr int kMargin = 20;

// Widens, never narrows, `window` so that each control's preferred width fits from its
// left side to the margin; the controls in `follow` keep their distance to the right edge.
void widenToFit(QWidget* window, std::initializer_list<QWidget*> fit, std::initializer_list<QWidget*> follow,
                std::initializer_list<QWidget*> stretch) {
    int needed = window->width();
    for (QWidget* w : fit) {
        // A label at x 20 with a preferred width of 400 needs 20 + 400 + 20 = 440, so a window 400
        // wide grows by 40. The largest need wins.
        needed = std::max(needed, w->x() + std::max(w->width(), w->sizeHint().width()) + kMargin);
    }
    const int grow = needed - window->width();
    if (grow <= 0) {
        return;
    }
    window->resize(needed, window->height());
    for (QWidget* w : fit) {
        w->resize(std::max(w->width(), w->sizeHint().width()), w->height());
    }
    for (QWidget* w : follow) {
        w->move(w->x() + grow, w->y());
    }
    // A control that spans the window gets wider instead of moving: its left side stays put and
    // its right side keeps its distance to the edge.
    for (QWidget* w : stretch) {
        w->resize(w->width() + grow, w->height());
    }
}

}  // namespace

// Plain pointers to the controls, which their window deletes as Qt children. The first group lives
// in pdfTiff, the second in comp.
struct FileOptionSettingCntlr::Panels {
    ztq::VuWindow* pdfTiff = nullptr;
    ztq::VuWindow* comp = nullptr;
    QLabel* multiTitle = nullptr;              // 100
    QRadioButton* allPages = nullptr;          // 101
    QRadioButton* partPages = nullptr;         // 102
    ztq::VU_FTextField* pageNum = nullptr;     // 103
    QSpinBox* stepper = nullptr;               // 104
    QCheckBox* pdfA = nullptr;                 // 105
    QLabel* compTitle = nullptr;               // 106
    PDFCompPopUpButton* compType = nullptr;    // 107
    QPushButton* compDetail = nullptr;         // 108
    QCheckBox* addOCR = nullptr;               // 109
    PDFOCRLangPopUpButton* ocrLang = nullptr;  // 110
    QPushButton* cancel = nullptr;             // 111
    QPushButton* ok = nullptr;                 // 112
    QFrame* separate = nullptr;                // _Separate_PdfTiff
    // placeBelowBand subtracts its shift from these and not from the current position, so
    // switching between PDF and TIFF does not add the shifts up.
    int separateY = 0, cancelY = 0, okY = 0;   // as built, below the band

    QLabel* compString = nullptr;       // 200
    QSlider* slider = nullptr;          // 204
    QLabel* comp5 = nullptr;            // 205
    QLabel* comp3 = nullptr;            // 206
    QLabel* comp1 = nullptr;            // 207
    QPushButton* compCancel = nullptr;  // 208
    QPushButton* compOK = nullptr;      // 209

    // initFileOptionWindow shows or hides exactly these. A new PDF-only control must join the
    // list, or it would stay visible over the moved-up buttons in the TIFF dialog.
    std::vector<QWidget*> pdfOnly() const { return {pdfA, compTitle, compType, compDetail, addOCR, ocrLang}; }

    // Both windows are built without a Qt parent, so they are deleted by hand; their controls go
    // with them.
    ~Panels() {
        delete comp;
        delete pdfTiff;
    }
};

// Lays out both windows in their PDF and widest-content form first, then derives the shorter TIFF
// frame, and connects the slots last.
FileOptionSettingCntlr::FileOptionSettingCntlr() : mPanels(std::make_unique<Panels>()) {
    Panels& p = *mPanels;
    p.pdfTiff = new ztq::VuWindow(nullptr, Qt::Dialog);
    p.pdfTiff->resize(400, 288);
    QWidget* c = p.pdfTiff;
    p.multiTitle = place(c, 100, {20, 16, 360, 18}, new QLabel);
    p.allPages = place(c, 101, {30, 42, 340, 22}, new QRadioButton(text("Multi_AllPage")));
    p.partPages = place(c, 102, {30, 68, 150, 22}, new QRadioButton(text("Multi_PartPage")));
    p.pageNum = place(c, 103, {186, 68, 56, 22}, new ztq::VU_FTextField);
    p.stepper = place(c, 104, {244, 67, 20, 24}, new QSpinBox);
    p.compTitle = place(c, 106, {20, 104, 116, 18}, new QLabel(text("Compress_Title")));
    p.compType = place(c, 107, {140, 100, 150, 26}, new PDFCompPopUpButton);
    p.compDetail = place(c, 108, {296, 100, 84, 26}, new QPushButton(text("Compress_DetailBtn")));
    p.pdfA = place(c, 105, {20, 134, 200, 22}, new QCheckBox(text("PDFType_Title")));
    p.addOCR = place(c, 109, {20, 164, 240, 22}, new QCheckBox(text("OCRLang_AddBtn")));
    p.ocrLang = place(c, 110, {40, 190, 220, 26}, new PDFOCRLangPopUpButton);
    p.separate = place(c, -1, {20, 228, 360, 2}, new QFrame);
    p.separate->setFrameShape(QFrame::HLine);
    p.cancel = place(c, 111, {208, 244, 84, 28}, new QPushButton(text("Cancel")));
    p.ok = place(c, 112, {296, 244, 84, 28}, new QPushButton(text("OK")));
    p.ok->setDefault(true);
    p.separateY = p.separate->y();
    p.cancelY = p.cancel->y();
    p.okY = p.ok->y();
    // The group is exclusive: checking one button unchecks the other, so selectCellAtRowMultiRdBtn
    // needs to check just one.
    auto* radios = new QButtonGroup(c);
    radios->addButton(p.allPages);
    radios->addButton(p.partPages);

    p.comp = new ztq::VuWindow(nullptr, Qt::Dialog);
    p.comp->resize(360, 150);
    QWidget* d = p.comp;
    p.compString = place(d, 200, {20, 16, 320, 18}, new QLabel(text("Compress_String")));
    // Step 1 is the best quality: it sits at the right end.
    p.slider = place(d, 204, {30, 44, 300, 24}, new QSlider(Qt::Horizontal));
    p.slider->setRange(1, 4);
    p.slider->setInvertedAppearance(true);
    p.slider->setTickPosition(QSlider::TicksBelow);
    p.slider->setTickInterval(1);
    p.slider->setPageStep(1);
    p.comp1 = place(d, 207, {20, 72, 100, 16}, new QLabel(text("Compress_1_String")));
    p.comp3 = place(d, 206, {130, 72, 100, 16}, new QLabel(text("Compress_3_String")));
    p.comp3->setAlignment(Qt::AlignHCenter);
    p.comp5 = place(d, 205, {240, 72, 100, 16}, new QLabel(text("Compress_5_String")));
    p.comp5->setAlignment(Qt::AlignRight);
    p.compCancel = place(d, 208, {168, 108, 84, 28}, new QPushButton(text("Cancel")));
    p.compOK = place(d, 209, {256, 108, 84, 28}, new QPushButton(text("OK")));
    p.compOK->setDefault(true);

    p.pageNum->setValidCharsInString("1234567890");
    p.pageNum->setValidLength(4);
    // Raising the minimum to 1 moves the stepper off its initial 0 and emits valueChanged. No slot
    // is connected yet; otherwise changeMultiValue would already write a 1 into the page field.
    p.stepper->setRange(kMinPagesPerFile, kMaxPagesPerFile);
    changeMultiRdBtn(nullptr);

    // The PDF-only band: from label 106's top edge down to the separator's.
    const int band = p.separate->y() - p.compTitle->y();
    mInitPdfWinRc = p.pdfTiff->geometry();
    mInitTiffWinRc = mInitPdfWinRc;
    // setTop leaves the bottom edge where it is, so the height shrinks from 288 to 288 - 124 =
    // 164.
    mInitTiffWinRc.setTop(mInitPdfWinRc.top() + band);

    // clicked and textEdited are not emitted by setChecked or setText, so code can fill those
    // controls without re-entering the slots. The stepper's valueChanged does fire on setValue,
    // which is why it is set under a QSignalBlocker.
    QObject::connect(p.allPages, &QRadioButton::clicked, [this] { changeMultiRdBtn(mPanels->allPages); });
    QObject::connect(p.partPages, &QRadioButton::clicked, [this] { changeMultiRdBtn(mPanels->partPages); });
    QObject::connect(p.pageNum, &QLineEdit::textEdited, [this] { controlTextDidChange(); });
    QObject::connect(p.stepper, qOverload<int>(&QSpinBox::valueChanged),
                     [this] { changeMultiValue(mPanels->stepper); });
    QObject::connect(p.pdfA, &QCheckBox::clicked, [this] { changePDFType(mPanels->pdfA); });
    QObject::connect(p.addOCR, &QCheckBox::clicked, [this] { changeAddOCR(mPanels->addOCR); });
    QObject::connect(p.compDetail, &QPushButton::clicked,
                     [this] { runModalCompSetting(mPanels->compDetail); });
    QObject::connect(p.cancel, &QPushButton::clicked, [this] { closePdfTiffSetting(mPanels->cancel); });
    QObject::connect(p.ok, &QPushButton::clicked, [this] { closePdfTiffSetting(mPanels->ok); });
    QObject::connect(p.compCancel, &QPushButton::clicked, [this] { closeCompSetting(mPanels->compCancel); });
    QObject::connect(p.compOK, &QPushButton::clicked, [this] { closeCompSetting(mPanels->compOK); });
}

FileOptionSettingCntlr::~FileOptionSettingCntlr() = default;

FileOptionSettingCntlr* FileOptionSettingCntlr::sharedFileOptionSettingCntlr() {
    if (!sShared) {
        sShared.reset(new FileOptionSettingCntlr);
    }
    return sShared.get();
}

// Deletes the dialogs too, so the controller and panel pointers handed out earlier become invalid.
void FileOptionSettingCntlr::terminateFileOptionSettingCntlr() {
    sShared.reset();
}

ztq::VuWindow* FileOptionSettingCntlr::pdfTiffSettingPanel() const {
    return mPanels->pdfTiff;
}

ztq::VuWindow* FileOptionSettingCntlr::compSettingPanel() const {
    return mPanels->comp;
}

// The output is stored before the two init calls because both read it. It stays held while the
// dialog is open, for the close handlers to write to and release.
void FileOptionSettingCntlr::runModalFileOptionSetting(QWidget* parent, std::shared_ptr<OutputModel> output) {
    if (parent == nullptr || !output) {
        return;
    }
    Panels& p = *mPanels;
    mTmpFileOptionOutputModel = std::move(output);
    mParent = parent;
    initFileOptionWindow();
    initFileOptionCntlr();
    QWidget* dialog = nullptr;
    switch (mTmpFileOptionOutputModel->fileFormatType()) {
        case kFormatJPEG:
            adjustLayoutInComp();
            dialog = p.comp;
            break;
        case kFormatTIFF:
            adjustLayoutInTIFF();
            dialog = p.pdfTiff;
            break;
        case kFormatPDF:
            adjustLayoutInPDF();
            dialog = p.pdfTiff;
            break;
        default:
            // No options: no dialog is open, so none edits the output.
            mTmpFileOptionOutputModel.reset();
            return;
    }
    // Comes after the layout step, since widening changes the size that is centred.
    VU_Func::windowPositionAdjustment(dialog, parent, VU_Func::kAlignCenter);
    ztq::VuWindow::beginModalWindow(dialog, parent, true, {}, makeKeyAgain(parent));
}

// Brings the PDF/TIFF dialog to the format's height and contents. JPEG returns early because its
// dialog has a single form.
void FileOptionSettingCntlr::initFileOptionWindow() {
    Panels& p = *mPanels;
    const int format = mTmpFileOptionOutputModel->fileFormatType();
    if (format != kFormatPDF && format != kFormatTIFF) {
        return;
    }
    const bool pdf = format == kFormatPDF;
    for (QWidget* w : p.pdfOnly()) {
        w->setVisible(pdf);
    }
    const QRect frame = pdf ? mInitPdfWinRc : mInitTiffWinRc;
    p.pdfTiff->resize(frame.size());
    // For TIFF the shift is 288 - 164 = 124: the separator goes from 228 to 104 and the buttons
    // from 244 to 120, which leaves the same 16 below the buttons as for PDF.
    placeBelowBand(pdf ? 0 : mInitPdfWinRc.height() - mInitTiffWinRc.height());
}

void FileOptionSettingCntlr::placeBelowBand(int shift) {
    Panels& p = *mPanels;
    p.separate->move(p.separate->x(), p.separateY - shift);
    p.cancel->move(p.cancel->x(), p.cancelY - shift);
    p.ok->move(p.ok->x(), p.okY - shift);
}

void FileOptionSettingCntlr::initFileOptionCntlr() {
    Panels& p = *mPanels;
    const OutputModel& o = *mTmpFileOptionOutputModel;
    // The field shows the stored count as it is, the stepper gets it clamped: a stored 0 reads 0
    // beside a stepper at 1. Unblocked, a changed stepper would run changeMultiValue, which
    // rewrites the field and selects partPages over the row set just before.
    auto showPages = [&p](int pages) {
        p.pageNum->setText(QString::number(pages));
        const QSignalBlocker block(p.stepper);
        p.stepper->setValue(clampPagesPerFile(pages));
    };
    switch (o.fileFormatType()) {
        case kFormatJPEG: {
            p.comp->setWindowTitle(text("JPEG_WindowTitle"));
            const QSignalBlocker block(p.slider);
            p.slider->setValue(o.compRate_JPEG());
            break;
        }
        case kFormatTIFF:
            p.pdfTiff->setWindowTitle(text("TIFF_WindowTitle"));
            p.multiTitle->setText(text("Multi_TIFF_Title"));
            selectCellAtRowMultiRdBtn(o.fileOp_MultiType_TIFF());
            showPages(o.multiPageNum_TIFF());
            break;
        case kFormatPDF: {
            p.pdfTiff->setWindowTitle(text("PDF_WindowTitle"));
            p.comp->setWindowTitle(text("Comp_WindowTitle"));
            p.multiTitle->setText(text("Multi_PDF_Title"));
            selectCellAtRowMultiRdBtn(o.fileOp_MultiType_PDF());
            showPages(o.multiPageNum_PDF());
            // Must be set before the language list is rebuilt below, because the rebuild reads
            // this check box.
            p.pdfA->setChecked(o.isPDFA());
            p.compType->selectItemWithTag(o.fileOp_CompType());
            // Kept apart from the slider, which limits values to 1 to 4: unless the compression
            // dialog is confirmed, OK writes back the stored step unchanged.
            mTmpCompRate_PDF = o.compRate_PDF();
            {
                const QSignalBlocker block(p.slider);
                p.slider->setValue(mTmpCompRate_PDF);
            }
            p.addOCR->setChecked(o.isAddOCR());
            // The pop-up may still be enabled from the last run; with OCR text off its
            // list must stay complete.
            p.ocrLang->setEnabled(o.isAddOCR());
            updateOCRLangCntlrWithOCRLangType(o.fileOp_OCRLangType());
            // Sets the final enabled state; with OCR on it rebuilds the list once more around the
            // language just selected.
            updateOCRCntlr(o.isAddOCR());
            break;
        }
        default:
            break;
    }
}

void FileOptionSettingCntlr::adjustLayoutInPDF() {
    Panels& p = *mPanels;
    widenToFit(p.pdfTiff, {p.multiTitle, p.allPages, p.pdfA, p.addOCR}, {p.cancel, p.ok, p.compDetail},
               {p.separate});
}

// Measures just the labels TIFF shows, so a long PDF/A or OCR label does not widen a dialog that
// hides it.
void FileOptionSettingCntlr::adjustLayoutInTIFF() {
    Panels& p = *mPanels;
    widenToFit(p.pdfTiff, {p.multiTitle, p.allPages}, {p.cancel, p.ok, p.compDetail}, {p.separate});
}

// The compression window keeps its new width between runs, so the next call finds that the text
// fits and moves nothing.
void FileOptionSettingCntlr::adjustLayoutInComp() {
    Panels& p = *mPanels;
    widenToFit(p.comp, {p.compString}, {p.compCancel, p.compOK, p.comp5}, {p.slider});
}

// Any row from 1 up means partPages, while 0 and negative values mean allPages. A stored 2
// therefore comes back from selectedRowMultiRdBtn as 1.
void FileOptionSettingCntlr::selectCellAtRowMultiRdBtn(int row) {
    Panels& p = *mPanels;
    if (row >= 1) {
        p.partPages->setChecked(true);
    } else {
        p.allPages->setChecked(true);
    }
}

int FileOptionSettingCntlr::selectedRowMultiRdBtn() const {
    const Panels& p = *mPanels;
    return p.partPages->isChecked() && !p.allPages->isChecked() ? 1 : 0;
}

void FileOptionSettingCntlr::selectChangeRdBtn() {
    selectCellAtRowMultiRdBtn(1);
}

// A null sender selects allPages, which the constructor uses for the initial state.
void FileOptionSettingCntlr::changeMultiRdBtn(QWidget* sender) {
    selectCellAtRowMultiRdBtn(sender != nullptr && sender == mPanels->partPages ? 1 : 0);
}

// Typing a count implies partPages, so the button is chosen before the number is taken over.
void FileOptionSettingCntlr::controlTextDidChange() {
    selectChangeRdBtn();
    changeMultiValue(mPanels->pageNum);
}

// Copies the count from the control that changed to the other one, clamped. Emptying the field
// gives toInt() 0, which becomes 1, and the field then shows 1. An unknown sender changes nothing.
void FileOptionSettingCntlr::changeMultiValue(QWidget* sender) {
    Panels& p = *mPanels;
    int pages = 0;
    if (sender == p.pageNum) {
        pages = clampPagesPerFile(p.pageNum->text().toInt());
    } else if (sender == p.stepper) {
        pages = clampPagesPerFile(p.stepper->value());
    } else {
        return;
    }
    const QString shown = QString::number(pages);
    // Skipped when the text is already right, because setText would move the cursor to the end
    // while the user is typing.
    if (p.pageNum->text() != shown) {
        p.pageNum->setText(shown);
    }
    {
        const QSignalBlocker block(p.stepper);
        p.stepper->setValue(pages);
    }
    // For typed text controlTextDidChange has already chosen the button.
    if (sender == p.stepper) {
        selectChangeRdBtn();
    }
}

// Switching OCR off leaves the list and its selection alone, so the language is still there when
// OCR is switched on again.
void FileOptionSettingCntlr::updateOCRCntlr(bool enabled) {
    mPanels->ocrLang->setEnabled(enabled);
    if (enabled) {
        updateOCRLangCntlr();
    }
}

// Rebuilds the list around the current selection and falls back to tag 2 when nothing is selected.
void FileOptionSettingCntlr::updateOCRLangCntlr() {
    updateOCRLangCntlrWithOCRLangType(mPanels->ocrLang->selectedTag().value_or(2));
}

void FileOptionSettingCntlr::updateOCRLangCntlrWithOCRLangType(int ocrLangType) {
    mPanels->ocrLang->remakeMenuList(mPanels->pdfA->isChecked(), ocrLangType);
}

// The PDF/A state is an input of the language list, so a toggle rebuilds it.
void FileOptionSettingCntlr::changePDFType(QWidget* /*sender*/) {
    updateOCRLangCntlr();
}

void FileOptionSettingCntlr::changeAddOCR(QWidget* /*sender*/) {
    updateOCRCntlr(mPanels->addOCR->isChecked());
}

// Opens over the PDF dialog, which becomes key again afterwards. The output stays untouched and
// held.
void FileOptionSettingCntlr::runModalCompSetting(QWidget* /*sender*/) {
    Panels& p = *mPanels;
    {
        const QSignalBlocker block(p.slider);
        // Reloaded on each opening, so a slider position dropped with Cancel does not reappear.
        p.slider->setValue(mTmpCompRate_PDF);
    }
    adjustLayoutInComp();
    VU_Func::windowPositionAdjustment(p.comp, p.pdfTiff, VU_Func::kAlignCenter);
    ztq::VuWindow::beginModalWindow(p.comp, p.pdfTiff, true, {}, makeKeyAgain(p.pdfTiff));
}

// One handler for two uses. For PDF, OK just updates the pending step and the output stays held
// for the dialog below; for JPEG, OK writes to the output directly.
void FileOptionSettingCntlr::closeCompSetting(QWidget* sender) {
    Panels& p = *mPanels;
    if (mTmpFileOptionOutputModel) {
        const int format = mTmpFileOptionOutputModel->fileFormatType();
        if (sender == p.compOK) {
            if (format == kFormatPDF) {
                mTmpCompRate_PDF = p.slider->value();
            } else if (format == kFormatJPEG) {
                mTmpFileOptionOutputModel->setCompRate_JPEG(p.slider->value());
            }
        }
        // As JPEG's own dialog this is the end of the run, by OK or Cancel, so the output is
        // released.
        if (format == kFormatJPEG) {
            mTmpFileOptionOutputModel.reset();
        }
    }
    clearFocusIn(p.comp);
    ztq::VuWindow::endModalWindow(p.comp);
}

// Writes the controls to the output for OK and discards them otherwise. The pending quality step
// needs no reset on Cancel, since the next PDF run loads it afresh.
void FileOptionSettingCntlr::closePdfTiffSetting(QWidget* sender) {
    Panels& p = *mPanels;
    if (sender == p.ok && mTmpFileOptionOutputModel) {
        OutputModel& o = *mTmpFileOptionOutputModel;
        const int multiType = selectedRowMultiRdBtn();
        // Stored even when allPages is chosen, so the number is kept for a later switch to
        // partPages.
        const int pages = p.pageNum->text().toInt();
        if (o.fileFormatType() == kFormatTIFF) {
            o.setFileOp_MultiType_TIFF(multiType);
            o.setMultiPageNum_TIFF(pages);
        } else if (o.fileFormatType() == kFormatPDF) {
            o.setFileOp_MultiType_PDF(multiType);
            o.setMultiPageNum_PDF(pages);
            o.setIsPDFA(p.pdfA->isChecked());
            // With no item selected the output keeps its present value; the language below is
            // treated the same way.
            o.setFileOp_CompType(p.compType->selectedTag().value_or(o.fileOp_CompType()));
            o.setCompRate_PDF(mTmpCompRate_PDF);
            o.setIsAddOCR(p.addOCR->isChecked());
            o.setFileOp_OCRLangType(p.ocrLang->selectedTag().value_or(o.fileOp_OCRLangType()));
        }
    }
    // Released after the block above, whose reference points into this object.
    mTmpFileOptionOutputModel.reset();
    clearFocusIn(p.pdfTiff);
    ztq::VuWindow::endModalWindow(p.pdfTiff);
}

}  // namespace qmk
