// The controller under test: the shared preferences controller over a recording panel,
// an application controller, recording output and window stubs and a test bundle of
// settings version 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "PrefsCntlr.h"
#include "RecordingAlert.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "RecordingPrefsPanel.h"
#include "TestAppBundle.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace qmk::test {

class PrefsFixture : public ztq::test::MainLoopTest {
protected:
    void SetUp() override {
        bundle.install();
        clearUserDefaults();
        alert = RecordingAlert::installPlain();
        PrefsCntlr::setPanelFactory([this](PrefsCntlr&) {
            auto made = std::make_unique<RecordingPrefsPanel>();
            panel = made.get();
            return made;
        });
        PrefsCntlr::setTerminateHandler([this] { ++terminates; });
        prefs = PrefsCntlr::sharedPrefsCntlr();
        prefs->setAppMainCntlr(&app);
        app.setPrefsCntlr(prefs);
    }
    void TearDown() override {
        PrefsCntlr::terminatePrefsCntlr();
        PrefsCntlr::setPanelFactory({});
        PrefsCntlr::setTerminateHandler({});
        RecordingAlert::resetAlerts();
        MainLoopTest::TearDown();
    }

    // The message texts of every panel shown so far (the keys: the bundle has no strings).
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& run : alert->runs()) {
            texts.push_back(run.panel.informativeText);
        }
        return texts;
    }
    // Waits for the panels shown from the run loop.
    bool waitForMessages(std::size_t count) {
        return ztq::test::spinUntil([&] { return alert->runs().size() >= count; });
    }

    TestAppBundle bundle;
    RecordingOutput output;
    RecordingMainWindow window;
    AppMainCntlr app;
    std::shared_ptr<RecordingAlert> alert;
    RecordingPrefsPanel* panel = nullptr;
    PrefsCntlr* prefs = nullptr;
    int terminates = 0;
};

}  // namespace qmk::test
