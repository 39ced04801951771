/*
 * Drives the setting balloon, where one input, output or job is edited, from the start screen's
 * grids or from the scanning screen. prepare() nests the control groups and wires their signals
 * once; openSettingWindow() then makes a panel the controller's working panel, picks and stacks
 * the groups for it, fills the controls and shows the balloon. User actions leave through the
 * action hook, and the check methods pack the controls' present state into a context for the
 * rules. Most methods reread the working panel from the controller, and the job's tab type decides
 * which groups and which part of the job they handle. The scanning and tab bar flags must
 * therefore be set before the groups are chosen.
 */
#include "SettingWindow.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>

#include <algorithm>
#include <variant>

#include "AppMainCntlr.h"
#include "AppModel.h"
#include "JobModel.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "PrefsCntlr.h"
#include "QmkUtilsWidgets.h"
#include "SettingPopUpButtons.h"
#include "SettingWindowRules.h"
#include "VU_Func.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "VuViews.h"
#include "VuWidgetFunc.h"
#include "foundation/qt/MainThread.h"
#include "uikit/Fonts.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using ztq::RectU;
using ztq::SizeU;
using ztq::ViewFrames;

// The order table's rows: the working job's outputs by destination.
class OrderTableModel : public QAbstractTableModel {
public:
    explicit OrderTableModel(AppMainCntlr& cntlr) : mCntlr(cntlr) {}

