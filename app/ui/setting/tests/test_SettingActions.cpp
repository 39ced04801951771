// The setting window's actions and its closing on the real main window, with the real
// plug-in host over fake plug-in bundles (FakeRecord, FakePng, FakeFailCreate) and fake
// choosers and folder tests: destination switches and their records, the plug-in dialog,
// the data source's window, the save folder and icon choosers, a job's output order and
// tabs, and what the closing does to the grids, the scanner buttons and the records.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "AppMainCntlrUI.h"
#include "FakePlugins.h"
#include "QmkDeviceCntlr.h"
#include "RecordingAlert.h"
#include "RecordingDevice.h"
#include "SettingPopUpButtons.h"
#include "SettingWindow.h"
#include "SettingWindowActions.h"
#include "SettingWindowFixture.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "VuButtons.h"
#include "VuPopoverWindow.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test::fakePluginCalls;
using test::settle;

constexpr char kRecord[] = "FakeRecord.plugin";
constexpr char kPng[] = "FakePng.plugin";
constexpr char kFailCreate[] = "FakeFailCreate.plugin";

// The record calls (copy, create, delete) among the fakes' calls.
Strings recordCalls() {
    Strings calls;
    for (const std::string& call : fakePluginCalls()) {
        // The leading space matches the call's name after the plug-in's name, so the record's own
        // name can't match by accident. The order of the calls is kept, and the tests compare it.
        if (call.find(" copyID") != std::string::npos || call.find(" createID") != std::string::npos ||
            call.find(" deleteID") != std::string::npos) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Save type 3 is the chosen folder, so this output passes the window's checks as long as `folder`
// is accepted; an empty folder makes the checks refuse it.
std::shared_ptr<OutputModel> fileOutput(const std::string& folder = "/old") {
    auto o = std::make_shared<OutputModel>();
    o->setFreeFileName("scan");
    o->setSaveType(3);
    o->setFileSavePath(folder);
    return o;
}

// `button` is the scanner button the job answers to, -1 for none.
std::shared_ptr<JobModel> jobWith(OutputModelList outputs, int button = -1) {
    auto j = std::make_shared<JobModel>();
    j->setJobInputModel_List({std::make_shared<InputModel>()});
    j->setJobOutputModel_List(std::move(outputs));
    j->setScanBtnStatus(button);
    return j;
}

// Adds to the fixture a real plug-in host working on a private copy of the fake bundles, and
// choosers that answer from the members below. Tests drive the controls by their tags and then
// compare the models, the plug-ins' calls and the panels shown.
class SettingActionsTest : public test::SettingWindowFixture {
protected:
    ztq::plist::Dictionary strings() const override {
        ztq::plist::Dictionary d = SettingWindowFixture::strings();
        d.set("Err_NotPossibleContinue", "Processing cannot continue. (Error code 0x%08X)");
        d.set("Err_TooLongPath", "The folder path is too long.");
        d.set("Err_RightOfAccessFile", "The folder cannot be written.");
        d.set("Err_NonSaveFilePath", "Choose a folder.");
        return d;
    }
    void SetUp() override {
        // User defaults, the fakes' call list and the retry count outlive a single test, so they
        // are reset before the window is built.
        test::clearUserDefaults();
        test::clearFakePluginCalls();
        SettingWindowActions::resetForTesting();
        // The bundles must be in the folder before the fixture's SetUp() runs, because that calls
        // makeOutput(), where the host looks for plug-ins.
        for (const char* name : {"FakeRecord", "FakePng", "FakeFailCreate"}) {
            fs::copy(test::fakePluginBundle(name), plugins.path() / (std::string(name) + ".plugin"),
                     fs::copy_options::recursive);
        }
        SettingWindowFixture::SetUp();
        // Set after the fixture's SetUp(), which installs a check that accepts every folder and
        // would overwrite this one.
        sw().pathChecks().isReadableWritableDirectory = [this](const QString& p) {
            return p != refusedFolder;
        };
        // The `enable` test is ignored here: the answer is `chosen` whatever it is, so a folder
        // the window must refuse later can be handed back. `duringChooser` runs while the window
        // still waits for the answer.
        actions().choosers().chooseFolder = [this](QWidget*, const QString& start,
                                                   const std::function<bool(const QString&)>&) {
            chooserStart = start;
            if (duringChooser) {
                duringChooser();
            }
            return chosen;
        };
        actions().choosers().chooseFile = [this](QWidget*, const QString& start, const QStringList& types) {
            chooserStart = start;
            chooserTypes = types;
            if (duringChooser) {
                duringChooser();
            }
            return chosen;
        };
        // Setting up the host may have called the plug-ins; the tests count only what comes after
        // this.
        test::clearFakePluginCalls();
    }
    // The real plug-in host over the test's plug-ins folder.
    void makeOutput() override {
        // Starts from an empty plug-in list, so that the positions used as pop-up tags come from
        // this test's folder.
        doc().setPluginInfoList(ztq::plist::Array{});
        host = std::make_unique<AppMainCntlrOutput>(cntlr, plugins.path());
        host->setupPluginInfoList();
        host->checkPluginAndSetup();
    }
    void TearDown() override {
        // The balloon has to close while the host still exists, since closing deletes unused
        // records through the plug-ins. The fixture's own close() then finds the balloon already
        // closed.
        close();
        test::setFakeSettingHook({});
        test::setFakeCallHook({});
        host.reset();
        SettingWindowFixture::TearDown();
    }

    SettingWindowActions& actions() { return ui->action().settingActions(); }
    bool mayClose() { return o().SettingWindow->isValidClose(); }
    // Hides the fixture's open(). The tests assign the document's lists directly, so the grids are
    // reloaded before a panel is opened by its index.
    bool open(int type, std::size_t index) {
        ui->reloadPanelGrids();
        return SettingWindowFixture::open(type, index);
    }
    // A record the plug-in knows, made before the balloon opens.
    std::string makeRecord(const char* pluginID) {
        std::string record;
        // The call list is cleared afterwards, so that this createID doesn't appear among the
        // calls the test compares.
        EXPECT_EQ(host->createID(pluginID, record), 0);
        test::clearFakePluginCalls();
        return record;
    }
    // The plug-in's index in the host's list, which is also its item tag in the destination pop-up
    // 2202; the plain file destination has tag -1.
    int position(const char* pluginID) { return host->indexOfPluginInfoListByPluginID(pluginID); }

    void choose(int tag, int itemTag) {
        auto* popUp = dynamic_cast<SettingPopUpButton*>(control(tag));
        ASSERT_NE(popUp, nullptr) << tag;
        ASSERT_TRUE(popUp->selectItemWithTag(itemTag)) << tag << " " << itemTag;
        // Selecting an item from code doesn't emit activated(), which Qt sends only for a user's
        // choice, so it is emitted here to start the window's action.
        emit popUp->activated(popUp->currentIndex());
    }
    std::optional<int> selected(int tag) {
        return dynamic_cast<SettingPopUpButton*>(control(tag))->selectedTag();
    }
    void click(int tag) {
        auto* button = qobject_cast<QAbstractButton*>(control(tag));
        ASSERT_NE(button, nullptr) << tag;
        // A mouse click on a hidden or disabled button would do nothing and let a later check fail
        // for an unclear reason, so the state is asserted first.
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << tag;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A click on the tab bar's segment with that tag.
    void clickTab(int tag) {
        ztq::VuSegmentedControl* bar = tabBar();
        const auto& segments = bar->segments();
        const auto it =
            std::find_if(segments.begin(), segments.end(), [tag](const auto& s) { return s.tag == tag; });
        ASSERT_NE(it, segments.end()) << tag;
        // A tag isn't an index: with two outputs the segments carry the tags 0, 1, 2, 4 and 5, so
        // the option tab, tag 4, is at index 3.
        const int index = static_cast<int>(it - segments.begin());
        // Segment widths follow the label texts, so the segment is searched pixel by pixel at half
        // height. The click goes 2 to the right of the first hit, off the segment's edge.
        for (int x = 0; x < bar->width(); ++x) {
            if (bar->segmentAt(QPoint(x, bar->height() / 2)) == index) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x + 2, bar->height() / 2));
                return;
            }
        }
        FAIL() << "no segment " << tag;
    }
    int selectedTab() {
        const int s = tabBar()->selectedSegment();
        // The tag rather than the index, or -1 when no segment is selected, so that the result
        // compares with jobTabType().
        return s < 0 ? -1 : tabBar()->segments()[static_cast<std::size_t>(s)].tag;
    }
    // A click beside the balloon, which lands on the main window's shield.
    void clickBeside() {
        QWidget* shield = ztq::VuWindow::shieldWindow(ui->mainWindow());
        ASSERT_NE(shield, nullptr);
        QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(5, 5));
    }
    // The informative texts of every panel shown so far, in either back-end.
    Strings messages() {
        Strings texts;
        // Texts are grouped by back-end, `alert` before `plain`, not in the order of their
        // showing. That matters only when a test raises panels in both.
        for (const auto& backend : {alert, plain}) {
            for (const auto& run : backend->runs()) {
                texts.push_back(run.panel.informativeText);
            }
        }
        return texts;
    }
    std::size_t panelCount() { return alert->runs().size() + plain->runs().size(); }

    ztq::test::TempDir plugins;
    std::unique_ptr<AppMainCntlrOutput> host;

    // The fake choosers: what they were given, what they answer, what runs while they are open.
    QString refusedFolder = QStringLiteral("/refused");
    std::optional<QString> chosen;
    std::function<void()> duringChooser;
    QString chooserStart;
    QStringList chooserTypes;
};

