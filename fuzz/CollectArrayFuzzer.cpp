// The scanner's bands as the band collection receives them: JPEG streams (one, or a
// front and a back for duplex) and raw 8- or 12-bit sensor bands.
//
// Input: 6 bytes of shape, then the band bytes.
//   [0] bit 0 JPEG, bit 1 duplex, bit 2 12-bit raw, bit 3 colour, bit 4 pixel order
//   [1] raw width - 1   [2] raw height - 1   [3] settings side width   [4] settings height
//   [5] duplex JPEG: the front stream's share of the bytes, in 1/256
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ImageInfo.h"
#include "core/Img.h"
#include "pipeline/CollectArray.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;

namespace {

bool jpegBand(CImg& band, const std::uint8_t* data, std::size_t size, int32_t spp) {
    if (size == 0 || !band.createJpg(16, 8, spp, 300, 300, uint32_t(size)))
        return false;
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(band)->lpImage, data, size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const std::uint8_t shape = data[0];
    const bool jpeg = shape & 1, duplex = shape & 2, twelve = shape & 4;
    const int32_t spp = (shape & 8) ? 3 : 1;
    const uint32_t order = (shape & 16) ? Vum::PIXEL_ORDER : Vum::LINE_ORDER;
    const int32_t width = int32_t(data[1]) + 1, height = int32_t(data[2]) + 1;
    tagCOLLECTARRAYINFO settings{kCollectArrayInfoSize, {{0, 0, 0}}, data[3], data[4], 0};
    const std::uint8_t* bytes = data + 6;
    const std::size_t count = size - 6;

    CCollectArrayForJpeg step(duplex);
    CImg band;
    if (jpeg) {
        std::size_t front = duplex ? count * data[5] / 256 : count;
        if (!jpegBand(band, bytes, front, spp))
            return 0;
        if (duplex) {
            CImg back;
            if (!jpegBand(back, bytes + front, count - front, spp))
                return 0;
            step.setBackImage(back);
        }
    } else {
        const int32_t bps = twelve ? 12 : 8;
        const int32_t sync = CImg::calcMinSync(width, bps, spp, order);
        if (!band.createImg(width, height, sync, bps, spp, order, 300, 300))
            return 0;
        Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(band);
        std::memcpy(info.lpImage, bytes, count < info.tImageSize ? count : info.tImageSize);
    }
    (void)step.IPInterface(band, &settings);
    CImg back;
    step.getBackImage(back);
    return 0;
}
