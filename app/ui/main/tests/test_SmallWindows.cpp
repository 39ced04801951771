// The small windows around the main window: the guide's and the completion rows'
// geometry as tables, then the real progress, completion and about windows, the guide
// over the dark shield, and the help and licence actions.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "CompleteWindowRows.h"
#include "NavigationBalloons.h"
#include "RecordingOutput.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuAnimationImageView.h"
#include "VuFields.h"
#include "VuFlatWindow.h"
#include "VuPopoverWindow.h"
#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

using namespace std::chrono_literals;
using ztq::PointU;
using ztq::RectU;
using ztq::ViewFrames;
using ztq::plist::Dictionary;
namespace fs = std::filesystem;

// --- geometry

TEST(NavigationBalloonGeometry, LabelAndBalloonWidths) {
    struct Case {
        int row;
        double titleWidth, messageWidth;
        double balloonWidth;
        std::optional<RectU> title, message;
        bool wraps;
    };
    const Case cases[] = {
        // Short texts keep the table's width and the 140 minimum.
        {0, 100, 100, 230, RectU{35, 47, 140, 22}, RectU{35, 26, 140, 18}, false},
        // A long title widens its label (ceil of width + 5) and the balloon (+ 90).
        {1, 200, 100, 295, RectU{35, 47, 205, 22}, RectU{35, 26, 140, 18}, false},
        {2, 100, 150.3, 246, RectU{35, 47, 140, 22}, RectU{35, 26, 156, 18}, false},
        // Message only: 0.7 of its width, at least 154, wrapped and centred.
        {3, 0, 100, 244, std::nullopt, RectU{45, 29, 154, 36}, true},
        {3, 0, 400, 374, std::nullopt, RectU{45, 29, 284, 36}, true},
    };
    for (const Case& c : cases) {
        // Each case passes the two text widths as plain numbers, so the expected values do not
        // depend on fonts. In all five cases the balloon is 90 wider than its wider label: 140
        // gives 230, 205 gives 295, 156 gives 246, 154 gives 244 and 284 gives 374. In row 2 the
        // fraction rounds up, 150.3 + 5 = 155.3 becoming 156.
        const BalloonLayout l = balloonLayout(sBallonInfos[c.row], c.titleWidth, c.messageWidth);
        SCOPED_TRACE(testing::Message() << "row " << c.row << " message " << c.messageWidth);
        EXPECT_EQ(l.width, c.balloonWidth);
        EXPECT_EQ(l.height, 94);
        // An absent rect means the balloon has no such label. Row 3 has a title width of 0 and
        // must yield no title at all, not an empty one.
        EXPECT_EQ(l.title, c.title);
        EXPECT_EQ(l.message, c.message);
        EXPECT_EQ(l.messageWraps, c.wraps);
    }
}

TEST(NavigationBalloonGeometry, OriginsBesideTheTarget) {
    // Edge 0 points left at a label: its right end less the unused width, arrow 36 up.
    EXPECT_EQ(balloonOrigin(sBallonInfos[0], 230, {62, 575, 300, 20}, 100), (PointU{256, 537}));
    // The target's right end is 214.5 + 218 = 432.5. The balloon starts 6 before it, at 426.5, and
    // the fraction is cut to give 426. The case above works the same way with 100 unused: 62 + 300
    // - 100 - 6 = 256.
    EXPECT_EQ(balloonOrigin(sBallonInfos[2], 230, {214.5, 20, 218, 50}, 0), (PointU{426, 13}));
    // Edge 2 hangs below the mode button: x = bx + 20 - (B - 25), top 6 above its bottom.
    EXPECT_EQ(balloonOrigin(sBallonInfos[3], 244, {12, 655, 32, 32}, 0), (PointU{-187, 567}));
    // Here x is 600.7 + 20 - (300.5 - 25) = 345.2, cut to 345, and y is 655 + 6 - 94 = 567. The
    // fractions in both the button and the balloon width show that the cut comes after the sum,
    // not on each part.
    EXPECT_EQ(balloonOrigin(sBallonInfos[3], 300.5, {600.7, 655, 32, 32}, 0), (PointU{345, 567}));
    // An arrow edge with no placement rule gives no origin instead of a default one, so a caller
    // has to check the result before using it.
    BallonInfo other = sBallonInfos[0];
    other.arrowEdge = 4;
    EXPECT_EQ(balloonOrigin(other, 230, {0, 0, 10, 10}, 0), std::nullopt);
}

