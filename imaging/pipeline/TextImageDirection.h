// CTextImageDirection: finds which way the text on a whole page is turned, through
// the outside orientation engine's five calls (Qlmc.h), so that the quarter-turn
// step can put the page upright. The page's pixels are never changed.
//
// Per page: QLMC_exmodeset(1, language, code page), QLMC_exopen(0, 6, 0),
// QLMD_spdetect, QLMC_exclose(0) whenever the engine was opened. The data folder
// goes to QLMC_changepath once, when the step is made. The detected angle is 0, 90,
// 180 or 270 degrees, the text's clockwise turn from upright; it is cleared before
// every detection, and any other angle an engine reports is taken as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Qlmc.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

// The orientation engine's calls, as the step makes them; tests stand in for them.
class ITextDirectionEngine {
public:
    virtual ~ITextDirectionEngine() = default;
    virtual int changePath(const char* path) = 0;
    virtual int modeSet(int mode, uint32_t lang, uint32_t codepage) = 0;
    virtual int open(const char* path, int kind, int flags) = 0;
    virtual int detect(const QLMCPAGE* page, int32_t* degrees, double* radians) = 0;
    virtual int close(int flags) = 0;
};

// The framework's own calls (libqlmcv2.so).
ITextDirectionEngine& qlmcDirectionEngine();

// Copies a text-direction data path into a buffer of `size` bytes: 0; -1 for a null
// path or one of `size` characters or more (dst then unchanged).
int32_t copyOcrPath(char* dst, size_t size, const char* path);

class CTextImageDirection : public CWholePageStep {
public:
    // ocrPath: the engine's data folder, handed on when not empty (null counts as empty).
    explicit CTextImageDirection(const char* ocrPath, ITextDirectionEngine& engine = qlmcDirectionEngine());
    ~CTextImageDirection() override;
    CTextImageDirection(const CTextImageDirection&) = delete;
    CTextImageDirection& operator=(const CTextImageDirection&) = delete;

    const char* getName() const override { return "TextImageDirection"; }
    // The whole page: TextImageDirection.
    int32_t IP(CImg& img) override;
    // info is a tagTEXTIMAGEDIRECTIONINFO*: 2 when null or its ulSize is not 24; else
    // its language and code page are kept, the kept angle cleared, 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // openLibrary, then execLibrary when that gave 0, then closeLibrary in any case;
    // the first non-zero result of the first two. Results: 0; 2 for no language, a
    // page kind the engine does not take (neither three samples, 8 bits nor 1 bit) or
    // an engine failure; 3 when the engine lacks resources.
    int32_t TextImageDirection(CImg& img);
    int32_t openLibrary();
    int32_t execLibrary(CImg& img);
    int32_t closeLibrary();
    // Result of an engine's failure answer: 3 for its resource answers, else 2.
    static int32_t dispatchError(int32_t answer);
    // Result of an engine's warning answer: the step goes on, 0.
    static int32_t dispatchWarning(int32_t answer);

    int32_t degrees() const { return m_nDeg; }
    double radians() const { return m_dRad; }
    const tagTEXTIMAGEDIRECTIONINFO& Info() const { return m_info; }
    bool isOpen() const { return m_openLang != 0; }

    // Width and height the engine is told at most; the row length stays the page's.
    static constexpr int32_t kMaxSide = 10200;

private:
    ITextDirectionEngine& m_engine;
    tagTEXTIMAGEDIRECTIONINFO m_info{kTextImageDirectionInfoSize, 0, 0, 0, 0.0};
    int32_t m_nDeg = 0;
    double m_dRad = 0;
    uint32_t m_openLang = 0;  // 0: the engine is not open
    uint32_t m_openCodepage = 0;
};

}  // namespace Vum::Rastro
