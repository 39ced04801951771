/*
 * Prepares the environment that Qt reads when the QApplication starts, then sets the font and
 * animation scale that need the application.
 */
#include "UiTestSetup.h"

#include <QApplication>
#include <QFont>

#include <cstdlib>
#include <fstream>
#include <string>

#include "UiTestSupport.h"
#include "uikit/ViewAnimation.h"

namespace ztq::test {

UiTestProcess::UiTestProcess() {
    // The home comes first, since the screen file is written inside its root.
    mHome.SetUp();
    const std::string screens = (PrivateHome::root() / "offscreen-screens.json").string();
    // The temporary stream closes at the semicolon, so the file is complete before Qt opens it.
    std::ofstream(screens) << kOffscreenScreenConfig;
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::setenv("QT_FONT_DPI", "96", 1);
}

UiTestProcess::~UiTestProcess() {
    mHome.TearDown();
}

void configureUiTestApplication() {
    QApplication::setFont(QFont(kTestFontFamily, 13));
    ViewAnimation::setDurationScale(0);
}

}  // namespace ztq::test