    // The size is read from the working job on each call, so it is 0 while no job is being edited.
    // The view learns of a change only through reload().
    int rowCount(const QModelIndex& parent = {}) const override {
        const JobModel* job = this->job();
        return parent.isValid() || job == nullptr ? 0 : static_cast<int>(job->jobOutputModel_List().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        const JobModel* job = this->job();
        // The row is tested against the list as it is now, because the job may have lost outputs
        // since the view last asked for the row count.
        if (role != Qt::DisplayRole || job == nullptr || index.row() < 0 ||
            index.row() >= static_cast<int>(job->jobOutputModel_List().size())) {
            return {};
        }
        const OutputModel* output = job->jobOutputModel_List()[index.row()].get();
        // A plug-in output shows the plug-in's own title. When the services are gone or the title
        // is not a string, the row stays blank instead of taking the plain-file label below.
        if (output != nullptr && output->isValidPlugin()) {
            if (OutputServices* services = OutputServices::current()) {
                const std::optional<PluginValue> title =
                    services->valueForPluginIDWithType(output->pluginID(), OutputServices::kTitle);
                if (title && std::holds_alternative<std::string>(*title)) {
                    return QString::fromStdString(std::get<std::string>(*title));
                }
            }
            return QString();
        }
        // This label also covers a null entry and an output whose plug-in is not valid.
        return menuTitle("OutputType_ToFile");
    }
    // A full reset makes the view drop its selection, and Qt emits no selectionChanged for that.
    // The caller has to refresh the order buttons itself afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    // The cast gives null for a null, input or output working panel. The pointer is not owning, so
    // it holds only as long as the controller keeps that panel.
    const JobModel* job() const {
        return dynamic_cast<const JobModel*>(mCntlr.tmpPanelModel_Setting().get());
    }

    AppMainCntlr& mCntlr;
};

namespace {

constexpr int kCloseButtonTag = 2000;
constexpr int kDeleteButtonTag = 2001;
constexpr int kOrderTableTag = 2412;
constexpr int kScanOutputSettingTag = 4039;
constexpr int kScanOutputNumberTag = 4037;
constexpr int kPngFormat = 3;

// A label's leading number, 0 when it has none.
int leadingNumber(const QString& text) {
    int value = 0;
    // Reading stops at the first character that is not a digit: "12/30" goes 1, then 1 * 10 + 2 =
    // 12, and ends at the slash. A text that starts with a letter gives 0.
    for (QChar c : text.trimmed()) {
        if (!c.isDigit()) {
            break;
        }
        value = value * 10 + c.digitValue();
    }
    return value;
}

void setShown(QWidget* view, bool shown) {
    QmkUtilsMethod::setHiddenItem(view, !shown);
}

// A null widget or one of another class is ignored, so the result of control() can be passed
// straight in. The same holds for the two helpers below.
void select(QWidget* popUp, int tag) {
    if (auto* p = dynamic_cast<SettingPopUpButton*>(popUp)) {
        p->selectItemWithTag(tag);
    }
}

// Setting the state from code emits toggled but not clicked. prepare() listens to clicked, so
// filling the controls does not run the action hook.
void setChecked(QWidget* box, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(box)) {
        if (b->isCheckable()) {
            b->setChecked(on);
        }
    }
}

void setEnabled(QWidget* view, bool on) {
    if (view != nullptr) {
        view->setEnabled(on);
    }
}

// Missing services, an unknown value and a value that is not a bool count as false, so a row that
// depends on a flag stays hidden unless the plug-in plainly asks for it.
bool pluginFlag(const std::string& pluginID, int type) {
    OutputServices* services = OutputServices::current();
    if (services == nullptr) {
        return false;
    }
    const std::optional<PluginValue> value = services->valueForPluginIDWithType(pluginID, type);
    return value && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

// A group taken out earlier counts as hidden on its own; the listed ones show again.
void showInContent(QWidget* content, const std::vector<QWidget*>& views) {
    QmkUtilsMethod::addViewsInParentView(content, views);
    for (QWidget* view : views) {
        view->show();
    }
}

// The tag is a property on the object, set to an int. -1 stands for no sender or no tag, which is
// also the context's value for "none".
int senderTag(const QObject* sender) {
    if (sender == nullptr) {
        return -1;
    }
    const QVariant tag = sender->property("tag");
    return tag.isValid() ? tag.toInt() : -1;
}

}  // namespace

SettingWindow::SettingWindow(AppMainCntlr& cntlr, MainOutlets& outlets)
    : mCntlr(cntlr), mOutlets(outlets), mOrderModel(std::make_unique<OrderTableModel>(cntlr)) {}

// Delayed put-backs capture this object, so they are cancelled before it goes. The delegate is
// cleared only if it is still this window, so that another one registered later is kept.
SettingWindow::~SettingWindow() {
    ztq::MainThread::cancelPreviousPerformRequests(this);
    if (ztq::VuPopoverWindow::applicationDelegate() == this) {
        ztq::VuPopoverWindow::setApplicationDelegate(nullptr);
    }
}

// Searches the group views themselves, not the content view, so a control is found even while its
// group is taken out of the balloon. The first match in this order wins, and null means that no
// group holds the tag.
QWidget* SettingWindow::control(int tag) const {
    const MainOutlets& o = mOutlets;
    for (QWidget* root : {o.Setting_FooterView, o.Setting_Tab_View, o.Setting_Input_View,
                          o.Setting_Output_View, o.Setting_Whole_View, o.Setting_Option_View}) {
        if (QWidget* view = root != nullptr ? QmkUtilsMethod::itemInViewFromTag(root, tag) : nullptr) {
            return view;
        }
    }
    return nullptr;
}

QTableView* SettingWindow::orderTable() const {
    return qobject_cast<QTableView*>(control(kOrderTableTag));
}

// Must run before the first opening, and once only: a second call would connect the signals again
// and run the action hook twice for one click.
void SettingWindow::prepare(Hooks hooks) {
    mHooks = std::move(hooks);
    MainOutlets& o = mOutlets;
    // The parent takes the width of its first group and starts with no height. The order of each
    // list below is also the order in which the groups are handed over for nesting.
    const auto nest = [](QWidget* parent, const std::vector<QWidget*>& groups) {
        ViewFrames::setFrameSize(parent, {ViewFrames::frame(groups.front()).width, 0});
        QmkUtilsMethod::addViewsInParentView(parent, groups);
    };
    nest(o.Setting_Input_View,
         {o.Setting_InputHeader_View, o.Setting_ColorMode_View, o.Setting_PaperSize_View,
          o.Setting_Resolution_View, o.Setting_ScanSide_View, o.Setting_DeskewDocument_View,
          o.Setting_DeskewCharDir_View, o.Setting_UseDriver_View});
    nest(o.Setting_Output_View,
         {o.Setting_OutputHeader_View, o.Setting_OutputType_View, o.Setting_FileName_View,
          o.Setting_FileFormat_View, o.Setting_FileSave_View});
    nest(o.Setting_Whole_View, {o.Setting_WholeHeader_View, o.Setting_Title_View, o.Setting_WholeIcon_View});
    nest(o.Setting_Option_View,
         {o.Setting_OptionHeader_View, o.Setting_EditImage_View, o.Setting_AddScan_View,
          o.Setting_AssignContents_View, o.Setting_OrderContents_View});
    // Works on the children of the four parents, so it has to follow the nesting above.
    stackGroups();
    ViewFrames::setFrameSize(o.Setting_ContentView, {ViewFrames::frame(o.Setting_Input_View).width, 0});
    QmkUtilsMethod::addViewInParentView(o.SettingWindow->contentView(), o.Setting_FooterView);
    // The tab bar lives in the tab view, which the loop below leaves out, so it gets its own
    // connection. Its font is also the one updateOutputTab() measures the labels with.
    if (auto* tabBar = qobject_cast<ztq::VuSegmentedControl*>(control(kJobTabBarTag))) {
        // The segments draw their labels in this font.
        tabBar->setFont(ztq::systemFont(12));
        QObject::connect(tabBar, &ztq::VuSegmentedControl::segmentSelected, tabBar, [this, tabBar](int) {
            if (mHooks.action) {
                mHooks.action(tabBar);
            }
        });
    }
    // findChildren looks through the whole tree below each root, so the groups must already be
    // nested or their controls would stay unconnected.
    for (QWidget* root : {o.Setting_FooterView, o.Setting_Input_View, o.Setting_Output_View,
                          o.Setting_Whole_View, o.Setting_Option_View}) {
        for (QComboBox* popUp : root->findChildren<QComboBox*>()) {
            // activated fires when the user picks an item, not when code selects one, so filling
            // the pop-ups does not call the hook.
            QObject::connect(popUp, &QComboBox::activated, popUp, [this, popUp](int) {
                if (mHooks.action) {
                    mHooks.action(popUp);
                }
            });
        }
        // Check boxes are buttons too and come through here. The hook gets the widget itself and
        // can tell the controls apart by their tag.
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            QObject::connect(button, &QAbstractButton::clicked, button, [this, button] {
                if (mHooks.action) {
                    mHooks.action(button);
                }
            });
        }
    }
    if (QTableView* table = orderTable()) {
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->horizontalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        attachOrderTable();
    }
    ztq::VuPopoverWindow::setApplicationDelegate(this);
}

// Returns early when the model is already set, since going on would connect the selection a second
// time. setModel() gives the table a new selection model, so the connection has to be made after
// it.
void SettingWindow::attachOrderTable() {
    QTableView* table = orderTable();
    if (table == nullptr || table->model() == mOrderModel.get()) {
        return;
    }
    table->setModel(mOrderModel.get());
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table,
                     [this] { updateOptionOrderButtons(); });
}

