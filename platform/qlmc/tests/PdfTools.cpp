/*
 * Runs command-line PDF tools on a file and turns what they print into values a test can compare.
 * The helpers that need a tool build a command line, hand it to one runner that collects its
 * output, and pick out the lines they know by their fixed wording. Apart from the qpdf check they
 * ignore the exit status: when a tool fails no line matches, so the page count becomes -1 and the
 * lists stay empty. Rendering goes through an image file instead, written next to the PDF and read
 * back.
 */
#include "PdfTools.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qlmc::test {
namespace {

// Keeps a path with spaces in it one shell argument.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, n);
    }
    const int status = ::pclose(pipe);
    // A child ended by a signal gives -1. A program the shell can't find gives the shell's own 127
    // instead.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool qpdfCheck(const std::filesystem::path& pdf, std::string* report) {
    const CommandResult r = run("qpdf --check " + quoted(pdf));
    if (report != nullptr) {
        *report = r.output;
    }
    return r.status == 0;
}

int pageCount(const std::filesystem::path& pdf) {
    std::istringstream lines(run("pdfinfo " + quoted(pdf)).output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Pages:", 0) == 0) {
            // stoi skips the blanks that pad the column, so "Pages:   3" gives 3.
            return std::stoi(line.substr(6));
        }
    }
    return -1;
}

std::vector<std::string> pageSizes(const std::filesystem::path& pdf) {
    std::istringstream lines(run("pdfinfo -f 1 -l 99999 " + quoted(pdf)).output);
    std::vector<std::string> sizes;
    std::string line;
    while (std::getline(lines, line)) {
        // "Page    1 size: 595.2 x 841.92 pts (A4)"
        const auto at = line.find(" size: ");
        if (line.rfind("Page ", 0) == 0 && at != std::string::npos) {
            // 7 is the length of " size: "; the value then runs up to " pts", so the paper name
            // behind it is dropped.
            std::string rest = line.substr(at + 7);
            rest.erase(0, rest.find_first_not_of(' '));
            sizes.push_back(rest.substr(0, rest.find(" pts")));
        }
    }
    return sizes;
}

std::vector<ListedImage> listImages(const std::filesystem::path& pdf) {
    std::istringstream lines(run("pdfimages -list " + quoted(pdf)).output);
    std::vector<ListedImage> images;
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        if (row++ < 2) {
            continue;  // the heading and its rule
        }
        std::istringstream fields(line);
        ListedImage image;
        std::string num, type, comp, bpc;
        // num, type, comp and bpc are read just to get past their columns. A row that is too short
        // or has no number where one belongs is left out.
        if (fields >> image.page >> num >> type >> image.width >> image.height >> image.color >> comp >>
            bpc >> image.encoding) {
            images.push_back(image);
        }
    }
    return images;
}

Raster render(const std::filesystem::path& pdf, int page, int dpi) {
    // With -singlefile pdftoppm adds no page number of its own, so the result is exactly this
    // prefix plus ".ppm".
    const std::filesystem::path prefix = pdf.parent_path() / ("render-" + std::to_string(page));
    const std::string n = std::to_string(page);
    run("pdftoppm -r " + std::to_string(dpi) + " -f " + n + " -l " + n + " -singlefile " + quoted(pdf) + " " +
        quoted(prefix));
    Raster raster;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> raster.width >> raster.height >> maxValue) || magic != "P6" || maxValue != 255) {
        return Raster{};
    }
    // A single whitespace byte ends the PPM header; left unread, it would shift the colour
    // channels by one byte.
    in.get();
    raster.rgb.resize(size_t(raster.width) * size_t(raster.height) * 3);
    in.read(reinterpret_cast<char*>(raster.rgb.data()), static_cast<std::streamsize>(raster.rgb.size()));
    if (!in) {
        return Raster{};
    }
    return raster;
}

std::string pdfText(const std::filesystem::path& pdf) {
    return run("pdftotext -q " + quoted(pdf) + " -").output;
}

std::vector<TextBox> textBoxes(const std::filesystem::path& pdf, int page) {
    const std::string n = std::to_string(page);
    const std::string html = run("pdftotext -q -bbox -f " + n + " -l " + n + " " + quoted(pdf) + " -").output;
    // <word xMin="1.0" yMin="2.0" xMax="3.0" yMax="4.0">TEXT</word>
    const auto attribute = [&](size_t from, const char* name) {
        // Searches from the word's own tag onwards; the 2 skips the equals sign and the opening
        // quote.
        const size_t at = html.find(std::string(name) + "=\"", from);
        return at == std::string::npos ? 0.0 : std::stod(html.substr(at + std::strlen(name) + 2));
    };
    std::vector<TextBox> boxes;
    for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        const size_t open = html.find('>', at);
        const size_t close = html.find("</word>", at);
        if (open == std::string::npos || close == std::string::npos || close < open) {
            break;
        }
        boxes.push_back(TextBox{html.substr(open + 1, close - open - 1), attribute(at, "xMin"),
                                attribute(at, "yMin"), attribute(at, "xMax"), attribute(at, "yMax")});
    }
    return boxes;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace qlmc::test
