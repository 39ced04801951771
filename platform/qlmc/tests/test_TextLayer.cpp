// The searchable text layer and PDF/A, as poppler and qpdf read the documents.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "Qlmc.h"
#include "TempDir.h"
#include "TextRender.h"
#include "ocr/OcrLanguages.h"

namespace fs = std::filesystem;
using namespace qlmc::test;

namespace {

constexpr const char* kLine = "OUTPUT SCAN TEST 2015";

// A line page in one of the three kinds, and where its words were drawn.
struct LinePage {
    int32_t kind = QLMC_KIND_GRAY8;
    int32_t dpi = 300;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sync = 0;
    std::vector<uint8_t> px;
    std::vector<ztq::test::DrawnWord> words;

    QLMCPAGE record() const { return QLMCPAGE{px.data(), sync, width, height, dpi, dpi, kind, 0, 0}; }
};

LinePage linePage(int32_t kind, int32_t dpi) {
    LinePage p;
    p.kind = kind;
    p.dpi = dpi;
    const int32_t scale = dpi / 100;
    const ztq::test::GrayPage gray =
        ztq::test::renderTextLine(kLine, 700 * scale, 160 * scale, dpi, 24, 60 * scale, 90 * scale, &p.words);
    p.width = gray.width;
    p.height = gray.height;
    if (kind == QLMC_KIND_BINARY1) {
        p.sync = (p.width + 7) / 8;
        p.px.assign(size_t(p.sync) * size_t(p.height), 0);
    } else {
        p.sync = p.width * (kind == QLMC_KIND_COLOR24 ? 3 : 1);
        p.px.resize(size_t(p.sync) * size_t(p.height));
    }
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.px.data() + size_t(y) * size_t(p.sync);
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t v = gray.at(x, y);
            if (kind == QLMC_KIND_BINARY1) {
                row[x / 8] |= v < 128 ? uint8_t(0x80 >> (x % 8)) : 0;  // 1 = black
            } else if (kind == QLMC_KIND_COLOR24) {
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            } else {
                row[x] = v;
            }
        }
    }
    return p;
}

int openDocument(const fs::path& path, int kind, uint32_t mask, uint32_t sub, int pdfaMode) {
    if (const int r = QLMC_exmodeset(QLMC_MODE_NORMAL, mask, sub); r != 0) {
        return r;
    }
    if (const int r = QLMC_exopen(path.c_str(), kind, 0); r != 0) {
        return r;
    }
    const QLMCPDFAMODE pdfa{1, 16, pdfaMode, 0, 0};
    const QLMCQUALITY q{1, 8, 75};
    if (const int r = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa); r != 0) {
        return r;
    }
    return QLMC_submodeset(QLMC_SUBMODE_QUALITY, &q);
}

int writeDocument(const fs::path& path, int kind, uint32_t mask, uint32_t sub, int pdfaMode,
                  const std::vector<const LinePage*>& pages) {
    if (const int r = openDocument(path, kind, mask, sub, pdfaMode); r != 0) {
        return r;
    }
    for (const LinePage* p : pages) {
        const QLMCPAGE record = p->record();
        if (const int r = QLMC_spmake(&record, nullptr); r != 0) {
            QLMC_exclose(0);
            return r;
        }
    }
    return QLMC_exclose(0);
}

// The text's words joined by single spaces.
std::string words(const std::string& text) {
    std::istringstream in(text);
    std::string joined;
    for (std::string word; in >> word;) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// Every kind, and a page above 400 dpi that is recognised at half size: pdftotext finds
// the four words of each page, each within a few points of where it was drawn.
TEST(TextLayer, WordsAreFoundWhereTheyWereDrawn) {
    const LinePage pages[] = {linePage(QLMC_KIND_BINARY1, 300), linePage(QLMC_KIND_GRAY8, 300),
                              linePage(QLMC_KIND_COLOR24, 300), linePage(QLMC_KIND_GRAY8, 600)};
    for (const int kind : {QLMC_OPEN_DOCUMENT_OCR, QLMC_OPEN_DOCUMENT_OCR5}) {
        ztq::test::TempDir dir;
        const fs::path pdf = dir / "ocr.pdf";
        ASSERT_EQ(writeDocument(pdf, kind, 2, 0, QLMC_PDFA_OFF, {&pages[0], &pages[1], &pages[2], &pages[3]}),
                  0);
        std::string report;
        EXPECT_TRUE(qpdfCheck(pdf, &report)) << report;
        for (int n = 0; n < 4; ++n) {
            const LinePage& page = pages[n];
            SCOPED_TRACE("page " + std::to_string(n + 1) + ", kind " + std::to_string(page.kind) + ", " +
                         std::to_string(page.dpi) + " dpi");
            const std::vector<TextBox> boxes = textBoxes(pdf, n + 1);
            ASSERT_EQ(boxes.size(), page.words.size());
            const double toPoints = 72.0 / page.dpi;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const ztq::test::DrawnWord& drawn = page.words[i];
                EXPECT_EQ(boxes[i].word, drawn.text);
                EXPECT_NEAR(boxes[i].xMin, drawn.left * toPoints, 2.0) << drawn.text;
                EXPECT_NEAR(boxes[i].xMax, drawn.right * toPoints, 2.0) << drawn.text;
                EXPECT_NEAR(boxes[i].yMin, drawn.top * toPoints, 2.0) << drawn.text;
                EXPECT_NEAR(boxes[i].yMax, drawn.bottom * toPoints, 2.0) << drawn.text;
            }
        }
    }
}

