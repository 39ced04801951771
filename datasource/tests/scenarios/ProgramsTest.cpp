// The run of scripts/run in small: ztq-samplepages writes a feeder, ztq-vscanner serves it
// on a socket from its own process, ztq-scan scans it through our manager into TIFF files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Spawn.h"
#include "TempDir.h"
#include "foundation/PropertyList.h"
#include "imageio/ImageIO.h"
#include "usb/UsbConfig.h"

namespace fs = std::filesystem;

namespace {

// A program's exit status and what it printed; -1 when it had to be stopped.
struct ProgramRun {
    int status = -1;
    std::string output;
};

pid_t start(const std::vector<std::string>& args, int outFd) {
    return ztq::test::spawnProgram(args, outFd);
}

ProgramRun run(const std::vector<std::string>& args, std::chrono::seconds limit) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t pid = start(args, out[1]);
    ::close(out[1]);
    // The pipe is read on a thread so that a stuck program can still be stopped.
    ProgramRun result;
    std::thread reader([&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    });
    result.status = ztq::test::waitForExit(pid, limit);
    reader.join();
    ::close(out[0]);
    return result;
}

TEST(ProgramsTest, ScansAFolderOfSheetsIntoTiffFiles) {
    ztq::test::TempDir dir;
    const fs::path sheets = dir / "sheets";
    const fs::path pages = dir / "pages";
    const fs::path socket = dir / "scanner.sock";
    const ProgramRun samples =
        run({ZTQ_SAMPLEPAGES, "--sheets", "1", "--size", "3x4", sheets.string()}, std::chrono::seconds(30));
    ASSERT_EQ(samples.status, 0) << samples.output;
    EXPECT_EQ(samples.output, "2 sheets (1 blank) in " + sheets.string() + "\n");

    const pid_t scanner = start({ZTQ_VSCANNER, socket.string(), sheets.string()}, -1);
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(socket));
    ztq::plist::Dictionary config;
    config.set("USBBackend", "socket");
    config.set("VirtualScannerSocket", socket.string());
    ASSERT_TRUE(ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config)));

    // Duplex with blank sides skipped: the text sheet's two sides, nothing of the blank one.
    const ProgramRun scan =
        run({ZTQ_SCAN, "--resolution", "150", "--shading", (dir / "shading").string(), pages.string()},
            std::chrono::seconds(90));
    ::kill(scanner, SIGTERM);
    int wstatus = 0;
    ::waitpid(scanner, &wstatus, 0);
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("2 sides (duplex, blank sides skipped)"), std::string::npos) << scan.output;
    for (const char* name : {"page-0001.tif", "page-0002.tif"}) {
        SCOPED_TRACE(name);
        auto page = ztq::imageio::readImage(pages / name);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page->samplesPerPixel(), 3);
        EXPECT_NEAR(double(page->width()), 450, 60);
    }
    EXPECT_FALSE(fs::exists(pages / "page-0003.tif"));
    // The calibration data was kept for the next run.
    EXPECT_GT(fs::file_size(dir / "shading"), 64u);
}

}  // namespace
