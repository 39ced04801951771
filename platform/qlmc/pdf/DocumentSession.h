// DocumentSession: the process's one PDF document, from choosing its compression to
// closing it, behind its own lock. The C calls route the document modes and kinds here;
// it shares nothing with the orientation work.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Qlmc.h"

namespace qlmc {

class PdfStreamWriter;
class JpegEncoder;
class OcrSession;
struct OcrImage;

class DocumentSession {
public:
    static DocumentSession& instance();

    // Each answers as its C call in Qlmc.h.
    int modeSet(int mode, uint32_t langMask, uint32_t subLang);
    int open(const char* path, int kind);
    int subModeSet(int id, const void* record);
    int makePage(const QLMCPAGE* page, const QLMCAREA* area);
    int close();

    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    static constexpr int kDefaultQuality = 75;
    // Rows of one JPEG image at most; taller pages are drawn from several.
    static constexpr int32_t kMaxJpegRows = 65500;
    static constexpr int32_t kMaxHeight = 65535;
    // Gray and colour pages of a high-compression document go to half resolution, not
    // below this.
    static constexpr int32_t kHighCompressionMinDpi = 150;
    // Pages above this are recognised at half size: as good a text layer in a quarter of
    // the time.
    static constexpr int32_t kOcrMaxDpi = 400;

private:
    DocumentSession();

    struct Options {
        int mode = QLMC_MODE_NORMAL;
        uint32_t langMask = 0;  // the text layer's language; 0 without one
        uint32_t subLang = 0;
        std::string languages;  // Tesseract's, from the mask and sub-language
        bool textLayer = false;
        bool pdfa = false;
        int quality = kDefaultQuality;
    };

    int startOcr(const std::string& languages);
    int addBinaryPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height);
    int addSampledPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height);
    int addTextLayer(OcrImage image, double width, double height);

    std::mutex m_mutex;
    Options m_options;
    std::unique_ptr<PdfStreamWriter> m_writer;
    std::unique_ptr<JpegEncoder> m_jpeg;
    // Loaded by the mode call that names the languages and ended with the document: a
    // session left to the end of the process would outlive Tesseract's own data cache.
    std::unique_ptr<OcrSession> m_ocr;
    std::vector<uint8_t> m_fontProgram;
};

// The page's part that becomes a document page: the area, or the whole page for null;
// false when the page or the area is not usable.
bool documentArea(const QLMCPAGE& page, const QLMCAREA* area, QLMCAREA& out);

}  // namespace qlmc
