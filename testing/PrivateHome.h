// Gives a test program a private HOME and XDG folders, so no test touches the real
// user's files. Every component's test main installs it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace ztq::test {

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The folder that holds home/, config/, cache/, data/ and runtime/.
    static const std::filesystem::path& root();

private:
    static std::filesystem::path s_root;
};

}  // namespace ztq::test
