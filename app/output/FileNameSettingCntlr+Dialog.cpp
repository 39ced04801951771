// The naming dialog: a modal child of the setting window over one output's date-time and
// counter parts.
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <exception>

#include "FileNameSettingCntlr.h"
#include "FileSettingDialogKit.h"
#include "OutputModel.h"
#include "QmkUtilsMethod.h"
#include "SettingPopUpButtons.h"
#include "VU_Message.h"
#include "VuFilteredFields.h"
#include "VuLayout.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace dialog_kit;

// The one dialog instance, created on first request and kept between openings. Pointers handed out
// earlier are invalid once terminateFileNameSettingCntlr has reset it.
std::unique_ptr<FileNameSettingCntlr> sShared;

double textWidth(const QWidget* w, const QString& s) {
    return QFontMetricsF(w->font()).horizontalAdvance(s);
}

// Popup tags count from 0, so tag 3 means four digits; with nothing selected the result is one
// digit.
int digitsOf(const SettingPopUpButton* popup) {
    return popup->selectedTag().value_or(0) + 1;
}

}  // namespace

struct FileNameSettingCntlr::Panel {
    ztq::VuWindow* window = nullptr;
    QLabel* title = nullptr;                       // 100
    QLineEdit* preview = nullptr;                  // 101
    QCheckBox* dateTime = nullptr;                 // 102
    FileNameDateTimePopUpButton* order = nullptr;  // 103
    QCheckBox* number = nullptr;                   // 104
    FileNameNumberPopUpButton* digits = nullptr;   // 105
    ztq::VU_FTextField* startNum = nullptr;        // 106
    QLabel* subStr = nullptr;                      // 107
    QPushButton* cancel = nullptr;                 // 108
    QPushButton* ok = nullptr;                     // 109

    // Only the window is deleted here; the other pointers are borrowed and must not be used after
    // it.
    ~Panel() { delete window; }
};

FileNameSettingCntlr::FileNameSettingCntlr() : mPanel(std::make_unique<Panel>()) {
    Panel& p = *mPanel;
    p.window = new ztq::VuWindow(nullptr, Qt::Dialog);
    p.window->setWindowTitle(text("FileName_WindowTitle"));
    p.window->resize(360, 220);
    QWidget* c = p.window;
    p.title = place(c, 100, {20, 16, 320, 18}, new QLabel(text("FileName_Title")));
    p.preview = place(c, 101, {20, 40, 320, 24}, new QLineEdit);
    p.preview->setReadOnly(true);
    p.dateTime = place(c, 102, {20, 76, 150, 22}, new QCheckBox(text("DateTime_CheckBtn")));
    p.order = place(c, 103, {180, 74, 160, 26}, new FileNameDateTimePopUpButton);
    p.number = place(c, 104, {20, 108, 150, 22}, new QCheckBox(text("NumberAdd_CheckBtn")));
    p.digits = place(c, 105, {40, 134, 110, 26}, new FileNameNumberPopUpButton);
    p.startNum = place(c, 106, {158, 136, 70, 22}, new ztq::VU_FTextField);
    p.startNum->setValidCharsInString("1234567890");
    p.subStr = place(c, 107, {236, 138, 104, 18}, new QLabel(text("NumberAdd_SubStr")));
    p.cancel = place(c, 108, {168, 178, 84, 28}, new QPushButton(text("Cancel")));
    p.ok = place(c, 109, {256, 178, 84, 28}, new QPushButton(text("OK")));
    p.ok->setDefault(true);

    // clicked and activated fire for user actions only, so initFileNameCntlr can set the boxes and
    // popups without running these handlers on a half-filled dialog. The lambdas capture `this`,
    // which holds because the controller owns the panel they are connected to.
    QObject::connect(p.dateTime, &QCheckBox::clicked, [this] { changeFileNameSetting(mPanel->dateTime); });
    QObject::connect(p.number, &QCheckBox::clicked, [this] { changeFileNameSetting(mPanel->number); });
    QObject::connect(p.order, qOverload<int>(&QComboBox::activated),
                     [this] { changeFileNameSetting(mPanel->order); });
    QObject::connect(p.digits, qOverload<int>(&QComboBox::activated),
                     [this] { changeFileNameSetting(mPanel->digits); });
    // textEdited is not emitted by setText, so changeDigit can rewrite the field from inside this
    // handler without calling itself again.
    QObject::connect(p.startNum, &QLineEdit::textEdited, [this] { controlTextDidChange(); });
    QObject::connect(p.startNum, &QLineEdit::editingFinished, [this] { controlTextDidEndEditing(); });
    QObject::connect(p.cancel, &QPushButton::clicked, [this] { closeFileNameSetting(mPanel->cancel); });
    QObject::connect(p.ok, &QPushButton::clicked, [this] { closeFileNameSetting(mPanel->ok); });
    // Comes last because it measures the texts and sizes of the controls created above.
    adjustLayoutInFileName();
}

