/*
 * Builds the main window with its start and scan screens, connects them to the controller, and
 * carries out the controller's requests on them. The constructor has the builders fill the shared
 * mOutlets, then sets data sources, callbacks and notification observers; awakeFromNib must follow
 * to choose the first screen and supply texts, menus and field limits. Controls are found by
 * number below an outlet, so tags in the tables have to agree with those the builders assign. Only
 * one screen is in the window at a time and the other is kept without a parent, which is why the
 * destructor deletes detached views itself.
 */
#include "AppMainCntlrUI.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>

#include <array>
#include <filesystem>

#include "AppMainCntlr.h"
#include "ImageIBView.h"
#include "MainMenus.h"
#include "MainScreens.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "QmkUtilsMethod.h"
#include "SettingPopUpButtons.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuUI.h"
#include "VuViews.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "ZoomSlider.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using ztq::ViewFrames;

namespace {

// Accepts a null root, so outlets can be passed in without a check; the caller tests only the
// result.
QWidget* byTag(QWidget* root, int tag) {
    return root != nullptr ? ztq::viewWithTag(root, tag) : nullptr;
}

// How a text goes onto its control.
enum class TextKind {
    Label,            // string value
    Button,           // title
    CellToolTip,      // the cell's tool tip and the title
    ViewToolTip,      // the view's tool tip only
    ViewToolTipTitle  // the view's tool tip and the title
};

// One row of the text tables: localizeTexts finds the view by tag and the text by key, and
// applyText uses the rest. The defaults let a row leave out the colour and the fitting of the
// width.
struct TextEntry {
    int tag;
    const char* key;
    TextKind kind;
    int colour = 0;  // a label's title colour, 0: none
    bool bestWidth = false;
};

// The tag selects the screen as well as the control: localizeTexts searches the start screen for
// tags below 4000 and the scan screen from 4000 up. So 1011 is looked for in Top_ContentView and
// 4040 in Scan_ContentView, and a new entry has to respect that border.
constexpr std::array kScreenTexts = {
    TextEntry{1000, "Top_StepScan_Title_Label", TextKind::Label, 1},
    TextEntry{1003, "Top_FavScan_Title_Label", TextKind::Label, 1},
    TextEntry{1011, "Top_StepScan_1_ExpLabel", TextKind::Label, 2, true},
    TextEntry{1021, "Top_StepScan_2_ExpLabel", TextKind::Label, 2, true},
    TextEntry{1031, "Top_StepScan_3_ExpLabel", TextKind::Label, 2, true},
    TextEntry{4000, "Tooltip_SelectAll", TextKind::CellToolTip},
    TextEntry{4001, "Tooltip_SelectOdd", TextKind::CellToolTip},
    TextEntry{4002, "Tooltip_SelectEven", TextKind::CellToolTip},
    TextEntry{4003, "Tooltip_Previous", TextKind::CellToolTip},
    TextEntry{4006, "Tooltip_Following", TextKind::CellToolTip},
    TextEntry{4007, "Tooltip_FitPreview", TextKind::CellToolTip},
    TextEntry{4009, "Tooltip_ZoomPreview", TextKind::ViewToolTip},
    TextEntry{4011, "Tooltip_HidePreview", TextKind::CellToolTip},
    TextEntry{4012, "Tooltip_ShowHideEdit", TextKind::CellToolTip},
    TextEntry{4039, "Tooltip_OutputSetting", TextKind::ViewToolTipTitle},
    TextEntry{4013, "Scan_ImageProc_Title_Label", TextKind::Label, 3},
    TextEntry{4020, "Scan_RevertOrigin_Btn", TextKind::Button},
    TextEntry{4030, "Scan_InputInfo_Title_Label", TextKind::Label, 4},
    TextEntry{4031, "Scan_InputInfo_Label_Format", TextKind::Label, 4},
    TextEntry{4032, "Scan_InputInfo_Label_Sub_Format", TextKind::Label, 4},
    TextEntry{4033, "Scan_OutputInfo_Title_Label", TextKind::Label, 4, true},
    TextEntry{4034, "Scan_OutputInfo_Label_Format", TextKind::Label, 4},
    TextEntry{4035, "Scan_OutputInfo_Label_Sub_Format", TextKind::Label, 4},
    TextEntry{4040, "Scan_ScanAdditional_Btn", TextKind::Button},
    TextEntry{4041, "Scan_Cancel_Btn", TextKind::Button},
    TextEntry{4042, "Scan_ExecuteOutput_Btn", TextKind::Button},
};

// These tags are searched for through all the setting groups, so a tag may occur in only one of
// them. Several entries may share a key, as the check boxes do. Tag 2405 is absent because
// localizeTexts chooses its key at run time.
constexpr std::array kSettingTexts = {
    TextEntry{2100, "InputPanel_Title", TextKind::Label},
    TextEntry{2101, "ColorMode_Title", TextKind::Label},
    TextEntry{2103, "PaperSize_Title", TextKind::Label},
    TextEntry{2105, "Resolution_Title", TextKind::Label},
    TextEntry{2107, "ReadPage_Title", TextKind::Label},
    TextEntry{2109, "SkewType_Title", TextKind::Label},
    TextEntry{2111, "RotateOrientText", TextKind::Label},
    TextEntry{2113, "UseDriverUI", TextKind::Label},
    TextEntry{2112, "Panel_CheckBox", TextKind::Button},
    TextEntry{2114, "Panel_CheckBox", TextKind::Button},
    TextEntry{2115, "OpenDriverUIBtn", TextKind::Button},
    TextEntry{2200, "OutputPanel_Title", TextKind::Label},
    TextEntry{2201, "OutputType_Title", TextKind::Label},
    TextEntry{2205, "FileName_Title", TextKind::Label},
    TextEntry{2209, "FileFormat_Title", TextKind::Label},
    TextEntry{2212, "FileSave_Title", TextKind::Label},
    TextEntry{2203, "OutputType_DetailBtn", TextKind::Button},
    TextEntry{2207, "FileName_UseSetting", TextKind::Button},
    TextEntry{2208, "FileName_DetailBtn", TextKind::Button},
    TextEntry{2211, "FileFormat_DetailBtn", TextKind::Button},
    TextEntry{2400, "OptionTab_Title", TextKind::Label},
    TextEntry{2401, "EditImageAfterScan", TextKind::Label},
    TextEntry{2403, "ValidAddScan", TextKind::Label},
    TextEntry{2407, "Orderoutput", TextKind::Label},
    TextEntry{2402, "Panel_CheckBox", TextKind::Button},
    TextEntry{2404, "Panel_CheckBox", TextKind::Button},
    TextEntry{2300, "WholeTab_Title", TextKind::Label},
    TextEntry{2301, "Whole_Name", TextKind::Label},
    TextEntry{2303, "Whole_Icon", TextKind::Label},
    TextEntry{2305, "Whole_IconCheckBox", TextKind::Button},
    TextEntry{2306, "Whole_IconSetBtn", TextKind::Button},
    TextEntry{2000, "Panel_Close", TextKind::Button},
};

QString loc(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

// setBestWidth is called with the concrete type, so the view is cast first. Views that are neither
// button nor label keep their width.
void setBest(QWidget* view) {
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        ztq::setBestWidth(button);
    } else if (auto* label = qobject_cast<QLabel*>(view)) {
        ztq::setBestWidth(label);
    }
}

// Puts one text onto its view in the way the entry's kind asks for. A null view is accepted, so a
// table entry without a control is simply skipped.
void applyText(QWidget* view, const TextEntry& entry, const QString& text) {
    if (view == nullptr) {
        return;
    }
    switch (entry.kind) {
        case TextKind::Label:
            if (auto* label = qobject_cast<QLabel*>(view)) {
                label->setText(text);
                if (entry.colour != 0) {
                    QPalette palette = label->palette();
                    palette.setColor(QPalette::WindowText, ztq::VuUI::controlTitleColor(entry.colour));
                    label->setPalette(palette);
                }
            }
            break;
        case TextKind::Button:
            // Set through the property system, so one line serves every widget class with a "text"
            // property and no cast is needed.
            view->setProperty("text", text);
            break;
        case TextKind::CellToolTip:
            // The tool tip belongs to the cell, and only an image button cell takes it. The title
            // is set below in either case.
            if (auto* button = dynamic_cast<ztq::VuCellButton*>(view)) {
                if (auto* cell = button->cellAs<ztq::VuImageButtonCell>()) {
                    cell->setToolTipString(text);
                }
            }
            view->setProperty("text", text);
            break;
        case TextKind::ViewToolTip:
            view->setToolTip(text);
            break;
        case TextKind::ViewToolTipTitle:
            view->setToolTip(text);
            view->setProperty("text", text);
            break;
    }
    // Comes last because the best width depends on the text just set.
    if (entry.bestWidth) {
        setBest(view);
    }
}

// Does nothing when the button is null or its cell is of another type, so lookups by tag can be
// passed in directly.
void setMinSize(QWidget* button, double width) {
    if (auto* b = dynamic_cast<ztq::VuCellButton*>(button)) {
        if (auto* cell = b->cellAs<ztq::VuColoredPushButtonCell>()) {
            cell->setMinSize(width);
        }
    }
}

}  // namespace

