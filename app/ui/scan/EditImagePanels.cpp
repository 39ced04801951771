/*
 * Creates the widgets of three stacked-up edit panels and lays them out at fixed positions, with y
 * counted upwards from the bottom of each parent. Small factory helpers each create one kind of
 * control, hand it to its Qt parent for ownership and pass it through a common placing step that
 * sets frame, resize mask and tag. A shared panel builder makes the shell of header, open button
 * and content, and the main function then fills the three contents. No signals are connected here,
 * so behaviour has to be attached through the tags and the outlets left in the views structure.
 */
#include "EditImagePanels.h"

#include <QLabel>
#include <QRadioButton>

#include <cmath>

#include <memory>
#include <string_view>

#include "VuButtons.h"
#include "VuFilteredFields.h"
#include "VuUI.h"
#include "VuViews.h"
#include "uikit/Autoresize.h"
#include "uikit/UiResources.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace ztq;

constexpr double kWidth = 320;
constexpr double kRowH = 28;
constexpr double kProcContentH = 290;
// This area sits at y 44 in the 290-high content and so ends at 244, clear of the mode control,
// whose top edge is at 282.
constexpr double kProcSubH = 200;
// Three samples and two gaps take 3 * 92 + 2 * 6 = 288, which is the panel width less a 16 margin
// on both sides. Three rows take 3 * 66 = 198 of the 200 available, so a larger sample or gap
// overflows the grid.
constexpr double kSampleW = 92;
constexpr double kSampleH = 60;
constexpr double kSampleGap = 6;

// Returns the view it was given, so creation and placing fit in one expression. A negative tag
// means the view stays untagged, while 0 would be set as a real tag.
template <class V>
V* at(V* view, int tag, const RectU& frame, unsigned mask = kViewMinYMargin) {
    ViewFrames::setFrame(view, frame);
    ViewFrames::setAutoresizingMask(view, mask);
    if (tag >= 0) {
        setTag(view, tag);
    }
    return view;
}

QLabel* label(QWidget* parent, int tag, std::string_view key, const RectU& frame, bool titleColour = false) {
    auto* l = at(new QLabel(localizedText(key), parent), tag, frame);
    if (titleColour) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, VuUI::controlTitleColor(4));
        l->setPalette(pal);
    }
    return l;
}

VuButton* button(QWidget* parent, int tag, std::string_view key, const RectU& frame) {
    auto* b = at(new VuButton(std::make_unique<VuColoredPushButtonCell>(), parent), tag, frame);
    b->setText(localizedText(key));
    return b;
}

// The limits cover characters and length; no numeric range is set here. A length of 4 has room for
// "-100", the longest text the -100 to 100 sliders need.
VU_FTextField* field(QWidget* parent, int tag, const char* chars, int length, const RectU& frame) {
    auto* f = at(new VU_FTextField(parent), tag, frame);
    f->setValidCharsInString(QString::fromLatin1(chars));
    f->setValidLength(length);
    f->setAlignment(Qt::AlignRight);
    return f;
}

// A slider from `minimum` to `maximum` in steps of 1 / `scale`, the arrow keys moving it by
// `step`; its "valueScale" tells the page editor how its integer value reads.
VuSlider* slider(QWidget* parent, int tag, double minimum, double maximum, int scale, double step,
                 const RectU& frame) {
    auto* s = at(new VuSlider(parent), tag, frame);
    s->setOrientation(Qt::Horizontal);
    // Qt sliders hold integers, so real limits are multiplied by the scale: -10 to 10 at scale 100
    // becomes -1000 to 1000, and a step of 0.1 becomes 10. Rounding keeps a product just under a
    // whole number from being cut down by the conversion.
    s->setRange(int(std::lround(minimum * scale)), int(std::lround(maximum * scale)));
    s->setAltIncrementValue(int(std::lround(step * scale)));
    s->setProperty("valueScale", scale);
    return s;
}