TEST(CompleteWindowRowPlan, TitlesAndLinksByOrigin) {
    const std::vector<CompleteOutput> two = {{"A", "/a"}, {"B", "/b"}};
    // Without a job panel each row takes its own output's title, with " :" added, and the job
    // title passed in is ignored. With two outputs the third row stays hidden.
    auto rows = completeRows(false, "Job", two);
    EXPECT_EQ(rows[0].title, "A :");
    EXPECT_EQ(rows[0].link, "/a");
    EXPECT_TRUE(rows[0].titleShown && rows[0].linkShown);
    EXPECT_EQ(rows[1].title, "B :");
    EXPECT_EQ(rows[1].outputIndex, 1);
    EXPECT_FALSE(rows[2].titleShown || rows[2].linkShown);

    // A job panel titles row 1 only, and hides it while no output has a link.
    rows = completeRows(true, "Job", {{"A", std::nullopt}, {"B", std::nullopt}});
    // The title text is filled in even when the row is hidden, so the text alone does not tell
    // whether a row is shown.
    EXPECT_EQ(rows[0].title, "Job :");
    for (const CompleteRow& row : rows) {
        EXPECT_FALSE(row.titleShown || row.linkShown);
    }
    // One link anywhere is enough to show the job title. It stays on row 1 although the only link
    // is on row 2, so the title and link of a row have to be shown or hidden separately.
    rows = completeRows(true, "Job", {{"A", std::nullopt}, {"B", "/b"}});
    EXPECT_TRUE(rows[0].titleShown);
    EXPECT_FALSE(rows[0].linkShown);
    EXPECT_FALSE(rows[1].titleShown);
    EXPECT_TRUE(rows[1].linkShown);

    // Every output past the second goes to row 3; the last one's title wins it.
    rows = completeRows(false, "", {{"A", std::nullopt}, {"B", std::nullopt}, {"C", "/c"}, {"D", "/d"}});
    // Outputs 2 and 3 both land on row 3, and the later one replaces title, link and index
    // together. The index must follow the link, or the row would show D's folder while pointing at
    // C's output.
    EXPECT_EQ(rows[2].title, "D :");
    EXPECT_EQ(rows[2].link, "/d");
    EXPECT_EQ(rows[2].outputIndex, 3);
    EXPECT_FALSE(rows[0].linkShown);
}

TEST(CompleteWindowRowPlan, ShownRowsPackUpwards) {
    // Row 3 has its own x positions and its own heights, 24 for the title and 16 for the link, so
    // the expectations can tell which values are kept and which are taken from row 1. The y axis
    // points up, so row 1 with y 116 is the highest.
    const std::array<CompleteRowFrames, 3> frames = {{{{20, 116, 120, 20}, {144, 116, 256, 20}},
                                                      {{20, 88, 120, 20}, {144, 88, 256, 20}},
                                                      {{22, 60, 120, 24}, {146, 60, 256, 16}}}};
    auto packed = packCompleteRows(frames, {true, false, true});
    EXPECT_EQ(packed[0].title, frames[0].title);
    EXPECT_EQ(packed[1].title, frames[1].title) << "hidden rows keep their frames";
    // A row below a shown one keeps its x and size and gets only a new y: the y of the shown row
    // above, less its own height, less a gap of 8. Title and link are worked out separately
    // because their heights differ, giving 116 - 24 - 8 = 84 and 116 - 16 - 8 = 92.
    EXPECT_EQ(packed[2].title, (RectU{22, 116 - 24 - 8, 120, 24}));
    EXPECT_EQ(packed[2].link, (RectU{146, 116 - 16 - 8, 256, 16}));
    packed = packCompleteRows(frames, {false, false, true});
    // The first shown row takes both x and y from row 1, here 20 instead of 22 and 144 instead of
    // 146, but keeps its own width and height.
    EXPECT_EQ(packed[2].title, (RectU{20, 116, 120, 24})) << "the first shown row takes row 1's place";
    EXPECT_EQ(packed[2].link, (RectU{144, 116, 256, 16}));
}

// --- the windows