// The text is invisible: the page looks the same with and without it.
TEST(TextLayer, TextIsDrawnInvisibly) {
    const LinePage page = linePage(QLMC_KIND_GRAY8, 300);
    ztq::test::TempDir dir;
    ASSERT_EQ(writeDocument(dir / "plain.pdf", QLMC_OPEN_DOCUMENT, 0, 0, QLMC_PDFA_OFF, {&page}), 0);
    ASSERT_EQ(writeDocument(dir / "ocr.pdf", QLMC_OPEN_DOCUMENT_OCR, 2, 0, QLMC_PDFA_OFF, {&page}), 0);
    ASSERT_EQ(words(pdfText(dir / "ocr.pdf")), kLine);
    const Raster plain = render(dir / "plain.pdf", 1, 72);
    const Raster ocr = render(dir / "ocr.pdf", 1, 72);
    ASSERT_GT(plain.width, 0);
    EXPECT_EQ(plain.rgb, ocr.rgb);
}

// No text without the OCR kind, nor with the OCR kind but no language.
TEST(TextLayer, OcrOffWritesNoText) {
    const LinePage page = linePage(QLMC_KIND_GRAY8, 300);
    struct Case {
        int kind;
        uint32_t mask;
        uint32_t sub;
    };
    for (const Case c : {Case{QLMC_OPEN_DOCUMENT, 2, 0}, Case{QLMC_OPEN_DOCUMENT, 0, 0},
                         Case{QLMC_OPEN_DOCUMENT_OCR, 0, 0}}) {
        ztq::test::TempDir dir;
        const fs::path pdf = dir / "plain.pdf";
        ASSERT_EQ(writeDocument(pdf, c.kind, c.mask, c.sub, QLMC_PDFA_OFF, {&page}), 0);
        EXPECT_EQ(words(pdfText(pdf)), "") << c.kind << " " << c.mask;
        const std::string bytes = fileBytes(pdf);
        EXPECT_EQ(bytes.find("/Font"), std::string::npos);
    }
}

// Each language of the table loads from the installed data, once.
TEST(TextLayer, EveryLanguageOfTheTableLoads) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{3, 0},   {1, 0},  {2, 0},   {64, 0}, {8, 0},
                                                   {32, 0},  {16, 0}, {128, 0}, {4, 0},  {4, 256},
                                                   {256, 0}, {8, 3},  {8192, 5}};
    std::set<std::string> started;
    for (const auto& [mask, sub] : pairs) {
        const std::string languages = qlmc::ocrLanguagesFor(mask, sub);
        ASSERT_TRUE(started.insert(languages).second) << languages;
        EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, mask, sub), 0) << languages;
    }
    EXPECT_EQ(started.size(), 13u);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 0, 0), 0);  // no text: the engine is let go
}

// The data folder given to QLMC_changepath is where the languages come from: without
// them there, the mode is refused; documents without text need no data.
TEST(TextLayer, MissingLanguageDataIsRefused) {
    ztq::test::TempDir empty;
    EXPECT_EQ(QLMC_changepath(empty.path().c_str()), QLMC_WARN_SYSTEMDATA);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 2, 0), QLMC_ERR_NOMODULE);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_HIGH, 8, 3), QLMC_ERR_NOMODULE);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 0, 0), 0);

    // The refusal left the earlier choice as it was: a document without text.
    const LinePage page = linePage(QLMC_KIND_GRAY8, 300);
    const QLMCPAGE record = page.record();
    const fs::path pdf = empty / "plain.pdf";
    ASSERT_EQ(QLMC_exopen(pdf.c_str(), QLMC_OPEN_DOCUMENT_OCR, 0), 0);
    EXPECT_EQ(QLMC_spmake(&record, nullptr), 0);
    EXPECT_EQ(QLMC_exclose(0), 0);
    EXPECT_EQ(words(pdfText(pdf)), "");

    // No folder: the system's data.
    EXPECT_EQ(QLMC_changepath(""), QLMC_WARN_SYSTEMDATA);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 2, 0), 0);
    EXPECT_EQ(QLMC_exmodeset(QLMC_MODE_NORMAL, 0, 0), 0);
}

