// Colour-gap correction: the thin runs of false colour that a sensor reading red,
// green and blue at slightly different moments leaves across dark-light changes are
// found column by column and turned gray, band by band.
//   COLORGAPINFO, tagGAPPARAM     the caller's records
//   ColorGapCorrect               the entry point; ReleaseColorGapHandle ends a page early
//   CBuildDefColorGapMap          builds the 32768-entry class table for a resolution
//   CVumColorGap                  the work object kept in the record between bands
//   ColorToWord, WordToColor      15-bit colour index <-> packed colour
// Pages: 24-bit pixel-order colour (R, G, B), source and destination of one width.
// Output lags the input by kColorGapDelay lines, which the last band delivers.
#pragma once

#include <cstdint>
#include <memory>

#include "VumIp/ImageInfo.h"
#include "VumIp/Img2.h"

class CVumColorGap;

// Answers.
constexpr int32_t kColorGapBadParam = 13;
constexpr int32_t kColorGapNoMemory = 8;

constexpr uint32_t kColorGapInfoSize = 40;  // declared; pointers make sizeof larger
constexpr uint32_t kColorGapMinInfoSize = 16;
constexpr uint32_t kGapParamSize = 56;
constexpr uint32_t kColorMapSize = 32768;
constexpr uint32_t kJudgeMapSize = 1024;
constexpr int32_t kColorGapDelay = 13;  // lines held back until the last band
constexpr int32_t kColorGapRing = 16;   // lines kept in the ring

// Class bytes.
constexpr uint8_t kColorGapNoFringe = 31;
constexpr uint8_t kColorGapNeutral = 16;  // bit: a neutral colour
constexpr uint8_t kColorGapDegree = 12;   // bits: brightness (neutral) or degree (0 strongest)

struct tagGAPPARAM {
    uint32_t dwGapParamSize;  // kGapParamSize, else the record counts as absent
    uint32_t dwParam[13];     // w1 .. w13
};

static_assert(sizeof(tagGAPPARAM) == kGapParamSize);

struct COLORGAPINFO {
    uint32_t dwSize;  // at least kColorGapMinInfoSize; the light order needs kColorGapInfoSize
    uint8_t bLast;    // 1: this call carries the last band (a first call: the whole page)
    uint8_t bReserved[3];
    uint32_t dwDelay;              // out: kColorGapDelay once the work object exists
    CVumColorGap* hColorGap;       // managed by the library
    const tagGAPPARAM* pGapParam;  // null: parameters by resolution
    const uint8_t* pColorMap;      // a ready class table when pGapParam is null
    uint32_t dwColorMapSize;       // kColorMapSize when pColorMap is given
    const uint8_t* pJudgeMap;
    uint32_t dwJudgeMapSize;  // kJudgeMapSize when pJudgeMap is given
    uint32_t dwLightOrder;    // 0 .. 5: permutation applied to a built class table
};

// Corrects src into dst (which may be the same memory). dst's lHeight is its room on
// entry and the lines written on return. 0; kColorGapBadParam for null arguments, a
// short record, unsupported or unequal images, or a destination without room for the
// lines of this call (the work object is kept); kColorGapNoMemory when memory runs
// out or a whole-page call meets images of unequal size.
int32_t ColorGapCorrect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, COLORGAPINFO* info);
// Deletes the work object of info and clears the handle; nothing for null.
void ReleaseColorGapHandle(COLORGAPINFO* info);

// (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3.
inline uint32_t ColorToWord(const uint8_t* p) {
    return uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3);
}
// R | G << 8 | B << 16 of an index; kColorWordRefused outside 0 .. 32767.
constexpr uint32_t kColorWordRefused = 0xFFFFFFFF;
uint32_t WordToColor(uint32_t index);

class CBuildDefColorGapMap {
public:
    // Parameters from param when it is a full record, else by dpi; nothing for dpi <= 0.
    void Init(int32_t dpi, const tagGAPPARAM* param);
    // table[i] = IsDoubtColor(WordToColor(i)); false until Init saw a positive dpi.
    bool OutputTable(uint8_t* table, uint32_t size) const;
    uint8_t IsDoubtColor(uint32_t colour) const;
    uint8_t IsMonoColor(uint32_t colour) const;
    uint8_t IsDoubtRed(uint32_t colour) const;
    uint8_t IsDoubtBlue(uint32_t colour) const;
    uint8_t IsDoubtGreen(uint32_t colour) const;

