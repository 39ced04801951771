// The PDF documents of the tests, as qpdf and poppler's tools see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qlmc::test {

struct CommandResult {
    int status = -1;     // exit status; -1 when the command could not run
    std::string output;  // standard output and error
};

// Runs a command line made only of the test's own arguments (paths from TempDir).
CommandResult run(const std::string& command);

// `qpdf --check` passes.
bool qpdfCheck(const std::filesystem::path& pdf, std::string* report = nullptr);

// Pages and each page's size in points as pdfinfo gives them ("595.2 x 841.92").
int pageCount(const std::filesystem::path& pdf);
std::vector<std::string> pageSizes(const std::filesystem::path& pdf);

// One line of `pdfimages -list`.
struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    std::string color;     // "gray", "rgb"
    std::string encoding;  // "ccitt", "jpeg"
};
std::vector<ListedImage> listImages(const std::filesystem::path& pdf);

// A page rendered by pdftoppm at `dpi` as R, G, B rows.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};
Raster render(const std::filesystem::path& pdf, int page, int dpi);

// The document's text as pdftotext gives it.
std::string pdfText(const std::filesystem::path& pdf);

// One word of `pdftotext -bbox` on one page (from 1): points from the page's top left.
struct TextBox {
    std::string word;
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
};
std::vector<TextBox> textBoxes(const std::filesystem::path& pdf, int page);

// The file's bytes.
std::string fileBytes(const std::filesystem::path& path);

}  // namespace qlmc::test
