// JpegEncoder: one TurboJPEG compressor, kept for a document's pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qlmc {

struct JpegData {
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
};

class JpegEncoder {
public:
    enum class Pixels { Gray, Bgr };
    enum class Chroma { Full, Quarter };  // 4:4:4 or 4:2:0 for colour

    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Baseline JPEG of `rows` rows of `width` pixels, `pitch` bytes apart. 0,
    // QLMC_ERR_MEMORY, or QLMC_ERR_PARAM for sizes past the format's.
    int encode(const uint8_t* pixels, int32_t width, int64_t pitch, int32_t rows, Pixels kind, Chroma chroma,
               int quality, JpegData& out);

private:
    void* m_handle = nullptr;
};

}  // namespace qlmc
