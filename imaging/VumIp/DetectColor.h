// Colour, gray or binary: which mode a scanned page is delivered in.
//   tagDETECT_COLOR_MODE_INFO, DetectColorMode   the mode decision over a mask of candidates
//   tagDETECT_COLOR_INFO, IsColorImage           the colour test, whole page or band by band
//   CDetectColor                                 the colour test's work object
//   CVumResCon, CVumResCon2, CVumResCon3         box-averaging reducers (the 2 and 3 forms
//                                                filter colour fringes first)
//   CStoreLine, CStoreLine2, CLineIterator       the fringe filter's line window
//   CHalftoneColorGapFilter                      blacks out rainbow halftone dots
//   g_threshold_table1..3                        chroma thresholds by brightest channel
// The colour test reduces the page to about 75 dpi while reading it once, then counts
// groups of consecutive lines that hold vertically confirmed coloured pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "VumIp/ImageInfo.h"

// Mode mask values.
constexpr uint32_t kColorModeColor = 0x800000u;
constexpr uint32_t kColorModeGray = 0x80u;
constexpr uint32_t kColorModeBinary = 0x1u;

constexpr uint32_t kDetectColorModeInfoSize = 20;

// Declared sizes of tagDETECT_COLOR_INFO: the base form (4 names it too), the
// fringe-filter and target fields, the band.
constexpr uint32_t kDetectColorInfoTiny = 4;
constexpr uint32_t kDetectColorInfoBase = 320;
constexpr uint32_t kDetectColorInfoExtended = 344;
constexpr uint32_t kDetectColorInfoBand = 356;

// Phases of IsColorImage.
constexpr uint32_t kDetectColorCreate = 0;
constexpr uint32_t kDetectColorFirstBand = 1;
constexpr uint32_t kDetectColorNextBand = 2;
constexpr uint32_t kDetectColorLastBand = 3;
constexpr uint32_t kDetectColorRelease = 4;
constexpr uint32_t kDetectColorPage = 5;

// Flags (ulFlags, size 344 or more).
constexpr uint32_t kDetectColorFringeFilter = 1u << 0;
constexpr uint32_t kDetectColorHalftone = 1u << 2;  // below 300 dpi; with the fringe filter: CVumResCon3
constexpr uint32_t kDetectColorUseBand = 1u << 4;   // size 356
constexpr uint32_t kDetectColorTargetFromSource = 1u << 28;

// IsColorImage's answers (as the 32-bit values of -1, -2, -4, -7).
constexpr int32_t kColorBadArgument = -1;  // no record
constexpr int32_t kColorNoMemory = -2;     // memory, or a reduced size of 0
constexpr int32_t kColorBadRecord = -4;    // size, phase, missing image or work object, bad band
constexpr int32_t kColorSequence = -7;     // a band after the answer was made

// The 64-bit layout keeps the declared field order; each field's declared offset is
// noted. ulSize carries the declared size.
struct tagDETECT_COLOR_INFO {
    uint32_t ulSize;             // 0: 4, 320, 344 or 356
    uint32_t ulColor;            // 4, out: 1 colour, 0 not colour
    uint32_t ulGroupCount;       // 8, out: colour-line groups found
    void* hDetect;               // 12: work object, phase 0 to 4
    uint32_t ulPhase;            // 16
    int32_t lWidth;              // 20: source pixels
    int32_t lHeight;             // 24: source lines, whole page
    int32_t lXResolution;        // 28
    int32_t lYResolution;        // 32
    int32_t lParamMode;          // 36: 1 explicit, 2 preset table, 3 own table; else built-in
    uint32_t ulLinesPerGroup;    // 40: mode 1
    uint32_t ulPixelsPerRun;     // 44: mode 1
    uint32_t ulRunsPerLine;      // 48: mode 1
    uint8_t bThreshold[256];     // 52: modes 1 and 3
    uint32_t ulReserved1;        // 308: not read
    int32_t lPresetTable;        // 312: mode 2: 1, 3, else table 2
    int32_t lLevel;              // 316: modes 2 and 3: decision level
    uint32_t ulFlags;            // 320 (size >= 344)
    int32_t lFringeHalfWindow;   // 324: 0 means 2
    uint8_t bDarkThreshold;      // 328: 0 means 50
    uint8_t bReserved2[3];       // 329: not read
    uint32_t ulFillColor;        // 332: byte 0 = first channel
    int32_t lTargetXResolution;  // 336: 0 = default, written back
    int32_t lTargetYResolution;  // 340: 0 = default, written back
    uint32_t ulReserved3;        // 344: not read
    int32_t lBandLength;         // 348 (size 356): source lines, 0 = no band
    int32_t lBandStart;          // 352: source line
};

