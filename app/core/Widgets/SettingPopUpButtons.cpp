/*
 * Fills the setting window's pop-up buttons from tables of rows and finds their items by tag. Rows
 * become PopUpItems with a localized title, a tag and perhaps a picture, and setItems replaces the
 * whole content with them. VU_Func::addMenuItem stores the tag under the role that the lookups
 * here read back. Most buttons are filled once on construction, while the file format, OCR
 * language and output type buttons are also refilled later. A refill loses the selection, so code
 * that wants to keep it must select again by tag.
 */
#include "SettingPopUpButtons.h"

#include <QFileInfo>
#include <QPixmap>

#include <exception>

#include "DesktopServices.h"
#include "OutputServices.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "QmkUtilsWidgets.h"
#include "VU_Message.h"
#include "VuWidgetFunc.h"
#include "uikit/UiResources.h"

namespace qmk {

namespace {

constexpr QSize kMenuIconSize(16, 16);

// Accepts any range of MenuRow, whatever container the table uses. Without images the picture
// stays null and no resource is looked up.
template <class Rows>
std::vector<PopUpItem> itemsFromRows(const Rows& rows, bool withImages) {
    std::vector<PopUpItem> items;
    for (const MenuRow& r : rows) {
        items.push_back({menuTitle(r.key), r.tag, withImages ? menuImageNamed(r.image) : QIcon()});
    }
    return items;
}

// A picture drawn at menu size.
QIcon sizedForMenu(const QIcon& icon) {
    if (icon.isNull()) {
        return {};
    }
    // QIcon::pixmap() may return less than the size asked for but does not enlarge, so scaled()
    // brings a 12 x 12 picture to 16 x 16. It ignores the aspect ratio, so a 16 x 8 one is
    // stretched. The new icon holds one size, which imageForMenuIcon returns as it is.
    return QmkUtilsMethod::imageForMenuIcon(QIcon(icon.pixmap(kMenuIconSize, 1.0).scaled(kMenuIconSize)));
}

// A folder that does not exist gives a null icon at both steps, and its menu item then has no
// picture.
QIcon userFolderIcon(ztq::desktop::UserFolder which) {
    return QmkUtilsMethod::imageForMenuIcon(
        QmkUtilsMethod::fileIcnImage(ztq::desktop::DesktopServices::userFolder(which)));
}

QIcon fileSaveImage(FileSaveImage image) {
    using ztq::desktop::UserFolder;
    switch (image) {
        case FileSaveImage::PicturesFolder:
            return userFolderIcon(UserFolder::Pictures);
        case FileSaveImage::DocumentsFolder:
            return userFolderIcon(UserFolder::Documents);
        case FileSaveImage::DesktopFolder:
            return userFolderIcon(UserFolder::Desktop);
        case FileSaveImage::GenericFolder:
            return QmkUtilsMethod::imageForMenuIcon(QmkUtilsMethod::defaultOSFolderIcnImage());
        case FileSaveImage::Empty:
            break;
    }
    // Reached for Empty: a transparent picture of full menu size, which is not a null icon.
    QPixmap empty(kMenuIconSize);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

// The plug-in's icon file when it reads as a picture, else the desktop's icon for that
// path, else the default plug-in picture.
QIcon pluginIcon(const std::string& iconPath) {
    const QString path = QString::fromStdString(iconPath);
    // A directory is not tried as a picture but goes on to the desktop's icon for its path, as
    // does a file that cannot be read as one.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const QPixmap picture(path);
        if (!picture.isNull()) {
            return sizedForMenu(QIcon(picture));
        }
    }
    QIcon icon = path.isEmpty() ? QIcon() : QmkUtilsMethod::fileIcnImage(path);
    if (icon.isNull()) {
        icon = QIcon(ztq::imageNamed("icn_plugin"));
    }
    return sizedForMenu(icon);
}

}  // namespace

QString menuTitle(std::string_view key) {
    return key.empty() ? QString() : QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

QIcon menuImageNamed(std::string_view name) {
    if (name.empty()) {
        return {};
    }
    const QPixmap picture = ztq::imageNamed(name);
    return picture.isNull() ? QIcon() : sizedForMenu(QIcon(picture));
}

SettingPopUpButton::SettingPopUpButton(QWidget* parent) : QComboBox(parent) {
    setIconSize(kMenuIconSize);
}

bool SettingPopUpButton::selectItemWithTag(int tag) {
    // findData returns the first match, so among items with the same tag the upper one is
    // selected.
    const int index = findData(tag, VU_Func::kItemTagRole);
    if (index < 0) {
        return false;
    }
    setCurrentIndex(index);
    return true;
}

std::optional<int> SettingPopUpButton::selectedTag() const {
    if (currentIndex() < 0) {
        return std::nullopt;
    }
    // An item without a tag reads as 0 here, the same as an item tagged 0. Items filled through
    // setItems do carry one.
    return currentData(VU_Func::kItemTagRole).toInt();
}

std::vector<int> SettingPopUpButton::itemTags() const {
    std::vector<int> tags;
    for (int i = 0; i < count(); ++i) {
        tags.push_back(itemData(i, VU_Func::kItemTagRole).toInt());
    }
    return tags;
}

void SettingPopUpButton::setItems(const std::vector<PopUpItem>& items) {
    // clear() drops the selection, and a combo box that is not editable selects the first item
    // added to an empty list. Unless a caller selects again, a refill therefore ends on the first
    // item, and index-change signals may fire on the way.
    clear();
    for (const PopUpItem& item : items) {
        VU_Func::addMenuItem(this, item.title, item.tag, item.image);
    }
}

std::vector<PopUpItem> SettingPopUpButton::items() const {
    std::vector<PopUpItem> out;
    for (int i = 0; i < count(); ++i) {
        // Takes title, tag and icon; data under other roles, such as a represented object, is not
        // carried over when the result goes back through setItems.
        out.push_back({itemText(i), itemData(i, VU_Func::kItemTagRole).toInt(), itemIcon(i)});
    }
    return out;
}

// Defines the constructor and awakeFromNib of a button whose table does not change. Each class
// fills itself in its own constructor, because awakeFromNib is pure virtual in the base and could
// not be called from there. The rows expression is evaluated at every fill.
#define QMK_FIXED_POPUP(Class, rows, withImages)                 \
    Class::Class(QWidget* parent) : SettingPopUpButton(parent) { \
        awakeFromNib();                                          \
    }                                                            \
    void Class::awakeFromNib() {                                 \
        setItems(itemsFromRows(rows, withImages));               \
    }

QMK_FIXED_POPUP(ColorModePopUpButton, colorModeRows(), false)
QMK_FIXED_POPUP(PaperSizePopUpButton, sPaperSizeInfo, false)
QMK_FIXED_POPUP(ResolutionPopUpButton, sResolutionInfo, false)
QMK_FIXED_POPUP(ScanSidePopUpButton, sScanSideInfo, false)
QMK_FIXED_POPUP(SkewPopUpButton, sSkewInfo, false)
QMK_FIXED_POPUP(FileNameDateTimePopUpButton, fileNameDateTimeRows(), false)
QMK_FIXED_POPUP(FileNameNumberPopUpButton, sFileNameNumberInfo, false)
QMK_FIXED_POPUP(PDFCompPopUpButton, sPDFCompPopInfo, false)

#undef QMK_FIXED_POPUP

FileSavePopUpButton::FileSavePopUpButton(QWidget* parent) : SettingPopUpButton(parent) {
    awakeFromNib();
}

void FileSavePopUpButton::awakeFromNib() {
    std::vector<PopUpItem> items;
    for (const FileSaveRow& r : sFileSaveInfo) {
        items.push_back({menuTitle(r.key), r.tag, fileSaveImage(r.image)});
    }
    setItems(items);
}

ScanBtnStatusPopUpButton::ScanBtnStatusPopUpButton(QWidget* parent) : SettingPopUpButton(parent) {
    awakeFromNib();
}

void ScanBtnStatusPopUpButton::awakeFromNib() {
    std::vector<PopUpItem> items;
    for (const ButtonRow& r : scanBtnStatusRows()) {
        QString title = menuTitle(r.key);
        // For a positive number the localized text serves as a format that takes the number; other
        // rows keep the plain title.
        if (r.number > 0) {
            title = QString::fromStdString(VU_Message::formatWithArgument(
                QmkUtilsMethod::localizedString(r.key), ztq::plist::Value(r.number)));
        }
        items.push_back({title, r.tag, {}});
    }
    setItems(items);
}

FileFormatPopUpButton::FileFormatPopUpButton(QWidget* parent) : SettingPopUpButton(parent) {
    awakeFromNib();
}

void FileFormatPopUpButton::awakeFromNib() {
    mMenuArray.setBase();
    showMenu();
}

void FileFormatPopUpButton::addOtherMenu(const std::vector<int>& formats, const std::string& pluginID) {
    // Only records the menu. The button shows the same items until a change or removal reports
    // that it must be rebuilt.
    mMenuArray.addOtherMenu(formats, pluginID);
}

void FileFormatPopUpButton::changeMenuByPluginID(const std::optional<std::string>& pluginID) {
    // Rebuilds only when the menus report a change; otherwise items and selection stay untouched.
    if (mMenuArray.changeMenuByPluginID(pluginID)) {
        showMenu();
    }
}

void FileFormatPopUpButton::removeMenuByPluginID(const std::string& pluginID) {
    if (mMenuArray.removeMenuByPluginID(pluginID)) {
        showMenu();
    }
}

void FileFormatPopUpButton::showMenu() {
    // Read before setItems clears the button. If the new menu lacks this format, selectItemWithTag
    // fails and the first item stays selected.
    const std::optional<int> selected = selectedTag();
    setItems(itemsFromRows(mMenuArray.shownMenu(), true));
    if (selected) {
        selectItemWithTag(*selected);
    }
}

PDFOCRLangPopUpButton::PDFOCRLangPopUpButton(QWidget* parent) : SettingPopUpButton(parent) {
    awakeFromNib();
}

void PDFOCRLangPopUpButton::awakeFromNib() {
    // On construction the button is still empty, so the condition on count() in remakeMenuList is
    // false; PDF/A is off here as well.
    remakeMenuList(false, 2);
}

int PDFOCRLangPopUpButton::remakeMenuList(bool pdfA, int ocrLang) {
    // The second argument is true only for an enabled button that has items, so the first fill
    // does not count as a change made by the user.
    const OCRLangList list = ocrLangList(pdfA, isEnabled() && count() > 0, ocrLang);
    if (list.notAllowed) {
        ztq::plist::Dictionary info;
        // The message needs the title selected so far, so it is built before setItems replaces the
        // items.
        info.set(kErrInfoOCRLangSetting, ztq::plist::Value(currentText().toStdString()));
        VU_Message::showErrorPanel(
            std::make_exception_ptr(QmkException("Err_NotCreatePdfAFromOCRLang", std::move(info))));
    }
    setItems(itemsFromRows(list.rows, false));
    // Selects the language from the result, which may differ from the one asked for. Callers
    // should keep the returned value and not their argument.
    selectItemWithTag(list.ocrLang);
    return list.ocrLang;
}

OutputTypePopUpButton::OutputTypePopUpButton(QWidget* parent) : SettingPopUpButton(parent) {
    awakeFromNib();
}

void OutputTypePopUpButton::awakeFromNib() {
    setItems(
        {{menuTitle(kOutputTypeToFileKey), kOutputTypeToFileTag, menuImageNamed(kOutputTypeToFileImage)}});
    // Saved as the fixed start of later menus. remakeMenuList begins from this copy and not from
    // the current items, so repeated calls do not pile up plug-in entries.
    mBaseMenu = items();
}

void OutputTypePopUpButton::remakeMenuList(const std::vector<std::string>& pluginIDs) {
    std::vector<PopUpItem> menu = mBaseMenu;
    for (const OutputTypeRow& row : outputTypeRows(pluginIDs, OutputServices::current())) {
        menu.push_back({QString::fromStdString(row.title), row.tag, pluginIcon(row.iconPath)});
    }
    // The previous selection is not restored here; a caller that needs it must select by tag
    // afterwards.
    setItems(menu);
}

}  // namespace qmk