// The gray and black-and-white choice: one at a time, kept by the page editor.
QRadioButton* radio(QWidget* parent, int tag, std::string_view key, const RectU& frame) {
    auto* r = at(new QRadioButton(localizedText(key), parent), tag, frame);
    // Qt would otherwise group radio buttons of one parent and keep a checked one checked; with
    // that off, both can be clear and code must uncheck the other one.
    r->setAutoExclusive(false);
    return r;
}

// A panel `contentH` high when open: the header at its top, the content below it.
EditPanelViews panel(QWidget* sub, int openTag, std::string_view openKey, double contentH) {
    EditPanelViews p;
    const double header = kEditPanelHeaderHeight;
    auto* shrink = new EditImage_ShrinkView(sub);
    // The extra 1 is the gap between content and header: a content of 290 gives 36 + 1 + 290 =
    // 327.
    ViewFrames::setFrame(shrink, {0, 0, kWidth, header + 1 + contentH});
    ViewFrames::setAutoresizingMask(shrink, kViewWidthSizable | kViewMinYMargin);
    p.shrink = shrink;
    // The back view and the header share this frame. The back view is created first because later
    // siblings stack above earlier ones, which keeps it behind the button.
    const RectU headerFrame{0, contentH + 1, kWidth, header};
    p.headerBack =
        at(new EditImage_Header_BackView(shrink), -1, headerFrame, kViewWidthSizable | kViewMinYMargin);
    p.header = at(new QWidget(shrink), -1, headerFrame, kViewWidthSizable | kViewMinYMargin);
    auto* open = at(new VuButton(std::make_unique<VuColoredPushButtonCell>(), p.header), openTag,
                    {8, 4, kWidth - 16, header - 8}, kViewWidthSizable);
    open->setText(localizedText(openKey));
    open->setCheckable(true);
    p.openButton = open;
    p.content = at(new EditImage_ContentView(shrink), -1, {0, 0, kWidth, contentH},
                   kViewWidthSizable | kViewMinYMargin);
    return p;
}

}  // namespace