struct tagDETECT_GRAY_INFO;

struct tagDETECT_COLOR_MODE_INFO {
    uint32_t ulSize;                   // 0: at least 20
    uint32_t ulCandidates;             // 4: kColorMode* bits
    uint32_t ulResult;                 // 8, out: one mode, or 0 after most failures
    tagDETECT_COLOR_INFO* pColorInfo;  // 12: needed while colour is a candidate
    tagDETECT_GRAY_INFO* pGrayInfo;    // 16: needed when gray and binary are both left
};

// Narrows info's candidates to one mode: the colour test while colour is a candidate,
// then the gray test when gray and binary both remain. 0 with the mode in ulResult.
// 0x80000003 for a missing image or record, a record below 20 bytes, a mask with any
// other bit (result untouched), a colour test on a page that is not 24-bit or without
// its record, a missing gray record (result: the mask left), a gray test the passed
// mask does not allow, or a mask run empty (result 0). The colour and gray tests'
// own failure codes pass through with the result 0.
uint32_t DetectColorMode(tagVUMIMAGEINFO* img, tagDETECT_COLOR_MODE_INFO* info);

// The colour test, driven by info->ulPhase: 0 creates the work object into hDetect;
// then 5 with the whole page, or 1, 2 ... with the bands and 3 with the last band (the
// image may be null); 4 releases. After 3 or 5, ulColor and ulGroupCount hold the
// answer. Bands are 24-bit pixel order, as wide as lWidth. 0 or a kColor* code as
// 32 bits; a failure destroys the work object and clears hDetect.
uint32_t IsColorImage(tagVUMIMAGEINFO* img, tagDETECT_COLOR_INFO* info);

extern const std::array<uint8_t, 256> g_threshold_table1;  // most sensitive
extern const std::array<uint8_t, 256> g_threshold_table2;  // the default
extern const std::array<uint8_t, 256> g_threshold_table3;  // least sensitive

// A pixel (three samples) whose spread max - min exceeds table[max].
inline bool IsColorPixel(const uint8_t* table, const uint8_t* p) {
    // Without branches: on real pages the comparisons follow no pattern.
    const uint32_t a = p[0], b = p[1], c = p[2];
    const uint32_t mx = std::max(std::max(a, b), c);
    const uint32_t mn = std::min(std::min(a, b), c);
    return mx - mn > table[mx];
}

class CStoreLine;

// Box-averaging reducer to a 24-bit pixel-order image. The spread tables mark the
// source pixels and lines that close an output pixel and line; when the target is
// larger than the source each source pixel closes one and the rest stays 0.
class CVumResCon {
public:
    CVumResCon() = default;
    CVumResCon(const CVumResCon&) = delete;
    CVumResCon& operator=(const CVumResCon&) = delete;
    virtual ~CVumResCon();

    // Throws kColorNoMemory for a target of 0 pixels or lines, or no memory.
    void init(int32_t width, int32_t height, int32_t xRes, int32_t yRes, int32_t targetXRes,
              int32_t targetYRes);
    // One band's lines, until the output is full.
    virtual void image(const tagVUMIMAGEINFO* band);
    // Adds one source line of `width` pixels (the page's width) into the current
    // output line's sums.
    void ResolutionConvertX(const uint8_t* line, int32_t width);
    // Hands the output over: its record, and its pixels by swapping vectors.
    void getResultImage(tagVUMIMAGEINFO* out, std::vector<uint8_t>& pixels);
    // The fringe filter's settings (only the 2 and 3 forms have one).
    virtual void option_init(const uint8_t* table, int32_t k, uint8_t dark, uint32_t fill);

