// The application's objects as the program runs them: the alert panels, the window-state
// filter, the controller with the real output side and main window, the main window's
// close, menus and split panes, the shared instances and the quit hooks. The program's
// entry makes one after its single-instance checks; the end-to-end tests make one in
// their own process.
//
//   launch     the controller's start-up, the helper-less activation service, the
//              launching steps, with the step after launching queued on the main loop;
//              false when the start-up failed (the quit was asked for then)
//   terminate  the quit sequence once the event loop has ended
#pragma once

#include <memory>

namespace qmk {

class AppMainCntlr;
class AppMainCntlrOutput;
class AppMainCntlrUI;

class QuillmarkProgram {
public:
    // Needs the QApplication.
    QuillmarkProgram();
    ~QuillmarkProgram();
    QuillmarkProgram(const QuillmarkProgram&) = delete;
    QuillmarkProgram& operator=(const QuillmarkProgram&) = delete;

    bool launch();
    void terminate();

    AppMainCntlr& cntlr();
    AppMainCntlrOutput& output();
    AppMainCntlrUI& ui();

private:
    struct Parts;
    std::unique_ptr<Parts> mParts;
};

}  // namespace qmk
