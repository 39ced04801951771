/*
 * Creates the widgets of the main window, its two screens, the setting window and the smaller
 * windows, and stores the views in MainOutlets. Small helpers build a control, and place looks up
 * its start frame and mask in the table of MainFrames, so positions are kept there and not here.
 * Controls without an outlet are known by their tag, which usually also names their table entry.
 * The two screens are returned hidden and without a parent, and the setting groups are likewise
 * left without one. Within a factory a container comes before its contents, because children take
 * it as parent and some take their size from it.
 */
#include "MainScreens.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>

#include <memory>
#include <string>

#include "ImageIBView.h"
#include "MainFrames.h"
#include "MainMenus.h"
#include "PanelIBView.h"
#include "PreviewBaseView.h"
#include "SettingPopUpButtons.h"
#include "VuAnimationImageView.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuViews.h"
#include "VuWindow.h"
#include "ZoomSlider.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace ztq;

// Gives `view` its table frame and mask inside `parent`, and its tag when one is given.
template <class V>
V* place(V* view, std::string_view name, int tag = -1) {
    // Throws when the table has no such entry, so a new control needs its table line before its
    // factory can run.
    const InitialFrame& f = initialFrame(name);
    ViewFrames::setFrame(view, f.frame);
    ViewFrames::setAutoresizingMask(view, f.mask);
    // With the default of -1 the tag is left alone, so a tag set earlier, as by tagged, survives
    // the placing.
    if (tag >= 0) {
        setTag(view, tag);
    }
    return view;
}

template <class V>
V* placeTag(V* view, int tag) {
    // The tag doubles as the table name: 1032 takes the entry "1032".
    return place(view, std::to_string(tag), tag);
}

QLabel* label(QWidget* parent, int tag) {
    return placeTag(new QLabel(parent), tag);
}

VuButton* coloredButton(QWidget* parent, int tag, uint32_t style) {
    auto cell = std::make_unique<VuColoredPushButtonCell>();
    // The cell is set up before the move, because the button takes it over and `cell` is empty
    // afterwards.
    cell->setStyle(style);
    return placeTag(new VuButton(std::move(cell), parent), tag);
}

VuButton* imageButton(QWidget* parent, int tag, uint32_t imageSet) {
    auto cell = std::make_unique<VuImageButtonCell>();
    cell->setImageIndex(imageSet);
    return placeTag(new VuButton(std::move(cell), parent), tag);
}

VuMenuButton* menuButton(QWidget* parent, std::string_view name, int tag) {
    auto* button = new VuMenuButton(std::make_unique<VuMenuButtonCell>(), parent);
    // The button starts with an empty menu of its own; the entries are not added here.
    button->setBtnMenu(std::make_unique<QMenu>());
    return place(button, name, tag);
}

// A split pane whose children follow it when the splitter resizes it.
QWidget* splitPane(QSplitter* splitter, std::string_view name) {
    auto* pane = new QWidget;
    splitter->addWidget(pane);
    ViewFrames::setAutoresizingMask(pane, initialFrame(name).mask);
    // The splitter decides where the pane goes, so the entry's x and y are not used. The size
    // matters at once: the page strip and the preview's scroll area are given the pane's bounds as
    // their first frame.
    pane->resize(QSize(static_cast<int>(initialFrame(name).frame.width),
                       static_cast<int>(initialFrame(name).frame.height)));
    ViewFrames::track(pane);
    return pane;
}

QSplitter* splitter(QWidget* parent, std::string_view name, Qt::Orientation orientation) {
    auto* split = new QSplitter(orientation, parent);
    // Keeps the user from dragging a pane shut.
    split->setChildrenCollapsible(false);
    // The table counts on this width: 186 + 1 + 475 fill the 662 of the scanning screen's split
    // view.
    split->setHandleWidth(1);
    return place(split, name);
}