// Needs `v.subView` set beforehand, as it becomes the parent of the panels. They all start at the
// origin of that view, so stacking them is left to the caller. A second call would add a second
// set of widgets.
void makeEditImagePanels(EditImageViews& v) {
    QWidget* sub = v.subView;

    // --- processing: the sample grid or the manual controls above revert and done
    EditPanelViews proc = panel(sub, 4100, "Image_ImageProc_Open_Btn", kProcContentH);
    QWidget* c = proc.content;
    auto* mode =
        at(new VuSegmentedControl(c), 4101,
           {0, kProcContentH - 8 - VuSegmentedCell::kControlHeight, 240, VuSegmentedCell::kControlHeight});
    mode->setSegments({{localizedText("Image_ImageProc_Typical"), 0, true, true},
                       {localizedText("Image_ImageProc_Custom"), 0, true, false}});
    // The frame is read back after the segments are set, so the centring uses the width the
    // control has by then; 240 gives floor(80 / 2) = 40.
    RectU mf = ViewFrames::frame(mode);
    mf.x = std::floor((kWidth - mf.width) / 2);  // two equal segments
    ViewFrames::setFrame(mode, mf);
    v.procMode = mode;
    v.procSubView = at(new QWidget(c), -1, {0, 44, kWidth, kProcSubH});

    // Samples 0-8 in rows from the top: colour, gray, black and white; columns by brightness.
    QWidget* typical = new QWidget(v.procSubView);
    ViewFrames::setFrame(typical, {0, 0, kWidth, kProcSubH});
    for (int sample = 0; sample < 9; ++sample) {
        const int row = sample / 3;
        const int col = sample % 3;
        // The row is subtracted from the height because y runs upwards. Sample 4 is row 1, column
        // 1: x = 16 + 98 = 114 and y = 200 - 132 = 68.
        const RectU frame{16 + col * (kSampleW + kSampleGap), kProcSubH - (row + 1) * (kSampleH + kSampleGap),
                          kSampleW, kSampleH};
        auto* b = at(new VuButton(std::make_unique<VuPreviewButtonCell>(), typical), 4110 + sample, frame);
        b->setCheckable(true);
    }
    v.procTypicalView = typical;

    QWidget* custom = new QWidget(v.procSubView);
    ViewFrames::setFrame(custom, {0, 0, kWidth, kProcSubH});
    // Both views fill the same frame, so one has to be hidden; the panel starts on the samples. An
    // explicit hide also survives the parent being shown later.
    custom->hide();
    label(custom, 4121, "Image_ImageProc_Brightness", {16, 170, 120, 20}, true);
    field(custom, 4122, "-1234567890", 4, {250, 170, 54, 22});
    slider(custom, 4123, -100, 100, 1, 1, {16, 138, kWidth - 32, kRowH});
    label(custom, 4131, "Image_ImageProc_Contrast", {16, 108, 120, 20}, true);
    field(custom, 4132, "-1234567890", 4, {250, 108, 54, 22});
    slider(custom, 4133, -100, 100, 1, 1, {16, 76, kWidth - 32, kRowH});
    radio(custom, 4140, "Image_ImageProc_Gray", {16, 30, 138, kRowH});
    radio(custom, 4141, "Image_ImageProc_BW", {166, 30, 138, kRowH});
    v.procCustomView = custom;
    // These two belong to the content and not to the swapped views, so they stay in place in both
    // modes.
    button(c, 4102, "Image_ImageProc_Revert", {16, 8, 138, kRowH});
    button(c, 4103, "Image_ImageProc_Done", {166, 8, 138, kRowH});

    // --- transform
    EditPanelViews tr = panel(sub, 4200, "Image_Transform_Open_Btn", 190);
    c = tr.content;
    label(c, 4211, "Image_Transform_Straighten", {16, 160, 140, 20}, true);
    // The angle is split over two fields: three characters fit "-10", and the single digit beside
    // them matches the slider's steps of a tenth.
    field(c, 4212, "-1234567890", 3, {220, 160, 40, 22});
    field(c, 4214, "1234567890", 1, {266, 160, 30, 22});
    slider(c, 4215, -10, 10, kAngleSliderScale, 0.1, {16, 130, kWidth - 32, kRowH});
    label(c, 4221, "Image_Transform_Trimming", {16, 104, 140, 20}, true);
    label(c, 4222, "Image_Transform_Trimming_W", {16, 78, 24, 20});
    // No minus sign is accepted, and three digits are enough for the slider's maximum of 100.
    field(c, 4223, "1234567890", 3, {220, 78, 50, 22});
    label(c, 4224, "Image_Transform_Trimming_Unit", {276, 78, 30, 20});
    slider(c, 4225, 0, 100, 1, 1, {40, 78, 170, kRowH});
    label(c, 4226, "Image_Transform_Trimming_H", {16, 48, 24, 20});
    field(c, 4227, "1234567890", 3, {220, 48, 50, 22});
    label(c, 4228, "Image_Transform_Trimming_Unit", {276, 48, 30, 20});
    slider(c, 4229, 0, 100, 1, 1, {40, 48, 170, kRowH});
    button(c, 4230, "Image_Transform_Revert", {16, 8, 138, kRowH});
    button(c, 4231, "Image_Transform_Done", {166, 8, 138, kRowH});

    // --- rotate
    EditPanelViews rot = panel(sub, 4300, "Image_Rotate_Open_Btn", 48);
    c = rot.content;
    button(c, 4310, "Image_Rotate_Left", {16, 10, 138, kRowH});
    button(c, 4311, "Image_Rotate_Right", {166, 10, 138, kRowH});

    // The order processing, transform, rotate is what readers of `panels` index by. The structures
    // are copied, but they refer to the same widgets, which their Qt parents own.
    v.panels = {proc, tr, rot};
}

}  // namespace qmk
