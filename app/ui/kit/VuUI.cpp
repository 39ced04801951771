/*
 * Paints the kit's controls and view backgrounds with plain QPainter calls and answers the colour,
 * image-name and size questions that go with them. A draw function typically opens a Saved guard,
 * converts its y-up rectangle to Qt's y-down one, picks colours or an image from the flags word,
 * and paints back to front: fill, outline, image or text, focus mark. The colour and image choices
 * are separate functions that need no painter, so they can be called without drawing. Spinner
 * frames and icons live in one store shared by the whole process; it is filled on first request,
 * but the frame list stays empty until setupSpinnerImage has run.
 */
#include "VuUI.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>

#include "uikit/Fonts.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

using namespace drawflags;

// The device's height in points: y-up rectangles are measured from its bottom edge.
double deviceHeight(const QPainter& p) {
    // An image 200 pixels high with a pixel ratio of 2 counts as 100 points. A painter with no
    // active device gives 0.
    const QPaintDevice* d = p.device();
    return d ? d->height() / d->devicePixelRatioF() : 0.0;
}

// A flipped view already counts y down.
QRectF toQt(const QPainter& p, const RectU& r, uint32_t flags = 0) {
    // The flag travels in the same word as the control's state, so draw functions without a flags
    // argument always take the y-up path.
    if (flags & kFlipped) {
        return {r.x, r.y, r.width, r.height};
    }
    return r.toQt(deviceHeight(p));
}

// Callers use it mainly to keep outlines inside the frame: a pen is centred on its path, so a
// 1-point line on a rectangle inset by 0.5 covers exactly the outermost point.
QRectF inset(const QRectF& r, double d) {
    return r.adjusted(d, d, -d, -d);
}

