// The text-direction step (see TextImageDirection.h).
#include "pipeline/TextImageDirection.h"

#include <algorithm>
#include <cstring>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"

namespace Vum::Rastro {

namespace {

// Finds how far a page's text is turned by driving an orientation engine through an interface,
// whose production form here passes each call straight to the library. A page runs through
// opening, detection and closing in that order, with closing reached after a failure too. The
// language and code page must have been set before, since opening refuses language 0. The kept
// open language doubles as the sign that the engine is open, and the detected angle stays in the
// step for its getters.
class QlmcDirectionEngine final : public ITextDirectionEngine {
public:
    int changePath(const char* path) override { return QLMC_changepath(path); }
    int modeSet(int mode, uint32_t lang, uint32_t codepage) override {
        return QLMC_exmodeset(mode, lang, codepage);
    }
    int open(const char* path, int kind, int flags) override { return QLMC_exopen(path, kind, flags); }
    int detect(const QLMCPAGE* page, int32_t* degrees, double* radians) override {
        return QLMD_spdetect(page, degrees, radians);
    }
    int close(int flags) override { return QLMC_exclose(flags); }
};

bool isResourceAnswer(int32_t answer) {
    // These three answers end as RTN_RES in dispatchError; other failures end as RTN_PAR.
    return answer == -1902 || answer == -1002 || answer == -1904;
}

int32_t pageKind(const Vum::tagIMAGEINFO& img) {
    // Samples are tested first, so three samples count as colour whatever the depth. One sample of
    // 4 bits matches nothing and gives 0, which execLibrary refuses.
    if (img.lSpp == 3) {
        return QLMC_KIND_COLOR24;
    }
    if (img.lBps == 8) {
        return QLMC_KIND_GRAY8;
    }
    return img.lBps == 1 ? QLMC_KIND_BINARY1 : 0;
}

}  // namespace

ITextDirectionEngine& qlmcDirectionEngine() {
    static QlmcDirectionEngine engine;
    return engine;
}

int32_t copyOcrPath(char* dst, size_t size, const char* path) {
    // The terminator needs room as well: a size of 8 takes at most 7 characters. strnlen stops at
    // size, so a longer path is not read to its end.
    if (dst == nullptr || path == nullptr || size == 0 || strnlen(path, size) >= size) {
        return -1;
    }
    std::memcpy(dst, path, strlen(path) + 1);
    return 0;
}

CTextImageDirection::CTextImageDirection(const char* ocrPath, ITextDirectionEngine& engine)
    : m_engine(engine) {
    if (ocrPath != nullptr && ocrPath[0] != '\0') {
        const int answer = m_engine.changePath(ocrPath);
        // The answer is only logged; the step is made even when the folder was refused.
        Vum::VumLogger::writeLog("CTextImageDirection::setOcrPath QLMC_changepath return %d", answer);
    }
}

CTextImageDirection::~CTextImageDirection() {
    closeLibrary();
}

int32_t CTextImageDirection::IP(CImg& img) {
    return TextImageDirection(img);
}

int32_t CTextImageDirection::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagTEXTIMAGEDIRECTIONINFO*>(info);
    if (record == nullptr || record->ulSize != kTextImageDirectionInfoSize) {
        return RTN_PAR;
    }
    // Only language and code page are taken over; the caller's angle fields are ignored.
    m_info.tidlang = record->tidlang;
    m_info.tidcodepage = record->tidcodepage;
    m_info.nDeg = 0;
    m_info.dRad = 0;
    return RTN_OK;
}

int32_t CTextImageDirection::TextImageDirection(CImg& img) {
    int32_t result = openLibrary();
    if (result == RTN_OK) {
        result = execLibrary(img);
    }
    // After a failed opening this makes no engine call. Its result is dropped, so a failed closing
    // does not change the page's result.
    closeLibrary();
    return result;
}

int32_t CTextImageDirection::openLibrary() {
    // Language 0 also marks a closed engine in m_openLang; opening with it would leave an engine
    // that closeLibrary never closes.
    if (m_info.tidlang == 0) {
        return RTN_PAR;
    }
    int answer = m_engine.modeSet(QLMC_MODE_ORIENTATION, m_info.tidlang, m_info.tidcodepage);
    if (answer != 0) {
        Vum::VumLogger::writeLog("CTextImageDirection::openLibrary QLMC_exmodeset return %d", answer);
    } else {
        answer = m_engine.open(nullptr, QLMC_OPEN_ORIENTATION, 0);
        if (answer != 0) {
            Vum::VumLogger::writeLog("CTextImageDirection::openLibrary QLMC_exopen return %d", answer);
        } else {
            // Set only once the opening has succeeded, because closeLibrary acts on m_openLang
            // alone.
            m_openLang = m_info.tidlang;
            m_openCodepage = m_info.tidcodepage;
            return RTN_OK;
        }
    }
    // A positive answer here is no warning: nothing was opened.
    return dispatchError(answer);
}

int32_t CTextImageDirection::execLibrary(CImg& img) {
    const Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    const int32_t kind = pageKind(page);
    if (kind == 0) {
        return RTN_PAR;
    }
    // A page 12000 wide is announced as 10200, while lSync still leads from one full row to the
    // next.
    const QLMCPAGE block{page.lpImage,
                         page.lSync,
                         std::min(page.lWidth, kMaxSide),
                         std::min(page.lHeight, kMaxSide),
                         page.lXResolution,
                         page.lYResolution,
                         kind,
                         0,
                         0};
    // Cleared first: a warning answer passes on what the engine wrote, and never the
    // previous page's angle.
    m_nDeg = 0;
    m_dRad = 0;
    const int answer = m_engine.detect(&block, &m_nDeg, &m_dRad);
    // Done before the answer is looked at, so the getters hold a quarter turn or 0 after failures
    // too.
    if (m_nDeg != 0 && m_nDeg != 90 && m_nDeg != 180 && m_nDeg != 270) {
        // The rotation step takes quarter turns only; an odd angle must not stop the page.
        m_nDeg = 0;
        m_dRad = 0;
    }
    if (answer == 0) {
        return RTN_OK;
    }
    Vum::VumLogger::writeLog("CTextImageDirection::execLibrary QLMD_spdetect return %d", answer);
    Vum::VumLogger::writeLog(
        "CTextImageDirection::execLibrary QLMD_spdetect Img=%x Width=%d Height=%d Sync=%d Spp=%d Bps=%d "
        "XRes=%d YRes=%d",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(page.lpImage)), page.lWidth, page.lHeight,
        page.lSync, page.lSpp, page.lBps, page.lXResolution, page.lYResolution);
    return answer > 0 ? dispatchWarning(answer) : dispatchError(answer);
}

int32_t CTextImageDirection::closeLibrary() {
    if (!isOpen()) {
        return RTN_OK;
    }
    const int answer = m_engine.close(0);
    // Cleared whatever the engine answered, so that the destructor does not close it a second
    // time.
    m_openLang = 0;
    m_openCodepage = 0;
    if (answer != 0) {
        Vum::VumLogger::writeLog("CTextImageDirection::closeLibrary QLMC_exclose return %d", answer);
    }
    return answer >= 0 ? RTN_OK : dispatchError(answer);
}

int32_t CTextImageDirection::dispatchError(int32_t answer) {
    return isResourceAnswer(answer) ? RTN_RES : RTN_PAR;
}

int32_t CTextImageDirection::dispatchWarning(int32_t) {
    return RTN_OK;
}

}  // namespace Vum::Rastro