// The helper objects receive mOutlets while it is still empty, as the builders in the body fill it
// afterwards. Their constructors therefore cannot count on any outlet being set. The body keeps to
// one order: build the widgets, then connect them, then observe notifications.
AppMainCntlrUI::AppMainCntlrUI(AppMainCntlr& cntlr)
    : mCntlr(cntlr), mAction(cntlr, mOutlets), mIBView(cntlr, mOutlets), mPreview(cntlr, mOutlets) {
    makeMainWindow(mOutlets);
    makeTopScreen(mOutlets);
    makeScanScreen(mOutlets);
    mOutlets.Scan_PreImage_IBView->setDataSource(&mIBView);
    mOutlets.Scan_PreImage_IBView->setDelegate(&mIBView);
    for (QWidget* grid :
         {mOutlets.InputPanel_IBView, mOutlets.OutputPanel_IBView, mOutlets.JobPanel_IBView}) {
        // The three panel grids share mIBView as data source, delegate and drop target, so it has
        // to tell them apart by the grid that calls.
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->setDataSource(&mIBView);
            view->setDelegate(&mIBView);
            view->setDraggingDestinationDelegate(&mIBView);
            view->setAllowsReordering(true);
            view->setAnimates(false);
            view->setToolTipProvider([this](PanelModel* panel) { return mIBView.stringForToolTip(panel); });
        }
    }
    mOutlets.Scan_PreImage_IBView->setDraggingDestinationDelegate(&mIBView);
    mIBView.setActions({[this](int type, std::size_t index) { mAction.openSettingWindow(type, index); },
                        [this](QObject* sender) { mAction.createPanel(sender); },
                        [] {
                            // The services object is looked up at the time of the call and not
                            // captured, so the action does nothing while there is none.
                            if (OutputServices* out = OutputServices::current()) {
                                out->startOrEndEditImage(nullptr);
                            }
                        }});
    mIBView.createIBViewMenu();
    makeEditImageDisplay();
    makeSettingWindow(mOutlets);
    makeOtherWindows(mOutlets);
    // Needs the outlets that makeSettingWindow has just filled.
    mAction.prepareSettingWindow();
    mAction.settingActions().setShowScanInfo([this] { mPreview.showScanInfo(); });
    // These callbacks are in place before awakeFromNib gets to applyFieldLimits, which hands the
    // text fields to setTextFieldDelegate.
    mTextActions.actionFromSettingWindow = [this](QObject* s) { mAction.actionFromSettingWindow(s); };
    mTextActions.changeSelectScanImage = [this](QObject* s) { mCntlr.changeSelectScanImage(s); };
    // The page editor's fields, delayed or at the end of editing.
    const auto editAction = [](QObject* s) {
        if (OutputServices* out = OutputServices::current()) {
            out->editImageAction(s);
        }
    };
    mTextActions.changeBriCont = editAction;
    mTextActions.changeStraighten = editAction;
    mTextActions.changeTrimming = editAction;

    auto& center = ztq::NotificationCenter::defaultCenter();
    // Observed for all senders. When the main window itself changed, its contents are laid out
    // first, so viewFrameDidChange already finds the new geometry.
    center.addObserver(
        ztq::kViewFrameDidChangeNotification, nullptr,
        [this](ztq::Notification& n) {
            if (n.sender == mOutlets.MainWindow) {
                layoutMainWindow(mOutlets);
            }
            viewFrameDidChange(n.sender);
        },
        this);
    center.addObserver(
        kScrollWheelDidChangeNotification, nullptr, [this](ztq::Notification&) { scrollWheelDidChange(); },
        this);
    center.addObserver(
        kDriverClosedOkNotification, nullptr,
        [this](ztq::Notification&) { driver_MSG_CLOSEDSOK_Notification(); }, this);
    center.addObserver(
        kDriverTerminateUINotification, nullptr,
        [this](ztq::Notification&) { driver_TerminateUI_Notification(); }, this);
    // Both come last because they work on controls that the builders above have created.
    prepareDisplay();
    prepareWindows();
}

