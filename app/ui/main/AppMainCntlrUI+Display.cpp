// The display by application state, the start screen's display modes, the dark shield
// and the alert glue. The progress, completion and about windows and the first-run
// guide are in AppMainCntlrUI+Windows.cpp.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLabel>

#include <chrono>
#include <functional>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "MainTopDisplay.h"
#include "OutputServices.h"
#include "PanelIBView.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuViews.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using namespace std::chrono_literals;
using ztq::RectU;
using ztq::ViewFrames;

namespace {

// Turns the controller's state into what the window shows, and clicks into controller calls.
// prepareDisplay wires the buttons, the zoom slider and the alert observer. From then on
// updateUIByAppState sets the process window's texts and buttons for each scanning or output
// state, while updateMainTopDisplay moves the start screen between its step and favourite panes.
// When an alert runs, the observer puts the process window away and lays a dark shield over the
// content, then restores both from members saved at the start. The shield is shown by a delayed
// call known by this name, so it can still be cancelled.
constexpr char kShowDarkShieldSelector[] = "showDarkShield";

// A null root gives null, so callers need to test only the final widget.
QWidget* byTag(QWidget* root, int tag) {
    return root != nullptr ? ztq::viewWithTag(root, tag) : nullptr;
}

QString loc(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

QString formatted(std::string_view key, std::initializer_list<ztq::plist::Value> args) {
    const std::vector<ztq::plist::Value> values(args);
    return QString::fromStdString(
        VU_Message::formatWithArguments(QmkUtilsMethod::localizedString(key), values));
}

// An unset value leaves the view's visibility alone, which lets a display plan name only the panes
// it changes.
void setShown(QWidget* view, std::optional<bool> shown) {
    if (view != nullptr && shown) {
        view->setVisible(*shown);
    }
}

}  // namespace

// To be called once: connections made with lambdas add up, so a second run would make each click
// act twice. The widgets must already be in the outlets, as tags that are not found are skipped
// silently.
void AppMainCntlrUI::prepareDisplay() {
    for (int tag : {kToStepButtonTag, kToFavoritButtonTag}) {
        if (auto* button = qobject_cast<QAbstractButton*>(byTag(mOutlets.Top_HeaderView, tag))) {
            // The button is also the connection's context object, so Qt drops the connection when
            // the button is destroyed.
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [this, button] { mCntlr.changeMainTopDisplay(button); });
        }
    }
    // The buttons and their actions, the button itself as the sender: the scanning screen's.
    AppMainCntlr& c = mCntlr;
    const auto multiSelect = [&c](QObject* b) { c.changeMultiSelectScanImage(b); };
    const auto select = [&c](QObject* b) { c.changeSelectScanImage(b); };
    const auto execute = [&c](QObject* b) { c.executeFunction(b); };
    const std::pair<int, std::function<void(QObject*)>> scanButtons[] = {
        {4000, multiSelect},
        {4001, multiSelect},
        {4002, multiSelect},
        {4003, select},
        {4006, select},
        // Fitting is the zoom reset: scale 1, unturned, uncropped, the slider put back.
        {4007, [&c](QObject*) { c.changeScale(nullptr); }},
        {4011, [&c](QObject* b) { c.switchPreviewDisplay(b); }},
        {4012, [&c](QObject* b) { c.showHideEditImage(b); }},
        {4036, [this](QObject* b) { setCurrentOutput(b); }},
        {4038, [this](QObject* b) { setCurrentOutput(b); }},
        {4039, [&c](QObject* b) { c.showOutputWindow(b); }},
        {4040, [&c](QObject* b) { c.againExeScan(b); }},
        {4041, execute},
        {4042, execute}};
    for (const auto& [tag, action] : scanButtons) {
        if (auto* button = qobject_cast<QAbstractButton*>(byTag(mOutlets.Scan_ContentView, tag))) {
            // The action is captured by copy because the table is local and gone before the first
            // click.
            QObject::connect(button, &QAbstractButton::clicked, button, [button, action] { action(button); });
        }
    }
    // Programmatic moves block the slider's signals: only the user's zoom acts.
    if (auto* slider = qobject_cast<QAbstractSlider*>(byTag(mOutlets.Scan_ContentView, 4009))) {
        // The signal's value is dropped and the slider itself is passed on, since changeScale
        // takes a null sender as a reset.
        QObject::connect(slider, &QAbstractSlider::valueChanged, slider,
                         [&c, slider] { c.changeScale(slider); });
    }
    // The start screen's buttons; a create button's menu part pops its menu instead.
    const std::pair<int, std::function<void(QObject*)>> topButtons[] = {
        {1032, [&c](QObject* b) { c.executeScan(b); }},
        {1033, [this](QObject* b) { mAction.createPanel(b); }},
        {1012, [this](QObject* b) { mAction.createPanel(b); }},
        {1022, [this](QObject* b) { mAction.createPanel(b); }},
        {1040, [this](QObject* b) { mAction.createPanel(b); }}};
    for (const auto& [tag, action] : topButtons) {
        if (auto* button = qobject_cast<QAbstractButton*>(byTag(mOutlets.Top_ContentView, tag))) {
            QObject::connect(button, &QAbstractButton::clicked, button, [button, action] { action(button); });
        }
    }
    // No sender is named here; the handler itself tells the kinds of alert apart by the
    // notification's sender.
    ztq::NotificationCenter::defaultCenter().addObserver(
        kVuAlertRunModalNotification, nullptr,
        [this](ztq::Notification& n) { vuAlertRunModalNotification(n); }, this);
}

