/*
 * Runs the real program against a virtual scanner and plays the user's part with mouse clicks.
 * SetUp starts the scanner's server and writes the USB settings that name its socket; sheets and
 * stored jobs are then prepared before startApp launches the program. While a test spins the event
 * loop, a timer looks for alert panels and hands them to the test's handler, or fails the test and
 * presses a button. TearDown goes the other way: scanning ends first, then the program, then the
 * server.
 */
#include "E2EApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "AppModel.h"
#include "ImageIBView.h"
#include "QmkUtilsMethod.h"
#include "SamplePages.h"
#include "SettingsVersion.h"
#include "StoredForm.h"
#include "VuAlert.h"
#include "VuButtons.h"
#include "VuFields.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "imagebrowser/ImageBrowserView.h"
#include "uikit/UiResources.h"
#include "uikit/ViewTags.h"
#include "usb/UsbConfig.h"

namespace qmk::e2e {

namespace fs = std::filesystem;
using ztq::plist::Dictionary;
using ztq::plist::Value;

// Writes a binary PGM: a short text header, then one byte for each pixel, row by row. A black
// rectangle at x 10 with width 5 covers columns 10 to 14.
void writeBoxPage(const fs::path& file, int width, int height, const QRect& black) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << width << ' ' << height << "\n255\n";
    // One buffer serves all rows. Each pixel is set anew on each pass, so nothing carries over
    // from the row above.
    std::vector<char> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] = black.contains(x, y) ? char(0) : char(0xFF);
        }
        out.write(row.data(), width);
    }
}

std::vector<ztq::vscanner::Sheet> sampleSheets(const fs::path& folder, int count, double width,
                                               double length) {
    ztq::headless::SampleSpec spec;
    spec.widthInch = width;
    spec.lengthInch = length;
    spec.textSheets = count;
    spec.blankAt = {};
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failure the sheets that could be read are still returned.
    EXPECT_EQ(ztq::headless::writeSampleSheets(folder, spec).error, "");
    ztq::vscanner::SheetFolder sheets = ztq::vscanner::sheetsFromFolder(folder);
    EXPECT_TRUE(sheets.skipped.empty());
    // The move is needed: a member of a local object is not moved by a plain return, and the
    // sheets would be copied.
    return std::move(sheets.sheets);
}

void E2EApp::SetUp() {
    auto bundle = ztq::Bundle::atPath(QMK_APP_BUNDLE);
    ASSERT_TRUE(bundle);
    QmkUtilsMethod::setAppBundle(bundle);
    ztq::setUiBundle(bundle);

    // The socket's path must stay short; the private temporary folder may be deep.
    mSocketDir = fs::path("/tmp") / ("qmk-e2e-" + std::to_string(::getpid()));
    // The process id in the name keeps cases that run side by side from sharing a socket.
    fs::create_directories(mSocketDir);
    const fs::path socket = mSocketDir / "scanner.sock";
    mScanner = std::make_shared<ztq::vscanner::VirtualScanner>();
    mServer = std::make_unique<ztq::vscanner::SocketServer>(mScanner);
    ASSERT_TRUE(mServer->start(socket));
    const Dictionary usb{{"USBBackend", "socket"}, {"VirtualScannerSocket", socket.string()}};
    // Written before any launch, so that the data source finds the socket backend when it reads
    // its settings.
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), Value(usb)));

    // The test ends the program's event loop itself.
    AppMainCntlr::setApplicationExit([this] { mQuitAsked = true; });
    // Alerts run their own modal loop, in which this timer fires too.
    QObject::connect(&mAlertWatch, &QTimer::timeout, [this] { watchAlerts(); });
    mAlertWatch.start(20);
}

void E2EApp::watchAlerts() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<ztq::VuAlertWindow*>(top);
        // A panel stays visible for a while after its button was pressed. The property marks it as
        // answered, so that later ticks pass over it.
        if (panel == nullptr || !panel->isVisible() || panel->property("e2eAnswered").toBool()) {
            continue;
        }
        QStringList texts;
        for (const auto* field : panel->findChildren<ztq::VuStaticTextField*>()) {
            if (!field->text().isEmpty()) {
                texts << field->text();
            }
        }
        // A handler that returns true without pressing a button gets the same panel again 20 ms
        // later, because only pressAlertButton sets the mark.
        if (mAlertHandler && mAlertHandler(panel, texts)) {
            continue;
        }
        ADD_FAILURE() << "an alert nobody expected: " << texts.join(QStringLiteral(" / ")).toStdString();
        pressAlertButton(panel);
    }
}

