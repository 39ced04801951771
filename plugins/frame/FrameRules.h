// The frame toolbox's rules as plain functions, free of widgets, so that they are
// tested without a window and shared by the Qt classes of the frame:
//
//   unique file names     isAddedNumInString, checkPathAndAddNumStrForPath, checkFilePath,
//                         maxDigNumForFileWrite
//   path checks           isDirectory, isExistsFile, isRemoveFile, isReadableWritableDirectory,
//                         isDisplaysDirectory, fileBytesByPath
//   sizes and strings     resizeKeepRatio, rangeOfCharInStr
//   archives              encodeDictToData, decodeDataToDict (binary property lists)
//   geometry (y down)     sortViewCompare, windowPositionAdjustment
//   key-view chain        keyViewChain
//   alert                 planAlert, formatAlertMessage
//   filtered field        FieldFilter (uikit/FieldFilter.h)
//
// Coordinates are Qt's: y grows downward, so "top" is the smaller y.
#pragma once

#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "PathChecks.h"
#include "foundation/PropertyList.h"
#include "uikit/FieldFilter.h"

namespace ztq::frame {

// ---- unique file names ----

// Text of `count` nines ("999" for 3), "0" for 0. Text, so any count stays exact.
QString maxDigNumForFileWrite(int count);
// True when the name without its extension ends in "_" and one or more decimal digits
// (any script's).
bool isAddedNumInString(const QString& name);
// The next candidate name for `path`: "_001" added when `isAddedNum` is false, else the
// number after the last "_" plus one, as wide as before (one wider after all nines).
// None when the path is empty or its folder is not a folder.
std::optional<QString> checkPathAndAddNumStrForPath(const QString& path, bool isAddedNum);
// The first of path, its next candidate, ... at which nothing exists; none when a
// candidate cannot be made (missing folder).
std::optional<QString> checkFilePath(const QString& path);

// ---- path checks ----
// One implementation with the application's toolbox (PathChecks.h).
using ztq::desktop::isDirectory;
using ztq::desktop::isExistsFile;
using ztq::desktop::isReadableWritableDirectory;
using ztq::desktop::isRemoveFile;
// A folder the user may pick as a destination (DesktopServices::isDisplaysDirectory).
bool isDisplaysDirectory(const QString& path);
std::uint64_t fileBytesByPath(const QString& path);

// ---- sizes and strings ----
QSizeF resizeKeepRatio(QSizeF size, QSizeF base);
struct CharRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const CharRange&) const = default;
};
// First UTF-16 unit of `str` that is one of `chars`; searched from the end when
// `backwards`; (0, 0) when either is empty or none is found.
CharRange rangeOfCharInStr(const QString& chars, const QString& str, bool backwards = false,
                           Qt::CaseSensitivity cs = Qt::CaseSensitive);

// ---- archives ----
// The value as a binary property list (plist::encodeArchive, shared with the
// application); none for nil, a value that cannot be written or one above 16 MiB.
std::optional<plist::Data> encodeDictToData(const plist::Value& value);
// None for empty or damaged data, or data that is no binary property list.
std::optional<plist::Value> decodeDataToDict(const plist::Data& data);

// ---- geometry ----
// Order of two views by their frames in window coordinates: top to bottom, then left
// to right. -1 when a goes first, 1 when b does, 0 when they start at the same point.
int sortViewCompare(const QRectF& a, const QRectF& b);

// Alignment values of windowPositionAdjustment.
enum : unsigned {
    kAlignKeep = 0,
    kAlignLeft = 1,
    kAlignTop = 2,
    kAlignRight = 4,
    kAlignBottom = 8,
    kAlignCentre = 0xFF00,
};
struct WindowPlacement {
    QRectF frame;        // the window's frame
    QSizeF minimumSize;  // used only when resizable
    bool resizable = false;
    std::optional<QRectF> parentFrame;
    QRectF screenFrame;  // the visible frame of the window's screen
    unsigned alignment = kAlignKeep;
};
// The window's new frame: fitted into the parent (or the screen), aligned, then kept on
// the screen, the top and right edges winning.
QRectF windowPositionAdjustment(const WindowPlacement& placement);

// ---- key-view chain ----
// The chain of views for the key-view loop, as positions into `deep` (the deep list):
// the deep list, or `targets` when all of them are in it; then, when both given, the
// first entry inside `from` is moved behind the entries up to the first inside `to`.
template <typename T>
std::vector<T> keyViewChain(const std::vector<T>& deep, const std::vector<T>& targets,
                            const std::function<bool(const T&)>& insideFrom,
                            const std::function<bool(const T&)>& insideTo) {
    std::vector<T> chain = deep;
    if (!targets.empty()) {
        bool all = true;
        for (const T& t : targets) {
            if (std::find(deep.begin(), deep.end(), t) == deep.end()) {
                all = false;
                break;
            }
        }
        if (all) {
            chain = targets;
        }
    }
    if (insideFrom && insideTo) {
        auto firstInside = [&](const std::function<bool(const T&)>& inside) {
            for (std::size_t k = 0; k < chain.size(); ++k) {
                if (inside(chain[k])) {
                    return k;
                }
            }
            return std::size_t{0};
        };
        std::size_t i = firstInside(insideFrom);
        std::size_t j = firstInside(insideTo);
        for (; i < j; ++i) {
            std::swap(chain[i], chain[i + 1]);
        }
    }
    return chain;
}

// ---- alert ----
enum class AlertKind { informational, critical };
struct AlertPlan {
    QString title;
    AlertKind kind = AlertKind::critical;
    QString message;
    // Buttons in answer order: first (answer 1), alternate (0), other (-1); an empty
    // title means the button is not shown.
    QString buttons[3];
    int answers[3] = {1, 0, -1};
};
using Localizer = std::function<QString(const QString& key)>;
// The message key used as a format with one empty argument: its first object
// placeholder ("%@", "%1$@") becomes nothing and "%%" one "%". No other formatting, so
// a key or a peer's text can never act as a format.
QString formatAlertMessage(const QString& text);
// The same rule with `argument` in place of the first object placeholder (a summary's
// format); the argument is inserted as it stands, never read as a format.
QString formatWithString(const QString& format, const QString& argument);
AlertPlan planAlert(const QString& errKey, int titleStyle, const QStringList* buttonKeys,
                    const Localizer& localize);

// ---- filtered field ----
// The change rule of the filtered text field (shared with the application's fields).
using FieldFilter = ztq::FieldFilter;

}  // namespace ztq::frame
