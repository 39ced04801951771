// The binary pattern filter: every pixel of a 1-bit page whose 3 x 3 neighbourhood
// matches a pattern of the mode word is flipped.
//   tagBINFILTERINFO, BINFILTER_* mode bits   the record (declared 20 bytes)
//   BinFilter                                 one page in one call
//   BinFilterStart, BinFilterCont, BinFilterEnd, ReleaseBinFilterHandle   the stages
//   CBinFilter                                smoothing by six fixed pattern groups
//   CBinFilter2                               stroke weight by a condition table, levels 1..6
//   CONDITION_Level1 .. CONDITION_Level6, bMask_BinFilter2
// Neighbourhood index (9 bits, a set bit a set pixel): bit 8 top-left, 7 top,
// 6 top-right, 5 left, 4 the pixel, 3 right, 2 bottom-left, 1 bottom, 0 bottom-right.
// Pixels are stored most significant bit first. The first and last line of a page
// never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "VumIp/Binalize.h"
#include "VumIp/ImageInfo.h"

class CBinFilter;

constexpr uint32_t kBinFilterInfoSize = 20;

// Mode bits of CBinFilter.
constexpr uint32_t BINFILTER_FILL_NOTCH = 0x1;    // a clear pixel with set pixels on three sides
constexpr uint32_t BINFILTER_REMOVE_BUMP = 0x2;   // a set pixel standing alone on a set edge
constexpr uint32_t BINFILTER_FILL_HOLE = 0x4;     // a clear pixel among eight set ones
constexpr uint32_t BINFILTER_REMOVE_DOT = 0x8;    // a set pixel among eight clear ones
constexpr uint32_t BINFILTER_JOIN_CLEAR = 0x100;  // a set pixel breaking a thin clear line
constexpr uint32_t BINFILTER_JOIN_SET = 0x200;    // a clear pixel breaking a thin set line
constexpr uint32_t BINFILTER_SMOOTHING = 0xF;
constexpr uint32_t BINFILTER_JOINING = 0x300;
// CBinFilter2 in place of CBinFilter; bits 0..2 are its level.
constexpr uint32_t BINFILTER_LEVELS = 0x1000;
constexpr uint32_t BINFILTER_LEVEL_MASK = 0x7;
// CBinFilter2: the tables clear set pixels and pixels left of a line count as set;
// without it they set clear pixels and those pixels count as clear.
constexpr uint32_t BINFILTER_SET_PIXELS = 0x2000;

// Declared as five 32-bit words; the two handles at declared offsets 12 and 16 are
// pointers, so sizeof is larger on x86-64. ulSize is not read.
struct tagBINFILTERINFO {
    uint32_t ulSize;
    uint32_t ulMode;
    uint32_t ulLines;      // lines delivered since BinFilterStart
    CBinFilter* hFilter;   // the filter, or the second stage of two; managed by the library
    CBinFilter* hFilter2;  // the first of two stages; managed by the library
};

static_assert(offsetof(tagBINFILTERINFO, ulLines) == 8);

// The condition tables of CBinFilter2: neighbourhood indices with the centre set,
// ascending, each level holding the one below.
extern const std::array<uint32_t, 128> CONDITION_Level1;
extern const std::array<uint32_t, 180> CONDITION_Level2;
extern const std::array<uint32_t, 222> CONDITION_Level3;
extern const std::array<uint32_t, 225> CONDITION_Level4;
extern const std::array<uint32_t, 245> CONDITION_Level5;
extern const std::array<uint32_t, 255> CONDITION_Level6;

// The table of a level; empty for levels without one (0 and 7 and above).
std::span<const uint32_t> ConditionTable(uint32_t level);
// True when ulMode names a CBinFilter2 level that has a table.
constexpr bool HasConditionTable(uint32_t mode) {
    const uint32_t level = mode & BINFILTER_LEVEL_MASK;
    return level >= 1 && level <= 6;
}

