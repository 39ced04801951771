/*
 * Counts 8-bit samples into 256 bins, finds two peaks in them, and copies one colour element out
 * of a 24-bit image. The forms of Add all end in the one that takes a run of bytes, which raises
 * the bins and the running total. GetHistogram lends the caller's counts to a temporary CHist and
 * then sums the bins itself. Peaks are worked out on the first query and then kept, so samples
 * should be added before asking for them.
 */
#include "VumIp/Hist.h"

#include <new>

#include "core/Alloc.h"
#include "core/VumAssert.h"

CHist::CHist(uint32_t* table, uint32_t total) : m_pCount(table), m_ulTotal(total) {
    // Bit 0 of m_ulOwn is set only when the allocation succeeds, so Init and the destructor leave
    // a borrowed or missing table alone.
    if (m_pCount == nullptr && !Vum::Rastro::detail::allocationShouldFail()) {
        m_pCount = new (std::nothrow) uint32_t[256]();
        m_ulOwn = m_pCount != nullptr ? 1 : 0;
    }
}

CHist::~CHist() {
    if ((m_ulOwn & 1) != 0) {
        delete[] m_pCount;
    }
}

// Only the bins are cleared; the total and any peaks already found stay.
void CHist::Init() {
    if ((m_ulOwn & 1) != 0) {
        for (int i = 0; i < 256; ++i) {
            m_pCount[i] = 0;
        }
    }
}

uint32_t CHist::Add(const uint8_t* p, size_t n) {
    if (m_pCount != nullptr && p != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            ++m_pCount[p[i]];
        }
    }
    // The total grows by n even without a table or samples, and wraps at 2^32.
    m_ulTotal += uint32_t(n);
    return m_ulTotal;
}

uint32_t CHist::Add(const uint8_t* first, int32_t width, int32_t height, int32_t sync) {
    if (width <= 0 || height <= 0) {
        return m_ulTotal;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Lines start sync bytes apart and only width bytes of each are counted, which leaves out
        // the padding. A null start is passed on as null, so no address is formed from it.
        Add(first != nullptr ? first + int64_t{y} * sync : nullptr, size_t(width));
    }
    return m_ulTotal;
}

uint32_t CHist::Add(const tagVUMIMAGEINFO* img) {
    // This takes lWidth bytes per line whatever the sample count; GetHistogram scales the size for
    // colour itself.
    return Add(img->lpImage, img->lWidth, img->lHeight, img->lSync);
}

void CHist::findPeaks() {
    m_bPeaks = 1;
    if (m_pCount == nullptr) {
        m_lPeak1 = m_lPeak2 = 0;
        return;
    }
    double weighted = 0;
    double samples = 0;
    for (int i = 0; i < 256; ++i) {
        weighted += double(i) * double(m_pCount[i]);
        samples += double(m_pCount[i]);
    }
    // The split lies just above the mean, between 1 and 256. Equal counts at 50 and 200 give mean
    // 125 and m = 126, so the peaks are 50 and 200.
    const int32_t m = int32_t(samples > 0 ? weighted / samples : 0.0) + 1;
    auto highest = [this](int32_t from, int32_t to) {
        int32_t best = from;
        for (int32_t i = from + 1; i < to; ++i) {
            // The strict comparison lets the lowest value win a tie; a range of empty bins answers
            // its first value.
            if (m_pCount[i] > m_pCount[best]) {
                best = i;
            }
        }
        return best;
    };
    m_lPeak1 = highest(0, m);
    // When all samples are 255, m is 256 and the upper part is empty; the second peak is then 256,
    // which is not a valid table index.
    m_lPeak2 = m < 256 ? highest(m, 256) : 256;
}

void CHist::GetPeek(int32_t* first, int32_t* second) {
    if (m_bPeaks == 0) {
        findPeaks();
    }
    if (first != nullptr) {
        *first = m_lPeak1;
    }
    if (second != nullptr) {
        *second = m_lPeak2;
    }
}

int32_t CHist::Peek1() {
    int32_t p = 0;
    GetPeek(&p, nullptr);
    return p;
}

int32_t CHist::Peek2() {
    int32_t p = 0;
    GetPeek(nullptr, &p);
    return p;
}

uint32_t CHist::GetColorNum() const {
    uint32_t n = 0;
    if (m_pCount != nullptr) {
        for (int i = 0; i < 256; ++i) {
            n += m_pCount[i] != 0 ? 1 : 0;
        }
    }
    return n;
}

uint32_t GetHistogram(tagVUMIMAGEINFO* img, tagHISTOGRAM_INFO* info) {
    IpSetLastError(0);
    if (info == nullptr) {
        return 0;
    }
    CHist hist(info->ulCount, info->ulTotal);
    if (img != nullptr && img->lpImage != nullptr && img->lBps == 8 && img->lWidth > 0 && img->lHeight > 0) {
        // Line by line covers the whole-buffer case too: the buffer holds exactly
        // the image's lines then.
        if (img->lSpp == 1) {
            hist.Add(img->lpImage, img->lWidth, img->lHeight, img->lSync);
        } else if (img->lSpp == 3 && img->dwRGBOrder == Vum::LINE_ORDER) {
            // Line order stores three lines of lWidth samples per image line, pixel order one line
            // of 3 * lWidth.
            hist.Add(img->lpImage, img->lWidth, 3 * img->lHeight, img->lSync);
        } else if (img->lSpp == 3) {
            hist.Add(img->lpImage, 3 * img->lWidth, img->lHeight, img->lSync);
        }
    }
    // Summing the bins replaces the total passed in, and does so even when the image added
    // nothing.
    uint32_t total = 0;
    for (uint32_t c : info->ulCount) {
        total += c;
    }
    info->ulTotal = total;
    return total;
}

void CExtractRGBElementFromColor::Rect(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, int channel) {
    if (channel < 0 || channel > 2) {
        return;
    }
    VUM_ASSERT(src->lHeight == dst->lHeight);
    VUM_ASSERT(src->lWidth == dst->lWidth);
    const bool lineOrder = src->dwRGBOrder == Vum::LINE_ORDER;
    const int64_t srcStride = lineOrder ? int64_t{src->lSync} * 3 : src->lSync;
    for (int32_t y = 0; y < src->lHeight; ++y) {
        const uint8_t* s = src->lpImage + y * srcStride;
        uint8_t* d = dst->lpImage + int64_t{y} * dst->lSync;
        if (lineOrder) {
            // One plane line per element: the element's own line.
            s += int64_t{channel} * src->lSync;
            for (int32_t x = 0; x < src->lWidth; ++x) {
                d[x] = s[x];
            }
        } else {
            for (int32_t x = 0; x < src->lWidth; ++x) {
                d[x] = s[3 * x + channel];
            }
        }
    }
}
