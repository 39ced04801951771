// The window system chosen at start-up from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "WindowPlatform.h"

namespace ztq {
namespace {

// Sets or clears a variable for one case and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the text getenv points to may change with the next setenv or
            // unsetenv.
            mOld = old;
        }
        set(value);
    }
    // An empty mOld means the variable was not set, and set() then removes it again.
    ~EnvVar() { set(mOld); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(mName, value->c_str(), 1);
        } else {
            ::unsetenv(mName);
        }
    }
    // Not copied, so the name has to outlive the object; the test passes string literals.
    const char* mName;
    std::optional<std::string> mOld;
};

TEST(SelectWindowPlatform, XcbOnlyWhenNoneWasNamedAndAnXDisplayIsThere) {
    struct Case {
        std::optional<std::string> platform;
        std::optional<std::string> display;
        std::string result;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {std::nullopt, ":0", "xcb", "xcb"},
        {"", ":1", "xcb", "xcb"},
        {"wayland", ":0", "wayland", "wayland"},
        {"offscreen", std::nullopt, "offscreen", "offscreen"},
        {std::nullopt, std::nullopt, "", std::nullopt},  // a Wayland session without XWayland
        {std::nullopt, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both guards end with the loop pass, so no case sees the variables of the one before,
        // even though selectWindowPlatform() may set QT_QPA_PLATFORM itself.
        EnvVar platform("QT_QPA_PLATFORM", c.platform);
        EnvVar display("DISPLAY", c.display);
        EXPECT_EQ(selectWindowPlatform(), c.result);
        // Read again after the call, since the choice has to be left in the environment as well as
        // returned.
        const char* now = std::getenv("QT_QPA_PLATFORM");
        if (c.after) {
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(std::string(now), *c.after);
        } else {
            EXPECT_TRUE(now == nullptr || *now == '\0');
        }
    }
}

}  // namespace
}  // namespace ztq
