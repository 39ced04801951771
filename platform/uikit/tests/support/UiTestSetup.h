// The fixed surroundings of every program that shows windows under test (the test
// mains and the screenshot tool):
//   UiTestProcess   before the QApplication: a private home and XDG folders, the
//                   offscreen platform with one 1920 x 1080 screen at scale 1
//   configureUiTestApplication   after it: DejaVu Sans, animations at scale 0
#pragma once

#include "PrivateHome.h"

namespace ztq::test {

class UiTestProcess {
public:
    UiTestProcess();
    ~UiTestProcess();
    UiTestProcess(const UiTestProcess&) = delete;
    UiTestProcess& operator=(const UiTestProcess&) = delete;

private:
    PrivateHome mHome;
};

void configureUiTestApplication();

}  // namespace ztq::test