// What stands in the text between `before` and the next `after`, or "".
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const size_t at = text.find(before);
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = text.find(after, at + before.size());
    return end == std::string::npos ? "" : text.substr(at + before.size(), end - at - before.size());
}

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

TEST(TextLayer, PdfaDocumentsCarryTheirIdentification) {
    const LinePage page = linePage(QLMC_KIND_COLOR24, 300);
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "pdfa.pdf";
    ASSERT_EQ(writeDocument(pdf, QLMC_OPEN_DOCUMENT_OCR, 2, 0, QLMC_PDFA_ON, {&page, &page}), 0);
    std::string report;
    EXPECT_TRUE(qpdfCheck(pdf, &report)) << report;
    const std::string bytes = fileBytes(pdf);
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_NE(bytes.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos);
    EXPECT_NE(bytes.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(bytes.find("/S /GTS_PDFA1"), std::string::npos);
    const std::string id = between(bytes, "/ID [<", "]");
    EXPECT_EQ(id.size(), 32u + 4u + 32u) << id;

    // The Info dictionary and the XMP give the same moment and producer.
    const std::string info = between(bytes, "/CreationDate (D:", ")");
    const std::string xmp = between(bytes, "<xmp:CreateDate>", "</xmp:CreateDate>");
    EXPECT_EQ(info.substr(14), "+00'00'");
    EXPECT_EQ(xmp.substr(19), "+00:00");
    EXPECT_EQ(digitsOf(info.substr(0, 14)), digitsOf(xmp.substr(0, 19)));
    EXPECT_EQ(digitsOf(info).size(), 18u);
    EXPECT_EQ(between(bytes, "<pdf:Producer>", "<"), between(bytes, "/Producer (", ")"));
    EXPECT_EQ(between(bytes, "<xmp:ModifyDate>", "<"), xmp);

    // The output intent's profile: an RGB ICC profile of three components.
    const std::string object = between(bytes, "/DestOutputProfile ", " 0 R");
    ASSERT_NE(object, "");
    EXPECT_NE(bytes.find(object + " 0 obj\n<< /N 3 "), std::string::npos);
    const std::string icc =
        run("qpdf --show-object=" + object + " --filtered-stream-data '" + pdf.string() + "'").output;
    ASSERT_GT(icc.size(), 128u);
    EXPECT_EQ(icc.substr(16, 4), "RGB ");
    EXPECT_EQ(icc.substr(36, 4), "acsp");

    // Every font embedded; no transparency groups, soft masks or LZW.
    const std::string fonts = run("pdffonts '" + pdf.string() + "'").output;
    EXPECT_NE(fonts.find("GlyphLessFont"), std::string::npos) << fonts;
    std::istringstream lines(fonts);
    std::string line;
    int listed = 0;
    for (int row = 0; std::getline(lines, line); ++row) {
        std::istringstream in(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
        if (row >= 2 && fields.size() >= 6) {
            ++listed;
            EXPECT_EQ(fields[fields.size() - 5], "yes") << line;  // "emb", counted from the end
        }
    }
    EXPECT_EQ(listed, 1) << fonts;
    for (const char* refused : {"/SMask", "/Group", "/LZWDecode", "/Encrypt", "/CA "}) {
        EXPECT_EQ(bytes.find(refused), std::string::npos) << refused;
    }
    EXPECT_EQ(words(pdfText(pdf)), std::string(kLine) + " " + kLine);
}

TEST(TextLayer, PlainDocumentsHaveNoPdfaParts) {
    const LinePage page = linePage(QLMC_KIND_GRAY8, 300);
    ztq::test::TempDir dir;
    const fs::path pdf = dir / "plain.pdf";
    ASSERT_EQ(writeDocument(pdf, QLMC_OPEN_DOCUMENT_OCR, 2, 0, QLMC_PDFA_OFF, {&page}), 0);
    const std::string bytes = fileBytes(pdf);
    EXPECT_EQ(bytes.find("pdfaid"), std::string::npos);
    EXPECT_EQ(bytes.find("/OutputIntents"), std::string::npos);
    EXPECT_EQ(bytes.find("/Metadata"), std::string::npos);
    EXPECT_TRUE(qpdfCheck(pdf));
}

}  // namespace