// Once the model is taken away, the test in attachOrderTable() no longer matches, and the next
// reload attaches and connects again.
void SettingWindow::detachOrderTable() {
    if (QTableView* table = orderTable()) {
        table->setModel(nullptr);
    }
}

// Attaching first brings a detached table back; for an attached one that step does nothing.
void SettingWindow::reloadOrderTable() {
    attachOrderTable();
    mOrderModel->reload();
}

void SettingWindow::clearContent() {
    QWidget* content = mOutlets.Setting_ContentView;
    // A copy of the child list, because removing a view changes the list of the content view while
    // the loop runs. The walk goes from the last child to the first.
    const QObjectList children = content->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QmkUtilsMethod::removeViewInParentView(content, qobject_cast<QWidget*>(*it));
    }
    // Shows the parts again that viewListWithPanelModel() hid for the previous panel or tab, such
    // as the title field or the icon.
    stackGroups();
    setShown(control(kJobTabBarTag), true);
}

// Every group inside the input, output, title and option views shows, one below the other.
void SettingWindow::stackGroups() {
    for (QWidget* parent : {mOutlets.Setting_Input_View, mOutlets.Setting_Output_View,
                            mOutlets.Setting_Whole_View, mOutlets.Setting_Option_View}) {
        std::vector<QWidget*> groups;
        // The groups are handed to the layout in child-list order, and children that are not
        // widgets are passed over.
        for (QObject* child : parent->children()) {
            if (auto* view = qobject_cast<QWidget*>(child)) {
                view->show();
                groups.push_back(view);
            }
        }
        QmkUtilsMethod::layoutViews(groups, parent, 0);
    }
}

// Turns the rule's plan for this panel into the actual views, or gives nothing for a null or
// unknown panel or when the rule has no plan. It also has side effects: it shows or hides the
// title field and the icon, and may change the header corners. The last call therefore decides how
// those look, and both flags and the job's tab must be right before it.
std::optional<std::vector<QWidget*>> SettingWindow::viewListWithPanelModel(PanelModel* panel) {
    MainOutlets& o = mOutlets;
    SettingPanelKind kind;
    int tab = 0;
    bool hasInputs = false;
    bool hasOutputs = false;
    if (dynamic_cast<InputModel*>(panel) != nullptr) {
        kind = SettingPanelKind::Input;
    } else if (dynamic_cast<OutputModel*>(panel) != nullptr) {
        kind = SettingPanelKind::Output;
    } else if (auto* job = dynamic_cast<JobModel*>(panel)) {
        kind = SettingPanelKind::Job;
        tab = job->jobTabType();
        // The rule gets only whether the job has inputs and outputs, not how many.
        hasInputs = !job->jobInputModel_List().empty();
        hasOutputs = !job->jobOutputModel_List().empty();
    } else {
        return std::nullopt;
    }
    const std::optional<SettingViewList> plan =
        settingViewList(kind, tab, hasInputs, hasOutputs, mIsScanningForm, mIsTabBarHidden);
    if (!plan) {
        return std::nullopt;
    }
    std::vector<QWidget*> views;
    for (SettingGroup group : plan->groups) {
        switch (group) {
            case SettingGroup::TabBar:
                views.push_back(o.Setting_Tab_View);
                break;
            case SettingGroup::Input:
                views.push_back(o.Setting_Input_View);
                break;
            case SettingGroup::Output:
                views.push_back(o.Setting_Output_View);
                break;
            case SettingGroup::Title: {
                views.push_back(o.Setting_Whole_View);
                setShown(o.Setting_Title_View, plan->titleField);
                setShown(o.Setting_WholeIcon_View, plan->icon);
                // Only the header and the parts that are shown go into the layout. A hidden title
                // field or icon thus takes no part in the group's stacking.
                std::vector<QWidget*> inside{o.Setting_WholeHeader_View};
                if (plan->titleField) {
                    inside.push_back(o.Setting_Title_View);
                }
                if (plan->icon) {
                    inside.push_back(o.Setting_WholeIcon_View);
                }
                QmkUtilsMethod::layoutViews(inside, o.Setting_Whole_View, 0);
                break;
            }
            case SettingGroup::Option:
                views.push_back(o.Setting_Option_View);
                break;
        }
    }
    // Without a value in the plan the headers keep the corners they had.
    if (plan->roundedHeader) {
        for (QWidget* header : {o.Setting_InputHeader_View, o.Setting_OutputHeader_View}) {
            // The title is expected as the header's first widget child. A header that starts with
            // another kind of widget is left as it is.
            const QObjectList& children = header->children();
            auto it = std::find_if(children.begin(), children.end(),
                                   [](QObject* c) { return qobject_cast<QWidget*>(c) != nullptr; });
            if (auto* title = it != children.end() ? dynamic_cast<ztq::VuTitleTextField*>(*it) : nullptr) {
                title->setIsRounded(*plan->roundedHeader);
            }
        }
    }
    return views;
}

