// The plug-in's toolbox of class methods over Qt widgets and the desktop:
//
//   bundle and strings    pluginBundle, setPluginBundle, cloudServiceName, localizedString
//   right-to-left         isLTR_LayoutDirection, changeUserInterfaceLayoutDirection,
//                         changeImagePosition, changeAlignment,
//                         layoutLeftToRightOfExceptionCell, layoutLeftToRight
//   views and keys        deepSubviewsAtView, SortViewFunc, viewWithTag, setNextKeyViewsAtWindow,
//                         setEnabled, windowPositionAdjustment
//   help and links        openHelpFile, openLinkPath
//   folders, programs     defaultPictureFolder ... defaultMailAppPath, isAppLaunched
//   paths, names, data    the path checks, checkFilePath, resizeKeepRatio, encodeDictToData, ...
//   pauses                sleepFor, setSleeper
//
// Forms have fixed geometry: the mirroring moves widgets itself and never leaves a
// widget in Qt's right-to-left direction where Qt would mirror it a second time (item
// views, splitters). Controls carry their integer tag in the property "tag"; a custom
// control may carry "imagePosition" (the values of ImagePosition) and
// "autoresizingMask" (the flags of AutoresizingMask) for the mirroring to change.
//
// "None" results are empty strings. Everything runs on the main thread.
#pragma once

#include <QIcon>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "FrameRules.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

class QComboBox;
class QWidget;

// Image positions of a control, as custom controls carry them in "imagePosition".
enum class ImagePosition {
    noImage = 0,
    imageOnly = 1,
    imageLeft = 2,
    imageRight = 3,
    imageBelow = 4,
    imageAbove = 5,
    imageOverlaps = 6
};
// Flags of "autoresizingMask" that the mirroring exchanges.
enum AutoresizingMask : int { kFlexibleLeftMargin = 1, kFlexibleRightMargin = 4 };

// The comparison of two views for the deep list: -1 when a goes first.
int SortViewFunc(QWidget* a, QWidget* b);

class VuSendriftPluginFunc {
public:
    // ---- bundle and strings ----
    // The plug-in's own bundle: the one set, else the bundle holding this code.
    static std::shared_ptr<const ztq::Bundle> pluginBundle();
    static void setPluginBundle(std::shared_ptr<const ztq::Bundle> bundle);
    // The plug-in's cloud service name ("Google Drive", "Dropbox", "SugarSync",
    // "OneDrive", or empty), from its constants.
    static QString cloudServiceName();
    static void setCloudServiceName(const QString& name);
    // The text of `key` in the plug-in's strings table; the key itself when missing.
    static QString localizedString(const QString& key);

    // ---- right-to-left mirroring ----
    static bool isLTR_LayoutDirection();
    static void changeUserInterfaceLayoutDirection(QWidget* view);
    static void changeImagePosition(QWidget* view);
    static void changeAlignment(QWidget* view);
    static void layoutLeftToRightOfExceptionCell(QWidget* view);
    static void layoutLeftToRight(QWidget* root);

    // ---- views, keys, placement ----
    // The view, then the deep list of each of its subviews in SortViewFunc order. The
    // inner parts of Qt's composite controls are not subviews.
    static QList<QWidget*> deepSubviewsAtView(QWidget* view);
    // The first view of the deep list whose "tag" property is `tag`; null when none.
    static QWidget* viewWithTag(QWidget* root, int tag);
    static int tagOf(const QWidget* view);  // -1 when it has none
    static void setNextKeyViewsAtWindow(QWidget* window, const QList<QWidget*>& targetViews = {},
                                        QWidget* replaceFrom = nullptr, QWidget* replaceTo = nullptr);
    static void setEnabled(bool enabled, QWidget* view);
    // `alignment`: the values of ztq::frame (kAlignCentre, kAlignTop, ...).
    static void windowPositionAdjustment(QWidget* window, QWidget* parentWindow, unsigned alignment);

    // ---- help and links ----
    static void openHelpFile(const ztq::Bundle* bundle);
    static void openLinkPath(const QString& path);

    // ---- standard folders and applications ----
    static QString defaultPictureFolder();
    static QString defaultDocumentFolder();
    static QString defaultDesktopPath();
    static QString defaultAppFolder();
    static QString cloudAppFolderForSync();
    static QString dropboxFolder();
    static QString oneDriveFolder();
    static QString sugarSyncFolder();
    static QString googleDriveFolder();
    static QString defaultCloudAppPath();
    static QString defaultMailAppPath();
    static bool isAppLaunched(const QString& bundlePath);

    // ---- path checks ----
    static bool isDirectory(const QString& path) { return ztq::frame::isDirectory(path); }
    static bool isExistsFile(const QString& path) { return ztq::frame::isExistsFile(path); }
    static bool isRemoveFile(const QString& path) { return ztq::frame::isRemoveFile(path); }
    static bool isReadableWritableDirectory(const QString& path) {
        return ztq::frame::isReadableWritableDirectory(path);
    }
    static bool isDisplaysDirectory(const QString& path) { return ztq::frame::isDisplaysDirectory(path); }
    static bool isLibraryDirectory(const QString& path);
    static std::uint64_t fileBytesByPath(const QString& path) { return ztq::frame::fileBytesByPath(path); }

    // ---- names, sizes, data, menus ----
    static QString checkFilePath(const QString& path) {
        return ztq::frame::checkFilePath(path).value_or(QString());
    }
    static QString checkPathAndAddNumStrForPath(const QString& path, bool isAddedNum) {
        return ztq::frame::checkPathAndAddNumStrForPath(path, isAddedNum).value_or(QString());
    }
    static bool isAddedNumInString(const QString& name) { return ztq::frame::isAddedNumInString(name); }
    static QString maxDigNumForFileWrite(int count) { return ztq::frame::maxDigNumForFileWrite(count); }
    static QSizeF resizeKeepRatio(QSizeF size, QSizeF base) {
        return ztq::frame::resizeKeepRatio(size, base);
    }
    static std::optional<ztq::plist::Data> encodeDictToData(const ztq::plist::Value& value) {
        return ztq::frame::encodeDictToData(value);
    }
    static std::optional<ztq::plist::Value> decodeDataToDict(const ztq::plist::Data& data) {
        return ztq::frame::decodeDataToDict(data);
    }
    static ztq::frame::CharRange rangeOfCharInStrByOption(const QString& chars, const QString& str,
                                                          bool backwards = false,
                                                          Qt::CaseSensitivity cs = Qt::CaseSensitive) {
        return ztq::frame::rangeOfCharInStr(chars, str, backwards, cs);
    }
    // Appends an item to a pop-up: its tag (item data) only when 0 or more, its icon
    // and represented object (Qt::UserRole + 1) when given.
    static void addMenuItem(QComboBox* control, const QString& title, int tag, const QIcon& image = {},
                            const QVariant& representedObject = {});

    // ---- pauses ----
    // The senders' fixed pauses; tests put in a sleeper that does not wait.
    static void sleepFor(double seconds);
    static void setSleeper(std::function<void(double seconds)> sleeper);
};
