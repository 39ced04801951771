// The plug-in's modal panel manager: keeps the plug-in's modal windows layered above
// their parent windows.
//
//   PanelWindowModel   the windows as the layering sees them (abstract; tests fake it)
//   PanelLayering      the registry of modal windows and their parents, and the
//                      re-layering walk over a PanelWindowModel; no Qt widgets
//   VuSendriftModalPanelManager  the one instance per plug-in: the registry for QWidget
//                      windows, re-layered after the application turns active or
//                      inactive and after a registered window takes the focus
//
// Qt has no window levels or child windows: the Qt backend attaches a panel to its
// parent as a transient window and raises the chain in order, which window managers
// keep above the parent.
#pragma once

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

class QWidget;
class QWindow;

namespace ztq::frame {

using PanelWindow = const void*;

class PanelWindowModel {
public:
    virtual ~PanelWindowModel() = default;
    // The application's windows, front to back as the platform lists them.
    virtual std::vector<PanelWindow> orderedWindows() const = 0;
    virtual bool isVisible(PanelWindow w) const = 0;
    virtual void setLevel(PanelWindow w, int level) = 0;
    // Makes `child` a child window of `parent`, ordered above it.
    virtual void attachAbove(PanelWindow child, PanelWindow parent) = 0;
    // Undoes attachAbove; `parent` may be null (nothing to do).
    virtual void detach(PanelWindow child, PanelWindow parent) = 0;
};

// The level a re-layering gives the root when the application becomes active; its
// chain gets the next levels.
inline constexpr int kActivePanelLevel = 4;
inline constexpr int kNormalWindowLevel = 0;

class PanelLayering {
public:
    // A null parent is recorded as "no parent".
    void registerWindow(PanelWindow w, PanelWindow parent);
    void unregisterWindow(PanelWindow w);
    bool isRegisteredWindow(PanelWindow w) const;
    // The recorded parent; null for no parent or an unrecorded window.
    PanelWindow parentWindowForWindow(PanelWindow w) const;
    bool empty() const { return mModalPanels.empty(); }

    // Re-layers the visible registered windows: with kActivePanelLevel the root gets
    // that level and each window of its chain the next one, all detached; with any
    // other level all get it, attached above their parents in chain order and then
    // detached again.
    void reorderPanels(int level, PanelWindowModel& model) const;

private:
    std::vector<std::pair<PanelWindow, PanelWindow>> mModalPanels;
};

}  // namespace ztq::frame

class VuSendriftModalPanelManager : public QObject {
public:
    // The one instance, made at first use (on the main thread, after the application
    // object exists).
    static VuSendriftModalPanelManager* sharedModalPanelManager();
    static void terminateModalPanelManager();

    void registerWindow(QWidget* window, QWidget* parentWindow);
    void unregisterWindow(QWidget* window);
    bool isRegisteredWindow(QWidget* window) const;
    QWidget* parentWindowForWindow(QWidget* window) const;
    void reorderPanels(int level);
    // Level of the re-layering waiting to run; nullopt when none waits (for tests).
    std::optional<int> pendingLevel() const { return mPendingLevel; }

    void handleWillBecomeActiveNotification();
    void handleWillResignActiveNotification();
    void handleWindowDidBecomeKeyNotification(QWindow* window);

private:
    VuSendriftModalPanelManager();
    ~VuSendriftModalPanelManager() override;
    void schedule(int level);

    ztq::frame::PanelLayering mLayering;
    std::optional<int> mPendingLevel;
};