// With a reference it edits a panel from one of the three grids, without one the job held for
// scanning. The steps build on each other: flags and working panel first, then the segments, the
// height of the tabs, the groups for the current tab, the balloon's size, the control values and
// last the anchor. Any early return leaves the working panel unchanged.
void SettingWindow::openSettingWindow(std::optional<PanelRef> ref) {
    MainOutlets& o = mOutlets;
    ztq::PanelIBView::hideFieldEditor();
    QWidget* deleteButton = control(kDeleteButtonTag);
    if (auto* b = qobject_cast<QAbstractButton*>(deleteButton)) {
        b->setText(menuTitle("PanelMenu_Delete"));
    }
    // A result of 1 makes the checks skip everything, so a deletion confirmed in an earlier
    // session must not carry over to this one.
    mSettingPanelResult = 0;
    if (!AppMainCntlr::isValidAnimation()) {
        return;
    }
    std::shared_ptr<PanelModel> panel;
    ztq::PanelIBView* grid = nullptr;
    bool scanning = false;
    bool tabBarHidden = false;
    if (ref) {
        // A panel may be edited only on the start screen and while no scan job is held.
        if (!mCntlr.isMainTopState() || mCntlr.tmpCopyJobModel_Scan() || !mCntlr.appModel()) {
            return;
        }
        if (PrefsCntlr* prefs = mCntlr.prefsCntlr()) {
            prefs->closePrefsPanel();
        }
        AppModel& document = *mCntlr.appModel();
        // An index past the end gives null, and so does a panel type outside 0 to 2 in the switch.
        // Both end in the return below, before the working panel is replaced.
        const auto at = [&](const auto& list) -> std::shared_ptr<PanelModel> {
            return ref->index < list.size() ? list[ref->index] : nullptr;
        };
        switch (ref->panelType) {
            case 0:
                panel = at(document.inputModel_List());
                grid = dynamic_cast<ztq::PanelIBView*>(o.InputPanel_IBView);
                break;
            case 1:
                panel = at(document.outputModel_List());
                grid = dynamic_cast<ztq::PanelIBView*>(o.OutputPanel_IBView);
                break;
            case 2:
                panel = at(document.jobModel_List());
                grid = dynamic_cast<ztq::PanelIBView*>(o.JobPanel_IBView);
                break;
            default:
                break;
        }
        if (!panel) {
            return;
        }
        setShown(deleteButton, true);
        // A job opened from the grid starts on the input tab, whichever tab it showed last.
        if (auto* job = dynamic_cast<JobModel*>(panel.get())) {
            job->setJobTabType(kJobTabInput);
        }
    } else {
        // This is the job the grid case refuses to work beside, so the two ways of opening exclude
        // each other.
        const std::shared_ptr<JobModel> job = mCntlr.tmpCopyJobModel_Scan();
        if (!job) {
            return;
        }
        panel = job;
        scanning = true;
        mOutputIndexAtOpening = job->outputIndex();
        const int outputs = static_cast<int>(job->jobOutputModel_List().size());
        // With exactly one output there is nothing to switch between while scanning, so the bar is
        // left out.
        tabBarHidden = outputs == 1;
        setShown(deleteButton, false);
        auto* page = qobject_cast<QLabel*>(
            o.Scan_OutputSetting_Pagenation != nullptr
                ? QmkUtilsMethod::itemInViewFromTag(o.Scan_OutputSetting_Pagenation, kScanOutputNumberTag)
                : nullptr);
        // The starting tab is chosen from the output count, the job's output index and the page
        // number on the label. A label reading "2/3" passes 2; no label passes 0.
        job->setJobTabType(scanningScreenTab(outputs, job->outputIndex(),
                                             page != nullptr ? leadingNumber(page->text()) : 0));
    }
    // viewListWithPanelModel() reads these two flags, and updateOutputTab() takes its job from the
    // controller. All three must be set before the measuring below.
    mIsScanningForm = scanning;
    mIsTabBarHidden = tabBarHidden;
    mCntlr.setTmpPanelModel_Setting(panel);

    // Rows may have grown to their texts since the groups were last stacked.
    stackGroups();
    std::optional<std::vector<QWidget*>> list;
    double length = 0;
    auto* job = dynamic_cast<JobModel*>(panel.get());
    if (job != nullptr) {
        // Every tab gets the height of the tallest, so changing tabs never resizes.
        const int remembered = job->jobTabType();
        // Builds the segments for this job's outputs first, since the loop below takes the tabs to
        // measure from them.
        updateOutputTab(scanning);
        if (auto* tabBar = qobject_cast<ztq::VuSegmentedControl*>(control(kJobTabBarTag))) {
            for (const ztq::Segment& segment : tabBar->segments()) {
                // The view list is chosen by the job's own tab type, so each tab is set for a
                // moment to be measured. If the tabs need 300, 420 and 260, the length ends at
                // 420.
                job->setJobTabType(segment.tag);
                if (const auto views = viewListWithPanelModel(job)) {
                    length = std::max(length, QmkUtilsMethod::lengthOfViews(*views, false));
                }
            }
        }
        // Restored before the real view list and setupControls() read it; otherwise the balloon
        // would open on the last segment measured.
        job->setJobTabType(remembered);
    }
    QWidget* content = o.Setting_ContentView;
    const QObjectList children = content->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QmkUtilsMethod::removeViewInParentView(content, qobject_cast<QWidget*>(*it));
    }
    // The measuring left the title group as the last tab wanted it. Showing everything again gives
    // the next call a known starting point.
    stackGroups();
    list = viewListWithPanelModel(panel.get());
    const std::vector<QWidget*> views = list.value_or(std::vector<QWidget*>{});
    // Stays 0 for a single input or output. relayoutContent() takes 0 as a sign to keep the height
    // the content has.
    mContentLength = length;
    showInContent(content, views);
    QmkUtilsMethod::layoutViews(views, content, length);

    // The balloon: the content and the footer below it, inside the arrow's margins.
    ztq::VuPopoverWindow* window = o.SettingWindow;
    QWidget* footer = o.Setting_FooterView;
    // Read after the layout, because the balloon's size is worked out from the content as it now
    // stands.
    const RectU cf = ViewFrames::frame(content);
    const double footerHeight = ViewFrames::frame(footer).height;
    const SizeU size = settingWindowSize({cf.width, cf.height}, footerHeight);
    window->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    window->contentView()->setGeometry(0, 0, static_cast<int>(size.width), static_cast<int>(size.height));
    ViewFrames::setFrameOrigin(content, 10, 0);
    ViewFrames::setFrameOrigin(footer, 10, 0);
    // Leaves 13 between the content and the window's far edge. With a window height of 500 and a
    // content height of 400, y is 500 - 400 - 13 = 87, and 87 + 400 + 13 makes up the 500.
    ViewFrames::setFrame(content, {10 + 3, size.height - cf.height - 13, cf.width, cf.height});
    QmkUtilsMethod::layoutViews({content, footer}, nullptr, 0);

    setupControls(panel.get());
    // The services take a list, so a single output is wrapped in one. An input panel has no
    // plug-in to prepare.
    if (OutputServices* services = OutputServices::current()) {
        if (job != nullptr) {
            services->setupEditingPluginInfoList(job->jobOutputModel_List());
        } else if (auto output = std::dynamic_pointer_cast<OutputModel>(panel)) {
            OutputModelList outputs{output};
            services->setupEditingPluginInfoList(outputs);
        }
    }

    QWidget* anchorView = nullptr;
    QRectF anchor;
    if (!scanning) {
        anchorView = grid != nullptr ? grid->viewport() : nullptr;
        if (grid != nullptr) {
            RectU image;
            if (ztq::ImageBrowserCell* cell = grid->cellForItemAtIndex(ref->index)) {
                image = cell->imageFrame();
            }
            // The anchor is cut to what the grid shows, so the balloon points at a visible part of
            // a half-scrolled cell. An image from 180 to 260 in a grid visible up to 200 anchors
            // at 180 to 200. Without a cell the rectangle is empty.
            anchor = grid->viewportRect(image.intersected(grid->visibleRect()));
        }
        if (o.MainWindow != nullptr) {
            o.MainWindow->setFocus();
        }
    } else {
        anchorView = o.Scan_ContentView != nullptr
                         ? QmkUtilsMethod::itemInViewFromTag(o.Scan_ContentView, kScanOutputSettingTag)
                         : nullptr;
        if (QWidget* tabBar = control(kJobTabBarTag); tabBar != nullptr && anchorView != nullptr) {
            const RectU bounds{0, 8, double(tabBar->width()), double(tabBar->height())};
            anchor = bounds.toQt(anchorView->height());
        }
        if (anchorView != nullptr) {
            anchorView->setFocus();
        }
    }
    // The reload drops the table's selection without a signal, so the buttons are brought up to
    // date by hand.
    if (job != nullptr) {
        reloadOrderTable();
        updateOptionOrderButtons();
    }
    showWindow(anchorView, anchor, scanning ? 2 : 4);
}

