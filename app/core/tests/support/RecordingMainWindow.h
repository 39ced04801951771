// The main window's services for tests: fixed window facts, and a record of what the core
// asked the window to show.
//
//   RecordingMainWindow window;                    // the current one while it lives
//   window.settingWindowVisible = true;
//   window.stateInfo()                             // [label, text] pairs shown
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowServices.h"

namespace qmk::test {

class RecordingMainWindow : public MainWindowServices {
public:
    RecordingMainWindow();
    ~RecordingMainWindow() override;

    bool settingWindowVisible = false;

    bool isSettingWindowVisible() const override { return settingWindowVisible; }
    void setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) override;

    std::vector<std::pair<std::string, std::string>> stateInfo() const;
    // Every state-info call came on the main thread.
    bool stateInfoOnMainThread() const;

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<std::string, std::string>> mStateInfo;
    bool mAllOnMain = true;
};

}  // namespace qmk::test
