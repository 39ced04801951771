// The preferences panel on widgets: a dialog with a toolbar over three tabs (general,
// plug-ins, maintenance) in a stacked widget, the controls found by tag, the plug-in table,
// and the backup file dialogs. The controller (PrefsCntlr) holds the logic.
//
//   PrefsWindow::installAsPrefsPanel   makes every preferences controller use this panel
//   changeToolbarItem                  the toolbar's action: tab, height, first responder
//   DisplayableFolderProxy             the file dialogs' filter: refused folders disabled
#pragma once

#include <QDialog>
#include <QSortFilterProxyModel>

#include <array>

#include "PrefsPanel.h"

class QStackedWidget;
class QTableView;
class QToolBar;

namespace qmk {

class PrefsCntlr;
class PrefsPluginTableModel;

// Folders the user may not pick files in are shown but cannot be entered or chosen.
class DisplayableFolderProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class PrefsWindow : public QDialog, public PrefsPanel {
public:
    // The three toolbar items: identifier, label key, image name, tab identifier and the
    // tag of the control that takes the focus.
    struct ToolbarItem {
        const char* identifier;
        const char* labelKey;
        const char* imageName;
        const char* tabIdentifier;
        int firstResponderTag;
    };
    static const std::array<ToolbarItem, 3>& toolbarItems();
    static constexpr const char* kToolbarIdentifier = "Toolbar_Prefs_ID";

    explicit PrefsWindow(PrefsCntlr& cntlr);
    ~PrefsWindow() override;

    static void installAsPrefsPanel();

    // Selects the tab and toolbar item of `index`; the panel keeps its top edge and takes
    // the tab's height below the title bar.
    void changeToolbarItem(int index);
    int currentTab() const;
    QToolBar* toolbar() const { return mToolbar; }
    // The height above the tabs (window title and toolbar), and each tab's height.
    double titleBarHeight() const;
    double tabHeight(int index) const { return mTabHeights.at(static_cast<std::size_t>(index)); }

    bool isPanelVisible() const override;
    void present() override;
    void closePanel() override;
    void setSwitchStates(bool isQMKResiding, bool isShowPlugInScan, bool isHideAppStartFromButton) override;
    void resetPluginTable() override;
    void reloadPluginTable() override;
    std::optional<int> selectedPluginRow() const override;
    void setPluginButtons(const PrefsPluginTable::Buttons& buttons) override;
    std::optional<std::filesystem::path> runSaveDialog(const QString& startFolder) override;
    std::optional<std::filesystem::path> runOpenDialog(const QString& startFolder) override;
    QWidget* panelWindow() override { return this; }

private:
    QWidget* makeGeneralTab();
    QWidget* makePluginTab();
    QWidget* makeMaintenanceTab();
    void buildToolbar();
    void setUpPrefsWindowSize();

    PrefsCntlr& mCntlr;
    QToolBar* mToolbar = nullptr;
    QStackedWidget* mTabs = nullptr;
    QTableView* mTable = nullptr;
    PrefsPluginTableModel* mTableModel = nullptr;
    std::array<double, 3> mTabHeights{};
};

}  // namespace qmk
