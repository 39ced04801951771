/*
 * Checks the drawing helpers of the kit: colours, backgrounds, buttons, segments, previews, best
 * sizes and the bundled pictures. Most drawing tests paint into a small image on a known ground
 * and then probe single pixels, while the rules that pick colours or image columns are also called
 * directly with tables of flags. Tests that load pictures use a fixture holding a test bundle. The
 * spinner frames are reached through static calls and built by an explicit setup, so their test
 * depends on the order of its steps.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include "KitBundle.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"

#include <filesystem>
#include "VuUI.h"
#include "uikit/Fonts.h"

namespace ztq {
namespace {

using namespace drawflags;

// The default black ground makes an untouched pixel read as 0 in rgbAtU, which the background and
// corner tests rely on.
QImage canvas(int w, int h, QColor ground = Qt::black) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(ground);
    return image;
}

// Drops the alpha byte so that the result can be compared with plain 0xRRGGBB numbers.
uint32_t rgbAtU(const QImage& image, int x, int y) {
    return test::pixelAtU(image, x, y).rgb() & 0xFFFFFF;
}

TEST(VuUIColours, FromRgbNumber) {
    const QColor c = colorWithDeviceRGB(0xFFA200, 0.5);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 0xA2);
    EXPECT_EQ(c.blue(), 0);
    // QColor stores alpha as an integer, so 0.5 need not come back exactly.
    EXPECT_NEAR(c.alphaF(), 0.5, 0.01);
}

TEST(VuUIColours, ControlTitleColor) {
    // Types outside 1 to 4 fall back to black. The alpha check below makes sure that it is opaque
    // black and not a transparent colour, which would have the same RGB value.
    const struct {
        int type;
        uint32_t rgb;
    } cases[] = {{1, 0xFFFFFF}, {3, 0xFFFFFF}, {2, 0x696969}, {4, 0x101010}, {0, 0}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        const QColor colour = VuUI::controlTitleColor(c.type);
        EXPECT_EQ(colour.rgb() & 0xFFFFFF, c.rgb) << c.type;
        EXPECT_EQ(colour.alpha(), 255);
    }
}

// Probes of a 100 x 40 view, y up: (x, y, expected colour); 0x000000 is the untouched ground.
TEST(VuUIBackgrounds, PixelProbes) {
    // Probes sit in pairs on either side of an edge. For type 1 the line is at x = 99 and the fill
    // begins at 98; for type 12 the top line runs from 19 to 80, with 18 and 81 already white. The
    // unknown type 99 still shades the left part and leaves the right untouched, as type 13 does
    // at mid-height.
    const struct {
        int type;
        int x, y;
        uint32_t rgb;
    } cases[] = {
        {0, 50, 20, 0x3E3E3E},  {1, 99, 20, 0x747474},  {1, 98, 20, 0x3E3E3E},  {2, 0, 20, 0x747474},
        {3, 99, 5, 0xF7F7F7},   {3, 50, 5, 0xE2E2E2},   {4, 0, 5, 0xF7F7F7},    {4, 1, 5, 0xF1F1F1},
        {5, 10, 10, 0x3E3E3E},  {6, 10, 10, 0x6E6E6E},  {7, 1, 30, 0xB7B7B7},   {7, 2, 30, 0x3E3E3E},
        {8, 1, 30, 0xB7B7B7},   {8, 2, 30, 0xF3F3F3},   {9, 50, 39, 0xACACAC},  {9, 50, 38, 0xACACAC},
        {9, 50, 37, 0xFFFFFF},  {9, 50, 0, 0xFFFFFF},   {10, 50, 0, 0xAEAEAE},  {10, 50, 1, 0x000000},
        {11, 50, 20, 0xFFFFFF}, {12, 19, 39, 0xAEAEAE}, {12, 80, 39, 0xAEAEAE}, {12, 18, 39, 0xFFFFFF},
        {12, 81, 39, 0xFFFFFF}, {12, 50, 0, 0xFFFFFF},  {13, 49, 20, 0xF6F6F6}, {13, 50, 20, 0x000000},
        {13, 80, 0, 0xD8D8D8},  {99, 10, 20, 0xF6F6F6}, {99, 70, 20, 0x000000},
    };
    for (const auto& c : cases) {
        // A fresh canvas for each probe keeps one type's pixels from being read as another's.
        QImage image = canvas(100, 40);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read. The other drawing tests that probe pixels do the same.
            QPainter p(&image);
            VuUI::drawRectForView(p, {0, 0, 100, 40}, c.type);
        }
        EXPECT_EQ(rgbAtU(image, c.x, c.y), c.rgb) << "type " << c.type << " at " << c.x << "," << c.y;
    }
}

TEST(VuUIBackgrounds, OddWidthShadesFloorOfHalf) {
    // Half of 101 is 50.5, and the shaded strip takes the whole 50.
    const auto strips = backgroundStrips({0, 0, 101, 10}, 13);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].rect.width, 50);
}

TEST(VuUIImageButton, ColumnChoice) {
    // Disabled comes first, then pressed, then rollover. Disabled and rollover start at columns 2
    // and 4, and kOn adds one: set 2 with kRollover | kOn gives 4 + 1 = 5. Pressed gives 6 for
    // sets 3 and 5, but set 6 stays at 0.
    const struct {
        uint32_t set, flags;
        int column;
    } cases[] = {
        {0, 0, 0},         {2, kOn, 1},
        {0, kDisabled, 2}, {2, kDisabled | kOn, 3},
        {0, kRollover, 4}, {2, kRollover | kOn, 5},
        {3, kPressed, 6},  {5, kPressed | kRollover, 6},
        {6, kPressed, 0},  {4, kPressed | kDisabled, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(imageButtonColumn(c.set, c.flags), c.column) << c.set << " " << c.flags;
    }
    EXPECT_EQ(buttonImageName(3, 6), "btn_select_all_C.png");
    // An empty name means that there is no picture for the cell. Set 22 is the first one past the
    // sets 0 to 21 walked in EveryNamedImageExistsAndIsDrawn.
    EXPECT_TRUE(buttonImageName(12, 1).empty());
    EXPECT_TRUE(buttonImageName(22, 0).empty());
}

TEST(VuUIImageButton, EmptyCellStillDrawsFocusRing) {
    QImage image = canvas(32, 32, Qt::white);
    {
        QPainter p(&image);
        // kOn selects column 1, and set 12 has no picture there, so whatever is painted must come
        // from the focus flag.
        VuUI::drawImageButtonWithFrame(p, {0, 0, 32, 32}, withStyle(kOn | kFocus, 12));
    }
    // The ring runs along the rectangle inset by 2; the centre is untouched.
    EXPECT_EQ(test::pixelAt(image, 16, 2).red(), 255);
    // The white ground has blue at 255, so a value under 200 shows that the ring was painted here.
    // A tint is tested instead of an exact colour because the line may be blended with the ground.
    EXPECT_LT(test::pixelAt(image, 16, 2).blue(), 200);
    EXPECT_EQ(rgbAtU(image, 16, 16), 0xFFFFFFu);
}

TEST(VuUISegments, Colours) {
    // On and pressed give the same fill, and focus changes only the stroke. Disabled overrides on:
    // the fill goes back to white, with paler stroke and text.
    const struct {
        uint32_t flags;
        ResolvedColours c;
    } cases[] = {
        {0, {0xFFFFFF, 0xA3A3A3, 0x101010}},
        {kOn, {0xDFDFDF, 0xA3A3A3, 0x101010}},
        {kPressed, {0xDFDFDF, 0xA3A3A3, 0x101010}},
        {kFocus, {0xFFFFFF, kAccentColour, 0x101010}},
        {kOn | kDisabled, {0xFFFFFF, 0xDDDDDD, 0xD0D0D0}},
    };
    for (const auto& c : cases) {
        const ResolvedColours r = segmentColours(c.flags);
        EXPECT_EQ(r.fill, c.c.fill) << c.flags;
        EXPECT_EQ(r.stroke, c.c.stroke) << c.flags;
        EXPECT_EQ(r.text, c.c.text) << c.flags;
    }
}

// Corner pixels tell which side is rounded: a rounded corner leaves the ground there.
TEST(VuUISegments, RoundedCorners) {
    // A segment flagged as both first and last is rounded on the left only, so the first flag wins
    // over the last.
    const struct {
        uint32_t flags;
        bool leftRounded, rightRounded;
    } cases[] = {
        {kFirstSegment, true, false},
        {kLastSegment, false, true},
        {kFirstSegment | kLastSegment, true, false},
        {0, false, false},
    };
    for (const auto& c : cases) {
        QImage image = canvas(60, 28);
        {
            QPainter p(&image);
            VuUI::drawSegmentWithFrame(p, {0, 0, 60, 28}, QString(), c.flags);
        }
        // Ground reads as 0, while a square corner is covered by the segment and reads as
        // something else.
        EXPECT_EQ(rgbAtU(image, 0, 0) == 0, c.leftRounded) << c.flags;
        EXPECT_EQ(rgbAtU(image, 59, 0) == 0, c.rightRounded) << c.flags;
        EXPECT_EQ(rgbAtU(image, 30, 14), 0xFFFFFFu);
    }
}

TEST(VuUISegments, DisabledFillsWhiteWhateverTheSelection) {
    QImage image = canvas(60, 28);
    {
        // The title is empty and the probe lies well inside the shape, so neither text nor border
        // can be mistaken for the fill.
        QPainter p(&image);
        VuUI::drawSegmentWithFrame(p, {0, 0, 60, 28}, QString(), kOn | kDisabled | kFirstSegment);
    }
    EXPECT_EQ(rgbAtU(image, 10, 14), 0xFFFFFFu);
}

TEST(VuUIColoredPush, StylesAndStates) {
    for (uint32_t style = 0; style < 4; ++style) {
        const PushButtonStyle& s = coloredPushStyle(style);
        // The expected values come from the style table itself, so these cases check which entry
        // is chosen, not its number. Disabled beats pressed and focus together; focus replaces
        // only the stroke and keeps the pressed fill.
        const struct {
            uint32_t flags;
            uint32_t fill, stroke, text;
        } cases[] = {
            {0, s.fill, s.stroke, s.text},
            {kPressed, s.fillPressed, s.strokePressed, s.text},
            {kDisabled | kPressed | kFocus, s.fillDisabled, s.strokeDisabled, s.textDisabled},
            {kFocus, s.fill, kAccentColour, s.text},
            {kFocus | kPressed, s.fillPressed, kAccentColour, s.text},
        };
        for (const auto& c : cases) {
            const ResolvedColours r = coloredPushColours(withStyle(c.flags, style));
            EXPECT_EQ(r.fill, c.fill) << style << " " << c.flags;
            EXPECT_EQ(r.stroke, c.stroke) << style << " " << c.flags;
            EXPECT_EQ(r.text, c.text) << style << " " << c.flags;
            // Drawing is checked as well as the colour choice. The empty title leaves the centre
            // pixel showing the fill.
            QImage image = canvas(120, 36);
            {
                QPainter p(&image);
                VuUI::drawColoredPushButtonWithFrame(p, {0, 0, 120, 36}, QString(),
                                                     withStyle(c.flags, style));
            }
            EXPECT_EQ(rgbAtU(image, 60, 18), c.fill) << style << " " << c.flags;
        }
    }
    // Fixed numbers for one style, since the loop above would follow a change in the table without
    // failing.
    EXPECT_EQ(coloredPushStyle(2).fill, 0x60B699u);
    EXPECT_TRUE(coloredPushStyle(2).bold);
    EXPECT_EQ(coloredPushStyle(2).fontSize, 16);
}

TEST(VuUISizes, BestSizes) {
    // Measured with the installed font at run time, so the expected widths hold whatever that font
    // is.
    const QFontMetricsF fm(systemFont(15));
    const QString title = "Scan to folder";
    const double tw = fm.horizontalAdvance(title);
    // The second argument is a minimum width. With 0 or 5 the title's own width plus 10 is larger
    // and is used; the short "OK" is widened to 150.
    EXPECT_DOUBLE_EQ(VuUI::calcColoredPushButtonButtonSizeWithTitle(title, 0).width, tw + 10);
    EXPECT_DOUBLE_EQ(VuUI::calcColoredPushButtonButtonSizeWithTitle("OK", 150).width, 150);
    EXPECT_DOUBLE_EQ(VuUI::calcColoredPushButtonButtonSizeWithTitle(title, 5).width, tw + 10);
    EXPECT_DOUBLE_EQ(VuUI::calcColoredPushButtonButtonSizeWithTitle(title, 0).height, 36);
    EXPECT_EQ(VuUI::calcBestArrowButtonSizeWithTitle(title), (SizeU{tw + 34, 29}));
    EXPECT_EQ(VuUI::calcMenuButtonButtonSizeWithTitle(title), (SizeU{tw + 72, 29}));
}

TEST(VuUIImageParts, OutsideTheTableIsNull) {
    // Tags on both sides of the table must give null, so a caller with an unchecked tag has to
    // test the pointer.
    EXPECT_EQ(VuUI::imagePartsAtTag(14), nullptr);
    EXPECT_EQ(VuUI::imagePartsAtTag(-1), nullptr);
}

TEST(VuUIDrawing, RestoresThePainter) {
    QImage image = canvas(40, 40);
    QPainter p(&image);
    // The painter belongs to the caller, so a pen or smoothing hint left changed would affect what
    // is drawn next. Red is set first because a default pen could not show that the caller's own
    // one came back.
    p.setPen(Qt::red);
    VuUI::drawColoredPushButtonWithFrame(p, {0, 0, 40, 36}, "x", withStyle(kFocus, 2));
    VuUI::drawSegmentWithFrame(p, {0, 0, 40, 20}, "x", kFirstSegment);
    EXPECT_EQ(p.pen().color(), QColor(Qt::red));
    EXPECT_FALSE(p.testRenderHint(QPainter::Antialiasing));
}

TEST(VuUIPreview, FillAndSelectionRing) {
    // A page of 10 x 20 in a 40 x 40 button is enlarged twice and covers columns 10 to 29. That
    // leaves x = 5 on the button's ground and x = 1 on its edge, where the selection ring shows.
    QImage page(10, 20, QImage::Format_ARGB32);
    page.fill(Qt::blue);
    const struct {
        uint32_t flags;
        uint32_t ground, edge;
    } cases[] = {{0, 0xFFFFFF, 0xFFFFFF}, {kOn, 0xE2E2E2, kAccentColour}};
    for (const auto& c : cases) {
        QImage image = canvas(40, 40);
        {
            QPainter p(&image);
            VuUI::drawPreviewButtonWithFrame(p, {0, 0, 40, 40}, page, c.flags);
        }
        EXPECT_EQ(rgbAtU(image, 20, 20), 0x0000FFu);  // scaled to 20 x 40, centred
        EXPECT_EQ(rgbAtU(image, 5, 20), c.ground) << c.flags;
        EXPECT_EQ(rgbAtU(image, 1, 20), c.edge) << c.flags;
    }
}

TEST(VuUITextField, BestWidthKeepsOriginAndHeight) {
    QWidget parent;
    ViewFrames::setFrame(&parent, {0, 0, 300, 100});
    auto* label = new QLabel("Resolution", &parent);
    // The font is set before measuring, because the best width depends on it.
    label->setFont(systemFont(13));
    // The starting width of 10 is too small for the text, so the call has to widen the label while
    // the other three values stay.
    ViewFrames::setFrame(label, {20, 30, 10, 17});
    setBestWidth(label);
    const RectU f = ViewFrames::frame(label);
    EXPECT_EQ(f.x, 20);
    EXPECT_EQ(f.y, 30);
    EXPECT_EQ(f.height, 17);
    // The text needs 6 extra, and the tolerance of 1 allows the frame to be rounded to whole
    // pixels.
    EXPECT_NEAR(f.width, QFontMetricsF(systemFont(13)).horizontalAdvance("Resolution") + 6, 1.0);
}

// A bundle holding the generated pictures.
class VuUIResources : public ::testing::Test {
protected:
    // The test framework creates a new fixture for each test, so the bundle exists before the body
    // starts and is released after it ends.
    test::KitBundle mBundle;
};

// A picture with a mark on it: more than one colour, not a blank fill.
bool drawnWithAMark(const QImage& image) {
    // The image must not be null, because the first pixel is read without a check. The comparison
    // includes alpha, so a shape on a transparent ground counts as a mark.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(VuUIResources, EveryNamedImageExistsAndIsDrawn) {
    // Holds strings of its own, so the list can mix names from the button table with the literals
    // added below.
    std::vector<std::string> names;
    for (uint32_t set = 0; set < 22; ++set) {
        for (int column = 0; column < 7; ++column) {
            // Gaps in the table are skipped here, since an empty name stands for no picture and
            // not for a missing file.
            if (const std::string_view name = buttonImageName(set, column); !name.empty()) {
                names.emplace_back(name);
            }
        }
    }
    for (const char* name :
         {"panel_edit.png",     "btn_create_plus",       "btn_create_drop",      "btn_expandor.png",
          "anim_spinnder0.png", "anim_spinnder11.png",   "general_32",           "icn_plugin.icns",
          "icn_folder.icns",    "panel_jobarrow.png",    "panel_scan.png",       "bmp_caution.png",
          "bmp_success.png",    "btm_deskew_grip",       "btm_deskew_grip_O",    "btn_trim_grip",
          "btn_trim_grip_O",    "skewcorsour",           "TPL_DragMouseCross_N", "TPL_DragMouseH_N",
          "TPL_DragMouseV_N",   "TPL_DragMouseULtoBR_N", "TPL_DragMouseURtoBL_N"}) {
        names.emplace_back(name);
    }
    for (const std::string& name : names) {
        const QImage image = imageNamed(name).toImage();
        // Stops the test at the first null image, as drawnWithAMark needs at least one pixel.
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_TRUE(drawnWithAMark(image)) << name;
    }
    // Cursors take their hot spot at (8, 8).
    EXPECT_EQ(imageNamed("skewcorsour").size(), QSize(16, 16));
    EXPECT_EQ(imageNamed("TPL_DragMouseCross_N").size(), QSize(16, 16));
}

TEST(VuUIBundle, StagedApplicationHoldsTheKitPictures) {
    const auto resources = std::filesystem::path(QMK_APP_BUNDLE) / "Contents" / "Resources";
    // The comparison goes one way: each file of the kit directory must be in the application,
    // which may hold others too.
    for (const auto& e : std::filesystem::directory_iterator(ZTQ_KIT_RESOURCES_DIR)) {
        EXPECT_TRUE(std::filesystem::exists(resources / e.path().filename())) << e.path().filename();
    }
    EXPECT_TRUE(std::filesystem::exists(resources / "panel_pdf.png")) << "the core's pictures stay";
}

TEST_F(VuUIResources, SpinnerBecomesTwelveFramesOnWhiteOnce) {
    // Within the count each tag must give a picture, which needs the fixture's bundle. The null
    // results outside the table are tested separately.
    for (int tag = 0; tag < VuUI::kImagePartCount; ++tag) {
        EXPECT_NE(VuUI::imagePartsAtTag(tag), nullptr) << tag;
    }
    // The frames do not belong to the fixture, so this line holds only while nothing earlier in
    // the same process has called the setup.
    EXPECT_TRUE(VuUI::spinnerFrames().empty());
    VuUI::setupSpinnerImage();
    ASSERT_EQ(VuUI::spinnerFrames().size(), 12u);
    const QImage first = VuUI::spinnerFrames()[0];
    EXPECT_EQ(first.size(), VuUI::imagePartsAtTag(0)->size());
    // The corner is white because the frame is laid on a white ground; a transparent corner left
    // black would fail here.
    EXPECT_EQ(first.pixelColor(0, 0).rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(first, VuUI::spinnerFrames()[1]);
    // A second setup must not append to the list, which would make 24 frames, nor alter the first
    // frame.
    VuUI::setupSpinnerImage();
    ASSERT_EQ(VuUI::spinnerFrames().size(), 12u);
    EXPECT_EQ(VuUI::spinnerFrames()[0], first);
    // Twelve frames at 0.1 make one full round last 1.2.
    EXPECT_DOUBLE_EQ(VuUI::spinnerFrameDuration(), 0.1);
}

}  // namespace
}  // namespace ztq
