// The simulated sensor's record views (see SensorSimulator.h).
#include "support/SensorSimulator.h"

#include <cstring>

#include "support/Packed12.h"

namespace ztq::test {

using Vum::Rastro::CImg;
using Vum::Rastro::ZTQ417::tagADJUSTINFO;
using Vum::Rastro::ZTQ417::tagSIDEADJUSTINFO;

// Only element 0 of the gain and offset arrays reaches the model; changing other elements does not
// alter a read.
ztq::sensorsim::SideSettings SensorSimulator::settings(const tagSIDEADJUSTINFO& regs) {
    return {regs.Gain1[0], regs.Offset1[0], {regs.RedLED, regs.GreenLED, regs.BlueLED}};
}

// Side 0 takes the front registers, any other value the back ones. Unless spp is 3, colour is
// ignored and -1 asks line() for the mean of the colours.
std::vector<uint16_t> SensorSimulator::plane(const tagADJUSTINFO& record, int side, int colour,
                                             int32_t spp) const {
    const tagSIDEADJUSTINFO& regs = side == 0 ? record.FrontAdjustInfo : record.BackAdjustInfo;
    return line(side, spp == 3 ? colour : -1, settings(regs),
                record.ScanInfo == Vum::Rastro::ZTQ417::kScanInfoLit);
}

CImg SensorSimulator::readLine(const tagADJUSTINFO& record, int side, int32_t spp, uint32_t order) const {
    CImg img;
    img.createImg(width(), 1, 16, spp, order, record.lXResolution, record.lXResolution);
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    for (int c = 0; c < spp && !img.isNull(); ++c) {
        const std::vector<uint16_t> samples = plane(record, side, c, spp);
        for (int32_t x = 0; x < width(); ++x) {
            // The index counts 16-bit samples while lSync counts bytes, hence the halving. With
            // lSync 200, x 5 and c 1, line order gives 105; pixel order with spp 3 gives 16.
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
        // In duplex this row is now 2 * width() samples long, matching the doubled width given to
        // rawBand12 below.
        planeLines.push_back(std::move(row));
    }
    // Buffer rows run through all planes of one line before the next line: 2 lines of 3 colours
    // make 6 rows.
    std::vector<std::vector<uint16_t>> rows;
    for (int32_t y = 0; y < lines; ++y) {
        rows.insert(rows.end(), planeLines.begin(), planeLines.end());
    }
    CImg band = rawBand12(duplex ? 2 * width() : width(), lines, spp, Vum::LINE_ORDER, rows);
    if (!band.isNull()) {
        auto& info = *static_cast<Vum::tagIMAGEINFO*>(band);
        // rawBand12 creates its image at 600 by 600, so the record's resolution must be written in
        // afterwards.
        info.lXResolution = info.lYResolution = record.lXResolution;
    }
    return band;
}

}  // namespace ztq::test