// Scope guard for painter state. Declared first in a draw function, it undoes pens, brushes, fonts
// and hints on every way out, including early returns. Copying is disabled because a second
// destructor would call restore() once too often.
class Saved {
public:
    explicit Saved(QPainter& p) : p_(p) {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    ~Saved() { p_.restore(); }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    QPainter& p_;
};

// The fill must come first: half the outline's width lies inside the path and would be painted
// over by a later fill.
void fillStroke(QPainter& p, const QPainterPath& path, uint32_t fill, uint32_t stroke) {
    p.fillPath(path, colorWithDeviceRGB(fill));
    p.strokePath(path, QPen(colorWithDeviceRGB(stroke), 1.0));
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Shortens the title with an ellipsis to the rectangle's width, then centres it vertically; the
// caller gives only the horizontal alignment. Font and pen stay set on the painter until the
// caller's Saved guard ends.
void drawText(QPainter& p, const QRectF& r, const QString& title, const QFont& font, uint32_t colour,
              Qt::Alignment align, double alpha = 1.0) {
    p.setFont(font);
    p.setPen(colorWithDeviceRGB(colour, alpha));
    const QString text = QFontMetricsF(font).elidedText(title, Qt::ElideRight, r.width());
    p.drawText(r, align | Qt::AlignVCenter, text);
}

double textWidth(const QString& title, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(title);
}

// The image keeps its own size and may overhang a smaller frame. The device-independent size
// matters for high-density images: 32 pixels at ratio 2 are centred as 16 points.
void drawImageCentred(QPainter& p, const QRectF& frame, const QPixmap& image) {
    if (image.isNull()) {
        return;
    }
    const QSizeF s = image.deviceIndependentSize();
    p.drawPixmap(QPointF(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2), image);
}

// Takes x as the image's left edge and centres only vertically; a null image leaves the place
// empty.
void drawImageAt(QPainter& p, double x, const QRectF& frame, const QPixmap& image) {
    if (image.isNull()) {
        return;
    }
    const QSizeF s = image.deviceIndependentSize();
    p.drawPixmap(QPointF(x, frame.center().y() - s.height() / 2), image);
}

// Values follow the member order of PushButtonStyle: fill and stroke for the normal, pressed and
// disabled states, then focus stroke, text, disabled text, font size and bold. Rows 1 and 3 differ
// only in bold.
constexpr std::array<PushButtonStyle, 4> kPushStyles{{
    {0xFFFFFF, 0xA3A3A3, 0xDFDFDF, 0xA3A3A3, 0xFFFFFF, 0xDDDDDD, kAccentColour, 0x101010, 0xD0D0D0, 14,
     false},
    {0x616161, 0x545454, 0x3E3E3E, 0x2E2E2E, 0xBFBFBF, 0xB1B1B1, kAccentColour, 0xFFFFFF, 0xABABAB, 14,
     false},
    {0x60B699, 0x36AB8B, 0x419C7D, 0x2B896F, 0xC3D4CE, 0xAECCC4, kAccentColour, 0xFFFFFF, 0xECECEC, 16, true},
    {0x616161, 0x545454, 0x3E3E3E, 0x2E2E2E, 0xBFBFBF, 0xB1B1B1, kAccentColour, 0xFFFFFF, 0xABABAB, 14, true},
}};

using ImageRow = std::array<const char*, 7>;
constexpr const char* No = nullptr;
// The row is the image set number and the column comes from imageButtonColumn: 0 and 1 normal
// off/on, 2 and 3 disabled off/on, 4 and 5 rollover off/on, 6 pressed. There is no fallback to
// another column, so a state marked No shows no image. Inserting a row would renumber the sets
// after it.
constexpr std::array<ImageRow, 22> kButtonImages{{
    {"btn_arrow_R.png", No, "btn_arrow_R_G.png", No, "btn_arrow_R_O.png", No, No},
    {"btn_arrow_L.png", No, "btn_arrow_L_G.png", No, "btn_arrow_L_O.png", No, No},
    {"btn_arrow_R.png", "btn_arrow_L.png", "btn_arrow_R_G.png", "btn_arrow_L_G.png", "btn_arrow_R_O.png",
     "btn_arrow_L_O.png", No},
    {"btn_select_all.png", No, No, No, "btn_select_all_O.png", No, "btn_select_all_C.png"},
    {"btn_select_even.png", No, No, No, "btn_select_even_O.png", No, "btn_select_even_C.png"},
    {"btn_select_odd.png", No, No, No, "btn_select_odd_O.png", No, "btn_select_odd_C.png"},
    {"btn_zoom_fit.png", No, No, No, "btn_zoom_fit_O.png", No, No},
    {"btn_grid.png", "btn_thumbnail.png", "btn_grid_G.png", "btn_thumbnail_G.png", "btn_grid_O.png",
     "btn_thumbnail_O.png", No},
    {"btn_select_prev.png", No, "btn_select_prev_G.png", No, "btn_select_prev_O.png", No, No},
    {"btn_select_next.png", No, "btn_select_next_G.png", No, "btn_select_next_O.png", No, No},
    {"panel_continue.png", "panel_continue_S.png", No, No, No, No, No},
    {"panel_delayedit.png", "panel_delayedit_S.png", No, No, No, No, No},
    {"bmp_rotL.png", No, No, No, No, No, No},
    {"bmp_rotR.png", No, No, No, No, No, No},
    {"bmp_close.png", No, No, No, "bmp_close_O.png", No, No},
    {"popup_delete.png", No, No, No, "popup_delete_O.png", No, No},
    {"btn_output_add.png", No, "btn_output_add_G.png", No, "btn_output_add_O.png", No, No},
    {"btn_output_del.png", No, "btn_output_del_G.png", No, "btn_output_del_O.png", No, No},
    {"btn_output_up.png", No, "btn_output_up_G.png", No, "btn_output_up_O.png", No, No},
    {"btn_output_down.png", No, "btn_output_down_G.png", No, "btn_output_down_O.png", No, No},
    {"btn_select_prev_G.png", No, No, No, No, No, No},
    {"btn_select_next_G.png", No, No, No, No, No, No},
}};

// An empty slot means the image could not be found. The loaded flag records that loading was
// tried, so a missing image does not start a new load at every request.
struct ImageParts {
    std::array<std::optional<QImage>, VuUI::kImagePartCount> images;
    std::vector<QImage> frames;  // part 0's frames once the spinner is set up
    bool loaded = false;
};

// Built at the first call and kept until the program ends. Nothing locks its contents, so use has
// to stay on one thread.
ImageParts& parts() {
    static ImageParts p;
    return p;
}

void ensureLoaded() {
    if (!parts().loaded) {
        VuUI::loadUIImageParts();
    }
}

}  // namespace

// Splits the number into bytes: 0xFFA200 gives red 1.0, green 162/255 = 0.635 and blue 0. Bits
// above the low 24 are ignored, and alpha has to lie between 0 and 1.
QColor colorWithDeviceRGB(uint32_t rgb, double alpha) {
    return QColor::fromRgbF(static_cast<float>(((rgb >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((rgb >> 8) & 0xFF) / 255.0),
                            static_cast<float>((rgb & 0xFF) / 255.0), static_cast<float>(alpha));
}

const PushButtonStyle& coloredPushStyle(uint32_t style) {
    return kPushStyles[style < kPushStyles.size() ? style : 0];
}

// Disabled wins over everything and returns at once. Focus is applied after pressed, so it
// replaces the pressed outline but keeps the pressed fill: style 0 with both flags gives fill
// 0xDFDFDF, stroke 0xFFA200 and text 0x101010.
ResolvedColours coloredPushColours(uint32_t flags) {
    const PushButtonStyle& s = coloredPushStyle(style(flags));
    if (flags & kDisabled) {
        return {s.fillDisabled, s.strokeDisabled, s.textDisabled};
    }
    ResolvedColours c{s.fill, s.stroke, s.text};
    if (flags & kPressed) {
        c.fill = s.fillPressed;
        c.stroke = s.strokePressed;
    }
    if (flags & kFocus) {
        c.stroke = s.strokeFocus;
    }
    return c;
}

// On and pressed share one fill, so pressing a segment that is already on changes nothing visible.
// Disabled hides on, pressed and focus alike.
ResolvedColours segmentColours(uint32_t flags) {
    if (flags & kDisabled) {
        return {0xFFFFFF, 0xDDDDDD, 0xD0D0D0};
    }
    return {(flags & (kOn | kPressed)) ? 0xDFDFDFu : 0xFFFFFFu, (flags & kFocus) ? kAccentColour : 0xA3A3A3u,
            0x101010};
}

// Tests run by priority: disabled, then pressed, then rollover. Only sets 3 to 5 have a pressed
// image, and it ignores the on state; elsewhere pressed falls through to the normal or rollover
// column. Disabled and on gives 2 + 1 = 3; rollover and on gives 4 + 1 = 5.
int imageButtonColumn(uint32_t set, uint32_t flags) {
    const int on = (flags & kOn) ? 1 : 0;
    if (flags & kDisabled) {
        return 2 + on;
    }
    if ((flags & kPressed) && set >= 3 && set <= 5) {
        return 6;
    }
    return ((flags & kRollover) ? 4 : 0) + on;
}

// The range check comes before the cast, since a negative column would turn into a huge index. The
// returned view points at a string literal and stays valid for good.
std::string_view buttonImageName(uint32_t set, int column) {
    if (set >= kButtonImages.size() || column < 0 || column > 6) {
        return {};
    }
    const char* name = kButtonImages[set][static_cast<size_t>(column)];
    return name ? std::string_view(name) : std::string_view();
}

std::vector<BackgroundStrip> backgroundStrips(const RectU& r, int type) {
    const double right = r.x + r.width;
    switch (type) {
        case 0:
        case 5:
            return {{r, 0x3E3E3E}};
        case 1:
            return {{r, 0x3E3E3E}, {{right - 1, r.y, 1, r.height}, 0x747474}};
        case 2:
            return {{r, 0x3E3E3E}, {{r.x, r.y, 1, r.height}, 0x747474}};
        case 3:
            return {{r, 0xE2E2E2}, {{right - 1, r.y, 1, r.height}, 0xF7F7F7}};
        case 4:
            return {{r, 0xF1F1F1}, {{r.x, r.y, 1, r.height}, 0xF7F7F7}};
        case 6:
            return {{r, 0x6E6E6E}};
        case 7:
            return {{r, 0x3E3E3E}, {{r.x, r.y, 2, r.height}, 0xB7B7B7}};
        case 8:
            return {{r, 0xF3F3F3}, {{r.x, r.y, 2, r.height}, 0xB7B7B7}};
        case 9:
            // A 2-point line along the top edge, over the white fill.
            return {{r, 0xFFFFFF}, {{r.x, r.y + r.height - 2, r.width, 2}, 0xACACAC}};
        case 10:
            // Only the bottom line is painted; whatever was behind the rest of the view stays
            // visible.
            return {{{r.x, r.y, r.width, 1}, 0xAEAEAE}};
        case 11:
            return {{r, 0xFFFFFF}};
        case 12:
            // The top line stops 19 points short of either side, so a view 100 wide gets a line of
            // 62.
            return {{r, 0xFFFFFF}, {{r.x + 19, r.y + r.height - 1, r.width - 38, 1}, 0xAEAEAE}};
        default:
            // Any unlisted type fills just the left half, rounded down to whole points (101 wide
            // gives 50), and adds a line along the whole bottom edge.
            return {{{r.x, r.y, std::floor(r.width / 2), r.height}, 0xF6F6F6},
                    {{r.x, r.y, r.width, 1}, 0xD8D8D8}};
    }
}

// Tags 0 to 11 are the spinner's images, 12 and 13 the two icons. Calling it again reloads every
// slot, which replaces the images behind pointers that imagePartsAtTag has already handed out.
void VuUI::loadUIImageParts() {
    ImageParts& ip = parts();
    for (int tag = 0; tag < kImagePartCount; ++tag) {
        std::string name;
        if (tag < 12) {
            name = "anim_spinnder" + std::to_string(tag) + ".png";
        } else {
            name = tag == 12 ? "general_32" : "icn_plugin";
        }
        const QPixmap pm = imageNamed(name);
        ip.images[static_cast<size_t>(tag)] =
            pm.isNull() ? std::nullopt : std::optional<QImage>(pm.toImage());
    }
    // The frames were made from the previous images, so they are dropped; setupSpinnerImage has to
    // run again after a reload.
    ip.frames.clear();
    ip.loaded = true;
}

// Loads all parts at the first valid request. The pointer refers into the shared store, so the
// caller must not delete it.
const QImage* VuUI::imagePartsAtTag(int tag) {
    if (tag < 0 || tag >= kImagePartCount) {
        return nullptr;
    }
    ensureLoaded();
    const auto& slot = parts().images[static_cast<size_t>(tag)];
    return slot ? &*slot : nullptr;
}

void VuUI::setupSpinnerImage() {
    ensureLoaded();
    ImageParts& ip = parts();
    const QImage* first = imagePartsAtTag(0);
    // Without part 0 there is no size to build frames from, and the list stays as it was. More
    // than one frame means the work has already been done.
    if (!first || ip.frames.size() > 1) {
        return;
    }
    // Part 0 sets the size of all 12 frames; a larger part is cropped and a smaller one leaves
    // white at the right and bottom.
    const QSize size = first->size();
    std::vector<QImage> frames;
    for (int tag = 0; tag < 12; ++tag) {
        QImage frame(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it must be filled before drawing. A missing part
        // then becomes a plain white frame, which keeps the count at 12 and the timing even.
        frame.fill(Qt::white);
        if (const QImage* part = imagePartsAtTag(tag)) {
            // The painter lives only in this block, so it has finished with the frame before the
            // frame is copied into the list.
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QPointF(0, 0), *part);
        }
        frames.push_back(frame);
    }
    ip.frames = std::move(frames);
}

// Empty until setupSpinnerImage has succeeded, and again after a reload.
const std::vector<QImage>& VuUI::spinnerFrames() {
    return parts().frames;
}

QColor VuUI::controlTitleColor(int type) {
    switch (type) {
        case 1:
        case 3:
            return colorWithDeviceRGB(0xFFFFFF);
        case 2:
            return colorWithDeviceRGB(0x696969);
        case 4:
            return colorWithDeviceRGB(0x101010);
        default:
            return colorWithDeviceRGB(0x000000);
    }
}

void VuUI::drawRectForView(QPainter& p, const RectU& r, int type) {
    Saved s(p);
    // Has to follow the guard, which switches antialiasing on; without it strips at fractional
    // positions would get blurred edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const BackgroundStrip& strip : backgroundStrips(r, type)) {
        p.fillRect(toQt(p, strip.rect), colorWithDeviceRGB(strip.colour));
    }
}

void VuUI::drawScrollerWithFrame(QPainter& p, const RectU& r, bool isKnob, uint32_t flags) {
    Saved s(p);
    static constexpr std::array<uint32_t, 3> kTrack{0xF7F7F7, 0xFFFFFF, 0xE9E9E9};
    const uint32_t st = style(flags);
    // The knob has one colour whatever the style; a track style above 2 uses the first entry.
    const uint32_t colour = isKnob ? 0xA4A4A4 : kTrack[st < kTrack.size() ? st : 0];
    p.fillPath(rounded(inset(toQt(p, r, flags), 0.5), 4), colorWithDeviceRGB(colour));
}

void VuUI::drawRoundedButtonWithFrame(QPainter& p, const RectU& r, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    QPainterPath oval;
    oval.addEllipse(inset(f, 1.5));
    fillStroke(p, oval, (flags & kPressed) ? 0xE5E5E5 : 0xF6F6F6,
               (flags & kFocus) ? kAccentColour : 0xCECECE);
    drawImageCentred(p, f, imageNamed("panel_edit.png"));
}

// A box whose right side narrows to a point over the last 16 points. The outline starts in the
// middle of the top edge, on a straight stretch, so the start itself needs no rounding.
void VuUI::drawArrowButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const QRectF a = inset(f, 0.5);
    const double radius = 5;
    const QPointF tip(a.right(), a.center().y());
    const QPointF pts[] = {{a.center().x(), a.top()},    a.topLeft(), a.bottomLeft(),
                           {a.right() - 16, a.bottom()}, tip,         {a.right() - 16, a.top()}};
    // Corners rounded by arcs between the midpoints of neighbouring edges.
    QPainterPath path;
    path.moveTo(pts[0]);
    const int n = 6;
    // Each step draws a line to just before the corner, then a curve to just after it with the
    // corner as control point. The modulo brings the last step back to the starting point, where
    // the neighbours lie on one line and the curve is flat.
    for (int i = 1; i <= n; ++i) {
        const QPointF corner = pts[i % n];
        const QPointF next = pts[(i + 1) % n];
        const QPointF prev = pts[i - 1];
        auto towards = [&](QPointF from, QPointF to) {
            const QPointF d = to - from;
            const double len = std::hypot(d.x(), d.y());
            // Cutting back at most half an edge keeps the curves at its two ends from overlapping:
            // an edge 8 long is cut by 4 instead of 5. The length test avoids dividing by zero
            // when two points coincide.
            return len > 0 ? from + d * std::min(radius, len / 2) / len : from;
        };
        path.lineTo(towards(corner, prev));
        path.quadTo(corner, towards(corner, next));
    }
    path.closeSubpath();
    const bool disabled = flags & kDisabled;
    const uint32_t fill = disabled ? 0xDEDEDE : (flags & kPressed) ? 0xC7C7C7 : 0xD8D8D8;
    const uint32_t stroke = disabled ? 0xC9C9C9 : (flags & kFocus) ? kAccentColour : 0x999999;
    fillStroke(p, path, fill, stroke);
    const QFont font = systemFont(15);
    const double tw = textWidth(title, font);
    // Centres the title in the width less 30, shifted by 7, which keeps it clear of the point.
    // With a 60-point title in the 94-point button that calcBestArrowButtonSizeWithTitle suggests,
    // it starts at 7 + 2 = 9. The extra point of width keeps rounding from eliding a title that
    // fits.
    drawText(p, QRectF(f.x() + 7 + (f.width() - 30 - tw) / 2, f.y(), tw + 1, f.height()), title, font,
             disabled ? 0xABABAB : 0x101010, Qt::AlignLeft);
}

void VuUI::drawColoredPushButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const PushButtonStyle& st = coloredPushStyle(style(flags));
    const ResolvedColours c = coloredPushColours(flags);
    fillStroke(p, rounded(inset(f, 0.5), 5), c.fill, c.stroke);
    const QFont font = st.bold ? boldSystemFont(st.fontSize) : systemFont(st.fontSize);
    // Image number 0 stands for no image, so set 0 cannot be shown on a push button. The title is
    // then centred over the whole button.
    const uint32_t n = imageNumber(flags);
    if (n == 0) {
        drawText(p, f, title, font, c.text, Qt::AlignHCenter);
        return;
    }
    // Always column 0: pressed, disabled and on change the button's colours but not its image.
    const QPixmap image = imageNamed(buttonImageName(n, 0));
    const double iw = image.isNull() ? 0 : image.deviceIndependentSize().width();
    drawImageAt(p, f.x() + 20, f, image);
    // The image starts 20 points in and a 10-point gap follows it, so a 16-point image puts the
    // title at 46. If the image is missing, the title starts at 30.
    const double tx = f.x() + 30 + iw;
    drawText(p, QRectF(tx, f.y(), std::max(0.0, f.right() - tx), f.height()), title, font, c.text,
             Qt::AlignLeft);
}