    bool IsFull() const { return m_outLine >= m_outLines || m_yCursor >= m_yTable.size(); }

protected:
    // After a line's sums: closes the output line when the y table says so.
    void LineDone();

private:
    std::vector<uint16_t> m_xTable, m_yTable;
    size_t m_yCursor = 0;
    std::vector<uint32_t> m_boxEnd;  // per output pixel: the source x after its box
    uint32_t m_widestBox = 0;
    std::vector<uint32_t> m_boxSums;  // four per box, for the vector form
    std::vector<uint8_t> m_out;
    tagVUMIMAGEINFO m_outInfo{};
    size_t m_outLine = 0, m_outLines = 0;
    // Per source sample (and one spare entry): the lines summed since the last output
    // line closed. 32 bits down a column and 64 across a box, so no box size overflows.
    std::vector<uint32_t> m_columnSum;
    uint32_t m_lines = 0;
    // Reciprocals of the box sizes below kMagicBoxes pixels, made on first use (their
    // sums stay below 2^32, where the reciprocal divides exactly).
    static constexpr size_t kMagicBoxes = 4096;
    std::vector<uint64_t> m_magic;
};

// Reducers with the fringe filter before the reduction. The 3 form is chosen with the
// halftone flag; it filters exactly as the 2 form.
class CVumResCon2 : public CVumResCon {
public:
    CVumResCon2();
    ~CVumResCon2() override;
    void image(const tagVUMIMAGEINFO* band) override;
    void option_init(const uint8_t* table, int32_t k, uint8_t dark, uint32_t fill) override;

protected:
    explicit CVumResCon2(std::unique_ptr<CStoreLine> store);

private:
    std::unique_ptr<CStoreLine> m_store;
};

class CVumResCon3 : public CVumResCon2 {
public:
    CVumResCon3();
};

class CLineIterator;

// The fringe filter's window of n = 2k + 1 lines across bands. A coloured pixel of the
// middle line whose pixel k lines above or below is dark in all three samples takes
// the fill colour. The page top is padded by repeating its first line; the last k
// lines are never output.
class CStoreLine {
public:
    CStoreLine() = default;
    CStoreLine(const CStoreLine&) = delete;
    CStoreLine& operator=(const CStoreLine&) = delete;
    virtual ~CStoreLine() = default;

    void init(const uint8_t* table) { m_table = table; }
    // k below 1 is 2, above kMaxHalfWindow kMaxHalfWindow; a dark threshold of 0 is 50.
    virtual void option_init(int32_t k, uint8_t dark, uint32_t fill);
    // Null for a band without pixels or when the window cannot fill yet.
    std::unique_ptr<CLineIterator> set_partialImage(const tagVUMIMAGEINFO* band);
    bool IsColor(const uint8_t* p) const { return IsColorPixel(m_table, p); }
    bool is_full() const { return int32_t(m_window.size()) >= m_n; }

    static constexpr int32_t kMaxHalfWindow = 16;

private:
    friend class CLineIterator;
    void initialize(const tagVUMIMAGEINFO* band);
    // The dark test of a line entering the window, once, into its slot.
    void MarkDark(const uint8_t* line, size_t slot);
    void store();
    void calc();
    void end();
    bool Next();

