/*
 * Writes page records into a PDF, one picture for each page or band of a page, with recognised
 * words as a text layer if wanted. modeSet and subModeSet gather m_options, open creates the
 * writer and the JPEG encoder, makePage adds one page, and close finishes the file and returns the
 * options to their defaults. A non-null m_writer is the mark of an open document, and the calls
 * check it to keep this order. One-bit pages are coded as G4, gray and colour pages as JPEG. The
 * session is shared by the whole process, so these calls hold m_mutex and the helpers rely on it.
 */
#include "pdf/DocumentSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "ocr/OcrLanguages.h"
#include "ocr/OcrSession.h"
#include "orientation/OrientationEngine.h"
#include "pdf/Downscale.h"
#include "pdf/JpegEncoder.h"
#include "pdf/PdfStreamWriter.h"

namespace qlmc {
namespace {

// Bytes a pixel, with 0 standing for one bit a pixel as in OcrImage::bytesPerPixel, and -1 for an
// unknown kind, which documentArea refuses.
int samplesOf(int32_t kind) {
    switch (kind) {
        case QLMC_KIND_BINARY1:
            return 0;
        case QLMC_KIND_GRAY8:
            return 1;
        case QLMC_KIND_COLOR24:
            return 3;
        default:
            return -1;
    }
}

// The record's 1-bit area (1 = black) as a bitmap of the codecs' kind (0 = black).
ztq::imageio::Result<ztq::imageio::PageBitmap> binaryArea(const QLMCPAGE& page, const QLMCAREA& area) {
    auto made = ztq::imageio::PageBitmap::create(area.lWidth, area.lHeight, 1, 1);
    if (!made) {
        return made;
    }
    ztq::imageio::PageBitmap& bitmap = made.value();
    const int64_t rowBytes = (int64_t(page.lWidth) + 7) / 8;
    const int64_t firstByte = area.lLeft / 8;
    // An area that starts inside a byte has to be moved to a byte boundary. A left edge of 10
    // gives firstByte 1 and shift 2.
    const int shift = area.lLeft % 8;
    const int64_t outBytes = (int64_t(area.lWidth) + 7) / 8;
    for (int32_t y = 0; y < area.lHeight; ++y) {
        const uint8_t* in = page.lpImage + (int64_t(area.lTop) + y) * page.lSync + firstByte;
        uint8_t* out = bitmap.row(y);
        if (shift == 0) {
            for (int64_t b = 0; b < outBytes; ++b) {
                out[b] = static_cast<uint8_t>(~in[b]);
            }
            continue;
        }
        for (int64_t b = 0; b < outBytes; ++b) {
            // Each output byte joins the low bits of one input byte with the high bits of the
            // next; at shift 2 that is six bits and two. The next byte is read only while it lies
            // within the row, since on the last row the one after it may be past the end of the
            // image.
            const unsigned next = firstByte + b + 1 < rowBytes ? in[b + 1] : 0u;
            out[b] = static_cast<uint8_t>(~((unsigned(in[b]) << shift) | (next >> (8 - shift))));
        }
    }
    return made;
}

// High compression: half the resolution, not below the floor; pages already at or below
// it stay as they are.
int32_t reducedSize(int32_t pixels, int32_t dpi) {
    if (dpi <= DocumentSession::kHighCompressionMinDpi) {
        return pixels;
    }
    // From twice the floor upwards this halves the size; between the floor and twice the floor it
    // lands on the floor. At exactly twice the floor 1001 pixels give 500.5, rounded to 501.
    const double target = std::max(dpi / 2.0, double(DocumentSession::kHighCompressionMinDpi));
    const auto n = static_cast<int32_t>(std::llround(double(pixels) * target / dpi));
    return std::clamp(n, int32_t{1}, pixels);
}

// The glyphless font that Tesseract ships beside its data; empty when it is missing.
std::vector<uint8_t> glyphlessFont(const std::string& folder) {
    // The given folder comes first and the system folder second; a file that opens but is empty
    // counts as missing, so the search goes on.
    for (const std::string& dir : {folder, std::string(OrientationEngine::systemDataFolder())}) {
        std::ifstream in(dir + "/pdf.ttf", std::ios::binary);
        if (in) {
            std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
            if (!program.empty()) {
                return program;
            }
        }
    }
    return {};
}

}  // namespace

// Checks the record first and then the area within it; a null area means the whole page. The
// result in out may be used only after true, because it is filled in before the area is checked.
// The resolutions must be positive, as makePage divides by them.
bool documentArea(const QLMCPAGE& page, const QLMCAREA* area, QLMCAREA& out) {
    const int samples = samplesOf(page.lKind);
    if (page.lpImage == nullptr || samples < 0 || page.lWidth <= 0 || page.lHeight <= 0 ||
        page.lHeight > DocumentSession::kMaxHeight || page.lXResolution <= 0 || page.lYResolution <= 0) {
        return false;
    }
    // A row of 10 pixels needs 2 bytes as one-bit, 10 as gray and 30 as colour.
    const int64_t rowBytes = samples == 0 ? (int64_t(page.lWidth) + 7) / 8 : int64_t(page.lWidth) * samples;
    if (page.lSync < rowBytes) {
        return false;
    }
    out = area != nullptr ? *area : QLMCAREA{0, 0, page.lWidth, page.lHeight};
    // The sums are taken in 64 bits, so a huge left edge plus width cannot wrap round and pass as
    // being inside the page.
    return out.lLeft >= 0 && out.lTop >= 0 && out.lWidth > 0 && out.lHeight > 0 &&
           int64_t(out.lLeft) + out.lWidth <= page.lWidth && int64_t(out.lTop) + out.lHeight <= page.lHeight;
}

DocumentSession& DocumentSession::instance() {
    static DocumentSession session;
    return session;
}

DocumentSession::DocumentSession() = default;
DocumentSession::~DocumentSession() = default;

// Chooses the compression mode and the text layer's languages for the next document. The
// recogniser is made ready before m_options is touched, so a failure leaves the earlier options
// standing. It is refused while a document is open, whose pages rely on these settings.
int DocumentSession::modeSet(int mode, uint32_t langMask, uint32_t subLang) {
    std::lock_guard lock(m_mutex);
    if (mode != QLMC_MODE_NORMAL && mode != QLMC_MODE_HIGH) {
        return QLMC_ERR_PARAM;
    }
    if (m_writer) {
        return QLMC_ERR_SEQUENCE;
    }
    std::string languages = ocrLanguagesFor(langMask, subLang);
    if (!languages.empty()) {
        if (const int started = startOcr(languages); started != 0) {
            return started;
        }
    } else {
        // No languages means no text layer, so a recogniser left from an earlier modeSet is
        // released.
        m_ocr.reset();
    }
    m_options.mode = mode;
    m_options.langMask = langMask;
    m_options.subLang = subLang;
    m_options.languages = std::move(languages);
    return 0;
}

// Makes the recogniser and the font ready, with m_mutex already held by modeSet. Loading is
// skipped when the same folder and languages are in place, so repeating modeSet with the same
// values costs little.
int DocumentSession::startOcr(const std::string& languages) {
    const std::string folder = ocrDataFolder();
    if (!m_ocr) {
        m_ocr = std::make_unique<OcrSession>();
    }
    if (!m_ocr->startedFor(folder, languages)) {
        if (const int started = m_ocr->start(folder, languages); started != 0) {
            return started;
        }
    }
    // The font does not depend on the languages, so once read it is kept, even over close().
    if (m_fontProgram.empty()) {
        m_fontProgram = glyphlessFont(folder);
        if (m_fontProgram.empty()) {
            return QLMC_ERR_NOMODULE;
        }
    }
    return 0;
}

int DocumentSession::open(const char* path, int kind) {
    std::lock_guard lock(m_mutex);
    if (path == nullptr) {
        return QLMC_ERR_PARAM;
    }
    if (m_writer) {
        return QLMC_ERR_SEQUENCE;
    }
    // Both objects are made before the writer gets the path, so running out of memory here leaves
    // the file alone. They become members only after the open succeeds, because m_writer marks the
    // document as open.
    auto writer = std::make_unique<PdfStreamWriter>();
    auto jpeg = std::make_unique<JpegEncoder>();
    if (const int opened = writer->open(path); opened != 0) {
        return opened;
    }
    // An OCR kind alone is not enough: without languages from modeSet the document is made with no
    // text layer and no error.
    m_options.textLayer = kind != QLMC_OPEN_DOCUMENT && !m_options.languages.empty();
    if (m_options.textLayer) {
        writer->setTextFont(m_fontProgram);
    }
    m_writer = std::move(writer);
    m_jpeg = std::move(jpeg);
    return 0;
}

// Takes one setting from a record that starts with two 16-bit numbers, its version and its size in
// bytes. It works before or after open. The quality is read for each gray or colour page and so
// affects the pages that follow, while the PDF/A choice is read only in close().
int DocumentSession::subModeSet(int id, const void* record) {
    std::lock_guard lock(m_mutex);
    if (record == nullptr) {
        return QLMC_ERR_PARAM;
    }
    uint16_t head[2];
    // Copied instead of cast, because the caller's record may lie at any alignment.
    std::memcpy(head, record, sizeof head);
    if (id == QLMC_SUBMODE_PDFA) {
        QLMCPDFAMODE r;
        // Version and size are checked on the head alone, so a record that states another size is
        // refused before the full copy reads that far.
        if (head[0] != QLMC_SUBMODE_VERSION || head[1] != sizeof r) {
            return QLMC_ERR_PARAM;
        }
        std::memcpy(&r, record, sizeof r);
        if (r.lMode != QLMC_PDFA_ON && r.lMode != QLMC_PDFA_OFF) {
            return QLMC_ERR_PARAM;
        }
        m_options.pdfa = r.lMode == QLMC_PDFA_ON;
        return 0;
    }
    if (id == QLMC_SUBMODE_QUALITY) {
        QLMCQUALITY r;
        if (head[0] != QLMC_SUBMODE_VERSION || head[1] != sizeof r) {
            return QLMC_ERR_PARAM;
        }
        std::memcpy(&r, record, sizeof r);
        // A quality out of range is pulled in and not refused: 0 becomes 1 and 150 becomes 100.
        m_options.quality = std::clamp(r.lQuality, int32_t{1}, int32_t{100});
        return 0;
    }
    return QLMC_ERR_PARAM;
}

int DocumentSession::makePage(const QLMCPAGE* page, const QLMCAREA* area) {
    std::lock_guard lock(m_mutex);
    if (!m_writer) {
        return QLMC_ERR_SEQUENCE;
    }
    QLMCAREA part;
    if (page == nullptr || !documentArea(*page, area, part)) {
        return QLMC_ERR_PARAM;
    }
    // PDF lengths are in points, 72 to the inch: 2480 pixels at 300 dpi make 595.2. Each axis uses
    // its own resolution, so pages with unequal ones keep their shape.
    const double width = part.lWidth * 72.0 / page->lXResolution;
    const double height = part.lHeight * 72.0 / page->lYResolution;
    m_writer->beginPage(width, height);
    int made = QLMC_ERR_MEMORY;
    try {
        made = page->lKind == QLMC_KIND_BINARY1 ? addBinaryPage(*page, part, width, height)
                                                : addSampledPage(*page, part, width, height);
        // One-bit pages are left out here because addBinaryPage adds their text itself, from the
        // inverted bitmap that exists only there.
        if (made == 0 && m_options.textLayer && page->lKind != QLMC_KIND_BINARY1) {
            const int samples = samplesOf(page->lKind);
            made = addTextLayer(
                OcrImage{page->lpImage + int64_t(part.lTop) * page->lSync + int64_t(part.lLeft) * samples,
                         part.lWidth, part.lHeight, page->lSync, samples,
                         std::max(page->lXResolution, page->lYResolution)},
                width, height);
        }
        if (made == 0) {
            made = m_writer->endPage();
        }
    } catch (const std::bad_alloc&) {
        made = QLMC_ERR_MEMORY;
    }
    // A failure in the picture, the text or endPage drops the whole page, so no half-made page is
    // kept. The document stays open and the caller still has to close it.
    if (made != 0) {
        m_writer->abandonPage();
    }
    return made;
}

int DocumentSession::addBinaryPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height) {
    auto bitmap = binaryArea(page, area);
    if (!bitmap) {
        return QLMC_ERR_MEMORY;
    }
    auto coded = ztq::imageio::ccittG4Data(bitmap.value());
    if (!coded) {
        // Only lack of memory is told apart; any other coding failure is put down to the page.
        return coded.error().code == ztq::imageio::ErrorCode::OutOfMemory ? QLMC_ERR_MEMORY : QLMC_ERR_PARAM;
    }
    // The codecs' bitmap has 0 = black, which the G4 stream codes as white runs; BlackIs1
    // turns them back into black.
    PdfImage image;
    image.width = area.lWidth;
    image.height = area.lHeight;
    image.bitsPerComponent = 1;
    image.filter = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(area.lWidth) +
                   " /Rows " + std::to_string(area.lHeight) + " /BlackIs1 true >>";
    image.data = coded.value();
    // The picture goes at the origin and fills the page, since the page was given the size of the
    // area.
    if (const int added = m_writer->addImage(image, 0, 0, width, height); added != 0) {
        return added;
    }
    // The codecs' bitmap is what Tesseract reads as one bit a pixel: 1 white.
    return m_options.textLayer ? addTextLayer(OcrImage{bitmap.value().data(), area.lWidth, area.lHeight,
                                                       bitmap.value().bytesPerRow(), 0,
                                                       std::max(page.lXResolution, page.lYResolution)},
                                              width, height)
                               : 0;
}

