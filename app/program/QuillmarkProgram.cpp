/*
 * Builds the application's object graph, connects it and takes it down again. The constructor
 * installs the panels, creates the parts, wakes the UI and then attaches the glue that carries the
 * main window's close and the menu commands to the controller. launch runs the controller's
 * start-up and leaves the last launching step to the event loop. The controller is also given the
 * two functions that make and drop the shared instances. terminate acts once, and the destructor
 * calls it before undoing the global registrations, because those lead back into the parts.
 */
#include "QuillmarkProgram.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>

#include <functional>
#include <memory>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "AppMainCntlrUI.h"
#include "FileNameSettingCntlr.h"
#include "FileOptionSettingCntlr.h"
#include "ImageIBView.h"
#include "MainOutlets.h"
#include "MainWindowRules.h"
#include "PanelIBView.h"
#include "PlainAlert.h"
#include "PrefsCntlr.h"
#include "PrefsWindow.h"
#include "QmkDeviceCntlr.h"
#include "VantrelLink.h"
#include "VuAlertInstall.h"
#include "VuFlatWindow.h"
#include "VuWindow.h"
#include "WindowStateFilter.h"
#include "dbus/DBusLink.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {

// These tags are matched in two places: connectItem picks the slot and actionOf the validation
// rule. A new command needs a case in both, or it is either dead or judged as MenuAction::Other.
constexpr int kAboutMenuTag = 101;
constexpr int kPrefsMenuTag = 102;
constexpr int kQuitMenuTag = 106;
constexpr int kCloseMenuTag = 303;

// Accepts null, so callers can pass windows that may not exist yet.
bool isFront(const QWidget* window) {
    return window != nullptr && window->isVisible() && window->isActiveWindow() && !window->isMinimized();
}

// The main window's close, its menus and split panes, reaching the controller.
class MainWindowGlue : public QObject {
public:
    // Needs the outlets filled in: MainWindow is used without a null test, while the menu bar may
    // be absent. The glue keeps references, so the controller and the UI must outlive it.
    MainWindowGlue(AppMainCntlr& cntlr, AppMainCntlrUI& ui) : mCntlr(cntlr), mUI(ui) {
        MainOutlets& o = ui.outlets();
        o.MainWindow->installEventFilter(this);
        limitSplitPanes(o);
        if (o.MainMenu == nullptr) {
            return;
        }
        for (QAction* top : o.MainMenu->actions()) {
            QMenu* menu = top->menu();
            if (menu == nullptr) {
                continue;
            }
            const int menuTag = ztq::tag(top);
            QObject::connect(menu, &QMenu::aboutToShow, this,
                             [this, menu, menuTag] { menuWillOpen(menu, menuTag); });
            // Only the direct items of each top-level menu are connected; an item inside a nested
            // submenu would get no slot here.
            for (QAction* item : menu->actions()) {
                connectItem(item);
            }
        }
    }

