// CSkewCorrection, the deskew step: cuts the page given by its four corners out of
// the whole scanned image, stands it upright (by the paper edges or, on request, by
// the slant of its text) and paints the margin with the platen colour of the side.
// It takes whole pages only: its controller collects the bands (mode 4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/IPBase.h"
#include "core/ImageInfo.h"
#include "core/Img.h"
#include "pipeline/PlatenPainter.h"
#include "pipeline/WholePageStep.h"

struct tagROTATEINFO;
struct tagBINFUNCINFO;

namespace Vum::Rastro {

class CSkewCorrection : public CWholePageStep {
public:
    // The step's settings, declared as sixteen 32-bit words (64 bytes) with the
    // painter pointer in word 14; it has no size word. Nested in the step so that it
    // stays apart from the pipeline's 8-byte deskew option record of the same name.
    struct tagSKEWCORRECTIONINFO {
        Vum::tagPOINT ptLeftTop;  // page corners in the image
        Vum::tagPOINT ptRightTop;
        Vum::tagPOINT ptLeftBottom;
        Vum::tagPOINT ptRightBottom;
        Vum::tagPOINT ptSlant;  // slant vector along the page's top edge
        Vum::tagSIZE szOutput;  // output size unless bAutoSize
        uint8_t bAutoSize;      // the output is the page size measured from the corners
        uint8_t reserved1[3];
        int32_t lAlign;            // 1: the page sits at the output's right edge
        IPlatenPainter* pShading;  // paints the margin; null: no painting
        uint8_t bByContents;       // straighten by the text slant
        uint8_t ucSlice;           // binarisation level of that measurement
        uint8_t reserved2[2];
    };
    static constexpr uint32_t kInfoSize = 64;  // declared size

    CSkewCorrection();
    ~CSkewCorrection() override = default;

    const char* getName() const override { return "SkewCorrection"; }
    // The whole page: SkewCorrection.
    int32_t IP(CImg& img) override;
    // info is a tagSKEWCORRECTIONINFO*: 2 when null; 1 for an image of 1 bit per
    // sample (the step does not apply); else the settings are kept and 0 returned.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // Straightens img in place. Returns 0; 2 for a page size that cannot be measured,
    // an output image that cannot be described, or a rotation refused for another
    // reason than memory; 3 when memory runs out. On failure img is left as it was.
    // On success the kept corners and slant are those of the page in the new image.
    int32_t SkewCorrection(CImg& img);

    // The kept corners and slant into the rotation record's input fields.
    void SetRectAndSlant(tagROTATEINFO* rotate) const;
    // The binarisation of the text-slant measurement: the plain threshold at ucSlice
    // limited to 1..254.
    void SetSkewCorrectionByContentsInfo(tagBINFUNCINFO* bin) const;
    // The page size of the rotation record's corners; false when it cannot be measured.
    static bool GetPaperSize(tagROTATEINFO* rotate, Vum::tagSIZE* size);
    // Paints img outside the page of the given size (at the left edge, or at the right
    // edge when the rotation is right-anchored) when a painter is set; size (0, 0)
    // paints the whole image.
    void SetBackgroundColor(const tagROTATEINFO& rotate, CImg& img, Vum::tagSIZE size) const;
    // Rotates src into dst (the whole page in one call); the rotation's status.
    static uint32_t RotateMain(CImg& src, CImg& dst, tagROTATEINFO* rotate);

    const tagSKEWCORRECTIONINFO& Info() const { return m_info; }

private:
    tagSKEWCORRECTIONINFO m_info;
};

static_assert(offsetof(CSkewCorrection::tagSKEWCORRECTIONINFO, szOutput) == 40);
static_assert(offsetof(CSkewCorrection::tagSKEWCORRECTIONINFO, lAlign) == 52);
static_assert(offsetof(CSkewCorrection::tagSKEWCORRECTIONINFO, pShading) == 56);

}  // namespace Vum::Rastro
