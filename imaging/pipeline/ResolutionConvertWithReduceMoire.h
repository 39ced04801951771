// CResolutionConvertWithReduceMoire: resolution conversion through the algorithm
// library's moire-reducing filter (ReduceMoire) in place of the plain conversion. The
// step turns the conversion record into the filter's record, drives the filter's
// phases over a whole page or over the bands of one, and moves what the filter wrote
// into the image. The filter's work object lives in the record from setInfo to the
// release after the page (or its last band), the next setInfo or the destructor.
#pragma once

#include <cstdint>
#include <vector>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/ResolutionAnalysis.h"
#include "pipeline/ResolutionConvertNormal.h"

namespace Vum::Rastro {

class CResolutionConvertWithReduceMoire : public CIPBase {
public:
    explicit CResolutionConvertWithReduceMoire(ReduceMoireProc reduceMoire = libraryReduceMoire());
    ~CResolutionConvertWithReduceMoire() override;
    CResolutionConvertWithReduceMoire(const CResolutionConvertWithReduceMoire&) = delete;
    CResolutionConvertWithReduceMoire& operator=(const CResolutionConvertWithReduceMoire&) = delete;

    const char* getName() const override { return "ResolutionConvert"; }
    // The whole page (phase 5), then the work object is released.
    int32_t IP(CImg& img) override;
    // First band (phase 1) and further bands (phase 2). A band may come out shorter
    // than it went in, or empty.
    int32_t IPFirst(CImg& img) override;
    int32_t IPMiddle(CImg& img) override;
    // The last band (phase 2), then the lines the filter still needs to finish the
    // page (phase 3), appended below the band; then the work object is released.
    int32_t IPLast(CImg& img) override;
    // info is a tagRESOLUTIONCONVERTINFO*: 2 when null or not 36 bytes (the previous
    // work object then stays); otherwise the previous work object is released, the
    // filter's record built and the filter's work object made: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // One filter phase on img: 0 (also for an image without pixels, and unchanged when
    // the output resolutions are the image's); 1 for an image that is not 8-bit gray
    // or pixel colour; 2 for a width other than the record's input width, an output
    // image that cannot be described or a failure of the filter; 3 when memory runs
    // out; 4 when the filter answers a sequence failure or a result that cannot be
    // described. On failure img is left as it was.
    int32_t ResolutionConvertWithReduceMoire(CImg& img);
    // Releases the filter's work object (phase 4).
    void deleteHandle();

    const tagREDUCEMOIREFILTERINFO& Info() const { return m_info; }

private:
    void keepFormat(const CImg& img);
    // Keeps the band's last row before the filter overwrites the band.
    void keepLastRow(const CImg& img);
    int32_t runBand(CImg& img, int32_t phase);

    tagREDUCEMOIREFILTERINFO m_info;
    int32_t m_lSpp;
    int32_t m_lBps;
    ReduceMoireProc m_reduceMoire;
    std::vector<uint8_t> m_lastRow;  // the last input row seen on this page
};

}  // namespace Vum::Rastro