// --- destinations and their records

TEST_F(SettingActionsTest, ARecordIsKeptMadeOrReusedAsTheDestinationChanges) {
    // A plain output still naming a record that FakeRecord knows (its plug-in was off once).
    auto out = fileOutput();
    out->setPluginGUID(makeRecord(kRecord));
    doc().outputModel_List() = {out};
    ASSERT_TRUE(open(1, 0));

    // First visit of A: the copy shows the plug-in knows the record, and goes at once.
    choose(2202, position(kRecord));
    EXPECT_EQ(recordCalls(),
              (Strings{"FakeRecord copyID FakeRecord-1", "FakeRecord deleteID FakeRecord-1-copy"}));
    EXPECT_EQ(out->pluginID(), kRecord);
    EXPECT_EQ(out->pluginGUID(), "FakeRecord-1");
    // 2213 is the save pop-up; it is hidden for a plug-in destination and comes back for a plain
    // file output.
    EXPECT_TRUE(control(2213)->isHidden());
    // Values edited while A is chosen.
    auto* name = qobject_cast<QLineEdit*>(control(2206));
    name->setText("a-name");
    click(2207);
    EXPECT_EQ(out->freeFileName(), "a-name");
    EXPECT_FALSE(out->isUseFNSetting());

    // First visit of B: B does not know A's record and makes its own; B's defaults show.
    test::clearFakePluginCalls();
    choose(2202, position(kPng));
    EXPECT_EQ(recordCalls(), (Strings{"FakePng copyID FakeRecord-1", "FakePng createID FakePng-1"}));
    EXPECT_EQ(out->pluginID(), kPng);
    EXPECT_EQ(out->pluginGUID(), "FakePng-1");
    EXPECT_EQ(out->fileFormatType(), 3);
    EXPECT_TRUE(out->isUseFNSetting());
    EXPECT_EQ(name->text(), "");

    // Back to A: its slot, record and values, without asking the plug-in again.
    test::clearFakePluginCalls();
    choose(2202, position(kRecord));
    EXPECT_EQ(recordCalls(), Strings{});
    EXPECT_EQ(out->pluginGUID(), "FakeRecord-1");
    EXPECT_EQ(out->freeFileName(), "a-name");
    EXPECT_FALSE(out->isUseFNSetting());
    EXPECT_EQ(name->text(), "a-name");
    // The destination already set only refreshes.
    choose(2202, position(kRecord));
    EXPECT_EQ(recordCalls(), Strings{});

    close();
    ASSERT_FALSE(isOpen());
    // Of the two records, only the one no output uses is deleted: the output ended on FakeRecord,
    // so FakePng's record goes with its editing slot.
    EXPECT_EQ(recordCalls(), Strings{"FakePng deleteID FakePng-1"});
    EXPECT_EQ(out->pluginGUID(), "FakeRecord-1");
    EXPECT_FALSE(out->tmpEditingPluginInfoList());
    EXPECT_EQ(panelCount(), 0u);
}