// Receives what QDesktopServices opens as a "file" URL.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, so it has to remain a slot called "open" that
    // takes one QUrl. This is also why the class needs Q_OBJECT and the moc include at the end of
    // the file.
    void open(const QUrl& url) { urls.push_back(url); }
};

// Builds the real window controller for each test over a temporary app bundle and a virtual clock.
// Tests drive the windows through the controller and look at the widgets by tag; delayed work such
// as fades, queued calls and the auto-close timer happens when a test calls run().
class SmallWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ztq::VirtualClock>();
        // The virtual clock is put in place before the controller is built, so that whatever the
        // controller schedules is timed on it. A test can then cover several seconds of waiting
        // without really waiting.
        clock->advance(std::chrono::steady_clock::now().time_since_epoch() + 1h);
        ztq::MainThread::setClock(clock);
        ztq::ViewAnimation::setDurationScale(0);
        // Strings, info values and the licence folder are prepared before install() and
        // awakeFromNib(). Tests such as the about window's read the finished labels with no
        // further setup call, so a value set later could miss them.
        app.setStrings(Dictionary{{"Comp_Title", "Done"},
                                  {"About_Licence", "Licences"},
                                  {"Nav_Title_Step1", "Step one"},
                                  {"Nav_Step1_Message", "Pick a setting"},
                                  {"Nav_Title_Step2", "Step two"},
                                  {"Nav_Step2_Message", "Pick a place"},
                                  {"Nav_Title_Step3", "Step three"},
                                  {"Nav_Step3_Message", "Press scan"},
                                  {"Nav_ModeChange_Message", "Your jobs are here"}});
        app.setInfoValue("CFBundleName", "Quillmark");
        app.setInfoValue("CFBundleShortVersionString", "2.5.1");
        app.setInfoValue("NSHumanReadableCopyright", "Copyright Halvor");
        app.setInfoValue("CFBundleHelpBookName", "TestHelp");
        fs::create_directories(app.resourcesPath() / "LicenseFiles");
        app.install();
        ui = std::make_unique<AppMainCntlrUI>(cntlr);
        // The service gets a plain pointer while the fixture keeps ownership. It is registered
        // before awakeFromNib(), so code run from there already finds this controller as the
        // current one.
        MainWindowServices::setCurrent(ui.get());
        ui->awakeFromNib();
        ui->updateMainTopDisplay(nullptr, false);
    }
    // The controller goes first, while the virtual clock is still installed, so that its
    // destructor does not run against a different clock from the one it was used with.
    void TearDown() override {
        ui.reset();
        ztq::MainThread::setClock(nullptr);
    }

    MainOutlets& o() { return ui->outlets(); }
    // Searches the flat window's content view for the tag, not the window itself. The result is a
    // plain widget; each caller casts it to the type it expects.
    QWidget* complete(int tag) {
        return ztq::viewWithTag(o().CompleteWindow->findChild<ztq::VuFlatWindowContentView*>(), tag);
    }
    // The cast is not checked, so the tag must belong to a label in the progress window.
    QString procText(int tag) {
        return qobject_cast<QLabel*>(ztq::viewWithTag(o().ProcessWindow, tag))->text();
    }
    // Runs the main run loop for this much time, so timers that fall due and calls queued from
    // other threads are carried out before it returns.
    void run(std::chrono::milliseconds time) { ztq::mainRunLoop().runFor(time); }

    // Makes an output that has written one file. The completion window links to the folder holding
    // the file, so "a/scan.pdf" is expected to give the link "a". These tests do not create the
    // file itself.
    std::shared_ptr<OutputModel> folderOutput(const std::string& title, const fs::path& file) {
        auto out = std::make_shared<OutputModel>();
        out->setDispTitle(title);
        out->setWriteFilePathArray(std::vector<std::string>{file.string()});
        return out;
    }

    std::shared_ptr<ztq::VirtualClock> clock;
    test::TestAppBundle app;
    test::RecordingOutput output;
    AppMainCntlr cntlr;
    // Declared after the core controller it is built on, so even without TearDown it would be
    // destroyed before that controller.
    std::unique_ptr<AppMainCntlrUI> ui;
};

