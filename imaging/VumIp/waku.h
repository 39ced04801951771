// Content extent inside a dark frame, from run lengths of 1-bit lines:
//   tagBWT, BWLenTable           run pairs (set run, then clear run) and the per-byte table
//   MakeBWLenData, CheckBWLenData, BWTDotErase(Core)   runs of a line, merging, small-run erasure
//   DetectWidthBin               extent of one bit line
//   DetectWidth                  extent of a page's content (left, top, width, height)
//   DetectLineWidth, DetectLinesWidth   extent of one or three sample lines
//   DetectWaku                   light paper area of a gray page, on a reduced copy
//   CBuffer, CBlockLen, CImageInfoDetect   work buffers, line spans, the reduced-page search
//   Binalise, Reduct             binarisation (set = light) and block-mean reduction
//   GetBitNumBit, GetBitNumByte, Gray2Bin, ReductionSize   bit and line helpers
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "VumIp/ImageInfo.h"
#include "core/VumAssert.h"

// One set run followed by one clear run. The lengths are 32-bit so that lines and
// columns longer than 65535 pixels keep their true run lengths.
struct tagBWT {
    uint32_t wBlack;
    uint32_t wWhite;
};

struct tagBWLENENTRY {
    uint32_t ulCount;  // run lengths used, even, 2..10
    uint16_t wLen[10];
};
extern const tagBWLENENTRY BWLenTable[256];

constexpr uint32_t kDetWakuInfoSize = 40;

struct tagDETWAKUINFO {
    uint32_t ulSize;
    int32_t lX;
    int32_t lY;
    int32_t lWidth;  // DetectLineWidth: the last column
    int32_t lHeight;
    int32_t lReserved1;
    int32_t lReserved2;
    int32_t lRunX;  // micrometres, 0 = 2000; read when ulSize >= 36
    int32_t lRunY;
    int32_t lLevel;  // read when ulSize >= 40
};
static_assert(sizeof(tagDETWAKUINFO) == 40);
static_assert(offsetof(tagDETWAKUINFO, lLevel) == 36);

// Pairs a run buffer needs for a line of `bits` bits: up to five a byte, five for a
// partial byte.
constexpr size_t BWLenCapacity(int64_t bits) {
    return bits <= 0 ? 5 : size_t(5 * ((bits + 7) / 8) + 5);
}

// Writes the runs of the line's first `bits` bits; returns the pairs written.
// runs must hold BWLenCapacity(bits) pairs.
int32_t MakeBWLenData(tagBWT* runs, const uint8_t* line, int32_t bits);
// Joins neighbouring pairs that continue one another and drops empty ones.
int32_t CheckBWLenData(tagBWT* runs, int32_t count);
// Clear runs shorter than the larger threshold become set, then inner set runs
// shorter than it become clear; merged after each pass.
int32_t BWTDotErase(tagBWT* runs, int32_t count, int32_t t1, int32_t t2);
// One pass without merging: which != 0 clears short set runs, 0 sets short clear runs.
void BWTDotEraseCore(tagBWT* runs, int32_t count, int32_t threshold, int32_t which);

// Extent of one bit line between its dark border runs, into info->lX and lWidth
// (both 0 when empty). runs must hold BWLenCapacity(bits) pairs.
int32_t* DetectWidthBin(tagBWT* runs, const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1,
                        int32_t t2);
// The same with its own run buffer; throws the int code 8 when it cannot allocate one.
int32_t* DetectWidthBin(const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1, int32_t t2);

// Content of a 1-, 8- or 24-bit page inside its dark frame: a pointer to info->lX
// (left, top, width, height follow), or null with the last error (8: no memory,
// 87: no page or record; 0: a page of another depth).
int32_t* DetectWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);
// Extent of the first line of a one-sample page; lWidth receives the last column.
int32_t* DetectLineWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);
// Extent over the lines at 1/6, 3/6 and 5/6 of the height of a one-sample page.
int32_t* DetectLinesWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);

// Set bits of line in [first, first + bits).
uint64_t GetBitNumBit(const uint8_t* line, int64_t first, int64_t bits);
// Lines, `sync` bytes apart from `first`, whose bit at `column` is set.
uint64_t GetBitNumBit(const uint8_t* first, int64_t column, int64_t lines, int64_t sync);
uint64_t GetBitNumByte(const uint8_t* bytes, int64_t count);

// Sets bit x where gray[x] < level.
void Gray2Bin(uint8_t* bits, const uint8_t* gray, int32_t width, int32_t level);
// Sets bit i where values[i] <= limit (Small) or >= limit (Large).
void MemLSmall2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit);
void MemLLarge2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit);
// Reduction factor for a resolution, or -1 for one without a factor.
int32_t ReductionSize(int32_t resolution);

// Light paper area of an 8-bit gray page inside its dark frame, found on a copy
// reduced by ReductionSize(lXResolution) and binarised at lLevel. A pointer to
// info->lX (left, top, width, height follow, lReserved1/2 set to 0), or null with
// the last error: -1 for a page that is not 8-bit gray, 2 for a resolution without
// a factor, 8 for no memory, 87 for no page or record; null with 0 when no area is
// found (the six fields then 0).
int32_t* DetectWaku(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);

// A growable array that never throws: pData is null and nSize 0 when the
// allocation failed.
template <class T>
class CBuffer {
public:
    CBuffer() = default;
    explicit CBuffer(int32_t size) { Allocate(size); }
    CBuffer(int32_t size, T fill) {
        if (Allocate(size)) {
            Fill(fill);
        }
    }
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    virtual ~CBuffer() { delete[] pData; }

