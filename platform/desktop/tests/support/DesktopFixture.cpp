/*
 * Gives each test a desktop of its own: folders under a temporary directory, with HOME and the XDG
 * variables pointing at them, and the old environment put back afterwards. Changes to the
 * environment go through setEnv, which remembers what it found the first time it touched a name,
 * and the destructor replays those values. The recorder script appends to the log file that
 * waitForLog polls, so a test sees a launched process only through that file.
 */
#include "DesktopFixture.h"

#include <QFile>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace ztq::desktop::test {

DesktopFixture::DesktopFixture()
    : m_home(m_tmp / "home"),
      m_dataHome(m_tmp / "data"),
      m_sys1(m_tmp / "sys1"),
      m_sys2(m_tmp / "sys2"),
      m_config(m_tmp / "config") {
    for (const fs::path& p : {m_home, m_dataHome / "applications", m_sys1 / "applications",
                              m_sys2 / "applications", m_config, m_tmp / "configdirs"}) {
        fs::create_directories(p);
    }
    setEnv("HOME", m_home.string());
    setEnv("XDG_DATA_HOME", m_dataHome.string());
    setEnv("XDG_DATA_DIRS", m_sys1.string() + ":" + m_sys2.string());
    setEnv("XDG_CONFIG_HOME", m_config.string());
    setEnv("XDG_CONFIG_DIRS", (m_tmp / "configdirs").string());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX", "BROWSER",
                             "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        setEnv(name, std::nullopt);
    }
}

DesktopFixture::~DesktopFixture() {
    for (const auto& [name, value] : m_saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void DesktopFixture::setEnv(const char* name, const std::optional<std::string>& value) {
    // Only the first change saves a value. A test that sets XDG_DATA_DIRS after the constructor
    // did still gets the value from before the fixture back.
    if (!m_saved.count(name)) {
        const char* old = ::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

fs::path DesktopFixture::writeEntry(const fs::path& folder, const std::string& file, const std::string& name,
                                    const std::string& exec, const std::string& extra) {
    fs::create_directories(folder);
    const fs::path path = folder / file;
    std::ofstream out(path);
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n" << extra;
    return path;
}

fs::path DesktopFixture::recorder() {
    const fs::path script = m_tmp / "record.sh";
    // The shell's printf repeats its format for each argument, so the arguments "a b" and "c" give
    // the line <a b><c>. The temporary stream closes at the end of the statement, before anyone
    // can run the script.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "line=$(printf '<%s>' \"$@\")\n"
                          << "printf '%s\\n' \"$line\" >> '" << log().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

QStringList DesktopFixture::waitForLog(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QStringList lines;
    for (;;) {
        QFile file(q(log()));
        lines.clear();
        if (file.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
        // On timeout the lines read so far are returned, so the caller's comparison shows what is
        // missing.
        if (lines.size() >= count || std::chrono::steady_clock::now() > deadline)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ztq::desktop::test
