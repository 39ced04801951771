#include "EditImagePanels.h"

#include <QLabel>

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

VU_FTextField* field(QWidget* parent, int tag, const char* chars, int length, const RectU& frame) {
    auto* f = at(new VU_FTextField(parent), tag, frame);
    f->setValidCharsInString(QString::fromLatin1(chars));
    f->setValidLength(length);
    f->setAlignment(Qt::AlignRight);
    return f;
}

VuSlider* slider(QWidget* parent, int tag, int alt, const RectU& frame) {
    auto* s = at(new VuSlider(parent), tag, frame);
    s->setOrientation(Qt::Horizontal);
    s->setAltIncrementValue(alt);
    return s;
}

// A panel `contentH` high when open: the header at its top, the content below it.
EditPanelViews panel(QWidget* sub, int openTag, std::string_view openKey, double contentH) {
    EditPanelViews p;
    const double header = kEditPanelHeaderHeight;
    auto* shrink = new EditImage_ShrinkView(sub);
    ViewFrames::setFrame(shrink, {0, 0, kWidth, header + 1 + contentH});
    ViewFrames::setAutoresizingMask(shrink, kViewWidthSizable | kViewMinYMargin);
    p.shrink = shrink;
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

void makeEditImagePanels(EditImageViews& v) {
    QWidget* sub = v.subView;

    // --- processing
    EditPanelViews proc = panel(sub, 4100, "Image_ImageProc_Open_Btn", 200);
    QWidget* c = proc.content;
    auto* mode = at(new VuSegmentedControl(c), 4101, {0, 160, 240, VuSegmentedCell::kControlHeight});
    mode->setSegments({{localizedText("Image_ImageProc_Typical"), 0, true, true},
                       {localizedText("Image_ImageProc_Custom"), 0, true, false}});
    RectU mf = ViewFrames::frame(mode);
    mf.x = std::floor((kWidth - mf.width) / 2);  // two equal segments
    ViewFrames::setFrame(mode, mf);
    v.procMode = mode;
    v.procSubView = at(new QWidget(c), -1, {0, 44, kWidth, 110});
    QWidget* typical = new QWidget;
    ViewFrames::setFrame(typical, {0, 0, kWidth, 110});
    label(typical, 4121, "Image_ImageProc_Brightness", {16, 78, 120, 20}, true);
    field(typical, 4122, "-1234567890", 4, {250, 78, 54, 22});
    slider(typical, 4123, 1, {16, 50, kWidth - 32, kRowH});
    label(typical, 4131, "Image_ImageProc_Contrast", {16, 28, 120, 20}, true);
    field(typical, 4132, "-1234567890", 4, {250, 28, 54, 22});
    slider(typical, 4133, 1, {16, 0, kWidth - 32, kRowH});
    button(typical, 4140, "Image_ImageProc_Gray", {16, 0, 138, kRowH})->hide();
    button(typical, 4141, "Image_ImageProc_BW", {166, 0, 138, kRowH})->hide();
    v.procTypicalView = typical;
    button(c, 4102, "Image_ImageProc_Revert", {16, 8, 138, kRowH});
    button(c, 4103, "Image_ImageProc_Done", {166, 8, 138, kRowH});

    // --- transform
    EditPanelViews tr = panel(sub, 4200, "Image_Transform_Open_Btn", 190);
    c = tr.content;
    label(c, 4211, "Image_Transform_Straighten", {16, 160, 140, 20}, true);
    field(c, 4212, "-1234567890", 3, {220, 160, 40, 22});
    field(c, 4214, "1234567890", 1, {266, 160, 30, 22});
    slider(c, 4215, 1, {16, 130, kWidth - 32, kRowH});
    label(c, 4221, "Image_Transform_Trimming", {16, 104, 140, 20}, true);
    label(c, 4222, "Image_Transform_Trimming_W", {16, 78, 24, 20});
    field(c, 4223, "1234567890", 3, {220, 78, 50, 22});
    label(c, 4224, "Image_Transform_Trimming_Unit", {276, 78, 30, 20});
    slider(c, 4225, 1, {40, 78, 170, kRowH});
    label(c, 4226, "Image_Transform_Trimming_H", {16, 48, 24, 20});
    field(c, 4227, "1234567890", 3, {220, 48, 50, 22});
    label(c, 4228, "Image_Transform_Trimming_Unit", {276, 48, 30, 20});
    slider(c, 4229, 1, {40, 48, 170, kRowH});
    button(c, 4230, "Image_Transform_Revert", {16, 8, 138, kRowH});
    button(c, 4231, "Image_Transform_Done", {166, 8, 138, kRowH});

    // --- rotate
    EditPanelViews rot = panel(sub, 4300, "Image_Rotate_Open_Btn", 48);
    c = rot.content;
    button(c, 4310, "Image_Rotate_Left", {16, 10, 138, kRowH});
    button(c, 4311, "Image_Rotate_Right", {166, 10, 138, kRowH});

    v.panels = {proc, tr, rot};
}

}  // namespace qmk
