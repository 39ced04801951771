// ztq-vscanner: serves a virtual ZT-Q417 on a Unix socket until interrupted.
//
//   ztq-vscanner [--device-side] SOCKET [FOLDER]
//
// Every 8-bit PGM (P5) or PPM (P6) file in FOLDER, in name order, becomes one sheet in
// the feeder, 300 dpi images at their size. A file named NAME-back.EXT (or
// NAME_back.EXT) is the back side of the sheet made from NAME.EXT, as that side looks
// when the sheet is turned over left to right; sheets without one have blank backs.
// Files that are no such image are skipped with a message. Without FOLDER the feeder
// holds ten generated two-sided test pages.
//
// --device-side: the scanner shades its pages itself and sends each side as a JPEG
// stream (device-side mode), as some ZT-Q417 units do.
//
// Point the data source at it in $XDG_CONFIG_HOME/com.halvorSystems.ztQ417.usb.plist:
// "USBBackend" "socket" and "VirtualScannerSocket" SOCKET.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--device-side] SOCKET [FOLDER]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ztq::vscanner;
    bool deviceSide = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--device-side") == 0)
            deviceSide = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return usage(argv[0]);
        else
            args.emplace_back(argv[i]);
    }
    if (args.empty() || args.size() > 2)
        return usage(argv[0]);

    std::vector<Sheet> sheets;
    if (args.size() == 2) {
        SheetFolder folder = sheetsFromFolder(args[1]);
        if (!folder.error.empty()) {
            std::fprintf(stderr, "%s\n", folder.error.c_str());
            return 1;
        }
        for (const std::string& line : folder.skipped)
            std::fprintf(stderr, "%s, skipped\n", line.c_str());
        sheets = std::move(folder.sheets);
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
    scanner->withState([deviceSide](ScannerState& s) { s.setDeviceSideMode(deviceSide); });
    // The stop signals stay blocked (in the server's threads too, which inherit the
    // mask) except inside sigsuspend, so none is lost between the test and the wait.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    SocketServer server(scanner);
    if (!server.start(args[0])) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "virtual scanner on %s with %zu sheets%s\n", args[0].c_str(), count,
                 deviceSide ? " (device-side mode)" : "");
    while (!gStop)
        sigsuspend(&previous);
    server.stop();
    return 0;
}
