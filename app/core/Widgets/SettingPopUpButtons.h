// The setting window's pop-up buttons: each fills itself from its table (SettingMenus.h)
// when made, or again at awakeFromNib. Every item's title is its key's text in the
// application's strings and its tag sits in VU_Func::kItemTagRole; pictures are made
// menu-sized. Main thread only.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "SettingMenus.h"

namespace qmk {

// One item of a pop-up, as kept apart from the button.
struct PopUpItem {
    QString title;
    int tag = 0;
    QIcon image;
};

// The base of the pop-up buttons: items from rows, and lookups by tag.
class SettingPopUpButton : public QComboBox {
public:
    explicit SettingPopUpButton(QWidget* parent = nullptr);

    // Removes every item and fills the button again.
    virtual void awakeFromNib() = 0;

    // Selects the item with the tag; false, selection kept, when there is none.
    bool selectItemWithTag(int tag);
    // The selected item's tag; nullopt with no selection.
    std::optional<int> selectedTag() const;
    std::vector<int> itemTags() const;

protected:
    void setItems(const std::vector<PopUpItem>& items);
    std::vector<PopUpItem> items() const;
};

// The localized title of a key ("" for the empty key).
QString menuTitle(std::string_view key);
// A named picture of the application's resources, menu-sized; null when there is none.
QIcon menuImageNamed(std::string_view name);

class ColorModePopUpButton : public SettingPopUpButton {
public:
    explicit ColorModePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class PaperSizePopUpButton : public SettingPopUpButton {
public:
    explicit PaperSizePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class ResolutionPopUpButton : public SettingPopUpButton {
public:
    explicit ResolutionPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class ScanSidePopUpButton : public SettingPopUpButton {
public:
    explicit ScanSidePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class SkewPopUpButton : public SettingPopUpButton {
public:
    explicit SkewPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

// The destination folder. The setting window puts the chosen folder's path as the
// title of item 3; item 4 asks for a folder.
class FileSavePopUpButton : public SettingPopUpButton {
public:
    explicit FileSavePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class FileNameDateTimePopUpButton : public SettingPopUpButton {
public:
    explicit FileNameDateTimePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class FileNameNumberPopUpButton : public SettingPopUpButton {
public:
    explicit FileNameNumberPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

class PDFCompPopUpButton : public SettingPopUpButton {
public:
    explicit PDFCompPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

// A job's scanner button.
class ScanBtnStatusPopUpButton : public SettingPopUpButton {
public:
    explicit ScanBtnStatusPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;
};

// One file-format menu per send plug-in; see FileFormatMenus. A menu change keeps the
// selected format when the new menu has it.
class FileFormatPopUpButton : public SettingPopUpButton {
public:
    explicit FileFormatPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;

    void addOtherMenu(const std::vector<int>& formats, const std::string& pluginID);
    void changeMenuByPluginID(const std::optional<std::string>& pluginID);
    void removeMenuByPluginID(const std::string& pluginID);

    const FileFormatMenus& menus() const { return mMenuArray; }

private:
    void showMenu();

    FileFormatMenus mMenuArray;
};

// The OCR languages; only those PDF/A allows while PDF/A is on.
class PDFOCRLangPopUpButton : public SettingPopUpButton {
public:
    explicit PDFOCRLangPopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;

    static bool isConvertableWithPDFA(int ocrLang) { return qmk::isConvertableWithPDFA(ocrLang); }
    // Refills the list and selects the language. With PDF/A on an enabled, filled button,
    // a language PDF/A does not allow shows "Err_NotCreatePdfAFromOCRLang" naming the
    // title selected so far, and English (2) is selected instead. The selected language.
    int remakeMenuList(bool pdfA, int ocrLang);
};

// The output's destination kind: the plain file item (tag -1), then the loaded plug-ins.
class OutputTypePopUpButton : public SettingPopUpButton {
public:
    explicit OutputTypePopUpButton(QWidget* parent = nullptr);
    void awakeFromNib() override;

    // The base menu followed by one item per plug-in id, through the current plug-in host.
    void remakeMenuList(const std::vector<std::string>& pluginIDs);

    const std::vector<PopUpItem>& baseMenu() const { return mBaseMenu; }
    void setBaseMenu(std::vector<PopUpItem> menu) { mBaseMenu = std::move(menu); }

private:
    std::vector<PopUpItem> mBaseMenu;
};

}  // namespace qmk