// One step pane of the start screen: marker, explanation, create button and grid.
QWidget* stepPane(QSplitter* split, std::string_view name, int firstTag, QWidget** grid) {
    QWidget* pane = splitPane(split, name);
    // The step number comes from the tag's tens digit: 1010 / 10 % 10 is 1 and 1020 gives 2. The
    // pane uses three tags in a row, so 1010 takes 1010 to 1012. Both panes share the same
    // "Step..." entries, which fits because they have the same size in the table.
    place(new QLabel(QString::number(firstTag / 10 % 10), pane), "StepMarker", firstTag);
    place(new QLabel(pane), "StepExpLabel", firstTag + 1);
    menuButton(pane, "StepCreateButton", firstTag + 2);
    *grid = place(new PanelIBView(pane), "StepGrid");
    return pane;
}

// The page strip, filling its pane: white, titled square cells spaced 10 x 8, several
// pages selectable but never none, reordered in place without animation.
ImageIBView* makePageStrip(QWidget* pane) {
    auto* strip = new ImageIBView(pane);
    // Takes the pane's bounds instead of a table entry, so splitPane must have sized the pane
    // before; the mask then keeps the strip filling it.
    ViewFrames::setFrame(strip, ViewFrames::bounds(pane));
    ViewFrames::setAutoresizingMask(strip, kViewWidthSizable | kViewHeightSizable);
    strip->setBackgroundColor(Qt::white);
    strip->setShadowColor(0xFFFFFF);
    strip->setAllowsReordering(true);
    strip->setAnimates(false);
    strip->setAllowsMultipleSelection(true);
    strip->setAllowsEmptySelection(false);
    strip->setCellsStyleMask(ImageBrowserView::kCellsStyleTitled);
    strip->setIntercellSpacing({10, 8});
    ImageBrowserView::TitleAttributes title;
    title.font.setPixelSize(15);
    title.color = QColor(16, 16, 16);
    title.alignment = Qt::AlignHCenter;
    title.elide = Qt::ElideRight;
    strip->setTitleAttributes(title);
    return strip;
}

}  // namespace

ztq::VuWindow* makeMainWindow(MainOutlets& o) {
    auto* window = new VuWindow;
    o.MainWindow = window;
    window->resize(static_cast<int>(kMainWindowSize.width), static_cast<int>(kMainWindowSize.height));
    o.MainMenu = makeMainMenu(window);
    o.MainContentView = new QWidget(window);
    // Needs the menu bar and the content view, so both are created first; it gives them their
    // places before the window is tracked.
    layoutMainWindow(o);
    ViewFrames::track(window);
    return window;
}

// Works from the window's current size, so it can be called again after a resize. It returns
// quietly without a window, but once there is one the menu bar and the content view must exist
// too.
void layoutMainWindow(MainOutlets& o) {
    if (o.MainWindow == nullptr) {
        return;
    }
    const int w = o.MainWindow->width();
    const int h = o.MainWindow->height();
    const int bar = static_cast<int>(kMenuBarHeight);
    // Qt's own coordinates, counted from the top, whereas the content frame below is y-up. At 982
    // x 720 the bar takes the top 24 and the content, from y 0 with height 696, ends right under
    // it.
    o.MainMenu->setGeometry(0, 0, w, bar);
    ViewFrames::setFrame(o.MainContentView, {0, 0, double(w), double(h - bar)});
}