void SettingWindow::showWindow(QWidget* anchorView, const QRectF& anchor, int edge) {
    // The hook is looked up when the balloon closes, not when it opens.
    mOutlets.SettingWindow->showPopoverWindow(mOutlets.MainWindow, anchor, anchorView, edge, 20.0, [this] {
        if (mHooks.didClose) {
            mHooks.didClose();
        }
    });
}

// Swaps the groups after a change such as another tab, without moving or resizing the balloon. It
// does not fill the controls; setupControls() does that.
void SettingWindow::relayoutContent() {
    PanelModel* panel = mCntlr.tmpPanelModel_Setting().get();
    QWidget* content = mOutlets.Setting_ContentView;
    if (panel == nullptr) {
        return;
    }
    // Taken before the groups are removed, since this height is the fallback for a panel that has
    // no common tab height.
    const RectU before = ViewFrames::frame(content);
    const QObjectList children = content->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QmkUtilsMethod::removeViewInParentView(content, qobject_cast<QWidget*>(*it));
    }
    const std::vector<QWidget*> views = viewListWithPanelModel(panel).value_or(std::vector<QWidget*>{});
    showInContent(content, views);
    QmkUtilsMethod::layoutViews(views, content, mContentLength > 0 ? mContentLength : before.height);
}

// Rebuilds the segments from the job's present outputs and keeps the selection where it can.
// Without a tab bar or a working job it does nothing.
void SettingWindow::updateOutputTab(bool isScanningScreen) {
    auto* tabBar = qobject_cast<ztq::VuSegmentedControl*>(control(kJobTabBarTag));
    auto* job = dynamic_cast<JobModel*>(mCntlr.tmpPanelModel_Setting().get());
    if (tabBar == nullptr || job == nullptr) {
        return;
    }
    // The selection is remembered by tag, not by position, so it survives when outputs are added
    // or removed. If the tag is gone from the new list, no segment is marked.
    const int selected = tabBar->selectedSegment();
    const std::optional<int> rememberedTag =
        selected >= 0 ? std::optional<int>(tabBar->segments()[selected].tag) : std::nullopt;
    const int n = static_cast<int>(job->jobOutputModel_List().size());
    std::vector<ztq::Segment> segments;
    std::vector<double> labelWidths;
    const QFontMetricsF metrics(tabBar->font());
    for (const TabSegmentSpec& spec : tabSegments(n, isScanningScreen)) {
        ztq::Segment segment;
        segment.label = menuTitle(spec.key);
        // A number above 0 is added to the label, so the spec for output 2 reads as its text
        // followed by 2. Other specs show the text alone.
        if (spec.number > 0) {
            segment.label += QString::number(spec.number);
        }
        segment.tag = spec.tag;
        labelWidths.push_back(metrics.horizontalAdvance(segment.label));
        segments.push_back(segment);
    }
    const double tabViewWidth = ViewFrames::frame(mOutlets.Setting_Tab_View).width;
    // The widths come back one per label in the same order, which lets the loop use one index for
    // both lists.
    const TabBarGeometry g = tabBarGeometry(labelWidths, tabViewWidth);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        segments[i].width = g.segmentWidths[i];
        segments[i].selected = rememberedTag && segments[i].tag == *rememberedTag;
        // While scanning, the job's current output index also plays a part in which segments can
        // be chosen.
        segments[i].enabled = isTabSegmentEnabled(static_cast<int>(i), isScanningScreen, job->outputIndex());
    }
    const RectU frame = ViewFrames::frame(tabBar);
    // Only x and width follow the labels; the bar keeps its height and its vertical place.
    ViewFrames::setFrame(tabBar, {g.x, frame.y, g.width, frame.height});
    tabBar->setSegments(std::move(segments));
}