AppMainCntlrUI::~AppMainCntlrUI() {
    // Observers and delayed calls go first. They hold this object and its outlets, and one that
    // ran during the deletions below would reach destroyed widgets. Calls queued under other
    // targets are not covered by this object's key, so mDelayedTextTargets is cancelled one by
    // one.
    ztq::NotificationCenter::defaultCenter().removeObservers(this);
    ztq::MainThread::cancelPreviousPerformRequests(this);
    for (const void* target : mDelayedTextTargets) {
        ztq::MainThread::cancelPreviousPerformRequests(target);
    }
    // Cleared only if this object is still the registered one, so that a successor already
    // registered stays in place.
    if (MainWindowServices::current() == this) {
        MainWindowServices::setCurrent(nullptr);
    }
    // The screens not showing and the parentless groups are ours to delete.
    for (QWidget* view : {mOutlets.Top_ContentView, mOutlets.Scan_ContentView}) {
        if (view != nullptr && view->parent() == nullptr) {
            delete view;
        }
    }
    // Groups nest inside each other: a guarded list skips those their parent took along.
    const std::vector<QPointer<QWidget>> groups = {
        mOutlets.Setting_FooterView,
        mOutlets.Setting_Tab_View,
        mOutlets.Setting_Input_View,
        mOutlets.Setting_InputHeader_View,
        static_cast<QWidget*>(mOutlets.Setting_ColorMode_View),
        static_cast<QWidget*>(mOutlets.Setting_PaperSize_View),
        static_cast<QWidget*>(mOutlets.Setting_Resolution_View),
        static_cast<QWidget*>(mOutlets.Setting_ScanSide_View),
        static_cast<QWidget*>(mOutlets.Setting_DeskewDocument_View),
        static_cast<QWidget*>(mOutlets.Setting_DeskewCharDir_View),
        static_cast<QWidget*>(mOutlets.Setting_UseDriver_View),
        mOutlets.Setting_Output_View,
        mOutlets.Setting_OutputHeader_View,
        static_cast<QWidget*>(mOutlets.Setting_OutputType_View),
        static_cast<QWidget*>(mOutlets.Setting_FileName_View),
        static_cast<QWidget*>(mOutlets.Setting_FileFormat_View),
        static_cast<QWidget*>(mOutlets.Setting_FileSave_View),
        mOutlets.Setting_Whole_View,
        mOutlets.Setting_WholeHeader_View,
        mOutlets.Setting_Title_View,
        static_cast<QWidget*>(mOutlets.Setting_WholeIcon_View),
        mOutlets.Setting_Option_View,
        mOutlets.Setting_OptionHeader_View,
        static_cast<QWidget*>(mOutlets.Setting_EditImage_View),
        static_cast<QWidget*>(mOutlets.Setting_AddScan_View),
        static_cast<QWidget*>(mOutlets.Setting_AssignContents_View),
        static_cast<QWidget*>(mOutlets.Setting_OrderContents_View)};
    for (const QPointer<QWidget>& group : groups) {
        // Both conditions are tested on each group's turn: a group deleted along with an earlier
        // one has turned null by then, and one that still has a parent is left to that parent.
        if (group != nullptr && group->parent() == nullptr) {
            delete group;
        }
    }
    // Views still inside a window go with it, so this follows the treatment of the detached ones.
    delete mOutlets.SettingWindow;
    delete mOutlets.AboutWindow;
    delete mOutlets.ProcessWindow;
    delete mOutlets.CompleteWindow;
    delete mOutlets.MainWindow;
}

