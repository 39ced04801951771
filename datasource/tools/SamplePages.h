// Sample sheets for the virtual scanner's feeder: two-sided colour sheets of printed text,
// each turned a little on the dark backing as a sheet fed askew, and blank sheets.
//
//   writeSampleSheets   writes them as binary PPM (P6) files the virtual scanner reads at
//                       300 dpi: "sheet-NN.ppm" and its back "sheet-NN-back.ppm"; a blank
//                       sheet has no back file (the scanner's sheets have blank backs).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ztq::headless {

struct SampleSpec {
    double widthInch = 8.27;  // A4
    double lengthInch = 11.69;
    int textSheets = 3;
    // Where the blank sheets go among the text sheets (0-based positions in the feeder).
    std::vector<int> blankAt = {1};
    double turnDegrees = 1.5;  // the first sheet's turn; the others alternate and shrink
};

struct SampleSheets {
    std::vector<std::filesystem::path> files;  // in feeder order, backs after their fronts
    int sheets = 0;
    int blankSheets = 0;
    std::string error;  // set when a file could not be written or the font is missing
};

// The image resolution the virtual scanner reads the files at.
inline constexpr int kSampleDpi = 300;

SampleSheets writeSampleSheets(const std::filesystem::path& folder, const SampleSpec& spec);

}  // namespace ztq::headless