    const uint8_t* m_table = nullptr;
    int32_t m_n = 5;
    uint8_t m_dark = 50;
    uint32_t m_fill = 0;
    size_t m_lineBytes = 0;
    std::vector<uint8_t> m_work;
    const uint8_t* m_output = nullptr;
    tagVUMIMAGEINFO m_band{};
    int32_t m_bandNext = 0;  // next band line to store
    std::vector<uint8_t> m_ring;
    size_t m_ringIndex = 0;
    bool m_initialized = false;
    std::vector<const uint8_t*> m_window;  // oldest first
    // Per window line its slot in m_darkBits: bit j of word g set when every sample
    // of pixel 32 g + j is below the dark threshold. A page line keeps its slot (its
    // number modulo n) while in the window; the padded top shares line 0's.
    static constexpr size_t kPixelGroup = 32;
    std::vector<uint32_t> m_windowSlot;
    std::vector<uint32_t> m_darkBits;
    std::vector<uint32_t> m_candidates;  // of the middle line: dark above or below, then colour
    size_t m_darkWords = 0;
    uint32_t m_linesStored = 0;
};

// The line store of CVumResCon3.
class CStoreLine2 : public CStoreLine {};

class CLineIterator {
public:
    explicit CLineIterator(CStoreLine* store) : m_store(store) {}
    // False once no line is ready; the store then keeps its window for the next band.
    bool IsNext();
    void Next();
    const uint8_t* ptr() const { return m_store->m_output; }
    int32_t width() const { return m_store->m_band.lWidth; }

private:
    CStoreLine* m_store;
};

class CHalftoneColorGapFilter {
public:
    // 1 done, 0 refused (no image, not 24-bit pixel order, no memory).
    int FilterProcess(tagVUMIMAGEINFO* img);

private:
    int32_t m_ratio = 51;  // achromatic limit, 1/1024 of the brightest channel
};

class CDetectColor {
public:
    CDetectColor();
    CDetectColor(const CDetectColor&) = delete;
    CDetectColor& operator=(const CDetectColor&) = delete;
    virtual ~CDetectColor();

    // The stages throw kColor* codes.
    void init(tagDETECT_COLOR_INFO* info);
    void image(const tagVUMIMAGEINFO* band);
    void end(const tagVUMIMAGEINFO* band, tagDETECT_COLOR_INFO* info);
    void end(tagDETECT_COLOR_INFO* info);
    void pageimage(const tagVUMIMAGEINFO* page, tagDETECT_COLOR_INFO* info);
    void analyze(tagDETECT_COLOR_INFO* info);

    bool IsColor(const uint8_t* p) const { return IsColorPixel(m_table, p); }
    // Line y of the reduced image against the line above it.
    bool IsOneLineColor(int32_t y) const;
    void ColorOrGray();
    void ColorOrGrayEx(int32_t start, int32_t end);
    void PaintColorLine();
    void PaintColorLineEx(const tagDETECT_COLOR_INFO* info);

    uint32_t LinesPerGroup() const { return m_linesPerGroup; }
    uint32_t PixelsPerRun() const { return m_pixelsPerRun; }
    uint32_t RunsPerLine() const { return m_runsPerLine; }
    uint32_t Threshold() const { return m_threshold; }
    uint32_t GroupCount() const { return m_groupCount; }
    const uint8_t* Table() const { return m_table; }
    // The reduced image once the reducer has handed it over.
    const tagVUMIMAGEINFO& Reduced() const { return m_reduced; }

private:
    // Lines [start, end) of the reduced image, optionally marking the colour lines.
    void CountGroups(int32_t start, int32_t end, bool paint);
    // The band's lines [start, end) of the reduced image; false without a band.
    bool BandLines(const tagDETECT_COLOR_INFO* info, int32_t* start, int32_t* end) const;
    void CheckBand(const tagVUMIMAGEINFO* band) const;
    // IsColor of every reduced pixel, made on first use; marks keep it up to date.
    const uint8_t* ColourFlags() const;

    uint32_t m_linesPerGroup = 5;
    uint32_t m_pixelsPerRun = 2;
    uint32_t m_runsPerLine = 1;
    uint32_t m_groupCount = 0;
    uint32_t m_threshold = 2;
    uint8_t m_table[256];
    std::vector<uint8_t> m_pixels;
    tagVUMIMAGEINFO m_reduced{};
    mutable std::vector<uint8_t> m_colourFlags;
    std::unique_ptr<CVumResCon> m_reducer;
    int32_t m_sourceWidth = 0;
};