// Second stage of the setup, after the constructor. The start screen is put into the window first,
// then come minimum widths, title, menu, texts and limits. The minimum width of button 1032 is set
// before fillCreatePanelMenus fits that button to its text.
void AppMainCntlrUI::awakeFromNib() {
    MainOutlets& o = mOutlets;
    initAboutWindow();
    setMainContentView(ScreenView::Top);
    setMinSize(byTag(o.Top_ContentView, 1032), 218);
    setMinSize(byTag(o.Scan_ContentView, 4040), 155);
    setMinSize(byTag(o.Scan_ContentView, 4041), 95);
    setMinSize(byTag(o.Scan_ContentView, 4042), 181);

    const std::optional<ztq::plist::Value> device = QmkUtilsMethod::objectFromInfoDict("VUDeviceName");
    const std::string* deviceName = device ? device->asString() : nullptr;
    // Without a device name the placeholder becomes empty, and the title keeps the spaces on both
    // sides of it.
    o.MainWindow->setWindowTitle(QStringLiteral("Orvella %1 Quillmark")
                                     .arg(QString::fromStdString(deviceName ? *deviceName : std::string())));

    auto bundle = QmkUtilsMethod::appBundle();
    // The bundle is captured by value, so the lambda does not depend on the local variable. A
    // missing bundle gives nullopt for each key, the same answer as for a text that is not found.
    localizeMainMenu(o.MainMenu, [bundle](std::string_view key) -> std::optional<std::string> {
        return bundle ? bundle->findLocalizedString(key) : std::nullopt;
    });

    localizeTexts();
    fillCreatePanelMenus();
    applyFieldLimits();

    // Clears what an earlier run may have left: the image information first, then the folder of
    // temporary images. The error_code overload keeps exists() from throwing; if the check fails
    // it returns false and the folder is left as it is.
    mCntlr.releaseImgInfoArray(false);
    if (std::optional<std::filesystem::path> tmp = QmkUtilsMethod::tmpImageFolderPath()) {
        std::error_code ec;
        if (std::filesystem::exists(*tmp, ec)) {
            QmkUtilsMethod::removeTmpFolder();
        }
    }
    mCntlr.preImageModel_List() = std::vector<std::shared_ptr<PanelModel>>{};

    if (QScrollArea* scroll = o.Scan_PreviewScrollView) {
        QPalette palette = scroll->viewport()->palette();
        // The value is 215 / 255, an even light grey. The viewport paints it only because
        // automatic background filling is switched on, and the corner view gets the same colour so
        // that no edge shows between them.
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.843137f, 0.843137f, 0.843137f, 1.0f));
        scroll->viewport()->setPalette(palette);
        scroll->viewport()->setAutoFillBackground(true);
        o.mCornerView->setColor(palette.color(QPalette::Window));
    }
    setThumbnailPaneWidth(186);

    // The edit panels bring their own limits; the process and completion windows rest at
    // 0.9 and the completion window's content follows the pointer, above other windows.
    o.ProcessWindow->setBaseAlpha(0.9);
    o.CompleteWindow->setBaseAlpha(0.9);
    if (auto* content = o.CompleteWindow->findChild<ztq::VuFlatWindowContentView*>()) {
        content->setIsChangeAlpha(true);
    }
    // Qt hides a widget when its window flags change, so this is done now, before the window is
    // ever shown.
    o.CompleteWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void AppMainCntlrUI::localizeTexts() {
    MainOutlets& o = mOutlets;
    for (const TextEntry& entry : kScreenTexts) {
        QWidget* view = byTag(entry.tag < 4000 ? o.Top_ContentView : o.Scan_ContentView, entry.tag);
        applyText(view, entry, loc(entry.key));
    }
    // The groups are searched one by one because not all of them sit in the setting window at the
    // same time; a search from the window would miss the detached ones.
    const std::vector<QWidget*> groups = {
        o.Setting_FooterView,          o.Setting_InputHeader_View,   o.Setting_ColorMode_View,
        o.Setting_PaperSize_View,      o.Setting_Resolution_View,    o.Setting_ScanSide_View,
        o.Setting_DeskewDocument_View, o.Setting_DeskewCharDir_View, o.Setting_UseDriver_View,
        o.Setting_OutputHeader_View,   o.Setting_OutputType_View,    o.Setting_FileName_View,
        o.Setting_FileFormat_View,     o.Setting_FileSave_View,      o.Setting_WholeHeader_View,
        o.Setting_Title_View,          o.Setting_WholeIcon_View,     o.Setting_OptionHeader_View,
        o.Setting_EditImage_View,      o.Setting_AddScan_View,       o.Setting_AssignContents_View,
        o.Setting_OrderContents_View};
    // The first group holding the tag wins. A null group is passed over, and a tag found nowhere
    // gives null, which applyText accepts.
    const auto inGroups = [&](int tag) -> QWidget* {
        for (QWidget* g : groups) {
            if (QWidget* v = byTag(g, tag)) {
                return v;
            }
        }
        return nullptr;
    };
    for (const TextEntry& entry : kSettingTexts) {
        applyText(inGroups(entry.tag), entry, loc(entry.key));
    }
    // The label's text depends on whether several device buttons are supported, so its entry is
    // put together here instead of standing in the table.
    const char* assign = AppMainCntlr::isSupportedMultiDeviceBtns() ? "AllocJob" : "AllocDevicveBtn";
    applyText(inGroups(2405), {2405, assign, TextKind::Label}, loc(assign));
    for (ztq::VuSettingGridView* row :
         {o.Setting_ColorMode_View, o.Setting_PaperSize_View, o.Setting_Resolution_View,
          o.Setting_ScanSide_View, o.Setting_DeskewDocument_View, o.Setting_DeskewCharDir_View,
          o.Setting_UseDriver_View, o.Setting_OutputType_View, o.Setting_FileName_View,
          o.Setting_FileFormat_View, o.Setting_FileSave_View, o.Setting_WholeIcon_View,
          o.Setting_OrderContents_View, o.Setting_EditImage_View, o.Setting_AddScan_View,
          o.Setting_AssignContents_View}) {
        // Runs after the last text has been set, so each row is arranged for the lengths of its
        // final texts.
        row->performLayout();
    }
}

