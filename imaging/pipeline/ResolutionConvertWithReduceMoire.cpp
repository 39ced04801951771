// The moire-reducing resolution conversion step (see ResolutionConvertWithReduceMoire.h).
#include "pipeline/ResolutionConvertWithReduceMoire.h"

#include <algorithm>
#include <cstring>

#include "core/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

// Converts resolution by handing 8-bit pages or bands to a filter callback, which does the pixel
// work. One record, m_info, goes with every callback call, and its lPhase field says whether to
// create, process or release. Only setInfo and setInfoFirst send the create phase, while IP and
// IPLast end by releasing, so each page needs its own setup. For bands, the format and the latest
// bottom row are remembered so that IPLast can build extra lines and push out what the filter
// still holds.
CResolutionConvertWithReduceMoire::CResolutionConvertWithReduceMoire(ReduceMoireProc reduceMoire)
    : m_info{}, m_lSpp(0), m_lBps(0), m_reduceMoire(reduceMoire) {}

CResolutionConvertWithReduceMoire::~CResolutionConvertWithReduceMoire() {
    deleteHandle();
}

// Runs again from the destructor after IP or IPLast has already released, so the callback has to
// accept repeated release calls, also on a record that was never set up.
void CResolutionConvertWithReduceMoire::deleteHandle() {
    if (m_info.ulSize == 0) {
        m_info.ulSize = kReduceMoireFilterInfoSize;
    }
    m_info.lPhase = kReduceMoireRelease;
    m_reduceMoire(nullptr, nullptr, &m_info);
}

int32_t CResolutionConvertWithReduceMoire::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    const auto& record = *static_cast<const tagRESOLUTIONCONVERTINFO*>(info);
    if (record.ulSize != kResolutionConvertInfoSize) {
        return RTN_PAR;
    }
    // The release must come before the record is zeroed, because the filter is given this same
    // record to release from.
    deleteHandle();
    m_info = tagREDUCEMOIREFILTERINFO{};
    m_info.ulSize = kReduceMoireFilterInfoSize;
    m_info.lPhase = kReduceMoireCreate;
    m_info.lDstXResolution = record.lDstXResolution;
    m_info.lDstYResolution = record.lDstYResolution;
    m_info.lDstWidth = record.lDstWidth;
    m_info.lDstHeight = record.lDstHeight;
    m_info.lSrcXResolution = record.lSrcXResolution;
    m_info.lSrcYResolution = record.lSrcYResolution;
    m_info.lSrcWidth = record.lSrcWidth;
    m_info.lSrcHeight = record.lSrcHeight;
    m_lastRow.clear();
    // A pair the filter has no mask for shows at the first page or band phase.
    m_reduceMoire(nullptr, nullptr, &m_info);
    return RTN_OK;
}

int32_t CResolutionConvertWithReduceMoire::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

// Leaves the record alone: a second setInfo in mid-page would release the running filter and clear
// the kept row.
int32_t CResolutionConvertWithReduceMoire::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CResolutionConvertWithReduceMoire::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

void CResolutionConvertWithReduceMoire::keepFormat(const CImg& img) {
    const Vum::tagIMAGEINFO& i = *static_cast<const Vum::tagIMAGEINFO*>(img);
    m_lSpp = i.lSpp;
    m_lBps = i.lBps;
}

// Copies the whole stride of the bottom row. An empty band returns early and so leaves the row of
// an earlier band in place.
void CResolutionConvertWithReduceMoire::keepLastRow(const CImg& img) {
    const Vum::tagIMAGEINFO& i = *static_cast<const Vum::tagIMAGEINFO*>(img);
    if (i.lpImage == nullptr || i.lHeight < 1 || i.lSync < 1 || i.ulRGBOrder != PIXEL_ORDER) {
        return;
    }
    const uint8_t* row = i.lpImage + int64_t{i.lHeight - 1} * i.lSync;
    m_lastRow.assign(row, row + i.lSync);
}

int32_t CResolutionConvertWithReduceMoire::IP(CImg& img) {
    m_info.lPhase = kReduceMoirePage;
    keepFormat(img);
    const int32_t status = ResolutionConvertWithReduceMoire(img);
    deleteHandle();
    return status;
}

int32_t CResolutionConvertWithReduceMoire::runBand(CImg& img, int32_t phase) {
    m_info.lPhase = phase;
    // Has to precede the conversion, which replaces the pixels of img with the output rows.
    keepLastRow(img);
    return ResolutionConvertWithReduceMoire(img);
}

int32_t CResolutionConvertWithReduceMoire::IPFirst(CImg& img) {
    keepFormat(img);
    m_lastRow.clear();
    return runBand(img, kReduceMoireFirst);
}

int32_t CResolutionConvertWithReduceMoire::IPMiddle(CImg& img) {
    return runBand(img, kReduceMoireNext);
}

