// The part every panel shares: icon, title and use count, stored flat among the panel's
// own keys ("Whole_IconPathKey", "Whole_AlternateIconPathKey", "Whole_UseAlternateIconKey",
// "Whole_TitleKey", "Whole_PanelUseCountKey").
#pragma once

#include <QImage>

#include <memory>
#include <string>

#include "StoredForm.h"

namespace qmk {

class WholeModel {
public:
    WholeModel() = default;

    // Reader and writer of the stored form (null: the user defaults).
    static std::shared_ptr<WholeModel> initWithWholeModelDict(const plist::Value* dict);
    void saveWholeModel(plist::Dictionary* dict) const;
    // The same, inside a panel's reader and writer.
    void readFrom(const StoredSource& src);
    void writeTo(StoredTarget& dst) const;

    // A new model with the same icons and title; its use count starts at 0.
    std::shared_ptr<WholeModel> copyWithZone() const;

    // The image of a panel icon: a picture among the application's resources by name (an
    // ".icns" name is served by the PNG of its base name), else the picture in the file at
    // the path, else the file's icon from the desktop's theme (only while a GUI
    // application runs). Null for an empty path.
    static QImage iconImageWithPath(const std::string& path);

    const std::string& iconPath() const { return mIconPath; }
    void setIconPath(std::string path) { mIconPath = std::move(path); }
    const std::string& alternateIconPath() const { return mAlternateIconPath; }
    void setAlternateIconPath(std::string path) { mAlternateIconPath = std::move(path); }
    bool useAlternateIcon() const { return mUseAlternateIcon; }
    void setUseAlternateIcon(bool use) { mUseAlternateIcon = use; }
    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }
    int panelUseCount() const { return mPanelUseCount; }
    void setPanelUseCount(int count) { mPanelUseCount = count; }

private:
    std::string mIconPath;
    std::string mAlternateIconPath;
    bool mUseAlternateIcon = false;
    std::string mTitle;
    int mPanelUseCount = 0;
};

}  // namespace qmk
