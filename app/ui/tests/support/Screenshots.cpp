#include "Screenshots.h"

#include <QApplication>

#include <algorithm>
#include <system_error>

#include "UiTestSupport.h"

namespace ztq::test {
namespace {

std::vector<ScreenshotEntry>& registry() {
    static std::vector<ScreenshotEntry> entries;
    return entries;
}

}  // namespace

ScreenshotRegistration::ScreenshotRegistration(std::string name, QSize size,
                                               std::function<std::unique_ptr<QWidget>()> make) {
    registry().push_back({std::move(name), size, std::move(make)});
}

std::vector<ScreenshotEntry> registeredScreenshots() {
    std::vector<ScreenshotEntry> out = registry();
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::filesystem::path writeScreenshot(const ScreenshotEntry& entry, const std::filesystem::path& dir,
                                      std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        *error = entry.name + ": cannot create " + dir.string() + ": " + ec.message();
        return {};
    }
    std::unique_ptr<QWidget> window = entry.make ? entry.make() : nullptr;
    if (!window) {
        *error = entry.name + ": the factory made no window";
        return {};
    }
    window->resize(entry.size);
    window->show();
    QApplication::processEvents();
    const std::filesystem::path file = dir / (entry.name + ".png");
    if (!writePng(window.get(), file)) {
        *error = entry.name + ": cannot write " + file.string();
        return {};
    }
    return file;
}

bool writeAllScreenshots(const std::filesystem::path& dir, std::string* errors) {
    bool ok = true;
    for (const ScreenshotEntry& entry : registeredScreenshots()) {
        std::string error;
        if (writeScreenshot(entry, dir, &error).empty()) {
            *errors += error + "\n";
            ok = false;
        }
    }
    return ok;
}

}  // namespace ztq::test