QWidget* makeTopScreen(MainOutlets& o) {
    auto* top = new QWidget;
    o.Top_ContentView = place(top, "Top_ContentView");

    o.Top_HeaderView = place(new Top_HeaderView(top), "Top_HeaderView");
    // Kept in a local of its real type as well, because the outlet is a plain QWidget and
    // setRelatedViews is called on it further down.
    auto* stepHeader = place(new Top_StepHeaderView(o.Top_HeaderView), "Top_StepHeaderView");
    auto* favHeader = place(new Top_FavoritHeaderView(o.Top_HeaderView), "Top_FavoritHeaderView");
    o.Top_StepHeaderView = stepHeader;
    o.Top_FavoritHeaderView = favHeader;
    label(stepHeader, 1000);
    auto* toStep = imageButton(stepHeader, 1001, 1);
    label(favHeader, 1003);
    auto* toFav = imageButton(favHeader, 1002, 0);
    // Both headers get both buttons, their own first, so the two buttons have to exist before
    // either call.
    stepHeader->setRelatedViews(toStep, toFav);
    favHeader->setRelatedViews(toFav, toStep);

    o.Top_StepScan_BaseView = place(new Top_StepScan_BaseView(top), "Top_StepScan_BaseView");
    o.Top_StepScan_SubView = place(new QWidget(o.Top_StepScan_BaseView), "Top_StepScan_SubView");
    o.Top_StepScan_SplitView = splitter(o.Top_StepScan_SubView, "Top_StepScan_SplitView", Qt::Vertical);
    o.Top_StepScan_Step1_SplitSubView =
        stepPane(o.Top_StepScan_SplitView, "Top_StepScan_Step1_SplitSubView", 1010, &o.InputPanel_IBView);
    o.Top_StepScan_Step2_SplitSubView =
        stepPane(o.Top_StepScan_SplitView, "Top_StepScan_Step2_SplitSubView", 1020, &o.OutputPanel_IBView);
    // The third step has no pane: its marker, label and two buttons sit directly in the sub view,
    // in the 90 high strip below the split view.
    placeTag(new QLabel(QStringLiteral("3"), o.Top_StepScan_SubView), 1030);
    label(o.Top_StepScan_SubView, 1031);
    coloredButton(o.Top_StepScan_SubView, 1032, 1);
    coloredButton(o.Top_StepScan_SubView, 1033, 0);

    o.Top_FavoritScan_BaseView = place(new Top_FavoritScan_BaseView(top), "Top_FavoritScan_BaseView");
    o.Top_FavoritScan_SubView = place(new QWidget(o.Top_FavoritScan_BaseView), "Top_FavoritScan_SubView");
    auto* jobs = place(new PanelIBView(o.Top_FavoritScan_SubView), "JobGrid");
    jobs->setSelectableNumber(0);
    o.JobPanel_IBView = jobs;
    menuButton(o.Top_FavoritScan_SubView, "1040", 1040);
    // Hidden explicitly, so the screen stays hidden when it is put into a shown window until
    // someone shows it.
    top->hide();
    return top;
}

