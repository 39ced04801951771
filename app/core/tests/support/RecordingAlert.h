// An alert back-end for tests: records every panel it is asked to run and answers from a
// script.
//
//   auto alert = RecordingAlert::installPlain();   // VU_Message's plain alert
//   alert->answerNext(1);                          // press the second button
//   ... VU_Message::showPanel(...) ...
//   alert->runs()[0].panel.buttons
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AlertBackend.h"
#include "foundation/qt/MainThread.h"

namespace qmk::test {

class RecordingAlert : public AlertBackend {
public:
    struct Run {
        AlertPanel panel;
        bool onMainThread = false;
        ztq::RunMode mode = ztq::kDefaultRunMode;  // the run mode while it ran
        bool flagUp = false;                       // VU_Message::isDisplayedMessageNow
    };

    // The index to answer for the next run (nullopt: the panel cannot be made); runs
    // beyond the script press the first button.
    void answerNext(std::optional<std::size_t> index);
    // Called inside every run, after it is recorded.
    void setDuringRun(std::function<void(const AlertPanel&)> hook);

    std::optional<std::size_t> runModal(const AlertPanel& panel) override;

    std::vector<Run> runs() const;

    // A fresh one installed as VU_Message's plain alert or as its application alert;
    // the slot is emptied when the fixture ends (resetAlerts).
    static std::shared_ptr<RecordingAlert> installPlain();
    static std::shared_ptr<RecordingAlert> installVuAlert();
    static void resetAlerts();

private:
    mutable std::mutex mMutex;
    std::vector<std::optional<std::size_t>> mScript;
    std::size_t mNext = 0;
    std::function<void(const AlertPanel&)> mDuringRun;
    std::vector<Run> mRuns;
};

}  // namespace qmk::test
