/*
 * Works out file names, sizes, window frames and alert contents from the values passed in and
 * hands them back for the caller to apply, keeping no state between calls. Finding a free name is
 * a loop: a candidate is looked up on disk, split, given a new or raised number and put together
 * again until nothing stands at that path. The frame calculation depends on its order, as a later
 * move can override an earlier one.
 */
#include "FrameRules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "DesktopServices.h"

namespace ztq::frame {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path) {
    return fs::path(path.toStdString());
}

// Splits the last component of `path` into base and extension ("" when none; a name
// starting with its only dot has none).
struct SplitName {
    QString folder;  // with its trailing "/", or ""
    QString base;
    QString extension;
};
SplitName splitName(const QString& path) {
    SplitName s;
    qsizetype slash = path.lastIndexOf(u'/');
    s.folder = path.left(slash + 1);
    QString name = path.mid(slash + 1);
    qsizetype dot = name.lastIndexOf(u'.');
    // A dot at either end of the name is no separator, so ".profile" and "report." stay whole in
    // the base. In "a.tar.gz" the last dot counts: base "a.tar", extension "gz".
    if (dot > 0 && dot < name.size() - 1) {
        s.base = name.left(dot);
        s.extension = name.mid(dot + 1);
    } else {
        s.base = name;
    }
    return s;
}

// Position of the digits after the last "_" of `name`, or -1 when there are none or
// something else follows the "_".
qsizetype numberSuffixStart(const QString& name) {
    qsizetype underscore = name.lastIndexOf(u'_');
    if (underscore < 0 || underscore == name.size() - 1) {
        return -1;
    }
    for (qsizetype k = underscore + 1; k < name.size(); ++k) {
        if (!name.at(k).isDigit()) {
            return -1;
        }
    }
    return underscore + 1;
}

// The decimal digits (any script) plus one, in ASCII digits, as wide as before unless
// every digit was a nine.
QString incrementDigits(const QString& digits) {
    QString out;
    out.reserve(digits.size() + 1);
    for (QChar c : digits) {
        out.append(QChar(u'0' + c.digitValue()));
    }
    qsizetype k = out.size() - 1;
    // Carries from the right as text, so a long number cannot overflow: "199" turns to "190",
    // "100" and then "200", where the loop stops. "999" runs through to "000" with k at -1, and
    // the 1 put in front makes "1000".
    for (; k >= 0; --k) {
        if (out[k] == u'9') {
            out[k] = u'0';
        } else {
            out[k] = QChar(out[k].unicode() + 1);
            break;
        }
    }
    if (k < 0) {
        out.prepend(u'1');
    }
    return out;
}

}  // namespace

// ---- unique file names ----

QString maxDigNumForFileWrite(int count) {
    if (count <= 0) {
        return QStringLiteral("0");
    }
    return QString(count, u'9');
}

bool isAddedNumInString(const QString& name) {
    return numberSuffixStart(splitName(name).base) >= 0;
}

std::optional<QString> checkPathAndAddNumStrForPath(const QString& path, bool isAddedNum) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    if (!isDirectory(QFileInfo(path).absolutePath())) {
        return std::nullopt;
    }
    SplitName s = splitName(path);
    // With isAddedNum true but no number in the name, the name stays unchanged, which
    // checkFilePath takes as the sign to give up.
    if (!isAddedNum) {
        s.base += QStringLiteral("_001");
    } else if (qsizetype start = numberSuffixStart(s.base); start >= 0) {
        s.base = s.base.left(start) + incrementDigits(s.base.mid(start));
    }
    QString result = s.folder + s.base;
    if (!s.extension.isEmpty()) {
        result += u'.' + s.extension;
    }
    return result;
}

