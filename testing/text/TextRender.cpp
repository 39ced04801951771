/*
 * Draws text with FreeType into 8-bit gray pages, and turns finished pages by quarter steps. Both
 * renderers open their own FreeType library and face, start from a white page and move a pen along
 * a baseline, darkening pixels glyph by glyph. One fills the page with word-wrapped prose; the
 * other sets a single given line without wrapping and can report where the ink of each word
 * landed. Nothing is kept between calls.
 */
#include "TextRender.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ztq::test {

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr const char* kLineFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Plain English, so the page looks like a letter or a report to any text engine.
constexpr const char* kProse =
    "The scanner feeds each sheet past two sensors, so both sides of a page are read in one pass. "
    "Before the first page of a batch the lamps are measured against the white reference, and the "
    "shading tables are built again whenever the resolution changes. A page that arrives turned on "
    "its side is put upright before it is written, which saves the reader from turning the screen. "
    "Letters, invoices and receipts of every size can be mixed in one stack; the page size is found "
    "from the edges of the paper against the dark backing of the feeder. Thin paper may show the "
    "printing of its back side, and that shadow is removed where the background is light enough. ";

// Owns the library and the one face opened from it, so a throw in a renderer still releases both.
// The face must go first, because FT_Done_FreeType also destroys the faces that belong to the
// library.
struct Library {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) {
            throw std::runtime_error("FreeType did not start");
        }
    }
    ~Library() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(lib);
    }
};

}  // namespace

// Checks only that the serif file exists, without opening it. renderTextLine uses the other font
// file, which this does not look at.
std::string textFontPath() {
    struct stat st {};
    return stat(kFont, &st) == 0 ? kFont : "";
}

GrayPage renderTextPage(const TextPageSpec& spec) {
    Library ft;
    if (FT_New_Face(ft.lib, kFont, 0, &ft.face) != 0) {
        throw std::runtime_error(std::string("font not found: ") + kFont);
    }
    // Sizes are in 1/64 point, so 11 points is passed as 704; a width of 0 means the same as the
    // height.
    if (FT_Set_Char_Size(ft.face, 0, spec.points * 64, FT_UInt(spec.dpi), FT_UInt(spec.dpi)) != 0) {
        throw std::runtime_error("FreeType cannot set the type size");
    }
    GrayPage page;
    page.width = spec.width;
    page.height = spec.height;
    page.px.assign(size_t(spec.width) * size_t(spec.height), 255);

    // Scaled metrics are in 1/64 pixel; the shift by 6 leaves whole pixels.
    const int32_t lineStep = int32_t(ft.face->size->metrics.height >> 6);
    const int32_t ascent = int32_t(ft.face->size->metrics.ascender >> 6);
    const std::string prose = kProse;
    size_t next = 0;  // next character of the prose
    int32_t set = 0;
    // A line is started only if its full step fits above the bottom margin: with height 1754 and
    // margin 90, `top + lineStep` may reach 1664 at most.
    for (int32_t top = spec.margin; top + lineStep <= spec.height - spec.margin; top += lineStep) {
        if (spec.lines > 0 && set == spec.lines) {
            break;
        }
        ++set;
        const int32_t baseline = top + ascent;
        int32_t pen = spec.margin;
        // Whole words only: a word that would cross the right margin starts the next line.
        while (true) {
            // The prose ends with a space, so a space is found from any word start, and `word`
            // includes it. After the last word `next` equals the prose length, and the modulo
            // takes it back to the first word.
            size_t end = prose.find(' ', next % prose.size());
            const std::string word = prose.substr(next % prose.size(), end - next % prose.size() + 1);
            int32_t advance = 0;
            // Measures the word before any of it is drawn. Glyphs that fail to load add nothing
            // here and are skipped below too, so both passes advance the pen equally.
            for (char c : word) {
                if (FT_Load_Char(ft.face, FT_ULong(uint8_t(c)), FT_LOAD_DEFAULT) == 0) {
                    advance += int32_t(ft.face->glyph->advance.x >> 6);
                }
            }
            // The measured width includes the trailing space. `next` stays as it is, so the
            // following line tries this same word again.
            if (pen + advance > spec.width - spec.margin) {
                break;
            }
            for (char c : word) {
                if (FT_Load_Char(ft.face, FT_ULong(uint8_t(c)), FT_LOAD_RENDER) != 0) {
                    continue;
                }
                const FT_GlyphSlot g = ft.face->glyph;
                for (int32_t r = 0; r < int32_t(g->bitmap.rows); ++r) {
                    // `bitmap_top` counts upwards from the baseline while page rows count
                    // downwards, hence the subtraction.
                    const int32_t y = baseline - g->bitmap_top + r;
                    for (int32_t col = 0; col < int32_t(g->bitmap.width); ++col) {
                        const int32_t x = pen + g->bitmap_left + col;
                        if (x < 0 || y < 0 || x >= spec.width || y >= spec.height) {
                            continue;
                        }
                        const uint8_t ink = g->bitmap.buffer[r * g->bitmap.pitch + col];
                        uint8_t& dst = page.px[size_t(y) * size_t(spec.width) + size_t(x)];
                        // Keeps the darker value where glyph boxes overlap: ink 200 gives 55,
                        // while ink 0 gives 255 and leaves the pixel as it was.
                        dst = uint8_t(std::min<int>(dst, 255 - ink));
                    }
                }
                pen += int32_t(g->advance.x >> 6);
            }
            next = (next % prose.size()) + word.size();
        }
    }
    return page;
}

