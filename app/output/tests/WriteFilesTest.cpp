/*
 * Exercises the per-output lists of written files and the folder made for send plug-ins, using
 * real files in a temporary directory. The fixture gives the controller a job with three outputs,
 * and single-output calls act on the one the job's output index selects, output 1 unless a test
 * moves it. Calls go through the write-files object owned by the output side of the controller,
 * while results are read directly from the job's output models and from disk. One test instead
 * starts the work by setting an application state, and another holds the controller's lock to see
 * that calls wait for it.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppMainCntlr.h"
#include "AppMainCntlrOutput.h"
#include "QmkUtilsMethod.h"
#include "RecordingMainWindow.h"
#include "TempDir.h"
#include "VU_Func.h"
#include "foundation/qt/tests/support/QtTestSupport.h"

namespace fs = std::filesystem;
using qmk::AppMainCntlrWriteFiles;
using qmk::JobModel;
using qmk::OutputModel;
using ztq::test::writeFile;
using Paths = std::vector<std::string>;

namespace {

// The canonical form: 8-4-4-4-12 upper-case hexadecimal digits.
bool isUuid(const std::string& s) {
    // The 32 digits and 4 dashes make 36 characters. Without this check an empty or cut-off string
    // would pass, because the loop tests only the characters that are present.
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The position picks the rule: index 8 must hold a dash, while 7 and 9 must hold a digit
        // or an upper-case letter up to F. Lower-case letters fail.
        if (dash ? s[i] != '-' : !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F')))
            return false;
    }
    return true;
}

// Declaration order matters here: output is built from cntlr and files is taken from output, so
// each must come after the one it uses. Destruction then runs the other way round.
class WriteFiles : public ztq::test::MainLoopTest {
protected:
    WriteFiles() {
        job->setJobOutputModel_List({std::make_shared<OutputModel>(), std::make_shared<OutputModel>(),
                                     std::make_shared<OutputModel>()});
        // Output 1 is current, which leaves 0 and 2 as neighbours that a single-output call must
        // not touch.
        job->setOutputIndex(1);
        cntlr.setTmpCopyJobModel_Scan(job);
        job = cntlr.tmpCopyJobModel_Scan();  // the controller scans with its own copy
    }

    // The index is not checked; with this fixture only 0 to 2 are valid.
    OutputModel& out(int i) { return *job->jobOutputModel_List()[static_cast<std::size_t>(i)]; }
    std::string file(const std::string& name) {
        writeFile(dir / name, "page");
        return (dir / name).string();
    }

    ztq::test::TempDir dir;
    std::shared_ptr<JobModel> job = std::make_shared<JobModel>();
    qmk::test::RecordingMainWindow window;
    qmk::AppMainCntlr cntlr;
    qmk::AppMainCntlrOutput output{cntlr};
    AppMainCntlrWriteFiles& files = output.writeFiles();
};

TEST_F(WriteFiles, TheCurrentOutputsListUnderItsMembers) {
    EXPECT_EQ(qmk::OutputServices::current(), &output);
    // Any value other than -1 would do; it makes the reset by the next call visible.
    AppMainCntlrWriteFiles::sAddNumIndex = 7;
    files.initWriteFilePathArray(false);
    EXPECT_EQ(AppMainCntlrWriteFiles::sAddNumIndex, -1);
    // No list and an empty list are different states: output 0 still has none, output 1 now has an
    // empty one.
    EXPECT_FALSE(out(0).writeFilePathArray());
    EXPECT_EQ(out(1).writeFilePathArray(), Paths{});

    files.addWriteFilePath("/t/a.pdf");
    files.addWriteFilePath("");
    files.addWriteFilePath("/t/b.pdf");
    // The empty path was skipped, so b.pdf sits at index 1 and index 2 is already past the end.
    EXPECT_EQ(files.writeFilePathAtIndex(1), "/t/b.pdf");
    EXPECT_EQ(files.writeFilePathAtIndex(2), std::nullopt);
    EXPECT_EQ(files.writeFilePathAtIndex(-1), std::nullopt);
    auto copy = files.cpyWriteFilePathArray();
    ASSERT_EQ(copy, (Paths{"/t/a.pdf", "/t/b.pdf"}));
    // Growing the copy must leave the model's own list at two entries.
    copy->push_back("/t/c.pdf");
    EXPECT_EQ(out(1).writeFilePathArray()->size(), 2u);
    files.setWriteFilePathArray(Paths{"/final/a.pdf"});
    EXPECT_EQ(files.writeFilePathAtIndex(0), "/final/a.pdf");

    // Without a list nothing is added or answered.
    job->setOutputIndex(0);
    files.addWriteFilePath("/t/x.pdf");
    EXPECT_FALSE(out(0).writeFilePathArray());
    EXPECT_EQ(files.cpyWriteFilePathArray(), std::nullopt);
    EXPECT_EQ(files.writeFilePathAtIndex(0), std::nullopt);

    // Every output gets a list, a present one is kept.
    files.initWriteFilePathArray(true);
    EXPECT_EQ(out(0).writeFilePathArray(), Paths{});
    EXPECT_EQ(out(1).writeFilePathArray(), Paths{"/final/a.pdf"});
    EXPECT_EQ(out(2).writeFilePathArray(), Paths{});

    // No output at the index, or no job: nothing happens and nothing is answered.
    job->setOutputIndex(3);
    // With three outputs, 3 is one past the last valid index.
    files.addWriteFilePath("/t/x.pdf");
    EXPECT_EQ(files.cpyWriteFilePathArray(), std::nullopt);
    EXPECT_EQ(files.remakeTmpDirForSendPlugin(), std::nullopt);
    cntlr.setTmpCopyJobModel_Scan(nullptr);
    files.initWriteFilePathArray(true);
    files.releaseWriteFilePathArray(true, true);
    EXPECT_EQ(files.writeFilePathAtIndex(0), std::nullopt);
}

// The second flag widens the release from the current output to all of them. In the three calls
// below, files are deleted only when both flags are true, and then only from the current output
// onwards.
TEST_F(WriteFiles, ReleasingDropsListsAndDeletesOnlyUndeliveredFiles) {
    const std::string delivered = file("delivered.pdf");
    const std::string current = file("current.pdf");
    const std::string later = file("later.pdf");
    fs::create_directory(dir / "folder");
    out(0).setWriteFilePathArray(Paths{delivered});
    out(1).setWriteFilePathArray(Paths{current, (dir / "gone.pdf").string()});
    out(2).setWriteFilePathArray(Paths{later, (dir / "folder").string()});

    files.releaseWriteFilePathArray(true, false);
    EXPECT_FALSE(out(1).writeFilePathArray());
    EXPECT_TRUE(out(0).writeFilePathArray() && out(2).writeFilePathArray());
    EXPECT_TRUE(fs::exists(current));

    // The first release dropped this list, so it is set again before the next one.
    out(1).setWriteFilePathArray(Paths{current});
    files.releaseWriteFilePathArray(false, true);
    EXPECT_FALSE(out(0).writeFilePathArray() || out(1).writeFilePathArray() || out(2).writeFilePathArray());
    EXPECT_TRUE(fs::exists(delivered) && fs::exists(current) && fs::exists(later));

    // Discarding the scan: output 0 was handed off before the run reached output 1.
    out(0).setWriteFilePathArray(Paths{delivered});
    out(1).setWriteFilePathArray(Paths{current});
    // The folder is empty, so a plain remove would succeed on it; that it survives shows that
    // listed directories are passed over.
    out(2).setWriteFilePathArray(Paths{later, (dir / "folder").string()});
    files.releaseWriteFilePathArray(true, true);
    // Output 0 lies before the current index 1, so it loses its list but keeps its file, while
    // outputs 1 and 2 lose both.
    EXPECT_TRUE(fs::exists(delivered));
    EXPECT_FALSE(fs::exists(current));
    EXPECT_FALSE(fs::exists(later));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(out(0).writeFilePathArray() || out(1).writeFilePathArray() || out(2).writeFilePathArray());
}

TEST_F(WriteFiles, RemakeReplacesThePrivateFolderAndItsFiles) {
    const auto first = files.remakeTmpDirForSendPlugin();
    ASSERT_TRUE(first);
    EXPECT_EQ(out(1).tmpDirForSendPlugin(), first);
    const fs::path a(*first);
    EXPECT_EQ(a.parent_path(), *QmkUtilsMethod::privateTempBase());
    EXPECT_TRUE(isUuid(a.filename().string())) << a;
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // The mask strips the file-type bits from the mode, leaving the permissions: full access for
    // the owner and none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // This file is in no list, so it can only vanish together with the whole folder.
    writeFile(a / "left by a plug-in.txt", "x");
    // The listed file lies outside the private folder, so its removal shows that the list is
    // followed as well.
    const std::string listed = file("listed.tiff");
    out(1).setWriteFilePathArray(Paths{listed});
    const auto second = files.remakeTmpDirForSendPlugin();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::is_directory(*second));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(listed));
    EXPECT_EQ(out(1).writeFilePathArray(), Paths{listed});  // the list is the callers'
    EXPECT_FALSE(out(0).tmpDirForSendPlugin());

    for (int type = 0; type < 4; ++type) {
        const auto name = AppMainCntlrWriteFiles::tmpFileName(type);
        ASSERT_TRUE(name);
        const std::string ext[] = {".pdf", ".tiff", ".jpg", ".png"};
        EXPECT_TRUE(isUuid(name->substr(0, 36)));
        // A name is a 36-character UUID followed by the extension, so type 1 gives the UUID and
        // then ".tiff".
        EXPECT_EQ(name->substr(36), ext[type]);
    }
    EXPECT_NE(AppMainCntlrWriteFiles::tmpFileName(0), AppMainCntlrWriteFiles::tmpFileName(0));
    EXPECT_EQ(AppMainCntlrWriteFiles::tmpFileName(4), std::nullopt);
}

TEST_F(WriteFiles, ThePicturesFallBackIsNeverDeleted) {
    // A file where the private base should be makes every new folder impossible.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    writeFile(dir / ("quillmark-" + std::to_string(::getuid())), "");
    const std::string pictures = VU_Func::defaultPictureFolder().toStdString();
    fs::create_directories(pictures);
    writeFile(fs::path(pictures) / "holiday.jpg", "mine");

    // Only EXPECT checks stand before the environment variable is restored; a failing ASSERT would
    // leave the test early with the changed value still set.
    EXPECT_EQ(files.remakeTmpDirForSendPlugin(), pictures);
    EXPECT_EQ(out(1).tmpDirForSendPlugin(), pictures);
    const std::string ours = (fs::path(pictures) / "0000.tiff").string();
    writeFile(ours, "page");
    out(1).setWriteFilePathArray(Paths{ours});
    // The output's stored folder is now the pictures folder itself, so clearing the old folder as
    // a whole would take holiday.jpg with it. Only the listed page may go.
    EXPECT_EQ(files.remakeTmpDirForSendPlugin(), pictures);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A private folder can be made again, but the one being replaced is still the pictures folder,
    // so the same care is needed on this way out of the fallback.
    const auto made = files.remakeTmpDirForSendPlugin();

    EXPECT_TRUE(fs::exists(fs::path(pictures) / "holiday.jpg"));
    EXPECT_FALSE(fs::exists(ours));
    ASSERT_TRUE(made);
    EXPECT_NE(*made, pictures);
    EXPECT_TRUE(fs::is_directory(*made));
}

TEST_F(WriteFiles, EveryMemberWaitsForTheLock) {
    files.initWriteFilePathArray(true);
    // The calls share one job and run in this order, so after the release the later ones find no
    // lists. That does not matter, as only the waiting is checked.
    const std::vector<std::pair<const char*, std::function<void()>>> members = {
        {"remakeTmpDirForSendPlugin", [&] { files.remakeTmpDirForSendPlugin(); }},
        {"initWriteFilePathArray", [&] { files.initWriteFilePathArray(false); }},
        {"releaseWriteFilePathArray", [&] { files.releaseWriteFilePathArray(true, true); }},
        {"addWriteFilePath", [&] { files.addWriteFilePath("/t/a.pdf"); }},
        {"setWriteFilePathArray", [&] { files.setWriteFilePathArray(Paths{}); }},
        {"writeFilePathAtIndex", [&] { files.writeFilePathAtIndex(0); }},
        {"cpyWriteFilePathArray", [&] { files.cpyWriteFilePathArray(); }},
    };
    for (const auto& [name, call] : members) {
        std::unique_lock held(cntlr.writeFilePathArrayLock());
        // Atomic because the test thread reads it while the worker may be writing it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        // Gives the worker time to reach the lock. A worker that starts late can hide a missing
        // lock, but it cannot make a correct member fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done) << name << " ran while the lock was held";
        // The lock must be released before the join, or the worker would wait for the lock and
        // this thread for the worker, forever.
        held.unlock();
        worker.join();
        EXPECT_TRUE(done) << name;
    }
}

TEST_F(WriteFiles, AFailedOutputGetsAFreshFolderAndListThroughTheController) {
    files.initWriteFilePathArray(true);
    const auto old = files.remakeTmpDirForSendPlugin();
    ASSERT_TRUE(old);
    const std::string page = (fs::path(*old) / "page.pdf").string();
    writeFile(page, "page");
    files.addWriteFilePath(page);
    const std::string other = file("other.pdf");
    out(0).setWriteFilePathArray(Paths{other});

    // Setting the state is the only trigger; the controller does the rest before this call
    // returns, including the move to the scan-ended state checked next.
    cntlr.setAppState(qmk::kAppStateOutputWriteFailed);

    EXPECT_EQ(cntlr.appState(), qmk::kAppStateScanEnded);
    EXPECT_FALSE(fs::exists(*old));
    ASSERT_TRUE(out(1).tmpDirForSendPlugin());
    EXPECT_NE(out(1).tmpDirForSendPlugin(), old);
    EXPECT_TRUE(fs::is_directory(*out(1).tmpDirForSendPlugin()));
    // Remaking the folder alone keeps the list, so an empty one here shows that the controller's
    // handling resets it too.
    EXPECT_EQ(out(1).writeFilePathArray(), Paths{});
    EXPECT_EQ(out(0).writeFilePathArray(), Paths{other});
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
