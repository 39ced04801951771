// Test program entry for components without a main of their own.
#include <gtest/gtest.h>

#include "PrivateHome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ztq::test::PrivateHome);
    return RUN_ALL_TESTS();
}