// Recognises the picture and places its words on the current page. The image is taken by value so
// that a smaller copy can stand in for it.
int DocumentSession::addTextLayer(OcrImage image, double width, double height) {
    // Declared outside the block because image points into it until recognition is done.
    std::vector<uint8_t> reduced;
    // Sharper pictures are halved once in each direction, which leaves a quarter of the pixels to
    // recognise. One-bit pictures have bytesPerPixel 0 and are passed on at full size.
    if (image.bytesPerPixel > 0 && image.dpi > kOcrMaxDpi) {
        const int32_t columns = std::max(int32_t{1}, image.width / 2);
        const int32_t rows = std::max(int32_t{1}, image.height / 2);
        const int64_t pitch = int64_t(columns) * image.bytesPerPixel;
        reduced.resize(size_t(pitch) * size_t(rows));
        downscaleArea(image.pixels, image.pitch, image.width, image.height, image.bytesPerPixel,
                      reduced.data(), pitch, columns, rows);
        image = OcrImage{reduced.data(), columns, rows, pitch, image.bytesPerPixel, image.dpi / 2};
    }
    std::vector<OcrWord> words;
    if (const int recognised = m_ocr->recognise(image, words); recognised != 0) {
        return recognised;
    }
    // Boxes from the recognised pixels to points, origin at the bottom left.
    const double sx = width / image.width;
    // Dividing by the size of the recognised picture cancels the halving, so the boxes fit the
    // page either way.
    const double sy = height / image.height;
    std::vector<PdfWord> placed;
    placed.reserve(words.size());
    for (OcrWord& w : words) {
        // Rows count downwards but PDF heights upwards, so the lower edge of the box gives the
        // position. On a page 840 points high recognised in 1750 rows, sy is 0.48, and a box
        // bottom at row 250 lies at 840 - 120 = 720.
        placed.push_back(PdfWord{std::move(w.text), w.left * sx, height - w.bottom * sy,
                                 (w.right - w.left) * sx, (w.bottom - w.top) * sy});
    }
    m_writer->addText(std::move(placed));
    return 0;
}

