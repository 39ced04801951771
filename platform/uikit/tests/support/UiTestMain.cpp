// Test program entry for window code: the fixed test surroundings (UiTestSetup.h), a
// QApplication and the Qt run loop installed as the main loop.
#include <QApplication>

#include <gtest/gtest.h>

#include "UiTestSetup.h"
#include "foundation/qt/QtRunLoop.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ztq::test::UiTestProcess process;
    QApplication app(argc, argv);
    ztq::test::configureUiTestApplication();
    ztq::QtRunLoop loop;
    return RUN_ALL_TESTS();
}