void VuUI::drawMenuButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const bool disabled = flags & kDisabled;
    const uint32_t fill = disabled ? 0xDEDEDE : (flags & kPressed) ? 0xC7C7C7 : 0xD8D8D8;
    const uint32_t stroke = disabled ? 0xC9C9C9 : (flags & kFocus) ? kAccentColour : 0x999999;
    fillStroke(p, rounded(inset(f, 0.5), 5), fill, stroke);
    const QPixmap plus = imageNamed("btn_create_plus");
    const QPixmap drop = imageNamed("btn_create_drop");
    drawImageAt(p, f.x() + 12, f, plus);
    drawImageAt(p, f.right() - 23, f, drop);
    // The title is centred between the two images, not in the button: at width 200 with a 16-point
    // plus image it has the stretch from 38 to 167. Clamping the width at 0 covers buttons too
    // narrow for both.
    const double left = f.x() + 12 + (plus.isNull() ? 0 : plus.deviceIndependentSize().width()) + 10;
    const double right = f.right() - 23 - 10;
    drawText(p, QRectF(left, f.y(), std::max(0.0, right - left), f.height()), title, systemFont(15),
             disabled ? 0xABABAB : 0x101010, Qt::AlignHCenter);
}

void VuUI::drawImageButtonWithFrame(QPainter& p, const RectU& r, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const uint32_t set = style(flags);
    const std::string_view name = buttonImageName(set, imageButtonColumn(set, flags));
    if (!name.empty()) {
        drawImageCentred(p, f, imageNamed(name));
    }
    // Drawn even when the state has no image, so keyboard focus stays visible.
    if (flags & kFocus) {
        p.setPen(QPen(colorWithDeviceRGB(kAccentColour), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(inset(f, 2));
    }
}

void VuUI::drawPreviewButtonWithFrame(QPainter& p, const RectU& r, const QImage& image, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    p.fillRect(inset(f, 0.5), colorWithDeviceRGB((flags & kOn) ? 0xE2E2E2 : 0xFFFFFF));
    if (!image.isNull() && f.width() > 0 && f.height() > 0) {
        // Scales up as well as down, keeping proportions: a 200 x 100 image in a 100 x 100 frame
        // becomes 100 x 50, with 25 points free above and below.
        const QSizeF fit = QSizeF(image.size()).scaled(f.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(f.center().x() - fit.width() / 2, f.center().y() - fit.height() / 2, fit.width(),
                           fit.height()),
                    image);
    }
    p.setBrush(Qt::NoBrush);
    // The border comes after the image, which may reach the frame's edge and would cover it. On
    // takes precedence over focus; both use the accent colour and differ in line width, 2 against
    // 1.
    if (flags & kOn) {
        p.setPen(QPen(colorWithDeviceRGB(kAccentColour), 2.0));
        p.drawRect(inset(f, 1));
    } else if (flags & kFocus) {
        p.setPen(QPen(colorWithDeviceRGB(kAccentColour), 1.0));
        p.drawRect(inset(f, 0.5));
    }
}

// Paints only the title and the focus border; the first 36 points are kept free of text. Disabled
// halves the title's opacity instead of choosing another colour.
void VuUI::drawTriangleButtonWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    drawText(p, QRectF(f.x() + 36, f.y(), std::max(0.0, f.width() - 36), f.height()), title, systemFont(14),
             0x101010, Qt::AlignLeft, (flags & kDisabled) ? 0.5 : 1.0);
    if (flags & kFocus) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colorWithDeviceRGB(kAccentColour), 1.0));
        p.drawRect(inset(f, 0.5));
    }
}

