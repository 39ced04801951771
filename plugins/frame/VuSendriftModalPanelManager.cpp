/*
 * Keeps modal panels stacked above the windows they belong to as the application gains and loses
 * the focus. The shared state is a list of window and parent pairs, filled on registration and
 * emptied on unregistration or when a window is destroyed. Activation and focus signals schedule a
 * short delayed pass that replaces the one still waiting. That pass follows the parent links down
 * from one root panel and reaches the real widgets through a model interface.
 */
#include "VuSendriftModalPanelManager.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>

#include "foundation/qt/MainThread.h"

namespace ztq::frame {

void PanelLayering::registerWindow(PanelWindow w, PanelWindow parent) {
    if (!w) {
        return;
    }
    for (auto& entry : mModalPanels) {
        if (entry.first == w) {
            entry.second = parent;
            return;
        }
    }
    mModalPanels.emplace_back(w, parent);
}

void PanelLayering::unregisterWindow(PanelWindow w) {
    std::erase_if(mModalPanels, [w](const auto& entry) { return entry.first == w; });
}

bool PanelLayering::isRegisteredWindow(PanelWindow w) const {
    return std::any_of(mModalPanels.begin(), mModalPanels.end(),
                       [w](const auto& entry) { return entry.first == w; });
}

PanelWindow PanelLayering::parentWindowForWindow(PanelWindow w) const {
    for (const auto& entry : mModalPanels) {
        if (entry.first == w) {
            return entry.second;
        }
    }
    return nullptr;
}

void PanelLayering::reorderPanels(int level, PanelWindowModel& model) const {
    std::vector<PanelWindow> list;
    for (PanelWindow w : model.orderedWindows()) {
        if (isRegisteredWindow(w) && model.isVisible(w)) {
            list.push_back(w);
        }
    }
    if (list.empty()) {
        return;
    }
    const std::vector<PanelWindow> all = list;
    const bool active = level == kActivePanelLevel;

    // The chain starts at the first listed panel whose parent is absent or not registered. If
    // there is none, as when the parents form a circle, the last panel listed serves as the start.
    PanelWindow current = list.back();
    for (PanelWindow w : list) {
        PanelWindow parent = parentWindowForWindow(w);
        if (!parent || !isRegisteredWindow(parent)) {
            current = w;
            break;
        }
    }
    if (active) {
        model.detach(current, parentWindowForWindow(current));
        model.setLevel(current, kActivePanelLevel);
    } else {
        model.setLevel(current, level);
        if (PanelWindow parent = parentWindowForWindow(current)) {
            model.attachAbove(current, parent);
        }
    }

    // Each step removes one window from the list, so a broken or circular chain ends.
    int next = kActivePanelLevel;
    // One child is followed per step. For A, its child B and B's child C, the active pass gives
    // kActivePanelLevel to A, one more to B and two more to C.
    while (list.size() > 1) {
        auto found = std::find_if(list.begin(), list.end(), [&](PanelWindow w) {
            return w != current && parentWindowForWindow(w) == current;
        });
        if (found == list.end()) {
            break;
        }
        PanelWindow child = *found;
        if (active) {
            model.detach(child, current);
            model.setLevel(child, ++next);
        } else {
            model.setLevel(child, level);
            model.attachAbove(child, current);
        }
        std::erase(list, current);
        current = child;
    }

    // The attachments only served to set the order and are taken back here. The copy in all is
    // needed because the loop has shortened list.
    if (!active) {
        for (PanelWindow w : all) {
            model.detach(w, parentWindowForWindow(w));
        }
    }
}

}  // namespace ztq::frame

namespace {

using ztq::frame::PanelWindow;

QWidget* widgetOf(PanelWindow w) {
    return const_cast<QWidget*>(static_cast<const QWidget*>(w));
}

// The application's top-level widgets. A transient parent keeps a panel above its
// parent for the window manager, so detaching keeps it; the levels become raising in
// chain order while the application is active.
class QtPanelWindows : public ztq::frame::PanelWindowModel {
public:
    std::vector<PanelWindow> orderedWindows() const override {
        std::vector<PanelWindow> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            windows.push_back(w);
        }
        return windows;
    }
    bool isVisible(PanelWindow w) const override { return widgetOf(w)->isVisible(); }
    void setLevel(PanelWindow w, int level) override {
        // Raising stands in for the level number: panels are levelled from the root down, so the
        // last one raised, the deepest child, ends on top. Lower levels change nothing.
        if (level >= ztq::frame::kActivePanelLevel) {
            widgetOf(w)->raise();
        }
    }
    void attachAbove(PanelWindow child, PanelWindow parent) override {
        QWidget* c = widgetOf(child);
        QWidget* p = widgetOf(parent)->window();
        // A widget has no window handle until its native window exists, and a window must not
        // become its own transient parent; in both cases only the raise below happens.
        if (c->windowHandle() && p->windowHandle() && c->windowHandle() != p->windowHandle()) {
            c->windowHandle()->setTransientParent(p->windowHandle());
        }
        c->raise();
    }
    void detach(PanelWindow, PanelWindow) override {}
};

