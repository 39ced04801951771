/*
 * Checks texts, images, fonts and key mappings of the user interface layer. The resource tests
 * share a fixture that builds a small bundle on disk and installs it as the global UI bundle,
 * while the others need only the fixed screen and font of the test program.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "UiTestSupport.h"
#include "uikit/Fonts.h"
#include "uikit/KeyCodes.h"
#include "uikit/UiResources.h"

namespace ztq {
namespace {

class UiResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto contents = mDir.path() / "Quillmark.app" / "Contents";
        std::filesystem::create_directories(contents / "Resources" / "en.lproj");
        test::writeFile(contents / "Info.plist",
                        R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>test.ui</string></dict></plist>)");
        test::writeFile(contents / "Resources" / "en.lproj" / "Localizable.strings",
                        R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Panel_Close</key><string>Close</string></dict></plist>)");
        // The uneven 4 x 3 size lets the tests recognise this picture by its size alone and would
        // expose swapped sides.
        QImage red(4, 3, QImage::Format_ARGB32);
        red.fill(Qt::red);
        red.save(QString::fromStdString((contents / "Resources" / "icn_plugin.png").string()));
        red.save(QString::fromStdString((contents / "Resources" / "general_32.png").string()));
        auto bundle = Bundle::atPath(mDir.path() / "Quillmark.app");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(bundle, nullptr);
        setUiBundle(bundle);
    }
    // The UI bundle is global state, so it is reset before the temporary folder goes away and
    // later tests do not see it.
    void TearDown() override { setUiBundle(nullptr); }

    test::TempDir mDir;
};

TEST_F(UiResourcesTest, TextsComeFromTheStringsTableOrShowTheKey) {
    EXPECT_EQ(localizedText("Panel_Close"), "Close");
    // This key is not in the table written by SetUp, so the key itself comes back.
    EXPECT_EQ(localizedText("Top_ScanButton"), "Top_ScanButton");
}

TEST_F(UiResourcesTest, NamedImagesIncludingIcnsNamesServedByPng) {
    EXPECT_EQ(imageNamed("icn_plugin.png").size(), QSize(4, 3));
    EXPECT_EQ(imageNamed("icn_plugin").size(), QSize(4, 3));
    // Only general_32.png exists on disk; the icns name has to fall back to it.
    EXPECT_EQ(imageNamed("general_32.icns").size(), QSize(4, 3));
    EXPECT_TRUE(imageNamed("missing.png").isNull());
}

TEST(UiHarness, FixedScreenAndFont) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), 1.0);
    // QFontInfo reports the font really matched, not the one asked for, so this fails on a machine
    // without the test font.
    EXPECT_EQ(QFontInfo(systemFont(15)).family(), test::kTestFontFamily);
}

TEST(Fonts, SizedInPixels) {
    EXPECT_EQ(systemFont(15).pixelSize(), 15);
    EXPECT_FALSE(systemFont(15).bold());
    EXPECT_TRUE(boldSystemFont(11).bold());
    EXPECT_EQ(boldSystemFont(11).pixelSize(), 11);
    // A pixel font measures the same whatever the screen's resolution.
    EXPECT_NEAR(QFontMetricsF(systemFont(20)).height(), 2 * QFontMetricsF(systemFont(10)).height(), 2.0);
}

TEST(KeyCodes, MapToQtKeysAndModifiers) {
    const std::pair<int, Qt::Key> keys[] = {
        {49, Qt::Key_Space}, {51, Qt::Key_Backspace}, {117, Qt::Key_Delete}, {48, Qt::Key_Tab},
        {125, Qt::Key_Down}, {126, Qt::Key_Up},       {0, Qt::Key_unknown},
    };
    // Code 0 stands for the unmapped case and must give Key_unknown rather than some neighbour's
    // key.
    for (const auto& [code, key] : keys) {
        EXPECT_EQ(qtKeyForKeyCode(code), key) << code;
    }
    EXPECT_EQ(qtKeyForFunctionCharacter(0xF728), Qt::Key_Delete);
    EXPECT_EQ(qtKeyForFunctionCharacter(u'a'), Qt::Key_unknown);
    // The Command flag pairs with Qt's Control modifier and Alternate with Alt; the next check
    // goes the opposite way.
    EXPECT_EQ(qtModifiers(kCommandKeyMask | kAlternateKeyMask), Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(modifierFlags(Qt::ControlModifier | Qt::ShiftModifier), kCommandKeyMask | kShiftKeyMask);
}

}  // namespace
}  // namespace ztq