// Fills the menus of the three buttons that create panels and gives the start screen's buttons
// their titles. The output and job menus depend on the installed plugins, so their titles are
// gathered when this runs.
void AppMainCntlrUI::fillCreatePanelMenus() {
    const std::vector<std::string> installed = QmkUtilsMethod::pluginNameList();
    // Called when an item is chosen, long after this method has returned, so it captures only this
    // object and none of the local variables.
    const auto create = [this](QAction* item) {
        // The item itself: its tag holds the panel type and preset position.
        mAction.createPanel(item);
    };
    struct Menu {
        int tag;
        const char* key;
        std::vector<std::string> titles;
        int panelType;
        bool useKey;
    };
    // The panel type goes with the list of titles: 0 for inputs, 1 for outputs, 2 for jobs. It is
    // handed to fillCreatePanelMenu for the items, so number and list must be changed together.
    const Menu menus[] = {
        {1012, "Top_CreatePanel", createInputTitles(), 0, true},
        {1022, "Top_CreatePanel_Exp", createOutputTitles(installed, OutputServices::current()), 1, false},
        {1040, "Top_CreatePanel_Fav", createJobTitles(installed), 2, true},
    };
    for (const Menu& m : menus) {
        auto* button = qobject_cast<ztq::VuMenuButton*>(byTag(mOutlets.Top_ContentView, m.tag));
        if (button == nullptr) {
            continue;
        }
        fillCreatePanelMenu(button->btnMenu(), m.titles, m.panelType, m.useKey, create);
        // The title has to be set before the width is fitted to it.
        button->setText(loc(m.key));
        ztq::setBestWidth(button);
    }
    for (auto [tag, key] : {std::pair{1032, "Top_ScanButton"}, std::pair{1033, "Top_AddToJobButton"}}) {
        if (auto* button = qobject_cast<QAbstractButton*>(byTag(mOutlets.Top_ContentView, tag))) {
            button->setText(loc(key));
            ztq::setBestWidth(button);
        }
    }
}

