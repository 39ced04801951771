// Image files read back by content (TIFF of any page, PNG, JPEG). The first byte
// picks the page.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "imageio/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int page = data[0] & 3;
    const auto file = ztq::fuzz::writeInput("image", data + 1, size - 1);
    (void)ztq::imageio::readImage(file, page);
    return 0;
}
