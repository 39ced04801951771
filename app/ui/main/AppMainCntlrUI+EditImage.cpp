// The page edit area on the scanning screen: its panels, show and hide, open and close.
#include <QAbstractButton>
#include <QSplitter>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "EditImagePanels.h"
#include "JobModel.h"
#include "uikit/ViewTags.h"

namespace qmk {

void AppMainCntlrUI::makeEditImageDisplay() {
    MainOutlets& o = mOutlets;
    EditImageViews v;
    v.contentView = o.Scan_ContentView;
    v.previewHeader = o.Scan_Preview_HeaderView;
    v.imageProcHeader = o.Scan_ImageProc_HeaderView;
    v.splitView = o.Scan_SplitView;
    v.baseView = o.Scan_ImageProc_BaseView;
    v.subView = o.Scan_ImageProc_SubView;
    v.toggle = o.Scan_ImageProc_HeaderView != nullptr
                   ? qobject_cast<QAbstractButton*>(ztq::viewWithTag(o.Scan_ImageProc_HeaderView, 4012))
                   : nullptr;
    if (v.subView == nullptr) {
        return;
    }
    makeEditImagePanels(v);
    mEditImage.setViews(v);
    mEditImage.isValidAnimation = [] { return AppMainCntlr::isValidAnimation(); };
    mEditImage.reviewsPages = [this] {
        const std::shared_ptr<JobModel>& job = mCntlr.tmpCopyJobModel_Scan();
        return job != nullptr && job->isImageProcess();
    };
    mEditImage.changeImageProcMode = [this](QObject* sender) { mPreview.changeImageProcMode(sender); };
    // Until the page editor takes the open buttons: open or close once the throttle allows,
    // else undo the click.
    for (const EditPanelViews& p : v.panels) {
        QAbstractButton* button = p.openButton;
        QObject::connect(button, &QAbstractButton::clicked, button, [this, button] {
            if (AppMainCntlr::isValidAnimation()) {
                mEditImage.updateEditImageViews(button, true);
            } else {
                button->setChecked(!button->isChecked());
            }
        });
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

}  // namespace qmk
