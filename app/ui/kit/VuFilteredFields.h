// Text inputs that refuse characters and limit their length while the user edits:
//
//   VU_FTextField   a line edit
//   VU_FComboBox    an editable combo box whose line edit is a VU_FTextField
//
// Every change the user makes (typed, pasted by key or menu, dropped, committed or
// composed by an input method) is judged by FieldFilter before it lands; a refused one
// changes nothing. Text set by code is not judged. A refused composition is abandoned:
// no pre-edit text stays behind, and when it was refused for its length the owner gets
// textEdited with the field's current text.
#pragma once

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>

#include "uikit/FieldFilter.h"

namespace ztq {

class VU_FTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit VU_FTextField(QWidget* parent = nullptr);

    void setInvalidCharsInString(const QString& chars) { mFilter.setInvalidChars(chars); }
    void setValidCharsInString(const QString& chars) { mFilter.setValidChars(chars); }
    void setValidLength(int length) { mFilter.setValidLength(length); }
    const FieldFilter& filter() const { return mFilter; }

    // Whether replacing `replacedLength` units from `start` by `replacement` is allowed.
    bool shouldChangeText(qsizetype start, qsizetype replacedLength, const QString& replacement);
    // An input method's composition is pending.
    bool hasMarkedText() const { return mHasMarkedText; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void unmarkText();
    // The selection, or the cursor as an empty range.
    std::pair<qsizetype, qsizetype> editedRange() const;
    bool pasteAllowed(QClipboard::Mode mode = QClipboard::Clipboard);

    FieldFilter mFilter;
    bool mHasMarkedText = false;
};

class VU_FComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit VU_FComboBox(QWidget* parent = nullptr);

    VU_FTextField* field() const { return mField; }
    void setInvalidCharsInString(const QString& chars) { mField->setInvalidCharsInString(chars); }
    void setValidCharsInString(const QString& chars) { mField->setValidCharsInString(chars); }
    void setValidLength(int length) { mField->setValidLength(length); }

private:
    VU_FTextField* mField;
};

}  // namespace ztq
