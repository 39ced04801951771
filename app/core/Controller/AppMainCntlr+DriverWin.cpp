// The data source's windows hosted in the application: two slots filled and cleared by
// the source's show and hide notifications, modal runs over the window in front while
// the source is open with its own window, and the miniaturise pair.
#include <chrono>

#include "AppMainCntlr.h"
#include "DeviceCntlrServices.h"
#include "DriverWindowNotifications.h"
#include "MainWindowServices.h"

namespace qmk {

// The handlers hold a plain pointer to this object, so the observers must be gone before it is
// destroyed.
void AppMainCntlr::addDriverWindowObservers() {
    ztq::NotificationCenter& center = ztq::NotificationCenter::defaultCenter();
    center.addObserver(
        kShowZTWindowNotification, nullptr, [this](ztq::Notification& n) { showZTWindow(&n); }, this);
    center.addObserver(
        kHideZTWindowNotification, nullptr, [this](ztq::Notification& n) { hideZTWindow(&n); }, this);
    center.addObserver(
        kWindowWillMiniaturizeNotification, nullptr, [this](ztq::Notification& n) { willMiniZTWindow(&n); },
        this);
    center.addObserver(
        kWindowDidDeminiaturizeNotification, nullptr, [this](ztq::Notification& n) { didDeminiZTWindow(&n); },
        this);
}

bool AppMainCntlr::isDriverWindowMode() const {
    return mDeviceCntlr != nullptr && mDeviceCntlr->isOpenScnPanel();
}

// Picks the window in front as parent: the process window if visible, then the settings window,
// then the main window. Null means that there is no window service.
QWidget* AppMainCntlr::driverWindowParent() const {
    MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return nullptr;
    }
    if (QWidget* process = window->processWindow(); process != nullptr && window->isProcessWindowVisible()) {
        return process;
    }
    if (QWidget* setting = window->settingWindow(); setting != nullptr && window->isSettingWindowVisible()) {
        return setting;
    }
    return window->mainWindowWidget();
}

// A filled run is the mark that the window is modal. Outside driver window mode the run stays
// empty, and the window is still put in its slot but without a modal run.
void AppMainCntlr::beginZTModalRun(QWidget* window, std::unique_ptr<ztq::ModalRunScope>& run) {
    MainWindowServices* services = mainWindow();
    // A run already going is not begun twice (a window can come back from the Dock
    // without having gone there as a hosted one).
    if (!isDriverWindowMode() || services == nullptr || run) {
        return;
    }
    run = std::make_unique<ztq::ModalRunScope>();
    services->beginModalWindow(window, driverWindowParent(), false, {});
}

// An empty run means there is nothing to end, which covers windows taken in without one. The
// window's modal state ends first and the scope last, the reverse of the start.
void AppMainCntlr::endZTModalRun(QWidget* window, std::unique_ptr<ztq::ModalRunScope>& run) {
    if (!run) {
        return;
    }
    if (MainWindowServices* services = mainWindow()) {
        services->endModalWindow(window, false);
    }
    run.reset();
}

// Puts a shown window into the first slot, or into the second if the first is taken. With A and B
// in the slots a third window is ignored. If A is then hidden, B stays in the second slot and the
// next new window takes the first.
void AppMainCntlr::showZTWindow(const ztq::Notification* notification) {
    QWidget* window = notification != nullptr ? windowOfNotification(*notification) : nullptr;
    if (mZTMainWin != nullptr) {
        if (mZTSubWin != nullptr || window == nullptr || window == mZTMainWin) {
            return;
        }
        beginZTModalRun(window, mZTSubWinModal);
        mZTSubWin = window;
    } else {
        // When only the second slot is filled, its own window shown again must not take the first
        // slot as well.
        if (window == nullptr || window == mZTSubWin) {
            return;
        }
        beginZTModalRun(window, mZTMainWinModal);
        mZTMainWin = window;
    }
    // The modal run holds default-mode work; this must get through it.
    ztq::MainThread::performAfterDelay(this, &AppMainCntlr::orderFrontDriverWinByPerform,
                                       std::chrono::milliseconds(0), ztq::kCommonRunModes);
}

// Brings forward only a hosted window that is visible and has the keyboard, so a window the user
// has left is not pushed to the front.
void AppMainCntlr::orderFrontDriverWinByPerform() {
    MainWindowServices* services = mainWindow();
    if (services == nullptr) {
        return;
    }
    for (QWidget* window : {mZTMainWin, mZTSubWin}) {
        if (window != nullptr && services->isWindowVisible(window) && services->isKeyWindow(window)) {
            services->orderFrontWindow(window);
        }
    }
}

// Ends the run before the slot is cleared. A window in neither slot is ignored, and the other
// hosted window keeps its slot and its run.
void AppMainCntlr::hideZTWindow(const ztq::Notification* notification) {
    if (!isOpenZTWin() || notification == nullptr) {
        return;
    }
    QWidget* window = windowOfNotification(*notification);
    if (window == nullptr) {
        return;
    }
    if (window == mZTMainWin) {
        endZTModalRun(window, mZTMainWinModal);
        mZTMainWin = nullptr;
    } else if (window == mZTSubWin) {
        endZTModalRun(window, mZTSubWinModal);
        mZTSubWin = nullptr;
    }
}

// Ends only the modal run and leaves the window in its slot. That pair, a filled slot with an
// empty run, is how didDeminiZTWindow recognises a window to make modal again.
void AppMainCntlr::willMiniZTWindow(const ztq::Notification* notification) {
    if (!isDriverWindowMode() || !isOpenZTWin() || notification == nullptr) {
        return;
    }
    QWidget* window = windowOfNotification(*notification);
    if (window != nullptr && window == mZTMainWin) {
        endZTModalRun(window, mZTMainWinModal);
    } else if (window != nullptr && window == mZTSubWin) {
        endZTModalRun(window, mZTSubWinModal);
    }
    // The window behind is shielded in place of the modal run that has just ended.
    if (MainWindowServices* services = mainWindow()) {
        services->setShieldWindow(driverWindowParent(), true);
    }
}

// Starts again a run that willMiniZTWindow ended. The slots decide which, not the window named in
// the notification, and each call starts at most one: if both runs had ended, the first call
// restores the first slot and the next call the second.
void AppMainCntlr::didDeminiZTWindow(const ztq::Notification* notification) {
    if (!isDriverWindowMode() || !isOpenZTWin() || notification == nullptr) {
        return;
    }
    // The first hosted window, or else the second, whose run had ended.
    if (mZTMainWin != nullptr && !mZTMainWinModal) {
        beginZTModalRun(mZTMainWin, mZTMainWinModal);
    } else if (mZTSubWin != nullptr && !mZTSubWinModal) {
        beginZTModalRun(mZTSubWin, mZTSubWinModal);
    }
}

}  // namespace qmk
