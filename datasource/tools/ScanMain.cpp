// ztq-scan: scans the feeder through the TWAIN manager and the ZT-Q417 source without a
// window, and writes every page as a TIFF file.
//
//   ztq-scan [OPTIONS] FOLDER
//     --resolution DPI   (300)          --gray, --bw   (colour)
//     --simplex          (duplex)       --no-deskew, --no-crop, --no-blank-skip
//     --count N          images to transfer (-1: the whole feeder)
//     --shading FILE     calibration data kept between runs: handed to the source before
//                        the scan, replaced by the source's after it
//
// The pages go to FOLDER/page-NNNN.tif in the order the source delivers them (front, then
// back of each sheet). Exit status: 0 the batch was scanned, 1 a failure, 2 bad usage,
// 3 the batch ended early (no paper, stopped, a feed error).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "HeadlessClient.h"
#include "imageio/ImageIO.h"

namespace fs = std::filesystem;
using namespace ztq::headless;

namespace {

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--resolution DPI] [--gray|--bw] [--simplex] [--no-deskew] [--no-crop]\n"
                 "       [--no-blank-skip] [--count N] [--shading FILE] FOLDER\n",
                 program);
    return 2;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool parseNumber(const char* text, double low, double high, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= low && v <= high)) {
        return false;
    }
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ScanSettings settings;
    fs::path folder;
    fs::path shadingFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (arg == "--resolution" && hasValue && parseNumber(argv[i + 1], 50, 1200, number)) {
            settings.resolution = number;
            ++i;
        } else if (arg == "--count" && hasValue && parseNumber(argv[i + 1], -1, 32767, number) &&
                   number != 0) {
            settings.transferCount = static_cast<TW_INT32>(number);
            ++i;
        } else if (arg == "--shading" && hasValue) {
            shadingFile = argv[++i];
        } else if (arg == "--gray") {
            settings.pixelType = TWPT_GRAY;
        } else if (arg == "--bw") {
            settings.pixelType = TWPT_BW;
        } else if (arg == "--simplex") {
            settings.duplex = false;
        } else if (arg == "--no-deskew") {
            settings.deskew = false;
        } else if (arg == "--no-crop") {
            settings.crop = false;
        } else if (arg == "--no-blank-skip") {
            settings.blankSkip = false;
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            return usage(argv[0]);
        }
    }
    if (folder.empty()) {
        return usage(argv[0]);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }

    HeadlessClient client;
    if (client.findSource() != TWRC_SUCCESS || client.open() != TWRC_SUCCESS) {
        std::fprintf(stderr, "ztq-scan: %s\n", client.lastError().c_str());
        if (client.lastConditionCode() == TWCC_MAXCONNECTIONS) {
            std::fprintf(stderr, "ztq-scan: the scanner is in use by another program\n");
        }
        return 1;
    }
    if (client.pushSettings(settings) != TWRC_SUCCESS) {
        std::fprintf(stderr, "ztq-scan: %s (scanning with the source's value)\n", client.lastError().c_str());
    }
    if (!shadingFile.empty() && fs::exists(shadingFile) &&
        client.restoreShading(readFile(shadingFile)) != TWRC_SUCCESS) {
        std::fprintf(stderr, "ztq-scan: calibration data not taken: %s\n", client.lastError().c_str());
    }

    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    std::string writeError;
    const ScanResult result = client.scan([&](Page&& page) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.tif", written + 1);
        writeError = savePageAsTiff(page, folder / name);
        if (!writeError.empty()) {
            return false;
        }
        ++written;
        std::printf("%s  %d x %u pixels\n", name, page.info.ImageWidth, page.rows);
        return true;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string scanError = client.lastError();  // before the calls below replace it

    if (!shadingFile.empty()) {
        // Replaced whole or not at all: a failed write keeps the last good data.
        if (auto blob = client.shading(); blob && !blob->empty()) {
            if (const auto saved = ztq::imageio::writeAtomically(*blob, shadingFile); !saved) {
                std::fprintf(stderr, "ztq-scan: %s: %s\n", shadingFile.c_str(),
                             saved.error().message.c_str());
            }
        }
    }
    client.close();

    std::printf("%d %s (%s, %s) in %.1f s", written, written == 1 ? "side" : "sides",
                settings.duplex ? "duplex" : "simplex",
                settings.blankSkip ? "blank sides skipped" : "all sides", seconds);
    if (seconds > 0 && written > 0) {
        std::printf(", %.0f sides a minute", written * 60.0 / seconds);
    }
    std::printf(", into %s\n", folder.c_str());
    if (!writeError.empty()) {
        std::fprintf(stderr, "ztq-scan: %s\n", writeError.c_str());
        return 1;
    }
    if (result.rc == TWRC_CANCEL) {
        std::fprintf(stderr, "ztq-scan: the batch ended early (%s)\n",
                     describe(result.rc, result.conditionCode).c_str());
        return 3;
    }
    if (result.rc != TWRC_SUCCESS) {
        std::fprintf(stderr, "ztq-scan: %s\n", scanError.c_str());
        return 1;
    }
    return 0;
}
