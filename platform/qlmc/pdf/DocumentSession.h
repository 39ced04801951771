// DocumentSession: the process's one PDF document, from choosing its compression to
// closing it, behind its own lock. The C calls route the document modes and kinds here;
// it shares nothing with the orientation work.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Qlmc.h"

namespace qlmc {

class PdfStreamWriter;
class JpegEncoder;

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

private:
    DocumentSession();

    struct Options {
        int mode = QLMC_MODE_NORMAL;
        uint32_t langMask = 0;  // the text layer's language; 0 without one
        uint32_t subLang = 0;
        bool textLayer = false;
        bool pdfa = false;
        int quality = kDefaultQuality;
    };

    int addBinaryPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height);
    int addSampledPage(const QLMCPAGE& page, const QLMCAREA& area, double width, double height);

    std::mutex m_mutex;
    Options m_options;
    std::unique_ptr<PdfStreamWriter> m_writer;
    std::unique_ptr<JpegEncoder> m_jpeg;
};

// The page's part that becomes a document page: the area, or the whole page for null;
// false when the page or the area is not usable.
bool documentArea(const QLMCPAGE& page, const QLMCAREA* area, QLMCAREA& out);

}  // namespace qlmc
