/*
 * Builds a temporary folder tree, points HOME and the XDG variables at it before the first test
 * runs, and deletes it after the last.
 */
#include "PrivateHome.h"

#include <cstdlib>
#include <string>

namespace ztq::test {

std::filesystem::path PrivateHome::s_root;

void PrivateHome::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "ztq-test-XXXXXX").string();
    // mkdtemp() writes the unique name into templ itself. Without a folder the program stops,
    // since the tests would otherwise use the real home.
    if (::mkdtemp(templ.data()) == nullptr) {
        std::abort();
    }
    s_root = templ;
    for (const char* sub : {"home", "config", "cache", "data", "runtime"}) {
        std::filesystem::create_directory(s_root / sub);
    }
    // The XDG rules want the runtime folder open to its owner only.
    std::filesystem::permissions(s_root / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (s_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (s_root / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (s_root / "runtime").c_str(), 1);
}

void PrivateHome::TearDown() {
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
}

const std::filesystem::path& PrivateHome::root() { return s_root; }

}  // namespace ztq::test
