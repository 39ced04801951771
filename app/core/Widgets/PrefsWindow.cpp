/*
 * Builds the preferences panel: a toolbar of three exclusive actions above a stack of three pages,
 * plus the plist open and save dialogs. Toolbar items, pages and stored heights share one index, 0
 * to 2, so their orders must agree. Controls are mostly found by integer tag, so a tag given in a
 * page builder must match the one used for sizing, focus and refresh. Clicks and selection changes
 * go to the controller; state comes back through setSwitchStates, setPluginButtons and the two
 * table reload methods.
 */
#include "PrefsWindow.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "MainWindowServices.h"
#include "PrefsCntlr.h"
#include "PrefsLayout.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "VuWidgetFunc.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {

constexpr int kPanelWidth = 600;

QString text(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

QString textWithAppName(std::string_view key) {
    return QString::fromStdString(
        VU_Message::formatWithArgument(QmkUtilsMethod::localizedString(key), QmkUtilsMethod::appName()));
}

// Gives the control to the page, which then owns it, and tags it so that viewWithTag can find it
// later. The frame is in page coordinates, and the typed pointer is returned for further setup.
template <class W>
W* place(QWidget* page, int tag, const QRect& frame, W* control) {
    control->setParent(page);
    control->setGeometry(frame);
    ztq::setTag(control, tag);
    return control;
}

QLabel* label(QWidget* page, int tag, const QRect& frame, const QString& str) {
    auto* l = place(page, tag, frame, new QLabel(str));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Gives an empty icon when there is no bundle or no such png, so a toolbar item then shows its
// label only.
QIcon iconFromImageName(const char* name) {
    const auto bundle = QmkUtilsMethod::appBundle();
    const auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
    return path ? QIcon(QString::fromStdString(path->string())) : QIcon();
}

}  // namespace

// Greys out folders that the controller's path check rejects, so they can be neither entered nor
// chosen; files keep their flags. The index belongs to the proxy and has to be mapped to the
// source before the file system model is asked. With any other source model the flags pass through
// unchanged.
Qt::ItemFlags DisplayableFolderProxy::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex source = mapToSource(index);
    if (files != nullptr && source.isValid() && files->isDir(source) &&
        !PrefsCntlr::checkIsValidAtPath(files->filePath(source))) {
        f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    return f;
}

// The plug-in table's rows over PrefsPluginTable; the name column carries the row number
// under Qt::UserRole.
class PrefsPluginTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model keeps no rows of its own, so a bare reset is enough to make the view read
    // PrefsPluginTable again. It also drops the view's selection.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent means a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : PrefsPluginTable::numberOfRows();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : PrefsPluginTable::kColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            return text(PrefsPluginTable::columnTitleKey(section));
        }
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        // Columns other than the name hold text only and answer no other role.
        if (index.column() != PrefsPluginTable::kNameColumn) {
            return role == Qt::DisplayRole ? QVariant(QString::fromStdString(
                                                 PrefsPluginTable::textCell(index.column(), index.row())))
                                           : QVariant();
        }
        const PrefsPluginTable::NameCell cell = PrefsPluginTable::nameCell(index.row());
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(cell.name);
            case Qt::DecorationRole:
                return icon(cell.iconPath);
            case Qt::UserRole:
                return cell.row;
            default:
                return {};
        }
    }

private:
    // The image file the plug-in names, else that path's file icon, else the kit's image 13.
    static QIcon icon(const std::string& path) {
        const QString file = QString::fromStdString(path);
        if (!file.isEmpty()) {
            // Fails for a file that is not a readable image, such as a plug-in's program file; the
            // null image then leads on to the file icon.
            const QImage image = QImageReader(file).read();
            if (!image.isNull()) {
                return QIcon(
                    QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            }
            const QIcon fileIcon = QFileIconProvider().icon(QFileInfo(file));
            if (!fileIcon.isNull()) {
                return fileIcon;
            }
        }
        // There may be no current main window, in which case the cell stays without an icon.
        MainWindowServices* window = MainWindowServices::current();
        return window ? QIcon(QPixmap::fromImage(window->imagePartsAtTag(13))) : QIcon();
    }
};

// The order must match the pages added in the constructor, since the position is used as the tab
// index. The last value is the tag of the control that gets the focus when the tab is chosen.
const std::array<PrefsWindow::ToolbarItem, 3>& PrefsWindow::toolbarItems() {
    static const std::array<ToolbarItem, 3> items = {{
        {"ToolItem_General_ID", "Prefs_General", "32pix_general", "Tab_General_ID", kPrefsResidingCheckBox},
        {"ToolItem_Plugin_ID", "Prefs_Plugin", "general_32", "Tab_Plugin_ID", kPrefsPluginTable},
        {"ToolItem_Maintenance_ID", "Prefs_Maintenance", "maintenance", "Tab_Maintenance_ID",
         kPrefsInitializeButton},
    }};
    return items;
}