    // The Close command: the main window, the about window or the preferences panel,
    // whichever is in front.
    void performCloseQmk() {
        MainOutlets& o = mUI.outlets();
        QWidget* prefs = prefsWindow();
        // At most one window is closed per command, in this order of preference.
        for (QWidget* window :
             {static_cast<QWidget*>(o.MainWindow), static_cast<QWidget*>(o.AboutWindow), prefs}) {
            if (isFront(window)) {
                // For the main window this does not close anything by itself: the close event
                // lands in eventFilter, which passes the wish to the controller.
                window->close();
                return;
            }
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == mUI.outlets().MainWindow) {
            // The window stays until the quit sequence; closing it is asking to quit.
            event->ignore();
            mCntlr.windowShouldClose();
            // Returning true stops delivery, so the window's own close handler cannot accept the
            // event after it was ignored.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Null while there is no preferences controller or it has no panel. Both users hand the result
    // to isFront, which takes null as not in front.
    QWidget* prefsWindow() const {
        PrefsCntlr* prefs = mCntlr.prefsCntlr();
        return prefs != nullptr && prefs->prefsPanel() != nullptr ? prefs->prefsPanel()->panelWindow()
                                                                  : nullptr;
    }

    void connectItem(QAction* item) {
        switch (ztq::tag(item)) {
            case kAboutMenuTag:
                QObject::connect(item, &QAction::triggered, this, [this] { mUI.showQmkAbout(nullptr); });
                break;
            case kPrefsMenuTag:
                QObject::connect(item, &QAction::triggered, this, [this] {
                    // A keyboard shortcut triggers the action without opening the menu, so the
                    // flag that menuWillOpen clears has to be cleared here as well.
                    mCntlr.setIsAutoCloseApp(false);
                    ztq::PanelIBView::hideFieldEditor();
                    // Looked up at each trigger rather than captured, since the shared instances
                    // are set and reset while the glue lives.
                    if (PrefsCntlr* prefs = mCntlr.prefsCntlr()) {
                        prefs->runModalPrefs();
                    }
                });
                break;
            case kQuitMenuTag:
                QObject::connect(item, &QAction::triggered, this, [this] { mCntlr.terminateQmk(nullptr); });
                break;
            case kCloseMenuTag:
                QObject::connect(item, &QAction::triggered, this, [this] { performCloseQmk(); });
                break;
            default:
                break;
        }
    }

    static MenuAction actionOf(int tag) {
        switch (tag) {
            case kAboutMenuTag:
                return MenuAction::ShowQmkAbout;
            case kPrefsMenuTag:
                return MenuAction::ShowQmkPrefs;
            case kQuitMenuTag:
                return MenuAction::TerminateQmk;
            case kCloseMenuTag:
                return MenuAction::PerformCloseQmk;
            default:
                return MenuAction::Other;
        }
    }

    FirstResponderKind firstResponder() const {
        MainOutlets& o = mUI.outlets();
        // Asking the main window, not the application, gives its focus child even while another
        // window or a menu is active.
        const QWidget* focus = o.MainWindow->focusWidget();
        // A view counts when it has the focus itself or when one of its descendants has it; a
        // missing view or no focus gives false.
        const auto within = [focus](const QWidget* view) {
            return view != nullptr && focus != nullptr && (focus == view || view->isAncestorOf(focus));
        };
        if (within(o.InputPanel_IBView) || within(o.OutputPanel_IBView) || within(o.JobPanel_IBView)) {
            return FirstResponderKind::PanelGrid;
        }
        if (within(o.Scan_PreImage_IBView)) {
            return FirstResponderKind::PageStrip;
        }
        return FirstResponderKind::Other;
    }

    // Enabled states are worked out afresh at each opening. The facts are gathered once, so the
    // items of one menu are judged against the same snapshot.
    void menuWillOpen(QMenu* menu, int menuTag) {
        mCntlr.setIsAutoCloseApp(false);
        const MainOutlets& o = mUI.outlets();
        const MenuFacts facts{
            .isModalWindow = mCntlr.isModalWindow(),
            .isShowedPluginWin = mCntlr.isShowedPluginWin(),
            .isMainTopState = mCntlr.isMainTopState(),
            .isMainWindowFront = isFront(o.MainWindow),
            .isAboutOrPrefsFront = isFront(o.AboutWindow) || isFront(prefsWindow()),
        };
        const std::optional<std::map<int, bool>> edit =
            menuTag == kEditMenuTag ? editMenuItemStates(firstResponder()) : std::nullopt;
        for (QAction* item : menu->actions()) {
            const int tag = ztq::tag(item);
            bool enabled = validateMenuItem(actionOf(tag), facts);
            if (edit) {
                // For the Edit menu, a tag found in the map overrides the general answer, and a
                // tag missing from it keeps what validateMenuItem said.
                if (auto it = edit->find(tag); it != edit->end()) {
                    enabled = it->second;
                }
            }
            item->setEnabled(enabled);
        }
    }

    static void limitSplitPanes(MainOutlets& o) {
        if (QSplitter* step = o.Top_StepScan_SplitView) {
            // Without this a QSplitter lets the user drag a pane to nothing in spite of its
            // minimum size.
            step->setChildrenCollapsible(false);
            for (QWidget* pane : {o.Top_StepScan_Step1_SplitSubView, o.Top_StepScan_Step2_SplitSubView}) {
                if (pane != nullptr) {
                    pane->setMinimumHeight(static_cast<int>(kStepSplitMinPane));
                }
            }
        }
        if (QSplitter* scan = o.Scan_SplitView) {
            scan->setChildrenCollapsible(false);
            // The divider has no limits of its own in Qt, so its range becomes the width range of
            // the thumbnail pane. The casts drop any fraction.
            const DividerLimits strip = thumbnailSplitDividerLimits();
            if (QWidget* pane = o.Scan_Thumbnail_SplitSubView) {
                pane->setMinimumWidth(static_cast<int>(strip.min));
                pane->setMaximumWidth(static_cast<int>(strip.max));
            }
            if (QWidget* pane = o.Scan_Preview_SplitSubView) {
                pane->setMinimumWidth(static_cast<int>(kPreviewPaneMinWidth));
            }
        }
    }

    AppMainCntlr& mCntlr;
    AppMainCntlrUI& mUI;
};

// Each back pointer is set before the controller receives the object. The device hook captures the
// controller by reference, so the device controller has to be ended while the controller still
// exists, which terminate does.
void makeSharedInstances(AppMainCntlr& cntlr) {
    cntlr.setFileNameSettingCntlr(FileNameSettingCntlr::sharedFileNameSettingCntlr());
    cntlr.setFileOptionSettingCntlr(FileOptionSettingCntlr::sharedFileOptionSettingCntlr());
    PrefsCntlr* prefs = PrefsCntlr::sharedPrefsCntlr();
    prefs->setAppMainCntlr(&cntlr);
    cntlr.setPrefsCntlr(prefs);
    QmkDeviceCntlr* device = QmkDeviceCntlr::sharedDeviceCntlr();
    device->setAppDelegate(&cntlr);
    device->setWatchingDeviceBtnHook([&cntlr](bool valid) { cntlr.sendChangeValidWatchingDeviceBtn(valid); });
    cntlr.setDeviceCntlr(device);
}

// Each instance is ended and the controller's pointer to it cleared straight after, so that no
// stale pointer stays behind. The device controller is not ended here but in
// QuillmarkProgram::terminate.
void terminateSharedInstances(AppMainCntlr& cntlr) {
    PrefsCntlr::terminatePrefsCntlr();
    cntlr.setPrefsCntlr(nullptr);
    FileNameSettingCntlr::terminateFileNameSettingCntlr();
    cntlr.setFileNameSettingCntlr(nullptr);
    FileOptionSettingCntlr::terminateFileOptionSettingCntlr();
    cntlr.setFileOptionSettingCntlr(nullptr);
}

}  // namespace

// Member order matters: output and ui are constructed from cntlr, so it must be declared before
// them, and it is destroyed after them.
struct QuillmarkProgram::Parts {
    WindowStateFilter windowStates;
    AppMainCntlr cntlr;
    AppMainCntlrOutput output{cntlr};
    AppMainCntlrUI ui{cntlr};
    std::unique_ptr<MainWindowGlue> glue;
    std::unique_ptr<VantrelLink> activation;
    bool terminated = false;
};

namespace {

// Before the controller exists: its alerts and the preferences panel.
void installPanels() {
    PlainAlert::install();
    ztq::installVuAlert();
    PrefsWindow::installAsPrefsPanel();
}

}  // namespace

QuillmarkProgram::QuillmarkProgram() {
    installPanels();
    // The parts come after the panels because constructing them creates the controller.
    mParts = std::make_unique<Parts>();
    Parts& p = *mParts;
    qApp->installEventFilter(&p.windowStates);
    MainWindowServices::setCurrent(&p.ui);
    p.ui.awakeFromNib();
    // The glue reads the outlets in its constructor, so it has to follow awakeFromNib.
    p.glue = std::make_unique<MainWindowGlue>(p.cntlr, p.ui);
    AppMainCntlr& cntlr = p.cntlr;
    p.ui.setTerminateByAutoClose([&cntlr] { cntlr.terminateByAutoClose(); });
    cntlr.setSharedInstanceHooks({makeSharedInstances, terminateSharedInstances});
    // Both static handlers keep a reference to the controller, which is why the destructor clears
    // them before the parts go.
    const auto quit = [&cntlr] { cntlr.terminateQmk(nullptr); };
    PrefsCntlr::setTerminateHandler(quit);
    VantrelLink::setQuitHandler(quit);
}

// The order is the reverse of the dependencies: the quit sequence needs a whole controller, the
// activation service and the glue refer to it, and the event filter lies inside the parts, so it
// is removed from qApp before they are freed.
QuillmarkProgram::~QuillmarkProgram() {
    terminate();
    mParts->activation.reset();
    mParts->glue.reset();
    PrefsCntlr::setTerminateHandler(nullptr);
    VantrelLink::setQuitHandler(nullptr);
    qApp->removeEventFilter(&mParts->windowStates);
    mParts.reset();
    ztq::uninstallVuAlert();
}

bool QuillmarkProgram::launch() {
    AppMainCntlr& cntlr = mParts->cntlr;
    // On failure none of the launching steps below has run and nothing is queued.
    if (!cntlr.init()) {
        return false;
    }
    // Without the helper nobody serves the bus, yet a second start still asks this copy
    // to come to the front.
    if (!cntlr.targetDescForAE()) {
        // Held in the parts so that the service lasts until the destructor, not just for this
        // call.
        mParts->activation =
            std::make_unique<VantrelLink>(cntlr, QString::fromLatin1(ztq::dbus::kHelperBusName));
        mParts->activation->installHandlers();
    }
    cntlr.applicationWillFinishLaunching();
    // A zero timer fires once the event loop runs, after launch has returned. It holds a reference
    // to the controller, so this object must still exist then.
    QTimer::singleShot(0, qApp, [&cntlr] { cntlr.applicationDidFinishLaunching(); });
    return true;
}

void QuillmarkProgram::terminate() {
    if (mParts->terminated) {
        return;
    }
    // Set before the work starts, so a call that comes in during applicationWillTerminate returns
    // at once.
    mParts->terminated = true;
    mParts->cntlr.applicationWillTerminate();
    QmkDeviceCntlr::terminateDeviceCntlr();
    // The UI stays the current window service through both calls above and is withdrawn last.
    MainWindowServices::setCurrent(nullptr);
}

// This reference and the two below stay valid after terminate and end with the destructor.
AppMainCntlr& QuillmarkProgram::cntlr() {
    return mParts->cntlr;
}

AppMainCntlrOutput& QuillmarkProgram::output() {
    return mParts->output;
}

AppMainCntlrUI& QuillmarkProgram::ui() {
    return mParts->ui;
}

}  // namespace qmk
