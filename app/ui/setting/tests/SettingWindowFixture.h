// The setting window's tests on the real main window: the application's bundle with a few
// texts, a virtual clock an hour past the last test's opening (the opening throttle is
// process-wide), recording alerts, the window shown, folder tests that accept every folder.
// The output side is the subclass's: it installs it before or in makeOutput().
#pragma once

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "RecordingAlert.h"
#include "SettingWindow.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "VuPopoverWindow.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "uikit/ViewTags.h"

namespace qmk::test {

inline void settle() {
    ztq::test::spinUntil([] { return false; }, std::chrono::milliseconds(30));
}

class SettingWindowFixture : public ::testing::Test {
protected:
    virtual ztq::plist::Dictionary strings() const {
        return {{"JobPanel_TabTitle_Input", "Scan"},     {"JobPanel_TabTitle_Output", "Output"},
                {"JobPanel_TabTitle_Option", "Options"}, {"JobPanel_TabTitle_Whole", "Name"},
                {"OutputType_ToFile", "File"},           {"PanelMenu_Delete", "Delete"}};
    }
    // After the main window is made and prepared.
    virtual void makeOutput() {}

    void SetUp() override {
        using namespace std::chrono_literals;
        app.setStrings(strings());
        app.install();
        clock = std::make_shared<ztq::VirtualClock>();
        static int runs = 0;
        clock->advance(std::chrono::steady_clock::now().time_since_epoch() + 1h * ++runs);
        ztq::MainThread::setClock(clock);
        alert = RecordingAlert::installVuAlert();
        plain = RecordingAlert::installPlain();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        ui->mainWindow()->show();
        makeOutput();
        SavePathChecks& paths = sw().pathChecks();
        paths.isDirectory = [](const QString&) { return true; };
        paths.isReadableWritableDirectory = [](const QString&) { return true; };
    }
    void TearDown() override {
        close();
        ui.reset();
        RecordingAlert::resetAlerts();
        ztq::MainThread::setClock(nullptr);
    }

    MainOutlets& o() { return ui->outlets(); }
    SettingWindow& sw() { return ui->action().settingWindow(); }
    AppModel& doc() { return *cntlr.appModel(); }
    bool isOpen() { return o().SettingWindow->isVisible(); }
    // Past the throttle, then the panel's opening as the grid sends it.
    bool open(int type, std::size_t index) {
        using namespace std::chrono_literals;
        clock->advance(1s);
        ui->action().openSettingWindow(type, index);
        settle();
        return isOpen();
    }
    // The scanning-screen form for a scan job held by the controller (as its own copy),
    // with the page control showing `pageControl`.
    bool openScanJob(std::shared_ptr<JobModel> j, const QString& pageControl = QStringLiteral("1")) {
        using namespace std::chrono_literals;
        cntlr.setTmpCopyJobModel_Scan(nullptr);
        cntlr.setTmpCopyJobModel_Scan(std::move(j));
        qobject_cast<QLabel*>(ztq::viewWithTag(o().Scan_OutputSetting_Pagenation, 4037))
            ->setText(pageControl);
        clock->advance(1s);
        ui->openSettingWindow(nullptr);
        settle();
        return isOpen();
    }
    void close() {
        if (ui && isOpen()) {
            o().SettingWindow->resignKeyWindow();
            settle();
        }
    }
    QWidget* control(int tag) { return sw().control(tag); }
    std::vector<QWidget*> shownGroups() {
        std::vector<QWidget*> groups;
        for (QObject* c : o().Setting_ContentView->children()) {
            if (auto* w = qobject_cast<QWidget*>(c); w != nullptr && !w->isHidden()) {
                groups.push_back(w);
            }
        }
        return groups;
    }
    ztq::VuSegmentedControl* tabBar() { return qobject_cast<ztq::VuSegmentedControl*>(control(2500)); }

    TestAppBundle app;
    std::shared_ptr<ztq::VirtualClock> clock;
    std::shared_ptr<RecordingAlert> alert;
    std::shared_ptr<RecordingAlert> plain;
    AppMainCntlr cntlr;
    std::unique_ptr<AppMainCntlrUI> ui;
};

}  // namespace qmk::test
