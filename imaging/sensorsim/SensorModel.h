// A simulated contact image sensor: what each side of the ZT-Q417's sensor reads for
// given analogue front-end and LED settings. Library tests calibrate against it and
// the virtual scanner answers calibration reads with it. Plain C++, no dependencies.
//
// Per side, colour c and pixel i, a sample is
//   level = G(gain) x (darkAtZero - offsetStep x offset + responsivity[c] x LED[c] x reflectance[i])
// rounded and clipped to 0..4095, where G(g) = 416.0 / (288.3 - g) / 1.4429413805064168
// is the front end's gain response and the LED term counts only in a lit read. The
// offset slope is the one the calibration's offset formula assumes, so a correct
// calibration lands black on 96 and white near its target level.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ztq::sensorsim {

// The registers of one side for one read.
struct SideSettings {
    uint8_t gain = 0;
    uint8_t offset = 0;
    std::array<uint16_t, 3> led{};  // red, green, blue currents
};

struct SideModel {
    double darkAtZero = 1232.0;                         // black level at offset 0, gain factor 1
    double offsetStep = 4096.0 * 2.4 / 1350.0;          // black level per offset register step
    std::array<double, 3> responsivity{4.4, 3.6, 4.0};  // level per unit of LED current at reflectance 1
    std::vector<double> reflectance;                    // per pixel, 0..1 (the white reference strip)
};

class SensorModel {
public:
    // A sensor `width` pixels wide per side; the reflectance falls off from 1.0 in
    // the middle to 0.9 at the ends, as a white strip under uneven light does.
    explicit SensorModel(int32_t width);

    static double gainResponse(int32_t gain);

    int32_t width() const { return m_width; }
    SideModel& side(int side) { return m_side[side]; }
    const SideModel& side(int side) const { return m_side[side]; }

    // One sample of a side (0 front, 1 back).
    uint16_t level(int side, int colour, int32_t pixel, const SideSettings& regs, bool lit) const;
    // One colour's samples of a side's line; colour -1 gives the mean of the three.
    std::vector<uint16_t> line(int side, int colour, const SideSettings& regs, bool lit) const;

private:
    int32_t m_width;
    SideModel m_side[2];
};

// Packs samples as the scanner sends them: two 12-bit samples in three bytes,
// sample 2k = (b0 + 256 b1) & 0xFFF, sample 2k+1 = (b1 + 256 b2) >> 4;
// (12 n + 7) / 8 bytes for n samples.
std::vector<uint8_t> pack12(const std::vector<uint16_t>& samples);

}  // namespace ztq::sensorsim
