// CMakePage: puts a whole page into a sample order, in place. Colour rows are
// either pixel order (the three samples of a pixel together) or line order (three
// plane lines per row, red first); the model steps work on pixel order and the
// finished page takes the order its caller asked for. Pixel values never change.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CMakePage : public CWholePageStep {
public:
    CMakePage() = default;
    ~CMakePage() override = default;

    const char* getName() const override { return "MakePage"; }
    // The whole page: MakePage.
    int32_t IP(CImg& img) override;
    // info is the target order, one 32-bit word (no size word): 0 pixel, 1 line,
    // 3 or more the JPEG stream. Null: 2, the target kept.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // img into the target order: 0; 1 for target 2 or a negative one, and for a raw
    // page asked into the JPEG order or a JPEG stream into a raw one; otherwise the
    // conversion's result. A page that is not converted is left as it was.
    int32_t MakePage(CImg& img) const;

    // Line order to pixel order with one scratch row: lSync triples, tImageSize stays.
    // 0 also for a page already in pixel order and for one-sample pages (only the
    // order word changes). 1 for a JPEG stream or samples that are not 3 x 8 bits;
    // 2 for an empty page or a line shorter than the width; 3 when the scratch row
    // cannot be had.
    static int32_t toPixelOrder(CImg& img);
    // Pixel order to line order: lSync becomes a third. The same answers, and 2 for
    // a line length that is not a multiple of 3.
    static int32_t toLineOrder(CImg& img);
    // 0 for a JPEG stream, 1 for raw data: nothing is encoded.
    static int32_t toJpegOrder(CImg& img);

    int32_t targetOrder() const { return m_lOrder; }

private:
    int32_t m_lOrder = 0;
};

}  // namespace Vum::Rastro