TEST_F(SmallWindowsTest, ProcessWindowBegunOnceAtTheBottomRight) {
    ui->mainWindow()->show();
    ui->endProcWindow();  // without a start: nothing
    EXPECT_FALSE(o().ProcessWindow->isVisible());
    ui->startProcWindow();
    ui->startProcWindow();
    // A second start must not add the window to the shield again: one entry is expected, not two.
    EXPECT_EQ(ztq::VuWindow::shieldChildren(o().MainWindow), std::vector<QWidget*>{o().ProcessWindow});
    EXPECT_TRUE(o().ProcessWindow->isVisible());
    // Qt keeps the opacity of a window in steps of 1/255, so 0.9 reads back as about 0.898 and an
    // exact comparison would fail.
    EXPECT_NEAR(o().ProcessWindow->windowOpacity(), 0.9, 0.005);
    const QRect screen = o().ProcessWindow->screen()->availableGeometry();
    const QRect frame = o().ProcessWindow->frameGeometry();
    // Adds x and width instead of calling right(), because QRect::right() is one less than the
    // real edge. The frame geometry is used so that a title bar or border also stays within the
    // margin of 3.
    EXPECT_EQ(frame.x() + frame.width(), screen.x() + screen.width() - 3);
    EXPECT_EQ(frame.y() + frame.height(), screen.y() + screen.height() - 3);
    run(50ms);
    EXPECT_TRUE(o().AnimationImageView->isAnimating());

    // A repeated end must be harmless too. Once the fade has run, the window, its shield and the
    // spinner must all be gone; a shield left behind would go on covering the main window.
    ui->endProcWindow();
    ui->endProcWindow();
    run(50ms);
    EXPECT_FALSE(o().ProcessWindow->isVisible());
    EXPECT_EQ(ztq::VuWindow::shieldWindow(o().MainWindow), nullptr);
    EXPECT_FALSE(o().AnimationImageView->isAnimating());
}

TEST_F(SmallWindowsTest, ProcessWindowEndedAndBegunAgainStaysUp) {
    // What the alert glue does around an alert: the fade-out's late step must not hide
    // the window begun again, nor stop its spinner.
    ui->mainWindow()->show();
    ui->startProcWindow();
    run(50ms);
    ui->endProcWindow();
    // The run loop gets no turn between end and start, so the fade-out's last step is still
    // pending when the window is begun again. The run below gives that step the chance to fire,
    // and it has to notice that it is out of date.
    ui->startProcWindow();
    run(50ms);
    EXPECT_TRUE(o().ProcessWindow->isVisible());
    EXPECT_TRUE(o().AnimationImageView->isAnimating());
    EXPECT_EQ(ztq::VuWindow::shieldChildren(o().MainWindow), std::vector<QWidget*>{o().ProcessWindow});
}

TEST_F(SmallWindowsTest, ProgressTextsOnlyWhileScanningOrWriting) {
    ui->setStateInfoStrForProcWin("Page 1", "Feeding");
    EXPECT_EQ(procText(6000), QString()) << "dropped on the start screen";
    EXPECT_EQ(procText(6001), QString());

    // The same call is accepted once the state has changed, so it is the application state that
    // decides and not whether the progress window is visible; this test never shows it.
    cntlr.setAppState(kAppStateScanReady);
    ui->setStateInfoStrForProcWin("Page 1", "Feeding");
    EXPECT_EQ(procText(6000), QStringLiteral("Page 1"));
    EXPECT_EQ(procText(6001), QStringLiteral("Feeding"));
    ui->setStateInfoStrForProcWin("Page 2", "");
    EXPECT_EQ(procText(6001), QStringLiteral("Feeding")) << "no information: kept";

    // Joining the worker before the check makes the order certain: the call has returned, but the
    // main run loop has had no turn, so the label must still hold the old text. A label changed
    // directly from the worker would fail here, as widgets may be touched only on the main thread.
    std::thread worker([this] { ui->setStateInfoStrForProcWinForPfm("Page 3", "From a worker"); });
    worker.join();
    EXPECT_EQ(procText(6000), QStringLiteral("Page 2")) << "queued, not yet shown";
    run(20ms);
    EXPECT_EQ(procText(6000), QStringLiteral("Page 3"));
    EXPECT_EQ(procText(6001), QStringLiteral("From a worker"));
    EXPECT_EQ(ui->procWindow(), o().ProcessWindow);
}

