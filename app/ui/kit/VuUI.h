// The application's drawing vocabulary: colours from 0xRRGGBB, the drawing-flags word
// the cells collect, the view background types and the draw functions of every control.
// Everything paints through a QPainter (QtGui only), so it draws into a QImage as well
// as into a widget. Rectangles are y-up inside the painter's device.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "uikit/RectU.h"

namespace ztq {

namespace drawflags {
inline constexpr uint32_t kOn = 0x1;
inline constexpr uint32_t kPressed = 0x2;
inline constexpr uint32_t kDisabled = 0x4;
inline constexpr uint32_t kFocus = 0x8;
inline constexpr uint32_t kRollover = 0x10;
inline constexpr uint32_t kFirstSegment = 0x40;
inline constexpr uint32_t kLastSegment = 0x80;
inline constexpr uint32_t kFlipped = 0x80000000u;
constexpr uint32_t style(uint32_t flags) {
    return (flags >> 16) & 0xFF;
}
constexpr uint32_t imageNumber(uint32_t flags) {
    return (flags >> 24) & 0x7F;
}
constexpr uint32_t withStyle(uint32_t flags, uint32_t s) {
    return flags | ((s & 0xFF) << 16);
}
constexpr uint32_t withImage(uint32_t flags, uint32_t n) {
    return flags | ((n & 0x7F) << 24);
}
}  // namespace drawflags

QColor colorWithDeviceRGB(uint32_t rgb, double alpha = 1.0);
inline constexpr uint32_t kAccentColour = 0xFFA200;

struct PushButtonStyle {
    uint32_t fill, stroke, fillPressed, strokePressed, fillDisabled, strokeDisabled, strokeFocus, text,
        textDisabled;
    int fontSize;
    bool bold;
};
// Rows 0-3; any other style number uses row 0.
const PushButtonStyle& coloredPushStyle(uint32_t style);

struct ResolvedColours {
    uint32_t fill, stroke, text;
};
ResolvedColours coloredPushColours(uint32_t flags);
ResolvedColours segmentColours(uint32_t flags);

// Column 0-6 of an image set for the flags.
int imageButtonColumn(uint32_t set, uint32_t flags);
// Name in the 22 x 7 table; empty for a dash or outside the table.
std::string_view buttonImageName(uint32_t set, int column);

// One filled strip of a background type: rectangle (y-up) and colour.
struct BackgroundStrip {
    RectU rect;
    uint32_t colour;
};
std::vector<BackgroundStrip> backgroundStrips(const RectU& r, int type);

class VuUI {
public:
    static constexpr int kImagePartCount = 14;
    // The spinner frames and the two icons; null outside 0-13.
    static const QImage* imagePartsAtTag(int tag);
    static void loadUIImageParts();
    // Part 0 becomes 12 frames on white, 0.1 s each; a second call changes nothing.
    static void setupSpinnerImage();
    static const std::vector<QImage>& spinnerFrames();
    static double spinnerFrameDuration() { return 0.1; }

    static QColor controlTitleColor(int type);
    static void drawRectForView(QPainter& p, const RectU& r, int type);

    static void drawScrollerWithFrame(QPainter& p, const RectU& r, bool isKnob, uint32_t flags);
    static void drawRoundedButtonWithFrame(QPainter& p, const RectU& r, uint32_t flags);
    static void drawArrowButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags);
    static void drawColoredPushButtonWithFrame(QPainter& p, const RectU& r, const QString& title,
                                               uint32_t flags);
    static void drawMenuButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags);
    static void drawImageButtonWithFrame(QPainter& p, const RectU& r, uint32_t flags);
    static void drawPreviewButtonWithFrame(QPainter& p, const RectU& r, const QImage& image, uint32_t flags);
    static void drawTriangleButtonWithFrame(QPainter& p, const RectU& r, const QString& title,
                                            uint32_t flags);
    static void drawSliderKnobWithFrame(QPainter& p, const RectU& r, uint32_t flags);
    static void drawSliderBarWithFrame(QPainter& p, const RectU& r, uint32_t flags);
    static void drawSegmentWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags);
    static void drawSettingTitleWithFrame(QPainter& p, const RectU& r, const QString& title, bool isRounded);
    static void drawAlertContentView(QPainter& p, const RectU& r);
    static void drawPanelContentView(QPainter& p, const RectU& r);

    static SizeU calcBestArrowButtonSizeWithTitle(const QString& title);
    static SizeU calcColoredPushButtonButtonSizeWithTitle(const QString& title, double minSize);
    static SizeU calcMenuButtonButtonSizeWithTitle(const QString& title);
};

// A text field as wide as its text plus 6, origin and height kept.
void setBestWidth(QLabel* field);
void setBestWidth(QLineEdit* field);
}  // namespace ztq
