/*
 * Gathers window factories into one process-wide list during static initialisation, then turns
 * them into PNG files. The batch run walks a sorted copy of that list and hands each entry to the
 * single-window writer, which builds, shows and saves the window and then reads the file back to
 * check it. A QApplication must exist before anything is written, because the factories create
 * widgets.
 */
#include "Screenshots.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <system_error>

#include "UiTestSupport.h"

namespace ztq::test {
namespace {

// Built on first use, so registrations in other source files work whatever order their statics are
// initialised in.
std::vector<ScreenshotEntry>& registry() {
    static std::vector<ScreenshotEntry> entries;
    return entries;
}

// Needs at least one pixel, as (0, 0) is read first. The conversion makes each pixel 32 bits,
// which lets a row be read as QRgb.
bool isOneColour(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (row[x] != first) {
                return false;
            }
        }
    }
    return true;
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
    // The return value is also false for a directory that already exists, so only the error code
    // tells failure.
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
    // Delivers the pending show, layout and paint events before the window is captured.
    QApplication::processEvents();
    const std::filesystem::path file = dir / (entry.name + ".png");
    if (!writePng(window.get(), file)) {
        *error = entry.name + ": cannot write " + file.string();
        return {};
    }
    // What was written must show the window: its size, and more than one colour.
    const QImage written(QString::fromStdString(file.string()));
    // A file that cannot be decoded loads as a null image of 0 x 0 and is reported here as a wrong
    // size.
    if (written.size() != entry.size) {
        *error = entry.name + ": the image is " + std::to_string(written.width()) + " x " +
                 std::to_string(written.height()) + ", not " + std::to_string(entry.size.width()) + " x " +
                 std::to_string(entry.size.height());
        return {};
    }
    if (isOneColour(written)) {
        *error = entry.name + ": the image is empty (one colour)";
        return {};
    }
    return file;
}

// One failure does not stop the rest, and messages are appended to whatever the string already
// holds.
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
