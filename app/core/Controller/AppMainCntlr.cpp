#include "AppMainCntlr.h"

#include <algorithm>

#include "MainWindowServices.h"
#include "OutputServices.h"
#include "VantrelLink.h"

namespace qmk {

AppMainCntlr::AppMainCntlr(std::shared_ptr<AppModel> appModel)
    : mAppModel(appModel ? std::move(appModel) : std::make_shared<AppModel>()) {}

AppMainCntlr::~AppMainCntlr() {
    ztq::NotificationCenter::defaultCenter().removeObservers(this);
    ztq::MainThread::cancelPreviousPerformRequests(this);
    stopPageWriter();
    joinFinishedOutputThreads(true);
}

MainWindowServices* AppMainCntlr::mainWindow() {
    return MainWindowServices::current();
}

OutputServices* AppMainCntlr::output() {
    return OutputServices::current();
}

ztq::SizeU AppMainCntlr::previewSizeByMainWindow(bool thumbnail) const {
    const MainWindowServices* window = mainWindow();
    if (window == nullptr) {
        return {};
    }
    if (thumbnail) {
        const ztq::SizeU min = window->mainWindowMinSize();
        return {min.width / 2, min.height / 2};
    }
    return window->previewAreaSize();
}

ztq::SizeU AppMainCntlr::previewSizeWithLimitationForIKImageBrowserMemLeak(bool flag) const {
    const ztq::SizeU size = previewSizeByMainWindow(!flag);
    return {std::min(size.width, 1000.0), std::min(size.height, 1000.0)};
}

void AppMainCntlr::setIsAutoCloseApp(bool on) {
    mIsAutoCloseApp = on;
    if (!on && mIsStartedHidden) {
        mIsStartedHidden = false;
        if (MainWindowServices* window = mainWindow()) {
            window->revealMainWindow();
        }
    }
}

}  // namespace qmk
