#include "RecordingMainWindow.h"

#include "foundation/qt/MainThread.h"

namespace qmk::test {

RecordingMainWindow::RecordingMainWindow() {
    MainWindowServices::setCurrent(this);
}

RecordingMainWindow::~RecordingMainWindow() {
    if (MainWindowServices::current() == this) {
        MainWindowServices::setCurrent(nullptr);
    }
}

void RecordingMainWindow::setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) {
    std::lock_guard lock(mMutex);
    mStateInfo.emplace_back(label, text);
    mAllOnMain = mAllOnMain && ztq::MainThread::isMainThread();
}

std::vector<std::pair<std::string, std::string>> RecordingMainWindow::stateInfo() const {
    std::lock_guard lock(mMutex);
    return mStateInfo;
}

bool RecordingMainWindow::stateInfoOnMainThread() const {
    std::lock_guard lock(mMutex);
    return mAllOnMain;
}

}  // namespace qmk::test
