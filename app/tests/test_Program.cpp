// The Quillmark program itself, each case on a private session bus: copies of the staged
// bundle in temporary folders (one copy per user), and a start by the scanner button that
// scans from the virtual scanner through our manager and the real data source, writes the
// job's files, returns to the start screen and closes by itself, leaving the app-data
// record at the start screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppModel.h"
#include "PrefsModel.h"
#include "QmkUtilsMethod.h"
#include "Spawn.h"
#include "StoredForm.h"
#include "TempDir.h"
#include "dbus/AppSettingRecord.h"
#include "dbus/CheckStatusReply.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"
#include "usb/UsbConfig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// A copy of the staged bundle at `dest`/Quillmark.app, its program linked in (a program's
// bundle is where its file lies), with fake_vantrel as its resident helper when asked.
fs::path copyBundle(const fs::path& dest, bool withHelper) {
    const fs::path staged(QMK_APP_BUNDLE);
    const fs::path bundle = dest / "Quillmark.app";
    fs::create_directories(bundle / "Contents/bin");
    fs::create_directories(bundle / "Contents/PlugIns");
    fs::copy_file(staged / "Contents/Info.plist", bundle / "Contents/Info.plist");
    fs::copy(staged / "Contents/Resources", bundle / "Contents/Resources", fs::copy_options::recursive);
    const auto link = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (ec) {
            fs::copy_file(from, to);
        }
    };
    link(staged / "Contents/bin/Quillmark", bundle / "Contents/bin/Quillmark");
    if (withHelper) {
        const fs::path helper = bundle / "Contents/SharedSupport/VantrelApp.app/Contents";
        fs::create_directories(helper / "bin");
        const Dictionary info{{"CFBundleIdentifier", "com.halvorSystems.VantrelApp"},
                              {"CFBundleExecutable", "fake_vantrel"},
                              {"CFBundleName", "VantrelApp"}};
        EXPECT_TRUE(ztq::plist::writeFileAtomic(helper / "Info.plist", Value(info)));
        link(ZTQ_FAKE_VANTREL, helper / "bin/fake_vantrel");
    }
    return bundle;
}

// `output`: the file that takes the program's standard output and error.
pid_t spawn(const std::vector<std::string>& args, const fs::path& output = {}) {
    const int fd =
        output.empty() ? -1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = ztq::test::spawnProgram(args, fd, fd);
    if (fd >= 0) {
        ::close(fd);
    }
    return pid;
}

int waitFor(pid_t pid, std::chrono::seconds limit) {
    return ztq::test::waitForExit(pid, limit);
}

