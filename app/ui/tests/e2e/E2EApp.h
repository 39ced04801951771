// The whole application in the test's process, as a user meets it: the program's own
// objects (QuillmarkProgram) over the staged bundle, our TWAIN manager with the staged
// ZTQ417, and a virtual scanner served on a Unix socket that the data source reaches
// through its "socket" USB backend. The process's home and XDG folders are private
// (uikit_test_main), so every test program run starts as a first start; each case runs in
// a process of its own (as ctest runs them), since the loaded data source and the
// application's statics outlive a case.
//
//   sheets          writing the feeder's pages: PGM pages of a drawn picture, and the
//                   sample text sheets
//   E2EApp          the fixture: the scanner on its socket, stored settings before the
//                   start, the start, clicks on the window as a user makes them, and
//                   waits that keep the event loop running
#pragma once

#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "JobModel.h"
#include "QuillmarkProgram.h"
#include "TempDir.h"
#include "vscanner/Feeder.h"
#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace qmk::e2e {

// A gray page of `width` x `height` pixels at 300 dpi, paper white, with the black
// rectangle `black` (x, y, width, height in pixels) on it, as a PGM file.
void writeBoxPage(const std::filesystem::path& file, int width, int height, const QRect& black);

// The sample text sheets (both sides printed) of `width` x `length` inches.
std::vector<ztq::vscanner::Sheet> sampleSheets(const std::filesystem::path& folder, int count, double width,
                                               double length);

class E2EApp : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The feeder's sheets, after those already in it.
    void loadSheets(std::vector<ztq::vscanner::Sheet> sheets);
    // Stores a settings document holding these jobs (their inputs and outputs only inside
    // them) and the first-run guide as seen, as an earlier run would have left them.
    void storeJobs(const std::vector<std::shared_ptr<JobModel>>& jobs);
    // The program's objects made and launched; the window is up once this returns.
    void startApp();

    AppMainCntlr& cntlr() { return mProgram->cntlr(); }
    AppMainCntlrUI& ui() { return mProgram->ui(); }
    MainOutlets& o() { return mProgram->ui().outlets(); }

    // A click at the centre of item `index` of a panel grid or of the page strip.
    void clickItem(QWidget* grid, int index);
    // A click on the scanning screen's control with `tag`.
    void clickScanControl(int tag);
    // Runs the event loop until `done` holds; false after `limit`.
    static bool spinUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(120));
    // An alert panel that shows while the test runs: its texts (message, then the
    // informative text) and the panel, offered at every tick of the watch until it is
    // answered. The handler takes it (true: answered now or at a later tick) or leaves
    // it; a panel left, or shown without a handler, fails the test and is answered with
    // its first button, so that no run waits for a user.
    using AlertHandler = std::function<bool(QWidget* panel, const QStringList& texts)>;
    void setAlertHandler(AlertHandler handler) { mAlertHandler = std::move(handler); }
    // Presses the panel's button with `title` (the first one when empty).
    static void pressAlertButton(QWidget* panel, const QString& title = QString());

    // The regular files in `folder`, in name order.
    static std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder);

    ztq::test::TempDir mDir;
    std::shared_ptr<ztq::vscanner::VirtualScanner> mScanner;
    std::unique_ptr<ztq::vscanner::SocketServer> mServer;
    std::filesystem::path mSocketDir;
    std::unique_ptr<QuillmarkProgram> mProgram;
    bool mQuitAsked = false;

private:
    void watchAlerts();
    QTimer mAlertWatch;
    AlertHandler mAlertHandler;
};

}  // namespace qmk::e2e