TEST_F(SmallWindowsTest, CompletionRowsLinkFoldersAndPlugins) {
    ztq::test::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "c");
    auto a = folderOutput("Folder A", dir / "a" / "scan.pdf");
    auto mail = std::make_shared<OutputModel>();
    mail->setDispTitle("Mail");
    mail->setPluginID("Mail.plugin");  // not loaded: its link check fails
    mail->setPluginGUID("rec-1");
    auto c = folderOutput("Folder C", dir / "c" / "scan.tif");
    auto job = std::make_shared<JobModel>();
    job->setJobInputModel_List({std::make_shared<InputModel>()});
    job->setJobOutputModel_List({a, mail, c});
    // The list names input and output panels and no job panel, so each row is titled by its own
    // output. JobPanelWithoutLinksHidesItsTitle passes a job panel instead and gets a single title
    // on row 1.
    job->setUserInfoList(JobUserInfoList{{PanelListType::Input, {0}}, {PanelListType::Output, {0, 2, 3}}});
    // The window takes its job from the core controller, so the job has to be set before the
    // window is started.
    cntlr.setTmpJobModel_Complete(job);

    ui->mainWindow()->show();
    ui->startCompleteWindowByPerform();
    EXPECT_TRUE(ui->isShowCompleteWindow());
    EXPECT_TRUE(o().CompleteWindow->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(complete(7001))->text(), QStringLiteral("Done"));
    EXPECT_EQ(qobject_cast<QLabel*>(complete(7002))->text(), QStringLiteral("Folder A :"));
    auto* link1 = dynamic_cast<ztq::VuOpenLinkTextField*>(complete(7003));
    EXPECT_EQ(link1->toolTip(), QString::fromStdString((dir / "a").string()));
    // The link keeps the output model as well as the folder text, and the same model can be read
    // as a Qt property by code that does not know the label's class.
    EXPECT_EQ(link1->outputModel(), a);
    EXPECT_EQ(link1->property("outputModel").value<std::shared_ptr<OutputModel>>(), a);
    EXPECT_EQ(link1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(link1->font().underline());
    EXPECT_TRUE(complete(7004)->isHidden() && complete(7005)->isHidden()) << "no link, no row";
    EXPECT_FALSE(complete(7006)->isHidden() || complete(7007)->isHidden());
    EXPECT_EQ(qobject_cast<QLabel*>(complete(7006))->text(), QStringLiteral("Folder C :"));
    const RectU row1 = ViewFrames::frame(complete(7003));
    const RectU row3 = ViewFrames::frame(complete(7007));
    EXPECT_EQ(row3.y, row1.y - row3.height - 8) << "row 3 packs 8 below row 1";
    // The 28 is the title's height of 20 plus the gap of 8, the same packing rule as in the
    // geometry test, now applied to the real widgets.
    EXPECT_EQ(ViewFrames::frame(complete(7006)).y, ViewFrames::frame(complete(7002)).y - 28);

    // A loaded plug-in that supports links gets its own link text.
    output.loadedPlugins = {"Mail.plugin"};
    // The links are worked out when the window starts, so it is ended and started again for the
    // newly loaded plug-in to count. Ending also clears the job in the core controller, which is
    // why the same job is set a second time.
    ui->endCompleteWindow();
    EXPECT_EQ(cntlr.tmpJobModel_Complete(), nullptr);
    cntlr.setTmpJobModel_Complete(job);
    ui->startCompleteWindowByPerform();
    EXPECT_FALSE(complete(7005)->isHidden());
    // The link text contains the GUID set on the output, which shows that the plug-in was asked
    // about this record and not just in general.
    EXPECT_EQ(complete(7005)->toolTip(), QStringLiteral("link of rec-1"));
}

TEST_F(SmallWindowsTest, JobPanelWithoutLinksHidesItsTitle) {
    auto mail = std::make_shared<OutputModel>();
    mail->setPluginID("Mail.plugin");
    mail->setPluginGUID("rec-1");
    auto job = std::make_shared<JobModel>();
    job->setDispTitle("Send it");
    job->setJobOutputModel_List({mail, std::make_shared<OutputModel>()});  // the second wrote nothing
    job->setUserInfoList(JobUserInfoList{{PanelListType::Job, {4}}});
    cntlr.setTmpJobModel_Complete(job);
    ui->startCompleteWindowByPerform();
    EXPECT_EQ(qobject_cast<QLabel*>(complete(7002))->text(), QStringLiteral("Send it :"));
    // Covers the titles and links of all three rows. isHidden() tells whether the widget itself
    // was hidden, whereas isVisible() would also be false because of a hidden parent and could let
    // this check pass for the wrong reason.
    for (int tag = 7002; tag <= 7007; ++tag) {
        EXPECT_TRUE(complete(tag)->isHidden()) << tag;
    }
}

