// The steps that give a page its final extent once the document was found (and,
// where asked, deskewed). Whole pages only: their controllers collect the bands
// (mode 4).
//
//   CCutOut     a page of a fixed output size with a rectangle of the scanned page
//               copied in at a given place; the rest has the platen colour, or black
//   CAutoSize   the page cut down to a rectangle (the detected document)
//
// Positions and lengths are pixels of the page as the step receives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Img.h"
#include "pipeline/PlatenPainter.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro::ZTQ417 {

// The crop's settings (declared 40 bytes).
struct tagCUTOUTINFO {
    uint32_t ulSize;      // kCutOutInfoSize
    int32_t lSrcXOffset;  // where the copied rectangle begins on the page
    int32_t lSrcYOffset;
    int32_t lCopyWidth;
    int32_t lCopyHeight;
    int32_t lDstXOffset;  // where it goes on the output page; may be negative
    int32_t lDstYOffset;
    int32_t lOutWidth;
    int32_t lOutHeight;        // 0: the step does nothing
    IPlatenPainter* pShading;  // the side's shading step, whose platen colour fills the output; or null
};
constexpr uint32_t kCutOutInfoSize = 40;
static_assert(offsetof(tagCUTOUTINFO, pShading) == 40);

class CCutOut : public CWholePageStep {
public:
    const char* getName() const override { return "CutOut"; }
    int32_t IP(CImg& img) override { return CutOut(img); }
    // 2 for a null record or a size other than 40; else the record is kept, 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // img becomes the output page. 0 (also for lOutHeight 0, img unchanged); 2 for a
    // page that is not 8 bits per sample in pixel order or an output page that cannot be
    // described; 3 when memory runs out. On failure img is left as it was.
    int32_t CutOut(CImg& img);
    // Fills out (zeroed, the output size) from page: the copy is clipped to both images;
    // source offsets below 0 move the copy's place on the output instead. 0; 2 for a page
    // that is not 8 bits per sample in pixel order.
    int32_t CutOutCore(CImg& out, CImg& page) const;

    const tagCUTOUTINFO& Info() const { return m_info; }

private:
    tagCUTOUTINFO m_info{};
};

}  // namespace Vum::Rastro::ZTQ417

namespace Vum::Rastro {

// The automatic size's settings (20 bytes; the size is not checked).
struct tagAUTOSIZEINFO {
    uint32_t ulSize;
    int32_t lLeft;  // the rectangle's first column and row
    int32_t lTop;
    int32_t lWidth;
    int32_t lHeight;
};
constexpr uint32_t kAutoSizeInfoSize = 20;
static_assert(sizeof(tagAUTOSIZEINFO) == kAutoSizeInfoSize);

class CAutoSize : public CWholePageStep {
public:
    const char* getName() const override { return "AutoSize"; }
    int32_t IP(CImg& img) override { return AutoSize(img); }
    // A null record keeps the previous page's rectangle, 0; a one-bit page answers 1
    // (the step does not apply); else the record is kept, 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // img cut down to the rectangle (a start below 0 counts from 0; the extent ends at
    // the page's edges). 0; 2 for a rectangle starting beyond the page or an empty
    // result; 3 when memory runs out. On failure img is left as it was.
    int32_t AutoSize(CImg& img);

    const tagAUTOSIZEINFO& Info() const { return m_info; }

private:
    tagAUTOSIZEINFO m_info{};
};

}  // namespace Vum::Rastro
