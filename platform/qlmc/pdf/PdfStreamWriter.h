// PdfStreamWriter: a PDF 1.4 file written front to back. Every page's objects go to the
// file as the page is added; the page tree, catalogue, cross-reference table and trailer
// are written at close. What it keeps between pages is one file offset a object and one
// object number a page, so a long document costs no more memory than a short one.
//
// A page that fails half-way is taken back (file cut to where it began), so the
// document stays whole with the pages before it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qlmc {

// One image XObject ready to be written: its dictionary entries past the size and its
// already coded data.
struct PdfImage {
    int64_t width = 0;  // pixels
    int64_t height = 0;
    const char* colorSpace = "/DeviceGray";
    int bitsPerComponent = 8;
    std::string filter;  // "/Filter /DCTDecode" and the like, with its parameters
    std::span<const uint8_t> data;
};

// One word of a page's text layer: its text and the box it covers (points, origin
// bottom left).
struct PdfWord {
    std::string text;  // UTF-8
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class PdfStreamWriter {
public:
    PdfStreamWriter() = default;
    ~PdfStreamWriter();
    PdfStreamWriter(const PdfStreamWriter&) = delete;
    PdfStreamWriter& operator=(const PdfStreamWriter&) = delete;

    // Creates or empties the file and writes the header. 0 or QLMC_ERR_FILE.
    int open(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }

    // A page of `width` x `height` points; then its images, drawn in place, then endPage.
    void beginPage(double width, double height);
    // Writes the image now and draws it over the rectangle (points, origin bottom left).
    int addImage(const PdfImage& image, double x, double y, double width, double height);
    // Lays the words over the page as invisible text (render mode 3) in the glyphless
    // font, each scaled to its box, so search and selection land on the words of the
    // image. setTextFont first.
    void addText(std::vector<PdfWord> words);
    // The TrueType program of the glyphless font (one glyph, 500 units wide, for every
    // character). Written once, with the first page that has text.
    void setTextFont(std::vector<uint8_t> program) { m_fontProgram = std::move(program); }
    // PDF/A-1b at close: XMP metadata agreeing with the Info dictionary and an sRGB
    // output intent. Set before close.
    void setPdfA(bool on) { m_pdfa = on; }

    // Writes the page's content stream (Flate) and its page object.
    int endPage();
    // Takes back everything since beginPage.
    void abandonPage();

    int pageCount() const { return static_cast<int>(m_pages.size()); }

    // Writes the rest of the file, flushes it to disk and closes it: 0 or QLMC_ERR_FILE.
    // The file is closed either way.
    int close();

private:
    static constexpr uint32_t kCatalog = 1;
    static constexpr uint32_t kPages = 2;

    struct Placed {
        uint32_t object;
        double x, y, width, height;
    };

    uint32_t beginObject();
    void writeFont();
    uint32_t writeStream(std::string_view dictionary, std::span<const uint8_t> data, bool compress);
    void put(std::string_view text);
    void put(std::span<const uint8_t> bytes);
    bool flush();

    int m_fd = -1;
    bool m_failed = false;  // a write failed since the last good point
    uint64_t m_position = 0;
    std::vector<uint8_t> m_buffer;
    std::vector<uint64_t> m_offsets;  // of object n at [n]; [0] unused
    std::vector<uint32_t> m_pages;    // page objects, in order
    std::vector<uint8_t> m_fontProgram;
    uint32_t m_font = 0;  // the glyphless font's Type0 object; 0 until written
    bool m_pdfa = false;

    // The page being added.
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    std::vector<Placed> m_placed;
    std::vector<PdfWord> m_words;
    uint64_t m_pageStart = 0;
    size_t m_pageObjects = 0;
};

// The text as big-endian UTF-16 code units in hex, as a PDF string "<...>" without
// the brackets; invalid UTF-8 bytes become U+FFFD.
std::string utf16Hex(std::string_view utf8);
// The number of UTF-16 code units of the text.
size_t utf16Length(std::string_view utf8);

// A number as PDF writes it: at most four decimals, no trailing zeros.
std::string pdfNumber(double value);

}  // namespace qlmc
