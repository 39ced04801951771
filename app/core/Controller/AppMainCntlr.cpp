/*
 * Builds the controller around a settings document, and on destruction cuts off observers and
 * delayed calls before joining the threads; also fetches the current window and output services.
 */
#include "AppMainCntlr.h"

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

void AppMainCntlr::setIsAutoCloseApp(bool on) {
    mIsAutoCloseApp = on;
    // The hidden flag is cleared before the window is revealed, so a second call with false does
    // not reveal it again.
    if (!on && mIsStartedHidden) {
        mIsStartedHidden = false;
        if (MainWindowServices* window = mainWindow()) {
            window->revealMainWindow();
        }
    }
}

}  // namespace qmk
