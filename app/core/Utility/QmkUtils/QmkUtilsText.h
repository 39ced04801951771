// QmkUtilsMethod's members on texts as the windows hold them (UTF-16).
#pragma once

#include <QString>

#include <optional>

namespace QmkUtilsMethod {

// The text without its leading and trailing spaces and tabs (line breaks stay);
// nullopt for an empty text.
std::optional<QString> deleteSpaceHeadAndTail(const QString& text);

// Search options, as flags.
enum SearchOption : unsigned {
    kCaseInsensitiveSearch = 1,
    kLiteralSearch = 2,  // code points are always compared exactly here
    kBackwardsSearch = 4,
    kAnchoredSearch = 8,  // only the first (backwards: the last) character counts
};

struct CharRange {
    static constexpr qsizetype kNotFound = -1;
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

// The range of the first character of `text` (the last with kBackwardsSearch) that is one
// of the characters of `chars`; a character outside the basic plane spans two units.
// {0, 0} when either text is empty; {kNotFound, 0} when none is found.
CharRange rangeOfCharInStrByOption(const QString& chars, const QString& text, unsigned options = 0);

}  // namespace QmkUtilsMethod
