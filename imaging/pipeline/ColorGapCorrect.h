// CColorGapCorrect, the colour-gap correction step: turns gray the thin colour
// fringes the line sensor leaves across dark-light changes (ColorGapCorrect,
// VumIp/ColorGap.h). The correction looks at lines after each line, so in band mode
// the library holds the last lines of every band back and hands them on with the
// next; the last band call (controller mode 2) delivers them.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/ImageInfo.h"
#include "core/Img.h"

// The library's records (VumIp/ColorGap.h, which also brings the detector image
// ::CImg: kept out of this header).
class CVumColorGap;
struct COLORGAPINFO;
struct tagGAPPARAM;

namespace Vum::Rastro {

class CColorGapCorrect : public CIPBase {
public:
    // The step's settings (8 bytes).
    struct tagCOLORGAPSTEPINFO {
        uint32_t ulSize;     // 8
        uint32_t ulReverse;  // 1: the page travels turned by 180 degrees
    };
    static constexpr uint32_t kInfoSize = 8;

    CColorGapCorrect();
    ~CColorGapCorrect() override;
    CColorGapCorrect(const CColorGapCorrect&) = delete;
    CColorGapCorrect& operator=(const CColorGapCorrect&) = delete;

    const char* getName() const override { return "ColorGapCorrect"; }
    // A whole page in place with the gap parameters of its vertical resolution: 0;
    // 1 for a page that is not colour in pixel order (an empty page passes); 2 when
    // the library fails.
    int32_t IP(CImg& img) override;
    // Bands. The band comes out with the lines the library releases: fewer than came
    // in on the first band, the held lines added on the last. 0; 1 for a band that is
    // not colour in pixel order (empty bands only as the last); 2 for a library
    // failure or an image that cannot be made, 3 for an image without pixels.
    int32_t IPFirst(CImg& img) override;
    int32_t IPMiddle(CImg& img) override;
    int32_t IPLast(CImg& img) override;
    // info is a tagCOLORGAPSTEPINFO*: 2 when null or not 8 bytes; otherwise kept: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The gap parameters for a vertical resolution; null (the library's own) for a
    // resolution without a row.
    static const tagGAPPARAM* gapParameters(int32_t yres);

    // The library's work object between bands (null between pages).
    const CVumColorGap* handle() const { return m_hColorGap; }

private:
    int32_t correctBand(CImg& img, bool last);
    COLORGAPINFO makeRecord(bool last) const;
    void releaseHandle();

    uint32_t m_ulSize;
    uint32_t m_ulReverse;
    CVumColorGap* m_hColorGap;
    Vum::tagIMAGEINFO m_held;  // the lines held back: geometry, lHeight their count
};

}  // namespace Vum::Rastro
