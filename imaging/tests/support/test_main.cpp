// Test program entry: every test run gets a private HOME and XDG folders, so no
// test touches the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so they must end the name, and templ is the real
        // path only after the call.
        std::string templ = (std::filesystem::temp_directory_path() / "ztq-test-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            // Going on without the folder would let tests write into the user's real home.
            std::abort();
        }
        m_root = templ;
        for (const char* sub : {"home", "config", "cache", "data", "runtime"}) {
            std::filesystem::create_directory(m_root / sub);
        }
        // The XDG rules want the runtime folder open to its owner alone.
        std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

private:
    std::filesystem::path m_root;
};

}  // namespace

// GoogleTest owns and deletes the environment. Its SetUp runs inside RUN_ALL_TESTS, before the
// first test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
    return RUN_ALL_TESTS();
}
