// A sample window of the view kit: frames with masks, tagged labels in the system
// fonts, a localised text. Shows in the screenshots how the kit places and draws.
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "Screenshots.h"
#include "uikit/Fonts.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace ztq::test {
namespace {

// The parent owns the returned view through Qt's object tree, so callers need not delete it. A
// plain child widget paints its palette's window colour only with auto fill on, so the colour
// needs both settings.
QWidget* filled(QWidget* parent, const QColor& colour, const RectU& frame, unsigned mask) {
    auto* view = new QWidget(parent);
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, colour);
    view->setPalette(p);
    ViewFrames::setFrame(view, frame);
    ViewFrames::setAutoresizingMask(view, mask);
    return view;
}

std::unique_ptr<QWidget> makeSample() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("uikit sample");
    ViewFrames::setFrame(window.get(), {0, 0, 480, 320});
    // Header and body tile the window: y 280 to 320 here and 0 to 280 below, so a change to one
    // height needs the other changed too.
    QWidget* header =
        filled(window.get(), QColor(0x3E3E3E), {0, 280, 480, 40}, kViewWidthSizable | kViewMinYMargin);
    auto* title = new QLabel(localizedText("Top_StepScan_Title_Label"), header);
    title->setFont(boldSystemFont(15));
    title->setStyleSheet("color: white");
    ViewFrames::setFrame(title, {12, 8, 300, 24});
    setTag(title, 1000);
    QWidget* body =
        filled(window.get(), QColor(0xF6F6F6), {0, 0, 480, 280}, kViewWidthSizable | kViewHeightSizable);
    auto* label = new QLabel("system font 13", body);
    label->setFont(systemFont(13));
    ViewFrames::setFrame(label, {20, 230, 200, 20});
    ViewFrames::setAutoresizingMask(label, kViewMinYMargin);
    filled(body, QColor(0xFFA200), {380, 20, 80, 36}, kViewMinXMargin | kViewMaxYMargin);
    return window;
}

// Static initialisation only stores the factory. The window is built at 480 x 320 and resized to
// 640 x 400 when written, which gives the masks 160 more width and 80 more height to share out.
const ScreenshotRegistration registration("uikit-sample", QSize(640, 400), makeSample);

}  // namespace
}  // namespace ztq::test