TEST_F(SettingActionsTest, APluginThatCannotMakeARecordLeavesAPlainFileOutput) {
    auto out = fileOutput();
    doc().outputModel_List() = {out};
    ASSERT_TRUE(open(1, 0));
    choose(2202, position(kFailCreate));

    // The output had no record, so the copy is asked for with an empty name, which leaves the
    // trailing space. Its failure leads to createID, which fails as well.
    EXPECT_EQ(recordCalls(), (Strings{"FakeFailCreate copyID ", "FakeFailCreate createID"}));
    EXPECT_EQ(messages(), Strings{"Processing cannot continue. (Error code 0x8FFC0204)"});
    // The failed switch is taken back completely: no plug-in is set, the pop-up returns to -1 and
    // the save pop-up shows again.
    EXPECT_EQ(out->pluginID(), "");
    EXPECT_EQ(selected(2202), -1);
    EXPECT_FALSE(control(2213)->isHidden());
    close();
    EXPECT_FALSE(isOpen());
    // No record was made, so the closing has nothing to delete and the calls stay the same.
    EXPECT_EQ(recordCalls(), (Strings{"FakeFailCreate copyID ", "FakeFailCreate createID"}));
}

TEST_F(SettingActionsTest, ThePluginDialogKeepsTheBalloonOpenAndReportsItsFailure) {
    struct Case {
        std::optional<std::int32_t> status;
        Strings messages;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {VuQMKPluginStatus::kShowSettingFailed, {"Processing cannot continue. (Error code 0x8FFC0207)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or(0));
        auto out = fileOutput();
        out->setPluginID(kRecord);
        // The output already has its plug-in and a record, so the dialog can be opened without a
        // destination switch first.
        out->setPluginGUID(makeRecord(kRecord));
        doc().outputModel_List() = {out};
        ASSERT_TRUE(open(1, 0));
        bool ran = false;
        // Runs inside the plug-in's dialog call, so these checks see the window in the middle of
        // its action. The returned status becomes the dialog's result; nullopt is the case without
        // a message.
        test::setFakeSettingHook([&](const std::string& record) {
            ran = true;
            EXPECT_EQ(record, out->pluginGUID());
            EXPECT_TRUE(cntlr.isShowedPluginWin());
            EXPECT_FALSE(mayClose());
            // While the dialog is up, a click on the shield would normally close the balloon and
            // end the panel's editing under the running action.
            clickBeside();
            EXPECT_TRUE(isOpen());
            return c.status;
        });
        click(2203);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(cntlr.isShowedPluginWin());
        EXPECT_TRUE(mayClose());
        EXPECT_EQ(messages(), c.messages);
        // Afterwards a click beside the balloon closes it again.
        clickBeside();
        settle();
        EXPECT_FALSE(isOpen());
        // New recorders for the next round, because messages() gathers every panel since they were
        // installed.
        test::RecordingAlert::resetAlerts();
        alert = test::RecordingAlert::installVuAlert();
        plain = test::RecordingAlert::installPlain();
    }
}

// --- the data source's own window

TEST_F(SettingActionsTest, TheDataSourceWindowOpensForTheInputOrIsTriedAgainWhileTheDriverIsBusy) {
    test::RecordingDevice device;
    cntlr.setDeviceCntlr(&device);
    auto input = std::make_shared<InputModel>();
    input->setIsUseDriverSetting(true);
    doc().inputModel_List() = {input};
    ASSERT_TRUE(open(0, 0));

    // Busy throughout: five repeats, then nothing opens and the count starts again.
    device.dsState = 40;
    click(2115);
    EXPECT_EQ(SettingWindowActions::retryOpenDriverCount(), 1);
    settle();
    EXPECT_EQ(SettingWindowActions::retryOpenDriverCount(), 0);
    EXPECT_EQ(device.count("openDS YES YES"), 0);

    // Ready at a repeat: the window opens for the input, which is kept as a copy first.
    click(2115);
    // Changed after the click met a busy driver but before the event loop runs, so it is a
    // scheduled repeat that finds the driver ready.
    device.dsState = 30;
    device.openResult = false;
    settle();
    EXPECT_EQ(device.count("openDS YES YES"), 1);
    EXPECT_EQ(device.openedInput, input);
    // A failed opening must give the balloon its closing back, or the user could not leave it.
    EXPECT_TRUE(mayClose());  // it did not open

    device.openResult = true;
    click(2115);
    // The count is cumulative: one attempt that failed above and this one, which opens without any
    // repeat.
    EXPECT_EQ(device.count("openDS YES YES"), 2);
    ASSERT_NE(cntlr.tmpCopyInputModel_Setting(), nullptr);
    // The controller keeps a copy of the input as it was before the data source's window could
    // change it.
    EXPECT_NE(cntlr.tmpCopyInputModel_Setting(), input);
    EXPECT_FALSE(mayClose());
    // The window stays up after click() has returned, so the block on closing has to outlast the
    // action itself.
    clickBeside();
    settle();
    EXPECT_TRUE(isOpen());
    // The driver's end is announced by this notification; it drops the kept copy and allows
    // closing again.
    ztq::NotificationCenter::defaultCenter().post(kDriverTerminateUINotification);
    EXPECT_EQ(cntlr.tmpCopyInputModel_Setting(), nullptr);
    EXPECT_TRUE(mayClose());
    close();
    EXPECT_FALSE(isOpen());
    // `device` is a local of this test, so the controller has to let go of it before it is
    // destroyed.
    cntlr.setDeviceCntlr(nullptr);
}

// --- choosers

TEST_F(SettingActionsTest, TheChosenFolderAndItsRefusalsShownAfterTheChooserClosed) {
    // The slash and 259 letters make 260 characters, exactly kMaxSavePathLength and still
    // accepted; one more letter is refused.
    const QString longest = "/" + QString(259, u'f');
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::string folder;  // the output's folder afterwards
        Strings messages;
    };
    const Case cases[] = {
        {"cancel", std::nullopt, "/old", {}},
        {"260", longest, longest.toStdString(), {}},
        {"261", longest + "f", "/old", {"The folder path is too long."}},
        {"no access", QStringLiteral("/refused"), "/old", {"The folder cannot be written."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = fileOutput("/old");
        // Starts from another save type, so that the 3 expected below must come from the action.
        out->setSaveType(0);
        doc().outputModel_List() = {out};
        ASSERT_TRUE(open(1, 0));
        chosen = c.chosen;
        bool ran = false;
        duringChooser = [&] {
            ran = true;
            // No message may appear while the chooser is open; a refusal is shown only after it
            // has closed.
            EXPECT_EQ(panelCount(), 0u);
            EXPECT_FALSE(mayClose());
            clickBeside();
            EXPECT_TRUE(isOpen());
        };
        // Item 4 opens the folder chooser, item 3 stands for the folder already chosen. The action
        // ends on type 3 in every case, and only an accepted folder replaces "/old".
        choose(2213, 4);
        EXPECT_TRUE(ran);
        EXPECT_EQ(chooserStart, "/old");
        EXPECT_EQ(out->saveType(), 3);
        EXPECT_EQ(out->fileSavePath(), c.folder);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_TRUE(mayClose());
        // The pop-up's selection and text are compared only after the event loop has run.
        settle();
        // The chosen-folder item shows the folder, even after a cancel.
        auto* save = qobject_cast<QComboBox*>(control(2213));
        EXPECT_EQ(selected(2213), 3);
        EXPECT_EQ(save->currentText().toStdString(), c.folder);
        close();
        EXPECT_FALSE(isOpen());
        test::RecordingAlert::resetAlerts();
        alert = test::RecordingAlert::installVuAlert();
        plain = test::RecordingAlert::installPlain();
    }
}

TEST_F(SettingActionsTest, AnotherSaveTypeIsTakenWithoutAChooser) {
    auto out = fileOutput("/old");
    doc().outputModel_List() = {out};
    ASSERT_TRUE(open(1, 0));
    bool ran = false;
    duringChooser = [&] { ran = true; };
    // Item 1 is stored as the save type directly; of the items tried in these tests only 4 asks
    // for a folder.
    choose(2213, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(out->saveType(), 1);
}

TEST_F(SettingActionsTest, TheIconChooserTakesPicturesAndApplications) {
    auto out = fileOutput();
    doc().outputModel_List() = {out};
    ASSERT_TRUE(open(1, 0));
    // 2305 switches the alternate icon on, which in turn enables its chooser button 2306.
    click(2305);
    EXPECT_TRUE(out->wholeModel()->useAlternateIcon());
    EXPECT_TRUE(control(2306)->isEnabled());

    chosen = std::nullopt;
    click(2306);
    // Each extension is listed in lower and upper case, so that a name such as icon.PNG, used
    // below, matches too.
    EXPECT_EQ(chooserTypes,
              (QStringList{"app", "icns", "png", "jpg", "jpeg", "APP", "ICNS", "PNG", "JPG", "JPEG"}));
    EXPECT_EQ(out->wholeModel()->alternateIconPath(), "");
    EXPECT_TRUE(mayClose());

    ztq::test::TempDir pictures;
    const fs::path icon = pictures / "icon.PNG";
    // A real picture is written, because the preview label can show a pixmap only if the file
    // loads.
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(icon.string()), "PNG");
    chosen = QString::fromStdString(icon.string());
    click(2306);
    EXPECT_EQ(out->wholeModel()->alternateIconPath(), icon.string());
    EXPECT_FALSE(qobject_cast<QLabel*>(control(2304))->pixmap().isNull());
    // The next chooser starts in the icon's folder.
    click(2306);
    EXPECT_EQ(chooserStart.toStdString(), pictures.path().string());
}

TEST(SettingChoosersTest, TheFolderChooserIsANonNativeDialogThatLeavesLinksAlone) {
    ztq::test::TempDir dir;
    fs::create_directories(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link");
    const QString link = QString::fromStdString((dir / "link").string());
    // chooseFolder() blocks in the dialog's own event loop, so the checks are queued beforehand
    // and run once the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));  // folders may be made
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.path().string());
        dialog->selectFile(link);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> chosen = SettingChoosers::system().chooseFolder(
        nullptr, QString::fromStdString(dir.path().string()), [](const QString&) { return true; });
    // The link's own path comes back, not the path of its target.
    EXPECT_EQ(chosen, link);

    // Closing the dialog counts as a cancel and gives nullopt.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(SettingChoosers::system().chooseFolder(nullptr, link, {}), std::nullopt);
}

// --- a job's outputs and tabs

TEST_F(SettingActionsTest, OutputsAreAddedMovedAndDeletedWithTheirRecords) {
    auto first = fileOutput();
    auto second = fileOutput();
    second->setPluginID(kRecord);
    second->setPluginGUID(makeRecord(kRecord));
    doc().jobModel_List() = {jobWith({first, second})};
    JobModel& job = *doc().jobModel_List()[0];
    ASSERT_TRUE(open(2, 0));

    // The second output visits FakePng, which makes a record for it.
    clickTab(2);
    // The switch leaves `second` with two records: FakeRecord-1 in the slot of its former
    // destination and FakePng-1 as its own.
    choose(2202, position(kPng));
    EXPECT_EQ(second->pluginGUID(), "FakePng-1");
    clickTab(4);
    QTableView* table = ui->action().settingWindow().orderTable();

    // Add after the selected row, then move it up.
    table->selectRow(0);
    // The list goes from first, second to first, added, second, and the new row becomes the
    // selected one.
    click(2408);
    ASSERT_EQ(job.jobOutputModel_List().size(), 3u);
    const std::shared_ptr<OutputModel> added = job.jobOutputModel_List()[1];
    // An output added while the balloon is open gets its editing slots at once, so that its
    // destination can be switched like the others'.
    EXPECT_TRUE(added->tmpEditingPluginInfoList());
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 1);
    // Three outputs plus the input, option and whole tabs; three is also the limit, which disables
    // the add button.
    EXPECT_EQ(tabBar()->segmentCount(), 6);
    EXPECT_FALSE(control(2408)->isEnabled());
    click(2410);
    EXPECT_EQ(job.jobOutputModel_List()[0], added);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 0);
    // Down twice takes the new output from row 0 to row 2, leaving first, second, added. Row 1,
    // deleted below, is therefore `second`.
    click(2411);
    click(2411);
    EXPECT_EQ(job.jobOutputModel_List()[2], added);

    // A delete not confirmed changes nothing.
    test::clearFakePluginCalls();
    table->selectRow(1);
    // Answer 1 declines. Without a queued answer the next question is confirmed.
    plain->answerNext(1);
    click(2409);
    EXPECT_EQ(job.jobOutputModel_List().size(), 3u);
    // Confirmed: the slot's unused record and the output's own go at once.
    click(2409);
    EXPECT_EQ(job.jobOutputModel_List(), (OutputModelList{first, added}));
    EXPECT_EQ(recordCalls(), (Strings{"FakeRecord deleteID FakeRecord-1", "FakePng deleteID FakePng-1"}));
    EXPECT_EQ(tabBar()->segmentCount(), 5);
    // The tab bar is rebuilt with one segment fewer, and the option tab must stay selected
    // although its index has moved.
    EXPECT_EQ(selectedTab(), 4);
    // One question for the declined delete and one for the confirmed. The fixture has no text for
    // this key, so the key itself appears.
    EXPECT_EQ(messages(), (Strings(2, "Cnfm_SettingDeleteYesOrNo")));

    close();
    EXPECT_FALSE(isOpen());
    // Both records were deleted with the output, so the closing must not delete them a second
    // time.
    EXPECT_EQ(recordCalls(), (Strings{"FakeRecord deleteID FakeRecord-1", "FakePng deleteID FakePng-1"}));
}

TEST_F(SettingActionsTest, DeletingAJobsOutputKeepsARecordAnotherOutputStillNames) {
    auto shared = fileOutput();
    shared->setPluginID(kRecord);
    shared->setPluginGUID(makeRecord(kRecord));
    // The copy names the same plug-in record and sits in the document's output list, so the record
    // is still in use after the job's output is deleted.
    auto twin = shared->copy();
    doc().outputModel_List() = {twin};
    doc().jobModel_List() = {jobWith({fileOutput(), shared})};
    ASSERT_TRUE(open(2, 0));
    clickTab(4);
    ui->action().settingWindow().orderTable()->selectRow(1);
    click(2409);
    EXPECT_EQ(doc().jobModel_List()[0]->jobOutputModel_List().size(), 1u);
    close();
    EXPECT_FALSE(isOpen());
    // Neither the delete nor the closing may touch the shared record, or the twin would point to
    // nothing.
    EXPECT_EQ(recordCalls(), Strings{});
}

TEST_F(SettingActionsTest, ATabIsLeftOnlyWhenItsChecksPass) {
    auto out = fileOutput("");
    doc().jobModel_List() = {jobWith({out})};
    JobModel& job = *doc().jobModel_List()[0];
    ASSERT_TRUE(open(2, 0));
    clickTab(1);
    EXPECT_EQ(job.jobTabType(), 1);
    EXPECT_EQ(shownGroups(),
              (std::vector<QWidget*>{o().Setting_Tab_View, o().Setting_Output_View, o().Setting_Whole_View}));

    // The typed name is committed, then the empty chosen folder refuses.
    auto* name = qobject_cast<QLineEdit*>(control(2206));
    // The field has the focus and uncommitted text when the tab is clicked; leaving the tab has to
    // take the text, trimmed, before the checks run.
    name->setFocus();
    name->setText("  typed  ");
    clickTab(4);
    EXPECT_EQ(out->freeFileName(), "typed");
    EXPECT_EQ(messages(), Strings{"Choose a folder."});
    // After the refusal the model, the selected segment and the shown groups must agree on the old
    // tab.
    EXPECT_EQ(job.jobTabType(), 1);
    EXPECT_EQ(selectedTab(), 1);
    EXPECT_EQ(shownGroups().size(), 3u);

    // Save type 0 needs no chosen folder, so the same click on the tab now passes.
    choose(2213, 0);
    clickTab(4);
    EXPECT_EQ(job.jobTabType(), 4);
    EXPECT_EQ(selectedTab(), 4);
    EXPECT_EQ(shownGroups(), (std::vector<QWidget*>{o().Setting_Tab_View, o().Setting_Option_View}));
}

// --- closing

TEST_F(SettingActionsTest, TheDeleteButtonRemovesThePanelOnceTheBalloonHasClosed) {
    struct Case {
        std::size_t answer;
        bool removed;
    };
    // The question's answer 1 declines and 0 confirms. The declined round leaves two outputs, but
    // the lists are set up anew for each round.
    for (const Case& c : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.answer);
        auto out = fileOutput();
        out->setPluginID(kRecord);
        out->setPluginGUID(makeRecord(kRecord));
        doc().outputModel_List() = {fileOutput(), out};
        ASSERT_TRUE(open(1, 1));
        plain->answerNext(c.answer);
        click(2001);
        // Confirming closes the balloon, and the panel and its record are removed by the closing
        // procedure, so the event loop has to run first.
        settle();
        EXPECT_EQ(isOpen(), !c.removed);
        EXPECT_EQ(doc().outputModel_List().size(), c.removed ? 1u : 2u);
        EXPECT_EQ(recordCalls(), c.removed ? Strings{"FakeRecord deleteID " + out->pluginGUID()} : Strings{});
        // The result is back at 0 in both rounds; a leftover delete answer would make the next
        // closing remove a panel too.
        EXPECT_EQ(ui->action().settingWindow().settingPanelResult(), 0);
        close();
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(doc().outputModel_List().size(), c.removed ? 1u : 2u);
        test::clearFakePluginCalls();
    }
}

