/*
 * Loads and stores the icon, title and use count shared by panels, and turns an icon path into an
 * image. The static reader and saveWholeModel() wrap readFrom() and writeTo(), which work on a
 * source or target opened by someone else. A panel can therefore keep these keys among its own and
 * save everything with one commit.
 */
#include "WholeModel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

#include <filesystem>

#include "QmkUtilsMethod.h"

namespace qmk {

namespace {

constexpr std::string_view kIconPathKey = "Whole_IconPathKey";
constexpr std::string_view kAlternateIconPathKey = "Whole_AlternateIconPathKey";
constexpr std::string_view kUseAlternateIconKey = "Whole_UseAlternateIconKey";
constexpr std::string_view kTitleKey = "Whole_TitleKey";
constexpr std::string_view kPanelUseCountKey = "Whole_PanelUseCountKey";

QImage loadImage(const std::filesystem::path& path) {
    return QImage(QString::fromStdString(path.string()));
}

}  // namespace

std::shared_ptr<WholeModel> WholeModel::initWithWholeModelDict(const plist::Value* dict) {
    auto model = std::make_shared<WholeModel>();
    StoredSource src(dict);
    model->readFrom(src);
    return model;
}

void WholeModel::readFrom(const StoredSource& src) {
    readString(src, kIconPathKey, mIconPath);
    readString(src, kAlternateIconPathKey, mAlternateIconPath);
    readBool(src, kUseAlternateIconKey, mUseAlternateIcon);
    readString(src, kTitleKey, mTitle);
    readInt(src, kPanelUseCountKey, mPanelUseCount);
}

void WholeModel::saveWholeModel(plist::Dictionary* dict) const {
    StoredTarget dst(dict);
    writeTo(dst);
    dst.commit();
}

// Does not commit: for the user defaults, the keys stay pending until the owner of the target
// calls commit().
void WholeModel::writeTo(StoredTarget& dst) const {
    dst.setObject(kIconPathKey, mIconPath);
    dst.setObject(kAlternateIconPathKey, mAlternateIconPath);
    dst.setObject(kUseAlternateIconKey, mUseAlternateIcon);
    dst.setObject(kTitleKey, mTitle);
    dst.setObject(kPanelUseCountKey, mPanelUseCount);
}

std::shared_ptr<WholeModel> WholeModel::copyWithZone() const {
    auto copy = std::make_shared<WholeModel>(*this);
    copy->mPanelUseCount = 0;
    return copy;
}

QImage WholeModel::iconImageWithPath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    auto bundle = QmkUtilsMethod::appBundle();
    if (auto resource = bundle ? bundle->pathForImageResource(path) : std::nullopt) {
        // A resource that is found but cannot be decoded does not end the search; the path is then
        // tried as a file.
        QImage image = loadImage(*resource);
        if (!image.isNull()) {
            return image;
        }
    }
    QImage image = loadImage(path);
    // Theme icons and pixmaps need a running QGuiApplication, so without one the null image is
    // returned as it is.
    if (!image.isNull() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return image;
    }
    const QString file = QString::fromStdString(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    // The specific icon name of the file's type is tried first, then the generic one; a theme with
    // neither gives a null image.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? QImage() : icon.pixmap(128, 128).toImage();
}

}  // namespace qmk