// Two discs, the smaller laid over the larger, leave a ring 4 points wide. Style 1 swaps light and
// dark and looks the same when disabled.
void VuUI::drawSliderKnobWithFrame(QPainter& p, const RectU& r, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const bool style1 = style(flags) == 1;
    const uint32_t ring = style1 ? 0x3E3E3E : 0xFFFFFF;
    const uint32_t centre = style1 ? 0xFFFFFF : (flags & kDisabled) ? 0x999999 : 0x333333;
    p.setPen(Qt::NoPen);
    p.setBrush(colorWithDeviceRGB(ring));
    p.drawEllipse(inset(f, 0.5));
    p.setBrush(colorWithDeviceRGB(centre));
    p.drawEllipse(inset(f, 4.5));
    if (flags & kFocus) {
        // Without clearing the brush, the focus ellipse would be filled and hide the centre.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colorWithDeviceRGB(kAccentColour), 1.0));
        p.drawEllipse(inset(f, 1.5));
    }
}

void VuUI::drawSliderBarWithFrame(QPainter& p, const RectU& r, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const bool style1 = style(flags) == 1;
    const uint32_t bar = style1 ? 0xFFFFFF : (flags & kDisabled) ? 0x999999 : 0x333333;
    // A 2-point line through the vertical middle, 14 points short of either end: a 100-point
    // slider gets 72. The frame has to be wider than 28.
    p.fillRect(QRectF(f.x() + 14, f.center().y() - 1, f.width() - 28, 2), colorWithDeviceRGB(bar));
}