TEST_F(SettingActionsTest, AJobTakesItsScannerButtonFromTheOthersWhenTheBalloonCloses) {
    doc().jobModel_List() = {jobWith({fileOutput()}, 1), jobWith({fileOutput()}), jobWith({fileOutput()}, 2)};
    JobModel& holder = *doc().jobModel_List()[0];
    // An empty picture makes it visible below that the closing gives the job a new one after
    // taking its button.
    holder.setDispImage(QImage());
    ASSERT_TRUE(open(2, 1));
    clickTab(4);
    choose(2406, 1);
    EXPECT_EQ(holder.scanBtnStatus(), 1);  // not before the close
    close();
    ASSERT_FALSE(isOpen());
    // Job 0 loses button 1 to job 1, which claimed it. Job 2 holds another button and keeps it.
    EXPECT_EQ(holder.scanBtnStatus(), -1);
    EXPECT_FALSE(holder.dispImage().isNull());
    EXPECT_EQ(doc().jobModel_List()[1]->scanBtnStatus(), 1);
    // The job was left on the option tab; closing sets the tab back to 0.
    EXPECT_EQ(doc().jobModel_List()[1]->jobTabType(), 0);
    EXPECT_EQ(doc().jobModel_List()[2]->scanBtnStatus(), 2);
}

