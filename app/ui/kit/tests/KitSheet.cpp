// Every look of the drawing kit in every state, on one sheet.
#include <QPaintEvent>
#include <QWidget>

#include "Screenshots.h"
#include "VuUI.h"

namespace ztq::test {
namespace {

using namespace drawflags;

// Lays the samples out at fixed offsets, most of them measured down from the top edge. A new
// sample needs a free spot, as nothing here moves the others aside.
class KitSheet : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The kit's rectangles are y-up, so the height is the y of the top edge: a y of top - 50
        // with a height of 40 covers the band from 10 to 50 points below it.
        const double top = height();
        for (int type = 0; type <= 13; ++type) {
            VuUI::drawRectForView(p, {10.0 + type * 56, top - 50, 50, 40}, type);
        }
        const uint32_t states[] = {0, kPressed, kDisabled, kFocus};
        // One row for each style and one column for each state, rows 44 apart for buttons 36 high.
        for (uint32_t style = 0; style < 4; ++style) {
            for (int i = 0; i < 4; ++i) {
                VuUI::drawColoredPushButtonWithFrame(p, {10.0 + i * 130, top - 100 - style * 44, 120, 36},
                                                     "Scan", withStyle(states[i], style));
            }
        }
        for (int i = 0; i < 4; ++i) {
            const double x = 540.0 + i * 90;
            VuUI::drawArrowButtonWithFrame(p, {x, top - 100, 84, 29}, "Next", states[i]);
            VuUI::drawMenuButtonWithFrame(p, {x, top - 140, 84, 29}, "New", states[i]);
            VuUI::drawRoundedButtonWithFrame(p, {x, top - 180, 30, 30}, states[i]);
            VuUI::drawSliderKnobWithFrame(p, {x + 40, top - 180, 20, 20}, states[i]);
            VuUI::drawSliderBarWithFrame(p, {x, top - 210, 84, 20}, states[i]);
            // Only the second sample is a knob, the others are slots; i % 3 runs through styles 0,
            // 1, 2 and 0 again.
            VuUI::drawScrollerWithFrame(p, {x, top - 230, 84, 10}, i == 1,
                                        withStyle(0, static_cast<uint32_t>(i % 3)));
        }
        const uint32_t segStates[] = {0, kOn, kPressed, kDisabled, kFocus | kOn};
        for (int row = 0; row < 5; ++row) {
            const double y = top - 300 - row * 36;
            VuUI::drawSegmentWithFrame(p, {10, y, 70, 28}, "First", kFirstSegment | segStates[row]);
            VuUI::drawSegmentWithFrame(p, {80, y, 70, 28}, "Middle", segStates[row]);
            VuUI::drawSegmentWithFrame(p, {150, y, 70, 28}, "Last", kLastSegment | segStates[row]);
            // A lone segment is first and last at once, so it carries both position bits.
            VuUI::drawSegmentWithFrame(p, {240, y, 70, 28}, "Only",
                                       kFirstSegment | kLastSegment | segStates[row]);
        }
        for (int i = 0; i < 4; ++i) {
            VuUI::drawImageButtonWithFrame(p, {340.0 + i * 40, top - 300, 32, 32}, withStyle(states[i], 3));
        }
        QImage page(30, 40, QImage::Format_ARGB32);
        // QColor ignores the alpha byte of a plain RGB number, so the page is opaque.
        page.fill(QColor(0x6688AA));
        const uint32_t previewStates[] = {0, kOn, kFocus, kDisabled};
        for (int i = 0; i < 4; ++i) {
            VuUI::drawPreviewButtonWithFrame(p, {340.0 + i * 50, top - 360, 44, 44}, page, previewStates[i]);
            VuUI::drawTriangleButtonWithFrame(p, {340, top - 400 - i * 28, 180, 24}, "Details", states[i]);
        }
        VuUI::drawSettingTitleWithFrame(p, {540, top - 300, 300, 28}, "Scan settings", true);
        VuUI::drawSettingTitleWithFrame(p, {540, top - 340, 300, 28}, "Output", false);
        // These two are placed from the bottom edge instead.
        VuUI::drawAlertContentView(p, {540, 20, 140, 100});
        VuUI::drawPanelContentView(p, {700, 20, 140, 100});
    }
};

std::unique_ptr<QWidget> makeSheet() {
    return std::make_unique<KitSheet>();
}

// The constructor of this namespace-level object registers the sheet at start-up, with no call
// needed. The lowest triangle row starts at top - 484, which a height of 520 puts 36 above the
// bottom.
const ScreenshotRegistration registration("drawing-kit", QSize(900, 520), makeSheet);

}  // namespace
}  // namespace ztq::test