// Fills the controls from the model. For a job it first finds the part the current tab stands for:
// the first input, one of the outputs, or the job itself. The job's tab must already be set, and
// the view list chosen, before this runs.
void SettingWindow::setupControls(PanelModel* panel) {
    if (panel == nullptr) {
        return;
    }
    PanelModel* sub = panel;
    if (auto* job = dynamic_cast<JobModel*>(panel)) {
        const int tab = job->jobTabType();
        if (auto* tabBar = qobject_cast<ztq::VuSegmentedControl*>(control(kJobTabBarTag));
            !mIsTabBarHidden && tabBar) {
            const auto& segments = tabBar->segments();
            const auto it = std::find_if(segments.begin(), segments.end(),
                                         [tab](const ztq::Segment& s) { return s.tag == tab; });
            // A tab without a matching segment gives -1, which leaves no segment selected.
            tabBar->setSelectedSegment(it != segments.end() ? static_cast<int>(it - segments.begin()) : -1);
        }
        sub = nullptr;
        if (tab == kJobTabInput) {
            sub = job->jobInputModel_List().empty() ? nullptr : job->jobInputModel_List().front().get();
        } else if (tab >= 1 && tab <= kMaxJobOutputs) {
            const OutputModelList& outputs = job->jobOutputModel_List();
            // Output tabs count from 1: tab 2 takes outputs[1]. If the job has only one output,
            // the part is null and the output controls keep what they showed.
            sub = static_cast<std::size_t>(tab) <= outputs.size() ? outputs[tab - 1].get() : nullptr;
        } else {
            sub = job;
        }
        if (tab == kJobTabOption) {
            setChecked(control(2402), job->isImageProcess());
            setChecked(control(2404), job->isContinueScan());
            select(control(2406), job->scanBtnStatus());
        }
    }
    // The job itself and a null part match neither cast, so nothing is filled here for them.
    if (auto* input = dynamic_cast<InputModel*>(sub)) {
        fillInput(*input);
    } else if (auto* output = dynamic_cast<OutputModel*>(sub)) {
        fillOutput(*output);
    }
    // The title comes from the whole panel, so a job's own title is shown whichever tab is open.
    // The icon settings below come from the part instead.
    if (auto* field = qobject_cast<QLineEdit*>(control(2302))) {
        const WholeModel* whole = panel->wholeModel();
        field->setText(whole != nullptr ? QString::fromStdString(whole->title()) : QString());
    }
    const WholeModel* whole = sub != nullptr ? sub->wholeModel() : nullptr;
    const bool alternate = whole != nullptr && whole->useAlternateIcon();
    setChecked(control(2305), alternate);
    setEnabled(control(2306), alternate);
    // isHidden() tells whether the view was hidden on purpose. isVisible() would still be false
    // here on opening, because the controls are filled before the balloon is shown.
    if (auto* icon = qobject_cast<QLabel*>(control(2304));
        icon != nullptr && !mOutlets.Setting_WholeIcon_View->isHidden()) {
        QImage image;
        if (auto* input = dynamic_cast<InputModel*>(sub)) {
            image = ztq::PanelIBCell::getInputIcon(*input);
        } else if (auto* output = dynamic_cast<OutputModel*>(sub)) {
            image = ztq::PanelIBCell::getOutputIcon(*output);
        }
        // A part that is neither input nor output leaves the image empty, which clears the old
        // icon.
        icon->setScaledContents(true);
        icon->setPixmap(QPixmap::fromImage(image));
    }
}

void SettingWindow::fillInput(const InputModel& input) {
    select(control(2102), input.scnStColorType());
    select(control(2104), input.scnStPaperSizeType());
    select(control(2106), input.scnStResolutionType());
    select(control(2108), input.scnStReaderSideType());
    select(control(2110), input.scnStSkewType());
    setChecked(control(2112), input.isRecCharDir());
    // With the driver's own settings in use, the six controls for them are greyed out but still
    // show the stored values, so turning the option off brings nothing back from elsewhere.
    // Control 2115 works the other way round and is enabled only with the option on.
    const bool driver = input.isUseDriverSetting();
    for (int tag : {2102, 2104, 2106, 2108, 2110, 2112}) {
        setEnabled(control(tag), !driver);
    }
    setChecked(control(2114), driver);
    setChecked(control(2115), driver);
    setEnabled(control(2115), driver);
}

