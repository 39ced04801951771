// Feed-shadow removal: the dark band that a sheet's edge casts on the background at
// the top (front) or bottom (back) border of a page is found column by column and
// painted out in place.
//   tagREMOVE_SHADOW_INFO      the caller's settings record (32 bytes)
//   RemoveShadow               the entry point
//   RemoveShadowSpace          the steps it is built from, over a per-call work record
// Per column three lines are kept: S where the shadow starts (seen from the border),
// E where it ends and D where the document begins; an entry is a line number or a
// mark (kShadowNone everywhere, kShadowBrighter and kShadowFar in D only).
// Pages: 8-bit samples, one or three per pixel, pixel order; anything else answers
// kRemoveShadowBadParam.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"

// Answers.
constexpr uint32_t kRemoveShadowBadParam = 0x80000003;
constexpr uint32_t kRemoveShadowNoMemory = 0x80000002;
constexpr uint32_t kRemoveShadowNotFound = 0x80000008;  // inside only: no shadow to paint

constexpr uint32_t kRemoveShadowInfoSize = 32;

// Fields past ulSize count as absent and take their defaults (side 0, edge line 0).
struct tagREMOVE_SHADOW_INFO {
    uint32_t ulSize;        // below 4 refused
    int32_t lReserved;      // not read
    int32_t lShadowLength;  // longest shadow, micrometres; below 1: 850
    int32_t lEdgeDistance;  // farthest shadow end to document edge, micrometres; below 1: 500
    int32_t lThreshold;     // difference per sample; below 1: 15
    int32_t lFront;         // non-zero: shadow along the top; 0: along the bottom
    int32_t lEdgeLine;      // the document edge line the caller expects
    int32_t lPaintReach;    // micrometres; 0: 2000
};

static_assert(sizeof(tagREMOVE_SHADOW_INFO) == kRemoveShadowInfoSize);

// Paints the shadow out of img in place. 0 also when there is nothing to do: the
// edge line within 0.5 mm of the top or bottom, or no shadow found near it.
uint32_t RemoveShadow(tagVUMIMAGEINFO* img, tagREMOVE_SHADOW_INFO* info);

namespace RemoveShadowSpace {

// Line entries other than line numbers.
constexpr int32_t kShadowNone = -1;      // nothing found
constexpr int32_t kShadowBrighter = -2;  // D: brightened inward before any shadow
constexpr int32_t kShadowFar = -3;       // D: an edge farther than b beyond the shadow

struct REMOVE_SHADOW_PROCESS_INFO {
    uint32_t size;
    bool side;   // front
    int32_t* D;  // lWidth entries each
    int32_t* E;
    int32_t* S;
    int32_t a;  // longest shadow, lines
    int32_t b;  // shadow end to document edge, lines
    int32_t k;  // margin lines
    int32_t t;  // difference threshold per sample
    tagVUMIMAGEINFO* image;
    int32_t edge;
    int32_t P;  // paint reach, lines
};

uint32_t InitRemoveShadowInfo(tagVUMIMAGEINFO* img, const tagREMOVE_SHADOW_INFO* info,
                              REMOVE_SHADOW_PROCESS_INFO* work);
uint32_t UnInitRemoveShadowInfo(REMOVE_SHADOW_PROCESS_INFO* work);

uint32_t GetShadowEdge(REMOVE_SHADOW_PROCESS_INFO* work);
uint32_t GetShadowEdgeFront(REMOVE_SHADOW_PROCESS_INFO* work);
uint32_t GetShadowEdgeBack(REMOVE_SHADOW_PROCESS_INFO* work);

uint32_t MedianFilter(REMOVE_SHADOW_PROCESS_INFO* work);
// Median of `window` entries into dst over the span between the first and the last
// entry of src that is not kShadowNone; work holds `window` entries.
uint32_t MedeianFilterCore(const int32_t* src, int32_t* dst, int32_t n, int32_t* work, int32_t window);

uint32_t CorrectShadowLine(REMOVE_SHADOW_PROCESS_INFO* work);
// Cuts the line off (kShadowNone) where it jumps away from start by more than
// `threshold` per entry for too long.
uint32_t DecideLine(int32_t* line, int32_t n, int32_t start, int32_t threshold);

uint32_t CorrectDocumentLineFromShadow(REMOVE_SHADOW_PROCESS_INFO* work);
uint32_t CorrectDocumentLine(REMOVE_SHADOW_PROCESS_INFO* work);
// Limits the line's steps to `threshold`, bridges kShadowFar gaps, holds bridged
// entries within `limit` of the reference, then smooths kinks.
uint32_t CorrectLine(int32_t* line, const int32_t* reference, int32_t n, int32_t start, int32_t threshold,
                     int32_t limit);

// The smallest (Front) or largest (Back) line of the entries, skipping the first
// stretch; 1 with value and index when found, else 0.
uint32_t GetLineTop_Front(const int32_t* line, int32_t n, int32_t height, int32_t resolution, int32_t* value,
                          int32_t* index);
uint32_t GetLineTop_Back(const int32_t* line, int32_t n, int32_t height, int32_t resolution, int32_t* value,
                         int32_t* index);

uint32_t ExtendDocumentLine(REMOVE_SHADOW_PROCESS_INFO* work);
uint32_t CheckShadowLine(REMOVE_SHADOW_PROCESS_INFO* work);

// Mean colour 2 mm outside the shadow: sample 0 in bits 0-7, 1 in 8-15, 2 in 16-23.
uint32_t GetBackGroundColor(REMOVE_SHADOW_PROCESS_INFO* work);

// Paints every column's shadow (S .. E) with `first` and the stretch to the document
// (E .. D) with `second`, or with copies of the lines beyond the shadow when `copy`.
uint32_t PaintShadow(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy);
uint32_t PaintShadow(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t colour, bool copy);
uint32_t PaintShadow_Front(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy);
uint32_t PaintShadow_Back(REMOVE_SHADOW_PROCESS_INFO* work, uint32_t first, uint32_t second, bool copy);

// 1 when the record's edge line passes RemoveShadow's entry check, else 0.
uint32_t CanRemoveShadow(const tagVUMIMAGEINFO* img, const tagREMOVE_SHADOW_INFO* info);

}  // namespace RemoveShadowSpace
