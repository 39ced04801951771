/*
 * Checks writeScreenshot through its two results, the returned path, which is empty on failure,
 * and the error text. One test takes a registered window and reads its PNG back; the others build
 * local entries that provoke a failed write, an empty image and a wrong size. Each test writes
 * into a TempDir of its own.
 */
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

#include "Screenshots.h"
#include "TempDir.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace ztq::test {
namespace {

TEST(Screenshots, WritesAPngOfEachRegisteredWindowAtItsSize) {
    const auto entries = registeredScreenshots();
    const auto sample =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "uikit-sample"; });
    // Stops the test here, because dereferencing end() below would be undefined.
    ASSERT_NE(sample, entries.end());

    TempDir dir;
    std::string error;
    const auto file = writeScreenshot(*sample, dir / "shots", &error);
    ASSERT_FALSE(file.empty()) << error;
    EXPECT_EQ(file.filename(), "uikit-sample.png");
    const QImage image(QString::fromStdString(file.string()));
    // A file that cannot be decoded gives a null image of size 0 x 0, so this also proves the PNG
    // is readable.
    EXPECT_EQ(image.size(), QSize(640, 400));
    // The header followed the window's width and stayed at the top: its colour in the
    // top-right corner, the body's below it.
    EXPECT_EQ(image.pixelColor(630, 5), QColor(0x3E3E3E));
    EXPECT_EQ(image.pixelColor(630, 200), QColor(0xF6F6F6));
}

TEST(Screenshots, ReportsAWindowThatCannotBeWritten) {
    TempDir dir;
    writeFile(dir / "file", "x");  // a file where the folder should be
    const ScreenshotEntry entry{"plain", QSize(50, 50), [] { return std::make_unique<QWidget>(); }};
    std::string error;
    EXPECT_TRUE(writeScreenshot(entry, dir / "file", &error).empty());
    EXPECT_NE(error.find("plain"), std::string::npos);
}

TEST(Screenshots, ReportsAWindowThatGaveAnEmptyOrMisSizedImage) {
    TempDir dir;
    std::string error;
    // A widget that shows nothing but its background has to count as empty, although it has the
    // right size.
    const ScreenshotEntry blank{"blank", QSize(60, 40), [] {
                                    auto w = std::make_unique<QWidget>();
                                    w->setAutoFillBackground(true);
                                    return w;
                                }};
    EXPECT_TRUE(writeScreenshot(blank, dir / "shots", &error).empty());
    EXPECT_NE(error.find("blank: the image is empty"), std::string::npos) << error;

    // A window that keeps its own fixed size gives an image of another size.
    const ScreenshotEntry fixed{"fixed", QSize(60, 40), [] {
                                    auto w = std::make_unique<QWidget>();
                                    w->setFixedSize(30, 30);
                                    return w;
                                }};
    // Cleared so that the text of the first case cannot satisfy the next check.
    error.clear();
    EXPECT_TRUE(writeScreenshot(fixed, dir / "shots", &error).empty());
    EXPECT_NE(error.find("fixed: the image is 30 x 30, not 60 x 40"), std::string::npos) << error;
}

}  // namespace
}  // namespace ztq::test