    // A zero-filled array of size elements in place of the old one; false (and
    // empty) when memory runs out.
    bool Allocate(int32_t size) {
        delete[] pData;
        pData = nullptr;
        nSize = 0;
        if (size > 0) {
            pData = new (std::nothrow) T[size_t(size)]();
            if (pData == nullptr) {
                return false;
            }
            nSize = size;
        }
        return true;
    }
    void Zero() { Fill(T{}); }
    void Fill(T value) {
        for (int32_t i = 0; i < nSize; ++i) {
            pData[i] = value;
        }
    }
    // Inverts every byte.
    void Reverse() requires(sizeof(T) == 1) {
        for (int32_t i = 0; i < nSize; ++i) {
            pData[i] = T(~pData[i]);
        }
    }
    // Growing allocates a zero-filled array and keeps the elements (0 when memory
    // runs out, the buffer unchanged); shrinking only lowers the size.
    int Resize(int32_t size) {
        if (size <= nSize) {
            nSize = size < 0 ? 0 : size;
            return 1;
        }
        T* p = new (std::nothrow) T[size_t(size)]();
        if (p == nullptr) {
            return 0;
        }
        for (int32_t i = 0; i < nSize; ++i) {
            p[i] = pData[i];
        }
        delete[] pData;
        pData = p;
        nSize = size;
        return 1;
    }
    // Removes count elements at index; the later ones move down.
    void Delete(int32_t iIndex, int32_t nCount) {
        VUM_ASSERT(iIndex >= 0 && nCount >= 0);
        VUM_ASSERT(iIndex + nCount <= GetSize());
        for (int32_t i = iIndex; i + nCount < nSize; ++i) {
            pData[i] = pData[i + nCount];
        }
        nSize -= nCount;
    }
    // Hands the array to the caller (who frees it with delete[]) and leaves the
    // buffer empty.
    T* Detach() {
        T* p = pData;
        pData = nullptr;
        nSize = 0;
        return p;
    }
    int32_t GetSize() const { return nSize; }
    T& operator[](int32_t i) { return pData[i]; }
    const T& operator[](int32_t i) const { return pData[i]; }

    T* pData = nullptr;
    int32_t nSize = 0;
};

// A span of lines or columns.
struct CBlockLen {
    int32_t lStart = 0;
    int32_t lLength = 0;

    void Set(int32_t start, int32_t length) {
        lStart = start;
        lLength = length;
    }
    void Init(int32_t start = 0, int32_t length = 0) { Set(start, length); }
    int32_t End() const { return lStart + lLength; }
    // This becomes the span of both; other is cleared.
    void Marge(CBlockLen& other);
};

// End bits and all bits of an n + 1 pixel window, n = 0..7.
extern const uint8_t DetFilterMask[8];
extern const uint8_t DetFilterFullMask[8];

// A 1-bit line-order image with the reduced-page filters and block search.
class CImageInfoDetect : public CImageInfo {
public:
    CImageInfoDetect(int32_t width, int32_t height, int32_t bps, int32_t spp);

    // Closing, then opening, with windows of 3 and then 4 pixels along rows and
    // columns, each repeated until nothing changes.
    void Filter();
    // One pass over every row (or column) with an n + 1 pixel window; returns the
    // rows (columns) changed. Pixels outside the image read as clear.
    int32_t CloseRows(int32_t n);
    int32_t CloseColumns(int32_t n);
    int32_t OpenRows(int32_t n);
    int32_t OpenColumns(int32_t n);

    // The block search from the whole image: the rectangle {x, y, width, height}.
    Vum::tagRECT GetRect();
    // Lines (DetectH) or columns (DetectV) of rect holding at least 6 set pixels
    // inside it, searched alternately until a span covers the whole rectangle.
    int DetectH(Vum::tagRECT& rect);
    int DetectV(Vum::tagRECT& rect);
    // Joins into list[0] each of list[1] and list[2] longer than 3/4 of list[0].
    static void MargeBlockList(CBlockLen* list);

    int32_t nDepth = 0;
    int32_t nReserved[4] = {};

private:
    bool pixel(int32_t x, int32_t y) const;
    void put(int32_t x, int32_t y, bool on);
    int32_t pass(int32_t n, bool rows, bool close);
    // One level of the block search over lines or columns; 0 once it stops.
    int narrow(Vum::tagRECT& rect, bool lines);
    // The longest spans (three kept, the fourth slot collects) of indices whose
    // count holds at least 6.
    template <class Count>
    static void collect(CBlockLen* list, int32_t first, int32_t n, Count count);
};

// 1-bit target of the source's size: 8-bit gray at level (1..255, else 90; with
// autoLevel the mean of the histogram's two peaks) or 24-bit colour (1..255, else
// 75, every sample below it counts as dark). Set bits are the pixels at or above
// the level. Other sources leave the target alone. 0 on success, else the
// binarisation's status.
int Binalise(tagVUMIMAGEINFO* target, const tagVUMIMAGEINFO* source, int autoLevel, int32_t level);
// Each target pixel (x, y) the rounded mean of the source's f x f block at (x f, y f)
// clipped to the source. The target must be ceil(width / f) x ceil(height / f).
void Reduct(tagVUMIMAGEINFO* target, const tagVUMIMAGEINFO* source, int32_t f);
