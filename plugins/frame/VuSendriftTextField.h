// The plug-in's filtered text field: a line edit that refuses changes bringing in a
// refused character or going over a length limit (UTF-16 units). The rule is
// ztq::frame::FieldFilter; the field only applies it to each edit.
#pragma once

#include <QLineEdit>

#include "FrameRules.h"

class VuSendriftTextField : public QLineEdit {
public:
    explicit VuSendriftTextField(QWidget* parent = nullptr);

    void setInvalidCharsInString(const QString& chars) { mFilter.setInvalidChars(chars); }
    // Only the given characters are accepted.
    void setValidCharsInString(const QString& chars) { mFilter.setValidChars(chars); }
    void setValidLength(int length) { mFilter.setValidLength(length); }
    const ztq::frame::FieldFilter& filter() const { return mFilter; }

protected:
    // An input method's committed text is checked before it lands; a refusal abandons
    // the unfinished (pre-edit) text too.
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void checkEdit(const QString& edited);

    ztq::frame::FieldFilter mFilter;
    QString mPrevious;  // the text before the latest change
    QString mCurrent;
    bool mReverting = false;
};