// The order matters: the pages must exist before their controls are measured, the toolbar must be
// filled before its height is asked for, and the table and its buttons must exist before they are
// reset. The controller is kept by reference and must outlive the window.
PrefsWindow::PrefsWindow(PrefsCntlr& cntlr) : mCntlr(cntlr) {
    setWindowTitle(text("Prefs_WindowTitle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mToolbar = new QToolBar(this);
    layout->addWidget(mToolbar);
    mTabs = new QStackedWidget(this);
    mTabs->addWidget(makeGeneralTab());
    mTabs->addWidget(makePluginTab());
    mTabs->addWidget(makeMaintenanceTab());
    layout->addWidget(mTabs);
    buildToolbar();

    mTabs->setCurrentIndex(0);
    // setChecked does not emit triggered, so changeToolbarItem does not run here; the first page
    // is already current.
    mToolbar->actions().at(0)->setChecked(true);
    setUpPrefsWindowSize();
    resetPluginTable();
}

PrefsWindow::~PrefsWindow() = default;

void PrefsWindow::installAsPrefsPanel() {
    // Each call of the factory builds a new window for the controller it is given and hands over
    // ownership.
    PrefsCntlr::setPanelFactory([](PrefsCntlr& cntlr) { return std::make_unique<PrefsWindow>(cntlr); });
}

QWidget* PrefsWindow::makeGeneralTab() {
    auto* page = new QWidget;
    page->setObjectName("Tab_General_ID");
    label(page, kPrefsStartingWayText, {20, 20, 560, 20}, text("Prefs_StartingWayExpStr"));
    place(page, kPrefsResidingCheckBox, {40, 44, 520, 22},
          new QCheckBox(textWithAppName("Prefs_QuilStationedChkBx")));
    label(page, kPrefsStationedText, {60, 68, 500, 34}, text("Prefs_StationedExpStr"));
    label(page, kPrefsDisplayText, {20, 112, 560, 20}, text("Prefs_DisplayExpStr"));
    place(page, kPrefsShowPlugInScanCheckBox, {40, 136, 520, 22},
          new QCheckBox(textWithAppName("Prefs_ShowPlugInScanChkBx")));
    place(page, kPrefsHideAppStartCheckBox, {40, 160, 520, 22},
          new QCheckBox(text("Prefs_HideAppStartChkBx")));
    label(page, kPrefsBackupText, {20, 196, 560, 34}, text("Prefs_BackupExpStr"));
    place(page, kPrefsSaveBackupButton, {40, 236, 220, 28}, new QPushButton(text("Prefs_SaveBackupBtn")));
    place(page, kPrefsLoadBackupButton, {270, 236, 220, 28}, new QPushButton(text("Prefs_LoadBackupBtn")));

    // Runs after the boxes are placed, because viewWithTag searches the page's children. The tag
    // is captured by value, so one lambda serves all three settings.
    for (int tag : {kPrefsResidingCheckBox, kPrefsShowPlugInScanCheckBox, kPrefsHideAppStartCheckBox}) {
        auto* box = ztq::viewWithTag<QCheckBox>(page, tag);
        // Only the user's clicks change the model, not the refresh from it.
        connect(box, &QCheckBox::clicked, this,
                [this, tag](bool on) { mCntlr.changePrefsSettings(tag, on); });
    }
    for (int tag : {kPrefsSaveBackupButton, kPrefsLoadBackupButton}) {
        connect(ztq::viewWithTag<QPushButton>(page, tag), &QPushButton::clicked, this,
                [this, tag] { mCntlr.changePrefsSettings(tag); });
    }
    return page;
}

// Keeps the table and its model in members, unlike the buttons, which are looked up by tag when
// needed.
QWidget* PrefsWindow::makePluginTab() {
    auto* page = new QWidget;
    page->setObjectName("Tab_Plugin_ID");
    mTableModel = new PrefsPluginTableModel(this);
    mTable = place(page, kPrefsPluginTable, {20, 20, 560, 220}, new QTableView);
    mTable->setModel(mTableModel);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->verticalHeader()->hide();
    mTable->setIconSize(QSize(16, 16));
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would be tied to the old one.
    connect(mTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { mCntlr.tableViewSelectionDidChange(); });
    auto* setting = place(page, kPrefsPluginSettingButton, {20, 250, 220, 28},
                          new QPushButton(text("Prefs_PluginSettingBtn")));
    auto* valid = place(page, kPrefsPluginValidButton, {360, 250, 220, 28},
                        new QPushButton(text("Prefs_PluginValidBtn")));
    connect(setting, &QPushButton::clicked, this, [this] { mCntlr.showCommonSettingOfPlugin(); });
    connect(valid, &QPushButton::clicked, this, [this] { mCntlr.changeValidPlugin(); });
    return page;
}

QWidget* PrefsWindow::makeMaintenanceTab() {
    auto* page = new QWidget;
    page->setObjectName("Tab_Maintenance_ID");
    label(page, kPrefsInitializeText, {20, 20, 560, 40}, text("Prefs_InitializeExpStr"));
    auto* reset =
        place(page, kPrefsInitializeButton, {20, 70, 220, 28}, new QPushButton(text("Prefs_InitializeBtn")));
    label(page, kPrefsInitializeSubText, {20, 108, 560, 40}, text("Prefs_InitializeSubExpStr"));
    connect(reset, &QPushButton::clicked, this,
            [this] { mCntlr.changePrefsSettings(kPrefsInitializeButton); });
    return page;
}

void PrefsWindow::buildToolbar() {
    mToolbar->setObjectName(kToolbarIdentifier);
    mToolbar->setMovable(false);
    mToolbar->setFloatable(false);
    mToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mToolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The exclusive group keeps one action checked at a time, so checking an item unchecks the
    // previous one.
    auto* group = new QActionGroup(mToolbar);
    group->setExclusive(true);
    const auto& items = toolbarItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = mToolbar->addAction(iconFromImageName(items[i].imageName), text(items[i].labelKey));
        action->setObjectName(items[i].identifier);
        action->setCheckable(true);
        action->setToolTip(QString());
        group->addAction(action);
        // triggered fires on the user's click but not on setChecked, so changeToolbarItem can
        // check the action without calling itself again.
        connect(action, &QAction::triggered, this, [this, i] { changeToolbarItem(static_cast<int>(i)); });
    }
}

// Measures each tab once from the frames of its tagged controls and stores the heights for
// changeToolbarItem. Controls moved or added later are not taken into account until this runs
// again.
void PrefsWindow::setUpPrefsWindowSize() {
    const int tags[3][9] = {
        {100, 101, 102, 103, 104, 105, 106, 107, 108},
        {kPrefsPluginTable, kPrefsPluginSettingButton},
        {kPrefsInitializeText, kPrefsInitializeButton, kPrefsInitializeSubText},
    };
    for (int tab = 0; tab < 3; ++tab) {
        std::vector<QRectF> frames;
        for (int tag : tags[tab]) {
            // The rows have different lengths and C++ fills the rest with zeros; the second row,
            // for instance, has two tags and seven zeros.
            if (tag == 0) {
                continue;
            }
            if (QWidget* control = ztq::viewWithTag(mTabs->widget(tab), tag)) {
                frames.push_back(control->geometry());
            }
        }
        mTabHeights[static_cast<std::size_t>(tab)] = prefsTabHeight(frames);
    }
    // The stack gets the tab's own height, while the window's height is computed from that and the
    // toolbar's size hint.
    const int tabH = static_cast<int>(mTabHeights[static_cast<std::size_t>(currentTab())]);
    mTabs->setFixedHeight(tabH);
    setFixedSize(kPanelWidth, static_cast<int>(prefsPanelHeight(tabH, mToolbar->sizeHint().height())));
}

double PrefsWindow::titleBarHeight() const {
    // The window system's title bar, where it draws one, and the toolbar below it.
    return mToolbar->sizeHint().height() + (frameGeometry().height() - geometry().height());
}

int PrefsWindow::currentTab() const {
    return mTabs->currentIndex();
}

// An index outside the stack is ignored and leaves the current tab as it is.
void PrefsWindow::changeToolbarItem(int index) {
    if (index < 0 || index >= mTabs->count()) {
        return;
    }
    mTabs->setCurrentIndex(index);
    // Already true after a click on the toolbar, but needed when the method is called with an
    // index directly.
    mToolbar->actions().at(index)->setChecked(true);
    // The tab's view is hidden while the panel takes its new height, keeping its top edge.
    QWidget* page = mTabs->currentWidget();
    page->hide();
    const int tabH = static_cast<int>(mTabHeights[static_cast<std::size_t>(index)]);
    // pos() includes the window frame, as move() does, so the pair puts the window back exactly
    // where it was.
    const QPoint topLeft = pos();
    mTabs->setFixedHeight(tabH);
    setFixedSize(kPanelWidth, static_cast<int>(prefsPanelHeight(tabH, mToolbar->sizeHint().height())));
    move(topLeft);
    page->show();
    // The key view order is rebuilt once the new page is visible, and only then is the focus set.
    VU_Func::setNextKeyViewsAtWindow(this);
    if (QWidget* first =
            ztq::viewWithTag(page, toolbarItems()[static_cast<std::size_t>(index)].firstResponderTag)) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

bool PrefsWindow::isPanelVisible() const {
    return isVisible();
}

void PrefsWindow::present() {
    // Only a hidden panel is positioned; one that is already open stays where the user has moved
    // it and is just brought to the front.
    if (!isVisible()) {
        VU_Func::windowPositionAdjustment(this, parentWidget(), 0xFF00);
    }
    VU_Func::setNextKeyViewsAtWindow(this);
    show();
    raise();
    activateWindow();
}

void PrefsWindow::closePanel() {
    // Hides the window without destroying it, so present() can show it again with its tab and
    // state.
    hide();
}

// The search starts at the window, so boxes on a tab that is not current are found too. The
// results are used without a null check: the general tab must keep these three tags.
void PrefsWindow::setSwitchStates(bool isQMKResiding, bool isShowPlugInScan, bool isHideAppStartFromButton) {
    ztq::viewWithTag<QCheckBox>(this, kPrefsResidingCheckBox)->setChecked(isQMKResiding);
    ztq::viewWithTag<QCheckBox>(this, kPrefsShowPlugInScanCheckBox)->setChecked(isShowPlugInScan);
    ztq::viewWithTag<QCheckBox>(this, kPrefsHideAppStartCheckBox)->setChecked(isHideAppStartFromButton);
}

void PrefsWindow::resetPluginTable() {
    // Clearing an existing selection notifies the controller through selectionChanged, so the
    // buttons are set to their defaults after it and not before.
    mTable->clearSelection();
    setPluginButtons({});
    mTable->setColumnWidth(PrefsPluginTable::kNameColumn, PrefsPluginTable::kNameColumnWidth);
    mTable->setColumnWidth(PrefsPluginTable::kVersionColumn, PrefsPluginTable::kVersionColumnWidth);
    mTable->setColumnWidth(PrefsPluginTable::kStateColumn, PrefsPluginTable::kStateColumnWidth);
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTableModel->reload();
    mTable->scrollToTop();
}

// The row number is read first because the model reset clears the selection. It is selected again
// only if it still exists: with three rows left, row 2 is restored and row 3 is not. Selecting it
// again also notifies the controller.
void PrefsWindow::reloadPluginTable() {
    const std::optional<int> row = selectedPluginRow();
    mTableModel->reload();
    if (row && *row < mTableModel->rowCount({})) {
        mTable->selectRow(*row);
    }
}

std::optional<int> PrefsWindow::selectedPluginRow() const {
    // Single selection by whole rows means at most one entry, so taking the first loses nothing.
    const QModelIndexList rows = mTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rows.first().row();
}

void PrefsWindow::setPluginButtons(const PrefsPluginTable::Buttons& buttons) {
    auto* setting = ztq::viewWithTag<QPushButton>(this, kPrefsPluginSettingButton);
    auto* valid = ztq::viewWithTag<QPushButton>(this, kPrefsPluginValidButton);
    setting->setVisible(buttons.settingShown);
    valid->setVisible(buttons.validShown);
    // An empty key keeps the button's present title.
    if (!buttons.validTitleKey.empty()) {
        valid->setText(text(buttons.validTitleKey));
    }
}

namespace {

// Shared by opening and saving. Returns the chosen path, or nullopt when the user cancels or
// nothing is selected.
std::optional<std::filesystem::path> runFileDialog(QWidget* parent, const QString& startFolder, bool save) {
    QFileDialog dialog(parent);
    // A native dialog would not use the proxy model, and the folder check depends on it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!save) {
        // When opening, a chosen symbolic link is returned as itself and not as the file it points
        // to.
        dialog.setOption(QFileDialog::DontResolveSymlinks);
    }
    dialog.setNameFilter("plist (*.plist)");
    // Added when the typed name has no suffix: "backup" becomes "backup.plist".
    dialog.setDefaultSuffix("plist");
    // The dialog is the proxy's parent and deletes it on return.
    dialog.setProxyModel(new DisplayableFolderProxy(&dialog));
    dialog.setDirectory(startFolder);
    int result = 0;
    {
        // The inner block limits the scope object to exec(), so it is gone before the result is
        // read.
        ztq::ModalRunScope modal;
        result = dialog.exec();
    }
    const QStringList files = dialog.selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(files.first().toStdString());
}

}  // namespace

std::optional<std::filesystem::path> PrefsWindow::runSaveDialog(const QString& startFolder) {
    return runFileDialog(this, startFolder, true);
}

std::optional<std::filesystem::path> PrefsWindow::runOpenDialog(const QString& startFolder) {
    return runFileDialog(this, startFolder, false);
}

}  // namespace qmk
