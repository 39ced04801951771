/*
 * Writes a PDF 1.4 file front to back, each object going out through a buffer as soon as it is
 * made, while m_offsets gathers the offsets for the cross-reference table. The order of calls is
 * open(), then for each page beginPage(), addImage() and addText(), and endPage(), and at the end
 * close(). An object's number is its index in m_offsets; the catalog and the page tree have
 * reserved numbers, because they can be written only when all pages are known. A failed write sets
 * m_failed, which stops further writing until abandonPage() has cut the file back to where the
 * page began.
 */
#include "pdf/PdfStreamWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <lcms2.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <random>

#include "Qlmc.h"

namespace qlmc {
namespace {

// Bytes gathered before they go to the file; larger pieces go straight through.
constexpr size_t kBufferSize = size_t{1} << 20;
// The classic cross-reference table has ten digits for an offset.
constexpr uint64_t kMaxOffset = 9999999999ull;

// Writes at an explicit offset, so the descriptor's own position never matters, not even after
// abandonPage() has shortened the file. A partial write goes on with the rest, and an interrupted
// one is tried again.
bool writeAll(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::string objectRef(uint32_t object) {
    return std::to_string(object) + " 0 R";
}

// The code points of UTF-8 text; a byte that starts no valid sequence gives U+FFFD.
std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs a sequence of this length. It catches overlong forms:
        // C0 80 decodes to 0, which is below 0x80, and becomes U+FFFD.
        char32_t least = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, least = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + k >= utf8.size() || (static_cast<uint8_t>(utf8[i + k]) & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
            }
        }
        // Surrogates and values past U+10FFFF are refused as well. Only the first byte is skipped,
        // so the bytes after it are looked at afresh: E2 82 41 gives U+FFFD, U+FFFD and then "A".
        if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += size_t(extra) + 1;
    }
    return out;
}

// One glyph for every code: the CID-to-glyph map sends all 65536 codes to glyph 1.
std::vector<uint8_t> glyphOneMap() {
    std::vector<uint8_t> map(size_t{65536} * 2, 0);
    // Entries are two bytes, high byte first, so setting the odd bytes alone makes each entry 00
    // 01.
    for (size_t i = 1; i < map.size(); i += 2) {
        map[i] = 1;
    }
    return map;
}

// Maps each two-byte code to the same UTF-16 unit. Text shown with the digits of utf16Hex() is
// therefore copied and searched as the original text, a surrogate pair being simply two codes.
constexpr const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
    "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end\n";

// The sRGB profile of the PDF/A output intent, made by lcms2 as ICC version 2, which
// PDF 1.4 readers take. Empty when lcms2 cannot make it.
std::vector<uint8_t> srgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr) {
        return {};
    }
    cmsSetProfileVersion(profile, 2.1);
    cmsUInt32Number size = 0;
    std::vector<uint8_t> data;
    // The first call, without a buffer, only asks for the size; the second fills the data.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        data.resize(size);
        if (!cmsSaveProfileToMem(profile, data.data(), &size)) {
            data.clear();
        }
    }
    cmsCloseProfile(profile);
    return data;
}

// The same moment as an Info dictionary date and as an XMP date.
struct Moment {
    std::string pdf;
    std::string xmp;
};

// The clock is read once, so the Info dictionary and the XMP packet cannot disagree, and UTC makes
// the fixed zero offset in both formats true.
Moment now() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char pdf[32];
    char xmp[32];
    std::strftime(pdf, sizeof pdf, "D:%Y%m%d%H%M%S+00'00'", &utc);
    std::strftime(xmp, sizeof xmp, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return {pdf, xmp};
}

std::string hexOf(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

constexpr const char* kProducer = "qlmcv2";

}  // namespace

// UTF-16 with the high byte first, four digits a unit, as the two-byte codes of the text layer's
// font. Code points from U+10000 become a surrogate pair: U+1F600 leaves 0xF600 after the
// subtraction, which gives D83D and DE00.
std::string utf16Hex(std::string_view utf8) {
    std::string out;
    uint8_t unit[2];
    const auto putUnit = [&](uint32_t u) {
        unit[0] = uint8_t(u >> 8);
        unit[1] = uint8_t(u);
        out += hexOf(unit, 2);
    };
    for (const char32_t c : codePoints(utf8)) {
        if (c >= 0x10000) {
            putUnit(0xD800 + ((c - 0x10000) >> 10));
            putUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            putUnit(c);
        }
    }
    return out;
}

// Counts the units that utf16Hex() writes for the same text. The two must agree, since endPage()
// works out a word's stretch from this count.
size_t utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (const char32_t c : codePoints(utf8)) {
        n += c >= 0x10000 ? 2 : 1;
    }
    return n;
}