void AppMainCntlrUI::applyFieldLimits() {
    MainOutlets& o = mOutlets;
    const auto field = [](QWidget* root, int tag) {
        return dynamic_cast<ztq::VU_FTextField*>(byTag(root, tag));
    };
    if (auto* f = field(o.Setting_Title_View, 2302)) {
        // Names must stay on one line, so line breaks are refused and any other character is
        // allowed, up to 40 here and 64 for the file name.
        f->setInvalidCharsInString(QStringLiteral("\r\n"));
        f->setValidLength(40);
        setTextFieldDelegate(f);
    }
    if (auto* f = field(o.Setting_FileName_View, 2206)) {
        f->setInvalidCharsInString(QStringLiteral("\r\n"));
        f->setValidLength(64);
        setTextFieldDelegate(f);
    }
    if (auto* f = field(o.Scan_ContentView, 4004)) {
        // Works the other way round from the name fields: only the listed characters are accepted.
        // Four digits make 9999 the largest entry.
        f->setValidCharsInString(QStringLiteral("1234567890"));
        f->setValidLength(4);
        setTextFieldDelegate(f);
    }
    // The page editor's fields get the delegate only, with no limits from here. A tag that is not
    // found is passed on as null.
    for (int tag : {4122, 4132, 4212, 4214, 4223, 4227}) {
        setTextFieldDelegate(dynamic_cast<ztq::VU_FTextField*>(byTag(o.Scan_ImageProc_SubView, tag)));
    }
    if (auto* slider = qobject_cast<ZoomSlider*>(byTag(o.Scan_ContentView, 4009))) {
        // The range runs from 1 to 4 times, and steps of 0.05 divide it into 3 / 0.05 = 60.
        slider->setMinValue(1.0);
        slider->setMaxValue(4.0);
        slider->setAltIncrement(0.05);
    }
}

void AppMainCntlrUI::scrollWheelDidChange() {
    if (auto* slider = qobject_cast<ZoomSlider*>(byTag(mOutlets.Scan_ContentView, 4009))) {
        // The slider follows the preview here: the scale has already changed, and the control is
        // only brought into line with it.
        slider->setRealValue(mPreview.scaleValue());
    }
}

