#include "support/PrivateSlantLog.h"

#include <optional>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "VumIp/DetectDebug.h"

namespace ztq::test {

namespace {

std::optional<TempDir> s_dir;
std::filesystem::path s_path;

class PrivateSlantLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        s_dir.emplace();
        s_path = *s_dir / "detectslant.log";
        restoreSlantLog();
    }
    void TearDown() override {
        restoreSlantLog();  // closes a log a test left open before its folder goes
        s_dir.reset();
    }
};

// Linked into the test program itself (not through the support library), so the
// registration cannot be dropped by the linker.
[[maybe_unused]] ::testing::Environment* const s_registered =
    ::testing::AddGlobalTestEnvironment(new PrivateSlantLogEnvironment);

}  // namespace

const std::filesystem::path& privateSlantLog() {
    return s_path;
}

void restoreSlantLog() {
    detail::setSlantLogPathForTest(s_path.c_str());
}

}  // namespace ztq::test