// Fixed notation, because PDF has no exponents. The zeros go before the point, so 12.5000 becomes
// 12.5 and 100.0000 becomes 100 with its own zeros kept; -0.00001 rounds to -0.0000 and comes out
// as 0.
std::string pdfNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// Only releases the descriptor. A document that did not go through close() has no catalog or
// cross-reference table in its file.
PdfStreamWriter::~PdfStreamWriter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int PdfStreamWriter::open(const std::string& path) {
    if (m_fd >= 0) {
        return QLMC_ERR_SEQUENCE;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return QLMC_ERR_FILE;
    }
    m_fd = fd;
    m_failed = false;
    m_position = 0;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    // Reserves the numbers up to kPages: entry 0 heads the table's free list, and close() fills in
    // the catalog and the page tree. The first number beginObject() gives out is kPages + 1.
    m_offsets.assign(kPages + 1, 0);
    m_pages.clear();
    // The second line's bytes above 127 mark the file as binary for transfer tools.
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Flushing the header at once lets open() report a target that cannot be written, and leaves
    // the buffer empty for the first page.
    if (!flush()) {
        ::close(m_fd);
        m_fd = -1;
        return QLMC_ERR_FILE;
    }
    return 0;
}

void PdfStreamWriter::put(std::string_view text) {
    put(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Returns nothing; a failure stays in m_failed until flush() or a caller looks at it. m_position
// counts buffered bytes too and moves on even after a failure, so it is the offset of whatever is
// put next.
void PdfStreamWriter::put(std::span<const uint8_t> bytes) {
    // Anything buffered goes out before a large piece is written directly, which keeps the file in
    // order: with even one byte waiting, a piece of kBufferSize exceeds the limit here.
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        flush();
    }
    if (bytes.size() >= kBufferSize) {
        if (!m_failed && !writeAll(m_fd, bytes.data(), bytes.size(), m_position)) {
            m_failed = true;
        }
    } else {
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }
    m_position += bytes.size();
}

bool PdfStreamWriter::flush() {
    if (!m_buffer.empty()) {
        // m_position is the end of the buffered bytes, so their start lies a buffer's length
        // before it: at position 5000 with 1200 bytes waiting, they go to 3800.
        const uint64_t at = m_position - m_buffer.size();
        if (!m_failed && !writeAll(m_fd, m_buffer.data(), m_buffer.size(), at)) {
            m_failed = true;
        }
        m_buffer.clear();
    }
    // Answers for all writes since the file was opened or last cut back, not just for this one.
    return !m_failed;
}

// The offset is taken before the header is put, because the cross-reference entry must point at
// the object's number. The caller writes the body and "endobj" before it begins another object.
uint32_t PdfStreamWriter::beginObject() {
    const auto object = static_cast<uint32_t>(m_offsets.size());
    m_offsets.push_back(m_position);
    put(std::to_string(object) + " 0 obj\n");
    return object;
}

// Writes nothing. It notes the file position and the next object number, the two marks to which
// abandonPage() returns.
void PdfStreamWriter::beginPage(double width, double height) {
    m_pageWidth = width;
    m_pageHeight = height;
    m_placed.clear();
    m_pageStart = m_position;
    m_pageObjects = m_offsets.size();
    m_words.clear();
}

// The data must already be encoded as image.filter says and goes out unchanged. Only the object
// and its place are kept, since endPage() does the drawing. A result of 0 may still mean that
// bytes are waiting in the buffer; their failure then shows in endPage().
int PdfStreamWriter::addImage(const PdfImage& image, double x, double y, double width, double height) {
    const uint32_t object = beginObject();
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
        std::to_string(image.height) + " /ColorSpace " + image.colorSpace + " /BitsPerComponent " +
        std::to_string(image.bitsPerComponent) + " " + image.filter + " /Length " +
        std::to_string(image.data.size()) + " >>\nstream\n");
    put(image.data);
    put("\nendstream\nendobj\n");
    m_placed.push_back(Placed{object, x, y, width, height});
    return m_failed ? QLMC_ERR_FILE : 0;
}

