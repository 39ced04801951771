// Screenshots of the application's windows, for people to look at.
//
//   ScreenshotRegistration   a static one in a window's screenshot source registers a
//                            name, a fixed size and a factory that builds the window with
//                            its fixture data
//   writeScreenshot          builds one window at its size, shows it and writes
//                            <dir>/<name>.png; an image that is not of the registered
//                            size or shows one colour only is an error
//   writeAllScreenshots      every registered window, in name order
#pragma once

#include <QSize>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ztq::test {

struct ScreenshotEntry {
    std::string name;
    QSize size;
    std::function<std::unique_ptr<QWidget>()> make;
};

class ScreenshotRegistration {
public:
    ScreenshotRegistration(std::string name, QSize size, std::function<std::unique_ptr<QWidget>()> make);
};

std::vector<ScreenshotEntry> registeredScreenshots();

// The file written, or an empty path with `error` set.
std::filesystem::path writeScreenshot(const ScreenshotEntry& entry, const std::filesystem::path& dir,
                                      std::string* error);
// False when any window failed; `errors` lists them one a line.
bool writeAllScreenshots(const std::filesystem::path& dir, std::string* errors);

}  // namespace ztq::test
