// The simulated sensor (sensorsim/SensorModel.h) seen through the library's records:
// reads made with the settings of a light-adjustment record, as one-line 16-bit
// images (what the calibration steps measure) or as raw 12-bit bands (what the
// scanner sends).
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "sensorsim/SensorModel.h"

namespace ztq::test {

class SensorSimulator : public ztq::sensorsim::SensorModel {
public:
    using SensorModel::SensorModel;

    static ztq::sensorsim::SideSettings settings(const Vum::Rastro::ZTQ417::tagSIDEADJUSTINFO& regs);

    // The one-line image of a side's read (lit when ScanInfo is 0xFEFE): three
    // samples per pixel in `order`, or one sample (the mean of the three colours).
    Vum::Rastro::CImg readLine(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int side, int32_t spp = 3,
                               uint32_t order = Vum::LINE_ORDER) const;

    // The raw band of that read: `lines` equal lines of packed 12-bit samples, colour
    // in line order; with bDuplex every plane line holds the front's samples, then
    // the back's.
    Vum::Rastro::CImg readBand12(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int32_t lines,
                                 int32_t spp = 3) const;

private:
    std::vector<uint16_t> plane(const Vum::Rastro::ZTQ417::tagADJUSTINFO& record, int side, int colour,
                                int32_t spp) const;
};

}  // namespace ztq::test
