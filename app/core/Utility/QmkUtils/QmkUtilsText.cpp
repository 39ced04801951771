/*
 * Trims texts and searches them for characters of a set, with positions counted in UTF-16 units.
 * The search splits both texts into code points with codePoints, so a surrogate pair is compared
 * as one character, and then reorders or shortens that list to suit the options.
 */
#include "QmkUtilsText.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace QmkUtilsMethod {

// A text made up of blanks gives an empty string, not nullopt, because the second loop stops where
// the first ended.
std::optional<QString> deleteSpaceHeadAndTail(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

namespace {

// Keeps its place in the original text, so a match found after reversing still reports the right
// range.
struct CodePoint {
    char32_t value;
    qsizetype at;
    qsizetype length;
};

std::vector<CodePoint> codePoints(const QString& text) {
    std::vector<CodePoint> out;
    for (qsizetype k = 0; k < text.size();) {
        const QChar c = text.at(k);
        // A surrogate without its partner falls to the other branch and counts as a character of
        // one unit.
        if (c.isHighSurrogate() && k + 1 < text.size() && text.at(k + 1).isLowSurrogate()) {
            out.push_back({QChar::surrogateToUcs4(c, text.at(k + 1)), k, 2});
            k += 2;
        } else {
            out.push_back({c.unicode(), k, 1});
            ++k;
        }
    }
    return out;
}

}  // namespace

CharRange rangeOfCharInStrByOption(const QString& chars, const QString& text, unsigned options) {
    if (chars.isEmpty() || text.isEmpty()) {
        return {};
    }
    const bool fold = (options & kCaseInsensitiveSearch) != 0;
    auto key = [fold](char32_t c) { return fold ? QChar::toCaseFolded(c) : c; };
    QSet<char32_t> set;
    for (const CodePoint& c : codePoints(chars)) {
        set.insert(key(c.value));
    }
    std::vector<CodePoint> points = codePoints(text);
    if (options & kBackwardsSearch) {
        std::reverse(points.begin(), points.end());
    }
    if (options & kAnchoredSearch) {
        // Comes after the reversal, so the one character kept is the last when searching
        // backwards. For "/" in "a/b", an anchored search finds nothing, a plain one {1, 1}.
        points.resize(1);
    }
    for (const CodePoint& c : points) {
        if (set.contains(key(c.value))) {
            return {c.at, c.length};
        }
    }
    return {CharRange::kNotFound, 0};
}

}  // namespace QmkUtilsMethod