// --- start-screen modes

void AppMainCntlrUI::updateMainTopDisplay(QObject* sender, bool isAnime) {
    // Done before the state test, so an open field editor is closed even when the start screen is
    // not showing.
    ztq::PanelIBView::hideFieldEditor();
    MainOutlets& o = mOutlets;
    if (!mCntlr.isMainTopState() || o.Top_ContentView == nullptr) {
        return;
    }
    AppModel& model = *mCntlr.appModel();
    // Stays unset when no button asked, which topDisplayMove must tell apart from a tag of 0.
    std::optional<int> tag;
    if (sender != nullptr) {
        tag = sender->property("tag").toInt();
    }
    const TopDisplayMove move =
        topDisplayMove(tag, model.mainTopDispType(), !o.Top_StepScan_SubView->isHidden(),
                       !o.Top_FavoritScan_SubView->isHidden());
    // A button for the mode already on show changes nothing. Without a sender the layout is
    // applied even when from equals to, which puts the panes back in place for the current width.
    if (!(sender != nullptr && move.from == move.to)) {
        // A refused animation ends the call before the mode is changed or saved, so the stored
        // mode keeps matching the screen.
        if (isAnime && !AppMainCntlr::isValidAnimation()) {
            return;
        }
        const RectU content = ViewFrames::frame(o.Top_ContentView);
        // The frames are taken before anything moves, because the plan is worked out from the old
        // positions.
        const TopDisplayFrames current{
            ViewFrames::frame(o.Top_StepHeaderView), ViewFrames::frame(o.Top_FavoritHeaderView),
            ViewFrames::frame(o.Top_StepScan_BaseView), ViewFrames::frame(o.Top_FavoritScan_BaseView)};
        const TopDisplayPlan plan = topDisplayPlan(move.from, move.to, content.width, content.x,
                                                   topFavoritWidth(model.job_PanelSizeType()), current);
        // What must be visible during the move is shown first; the visibility that holds
        // afterwards is set further down, once the frames have been dealt with.
        setShown(o.Top_StepScan_SubView, plan.before.step);
        setShown(o.Top_FavoritScan_SubView, plan.before.favorit);
        const std::pair<QWidget*, RectU> moves[] = {{o.Top_StepHeaderView, plan.frames.stepHeader},
                                                    {o.Top_FavoritHeaderView, plan.frames.favoritHeader},
                                                    {o.Top_StepScan_BaseView, plan.frames.stepBase},
                                                    {o.Top_FavoritScan_BaseView, plan.frames.favoritBase}};
        if (isAnime) {
            ztq::ViewAnimation animation;
            for (const auto& [view, frame] : moves) {
                animation.addFrame(view, frame);
            }
            if (!animation.isEmpty()) {
                animation.run();
            }
        } else {
            for (const auto& [view, frame] : moves) {
                // Views already in place are left alone, which spares them a needless resize.
                if (ViewFrames::frame(view) != frame) {
                    ViewFrames::setFrame(view, frame);
                }
            }
        }
        ViewFrames::setAutoresizingMask(o.Top_StepHeaderView, plan.stepHeaderMask);
        ViewFrames::setAutoresizingMask(o.Top_FavoritHeaderView, plan.favoritHeaderMask);
        ViewFrames::setAutoresizingMask(o.Top_StepScan_BaseView, plan.stepBaseMask);
        ViewFrames::setAutoresizingMask(o.Top_FavoritScan_BaseView, plan.favoritBaseMask);
        setShown(o.Top_StepScan_SubView, plan.after.step);
        setShown(o.Top_FavoritScan_SubView, plan.after.favorit);
        if (QWidget* toStep = byTag(o.Top_HeaderView, kToStepButtonTag)) {
            toStep->setEnabled(plan.toStepEnabled);
        }
        if (QWidget* toFav = byTag(o.Top_HeaderView, kToFavoritButtonTag)) {
            toFav->setEnabled(plan.toFavoritEnabled);
        }
        // The mode is stored and saved only for a display that was really applied.
        model.setMainTopDispType(move.to);
        model.saveAppModel(nullptr);
        // Different controls are now visible, so the Tab order is set up again.
        VU_Func::setNextKeyViewsAtWindow(o.MainWindow);
    }
    // Posted also when the mode stayed the same, so listeners can lay out their content again; the
    // early returns above skip it.
    ViewFrames::postFrameDidChange(o.Top_ContentView);
}