// Puts the input edited in the driver's window into the job being set. It needs a JobModel as the
// current setting panel, a false result from checkFileFormat and an existing copy. The copy
// replaces the whole input list, so the job then has exactly one input; a job without inputs stays
// without.
void AppMainCntlrUI::driver_MSG_CLOSEDSOK_Notification() {
    auto* job = dynamic_cast<JobModel*>(mCntlr.tmpPanelModel_Setting().get());
    if (job == nullptr || mAction.checkFileFormat(nullptr, job) || !mCntlr.tmpCopyInputModel_Setting()) {
        return;
    }
    if (!job->jobInputModel_List().empty()) {
        job->setJobInputModel_List({mCntlr.tmpCopyInputModel_Setting()});
    }
}

void AppMainCntlrUI::driver_TerminateUI_Notification() {
    // Drops the edited copy. The closed-OK notification has to be handled before this one, since
    // it finds nothing to take over once the copy is gone.
    mCntlr.setTmpCopyInputModel_Setting(nullptr);
    if (ztq::VuPopoverWindow* window = mOutlets.SettingWindow) {
        // Allows the setting window to be closed again and then brings it back to the front, now
        // that the driver's window has ended.
        window->setIsValidClose(true);
        ztq::VuWindow::makeKeyAndOrderFront(window);
    }
}

// --- MainWindowServices

void AppMainCntlrUI::setMainContentNeedsDisplay() {
    if (mOutlets.MainContentView != nullptr) {
        mOutlets.MainContentView->update();
    }
}

QObject* AppMainCntlrUI::scanScreenControl(int tag) {
    return byTag(mOutlets.Scan_ContentView, tag);
}

QObject* AppMainCntlrUI::startScreenControl(int tag) {
    return byTag(mOutlets.Top_ContentView, tag);
}

void AppMainCntlrUI::revealMainWindow() {
    mOutlets.MainWindow->show();
    orderFrontMainWindow();
}

void AppMainCntlrUI::orderFrontMainWindow() {
    ztq::VuWindow::makeKeyAndOrderFront(mOutlets.MainWindow);
}

// Exchanges the screen in the main window. The other screen is hidden and detached but not
// deleted, so it keeps its state for the next change. Calling it for the screen already showing
// only refreshes its frame and the key order.
void AppMainCntlrUI::setMainContentView(ScreenView which) {
    QWidget* content = mOutlets.MainContentView;
    QWidget* show = which == ScreenView::Scan ? mOutlets.Scan_ContentView : mOutlets.Top_ContentView;
    QWidget* hide = which == ScreenView::Scan ? mOutlets.Top_ContentView : mOutlets.Scan_ContentView;
    if (hide != nullptr && hide->parentWidget() == content) {
        hide->hide();
        hide->setParent(nullptr);
    }
    if (show->parentWidget() != content) {
        show->setParent(content);
    }
    ViewFrames::setFrame(show, ViewFrames::bounds(content));
    // Needed after each exchange, because Qt hides a widget when its parent changes.
    show->show();
    // The set of controls in the window has changed, so the order for the tab key is worked out
    // again.
    VU_Func::setNextKeyViewsAtWindow(mOutlets.MainWindow);
}

// The result is a bare address, good for comparing identities; it gives the caller no access to
// the widget.
const void* AppMainCntlrUI::screenView(ScreenView which) {
    switch (which) {
        case ScreenView::Top:
            return mOutlets.Top_ContentView;
        case ScreenView::Scan:
            return mOutlets.Scan_ContentView;
        case ScreenView::PreviewScroll:
            return mOutlets.Scan_PreviewScrollView;
    }
    return nullptr;
}

bool AppMainCntlrUI::isPreviewPaneShown() const {
    // Asks for isHidden and not isVisible: the latter is also false while the scan screen is
    // detached or the window is not showing, although the pane itself was never switched off.
    return !mOutlets.Scan_Preview_SplitSubView->isHidden();
}

void AppMainCntlrUI::setPreviewPaneShown(bool isShown) {
    mOutlets.Scan_Preview_SplitSubView->setVisible(isShown);
}

float AppMainCntlrUI::thumbnailPaneWidth() const {
    return static_cast<float>(mOutlets.Scan_Thumbnail_SplitSubView->width());
}

// Moves the divider while keeping the total: 200 and 600 with a width of 186 become 186 and 614. A
// width above the total leaves 0 for the other pane, and fractions are cut off. The pane itself is
// resized as well, because thumbnailPaneWidth reads its width and not the splitter's sizes.
void AppMainCntlrUI::setThumbnailPaneWidth(float width) {
    QSplitter* split = mOutlets.Scan_SplitView;
    QList<int> sizes = split->sizes();
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        sizes[0] = static_cast<int>(width);
        sizes[1] = std::max(0, total - sizes[0]);
        split->setSizes(sizes);
    }
    mOutlets.Scan_Thumbnail_SplitSubView->resize(static_cast<int>(width),
                                                 mOutlets.Scan_Thumbnail_SplitSubView->height());
}

