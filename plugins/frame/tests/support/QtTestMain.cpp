// Test program entry for the plug-in frame and the plug-ins: a private home, one
// QApplication on the offscreen platform and the Qt run loop, as in the application.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "PrivateHome.h"
#include "foundation/qt/QtRunLoop.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ztq::test::PrivateHome);
    QApplication app(argc, argv);
    ztq::QtRunLoop runLoop;
    return RUN_ALL_TESTS();
}