uint32_t PdfStreamWriter::writeStream(std::string_view dictionary, std::span<const uint8_t> data,
                                      bool compress) {
    std::vector<uint8_t> packed;
    if (compress) {
        // With room for the worst case, compress2 cannot run out of output space, so a failure is
        // taken as lack of memory.
        uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
        packed.resize(packedSize);
        if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()),
                      Z_BEST_COMPRESSION) != Z_OK) {
            throw std::bad_alloc();
        }
        packed.resize(packedSize);
        data = packed;
    }
    // Begun only after compression, so that an exception there leaves no half-written object
    // behind.
    const uint32_t object = beginObject();
    put("<< ");
    put(dictionary);
    put(std::string(compress ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(data.size()) +
        " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
    return object;
}

// Writes the font's objects from the innermost outwards, as each one names the numbers of those
// before it. The default width of 500 thousandths of an em holds for every code, and endPage()
// counts on it when it fits words to their boxes. /Length1 is the size of the font program before
// compression.
void PdfStreamWriter::writeFont() {
    const uint32_t program =
        writeStream("/Length1 " + std::to_string(m_fontProgram.size()), m_fontProgram, true);
    const uint32_t descriptor = beginObject();
    put("<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0"
        " /Ascent 1000 /Descent -1 /CapHeight 1000 /StemV 80 /FontFile2 " +
        objectRef(program) + " >>\nendobj\n");
    const uint32_t map = writeStream("", glyphOneMap(), true);
    const uint32_t cidFont = beginObject();
    put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont /CIDSystemInfo << /Registry (Adobe)"
        " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        objectRef(descriptor) + " /DW 500 /CIDToGIDMap " + objectRef(map) + " >>\nendobj\n");
    const std::string_view cmap = kToUnicode;
    const uint32_t toUnicode = writeStream(
        "", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cmap.data()), cmap.size()), true);
    m_font = beginObject();
    put("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H /DescendantFonts [" +
        objectRef(cidFont) + "] /ToUnicode " + objectRef(toUnicode) + " >>\nendobj\n");
}

void PdfStreamWriter::addText(std::vector<PdfWord> words) {
    for (PdfWord& word : words) {
        // An empty word would make endPage() divide by a length of zero, and an empty box would
        // give a text matrix without area.
        if (word.width > 0 && word.height > 0 && utf16Length(word.text) > 0) {
            m_words.push_back(std::move(word));
        }
    }
    // The font is written with the first word of the document and shared by later pages, so a
    // document without text carries none. Zero can mean "not written yet" because no object has
    // that number.
    if (!m_words.empty() && m_font == 0) {
        writeFont();
    }
}

// Turns the images and words gathered since beginPage() into a content stream and a page object.
// The page joins m_pages only after its bytes are written, so after an error the page tree does
// not know it, and abandonPage() can remove the rest.
int PdfStreamWriter::endPage() {
    std::string content;
    std::string xobjects;
    for (size_t i = 0; i < m_placed.size(); ++i) {
        const Placed& p = m_placed[i];
        const std::string name = "/Im" + std::to_string(i);
        // PDF draws an image into a unit square, which the matrix scales to its size and moves to
        // its lower left corner. The q and Q around it keep one image's matrix from acting on the
        // next.
        content += "q " + pdfNumber(p.width) + " 0 0 " + pdfNumber(p.height) + " " + pdfNumber(p.x) + " " +
                   pdfNumber(p.y) + " cm " + name + " Do Q\n";
        xobjects += " " + name + " " + objectRef(p.object);
    }
    std::string fonts;
    if (!m_words.empty()) {
        // Each glyph is half an em wide: a word of n codes at size 1 is n / 2 wide, so the
        // text matrix stretches it to its box; the box's bottom is the baseline.
        content += "BT\n3 Tr\n/F1 1 Tf\n";
        // Render mode 3 paints nothing, so the words can be selected and searched but do not show
        // over the image. For "abcd" the natural width is 2, and a box 40 wide gives a horizontal
        // scale of 20.
        for (const PdfWord& w : m_words) {
            const double natural = double(utf16Length(w.text)) / 2.0;
            content += pdfNumber(w.width / natural) + " 0 0 " + pdfNumber(w.height) + " " + pdfNumber(w.x) +
                       " " + pdfNumber(w.y) + " Tm <" + utf16Hex(w.text) + "> Tj\n";
        }
        content += "ET\n";
        fonts = " /Font << /F1 " + objectRef(m_font) + " >>";
    }
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return QLMC_ERR_MEMORY;
    }
    const uint32_t contents = beginObject();
    put("<< /Filter /FlateDecode /Length " + std::to_string(packedSize) + " >>\nstream\n");
    put(std::span<const uint8_t>(packed.data(), packedSize));
    put("\nendstream\nendobj\n");

    const uint32_t page = beginObject();
    put("<< /Type /Page /Parent " + objectRef(kPages) + " /MediaBox [0 0 " + pdfNumber(m_pageWidth) + " " +
        pdfNumber(m_pageHeight) + "] /Resources << /XObject <<" + xobjects + " >>" + fonts +
        " >> /Contents " + objectRef(contents) + " >>\nendobj\n");
    // The page is in the file once this flush succeeds; a failure is taken back whole.
    if (!flush() || m_position > kMaxOffset) {
        return QLMC_ERR_FILE;
    }
    m_pages.push_back(page);
    m_placed.clear();
    m_words.clear();
    return 0;
}