// Adds a gray or colour area as one or more JPEG pictures, made smaller first in high compression.
// The size in points stays that of the full area, so reduction changes the sharpness and not the
// page size.
int DocumentSession::addSampledPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height) {
    const int samples = samplesOf(page.lKind);
    // This looks at the width before any reduction, so an area that is too wide is refused in high
    // compression as well. Height has no such limit here, as the bands below take care of it.
    if (area.lWidth > kMaxJpegRows) {
        return QLMC_ERR_PARAM;  // past the JPEG format's width
    }
    const uint8_t* pixels = page.lpImage + int64_t(area.lTop) * page.lSync + int64_t(area.lLeft) * samples;
    int64_t pitch = page.lSync;
    int32_t columns = area.lWidth;
    int32_t rows = area.lHeight;
    std::vector<uint8_t> reduced;
    const bool high = m_options.mode == QLMC_MODE_HIGH;
    if (high) {
        columns = reducedSize(area.lWidth, page.lXResolution);
        rows = reducedSize(area.lHeight, page.lYResolution);
        // If neither size changes, the caller's pixels are encoded directly and no copy is made.
        if (columns != area.lWidth || rows != area.lHeight) {
            const int64_t reducedPitch = int64_t(columns) * samples;
            reduced.resize(size_t(reducedPitch) * size_t(rows));
            downscaleArea(pixels, pitch, area.lWidth, area.lHeight, samples, reduced.data(), reducedPitch,
                          columns, rows);
            pixels = reduced.data();
            pitch = reducedPitch;
        }
    }
    const int quality = m_options.quality;
    // Full colour detail is kept only in normal mode at quality 100; 99, or any quality in high
    // compression, uses the quartered form.
    const auto chroma = !high && quality >= 100 ? JpegEncoder::Chroma::Full : JpegEncoder::Chroma::Quarter;
    const auto kind = samples == 3 ? JpegEncoder::Pixels::Bgr : JpegEncoder::Pixels::Gray;
    // Pages taller than one JPEG can hold are drawn as bands from the top down.
    for (int32_t first = 0; first < rows; first += kMaxJpegRows) {
        // The last band takes what is left: ten rows more than one JPEG holds make a full band and
        // one of 10.
        const int32_t band = std::min(kMaxJpegRows, rows - first);
        JpegData jpeg;
        if (const int coded = m_jpeg->encode(pixels + int64_t(first) * pitch, columns, pitch, band, kind,
                                             chroma, quality, jpeg);
            coded != 0) {
            return coded;
        }
        PdfImage image;
        image.width = columns;
        image.height = band;
        image.colorSpace = samples == 3 ? "/DeviceRGB" : "/DeviceGray";
        image.filter = "/Filter /DCTDecode";
        // This only views the encoder's bytes, so jpeg has to outlive the addImage call below.
        image.data = std::span<const uint8_t>(jpeg.bytes.get(), jpeg.size);
        // Band positions are worked out from row counts, so neighbouring bands meet without a gap.
        // On a page 840 points high cut at half its rows, the first band has top 0 and is drawn at
        // 840 - 0 - 420 = 420, the second has top 420 and is drawn at 0.
        const double top = height * first / rows;
        const double bandHeight = height * band / rows;
        if (const int added = m_writer->addImage(image, 0, height - top - bandHeight, width, bandHeight);
            added != 0) {
            return added;
        }
    }
    return 0;
}

int DocumentSession::close() {
    std::lock_guard lock(m_mutex);
    if (!m_writer) {
        return QLMC_ERR_SEQUENCE;
    }
    // The choice is handed over before the writer finishes the file, which is why subModeSet can
    // still change it after the last page.
    m_writer->setPdfA(m_options.pdfa);
    const int closed = m_writer->close();
    // The session is cleared even if finishing the file failed, so a new document can be opened;
    // the error is still returned.
    m_writer.reset();
    m_jpeg.reset();
    m_ocr.reset();
    // Mode, languages, quality and PDF/A go back to their defaults, so each document has to be set
    // up anew.
    m_options = Options{};
    return closed;
}

}  // namespace qlmc