std::optional<QString> checkFilePath(const QString& path) {
    QString candidate = path;
    // The number is looked for anew in each candidate: an existing "a.txt" leads to "a_001.txt"
    // and then "a_002.txt". A number the name already had is counted on as well, so
    // "photo_2023.jpg" leads to "photo_2024.jpg".
    while (isExistsFile(candidate)) {
        std::optional<QString> next =
            checkPathAndAddNumStrForPath(candidate, isAddedNumInString(QFileInfo(candidate).fileName()));
        if (!next || *next == candidate) {
            return std::nullopt;
        }
        candidate = *next;
    }
    if (candidate.isEmpty()) {
        return std::nullopt;
    }
    return candidate;
}

// ---- path checks ----

bool isDisplaysDirectory(const QString& path) {
    return ztq::desktop::DesktopServices::isDisplaysDirectory(path);
}

std::uint64_t fileBytesByPath(const QString& path) {
    if (path.isEmpty()) {
        return 0;
    }
    std::error_code ec;
    // This overload reports failure through ec and then returns the largest value, so ec must be
    // checked before the size is used. The caller cannot tell a failure from an empty file, as
    // both give 0.
    std::uintmax_t size = fs::file_size(toPath(path), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// ---- sizes and strings ----

QSizeF resizeKeepRatio(QSizeF size, QSizeF base) {
    // Written as a negated test so that NaN fails it too; with a NaN, zero or negative side in
    // either argument, size comes back unchanged.
    if (!(size.width() > 0 && size.height() > 0 && base.width() > 0 && base.height() > 0)) {
        return size;
    }
    // The smaller ratio makes both sides fit, enlarging as well as shrinking: 400 x 200 in 100 x
    // 100 gives scale 0.25 and 100 x 50. The floor of 1 gives up the ratio for very thin sizes:
    // 1000 x 2 becomes 100 x 1, not 100 x 0.2.
    double scale = std::min(base.width() / size.width(), base.height() / size.height());
    return {std::max(1.0, size.width() * scale), std::max(1.0, size.height() * scale)};
}

CharRange rangeOfCharInStr(const QString& chars, const QString& str, bool backwards, Qt::CaseSensitivity cs) {
    if (chars.isEmpty() || str.isEmpty()) {
        return {};
    }
    auto matches = [&](QChar c) { return chars.contains(c, cs); };
    if (backwards) {
        for (qsizetype k = str.size() - 1; k >= 0; --k) {
            if (matches(str.at(k))) {
                return {k, 1};
            }
        }
    } else {
        for (qsizetype k = 0; k < str.size(); ++k) {
            if (matches(str.at(k))) {
                return {k, 1};
            }
        }
    }
    return {};
}

// ---- archives ----

std::optional<plist::Data> encodeDictToData(const plist::Value& value) {
    return plist::encodeArchive(value);
}

std::optional<plist::Value> decodeDataToDict(const plist::Data& data) {
    return plist::decodeArchive(data);
}

// ---- geometry ----

int sortViewCompare(const QRectF& a, const QRectF& b) {
    if (a.y() != b.y()) {
        return a.y() < b.y() ? -1 : 1;
    }
    if (a.x() != b.x()) {
        return a.x() < b.x() ? -1 : 1;
    }
    return 0;
}

QRectF windowPositionAdjustment(const WindowPlacement& in) {
    const QRectF s = in.screenFrame;
    const QRectF p = in.parentFrame.value_or(s);
    QRectF f = in.frame;

    // Shrinking comes first, since the moves below change only the position. The minimum can keep
    // the window larger than its parent: 800 wide with a parent of 600 and a minimum of 700
    // becomes 700.
    if (in.resizable) {
        if (f.width() > p.width()) {
            f.setWidth(std::max(p.width(), in.minimumSize.width()));
        }
        if (f.height() > p.height()) {
            f.setHeight(std::max(p.height(), in.minimumSize.height()));
        }
    }

    // Fit into the parent: right then left (left wins), bottom then top (top wins).
    if (f.right() > p.right()) {
        f.moveRight(p.right());
    }
    if (f.left() < p.left()) {
        f.moveLeft(p.left());
    }
    if (f.bottom() > p.bottom()) {
        f.moveBottom(p.bottom());
    }
    if (f.top() < p.top()) {
        f.moveTop(p.top());
    }

    // Centre is compared as a whole value, while the other alignments are single bits that can be
    // combined. With opposite bits set the later test decides, so bottom beats top and right beats
    // left.
    if (in.alignment == kAlignCentre) {
        f.moveTo(p.x() + p.width() * 0.5 - f.width() * 0.5, p.y() + p.height() * 0.5 - f.height() * 0.5);
    } else if (in.alignment != kAlignKeep) {
        if (in.alignment & kAlignTop) {
            f.moveTop(p.top());
        }
        if (in.alignment & kAlignBottom) {
            f.moveBottom(p.bottom());
        }
        if (in.alignment & kAlignLeft) {
            f.moveLeft(p.left() + 3);
        }
        if (in.alignment & kAlignRight) {
            f.moveLeft(p.x() + p.width() - f.width() - 3);
        }
    }

    // Keep on the screen: left and bottom first, then right and top, which win.
    if (f.left() < s.left()) {
        f.moveLeft(s.left());
    }
    if (f.bottom() > s.bottom()) {
        f.moveBottom(s.bottom());
    }
    // For a window wider than the screen this undoes the left fit above, so the overhang is on the
    // left, unlike in the parent pass.
    if (f.right() > s.right()) {
        f.moveRight(s.right());
    }
    if (f.top() < s.top()) {
        f.moveTop(s.top());
    }
    return f;
}

// ---- alert ----

QString formatWithString(const QString& format, const QString& argument) {
    QString out;
    out.reserve(format.size() + argument.size());
    bool placed = false;
    for (qsizetype k = 0; k < format.size(); ++k) {
        QChar c = format.at(k);
        if (c != u'%') {
            out.append(c);
            continue;
        }
        // Tested before the placeholders, so "%%@" yields the plain text "%@" and does not use up
        // the argument.
        if (k + 1 < format.size() && format.at(k + 1) == u'%') {
            out.append(u'%');
            ++k;
        } else if (!placed && format.mid(k, 2) == QStringLiteral("%@")) {
            placed = true;
            out.append(argument);
            ++k;
        } else if (!placed && format.mid(k, 4) == QStringLiteral("%1$@")) {
            placed = true;
            out.append(argument);
            k += 3;
        } else {
            // A "%" that starts nothing known, and a second placeholder, stay as text: "%@ of %@"
            // with "5" gives "5 of %@".
            out.append(c);
        }
    }
    return out;
}

QString formatAlertMessage(const QString& text) {
    return formatWithString(text, QString());
}

AlertPlan planAlert(const QString& errKey, int titleStyle, const QStringList* buttonKeys,
                    const Localizer& localize) {
    AlertPlan plan;
    switch (titleStyle) {
        case 2:
            plan.title = localize(QStringLiteral("Confirm"));
            plan.kind = AlertKind::informational;
            break;
        case 1:
            plan.title = localize(QStringLiteral("Caution"));
            break;
        case 0:
            plan.title = localize(QStringLiteral("Error"));
            break;
        default:
            break;
    }
    auto entry = [&](qsizetype k) -> QString {
        if (!buttonKeys || k >= buttonKeys->size() || buttonKeys->at(k).isEmpty()) {
            return {};
        }
        return localize(buttonKeys->at(k));
    };
    plan.buttons[0] = entry(0);
    // Tests the localized text, not the key, so an empty translation also falls back to OK.
    if (plan.buttons[0].isEmpty()) {
        plan.buttons[0] = localize(QStringLiteral("OK"));
    }
    plan.buttons[1] = entry(1);
    plan.buttons[2] = entry(2);
    plan.message = formatAlertMessage(localize(errKey));
    return plan;
}

}  // namespace ztq::frame
