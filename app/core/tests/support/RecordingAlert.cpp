/*
 * Takes the place of the real alerts and answers them from a script, so no test waits for a user.
 * A test installs a recorder through VU_Message, queues answers and reads the runs afterwards; one
 * mutex guards the script, the hook and the runs.
 */
#include "RecordingAlert.h"

#include "VU_Message.h"

namespace qmk::test {

void RecordingAlert::answerNext(std::optional<std::size_t> index) {
    std::lock_guard lock(mMutex);
    mScript.push_back(index);
}

void RecordingAlert::setDuringRun(std::function<void(const AlertPanel&)> hook) {
    std::lock_guard lock(mMutex);
    mDuringRun = std::move(hook);
}

std::optional<std::size_t> RecordingAlert::runModal(const AlertPanel& panel) {
    std::function<void(const AlertPanel&)> hook;
    // With the script used up or empty, the answer is index 0. A queued nullopt is passed on as it
    // is.
    std::optional<std::size_t> answer = 0;
    {
        std::lock_guard lock(mMutex);
        mRuns.push_back({panel, ztq::MainThread::isMainThread(), ztq::MainThread::currentMode(),
                         VU_Message::isDisplayedMessageNow()});
        if (mNext < mScript.size()) {
            answer = mScript[mNext++];
        }
        // The hook is copied and then called after the lock is released, so it can call runs() or
        // answerNext() without deadlock.
        hook = mDuringRun;
    }
    if (hook) {
        hook(panel);
    }
    return answer;
}

std::vector<RecordingAlert::Run> RecordingAlert::runs() const {
    std::lock_guard lock(mMutex);
    return mRuns;
}

std::shared_ptr<RecordingAlert> RecordingAlert::installPlain() {
    auto alert = std::make_shared<RecordingAlert>();
    VU_Message::setPlainAlert(alert);
    return alert;
}

std::shared_ptr<RecordingAlert> RecordingAlert::installVuAlert() {
    auto alert = std::make_shared<RecordingAlert>();
    VU_Message::setVuAlert(alert);
    return alert;
}

void RecordingAlert::resetAlerts() {
    VU_Message::setPlainAlert(nullptr);
    VU_Message::setVuAlert(nullptr);
}

}  // namespace qmk::test
