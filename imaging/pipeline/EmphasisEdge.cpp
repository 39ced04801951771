// The edge emphasis step (see EmphasisEdge.h).
#include "pipeline/EmphasisEdge.h"

#include <cstring>

#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

// Runs an edge kernel from the algorithm library over a page, either whole or band by band.
// setInfo has to come first, since it stores the settings and creates the kernel in m_edge, the
// record that every later library call shares. Its lLine tells the band methods whether a page is
// already under way. The first band may come back shorter than it went in; m_saved then remembers
// how many lines are held, and finish makes room for them ahead of the last band before it
// releases the kernel.
CEmphasisEdge::CEmphasisEdge() : m_info{}, m_edge{}, m_saved{} {
    m_info.ulSize = kInfoSize;
}

CEmphasisEdge::~CEmphasisEdge() {
    releaseHandle();
}

// A handle of 0 means no kernel, so a second call does nothing; finish, a new setInfo and the
// destructor can each call this in any order.
void CEmphasisEdge::releaseHandle() {
    if (m_edge.hEdgeFunc != 0) {
        ReleaseEdgeFuncHandle(&m_edge);
    }
    m_edge.hEdgeFunc = 0;
}

int32_t CEmphasisEdge::setInfo(CImg& img, void* info) {
    const auto* settings = static_cast<const tagEMPHASISEDGESTEPINFO*>(info);
    if (settings == nullptr || settings->ulSize != kInfoSize) {
        return RTN_PAR;
    }
    m_info = *settings;
    // Clears the held-line count and the running line, so nothing of an earlier page reaches the
    // next one.
    m_saved = Vum::tagIMAGEINFO{};
    m_edge.lLine = 0;
    if (m_info.lEdgeCode == 0) {
        return RTN_PAR;
    }
    try {
        return createEmphasisEdgeHandle(*static_cast<Vum::tagIMAGEINFO*>(img));
    } catch (...) {
        return RTN_RES;
    }
}

int32_t CEmphasisEdge::createEmphasisEdgeHandle(const Vum::tagIMAGEINFO& img) {
    releaseHandle();
    tagEDGEINFO record{};
    record.ulSize = m_info.bUseParameter != 0 ? kEdgeInfoParameterSize : kEdgeInfoHandleSize;
    record.lMode = m_info.lEdgeCode;
    record.lLine = 0;
    // On the way in, hEdgeFunc carries the kind of image, here the samples per pixel with negative
    // counts taken as 0, rather than a handle.
    record.hEdgeFunc = static_cast<uintptr_t>(img.lSpp > 0 ? img.lSpp : 0);
    record.bUseParameter = m_info.bUseParameter;
    if (m_info.bUseParameter != 0) {
        record.lHighLevel = m_info.lParameter[0];
        record.lHighMul = m_info.lParameter[1];
        record.lHighDiv = m_info.lParameter[2];
        record.lLowLevel = m_info.lParameter[3];
        record.lLowMul = m_info.lParameter[4];
        record.lLowDiv = m_info.lParameter[5];
    }
    // Pixel-order colour needs its own kernel kind and code: edge code 5, for example, is passed
    // on as 517.
    if (img.lSpp == 3 && img.ulRGBOrder == Vum::PIXEL_ORDER) {
        record.hEdgeFunc = kEdgeKindInterleaved;
        record.lMode += kInterleavedCodeOffset;
    }
    CreateEdgeFuncHandle(&record);
    m_edge = record;
    return RTN_OK;
}

int32_t CEmphasisEdge::IP(CImg& img) {
    if (img.isNull()) {
        return RTN_OK;
    }
    Vum::tagIMAGEINFO* page = img;
    tagVUMIMAGEINFO src = *page;
    tagVUMIMAGEINFO dst = *page;
    const int rc = EdgeFuncEx(&dst, &src, &m_edge);
    m_saved.lHeight = 0;
    return rc == 0 ? RTN_OK : RTN_PAR;
}

int32_t CEmphasisEdge::IPFirst(CImg& img) {
    return start(img);
}

// While lLine is still 0 no band has started the page, so this band is treated as the first.
int32_t CEmphasisEdge::IPMiddle(CImg& img) {
    if (m_edge.lLine == 0) {
        return start(img);
    }
    Vum::tagIMAGEINFO* band = img;
    tagVUMIMAGEINFO src = *band;
    tagVUMIMAGEINFO dst = *band;
    return EdgeFuncContEx(&dst, &src, &m_edge) == 0 ? RTN_OK : RTN_PAR;
}

int32_t CEmphasisEdge::IPLast(CImg& img) {
    if (m_edge.lLine == 0) {
        return IP(img);
    }
    return finish(img);
}

int32_t CEmphasisEdge::start(CImg& img) {
    Vum::tagIMAGEINFO* band = img;
    // Both descriptions point at the band's own pixels, so the library writes in place and reports
    // the lines it finished through out.lHeight.
    tagVUMIMAGEINFO src = *band;
    tagVUMIMAGEINFO out = *band;
    if (EdgeFuncStartEx(&out, &src, &m_edge) != 0) {
        return RTN_PAR;
    }
    const int32_t produced = out.lHeight;
    if (produced == band->lHeight) {
        m_saved.lHeight = 0;
        return RTN_OK;
    }
    // Keeps only the description; the pixel pointer is cleared because the pixels stay with img. A
    // band of 100 lines with 98 produced leaves lHeight at 2.
    m_saved = *band;
    m_saved.lpImage = nullptr;
    m_saved.lHeight = band->lHeight - produced;
    if (produced < 1) {
        // Every line is held: the band goes on without pixels.
        img.deleteImg();
        return RTN_OK;
    }
    CImg first;
    const int32_t made = makeStepImage(first, *band, band->lWidth, produced, band->lSync, band->lXResolution,
                                       band->lYResolution);
    if (made != RTN_OK) {
        return made;
    }
    Vum::tagIMAGEINFO* lines = first;
    // The finished lines stand at the top of the band, and the new image has the same line length,
    // so one copy moves them all.
    std::memcpy(lines->lpImage, band->lpImage, lines->tImageSize);
    img.attachImg(first);
    return RTN_OK;
}

int32_t CEmphasisEdge::finish(CImg& img) {
    Vum::tagIMAGEINFO* band = img;
    const bool empty = img.isNull();
    tagVUMIMAGEINFO src = *band;
    // Held lines make the result taller than the band, so it cannot be written in place: 2 held
    // lines and a band of 50 need 52. Without a kernel only the held lines are counted.
    if (m_saved.lHeight != 0) {
        // The held lines come out first, then the band's: a new image for both.
        const int64_t height = int64_t{m_saved.lHeight} + (m_edge.hEdgeFunc != 0 ? band->lHeight : 0);
        CImg out;
        const int32_t made = makeStepImage(out, m_saved, m_saved.lWidth, height, m_saved.lSync,
                                           m_saved.lXResolution, m_saved.lYResolution);
        if (made != RTN_OK) {
            return made;
        }
        if (EdgeFuncFinishEx(out, empty ? nullptr : &src, &m_edge) != 0) {
            return RTN_PAR;
        }
        img.attachImg(out);
    } else if (!empty) {
        tagVUMIMAGEINFO dst = *band;
        if (EdgeFuncFinishEx(&dst, &src, &m_edge) != 0) {
            return RTN_PAR;
        }
    }
    releaseHandle();
    return RTN_OK;
}

}  // namespace Vum::Rastro
