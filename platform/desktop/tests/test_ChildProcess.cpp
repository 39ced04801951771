/*
 * Runs real sleep, sh and cat programs through ChildProcess and checks starting, feeding, stopping
 * and failing. Process ids are taken before stop(), because pid() is 0 afterwards, and alive()
 * then asks the kernel about them.
 */
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DesktopFixture.h"
#include "DesktopServices.h"
#include "TempDir.h"

namespace ztq::desktop::test {
namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
    // Signal 0 only tests for existence. A pid of 0 would mean the caller's own process group, so
    // it is ruled out first. An ended child not yet waited for still exists, so false also shows
    // it was reaped.
    return pid > 0 && ::kill(pid, 0) == 0;
}

TEST(ChildProcessTest, StopEndsOnlyItsOwnChild) {
    ChildProcess mine, other;
    ASSERT_TRUE(mine.start("sleep", {"30"}));
    ASSERT_TRUE(other.start("sleep", {"30"}));
    const pid_t minePid = mine.pid(), otherPid = other.pid();
    ASSERT_GT(minePid, 0);
    EXPECT_NE(minePid, otherPid);
    mine.stop();
    EXPECT_FALSE(mine.isRunning());
    EXPECT_EQ(mine.pid(), 0);
    EXPECT_FALSE(alive(minePid));
    EXPECT_TRUE(other.isRunning());
    EXPECT_TRUE(alive(otherPid));
    other.stop();
    EXPECT_FALSE(alive(otherPid));
}

TEST(ChildProcessTest, StopKillsAChildThatIgnoresTerm) {
    ChildProcess child;
    // An ignored signal stays ignored across exec, so the sleep that replaces the shell ignores
    // TERM too.
    ASSERT_TRUE(child.start("sh", {"-c", "trap '' TERM; exec sleep 30"}));
    const pid_t pid = child.pid();
    child.stop(200ms);
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(child.exitCode(), -1);  // killed, not ended
}

TEST(ChildProcessTest, StdinReachesTheProgram) {
    ztq::test::TempDir tmp;
    const std::string out = (tmp / "received").string();
    ChildProcess child;
    // The second "sh" becomes $0, which makes the output path $1.
    ASSERT_TRUE(child.start("sh", {"-c", "cat > \"$1\"", "sh", QString::fromStdString(out)}));
    EXPECT_TRUE(child.writeStdin("token 'x' \"y\"\n"));
    // cat ends only at end of input, so the wait below depends on this close.
    child.closeStdin();
    EXPECT_TRUE(child.waitForExit(10s));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(ztq::test::readFile(out), "token 'x' \"y\"\n");
    EXPECT_FALSE(child.writeStdin("late"));
}

TEST(ChildProcessTest, StartFailuresAreReported) {
    ztq::test::TempDir tmp;
    std::ofstream(tmp / "plain") << "not a program";
    ChildProcess child;
    QString error;
    EXPECT_FALSE(child.start("ztq-no-such-program", {}, &error));
    EXPECT_TRUE(error.contains("not found")) << error.toStdString();
    EXPECT_FALSE(child.start(QString::fromStdString((tmp / "plain").string()), {}, &error));
    EXPECT_FALSE(child.isRunning());
    ASSERT_TRUE(child.start("sleep", {"30"}));
    EXPECT_FALSE(child.start("sleep", {"30"}, &error));  // one program per object
    // The destructor stops what still runs.
}

}  // namespace
}  // namespace ztq::desktop::test