// Ends the processes running a program from inside `folder` (the helper a copy started;
// it outlives the copy, as a resident helper does).
void killProgramsUnder(const fs::path& folder) {
    const std::string prefix = fs::canonical(folder).string() + "/";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe.string().rfind(prefix, 0) == 0) {
            ::kill(std::stoi(name), SIGKILL);
        }
    }
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the child still runs; an ended one is left to be reaped by waitFor.
bool isRunning(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Whether a process owns the application's bus name, asked with dbus-send.
bool appNameOwned() {
    return std::system(
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.GetNameOwner string:com.halvorSystems.Quillmark >/dev/null 2>&1") == 0;
}

// The fake helper's control call: it sends the application that call ("Data", "Quit").
void helperSend(const std::string& call) {
    const std::string command =
        "dbus-send --session --print-reply --dest=com.halvorSystems.VantrelApp /FakeVantrel "
        "com.halvorSystems.test.FakeVantrel.Send array:string:" +
        call + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
}

// The app-data record of the extension-less file the helper reads; nullopt while none.
std::optional<Dictionary> appSettingRecord() {
    const fs::path file = ztq::Preferences::pathForDomain(qmk::kQuillmarkDomain).parent_path() /
                          std::string(qmk::kQuillmarkDomain);
    const std::optional<Value> content = ztq::plist::readFile(file);
    const Dictionary* dict = content ? content->asDictionary() : nullptr;
    const Value* archive = dict != nullptr ? dict->find(ztq::dbus::kAppSettingKey) : nullptr;
    if (archive == nullptr || archive->asData() == nullptr) {
        return std::nullopt;
    }
    try {
        const std::optional<Value> record = QmkUtilsMethod::decodeDataToDict(*archive->asData());
        if (record && record->asDictionary()) {
            return *record->asDictionary();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        // The copies find our manager, and through it the staged data source, here.
        ::setenv("LD_LIBRARY_PATH", ZTQ_STAGE_LIB_DIR, 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~ProgramTest() override {
        for (pid_t pid : mChildren) {
            if (isRunning(pid)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    pid_t start(const fs::path& bundle, const fs::path& output = {}) {
        const pid_t pid = spawn({(bundle / "Contents/bin/Quillmark").string()}, output);
        mChildren.push_back(pid);
        return pid;
    }

    ztq::test::TempDir dir;
    std::vector<pid_t> mChildren;
};

TEST_F(ProgramTest, OneCopyPerUser) {
    const fs::path first = copyBundle(dir / "a", false);
    const fs::path other = copyBundle(dir / "b", false);
    const pid_t running = start(first);
    ASSERT_TRUE(waitUntil(appNameOwned, 60s));

    // Another copy, from another folder, ends at once.
    EXPECT_EQ(waitFor(start(other), 60s), 0);
    // A second start of the same copy asks the running one to come up, and ends.
    EXPECT_EQ(waitFor(start(first), 60s), 0);
    EXPECT_TRUE(isRunning(running));
}

TEST_F(ProgramTest, AButtonStartScansTheBoundJobAndClosesByItself) {
    // The feeder: one text sheet and one blank sheet on the virtual scanner's socket.
    const fs::path sheets = dir / "sheets";
    ASSERT_EQ(waitFor(spawn({ZTQ_SAMPLEPAGES, "--sheets", "1", "--size", "3x4", sheets.string()}), 60s), 0);
    const fs::path socketDir = fs::path("/tmp") / ("qmk-e2e-" + std::to_string(::getpid()));
    fs::create_directories(socketDir);
    const fs::path socket = socketDir / "scanner.sock";
    const pid_t scanner = spawn({ZTQ_VSCANNER, socket.string(), sheets.string()});
    mChildren.push_back(scanner);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, 20s));
    Dictionary usb{{"USBBackend", "socket"}, {"VirtualScannerSocket", socket.string()}};
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), Value(usb)));

    // The settings: one job on button 4 writing JPEG files into `out`, and the
    // preference that keeps a button start hidden.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    {
        auto output = std::make_shared<qmk::OutputModel>();
        output->setFileFormatType(2);
        output->setSaveType(3);
        output->setFileSavePath(out.string());
        auto job = std::make_shared<qmk::JobModel>();
        job->setDispTitle("Button job");
        job->jobInputModel_List().push_back(std::make_shared<qmk::InputModel>());
        job->jobOutputModel_List().push_back(output);
        job->setScanBtnStatus(4);
        qmk::AppModel model;
        model.setJobModel_List({job});
        model.saveAppModel(nullptr);
        qmk::PrefsModel prefs;
        prefs.setIsHideAppStartFromButton(true);
        prefs.savePrefsModel(nullptr);
        auto defaults = qmk::standardUserDefaults();
        defaults->set("FileVerKey", Value(1));
        defaults->set("IsShowedNavigationKey", Value(true));
        ASSERT_TRUE(defaults->save());
    }

    const fs::path log = dir / "helper.log";
    ::setenv("ZTQ_FAKE_VANTREL_CKST",
             ztq::dbus::checkStatusXml({.launchType = 2, .dataForScan = 4}).toStdString().c_str(), 1);
    ::setenv("ZTQ_FAKE_VANTREL_LOG", log.string().c_str(), 1);
    const fs::path bundle = copyBundle(dir / "app", true);
    const fs::path programOutput = dir / "quillmark.out";
    const pid_t app = start(bundle, programOutput);
    const auto written = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(out)) {
            files.push_back(entry.path());
        }
        return files;
    };
    EXPECT_TRUE(waitUntil([&] { return !written().empty() || !isRunning(app); }, 150s));
    // Back at the start screen, as the record the helper asks for says.
    EXPECT_TRUE(waitUntil(
        [&] {
            helperSend("Data");
            const std::optional<Dictionary> record = appSettingRecord();
            const Value* state = record ? record->find(ztq::dbus::kAppSettingAppStateKey) : nullptr;
            return (state != nullptr && *state == Value(0)) || !isRunning(app);
        },
        60s));
    // With the hide preference the application closes by itself once the job is done; the
    // helper's quit only ends a copy that did not.
    const bool closedByItself = waitUntil([&] { return !isRunning(app); }, 30s);
    if (!closedByItself) {
        helperSend("Quit");
    }
    const int status = waitFor(app, 60s);
    EXPECT_TRUE(closedByItself);
    killProgramsUnder(bundle);
    ::kill(scanner, SIGTERM);
    fs::remove_all(socketDir);
    ASSERT_EQ(status, 0) << fileText(programOutput);

    const std::vector<fs::path> files = written();
    ASSERT_FALSE(files.empty()) << fileText(programOutput);
    for (const fs::path& file : files) {
        EXPECT_EQ(file.extension(), ".jpg") << file;
        EXPECT_GT(fs::file_size(file), 1000u) << file;
    }

    // The helper was asked how the start came, and its polling paused around the open.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CkSt");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Timr 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Timr 1"), lines.end());

    // The app-data record the quit left for the helper: the start screen, initialised.
    const std::optional<Dictionary> record = appSettingRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(*record->find(ztq::dbus::kAppSettingAppStateKey), Value(0));
    EXPECT_EQ(*record->find(ztq::dbus::kAppSettingIsInitializedKey), Value(true));
}

}  // namespace