TEST_F(SmallWindowsTest, CompletionClosesFiveSecondsAfterTheLastMove) {
    ztq::test::TempDir dir;
    auto job = std::make_shared<JobModel>();
    job->setJobOutputModel_List({folderOutput("A", dir / "scan.pdf")});
    cntlr.setTmpJobModel_Complete(job);
    cntlr.setIsAutoCloseApp(true);
    int quits = 0;
    // Takes the place of the real quit, so the test can count the requests and the test program
    // keeps running.
    ui->setTerminateByAutoClose([&] { ++quits; });
    ui->startCompleteWindowByPerform();
    QWidget* content = o().CompleteWindow->findChild<ztq::VuFlatWindowContentView*>();

    // The window opens at 0 s and would close at 5 s. The move at 4 s restarts the five seconds,
    // so it is still open at 8 s, closes at 9 s and is found closed at 9.5 s.
    run(4000ms);
    // The notification has to carry this window's content view as its sender, since that is how a
    // move over the completion window is told from one over another flat window.
    ztq::NotificationCenter::defaultCenter().post(
        ztq::kMouseMovedInFlatWindowContentViewDidChangeNotification, content);
    // Moves over another flat window do not count.
    ztq::NotificationCenter::defaultCenter().post(
        ztq::kMouseMovedInFlatWindowContentViewDidChangeNotification, o().ProcessWindow);
    run(4000ms);
    EXPECT_TRUE(ui->isShowCompleteWindow()) << "re-armed by the move";
    EXPECT_EQ(quits, 0);
    run(1500ms);
    EXPECT_FALSE(ui->isShowCompleteWindow());
    EXPECT_EQ(cntlr.tmpJobModel_Complete(), nullptr);
    EXPECT_EQ(quits, 1) << "the button-started run quits with it";
}

TEST_F(SmallWindowsTest, AboutWindowFromInfoPlist) {
    QWidget* about = o().AboutWindow;
    const auto text = [&](int tag) { return qobject_cast<QLabel*>(ztq::viewWithTag(about, tag)); };
    EXPECT_EQ(text(5001)->text(), QStringLiteral("Quillmark"));
    EXPECT_TRUE(text(5001)->font().bold());
    EXPECT_EQ(text(5001)->alignment(), Qt::AlignCenter);
    EXPECT_EQ(text(5002)->text(), QStringLiteral("Version 2.5.1"));
    EXPECT_EQ(text(5003)->text(), QStringLiteral("Copyright Halvor"));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ztq::viewWithTag(about, 5004))->text(),
              QStringLiteral("Licences"));

    // Opening the about window by hand turns automatic closing off, so the application does not
    // quit while the user is reading it. Opening the help does the same.
    cntlr.setIsAutoCloseApp(true);
    ui->showQmkAbout(nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(cntlr.isAutoCloseApp());
    const QRect screen = about->screen()->availableGeometry();
    // One pixel of tolerance allows for the rounding of the centre when the window or the screen
    // has an odd width.
    EXPECT_NEAR(about->geometry().center().x(), screen.center().x(), 1);
}

TEST_F(SmallWindowsTest, HelpBookAnchorAndLicenceFolder) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    cntlr.setIsAutoCloseApp(true);
    ui->showQmkHelp(nullptr);
    // The handler is removed as soon as the call is done, because the catcher is a local object
    // and a later "file" URL must not be sent to it after it is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(),
              QString::fromStdString((app.resourcesPath() / "TestHelp" / "index.html").string()));
    // The anchor is checked on its own because toLocalFile() returns only the path and drops the
    // fragment.
    EXPECT_EQ(catcher.urls[0].fragment(), QStringLiteral("001"));
    EXPECT_FALSE(cntlr.isAutoCloseApp());

    // The folder goes to the file browser as one argument, without a shell.
    ztq::test::TempDir bin;
    const fs::path record = bin / "opened.txt";
    ztq::test::writeFile(bin / "xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string before setenv(), since the pointer from getenv() may no longer be valid
    // once the variable changes. The copy is also what restores PATH afterwards.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(ztq::viewWithTag(o().AboutWindow, 5004)),
                      Qt::LeftButton);
    setenv("PATH", path.c_str(), 1);
    // The record is read straight after the click with no waiting, so the test relies on the
    // launcher having finished by the time the click returns.
    EXPECT_EQ(ztq::test::readFile(record), "1\n" + (app.resourcesPath() / "LicenseFiles").string() + "\n");
}