QWidget* makeScanScreen(MainOutlets& o) {
    auto* scan = new QWidget;
    o.Scan_ContentView = place(scan, "Scan_ContentView");

    o.Scan_HeaderView = place(new Scan_HeaderView(scan), "Scan_HeaderView");
    // Relies on these tags being consecutive; each one has its own table entry.
    for (int tag = 4030; tag <= 4035; ++tag) {
        label(o.Scan_HeaderView, tag);
    }
    // The frames of 4036 to 4038 count from this group's corner, so moving the group moves the
    // three together.
    o.Scan_OutputSetting_Pagenation = place(new QWidget(o.Scan_HeaderView), "Scan_OutputSetting_Pagenation");
    imageButton(o.Scan_OutputSetting_Pagenation, 4036, 8);
    label(o.Scan_OutputSetting_Pagenation, 4037);
    imageButton(o.Scan_OutputSetting_Pagenation, 4038, 9);

    QWidget* header = place(new QWidget(scan), "Scan_Preview_HeaderView");
    o.Scan_Preview_HeaderView = header;
    // The image sets 3, 5 and 4 do not follow the order of the tags.
    imageButton(header, 4000, 3);
    imageButton(header, 4001, 5);
    imageButton(header, 4002, 4);
    o.Scan_SeparateView = place(new Scan_SeparateView(header), "Scan_SeparateView");
    // Grouped so that the header layout can move the pager as one frame; the zoom controls below
    // are grouped for the same reason. Neither group has an outlet or a tag, but a tagged child
    // such as 4003 leads to it as its parent.
    QWidget* paging = place(new QWidget(header), "PagingGroup");
    imageButton(paging, 4003, 8);
    auto* page = placeTag(new VuTextField(paging), 4004);
    page->setAlignment(Qt::AlignRight);
    label(paging, 4005);
    imageButton(paging, 4006, 9);
    imageButton(header, 4007, 6);
    QWidget* zoom = place(new QWidget(header), "ZoomGroup");
    placeTag(new QLabel(zoom), 4008);
    placeTag(new ZoomSlider(zoom), 4009);
    imageButton(header, 4011, 7);

    o.Scan_ImageProc_HeaderView = place(new Scan_ImageProc_HeaderView(scan), "Scan_ImageProc_HeaderView");
    auto* toggle = imageButton(o.Scan_ImageProc_HeaderView, 4012, 2);
    toggle->setCheckable(true);
    label(o.Scan_ImageProc_HeaderView, 4013);

    o.Scan_SplitView = splitter(scan, "Scan_SplitView", Qt::Horizontal);
    // The order of the two splitPane calls sets the order on screen: thumbnails left, preview
    // right.
    o.Scan_Thumbnail_SplitSubView = splitPane(o.Scan_SplitView, "Scan_Thumbnail_SplitSubView");
    o.Scan_PreImage_IBView = makePageStrip(o.Scan_Thumbnail_SplitSubView);

    o.Scan_Preview_SplitSubView = splitPane(o.Scan_SplitView, "Scan_Preview_SplitSubView");
    auto* scroll = new QScrollArea(o.Scan_Preview_SplitSubView);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the bars and deletes the ones it had.
    scroll->setVerticalScrollBar(new VuScroller(Qt::Vertical));
    scroll->setHorizontalScrollBar(new VuScroller(Qt::Horizontal));
    ViewFrames::setFrame(scroll, ViewFrames::bounds(o.Scan_Preview_SplitSubView));
    ViewFrames::setAutoresizingMask(scroll, kViewWidthSizable | kViewHeightSizable);
    // The corner view's origin counts from the top-left like the document's.
    ViewFrames::setFlipped(scroll, true);
    o.Scan_PreviewScrollView = scroll;
    auto* preview = new PreviewBaseView;
    // A QScrollArea leaves its widget's size alone by default, so the preview needs a size of its
    // own; it starts as large as the scroll area.
    preview->resize(scroll->size());
    scroll->setWidget(preview);
    o.Scan_PreviewBaseView = preview;
    auto* corner = new VuColoedView(scroll);
    // The 9 x 9 must match kCornerViewSize, from which cornerViewLayout works out the origin; at
    // first the view sits at 0, 0.
    ViewFrames::setFrame(corner, {0, 0, 9, 9});
    o.mCornerView = corner;

    o.Scan_ImageProc_BaseView = place(new Scan_ImageProc_BaseView(scan), "Scan_ImageProc_BaseView");
    o.Scan_ImageProc_SubView = place(new QWidget(o.Scan_ImageProc_BaseView), "Scan_ImageProc_SubView");
    // Belongs to the base view, not the sub view: the sub view starts at y 40, and the button at 6
    // to 34 lies in the strip left free below it.
    coloredButton(o.Scan_ImageProc_BaseView, 4020, 0);

    o.Scan_InfoView = place(new Scan_InfoView(scan), "Scan_InfoView");
    // The table's places for 4040, 4041 and 4042 (516, 674 and 791) are what bottomBarLayout gives
    // for a 982 wide bar with these button widths.
    coloredButton(o.Scan_InfoView, 4039, 0);
    coloredButton(o.Scan_InfoView, 4040, 0);
    coloredButton(o.Scan_InfoView, 4041, 2);
    coloredButton(o.Scan_InfoView, 4042, 1);
    scan->hide();
    return scan;
}

