#include "VumIp/ReduceMoire.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct MaskEntry {
    int16_t coef[10];
    int32_t taps;
    int32_t gain;
};

constexpr MaskEntry g_tbl[9] = {
    {{8, 11, 15, 18, 21, 18, 15, 11, 8}, 9, 131},
    {{8, 17, 25, 28, 25, 17, 8}, 7, 128},
    {{15, 30, 37, 30, 15}, 5, 129},
    {{15, 30, 37, 30, 15}, 5, 129},
    {{32, 64, 32}, 3, 128},
    {{-4, 15, 35, 53, 59, 53, 35, 15, -4}, 9, 64},
    {{-15, 22, 73, 96, 73, 22, -15}, 7, 64},
    {{31, 61, 73, 61, 31}, 5, 64},
    {{31, 61, 73, 61, 31}, 5, 64},
};

uint8_t clampByte(int64_t value, int32_t gain) {
    return static_cast<uint8_t>(std::clamp<int64_t>(value * gain / 16384, 0, 255));
}

}  // namespace

int32_t getIndex(int32_t target, int32_t source) {
    static constexpr int32_t targets[] = {100, 150, 200, 240, 300};
    for (int32_t i = 0; i < 5; ++i) {
        if (targets[i] == target) {
            if (source == 600) {
                return i;
            }
            if (source == 300 && i < 4) {
                return 5 + i;
            }
        }
    }
    throw int32_t{kReduceMoireBadPair};
}

int32_t MakeSpreadCountTable(std::vector<uint16_t>& table, int32_t out, int32_t in) {
    if (in < 1 || out < 1) {
        throw int32_t{kReduceMoireNoMemory};
    }
    table.assign(size_t(in), 0);
    if (in > out) {
        const int64_t d = int64_t{in} - out;
        int64_t acc = 0, s = 0;
        for (int32_t i = 0; i < in; ++i) {
            acc += out - 1;
            if (d <= acc - s) {
                s += in - 1;
                ++table[size_t(i)];
            }
        }
        if (in >= 2 * int64_t{out}) {
            ++table[size_t(in) - 1];
        }
    } else if (out > in) {
        const int64_t d = int64_t{out} - in;
        int64_t acc = 0, s = 0;
        size_t j = 0;
        for (int32_t i = 0; i < out; ++i) {
            acc += in - 1;
            ++table[std::min(j, table.size() - 1)];
            if (d <= acc - s) {
                s += out - 1;
                ++j;
            }
        }
    } else {
        std::fill(table.begin(), table.end(), uint16_t{1});
    }
    int32_t sum = 0;
    for (uint16_t v : table) {
        sum += v;
    }
    return sum;
}

class CVumReduceMoire {
public:
    void init(const tagREDUCEMOIREFILTERINFO* info) {
        if (info->lMaskType == 1) {
            if (info->pMask == nullptr || info->lMaskTaps < 1) {
                throw int32_t{kReduceMoireNoMemory};
            }
            m_mask.assign(info->pMask, info->pMask + info->lMaskTaps);
            m_gain = info->lMaskGain;
        } else {
            const MaskEntry& e = g_tbl[getIndex(info->lDstXResolution, info->lSrcXResolution)];
            m_mask.assign(e.coef, e.coef + e.taps);
            m_gain = e.gain;
        }
        // Only reductions: the output never holds more than its source.
        if (info->lDstWidth < 1 || info->lDstHeight < 1 || info->lDstWidth > info->lSrcWidth ||
            info->lDstHeight > info->lSrcHeight) {
            throw int32_t{kReduceMoireBadRecord};
        }
        m_taps = static_cast<int32_t>(m_mask.size());
        m_k = m_taps / 2;
        m_dstWidth = info->lDstWidth;
        m_dstHeight = info->lDstHeight;
        MakeSpreadCountTable(m_xTable, info->lDstWidth, info->lSrcWidth);
        MakeSpreadCountTable(m_yTable, info->lDstHeight, info->lSrcHeight);
    }

    // Runs one band (possibly empty); finish pads the bottom and drains the window.
    void band(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, bool finish) {
        if (!IsByteImage(dst) || dst->lWidth != m_dstWidth ||
            (src != nullptr && src->lHeight > 0 &&
             (!IsByteImage(src) || src->lWidth != int32_t(m_xTable.size()) || src->lSpp != dst->lSpp))) {
            throw int32_t{kReduceMoireBadRecord};
        }
        if (m_spp == 0) {
            m_spp = dst->lSpp;
            m_lineBytes = size_t(m_dstWidth) * size_t(m_spp);
            m_window.assign(size_t(m_taps) * m_lineBytes, 0);
            m_line.assign(m_lineBytes, 0);
            m_work.assign((m_xTable.size() + 2 * size_t(m_k)) * size_t(m_spp), 0);
        } else if (dst->lSpp != m_spp) {
            throw int32_t{kReduceMoireBadRecord};
        }
        m_dst = dst;
        m_capacity =
            std::min<int64_t>(dst->lHeight, dst->lSync > 0 ? int64_t{dst->tImageSize} / dst->lSync : 0);
        m_written = 0;
        const int32_t lines = src != nullptr ? src->lHeight : 0;
        for (int32_t y = 0; y < lines; ++y) {
            filterH(src->lpImage + int64_t{y} * src->lSync);
            push(m_line.data());
        }
        if (finish && m_filled > 0) {
            const std::vector<uint8_t> last(m_window.end() - std::ptrdiff_t(m_lineBytes), m_window.end());
            while (m_next < m_yTable.size()) {
                push(last.data());
            }
        }
        dst->lHeight = static_cast<int32_t>(m_written);
    }

