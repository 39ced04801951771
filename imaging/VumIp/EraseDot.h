// Dot erasing on 1-bit pages: an ink cluster that fits the 3 x 3 centre of a 5 x 5
// window and shares no edge with ink on the window's ring (the twelve cells that
// border the centre; the corners take no part) is turned into paper.
//   tagERASEDOTINFO                          the record (declared 12 bytes)
//   EraseDot                                 one page in one call
//   CreateEraseDotHandle, ReleaseEraseDotHandle, EraseDotStart, EraseDotCont,
//   EraseDotEnd                              the band form
//   CEraseDot, CKeepingLines                 the work object and its kept lines
//   EraseDotInBitData_ZeroEQWhite/_ZeroEQBlack   the walk over one image
// Pixels are stored most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/ImageInfo.h"
#include "VumIp/ImageInfoPtr.h"

class CEraseDot;

constexpr uint32_t kEraseDotInfoSize = 12;

// Declared as three 32-bit words; the handle at declared offset 8 is a pointer, so
// sizeof is larger on x86-64 and ulSize carries the declared size.
struct tagERASEDOTINFO {
    uint32_t ulSize;
    // Non-zero: set bits are ink (black specks are erased); zero: clear bits are ink
    // (white holes are filled).
    int32_t bZeroIsWhite;
    CEraseDot* hEraseDot;  // managed by the library
};

static_assert(offsetof(tagERASEDOTINFO, hEraseDot) == 8);

// Lines held back between bands; the kept image takes the geometry of the bands
// pushed into it.
class CKeepingLines {
public:
    CKeepingLines() = default;
    CKeepingLines(const CKeepingLines&) = delete;
    CKeepingLines& operator=(const CKeepingLines&) = delete;
    virtual ~CKeepingLines();

    // Appends img's lines below the kept ones (a new kept image of the joined
    // height). Throws std::bad_alloc when it cannot be made; the kept lines then
    // stay as they were.
    void PushBack(tagVUMIMAGEINFO* img);
    // Moves the first img->lHeight kept lines into img; when no more lines are kept
    // than that, all of them are moved and the kept image is deleted. Throws
    // std::bad_alloc when the rest cannot be re-kept (nothing is moved then).
    void PopFront(tagVUMIMAGEINFO* img);

    int32_t Lines() const;
    // The kept image, null when no lines are kept.
    CImageInfo* Image() const { return m_pKeepingLines.Get(); }

    CImageInfoPtr m_pKeepingLines;
};

class CEraseDot {
public:
    // Copies src into dst (they may be the same image) and erases the specks in
    // dst. Both 1-bit, of the same geometry. Returns 1.
    int Func(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);
    // Erases in place. Returns 1.
    int Func(tagVUMIMAGEINFO* img);

    // The band form. Each answers the lines a call with this source band delivers:
    // kept + source - 4 (at least 0) for Start and Cont, kept + source for Finish;
    // with a null dst that number alone, else that many lines are delivered into
    // dst, which must be at least as high. A null src is a band of no lines.
    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);
    int Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);
    int Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);
    int Func_SliceOfImage(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, bool last);

    static void EraseDotInBitData_ZeroEQWhite(uint8_t* pixels, int32_t width, int32_t height, int32_t sync);
    static void EraseDotInBitData_ZeroEQBlack(uint8_t* pixels, int32_t width, int32_t height, int32_t sync);

    CKeepingLines m_keepingLines;
    bool m_bZeroIsWhite = true;

private:
    void erase(const tagVUMIMAGEINFO& img) const;
};

// One page: copies src into dst (the same image works in place) and erases the
// specks there; the record's work object is made when missing and always released
// (hEraseDot cleared) before returning. Returns 1, or -1 for a missing record or
// one shorter than 12 bytes (nothing changes) and when memory runs out (last
// error 8). The images must be 1-bit and of one geometry (asserted). Pages of fewer
// than five lines or columns are copied unchanged.
int EraseDot(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info);

// The record's work object, made (and stored in hEraseDot) when there is none;
// null for a short record or when memory runs out.
CEraseDot* CreateEraseDotHandle(tagERASEDOTINFO* info);
// Deletes the work object and clears hEraseDot.
void ReleaseEraseDotHandle(tagERASEDOTINFO* info);

// The band form (see CEraseDot::Start). Each returns the lines delivered (or, with
// a null dst, to be delivered), or -1 for a missing or short record, for Cont and
// End also for a record without a work object, and when memory runs out (last
// error 8). The last four lines of every band are kept and delivered with the next;
// EraseDotEnd delivers all that is left and releases the work object.
int EraseDotStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info);
int EraseDotCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info);
int EraseDotEnd(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info);