FileNameSettingCntlr::~FileNameSettingCntlr() = default;

FileNameSettingCntlr* FileNameSettingCntlr::sharedFileNameSettingCntlr() {
    if (!sShared) {
        sShared.reset(new FileNameSettingCntlr);
    }
    return sShared.get();
}

void FileNameSettingCntlr::terminateFileNameSettingCntlr() {
    sShared.reset();
}

ztq::VuWindow* FileNameSettingCntlr::fileNameSettingPanel() const {
    return mPanel->window;
}

void FileNameSettingCntlr::runModalFileNameSetting(QWidget* parent, std::shared_ptr<OutputModel> output) {
    if (parent == nullptr || !output) {
        return;
    }
    // The model is shared with the caller, not copied, so confirming the dialog changes the
    // caller's object. It has to be stored before initFileNameCntlr, which dereferences it without
    // a check.
    mTmpFileNameOutputModel = std::move(output);
    mParent = parent;
    initFileNameCntlr();
    // Runs after the values are loaded because it derives the enabled states and the preview from
    // the controls, not from the model.
    updateFileNameCntlr();
    VU_Func::windowPositionAdjustment(mPanel->window, parent, VU_Func::kAlignCenter);
    ztq::VuWindow::beginModalWindow(mPanel->window, parent, true, {}, makeKeyAgain(parent));
}

void FileNameSettingCntlr::initFileNameCntlr() {
    Panel& p = *mPanel;
    const OutputModel& o = *mTmpFileNameOutputModel;
    p.preview->clear();
    p.dateTime->setChecked(o.isAddDateTime());
    p.number->setChecked(o.isAddNumber());
    p.order->selectItemWithTag(o.dateTimeType());
    p.digits->selectItemWithTag(o.digitType());
    p.startNum->setText(QString::number(o.startNum()));
    // A stored digit type outside the popup's range still gives a usable limit: type 3 allows four
    // characters, type 9 is held at six.
    p.startNum->setValidLength(std::clamp(o.digitType() + 1, 1, 6));
}

void FileNameSettingCntlr::updateFileNameCntlr() {
    Panel& p = *mPanel;
    p.order->setEnabled(p.dateTime->isChecked());
    const bool number = p.number->isChecked();
    p.digits->setEnabled(number);
    p.startNum->setEnabled(number);
    p.subStr->setEnabled(number);
    updateFileNameDisplay();
}

void FileNameSettingCntlr::updateFileNameDisplay() {
    // There may be no model: closing releases it before clearing focus, and a start-number field
    // that loses focus can still report the end of editing.
    if (!mTmpFileNameOutputModel) {
        return;
    }
    Panel& p = *mPanel;
    // The preview is built on a copy so that the output keeps its old settings until OK. The copy
    // also carries the free name, the file format and whether the naming rule is used, none of
    // which this dialog edits.
    const std::shared_ptr<OutputModel> copy = mTmpFileNameOutputModel->copy();
    copy->setIsAddDateTime(p.dateTime->isChecked());
    // Without a selection the model's own value stands; closeFileNameSetting falls back the same
    // way, so the preview matches what OK would store.
    copy->setDateTimeType(p.order->selectedTag().value_or(copy->dateTimeType()));
    copy->setIsAddNumber(p.number->isChecked());
    copy->setDigitType(p.digits->selectedTag().value_or(copy->digitType()));
    copy->setStartNum(p.startNum->text().toInt());
    p.preview->setText(QString::fromStdString(currentFileName(copy.get())));
}

void FileNameSettingCntlr::checkFileNameSetting(const OutputModel* output) const {
    if (output != nullptr) {
        // The dereferenced argument selects the static overload, so this is not a recursion.
        checkFileNameSetting(*output);
        return;
    }
    const Panel& p = *mPanel;
    // The free name comes from the model because the dialog has no field for it. The rule is
    // passed as in use, so an empty name is accepted as long as the date box is checked.
    checkFileNameValues({mTmpFileNameOutputModel ? mTmpFileNameOutputModel->freeFileName() : std::string(),
                         true, p.dateTime->isChecked(), p.number->isChecked()});
}

void FileNameSettingCntlr::changeDigit() {
    Panel& p = *mPanel;
    // An emptied field turns into "1" at once, since the rule has a lower bound of 1 and pads to
    // at least one character.
    const std::string shown = startNumberWhileTyping(p.startNum->text().toStdString(), digitsOf(p.digits));
    if (p.startNum->text().toStdString() != shown) {
        // setText moves the cursor to the end, so its position is read first and put back, limited
        // to the new length. Skipping the write when nothing changed leaves the user's selection
        // and undo history alone.
        const int cursor = p.startNum->cursorPosition();
        p.startNum->setText(QString::fromStdString(shown));
        p.startNum->setCursorPosition(std::min(cursor, static_cast<int>(shown.size())));
    }
}

