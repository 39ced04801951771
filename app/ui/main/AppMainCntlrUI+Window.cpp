// The main window's launch placement and split panes, and the window facts the core asks
// about the main, process and setting windows.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

#include "AppMainCntlrUI.h"
#include "MainWindowRules.h"
#include "PanelIBView.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuWidgetFunc.h"
#include "VuWindow.h"
#include "uikit/ViewFrames.h"

namespace qmk {

using ztq::ViewFrames;

// Places the main window at launch, reads and sets the height of the first split pane, and answers
// questions about the other windows. The placement works in RectU coordinates: it sets the size
// limits, applies the frame chosen from the stored one and the visible area, and then aligns the
// window. placeMainWindow needs MainWindow to be set, whereas mainWindowFrame and the visibility
// queries accept a missing window and answer with no value or false.
void AppMainCntlrUI::placeMainWindow(const std::optional<ztq::RectU>& storedFrame) {
    QWidget* window = mOutlets.MainWindow;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    const QScreen* primary = QGuiApplication::primaryScreen();
    ztq::RectU visible;
    // These defaults remain if no screen is found: an empty visible area, and the minimum window
    // size as the screen size.
    ztq::SizeU screenSize = kMainWindowMinSize;
    if (screen != nullptr && primary != nullptr) {
        // The primary screen's height is passed whichever screen the window is on, so the
        // conversion has one reference for all screens.
        visible = ztq::RectU::fromQt(QRectF(screen->availableGeometry()), primary->geometry().height());
        screenSize = {double(screen->geometry().width()), double(screen->geometry().height())};
    }
    const ztq::SizeU max = mainWindowMaxSize(screenSize);
    // The limits come before the frame because Qt holds a widget's size within its minimum and
    // maximum.
    window->setMinimumSize(int(kMainWindowMinSize.width), int(kMainWindowMinSize.height));
    window->setMaximumSize(int(max.width), int(max.height));
    const MainWindowStartPlacement placement = mainWindowStartPlacement(storedFrame, visible);
    ViewFrames::setFrame(window, placement.frame);
    VU_Func::windowPositionAdjustment(window, nullptr, placement.alignment);
}

std::optional<ztq::RectU> AppMainCntlrUI::mainWindowFrame() const {
    if (mOutlets.MainWindow == nullptr) {
        return std::nullopt;
    }
    return ViewFrames::frame(mOutlets.MainWindow);
}

float AppMainCntlrUI::step1PaneHeight() const {
    const QWidget* pane = mOutlets.Top_StepScan_Step1_SplitSubView;
    return pane != nullptr ? static_cast<float>(pane->height()) : 0.0f;
}

void AppMainCntlrUI::setStep1PaneHeight(float height) {
    QSplitter* split = mOutlets.Top_StepScan_SplitView;
    if (split == nullptr) {
        return;
    }
    QList<int> sizes = split->sizes();
    // The sizes are shared out only between exactly two panes, keeping their sum.
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        sizes[0] = static_cast<int>(height);
        // With panes of 300 and 500, a height of 350 leaves 450 for the second; a height of 900
        // would leave -100, which becomes 0.
        sizes[1] = std::max(0, total - sizes[0]);
        split->setSizes(sizes);
    }
    // step1PaneHeight reads the pane's own height, so the pane is resized directly too, even when
    // the split view does not have two panes.
    if (QWidget* pane = mOutlets.Top_StepScan_Step1_SplitSubView) {
        pane->resize(pane->width(), static_cast<int>(height));
    }
}

void AppMainCntlrUI::activateMainWindow() {
    revealMainWindow();
}

bool AppMainCntlrUI::isModalWindowShown() const {
    return QApplication::activeModalWidget() != nullptr;
}

const void* AppMainCntlrUI::jobGridView() const {
    // The grid posts its clicks with itself as sender.
    const auto* grid = dynamic_cast<const ztq::PanelIBView*>(mOutlets.JobPanel_IBView);
    // Null if the outlet is missing or is not a PanelIBView. The address is taken from the
    // PanelIBView pointer, to be compared with a sender and not dereferenced.
    return static_cast<const void*>(grid);
}

QWidget* AppMainCntlrUI::processWindow() {
    return mOutlets.ProcessWindow;
}

bool AppMainCntlrUI::isProcessWindowVisible() const {
    return mOutlets.ProcessWindow != nullptr && mOutlets.ProcessWindow->isVisible();
}

QWidget* AppMainCntlrUI::settingWindow() {
    return mOutlets.SettingWindow;
}

QWidget* AppMainCntlrUI::mainWindowWidget() {
    return mOutlets.MainWindow;
}

bool AppMainCntlrUI::isWindowVisible(const QWidget* window) const {
    return window != nullptr && window->isVisible();
}

bool AppMainCntlrUI::isKeyWindow(const QWidget* window) const {
    return window != nullptr && window->isActiveWindow();
}

void AppMainCntlrUI::orderFrontWindow(QWidget* window) {
    if (window != nullptr) {
        ztq::VuWindow::makeKeyAndOrderFront(window);
    }
}

}  // namespace qmk