// --- state display

void AppMainCntlrUI::setProcWinTexts(std::optional<QString> status, std::optional<QString> info) {
    // An unset text leaves its label as it is, while an empty one clears it. The state display
    // relies on this difference.
    QWidget* content = mOutlets.ProcessWindow;
    if (auto* label = qobject_cast<QLabel*>(byTag(content, 6000)); label != nullptr && status) {
        label->setText(*status);
    }
    if (auto* label = qobject_cast<QLabel*>(byTag(content, 6001)); label != nullptr && info) {
        label->setText(*info);
    }
}

// The start screen has its own display method, so that state returns at once. The values read
// before the switch are snapshots taken before a case changes a label.
void AppMainCntlrUI::updateUIByAppState() {
    const int s = mCntlr.appState();
    if (s == kAppStateMainTop) {
        return;
    }
    const std::shared_ptr<JobModel>& job = mCntlr.tmpCopyJobModel_Scan();
    const std::shared_ptr<InputModel> input = AppMainCntlr::curInputModelOfJobModel(job.get());
    const std::shared_ptr<OutputModel> output = AppMainCntlr::curOutputModelOfJobModel(job.get());
    const bool isPlugin = output && output->isValidPlugin();
    const std::string pluginID = output ? output->pluginID() : std::string();
    const bool isManualFeed = input && input->ccap_VUM_MANUALFEED() > 0;
    const QString panelText = loc("ScanInfo_DiplayScanPanel");
    auto* infoLabel = qobject_cast<QLabel*>(byTag(mOutlets.ProcessWindow, 6001));
    // Read before the texts are replaced, so the cases below can tell whether the line still holds
    // the panel prompt or some other message.
    const QString infoNow = infoLabel != nullptr ? infoLabel->text() : QString();
    auto* cancel = qobject_cast<QAbstractButton*>(byTag(mOutlets.ProcessWindow, 6002));
    // Output disables the cancel button, so each scan state sets its text and enables it again.
    const auto readyCancel = [&] {
        if (cancel != nullptr) {
            cancel->setText(loc("Cancel"));
            cancel->setEnabled(true);
        }
    };
    const auto enableScanAdditional = [&](bool on) {
        if (QWidget* button = byTag(mOutlets.Scan_ContentView, 4040)) {
            button->setEnabled(on);
        }
    };
    const int stripCount =
        mCntlr.preImageModel_List() ? static_cast<int>(mCntlr.preImageModel_List()->size()) : 0;

    switch (s) {
        case kAppStateScanReady:
            readyCancel();
            setProcWinTexts(loc("ScanState_Ready"), isManualFeed ? panelText : QString());
            // The preview is reset before the process window comes up.
            mPreview.setupPreviewByStartScan();
            startProcWindow();
            break;
        case kAppStateTransferring:
        case kAppStateWritingPages:
            readyCancel();
            // Both states report the number of pages in the strip, but only the transferring state
            // brings up the window. With manual feed the information line is left alone, so the
            // panel prompt stays; otherwise it is cleared.
            setProcWinTexts(formatted("ScanState_Scning", {stripCount}),
                            isManualFeed ? std::nullopt : std::optional<QString>(QString()));
            if (s == kAppStateTransferring) {
                startProcWindow();
            }
            break;
        case kAppStateScanFinished: {
            readyCancel();
            // With manual feed only the panel prompt is cleared, and any other message stays
            // readable. Without manual feed the line is always cleared.
            const bool clearInfo = !isManualFeed || infoNow == panelText;
            setProcWinTexts(QString(), clearInfo ? std::optional<QString>(QString()) : std::nullopt);
            const bool isContinue = job && job->isContinueScan();
            enableScanAdditional(isContinue);
            mPreview.restorePreviewByEndScan();
            // The window closes when pages are to be processed, when the final output failed or
            // when the scan can be continued. In other cases it stays up.
            if ((job && job->isImageProcess()) || mCntlr.isErrInFinalOutput() || isContinue) {
                endProcWindow();
            }
            break;
        }
        case kAppStateScanEnded: {
            readyCancel();
            // Narrower than in the finished state: without manual feed the information line is
            // left untouched here.
            const bool clearInfo = isManualFeed && infoNow == panelText;
            setProcWinTexts(QString(), clearInfo ? std::optional<QString>(QString()) : std::nullopt);
            enableScanAdditional(true);
            mPreview.restorePreviewByEndScan();
            endProcWindow();
            break;
        }
        case kAppStateOutputStarted:
            // The text starts at 0 out of the page count. Cancelling is disabled until a scan
            // state calls readyCancel again.
            setProcWinTexts(formatted("FixState_Exe_SaveFile", {0, mCntlr.countOfImgInfoDict()}), QString());
            if (cancel != nullptr) {
                cancel->setEnabled(false);
            }
            startProcWindow();
            break;
        case kAppStateOutputHandOff: {
            // A local loop, so the window keeps drawing and queued work keeps its order.
            ztq::mainRunLoop().runFor(500ms);
            // The plug-in flag and ID were copied before the loop ran, so work done in that half
            // second cannot change them here. Without output services or a text value the name
            // stays empty.
            if (isPlugin) {
                std::string name;
                if (OutputServices* out = OutputServices::current(); out != nullptr && !pluginID.empty()) {
                    if (auto value = out->valueForPluginIDWithType(pluginID, OutputServices::kName)) {
                        if (const auto* text = std::get_if<std::string>(&*value)) {
                            name = *text;
                        }
                    }
                }
                setProcWinTexts(formatted("FixState_Exe_Plugin", {name}), QString());
            }
            break;
        }
        case kAppStateOutputDone:
            endProcWindow();
            break;
        case kAppStateOutputWriteFailed:
        case kAppStateOutputHandOffFailed:
            // The core records the failure and falls back to 104 after this.
            if (QWidget* button = byTag(mOutlets.Scan_ContentView, 4039)) {
                button->setHidden(false);
            }
            endProcWindow();
            break;
        // Other states leave the window as it is.
        default:
            break;
    }
}

