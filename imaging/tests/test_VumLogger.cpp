/*
 * Runs VumLogger against real files in a temporary directory and reads them back to see what was
 * written. A test puts a file in place, calls createLogger on its path, writes, then compares the
 * bytes; a path without a file leaves the log off. The logger is used through static calls, so its
 * on state would carry over into the next test if it were not released. The last test needs no log
 * and covers the size and pointer rules of CVumRaster.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/VumLogger.h"
#include "TempDir.h"

using Vum::VumLogger;
using ztq::test::readFile;
using ztq::test::TempDir;
using ztq::test::writeFile;

namespace {

// TearDown releases the logger even after a failed assertion, and it runs before dir is destroyed,
// so the log is closed while its directory still exists.
class Logger : public ::testing::Test {
protected:
    void TearDown() override { VumLogger::releaseLogger(); }
    TempDir dir;
};

}  // namespace

TEST_F(Logger, StaysOffWithoutTheFile) {
    const auto path = dir / "Rastro.log";
    VumLogger::createLogger(path.c_str());
    EXPECT_FALSE(VumLogger::isLogOn());
    VumLogger::writeLog("nothing %d", 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    VumLogger::releaseLogger();  // harmless when off
}

TEST_F(Logger, EmptiesAnExistingFileAndWritesOneLinePerCall) {
    const auto path = dir / "Rastro.log";
    writeFile(path, "old text from the last run\n");
    VumLogger::createLogger(path.c_str());
    ASSERT_TRUE(VumLogger::isLogOn());
    EXPECT_EQ(readFile(path), "");
    // The name has 15 characters and %30s pads it on the left to 30, hence the 15 spaces in the
    // expected text. The newline is not in the format: writeLog adds it.
    VumLogger::writeLog("%30s.IP[%d] return %d", "ColorGapCorrect", 1, 0);
    VumLogger::writeLog("second");
    EXPECT_EQ(readFile(path), std::string(15, ' ') + "ColorGapCorrect.IP[1] return 0\nsecond\n");

    // A second creation while on is ignored: the file is not emptied again.
    const auto other = dir / "other.log";
    writeFile(other, "keep");
    VumLogger::createLogger(other.c_str());
    VumLogger::writeLog("third");
    EXPECT_EQ(readFile(other), "keep");
    EXPECT_NE(readFile(path).find("third\n"), std::string::npos);

    VumLogger::releaseLogger();
    EXPECT_FALSE(VumLogger::isLogOn());
    VumLogger::writeLog("after release");
    EXPECT_EQ(readFile(path).find("after"), std::string::npos);
}

TEST_F(Logger, CutsLongMessagesTo2047Characters) {
    const auto path = dir / "Rastro.log";
    writeFile(path, "");
    VumLogger::createLogger(path.c_str());
    // The newline comes on top of the 2047 characters that are kept, so 3000 characters in give
    // 2048 bytes in the file.
    const std::string text(3000, 'x');
    VumLogger::writeLog("%s", text.c_str());
    EXPECT_EQ(readFile(path), std::string(2047, 'x') + "\n");
}

TEST_F(Logger, RefusesLinksAndOtherKindsOfFile) {
    const auto victim = dir / "victim";
    writeFile(victim, "precious");
    const auto link = dir / "Rastro.log";
    std::filesystem::create_symlink(victim, link);
    VumLogger::createLogger(link.c_str());
    EXPECT_FALSE(VumLogger::isLogOn());
    EXPECT_EQ(readFile(victim), "precious");

    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    VumLogger::createLogger(fifo.c_str());
    EXPECT_FALSE(VumLogger::isLogOn());

    VumLogger::createLogger(dir.path().c_str());
    EXPECT_FALSE(VumLogger::isLogOn());
    VumLogger::createLogger(nullptr);
    EXPECT_FALSE(VumLogger::isLogOn());
}

TEST_F(Logger, RefusesAFileOwnedBySomeoneElse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file away";
    }
    const auto path = dir / "Rastro.log";
    writeFile(path, "theirs");
    // Root may write to this file whatever its mode, so a refusal here has to come from the owner
    // and not from a failed open.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    VumLogger::createLogger(path.c_str());
    EXPECT_FALSE(VumLogger::isLogOn());
    EXPECT_EQ(readFile(path), "theirs");
}

TEST(VumRaster, SizeAndClear) {
    CVumRaster raster;
    EXPECT_EQ(raster.GetSize(), 0u);
    EXPECT_EQ(raster.GetPtr(), nullptr);
    EXPECT_FALSE(raster.SetSize(0));
    ASSERT_TRUE(raster.SetSize(8));
    std::memset(raster.GetPtr(), 7, 8);
    unsigned char* eight = raster.GetPtr();
    // A refused size leaves the old buffer and its size of 8 in place; Clear is the call that
    // empties the raster.
    EXPECT_FALSE(raster.SetSize(0));
    EXPECT_EQ(raster.GetPtr(), eight) << "size 0 keeps the data";
    EXPECT_EQ(raster.GetSize(), 8u);
    ASSERT_TRUE(raster.SetSize(16));
    EXPECT_EQ(raster.GetSize(), 16u);
    EXPECT_NE(raster.GetPtr(), nullptr);
    raster.Clear();
    EXPECT_EQ(raster.GetSize(), 0u);
    EXPECT_EQ(raster.GetPtr(), nullptr);
}
