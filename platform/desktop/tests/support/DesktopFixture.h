// A private desktop per test: HOME, XDG data home, two XDG data dirs and the config
// folders in a fresh temporary folder, no desktop environment named (so xdg-utils take
// their generic paths), and helpers for desktop entries and an argv-recording script.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace ztq::desktop::test {

namespace fs = std::filesystem;

class DesktopFixture : public ::testing::Test {
protected:
    DesktopFixture();
    ~DesktopFixture() override;

    // Sets or (with nullopt) unsets a variable for this test only.
    void setEnv(const char* name, const std::optional<std::string>& value);

    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Writes a desktop entry; `extra` lines go into its [Desktop Entry] group.
    fs::path writeEntry(const fs::path& folder, const std::string& file, const std::string& name,
                        const std::string& exec, const std::string& extra = {});
    // A shell script that appends one line per run to log(): each argument in <>.
    fs::path recorder();
    // Waits (up to 10 s) until the log holds `count` lines; returns the lines.
    QStringList waitForLog(int count);
    fs::path log() const { return m_tmp / "argv.log"; }

    ztq::test::TempDir m_tmp;
    fs::path m_home, m_dataHome, m_sys1, m_sys2, m_config;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace ztq::desktop::test