// --- dark shield

void AppMainCntlrUI::showDarkShield() {
    QWidget* content = mOutlets.MainContentView;
    if (content == nullptr) {
        return;
    }
    // Removes an earlier shield at once, so no more than one covers the content; deleting null
    // does nothing.
    delete mDarkShieldView.data();
    auto* shield = new ztq::VuColoedView(content);
    shield->setObjectName(QStringLiteral("DarkShield"));
    shield->setColor(QColor::fromRgbF(0, 0, 0, 0.2f));
    ViewFrames::setFrame(shield, ViewFrames::bounds(content));
    // Both sides follow the content view, so the shield still covers it after a resize.
    ViewFrames::setAutoresizingMask(shield, ztq::kViewWidthSizable | ztq::kViewHeightSizable);
    shield->setWrapMode(true);
    // Raised above its siblings and then focused, so neither clicks nor keys go to the controls
    // beneath.
    shield->raise();
    shield->show();
    shield->setFocus(Qt::OtherFocusReason);
    mDarkShieldView = shield;
}

void AppMainCntlrUI::hideDarkShield() {
    // Deleted later: a click on the shield may be what hides it.
    if (QWidget* shield = mDarkShieldView) {
        shield->hide();
        shield->deleteLater();
    }
    // Forgotten at once, so a new shield can be made while the old one still waits for its
    // deletion.
    mDarkShieldView = nullptr;
}