void E2EApp::pressAlertButton(QWidget* panel, const QString& title) {
    // Marked before the click, because the click may run code that spins the event loop, and the
    // watch would then meet the same panel again.
    panel->setProperty("e2eAnswered", true);
    for (auto* button : panel->findChildren<ztq::VuCellButton*>()) {
        if (title.isEmpty() || button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "the alert has no button " << title.toStdString();
}

void E2EApp::TearDown() {
    // From here on no alert reaches the handler, which may refer to locals of a test that has
    // ended.
    mAlertWatch.stop();
    // Empty when the test never started the program or SetUp stopped early; the scanner and its
    // folder are still cleaned up below.
    if (mProgram) {
        // Whatever a failed step left running is ended before the quit sequence.
        if (cntlr().isExecuteScnFuncState()) {
            cntlr().clearProcessAndShiftToMain(nullptr, true);
        }
        // The scan thread uses the program's objects, so it gets up to 30 s to end before they are
        // destroyed.
        spinUntil([&] { return !cntlr().isRunningScanThread(); }, std::chrono::seconds(30));
        mProgram->terminate();
        mProgram.reset();
    }
    // The callback set in SetUp captures this fixture and must not outlive it.
    AppMainCntlr::setApplicationExit(nullptr);
    if (mServer) {
        mServer->stop();
    }
    // With an error code the removal does not throw, so a folder that cannot be removed does not
    // break the teardown.
    std::error_code ec;
    fs::remove_all(mSocketDir, ec);
}

void E2EApp::loadSheets(std::vector<ztq::vscanner::Sheet> sheets) {
    mScanner->loadSheets(std::move(sheets));
}

// Call it before startApp, as the program takes its jobs from the stored settings at the start.
// The panel lists are emptied so that the given jobs are the only content.
void E2EApp::storeJobs(const std::vector<std::shared_ptr<JobModel>>& jobs) {
    AppModel model;
    model.setInputModel_List({});
    model.setOutputModel_List({});
    model.setJobModel_List(jobs);
    model.saveAppModel(nullptr);
    auto defaults = standardUserDefaults();
    ASSERT_TRUE(defaults);
    // Of this version, so the start keeps them.
    defaults->set("FileVerKey", Value(std::uint64_t(AppMainCntlrSaveLoad::currentFileVersion())));
    defaults->set("IsShowedNavigationKey", Value(true));
    ASSERT_TRUE(defaults->save());
}

// A failed assertion leaves this helper only, not the test that called it. A caller that must not
// go on has to check for a fatal failure itself.
void E2EApp::startApp() {
    AppMainCntlr::initialize();
    mProgram = std::make_unique<QuillmarkProgram>();
    ASSERT_TRUE(mProgram->launch());
    ASSERT_TRUE(spinUntil([&] { return o().MainWindow->isVisible(); }, std::chrono::seconds(30)));
    // The step after launching (the guide on a first start) has run.
    QApplication::processEvents();
    // The second pass runs what the first one queued.
    QApplication::processEvents();
}

void E2EApp::clickItem(QWidget* grid, int index) {
    auto* view = dynamic_cast<ztq::ImageBrowserView*>(grid);
    ASSERT_NE(view, nullptr);
    // The item's frame is turned into viewport coordinates, because the viewport is the widget
    // that receives the mouse events.
    const QPoint at =
        view->viewportRect(view->itemFrameAtIndex(static_cast<std::size_t>(index))).center().toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

void E2EApp::clickScanControl(int tag) {
    auto* button = qobject_cast<QAbstractButton*>(ztq::viewWithTag(o().Scan_ContentView, tag));
    ASSERT_NE(button, nullptr) << tag;
    // Checked first because a click on a disabled button does nothing, and the test would fail
    // much later in some wait.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << tag;
    QTest::mouseClick(button, Qt::LeftButton);
}

bool E2EApp::spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ztq::test::spinUntil(done, limit);
}

std::vector<fs::path> E2EApp::filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    // A folder that does not exist gives an empty list instead of an exception, so tests can poll
    // for files before the first is written.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // The order of a directory listing is unspecified; sorting lets tests address the files by
    // index.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace qmk::e2e
