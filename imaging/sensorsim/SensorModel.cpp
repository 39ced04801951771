// The simulated sensor (see SensorModel.h).
#include "sensorsim/SensorModel.h"

#include <algorithm>
#include <cmath>

namespace ztq::sensorsim {

// A negative width is taken as 0, which leaves both sides with empty reflectance tables.
SensorModel::SensorModel(int32_t width) : m_width(std::max(width, 0)) {
    for (SideModel& s : m_side) {
        s.reflectance.resize(static_cast<size_t>(m_width));
        for (int32_t i = 0; i < m_width; ++i) {
            // The edge value runs from 1 at the ends to 0 in the middle; with width 5, pixel 1
            // gives 0.5 and so reflectance 0.975. A single pixel counts as the middle, which
            // avoids dividing by zero.
            const double edge = m_width > 1 ? std::abs(2.0 * i / (m_width - 1) - 1.0) : 0.0;
            s.reflectance[static_cast<size_t>(i)] = 1.0 - 0.1 * edge * edge;
        }
    }
}

double SensorModel::gainResponse(int32_t gain) {
    // The last divisor is 416.0 / 288.3, so gain 0 gives a factor of 1. The factor grows with gain
    // and stays positive up to 288, beyond any 8-bit register value.
    return 416.0 / (288.3 - gain) / 1.4429413805064168;
}

uint16_t SensorModel::level(int side, int colour, int32_t pixel, const SideSettings& regs, bool lit) const {
    const SideModel& s = m_side[side];
    double v = s.darkAtZero - s.offsetStep * regs.offset;
    if (lit) {
        v += s.responsivity[static_cast<size_t>(colour)] * regs.led[static_cast<size_t>(colour)] *
             s.reflectance[static_cast<size_t>(pixel)];
    }
    // Gain scales black level and light together, after the offset is subtracted. From offset 170
    // on, an unlit sum is negative and clips to 0.
    v *= gainResponse(regs.gain);
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 4095L));
}

std::vector<uint16_t> SensorModel::line(int side, int colour, const SideSettings& regs, bool lit) const {
    std::vector<uint16_t> out(static_cast<size_t>(m_width));
    for (int32_t i = 0; i < m_width; ++i) {
        if (colour >= 0) {
            out[static_cast<size_t>(i)] = level(side, colour, i, regs, lit);
        } else {
            // The mean is taken over samples already rounded and clipped, and the division drops
            // the remainder: 100, 101 and 101 give 100.
            const int sum =
                level(side, 0, i, regs, lit) + level(side, 1, i, regs, lit) + level(side, 2, i, regs, lit);
            out[static_cast<size_t>(i)] = static_cast<uint16_t>(sum / 3);
        }
    }
    return out;
}

std::vector<uint8_t> pack12(const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> out((samples.size() * 12 + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t v = samples[i] & 0xFFFu;
        const size_t byte = i * 12 / 8;
        if (i % 2 == 0) {
            out[byte] |= uint8_t(v);
            // Samples 0xABC and 0xDEF pack to BC FA DE. The pair shares the middle byte, hence the
            // OR into zeroed bytes; a lone last sample still has its second byte because the size
            // rounds up.
            out[byte + 1] |= uint8_t(v >> 8);
        } else {
            out[byte] |= uint8_t(v << 4);
            out[byte + 1] |= uint8_t(v >> 4);
        }
    }
    return out;
}

}  // namespace ztq::sensorsim
