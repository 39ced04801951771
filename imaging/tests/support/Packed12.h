// Raw sensor data for tests: 12-bit samples packed two in three bytes as the
// scanner sends them (sample 2k = (b0 + 256 b1) & 0xFFF, sample 2k+1 =
// (b1 + 256 b2) >> 4), and raw 12-bit bands made from rows of samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Img.h"
#include "sensorsim/SensorModel.h"

namespace ztq::test {

// The packed bytes of one line: (12 n + 7) / 8 bytes for n samples.
using ztq::sensorsim::pack12;

// A raw 12-bit band: rows[r] are the samples of buffer row r (a plane line in line
// order, a whole line of width x spp samples in pixel order), each packed at the
// start of a line of `sync` bytes (0: the shortest line).
inline Vum::Rastro::CImg rawBand12(int32_t width, int32_t height, int32_t spp, uint32_t order,
                                   const std::vector<std::vector<uint16_t>>& rows, int32_t sync = 0) {
    const int32_t minSync = Vum::Rastro::CImg::calcMinSync(width, 12, spp, order);
    Vum::Rastro::CImg img;
    img.createImg(width, height, sync != 0 ? sync : minSync, 12, spp, order, 600, 600);
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    for (size_t r = 0; r < rows.size() && !img.isNull(); ++r) {
        const std::vector<uint8_t> packed = pack12(rows[r]);
        std::copy(packed.begin(), packed.end(), info.lpImage + r * size_t(info.lSync));
    }
    return img;
}

// Deterministic 12-bit levels, different for every (row, sample).
inline std::vector<std::vector<uint16_t>> levelRows(size_t rows, size_t samples, uint32_t seed = 1) {
    std::vector<std::vector<uint16_t>> out(rows, std::vector<uint16_t>(samples));
    for (auto& row : out) {
        for (uint16_t& v : row) {
            seed = seed * 1103515245u + 12345u;
            v = uint16_t((seed >> 16) & 0xFFF);
        }
    }
    return out;
}

}  // namespace ztq::test
