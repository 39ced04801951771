// The page editor's edit mode: opening and closing the three panels, the controls and
// their value rules, the live preview, revert and cancel. Main thread only.
#include <QImage>
#include <QPainter>
#include <QSignalBlocker>
#include <QSize>
#include <QVariant>

#include <cmath>
#include <exception>

#include "AppMainCntlr.h"
#include "AppMainCntlrActionEditImage.h"
#include "EditImageValueRules.h"
#include "MainWindowServices.h"
#include "VU_Message.h"

namespace qmk {

namespace {

using Rules = EditImageValueRules;

constexpr int kPanelCount = 3;
// Indexed by panel number, the same number the window's isEditPanelShown() takes, so the order
// here must match the three panel constants below.
constexpr int kOpenButtonTags[kPanelCount] = {4100, 4200, 4300};  // processing, transform, rotate
constexpr int kProcessingPanel = 0;
constexpr int kTransformPanel = 1;
constexpr int kRotatePanel = 2;
constexpr int kModeSelectorTag = 4101;
constexpr int kProcRevertTag = 4102;
constexpr int kProcDoneTag = 4103;
// The nine sample buttons have consecutive tags from here on. Adding a sample number gives its
// button, and subtracting this from a button's tag gives the sample back.
constexpr int kFirstSampleTag = Rules::kFirstSampleTag;
constexpr int kSampleCount = 9;
constexpr int kBriFieldTag = 4122;
constexpr int kBriSliderTag = 4123;
constexpr int kContFieldTag = 4132;
constexpr int kContSliderTag = 4133;
constexpr int kGrayTag = 4140;
constexpr int kBWTag = 4141;
constexpr int kWholeDegreeTag = 4212;
constexpr int kTenthsTag = 4214;
constexpr int kAngleSliderTag = 4215;
constexpr int kCropWidthFieldTag = 4223;
constexpr int kCropWidthSliderTag = 4225;
constexpr int kCropHeightFieldTag = 4227;
constexpr int kCropHeightSliderTag = 4229;
constexpr int kTransRevertTag = 4230;
constexpr int kTransDoneTag = 4231;
constexpr int kRotateLeftTag = 4310;
constexpr int kRotateRightTag = Rules::kRotateRightTag;
constexpr int kRevertOriginTag = 4020;

MainWindowServices* window() {
    return MainWindowServices::current();
}

// Null when there is no main window or it has no such control. The setters below skip a null
// control, so callers needn't check whether a panel's controls exist.
QObject* control(int tag) {
    MainWindowServices* w = window();
    return w != nullptr ? w->scanScreenControl(tag) : nullptr;
}

// 0 stands for no sender or no tag, and callers treat it as no particular control.
int tagOf(const QObject* sender) {
    const QVariant tag = sender != nullptr ? sender->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : 0;
}

// Set with the control's signals blocked: a value the editor sets is never the user's.
void setProperty(int tag, const char* name, const QVariant& value) {
    if (QObject* c = control(tag)) {
        const QSignalBlocker block(c);
        c->setProperty(name, value);
    }
}

void setText(int tag, const std::string& text) {
    setProperty(tag, "text", QString::fromStdString(text));
}

std::string textOf(const QObject* c) {
    return c != nullptr ? c->property("text").toString().toStdString() : std::string();
}

// How many slider steps make one unit of the real value. A missing scale counts as 1, and so does
// zero or a negative one, because valueOf() divides by it.
double valueScale(const QObject* slider) {
    const QVariant scale = slider->property("valueScale");
    const double s = scale.isValid() ? scale.toDouble() : 1.0;
    return s > 0 ? s : 1.0;
}

void setSliderValue(int tag, double value) {
    if (QObject* c = control(tag)) {
        const QSignalBlocker block(c);
        // Rounded, since a cast alone would cut a product that falls just short: at a scale of
        // 100, 0.29 becomes 28.999..., which must be stored as 29 and not 28.
        c->setProperty("value", static_cast<int>(std::lround(value * valueScale(c))));
    }
}

// Decides how valueOf() reads a control. A slider left out of this list would be read through its
// "text" property, so a new slider has to be added here.
bool isSliderTag(int tag) {
    return tag == kBriSliderTag || tag == kContSliderTag || tag == kAngleSliderTag ||
           tag == kCropWidthSliderTag || tag == kCropHeightSliderTag;
}

// A slider's value, or a field's text read as a number.
double valueOf(const QObject* sender) {
    if (sender == nullptr) {
        return 0;
    }
    if (isSliderTag(tagOf(sender))) {
        return sender->property("value").toDouble() / valueScale(sender);
    }
    return Rules::floatValue(textOf(sender));
}

ztq::RectU rectOf(const CropRatio& c) {
    return {c.x, c.y, c.width, c.height};
}

CropRatio cropOf(const ztq::RectU& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

// Call it only from within a catch block; elsewhere std::current_exception() is null.
void showError() {
    VU_Message::showErrorPanel(std::current_exception());
}

}  // namespace

// ------------------------------------------------------------------ opening and closing

bool AppMainCntlrActionEditImage::isEditingImage() const {
    // The window is asked each time, so there is no flag here that has to be kept in step with the
    // panels.
    const MainWindowServices* w = window();
    if (w == nullptr) {
        return false;
    }
    for (int panel = 0; panel < kPanelCount; ++panel) {
        if (w->isEditPanelShown(panel)) {
            return true;
        }
    }
    return false;
}

void AppMainCntlrActionEditImage::startEndEditImage(QObject* sender) {
    const auto& list = mCntlr.preImageModel_List();
    if (!list || list->empty()) {
        return;
    }
    if (AppMainCntlr::isValidAnimation()) {
        startOrEndEditImage(sender);
        if (MainWindowServices* w = window()) {
            w->updateEditImageViews(sender, true);
        }
        return;
    }
    // Too soon after the last animation: the click is taken back.
    if (sender != nullptr) {
        // The button has already flipped when the click arrives, so inverting it restores the
        // earlier state. The blocker keeps this from arriving as another click.
        const QSignalBlocker block(sender);
        sender->setProperty("checked", !sender->property("checked").toBool());
    }
}

// A sender asks for the panel whose button it is, and only while checked; an unchecked button asks
// for none, which closes the mode. Without a sender the panels now shown are set up again. In each
// case the running edit is dropped first, so moving from one panel to another starts with a new
// edit model.
void AppMainCntlrActionEditImage::startOrEndEditImage(QObject* sender) {
    MainWindowServices* w = window();
    bool requested[kPanelCount] = {false, false, false};
    bool any = false;
    if (sender != nullptr) {
        const int tag = tagOf(sender);
        for (int panel = 0; panel < kPanelCount; ++panel) {
            if (tag == kOpenButtonTags[panel] && sender->property("checked").toBool()) {
                requested[panel] = any = true;
            }
        }
    } else if (w != nullptr) {
        for (int panel = 0; panel < kPanelCount; ++panel) {
            requested[panel] = w->isEditPanelShown(panel);
            any = any || requested[panel];
        }
    }
    // Has to come before the copies are taken below. It puts the unedited pictures back, so the
    // new copies don't pick up the look of an edit that was never applied.
    revertEditingImage();
    if (!any || w == nullptr) {
        return;
    }
    // Stands before the preview is copied below, so that a picture made here is the one the edit
    // starts from.
    if (mCntlr.previewScale() == 1.0f) {
        w->createPreviewImage(mCntlr.preDisplayIndex(), false);
    }
    const auto& list = mCntlr.preImageModel_List();
    const int index = mCntlr.preDisplayIndex();
    // With an index outside the list the panel model stays null, as the revert above left it, and
    // hasEditTarget() then turns the controls' actions away.
    if (list && index >= 0 && static_cast<std::size_t>(index) < list->size()) {
        mCntlr.setPreImagePanelModel((*list)[static_cast<std::size_t>(index)]);
    }
    mCntlr.setEditImageInfoModel(std::make_shared<EditImageInfoModel>());
    // Deep copies of the preview and the thumbnail. Processing renders start from the first,
    // straightening turns the second, and both revert and cancel put them back, so they must stay
    // unchanged while the edit is open.
    mCntlr.setRevertPreviewImage(w->previewImage().copy());
    const std::shared_ptr<PanelModel>& item = mCntlr.preImagePanelModel();
    mCntlr.setRevertPreThumbImage(item ? item->dispImage().copy() : QImage());

    if (requested[kProcessingPanel]) {
        // Needs the thumbnail copy and the edit model from above: it draws the sample pictures
        // from the one and stores the starting sample in the other.
        setUpProcSampleBtn(mCntlr.revertPreThumbImage());
        // Only a click on the button goes back to the first segment. When the shown panels are set
        // up again, the selector keeps the mode the user had chosen.
        if (sender != nullptr) {
            setProperty(kModeSelectorTag, "selectedSegment", 0);
        }
        changeImageProcMode(control(kModeSelectorTag));
        resetProcessingControls();
    }
    if (requested[kTransformPanel]) {
        resetTransformControls();
    }
    // The transform mode starts the preview's angle at 0 and its crop at the whole page.
    w->setPreviewEditModes(requested[kProcessingPanel], requested[kTransformPanel], requested[kRotatePanel]);
}

// Ends an edit without applying it. The pictures go back before the copies are cleared, as they
// are the only source for it. With no edit open the copies are null and the picture steps are
// skipped, so startOrEndEditImage() can call this every time.
void AppMainCntlrActionEditImage::revertEditingImage() {
    if (MainWindowServices* w = window()) {
        if (!mCntlr.revertPreviewImage().isNull()) {
            w->setPreviewImage(mCntlr.revertPreviewImage());
        }
        if (const std::shared_ptr<PanelModel>& item = mCntlr.preImagePanelModel();
            item && !mCntlr.revertPreThumbImage().isNull()) {
            item->setDispImage(mCntlr.revertPreThumbImage());
        }
        w->setPreviewEditModes(false, false, false);
        w->redrawPreview();
        w->reloadPageStrip();
    }
    mCntlr.setEditImageInfoModel(nullptr);
    mCntlr.setPreImagePanelModel(nullptr);
    mCntlr.setRevertPreviewImage({});
    mCntlr.setRevertPreThumbImage({});
}

void AppMainCntlrActionEditImage::cancelEditingImage() {
    MainWindowServices* w = window();
    if (w == nullptr || !isEditingImage()) {
        return;
    }
    // Closing is done as if the user had unchecked the open button of the first panel shown. The
    // button is unchecked with its signals blocked and handed straight to startOrEndEditImage(),
    // which bypasses the animation check in startEndEditImage(): a cancel is never refused for
    // coming too soon.
    QObject* button = nullptr;
    for (int panel = 0; panel < kPanelCount && button == nullptr; ++panel) {
        if (w->isEditPanelShown(panel)) {
            button = control(kOpenButtonTags[panel]);
        }
    }
    if (button == nullptr) {
        return;
    }
    {
        const QSignalBlocker block(button);
        button->setProperty("checked", false);
    }
    startOrEndEditImage(button);
    w->updateEditImageViews(button, false);
}

// ------------------------------------------------------------------ processing panel

int AppMainCntlrActionEditImage::curPreDispImageBpp() const {
    const std::shared_ptr<ImageInfoModel> page = mCntlr.imgInfoAtIndex(mCntlr.preDisplayIndex());
    return Rules::effectiveDepth(page.get());
}

void AppMainCntlrActionEditImage::setUpProcSampleBtn(const QImage& thumbnail) {
    if (thumbnail.isNull()) {
        return;
    }
    // All nine are hidden first and only those the grid names are shown again, so none stays
    // visible from a page of another depth. A page of depth 1 shows none.
    for (int sample = 0; sample < kSampleCount; ++sample) {
        setProperty(kFirstSampleTag + sample, "visible", false);
    }
    const int depth = curPreDispImageBpp();
    const Rules::SampleGrid grid = Rules::sampleGrid(depth);
    try {
        if (depth > 1) {
            const QObject* first = control(kFirstSampleTag);
            const QSize button = first != nullptr ? first->property("size").toSize() : QSize();
            const std::optional<PageBitmap> source = bitmapOf(thumbnail);
            std::optional<PageBitmap> base;
            if (source) {
                // Scaled once and shared by all nine samples, which spares processing the full
                // thumbnail each time. The size asked for is four times the button's in each
                // direction: a 60 by 40 button gives 240 by 160.
                base = resizeImage(&*source, {4.0 * button.width(), 4.0 * button.height()});
            }
            // A separate model, so that running through the nine types doesn't touch the user's
            // edit.
            EditImageInfoModel scratch;  // sample-grid mode
            for (int sample = 0; sample < kSampleCount; ++sample) {
                scratch.setSampleType(sample);
                const std::string op = imageProcString(scratch);
                const std::optional<PageBitmap> made =
                    createImageWithImageAndParam(base ? &*base : nullptr, op.c_str());
                // A sample that couldn't be made is passed over, and its button keeps the picture
                // it had.
                if (made && window() != nullptr) {
                    window()->setEditSampleImage(kFirstSampleTag + sample, qimageOf(*made));
                }
            }
            for (int sample : grid.shown) {
                setProperty(kFirstSampleTag + sample, "visible", true);
            }
        }
        // Runs for every depth, black-and-white pages included, because the enabled states may be
        // left over from the page edited before.
        for (int tag : {kBriFieldTag, kBriSliderTag, kContFieldTag, kContSliderTag, kBWTag, kProcRevertTag,
                        kProcDoneTag}) {
            setProperty(tag, "enabled", grid.manualEnabled);
        }
        setProperty(kGrayTag, "enabled", grid.grayEnabled);
        // Only stores and marks the starting sample. The preview is rendered later, when
        // changeImageProcMode() runs for the typical mode.
        if (const std::shared_ptr<EditImageInfoModel>& edit = mCntlr.editImageInfoModel()) {
            edit->setSampleType(grid.sample);
        }
        selectByImgSampleType(grid.sample);
    } catch (...) {
        showError();
    }
}

void AppMainCntlrActionEditImage::selectByImgSampleType(int sample) {
    // A sample number outside 0 to 8 leaves all nine unchecked.
    for (int i = 0; i < kSampleCount; ++i) {
        setProperty(kFirstSampleTag + i, "checked", i == sample);
    }
}

void AppMainCntlrActionEditImage::changeImageProcMode(QObject* sender) {
    // Segment 0 is the typical mode, with its samples; any other segment, and a missing selector,
    // means the manual controls.
    const bool typical = sender != nullptr && sender->property("selectedSegment").toInt() == 0;
    if (const std::shared_ptr<EditImageInfoModel>& edit = mCntlr.editImageInfoModel()) {
        edit->setIsTypicalMode(typical);
    }
    MainWindowServices* w = window();
    // When the window answers false, the mode is already stored in the edit model but nothing is
    // rendered.
    if (w == nullptr || !w->showImageProcSubView(typical)) {
        return;
    }
    // A null sender changes no value: the preview is rendered again from what the edit model holds
    // for this mode. Switching back and forth therefore keeps both the chosen sample and the
    // brightness and contrast.
    if (typical) {
        changeSampleThumbnail(nullptr);
    } else {
        changeBriCont(nullptr);
    }
    w->recalculateKeyViewLoop();
}

// Guards most of the control actions. Those that pass it dereference the edit model, and
// changeStraighten() the panel model and window too, without further checks.
bool AppMainCntlrActionEditImage::hasEditTarget() const {
    return mCntlr.preImagePanelModel() && mCntlr.editImageInfoModel() && isEditingImage();
}

bool AppMainCntlrActionEditImage::isProcessingAllowed() const {
    // Black-and-white pages have nothing left to process.
    return curPreDispImageBpp() != 1 && hasEditTarget();
}

void AppMainCntlrActionEditImage::renderProcessing() {
    MainWindowServices* w = window();
    // Held by value, so both models outlive this function's calls into the window even if the
    // controller lets go of them meanwhile.
    const std::shared_ptr<EditImageInfoModel> edit = mCntlr.editImageInfoModel();
    const std::shared_ptr<PanelModel> item = mCntlr.preImagePanelModel();
    if (w == nullptr || !edit || !item) {
        return;
    }
    try {
        // Always from the copy taken when the mode opened, never from the last result.
        const std::string op = imageProcString(*edit);
        const std::optional<PageBitmap> source = bitmapOf(mCntlr.revertPreviewImage());
        const std::optional<PageBitmap> result =
            createImageWithImageAndParam(source ? &*source : nullptr, op.c_str());
        // Without a result the preview and thumbnail keep their last pictures and are just
        // redrawn.
        if (result) {
            w->setPreviewImage(qimageOf(*result));
            // The thumbnail is scaled down from the finished preview and not processed by itself,
            // so the strip shows the same result as the large picture.
            if (const std::optional<PageBitmap> thumb =
                    resizeImage(&*result, previewSizeByMainWindow(true))) {
                item->setDispImage(qimageOf(*thumb));
            }
        }
        w->redrawPreview();
        w->reloadPageStrip();
    } catch (...) {
        showError();
    }
}

void AppMainCntlrActionEditImage::changeSampleThumbnail(QObject* sender) {
    if (!isProcessingAllowed()) {
        return;
    }
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    if (sender != nullptr && tagOf(sender) != 0) {
        // The third sample button has the tag kFirstSampleTag + 2 and so selects sample 2. A null
        // sender leaves the stored sample as it is.
        edit.setSampleType(tagOf(sender) - kFirstSampleTag);
    }
    selectByImgSampleType(edit.sampleType());
    renderProcessing();
}

void AppMainCntlrActionEditImage::changeBriCont(QObject* sender) {
    if (!isProcessingAllowed()) {
        return;
    }
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    const int tag = tagOf(sender);
    if (tag == kBriFieldTag || tag == kBriSliderTag) {
        // Field and slider show one value, so a change in either is put through the rules and
        // written to both. The user's own entry may be replaced by the ruled text. The setters
        // block signals, which keeps the two controls from triggering each other.
        const Rules::BriCont v = Rules::briCont(valueOf(sender));
        setText(kBriFieldTag, v.field);
        setSliderValue(kBriSliderTag, v.slider);
        edit.setBrightnessValue(v.stored);
    } else if (tag == kContFieldTag || tag == kContSliderTag) {
        const Rules::BriCont v = Rules::briCont(valueOf(sender));
        setText(kContFieldTag, v.field);
        setSliderValue(kContSliderTag, v.slider);
        edit.setContrastValue(v.stored);
    }
    renderProcessing();
}

void AppMainCntlrActionEditImage::changeGrayBW(QObject* sender) {
    if (!isProcessingAllowed()) {
        return;
    }
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    const int tag = tagOf(sender);
    if (tag == kGrayTag || tag == kBWTag) {
        // Choosing one clears the other, and clicking the chosen one again leaves it on. Only a
        // revert or a new edit brings back the state with neither.
        edit.setIsGray(tag == kGrayTag);
        edit.setIsBW(tag == kBWTag);
        // The two act as one radio group.
        setProperty(kGrayTag, "checked", edit.isGray());
        setProperty(kBWTag, "checked", edit.isBW());
    }
    renderProcessing();
}

// Changes the controls alone. The caller must reset the edit model itself, or the next render
// would use values that the panel no longer shows.
void AppMainCntlrActionEditImage::resetProcessingControls() {
    setSliderValue(kBriSliderTag, 0);
    setSliderValue(kContSliderTag, 0);
    setText(kBriFieldTag, "0");
    setText(kContFieldTag, "0");
    // A new or reverted edit has neither conversion; the radios say so too.
    setProperty(kGrayTag, "checked", false);
    setProperty(kBWTag, "checked", false);
}

// Shows the unedited pictures while the edit goes on. Unlike revertEditingImage() it keeps the
// copies, the models and the preview's modes, so the user can carry on from here.
void AppMainCntlrActionEditImage::putBackCopies() {
    MainWindowServices* w = window();
    if (w == nullptr) {
        return;
    }
    if (!mCntlr.revertPreviewImage().isNull()) {
        w->setPreviewImage(mCntlr.revertPreviewImage());
    }
    if (const std::shared_ptr<PanelModel>& item = mCntlr.preImagePanelModel();
        item && !mCntlr.revertPreThumbImage().isNull()) {
        item->setDispImage(mCntlr.revertPreThumbImage());
    }
    w->redrawPreview();
    w->reloadPageStrip();
}

// The type tells the worker which panel's values to apply: 0 for processing, 1 for transform, 2
// for rotate. Without an open edit nothing starts.
void AppMainCntlrActionEditImage::startEditWorker(int processType) {
    if (const std::shared_ptr<EditImageInfoModel> edit = mCntlr.editImageInfoModel()) {
        edit->setImageProcessType(processType);
        startApplyWorker(edit);
    }
}

void AppMainCntlrActionEditImage::revertOrDoneImageProc(QObject* sender) {
    if (!isProcessingAllowed()) {
        return;
    }
    if (tagOf(sender) == kProcDoneTag) {
        startEditWorker(0);
        return;
    }
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    // Only the values of the mode in use are reset. A revert among the samples leaves brightness
    // and contrast stored, and a manual revert leaves the chosen sample.
    if (edit.isTypicalMode()) {
        edit.setSampleType(EditImageInfoModel::initialSampleType(curPreDispImageBpp()));
        selectByImgSampleType(edit.sampleType());
    } else {
        resetProcessingControls();
        edit.setBrightnessValue(0);
        edit.setContrastValue(0);
        edit.setIsGray(false);
        edit.setIsBW(false);
    }
    // Nothing is rendered here: the preview shows the unprocessed copy, even with a sample marked,
    // until the next change.
    putBackCopies();
}

// ------------------------------------------------------------------ transform panel

QImage AppMainCntlrActionEditImage::turnedThumbnail(const QImage& thumbnail, float degrees) {
    if (thumbnail.isNull()) {
        return {};
    }
    // As large as the thumbnail, so corners turned past the edge are cut off and the strip's
    // layout stays the same. The format has alpha because the areas the turned picture no longer
    // covers must be see-through.
    QImage turned(thumbnail.size(), QImage::Format_ARGB32_Premultiplied);
    if (turned.isNull()) {
        return {};
    }
    // A new QImage's pixels are uninitialised; without this the uncovered corners would show
    // random data.
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre(thumbnail.width() / 2.0, thumbnail.height() / 2.0);
    // Rows run downwards here, so a positive turn is clockwise on screen.
    painter.translate(centre);
    // The painter applies these steps to the picture in reverse: its centre is moved to the
    // origin, turned there and moved back. For a 100 by 60 thumbnail the point (50, 30) stays in
    // place.
    painter.rotate(static_cast<double>(degrees));
    painter.translate(-centre);
    painter.drawImage(QPointF(0, 0), thumbnail);
    return turned;
}

void AppMainCntlrActionEditImage::changeStraighten(QObject* sender) {
    if (!hasEditTarget()) {
        return;
    }
    MainWindowServices* w = window();
    const int tag = tagOf(sender);
    // Any other sender, null included, only redraws the preview and leaves the angle alone.
    if (tag != kWholeDegreeTag && tag != kTenthsTag && tag != kAngleSliderTag) {
        w->redrawPreview();
        return;
    }
    float angle = static_cast<float>(valueOf(sender));
    if (tag != kAngleSliderTag) {
        // One field holds just a part of the angle, so both are read whichever of them was
        // changed, and the sender's own value is dropped.
        angle = Rules::angleFromFields(textOf(control(kWholeDegreeTag)), textOf(control(kTenthsTag)));
    }
    const Rules::AngleFields shown = Rules::angleFields(angle);
    setText(kWholeDegreeTag, shown.whole);
    setText(kTenthsTag, shown.tenths);
    setSliderValue(kAngleSliderTag, shown.angle);
    // From here on the angle is the one the controls show, not the raw input, so that thumbnail,
    // edit model and preview all agree with the fields.
    angle = shown.angle;

    // The strip shows the turn on the thumbnail; the preview turns its picture itself.
    if (!mCntlr.revertPreThumbImage().isNull()) {
        // Turned from the untouched copy each time, so turns don't add up: 3 degrees followed by 5
        // gives 5, not 8, and the picture isn't blurred further with every step.
        mCntlr.preImagePanelModel()->setDispImage(turnedThumbnail(mCntlr.revertPreThumbImage(), angle));
    }
    mCntlr.editImageInfoModel()->setSlantValue(angle);
    w->setDegreeForRotate(angle);
    w->redrawPreview();
    w->reloadPageStrip();
}

// Works in both directions. A field or slider changes the crop and passes it on to the preview; a
// null sender means the preview's crop was dragged, and the controls and the edit model follow it.
// Any other sender only redraws.
void AppMainCntlrActionEditImage::changeTrimming(QObject* sender) {
    if (!hasEditTarget()) {
        return;
    }
    MainWindowServices* w = window();
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    const int tag = tagOf(sender);
    const bool width = tag == kCropWidthFieldTag || tag == kCropWidthSliderTag;
    if (sender != nullptr && (width || tag == kCropHeightFieldTag || tag == kCropHeightSliderTag)) {
        const ztq::SizeU minimum = w->ratioOfCropMinSize();
        // The rules get the present crop along with the new value and the window's minimum for
        // that side. Their answer, not the user's input, goes into both controls, the edit model
        // and the preview.
        const Rules::CropSide side =
            width ? Rules::cropWidth(edit.ratioOfCropInfo(), valueOf(sender), minimum.width)
                  : Rules::cropHeight(edit.ratioOfCropInfo(), valueOf(sender), minimum.height);
        setSliderValue(width ? kCropWidthSliderTag : kCropHeightSliderTag, side.percent);
        setText(width ? kCropWidthFieldTag : kCropHeightFieldTag, side.field);
        edit.setRatioOfCropInfo(side.crop);
        w->setRatioOfCrop(rectOf(side.crop));
    } else if (sender == nullptr) {
        // Dragged on the preview.
        const ztq::RectU crop = w->ratioOfCrop();
        // The crop is in fractions of the page and the controls are in percent. The fields drop
        // the decimals: a width of 0.758 reads 75. The crop isn't sent back to the window, which
        // is where it came from.
        setSliderValue(kCropWidthSliderTag, 100 * crop.width);
        setSliderValue(kCropHeightSliderTag, 100 * crop.height);
        setText(kCropWidthFieldTag, std::to_string(static_cast<int>(100 * crop.width)));
        setText(kCropHeightFieldTag, std::to_string(static_cast<int>(100 * crop.height)));
        edit.setRatioOfCropInfo(cropOf(crop));
    }
    w->redrawPreview();
    w->reloadPageStrip();
}

// Touches only the controls. revertOrDoneTransform() resets the model and preview itself; on
// opening, the model is new and the preview's mode starts afresh.
void AppMainCntlrActionEditImage::resetTransformControls() {
    setSliderValue(kAngleSliderTag, 0);
    setText(kWholeDegreeTag, "0");
    setText(kTenthsTag, "0");
    setSliderValue(kCropWidthSliderTag, 100);
    setSliderValue(kCropHeightSliderTag, 100);
    setText(kCropWidthFieldTag, "100");
    setText(kCropHeightFieldTag, "100");
}

void AppMainCntlrActionEditImage::revertOrDoneTransform(QObject* sender) {
    if (!hasEditTarget()) {
        return;
    }
    if (tagOf(sender) == kTransDoneTag) {
        startEditWorker(1);
        return;
    }
    MainWindowServices* w = window();
    EditImageInfoModel& edit = *mCntlr.editImageInfoModel();
    // The angle and crop are held in three places, the controls, the edit model and the preview.
    // All three are reset, since a later Done applies the model's values whatever the panel shows.
    resetTransformControls();
    edit.setSlantValue(0);
    w->setDegreeForRotate(0);
    edit.setRatioOfCropInfo({});
    w->setRatioOfCrop(rectOf(CropRatio{}));
    putBackCopies();
}

// ------------------------------------------------------------------ rotate panel, drags, dispatch

void AppMainCntlrActionEditImage::changeRotate(QObject* sender) {
    // A rotation has no preview or Done step: the click stores the turn and starts the worker at
    // once.
    const int tag = tagOf(sender);
    const std::shared_ptr<EditImageInfoModel>& edit = mCntlr.editImageInfoModel();
    if (sender == nullptr || tag <= 0 || !edit) {
        return;
    }
    edit->setRotateValue(Rules::rotation(tag));
    startEditWorker(2);
}

void AppMainCntlrActionEditImage::degreeForRotateDidChange() {
    if (MainWindowServices* w = window()) {
        // The dragged angle goes through the slider, so it follows the same path as a slider move
        // and is rounded to the slider's steps: at a scale of 10, 12.34 is stored as 123 and read
        // back as 12.3.
        setSliderValue(kAngleSliderTag, w->degreeForRotate());
        changeStraighten(control(kAngleSliderTag));
    }
}

void AppMainCntlrActionEditImage::ratioOfCropDidChange() {
    changeTrimming(nullptr);
}

// Single entry for the editor's controls, told apart by tag alone. The samples are tested as a
// range before the switch; a tag that is not listed does nothing, so a new control needs a case
// here.
void AppMainCntlrActionEditImage::editImageAction(QObject* sender) {
    const int tag = tagOf(sender);
    if (tag >= kFirstSampleTag && tag < kFirstSampleTag + kSampleCount) {
        changeSampleThumbnail(sender);
        return;
    }
    switch (tag) {
        case kOpenButtonTags[kProcessingPanel]:
        case kOpenButtonTags[kTransformPanel]:
        case kOpenButtonTags[kRotatePanel]:
            startEndEditImage(sender);
            break;
        case kModeSelectorTag:
            changeImageProcMode(sender);
            break;
        case kBriFieldTag:
        case kBriSliderTag:
        case kContFieldTag:
        case kContSliderTag:
            changeBriCont(sender);
            break;
        case kGrayTag:
        case kBWTag:
            changeGrayBW(sender);
            break;
        case kProcRevertTag:
        case kProcDoneTag:
            revertOrDoneImageProc(sender);
            break;
        case kWholeDegreeTag:
        case kTenthsTag:
        case kAngleSliderTag:
            changeStraighten(sender);
            break;
        case kCropWidthFieldTag:
        case kCropWidthSliderTag:
        case kCropHeightFieldTag:
        case kCropHeightSliderTag:
            changeTrimming(sender);
            break;
        case kTransRevertTag:
        case kTransDoneTag:
            revertOrDoneTransform(sender);
            break;
        case kRotateLeftTag:
        case kRotateRightTag:
            changeRotate(sender);
            break;
        case kRevertOriginTag:
            revertOrigin(sender);
            break;
        default:
            break;
    }
}

}  // namespace qmk