TEST_F(SettingActionsTest, TheScanningScreensJobKeepsItsOutputIndexAndTakesNoButton) {
    doc().jobModel_List() = {jobWith({fileOutput()}, 1)};
    auto held = jobWith({fileOutput(), fileOutput(), fileOutput()}, 1);
    held->setOutputIndex(1);
    ASSERT_TRUE(openScanJob(held));
    // The controller holds its own copy of the job, so the checks need that one and not `held`.
    const std::shared_ptr<JobModel> scanned = cntlr.tmpCopyJobModel_Scan();
    // Three outputs, index 1 and page 1 start on the later of 1 + 1 and 1, which is tab 2.
    EXPECT_EQ(scanned->jobTabType(), 2);
    // Changed while the balloon is open; the closing puts back the index from the opening, 1.
    scanned->setOutputIndex(2);
    close();
    ASSERT_FALSE(isOpen());
    EXPECT_EQ(scanned->outputIndex(), 1);
    EXPECT_EQ(scanned->jobTabType(), 0);
    // The scanned job also names button 1, but it isn't one of the stored jobs, so the closing
    // takes the button from none of them.
    EXPECT_EQ(doc().jobModel_List()[0]->scanBtnStatus(), 1);
    cntlr.setTmpCopyJobModel_Scan(nullptr);
}

