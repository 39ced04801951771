// Local-median binarisation (method 5): from page line 8 a pixel is black when it is
// darker than the median of the 9 x 9 window over the eight previous page lines and
// its own. The median slides along the line in a running histogram.
#include <algorithm>
#include <cstring>

#include "VumIp/BFuncLine.h"
#include "core/Alloc.h"
#include "core/StatusCodes.h"

using namespace Vum;
using namespace Vum::Rastro;

namespace {

constexpr int32_t kHistoryLines = 8;
constexpr int32_t kWindow = 9;
constexpr uint32_t kMedianRank = 40;  // 0-based rank of the median of 81 values
constexpr uint32_t kConstructedHistory = 400;

}  // namespace

CBFuncMedian::CBFuncMedian() {
    m_pHistory = detail::allocZeroed(kConstructedHistory);
    if (m_pHistory != nullptr) {
        m_ulHistorySize = kConstructedHistory;
        m_lHistorySync = kConstructedHistory / kHistoryLines;
    }
}

CBFuncMedian::~CBFuncMedian() {
    delete[] m_pHistory;
}

// A zeroed history of slots lineBytes apart; with keep, the old slots are carried
// over. Without memory the method runs the plain threshold until the next page.
void CBFuncMedian::ReplaceHistory(int64_t lineBytes, bool keep) {
    uint8_t* history = detail::allocZeroed(size_t(lineBytes) * kHistoryLines);
    if (history != nullptr && keep && m_pHistory != nullptr) {
        const auto kept = size_t(std::min(lineBytes, m_lHistorySync));
        for (int32_t k = 0; k < kHistoryLines; ++k) {
            std::memcpy(history + k * lineBytes, m_pHistory + k * m_lHistorySync, kept);
        }
    }
    delete[] m_pHistory;
    m_pHistory = history;
    m_ulHistorySize = history != nullptr ? uint32_t(lineBytes * kHistoryLines) : 0;
    m_lHistorySync = history != nullptr ? lineBytes : 0;
    if (history == nullptr) {
        IpSetLastError(kErrNotEnoughMemory);
    }
}

int CBFuncMedian::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    const int64_t lineBytes = std::max(src->lSync, 0);
    if (info->lLine == 0) {
        ReplaceHistory(lineBytes, false);
    } else if (m_pHistory != nullptr && lineBytes > m_lHistorySync) {
        ReplaceHistory(lineBytes, true);
    }
    return CBFunc::Start(dst, src, info);
}

void CBFuncMedian::Line() {
    const uint8_t* src = m_pSrc;
    const int32_t width = m_lWidth;
    uint8_t* slot =
        m_pHistory != nullptr ? m_pHistory + (uint32_t(m_lLine) % kHistoryLines) * m_lHistorySync : nullptr;
    const auto keepLine = [&] {
        if (slot != nullptr) {
            std::memcpy(slot, src, size_t(std::min<int64_t>(m_lSrcSync, m_lHistorySync)));
        }
    };
    if (m_lLine < kHistoryLines || slot == nullptr || width < kWindow || width > m_lHistorySync) {
        keepLine();
        CBFunc::Line();
        return;
    }

    const uint8_t* rows[kHistoryLines + 1];
    for (int32_t k = 0; k < kHistoryLines; ++k) {
        rows[k] = m_pHistory + k * m_lHistorySync;
    }
    rows[kHistoryLines] = src;

    // hist holds the window; m is its median and below the count of values under m.
    uint32_t hist[256] = {};
    for (const uint8_t* row : rows) {
        for (int32_t c = 0; c < kWindow; ++c) {
            ++hist[row[c]];
        }
    }
    int32_t m = 0;
    uint32_t below = 0;
    while (below + hist[m] <= kMedianRank) {
        below += hist[m++];
    }

    uint8_t* d = m_pDst;
    std::memset(d, 0, (size_t(width) + 7) / 8);
    const auto judge = [&](int32_t x) {
        if (m > src[x]) {
            d[x >> 3] |= bBitMask[x & 7];
        }
    };
    for (int32_t x = 0; x <= 4; ++x) {  // pixels 0 to 4 share the window of columns 0 to 8
        judge(x);
    }
    for (int32_t x = 5; x <= width - 5; ++x) {
        for (const uint8_t* row : rows) {
            const uint8_t out = row[x - 5];
            const uint8_t in = row[x + 4];
            --hist[out];
            ++hist[in];
            below = below - (out < m) + (in < m);
        }
        while (below > kMedianRank) {
            below -= hist[--m];
        }
        while (below + hist[m] <= kMedianRank) {
            below += hist[m++];
        }
        judge(x);
    }
    for (int32_t x = width - 4; x < width; ++x) {  // the last level serves the right edge
        judge(x);
    }

    keepLine();
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_lLine;
}