// Decides first which rows the output needs, then fills them. A loaded plug-in has the say over
// the rows through its flags.
void SettingWindow::fillOutput(const OutputModel& output) {
    OutputServices* services = OutputServices::current();
    const std::string& pluginID = output.pluginID();
    const bool loaded = !pluginID.empty() && services != nullptr && services->hasPluginObject(pluginID);
    // These defaults are for plain files and also apply when the output names a plug-in that is
    // not loaded: naming, format and save folder, but no setting button or summary.
    bool settingButton = false;
    bool summary = false;
    bool naming = true;
    bool format = true;
    bool save = true;
    if (loaded) {
        settingButton = pluginFlag(pluginID, OutputServices::kShowSettingButton);
        summary = pluginFlag(pluginID, OutputServices::kShowSettingSummary);
        naming = pluginFlag(pluginID, OutputServices::kShowFileNameSetting);
        format = pluginFlag(pluginID, OutputServices::kShowFileTypeSetting);
        // The save folder rows are for plain files, so no flag is asked for them.
        save = false;
    }
    setShown(control(2203), settingButton);
    setShown(control(2204), summary);
    for (int tag = 2205; tag <= 2208; ++tag) {
        setShown(control(tag), naming);
    }
    // 2209 titles the format row here: it stays while either control it stands for shows.
    setShown(control(2209), naming || format);
    setShown(control(2210), format);
    setShown(control(2212), save);
    setShown(control(2213), save);

    // The position in the plug-in list serves as the item's tag in pop-up 2202. An output without
    // a plug-in, or one asked for without services, selects with -1.
    const int position =
        !pluginID.empty() && services != nullptr ? services->indexOfPluginInfoListByPluginID(pluginID) : -1;
    select(control(2202), position);
    if (auto* label = qobject_cast<QLabel*>(control(2204))) {
        std::string text;
        // Anything but 0 counts as failure, and text that was already written is thrown away so
        // that no partial summary shows.
        if (loaded && services->showSettingSummaryWithID(pluginID, output.pluginGUID(), text) != 0) {
            text.clear();
        }
        label->setText(QString::fromStdString(text));
    }
    if (auto* field = qobject_cast<QLineEdit*>(control(2206))) {
        field->setText(QString::fromStdString(output.freeFileName()));
    }
    setChecked(control(2207), output.isUseFNSetting());
    setEnabled(control(2208), output.isUseFNSetting());
    if (auto* popUp = dynamic_cast<FileFormatPopUpButton*>(control(2210))) {
        // The menu depends on the plug-in, so it is rebuilt before the stored format is selected
        // in it. No id is passed as no value, not as an empty text.
        popUp->changeMenuByPluginID(pluginID.empty() ? std::nullopt : std::optional<std::string>(pluginID));
        popUp->selectItemWithTag(output.fileFormatType());
    }
    setShown(control(2211), naming && output.fileFormatType() != kPngFormat);
    if (auto* popUp = dynamic_cast<SettingPopUpButton*>(control(2213))) {
        // Never a null title: that would leave the last output's folder on the item.
        QString folder = QString::fromStdString(output.fileSavePath().value_or(std::string()));
        if (folder.isNull()) {
            folder = QStringLiteral("");
        }
        // Item 3 carries the output's own folder as its title, while types 0 to 2 are the standard
        // folders. The title is set before the selection, so the chosen item already shows this
        // output's folder.
        VU_Func::changeMenuItem(popUp, folder, VU_Func::ItemTag{3});
        popUp->selectItemWithTag(output.saveType());
    }
}

// The row count comes from the model, so it is right even while the table is detached. A detached
// table has no selection and counts as -1, the same as no selected row.
void SettingWindow::updateOptionOrderButtons() {
    QTableView* table = orderTable();
    const int rows = mOrderModel->rowCount();
    int selected = -1;
    if (table != nullptr && table->selectionModel() != nullptr) {
        const QModelIndexList rowsSelected = table->selectionModel()->selectedRows();
        selected = rowsSelected.isEmpty() ? -1 : rowsSelected.front().row();
    }
    const OrderButtonStates s = orderButtonStates(rows, selected);
    setEnabled(control(2408), s.add);
    setEnabled(control(2409), s.remove);
    setEnabled(control(2410), s.up);
    setEnabled(control(2411), s.down);
}

// Does nothing unless the field is being edited, so focus is not pulled from another control.
// Without a responder the balloon takes the focus.
void SettingWindow::endEditingFileNameText(QWidget* responder) {
    QWidget* field = control(2206);
    if (field != nullptr && field->hasFocus()) {
        QWidget* target = responder != nullptr ? responder : static_cast<QWidget*>(mOutlets.SettingWindow);
        // Leaving the field ends its editing, which commits the typed text.
        field->clearFocus();
        if (target != nullptr) {
            target->setFocus();
        }
    }
}

bool SettingWindow::panelShouldEnableURL(const QString& path) {
    return VU_Func::isDisplaysDirectory(path);
}

