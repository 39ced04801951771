// What the application core needs of the main window. The window's classes implement it
// and install themselves as the current one; the core's tests use a recording stub.
//
//   MainWindowServices::current / setCurrent   the running window, null while none
//
// Every member is called on the main thread.
#pragma once

#include <string>

namespace qmk {

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // The panel setting window is on screen.
    virtual bool isSettingWindowVisible() const = 0;
    // Shows `label` and `text` as the state information of the progress window.
    virtual void setStateInfoStrForProcWinForPfm(const std::string& label, const std::string& text) = 0;

    // The window the core talks to; null before the window exists and after it is gone.
    static MainWindowServices* current();
    static void setCurrent(MainWindowServices* services);
};

}  // namespace qmk
