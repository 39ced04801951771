// The offset cut: in a duplex scan the front and back sensors sit at different
// places along the paper path, so one side's lines arrive a fixed number of lines
// after the other's. CCutOffset removes that shift band by band: on one side it
// drops the page's first lines, on the other it ends the page after a length.
//
//   CFeedOffset   the sensor offset in micrometres and its length in lines
//   CCutOffset    the step; it counts lines across the bands of a page
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/BandwiseStep.h"

namespace Vum::Rastro::ZTQ417 {

// The feed offset of a filter object: micrometres, 8670 until set.
class CFeedOffset {
public:
    static constexpr int32_t kDefault = 8670;

    void setOffset(int32_t micrometres) { m_lOffset = micrometres; }
    int32_t offset() const { return m_lOffset; }
    // The offset in lines at `resolution` dpi: resolution x offset / 25400, the
    // product first, truncated toward zero.
    int32_t getOffset(int32_t resolution) const { return toLines(m_lOffset, resolution); }

    static int32_t toLines(int32_t micrometres, int32_t resolution);

private:
    int32_t m_lOffset = kDefault;
};

// The step's settings.
struct tagCUTOFFSETINFO {
    uint32_t ulSize;  // kCutOffsetInfoSize
    int32_t lOffset;  // sensor offset in lines, signed
    int32_t lSide;    // 0 front, 1 back
    int32_t lLength;  // lines kept on the side that is cut at the bottom
};
constexpr uint32_t kCutOffsetInfoSize = 16;
static_assert(sizeof(tagCUTOFFSETINFO) == kCutOffsetInfoSize);

class CCutOffset : public CBandwiseStep<> {
public:
    const char* getName() const override { return "CutOffset"; }
    // A new page: 2 for a null record or a size other than 16; otherwise the record
    // is taken and both line counters start again at 0.
    int32_t setInfo(CImg& img, void* info) override;

    // Offset 0 leaves the band. The top cut runs for a negative offset on the front
    // or a positive one on the back, the bottom cut otherwise.
    int32_t CutOffset(CImg& img);
    // Drops the page's first |offset| lines.
    int32_t CutTopOffSet(CImg& img);
    // Keeps the page's first `length` lines.
    int32_t CutBottomOffSet(CImg& img);
    // Keeps lines [start, start + count) of img; 2 for lines outside the image.
    static int32_t CutOutHorizontal(CImg& img, int32_t start, int32_t count);

    const tagCUTOFFSETINFO& info() const { return m_info; }

protected:
    int32_t run(CImg& img) override { return CutOffset(img); }

private:
    tagCUTOFFSETINFO m_info{};
    int64_t m_lTopLines = 0;     // lines the top cut has seen
    int64_t m_lBottomLines = 0;  // lines the bottom cut has kept (and seen past the length)
};

}  // namespace Vum::Rastro::ZTQ417