ztq::SizeU AppMainCntlrUI::mainWindowMinSize() const {
    const QSize min = mOutlets.MainWindow->minimumSize();
    return {double(min.width()), double(min.height())};
}

ztq::SizeU AppMainCntlrUI::previewAreaSize() const {
    // The viewport is measured, not the scroll area, so visible scroll bars do not count as space
    // for the picture.
    const QSize size = mOutlets.Scan_PreviewScrollView->viewport()->size();
    return {double(size.width()), double(size.height())};
}

void AppMainCntlrUI::beginModalWindow(QWidget* window, QWidget* parent, bool isAnimate,
                                      std::function<void()> completeBlock) {
    ztq::VuWindow::beginModalWindow(window, parent, isAnimate, {}, std::move(completeBlock));
}

void AppMainCntlrUI::endModalWindow(QWidget* window, bool orderOut) {
    ztq::VuWindow::endModalWindow(window, orderOut);
}

void AppMainCntlrUI::setShieldWindow(QWidget* window, bool on) {
    if (on) {
        ztq::VuWindow::setShieldWindow(window, true);
    } else {
        // Switching off has a call of its own; setShieldWindow is only used here with true.
        ztq::VuWindow::removeShieldWindow(window);
    }
}

MainWindowServices::CellSize AppMainCntlrUI::makePanelSize(const PanelModel& model, int panelSizeType) {
    const ztq::SizeU size = ztq::PanelIBCell::makePanelSize(&model, panelSizeType);
    return {size.width, size.height};
}

void AppMainCntlrUI::setPanelCellSizes(const CellSize& input, const CellSize& output, const CellSize& job) {
    const std::pair<QWidget*, CellSize> grids[] = {{mOutlets.InputPanel_IBView, input},
                                                   {mOutlets.OutputPanel_IBView, output},
                                                   {mOutlets.JobPanel_IBView, job}};
    for (const auto& [grid, size] : grids) {
        // A grid that is missing or of another class is skipped, and the remaining ones still get
        // their size.
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->setCellSize({size.width, size.height});
        }
    }
}

// Makes the grids fetch their panels again from mIBView, their common data source, for use after
// the panel lists have changed.
void AppMainCntlrUI::reloadPanelGrids() {
    for (QWidget* grid :
         {mOutlets.InputPanel_IBView, mOutlets.OutputPanel_IBView, mOutlets.JobPanel_IBView}) {
        if (auto* view = dynamic_cast<ztq::PanelIBView*>(grid)) {
            view->reloadData();
        }
    }
}

void AppMainCntlrUI::createPanelImageWithList(const std::vector<std::shared_ptr<PanelModel>>& list,
                                              int panelSizeType) {
    ztq::PanelIBCell::createPanelImageWithList(list, panelSizeType);
}

void AppMainCntlrUI::clearIconCache() {
    ztq::PanelIBCell::clearIconCache();
}

QImage AppMainCntlrUI::imagePartsAtTag(int tag) {
    const QImage* image = ztq::VuUI::imagePartsAtTag(tag);
    // Copying a QImage shares its pixels, so returning it by value costs little. An unknown tag
    // gives a null image, which callers can recognise with isNull().
    return image != nullptr ? *image : QImage();
}

OutputTypePopUpButton* AppMainCntlrUI::outputTypePopUpButton() {
    // Searches the outlet's group and not the setting window, so the button is found even while
    // that group is detached. The result is null if the tag is missing or belongs to another
    // class.
    return dynamic_cast<OutputTypePopUpButton*>(byTag(mOutlets.Setting_OutputType_View, 2202));
}

FileFormatPopUpButton* AppMainCntlrUI::fileFormatPopUpButton() {
    return dynamic_cast<FileFormatPopUpButton*>(byTag(mOutlets.Setting_FileFormat_View, 2210));
}

// Gives the same menu that fillCreatePanelMenus fills. A tag whose control is not a VuMenuButton
// gives null.
QMenu* AppMainCntlrUI::startScreenButtonMenu(int tag) {
    auto* button = qobject_cast<ztq::VuMenuButton*>(byTag(mOutlets.Top_ContentView, tag));
    return button != nullptr ? button->btnMenu() : nullptr;
}

}  // namespace qmk