namespace {

QWidget* group(int titleTag) {
    auto* view = new QWidget;
    place(view, "SettingGroup");
    // A negative tag makes a bare group without a title field, as for the footer and the tab
    // strip.
    if (titleTag >= 0) {
        place(new VuTitleTextField(view), "SettingHeader", titleTag);
    }
    return view;
}

// A row: its label, then the controls at the control and button places.
VuSettingGridView* row(int labelTag, QWidget* control, QWidget* button = nullptr) {
    // The row has no parent yet. `control` and `button` may be null and their places then stay
    // empty; those given come already tagged, because placing them here sets no tag.
    auto* view = new VuSettingGridView;
    place(view, "SettingRow");
    if (labelTag >= 0) {
        place(new QLabel(view), "SettingLabel", labelTag);
    }
    if (control != nullptr) {
        // Table frames count from the container, so the control joins the row before it is placed.
        control->setParent(view);
        place(control, "SettingControl");
    }
    if (button != nullptr) {
        button->setParent(view);
        place(button, "SettingButton");
    }
    return view;
}

template <class V>
V* tagged(V* view, int tag) {
    // For controls whose table entry is shared, such as "SettingControl", so that the tag cannot
    // serve as the name.
    setTag(view, tag);
    return view;
}

QWidget* pushButton(int tag) {
    return tagged(new VuButton(std::make_unique<VuColoredPushButtonCell>()), tag);
}

QWidget* checkBox(int tag) {
    return tagged(new QCheckBox, tag);
}

QWidget* textField(int tag) {
    return tagged(new VuTextField, tag);
}

}  // namespace

void makeSettingWindow(MainOutlets& o) {
    auto* window = new VuPopoverWindow;
    o.SettingWindow = window;
    // A window uses just the size of its entry; the position is ignored.
    const RectU f = initialFrame("SettingWindow").frame;
    window->resize(static_cast<int>(f.width), static_cast<int>(f.height));
    o.Setting_ContentView = new QWidget(window->contentView());

    // This and the groups below are not put into the content view here; the outlets are what leads
    // to them afterwards.
    o.Setting_FooterView = group(-1);
    place(new VuButton(std::make_unique<VuColoredPushButtonCell>(), o.Setting_FooterView), "2000", 2000);
    place(new VuButton(std::make_unique<VuColoredPushButtonCell>(), o.Setting_FooterView), "2001", 2001);
    o.Setting_Tab_View = group(-1);
    place(new VuSegmentedControl(o.Setting_Tab_View), "2500", 2500);

    o.Setting_Input_View = new QWidget;
    o.Setting_InputHeader_View = group(2100);
    // The label has the first tag and the control follows, here 2101 and 2102; a button, where
    // there is one, comes after them.
    o.Setting_ColorMode_View = row(2101, tagged(new ColorModePopUpButton, 2102));
    o.Setting_PaperSize_View = row(2103, tagged(new PaperSizePopUpButton, 2104));
    o.Setting_Resolution_View = row(2105, tagged(new ResolutionPopUpButton, 2106));
    o.Setting_ScanSide_View = row(2107, tagged(new ScanSidePopUpButton, 2108));
    o.Setting_DeskewDocument_View = row(2109, tagged(new SkewPopUpButton, 2110));
    o.Setting_DeskewCharDir_View = row(2111, checkBox(2112));
    o.Setting_UseDriver_View = row(2113, checkBox(2114), pushButton(2115));

    o.Setting_Output_View = new QWidget;
    o.Setting_OutputHeader_View = group(2200);
    o.Setting_OutputType_View = row(2201, tagged(new OutputTypePopUpButton, 2202), pushButton(2203));
    placeTag(new QLabel(o.Setting_OutputType_View), 2204);
    o.Setting_FileName_View = row(2205, textField(2206), pushButton(2208));
    // Starts at y 36, the full height of a plain row, so the row has to be made taller than that
    // for the check box to show. The same holds for label 2204.
    QWidget* useSetting = checkBox(2207);
    useSetting->setParent(o.Setting_FileName_View);
    place(useSetting, "SettingCheck");
    o.Setting_FileFormat_View = row(2209, tagged(new FileFormatPopUpButton, 2210), pushButton(2211));
    o.Setting_FileSave_View = row(2212, tagged(new FileSavePopUpButton, 2213));

    o.Setting_Whole_View = new QWidget;
    o.Setting_WholeHeader_View = group(2300);
    o.Setting_Title_View = row(2301, textField(2302));
    o.Setting_WholeIcon_View = row(2303, checkBox(2305), pushButton(2306));
    placeTag(new QLabel(o.Setting_WholeIcon_View), 2304);

    o.Setting_Option_View = new QWidget;
    o.Setting_OptionHeader_View = group(2400);
    o.Setting_EditImage_View = row(2401, checkBox(2402));
    o.Setting_AddScan_View = row(2403, checkBox(2404));
    o.Setting_AssignContents_View = row(2405, tagged(new ScanBtnStatusPopUpButton, 2406));
    // Built without a control and then placed a second time, which replaces the plain 36 high
    // frame with one of 124 before the buttons and the table view are added; their entries reach
    // up to y 116.
    o.Setting_OrderContents_View = row(2407, nullptr);
    place(o.Setting_OrderContents_View, "SettingOrderRow");
    for (int tag = 2408; tag <= 2411; ++tag) {
        placeTag(new VuButton(std::make_unique<VuRoundedButtonCell>(), o.Setting_OrderContents_View), tag);
    }
    placeTag(new QTableView(o.Setting_OrderContents_View), 2412);
}

