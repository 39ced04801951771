/*
 * Builds a feeder folder of synthetic sheets, position by position. A text sheet is rendered as a
 * gray page, coloured, turned onto the backing and written as PPM, once per side; a blank one goes
 * straight from plain paper to a single file. The images live only in memory between steps, and
 * the returned result gathers paths, counts and the error text. The first failure ends the run,
 * leaving the files already written on disk and listed.
 */
#include "SamplePages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include "TextRender.h"

namespace ztq::headless {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kBacking = 0x18;  // the feeder's dark backing around a turned sheet
constexpr int kPaper = 235;              // paper white as the sensor reads it

// Ints rather than bytes, because the blend in colourPage works with negative differences such as
// 20 - 235 = -215.
struct Rgb {
    int r, g, b;
};

// Rows run top to bottom without padding, so px must hold width * height * 3 bytes; turned() and
// writePpm() rely on that.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;  // R, G, B
};

// The text page in colour: ink of `ink`, a coloured band above the text and a box in
// the corner, so that colour and gray pages differ.
RgbImage colourPage(const test::GrayPage& text, Rgb ink, Rgb band) {
    RgbImage page{text.width, text.height,
                  std::vector<std::uint8_t>(std::size_t(text.width) * text.height * 3)};
    // For a 2481-pixel wide page the margin is 177: the band covers rows 59 to 117, the box rows
    // 59 to 205 and columns 2127 to 2303.
    const int margin = text.width / 14;
    for (int y = 0; y < text.height; ++y) {
        for (int x = 0; x < text.width; ++x) {
            const int t = text.at(x, y);  // 255 paper, 0 ink
            // Linear blend from paper to ink, which keeps the soft edges of the glyphs: red ink 20
            // at t = 128 gives 235 + (-215 * 127) / 255 = 128.
            Rgb c{kPaper + (ink.r - kPaper) * (255 - t) / 255, kPaper + (ink.g - kPaper) * (255 - t) / 255,
                  kPaper + (ink.b - kPaper) * (255 - t) / 255};
            const bool inBand =
                y >= margin / 3 && y < margin * 2 / 3 && x >= margin && x < text.width - margin;
            const bool inBox = y >= margin / 3 && y < margin * 2 / 3 + margin / 2 &&
                               x >= text.width - margin * 2 && x < text.width - margin;
            if (inBand || inBox) {
                // The box wins where it overlaps the band, and takes the band's channels in
                // rotated order so that the two stay distinguishable.
                c = inBox ? Rgb{band.b, band.r, band.g} : band;
            }
            std::uint8_t* p = &page.px[(std::size_t(y) * text.width + x) * 3];
            p[0] = std::uint8_t(c.r);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.b);
        }
    }
    return page;
}

// The page turned by `degrees` about its centre and shrunk to stay inside its own
// rectangle, on the backing (bilinear).
RgbImage turned(const RgbImage& page, double degrees) {
    RgbImage out{page.width, page.height, std::vector<std::uint8_t>(page.px.size(), kBacking)};
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double w = page.width;
    const double h = page.height;
    // The turned page's bounding box must fit both ways, so the tighter ratio counts: 2481 x 3507
    // at 1.5 degrees gives about 0.965 across and 0.982 down, hence 0.965.
    const double scale =
        std::min(w / (w * std::abs(c) + h * std::abs(s)), h / (w * std::abs(s) + h * std::abs(c)));
    const double cx = (w - 1) / 2.0;
    const double cy = (h - 1) / 2.0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            // Maps backwards, from output pixel to source point (inverse turn, then division by
            // the scale), so that no output pixel is left as a hole. A positive angle turns the
            // page clockwise as seen.
            const double sx = (c * dx + s * dy) / scale + cx;
            const double sy = (-s * dx + c * dy) / scale + cy;
            if (sx < 0 || sy < 0 || sx > w - 1 || sy > h - 1) {
                continue;
            }
            // Keeps the right and lower neighbours inside the image: on the last column x0 steps
            // back one and fx becomes 1. This needs at least 2 pixels each way, which the size
            // check in writeSampleSheets ensures.
            const int x0 = std::min(int(sx), page.width - 2);
            const int y0 = std::min(int(sy), page.height - 2);
            const double fx = sx - x0;
            const double fy = sy - y0;
            std::uint8_t* o = &out.px[(std::size_t(y) * page.width + x) * 3];
            for (int k = 0; k < 3; ++k) {
                auto at = [&](int xx, int yy) {
                    return double(page.px[(std::size_t(yy) * page.width + xx) * 3 + k]);
                };
                const double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                                 (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
                o[k] = std::uint8_t(std::lround(v));
            }
        }
    }
    return out;
}

