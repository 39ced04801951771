// ztq-samplepages: writes sample sheets for ztq-vscanner's feeder.
//
//   ztq-samplepages [--sheets N] [--size WxH] FOLDER
//
// N two-sided colour sheets of text (3), each turned a little, with one blank sheet second
// in the feeder; WxH the sheet size in inches (8.27x11.69, A4). Prints the sheet count.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SamplePages.h"

int main(int argc, char** argv) {
    ztq::headless::SampleSpec spec;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sheets" && i + 1 < argc) {
            spec.textSheets = std::atoi(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%lfx%lf", &spec.widthInch, &spec.lengthInch) != 2) {
                folder.clear();
                break;
            }
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty() || spec.textSheets < 1 || spec.textSheets > 99 || spec.widthInch > 8.5 ||
        spec.lengthInch > 40) {
        std::fprintf(stderr, "usage: %s [--sheets 1..99] [--size WxH (inches, at most 8.5 wide)] FOLDER\n",
                     argv[0]);
        return 2;
    }
    const auto sheets = ztq::headless::writeSampleSheets(folder, spec);
    if (!sheets.error.empty()) {
        std::fprintf(stderr, "ztq-samplepages: %s\n", sheets.error.c_str());
        return 1;
    }
    std::printf("%d sheets (%d blank) in %s\n", sheets.sheets, sheets.blankSheets, folder.c_str());
    return 0;
}
