// ztq-vscanner: serves a virtual ZT-Q417 on a Unix socket until interrupted.
//
//   ztq-vscanner SOCKET [FOLDER]
//
// Every PGM/PPM file in FOLDER (in name order) becomes one sheet in the feeder; other
// files and a missing folder give none. Without FOLDER the feeder holds ten generated
// test pages. Point the USB configuration at it with "USBBackend" "socket" and
// "VirtualScannerSocket" SOCKET.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ztq::vscanner;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s SOCKET [FOLDER]\n", argv[0]);
        return 2;
    }
    std::vector<Sheet> sheets;
    if (argc == 3) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", argv[2], ec.message().c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (auto sheet = sheetFromImageFile(file.string()))
                sheets.push_back(std::move(*sheet));
            else
                std::fprintf(stderr, "%s: not an 8-bit PGM or PPM file, skipped\n", file.c_str());
        }
    } else {
        for (std::uint32_t i = 0; i < 10; ++i) {
            Sheet sheet;
            sheet.front = testPage(i);
            sheet.back = testPage(100 + i);
            sheets.push_back(std::move(sheet));
        }
    }
    auto scanner = std::make_shared<VirtualScanner>();
    const std::size_t count = sheets.size();
    scanner->loadSheets(std::move(sheets));
    SocketServer server(scanner);
    if (!server.start(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::fprintf(stderr, "virtual scanner on %s with %zu sheets\n", argv[1], count);
    while (!gStop)
        pause();
    server.stop();
    return 0;
}