// --- alert glue

void AppMainCntlrUI::vuAlertRunModalNotification(const ztq::Notification& n) {
    const ztq::plist::Value* flag = n.userInfo.find(kIsStartRunmodalKey);
    // Without a sender or a flag the notification cannot be told apart as start or end, so it is
    // ignored.
    if (n.sender == nullptr || flag == nullptr) {
        return;
    }
    const bool isStart = flag->asBool().value_or(false);
    // Alerts sent by the VU_Message class object get no shield; the rest of the handling is the
    // same for both kinds.
    const bool isVuAlert = n.sender != VU_Message::classObject();
    ztq::VuPopoverWindow* setting = mOutlets.SettingWindow;
    if (isStart) {
        mCntlr.setIsAutoCloseApp(false);
        if (setting != nullptr) {
            // The setting window's own value is kept for the end of the alert, and until then the
            // window must not close.
            mIsValidClose = setting->isValidClose();
            setting->setIsValidClose(false);
        }
        // mIsShowProcWindow is the live state and mIsShowProcWin the remembered one. It is copied
        // before endProcWindow, which would otherwise lose the answer.
        mIsShowProcWin = mIsShowProcWindow;
        if (mIsShowProcWin) {
            endProcWindow();
        }
        if (isVuAlert) {
            // Zero delay in every mode: it runs inside the alert's own loop.
            ztq::MainThread::cancelPreviousPerformRequests(this, kShowDarkShieldSelector);
            ztq::MainThread::performAfterDelay(
                this, kShowDarkShieldSelector, 0ms, [this] { showDarkShield(); }, ztq::kCommonRunModes);
        }
        return;
    }
    if (isVuAlert) {
        // An alert may end before its delayed shield call has run; cancelling first keeps a shield
        // from appearing with no alert to remove it.
        ztq::MainThread::cancelPreviousPerformRequests(this, kShowDarkShieldSelector);
        hideDarkShield();
        // A minimised window is left minimised instead of being brought back by the alert's end.
        if (mOutlets.MainWindow != nullptr && !mOutlets.MainWindow->isMinimized()) {
            ztq::VuWindow::makeKeyAndOrderFront(mOutlets.MainWindow);
        }
    }
    if (setting != nullptr) {
        setting->setIsValidClose(mIsValidClose);
    }
    // The process window returns only if this alert had put it away. The flag is then cleared, so
    // a further end notification does not open it again.
    if (mIsShowProcWin) {
        startProcWindow();
    }
    mIsShowProcWin = false;
}

// --- scan animation
void AppMainCntlrUI::redrawScanAnimationView() {}

}  // namespace qmk
