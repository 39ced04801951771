// A controller with recording neighbours and two job panels (the first with an input),
// for the scan road's tests.
//
//   class MyTest : public ScanRunTest {};
//   startRun(review, pages);     // at the scanning screen, state 100, `pages` pages held
#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "RecordingAlert.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace qmk::test {

// Frees the device after `freeAfter` attempts of executeScan (each attempt closes windows).
class ScanRunWindow : public RecordingMainWindow {
public:
    RecordingDevice* device = nullptr;
    int attempts = 0;
    int freeAfter = -1;
    void hideQmkNavigation() override {
        ++attempts;
        if (attempts == freeAfter) {
            device->runningMemXfer = false;
        }
        RecordingMainWindow::hideQmkNavigation();
    }
};

class ScanRunTest : public ztq::test::MainLoopTest {
protected:
    ScanRunTest() {
        window.appState = [this] { return cntlr.appState(); };
        window.device = &device;
        cntlr.setDeviceCntlr(&device);
        auto jobPanel = std::make_shared<qmk::JobModel>();
        jobPanel->jobInputModel_List().push_back(std::make_shared<qmk::InputModel>());
        cntlr.appModel()->jobModel_List().push_back(jobPanel);
        cntlr.appModel()->jobModel_List().push_back(std::make_shared<qmk::JobModel>());
    }
    ~ScanRunTest() override { RecordingAlert::resetAlerts(); }

    // A run at the scanning screen with `pages` pages held.
    void startRun(bool review, int pages) {
        auto job = std::make_shared<qmk::JobModel>();
        job->setIsImageProcess(review);
        job->setIsContinueScan(false);
        job->jobInputModel_List().push_back(std::make_shared<qmk::InputModel>());
        cntlr.setTmpCopyJobModel_Scan(job);
        cntlr.scanReadyByTwainCB();
        ASSERT_EQ(cntlr.appState(), 100);
        auto reviewing = cntlr.tmpCopyJobModel_Scan();
        const bool was = reviewing->isImageProcess();
        reviewing->setIsImageProcess(true);  // pages go to the strip, not to the writer
        for (int i = 0; i < pages; ++i) {
            cntlr.addImgInfo(std::make_shared<qmk::ImageInfoModel>());
        }
        reviewing->setIsImageProcess(was);
    }

    ScanRunWindow window;
    RecordingOutput output;
    RecordingDevice device;
    qmk::AppMainCntlr cntlr;
};

}  // namespace qmk::test
