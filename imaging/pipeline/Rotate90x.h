// CRotate90x: turns a whole page by a multiple of 90 degrees, clockwise for
// positive angles, for gray (8-bit), colour (three 8-bit samples) and one-bit pages.
// Turned pages keep their position and resolutions (the x and y resolutions are not
// exchanged) and get the shortest row length for their new width, padding bits 0.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CRotate90x : public CWholePageStep {
public:
    CRotate90x() = default;
    ~CRotate90x() override = default;

    const char* getName() const override { return "Rotate90x"; }
    // The whole page: Rotate90x.
    int32_t IP(CImg& img) override;
    // info is a tagROTATE90XINFO*: 2 when null, its ulSize is not 8 or lDegree is not
    // a multiple of 90; else the record is kept and 0 returned.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // Turns img by the kept angle taken modulo 360 with its sign: 0 and full turns
    // leave it, 90, 270 and 180 turn it, -180 mirrors it top to bottom, -90 and -270
    // answer 1. Results: 0; 1 for a kind or sample order the turn does not handle;
    // 2 for a page that cannot be described turned; 3 when memory runs out. On
    // failure img is left as it was.
    int32_t Rotate90x(CImg& img);

    // src turned into a new image that dst takes over; src is not changed.
    static int32_t Rotate90(CImg& dst, CImg& src);
    static int32_t Rotate270(CImg& dst, CImg& src);
    // Half turn of img: colour pages in pixel order in place, others through a new image.
    static int32_t Rotate180(CImg& img);
    // src mirrored top to bottom into dst, rows not reversed; 8-bit pixel order only.
    static int32_t Rotate180Backside(CImg& dst, CImg& src);

    const tagROTATE90XINFO& Info() const { return m_info; }

private:
    tagROTATE90XINFO m_info{kRotate90xInfoSize, 0};
};

}  // namespace Vum::Rastro
