#include "VuSendriftTextField.h"

#include <QInputMethodEvent>

VuSendriftTextField::VuSendriftTextField(QWidget* parent) : QLineEdit(parent) {
    // The text before a user's edit is kept whoever set it; textEdited may come before
    // or after textChanged of the same change.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        mPrevious = mCurrent;
        mCurrent = text;
    });
    connect(this, &QLineEdit::textEdited, this, &VuSendriftTextField::checkEdit);
}

void VuSendriftTextField::checkEdit(const QString& edited) {
    if (mReverting) {
        return;
    }
    const QString before = mCurrent == edited ? mPrevious : mCurrent;
    // The change as one replaced range: what differs between the common start and end.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), edited.size());
    while (prefix < shorter && before.at(prefix) == edited.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == edited.at(edited.size() - 1 - suffix)) {
        ++suffix;
    }
    const qsizetype replaced = before.size() - prefix - suffix;
    const QString replacement = edited.mid(prefix, edited.size() - prefix - suffix);
    if (mFilter.allowsChange(before.size(), replaced, replacement)) {
        return;
    }
    mReverting = true;
    setText(before);
    setCursorPosition(static_cast<int>(prefix + replaced));
    mReverting = false;
}

void VuSendriftTextField::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && mFilter.hasCharSet()) {
        const qsizetype replaced = hasSelectedText() ? selectedText().size() : event->replacementLength();
        if (!mFilter.allowsChange(text().size(), replaced, event->commitString())) {
            QInputMethodEvent abandon;
            QLineEdit::inputMethodEvent(&abandon);
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}
