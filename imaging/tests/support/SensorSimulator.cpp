// The simulated sensor (see SensorSimulator.h).
#include "support/SensorSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/AdjustLight.h"
#include "support/Packed12.h"

namespace ztq::test {

using Vum::Rastro::CImg;
using Vum::Rastro::ZTQ417::tagADJUSTINFO;
using Vum::Rastro::ZTQ417::tagSIDEADJUSTINFO;

SensorSimulator::SensorSimulator(int32_t width) : m_width(width) {
    for (SensorSideModel& s : m_side) {
        s.reflectance.resize(static_cast<size_t>(width));
        for (int32_t i = 0; i < width; ++i) {
            const double edge = width > 1 ? std::abs(2.0 * i / (width - 1) - 1.0) : 0.0;
            s.reflectance[static_cast<size_t>(i)] = 1.0 - 0.1 * edge * edge;
        }
    }
}

uint16_t SensorSimulator::level(int side, int colour, int32_t pixel, const tagSIDEADJUSTINFO& regs,
                                bool lit) const {
    const SensorSideModel& s = m_side[side];
    const uint16_t leds[3] = {regs.RedLED, regs.GreenLED, regs.BlueLED};
    double v = s.darkAtZero - s.offsetStep * regs.Offset1[0];
    if (lit) {
        v += s.responsivity[static_cast<size_t>(colour)] * leds[colour] *
             s.reflectance[static_cast<size_t>(pixel)];
    }
    v *= Vum::Rastro::ZTQ417::GainFactor(regs.Gain1[0]);
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 4095L));
}

std::vector<uint16_t> SensorSimulator::plane(const tagADJUSTINFO& record, int side, int colour,
                                             int32_t spp) const {
    const tagSIDEADJUSTINFO& regs = side == 0 ? record.FrontAdjustInfo : record.BackAdjustInfo;
    const bool lit = record.ScanInfo == Vum::Rastro::ZTQ417::kScanInfoLit;
    std::vector<uint16_t> out(static_cast<size_t>(m_width));
    for (int32_t i = 0; i < m_width; ++i) {
        if (spp == 3) {
            out[static_cast<size_t>(i)] = level(side, colour, i, regs, lit);
        } else {
            const int sum =
                level(side, 0, i, regs, lit) + level(side, 1, i, regs, lit) + level(side, 2, i, regs, lit);
            out[static_cast<size_t>(i)] = static_cast<uint16_t>(sum / 3);
        }
    }
    return out;
}

CImg SensorSimulator::readLine(const tagADJUSTINFO& record, int side, int32_t spp, uint32_t order) const {
    CImg img;
    img.createImg(m_width, 1, 16, spp, order, record.lXResolution, record.lXResolution);
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    for (int c = 0; c < spp; ++c) {
        const std::vector<uint16_t> samples = plane(record, side, c, spp);
        for (int32_t x = 0; x < m_width; ++x) {
            const int64_t index =
                order == Vum::LINE_ORDER ? int64_t{c} * info.lSync / 2 + x : int64_t{x} * spp + c;
            std::memcpy(info.lpImage + index * 2, &samples[static_cast<size_t>(x)], 2);
        }
    }
    return img;
}

CImg SensorSimulator::readBand12(const tagADJUSTINFO& record, int32_t lines, int32_t spp) const {
    const bool duplex = record.bDuplex != 0;
    std::vector<std::vector<uint16_t>> planeLines;
    for (int c = 0; c < spp; ++c) {
        std::vector<uint16_t> row = plane(record, 0, c, spp);
        if (duplex) {
            const std::vector<uint16_t> back = plane(record, 1, c, spp);
            row.insert(row.end(), back.begin(), back.end());
        }
        planeLines.push_back(std::move(row));
    }
    std::vector<std::vector<uint16_t>> rows;
    for (int32_t y = 0; y < lines; ++y) {
        rows.insert(rows.end(), planeLines.begin(), planeLines.end());
    }
    CImg band = rawBand12(duplex ? 2 * m_width : m_width, lines, spp, Vum::LINE_ORDER, rows);
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(band);
    info.lXResolution = info.lYResolution = record.lXResolution;
    return band;
}

}  // namespace ztq::test
