// The change rule of a filtered text field, shared by the application's fields and the
// plug-ins' own (header only, so a plug-in compiles its copy without linking the kit).
//
//   setInvalidChars(s)   the characters of s are refused
//   setValidChars(s)     every character not in s is refused
//   setValidLength(n)    at most n UTF-16 units; 0 is no limit
//   allowsChange         judges one replacement of a range of the current text
//
// Without a character set nothing is refused, the length limit included.
#pragma once

#include <QSet>
#include <QString>

namespace ztq {

class FieldFilter {
public:
    void setInvalidChars(const QString& chars) { setChars(chars, false); }
    // Only the given characters are accepted.
    void setValidChars(const QString& chars) { setChars(chars, true); }
    void setValidLength(int length) { mValidLength = length; }
    int validLength() const { return mValidLength; }
    bool hasCharSet() const { return mHasSet; }

    bool isRefused(char32_t c) const { return mHasSet && (mChars.contains(c) != mInverted); }
    bool containsRefused(const QString& text) const {
        for (char32_t c : text.toUcs4()) {
            if (isRefused(c)) {
                return true;
            }
        }
        return false;
    }
    // Whether the new length of replacing `replacedLength` units of a text of
    // `currentLength` units by `replacement` stays within the limit (no set: always).
    bool fitsLength(qsizetype currentLength, qsizetype replacedLength, const QString& replacement) const {
        return !mHasSet || mValidLength <= 0 ||
               currentLength + replacement.size() - replacedLength <= mValidLength;
    }
    bool allowsChange(qsizetype currentLength, qsizetype replacedLength, const QString& replacement) const {
        return !containsRefused(replacement) && fitsLength(currentLength, replacedLength, replacement);
    }

private:
    void setChars(const QString& chars, bool inverted) {
        mChars.clear();
        for (char32_t c : chars.toUcs4()) {
            mChars.insert(c);
        }
        mInverted = inverted;
        mHasSet = true;
    }

    QSet<char32_t> mChars;
    bool mInverted = false;
    bool mHasSet = false;
    int mValidLength = 0;
};

}  // namespace ztq