bool writePpm(const fs::path& path, const RgbImage& image) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(image.px.data()), std::streamsize(image.px.size()));
    // Closed before the state is tested, so that a failure while flushing the last bytes is
    // reported too.
    file.close();
    return bool(file);
}

}  // namespace

SampleSheets writeSampleSheets(const fs::path& folder, const SampleSpec& spec) {
    SampleSheets result;
    std::error_code ec;
    // A folder that already exists is no error; files of the same names are overwritten and others
    // in it stay.
    fs::create_directories(folder, ec);
    if (ec) {
        result.error = folder.string() + ": " + ec.message();
        return result;
    }
    test::TextPageSpec textSpec;
    textSpec.width = int(std::lround(spec.widthInch * kSampleDpi));
    textSpec.height = int(std::lround(spec.lengthInch * kSampleDpi));
    textSpec.dpi = kSampleDpi;
    textSpec.margin = textSpec.width / 10;
    // Also stops zero and negative sizes before any image is allocated.
    if (textSpec.width < 64 || textSpec.height < 64) {
        result.error = "sheets must be at least 64 pixels each way";
        return result;
    }
    const Rgb inks[] = {{20, 30, 110}, {20, 80, 30}, {110, 20, 20}, {40, 40, 40}};
    const Rgb bands[] = {{200, 40, 40}, {40, 110, 200}, {230, 170, 20}, {40, 160, 80}};

    // The text sheet count comes out as asked only if the blank positions are distinct and below
    // this total; an entry that matches no position of its own yields another text sheet.
    const int total = spec.textSheets + int(spec.blankAt.size());
    int text = 0;
    for (int position = 0; position < total; ++position) {
        char name[32];
        // Names count from 1 while blankAt counts from 0, so blank position 1 is sheet-02.
        std::snprintf(name, sizeof name, "sheet-%02d", position + 1);
        const fs::path front = folder / (std::string(name) + ".ppm");
        const bool blank =
            std::find(spec.blankAt.begin(), spec.blankAt.end(), position) != spec.blankAt.end();
        try {
            if (blank) {
                RgbImage paper{
                    textSpec.width, textSpec.height,
                    std::vector<std::uint8_t>(std::size_t(textSpec.width) * textSpec.height * 3, kPaper)};
                if (!writePpm(front, paper)) {
                    result.error = front.string() + ": cannot be written";
                    return result;
                }
                result.files.push_back(front);
                ++result.blankSheets;
            } else {
                // Each sheet a little less turned than the last, the other way round.
                const double turn = spec.turnDegrees * ((text % 2 == 0) ? 1.0 : -1.0) / (1.0 + 0.5 * text);
                for (int side = 0; side < 2; ++side) {
                    textSpec.lines = side == 0 ? 0 : 12 + 4 * text;
                    const test::GrayPage gray = test::renderTextPage(textSpec);
                    // Steps through the four colour pairs by side: 0 and 1 on the first text
                    // sheet, 2 and 3 on the second, then again from 0.
                    const int k = (text * 2 + side) % 4;
                    // The back takes the opposite angle, as a skewed sheet looks when seen from
                    // its other side.
                    const RgbImage page =
                        turned(colourPage(gray, inks[k], bands[k]), side == 0 ? turn : -turn);
                    const fs::path path = side == 0 ? front : folder / (std::string(name) + "-back.ppm");
                    if (!writePpm(path, page)) {
                        result.error = path.string() + ": cannot be written";
                        return result;
                    }
                    result.files.push_back(path);
                }
                // Counts text sheets only, so a blank in between does not disturb the sequence of
                // turns, colours and line counts.
                ++text;
            }
        } catch (const std::runtime_error& e) {
            result.error = e.what();
            return result;
        }
        // Reached only once all sides of the sheet are written; after a failed back, files holds
        // the front but the sheet is not counted.
        ++result.sheets;
    }
    return result;
}

}  // namespace ztq::headless
