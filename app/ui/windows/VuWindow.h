// Windows with shields and window-modal children, without a modal run: the event loop
// keeps going while a child is open.
//
//   VuWindow::beginModalWindow / endModalWindow   a child over its parent; the parent gets
//                       a shield and keeps a list of its children in the order begun; the
//                       shield goes with the last child, in whatever order they end
//   VuWindow::beginOpenWindow / endCloseWindow    ordinary windows, with a fade
//   VuWindow::setShieldWindow / removeShieldWindow / shieldWindow / behindWindow
//   VuWindow::driverWindowParent     the window the driver's settings window is begun over
//
// A shield is a transparent widget over the parent's client area (the title bar belongs
// to the window manager and stays open). While a window has one it drops mouse, key,
// wheel and drag input sent to any of its widgets, and activating it activates its top
// child instead. A click on the shield makes a closable popover child resign. Children
// are top-level windows kept above their parent as transient windows.
//
// Every class here works on any top-level QWidget (the driver's window is not a VuWindow);
// the modal list, the close block and the popover rules need a VuWindow. Main thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

#include "uikit/RectU.h"

namespace ztq {

class VuWindow : public QWidget {
    Q_OBJECT

public:
    explicit VuWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~VuWindow() override;

    // --- modal children and ordinary windows ---

    // Shows `window` as a modal child of `parent` (either may be null). With `animate` the
    // child fades in and `completeBlock` is kept as its close-complete block (VuWindow
    // children only); without, it is made key at once and the block is dropped.
    // `fromFrame` is not used.
    static void beginModalWindow(QWidget* window, QWidget* parent, bool animate, const RectU& fromFrame = {},
                                 std::function<void()> completeBlock = {});
    // Detaches `window` from its parent (the shield goes with the last child); with
    // `orderOut` it also fades out, whether or not a parent was found.
    static void endModalWindow(QWidget* window, bool orderOut = true);
    static void beginOpenWindow(QWidget* window, bool animate, std::function<void()> completeBlock = {});
    static void endCloseWindow(QWidget* window);

    // A new shield over `window` (its client area whatever `includeFrame` says: the
    // title bar cannot be covered).
    static void setShieldWindow(QWidget* window, bool includeFrame);
    static void removeShieldWindow(QWidget* window);
    static QWidget* shieldWindow(const QWidget* window);
    // The VuWindow whose modal list holds `window`, or null.
    static VuWindow* behindWindow(const QWidget* window);
    // The windows begun as children over `window`'s shield, bottom to top.
    static std::vector<QWidget*> shieldChildren(const QWidget* window);

    // The process window when it is visible, else the setting popover when it is
    // visible, else the main window.
    static QWidget* driverWindowParent(QWidget* processWindow, QWidget* settingPopover, QWidget* mainWindow);

    // Shows, raises and activates `window`; a VuWindow that refuses key status is only
    // shown and raised.
    static void makeKeyAndOrderFront(QWidget* window);
    // Shows and raises without activating.
    static void orderFrontWithoutKey(QWidget* window);

    // --- instance ---

    QWidget* shieldWindow() const { return shieldWindow(this); }
    // A shield over the whole window unless it has one.
    void setShieldWindow(bool includeFrame);
    void removeShieldWindow() { removeShieldWindow(this); }

    void setModalWindow(QWidget* window);
    void clearModalWindow(QWidget* window);
    std::vector<QWidget*> modalWindows() const;

    bool isValidClose() const { return mIsValidClose; }
    void setIsValidClose(bool valid) { mIsValidClose = valid; }
    // The resting alpha of a flat window, which its fades end at.
    double baseAlpha() const { return mBaseAlpha; }
    void setBaseAlpha(double alpha) { mBaseAlpha = alpha; }
    // Whether fades use baseAlpha (flat windows) or 1.0.
    virtual bool isFlatWindow() const { return false; }
    // True for the popover window class.
    virtual bool isPopoverWindow() const { return false; }

    const std::function<void()>& windowCloseCompleteBlock() const { return mWindowCloseCompleteBlock; }
    void setWindowCloseCompleteBlock(std::function<void()> block) {
        mWindowCloseCompleteBlock = std::move(block);
    }
    // Runs the close-complete block once, if any, and clears it.
    void exeWindowCloseCompleteBlock();

    // Not while the window has a shield.
    virtual bool canBecomeKeyWindow() const;
    // Called when this window resigns key status (a popover closes itself there).
    virtual void resignKeyWindow() {}

    // Sets the frame (y-up on the screen) without pulling it onto the screen.
    void setFrame(const RectU& frame, bool display, bool animate);
    // The frame kept on the screen (its top edge inside the visible area), unchanged
    // while an explicit setFrame runs.
    virtual RectU constrainFrameRect(const RectU& frame) const;

    // Focuses `responder` (null: the window itself) and, inside the scroll view, keeps
    // it visible. False when it cannot take focus.
    bool makeFirstResponder(QWidget* responder);
    // The scroll view whose document keeps the focused widget visible; also followed for
    // focus changes that do not come through makeFirstResponder.
    void setScrollView(QScrollArea* scrollView);
    QScrollArea* scrollView() const { return mScrollView; }

    // A window of this window's modal list became key: raised over its siblings.
    void handleWindowDidBecomeKey(QWidget* keyWindow);

protected:
    void changeEvent(QEvent* event) override;

private:
    void keepResponderVisible(QWidget* responder);
    void startObserving();
    void stopObserving();

    std::vector<QPointer<QWidget>> mModalWindows;
    bool mDisableAdjustWindowFrame = false;
    bool mIsValidClose = false;
    QPointer<QScrollArea> mScrollView;
    double mBaseAlpha = 1.0;
    std::function<void()> mWindowCloseCompleteBlock;
    QMetaObject::Connection mKeyObserver;
    QMetaObject::Connection mFocusObserver;
};

}  // namespace ztq
