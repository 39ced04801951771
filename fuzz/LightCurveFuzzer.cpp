// The light-curve block read from the scanner's memory. It always has its fixed
// size: the input is its beginning, the rest stays zero as in an erased block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pipeline/LightCurve.h"

using namespace Vum::Rastro::ZTQ417;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> block(kLightCurveBlockSize, 0);
    std::memcpy(block.data(), data, size < block.size() ? size : block.size());
    CLightCurveAdjustData curves;
    if (curves.LoadData(block.data(), kLightCurveBlockSize) == 0) {
        for (uint32_t i = 0; i < curves.count(); ++i) {
            const CLightCurve* r = curves.record(i);
            for (size_t e = 0; e < r->entryCount(); ++e)
                (void)*r->GetPtr(e);
        }
    }
    (void)CLightCurveAdjustData::CheckTimeStamp(block.data(), kLightCurveBlockSize, 0);
    return 0;
}
