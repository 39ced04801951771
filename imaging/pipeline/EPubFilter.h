// CEPubFilter, the black-and-white pattern filter step: the stroke-weight filter
// (CBinFilter2, VumIp/BinFilter.h) at the level the data source asks for, on whole
// 1-bit pages only; its controller collects the bands (mode 4). The record's
// ulLevel: bits 0..2 the level, 1 to 6; BINFILTER_SET_PIXELS (0x2000) thins set
// strokes instead of clear ones; other bits are not read.
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CEPubFilter : public CWholePageStep {
public:
    CEPubFilter();
    ~CEPubFilter() override = default;

    const char* getName() const override { return "EPubFilter"; }
    // The whole page, filtered in place: 0; 2 for a page that is not 1-bit with one
    // sample or a level without a table, 3 when memory runs out. A page without
    // pixels answers 0.
    int32_t IP(CImg& img) override;
    // info is a tagEPUBFILTERINFO*: 2, the settings kept as they were, when it is
    // null, its size is not 8 or its level has no table (0 and 7); else it is kept
    // and 0 returned. A first band's hand-over is the same; later bands take none.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    const tagEPUBFILTERINFO& Info() const { return m_info; }

private:
    tagEPUBFILTERINFO m_info;
};

}  // namespace Vum::Rastro