TEST_F(SmallWindowsTest, GuideBalloonsOverTheShieldAndWhatRemovesThem) {
    ui->mainWindow()->show();
    ui->showQmkNavigation();
    const std::vector<QWidget*> balloons = ui->balloons();
    ASSERT_EQ(balloons.size(), 4u);
    QWidget* content = o().MainContentView;
    QWidget* shield = ui->darkShieldView();
    ASSERT_NE(shield, nullptr);
    const QObjectList children = content->children();
    for (QWidget* balloon : balloons) {
        EXPECT_EQ(balloon->parentWidget(), content);
        // Qt stacks sibling widgets in the order of the child list, so a higher index means nearer
        // to the front. A balloon below the shield would be darkened along with the rest of the
        // window.
        EXPECT_GT(children.indexOf(balloon), children.indexOf(shield)) << "above the shield";
    }
    // The titles are bold 18 in orange; the mode balloon's message wraps.
    const auto labels = balloons[0]->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // findChildren() returns the labels in the order of the child list, so the title must be added
    // before the message for these indexes to hold.
    EXPECT_EQ(labels[0]->font().pixelSize(), 18);
    EXPECT_TRUE(labels[0]->font().bold());
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), QColor(255, 120, 0));
    EXPECT_EQ(labels[1]->font().pixelSize(), 14);
    EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), QColor(16, 16, 16));
    const auto modeLabels = balloons[3]->findChildren<QLabel*>();
    ASSERT_EQ(modeLabels.size(), 1);
    EXPECT_TRUE(modeLabels[0]->wordWrap());

    // The mode balloon hangs below the display-mode button (content view, y up).
    QWidget* button = ztq::viewWithTag(content, 1002);
    const QPoint b = button->mapTo(content, QPoint(0, 0));
    // Qt measures y downwards from the top, while the balloon frames measure it upwards from the
    // bottom. The button's lower edge in that system is the content height less the button's top
    // and its height.
    const double by = content->height() - b.y() - button->height();
    const RectU mode = ViewFrames::frame(balloons[3]);
    EXPECT_GE(mode.width, 244);
    // The same rule as for edge 2 in the geometry test, now with the real button and the measured
    // text width. The width is at least 154 + 90 = 244.
    EXPECT_EQ(mode.x, std::trunc(b.x() + 20 - (mode.width - 25)));
    EXPECT_EQ(mode.y, std::trunc(by - 94 + 6));
    EXPECT_EQ(dynamic_cast<ztq::VuPopoverWindowContentView*>(balloons[3])->rectEdge(), 2);

    ui->showQmkNavigation();  // showing already: nothing
    // Comparing the pointers shows that the second call neither rebuilt the balloons nor added
    // another set.
    EXPECT_EQ(ui->balloons(), balloons);

    // A click on the shield removes the guide.
    QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(5, 5));
    // Frees at once whatever the click left to deleteLater(), which would otherwise wait for an
    // event loop, so that no old widgets remain when the guide is shown again below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui->balloons().empty());
    EXPECT_EQ(ui->darkShieldView(), nullptr);

    // So does a resize of the window.
    ui->showQmkNavigation();
    ASSERT_EQ(ui->balloons().size(), 4u);
    ViewFrames::setFrame(ui->mainWindow(), {0, 0, 1100, 760});
    EXPECT_TRUE(ui->balloons().empty());
    EXPECT_EQ(ui->darkShieldView(), nullptr);

    // And a scan start or a restore, through the core's call.
    ui->showQmkNavigation();
    ui->hideQmkNavigation();
    EXPECT_TRUE(ui->balloons().empty());
}

}  // namespace
}  // namespace qmk

#include "test_SmallWindows.moc"