    uint32_t m_dwGapParamSize = 0;
    int32_t m_w[14] = {};  // m_w[1] .. m_w[13]
    int32_t m_lResolution = -1;
};

class CVumColorGap {
public:
    CVumColorGap() = default;
    CVumColorGap(const CVumColorGap&) = delete;
    CVumColorGap& operator=(const CVumColorGap&) = delete;
    virtual ~CVumColorGap() { Destroy(); }

    // False when memory runs out.
    bool Initialize(const tagVUMIMAGEINFO* src, COLORGAPINFO* info);
    void LoadTable(const tagVUMIMAGEINFO* src);
    void BuildColorGapTable(int32_t dpi, const tagGAPPARAM* param);
    static void CorrectTableinLightOrder(uint8_t* table, uint32_t size, uint32_t order);
    void FirstProcess(const tagVUMIMAGEINFO* src);
    // Takes in the lines of src (from line 1 on the first band) and writes the lines
    // they release to dst from its first line; dst's lHeight becomes their count.
    void Process(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, bool first);
    // Appends the held-back lines after dst's lHeight lines.
    void ProcessLast(tagVUMIMAGEINFO* dst);
    // The whole page at once; false for images of unequal size.
    bool PageProcess(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src);
    void Search(int32_t y, const uint8_t* pixels);
    void CheckDoubt(int32_t x, int32_t start, int32_t end, bool flag);
    void SideCheck(int32_t y);
    void SideCheckLast();
    void Correct(int32_t y, uint8_t* pixels);
    static void CorrectToMono(uint8_t* pixel, bool strong);
    void Destroy();

    int32_t Width() const { return m_lWidth; }
    int32_t LinesIn() const { return m_lLines; }
    const uint8_t* ClassTable() const { return m_pColorMap.get(); }
    const uint8_t* JudgeTable() const { return m_pJudgeMap.get(); }
    // Map value (0 clean, 1 fringe, 2 fringe with a strongest pixel) of ring line y.
    uint8_t Mark(int32_t x, int32_t y) const { return MapLine(y)[x]; }

private:
    // Per column, as separate arrays so that whole groups of columns load at once:
    // the class of its previous pixel, whether its run holds a strongest-degree
    // pixel, and the ring line where the run started (-1 none).
    struct Columns {
        std::unique_ptr<uint8_t[]> classes;
        std::unique_ptr<uint8_t[]> flags;
        std::unique_ptr<int32_t[]> starts;
        std::unique_ptr<uint32_t[]> pending;  // columns the SIMD classification hands back
        std::unique_ptr<uint32_t[]> marked;   // per 32 columns: marked near the corrected line
    };
    uint8_t* MapLine(int32_t y) const { return m_ColorGapMap->img() + intptr_t(y) * m_ColorGapMap->sync(); }
    uint8_t* RingLine(int32_t y) const { return m_BuffImg->img() + intptr_t(y) * m_BuffImg->sync(); }
    void StartColumns(const uint8_t* line0);
    // Column x after its judge entry for classes q -> k was found set.
    void Step(int32_t x, uint8_t q, uint8_t k, int32_t y, int32_t c, int32_t p);
    // One line taken in: search it, side-check 12 lines behind, correct 13 behind
    // (with `correct` giving that line's pixels).
    template <class Pixels>
    void TakeLine(const uint8_t* line, Pixels correct);

    COLORGAPINFO m_info{};
    std::unique_ptr<::CImg> m_BuffImg;
    std::unique_ptr<::CImg> m_ColorGapMap;
    Columns m_columns;
    uint32_t m_judgeBits[32] = {};  // bit k of word q: the judge entry of q -> k is set
    std::unique_ptr<uint8_t[]> m_pColorMap;
    std::unique_ptr<uint8_t[]> m_pJudgeMap;
    int32_t m_lWidth = 0;
    int32_t m_lLines = 0;                // lines taken in
    bool m_bMarked[kColorGapRing] = {};  // the map line may hold marks
    bool m_bDebugLog = false;            // never set
    bool m_bMonoMode = false;            // never set: CorrectToMono in place of Correct
};