void FileNameSettingCntlr::controlTextDidChange() {
    // The number is corrected first so that the preview is built from a value in range.
    changeDigit();
    updateFileNameCntlr();
}

void FileNameSettingCntlr::controlTextDidEndEditing() {
    Panel& p = *mPanel;
    changeDigit();
    // Leading zeros are tolerated while typing and dropped here: "0012" becomes "12". changeDigit
    // has to run before this, because an empty field would convert to 0 instead of 1.
    p.startNum->setText(QString::number(p.startNum->text().toInt()));
    updateFileNameCntlr();
}

void FileNameSettingCntlr::changeFileNameSetting(QWidget* sender) {
    Panel& p = *mPanel;
    if (sender == p.digits) {
        const int digits = digitsOf(p.digits);
        // Fewer digits may leave the number too long: 1234 with two digits becomes the largest
        // two-digit number, while 12 with four digits stays 12. The other senders need only the
        // refresh below.
        p.startNum->setText(QString::number(startNumberForDigits(p.startNum->text().toInt(), digits)));
        p.startNum->setValidLength(digits);
    }
    updateFileNameCntlr();
}

void FileNameSettingCntlr::closeFileNameSetting(QWidget* sender) {
    Panel& p = *mPanel;
    // Any sender other than OK counts as cancel and skips the block, leaving the model untouched.
    if (sender == p.ok && mTmpFileNameOutputModel) {
        try {
            checkFileNameSetting(nullptr);
        } catch (...) {
            // Exceptions must not leave a Qt signal handler, so all are caught and shown here.
            // Returning keeps the dialog open with its model, and since nothing has been written
            // yet, a refused setting leaves no partial change.
            VU_Message::showErrorPanel(std::current_exception());
            return;
        }
        changeDigit();
        OutputModel& o = *mTmpFileNameOutputModel;
        o.setIsAddDateTime(p.dateTime->isChecked());
        o.setDateTimeType(p.order->selectedTag().value_or(o.dateTimeType()));
        o.setIsAddNumber(p.number->isChecked());
        o.setDigitType(p.digits->selectedTag().value_or(o.digitType()));
        o.setStartNum(p.startNum->text().toInt());
    }
    // Released before the modal state ends, so tmpFileNameOutputModel is already null for code
    // that runs afterwards. The caller's own reference keeps the changed output alive.
    mTmpFileNameOutputModel.reset();
    clearFocusIn(p.window);
    ztq::VuWindow::endModalWindow(p.window);
}

void FileNameSettingCntlr::adjustLayoutInFileName() {
    Panel& p = *mPanel;
    FileNameLayoutWidths w;
    w.panel = p.window->width();
    w.label100 = textWidth(p.title, p.title->text());
    w.check102 = textWidth(p.dateTime, p.dateTime->text());
    w.popup103 = p.order->width();
    w.check104 = textWidth(p.number, p.number->text());
    w.popup105 = p.digits->width();
    w.field106 = p.startNum->width();
    w.label107 = textWidth(p.subStr, p.subStr->text());
    w.button108 = p.cancel->width();
    w.button109 = p.ok->width();
    const int width = static_cast<int>(fileNameLayoutWidth(w));
    const int grow = width - p.window->width();
    // The computed width includes the current one, so the dialog never shrinks, and a repeated
    // call with unchanged texts finds nothing left to grow.
    if (grow <= 0) {
        return;
    }
    p.window->resize(width, p.window->height());
    // The rows keep their left side; what ends at the right edge follows it.
    for (QWidget* v : {static_cast<QWidget*>(p.title), static_cast<QWidget*>(p.preview)}) {
        v->resize(v->width() + grow, v->height());
    }
    p.dateTime->resize(static_cast<int>(std::ceil(w.check102)) + 24, p.dateTime->height());
    // Placed from the check box's new width, so the resize above must come first. A text of 200
    // makes the box 224 wide from x 20, and the popup starts at 258; 160 wide, it ends at 418,
    // which leaves 20 of the 438 fileNameLayoutWidth asks for.
    p.order->move(p.dateTime->x() + p.dateTime->width() + 14, p.order->y());
    p.number->resize(static_cast<int>(std::ceil(w.check104)) + 24, p.number->height());
    p.subStr->resize(static_cast<int>(std::ceil(w.label107)) + 4, p.subStr->height());
    for (QWidget* v : {static_cast<QWidget*>(p.cancel), static_cast<QWidget*>(p.ok)}) {
        v->move(v->x() + grow, v->y());
    }
}

}  // namespace qmk
