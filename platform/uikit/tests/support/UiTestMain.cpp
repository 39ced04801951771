// Test program entry for window code: a QApplication on the offscreen platform with one
// fixed 1920 x 1080 screen at scale 1, DejaVu Sans as the application font, the private
// home, the Qt run loop installed, and view animations at duration scale 0.
#include <QApplication>
#include <QFont>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "PrivateHome.h"
#include "UiTestSupport.h"
#include "foundation/qt/QtRunLoop.h"
#include "uikit/ViewAnimation.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The home goes first: the screen file is written inside it.
    auto* home = new ztq::test::PrivateHome;
    home->SetUp();
    const std::string screens = (ztq::test::PrivateHome::root() / "offscreen-screens.json").string();
    std::ofstream(screens) << ztq::test::kOffscreenScreenConfig;
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::setenv("QT_FONT_DPI", "96", 1);

    QApplication app(argc, argv);
    QApplication::setFont(QFont(ztq::test::kTestFontFamily, 13));
    ztq::QtRunLoop loop;
    ztq::ViewAnimation::setDurationScale(0);
    const int rc = RUN_ALL_TESTS();
    home->TearDown();
    delete home;
    return rc;
}