// The final band is first run as an ordinary next band; only the padding lines built afterwards go
// in under the last phase. Their output is appended below the rows that the band itself gave.
int32_t CResolutionConvertWithReduceMoire::IPLast(CImg& img) {
    if (const int32_t status = runBand(img, kReduceMoireNext); status != RTN_OK) {
        return status;
    }
    m_info.lPhase = kReduceMoireLast;
    CImg flush;
    // Read only after the band has run, since setInfo zeroes the count and nothing else here
    // writes it: the value comes from the filter. At 0, flush stays without pixels and the
    // conversion below returns RTN_OK without calling the filter.
    if (m_info.lRestLines != 0) {
        Vum::tagIMAGEINFO like{};
        like.lBps = m_lBps;
        like.lSpp = m_lSpp;
        like.ulRGBOrder = PIXEL_ORDER;
        if (const int32_t status = makeStepImage(flush, like, m_info.lSrcWidth, m_info.lRestLines,
                                                 m_info.lSrcXResolution, m_info.lSrcYResolution);
            status != RTN_OK) {
            deleteHandle();
            return status;
        }
        // The lines that push the page's end through the filter repeat the page's last
        // line, as the whole-page phase pads; black lines would darken the last rows.
        if (!m_lastRow.empty()) {
            Vum::tagIMAGEINFO& f = *static_cast<Vum::tagIMAGEINFO*>(flush);
            // The strides of the kept row and the new image may differ, so the shorter one limits
            // the copy.
            const size_t n = std::min(m_lastRow.size(), static_cast<size_t>(f.lSync));
            for (int32_t y = 0; y < f.lHeight; ++y) {
                std::memcpy(f.lpImage + int64_t{y} * f.lSync, m_lastRow.data(), n);
            }
        }
    }
    const int32_t status = ResolutionConvertWithReduceMoire(flush);
    deleteHandle();
    if (status == RTN_OK && !img.appendImg(flush)) {
        return RTN_RES;
    }
    return status;
}

int32_t CResolutionConvertWithReduceMoire::ResolutionConvertWithReduceMoire(CImg& img) {
    Vum::tagIMAGEINFO& src = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (src.lpImage == nullptr) {
        return RTN_OK;
    }
    if (src.lBps != 8 || (src.lSpp == 3 && src.ulRGBOrder != PIXEL_ORDER) ||
        (src.lSpp != 1 && src.lSpp != 3)) {
        return RTN_NOTSUPPORTED;
    }
    // Compares the image's own resolution with the target, before any size check, so a page
    // already at the target passes through untouched whatever its width.
    if (m_info.lDstXResolution == src.lXResolution && m_info.lDstYResolution == src.lYResolution) {
        return RTN_OK;
    }
    // The filter's tables are made for the record's input width and its output stops
    // at the work image's end; a wider band would be read past its tables.
    if (src.lWidth != m_info.lSrcWidth || m_info.lSrcHeight < 1 || src.lHeight < 0) {
        return RTN_PAR;
    }
    // Room for the lines the filter writes from this image.
    const int64_t height = int64_t{src.lHeight} * m_info.lDstHeight / m_info.lSrcHeight + 5;
    CImg work;
    if (const int32_t status = makeStepImage(work, src, m_info.lDstWidth, height, m_info.lDstXResolution,
                                             m_info.lDstYResolution);
        status != RTN_OK) {
        return status;
    }
    Vum::tagIMAGEINFO& w = *static_cast<Vum::tagIMAGEINFO*>(work);
    // Size and capacity are noted before the call because the filter gets w itself and may change
    // its header.
    const uint32_t workBytes = w.tImageSize;
    const int32_t capacity = w.lHeight;
    const int32_t answer = m_reduceMoire(&w, &src, &m_info);
    if (answer == kReduceMoireNoMemory) {
        return RTN_RES;
    }
    if (answer == kReduceMoireSequence) {
        return RTN_SEQ;
    }
    if (answer != 0) {
        return RTN_PAR;
    }
    Vum::tagIMAGEINFO result = w;
    result.lpImage = nullptr;
    // The height left in w counts as the rows produced, held within the rows allocated.
    result.lHeight = std::clamp(w.lHeight, 0, capacity);
    result.tImageSize = CImg::calcSize(result.lSync, result.lHeight, result.lSpp, result.ulRGBOrder);
    // A band may complete no row; it is then emptied and still counts as success.
    if (result.lHeight == 0) {
        img.deleteImg();
        return RTN_OK;
    }
    if (!CImg::checkInfo(result)) {
        return RTN_SEQ;
    }
    CImg out;
    if (!out.createImg(result) || out.isNull()) {
        return RTN_RES;
    }
    Vum::tagIMAGEINFO& o = *static_cast<Vum::tagIMAGEINFO*>(out);
    // The rows are copied into an image of the exact height, bounded by both buffers, and img
    // changes only once that copy is complete.
    std::memcpy(o.lpImage, w.lpImage, std::min(o.tImageSize, workBytes));
    img.attachImg(out);
    return RTN_OK;
}

}  // namespace Vum::Rastro
