// A simulated contact image sensor for calibration tests and the virtual scanner:
// what each side of the sensor reads for the gain, offset and LED settings of a
// light-adjustment record.
//
// Per side, colour c and pixel i, a sample is
//   level = G(gain) x (darkAtZero - offsetStep x offset + responsivity[c] x LED[c] x reflectance[i])
// rounded and clipped to 0..4095, where G is the front end's gain factor
// (GainFactor) and the LED term counts only in a lit read (ScanInfo 0xFEFE). The
// offset slope is the one the calibration's offset formula assumes, so a correct
// calibration lands black on 96 and white near the target level.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/Img.h"
#include "pipeline/FilterRecords.h"

namespace ztq::test {

struct SensorSideModel {
    double darkAtZero = 1232.0;                         // black level at offset register 0, gain factor 1
    double offsetStep = 4096.0 * 2.4 / 1350.0;          // black level per offset register step
    std::array<double, 3> responsivity{4.4, 3.6, 4.0};  // level per unit of LED current, reflectance 1
    std::vector<double> reflectance;                    // per pixel, 0..1 (the white reference strip)
};

class SensorSimulator {
public:
    // A sensor `width` pixels wide per side; the reflectance falls off from 1.0 in
    // the middle to 0.9 at the ends, as a white strip under uneven light does.
    explicit SensorSimulator(int32_t width);

    int32_t width() const { return m_width; }
    SensorSideModel& side(int side) { return m_side[side]; }
    const SensorSideModel& side(int side) const { return m_side[side]; }

    // One sample of a side (0 front, 1 back) read with `regs`.
    uint16_t level(int side, int colour, int32_t pixel, const Vum::Rastro::ZTQ417::tagSIDEADJUSTINFO& regs,
                   bool lit) const;

    // The one-line, 16-bit image of a side's read with the record's settings: three
    // samples per pixel in `order`, or one sample (the mean of the three colours).
    Vum::Rastro::CImg readLine(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int side, int32_t spp = 3,
                               uint32_t order = Vum::LINE_ORDER) const;

    // The raw band the scanner sends for that read: `lines` equal lines of packed
    // 12-bit samples, colour in line order; with bDuplex every plane line holds the
    // front's samples, then the back's.
    Vum::Rastro::CImg readBand12(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int32_t lines,
                                 int32_t spp = 3) const;

private:
    std::vector<uint16_t> plane(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int side, int colour,
                                int32_t spp) const;

    int32_t m_width;
    SensorSideModel m_side[2];
};

}  // namespace ztq::test