VuSendriftModalPanelManager* gSharedManager = nullptr;

}  // namespace

VuSendriftModalPanelManager* VuSendriftModalPanelManager::sharedModalPanelManager() {
    if (!gSharedManager) {
        gSharedManager = new VuSendriftModalPanelManager();
    }
    return gSharedManager;
}

void VuSendriftModalPanelManager::terminateModalPanelManager() {
    delete gSharedManager;
    gSharedManager = nullptr;
}

VuSendriftModalPanelManager::VuSendriftModalPanelManager() {
    // If no GUI application exists at the first use, no signals are connected and the manager only
    // keeps its list.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                handleWillBecomeActiveNotification();
            } else {
                handleWillResignActiveNotification();
            }
        });
        connect(app, &QGuiApplication::focusWindowChanged, this,
                [this](QWindow* window) { handleWindowDidBecomeKeyNotification(window); });
    }
}

VuSendriftModalPanelManager::~VuSendriftModalPanelManager() {
    // The delayed call captures this, so it must not outlive the manager.
    ztq::MainThread::cancelPreviousPerformRequests(this);
}

void VuSendriftModalPanelManager::registerWindow(QWidget* window, QWidget* parentWindow) {
    if (!window) {
        return;
    }
    mLayering.registerWindow(window, parentWindow);
    // A window that goes away must not stay recorded under its reused address.
    disconnect(window, &QObject::destroyed, this, nullptr);
    // The earlier connection is dropped first, so registering twice leaves one handler. When
    // destroyed is emitted the widget part is already gone, so the pointer serves only as a key.
    connect(window, &QObject::destroyed, this, [this, window] { mLayering.unregisterWindow(window); });
}

void VuSendriftModalPanelManager::unregisterWindow(QWidget* window) {
    mLayering.unregisterWindow(window);
    if (window) {
        disconnect(window, &QObject::destroyed, this, nullptr);
    }
}

bool VuSendriftModalPanelManager::isRegisteredWindow(QWidget* window) const {
    return window && mLayering.isRegisteredWindow(window);
}

QWidget* VuSendriftModalPanelManager::parentWindowForWindow(QWidget* window) const {
    return widgetOf(mLayering.parentWindowForWindow(window));
}

void VuSendriftModalPanelManager::reorderPanels(int level) {
    QtPanelWindows windows;
    mLayering.reorderPanels(level, windows);
}

void VuSendriftModalPanelManager::schedule(int level) {
    // Signals that come close together end in one pass with the level of the last: calls at 0 and
    // 4 ms give a single run at about 14 ms.
    ztq::MainThread::cancelPreviousPerformRequests(this);
    mPendingLevel = level;
    // Also in the modal-panel mode, so that it runs while a modal panel does.
    ztq::MainThread::performAfterDelay(
        this, {}, std::chrono::milliseconds(10),
        [this, level] {
            // Cleared before the reorder, so that a schedule call made from within it keeps its
            // own pending level.
            mPendingLevel.reset();
            reorderPanels(level);
        },
        ztq::kDefaultRunMode | ztq::kModalPanelRunMode);
}

void VuSendriftModalPanelManager::handleWillBecomeActiveNotification() {
    // The loop below raises windows in no set order, which may put a panel under its parent; the
    // pass scheduled here runs later and stacks the panels again.
    schedule(ztq::frame::kActivePanelLevel);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            w->raise();
        }
    }
}

void VuSendriftModalPanelManager::handleWillResignActiveNotification() {
    schedule(ztq::frame::kNormalWindowLevel);
}

void VuSendriftModalPanelManager::handleWindowDidBecomeKeyNotification(QWindow* window) {
    if (!window) {
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The signal carries the native window, so the widget is matched through its handle; a
        // registered window has to be a top-level widget to be found.
        if (w->windowHandle() == window && isRegisteredWindow(w)) {
            schedule(ztq::frame::kActivePanelLevel);
            return;
        }
    }
}