GrayPage renderTextLine(const std::string& text, int32_t width, int32_t height, int32_t dpi, int32_t points,
                        int32_t left, int32_t baseline, std::vector<DrawnWord>* words) {
    Library ft;
    if (FT_New_Face(ft.lib, kLineFont, 0, &ft.face) != 0) {
        throw std::runtime_error(std::string("font not found: ") + kLineFont);
    }
    if (FT_Set_Char_Size(ft.face, 0, points * 64, FT_UInt(dpi), FT_UInt(dpi)) != 0) {
        throw std::runtime_error("FreeType cannot set the type size");
    }
    GrayPage page;
    page.width = width;
    page.height = height;
    page.px.assign(size_t(width) * size_t(height), 255);
    int32_t pen = left;
    DrawnWord word;
    // Reports the word collected so far, if it has any ink, and starts a new one. Repeated spaces
    // therefore add no empty entries. Results are appended to `words`, which is not cleared first.
    const auto endWord = [&] {
        if (!word.text.empty() && words != nullptr) {
            words->push_back(word);
        }
        word = DrawnWord{};
    };
    for (const char c : text) {
        // A space closes the word but is still loaded below, because its advance has to move the
        // pen.
        if (c == ' ') {
            endWord();
        }
        if (FT_Load_Char(ft.face, FT_ULong(uint8_t(c)), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = ft.face->glyph;
        if (c != ' ' && g->bitmap.rows > 0) {
            const int32_t x0 = pen + g->bitmap_left;
            const int32_t y0 = baseline - g->bitmap_top;
            const int32_t x1 = x0 + int32_t(g->bitmap.width);
            const int32_t y1 = y0 + int32_t(g->bitmap.rows);
            // The first inked glyph sets the box; taking the minimum with the default 0 would pin
            // left and top to the page corner. Boxes are not clipped, so a word running off the
            // page keeps its full extent.
            if (word.text.empty()) {
                word = DrawnWord{"", x0, y0, x1, y1};
            }
            word.left = std::min(word.left, x0);
            word.top = std::min(word.top, y0);
            word.right = std::max(word.right, x1);
            word.bottom = std::max(word.bottom, y1);
            word.text += c;
        }
        for (int32_t r = 0; r < int32_t(g->bitmap.rows); ++r) {
            const int32_t y = baseline - g->bitmap_top + r;
            for (int32_t col = 0; col < int32_t(g->bitmap.width); ++col) {
                const int32_t x = pen + g->bitmap_left + col;
                if (x < 0 || y < 0 || x >= width || y >= height) {
                    continue;
                }
                const uint8_t ink = g->bitmap.buffer[r * g->bitmap.pitch + col];
                uint8_t& dst = page.px[size_t(y) * size_t(width) + size_t(x)];
                dst = uint8_t(std::min<int>(dst, 255 - ink));
            }
        }
        pen += int32_t(g->advance.x >> 6);
    }
    // The last word usually has no space after it, so it is closed here.
    endWord();
    return page;
}

// Walks the output and looks up the source pixel for each position, so every output pixel is
// written once. For 90 degrees on a page 3 wide and 2 high, the output is 2 by 3: its (0, 0) comes
// from source (0, 1), the bottom left, and its (1, 0) from source (0, 0). An angle other than 90,
// 180 or 270 gives an unturned copy.
GrayPage turnClockwise(const GrayPage& page, int degrees) {
    const bool quarter = degrees == 90 || degrees == 270;
    GrayPage out;
    out.width = quarter ? page.height : page.width;
    out.height = quarter ? page.width : page.height;
    out.px.resize(page.px.size());
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            int32_t sx = x;
            int32_t sy = y;
            if (degrees == 90) {
                sx = y;
                sy = page.height - 1 - x;
            } else if (degrees == 180) {
                sx = page.width - 1 - x;
                sy = page.height - 1 - y;
            } else if (degrees == 270) {
                sx = page.width - 1 - y;
                sy = x;
            }
            out.px[size_t(y) * size_t(out.width) + size_t(x)] = page.at(sx, sy);
        }
    }
    return out;
}

}  // namespace ztq::test
