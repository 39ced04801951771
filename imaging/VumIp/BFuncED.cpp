// Error-diffusion binarisation (method 1) and the older one-dimensional form.
#include <algorithm>
#include <cstring>
#include <new>

#include "VumIp/BFuncLine.h"
#include "core/Alloc.h"

using namespace Vum;
using namespace Vum::Rastro;

// Thresholds gray lines while passing the error of each black or white decision on to nearby
// pixels. Start sizes the buffers and clears them at a page start; Line adds the stored errors to
// the samples, decides from left to right and spreads each error to the next two pixels and the
// line below. The entries at m_pNext carry that share between calls, so lines must come in page
// order. CBFuncEDOld keeps its error within one line.
CBFuncED::CBFuncED() {
    Reserve(200);
}

// Next-line entries: two guards, the pixels, two guards; working entries: the
// pixels and two guards. Entries of the old pixels carry over.
void CBFuncED::Reserve(int32_t pixels) {
    if (pixels <= m_lCapacity && m_pBuffers) {
        return;
    }
    if (detail::allocationShouldFail()) {
        throw std::bad_alloc();
    }
    const size_t nextEntries = size_t(pixels) + 4;
    auto buffers = std::make_unique<int32_t[]>(nextEntries + size_t(pixels) + 2);
    if (m_pBuffers) {
        // Only the next-line entries are copied, guards included, as Line refills the working
        // entries from the samples.
        std::copy_n(m_pBuffers.get(), size_t(m_lCapacity) + 4, buffers.get());
    }
    m_pBuffers = std::move(buffers);
    m_pNext = m_pBuffers.get() + 2;
    m_pCur = m_pBuffers.get() + nextEntries;
    m_lCapacity = pixels;
}

int CBFuncED::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    Reserve(std::max({dst->lWidth, src->lWidth, 0}));
    if (info->lLine == 0) {
        // The count covers both parts of the block and depends on m_lCapacity, so Reserve has to
        // run first.
        std::fill_n(m_pBuffers.get(), 2 * size_t(m_lCapacity) + 6, 0);
    }
    return CBFunc::Start(dst, src, info);
}

void CBFuncED::Line() {
    if (m_lWidth > m_lCapacity) {  // a line without Start (BinalizeLineEx)
        Reserve(m_lWidth);
    }
    int32_t* next = m_pNext;
    int32_t* cur = m_pCur;
    const uint8_t* s = m_pSrc;
    uint8_t* d = m_pDst;
    const int32_t width = m_lWidth;
    const int32_t slice = m_lSlice;
    for (int32_t x = 0; x < width; ++x) {
        cur[x] = s[x] + next[x];
    }
    std::memset(d, 0, size_t(m_lDstSync));
    for (int32_t x = 0; x < width; ++x) {
        const int32_t v = cur[x];
        int32_t e = v - 255;
        if (v <= slice) {  // equal to the slice is black here
            d[x >> 3] |= bBitMask[x & 7];
            e = v;
        }
        // With v = 100 at slice 128, e is 100, q is 25 and h is 12: 25 goes right and below, 12 to
        // four further entries, 98 in all. Errors smaller than 4 in magnitude are dropped.
        const int32_t q = e / 4;
        if (q == 0) {
            continue;
        }
        cur[x + 1] += q;
        next[x] = q;  // replaces what the previous pixel added there
        if (const int32_t h = q / 2; h != 0) {
            cur[x + 2] += h;
            next[x - 2] += h;
            next[x - 1] += h;
            next[x + 1] += h;
        }
    }
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_lLine;
}

void CBFuncEDOld::Line() {
    const uint8_t* s = m_pSrc;
    uint8_t* d = m_pDst;
    m_lError = 0;
    for (int32_t x = 0; x < m_lWidth; ++x) {
        const int32_t v = s[x] + m_lError;
        if (v <= m_lSlice) {
            d[x >> 3] |= bBitMask[x & 7];
            m_lError = v;
        } else {
            m_lError = v - 255;
        }
    }
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_lLine;
}