// Copies the controls' state at the moment of the call, while the functions it sets act on the
// live controls when a check calls them. The working panel is a plain pointer, so the context is
// meant for use within one call and not for keeping.
SettingCheckContext SettingWindow::checkContext(QObject* sender) const {
    SettingCheckContext ctx;
    ctx.senderTag = senderTag(sender);
    ctx.senderIsPopover = qobject_cast<ztq::VuPopoverWindow*>(sender) != nullptr;
    if (auto* popUp = dynamic_cast<SettingPopUpButton*>(sender)) {
        // Left without a value for senders that are not pop-ups, so the checks can tell "no
        // pop-up" from a selected tag.
        ctx.senderSelectedTag = popUp->selectedTag();
    }
    if (auto* box = qobject_cast<QAbstractButton*>(sender)) {
        ctx.senderChecked = box->isChecked();
    }
    ctx.settingPanelResult = mSettingPanelResult;
    ctx.workingPanel = mCntlr.tmpPanelModel_Setting().get();
    if (auto* field = qobject_cast<QLineEdit*>(control(2206))) {
        ctx.fileNameText = field->text().toStdString();
    }
    if (auto* save = dynamic_cast<SettingPopUpButton*>(control(2213))) {
        ctx.saveTypeSelection = save->selectedTag();
    }
    // Pages that cannot be fetched are left out, so the list may be shorter than the page count.
    for (int i = 0, n = mCntlr.countOfImgInfoDict(); i < n; ++i) {
        if (const std::shared_ptr<ImageInfoModel> page = mCntlr.imgInfoAtIndex(i)) {
            ctx.scannedPages.push_back({page->imgInfo_bpp(), page->isConvertedBW()});
        }
    }
    ctx.output = OutputServices::current();
    ctx.paths = mPathChecks;
    ctx.showFileName = [this](const std::string& name) {
        if (auto* field = qobject_cast<QLineEdit*>(control(2206))) {
            field->setText(QString::fromStdString(name));
        }
    };
    ctx.reselectSaveType = [this](int saveType) { select(control(2213), saveType); };
    return ctx;
}

// Queues the put-back of a control the format check refused, after the current event.
std::function<void()> SettingWindow::putBackLater(QObject* sender, std::shared_ptr<JobModel> job) {
    // The call runs later, when the control or the working panel may have changed. The guarded
    // pointer turns null if the widget is deleted, and the shared pointer keeps this job alive
    // even if another panel is being edited by then.
    QPointer<QWidget> control = qobject_cast<QWidget*>(sender);
    return [this, control, job] {
        ztq::MainThread::performAfterDelay(this, "controllChangeFromCheckFileFormatPfrm:",
                                           ztq::MainThread::Duration(0), [this, control, job] {
                                               if (control) {
                                                   controllChangeFromCheckFileFormatPfrm(control, job);
                                               }
                                           });
    };
}

bool SettingWindow::checkSettingValue(QObject* sender, const PanelModel* panelModel) {
    SettingCheckContext ctx = checkContext(sender);
    // The job is null when a single input or output is being edited, and the put-back then returns
    // without touching the control.
    ctx.putBackSender =
        putBackLater(sender, std::dynamic_pointer_cast<JobModel>(mCntlr.tmpPanelModel_Setting()));
    // The chain may store the trimmed file name in the panel, which is why const is dropped here.
    return qmk::checkSettingValue(ctx, const_cast<PanelModel*>(panelModel));
}

bool SettingWindow::checkFileFormat(QObject* sender, const PanelModel* panelModel) {
    SettingCheckContext ctx = checkContext(sender);
    ctx.putBackSender =
        putBackLater(sender, std::dynamic_pointer_cast<JobModel>(mCntlr.tmpPanelModel_Setting()));
    return qmk::checkFileFormat(ctx, const_cast<PanelModel*>(panelModel));
}

// No put-back is given here, since that method has no case for the save pop-up. The save type is
// selected again through reselectSaveType.
bool SettingWindow::checkSavePath(QObject* sender, const PanelModel* panelModel) {
    return qmk::checkSavePath(checkContext(sender), const_cast<PanelModel*>(panelModel));
}

// Sets the control back to what the job holds. This works only if the refused value has not been
// written to the job before the check.
void SettingWindow::controllChangeFromCheckFileFormatPfrm(QWidget* control,
                                                          const std::shared_ptr<JobModel>& job) {
    if (control == nullptr || !job) {
        return;
    }
    const InputModel* input =
        job->jobInputModel_List().empty() ? nullptr : job->jobInputModel_List().front().get();
    // The tab is read when the delayed call runs, not when the value was refused. A tab without an
    // output gives null, and the format pop-up is then left alone.
    const int tab = job->jobTabType();
    const OutputModelList& outputs = job->jobOutputModel_List();
    const OutputModel* output =
        tab >= 1 && tab <= kMaxJobOutputs && static_cast<std::size_t>(tab) <= outputs.size()
            ? outputs[tab - 1].get()
            : nullptr;
    switch (senderTag(control)) {
        case kFileFormatPopUpTag:
            if (auto* popUp = dynamic_cast<FileFormatPopUpButton*>(control);
                popUp != nullptr && output != nullptr) {
                const std::string& id = output->pluginID();
                // The menu is built again for this output's plug-in, so the stored format is
                // looked up among the right items.
                popUp->changeMenuByPluginID(id.empty() ? std::nullopt : std::optional<std::string>(id));
                popUp->selectItemWithTag(output->fileFormatType());
            }
            break;
        case kUseDriverCheckTag:
            if (input != nullptr) {
                setChecked(control, input->isUseDriverSetting());
            }
            break;
        case kColorModePopUpTag:
            if (input != nullptr) {
                select(control, input->scnStColorType());
            }
            break;
        default:
            break;
    }
}

}  // namespace qmk
