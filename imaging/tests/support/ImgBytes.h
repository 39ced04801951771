// Header and pixel bytes of a pipeline image (Vum::Rastro::CImg), for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Img.h"

namespace ztq::test {

inline Vum::tagIMAGEINFO& info(Vum::Rastro::CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

// The tImageSize bytes of the buffer.
inline std::vector<uint8_t> bytes(Vum::Rastro::CImg& img) {
    const Vum::tagIMAGEINFO& i = info(img);
    return {i.lpImage, i.lpImage + i.tImageSize};
}

}  // namespace ztq::test
