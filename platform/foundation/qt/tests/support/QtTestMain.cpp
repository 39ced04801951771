// Test program entry for Qt components without a window: a QCoreApplication on the
// offscreen platform, the private home, and the Qt run loop installed as the main loop.
#include <QCoreApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "PrivateHome.h"
#include "foundation/qt/QtRunLoop.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ztq::test::PrivateHome);
    QCoreApplication app(argc, argv);
    ztq::QtRunLoop loop;
    return RUN_ALL_TESTS();
}