TEST_F(SettingActionsTest, AnActionArrivingWhileTheClosingRunsIsIgnored) {
    auto out = fileOutput();
    doc().outputModel_List() = {out};
    ASSERT_TRUE(open(1, 0));
    choose(2202, position(kPng));
    // Going back to the plain destination leaves FakePng-1 without an output that uses it, so the
    // closing will delete it and reach the hook below.
    choose(2202, -1);
    ASSERT_TRUE(out->isUseFNSetting());
    // The closing releases FakePng's record; a click on 2207 comes meanwhile.
    bool closing = false;
    test::setFakeCallHook([&](const std::string& call) {
        if (call == "FakePng deleteID FakePng-1") {
            closing = SettingWindowActions::isClosingSettingWindow();
            auto* box = qobject_cast<QAbstractButton*>(control(2207));
            // setChecked() flips the box without a click, and the action is then called directly.
            // If it weren't ignored, the output would take over the flipped value.
            box->setChecked(!box->isChecked());
            ui->action().actionFromSettingWindow(box);
        }
    });
    close();
    ASSERT_FALSE(isOpen());
    EXPECT_TRUE(closing);
    EXPECT_FALSE(SettingWindowActions::isClosingSettingWindow());
    // The value is still the one asserted before the closing, so the action changed nothing.
    EXPECT_TRUE(out->isUseFNSetting());
}

}  // namespace
}  // namespace qmk
