// Helpers of window tests (with uikit_test_main):
//   grabImage / pixelAt     what a widget draws, probed by pixel (y-down, Qt)
//   pixelAtU                the same with y up from the widget's bottom edge
//   writePng                a widget's picture to a file
//   kTestFontFamily         the fixed font of the test programs
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>

namespace ztq::test {

inline constexpr const char* kTestFontFamily = "DejaVu Sans";

inline constexpr const char* kOffscreenScreenConfig = R"({
  "synchronousWindowSystemEvents": false,
  "windowFrameMargins": false,
  "screens": [ { "name": "Screen0", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ]
})";

inline QImage grabImage(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QColor pixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// y counted up from the bottom row, as in the drawing code's own coordinates.
inline QColor pixelAtU(const QImage& image, int x, int y) {
    return image.pixelColor(x, image.height() - 1 - y);
}

inline bool writePng(QWidget* widget, const std::filesystem::path& file) {
    return grabImage(widget).save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace ztq::test