// The flips of a line's last byte that CBinFilter2 keeps, by width modulo 8: every
// pixel of the byte but the line's last.
inline constexpr uint8_t bMask_BinFilter2[8] = {0xFE, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Smoothing filter. Lines stream through it: the first line read is delivered
// unchanged, every further line delivers the filtering of the line before it, and
// the last line read is held until Finish delivers it unchanged. Each line is
// judged on its own unfiltered pixels, the already filtered line above it and the
// unfiltered line below; pixels left and right of the line (its lSync bytes)
// count as clear.
class CBinFilter : public CVumIP {
public:
    explicit CBinFilter(uint32_t mode = 0);
    ~CBinFilter() override;
    CBinFilter(const CBinFilter&) = delete;
    CBinFilter& operator=(const CBinFilter&) = delete;

    using CVumIP::Start;
    // The current line, with the next one loaded: filters, delivers, moves on.
    void Line() override;
    // Every source line still to read.
    void Rect() override;
    // Delivers the held line and frees the line buffer.
    void Finish() override;
    virtual void SetMode(uint32_t mode);
    // Takes a band: the filter's mode, line buffer and first line on the first band,
    // the pointers and line lengths on each. Returns 1, or 0 when the line buffer
    // cannot be allocated (last error 8; nothing more is filtered).
    virtual int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info);

    // Clears the eighteen pattern entries of the flip table.
    void InitMode();
    // Whether table marks the neighbourhood of the pixel `shift` bits up from bit 0
    // of the three line words (bit shift + 1 is the pixel, shift + 2 its left).
    static bool IsPattern(const uint8_t* table, uint32_t prev, uint32_t cur, uint32_t next, int shift);
    // Line buffers of `size` bytes each; false when memory runs out.
    bool AllocLineBuff(int32_t size);
    // Grows the line buffers to `size` bytes each, keeping their lines.
    bool ReNew(int32_t size);
    void ReleaseLineBuff();

    // The lines a band of `lines` source lines delivers (Finish included when `last`).
    int32_t Deliveries(int32_t lines, bool last) const;
    // The page width and source line length fixed by the first band (0 before it).
    int32_t PageWidth() const { return m_lWidth; }
    int32_t SrcSync() const { return m_lSrcSync; }
    bool Failed() const { return m_bFailed; }

protected:
    // Copies a delivered line to the target and counts it.
    void Deliver(const uint8_t* line);
    // The current line with its flips into the out buffer, bytes [0, bytes); the byte
    // left of the line is leftFill, pixels right of the line are clear, and the
    // flips of the last byte are masked with lastMask.
    void FlipLine(int32_t bytes, uint8_t leftFill, uint8_t lastMask);
    void TakeLine();
    // The flips of pixel pairs from the flip table (and the uniform flag), and the
    // flip table as a decision diagram.
    void BuildPairTable();
    // FlipLine on 64 pixels a step by the decision diagram.
    void FlipLineWords(int32_t bytes, uint8_t leftFill, uint8_t lastMask);

    tagBINFILTERINFO m_info{};
    int32_t m_lSrcSync = 0;
    int32_t m_lDstSync = 0;
    int32_t m_lBuffSize = 0;  // bytes per line buffer
    uint8_t* m_pDst = nullptr;
    const uint8_t* m_pSrc = nullptr;
    int32_t m_lSrcLines = 0;   // source lines of the band still to read
    int32_t m_lDelivered = 0;  // lines delivered in the current call
    int32_t m_lHeld = 0;       // 0 before the first line, 1 with the first line, 2 with a held line
    uint8_t* m_pLineBuff = nullptr;
    uint8_t* m_pPrev = nullptr;
    uint8_t* m_pCur = nullptr;
    uint8_t* m_pNext = nullptr;
    uint8_t* m_pOut = nullptr;
    uint8_t m_bTable[512]{};
    // By the four columns of the three lines around two pixels: bit 1 flips the left
    // pixel, bit 0 the right one.
    uint8_t m_bPairTable[4096]{};
    bool m_bUniformFlips = false;  // an all-clear or all-set neighbourhood is marked
    // The flip table as a reduced decision diagram on the nine neighbourhood bits, the
    // children of a node before it: slot 0 is never, slot 1 always, nodes from 2 on;
    // the root is the last slot. No nodes (-1) when the diagram is too large to pay.
    struct FlipNode {
        uint8_t bit;
        uint8_t lo;
        uint8_t hi;
    };
    static constexpr int32_t kMaxFlipNodes = 40;
    FlipNode m_flipNodes[kMaxFlipNodes]{};
    int32_t m_lFlipNodes = -1;
    uint8_t m_bFlipRoot = 0;
    uint32_t m_ulMode = 0;
    int32_t m_lWidth = 0;
    bool m_bFailed = false;
};

// Stroke-weight filter: each line is judged on the unfiltered lines around it; the
// last pixel of a line and the bits beyond it never change.
class CBinFilter2 : public CBinFilter {
public:
    explicit CBinFilter2(uint32_t mode = 0);

    using CBinFilter::Start;
    void Line() override;
    // Marks the level's table (nothing for a level without one).
    void SetMode(uint32_t mode) override;
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) override;

private:
    int32_t m_lWidthMod8 = 0;
};

// Filters the 1-bit source page into the target (destination first; the same image
// works in place) and sets the target's height to the source's. Mode without a
// pattern bit: nothing is written. Returns 0; the error number when nothing could be
// filtered: 87 for a missing record or image, an image that is not 1-bit with one
// sample, lines shorter than the width or a buffer smaller than its lines, and for
// CBinFilter2 levels without a table (0 and 7); 8 when memory runs out. The last
// error holds the same number.
int BinFilter(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info);

// The stages. Start sets ulLines to 0, makes the filters of ulMode (replacing any the
// record holds) and filters the first band; Cont a further band; End a band when
// src is not null, then delivers what is held and releases the filters. Each band's
// lines go to the target from its first line; ulLines counts them. Every stage
// returns 1; a failure (the reasons of BinFilter) is in the last error, and the
// filters are then released.
int BinFilterStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info);
int BinFilterCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info);
int BinFilterEnd(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info);
// Deletes both filters and clears hFilter and hFilter2; returns 1.
int ReleaseBinFilterHandle(tagBINFILTERINFO* info);