void VuUI::drawSegmentWithFrame(QPainter& p, const RectU& r, const QString& title, uint32_t flags) {
    Saved s(p);
    const QRectF f = toQt(p, r, flags);
    const bool first = flags & kFirstSegment;
    // If both end flags are set, the first one wins, so only the left corners are rounded.
    const bool last = (flags & kLastSegment) && !first;
    // A middle segment is inset only at top and bottom and keeps its full width, so it reaches its
    // neighbours without a gap.
    const QRectF a = (first || last) ? inset(f, 0.5) : f.adjusted(0, 0.5, 0, -0.5);
    QPainterPath path;
    if (first || last) {
        // A rounded rectangle with the far side's corners squared off by a plain one.
        const double radius = 5;
        path.addRoundedRect(a, radius, radius);
        const QRectF square = first ? QRectF(a.center().x(), a.top(), a.width() / 2, a.height())
                                    : QRectF(a.left(), a.top(), a.width() / 2, a.height());
        QPainterPath sq;
        sq.addRect(square);
        // The union gives one outline. Stroking the two shapes separately would leave a line down
        // the middle of the segment.
        path = path.united(sq);
    } else {
        path.addRect(a);
    }
    const ResolvedColours c = segmentColours(flags);
    fillStroke(p, path, c.fill, c.stroke);
    drawText(p, f, title, systemFont(12), c.text, Qt::AlignHCenter);
}