// Puts the writer back to where beginPage() found it, so the next page reuses the same object
// numbers and file space. Dropping the whole buffer loses nothing earlier, because open() and
// endPage() flush before another page begins.
void PdfStreamWriter::abandonPage() {
    m_buffer.clear();
    m_offsets.resize(m_pageObjects);
    m_placed.clear();
    m_words.clear();
    // If the page's objects began at 12, a font numbered 16 goes with them, while a font numbered
    // 7 came with an earlier page and stays in use.
    if (m_font >= m_pageObjects) {
        m_font = 0;  // written with this page, so taken back with it
    }
    m_position = m_pageStart;
    // Cutting the file also frees what a full disk could not hold; a file that cannot be
    // cut stays failed, and so does every later page and the close.
    m_failed = ::ftruncate(m_fd, static_cast<off_t>(m_pageStart)) != 0;
}

// Writes what could not be known before the last page: page tree, Info, the PDF/A parts, catalog,
// cross-reference table and trailer. Whatever fails on the way, the descriptor is closed and the
// writer can open another document.
int PdfStreamWriter::close() {
    if (m_fd < 0) {
        return QLMC_ERR_SEQUENCE;
    }
    // Set by hand instead of through beginObject(), which would give out a new number; the pages
    // already name this one as their parent.
    m_offsets[kPages] = m_position;
    std::string kids;
    for (const uint32_t page : m_pages) {
        if (!kids.empty()) {
            kids += ' ';
        }
        kids += objectRef(page);
    }
    put(std::to_string(kPages) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
        std::to_string(m_pages.size()) + " >>\nendobj\n");
    const Moment moment = now();
    const uint32_t info = beginObject();
    put(std::string("<< /Producer (") + kProducer + ") /CreationDate (" + moment.pdf + ") /ModDate (" +
        moment.pdf + ") >>\nendobj\n");
    std::string pdfa;
    if (m_pdfa) {
        const std::string xmp =
            std::string(
                "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
                "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
                "</rdf:Description>\n"
                "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
                "<xmp:CreateDate>") +
            moment.xmp + "</xmp:CreateDate>\n<xmp:ModifyDate>" + moment.xmp +
            "</xmp:ModifyDate>\n</rdf:Description>\n"
            "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
            "<pdf:Producer>" +
            kProducer +
            "</pdf:Producer>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>\n";
        // XMP stays uncompressed, so that tools reading metadata without PDF find it.
        const uint32_t metadata = writeStream(
            "/Type /Metadata /Subtype /XML",
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()), false);
        const std::vector<uint8_t> icc = srgbProfile();
        // PDF/A needs the output intent's profile, so without one the whole document fails. The
        // code below still runs, but nothing more reaches the file.
        if (icc.empty()) {
            m_failed = true;
        }
        const uint32_t profile = writeStream("/N 3", icc, true);
        pdfa = " /Metadata " + objectRef(metadata) +
               " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB "
               "IEC61966-2.1)"
               " /Info (sRGB IEC61966-2.1) /DestOutputProfile " +
               objectRef(profile) + " >>]";
    }
    // The catalog comes after the metadata and the profile, whose numbers it names.
    m_offsets[kCatalog] = m_position;
    put(std::to_string(kCatalog) + " 0 obj\n<< /Type /Catalog /Pages " + objectRef(kPages) + pdfa +
        " >>\nendobj\n");

    // Readers find the table through this offset, which the trailer repeats after "startxref".
    const uint64_t xref = m_position;
    bool ok = xref <= kMaxOffset;
    put("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (size_t n = 1; n < m_offsets.size(); ++n) {
        // Each entry is exactly 20 bytes long, including the space before the line end, because
        // readers reach entry n by multiplication. An offset of 15 is written as 0000000015.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(m_offsets[n]));
        put(entry);
    }
    // A random file identifier, which PDF/A asks for. Both halves are the same, as is usual for a
    // newly created file.
    uint8_t id[16];
    std::random_device random;
    for (uint8_t& b : id) {
        b = static_cast<uint8_t>(random());
    }
    const std::string idHex = hexOf(id, sizeof id);
    put("trailer\n<< /Size " + std::to_string(m_offsets.size()) + " /Root " + objectRef(kCatalog) +
        " /Info " + objectRef(info) + " /ID [<" + idHex + "> <" + idHex + ">] >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    // The call stands before "ok" in each of these lines, so that it runs even after an earlier
    // failure; the other way round, a failed flush would leave the descriptor open.
    ok = flush() && ok;
    ok = ::fsync(m_fd) == 0 && ok;
    ok = ::close(m_fd) == 0 && ok;
    // Tells the destructor that there is nothing left to close, and lets open() accept a new file.
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_offsets.clear();
    m_pages.clear();
    // Object numbers start again with the next document, which must write its own font.
    m_font = 0;
    return ok ? 0 : QLMC_ERR_FILE;
}

}  // namespace qlmc
