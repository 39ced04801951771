// Left and right outline of a page's content inside a dark frame, and masking:
//   tagDETOUTLINEINFO            the outline record (declared 44 bytes)
//   DetectOutline, DetectOutlineBin, ReleaseOutline   outlines of a page, freed
//   ImageMask                    paints everything outside the outlines
//   PackOutline, MedianOutline, TraceOutline   point-list steps of the detector
//   SortPointByX, GetContactPoint, EnumContactPoint   their helpers
//   FillTrapezoid, GetMiddlePoint, FillBits   drawing
#pragma once

#include <cstdint>

#include "VumIp/waku.h"

constexpr uint32_t kDetOutlineInfoSize = 44;

// Declared as eleven 32-bit words with the two arrays at offsets 16 and 24; ulSize
// carries the declared size and fields past it count as 0.
struct tagDETOUTLINEINFO {
    uint32_t ulSize;
    int32_t lRunX;         // shortest horizontal run that counts, micrometres
    int32_t lRunY;         // shortest vertical run, micrometres
    int32_t bOutline;      // 0 on entry to the detector, 1 once outlines are stored
    Vum::tagPOINT* pLeft;  // left outline, top to bottom (freed by ReleaseOutline)
    int32_t nLeft;
    Vum::tagPOINT* pRight;
    int32_t nRight;
    int32_t lLevel;    // binarisation level of gray and colour pages
    int32_t lMargin;   // negative: the mask reaches that many micrometres into the page
    uint32_t ulFlags;  // bit 0: smooth the outlines with a running median
};

constexpr uint32_t kDetOutlineSmooth = 0x1;

// Outlines of a 1-bit page (set = dark) or of a gray or colour page binarised at
// lLevel. 0 on success (the arrays then belong to the record), -1 with the last
// error (87: no page or record, a record under 32 bytes, another depth, or one that
// holds outlines; 8: no memory; 0: no content line), or 8 when the binarised copy
// cannot be allocated.
int32_t DetectOutline(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info);
// The detector on a 1-bit one-sample page; 0 or -1 as above.
int32_t DetectOutlineBin(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info);
// Frees both arrays and clears bOutline, pLeft, nLeft, pRight and nRight.
void ReleaseOutline(tagDETOUTLINEINFO* info);
// Paints the page outside its outlines (the record's, or ones detected here and
// freed again) with 0 on 1-bit pages and 255 otherwise. 0, or DetectOutline's
// failure result.
int32_t ImageMask(tagVUMIMAGEINFO* page, tagDETOUTLINEINFO* info);

// Keeps the points with x >= 0; returns the new count.
int32_t PackOutline(CBuffer<Vum::tagPOINT>& points);
// Running median by x over windows of w points (w >= 3, buffer not empty), at most
// 2 (count - w) / w + 1 windows, keeping only points below the last kept one.
// Returns the new count.
int32_t MedianOutline(CBuffer<Vum::tagPOINT>& points, int32_t w, int side);
// The first point, the contact points of the side (0 left, 1 right), the last.
int32_t TraceOutline(CBuffer<Vum::tagPOINT>& points, int side);
// dst (exactly count points) receives src[first .. first + count) sorted by x, then y.
void SortPointByX(CBuffer<Vum::tagPOINT>& dst, const CBuffer<Vum::tagPOINT>& src, int32_t first,
                  int32_t count);
// The point of [first, last] furthest out on the side, measured across the chord.
const Vum::tagPOINT* GetContactPoint(const Vum::tagPOINT* first, const Vum::tagPOINT* last, int side);
// The contact points strictly between first and last, in order, into out; returns
// how many were written.
int32_t EnumContactPoint(Vum::tagPOINT* out, const Vum::tagPOINT* first, const Vum::tagPOINT* last, int side);

// Fills the lines p1.y .. p4.y between the edges p1-p4 and p2-p3 with value (1-bit:
// 0 clears, else sets), clipped to the image. 0 when p1, p2 or p4, p3 lie on
// different lines.
int FillTrapezoid(tagVUMIMAGEINFO* img, Vum::tagPOINT p1, Vum::tagPOINT p2, Vum::tagPOINT p3,
                  Vum::tagPOINT p4, uint8_t value);
// The point of segment a-b on line y (y between them).
Vum::tagPOINT GetMiddlePoint(Vum::tagPOINT a, Vum::tagPOINT b, int32_t y);
void FillBits(uint8_t* line, int32_t first, int32_t count, bool set);