// There is no outline, so the rectangle is filled to its full size without the half-point inset
// used elsewhere.
void VuUI::drawSettingTitleWithFrame(QPainter& p, const RectU& r, const QString& title, bool isRounded) {
    Saved s(p);
    const QRectF f = toQt(p, r);
    QPainterPath path;
    if (isRounded) {
        // Rounded on the minimum-y edge: the bottom one on screen.
        path.addRoundedRect(f, 3, 3);
        QPainterPath top;
        top.addRect(QRectF(f.x(), f.y(), f.width(), f.height() / 2));
        path = path.united(top);
    } else {
        path.addRect(f);
    }
    p.fillPath(path, colorWithDeviceRGB(0x747474));
    drawText(p, QRectF(f.x() + 15, f.y(), std::max(0.0, f.width() - 15), f.height()), title,
             boldSystemFont(14), 0xFFFFFF, Qt::AlignLeft);
}

// The border is not stroked: a smaller grey shape over the white one leaves 3 points of white
// around it.
void VuUI::drawAlertContentView(QPainter& p, const RectU& r) {
    Saved s(p);
    const QRectF f = toQt(p, r);
    p.fillPath(rounded(f, 5), colorWithDeviceRGB(0xFFFFFF));
    p.fillPath(rounded(inset(f, 3), 5), colorWithDeviceRGB(0xEBEBEB));
}

