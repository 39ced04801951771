/*
 * Compresses rows of 8-bit gray or BGR pixels to JPEG in memory, with one TurboJPEG handle that
 * lives as long as the encoder.
 */
#include "pdf/JpegEncoder.h"

#include <turbojpeg.h>

#include <limits>

#include "Qlmc.h"

namespace qlmc {

void JpegData::Free::operator()(unsigned char* p) const {
    tjFree(p);
}

JpegEncoder::JpegEncoder() : m_handle(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (m_handle != nullptr) {
        tjDestroy(m_handle);
    }
}

int JpegEncoder::encode(const uint8_t* pixels, int32_t width, int64_t pitch, int32_t rows, Pixels kind,
                        Chroma chroma, int quality, JpegData& out) {
    // The constructor cannot report a failed tjInitCompress, so it shows here, at the first page.
    if (m_handle == nullptr) {
        return QLMC_ERR_MEMORY;
    }
    if (width <= 0 || rows <= 0 || width > 65500 || rows > 65500 || pitch > std::numeric_limits<int>::max()) {
        return QLMC_ERR_PARAM;
    }
    const bool gray = kind == Pixels::Gray;
    const int subsampling = gray ? TJSAMP_GRAY : chroma == Chroma::Full ? TJSAMP_444 : TJSAMP_420;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(m_handle, pixels, width, static_cast<int>(pitch), rows,
                                   gray ? TJPF_GRAY : TJPF_BGR, &bytes, &size, subsampling, quality, 0);
    // Taken over before the result is looked at, so a buffer that TurboJPEG allocated is released
    // with tjFree after a failure too.
    out.bytes.reset(bytes);
    out.size = size;
    // Past the size checks above, the encoder fails only for want of memory.
    return failed != 0 ? QLMC_ERR_MEMORY : 0;
}

}  // namespace qlmc
