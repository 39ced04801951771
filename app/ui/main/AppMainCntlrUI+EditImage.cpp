// The page edit area on the scanning screen: its panels, show and hide, open and close, and
// its controls' actions, which go to the output side's page editor.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QSplitter>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "EditImagePanels.h"
#include "JobModel.h"
#include "OutputServices.h"
#include "VuButtons.h"
#include "VuWidgetFunc.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {

// Wires the controls of the page edit area to one shared function and forwards show, hide and
// refresh requests to mEditImage. makeEditImageDisplay collects the outlets into an
// EditImageViews, has the panels made, hands the views and callbacks to mEditImage, then connects
// the controls it finds by tag. The shared function looks up the current OutputServices on each
// call, so an action that arrives while there is none is dropped. The control itself travels along
// as the sender.
void editImageAction(QObject* sender) {
    if (OutputServices* out = OutputServices::current()) {
        out->editImageAction(sender);
    }
}

// Tags of the edit panels' buttons and sliders; the fields go through the text routing.
constexpr int kButtonTags[] = {4100, 4200, 4300, 4110, 4111, 4112, 4113, 4114, 4115, 4116,
                               4117, 4118, 4140, 4141, 4102, 4103, 4230, 4231, 4310, 4311};
constexpr int kSliderTags[] = {4123, 4133, 4215, 4225, 4229};

}  // namespace

void AppMainCntlrUI::makeEditImageDisplay() {
    MainOutlets& o = mOutlets;
    EditImageViews v;
    v.contentView = o.Scan_ContentView;
    v.previewHeader = o.Scan_Preview_HeaderView;
    v.imageProcHeader = o.Scan_ImageProc_HeaderView;
    v.splitView = o.Scan_SplitView;
    v.baseView = o.Scan_ImageProc_BaseView;
    v.subView = o.Scan_ImageProc_SubView;
    // Stays null when the header is missing or when tag 4012 is not on a button.
    v.toggle = o.Scan_ImageProc_HeaderView != nullptr
                   ? qobject_cast<QAbstractButton*>(ztq::viewWithTag(o.Scan_ImageProc_HeaderView, 4012))
                   : nullptr;
    // Without the sub view nothing is set up: no panels, no callbacks and no connections.
    if (v.subView == nullptr) {
        return;
    }
    // Must come before setViews and the lookups below: v.procMode is not set above, and the tagged
    // controls are searched for in the sub view the panels belong to.
    makeEditImagePanels(v);
    mEditImage.setViews(v);
    mEditImage.isValidAnimation = [] { return AppMainCntlr::isValidAnimation(); };
    // Asks for the job on each call, so a job model replaced later is seen; having no job counts
    // as false.
    mEditImage.reviewsPages = [this] {
        const std::shared_ptr<JobModel>& job = mCntlr.tmpCopyJobModel_Scan();
        return job != nullptr && job->isImageProcess();
    };
    mEditImage.changeImageProcMode = editImageAction;

    // Only the user's changes act: the editor sets values with the signals blocked.
    for (int tag : kButtonTags) {
        // A tag that is absent or sits on another kind of widget is skipped silently. The button
        // is also the connection's context object, so the captured pointer is never used after the
        // button is gone.
        if (auto* button = qobject_cast<QAbstractButton*>(ztq::viewWithTag(v.subView, tag))) {
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [button] { editImageAction(button); });
        }
    }
    for (int tag : kSliderTags) {
        if (auto* slider = qobject_cast<QAbstractSlider*>(ztq::viewWithTag(v.subView, tag))) {
            QObject::connect(slider, &QAbstractSlider::valueChanged, slider,
                             [slider] { editImageAction(slider); });
        }
    }
    if (v.procMode != nullptr) {
        ztq::VuSegmentedControl* mode = v.procMode;
        QObject::connect(mode, &ztq::VuSegmentedControl::segmentSelected, mode,
                         [mode] { editImageAction(mode); });
    }
    // Tag 4020 is looked up from the base view, not the sub view, so it has its own connection
    // instead of an entry in kButtonTags.
    if (auto* revertAll = qobject_cast<QAbstractButton*>(
            o.Scan_ImageProc_BaseView != nullptr ? ztq::viewWithTag(o.Scan_ImageProc_BaseView, 4020)
                                                 : nullptr)) {
        QObject::connect(revertAll, &QAbstractButton::clicked, revertAll,
                         [revertAll] { editImageAction(revertAll); });
    }
}

void AppMainCntlrUI::initEditImageView() {
    mEditImage.initEditImageView();
}

void AppMainCntlrUI::showHideEditImageDisplay(bool isShow, bool isAnime) {
    mEditImage.showHideEditImageDisplay(nullptr, isShow, isAnime);
}

bool AppMainCntlrUI::isEditImageDisplayShown() const {
    return mEditImage.isEditImageDisplayShown();
}

void AppMainCntlrUI::updateEditImageViews(QObject* button, bool isAnime) {
    mEditImage.updateEditImageViews(button, isAnime);
}

void AppMainCntlrUI::setEditSampleImage(int tag, const QImage& image) {
    QWidget* typical = mEditImage.views().procTypicalView;
    auto* button =
        typical != nullptr ? dynamic_cast<ztq::VuButton*>(ztq::viewWithTag(typical, tag)) : nullptr;
    // Does nothing unless the tagged button exists and holds a preview cell. The image goes into
    // the cell, not the widget, so the button is asked to repaint.
    if (auto* cell = button != nullptr ? button->cellAs<ztq::VuPreviewButtonCell>() : nullptr) {
        cell->setImage(image);
        button->update();
    }
}

void AppMainCntlrUI::recalculateKeyViewLoop() {
    VU_Func::setNextKeyViewsAtWindow(mOutlets.MainWindow);
}

}  // namespace qmk
