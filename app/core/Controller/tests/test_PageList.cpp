/*
 * Drives a real AppMainCntlr between a recording window, output and device, and checks the calls
 * that reach each of them. A scan run starts with a job copy and a page list; added pages then go
 * either to a background writer or to the preview on the main thread, and releasing the list ends
 * the run. Other tests cover temporary files, cancel relaying, start conditions, setting limits
 * and the plug-in records owned by job copies. The main thread must keep its loop turning while a
 * worker waits for it, so such tests spin before they join.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "QmkUtilsMethod.h"
#include "RecordingAlert.h"
#include "RecordingDevice.h"
#include "RecordingMainWindow.h"
#include "RecordingOutput.h"
#include "TempDir.h"
#include "TestAppBundle.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

using namespace std::chrono_literals;
using qmk::AppMainCntlr;
using qmk::ImageInfoModel;
using qmk::InputModel;
using qmk::JobModel;
using qmk::OutputModel;
using ztq::test::spinUntil;
namespace fs = std::filesystem;
namespace plist = ztq::plist;

namespace {

// The same name goes into the bundle's info values and into the temporary folder calls, so the
// controller and the tests work on one folder.
constexpr char kDevice[] = "PageListDev";

class PageListTest : public ztq::test::MainLoopTest {
protected:
    // The invalid-cancel flag is static and outlives each controller, so it is reset here to keep
    // one test's cancel from blocking the relay in the next. The window gets a callback because it
    // needs the controller's current state, not a copy taken now.
    PageListTest() {
        window.appState = [this] { return cntlr.appState(); };
        cntlr.setDeviceCntlr(&device);
        AppMainCntlr::setIsInvalidScanCancelOnMain(false);
        app.setInfoValue("VUDeviceName", plist::Value(kDevice));
        app.install();
    }
    ~PageListTest() override { qmk::test::RecordingAlert::resetAlerts(); }

    // With review set, pages go to the preview; without it they go to the writer. Zero inputs
    // makes a job that cannot be started.
    static std::shared_ptr<JobModel> job(bool review, int inputs = 1) {
        auto j = std::make_shared<JobModel>();
        j->setIsImageProcess(review);
        for (int i = 0; i < inputs; ++i) {
            j->jobInputModel_List().push_back(std::make_shared<InputModel>());
        }
        return j;
    }
    static std::shared_ptr<ImageInfoModel> page(const std::string& path = {}) {
        auto p = std::make_shared<ImageInfoModel>();
        if (!path.empty()) {
            p->setImgInfo_TmpImagePath(path);
        }
        return p;
    }
    // A scan with `pages` reviewed pages, so that no writer runs.
    void scanWithPages(int pages, const fs::path& folder = {}) {
        // The job comes first, because adding a page consults it to choose between preview and
        // writer. Without the list, added pages would be dropped.
        cntlr.setTmpCopyJobModel_Scan(job(true));
        cntlr.initImgInfoArray();
        for (int i = 0; i < pages; ++i) {
            cntlr.addImgInfo(page(folder.empty() ? "" : (folder / ("tmpImg_" + std::to_string(i))).string()));
        }
        // Setting up makes calls of its own; clearing them lets a test compare the full call list
        // with just what it caused.
        window.clearCalls();
        output.clearCalls();
        device.clearCalls();
    }
    // Passes through 100 before the wanted state and checks that the state was really taken, since
    // the cases that follow mean nothing otherwise. The assertion leaves only this helper, not the
    // calling test.
    void reach(int state) {
        cntlr.setAppState(100);
        cntlr.setAppState(state);
        ASSERT_EQ(cntlr.appState(), state);
    }

    qmk::test::TestAppBundle app;
    qmk::test::RecordingMainWindow window;
    qmk::test::RecordingOutput output;
    qmk::test::RecordingDevice device;
    AppMainCntlr cntlr;
};

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// Before the list exists, a page is dropped rather than creating one, and a release does not even
// reset the device's file index.
TEST_F(PageListTest, WithoutAListEveryOperationActsOnAnEmptyList) {
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 0);
    EXPECT_EQ(cntlr.imgInfoAtIndex(0), nullptr);
    cntlr.addImgInfo(page());
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 0);
    EXPECT_EQ(cntlr.readImgFileForJobScnCount(), 0);
    cntlr.releaseImgInfoArray(true);
    EXPECT_EQ(device.count("resetTmpFileIndex"), 0);
    EXPECT_EQ(output.calls(), std::vector<std::string>{});

    cntlr.initImgInfoArray();
    cntlr.initImgInfoArray();  // a second call keeps the list
    EXPECT_EQ(output.count("initWriteFilePathArray YES"), 1);
}

// Five pages give the valid indexes 0 to 4, so 5 is the first one past the end.
TEST_F(PageListTest, PageAtIndexIsNullOutsideTheList) {
    scanWithPages(5);
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 5);
    for (int index : {-1, 5, 100}) {
        EXPECT_EQ(cntlr.imgInfoAtIndex(index), nullptr) << index;
    }
    EXPECT_NE(cntlr.imgInfoAtIndex(0), nullptr);
    EXPECT_NE(cntlr.imgInfoAtIndex(4), nullptr);
    EXPECT_NE(cntlr.imgInfoAtIndex(0), cntlr.imgInfoAtIndex(4));
}

// The index is the last page to keep. After a write cancel, index 2 leaves pages 0 to 2, and files
// 3 to 6 go. Without one all five pages stay, and only files 5 and 6, which belong to no page, are
// removed.
TEST_F(PageListTest, RemovingOverAnIndexTrimsOnlyAfterAWriteCancelAndAlwaysCleansTheFolder) {
    for (bool writeCancel : {true, false}) {
        SCOPED_TRACE(writeCancel);
        ASSERT_TRUE(QmkUtilsMethod::createTmpFolder(kDevice));
        const fs::path folder = *QmkUtilsMethod::tmpImageFolderPath(kDevice) / "tmpImg";
        ztq::test::TempDir outside;
        touch(outside.path() / "tmpImg_target");
        for (int i = 0; i < 7; ++i) {
            touch(folder / ("tmpImg_" + std::to_string(i)));
        }
        // Entries the clean-up must spare: a file with another name, a folder whose name matches,
        // and a link whose name matches. The link's target outside is checked too, in case the
        // link were followed.
        touch(folder / "notes.txt");
        fs::create_directory(folder / "tmpImg_dir");
        touch(folder / "tmpImg_dir/tmpImg_9");
        fs::create_symlink(outside.path() / "tmpImg_target", folder / "tmpImg_link");

        scanWithPages(5, folder);
        cntlr.setIsWriteFileCancel(writeCancel);
        cntlr.removeImgInfoByIndexOver(2);

        // Pages are numbered from 0, so a file survives exactly when its number is below the count
        // of kept pages.
        const int kept = writeCancel ? 3 : 5;
        EXPECT_EQ(cntlr.countOfImgInfoDict(), kept);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(fs::exists(folder / ("tmpImg_" + std::to_string(i))), i < kept) << i;
        }
        EXPECT_TRUE(fs::exists(folder / "notes.txt"));
        EXPECT_TRUE(fs::exists(folder / "tmpImg_dir/tmpImg_9"));
        EXPECT_TRUE(fs::is_symlink(folder / "tmpImg_link"));
        EXPECT_TRUE(fs::exists(outside.path() / "tmpImg_target"));
        EXPECT_EQ(window.calls(), std::vector<std::string>{"renewTempArrayOfPre"});

        // Initialising keeps a list that already exists, so the second round would add its five
        // pages to the first round's three without this release.
        cntlr.releaseImgInfoArray(false);
    }
    // No number, or a negative one: nothing at all.
    window.clearCalls();
    cntlr.removeImgInfoByIndexOver(std::nullopt);
    cntlr.removeImgInfoByIndexOver(-1);
    EXPECT_EQ(window.calls(), std::vector<std::string>{});
}

// Here the page folder itself is a link. A clean-up that followed it would delete a matching file
// in a foreign folder.
TEST_F(PageListTest, TheCleanUpLeavesALinkedFolderAlone) {
    ASSERT_TRUE(QmkUtilsMethod::createTmpFolder(kDevice));
    const fs::path tmp = *QmkUtilsMethod::tmpImageFolderPath(kDevice);
    ztq::test::TempDir outside;
    touch(outside.path() / "tmpImg_0");
    // The real folder has to go first, because a link cannot be created over an existing path.
    fs::remove_all(tmp / "tmpImg");
    fs::create_directory_symlink(outside.path(), tmp / "tmpImg");
    cntlr.removeDisusedTmpFile();
    EXPECT_TRUE(fs::exists(outside.path() / "tmpImg_0"));
}

// The first argument can set the finished mark but not clear it, and the second is the index of a
// page just written, with -1 for none. With five pages, index 3 means four written, which is too
// few, and index 4 completes them. Both halves persist between calls, so either may arrive last.
TEST_F(PageListTest, FinishedAndWrittenNeedsTheMarkAndEveryPage) {
    scanWithPages(5);
    EXPECT_FALSE(cntlr.isFinScanAndWritedFile(true, -1));  // mark set, nothing written
    EXPECT_FALSE(cntlr.isFinScanAndWritedFile(false, 3));
    EXPECT_TRUE(cntlr.isFinScanAndWritedFile(false, 4));
    cntlr.clearIsFinScan();
    EXPECT_FALSE(cntlr.isFinScanAndWritedFile(false, 4));
    EXPECT_TRUE(cntlr.isFinScanAndWritedFile(true, -1));  // the written count stayed
    cntlr.clearIsFinScanAndWritedFile();
    EXPECT_FALSE(cntlr.isFinScanAndWritedFile(true, -1));
}

TEST_F(PageListTest, PagesReachTheWriterInOrderOneAtATime) {
    // The uneven delays would expose parallel writing: page 1 takes no time and would start while
    // page 0 still sleeps for 30 ms.
    const std::vector<std::chrono::milliseconds> delays = {30ms, 0ms, 20ms, 5ms, 0ms, 10ms};
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    // Runs on the writer's thread. Finding the counter above 1 on entry means another page is
    // still being written, so overlap must end at 0.
    output.onReadImgFileForJobScn = [&](int index) {
        if (++running > 1) {
            ++overlap;
        }
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(delays[static_cast<std::size_t>(index)]);
        --running;
    };
    cntlr.setTmpCopyJobModel_Scan(job(false));
    cntlr.initImgInfoArray();
    for (std::size_t i = 0; i < delays.size(); ++i) {
        cntlr.addImgInfo(page());
    }
    // Pages count from the moment they are added, so zero means that every one has been written.
    // Only then can the thread list be read without the lock.
    ASSERT_TRUE(spinUntil([&] { return cntlr.readImgFileForJobScnCount() == 0; }));
    std::vector<std::string> expected = {"initWriteFilePathArray YES"};
    for (std::size_t i = 0; i < delays.size(); ++i) {
        expected.push_back("readImgFileForJobScn " + std::to_string(i));
    }
    EXPECT_EQ(output.calls(), expected);
    EXPECT_EQ(overlap.load(), 0);
    // The writer must not run on the thread that added the pages, or a slow output would hold up
    // the transfer.
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(window.count("displayOfPreview"), 0);
}

// The writer is held at the first page until the gate opens, which makes the pending count
// predictable: 1 after the first page, then 3, with the blocked page still included.
TEST_F(PageListTest, AQueuedPageCountsAtOnceAndHoldsBackTheNextStart) {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    output.onReadImgFileForJobScn = [&](int) {
        std::unique_lock lock(mutex);
        cond.wait(lock, [&] { return open; });
    };
    cntlr.setTmpCopyJobModel_Scan(job(false));
    cntlr.initImgInfoArray();
    cntlr.addImgInfo(page());
    EXPECT_EQ(cntlr.readImgFileForJobScnCount(), 1);
    cntlr.addImgInfo(page());
    cntlr.addImgInfo(page());
    EXPECT_EQ(cntlr.readImgFileForJobScnCount(), 3);

    // A new scan is refused before the data source is touched while earlier pages are unwritten.
    // These checks use EXPECT, because returning early would leave the writer waiting on local
    // variables that are gone.
    EXPECT_FALSE(cntlr.executeScanOnCntlr());
    EXPECT_EQ(device.count("openDS"), 0);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    cond.notify_all();
    ASSERT_TRUE(spinUntil([&] { return cntlr.readImgFileForJobScnCount() == 0; }));
    EXPECT_EQ(output.count("readImgFileForJobScn"), 3);
    EXPECT_TRUE(cntlr.executeScanOnCntlr());
    // The old cancel is withdrawn before the data source opens; the other way round, the new scan
    // would start as cancelled.
    EXPECT_EQ(device.calls(), (std::vector<std::string>{"setIsScanCancel NO", "openDS NO YES"}));
    // The input comes from the controller's own copy of the job, not from the job that was passed
    // in.
    EXPECT_EQ(device.openedInput, cntlr.tmpCopyJobModel_Scan()->jobInputModel_List().front());
}

// Either a review job or an earlier output error sends pages to the preview instead of the writer.
// The first page is added on the main thread and the second from a transfer thread, since both
// routes must end in a display on the main thread.
TEST_F(PageListTest, AReviewedPageOrOneAfterAnOutputErrorIsShownOnTheMainThreadWaiting) {
    struct Case {
        bool review;
        bool outputError;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        cntlr.setTmpCopyJobModel_Scan(job(c.review));
        cntlr.setIsErrInFinalOutput(c.outputError);
        cntlr.initImgInfoArray();
        cntlr.addImgInfo(page());
        std::atomic<bool> done{false};
        int shownBeforeReturn = -1;
        std::thread transfer([&] {
            cntlr.addImgInfo(page());
            // Read straight after the add returns: a value of 1 proves that the adding thread
            // waited for the display, where a merely posted call could still read 0.
            shownBeforeReturn = window.count("displayOfPreview 1");
            done = true;
        });
        // The transfer thread waits for the main thread here, so joining it without first running
        // the loop would deadlock.
        ASSERT_TRUE(spinUntil([&] { return done.load(); }));
        transfer.join();
        EXPECT_EQ(window.count("displayOfPreview 0"), 1);
        EXPECT_EQ(shownBeforeReturn, 1);
        EXPECT_EQ(output.count("readImgFileForJobScn"), 0);
        EXPECT_EQ(cntlr.readImgFileForJobScnCount(), 0);
        // Starts the second case with an empty list, so its pages are again numbered 0 and 1.
        cntlr.releaseImgInfoArray(false);
        window.clearCalls();
    }
}

// In states 100 and 101 a cancel is relayed only if the device reports that it was sent; in state
// 102 it is relayed regardless. The first relay sets the static flag, which makes the second call
// do nothing.
TEST_F(PageListTest, ACancelIsRelayedOnceUntilReArmed) {
    struct Case {
        int state;
        bool sentCancel;
        bool relayed;
    };
    for (const Case c : {Case{100, false, false}, Case{101, false, false}, Case{100, true, true},
                         Case{101, true, true}, Case{102, false, true}}) {
        SCOPED_TRACE(c.state);
        reach(c.state);
        device.sentCancel = c.sentCancel;
        device.clearCalls();
        // Both flags keep their values from the previous case, and a set static flag would
        // suppress the relay under test.
        cntlr.setIsWriteFileCancel(false);
        AppMainCntlr::setIsInvalidScanCancelOnMain(false);

        std::thread worker([&] {
            cntlr.scanCancelOnMainFromDeviveCntlr();
            cntlr.scanCancelOnMainFromDeviveCntlr();
        });
        // The relay is carried out on the main thread, so the loop must turn until it arrives.
        // Where none is expected the condition holds at once, and the count after the join checks
        // that nothing came.
        ASSERT_TRUE(spinUntil([&] { return !c.relayed || device.count("setIsScanCancel YES") > 0; }));
        worker.join();
        EXPECT_EQ(device.count("setIsScanCancel YES"), c.relayed ? 1 : 0);
        EXPECT_EQ(cntlr.isWriteFileCancel(), c.relayed);
        EXPECT_EQ(AppMainCntlr::isInvalidScanCancelOnMain(), c.relayed);
        if (c.relayed) {
            // Re-armed, as opening the data source does: relayed again.
            AppMainCntlr::setIsInvalidScanCancelOnMain(false);
            cntlr.scanCancelOnMainFromDeviveCntlr();
            // One relay from the worker's two calls and one after re-arming make 2.
            EXPECT_EQ(device.count("setIsScanCancel YES"), 2);
        }
        cntlr.setAppState(0);
    }
}

// Readiness depends on the data source state alone: 30 and 80 are ready, 40 is not. Synchronising
// asks for more, so a running transfer or app state 101 rules it out even when the source is
// ready.
TEST_F(PageListTest, TheDeviceControllersAnswers) {
    struct Case {
        std::uint32_t dsState;
        bool running;
        int appState;
        bool ready;
        bool sync;
    };
    for (const Case c :
         {Case{30, false, 0, true, true}, Case{80, false, 0, true, true}, Case{40, false, 0, false, false},
          Case{30, true, 0, true, false}, Case{30, false, 101, true, false}}) {
        SCOPED_TRACE(c.dsState);
        device.dsState = c.dsState;
        device.runningMemXfer = c.running;
        if (c.appState != 0) {
            reach(c.appState);
        }
        EXPECT_EQ(cntlr.curDSStateOnCntlr(), static_cast<int>(c.dsState));
        EXPECT_EQ(cntlr.isReadyScan(), c.ready);
        EXPECT_EQ(cntlr.isRunningScanThread(), c.running);
        EXPECT_EQ(cntlr.isValidSyncDriver(), c.sync);
        cntlr.setAppState(0);
    }
    device.finishMSGReset = true;
    device.sentCancel = true;
    // Two calls but one recorded cancel: the call without a value does not reach the device.
    cntlr.cancelDriver(true);
    cntlr.cancelDriver(std::nullopt);
    EXPECT_TRUE(cntlr.isFinishScan());
    EXPECT_TRUE(cntlr.wasSentCancelToDSOnCntlr());
    EXPECT_TRUE(cntlr.isCancelDriver());
    EXPECT_EQ(device.count("setIsScanCancel"), 1);

    // Without a device controller the state reads as 10 and every question is answered with no, so
    // callers need no null check of their own.
    cntlr.setDeviceCntlr(nullptr);
    EXPECT_EQ(cntlr.curDSStateOnCntlr(), 10);
    EXPECT_FALSE(cntlr.isReadyScan() || cntlr.isCancelDriver() || cntlr.isRunningScanThread() ||
                 cntlr.isFinishScan() || cntlr.wasSentCancelToDSOnCntlr() || cntlr.isValidSyncDriver());
}

// Each refusal is set up in turn: no job, no input, a driver that will not open, a transfer still
// running and no device controller. Even a refused start clears both cancel flags left from the
// previous run.
TEST_F(PageListTest, AStartNeedsADeviceControllerAJobAndAnInput) {
    cntlr.setIsWriteFileCancel(true);
    cntlr.setIsScnCancelOnMain(true);
    EXPECT_FALSE(cntlr.executeScanOnCntlr());  // no job
    EXPECT_FALSE(cntlr.isWriteFileCancel());
    EXPECT_FALSE(cntlr.isScnCancelOnMain());
    cntlr.setTmpCopyJobModel_Scan(job(true, 0));
    EXPECT_FALSE(cntlr.executeScanOnCntlr());  // no input
    // The held job has to be dropped first, because setting another one while a job is held is
    // ignored.
    cntlr.setTmpCopyJobModel_Scan(nullptr);
    cntlr.setTmpCopyJobModel_Scan(job(true));
    device.openResult = false;
    EXPECT_FALSE(cntlr.executeScanOnCntlr());  // the driver refused
    EXPECT_EQ(device.count("openDS"), 1);
    // A running transfer is noticed before the driver is asked, so the open count stays at 1 from
    // the attempt above.
    device.runningMemXfer = true;
    EXPECT_FALSE(cntlr.executeScanOnCntlr());
    EXPECT_EQ(device.count("openDS"), 1);
    EXPECT_GE(window.count("setMainContentNeedsDisplay"), 1);

    cntlr.setDeviceCntlr(nullptr);
    device.runningMemXfer = false;
    window.clearCalls();
    EXPECT_FALSE(cntlr.executeScanOnCntlr());
    EXPECT_EQ(window.calls(), std::vector<std::string>{});
}

// Types 0, 1 and 2 are the input, output and job lists. With 98 entries one more is allowed
// without an alert; with 99 the next is refused and the user is told.
TEST_F(PageListTest, AListTakesAtMost99Settings) {
    auto alert = qmk::test::RecordingAlert::installVuAlert();
    auto& doc = *cntlr.appModel();
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const auto fill = [&](std::size_t n) {
            doc.setInputModel_List({});
            doc.setOutputModel_List({});
            doc.setJobModel_List({});
            for (std::size_t i = 0; i < n; ++i) {
                if (type == 0) {
                    doc.inputModel_List().push_back(std::make_shared<InputModel>());
                } else if (type == 1) {
                    doc.outputModel_List().push_back(std::make_shared<OutputModel>());
                } else {
                    doc.jobModel_List().push_back(std::make_shared<JobModel>());
                }
            }
        };
        // The alert collects its runs across all three types, so each round compares with the
        // count at its own start.
        const std::size_t before = alert->runs().size();
        fill(98);
        EXPECT_TRUE(cntlr.isCheckValidAddNewSetting(type));
        EXPECT_EQ(alert->runs().size(), before);
        fill(99);
        EXPECT_FALSE(cntlr.isCheckValidAddNewSetting(type));
        ASSERT_EQ(alert->runs().size(), before + 1);
        EXPECT_EQ(alert->runs().back().panel.messageText, "Error");
        EXPECT_EQ(alert->runs().back().panel.informativeText, "Err_NotAddNewSetting");
        EXPECT_EQ(alert->runs().back().panel.style, qmk::kCriticalAlertStyle);
    }
}

// Only the first button counts as consent. A panel that could not be shown is treated like Cancel,
// so nothing is deleted without an explicit answer.
TEST_F(PageListTest, DeletingASettingNeedsOK) {
    auto alert = qmk::test::RecordingAlert::installPlain();
    alert->answerNext(0);
    EXPECT_TRUE(cntlr.isCheckValidDeleteSetting(false));
    alert->answerNext(1);
    EXPECT_FALSE(cntlr.isCheckValidDeleteSetting(false));
    alert->answerNext(std::nullopt);  // the panel could not be shown
    EXPECT_FALSE(cntlr.isCheckValidDeleteSetting(false));
    const auto runs = alert->runs();
    ASSERT_EQ(runs.size(), 3u);
    const auto& panel = runs.front().panel;
    EXPECT_EQ(panel.messageText, "Confirm");
    EXPECT_EQ(panel.informativeText, "Cnfm_SettingDeleteYesOrNo");
    ASSERT_EQ(panel.buttons.size(), 2u);
    EXPECT_EQ(panel.buttons[0].title, "OK");
    EXPECT_EQ(panel.buttons[1].title, "Cancel");
    EXPECT_EQ(panel.style, qmk::kInformationalAlertStyle);
}

// The input is checked before the output, and the check stops at the first thing missing. The
// three calls therefore give one alert for the input, one for the output and none once both are
// selected.
TEST_F(PageListTest, TheSelectionOfTheStartScreen) {
    auto alert = qmk::test::RecordingAlert::installVuAlert();
    auto& doc = *cntlr.appModel();
    std::vector<std::shared_ptr<InputModel>> inputs;
    std::vector<std::shared_ptr<OutputModel>> outputs;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back(std::make_shared<InputModel>());
        outputs.push_back(std::make_shared<OutputModel>());
    }
    doc.setInputModel_List({inputs.begin(), inputs.end()});
    doc.setOutputModel_List({outputs.begin(), outputs.end()});

    EXPECT_FALSE(cntlr.isCheckValidSelectedSetting());
    // Selected in reverse on purpose: the result below must follow the order of the list, not the
    // order of selection.
    inputs[2]->setIsSelected(true);
    inputs[0]->setIsSelected(true);
    EXPECT_FALSE(cntlr.isCheckValidSelectedSetting());
    outputs[1]->setIsSelected(true);
    EXPECT_TRUE(cntlr.isCheckValidSelectedSetting());
    ASSERT_EQ(alert->runs().size(), 2u);
    EXPECT_EQ(alert->runs()[0].panel.informativeText, "Err_NotSelectedInput");
    EXPECT_EQ(alert->runs()[1].panel.informativeText, "Err_NotSelectedOutput");

    const auto selected = cntlr.selectedModelList(0);
    ASSERT_TRUE(selected);
    EXPECT_EQ(*selected, (std::vector<std::shared_ptr<qmk::PanelModel>>{inputs[0], inputs[2]}));
    // Type 2 yields no list at all, which is different from an empty one.
    EXPECT_FALSE(cntlr.selectedModelList(2));

    auto j = job(true, 0);
    EXPECT_EQ(AppMainCntlr::curInputModelOfJobModel(j.get()), nullptr);
    EXPECT_EQ(AppMainCntlr::curOutputModelOfJobModel(nullptr), nullptr);
    j->setJobOutputModel_List({outputs.begin(), outputs.end()});
    // With three outputs the valid indexes are 0 to 2, so these are the nearest values outside on
    // either side.
    for (int index : {-1, 3}) {
        j->setOutputIndex(index);
        EXPECT_EQ(AppMainCntlr::curOutputModelOfJobModel(j.get()), nullptr) << index;
    }
    j->setOutputIndex(2);
    EXPECT_EQ(AppMainCntlr::curOutputModelOfJobModel(j.get()), outputs[2]);
}

// Two empty strings make a plain file output, which has no plug-in and no record.
std::shared_ptr<OutputModel> outputOf(const std::string& pluginID, const std::string& recordID) {
    auto out = std::make_shared<OutputModel>();
    out->setPluginID(pluginID);
    out->setPluginGUID(recordID);
    return out;
}

// The controller works on a copy of the job and asks each loaded plug-in to copy its record.
// "rec-1" gets a copy, "rec-2" fails with status 5 and keeps its ID, and "rec-3" is never asked
// about because its plug-in is not loaded. The copy thus shares some records with the stored job,
// and deleting those would damage the stored one.
TEST_F(PageListTest, TheScanCopyDeletesOnlyTheRecordsItMade) {
    output.loadedPlugins = {"Mail.plugin"};
    output.copyResults["rec-2"] = {5, "ignored"};
    auto stored = job(false);
    stored->setJobOutputModel_List({outputOf("Mail.plugin", "rec-1"), outputOf("Mail.plugin", "rec-2"),
                                    outputOf("Gone.plugin", "rec-3"), outputOf("", "")});
    cntlr.setTmpCopyJobModel_Scan(stored);
    const auto copy = cntlr.tmpCopyJobModel_Scan();
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, stored);
    std::vector<std::string> ids;
    for (const auto& out : copy->jobOutputModel_List()) {
        ids.push_back(out->pluginGUID());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"rec-1-copy", "rec-2", "rec-3", ""}));
    // The new ID goes into the copied output only; the stored job still points to its own record.
    EXPECT_EQ(stored->jobOutputModel_List()[0]->pluginGUID(), "rec-1");
    EXPECT_EQ(output.calls(),
              (std::vector<std::string>{"copyID Mail.plugin rec-1", "copyID Mail.plugin rec-2"}));

    cntlr.setTmpCopyJobModel_Scan(copy);        // the held one: nothing
    cntlr.setTmpCopyJobModel_Scan(job(false));  // another while one is held: ignored
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan(), copy);
    output.clearCalls();
    cntlr.setTmpCopyJobModel_Scan(nullptr);
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan(), nullptr);
    // Of the four outputs only the first has a record made for this copy, so it is the only one
    // deleted.
    EXPECT_EQ(output.calls(), std::vector<std::string>{"deleteID Mail.plugin rec-1-copy"});
}

// Unlike the scan job, this one is held as the same object and its records are not copied. The
// controller therefore deletes all of them on replacement, as far as their plug-in is loaded:
// "c-1" goes, while "c-2" is passed over.
TEST_F(PageListTest, TheCompletionCopyDeletesItsRecordsWhenReplaced) {
    output.loadedPlugins = {"Mail.plugin"};
    auto first = job(false);
    first->setJobOutputModel_List(
        {outputOf("Mail.plugin", "c-1"), outputOf("Gone.plugin", "c-2"), outputOf("", "")});
    cntlr.setTmpJobModel_Complete(first);
    // Setting the held object again must not count as a replacement, or its records would be
    // deleted while still in use.
    cntlr.setTmpJobModel_Complete(first);  // the held one: kept with its records
    EXPECT_EQ(output.calls(), std::vector<std::string>{});
    auto second = job(false);
    cntlr.setTmpJobModel_Complete(second);
    EXPECT_EQ(cntlr.tmpJobModel_Complete(), second);
    EXPECT_EQ(output.calls(), std::vector<std::string>{"deleteID Mail.plugin c-1"});
    cntlr.setTmpJobModel_Complete(nullptr);
    EXPECT_EQ(cntlr.tmpJobModel_Complete(), nullptr);
}

// A record is created only where the plug-in is loaded and no record exists yet, so five outputs
// lead to two creations. An output that already has an ID is left as it is.
TEST_F(PageListTest, NewRecordsForOutputsWithoutOne) {
    output.loadedPlugins = {"Mail.plugin", "Bare.plugin"};
    output.values[{"Mail.plugin", qmk::OutputServices::kTitle}] = std::string("Mail Title");
    qmk::OutputModelList outs = {outputOf("Mail.plugin", ""), outputOf("Mail.plugin", "kept"),
                                 outputOf("Gone.plugin", ""), outputOf("", ""), outputOf("Bare.plugin", "")};
    // The last plug-in supplies no title, so the old one must be emptied rather than kept beside a
    // new record.
    outs[4]->setDispImageTitle("old");
    cntlr.createIDInPluginWithOutputModelList(outs);
    EXPECT_EQ(outs[0]->pluginGUID(), "new-1");
    EXPECT_EQ(outs[0]->dispImageTitle(), "Mail Title");
    EXPECT_EQ(outs[1]->pluginGUID(), "kept");
    EXPECT_EQ(outs[2]->pluginID(), "");  // a plain file output now
    EXPECT_EQ(outs[4]->pluginGUID(), "new-2");
    EXPECT_EQ(outs[4]->dispImageTitle(), "");
    EXPECT_EQ(output.count("createID"), 2);

    // A status other than 0 is a failure. The output then keeps its plug-in, its empty ID and its
    // old title, unlike the output whose plug-in is not loaded.
    output.createStatus = 3;
    qmk::OutputModelList failing = {outputOf("Mail.plugin", "")};
    failing[0]->setDispImageTitle("old");
    cntlr.createIDInPluginWithOutputModelList(failing);
    EXPECT_EQ(failing[0]->pluginID(), "Mail.plugin");
    EXPECT_EQ(failing[0]->pluginGUID(), "");
    EXPECT_EQ(failing[0]->dispImageTitle(), "old");
}

// Fills each part of the run's state first, so that a part the release forgot would still show its
// old value afterwards.
TEST_F(PageListTest, ReleasingThePageListClearsTheScanRun) {
    output.loadedPlugins = {"Mail.plugin"};
    auto stored = job(true);
    stored->setJobOutputModel_List({outputOf("Mail.plugin", "rec-1")});
    cntlr.setTmpCopyJobModel_Scan(stored);
    cntlr.initImgInfoArray();
    cntlr.addImgInfo(page());
    cntlr.preImageModel_List().emplace(1, std::make_shared<qmk::PanelModel>());
    cntlr.setPreDisplayIndex(0);
    cntlr.setIsOpenPDF(true);
    cntlr.setTmpPanelModel_Setting(std::make_shared<qmk::PanelModel>());
    // Marks the scan as finished with its single page written, so the check after the release can
    // tell that this was cleared.
    cntlr.isFinScanAndWritedFile(true, 0);
    output.clearCalls();
    window.clearCalls();

    cntlr.releaseImgInfoArray(true);
    EXPECT_EQ(cntlr.countOfImgInfoDict(), 0);
    EXPECT_EQ(device.calls(), std::vector<std::string>{"resetTmpFileIndex"});
    EXPECT_FALSE(cntlr.isFinScanAndWritedFile(false, -1));
    // The order matters as well as the set: the written paths are released first, then the record
    // made for the job copy is deleted, and the image edit is reverted last.
    EXPECT_EQ(output.calls(),
              (std::vector<std::string>{"releaseWriteFilePathArray YES YES", "clearIsOpenPDF",
                                        "deleteID Mail.plugin rec-1-copy", "revertEditingImage"}));
    EXPECT_EQ(window.calls(), (std::vector<std::string>{"setPreviewImage nil", "reloadPageStrip"}));
    EXPECT_FALSE(cntlr.isOpenPDF());
    EXPECT_EQ(cntlr.tmpCopyJobModel_Scan(), nullptr);
    EXPECT_EQ(cntlr.tmpPanelModel_Setting(), nullptr);
    // The preview list still exists but is empty, and the shown index falls back to -1 for no
    // page.
    ASSERT_TRUE(cntlr.preImageModel_List());
    EXPECT_TRUE(cntlr.preImageModel_List()->empty());
    EXPECT_EQ(cntlr.preDisplayIndex(), -1);
}

// Each entry is expected to hold exactly one plug-in. A is switched off by its stored value, B has
// no value and counts as valid, and the entry with both C and D is skipped, so neither is
// switched.
TEST_F(PageListTest, ReloadAfterARestore) {
    plist::Array list;
    list.push_back(plist::Value(plist::Dictionary{
        {"A.plugin",
         plist::Value(plist::Dictionary{{std::string(qmk::kPluginIsValidKey), plist::Value(false)}})}}));
    list.push_back(plist::Value(plist::Dictionary{{"B.plugin", plist::Value(plist::Dictionary())}}));
    list.push_back(plist::Value(plist::Dictionary{{"C.plugin", plist::Value(plist::Dictionary())},
                                                  {"D.plugin", plist::Value(plist::Dictionary())}}));
    cntlr.appModel()->setPluginInfoList(list);
    cntlr.appModel()->setInput_PanelSizeType(0);
    cntlr.appModel()->setJob_PanelSizeType(2);
    window.panelSize = {120, 80};

    cntlr.reloadSettingByPref();
    // Plug-ins are switched before the outputs are checked, so that the check sees the restored
    // validity.
    EXPECT_EQ(output.calls(), (std::vector<std::string>{"switchIsValidInPluginInfoList A.plugin NO",
                                                        "switchIsValidInPluginInfoList B.plugin YES",
                                                        "checkAllOutputModelByPlugin"}));
    // Sizes are made for all three panels before the cells are set, and the grids are reloaded
    // last so that they use the new 120x80 cells.
    EXPECT_EQ(window.calls(),
              (std::vector<std::string>{"makePanelSize 0", "makePanelSize 1", "makePanelSize 2",
                                        "setPanelCellSizes 120x80 120x80 120x80",
                                        "updateMainTopDisplay nil NO", "reloadPanelGrids"}));
}

}  // namespace