void makeOtherWindows(MainOutlets& o) {
    const auto flat = [](std::string_view name) {
        auto* window = new VuFlatWindow;
        const RectU f = initialFrame(name).frame;
        // Must come before the content view is set to the window's rect, which would otherwise
        // still be the default size.
        window->resize(static_cast<int>(f.width), static_cast<int>(f.height));
        auto* content = new VuFlatWindowContentView(window);
        content->setGeometry(window->rect());
        return window;
    };
    auto* about =
        new QWidget(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const RectU aboutFrame = initialFrame("AboutWindow").frame;
    // Fixed, not just resized, because the window's contents have mask 0 and would not follow
    // another size.
    about->setFixedSize(static_cast<int>(aboutFrame.width), static_cast<int>(aboutFrame.height));
    o.AboutWindow = about;
    placeTag(new QLabel(about), 5000)->setAlignment(Qt::AlignCenter);
    for (int tag : {5001, 5002, 5003}) {
        label(about, tag);
    }
    coloredButton(about, 5004, 0);

    o.ProcessWindow = flat("ProcessWindow");
    o.CompleteWindow = flat("CompleteWindow");
    // The lambda returns the window alone, so its content view is looked up by type; the later
    // controls reuse it as the spinner's parent.
    auto* spinner = new VuAnimationImageView(o.ProcessWindow->findChild<VuFlatWindowContentView*>());
    o.AnimationImageView = place(spinner, "AnimationImageView");
    label(spinner->parentWidget(), 6000);
    label(spinner->parentWidget(), 6001);
    coloredButton(spinner->parentWidget(), 6002, 0);

    QWidget* complete = o.CompleteWindow->findChild<VuFlatWindowContentView*>();
    coloredButton(complete, 7000, 0);
    label(complete, 7001);
    // Gives row 0 the tags 7002 and 7003, row 1 gets 7004 and 7005, and row 2 gets 7006 and 7007.
    // They must stay equal to kCompleteRowTitleTags and kCompleteRowLinkTags, and the count to
    // kCompleteRowCount. The table places the rows at y 116, 88 and 60: 20 of height plus the gap
    // of 8.
    for (int row = 0; row < 3; ++row) {
        label(complete, 7002 + 2 * row);
        placeTag(new VuOpenLinkTextField(complete), 7003 + 2 * row);
    }
}

}  // namespace qmk