// The same layering as the alert view, with a 1-point grey border around white.
void VuUI::drawPanelContentView(QPainter& p, const RectU& r) {
    Saved s(p);
    const QRectF f = toQt(p, r);
    p.fillPath(rounded(f, 5), colorWithDeviceRGB(0x959595));
    p.fillPath(rounded(inset(f, 1), 5), colorWithDeviceRGB(0xFFFFFF));
}

// Measures with the 15-point font that drawArrowButtonWithFrame uses, so the two have to change
// together.
SizeU VuUI::calcBestArrowButtonSizeWithTitle(const QString& title) {
    return {textWidth(title, systemFont(15)) + 4 + 30, 29};
}

// A minimum of 0 or less means none. Text 60 wide needs 70: a minimum of 80 gives 80, a minimum of
// 50 still gives 70.
SizeU VuUI::calcColoredPushButtonButtonSizeWithTitle(const QString& title, double minSize) {
    const double w = textWidth(title, systemFont(15)) + 10;
    return {(minSize > 0 && minSize > w) ? minSize : w, 36};
}

// Adds 72 to the text. drawMenuButtonWithFrame spends 22 points around the plus image and 33 at
// the right, so a plus image up to 17 wide leaves the title whole.
SizeU VuUI::calcMenuButtonButtonSizeWithTitle(const QString& title) {
    return {textWidth(title, systemFont(15)) + 4 + 68, 29};
}

namespace {
// Reads the frame back and changes only its width. It measures once with the field's current font,
// so it has to be called again after the text or font changes.
void setWidthForText(QWidget* field, const QString& text) {
    RectU frame = ViewFrames::frame(field);
    frame.width = QFontMetricsF(field->font()).horizontalAdvance(text) + 6;
    ViewFrames::setFrame(field, frame);
}
}  // namespace

// Two overloads are needed because text() belongs to each class separately and not to QWidget. The
// field must not be null.
void setBestWidth(QLabel* field) {
    setWidthForText(field, field->text());
}
void setBestWidth(QLineEdit* field) {
    setWidthForText(field, field->text());
}

}  // namespace ztq