    int32_t held() const { return m_taps - 1 - m_k; }

private:
    void filterH(const uint8_t* row) {
        const size_t spp = size_t(m_spp);
        const size_t k = size_t(m_k);
        const size_t w = m_xTable.size();
        for (size_t i = 0; i < k; ++i) {
            std::memcpy(&m_work[i * spp], row, spp);
            std::memcpy(&m_work[(k + w + i) * spp], row + (w - 1) * spp, spp);
        }
        std::memcpy(&m_work[k * spp], row, w * spp);
        uint8_t* out = m_line.data();
        uint8_t* const end = out + m_lineBytes;
        for (size_t x = 0; x < w && out < end; ++x) {
            if (m_xTable[x] == 0) {
                continue;
            }
            for (size_t j = 0; j < spp; ++j) {
                int64_t v = 0;
                for (int32_t i = 0; i < m_taps; ++i) {
                    v += int64_t{m_mask[size_t(i)]} * m_work[(x + size_t(i)) * spp + j];
                }
                *out++ = clampByte(v, m_gain);
            }
        }
    }

    // Adds a line below the window; once the window is full, its middle row is the
    // next source line, which is written out when the y table keeps it.
    void push(const uint8_t* line) {
        const size_t n = m_lineBytes;
        if (m_filled == 0) {
            // The top of the page repeats the first line above it.
            for (int32_t r = 0; r < m_k; ++r) {
                std::memcpy(&m_window[size_t(r + m_taps - m_k) * n], line, n);
            }
            m_filled = m_k;
        }
        std::memmove(m_window.data(), m_window.data() + n, size_t(m_taps - 1) * n);
        std::memcpy(&m_window[size_t(m_taps - 1) * n], line, n);
        if (++m_filled < m_taps) {
            return;
        }
        m_filled = m_taps;
        if (m_next < m_yTable.size()) {
            if (m_yTable[m_next] != 0 && m_written < m_capacity && m_total < m_dstHeight) {
                uint8_t* out = m_dst->lpImage + m_written * m_dst->lSync;
                for (size_t b = 0; b < n; ++b) {
                    int64_t v = 0;
                    for (int32_t i = 0; i < m_taps; ++i) {
                        v += int64_t{m_mask[size_t(i)]} * m_window[size_t(i) * n + b];
                    }
                    out[b] = clampByte(v, m_gain);
                }
                ++m_written;
                ++m_total;
            }
            ++m_next;
        }
    }

    std::vector<int16_t> m_mask;
    int32_t m_gain = 0, m_taps = 0, m_k = 0;
    int32_t m_dstWidth = 0, m_dstHeight = 0;
    std::vector<uint16_t> m_xTable, m_yTable;
    int32_t m_spp = 0;
    size_t m_lineBytes = 0;
    std::vector<uint8_t> m_window, m_line, m_work;
    int32_t m_filled = 0;
    size_t m_next = 0;
    int64_t m_total = 0;
    tagVUMIMAGEINFO* m_dst = nullptr;
    int64_t m_capacity = 0, m_written = 0;
};

int32_t ReduceMoire(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    if (info == nullptr) {
        return kReduceMoireBadPair;
    }
    if (info->ulSize != kReduceMoireFilterInfoSize || info->lPhase < 0 || info->lPhase > kReduceMoirePage) {
        return kReduceMoireBadRecord;
    }
    auto* obj = static_cast<CVumReduceMoire*>(info->hReduceMoire);
    if (info->lPhase == kReduceMoireRelease) {
        delete obj;
        info->hReduceMoire = nullptr;
        return 0;
    }
    if (info->lPhase == kReduceMoireCreate) {
        if (obj != nullptr) {
            delete obj;
            info->hReduceMoire = nullptr;
        }
        try {
            auto made = std::make_unique<CVumReduceMoire>();
            made->init(info);
            info->hReduceMoire = made.release();
            return 0;
        } catch (int32_t code) {
            return code;
        } catch (const std::bad_alloc&) {
            return kReduceMoireNoMemory;
        }
    }
    // Every later phase needs a work object: a refused create leaves none.
    if (obj == nullptr || dst == nullptr || src == nullptr) {
        return kReduceMoireBadRecord;
    }
    if (info->lPhase != kReduceMoireLast && (src->lpImage == nullptr || dst->lpImage == nullptr)) {
        return kReduceMoireBadRecord;
    }
    try {
        switch (info->lPhase) {
            case kReduceMoireFirst:
                obj->band(dst, src, false);
                info->lRestLines = obj->held();
                break;
            case kReduceMoireNext:
                obj->band(dst, src, false);
                break;
            case kReduceMoireLast:
                obj->band(dst, src->lpImage != nullptr ? src : nullptr, true);
                break;
            default:  // whole page
                obj->band(dst, src, true);
                info->lRestLines = 0;
                break;
        }
        return 0;
    } catch (int32_t code) {
        delete obj;
        info->hReduceMoire = nullptr;
        return code;
    } catch (const std::bad_alloc&) {
        delete obj;
        info->hReduceMoire = nullptr;
        return kReduceMoireNoMemory;
    }
}
